/*
 * Holds the game data's texture groups and embedded images in one module state record. The load
 * calls replace each vector whole, and the free calls empty it and release its storage. Find and
 * Get return pointers into those vectors, so a pointer stays valid only until the next load or
 * free of its kind. After the textures load, RemapTextures turns each group's listed texture
 * numbers into page indexes. FindByTexture then lets the debug reports name the first group that
 * holds a page.
 */
#include "graphics/TextureGroup.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"

#include <algorithm>
#include <cstring>

namespace {

struct TextureGroupState {
    std::vector<TextureGroup> groups;
    std::vector<EmbeddedImage> images;
};
TextureGroupState s_state;
KILN_STATE_TYPE(TextureGroupState, groups, images)

void Report(const D3DTexture* t, const char* what)
{
    // Silent at debug level 0 and for textures without a page (-1). At level 1 only textures that
    // belong to a group are reported; from level 2 ungrouped ones are reported too.
    if (g_D3DTextureState.debugLevel == 0 || t == nullptr || t->pageIndex == -1) return;
    // A page listed by several groups is reported under the first of them in load order.
    if (const TextureGroup* g = TextureGroup_FindByTexture(t->pageIndex)) {
        g_OutputConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                g->name.c_str(), t->pageIndex, t->width, t->height);
    } else if (g_D3DTextureState.debugLevel > 1) {
        g_OutputConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, t->pageIndex,
                                t->width, t->height);
    }
}

}  // namespace

void TextureGroup_Load(std::vector<TextureGroup> groups) { s_state.groups = std::move(groups); }

void TextureGroup_RemapTextures(const int32_t* map, int32_t count)
{
    // Only the first listedTextures entries are remapped; the atlas pages appended after them are
    // left as they are.
    for (TextureGroup& g : s_state.groups)
        for (int32_t i = 0; i < g.listedTextures; ++i) {
            int32_t& number = g.textures[size_t(i)];
            // Numbers outside 0..count-1 keep their value: with count 10, a listed 12 stays 12 and
            // -1 stays -1.
            if (number >= 0 && number < count) number = map[number];
        }
}

const TextureGroup* TextureGroup_Find(const char* name)
{
    if (name == nullptr) return nullptr;
    // Exact, case-sensitive comparison; when names repeat, the first group loaded wins.
    for (const TextureGroup& g : s_state.groups)
        if (g.name == name) return &g;
    return nullptr;
}

const TextureGroup* TextureGroup_FindByTexture(int32_t page)
{
    // Searches every entry of textures, the appended atlas pages included, group by group.
    for (const TextureGroup& g : s_state.groups)
        if (std::find(g.textures.begin(), g.textures.end(), page) != g.textures.end()) return &g;
    return nullptr;
}

int32_t TextureGroup_Count() { return int32_t(s_state.groups.size()); }

const TextureGroup* TextureGroup_Get(int32_t index)
{
    return index >= 0 && size_t(index) < s_state.groups.size() ? &s_state.groups[size_t(index)] : nullptr;
}

void TextureGroup_Free()
{
    s_state.groups.clear();
    // Releases the storage as well, so every pointer handed out by Find or Get is invalid
    // afterwards.
    s_state.groups.shrink_to_fit();
}

void EmbeddedImage_Load(std::vector<EmbeddedImage> images) { s_state.images = std::move(images); }

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring)
{
    if (name == nullptr) return nullptr;
    for (const EmbeddedImage& image : s_state.images) {
        // Images without a name are skipped, so they are only reachable through EmbeddedImage_Get.
        if (image.name == nullptr) continue;
        // With substring, "fire" finds an image named "big_fire_2"; the first image in load order
        // that matches wins.
        if (substring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

int32_t EmbeddedImage_Count() { return int32_t(s_state.images.size()); }

const EmbeddedImage* EmbeddedImage_Get(int32_t index)
{
    return index >= 0 && size_t(index) < s_state.images.size() ? &s_state.images[size_t(index)] : nullptr;
}

void EmbeddedImage_Free()
{
    s_state.images.clear();
    s_state.images.shrink_to_fit();
}

void TextureDebug_Unpacked(const D3DTexture* texture) { Report(texture, "unpacked"); }
void TextureDebug_Flushed(const D3DTexture* texture) { Report(texture, "flushed"); }

void TextureGroup_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
