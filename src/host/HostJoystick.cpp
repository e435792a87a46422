/*
 * Wraps SDL's game controller and joystick subsystems in three forms: numbered controller places
 * that report buttons, sticks and triggers; plain joysticks listed and opened by instance ID; and
 * two legacy joystick numbers that follow positions in SDL's device list. All shared state lives
 * in the single global s_state. Its places and legacy slots are filled lazily when queried and
 * emptied when a device detaches or a subsystem stops. Controller queries return nothing until
 * HostJoystick_StartControllers has succeeded, while joystick queries check SDL's own init state.
 * Stick Y axes are negated and triggers clamped at zero on the way out.
 */
#include "host/HostJoystick.h"
#include "host/HostStates.h"

#include <SDL.h>

#include <cstring>

// Owns one opened SDL joystick. HostJoystick_Open creates it with new and HostJoystick_Close frees
// it.
struct HostJoystick {
    SDL_Joystick* joystick = nullptr;
};

namespace {

// A controller place is empty while controller is null. id is the instance ID of the device
// holding the place, so a device keeps its place until it detaches.
struct Place {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
};
KILN_STATE_TYPE(Place, controller, id)

struct HostJoysticksState {
    // Each flag is set only once its SDL subsystem has started. Start returns early while the flag
    // is set, and Stop returns early while it is clear.
    bool controllersStarted = false;
    bool joysticksStarted = false;
    Place places[HOST_CONTROLLER_PLACES];
    // Open handles behind legacy joystick numbers 0 and 1.
    SDL_Joystick* legacy[2] = {};
};
HostJoysticksState s_state;
KILN_STATE_TYPE(HostJoysticksState, controllersStarted, joysticksStarted, places, legacy)

// A rumble lasts this long unless it is sent again: a game that stops
// polling (a crash, a long stall) does not leave the motors running.
constexpr Uint32 kRumbleMillis = 1000;

// The hint is set before every initialisation attempt. A failure leaves the flag clear, so a later
// call tries again.
bool Start(Uint32 subsystem, bool* started)
{
    if (*started) return true;
    // Devices keep reporting while another window has the focus: whether
    // input counts then is the game's to decide.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(subsystem) != 0) return false;
    *started = true;
    return true;
}

// Resetting to Place{} also puts id back to -1, which frees the place.
void ClosePlace(Place& place)
{
    if (place.controller != nullptr) SDL_GameControllerClose(place.controller);
    place = Place{};
}

// Closes and clears both legacy slots, so HostJoystick_LegacyRead reopens on its next call.
void CloseLegacy()
{
    for (SDL_Joystick*& j : s_state.legacy) {
        if (j != nullptr) SDL_JoystickClose(j);
        j = nullptr;
    }
}

// Only occupied places count, so a leftover id in an empty place never matches.
bool Placed(SDL_JoystickID id)
{
    for (const Place& p : s_state.places)
        if (p.controller != nullptr && p.id == id) return true;
    return false;
}

// Gives each attached controller without a place the first free one.
void PlaceNewControllers()
{
    // Walks SDL's device indexes, skipping plain joysticks, devices without a valid instance ID
    // and devices already placed.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_IsGameController(i) != SDL_TRUE) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0 || Placed(id)) continue;
        Place* free = nullptr;
        for (Place& p : s_state.places)
            if (p.controller == nullptr) {
                free = &p;
                break;
            }
        // With no free place left, no later device can be placed, so the walk stops. A device that
        // fails to open is skipped, and its place stays free for the next device.
        if (free == nullptr) return;
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        if (controller == nullptr) continue;
        free->controller = controller;
        free->id = id;
    }
}

// Checks for detachment lazily on each query: a detached controller loses its place, and an empty
// place triggers a placing pass. That pass fills the first free place, which need not be this one.
// With places 0 and 1 empty, asking for place 1 puts a new controller in place 0 and still returns
// null.
Place* AttachedPlace(int32_t place)
{
    if (!s_state.controllersStarted || place < 0 || place >= HOST_CONTROLLER_PLACES) return nullptr;
    Place& p = s_state.places[place];
    if (p.controller != nullptr && SDL_GameControllerGetAttached(p.controller) != SDL_TRUE) ClosePlace(p);
    if (p.controller == nullptr) PlaceNewControllers();
    return p.controller != nullptr ? &p : nullptr;
}

int16_t Axis(SDL_GameController* c, SDL_GameControllerAxis axis) { return SDL_GameControllerGetAxis(c, axis); }

// Up is positive in the controller layout, down in the machine's.
int16_t Upward(int16_t y) { return y == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-y); }

// Trigger axes below zero report as 0.
int16_t Trigger(int16_t value) { return value < 0 ? 0 : value; }

// Eight directions in steps of 4500, clockwise from up at 0, so right is 9000 and up-left is
// 31500. Centred and any other value give HOST_HAT_CENTRED.
uint32_t HatToPointOfView(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return HOST_HAT_CENTRED;
    }
}

// Clamps a device count into 0..cap. SDL's negative error result becomes 0, and 40 buttons with a
// cap of 32 become 32.
int32_t Capped(int count, int32_t cap) { return count < 0 ? 0 : count > cap ? cap : count; }

// Checks SDL's own state rather than joysticksStarted, so these calls also work when only the
// controller subsystem, which brings up SDL's joystick layer, is running.
bool JoysticksRunning() { return SDL_WasInit(SDL_INIT_JOYSTICK) != 0; }

}  // namespace

// ---------------------------------------------------------------- controllers

bool HostJoystick_StartControllers() { return Start(SDL_INIT_GAMECONTROLLER, &s_state.controllersStarted); }

// Empties every place and closes the legacy handles before quitting, so a restart places
// controllers afresh.
void HostJoystick_StopControllers()
{
    if (!s_state.controllersStarted) return;
    for (Place& p : s_state.places)
        ClosePlace(p);
    CloseLegacy();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    s_state.controllersStarted = false;
}

bool HostJoystick_ControllersStarted() { return s_state.controllersStarted; }

bool HostJoystick_ControllerState(int32_t place, HostControllerState* state)
{
    *state = HostControllerState{};
    // state was zeroed above, so a false return leaves every button up and every axis at 0.
    Place* p = AttachedPlace(place);
    if (p == nullptr) return false;
    SDL_GameController* c = p->controller;
    static const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, HOST_PAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HOST_PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HOST_PAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HOST_PAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, HOST_PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, HOST_PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, HOST_PAD_LEFT_STICK},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, HOST_PAD_RIGHT_STICK},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HOST_PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HOST_PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, HOST_PAD_A},
        {SDL_CONTROLLER_BUTTON_B, HOST_PAD_B},
        {SDL_CONTROLLER_BUTTON_X, HOST_PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, HOST_PAD_Y},
    };
    // Each pressed button ORs its own bit into the mask.
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button) != 0) state->buttons |= b.bit;
    state->leftTrigger = Trigger(Axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state->rightTrigger = Trigger(Axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state->leftX = Axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // Y axes are negated. SDL's -32768 has no positive int16 counterpart, so Upward turns it into
    // 32767.
    state->leftY = Upward(Axis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state->rightX = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state->rightY = Upward(Axis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

int32_t HostJoystick_ControllerKind(int32_t place)
{
    Place* p = AttachedPlace(place);
    // A place with no attached controller reports HOST_CONTROLLER_OTHER, the same as an
    // unrecognised type.
    if (p == nullptr) return HOST_CONTROLLER_OTHER;
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(p->controller))) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return HOST_CONTROLLER_GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL: return HOST_CONTROLLER_WHEEL;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return HOST_CONTROLLER_ARCADE_STICK;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return HOST_CONTROLLER_FLIGHT_STICK;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return HOST_CONTROLLER_DANCE_PAD;
    case SDL_JOYSTICK_TYPE_GUITAR: return HOST_CONTROLLER_GUITAR;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return HOST_CONTROLLER_DRUM_KIT;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return HOST_CONTROLLER_ARCADE_PAD;
    default: return HOST_CONTROLLER_OTHER;
    }
}

void HostJoystick_SetControllerRumble(int32_t place, uint16_t left, uint16_t right)
{
    // Unlike the queries, this neither places new controllers nor checks attachment, and an empty
    // place ignores the call. Each call restarts the rumble for kRumbleMillis, so the game must
    // keep sending it.
    if (!s_state.controllersStarted || place < 0 || place >= HOST_CONTROLLER_PLACES) return;
    SDL_GameController* c = s_state.places[place].controller;
    if (c != nullptr) SDL_GameControllerRumble(c, left, right, kRumbleMillis);
}

// ---------------------------------------------------------------- joysticks

bool HostJoystick_StartJoysticks() { return Start(SDL_INIT_JOYSTICK, &s_state.joysticksStarted); }

void HostJoystick_StopJoysticks()
{
    if (!s_state.joysticksStarted) return;
    // Legacy handles are closed before the joystick layer they were opened on is quit.
    CloseLegacy();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    s_state.joysticksStarted = false;
}

void HostJoystick_Update()
{
    // Refreshes SDL's joystick state outside event processing. Does nothing while no joystick
    // layer runs.
    if (JoysticksRunning()) SDL_JoystickUpdate();
}

int32_t HostJoystick_List(HostJoystickInfo* list, int32_t capacity)
{
    if (!JoysticksRunning()) return 0;
    int32_t n = 0;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && n < capacity; ++i) {
        // Game controllers are left out because they belong to the places.
        if (SDL_IsGameController(i) == SDL_TRUE) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        HostJoystickInfo& info = list[n++];
        // The entry is zeroed first, and strncpy below copies at most size minus one bytes, so the
        // last byte stays zero and a long name is cut but terminated.
        info = HostJoystickInfo{};
        info.id = id;
        info.vendor = SDL_JoystickGetDeviceVendor(i);
        info.product = SDL_JoystickGetDeviceProduct(i);
        const char* name = SDL_JoystickNameForIndex(i);
        std::strncpy(info.name, name != nullptr ? name : "", sizeof info.name - 1);
    }
    // The number of entries written, at most capacity.
    return n;
}

HostJoystick* HostJoystick_Open(int32_t id)
{
    if (!JoysticksRunning()) return nullptr;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Matches the instance ID against each device index, without excluding game controllers.
        // Returns null when no device has the ID or when opening fails.
        if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
        SDL_Joystick* j = SDL_JoystickOpen(i);
        if (j == nullptr) return nullptr;
        return new HostJoystick{j};
    }
    return nullptr;
}

void HostJoystick_Close(HostJoystick* joystick)
{
    if (joystick == nullptr) return;
    // The SDL handle is closed only while the joystick layer still runs; the wrapper is deleted
    // either way.
    if (JoysticksRunning()) SDL_JoystickClose(joystick->joystick);
    delete joystick;
}

uint32_t HostJoystick_Read(HostJoystick* joystick, HostJoystickState* state)
{
    *state = HostJoystickState{};
    // Hats start centred, so even an unplugged result reports centred hats.
    for (uint32_t& hat : state->hats)
        hat = HOST_HAT_CENTRED;
    if (joystick == nullptr || !JoysticksRunning() || SDL_JoystickGetAttached(joystick->joystick) != SDL_TRUE)
        return HOST_JOYSTICK_UNPLUGGED;
    SDL_Joystick* j = joystick->joystick;
    // Counts are capped to the array sizes, so the loops below stay within state's arrays.
    state->buttonCount = Capped(SDL_JoystickNumButtons(j), HOST_JOYSTICK_BUTTONS);
    state->axisCount = Capped(SDL_JoystickNumAxes(j), HOST_JOYSTICK_AXES);
    state->hatCount = Capped(SDL_JoystickNumHats(j), HOST_JOYSTICK_HATS);
    for (int32_t i = 0; i < state->buttonCount; ++i)
        state->buttons[i] = SDL_JoystickGetButton(j, i) != 0 ? 1 : 0;
    for (int32_t i = 0; i < state->axisCount; ++i)
        state->axes[i] = SDL_JoystickGetAxis(j, i);
    for (int32_t i = 0; i < state->hatCount; ++i)
        state->hats[i] = HatToPointOfView(SDL_JoystickGetHat(j, i));
    return 0;
}

// ---------------------------------------------------------------- legacy joysticks

bool HostJoystick_LegacyRead(int32_t number, HostLegacyJoystick* joystick)
{
    *joystick = HostLegacyJoystick{};
    // Only numbers 0 and 1 have slots.
    if (number < 0 || number > 1 || !JoysticksRunning()) return false;
    SDL_Joystick*& j = s_state.legacy[number];
    // The number names a position in the device list: the device there now,
    // whichever it is.
    const SDL_JoystickID wanted = number < SDL_NumJoysticks() ? SDL_JoystickGetDeviceInstanceID(number) : -1;
    // The open handle is dropped when its device has detached or another device now sits at that
    // index. With fewer than number + 1 devices, wanted is -1, so the handle closes and nothing
    // reopens.
    if (j != nullptr && (SDL_JoystickGetAttached(j) != SDL_TRUE || SDL_JoystickInstanceID(j) != wanted)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (j == nullptr && wanted >= 0) j = SDL_JoystickOpen(number);
    if (j == nullptr) return false;
    // Axes shift from -32768..32767 to 0..65535, so a centred axis reads 32768.
    if (SDL_JoystickNumAxes(j) > 0) joystick->x = static_cast<uint32_t>(SDL_JoystickGetAxis(j, 0) + 32768);
    if (SDL_JoystickNumAxes(j) > 1) joystick->y = static_cast<uint32_t>(SDL_JoystickGetAxis(j, 1) + 32768);
    // Up to 32 buttons are read, with button i stored as bit i.
    const int buttons = Capped(SDL_JoystickNumButtons(j), 32);
    for (int i = 0; i < buttons; ++i)
        if (SDL_JoystickGetButton(j, i) != 0) joystick->buttons |= 1u << i;
    return true;
}

// Adds the whole of s_state to the fields collected in out, under an empty name.
void HostJoystick_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
