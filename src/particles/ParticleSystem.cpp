// The system table: creation, clearing and destruction, depth and layer
// moves of the systems' layer elements, the hand-over of systems from one
// room to the next, and the module's reset and shutdown.
#include "particles/ParticleRecords.h"

#include "core/GameRules.h"
#include "core/RValue.h"

#include <algorithm>
#include <cmath>

ParticleState g_ParticleState;

namespace {

// The stand-in until the world installs its layers: no room, no layer.
int32_t NoAttach(int32_t, int32_t) { return -1; }
int32_t NoNamedAttach(int32_t, const char*, int32_t) { return -1; }
void NoRemove(int32_t, int32_t) {}
bool NoElementLayer(int32_t, int32_t, ParticleLayerInfo*) { return false; }
bool NoTargetLayer(const char*, int32_t, ParticleLayerInfo*, bool*) { return false; }

constexpr ParticleLayerLink kNoLayers = {
    .attachAtDepth = NoAttach,
    .addToLayer = NoAttach,
    .addToNamedLayer = NoNamedAttach,
    .removeElement = NoRemove,
    .elementLayer = NoElementLayer,
    .targetLayer = NoTargetLayer,
};

const ParticleLayerLink& Layers()
{
    if (g_ParticleState.layers.attachAtDepth == nullptr) g_ParticleState.layers = kNoLayers;
    return g_ParticleState.layers;
}

// Layer depths are whole numbers: a system's depth is truncated toward zero.
int32_t LayerDepth(float depth) { return Double_ToInt32(depth); }

int32_t FirstFreeSlot()
{
    const auto& systems = g_ParticleState.systems;
    return static_cast<int32_t>(std::find(systems.begin(), systems.end(), nullptr) - systems.begin());
}

void FreeParticles(ParticleSystem& s)
{
    s.particles.clear();
    s.particles.shrink_to_fit();
    s.count = 0;
}

}  // namespace

void ParticleLayers_Install(const ParticleLayerLink& link)
{
    ParticleLayerLink& current = g_ParticleState.layers;
    Layers();
    if (link.attachAtDepth != nullptr) current.attachAtDepth = link.attachAtDepth;
    if (link.addToLayer != nullptr) current.addToLayer = link.addToLayer;
    if (link.addToNamedLayer != nullptr) current.addToNamedLayer = link.addToNamedLayer;
    if (link.removeElement != nullptr) current.removeElement = link.removeElement;
    if (link.elementLayer != nullptr) current.elementLayer = link.elementLayer;
    if (link.targetLayer != nullptr) current.targetLayer = link.targetLayer;
}

void ParticleLayers_Reset() { g_ParticleState.layers = kNoLayers; }

const ParticleLayerLink& ParticleLayers() { return Layers(); }

ParticleSystem* ParticleSystem_Get(int32_t system)
{
    auto& systems = g_ParticleState.systems;
    if (system < 0 || static_cast<size_t>(system) >= systems.size()) return nullptr;
    return systems[static_cast<size_t>(system)].get();
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    const int32_t index = FirstFreeSlot();
    int32_t element = -1;
    int32_t layerDepth = 0;
    if (g_NewerRules) {
        if (layerId == -1) {
            element = Layers().attachAtDepth(index, 0);
        } else {
            ParticleLayerInfo layer;
            bool inCurrentRoom = false;
            if (!Layers().targetLayer(nullptr, layerId, &layer, &inCurrentRoom)) return -1;
            if (inCurrentRoom) {
                element = Layers().addToLayer(index, layerId);
                if (element < 0) return -1;
                layerDepth = layer.depth;
            } else {
                // A layer of another room: the system waits on a dynamic
                // layer of the current room.
                element = Layers().attachAtDepth(index, 0);
            }
        }
    }
    auto& systems = g_ParticleState.systems;
    if (static_cast<size_t>(index) == systems.size()) systems.emplace_back();
    systems[static_cast<size_t>(index)] = std::make_unique<ParticleSystem>();
    ParticleSystem& s = *systems[static_cast<size_t>(index)];
    if (g_NewerRules) s.elementId = -1;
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
    FreeParticles(*s);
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
    if (Layers().elementLayer(s->elementId, system, &layer) && layer.depth == 0) return;
    Layers().removeElement(s->elementId, system);
    s->elementId = Layers().attachAtDepth(system, 0);
}

void ParticleSystem_Destroy(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ParticleSystem_Clear(system, false);
    if (g_NewerRules) {
        Layers().removeElement(s->elementId, system);
        s->elementId = -1;
        s->destroyAtRoomEnd = false;
    }
    // A queued depth change must not move a later system of the same slot.
    auto& pending = g_ParticleState.pendingDepth;
    pending.erase(std::remove(pending.begin(), pending.end(), system), pending.end());
    g_ParticleState.systems[static_cast<size_t>(system)].reset();
}

void ParticleSystem_DestroyAll()
{
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i)
        ParticleSystem_Destroy(static_cast<int32_t>(i));
    g_ParticleState.systems.clear();
    g_ParticleState.systems.shrink_to_fit();
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }

int32_t ParticleSystem_Count()
{
    const auto& systems = g_ParticleState.systems;
    return static_cast<int32_t>(
        std::count_if(systems.begin(), systems.end(), [](const auto& s) { return s != nullptr; }));
}

void ParticleSystem_SetDepth(int32_t system, float depth)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    s->depth = depth;
    auto& pending = g_ParticleState.pendingDepth;
    if (std::find(pending.begin(), pending.end(), system) == pending.end()) pending.push_back(system);
}

void ParticleSystem_ApplyDepthChange(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !g_NewerRules) return;
    Layers().removeElement(s->elementId, system);
    s->elementId = Layers().attachAtDepth(system, LayerDepth(s->depth));
}

void ParticleSystem_ApplyPendingDepthChanges()
{
    for (int32_t system : g_ParticleState.pendingDepth)
        ParticleSystem_ApplyDepthChange(system);
    g_ParticleState.pendingDepth.clear();
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !g_NewerRules) return;
    Layers().removeElement(s->elementId, system);
    s->elementId = -1;
    ParticleLayerInfo layer;
    bool inCurrentRoom = false;
    if (Layers().targetLayer(nullptr, layerId, &layer, &inCurrentRoom) && inCurrentRoom) {
        s->elementId = Layers().addToLayer(system, layerId);
        s->depth = static_cast<float>(layer.depth);
    }
    if (s->elementId == -1) s->elementId = Layers().attachAtDepth(system, LayerDepth(s->depth));
}

int32_t ParticleSystem_GetLayer(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    ParticleLayerInfo layer;
    if (s == nullptr || !Layers().elementLayer(s->elementId, system, &layer)) return -1;
    return layer.id;
}

void ParticleSystem_SetPosition(int32_t system, float x, float y)
{
    if (ParticleSystem* s = ParticleSystem_Get(system)) {
        s->x = x;
        s->y = y;
    }
}

void ParticleSystem_SetDrawOrder(int32_t system, bool oldToNew)
{
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetAutomaticUpdate(int32_t system, bool on)
{
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t system, bool on)
{
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->automaticDraw = on;
}

void ParticleSystem_ClearParticles(int32_t system)
{
    if (ParticleSystem* s = ParticleSystem_Get(system)) FreeParticles(*s);
}

int32_t ParticleSystem_ParticleCount(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    return s != nullptr ? s->count : 0;
}

// ---------------------------------------------------------------- room changes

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
            found = Layers().elementLayer(s->elementId, system, &layer);
            // Copied before the removal, which may take a dynamic layer along.
            if (found && !layer.dynamic && layer.name != nullptr) name = layer.name;
            Layers().removeElement(s->elementId, system);
            s->elementId = -1;
        }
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
    if (names.size() < g_ParticleState.systems.size()) names.resize(g_ParticleState.systems.size());
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i) {
        ParticleSystem* s = g_ParticleState.systems[i].get();
        if (s == nullptr || s->elementId != -1) continue;
        const int32_t system = static_cast<int32_t>(i);
        if (names[i].has_value())
            s->elementId = Layers().addToNamedLayer(system, names[i]->c_str(), LayerDepth(s->depth));
        if (s->elementId == -1) s->elementId = Layers().attachAtDepth(system, LayerDepth(s->depth));
    }
    names.clear();
}

// ---------------------------------------------------------------- drawing walk

float ParticleSystem_GetMaxDepth() { return ParticleSystem_GetNextDepthBelow(INFINITY); }

float ParticleSystem_GetNextDepthBelow(float d)
{
    float best = -1e9f;
    bool any = false;
    for (const auto& s : g_ParticleState.systems) {
        if (s == nullptr || !s->automaticDraw || !(s->depth < d)) continue;
        if (!any || s->depth > best) best = s->depth;
        any = true;
    }
    return any ? best : -1e9f;
}

// ---------------------------------------------------------------- the module

void Particles_Reset()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    g_ParticleState.emittersInUse = 0;
    g_ParticleState.pendingDepth.clear();
    g_ParticleState.savedLayerNames.clear();
    g_ParticleState.capSkipped = 0;
    g_ParticleState.capDepth = 0;
    g_ParticleState.effects = LegacyEffectState();
    // The images belonged to the game data of an earlier run.
    for (TPageEntry*& image : g_ParticleState.shapeImages)
        image = nullptr;
}

// Destroying every system frees its particles and emitters.
void Particles_Shutdown()
{
    Particles_Reset();
    Particle_FreeShapeTextures();
}
