// What the world hands sprite drawing of an instance.
#include "ObjectTestUtil.h"

#include "world/Instance.h"
#include "world/RoomRun.h"
#include "world/SpriteDrawHooks.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"

#include <gtest/gtest.h>

namespace {
namespace sprite_draw_hooks_test {

// Each image field gets a distinct value, so a field that Instance_SpriteView drops or swaps shows
// up as a mismatch. The negative yscale (-3) and the fractional image_index (2.5) must come
// through unchanged.
TEST(SpriteDrawHooksTest, DrawingReadsWhatTheInstanceShows)
{
    AssetScope assets;
    LoadedGame game(BuildGame({}));
    ASSERT_TRUE(game.loaded);
    auto* instance = new CInstance(12, 34, 300001, -1, false);
    instance->image_xscale = 2;
    instance->image_yscale = -3;
    instance->image_angle = 45;
    instance->image_blend = 0x123456;
    instance->image_alpha = 0.25f;
    instance->image_index = 2.5f;

    instance->sprite_index = 7;
    const SpriteInstanceView v = Instance_SpriteView(instance);
    EXPECT_EQ(v.x, 12.0f);
    EXPECT_EQ(v.y, 34.0f);
    EXPECT_EQ(v.xscale, 2.0f);
    EXPECT_EQ(v.yscale, -3.0f);
    EXPECT_EQ(v.angle, 45.0f);
    EXPECT_EQ(v.blend, 0x123456u);
    EXPECT_EQ(v.alpha, 0.25f);
    EXPECT_EQ(v.imageIndex, 2.5f);
    // Nothing on the instance sets a skeleton, so the view's skeleton is nullptr.
    EXPECT_EQ(v.skeleton, nullptr);
    EXPECT_EQ(v.spriteIndex, 7);
    delete instance;
}

// Sprite_DrawCursor reports whether it drew anything. Sprite_FreeAll at the end empties the sprite
// table again, so the added sprite does not carry into other tests.
TEST(SpriteDrawHooksTest, TheCursorIsDrawnOnlyWhenItsSpriteExists)
{
    EXPECT_FALSE(Sprite_DrawCursor(-1, 0, 0, 0)) << "no cursor sprite";
    const int32_t sprite = Sprite_AddEmpty();
    EXPECT_TRUE(Sprite_DrawCursor(sprite, 0, 0, 0));
    // sprite + 1 is one past the sprite just added, so no sprite exists at that index.
    EXPECT_FALSE(Sprite_DrawCursor(sprite + 1, 0, 0, 0)) << "a sprite that does not exist";
    Sprite_FreeAll();
}

}  // namespace sprite_draw_hooks_test
}  // namespace
