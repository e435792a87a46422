/*
 * Holds the single installed set of room hooks. It starts from defaults that report no effect
 * instance and no host object, and whose method call does nothing. Installing replaces only the
 * members given as non-null, so every member stays callable, and a reset returns all of them to
 * the defaults.
 */
#include "world/RoomHooks.h"

namespace {

bool NoEffect(const RValue&) { return false; }
VTObjectBase* NoHostObject(const RValue&) { return nullptr; }
void NoMethod(VTObjectBase*, const char*, int32_t) {}

constexpr RoomHooks kDefaults = {
    .isEffectInstance = NoEffect,
    .effectHost = NoHostObject,
    .callEffectMethod = NoMethod,
};

RoomHooks s_hooks = kDefaults;

// Only a non-null pointer replaces a member, so no hook ever becomes null.
template <typename F>
void Take(F& member, F given)
{
    if (given) member = given;
}

}  // namespace

void Room_SetHooks(const RoomHooks& hooks)
{
    Take(s_hooks.isEffectInstance, hooks.isEffectInstance);
    Take(s_hooks.effectHost, hooks.effectHost);
    Take(s_hooks.callEffectMethod, hooks.callEffectMethod);
}

const RoomHooks& Room_Hooks() { return s_hooks; }

void Room_ResetHooks() { s_hooks = kDefaults; }
