#include "ScriptTestUtil.h"
#include "script/Function.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <string>

using scripttest::ScriptImage;

namespace {

int g_calls = 0;
const BuiltinFunction* g_seenRow = nullptr;
double g_seenSum = 0;

void CountingHandler(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ++g_calls;
    g_seenRow = g_CurrentBuiltin;
    g_seenSum = 0;
    for (int i = 0; i < argc; ++i)
        g_seenSum += args[i].val;
    result = RValue_Real(argc);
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
    EXPECT_EQ(g_CurrentBuiltin, nullptr);  // restored afterwards
    Function_CallByIndex(nullptr, nullptr, result, 3, index, args);
    EXPECT_EQ(text.str->refCount, 1);  // borrowed, never counted
    RValue_Free(&text);
}

}  // namespace
