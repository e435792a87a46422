// Particle types: the table's slot reuse, a new type's defaults, the setters
// and the colour and alpha rules through which particles take their looks.
#include "ParticleTestUtil.h"

#include "graphics/Colour.h"

namespace {

// Colours keep red in the low byte and blue in the third, so 0x0000FF is red and 0xFF0000 is blue,
// as the rgb test below confirms with red 255 giving 0x0000FF.
constexpr double kRed = 0x0000FF, kBlue = 0xFF0000;

// Two generator states match when their index and all 16 state words agree, which shows that a
// call between two snapshots drew no number.
bool SameRandomState(const RandomState& a, const RandomState& b)
{
    return a.index == b.index && std::equal(a.state, a.state + 16, b.state);
}

// After slots 0 to 2 are filled and slot 1 is destroyed, the next type takes slot 1 again and the
// count stays at 3; -1 and 3 lie outside the table and report 0.
TEST_F(ParticleTest, TypesReuseTheFirstFreeSlotAndStartWithTheirDefaults)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Call("part_type_create"), i);
    Call("part_type_destroy", {1});
    EXPECT_EQ(Call("part_type_exists", {1}), 0);
    EXPECT_EQ(Call("part_type_create"), 1);
    EXPECT_EQ(ParticleType_Count(), 3);
    EXPECT_EQ(Call("part_type_exists", {-1}), 0);
    EXPECT_EQ(Call("part_type_exists", {3}), 0);

    const ParticleType& t = *ParticleType_Get(1);
    EXPECT_EQ(t.lifeMin, 100);
    EXPECT_EQ(t.lifeMax, 100);
    EXPECT_EQ(t.sizeMin, 1.0f);
    EXPECT_EQ(t.sizeMax, 1.0f);
    EXPECT_EQ(t.colourMode, PARTICLE_COLOUR_ONE);
    EXPECT_EQ(t.colours[0], 0xFFFFFF);
    EXPECT_EQ(t.alpha1, 1.0f);
    EXPECT_EQ(t.alpha3, 1.0f);
    EXPECT_EQ(t.shape, 0);
    EXPECT_EQ(t.sprite, -1);
    EXPECT_EQ(t.gravityDirection, 270.0f);
    EXPECT_FALSE(t.additive);

    // A particle of the new type, seeded: life 100, white, alpha 1, size 1.
    const double s = Call("part_system_create");
    // Type index 1 is the slot just reused, so the particle shows the reset defaults rather than
    // any earlier type's values.
    Call("part_particles_create", {s, 0, 0, 1, 1});
    EXPECT_EQ(P(0, 0).life, 100);
    EXPECT_EQ(P(0, 0).colour, 0xFFFFFFu);
    EXPECT_EQ(P(0, 0).alpha, 1.0f);
    EXPECT_EQ(P(0, 0).size, 1.0f);
}

TEST_F(ParticleTest, SettersStoreTheirValuesAndClearKeepsTheBlendAndTheLastColours)
{
    const double t = Call("part_type_create");
    Call("part_type_blend", {t, 1});
    Call("part_type_color_rgb", {t, 1, 2, 3, 4, 5, 6});
    Call("part_type_life", {t, 5, 7});
    // Clear resets life and the colour mode, but the additive blend survives and only the first
    // three colours go back to white, so 4, 5 and 6 from the rgb call stay.
    Call("part_type_clear", {t});
    const ParticleType& type = *ParticleType_Get(0);
    EXPECT_TRUE(type.additive);
    EXPECT_EQ(type.lifeMin, 100);
    EXPECT_EQ(type.colourMode, PARTICLE_COLOUR_ONE);
    EXPECT_EQ(std::vector<int32_t>(type.colours, type.colours + 6),
              (std::vector<int32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 4, 5, 6}));

    // The middle alpha is the mean of the two ends: (1 + 0) / 2 = 0.5.
    Call("part_type_alpha2", {t, 1, 0});
    EXPECT_EQ(type.alpha1, 1.0f);
    EXPECT_EQ(type.alpha2, 0.5f);
    EXPECT_EQ(type.alpha3, 0.0f);

    // The arguments after the sprite are animate 0, stretch 1 and a final 1; setting a shape
    // afterwards puts the sprite back to -1.
    Call("part_type_sprite", {t, 3, 0, 1, 1});
    EXPECT_EQ(type.sprite, 3);
    EXPECT_FALSE(type.animate);
    EXPECT_TRUE(type.stretch);
    Call("part_type_shape", {t, 4});
    EXPECT_EQ(type.sprite, -1);
    EXPECT_EQ(type.shape, 4);

    // A colour mode writes only the values it uses.
    Call("part_type_colour2", {t, kRed, kBlue});
    EXPECT_EQ(type.colourMode, PARTICLE_COLOUR_TWO);
    EXPECT_EQ(std::vector<int32_t>(type.colours, type.colours + 6),
              (std::vector<int32_t>{0xFF, 0xFF0000, 0xFFFFFF, 4, 5, 6}));

    Call("part_type_orientation", {t, 1, 2, 3, 4, 1});
    EXPECT_EQ(type.orientationWiggle, 4.0f);
    EXPECT_TRUE(type.orientationRelative);

    // A setter on a type that does not exist changes nothing anywhere.
    const ParticleType before = type;
    // Only slot 0 exists, so 1 is missing as well; 1e12 and 2^31 lie beyond the int32 range.
    for (double bad : {-1.0, 1.0, 1e12, 2147483648.0}) {
        Call("part_type_life", {bad, 1, 1});
        Call("part_type_colour3", {bad, 1, 2, 3});
        Call("part_type_alpha1", {bad, 0});
    }
    EXPECT_EQ(type.lifeMin, before.lifeMin);
    EXPECT_EQ(type.colours[2], before.colours[2]);
    EXPECT_EQ(type.alpha1, before.alpha1);
}

TEST_F(ParticleTest, TheColourRuleFollowsTheLifeForTwoAndThreeColours)
{
    ParticleType two;
    two.colourMode = PARTICLE_COLOUR_TWO;
    two.colours[0] = 0xFF;
    two.colours[1] = 0xFF0000;
    // The arguments are age, life and the particle's current colour; age 5 of life 10 merges the
    // two colours halfway.
    EXPECT_EQ(ParticleType_Colour(two, 5, 10, 0), Colour_Merge(0xFF, 0xFF0000, 0.5f));
    EXPECT_EQ(ParticleType_Colour(two, 20, 10, 0), 0xFF0000u);  // past the life: colour 2
    EXPECT_EQ(ParticleType_Colour(two, 0, 10, 7), 0xFFu);       // born: colour 1

    ParticleType three = two;
    three.colourMode = PARTICLE_COLOUR_THREE;
    three.colours[2] = 0x00FF00;
    // With three colours, age 5 of 10 is the midpoint and gives colour 2 exactly; age 9 is (9 - 5)
    // / 5 = 0.8 of the way from colour 2 to colour 3.
    EXPECT_EQ(ParticleType_Colour(three, 5, 10, 0), 0xFF0000u);
    EXPECT_EQ(ParticleType_Colour(three, 9, 10, 0), Colour_Merge(0xFF0000, 0x00FF00, 0.8f));

    ParticleType one;
    EXPECT_EQ(ParticleType_Colour(one, 5, 10, 0x123456), 0x123456u);  // kept once born
}

TEST_F(ParticleTest, RgbAndHsvRangesDrawOnlyWhereTheyArePositive)
{
    const double t = Call("part_type_create");
    const double s = Call("part_system_create");
    // Every range here has zero width, so no random number is drawn and the generator state is
    // unchanged.
    Call("part_type_colour_rgb", {t, 255, 255, 0, 0, 0, 0});
    RandomState before, after;
    Random_GetState(&before);
    const uint32_t red = ParticleType_Colour(*ParticleType_Get(0), 0, 10, 0);
    Random_GetState(&after);
    EXPECT_EQ(red, 0x0000FFu);
    EXPECT_TRUE(SameRandomState(before, after));

    // Red 0..255 draws once; each channel keeps its low 8 bits.
    Call("part_type_colour_rgb", {t, 0, 255, 0x1FF, 0x1FF, 0, 0});
    Random_SetSeed(7);
    const double r = Random_Real(1);
    Random_SetSeed(7);
    const uint32_t mixed = ParticleType_Colour(*ParticleType_Get(0), 0, 10, 0);
    // The red channel is r × 255 computed in float and truncated, so the test replays the same
    // seed to predict it.
    EXPECT_EQ(mixed & 0xFF, static_cast<uint32_t>(static_cast<float>(r * 255)));
    EXPECT_EQ((mixed >> 8) & 0xFF, 0xFFu);
    EXPECT_EQ(mixed >> 16, 0u);

    // HSV values above 255 are clamped: hue 0, full saturation and value is red.
    Call("part_type_colour_hsv", {t, 0, 0, 300, 300, 1000, 1000});
    EXPECT_EQ(ParticleType_Colour(*ParticleType_Get(0), 0, 10, 0), Colour_HSVToRGB(HSVTriple{0, 255, 255}));

    // Sizes: a maximum below the minimum gives the minimum.
    Call("part_type_size", {t, 0.4, 0.3, 0, 0});
    Call("part_particles_create", {s, 0, 0, t, 3});
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(P(0, i).size, 0.4f);
}

TEST_F(ParticleTest, TheAlphaRuleBlendsThroughTheMiddleOfTheLife)
{
    ParticleType t;
    t.alpha1 = 1;
    t.alpha2 = 0.5f;
    t.alpha3 = 0;
    struct Case {
        int32_t age, life;
        float alpha;
    };
    // Age over life sets the phase: the first half blends alpha1 to alpha2 and the second alpha2
    // to alpha3. For 1/4 the phase is 0.25, giving 1 + (0.5 − 1) × 0.5 = 0.75. A life of 0 gives
    // alpha2.
    for (const Case& c : {Case{0, 10, 1}, Case{5, 10, 0.5f}, Case{10, 10, 0}, Case{4, 0, 0.5f}, Case{1, 4, 0.75f}}) {
        SCOPED_TRACE(std::to_string(c.age) + "/" + std::to_string(c.life));
        EXPECT_FLOAT_EQ(ParticleType_Alpha(t, c.age, c.life), c.alpha);
    }
}

}  // namespace
