// The game's general header: the "GEN8" chunk (older forms "GEN7", "GENL").
//
// It is read twice. The header pass reads it right after the file is loaded,
// before the window exists (window size, flags, names, which rules apply);
// Header_Load reads it again during the chunk walk (id counters, room order,
// game speed). Both go through Header_Parse, which checks every field against
// the chunk and the file.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class ChunkReader;

// Everything the header carries, as read. Strings point into the file image.
struct GameHeaderInfo {
    uint8_t debugByte = 1;  // 0: a debug run
    uint8_t formatVersion = 0;
    const char* configName = "Default";
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    uint32_t gameId = 0;
    uint8_t identifier[16] = {};
    const char* name = "";
    uint32_t majorVersion = 0;
    uint32_t windowWidth = 0;  // version 8 and later
    uint32_t windowHeight = 0;
    uint32_t infoFlags = 0;
    const char* displayName = nullptr;     // version 10 and later; null when absent
    uint64_t reserved104 = 0;              // version 11 and later
    uint64_t featureFlags = ~uint64_t(0);  // version 12 and later; all ones before
    uint32_t reserved120 = 0;              // version 13 and later
    uint32_t reserved124 = 0;              // version 14 and later
    uint32_t roomOrderOffset = 0;          // inside the payload
    uint32_t roomCount = 0;
    bool hasGameSpeed = false;  // version 14 and later with the newer rules
    float gameSpeed = 0.0f;
};
KILN_STATE_TYPE(GameHeaderInfo, debugByte, formatVersion, configName, lastInstanceId, lastTileId, gameId, identifier, name, majorVersion, windowWidth, windowHeight, infoFlags, displayName, reserved104, featureFlags, reserved120, reserved124, roomOrderOffset, roomCount, hasGameSpeed, gameSpeed)

// Info flag bits the runner acts on.
enum HeaderInfoFlag : uint32_t {
    kInfoFullscreen = 1u << 0,
    kInfoVsync = 1u << 1,
    kInfoInterpolate = 1u << 3,
    kInfoScaleToScreen = 1u << 4,
    kInfoNoExternals = 1u << 12,
    kInfoRoamingSaveArea = 1u << 13,
    kInfoBorderless = 1u << 14,
    kInfoBuiltinSplash = 1u << 16,
};

// Offset of the room order inside the header payload for a format version.
uint32_t Header_RoomOrderOffset(int formatVersion);

// Reads and checks the header; false (the reader failed) when a field or
// string lies outside the chunk or the file.
bool Header_Parse(ChunkReader& chunk, GameHeaderInfo& info);

// The header pass's reading: keeps the payload, the names, the window size
// and flags, and decides which rules the game follows.
bool Header_Read(ChunkReader& chunk);
// The chunk walk's reading: id counters, window size and flags again, room
// order and game speed.
bool Header_Load(ChunkReader& chunk);

// Room index at a position of the room order (read from the file), or -1.
int32_t Header_RoomOrderAt(uint32_t position);

// The game's name made safe as one component of the save-area path:
// separators and ".." are removed, and a name left with nothing gives "Game".
// Empty while the game has no name.
const char* Header_SaveName();

// "-inawindow" of the command line: the fullscreen bit of the info flags is cleared.
extern bool g_InAWindow;

extern const uint8_t* g_GameHeader;  // payload of the header chunk, null before a load
extern uint32_t g_GameHeaderLength;
extern GameHeaderInfo g_GameInfo;     // the header as last read
extern int g_HeaderGeneration;        // 800 for "GEN8", 700 for "GEN7" and "GENL"
extern bool g_NewFormatCode;          // format version 15 and later: newer variable, function and code layouts
extern double g_GameSpeed;            // frames per second from the header (0 when it has none)
extern uint32_t g_GameIdentifier[4];  // the 16-byte game identifier

// Forgets the header state (before a new load).
void Header_Reset();
