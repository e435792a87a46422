// The particle systems' elements on the running room's layers: creation on a
// layer or at a depth, clearing back to depth 0, destruction, depth and layer
// moves, and the hand-over of systems from one room to the next.
#include "world/ParticleElements.h"

#include "core/GameRules.h"
#include "core/RValue.h"
#include "particles/ParticleRecords.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// name is the layer's own pointer, valid only while that layer lives, which is why RoomEnd copies
// it before removing an element.
void Describe(const CLayer* layer, ParticleLayerInfo* out)
{
    out->id = layer->id;
    out->depth = layer->depth;
    out->dynamic = layer->dynamic;
    out->name = layer->name;
}

// The system's own element: a stale id naming another element is no match.
CLayerParticleElement* SystemElement(CRoom* room, int32_t elementId, int32_t system, CLayer** layer)
{
    // No room or a negative id (-1 means not attached) gives null before any lookup; callers that
    // need no layer pass null for it.
    if (room == nullptr || elementId < 0) return nullptr;
    CLayerElementBase* element = CLayerManager::GetElementFromID(room, elementId, layer);
    if (element == nullptr || element->kind != LAYER_ELEMENT_PARTICLE_SYSTEM) return nullptr;
    auto* particles = static_cast<CLayerParticleElement*>(element);
    return particles->particleSystem == system ? particles : nullptr;
}

// Links a fresh element for the system through add; returns it to its pool
// when linking fails.
template <typename Add>
int32_t Link(int32_t system, Add&& add)
{
    // The element is tagged with the system index before add runs; a negative id from add means
    // linking failed, and the element then goes back to the particle-system pool instead of being
    // lost.
    CLayerParticleElement* element = CLayerManager::AllocParticleSystemElement();
    element->particleSystem = system;
    const int32_t id = add(element);
    if (id < 0) CLayerManager::Pools().particleSystems.Return(element);
    return id;
}

int32_t AttachAtDepth(int32_t system, int32_t depth)
{
    CRoom* room = g_World.room;
    if (room == nullptr) return -1;
    return Link(system, [&](CLayerElementBase* e) {
        return CLayerManager::AddNewElementAtDepth(room, depth, e, true, true);
    });
}

int32_t AddToLayer(int32_t system, int32_t layerId)
{
    CRoom* room = g_World.room;
    // The layer must be in the current room; a missing layer gives -1, and no element is
    // allocated.
    CLayer* layer = room != nullptr ? CLayerManager::GetLayerFromID(room, layerId) : nullptr;
    if (layer == nullptr) return -1;
    return Link(system, [&](CLayerElementBase* e) { return CLayerManager::AddNewElement(room, layer, e, true); });
}

int32_t AddToNamedLayer(int32_t system, const char* name, int32_t depth)
{
    CRoom* room = g_World.room;
    if (room == nullptr || name == nullptr) return -1;
    CLayer* layer = CLayerManager::GetLayerFromName(room, name);
    // A name not found in the room makes a new layer of that name at the given depth, so a
    // remembered layer comes back in a room that lacks it.
    if (layer == nullptr) layer = CLayerManager::AddLayer(room, depth, name);
    if (layer == nullptr) return -1;
    return Link(system, [&](CLayerElementBase* e) { return CLayerManager::AddNewElement(room, layer, e, true); });
}

void RemoveElement(int32_t elementId, int32_t system)
{
    CRoom* room = g_World.room;
    // Removes the element only when the id still names this system's element; otherwise nothing
    // happens.
    if (SystemElement(room, elementId, system, nullptr) != nullptr)
        CLayerManager::RemoveElement(room, elementId, true, false);
}

}  // namespace

bool ParticleSystem_ElementLayer(int32_t elementId, int32_t system, ParticleLayerInfo* out)
{
    CLayer* layer = nullptr;
    if (SystemElement(g_World.room, elementId, system, &layer) == nullptr || layer == nullptr) return false;
    Describe(layer, out);
    return true;
}

bool ParticleSystem_TargetLayer(const char* name, int32_t id, ParticleLayerInfo* out, bool* inCurrentRoom)
{
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return false;
    CLayer* layer = name != nullptr ? CLayerManager::GetLayerFromName(room, name)
                                    : CLayerManager::GetLayerFromID(room, id);
    if (layer == nullptr) return false;
    Describe(layer, out);
    *inCurrentRoom = room == g_World.room;
    return true;
}

namespace {

// Layer depths are whole numbers: a system's depth is truncated toward zero.
int32_t LayerDepth(float depth) { return Double_ToInt32(depth); }

int32_t FirstFreeSlot()
{
    const auto& systems = g_ParticleState.systems;
    // Index of the first empty slot, or systems.size() when every slot is full: [A, null, B] gives
    // 1 and [A, B] gives 2.
    return static_cast<int32_t>(std::find(systems.begin(), systems.end(), nullptr) - systems.begin());
}

}  // namespace

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    // The element is placed before the slot is filled, with the slot index as the system id, so
    // every early -1 return leaves the table untouched.
    const int32_t index = FirstFreeSlot();
    int32_t element = -1;
    int32_t layerDepth = 0;
    if (g_NewerRules) {
        if (layerId == -1) {
            element = AttachAtDepth(index, 0);
        } else {
            ParticleLayerInfo layer;
            bool inCurrentRoom = false;
            if (!ParticleSystem_TargetLayer(nullptr, layerId, &layer, &inCurrentRoom)) return -1;
            if (inCurrentRoom) {
                element = AddToLayer(index, layerId);
                if (element < 0) return -1;
                // Only a layer of the current room supplies its depth; for another room's layer
                // layerDepth stays 0, so the system starts at depth 0.
                layerDepth = layer.depth;
            } else {
                // A layer of another room: the system waits on a dynamic
                // layer of the current room.
                element = AttachAtDepth(index, 0);
            }
        }
    }
    auto& systems = g_ParticleState.systems;
    // When the index equals the table size, a slot is appended first so that the index becomes
    // valid.
    if (static_cast<size_t>(index) == systems.size()) systems.emplace_back();
    systems[static_cast<size_t>(index)] = std::make_unique<ParticleSystem>();
    ParticleSystem& s = *systems[static_cast<size_t>(index)];
    if (g_NewerRules) s.elementId = -1;
    // Clear without reattach only frees particles and emitters and resets the settings; the
    // element and depth are set after it because Clear sets depth to 0.
    ParticleSystem_Clear(index, false);
    if (g_NewerRules) {
        s.elementId = element;
        s.destroyAtRoomEnd = !persistent;
        if (layerId != -1) s.depth = static_cast<float>(layerDepth);
    }
    return index;
}

void ParticleSystem_Clear(int32_t system, bool reattach)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ParticleSystem_ClearParticles(system);
    ParticleEmitter_DestroyAll(system);
    s->oldToNew = true;
    s->depth = 0;
    s->x = s->y = 0;
    s->automaticUpdate = true;
    s->automaticDraw = true;
    // Only layer games hold elements: a room without layers given one would
    // be drawn by its layers from then on.
    if (!reattach || !g_NewerRules) return;
    ParticleLayerInfo layer;
    // A system already on a depth-0 layer keeps its element; any other, such as one on a layer at
    // depth 100 or one with no element, is detached and given a fresh depth-0 element.
    if (ParticleSystem_ElementLayer(s->elementId, system, &layer) && layer.depth == 0) return;
    RemoveElement(s->elementId, system);
    s->elementId = AttachAtDepth(system, 0);
}

void ParticleSystem_Destroy(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    // Particles and emitters are freed first; then the element is removed and the flags are reset
    // before the slot is freed.
    ParticleSystem_Clear(system, false);
    if (g_NewerRules) {
        RemoveElement(s->elementId, system);
        s->elementId = -1;
        s->destroyAtRoomEnd = false;
    }
    ParticleSystem_Free(system);
}

void ParticleSystem_DestroyAll()
{
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i)
        ParticleSystem_Destroy(static_cast<int32_t>(i));
    // Every slot is destroyed by index first, then the table is emptied and its memory released,
    // so indices start again from 0.
    g_ParticleState.systems.clear();
    g_ParticleState.systems.shrink_to_fit();
}

void ParticleSystem_ApplyDepthChange(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !g_NewerRules) return;
    RemoveElement(s->elementId, system);
    // The element is replaced rather than moved: it is removed, then attached at the whole-number
    // depth, so depth -2.7 goes to a layer at depth -2.
    s->elementId = AttachAtDepth(system, LayerDepth(s->depth));
}

void ParticleSystem_ApplyPendingDepthChanges()
{
    for (int32_t system : g_ParticleState.pendingDepth)
        ParticleSystem_ApplyDepthChange(system);
    // The queue is emptied only after every change has run, in queue order.
    g_ParticleState.pendingDepth.clear();
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !g_NewerRules) return;
    RemoveElement(s->elementId, system);
    s->elementId = -1;
    ParticleLayerInfo layer;
    bool inCurrentRoom = false;
    // Only a layer of the current room is taken, and its depth then becomes the system's; a layer
    // elsewhere, or an unknown one, leaves the system unattached until the fallback below.
    if (ParticleSystem_TargetLayer(nullptr, layerId, &layer, &inCurrentRoom) && inCurrentRoom) {
        s->elementId = AddToLayer(system, layerId);
        s->depth = static_cast<float>(layer.depth);
    }
    // This fallback also covers a failed AddToLayer: the system gets an element at its current
    // depth.
    if (s->elementId == -1) s->elementId = AttachAtDepth(system, LayerDepth(s->depth));
}

int32_t ParticleSystem_GetLayer(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    ParticleLayerInfo layer;
    if (s == nullptr || !ParticleSystem_ElementLayer(s->elementId, system, &layer)) return -1;
    return layer.id;
}

void ParticleSystem_RoomEnd()
{
    if (!g_NewerRules) return;
    auto& names = g_ParticleState.savedLayerNames;
    names.resize(g_ParticleState.systems.size());
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i) {
        ParticleSystem* s = g_ParticleState.systems[i].get();
        if (s == nullptr) continue;
        const int32_t system = static_cast<int32_t>(i);
        ParticleLayerInfo layer;
        bool found = false;
        std::optional<std::string> name;
        if (s->elementId != -1) {
            found = ParticleSystem_ElementLayer(s->elementId, system, &layer);
            // Copied before the removal, which may take a dynamic layer along.
            if (found && !layer.dynamic && layer.name != nullptr) name = layer.name;
            RemoveElement(s->elementId, system);
            s->elementId = -1;
        }
        // Destroying a system clears its saved name; a kept system keeps a name only for a named,
        // non-dynamic layer, so one on a dynamic layer is rebuilt from its depth.
        if (s->destroyAtRoomEnd) {
            ParticleSystem_Destroy(system);
            names[i].reset();
        } else {
            names[i] = std::move(name);
        }
    }
}

void ParticleSystem_RoomStart()
{
    if (!g_NewerRules) return;
    auto& names = g_ParticleState.savedLayerNames;
    // Systems created after RoomEnd have no saved entry yet, so the list is first grown to the
    // table size.
    if (names.size() < g_ParticleState.systems.size()) names.resize(g_ParticleState.systems.size());
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i) {
        ParticleSystem* s = g_ParticleState.systems[i].get();
        // Systems that already hold an element are left alone.
        if (s == nullptr || s->elementId != -1) continue;
        const int32_t system = static_cast<int32_t>(i);
        if (names[i].has_value())
            s->elementId = AddToNamedLayer(system, names[i]->c_str(), LayerDepth(s->depth));
        if (s->elementId == -1) s->elementId = AttachAtDepth(system, LayerDepth(s->depth));
    }
    // Each saved name is used once; the list is emptied for the next room end.
    names.clear();
}
