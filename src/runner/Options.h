// The game's options: the "OPTN" chunk. Switches of the runner (flag bits in
// the newer numbering), a few values, and named constants, two of which set
// the sleep margin and the default draw colour.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class ChunkReader;

enum OptionFlag : uint32_t {
    kOptionFullscreen = 1u << 0,
    kOptionAudioGroups = 1u << 2,
    kOptionShowCursor = 1u << 4,
    kOptionAltEnterSwitches = 1u << 9,
    kOptionFreezeInactive = 1u << 15,
    kOptionErrorsFatal = 1u << 21,
    kOptionBit23 = 1u << 23,
    kOptionIntegerBBoxes = 1u << 27,
    kOptionSandboxOff = 1u << 28,
    kOptionCopyOnWrite = 1u << 29,
};

struct GameOptions {
    uint32_t flags = 0;  // bits 0..29
    uint32_t value16 = 100;
    uint32_t windowColour = 0xFFFFFF;
    uint32_t value36 = 0;
    uint32_t value40 = 0;
    const char* text52 = nullptr;  // points into the file image
    bool flag56 = true;
};
KILN_STATE_TYPE(GameOptions, flags, value16, windowColour, value36, value40, text52, flag56)

extern GameOptions g_Options;

// "@@SleepMargin" in milliseconds, -1 when the game gave none; it wins over
// the command line and "options.ini".
extern int g_OptionSleepMargin;
// "@@DrawColour": the default draw colour, when g_OptionHasDrawColour.
extern bool g_OptionHasDrawColour;
extern uint32_t g_OptionDrawColour;
// "VersionMajor" and "VersionMinor" constants read as integers (0 when absent).
extern int g_OptionVersionMajor;
extern int g_OptionVersionMinor;
// The debug overlay menu's game line: the header's game name with the
// version constants above; false while no header is loaded.
bool Option_OverlayGameLine(const char** name, int32_t* major, int32_t* minor);
// Hands that line to the debug overlay; again whenever the header or the
// options change it.
void Option_HandOverlayLineDown();

// Defaults before every load.
void Option_Reset();
// Reads either layout; false for a newer layout whose version is not 2 (the
// chunk is then ignored) and for a damaged chunk (the reader failed).
bool Option_Load(ChunkReader& chunk);

// The kept constants (all but "@@SleepMargin" and "@@DrawColour"), in file order.
int Option_ConstantCount();
const char* Option_ConstantName(int index);  // null outside 0..count-1
const char* Option_ConstantValue(int index);
