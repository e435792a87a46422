// Sprite drawing reads instances through the reader the runner installs.
#include "ObjectTestUtil.h"

#include "graphics/GraphicsRoomHooks.h"
#include "world/Instance.h"
#include "world/RoomRun.h"
#include "world/SpriteDrawHooks.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"

#include <gtest/gtest.h>

namespace {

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

    Sprite_SetInstanceReader(nullptr);
    SpriteInstanceView v{};
    EXPECT_FALSE(Sprite_ReadInstance(instance, &v)) << "nothing to read with before the runner installs it";
    SpriteDrawHooks_Install();
    ASSERT_TRUE(Sprite_ReadInstance(instance, &v));
    EXPECT_EQ(v.x, 12.0f);
    EXPECT_EQ(v.y, 34.0f);
    EXPECT_EQ(v.xscale, 2.0f);
    EXPECT_EQ(v.yscale, -3.0f);
    EXPECT_EQ(v.angle, 45.0f);
    EXPECT_EQ(v.blend, 0x123456u);
    EXPECT_EQ(v.alpha, 0.25f);
    EXPECT_EQ(v.imageIndex, 2.5f);
    EXPECT_EQ(v.skeleton, nullptr);
    EXPECT_FALSE(Sprite_ReadInstance(nullptr, &v));
    delete instance;
    Sprite_SetInstanceReader(nullptr);
}

TEST(SpriteDrawHooksTest, TheFrameDrawsTheCursorSpriteWhenThereIsOne)
{
    GR_ResetRoomHooks();
    SpriteDrawHooks_Install();
    ASSERT_NE(GR_RoomHooks().drawCursor, nullptr);
    const RunGlobals saved = g_World.globals;
    g_World.globals.cursorSprite = -1;
    EXPECT_FALSE(GR_RoomHooks().drawCursor()) << "no cursor sprite";
    g_World.globals.cursorSprite = Sprite_AddEmpty();
    EXPECT_TRUE(GR_RoomHooks().drawCursor());
    g_World.globals.cursorSprite += 1;
    EXPECT_FALSE(GR_RoomHooks().drawCursor()) << "a sprite that does not exist";
    g_World.globals = saved;
    Sprite_FreeAll();
    GR_ResetRoomHooks();
    Sprite_SetInstanceReader(nullptr);
}

}  // namespace
