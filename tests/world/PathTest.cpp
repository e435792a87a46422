// Paths: the "PATH" chunk, the table, the computed points (straight and
// smooth), positions along the path, the changes and transforms, and the
// vertex count of the drawn strip.
#include "ObjectTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
namespace path_test {

using namespace datafile;

// Plain x/y pair, so computed points can be compared without the path's own point type or its
// speed.
struct Pt {
    float x, y;
};

// Copies the first computedCount entries of the path's computed array and keeps only x and y, so
// speeds never take part in point comparisons.
std::vector<Pt> Computed(const CPath* path)
{
    std::vector<Pt> out;
    for (int32_t i = 0; i < path->computedCount; ++i)
        out.push_back({path->computed[i].x, path->computed[i].y});
    return out;
}

void ExpectPoints(const CPath* path, const std::vector<Pt>& expected)
{
    std::vector<Pt> got = Computed(path);
    // A size mismatch ends only this helper, since ASSERT returns from the enclosing void
    // function; the calling test keeps running.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The 1e-4 tolerance absorbs float rounding in the smooth subdivision, and the streamed
        // index names the point that differs.
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-4) << i;
    }
}

// A new path with the given points, open or closed.
CPath* MakePath(std::vector<PathPoint> points, bool closed, int32_t kind = PATH_STRAIGHT)
{
    // Each call takes a fresh slot from Path_Add, so ids keep growing within a test; closed and
    // kind are set before any point is added.
    CPath* path = Path_Get(Path_Add());
    path->SetClosed(closed);
    path->SetKind(kind);
    for (const PathPoint& p : points)
        path->AddPoint(p.x, p.y, p.speed);
    return path;
}

TEST(Paths, LoadKeepsSlotsNamesAndStoredValues)
{
    AssetScope assets;
    GameSpec spec;
    // Fields as the checks below read them: name, kind, closed, precision, then points as x, y,
    // speed.
    PathRecord smooth{"pSmooth", 1, false, 12, {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}}};
    PathRecord odd{"pOdd", 7, true, -2, {{5, 5, 100}, {5, 25, 100}}};
    // The nullopt entry leaves slot 1 empty, which is why there are three slots but only two
    // paths.
    spec.paths = {smooth, std::nullopt, odd};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    EXPECT_EQ(Path_SlotCount(), 3);
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_STREQ(Path_GetName(2), "pOdd");
    EXPECT_EQ(Path_Find("pOdd"), 2);
    EXPECT_EQ(Path_Find("missing"), -1);

    const CPath* s = Path_Get(0);
    EXPECT_EQ(s->GetKind(), 1);
    EXPECT_FALSE(s->GetClosed());
    // 12 is above the cap of 8 that SetPrecision applies in EditsClampAndRebuild, so loading skips
    // that clamp.
    EXPECT_EQ(s->GetPrecision(), 12) << "loaded precision is stored unchanged";
    EXPECT_EQ(s->GetCount(), 3);
    EXPECT_FLOAT_EQ(s->GetPoint(1).speed, 50.0f);
    const CPath* o = Path_Get(2);
    EXPECT_EQ(o->GetKind(), 7) << "kind is stored unchanged and read as straight";
    // Closed, so the first point is repeated at the end; length is 20 down plus 20 back, 40.
    ExpectPoints(o, {{5, 5}, {5, 25}, {5, 5}});
    EXPECT_FLOAT_EQ(o->GetLength(), 40.0f);
}

TEST(Paths, APathWithoutPointsLoadsEmpty)
{
    AssetScope assets;
    GameSpec spec;
    spec.paths = {PathRecord{"pNone", 1, true, 4, {}}};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);
    const CPath* path = Path_Get(0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetCount(), 0);
    EXPECT_FLOAT_EQ(path->GetLength(), 0.0f);
    // Seeded with -1 so the check proves GetPosition writes zeros for an empty path rather than
    // leaving the outputs alone.
    float x = -1, y = -1, speed = -1;
    path->GetPosition(0.5f, &x, &y, &speed);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST(Paths, DamagedChunksFailTheLoad)
{
    GameSpec spec;
    spec.paths = {PathRecord{"p", 0, true, 4, {{0, 0, 100}, {1, 1, 100}}}};
    const std::vector<uint8_t> good = BuildGame(spec);
    const struct {
        const char* what;
        size_t at;  // from the record; SIZE_MAX: the count word of the payload
        uint32_t value;
    } cases[] = {{"slot count beyond the chunk", SIZE_MAX, 5000},
                 {"point count past the file", 16, 0x20000000},
                 {"name outside the file", 0, 0xFFFFFF00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        const size_t payload = ChunkPayload(image, "PATH");
        ASSERT_NE(payload, 0u);
        // The word after the payload's count word is read as the offset of the first record; the
        // record-relative cases patch from there.
        const uint32_t record = ImageU32(image, payload + 4);
        // Overwrites 4 bytes of a fresh copy, either the count word at the payload start or a
        // field inside the first record, so each case damages exactly one value.
        std::memcpy(image.data() + (c.at == SIZE_MAX ? payload : record + c.at), &c.value, 4);
        // A new AssetScope per iteration, so each damaged image loads into an empty table.
        AssetScope assets;
        ConsoleCapture log;
        LoadedGame game(image);
        EXPECT_FALSE(game.loaded);
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"PATH\"")) << log.debug.Text();
    }
}

TEST(Paths, TableAddsDuplicatesAssignsAndNeverReusesIds)
{
    AssetScope assets;
    const int32_t a = Path_Add();
    EXPECT_EQ(a, 0);
    EXPECT_STREQ(Path_GetName(a), "__newpath0");
    CPath* pa = Path_Get(a);
    EXPECT_TRUE(pa->GetClosed()) << "new paths are closed";
    EXPECT_EQ(pa->GetPrecision(), 4);
    pa->AddPoint(0, 0, 100);
    pa->AddPoint(100, 0, 100);
    // New paths are closed, so the computed points return to the start and the length is 100 out
    // plus 100 back.
    ExpectPoints(pa, {{0, 0}, {100, 0}, {0, 0}});
    EXPECT_FLOAT_EQ(pa->GetLength(), 200.0f);

    const int32_t b = Path_Duplicate(a);
    EXPECT_EQ(b, 1);
    EXPECT_STREQ(Path_GetName(b), "__newpath1");
    EXPECT_FLOAT_EQ(Path_Get(b)->GetLength(), 200.0f);
    // Duplicating a slot that was never made returns -1 instead of a new id.
    EXPECT_EQ(Path_Duplicate(7), -1);

    EXPECT_TRUE(Path_Delete(a));
    EXPECT_FALSE(Path_Delete(a));
    EXPECT_EQ(Path_Find("__newpath0"), -1);
    // Slot 0 was freed, yet the next add still takes 2.
    EXPECT_EQ(Path_Add(), 2) << "ids of deleted paths stay empty";

    EXPECT_TRUE(Path_Assign(a, b)) << "an empty destination slot gets a new path";
    EXPECT_FLOAT_EQ(Path_Get(a)->GetLength(), 200.0f);
    EXPECT_STREQ(Path_GetName(a), "<undefined>") << "the destination keeps its (freed) name";
    EXPECT_FALSE(Path_Assign(9, b));
    EXPECT_FALSE(Path_Assign(a, 9));
    EXPECT_EQ(testsupport::ErrorOf([&] { Path_Assign(b, b); }), "ERROR: Can not assign a path to itself!");
}

// Open path from speed 100 to 50: at t 0.25 the position is 25 along the 100-unit length, and the
// speed is 100 + 0.25 * (50 - 100) = 87.5.
TEST(Paths, PositionsInterpolateAlongTheLength)
{
    AssetScope assets;
    CPath* open = MakePath({{0, 0, 100}, {100, 0, 50}}, false);
    float x, y, s;
    open->GetPosition(0.25f, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, 25.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(s, 87.5f);
    // t is clamped to the range 0 to 1, so -3 reads the start and 7 reads the end.
    EXPECT_FLOAT_EQ(open->GetX(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(open->GetX(7.0f), 100.0f);
    EXPECT_FLOAT_EQ(open->GetSpeed(1.0f), 50.0f);

    // Length 30 + 40 = 70; t 0.5 is 35 units along, which is 5 units up the second segment, (30,
    // 5), so t follows length rather than segment index.
    CPath* corner = MakePath({{0, 0, 100}, {30, 0, 100}, {30, 40, 100}}, false);
    EXPECT_FLOAT_EQ(corner->GetLength(), 70.0f);
    EXPECT_FLOAT_EQ(corner->GetX(0.5f), 30.0f);
    EXPECT_FLOAT_EQ(corner->GetY(0.5f), 5.0f);

    // With no points the position is the origin and the speed reads 100.
    CPath* empty = MakePath({}, false);
    empty->GetPosition(0.5f, &x, &y, &s);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(s, 100.0f);
    // A single point gives length 0, and any t reads that point.
    CPath* single = MakePath({{7, 9, 30}}, false);
    EXPECT_FLOAT_EQ(single->GetY(0.5f), 9.0f);
    EXPECT_FLOAT_EQ(single->GetLength(), 0.0f);
}

TEST(Paths, SmoothPathsSubdivideBetweenMidpoints)
{
    AssetScope assets;
    // With one or two points the smooth path keeps the given points; a single point is emitted
    // twice.
    ExpectPoints(MakePath({{3, 4, 100}}, false, PATH_SMOOTH), {{3, 4}, {3, 4}});
    ExpectPoints(MakePath({{0, 0, 100}, {50, 0, 100}}, false, PATH_SMOOTH), {{0, 0}, {50, 0}});

    // Open, three points, precision 1: P0, one point per segment, P2.
    CPath* one = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, false, PATH_SMOOTH);
    one->SetPrecision(1);
    // The segment runs from midpoint (50, 0) to midpoint (100, 50) with control (100, 0); at t
    // 0.5, x = 0.25*50 + 0.5*100 + 0.25*100 = 87.5 and y = 0.25*50 = 12.5.
    ExpectPoints(one, {{0, 0}, {87.5f, 12.5f}, {100, 100}});

    // Precision 2: the control point is far from both ends, so both halves split once more.
    one->SetPrecision(2);
    // The extra points are at t 0.25 and 0.75; for example x = 0.5625*50 + 0.375*100 + 0.0625*100
    // = 71.875 and y = 0.0625*50 = 3.125.
    ExpectPoints(one, {{0, 0}, {71.875f, 3.125f}, {87.5f, 12.5f}, {96.875f, 28.125f}, {100, 100}});

    // Closed: one segment per point, then the first computed point again.
    CPath* closed = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, true, PATH_SMOOTH);
    closed->SetPrecision(1);
    // The closing edge adds midpoint (50, 50): around (100, 100) the curve gives (87.5, 75), and
    // around (0, 0) between (50, 50) and (50, 0) it gives (25, 12.5).
    ExpectPoints(closed, {{87.5f, 12.5f}, {87.5f, 75}, {25, 12.5f}, {87.5f, 12.5f}});

    // Near-straight parts stop early: the control point lies within 4 units of the start.
    CPath* tight = MakePath({{0, 0, 100}, {2, 0, 100}, {4, 0, 100}}, false, PATH_SMOOTH);
    tight->SetPrecision(8);
    // Only the t 0.5 point of the one segment is kept: between midpoints (1, 0) and (3, 0) with
    // control (2, 0) it is (2, 0), despite precision 8.
    ExpectPoints(tight, {{0, 0}, {2, 0}, {4, 0}});

    closed->SetPrecision(0);
    EXPECT_EQ(closed->computedCount, 0) << "a closed smooth path without subdivision has no points";
    EXPECT_FLOAT_EQ(closed->GetLength(), 0.0f);
}

TEST(Paths, EditsClampAndRebuild)
{
    AssetScope assets;
    CPath* p = MakePath({{0, 0, 100}, {10, 0, 100}, {10, 10, 100}}, false);
    p->SetKind(5);
    // Kinds outside the known range read back as straight, whether too high or negative.
    EXPECT_EQ(p->GetKind(), PATH_STRAIGHT);
    p->SetKind(-1);
    EXPECT_EQ(p->GetKind(), PATH_STRAIGHT);
    p->SetPrecision(12);
    // Precision is clamped to the range 0 to 8.
    EXPECT_EQ(p->GetPrecision(), 8);
    p->SetPrecision(-3);
    EXPECT_EQ(p->GetPrecision(), 0);

    PathPoint outside = p->GetPoint(3);
    EXPECT_EQ(outside.x, 0.0f);
    EXPECT_EQ(outside.speed, 1.0f) << "one past the last point reads the fixed point";

    p->InsertPoint(1, 5, 5, 100);
    EXPECT_EQ(p->GetCount(), 4);
    EXPECT_FLOAT_EQ(p->GetPoint(1).x, 5.0f);
    // Index 9 is past the end, so the insert is ignored and the count stays 4.
    p->InsertPoint(9, 1, 1, 1);
    EXPECT_EQ(p->GetCount(), 4);
    // Change and then delete at index 1 remove the inserted point again; the delete at -1 is
    // ignored.
    p->ChangePoint(1, 0, 5, 100);
    p->DeletePoint(1);
    p->DeletePoint(-1);
    EXPECT_EQ(p->GetCount(), 3);
    // The original corner again: 10 across plus 10 up.
    EXPECT_FLOAT_EQ(p->GetLength(), 20.0f);

    p->Reverse();
    EXPECT_FLOAT_EQ(p->GetPoint(0).y, 10.0f);
    EXPECT_FLOAT_EQ(p->GetPoint(2).x, 0.0f);
    EXPECT_FLOAT_EQ(p->GetX(0.0f), 10.0f) << "the computed points are rebuilt";

    CPath* single = MakePath({{4, 4, 100}}, false);
    single->Reverse();
    // Reversing one point leaves it in place.
    EXPECT_FLOAT_EQ(single->GetPoint(0).x, 4.0f);

    p->Append(p);
    EXPECT_EQ(p->GetCount(), 6) << "appending a path to itself doubles its points";
    p->Append(nullptr);
    // Clear empties both the stored and the computed points.
    p->Clear();
    EXPECT_EQ(p->GetCount(), 0);
    EXPECT_EQ(p->computedCount, 0);
    EXPECT_FALSE(p->GetClosed());
}

TEST(Paths, TransformsWorkAboutTheBoundingBoxCentre)
{
    AssetScope assets;
    CPath* p = MakePath({{0, 0, 100}, {20, 0, 100}, {20, 10, 50}}, false);
    float cx, cy;
    // Centre of the bounding box x 0..20, y 0..10.
    p->GetCentre(&cx, &cy);
    EXPECT_FLOAT_EQ(cx, 10.0f);
    EXPECT_FLOAT_EQ(cy, 5.0f);

    p->Rotate(90.0f);  // counter-clockwise on screen: (dx, dy) -> (dy, -dx)
    EXPECT_NEAR(p->GetPoint(0).x, 5.0f, 1e-4);
    // Point (0, 0) is at offset (-10, -5) from the centre, which becomes (-5, 10), so it lands at
    // (5, 15).
    EXPECT_NEAR(p->GetPoint(0).y, 15.0f, 1e-4);
    EXPECT_NEAR(p->GetPoint(1).x, 5.0f, 1e-4);
    EXPECT_NEAR(p->GetPoint(1).y, -5.0f, 1e-4);
    // Transforms move positions only; speeds are kept.
    EXPECT_FLOAT_EQ(p->GetPoint(2).speed, 50.0f);

    CPath* q = MakePath({{0, 0, 100}, {20, 0, 100}, {20, 10, 100}}, false);
    q->Scale(2.0f, 3.0f);
    // Scaling is about the centre: offset (-10, -5) times (2, 3) is (-20, -15), plus (10, 5) gives
    // (-10, -10).
    EXPECT_FLOAT_EQ(q->GetPoint(0).x, -10.0f);
    EXPECT_FLOAT_EQ(q->GetPoint(0).y, -10.0f);
    q->Flip();
    // After the scale the box spans y -10..20 with centre 5, so y -10 flips to 20.
    EXPECT_FLOAT_EQ(q->GetPoint(0).y, 20.0f);
    q->Mirror();
    // The x span is now -10..30 with centre 10, so x -10 mirrors to 30.
    EXPECT_FLOAT_EQ(q->GetPoint(0).x, 30.0f);
    q->Shift(1, 2);
    EXPECT_FLOAT_EQ(q->GetPoint(0).x, 31.0f);
    // Reading at t 0 shows the computed points follow the stored ones after a shift.
    EXPECT_FLOAT_EQ(q->GetX(0.0f), 31.0f);
}

TEST(Paths, DrawnStripHasOneVertexPerFourPixels)
{
    AssetScope assets;
    float xy[64];
    // Length 2 gives 2 / 4 = 0.5 vertices, which rounds to none.
    EXPECT_EQ(MakePath({{0, 0, 100}, {2, 0, 100}}, false)->DrawVertices(0, 0, true, xy, 32), 0);
    CPath* six = MakePath({{0, 0, 100}, {6, 0, 100}}, false);
    // Length 6 gives 1.5, rounded to 2; with the flag false the strip is placed from (100, 50), so
    // the first point (0, 0) lands at (100, 50).
    ASSERT_EQ(six->DrawVertices(100, 50, false, xy, 32), 2);
    EXPECT_FLOAT_EQ(xy[0], 100.0f);
    // The second vertex is at t 1/2, 3 units along, which is x 103.
    EXPECT_FLOAT_EQ(xy[2], 103.0f);
    EXPECT_FLOAT_EQ(xy[3], 50.0f);
    EXPECT_EQ(MakePath({{0, 0, 100}, {10, 0, 100}}, false)->DrawVertices(0, 0, true, xy, 32), 2)
        << "2.5 rounds to even";
    CPath* closed = MakePath({{10, 10, 100}, {18, 10, 100}}, true);
    ASSERT_EQ(closed->DrawVertices(0, 0, true, xy, 32), 5);
    // The closed path is 16 units long; vertex 2 at t 0.4 is 6.4 units along from x 10.
    EXPECT_FLOAT_EQ(xy[0], 10.0f);
    EXPECT_FLOAT_EQ(xy[2 * 2], 16.4f) << "absolute: drawn where it lies, t = 2 / 5";
}

}  // namespace path_test
}  // namespace
