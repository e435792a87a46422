// The struct views of keyframes and of the channel data of every key class.
#include "sequences/SequenceViews.h"

#include "core/GC.h"
#include "script/RuntimeError.h"
#include "sequences/AnimCurve.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequenceProperty.h"

#include <iterator>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- keyframes

// Read whole, the channels come in channel order; by index, in the map's own
// order, as they always have.
void ReadChannels(Keyframe& keyframe, RValue& result, int64_t index)
{
    // A keyframe holds a handful of channels: they are gathered on the stack.
    constexpr int32_t kOnStack = 16;
    // A keyframe usually has few channels, so up to sixteen key pointers fit in this stack buffer
    // and no allocation is needed.
    CTrackKeyBase* onStack[kOnStack];
    std::vector<CTrackKeyBase*> onHeap;
    const int32_t count = keyframe.channels->Count();
    CTrackKeyBase** keys = onStack;
    // With more than sixteen channels, the pointers go into the heap vector instead, sized to the
    // map's Count().
    if (count > kOnStack) {
        onHeap.resize(size_t(count));
        keys = onHeap.data();
    }
    // Read whole, each key is placed among those gathered so far as it comes:
    // the order an exchange sort of neighbours gives (keys of one channel in
    // map order) without a second pass.
    const bool sorted = index == ARRAY_INDEX_NONE;
    // n counts the keys gathered so far and is the length passed on at the end.
    int32_t n = 0;
    keyframe.channels->ForEach([&](KeyChannelMap::Element& e) {
        // If the map yields more elements than Count() reported, the extra ones are skipped so
        // writes stay inside the buffer.
        if (n >= count) return;
        int32_t at = n++;
        // Insertion step: each new key moves left past every gathered key with a larger channel.
        // Example: channels arriving 3, 1, 2 give [3], then [1,3], then [1,2,3]. The strict >
        // keeps equal channels in arrival order.
        if (sorted)
            for (; at > 0 && keys[at - 1]->channel > e.value->channel; --at)
                keys[at] = keys[at - 1];
        keys[at] = e.value;
    });
    // An indexed read picks the index-th key in map order and sets the result only when
    // IndexInRange accepts the index against n.
    if (!sorted) {
        if (seqprop::IndexInRange(index, n)) Result_SetObject(result, keys[index]);
        return;
    }
    // The whole read reuses the keyframe's channelsRead list to build the script array of the n
    // sorted keys.
    ObjectList_ToArrayReusing(result, keyframe.channelsRead, reinterpret_cast<VTObjectBase* const*>(keys), n);
}

// Channel data of another class than the keyframe's would be read as the
// wrong kind of key: it is refused like an entry that is no channel data.
void WriteChannels(Keyframe& keyframe, const RValue* value, int64_t index)
{
    // Only whole-array assignment is supported; an indexed write raises an error and changes
    // nothing.
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the channels property");
        return;
    }
    // ArrayToTake returns null for a value it refuses, and the write stops there.
    RefDynamicArrayOfRValue* array = seqprop::ArrayToTake(value, "Invalid array passed to channels property");
    if (array == nullptr) return;
    // Every entry is checked before the map is touched, so one bad entry leaves the old channels
    // in place.
    for (int32_t i = 0; i < array->length; ++i) {
        auto* key = static_cast<CTrackKeyBase*>(seqprop::ElementOfKind(array, i, OBJECT_KIND_TRACK_KEY));
        if (key == nullptr || key->keyClass != keyframe.keyClass) {
            RuntimeError("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
    }
    // The old channel data are dropped, not destroyed.
    keyframe.channels->Clear();
    // Each key is stored under its own channel number, not its position in the array.
    for (int32_t i = 0; i < array->length; ++i) {
        auto* key = static_cast<CTrackKeyBase*>(array->items[i].obj);
        keyframe.channels->Insert(key->channel, key);
        // The barrier records that the keyframe now refers to this key.
        GC_WriteBarrier(&keyframe, key);
    }
}

// The four scalar rows map straight to Keyframe fields. The channels row goes through ReadChannels
// and WriteChannels.
const StructProperty kKeyframeRows[] = {
    seqprop::FieldRow<&Keyframe::frame>("frame"),
    seqprop::FieldRow<&Keyframe::length>("length"),
    seqprop::FieldRow<&Keyframe::stretch>("stretch"),
    seqprop::FieldRow<&Keyframe::disabled>("disabled"),
    seqprop::ArrayRow<Keyframe, ReadChannels, WriteChannels>("channels"),
};

// ---------------------------------------------------------------- channel data

constexpr StructProperty kChannelRow = seqprop::FieldRow<&CTrackKeyBase::channel>("channel");

// Text keys: bits 0-7 of the alignment are horizontal, 8-15 vertical.
void ReadAlignmentH(CTextTrackKey& key, RValue& result) { Result_SetReal(result, key.alignment & 0xFF); }
// Only the low byte is replaced. Example: alignment 0x0201 written with 5 becomes 0x0205.
void WriteAlignmentH(CTextTrackKey& key, const RValue* value)
{
    key.alignment = (key.alignment & ~0xFF) | (RValue_ToInt32(value) & 0xFF);
}
// Everything above bit 7 is returned, so 0x0205 reads as 2.
void ReadAlignmentV(CTextTrackKey& key, RValue& result) { Result_SetReal(result, key.alignment >> 8); }
void WriteAlignmentV(CTextTrackKey& key, const RValue* value)
{
    // The horizontal byte is kept and the new value's low 8 bits go to bits 8-15; bits above 15
    // are cleared. Example: 0x0205 written with 1 becomes 0x0105.
    key.alignment = (key.alignment & 0xFF) | ((RValue_ToInt32(value) & 0xFF) << 8);
}

// An indexed read outside [0, eventCount) raises an error and leaves the result unset. A null
// event text reads as an empty string.
void ReadEvents(CMessageEventKey& key, RValue& result, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index >= key.eventCount) {
            RuntimeError("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(index),
                         key.eventCount);
            return;
        }
        Result_SetString(result, key.events[index] != nullptr ? key.events[index] : "");
        return;
    }
    RValue array = RValue_Undefined();
    // The whole read starts from an empty array and appends one string per event, in stored order.
    Array_CreateReals(&array, 0);
    for (int32_t i = 0; i < key.eventCount; ++i) {
        RValue text = RValue_Undefined();
        RValue_SetString(&text, key.events[i] != nullptr ? key.events[i] : "");
        Array_Append(&array, &text);
        RValue_Free(&text);
    }
    Result_Set(result, array);
}

// As with channels, only whole-array assignment is accepted.
void WriteEvents(CMessageEventKey& key, const RValue* value, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("Can't currently set an individual element of the events property");
        return;
    }
    RefDynamicArrayOfRValue* array = seqprop::ArrayToTake(value, "Invalid array passed to events property");
    if (array == nullptr) return;
    // These pointers point into the script array's strings; SetEvents duplicates each one, so the
    // key does not keep them.
    std::vector<const char*> texts;
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& element = array->items[i];
        // Any entry that is not a non-null string aborts the write before SetEvents, so the key's
        // events stay as they were.
        if (element.Kind() != KIND_STRING || element.str == nullptr || element.str->text == nullptr) {
            RuntimeError("Entry %d in array passed to events property is not a string", i);
            return;
        }
        texts.push_back(element.str->text);
    }
    key.SetEvents(texts.data(), static_cast<int32_t>(texts.size()));
}

// The key stores a sequence id; an id missing from the sequence table reads as -1.
void ReadSequence(CSequenceTrackKey& key, RValue& result)
{
    if (CSequence* sequence = Sequence_Table().Get(key.sequence))
        Result_SetObject(result, sequence);
    else
        Result_SetReal(result, -1.0);
}

// An object value must be a CSequence, and its id is taken. A number must name an entry in the
// sequence table. Anything else raises an error and leaves key.sequence unchanged.
void WriteSequence(CSequenceTrackKey& key, const RValue* value)
{
    int32_t id = -1;
    if (value->Kind() == KIND_OBJECT) {
        if (CSequence::IsA(value->obj)) id = static_cast<CSequence*>(value->obj)->id;
    } else if (Sequence_Table().Get(RValue_ToInt32(value)) != nullptr) {
        id = RValue_ToInt32(value);
    }
    if (id == -1) {
        RuntimeError("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    key.sequence = id;
}

// Real and colour keys run along a curve: their own (one outside the curve
// table) or one of the table's by id.
template <class Key>
void ReadCurve(Key& key, RValue& result)
{
    // The embedded curve is used only when the flag is set and the pointer is non-null; otherwise
    // curveIndex is looked up in the curve table. A key with neither reads as -1.
    CAnimCurve* curve = key.hasEmbeddedCurve != 0 && key.embeddedCurve != nullptr
        ? key.embeddedCurve
        : CAnimCurveManager::GetCurve(key.curveIndex);
    if (curve != nullptr)
        Result_SetObject(result, curve);
    else
        Result_SetReal(result, -1.0);
}

template <class Key>
void ForgetCurve(Key& key)
{
    // Clears both the embedded link and the table index, so the key is no longer tied to a curve.
    key.hasEmbeddedCurve = 0;
    key.embeddedCurve = nullptr;
    key.curveIndex = -1;
}

template <class Key>
void WriteCurve(Key& key, const RValue* value)
{
    // An object must be a CAnimCurve; a number is looked up in the curve table.
    CAnimCurve* curve = value->Kind() == KIND_OBJECT
        ? (CAnimCurve::IsA(value->obj) ? static_cast<CAnimCurve*>(value->obj) : nullptr)
        : CAnimCurveManager::GetCurve(RValue_ToInt32(value));
    if (curve == nullptr) {
        RuntimeError("Invalid curve passed to curve property of keyframe channel");
        return;
    }
    // Both links are cleared first, so exactly one of them is set afterwards.
    ForgetCurve(key);
    // An id of -1 marks a curve outside the table; it is kept as the key's embedded curve, while a
    // table curve is kept by id.
    if (curve->id == -1) {
        key.embeddedCurve = curve;
        key.hasEmbeddedCurve = 1;
    } else {
        key.curveIndex = curve->id;
    }
    // The barrier covers the new reference for either kind of link.
    GC_WriteBarrier(&key, curve);
}

// The script number is narrowed to float. Setting a plain value drops any curve the key ran along.
void WriteRealValue(CRealTrackKey& key, const RValue* value)
{
    key.value = static_cast<float>(RValue_ToReal(value));
    ForgetCurve(key);
}

// [alpha, red, green, blue], each 0 to 1.
float ColourComponent(uint32_t colour, int component)
{
    // Alpha is the top byte and red the bottom one. Example: 0x80FF0000 gives alpha 0x80/255 ≈
    // 0.502, red 0, green 0 and blue 1.
    static constexpr int kShift[4] = {24, 0, 8, 16};
    return static_cast<float>((colour >> kShift[component]) & 0xFF) / 255.0f;
}

void ReadColour(CColorTrackKey& key, RValue& result, int64_t index)
{
    // Indexes 0 to 3 select alpha, red, green and blue; anything else raises an error.
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index > 3) {
            RuntimeError("trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
            return;
        }
        Result_SetReal(result, ColourComponent(key.colour, int(index)));
        return;
    }
    RValue array = RValue_Undefined();
    // The whole read is a four-element array in the same [alpha, red, green, blue] order.
    Array_CreateReals(&array, 4, double(ColourComponent(key.colour, 0)), double(ColourComponent(key.colour, 1)),
                      double(ColourComponent(key.colour, 2)), double(ColourComponent(key.colour, 3)));
    Result_Set(result, array);
}

void WriteColour(CColorTrackKey& key, const RValue* value, int64_t index)
{
    // NoIndex refuses indexed writes; the key is then left as it was.
    if (!seqprop::NoIndex(index)) return;
    uint32_t colour;
    if (value->Kind() == KIND_ARRAY) {
        const RefDynamicArrayOfRValue* array = value->arr;
        // An array value must have exactly four items, in [alpha, red, green, blue] order.
        if (array == nullptr || array->length != 4 || array->items == nullptr) {
            RuntimeError("Invalid array passed to color property");
            return;
        }
        uint32_t byte[4];
        for (int i = 0; i < 4; ++i)
            byte[i] = static_cast<uint32_t>(static_cast<int64_t>(RValue_ToReal(&array->items[i]) * 255.0)) & 0xFF;
        // The bytes are packed to match ColourComponent: red in bits 0-7, green 8-15, blue 16-23,
        // alpha 24-31.
        colour = byte[1] | (byte[2] << 8) | (byte[3] << 16) | (byte[0] << 24);
    } else {
        // Any value that is not an array is turned into a packed colour word by ColourWord.
        colour = seqprop::ColourWord(value);
    }
    key.colour = colour;
    // Like a real key's value, a written colour drops any curve.
    ForgetCurve(key);
}

// Moment keys expose only their channel.
const StructProperty kMomentRows[] = {kChannelRow};
const StructProperty kAudioRows[] = {kChannelRow, seqprop::FieldRow<&CAudioTrackKey::soundIndex>("soundIndex"),
                                     seqprop::FieldRow<&CAudioTrackKey::emitterIndex>("emitterIndex"),
                                     seqprop::FieldRow<&CAudioTrackKey::playbackMode>("playbackMode")};
const StructProperty kBoolRows[] = {kChannelRow, seqprop::FieldRow<&CBoolTrackKey::value>("value")};
// The color and colour rows share the same reader and writer, so either spelling reads and writes
// the same packed word.
const StructProperty kColourRows[] = {
    kChannelRow,
    seqprop::ArrayRow<CColorTrackKey, ReadColour, WriteColour>("color"),
    seqprop::ArrayRow<CColorTrackKey, ReadColour, WriteColour>("colour"),
    seqprop::Row<CColorTrackKey, ReadCurve<CColorTrackKey>, WriteCurve<CColorTrackKey>>("curve"),
};
const StructProperty kGraphicRows[] = {kChannelRow, seqprop::FieldRow<&CGraphicTrackKey::spriteIndex>("spriteIndex")};
const StructProperty kInstanceRows[] = {kChannelRow, seqprop::FieldRow<&CInstanceTrackKey::objectIndex>("objectIndex")};
const StructProperty kMessageRows[] = {kChannelRow,
                                       seqprop::ArrayRow<CMessageEventKey, ReadEvents, WriteEvents>("events")};
// value is read straight from the field but written through WriteRealValue, so assigning it also
// clears the curve.
const StructProperty kRealRows[] = {
    kChannelRow,
    seqprop::Row<CRealTrackKey, seqprop::ReadField<&CRealTrackKey::value>, WriteRealValue>("value"),
    seqprop::Row<CRealTrackKey, ReadCurve<CRealTrackKey>, WriteCurve<CRealTrackKey>>("curve"),
};
const StructProperty kSequenceRows[] = {kChannelRow,
                                        seqprop::Row<CSequenceTrackKey, ReadSequence, WriteSequence>("sequence")};
const StructProperty kSpriteFramesRows[] = {kChannelRow, seqprop::FieldRow<&CSpriteFramesTrackKey::imageIndex>("imageIndex")};
const StructProperty kStringRows[] = {kChannelRow, seqprop::FieldRow<&CStringTrackKey::value>("value")};
const StructProperty kTextRows[] = {
    kChannelRow,
    seqprop::FieldRow<&CTextTrackKey::text>("text"),
    seqprop::FieldRow<&CTextTrackKey::wrap>("wrap"),
    seqprop::Row<CTextTrackKey, ReadAlignmentV, WriteAlignmentV>("alignmentV"),
    seqprop::Row<CTextTrackKey, ReadAlignmentH, WriteAlignmentH>("alignmentH"),
    seqprop::FieldRow<&CTextTrackKey::fontIndex>("fontIndex"),
};

// N comes from the array's own size, so adding a row needs no count kept by hand.
template <size_t N>
constexpr SequenceViewRows RowsOf(const StructProperty (&rows)[N])
{
    return {rows, int(N)};
}

}  // namespace

// One row table serves every keyframe, whatever its key class.
SequenceViewRows SequenceView_KeyframeRows() { return RowsOf(kKeyframeRows); }

// Each key class gets its own row table. Moment keys, KEY_CLASS_COUNT and any value not listed
// fall through to the channel-only moment rows.
SequenceViewRows SequenceView_KeyRows(TrackKeyClass keyClass)
{
    switch (keyClass) {
    case KEY_AUDIO: return RowsOf(kAudioRows);
    case KEY_BOOL: return RowsOf(kBoolRows);
    case KEY_COLOUR: return RowsOf(kColourRows);
    case KEY_GRAPHIC: return RowsOf(kGraphicRows);
    case KEY_INSTANCE: return RowsOf(kInstanceRows);
    case KEY_MESSAGE_EVENT: return RowsOf(kMessageRows);
    case KEY_REAL: return RowsOf(kRealRows);
    case KEY_SEQUENCE: return RowsOf(kSequenceRows);
    case KEY_SPRITE_FRAMES: return RowsOf(kSpriteFramesRows);
    case KEY_STRING: return RowsOf(kStringRows);
    case KEY_TEXT: return RowsOf(kTextRows);
    case KEY_MOMENT_EVENT:
    case KEY_CLASS_COUNT: break;
    }
    return RowsOf(kMomentRows);
}
