#include "runner/TextureChunks.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureGroup.h"
#include "particles/Particles.h"
#include "runner/GameChunk.h"
#include "runner/GameFile.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstring>
#include <vector>

namespace {

struct TextureChunksState {
    // The pages made from the loaded file's textures: they refer to its bytes
    // and go with it.
    std::vector<int32_t> pages;
};
constinit TextureChunksState s_state;
KILN_STATE_TYPE(TextureChunksState, pages)

void ForgetTextures()
{
    TPageEntry_ForgetAll();
    for (int32_t page : s_state.pages)
        GR_Texture_Free(page);
    s_state.pages.clear();
    s_state.pages.shrink_to_fit();
}

// Records and lists of a group table lie inside its own chunk.
bool InChunk(const ChunkReader& c, uint64_t fileOffset, uint64_t bytes) { return c.InPayload(fileOffset, bytes); }

// A list of int32 ids: a count and the ids; offset 0 is an empty list.
// *budget is how many ids the chunk still has room for: lists that overlap
// (or are shared by many groups) cannot make more ids than the chunk holds.
bool ReadIdList(ChunkReader& c, uint32_t offset, std::vector<int32_t>& out, uint64_t* budget)
{
    out.clear();
    if (offset == 0) return true;
    if (!InChunk(c, offset, 4)) return c.Fail("a texture group list lies outside the chunk");
    const uint32_t count = c.FileU32(offset);
    if (!InChunk(c, uint64_t(offset) + 4, uint64_t(count) * 4) || count > *budget)
        return c.Fail("a texture group list of %u ids does not fit the chunk", count);
    *budget -= count;
    const uint8_t* ids = c.FileBytes(uint64_t(offset) + 4, uint64_t(count) * 4);
    if (ids == nullptr) return false;
    out.resize(count);
    if (count != 0) std::memcpy(out.data(), ids, size_t(count) * 4);
    return true;
}

bool ReadTextureGroups(ChunkReader& c)
{
    const uint32_t version = c.U32(0);
    if (c.Failed()) return false;
    // A later version is not ours to read; the game runs without groups.
    if (version > 1) return true;
    const uint32_t count = c.U32(4);
    if (!c.CountFits(8, count, 4)) return false;
    std::vector<TextureGroup> groups(count);
    uint64_t budget = c.Length() / 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(8 + uint64_t(i) * 4);
        if (!InChunk(c, record, 24)) return c.Fail("texture group %u lies outside the chunk", i);
        TextureGroup& g = groups[i];
        const char* name = c.String(c.FileU32(record));
        if (c.Failed()) return false;
        g.name = name != nullptr ? name : "";
        if (!ReadIdList(c, c.FileU32(uint64_t(record) + 4), g.textures, &budget) ||
            !ReadIdList(c, c.FileU32(uint64_t(record) + 8), g.sprites, &budget) ||
            !ReadIdList(c, c.FileU32(uint64_t(record) + 12), g.spineSprites, &budget) ||
            !ReadIdList(c, c.FileU32(uint64_t(record) + 16), g.fonts, &budget) ||
            !ReadIdList(c, c.FileU32(uint64_t(record) + 20), g.tilesets, &budget))
            return false;
    }
    for (TextureGroup& g : groups)
        SkeletonSprite_AddGroupPages(g);
    TextureGroup_Load(std::move(groups));
    return true;
}

bool ReadEmbeddedImages(ChunkReader& c)
{
    const uint32_t version = c.U32(0);
    if (c.Failed()) return false;
    if (version != 1) return true;
    const uint32_t count = c.U32(4);
    if (!c.CountFits(8, count, 8)) return false;
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        images[i].name = c.String(c.U32(8 + uint64_t(i) * 8));
        images[i].entry = reinterpret_cast<TPageEntry*>(c.FileBytes(c.U32(12 + uint64_t(i) * 8), sizeof(TPageEntry)));
        if (c.Failed()) return false;
    }
    EmbeddedImage_Load(std::move(images));
    Particle_FindShapeImages();
    return true;
}

// The particle shapes that the images replaced go back to the built-in ones.
void FreeEmbeddedImages()
{
    EmbeddedImage_Free();
    Particle_FindShapeImages();
}

// Makes a page of every texture, then turns the page entries' texture
// numbers into page indexes and hands them to scripts' registry.
bool ReadTextures(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    std::vector<int32_t> pages(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(4 + uint64_t(i) * 4);
        if (c.FileBytes(record, 16) == nullptr) return false;
        const uint32_t flags = c.FileU32(record);
        const int32_t mip = int32_t(c.FileU32(uint64_t(record) + 4));
        const uint32_t size = c.FileU32(uint64_t(record) + 8);
        const uint8_t* data = c.FileBytes(c.FileU32(uint64_t(record) + 12), size);
        if (data == nullptr) return false;
        // A page no decoder takes gives no texture; the game still runs.
        pages[i] = size <= 0x7FFFFFFFu ? GR_Texture_CreateFromPage(data, int32_t(size), (flags & 1) != 0) : -1;
        if (pages[i] >= 0) s_state.pages.push_back(pages[i]);
        if (mip != 0) {
            if (D3DTexture* t = GR_Texture_GetD3D(pages[i])) {
                t->flags |= TEXTURE_WANT_MIPS;
                t->mipLimit = mip;
            }
        }
    }
    if (const GameChunk* entries = GameFile_KeptChunk("TPAG")) {
        // The entries were checked when their chunk was read.
        ChunkReader tpag(*entries);
        const uint32_t entryCount = tpag.U32(0);
        for (uint32_t i = 0; i < entryCount && !tpag.Failed(); ++i) {
            auto* entry = reinterpret_cast<TPageEntry*>(tpag.FileBytes(tpag.U32(4 + uint64_t(i) * 4), 22));
            if (entry == nullptr) break;
            const int32_t number = entry->page;
            if (number < 0 || uint32_t(number) >= count)
                g_DebugConsole->Output("what!!!!\n");
            else
                entry->page = int16_t(pages[size_t(number)] & 0xFFFF);
            TPageEntry_Register(entry);
        }
    }
    TextureGroup_RemapTextures(pages.data(), int32_t(count));
    return true;
}

}  // namespace

void TextureChunks_RegisterReaders()
{
    GameFile_RegisterChunkReader("EMBI", ReadEmbeddedImages, FreeEmbeddedImages);
    GameFile_RegisterChunkReader("TGIN", ReadTextureGroups, TextureGroup_Free);
    GameFile_RegisterChunkReader("TXTR", ReadTextures, ForgetTextures);
}

void TextureChunks_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
