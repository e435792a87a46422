// Soft-body particles drawn on the real OpenGL device (SDL's offscreen
// driver) and read back as pixels: the frame lands at each particle's
// position minus the sprite origin, tinted by the particle's colour, and the
// Ext form by its scale, angle and single colour.
#include "physics/Physics.h"

#include "graphics/Draw.h"
#include "physics/particles/ParticleSystem.h"
#include "sprites/Sprite.h"
#include "support/OffscreenPixelTest.h"
#include "world/SequenceBuild.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t kClear = 0xFF402010u;  // as read back: red 0x10, green 0x20, blue 0x40
constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u;

class SoftParticleDrawPixelTest : public kiln::test::OffscreenPixelTest<64, 48> {
protected:
    void SetUp() override
    {
        OffscreenPixelTest::SetUp();
        if (HasFatalFailure()) return;
        ClearWholeScreen(kClear);
        // A white 4 x 2 frame with its origin at its centre.
        sprite = seqtest::AddSolidSprite(4, 2, {kWhite}, 2, 1);
    }
    void TearDown() override
    {
        delete world;
        Sprite_FreeAll();
        OffscreenPixelTest::TearDown();
    }
    // A particle at (x, y) pixels of a world of 2 pixels a metre.
    void Particle(float x, float y, uint32_t flags, uint8_t r, uint8_t g, uint8_t b)
    {
        b2ParticleDef def;
        def.flags = flags;
        def.position.Set(x * 0.5f, y * 0.5f);
        def.color = b2ParticleColor{r, g, b, 255};
        ASSERT_GE(world->ParticleSystem()->CreateParticle(def), 0);
    }

    CPhysicsWorld* world = new CPhysicsWorld(0.5f, 60);
    int32_t sprite = -1;
};

}  // namespace

TEST_F(SoftParticleDrawPixelTest, EachParticleShowsTheFrameInItsColour)
{
    Particle(10, 10, 0, 255, 0, 0);
    Particle(30, 20, 0x8, 0, 255, 0);
    Particle(50, 30, 0x40, 255, 255, 255);  // powder: left out by the typemask
    world->DrawParticles(0x8, 0, sprite, 0);
    // The red one covers x 8..11, y 9..10.
    EXPECT_TRUE(Near(Screen(8, 9), kRed));
    EXPECT_TRUE(Near(Screen(11, 10), kRed));
    EXPECT_TRUE(Near(Screen(12, 10), kClear));
    EXPECT_TRUE(Near(Screen(8, 11), kClear));
    EXPECT_TRUE(Near(Screen(29, 20), kGreen));
    EXPECT_TRUE(Near(Screen(50, 30), kClear));
}

TEST_F(SoftParticleDrawPixelTest, ExtScalesTurnsAndTintsEveryParticleAlike)
{
    Particle(20, 20, 0, 255, 255, 255);
    Particle(44, 20, 0, 0, 0, 255);
    // Twice as wide, then a quarter turn: 2 wide and 8 high about each particle.
    world->DrawParticlesExt(0, 0, sprite, 0, 2.0f, 1.0f, 90.0f * kPhysicsPi / 180.0f, 0x0000FF, 1.0f);
    for (int x : {20, 44}) {
        EXPECT_TRUE(Near(Screen(x, 16), kRed)) << x;
        EXPECT_TRUE(Near(Screen(x, 23), kRed)) << x;
        EXPECT_TRUE(Near(Screen(x, 13), kClear)) << x;
        EXPECT_TRUE(Near(Screen(x + 3, 20), kClear)) << x;
    }
}
