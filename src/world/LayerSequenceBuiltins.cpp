// The sequence element builtins: sequences placed on layers and removed, the
// element's place, angle and scale, the play head, speed and pause of its
// sequence instance; and the replacement of the objects a running sequence
// instance makes, which the resource registration takes.
#include "world/LayerBuiltins.h"

#include "script/RuntimeError.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceBuiltins.h"
#include "sequences/SequenceManager.h"
#include "world/Event.h"
#include "world/Layer.h"
#include "world/LayerBuiltinRules.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/SequenceStep.h"
#include "world/World.h"

#include <cmath>

namespace {

// Element kind tag that the lookups, the destroy check, the exists check and the accessor rows in
// this file compare against.
constexpr int32_t kSequence = LAYER_ELEMENT_SEQUENCE;
using Type = LayerFieldType;

// Turns a member pointer into a function that returns that field's address inside the element. The
// cast to CLayerSequenceElement is not checked here; it relies on the element being of the kind
// kSequence that each accessor row is built with.
template <auto Member>
void* SequenceField(CLayerElementBase* element)
{
    return &(static_cast<CLayerSequenceElement*>(element)->*Member);
}

// The five getters differ only in the field and the message text; all read a float and pass the
// same -1 argument after the type.
constexpr LayerAccessor kGetX = LayerAccessor::ElementGetter(kSequence, SequenceField<&CLayerSequenceElement::x>,
                                                             Type::Float, -1, "layer_sequence_get_x() - wrong number of arguments");
constexpr LayerAccessor kGetY = LayerAccessor::ElementGetter(kSequence, SequenceField<&CLayerSequenceElement::y>,
                                                             Type::Float, -1, "layer_sequence_get_y() - wrong number of arguments");
constexpr LayerAccessor kGetAngle =
    LayerAccessor::ElementGetter(kSequence, SequenceField<&CLayerSequenceElement::angle>, Type::Float, -1,
                                 "layer_sequence_get_angle() - wrong number of arguments");
constexpr LayerAccessor kGetXscale =
    LayerAccessor::ElementGetter(kSequence, SequenceField<&CLayerSequenceElement::xscale>, Type::Float, -1,
                                 "layer_sequence_get_xscale() - wrong number of arguments");
constexpr LayerAccessor kGetYscale =
    LayerAccessor::ElementGetter(kSequence, SequenceField<&CLayerSequenceElement::yscale>, Type::Float, -1,
                                 "layer_sequence_get_yscale() - wrong number of arguments");

// The sequence element of argument 0 in the layer target room, or null.
CLayerSequenceElement* ElementArgument(RValue* args)
{
    // The static_cast assumes LayerRule_FindElement honours the kind it is given, so that only a
    // sequence element comes back.
    return static_cast<CLayerSequenceElement*>(LayerRule_FindElement(LayerRule_Room(), args, 0, kSequence));
}

// An element setter: the float argument into the field, and the bit that
// tells the next sequence update to apply it. A missing element is told on
// the debug console.
template <float CLayerSequenceElement::*Field, uint32_t Changed>
KILN_BUILTIN(ElementSetter)
{
    // The -1 is never replaced, so the script sees -1 on success and on failure alike.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CLayerSequenceElement* element = ElementArgument(args);
    if (element == nullptr) {
        LayerRule_Report("invalid sequence element specified");
        return;
    }
    // The new value lands in the element at once; only the change bit below tells the sequence
    // side about it.
    element->*Field = VTGetFloat(args, 1);
    // OR-ing keeps bits set earlier in the same step, so changing x and then angle leaves both the
    // position and the angle bits set. The table gives x and y the same position bit, and xscale
    // and yscale the same scale bit.
    element->changeMask |= Changed;
}

// The element's sequence instance for a builtin taking `need` arguments,
// after the result is preset; null (silent) when any link is missing.
CSequenceInstance* InstanceOfCall(RValue& result, int argc, RValue* args, int need, double preset)
{
    // The preset is what the script sees whenever null comes back, so callers only overwrite it on
    // success. For example, layer_sequence_get_headdir presets 1, so a missing instance reads as
    // direction 1.
    Result_SetReal(result, preset);
    if (!LayerRule_Count(argc, need, "wrong number of arguments")) return nullptr;
    const CLayerSequenceElement* element = ElementArgument(args);
    // There are two links: the element found by id, then the instance found by the id stored in
    // the element. A failure at either returns null with no message.
    return element != nullptr ? CSequenceManager::GetInstanceFromID(element->sequenceInstance) : nullptr;
}

// ---------------------------------------------------------------- elements

KILN_BUILTIN(layer_sequence_create)
{
    // Stays -1 on every failure path; only the AddNewElement result replaces it.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 4, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_LayerOrRaise(room, args, 0, "could not find specified layer in current room");
    // A missing layer ends the call here; LayerRule_LayerOrRaise is handed the error text for that
    // case.
    if (layer == nullptr) return;
    // The sequence is checked before anything is taken from the pool, so no element is allocated
    // on any failure path.
    const CSequence* sequence = Sequence_FromValue(args, 3);
    if (sequence == nullptr) {
        RuntimeError("%s() - couldn't find specified sequence\n", CurrentBuiltinName());
        return;
    }
    CLayerSequenceElement* element = CLayerManager::AllocSequenceElement();
    // Script numbers arrive as reals and are narrowed to the element's float fields.
    element->x = static_cast<float>(VTGetReal(args, 1));
    element->y = static_cast<float>(VTGetReal(args, 2));
    // The element keeps only the sequence's id, not a pointer to it.
    element->sequence = sequence->id;
    // Another room makes the instance when it starts.
    Result_SetReal(result, CLayerManager::AddNewElement(room, layer, element, room == g_World.room));
}

// The removal goes by id whatever the element's kind; a sequence element's
// instance gets its Destroy event first (its Clean Up comes with the removal).
KILN_BUILTIN(layer_sequence_destroy)
{
    // Result stays -1 even after a successful removal.
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    const int32_t id = VTGetInt32(args, 0);
    const CLayerElementBase* element = CLayerManager::GetElementFromID(room, id);
    // The id may name an element of any kind, so the kind is checked before the cast to reach
    // sequenceInstance.
    if (element != nullptr && element->kind == kSequence) {
        const int32_t instanceId = static_cast<const CLayerSequenceElement*>(element)->sequenceInstance;
        // When the instance id no longer resolves, no event fires, but the element is still
        // removed below.
        if (CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(instanceId))
            SequenceManager_PerformInstanceEvent(instance, EVENT_DESTROY, 0);
    }
    // Runs after the Destroy event so that the instance and the element both still exist while the
    // event runs. It also runs for ids of other kinds and for ids that name nothing.
    CLayerManager::RemoveElement(room, id, true, false);
}

// The table registers this with two arguments.
KILN_BUILTIN(layer_sequence_exists) { LayerRule_ElementOfKindExists(result, argc, args, kSequence); }

// ---------------------------------------------------------------- the instance

KILN_BUILTIN(layer_sequence_headpos)
{
    // Result stays -1; the new head position is not returned.
    CSequenceInstance* instance = InstanceOfCall(result, argc, args, 2, -1);
    if (instance == nullptr) return;
    float head = VTGetFloat(args, 1);
    // Negative and NaN inputs both become 0; e.g. -3 gives 0.
    if (std::isnan(head) || head < 0.0f) head = 0.0f;
    // The upper clamp applies only when the instance resolves its sequence; with length 120, an
    // input of 200 gives 120.
    if (const CSequence* sequence = instance->Sequence()) head = std::fmin(head, sequence->length);
    instance->headPosition = head;
    // Set to the same value so that the previous and current head positions agree at the new spot.
    instance->lastHeadPosition = head;
}

KILN_BUILTIN(layer_sequence_headdir)
{
    // Result stays -1 whatever happens.
    CSequenceInstance* instance = InstanceOfCall(result, argc, args, 2, -1);
    if (instance == nullptr) return;
    const float direction = VTGetFloat(args, 1);
    // Only the sign matters: 0.3 gives 1 and -7 gives -1. Zero and NaN fail both comparisons and
    // leave the direction unchanged.
    if (direction > 0.0f)
        instance->headDirection = 1.0f;
    else if (direction < 0.0f)
        instance->headDirection = -1.0f;
}

// Result stays -1 whatever happens.
KILN_BUILTIN(layer_sequence_pause) { SequenceInstance_Pause(InstanceOfCall(result, argc, args, 1, -1)); }

// A finished instance starts again from the end it plays away from.
KILN_BUILTIN(layer_sequence_play)
{
    // Result stays -1 on success.
    CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1);
    if (instance == nullptr) return;
    // Resuming comes first, so an instance that has not finished just resumes and keeps its head
    // where it was.
    SequenceInstance_Resume(instance);
    if (!instance->finished) return;
    // A backward-playing instance restarts at the last frame; with length 60 the head goes to 59.
    if (instance->headDirection < 0.0f) {
        // If the sequence does not resolve, the head stays put, but the finished flag is still
        // cleared below.
        if (const CSequence* sequence = instance->Sequence()) {
            instance->headPosition = sequence->length - 1.0f;
            instance->lastHeadPosition = instance->headPosition;
        }
    } else {
        // Any direction that is not negative restarts from frame 0.
        instance->headPosition = 0.0f;
        instance->lastHeadPosition = 0.0f;
    }
    instance->finished = false;
}

KILN_BUILTIN(layer_sequence_speedscale)
{
    // Any float is stored as given, with no clamp; zero and negative values pass through
    // unchanged.
    if (CSequenceInstance* instance = InstanceOfCall(result, argc, args, 2, -1))
        instance->speedScale = VTGetFloat(args, 1);
}

KILN_BUILTIN(layer_sequence_get_headpos)
{
    // A missing element or instance leaves the -1 preset.
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1))
        Result_SetReal(result, instance->headPosition);
}

KILN_BUILTIN(layer_sequence_get_headdir)
{
    // Presets 1 instead of -1, so a missing instance reads as the forward direction.
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, 1))
        Result_SetReal(result, instance->headDirection);
}

KILN_BUILTIN(layer_sequence_get_sequence)
{
    // Result stays -1 when the instance has no sequence. Otherwise the sequence object itself is
    // returned, not its id.
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1))
        if (CSequence* sequence = instance->Sequence()) Result_SetObject(result, sequence);
}

KILN_BUILTIN(layer_sequence_get_instance)
{
    // Returns the instance object itself, which sequence_instance_override_object accepts as its
    // first argument.
    if (CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1)) Result_SetObject(result, instance);
}

KILN_BUILTIN(layer_sequence_is_paused)
{
    // Paused and finished are reported as 1 or 0, and as -1 when the element or instance is
    // missing.
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1))
        Result_SetReal(result, instance->paused ? 1 : 0);
}

KILN_BUILTIN(layer_sequence_is_finished)
{
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1))
        Result_SetReal(result, instance->finished ? 1 : 0);
}

KILN_BUILTIN(layer_sequence_get_speedscale)
{
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1))
        Result_SetReal(result, instance->speedScale);
}

KILN_BUILTIN(layer_sequence_get_length)
{
    // The length comes from the instance's sequence, so it is -1 when the instance resolves but
    // its sequence does not.
    if (const CSequenceInstance* instance = InstanceOfCall(result, argc, args, 1, -1))
        if (const CSequence* sequence = instance->Sequence()) Result_SetReal(result, sequence->length);
}

// Whether a sequence element of the target room plays the sequence.
KILN_BUILTIN(sequence_instance_exists)
{
    // Stays false when the count is wrong, when there is no room and when nothing matches.
    Result_SetBool(result, false);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    // Compared against each element's stored sequence id, the one layer_sequence_create writes.
    const int32_t sequence = VTGetInt32(args, 0);
    for (size_t i = 0; i < room->sequenceElementIds.size(); ++i) {
        // Ids in the list that no longer resolve, or that resolve to an element of another kind,
        // are skipped.
        const CLayerElementBase* e = CLayerManager::GetElementFromID(room, room->sequenceElementIds[i]);
        if (e != nullptr && e->kind == kSequence && static_cast<const CLayerSequenceElement*>(e)->sequence == sequence) {
            // The first match ends the walk; how many elements play the sequence is not counted.
            Result_SetBool(result, true);
            return;
        }
    }
}

// ---------------------------------------------------------------- replacing objects

// Every instance-track channel of the instance's sequence (and of those
// nested in it, to the nesting limit) whose object is the filter (-3: all)
// is bound to the replacement: an instance id from 10000 on, else an object
// whose new instance is used.
KILN_BUILTIN(sequence_instance_override_object)
{
    Result_SetReal(result, -1);
    // The count is checked directly against 3 rather than through LayerRule_Count.
    if (argc != 3) {
        RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
        return;
    }
    // The first argument must be an object value and a CSequenceInstance before the cast below; a
    // plain number is rejected here.
    if (args[0].Kind() != KIND_OBJECT || !CSequenceInstance::IsA(args[0].obj)) {
        RuntimeError("%s() - specified sequence instance is not valid", CurrentBuiltinName());
        return;
    }
    auto* instance = static_cast<CSequenceInstance*>(args[0].obj);
    CSequence* sequence = instance->Sequence();
    // An instance without a sequence returns silently with -1.
    if (sequence == nullptr) return;
    const int32_t object = VTGetInt32(args, 1);
    const int32_t replacement = VTGetInt32(args, 2);
    // The path object stays alive for the whole walk that follows, and the outer sequence is
    // pushed onto it before the walk starts at that sequence's first track.
    TrackPathScope path;
    TrackPath_Push(sequence);
    SequenceInstance_SetupInstanceTracks(instance, sequence->firstTrack, object, replacement, -1);
}

// Each row holds the script name, the function and the argument count it is registered with. The
// five element setters are template instances that differ only in the field and the change bit.
const BuiltinRow kLayerSequenceBuiltins[] = {
    {"layer_sequence_create", layer_sequence_create, 4},
    {"layer_sequence_destroy", layer_sequence_destroy, 1},
    {"layer_sequence_exists", layer_sequence_exists, 2},
    {"layer_sequence_x", ElementSetter<&CLayerSequenceElement::x, SEQUENCE_ELEMENT_CHANGED_POSITION>, 2},
    {"layer_sequence_y", ElementSetter<&CLayerSequenceElement::y, SEQUENCE_ELEMENT_CHANGED_POSITION>, 2},
    {"layer_sequence_angle", ElementSetter<&CLayerSequenceElement::angle, SEQUENCE_ELEMENT_CHANGED_ANGLE>, 2},
    {"layer_sequence_xscale", ElementSetter<&CLayerSequenceElement::xscale, SEQUENCE_ELEMENT_CHANGED_SCALE>, 2},
    {"layer_sequence_yscale", ElementSetter<&CLayerSequenceElement::yscale, SEQUENCE_ELEMENT_CHANGED_SCALE>, 2},
    {"layer_sequence_headpos", layer_sequence_headpos, 2},
    {"layer_sequence_headdir", layer_sequence_headdir, 2},
    {"layer_sequence_pause", layer_sequence_pause, 1},
    {"layer_sequence_play", layer_sequence_play, 1},
    {"layer_sequence_speedscale", layer_sequence_speedscale, 2},
    {"layer_sequence_get_x", LayerAccessorBuiltin<kGetX>, 1},
    {"layer_sequence_get_y", LayerAccessorBuiltin<kGetY>, 1},
    {"layer_sequence_get_angle", LayerAccessorBuiltin<kGetAngle>, 1},
    {"layer_sequence_get_xscale", LayerAccessorBuiltin<kGetXscale>, 1},
    {"layer_sequence_get_yscale", LayerAccessorBuiltin<kGetYscale>, 1},
    {"layer_sequence_get_headpos", layer_sequence_get_headpos, 1},
    {"layer_sequence_get_headdir", layer_sequence_get_headdir, 1},
    {"layer_sequence_get_sequence", layer_sequence_get_sequence, 1},
    {"layer_sequence_get_instance", layer_sequence_get_instance, 1},
    {"layer_sequence_is_paused", layer_sequence_is_paused, 1},
    {"layer_sequence_is_finished", layer_sequence_is_finished, 1},
    {"layer_sequence_get_speedscale", layer_sequence_get_speedscale, 1},
    {"layer_sequence_get_length", layer_sequence_get_length, 1},
    {"sequence_instance_exists", sequence_instance_exists, 1},
};

// Kept in its own table so that it is offered through OfferSequenceInstanceFunctions, apart from
// the layer functions.
const BuiltinRow kSequenceInstanceBuiltins[] = {
    {"sequence_instance_override_object", sequence_instance_override_object, 3},
};

}  // namespace

void OfferLayerSequenceFunctions() { Builtin_AddRows(kLayerSequenceBuiltins); }

void OfferSequenceInstanceFunctions() { Builtin_AddRows(kSequenceInstanceBuiltins); }
