#include "rooms/RoomHooks.h"

namespace {

CInstance* NoInstance(int32_t) { return nullptr; }
bool NotDeactivated(const CInstance*) { return false; }
int32_t NoLayer(const CInstance*) { return -1; }
void IgnoreLayer(CInstance*, int32_t, bool) {}
void IgnoreInstance(CInstance*) {}
int32_t NoCamera(const CView&) { return -1; }
void Nothing() {}
bool NoSequence(int32_t) { return false; }
int32_t NoSequenceInstance(CRoom*, CLayerSequenceElement*) { return -1; }
void IgnoreSequenceInstance(int32_t) {}

constexpr RoomHooks kDefaults = {
    NoInstance, NotDeactivated, NoLayer,    IgnoreLayer,        IgnoreInstance,
    NoCamera,   Nothing,        NoSequence, NoSequenceInstance, IgnoreSequenceInstance,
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
    Take(s_hooks.setInstanceLayer, hooks.setInstanceLayer);
    Take(s_hooks.destroyInstance, hooks.destroyInstance);
    Take(s_hooks.createViewCamera, hooks.createViewCamera);
    Take(s_hooks.setCameraSearchStart, hooks.setCameraSearchStart);
    Take(s_hooks.sequenceExists, hooks.sequenceExists);
    Take(s_hooks.createSequenceInstance, hooks.createSequenceInstance);
    Take(s_hooks.destroySequenceInstance, hooks.destroySequenceInstance);
}

const RoomHooks& Room_Hooks() { return s_hooks; }

void Room_ResetHooks() { s_hooks = kDefaults; }
