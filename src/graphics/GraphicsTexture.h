// Texture pages: the small integer handles by which the rest of the system
// names a GPU texture, and TPageEntry, a rectangle of a page holding one
// image (a sprite frame, a background, a font atlas, an embedded image),
// possibly trimmed of its transparent border. The table never shrinks:
// freeing a page only marks its slot free for the next page.
//
// Script code passes a texture as one number that is either a page index or
// a reference to an entry. References are never taken on trust: every entry
// handed to scripts is registered here (the game data's entries when the
// textures load, run-time entries by whoever makes them), and
// GR_Texture_Resolve answers what a number names.
//
// The drawing family turning pages and entries into textured quads is in
// TextureDraw.h.
#pragma once
#include <cstdint>

struct D3DTexture;
class CBitmap32;

struct TexturePage {
    D3DTexture* texture;              // owned
    int16_t width, height;            // the image's size (the texture may be padded)
    float invTexWidth, invTexHeight;  // 1 / the texture's size in texels
    bool inUse;
};

// The 22-byte record of the game data's page entries, used in place (at any
// alignment) or made at run time. The loader rewrites `page` from the
// texture's number in the file to its page index.
struct __attribute__((packed)) TPageEntry {
    int16_t srcX, srcY, srcW, srcH;
    int16_t targetX, targetY, targetW, targetH;
    int16_t boundingW, boundingH;
    int16_t page;
};
static_assert(sizeof(TPageEntry) == 22, "the entry is the file's record");

struct GraphicsTextureState {
    // The 1 x 1 opaque white page untextured drawing uses (-1 before start-up).
    int32_t whitePage = -1;
    TexturePage* whitePageRecord = nullptr;
};
extern GraphicsTextureState g_GraphicsTextureState;

int32_t GR_Texture_AllocSlot();
// size == width x height x 4: RGBA pixels; anything else: an encoded page.
int32_t GR_Texture_Create(int32_t width, int32_t height, const void* data, int32_t size);
// The page refers to the encoded bytes in place (they must outlive it); -1
// for bytes no decoder takes.
int32_t GR_Texture_CreateFromPage(const uint8_t* page, int32_t size, bool scalable);
int32_t GR_Texture_CreateFromPageUnscaled(const uint8_t* page, int32_t size);
// White pixels carrying the source bytes as alpha (font atlases); -1 on failure.
int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha);
int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
// An empty RGBA texture; options: 4 mipmaps, 8 kept through a flush of all textures.
int32_t GR_Texture_CreateSurface(int32_t width, int32_t height, bool renderTarget, uint32_t options);
int32_t GR_Texture_Wrap(D3DTexture* texture, int32_t width, int32_t height);
bool GR_Texture_Exists(int32_t index);
TexturePage* GR_Texture_Get(int32_t index);
D3DTexture* GR_Texture_GetD3D(int32_t index);
float GR_Texture_GetWidthUV(int32_t index);
float GR_Texture_GetHeightUV(int32_t index);
void GR_Texture_Free(int32_t index);
// Frees every page (and its texture) and the table, then every surface.
void GR_Texture_FreeAll();
// Forgets every record without touching texture objects (device start-up).
void GR_Texture_ResetTable();
void GR_Texture_Preload(int32_t index);
void GR_Texture_SetPriority(int32_t index, int32_t priority);
// Slots in the table (free ones included).
int32_t GR_Texture_Count();
// Device start-up: the white page, made once and kept for the run.
void GR_Texture_CreateWhitePage();

// Entries handed to scripts.
void TPageEntry_Register(TPageEntry* entry);
void TPageEntry_Unregister(TPageEntry* entry);
bool TPageEntry_IsRegistered(const TPageEntry* entry);
// Forgets every registered entry (the game data is unloaded).
void TPageEntry_ForgetAll();

// What a script's texture number names.
enum class TextureValueKind {
    None,     // -1
    Page,     // a page index in use
    Entry,    // a registered entry; page holds its page index
    Unknown,  // anything else: the caller refuses it or draws untextured
};
struct TextureValue {
    TextureValueKind kind;
    int32_t page;
    TPageEntry* entry;
};
TextureValue GR_Texture_Resolve(intptr_t value);
