/*
 * CBitmap32 keeps a width x height block of 32-bit words from MemoryManager, and Allocate and
 * Clear are the only places that set m_valid, the sizes and m_byteSize together. The factories
 * (CreateFilled, ImportRows behind ImportOpaque, ImportWithAlpha and Import, and CopyRect) always
 * return a new object, and on failure that object is invalid rather than null. SetAlphaFrom,
 * Stretch, RemoveBackground and Smooth change pixels in place. ImportRows runs RemoveBackground
 * and then Smooth when asked. Alpha is the top byte of each word.
 */
#include "image/Bitmap32.h"

#include "core/MemoryManager.h"
#include "image/ImageDecode.h"
#include "image/TBitmap.h"

#include <cstring>

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kColourMask = 0x00FFFFFFu;

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }
// Replaces the top byte and keeps the three colour bytes, e.g. WithAlpha(0xFF112233, 0x40) gives
// 0x40112233.
uint32_t WithAlpha(uint32_t pixel, uint32_t alpha) { return (pixel & kColourMask) | alpha << 24; }

}  // namespace

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

CBitmap32::~CBitmap32() { MemoryManager::Free(m_pixels); }

void CBitmap32::Clear()
{
    MemoryManager::Free(m_pixels);
    // Nulling the pointer keeps the destructor or a later Clear from freeing the same block twice.
    m_pixels = nullptr;
    m_valid = false;
    m_width = m_height = m_byteSize = 0;
}

bool CBitmap32::Allocate(int32_t width, int32_t height)
{
    // Clearing first means a refused or failed allocation leaves the bitmap invalid with its old
    // pixels already freed.
    Clear();
    if (!Image_FitsBlock(width, height)) return false;
    // Four bytes per pixel, e.g. 100 x 50 gives 20000.
    const int32_t bytes = width * height * 4;
    m_pixels = static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(bytes), __FILE__, __LINE__, true));
    if (m_pixels == nullptr) return false;
    m_valid = true;
    m_width = width;
    m_height = height;
    m_byteSize = bytes;
    return true;
}

void CBitmap32::Assign(const CBitmap32& other)
{
    // Without this check, Clear would free the very pixels that are about to be copied.
    if (&other == this) return;
    Clear();
    // An invalid source leaves this bitmap invalid too. After Allocate succeeds, m_byteSize equals
    // the source's, so the memcpy fits both blocks.
    if (!other.m_valid || !Allocate(other.m_width, other.m_height)) return;
    std::memcpy(m_pixels, other.m_pixels, size_t(m_byteSize));
}

CBitmap32* CBitmap32::CreateFilled(int32_t width, int32_t height, uint32_t colour)
{
    auto* bitmap = new CBitmap32;
    // Sizes below 1 are raised to 1, so 0 x 5 makes 1 x 5.
    if (!bitmap->Allocate(width < 1 ? 1 : width, height < 1 ? 1 : height)) return bitmap;
    // Swaps the low and third bytes and forces alpha to 255, e.g. colour 0x00FF0000 gives the
    // pixel 0xFF0000FF.
    const uint32_t pixel = kAlphaMask | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    for (int64_t i = 0, n = int64_t(bitmap->m_width) * bitmap->m_height; i < n; ++i)
        bitmap->m_pixels[i] = pixel;
    return bitmap;
}

// Both imports: 24- or 32-bit sources when the alpha is dropped, 32-bit ones
// when it is kept; the source rows are read through Lock, stride apart.
CBitmap32* CBitmap32::ImportRows(IBitmap* source, bool keepAlpha, bool removeBackground, bool smooth)
{
    auto* bitmap = new CBitmap32;
    const int32_t format = source != nullptr ? source->GetFormat() : 0;
    // A 32-bit source is always taken and a 24-bit one only when alpha is dropped. A null source
    // gives format 0 and is refused here, before anything dereferences it.
    if (format != BITMAP_32BIT && (keepAlpha || format != BITMAP_24BIT)) return bitmap;
    if (!bitmap->Allocate(source->GetWidth(), source->GetHeight())) return bitmap;
    int32_t stride = 0;
    // stride is the distance in bytes between source rows, so row padding is skipped.
    uint8_t* base = source->Lock(0, nullptr, &stride);
    if (base == nullptr) {
        // Clearing on a failed Lock hands back an invalid bitmap rather than a valid blank one.
        bitmap->Clear();
        return bitmap;
    }
    const uint8_t* row = base;
    const int32_t step = format == BITMAP_24BIT ? 3 : 4;
    for (int32_t y = 0; y < bitmap->m_height; ++y, row += stride) {
        uint32_t* out = bitmap->m_pixels + size_t(y) * bitmap->m_width;
        if (keepAlpha) {
            std::memcpy(out, row, size_t(bitmap->m_width) * 4);
            continue;
        }
        for (int32_t x = 0; x < bitmap->m_width; ++x) {
            const uint8_t* p = row + size_t(x) * step;
            // Bytes 0 to 2 of each source pixel go to bits 0 to 23 in the same order, and alpha is
            // forced to 255. A 32-bit source steps 4 bytes and its fourth byte is ignored.
            out[x] = kAlphaMask | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    source->Unlock(base);
    // smooth only has an effect together with removeBackground.
    if (removeBackground) {
        bitmap->RemoveBackground();
        if (smooth) bitmap->Smooth();
    }
    return bitmap;
}

CBitmap32* CBitmap32::ImportOpaque(IBitmap* source, bool removeBackground, bool smooth)
{
    return ImportRows(source, false, removeBackground, smooth);
}

CBitmap32* CBitmap32::ImportWithAlpha(IBitmap* source, bool removeBackground, bool smooth)
{
    return ImportRows(source, true, removeBackground, smooth);
}

CBitmap32* CBitmap32::Import(IBitmap* source, bool removeBackground, bool smooth, bool keepAlpha)
{
    return keepAlpha ? ImportWithAlpha(source, removeBackground, smooth)
                     : ImportOpaque(source, removeBackground, smooth);
}

CBitmap32* CBitmap32::CopyRect(const CBitmap32& source, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto* bitmap = new CBitmap32;
    // Negative corners and empty sizes are refused like rectangles that reach past the edge.
    if (!source.m_valid || x < 0 || y < 0 || w < 1 || h < 1 || int64_t(x) + w > source.m_width ||
        int64_t(y) + h > source.m_height)
        return bitmap;
    if (!bitmap->Allocate(w, h)) return bitmap;
    // The corner and size were checked above in 64-bit arithmetic, so each row copies w*4 bytes
    // starting at column x of source row y+row.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(bitmap->m_pixels + size_t(row) * w, source.m_pixels + size_t(y + row) * source.m_width + x,
                    size_t(w) * 4);
    return bitmap;
}

TBitmap* CBitmap32::ToTBitmap() const
{
    if (!m_valid) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetFormat(BITMAP_32BIT);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
    if (pixels != nullptr) std::memcpy(pixels, m_pixels, size_t(m_byteSize));
    bitmap->Unlock(pixels);
    return bitmap;
}

float* CBitmap32::GetOpaqueBounds() const
{
    // For an invalid or empty bitmap the array is returned without being filled. It is null only
    // when the allocation fails.
    auto* bounds = static_cast<float*>(MemoryManager::Alloc(4 * sizeof(float), __FILE__, __LINE__, true));
    if (bounds == nullptr || !m_valid || m_width == 0 || m_height == 0) return bounds;
    // Starting from the far edges lets the first opaque pixel set all four values. A fully
    // transparent 10 x 8 bitmap yields {9, 7, 0, 0}, with left greater than right.
    int32_t left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
    for (int32_t y = 0; y < m_height; ++y) {
        const uint32_t* row = m_pixels + size_t(y) * m_width;
        for (int32_t x = 0; x < m_width; ++x) {
            if (Alpha(row[x]) == 0) continue;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    }
    bounds[0] = float(left);
    bounds[1] = float(top);
    bounds[2] = float(right);
    bounds[3] = float(bottom);
    return bounds;
}

void CBitmap32::SetAlphaFrom(const CBitmap32& other)
{
    if (!m_valid || !other.m_valid) return;
    // Only the overlap is processed, e.g. 100 x 50 with an 80 x 60 mask covers 80 x 50.
    const int32_t w = m_width < other.m_width ? m_width : other.m_width;
    const int32_t h = m_height < other.m_height ? m_height : other.m_height;
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* own = m_pixels + size_t(y) * m_width;
        const uint32_t* mask = other.m_pixels + size_t(y) * other.m_width;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t m = mask[x];
            // For example, mask 0x00306090 gives (144+96+48)/3 = 96. Alpha is only ever lowered,
            // never raised.
            const uint32_t level = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            if (level < Alpha(own[x])) own[x] = WithAlpha(own[x], level);
        }
    }
}

void CBitmap32::Stretch(int32_t width, int32_t height)
{
    if (!m_valid || (width == m_width && height == m_height)) return;
    // The pixels are replaced only after the new block exists, so a refused size or a failed
    // allocation keeps the bitmap as it was.
    if (!Image_FitsBlock(width, height)) return;
    auto* pixels =
        static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * 4, __FILE__, __LINE__, true));
    if (pixels == nullptr) return;
    for (int32_t y = 0; y < height; ++y) {
        // Nearest source row m_height*y/height, computed in 64 bits. Shrinking 4 rows to 2 picks
        // rows 0 and 2.
        const uint32_t* source = m_pixels + size_t(int64_t(m_height) * y / height) * m_width;
        uint32_t* out = pixels + size_t(y) * width;
        for (int32_t x = 0; x < width; ++x)
            out[x] = source[int64_t(m_width) * x / width];
    }
    MemoryManager::Free(m_pixels);
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_byteSize = width * height * 4;
}

void CBitmap32::RemoveBackground()
{
    if (!m_valid || m_width == 0 || m_height == 0) return;
    // The key is the colour of the first pixel of the last row. Every pixel of that colour keeps
    // its colour but gets alpha 0.
    const uint32_t key = m_pixels[size_t(m_height - 1) * m_width] & kColourMask;
    const size_t count = size_t(m_width) * m_height;
    for (size_t i = 0; i < count; ++i)
        if ((m_pixels[i] & kColourMask) == key) m_pixels[i] &= kColourMask;
    // Transparent pixels take a neighbour's colour so that filtering at the
    // edge does not pull in the key colour.
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            uint32_t& pixel = m_pixels[size_t(y) * m_width + x];
            if (Alpha(pixel) != 0) continue;
            // Neighbours are tried left, right, up, down, and the first opaque one wins. Pixels
            // filled earlier still have alpha 0, so colour spreads only one pixel from the opaque
            // area.
            const int32_t neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : neighbours) {
                if (n[0] < 0 || n[0] >= m_width || n[1] < 0 || n[1] >= m_height) continue;
                const uint32_t other = m_pixels[size_t(n[1]) * m_width + n[0]];
                if (Alpha(other) == 0) continue;
                pixel = other & kColourMask;
                break;
            }
        }
    }
}

void CBitmap32::Smooth()
{
    if (!m_valid) return;
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            // Each transparent pixel lowers by 32 the alpha of every pixel in its 3 x 3 block
            // whose alpha is at least 32. An opaque pixel beside two transparent ones drops from
            // 255 to 191. A pixel brought to 0 earlier in the scan counts as transparent when the
            // scan reaches it.
            if (Alpha(m_pixels[size_t(y) * m_width + x]) != 0) continue;
            for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
                if (ny < 0 || ny >= m_height) continue;
                for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx < 0 || nx >= m_width) continue;
                    uint32_t& p = m_pixels[size_t(ny) * m_width + nx];
                    if (Alpha(p) >= 32) p = WithAlpha(p, Alpha(p) - 32);
                }
            }
        }
    }
}
