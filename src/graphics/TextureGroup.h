// Texture groups and embedded images of the game data, and the texture debug
// messages. Groups name the textures, sprites, fonts and tilesets the
// authoring tool put together, so that a game can make a whole group
// resident before a level; embedded images are named page entries (the
// particle system looks its shapes up by name). The chunk readers validate
// the game data and hand the records over here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct D3DTexture;
struct TPageEntry;

struct TextureGroup {
    std::string name;
    // Texture numbers of the file's texture chunk (page indexes once the
    // textures have loaded), then the pages of its skeleton sprites' atlases.
    std::vector<int32_t> textures;
    int32_t listedTextures = 0;  // how many of textures the chunk listed
    std::vector<int32_t> sprites, spineSprites, fonts, tilesets;
};

struct EmbeddedImage {
    const char* name;
    TPageEntry* entry;
};

// Takes the groups as the chunk listed them, each with the atlas pages of its
// skeleton sprites after the textures it listed (listedTextures of them).
void TextureGroup_Load(std::vector<TextureGroup> groups);
// After the textures loaded: each listed number below count becomes map[number].
void TextureGroup_RemapTextures(const int32_t* map, int32_t count);
const TextureGroup* TextureGroup_Find(const char* name);
const TextureGroup* TextureGroup_FindByTexture(int32_t page);
int32_t TextureGroup_Count();
const TextureGroup* TextureGroup_Get(int32_t index);
void TextureGroup_Free();

void EmbeddedImage_Load(std::vector<EmbeddedImage> images);
// With substring, the first image whose name contains the text; else the
// first whose name equals it; null for a null name.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
int32_t EmbeddedImage_Count();
const EmbeddedImage* EmbeddedImage_Get(int32_t index);
void EmbeddedImage_Free();

// Texture debug messages (g_D3DTextureState.debugLevel): a texture became resident,
// or lost its GPU copy.
void TextureDebug_Unpacked(const D3DTexture* texture);
void TextureDebug_Flushed(const D3DTexture* texture);
