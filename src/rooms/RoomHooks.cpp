/*
 * Keeps the single table through which rooms and layers call into other modules, starting from
 * harmless defaults. kDefaults gives every member a function that finds nothing, answers false, -1
 * or 0, or does nothing, and s_hooks starts as a copy of it. Room_SetHooks lays a module's
 * non-null members over s_hooks one by one, and Room_Hooks hands out the current table. Every
 * member is set from the start and a null never replaces one, so a caller can call any hook
 * without testing it for null.
 */
#include "rooms/RoomHooks.h"

namespace {

// Each default ignores its arguments, and one default may serve several hooks of the same
// signature: NoLayer backs both layer-id hooks, and NotDeactivated backs both list tests.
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
int32_t NoCamera(const CView&) { return -1; }
int32_t NoClone(int32_t) { return -1; }
void IgnoreRoom(CRoom*) {}
void Nothing() {}
bool NoSequence(int32_t) { return false; }
int32_t NoSequenceInstance(CRoom*, CLayerSequenceElement*) { return -1; }
void IgnoreSequenceInstance(int32_t) {}
void KeepHead(VTObjectBase*, float*, float*) {}
void NoMessages(VTObjectBase*, int32_t, float, float, float, float, float) {}
bool NoEffect(const RValue&) { return false; }

// Being constexpr, the defaults are fixed at compile time, so Room_ResetHooks can copy them back
// whole.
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
    .createViewCamera = NoCamera,
    .setCameraSearchStart = Nothing,
    .cloneCamera = NoClone,
    .camerasRoomStart = IgnoreRoom,
    .camerasRoomEnd = IgnoreRoom,
    .sequenceExists = NoSequence,
    .createSequenceInstance = NoSequenceInstance,
    .destroySequenceInstance = IgnoreSequenceInstance,
    .wrapSequenceHead = KeepHead,
    .queueSequenceMessages = NoMessages,
    .isEffectInstance = NoEffect,
};

// This is the live table; a later install of a member overwrites an earlier one.
RoomHooks s_hooks = kDefaults;

template <typename F>
void Take(F& member, F given)
{
    // Only a non-null function replaces the member, so a module passes a RoomHooks holding just
    // its own members and the others' hooks stay in place; a hook once set cannot be cleared this
    // way, only by Room_ResetHooks.
    if (given) member = given;
}

}  // namespace

// Each RoomHooks member needs its own line here, or that member can never be installed.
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
    Take(s_hooks.createViewCamera, hooks.createViewCamera);
    Take(s_hooks.setCameraSearchStart, hooks.setCameraSearchStart);
    Take(s_hooks.cloneCamera, hooks.cloneCamera);
    Take(s_hooks.camerasRoomStart, hooks.camerasRoomStart);
    Take(s_hooks.camerasRoomEnd, hooks.camerasRoomEnd);
    Take(s_hooks.sequenceExists, hooks.sequenceExists);
    Take(s_hooks.createSequenceInstance, hooks.createSequenceInstance);
    Take(s_hooks.destroySequenceInstance, hooks.destroySequenceInstance);
    Take(s_hooks.wrapSequenceHead, hooks.wrapSequenceHead);
    Take(s_hooks.queueSequenceMessages, hooks.queueSequenceMessages);
    Take(s_hooks.isEffectInstance, hooks.isEffectInstance);
}

const RoomHooks& Room_Hooks() { return s_hooks; }

void Room_ResetHooks() { s_hooks = kDefaults; }
