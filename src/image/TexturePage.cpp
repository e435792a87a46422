#include "image/TexturePage.h"

#include "core/MemoryManager.h"
#include "image/ImageDecode.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kTagQOI[4] = {'f', 'i', 'o', 'q'};
constexpr uint8_t kTagBZ2[4] = {'2', 'z', 'o', 'q'};

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Two's-complement fields of 2, 4 and 5 bits, as byte deltas.
uint8_t S2(uint32_t v) { return uint8_t(v >= 2 ? v - 4 : v); }
uint8_t S4(uint32_t v) { return uint8_t(v >= 8 ? v - 16 : v); }
uint8_t S5(uint32_t v) { return uint8_t(v >= 16 ? v - 32 : v); }

uint32_t Pack(const uint8_t c[4])
{
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

// Decodes the op stream in [p, end) into count pixels. Runs are clamped to
// the pixels left; an op whose bytes run past the end stops the decode.
void DecodeStream(const uint8_t* p, const uint8_t* end, uint32_t* out, size_t count)
{
    uint8_t c[4] = {0, 0, 0, 255};
    uint32_t current = Pack(c);
    uint32_t index[64] = {};
    size_t i = 0;
    while (i < count && p < end) {
        const uint32_t b1 = *p++;
        if (b1 < 0x40) {  // 00iiiiii: a pixel from the table
            current = index[b1];
            std::memcpy(c, &current, 4);
            out[i++] = current;
            continue;
        }
        if (b1 < 0x80) {  // 010nnnnn, 011nnnnn b2: runs of the current pixel
            size_t run = b1 & 0x1F;
            if (b1 >= 0x60) {
                if (p >= end) break;
                run = ((run << 8) | *p++) + 32;
            }
            const size_t n = std::min(run + 1, count - i);
            std::fill_n(out + i, n, current);
            i += n;
            continue;
        }
        if (b1 < 0xC0) {  // 10aabbcc
            c[0] = uint8_t(c[0] + S2((b1 >> 4) & 3));
            c[1] = uint8_t(c[1] + S2((b1 >> 2) & 3));
            c[2] = uint8_t(c[2] + S2(b1 & 3));
        } else if (b1 < 0xE0) {  // 110aaaaa bbbbcccc
            if (p >= end) break;
            const uint32_t b2 = *p++;
            c[0] = uint8_t(c[0] + S5(b1 & 0x1F));
            c[1] = uint8_t(c[1] + S4(b2 >> 4));
            c[2] = uint8_t(c[2] + S4(b2 & 0x0F));
        } else if (b1 < 0xF0) {  // 1110xxxx b2 b3: four 5-bit differences
            if (end - p < 2) break;
            const uint32_t b2 = p[0], b3 = p[1];
            p += 2;
            c[0] = uint8_t(c[0] + S5(((b1 & 0x0F) << 1) | (b2 >> 7)));
            c[1] = uint8_t(c[1] + S5((b2 >> 2) & 0x1F));
            c[2] = uint8_t(c[2] + S5(((b2 & 0x03) << 3) | (b3 >> 5)));
            c[3] = uint8_t(c[3] + S5(b3 & 0x1F));
        } else {  // 1111wxyz: literal channels
            const int needed = __builtin_popcount(b1 & 0x0F);
            if (end - p < needed) break;
            for (int bit = 0; bit < 4; ++bit)
                if (b1 & (8u >> bit)) c[bit] = *p++;
        }
        current = Pack(c);
        index[(c[0] ^ c[1] ^ c[2] ^ c[3]) & 63] = current;
        out[i++] = current;
    }
}

}  // namespace

bool TexturePage_GetQOISize(const uint8_t* blob, int32_t size, int32_t* width, int32_t* height)
{
    if (blob == nullptr || size < 8) return false;
    *width = ReadU16(blob + 4);
    *height = ReadU16(blob + 6);
    return true;
}

uint8_t* TexturePage_DecodeQOI(const uint8_t* blob, int32_t size, int32_t* width, int32_t* height)
{
    if (blob == nullptr || size < QOI_HEADER_BYTES) return nullptr;
    const bool compressed = std::memcmp(blob, kTagBZ2, 4) == 0;
    if (!compressed && std::memcmp(blob, kTagQOI, 4) != 0) return nullptr;
    const int32_t w = ReadU16(blob + 4), h = ReadU16(blob + 6);
    if (!Image_FitsBlock(w, h)) return nullptr;
    const size_t count = size_t(w) * size_t(h);
    auto* pixels = static_cast<uint32_t*>(MemoryManager::Alloc(count * 4, __FILE__, __LINE__, true));
    if (pixels == nullptr) return nullptr;

    const uint8_t* page = blob;
    size_t pageSize = size_t(size);
    char* unpacked = nullptr;
    if (compressed) {
        // The bzip2 stream starts after the 8-byte header and ends with the
        // blob. Room for the largest inner page the size allows: its header,
        // five bytes for each pixel (a literal op of all four channels) and
        // an end marker. The size fits the pixel block, so the room stays
        // well below what the call can express; the cap only guards that.
        constexpr uint64_t kMostOpBytesPerPixel = 5;
        constexpr uint64_t kEndMarkerRoom = 16;
        const uint64_t room = QOI_HEADER_BYTES + kMostOpBytesPerPixel * uint64_t(count) + kEndMarkerRoom;
        unsigned int unpackedSize = unsigned(std::min<uint64_t>(room, UINT32_MAX));
        unpacked = static_cast<char*>(MemoryManager::Alloc(unpackedSize, __FILE__, __LINE__, false));
        if (unpacked == nullptr ||
            BZ2_bzBuffToBuffDecompress(unpacked, &unpackedSize,
                                       const_cast<char*>(reinterpret_cast<const char*>(blob + 8)), unsigned(size - 8),
                                       1, 0) != BZ_OK) {
            MemoryManager::Free(unpacked);
            MemoryManager::Free(pixels);
            return nullptr;
        }
        page = reinterpret_cast<const uint8_t*>(unpacked);
        pageSize = unpackedSize;
    }
    // The pixels were sized from the outer header: the inner page must agree.
    const bool usable = pageSize >= size_t(QOI_HEADER_BYTES) && std::memcmp(page, kTagQOI, 4) == 0 &&
        ReadU16(page + 4) == w && ReadU16(page + 6) == h;
    if (usable) DecodeStream(page + QOI_HEADER_BYTES, page + pageSize, pixels, count);
    MemoryManager::Free(unpacked);
    if (!usable) {
        MemoryManager::Free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return reinterpret_cast<uint8_t*>(pixels);
}

void TexturePage_FreePixels(uint8_t* pixels) { MemoryManager::Free(pixels); }
