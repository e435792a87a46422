/*
 * Records where each frame's time goes as a call tree in the global g_Profiler. Push finds or
 * appends a child of the current node, keyed by kind and id, and stacks an open entry; Pop charges
 * the elapsed time to that node and makes the enclosing node current again. BeginFrame and
 * EndFrame bracket each frame, set g_ProfilerActive and total the frame times; in sample mode
 * EndFrame also appends the frame's words for the debugger, and in dump mode it reports when a
 * report is due. All times leave out a running overhead that each push adds from a cost estimated
 * at Init, and Push does nothing until Init has run.
 */
#include "core/Profiler.h"

#include "core/ModuleStates.h"
#include "core/ProfilerState.h"
#include "core/Timing.h"
#include "script/Code.h"
#include "script/Function.h"
#include "host/HostClock.h"

#include <chrono>

ProfilerState g_Profiler;
uint8_t g_ProfilerActive = 0;

namespace {

// Indexed by ProfilerStage, so the order must match the enum in core/Profiler.h;
// Profiler_StageName returns entries by index.
constexpr const char* kStageNames[PROFILER_STAGE_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision",
    "HandleStep",      "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists",
    "HandleAlarm",     "HandleMouse",         "HandleOther",         "ParticleSystem_UpdateAll",
    "DrawRoom",        "DrawTheRoom",         "GraphicsFlush",       "SpriteDraw",
    "SpriteDrawSimple", "SoundTick",          "ProcessMessages",     "Mainloop_Process",
    "RoomSpeedSync",   "DoAStep",             "RoundTrip",           "ProfileCode",
    "TickDebugger",    "Start_Frame",         "End_Frame",
};

// Starting reservations for the open-call stack, the node table and the sample words;
// AppendSamples grows the samples by doubling from kSamplesStart.
constexpr size_t kStackStart = 10;
constexpr size_t kNodesStart = 128;
constexpr size_t kSamplesStart = 32768;

// Leaves only a root with key 0 and no children; node indices held in stack entries go stale, so
// callers clear the stack as well.
void NewTree(ProfilerState& p)
{
    p.nodes.clear();
    p.nodes.push_back(ProfilerNode{});
    p.current = 0;
}

// The child of `parent` with the key, appended as its last child when it has none.
int32_t ChildFor(ProfilerState& p, int32_t parent, uint32_t key)
{
    // Walks the sibling chain, keeping the last sibling so a new node can be linked at the end;
    // the cost grows with the parent's number of distinct children.
    int32_t last = -1;
    for (int32_t n = p.nodes[static_cast<size_t>(parent)].firstChild; n >= 0;
         n = p.nodes[static_cast<size_t>(n)].nextSibling) {
        if (p.nodes[static_cast<size_t>(n)].key == key) return n;
        last = n;
    }
    // Indices are used rather than references because push_back can reallocate p.nodes.
    const auto added = static_cast<int32_t>(p.nodes.size());
    ProfilerNode node;
    node.key = key;
    p.nodes.push_back(node);
    if (last < 0)
        p.nodes[static_cast<size_t>(parent)].firstChild = added;
    else
        p.nodes[static_cast<size_t>(last)].nextSibling = added;
    return added;
}

// Sample words hold two node numbers of 16 bits each; the arithmetic wraps
// as 32-bit words do rather than overflow for trees past 32,767 nodes.
int32_t Links(const ProfilerNode& node)
{
    // Example: nextSibling 5 and firstChild 3 give 5 * 65536 + 3 = 327683; a last child with no
    // children (both -1) gives 0xFFFF0000 | 0xFFFF, read back as -1.
    const uint32_t word = static_cast<uint32_t>(node.nextSibling) * 65536u + (static_cast<uint32_t>(node.firstChild) & 0xFFFFu);
    return static_cast<int32_t>(word);
}

// Appends one frame record: frame time, last step time, node count, then three words per node (id
// plus kind times 100000, frame time, links).
void AppendSamples(ProfilerState& p, int64_t frameTime)
{
    const size_t nodeCount = p.nodes.size();
    const size_t needed = p.samples.size() + 3 + 3 * nodeCount;
    if (needed > p.samples.capacity()) {
        // Example: an empty buffer that needs 3 + 3 * 200 = 603 words reserves 32768; past that,
        // capacity doubles until the record fits.
        size_t capacity = p.samples.capacity() < kSamplesStart ? kSamplesStart : p.samples.capacity();
        while (capacity < needed)
            capacity *= 2;
        p.samples.reserve(capacity);
    }
    p.samples.push_back(static_cast<int32_t>(frameTime));
    p.samples.push_back(static_cast<int32_t>(p.lastStepTime));
    p.samples.push_back(static_cast<int32_t>(nodeCount));
    // A tree holding only the root writes just the three header words.
    if (nodeCount <= 1) return;
    for (ProfilerNode& node : p.nodes) {
        // Example: code object 42 gives 42 + 1 * 100000 = 100042, and stage 21 gives 21 + 6 *
        // 100000 = 600021.
        p.samples.push_back(static_cast<int32_t>(Profiler_KeyId(node.key) + Profiler_KeyKind(node.key) * 100000u));
        p.samples.push_back(node.frameTime);
        // Zeroed here so each sample carries only that frame's time.
        node.frameTime = 0;
        p.samples.push_back(Links(node));
    }
}

// What one push costs the profiler itself (its clock read and bookkeeping),
// measured on a scratch tree: a push then books this estimate as its
// overhead instead of reading the clock a second time.
int64_t MeasurePushCost()
{
    constexpr int kRounds = 20000;
    ProfilerState scratch;
    scratch.stack.reserve(kStackStart);
    NewTree(scratch);
    // Eight children under the root, so each lookup walks a sibling chain as a real push would.
    for (uint32_t id = 0; id < 8; ++id)
        ChildFor(scratch, 0, Profiler_Key(PROFILER_BUILTIN, id));
    // The sum of the start times gives the loop a result that the return value depends on.
    int64_t sink = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        const int64_t t0 = Timing_FastTime();
        const int32_t node = ChildFor(scratch, 0, Profiler_Key(PROFILER_BUILTIN, static_cast<uint32_t>(i) & 7u));
        scratch.stack.push_back(ProfilerEntry{PROFILER_BUILTIN, 0, node, t0});
        sink += scratch.stack.back().start;
        scratch.stack.pop_back();
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Whole nanoseconds per round, for example 3,000,000 ns over 20000 rounds gives 150.
    return sink == INT64_MIN ? 0 : nanos / kRounds;
}

}  // namespace

// Any stage at or past PROFILER_STAGE_COUNT gives null.
const char* Profiler_StageName(uint32_t stage) { return stage < PROFILER_STAGE_COUNT ? kStageNames[stage] : nullptr; }

namespace Profiler {

void Init(const char* dumpFile, int32_t dumpInterval, bool olderTool)
{
    // Clears any earlier run, so a second Init starts from default state.
    Shutdown();
    ProfilerState& p = g_Profiler;
    p.initialised = true;
    // Dump mode needs a non-empty file name; sample mode applies only when not dumping.
    p.dumpMode = dumpFile != nullptr && *dumpFile != '\0';
    p.sampleMode = !p.dumpMode && olderTool;
    p.stack.reserve(kStackStart);
    p.nodes.reserve(kNodesStart);
    NewTree(p);
    g_ProfilerActive = 0;
    // A test's clock is read by script: its measures must not carry an
    // estimate of the real machine's speed.
    p.pushCost = Host_ClockReplaced() ? 0 : MeasurePushCost();
    p.builtinCount = Function_Count();
    p.codeCount = Code_ListCount();
    if (p.sampleMode) p.samples.reserve(kSamplesStart);
    // Only dump mode starts enabled; otherwise Enable must be called before frames record.
    if (p.dumpMode) {
        p.enabled = true;
        p.dumpFile = dumpFile;
        p.dumpInterval = dumpInterval;
    }
}

void Shutdown()
{
    // Assigning a default state also releases the vectors and the name string.
    g_Profiler = ProfilerState();
    g_ProfilerActive = 0;
}

void Enable(bool on)
{
    g_Profiler.enabled = on;
    // Clearing the byte stops recording at once, and EndFrame then returns false without counting
    // the frame.
    if (!on) g_ProfilerActive = 0;
}

void SetPaused(bool paused)
{
    g_Profiler.paused = paused;
    if (paused) g_ProfilerActive = 0;
}

void BeginFrame()
{
    ProfilerState& p = g_Profiler;
    // frameStart goes to 0 so the gap while idle is not counted as a frame-to-frame interval.
    if (!p.initialised || !p.enabled || p.paused) {
        g_ProfilerActive = 0;
        p.frameStart = 0;
        return;
    }
    g_ProfilerActive = 1;
    p.inFrame = true;
    // Publishes the previous frame's overhead for FrameOverhead before this frame's count restarts
    // from zero.
    p.publishedOverhead = p.overhead;
    p.overhead = 0;
    p.overheadCarry = 0;
    // Entries left open by an earlier frame are dropped, and the root becomes current.
    p.stack.clear();
    p.current = 0;
    const int64_t now = Timing_FastTime();
    // The first frame after a start or an idle spell has no previous start, so it adds no
    // interval.
    if (p.frameStart != 0) p.totalFrameToFrame += now - p.frameStart;
    p.frameStart = now;
}

int64_t FrameOverhead() { return g_Profiler.publishedOverhead; }

bool EndFrame()
{
    ProfilerState& p = g_Profiler;
    p.inFrame = false;
    if (!g_ProfilerActive) return false;
    g_ProfilerActive = 0;
    const int64_t now = Timing_FastTime();
    ++p.frameCount;
    // The frame time leaves out the push overhead booked during the frame.
    const int64_t frameTime = now - p.overhead - p.frameStart;
    p.totalFrameTime += frameTime;
    if (p.sampleMode) AppendSamples(p, frameTime);
    if (!p.dumpMode || p.dumpInterval < 1) return false;
    // The first eligible frame only records the time, so the first report comes one interval
    // later.
    if (!p.lastDumpSet) {
        p.lastDumpSet = true;
        p.lastDump = now;
        return false;
    }
    // The interval is in seconds; 5 becomes 5,000,000 microseconds, and a report is due only once
    // that is strictly exceeded.
    if (now - p.lastDump <= static_cast<int64_t>(p.dumpInterval) * 1000000) return false;
    p.lastDump = now;
    return true;
}

void BeginStep()
{
    ProfilerState& p = g_Profiler;
    // Subtracting the overhead at the start lets EndStep's later subtraction remove only the
    // overhead booked during the step.
    p.stepStart = Timing_FastTime() - p.overhead;
    p.lastStepTime = 0;
    // Push checks only initialised, so the step node is pushed whether or not a frame is active.
    Push(PROFILER_STAGE, PROFILER_STAGE_DO_A_STEP);
}

void EndStep()
{
    ProfilerState& p = g_Profiler;
    Pop();
    p.lastStepTime = Timing_FastTime() - (p.overhead + p.stepStart);
    p.totalStepTime += p.lastStepTime;
}

void Push(uint32_t kind, uint32_t id)
{
    ProfilerState& p = g_Profiler;
    // The active byte is not tested here; callers test it first.
    if (!p.initialised) return;
    const int64_t t0 = Timing_FastTime();
    const int32_t node = ChildFor(p, p.current, Profiler_Key(kind, id));
    p.current = node;
    // Storing the start less the overhead makes Pop's difference leave out the overhead booked in
    // between. Example: t0 1000 with overhead 2 stores 998; a pop at 1010 with overhead 3 gives
    // 1007 - 998 = 9.
    p.stack.push_back(ProfilerEntry{kind, id, node, t0 - p.overhead});
    // The push's own time, from the estimate: nanoseconds are carried until
    // they make a microsecond.
    p.overheadCarry += p.pushCost;
    // Example: with pushCost 150, the seventh push brings the carry to 1050, so overhead gains 1
    // and 50 is carried.
    if (p.overheadCarry >= 1000) {
        p.overhead += p.overheadCarry / 1000;
        p.overheadCarry %= 1000;
    }
}

// Negative estimates are stored as 0.
void SetPushCost(int64_t nanos) { g_Profiler.pushCost = nanos > 0 ? nanos : 0; }
int64_t PushCost() { return g_Profiler.pushCost; }

void Pop()
{
    ProfilerState& p = g_Profiler;
    // A pop with nothing open has no effect.
    if (p.stack.empty()) return;
    const int64_t t = Timing_FastTime() - p.overhead;
    const ProfilerEntry entry = p.stack.back();
    p.stack.pop_back();
    // The elapsed time is cut to 32 bits before it is added.
    const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(t - entry.start));
    ProfilerNode& node = p.nodes[static_cast<size_t>(entry.node)];
    ++node.calls;
    node.totalTime += elapsed;
    node.frameTime += elapsed;
    // The enclosing open call's node becomes current, or the root when none is open.
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
}

void ResetCounters()
{
    ProfilerState& p = g_Profiler;
    p.frameCount = 0;
    p.totalFrameTime = 0;
    p.totalStepTime = 0;
    p.totalFrameToFrame = 0;
    p.stack.clear();
    p.samples.clear();
    // Node indices restart at 1 for the first child, which is why the stack is cleared first.
    NewTree(p);
}

}  // namespace Profiler

// Exports both globals to the state fields.
void Profiler_WriteState(StateFields& out)
{
    out.Add("g_Profiler", g_Profiler);
    out.Add("g_ProfilerActive", g_ProfilerActive);
}
