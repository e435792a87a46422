// The arcade game's data file, made entirely by code: the recipe describes
// every record (header, options, objects, the room, sprites drawn on one
// texture page, synthesised sounds, the font rasterised with FreeType, the
// animation curve and the code tables), GameCheck.h checks the description
// against the game's rules, and BuildGameFile lays it out with the data-file
// writers. Nothing here reads a clock or a random source, so two packs give
// the same bytes.
//
//     kiln::pack::GameRecipe recipe = kiln::pack::MakeGameRecipe();
//     if (kiln::pack::CheckGameRecipe(recipe).empty())
//         std::vector<uint8_t> image = kiln::pack::BuildGameFile(recipe);
#pragma once
#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"
#include "datafile/FontWriter.h"
#include "datafile/RoomWriter.h"
#include "datafile/SequenceWriters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiln::pack {

// The option flag that has the runner load the recipe's audio groups; the
// packer's check reads it as the recipe sets it.
constexpr uint64_t kOptionAudioGroups = 1u << 2;

// A sprite whose frames are entries of the recipe's page entry table; the
// record's own frame labels are filled when the file is built.
struct RecipeSprite {
    datafile::SpriteRecord record;
    std::vector<int32_t> entries;  // one index into GameRecipe::entries per frame
};

// An RGBA image, rows top first.
struct RecipeImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width x height x 4
};

// Font 0: the font record the writer lays out, with its atlas given as an
// entry of the recipe's page entry table (the record's own entry label is
// filled when the file is built). Glyphs ascend by code; a glyph's kerning
// pairs are (the character before it, the pen shift), ascending by that
// character.
using RecipeGlyph = datafile::FontGlyphRecord;
struct RecipeFont : datafile::FontRecord {
    int32_t atlasEntry = -1;  // index into GameRecipe::entries
};

struct GameRecipe {
    datafile::Header header;
    datafile::Options options;

    std::vector<datafile::SoundRecord> sounds;  // sound index = position
    std::vector<std::string> audioGroups;       // group 0 first
    std::vector<std::vector<uint8_t>> audio;    // "AUDO" entries: the sounds' WAV images

    RecipeImage page;  // the one texture page
    std::vector<datafile::TexturePageEntry> entries;
    std::vector<RecipeSprite> sprites;  // sprite index = position
    RecipeFont font;                    // font 0

    std::vector<datafile::ObjectType> objects;  // object index = position
    datafile::RoomRecord room;                  // room 0
    std::vector<datafile::CurveRecord> curves;  // curve index = position

    std::vector<datafile::CodeEntry> code;                       // code index = position
    std::vector<std::optional<datafile::ScriptRecord>> scripts;  // script index = position
    std::vector<int32_t> globalScripts;
    datafile::VariableTable variables;

    // Every text the game draws with font 0 (labels, shape names, the
    // characters of numbers and popups): the font must have all their glyphs.
    std::vector<std::string> texts;
};

// The recipe as the game ships it. Throws datafile::Error when the font
// cannot be rasterised (no FreeType face found).
GameRecipe MakeGameRecipe();

// Lays the recipe out as a game data file. Throws datafile::Error when the
// writers refuse a record.
std::vector<uint8_t> BuildGameFile(const GameRecipe& recipe);

}  // namespace kiln::pack
