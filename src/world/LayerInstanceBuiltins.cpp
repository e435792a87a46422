// The builtins that tie instances to layers: activating and deactivating a
// layer's instances, putting an instance on a layer (also of a room that is
// not running), asking whether a layer holds an instance or an object's
// instance, destroying a layer's instances, and an instance element's id.
#include "world/LayerBuiltins.h"

#include "core/Console.h"
#include "script/RuntimeError.h"
#include "world/Instance.h"
#include "world/LayerBuiltinRules.h"
#include "world/LayerManager.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/World.h"

namespace {

// Above this a number is an instance id, not an object index.
constexpr int32_t kLastObjectIndex = 99999;

CInstance* InstanceOf(CLayerElementBase* element)
{
    return element->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(element)->instance : nullptr;
}

// Deactivated instances lie at the layer's tail: activating walks from the
// tail, deactivating from the head, each ending at the first instance that
// already is in the state it sets. Each change is queued.
void SetLayerActivation(RValue& result, int argc, RValue* args, bool deactivate)
{
    Result_SetReal(result, 0);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    CLayer* layer = LayerRule_FindLayer(LayerRule_Room(), args, 0);
    if (layer == nullptr) return;
    for (CLayerElementBase* e = deactivate ? layer->elements.head : layer->elements.tail; e != nullptr;
         e = deactivate ? e->next : e->prev) {
        CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        if (instance->IsDeactivated() == deactivate) break;
        instance->SetDeactivated(deactivate);
        g_World.activationChanges.Add(instance);
    }
}

KILN_BUILTIN(instance_activate_layer) { SetLayerActivation(result, argc, args, false); }

KILN_BUILTIN(instance_deactivate_layer) { SetLayerActivation(result, argc, args, true); }

// A room that is not running holds instance ids only: the id's element is
// replaced by a new one on the layer.
void AddInstanceIdToRoom(CRoom* room, CLayer* layer, int32_t id)
{
    auto* entry = room->instanceElementMap.Find(id);
    CLayerInstanceElement* old = entry != nullptr ? entry->value : nullptr;
    if (old != nullptr && old->layer != nullptr) {
        CLayer* held = old->layer;
        CLayer* found = CLayerManager::GetLayerFromID(room, held->id);
        if (found == held) {
            CLayerManager::RemoveElementFromLayer(room, held, old, false);
            if (held->dynamic && held->elements.count == 0) CLayerManager::RemoveLayer(room, held->id);
        } else if (found != nullptr) {
            g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", id, found->id);
        }
    }
    CLayerInstanceElement* element = CLayerManager::Pools().instances.Take();
    element->instanceID = id;
    CLayerManager::AddNewElement(room, layer, element, false);
}

KILN_BUILTIN(layer_add_instance)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CRoom* room = LayerRule_Room();
    CLayer* layer = LayerRule_LayerOrRaise(room, args, 0, "could not find specified layer in current room");
    if (layer == nullptr) return;
    const int32_t id = VTGetInt32(args, 1);
    if (room != g_World.room) {
        AddInstanceIdToRoom(room, layer, id);
        return;
    }
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) {
        RuntimeError("%s() - could not find specified instance", CurrentBuiltinName());
        return;
    }
    CLayerManager::RemoveInstance(room, instance);
    CLayerManager::AddInstanceToLayer(room, layer, instance);
}

KILN_BUILTIN(layer_has_instance)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 2, "wrong number of arguments")) return;
    CLayer* layer = LayerRule_LayerOrReport(LayerRule_Room(), args, 0, "could not find specified layer in current room");
    if (layer == nullptr) return;
    const int32_t value = VTGetInt32(args, 1);
    if (value > kLastObjectIndex) {
        const CInstance* instance = Instance_FindById(value);
        if (instance == nullptr) {
            LayerRule_Report("could not find specified instance");
            return;
        }
        if (instance->LayerOn() == layer->id) Result_SetReal(result, 1);
        return;
    }
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        const CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        if (instance->object_index == value || (instance->object != nullptr && instance->object->HasAncestor(value))) {
            Result_SetReal(result, 1);
            return;
        }
    }
}

KILN_BUILTIN(layer_destroy_instances)
{
    Result_SetReal(result, -1);
    if (!LayerRule_Count(argc, 1, "takes one argument")) return;
    CRoom* room = LayerRule_Room();
    if (room == nullptr) return;
    CLayer* layer = LayerRule_LayerOrReport(room, args, 0, "can't find specified layer");
    if (layer != nullptr) CLayerManager::DestroyLayerInstancesWhenDrawn(room, layer);
}

KILN_BUILTIN(layer_instance_get_instance)
{
    Result_SetReal(result, -4);
    if (!LayerRule_Count(argc, 1, "wrong number of arguments")) return;
    if (const CLayerElementBase* e = LayerRule_FindElement(LayerRule_Room(), args, 0, LAYER_ELEMENT_INSTANCE))
        Result_SetReal(result, static_cast<const CLayerInstanceElement*>(e)->instanceID);
}

const BuiltinRow kLayerInstanceBuiltins[] = {
    {"instance_activate_layer", instance_activate_layer, 1},
    {"instance_deactivate_layer", instance_deactivate_layer, 1},
    {"layer_add_instance", layer_add_instance, 2},
    {"layer_has_instance", layer_has_instance, 2},
    {"layer_destroy_instances", layer_destroy_instances, 1},
    {"layer_instance_get_instance", layer_instance_get_instance, 1},
};

}  // namespace

void OfferLayerInstanceFunctions() { Builtin_AddRows(kLayerInstanceBuiltins); }
