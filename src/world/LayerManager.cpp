/*
 * Keeps each room's layers in a list sorted by depth and each layer's elements in a list. Three
 * room maps (layer id, element id, instance id) are updated together with those lists on every
 * insert and removal. Layers and elements come from shared pools and go back to them. One module
 * state holds the id counters, the target room, the layer script host and the layer being drawn.
 * Elements are first linked, then prepared, which binds instances, builds tile blocks or makes
 * sequence instances. They are released before removal. Removal asked for while a layer is drawn
 * waits until EndDrawingLayer.
 */
#include "world/LayerManager.h"

#include "core/Console.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/SequenceStep.h"
#include "world/RoomServices.h"
#include "world/RunCommand.h"
#include "world/RoomTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// This is the state written out by LayerManager_WriteState. The two id counters work together in
// NextLayerId: lastLayerId is the last id handed out, and highestLoadedLayerId is the largest id
// read from room records.
struct LayerManagerState {
    LayerPools* pools = nullptr;
    int32_t lastLayerId = 0;
    int32_t highestLoadedLayerId = 0;
    // The element id counter only grows in this file, apart from RestoreIdCounters. Ids of removed
    // elements are not handed out again by it.
    int32_t nextElementId = 0;
    // -1 means GetTargetRoom answers with the running room.
    int32_t targetRoom = -1;
    CInstance* scriptHost = nullptr;
    // The layer whose drawing runs, and what waits for its end.
    CLayer* drawing = nullptr;
    bool removeAfterDrawing = false;
    bool destroyInstancesAfterDrawing = false;
};
constinit LayerManagerState s_state;
KILN_STATE_TYPE(LayerManagerState, pools, lastLayerId, highestLoadedLayerId, nextElementId, targetRoom, scriptHost, drawing, removeAfterDrawing, destroyInstancesAfterDrawing)

LayerPools& Pools()
{
    // Created by whichever call needs the pools first.
    if (s_state.pools == nullptr) s_state.pools = new LayerPools();
    return *s_state.pools;
}

int32_t NextLayerId()
{
    // A damaged file may claim the largest id there is; later layers then
    // share it rather than wrap into ids that mean "none".
    const int32_t last = std::max(s_state.lastLayerId, s_state.highestLoadedLayerId);
    // For example, with last 41 and loaded 100 the new id is 101. Once INT32_MAX is reached, it
    // stays INT32_MAX.
    s_state.lastLayerId = last < INT32_MAX ? last + 1 : INT32_MAX;
    return s_state.lastLayerId;
}

// Compares case-insensitively, byte by byte, and is equal only when both strings end together.
// "Layer" matches "LAYER", but "Lay" does not match "Layer". The cast to unsigned char keeps
// tolower away from negative values.
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The caller owns the new array. For a layer name, FreeLayer deletes it with delete[] when
// ownsName is set.
char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// After every layer of smaller or equal depth.
void LinkByDepth(CRoom* room, CLayer* layer)
{
    // Walks back from the tail, past every deeper layer. For example, depths 0, 100, 100, 200 with
    // a new 100 put the new layer after the second 100.
    CLayer* after = room->layers.tail;
    while (after != nullptr && after->depth > layer->depth)
        after = after->prev;
    room->layers.InsertAfter(after, layer);
}

bool InstanceActive(const CInstance* instance)
{
    // An element not yet bound to an instance counts as inactive.
    return instance != nullptr && !instance->IsDeactivated();
}

// Only hands the element back to the pool of its kind. Data the element owned must already be
// freed, as RemoveElementFromLayer does. An element of an unlisted kind goes to no pool.
void ReturnElement(CLayerElementBase* element)
{
    LayerPools& pools = Pools();
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: pools.backgrounds.Return(static_cast<CLayerBackgroundElement*>(element)); break;
    case LAYER_ELEMENT_INSTANCE: pools.instances.Return(static_cast<CLayerInstanceElement*>(element)); break;
    case LAYER_ELEMENT_OLD_TILEMAP: pools.oldTilemaps.Return(static_cast<CLayerOldTilemapElement*>(element)); break;
    case LAYER_ELEMENT_SPRITE: pools.sprites.Return(static_cast<CLayerSpriteElement*>(element)); break;
    case LAYER_ELEMENT_TILEMAP: pools.tilemaps.Return(static_cast<CLayerTilemapElement*>(element)); break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        pools.particleSystems.Return(static_cast<CLayerParticleElement*>(element));
        break;
    case LAYER_ELEMENT_TILE: pools.tiles.Return(static_cast<CLayerTileElement*>(element)); break;
    case LAYER_ELEMENT_SEQUENCE: pools.sequences.Return(static_cast<CLayerSequenceElement*>(element)); break;
    default: break;
    }
}

// Drops the instance element from the instance map when the map holds it
// under its instance id (a later element for the same id replaces it there).
void ForgetInstanceElement(CRoom* room, CLayerInstanceElement* element)
{
    auto* entry = room->instanceElementMap.Find(element->instanceID);
    if (entry != nullptr && entry->value == element) room->instanceElementMap.RemoveFound(entry);
}

void ForgetElement(CRoom* room, CLayerElementBase* element)
{
    // Also drops the one-entry lookup cache, so GetElementFromID cannot hand out an element that
    // went back to its pool.
    auto* entry = room->elementIdMap.Find(element->id);
    if (entry != nullptr && entry->value == element) room->elementIdMap.RemoveFound(entry);
    if (room->lastElementLookup == element) room->lastElementLookup = nullptr;
}

void RemoveSequenceElementId(CRoom* room, int32_t id)
{
    // Removes the first match by moving the last id into its slot, so order is not kept. For
    // example, removing 7 from [4, 7, 9] gives [4, 9].
    std::vector<int32_t>& ids = room->sequenceElementIds;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] != id) continue;
        ids[i] = ids.back();
        ids.pop_back();
        return;
    }
}

// tileData starts with a 4-byte count, followed by that many tile records of
// ROOM_TILE_RECORD_BYTES each. memcpy reads the count without needing alignment.
void BuildTileBlocks(CLayerOldTilemapElement* element)
{
    element->tileCount = 0;
    if (element->tileData == nullptr) return;
    uint32_t count;
    std::memcpy(&count, element->tileData, 4);
    element->tileCount = static_cast<int32_t>(count);
    CLayerTileBlock* block = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Tile i goes into block i / LAYER_TILE_BLOCK_SIZE at slot i % LAYER_TILE_BLOCK_SIZE. A
        // new block is taken and appended each time a slot index returns to 0.
        if (i % LAYER_TILE_BLOCK_SIZE == 0) {
            block = Pools().tileBlocks.Take();
            block->prev = element->blocksTail;
            (element->blocksTail ? element->blocksTail->next : element->blocksHead) = block;
            element->blocksTail = block;
            ++element->blockCount;
        }
        RoomTile_FromRecord(&block->tiles[i % LAYER_TILE_BLOCK_SIZE],
                            element->tileData + 4 + uint64_t(i) * ROOM_TILE_RECORD_BYTES);
        ++block->used;
    }
}

// Returns every block to the pool and empties the block list. tileCount is left as it was.
void ReleaseTileBlocks(CLayerOldTilemapElement* element)
{
    while (CLayerTileBlock* block = element->blocksHead) {
        element->blocksHead = block->next;
        Pools().tileBlocks.Return(block);
    }
    element->blocksTail = nullptr;
    element->blockCount = 0;
}

// The instance's depth as the integer depth of layers.
int32_t LayerDepthOf(const CInstance* instance) { return Double_ToInt32(instance->depth); }

// -1 is the layer id that every removal in this file writes through SetOnLayer.
bool OnLayer(const CInstance* instance) { return instance->LayerOn() != -1; }

CLayerInstanceElement* InstanceElementOf(CRoom* room, int32_t instanceId)
{
    auto* entry = room->instanceElementMap.Find(instanceId);
    return entry != nullptr ? entry->value : nullptr;
}

// Removes the layer with its elements (instances destroyed) and gives the
// layer before it, read after the elements went: their Destroy events may
// remove other layers.
CLayer* TearDownLayer(CRoom* room, CLayer* layer)
{
    // The deleting flag turns RemoveLayer and EndDrawingLayer into no-ops for this layer while its
    // instances' Destroy events run.
    layer->deleting = true;
    while (CLayerElementBase* element = layer->elements.head)
        CLayerManager::RemoveElementFromLayer(room, layer, element, true);
    CLayer* before = layer->prev;
    room->layers.Unlink(layer);
    // Dropped from the id map so that GetLayerFromID no longer finds the layer before it goes back
    // to the pool.
    room->layerIdMap.Remove(layer->id);
    CLayerManager::FreeLayer(layer);
    return before;
}

}  // namespace

// Besides making sure the pools exist, this resets the global tilemap mask to its default and lets
// go of any layer script host.
void CLayerManager::InitPools()
{
    Pools();
    g_TilemapGlobalMask = TILEMAP_DEFAULT_MASK;
    ReleaseScriptHost();
}

LayerPools& CLayerManager::Pools() { return ::Pools(); }

// ---------------------------------------------------------------- creation and linking

CLayer* CLayerManager::AddLayer(CRoom* room, int32_t depth, const char* name)
{
    // Ids come from NextLayerId, so they stay above every loaded id. With a null room the layer is
    // left unlinked for the caller to link.
    CLayer* layer = ::Pools().layers.Take();
    layer->id = NextLayerId();
    layer->depth = depth;
    layer->dynamic = false;
    if (name != nullptr) {
        layer->name = CopyText(name);
        layer->ownsName = true;
    }
    if (room != nullptr) LinkLayer(room, layer);
    return layer;
}

// LoadRoomLayers calls this directly, because loaded layers keep the ids from their records.
void CLayerManager::LinkLayer(CRoom* room, CLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    LinkByDepth(room, layer);
    room->layerIdMap.Insert(layer->id, layer);
}

// A dynamic layer is removed once its last element leaves through RemoveInstanceFromLayer,
// RemoveElement with its flag set, or AddInstanceIdToRoom. Such layers can also merge in
// ChangeLayerDepth.
CLayer* CLayerManager::AddDynamicLayer(CRoom* room, int32_t depth)
{
    CLayer* layer = AddLayer(room, depth, nullptr);
    layer->dynamic = true;
    return layer;
}

// With append set, the element goes to the tail, which AddInstanceToLayer uses for detached
// instances. Other instance elements go to the head. For example, in [active A, active B, tile T,
// inactive C], a new sprite lands between B and T.
void CLayerManager::InsertElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool append)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    if (append) {
        layer->elements.PushBack(element);
    } else if (element->kind == LAYER_ELEMENT_INSTANCE) {
        layer->elements.PushFront(element);
    } else {
        // Other elements go after the instances that are attached and active.
        CLayerElementBase* after = nullptr;
        for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
            if (e->kind != LAYER_ELEMENT_INSTANCE || !InstanceActive(static_cast<CLayerInstanceElement*>(e)->instance))
                break;
            after = e;
        }
        layer->elements.InsertAfter(after, element);
    }
    element->layer = layer;
    room->elementIdMap.Insert(element->id, element);
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        auto* instanceElement = static_cast<CLayerInstanceElement*>(element);
        room->instanceElementMap.Insert(instanceElement->instanceID, instanceElement);
    }
}

int32_t CLayerManager::AddNewElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool prepare)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    // Post-increment, so the first element gets id 0.
    element->id = s_state.nextElementId++;
    InsertElement(room, layer, element, false);
    if (prepare) PrepareElement(room, layer, element);
    return element->id;
}

// The layer list is sorted, so the search stops at the first deeper layer. With dynamicOnly set,
// only a dynamic layer at exactly this depth counts, and one is made if none exists. Otherwise,
// the first layer of that depth of any kind is used, and -1 is returned with the element left
// unlinked if there is none.
int32_t CLayerManager::AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool prepare,
                                            bool dynamicOnly)
{
    if (room == nullptr || element == nullptr) return -1;
    CLayer* found = nullptr;
    for (CLayer* layer = room->layers.head; layer != nullptr && layer->depth <= depth; layer = layer->next) {
        if (layer->depth == depth && (!dynamicOnly || layer->dynamic)) {
            found = layer;
            break;
        }
    }
    if (found == nullptr) {
        if (!dynamicOnly) return -1;
        found = AddDynamicLayer(room, depth);
    }
    return AddNewElement(room, found, element, prepare);
}

CLayerParticleElement* CLayerManager::AllocParticleSystemElement() { return ::Pools().particleSystems.Take(); }

CLayerSequenceElement* CLayerManager::AllocSequenceElement() { return ::Pools().sequences.Take(); }

void CLayerManager::PrepareElement(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    // Preparing twice does nothing, so SetupRoom can run over elements that are already bound.
    if (room == nullptr || layer == nullptr || element == nullptr || element->prepared) return;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        // An element with a negative id, or whose instance cannot be found, stays unprepared. A
        // later call can then try again.
        if (e->instanceID < 0) return;
        CInstance* instance = Instance_FindById(e->instanceID);
        if (instance == nullptr) return;
        // An instance is held by one element only: one that holds it already goes.
        if (CLayer* held = GetLayerFromID(room, instance->LayerOn())) {
            for (CLayerElementBase* other = held->elements.head; other != nullptr; other = other->next) {
                if (other == e || other->kind != LAYER_ELEMENT_INSTANCE ||
                    static_cast<CLayerInstanceElement*>(other)->instance != instance)
                    continue;
                held->elements.Unlink(other);
                ForgetElement(room, other);
                ForgetInstanceElement(room, static_cast<CLayerInstanceElement*>(other));
                ReturnElement(other);
                break;
            }
        }
        e->instance = instance;
        instance->SetOnLayer(layer->id, true);
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: BuildTileBlocks(static_cast<CLayerOldTilemapElement*>(element)); break;
    case LAYER_ELEMENT_SEQUENCE: {
        auto* e = static_cast<CLayerSequenceElement*>(element);
        // If creation fails, prepared stays false, and the element can be prepared again later.
        if (!SequenceElement_CreateInstance(room, e)) return;
        break;
    }
    default: break;
    }
    element->prepared = true;
}

// ---------------------------------------------------------------- instances on layers

void CLayerManager::AddInstance(CRoom* room, CInstance* instance)
{
    // Prefers the layer id kept in instance->layer. Failing that, it uses the first dynamic layer
    // at the instance's depth, making one if there is none.
    if (!g_NewerRules || room == nullptr || instance == nullptr || OnLayer(instance)) return;
    const int32_t kept = instance->layer;
    CLayer* layer = kept != -1 ? GetLayerFromID(room, kept) : nullptr;
    if (layer == nullptr) {
        const int32_t depth = LayerDepthOf(instance);
        for (CLayer* l = room->layers.head; l != nullptr && l->depth <= depth; l = l->next) {
            if (l->depth == depth && l->dynamic) {
                layer = l;
                break;
            }
        }
        if (layer == nullptr) layer = AddDynamicLayer(room, depth);
    }
    AddInstanceToLayer(room, layer, instance);
}

void CLayerManager::AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr || OnLayer(instance)) return;
    const int32_t id = instance->id;
    // An element may already exist for this id, read with the room (ReadInstances) or added by
    // AddInstanceIdToRoom. Such an element is reused in place rather than inserted again.
    CLayerInstanceElement* element = InstanceElementOf(room, id);
    const bool reused = element != nullptr;
    if (reused) {
        if (element->instance != nullptr) {
            g_DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", id);
            return;
        }
        // An element read with the room stays on its layer, and the instance
        // joins that layer: its layer id must name the layer that holds it.
        if (element->layer != nullptr) layer = element->layer;
    } else {
        element = ::Pools().instances.Take();
        element->id = s_state.nextElementId++;
        element->instanceID = id;
    }
    element->instance = instance;
    instance->SetOnLayer(layer->id, true);
    // The instance takes the depth of the layer it ends up on.
    instance->depth = static_cast<float>(layer->depth);
    // Binding is done right here, so the element is marked prepared without going through
    // PrepareElement.
    element->prepared = true;
    if (!reused) {
        // Detached instances are appended at the tail. Others go in through the usual rule of
        // InsertElement.
        InsertElement(room, layer, element, (instance->instanceFlags & INSTANCE_DETACHED) != 0);
    } else if (instance->IsDeactivated() && element->layer != nullptr) {
        element->layer->elements.Unlink(element);
        element->layer->elements.PushBack(element);
    }
}

// Asks both maps to reserve room for count entries ahead of adding that many instances.
void CLayerManager::ReserveInstances(CRoom* room, int32_t count)
{
    if (room == nullptr || count <= 0 || !g_NewerRules) return;
    room->elementIdMap.Reserve(count);
    room->instanceElementMap.Reserve(count);
}

void CLayerManager::RemoveInstance(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !OnLayer(instance)) return;
    // If the recorded layer no longer exists, only the instance's layer id is cleared.
    CLayer* layer = GetLayerFromID(room, instance->LayerOn());
    if (layer != nullptr)
        RemoveInstanceFromLayer(room, layer, instance);
    else
        instance->SetOnLayer(-1, false);
}

void CLayerManager::RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr || !OnLayer(instance)) return;
    const int32_t id = instance->id;
    // The entry found is the one dropped: one probe of the map, not two.
    auto* entry = room->instanceElementMap.Find(id);
    CLayerInstanceElement* element = entry != nullptr ? entry->value : nullptr;
    if (element == nullptr || element->layer == nullptr) return;
    if (element->layer != layer) {
        g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", id, layer->id);
        return;
    }
    // Maps first, then the list, then the pool, then the instance. An emptied dynamic layer is
    // removed last, after the element is gone from it.
    ForgetElement(room, element);
    room->instanceElementMap.RemoveFound(entry);
    layer->elements.Unlink(element);
    ReturnElement(element);
    instance->SetOnLayer(-1, false);
    if (layer->dynamic && layer->elements.count == 0) RemoveLayer(room, layer->id);
}

void CLayerManager::InstanceDepthChanged(CRoom* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !OnLayer(instance)) return;
    CLayer* layer = GetLayerFromID(room, instance->LayerOn());
    if (layer == nullptr) return;
    const int32_t depth = LayerDepthOf(instance);
    if (layer->depth == depth) return;
    // For example, take a dynamic layer at 100 holding only this instance. At depth 110 the change
    // is 10, so the layer itself moves to 110 and may merge with a dynamic layer already there. At
    // depth 150 the change is 50, so the instance leaves for a dynamic layer at 150.
    const float change = std::fabs(instance->depth - static_cast<float>(layer->depth));
    if (change < 20.0f && layer->dynamic && layer->elements.count == 1) {
        // The instance has the layer to itself: the layer goes with it.
        if (layer->elements.head == InstanceElementOf(room, instance->id))
            ChangeLayerDepth(room, layer, depth, true);
        return;
    }
    RemoveInstanceFromLayer(room, layer, instance);
    // RemoveInstanceFromLayer can return early without clearing the layer id. Clearing it here
    // makes sure AddInstance, which skips instances still on a layer, goes ahead.
    instance->SetOnLayer(-1, false);
    AddInstance(room, instance);
}

// Moves the element to the layer the instance names, or keeps its own layer if that one is
// missing. Active instances go to the front and deactivated ones to the back. The maps keep their
// entries, because the element and its ids are unchanged.
void CLayerManager::ReorderInstanceElement(CRoom* room, CInstance* instance)
{
    if (!g_NewerRules || room == nullptr || instance == nullptr || !OnLayer(instance)) return;
    CLayerInstanceElement* element = InstanceElementOf(room, instance->id);
    if (element == nullptr || element->layer == nullptr) return;
    CLayer* layer = GetLayerFromID(room, instance->LayerOn());
    if (layer == nullptr) layer = element->layer;
    element->layer->elements.Unlink(element);
    element->layer = layer;
    if (instance->IsDeactivated())
        layer->elements.PushBack(element);
    else
        layer->elements.PushFront(element);
}

int32_t CLayerManager::GetLayerIDOfInstance(CRoom* room, int32_t instanceId)
{
    if (room == nullptr) return -1;
    const CLayerInstanceElement* element = InstanceElementOf(room, instanceId);
    // -1 when the id has no element, or the element is not on a layer.
    return element != nullptr && element->layer != nullptr ? element->layer->id : -1;
}

// Runs three passes in order: prepare every element, add every instance that is still on no layer,
// then move deactivated instances to each layer's tail. The last pass relies on the instance
// pointers bound by the first two.
void CLayerManager::SetupRoom(CRoom* room)
{
    if (!g_NewerRules || room == nullptr) return;
    for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        // Preparing an instance element may take another element holding its
        // instance out: the next one is read after each.
        for (CLayerElementBase* element = layer->elements.head; element != nullptr; element = element->next)
            PrepareElement(room, layer, element);
    // Instances bound to loaded elements in the first pass are skipped here, so each instance ends
    // up with one element.
    InstanceIdMap().ForEach([room](int32_t, CInstance* instance) {
        if (!OnLayer(instance)) AddInstance(room, instance);
    });
    for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        MoveDeactivatedInstancesToEnd(layer);
}

// ---------------------------------------------------------------- lookup

CLayer* CLayerManager::GetLayerFromID(CRoom* room, int32_t id)
{
    if (room == nullptr) return nullptr;
    auto* entry = room->layerIdMap.Find(id);
    return entry != nullptr ? entry->value : nullptr;
}

// Returns the first match in depth order. Layers without a name are never matched.
CLayer* CLayerManager::GetLayerFromName(CRoom* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        if (layer->name != nullptr && EqualNoCase(layer->name, name)) return layer;
    return nullptr;
}

CLayerElementBase* CLayerManager::GetElementFromID(CRoom* room, int32_t id, CLayer** outLayer)
{
    if (room == nullptr) return nullptr;
    // A one-entry cache: repeated lookups of the same id skip the map. A miss leaves the cache as
    // it was, and outLayer is left untouched when nothing is found.
    CLayerElementBase* element = room->lastElementLookup;
    if (element == nullptr || element->id != id) {
        auto* entry = room->elementIdMap.Find(id);
        element = entry != nullptr ? entry->value : nullptr;
        if (element != nullptr) room->lastElementLookup = element;
    }
    if (element != nullptr && outLayer != nullptr) *outLayer = element->layer;
    return element;
}

CRoom* CLayerManager::GetTargetRoom()
{
    // Falls back to the running room when no target is set or Room_Data gives null for it.
    if (s_state.targetRoom != -1)
        if (CRoom* room = Room_Data(s_state.targetRoom)) return room;
    return g_World.room;
}

// The index is stored as given. GetTargetRoom checks it on each use.
void CLayerManager::SetTargetRoom(int32_t roomIndex) { s_state.targetRoom = roomIndex; }

int32_t CLayerManager::TargetRoomIndex() { return s_state.targetRoom; }

// ---------------------------------------------------------------- removal

void CLayerManager::RemoveElement(CRoom* room, int32_t id, bool removeEmptyDynamicLayer, bool destroyInstance)
{
    CLayerElementBase* element = GetElementFromID(room, id);
    if (element == nullptr || element->layer == nullptr) return;
    // The layer is read before removal, because the element is back in its pool afterwards.
    CLayer* layer = element->layer;
    RemoveElementFromLayer(room, layer, element, destroyInstance);
    if (removeEmptyDynamicLayer && layer->dynamic && layer->elements.count == 0) RemoveLayer(room, layer->id);
}

void CLayerManager::RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    ForgetElement(room, element);
    // The instance the element holds, before its release lets go of it.
    CInstance* attached =
        element->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(element)->instance : nullptr;
    // Release comes first, undoing what prepare did. The switch below then frees the data each
    // kind owns.
    if (element->prepared) ReleaseElement(room, element);
    CInstance* destroy = nullptr;
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* e = static_cast<CLayerBackgroundElement*>(element);
        // Background data comes from new in ReadBackground and is deleted with the element.
        delete e->data;
        e->data = nullptr;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        ForgetInstanceElement(room, e);
        if (attached != nullptr) {
            attached->SetOnLayer(-1, false);
            // Elements whose instanceID equals LAYER_INSTANCE_NEVER_DESTROYED only detach their
            // instance and never destroy it.
            if (destroyInstance && e->instanceID != LAYER_INSTANCE_NEVER_DESTROYED) destroy = attached;
        }
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
        auto* e = static_cast<CLayerOldTilemapElement*>(element);
        delete[] e->tileData;
        e->tileData = nullptr;
        ReleaseTileBlocks(e);
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* e = static_cast<CLayerTilemapElement*>(element);
        // Cells read in place from game data are not owned and are only dropped.
        if (e->ownsCells) delete[] e->cells;
        e->cells = nullptr;
        break;
    }
    default: break;
    }
    layer->elements.Unlink(element);
    ReturnElement(element);
    // Destroy events run game code, which may change this layer again: the
    // element is gone from it first.
    if (destroy != nullptr) Command_DestroyInstance(destroy);
}

// A layer already being torn down is skipped, so Destroy events run during TearDownLayer cannot
// start a second teardown of the same layer.
void CLayerManager::RemoveLayer(CRoom* room, int32_t id)
{
    CLayer* layer = GetLayerFromID(room, id);
    if (layer == nullptr || layer->deleting) return;
    TearDownLayer(room, layer);
}

// Only active, bound instances are destroyed. Elements of deactivated or unbound instances are
// removed without destroying anything, and elements of other kinds stay.
void CLayerManager::DestroyLayerInstances(CRoom* room, CLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    CLayerElementBase* element = layer->elements.head;
    while (element != nullptr) {
        if (element->kind != LAYER_ELEMENT_INSTANCE) {
            element = element->next;
            continue;
        }
        CLayerElementBase* before = element->prev;
        const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
        const bool destroy = instance != nullptr && !instance->IsDeactivated();
        RemoveElementFromLayer(room, layer, element, destroy);
        // Destroy events may have changed the list: go on from the element
        // before the removed one while it is still there.
        element = before != nullptr && before->layer == layer ? before->next : layer->elements.head;
    }
}

// Clears any flags left from an earlier layer, so only requests made while this layer draws count.
void CLayerManager::BeginDrawingLayer(CLayer* layer)
{
    s_state.drawing = layer;
    s_state.removeAfterDrawing = false;
    s_state.destroyInstancesAfterDrawing = false;
}

CLayer* CLayerManager::EndDrawingLayer(CRoom* room, CLayer* layer)
{
    // The flags count only if the layer passed in is the one BeginDrawingLayer recorded.
    const bool remove = s_state.drawing == layer && s_state.removeAfterDrawing;
    const bool destroyInstances = s_state.drawing == layer && s_state.destroyInstancesAfterDrawing;
    s_state.drawing = nullptr;
    s_state.removeAfterDrawing = s_state.destroyInstancesAfterDrawing = false;
    if (!remove) {
        if (destroyInstances) DestroyLayerInstances(room, layer);
        // The layer before is returned in every case. TearDownLayer reads it before freeing, so a
        // caller walking from tail to head can go on even when this layer is gone.
        return layer->prev;
    }
    if (layer->deleting) return layer->prev;
    return TearDownLayer(room, layer);
}

void CLayerManager::RemoveLayerWhenDrawn(CRoom* room, CLayer* layer)
{
    if (layer == nullptr) return;
    // While this layer draws, only a flag is set, and EndDrawingLayer does the removal. Otherwise
    // it happens at once.
    if (layer == s_state.drawing)
        s_state.removeAfterDrawing = true;
    else
        RemoveLayer(room, layer->id);
}

void CLayerManager::DestroyLayerInstancesWhenDrawn(CRoom* room, CLayer* layer)
{
    if (layer == nullptr) return;
    // Deferred the same way as RemoveLayerWhenDrawn, and carried out by EndDrawingLayer.
    if (layer == s_state.drawing)
        s_state.destroyInstancesAfterDrawing = true;
    else
        DestroyLayerInstances(room, layer);
}

// Does not unlink: every caller unlinks the layer and handles the id map first. The name is
// deleted only when owned, while the effect info is always deleted.
void CLayerManager::FreeLayer(CLayer* layer)
{
    if (layer == nullptr) return;
    if (layer->ownsName) delete[] layer->name;
    delete layer->effectInfo;
    Layer_DetachProxy(layer);
    RValue_Clear(&layer->beginScript);
    RValue_Clear(&layer->endScript);
    RValue_Clear(&layer->effect);
    ::Pools().layers.Return(layer);
}

void CLayerManager::ClearRoomLayers(CRoom* room)
{
    if (room == nullptr) return;
    while (CLayer* layer = room->layers.head) {
        // destroyInstance is false, so clearing a room runs no Destroy events.
        while (CLayerElementBase* element = layer->elements.head)
            RemoveElementFromLayer(room, layer, element, false);
        // The layer's id map entry stays until the Clear below.
        room->layers.Unlink(layer);
        FreeLayer(layer);
    }
    // Each element left its maps as it went: an emptied map is not cleared
    // again slot by slot (a room of many instances has large ones).
    if (room->layerIdMap.Count() > 0) room->layerIdMap.Clear();
    if (room->elementIdMap.Count() > 0) room->elementIdMap.Clear();
    if (room->instanceElementMap.Count() > 0) room->instanceElementMap.Clear();
    room->lastElementLookup = nullptr;
}

// ---------------------------------------------------------------- run-time part

void CLayerManager::ReleaseElement(CRoom* room, CLayerElementBase* element)
{
    if (element == nullptr || !element->prepared) return;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        // The instance is looked up by id rather than through the stored pointer, then detached
        // from the layer.
        if (CInstance* instance = Instance_FindById(e->instanceID)) instance->SetOnLayer(-1, false);
        e->instance = nullptr;
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: ReleaseTileBlocks(static_cast<CLayerOldTilemapElement*>(element)); break;
    case LAYER_ELEMENT_SEQUENCE: {
        auto* e = static_cast<CLayerSequenceElement*>(element);
        if (room != nullptr) RemoveSequenceElementId(room, e->id);
        SequenceElement_DestroyInstance(e->sequenceInstance);
        // The id would name whatever instance takes the slot next.
        e->sequenceInstance = -1;
        break;
    }
    default: break;
    }
    element->prepared = false;
}

// The elements stay linked and unprepared, so SetupRoom can prepare them again. The layer script
// host is dropped as well.
void CLayerManager::ReleaseRoomElements(CRoom* room)
{
    if (room == nullptr) return;
    for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        for (CLayerElementBase* element = layer->elements.head; element != nullptr; element = element->next)
            ReleaseElement(room, element);
    ReleaseScriptHost();
}

CInstance* CLayerManager::ScriptHost() { return s_state.scriptHost; }

void CLayerManager::ReleaseScriptHost()
{
    if (s_state.scriptHost == nullptr) return;
    Room_ReleaseScriptHost(s_state.scriptHost);
    s_state.scriptHost = nullptr;
}

CInstance* CLayerManager::EnsureScriptHost()
{
    // Made on first need and kept until ReleaseScriptHost. NoteLayerScripts makes one only for
    // layers that have a begin or end script.
    if (s_state.scriptHost == nullptr) s_state.scriptHost = Room_CreateScriptHost();
    return s_state.scriptHost;
}

void CLayerManager::NoteLayerScripts(const CLayer* layer)
{
    if (layer == nullptr || s_state.scriptHost != nullptr) return;
    if (layer->HasBeginScript() || layer->HasEndScript()) s_state.scriptHost = Room_CreateScriptHost();
}

void CLayerManager::MoveDeactivatedInstancesToEnd(CLayer* layer)
{
    if (layer == nullptr) return;
    CLayerElementBase* element = layer->elements.tail;
    // Walks from the tail, with the count as a bound, so each element is visited once even though
    // moved elements rejoin at the tail. For example, [A off, B, C off] becomes [B, C, A]: the
    // deactivated ones end in reverse order.
    for (int32_t left = layer->elements.count; left > 0 && element != nullptr; --left) {
        CLayerElementBase* previous = element->prev;
        if (element->kind == LAYER_ELEMENT_INSTANCE) {
            CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
            if (instance != nullptr && instance->IsDeactivated()) {
                layer->elements.Unlink(element);
                layer->elements.PushBack(element);
            }
        }
        element = previous;
    }
}

// ---------------------------------------------------------------- layer settings

void CLayerManager::ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (room == nullptr || layer == nullptr || layer->depth == depth) return;
    const bool smaller = depth < layer->depth;
    layer->depth = depth;
    RoomLayerList& layers = room->layers;
    // Moving to a smaller depth places the layer before the others of equal depth. For example,
    // [0, 50, L at 100] changed to 40 stops at 0 and gives [0, L, 50].
    if (smaller) {
        CLayer* before = layer->prev;
        while (before != nullptr && before->depth >= depth)
            before = before->prev;
        if (before == layer->prev) return;  // already in place (at the head, or right after it)
        layers.Unlink(layer);
        layers.InsertAfter(before, layer);
        return;
    }
    for (CLayer* other = layer->next; other != nullptr; other = other->next) {
        // Moving to a greater depth places the layer before the first deeper layer, which is after
        // every layer of equal depth.
        if (other->depth > depth) {
            if (other->prev == layer) return;
            layers.Unlink(layer);
            layers.InsertAfter(other->prev, layer);
            return;
        }
        // Merging applies only when both layers are dynamic and merge is asked for. The first
        // matching layer at the new depth is taken.
        if (other->depth == depth && merge && other->dynamic && layer->dynamic) {
            // The layer's elements join the other's, after its own.
            for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
                // Element ids and map entries stay valid, because only each element's layer and
                // its instance's layer id change.
                e->layer = other;
                if (e->kind == LAYER_ELEMENT_INSTANCE)
                    if (CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance)
                        instance->SetOnLayer(other->id, true);
            }
            LayerElementList& into = other->elements;
            LayerElementList& from = layer->elements;
            if (from.head != nullptr) {
                from.head->prev = into.tail;
                (into.tail ? into.tail->next : into.head) = from.head;
                into.tail = from.tail;
                into.count += from.count;
            }
            // The freed layer keeps no element pointers, and the elements now belong to the other
            // layer.
            from = LayerElementList{};
            MoveDeactivatedInstancesToEnd(other);
            layers.Unlink(layer);
            // The map entry is removed so the id no longer finds a layer that has gone back to the
            // pool.
            room->layerIdMap.Remove(layer->id);
            FreeLayer(layer);
            return;
        }
    }
    // With no deeper layer, the layer goes to the tail.
    if (layers.tail == layer) return;
    layers.Unlink(layer);
    layers.PushBack(layer);
}

void CLayerManager::SetHighestLoadedLayerID(int32_t id) { s_state.highestLoadedLayerId = id; }

int32_t CLayerManager::LastLayerID() { return s_state.lastLayerId; }

int32_t CLayerManager::HighestLoadedLayerID() { return s_state.highestLoadedLayerId; }

int32_t CLayerManager::NextElementID() { return s_state.nextElementId; }

// Sets all three counters at once, with no check against ids already in use.
void CLayerManager::RestoreIdCounters(int32_t lastLayer, int32_t highestLoaded, int32_t nextElement)
{
    s_state.lastLayerId = lastLayer;
    s_state.highestLoadedLayerId = highestLoaded;
    s_state.nextElementId = nextElement;
}

// Writes the whole module state: counters, target room, script host and drawing flags.
void LayerManager_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
