// Game controllers (pads) as game code sees them: a table of pad slots whose
// index is the device number the gamepad builtins take.
//
// Slots 0 to 3 hold the controllers the machine knows as game controllers,
// read in one fixed layout: 16 buttons (bits 12..15 the face buttons, 10 and
// 11 the triggers as analogue buttons) and 4 axes (sticks, up positive).
// Slots 4 to 11 hold eight pads for every other joystick, handed out from a
// stack of free pads as devices arrive (the most recently freed first) and
// read raw, or rearranged by the controller mapping of the device's product
// GUID (GamepadMapping.h). With "-nodirectinput" only slots 0 to 3 exist.
//
// A pad's connection changes post "gamepad discovered" and "gamepad lost"
// (System Async events); arrivals are found when the window reports a device
// change (XInput_Rescan, DInput_Rescan) and removals at the next failed
// poll. Everything runs on the main thread.
#pragma once
#include "host/StateFields.h"
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct GamepadMapping;

// ---- control codes ----
//
// Codes below 32768 name a raw button or axis. 32769..32784 name the sixteen
// standard controls (face buttons bottom, right, left, top; left and right
// shoulder; left and right trigger; select, start; left and right stick
// press; pad up, down, left, right), 32785..32788 the four standard axes
// (left stick x, y; right stick x, y). After translation for a slot, bit 15
// of an axis code negates it, bit 12 of a button code reads an axis as a
// button (bit 13 its negative direction) and bit 12 of an axis code reads a
// button as an axis.
constexpr int32_t GP_CODE_FACE1 = 32769;
constexpr int32_t GP_CODE_PADR = 32784;
constexpr int32_t GP_CODE_AXISLH = 32785;
constexpr int32_t GP_CODE_AXISRV = 32788;
constexpr int32_t GP_CODE_NEGATE = 0x8000;
constexpr int32_t GP_CODE_CROSS = 0x1000;
constexpr int32_t GP_CODE_CROSS_NEGATIVE = 0x2000;
constexpr int32_t GP_CODE_IGNORED = 0x4000;

constexpr int32_t GP_CONTROLLER_SLOTS = 4;
constexpr int32_t GP_RAW_SLOTS = 8;
constexpr int32_t GP_DESCRIPTION_BYTES = 512;

class GamepadDevice {
public:
    GamepadDevice(int32_t buttons, int32_t axes, int32_t hats);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    bool Connected() const { return m_connected; }
    // A change posts "gamepad discovered" or "gamepad lost" with the pad's
    // slot; ending up disconnected zeroes every value, current and previous.
    void SetConnected(bool connected);
    // The current values become the previous ones, then the given ones the
    // current (missing entries read 0; extra ones are dropped).
    void SetValues(std::span<const float> buttons, std::span<const float> axes);
    void SetValues(std::span<const float> buttons, std::span<const float> axes, std::span<const int32_t> hats);
    // New counts; a kind whose count changes gets zeroed arrays. Negative
    // counts count as 0.
    void Resize(int32_t buttons, int32_t axes);
    void Resize(int32_t buttons, int32_t axes, int32_t hats);

    int32_t ButtonCount() const { return static_cast<int32_t>(m_buttons.size()); }
    int32_t AxisCount() const { return static_cast<int32_t>(m_axes.size()); }
    int32_t HatCount() const { return static_cast<int32_t>(m_hats.size()); }

    // Values of translated codes; 0 or false for negative codes and codes
    // outside the arrays.
    float AxisValue(int32_t code) const;
    float ButtonValue(int32_t code) const;
    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    // The hat's direction mask: 1 up, 2 right, 4 down, 8 left, combined on
    // the diagonals; 0 centred or outside the hats.
    int32_t HatValue(int32_t hat) const;

    // The product GUID: drops a private mapping, sets the GUID text and the
    // list's mapping for it (if any).
    void SetGUID(const uint8_t bytes[16]);
    // 32 lowercase hexadecimal digits; empty when the pad has none.
    const std::string& GUID() const { return m_guid; }
    // At most 511 bytes of the text (cut at a character's start).
    void SetDescription(const char* text);
    const std::string& Description() const { return m_description; }
    // Each clamped to 0..1; NaN leaves its motor as it was.
    void SetVibration(float left, float right);
    float VibrationLeft() const { return m_vibrationLeft; }
    float VibrationRight() const { return m_vibrationRight; }
    float ButtonThreshold() const { return m_threshold; }
    void SetButtonThreshold(float threshold) { m_threshold = threshold; }
    float AxisDeadzone() const { return m_deadzone; }
    void SetAxisDeadzone(float deadzone) { m_deadzone = deadzone; }

    // The mapping in force: one of the list's (shared) or the pad's own.
    const GamepadMapping* Mapping() const { return m_mapping; }
    // Makes the mapping the pad's own (null: none), freeing an earlier own one.
    void SetPrivateMapping(std::unique_ptr<GamepadMapping> mapping);
    void RemoveMapping();
    // Lets go of a shared mapping (the list is being emptied).
    void DropSharedMapping();

private:
    float ReadButton(int32_t code, bool previous) const;

    bool m_connected = false;
    std::vector<float> m_buttons, m_previousButtons;
    std::vector<float> m_axes, m_previousAxes;
    std::vector<int32_t> m_hats, m_previousHats;
    const GamepadMapping* m_mapping = nullptr;
    std::unique_ptr<GamepadMapping> m_private;
    std::string m_guid;
    std::string m_description;
    float m_threshold = 0.5f;
    float m_deadzone = 0.0f;
    float m_vibrationLeft = 0.0f;
    float m_vibrationRight = 0.0f;
};

// ---- the pad table ----

int32_t Gamepad_Count();
// The pad in the slot; null outside the table.
GamepadDevice* Gamepad_Get(int32_t slot);
// The pad's slot, -1 when it is not in the table.
int32_t Gamepad_SlotOf(const GamepadDevice* pad);
// Codes as the slot's pads read them.
int32_t Gamepad_TranslateButton(int32_t slot, int32_t code);
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code);
// A point of view (hundredths of a degree clockwise from up; low 16 bits
// all set when centred) as a direction mask.
int32_t Gamepad_PovToMask(uint32_t pov);
// The GUID of a raw device in the product layout that mapping lines use:
// vendor and product (little-endian), six zero bytes, "PIDVID".
void Gamepad_ProductGuid(uint16_t vendor, uint16_t product, uint8_t guid[16]);
// Every pad lets go of the list's mappings.
void Gamepad_DropSharedMappings();

// ---- life cycle (the window's creation, the input update, shutdown) ----

struct GamepadStartOptions {
    // "-nodirectinput": slots 0 to 3 only, no raw joysticks.
    bool noDirectInput = false;
    // Whether the game reads game controllers (slots 0 to 3) at all.
    bool controllers = true;
    // The window's flag of whether the main window is the active one, read
    // at every poll; slots 0 to 3 are read only while it is set (null: always).
    const bool* mainWindowActive = nullptr;
};
KILN_STATE_TYPE(GamepadStartOptions, noDirectInput, controllers, mainWindowActive)

// Makes the eight raw pads and fills the free stack (first of the window's
// creation).
void Gamepad_CreateDInputPads();
// Opens the attached raw joysticks and makes the table (last of the
// window's creation); the number of devices opened, -1 when raw joysticks
// are switched off or unavailable.
int32_t DInput_Init(const GamepadStartOptions& options);
// Sets the table to 4 + rawSlots slots, makes the four controller pads, hands
// raw pads to the open devices, places the raw pads in slots 4.. and detects
// the controllers attached.
void Gamepad_Init(int32_t rawSlots);
// Starts reading game controllers (at the end of the builtins'
// registration); false when the machine cannot.
bool XInput_Load();
bool XInput_IsLoaded();
// When game controllers cannot be read, says so on the runner console, once
// per run.
void XInput_WarnMissing();
// Once per step from the input update: polls the raw joysticks, then the
// controllers.
void Gamepad_Update();
// On a device change: controllers attached or detached since, then raw
// joysticks (opened and handed pads, or lost and their pads freed).
void XInput_Rescan();
void DInput_Rescan();
// After a game restart: "gamepad discovered" for every connected pad, in
// slot order.
void Gamepad_ReportConnected();
// Frees the pads, the devices and the mapping list; the table becomes empty.
void Gamepad_Shutdown();
