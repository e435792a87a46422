// The prepared form of a code buffer: one handler per instruction (the
// common forms pre-resolved), and the map from code offsets to instructions.
#include "script/vm/VMBuffer.h"
#include "script/vm/VMHandlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(VMBufferTest, ThePreResolvedHandlers)
{
    struct Case {
        uint32_t word;
        int32_t operand;
        VMHandler handler;
    };
    const Case cases[] = {
        {0x4555FFF9, 0, VM_FastPopLocal},  // pop.v.v, code -7
        {0x4555FFFF, 0, DoPop},            // code -1
        {0x4552FFF9, 0, DoPop},            // pop.v.i
        {0x07520000, 0, VM_FastConvIntToVar},
        {0x07520100, 0, DoConv},  // another mode
        {0x07500000, 0, DoConv},  // conv.d.v
        {0xD9020002, 12, VM_FastCallBuiltin},
        {0xD9020002, 100000, VM_FastCallScript},
        {0xD9020002, 500000, VM_FastCallScript},
        {0xD9020002, 499999, DoCall},
        {0xD9020002, 500001, DoCall},
        {0xD9020002, -1, DoCall},
        {0x99050001, 0, DoCall},
        {0xFF0F0000, 0, DoPopNull},  // the extended opcode goes through popz
        {0xB6000000, 0, DoB},
    };
    for (const Case& tc : cases) {
        uint8_t operand[4];
        std::memcpy(operand, &tc.operand, 4);
        EXPECT_EQ(VM_ResolveHandler(tc.word, operand), tc.handler) << std::hex << tc.word << " " << tc.operand;
    }
}

TEST(VMBufferTest, InstructionNumbersByOffset)
{
    // push.d (12 bytes), a word with bit 30 and type 9 (no operand), push.v
    // (8), a branch back one word, and the buffer's end.
    const uint32_t words[] = {0xC0000000, 0, 0, 0xC0090000, 0xC005FFFF, 0xA0000000, 0xB67FFFFF};
    std::vector<uint8_t> code(sizeof words);
    std::memcpy(code.data(), words, sizeof words);
    VMBuffer buffer;
    buffer.code = code.data();
    buffer.length = static_cast<int32_t>(code.size());
    ASSERT_TRUE(buffer.PrepareHandlers());
    const int32_t expected[] = {0, -1, -1, 1, 2, -1, 3, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(buffer.offsetMap[i], expected[i]) << i;
    EXPECT_EQ(buffer.handlers[1], DoPush);
    EXPECT_EQ(buffer.handlers[3], DoB);
    EXPECT_EQ(buffer.handlers[4], nullptr);
    EXPECT_EQ(VM_BranchTarget(words[6], 24), 20);
    EXPECT_EQ(VM_BranchTarget(0xB6000000, 24), 24);
}

}  // namespace
