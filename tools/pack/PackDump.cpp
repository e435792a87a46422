#include "PackDump.h"

#include "core/Console.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Header.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool Is(const GameChunk& chunk, const char* tag) { return std::memcmp(chunk.tag, tag, 4) == 0; }

std::string Quoted(const char* text)
{
    if (!text) return "none";
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

// One line about what the chunk holds, from the fields the runner reads.
std::string Summary(const GameChunk& chunk, int& formatVersion)
{
    ChunkReader c(chunk);
    char line[512];
    if (Is(chunk, "GEN8") || Is(chunk, "GEN7") || Is(chunk, "GENL")) {
        GameHeaderInfo h;
        if (!Header_Parse(c, h)) return "header: damaged";
        formatVersion = h.formatVersion;
        std::snprintf(line, sizeof(line),
                      "header: format %d, major %u, name %s, config %s, display name %s, game id %u, window %ux%u, "
                      "info flags 0x%x, rooms %u, game speed %g",
                      h.formatVersion, h.majorVersion, Quoted(h.name).c_str(), Quoted(h.configName).c_str(),
                      Quoted(h.displayName).c_str(), h.gameId, h.windowWidth, h.windowHeight, h.infoFlags, h.roomCount,
                      h.hasGameSpeed ? static_cast<double>(h.gameSpeed) : 0.0);
    } else if (Is(chunk, "OPTN")) {
        uint32_t first = c.U32(0);
        bool newer = (first & 0x80000000u) != 0;
        uint32_t count = c.U32(newer ? 60 : 140);
        if (newer)
            std::snprintf(line, sizeof(line), "options: newer layout version %u, flags 0x%llx, %u constants", c.U32(4),
                          static_cast<unsigned long long>(c.U64(8)), count);
        else
            std::snprintf(line, sizeof(line), "options: older layout, %u constants", count);
    } else if (Is(chunk, "LANG")) {
        std::snprintf(line, sizeof(line), "languages: %u, entries: %u", c.U32(4), c.U32(8));
    } else if (Is(chunk, "STRG") || Is(chunk, "CODE") || Is(chunk, "TPAG") || Is(chunk, "TXTR") || Is(chunk, "SCPT") ||
               Is(chunk, "ROOM") || Is(chunk, "OBJT") || Is(chunk, "SPRT")) {
        std::snprintf(line, sizeof(line), "%u records", c.U32(0));
    } else if (Is(chunk, "GLOB") || Is(chunk, "KNEN")) {
        uint32_t count = c.U32(0);
        std::string ids;
        for (uint32_t i = 0; i < count && i < 16 && c.Has(4 + 4 * uint64_t(i), 4); ++i)
            ids += (i ? ", " : "") + std::to_string(c.I32(4 + 4 * uint64_t(i)));
        std::snprintf(line, sizeof(line), "code ids: %u [%s%s]", count, ids.c_str(), count > 16 ? ", ..." : "");
    } else if (Is(chunk, "VARI")) {
        if (formatVersion >= 15)
            std::snprintf(line, sizeof(line), "variables: %u globals, %u instance, %u locals at most, %u records",
                          c.U32(0), c.U32(4), c.U32(8), chunk.length >= 12 ? (chunk.length - 12) / 20 : 0);
        else
            std::snprintf(line, sizeof(line), "variables: %u records (older layout)", chunk.length / 12);
    } else if (Is(chunk, "FUNC")) {
        if (formatVersion >= 15)
            std::snprintf(line, sizeof(line), "function references: %u", c.U32(0));
        else
            std::snprintf(line, sizeof(line), "function references: %u (older layout)", chunk.length / 12);
    } else {
        std::snprintf(line, sizeof(line), "%u bytes", chunk.length);
    }
    return c.Failed() ? std::string(line) + " (damaged)" : line;
}

}  // namespace

int PackDump(const char* path)
{
    // The loader's own lines go to standard output here.
    g_StartupConsole = g_OutputConsole;
    if (!GameFile_ReadFile(path)) return 1;
    uint8_t* image = g_GameFileImage;
    const uint32_t size = g_GameFileSize;
    if (!GameFile_SizeMatches(image, size)) {
        std::printf("size %u does not match the length field + 8: the runner reads no chunk\n", size);
        return 1;
    }
    int formatVersion = 0;
    bool readable = true;
    const bool sound = GameFile_WalkChunks(image, size, [&](GameChunk& chunk) {
        GameFile_LogChunk(g_OutputConsole, chunk);
        if (!GameFile_IsKnownTag(chunk.tag)) {
            GameFile_LogUnknownChunk(g_OutputConsole, chunk);
            readable = false;
        } else {
            std::printf("    %s\n", Summary(chunk, formatVersion).c_str());
        }
        return true;
    });
    std::fflush(stdout);
    return sound && readable ? 0 : 1;
}
