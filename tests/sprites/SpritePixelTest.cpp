// Sprites on the real OpenGL device, drawn headless through SDL's offscreen
// driver: what lands on screen for a turned and scaled frame, a nine-slice
// grid at two sizes and a vector shape's fill.
#include "VectorFixtures.h"

#include "core/GameRules.h"
#include "graphics/DrawTestUtil.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "support/GCTestWorld.h"
#include "support/OffscreenPixelTest.h"

#include <memory>

namespace {
namespace sprite_pixel_test {

constexpr uint32_t kClear = 0xFF402010u;  // red 0x10, green 0x20, blue 0x40
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

class SpritePixelTest : public kiln::test::OffscreenPixelTest<64, 48, gctest::GCWorldTest> {
protected:
    void SetUp() override
    {
        g_NewerRules = true;
        OffscreenPixelTest::SetUp();
        if (HasFatalFailure()) return;
        ClearWholeScreen(kClear);
    }
    void TearDown() override
    {
        sprites.clear();
        OffscreenPixelTest::TearDown();
        GameRules_Reset();
    }

    // A one-frame sprite of w x h pixels (red, green, blue, alpha bytes).
    CSprite* Sprite(int32_t w, int32_t h, const std::vector<uint32_t>& pixels)
    {
        const int32_t page = GR_Texture_Create(w, h, pixels.data(), w * h * 4);
        sprites.push_back(std::make_unique<CSprite>());
        CSprite* s = sprites.back().get();
        s->width = w;
        s->height = h;
        s->frameCount = 1;
        s->tpageEntries =
            static_cast<TPageEntry**>(MemoryManager::Alloc(sizeof(TPageEntry*), __FILE__, __LINE__, true));
        auto* e = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
        *e = TPageEntry{0,          0,          int16_t(w), int16_t(h),   0, 0, int16_t(w),
                        int16_t(h), int16_t(w), int16_t(h), int16_t(page)};
        s->tpageEntries[0] = e;
        s->ownsEntries = true;
        s->ownedEntryCount = 1;
        s->cullRadius = Sprite_CullRadius(w, h, 0, 0);
        return s;
    }
    std::vector<std::unique_ptr<CSprite>> sprites;
};

TEST_F(SpritePixelTest, AFrameScaledAndTurnedAboutItsOrigin)
{
    CSprite* s = Sprite(4, 4, std::vector<uint32_t>(16, kRed));
    // 16 x 8 once scaled; a quarter turn stands it up: x 32..40, y 8..24.
    s->Draw(0, 32, 24, 4, 2, 90, 0xFFFFFF, 1);
    EXPECT_EQ(Screen(36, 16), kRed);
    EXPECT_EQ(Screen(36, 10), kRed);
    EXPECT_EQ(Screen(36, 27), kClear);
    EXPECT_EQ(Screen(29, 16), kClear);
    EXPECT_EQ(Screen(43, 16), kClear);
    EXPECT_EQ(Screen(36, 5), kClear);
}

TEST_F(SpritePixelTest, ANineSliceGridKeepsItsCornersAtTwoSizes)
{
    // 12 x 12: 4-pixel red corners, green edges, a blue centre.
    std::vector<uint32_t> pixels(144);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool edgeX = x < 4 || x >= 8, edgeY = y < 4 || y >= 8;
            pixels[size_t(y * 12 + x)] = edgeX && edgeY ? kRed : (edgeX || edgeY ? kGreen : kBlue);
        }
    }
    CSprite* s = Sprite(12, 12, pixels);
    auto* nine = new CNineSliceData();
    nine->left = nine->top = nine->right = nine->bottom = 4;
    nine->enabled = true;
    s->SetNineSlice(nine);
    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    // At 24 x 24 from (2, 2), and at 28 x 12 from (32, 30).
    s->DrawStretched(0, 2, 2, 24, 24, 0xFFFFFF, 1);
    s->DrawStretched(0, 32, 30, 28, 12, 0xFFFFFF, 1);
    const Probe probes[] = {
        {3, 3, kRed},    {24, 24, kRed},  {14, 3, kGreen},  {3, 14, kGreen},  {14, 14, kBlue},
        {11, 14, kBlue}, {33, 31, kRed},  {58, 40, kRed},   {46, 31, kGreen}, {46, 40, kGreen},
        {46, 36, kBlue}, {37, 36, kBlue}, {27, 14, kClear}, {61, 36, kClear},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(Screen(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(SpritePixelTest, AVectorShapeIsFilledWithItsColour)
{
    using namespace vectortest;
    // A 20 x 20 pixel square of 400 twips.
    const std::vector<uint8_t> block =
        VectorBlock(OneFrame({Shape(1, {Solid(0xFF3366CCu)}, {Square(0, 0, 400)})}, {Placed(0, 1)}));
    sprites.push_back(std::make_unique<CSprite>());
    CSprite* s = sprites.back().get();
    s->kind = SPRITE_VECTOR;
    ASSERT_TRUE(s->LoadVectorData(block.data(), block.size(), 0, 0));
    s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    // Each byte through a white draw colour: (byte x 255) >> 8, alpha 254.
    EXPECT_TRUE(Near(Screen(20, 20), 0xFF3265CBu, 2)) << std::hex << Screen(20, 20);
    EXPECT_EQ(Screen(32, 20), kClear);
    EXPECT_EQ(Screen(20, 32), kClear);
}

TEST_F(SpritePixelTest, AMaskLayerClipsThroughTheStencilOfASurface)
{
    using namespace vectortest;
    // A 10-pixel mask up to depth 5 over a red 20-pixel square at depth 2; a
    // green square at depth 6, 15 pixels in, is not clipped.
    VectorObjectRecord green = Placed(2, 6, 0, 300, 300);
    const std::vector<uint8_t> block = VectorBlock(
        OneFrame({Shape(1, {Solid(0xFFFFFFFFu)}, {Square(0, 0, 200)}), Shape(2, {Solid(kRed)}, {Square(0, 0, 400)}),
                  Shape(3, {Solid(kGreen)}, {Square(0, 0, 200)})},
                 {Placed(0, 1, 5), Placed(1, 2), green}));
    sprites.push_back(std::make_unique<CSprite>());
    CSprite* s = sprites.back().get();
    s->kind = SPRITE_VECTOR;
    ASSERT_TRUE(s->LoadVectorData(block.data(), block.size(), 0, 0));
    const int32_t surface = Surface_Create(48, 48, -1);
    ASSERT_EQ(Surface_PushTarget(0, surface), 1);
    GR_D3D_Clear(kClear, 1.0f, 0, 7);
    s->DrawVector(0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ASSERT_TRUE(Surface_PopTarget());
    auto pixel = [&](int32_t x, int32_t y) {
        uint8_t* p = Surface_ReadPixels(surface, x, y, 1, 1);
        uint32_t v = 0;
        if (p != nullptr) std::memcpy(&v, p, 4);
        MemoryManager::Free(p);
        return v;
    };
    EXPECT_TRUE(Near(pixel(15, 15), kRed, 2)) << std::hex << pixel(15, 15) << " inside the mask";
    EXPECT_EQ(pixel(24, 15), kClear) << "outside the mask";
    EXPECT_EQ(pixel(15, 24), kClear);
    EXPECT_TRUE(Near(pixel(30, 30), kGreen, 2)) << std::hex << pixel(30, 30) << " past the mask's depth";
    EXPECT_EQ(pixel(40, 40), kClear);
    Surface_Free(surface, true);
}

}  // namespace sprite_pixel_test
}  // namespace
