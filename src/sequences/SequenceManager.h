// The two tables of the sequence module, and what plays a sequence.
//
// The sequence table holds every sequence asset (read from the game data or
// made by game code) and the instance table every running sequence instance;
// in both, an entry's index is its id and every entry is a collector root
// while it is in its table. An instance belongs to one sequence element of a
// room layer: the world makes it with the element, steps it and destroys it
// with the element.
//
// A running instance keeps its head (position, direction, speed scale), its
// paused, finished and started state, and the tree of evaluation nodes its
// tracks left at the last step (TrackEvalNode: one node per evaluated track,
// shaped like the track tree), which drawing and game code read.
#pragma once
#include "core/HashMap.h"
#include "sequences/SequenceBase.h"

#include <cstdint>

class CSequence;
class CSequenceBaseTrack;
class Keyframe;

// ---------------------------------------------------------------- track path

// The objects met on the way from the played sequence down to one track or
// key channel (sequence, track, ..., keyframe, channel data, nested
// sequence, track, ...), pushed and popped in pairs by evaluation, set-up
// and drawing alike. Main thread only.
void TrackPath_Push(VTObjectBase* object);
void TrackPath_Pop();
int32_t TrackPath_Depth();
VTObjectBase* TrackPath_At(int32_t index);
// Back to empty (shutdown, and a script error that left it unbalanced).
void TrackPath_Clear();
// Puts the path back to the depth it had when the scope began, however the
// scope ends: game code run inside a walk (Create and Draw events) may raise
// a runtime error through it.
class TrackPathScope {
public:
    TrackPathScope() : m_depth(TrackPath_Depth()) {}
    ~TrackPathScope()
    {
        while (TrackPath_Depth() > m_depth)
            TrackPath_Pop();
    }
    TrackPathScope(const TrackPathScope&) = delete;
    TrackPathScope& operator=(const TrackPathScope&) = delete;

private:
    int32_t m_depth;
};

// A copy of the track path naming one key channel as reached from the played
// sequence, so that the same key met through two nested sequence tracks has
// two entries. The map that holds a key owns its copy (TrackPathKey_Free).
struct TrackPathKey {
    int32_t count = 0;
    VTObjectBase** refs = nullptr;
};
// A copy of the current path (the caller frees it unless a map takes it).
TrackPathKey TrackPathKey_FromPath();
// The current path as a key that borrows the path's own storage, for
// lookups: nothing is allocated, and it is good until the next push.
TrackPathKey TrackPathKey_View();
void TrackPathKey_Free(TrackPathKey& key);

struct TrackPathKeyTraits {
    static uint32_t Hash(const TrackPathKey& key);
    static bool Equal(const TrackPathKey& a, const TrackPathKey& b);
};

// The state of an audio-track key channel an instance plays.
struct TrackAudioState {
    int32_t voice = -1;
    int32_t playDirection = 1;
    int32_t emitter = -1;
};

// The game instance behind an instance-track key channel.
struct TrackInstanceState {
    VTObjectBase* channelData = nullptr;
    int32_t objectOverride = -1;
    int32_t instanceId = -1;
    bool owned = false;
};

using TrackAudioMap = HashMap<TrackPathKey, TrackAudioState, TrackPathKeyTraits>;
using TrackInstanceMap = HashMap<TrackPathKey, TrackInstanceState, TrackPathKeyTraits>;

// ---------------------------------------------------------------- evaluation nodes

// What a track evaluated to at the last step: its local matrix, the values
// of its parameter sub-tracks and the few values of its type. Nodes are made
// once per list position and never deleted by their instance.
class TrackEvalNode : public CSequenceBaseClass {
public:
    CSequenceBaseTrack* track = nullptr;
    float matrix[16] = {};
    float lastHead = -1.0f;
    uint8_t overrideFlags = 0;  // 1 xorigin, 2 yorigin set by script; 4 image speed, 8 image index given
    uint32_t appliedOnceMask = 0;
    uint32_t evaluatedMask = 0;
    float posx = 0.0f, posy = 0.0f;
    float rotation = 0.0f;
    float scalex = 1.0f, scaley = 1.0f;
    float colormultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, blue, alpha
    float coloradd[4] = {};
    float xorigin = 0.0f, yorigin = 0.0f;
    float gain = 1.0f, pitch = 1.0f, falloff = 0.0f;
    float imageindex = 0.0f, imagespeed = 1.0f;
    float imageSpeedFrames = 0.0f;
    // Values of the track's type.
    int32_t spriteIndex = -1;  // graphic
    int32_t emitterIndex = -1, soundIndex = -1;  // audio
    CSequence* sequence = nullptr;  // sequence track: the nested sequence shown
    int32_t sequenceID = -1;
    int32_t instanceID = -4;  // instance track; -4 none
    float frameSizeX = 0.0f, frameSizeY = 0.0f;  // text
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* activeTracks = nullptr;

    // Struct class "SequenceEvalNode" (its properties come with the script views).
    TrackEvalNode();
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_TRACK_EVAL_NODE;
    }
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
};

// ---------------------------------------------------------------- instances

class CSequenceInstance : public CSequenceBaseClass {
public:
    int32_t id = -1;
    TrackEvalNode* activeTracks = nullptr;
    int32_t sequence = -1;
    float headPosition = 0.0f;
    float lastHeadPosition = 0.0f;
    float headDirection = 1.0f;
    float speedScale = 1.0f;
    float volume = 1.0f;
    bool paused = false;
    bool finished = false;
    bool started = false;
    bool wrapped = false;
    int32_t elementID = -1;  // the layer element holding the instance, kept by the world
    TrackAudioMap trackAudio;
    TrackInstanceMap trackInstances;

    // Struct class "SequenceInstance" with its eleven properties.
    CSequenceInstance();
    ~CSequenceInstance() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_SEQUENCE_INSTANCE;
    }
    bool Mark(uint32_t* bitmap, int bitmapSize) override;

    // The sequence played, or null when `sequence` names none.
    CSequence* Sequence() const;
    // Number of top-level evaluation nodes.
    int32_t NodeCount() const;
};

// ---------------------------------------------------------------- tables

class CSequenceManager {
public:
    // A new empty sequence in the first free slot (the table doubles when
    // full), made a collector root; null when no slot can be had.
    static CSequence* CreateSequence();
    // Puts an already made sequence into the first free slot as CreateSequence does.
    static bool InsertSequence(CSequence* sequence);
    // Frees the sequence's slot; nothing for one that is not in the table.
    static void DestroySequence(CSequence* sequence);
    static CSequence* GetSequenceFromID(int32_t id);
    // The first sequence in slot order whose name equals the text (case-sensitive).
    static CSequence* FindSequenceByName(const char* name);
    static bool ContainsSequence(const VTObjectBase* sequence);

    static CSequenceInstance* CreateInstance();
    // Lets the tracked game instances and voices go and frees the slot;
    // nothing for null or an instance outside the table.
    static void DestroyInstance(CSequenceInstance* instance);
    static CSequenceInstance* GetInstanceFromID(int32_t id);
    static int32_t InstanceCount();
    static int32_t InstanceCapacity();

    // Empties both tables, the track path and the queues of crossed keys
    // (their objects go to the collector).
    static void FreeAll();
};

// The asset lookups of sequences (asset kind 11).
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t Sequence_Find(const char* name);

// Turns the event bindings and moment names read from the game data into
// method values; once after the game data is read. Always true.
bool Sequence_Prepare();

// The distinct object indices the sequence's instance tracks make, in the
// order first met (nested sequences included, to the nesting limit).
void Sequence_CollectObjectIndices(const CSequence* sequence, int32_t** indices, int32_t* count);

// How deep sequences nest inside sequence tracks before the walk stops.
constexpr int32_t kSequenceNestingLimit = 32;
// Reports, once per sequence, that the nesting limit stopped a walk through it.
void Sequence_ReportNestingLimit(const CSequence* sequence);
