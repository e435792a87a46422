// The sequence asset: its timing (length, speed, loop mode), origin and
// volume, its top-level tracks, its broadcast-message and moment keyframes,
// and the event members game code binds methods to. Scripts see it as a
// "Sequence" struct with eleven properties.
#pragma once
#include "core/HashMap.h"
#include "host/StateFields.h"
#include "sequences/SequenceBase.h"

#include <cstdint>

class CKeyFrameStore;
class CSequenceBaseTrack;

enum SequenceLoopMode : int32_t {
    SEQUENCE_PLAY_ONCE = 0,
    SEQUENCE_LOOP = 1,
    SEQUENCE_PING_PONG = 2,
};

// The event members, in event-number order ("event_broadcast_message",
// the last, has no event number).
constexpr int kSequenceEventMemberCount = 8;
extern const char* const kSequenceEventMembers[kSequenceEventMemberCount];

class CSequence : public CSequenceBaseClass {
public:
    int32_t id = 0;        // index in the sequence table
    char* name = nullptr;  // owned, may be null
    int32_t loopmode = SEQUENCE_PLAY_ONCE;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;  // 0 frames per second, 1 frames per game frame
    float length = 0.0f;            // in frames
    float xorigin = 0.0f;
    float yorigin = 0.0f;
    float volume = 1.0f;
    bool createdInIDE = false;  // read from the game data: sequence_destroy refuses it
    bool nestingReported = false;  // the nesting limit was reported for it
    CKeyFrameStore* messageEventKeyframes = nullptr;
    CKeyFrameStore* momentKeyframes = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;  // top-level tracks, through their next and previous
    CSequenceBaseTrack* lastTrack = nullptr;
    HashMap<int32_t, int32_t> eventBindings{128};  // event number -> function id

    // Struct class "Sequence", the event members -1, two empty stores.
    CSequence();
    ~CSequence() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_SEQUENCE;
    }

    bool Mark(uint32_t* bitmap, int bitmapSize) override;

    int32_t TrackCount() const;
    // Top-level track i counted from firstTrack, or null.
    CSequenceBaseTrack* TrackAt(int32_t index) const;
    // Replaces the top-level list: each track is put at the front in turn,
    // so the list runs in the reverse order of `list`, as the loader builds
    // it. A track given twice enters once. Parents are left alone.
    void SetTracks(CSequenceBaseTrack* const* list, int32_t count);
};

// The sequence table as tracks, keys and rooms see it: slot i holds the
// sequence whose id is i. Empty until the sequence manager fills it.
struct SequenceTable {
    int32_t count = 0;     // used slots
    int32_t capacity = 0;  // slots
    CSequence** slots = nullptr;

    // The sequence in slot id, or null.
    CSequence* Get(int32_t id) const { return id >= 0 && id < capacity && slots != nullptr ? slots[id] : nullptr; }
};
KILN_STATE_TYPE(SequenceTable, count, capacity, slots)
SequenceTable& Sequence_Table();

// Whether an entry of a room's sequence list gets a sequence element when
// the room is read (the room loader asks, through its hooks): the id names a
// set slot below both the table's used count and its slot count.
bool Sequence_RoomSequenceExists(int32_t id);

// The shutdown of the sequence module: the sequence, instance and curve
// tables are emptied (their objects go to the collector), so that a
// restarted run begins with none.
void Sequence_Shutdown();
