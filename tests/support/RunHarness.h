// A whole run of the runner in the test's own process: a game data file made
// in memory and written to scratch, the runner's start-up on it (offscreen
// video, no sound device, a clock that moves on instead of sleeping), frames
// stepped one at a time, console lines captured, keys and mouse fed to the
// input module, and the runner's own shutdown at the end.
//
// Event code is C++: code index i runs handler i (Set), reached through the
// link record of compiled code as game code is; or it is the game's own
// bytecode, written into the game data (HarnessGame::bytecode). Rooms are
// written into the game data and start from their templates like any game's.
#pragma once
#include "support/ConsoleCapture.h"

#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "datafile/RoomWriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CInstance;
class CRecordingDevice;
struct NativeCodeLink;
class CRoom;

namespace kiln::test {

constexpr int kHarnessHandlers = 32;

// An instance of a room's creation list (its depth is its object's).
struct HarnessInstance {
    int32_t object = 0;
    float x = 0;
    float y = 0;
    int32_t creationCode = -1;  // handler index, -1 for none
    int32_t preCreationCode = -1;
    int32_t layer = -1;  // index in its room's layers, -1 for none
    int32_t id = 0;      // the instance id; 0 takes the next one
};

struct HarnessRoom {
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 30;
    bool persistent = false;
    int32_t creationCode = -1;  // handler index, -1 for none
    std::vector<HarnessInstance> instances;
    // Layers (games of the newer rules); an instance layer also lists the
    // instances placed on it.
    std::vector<datafile::RoomLayerRecord> layers;
    // Changes to the rest of the record (colour, views, backgrounds, tiles).
    std::function<void(datafile::RoomRecord&)> edit;
};

struct HarnessGame {
    datafile::Header header;  // its room order is the rooms in order when left empty
    bool writeOptions = false;
    datafile::Options options;
    std::vector<std::optional<datafile::ObjectType>> objects;
    std::vector<std::optional<datafile::SpriteRecord>> sprites;
    std::vector<std::optional<datafile::BackgroundRecord>> backgrounds;
    std::vector<std::optional<datafile::TimeLineRecord>> timelines;
    std::vector<std::optional<datafile::PathRecord>> paths;
    std::vector<std::optional<datafile::SequenceRecord>> sequences;
    std::vector<int32_t> gameEndCodes;
    // Global variables the compiled code declares (ids 100000 on).
    int32_t globalVariables = 0;
    std::vector<int32_t> globalScripts;  // handler indices ("GLOB"), run once at start-up in this order
    std::vector<HarnessRoom> rooms;
    // Writes the game's code chunks ("CODE", "VARI", "FUNC", ...; see
    // datafile::WriteBytecode): code index i is then the code chunk's entry i
    // and the run has no compiled code, so the handlers are not reached.
    std::function<void(datafile::DataFile&)> bytecode;
    // More chunks the rest does not cover (scripts, shaders, effect
    // descriptions), written after them.
    std::function<void(datafile::DataFile&)> chunks;
    // Files written beside the game file (name, bytes).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

// An event of an object type whose code is handler `handler`.
datafile::ObjectEvent On(int32_t type, int32_t number, int32_t handler);
datafile::ObjectType Object(const char* name, std::vector<datafile::ObjectEvent> events = {}, int32_t parent = -1);

class RunHarness {
public:
    using Handler = std::function<void(CInstance* self, CInstance* other)>;

    RunHarness();
    ~RunHarness();
    RunHarness(const RunHarness&) = delete;
    RunHarness& operator=(const RunHarness&) = delete;

    void Set(int handler, Handler code);

    // Makes the run's GPU device one that records (before Start): presents
    // and draws can be counted.
    void UseRecordingDevice();
    // The recording device of the run, null before start-up or without one.
    CRecordingDevice* Device() const;

    // Writes the game, then runs the start-up with the arguments (after the
    // program name and "-game file"). True when frames are to be run.
    bool Start(const HarnessGame& game, const std::vector<std::string>& arguments = {});
    // Runs a data file made elsewhere (a packed game) with the link record
    // the provider fills (null: none), the files written beside it.
    bool StartImage(const std::vector<uint8_t>& image, void (*linkProvider)(NativeCodeLink*),
                    const std::vector<std::string>& arguments = {},
                    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {});
    // Runs up to n frames; the number run (fewer once the run stops).
    int Step(int frames = 1);
    // Ends the run: game end (unless headless), shutdown. The exit code.
    int End();
    bool Running() const;
    int32_t ExitCode() const;

    // Input for the next step.
    void KeyDown(int32_t key);
    void KeyUp(int32_t key);
    void MouseMove(int32_t x, int32_t y);
    void MouseDown(int32_t button);
    void MouseUp(int32_t button);

    // The clock: microseconds of the fake clock, and every sleep asked of it.
    int64_t Now() const;
    // How far each read moves the fake clock on (1 µs until set; each harness
    // starts at 1): a larger step makes whatever the run times take longer.
    void SetClockStep(int64_t micros);
    const std::vector<int64_t>& Sleeps() const;
    void ClearSleeps();

    // Lines of the three consoles since the start.
    ConsoleCapture& Console() { return m_console; }
    const std::string& GamePath() const { return m_path; }

private:
    ConsoleCapture m_console;
    std::string m_path;
    bool m_started = false;
    bool m_ended = false;
};

}  // namespace kiln::test
