// Native library functions through the real loader: the test library (built
// for the tests, copied into the game's directory) is defined and called in
// every argument shape, found under the library name patterns, refused from
// anywhere but the game's directory, and reached through external_define,
// external_call, external_free and extension_get_string.
#include "platform/NativeLibrary.h"

#include "core/BuiltinArgs.h"
#include "data/AsyncRequest.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileTestUtil.h"
#include "data/IniFile.h"
#include "platform/Extension.h"
#include "support/BuildPaths.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/DsMapContents.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::ErrorOf;

// A script value built from a number or a text, released with the list.
struct Values {
    // Owns every value it holds and frees each one on destruction; Add and AddText append values
    // that the list then frees.
    std::vector<RValue> items;
    Values() = default;
    // A double becomes a real and a text becomes a string, in the order given.
    Values(std::initializer_list<std::variant<double, const char*>> list)
    {
        for (const auto& item : list) {
            RValue v = RValue_Undefined();
            if (std::holds_alternative<double>(item))
                v = RValue_Real(std::get<double>(item));
            else
                RValue_SetString(&v, std::get<const char*>(item));
            items.push_back(v);
        }
    }
    void Add(RValue v) { items.push_back(v); }
    void AddText(const std::string& text)
    {
        RValue v = RValue_Undefined();
        RValue_SetString(&v, text.c_str());
        items.push_back(v);
    }
    ~Values()
    {
        for (RValue& v : items)
            RValue_Free(&v);
    }
    int Count() const { return static_cast<int>(items.size()); }
    RValue* Data() { return items.data(); }
};

// Frees its value on destruction. A value of the wrong kind reads as -12345 or "<not a string>",
// so a kind mistake fails the comparison instead of passing by chance.
struct Result {
    RValue v = RValue_Undefined();
    ~Result() { RValue_Free(&v); }
    double Real() const { return v.Kind() == KIND_REAL ? v.val : -12345.0; }
    std::string Text() const { return v.Kind() == KIND_STRING ? RValue_GetCString(&v) : "<not a string>"; }
};

// A list of the test's own in place of the runner's async list.
struct PostedList {
    // Post and PostWithBuffer record only the map and subtype; Start answers -1 and NextId 0.
    // kList gathers these, with next, for AsyncRequest_SetList.
    struct Posted {
        int32_t map, subType;
    };
    static inline std::vector<Posted> posted;
    static int32_t Start(AsyncWork*) { return -1; }
    static void Post(int32_t map, int32_t subType) { posted.push_back({map, subType}); }
    static void PostWithBuffer(int32_t map, int32_t, int32_t subType) { posted.push_back({map, subType}); }
    static int32_t NextId() { return 0; }
    static inline int32_t next = 0;
    static inline const AsyncRequestList kList = {Start, Post, PostWithBuffer, NextId, &next};
};

class NativeLibraryTest : public filetest::SandboxTest {
protected:
    // The extension builtins are registered once per suite, and only if external_define is not
    // already known.
    static void SetUpTestSuite()
    {
        int id = -1;
        if (!Function_Find("external_define", &id)) InitExtensionFunctions();
    }

    void SetUp() override
    {
        filetest::SandboxTest::SetUp();
        // DLL_Reset empties the function table, so ids start again at 0 and every test defines its
        // own functions; external calls are switched on.
        DLL_Reset();
        Configure(false);
        // Every test loads its own copy: the library's counters start afresh.
        filetest::Put(Game("probe.so"), filetest::Get(buildpaths::kNativeProbe1));
    }
    void TearDown() override
    {
        // Clears the table, the DLL settings and the extension options before the sandbox goes
        // away.
        DLL_Reset();
        DLL_Configure({});
        Extension_SetOptions(nullptr);
        filetest::SandboxTest::TearDown();
    }
    void Configure(bool externalCallsOff)
    {
        DLLSettings settings;
        // The sandbox's game root becomes the bundle directory, the only place libraries are
        // accepted from.
        settings.bundleDirectory = Roots::game;
        settings.externalCallsOff = externalCallsOff;
        DLL_Configure(settings);
    }
    using Roots = filetest::Roots;

    // The size of isText sets the argument count, each entry marking whether that argument is
    // text; returns the new id or -1.
    static int Define(const char* library, const char* function, std::vector<int32_t> isText = {},
                      bool resultIsText = false)
    {
        return DLL_Define(library, function, 0, static_cast<int>(isText.size()), isText.data(), resultIsText);
    }
    static void Call(int id, Values& args, Result& result)
    {
        DLL_Call(nullptr, nullptr, id, args.Count(), args.Data(), result.v);
    }
    // The arguments are freed when the call returns; a non-real result reads as -12345.
    static double CallReal(int id, Values args = {})
    {
        Result result;
        Call(id, args, result);
        return result.Real();
    }
};

TEST_F(NativeLibraryTest, EveryArgumentShapeReachesTheLibraryInItsPlace)
{
    // Numbers 1.5, 2.5, ... and texts "a...", "b...", ... by position, so an
    // argument in the wrong register or place changes the answer.
    auto run = [&](int n, unsigned mask, bool textResult) {
        // The name encodes the argument count, the text mask and the result form, matching one of
        // the probe's shape exports.
        char name[64];
        std::snprintf(name, sizeof name, "shape_n%d_m%u_%c", n, mask, textResult ? 's' : 'd');
        std::vector<int32_t> isText;
        Values args;
        // With no arguments the export answers -1. Otherwise a real at position i adds (i+1)·value
        // and a text adds (i+1)²·1000: for n=2 with mask 2, 1.5 + 4000 = 4001.5, or "1.5;b-arg;"
        // as text.
        double expected = n == 0 ? -1.0 : 0.0;
        std::string expectedText;
        for (int i = 0; i < n; ++i) {
            const bool text = ((mask >> i) & 1u) != 0;
            isText.push_back(text ? 1 : 0);
            if (text) {
                const std::string value = std::string(1, static_cast<char>('a' + i)) + "-arg";
                args.AddText(value);
                expected += (i + 1) * 1000.0 * (i + 1);
                expectedText += value + ";";
            } else {
                const double value = i + 1.5;
                args.Add(RValue_Real(value));
                expected += (i + 1) * value;
                char number[32];
                std::snprintf(number, sizeof number, "%g;", value);
                expectedText += number;
            }
        }
        const int id = Define("probe.so", name, isText, textResult);
        ASSERT_GE(id, 0) << name;
        Result result;
        Call(id, args, result);
        if (textResult)
            EXPECT_EQ(result.Text(), expectedText) << name;
        else
            EXPECT_DOUBLE_EQ(result.Real(), expected) << name;
    };
    // Every real/text mix for up to 4 arguments (31 shapes), then 5 to 16 arguments as reals only,
    // since longer declarations may not use text; all of it once with a real result and once with
    // a text result.
    for (bool textResult : {false, true}) {
        for (int n = 0; n <= 4; ++n)
            for (unsigned mask = 0; mask < (1u << n); ++mask)
                run(n, mask, textResult);
        for (int n = 5; n <= 16; ++n)
            run(n, 0, textResult);
    }
}

TEST_F(NativeLibraryTest, CallsAnswerZeroWhenTheyCannotReachTheLibrary)
{
    const int add = Define("probe.so", "probe_add", {0, 0});
    ASSERT_GE(add, 0);
    EXPECT_EQ(CallReal(add, {2.0, 3.0}), 5.0);
    // One argument where two are declared: the call is not made and answers 0.
    EXPECT_EQ(CallReal(add, {2.0}), 0.0);  // a count that does not match
    EXPECT_EQ(CallReal(add + 100), 0.0);   // never defined
    EXPECT_EQ(CallReal(-1), 0.0);

    // Arguments of other kinds pass as 0 and as a null text.
    const int shape = Define("probe.so", "shape_n2_m2_s", {0, 1}, true);
    Result undefined;
    Values odd;
    odd.Add(RValue_Undefined());
    odd.Add(RValue_Real(4));
    Call(shape, odd, undefined);
    EXPECT_EQ(undefined.Text(), "0;(null);");

    const int empty = Define("probe.so", "probe_null_text", {}, true);
    Result text;
    Values none;
    Call(empty, none, text);
    EXPECT_EQ(text.Text(), "");  // a null text result is an empty string

    // Each kind of value into a text and a number argument: shape_n2_m1_s
    // takes (text, number) and writes both back.
    const int textThenNumber = Define("probe.so", "shape_n2_m1_s", {1, 0}, true);
    ASSERT_GE(textThenNumber, 0);
    char pointed[] = "pointed";
    struct KindCase {
        const char* label;
        RValue text, number;
        const char* expected;
    };
    RValue name = RValue_Undefined(), digitText = RValue_Undefined();
    RValue_SetString(&name, "x");
    RValue_SetString(&digitText, "5");
    // A pointer passes as text and an int64 or a bool as a number; a real in the text place is
    // null; a digit string in the number place is not parsed and passes 0.
    const KindCase kinds[] = {
        {"text and real", name, RValue_Real(2.5), "x;2.5;"},
        {"pointer and int32", RValue_Ptr(pointed), RValue_Int32(7), "pointed;7;"},
        {"real and int64", RValue_Real(3), RValue_Int64(8), "(null);8;"},
        {"undefined and bool", RValue_Undefined(), RValue_Bool(true), "(null);1;"},
        {"text and digits", name, digitText, "x;0;"},
        {"text and undefined", name, RValue_Undefined(), "x;0;"},
    };
    for (const KindCase& c : kinds) {
        RValue args[2] = {c.text, c.number};
        Result result;
        DLL_Call(nullptr, nullptr, textThenNumber, 2, args, result.v);
        EXPECT_EQ(result.Text(), c.expected) << c.label;
    }
    RValue_Free(&name);
    RValue_Free(&digitText);
}

TEST_F(NativeLibraryTest, DeclarationsPastTheCallShapesAreRefusedOnTheConsole)
{
    struct Case {
        std::vector<int32_t> isText;
        const char* line;
    };
    // One case per declaration limit: more than 16 parameters, and a text among more than 4.
    const Case cases[] = {
        {std::vector<int32_t>(20, 0),
         "ERROR :: DLL_Define :: function probe_add has too many parameters (limit 16) - has 20\n"},
        {{0, 0, 0, 0, 1},
         "ERROR :: DLL_Define :: function probe_add has more than 4 parameters and they are not all numbers\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture log;
        EXPECT_EQ(Define("probe.so", "probe_add", c.isText), -1);
        EXPECT_EQ(log.debug.Text(), c.line);
    }
    // Neither refusal leaves a record behind.
    EXPECT_EQ(DLL_FunctionCount(), 0);
}

TEST_F(NativeLibraryTest, DefiningTwiceGivesOneIdAndFreeingLetsItLoadAgain)
{
    const int first = Define("probe.so", "probe_count");
    const int again = Define("probe.so", "probe_count");
    EXPECT_EQ(first, again);
    EXPECT_EQ(DLL_FunctionCount(), 1);
    // Both ids reach one loaded library, so its counter runs 1, then 2.
    EXPECT_EQ(CallReal(first), 1.0);
    EXPECT_EQ(CallReal(again), 2.0);  // one library: one counter

    // Freeing drops the library's handle, and the record then answers 0.
    DLL_Free("probe.so");
    EXPECT_EQ(DLL_GetFunction(first)->handle, nullptr);
    EXPECT_EQ(CallReal(first), 0.0);
    // Defined again after the free: loaded afresh, the same record.
    EXPECT_EQ(Define("probe.so", "probe_count"), first);
    EXPECT_EQ(CallReal(first), 1.0);
}

// Each directory holds a probe1 and a probe0 copy under two patterns; whether the initialisation
// export is found shows which copy loaded.
TEST_F(NativeLibraryTest, ANameWithADotIsTriedUnderThePatternsInTheLibrarysDirectory)
{
    // probe1 exports the initialisation entry, probe0 does not: which one
    // loaded tells which pattern won.
    filetest::Put(Game("sub/native_x64.so"), filetest::Get(buildpaths::kNativeProbe1));
    filetest::Put(Game("sub/libnative_arm.so"), filetest::Get(buildpaths::kNativeProbe0));
    // In sub, native_x64.so wins over libnative_arm.so.
    EXPECT_GE(Define("sub/native.dll", "VTExtensionInitialise"), 0);

    filetest::Put(Game("other/libnative.so"), filetest::Get(buildpaths::kNativeProbe0));
    filetest::Put(Game("other/native_arm64.so"), filetest::Get(buildpaths::kNativeProbe1));
    // In other, libnative.so wins over native_arm64.so. The name is cut at its first dot, so
    // native.x.y looks for native.
    EXPECT_EQ(Define("other/native.x.y", "VTExtensionInitialise"), -1);
    EXPECT_GE(Define("other/native.x.y", "probe_add", {0, 0}), 0);

    // Without a '.', no patterns.
    ConsoleCapture log;
    // Without a dot the name is tried as it stands, fails, and the failure is logged with its full
    // path.
    EXPECT_EQ(Define("other/native", "probe_add", {0, 0}), -1);
    EXPECT_TRUE(log.output.Contains("LoadLibraryW " + Game("other/native") + " failed with error code 0"))
        << log.output.Text();
}

TEST_F(NativeLibraryTest, AWindowsLibraryFailsWithTheReason)
{
    // Bytes that begin with "MZ", the Windows executable signature, which the loader here cannot
    // load; the log must name the file twice, the second time in the loader's own reason.
    filetest::Put(Game("win.dll"), std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\0'));
    ConsoleCapture log;
    EXPECT_EQ(Define("win.dll", "Anything"), -1);
    const std::string text = log.output.Text();
    EXPECT_NE(text.find("LoadLibraryW " + Game("win.dll") + " failed with error code 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("win.dll"), text.rfind("win.dll")) << "the loader's reason follows: " << text;
}

TEST_F(NativeLibraryTest, LibrariesOutsideTheGamesDirectoryAreRefused)
{
    filetest::Put(Save("planted.so"), filetest::Get(buildpaths::kNativeProbe1));
    filetest::Put(At("elsewhere/planted.so"), filetest::Get(buildpaths::kNativeProbe1));
    const std::string overlong(1100, 'a');
    // A save-area path, a relative escape with "..", a path elsewhere, the same path behind
    // "/../", and a 1103-character name are each refused before any load is tried.
    for (const std::string& name :
         {Save("planted.so"), std::string("../save/Game/planted.so"), At("elsewhere/planted.so"),
          std::string("/../") + At("elsewhere/planted.so"), overlong + ".so"}) {
        ConsoleCapture log;
        EXPECT_EQ(Define(name.c_str(), "probe_add", {0, 0}), -1) << name;
        EXPECT_TRUE(log.debug.Contains("ERROR :: DLL_Define ::")) << name << "\n" << log.debug.Text();
        EXPECT_FALSE(log.output.Contains("LoadLibraryW")) << "no load was tried for " << name;
    }
    EXPECT_EQ(DLL_FunctionCount(), 0);
    // The game's own copy, by relative and by absolute name.
    EXPECT_GE(Define("probe.so", "probe_add", {0, 0}), 0);
    EXPECT_GE(Define(Game("probe.so").c_str(), "probe_add", {0, 0}), 0);
}

TEST_F(NativeLibraryTest, WithExtCallsOffOnlyBuiltinStyleExportsAreCalled)
{
    const int add = Define("probe.so", "probe_add", {0, 0});
    const int builtin = Define("probe.so", "probe_builtin", {0});
    // probe_builtin is recognised as a builtin-style export and writes its own result.
    ASSERT_EQ(DLL_GetFunction(builtin)->callKind, DLL_CALL_BUILTIN);
    EXPECT_EQ(CallReal(builtin, {7.0}), 107.0);  // the library wrote its own result
    // With external calls off, ordinary exports answer 0, while builtin-style exports still run,
    // even with an argument count other than the declared one.
    Configure(true);
    EXPECT_EQ(CallReal(add, {2.0, 3.0}), 0.0);
    EXPECT_EQ(CallReal(builtin, {7.0, 1.0}), 207.0);  // no count check for these
}

TEST_F(NativeLibraryTest, RegisterCallbacksHandsOverFourRunnerFunctionsThatWorkFromTheLibrarysThread)
{
    // The test's list replaces the runner's async list so each post can be seen, and all maps are
    // destroyed, so the map the thread creates is the only one.
    AsyncRequest_SetList(&PostedList::kList);
    PostedList::posted.clear();
    DS_DestroyAll();
    const int registered = Define("probe.so", "probe_registered");
    // probe_registered counts the times the library's RegisterCallbacks has been called; every
    // definition of probe_RegisterCallbacks calls it again.
    EXPECT_EQ(CallReal(registered), 0.0);
    ASSERT_GE(Define("probe.so", "probe_RegisterCallbacks"), 0);
    EXPECT_EQ(CallReal(registered), 1.0);
    Define("probe.so", "probe_RegisterCallbacks");
    EXPECT_EQ(CallReal(registered), 2.0);  // at every definition

    // The export builds a map and posts it from its own thread; exactly one post is seen, with
    // that map and subtype 70, and the map holds the three entries.
    const double map = CallReal(Define("probe.so", "probe_post_from_thread", {0}), {21.0});
    ASSERT_GE(map, 0.0);
    ASSERT_EQ(PostedList::posted.size(), 1u);
    EXPECT_EQ(PostedList::posted[0].map, static_cast<int32_t>(map));
    EXPECT_EQ(PostedList::posted[0].subType, 70);
    const std::map<std::string, std::string> contents = kiln::test::MapContents(static_cast<int32_t>(map));
    EXPECT_EQ(contents, (std::map<std::string, std::string>{{"source", "thread"}, {"value", "21"}, {"twice", "42"}}));
    // The runner's list is put back, and the maps destroyed.
    AsyncRequest_SetList(nullptr);
    DS_DestroyAll();
}

// ---------------------------------------------------------------- the builtins

TEST_F(NativeLibraryTest, ExternalDefineRefusesBadDeclarationsWithItsTexts)
{
    struct Case {
        std::vector<double> counts;  // n, then the argument types
        int extra;                   // arguments beyond n + 5
        const char* error;
    };
    // The first case puts a text in the fifth of five arguments; the second declares 17; the next
    // two give one argument too many or too few; the last is well formed but names an export
    // probe.so lacks.
    const Case cases[] = {
        {{5, 0, 0, 0, 0, 1}, 0, "DLL functions with more than 4 arguments cannot have string arguments"},
        {{17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "DLL functions can have at most 16 arguments"},
        {{2, 0, 0}, 1, "Wrong number of arguments to external_define()"},
        {{2, 0, 0}, -1, "Wrong number of arguments to external_define()"},
        {{2, 0, 0}, 0, "Error defining an external function."},  // no such export
    };
    for (const Case& c : cases) {
        // Library, export name and two zeros come first, then the count and the types, so a
        // well-formed call has n + 5 arguments.
        Values args{"probe.so", "missing_export", 0.0, 0.0};
        for (double v : c.counts)
            args.Add(RValue_Real(v));
        for (int i = 0; i < c.extra; ++i)
            args.Add(RValue_Real(0));
        // An extra of -1 drops the last argument, so the list no longer matches its declared
        // count.
        if (c.extra < 0) {
            RValue_Free(&args.items.back());
            args.items.pop_back();
        }
        RValue result = RValue_Undefined();
        const std::string error =
            ErrorOf([&] { testsupport::CallInto(result, "external_define", args.Count(), args.Data()); });
        EXPECT_EQ(error, c.error);
        // Every refusal raises its error and still answers the real -1.
        EXPECT_EQ(result.Kind(), KIND_REAL);
        EXPECT_EQ(result.val, -1.0) << c.error;
        RValue_Free(&result);
    }
    EXPECT_EQ(DLL_FunctionCount(), 0);  // nothing half-defined
}

TEST_F(NativeLibraryTest, ExternalBuiltinsDefineCallAndFree)
{
    // Declares shape_n2_m1_s with two arguments, typed text then real; the result comes back as
    // text.
    Values define{"probe.so", "shape_n2_m1_s", 0.0, 1.0, 2.0, 1.0, 0.0};
    RValue id = testsupport::CallBuiltin("external_define",
                                         {define.items[0], define.items[1], define.items[2], define.items[3],
                                          define.items[4], define.items[5], define.items[6]});
    // The first definition after the reset gets id 0.
    ASSERT_EQ(id.val, 0.0);
    Values call{0.0, "x", 2.0};
    RValue text = testsupport::CallBuiltin("external_call", {call.items[0], call.items[1], call.items[2]});
    EXPECT_STREQ(RValue_GetCString(&text), "x;2;");
    RValue_Free(&text);

    // A negative id answers -1, while an unknown non-negative id answers 0.
    RValue negative = testsupport::CallBuiltin("external_call", {RValue_Real(-3)});
    EXPECT_EQ(negative.val, -1.0);
    RValue unknown = testsupport::CallBuiltin("external_call", {RValue_Real(40)});
    EXPECT_EQ(unknown.val, 0.0);

    // After the free, id 0 answers 0.
    testsupport::CallBuiltin("external_free", {define.items[0]});
    RValue freed = testsupport::CallBuiltin("external_call", {call.items[0], call.items[1], call.items[2]});
    EXPECT_EQ(freed.val, 0.0);

    // The id as any integer conversion gives it.
    const int add = Define("probe.so", "probe_add", {0, 0});
    // probe_add is the second record, so its id is 1.
    ASSERT_EQ(add, 1);
    struct Case {
        const char* label;
        RValue id;
        double expected;
    };
    RValue digits = RValue_Undefined();
    RValue_SetString(&digits, "1");
    // The id is truncated toward zero, so 1.9 becomes 1 and -0.5 becomes 0, which is the freed id
    // and answers 0. 4294967297 is 2³² + 1 and keeps only its low 32 bits, 1. 2147483648 lands
    // outside int32 and answers -1 like a negative id. NaN reaches id 0. The text "1" is read as
    // 1.
    const Case cases[] = {
        {"real", RValue_Real(add), 5.0},
        {"fraction toward zero", RValue_Real(1.9), 5.0},
        {"negative fraction toward zero", RValue_Real(-0.5), 0.0},
        {"low 32 bits of a large real", RValue_Real(4294967297.0), 5.0},
        {"negative", RValue_Real(-1), -1.0},
        {"past the int32 range", RValue_Real(2147483648.0), -1.0},
        {"not a number", RValue_Real(std::nan("")), 0.0},
        {"int32", RValue_Int32(add), 5.0},
        {"int64", RValue_Int64(add), 5.0},
        {"bool", RValue_Bool(true), 5.0},
        {"digits", digits, 5.0},
        {"unknown", RValue_Real(7), 0.0},
    };
    for (const Case& c : cases) {
        RValue result = testsupport::CallBuiltin("external_call", {c.id, RValue_Real(2), RValue_Real(3)});
        EXPECT_EQ(result.val, c.expected) << c.label;
    }
    RValue_Free(&digits);
}

TEST_F(NativeLibraryTest, ExtensionGetStringReadsTheOptionsOfTheExtension)
{
    IniFile options;
    // Options with one section, Probe, holding mode=fast.
    const std::string text = "[Probe]\nmode=fast\n";
    options.SetText(text.c_str(), text.size());
    Extension_SetOptions(&options);
    struct Case {
        std::vector<const char*> args;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {{"Probe", "mode"}, "fast", ""},
        {{"Probe", "speed"}, "<none>", ""},
        {{"Missing", "mode"},
         "",
         "extension_get_string() - Extension not found, extension name not listed with options"},
        {{"Probe"}, "", "extension_get_string() - should be passed two parameters"},
    };
    for (const Case& c : cases) {
        Values args;
        for (const char* arg : c.args)
            args.AddText(arg);
        RValue result = RValue_Undefined();
        EXPECT_EQ(ErrorOf([&] { testsupport::CallInto(result, "extension_get_string", args.Count(), args.Data()); }),
                  c.error);
        EXPECT_STREQ(RValue_GetCString(&result), c.value);
        // Every case, even an error case, leaves a string result.
        EXPECT_EQ(result.Kind(), KIND_STRING);
        RValue_Free(&result);
    }
}

}  // namespace
