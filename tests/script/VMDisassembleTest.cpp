/*
 * Runs the disassembler over bytecode built word by word. VM_OpcodeName maps an opcode byte to its
 * mnemonic; for opcode 0xFF the whole word decides the name. Listing points a VMBuffer at the
 * bytes, sends VM_Disassemble's output to a console, and strips each line's address column. The
 * tests then compare the offset, the raw bytes, the mnemonic with its type suffixes, and the
 * operand text. Other cases cover truncated operands, names resolved through the function and
 * variable tables, and watch strings.
 */
#include "script/vm/VMDisassemble.h"
#include "script/ErrStreamConsole.h"
#include "script/Function.h"
#include "script/Variable.h"
#include "script/vm/VMBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bytecode assembled word by word (operands appended raw).
class Code {
public:
    // These append the value's bytes in host order. The expected listings show bytes in memory
    // order, so 0x8402FFFE appears as feff0284.
    Code& Word(uint32_t w) { return Raw(&w, 4); }
    Code& Double(double d) { return Raw(&d, 8); }
    Code& Long(int64_t l) { return Raw(&l, 8); }
    Code& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    // The buffer points into bytes without copying them. The Code object must stay alive and
    // unchanged while the buffer is read, because appending more bytes can reallocate the vector.
    void Fill(VMBuffer& buffer)
    {
        buffer.code = bytes.data();
        buffer.length = static_cast<int32_t>(bytes.size());
    }
    std::vector<uint8_t> bytes;
};

// The listing's lines without their address column ("[%08x] "), which
// differs from run to run.
std::vector<std::string> Listing(Code& code)
{
    VMBuffer buffer;
    code.Fill(buffer);
    TErrStreamConsole console;
    VM_Disassemble("ksn_Script_test", &buffer, &console);
    std::vector<std::string> lines;
    std::istringstream text(console.GetText());
    for (std::string line; std::getline(text, line);) {
        // "[" plus eight hex digits plus "]" fills columns 0 to 9, and "] " sits at column 9. So
        // substr(11) begins at the offset column.
        EXPECT_EQ(line.substr(0, 1), "[");
        EXPECT_EQ(line.substr(9, 2), "] ");
        lines.push_back(line.substr(11));
    }
    return lines;
}

// A builtin that does nothing, registered only so that its name appears in the listing.
void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST(VMDisassembleTest, OpcodeNames)
{
    struct Case {
        uint8_t opcode;
        uint32_t word;
        const char* name;
    };
    // Most cases read only the opcode byte. For 0xFF, the names depend on the low bits of the
    // word, and two different words both list as break. Opcodes 0x01 and 0xC4 have no name.
    const Case cases[] = {
        {0x05, 0, "popv"},
        {0x07, 0, "conv"},
        {0x0C, 0, "add"},
        {0x14, 0, "shr"},
        {0x15, 0, "set"},
        {0x45, 0, "pop"},
        {0x80, 0, "pushv"},
        {0x84, 0, "push.i"},
        {0x86, 0, "dup"},
        {0x99, 0, "call"},
        {0x9C, 0, "ret"},
        {0x9D, 0, "exit"},
        {0x9E, 0, "popz"},
        {0xB6, 0, "b"},
        {0xBA, 0, "pushenv"},
        {0xBB, 0, "popenv"},
        {0xC0, 0, "push"},
        {0xC1, 0, "push.l"},
        {0xC2, 0, "push.g"},
        {0xC3, 0, "push.b"},
        {0xD9, 0, "call"},
        {0xFF, 0xFF0FFFFF, "chkindex"},
        {0xFF, 0xFF0FFFF7, "restorearef"},
        {0xFF, 0xFF0FFFF6, "break"},
        {0xFF, 0xFF0F0000, "break"},
        {0x01, 0, "unknown"},
        {0xC4, 0, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VM_OpcodeName(c.opcode, c.word), c.name) << std::hex << int(c.opcode);
}

TEST(VMDisassembleTest, ListingColumnsAndOperands)
{
    // The function count is read before Function_Add, so it is the new builtin's index. That index
    // is then used as the call operand.
    int builtin = Function_Count();
    Function_Add("listing_builtin", NoOp, 2, false);
    Variable_InitTables(4, 4);
    Variable_SetOlderFormat(false);
    // Placing speed_x at id 100003 lets the first push.v print $speed_x$. The second push.v's
    // operand has no name placed for it, so it prints $unknown$.
    Variable_PlaceName("speed_x", 100003);

    Code code;
    // Each instruction's length sets the next offset. A push.i keeps its value in the word itself
    // (4 bytes), while push.d and push.l carry 8 more bytes (12 in all). That gives offsets 0, 4,
    // 0x10 and 0x1c.
    code.Word(0x8402FFFE)  // push.i -2
        .Word(0xC0000000)
        .Double(1.5)  // push.d 1.5
        .Word(0xC0030000)
        .Long(-7)  // push.l
        .Word(0xC0040000)
        .Word(1)  // push.b true
        .Word(0xC005FFFF)
        .Word(0xA0000000u | 100003)  // push.v self.speed_x
        .Word(0xC0050000)
        .Word(0x00000003)  // push.v, instance from the stack
        .Word(0x0C220000)  // add.i.i
        .Word(0xD9020002)
        .Word(static_cast<uint32_t>(builtin))  // call.i listing_builtin
        .Word(0xD9020000)
        .Word(100004)                 // call.i a script id
        .Word(0xB6000000 | 0x7FFFFF)  // b back one word
        .Word(0xFF0FFFFF)             // chkindex
        .Word(0x9C050000);            // ret.v
    std::vector<std::string> lines = Listing(code);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "00000000 : feff0284                 push.i.i  -2");
    EXPECT_EQ(lines[1], "00000004 : 000000c0000000000000f83f push.d    1.500000");
    EXPECT_EQ(lines[2], "00000010 : 000003c0f9ffffffffffffff push.l    -7");
    EXPECT_EQ(lines[3], "0000001c : 000004c001000000         push.b    true");
    EXPECT_EQ(lines[4], "00000024 : ffff05c0a38601a0         push.v    $speed_x$");
    EXPECT_EQ(lines[5], "0000002c : 000005c003000000         push.v    $unknown$");
    EXPECT_EQ(lines[6], "00000034 : 0000220c                 add.i.i   ");
    EXPECT_EQ(
        lines[7],
        "00000038 : 020002d9" +
            [&] {
                // The builtin's index is known only at run time, so its four operand bytes are
                // written lowest first to match memory order.
                char operand[9];
                std::snprintf(operand, sizeof operand, "%02x%02x%02x%02x", builtin & 0xFF, (builtin >> 8) & 0xFF,
                              (builtin >> 16) & 0xFF, (builtin >> 24) & 0xFF);
                return std::string(operand);
            }() +
            "         call.i    listing_builtin");
    // 100004 names no registered function, so the listing prints the bare number.
    EXPECT_EQ(lines[8], "00000040 : 000002d9a4860100         call.i    100004");
    // The branch at 0x48 has an offset of minus one word, so it targets 0x48 - 4 = 0x44.
    EXPECT_EQ(lines[9], "00000048 : ffff7fb6                 b         0x00000044");
    EXPECT_EQ(lines[10], "0000004c : ffff0fff                 chkindex  -1");
    EXPECT_EQ(lines[11], "00000050 : 0000059c                 ret.v     ");
}

TEST(VMDisassembleTest, ATruncatedOperandIsNotRead)
{
    Code code;
    // push.d needs an 8-byte operand but only 4 bytes follow. The line is printed with an empty
    // operand column, and no further line is read from those bytes.
    code.Word(0xC0000000).Word(0);  // push.d whose 8-byte operand is cut to 4
    std::vector<std::string> lines = Listing(code);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "00000000 : 000000c0                 push.d    ");
    Code tail;
    // Two bytes after exit are too short for a word, so they produce no line.
    tail.Word(0x9D000000).Raw("\x01\x02", 2);  // exit, then two stray bytes
    EXPECT_EQ(Listing(tail).size(), 1u);
}

TEST(VMDisassembleTest, WatchExpressionStrings)
{
    const std::vector<std::string> strings = {"", "", "hp"};
    // The table is registered for push.ds operands. Index 2 prints "hp", and index 9, past the
    // three entries, prints "".
    VM_SetWatchStrings(&strings);
    Code code;
    code.Word(0xC0070000).Word(2).Word(0xC0070000).Word(9);
    std::vector<std::string> lines = Listing(code);
    // Cleared right after the listing, so no pointer to this local vector outlives the test.
    VM_SetWatchStrings(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "00000000 : 000007c002000000         push.ds    \"hp\"");
    EXPECT_EQ(lines[1], "00000008 : 000007c009000000         push.ds    \"\"");
}

}  // namespace
