/*
 * Reads the general header chunk into a GameHeaderInfo and publishes it through the header's
 * globals. Header_Parse reads fixed payload offsets, adds fields as the format version rises, and
 * finds the room order and game speed behind them. ParseAndKeep applies "-inawindow" and keeps a
 * pointer to the payload. Header_Read takes the whole result and decides the rules; Header_Load
 * later copies only the ids, window, room order and speed, and applies the speed only while
 * g_NewerRules, set by Header_Read, is on.
 */
#include "runner/Header.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "platform/OS.h"
#include "runner/Options.h"
#include "world/RoomTable.h"
#include "runner/GameChunk.h"
#include "world/Instance.h"
#include "world/World.h"

#include <cstring>

bool g_InAWindow = false;
const uint8_t* g_GameHeader = nullptr;
uint32_t g_GameHeaderLength = 0;
GameHeaderInfo g_GameInfo;
int g_HeaderGeneration = 800;
bool g_NewFormatCode = false;
double g_GameSpeed = 0.0;
uint32_t g_GameIdentifier[4] = {};

namespace {

// A file system refuses components longer than 255 bytes.
constexpr size_t kSaveNameBytes = 200;
char s_saveName[kSaveNameBytes + 1] = "";

// Copies the name, skipping every '/' and '\\' and every pair of adjacent dots, and stops at 200
// bytes: "a/../b" becomes "ab", while a lone "." is kept. A null name gives the empty string.
void MakeSaveName(const char* name)
{
    size_t n = 0;
    for (const char* p = name ? name : ""; *p && n < kSaveNameBytes; ++p) {
        if (*p == '/' || *p == '\\') continue;
        // A pair is dropped whole, so "..." keeps only its third dot, which the check below turns
        // into "Game".
        if (p[0] == '.' && p[1] == '.') {
            ++p;  // drop both dots
            continue;
        }
        s_saveName[n++] = *p;
    }
    // Never end inside a UTF-8 sequence cut by the length limit.
    if (n == kSaveNameBytes) {
        // Backs off over trailing continuation bytes (10xxxxxx) and then one lead byte (11xxxxxx):
        // a cut ending in 0xE2 followed by one continuation byte loses both.
        while (n > 0 && (static_cast<unsigned char>(s_saveName[n - 1]) & 0xC0) == 0x80)
            --n;
        if (n > 0 && (static_cast<unsigned char>(s_saveName[n - 1]) & 0xC0) == 0xC0) --n;
    }
    s_saveName[n] = '\0';
    // A name that was nothing but separators and dots still needs a folder of its own.
    if (name && *name && (n == 0 || std::strcmp(s_saveName, ".") == 0)) std::strcpy(s_saveName, "Game");
}

}  // namespace

uint32_t Header_RoomOrderOffset(int formatVersion) { return Room_OrderPosition(formatVersion); }

bool Header_Parse(ChunkReader& c, GameHeaderInfo& info)
{
    // Starts from the defaults, so fields a lower version lacks keep them: before version 12
    // featureFlags stays all ones and displayName stays null.
    info = GameHeaderInfo{};
    info.debugByte = c.U8(0);
    info.formatVersion = c.U8(1);
    info.configName = c.StringRefOr(8, "Default");
    info.lastInstanceId = c.U32(12);
    info.lastTileId = c.U32(16);
    info.gameId = c.U32(20);
    if (c.Has(24, 16)) std::memcpy(info.identifier, c.Payload() + 24, 16);
    info.name = c.StringRefOr(40, "");
    info.majorVersion = c.U32(44);
    const int v = info.formatVersion;
    if (v >= 8) {
        info.windowWidth = c.U32(60);
        info.windowHeight = c.U32(64);
        info.infoFlags = c.U32(68);
    }
    if (v >= 10) info.displayName = c.StringRef(100);
    if (v >= 11) info.reserved104 = c.U64(104);
    if (v >= 12) info.featureFlags = c.U64(112);
    if (v >= 13) info.reserved120 = c.U32(120);
    if (v >= 14) info.reserved124 = c.U32(124);
    info.roomOrderOffset = Header_RoomOrderOffset(v);
    info.roomCount = c.U32(info.roomOrderOffset);
    // Fails when that many 4-byte entries do not fit after the count, before the speed offset
    // below is computed from it.
    if (!c.CountFits(info.roomOrderOffset + 4, info.roomCount, 4)) return false;
    if (v >= 14 && info.majorVersion > 1) {
        // The game speed follows the room order and 40 reserved bytes.
        info.hasGameSpeed = true;
        // The 64-bit sum keeps a huge count from wrapping: with the order at offset X and 3 rooms
        // the speed is read at X + 4 + 12 + 40 = X + 56.
        info.gameSpeed = c.F32(info.roomOrderOffset + 4 + uint64_t(info.roomCount) * 4 + 40);
    }
    // Any read above that fell outside leaves the reader failed, so this one check covers them
    // all.
    return !c.Failed();
}

namespace {

// Both readings: parse, apply "-inawindow", keep the payload.
bool ParseAndKeep(ChunkReader& c, GameHeaderInfo& info)
{
    if (!Header_Parse(c, info)) return false;
    if (g_InAWindow) info.infoFlags &= ~kInfoFullscreen;
    // Only the pointer and length are kept; Header_RoomOrderAt reads the room order from this
    // payload later.
    g_GameHeader = c.Payload();
    g_GameHeaderLength = c.Length();
    return true;
}

}  // namespace

bool Header_Read(ChunkReader& c)
{
    GameHeaderInfo info;
    if (!ParseAndKeep(c, info)) return false;
    g_GameInfo = info;
    OS_SetConfigName(info.configName);
    g_World.rules.featureFlags = info.featureFlags;
    MakeSaveName(info.name);
    g_HeaderGeneration = 800;
    g_NewFormatCode = info.formatVersion >= 15;
    // Header_Load applies the game speed only while this is set, so the speed takes effect only
    // after this pass has seen a major version above 1.
    g_NewerRules = info.majorVersion > 1;
    Option_HandOverlayLineDown();
    return true;
}

bool Header_Load(ChunkReader& c)
{
    GameHeaderInfo info;
    if (!ParseAndKeep(c, info)) return false;
    Option_HandOverlayLineDown();
    // Any tag other than "GEN8" counts as the older generation.
    g_HeaderGeneration = std::strcmp(c.Chunk().tag, "GEN8") != 0 ? 700 : 800;
    // The header pass already decided the rules and the names; the walk takes
    // the ids, the window and the room order again.
    g_GameInfo.formatVersion = info.formatVersion;
    g_GameInfo.gameId = info.gameId;
    std::memcpy(g_GameInfo.identifier, info.identifier, 16);
    std::memcpy(g_GameIdentifier, info.identifier, 16);
    g_GameInfo.lastInstanceId = info.lastInstanceId;
    Room_SetLastInstanceId(static_cast<int32_t>(info.lastInstanceId));  // new instances count on from here
    g_GameInfo.lastTileId = info.lastTileId;
    Room_SetLastTileId(static_cast<int32_t>(info.lastTileId));
    if (info.formatVersion >= 8) {
        g_GameInfo.windowWidth = info.windowWidth;
        g_GameInfo.windowHeight = info.windowHeight;
        g_GameInfo.infoFlags = info.infoFlags;
    }
    g_GameInfo.roomOrderOffset = info.roomOrderOffset;
    g_GameInfo.roomCount = info.roomCount;
    if (!Room_LoadOrder(c)) return false;
    // hasGameSpeed already requires a major version above 1; g_NewerRules adds that the header
    // pass saw the same.
    if (info.hasGameSpeed && g_NewerRules) {
        g_GameInfo.hasGameSpeed = true;
        g_GameInfo.gameSpeed = info.gameSpeed;
        g_GameSpeed = info.gameSpeed;
    }
    return true;
}

int32_t Header_RoomOrderAt(uint32_t position)
{
    if (!g_GameHeader || position >= g_GameInfo.roomCount) return -1;
    int32_t room;
    // Entries follow the 4-byte count: position 2 reads the four bytes at roomOrderOffset + 12, in
    // host byte order and with no alignment needed.
    std::memcpy(&room, g_GameHeader + g_GameInfo.roomOrderOffset + 4 + uint64_t(position) * 4, 4);
    return room;
}

const char* Header_SaveName() { return s_saveName; }

void Header_Reset()
{
    g_GameHeader = nullptr;
    g_GameHeaderLength = 0;
    g_GameInfo = GameHeaderInfo{};
    OS_SetConfigName(nullptr);
    g_World.rules.featureFlags = g_GameInfo.featureFlags;
    g_HeaderGeneration = 800;
    g_NewFormatCode = false;
    s_saveName[0] = '\0';
    Option_HandOverlayLineDown();
}

void Header_WriteState(StateFields& out)
{
    out.Add("g_InAWindow", g_InAWindow);
    out.Add("g_GameHeader", g_GameHeader);
    out.Add("g_GameHeaderLength", g_GameHeaderLength);
    out.Add("g_GameInfo", g_GameInfo);
    out.Add("g_HeaderGeneration", g_HeaderGeneration);
    out.Add("g_NewFormatCode", g_NewFormatCode);
    out.Add("g_GameSpeed", g_GameSpeed);
    out.Add("g_GameIdentifier", g_GameIdentifier);
    out.Add("s_saveName", s_saveName);
}
