// The particle systems' elements on the running room's layers: the calls
// the particle module makes of the layers, installed when the world starts.
#include "world/ParticleElements.h"

#include "particles/ParticleLayers.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

namespace {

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
    CLayer* layer = room != nullptr ? CLayerManager::GetLayerFromID(room, layerId) : nullptr;
    if (layer == nullptr) return -1;
    return Link(system, [&](CLayerElementBase* e) { return CLayerManager::AddNewElement(room, layer, e, true); });
}

int32_t AddToNamedLayer(int32_t system, const char* name, int32_t depth)
{
    CRoom* room = g_World.room;
    if (room == nullptr || name == nullptr) return -1;
    CLayer* layer = CLayerManager::GetLayerFromName(room, name);
    if (layer == nullptr) layer = CLayerManager::AddLayer(room, depth, name);
    if (layer == nullptr) return -1;
    return Link(system, [&](CLayerElementBase* e) { return CLayerManager::AddNewElement(room, layer, e, true); });
}

void RemoveElement(int32_t elementId, int32_t system)
{
    CRoom* room = g_World.room;
    if (SystemElement(room, elementId, system, nullptr) != nullptr)
        CLayerManager::RemoveElement(room, elementId, true, false);
}

bool ElementLayer(int32_t elementId, int32_t system, ParticleLayerInfo* out)
{
    CLayer* layer = nullptr;
    if (SystemElement(g_World.room, elementId, system, &layer) == nullptr || layer == nullptr) return false;
    Describe(layer, out);
    return true;
}

bool TargetLayer(const char* name, int32_t id, ParticleLayerInfo* out, bool* inCurrentRoom)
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

}  // namespace

void ParticleElements_Install()
{
    ParticleLayers_Install(ParticleLayerLink{
        .attachAtDepth = AttachAtDepth,
        .addToLayer = AddToLayer,
        .addToNamedLayer = AddToNamedLayer,
        .removeElement = RemoveElement,
        .elementLayer = ElementLayer,
        .targetLayer = TargetLayer,
    });
}
