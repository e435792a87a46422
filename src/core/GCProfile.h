// The collector's profile of its calls, for the benches: where the
// processor time of the last GC_Collect call went, piece by piece, the page
// faults taken in each piece, and the longest stretch of that call between
// two looks at the collector's clock: the piece it ended in and the work
// counted in it (in the pacing's ticks), the longest few stretches with
// their work, and the time from the last look to the call's end: a stretch
// far longer than its work takes is time the machine took, which no look
// at the clock can bound. Recorded only while profiling is on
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

constexpr int kGCProfileStretches = 8;
constexpr int64_t kGCProfileLongStretch = 50;
constexpr int kGCProfileParts = 32;

struct GCCallProfile {
    int64_t cpuMicros[GC_PIECE_COUNT] = {};
    int64_t minorFaults[GC_PIECE_COUNT] = {};  // pages first touched, by piece
    int64_t longestGap = 0;  // microseconds of the collector's clock
    int32_t longestGapPiece = GC_PIECE_START;
    int64_t longestGapWork = 0;
    int32_t clockLooks = 0;
    int64_t work = 0;  // ticks done by the call
    // The longest stretches between two looks, the longest first (zero
    // where the call had fewer), each with the ticks done in it.
    int64_t stretchMicros[kGCProfileStretches] = {};
    int64_t stretchWork[kGCProfileStretches] = {};
    // The call cut at each reading of the thread's processor clock (a change
    // of piece, and a look after a stretch of over kGCProfileLongStretch
    // microseconds), each part with its processor time, the collector's
    // clock from its start to its last look (none: 0), and the ticks done
    // after that look (past the last room, the last part takes the rest). A
    // part's processor time less that clock's is at least what its last
    // stretch took of it, unless the thread's clock ran ahead of the
    // collector's; far more than the stretch's ticks take is the machine's.
    int32_t parts = 0;
    int64_t partCpuMicros[kGCProfileParts] = {};
    int64_t partLookedMicros[kGCProfileParts] = {};
    int64_t partLastWork[kGCProfileParts] = {};
    int64_t tailMicros = 0;  // from the last look to the call's end

    bool operator==(const GCCallProfile&) const = default;
};
KILN_STATE_TYPE(GCCallProfile, cpuMicros, minorFaults, longestGap, longestGapPiece, longestGapWork, clockLooks, work, stretchMicros, stretchWork, parts,
                partCpuMicros, partLookedMicros, partLastWork, tailMicros)

void GC_SetProfiling(bool on);
const GCCallProfile& GC_LastCallProfile();
