// Backgrounds and tilesets: image assets of the game data's "BGND" chunk. In
// games of the newer rules a background also describes a tileset: a grid of
// equally sized tiles with borders, optionally animated, whose tiles tilemap
// cells name.
//
// The table is filled once per load and not changed while the game runs.
#pragma once
#include <cstdint>

class ChunkReader;
class CBitmap32;
struct TPageEntry;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    int32_t width = 0;  // the image size (the entry's bounding size)
    int32_t height = 0;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t textureId = -1;       // a texture the background made itself
    CBitmap32* bitmap = nullptr;  // owned; none for backgrounds of the game data
    TPageEntry* entry = nullptr;  // in the game data, or owned
    bool ownsEntry = false;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t hBorder = 0;  // padding left and right of each tile
    int32_t vBorder = 0;  // padding above and below each tile
    int32_t tileColumns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameTime = 0;  // microseconds per animation frame
    // Tile t at animation frame f is word t x framesPerTile + f (u32, any
    // alignment); tileCount x framesPerTile words, in the game data.
    const uint8_t* frameData = nullptr;

    // Fills the background from its record at a file offset; false (the
    // reader failed) when the record does not fit the file.
    bool LoadFromChunk(ChunkReader& chunk, uint32_t record);
    void Clear();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The entry when there is one, else the texture id, as one value the
    // texture code resolves.
    intptr_t GetTexture() const;

    // A texture of the background's own from its bitmap (-1 without one),
    // preloaded when asked; the one it had goes first.
    void CreateTexture();
    // An entry of the background's own covering that texture, unless its
    // entry came from the game data or it has no bitmap.
    void EnsureEntry();
    void FreeTexture();

    // Drawing through the entry, or the texture without one. Angles in degrees.
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(float x, float y, float xscale, float yscale, bool tileX, bool tileY, float areaLeft, float areaTop,
                   float areaWidth, float areaHeight, uint32_t colour, float alpha);

    // Where tile n's pixels start in the image; false for a tile outside the
    // tileset or a tileset without columns.
    bool GetTilePosition(int32_t tile, int32_t* x, int32_t* y) const;
    // The tile shown for tile n at animation frame f (0 when out of range).
    uint32_t GetAnimatedTile(int32_t tile, int32_t frame) const;

private:
    void FreeOwnedEntry();
};

// The BGND chunk reader: u32 count, count x u32 record offsets (0 leaves the
// slot empty). False when a record is damaged (the reader names it).
bool Background_Load(ChunkReader& chunk);
// Deletes every background and name (before a load and when the data goes).
void Background_Free();
// At shutdown: also frees the textures backgrounds made.
void Background_Shutdown();
// While the graphics device starts: every background's texture and entry.
void Background_InitTextures();

// The background, or null outside the table and for an empty slot.
CBackground* Background_Data(int32_t index);
bool Background_Exists(int32_t index);
// The name, or "<undefined>" when the index names no background.
const char* Background_GetName(int32_t index);
// The lowest index whose name equals the text byte for byte, or -1.
int32_t Background_Find(const char* name);
// Slots of the table, empty ones included.
int32_t Background_Count();
