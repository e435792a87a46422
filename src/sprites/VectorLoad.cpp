// The vector data block reader: items (shapes with their style groups, and
// bitmaps), the timeline with its frames and placed objects, and the
// collision masks; the textures of gradient ramps and of bitmaps that the
// block carries inline. Every read is checked against the block's end.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "image/ImageDecode.h"
#include "sprites/Sprite.h"
#include "sprites/VectorSprite.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

constexpr int32_t kObjectWords = 25;

// Reads little-endian words from [data, data + size); the first read past
// the end fails the reader and every later read gives 0.
class BlockReader {
public:
    BlockReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

    bool Failed() const { return m_failed; }
    uint64_t Remaining() const { return m_failed ? 0 : m_size - m_at; }

    const uint8_t* Bytes(uint64_t count)
    {
        if (m_failed || count > m_size - m_at) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* p = m_data + m_at;
        m_at += count;
        return p;
    }
    uint32_t U32()
    {
        const uint8_t* p = Bytes(4);
        uint32_t v = 0;
        if (p != nullptr) std::memcpy(&v, p, 4);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Bytes padded to a whole number of words; a length of 0 or less is none.
    const uint8_t* PaddedBytes(int32_t length)
    {
        if (length <= 0) return nullptr;
        const uint8_t* p = Bytes(uint64_t(length));
        Bytes((4 - uint64_t(length) % 4) % 4);
        return m_failed ? nullptr : p;
    }
    // A count of entries of at least `bytesEach` bytes: refused when negative
    // or when that many cannot fit in what is left (so nothing is ever
    // allocated for more than the block holds).
    bool Count(int32_t count, uint64_t bytesEach)
    {
        if (count < 0 || uint64_t(count) > Remaining() / bytesEach) m_failed = true;
        return !m_failed;
    }
    void Fail() { m_failed = true; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_at = 0;
    bool m_failed = false;
};

// The integer part of a float, 0 for NaN, held within int32.
int32_t TruncToInt(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A row-vector matrix from x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5.
void MatrixFrom6(const float m[6], float out[16])
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = m[0];
    out[4] = m[1];
    out[12] = m[2];
    out[1] = m[3];
    out[5] = m[4];
    out[13] = m[5];
    out[10] = 1.0f;
    out[15] = 1.0f;
}

void ReadMatrix(BlockReader& r, float out[16])
{
    float m[6];
    for (float& v : m)
        v = r.F32();
    MatrixFrom6(m, out);
}

// A made texture is kept only when the page exists.
void KeepTexture(int32_t index, int32_t* textureIndex, D3DTexture** texture)
{
    *textureIndex = index;
    *texture = GR_Texture_Exists(index) ? GR_Texture_GetD3D(index) : nullptr;
}

void MakeGradientTexture(VectorFill& fill)
{
    if (fill.gradientKind == 0) {
        uint32_t ramp[256];
        for (int32_t i = 0; i < 256; ++i)
            ramp[i] = VectorGradient_ColourAt(&fill, i);
        KeepTexture(GR_Texture_Create(256, 1, ramp, int32_t(sizeof(ramp))), &fill.textureIndex, &fill.texture);
    } else if (fill.gradientKind == 1) {
        std::vector<uint32_t> disc(64 * 64);
        for (int32_t row = -31; row <= 32; ++row) {
            for (int32_t column = -31; column <= 32; ++column) {
                const float distance = std::sqrt(float(column * column + row * row));
                disc[size_t(row + 31) * 64 + size_t(column + 31)] =
                    VectorGradient_ColourAt(&fill, int32_t(distance / 31.0f * 255.0f));
            }
        }
        KeepTexture(GR_Texture_Create(64, 64, disc.data(), int32_t(disc.size() * 4)), &fill.textureIndex,
                    &fill.texture);
    }
}

// The first item read so far with each id.
using ItemsById = std::unordered_map<int32_t, int32_t>;

bool ReadFill(BlockReader& r, const ItemsById& earlier, int32_t version, VectorFill& fill)
{
    fill.type = r.I32();
    switch (fill.type) {
    case VECTOR_FILL_SOLID: fill.colour = r.U32(); break;
    case VECTOR_FILL_GRADIENT: {
        fill.gradientKind = r.I32();
        if (version >= 8) fill.pageEntry = r.I32();
        ReadMatrix(r, fill.matrix);
        r.Bytes(12);
        const int32_t stops = r.I32();
        if (!r.Count(stops, 8)) return false;
        fill.stops.resize(size_t(stops));
        for (VectorGradientStop& stop : fill.stops) {
            stop.ratio = r.I32();
            stop.colour = r.U32();
        }
        if (!r.Failed()) MakeGradientTexture(fill);
        break;
    }
    case VECTOR_FILL_BITMAP:
        fill.bitmapMode = r.I32();
        fill.bitmapId = r.I32();
        ReadMatrix(r, fill.matrix);
        r.Bytes(12);
        if (auto found = earlier.find(fill.bitmapId); found != earlier.end()) fill.bitmapItem = found->second;
        break;
    default: fill.type = VECTOR_FILL_NONE; break;
    }
    return !r.Failed();
}

// `count` entries of `words` words each.
template <typename T>
bool ReadArray(BlockReader& r, int32_t count, int32_t words, std::vector<T>& out)
{
    if (!r.Count(count, uint64_t(words) * 4)) return false;
    out.resize(size_t(count) * size_t(words));
    for (T& value : out) {
        if constexpr (std::is_same_v<T, float>)
            value = r.F32();
        else
            value = static_cast<T>(r.U32());
    }
    return !r.Failed();
}

// Index words, each below `limit` (and within 16 bits); false when one is not.
bool ReadIndices(BlockReader& r, int32_t count, int32_t words, int32_t limit, std::vector<uint16_t>& out)
{
    if (!r.Count(count, uint64_t(words) * 4)) return false;
    out.resize(size_t(count) * size_t(words));
    bool inRange = true;
    for (uint16_t& value : out) {
        const uint32_t word = r.U32();
        inRange = inRange && word <= 0xFFFFu && int64_t(word) < limit;
        value = static_cast<uint16_t>(word);
    }
    return inRange;
}

// A fringe refers to vertex i and fringe point i: both must exist.
bool FringeFits(const std::vector<uint16_t>& edges, int32_t vertices, int32_t offsets)
{
    const int32_t limit = std::min(vertices, offsets);
    for (uint16_t index : edges)
        if (int32_t(index) >= limit) return false;
    return true;
}

bool ReadSubshape(BlockReader& r, int32_t version, const VectorStyleGroup& group, VectorSubshape& s)
{
    int32_t head[12] = {};
    for (int32_t i = 0; i < 8; ++i)
        head[i] = r.I32();
    if (version >= 5) {
        head[8] = r.I32();
        head[9] = r.I32();
    }
    if (version >= 6) {
        head[10] = r.I32();
        head[11] = r.I32();
    }
    s.kept = head[0];
    s.fill = head[1];
    s.line = head[2];
    const int32_t vertices = head[3], lineVertices = head[6];
    if (!ReadArray(r, vertices, 2, s.vertices) || !ReadArray(r, head[4], 2, s.bEntries)) return false;
    const bool trianglesFit = ReadIndices(r, head[5], 3, vertices, s.triangles);
    if (r.Failed() || !ReadArray(r, lineVertices, 2, s.lineVertices)) return false;
    const bool lineTrianglesFit = ReadIndices(r, head[7], 3, lineVertices, s.lineTriangles);
    if (r.Failed()) return false;
    ReadIndices(r, head[8], 2, INT32_MAX, s.fringeEdges);
    if (r.Failed() || !ReadArray(r, head[9], 2, s.fringeOffsets)) return false;
    ReadIndices(r, head[10], 2, INT32_MAX, s.lineFringeEdges);
    if (r.Failed() || !ReadArray(r, head[11], 2, s.lineFringeOffsets)) return false;

    // What refers outside its lists is kept as nothing to draw.
    if (!trianglesFit || s.fill >= int32_t(group.fills.size())) s.fill = -1;
    if (!lineTrianglesFit || s.line >= int32_t(group.lineColours.size())) s.line = -1;
    if (!FringeFits(s.fringeEdges, vertices, head[9])) s.fringeEdges.clear();
    if (!FringeFits(s.lineFringeEdges, lineVertices, head[11])) s.lineFringeEdges.clear();
    return true;
}

// Lists grow as their entries are read, so a count the block cannot hold
// never allocates more than what was actually there.
bool ReadShape(BlockReader& r, int32_t version, const ItemsById& earlier, VectorShape& shape)
{
    for (float& b : shape.bounds)
        b = r.F32();
    const int32_t groups = r.I32();
    if (!r.Count(groups, 12)) return false;
    for (int32_t g = 0; g < groups; ++g) {
        VectorStyleGroup& group = shape.groups.emplace_back();
        const int32_t fills = r.I32(), lines = r.I32(), subshapes = r.I32();
        if (!r.Count(fills, 4)) return false;
        for (int32_t f = 0; f < fills; ++f)
            if (!ReadFill(r, earlier, version, group.fills.emplace_back())) return false;
        if (!ReadArray(r, lines, 1, group.lineColours) || !r.Count(subshapes, 32)) return false;
        for (int32_t k = 0; k < subshapes; ++k)
            if (!ReadSubshape(r, version, group, group.subshapes.emplace_back())) return false;
    }
    return true;
}

// ---------------------------------------------------------------- bitmaps

// Pixels of 4 bytes stored in the order blue, green, red, alpha.
void SwapToRGBA(const uint8_t* in, uint8_t* out) { out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3]; }

uint8_t* NewPixels(int32_t width, int32_t height)
{
    return static_cast<uint8_t*>(
        MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * 4, __FILE__, __LINE__, true));
}

// One byte per pixel indexing the palette, rows padded to whole words;
// indices past the palette are transparent.
uint8_t* DecodePaletted(int32_t width, int32_t height, const uint8_t* data, int32_t dataLength, const uint8_t* palette,
                        int32_t paletteLength)
{
    const uint64_t rowBytes = (uint64_t(width) + 3) & ~uint64_t(3);
    if (data == nullptr || uint64_t(dataLength) < rowBytes * uint64_t(height)) return nullptr;
    const int32_t entries = palette != nullptr ? paletteLength / 4 : 0;
    uint8_t* pixels = NewPixels(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t index = data[uint64_t(y) * rowBytes + uint64_t(x)];
            if (index < entries) SwapToRGBA(palette + 4 * index, pixels + (uint64_t(y) * width + x) * 4);
        }
    }
    return pixels;
}

uint8_t* DecodeDirect(int32_t width, int32_t height, const uint8_t* data, int32_t dataLength)
{
    const uint64_t count = uint64_t(width) * uint64_t(height);
    if (data == nullptr || uint64_t(dataLength) < count * 4) return nullptr;
    uint8_t* pixels = NewPixels(width, height);
    for (uint64_t i = 0; i < count; ++i)
        SwapToRGBA(data + 4 * i, pixels + 4 * i);
    return pixels;
}

// The inflated alpha bytes into the pixels' alpha, as far as they go.
void InflateAlpha(uint8_t* pixels, int32_t width, int32_t height, const uint8_t* alpha, int32_t alphaLength)
{
    if (alpha == nullptr) return;
    const uint64_t count = uint64_t(width) * uint64_t(height);
    std::vector<uint8_t> plane(count);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<uint8_t*>(alpha);
    z.avail_in = uInt(alphaLength);
    z.next_out = plane.data();
    z.avail_out = uInt(count);
    inflate(&z, Z_FINISH);
    const uint64_t produced = count - z.avail_out;
    inflateEnd(&z);
    for (uint64_t i = 0; i < produced; ++i)
        pixels[4 * i + 3] = plane[i];
}

struct BitmapParts {
    int32_t encoding, width, height;
    const uint8_t* data;
    int32_t dataLength;
    const uint8_t* alpha;
    int32_t alphaLength;
    const uint8_t* palette;
    int32_t paletteLength;
    const uint8_t* tables;
    int32_t tablesLength;
};

// Decodes an inline bitmap into a texture of the item.
void VectorBitmap_Decode(VectorShape& item, const BitmapParts& p)
{
    if (p.encoding < 0 || p.encoding > 9) return;
    int32_t w = p.width, h = p.height;
    uint8_t* pixels = nullptr;
    bool png = false;
    switch (p.encoding) {
    case 0: {
        if (p.data == nullptr) return;
        std::vector<uint8_t> joined;
        if (p.tables != nullptr) joined.assign(p.tables, p.tables + p.tablesLength);
        joined.insert(joined.end(), p.data, p.data + p.dataLength);
        pixels = ReadJPEG(joined.data(), int32_t(joined.size()), &w, &h);
        break;
    }
    case 1:
    case 2:
        if (p.data == nullptr) return;
        pixels = ReadJPEG(p.data, p.dataLength, &w, &h);
        if (pixels != nullptr && p.encoding == 2) InflateAlpha(pixels, w, h, p.alpha, p.alphaLength);
        break;
    case 3:
        if (p.data == nullptr) return;
        pixels = ReadPNG(p.data, p.dataLength, &w, &h, false);
        png = true;
        break;
    case 4:
        if (p.data == nullptr) return;
        pixels = ReadGIF(p.data, p.dataLength, &w, &h);
        break;
    default:
        if (!Image_FitsBlock(w, h)) return;
        pixels = p.encoding == 5 || p.encoding == 8
            ? DecodePaletted(w, h, p.data, p.dataLength, p.palette, p.paletteLength)
            : DecodeDirect(w, h, p.data, p.dataLength);
        break;
    }
    if (pixels != nullptr) {
        KeepTexture(GR_Texture_Create(w, h, pixels, w * h * 4), &item.textureIndex, &item.texture);
        if (item.texture != nullptr) {
            item.width = w;
            item.height = h;
        }
    }
    if (png)
        ReadPNG_Release();
    else
        MemoryManager::Free(pixels);
}

bool ReadBitmap(BlockReader& r, int32_t version, const uint8_t* tables, int32_t tablesLength, VectorShape& item)
{
    BitmapParts p{};
    p.encoding = r.I32();
    p.width = item.width = r.I32();
    p.height = item.height = r.I32();
    if (version >= 8) {
        item.pageEntry = r.I32();
        return !r.Failed();
    }
    p.dataLength = r.I32();
    p.alphaLength = r.I32();
    p.paletteLength = r.I32();
    p.data = r.PaddedBytes(p.dataLength);
    p.alpha = r.PaddedBytes(p.alphaLength);
    p.palette = r.PaddedBytes(p.paletteLength);
    if (r.Failed()) return false;
    p.tables = tables;
    p.tablesLength = tablesLength;
    VectorBitmap_Decode(item, p);
    return true;
}

// ---------------------------------------------------------------- timeline

bool ReadObject(BlockReader& r, int32_t itemCount, VectorObject& o)
{
    const uint8_t* words = r.Bytes(kObjectWords * 4);
    if (words == nullptr) return false;
    int32_t w[kObjectWords];
    std::memcpy(w, words, sizeof(w));
    o.drawable = w[0];
    o.item = w[1];
    o.depth = w[2];
    o.clipDepth = w[3];
    // Stored blue, green, red, alpha; kept red, green, blue, alpha.
    const int order[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
        o.multipliers[c] = w[4 + order[c]];
        o.adds[c] = w[8 + order[c]];
    }
    o.fringeAdds[0] = 0;
    for (int c = 1; c < 4; ++c)
        o.fringeAdds[c] = o.adds[c];
    float f[kObjectWords];
    std::memcpy(f, words, sizeof(f));
    for (int i = 0; i < 4; ++i)
        o.bounds[i] = f[12 + i] * VECTOR_TWIPS_TO_PIXELS;
    MatrixFrom6(f + 16, o.matrix);
    // An object naming no item draws nothing.
    if (o.item < 0 || o.item >= itemCount) o.drawable = 0;
    return true;
}

// How many mask bytes the runs cover, stopping once they reach `size`: each
// run byte covers (b & 0x7F) + 1 of them.
int64_t MaskRunsCover(const uint8_t* runs, int32_t length, int64_t size)
{
    int64_t at = 0;
    for (int32_t i = 0; i < length && at < size; ++i)
        at += (runs[i] & 0x7F) + 1;
    return at;
}

// Runs of (b & 0x7F) + 1 bytes of value b >> 7 until the mask is covered
// (the caller made sure they cover it).
void DecodeMaskRuns(const uint8_t* runs, int32_t length, uint8_t* mask, int64_t size)
{
    int64_t at = 0;
    for (int32_t i = 0; i < length && at < size; ++i) {
        const int64_t n = std::min<int64_t>((runs[i] & 0x7F) + 1, size - at);
        std::memset(mask + at, runs[i] >> 7, size_t(n));
        at += n;
    }
}

}  // namespace

uint32_t VectorGradient_ColourAt(const VectorFill* fill, int32_t position)
{
    if (fill == nullptr || fill->stops.empty()) return 0;
    const int64_t pos = std::clamp(position, 0, 255);
    const std::vector<VectorGradientStop>& stops = fill->stops;
    if (pos < stops.front().ratio) return stops.front().colour;
    size_t i = 1;
    while (i < stops.size() && stops[i].ratio < pos)
        ++i;
    if (i == stops.size()) return stops.back().colour;
    const VectorGradientStop& s0 = stops[i - 1];
    const VectorGradientStop& s1 = stops[i];
    const int64_t span = int64_t(s1.ratio) - s0.ratio;
    const int64_t e = span == 0 ? 0 : ((pos - s0.ratio) * 256) / span;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t b0 = (s0.colour >> shift) & 0xFF, b1 = (s1.colour >> shift) & 0xFF;
        const int64_t byte = b1 * e / 256 + b0 * (256 - e) / 256;
        out |= uint32_t(byte & 0xFF) << shift;
    }
    return out;
}

void CSprite::FreeVectorData()
{
    if (vectorShapes != nullptr) {
        for (int32_t i = 0; i < vectorShapeCount; ++i) {
            VectorShape& item = vectorShapes[i];
            for (VectorStyleGroup& group : item.groups)
                for (VectorFill& fill : group.fills)
                    if (fill.textureIndex >= 0) GR_Texture_Free(fill.textureIndex);
            // A bitmap on a page entry shares the page; only its own texture goes.
            if (item.type == VECTOR_ITEM_BITMAP && item.pageEntry < 0 && item.textureIndex >= 0)
                GR_Texture_Free(item.textureIndex);
        }
    }
    delete[] vectorShapes;
    vectorShapes = nullptr;
    vectorShapeCount = 0;
    delete vectorFrames;
    vectorFrames = nullptr;
}

bool CSprite::LoadVectorData(const uint8_t* block, uint64_t size, float xOriginGiven, float yOriginGiven)
{
    if (block == nullptr) return false;
    FreeVectorData();
    BlockReader r(block, size);

    const int32_t head = r.I32();
    int32_t tablesLength = head, version = 4;
    if (head < 0) {
        tablesLength = head & 0x7FFFFFFF;
        version = r.I32();
    }
    const uint8_t* tables = r.PaddedBytes(tablesLength);

    const int32_t itemCount = r.I32();
    if (!r.Count(itemCount, 8)) return false;
    std::vector<VectorShape> items;
    ItemsById firstById;
    // Textures made so far go with the items when the block is refused.
    auto refuse = [&]() {
        vectorShapes = new VectorShape[items.size()];
        std::move(items.begin(), items.end(), vectorShapes);
        vectorShapeCount = int32_t(items.size());
        FreeVectorData();
        return false;
    };
    for (int32_t i = 0; i < itemCount; ++i) {
        VectorShape& item = items.emplace_back();
        item.type = r.I32();
        item.id = r.I32();
        // Bitmap fills find their bitmap among the items read before.
        if (item.type == VECTOR_ITEM_SHAPE) {
            if (!ReadShape(r, version, firstById, item)) return refuse();
        } else if (item.type == VECTOR_ITEM_BITMAP) {
            if (!ReadBitmap(r, version, tables, std::max(tablesLength, 0), item)) return refuse();
        }
        if (r.Failed()) return refuse();
        firstById.emplace(item.id, i);
    }

    auto timeline = std::make_unique<VectorTimeline>();
    timeline->kept = r.I32();
    const int32_t frames = r.I32();
    float bounds[4];  // xmin, xmax, ymin, ymax
    for (float& b : bounds)
        b = r.F32() * VECTOR_TWIPS_TO_PIXELS;
    std::memcpy(timeline->bounds, bounds, sizeof(bounds));
    const int32_t maskCountRead = r.I32();
    const int32_t maskWidth = r.I32(), maskHeight = r.I32();
    if (!r.Count(frames, 20)) return refuse();
    timeline->frameCount = frames;
    for (int32_t f = 0; f < frames; ++f) {
        VectorFrame& frame = timeline->frames.emplace_back();
        const int32_t objects = r.I32();
        for (float& b : frame.bounds)
            b = r.F32() * VECTOR_TWIPS_TO_PIXELS;
        if (!r.Count(objects, kObjectWords * 4)) return refuse();
        for (int32_t k = 0; k < objects; ++k)
            if (!ReadObject(r, itemCount, frame.objects.emplace_back())) return refuse();
    }

    // The masks' runs, decoded below once the sprite knows it wants them.
    if (!r.Count(maskCountRead, 4)) return refuse();
    std::vector<std::pair<const uint8_t*, int32_t>> maskRuns(static_cast<size_t>(maskCountRead));
    for (auto& runs : maskRuns) {
        runs.second = r.I32();
        if (runs.second < 0) r.Fail();
        runs.first = r.PaddedBytes(runs.second);
        if (r.Failed()) return refuse();
    }
    const bool wantMasks = maskCountRead > 0 && (precise || !vectorFromGameData);
    std::vector<SpriteMask> decoded;
    if (wantMasks) {
        const int64_t maskSize = int64_t(maskWidth) * int64_t(maskHeight);
        if (maskWidth <= 0 || maskHeight <= 0 || maskSize > INT32_MAX) return refuse();
        // The size is only claimed: every mask's runs must cover it before
        // any of them takes memory.
        for (const auto& runs : maskRuns)
            if (runs.first == nullptr || MaskRunsCover(runs.first, runs.second, maskSize) < maskSize) return refuse();
        for (const auto& runs : maskRuns) {
            SpriteMask mask{int32_t(maskSize),
                            static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(maskSize), __FILE__, __LINE__, false))};
            if (mask.bytes == nullptr) {
                for (SpriteMask& m : decoded)
                    MemoryManager::Free(m.bytes);
                return refuse();
            }
            DecodeMaskRuns(runs.first, runs.second, mask.bytes, maskSize);
            decoded.push_back(mask);
        }
    }

    // The block is whole: the sprite takes it.
    vectorShapes = new VectorShape[items.size()];
    std::move(items.begin(), items.end(), vectorShapes);
    vectorShapeCount = itemCount;
    vectorFrames = timeline.release();

    if (maskCountRead > 0) {
        width = maskWidth;
        height = maskHeight;
        if (!vectorFromGameData) precise = true;
        if (precise) {
            FreeMasks();
            masks = static_cast<SpriteMask*>(
                MemoryManager::Alloc(sizeof(SpriteMask) * decoded.size(), __FILE__, __LINE__, true));
            std::copy(decoded.begin(), decoded.end(), masks);
            maskCount = int32_t(decoded.size());
            masksBuilt = true;
        }
    } else {
        width = TruncToInt(bounds[1]);
        height = TruncToInt(bounds[3]);
        if (!vectorFromGameData) precise = false;
    }
    if (!vectorFromGameData || precise) {
        if (!vectorFromGameData) {
            preload = true;
            bboxMode = BBOX_AUTOMATIC;
        }
        bbox[0] = float(TruncToInt(bounds[0]));
        bbox[1] = float(TruncToInt(bounds[2]));
        bbox[2] = float(TruncToInt(bounds[1]));
        bbox[3] = float(TruncToInt(bounds[3]));
        xOrigin = TruncToInt(xOriginGiven);
        yOrigin = TruncToInt(yOriginGiven);
    }
    frameCount = frames;
    transparent = true;

    // The culling radius reaches the box's farthest corner.
    double largest = 0.0;
    for (int xi : {0, 2}) {
        for (int yi : {1, 3}) {
            const double dx = double(bbox[xi]) - xOrigin, dy = double(bbox[yi]) - yOrigin;
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
        }
    }
    cullRadius = largest < 2147483647.0 ? int32_t(largest) : INT32_MAX;
    return true;
}
