// What rooms and layers need of a module that is not built yet: the effects
// service.
// Those modules will sit below the world and be called directly; until they
// exist, a test installs what it needs here and the behaviour beside each
// member holds otherwise.
#pragma once
#include <cstdint>

class VTObjectBase;
struct RValue;

struct RoomHooks {
    // Whether a layer's effect value holds an effect instance (false).
    bool (*isEffectInstance)(const RValue& value) = nullptr;
    // The object that runs an effect instance's methods (null), and calling
    // one of its methods with the layer id as its one argument (nothing).
    VTObjectBase* (*effectHost)(const RValue& effect) = nullptr;
    void (*callEffectMethod)(VTObjectBase* host, const char* method, int32_t layerId) = nullptr;
};

// Installs the hooks; a null member leaves that hook as it is.
void Room_SetHooks(const RoomHooks& hooks);
const RoomHooks& Room_Hooks();
// Back to the behaviour given above (tests, shutdown).
void Room_ResetHooks();
