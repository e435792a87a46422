// The extension packages brought to life: preparation defines the functions of
// every library file (never of script files or of the excluded package) and
// calls each library's initialisation export in its forms; the game start and
// end walk the files' initialisation and finalisation functions, as scripts
// or as library functions with the temporary instance; scripts reach the
// functions by name and id through the script runtime's hooks.
#include "platform/Extension.h"

#include "core/GameChunk.h"
#include "data/FileTestUtil.h"
#include "datafile/ChunkWriters.h"
#include "datafile/ExtensionWriter.h"
#include "platform/ExtensionPackage.h"
#include "platform/NativeLibrary.h"
#include "script/Function.h"
#include "script/ScriptTestUtil.h"
#include "script/Variable.h"
#include "support/BuildPaths.h"
#include "support/ChunkMutation.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace datafile;

namespace {

using scripttest::LinkScope;
using scripttest::ScriptImage;
using testsupport::ErrorOf;

// Run count and last self of VantaInit; SetUp zeroes both after the scripts are prepared, so each
// test counts only its own runs.
int g_vantaRuns = 0;
CInstance* g_vantaSelf = nullptr;

// Linked below under the name ksn_Script_vanta_init, so it runs whenever the runtime runs
// vanta_init as a script; it records self so a test can check which instance the initialise walk
// passed.
RValue& VantaInit(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ++g_vantaRuns;
    g_vantaSelf = self;
    return result;
}

// Linked as ksn_Script_broken_init; the runtime error it raises is what ends Extension_Initialise
// in the failing-initialiser test, where the message is matched as a substring.
RValue& BrokenInit(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    RuntimeError("the init script broke");
    return result;
}

// Every record here gets call kind 11 and return type 2, the values the package test reads back
// through GetCallKind and GetReturnType; an empty types list declares no arguments.
ExtensionFunctionRecord Function(const char* name, int32_t id, const char* external, std::vector<int32_t> types = {})
{
    return {name, id, 11, 2, external, std::move(types), std::nullopt};
}

// The probe's self and other exports return the pointer they saw as a real, so the temporary
// instance's address must be converted the same way before EXPECT_EQ can compare them.
double Address(const void* p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); }

class ExtensionLifecycleTest : public gctest::GCWorldTest {
protected:
    // The order matters: the GC world and variable tables come first, then the three probe builds
    // are copied into a fresh scratch directory that becomes the bundle directory, then the two
    // native functions are linked and the script image loaded and prepared, and only then are the
    // counters reset.
    void SetUp() override
    {
        gctest::GCWorldTest::SetUp();
        Variable_InitTables(0, 0);
        m_dir = kiln::test::RunScratchPath() + "/";
        filetest::MakeDirs(m_dir);
        // The three copies give the three initialisation forms the first test checks: probe.so
        // answers 1 through id 8, cxx.so 1 through id 4, none.so 0 through id 6.
        filetest::Put(m_dir + "probe.so", filetest::Get(buildpaths::kNativeProbe1));
        filetest::Put(m_dir + "cxx.so", filetest::Get(buildpaths::kNativeProbe2));
        filetest::Put(m_dir + "none.so", filetest::Get(buildpaths::kNativeProbe0));
        DLLSettings settings;
        settings.bundleDirectory = m_dir;
        DLL_Configure(settings);
        // Each script name is bound here to a native function and given an index in the loaded
        // image, so vanta_init and broken_init can be run as scripts.
        m_link = std::make_unique<LinkScope>(std::vector<NativeCodeEntry>{
            {"ksn_Script_vanta_init", reinterpret_cast<void (*)()>(&VantaInit), nullptr},
            {"ksn_Script_broken_init", reinterpret_cast<void (*)()>(&BrokenInit), nullptr},
        });
        m_scripts = std::make_unique<ScriptImage>(
            std::vector<ScriptImage::Entry>{{"ksn_Script_vanta_init", 0}, {"ksn_Script_broken_init", 1}});
        ASSERT_TRUE(m_scripts->Load());
        ASSERT_TRUE(Script_Prepare());
        g_vantaRuns = 0;
        g_vantaSelf = nullptr;
    }
    // Shutdown runs before the DLL settings are cleared, and the two script hooks are removed, so
    // a later test does not start with this test's extensions or lookups installed.
    void TearDown() override
    {
        Extension_Shutdown();
        DLL_Configure({});
        Function_SetExtensionLookup(nullptr);
        Function_SetExtensionCall(nullptr);
        Script_Free();
        m_link.reset();
        filetest::RemoveTree(m_dir);
        gctest::GCWorldTest::TearDown();
    }

    // A nullopt entry writes an empty package slot. The built image stays in a member so the bytes
    // outlive this call, and only the first EXTN chunk is handed to Extension_Load, with the
    // reader bounded by the whole image.
    void LoadPackages(const std::vector<std::optional<ExtensionPackageRecord>>& packages)
    {
        DataFile df;
        WriteHeader(df, {});
        WriteExtensions(df, packages);
        m_image = df.Build();
        const testsupport::PayloadRegion region = testsupport::PayloadRegions(m_image, {"EXTN"})[0];
        ChunkReader reader(testsupport::ChunkAt(region, m_image.data(), static_cast<uint32_t>(m_image.size())));
        ASSERT_TRUE(Extension_Load(reader));
    }

    // The game of most tests: the excluded package, then a package with the
    // three initialisation forms and a script file.
    void LoadGame()
    {
        // Record fields run file name, finalisation name, initialisation name, kind (1 a library),
        // functions. vanta.so is in the excluded package: its initialiser runs as a script, and
        // vs_fn (id 30) answers lookups but is never callable.
        ExtensionFileRecord vanta{"vanta.so", "", "vanta_init", 1, {Function("vs_fn", 30, "probe_add", {2, 2})}};
        // probe.so's initialiser lib_builtin and finaliser lib_count are among its own functions,
        // so the walks call them as library functions; ids 11, 12 and 13 read back what the
        // library last saw.
        ExtensionFileRecord probe{
            "probe.so",
            "lib_count",
            "lib_builtin",
            1,
            {Function("lib_add", 1, "probe_add", {2, 2}), Function("lib_builtin", 2, "probe_builtin"),
             Function("lib_count", 3, "probe_count"), Function("lib_init_count", 8, "probe_init_count"),
             Function("lib_init_size", 10, "probe_init_size"), Function("lib_self", 11, "probe_last_self"),
             Function("lib_other", 12, "probe_last_other"), Function("lib_calls", 13, "probe_calls")}};
        ExtensionFileRecord cxx{"cxx.so", "", "", 1, {Function("cxx_init_count", 4, "probe_init_count")}};
        ExtensionFileRecord none{"none.so", "", "", 1, {Function("none_init_count", 6, "probe_init_count")}};
        // Kind 2 marks a script file: ks_fn gets an id and a name but is never defined as a
        // library function.
        ExtensionFileRecord scripts{"helpers.ksn", "", "", 2, {Function("ks_fn", 7, "ks_fn")}};
        LoadPackages({ExtensionPackageRecord{"VantaStudio", "", "", {vanta}},
                      ExtensionPackageRecord{"Native", "", "", {probe, cxx, none, scripts}}});
    }

    // The arguments are passed as reals; a result that is not a real reads as -999, and called,
    // when given, receives whether Extension_Call accepted id n at all.
    static double Call(int n, std::vector<double> numbers = {}, bool* called = nullptr)
    {
        std::vector<RValue> args;
        for (double d : numbers)
            args.push_back(RValue_Real(d));
        RValue result = RValue_Undefined();
        const bool made = Extension_Call(nullptr, nullptr, n, static_cast<int>(args.size()), args.data(), result);
        if (called != nullptr) *called = made;
        const double value = result.Kind() == KIND_REAL ? result.val : -999.0;
        RValue_Free(&result);
        return value;
    }

    std::string m_dir;
    std::vector<uint8_t> m_image;
    std::unique_ptr<LinkScope> m_link;
    std::unique_ptr<ScriptImage> m_scripts;
};

TEST_F(ExtensionLifecycleTest, PreparationDefinesLibraryFunctionsAndInitialisesEachLibrary)
{
    LoadGame();
    ConsoleCapture log;
    ASSERT_TRUE(Extension_Prepare());
    // probe_add adds its two reals: 2 + 3 = 5.
    EXPECT_EQ(Call(1, {2, 3}), 5.0);
    // The initialisation export in its forms: C, C++, none.
    EXPECT_EQ(Call(8), 1.0);
    EXPECT_EQ(Call(4), 1.0);
    EXPECT_EQ(Call(6), 0.0);
    EXPECT_EQ(Call(10), 712.0);  // the table's size in bytes

    // Neither the excluded package's library nor the script file is loaded.
    EXPECT_FALSE(log.output.Contains("vanta.so")) << log.output.Text();
    EXPECT_FALSE(log.output.Contains("helpers.ksn")) << log.output.Text();
    // Ids 7 (script file), 30 (excluded package), 14 (never declared) and -1 must all be refused
    // by Extension_Call.
    for (int n : {7, 30, 14, -1}) {
        bool called = true;
        Call(n, {}, &called);
        EXPECT_FALSE(called) << n;
    }
    // Every package answers name lookups, the excluded one too.
    EXPECT_EQ(Extension_FindFunction("ks_fn"), 7);
    EXPECT_EQ(Extension_FindFunction("vs_fn"), 30);
    // Lookups go by the script-facing name only; an external export name finds nothing.
    EXPECT_EQ(Extension_FindFunction("probe_add"), -1);
}

TEST_F(ExtensionLifecycleTest, ScriptsReachTheFunctionsByNameAndId)
{
    LoadGame();
    ASSERT_TRUE(Extension_Prepare());
    Extension_InstallFunctionHooks();
    int id = -1;
    ASSERT_TRUE(Function_Find("lib_add", &id));
    // Scripts see extension ids shifted by FUNCTION_ID_EXTENSION_BASE: lib_add's id 1 is found as
    // base + 1, and the call below takes it with the base removed again.
    EXPECT_EQ(id, FUNCTION_ID_EXTENSION_BASE + 1);
    RValue args[] = {RValue_Real(4), RValue_Real(5)};
    RValue result = RValue_Undefined();
    Function_CallExtension(result, nullptr, nullptr, id - FUNCTION_ID_EXTENSION_BASE, 2, args);
    EXPECT_EQ(result.val, 9.0);
    // A script file's function is found, but calling it does nothing.
    RValue untouched = RValue_Undefined();
    ASSERT_TRUE(Function_Find("ks_fn", &id));
    Function_CallExtension(untouched, nullptr, nullptr, id - FUNCTION_ID_EXTENSION_BASE, 0, nullptr);
    EXPECT_EQ(untouched.Kind(), KIND_UNDEFINED);
}

TEST_F(ExtensionLifecycleTest, GameStartsRunTheInitialisersAndGameEndsTheFinalisers)
{
    LoadGame();
    ASSERT_TRUE(Extension_Prepare());
    // Only this storage's address matters: it is passed as the temporary instance and compared
    // with what the library initialiser received.
    alignas(16) static unsigned char storage[64];
    auto* temporary = reinterpret_cast<CInstance*>(storage);

    ASSERT_TRUE(Extension_Initialise(temporary));
    // The excluded package's initialiser runs as a script.
    EXPECT_EQ(g_vantaRuns, 1);
    EXPECT_EQ(g_vantaSelf, temporary);
    // A library initialiser gets the temporary instance as self and other.
    EXPECT_EQ(Call(11), Address(temporary));
    EXPECT_EQ(Call(12), Address(temporary));
    EXPECT_EQ(Call(13), 1.0);

    // A restart starts the game again.
    ASSERT_TRUE(Extension_Initialise(temporary));
    EXPECT_EQ(g_vantaRuns, 2);
    EXPECT_EQ(Call(13), 2.0);

    // Only probe.so names a finaliser; vanta.so's finalisation name is empty, so the script count
    // stays at 2.
    ASSERT_TRUE(Extension_Finalise(temporary));
    EXPECT_EQ(Call(13), 3.0);  // lib_count, the finaliser
    EXPECT_EQ(g_vantaRuns, 2);
}

TEST_F(ExtensionLifecycleTest, AMissingOrFailingInitialiserStopsTheWalk)
{
    // Both files are probe.so. Neither nowhere nor gone is a function of the file or a linked
    // script, so each walk stops at the first file with its error and never reaches the later
    // file.
    ExtensionFileRecord missing{"probe.so", "gone", "nowhere", 1, {Function("lib_count", 1, "probe_count")}};
    ExtensionFileRecord later{"probe.so", "lib_count", "lib_count", 1, {}};
    LoadPackages({ExtensionPackageRecord{"Native", "", "", {missing, later}}});
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(ErrorOf([] { Extension_Initialise(nullptr); }), "Could not locate initialization function nowhere");
    EXPECT_EQ(ErrorOf([] { Extension_Finalise(nullptr); }), "Could not locate finalization function gone");
    EXPECT_EQ(Call(1), 1.0);  // the later file's lib_count never ran

    ExtensionFileRecord broken{"probe.so", "", "broken_init", 1, {}};
    // Loaded without Extension_Prepare: broken_init is no library function here, so it resolves to
    // the linked script, and that script's runtime error ends the initialise walk.
    LoadPackages({ExtensionPackageRecord{"Native", "", "", {broken}}});
    EXPECT_NE(ErrorOf([] { Extension_Initialise(nullptr); }).find("the init script broke"), std::string::npos);
}

TEST_F(ExtensionLifecycleTest, ALibraryThatDoesNotLoadLeavesItsFunctionsAnsweringZero)
{
    // The record names broken.dll, but the only file is text; the load fails and the log names the
    // full path with error code 0.
    filetest::Put(m_dir + "broken.so", "not a library");
    ExtensionFileRecord broken{"broken.dll", "", "", 1, {Function("b_add", 2, "probe_add", {2, 2})}};
    ExtensionFileRecord lacking{
        "probe.so",
        "",
        "",
        1,
        {Function("lacking", 0, "no_such_export"), Function("wide", 3, "probe_wide", std::vector<int32_t>(20, 2))}};
    LoadPackages({ExtensionPackageRecord{"Native", "", "", {broken, lacking}}});
    ConsoleCapture log;
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_TRUE(log.output.Contains("LoadLibraryW " + m_dir + "broken.dll failed with error code 0"))
        << log.output.Text();
    EXPECT_TRUE(log.debug.Contains("Extension function b_add (probe_add in broken.dll) cannot be defined"));
    EXPECT_TRUE(log.debug.Contains("Extension function lacking (no_such_export in probe.so) cannot be defined"));
    EXPECT_TRUE(log.debug.Contains("Extension function lacking has id 0: no call can reach it"));
    EXPECT_TRUE(
        log.debug.Contains("ERROR :: DLL_Define :: function probe_wide has too many parameters (limit 16) - has 20"));
    bool called = false;
    // b_add's id 2 is accepted although its library never loaded; the call just answers 0.
    EXPECT_EQ(Call(2, {1, 2}, &called), 0.0);
    EXPECT_TRUE(called);
    // Nothing half-defined: the one record is probe.so's initialisation entry.
    ASSERT_EQ(DLL_FunctionCount(), 1);
    EXPECT_EQ(DLL_GetFunction(0)->name, "VTExtensionInitialise");
}

}  // namespace
