// The input recorder (record, save, load, play back through the builtins'
// handlers) and the raw input stream of "-record" and "-playback".
#include "InputFixture.h"

#include "core/MemoryManager.h"
#include "core/Random.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileTestUtil.h"
#include "input/InputRaw.h"
#include "input/InputRecord.h"
#include "input/InputRecordBuiltins.h"
#include "support/ConsoleCapture.h"
#include "support/RawInputStream.h"

#include <zlib.h>

#include <algorithm>
#include <functional>

namespace {

struct Posted {
    int32_t map;
    int32_t subType;
};
std::vector<Posted> s_posted;
// Takes ownership of the work it is handed and deletes it at once, returning -1. Only the posting
// calls below are captured.
int32_t StartWork(AsyncWork* work)
{
    delete work;
    return -1;
}
void Post(int32_t map, int32_t subType) { s_posted.push_back({map, subType}); }
// The middle argument is ignored, so a post with a buffer is recorded exactly like a plain Post.
void PostWithBuffer(int32_t map, int32_t, int32_t subType) { s_posted.push_back({map, subType}); }
// SetUp installs this list through AsyncRequest_SetList and TearDown removes it, so every posted
// event of a test lands in s_posted.
const AsyncRequestList kCaptureList = {&StartWork, &Post, &PostWithBuffer};

// What a step shows of the keyboard and of every mouse device.
struct StepView {
    // Three bytes per key, in the order down, released, pressed, for IO_KEY_COUNT * 3 entries in
    // all, so a single flag that moves shows as a mismatch.
    std::vector<uint8_t> keys;  // down, released, pressed per key
    int32_t key = 0, lastKey = 0;
    // Per device there are six values, then three per button in the order down, released, pressed.
    std::vector<int32_t> mouse;  // per device: x, y, buttons, flags, wheel
    // The defaulted comparison checks every field, which lets one EXPECT_EQ compare a whole step
    // against the recorded one.
    bool operator==(const StepView&) const = default;
};

// Reads g_InputState directly, so one snapshot covers every key and every device at once.
StepView View()
{
    const InputState& s = g_InputState;
    StepView v;
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        v.keys.push_back(s.step.down[k]);
        v.keys.push_back(s.step.released[k]);
        v.keys.push_back(s.step.pressed[k]);
    }
    v.key = s.step.key;
    v.lastKey = s.step.lastKey;
    for (const IOMouseDevice& m : s.mouse) {
        // These are pushed in the order x, y, button, lastButton, wheelUp, wheelDown.
        v.mouse.insert(v.mouse.end(), {m.x, m.y, m.button, m.lastButton, m.wheelUp, m.wheelDown});
        for (int b = 0; b < IO_BUTTON_COUNT; ++b)
            v.mouse.insert(v.mouse.end(), {m.down[b], m.released[b], m.pressed[b]});
    }
    return v;
}

// The caller owns the returned value and must free it. Builtin frees its argument, and PostedTypes
// frees its own key.
RValue Text(const char* s)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, s);
    return v;
}

// The recorder's builtins, called as game code would.
void Builtin(void (*handler)(RValue&, CInstance*, CInstance*, int, RValue*), RValue arg)
{
    // The result starts undefined and is freed whatever the handler stored in it. The argument is
    // freed too, so Builtin takes ownership of arg.
    RValue result = RValue_Undefined();
    // Calls the handler the way game code would, with null self and other and an argument count of
    // 1.
    handler(result, nullptr, nullptr, 1, &arg);
    RValue_Free(&result);
    RValue_Free(&arg);
}
// The flags go in as a real number, the form a script passes them in.
void Record(int32_t flags) { Builtin(qbx_record_input_playback, RValue_Real(flags)); }
void SaveAs(const char* name) { Builtin(qbx_save_input_playback, Text(name)); }
void Play(const char* name) { Builtin(qbx_input_playback, Text(name)); }

// SandboxTest provides the Game and Save paths used below. This fixture does not clear the fake
// machine's keys.
class InputRecordTest : public filetest::SandboxTest {
protected:
    void SetUp() override
    {
        filetest::SandboxTest::SetUp();
        HostInput_SetKeyStateSource(inputtest::MachineKeyDown);
        Input_ResetServices();
        s_posted.clear();
        AsyncRequest_SetList(&kCaptureList);
        // The recorder is reset and both raw file names are emptied before IO_Init, so the start
        // opens no raw stream. IO_Update then uses up the first step, which takes no events.
        InputRecord_Reset();
        InputRaw_SetFiles("", "");
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        IO_Shutdown();
        InputRaw_SetFiles("", "");
        InputRecord_Reset();
        Buffer_DestroyAll();
        // Each captured map is destroyed before the capture list is removed.
        for (const Posted& p : s_posted)
            DsMap_Destroy(p.map);
        AsyncRequest_SetList(nullptr);
        Input_ResetServices();
        HostInput_SetKeyStateSource(nullptr);
        filetest::SandboxTest::TearDown();
    }
    static void Step(const std::function<void()>& events = [] {})
    {
        events();
        IO_Update();
    }
    // The "type" of posted System events.
    static std::vector<std::string> PostedTypes()
    {
        std::vector<std::string> out;
        for (const Posted& p : s_posted) {
            CDS_Map* m = DsMap_Get(p.map);
            RValue key = Text("type");
            // When the map or its "type" key is missing, the entry shows "?".
            const DsMapPair* pair = m != nullptr ? m->Find(&key) : nullptr;
            RValue_Free(&key);
            // Each entry reads "subType type", for example "75 ReplayPlaybackStopped".
            out.push_back(std::to_string(p.subType) + " " +
                          (pair != nullptr && pair->value.Kind() == KIND_STRING ? pair->value.str->text : "?"));
        }
        return out;
    }
};

// ---------------------------------------------------------------- the recorder

TEST_F(InputRecordTest, RecordingPlaysBackTheStepStatesAndTheRandomGenerator)
{
    // Live play: keys, a mouse that moves and clicks, and game code drawing
    // random numbers every step.
    const std::vector<std::function<void()>> live = {
        [] { IO_OnMouseMove(10, 20); },
        [] { IO_OnKeyDown(65, false); },
        [] {
            IO_OnMouseDown(1, 30, 40);
            IO_OnMouseMove(30, 40);
        },
        [] { IO_OnWheelUp(); },
        [] {
            IO_OnKeyUp(65);
            IO_OnMouseUp(1, 31, 41);
            IO_OnKeyDown(66, false);
        },
        [] { IO_OnMouseDown(2, 5, 6); },
    };
    // The seed is set before recording starts. Playback later runs under seed 99 yet must give the
    // same draws, so the recording has to carry the generator's state.
    Random_SetSeed(1234);
    Record(INPUT_RECORD_KEYBOARD | INPUT_RECORD_ALL_DEVICES | INPUT_RECORD_DEVICE0);
    std::vector<StepView> views;
    std::vector<uint32_t> draws;
    for (const auto& events : live) {
        Step(events);
        views.push_back(View());
        draws.push_back(Random_Next());
    }
    // A successful save drops the record buffer to -1 and ends recording.
    SaveAs("play.rec");
    EXPECT_EQ(g_InputRecordState.recorder.recordBuffer, -1);
    EXPECT_FALSE(g_InputRecordState.recorder.recording);

    // Another run: other live input, another seed. The load puts the
    // generator back at once.
    IO_Init();
    Step();
    Random_SetSeed(99);
    ConsoleCapture console;
    Play("play.rec");
    // There are 6 frames because each of the six live steps recorded one.
    EXPECT_TRUE(console.debug.Contains("Found input playback of 6 frames \n"));
    EXPECT_TRUE(g_InputRecordState.recorder.playing);
    for (size_t i = 0; i < live.size(); ++i) {
        // This live input differs from the recorded input, yet each view must match. Playback
        // therefore replaces the keyboard and every mouse device.
        Step([] {
            IO_OnKeyDown(90, false);
            IO_OnMouseMove(500, 500);
        });
        EXPECT_EQ(View(), views[i]) << "step " << i;
        EXPECT_EQ(Random_Next(), draws[i]) << "step " << i;
    }
    EXPECT_EQ(g_InputRecordState.recorder.frameTally, 6);
    // No event is posted while frames remain.
    EXPECT_TRUE(s_posted.empty());
}

TEST_F(InputRecordTest, PlaybackEndsOnceWithAnEventWhenTheFramesRunOut)
{
    Record(INPUT_RECORD_DEVICE0);
    for (int i = 0; i < 3; ++i)
        Step([i] { IO_OnMouseMove(i, i); });
    SaveAs("three.rec");
    ConsoleCapture console;
    Play("three.rec");
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_TRUE(g_InputRecordState.recorder.playing);
    EXPECT_TRUE(s_posted.empty());
    // The size is taken before the step that ends playback, because the ending message quotes it.
    const int32_t size = g_InputRecordState.recorder.dataSize;
    // The fourth step finds no fourth frame. Playback stops and posts a single event with subtype
    // 75.
    Step();
    EXPECT_FALSE(g_InputRecordState.recorder.playing);
    EXPECT_EQ(PostedTypes(), std::vector<std::string>{"75 ReplayPlaybackStopped"});
    Step();
    Step();
    // The later steps post nothing more: the ending happens once.
    EXPECT_EQ(s_posted.size(), 1u);
    const std::string ending =
        "Ending playback as we have reached the end of the buffer " + std::to_string(size) + "\n";
    EXPECT_EQ(std::count(console.debug.lines.begin(), console.debug.lines.end(), ending), 1);

    // With flags 0 the records are empty: playback ends at its first step.
    Record(0);
    Step();
    Step();
    SaveAs("empty.rec");
    Play("empty.rec");
    Step();
    EXPECT_FALSE(g_InputRecordState.recorder.playing);
    EXPECT_EQ(s_posted.size(), 2u);
}

TEST_F(InputRecordTest, KeyboardOnlyRecordingLeavesTheMouseLive)
{
    Record(INPUT_RECORD_KEYBOARD);
    Step([] { IO_OnKeyDown(70, false); });
    // The mouse moves while recording, but only the keyboard flag is set.
    Step([] { IO_OnMouseMove(1, 2); });
    SaveAs("keys.rec");
    Play("keys.rec");
    // The live mouse position 77, 88 still shows, while key 70 comes from the recording.
    Step([] { IO_OnMouseMove(77, 88); });
    EXPECT_EQ(inputtest::KeyFlags(70), "DP");
    EXPECT_EQ(g_InputState.mouse[0].x, 77);
    Step();
    // On the second recorded step key 70 is held, without a press.
    EXPECT_EQ(inputtest::KeyFlags(70), "D");
}

TEST_F(InputRecordTest, SavedRecordingCarriesTheLoadedTextAndContinuesTheFrameCount)
{
    Record(INPUT_RECORD_DEVICE0);
    Step();
    Step();
    SaveAs("first.rec");
    // Two steps give a frame counter of 2.
    EXPECT_EQ(g_InputRecordState.recorder.frameCounter, 2);

    // A recording made after a load starts from the loaded count and text.
    // (The text comes only from a loaded file; the first one wrote 0x04.)
    Play("first.rec");
    Step();
    Step();
    // This third step finds no third frame and ends playback.
    Step();  // the end of the data
    ASSERT_NE(g_InputRecordState.recorder.text, nullptr);
    EXPECT_STREQ(g_InputRecordState.recorder.text, "\x04");
    Record(INPUT_RECORD_DEVICE0);
    Step();
    SaveAs("second.rec");
    Play("second.rec");
    // The 2 frames counted at load plus 1 newly recorded frame give 3.
    EXPECT_EQ(g_InputRecordState.recorder.frameCounter, 3);
}

TEST_F(InputRecordTest, BundleFileWinsOverTheSaveArea)
{
    Record(INPUT_RECORD_DEVICE0);
    Step([] { IO_OnMouseMove(1, 1); });
    SaveAs("both.rec");
    Record(INPUT_RECORD_DEVICE0);
    Step([] { IO_OnMouseMove(2, 2); });
    Step([] { IO_OnMouseMove(3, 3); });
    SaveAs("other.rec");
    // The two-frame recording goes into the bundle under the first name.
    filetest::Put(Game("both.rec"), filetest::Get(Save("other.rec")));
    ConsoleCapture console;
    Play("both.rec");
    EXPECT_TRUE(console.debug.Contains("Found input playback of 3 frames \n"));
}

TEST_F(InputRecordTest, RefusalsOnlyLogAndLeaveTheRecorderAsItWas)
{
    ConsoleCapture console;
    // Returns the newest debug line, or an empty string when nothing has been logged.
    auto last = [&] { return console.debug.lines.empty() ? std::string() : console.debug.lines.back(); };

    // Each refusal below only logs a line.
    InputRecord_RecordFrame();
    EXPECT_EQ(last(), "Not recording, can't record frame\n");
    SaveAs("none.rec");
    EXPECT_EQ(last(), "Unable to find RecordBuffer, can't save recording\n");
    Play("missing.rec");
    EXPECT_EQ(last(), "Unable to load file unable to playback input missing.rec\n");
    // The failed load still leaves the recorder playing.
    EXPECT_TRUE(g_InputRecordState.recorder.playing);  // playback starts whatever the load did
    Step();
    // The next step finds no play buffer and logs that.
    EXPECT_EQ(last(), "Unable to find PlayBuffer, can't playback frame\n");
    InputRecord_StartPlayback();
    EXPECT_EQ(last(), "Input already playing back\n");
    Record(INPUT_RECORD_DEVICE0);
    EXPECT_EQ(last(), "Input already playing back, can't record\n");
    EXPECT_FALSE(g_InputRecordState.recorder.recording);

    // Reset clears the playing state so that recording can begin.
    InputRecord_Reset();
    Record(INPUT_RECORD_DEVICE0);
    const int32_t buffer = g_InputRecordState.recorder.recordBuffer;
    // A second Record is refused: the flags and the buffer stay those of the first call.
    Record(INPUT_RECORD_KEYBOARD);
    EXPECT_EQ(last(), "Input already recording, can't record\n");
    EXPECT_EQ(g_InputRecordState.recorder.flags, INPUT_RECORD_DEVICE0);
    EXPECT_EQ(g_InputRecordState.recorder.recordBuffer, buffer);
    InputRecord_StartPlayback();
    EXPECT_EQ(last(), "Input already recording, can't playback\n");
    InputRecord_PlayFrame();
    EXPECT_EQ(last(), "Recording, can't playback frame\n");

    // A save that cannot be written keeps the recording: a new one is
    // refused until a save succeeds.
    Step();
    // The directory does not exist, so the write fails and the record buffer is kept.
    SaveAs("/no/such/dir/out.rec");
    EXPECT_EQ(last(), "Unable to save input recording /no/such/dir/out.rec\n");
    EXPECT_EQ(g_InputRecordState.recorder.recordBuffer, buffer);
    Record(INPUT_RECORD_DEVICE0);
    EXPECT_EQ(last(), "Record buffer already set, can't record\n");
    SaveAs("kept.rec");
    EXPECT_EQ(g_InputRecordState.recorder.recordBuffer, -1);
    // Get gives "<missing>" for a file that does not exist, so this checks that kept.rec was
    // written.
    EXPECT_NE(filetest::Get(Save("kept.rec")), "<missing>");
}

TEST_F(InputRecordTest, UnreadableRecordingsAreRefused)
{
    // A compressed file of another version, and a file that is no compressed data.
    std::vector<int32_t> header(24, 0);
    // The first int is the version the loader checks. Per the log line it expects 20817, so 20816
    // is refused.
    header[0] = 20816;
    // compressBound gives the worst-case size for 24 * 4 = 96 bytes. The string is then cut to the
    // size compress reports.
    uLongf packedSize = compressBound(uLong(header.size() * 4));
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(header.data()), uLong(header.size() * 4)),
              Z_OK);
    packed.resize(packedSize);
    filetest::Put(Save("old.rec"), packed);
    filetest::Put(Save("junk.rec"), "not a recording");

    ConsoleCapture console;
    Random_SetSeed(5);
    const uint32_t next = Random_Next();
    // Re-seeding makes next the draw the generator would give untouched. The check after the load
    // shows that a version mismatch does not restore the generator.
    Random_SetSeed(5);
    InputRecord_Load("old.rec");
    EXPECT_TRUE(console.debug.Contains("Version mismatch in input playback 20816 to 20817 \n"));
    EXPECT_EQ(Random_Next(), next);  // the generator is left alone
    InputRecord_Load("junk.rec");
    EXPECT_TRUE(console.debug.Contains("Unable to load file unable to playback input junk.rec\n"));
    // After the mismatch no data size was set: playback ends at its first step.
    InputRecord_StartPlayback();
    Step();
    EXPECT_FALSE(g_InputRecordState.recorder.playing);
    EXPECT_EQ(s_posted.size(), 1u);
}

// ---------------------------------------------------------------- the raw stream

// A record with a distinct value in every field, so that a field read from
// the wrong place shows.
testsupport::RawInputRecord DistinctRecord()
{
    testsupport::RawInputRecord r;
    r.lastChar = 0x41;
    r.text[0] = 'h';
    r.text[1] = 'i';
    r.lastKey = 77;
    r.key = 78;
    r.keyDown[10] = 1;
    r.keyReleased[11] = 1;
    r.keyPressed[12] = 1;
    for (int d = 0; d < testsupport::kRawDevices; ++d) {
        // Devices cycle, for example device 6 gets lastButton 2 and button 4, so a device read at
        // the wrong index shows.
        r.lastButton[size_t(d)] = 1 + d % 5;
        r.button[size_t(d)] = 5 - d % 5;
    }
    // Button arrays are indexed from button 1 at index 0, so this sets device 3, button 2, the one
    // ButtonFlags(2, 3) checks below.
    r.buttonDown[3][1] = 1;
    r.buttonReleased[4][2] = 1;
    r.buttonPressed[9][4] = 1;
    r.wheelUp[7] = 1;
    r.wheelDown[8] = 1;
    // The cursor and window fields differ, so the test can see that device 0's raw position comes
    // from the window pair.
    r.cursorX = 1001;
    r.cursorY = 1002;
    r.windowX = 301;
    r.windowY = 302;
    return r;
}

TEST_F(InputRecordTest, RawRecordLayoutMatchesTheStreamWriter)
{
    const testsupport::RawInputRecord r = DistinctRecord();
    const std::vector<uint8_t> bytes = testsupport::RawRecordBytes(r);
    // The support writer must produce exactly one record's size for the layout to line up.
    ASSERT_EQ(bytes.size(), size_t(INPUT_RAW_RECORD_SIZE));

    // Unpacking writes straight into g_InputState, and the checks below read it back field by
    // field.
    InputRaw_UnpackRecord(bytes.data());
    const InputState& s = g_InputState;
    EXPECT_EQ(s.step.lastChar, 0x41);
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
    // The text length follows the unpacked string, 2 for "hi".
    EXPECT_EQ(s.textLength, 2);
    EXPECT_EQ(IO_GetLastKey(), 77);
    EXPECT_EQ(IO_GetKeyboardKey(), 78);
    EXPECT_EQ(inputtest::KeyFlags(10), "D");
    EXPECT_EQ(inputtest::KeyFlags(11), "R");
    EXPECT_EQ(inputtest::KeyFlags(12), "P");
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        EXPECT_EQ(IO_GetLastButton(d), 1 + d % 5) << d;
        EXPECT_EQ(IO_GetMouseButton(d), 5 - d % 5) << d;
    }
    EXPECT_EQ(inputtest::ButtonFlags(2, 3), "D");
    EXPECT_EQ(inputtest::ButtonFlags(3, 4), "R");
    EXPECT_EQ(inputtest::ButtonFlags(5, 9), "P");
    EXPECT_TRUE(IO_WheelUp(7));
    EXPECT_TRUE(IO_WheelDown(8));
    // Wheel flags are kept per device and per direction.
    EXPECT_FALSE(IO_WheelUp(8));
    EXPECT_EQ(s.cursorX, 1001);
    EXPECT_EQ(s.cursorY, 1002);
    EXPECT_EQ(IO_GetDeviceRawX(0), 301);  // device 0 follows the record
    EXPECT_EQ(IO_GetDeviceRawY(0), 302);

    std::vector<uint8_t> packed(INPUT_RAW_RECORD_SIZE);
    InputRaw_PackRecord(packed.data());
    // Packing the unpacked state must give back the same bytes.
    EXPECT_EQ(packed, bytes);
}

TEST_F(InputRecordTest, RawPlaybackReplacesLiveInputAndStopsBeforeACutRecord)
{
    testsupport::RawInputScript script;
    // Each chain sets a state, and Steps(n) writes it as n records: four records in all here.
    script.MoveTo(40, 50).PressKey(27).Steps(1);
    script.PressButton(1).Steps(2);
    script.ReleaseKey(27).MoveTo(60, 70).Steps(1);
    std::vector<uint8_t> bytes = script.writer.bytes;
    // A last record cut short, holding a key that must never show.
    testsupport::RawInputScript cut;
    cut.PressKey(90).Steps(1);
    // Only the first 5000 bytes of a one-record stream are appended, leaving a partial record at
    // the end of the file.
    bytes.insert(bytes.end(), cut.writer.bytes.begin(), cut.writer.bytes.begin() + 5000);
    filetest::Put(Game("input.raw"), std::string(bytes.begin(), bytes.end()));

    // The files are set before IO_Init, because the start is what opens the stream.
    InputRaw_SetFiles(Game("input.raw").c_str(), "");
    IO_Init();
    EXPECT_TRUE(InputRaw_IsPlaying());
    auto live = [] {
        IO_OnKeyDown(65, false);
        IO_OnMouseMove(999, 999);
    };
    // The live key 65 and the mouse at 999, 999 are both ignored while playing.
    Step(live);
    EXPECT_EQ(inputtest::KeyFlags(27), "DP");
    EXPECT_EQ(inputtest::KeyFlags(65), "-");
    EXPECT_EQ(IO_GetDeviceRawX(0), 40);
    EXPECT_EQ(IO_GetDeviceRawY(0), 50);
    Step(live);
    EXPECT_EQ(inputtest::ButtonFlags(1), "DP");
    Step(live);
    // The second of the two records written by Steps(2) shows the button held, without a press.
    EXPECT_EQ(inputtest::ButtonFlags(1), "D");
    Step(live);
    EXPECT_EQ(inputtest::KeyFlags(27), "R");
    EXPECT_EQ(IO_GetDeviceRawX(0), 60);
    // The stream is used up: its last state stays, less the step's edges,
    // and the live input still does not count.
    for (int i = 0; i < 3; ++i) {
        // With the stream used up and the cut record never read, key 90 never appears. Button 1
        // stays held from the last full record.
        Step(live);
        EXPECT_EQ(inputtest::KeyFlags(27), "-");
        EXPECT_EQ(inputtest::KeyFlags(90), "-");
        EXPECT_EQ(inputtest::KeyFlags(65), "-");
        EXPECT_EQ(inputtest::ButtonFlags(1), "D");
        EXPECT_EQ(IO_GetDeviceRawX(0), 60);
    }
}

TEST_F(InputRecordTest, RawRecordingWritesOneRecordPerStepAndPlaybackWins)
{
    // Only a recording file is named, so IO_Init starts raw recording.
    InputRaw_SetFiles("", Save("out.raw").c_str());
    IO_Init();
    EXPECT_TRUE(InputRaw_IsRecording());
    std::vector<std::vector<uint8_t>> expected;
    const std::vector<std::function<void()>> live = {
        [] {},  // the first step after IO_Init takes no events
        [] { IO_OnKeyDown(32, false); },
        [] {
            IO_OnMouseMove(12, 34);
            IO_OnMouseDown(1, 12, 34);
        },
        [] { IO_OnChar('x'); },
    };
    // After each step the current state is packed as the record the file should hold for that
    // step.
    for (const auto& events : live) {
        Step(events);
        std::vector<uint8_t> record(INPUT_RAW_RECORD_SIZE);
        InputRaw_PackRecord(record.data());
        expected.push_back(record);
    }
    // Shutdown finishes the file: four steps give exactly four records.
    IO_Shutdown();
    const std::string written = filetest::Get(Save("out.raw"));
    ASSERT_EQ(written.size(), size_t(4 * INPUT_RAW_RECORD_SIZE));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(written.substr(i * INPUT_RAW_RECORD_SIZE, INPUT_RAW_RECORD_SIZE),
                  std::string(expected[i].begin(), expected[i].end()))
            << i;

    // Played back, the stream gives the same steps.
    InputRaw_SetFiles(Save("out.raw").c_str(), Save("again.raw").c_str());
    IO_Init();
    EXPECT_TRUE(InputRaw_IsPlaying());
    EXPECT_FALSE(InputRaw_IsRecording());
    // The first step takes the file's first record, which held no events.
    Step();
    Step();
    EXPECT_EQ(inputtest::KeyFlags(32), "DP");
    Step();
    EXPECT_EQ(inputtest::ButtonFlags(1), "DP");
    EXPECT_EQ(IO_GetDeviceRawX(0), 12);
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "x");
    IO_Shutdown();
    // With both named only the playback happened.
    EXPECT_EQ(filetest::Get(Save("again.raw")), "<missing>");
}

// The state part of the input's start alone: what a step held is gone, and
// the raw stream the start opened goes on (opened again, it would start its
// file afresh).
TEST_F(InputRecordTest, ResetClearsTheInputAndLeavesTheRawStreamAsItIs)
{
    InputRaw_SetFiles("", Save("out.raw").c_str());
    IO_Init();
    IO_SetKeyMap(66, 67);
    Step();  // the first step after IO_Init takes no events
    Step([] {
        IO_OnKeyDown(65, false);
        IO_OnMouseMove(12, 34);
        IO_OnMouseDown(1, 12, 34);
        IO_OnChar('x');
    });
    ASSERT_EQ(inputtest::KeyFlags(65), "DP");
    ASSERT_EQ(g_VirtualKeysState.rawTouchPoints[0].flags, TOUCH_POINT_MOUSE_DOWN);

    // IO_Reset clears keys, buttons, position, text, the key map and the touch point, but not the
    // raw recorder.
    IO_Reset();
    EXPECT_EQ(inputtest::KeyFlags(65), "-");
    EXPECT_EQ(inputtest::ButtonFlags(1), "-");
    EXPECT_EQ(IO_GetDeviceRawX(0), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_MapKey(66), 66);
    EXPECT_EQ(g_VirtualKeysState.rawTouchPoints[0].flags, 0u);
    EXPECT_TRUE(InputRaw_IsRecording());
    Step();
    IO_Shutdown();
    // Two records before the reset and one after make 3. The file was not started afresh.
    EXPECT_EQ(filetest::Get(Save("out.raw")).size(), size_t(3 * INPUT_RAW_RECORD_SIZE));
}

}  // namespace
