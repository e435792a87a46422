// Keyframes and keyframe stores. A track holds its animation as keyframes,
// each at a frame position, lasting a number of frames, carrying one
// channel-data object ("key") per channel; what a key holds depends on the
// track type. A store keeps its keyframes in ascending frame order and
// answers the two questions the step and the evaluation ask: which keyframes
// did the head cross between two positions (looping and ping-pong included),
// and which keyframe holds a position.
//
// There is one key class per kind of data. Stores and keyframes are one class
// each, tagged with the key class they were made for: game code can put any
// keyframe into any store and any key into any keyframe, so readers of a key
// ask for the class they expect (CTrackKeyBase::As) and pass over the others.
#pragma once
#include "core/HashMap.h"
#include "sequences/SequenceBase.h"

#include <cstdint>

class CAnimCurve;

enum TrackKeyClass : int32_t {
    KEY_AUDIO,
    KEY_BOOL,
    KEY_COLOUR,
    KEY_GRAPHIC,
    KEY_INSTANCE,
    KEY_MESSAGE_EVENT,
    KEY_MOMENT_EVENT,
    KEY_REAL,
    KEY_SEQUENCE,
    KEY_SPRITE_FRAMES,
    KEY_STRING,
    KEY_TEXT,
    KEY_CLASS_COUNT
};

// Channel data: the common part.
class CTrackKeyBase : public CSequenceBaseClass {
public:
    int32_t channel = -1;  // the channel it is filed under in its keyframe
    const TrackKeyClass keyClass;

    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_TRACK_KEY;
    }
    // The key as class T, or null when it is of another class.
    template <typename T>
    T* As()
    {
        return keyClass == T::kKeyClass ? static_cast<T*>(this) : nullptr;
    }
    // Gives the key the script class of its kind of data.
    virtual void BuildStructView();
    // The script class name of a key class.
    static const char* ClassName(TrackKeyClass keyClass);

protected:
    explicit CTrackKeyBase(TrackKeyClass keyClass);
};

template <TrackKeyClass K>
class CTrackKeyOf : public CTrackKeyBase {
public:
    static constexpr TrackKeyClass kKeyClass = K;
    static bool IsA(const VTObjectBase* object)
    {
        return CTrackKeyBase::IsA(object) && static_cast<const CTrackKeyBase*>(object)->keyClass == K;
    }

protected:
    CTrackKeyOf() : CTrackKeyBase(K) {}
};

class CAudioTrackKey : public CTrackKeyOf<KEY_AUDIO> {
public:
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
    CAudioTrackKey() { BuildStructView(); }
};

class CBoolTrackKey : public CTrackKeyOf<KEY_BOOL> {
public:
    bool value = false;
    CBoolTrackKey() { BuildStructView(); }
};

// A key whose value may run along an animation curve: its own embedded curve
// when it has one, else the curve table's entry curveIndex.
template <TrackKeyClass K>
class CCurveTrackKey : public CTrackKeyOf<K> {
public:
    int32_t hasEmbeddedCurve = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    // Whether the key names a curve at all (a named one may be missing).
    bool HasCurve() const { return curveIndex != -1 || embeddedCurve != nullptr; }
    // The curve the key runs along, or null when it names none or its curve
    // is missing.
    CAnimCurve* Curve() const;
    // Stores the key's own curve (with the barrier).
    void SetEmbeddedCurve(CAnimCurve* curve);
};

class CColorTrackKey : public CCurveTrackKey<KEY_COLOUR> {
public:
    uint32_t colour = 0xFFFFFFFFu;  // alpha in bits 24-31, red 0-7, green 8-15, blue 16-23
    CColorTrackKey() { BuildStructView(); }
};

class CRealTrackKey : public CCurveTrackKey<KEY_REAL> {
public:
    float value = 0.0f;
    CRealTrackKey() { BuildStructView(); }
};

class CGraphicTrackKey : public CTrackKeyOf<KEY_GRAPHIC> {
public:
    int32_t spriteIndex = -1;
    CGraphicTrackKey() { BuildStructView(); }
};

class CInstanceTrackKey : public CTrackKeyOf<KEY_INSTANCE> {
public:
    int32_t objectIndex = -1;
    CInstanceTrackKey() { BuildStructView(); }
};

class CMessageEventKey : public CTrackKeyOf<KEY_MESSAGE_EVENT> {
public:
    int32_t eventCount = 0;
    char** events = nullptr;  // eventCount owned texts (an entry may be null)
    CMessageEventKey() { BuildStructView(); }
    ~CMessageEventKey() override;
    // Replaces the texts by copies of these.
    void SetEvents(const char* const* texts, int32_t count);
};

// Holds the name of its event function until the sequences are prepared,
// which bind the member "event" to the function.
class CMomentEventKey : public CTrackKeyOf<KEY_MOMENT_EVENT> {
public:
    char* eventName = nullptr;
    CMomentEventKey();
    ~CMomentEventKey() override;
};

class CSequenceTrackKey : public CTrackKeyOf<KEY_SEQUENCE> {
public:
    int32_t sequence = -1;  // index in the sequence table
    CSequenceTrackKey() { BuildStructView(); }
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
};

class CSpriteFramesTrackKey : public CTrackKeyOf<KEY_SPRITE_FRAMES> {
public:
    int32_t imageIndex = 0;
    CSpriteFramesTrackKey() { BuildStructView(); }
};

class CStringTrackKey : public CTrackKeyOf<KEY_STRING> {
public:
    char* value = nullptr;
    CStringTrackKey() { BuildStructView(); }
    ~CStringTrackKey() override;
};

class CTextTrackKey : public CTrackKeyOf<KEY_TEXT> {
public:
    char* text = nullptr;
    bool wrap = false;
    int32_t alignment = 0;  // bits 0-7 horizontal, 8 and up vertical
    int32_t fontIndex = -1;
    CTextTrackKey() { BuildStructView(); }
    ~CTextTrackKey() override;
};

// A new key of the class (null for KEY_CLASS_COUNT and above).
CTrackKeyBase* TrackKey_Create(TrackKeyClass keyClass);

// A keyframe's channel map: channel number -> key.
using KeyChannelMap = HashMap<int32_t, CTrackKeyBase*>;

class Keyframe : public CSequenceBaseClass {
public:
    float frame = 0.0f;
    float length = 0.0f;
    bool stretch = false;               // lasts until the next keyframe (the last one: without end)
    bool disabled = false;              // kept for game code; nothing skips a disabled keyframe
    KeyChannelMap* channels = nullptr;  // owned record; the keys are collected objects
    const TrackKeyClass keyClass;       // of the store it was made for
    ListReadCache channelsRead;  // the last "channels" read's array

    // Struct class "SequenceKeyframe"; takes over the map (a new empty one
    // when null).
    Keyframe(TrackKeyClass keyClass, KeyChannelMap* channels);
    ~Keyframe() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_KEYFRAME;
    }

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    // Takes over the stamps of its keys; a keyframe of real keys instead those
    // of the table curves its keys name.
    void Update() override;

    CTrackKeyBase* Channel(int32_t number) const;
    // The key of the first used entry in map order, or null.
    CTrackKeyBase* FirstChannel() const;
};

class CKeyFrameStore : public CSequenceBaseClass {
public:
    Keyframe** keys = nullptr;  // the first `count` in ascending frame order when built by AddKeyframe
    int32_t count = 0;
    int32_t capacity = 0;
    const TrackKeyClass keyClass;

    // Struct class "SequenceKeyframeStore" with its member "keyframes".
    explicit CKeyFrameStore(TrackKeyClass keyClass);
    ~CKeyFrameStore() override;
    static bool IsA(const VTObjectBase* object)
    {
        return object != nullptr && object->objectKind == OBJECT_KIND_KEYFRAME_STORE;
    }

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Update() override;

    int32_t GetNumKeys() const { return count; }
    // Inserts a new keyframe in frame order, taking over `channels`. False,
    // with nothing changed and the map still the caller's, when a keyframe
    // at exactly that frame exists (or the store cannot grow).
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels);
    // The keyframes the head met moving from `from` to `to` in a sequence of
    // `length` frames played in loop mode `mode` (0 none, 1 loop, 2
    // ping-pong), as at most two spans first[k]..last[k] in the order the
    // head met them (-1 in both for a span not needed). `stepInverse` is the
    // reciprocal of the head's advance per step, `direction` the direction
    // after the step, `wrapped` whether the head wrapped or bounced in it.
    bool FindKeysInRange(int32_t mode, float stepInverse, float length, float from, float to, float direction,
                         int32_t first[2], int32_t last[2], bool inclusiveEnds, bool wrapped) const;
    // One span between positions a and b.
    bool FindKeysInSpan(float a, float b, int32_t& first, int32_t& last, float direction, bool inclusiveEnds,
                        float endPosition) const;
    // The keyframe whose span holds the position, or -1.
    int32_t FindKeyAt(float position, float sequenceLength) const;

    // The "keyframes" list as game code reads it: all keyframes, or keyframe
    // `index` (raising the index error outside the list).
    void GetKeysValue(RValue& result, int64_t index) const;
    // The list replaced from an array of keyframes, as given (neither sorted
    // nor stamped); raises the property's errors.
    void SetKeysFromValue(const RValue* value, int64_t index);
};
