// Font 0, rasterised at pack time with FreeType from DejaVu Sans Bold:
// every glyph gets a cell one line tall in a glyph atlas, white with the
// coverage as alpha, drawn at its baseline.
#pragma once
#include "GameRecipe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiln::pack {

struct FontArt {
    RecipeFont font;    // its atlas entry is left for the page to give
    RecipeImage atlas;  // the glyph cells; glyph x and y count from its corner
};

// The character codes of font 0: 32 to 126, then U+25AF, the glyph the
// runner draws for a character the font lacks.
std::vector<uint32_t> GameFontCodes();

// The path of a font file of that name in the system's font folders, or ""
// when there is none.
std::string FindSystemFont(const std::string& fileName);

// Rasterises the codes (ascending) from the face at `path` at `pixels` high.
// Throws datafile::Error when FreeType cannot open the face or the face
// lacks one of the codes.
FontArt RasteriseFont(const std::string& path, int pixels, const std::vector<uint32_t>& codes);

// Font 0 of the game: "fntMain", DejaVu Sans Bold at 20 pixels.
FontArt RasteriseGameFont();

}  // namespace kiln::pack
