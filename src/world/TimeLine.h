// Timelines: named assets holding moments, points in time counted in steps,
// each with one action. An instance running a timeline advances its position
// every step, and every moment it passes is performed on it.
//
// Moments stay sorted by time, so that the step finds the moments between an
// old and a new position with two searches. A moment's action is one word:
// a CEvent pointer (lowest bit 0; 0 is no action) from the game data, or a
// script added at run time, stored as id * 2 + 1.
//
// Timelines live in the timeline table by id. Deleting one moves every later
// timeline down one id. Code that a running moment uses is never freed under
// it: a timeline (or moment) deleted while one of its moments runs is freed
// once the moment has finished.
#pragma once
#include "core/CArray.h"

#include <cstdint>

class CEvent;
class ChunkReader;

using TimeLineAction = uint64_t;

class CTimeLine {
public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetCount() const { return m_times.length; }
    // 0 (and no action) for an index outside the moments.
    int32_t GetTime(int32_t index) const;
    TimeLineAction GetAction(int32_t index) const;
    // Index of the moment at exactly that time, or -1.
    int32_t FindMoment(int32_t time) const;
    // First moment whose time is at least t (the count when none; 0 when empty).
    int32_t FirstAtOrAfter(double t) const;
    // Last moment whose time is at most t, or -1.
    int32_t LastAtOrBefore(double t) const;

    // Inserts a script moment in time order; nothing when the time is taken.
    void AddMoment(int32_t time, int32_t scriptId);
    // Replaces the action of the moment at that time with the script.
    void SetMomentScript(int32_t time, int32_t scriptId);
    void DeleteMoment(int32_t time);
    void Clear();
    // Fills the timeline from its record in the game data; false (the reader
    // failed) when the record or an event record does not lie inside the file.
    bool LoadFromChunk(ChunkReader& chunk, uint32_t recordOffset);

    // While a moment runs, actions taken out of the timeline are kept and
    // freed when the last running moment ends (see TimeLineRun).
    bool Running() const { return m_running > 0; }
    // Deletes the timeline, or, while one of its moments runs, when the last
    // running moment ends.
    static void Discard(CTimeLine* timeline);

private:
    friend class TimeLineRun;
    void ReleaseAction(TimeLineAction action);
    void FreeRetired();
    void InsertAt(int32_t index, int32_t time, TimeLineAction action);
    void RemoveAt(int32_t index);

    cARRAY_STRUCTURE<TimeLineAction> m_actions;
    cARRAY_STRUCTURE<int32_t> m_times;
    cARRAY_STRUCTURE<TimeLineAction> m_retired;  // released while running
    int32_t m_running = 0;
    bool m_deleted = false;  // out of the table; freed when no moment runs
};

// Marks a timeline as running one of its moments for a scope; a timeline
// deleted meanwhile is freed when the last such scope ends.
class TimeLineRun {
public:
    explicit TimeLineRun(CTimeLine* timeline);
    ~TimeLineRun();
    TimeLineRun(const TimeLineRun&) = delete;
    TimeLineRun& operator=(const TimeLineRun&) = delete;

private:
    CTimeLine* m_timeline;
};

inline bool TimeLineAction_IsScript(TimeLineAction action) { return (action & 1u) != 0; }
inline int32_t TimeLineAction_ScriptId(TimeLineAction action) { return static_cast<int32_t>(action >> 1); }
inline CEvent* TimeLineAction_Event(TimeLineAction action)
{
    return TimeLineAction_IsScript(action) ? nullptr : reinterpret_cast<CEvent*>(static_cast<uintptr_t>(action));
}

// Empties the timeline table.
void TimeLine_Init();
// The "TMLN" chunk reader.
bool TimeLine_Load(ChunkReader& chunk);
void TimeLine_Free();
// A new empty timeline named "__newtimeline<id>"; its id.
int32_t TimeLine_Add();
// False for an id outside the table or empty; otherwise the timeline goes,
// every later one moves down one id, and the last slot is left empty.
bool TimeLine_Delete(int32_t id);
CTimeLine* TimeLine_Get(int32_t id);
bool TimeLine_Exists(int32_t id);
// "<undefined>" for an id outside the table or empty.
const char* TimeLine_GetName(int32_t id);
// The lowest id of an existing timeline with exactly that name, or -1.
int32_t TimeLine_Find(const char* name);
int32_t TimeLine_GetSlotCount();
int32_t TimeLine_Count();
// Lets every moment's code prepare itself, with the current event state set
// to the timeline and moment; false at the first failure.
bool TimeLine_Prepare();
