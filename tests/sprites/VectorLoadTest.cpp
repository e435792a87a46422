// Reading vector data blocks: items, fills with their textures, frames,
// masks and what the sprite takes from them; blocks that end early or are
// damaged are refused or read without going outside them.
#include "SpriteDrawUtil.h"
#include "SpriteTestUtil.h"
#include "VectorFixtures.h"

#include "core/MemoryManager.h"
#include "graphics/D3DTexture.h"
#include "sprites/VectorSprite.h"
#include "support/XorShift.h"

#include <cstring>

namespace {
namespace vector_load_test {

using namespace spritetest;
using namespace vectortest;

// A fixture that loads blocks into sprites and keeps the outcome in loaded. The sprite is returned
// even when the load fails, so the tests can check what a refused load leaves behind.
class VectorLoadTest : public SpriteDrawTest {
protected:
    CSprite* Load(const std::vector<uint8_t>& block, float xOrigin = 0, float yOrigin = 0)
    {
        CSprite* s = NewSprite(1, 1, 0, 0);
        s->kind = SPRITE_VECTOR;
        // The sprite stays in the fixture's sprites list. Loops that make many sprites pop it off
        // once they are done with it.
        loaded = s->LoadVectorData(block.data(), block.size(), xOrigin, yOrigin);
        return s;
    }
    // Counts the pages that still exist, to show that refused blocks free the ramps they made.
    static int32_t LivePages()
    {
        int32_t live = 0;
        for (int32_t i = 0; i < GR_Texture_Count(); ++i)
            live += GR_Texture_Exists(i) ? 1 : 0;
        return live;
    }
    // Reads one 32-bit texel of a page, row by row.
    static uint32_t Texel(int32_t page, int32_t x, int32_t y)
    {
        const D3DTexture* t = GR_Texture_GetD3D(page);
        return t->pixels[size_t(y) * size_t(t->width) + size_t(x)];
    }
    // An item of the given type and nothing else, for checking how items of unknown type are kept.
    static VectorItemRecord Unknown(int32_t type)
    {
        VectorItemRecord item;
        item.type = type;
        return item;
    }
    // A block with every kind of item and fill, fringes and two masks.
    static VectorRecord Rich(int32_t formatVersion)
    {
        // Item 0 is a 2 x 1 bitmap with id 7.
        VectorItemRecord bitmap;
        bitmap.type = 2;
        bitmap.id = 7;
        bitmap.encoding = 9;
        bitmap.width = 2;
        bitmap.height = 1;
        bitmap.data = {1, 2, 3, 4, 5, 6, 7, 8};  // blue, green, red, alpha
        // The page entry only matters from format version 8, where the pixels go to a page rather
        // than a texture.
        bitmap.pageEntry = 0;
        // A fringed square under fill 0.
        VectorSubshapeRecord fringed = Square(0, 0, 100, 0);
        AddFringe(fringed);
        VectorSubshapeRecord lined = Square(0, 0, 100, -1);
        lined.line = 0;
        lined.lineVertices = lined.vertices;
        lined.lineTriangles = lined.triangles;
        lined.lineFringeEdges = {0, 1};
        lined.lineFringeOffsets = {0, -1, 0, -1, 0, 1, 0, 1};
        // Items: the bitmap, a shape with id 1, and an item of unknown type 5. Fills: a solid, a
        // linear gradient, a radial gradient, and a bitmap fill of id 7 in mode 1. Frame 0 places
        // the shape at depth 1 masking up to 3, the shape at depth 2, and the bitmap at depth 3.
        VectorRecord v = OneFrame(
            {bitmap,
             Shape(1,
                   {Solid(0xFF0000FFu), Gradient(0, {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}}),
                    Gradient(1, {{0, 0xFF0000FFu}, {255, 0xFF00FF00u}}), BitmapFill(7, 1)},
                   {fringed, Square(0, 0, 50, 1), Square(0, 0, 50, 2), Square(0, 0, 50, 3), lined}, {0xFF00FFFFu}),
             Unknown(5)},
            {Placed(1, 1, 3), Placed(1, 2), Placed(0, 3)}, formatVersion);
        // A second frame, so the frame count is 2.
        v.frameList.push_back({Placed(1, 1)});
        // Two masks of 4 x 2 bytes.
        v.maskWidth = 4;
        v.maskHeight = 2;
        v.masks = {{1, 1, 0, 0, 0, 0, 1, 1}, std::vector<uint8_t>(8, 1)};
        return v;
    }

    bool loaded = false;
};

TEST_F(VectorLoadTest, ItemsFillsAndFramesAreReadAsWritten)
{
    for (int32_t version : {6, 8}) {
        SCOPED_TRACE(version);
        // Origin (3, 4), which the cull radius test later relies on.
        CSprite* s = Load(VectorBlock(Rich(version)), 3, 4);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(s->vectorShapeCount, 3);
        const VectorShape& bitmap = s->vectorShapes[0];
        const VectorShape& shape = s->vectorShapes[1];
        EXPECT_EQ(bitmap.type, VECTOR_ITEM_BITMAP);
        // An item of unknown type keeps its type and has nothing to draw.
        EXPECT_EQ(s->vectorShapes[2].type, 5) << "an unknown item is kept empty";
        ASSERT_EQ(shape.groups.size(), 1u);
        const VectorStyleGroup& g = shape.groups[0];
        ASSERT_EQ(g.fills.size(), 4u);
        EXPECT_EQ(g.fills[0].type, VECTOR_FILL_SOLID);
        EXPECT_EQ(g.fills[0].colour, 0xFF0000FFu);
        // bitmapItem is the item's index 0, not its id 7.
        EXPECT_EQ(g.fills[3].bitmapItem, 0) << "the bitmap item of id 7";
        EXPECT_EQ(g.fills[3].bitmapMode, 1);
        ASSERT_EQ(g.subshapes.size(), 5u);
        EXPECT_EQ(g.subshapes[0].VertexCount(), 4);
        EXPECT_EQ(g.subshapes[0].TriangleCount(), 2);
        EXPECT_EQ(g.subshapes[0].fringeEdges.size(), 8u) << "fringes from format version 5";
        EXPECT_EQ(g.subshapes[4].lineFringeEdges.size(), 2u) << "line fringes from format version 6";
        EXPECT_EQ(g.lineColours, std::vector<uint32_t>({0xFF00FFFFu}));
        // From version 8 the bitmap stays on its page entry, and no texture is made.
        if (version >= 8) {
            EXPECT_EQ(bitmap.pageEntry, 0);
            EXPECT_EQ(bitmap.texture, nullptr) << "the pixels are on a page";
        } else {
            ASSERT_NE(bitmap.texture, nullptr) << "decoded at once";
            // Bytes 1, 2, 3 and 4, stored as blue, green, red and alpha, are kept with alpha high
            // and red low: 0x04 01 02 03, the same order as the colours where red is the low byte.
            EXPECT_EQ(Texel(bitmap.textureIndex, 0, 0), 0x04010203u) << "stored blue, green, red, alpha";
            EXPECT_EQ(Texel(bitmap.textureIndex, 1, 0), 0x08050607u);
        }
        ASSERT_NE(s->vectorFrames, nullptr);
        // Two frames: the one OneFrame made and the one Rich added.
        EXPECT_EQ(s->frameCount, 2);
        ASSERT_EQ(s->vectorFrames->frames[0].objects.size(), 3u);
        EXPECT_EQ(s->vectorFrames->frames[0].objects[0].clipDepth, 3);
        // 200 twips over 20 gives 10 pixels.
        EXPECT_FLOAT_EQ(s->vectorFrames->bounds[1], 10.0f) << "twips to pixels";
    }
}

TEST_F(VectorLoadTest, GradientsGetTheirRampsAsTextures)
{
    CSprite* s = Load(VectorBlock(Rich(6)));
    ASSERT_TRUE(loaded);
    const std::vector<VectorFill>& fills = s->vectorShapes[1].groups[0].fills;
    const VectorFill& linear = fills[1];
    const VectorFill& radial = fills[2];
    ASSERT_NE(linear.texture, nullptr);
    ASSERT_NE(radial.texture, nullptr);
    // The linear ramp is 256 x 1, one texel for each stop ratio.
    EXPECT_EQ(GR_Texture_Get(linear.textureIndex)->width, 256);
    EXPECT_EQ(GR_Texture_Get(linear.textureIndex)->height, 1);
    EXPECT_EQ(Texel(linear.textureIndex, 0, 0), 0xFF000000u);
    EXPECT_EQ(Texel(linear.textureIndex, 255, 0), 0xFFFFFFFFu);
    // At texel 128 each end weighs 128 out of 256. Alpha is 255 x 128 >> 8 + 255 x 128 >> 8 = 127
    // + 127 = 0xFE, and each colour byte is 0 + 127 = 0x7F.
    EXPECT_EQ(Texel(linear.textureIndex, 128, 0), 0xFE7F7F7Fu) << "each byte's two terms floored on their own";
    // The radial ramp is a 64 x 64 square, with the first stop at its centre.
    EXPECT_EQ(GR_Texture_Get(radial.textureIndex)->width, 64);
    EXPECT_EQ(Texel(radial.textureIndex, 31, 31), 0xFF0000FFu) << "the centre: the first stop";
    EXPECT_EQ(Texel(radial.textureIndex, 0, 0), 0xFF00FF00u) << "a corner, about 45 out: the last stop";
    // The textures go with the sprite.
    const int32_t pagesBefore = linear.textureIndex;
    // Clearing the sprite frees its ramp pages.
    s->Clear();
    EXPECT_FALSE(GR_Texture_Exists(pagesBefore));
}

TEST_F(VectorLoadTest, TheColourOfAGradientAtAPosition)
{
    VectorFill fill;
    // Two stops share ratio 10, so a span between them has no width.
    fill.stops = {{10, 0x000000FFu}, {10, 0x0000FF00u}, {138, 0xFFFFFFFFu}, {200, 0x00000000u}};
    struct Case {
        int32_t position;
        uint32_t colour;
    };
    const Case cases[] = {
        {5, 0x000000FFu},                        // below the first stop
        {-40, 0x000000FFu},                      // clamped to 0
        {10, 0x000000FFu},                       // at the first ratio: two stops of one ratio weigh nothing
        {74, 0x7F7FFE7Fu},                       // halfway: weight 128, each term floored on its own
        {138, 0xFFFFFFFFu}, {201, 0x00000000u},  // past the last stop
        {999, 0x00000000u},
    };
    // Position 74 lies halfway from 10 to 138, which gives weight 128 between 0x0000FF00 and
    // 0xFFFFFFFF. Green is 127 + 127 = 0xFE, and the other bytes are 0x7F.
    for (const Case& c : cases)
        EXPECT_EQ(VectorGradient_ColourAt(&fill, c.position), c.colour) << c.position;
    // A fill with no stops, and a null fill, both give 0.
    VectorFill none;
    EXPECT_EQ(VectorGradient_ColourAt(&none, 100), 0u);
    EXPECT_EQ(VectorGradient_ColourAt(nullptr, 100), 0u);
}

TEST_F(VectorLoadTest, TheSpriteTakesItsSizeBoxOriginAndMasksFromTheBlock)
{
    CSprite* s = Load(VectorBlock(Rich(6)), 3, 4);
    ASSERT_TRUE(loaded);
    // The size comes from the masks, 4 x 2, not from the bounds.
    EXPECT_EQ(s->width, 4) << "the masks' size";
    EXPECT_EQ(s->height, 2);
    EXPECT_TRUE(s->precise) << "a block of its own with masks is precise";
    ASSERT_TRUE(s->masksBuilt);
    ASSERT_EQ(s->maskCount, 2);
    EXPECT_EQ(std::vector<uint8_t>(s->masks[0].bytes, s->masks[0].bytes + 8),
              std::vector<uint8_t>({1, 1, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(s->bboxMode, BBOX_AUTOMATIC);
    // The automatic box is the bounds in pixels: 0 to 10 each way.
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), std::vector<float>({0, 0, 10, 10}));
    EXPECT_EQ(s->xOrigin, 3);
    EXPECT_EQ(s->yOrigin, 4);
    // From (3, 4) to (10, 10) the distance is sqrt(49 + 36), about 9.22, which is kept as 9.
    EXPECT_EQ(s->cullRadius, 9) << "from (3, 4) to the corner (10, 10)";

    // Without masks: the timeline's far edges, not precise.
    VectorRecord plain = Rich(6);
    plain.masks.clear();
    // Bounds in twips for -1 to 130.5 pixels across and 0 to 41.9 pixels down.
    plain.bounds = {-20, 130.5f * 20, 0, 41.9f * 20};
    s = Load(VectorBlock(plain), 0, 0);
    ASSERT_TRUE(loaded);
    // The width is the far edge 130.5 cut to 130, not right minus left. The height, 41.9, is cut
    // to 41 the same way.
    EXPECT_EQ(s->width, 130);
    EXPECT_EQ(s->height, 41);
    EXPECT_FALSE(s->precise);
    // The box takes the bounds' own left edge, -1.
    EXPECT_EQ(s->bbox[0], -1.0f);
}

TEST_F(VectorLoadTest, APositiveHeadWordIsVersion4WithItsJpegTables)
{
    // Format version 4 has JPEG tables ahead of its data.
    VectorRecord v = OneFrame({Shape(1, {Solid(0xFFFFFFFFu)}, {Square(0, 0, 10)})}, {Placed(0, 1)}, 4);
    v.jpegTables = std::vector<uint8_t>(16, 0xAB);
    const std::vector<uint8_t> block = VectorBlock(v);
    uint32_t head;
    // The block's first word is the tables' length, 16. A positive head word is what marks version
    // 4.
    std::memcpy(&head, block.data(), 4);
    EXPECT_EQ(head, 16u);
    CSprite* s = Load(block);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(s->vectorShapes[0].groups[0].subshapes[0].TriangleCount(), 2);
}

TEST_F(VectorLoadTest, TheObjectsColoursAreStoredBlueFirstAndKeptRedFirst)
{
    VectorObjectRecord o = Placed(0, 1);
    // Given in red, green, blue, alpha order.
    o.multipliers = {101, 102, 103, 104};
    o.adds = {-1, -2, -3, -4};
    const std::vector<uint8_t> block = VectorBlock(OneFrame({Shape(1, {Solid(0)}, {Square(0, 0, 10)})}, {o}));
    // The writer stores them blue first, so the test looks for this exact run of bytes in the
    // block.
    const int32_t stored[8] = {103, 102, 101, 104, -3, -2, -1, -4};
    EXPECT_NE(std::search(block.begin(), block.end(), reinterpret_cast<const uint8_t*>(stored),
                          reinterpret_cast<const uint8_t*>(stored) + sizeof(stored)),
              block.end());
    CSprite* s = Load(block);
    ASSERT_TRUE(loaded);
    const VectorObject& read = s->vectorFrames->frames[0].objects[0];
    // Read back in red-first order.
    EXPECT_EQ(std::vector<int32_t>(read.multipliers, read.multipliers + 4), std::vector<int32_t>({101, 102, 103, 104}));
    EXPECT_EQ(std::vector<int32_t>(read.adds, read.adds + 4), std::vector<int32_t>({-1, -2, -3, -4}));
    // The fringe adds are the adds with the first, red one set to 0.
    EXPECT_EQ(std::vector<int32_t>(read.fringeAdds, read.fringeAdds + 4), std::vector<int32_t>({0, -2, -3, -4}));
}

TEST_F(VectorLoadTest, IndicesOutsideTheirListsAreKeptAsNothingToDraw)
{
    struct Case {
        const char* what;
        void (*damage)(VectorRecord&);
        bool (*kept)(const CSprite*);
    };
    // The lambdas are static so the cases' lambdas, which capture nothing and convert to function
    // pointers, can still reach them.
    static auto sub = [](VectorRecord& v) -> VectorSubshapeRecord& { return v.items[0].groups[0].subshapes[0]; };
    static auto read = [](const CSprite* s) -> const VectorSubshape& {
        return s->vectorShapes[0].groups[0].subshapes[0];
    };
    const Case cases[] = {
        {"a fill index past the fills", [](VectorRecord& v) { sub(v).fill = 1; },
         [](const CSprite* s) { return read(s).fill == -1; }},
        {"a triangle past the vertices", [](VectorRecord& v) { sub(v).triangles[5] = 4; },
         [](const CSprite* s) { return read(s).fill == -1; }},
        {"an index beyond 16 bits", [](VectorRecord& v) { sub(v).triangles[0] = 0x10000; },
         [](const CSprite* s) { return read(s).fill == -1; }},
        {"a line index past the colours", [](VectorRecord& v) { sub(v).line = 1; },
         [](const CSprite* s) { return read(s).line == -1; }},
        {"a line triangle past the line vertices", [](VectorRecord& v) { sub(v).lineTriangles[1] = 9; },
         [](const CSprite* s) { return read(s).line == -1; }},
        {"a fringe edge past the offsets", [](VectorRecord& v) { sub(v).fringeOffsets.resize(6); },
         [](const CSprite* s) { return read(s).fringeEdges.empty(); }},
        {"an object's item past the items", [](VectorRecord& v) { v.frameList[0][0].item = 3; },
         [](const CSprite* s) { return s->vectorFrames->frames[0].objects[0].drawable == 0; }},
        {"a negative item", [](VectorRecord& v) { v.frameList[0][0].item = -1; },
         [](const CSprite* s) { return s->vectorFrames->frames[0].objects[0].drawable == 0; }},
        {"a bitmap id no earlier item has", [](VectorRecord& v) { v.items[0].groups[0].fills[0] = BitmapFill(1); },
         [](const CSprite* s) {
             // Fill 0 names bitmap id 1, which no earlier item carries.
             const VectorFill& f = s->vectorShapes[0].groups[0].fills[0];
             // The fill stays a bitmap fill but points at no item.
             return f.type == VECTOR_FILL_BITMAP && f.bitmapItem == -1;
         }},
    };
    // Fringes are on so that damage to the fringe edges shows up in the vertex count.
    VectorSprite_SetAAEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fringed square that also has a line, so every kind of index can be damaged.
        VectorSubshapeRecord square = Square(0, 0, 100);
        AddFringe(square);
        square.line = 0;
        square.lineVertices = square.vertices;
        square.lineTriangles = square.triangles;
        VectorRecord v = OneFrame({Shape(1, {Solid(0xFFFFFFFFu)}, {square}, {0xFFFFFFFFu})}, {Placed(0, 1)});
        // The undamaged block is loaded first, to give a baseline count.
        CSprite* fine = Load(VectorBlock(v));
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(c.kept(fine)) << "the undamaged block";
        fine->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        // The vertex count of the whole undamaged drawing.
        const size_t whole = AllVertices().size();
        c.damage(v);
        // The damaged block still loads. Only the part with the bad index is dropped.
        CSprite* s = Load(VectorBlock(v));
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(c.kept(s));
        s->DrawVector(0, 0, 0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        // Drawing the damaged block gives fewer vertices than the whole.
        EXPECT_LT(AllVertices().size(), whole) << "the damaged part is not drawn";
    }
    VectorSprite_SetAAEnabled(false);
}

TEST_F(VectorLoadTest, ABlockThatEndsEarlyIsRefusedWhereverItEnds)
{
    // One pass for each format, 4 included, to cover the JPEG table path.
    for (int32_t version : {4, 6, 8}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> block = VectorBlock(Rich(version));
        const int32_t pages = LivePages();
        // Every prefix of the block, from empty to one byte short, must be refused.
        for (size_t size = 0; size < block.size(); ++size) {
            // A copy of exactly that size, so reading past it is a sanitizer error.
            std::vector<uint8_t> cut(block.begin(), block.begin() + ptrdiff_t(size));
            CSprite* s = Load(cut);
            ASSERT_FALSE(loaded) << size << " of " << block.size();
            // A refused load leaves the sprite with no shapes and no frames.
            EXPECT_EQ(s->vectorShapes, nullptr);
            EXPECT_EQ(s->vectorFrames, nullptr);
            // Each cut sprite is dropped again before the next size.
            sprites.pop_back();
        }
        // No page outlives the refused loads.
        EXPECT_EQ(LivePages(), pages) << "the ramps of refused blocks are freed";
        // The whole block still loads after all the refusals.
        Load(block);
        EXPECT_TRUE(loaded);
    }
    // A default sprite refuses null data of size 0.
    CSprite s;
    EXPECT_FALSE(s.LoadVectorData(nullptr, 0, 0, 0));
}

// Masks are only as large as their runs can fill: one run byte covers at most
// 128 mask bytes. A block claiming masks of 100 MB over a few run bytes is
// refused before any mask takes memory; runs that just cover a mask load.
TEST_F(VectorLoadTest, MasksLargerThanTheirRunsCanCoverAreRefusedBeforeAllocation)
{
    VectorRecord claims = Rich(6);
    // 10 x 10,000,000 bytes, which is 100 MB for each mask.
    claims.maskWidth = 10;
    claims.maskHeight = 10000000;
    // The heap peak is reset so that only this load is measured.
    MemoryManager::ResetHeapPeak();
    const int64_t before = MemoryManager::HeapPeak();
    CSprite* s = Load(VectorBlock(claims));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(s->masksBuilt);
    // The load stays under 1 MiB of peak heap.
    EXPECT_LT(MemoryManager::HeapPeak() - before, int64_t{1} << 20);

    // 256 bytes of ones and 1 of zero: three run bytes cover exactly 257.
    VectorRecord exact = Rich(6);
    // 256 ones and a final zero, which three run bytes cover exactly.
    exact.maskWidth = 257;
    exact.maskHeight = 1;
    std::vector<uint8_t> mask(257, 1);
    mask[256] = 0;
    exact.masks = {mask};
    s = Load(VectorBlock(exact));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(s->maskCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(s->masks[0].bytes, s->masks[0].bytes + 257), mask);
    // One byte more than they cover, and they are short.
    exact.maskWidth = 258;
    Load(VectorBlock(exact));
    EXPECT_FALSE(loaded);
}

TEST_F(VectorLoadTest, DamagedBlocksLoadOrAreRefusedAndDrawWithinThemselves)
{
    // Boundary words such as 0, 16-bit limits, sign bits and all ones.
    const uint32_t extremes[] = {0, 1, 2, 3, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x40000000u};
    // A fixed seed, so a failing mutation can be found again.
    testsupport::XorShift random(19);
    for (int32_t version : {6, 8}) {
        const std::vector<uint8_t> block = VectorBlock(Rich(version));
        int accepted = 0;
        for (int mutation = 0; mutation < 1500; ++mutation) {
            SCOPED_TRACE(mutation);
            std::vector<uint8_t> damaged = block;
            // One to three words are changed in each copy.
            const uint32_t changes = 1 + random.Below(3);
            for (uint32_t i = 0; i < changes; ++i) {
                // The offset is a multiple of 4, so a whole word is overwritten.
                const size_t word = random.Below(uint32_t(damaged.size() / 4)) * 4;
                // Half of the new words are extremes and half are random.
                const uint32_t value = random.Below(2) ? extremes[random.Below(10)] : random.Next();
                std::memcpy(damaged.data() + word, &value, 4);
            }
            // One copy in four is also cut short at a random length.
            if (random.Below(4) == 0) damaged.resize(random.Below(uint32_t(damaged.size())));
            CSprite* s = Load(damaged);
            if (loaded) {
                ++accepted;
                // Accepted blocks are drawn with fringes on or off at random.
                VectorSprite_SetAAEnabled(random.Below(2) == 1);
                // Up to four frames are drawn, each turned 15 degrees.
                for (int32_t frame = 0; frame < s->frameCount && frame < 4; ++frame)
                    s->DrawVector(frame, 0, 0, 20, 20, 1, 1, 15, 0xFFFFFF, 1);
                // The vertices are read so that the whole output is walked.
                AllVertices();
            }
            sprites.pop_back();
        }
        VectorSprite_SetAAEnabled(false);
        // At least some damaged blocks must load, so the drawing path actually runs.
        EXPECT_GT(accepted, 0);
    }
}

TEST_F(VectorLoadTest, AVectorRecordOfTheGameDataIsReadAtLoadAndADamagedOneFailsTheChunk)
{
    RulesScope rules(true);
    // Builds a game data file holding one vector sprite record, precise or not, around Rich(6).
    auto build = [](bool precise) {
        datafile::DataFile df;
        StartFile(df, true);
        datafile::SpriteRecord vector;
        vector.name = "spr_vector";
        vector.versioned = true;
        vector.kind = 1;
        vector.collisionKind = precise ? 1 : 0;
        vector.vector = Rich(6);
        vector.vector.vectorVersion = 7;
        datafile::WriteSprites(df, {vector});
        return Image(df.Build());
    };
    for (bool precise : {false, true}) {
        Image image = build(precise);
        // The SPRT chunk reads the vector data at load.
        ASSERT_TRUE(ReadChunk(image, "SPRT", Sprite_Load));
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->vectorFromGameData);
        EXPECT_EQ(s->frameCount, 2);
        EXPECT_EQ(s->vectorShapeCount, 3);
        // Masks are built only when the record asks for precise collision.
        EXPECT_EQ(s->masksBuilt, precise) << "masks only for a precise record";
        EXPECT_EQ(s->width, 4);
        Sprite_FreeAll();
    }
    // The item count claims more than the file holds.
    Image image = build(false);
    // The block's place in the first SPRT record. Its second word is the item count.
    const uint32_t block = image.Record("SPRT", 0) + 84 + 4;
    // An item count far beyond the file's size.
    image.PutU32(block + 4, 0x7FFFFFF0u);
    ConsoleCapture console;
    // The damaged block fails the whole chunk, and a debug line naming the vector data is logged.
    EXPECT_FALSE(ReadChunk(image, "SPRT", Sprite_Load));
    EXPECT_TRUE(console.debug.Contains("vector data")) << console.debug.Text();
    Sprite_FreeAll();
}

}  // namespace vector_load_test
}  // namespace
