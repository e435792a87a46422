/*
 * Runs a whole game inside the test process, driven through global hooks in a fixed order. The
 * constructor swaps in a fake clock that moves on at each read and at each main-thread sleep.
 * Start turns a HarnessGame into a data file, writes it to a fresh scratch directory and begins
 * the runner on it. Step runs frames, input calls feed the input module, and End shuts the run
 * down. Event code reaches test handlers through a fixed table of native code entries. The
 * destructor ends any unfinished run and clears every hook, so the next harness starts clean.
 */
#include "support/RunHarness.h"

#include "datafile/SequenceWriters.h"

#include "support/TestPaths.h"

#include "audio/Audio.h"
#include "core/ErrorShow.h"
#include "core/GameRules.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "datafile/DataFileWriter.h"
#include "datafile/RoomWriter.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/RecordingDevice.h"
#include "host/HostClock.h"
#include "host/HostCrash.h"
#include "input/IO.h"
#include "world/Room.h"
#include "world/CollisionTree.h"
#include "runner/CommandLine.h"
#include "runner/Entry.h"
#include "world/Instance.h"
#include "world/RoomRun.h"
#include "world/RoomServices.h"
#include "script/Code.h"
#include "script/NativeCode.h"
#include "script/vm/VMExec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

namespace kiln::test {

namespace {

// ---------------------------------------------------------------- the clock

std::atomic<int64_t> s_now{1000000};
// How far each read moves the clock on; SetClockStep keeps it at 1 or more.
std::atomic<int64_t> s_step{1};
std::vector<int64_t> s_sleeps;

// Every read moves the clock on (by a microsecond unless a test set another
// step), so that waits that spin on the clock end.
int64_t FakeClock()
{
    const int64_t step = s_step.load(std::memory_order_relaxed);
    // fetch_add returns the old value, so the step is added back to return the new time: from
    // 1000000 with step 1, the call stores and returns 1000001.
    return s_now.fetch_add(step) + step;
}

// The run's own sleeps move the clock on; worker threads (the null sound
// device's mixer) sleep for real and leave the clock to the run.
void FakeSleep(int64_t micros)
{
    if (!Thread_IsMainThread()) {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        return;
    }
    // Only the main thread gets here, so s_sleeps is only ever touched by one thread.
    s_sleeps.push_back(micros);
    s_now += micros;
}

// ---------------------------------------------------------------- code

RunHarness::Handler s_handlers[kHarnessHandlers];

// One trampoline per handler index; a handler left unset makes that code do nothing.
template <int N>
void Trampoline(CInstance* self, CInstance* other)
{
    if (s_handlers[N]) s_handlers[N](self, other);
}

template <int... N>
std::vector<NativeCodeEntry> MakeEntries(std::integer_sequence<int, N...>)
{
    // The names live in a static array, so the c_str pointers in the entries stay valid for the
    // whole process; entry N, named with N, calls Trampoline<N>.
    static const std::string names[] = {("ksn_Event_" + std::to_string(N))...};
    return {NativeCodeEntry{names[N].c_str(), reinterpret_cast<void (*)()>(&Trampoline<N>), nullptr}...};
}

std::vector<NativeCodeEntry>& Entries()
{
    // Built once; ProvideLink hands out data(), so this vector must never grow or shrink.
    static std::vector<NativeCodeEntry> entries = MakeEntries(std::make_integer_sequence<int, kHarnessHandlers>{});
    return entries;
}

ScriptFrame* s_frameHead = nullptr;

const HarnessGame* s_game = nullptr;

// Fills the runner's link record. Global variable counts go in only when the game declares some;
// s_game is set by Start just before the run begins.
void ProvideLink(NativeCodeLink* link)
{
    link->codeEntryCount = static_cast<int32_t>(Entries().size());
    link->codeEntries = Entries().data();
    link->frameHead = &s_frameHead;
    if (s_game != nullptr && s_game->globalVariables > 0) {
        link->ownVariableCount = s_game->globalVariables;
        link->variableTableSize = s_game->globalVariables;
    }
}

// Set when the runner asks the factory for its device; End clears it because shutdown deletes the
// device.
CRecordingDevice* s_device = nullptr;

IGpuDevice* MakeRecordingDevice(HostWindow*)
{
    s_device = new CRecordingDevice;
    return s_device;
}

}  // namespace

datafile::ObjectEvent On(int32_t type, int32_t number, int32_t handler) { return {type, number, handler}; }

datafile::ObjectType Object(const char* name, std::vector<datafile::ObjectEvent> events, int32_t parent)
{
    datafile::ObjectType t;
    t.name = name;
    t.parentIndex = parent;
    t.events = std::move(events);
    return t;
}

RunHarness::RunHarness()
{
    // Each harness starts at the same time and step, so timings do not carry over between tests.
    s_now = 1000000;
    s_step = 1;
    s_sleeps.clear();
    Host_SetClockSource(&FakeClock, &FakeSleep);
    Error_ResetRun();
    g_ExitCode = 0;
    // Each harness run stands for a process of its own.
    g_SleepMargin = 10;
    CommandLine_Reset();
    g_VMExecState.trace = false;
}

RunHarness::~RunHarness()
{
    // A started run that was never ended is ended here first, before its hooks are removed.
    if (m_started && !m_ended) End();
    for (Handler& h : s_handlers)
        h = nullptr;
    s_game = nullptr;
    GR_SetDeviceFactory(nullptr);
    s_device = nullptr;
    Entry_SetNativeCodeLinkProvider(nullptr);
    Host_SetClockSource(nullptr);
    Error_ResetRun();
    g_VMExecState.trace = false;
}

void RunHarness::UseRecordingDevice() { GR_SetDeviceFactory(&MakeRecordingDevice); }

CRecordingDevice* RunHarness::Device() const { return s_device; }

void RunHarness::Set(int handler, Handler code) { s_handlers[handler] = std::move(code); }

bool RunHarness::Start(const HarnessGame& game, const std::vector<std::string>& arguments)
{
    // The rooms' instances take the ids after the header's last one; the
    // header then names the last of them, as a packed game's does.
    datafile::Header header = game.header;
    // Ids carry on from the header. With lastInstanceId 100000, two instances with id 0 get 100001
    // and 100002, and the header then names 100002. An explicit id is kept and does not move
    // nextId on.
    int32_t nextId = static_cast<int32_t>(header.lastInstanceId);
    std::vector<std::optional<datafile::RoomRecord>> rooms;
    for (size_t r = 0; r < game.rooms.size(); ++r) {
        const HarnessRoom& fixture = game.rooms[r];
        datafile::RoomRecord room;
        room.name = "room" + std::to_string(r);
        room.width = fixture.width;
        room.height = fixture.height;
        room.speed = fixture.speed;
        room.persistent = fixture.persistent;
        room.creationCode = fixture.creationCode;
        room.layers = fixture.layers;
        for (const HarnessInstance& record : fixture.instances) {
            datafile::RoomInstanceRecord instance;
            instance.x = static_cast<int32_t>(record.x);
            instance.y = static_cast<int32_t>(record.y);
            instance.objectIndex = record.object;
            instance.id = record.id != 0 ? record.id : ++nextId;
            instance.creationCode = record.creationCode;
            instance.preCreateCode = record.preCreationCode;
            room.instances.push_back(instance);
            // A layer of -1 or past the end leaves the instance in the room but on no layer.
            if (record.layer >= 0 && size_t(record.layer) < room.layers.size())
                room.layers[size_t(record.layer)].instanceIds.push_back(instance.id);
        }
        // Runs after instances and layers are filled in, so the edit can change them too.
        if (fixture.edit) fixture.edit(room);
        rooms.emplace_back(room);
    }
    header.lastInstanceId = static_cast<uint32_t>(nextId);
    if (header.roomOrder.empty())
        for (size_t i = 0; i < game.rooms.size(); ++i)
            header.roomOrder.push_back(static_cast<uint32_t>(i));
    datafile::DataFile file;
    datafile::WriteHeader(file, header);
    // Optional chunks are written only when the game has them. The custom chunk and bytecode
    // writers come last, after every standard chunk.
    if (game.writeOptions) datafile::WriteOptions(file, game.options);
    if (!game.gameEndCodes.empty()) datafile::WriteCodeIdList(file, "KNEN", game.gameEndCodes);
    if (!game.globalScripts.empty()) datafile::WriteCodeIdList(file, "GLOB", game.globalScripts);
    if (!game.sprites.empty()) datafile::WriteSprites(file, game.sprites);
    if (!game.backgrounds.empty()) datafile::WriteBackgrounds(file, game.backgrounds);
    if (!game.paths.empty()) datafile::WritePaths(file, game.paths);
    if (!game.timelines.empty()) datafile::WriteTimeLines(file, game.timelines);
    if (!game.sequences.empty()) datafile::WriteSequences(file, game.sequences);
    if (!game.objects.empty()) datafile::WriteObjects(file, game.objects);
    if (!rooms.empty()) datafile::WriteRooms(file, rooms);
    if (game.chunks) game.chunks(file);
    if (game.bytecode) game.bytecode(file);
    // Holds the caller's game by pointer, so the game must outlive the run; End and the destructor
    // clear it.
    s_game = &game;
    // With bytecode there is no link provider, so the handlers cannot be reached.
    return StartImage(file.Build(), game.bytecode ? nullptr : &ProvideLink, arguments, game.files);
}

bool RunHarness::StartImage(const std::vector<uint8_t>& image, void (*linkProvider)(NativeCodeLink*),
                            const std::vector<std::string>& arguments,
                            const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    // Each run's game in a directory of its own, with the files beside it.
    static int s_runs = 0;
    // A counter that runs for the whole process gives each run its own directory, so runs never
    // share files.
    const std::string directory = ScratchPath("harness-" + std::to_string(++s_runs));
    mkdir(directory.c_str(), 0755);
    m_path = directory + "/data.win";
    auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(m_path, image);
    for (const auto& [name, bytes] : files)
        write(directory + "/" + name, bytes);
    Entry_SetNativeCodeLinkProvider(linkProvider);

    std::vector<std::string> line = {"kiln", "-game", m_path};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // Set before Entry_BeginPass, so even a failed start is ended by the destructor.
    m_started = true;
    return Entry_BeginPass(line);
}

int RunHarness::Step(int frames)
{
    int run = 0;
    // Stops early once the run stops; a run already stopped returns 0.
    for (; run < frames && Running(); ++run)
        Entry_Frame();
    return run;
}

int RunHarness::End()
{
    // Ending twice, or ending before any start, shuts nothing down and only returns the exit code.
    if (!m_started || m_ended) return g_ExitCode;
    m_ended = true;
    Entry_EndPass();
    s_device = nullptr;     // shutdown deleted it
    HostCrash_Uninstall();  // "-headless" installed the crash handlers for this run only
    Audio_CloseDevice();
    Timing_SetSchedulerResolution(0);
    s_game = nullptr;
    return g_ExitCode;
}

bool RunHarness::Running() const { return g_Running; }
int32_t RunHarness::ExitCode() const { return g_ExitCode; }

void RunHarness::KeyDown(int32_t key) { IO_OnKeyDown(key, false); }
void RunHarness::KeyUp(int32_t key) { IO_OnKeyUp(key); }
void RunHarness::MouseMove(int32_t x, int32_t y) { IO_OnMouseMove(x, y); }
void RunHarness::MouseDown(int32_t button)
{
    // A press lands at the pending mouse position, so a MouseMove before MouseDown decides where
    // it lands.
    IO_OnMouseDown(button, g_InputState.pendingMouse.x, g_InputState.pendingMouse.y);
}
void RunHarness::MouseUp(int32_t button)
{
    IO_OnMouseUp(button, g_InputState.pendingMouse.x, g_InputState.pendingMouse.y);
}

int64_t RunHarness::Now() const { return s_now.load(); }
// Zero or a negative step becomes 1, so the clock always moves and waits that spin on it still
// end.
void RunHarness::SetClockStep(int64_t micros) { s_step = micros > 0 ? micros : 1; }
const std::vector<int64_t>& RunHarness::Sleeps() const { return s_sleeps; }
void RunHarness::ClearSleeps() { s_sleeps.clear(); }

}  // namespace kiln::test
