#include "PackDump.h"

#include "core/Console.h"
#include "runner/BuiltinModules.h"
#include "world/BuiltinVariables.h"
#include "runner/ChunkReaders.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "script/BuiltinVariable.h"
#include "script/Function.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

DummyConsole s_quiet;

bool Is(const GameChunk& chunk, const char* tag) { return std::memcmp(chunk.tag, tag, 4) == 0; }

std::string Quoted(const char* text)
{
    if (!text) return "none";
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string TagText(const char* tag)
{
    char text[20];
    GameChunk_QuotedTag(tag, text);
    return text;
}

// "n records", checked against the chunk: a count that cannot fit in it is
// damage, whatever the reader would make of it.
std::string Records(ChunkReader& c, const char* noun, uint64_t at, uint64_t recordBytes)
{
    const uint32_t count = c.U32(at);
    if (c.Failed() || !c.CountFits(at + 4, count, recordBytes)) return {};
    if (count == 0) return std::string("no ") + noun;
    return std::to_string(count) + " " + noun;
}

// A list of code ids: "none", or the first sixteen.
std::string CodeIds(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    if (c.Failed() || !c.CountFits(4, count, 4)) return {};
    if (count == 0) return "code ids: none";
    std::string ids;
    for (uint32_t i = 0; i < count && i < 16; ++i)
        ids += (i ? ", " : "") + std::to_string(c.I32(4 + 4 * uint64_t(i)));
    return "code ids: " + std::to_string(count) + " [" + ids + (count > 16 ? ", ..." : "") + "]";
}

std::string Options(ChunkReader& c)
{
    const bool newer = (c.U32(0) & 0x80000000u) != 0;
    const uint64_t at = newer ? 60 : 140;
    const uint32_t count = c.U32(at);
    if (c.Failed() || !c.CountFits(at + 4, count, 8)) return {};
    char line[160];
    if (newer)
        std::snprintf(line, sizeof(line), "options: newer layout version %u, flags 0x%llx, %u constants", c.U32(4),
                      static_cast<unsigned long long>(c.U64(8)), count);
    else
        std::snprintf(line, sizeof(line), "options: older layout, %u constants", count);
    return line;
}

std::string Languages(ChunkReader& c)
{
    const uint32_t languages = c.U32(4);
    const uint32_t entries = c.U32(8);
    // Entry names, then per language its name, its region and one string per entry.
    if (c.Failed() || !c.CountFits(12, entries, 4) ||
        (languages != 0 && entries != 0 &&
         !c.CountFits(12 + uint64_t(entries) * 4, languages, 8 + uint64_t(entries) * 4)))
        return {};
    if (languages == 0 || entries == 0) return "languages: none";
    return "languages: " + std::to_string(languages) + ", entries: " + std::to_string(entries);
}

// One line about what the chunk holds, from the fields the runner reads; ""
// when the chunk is damaged.
std::string Summary(const GameChunk& chunk, int& formatVersion)
{
    ChunkReader c(chunk);
    char line[512];
    if (Is(chunk, "GEN8") || Is(chunk, "GEN7") || Is(chunk, "GENL")) {
        GameHeaderInfo h;
        if (!Header_Parse(c, h)) return {};
        formatVersion = h.formatVersion;
        std::snprintf(line, sizeof(line),
                      "header: format %d, major %u, name %s, config %s, display name %s, game id %u, window %ux%u, "
                      "info flags 0x%x, rooms %u, game speed %g",
                      h.formatVersion, h.majorVersion, Quoted(h.name).c_str(), Quoted(h.configName).c_str(),
                      Quoted(h.displayName).c_str(), h.gameId, h.windowWidth, h.windowHeight, h.infoFlags, h.roomCount,
                      h.hasGameSpeed ? static_cast<double>(h.gameSpeed) : 0.0);
        return line;
    }
    if (Is(chunk, "OPTN")) return Options(c);
    if (Is(chunk, "LANG")) return Languages(c);
    if (Is(chunk, "GLOB") || Is(chunk, "KNEN")) return CodeIds(c);
    if (Is(chunk, "STRG")) return Records(c, "strings", 0, 4);
    if (Is(chunk, "CODE") || Is(chunk, "TPAG") || Is(chunk, "TXTR") || Is(chunk, "SCPT") || Is(chunk, "ROOM") ||
        Is(chunk, "OBJT") || Is(chunk, "SPRT") || Is(chunk, "PATH") || Is(chunk, "TMLN"))
        return Records(c, "records", 0, 4);
    if (Is(chunk, "VARI")) {
        if (formatVersion >= 15)
            std::snprintf(line, sizeof(line), "variables: %u globals, %u instance, %u locals at most, %u records",
                          c.U32(0), c.U32(4), c.U32(8), chunk.length >= 12 ? (chunk.length - 12) / 20 : 0);
        else
            std::snprintf(line, sizeof(line), "variables: %u records (older layout)", chunk.length / 12);
        return c.Failed() ? std::string() : line;
    }
    if (Is(chunk, "FUNC")) {
        if (formatVersion < 15) return "function references: " + std::to_string(chunk.length / 12) + " (older layout)";
        return Records(c, "function references", 0, 12);
    }
    if (Is(chunk, "NINE")) return "nine-slice data: not read";
    return std::to_string(chunk.length) + " bytes";
}

// Prints the walk as the runner logs it, each chunk with what it holds.
void PrintWalk(uint8_t* image, uint32_t size)
{
    int formatVersion = 0;
    ChunkWalker walker(image, size);
    GameChunk chunk;
    for (;;) {
        const ChunkWalker::Step step = walker.Next(chunk);
        if (step == ChunkWalker::Step::End) return;
        if (step == ChunkWalker::Step::Broken) {
            std::printf("    the walk ends here: %s\n", walker.Message());
            return;
        }
        GameFile_LogChunk(g_OutputConsole, chunk);
        const bool known = GameFile_IsKnownTag(chunk.tag);
        if (chunk.length == 0) {
            std::printf("    empty: skipped, no reader is called%s\n",
                        known ? "" : (" (the tag " + TagText(chunk.tag) + " is unknown)").c_str());
        } else if (!known) {
            std::printf("    unknown chunk %s: the runner refuses the file\n", TagText(chunk.tag).c_str());
        } else {
            const std::string summary = Summary(chunk, formatVersion);
            std::printf("    %s\n", summary.empty() ? "damaged" : summary.c_str());
        }
    }
}

void Error(const char* path, const std::string& text)
{
    std::fprintf(stderr, "kiln-pack: %s: %s\n", path, text.c_str());
}

}  // namespace

int PackDump(const char* path)
{
    // The runner would stop with "Unable to find game!!" for all of these.
    if (const char* unreadable = GameFile_Unreadable(path)) {
        Error(path, unreadable);
        return 1;
    }

    GameFile_RegisterChunkReaders();
    // The names a file's code may use are the runner's own: its builtin
    // variables before the header pass reads the variable chunk, its builtin
    // functions (as the header just read asks) before the walk resolves the
    // function chunk.
    Variable_BuiltIn_Init();
    Variable_BuiltIn_RegisterAll();
    // The loader's lines about reading the file go to standard output here.
    tagIConsole* const output = g_OutputConsole;
    g_StartupConsole = output;
    if (!GameFile_ReadFile(path)) {
        Error(path, "cannot be read");
        return 1;
    }
    uint8_t* image = g_GameImageState.image;
    const uint32_t size = g_GameImageState.size;
    const bool sizeMatches = GameFile_SizeMatches(image, size);
    // The walk is printed from the file as it was read: the load rewrites
    // parts of it in place.
    g_DebugConsole = &s_quiet;
    if (sizeMatches) PrintWalk(image, size);

    // The verdict is the runner's own: its header pass, its builtins and its
    // chunk walk with every reader it registers, their lines kept quiet.
    g_StartupConsole = g_DebugConsole = g_OutputConsole = &s_quiet;
    bool loaded = HeaderPass(image, size);
    if (loaded) {
        Builtin_RegisterModules();
        loaded = LoadGameChunks(image, size);
    }
    g_OutputConsole = output;

    if (!sizeMatches) {
        uint32_t length = 0;
        if (size >= 8) std::memcpy(&length, image + 4, 4);
        const std::string outcome = "its size (" + std::to_string(size) + " bytes) is not its length field + 8 (" +
            (size >= 8 ? std::to_string(uint64_t(length) + 8) : std::string("no length field")) +
            "): the runner reads no chunk of it and starts the game with no assets";
        std::printf("%s\n", outcome.c_str());
        Error(path,
              GameFile_HasFormTag(image, size) ? outcome : "not a game data file (no \"FORM\" tag), and " + outcome);
    }
    if (loaded) {
        std::printf("the runner would load this file\n");
    } else {
        const char* cause = GameFile_LoadError();
        Error(path, cause[0] != '\0' ? cause : "the runner refuses the file");
        std::printf("the runner would refuse this file\n");
    }
    std::fflush(stdout);
    UnloadGameData();
    Function_Free();
    return loaded ? 0 : 1;
}
