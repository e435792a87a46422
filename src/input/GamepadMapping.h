// Controller mappings: for one kind of raw joystick (named by its product
// GUID), which raw button, axis or hat plays each of the 21 standard roles.
//
// A mapping is one line of text, "GUID,name,key:value,...,": a value is an
// optional sign and "a" with an axis number (and an optional "~" after a
// one-digit number), "b" with a button number, or "h" with a hat number, a
// dot and a direction mask. The mapping list holds every mapping the run
// loaded, newest first: the built-in table, "gamecontrollerdb.txt" and the
// "SDL_GAMECONTROLLERCONFIG" environment variable at start-up, then what the
// game adds. A raw pad takes its mapping when it is handed to a device; each
// poll then rearranges the device's raw values into 17 standard buttons and
// 4 standard axes followed by the raw ones no target used.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The roles, in the order of the record's slots, of parsing and of the
// written form.
enum GamepadTargetSlot : int32_t {
    GP_TARGET_A,
    GP_TARGET_B,
    GP_TARGET_X,
    GP_TARGET_Y,
    GP_TARGET_LEFTSHOULDER,
    GP_TARGET_RIGHTSHOULDER,
    GP_TARGET_LEFTTRIGGER,
    GP_TARGET_RIGHTTRIGGER,
    GP_TARGET_GUIDE,
    GP_TARGET_START,
    GP_TARGET_LEFTSTICK,
    GP_TARGET_RIGHTSTICK,
    GP_TARGET_DPUP,
    GP_TARGET_DPDOWN,
    GP_TARGET_DPLEFT,
    GP_TARGET_DPRIGHT,
    GP_TARGET_LEFTX,
    GP_TARGET_LEFTY,
    GP_TARGET_RIGHTX,
    GP_TARGET_RIGHTY,
    GP_TARGET_BACK,
    GP_TARGET_COUNT
};

enum GamepadTargetKind : int32_t {
    GP_KIND_NONE = 0,
    GP_KIND_AXIS = 1,
    GP_KIND_BUTTON = 2,
    GP_KIND_HAT = 3,
};

// Flags of a target: kept in the record, never written back, changing no value.
enum GamepadTargetFlag : int32_t {
    GP_FLAG_PLUS = 1,
    GP_FLAG_MINUS = 2,
    GP_FLAG_INVERT = 4,
};

// Platform numbers of the "platform" field.
enum GamepadPlatform : int32_t {
    GP_PLATFORM_WINDOWS = 0,
    GP_PLATFORM_MACOS = 1,
    GP_PLATFORM_ANDROID = 4,
    GP_PLATFORM_LINUX = 6,
};

struct GamepadTarget {
    int32_t kind = GP_KIND_NONE;
    int32_t index = -1;
    int32_t mask = -1;
    int32_t flags = 0;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;  // the mapping list's link
    std::string guid;
    std::string name;
    int32_t platform = GP_PLATFORM_WINDOWS;
    // In the mapping list (pads never free it), or a pad's private mapping.
    bool owned = false;
    GamepadTarget targets[GP_TARGET_COUNT];

    // "GUID,name,platform:P,key:value,...," with every target that has a kind.
    std::string ToString() const;
};

// The key of a target slot ("a", "leftshoulder", ...).
const char* Gamepad_TargetKey(int32_t slot);

// Parses one line into a private record; null when the line lacks its first
// two fields. An unreadable value logs "Unable to parse gamepad mapping
// value - %s" on the game console and leaves its target as it was.
std::unique_ptr<GamepadMapping> Gamepad_ParseMapping(std::string_view line);
// Parses a block of lines (ended by runs of CR and LF; "#" lines skipped),
// puts each record in front of the list and returns how many it added. A
// line that makes no record logs "Unable to parse mapping string - %s\n" on
// the runner console.
int32_t Gamepad_ParseMappings(const char* text, size_t length);
// Puts the record in front of the list, which owns it from then on.
void Gamepad_AddMapping(std::unique_ptr<GamepadMapping> mapping);
// The newest mapping of the list (follow `next` for the older ones).
const GamepadMapping* Gamepad_FirstMapping();
// Empties the list; pads let go of the mappings they shared.
void Gamepad_FreeMappings();

// The newest mapping for the running platform whose GUID text equals the 16
// bytes written as 32 lowercase hexadecimal digits (letter case ignored).
const GamepadMapping* Gamepad_FindMapping(const uint8_t guid[16]);
// The 16 bytes as 32 lowercase hexadecimal digits.
std::string Gamepad_GuidText(const uint8_t guid[16]);

// Parses the named file (the save area's copy, else the bundle's) into the
// list; the count added, 0 when neither place has it.
int32_t Gamepad_LoadMappingFile(const char* name);
// The start-up sources: the built-in table, "gamecontrollerdb.txt", then
// "SDL_GAMECONTROLLERCONFIG" when it is set; the list starts empty.
void Gamepad_LoadMappingSources();

// The built-in table: a comment line and 47 mapping lines.
std::string_view Gamepad_BuiltinMappingText();

// A raw device's values rearranged by a mapping.
struct GamepadMappedValues {
    std::vector<float> buttons;  // 17 mapped, then the raw buttons no target used
    std::vector<float> axes;     // 4 mapped, then the raw axes no target used
};
constexpr int32_t GP_MAPPED_BUTTONS = 17;
constexpr int32_t GP_MAPPED_AXES = 4;
GamepadMappedValues Gamepad_MapValues(const GamepadMapping& mapping, const std::vector<float>& rawAxes,
                                      const std::vector<float>& rawButtons, const std::vector<int32_t>& rawHats);
