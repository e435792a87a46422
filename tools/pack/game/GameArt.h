// The game's pictures, drawn in code: the four sprites (the marker, the life
// icon, the title and the back button), and the shelf packer that puts their
// frames and the font's glyph atlas on one texture page.
#pragma once
#include "GameRecipe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiln::pack {

struct SpriteArt {
    std::string name;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    std::vector<RecipeImage> frames;  // all of the sprite's size
};

// Sprites 0 to 3, in sprite index order.
std::vector<SpriteArt> DrawGameSprites();

// Where the shelf packer put an image on the page.
struct Placement {
    int32_t x = 0;
    int32_t y = 0;
};

// Shelf packing: the images, tallest first (ties in the order given), left
// to right on shelves, with `gutter` transparent pixels between them and
// along the page's edges. Throws datafile::Error when they do not fit.
std::vector<Placement> PackShelves(const std::vector<const RecipeImage*>& images, int32_t pageWidth, int32_t pageHeight,
                                   int32_t gutter);

// A transparent image of the size (every texel 0).
RecipeImage BlankImage(int32_t width, int32_t height);
// Copies `image` into `page` with its top-left corner at (x, y).
void Blit(RecipeImage& page, const RecipeImage& image, int32_t x, int32_t y);

}  // namespace kiln::pack
