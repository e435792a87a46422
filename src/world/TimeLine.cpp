/*
 * Keeps each timeline's moments in two parallel arrays, m_times (ascending) and m_actions, which
 * every insert, removal and load grows or shrinks together so that index i of one always pairs
 * with index i of the other. Lookups use binary searches over m_times, while AddMoment scans back
 * from the end. While a TimeLineRun scope holds a timeline, any event released from it goes into
 * m_retired instead of being deleted, and Discard only flags the timeline; the last scope to end
 * then frees the retired events or the whole timeline. The table in s_state maps ids to timelines
 * and names, and is filled from the timeline chunk, by TimeLine_Add, or emptied by TimeLine_Free.
 */
#include "world/TimeLine.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "world/Event.h"
#include "core/GameChunk.h"
#include "world/PerformEvent.h"

#include <cstdio>
#include <cstring>

namespace {

// Slot i of timelines and slot i of names belong to the same id; an empty id holds nullptr in
// timelines.
struct TimeLineState {
    cARRAY_CLASS<CTimeLine> timelines{};
    // Names of loaded timelines point into the game data; names of added ones
    // are the memory manager's, and only those are freed.
    cARRAY_MEMORY<const char*> names{};
};
constinit TimeLineState s_state;
KILN_STATE_TYPE(TimeLineState, timelines, names)

void FreeName(const char* name)
{
    if (name != nullptr && MemoryManager::IsAllocated(name)) MemoryManager::Free(const_cast<char*>(name));
}

TimeLineAction ScriptAction(int32_t scriptId)
{
    // The cast through uint32_t keeps the id's 32 bits without sign extension into the 64-bit
    // word; e.g. script 5 becomes (5 << 1) | 1 = 11, the low bit marks a script, and
    // TimeLineAction_ScriptId shifts it back to 5.
    return (static_cast<TimeLineAction>(static_cast<uint32_t>(scriptId)) << 1) | 1u;
}

}  // namespace

// ---------------------------------------------------------------- CTimeLine

CTimeLine::CTimeLine() = default;

CTimeLine::~CTimeLine()
{
    // When reached through Discard or the last TimeLineRun, m_running is 0, so Clear deletes each
    // event at once, and FreeRetired then deletes those kept while moments ran.
    Clear();
    FreeRetired();
}

void CTimeLine::Discard(CTimeLine* timeline)
{
    if (timeline == nullptr) return;
    // A running timeline is only flagged; ~TimeLineRun deletes it when the running count drops to
    // zero.
    if (timeline->Running())
        timeline->m_deleted = true;
    else
        delete timeline;
}

int32_t CTimeLine::GetTime(int32_t index) const
{
    return index >= 0 && index < m_times.length ? m_times.items[index] : 0;
}

TimeLineAction CTimeLine::GetAction(int32_t index) const
{
    // An index outside the moments gives 0, which TimeLineAction_Event turns into a null event, so
    // callers that skip null events also skip it.
    return index >= 0 && index < m_actions.length ? m_actions.items[index] : 0;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    // Times ascend: a binary search for the first time not below it.
    const int32_t at = FirstAtOrAfter(time);
    // Example with times {10, 20, 30}: time 20 gives at 1 and a match; time 25 gives at 2 but 30
    // is not 25, so -1; time 40 gives at 3, the length, so -1.
    return at < m_times.length && m_times.items[at] == time ? at : -1;
}

int32_t CTimeLine::FirstAtOrAfter(double t) const
{
    int32_t low = 0;
    int32_t high = m_times.length;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        // Taking t as a double lets a fractional position be compared against whole-step times;
        // low ends at the first index whose time is not below t.
        if (double(m_times.items[mid]) < t)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int32_t CTimeLine::LastAtOrBefore(double t) const
{
    int32_t low = 0;
    int32_t high = m_times.length;
    // The first time above t; the moment before it is the answer.
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (double(m_times.items[mid]) <= t)
            low = mid + 1;
        else
            high = mid;
    }
    // Example with times {10, 20, 30}: t = 20 ends with low 2 and returns 1; t = 5 returns -1; t =
    // 35 returns 2.
    return low - 1;
}

void CTimeLine::InsertAt(int32_t index, int32_t time, TimeLineAction action)
{
    const int32_t count = m_times.length;
    // Both arrays grow before anything moves; if the second fails, the first is shrunk back so the
    // two lengths stay equal and nothing is inserted. index must lie in 0..count, and count -
    // index entries shift up one place.
    if (!m_times.setLength(count + 1)) return;
    if (!m_actions.setLength(count + 1)) {
        m_times.setLength(count);
        return;
    }
    std::memmove(&m_times.items[index + 1], &m_times.items[index], sizeof(int32_t) * size_t(count - index));
    std::memmove(&m_actions.items[index + 1], &m_actions.items[index], sizeof(TimeLineAction) * size_t(count - index));
    m_times.items[index] = time;
    m_actions.items[index] = action;
}

void CTimeLine::RemoveAt(int32_t index)
{
    const int32_t count = m_times.length;
    // The action is released before the shift overwrites it; while a moment runs, its event goes
    // to m_retired rather than being deleted.
    ReleaseAction(m_actions.items[index]);
    std::memmove(&m_times.items[index], &m_times.items[index + 1], sizeof(int32_t) * size_t(count - index - 1));
    std::memmove(&m_actions.items[index], &m_actions.items[index + 1],
                 sizeof(TimeLineAction) * size_t(count - index - 1));
    m_times.setLength(count - 1);
    m_actions.setLength(count - 1);
}

void CTimeLine::AddMoment(int32_t time, int32_t scriptId)
{
    // From the last moment back to the last time not above the new one.
    int32_t at = m_times.length - 1;
    while (at >= 0 && m_times.items[at] > time)
        --at;
    if (at >= 0 && m_times.items[at] == time) return;
    InsertAt(at + 1, time, ScriptAction(scriptId));
}

void CTimeLine::SetMomentScript(int32_t time, int32_t scriptId)
{
    const int32_t at = FindMoment(time);
    if (at < 0) return;
    // The old action is released first, so its event is deleted or, while running, retired before
    // the slot takes the script.
    ReleaseAction(m_actions.items[at]);
    m_actions.items[at] = ScriptAction(scriptId);
}

void CTimeLine::DeleteMoment(int32_t time)
{
    const int32_t at = FindMoment(time);
    if (at >= 0) RemoveAt(at);
}

void CTimeLine::Clear()
{
    for (int32_t i = 0; i < m_actions.length; ++i)
        ReleaseAction(m_actions.items[i]);
    m_actions.setLength(0);
    m_times.setLength(0);
}

void CTimeLine::ReleaseAction(TimeLineAction action)
{
    // Script actions own no memory; only event pointers are ever deleted.
    CEvent* event = TimeLineAction_Event(action);
    if (event == nullptr) return;
    if (Running()) {
        // The running moment may be this one: its code stays until it ends.
        const int32_t count = m_retired.length;
        // If m_retired cannot grow, control falls through and the event is deleted at once.
        if (m_retired.setLength(count + 1)) {
            m_retired.items[count] = action;
            return;
        }
    }
    delete event;
}

void CTimeLine::FreeRetired()
{
    for (int32_t i = 0; i < m_retired.length; ++i)
        delete TimeLineAction_Event(m_retired.items[i]);
    m_retired.setLength(0);
}

bool CTimeLine::LoadFromChunk(ChunkReader& chunk, uint32_t recordOffset)
{
    Clear();
    // The record is read as a moment count at +4 followed, from +8, by 8 bytes per moment: its
    // time, then the offset of its event record. Offsets are summed in 64 bits so that they cannot
    // wrap around.
    const uint32_t count = chunk.FileU32(uint64_t(recordOffset) + 4);
    if (chunk.Failed()) return false;
    // The whole moment table is bounds-checked before any memory is allocated.
    if (!chunk.FileHas(uint64_t(recordOffset) + 8, uint64_t(count) * 8))
        return chunk.Fail("timeline moments at %u run past the end of the file", recordOffset);
    if (count > 0 && (!m_times.setLength(int32_t(count)) || !m_actions.setLength(int32_t(count))))
        return chunk.Fail("no memory for %u timeline moments", count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = uint64_t(recordOffset) + 8 + 8 * uint64_t(k);
        m_times.items[k] = static_cast<int32_t>(chunk.FileU32(at));
        auto* event = new CEvent();
        // The event is stored before it loads, so an event whose load fails is still held by the
        // timeline and released by the next Clear or by the destructor.
        m_actions.items[k] = reinterpret_cast<uintptr_t>(event);
        if (!event->Load(chunk, chunk.FileU32(at + 4)))
            return chunk.Fail("timeline moment %u has a damaged event record", k);
    }
    return !chunk.Failed();
}

// ---------------------------------------------------------------- TimeLineRun

TimeLineRun::TimeLineRun(CTimeLine* timeline) : m_timeline(timeline) { ++m_timeline->m_running; }

TimeLineRun::~TimeLineRun()
{
    // Scopes nest: only the outermost one to end frees anything, deleting a timeline flagged by
    // Discard (its destructor frees the retired events) or otherwise just the retired events.
    if (--m_timeline->m_running > 0) return;
    if (m_timeline->m_deleted)
        delete m_timeline;
    else
        m_timeline->FreeRetired();
}

// ---------------------------------------------------------------- the table

void TimeLine_Free()
{
    for (int32_t i = 0; i < s_state.timelines.length; ++i) {
        // Going through Discard lets a timeline whose moment is running live on until that moment
        // ends.
        CTimeLine::Discard(s_state.timelines.items[i]);
        s_state.timelines.items[i] = nullptr;
    }
    s_state.timelines.setLength(0);
    s_state.names.setLength(0);
}

void TimeLine_Init()
{
    TimeLine_Free();
}

bool TimeLine_Load(ChunkReader& chunk)
{
    TimeLine_Free();
    // The chunk holds a count followed by one 4-byte record offset per timeline; an offset of 0
    // leaves that id empty.
    const uint32_t count = chunk.U32(0);
    if (!chunk.CountFits(4, count, 4)) return false;
    if (count == 0) return true;
    if (!s_state.timelines.setLength(int32_t(count)) || !s_state.names.setLength(int32_t(count)))
        return chunk.Fail("no memory for %u timelines", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = chunk.U32(4 + 4 * uint64_t(i));
        if (record == 0) continue;
        const char* name = chunk.String(chunk.FileU32(record));
        if (chunk.Failed()) return false;
        auto* timeline = new CTimeLine();
        // The timeline enters the table before it loads, so one that fails to load is still freed
        // by the next TimeLine_Free.
        s_state.timelines.items[i] = timeline;
        s_state.names.items[i] = name;
        if (!timeline->LoadFromChunk(chunk, record)) return false;
    }
    return true;
}

int32_t TimeLine_Add()
{
    // The new id is always one past the last slot, even when earlier slots are empty; e.g. with 3
    // slots the id is 3 and the name "__newtimeline3".
    const int32_t id = s_state.timelines.length;
    if (!s_state.timelines.setLength(id + 1)) return -1;
    if (!s_state.names.setLength(id + 1)) {
        s_state.timelines.setLength(id);
        return -1;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "__newtimeline%d", id);
    s_state.timelines.items[id] = new CTimeLine();
    s_state.names.items[id] = String_Duplicate(name);
    return id;
}

bool TimeLine_Delete(int32_t id)
{
    if (!TimeLine_Exists(id)) return false;
    CTimeLine::Discard(s_state.timelines.items[id]);
    // FreeName frees only the duplicated names of added timelines, never a name pointing into the
    // game data.
    FreeName(s_state.names.items[id]);
    const int32_t last = s_state.timelines.length - 1;
    // Example: slots A, B, C with id 0 deleted become B, C, nullptr, and the slot count stays 3.
    for (int32_t i = id; i < last; ++i) {
        s_state.timelines.items[i] = s_state.timelines.items[i + 1];
        s_state.names.items[i] = s_state.names.items[i + 1];
    }
    s_state.timelines.items[last] = nullptr;
    s_state.names.items[last] = nullptr;
    return true;
}

CTimeLine* TimeLine_Get(int32_t id) { return s_state.timelines.Get(id); }

bool TimeLine_Exists(int32_t id) { return TimeLine_Get(id) != nullptr; }

const char* TimeLine_GetName(int32_t id)
{
    if (!TimeLine_Exists(id)) return "<undefined>";
    const char* name = s_state.names.items[id];
    // An existing timeline with no name reads as an empty string.
    return name != nullptr ? name : "";
}

int32_t TimeLine_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s_state.timelines.length; ++i)
        if (s_state.timelines.items[i] != nullptr && s_state.names.items[i] != nullptr && std::strcmp(s_state.names.items[i], name) == 0)
            return i;
    return -1;
}

// This counts empty slots too, unlike TimeLine_Count.
int32_t TimeLine_GetSlotCount() { return s_state.timelines.length; }

int32_t TimeLine_Count()
{
    int32_t count = 0;
    for (int32_t i = 0; i < s_state.timelines.length; ++i)
        if (s_state.timelines.items[i] != nullptr) ++count;
    return count;
}

bool TimeLine_Prepare()
{
    for (int32_t id = 0; id < s_state.timelines.length; ++id) {
        CTimeLine* timeline = s_state.timelines.items[id];
        if (timeline == nullptr) continue;
        for (int32_t m = 0; m < timeline->GetCount(); ++m) {
            CEvent* event = TimeLineAction_Event(timeline->GetAction(m));
            // Script moments carry no event and have nothing to prepare.
            if (event == nullptr) continue;
            EventStateScope state(id, EVENT_TIMELINE_MOMENT, timeline->GetTime(m));
            if (!event->Prepare()) return false;
        }
    }
    return true;
}

void TimeLine_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
