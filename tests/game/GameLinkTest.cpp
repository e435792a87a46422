// The link record at load: every id worked out by name, unresolved calls
// reported, code indices checked, and files of other code run as bytecode.
#include "GameRun.h"

#include "script/BuiltinVariable.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

using namespace kiln::game;
using kiln::test::GameRun;

// The variable references (of the running load when there is one: asking
// for the record again starts its ids afresh).
std::vector<VariableRef*> VariableTable()
{
    NativeCodeLink link{};
    if (g_NativeCodeState.link)
        link = *g_NativeCodeState.link;
    else
        NativeCode_GetLink(&link);
    std::vector<VariableRef*> refs;
    for (VariableRef** ref = link.variableRefs; *ref; ++ref)
        refs.push_back(*ref);
    return refs;
}

TEST(GameLinkTest, TheRecordCarriesTheGameVocabulary)
{
    NativeCodeLink link{};
    NativeCode_GetLink(&link);
    EXPECT_EQ(link.embeddedData, nullptr);
    EXPECT_EQ(link.ownVariableCount, 108);
    EXPECT_EQ(link.variableTableSize, 108);
    ASSERT_EQ(link.codeEntryCount, 93);
    EXPECT_EQ(VariableTable().size(), 139u);
    int functions = 0;
    for (FunctionRef** ref = link.functionRefs; *ref; ++ref)
        ++functions;
    EXPECT_EQ(functions, 71);
    std::set<void (*)()> distinct;
    for (int n = 0; n < link.codeEntryCount; ++n) {
        EXPECT_STREQ(link.codeEntries[n].name, kGameCode[n].name);
        EXPECT_EQ(link.codeEntries[n].selfRef->id, 100000 + n);
        distinct.insert(link.codeEntries[n].function);
    }
    EXPECT_EQ(distinct.size(), 93u) << "method creation tells functions apart by address";
    EXPECT_EQ(link.frameHead, &g_GameFrameHead);
}

TEST(GameLinkTest, TheLoadResolvesEveryIdByName)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(g_NativeCodeState.link->codeEntries, GameEntries()) << "the packed file runs the compiled code";

    // Own names: a builtin variable's index, else the next id from 100000 in table order.
    const std::vector<VariableRef*> refs = VariableTable();
    int next = 100000;
    for (int i = 0; i < 108; ++i) {
        const int builtin = Variable_BuiltIn_Find(refs[i]->name);
        EXPECT_EQ(refs[i]->id, builtin >= 0 ? builtin : next++) << refs[i]->name;
    }
    EXPECT_EQ(next, 100000 + 108 - int(Variable_BuiltIn_Find("score") >= 0) - int(Variable_BuiltIn_Find("lives") >= 0));
    // The others: the builtin variable's index, or a global variable id of their own.
    std::set<int> seen;
    for (VariableRef* ref : refs) {
        EXPECT_TRUE(seen.insert(ref->id).second) << ref->name << " shares its id";
        const int builtin = Variable_BuiltIn_Find(ref->name);
        if (builtin >= 0) {
            EXPECT_EQ(ref->id, builtin) << ref->name;
        }
    }

    // Functions: as the runner's lookup names them; the scripts at 100000 + code index.
    NativeCodeLink link{};
    link = *g_NativeCodeState.link;
    for (FunctionRef** ref = link.functionRefs; *ref; ++ref) {
        int id = -1;
        Function_Find((*ref)->name, &id);
        EXPECT_EQ((*ref)->id, id) << (*ref)->name;
    }
    EXPECT_EQ(fn::script_qbx_callback_asyncListener.id, 100000 + kScript___qbx_callback_asyncListener);
    EXPECT_EQ(fn::script_qbx_event_asyncListener.id, 100000 + kScript___qbx_event_asyncListener);
    for (int n = 0; n < kGameCodeCount; ++n)
        EXPECT_EQ(SelfRef(n).id, 100000 + n) << kGameCode[n].name;
}

TEST(GameLinkTest, UnresolvedFunctionsAreLoggedExceptTheFourNeverCalled)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    const std::string log = run.Harness().Console().output.Text();
    for (FunctionRef** ref = g_NativeCodeState.link->functionRefs; *ref; ++ref) {
        const std::string line = std::string("calls a function that does not exist: ") + (*ref)->name + "\n";
        const bool neverCalled = (*ref)->neverCalled;
        EXPECT_EQ(log.find(line) != std::string::npos, (*ref)->id < 0 && !neverCalled) << (*ref)->name;
        if (neverCalled) {
            EXPECT_EQ((*ref)->id, -1) << (*ref)->name;
        }
    }
    // With the runner's whole registration only the four never called stay unresolved.
    std::set<std::string> unresolved;
    for (FunctionRef** ref = g_NativeCodeState.link->functionRefs; *ref; ++ref)
        if ((*ref)->id < 0) unresolved.insert((*ref)->name);
    EXPECT_EQ(unresolved, (std::set<std::string>{"keyValueSplit", "structToMap", "_callback", "_asyncListener"}));
}

TEST(GameLinkTest, CallingAReferenceThatResolvedToNothingRaisesAnErrorNamingIt)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    FunctionRef missing{"no_such_builtin", -1};
    Value result(RValue_Real(7));
    std::string message;
    Try([&] { Call(missing, nullptr, nullptr, result, RValue_Real(1)); },
        [&](RValue& caught) { message = VTKSNException(caught).what(); });
    EXPECT_NE(message.find("no_such_builtin"), std::string::npos) << message;
    EXPECT_EQ(result.v.Kind(), KIND_UNDEFINED);
    {
        RuntimeErrorSuppressor quiet;
        Call(missing, nullptr, nullptr, result);
        EXPECT_TRUE(quiet.ErrorOccurred());
    }
}

TEST(GameLinkTest, ACodeIndexPastTheEntryTableFailsTheLoad)
{
    kiln::test::RunHarness harness;
    kiln::test::HarnessGame game;
    game.objects.push_back(kiln::test::Object("beyond", {kiln::test::On(0, 0, kiln::test::kHarnessHandlers)}));
    game.rooms.resize(1);
    EXPECT_FALSE(harness.Start(game));
    EXPECT_TRUE(harness.Console().output.Contains("code index 32 is past the 32 compiled functions"))
        << harness.Console().output.Text();
}

// A packed game whose "CODE" names (or bytecode) differ from the compiled
// code's runs from its own code: the link is dropped.
TEST(GameLinkTest, AFileWhoseCodeIsNotTheCompiledCodeRunsAsBytecode)
{
    std::vector<uint8_t> image = kiln::test::PackedGame();
    const std::string name = "ksn_Room_rGame_Create";
    auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
    ASSERT_NE(at, image.end());
    at[9] = 'X';
    GameRun run(nullptr, {}, image);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(g_NativeCodeState.link, nullptr);
    EXPECT_TRUE(run.Harness().Console().startup.Contains("running its bytecode"));
}

}  // namespace
