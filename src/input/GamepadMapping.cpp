/*
 * Parses controller mapping lines into records kept on a singly linked list, newest first, held in
 * the module state s_state. Gamepad_ParseMapping splits a line into a GUID, a name and key:value
 * fields, matches each key to a target slot ignoring case, and reads the value into kind, index,
 * mask and flags. Gamepad_ParseMappings splits a block into lines and pushes each record onto the
 * front of the list. Gamepad_LoadMappingSources empties the list and then loads the built-in
 * table, the file and the environment variable in that order, so later sources sit ahead and win
 * in Gamepad_FindMapping. Gamepad_MapValues uses one record to rearrange a poll's raw axes,
 * buttons and hats.
 */
#include "input/GamepadMapping.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "host/HostEnv.h"
#include "host/HostSystem.h"
#include "input/Gamepad.h"

#include <cstdio>

namespace {

// The keys sit in GamepadTargetSlot order, so an index here is a slot of GamepadMapping::targets;
// TargetSlot, ToString and Gamepad_TargetKey all rely on that.
constexpr const char* kTargetKeys[GP_TARGET_COUNT] = {
    "a",     "b",     "x",         "y",          "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide", "start", "leftstick", "rightstick", "dpup",         "dpdown",        "dpleft",      "dpright",
    "leftx", "lefty", "rightx",    "righty",     "back",
};

struct GamepadMappingState {
    // The mapping list, newest first.
    GamepadMapping* head = nullptr;
};
GamepadMappingState s_state;
// Registers the list head with the state writer; GamepadMapping_WriteState below adds s_state.
KILN_STATE_TYPE(GamepadMappingState, head)

int32_t RunningPlatform() { return HOST_PLATFORM_TYPE; }

// Only ASCII letters are folded; any other byte compares as itself.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A linear search that answers -1 for a key naming no role, and Gamepad_ParseMapping then skips
// that field silently.
int32_t TargetSlot(std::string_view key)
{
    for (int32_t slot = 0; slot < GP_TARGET_COUNT; ++slot)
        if (SameText(key, kTargetKeys[slot])) return slot;
    return -1;
}

// Case is ignored and any other text, "Windows" included, falls to Windows; "MAC OS X" gives
// GP_PLATFORM_MACOS, which PlatformName writes back as "Mac OS X".
int32_t PlatformOf(std::string_view value)
{
    if (SameText(value, "mac os x")) return GP_PLATFORM_MACOS;
    if (SameText(value, "linux")) return GP_PLATFORM_LINUX;
    if (SameText(value, "android")) return GP_PLATFORM_ANDROID;
    return GP_PLATFORM_WINDOWS;
}

const char* PlatformName(int32_t platform)
{
    switch (platform) {
    case GP_PLATFORM_MACOS: return "Mac OS X";
    case GP_PLATFORM_ANDROID: return "android";
    case GP_PLATFORM_LINUX: return "linux";
    default: return "Windows";
    }
}

// The decimal number at `pos` read as a C library would read it (leading
// white space, a sign, the digits; no digits, or a position past the end,
// read as 0), except that a number outside the 32-bit range is refused.
bool ReadNumber(std::string_view text, size_t pos, int32_t* value)
{
    *value = 0;
    // White space is a space or a byte from tab through carriage return, the set isspace uses in
    // the C locale.
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int64_t n = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        n = n * 10 + (text[pos] - '0');
        // The bound allows INT32_MAX + 1 so that "-2147483648" can still be negated into range,
        // and stopping here keeps a long run of digits from overflowing n.
        if (n > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) n = -n;
    // Only a positive result can still be too big: "2147483648" reaches 2147483648 and is refused
    // here, while its negative form is kept.
    if (n > INT32_MAX) return false;
    *value = static_cast<int32_t>(n);
    return true;
}

void Unparsable(std::string_view value)
{
    g_OutputConsole->Output("Unable to parse gamepad mapping value - %s", std::string(value).c_str());
}

// Callers pass a non-empty value, since value[0] is read unchecked; a leading sign only sets a
// flag and moves the letter one place on.
void ReadValue(std::string_view value, GamepadTarget& target)
{
    size_t at = 0;
    int32_t flags = 0;
    if (value[0] == '+') {
        flags = GP_FLAG_PLUS;
        at = 1;
    } else if (value[0] == '-') {
        flags = GP_FLAG_MINUS;
        at = 1;
    }
    // The flags are stored before the letter is checked, so even an unreadable value replaces the
    // target's flags while kind, index and mask stay.
    target.flags = flags;
    // A value that is only a sign reads the letter as '\0' and is reported as unparsable.
    const char letter = at < value.size() ? value[at] : '\0';
    int32_t index = 0;
    switch (letter) {
    case 'a':
        if (!ReadNumber(value, at + 1, &index)) return Unparsable(value);
        // For example, "a3~" reads 3 from position 1 and finds '~' at position 2, so INVERT is
        // added, while "a12~" has '2' there and gets no INVERT.
        target.kind = GP_KIND_AXIS;
        target.index = index;
        // Seen after a one-digit axis number only.
        if (at + 2 < value.size() && value[at + 2] == '~') target.flags |= GP_FLAG_INVERT;
        return;
    case 'b':
        if (!ReadNumber(value, at + 1, &index)) return Unparsable(value);
        target.kind = GP_KIND_BUTTON;
        target.index = index;
        return;
    case 'h': {
        // "h<hat>.<mask>" with a one-digit hat number.
        int32_t mask = 0;
        // For "h0.4" the hat number is read from position 1 and stops at the dot, and the mask is
        // read from position 3, giving hat 0 and mask 4.
        if (!ReadNumber(value, at + 1, &index) || !ReadNumber(value, at + 3, &mask)) return Unparsable(value);
        target.kind = GP_KIND_HAT;
        target.index = index;
        target.mask = mask;
        return;
    }
    default: return Unparsable(value);
    }
}

}  // namespace

// A slot out of range answers "" rather than indexing past the table.
const char* Gamepad_TargetKey(int32_t slot) { return slot >= 0 && slot < GP_TARGET_COUNT ? kTargetKeys[slot] : ""; }

std::string GamepadMapping::ToString() const
{
    // The platform is written by name from the record's number; e.g. GUID g, name P and target "a"
    // as button 0 give "g,P,platform:Windows,a:b0,".
    std::string s = guid + "," + name + ",platform:" + PlatformName(platform) + ",";
    for (int32_t slot = 0; slot < GP_TARGET_COUNT; ++slot) {
        const GamepadTarget& t = targets[slot];
        if (t.kind == GP_KIND_NONE) continue;
        s += kTargetKeys[slot];
        s += ':';
        switch (t.kind) {
        case GP_KIND_AXIS: s += "a" + std::to_string(t.index); break;
        case GP_KIND_BUTTON: s += "b" + std::to_string(t.index); break;
        // Only hats reach this branch, since targets of kind NONE were skipped above.
        default: s += "h" + std::to_string(t.index) + "." + std::to_string(t.mask); break;
        }
        s += ',';
    }
    return s;
}

std::unique_ptr<GamepadMapping> Gamepad_ParseMapping(std::string_view line)
{
    const size_t first = line.find(',');
    // Both of the first two commas must exist: "g,P" makes no record, while "g,P," makes one with
    // every target unset.
    if (first == std::string_view::npos) return nullptr;
    const size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return nullptr;
    auto mapping = std::make_unique<GamepadMapping>();
    mapping->guid = std::string(line.substr(0, first));
    mapping->name = std::string(line.substr(first + 1, second - first - 1));
    // The running platform is only the default; a "platform" field anywhere in the line overrides
    // it, and the last such field wins.
    mapping->platform = RunningPlatform();

    size_t pos = second + 1;
    for (;;) {
        const size_t end = line.find(',', pos);
        const std::string_view field = line.substr(pos, end == std::string_view::npos ? line.npos : end - pos);
        // The first field without a colon ends the whole line, so any fields after it are ignored.
        const size_t colon = field.find(':');
        // The empty field after a trailing comma ends the line too.
        if (colon == std::string_view::npos) break;
        const std::string_view key = field.substr(0, colon);
        const std::string_view value = field.substr(colon + 1);
        if (SameText(key, "platform")) {
            mapping->platform = PlatformOf(value);
        } else if (!value.empty()) {
            const int32_t slot = TargetSlot(key);
            if (slot >= 0) ReadValue(value, mapping->targets[slot]);
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return mapping;
}

void Gamepad_AddMapping(std::unique_ptr<GamepadMapping> mapping)
{
    // A null record is ignored; otherwise ownership moves from the unique_ptr to the list, which
    // the owned flag marks.
    if (mapping == nullptr) return;
    GamepadMapping* m = mapping.release();
    m->owned = true;
    m->next = s_state.head;
    s_state.head = m;
}

int32_t Gamepad_ParseMappings(const char* text, size_t length)
{
    if (text == nullptr) return 0;
    const std::string_view all(text, length);
    // Lines end at any run of CR and LF, so blank lines vanish, and the last line needs no break.
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    int32_t added = 0;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = pos;
        while (end < all.size() && !isBreak(all[end]))
            ++end;
        const std::string_view line = all.substr(pos, end - pos);
        pos = end;
        while (pos < all.size() && isBreak(all[pos]))
            ++pos;
        // A block that starts with a break yields one empty first line, which is not a comment and
        // so is logged as unparsable.
        if (!line.empty() && line[0] == '#') continue;
        std::unique_ptr<GamepadMapping> mapping = Gamepad_ParseMapping(line);
        if (mapping == nullptr) {
            g_DebugConsole->Output("Unable to parse mapping string - %s\n", std::string(line).c_str());
            continue;
        }
        Gamepad_AddMapping(std::move(mapping));
        ++added;
    }
    return added;
}

const GamepadMapping* Gamepad_FirstMapping() { return s_state.head; }

void Gamepad_FreeMappings()
{
    // Pads give up the records they share before those records are deleted.
    Gamepad_DropSharedMappings();
    while (s_state.head != nullptr) {
        GamepadMapping* next = s_state.head->next;
        delete s_state.head;
        s_state.head = next;
    }
}

std::string Gamepad_GuidText(const uint8_t guid[16])
{
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        // Each byte becomes exactly two lowercase digits, e.g. 0x0a gives "0a"; the three-byte
        // buffer holds the two digits and the terminator.
        std::snprintf(digits, sizeof digits, "%02x", guid[i]);
        text += digits;
    }
    return text;
}

const GamepadMapping* Gamepad_FindMapping(const uint8_t guid[16])
{
    const std::string text = Gamepad_GuidText(guid);
    const int32_t platform = RunningPlatform();
    // The first hit is the newest, so a mapping added later shadows an older one for the same GUID
    // and platform; records for other platforms are never returned.
    for (const GamepadMapping* m = s_state.head; m != nullptr; m = m->next)
        if (m->platform == platform && SameText(m->guid, text)) return m;
    return nullptr;
}

int32_t Gamepad_LoadMappingFile(const char* name)
{
    if (name == nullptr) return 0;
    std::vector<uint8_t> bytes;
    bool read = false;
    // The save area is tried first and the bundle only when the save area lacks the file; a failed
    // read of an existing save copy answers 0 without trying the bundle.
    if (LoadSave_SaveFileExists(name))
        read = LoadSave_ReadSaveFile(name, bytes);
    else if (LoadSave_BundleFileExists(name))
        read = LoadSave_ReadBundleFile(name, bytes);
    if (!read) return 0;
    return Gamepad_ParseMappings(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Gamepad_LoadMappingSources()
{
    // Emptying the list first lets a second call rebuild it instead of stacking duplicates.
    Gamepad_FreeMappings();
    const std::string_view builtin = Gamepad_BuiltinMappingText();
    Gamepad_ParseMappings(builtin.data(), builtin.size());
    // Each later source lands in front of the earlier ones, so environment lines win
    // Gamepad_FindMapping over file lines, and file lines win over built-in ones.
    Gamepad_LoadMappingFile("gamecontrollerdb.txt");
    // Lines of the variable join the list as file lines do.
    if (const std::optional<std::string> config = Host_GetEnv("SDL_GAMECONTROLLERCONFIG"))
        Gamepad_ParseMappings(config->data(), config->size());
}

GamepadMappedValues Gamepad_MapValues(const GamepadMapping& mapping, const std::vector<float>& rawAxes,
                                      const std::vector<float>& rawButtons, const std::vector<int32_t>& rawHats)
{
    // Only raw buttons read as buttons and raw axes read as axes are marked; a raw control used
    // across kinds stays unmarked and so also appears in the trailing raw lists, and hats never
    // appear there.
    std::vector<bool> usedButtons(rawButtons.size()), usedAxes(rawAxes.size());
    const auto inside = [](int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; };
    const auto hat = [&](const GamepadTarget& t) {
        // A hat target reads 1 when any bit of its mask is set in the raw hat value, and 0
        // otherwise or when the hat number is out of range.
        return inside(t.index, rawHats.size()) && (rawHats[t.index] & t.mask) != 0 ? 1.0f : 0.0f;
    };

    GamepadMappedValues out;
    // The mapped buttons: the sixteen targets before the sticks, then back.
    for (int32_t button = 0; button < GP_MAPPED_BUTTONS; ++button) {
        // Buttons 0 to 15 take slots 0 to 15 and button 16 takes the back slot, skipping the four
        // stick slots.
        const GamepadTarget& t = mapping.targets[button < GP_TARGET_LEFTX ? button : GP_TARGET_BACK];
        float v = 0.0f;
        switch (t.kind) {
        case GP_KIND_AXIS:
            // An axis pressed as a button: rest at -1 reads 0, full travel 1.
            if (inside(t.index, rawAxes.size())) v = (rawAxes[t.index] + 1.0f) * 0.5f;
            break;
        case GP_KIND_BUTTON:
            if (inside(t.index, rawButtons.size())) {
                v = rawButtons[t.index];
                usedButtons[t.index] = true;
            }
            break;
        case GP_KIND_HAT: v = hat(t); break;
        default: break;
        }
        out.buttons.push_back(v);
    }
    // The four stick slots make the four mapped axes, in leftx, lefty, rightx, righty order.
    for (int32_t slot = GP_TARGET_LEFTX; slot <= GP_TARGET_RIGHTY; ++slot) {
        const GamepadTarget& t = mapping.targets[slot];
        float v = 0.0f;
        switch (t.kind) {
        case GP_KIND_AXIS:
            if (inside(t.index, rawAxes.size())) {
                v = rawAxes[t.index];
                usedAxes[t.index] = true;
            }
            break;
        case GP_KIND_BUTTON:
            if (inside(t.index, rawButtons.size())) v = rawButtons[t.index];
            break;
        case GP_KIND_HAT: v = hat(t); break;
        default: break;
        }
        out.axes.push_back(v);
    }
    // E.g. 12 raw buttons with b0 to b10 each used by a button target give 17 mapped values plus
    // raw button 11, 18 in all.
    for (size_t i = 0; i < rawButtons.size(); ++i)
        if (!usedButtons[i]) out.buttons.push_back(rawButtons[i]);
    for (size_t i = 0; i < rawAxes.size(); ++i)
        if (!usedAxes[i]) out.axes.push_back(rawAxes[i]);
    return out;
}

void GamepadMapping_WriteState(StateFields& out)
{
    // The list head is written under an empty field name.
    out.Add("", s_state);
}
