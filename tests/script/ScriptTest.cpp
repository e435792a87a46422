/*
 * The script table and the script builtins of a fake game are checked here. LinkScope maps ksn_
 * names to the native functions below, ScriptImage loads a four-row script table, and
 * Script_Prepare runs the start-up code and readies the lookups. The tests cover lookups by name,
 * id and function, start-up code stopping when the game ends, and the argument state around
 * Script_Perform. They also cover script_execute and its array form, script_exists and
 * script_get_name, CCode calls, static structs, debug call stacks, split debug messages, and a
 * bytecode script that has no bytecode.
 */
#include "script/Script.h"
#include "ScriptTestUtil.h"
#include "core/Array.h"
#include "core/GameRules.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/DebugBuiltins.h"
#include "script/Function.h"
#include "script/ScriptBuiltins.h"
#include "script/Variable.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <string>

using scripttest::ErrorOf;
using scripttest::LinkScope;
using scripttest::ScriptImage;

namespace {

// Compiled functions of a fake game.
int g_eventRuns = 0;
// g_lastArgCount records argc, g_argCountSeen records g_ScriptState.argCount during the call, and
// g_argsSeen each argument as an integer followed by a comma, such as "2,".
int g_lastArgCount = -1;
int g_argCountSeen = -1;
std::string g_argsSeen;

// Compiled-script signature: self, other, the result slot, argc and an array of argument pointers;
// it sums the arguments, so 2 and 3 give 5.
RValue& ScriptAdd(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    g_lastArgCount = argc;
    g_argCountSeen = g_ScriptState.argCount;
    g_argsSeen.clear();
    double sum = 0;
    for (int i = 0; i < argc; ++i) {
        sum += args[i]->val;
        g_argsSeen += std::to_string(static_cast<int>(args[i]->val)) + ",";
    }
    result = RValue_Real(sum);
    return result;
}

// Event signature, without result or arguments; it only counts runs.
void EventStep(CInstance*, CInstance*) { ++g_eventRuns; }

// Counts the run and returns the result slot untouched.
RValue& GlobalInit(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++g_eventRuns;
    return result;
}

// Start-up code that asks for a change of room (or the end of the game).
int32_t g_pendingAsked = ROOM_PENDING_NONE;
RValue& GlobalChangeRoom(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++g_eventRuns;
    // Sets PendingRoom to the value the test chose, as a start-up request for a room change or a
    // game end.
    PendingRoom = g_pendingAsked;
    return result;
}

void BuiltinEcho(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Returns the last argument, or -1 when there are none; script_execute with echoIndex, 4, 8
    // therefore yields 8.
    result = argc > 0 ? args[argc - 1] : RValue_Real(-1);
}

// Each test starts as a fresh run: its own name tables and collector world,
// so the function prototype that Script_Prepare makes is keyed by them.
class ScriptTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        gctest::GCWorldTest::SetUp();
        Variable_InitTables(0, 0);
        // Entries are cast to a plain function pointer; each caller casts back to the script,
        // event or start-up signature it expects.
        link = std::make_unique<LinkScope>(std::vector<NativeCodeEntry>{
            {"ksn_GlobalScript_Scripts", reinterpret_cast<void (*)()>(&GlobalInit), nullptr},
            {"ksn_Script_Add", reinterpret_cast<void (*)()>(&ScriptAdd), nullptr},
            {"ksn_Object_oPlayer_Step_0", reinterpret_cast<void (*)()>(&EventStep), nullptr},
            {"ksn_GlobalScript_ChangeRoom", reinterpret_cast<void (*)()>(&GlobalChangeRoom), nullptr},
        });
        // Rows 0 and 3 are both ksn_Script_Add, row 1 is empty and row 2 is Plain; the lookups
        // below depend on these positions.
        image = std::make_unique<ScriptImage>(
            std::vector<ScriptImage::Entry>{{"ksn_Script_Add", 1}, {nullptr, 0}, {"Plain", 1}, {"ksn_Script_Add", 1}});
        ASSERT_TRUE(image->Load());
        ASSERT_TRUE(Script_Prepare());
        // Registered again when another test emptied the builtin table.
        if (!Function_Find("st_echo", &echoIndex)) {
            Function_Add("st_echo", BuiltinEcho, -1, false);
            Function_Find("st_echo", &echoIndex);
        }
        // Other fixtures register their own "script_execute" row alone, so
        // look for the rows only this list adds.
        int id = -1;
        if (!Function_Find("script_exists", &id) || !Function_Find("script_execute_ext", &id)) Script_AddFunctions();
    }
    void TearDown() override
    {
        // Undone in reverse: scripts are freed before the link table, and the collector world goes
        // last.
        Script_Free();
        link.reset();
        gctest::GCWorldTest::TearDown();
    }
    RValue Call(const char* name, std::vector<RValue> args) { return testsupport::CallBuiltin(name, std::move(args)); }

    std::unique_ptr<LinkScope> link;
    std::unique_ptr<ScriptImage> image;
    int echoIndex = -1;
};

TEST_F(ScriptTest, LookupsByNameIdAndFunction)
{
    // The empty row 1 still counts, giving 4.
    EXPECT_EQ(Script_Count(), 4);
    EXPECT_EQ(Script_FindByName("ksn_Script_Add"), 3);  // the later of two
    // "Add" is found without its prefix and gives the later row, 3 plus the base.
    EXPECT_EQ(Script_FindId("Add"), FUNCTION_ID_SCRIPT_BASE + 3);
    EXPECT_EQ(Script_FindId("ksn_Script_Add"), FUNCTION_ID_SCRIPT_BASE + 3);
    EXPECT_EQ(Script_FindId("Plain"), FUNCTION_ID_SCRIPT_BASE + 2);
    EXPECT_EQ(Script_FindId("Missing"), -1);
    // The base id names row 0 without the prefix; 2 names Plain, the row at index 2, and 1 is the
    // empty row.
    EXPECT_STREQ(Script_GetName(FUNCTION_ID_SCRIPT_BASE), "Add");
    EXPECT_STREQ(Script_GetName(2), "Plain");
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_TRUE(Script_Exists(FUNCTION_ID_SCRIPT_BASE + 3));
    // Searching by function returns row 0, the first row holding ScriptAdd, not row 3.
    EXPECT_EQ(Script_FindByFunction(reinterpret_cast<void (*)()>(&ScriptAdd)), Script_Data(0));
}

TEST_F(ScriptTest, StartUpCodeStopsOnceTheGameIsEnding)
{
    struct Case {
        int32_t asked;
        int runs;  // of the three entries
    };
    // Only a game end stops the entries after it; a room change does not.
    for (Case c : {Case{ROOM_PENDING_END, 2}, Case{5, 3}, Case{ROOM_PENDING_RESTART, 3}}) {
        // Three start-up entries; with a game end only 2 run, so the middle one is the one that
        // asks for a change.
        const int32_t entries[] = {0, 3, 0};
        Script_SetGlobalInitCode(entries, 3);
        g_pendingAsked = c.asked;
        g_eventRuns = 0;
        // Cleared every case so an end requested in one case does not stop the next.
        PendingRoom = ROOM_PENDING_NONE;
        EXPECT_TRUE(Script_Prepare());
        EXPECT_EQ(g_eventRuns, c.runs) << "pending room " << c.asked;
    }
    // Left clear so tests that run later see no pending room.
    PendingRoom = ROOM_PENDING_NONE;
}

TEST_F(ScriptTest, PerformSetsTheArgumentStateForTheCall)
{
    RValue args[] = {RValue_Real(2), RValue_Real(3)};
    RValue result = RValue_Undefined();
    // The 9 set before the call shows that Script_Perform brings back the caller's count
    // afterwards.
    g_ScriptState.argCount = 9;
    // The base id is ksn_Script_Add, so 2 plus 3 gives 5, and the argument count seen inside is 2.
    ASSERT_TRUE(Script_Perform(FUNCTION_ID_SCRIPT_BASE + 0, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(result.val, 5);
    EXPECT_EQ(g_argCountSeen, 2);
    EXPECT_EQ(g_ScriptState.argCount, 9);  // the caller's count is back
    g_ScriptState.argCount = 0;
    // 1 is not a script id, so Script_Perform returns false.
    EXPECT_FALSE(Script_Perform(1, nullptr, nullptr, 0, &result, nullptr));
}

TEST_F(ScriptTest, ScriptExecuteReachesBuiltinsAndScripts)
{
    RValue viaBuiltin = Call("script_execute", {RValue_Real(echoIndex), RValue_Real(4), RValue_Real(8)});
    EXPECT_EQ(viaBuiltin.val, 8);
    // The first argument picks the script at the base; 1 and 2 are passed on, giving 3 with an
    // argument count of 2.
    RValue viaScript = Call("script_execute", {RValue_Real(FUNCTION_ID_SCRIPT_BASE), RValue_Real(1), RValue_Real(2)});
    EXPECT_EQ(viaScript.val, 3);
    EXPECT_EQ(g_lastArgCount, 2);
    // The base plus 1 is the empty row, so the call raises an error.
    EXPECT_EQ(ErrorOf([&] { Call("script_execute", {RValue_Real(FUNCTION_ID_SCRIPT_BASE + 1)}); }),
              "Trying to execute non-existing script.");
    // Without any argument: the wrong-number error, no read past the arguments.
    EXPECT_EQ(ErrorOf([&] { Call("script_execute", {}); }), "script_execute() - wrong number of arguments");
}

TEST_F(ScriptTest, ScriptExecuteExtTakesItsArgumentsFromAnArray)
{
    RValue list;
    // list holds 1, 2, 3; the third argument is a start offset and the fourth a count.
    Array_CreateReals(&list, 3, 1.0, 2.0, 3.0);
    RValue target = RValue_Real(FUNCTION_ID_SCRIPT_BASE);
    Call("script_execute_ext", {target, list, RValue_Real(1), RValue_Real(1)});
    // Offset 1 with count 1 passes only the element 2.
    EXPECT_EQ(g_argsSeen, "2,");
    Call("script_execute_ext", {target, list, RValue_Real(3)});
    // Offset 3 equals the length, so no arguments are passed.
    EXPECT_EQ(g_lastArgCount, 0);
    EXPECT_EQ(ErrorOf([&] {
                  Call("script_execute_ext", {target, list, RValue_Real(4)});
              }),
              "array base offset 4 is out of range 0..3");
    EXPECT_EQ(ErrorOf([&] {
                  Call("script_execute_ext", {target, RValue_Real(1)});
              }),
              "script_execute_ext : argument 2 is not an array");
    // With only target and array, all three elements are passed and echo returns the last, 3.
    RValue echoed = Call("script_execute_ext", {RValue_Real(echoIndex), list});
    EXPECT_EQ(echoed.val, 3);
    RValue_Free(&list);
}

TEST_F(ScriptTest, ScriptExistsAndNames)
{
    // The base plus 2 is Plain, so script_exists returns 1.
    EXPECT_EQ(Call("script_exists", {RValue_Real(FUNCTION_ID_SCRIPT_BASE + 2)}).val, 1);
    EXPECT_EQ(Call("script_exists", {RValue_Real(1)}).val, 0);
    auto name = [&](RValue v) {
        RValue r = Call("script_get_name", {v});
        std::string text = RValue_GetCString(&r);
        RValue_Free(&r);
        return text;
    };
    EXPECT_EQ(name(RValue_Real(FUNCTION_ID_SCRIPT_BASE)), "Add");
    EXPECT_EQ(name(RValue_Real(-3)), "<undefined>");
    EXPECT_EQ(name(RValue_Real(echoIndex)), "st_echo");
    // 99999 is neither a script nor a builtin, so the name is "<unknown>", unlike "<undefined>"
    // for -3.
    EXPECT_EQ(name(RValue_Real(99999)), "<unknown>");
    auto* method = new CScriptRef(0, KIND_UNSET);
    method->compiledFunction = &ScriptAdd;
    // The method has no name but holds ScriptAdd, so its name is found through the function: the
    // full ksn_ name of row 0.
    EXPECT_EQ(name(RValue_Object(method)), "ksn_Script_Add");
    method->FreeObject(false);

    // A method with no name and no compiled function: the result is
    // undefined, whatever the result storage held before.
    auto* empty = new CScriptRef(0, KIND_UNSET);
    RValue args[] = {RValue_Object(empty)};
    RValue result = RValue_Undefined();
    // result holds a string first, so the check shows that it is replaced by undefined.
    RValue_SetString(&result, "");
    script_get_name(result, nullptr, nullptr, 1, args);
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    RValue_Free(&result);
    empty->FreeObject(false);
}

TEST_F(ScriptTest, CodeObjectsCallTheRightSignature)
{
    auto* global = new CCode(0, 0);
    // A CCode's name comes from the link table position given first: position 2 is
    // ksn_Object_oPlayer_Step_0, and 0 is the start-up code.
    auto* step = new CCode(2, 0);
    EXPECT_EQ(global->isScriptOrStart, 1);
    EXPECT_EQ(step->isScriptOrStart, 0);
    EXPECT_STREQ(step->name, "ksn_Object_oPlayer_Step_0");
    RValue result = RValue_Undefined();
    g_eventRuns = 0;
    // The start-up code is called with the script signature and the step with the event signature;
    // each counts one run, giving 2.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, global, &result));
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, step, &result));
    EXPECT_EQ(g_eventRuns, 2);
    // Without a result slot the start-up code still runs, making 3.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, global, nullptr));  // no result wanted
    EXPECT_EQ(g_eventRuns, 3);
    g_eventRuns = 2;
    g_CodeState.executionEnabled = false;  // "-oldexec"
    // With execution disabled the step is not called, so the count set back to 2 stays 2.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, step, &result));
    g_CodeState.executionEnabled = true;
    EXPECT_EQ(g_eventRuns, 2);
    delete global;
    delete step;

    // Code_Add(-1, 0) gives a slot that holds no code, and a negative slot such as -4 also gives
    // null.
    int slot = Code_Add(-1, 0);
    EXPECT_EQ(Code_Get(slot), nullptr);
    EXPECT_EQ(Code_Get(-4), nullptr);
}

TEST_F(ScriptTest, StaticStructsAreMadeOnceAndKeptAlive)
{
    // An id with no script gives no static struct.
    EXPECT_EQ(Code_GetStaticStruct(99999), nullptr);
    VTObjectBase* first = Code_GetStaticStruct(FUNCTION_ID_SCRIPT_BASE + 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Code_GetStaticStruct(FUNCTION_ID_SCRIPT_BASE + 2), first);
    EXPECT_STREQ(first->className, "[[Method]]");
    // Either no root container exists, or it holds the struct so the collector keeps it alive.
    EXPECT_TRUE(g_VTObjectState.rootContainer == nullptr || g_VTObjectState.rootContainer->Contains(first));
    RValue v = RValue_Object(first);
    ValueText text;
    text.Append(&v);
    EXPECT_STREQ(text.c_str(), "{ toString : function }");  // the method prints through the function prototype
}

TEST(DebugBuiltinsTest, CallStackOfAFrameChain)
{
    ScriptFrameScope a("ksn_Script_a", 0);
    ScriptFrameScope b("ksn_Script_b", 4);
    ScriptFrameScope c("show_debug_message", -1);
    ScriptFrameScope d("ksn_Script_d", 9);
    ScriptFrameScope e("ksn_Script_e", 1);
    RValue result = RValue_Undefined();
    RValue two = RValue_Real(2);
    // With 2 requested the result has three items: the two innermost frames with their lines shown
    // plus one, 1 as 2 and 9 as 10, then a real.
    debug_get_callstack(result, nullptr, nullptr, 1, &two);
    ASSERT_EQ(result.kind, KIND_ARRAY);
    ASSERT_EQ(result.arr->length, 3);
    EXPECT_STREQ(RValue_GetCString(&result.arr->items[0]), "ksn_Script_e:2");
    EXPECT_STREQ(RValue_GetCString(&result.arr->items[1]), "ksn_Script_d:10");
    EXPECT_EQ(result.arr->items[2].kind, KIND_REAL);
    RValue all = RValue_Undefined();
    debug_get_callstack(all, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(all.arr->length, 6);
    EXPECT_STREQ(RValue_GetCString(&all.arr->items[2]), "show_debug_message");
    EXPECT_STREQ(RValue_GetCString(&all.arr->items[4]), "ksn_Script_a:1");
    RValue_Free(&result);
    RValue_Free(&all);
}

TEST(DebugBuiltinsTest, ShowDebugMessageInPiecesWhenLong)
{
    ConsoleCapture capture;
    RValue number = RValue_Real(2.5);
    show_debug_message(number, nullptr, nullptr, 1, &number);
    ASSERT_EQ(capture.output.lines.size(), 1u);
    // The real 2.5 is printed with two decimals, as "2.50".
    EXPECT_EQ(capture.output.lines[0], "2.50\n");

    std::string text(2500, 'z');
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text.c_str());
    capture.output.lines.clear();
    ShowDebugMessage(&value);
    // 2500 characters come out as 1023, 1023 and 454 characters with a newline.
    ASSERT_EQ(capture.output.lines.size(), 3u);
    EXPECT_EQ(capture.output.lines[0].size(), 1023u);
    EXPECT_EQ(capture.output.lines[1].size(), 1023u);
    EXPECT_EQ(capture.output.lines[2], kiln::test::Repeated(454, 'z', "\n"));
    RValue_Free(&value);
}

}  // namespace

namespace {

// A bytecode game's script whose code object has no bytecode to run: the
// call runs nothing and the caller's arguments are left as they were.
TEST(BytecodeScriptTest, AScriptWithoutBytecodeLeavesTheCallersArgumentsAlone)
{
    ConsoleCapture quiet;
    // chunkLoaded marks a bytecode game, so the script row gets a code object with nothing to run.
    g_CodeState.chunkLoaded = true;
    ScriptImage image({{"ksn_Script_Byte", 0}});
    ASSERT_TRUE(image.Load());
    ASSERT_TRUE(Script_Prepare());
    ASSERT_NE(Script_Data(0)->GetCode(), nullptr);
    RValue args[2] = {RValue_Real(FUNCTION_ID_SCRIPT_BASE), RValue_Undefined()};
    // args[1] holds a string so the check afterwards shows the call neither freed nor replaced it.
    RValue_SetString(&args[1], "kept");
    RValue result = RValue_Undefined();
    script_execute(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(args[1].Kind(), KIND_STRING);
    EXPECT_STREQ(RValue_GetCString(&args[1]), "kept");
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    RValue_Free(&args[1]);
    Script_Free();
    // Scripts are freed and the flag cleared so later tests see a game without bytecode.
    g_CodeState.chunkLoaded = false;
}

}  // namespace
