// The runner interface table as a native extension sees it: a library written
// in C against the extension header is loaded through the host layer, handed
// the table by its initialisation export, and calls the entries itself; the
// entries it does not need to reach through C are called through the same
// table from here.
#include "platform/RunnerInterface.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "core/RValueText.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileTestUtil.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostClock.h"
#include "host/HostLibrary.h"
#include "net/Http.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/ScriptTestUtil.h"
#include "script/VariableBuiltins.h"
#include "sprites/Sprite.h"
#include "support/BuildPaths.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/DsMapContents.h"
#include "support/LoopbackHttp.h"
#include "support/RuntimeErrorCapture.h"
#include "support/TimingOrigin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The probe library's exports, looked up by name.
template <typename F>
F Export(HostLibrary* library, const char* name)
{
    // A missing export fails the current test with its name; the null result is still cast and
    // returned.
    void* symbol = HostLibrary_Symbol(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
}

// Opened once per suite in SetUpTestSuite and closed in TearDownTestSuite.
HostLibrary* s_library = nullptr;
// Selects which table entry probe_read uses to read the argument; each reader test sets it before
// calling probe_args.
int s_readerEntry = 0;

// A builtin whose handler hands its arguments to the library's reader.
void ProbeArgs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    using Read = double (*)(int, const VTValue*, int);
    // Looked up at each call: the library is loaded afresh for each run of
    // the suite and need not come back at the same address.
    const Read read = Export<Read>(s_library, "probe_read");
    // The argument array is read as VTValue through a reinterpret_cast, the same treatment R and V
    // below give single values; 0 is the index of the first argument.
    const double got = read(s_readerEntry, reinterpret_cast<const VTValue*>(args), 0);
    Result_SetReal(result, got);
}

using kiln::test::MapContents;
using kiln::test::ValueTextOf;

// A list of the test's own in place of the runner's async list: it keeps
// the started work and the posted events.
struct TestList {
    // The buffer is -1 for events posted without one.
    struct Posted {
        int32_t map, buffer, subType;
    };
    // Started work is kept, not run, so tests can Poll and Finish it themselves; TearDown deletes
    // whatever is left.
    static inline std::vector<std::pair<int32_t, AsyncWork*>> works;
    static inline std::vector<Posted> posted;
    static inline int32_t next = 0;
    // Returns the current id and then advances it, so the first request of each test gets 0.
    static int32_t Start(AsyncWork* work)
    {
        works.push_back({next, work});
        return next++;
    }
    static void Post(int32_t map, int32_t subType) { posted.push_back({map, -1, subType}); }
    static void PostWithBuffer(int32_t map, int32_t buffer, int32_t subType)
    {
        posted.push_back({map, buffer, subType});
    }
    static int32_t NextId() { return next; }
    // The last member gives out the address of `next`, which entry 55 of the table must hand to
    // the library.
    static inline const AsyncRequestList kList = {Start, Post, PostWithBuffer, NextId, &next};
};

class RunnerInterfaceTest : public filetest::SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        const char* error = nullptr;
        // The probe library is loaded once for the whole suite; without it no test can run, hence
        // the ASSERT.
        s_library = HostLibrary_Open(buildpaths::kExtensionProbe, &error);
        ASSERT_NE(s_library, nullptr) << (error != nullptr ? error : "");
        int id = -1;
        // The table is shared between suites, so probe_args, the buffer functions and the variable
        // functions are registered only when a name of theirs is missing.
        if (!Function_Find("probe_args", &id)) {
            static const BuiltinRow kRows[] = {{"probe_args", ProbeArgs, 1}};
            Builtin_AddRows(kRows);
        }
        if (!Function_Find("buffer_create", &id)) InitBufferFunctions();
        if (!Function_Find("variable_struct_get", &id)) InitVariableFunctions();
    }
    static void TearDownTestSuite()
    {
        HostLibrary_Close(s_library);
        s_library = nullptr;
    }

    void SetUp() override
    {
        filetest::SandboxTest::SetUp();
        // The recording list is emptied and its ids restarted at 0 before it is installed, and the
        // data structures are emptied so ids in each test start fresh. The table is built after
        // the buffer locks exist, then handed with its size to the library's initialisation
        // export, so the library works through this test's table.
        TestList::works.clear();
        TestList::posted.clear();
        TestList::next = 0;
        AsyncRequest_SetList(&TestList::kList);
        DS_DestroyAll();
        Buffer_CreateLocks();
        RunnerInterface_Build(&table);
        using Initialise = void (*)(const VTRunnerInterface*, size_t);
        Export<Initialise>(s_library, "VTExtensionInitialise")(&table, sizeof table);
    }
    void TearDown() override
    {
        // Start only records the work, so every work a test did not delete itself is freed here.
        for (auto& [id, work] : TestList::works)
            delete work;
        TestList::works.clear();
        AsyncRequest_SetList(nullptr);
        Buffer_DestroyAll();
        DS_DestroyAll();
        filetest::SandboxTest::TearDown();
    }

    // Until the work's reply is in (bounded), as the drain sees it.
    static void WaitForReply(AsyncWork* work)
    {
        // Polls for up to 20 seconds, reaping finished HTTP threads every 5 ms. It returns at the
        // deadline without failing, so tests that need the reply assert Poll or the reply's
        // effects afterwards.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!work->Poll() && std::chrono::steady_clock::now() < deadline) {
            HTTP_ReapThreads();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    template <typename F>
    F Probe(const char* name)
    {
        return Export<F>(s_library, name);
    }

    // R and V view the same storage as the runner's or the extension's value type; the tests pass
    // values across with them in both directions.
    static RValue* R(VTValue* v) { return reinterpret_cast<RValue*>(v); }
    static VTValue* V(RValue* v) { return reinterpret_cast<VTValue*>(v); }

    // Zeroed, then filled by RunnerInterface_Build in each SetUp.
    VTRunnerInterface table{};
};

TEST_F(RunnerInterfaceTest, TheLibrarySeesEightyNineEntriesWithTheDataWordsInPlace)
{
    // Each load's call hands over a table of its own.
    const int calls = Probe<int (*)()>("probe_initialised")();
    EXPECT_GE(calls, 1);
    VTRunnerInterface fresh;
    RunnerInterface_Build(&fresh);
    Probe<void (*)(const VTRunnerInterface*, size_t)>("VTExtensionInitialise")(&fresh, sizeof fresh);
    EXPECT_EQ(Probe<int (*)()>("probe_initialised")(), calls + 1);
    // The library's own size of the table is 712 bytes.
    EXPECT_EQ(Probe<size_t (*)()>("probe_table_size")(), 712u);
    auto entry = Probe<const void* (*)(int)>("probe_entry");
    // Every entry is set except index 31, which is the one entry left null.
    for (int i = 0; i < VT_RUNNER_INTERFACE_ENTRIES; ++i) {
        if (i == 31)
            EXPECT_EQ(entry(i), nullptr);
        else
            EXPECT_NE(entry(i), nullptr) << "entry " << i;
    }
    // 54 and 55 are integers of the runner, readable and (54) writable.
    EXPECT_EQ(entry(54), table.ExtensionSpareWord);
    // Entry 55 is the async list's id word, the same address as TestList::next through kList's
    // last member.
    EXPECT_EQ(entry(55), AsyncRequest_NextIdWord());
    EXPECT_EQ(entry(55), &TestList::next);
    // A value written to the word here is what the library reads through the entry.
    TestList::next = 17;
    EXPECT_EQ(Probe<int (*)()>("probe_next_request_id")(), 17);
    // The spare word starts at 0. The library writes 5 through it, and a table built again points
    // at the same word holding 5, so the value outlives each build; it is reset so later tests
    // start from 0.
    EXPECT_EQ(*table.ExtensionSpareWord, 0);
    Probe<void (*)(int)>("probe_set_spare_word")(5);
    VTRunnerInterface again;
    RunnerInterface_Build(&again);
    EXPECT_EQ(again.ExtensionSpareWord, table.ExtensionSpareWord);
    EXPECT_EQ(*again.ExtensionSpareWord, 5);
    *table.ExtensionSpareWord = 0;
}

// Keeps whole lines of any length (the shared capture cuts long ones).
class WholeLines : public tagIConsole {
public:
    // The arguments are measured on a copy, because a va_list can be consumed only once. The
    // string then gets length+1 bytes of room, with the last one for the terminator the string
    // already keeps, so a line of any length is stored whole.
    bool IsOpen() override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        std::string line(size_t(length), '\0');
        std::vsnprintf(line.data(), line.size() + 1, format, args);
        va_end(args);
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

TEST_F(RunnerInterfaceTest, ConsoleOutputKeepsPercentSignsCutsTheRunnerConsoleAndNotTheGameConsole)
{
    ConsoleCapture capture;
    WholeLines gameConsole;
    g_OutputConsole = &gameConsole;
    // Text handed over as text is printed as it is: its percent signs and format codes are not
    // expanded.
    Probe<void (*)(const char*)>("probe_debug_text")("100% sure, %d %s");
    Probe<void (*)(int, double)>("probe_debug_numbers")(3, 2.5);
    const std::string longText(2000, 'x');
    Probe<void (*)(const char*)>("probe_debug_text")(longText.c_str());
    ASSERT_EQ(capture.debug.lines.size(), 3u);
    EXPECT_EQ(capture.debug.lines[0], "100% sure, %d %s");
    // The numbers come through a format applied to the library's arguments, with a literal percent
    // at the end.
    EXPECT_EQ(capture.debug.lines[1], "3|2.50|%");
    // The runner's debug console cuts a line at 1023 characters, so 2000 x's come out as 1023.
    EXPECT_EQ(capture.debug.lines[2], std::string(1023, 'x'));

    const std::string longer(5000, 'y');
    Probe<void (*)(const char*)>("probe_game_text")(longer.c_str());
    Probe<void (*)(const char*)>("probe_game_text")("50% off");
    ASSERT_EQ(gameConsole.lines.size(), 2u);
    // The game console, unlike the debug one, receives all 5000 characters.
    EXPECT_EQ(gameConsole.lines[0], longer);
    EXPECT_EQ(gameConsole.lines[1], "50% off");

    // A null format writes nothing and harms nothing.
    table.Extension_DebugConsoleOutput(nullptr);
    // Null text to either console adds no line to either.
    table.Extension_GameConsoleOutput(nullptr);
    EXPECT_EQ(capture.debug.lines.size(), 3u);
    EXPECT_EQ(gameConsole.lines.size(), 2u);
}

TEST_F(RunnerInterfaceTest, AMessageBoxNobodyWatchesIsLoggedAndAnswersItsDefaultButton)
{
    ConsoleCapture capture;
    // In headless mode no box is shown: the text goes to the debug console and the call answers 1;
    // headless is switched off again at once for later tests.
    GR_SetHeadless(true);
    EXPECT_EQ(Probe<int (*)(const char*)>("probe_message")("Disk full"), 1);
    GR_SetHeadless(false);
    EXPECT_TRUE(capture.debug.Contains("Disk full\n"));
}

TEST_F(RunnerInterfaceTest, ARuntimeErrorLeavesTheLibraryAndReachesTheGamesCatch)
{
    auto raise = Probe<void (*)(const char*, int)>("probe_raise");
    std::string caught;
    try {
        // The error raised inside the library crosses its frames as a VTKSNException that the host
        // code can catch.
        raise("no device", 7);
    } catch (const VTKSNException& e) {
        caught = e.what();
        // What a catch in game code receives: the exception struct.
        ASSERT_EQ(e.Value().Kind(), KIND_OBJECT);
        const RValue* message = e.Value().obj->FindMemberByName("message");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(ValueTextOf(message), "probe failed: no device (7)");
    }
    EXPECT_EQ(caught, "probe failed: no device (7)");
    // The library counts whether its raising call ever returned; 0 shows that control left through
    // the exception.
    EXPECT_EQ(Probe<int (*)()>("probe_raise_returned")(), 0);
}

TEST_F(RunnerInterfaceTest, ArgumentReadersConvertOrNameTheBuiltinInTheirError)
{
    struct Case {
        int entry;
        RValue argument;
        double expected;
    };
    // Worked conversions: entry 8 turns 0.6 into 1.0, entry 11 cuts 7.9 to 7, entry 12 reads -1 as
    // the unsigned 32-bit 4294967295, and entry 13 keeps 2^40 exactly.
    const Case converted[] = {
        {8, RValue_Real(0.6), 1.0},          {9, RValue_Real(2.5), 2.5},
        {10, RValue_Int32(-3), -3.0},        {11, RValue_Real(7.9), 7.0},
        {12, RValue_Real(-1), 4294967295.0}, {13, RValue_Int64(int64_t(1) << 40), double(int64_t(1) << 40)},
        {15, RValue_Real(12), 12.0},
    };
    for (const Case& c : converted) {
        s_readerEntry = c.entry;
        RValue result = testsupport::CallBuiltin("probe_args", {c.argument});
        EXPECT_EQ(result.val, c.expected) << "entry " << c.entry;
    }
    // The type each of entries 8 to 15 names in its error, in order, so index entry-8 picks the
    // expected text.
    const char* expecting[] = {"Boolean",         "Number (VTSF)", "Number (VTSR)", "Number (VTSI32)",
                               "Number (VTSU32)", "Number",        "Pointer",       "Number or Pointer"};
    for (int entry = 8; entry <= 15; ++entry) {
        s_readerEntry = entry;
        // Undefined is wrong for most entries, but entry 8 is given null and entry 14, which wants
        // a pointer, is given a number.
        const RValue wrong = entry == 8 ? RValue_Null() : entry == 14 ? RValue_Real(1) : RValue_Undefined();
        const std::string error = testsupport::ErrorOf([&] { testsupport::CallBuiltin("probe_args", {wrong}); });
        EXPECT_NE(error.find("probe_args argument 1 incorrect type"), std::string::npos) << entry << ": " << error;
        EXPECT_NE(error.find(expecting[entry - 8]), std::string::npos) << entry << ": " << error;
    }
    // While errors are only recorded, 15 goes on with -1.
    {
        // Under the suppressor the error is only recorded rather than raised, and entry 15 returns
        // -1 in place of a value.
        s_readerEntry = 15;
        RuntimeErrorSuppressor suppress;
        RValue result = testsupport::CallBuiltin("probe_args", {RValue_Undefined()});
        EXPECT_TRUE(suppress.ErrorOccurred());
        EXPECT_EQ(result.val, -1.0);
    }
    // 16: a string's own text, a number printed.
    auto readText = Probe<const char* (*)(const VTValue*, int)>("probe_read_text");
    // The text reader gives a string's own text and prints a number, so 3 reads "3"; undefined
    // gives an error that asks for a string.
    valuetest::Owned text = valuetest::Owned::String("word");
    RValue number = RValue_Real(3);
    EXPECT_STREQ(readText(V(&text.v), 0), "word");
    EXPECT_STREQ(readText(V(&number), 0), "3");
    const std::string error = testsupport::ErrorOf([&] {
        RValue undefined = RValue_Undefined();
        readText(V(&undefined), 0);
    });
    EXPECT_NE(error.find("expecting a String"), std::string::npos) << error;
}

TEST_F(RunnerInterfaceTest, ValueEntriesCopyConvertAndRelease)
{
    auto realArray = Probe<void (*)(VTValue*, int)>("probe_real_array");
    VTValue none{}, three{};
    // A count of 0 still makes an array, of length 0; the probe fills three elements with 1.5, a
    // middle real and 1e10.
    realArray(&none, 0);
    realArray(&three, 3);
    ASSERT_EQ(R(&none)->Kind(), KIND_ARRAY);
    EXPECT_EQ(R(&none)->arr->Length(), 0);
    ASSERT_EQ(R(&three)->Kind(), KIND_ARRAY);
    ASSERT_EQ(R(&three)->arr->Length(), 3);
    EXPECT_EQ(R(&three)->arr->Element(0)->val, 1.5);
    EXPECT_EQ(R(&three)->arr->Element(2)->val, 1e10);
    EXPECT_EQ(R(&three)->arr->Element(1)->Kind(), KIND_REAL);

    // 23 and 24 on the array; 25 copies with a reference; 26 and 71 name it.
    VTValue element{};
    R(&element)[0] = RValue_Real(8);
    // Setting index 4 of a 3-element array grows it to 5.
    table.Array_SetElement(&three, &element, nullptr, 4);
    EXPECT_EQ(R(&three)->arr->Length(), 5);
    VTValue read{};
    R(&read)[0] = RValue_Undefined();
    // Reading index 4 succeeds; index 9 is past the end and returns false.
    EXPECT_TRUE(table.Array_GetElement(&read, &three, nullptr, 4, false, false));
    EXPECT_EQ(R(&read)->val, 8.0);
    EXPECT_FALSE(table.Array_GetElement(&read, &three, nullptr, 9, false, false));
    VTValue copy{};
    R(&copy)[0] = RValue_Undefined();
    // The copy shares the same array and raises its reference count to 2. Freeing the copy returns
    // 0, makes it undefined and brings the count back to 1.
    table.RValue_Copy(&copy, &three);
    EXPECT_EQ(R(&copy)->arr, R(&three)->arr);
    EXPECT_EQ(R(&three)->arr->refCount, 2);
    EXPECT_EQ(table.RValue_Kind(&copy), uint32_t(VT_KIND_ARRAY));
    EXPECT_STREQ(table.RValue_KindName(&copy), "array");
    EXPECT_EQ(table.Extension_FreeValue(&copy), 0);
    EXPECT_EQ(R(&copy)->kind, KIND_UNDEFINED);
    EXPECT_EQ(R(&three)->arr->refCount, 1);
    table.Extension_FreeValue(&three);
    table.Extension_FreeValue(&none);

    // 28 and 17 to 22 on a string; 18 keeps a real's bits as they are.
    VTValue text{};
    R(&text)[0] = RValue_Undefined();
    // The string "12" converts to 12 as int32, int64 and real, and is true as a boolean.
    table.RValue_SetString(&text, "12");
    EXPECT_EQ(table.RValue_ToInt32(&text), 12);
    EXPECT_EQ(table.RValue_ToInt64(&text), 12);
    EXPECT_EQ(table.Extension_ValueToReal(&text), 12.0);
    EXPECT_TRUE(table.RValue_ToBool(&text));
    EXPECT_NE(table.RValue_Hash(&text), 0u);
    // Setting a new string releases the one held before.
    table.RValue_SetString(&text, "other");  // releases the first string
    EXPECT_STREQ(RValue_GetCString(R(&text)), "other");
    table.Extension_FreeValue(&text);
    // NaN passes through the real conversion unchanged.
    RValue nan = RValue_Real(std::nan(""));
    EXPECT_TRUE(std::isnan(table.Extension_ValueToReal(V(&nan))));

    // 4 to 7.
    char* block = static_cast<char*>(table.VTAlloc(4));
    ASSERT_NE(block, nullptr);
    block = static_cast<char*>(table.VTRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    table.VTFree(block);
    table.VTFree(nullptr);
    char* duplicate = table.String_Duplicate("dup");
    EXPECT_STREQ(duplicate, "dup");
    table.VTFree(duplicate);
    EXPECT_EQ(table.String_Duplicate(nullptr), nullptr);
}

TEST_F(RunnerInterfaceTest, ScriptsAndFunctionsAreFoundByName)
{
    // A script image with one prefixed script; the short name and the full name must find the same
    // index.
    scripttest::ScriptImage image({{"ksn_Script_Probe", 1}});
    ASSERT_TRUE(image.Load());
    auto find = Probe<int (*)(const char*)>("probe_find_script");
    const int plain = find("Probe");
    EXPECT_GE(plain, 0);
    EXPECT_EQ(find("ksn_Script_Probe"), plain);
    EXPECT_EQ(find("Missing"), -1);
    EXPECT_EQ(find(nullptr), -1);
    // The script is freed so it is not present in later tests.
    Script_Free();

    int32_t id = -1;
    // The table's lookup gives the same id as the runner's own Function_Find, and refuses unknown
    // and null names.
    EXPECT_TRUE(table.Function_Find("probe_args", &id));
    int expected = -1;
    Function_Find("probe_args", &expected);
    EXPECT_EQ(id, expected);
    EXPECT_FALSE(table.Function_Find("no_such_function_here", &id));
    EXPECT_FALSE(table.Function_Find(nullptr, &id));
}

TEST_F(RunnerInterfaceTest, SleepsAreCappedAtThreeSecondsOnTheClock)
{
    // Keep restores the timing origin afterwards. The fake clock only advances when slept, so a
    // sleep of any length takes no real time and can be measured exactly.
    timingorigin::Keep origin;
    static int64_t now = 0;
    Host_SetClockSource([] { return now; }, [](int64_t micros) { now += micros; });
    Timing_Init();
    const int64_t before = Timing_Time();
    // Asks for 5 seconds; the slept time must come out between 2.99 and 3.0 seconds.
    Probe<void (*)(int64_t)>("probe_sleep")(5000000);
    const int64_t slept = Timing_Time() - before;
    // The real clock is put back before the checks, so a failing check cannot leave the fake clock
    // installed.
    Host_SetClockSource(nullptr);
    EXPECT_GE(slept, 2990000);
    EXPECT_LE(slept, 3000000);
}

TEST_F(RunnerInterfaceTest, LocksAreExclusiveAcrossThreadsAndReentrant)
{
    auto create = Probe<void* (*)()>("probe_mutex_create");
    auto adds = Probe<void (*)(void*, volatile int64_t*, int)>("probe_locked_adds");
    // Two threads each add 20000 times under the same lock; 40000 shows that no increment was lost
    // between them.
    void* mutex = create();
    ASSERT_NE(mutex, nullptr);
    volatile int64_t counter = 0;
    std::thread a([&] { adds(mutex, &counter, 20000); });
    std::thread b([&] { adds(mutex, &counter, 20000); });
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    Probe<void (*)(void*)>("probe_mutex_destroy")(mutex);
    // Null locks are ignored.
    table.Extension_MutexLock(nullptr);
    // Lock, unlock and destroy each accept a null lock without effect.
    table.Extension_MutexUnlock(nullptr);
    table.Extension_MutexDestroy(nullptr);
}

TEST_F(RunnerInterfaceTest, MapsFromPairsLetATextWinOverItsNumber)
{
    // The probe gives "both" a number and then a text; the text is what the map keeps, and the
    // number key prints as 2.50.
    const int map = Probe<int (*)()>("probe_pairs")();
    const auto contents = MapContents(map);
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents.at("number"), "2.50");
    EXPECT_EQ(contents.at("both"), "text");
}

TEST_F(RunnerInterfaceTest, MapAndListEntriesRefuseUnknownIdsAndKeepExistingKeys)
{
    // A map holding "key" = 1.
    const int32_t map = DsMap_CreateFromPairs(1, "key", 1.0, static_cast<const char*>(nullptr));
    VTValue value{};
    R(&value)[0] = RValue_Real(99);
    // Ids the pool does not hold, negative, just past the map, and far off: entries that report
    // return false, and the others may only leave the pool unchanged.
    for (int32_t unknown : {-1, map + 1, 1 << 30}) {
        EXPECT_FALSE(table.DsMap_AddRealLocked(unknown, "a", 1.0));
        EXPECT_FALSE(table.DsMap_AddStringLocked(unknown, "a", "b"));
        EXPECT_FALSE(table.Extension_DsMapAddInt64(unknown, "a", 1));
        table.Extension_DsMapAddBool(unknown, "a", true);
        table.Extension_DsMapAddValue(unknown, "a", &value);
        table.DsMap_ClearLocked(unknown);
        table.Extension_DsMapDestroy(unknown);
        table.DsMap_AddListLocked(unknown, "a", 0);
        table.DsList_AddMap(unknown, map);
        table.DsList_ClearLocked(unknown);
        table.DsList_AddInt64(unknown, 5);
    }
    // Adding a key the map already has is refused by every add entry, so its value stays 1.
    EXPECT_FALSE(table.DsMap_AddRealLocked(map, "key", 2.0));
    EXPECT_FALSE(table.DsMap_AddStringLocked(map, "key", "x"));
    EXPECT_FALSE(table.Extension_DsMapAddInt64(map, "key", 3));
    table.Extension_DsMapAddBool(map, "key", false);
    table.Extension_DsMapAddValue(map, "key", &value);
    EXPECT_EQ(MapContents(map), (std::map<std::string, std::string>{{"key", "1"}}));

    // 2^40 is stored exactly, and reads back as 1099511627776.
    EXPECT_TRUE(table.Extension_DsMapAddInt64(map, "wide", int64_t(1) << 40));
    table.Extension_DsMapAddValue(map, "value", &value);
    table.Extension_DsMapAddBool(map, "flag", true);
    const auto contents = MapContents(map);
    EXPECT_EQ(contents.at("wide"), "1099511627776");
    EXPECT_EQ(contents.at("value"), "99");
    // The four keys are key, wide, value and flag.
    EXPECT_EQ(contents.size(), 4u);

    // A list held by the map goes with it; a map held by a list with the list.
    const int32_t list = table.DsList_Create();
    // The list gets 7 and the inner map, so it holds 2; the map id 100 past the inner one names no
    // map and is skipped.
    const int32_t inner = DsMap_CreateFromPairs(0);
    table.DsList_AddInt64(list, 7);
    table.DsList_AddMap(list, inner);
    table.DsList_AddMap(list, inner + 100);  // names no map: not added
    table.DsMap_AddListLocked(map, "list", list);
    // A list id that names no list is not added, so "dead" never appears in the map.
    table.DsMap_AddListLocked(map, "dead", list + 100);
    {
        // The pool is read directly, so the lock is held as the pool's users hold it.
        DsLock lock;
        ASSERT_NE(g_DsPoolState.lists.Get(list), nullptr);
        EXPECT_EQ(g_DsPoolState.lists.Get(list)->Size(), 2);
        EXPECT_EQ(MapContents(map).count("dead"), 0u);
    }
    // Destroying the map also destroys the list it holds and the map held by that list.
    table.Extension_DsMapDestroy(map);
    DsLock lock;
    EXPECT_EQ(g_DsPoolState.maps.Get(map), nullptr);
    EXPECT_EQ(g_DsPoolState.lists.Get(list), nullptr);
    EXPECT_EQ(g_DsPoolState.maps.Get(inner), nullptr);
}

TEST_F(RunnerInterfaceTest, BufferContentsAreCopiedOutAndWritesFollowGrowAndWrap)
{
    // contents gives 0 for an unknown id, 1 for data and 2 for true with no memory; write gives -1
    // for an unknown id, otherwise the offset just after the last byte written.
    auto contents = Probe<int (*)(int, int*, unsigned char*, int)>("probe_buffer_contents");
    auto write = Probe<int (*)(int, int, const char*, int, int, int)>("probe_buffer_write");
    const int32_t empty = Buffer_Create(16, BUFFER_FIXED, 1);
    int size = -5;
    unsigned char copy[32] = {};
    EXPECT_EQ(contents(empty, &size, copy, sizeof copy), 2);  // true, no memory, size 0
    EXPECT_EQ(size, 0);

    // Ten bytes from offset 0 end at 10.
    EXPECT_EQ(write(empty, 0, "0123456789", 10, 0, 0), 10);
    EXPECT_EQ(contents(empty, &size, copy, sizeof copy), 1);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::memcmp(copy, "0123456789", 10), 0);

    // A free id touches nothing.
    const int32_t freeId = empty + 5;
    // For an id that is free, neither call touches the buffers, and nothing is created at it.
    EXPECT_EQ(contents(freeId, &size, copy, sizeof copy), 0);
    EXPECT_EQ(write(freeId, 0, "ab", 2, 1, 1), -1);
    EXPECT_EQ(write(-1, 0, "ab", 2, 1, 1), -1);
    EXPECT_EQ(Buffer_Get(freeId), nullptr);

    const int32_t grow = Buffer_Create(4, BUFFER_GROW, 1);
    // From offset 2 in 4 bytes, only 2 bytes fit without the grow flag, ending at 4; with the flag
    // the buffer is enlarged and the write ends at 2+6 = 8.
    EXPECT_EQ(write(grow, 2, "abcdef", 6, 0, 0), 4);  // cut at the end without the flag
    EXPECT_EQ(write(grow, 2, "abcdef", 6, 1, 0), 8);  // enlarged with it
    EXPECT_GE(Buffer_Get(grow)->m_size, 8);

    const int32_t wrap = Buffer_Create(4, BUFFER_WRAP, 1);
    // Wrapping, "wx" fill offsets 2 and 3 and "yz" go to 0 and 1, leaving "yzwx" and an end offset
    // of (2+4) mod 4 = 2.
    EXPECT_EQ(write(wrap, 2, "wxyz", 4, 0, 1), 2);  // continues at 0
    EXPECT_EQ(std::memcmp(Buffer_Get(wrap)->m_data, "yzwx", 4), 0);

    // 85 to 87 on a live buffer, and on a handle that is gone.
    void* handle = table.Extension_BufferGet(empty);
    // The handle is the buffer object itself; its position and data are read through it.
    ASSERT_EQ(handle, Buffer_Get(empty));
    Buffer_Get(empty)->SetPosition(3);
    EXPECT_EQ(table.Extension_BufferPosition(handle), 3);
    EXPECT_EQ(table.Extension_BufferData(handle), Buffer_Get(empty)->m_data);
    EXPECT_EQ(table.Extension_BufferGet(freeId), nullptr);
    Buffer_Destroy(empty);
    // Once the buffer is destroyed, the same handle reads as gone, position -1 and data null, as a
    // null handle does.
    EXPECT_EQ(table.Extension_BufferPosition(handle), -1);
    EXPECT_EQ(table.Extension_BufferData(handle), nullptr);
    EXPECT_EQ(table.Extension_BufferPosition(nullptr), -1);
}

TEST_F(RunnerInterfaceTest, PathsAreMappedIntoTheDestinationOnlyWhenTheyFit)
{
    filetest::Put(Game("data.txt"), "x");
    filetest::Put(Save("progress.sav"), "y");
    EXPECT_TRUE(table.LoadSave_BundleFileExists("data.txt"));
    EXPECT_FALSE(table.LoadSave_BundleFileExists("nothing.txt"));
    EXPECT_TRUE(table.LoadSave_SaveFileExists("progress.sav"));
    EXPECT_FALSE(table.LoadSave_SaveFileExists(nullptr));

    const std::string bundle = Game("data.txt");
    const std::string save = Save("progress.sav");
    // Room for the path plus its terminator is enough; one byte less is refused and the
    // destination is left as it was.
    std::vector<char> room(bundle.size() + 1, '#');
    EXPECT_TRUE(table.Extension_MapBundlePath(room.data(), int32_t(room.size()), "data.txt"));
    EXPECT_EQ(std::string(room.data()), bundle);
    std::vector<char> small(bundle.size(), '#');
    EXPECT_FALSE(table.Extension_MapBundlePath(small.data(), int32_t(small.size()), "data.txt"));
    EXPECT_EQ(std::string(small.begin(), small.end()), std::string(bundle.size(), '#'));  // untouched

    std::vector<char> saveRoom(save.size() + 1, '#');
    EXPECT_TRUE(table.Extension_MapSavePath(saveRoom.data(), int32_t(saveRoom.size()), "progress.sav"));
    EXPECT_EQ(std::string(saveRoom.data()), save);
    // Exactly the path's length, with no room for the terminator, is refused.
    EXPECT_FALSE(table.Extension_MapSavePath(saveRoom.data(), int32_t(save.size()), "progress.sav"));

    // A refused name: true and "".
    ConsoleCapture capture;
    // A name the mapping refuses still returns true, with an empty string written; an empty or
    // null name, or a null destination, returns false.
    char refused[8] = "#######";
    EXPECT_TRUE(table.Extension_MapSavePath(refused, sizeof refused, "/etc/passwd"));
    EXPECT_STREQ(refused, "");
    EXPECT_FALSE(table.Extension_MapSavePath(refused, sizeof refused, ""));
    EXPECT_FALSE(table.Extension_MapSavePath(refused, sizeof refused, nullptr));
    EXPECT_FALSE(table.Extension_MapBundlePath(nullptr, 100, "data.txt"));

    // 84 and 88.
    EXPECT_TRUE(table.Extension_IsDirectory(At("game").c_str()));
    // A file is not a directory, and a null path is refused.
    EXPECT_FALSE(table.Extension_IsDirectory(bundle.c_str()));
    EXPECT_FALSE(table.Extension_IsDirectory(nullptr));
    EXPECT_EQ(std::string(table.Extension_SaveDirectory()), At("save/Game/"));
}

TEST_F(RunnerInterfaceTest, Base64NeedsRoomForTheTextAndFourBytesMore)
{
    // Encoding succeeds only when the size holds the encoded text plus four bytes: "abc" makes 4
    // characters and needs 8, "abcd" makes 8 and needs 12, and "" needs 4. On failure the
    // destination is untouched, and a negative length is refused.
    auto encode = Probe<int (*)(const char*, int, char*, int)>("probe_base64");
    struct Case {
        const char* source;
        int length;
        int size;
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {"abc", 3, 8, 1, "YWJj"},    {"abc", 3, 7, 0, nullptr},   {"ab", 2, 8, 1, "YWI="},
        {"", 0, 4, 1, ""},           {"", 0, 3, 0, nullptr},      {"abcd", 4, 12, 1, "YWJjZA=="},
        {"abcd", 4, 11, 0, nullptr}, {"abc", -1, 64, 0, nullptr},
    };
    for (const Case& c : cases) {
        char destination[64];
        std::memset(destination, '#', sizeof destination);
        EXPECT_EQ(encode(c.source, c.length, destination, c.size), c.expected) << c.source << " " << c.size;
        if (c.text != nullptr)
            EXPECT_STREQ(destination, c.text);
        else
            EXPECT_EQ(destination[0], '#');
    }
}

TEST_F(RunnerInterfaceTest, AllowedPathsFollowTheirMatchingRules)
{
    const std::string outside = At("outside");
    filetest::MakeDirs(outside + "/Deep");
    // A directory already covered is not added again; AddReadPath always adds.
    table.Extension_AllowReadDirectory(outside.c_str());
    // The second call, and the one for Deep, are covered by the first directory and add nothing.
    // AddReadPath adds on every call, so two calls give two distinct copies of the same text.
    table.Extension_AllowReadDirectory(outside.c_str());
    table.Extension_AllowReadDirectory((outside + "/Deep").c_str());
    const char* first = table.Extension_AddReadPath(outside.c_str(), VT_PATH_DIRECTORY);
    const char* second = table.Extension_AddReadPath(outside.c_str(), VT_PATH_DIRECTORY);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::string(first), outside);
    // A null path adds nothing and returns null.
    EXPECT_EQ(table.Extension_AddReadPath(nullptr, VT_PATH_FILE), nullptr);

    struct Case {
        std::string path;
        bool readDirectory, writePath;
    };
    table.Extension_AllowWriteFile((outside + "/Log.txt").c_str());
    // Single files compare without regard to case, so this name is already allowed.
    table.Extension_AllowWriteFile((outside + "/log.TXT").c_str());  // already allowed (case)
    table.Extension_AllowWriteDirectory((At("other")).c_str());
    // Directories match case-sensitively and only on whole path components, so OUTSIDE and
    // outsider do not match. Files under the write directory other are writable at any depth, and
    // a file matches only its exact name, so log.txt.bak is not writable.
    const Case cases[] = {
        {outside + "/Deep/file.bin", true, false},   {outside, true, false},
        {At("OUTSIDE") + "/file.bin", false, false},  // directories keep their case
        {At("outsider/file.bin"), false, false},      // whole components only
        {outside + "/LOG.txt", true, true},           // single files ignore it
        {outside + "/log.txt.bak", true, false},     {At("other/x/y"), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Extension_IsReadDirectoryAllowed(c.path.c_str()), c.readDirectory) << c.path;
        EXPECT_EQ(table.Extension_IsWritePathAllowed(c.path.c_str()), c.writePath) << c.path;
    }
    // The bundle mapping now reads there.
    filetest::Put(outside + "/Deep/file.bin", "z");
    // Once the directory is allowed, the bundle lookup accepts a file there by its full path.
    EXPECT_TRUE(table.LoadSave_BundleFileExists((outside + "/Deep/file.bin").c_str()));
    // A read file entry after a covering directory is not added either.
    table.Extension_AllowReadFile((outside + "/Deep/file.bin").c_str());
    // A null path is not allowed.
    EXPECT_FALSE(table.Extension_IsReadDirectoryAllowed(nullptr));
}

TEST_F(RunnerInterfaceTest, AStructBuiltMemberByMemberReadsBackInGameCode)
{
    VTValue made{};
    // The library builds the struct member by member through the table.
    Probe<void (*)(VTValue*)>("probe_build_struct")(&made);
    ASSERT_EQ(R(&made)->Kind(), KIND_OBJECT);
    VTObjectBase* object = R(&made)->obj;
    struct Member {
        const char* name;
        const char* text;
    };
    const Member members[] = {{"ok", "1"}, {"ratio", "0.50"}, {"count", "-7"}, {"name", "probe"}, {"copy", "copied"}};
    for (const Member& m : members) {
        const RValue* member = object->FindMemberByName(m.name);
        ASSERT_NE(member, nullptr) << m.name;
        // Each member has no flags set, and reads back in game code through variable_struct_get
        // with the expected text.
        EXPECT_EQ(member->flags, 0u) << m.name;
        RValue name = RValue_Undefined();
        RValue_SetString(&name, m.name);
        RValue got = testsupport::CallBuiltin("variable_struct_get", {*R(&made), name});
        EXPECT_EQ(ValueTextOf(&got), m.text) << m.name;
        RValue_Free(&got);
        RValue_Free(&name);
    }
    // ok is stored as a boolean (printed "1") and count as a real.
    EXPECT_EQ(object->FindMemberByName("ok")->Kind(), KIND_BOOL);
    EXPECT_EQ(object->FindMemberByName("count")->Kind(), KIND_REAL);
    // Members of something that is no struct are refused.
    VTValue number{};
    R(&number)[0] = RValue_Real(1);
    // Adding a member to a value that is no struct leaves it a real. A null name or a null value
    // adds nothing either.
    table.Extension_StructAddReal(&number, "x", 1.0);
    EXPECT_EQ(R(&number)->Kind(), KIND_REAL);
    table.Extension_StructAddString(&made, nullptr, "x");
    table.Extension_StructAddValue(&made, "nothing", nullptr);
    EXPECT_EQ(object->FindMemberByName("nothing"), nullptr);
}

TEST_F(RunnerInterfaceTest, PostsRefuseContainersThatDoNotExist)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    const int32_t buffer = Buffer_Create(4, BUFFER_GROW, 1);
    // Only posts whose map, and buffer when given, exist reach the list: the unknown map, the
    // unknown buffer and map -1 are dropped, leaving two.
    table.AsyncEvent_Post(map, 70);
    table.AsyncEvent_Post(map + 50, 70);
    table.AsyncEvent_PostWithBuffer(map, buffer, 71);
    table.AsyncEvent_PostWithBuffer(map, buffer + 50, 71);
    table.AsyncEvent_PostWithBuffer(-1, buffer, 71);
    ASSERT_EQ(TestList::posted.size(), 2u);
    EXPECT_EQ(TestList::posted[0].map, map);
    EXPECT_EQ(TestList::posted[0].subType, 70);
    EXPECT_EQ(TestList::posted[1].buffer, buffer);
    EXPECT_EQ(TestList::posted[1].subType, 71);
}

TEST_F(RunnerInterfaceTest, AGetCompletesInTheLibrarysCallbackWhichPostsItsOwnEvent)
{
    testsupport::LoopbackHttpServer server(
        [](const testsupport::HttpRequestSeen&) { return testsupport::Reply(200, "hello"); });
    // The library's GET starts exactly one work through the test list, which keeps it unrun.
    Probe<void (*)(const char*)>("probe_http_get")(server.Url("/probe").c_str());
    ASSERT_EQ(TestList::works.size(), 1u);
    AsyncWork* work = TestList::works[0].second;
    WaitForReply(work);
    ASSERT_TRUE(work->Poll());
    int32_t asyncLoad = -1;
    // Finish runs the library's completion, which returns 0 and leaves the load id at -1. The
    // completion posts its own map, subtype 70 with probe = 1, and gets back the user data 42.
    EXPECT_EQ(work->Finish(TestList::works[0].first, &asyncLoad), 0);
    EXPECT_EQ(asyncLoad, -1);
    EXPECT_EQ(Probe<int (*)()>("probe_http_completions")(), 1);
    EXPECT_EQ(Probe<int (*)()>("probe_http_user_data")(), 42);
    const int posted = Probe<int (*)()>("probe_http_posted_map")();
    ASSERT_EQ(TestList::posted.size(), 1u);
    EXPECT_EQ(TestList::posted[0].map, posted);
    EXPECT_EQ(TestList::posted[0].subType, 70);
    EXPECT_EQ(MapContents(posted).at("probe"), "1");
    // The clean-up has not run while the work exists; it runs when the work is deleted.
    EXPECT_EQ(Probe<int (*)()>("probe_http_cleanups")(), 0);
    delete work;
    TestList::works.clear();
    EXPECT_EQ(Probe<int (*)()>("probe_http_cleanups")(), 1);
}

TEST_F(RunnerInterfaceTest, PostsAndRequestsSendTheirMethodHeadersAndBody)
{
    testsupport::LoopbackHttpServer server(
        [](const testsupport::HttpRequestSeen&) { return testsupport::Reply(201, "made"); });
    // The callbacks are lambdas without captures, so they can be passed as function pointers; they
    // report through statics reset for each run.
    static int s_cleanups = 0;
    static int64_t s_replySize = -1;
    static int32_t s_status = -1;
    s_cleanups = 0;
    auto completion = [](VTHttpRequest* request, void*, int32_t*) -> int32_t {
        s_replySize = request->size;
        s_status = request->httpStatus;
        return 0;
    };
    auto cleanup = [](VTHttpRequest*) { ++s_cleanups; };
    table.HTTP_Post(server.Url("/form").c_str(), "a=1&b=2", completion, cleanup, nullptr);
    // The body holds a zero byte, so its length is passed explicitly and all 3 bytes must arrive.
    const char body[] = {'x', '\0', 'y'};
    table.HTTP_Request(server.Url("/put").c_str(), "PUT", "X-Probe: yes\r\n", body, completion, cleanup, nullptr,
                       int32_t(sizeof body));
    ASSERT_TRUE(server.WaitForRequests(2, 20000));
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    // The two requests may reach the server in either order, so they are put in POST, PUT order
    // first.
    if (seen[0].method != "POST") std::swap(seen[0], seen[1]);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "a=1&b=2");
    // The POST is sent as a form, with its content type set.
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].target, "/put");
    EXPECT_EQ(seen[1].body, std::string(body, sizeof body));
    EXPECT_EQ(seen[1].Header("X-Probe"), "yes");
    // The completion sees the reply once the worker is done.
    ASSERT_EQ(TestList::works.size(), 2u);
    AsyncWork* work = TestList::works[1].second;
    WaitForReply(work);
    int32_t asyncLoad = -1;
    work->Finish(TestList::works[1].first, &asyncLoad);
    EXPECT_EQ(s_status, 201);
    // Only the PUT's work is finished: status 201 and a reply of 4 bytes ("made"). The clean-up
    // has not run, since neither work is deleted here.
    EXPECT_EQ(s_replySize, 4);
    EXPECT_EQ(s_cleanups, 0);
}

TEST_F(RunnerInterfaceTest, ARequestThatReachesNoServerCompletesWithStatusZero)
{
    std::string url;
    {
        // The server is stopped when the block ends, so the URL reaches nobody by the time the
        // request runs.
        testsupport::LoopbackHttpServer gone(
            [](const testsupport::HttpRequestSeen&) { return testsupport::Reply(200, ""); });
        url = gone.Url("/nobody");
    }
    static int32_t s_status = -1;
    static int64_t s_size = -1;
    auto completion = [](VTHttpRequest* request, void*, int32_t*) -> int32_t {
        s_status = request->httpStatus;
        s_size = request->size;
        return 0;
    };
    table.HTTP_Get(url.c_str(), 0, completion, nullptr, nullptr);
    ASSERT_EQ(TestList::works.size(), 1u);
    AsyncWork* work = TestList::works[0].second;
    WaitForReply(work);
    int32_t asyncLoad = -1;
    work->Finish(TestList::works[0].first, &asyncLoad);
    // With no server reached, the completion still runs, with status 0 and no data.
    EXPECT_EQ(s_status, 0);
    EXPECT_EQ(s_size, 0);
}

TEST_F(RunnerInterfaceTest, ARequestThatIsNoWebUrlCompletesWithoutAReply)
{
    Probe<void (*)(const char*)>("probe_http_get")("file:///etc/passwd");
    ASSERT_EQ(TestList::works.size(), 1u);
    AsyncWork* work = TestList::works[0].second;
    // The file URL is not fetched: the work is done at its first Poll, its completion runs once,
    // and its clean-up runs when it is deleted.
    EXPECT_TRUE(work->Poll());
    int32_t asyncLoad = -1;
    work->Finish(TestList::works[0].first, &asyncLoad);
    EXPECT_EQ(Probe<int (*)()>("probe_http_completions")(), 1);
    delete work;
    TestList::works.clear();
    EXPECT_EQ(Probe<int (*)()>("probe_http_cleanups")(), 1);
    // Without a list nothing starts, and the clean-up still runs.
    AsyncRequest_SetList(nullptr);
    // With no list installed nothing starts. This call's counts show that the clean-up ran once
    // and the completion never.
    Probe<void (*)(const char*)>("probe_http_get")("http://127.0.0.1:9/");
    EXPECT_EQ(Probe<int (*)()>("probe_http_cleanups")(), 1);
    EXPECT_EQ(Probe<int (*)()>("probe_http_completions")(), 0);
}

TEST_F(RunnerInterfaceTest, ASpriteLoadContextCarriesItsSpriteAndEndsInAnImageLoadedMap)
{
    // A table of its own, built here, is used for the sprite entries.
    VTRunnerInterface installed;
    RunnerInterface_Build(&installed);
    ConsoleCapture capture;

    int32_t index = -1;
    // The new sprite gets the name __newsprite followed by its index.
    void* context = installed.Extension_CreateSpriteForLoad(&index, 4, 5, 3, 2);
    ASSERT_NE(context, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::string(Sprite_GetName(index)), "__newsprite" + std::to_string(index));
    int32_t fields[5];
    // The context begins with five int32 fields: index, image count, x, y and flags, so the
    // arguments 4, 5, 3, 2 show up as 3, 4, 5, 2 in fields 1 to 4.
    std::memcpy(fields, context, sizeof fields);  // 20 bytes: index, image count, x, y, flags
    EXPECT_EQ(fields[0], index);
    EXPECT_EQ(fields[1], 3);
    EXPECT_EQ(fields[2], 4);
    EXPECT_EQ(fields[3], 5);
    EXPECT_EQ(fields[4], 2);

    const uint8_t notAnImage[] = {'n', 'o', 'p', 'e'};
    struct Case {
        int32_t httpStatus;
        const uint8_t* data;
        int64_t size;
        const char* status;
        bool logged;
    };
    // Each case answers image-loaded and fills the map, with status -1 for all three. Only a 200
    // reply with data tries to decode and logs the failure; a 404, or no data, logs nothing.
    const Case cases[] = {
        {200, notAnImage, 4, "-1", true},
        {404, notAnImage, 4, "-1", false},
        {200, nullptr, 0, "-1", false},
    };
    for (const Case& c : cases) {
        VTHttpRequest request;
        request.httpStatus = c.httpStatus;
        request.url = "http://example.test/a.png";
        request.data = c.data;
        request.size = c.size;
        request.userData = context;
        int32_t asyncLoad = -1;
        EXPECT_EQ(installed.Sprite_AddAsyncComplete(&request, context, &asyncLoad), VT_ASYNC_IMAGE_LOADED);
        const auto load = MapContents(asyncLoad);
        EXPECT_EQ(load.at("filename"), "http://example.test/a.png");
        EXPECT_EQ(load.at("id"), std::to_string(index));
        EXPECT_EQ(load.at("http_status"), std::to_string(c.httpStatus));
        EXPECT_EQ(load.at("status"), c.status);
        EXPECT_EQ(capture.debug.Contains("Failed to decode data in Sprite_Add http://example.test/a.png"), c.logged)
            << c.httpStatus;
        // Cleared so that the next case's log check sees only its own lines.
        capture.debug.lines.clear();
    }
    VTHttpRequest request;
    request.userData = context;
    // The clean-up frees the context and clears the request's user data.
    installed.Sprite_AddAsyncCleanup(&request);  // frees the context (the sanitizer sees a leak otherwise)
    EXPECT_EQ(request.userData, nullptr);
    // Frees the sprite created above so later tests do not see it.
    Sprite_FreeAll();
}

TEST_F(RunnerInterfaceTest, NullsAndDeadIdsGiveFailureResults)
{
    // Null values give the failure results: false, -1, an empty string, 0.0 and undefined.
    EXPECT_FALSE(table.VTGetBool(nullptr, 0));
    EXPECT_EQ(table.VTGetPtrOrInt(nullptr, 0), -1);
    EXPECT_STREQ(table.VTGetString(nullptr, 0), "");
    EXPECT_FALSE(table.RValue_ToBool(nullptr));
    EXPECT_EQ(table.Extension_ValueToReal(nullptr), 0.0);
    EXPECT_EQ(table.RValue_Kind(nullptr), uint32_t(VT_KIND_UNDEFINED));
    EXPECT_EQ(table.Extension_FreeValue(nullptr), 0);
    // The setters and the array entries accept null without effect.
    table.RValue_SetString(nullptr, "x");
    table.RValue_Copy(nullptr, nullptr);
    table.Array_SetElement(nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(table.Array_GetElement(nullptr, nullptr, nullptr, 0, false, false));
    table.Extension_CreateRealArray(nullptr, 3, nullptr);
    table.Extension_CreateStruct(nullptr);
    VTValue empty{};
    // No reals to copy makes an empty array, whatever count is given.
    table.Extension_CreateRealArray(&empty, 3, nullptr);  // no reals: an empty array
    EXPECT_EQ(R(&empty)->arr->Length(), 0);
    table.Extension_FreeValue(&empty);
    void* memory = nullptr;
    int32_t size = 0;
    // Buffer reads need both out pointers and writes need data; null in either fails.
    EXPECT_FALSE(table.Extension_BufferGetContents(0, nullptr, &size));
    EXPECT_FALSE(table.Extension_BufferGetContents(0, &memory, nullptr));
    EXPECT_EQ(table.Extension_BufferWrite(0, 0, nullptr, 4, true, false), -1);
    EXPECT_FALSE(table.Extension_Base64Encode(nullptr, 3, nullptr, 64));
    EXPECT_FALSE(table.Extension_IsWritePathAllowed(nullptr));
    // Null paths add nothing.
    table.Extension_AllowReadFile(nullptr);
    table.Extension_AllowWriteDirectory(nullptr);
}

}  // namespace
