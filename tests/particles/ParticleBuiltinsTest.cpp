// The particle builtins' registration: 61 rows in their fixed order, the
// colour spellings sharing one handler, every row with a handler of its own.
#include "ParticleTestUtil.h"

#include "core/BuiltinArgs.h"

namespace {

TEST_F(ParticleTest, TheSixtyOneRowsStandInTheirFixedOrder)
{
    // The index of each name is its row number, so this order is the registration order itself.
    const char* const names[] = {
        "part_type_create", "part_type_destroy", "part_type_exists", "part_type_clear", "part_type_shape",
        "part_type_sprite", "part_type_size", "part_type_scale", "part_type_life", "part_type_step",
        "part_type_death", "part_type_speed", "part_type_direction", "part_type_orientation", "part_type_gravity",
        "part_type_color_mix", "part_type_color_rgb", "part_type_color_hsv", "part_type_color1", "part_type_color2",
        "part_type_color3", "part_type_colour_mix", "part_type_colour_rgb", "part_type_colour_hsv",
        "part_type_colour1", "part_type_colour2", "part_type_colour3", "part_type_alpha1", "part_type_alpha2",
        "part_type_alpha3", "part_type_blend", "part_system_create", "part_system_destroy", "part_system_exists",
        "part_system_clear", "part_system_draw_order", "part_system_depth", "part_system_position",
        "part_system_automatic_update", "part_system_automatic_draw", "part_system_update", "part_system_drawit",
        "part_system_create_layer", "part_system_get_layer", "part_system_layer", "part_particles_create",
        "part_particles_create_color", "part_particles_create_colour", "part_particles_clear",
        "part_particles_count", "part_emitter_create", "part_emitter_destroy", "part_emitter_destroy_all",
        "part_emitter_exists", "part_emitter_clear", "part_emitter_region", "part_emitter_burst",
        "part_emitter_stream", "effect_create_below", "effect_create_above", "effect_clear"};
    ASSERT_EQ(Function_Count(), 61);
    // Holds each row's argument count, in the same order as the names.
    const int counts[] = {0, 1, 1, 1, 2, 5, 5, 3, 3, 3, 3, 5, 5, 6, 3, 3, 7, 7, 2, 3, 4, 3, 7, 7, 2, 3, 4, 2, 3, 4, 2,
                          0, 1, 1, 1, 2, 2, 3, 2, 2, 1, 1, 2, 1, 2, 5, 6, 6, 1, 1, 1, 2, 1, 2, 2, 8, 4, 4, 5, 5, 0};
    for (int i = 0; i < 61; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(Function_Row(i)->name, names[i]);
        EXPECT_EQ(Function_Row(i)->argc, counts[i]);
        // Builtin_NotAvailable is the placeholder handler. No particle row may point to it.
        EXPECT_NE(Function_Row(i)->handler, Builtin_NotAvailable);
    }
    // Rows 15 to 20 are the "color" spellings, and each shares its handler with the "colour" row
    // six later. For example, row 15 part_type_color_mix matches row 21 part_type_colour_mix.
    for (int i = 15; i < 21; ++i)
        EXPECT_EQ(Function_Row(i)->handler, Function_Row(i + 6)->handler) << names[i];
    // Rows 46 and 47 are part_particles_create_color and part_particles_create_colour.
    EXPECT_EQ(Function_Row(46)->handler, Function_Row(47)->handler);
}

TEST_F(ParticleTest, SystemsReuseFreedSlotsAndMissingOnesChangeNothing)
{
    // Ids start at 0 in fresh state and follow creation order.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Call("part_system_create"), i);
    Call("part_system_destroy", {2});
    EXPECT_EQ(Call("part_system_exists", {2}), 0);
    // Slot 2 is taken again, so the systems vector does not grow.
    EXPECT_EQ(Call("part_system_create"), 2);
    EXPECT_EQ(g_ParticleState.systems.size(), 5u);
    EXPECT_EQ(ParticleSystem_Count(), 5);

    Call("part_system_position", {1, 7, 8});
    Call("part_system_draw_order", {1, 0});
    Call("part_system_automatic_draw", {1, 0});
    const ParticleSystem& s = *ParticleSystem_Get(1);
    EXPECT_EQ(s.x, 7.0f);
    EXPECT_EQ(s.y, 8.0f);
    EXPECT_FALSE(s.oldToNew);
    EXPECT_FALSE(s.automaticDraw);
    // Clearing keeps the system but puts position, draw order and automatic draw back to their
    // defaults.
    Call("part_system_clear", {1});
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_TRUE(s.oldToNew);
    EXPECT_TRUE(s.automaticDraw);

    // Missing systems: nothing happens, failure values come back.
    for (double bad : {-1.0, 5.0, 1e12, 2147483648.0}) {
        Call("part_system_destroy", {bad});
        Call("part_system_clear", {bad});
        Call("part_system_depth", {bad, 4});
        Call("part_system_update", {bad});
        EXPECT_EQ(Call("part_system_exists", {bad}), 0);
        EXPECT_EQ(Call("part_system_get_layer", {bad}), -1);
        EXPECT_EQ(Call("part_system_layer", {bad, 0}), -1);
        EXPECT_EQ(Call("part_particles_count", {bad}), 0);
    }
    EXPECT_EQ(ParticleSystem_Count(), 5);
    // A missing system is also not reported on the debug console.
    EXPECT_TRUE(console.debug.lines.empty());

    // The legacy depth walk sees the systems drawn automatically, deepest first.
    ParticleSystem_SetDepth(0, 10);
    ParticleSystem_SetDepth(3, -5);
    ParticleSystem_SetDepth(4, 30);
    ParticleSystem_SetAutomaticDraw(4, false);
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), 10.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepthBelow(10), 0.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepthBelow(0), -5.0f);
    EXPECT_EQ(ParticleSystem_GetNextDepthBelow(-5), -1e9f);
    // After the reset there are no systems, so the maximum falls back to -1e9.
    Particles_Reset();
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), -1e9f);
}

}  // namespace
