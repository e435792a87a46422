// The interpreter's runs and calls: results, builtin and script calls with
// their argument rules, the indirect script call, method values.
#include "VMTestUtil.h"

#include "core/MethodBuiltins.h"
#include "core/ScriptRef.h"
#include "script/Method.h"

using namespace vmtest;

namespace {

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST_F(VMTest, ReturnOnePlusTwoGivesTheRealThree)
{
    Assembler& a = NewCode();
    a.PushI(1).PushI(2).Add(VmType::I, VmType::I).Conv(VmType::I, VmType::V).Ret(VmType::V);
    EXPECT_EQ(Words(a.Code()), (std::vector<uint32_t>{0x84020001, 0x84020002, 0x0C220000, 0x07520000, 0x9C050000}));
    const int f = Function("ksn_Script_three", a);
    Load();
    RValue result = Run(f);
    EXPECT_EQ(result.Kind(), KIND_REAL);
    EXPECT_EQ(result.val, 3.0);
}

}  // namespace
