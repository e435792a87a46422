// CBitmap32: a plain array of 32-bit pixels for all pixel work on sprite
// frames (import from decoded bitmaps, background removal, smoothing,
// cropping, scaling, bounds, alpha from another bitmap) and for making
// textures from pixels.
//
// Pixels are words in memory order channel 0..3 = red, green, blue, alpha.
// A bitmap that is not valid has size 0 x 0 and no pixels, and every
// operation on it does nothing or yields an empty result.
#pragma once
#include <cstdint>
#include <utility>

class IBitmap;
class TBitmap;

class CBitmap32 {
public:
    CBitmap32() = default;
    CBitmap32(const CBitmap32& other);
    CBitmap32& operator=(const CBitmap32& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~CBitmap32();

    // width x height (each at least 1) of the colour (0x00BBGGRR as games
    // write colours) with alpha 255.
    static CBitmap32* CreateFilled(int32_t width, int32_t height, uint32_t colour);
    // From a 24- or 32-bit bitmap with alpha 255 everywhere (the source alpha
    // dropped); any other format gives an invalid bitmap.
    static CBitmap32* ImportOpaque(IBitmap* bitmap, bool removeBackground, bool smooth);
    // From a 32-bit bitmap, alpha kept; any other format gives an invalid bitmap.
    static CBitmap32* ImportWithAlpha(IBitmap* bitmap, bool removeBackground, bool smooth);
    static CBitmap32* Import(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    // The w x h rectangle at (x, y) of the source; invalid unless it lies inside.
    static CBitmap32* CopyRect(const CBitmap32& source, int32_t x, int32_t y, int32_t w, int32_t h);

    void Assign(const CBitmap32& other);
    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Byte size and pixels.
    std::pair<int32_t, uint32_t*> GetData() const { return {m_byteSize, m_pixels}; }
    uint32_t* Pixels() const { return m_pixels; }

    // A new 32-bit TBitmap with the same pixels; null when invalid.
    TBitmap* ToTBitmap() const;
    // A new array of four floats: left, top, right, bottom of the pixels
    // whose alpha is not 0 (free it with MemoryManager::Free).
    float* GetOpaqueBounds() const;
    // alpha := min(alpha, average of the other's first three channels) over
    // the overlapping area.
    void SetAlphaFrom(const CBitmap32& other);
    // Nearest-neighbour resize.
    void Stretch(int32_t width, int32_t height);
    // The bottom-left pixel's colour becomes transparent; transparent pixels
    // take the colour of an opaque neighbour.
    void RemoveBackground();
    // Softens the edges next to transparent pixels.
    void Smooth();

private:
    static CBitmap32* ImportRows(IBitmap* source, bool keepAlpha, bool removeBackground, bool smooth);
    // Allocates width x height pixels (zeroed) and makes the bitmap valid;
    // false (and invalid) when the size cannot be held.
    bool Allocate(int32_t width, int32_t height);
    void Clear();

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_byteSize = 0;
    uint32_t* m_pixels = nullptr;
};
