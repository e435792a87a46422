// The profiler's call tree: where each frame's time goes, as counted and
// timed nodes under the frame (builtins by index, code objects by code index,
// engine stages by their index in the stage names). Everything runs on the
// main thread; times are microseconds of Timing_FastTime (the cheap read of
// Timing_Time's clock).
//
// Every instrumented place tests g_ProfilerActive before it calls in, so an
// idle profiler costs one byte test:
//
//     ProfilerScope scope(PROFILER_STAGE, PROFILER_STAGE_HANDLE_STEP);
//
// The record itself is in core/ProfilerState.h; the report file lives with
// the runner (runner/ProfilerReport.h) and the debugger's statistics with the
// link (net/ProfilerLink.h).
#pragma once
#include <cstdint>

enum ProfilerKind : uint32_t {
    PROFILER_BUILTIN = 0,  // id: the builtin's index
    PROFILER_CODE = 1,     // id: the code object's index
    PROFILER_STAGE = 6,    // id: a ProfilerStage
};

enum ProfilerStage : uint32_t {
    PROFILER_STAGE_HANDLE_COLLISION = 0,
    PROFILER_STAGE_COLLISION_INSTANCE = 1,
    PROFILER_STAGE_COMPUTE_BOUNDING_BOX = 2,
    PROFILER_STAGE_PRECISE_COLLISION = 3,
    PROFILER_STAGE_HANDLE_STEP = 4,
    PROFILER_STAGE_HANDLE_INSTANCE_MOVEMENT = 5,
    PROFILER_STAGE_PHYSICS_WORLD_UPDATE = 6,
    PROFILER_STAGE_UPDATE_ACTIVE_LISTS = 7,
    PROFILER_STAGE_HANDLE_ALARM = 8,
    PROFILER_STAGE_HANDLE_MOUSE = 9,
    PROFILER_STAGE_HANDLE_OTHER = 10,
    PROFILER_STAGE_PARTICLE_UPDATE_ALL = 11,
    PROFILER_STAGE_DRAW_ROOM = 12,
    PROFILER_STAGE_DRAW_THE_ROOM = 13,
    PROFILER_STAGE_GRAPHICS_FLUSH = 14,
    PROFILER_STAGE_SPRITE_DRAW = 15,
    PROFILER_STAGE_SPRITE_DRAW_SIMPLE = 16,
    PROFILER_STAGE_SOUND_TICK = 17,
    PROFILER_STAGE_PROCESS_MESSAGES = 18,
    PROFILER_STAGE_MAINLOOP_PROCESS = 19,
    PROFILER_STAGE_ROOM_SPEED_SYNC = 20,
    PROFILER_STAGE_DO_A_STEP = 21,
    PROFILER_STAGE_ROUND_TRIP = 22,
    PROFILER_STAGE_PROFILE_CODE = 23,
    PROFILER_STAGE_TICK_DEBUGGER = 24,
    PROFILER_STAGE_START_FRAME = 25,
    PROFILER_STAGE_END_FRAME = 26,
    PROFILER_STAGE_COUNT = 27,
};

// The stage's name ("HandleStep"), null outside the table.
const char* Profiler_StageName(uint32_t stage);

// A key: the kind in the top 4 bits, the id in the low 28.
constexpr uint32_t Profiler_Key(uint32_t kind, uint32_t id) { return (kind << 28) | (id & 0x0FFFFFFFu); }
constexpr uint32_t Profiler_KeyKind(uint32_t key) { return key >> 28; }
constexpr uint32_t Profiler_KeyId(uint32_t key) { return key & 0x0FFFFFFFu; }

// 1 only between the frame begin and frame end of an enabled, unpaused
// profiler.
extern uint8_t g_ProfilerActive;

namespace Profiler {

// Sets the profiler up for a run: dump mode when a report file is given
// (already mapped to where it goes; it starts enabled), else sample mode for
// games of tool versions before 2. A second call starts over.
void Init(const char* dumpFile, int32_t dumpInterval, bool olderTool);
// Frees the tables and names; the profiler is uninitialised and idle after.
void Shutdown();

// On switches profiling on from the next frame; off also ends the current one.
void Enable(bool on);
// Paused stops recording at once (dialogs, the debugger's pause).
void SetPaused(bool paused);

void BeginFrame();
// The previous frame's push bookkeeping, published at the frame begin: the
// frame pacing leaves it out of the measured frame time while active.
int64_t FrameOverhead();
// The frame's counters and samples; true when the report file is due
// (dump mode with an interval, the interval passed since the last one).
bool EndFrame();
void BeginStep();
void EndStep();

// A timed call under the current node; the pop leaves the profiler's own
// push time out of every measure. Callers test g_ProfilerActive first.
// Each reads the clock once: a push books the estimate of its own cost
// (measured by Init on the real clock, 0 on a test's clock) rather than
// timing itself.
void Push(uint32_t kind, uint32_t id);
void Pop();
// The estimate in nanoseconds (tests set their own).
void SetPushCost(int64_t nanos);
int64_t PushCost();

// Starts the counts over (after the debugger took them): frames, totals,
// the stack, the samples and the tree, with a new root current.
void ResetCounters();

}  // namespace Profiler

// The pop of a scope that an exception (or any way out) leaves: only while
// active, so a profiler switched off inside the call is left alone.
inline void Profiler_UnwindPop()
{
    if (g_ProfilerActive) Profiler::Pop();
}

// Times the enclosing scope while the profiler is active, and ends the node
// on every way out of it, an exception passing included.
class ProfilerScope {
public:
    ProfilerScope(uint32_t kind, uint32_t id) : m_pushed(g_ProfilerActive != 0)
    {
        if (m_pushed) Profiler::Push(kind, id);
    }
    ~ProfilerScope()
    {
        if (m_pushed) Profiler_UnwindPop();
    }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    bool m_pushed;
};
