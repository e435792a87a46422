// The effects of the rooms' layers over a run: made at game start, stepped
// once per step, told of room start and end, released at game end; and the
// pool of temporary surfaces the filters draw through.
#include "core/ModuleStates.h"
#include "world/Effects.h"

#include "core/GC.h"
#include "graphics/Surface.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One pooled surface and the size it was made at. inUse stays true from Acquire until Release, and
// released lets SweepPool tell how long the entry has been idle.
struct PoolEntry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t surface = -1;
    int32_t released = -1;  // the step counter at the last release
    bool inUse = false;
};

// Reset replaces this whole struct with a default one, so any field added here is cleared there as
// well.
struct EffectsState {
    int32_t stepCounter = 0;
    bool prepared = false;
    std::vector<PoolEntry> pool;
};
EffectsState s_state;
KILN_STATE_TYPE(EffectsState, stepCounter, prepared, pool)

bool HasPrefix(const char* text, const char* prefix)
{
    // Null text gives false. Only the prefix's length is compared, so a name equal to the prefix
    // matches.
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Such layers get an effect named "_" plus the layer name.
bool NamesItsEffect(const CLayer* layer) { return HasPrefix(layer->name, "effect_") || HasPrefix(layer->name, "filter_"); }

// Bools are appended after any ints as 0 or 1, so a BOOL parameter's values land in ints, the way
// EffectValues holds them.
EffectValues ValuesOf(const LayerEffectParam& param)
{
    EffectValues values;
    values.present = true;
    values.floats = param.floats;
    values.ints = param.ints;
    for (uint8_t b : param.bools)
        values.ints.push_back(b != 0 ? 1 : 0);
    values.names = param.strings;
    return values;
}

int32_t TypeOf(const LayerEffectParam& param)
{
    switch (param.type) {
    case LayerEffectParam::FLOAT: return EFFECT_PARAM_FLOAT;
    case LayerEffectParam::INT: return EFFECT_PARAM_INT;
    case LayerEffectParam::BOOL: return EFFECT_PARAM_BOOL;
    // String parameters become samplers, their strings being sprite names.
    case LayerEffectParam::STRING: return EFFECT_PARAM_SAMPLER;
    default: return EFFECT_PARAM_UNKNOWN;
    }
}

// The id goes into effectLayerIds at most once; Step, RoomEvent and Clear walk that list.
void Attach(CRoom* room, CLayer* layer, EffectInstance* effect)
{
    layer->SetEffect(RValue_Object(effect));
    auto& ids = room->effectLayerIds;
    if (std::find(ids.begin(), ids.end(), layer->id) == ids.end()) ids.push_back(layer->id);
}

void SweepPool()
{
    auto& pool = s_state.pool;
    for (size_t i = 0; i < pool.size();) {
        const PoolEntry& e = pool[i];
        // Example: an entry released at counter 10 is kept by the sweeps at 10 and 11 (difference
        // 0 and 1) and freed by the sweep at 12.
        const bool recent = e.released >= 0 && s_state.stepCounter - e.released <= 1;
        // An idle entry whose surface no longer exists is dropped at once.
        if (e.inUse || (recent && Surface_Exists(e.surface))) {
            ++i;
            continue;
        }
        if (Surface_Exists(e.surface)) Surface_Free(e.surface, false);
        // Removal swaps in the last entry, so i is not advanced and pool order is not kept.
        pool[i] = pool.back();
        pool.pop_back();
    }
}

}  // namespace

int32_t EffectsManager::StepCounter() { return s_state.stepCounter; }

void EffectsManager::SetupLayerEffect(CRoom* room, CLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    // A layer with stored effect data gets an instance of its effectType, and every stored
    // parameter is written to it.
    if (const LayerEffectInfo* data = layer->effectInfo) {
        EffectInstance* effect = CreateEffect(data->effectType.c_str());
        if (effect == nullptr) return;
        // Keeps the new instance a root until the layer holds it and the parameters are written.
        GCRootScope root(effect);
        Attach(room, layer, effect);
        for (const LayerEffectParam& param : data->params)
            effect->SetParameterRaw(param.name.c_str(), TypeOf(param), param.Count(), ValuesOf(param));
        if (effect->host != nullptr) {
            const RValue flag = RValue_Int32(data->affectsSingleLayerOnly ? 1 : 0);
            // This is written after the parameters, so a parameter of the same name cannot replace
            // it. FilterHost reads it to choose the single-layer path.
            effect->host->AddRValue("knAffectsSingleLayerOnly", &flag, MEMBER_FLAGS_ASSIGNED);
        }
        return;
    }
    // A named layer that already carries an effect value is left as it is.
    if (!NamesItsEffect(layer) || layer->effect.Kind() != KIND_UNDEFINED) return;
    EffectInstance* effect = CreateEffect(("_" + std::string(layer->name)).c_str());
    if (effect == nullptr) return;
    GCRootScope root(effect);
    Attach(room, layer, effect);
}

void EffectsManager::PrepareRooms()
{
    // Runs once until Clear or Reset clears the flag.
    if (s_state.prepared) return;
    s_state.prepared = true;
    for (int32_t index = 0; index < Room_Number(); ++index) {
        CRoom* room = Room_Data(index);
        if (room == nullptr) continue;
        for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) {
            // Looks up the description of "_<name>" so it is loaded or made up before
            // SetupLayerEffect creates the instance.
            if (layer->effectInfo == nullptr && NamesItsEffect(layer))
                GetInfo(("_" + std::string(layer->name)).c_str());
            SetupLayerEffect(room, layer);
        }
    }
}

void EffectsManager::Step(CRoom* room)
{
    if (room == nullptr) room = g_World.room;
    if (room != nullptr) {
        // A step may set or clear effects, which changes the list: walk a
        // copy and look each layer up again.
        const std::vector<int32_t> ids = room->effectLayerIds;
        for (int32_t id : ids) {
            CLayer* layer = CLayerManager::GetLayerFromID(room, id);
            if (layer == nullptr) continue;
            // The flag is refreshed even for layers skipped below.
            layer->effectActive = layer->effectEnabled;
            if (!layer->visible || !layer->effectActive || !EffectInstance_IsValue(layer->effect)) continue;
            auto* effect = static_cast<EffectInstance*>(layer->effect.obj);
            // An instance already stepped at this counter value is not stepped again, for example
            // when a second Step runs for the same room before the counter moves.
            if (effect->lastStepFrame == s_state.stepCounter) continue;
            effect->lastStepFrame = s_state.stepCounter;
            GCRootScope root(effect);
            Effect_CallMethod(effect->host, "step", 0, nullptr);
        }
    }
    // The sweep runs before the increment, so a surface released during this step survives into
    // the next step.
    SweepPool();
    ++s_state.stepCounter;
}

void EffectsManager_RoomEvent(const char* event, CRoom* room, bool visibleOnly)
{
    if (room == nullptr) room = g_World.room;
    if (room == nullptr) return;
    // The list is copied because a handler may set or clear layer effects.
    const std::vector<int32_t> ids = room->effectLayerIds;
    for (int32_t id : ids) {
        CLayer* layer = CLayerManager::GetLayerFromID(room, id);
        if (layer == nullptr || (visibleOnly && !layer->visible)) continue;
        Effect_CallMethod(EffectInstance_GetHost(layer->effect), event, 0, nullptr);
    }
}

void EffectsManager::Clear()
{
    for (int32_t index = 0; index < Room_Number(); ++index) {
        CRoom* room = Room_Data(index);
        if (room == nullptr) continue;
        for (int32_t id : room->effectLayerIds) {
            CLayer* layer = CLayerManager::GetLayerFromID(room, id);
            if (layer == nullptr) continue;
            const bool held = layer->effect.Kind() == KIND_OBJECT && layer->effect.obj != nullptr;
            // Keeps the old effect reachable while the layer drops its reference.
            if (held) GC_PushRoot(layer->effect.obj);
            layer->SetEffect(RValue_Undefined());
            if (held) GC_PopRoots(1);
        }
        // Emptying the list and clearing prepared let a later PrepareRooms rebuild every room's
        // effects.
        room->effectLayerIds.clear();
    }
    for (const PoolEntry& e : s_state.pool)
        if (Surface_Exists(e.surface)) Surface_Free(e.surface, false);
    s_state.pool.clear();
    s_state.prepared = false;
}

// Unlike Clear, this leaves the layers' effects in place. It frees the pool's surfaces and
// restarts stepCounter at 0.
void EffectsManager::Reset()
{
    ForgetDescriptions();
    for (const PoolEntry& e : s_state.pool)
        if (Surface_Exists(e.surface)) Surface_Free(e.surface, false);
    s_state = EffectsState{};
}

// ---------------------------------------------------------------- the pool

int32_t TempSurfacePool_Acquire(int32_t width, int32_t height)
{
    for (PoolEntry& e : s_state.pool) {
        // Only a free entry of exactly this size is reused: a 640x360 request does not take a
        // 640x480 surface. An entry whose surface has gone is passed over until the sweep removes
        // it.
        if (e.inUse || e.width != width || e.height != height || !Surface_Exists(e.surface)) continue;
        e.inUse = true;
        return e.surface;
    }
    const int32_t surface = Surface_Create(width, height, -1);
    // When creation fails, no entry is added.
    if (surface < 0) return -1;
    s_state.pool.push_back({width, height, surface, -1, true});
    return surface;
}

void TempSurfacePool_Release(int32_t surface)
{
    for (PoolEntry& e : s_state.pool) {
        // A surface that is not pooled, or is not lent out, is ignored.
        if (e.surface != surface || !e.inUse) continue;
        e.inUse = false;
        e.released = s_state.stepCounter;
        return;
    }
}

int32_t TempSurfacePool_Count() { return static_cast<int32_t>(s_state.pool.size()); }

void EffectsManager_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
