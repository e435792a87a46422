// Record writers: one function per chunk kind, each laying out a chunk from a
// plain description. The readers of the runner are tested against these.
//
// Layouts that differ between header format versions follow the version
// given to WriteHeader (DataFile::FormatVersion): the variable and function
// chunks and the code records have an older (below 15) and a newer form.
#pragma once
#include "datafile/DataFileWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

// ---------------------------------------------------------------- "GEN8"

struct Header {
    uint8_t debugByte = 1;               // 0 marks a debug run
    // Selects the fields written. Below 8 the header ends with the room order
    // at byte 44, whose count is read as the major version as well: such a
    // header needs majorVersion equal to the room count.
    uint8_t formatVersion = 17;
    std::string configName = "Default";  // empty: no string
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    std::array<uint8_t, 16> identifier{};
    std::string name = "Game";
    uint32_t majorVersion = 2;  // above 1: the newer rules
    uint32_t minorVersion = 0;
    uint32_t releaseVersion = 0;
    uint32_t buildVersion = 0;
    uint32_t windowWidth = 640;
    uint32_t windowHeight = 480;
    uint32_t infoFlags = 0;
    std::string displayName;               // version 10 and later; empty: no string
    uint64_t reserved104 = 0;              // version 11 and later
    uint64_t featureFlags = ~uint64_t(0);  // version 12 and later
    uint32_t reserved120 = 0;              // version 13 and later
    uint32_t reserved124 = 0;              // version 14 and later
    std::vector<uint32_t> roomOrder;
    float gameSpeed = 60.0f;   // version 14 and later with the newer rules
    std::string tag = "GEN8";  // "GEN7" and "GENL" are the older forms
};

// Writes the header and makes its format version the file's.
Chunk& WriteHeader(DataFile& file, const Header& header);

// ---------------------------------------------------------------- "OPTN"

// Option flag bits (newer numbering) set before every load.
constexpr uint64_t kDefaultOptionFlags =
    (1u << 4) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 16) | (1u << 18);

struct Options {
    bool olderLayout = false;    // one u32 word per field
    uint32_t layoutVersion = 2;  // newer layout only; the reader takes 2 alone
    uint64_t flags = kDefaultOptionFlags;
    uint32_t value16 = 100;
    uint32_t windowColour = 0xFFFFFF;
    uint32_t value36 = 0;
    uint32_t value40 = 0;
    std::string text52;  // empty: no string
    uint32_t flag56 = 255;
    std::vector<std::pair<std::string, std::string>> constants;  // name, value
};

Chunk& WriteOptions(DataFile& file, const Options& options);

// ---------------------------------------------------------------- "LANG"

struct Language {
    std::string name;
    std::string region;
    std::vector<std::string> strings;  // one per entry
};

struct LanguageTable {
    uint32_t reserved = 0;
    std::vector<std::string> entries;
    std::vector<Language> languages;
};

Chunk& WriteLanguages(DataFile& file, const LanguageTable& table);

// ---------------------------------------------------------------- "VARI"

// Occurrences name the instruction word that refers to the variable, in code
// order; the variable reference the loader patches is the word after it.
struct Variable {
    std::string name;  // empty: no name (0), where the reader stops
    int32_t instanceKind = -1;  // newer layout
    int32_t variableId = 0;     // newer layout; -6 marks a local of kind -6
    std::vector<Pos> occurrences;
};

struct VariableTable {
    uint32_t globalCount = 0;  // newer layout head
    uint32_t instanceCount = 0;
    uint32_t maxLocals = 0;
    std::vector<Variable> variables;
};

Chunk& WriteVariables(DataFile& file, const VariableTable& table);

// ---------------------------------------------------------------- "FUNC"

// Occurrences name the call instruction word; its function-id operand is the
// word after it.
struct FunctionUse {
    std::string name;
    std::vector<Pos> occurrences;
};

struct CodeLocals {
    std::string codeName;
    std::vector<std::string> locals;
};

// The code-locals table follows the function records in the newer layout only.
Chunk& WriteFunctions(DataFile& file, const std::vector<FunctionUse>& functions,
                      const std::vector<CodeLocals>& locals = {});

// ---------------------------------------------------------------- "GLOB", "KNEN"

// u32 count, then the code ids: the global initialisation scripts ("GLOB") or
// the scripts game_end runs ("KNEN").
Chunk& WriteCodeIdList(DataFile& file, std::string_view tag, const std::vector<int32_t>& codeIds);

// ---------------------------------------------------------------- "TPAG"

struct TexturePageEntry {
    int16_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    int16_t targetX = 0, targetY = 0, targetW = 0, targetH = 0;
    int16_t boundingW = 0, boundingH = 0;
    int16_t texture = 0;  // number of the texture in "TXTR"
};

// Returns one label per entry (the entry's record), for the chunks that name them.
std::vector<Label> WriteTexturePageEntries(DataFile& file, const std::vector<TexturePageEntry>& entries);

// ---------------------------------------------------------------- "TXTR"

struct Texture {
    uint32_t flags = 0;         // bit 0 is handed to the texture decoder
    uint32_t mip = 0;           // non-zero: the page carries mip levels
    std::vector<uint8_t> data;  // an encoded page
};

// A "RAW " page of 32-bit RGBA texels (width x height x 4 bytes).
std::vector<uint8_t> RawPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

Chunk& WriteTextures(DataFile& file, const std::vector<Texture>& textures);

// ---------------------------------------------------------------- "TGIN"

// One texture group: texture numbers of "TXTR", then sprite, skeleton
// sprite, font and tileset indexes.
struct TextureGroupRecord {
    std::string name;
    std::vector<int32_t> textures, sprites, spineSprites, fonts, tilesets;
};

Chunk& WriteTextureGroups(DataFile& file, const std::vector<TextureGroupRecord>& groups, uint32_t version = 1);

// ---------------------------------------------------------------- "EMBI"

// A named image: one of the page entries of "TPAG" (its label).
struct EmbeddedImageRecord {
    std::string name;
    Label entry;
};

Chunk& WriteEmbeddedImages(DataFile& file, const std::vector<EmbeddedImageRecord>& images, uint32_t version = 1);

// ---------------------------------------------------------------- "CODE"

struct CodeEntry {
    std::string name;
    std::vector<uint8_t> bytecode;
    uint16_t localsCount = 0;   // newer layout
    uint16_t argumentWord = 0;  // newer layout: bits 0-12 argument count
    uint32_t startOffset = 0;   // newer layout: where execution begins
    int sharesWith = -1;        // newer layout: index of an earlier entry whose bytecode this one runs
};

// Returns one label per entry at the first byte of its bytecode, so that
// occurrences can be named as {label, byte offset}.
std::vector<Label> WriteCode(DataFile& file, const std::vector<CodeEntry>& entries);

// ---------------------------------------------------------------- "OBJT"

// One event of an object type: its event type (0 Create ... 14 PreCreate),
// its number, and the code index its (only) action runs; -1 writes an event
// record without actions.
struct ObjectEvent {
    int32_t type = 0;
    int32_t number = 0;
    int32_t codeIndex = -1;
};

struct ObjectType {
    std::string name;
    int32_t spriteIndex = -1;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    // Physics: format version 6 and later (friction, awake and kinematic 9 and later).
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shapeKind = 1;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool startsAwake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> shapePoints;
    std::vector<ObjectEvent> events;
};

// Entry i describes object index i; an empty entry leaves the index without
// a type (offset 0). The record layout follows the file's format version.
Chunk& WriteObjects(DataFile& file, const std::vector<std::optional<ObjectType>>& objects);

// ---------------------------------------------------------------- "PATH"

struct PathPointRecord {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 100.0f;
};

struct PathRecord {
    std::string name;
    int32_t kind = 0;  // 1 smooth, anything else straight
    bool closed = true;
    int32_t precision = 4;
    std::vector<PathPointRecord> points;
};

// Entry i is path id i; an empty entry leaves the slot empty (offset 0).
Chunk& WritePaths(DataFile& file, const std::vector<std::optional<PathRecord>>& paths);

// ---------------------------------------------------------------- "TMLN"

// One moment: its time in steps and the code index its event runs (-1 writes
// an event record without actions). Moments are written in the order given;
// the runner expects ascending times.
struct TimeLineMoment {
    int32_t time = 0;
    int32_t codeIndex = -1;
};

struct TimeLineRecord {
    std::string name;
    std::vector<TimeLineMoment> moments;
};

// Entry i is timeline id i; an empty entry leaves the slot empty (offset 0).
Chunk& WriteTimeLines(DataFile& file, const std::vector<std::optional<TimeLineRecord>>& timelines);

// ---------------------------------------------------------------- "SCPT"

struct ScriptRecord {
    std::string name;  // as the game data names it ("ksn_Script_..." for compiled scripts)
    int32_t codeIndex = 0;
    bool constructor = false;  // bit 31 of the code index
};

// Entry i is script index i; an empty entry leaves the slot empty (offset 0).
Chunk& WriteScripts(DataFile& file, const std::vector<std::optional<ScriptRecord>>& scripts);

// ---------------------------------------------------------------- sounds

// SOND kinds: how a sound's data is kept (older files use 0 and 1..99).
constexpr int32_t kSoundStreamedFile = 100;  // an Ogg file of its own in the bundle
constexpr int32_t kSoundWav = 101;           // a WAVE image in "AUDO"
constexpr int32_t kSoundCompressed = 102;    // Ogg bytes in "AUDO", decoded while playing
constexpr int32_t kSoundDecodeOnLoad = 103;  // Ogg bytes in "AUDO", decoded whole at load

struct SoundRecord {
    std::string name;  // empty: no name
    int32_t kind = kSoundWav;
    std::string fileName;  // empty: no string
    float volume = 1.0f;
    int32_t group = 0;
    int32_t audioIndex = -1;  // entry of "AUDO" (of the group's file for groups above 0)
};

// "SOND": entry i is sound id i; an empty entry leaves the slot empty.
Chunk& WriteSounds(DataFile& file, const std::vector<std::optional<SoundRecord>>& sounds);
// "AGRP": the audio group names, group 0 first (the data file itself).
Chunk& WriteAudioGroups(DataFile& file, const std::vector<std::string>& names);
// "AUDO": one entry per sound's data (a WAVE image or an Ogg stream).
Chunk& WriteAudio(DataFile& file, const std::vector<std::vector<uint8_t>>& entries);
// "audiogroup%d.dat": a header, then the audio chunk whose entry offsets
// count from the start of the file.
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& entries);
// A RIFF WAVE image of integer PCM (interleaved, little-endian samples).
std::vector<uint8_t> WavImage(int channels, int bitsPerSample, int rate, const std::vector<uint8_t>& pcm);

}  // namespace datafile
