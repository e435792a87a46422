// The builtin-variable registry as the runner fills it, and the
// per-instance variables: indexed access, the setters' conversions and
// rounding, read-only variables, the image, depth, path, timeline, bounding
// box and physics rules, reached through the variable access game code uses.
#include "runner/BuiltinVariableTestUtil.h"
#include "ObjectTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "core/GameRules.h"
#include "physics/Physics.h"
#include "world/Room.h"
#include "world/BuiltinVariables.h"
#include "world/World.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {
namespace instance_variables_test {

using namespace bvtest;
using testsupport::ErrorOf;

// clang-format off
const std::vector<std::string> kInstanceNames = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "in_collision_tree", "object_index", "id", "alarm", "solid", "visible",
    "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "sprite_index", "image_index",
    "image_single", "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
    "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend", "image_speed", "mask_index",
    "path_index", "path_position", "path_positionprevious", "path_speed", "path_scale", "path_orientation",
    "path_endaction", "timeline_index", "timeline_position", "timeline_speed", "timeline_running", "timeline_loop",
    "async_load", "event_data", "iap_data", "phy_rotation", "phy_position_x", "phy_position_y",
    "phy_angular_velocity", "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
    "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass",
    "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping",
    "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer", "in_sequence",
    "sequence_instance"};

// Names registered after the instance section, in slot order; the first test compares the whole
// registry against kInstanceNames followed by this list, so adding, removing or moving a builtin
// means editing these lists in the same order.
const std::vector<std::string> kGlobalNames = {
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "NaN",
    "infinity", "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives", "health",
    "game_id", "game_display_name", "game_project_name", "game_save_id", "working_directory", "temp_directory",
    "program_directory", "instance_count", "instance_id", "room_width", "room_height", "room_caption", "room_speed",
    "room_persistent", "background_color", "background_showcolor", "background_colour", "background_showcolour",
    "background_visible", "background_foreground", "background_index", "background_x", "background_y",
    "background_width", "background_height", "background_htiled", "background_vtiled", "background_xscale",
    "background_yscale", "background_hspeed", "background_vspeed", "background_blend", "background_alpha",
    "view_enabled", "view_current", "view_visible", "view_xview", "view_yview", "view_wview", "view_hview",
    "view_xport", "view_yport", "view_wport", "view_hport", "view_angle", "view_hborder", "view_vborder",
    "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "view_camera", "mouse_x", "mouse_y",
    "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
    "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives", "caption_health",
    "fps", "fps_real", "current_time", "current_year", "current_month", "current_day", "current_weekday",
    "current_hour", "current_minute", "current_second", "event_type", "event_number", "event_object", "event_action",
    "error_occurred", "error_last", "application_surface", "font_texture_page_size", "os_type", "os_device",
    "os_version", "os_browser", "browser_width", "browser_height"};

// Instance and global names share one set: a registered name found here must have canSet false,
// and any name missing from here is expected to be writable.
const std::set<std::string> kReadOnly = {
    "in_collision_tree", "object_index", "id", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "image_number",
    "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset", "path_index", "async_load", "event_data",
    "iap_data", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed", "phy_dynamic", "phy_kinematic",
    "phy_sleeping", "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points", "phy_collision_x",
    "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled",
    "in_sequence", "sequence_instance",
    // global
    "argument_relative", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "NaN",
    "infinity", "room_first", "room_last", "game_id", "game_display_name", "game_project_name", "game_save_id",
    "working_directory", "temp_directory", "program_directory", "instance_count", "instance_id", "background_width",
    "background_height", "view_current", "mouse_x", "mouse_y", "fps", "fps_real", "current_time", "current_year",
    "current_month", "current_day", "current_weekday", "current_hour", "current_minute", "current_second",
    "event_type", "event_number", "event_object", "event_action", "application_surface", "os_type", "os_device",
    "os_version", "os_browser", "browser_width", "browser_height"};
// clang-format on

// The registry filled as the runner fills it, a loaded object type "oBall"
// and one instance of it.
class InstanceVariablesTest : public ::testing::Test {
protected:
    // Each test starts from a freshly filled registry and a game holding the single object type
    // oBall; the ASSERT stops the setup if the game failed to load.
    void SetUp() override
    {
        // Both rule flags are saved here because tests flip them, and TearDown puts them back.
        m_savedRules = g_NewerRules;
        m_savedBoxes = g_World.rules.integerBoxes;
        // The registry is initialised before anything is registered into it.
        Variable_BuiltIn_Init();
        Variable_BuiltIn_RegisterAll();
        GameSpec spec;
        spec.objects.push_back(Type("oBall"));
        m_game = std::make_unique<LoadedGame>(BuildGame(spec));
        ASSERT_TRUE(m_game->loaded);
        // The instance starts at x 10, y 20 with id 100001; later tests rely on y reading 20 and
        // id reading 100001.
        self = new CInstance(10, 20, 100001, 0, true);
        // Entering the instance in the id map makes it reachable by its id.
        InstanceIdMap().Insert(self->id, self);
    }
    // Undoes the shared state that tests change, so each test sees the same starting world.
    void TearDown() override
    {
        // A test points the room at a CRoom on its own stack, which is gone once that test
        // returns.
        g_World.room = nullptr;
        g_NewerRules = m_savedRules;
        g_World.rules.integerBoxes = m_savedBoxes;
        // Depth writes queue changes in the world; clearing them keeps one test's queue out of the
        // next.
        g_World.depthChanges.Clear();
        // Frees sprites added by tests, such as the one from Sprite_AddEmpty.
        Sprite_FreeAll();
        // Freeing the registry lets the next SetUp fill it from empty.
        Variable_BuiltIn_Free();
    }

    // Declared before m_game, so it is destroyed after m_game.
    AssetScope m_assets;
    std::unique_ptr<LoadedGame> m_game;
    // The instance under test, created in SetUp.
    CInstance* self = nullptr;
    // Values of g_NewerRules and integerBoxes saved by SetUp.
    bool m_savedRules = false;
    bool m_savedBoxes = false;
};

// Checks that the registry holds exactly the listed names in order, that lookups round-trip and
// that writability matches kReadOnly.
TEST_F(InstanceVariablesTest, SlotsFollowTheRegistrationOrderWithTheInstanceSectionFirst)
{
    // Slots below the boundary are the instance section, so the boundary equals the number of
    // instance names.
    ASSERT_EQ(Variable_BuiltIn_Boundary(), static_cast<int>(kInstanceNames.size()));
    ASSERT_EQ(Variable_BuiltIn_Count(), static_cast<int>(kInstanceNames.size() + kGlobalNames.size()));
    std::vector<std::string> names;
    // Reads the name of every slot so the order can be compared as a whole.
    for (int slot = 0; slot < Variable_BuiltIn_Count(); ++slot)
        names.push_back(Variable_BuiltIn_GetName(slot));
    std::vector<std::string> expected = kInstanceNames;
    expected.insert(expected.end(), kGlobalNames.begin(), kGlobalNames.end());
    EXPECT_EQ(names, expected);
    for (int slot = 0; slot < Variable_BuiltIn_Count(); ++slot) {
        SCOPED_TRACE(names[slot]);
        // Find must return this very slot; a name registered twice would make Find return the
        // earlier slot and fail here.
        EXPECT_EQ(Variable_BuiltIn_Find(names[slot].c_str()), slot);
        // canSet is true exactly when the name is absent from kReadOnly.
        EXPECT_EQ(Variable_BuiltIn_Slot(slot)->canSet, kReadOnly.count(names[slot]) == 0);
    }
    // The two spellings share one getter and setter.
    const BuiltinVariable* color = Variable_BuiltIn_Slot(Slot("background_color"));
    const BuiltinVariable* colour = Variable_BuiltIn_Slot(Slot("background_colour"));
    // Both slots point at the same functions, so writing either spelling changes the same value.
    EXPECT_EQ(color->getter, colour->getter);
    EXPECT_EQ(color->setter, colour->setter);
}

// Each read-only name is written once; the write must report the exact message, trailing newline
// included, and leave the value unchanged.
TEST_F(InstanceVariablesTest, ReadOnlyVariablesRefuseWritesAndKeepTheirValue)
{
    for (const char* name : {"id", "object_index", "bbox_left", "image_number", "path_index", "phy_mass"}) {
        SCOPED_TRACE(name);
        RValue before = Read(self, name);
        EXPECT_EQ(ErrorOf([&] { Write(self, name, 7); }),
                  std::string("unable to set built in variable ") + name + "\n");
        RValue after = Read(self, name);
        EXPECT_EQ(after.Kind(), before.Kind());
        // Only real values are compared by number; other kinds are checked by kind alone.
        if (before.Kind() == KIND_REAL) {
            EXPECT_EQ(after.val, before.val);
        }
        RValue_Free(&before);
        RValue_Free(&after);
    }
}

// Index 11 is the last in range and 12 the first beyond it, which holds when INSTANCE_ALARM_COUNT
// is 12; out-of-range indexes and a missing index all fall back to element 0.
TEST_F(InstanceVariablesTest, IndexedVariablesTakeElementZeroForAnIndexOutOfRangeOrMissing)
{
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        self->alarm[i] = 100 + i;
    // alarm[i] holds 100 + i, so index 11 reads 111, while -1, 12 and no index all read alarm[0],
    // which is 100.
    EXPECT_EQ(Real(self, "alarm", 11), 111);
    EXPECT_EQ(Real(self, "alarm", -1), 100);
    EXPECT_EQ(Real(self, "alarm", 12), 100);
    EXPECT_EQ(Real(self, "alarm"), 100);
    // Index 15 is out of range, so the value 3 lands in alarm[0].
    Write(self, "alarm", 3, 15);
    EXPECT_EQ(self->alarm[0], 3);
    Write(self, "alarm", 2.9, 4);  // alarms truncate
    EXPECT_EQ(self->alarm[4], 2);
    // Truncation goes toward zero, so -2.9 gives -2 rather than -3.
    Write(self, "alarm", -2.9, 5);
    EXPECT_EQ(self->alarm[5], -2);
}

// Ties round to the even integer before the value is stored; boolean variables then store the
// rounded value as 0 or 1.
TEST_F(InstanceVariablesTest, IntegerSettersRoundTiesToEven)
{
    // Each case writes one value and expects the stated read.
    const struct {
        const char* name;
        double written;
        double read;
    } cases[] = {
        {"visible", 0.5, 0},
        {"visible", 1.5, 1},
        {"visible", -1, 1},
        {"visible", 0.4, 0},
        {"persistent", 2.5, 1},
        {"mask_index", 2.5, 2},
        {"mask_index", 3.5, 4},
        {"mask_index", -0.5, 0},
        {"path_endaction", 2.5, 2},
        {"path_endaction", 0.5, 0},
        {"timeline_index", 1.5, 2},
        {"timeline_running", -1, 0},
        {"timeline_running", 0.5, 0},
        {"timeline_running", 1.5, 1},
        {"timeline_loop", 2.5, 1},
        {"solid", 0.5, 0},
        {"solid", 1.5, 1},
    };
    // Example: visible = 1.5 rounds to 2, which is nonzero and reads 1; visible = 0.5 rounds to 0;
    // mask_index = -0.5 rounds to 0. timeline_running = -1 reads 0, so that setter does not treat
    // every nonzero value as true.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.written));
        Write(self, c.name, c.written);
        EXPECT_EQ(Real(self, c.name), c.read);
    }
}

// A numeric string is parsed, a non-numeric string raises an error and leaves the target
// unchanged, and other kinds are converted.
TEST_F(InstanceVariablesTest, SettersConvertOtherKindsAndRefuseWhatIsNoNumber)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "12.5");
    WriteValue(self, "x", text);
    EXPECT_EQ(self->x, 12.5f);
    RValue_SetString(&text, "ball");
    EXPECT_EQ(ErrorOf([&] { WriteValue(self, "y", text); }), "unable to convert string \"ball\" to number");
    // The failed write leaves y at its start value of 20.
    EXPECT_EQ(self->y, 20.0f);
    RValue_Free(&text);
    WriteValue(self, "image_blend", RValue_Real(-1));  // the colour is read unsigned
    // -1 is stored as the 32-bit pattern with all bits set, which reads back unsigned as
    // 4294967295.
    EXPECT_EQ(Real(self, "image_blend"), 4294967295.0);
    WriteValue(self, "speed", RValue_Int32(3));
    // With the instance's direction at its start value, a speed of 3 lands wholly in hspeed.
    EXPECT_FLOAT_EQ(self->hspeed, 3.0f);
}

// Writing components updates speed and direction, and writing direction re-splits the current
// speed into components.
TEST_F(InstanceVariablesTest, MotionSettersKeepDirectionAndSpeedInStep)
{
    Write(self, "hspeed", 3);
    Write(self, "vspeed", -4);  // up
    // hspeed 3 and vspeed -4 form a 3-4-5 triangle, so speed is 5.
    EXPECT_FLOAT_EQ(Real(self, "speed"), 5.0f);
    // Negative vspeed is upward, so the angle is atan2(4, 3), about 53.13 degrees.
    EXPECT_NEAR(Real(self, "direction"), 53.13, 0.01);
    Write(self, "direction", 450);
    // 450 wraps to 90, straight up; the speed of 5 is kept, giving hspeed 0 and vspeed -5.
    EXPECT_FLOAT_EQ(Real(self, "direction"), 90.0f);
    EXPECT_NEAR(Real(self, "hspeed"), 0.0, 1e-5);
    EXPECT_NEAR(Real(self, "vspeed"), -5.0, 1e-5);
    // The dirty flag is cleared first, so the check below shows that the x write itself set it.
    self->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    Write(self, "x", 40);
    EXPECT_EQ(self->x, 40.0f);
    EXPECT_EQ(self->y, 20.0f);
    EXPECT_TRUE(self->instanceFlags & INSTANCE_BBOX_DIRTY);
}

// image_single reads -1 while the animation runs; a negative write resumes it at speed 1 without
// moving the frame, and a non-negative write stops it on that frame.
TEST_F(InstanceVariablesTest, ImageSingleStopsOrRestartsTheAnimation)
{
    self->image_index = 1.0f;
    EXPECT_EQ(Real(self, "image_single"), -1);  // animating
    Write(self, "image_single", -2);
    EXPECT_EQ(self->image_speed, 1.0f);
    EXPECT_EQ(self->image_index, 1.0f);
    Write(self, "image_single", 3);
    EXPECT_EQ(self->image_speed, 0.0f);
    EXPECT_EQ(self->image_index, 3.0f);
    EXPECT_EQ(Real(self, "image_single"), 3);
}

// Width, height and offsets are the sprite's values times the instance's scales, keeping their
// sign.
TEST_F(InstanceVariablesTest, SpriteMeasuresScaleWithTheInstanceAndReadZeroWithoutASprite)
{
    EXPECT_EQ(Real(self, "sprite_width"), 0);
    const int32_t sprite = Sprite_AddEmpty();
    CSprite* data = Sprite_Data(sprite);
    data->width = 32;
    data->height = 16;
    data->xOrigin = 8;
    data->yOrigin = 4;
    self->sprite_index = sprite;
    self->image_xscale = 2.0f;
    self->image_yscale = -0.5f;
    // 32 times 2 gives 64, 16 times -0.5 gives -8, origin 8 times 2 gives 16, and origin 4 times
    // -0.5 gives -2.
    EXPECT_EQ(Real(self, "sprite_width"), 64);
    EXPECT_EQ(Real(self, "sprite_height"), -8);
    EXPECT_EQ(Real(self, "sprite_xoffset"), 16);
    EXPECT_EQ(Real(self, "sprite_yoffset"), -2);
}

// Writing the current depth queues nothing, and several changes before the queue is drained leave
// one entry holding the latest depth.
TEST_F(InstanceVariablesTest, DepthSetToItselfQueuesNothingAndAChangeQueuesOnce)
{
    g_World.depthChanges.Clear();
    // The depth is read and written back unchanged, so nothing may be queued.
    Write(self, "depth", Real(self, "depth"));
    EXPECT_EQ(g_World.depthChanges.Count(), 0);
    Write(self, "depth", -10);
    Write(self, "depth", -20);
    EXPECT_EQ(g_World.depthChanges.Count(), 1);
    EXPECT_EQ(self->depth, -20.0f);
}

// Path and timeline values read defaults with no state behind them; the first write creates the
// shared state, and after that some timeline values read differently.
TEST_F(InstanceVariablesTest, PathAndTimelineStateIsMadeByTheFirstSetter)
{
    ASSERT_EQ(self->pathTimeline, nullptr);
    const struct {
        const char* name;
        double read;
    } defaults[] = {{"path_index", -1},     {"path_position", 0},      {"path_speed", 0},      {"path_endaction", 0},
                    {"timeline_index", -1}, {"timeline_position", -1}, {"timeline_speed", -1}, {"timeline_running", 0}};
    for (const auto& d : defaults)
        EXPECT_EQ(Real(self, d.name), d.read) << d.name;
    EXPECT_EQ(self->pathTimeline, nullptr) << "reads make no state";

    // Any path or timeline setter creates the state; after it, timeline_speed reads 1 and
    // timeline_position reads 0 instead of the earlier -1.
    Write(self, "path_speed", 2);
    ASSERT_NE(self->pathTimeline, nullptr);
    EXPECT_EQ(Real(self, "path_speed"), 2);
    EXPECT_EQ(Real(self, "path_index"), -1);
    EXPECT_EQ(Real(self, "timeline_speed"), 1);
    EXPECT_EQ(Real(self, "timeline_position"), 0);
    // Path positions are held to the range 0 to 1, so 1.5 reads 1 and -1 reads 0.
    Write(self, "path_position", 1.5);  // clamped
    EXPECT_EQ(Real(self, "path_position"), 1);
    Write(self, "path_positionprevious", -1);
    EXPECT_EQ(Real(self, "path_positionprevious"), 0);
}

// With integerBoxes off, the right and bottom edges read slightly less than the stored values;
// left and top are unaffected, and with integerBoxes on all edges read as stored.
TEST_F(InstanceVariablesTest, FarBoxEdgesReadJustInsideUnlessTheGameKeepsIntegerBoxes)
{
    self->bbox_left = 0;
    self->bbox_top = 4;
    self->bbox_right = 31;
    self->bbox_bottom = 35;
    self->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    g_World.rules.integerBoxes = false;
    EXPECT_EQ(Real(self, "bbox_left"), 0);
    EXPECT_EQ(Real(self, "bbox_top"), 4);
    // 31 minus about 1e-5, computed in float, is about 30.99999.
    EXPECT_EQ(Real(self, "bbox_right"), static_cast<double>(31.0f - 9.9999997e-6f));
    EXPECT_NEAR(Real(self, "bbox_right"), 30.99999, 1e-5);
    EXPECT_EQ(Real(self, "bbox_bottom"), static_cast<double>(35.0f - 9.9999997e-6f));
    g_World.rules.integerBoxes = true;
    EXPECT_EQ(Real(self, "bbox_right"), 31);
    EXPECT_EQ(Real(self, "bbox_bottom"), 35);
    // A stale box is brought up to date before it is read: without a sprite
    // it is the point at the position.
    Write(self, "x", 100);
    EXPECT_EQ(Real(self, "bbox_left"), 100);
}

// A plain struct has no instance fields: id reads -1 there, and the getter still reports success.
TEST_F(InstanceVariablesTest, IdReadsThroughAPlainStructAsMinusOne)
{
    EXPECT_EQ(Real(self, "id"), 100001);
    VTObjectBase* plain = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue out = RValue_Unset();
    EXPECT_TRUE(Variable_BuiltIn_Get(AsInstance(plain), Slot("id"), ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.Kind(), KIND_REAL);
    EXPECT_EQ(out.val, -1);
    // Other instance variables read nothing there and change nothing.
    EXPECT_TRUE(Variable_BuiltIn_Get(AsInstance(plain), Slot("x"), ARRAY_INDEX_NONE, &out));
    // The other variable reads undefined on the struct while still returning true.
    EXPECT_EQ(out.Kind(), KIND_UNDEFINED);
    plain->FreeObject(false);
}

// Physics variables fall into three groups with different failures: world values, body values and
// contact values.
TEST_F(InstanceVariablesTest, PhysicsVariablesWithoutAWorldOrABody)
{
    // No room: the world rows read undefined and their writes do nothing.
    RValue value = Read(self, "phy_speed_x");
    EXPECT_EQ(value.Kind(), KIND_UNDEFINED);
    // With no room the write returns true and reports no error.
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(Write(self, "phy_speed_x", 1)); }), "");

    // A room without physics turns world writes into an error instead of a silent no-op.
    CRoom room;
    g_World.room = &room;
    value = Read(self, "phy_position_x");
    EXPECT_EQ(value.Kind(), KIND_UNDEFINED);
    for (const char* name : {"phy_speed_x", "phy_position_y", "phy_linear_velocity_x"})
        EXPECT_EQ(ErrorOf([&] { Write(self, name, 1); }),
                  "Can not set any physics properties as physics has not been in this room.")
            << name;
    // The body rows need a body, not a world.
    for (const char* name : {"phy_rotation", "phy_bullet", "phy_angular_damping"})
        EXPECT_EQ(ErrorOf([&] { Write(self, name, 1); }),
                  "Can not set the physics property for object \"oBall\", as physics have not been enabled for "
                  "this object.")
            << name;
    // A body value reads undefined when the instance has no body.
    value = Read(self, "phy_mass");
    EXPECT_EQ(value.Kind(), KIND_UNDEFINED);

    // A negative contact index reports an error naming the variable and the index, while index 2
    // reads undefined with no contacts recorded.
    const struct {
        const char* name;
        const char* error;
    } contacts[] = {{"phy_collision_x", "Invalid index passed to phy_collision_x -1"},
                    {"phy_collision_y", "Invalid index passed to phy_collision_y -1"},
                    {"phy_col_normal_x", "Invalid index passed to phy_col_normal_x -1"},
                    {"phy_col_normal_y", "Invalid index passed to phy_col_normal_y -1"}};
    for (const auto& c : contacts) {
        EXPECT_EQ(ErrorOf([&] {
                      RValue v = Read(self, c.name, -1);
                      RValue_Free(&v);
                  }),
                  c.error);
        value = Read(self, c.name, 2);
        EXPECT_EQ(value.Kind(), KIND_UNDEFINED);
    }
}

// With this setup, each of these values reads the fixed number listed, and sequence_instance reads
// undefined.
TEST_F(InstanceVariablesTest, ProcessWideValuesReadTheirModules)
{
    const struct {
        const char* name;
        double read;
    } cases[] = {{"iap_data", -1},   {"webgl_enabled", 1}, {"async_load", -1},
                 {"event_data", -1}, {"layer", -1},        {"in_sequence", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Real(self, c.name), c.read) << c.name;
    RValue sequence = Read(self, "sequence_instance");
    EXPECT_EQ(sequence.Kind(), KIND_UNDEFINED);
}

}  // namespace instance_variables_test
}  // namespace
