// The soft-body particle and particle-group builtins in a running game:
// creation in room units, the data records they write into buffers, region
// deletion, flags by index and by category, the group table and its ids,
// group queries, and the texts of every misuse.
#include "physics/Physics.h"
#include "physics/PhysicsTestUtil.h"

#include "core/BuiltinArgs.h"
#include "core/RValue.h"
#include "data/BufferTable.h"
#include "data/BufferTestUtil.h"
#include "physics/particles/ParticleSystem.h"
#include "script/RuntimeError.h"
#include "graphics/DrawTestUtil.h"
#include "graphics/GraphicsTexture.h"
#include "sprites/Sprite.h"
#include "world/SequenceBuild.h"
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "world/Event.h"
#include "world/PhysicsBodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace soft_particle_builtins_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::RunHarness;
using physicstest::Call;
using physicstest::DebugChecks;
using testsupport::ErrorOf;

RValue R(double v) { return RValue_Real(v); }

// One room, with a world of 10 pixels a metre and no gravity unless asked.
HarnessGame ParticleGame(bool physics = true)
{
    HarnessGame game;
    HarnessRoom room;
    room.edit = [physics](datafile::RoomRecord& r) {
        r.physics = physics;
        r.gravityX = 0;
        r.gravityY = 0;
        r.pixelsToMetres = 0.1f;
    };
    game.rooms.push_back(room);
    return game;
}

double Create(double x, double y, int colour = 0, double alpha = 1, int category = 0, unsigned flags = 0)
{
    return Call("physics_particle_create", {R(flags), R(x), R(y), R(0), R(0), R(colour), R(alpha), R(category)});
}

double Count() { return Call("physics_particle_count", {}); }

double NewBuffer(int size = 256) { return Call("buffer_create", {R(size), R(1), R(1)}); }
// Integer types read back as integer kinds: any number is taken.
double Peek(double buffer, int offset, int type)
{
    std::vector<RValue> args = {R(buffer), R(offset), R(type)};
    RValue result = testsupport::CallByName("buffer_peek", 3, args.data(), nullptr, nullptr);
    const double value = RValue_ToReal(&result);
    RValue_Free(&result);
    return value;
}
int32_t Used(double buffer) { return Buffer_Get(int32_t(buffer))->UsedSize(); }

// The position records a data builtin writes into a fresh buffer, whose
// index is the builtin's argument `at`.
std::vector<std::pair<float, float>> PositionsFrom(const char* builtin, std::vector<RValue> args, size_t at)
{
    const double b = NewBuffer();
    args.insert(args.begin() + std::ptrdiff_t(at), R(b));
    Call(builtin, args);
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < Used(int32_t(b)) / 8; ++i)
        out.emplace_back(float(Peek(b, 8 * i, 8)), float(Peek(b, 8 * i + 4, 8)));
    Call("buffer_delete", {R(b)});
    return out;
}

// Positions (room pixels) of every particle, and of one group's.
std::vector<std::pair<float, float>> Positions() { return PositionsFrom("physics_particle_get_data", {R(0x2)}, 0); }
std::vector<std::pair<float, float>> GroupPositions(double group)
{
    return PositionsFrom("physics_particle_group_get_data", {R(group), R(0x2)}, 1);
}

struct Spread {
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
};
Spread SpreadOf(const std::vector<std::pair<float, float>>& points)
{
    Spread e;
    for (auto [x, y] : points) {
        e.minX = std::min(e.minX, x);
        e.maxX = std::max(e.maxX, x);
        e.minY = std::min(e.minY, y);
        e.maxY = std::max(e.maxY, y);
    }
    return e;
}

void Begin(double x, double y, double angle = 0, unsigned flags = 0, unsigned groupFlags = 0, int category = 0)
{
    Call("physics_particle_group_begin", {R(flags), R(groupFlags), R(x), R(y), R(angle), R(0), R(0), R(0), R(0xFF),
                                          R(1), R(1), R(category)});
}

double BoxGroup(double x, double y, double half)
{
    Begin(x, y);
    Call("physics_particle_group_box", {R(half), R(half), R(0)});
    return Call("physics_particle_group_end", {});
}

CPhysicsWorld* World() { return PhysicsRoom_World(); }

// The flags' (or the particle's) conversion runs game code that tries to
// delete the buffer the records go into: the deletion is refused and the
// records are written as with the value the conversion gave.
TEST(SoftParticleBuiltins, TheDataBufferIsNotDeletedWhileTheArgumentsAreConverted)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(1)});
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Create(10 + i, 20, 0x0000FF, 1, i), i);
    const double group = BoxGroup(100, 100, 4);
    valuetest::Owned object = buffertest::ObjectWithEffect();
    const struct {
        const char* builtin;
        std::vector<RValue> args;  // the buffer goes at `at`
        size_t at;
    } cases[] = {
        {"physics_particle_get_data", {*object.get()}, 0},
        {"physics_particle_get_data_particle", {*object.get(), R(0x7)}, 1},
        {"physics_particle_get_data_particle", {R(3), *object.get()}, 1},
        {"physics_particle_group_get_data", {R(group), *object.get()}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " buffer at " + std::to_string(c.at));
        std::vector<uint8_t> written[2];
        for (bool plain : {false, true}) {
            const double b = NewBuffer();
            std::vector<RValue> args = c.args;
            for (RValue& arg : args)
                if (plain && arg.Kind() == KIND_OBJECT) arg = R(7);
            args.insert(args.begin() + std::ptrdiff_t(c.at), R(b));
            buffertest::g_conversionEffect = {};
            buffertest::g_conversionEffect.buffer = int32_t(b);
            EXPECT_EQ(Call(c.builtin, args), -1);
            EXPECT_EQ(buffertest::g_conversionEffect.deleteError,
                      plain ? "" : "Cannot delete buffer, it's in use by 1 others");
            const IBuffer* buffer = Buffer_Get(int32_t(b));
            ASSERT_NE(buffer, nullptr);
            written[plain].assign(buffer->m_data, buffer->m_data + buffer->UsedSize());
            Buffer_Destroy(int32_t(b));
        }
        EXPECT_FALSE(written[0].empty());
        EXPECT_EQ(written[0], written[1]);
    }
    buffertest::g_conversionEffect = {};
}

// Records hold the selected fields in order, each with the buffer's typed
// write; the buffer's position stays where it was and the result is -1.
TEST(SoftParticleBuiltins, DataRecordsGoThroughTheBuffer)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(1)});
    ASSERT_EQ(Create(10, 20, 0x0000FF, 1, -5), 0);
    ASSERT_EQ(Create(30, 40, 0x00FF00, 0.5, 7, 0x8), 1);
    ASSERT_EQ(Create(50, 60, 0xFF0000, 0, 0, 0x20), 2);
    ASSERT_EQ(Count(), 3);

    const double b = NewBuffer();
    Call("buffer_write", {R(b), R(1), R(0x55)});  // the position to keep: 1
    EXPECT_EQ(Call("physics_particle_get_data", {R(b), R(0x2 | 0x10)}), -1);
    EXPECT_EQ(Call("buffer_tell", {R(b)}), 1);
    EXPECT_EQ(Used(b), 1 + 3 * 12) << "three records of f32, f32, s32";
    const float expect[3][3] = {{10, 20, -5}, {30, 40, 7}, {50, 60, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Peek(b, 1 + 12 * i, 8), expect[i][0], 1e-3) << i;
        EXPECT_NEAR(Peek(b, 5 + 12 * i, 8), expect[i][1], 1e-3) << i;
        EXPECT_EQ(Peek(b, 9 + 12 * i, 6), expect[i][2]) << "category sign-extended and back: " << i;
    }

    // Colour as alpha, red, green, blue from the top; flags first of all.
    const double c = NewBuffer();
    EXPECT_EQ(Call("physics_particle_get_data_particle", {R(0), R(c), R(0x8 | 0x1)}), -1);
    EXPECT_EQ(Used(c), 8);
    EXPECT_EQ(Peek(c, 0, 5), 0);
    EXPECT_EQ(Peek(c, 4, 5), double(0xFFFF0000u)) << "red, alpha 1";
    Call("physics_particle_get_data_particle", {R(1), R(c), R(0x8 | 0x1)});
    EXPECT_EQ(Peek(c, 0, 5), 0x8);
    EXPECT_EQ(Peek(c, 4, 5), double(0x7F00FF00u)) << "alpha 0.5 truncates to 127";
    EXPECT_EQ(Call("buffer_tell", {R(c)}), 0);

    // Nothing is written for an index at or past the count, a negative one
    // or a data flag of 0.
    const double d = NewBuffer();
    for (double index : {3.0, -1.0, 1e9})
        EXPECT_EQ(Call("physics_particle_get_data_particle", {R(index), R(d), R(0x1f)}), -1);
    Call("physics_particle_get_data", {R(d), R(0)});
    Call("physics_particle_get_data", {R(d), R(0x40)});
    EXPECT_EQ(Used(d), 0);

    // A dead buffer is named and nothing else happens.
    Call("buffer_delete", {R(d)});
    EXPECT_EQ(ErrorOf([&] { Call("physics_particle_get_data", {R(d), R(0x1f)}); }), "Illegal Buffer Index");
    EXPECT_EQ(ErrorOf([&] { Call("physics_particle_get_data_particle", {R(0), R(d), R(0x1f)}); }),
              "Illegal Buffer Index");
    EXPECT_EQ(ErrorOf([&] { Call("physics_particle_group_get_data", {R(0), R(d), R(0x1f)}); }),
              "Illegal Buffer Index");
    EXPECT_EQ(Count(), 3);
}

// Regions delete only what lies inside; a marked particle is counted until
// the next step removes it.
TEST(SoftParticleBuiltins, RegionsDeleteOnlyInside)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(1)});
    // A row at x = 0, 20, ..., 180 (y = 100).
    auto fill = [] {
        for (int i = 0; i < 10; ++i)
            Create(20 * i, 100);
    };
    auto remaining = [&] {
        std::vector<int> xs;
        for (auto [x, y] : Positions())
            xs.push_back(int(std::lround(x)));
        return xs;
    };

    struct Case {
        const char* what;
        std::vector<double> poly;  // empty: box or circle below
        int kind;                  // 0 box, 1 circle, 2 polygon
        std::vector<int> left;
    };
    const std::vector<Case> cases = {
        {"box around 40 and 60", {}, 0, {0, 20, 80, 100, 120, 140, 160, 180}},
        {"circle around 100", {}, 1, {0, 20, 40, 60, 80, 120, 140, 160, 180}},
        {"5 values: 2 points, no area", {30, 90, 50, 110, 999}, 2, {0, 20, 40, 60, 80, 100, 120, 140, 160, 180}},
        // Eight points round 140; the ninth and tenth would stretch the hull
        // over 20 if they were used.
        {"20 values: first 8 points",
         {130, 90, 150, 90, 150, 110, 130, 110, 131, 91, 149, 91, 149, 109, 131, 109, 10, 90, 10, 110},
         2,
         {0, 20, 40, 60, 80, 100, 120, 160, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill();
        run.Step(1);
        ASSERT_EQ(Count(), 10);
        if (c.kind == 0) Call("physics_particle_delete_region_box", {R(50), R(100), R(15), R(5)});
        if (c.kind == 1) Call("physics_particle_delete_region_circle", {R(100), R(101), R(5)});
        if (c.kind == 2) {
            const double list = Call("ds_list_create", {});
            for (double v : c.poly)
                Call("ds_list_add", {R(list), R(v)});
            Call("physics_particle_delete_region_poly", {R(list)});
            Call("ds_list_destroy", {R(list)});
        }
        EXPECT_EQ(Count(), 10) << "marked particles stay counted until the step";
        run.Step(1);
        EXPECT_EQ(remaining(), c.left);
        Call("physics_particle_delete_region_box", {R(0), R(0), R(1e6), R(1e6)});
        run.Step(1);
        ASSERT_EQ(Count(), 0);
    }

    // A list that does not exist is named; an empty one does nothing.
    fill();
    EXPECT_EQ(ErrorOf([] { Call("physics_particle_delete_region_poly", {R(12345)}); }),
              "Data structure with index does not exist.");
    const double empty = Call("ds_list_create", {});
    EXPECT_EQ(ErrorOf([&] { Call("physics_particle_delete_region_poly", {R(empty)}); }), "");
    // Digits in a string read as their number.
    const double list = Call("ds_list_create", {});
    for (const char* v : {"-10", "90", "10", "90", "10", "110", "-10", "110"}) {
        RValue s;
        RValue_SetString(&s, v);
        std::vector<RValue> args = {R(list), s};
        RValue r = testsupport::CallByName("ds_list_add", 2, args.data(), nullptr, nullptr);
        RValue_Free(&r);
        RValue_Free(&s);
    }
    Call("physics_particle_delete_region_poly", {R(list)});
    run.Step(1);
    EXPECT_EQ(remaining(), (std::vector<int>{20, 40, 60, 80, 100, 120, 140, 160, 180}));

    // Fewer than three points are reported in debug mode.
    DebugChecks checks;
    const double two = Call("ds_list_create", {});
    for (double v : {0, 0, 100, 100})
        Call("ds_list_add", {R(two), R(v)});
    EXPECT_NE(ErrorOf([&] { Call("physics_particle_delete_region_poly", {R(two)}); }), "");
}

// Flags by index and by category are written straight into the particles;
// the step acts on them.
TEST(SoftParticleBuiltins, FlagsByIndexAndCategory)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(1)});
    for (int i = 0; i < 6; ++i)
        Create(20 * i, 50, 0, 1, i % 3 + 2, 0x100);  // categories 2, 3, 4, 2, 3, 4
    auto flags = [] {
        const double b = NewBuffer();
        Call("physics_particle_get_data", {R(b), R(0x1)});
        std::vector<uint32_t> out;
        for (int i = 0; i < Used(b) / 4; ++i)
            out.push_back(uint32_t(Peek(b, 4 * i, 5)));
        Call("buffer_delete", {R(b)});
        return out;
    };
    Call("physics_particle_set_category_flags", {R(3), R(0x20)});
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0x100, 0x20, 0x100, 0x100, 0x20, 0x100}));
    run.Step(1);
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0x100, 0x20, 0x100, 0x100, 0x20, 0x100}));
    Call("physics_particle_set_category_flags", {R(0), R(0x40)});
    EXPECT_EQ(flags(), std::vector<uint32_t>(6, 0x40)) << "category 0 selects all";
    Call("physics_particle_set_category_flags", {R(9), R(0x80)});
    EXPECT_EQ(flags(), std::vector<uint32_t>(6, 0x40));

    // Out of range: ignored. The zombie flag removes the particle at the step.
    Call("physics_particle_set_flags", {R(6), R(0x2)});
    Call("physics_particle_set_flags", {R(-1), R(0x2)});
    Call("physics_particle_set_flags", {R(2), R(0x2)});
    EXPECT_EQ(Count(), 6);
    run.Step(1);
    ASSERT_EQ(Count(), 5);
    std::vector<int> xs;
    for (auto [x, y] : Positions())
        xs.push_back(int(std::lround(x)));
    EXPECT_EQ(xs, (std::vector<int>{0, 20, 60, 80, 100}));

    // Deleting by index: out of range ignored, marked until the step.
    Call("physics_particle_delete", {R(5)});
    Call("physics_particle_delete", {R(0)});
    EXPECT_EQ(Count(), 5);
    run.Step(1);
    EXPECT_EQ(Count(), 4);
}

// The parameters go to the solver in metres and come back in pixels.
TEST(SoftParticleBuiltins, ParametersInRoomUnits)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 0);
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 10, 1e-4) << "1 m at 10 px a metre";
    for (double scale : {0.1, 0.5, 0.03125}) {
        Call("physics_world_create", {R(scale)});
        Call("physics_particle_set_radius", {R(8)});
        EXPECT_NEAR(Call("physics_particle_get_radius", {}), 8, 1e-4) << scale;
        EXPECT_NEAR(World()->ParticleSystem()->GetRadius(), 8 * scale, 1e-6) << scale;
    }
    Call("physics_particle_set_max_count", {R(2)});
    Call("physics_particle_set_density", {R(2.5)});
    Call("physics_particle_set_damping", {R(0.5)});
    Call("physics_particle_set_gravity_scale", {R(-1)});
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 2);
    EXPECT_NEAR(Call("physics_particle_get_density", {}), 2.5, 1e-6);
    EXPECT_NEAR(Call("physics_particle_get_damping", {}), 0.5, 1e-6);
    EXPECT_NEAR(Call("physics_particle_get_gravity_scale", {}), -1, 1e-6);
    EXPECT_EQ(Create(0, 0), 0);
    EXPECT_EQ(Create(0, 100), 1);
    EXPECT_EQ(Create(0, 200), -1) << "at the maximum count";
}

// Ids are slots: the table grows 0, 1, 3, 6, 10 and an emptied slot is
// taken by the next group.
TEST(SoftParticleBuiltins, GroupIdsAreSlotsOfAGrowingTable)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(2)});
    EXPECT_EQ(World()->ParticleGroupSlots(), 0);
    const int capacity[] = {1, 3, 3, 6, 6, 6, 10};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(BoxGroup(100 * i, 0, 8), i);
        EXPECT_EQ(World()->ParticleGroupSlots(), capacity[i]) << i;
    }
    Call("physics_particle_group_delete", {R(1)});
    EXPECT_EQ(Call("physics_particle_group_count", {R(1)}), 0);
    EXPECT_EQ(BoxGroup(0, 300, 8), 1);
    Call("physics_particle_group_delete", {R(4)});
    Call("physics_particle_group_delete", {R(2)});
    EXPECT_EQ(BoxGroup(0, 400, 8), 2) << "lowest empty slot first";
    EXPECT_EQ(BoxGroup(0, 500, 8), 4);
    EXPECT_EQ(BoxGroup(0, 600, 8), 7);
    EXPECT_EQ(World()->ParticleGroupSlots(), 10);
    run.Step(2);  // the deleted groups' particles and groups go; nothing reads them
}

// What begin and the shape builtins set is what the group is made from.
TEST(SoftParticleBuiltins, GroupDefinitionAndShapes)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(0.25)});  // stride 0.375 px

    // Two ends in a row: two identical groups.
    Begin(100, 200, 30, 0x8, 0x1, -3);
    Call("physics_particle_group_circle", {R(-6), R(0)});
    const double first = Call("physics_particle_group_end", {});
    const double second = Call("physics_particle_group_end", {});
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 1);
    EXPECT_GT(Call("physics_particle_group_count", {R(first)}), 100);
    for (const char* q : {"physics_particle_group_count", "physics_particle_group_get_x", "physics_particle_group_get_y",
                          "physics_particle_group_get_angle", "physics_particle_group_get_mass",
                          "physics_particle_get_group_flags"})
        EXPECT_EQ(Call(q, {R(first)}), Call(q, {R(second)})) << q;
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {R(first)}), -30, 1e-3) << "the angle is negated";
    EXPECT_NEAR(Call("physics_particle_group_get_x", {R(first)}), 100, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_y", {R(first)}), 200, 1e-3);
    EXPECT_EQ(Call("physics_particle_get_group_flags", {R(first)}), 0x1);
    const Spread circle = SpreadOf(GroupPositions(first));
    EXPECT_LE(circle.maxX - circle.minX, 12.0f) << "radius |-6|";
    EXPECT_GE(circle.maxX - circle.minX, 10.0f);
    {
        const double b = NewBuffer();
        Call("physics_particle_group_get_data", {R(first), R(b), R(0x1 | 0x10)});
        EXPECT_EQ(Peek(b, 0, 5), 0x8);
        EXPECT_EQ(Peek(b, 4, 6), -3);
    }

    // Box half extents 0 and 10: 2 x 20 pixels.
    Begin(300, 300);
    Call("physics_particle_group_box", {R(0), R(10), R(0)});
    const Spread box = SpreadOf(GroupPositions(Call("physics_particle_group_end", {})));
    EXPECT_GE(box.minX, 299.0f);
    EXPECT_LE(box.maxX, 301.0f);
    EXPECT_GE(box.minY, 290.0f);
    EXPECT_LE(box.maxY, 310.0f);
    EXPECT_GT(box.maxY - box.minY, 18.0f);

    // A ninth point is ignored, and so is a point after a circle.
    Begin(500, 500);
    Call("physics_particle_group_polygon", {R(0)});
    for (auto [x, y] : {std::pair{-5, -5}, {0, -6}, {5, -5}, {6, 0}, {5, 5}, {0, 6}, {-5, 5}, {-6, 0}, {-100, 0}})
        Call("physics_particle_group_add_point", {R(x), R(y), R(0)});
    const Spread octagon = SpreadOf(GroupPositions(Call("physics_particle_group_end", {})));
    EXPECT_GE(octagon.minX, 493.0f) << "the ninth point did not stretch the hull";
    Begin(700, 500);
    Call("physics_particle_group_circle", {R(4), R(0)});
    Call("physics_particle_group_add_point", {R(100), R(100), R(0)});
    const Spread round = SpreadOf(GroupPositions(Call("physics_particle_group_end", {})));
    EXPECT_LE(round.maxX, 704.0f);

    // Fewer than three points: reported in debug mode, no particles.
    DebugChecks checks;
    Call("physics_particle_group_polygon", {R(0)});
    Call("physics_particle_group_add_point", {R(1), R(1), R(0)});
    double empty = -2;
    EXPECT_NE(ErrorOf([&] { empty = Call("physics_particle_group_end", {}); }), "");
}

// Joining, deleting and queries by id; unknown ids give 0.
TEST(SoftParticleBuiltins, JoinDeleteAndQueries)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(1)});
    const double a = BoxGroup(0, 0, 10), b = BoxGroup(100, 0, 6), c = BoxGroup(200, 0, 8);
    const double na = Call("physics_particle_group_count", {R(a)});
    const double nc = Call("physics_particle_group_count", {R(c)});
    ASSERT_GT(na, 0);
    ASSERT_GT(nc, 0);

    // Mass is the particles' sum; the centre their mean.
    const auto points = GroupPositions(c);
    double sx = 0;
    for (auto [x, y] : points)
        sx += x;
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {R(c)}), sx / points.size(), 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {R(c)}), nc * World()->ParticleSystem()->GetParticleMass(),
                1e-4);

    Call("physics_particle_group_join", {R(a), R(a)});
    EXPECT_EQ(Call("physics_particle_group_count", {R(a)}), na) << "joining with itself";
    Call("physics_particle_group_join", {R(a), R(c)});
    EXPECT_EQ(Call("physics_particle_group_count", {R(c)}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {R(a)}), na + nc);
    EXPECT_EQ(World()->ParticleGroup(int32_t(c)), nullptr);
    Call("physics_particle_group_join", {R(a), R(c)});
    Call("physics_particle_group_join", {R(c), R(a)});
    EXPECT_EQ(Call("physics_particle_group_count", {R(a)}), na + nc);

    // Unknown ids: 0 from every query, no change, no error.
    for (double id : {-1.0, 3.0, 99.0, c})
        for (const char* q :
             {"physics_particle_group_count", "physics_particle_group_get_x", "physics_particle_group_get_y",
              "physics_particle_group_get_angle", "physics_particle_group_get_centre_x",
              "physics_particle_group_get_centre_y", "physics_particle_group_get_vel_x",
              "physics_particle_group_get_vel_y", "physics_particle_group_get_ang_vel",
              "physics_particle_group_get_mass", "physics_particle_group_get_inertia",
              "physics_particle_get_group_flags"}) {
            double value = -2;
            EXPECT_EQ(ErrorOf([&] { value = Call(q, {R(id)}); }), "") << q;
            EXPECT_EQ(value, 0) << q << " " << id;
        }
    const double total = Count();
    Call("physics_particle_group_delete", {R(7)});
    Call("physics_particle_set_group_flags", {R(7), R(3)});
    Call("physics_particle_group_join", {R(7), R(b)});
    const double d = NewBuffer();
    EXPECT_EQ(Call("physics_particle_group_get_data", {R(7), R(d), R(0x1f)}), -1);
    EXPECT_EQ(Used(d), 0);
    run.Step(1);
    EXPECT_EQ(Count(), total);

    Call("physics_particle_set_group_flags", {R(b), R(0x2)});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {R(b)}), 0x2);
    Call("physics_particle_group_delete", {R(b)});
    EXPECT_EQ(World()->ParticleGroup(int32_t(b)), nullptr) << "the slot empties at once";
    EXPECT_EQ(Count(), total) << "the particles go at the step";
    run.Step(1);
    EXPECT_EQ(Count(), na + nc);
}

// A group the solver drops on its own (every particle deleted) leaves its
// slot empty instead of pointing at freed memory; the slot is reused.
TEST(SoftParticleBuiltins, AGroupEmptiedByDeletionLeavesItsSlot)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_particle_set_radius", {R(1)});
    const double lone = Create(-100, -100);
    const double g = BoxGroup(0, 0, 5);
    const double keep = BoxGroup(100, 0, 5);
    const int n = int(Call("physics_particle_group_count", {R(g)}));
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i)
        Call("physics_particle_delete", {R(lone + 1 + i)});
    EXPECT_NE(World()->ParticleGroup(int32_t(g)), nullptr) << "until the step";
    run.Step(1);
    EXPECT_EQ(World()->ParticleGroup(int32_t(g)), nullptr);
    EXPECT_EQ(Call("physics_particle_group_get_mass", {R(g)}), 0);
    EXPECT_EQ(BoxGroup(0, 100, 5), g);
    EXPECT_GT(Call("physics_particle_group_count", {R(keep)}), 0);
}

// Elastic particles in a rigid group keep their shape while they fall.
TEST(SoftParticleBuiltins, ARigidElasticGroupKeepsItsShapeFalling)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame()));
    Call("physics_world_gravity", {R(0), R(10)});
    Call("physics_particle_set_radius", {R(1)});
    Begin(100, 100, 0, 0x10, 0x2);
    Call("physics_particle_group_box", {R(8), R(4), R(0)});
    const double g = Call("physics_particle_group_end", {});
    const auto before = GroupPositions(g);
    run.Step(30);
    const auto after = GroupPositions(g);
    ASSERT_EQ(before.size(), after.size());
    const float dy = after[0].second - before[0].second;
    EXPECT_GT(dy, 5.0f) << "it fell";
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i].first - before[i].first, 0.0f, 0.1f) << i;
        EXPECT_NEAR(after[i].second - before[i].second, dy, 0.1f) << i;
    }
}

// Without a world every builtin names itself as games know it; those with
// a result give -1.
TEST(SoftParticleBuiltins, RoomsWithoutAWorld)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(ParticleGame(false)));
    const double b = NewBuffer();
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* name;
        bool result;
    };
    const std::vector<Case> cases = {
        {"physics_particle_create", {R(0), R(0), R(0), R(0), R(0), R(0), R(1), R(0)}, "physics_particle_create", true},
        {"physics_particle_delete", {R(0)}, "physics_particle_delete", false},
        {"physics_particle_delete_region_box", {R(0), R(0), R(1), R(1)}, "physics_particle_delete_region_box", false},
        {"physics_particle_delete_region_circle", {R(0), R(0), R(1)}, "physics_particle_delete_region_circle", false},
        {"physics_particle_delete_region_poly", {R(0)}, "physics_particle_delete_region_poly", false},
        {"physics_particle_set_flags", {R(0), R(0)}, "physics_particle_group_delete", false},
        {"physics_particle_set_category_flags", {R(0), R(0)}, "physics_particle_group_delete", false},
        {"physics_particle_draw", {R(0), R(0), R(0), R(0)}, "physics_particles_draw", false},
        {"physics_particle_draw_ext",
         {R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0), R(1)},
         "physics_particles_draw",
         false},
        {"physics_particle_count", {}, "physics_particle_count", true},
        {"physics_particle_get_data", {R(b), R(1)}, "physics_particle_data", true},
        {"physics_particle_get_data_particle", {R(0), R(b), R(1)}, "physics_particle_get_data_particle", true},
        {"physics_particle_get_max_count", {}, "physics_particle_max_count", true},
        {"physics_particle_get_radius", {}, "physics_particle_radius", true},
        {"physics_particle_get_density", {}, "physics_particle_density", true},
        {"physics_particle_get_damping", {}, "physics_particle_damping", true},
        {"physics_particle_get_gravity_scale", {}, "physics_particle_gravity_scale", true},
        {"physics_particle_set_max_count", {R(1)}, "physics_particle_set_max_count", false},
        {"physics_particle_set_radius", {R(1)}, "physics_particle_set_radius", false},
        {"physics_particle_set_density", {R(1)}, "physics_particle_set_radius", false},
        {"physics_particle_set_damping", {R(1)}, "physics_particle_set_damping", false},
        {"physics_particle_set_gravity_scale", {R(1)}, "physics_particle_set_gravity_scale", false},
        {"physics_particle_group_begin",
         {R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(0)},
         "physics_particle_group_begin",
         false},
        {"physics_particle_group_circle", {R(1), R(0)}, "physics_particle_group_circle", false},
        {"physics_particle_group_box", {R(1), R(1), R(0)}, "physics_particle_group_box", false},
        {"physics_particle_group_polygon", {R(0)}, "physics_particle_group_polygon", false},
        {"physics_particle_group_add_point", {R(1), R(1), R(0)}, "physics_particle_group_add_point", false},
        {"physics_particle_group_end", {}, "physics_particle_group_end", true},
        {"physics_particle_group_join", {R(0), R(1)}, "physics_particle_group_join", false},
        {"physics_particle_group_delete", {R(0)}, "physics_particle_group_delete", false},
        {"physics_particle_set_group_flags", {R(0), R(1)}, "physics_particle_group_delete", false},
        {"physics_particle_group_count", {R(0)}, "physics_particle_group_count", true},
        {"physics_particle_group_get_data", {R(0), R(b), R(1)}, "physics_particle_group_get_data", true},
        {"physics_particle_group_get_mass", {R(0)}, "physics_particle_group_get_mass", true},
        {"physics_particle_group_get_inertia", {R(0)}, "physics_particle_group_get_inertia", true},
        {"physics_particle_group_get_centre_x", {R(0)}, "physics_particle_group_get_centre_x", true},
        {"physics_particle_group_get_centre_y", {R(0)}, "physics_particle_group_get_centre_y", true},
        {"physics_particle_group_get_vel_x", {R(0)}, "physics_particle_group_get_vel_x", true},
        {"physics_particle_group_get_vel_y", {R(0)}, "physics_particle_group_get_vel_y", true},
        {"physics_particle_group_get_ang_vel", {R(0)}, "physics_particle_group_get_x", true},
        {"physics_particle_group_get_x", {R(0)}, "physics_particle_group_get_x", true},
        {"physics_particle_group_get_y", {R(0)}, "physics_particle_group_get_y", true},
        {"physics_particle_group_get_angle", {R(0)}, "physics_particle_group_get_angle", true},
        {"physics_particle_get_group_flags", {R(0)}, "physics_particle_create", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { Call(c.builtin, c.args); }),
                  std::string(c.name) + "() The current room does not have a physics world representation")
            << c.builtin;
        // The result the builtin leaves, seen with errors suppressed.
        g_RuntimeErrorState.suppressed = true;
        const double value = Call(c.builtin, c.args);
        g_RuntimeErrorState.suppressed = false;
        g_RuntimeErrorState.pending = false;
        if (c.result) {
            EXPECT_EQ(value, -1) << c.builtin;
        }
    }
    EXPECT_EQ(Used(b), 0);
}

// A world torn down with groups in its table (room change) takes them along.
TEST(SoftParticleBuiltins, GroupsGoWithTheirWorld)
{
    RunHarness run;
    HarnessGame game = ParticleGame();
    game.rooms.push_back(game.rooms[0]);
    ASSERT_TRUE(run.Start(game));
    Call("physics_particle_set_radius", {R(1)});
    BoxGroup(0, 0, 5);
    BoxGroup(50, 0, 5);
    Call("physics_particle_group_join", {R(0), R(1)});
    BoxGroup(100, 0, 5);
    Call("room_goto_next", {});
    run.Step(2);
    ASSERT_NE(World(), nullptr);
    EXPECT_EQ(World()->ParticleGroupSlots(), 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(BoxGroup(0, 0, 5), 0);
}

// A game with one sprite and one drawing instance whose Draw event runs the
// test's handler 0.
HarnessGame DrawingGame()
{
    HarnessGame game = ParticleGame();
    datafile::ObjectType drawer = kiln::test::Object("oDrawer", {kiln::test::On(EVENT_DRAW, 0, 0)});
    game.objects = {drawer};
    game.rooms[0].instances = {{0, 0, 0}};
    return game;
}

// The particle draws of the frame, per draw: textured triangle lists, less
// the white blit of the application surface that ends the frame.
std::vector<std::vector<EmittedVertex>> TexturedDraws(CRecordingDevice* device)
{
    std::vector<std::vector<EmittedVertex>> out;
    for (const CRecordingDevice::DrawRecord& draw : device->draws)
        if (draw.call.kind == PRIM_TRIANGLELIST) {
            std::vector<EmittedVertex> v = VerticesOf(draw);
            if (!v.empty() && v[0].colour != 0xFFFFFFFFu) out.push_back(std::move(v));
        }
    return out;
}

// Each selected particle is one quad of the frame at its position in its own
// colour, in runs that fit the batch; water is drawn whatever the typemask.
TEST(SoftParticleBuiltins, DrawingPutsOneQuadAtEachParticle)
{
    RunHarness run;
    run.UseRecordingDevice();
    std::vector<RValue> drawArgs;
    const char* builtin = "physics_particle_draw";
    int drawn = 0;
    run.Set(0, [&](CInstance*, CInstance*) {
        if (drawArgs.empty()) return;
        ++drawn;
        std::string e = ErrorOf([&] { Call(builtin, drawArgs); });
        if (!e.empty()) ADD_FAILURE() << e;
    });
    ASSERT_TRUE(run.Start(DrawingGame()));
    const int32_t spriteIndex = seqtest::AddSolidSprite(8, 6, {0xFF0000FFu, 0xFF00FF00u}, 3, 2);
    ASSERT_EQ(spriteIndex, 0);
    TPageEntry* entry = Sprite_Data(spriteIndex)->tpageEntries[1];
    entry->targetX = 1;  // trimmed: the image starts a pixel in
    entry->targetY = 1;
    entry->targetW = 7;
    entry->targetH = 5;
    Call("physics_particle_set_radius", {R(0.5)});
    Call("physics_particle_set_damping", {R(0)});
    Call("physics_particle_set_gravity_scale", {R(0)});
    // 3,000 particles on a grid 4 px apart; every third a spring particle of
    // category 5, the rest water.
    for (int i = 0; i < 3000; ++i)
        Create(4 * (i % 60), 4 * (i / 60), 0x0000FF, 0.5, i % 3 == 0 ? 5 : 0, i % 3 == 0 ? 0x8 : 0);
    run.Step(1);
    const auto positions = Positions();
    ASSERT_EQ(positions.size(), 3000u);

    CRecordingDevice* device = run.Device();
    auto frame = [&](std::vector<RValue> args, const char* name = "physics_particle_draw") {
        builtin = name;
        drawArgs = std::move(args);
        device->ClearLog();
        run.Step(1);
        return TexturedDraws(device);
    };

    // Subimage -1 wraps to frame 1; the typemask 0x20 still takes water.
    const float left = float(entry->targetX - 3), top = float(entry->targetY - 2);
    const float width = entry->targetW, height = entry->targetH;
    const auto draws = frame({R(0x20), R(0), R(0), R(-1)});
    ASSERT_GT(drawn, 0);
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<EmittedVertex>& all = draws[0];
    ASSERT_EQ(all.size(), 6u * 2000) << "the 2,000 water particles";
    size_t water = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i % 3 == 0) continue;
        const EmittedVertex* q = &all[6 * water++];
        const auto [px, py] = positions[i];
        EXPECT_NEAR(q[0].x, px + left, 1e-3) << i;
        EXPECT_NEAR(q[0].y, py + top, 1e-3) << i;
        EXPECT_NEAR(q[2].x, px + left + width, 1e-3) << i;
        EXPECT_NEAR(q[2].y, py + top + height, 1e-3) << i;
        EXPECT_EQ(q[0].colour, 0x7F0000FFu) << "alpha 127, red in the low byte";
        if (::testing::Test::HasFailure()) break;
    }

    // All 3,000, more than one reservation holds (2,730): each particle
    // once, in index order, across the reservations.
    std::vector<EmittedVertex> every;
    for (const auto& d : frame({R(0x8), R(0), R(0), R(1)}))
        every.insert(every.end(), d.begin(), d.end());
    ASSERT_EQ(every.size(), 6u * 3000);
    for (size_t i = 0; i < positions.size(); ++i) {
        EXPECT_NEAR(every[6 * i].x, positions[i].first + left, 1e-3) << i;
        EXPECT_NEAR(every[6 * i + 4].y, positions[i].second + top + height, 1e-3) << i;
        if (::testing::Test::HasFailure()) break;
    }
    // Category 5 with a typemask matching none of its flags: nothing.
    EXPECT_TRUE(frame({R(0x20), R(5), R(0), R(0)}).empty());
    EXPECT_EQ(frame({R(0x8), R(5), R(0), R(0)})[0].size(), 6u * 1000);
    // No such sprite: nothing, silently.
    EXPECT_TRUE(frame({R(0x8), R(0), R(99), R(0)}).empty());

    // Ext: one reservation, one colour; an angle under 0.001 rad leaves the
    // quad upright, 90 degrees turns it.
    const auto ext = frame({R(0x8), R(5), R(0), R(1), R(2), R(3), R(0.0001), R(0x00FF00), R(2)},
                           "physics_particle_draw_ext");
    ASSERT_EQ(ext.size(), 1u);
    ASSERT_EQ(ext[0].size(), 6u * 1000);
    {
        const auto [px, py] = positions[0];
        EXPECT_NEAR(ext[0][0].x, px + left * 2, 1e-3);
        EXPECT_NEAR(ext[0][0].y, py + top * 3, 1e-3);
        EXPECT_NEAR(ext[0][2].x, px + left * 2 + width * 2, 1e-3);
        EXPECT_NEAR(ext[0][2].y, py + top * 3 + height * 3, 1e-3);
        EXPECT_EQ(ext[0][0].colour, 0xFF00FF00u) << "alpha above 1 clamps to 255";
    }
    const auto turned = frame({R(0x8), R(5), R(0), R(1), R(1), R(1), R(90), R(0xFF), R(-1)},
                              "physics_particle_draw_ext");
    ASSERT_EQ(turned.size(), 1u);
    {
        const auto [px, py] = positions[0];
        // (ox, oy) lands at (oy, -ox) for a quarter turn.
        EXPECT_NEAR(turned[0][0].x, px + top, 1e-3);
        EXPECT_NEAR(turned[0][0].y, py - left, 1e-3);
        EXPECT_EQ(turned[0][0].colour, 0x000000FFu) << "alpha below 0 clamps to 0";
    }

    // A frame without a target size is drawn one pixel across; the shared
    // entry keeps its 0.
    entry->targetW = 0;
    const auto thin = frame({R(0x8), R(5), R(0), R(1)});
    ASSERT_EQ(thin.size(), 1u);
    EXPECT_NEAR(thin[0][2].x - thin[0][0].x, 1.0f, 1e-4);
    EXPECT_EQ(entry->targetW, 0);
    entry->targetW = int16_t(width);
}

}  // namespace soft_particle_builtins_test
}  // namespace
