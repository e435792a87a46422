// The collector's profile of its calls, for the benches: where the
// processor time of the last GC_Collect call went, piece by piece, the page
// faults taken in each piece, and the longest stretch of that call between
// two looks at the collector's clock: the piece it ended in and the work
// counted in it (in the pacing's ticks). Recorded only while profiling is on
// (off at start and after a reset): it asks the system for the thread's
// processor time and page faults at every change of piece.
#pragma once
#include "host/StateFields.h"

#include <cstdint>

enum GCPiece : int32_t {
    GC_PIECE_START,    // the call's start: a collection begun, a forced finish, the bitmap sized
    GC_PIECE_RELEASE,  // swept objects released on this thread (without the collector thread)
    GC_PIECE_DRAIN,    // what the thread handed back, pending disposes, the next hand-over
    GC_PIECE_CLEAR,    // the mark bitmap cleared before marking
    GC_PIECE_MARK,     // marking, the remembered roots taken in
    GC_PIECE_DISPOSE,  // the dispose pass
    GC_PIECE_JOIN,     // remembered sets merged and shifted
    GC_PIECE_SETS,     // a remembered set readied to replace a full or sparse one
    GC_PIECE_SWEEP,
    GC_PIECE_COMPACT,
    GC_PIECE_TABLE,  // the object table grown ahead of need
    GC_PIECE_END,  // statistics, the next generation chosen
    GC_PIECE_COUNT
};
const char* GC_PieceName(int32_t piece);

struct GCCallProfile {
    int64_t cpuMicros[GC_PIECE_COUNT] = {};
    int64_t minorFaults[GC_PIECE_COUNT] = {};  // pages first touched, by piece
    int64_t longestGap = 0;  // microseconds of the collector's clock
    int32_t longestGapPiece = GC_PIECE_START;
    int64_t longestGapWork = 0;
    int32_t clockLooks = 0;
    int64_t work = 0;  // ticks done by the call

    bool operator==(const GCCallProfile&) const = default;
};
KILN_STATE_TYPE(GCCallProfile, cpuMicros, minorFaults, longestGap, longestGapPiece, longestGapWork, clockLooks, work)

void GC_SetProfiling(bool on);
const GCCallProfile& GC_LastCallProfile();
