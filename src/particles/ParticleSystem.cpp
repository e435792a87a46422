// The system table: lookups, the settings of a system, its release, the
// drawing walk's depths, and the module's reset and shutdown. Creation,
// clearing and the systems' layer elements are the world's
// (world/ParticleElements.h).
#include "core/ModuleStates.h"
#include "particles/ParticleRecords.h"


#include <algorithm>
#include <cmath>

ParticleState g_ParticleState;

namespace {

void FreeParticles(ParticleSystem& s)
{
    s.particles.clear();
    s.particles.shrink_to_fit();
    s.count = 0;
}

}  // namespace

ParticleSystem* ParticleSystem_Get(int32_t system)
{
    auto& systems = g_ParticleState.systems;
    if (system < 0 || static_cast<size_t>(system) >= systems.size()) return nullptr;
    return systems[static_cast<size_t>(system)].get();
}

void ParticleSystem_Free(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    FreeParticles(*s);
    ParticleEmitter_DestroyAll(system);
    // A queued depth change must not move a later system of the same slot.
    auto& pending = g_ParticleState.pendingDepth;
    pending.erase(std::remove(pending.begin(), pending.end(), system), pending.end());
    g_ParticleState.systems[static_cast<size_t>(system)].reset();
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
    // The systems' layer elements belong to the rooms, which the world frees.
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i)
        ParticleSystem_Free(static_cast<int32_t>(i));
    g_ParticleState.systems.clear();
    g_ParticleState.systems.shrink_to_fit();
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

KILN_STATE_TYPE(ParticleState, systems, types, emittersInUse, pendingDepth, savedLayerNames, capSkipped, capDepth, shapeTextures, shapeImages, effects)

void ParticleSystem_WriteState(StateFields& out)
{
    out.Add("g_ParticleState", g_ParticleState);
}
