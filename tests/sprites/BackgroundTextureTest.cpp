// Backgrounds with textures of their own, and drawing through the entry or
// the texture.
#include "graphics/DrawTestUtil.h"

#include "graphics/GraphicsTexture.h"
#include "image/Bitmap32.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"

namespace {
namespace background_texture_test {

// Adds nothing to DrawRecordingTest; the tests read what was drawn through AllVertices and measure
// it with ExtentOf.
class BackgroundTextureTest : public DrawRecordingTest {};

// Follows one background through its whole life: a texture made from the bitmap, an entry made
// over that texture, then Clear freeing both, and finally an entry that is not its own.
TEST_F(BackgroundTextureTest, ABackgroundWithABitmapMakesItsTextureAndAnEntryOfItsOwn)
{
    CBackground b;
    b.bitmap = CBitmap32::CreateFilled(4, 2, 0x00FF00);
    b.CreateTexture();
    // The page id is saved now, because once an entry exists GetTexture no longer returns it.
    const int32_t page = b.textureId;
    ASSERT_TRUE(GR_Texture_Exists(page));
    EXPECT_EQ(b.GetTexture(), page) << "the texture id without an entry";
    b.EnsureEntry();
    ASSERT_NE(b.entry, nullptr);
    EXPECT_TRUE(b.ownsEntry);
    const TPageEntry& e = *b.entry;
    // The entry covers the whole 4 x 2 bitmap at the origin: source, target and bounding sizes are
    // all 4 x 2, on the texture's page.
    EXPECT_EQ(std::vector<int16_t>({e.srcX, e.srcY, e.srcW, e.srcH, e.targetX, e.targetY, e.targetW, e.targetH,
                                    e.boundingW, e.boundingH, e.page}),
              std::vector<int16_t>({0, 0, 4, 2, 0, 0, 4, 2, 4, 2, int16_t(page)}));
    EXPECT_TRUE(TPageEntry_IsRegistered(b.entry)) << "scripts may hand it back";
    // With an entry present, GetTexture hands out the entry's address in place of the page id.
    EXPECT_EQ(b.GetTexture(), reinterpret_cast<intptr_t>(b.entry));
    // The pointer is kept so the registry can still be asked about it after Clear has let it go.
    TPageEntry* owned = b.entry;
    b.Clear();
    EXPECT_FALSE(GR_Texture_Exists(page));
    EXPECT_FALSE(TPageEntry_IsRegistered(owned));
    EXPECT_EQ(b.textureId, -1);
    EXPECT_EQ(b.GetTexture(), -1);

    // An entry of the game data is kept.
    TPageEntry data{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0};
    // An entry that ownsEntry does not claim is left in place by EnsureEntry, even though a new
    // bitmap is set.
    b.entry = &data;
    b.bitmap = CBitmap32::CreateFilled(2, 2, 0);
    b.EnsureEntry();
    EXPECT_EQ(b.entry, &data);
    // The entry is dropped so that b no longer points at this stack value when it is destroyed.
    b.entry = nullptr;
}

TEST_F(BackgroundTextureTest, DrawingGoesThroughTheEntryOrTheTextureAndTakesDegrees)
{
    CBackground b;
    b.bitmap = CBitmap32::CreateFilled(8, 4, 0xFFFFFF);
    b.CreateTexture();
    // No entry exists yet, so this draw goes through the texture. The second draw goes through the
    // entry, and both must give the same 8 x 4 extent.
    b.DrawPart(0, 0, 8, 4, 10, 10, 1, 1, 0xFFFFFF, 1);
    const std::vector<EmittedVertex> byTexture = AllVertices();
    b.EnsureEntry();
    b.DrawPart(0, 0, 8, 4, 10, 10, 1, 1, 0xFFFFFF, 1);
    const std::vector<EmittedVertex> byEntry = AllVertices();
    ASSERT_FALSE(byTexture.empty());
    ASSERT_EQ(byTexture.size(), byEntry.size());
    const Extent a = ExtentOf(byTexture), e = ExtentOf(byEntry);
    EXPECT_FLOAT_EQ(a.right - a.left, 8);
    EXPECT_FLOAT_EQ(e.right - e.left, 8);
    EXPECT_FLOAT_EQ(e.bottom - e.top, 4);

    // A 90 degree turn swaps the extent, so the 8 x 4 part covers 4 wide by 8 tall.
    b.DrawGeneral(0, 0, 8, 4, 10, 10, 1, 1, 90, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    const Extent turned = ExtentOf(AllVertices());
    EXPECT_NEAR(turned.right - turned.left, 4, 1e-4) << "a quarter turn";
    EXPECT_NEAR(turned.bottom - turned.top, 8, 1e-4);
}

// The second texture slot is -1, so Clear has one real texture to free and one empty slot to pass
// over.
TEST_F(BackgroundTextureTest, ClearingASpriteFreesTheTexturesItMade)
{
    std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    CSprite s;
    s.textureCount = 2;
    s.textures = static_cast<int32_t*>(MemoryManager::Alloc(2 * sizeof(int32_t), __FILE__, __LINE__, true));
    s.textures[0] = GR_Texture_Create(2, 2, pixels.data(), 16);
    s.textures[1] = -1;
    s.frameCount = 2;
    const int32_t page = s.textures[0];
    ASSERT_TRUE(GR_Texture_Exists(page));
    // With two frames, frame 2 gives slot 0's page, so the index wraps by the frame count.
    EXPECT_EQ(s.GetTexture(2), page);
    EXPECT_EQ(s.GetTexture(1), -1);
    s.Clear();
    EXPECT_FALSE(GR_Texture_Exists(page));
    EXPECT_EQ(s.textures, nullptr);
}

}  // namespace background_texture_test
}  // namespace
