// Bitmaps that carry decoded and read-back pixels between the decoders, the
// sprite code and the texture layer.
//
// A TBitmap owns one memory block laid out like a Windows bitmap: an 8-byte
// lead-in, a 40-byte info header, then the pixels at the block's pixel offset
// (52 for every block made here). A BitmapLoader holds the single decoded
// frame of an image and hands out one TBitmap copy per request.
//
// Pixels are 4-byte words in memory order red, green, blue, alpha (alpha not
// premultiplied), rows top to bottom without gaps.
#pragma once
#include <cstdint>

// Byte offsets inside a bitmap block.
constexpr int32_t BITMAP_PIXEL_OFFSET_FIELD = 8;
constexpr int32_t BITMAP_HEADER_SIZE_FIELD = 12;
constexpr int32_t BITMAP_WIDTH_FIELD = 16;
constexpr int32_t BITMAP_HEIGHT_FIELD = 20;
constexpr int32_t BITMAP_PLANES_FIELD = 24;
constexpr int32_t BITMAP_BITS_FIELD = 26;
constexpr int32_t BITMAP_COMPRESSION_FIELD = 28;
constexpr int32_t BITMAP_PIXELS = 52;  // where the pixels of blocks made here start

// Pixel formats of a TBitmap (with the row stride each implies for width w).
enum BitmapFormat : int32_t {
    BITMAP_1BIT = 1,   // w / 8
    BITMAP_4BIT = 2,   // w / 2
    BITMAP_8BIT = 3,   // w
    BITMAP_15BIT = 4,  // 2w
    BITMAP_16BIT = 5,  // 2w
    BITMAP_24BIT = 6,  // 3w
    BITMAP_32BIT = 7,  // 4w; any other value counts as this
};

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    // The first pixel; row and stride out-arguments (either may be null)
    // receive the address of that row and the bytes per row. Allocates a
    // zero-filled block on first use.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) = 0;
    virtual void Unlock(uint8_t* pointer) = 0;
    virtual void CopyFrom(const IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    virtual void* GetAuxData() const = 0;
    // Takes ownership of a block of size bytes (from MemoryManager).
    virtual void Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap() override;

    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) override;
    void Unlock(uint8_t*) override {}
    void CopyFrom(const IBitmap* other) override;
    void FreePixels() override;
    void* GetAuxData() const override { return m_aux; }
    void Attach(uint8_t* block, int32_t size) override;

    // The owned block (null without pixels) and its size in bytes.
    const uint8_t* Block() const { return m_block; }
    int32_t BlockSize() const { return m_blockSize; }
    int32_t Stride() const { return m_stride; }

private:
    void UpdateStride();

    uint8_t* m_block = nullptr;
    void* m_aux = nullptr;
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_format = BITMAP_32BIT;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
};

// A new empty bitmap (no block, 32-bit format, size 0 x 0); delete it when done.
TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsMultiFrame() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    // A new bitmap holding a copy of frame n (the caller owns it), or null.
    virtual IBitmap* CreateFrameBitmap(int32_t frame) const = 0;
};

class BitmapLoader : public IBitmapLoader {
public:
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;
    ~BitmapLoader() override;

    bool IsMultiFrame() const override { return false; }
    int32_t GetFrameCount() const override { return m_frameCount; }
    IBitmap* CreateFrameBitmap(int32_t frame) const override;

private:
    friend BitmapLoader* BitmapLoader_FromRGBA(const uint32_t* pixels, int32_t width, int32_t height);
    BitmapLoader() = default;

    uint8_t* m_block = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_frameCount = 0;
};

// A loader of one frame holding a copy of width x height RGBA pixels; null
// when the size is not positive or too large for one block.
BitmapLoader* BitmapLoader_FromRGBA(const uint32_t* pixels, int32_t width, int32_t height);
