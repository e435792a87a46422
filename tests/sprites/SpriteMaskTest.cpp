// Collision masks and bounding boxes: masks unpacked from the game data,
// built from pixels and shaped by sprite_collision_mask; boxes by mode; the
// box relative to an instance.
#include "SpriteTestUtil.h"
#include "support/GCTestWorld.h"

#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "image/Bitmap32.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"

#include <string>

namespace {
namespace sprite_mask_test {

using namespace datafile;
using namespace spritetest;

// Masks hold one byte per pixel in rows of width bytes; any nonzero byte is drawn as '#'.
std::string Row(const SpriteMask& mask, int32_t width, int32_t y)
{
    std::string row;
    for (int32_t x = 0; x < width; ++x)
        row += mask.bytes[y * width + x] ? '#' : '.';
    return row;
}

// A run-time sprite of frames drawn from text pictures ('#' opaque,
// '+' alpha 0x40, anything else transparent), one picture per frame.
class PixelSprite {
public:
    // Height is the first picture's row count and width its first row's length, so every picture
    // must have that size; one bitmap per frame goes into memory from MemoryManager.
    explicit PixelSprite(const std::vector<std::vector<std::string>>& frames)
    {
        sprite.height = static_cast<int32_t>(frames[0].size());
        sprite.width = static_cast<int32_t>(frames[0][0].size());
        sprite.frameCount = sprite.bitmapCount = static_cast<int32_t>(frames.size());
        sprite.bitmaps = static_cast<CBitmap32**>(
            MemoryManager::Alloc(sizeof(CBitmap32*) * frames.size(), __FILE__, __LINE__, true));
        for (size_t f = 0; f < frames.size(); ++f) {
            CBitmap32* bitmap = CBitmap32::CreateFilled(sprite.width, sprite.height, 0x0000FF);
            uint32_t* pixels = bitmap->Pixels();
            for (int32_t y = 0; y < sprite.height; ++y)
                for (int32_t x = 0; x < sprite.width; ++x) {
                    const char c = frames[f][y][x];
                    // Alpha is the top byte: '#' is 0xFF, '+' is 0x40 and every other character 0,
                    // all over the same colour, so only alpha tells the pixels apart.
                    pixels[y * sprite.width + x] = c == '#' ? 0xFF0000FFu : c == '+' ? 0x400000FFu : 0x000000FFu;
                }
            sprite.bitmaps[f] = bitmap;
        }
    }
    CSprite sprite;
};

std::vector<std::string> Picture(const SpriteMask* mask, int32_t width, int32_t height)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y)
        rows.push_back(Row(*mask, width, y));
    return rows;
}

// Boxes are in left, top, right, bottom order.
void ExpectBox(const float* box, float l, float t, float r, float b)
{
    EXPECT_EQ(box[0], l);
    EXPECT_EQ(box[1], t);
    EXPECT_EQ(box[2], r);
    EXPECT_EQ(box[3], b);
}

TEST(SpriteMaskTest, FileMasksUnpackMostSignificantBitFirst)
{
    // A 10-pixel-wide frame: rows of 2 bytes; pixel 8 is the top bit of the second byte.
    std::vector<uint8_t> first(30, 0), second(30, 0);
    first[0 * 10 + 0] = 1;
    first[1 * 10 + 8] = 1;
    first[2 * 10 + 9] = 1;
    second[1 * 10 + 7] = 1;
    DataFile df;
    StartFile(df, true);
    SpriteRecord s;
    s.name = "spr_bits";
    s.width = 10;
    s.height = 3;
    s.masks = {first, second};
    WriteSprites(df, {s});
    Image image(df.Build());
    // Ten pixels take two bytes a row: row 0 sets the top bit of byte 0 (0x80), row 1's pixel 8
    // the top bit of byte 1 (0x80), and row 2's pixel 9 the next bit (0x40).
    EXPECT_EQ(PackMask(10, 3, first), (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x80, 0x00, 0x40}));

    RulesScope rules(true);
    ASSERT_TRUE(ReadChunk(image, "SPRT", Sprite_Load));
    CSprite* sprite = Sprite_Data(0);
    EXPECT_EQ(sprite->MaskForFrame(0), nullptr) << "unpacked on first use";
    sprite->UnpackMasks();
    ASSERT_TRUE(sprite->masksBuilt);
    ASSERT_EQ(sprite->maskCount, 2);
    EXPECT_EQ(sprite->masks[0].size, 30);
    EXPECT_EQ(Picture(&sprite->masks[0], 10, 3), (std::vector<std::string>{"#.........", "........#.", ".........#"}));
    EXPECT_EQ(Picture(&sprite->masks[1], 10, 3), (std::vector<std::string>{"..........", ".......#..", ".........."}));
    // The record has masks but no frames, so the mask count cannot match a frame count.
    EXPECT_FALSE(sprite->oneMaskPerFrame) << "2 masks for 0 frames";
    // Masks wrap by their own count.
    EXPECT_EQ(sprite->MaskForFrame(3), &sprite->masks[1]);
    EXPECT_EQ(sprite->MaskForFrame(-1), &sprite->masks[1]);
    EXPECT_EQ(sprite->MaskForFrame(-2), &sprite->masks[0]);
    sprite->FreeMasks();
    EXPECT_EQ(sprite->MaskForFrame(0), nullptr);
    // After FreeMasks the packed masks from the file are still there to unpack again.
    sprite->UnpackMasks();
    EXPECT_EQ(sprite->maskCount, 2) << "unpacked again after being freed";
    Sprite_FreeAll();
}

// BuildMasks makes masks only when the sprite is both precise and transparent; the '+' pixel's
// alpha of 0x40 is enough to count.
TEST(SpriteMaskTest, MasksAreBuiltFromAlphaOnlyForPreciseSpritesWithTransparency)
{
    const std::vector<std::vector<std::string>> frames = {{"#..", ".+.", "..#"}};
    struct Case {
        const char* what;
        bool precise, transparent;
        bool built;
    } cases[] = {{"precise with transparency", true, true, true},
                 {"without transparency", true, false, false},
                 {"not precise", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelSprite p(frames);
        p.sprite.precise = c.precise;
        p.sprite.transparent = c.transparent;
        p.sprite.BuildMasks();
        ASSERT_EQ(p.sprite.masksBuilt, c.built);
        if (c.built) {
            EXPECT_EQ(Picture(p.sprite.MaskForFrame(0), 3, 3), (std::vector<std::string>{"#..", ".#.", "..#"}))
                << "any alpha counts";
        }
    }
}

// Every case starts from the manual box 7, 8, 9, 10 and origin (1, 0), so the manual case must
// leave it as it is and the cull radius must be recomputed from the new origin.
TEST(SpriteMaskTest, TheBoxFollowsItsMode)
{
    struct Case {
        const char* what;
        int32_t mode;
        bool transparent;
        std::vector<std::vector<std::string>> frames;
        float box[4];
    } cases[] = {
        {"automatic: every frame's opaque pixels",
         BBOX_AUTOMATIC,
         true,
         {{"....", "..#.", "...."}, {"....", "....", ".#.."}},
         {1, 1, 2, 2}},
        {"automatic, fully transparent: left above right", BBOX_AUTOMATIC, true, {{"....", "...."}}, {3, 1, 0, 0}},
        {"full image", BBOX_FULL, true, {{"....", "..#.", "...."}}, {0, 0, 3, 2}},
        {"automatic without transparency: still the opaque pixels",
         BBOX_AUTOMATIC,
         false,
         {{"....", "..#.", "...."}},
         {2, 1, 2, 1}},
        {"manual: kept", BBOX_MANUAL, true, {{"#..."}}, {7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelSprite p(c.frames);
        p.sprite.bboxMode = c.mode;
        p.sprite.transparent = c.transparent;
        p.sprite.bbox[0] = 7, p.sprite.bbox[1] = 8, p.sprite.bbox[2] = 9, p.sprite.bbox[3] = 10;
        p.sprite.xOrigin = 1;
        p.sprite.UpdateBBox();
        ExpectBox(p.sprite.bbox, c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_EQ(p.sprite.cullRadius, Sprite_CullRadius(p.sprite.width, p.sprite.height, 1, 0));
    }
    // A 64 x 48 sprite in the full-image mode, and one without frames.
    CSprite big;
    big.width = 64;
    big.height = 48;
    big.frameCount = 1;
    // The full-image mode runs to width - 1 and height - 1.
    big.SetBBoxMode(BBOX_FULL);
    ExpectBox(big.bbox, 0, 0, 63, 47);
    big.SetBBoxMode(7);
    EXPECT_EQ(big.bboxMode, BBOX_FULL) << "unknown modes are ignored";
    // With no frames the box falls back to all zeros.
    big.frameCount = 0;
    big.UpdateBBox();
    ExpectBox(big.bbox, 0, 0, 0, 0);
    const float manual[4] = {1, 2, 3, 4};
    big.SetBBox(manual);
    ExpectBox(big.bbox, 0, 0, 0, 0);  // only in the manual mode
    big.SetBBoxMode(BBOX_MANUAL);
    big.SetBBox(manual);
    ExpectBox(big.bbox, 1, 2, 3, 4);
}

struct ShapeCase {
    const char* what;
    int32_t shape;
    std::vector<std::string> mask;
};

// Shapes are tested against each pixel's index from the box centre: in the ellipse's top row, x =
// 2 gives 0.20 + 0.79 = 0.99 (inside) and x = 1 gives 0.44 + 0.79 = 1.23 (outside).
TEST(SpriteMaskTest, CollisionMaskShapesFillTheBox)
{
    // A 9 x 9 box: centre 4, radii 4.5, so no pixel lies on a shape's edge.
    const std::vector<std::string> blank(9, std::string(9, '.'));
    const float box[4] = {0, 0, 8, 8};
    const ShapeCase cases[] = {
        {"ellipse",
         MASK_ELLIPSE,
         {"..#####..", ".#######.", "#########", "#########", "#########", "#########", "#########", ".#######.",
          "..#####.."}},
        {"diamond",
         MASK_DIAMOND,
         {"....#....", "...###...", "..#####..", ".#######.", "#########", ".#######.", "..#####..", "...###...",
          "....#...."}},
        {"rectangle", MASK_RECTANGLE, std::vector<std::string>(9, std::string(9, '#'))},
        {"an unknown shape leaves the mask empty", 9, blank},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PixelSprite p({blank});
        // The first argument asks for a separate mask per frame; an unknown shape number still
        // marks the masks built, only empty.
        p.sprite.CollisionMask(true, BBOX_MANUAL, box, c.shape, 0);
        ASSERT_TRUE(p.sprite.masksBuilt);
        EXPECT_EQ(Picture(p.sprite.MaskForFrame(0), 9, 9), c.mask);
    }
    // A box inside the frame leaves the rest empty.
    PixelSprite inner({blank});
    const float small[4] = {2, 3, 4, 3};
    // The box's bounds are inclusive: left 2 to right 4 on row 3 alone.
    inner.sprite.CollisionMask(true, BBOX_MANUAL, small, MASK_RECTANGLE, 0);
    EXPECT_EQ(Row(*inner.sprite.MaskForFrame(0), 9, 3), "..###....");
    EXPECT_EQ(Row(*inner.sprite.MaskForFrame(0), 9, 4), ".........");
}

TEST(SpriteMaskTest, EllipseAndDiamondOnAnEvenBox)
{
    // The two examples worked by hand: centre 4.5, radius 5.
    const std::vector<std::string> blank(10, std::string(10, '.'));
    const float box[4] = {0, 0, 9, 9};
    PixelSprite p({blank});
    // Ellipse: ((x - 4.5) / 5)^2 + ((y - 4.5) / 5)^2 must be below 1; diamond: the sum of the two
    // absolute ratios must be.
    p.sprite.CollisionMask(true, BBOX_MANUAL, box, MASK_ELLIPSE, 0);
    const SpriteMask* ellipse = p.sprite.MaskForFrame(0);
    EXPECT_EQ(ellipse->bytes[4 * 10 + 0], 1) << "(0, 4): 0.82";
    EXPECT_EQ(ellipse->bytes[0], 0) << "(0, 0): 1.62";
    p.sprite.CollisionMask(true, BBOX_MANUAL, box, MASK_DIAMOND, 0);
    const SpriteMask* diamond = p.sprite.MaskForFrame(0);
    EXPECT_EQ(diamond->bytes[1 * 10 + 4], 1) << "(4, 1): 0.8";
    EXPECT_EQ(diamond->bytes[1 * 10 + 1], 0) << "(1, 1): 1.4";
}

TEST(SpriteMaskTest, CollisionMaskBoxesAndTolerance)
{
    // A manual box is clamped into the frame.
    CSprite big;
    big.width = 64;
    big.height = 48;
    big.frameCount = 1;
    // The left edge -5 becomes 0, the right edge 100 becomes 63 and the bottom 200 becomes 47; the
    // top 2 is inside and kept.
    const float wide[4] = {-5, 2, 100, 200};
    big.CollisionMask(true, BBOX_MANUAL, wide, MASK_RECTANGLE, 0);
    ExpectBox(big.bbox, 0, 2, 63, 47);
    EXPECT_EQ(big.bboxMode, BBOX_MANUAL);
    EXPECT_EQ(big.MaskForFrame(0)->bytes[2 * 64 + 63], 1);
    EXPECT_EQ(big.MaskForFrame(0)->bytes[1 * 64], 0);

    // Precise masks and the automatic box count alpha above the tolerance only.
    PixelSprite p({{"+...", ".#..", "...+"}});
    const float unused[4] = {};
    // A pixel counts only when its alpha is above the tolerance: at 0x40 the '+' pixels drop out,
    // at 0x3F they count.
    p.sprite.CollisionMask(true, BBOX_AUTOMATIC, unused, MASK_PRECISE, 0x40u << 24);
    ExpectBox(p.sprite.bbox, 1, 1, 1, 1);
    EXPECT_EQ(Picture(p.sprite.MaskForFrame(0), 4, 3), (std::vector<std::string>{"....", ".#..", "...."}));
    p.sprite.CollisionMask(true, BBOX_AUTOMATIC, unused, MASK_PRECISE, 0x3Fu << 24);
    ExpectBox(p.sprite.bbox, 0, 0, 3, 2);
    p.sprite.CollisionMask(true, BBOX_AUTOMATIC, unused, MASK_PRECISE, 0xFFu << 24);
    // Unlike UpdateBBox, an empty result here leaves a zero box, not an inverted one.
    ExpectBox(p.sprite.bbox, 0, 0, 0, 0);  // no pixel qualifies
}

// With shared masks, each later frame's mask is its own pixels ORed with frame 0's only, not with
// every earlier frame.
TEST(SpriteMaskTest, SharedMasksMergeTheFirstFrameIntoEachLaterOne)
{
    PixelSprite p({{"#..", "...", "..."}, {"...", ".#.", "..."}, {"...", "...", "..#"}});
    const float unused[4] = {};
    p.sprite.CollisionMask(false, BBOX_FULL, unused, MASK_PRECISE, 0);
    ASSERT_EQ(p.sprite.maskCount, 3);
    EXPECT_EQ(Picture(p.sprite.MaskForFrame(2), 3, 3), (std::vector<std::string>{"#..", "...", "..#"}))
        << "frame 2 and frame 0, not frame 1";
    EXPECT_EQ(Picture(p.sprite.MaskForFrame(1), 3, 3), (std::vector<std::string>{"#..", ".#.", "..."}));
    p.sprite.CollisionMask(true, BBOX_FULL, unused, MASK_PRECISE, 0);
    EXPECT_EQ(Picture(p.sprite.MaskForFrame(2), 3, 3), (std::vector<std::string>{"...", "...", "..#"}));
}

// A sprite whose entries it does not own, here one zeroed entry, is left unchanged by both
// CollisionMask and BuildMasks, so its mode stays at the default automatic.
TEST(SpriteMaskTest, SpritesOfTheGameDataChangeOnlyThroughACopy)
{
    uint8_t entry[22] = {};
    TPageEntry* entries[1] = {reinterpret_cast<TPageEntry*>(entry)};
    CSprite s;
    s.width = s.height = 4;
    s.frameCount = 1;
    s.tpageEntries = static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(entries), __FILE__, __LINE__, true));
    s.tpageEntries[0] = entries[0];
    const float box[4] = {0, 0, 1, 1};
    s.CollisionMask(true, BBOX_MANUAL, box, MASK_RECTANGLE, 0);
    EXPECT_FALSE(s.masksBuilt);
    EXPECT_EQ(s.bboxMode, BBOX_AUTOMATIC) << "nothing changed";
    s.BuildMasks();
    EXPECT_FALSE(s.masksBuilt);
}

struct BoxCase {
    const char* what;
    float scaleX, scaleY;
    bool wholePixel;
    bool nineSlice;
    float box[4];
    float out[4];
};

// Uses the GC world because nine-slice settings are GC objects, collected when the world ends.
class SpriteBoundingBox : public gctest::GCWorldTest {};

// On a 32 x 32 sprite with origin 16, the box's right and bottom edges are taken one past their
// pixel: scale 2 gives (0 - 16) * 2 = -32 and (32 - 16) * 2 = 32, a negative scale swaps the two
// sides, and whole pixels take 1 from right and bottom.
TEST_F(SpriteBoundingBox, TheBoxRelativeToAnInstance)
{
    const BoxCase cases[] = {
        {"scaled, flipped vertically", 2, -1, false, false, {0, 0, 31, 31}, {-32, -16, 32, 16}},
        {"the same with whole pixels", 2, -1, true, false, {0, 0, 31, 31}, {-32, -16, 31, 15}},
        {"flipped horizontally: the swap truncates", -1.5f, 1, false, false, {1, 0, 30, 31}, {-22.5f, -16, 22, 16}},
        {"nine-slice, the full box with whole pixels", 3, 2, true, true, {0, 0, 31, 31}, {-48, -32, 47, 31}},
        {"nine-slice, an inner box stretched", 2, 1, false, true, {4, 2, 27, 29}, {-28, -14, 28, 14}},
        {"nine-slice, shrunk below its insets", 0.25f, 1, false, true, {10, 0, 31, 31}, {4, -16, 4, 16}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSprite s;
        s.width = s.height = 32;
        s.xOrigin = s.yOrigin = 16;
        std::copy(c.box, c.box + 4, s.bbox);
        CNineSliceData* settings = nullptr;
        if (c.nineSlice) {
            settings = new CNineSliceData();
            settings->left = settings->top = 8;
            settings->right = settings->bottom = 8;
            settings->enabled = true;
            s.nineSlice = settings;  // unreachable: the world's end collects it
        }
        float out[4];
        s.ComputeBoundingBox(out, c.scaleX, c.scaleY, c.wholePixel);
        ExpectBox(out, c.out[0], c.out[1], c.out[2], c.out[3]);
        // A disabled nine-slice must give exactly the box that no nine-slice gives.
        if (settings != nullptr) {
            settings->enabled = false;
            float plain[4], expected[4];
            s.ComputeBoundingBox(plain, c.scaleX, c.scaleY, c.wholePixel);
            s.nineSlice = nullptr;
            s.ComputeBoundingBox(expected, c.scaleX, c.scaleY, c.wholePixel);
            ExpectBox(plain, expected[0], expected[1], expected[2], expected[3]);
        }
    }
}

// Frame 0's opaque pixels are (1, 1) and (2, 1); the sprite owns its two entries, each 4 x 3 at
// source (10 * i, 5).
TEST(SpriteMaskTest, AnAutomaticCollisionMaskTrimsTheSpritesOwnEntries)
{
    PixelSprite p({{"....", ".##.", "...."}, {"....", "....", "...."}});
    CSprite& s = p.sprite;
    s.ownsEntries = true;
    s.ownedEntryCount = 2;
    s.tpageEntries = static_cast<TPageEntry**>(MemoryManager::Alloc(2 * sizeof(TPageEntry*), __FILE__, __LINE__, true));
    for (int i = 0; i < 2; ++i) {
        s.tpageEntries[i] =
            static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
        *s.tpageEntries[i] = TPageEntry{int16_t(10 * i), 5, 4, 3, 0, 0, 4, 3, 4, 3, 7};
    }
    const float unused[4] = {};
    // Twice: trimming an entry again keeps it where it is.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        s.CollisionMask(true, BBOX_AUTOMATIC, unused, MASK_PRECISE, 0);
        const TPageEntry& e = *s.tpageEntries[0];
        // The entry is cut to the opaque pixels: source and target both move by (1, 1) and shrink
        // to 2 x 1, while the bounding size stays the frame's.
        EXPECT_EQ(e.srcX, 1);
        EXPECT_EQ(e.srcY, 6);
        EXPECT_EQ(e.targetX, 1);
        EXPECT_EQ(e.targetY, 1);
        EXPECT_EQ(e.srcW, 2);
        EXPECT_EQ(e.targetW, 2);
        EXPECT_EQ(e.srcH, 1);
        EXPECT_EQ(e.targetH, 1);
        EXPECT_EQ(e.boundingW, 4) << "the frame keeps its size";
        // The blank frame keeps its source, its target moves to 0, 0 and it shrinks to 1 x 1.
        const TPageEntry& blank = *s.tpageEntries[1];
        EXPECT_EQ(blank.srcX, 10);
        EXPECT_EQ(blank.targetX, 0);
        EXPECT_EQ(blank.targetW, 1);
        EXPECT_EQ(blank.targetH, 1);
    }
    // The box covers frame 0's pixels alone, since frame 1 has none.
    ExpectBox(s.bbox, 1, 1, 2, 1);
}

}  // namespace sprite_mask_test
}  // namespace
