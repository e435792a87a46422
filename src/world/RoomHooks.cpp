#include "world/RoomHooks.h"

namespace {

CInstance* NoInstance(int32_t) { return nullptr; }
bool NotDeactivated(const CInstance*) { return false; }
int32_t NoLayer(const CInstance*) { return -1; }
void IgnoreLayer(CInstance*, int32_t, bool) {}
void IgnoreInstance(CInstance*) {}
int32_t NoId(const CInstance*) { return -1; }
float NoDepth(const CInstance*) { return 0.0f; }
void IgnoreDepth(CInstance*, float) {}
void NoInstances(void (*)(CInstance*, void*), void*) {}
int32_t NoneCarried() { return 0; }
CInstance* NoCarried(int32_t) { return nullptr; }
CInstance* NoHost() { return nullptr; }
bool NoSequence(int32_t) { return false; }
int32_t NoSequenceInstance(CRoom*, CLayerSequenceElement*) { return -1; }
void IgnoreSequenceInstance(int32_t) {}
void KeepHead(VTObjectBase*, float*, float*) {}
void NoMessages(VTObjectBase*, int32_t, float, float, float, float, float) {}
bool NoEffect(const RValue&) { return false; }
VTObjectBase* NoHostObject(const RValue&) { return nullptr; }
void NoMethod(VTObjectBase*, const char*, int32_t) {}
void NoEventState(int32_t state[3])
{
    state[0] = -1;
    state[1] = 0;
    state[2] = 0;
}
void IgnoreEventState(const int32_t*) {}
CInstance* NoNeighbour(const CInstance*, bool) { return nullptr; }
void AtOrigin(const CInstance*, float* x, float* y) { *x = *y = 0.0f; }
uint32_t NoFlags(const CInstance*) { return 0; }
bool NoEvent(const CInstance*, int32_t, int32_t) { return false; }
void IgnoreEvent(CInstance*, int32_t, int32_t) {}
int32_t ManyOwners(int32_t, int32_t, CInstance**) { return DRAW_OWNERS_MANY; }
float NoParticles() { return -1e9f; }
float NoParticlesBelow(float) { return -1e9f; }
void IgnoreParticleDepth(float) {}
void IgnoreSystem(int32_t) {}
void IgnoreSequenceElement(CLayerSequenceElement*) {}

constexpr RoomHooks kDefaults = {
    .findInstance = NoInstance,
    .instanceDeactivated = NotDeactivated,
    .instanceLayer = NoLayer,
    .storedLayerId = NoLayer,
    .setInstanceLayer = IgnoreLayer,
    .destroyInstance = IgnoreInstance,
    .instanceId = NoId,
    .instanceDepth = NoDepth,
    .setInstanceDepth = IgnoreDepth,
    .instanceDetached = NotDeactivated,
    .performCleanUp = IgnoreInstance,
    .forEachInstance = NoInstances,
    .carriedCount = NoneCarried,
    .carriedInstance = NoCarried,
    .createScriptHost = NoHost,
    .releaseScriptHost = IgnoreInstance,
    .sequenceExists = NoSequence,
    .createSequenceInstance = NoSequenceInstance,
    .destroySequenceInstance = IgnoreSequenceInstance,
    .wrapSequenceHead = KeepHead,
    .queueSequenceMessages = NoMessages,
    .isEffectInstance = NoEffect,
    .effectHost = NoHostObject,
    .callEffectMethod = NoMethod,
    .getEventState = NoEventState,
    .setEventState = IgnoreEventState,
    .roomNeighbour = NoNeighbour,
    .instancePosition = AtOrigin,
    .instanceFlags = NoFlags,
    .instanceHasEvent = NoEvent,
    .performEvent = IgnoreEvent,
    .drawInstance = IgnoreInstance,
    .drawEventOwners = ManyOwners,
    .particleMaxDepth = NoParticles,
    .particleNextDepthBelow = NoParticlesBelow,
    .particleDrawAtDepth = IgnoreParticleDepth,
    .particleSystemDraw = IgnoreSystem,
    .drawSequenceElement = IgnoreSequenceElement,
};

RoomHooks s_hooks = kDefaults;

template <typename F>
void Take(F& member, F given)
{
    if (given) member = given;
}

}  // namespace

void Room_SetHooks(const RoomHooks& hooks)
{
    Take(s_hooks.findInstance, hooks.findInstance);
    Take(s_hooks.instanceDeactivated, hooks.instanceDeactivated);
    Take(s_hooks.instanceLayer, hooks.instanceLayer);
    Take(s_hooks.storedLayerId, hooks.storedLayerId);
    Take(s_hooks.setInstanceLayer, hooks.setInstanceLayer);
    Take(s_hooks.destroyInstance, hooks.destroyInstance);
    Take(s_hooks.instanceId, hooks.instanceId);
    Take(s_hooks.instanceDepth, hooks.instanceDepth);
    Take(s_hooks.setInstanceDepth, hooks.setInstanceDepth);
    Take(s_hooks.instanceDetached, hooks.instanceDetached);
    Take(s_hooks.performCleanUp, hooks.performCleanUp);
    Take(s_hooks.forEachInstance, hooks.forEachInstance);
    Take(s_hooks.carriedCount, hooks.carriedCount);
    Take(s_hooks.carriedInstance, hooks.carriedInstance);
    Take(s_hooks.createScriptHost, hooks.createScriptHost);
    Take(s_hooks.releaseScriptHost, hooks.releaseScriptHost);
    Take(s_hooks.sequenceExists, hooks.sequenceExists);
    Take(s_hooks.createSequenceInstance, hooks.createSequenceInstance);
    Take(s_hooks.destroySequenceInstance, hooks.destroySequenceInstance);
    Take(s_hooks.wrapSequenceHead, hooks.wrapSequenceHead);
    Take(s_hooks.queueSequenceMessages, hooks.queueSequenceMessages);
    Take(s_hooks.isEffectInstance, hooks.isEffectInstance);
    Take(s_hooks.effectHost, hooks.effectHost);
    Take(s_hooks.callEffectMethod, hooks.callEffectMethod);
    Take(s_hooks.getEventState, hooks.getEventState);
    Take(s_hooks.setEventState, hooks.setEventState);
    Take(s_hooks.roomNeighbour, hooks.roomNeighbour);
    Take(s_hooks.instancePosition, hooks.instancePosition);
    Take(s_hooks.instanceFlags, hooks.instanceFlags);
    Take(s_hooks.instanceHasEvent, hooks.instanceHasEvent);
    Take(s_hooks.performEvent, hooks.performEvent);
    Take(s_hooks.drawInstance, hooks.drawInstance);
    Take(s_hooks.drawEventOwners, hooks.drawEventOwners);
    Take(s_hooks.particleMaxDepth, hooks.particleMaxDepth);
    Take(s_hooks.particleNextDepthBelow, hooks.particleNextDepthBelow);
    Take(s_hooks.particleDrawAtDepth, hooks.particleDrawAtDepth);
    Take(s_hooks.particleSystemDraw, hooks.particleSystemDraw);
    Take(s_hooks.drawSequenceElement, hooks.drawSequenceElement);
}

const RoomHooks& Room_Hooks() { return s_hooks; }

void Room_ResetHooks() { s_hooks = kDefaults; }
