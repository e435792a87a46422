/*
 * Keeps bitmap pixels in one MemoryManager block whose pixels start at an offset stored in the
 * block. Width and format set the row stride, and Lock uses that stride to allocate a zero-filled
 * block the first time it is called. CopyFrom and Attach take over a block that already exists,
 * reading the size from the block's header where one is present. BitmapLoader_FromRGBA builds a
 * block with a 40-byte info header, and each CreateFrameBitmap call hands a fresh copy of that
 * block to a new TBitmap.
 */
#include "image/TBitmap.h"

#include "core/MemoryManager.h"
#include "image/ImageDecode.h"

#include <cstring>

namespace {

// memcpy reads and writes a field at any alignment, in the host's byte order.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Any bit count not listed here, including 32, falls through to the 32-bit format.
int32_t FormatFromBits(int32_t bits)
{
    switch (bits) {
    case 1: return BITMAP_1BIT;
    case 4: return BITMAP_4BIT;
    case 8: return BITMAP_8BIT;
    case 15: return BITMAP_15BIT;
    case 16: return BITMAP_16BIT;
    case 24: return BITMAP_24BIT;
    default: return BITMAP_32BIT;
    }
}

}  // namespace

TBitmap::~TBitmap() { MemoryManager::Free(m_block); }

// Only the width and format decide the stride, and rows have no padding; for example, a 24-bit
// bitmap 10 pixels wide gets a stride of 30 bytes.
void TBitmap::UpdateStride()
{
    switch (m_format) {
    case BITMAP_1BIT: m_stride = m_width / 8; break;
    case BITMAP_4BIT: m_stride = m_width / 2; break;
    case BITMAP_8BIT: m_stride = m_width; break;
    case BITMAP_15BIT:
    case BITMAP_16BIT: m_stride = m_width * 2; break;
    case BITMAP_24BIT: m_stride = m_width * 3; break;
    default: m_stride = m_width * 4; break;
    }
}

void TBitmap::SetWidth(int32_t width)
{
    m_width = width;
    UpdateStride();
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height;
    UpdateStride();
}

void TBitmap::SetFormat(int32_t format)
{
    m_format = format;
    UpdateStride();
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* stride)
{
    // A block is allocated only on the first call, so later changes to the size or format do not
    // resize pixels that already exist.
    if (m_block == nullptr) {
        // A size that does not give a block leaves the bitmap without pixels.
        int64_t bytes = int64_t(m_stride) * m_height;
        if (m_stride < 0 || m_height < 0 || bytes > int64_t(INT32_MAX) - BITMAP_PIXELS) return nullptr;
        // The 52-byte lead-in counts toward the size; a 10 x 10 bitmap at 4 bytes a pixel gives
        // 400 + 52 = 452 bytes.
        m_blockSize = int32_t(bytes) + BITMAP_PIXELS;
        m_block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(m_blockSize), __FILE__, __LINE__, true));
        if (m_block == nullptr) {
            m_blockSize = 0;
            return nullptr;
        }
        // Only the pixel offset is written here. The header-size field stays zero, so CopyFrom
        // takes the format from the source object rather than from the block.
        WriteU32(m_block + BITMAP_PIXEL_OFFSET_FIELD, BITMAP_PIXELS);
        m_pixels = m_block + BITMAP_PIXELS;
    }
    if (stride != nullptr) *stride = m_stride;
    // The row address is computed in 64 bits, so row times stride cannot overflow an int32.
    if (rowPointer != nullptr) *rowPointer = m_pixels + int64_t(row) * m_stride;
    return m_pixels;
}

void TBitmap::CopyFrom(const IBitmap* other)
{
    // If the source has no block or the allocation fails, this bitmap ends up empty, with the
    // source's size and its own format.
    FreePixels();
    m_width = other->GetWidth();
    m_height = other->GetHeight();
    UpdateStride();
    const auto* source = dynamic_cast<const TBitmap*>(other);
    if (source == nullptr || source->m_block == nullptr) return;
    m_block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(source->m_blockSize), __FILE__, __LINE__, false));
    if (m_block == nullptr) return;
    std::memcpy(m_block, source->m_block, size_t(source->m_blockSize));
    m_blockSize = source->m_blockSize;
    // The pixels sit at the same offset from the block's start as they do in the source.
    m_pixels = m_block + (source->m_pixels - source->m_block);
    // A block that Lock made carries no header: its size and format live in
    // the source bitmap, as copied above.
    if (m_blockSize >= BITMAP_PIXELS && ReadU32(m_block + BITMAP_HEADER_SIZE_FIELD) == 40) {
        m_width = int32_t(ReadU32(m_block + BITMAP_WIDTH_FIELD));
        m_height = int32_t(ReadU32(m_block + BITMAP_HEIGHT_FIELD));
        m_format = FormatFromBits(ReadU16(m_block + BITMAP_BITS_FIELD));
    } else {
        m_format = source->m_format;
    }
    // The stride is recomputed after the header may have replaced the width and format.
    UpdateStride();
}

void TBitmap::FreePixels()
{
    MemoryManager::Free(m_block);
    // Clearing the pointers lets a later Lock allocate a fresh block.
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

void TBitmap::Attach(uint8_t* block, int32_t size)
{
    FreePixels();
    if (block == nullptr) return;
    m_block = block;
    m_blockSize = size;
    // The offset and size come from the block's own header, and the format is always set to 32-bit
    // whatever the header's bit count says.
    m_pixels = block + ReadU32(block + BITMAP_PIXEL_OFFSET_FIELD);
    m_width = int32_t(ReadU32(block + BITMAP_WIDTH_FIELD));
    m_height = int32_t(ReadU32(block + BITMAP_HEIGHT_FIELD));
    m_format = BITMAP_32BIT;
    m_stride = 4 * m_width;
}

TBitmap* TBitmap_Create() { return new TBitmap; }

// ---------------------------------------------------------------- BitmapLoader

BitmapLoader::~BitmapLoader() { MemoryManager::Free(m_block); }

IBitmap* BitmapLoader::CreateFrameBitmap(int32_t frame) const
{
    if (frame < 0 || frame >= m_frameCount || m_block == nullptr) return nullptr;
    // Every call makes its own copy, so each bitmap owns and frees its block independently of the
    // loader.
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(m_blockSize), __FILE__, __LINE__, false));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, m_block, size_t(m_blockSize));
    TBitmap* bitmap = TBitmap_Create();
    bitmap->Attach(copy, m_blockSize);
    return bitmap;
}

BitmapLoader* BitmapLoader_FromRGBA(const uint32_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr || !Image_FitsBlock(width, height)) return nullptr;
    // For example, a 2 x 3 image gives 24 pixel bytes + 52 = 76 bytes.
    const int32_t size = width * height * 4 + BITMAP_PIXELS;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, true));
    if (block == nullptr) return nullptr;
    WriteU32(block + BITMAP_PIXEL_OFFSET_FIELD, BITMAP_PIXELS);
    // A header size of 40 tells CopyFrom to read the width, height and bit count from the block.
    WriteU32(block + BITMAP_HEADER_SIZE_FIELD, 40);
    WriteU32(block + BITMAP_WIDTH_FIELD, uint32_t(width));
    WriteU32(block + BITMAP_HEIGHT_FIELD, uint32_t(height));
    WriteU16(block + BITMAP_PLANES_FIELD, 1);
    WriteU16(block + BITMAP_BITS_FIELD, 32);
    WriteU32(block + BITMAP_COMPRESSION_FIELD, 0);
    std::memcpy(block + BITMAP_PIXELS, pixels, size_t(width) * size_t(height) * 4);
    auto* loader = new BitmapLoader;
    loader->m_block = block;
    loader->m_blockSize = size;
    loader->m_frameCount = 1;
    return loader;
}
