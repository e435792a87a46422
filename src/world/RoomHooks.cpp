#include "world/RoomHooks.h"

namespace {

int32_t NoSequenceInstance(CRoom*, CLayerSequenceElement*) { return -1; }
void IgnoreSequenceInstance(int32_t) {}
void KeepHead(VTObjectBase*, float*, float*) {}
void NoMessages(VTObjectBase*, int32_t, float, float, float, float, float) {}
void IgnoreSequenceElement(CLayerSequenceElement*) {}
bool NoEffect(const RValue&) { return false; }
VTObjectBase* NoHostObject(const RValue&) { return nullptr; }
void NoMethod(VTObjectBase*, const char*, int32_t) {}
void IgnoreParticleDepth(float) {}
void IgnoreSystem(int32_t) {}

constexpr RoomHooks kDefaults = {
    .createSequenceInstance = NoSequenceInstance,
    .destroySequenceInstance = IgnoreSequenceInstance,
    .wrapSequenceHead = KeepHead,
    .queueSequenceMessages = NoMessages,
    .drawSequenceElement = IgnoreSequenceElement,
    .isEffectInstance = NoEffect,
    .effectHost = NoHostObject,
    .callEffectMethod = NoMethod,
    .particleDrawAtDepth = IgnoreParticleDepth,
    .particleSystemDraw = IgnoreSystem,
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
    Take(s_hooks.createSequenceInstance, hooks.createSequenceInstance);
    Take(s_hooks.destroySequenceInstance, hooks.destroySequenceInstance);
    Take(s_hooks.wrapSequenceHead, hooks.wrapSequenceHead);
    Take(s_hooks.queueSequenceMessages, hooks.queueSequenceMessages);
    Take(s_hooks.drawSequenceElement, hooks.drawSequenceElement);
    Take(s_hooks.isEffectInstance, hooks.isEffectInstance);
    Take(s_hooks.effectHost, hooks.effectHost);
    Take(s_hooks.callEffectMethod, hooks.callEffectMethod);
    Take(s_hooks.particleDrawAtDepth, hooks.particleDrawAtDepth);
    Take(s_hooks.particleSystemDraw, hooks.particleSystemDraw);
}

const RoomHooks& Room_Hooks() { return s_hooks; }

void Room_ResetHooks() { s_hooks = kDefaults; }
