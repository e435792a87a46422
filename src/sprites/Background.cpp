/*
 * Reads background records from the BGND chunk into a table of CBackground objects with a parallel
 * table of owned names (through NamedRecords_Load), and answers lookups by index and name. A
 * record gives three flags and an optional texture page entry in the game data; under the newer
 * rules, with a tileset version of 2 or more, tile grid fields and an animation frame table follow
 * its head. Background_InitTextures later makes each background's texture from its bitmap and,
 * where no entry came from the data, an entry of its own. Drawing goes through the entry when
 * there is one, else the texture.
 */
#include "sprites/Background.h"

#include "core/GameChunk.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/TextureDraw.h"
#include "image/Bitmap32.h"
#include "sprites/NamedRecords.h"

#include <cstring>
#include <vector>

namespace {

// Six u32 words: the name offset (read by NamedRecords_Load), the transparent, smooth and preload
// flags, the entry offset and the tileset version.
constexpr uint32_t kRecordHead = 24;     // name, three flags, entry, tileset version
// Seven i32 values (tile width and height, horizontal and vertical border, columns, frames per
// tile, tile count) at 0..27, a word at 28, and the i64 frame time at 32.
constexpr uint32_t kTilesetFields = 40;  // seven counts, a word not read, the frame time
constexpr uint32_t kPageEntryBytes = 22;
constexpr uint32_t kBoundingSizeAt = 16;  // of an entry: i16 width, i16 height

struct BackgroundState {
    std::vector<CBackground*> backgrounds;
    // Parallel to backgrounds: slot i names background i.
    std::vector<char*> names;  // owned; null for empty slots
};
BackgroundState s_state;
KILN_STATE_TYPE(BackgroundState, backgrounds, names)

void DeleteAll()
{
    for (CBackground* background : s_state.backgrounds)
        delete background;
    s_state.backgrounds.clear();
    for (char* name : s_state.names)
        MemoryManager::Free(name);
    s_state.names.clear();
}

}  // namespace

CBackground::~CBackground() { Clear(); }

void CBackground::Clear()
{
    // Owned parts are freed; an entry from the game data is only let go, since FreeOwnedEntry
    // returns for it.
    delete bitmap;
    bitmap = nullptr;
    FreeOwnedEntry();
    entry = nullptr;
    FreeTexture();
    width = height = 0;
    transparent = smooth = preload = false;
    tileWidth = tileHeight = hBorder = vBorder = tileColumns = 0;
}

bool CBackground::LoadFromChunk(ChunkReader& c, uint32_t record)
{
    // Cleared first, so a reused object does not keep owned parts from before.
    Clear();
    const uint8_t* head = c.FileBytes(record, kRecordHead);
    if (head == nullptr) return false;
    uint32_t f[6];
    // Copied out rather than read in place, so the record needs no alignment.
    std::memcpy(f, head, sizeof(f));
    // An entry offset of 0 leaves the background with no entry and a size of 0 x 0.
    if (f[4] != 0) {
        uint8_t* bytes = c.FileBytes(f[4], kPageEntryBytes);
        if (bytes == nullptr) return false;
        int16_t size[2];
        std::memcpy(size, bytes + kBoundingSizeAt, sizeof(size));
        // The entry points into the game data; ownsEntry stays false, so it is never freed here.
        entry = reinterpret_cast<TPageEntry*>(bytes);
        width = size[0];
        height = size[1];
    }
    transparent = f[1] != 0;
    smooth = f[2] != 0;
    preload = f[3] != 0;
    const int32_t tilesetVersion = static_cast<int32_t>(f[5]);
    // Older rules, or a version below 2, mean the record has no tileset fields.
    if (!g_NewerRules || tilesetVersion < 2) return true;

    const uint8_t* fields = c.FileBytes(uint64_t(record) + kRecordHead, kTilesetFields);
    if (fields == nullptr) return false;
    int32_t t[7];
    std::memcpy(t, fields, sizeof(t));
    // Negative counts would make the frame table size meaningless, so the record fails.
    if (t[5] < 0 || t[6] < 0) return c.Fail("a tileset record at %u claims %d tiles of %d frames", record, t[6], t[5]);
    // 64-bit products keep the size from wrapping: 10 tiles of 4 frames give 40 words, 160 bytes
    // right after the 40 bytes of fields.
    const uint64_t frameWords = uint64_t(t[6]) * uint64_t(t[5]);
    const uint64_t framesAt = uint64_t(record) + kRecordHead + kTilesetFields;
    const uint8_t* frames = c.FileBytes(framesAt, frameWords * 4);
    if (frames == nullptr) return false;
    tileWidth = t[0];
    tileHeight = t[1];
    hBorder = t[2];
    vBorder = t[3];
    tileColumns = t[4];
    framesPerTile = t[5];
    tileCount = t[6];
    std::memcpy(&frameTime, fields + 32, sizeof(frameTime));
    // The frame table is used in place in the file bytes, not copied.
    frameData = frames;
    return true;
}

void CBackground::FreeOwnedEntry()
{
    if (!ownsEntry) return;
    // Unregistered before it is freed, pairing with the registration in EnsureEntry.
    TPageEntry_Unregister(entry);
    MemoryManager::Free(entry);
    entry = nullptr;
    ownsEntry = false;
}

void CBackground::CreateTexture()
{
    FreeTexture();
    textureId = GR_Texture_CreateFromBitmap(bitmap);
    // Preloading is asked only when a texture was made.
    if (preload && textureId >= 0) GR_Texture_Preload(textureId);
}

void CBackground::EnsureEntry()
{
    // An entry from the game data is kept; an owned one is rebuilt so that it carries the current
    // texture id.
    if (entry != nullptr && !ownsEntry) return;
    if (bitmap == nullptr) return;
    FreeOwnedEntry();
    const int16_t w = static_cast<int16_t>(bitmap->GetWidth()), h = static_cast<int16_t>(bitmap->GetHeight());
    entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
    *entry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(textureId)};
    ownsEntry = true;
    // Scripts may hand it back as a texture value.
    TPageEntry_Register(entry);
}

void CBackground::FreeTexture()
{
    // Resetting to -1 makes a second call do nothing.
    if (textureId >= 0) GR_Texture_Free(textureId);
    textureId = -1;
}

void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha)
{
    if (entry != nullptr)
        GR_TPageEntry_DrawPart(entry, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
    else
        GR_Texture_DrawPart(textureId, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha)
{
    // Degrees to radians: 90 gives about 1.5708.
    const float radians = angle * 3.1415927f / 180.0f;
    if (entry != nullptr)
        GR_TPageEntry_DrawGeneral(entry, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                  alpha);
    else
        GR_Texture_DrawGeneral(textureId, left, top, width, height, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                               alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft,
                            float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (entry != nullptr)
        GR_TPageEntry_DrawTiled(entry, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth,
                                areaHeight, colour, alpha);
    else
        GR_Texture_DrawTiled(textureId, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth,
                             areaHeight, colour, alpha);
}

intptr_t CBackground::GetTexture() const
{
    // The entry's address or the texture id, packed into one intptr_t.
    return entry != nullptr ? reinterpret_cast<intptr_t>(entry) : static_cast<intptr_t>(textureId);
}

bool CBackground::GetTilePosition(int32_t tile, int32_t* x, int32_t* y) const
{
    // The column check also keeps the division below from dividing by zero.
    if (tileColumns <= 0 || tile < 0 || tile >= tileCount) return false;
    // For tile 5 with 4 columns, 16-pixel tiles and a border of 2: column 1, row 1, so x = 1 x (16
    // + 4) + 2 = 22.
    const int64_t column = tile % tileColumns, row = tile / tileColumns;
    *x = static_cast<int32_t>(column * (int64_t(tileWidth) + 2 * int64_t(hBorder)) + hBorder);
    *y = static_cast<int32_t>(row * (int64_t(tileHeight) + 2 * int64_t(vBorder)) + vBorder);
    return true;
}

uint32_t CBackground::GetAnimatedTile(int32_t tile, int32_t frame) const
{
    if (frameData == nullptr || tile < 0 || tile >= tileCount || frame < 0 || frame >= framesPerTile) return 0;
    uint32_t word;
    // Word offset tile x framesPerTile + frame: tile 2, frame 1 of 4 is word 9, byte 36; memcpy
    // allows any alignment.
    std::memcpy(&word, frameData + (int64_t(tile) * framesPerTile + frame) * 4, 4);
    return word;
}

bool Background_Load(ChunkReader& c)
{
    // The old table goes first; if a record is damaged, the slots read before it stay filled.
    DeleteAll();
    return NamedRecords_Load(c, s_state.backgrounds, s_state.names);
}

void Background_Free() { DeleteAll(); }

void Background_Shutdown() { DeleteAll(); }

void Background_InitTextures()
{
    for (CBackground* background : s_state.backgrounds) {
        // Empty slots are skipped; the texture comes before the entry, which records its id.
        if (background == nullptr) continue;
        background->CreateTexture();
        background->EnsureEntry();
    }
}

CBackground* Background_Data(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < s_state.backgrounds.size()
        ? s_state.backgrounds[static_cast<size_t>(index)]
        : nullptr;
}

bool Background_Exists(int32_t index) { return Background_Data(index) != nullptr; }

const char* Background_GetName(int32_t index)
{
    // Names are null for empty slots, so existence is checked before one is read.
    return Background_Exists(index) ? s_state.names[static_cast<size_t>(index)] : "<undefined>";
}

int32_t Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Empty slots are skipped, so their null names are never compared; the first match is the
    // lowest index.
    for (size_t i = 0; i < s_state.backgrounds.size(); ++i)
        if (s_state.backgrounds[i] != nullptr && std::strcmp(s_state.names[i], name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t Background_Count() { return static_cast<int32_t>(s_state.backgrounds.size()); }

void Background_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
