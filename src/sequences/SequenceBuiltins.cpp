/*
 * Implements the sequence builtins. Each handler presets its result, usually to -1, and checks the
 * argument count. It then resolves its first argument through Sequence_FromValue or
 * SequenceTrack_FromValue, and finally reads or writes a few fields or makes a new object. Read
 * results are numbers, texts, new arrays of reals (ids or object indices), or, for a keyframe, the
 * id of a new ds map built from the keyframe's first channel. The constructors turn a type number
 * into a track or key class and return the new struct. InitSequenceFunctions registers every
 * handler in kRows with the argument count it expects.
 */
#include "sequences/SequenceBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "data/DsPool.h"
#include "script/RuntimeError.h"
#include "sequences/AnimCurve.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"

#include <cstdint>

namespace {

// The key class of a type number of the keyframe constructors; the count
// (no class) for the numbers that name only a track kind, or nothing.
TrackKeyClass KeyClassOfNumber(int32_t type)
{
    // Most track numbers map to the key class of the same kind. 15 and 16 have no track constant
    // in this switch; they select the message and moment event keys. Every other number falls to
    // KEY_CLASS_COUNT, which the callers treat as no class.
    switch (type) {
    case TRACK_GRAPHIC: return KEY_GRAPHIC;
    case TRACK_AUDIO: return KEY_AUDIO;
    case TRACK_REAL: return KEY_REAL;
    case TRACK_COLOUR: return KEY_COLOUR;
    case TRACK_BOOL: return KEY_BOOL;
    case TRACK_STRING: return KEY_STRING;
    case TRACK_SEQUENCE: return KEY_SEQUENCE;
    case TRACK_SPRITE_FRAMES: return KEY_SPRITE_FRAMES;
    case TRACK_INSTANCE: return KEY_INSTANCE;
    case 15: return KEY_MESSAGE_EVENT;
    case 16: return KEY_MOMENT_EVENT;
    case TRACK_TEXT: return KEY_TEXT;
    default: return KEY_CLASS_COUNT;
    }
}

// True when the call gave exactly `need` arguments; otherwise the runtime
// error "<builtin>() - wrong number of arguments".
bool CountIs(int argc, int need)
{
    // Callers return as soon as this is false, so the result keeps its preset value.
    if (argc == need) return true;
    RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
    return false;
}

// The result as a new array of reals.
struct RealArray {
    RValue value;
    // Starts with zero elements. Each Add appends one real, so the final length equals the number
    // of Add calls.
    RealArray() { Array_CreateReals(&value, 0); }
    void Add(double d)
    {
        const RValue item = RValue_Real(d);
        Array_Append(&value, &item);
    }
    void Into(RValue& result) { Result_Set(result, value); }
};

// Follows the next links from `first`, so the ids come out in list order. A null `first` gives an
// empty array rather than -1.
void SetTrackIds(RValue& result, const CSequenceBaseTrack* first)
{
    RealArray ids;
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->next)
        ids.Add(t->id);
    ids.Into(result);
}

// ---------------------------------------------------------------- sequences

KILN_BUILTIN(sequence_create)
{
    // The -1 stays as the result when creation fails, so scripts see -1 along with the runtime
    // error.
    Result_SetReal(result, -1.0);
    CSequence* sequence = CSequenceManager::CreateSequence();
    if (sequence == nullptr) {
        RuntimeError("%s() - could not create new sequence", CurrentBuiltinName());
        return;
    }
    Result_SetObject(result, sequence);
}

KILN_BUILTIN(sequence_destroy)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - requires a sequence ID or object", CurrentBuiltinName());
        return;
    }
    // A struct, a name or an id is accepted, as Sequence_FromValue resolves it.
    CSequence* sequence = Sequence_FromValue(args, 0);
    if (sequence == nullptr) {
        RuntimeError("%s() - specified sequence not valid", CurrentBuiltinName());
        return;
    }
    // Sequence_Load sets createdInIDE on every sequence it reads, so only sequences made at run
    // time can be destroyed here.
    if (sequence->createdInIDE) {
        RuntimeError("%s() - can't delete a sequence created in the IDE", CurrentBuiltinName());
        return;
    }
    CSequenceManager::DestroySequence(sequence);
}

// Names are not looked up here: a text is read as an id.
KILN_BUILTIN(sequence_exists)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - requires a sequence ID or struct", CurrentBuiltinName());
        return;
    }
    bool exists;
    // A struct counts only when it is a sequence and is still in the manager's table, so the
    // struct of a destroyed sequence gives 0. Any other value is converted to an id.
    if (args[0].Kind() == KIND_OBJECT)
        exists = CSequence::IsA(args[0].obj) && CSequenceManager::ContainsSequence(args[0].obj);
    else
        exists = CSequenceManager::GetSequenceFromID(VTGetInt32(args, 0)) != nullptr;
    // Unlike the getters, a missing sequence gives 0 here instead of leaving -1.
    Result_SetReal(result, exists ? 1.0 : 0.0);
}

KILN_BUILTIN(sequence_get)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s() - requires a sequence ID", CurrentBuiltinName());
        return;
    }
    CSequence* sequence = Sequence_FromValue(args, 0);
    if (sequence == nullptr) {
        RuntimeError("%s() - specified sequence not valid", CurrentBuiltinName());
        return;
    }
    Result_SetObject(result, sequence);
}

// The getters and setters of one sequence: preset -1, the count, the
// sequence (none: silent, nothing changed).
CSequence* SequenceOfCall(RValue& result, int argc, RValue* args, int need)
{
    Result_SetReal(result, -1.0);
    // A wrong count raises the runtime error. A right count with an unknown sequence returns null
    // silently, and the result stays -1.
    if (!CountIs(argc, need)) return nullptr;
    return Sequence_FromValue(args, 0);
}

KILN_BUILTIN(sequence_get_name)
{
    // A sequence without a name reads as the empty text.
    if (const CSequence* s = SequenceOfCall(result, argc, args, 1))
        Result_SetString(result, s->name != nullptr ? s->name : "");
}

KILN_BUILTIN(sequence_get_length)
{
    if (const CSequence* s = SequenceOfCall(result, argc, args, 1)) Result_SetReal(result, s->length);
}

KILN_BUILTIN(sequence_get_fps)
{
    if (const CSequence* s = SequenceOfCall(result, argc, args, 1)) Result_SetReal(result, s->playbackSpeed);
}

KILN_BUILTIN(sequence_get_loopmode)
{
    if (const CSequence* s = SequenceOfCall(result, argc, args, 1)) Result_SetReal(result, s->loopmode);
}

// The setters write the fields as given, without a change stamp and also on
// a sequence of the game data.
KILN_BUILTIN(sequence_name)
{
    CSequence* s = SequenceOfCall(result, argc, args, 2);
    if (s == nullptr) return;
    // The new name is copied before the old one is freed, so passing the sequence's own name back
    // in still reads valid memory.
    char* copy = String_Duplicate(VTGetString(args, 1));
    MemoryManager::Free(s->name);
    s->name = copy;
}

KILN_BUILTIN(sequence_length)
{
    CSequence* s = SequenceOfCall(result, argc, args, 2);
    if (s == nullptr) return;
    const int32_t length = VTGetInt32(args, 1);
    // The length is taken as an integer, and anything not above zero stores 0. For example, -5
    // gives 0.0 and 30 gives 30.0.
    s->length = length > 0 ? static_cast<float>(length) : 0.0f;
}

KILN_BUILTIN(sequence_fps)
{
    CSequence* s = SequenceOfCall(result, argc, args, 2);
    if (s == nullptr) return;
    const float fps = VTGetFloat(args, 1);
    // Zero or negative rates store 0. A NaN also fails the > test and stores 0.
    s->playbackSpeed = fps > 0.0f ? fps : 0.0f;
}

KILN_BUILTIN(sequence_loopmode)
{
    CSequence* s = SequenceOfCall(result, argc, args, 2);
    // The loop mode is stored without any range check.
    if (s != nullptr) s->loopmode = VTGetInt32(args, 1);
}

KILN_BUILTIN(sequence_get_tracks)
{
    if (const CSequence* s = SequenceOfCall(result, argc, args, 1)) SetTrackIds(result, s->firstTrack);
}

KILN_BUILTIN(sequence_get_objects)
{
    const CSequence* s = SequenceOfCall(result, argc, args, 1);
    if (s == nullptr) return;
    int32_t* indices = nullptr;
    int32_t count = 0;
    // The index block comes back from Sequence_CollectObjectIndices and is freed below once its
    // values are copied into the array.
    Sequence_CollectObjectIndices(s, &indices, &count);
    RealArray objects;
    for (int32_t i = 0; i < count; ++i)
        objects.Add(indices[i]);
    // Freed only after the copy loop, because the array holds reals and not the block.
    MemoryManager::Free(indices);
    objects.Into(result);
}

// ---------------------------------------------------------------- tracks

CSequenceBaseTrack* TrackOfCall(RValue& result, int argc, RValue* args, int need, double preset)
{
    // The caller picks the preset. For an unknown track, numkeyframes and get_tracks leave 0,
    // while the other track getters leave -1.
    Result_SetReal(result, preset);
    if (!CountIs(argc, need)) return nullptr;
    return SequenceTrack_FromValue(args, 0);
}

KILN_BUILTIN(sequence_track_get_name)
{
    if (const CSequenceBaseTrack* t = TrackOfCall(result, argc, args, 1, -1.0))
        Result_SetString(result, t->name != nullptr ? t->name : "");
}

KILN_BUILTIN(sequence_track_get_type)
{
    if (const CSequenceBaseTrack* t = TrackOfCall(result, argc, args, 1, -1.0)) Result_SetReal(result, t->type);
}

KILN_BUILTIN(sequence_track_get_numkeyframes)
{
    if (CSequenceBaseTrack* t = TrackOfCall(result, argc, args, 1, 0.0)) Result_SetReal(result, t->GetNumKeyframes());
}

KILN_BUILTIN(sequence_track_get_tracks)
{
    if (const CSequenceBaseTrack* t = TrackOfCall(result, argc, args, 1, 0.0)) SetTrackIds(result, t->firstTrack);
}

KILN_BUILTIN(sequence_track_get_animcurves)
{
    const CSequenceBaseTrack* t = TrackOfCall(result, argc, args, 1, -1.0);
    if (t == nullptr) return;
    RealArray ids;
    // A null slot still adds -1, so the array's length equals curveCount and its positions line up
    // with the track's curve slots.
    for (int32_t i = 0; i < t->curveCount; ++i)
        ids.Add(t->curves[i] != nullptr ? t->curves[i]->id : -1);
    ids.Into(result);
}

// The id of the curve a real key runs along: its track's own curve of that
// id when the key embeds it, else the table's; -1 when none is found.
double CurveIdOf(const CSequenceBaseTrack* track, const CRealTrackKey* key)
{
    // A curveIndex of -1 means no curve, and neither lookup is tried.
    if (key->curveIndex == -1) return -1.0;
    // For an embedded curve, the index picks among the track's own curves. Otherwise it indexes
    // the global curve table. Either way the result is the curve's id, not the index.
    const CAnimCurve* curve =
        key->hasEmbeddedCurve != 0 ? track->FindOwnedCurve(key->curveIndex) : CAnimCurveManager::GetCurve(key->curveIndex);
    return curve != nullptr ? curve->id : -1.0;
}

// A new map of the keyframe's four fields, then the given (key, number,
// text or null) triples of its channel data.
template <typename... Entries>
int32_t KeyframeMapOf(const Keyframe* k, Entries... entries)
{
    // The length given to DsMap_CreateFromPairs is 4 plus the number of triples. A real key adds
    // two triples, so its map has 6 entries.
    static_assert(sizeof...(Entries) % 3 == 0, "entries come in triples");
    // The typed null lets `none` travel through the variadic list as a text pointer. A null text
    // marks the entry as a number.
    const char* const none = nullptr;
    return DsMap_CreateFromPairs(4 + int(sizeof...(Entries) / 3), "key", double(k->frame), none, "length",
                                 double(k->length), none, "stretch", k->stretch ? 1.0 : 0.0, none, "disabled",
                                 k->disabled ? 1.0 : 0.0, none, entries...);
}

// The map describing a keyframe by its first channel; -1 when the track type
// has no layout or the channel is not of the type's class (game code can put
// any key into any keyframe).
int32_t KeyframeMap(const CSequenceBaseTrack* track, const Keyframe* k, CTrackKeyBase* key)
{
    const char* const none = nullptr;
    // Switches on the track's declared type, then checks with As<> that the channel really has
    // that key class. A mismatch breaks out to -1.
    switch (track->type) {
    case TRACK_GRAPHIC:
        if (auto* g = key->As<CGraphicTrackKey>()) return KeyframeMapOf(k, "sprite_index", double(g->spriteIndex), none);
        break;
    case TRACK_AUDIO:
        if (auto* a = key->As<CAudioTrackKey>())
            return KeyframeMapOf(k, "sound_index", double(a->soundIndex), none, "emitter_index",
                                 double(a->emitterIndex), none, "mode", double(a->playbackMode), none);
        break;
    case TRACK_REAL:
        if (auto* r = key->As<CRealTrackKey>())
            return KeyframeMapOf(k, "value", double(r->value), none, "curve_index", CurveIdOf(track, r), none);
        break;
    case TRACK_COLOUR:
        if (auto* c = key->As<CColorTrackKey>()) return KeyframeMapOf(k, "value", double(c->colour), none);
        break;
    case TRACK_BOOL:
        if (auto* b = key->As<CBoolTrackKey>()) return KeyframeMapOf(k, "value", b->value ? 1.0 : 0.0, none);
        break;
    case TRACK_STRING:
        // A null text would make the entry a number.
        if (auto* s = key->As<CStringTrackKey>())
            return KeyframeMapOf(k, "value", 0.0, static_cast<const char*>(s->value != nullptr ? s->value : ""));
        break;
    case TRACK_SEQUENCE:
        if (auto* q = key->As<CSequenceTrackKey>()) return KeyframeMapOf(k, "sequence_index", double(q->sequence), none);
        break;
    case TRACK_INSTANCE:
        if (auto* i = key->As<CInstanceTrackKey>())
            return KeyframeMapOf(k, "object_index", double(i->objectIndex), none);
        break;
    case TRACK_TEXT:
        if (auto* t = key->As<CTextTrackKey>())
            return KeyframeMapOf(k, "text", 0.0, static_cast<const char*>(t->text != nullptr ? t->text : ""), "wrap",
                                 t->wrap ? 1.0 : 0.0, none, "alignmentV", double((t->alignment >> 8) & 0xFF), none,
                                 "alignmentH", double(t->alignment & 0xFF), none, "font_index",
                                 double(t->fontIndex), none);
        break;
    default: break;
    }
    return -1;
}

KILN_BUILTIN(sequence_track_get_keyframe)
{
    Result_SetReal(result, -1.0);
    if (!CountIs(argc, 2)) return;
    const int32_t index = VTGetInt32(args, 1);
    // Negative indices stop before any lookup. The upper bound is checked once the track is found.
    if (index < 0) return;
    CSequenceBaseTrack* track = SequenceTrack_FromValue(args, 0);
    if (track == nullptr || index >= track->GetNumKeyframes()) return;
    // EffectiveStore can return a linked track's store, so the index is checked again against that
    // store's own count before it is used.
    const CKeyFrameStore* store = track->EffectiveStore();
    const Keyframe* keyframe = store != nullptr && index < store->count ? store->keys[index] : nullptr;
    // A keyframe without channels has nothing to describe.
    CTrackKeyBase* key = keyframe != nullptr ? keyframe->FirstChannel() : nullptr;
    if (key == nullptr) return;
    const int32_t map = KeyframeMap(track, keyframe, key);
    // A negative map id means no layout or a class mismatch, and -1 stays. Otherwise the result is
    // the new map's id.
    if (map >= 0) Result_SetReal(result, map);
}

// ---------------------------------------------------------------- constructors

KILN_BUILTIN(sequence_track_new)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError_Text("sequencetrack_new() - requires a type parameter");
        return;
    }
    // Message and moment keys belong to the sequence itself, not to a track.
    const int32_t type = VTGetInt32(args, 0);
    // 15 and 16 are refused before Track_Create is called. A number that Track_Create cannot build
    // also gives null, and both cases report the same error.
    CSequenceBaseTrack* track = type == 15 || type == 16 ? nullptr : Track_Create(type);
    if (track == nullptr) {
        RuntimeError_Text("Unsupported track type");
        return;
    }
    Result_SetObject(result, track);
}

// The key class of the type argument; the count after "Unsupported keyframe
// type" for a number without one.
TrackKeyClass KeyClassArgument(int argc, RValue* args, const char* wrongCount)
{
    if (argc != 1) {
        RuntimeError_Text(wrongCount);
        return KEY_CLASS_COUNT;
    }
    // A wrong count also returns KEY_CLASS_COUNT after its own error, so callers need a single
    // check for both failures.
    const TrackKeyClass keyClass = KeyClassOfNumber(VTGetInt32(args, 0));
    if (keyClass == KEY_CLASS_COUNT) RuntimeError_Text("Unsupported keyframe type");
    return keyClass;
}

KILN_BUILTIN(sequence_keyframe_new)
{
    Result_SetReal(result, -1.0);
    const TrackKeyClass keyClass = KeyClassArgument(argc, args, "sequencekeyframe_new() - requires a type parameter");
    // The new keyframe starts with a null channel map.
    if (keyClass != KEY_CLASS_COUNT) Result_SetObject(result, new Keyframe(keyClass, nullptr));
}

KILN_BUILTIN(sequence_keyframedata_new)
{
    Result_SetReal(result, -1.0);
    const TrackKeyClass keyClass =
        KeyClassArgument(argc, args, "sequencekeyframedata_new() - requires a type parameter");
    if (keyClass != KEY_CLASS_COUNT) Result_SetObject(result, TrackKey_Create(keyClass));
}

// Each row holds the script name, the handler and the argument count. Every count agrees with the
// handler's own argc or CountIs check, where the handler has one.
const BuiltinRow kRows[] = {
    {"sequence_length", sequence_length, 2},
    {"sequence_fps", sequence_fps, 2},
    {"sequence_loopmode", sequence_loopmode, 2},
    {"sequence_name", sequence_name, 2},
    {"sequence_get_length", sequence_get_length, 1},
    {"sequence_get_fps", sequence_get_fps, 1},
    {"sequence_get_loopmode", sequence_get_loopmode, 1},
    {"sequence_get_name", sequence_get_name, 1},
    {"sequence_get_tracks", sequence_get_tracks, 1},
    {"sequence_track_get_name", sequence_track_get_name, 1},
    {"sequence_track_get_type", sequence_track_get_type, 1},
    {"sequence_track_get_animcurves", sequence_track_get_animcurves, 1},
    {"sequence_track_get_numkeyframes", sequence_track_get_numkeyframes, 1},
    {"sequence_track_get_keyframe", sequence_track_get_keyframe, 2},
    {"sequence_track_get_tracks", sequence_track_get_tracks, 1},
    {"sequence_create", sequence_create, 0},
    {"sequence_destroy", sequence_destroy, 1},
    {"sequence_get", sequence_get, 1},
    {"sequence_exists", sequence_exists, 1},
    {"sequence_keyframe_new", sequence_keyframe_new, 1},
    {"sequence_keyframedata_new", sequence_keyframedata_new, 1},
    {"sequence_track_new", sequence_track_new, 1},
    {"sequence_get_objects", sequence_get_objects, 1},
};

}  // namespace

CSequence* Sequence_FromValue(const RValue* args, int i)
{
    const RValue& value = args[i];
    switch (value.Kind()) {
    // A struct of another class gives null rather than an error. A sequence struct is returned
    // even after it has left the manager's table.
    case KIND_OBJECT: return CSequence::IsA(value.obj) ? static_cast<CSequence*>(value.obj) : nullptr;
    case KIND_STRING:
        // A null string value, or a null text, is looked up as the empty name.
        return CSequenceManager::FindSequenceByName(value.str != nullptr && value.str->text != nullptr ? value.str->text
                                                                                                        : "");
    // Every other kind, numbers included, is converted to an id and looked up in the table.
    default: return CSequenceManager::GetSequenceFromID(VTGetInt32(args, i));
    }
}

CSequenceBaseTrack* SequenceTrack_FromValue(const RValue* args, int i)
{
    const RValue& value = args[i];
    // A struct is checked by class only. Any other value is converted to an id and looked up in
    // the track registry, giving null when that id is absent.
    if (value.Kind() == KIND_OBJECT)
        return CSequenceBaseTrack::IsA(value.obj) ? static_cast<CSequenceBaseTrack*>(value.obj) : nullptr;
    const auto* entry = TrackRegistry().Find(VTGetInt32(args, i));
    return entry != nullptr ? entry->value : nullptr;
}

// Adds every row of kRows in table order.
void InitSequenceFunctions() { Builtin_AddRows(kRows); }
