// Texture objects of the device layer. Cheap to make: one records its size,
// format and where its texels come from (a pixel copy, an encoded texture
// page inside the game data or the built-in image blob, or nothing for a
// render target); the GPU texture is made on first bind, prefetch or draw,
// and may be dropped at any time and rebuilt from the same source.
#pragma once
#include "graphics/GpuDevice.h"

#include <cstddef>
#include <cstdint>

// Texture flags.
enum : uint32_t {
    TEXTURE_EXACT = 0x2,  // exact size, no pixel copy (render target); pages: not scaled
    TEXTURE_WANT_MIPS = 0x10,
    TEXTURE_RESIDENT = 0x80,
    TEXTURE_KEEP = 0x100,  // kept by a flush without force
    TEXTURE_DEPTH = 0x200,
};

// Creation flags of D3DTexture_Create.
enum : uint32_t {
    TEXCREATE_EXACT = 0x2,
    TEXCREATE_DEPTH = 0x4,  // with TEXCREATE_EXACT only
    TEXCREATE_MIPS = 0x20,
    TEXCREATE_KEEP = 0x40,
};

// GPU flags.
enum : int32_t {
    TEXGPU_NEEDS_RESOLVE = 1,
    TEXGPU_MULTISAMPLED = 2,
    TEXGPU_MIPS_POSSIBLE = 4,
    TEXGPU_HAS_MIPS = 8,
};

// Mipmap kinds of D3DTexture_Ensure.
enum : int32_t {
    MIPKIND_ANY = -1,
    MIPKIND_NONE = 0,
    MIPKIND_WHERE_POSSIBLE = 1,
    MIPKIND_AS_ASKED = 2
};

// Page tags (the first four bytes, little-endian).
constexpr uint32_t PAGE_TAG_RAW = 0x20574152u;     // "RAW "
constexpr uint32_t PAGE_TAG_PNG = 0x474E5089u;     // 0x89 "PNG"
constexpr uint32_t PAGE_TAG_QOI = 0x716F6966u;     // "fioq"
constexpr uint32_t PAGE_TAG_BZ2QOI = 0x716F7A32u;  // "2zoq"

struct D3DTextureGPU {
    GpuHandle texture;
    int32_t width, height, levels, format, samples;
    int32_t flags;
};

struct D3DTexture {
    int32_t format;
    int32_t width, height;
    int32_t mipLimit;
    int32_t pageIndex;
    uint32_t flags;
    D3DTextureGPU* gpu;
    uint32_t* pixels;       // width x height texels (+16 spare bytes), or null
    const uint8_t* source;  // encoded page, or null
    int32_t sourceSize;
    bool decodeReported;  // an undecodable page was reported once
    D3DTexture* next;
};

struct D3DTextureDesc {
    int32_t width, height, bitsPerTexel, reserved, format;
};

struct D3DTextureState {
    D3DTexture* backBuffer = nullptr;
    int32_t maxSize = 2048;
    int32_t debugLevel = 0;
    D3DTexture* white = nullptr;
};
extern D3DTextureState g_D3DTextureState;

D3DTexture* D3DTexture_Create(int32_t width, int32_t height, int32_t mipLimit, uint32_t creationFlags, int32_t format);
D3DTexture* D3DTexture_CreateFromRGBA(const uint32_t* pixels, int32_t width, int32_t height, D3DTextureDesc* out);
// Refers to the page in place (it must outlive the object); null for an
// unknown tag or a page too short for its header.
D3DTexture* D3DTexture_CreateFromPage(const uint8_t* page, int32_t size, D3DTextureDesc* out, bool scalable);
bool D3DTexture_SetPixels(D3DTexture* texture, int32_t width, int32_t height, const uint32_t* pixels);
bool D3DTexture_UpdateRect(D3DTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void D3DTexture_Ensure(D3DTexture* texture, bool resolve, int32_t mipKind);
void D3DTexture_Prefetch(D3DTexture* texture);
void SetupD3DTexture(D3DTexture* texture, int32_t mipKind);
void D3DTexture_ReleaseGPU(D3DTexture* texture);
void D3DTexture_Flush(D3DTexture* texture);
// False (nothing freed) while the texture is a render target of the stack.
bool D3DTexture_Free(D3DTexture* texture);
void GR_Texture_FlushAll(bool force);
void D3DTexture_UpdateMaxSize();
void D3DTexture_CreateWhite();
void D3DTexture_CreateBackBufferTexture();
void D3DTexture_FreeDefaults();
void D3DTexture_ResetDefaults();
void D3DTexture_RecreateBackBufferTexture();

// The built-in image blob: u32 count, count pairs (u32 size, u32 offset), images.
void BuiltinImages_Set(const uint8_t* blob, size_t blobSize);
bool BuiltinImages_Contains(const void* pointer);
D3DTexture* BuiltinTexture_Create(int32_t imageNumber);
