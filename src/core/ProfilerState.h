// The profiler's record: the call tree, the stack of open calls, the frame
// and step totals, the samples for the debugger and the report's settings.
// Read by the report and the debugger link; the report keeps its name table
// of code objects here.
#pragma once
#include "core/Profiler.h"
#include "host/StateFields.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProfilerNode {
    uint32_t key = 0;
    uint64_t calls = 0;
    int64_t totalTime = 0;  // microseconds
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    int32_t frameTime = 0;  // microseconds in the current frame (sample mode)
};

struct ProfilerEntry {
    uint32_t kind;
    uint32_t id;
    int32_t node;
    int64_t start;
};

struct ProfilerState {
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool sampleMode = false;  // per-frame samples for the debugger
    bool dumpMode = false;    // the report file

    // Time spent in the profiler's own push bookkeeping since the frame
    // began, and the previous frame's, which the frame pacing leaves out.
    int64_t overhead = 0;
    int64_t publishedOverhead = 0;
    // The estimated cost of one push in nanoseconds (measured at Init), and
    // the nanoseconds of it not yet booked as a whole microsecond.
    int64_t pushCost = 0;
    int64_t overheadCarry = 0;

    std::vector<ProfilerEntry> stack;
    std::vector<ProfilerNode> nodes;  // node 0 is the root
    int32_t current = 0;

    std::string dumpFile;
    int32_t dumpInterval = 0;  // seconds; below 1 only the report at exit
    bool lastDumpSet = false;
    int64_t lastDump = 0;
    // Code object names by code index, made for the first report.
    bool codeNamesBuilt = false;
    std::vector<std::string> codeNames;

    int32_t frameCount = 0;
    int32_t builtinCount = 0;
    int32_t codeCount = 0;

    int64_t frameStart = 0;  // 0: no frame has started
    int64_t totalFrameTime = 0;
    int64_t totalFrameToFrame = 0;
    int64_t stepStart = 0;
    int64_t totalStepTime = 0;
    int64_t lastStepTime = 0;

    std::vector<int32_t> samples;  // sample mode only
};
KILN_STATE_TYPE(ProfilerState, initialised, enabled, paused, inFrame, sampleMode, dumpMode, overhead, publishedOverhead, pushCost, overheadCarry, stack, nodes, current, dumpFile, dumpInterval, lastDumpSet, lastDump, codeNamesBuilt, codeNames, frameCount, builtinCount, codeCount, frameStart, totalFrameTime, totalFrameToFrame, stepStart, totalStepTime, lastStepTime, samples)

extern ProfilerState g_Profiler;
