/*
 * Keeps one module state: the slot table, four controller pads, eight raw pads with a stack of
 * free ones, and the open raw joysticks, each of which borrows a raw pad. Gamepad_CreateDInputPads
 * makes the raw pads, then DInput_Init opens the joysticks and calls Gamepad_Init, which builds
 * the table and hands out pads. Gamepad_Update polls every step, the two rescans follow device
 * changes, and Gamepad_Shutdown tears everything down. Pads post their connection changes as async
 * maps through Post, and the table maps slot numbers to pad pointers owned elsewhere in the state.
 */
#include "input/Gamepad.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/AsyncRequest.h"
#include "data/DsPool.h"
#include "host/HostJoystick.h"
#include "input/GamepadMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The async request kind under which the connection maps are posted.
constexpr int32_t kAsyncSystemEvent = 75;

// One open raw joystick.
struct DInputDevice {
    // -1 until opened; DInput_Rescan matches this against the host list's ids to keep a device
    // across rescans.
    int32_t id = -1;
    // Built by Gamepad_ProductGuid from vendor and product; HandOut passes it to the pad's
    // SetGUID.
    uint8_t productGuid[16] = {};
    // Closed by CloseDevices, or by DInput_Rescan when the device is no longer listed.
    HostJoystick* device = nullptr;
    std::string instanceName;
    std::string productName;
    // A pad borrowed from the free stack, null while none was free; FreePad gives it back.
    GamepadDevice* pad = nullptr;
    int32_t rawButtons = 0;
    int32_t rawAxes = 0;
    int32_t rawHats = 0;
    // The last successful read, reset to an empty state when a read fails.
    HostJoystickState state;
};

struct GamepadState {
    // The pad table: slot i holds the pad of device number i.
    std::vector<GamepadDevice*> table;
    // The table holds raw pointers into these two arrays, so they must outlive every table entry;
    // ResetModule clears the table before freeing them.
    std::unique_ptr<GamepadDevice> controllerPads[GP_CONTROLLER_SLOTS];
    std::unique_ptr<GamepadDevice> rawPads[GP_RAW_SLOTS];
    // Free raw pads; the top is handed out next.
    GamepadDevice* free[GP_RAW_SLOTS] = {};
    // The number of valid entries in free; at 0, HandOut leaves a device without a pad.
    int32_t freeCount = 0;
    // Newest first.
    std::vector<std::unique_ptr<DInputDevice>> devices;
    GamepadStartOptions options;
    bool rawJoysticks = false;  // joystick support started for slots 4..11
    // Set by XInput_Load; together with options.controllers it gates every controller read.
    bool controllersLoaded = false;
    // Makes XInput_WarnMissing print once; each XInput_Load clears it.
    bool warnedMissing = false;
    // Set by Gamepad_Init; updates and rescans do nothing until then.
    bool tableMade = false;
};
GamepadState s_state;
KILN_STATE_TYPE(GamepadState, table, controllerPads, rawPads, free, freeCount, devices, options, rawJoysticks, controllersLoaded, warnedMissing, tableMade)

void SetCount(int32_t count)
{
    g_OutputConsole->Output("Attempting to set gamepadcount to %d\n", count);
    // Growing fills the new slots with null and shrinking drops the last ones; the pads themselves
    // are neither made nor freed here.
    s_state.table.resize(static_cast<size_t>(count), nullptr);
}

void Post(const char* eventType, int32_t slot)
{
    // Two key-value pairs, the event name and the slot, which is -1 for a pad Gamepad_SlotOf
    // cannot find in the table.
    const int32_t map = DsMap_CreateFromPairs(2, "event_type", 0.0, eventType, "pad_index", double(slot),
                                              static_cast<const char*>(nullptr));
    AsyncRequest_Post(map, kAsyncSystemEvent);
}

void CopyInto(std::vector<float>& to, std::span<const float> from)
{
    // Copies the shorter length and zero-fills the rest: a target of 4 and a source of 2 give a,
    // b, 0, 0; extra source entries are dropped.
    const size_t n = std::min(to.size(), from.size());
    std::copy_n(from.begin(), n, to.begin());
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), 0.0f);
}

void CopyInto(std::vector<int32_t>& to, std::span<const int32_t> from)
{
    const size_t n = std::min(to.size(), from.size());
    std::copy_n(from.begin(), n, to.begin());
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), 0);
}

template <typename T>
void ResizeKind(std::vector<T>& current, std::vector<T>& previous, int32_t count)
{
    // A negative count becomes 0. An unchanged size returns early so the values survive. Otherwise
    // both arrays are zeroed, so a stale previous value cannot fake a press or release edge.
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (current.size() == n) return;
    current.assign(n, T{});
    previous.assign(n, T{});
}

template <typename T>
void Zero(std::vector<T>& values)
{
    std::fill(values.begin(), values.end(), T{});
}

// Requires both that the host controller support started and that the game wants controllers.
bool ControllersUsable() { return s_state.controllersLoaded && s_state.options.controllers; }

// ---- slots 0..3 ----

const char* ControllerName(int32_t kind)
{
    switch (kind) {
    case HOST_CONTROLLER_GAMEPAD: return "XInput STANDARD GAMEPAD";
    case HOST_CONTROLLER_WHEEL: return "XInput WHEEL";
    case HOST_CONTROLLER_ARCADE_STICK: return "XInput ARCADE STICK";
    case HOST_CONTROLLER_FLIGHT_STICK: return "XInput FLIGHT STICK";
    case HOST_CONTROLLER_DANCE_PAD: return "XInput DANCE PAD";
    case HOST_CONTROLLER_GUITAR: return "XInput GUITAR";
    case HOST_CONTROLLER_DRUM_KIT: return "XInput DRUM KIT";
    case HOST_CONTROLLER_ARCADE_PAD: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

void DetectControllers()
{
    // Changes only connection and description; SetConnected posts the events, and the values are
    // left to PollControllers.
    if (!ControllersUsable()) return;
    for (int32_t place = 0; place < GP_CONTROLLER_SLOTS; ++place) {
        GamepadDevice* pad = s_state.controllerPads[place].get();
        if (pad == nullptr) continue;
        HostControllerState state;
        // A failed state read means no controller is in this place.
        if (!HostJoystick_ControllerState(place, &state)) {
            if (pad->Connected()) {
                pad->SetDescription("");
                pad->SetConnected(false);
            }
        } else if (!pad->Connected()) {
            pad->SetConnected(true);
            pad->SetDescription(ControllerName(HostJoystick_ControllerKind(place)));
        }
    }
}

void PollControllers()
{
    if (!ControllersUsable()) return;
    // While the main window is inactive the pads keep their last values and the rumble is not
    // refreshed.
    if (s_state.options.mainWindowActive != nullptr && !*s_state.options.mainWindowActive) return;
    for (int32_t place = 0; place < GP_CONTROLLER_SLOTS; ++place) {
        GamepadDevice* pad = s_state.controllerPads[place].get();
        // A disconnected pad is not read here; DetectControllers is what reconnects it.
        if (pad == nullptr || !pad->Connected()) continue;
        HostControllerState state;
        if (!HostJoystick_ControllerState(place, &state)) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        float buttons[16];
        // Each of the 16 bits becomes 0 or 1. Entries 10 and 11 are then overwritten with the
        // analogue triggers, so a trigger of 16384 reads 0.5.
        for (int32_t bit = 0; bit < 16; ++bit)
            buttons[bit] = (state.buttons >> bit) & 1 ? 1.0f : 0.0f;
        buttons[10] = state.leftTrigger / 32768.0f;
        buttons[11] = state.rightTrigger / 32768.0f;
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
        const float axes[4] = {state.leftX / 32768.0f, state.leftY / 32768.0f, state.rightX / 32768.0f,
                               state.rightY / 32768.0f};
        pad->SetValues(buttons, axes);
        // Sent every poll, so the motors stop soon after the game stops polling.
        HostJoystick_SetControllerRumble(place, static_cast<uint16_t>(pad->VibrationLeft() * 65535.0f),
                                         static_cast<uint16_t>(pad->VibrationRight() * 65535.0f));
    }
}

// ---- slots 4..11 ----

void HandOut(DInputDevice& device)
{
    // A device that already has a pad keeps it. With the stack empty the device waits for the
    // final pass of a later DInput_Rescan.
    if (device.pad != nullptr || s_state.freeCount == 0) return;
    GamepadDevice* pad = s_state.free[--s_state.freeCount];
    device.pad = pad;
    pad->SetGUID(device.productGuid);
    const GamepadMapping* mapping = pad->Mapping();
    // SetGUID has just looked up the mapping, so a mapped device shows the mapping's name and any
    // other device its product name.
    pad->SetDescription(mapping != nullptr ? mapping->name.c_str() : device.productName.c_str());
}

void FreePad(DInputDevice& device)
{
    // The device drops the pad before anything else. Disconnecting posts "gamepad lost" and zeroes
    // the values, and the pad then goes on top of the stack, so it is the next one handed out.
    GamepadDevice* pad = device.pad;
    device.pad = nullptr;
    if (pad == nullptr) return;
    pad->SetConnected(false);
    pad->SetDescription("");
    if (s_state.freeCount < GP_RAW_SLOTS) s_state.free[s_state.freeCount++] = pad;
}

std::unique_ptr<DInputDevice> OpenDevice(const HostJoystickInfo& info)
{
    HostJoystick* joystick = HostJoystick_Open(info.id);
    // A device the host cannot open is skipped; an opened device has no pad until HandOut.
    if (joystick == nullptr) return nullptr;
    auto device = std::make_unique<DInputDevice>();
    device->id = info.id;
    Gamepad_ProductGuid(info.vendor, info.product, device->productGuid);
    device->device = joystick;
    device->instanceName = info.name;
    // Both names come from the host name: productName becomes the description of an unmapped pad,
    // and instanceName appears in the loss log.
    device->productName = info.name;
    return device;
}

void CloseDevices()
{
    for (std::unique_ptr<DInputDevice>& device : s_state.devices)
        HostJoystick_Close(device->device);
    s_state.devices.clear();
}

std::vector<HostJoystickInfo> ListJoysticks()
{
    // At most 64 joysticks are listed; the vector shrinks to the count HostJoystick_List returns.
    std::vector<HostJoystickInfo> list(64);
    list.resize(static_cast<size_t>(HostJoystick_List(list.data(), static_cast<int32_t>(list.size()))));
    return list;
}

// The scale differs by sign so both ends reach exactly ±1: -32768 gives -1.0 and 32767 gives 1.0.
float RawAxis(int16_t value) { return value < 0 ? value / 32768.0f : value / 32767.0f; }

void PollDevice(DInputDevice& device)
{
    HostJoystickState state;
    const uint32_t result = HostJoystick_Read(device.device, &state);
    // Any nonzero result is a failure. The pad is disconnected but stays attached to the device,
    // so the next successful read reconnects it. The code is logged in hexadecimal.
    if (result != 0) {
        device.state = HostJoystickState{};
        if (device.pad != nullptr) device.pad->SetConnected(false);
        g_OutputConsole->Output("Lost device -> %s - %08x\n", device.instanceName.c_str(), result);
        return;
    }
    device.state = state;
    device.rawButtons = state.buttonCount;
    device.rawAxes = state.axisCount;
    device.rawHats = state.hatCount;
    GamepadDevice* pad = device.pad;
    if (pad == nullptr) return;
    // Sized from the counts this read reports; any nonzero button reads 1.
    std::vector<float> buttons(static_cast<size_t>(state.buttonCount));
    std::vector<float> axes(static_cast<size_t>(state.axisCount));
    std::vector<int32_t> hats(static_cast<size_t>(state.hatCount));
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i] = state.buttons[i] != 0 ? 1.0f : 0.0f;
    for (size_t i = 0; i < axes.size(); ++i)
        axes[i] = RawAxis(state.axes[i]);
    for (size_t i = 0; i < hats.size(); ++i)
        hats[i] = Gamepad_PovToMask(state.hats[i]);
    if (const GamepadMapping* mapping = pad->Mapping()) {
        const GamepadMappedValues mapped = Gamepad_MapValues(*mapping, axes, buttons, hats);
        // The hats stay as they were: a mapped pad reads its hats through
        // the mapped buttons.
        pad->Resize(static_cast<int32_t>(mapped.buttons.size()), static_cast<int32_t>(mapped.axes.size()));
        pad->SetValues(mapped.buttons, mapped.axes);
    } else {
        pad->Resize(state.buttonCount, state.axisCount, state.hatCount);
        pad->SetValues(buttons, axes, hats);
    }
    // Set after the values, so the first successful read posts "gamepad discovered" with the
    // values already in place.
    pad->SetConnected(true);
}

void MakeRawPads()
{
    for (int32_t i = 0; i < GP_RAW_SLOTS; ++i)
        s_state.rawPads[i] = std::make_unique<GamepadDevice>(128, 40, 0);
    // The first pop hands out slot 4, the next slot 5, and so on.
    for (int32_t i = 0; i < GP_RAW_SLOTS; ++i)
        s_state.free[i] = s_state.rawPads[GP_RAW_SLOTS - 1 - i].get();
    s_state.freeCount = GP_RAW_SLOTS;
}

void ResetModule()
{
    // Frees every pad, so the table and the free stack are emptied first to leave no dangling
    // pointers. Host support and the options are left as they are.
    CloseDevices();
    s_state.table.clear();
    for (std::unique_ptr<GamepadDevice>& pad : s_state.controllerPads)
        pad.reset();
    for (std::unique_ptr<GamepadDevice>& pad : s_state.rawPads)
        pad.reset();
    s_state.freeCount = 0;
    s_state.tableMade = false;
}

}  // namespace

// ---------------------------------------------------------------- GamepadDevice

GamepadDevice::GamepadDevice(int32_t buttons, int32_t axes, int32_t hats) { Resize(buttons, axes, hats); }

GamepadDevice::~GamepadDevice() = default;

void GamepadDevice::SetConnected(bool connected)
{
    // The event fires only on a change, but every call with false zeroes the values, even on a pad
    // that is already disconnected.
    if (connected != m_connected) {
        m_connected = connected;
        Post(connected ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(this));
    }
    if (!m_connected) {
        Zero(m_buttons);
        Zero(m_previousButtons);
        Zero(m_axes);
        Zero(m_previousAxes);
        Zero(m_hats);
        Zero(m_previousHats);
    }
}

void GamepadDevice::SetValues(std::span<const float> buttons, std::span<const float> axes)
{
    // All three snapshots are taken, hats included, so the two-array form leaves the current and
    // previous hats equal.
    m_previousButtons = m_buttons;
    m_previousAxes = m_axes;
    m_previousHats = m_hats;
    CopyInto(m_buttons, buttons);
    CopyInto(m_axes, axes);
}

void GamepadDevice::SetValues(std::span<const float> buttons, std::span<const float> axes,
                              std::span<const int32_t> hats)
{
    SetValues(buttons, axes);
    CopyInto(m_hats, hats);
}

void GamepadDevice::Resize(int32_t buttons, int32_t axes)
{
    ResizeKind(m_buttons, m_previousButtons, buttons);
    ResizeKind(m_axes, m_previousAxes, axes);
}

void GamepadDevice::Resize(int32_t buttons, int32_t axes, int32_t hats)
{
    Resize(buttons, axes);
    ResizeKind(m_hats, m_previousHats, hats);
}

float GamepadDevice::AxisValue(int32_t code) const
{
    // A cross code reads a button as an axis, with no deadzone applied.
    if (code < 0) return 0.0f;
    if ((code & GP_CODE_CROSS) != 0) {
        const int32_t button = code & ~GP_CODE_CROSS;
        return button < ButtonCount() ? m_buttons[static_cast<size_t>(button)] : 0.0f;
    }
    const float sign = (code & GP_CODE_NEGATE) != 0 ? -1.0f : 1.0f;
    const int32_t index = code & ~GP_CODE_NEGATE;
    if (index >= AxisCount()) return 0.0f;
    const float v = m_axes[static_cast<size_t>(index)];
    const float d = m_deadzone;
    // The negated test also catches a NaN deadzone, so a NaN, zero or negative deadzone returns
    // the raw value.
    if (!(d > 0.0f)) return v * sign;
    if (std::fabs(v) < d) return 0.0f;
    float c = v >= 0.0f ? 1.0f : -1.0f;
    // The range outside the deadzone is stretched back to 0..1: with d 0.2 and v 0.6 the result is
    // (0.6 - 0.2) / 0.8 = 0.5. With d at 1 or more, any value reaching d reads ±1.
    if (d < 1.0f) c = (std::fabs(v) - d) / (1.0f - d) * c;
    return c * sign;
}

float GamepadDevice::ReadButton(int32_t code, bool previous) const
{
    if (code < 0) return 0.0f;
    const std::vector<float>& buttons = previous ? m_previousButtons : m_buttons;
    const std::vector<float>& axes = previous ? m_previousAxes : m_axes;
    if ((code & GP_CODE_CROSS) == 0) return static_cast<size_t>(code) < buttons.size() ? buttons[code] : 0.0f;
    const bool negative = (code & GP_CODE_CROSS_NEGATIVE) != 0;
    // Strips the flag bits, leaving the axis index.
    const int32_t index = code & ~(GP_CODE_CROSS | GP_CODE_CROSS_NEGATIVE | GP_CODE_IGNORED);
    if (static_cast<size_t>(index) >= axes.size()) return 0.0f;
    const float v = axes[static_cast<size_t>(index)];
    const float d = m_deadzone;
    // The negative direction reads as the axis' magnitude once the axis passes -d: with d 0.2, v
    // -0.5 gives 0.5.
    if (negative) return v < -d ? std::fabs(v) : 0.0f;
    return v > -d ? v : 0.0f;
}

float GamepadDevice::ButtonValue(int32_t code) const { return ReadButton(code, false); }

bool GamepadDevice::ButtonDown(int32_t code) const { return ReadButton(code, false) >= m_threshold; }

bool GamepadDevice::ButtonPressed(int32_t code) const
{
    // Needs the current value at or above the threshold and the previous value below it; this
    // relies on SetValues having saved the previous values.
    return ReadButton(code, false) >= m_threshold && ReadButton(code, true) < m_threshold;
}

bool GamepadDevice::ButtonReleased(int32_t code) const
{
    return ReadButton(code, false) < m_threshold && ReadButton(code, true) >= m_threshold;
}

int32_t GamepadDevice::HatValue(int32_t hat) const
{
    return hat >= 0 && hat < HatCount() ? m_hats[static_cast<size_t>(hat)] : 0;
}

void GamepadDevice::SetGUID(const uint8_t bytes[16])
{
    // Drops the pad's own mapping first, then takes the list's mapping for this GUID, which may be
    // null.
    m_private.reset();
    m_guid = Gamepad_GuidText(bytes);
    m_mapping = Gamepad_FindMapping(bytes);
}

void GamepadDevice::SetDescription(const char* text)
{
    std::string_view t = text != nullptr ? text : "";
    if (t.size() >= GP_DESCRIPTION_BYTES) {
        size_t cut = GP_DESCRIPTION_BYTES - 1;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<uint8_t>(t[cut]) & 0xC0) == 0x80)
            --cut;
        t = t.substr(0, cut);
    }
    // Assigns only when the text differs.
    if (m_description != t) m_description.assign(t);
}

void GamepadDevice::SetVibration(float left, float right)
{
    // A strength that is no number leaves its motor as it was.
    const auto clamp = [](float v, float current) { return std::isnan(v) ? current : std::clamp(v, 0.0f, 1.0f); };
    m_vibrationLeft = clamp(left, m_vibrationLeft);
    m_vibrationRight = clamp(right, m_vibrationRight);
}

void GamepadDevice::SetPrivateMapping(std::unique_ptr<GamepadMapping> mapping)
{
    m_private = std::move(mapping);
    if (m_private != nullptr) m_private->owned = false;
    // The in-force pointer now points at the pad's own mapping, so DropSharedMapping leaves it
    // alone.
    m_mapping = m_private.get();
}

void GamepadDevice::RemoveMapping()
{
    m_private.reset();
    m_mapping = nullptr;
}

void GamepadDevice::DropSharedMapping()
{
    // Clears the pointer only when it is a shared one; an own mapping stays.
    if (m_mapping != nullptr && m_mapping != m_private.get()) m_mapping = nullptr;
}

// ---------------------------------------------------------------- the table

int32_t Gamepad_Count() { return static_cast<int32_t>(s_state.table.size()); }

GamepadDevice* Gamepad_Get(int32_t slot)
{
    return slot >= 0 && slot < Gamepad_Count() ? s_state.table[static_cast<size_t>(slot)] : nullptr;
}

int32_t Gamepad_SlotOf(const GamepadDevice* pad)
{
    // A linear search that returns the first matching slot.
    for (size_t i = 0; i < s_state.table.size(); ++i)
        if (s_state.table[i] == pad) return static_cast<int32_t>(i);
    return -1;
}

int32_t Gamepad_TranslateButton(int32_t slot, int32_t code)
{
    // Controller slots: raw codes pass through unchanged, and the standard codes index kBits, so
    // FACE1 (32769) becomes bit 12 and PADR becomes bit 3.
    if (slot >= 0 && slot < GP_CONTROLLER_SLOTS) {
        // The standard controls' bits in the controller layout.
        static constexpr int32_t kBits[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
        if (code < 32768) return code;
        if (code >= GP_CODE_FACE1 && code <= GP_CODE_PADR) return kBits[code - GP_CODE_FACE1];
        return 0;
    }
    // Other slots: the standard buttons become indexes 0..15, so 32769 becomes 0.
    if (code >= GP_CODE_FACE1 && code <= GP_CODE_PADR) return code - GP_CODE_FACE1;
    return code;
}

int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code)
{
    if (slot >= 0 && slot < GP_CONTROLLER_SLOTS) {
        // The controller layout's vertical axes grow upwards; the standard
        // axes grow downwards.
        static constexpr int32_t kAxes[4] = {0, 1 | GP_CODE_NEGATE, 2, 3 | GP_CODE_NEGATE};
        if (code < 32768) return code;
        if (code >= GP_CODE_AXISLH && code <= GP_CODE_AXISRV) return kAxes[code - GP_CODE_AXISLH];
        return 0;
    }
    // 32785 becomes axis 0 and 32788 becomes axis 3.
    if (code >= GP_CODE_AXISLH && code <= GP_CODE_AXISRV) return code - GP_CODE_AXISLH;
    return code;
}

int32_t Gamepad_PovToMask(uint32_t pov)
{
    if ((pov & 0xFFFFu) == 0xFFFFu) return 0;
    static constexpr int32_t kMasks[9] = {1, 3, 2, 6, 4, 12, 8, 9, 0};
    // Adding 2250 centres each 45° sector on its direction: 9000 gives 11250 / 4500 = 2, mask 2
    // (right); 31500 gives 7, mask 9 (up and left); 35000 wraps to 1250 and gives 0, mask 1 (up).
    uint32_t index = ((pov + 2250u) % 36000u) / 4500u;
    if (index > 8) index = 8;
    return kMasks[index];
}

void Gamepad_ProductGuid(uint16_t vendor, uint16_t product, uint8_t guid[16])
{
    // Bytes 4..9 stay zero. Vendor 0x1234 gives byte 0 = 0x34 and byte 1 = 0x12.
    std::memset(guid, 0, 16);
    guid[0] = static_cast<uint8_t>(vendor & 0xFF);
    guid[1] = static_cast<uint8_t>(vendor >> 8);
    guid[2] = static_cast<uint8_t>(product & 0xFF);
    guid[3] = static_cast<uint8_t>(product >> 8);
    std::memcpy(guid + 10, "PIDVID", 6);
}

void Gamepad_DropSharedMappings()
{
    // Walks the pad arrays rather than the table, so pads outside the table let go of the shared
    // mappings too.
    for (std::unique_ptr<GamepadDevice>& pad : s_state.controllerPads)
        if (pad != nullptr) pad->DropSharedMapping();
    for (std::unique_ptr<GamepadDevice>& pad : s_state.rawPads)
        if (pad != nullptr) pad->DropSharedMapping();
}

// ---------------------------------------------------------------- life cycle

void Gamepad_CreateDInputPads()
{
    // Closes any devices and frees the earlier pads first, so a second creation starts from fresh
    // pads.
    ResetModule();
    MakeRawPads();
}

int32_t DInput_Init(const GamepadStartOptions& options)
{
    // Stored before either early return, so Gamepad_Update and DInput_Rescan honour noDirectInput.
    s_state.options = options;
    if (options.noDirectInput) {
        // A table of four slots; Gamepad_Init still makes the raw pads if they are missing, but
        // places none of them.
        Gamepad_Init(0);
        return -1;
    }
    s_state.rawJoysticks = HostJoystick_StartJoysticks();
    if (!s_state.rawJoysticks) {
        // Without joystick support the table still has all twelve slots and the raw pads, but no
        // devices.
        Gamepad_Init(GP_RAW_SLOTS);
        return -1;
    }
    // Each device goes to the front, so the last listed is first in devices and takes slot 4 from
    // the first pop in Gamepad_Init.
    CloseDevices();
    for (const HostJoystickInfo& info : ListJoysticks())
        if (std::unique_ptr<DInputDevice> device = OpenDevice(info))
            s_state.devices.insert(s_state.devices.begin(), std::move(device));
    Gamepad_Init(GP_RAW_SLOTS);
    // The number opened, which can be fewer than the number listed.
    return static_cast<int32_t>(s_state.devices.size());
}

void Gamepad_Init(int32_t rawSlots)
{
    // A table without raw pads made first (a test, or a start that skipped
    // the window's first step) still gets them.
    if (s_state.rawPads[0] == nullptr) MakeRawPads();
    SetCount(GP_CONTROLLER_SLOTS + rawSlots);
    for (int32_t i = 0; i < GP_CONTROLLER_SLOTS; ++i) {
        // Each call makes new controller pads and frees the old ones; the table slots are
        // repointed to the new pads.
        s_state.controllerPads[i] = std::make_unique<GamepadDevice>(16, 4, 0);
        s_state.table[static_cast<size_t>(i)] = s_state.controllerPads[i].get();
    }
    // HandOut only sets the GUID and description; a raw pad connects at its first successful poll.
    for (std::unique_ptr<DInputDevice>& device : s_state.devices)
        HandOut(*device);
    // With rawSlots 0 the loop places nothing, and the table has only slots 0..3.
    for (int32_t i = 0; i < rawSlots && i < GP_RAW_SLOTS; ++i)
        s_state.table[static_cast<size_t>(GP_CONTROLLER_SLOTS + i)] = s_state.rawPads[i].get();
    s_state.tableMade = true;
    // Runs last, so the new controller pads are in the table and their "gamepad discovered" events
    // carry slots 0..3.
    DetectControllers();
}

bool XInput_Load()
{
    // Clearing the flag lets each load warn once again.
    s_state.controllersLoaded = HostJoystick_StartControllers();
    s_state.warnedMissing = false;
    return s_state.controllersLoaded;
}

bool XInput_IsLoaded() { return s_state.controllersLoaded; }

void XInput_WarnMissing()
{
    if (s_state.controllersLoaded || s_state.warnedMissing) return;
    s_state.warnedMissing = true;
    // The controller library's name, as the warning has always named it.
    g_DebugConsole->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

void Gamepad_Update()
{
    if (!s_state.tableMade) return;
    // Refreshes the host state before any read; raw joysticks are read first, then controllers.
    HostJoystick_Update();
    if (!s_state.options.noDirectInput)
        for (std::unique_ptr<DInputDevice>& device : s_state.devices)
            PollDevice(*device);
    PollControllers();
}

void XInput_Rescan()
{
    if (s_state.tableMade) DetectControllers();
}

void DInput_Rescan()
{
    if (!s_state.tableMade || s_state.options.noDirectInput || !s_state.rawJoysticks) return;
    // Surviving devices are moved back out of known, leaving nulls, so whatever is still non-null
    // afterwards has gone.
    std::vector<std::unique_ptr<DInputDevice>> known = std::move(s_state.devices);
    s_state.devices.clear();
    for (const HostJoystickInfo& info : ListJoysticks()) {
        // Skips the nulls left by devices already moved back.
        auto same = std::find_if(known.begin(), known.end(), [&](const std::unique_ptr<DInputDevice>& d) {
            return d != nullptr && d->id == info.id;
        });
        if (same != known.end()) {
            // A kept device keeps its pad and goes to the front, as in DInput_Init.
            s_state.devices.insert(s_state.devices.begin(), std::move(*same));
            continue;
        }
        std::unique_ptr<DInputDevice> device = OpenDevice(info);
        if (device == nullptr) continue;
        // A new device gets a pad before the gone devices free theirs, so it may miss out here;
        // the final pass covers that.
        HandOut(*device);
        s_state.devices.insert(s_state.devices.begin(), std::move(device));
    }
    for (std::unique_ptr<DInputDevice>& gone : known) {
        if (gone == nullptr) continue;
        // Posts "gamepad lost" for the slot and returns the pad to the stack before the handle is
        // closed; the records themselves are freed with known.
        FreePad(*gone);
        HostJoystick_Close(gone->device);
    }
    // A device that found every pad taken gets one that has come free.
    for (std::unique_ptr<DInputDevice>& device : s_state.devices)
        HandOut(*device);
}

void Gamepad_ReportConnected()
{
    // Only connected pads are reported, in slot order.
    for (size_t slot = 0; slot < s_state.table.size(); ++slot)
        if (s_state.table[slot] != nullptr && s_state.table[slot]->Connected())
            Post("gamepad discovered", static_cast<int32_t>(slot));
}

void Gamepad_Shutdown()
{
    // Empties the table before the pads are freed; before Gamepad_Init the table is never made, so
    // there is nothing to shrink.
    if (s_state.tableMade) SetCount(0);
    ResetModule();
    // Stops host support only where it was started. The mappings are freed last, after the pads
    // that could point at them.
    if (s_state.rawJoysticks) HostJoystick_StopJoysticks();
    s_state.rawJoysticks = false;
    if (s_state.controllersLoaded) HostJoystick_StopControllers();
    s_state.controllersLoaded = false;
    s_state.options = GamepadStartOptions{};
    Gamepad_FreeMappings();
}

void Gamepad_WriteState(StateFields& out)
{
    // Writes the whole module state under an empty name.
    out.Add("", s_state);
}
