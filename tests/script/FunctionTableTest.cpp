#include "ScriptTestUtil.h"
#include "script/Function.h"
#include "script/Script.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scripttest::ScriptImage;

namespace {

int g_calls = 0;
const BuiltinFunction* g_seenRow = nullptr;
double g_seenSum = 0;

void CountingHandler(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ++g_calls;
    g_seenRow = g_FunctionState.currentBuiltin;
    g_seenSum = 0;
    for (int i = 0; i < argc; ++i)
        g_seenSum += args[i].val;
    result = RValue_Real(argc);
}

// What a handler saw of the slots from argc up to its row's declared count.
int g_seenArgc = -1;
std::string g_seenPadKinds;

void PadSpy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_seenArgc = argc;
    g_seenPadKinds.clear();
    for (int i = argc; i < g_FunctionState.currentBuiltin->argc; ++i)
        g_seenPadKinds += RValue_KindName(&args[i]) + std::string(" ");
}

void OtherHandler(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(-1); }

// Every test starts from the empty table of a fresh run and leaves it empty,
// as Function_Free does at shutdown.
class FunctionTableTest : public ::testing::Test {
protected:
    void SetUp() override { Function_Free(); }
    void TearDown() override
    {
        Function_SetExtensionLookup(nullptr);
        Function_Free();
    }
};

int Find(const char* name)
{
    int id = 1234;
    Function_Find(name, &id);
    return id;
}

TEST_F(FunctionTableTest, DuplicatesAndReplacement)
{
    int first = Function_Count();
    Function_Add("ft_dup", CountingHandler, 2, false);
    Function_Add("ft_dup", OtherHandler, 1, false);
    EXPECT_EQ(Find("ft_dup"), first);
    Function_Replace("ft_dup", OtherHandler);
    EXPECT_EQ(Function_Row(first)->handler, &OtherHandler);
    EXPECT_EQ(Function_Row(first)->argc, 2);
    EXPECT_EQ(Function_Row(first + 1)->handler, &OtherHandler);
    Function_Replace("ft_dup", CountingHandler);
    EXPECT_EQ(Function_Row(first + 1)->handler, &OtherHandler);  // only the first row changes
    Function_Replace("ft_nobody", CountingHandler);              // nothing happens
    EXPECT_EQ(Function_Row(first)->reserved, -1);
}

TEST_F(FunctionTableTest, FailedLookupsAndOutOfRangeIndexes)
{
    int id = 7;
    EXPECT_FALSE(Function_Find("", &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Function_Find(nullptr, &id));
    EXPECT_FALSE(Function_Find("ft_unknown_name", &id));
    EXPECT_EQ(id, -1);

    const BuiltinFunction* row = reinterpret_cast<const BuiltinFunction*>(0x1);
    BuiltinHandler handler = OtherHandler;
    int argc = 99;
    Function_GetByIndex(Function_Count(), &row, &handler, &argc);
    Function_GetByIndex(-1, &row, &handler, &argc);
    EXPECT_EQ(row, reinterpret_cast<const BuiltinFunction*>(0x1));
    EXPECT_EQ(handler, &OtherHandler);
    EXPECT_EQ(argc, 99);
}

TEST_F(FunctionTableTest, LongNamesAreKeptWhole)
{
    const char* name = "switch_irsensor_moment_config_set_preprocess_intensity_threshold_and_more";
    Function_Add(name, CountingHandler, 1, false);
    int id = Find(name);
    ASSERT_GE(id, 0);
    EXPECT_STREQ(Function_Row(id)->name, name);
}

TEST_F(FunctionTableTest, ScriptsShadowExtensionsWhichShadowBuiltins)
{
    Function_Add("ft_shadowed", CountingHandler, 0, false);
    Function_Add("ft_extension_only", CountingHandler, 0, false);
    Function_SetExtensionLookup([](const char* name) {
        return std::string(name) == "ft_extension_only" || std::string(name) == "ft_shadowed" ? 7 : -1;
    });
    EXPECT_EQ(Find("ft_extension_only"), FUNCTION_ID_EXTENSION_BASE + 7);

    ScriptImage image({{"ft_other", 0}, {"ft_shadowed", 1}, {"ft_shadowed", 2}});
    ASSERT_TRUE(image.Load());
    EXPECT_EQ(Find("ft_shadowed"), FUNCTION_ID_SCRIPT_BASE + 2);  // the last script of that name
    Function_SetExtensionLookup(nullptr);
    Script_Init();
}

TEST_F(FunctionTableTest, CallByIndexBorrowsArgumentsAndMarksTheBuiltin)
{
    Function_Add("ft_call", CountingHandler, -1, false);
    int index = Find("ft_call");
    RValue a = RValue_Real(1.5);
    RValue b = RValue_Real(2);
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "kept");
    RValue* args[] = {&a, &b, &text};
    RValue result = RValue_Undefined();
    RValue_SetString(&result, "released before the call");
    g_calls = 0;
    Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seenRow, Function_Row(index));
    EXPECT_STREQ(g_seenRow->name, "ft_call");
    EXPECT_EQ(g_seenSum, 3.5);
    EXPECT_EQ(result.val, 2);
    EXPECT_EQ(g_FunctionState.currentBuiltin, nullptr);  // restored afterwards
    Function_CallByIndex(nullptr, nullptr, result, 3, index, args);
    EXPECT_EQ(text.str->refCount, 1);  // borrowed, never counted
    RValue_Free(&text);
}

// A handler reads its declared arguments whatever the call gave: the slots
// the call left out hold undefined (never stack garbage or memory past the
// copies), on the stack path and past it, while the handler still sees the
// real count.
TEST_F(FunctionTableTest, DeclaredArgumentsACallLeavesOutReadAsUndefined)
{
    struct Case {
        const char* name;
        int declared;
        int given;
    } cases[] = {
        {"ft_pad_3", 3, 1}, {"ft_pad_8", 8, 0}, {"ft_pad_12", 12, 2},  // more than the call's stack copies
    };
    for (const Case& c : cases) {
        Function_Add(c.name, PadSpy, c.declared, false);
        std::vector<RValue> args(static_cast<size_t>(c.given), RValue_Real(7));
        std::string expected;
        for (int i = c.given; i < c.declared; ++i)
            expected += "undefined ";

        g_seenPadKinds = "not called";
        RValue result = testsupport::CallByName(c.name, c.given, args.data());
        EXPECT_EQ(g_seenArgc, c.given) << c.name;
        EXPECT_EQ(g_seenPadKinds, expected) << c.name;

        // A builtin reached through another builtin (script_execute) is padded alike.
        g_seenPadKinds = "not called";
        Function_CallRow(Function_Row(Find(c.name)), result, nullptr, nullptr, c.given, args.data());
        EXPECT_EQ(g_seenArgc, c.given) << c.name;
        EXPECT_EQ(g_seenPadKinds, expected) << c.name;
    }
}

}  // namespace
