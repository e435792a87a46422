/*
 * Manages textures as a CPU-side record that holds either a pixel buffer or a pointer to an
 * encoded page, with a device texture created on demand. Every creation path goes through
 * NewTexture, which links the record into s_state's list. D3DTexture_Ensure and
 * D3DTexture_Prefetch call SetupD3DTexture, which decodes the page or takes the pixel buffer,
 * creates the device texture and uploads the mip levels. Flush drops only the device side, so a
 * later Ensure rebuilds it. Free detaches the texture everywhere, releases it and unlinks it. The
 * built-in image blob lives in s_state beside the list.
 */
#include "graphics/D3DTexture.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/RenderTarget.h"
#include "graphics/TextureGroup.h"
#include "graphics/VertexBuilder.h"
#include "image/ImageDecode.h"
#include "image/TexturePage.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

D3DTextureState g_D3DTextureState;

namespace {

// Largest side SetupD3DTexture accepts; anything bigger raises a message box and leaves the
// texture without a device side.
constexpr int32_t kLargestTexture = 16384;

// textureList is the head of the list linked through next; builtinExtent is the span from
// builtinBlob that BuiltinImages_Contains treats as built-in.
struct D3DTextureFileState {
    D3DTexture* textureList = nullptr;
    const uint8_t* builtinBlob = nullptr;
    size_t builtinBlobSize = 0;
    size_t builtinExtent = 0;
};
D3DTextureFileState s_state;
KILN_STATE_TYPE(D3DTextureFileState, textureList, builtinBlob, builtinBlobSize, builtinExtent)

uint32_t ReadU32(const uint8_t* p)
{
    // Little-endian, whatever the host's byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 1;
    // The 2^30 cap keeps the shift from overflowing; n of 1 or less gives 1, and 300 gives 512.
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

int32_t BytesPerTexel(int32_t format)
{
    switch (format) {
    case GPU_FORMAT_RGBA8: return 4;
    case GPU_FORMAT_R16F: return 2;
    case GPU_FORMAT_R32F: return 4;
    case GPU_FORMAT_B5G6R5: return 2;
    default: return 1;
    }
}

// Pushes onto the head of the list.
void Link(D3DTexture* t)
{
    t->next = s_state.textureList;
    s_state.textureList = t;
}

void Unlink(D3DTexture* t)
{
    // Walking a pointer to each link means removing the head needs no special case; a texture not
    // in the list is left alone.
    for (D3DTexture** p = &s_state.textureList; *p != nullptr; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            return;
        }
    }
}

D3DTexture* NewTexture()
{
    auto* t = static_cast<D3DTexture*>(MemoryManager::Alloc(sizeof(D3DTexture), __FILE__, __LINE__, true));
    t->pageIndex = -1;
    // From here on the record stays in textureList until D3DTexture_Free unlinks it.
    Link(t);
    return t;
}

// A "RAW " page: 16-byte header, then the texels. The texel count is checked
// against the page so that a short page cannot be read past its end.
bool RawPageInfo(const uint8_t* page, int32_t size, int32_t* w, int32_t* h, int32_t* format)
{
    // Layout: tag at 0, width at 4, height at 8, format code at 12. Code 1 means B5G6R5 and any
    // other code means RGBA8.
    if (size < 16) return false;
    int32_t width = int32_t(ReadU32(page + 4));
    int32_t height = int32_t(ReadU32(page + 8));
    int32_t fmt = int32_t(ReadU32(page + 12)) == 1 ? GPU_FORMAT_B5G6R5 : GPU_FORMAT_RGBA8;
    if (width <= 0 || height <= 0) return false;
    // Unsigned: two sizes near 2^31 and 4 bytes a texel pass the signed range.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(BytesPerTexel(fmt));
    // size is at least 16 here, so the subtraction cannot wrap; a 2x2 RGBA8 page needs 16 texel
    // bytes, so 32 bytes in all.
    if (bytes > uint64_t(size) - 16) return false;
    *w = width;
    *h = height;
    *format = fmt;
    return true;
}

// Pixels decoded from a page for one upload: PNG pixels belong to the PNG
// decoder's slot, which is emptied; the others are freed.
struct DecodedPage {
    uint8_t* pixels = nullptr;
    bool fromPNG = false;
    DecodedPage() = default;
    DecodedPage(const DecodedPage&) = delete;
    DecodedPage& operator=(const DecodedPage&) = delete;
    // Runs on every return from SetupD3DTexture, including the early ones, so decoded pixels never
    // outlive the upload.
    ~DecodedPage()
    {
        if (pixels == nullptr) return;
        if (fromPNG)
            ReadPNG_Release();
        else
            TexturePage_FreePixels(pixels);
    }
};

// Used only in the decode-failure message.
const char* EncodingName(uint32_t tag)
{
    switch (tag) {
    case PAGE_TAG_RAW: return "RAW ";
    case PAGE_TAG_PNG: return "PNG";
    case PAGE_TAG_QOI: return "fioq";
    case PAGE_TAG_BZ2QOI: return "2zoq";
    default: return "unknown";
    }
}

// Next mip level, averaged byte by byte from the previous one.
void BuildMipLevel(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh)
{
    // 2x2 box average, truncated: 10, 11, 12 and 13 sum to 46, and 46 >> 2 gives 11. Texels are
    // assumed to be 4 bytes.
    if (sw > 1 && sh > 1) {
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) {
                const uint8_t* a = src + (size_t(2 * y) * sw + 2 * x) * 4;
                const uint8_t* b = a + size_t(sw) * 4;
                uint8_t* d = dst + (size_t(y) * dw + x) * 4;
                for (int c = 0; c < 4; ++c)
                    d[c] = uint8_t((a[c] + a[4 + c] + b[c] + b[4 + c]) >> 2);
            }
        return;
    }
    // One texel wide or high: pairs along the long side.
    int32_t n = dw * dh;
    bool horizontal = sw > 1;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* a = src + size_t(horizontal ? 2 * i : 2 * i * sw) * 4;
        const uint8_t* b = a + (horizontal ? 4 : size_t(sw) * 4);
        if (sw == 1 && sh == 1) b = a;
        uint8_t* d = dst + size_t(i) * 4;
        for (int c = 0; c < 4; ++c)
            d[c] = uint8_t((a[c] + b[c]) >> 1);
    }
}

}  // namespace

// A zero size returns a record with only its format set. An exact texture gets no CPU buffer, so
// SetupD3DTexture later builds it as a render target. Only exact textures take the depth flag.
D3DTexture* D3DTexture_Create(int32_t width, int32_t height, int32_t mipLimit, uint32_t creationFlags, int32_t format)
{
    D3DTexture* t = NewTexture();
    t->format = format;
    if (width == 0 || height == 0) return t;
    bool exact = (creationFlags & TEXCREATE_EXACT) != 0;
    if (exact) {
        t->flags |= TEXTURE_EXACT;
        if (creationFlags & TEXCREATE_DEPTH) t->flags |= TEXTURE_DEPTH;
    }
    if (creationFlags & TEXCREATE_MIPS) t->flags |= TEXTURE_WANT_MIPS;
    if (creationFlags & TEXCREATE_KEEP) t->flags |= TEXTURE_KEEP;
    t->mipLimit = mipLimit;
    if (!exact) {
        width = PowerOfTwoAtLeast(width);
        height = PowerOfTwoAtLeast(height);
        // maxSize is whatever D3DTexture_UpdateMaxSize last stored.
        if (width > g_D3DTextureState.maxSize) width = g_D3DTextureState.maxSize;
        if (height > g_D3DTextureState.maxSize) height = g_D3DTextureState.maxSize;
        // Zero-filled: the padding around an image is uploaded and can be read back.
        t->pixels =
            static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(width) * height * 4 + 16, __FILE__, __LINE__, true));
    }
    t->width = width;
    t->height = height;
    return t;
}

// Copies the image into the top-left of the buffer at the texture's stride, cropped to the
// texture. When the image is smaller, its last column and row are repeated once into the padding:
// a 3x2 image in 4x4 gets column 2 copied into column 3, and row 1 into row 2.
bool D3DTexture_SetPixels(D3DTexture* t, int32_t w, int32_t h, const uint32_t* image)
{
    if (t == nullptr) return false;
    int32_t W = t->width, H = t->height;
    if (W == 0 || H == 0 || w == 0 || h == 0) return true;
    // With no CPU buffer, or in B5G6R5, nothing is copied but true is still returned; false means
    // only a null texture.
    if (t->format == GPU_FORMAT_B5G6R5 || t->pixels == nullptr) return true;
    int32_t cw = w < W ? w : W;
    int32_t ch = h < H ? h : H;
    for (int32_t y = 0; y < ch; ++y) {
        std::memcpy(t->pixels + size_t(y) * W, image + size_t(y) * w, size_t(cw) * 4);
        if (w < W) t->pixels[size_t(y) * W + w] = image[size_t(y) * w + w - 1];
    }
    if (h < H) {
        std::memcpy(t->pixels + size_t(h) * W, image + size_t(h - 1) * w, size_t(cw) * 4);
        if (w < W) t->pixels[size_t(h) * W + w] = image[size_t(h - 1) * w + w - 1];
    }
    // An existing device texture is refreshed in full; otherwise the pixels go up at the next
    // SetupD3DTexture.
    if (t->gpu != nullptr) GR_D3D_Device()->UpdateTexture(t->gpu->texture, 0, 0, 0, W, H, t->pixels, W * 4);
    return true;
}

D3DTexture* D3DTexture_CreateFromRGBA(const uint32_t* pixels, int32_t width, int32_t height, D3DTextureDesc* out)
{
    D3DTexture* t = D3DTexture_Create(width, height, 0, 0, GPU_FORMAT_RGBA8);
    D3DTexture_SetPixels(t, width, height, pixels);
    // The description reports the padded size, not the size asked for.
    if (out != nullptr) *out = D3DTextureDesc{t->width, t->height, 32, 0, GPU_FORMAT_RGBA8};
    return t;
}

D3DTexture* D3DTexture_CreateFromPage(const uint8_t* page, int32_t size, D3DTextureDesc* out, bool scalable)
{
    // Returns null for a short buffer, an unknown tag, a RAW page that fails its check or a bad
    // QOI header. A PNG whose size cannot be read still gets a 1x1 texture.
    if (page == nullptr || size < 4) return nullptr;
    uint32_t tag = ReadU32(page);
    int32_t width = 1, height = 1, format = GPU_FORMAT_RGBA8;
    switch (tag) {
    case PAGE_TAG_RAW:
        if (!RawPageInfo(page, size, &width, &height, &format)) {
            g_DebugConsole->Output("Texture page is too short for its size\n");
            return nullptr;
        }
        break;
    case PAGE_TAG_PNG:
        if (!ReadPNG_GetSize(page, size, &width, &height)) {
            g_DebugConsole->Output("an error occured");
            width = height = 1;
        }
        break;
    case PAGE_TAG_QOI:
    case PAGE_TAG_BZ2QOI:
        if (size < QOI_HEADER_BYTES || !TexturePage_GetQOISize(page, size, &width, &height)) {
            g_DebugConsole->Output("an error occured");
            return nullptr;
        }
        break;
    default: return nullptr;
    }
    D3DTexture* t = NewTexture();
    t->format = format;
    t->width = width;
    t->height = height;
    // The page is referenced, not copied, so it must outlive the texture unless the allocator owns
    // it, in which case D3DTexture_Free frees it.
    t->source = page;
    t->sourceSize = size;
    // Exact stops SetupD3DTexture from letting the PNG decoder shrink the page.
    if (tag != PAGE_TAG_RAW && !scalable) t->flags |= TEXTURE_EXACT;
    if (out != nullptr) *out = D3DTextureDesc{width, height, format == GPU_FORMAT_RGBA8 ? 32 : 16, 0, format};
    return t;
}

// Clips the rectangle to the texture and uploads that part from the CPU buffer at full-row stride:
// x = -2 with w = 5 uploads columns 0 to 2. With no device texture it returns true, since a full
// upload happens at setup.
bool D3DTexture_UpdateRect(D3DTexture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (t == nullptr || t->pixels == nullptr) return false;
    if (t->gpu == nullptr) return true;
    int32_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int32_t x1 = x + w > t->width ? t->width : x + w;
    int32_t y1 = y + h > t->height ? t->height : y + h;
    if (x1 <= x0 || y1 <= y0) return true;
    GR_D3D_Device()->UpdateTexture(t->gpu->texture, 0, x0, y0, x1 - x0, y1 - y0, t->pixels + size_t(y0) * t->width + x0,
                                   t->width * 4);
    return true;
}

void D3DTexture_Ensure(D3DTexture* t, bool resolve, int32_t kind)
{
    if (t == nullptr) return;
    bool rebuild = t->gpu == nullptr;
    // MIPKIND_ANY accepts any existing device texture; the other kinds rebuild when its mip state
    // differs from what the kind asks for.
    if (!rebuild && kind != MIPKIND_ANY) {
        bool hasMips = (t->gpu->flags & TEXGPU_HAS_MIPS) != 0;
        bool possible = (t->gpu->flags & TEXGPU_MIPS_POSSIBLE) != 0;
        if (kind == MIPKIND_WHERE_POSSIBLE && !hasMips && possible)
            rebuild = true;
        else if (kind == MIPKIND_NONE && hasMips)
            rebuild = true;
        else if (kind == MIPKIND_AS_ASKED && hasMips != ((t->flags & TEXTURE_WANT_MIPS) != 0))
            rebuild = true;
    }
    if (rebuild) {
        if (t->gpu != nullptr) D3DTexture_ReleaseGPU(t);
        SetupD3DTexture(t, kind);
    }
    if (resolve && t->gpu != nullptr && (t->gpu->flags & TEXGPU_MULTISAMPLED) &&
        (t->gpu->flags & TEXGPU_NEEDS_RESOLVE)) {
        GR_D3D_Device()->ResolveTexture(t->gpu->texture);
        t->gpu->flags &= ~TEXGPU_NEEDS_RESOLVE;
    }
}

void D3DTexture_Prefetch(D3DTexture* t)
{
    // The sampler's mip-enable value is passed unchanged as the mip kind.
    D3DTexture_Ensure(t, true, int32_t(GPUState_GetSamplerState(0, GPU_SS_MIPENABLE)));
}

void SetupD3DTexture(D3DTexture* t, int32_t kind)
{
    IGpuDevice* device = GR_D3D_Device();
    if (t == nullptr || device == nullptr) return;
    const uint8_t* texels = nullptr;
    int32_t width = t->width, height = t->height, format = t->format;
    bool renderTarget = false;
    DecodedPage decoded;
    // Texel sources in order: the encoded page, then the CPU buffer; with neither, the texture
    // becomes a render target.
    if (t->source != nullptr) {
        const uint32_t tag = ReadU32(t->source);
        switch (tag) {
        case PAGE_TAG_RAW:
            // RAW texels are used in place after the header; if the check fails, texels stays
            // null.
            if (RawPageInfo(t->source, t->sourceSize, &width, &height, &format)) texels = t->source + 16;
            break;
        case PAGE_TAG_PNG:
            // Scalable pages shrink by the global texture scale; the object keeps its size.
            decoded.fromPNG = true;
            decoded.pixels = ReadPNG(t->source, t->sourceSize, &width, &height, (t->flags & TEXTURE_EXACT) == 0);
            break;
        // The QOI tags, and any other tag, go to the QOI decoder.
        default: decoded.pixels = TexturePage_DecodeQOI(t->source, t->sourceSize, &width, &height); break;
        }
        if (decoded.pixels != nullptr) texels = decoded.pixels;
        // On failure the record's size is used, and the message is printed once for each texture.
        if (texels == nullptr) {
            // The texture is still made, without contents, so that drawing goes on.
            width = t->width;
            height = t->height;
            if (!t->decodeReported) {
                g_DebugConsole->Output("Texture page (%s) could not be decoded\n", EncodingName(tag));
                t->decodeReported = true;
            }
        }
    } else if (t->pixels != nullptr) {
        texels = reinterpret_cast<const uint8_t*>(t->pixels);
    } else {
        renderTarget = true;
    }
    // The check uses the decoded size, but the message prints the record's size.
    if (width > kLargestTexture || height > kLargestTexture) {
        char text[256];
        snprintf(text, sizeof text,
                 "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                 "maximum allowable dimension (%d)\n",
                 t->width, t->height, kLargestTexture);
        ShowMessageBox(text);
        return;
    }
    // A non-positive size leaves gpu null, so every later Ensure tries setup again.
    if (width <= 0 || height <= 0) return;

    int32_t bpt = BytesPerTexel(format);
    auto* gpu = static_cast<D3DTextureGPU*>(MemoryManager::Alloc(sizeof(D3DTextureGPU), __FILE__, __LINE__, true));
    // Mips are possible only for RGBA8 and R32F textures that are not render targets.
    if ((format == GPU_FORMAT_RGBA8 || format == GPU_FORMAT_R32F) && !renderTarget) gpu->flags |= TEXGPU_MIPS_POSSIBLE;
    int32_t levels = 1;
    // A full chain down to 1 texel: 256x64 gives 9 levels, and a mipLimit of 3 cuts that to 4.
    // AS_ASKED follows the wish flag even when mips are not possible.
    if (((gpu->flags & TEXGPU_MIPS_POSSIBLE) && kind == MIPKIND_WHERE_POSSIBLE) ||
        (kind == MIPKIND_AS_ASKED && (t->flags & TEXTURE_WANT_MIPS))) {
        int32_t side = width > height ? width : height;
        while (side > 1) {
            side >>= 1;
            ++levels;
        }
        if (t->mipLimit > 0 && levels > t->mipLimit) levels = t->mipLimit + 1;
    }
    GpuTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.levels = levels;
    desc.format = format;
    desc.renderTarget = renderTarget;
    desc.depth = renderTarget && (t->flags & TEXTURE_DEPTH) != 0;
    int32_t samples = GR_D3D_GetAALevel();
    // Multisampling applies only to render targets, and only when the device supports the AA
    // level.
    if (renderTarget && samples > 1 && samples <= device->MaxSamples()) {
        desc.samples = samples;
        gpu->flags |= TEXGPU_MULTISAMPLED;
    }
    int32_t hr = device->CreateTexture(desc, &gpu->texture);
    GR_D3D_CheckResult(hr, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    // On failure t->gpu stays null.
    if (hr < 0) {
        MemoryManager::Free(gpu);
        return;
    }
    gpu->width = width;
    gpu->height = height;
    gpu->levels = levels;
    gpu->format = format;
    gpu->samples = desc.samples;
    if (texels != nullptr) {
        device->UpdateTexture(gpu->texture, 0, 0, 0, width, height, texels, width * bpt);
        // The CPU mip chain is built only for 4-byte texels, which covers RGBA8 and R32F.
        if (levels > 1 && bpt == 4) {
            std::vector<uint8_t> prev(texels, texels + size_t(width) * height * 4), next;
            int32_t w = width, h = height;
            for (int32_t level = 1; level < levels; ++level) {
                // Each side halves but never drops below 1: 8x2 gives 4x1, then 2x1, then 1x1.
                int32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
                next.assign(size_t(nw) * nh * 4, 0);
                BuildMipLevel(prev.data(), w, h, next.data(), nw, nh);
                device->UpdateTexture(gpu->texture, level, 0, 0, nw, nh, next.data(), nw * 4);
                // Swapping reuses both buffers from one level to the next.
                prev.swap(next);
                w = nw;
                h = nh;
            }
            gpu->flags |= TEXGPU_HAS_MIPS;
        }
    }
    t->gpu = gpu;
    // TEXTURE_RESIDENT is set only together with gpu and is cleared in D3DTexture_ReleaseGPU.
    t->flags |= TEXTURE_RESIDENT;
    TextureDebug_Unpacked(t);
}

void D3DTexture_ReleaseGPU(D3DTexture* t)
{
    if (t == nullptr || t->gpu == nullptr) return;
    TextureDebug_Flushed(t);
    // Without a device, only the record is freed.
    if (IGpuDevice* device = GR_D3D_Device()) device->DestroyTexture(t->gpu->texture);
    MemoryManager::Free(t->gpu);
    t->gpu = nullptr;
    t->flags &= ~TEXTURE_RESIDENT;
}

void D3DTexture_Flush(D3DTexture* t)
{
    // The CPU buffer and source page are kept, so a later Ensure rebuilds the device texture.
    if (t == nullptr) return;
    VertexBuilder_ForgetTexture(t);
    RenderTarget_Forget(t);
    D3DTexture_ReleaseGPU(t);
}

bool D3DTexture_Free(D3DTexture* t)
{
    if (t == nullptr) return true;
    VertexBuilder_ForgetTexture(t);
    // The back buffer skips the bound check; any other bound target is refused and stays alive,
    // though the vertex builder has already forgotten it.
    if (t != g_D3DTextureState.backBuffer && RenderTarget_IsBound(t)) {
        RuntimeError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return false;
    }
    RenderTarget_Forget(t);
    TextureStage_Forget(t);
    D3DTexture_ReleaseGPU(t);
    // Pages inside the game data or the built-in blob are used in place;
    // only a copy the allocator handed out is the texture's to free.
    if (t->source != nullptr && !BuiltinImages_Contains(t->source) && MemoryManager::IsAllocated(t->source))
        MemoryManager::Free(const_cast<uint8_t*>(t->source));
    MemoryManager::Free(t->pixels);
    Unlink(t);
    MemoryManager::Free(t);
    return true;
}

void GR_Texture_FlushAll(bool force)
{
    // Flushing never unlinks, so this walk stays valid.
    for (D3DTexture* t = s_state.textureList; t != nullptr; t = t->next)
        if (force || !(t->flags & TEXTURE_KEEP)) D3DTexture_Flush(t);
}

void D3DTexture_UpdateMaxSize() { g_D3DTextureState.maxSize = GR_D3D_MaxTextureSize(); }

void D3DTexture_CreateWhite()
{
    g_D3DTextureState.white = D3DTexture_Create(16, 16, 1, 0, GPU_FORMAT_RGBA8);
    // The white texture is not exact, so it has a 16x16 CPU buffer, filled here and uploaded at
    // setup.
    std::memset(g_D3DTextureState.white->pixels, 0xFF, size_t(16) * 16 * 4);
}

void D3DTexture_CreateBackBufferTexture()
{
    int32_t w = GR_GetWindowWidth(), h = GR_GetWindowHeight();
    // Exact, so it has no CPU buffer and becomes a depth render target; keep lets it survive a
    // FlushAll that is not forced. Each side is at least 1.
    g_D3DTextureState.backBuffer = D3DTexture_Create(
        w < 1 ? 1 : w, h < 1 ? 1 : h, 1, TEXCREATE_EXACT | TEXCREATE_DEPTH | TEXCREATE_KEEP, GPU_FORMAT_RGBA8);
    SetupD3DTexture(g_D3DTextureState.backBuffer, MIPKIND_ANY);
}

void D3DTexture_FreeDefaults()
{
    D3DTexture* white = g_D3DTextureState.white;
    D3DTexture* back = g_D3DTextureState.backBuffer;
    // The back buffer global is cleared only after its D3DTexture_Free, so that call matches the
    // back-buffer exemption from the bound check.
    g_D3DTextureState.white = nullptr;
    D3DTexture_Free(white);
    D3DTexture_Free(back);
    g_D3DTextureState.backBuffer = nullptr;
}

void D3DTexture_ResetDefaults()
{
    D3DTexture_FreeDefaults();
    D3DTexture_CreateWhite();
    D3DTexture_CreateBackBufferTexture();
}

void D3DTexture_RecreateBackBufferTexture()
{
    // Freed while still the global, so the bound check is skipped, as in D3DTexture_FreeDefaults.
    D3DTexture_Free(g_D3DTextureState.backBuffer);
    g_D3DTextureState.backBuffer = nullptr;
    D3DTexture_CreateBackBufferTexture();
}

// Blob layout: an entry count, then 8-byte entries of size and offset. The extent is the sum of
// the entry sizes, capped at the blob size.
void BuiltinImages_Set(const uint8_t* blob, size_t blobSize)
{
    s_state.builtinBlob = blob;
    s_state.builtinBlobSize = blobSize;
    s_state.builtinExtent = 0;
    if (blob == nullptr || blobSize < 4) return;
    uint32_t count = ReadU32(blob);
    // The count is limited to the entries that fit: a 20-byte blob holds (20 - 4) / 8 = 2.
    if (count > (blobSize - 4) / 8) count = uint32_t((blobSize - 4) / 8);
    for (uint32_t i = 0; i < count; ++i)
        s_state.builtinExtent += ReadU32(blob + 4 + i * 8);
    if (s_state.builtinExtent > blobSize) s_state.builtinExtent = blobSize;
}

bool BuiltinImages_Contains(const void* pointer)
{
    auto p = static_cast<const uint8_t*>(pointer);
    return s_state.builtinBlob != nullptr && p >= s_state.builtinBlob &&
        p < s_state.builtinBlob + s_state.builtinExtent;
}

D3DTexture* BuiltinTexture_Create(int32_t number)
{
    if (s_state.builtinBlob == nullptr || number < 0 || s_state.builtinBlobSize < 4) return nullptr;
    uint32_t count = ReadU32(s_state.builtinBlob);
    // Refuses an index past the count or an entry that lies beyond the blob.
    if (uint32_t(number) >= count || 4 + size_t(number) * 8 + 8 > s_state.builtinBlobSize) return nullptr;
    uint32_t size = ReadU32(s_state.builtinBlob + 4 + number * 8);
    uint32_t offset = ReadU32(s_state.builtinBlob + 8 + number * 8);
    // An image outside the blob is refused rather than read past its end.
    if (size_t(offset) + size > s_state.builtinBlobSize) return nullptr;
    // Scalable, so built-in PNG pages are not marked exact.
    return D3DTexture_CreateFromPage(s_state.builtinBlob + offset, int32_t(size), nullptr, true);
}

// Registers the global state's fields with the state system.
KILN_STATE_TYPE(D3DTextureState, backBuffer, maxSize, debugLevel, white)

void D3DTexture_WriteState(StateFields& out)
{
    out.Add("g_D3DTextureState", g_D3DTextureState);
    // The file-local state is added under an empty name.
    out.Add("", s_state);
}
