// The walls of the packed game: where their holes go, how they approach,
// how the hold on a hole fills and locks the marker in, the verdict on
// arrival, the removal, and the picture with its holes cut out.
#include "PlayRun.h"

#include "core/Random.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/RecordingDevice.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "support/SurfacePixel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace kiln::game;
using namespace kiln::test;

// Room size in pixels; holes are kept inside it and the scaled picture is mapped about its centre.
constexpr double kRoomW = 1280, kRoomH = 720;

// Hole kind by side count: its announcement sound and its word.
struct Kind {
    // Kinds are numbered in the order the game allows them, which differs from side count: the
    // pentagon is 3, the hexagon 2.
    int index;
    int sound;
    const char* word;
};
// Keyed by side count, the value TestHole.num holds.
const std::map<int, Kind> kKinds = {
    {3, {0, 3, "TRIANGLE"}}, {4, {1, 11, "SQUARE"}}, {6, {2, 5, "HEXAGON"}},
    {5, {3, 4, "PENTAGON"}}, {8, {4, 6, "OCTAGON"}}, {7, {5, 12, "SEPTAGON"}},
};

double Distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

// An empty string when shapeText is not a string, so the comparison never reads a missing value.
std::string GuiWord(PlayRun& run)
{
    Value word;
    GetSelf(run.Gui(), var::shapeText, word);
    return word.v.Kind() == KIND_STRING ? RValue_GetCString(&word.v) : "";
}

TEST(WallPlacementTest, HolesFollowScoreAndModeAndKeepTheirDistancesOverManySeeds)
{
    struct Case {
        double mode, score;
        size_t holes;
        int highestKind;
    };
    // Thresholds include their value; HARD adds a hole and kinds up to 5.
    const Case cases[] = {
        {0, 0, 2, 3},    {0, 999, 2, 3},  {0, 1000, 3, 3}, {0, 2000, 3, 4}, {0, 3000, 4, 4},
        {0, 5000, 5, 4}, {0, 8000, 5, 5}, {1, 0, 3, 5},    {1, 1000, 4, 5}, {1, 3000, 5, 5},
    };
    PlayRun run;
    ASSERT_TRUE(run.Started());
    // The pointer in the middle of the room keeps its circle free too; with
    // five holes of radius 120 placement still always ends.
    const double mouseX = 640, mouseY = 360;
    // One step lets the game take in the pointer before any wall is placed.
    run.Point(int32_t(mouseX), int32_t(mouseY));
    run.Step();
    for (const Case& c : cases) {
        // Mode and score are set before the case's walls, since both decide the hole count and the
        // highest kind.
        run.ChooseMode(c.mode);
        SetGlobal(var::score, Real(c.score));
        // Hole radius: 120 in NORMAL, 100 in HARD.
        const double size = 120 - 20 * c.mode;
        // Counts kinds over all 40 seeds so each allowed kind can be checked for.
        std::map<int, int> seen;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            // A fixed seed per wall makes each failure reproducible by its seed.
            Random_SetSeed(seed);
            // Cleared so only this wall's announcement is recorded.
            PlayedSounds().clear();
            CInstance* wall = run.MakeWall();
            ASSERT_NE(wall, nullptr);
            const std::vector<TestHole> holes = HolesOf(wall);
            const std::string where =
                std::to_string(c.mode) + "/" + std::to_string(c.score) + " seed " + std::to_string(seed);
            ASSERT_EQ(holes.size(), c.holes) << where;
            for (size_t i = 0; i < holes.size(); ++i) {
                const TestHole& h = holes[i];
                // The side count must be known before its kind is looked up.
                ASSERT_EQ(kKinds.count(int(h.num)), 1u) << where << " sides " << h.num;
                const int kind = kKinds.at(int(h.num)).index;
                EXPECT_LE(kind, c.highestKind) << where;
                ++seen[kind];
                // Centres are whole pixels at least a radius from each edge, e.g. x in 120..1160
                // and y in 120..600 for NORMAL.
                EXPECT_EQ(h.x, std::floor(h.x)) << where;
                EXPECT_EQ(h.y, std::floor(h.y)) << where;
                EXPECT_GE(h.x, size) << where;
                EXPECT_LE(h.x, kRoomW - size) << where;
                EXPECT_GE(h.y, size) << where;
                EXPECT_LE(h.y, kRoomH - size) << where;
                // Angles lie in [0, 360), and no hole starts with hold progress.
                EXPECT_GE(h.angle, 0) << where;
                EXPECT_LT(h.angle, 360) << where;
                EXPECT_EQ(h.percent, 0) << where;
                // The pointer's circle of radius size stays clear, allowing for rounding.
                EXPECT_GE(Distance(h.x, h.y, mouseX, mouseY), size - 1e-5) << where;
                for (size_t j = 0; j < i; ++j) {
                    // Each pair differs in kind and their centres lie more than two radii apart,
                    // so no two holes overlap.
                    EXPECT_NE(h.num, holes[j].num) << where;
                    EXPECT_GT(Distance(h.x, h.y, holes[j].x, holes[j].y), 2 * size) << where;
                }
            }
            // The target is element 0: its sound and its word.
            const Kind& target = kKinds.at(int(holes[0].num));
            // Exactly one sound plays per wall, the target's, and the GUI shows the target's word.
            EXPECT_EQ(PlayedSounds(), std::vector<int>{target.sound}) << where;
            EXPECT_EQ(GuiWord(run), target.word) << where;
            EXPECT_EQ(Var(wall, var::size), size);
            EXPECT_EQ(Var(wall, var::surface), -4);
            EXPECT_EQ(Var(wall, var::z), 0);
            EXPECT_EQ(Var(wall, var::finalZ), -0.1);
            EXPECT_EQ(Var(wall, var::points), 200);
            EXPECT_FALSE(Flag(wall, var::fast));
            // The wall's speed is the game's expandSpeed, but never lower than 0.01.
            EXPECT_EQ(Var(wall, var::spd), std::max(run.GlobalNumber(var::expandSpeed), 0.01));
            // Destroyed before the next seed, so only one wall exists at a time.
            DestroyAll(wall, wall, kObj_oWall);
        }
        // Relies on 40 seeds drawing every kind from 0 to highestKind.
        EXPECT_EQ(int(seen.size()), c.highestKind + 1) << "every kind up to the highest occurs";
    }
}

TEST(WallApproachTest, SpeedEasesTowardTheGameSpeedOrTheFastSpeedAndOutlinesArriveOnThe39thStep)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    run.ChooseMode(0);
    // One wall is driven through Wall_Step in every case, its state set afresh each time.
    CInstance* wall = run.MakeWall();
    ASSERT_NE(wall, nullptr);
    struct Case {
        bool fast;
        double z, spd, expandSpeed, after;
    };
    // Worked: not fast and beyond z 0.1, speed moves a fifth of the way to expandSpeed, 0.01 +
    // (0.001 - 0.01) / 5 = 0.0082, by at most 0.05, so 0.3 becomes 0.25; fast, it heads for 0.05
    // instead, 0.01 + 0.04 / 5 = 0.018.
    const Case cases[] = {
        {false, 0.05, 0.01, 0.001, 0.01},   // still far: the start speed stays
        {false, 0.1, 0.01, 0.001, 0.01},    // 0.1 is not beyond 0.1
        {false, 0.5, 0.01, 0.001, 0.0082},  // a fifth of the way to 0.001
        {false, 0.5, 0.3, 0.001, 0.25},     // at most 0.05 per step
        {true, 0.05, 0.01, 0.001, 0.018},   // fast: toward 0.05 wherever it is
        {true, 0.5, 0.049, 0.007, 0.0492},
    };
    for (const Case& c : cases) {
        SetSelf(wall, var::fast, Bool(c.fast));
        SetSelf(wall, var::z, Real(c.z));
        SetSelf(wall, var::spd, Real(c.spd));
        SetGlobal(var::expandSpeed, Real(c.expandSpeed));
        // The wall is both self and other.
        Wall_Step(wall, wall);
        EXPECT_NEAR(Var(wall, var::spd), c.after, 1e-12) << c.fast << " " << c.z << " " << c.spd;
    }
    // From -0.1 the outlines need 39 steps; after the 38th finalZ is still short of 1.
    SetSelf(wall, var::finalZ, Real(-0.1));
    for (int step = 1; step <= 39; ++step) {
        Wall_Step(wall, wall);
        if (step == 38) {
            EXPECT_GT(1 - Var(wall, var::finalZ), 1e-5);
        }
    }
    EXPECT_NEAR(Var(wall, var::finalZ), 1, 1e-5);
}

// The centre of the first hole of kind other than the target, and a point
// in no hole.
double OutsideEveryHole(const std::vector<TestHole>& holes, double size, double* y)
{
    // Scans a 20-pixel grid column by column and returns the first point more than size + 4 from
    // every hole centre, writing its y; -1 when none is clear.
    for (double px = 20; px < kRoomW; px += 20) {
        // Rows stop 60 pixels short of the bottom edge.
        for (double py = 20; py < kRoomH - 60; py += 20) {
            bool clear = true;
            for (const TestHole& h : holes)
                clear = clear && Distance(px, py, h.x, h.y) > size + 4;
            if (clear && !(px < 60 && py > kRoomH - 60)) {
                *y = py;
                return px;
            }
        }
    }
    return -1;
}

TEST(WallHoldTest, HoldProgressMovesOnlyOnceTheOutlinesHaveArrivedAndLocksTheMarkerIn)
{
    struct Case {
        size_t hole;    // where the pointer rests
        double points;  // after 49 steps with the outlines arrived
    };
    // Off the target the wall loses 0.3 points per step (NORMAL, score 0).
    const Case cases[] = {{0, 200}, {1, 200 - 49 * 0.3}};
    // Worked: the outlines arrive on step 39, so steps 39 to 87 are 49 held steps, and off the
    // target 200 - 49 * 0.3 = 185.3 remain.
    for (const Case& c : cases) {
        PlayRun run;
        ASSERT_TRUE(run.Started());
        run.BeginPlay(0);
        CInstance* wall = run.MakeWall();
        ASSERT_NE(wall, nullptr);
        const std::vector<TestHole> holes = HolesOf(wall);
        // The pointer rests on the chosen hole's centre for the whole hold.
        run.Point(int32_t(holes[c.hole].x), int32_t(holes[c.hole].y));
        run.Step(38);
        // After 38 steps the outlines are still coming, so neither progress nor points have moved.
        EXPECT_EQ(HolesOf(wall)[c.hole].percent, 0) << "outlines not yet arrived";
        EXPECT_EQ(Var(wall, var::points), 200);
        // 86 steps in all: progress is still short of full and the wall not yet fast.
        run.Step(48);
        EXPECT_LT(HolesOf(wall)[c.hole].percent, 1 - 1e-5);
        EXPECT_FALSE(Flag(wall, var::fast));
        // The 87th step fills the hole, speeds the wall up and locks the player at that hole's
        // centre.
        run.Step();
        EXPECT_NEAR(HolesOf(wall)[c.hole].percent, 1, 1e-5);
        EXPECT_TRUE(Flag(wall, var::fast));
        // at(0) throws when no player exists, ending the case.
        CInstance* player = InstancesOf(kObj_oPlayer).at(0);
        EXPECT_TRUE(Flag(player, var::locked));
        EXPECT_EQ(Numbers(player, var::lock), (std::vector<double>{holes[c.hole].x, holes[c.hole].y}));
        EXPECT_NEAR(Var(wall, var::points), c.points, 1e-9);
        // Leaving the hole keeps the lock and the speed-up.
        run.Point(int32_t(holes[c.hole].x), 0);
        // Five steps off the hole are enough for progress to fall below full.
        run.Step(5);
        EXPECT_TRUE(Flag(wall, var::fast));
        EXPECT_TRUE(Flag(player, var::locked));
        EXPECT_LT(HolesOf(wall)[c.hole].percent, 1);
    }
}

TEST(WallHoldTest, PointsNeverFallBelowTheirFloor)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    run.BeginPlay(0);
    CInstance* wall = run.MakeWall();
    ASSERT_NE(wall, nullptr);
    double y = 0;
    // The pointer goes where no hole is.
    const double x = OutsideEveryHole(HolesOf(wall), Var(wall, var::size), &y);
    run.Point(int32_t(x), int32_t(y));
    // finalZ 1 means the outlines have arrived, so points start falling this step.
    SetSelf(wall, var::finalZ, Real(1));
    SetSelf(wall, var::points, Real(50.2));
    // 50.2 less 0.3 would be 49.9; the floor holds it at 50, and the next step too.
    run.Step();
    EXPECT_EQ(Var(wall, var::points), 50);
    run.Step();
    EXPECT_EQ(Var(wall, var::points), 50);
}

// One feedback shape as read back; correct stays an RValue because its kind is checked, a real in
// some outcomes and a bool in others.
struct Feedback {
    double x, y, num, angle, size;
    RValue correct;
    double points;  // -1 when the shape holds none
};

std::vector<Feedback> FeedbackShapes()
{
    std::vector<Feedback> shapes;
    // Every oShapeGet instance is read, in the order InstancesOf gives.
    for (CInstance* s : InstancesOf(kObj_oShapeGet)) {
        Value x, y, correct, points;
        GetInstanceBuiltin(s, var::x, ARRAY_INDEX_NONE, x);
        GetInstanceBuiltin(s, var::y, ARRAY_INDEX_NONE, y);
        GetSelf(s, var::correct, correct);
        GetSelf(s, var::points, points);
        // points becomes -1 when it is not a real, so an unset field stands apart from 0.
        shapes.push_back({Number(x), Number(y), Var(s, var::num), Var(s, var::angle), Var(s, var::size), correct.v,
                          points.v.Kind() == KIND_REAL ? Number(points) : -1});
    }
    return shapes;
}

TEST(WallVerdictTest, TheArrivalIsJudgedOnceAndTheWallLeavesWithANewBackground)
{
    enum Where {
        kTarget,
        kOther,
        kNowhere
    };
    struct Case {
        const char* what;
        Where where;
        double lives;
    };
    const Case cases[] = {
        {"through the target", kTarget, 6},
        {"through another hole", kOther, 6},
        {"through no hole", kNowhere, 6},
        {"the last life lost", kOther, 1},
    };
    for (const Case& c : cases) {
        PlayRun run;
        ASSERT_TRUE(run.Started());
        // NORMAL at score 3000 gives four holes, as in the placement cases.
        run.BeginPlay(0, 3000);  // four holes
        SetGlobal(var::lives, Real(c.lives));
        CInstance* wall = run.MakeWall();
        ASSERT_NE(wall, nullptr);
        CInstance* player = InstancesOf(kObj_oPlayer).at(0);
        // Zeroed so any blink or damage after the step comes from this verdict.
        SetSelf(player, var::blink, Real(0));
        SetSelf(player, var::damage, Real(0));
        const std::vector<TestHole> holes = HolesOf(wall);
        ASSERT_EQ(holes.size(), 4u);
        const double size = Var(wall, var::size);
        double px = holes[0].x, py = holes[0].y;
        // Hole 2 is never the target, which is element 0.
        if (c.where == kOther) px = holes[2].x, py = holes[2].y;
        if (c.where == kNowhere) px = OutsideEveryHole(holes, size, &py);
        run.Point(int32_t(px), int32_t(py));
        // The Draw of the next step brings z to 1.
        SetSelf(wall, var::z, Real(0.995));
        // With z at 0.995 this speed passes 1, and the assertion after the step expects exactly 1.
        SetSelf(wall, var::spd, Real(0.01));
        SetSelf(wall, var::finalZ, Real(1));
        // A fractional value shows the rounding of the points handed on.
        SetSelf(wall, var::points, Real(123.4));
        run.Step();
        ASSERT_EQ(Var(wall, var::z), 1) << c.what;
        Value depth;
        GetInstanceBuiltin(wall, var::depth, ARRAY_INDEX_NONE, depth);
        EXPECT_EQ(Number(depth), -10000);

        std::vector<Feedback> shapes = FeedbackShapes();
        // Sorted by correct, highest first, so on a miss the target's -1 shape comes last.
        std::sort(shapes.begin(), shapes.end(), [](const Feedback& a, const Feedback& b) {
            return RValue_ToReal(&a.correct) > RValue_ToReal(&b.correct);
        });
        const bool missed = c.where != kTarget;
        // Target: one shape; another hole: that hole's and the target's; no hole: one per hole.
        const size_t expected = c.where == kTarget ? 1 : c.where == kOther ? 2 : holes.size();
        ASSERT_EQ(shapes.size(), expected) << c.what;
        for (const Feedback& s : shapes)
            EXPECT_EQ(s.size, size) << c.what;
        if (c.where == kTarget) {
            EXPECT_EQ(shapes[0].correct.Kind(), KIND_REAL);
            EXPECT_EQ(Number(shapes[0].correct), 1);
            EXPECT_EQ(shapes[0].points, 123) << "rounded";
            EXPECT_EQ(shapes[0].x, holes[0].x);
            EXPECT_EQ(shapes[0].num, holes[0].num);
        } else if (c.where == kOther) {
            EXPECT_EQ(Number(shapes[0].correct), 0);
            EXPECT_EQ(shapes[0].correct.Kind(), KIND_REAL);
            EXPECT_EQ(shapes[0].points, 122) << "123.4 less one step's 300 * 0.004, rounded";
            EXPECT_EQ(shapes[0].x, holes[2].x);
            EXPECT_EQ(shapes[0].angle, holes[2].angle);
        } else {
            // All shapes but the last are the untouched holes, correct false and points 0.
            for (size_t i = 0; i + 1 < shapes.size(); ++i) {
                EXPECT_EQ(shapes[i].correct.Kind(), KIND_BOOL);
                EXPECT_FALSE(Truth(shapes[i].correct));
                EXPECT_EQ(shapes[i].points, 0) << "the shape's own start value";
            }
        }
        if (missed) {
            // On any miss the target reappears with correct -1 at its own position, kind and
            // angle.
            const Feedback& target = shapes.back();
            EXPECT_EQ(Number(target.correct), -1);
            EXPECT_EQ(target.x, holes[0].x);
            EXPECT_EQ(target.y, holes[0].y);
            EXPECT_EQ(target.num, holes[0].num);
            EXPECT_EQ(target.angle, holes[0].angle);
            EXPECT_EQ(target.points, 0) << "the shape's own start value";
        }
        // A miss costs one life, sets the controller's tempStop and marks the player damaged; the
        // blink of 14 comes only while a life remains.
        EXPECT_EQ(run.GlobalNumber(var::lives), c.lives - (missed ? 1 : 0)) << c.what;
        EXPECT_EQ(Flag(run.Controller(), var::tempStop), missed);
        EXPECT_EQ(Var(player, var::damage), missed ? 1 : 0);
        EXPECT_EQ(Var(player, var::blink), missed && c.lives > 1 ? 14 : 0) << c.what;
        // Score stays 3000 in every case.
        EXPECT_EQ(run.GlobalNumber(var::score), 3000) << "the wall never scores itself";

        // Judged once: moving into the target afterwards changes nothing.
        run.Point(int32_t(holes[0].x), int32_t(holes[0].y));
        // Kept so the surface can be checked after the wall is gone.
        const int32_t picture = int32_t(Var(wall, var::surface));
        // 16 more steps: the feedback is unchanged and the wall still there.
        run.Step(16);
        EXPECT_EQ(FeedbackShapes().size(), expected);
        EXPECT_EQ(InstancesOf(kObj_oWall).size(), 1u);
        // Locked by hand so the removal can be seen to release the player.
        SetSelf(player, var::locked, Bool(true));
        run.Step();  // the 17th Draw after arrival
        EXPECT_TRUE(InstancesOf(kObj_oWall).empty()) << c.what;
        EXPECT_FALSE(Surface_Exists(picture)) << "the picture goes with the wall";
        EXPECT_FALSE(Flag(player, var::locked));
        CInstance* controller = run.Controller();
        // After removal lastColor is PlayRun::kBackground and colorPercent 0, a fresh cross-fade
        // toward a new currentColor.
        EXPECT_EQ(Var(controller, var::lastColor), PlayRun::kBackground);
        EXPECT_EQ(Var(controller, var::colorPercent), 0);
        const uint32_t next = uint32_t(Var(controller, var::currentColor));
        if (run.GlobalNumber(var::lives) <= 0) {
            EXPECT_EQ(next, 8421504u) << "grey after the last life";
        } else {
            // Full value and full saturation mean one of the three low bytes is 255 and one is 0.
            const uint8_t channels[] = {uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16)};
            EXPECT_EQ(*std::max_element(channels, channels + 3), 255) << "full value";
            EXPECT_EQ(*std::min_element(channels, channels + 3), 0) << "full saturation";
        }
    }
}

// Each channel within `tolerance` of the expected colour's.
void ExpectColour(uint32_t actual, uint32_t expected, int tolerance, const std::string& where)
{
    // Compares the three low bytes one at a time; the top byte is ignored.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
            << where << " channel " << shift << ": " << std::hex << actual << " vs " << expected;
}

TEST(WallPixelTest, ThePictureIsTheBackgroundWithTransparentHolesAndIsScaledAndTintedOnTheWayIn)
{
    // Drawn on the GPU so pixels can be read back from surfaces.
    PlayRun run(Draws::OnTheGpu);
    ASSERT_TRUE(run.Started());
    run.BeginPlay(0, 3000);
    SetSelf(run.Controller(), var::tempStop, Bool(true));
    CInstance* wall = run.MakeWall();
    ASSERT_NE(wall, nullptr);
    const std::vector<TestHole> holes = HolesOf(wall);
    const double size = Var(wall, var::size);
    // A quarter of the way in: the picture covers the centre quarter of the
    // room, tinted half way from black.
    SetSelf(wall, var::z, Real(0.24));
    // With z at 0.24 this speed puts z near 0.25 after one step.
    SetSelf(wall, var::spd, Real(0.01));
    run.Step();
    const double z = Var(wall, var::z);
    ASSERT_NEAR(z, 0.25, 0.005);
    const int32_t picture = int32_t(Var(wall, var::surface));
    ASSERT_TRUE(Surface_Exists(picture));
    const uint32_t background = uint32_t(PlayRun::kBackground);
    for (const TestHole& h : holes) {
        // The hole's centre and a point half a radius above it must both be fully transparent.
        EXPECT_EQ(SurfacePixel(picture, int32_t(h.x), int32_t(h.y)) >> 24, 0u) << "a hole is transparent";
        EXPECT_EQ(SurfacePixel(picture, int32_t(h.x), int32_t(h.y - size * 0.5)) >> 24, 0u);
    }
    double py = 0;
    const double px = OutsideEveryHole(holes, size, &py);
    // Away from every hole the picture is opaque and exactly the background colour.
    const uint32_t solid = SurfacePixel(picture, int32_t(px), int32_t(py));
    EXPECT_EQ(solid >> 24, 255u);
    ExpectColour(solid, background, 0, "the picture");

    // The room as drawn, read from the application surface at its own scale.
    ASSERT_TRUE(Surface_Exists(g_SurfaceState.applicationSurface));
    // The application surface may differ in size from the room, so room coordinates are scaled by
    // the width ratio.
    const double toSurface = Surface_GetWidth(g_SurfaceState.applicationSurface) / kRoomW;
    const auto screen = [toSurface](double x, double y) {
        return SurfacePixel(g_SurfaceState.applicationSurface, int32_t(x * toSurface), int32_t(y * toSurface)) &
            0xFFFFFFu;
    };
    // A point of the picture away from the holes, mapped about the centre and
    // shaded toward black by the tint.
    const double shade = std::min(1.0, z * 2);
    // Worked: z 0.25 gives shade 0.5, halving each channel of the background.
    uint32_t tinted = 0;
    for (int shift : {0, 8, 16})
        tinted |= uint32_t(((background >> shift) & 0xFF) * shade) << shift;
    // Maps a room coordinate about the centre: at z 0.25, x 0 goes to 1280 * 0.75 / 2 = 480 and x
    // 1280 to 800, a quarter of the width.
    const auto mapped = [z](double v, double extent) { return v * z + extent * (1 - z) / 2; };
    ExpectColour(screen(mapped(px, kRoomW), mapped(py, kRoomH)), tinted, 4, "the scaled picture");
    // True when the summed channel difference from the tinted colour exceeds 12.
    const auto far = [tinted](uint32_t colour) {
        int d = 0;
        for (int shift : {0, 8, 16})
            d += std::abs(int((colour >> shift) & 0xFF) - int((tinted >> shift) & 0xFF));
        return d > 12;
    };
    // Outside the scaled picture, and through a hole, the wall is not drawn.
    EXPECT_TRUE(far(screen(mapped(0, kRoomW) - 6, mapped(0, kRoomH) - 6)));
    // The first check reads six pixels up and left of the mapped corner, (474, 264) at z 0.25;
    // this one the target hole's mapped centre.
    EXPECT_TRUE(far(screen(mapped(holes[0].x, kRoomW), mapped(holes[0].y, kRoomH))));
}

}  // namespace

namespace {

TEST(WallRecordingTest, TheHolesAreCutAsOneTriangleFanEachWithTheSubtractingBlend)
{
    PlayRun run(Draws::Recorded);
    ASSERT_TRUE(run.Started());
    CRecordingDevice* device = run.Harness().Device();
    ASSERT_NE(device, nullptr);
    // HARD at score 3000 gives five holes of radius 100.
    run.BeginPlay(1, 3000);  // five holes of radius 100
    SetSelf(run.Controller(), var::tempStop, Bool(true));
    CInstance* wall = run.MakeWall();
    ASSERT_NE(wall, nullptr);
    const std::vector<TestHole> holes = HolesOf(wall);
    const double size = Var(wall, var::size);
    // Cleared so the log holds only the next step's draws.
    device->ClearLog();
    run.Step();
    // The cut: destination times one minus the source, in colour and alpha.
    std::vector<const CRecordingDevice::DrawRecord*> cuts;
    // A cut is recognised by its blend factors alone.
    for (const CRecordingDevice::DrawRecord& draw : device->draws)
        if (draw.blend.enable && draw.blend.srcColour == 1 && draw.blend.dstColour == 4) cuts.push_back(&draw);
    ASSERT_EQ(cuts.size(), 1u) << "one batch cuts every hole";
    const CRecordingDevice::DrawRecord& cut = *cuts[0];
    EXPECT_EQ(cut.blend.srcAlpha, 1);
    EXPECT_EQ(cut.call.kind, 4) << "a triangle list";
    int32_t corners = 0;
    for (const TestHole& h : holes)
        corners += int32_t(h.num);
    // One triangle per corner, three vertices each, all in one batch.
    ASSERT_EQ(cut.call.vertexCount, 3 * corners);
    // The raw vertex bytes must cover every vertex at the recorded stride.
    ASSERT_EQ(cut.vertices.size(), size_t(cut.call.vertexCount) * size_t(cut.call.stride));
    // Each triangle: the hole's centre, corner k and corner k + 1, in white.
    ASSERT_EQ(cut.call.stride, int32_t(sizeof(VertexTextured)));
    const auto vertex = [&](int32_t i, float* x, float* y, uint32_t* colour) {
        VertexTextured v;
        // Copied out of the byte buffer, so no aligned access to it is assumed.
        std::memcpy(&v, cut.vertices.data() + size_t(i) * sizeof v, sizeof v);
        *x = v.x;
        *y = v.y;
        *colour = v.colour;
    };
    // Vertex index across all holes, advanced by 3 per triangle.
    int32_t i = 0;
    for (const TestHole& h : holes) {
        for (int32_t k = 0; k < h.num; ++k, i += 3) {
            float x, y;
            uint32_t colour;
            vertex(i, &x, &y, &colour);
            EXPECT_NEAR(x, h.x, 1e-3);
            EXPECT_NEAR(y, h.y, 1e-3);
            EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
            // Corner k lies at (360 / num) * k degrees plus the hole's angle; y is subtracted
            // because screen y grows downward.
            const double d = (360 / h.num) * k + h.angle;
            vertex(i + 1, &x, &y, &colour);
            EXPECT_NEAR(x, h.x + size * std::cos(d * M_PI / 180), 1e-2);
            EXPECT_NEAR(y, h.y - size * std::sin(d * M_PI / 180), 1e-2);
            const double next = (360 / h.num) * (k + 1) + h.angle;
            vertex(i + 2, &x, &y, &colour);
            EXPECT_NEAR(x, h.x + size * std::cos(next * M_PI / 180), 1e-2);
            EXPECT_NEAR(y, h.y - size * std::sin(next * M_PI / 180), 1e-2);
        }
    }
    // Built once: the next Draw cuts nothing.
    device->ClearLog();
    // The picture is not rebuilt on the next Draw.
    run.Step();
    for (const CRecordingDevice::DrawRecord& draw : device->draws)
        EXPECT_FALSE(draw.blend.enable && draw.blend.srcColour == 1 && draw.blend.dstColour == 4);
}

}  // namespace
