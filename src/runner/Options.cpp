/*
 * Holds the game's options and the named constants that come with them. Option_Reset restores the
 * defaults and keeps the few flag bits that carry over between games. Option_Load reads an options
 * chunk in either of two layouts into a local copy, and changes g_Options and the modules that
 * depend on it (sandbox paths, world box rule, window colour, error mode, audio) only after every
 * read has succeeded. The constants go into s_state, except "@@SleepMargin" and "@@DrawColour",
 * which are applied on the spot. Both reset and load end by passing the game name and version line
 * to the debug overlay.
 */
#include "runner/Options.h"

#include "audio/Audio.h"
#include "core/ErrorShow.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "runner/GameChunk.h"
#include "runner/Header.h"
#include "runner/ProgramPaths.h"
#include "runner/Window.h"
#include "world/World.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

GameOptions g_Options;
int g_OptionSleepMargin = -1;
bool g_OptionHasDrawColour = false;
uint32_t g_OptionDrawColour = 0;
int g_OptionVersionMajor = 0;
int g_OptionVersionMinor = 0;

namespace {

// The kept constants as two parallel vectors, where entry i of constantNames pairs with entry i of
// constantValues. Both are cleared by each reset and by each successful load.
struct OptionsState {
    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
};
constinit OptionsState s_state;
KILN_STATE_TYPE(OptionsState, constantNames, constantValues)

constexpr uint32_t kDefaultFlags =
    (1u << 4) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 16) | (1u << 18);
// A reset leaves these as the last game had them.
constexpr uint32_t kKeptByReset =
    (1u << 2) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 27) | (1u << 28) | (1u << 29);
// The older layout has no words for these; they keep their value.
constexpr uint32_t kKeptByOlderLayout = (1u << 27) | (1u << 28) | (1u << 29);
// Bits 0..29: (1 << 30) - 1 is 0x3FFFFFFF, which limits the newer layout's 64-bit flag word to the
// 30 flags that exist.
constexpr uint32_t kReadableFlags = (1u << 30) - 1;

// Word offset of each flag bit in the older layout (-1: no word).
constexpr int kOlderLayoutWord[30] = {
    0,   4,   8,   12,  16, 24, 28, -1,  52,  60,  // bits 0..9
    64,  68,  72,  76,  80, 88, 92, 108, 116, -1,  // bits 10..19
    124, 128, 132, 136, -1, -1, -1, -1,  -1,  -1,  // bits 20..29
};

// A decimal integer, as the sleep margin is written.
int ParseDecimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// An unsigned integer in C notation: decimal, "0x" hexadecimal, leading-0 octal.
uint32_t ParseColour(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 0)); }

}  // namespace

// The outputs are written only when true, so callers must not read them after a false return.
// Before any options load, the version numbers are the 0s that Option_Reset leaves.
bool Option_OverlayGameLine(const char** name, int32_t* major, int32_t* minor)
{
    if (g_GameHeader == nullptr) return false;
    *name = g_GameInfo.name;
    *major = g_OptionVersionMajor;
    *minor = g_OptionVersionMinor;
    return true;
}

void Option_HandOverlayLineDown()
{
    DebugOverlayGameLine line;
    const char* name = nullptr;
    // The name is copied only when a header exists and it gave a non-null name; otherwise the
    // overlay gets the line's defaults.
    line.known = Option_OverlayGameLine(&name, &line.major, &line.minor);
    if (line.known && name != nullptr) line.name = name;
    DebugOverlay_SetGameLine(line);
}

void Option_Reset()
{
    // The world holds the whole-pixel box rule; a reset keeps it as it is there.
    uint32_t kept = g_Options.flags & kKeptByReset & ~uint32_t(kOptionIntegerBBoxes);
    // Bit 27 is taken from the world rule, not from the old flags. If the rule is on but bit 27
    // was clear, the reset flags still have bit 27 set.
    if (g_World.rules.integerBoxes) kept |= kOptionIntegerBBoxes;
    // The kept bits (2, 23, 24, 25, 27, 28, 29) never overlap the default bits (4, 9–14, 16, 18),
    // so the OR only adds bits.
    g_Options.flags = kept | kDefaultFlags;
    Paths_RefreshSandbox();
    g_AudioState.audioOptionEnabled = (g_Options.flags & kOptionAudioGroups) != 0;
    g_Options.value16 = 100;
    g_Options.windowColour = 0xFFFFFF;
    g_Options.value36 = 0;
    g_Options.value40 = 0;
    g_Options.text52 = nullptr;
    g_Options.flag56 = true;  // 255
    g_OptionSleepMargin = -1;
    g_OptionHasDrawColour = false;
    g_OptionDrawColour = 0;
    g_OptionVersionMajor = 0;
    g_OptionVersionMinor = 0;
    // "-noerrors" lasts only until the game's options are reset.
    Error_SetDialogEnabled(true);
    // Bit 21 is neither kept nor a default, so after a reset this always turns all-fatal errors
    // off.
    Error_SetAllFatal((g_Options.flags & kOptionErrorsFatal) != 0);
    s_state.constantNames.clear();
    s_state.constantValues.clear();
    Option_HandOverlayLineDown();
}

bool Option_Load(ChunkReader& c)
{
    const uint32_t first = c.U32(0);
    // The top bit of the first word marks the newer layout, and its word at offset 4 must be
    // layout version 2. Anything else is rejected before any global changes.
    const bool newer = (first & 0x80000000u) != 0;
    if (newer && c.U32(4) != 2) return false;

    // Every field is filled in below, so on any failure return g_Options stays exactly as it was.
    GameOptions read = g_Options;
    uint32_t flags = 0;
    uint64_t constantsAt;
    if (newer) {
        // Only the low 32 bits of the 64-bit word are kept, then masked to bits 0..29.
        flags = static_cast<uint32_t>(c.U64(8)) & kReadableFlags;
        read.value16 = c.U32(16);
        read.windowColour = c.U32(20);
        read.value36 = c.U32(36);
        read.value40 = c.U32(40);
        read.text52 = c.StringRef(52);
        read.flag56 = c.U32(56) != 0;
        constantsAt = 60;
    } else {
        // Each bit is set when its word is non-zero. For example, bit 1 is set when the word at
        // offset 4 is non-zero. Bits marked -1 (7, 19, 24–29) read nothing here.
        for (int bit = 0; bit < 30; ++bit)
            if (kOlderLayoutWord[bit] >= 0 && c.U32(kOlderLayoutWord[bit]) != 0) flags |= 1u << bit;
        // Bits 27–29 keep their current value, so an older-layout game does not clear them.
        flags |= g_Options.flags & kKeptByOlderLayout;
        read.value16 = c.U32(20);
        read.windowColour = c.U32(32);
        read.value36 = c.U32(56);
        read.value40 = c.U32(84);
        read.text52 = c.StringRef(104);
        read.flag56 = c.U32(112) != 0;
        constantsAt = 140;
    }
    // Bit 23 exists only from header format version 5 on.
    if (g_GameInfo.formatVersion < 5) flags = (flags & ~kOptionBit23) | (g_Options.flags & kOptionBit23);
    // When running in a window, the fullscreen bit is always cleared, whatever the chunk says.
    if (g_InAWindow) flags &= ~kOptionFullscreen;
    read.flags = flags;

    // The table is a count word followed by 8-byte entries, with the name reference at +4+8i and
    // the value at +8+8i. With constantsAt 60 and i = 1, the name is at 72 and the value at 76.
    const uint32_t count = c.U32(constantsAt);
    // The count comes from the file, so it is checked here, before reserve() uses it.
    if (!c.CountFits(constantsAt + 4, count, 8)) return false;
    std::vector<std::pair<const char*, const char*>> constants;
    constants.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = c.StringRefOr(constantsAt + 4 + 8 * uint64_t(i), "");
        const char* value = c.StringRefOr(constantsAt + 8 + 8 * uint64_t(i), "");
        if (c.Failed()) return false;
        constants.emplace_back(name, value);
    }
    // Catches a failure in the earlier fixed reads when the count is 0 and the loop never runs.
    if (c.Failed()) return false;

    // Everything checked: apply.
    g_Options = read;
    Paths_RefreshSandbox();
    g_World.rules.integerBoxes = (read.flags & kOptionIntegerBBoxes) != 0;
    Window_SetColour(read.windowColour);
    Error_SetAllFatal((read.flags & kOptionErrorsFatal) != 0);
    g_AudioState.audioOptionEnabled = (g_Options.flags & kOptionAudioGroups) != 0;
    s_state.constantNames.clear();
    s_state.constantValues.clear();
    // Constants are kept in file order. A repeated special name applies each time, so the last one
    // wins.
    for (const auto& [name, value] : constants) {
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            g_OptionSleepMargin = ParseDecimal(value);
            // Read after the command line and "options.ini": it wins over both.
            g_SleepMargin = g_OptionSleepMargin;
            continue;
        }
        if (std::strcmp(name, "@@DrawColour") == 0) {
            g_OptionDrawColour = ParseColour(value);
            g_OptionHasDrawColour = true;
            Draw_SetStartColour(g_OptionDrawColour);
            continue;
        }
        // Unlike the two special names, the version constants are both parsed and kept in the
        // list.
        if (std::strcmp(name, "VersionMajor") == 0)
            g_OptionVersionMajor = ParseDecimal(value);
        else if (std::strcmp(name, "VersionMinor") == 0)
            g_OptionVersionMinor = ParseDecimal(value);
        s_state.constantNames.emplace_back(name);
        s_state.constantValues.emplace_back(value);
    }
    // Refreshes the overlay so it shows the version constants just read.
    Option_HandOverlayLineDown();
    return true;
}

int Option_ConstantCount() { return static_cast<int>(s_state.constantNames.size()); }

// Returns null for any index outside 0..count-1.
const char* Option_ConstantName(int index)
{
    return index >= 0 && index < Option_ConstantCount() ? s_state.constantNames[index].c_str() : nullptr;
}

const char* Option_ConstantValue(int index)
{
    return index >= 0 && index < Option_ConstantCount() ? s_state.constantValues[index].c_str() : nullptr;
}

void Options_WriteState(StateFields& out)
{
    // The constants are written under an empty name; each global is written under its own name.
    out.Add("", s_state);
    out.Add("g_Options", g_Options);
    out.Add("g_OptionSleepMargin", g_OptionSleepMargin);
    out.Add("g_OptionHasDrawColour", g_OptionHasDrawColour);
    out.Add("g_OptionDrawColour", g_OptionDrawColour);
    out.Add("g_OptionVersionMajor", g_OptionVersionMajor);
    out.Add("g_OptionVersionMinor", g_OptionVersionMinor);
}
