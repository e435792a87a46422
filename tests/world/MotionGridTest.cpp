// Motion-planning grids through their builtins: sizes a grid refuses, ids,
// cells and rectangles, marking instances, shortest paths with and without
// diagonal steps (checked against a search of the test's own), copying into
// a ds_grid, and drawing on the recording device.
#include "CollisionTestUtil.h"
#include "support/RuntimeErrorCapture.h"
#include "support/XorShift.h"

#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/RecordingDevice.h"
#include "graphics/VertexBuilder.h"
#include "world/MotionBuiltins.h"
#include "world/MotionGrid.h"
#include "world/Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace motion_grid_test {

using namespace collisiontest;
using eventtest::CallBuiltin;
using eventtest::CallReal;
using eventtest::N;
using testsupport::ErrorOf;

// Indexes of the types in the order SetUp loads them.
enum Types : int32_t {
    ROCK = 0,
    OTHER = 1,
};

class MotionGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterQueryBuiltins();
        int id = -1;
        // Registers the motion builtins only when mp_grid_create is not found yet.
        if (!Function_Find("mp_grid_create", &id) || id < 0) InitMotionFunctions();
        ASSERT_TRUE(world.Load({Type("oRock"), Type("oOther")}));
    }
    // Frees every grid, so each test begins with no grid slots and its first grid gets id 0.
    void TearDown() override { MPGrid_FreeAll(); }

    // Returns the builtin's real result; the default self and other are no instance.
    double Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        return CallReal(name, self, self, std::move(args));
    }
    double Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cw, int32_t ch)
    {
        return Call("mp_grid_create", {N(left), N(top), N(columns), N(rows), N(cw), N(ch)});
    }
    // Every cell of the grid, row by row, as '#' forbidden and '.' free.
    std::string Cells(double id, int32_t columns, int32_t rows)
    {
        // Each row ends in '\n', so a grid of c columns gives rows c + 1 characters apart.
        std::string out;
        for (int32_t v = 0; v < rows; ++v) {
            for (int32_t h = 0; h < columns; ++h)
                out += Call("mp_grid_get_cell", {N(id), N(h), N(v)}) == -1 ? '#' : '.';
            out += '\n';
        }
        return out;
    }
    // Gives 1 when a path is found and 0 otherwise, as the path tests check.
    double FindPath(double grid, int32_t path, double xs, double ys, double xg, double yg, bool diagonal)
    {
        return Call("mp_grid_path", {N(grid), N(path), N(xs), N(ys), N(xg), N(yg), RValue_Bool(diagonal)});
    }
    static std::vector<PathPoint> PointsOf(int32_t path)
    {
        // Copies the points out, so later searches that refill the path leave the copy alone.
        const CPath* p = Path_Get(path);
        return std::vector<PathPoint>(p->points, p->points + p->pointCount);
    }

    BoxConvention boxes{true};
    CollisionWorld world;
};

// ---------------------------------------------------------------- creation and ids

TEST_F(MotionGridTest, HostileSizesAreRefusedWithNothingAllocated)
{
    struct Case {
        int32_t left, top, columns, rows, cw, ch;
    };
    // Zero or negative counts and sizes, cell counts that wrap or grow too large in 32 bits, and
    // right or bottom edges past INT32_MAX.
    const Case cases[] = {
        {0, 0, 0, 4, 16, 16},
        {0, 0, 4, -1, 16, 16},
        {0, 0, 4, 4, 0, 16},
        {0, 0, 4, 4, 16, -16},
        {0, 0, INT32_MIN, INT32_MIN, 16, 16},  // a product that is positive in 32 bits
        {0, 0, 65536, 65536, 1, 1},            // 2^32 cells: 0 in 32 bits
        {0, 0, 8193, 8193, 1, 1},              // just over 2^26 cells
        {0, 0, 4, 4, 1 << 30, 16},             // wider than the int32 range
        {INT32_MAX - 40, 0, 3, 1, 16, 16},     // the right edge leaves the range
        {0, INT32_MAX - 15, 1, 1, 1, 16},
    };
    int64_t before = 0, poolFree = 0;
    // Heap usage is taken before and after, so a refused size that still allocated a large block
    // would show in the difference.
    MemoryManager::HeapUsage(&before, &poolFree);
    for (const Case& c : cases) {
        RValue result = RValue_Undefined();
        std::vector<RValue> args = {N(c.left), N(c.top), N(c.columns), N(c.rows), N(c.cw), N(c.ch)};
        // CallInto keeps the result, so it can be checked after the error; it must be -1.
        EXPECT_EQ(ErrorOf([&] { testsupport::CallInto(result, "mp_grid_create", 6, args.data()); }),
                  "mp_grid_create: invalid grid size")
            << c.columns << "x" << c.rows << " cells of " << c.cw << "x" << c.ch;
        EXPECT_EQ(result.val, -1.0);
    }
    int32_t slots = -1;
    // No live grid and no slot, so no refused call kept anything.
    EXPECT_EQ(MPGrid_Count(&slots), 0);
    EXPECT_EQ(slots, 0);
    int64_t after = 0;
    MemoryManager::HeapUsage(&after, &poolFree);
    EXPECT_LT(after - before, 1 << 20);  // not one of the huge blocks

    // The largest extents that still fit.
    EXPECT_EQ(Create(INT32_MAX - 32, 0, 2, 1, 16, 16), 0);
    EXPECT_EQ(Create(0, 0, 1, 1, 1, 1), 1);
}

TEST_F(MotionGridTest, IdsOfDestroyedGridsAnswerMinusOneAndAreReused)
{
    // Ids are handed out in slot order: 0, 1, 2.
    EXPECT_EQ(Create(0, 0, 2, 2, 8, 8), 0);
    EXPECT_EQ(Create(0, 0, 2, 2, 8, 8), 1);
    EXPECT_EQ(Create(0, 0, 2, 2, 8, 8), 2);
    Call("mp_grid_add_cell", {N(1), N(0), N(0)});
    // Destroying grid 1 leaves a hole: 2 live grids in 3 slots.
    Call("mp_grid_destroy", {N(1)});
    int32_t slots = 0;
    EXPECT_EQ(MPGrid_Count(&slots), 2);
    EXPECT_EQ(slots, 3);
    // The destroyed id, a negative id, the id just past the last slot and a huge id must all be
    // treated as no grid.
    for (double dead : {1.0, -1.0, 3.0, 1e12}) {
        EXPECT_EQ(Call("mp_grid_get_cell", {N(dead), N(0), N(0)}), -1) << dead;
        // Every other grid builtin ignores it.
        Call("mp_grid_add_cell", {N(dead), N(0), N(0)});
        Call("mp_grid_clear_all", {N(dead)});
        Call("mp_grid_add_rectangle", {N(dead), N(0), N(0), N(100), N(100)});
        Call("mp_grid_add_instances", {N(dead), N(INSTANCE_ALL), RValue_Bool(false)});
        Call("mp_grid_draw", {N(dead)});
        Call("mp_grid_destroy", {N(dead)});
    }
    const int32_t path = Path_Add();
    // A search on the destroyed grid answers 0.
    EXPECT_EQ(FindPath(1, path, 1, 1, 2, 2, false), 0);
    EXPECT_EQ(Create(0, 0, 3, 3, 8, 8), 1);  // the empty slot first
    EXPECT_EQ(Call("mp_grid_get_cell", {N(1), N(0), N(0)}), 0);  // a fresh grid
    // Once the hole is filled, the next id is 3.
    EXPECT_EQ(Create(0, 0, 3, 3, 8, 8), 3);
}

// ---------------------------------------------------------------- cells and rectangles

TEST_F(MotionGridTest, CellsAndRectanglesStayInsideTheGrid)
{
    const double g = Create(100, 50, 6, 4, 10, 10);  // covers x 100..159, y 50..89
    Call("mp_grid_add_cell", {N(g), N(5), N(3)});
    // Column 6 lies just past the last column, 5.
    Call("mp_grid_add_cell", {N(g), N(6), N(0)});  // outside: nothing
    Call("mp_grid_add_cell", {N(g), N(-1), N(0)});
    EXPECT_EQ(Call("mp_grid_get_cell", {N(g), N(6), N(0)}), -1);  // outside reads forbidden
    EXPECT_EQ(Cells(g, 6, 4), "......\n......\n......\n.....#\n");
    Call("mp_grid_clear_cell", {N(g), N(5), N(3)});
    EXPECT_EQ(Cells(g, 6, 4), "......\n......\n......\n......\n");

    struct Case {
        int32_t x1, y1, x2, y2;
        const char* want;
    };
    // Pixels map to cells by (x - 100) / 10 and (y - 50) / 10, so x 110 to 129 at y 60 covers
    // columns 1 and 2 of row 1. Corners past the grid are clamped, and a rectangle wholly outside
    // the grid marks nothing.
    const Case cases[] = {
        {110, 60, 129, 60, "......\n.##...\n......\n......\n"},
        {129, 79, 110, 60, "......\n.##...\n.##...\n......\n"},  // corners in any order
        {0, 0, 105, 55, "#.....\n......\n......\n......\n"},     // clamped at the top left
        {150, 80, 100000, 100000, "......\n......\n......\n.....#\n"},
        {-100000, 0, 100000, 1000, "######\n######\n######\n######\n"},
        {90, 60, 99, 70, "......\n......\n......\n......\n"},  // wholly left of the grid
        {120, 40, 130, 49, "......\n......\n......\n......\n"},  // wholly above
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, "######\n######\n######\n######\n"},
    };
    for (const Case& c : cases) {
        Call("mp_grid_clear_all", {N(g)});
        Call("mp_grid_add_rectangle", {N(g), N(c.x1), N(c.y1), N(c.x2), N(c.y2)});
        EXPECT_EQ(Cells(g, 6, 4), c.want) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // After the last case fills the grid, clearing x 100 to 139 and y 50 to 79 frees columns 0 to
    // 3 of rows 0 to 2. Columns 4 and 5 and row 3 stay forbidden.
    Call("mp_grid_clear_rectangle", {N(g), N(100), N(50), N(139), N(79)});
    EXPECT_EQ(Cells(g, 6, 4), "....##\n....##\n....##\n######\n");
}

// ---------------------------------------------------------------- instances

TEST_F(MotionGridTest, InstancesMarkWholeCellsOrOnlyTheCellsTheirShapeMeets)
{
    const int32_t square = AddBoxSprite(16, 16, 8, 8);
    const int32_t rotatedKind = AddBoxSprite(16, 16, 8, 8, BOX_ROTATED);
    const double g = Create(0, 0, 8, 8, 8, 8);

    // A 16-pixel box from 12 to 27: columns and rows 1 to 3.
    CInstance* rock = world.Make(ROCK, 20, 20, square);
    // This instance is not a ROCK, so it stays unmarked here. Its box, 44 to 59, gives the 5 to 7
    // block in the INSTANCE_ALL pass at the end.
    world.Make(OTHER, 52, 52, square);
    // With precise off, every cell the box touches is forbidden.
    Call("mp_grid_add_instances", {N(g), N(ROCK), RValue_Bool(false)});
    EXPECT_EQ(Cells(g, 8, 8), "........\n.###....\n.###....\n.###....\n........\n........\n........\n........\n");

    // A sprite of the rotated-rectangle kind turned 45 degrees is a diamond
    // in a box of about 23 pixels: only the cells the diamond meets are
    // forbidden, with or without precise.
    const double fine = Create(0, 0, 32, 32, 4, 4);
    // On 4-pixel cells, a box of about 23 pixels around 36 spans cells 6 to 11.
    CInstance* turned = world.Make(OTHER, 36, 36, rotatedKind);
    turned->SetImageAngle(45);
    // Clears the fine grid and marks only the turned instance, picked by its id.
    auto cellsOf = [&](bool precise) {
        Call("mp_grid_clear_all", {N(fine)});
        Call("mp_grid_add_instances", {N(fine), N(turned->id), RValue_Bool(precise)});
        return Cells(fine, 32, 32);
    };
    const std::string diamond = cellsOf(false);
    EXPECT_EQ(cellsOf(true), diamond);
    // With a plain mask standing in, whole cells under the box.
    turned->SetMaskIndex(square);
    const std::string byBox = cellsOf(false);
    // Row v starts at character v * 33: 32 cells and a '\n'.
    auto at = [](const std::string& cells, int32_t h, int32_t v) { return cells[size_t(v * 33 + h)]; };
    int boxCount = 0, diamondCount = 0;
    // The diamond lies inside its box, so every cell of the diamond must also be a cell of the
    // box.
    for (int32_t h = 0; h < 32; ++h) {
        for (int32_t v = 0; v < 32; ++v) {
            boxCount += at(byBox, h, v) == '#';
            diamondCount += at(diamond, h, v) == '#';
            if (at(diamond, h, v) == '#') {
                EXPECT_EQ(at(byBox, h, v), '#') << h << "," << v;
            }
        }
    }
    EXPECT_EQ(at(byBox, 6, 6), '#');
    EXPECT_EQ(at(byBox, 11, 11), '#');
    EXPECT_EQ(at(diamond, 6, 6), '.');  // the box's corners lie outside the diamond
    EXPECT_EQ(at(diamond, 11, 11), '.');
    EXPECT_EQ(at(diamond, 8, 8), '#');
    EXPECT_EQ(at(diamond, 6, 8), '#');  // the diamond's left tip
    EXPECT_LT(diamondCount, boxCount);

    // Destroyed and deactivated instances are left out; forbidden cells stay.
    Call("mp_grid_clear_all", {N(g)});
    Call("mp_grid_add_cell", {N(g), N(0), N(0)});
    Command_DestroyInstance(turned);
    // The destroyed instance and the deactivated rock are skipped. Only the OTHER instance at 52
    // is marked, and the cell 0,0 set just before stays forbidden.
    rock->SetDeactivated(true);
    Call("mp_grid_add_instances", {N(g), N(INSTANCE_ALL), RValue_Bool(true)});
    EXPECT_EQ(Cells(g, 8, 8), "#.......\n........\n........\n........\n........\n.....###\n.....###\n.....###\n");
}

// ---------------------------------------------------------------- paths

TEST_F(MotionGridTest, PathsRunFromStartThroughCellCentresToGoal)
{
    const int32_t path = Path_Add();
    const double g = Create(0, 0, 4, 1, 16, 16);
    // A row of 4 cells of 16. The path is the start (2,3), the centres (24,8) and (40,8) of the
    // two cells between, and the goal (60,3). The centres of the start and goal cells are left
    // out.
    EXPECT_EQ(FindPath(g, path, 2, 3, 60, 3, false), 1);
    const std::vector<PathPoint> points = PointsOf(path);
    const float want[][2] = {{2, 3}, {24, 8}, {40, 8}, {60, 3}};
    ASSERT_EQ(points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(points[i].x, want[i][0]) << i;
        EXPECT_EQ(points[i].y, want[i][1]) << i;
        EXPECT_EQ(points[i].speed, 100.0f) << i;
    }
    EXPECT_EQ(Path_Get(path)->GetKind(), PATH_STRAIGHT);
    EXPECT_FALSE(Path_Get(path)->GetClosed());
    // The straight kind makes the length the sum of the three segments: 22 by 5, 16, and 20 by 5.
    EXPECT_FLOAT_EQ(Path_Get(path)->GetLength(), std::hypot(22.0f, 5.0f) + 16.0f + std::hypot(20.0f, 5.0f));

    // Start and goal in one cell: the two positions.
    EXPECT_EQ(FindPath(g, path, 17, 1, 30, 15, true), 1);
    const std::vector<PathPoint> two = PointsOf(path);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(std::make_pair(two[0].x, two[0].y), std::make_pair(17.0f, 1.0f));
    EXPECT_EQ(std::make_pair(two[1].x, two[1].y), std::make_pair(30.0f, 15.0f));
}

TEST_F(MotionGridTest, RefusedSearchesAnswerZeroAndLeaveThePath)
{
    const int32_t path = Path_Add();
    // One point put in first: a refused search must leave the path at that one point.
    Path_Get(path)->AddPoint(7, 7, 50);
    const double g = Create(10, 10, 5, 3, 10, 10);  // x 10..59, y 10..39
    // x 30 is column (30 - 10) / 10 = 2, so all three rows of that column cut columns 3 and 4 off.
    Call("mp_grid_add_rectangle", {N(g), N(30), N(10), N(30), N(39)});  // column 2 walls off the right
    // Cell 0,2 covers x 10 to 19 and y 30 to 39, which makes the start at 15,35 forbidden.
    Call("mp_grid_add_cell", {N(g), N(0), N(2)});
    struct Case {
        int32_t xs, ys, xg, yg;
    };
    const Case cases[] = {
        {9, 15, 15, 15},   // start left of the grid
        {15, 40, 15, 15},  // start below it
        {60, 15, 15, 15},  // start right of it
        {15, 15, 15, 9},   // goal above
        {15, 35, 15, 15},  // start forbidden
        {15, 15, 15, 35},  // goal forbidden
        {15, 15, 55, 15},  // no way through
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindPath(g, path, c.xs, c.ys, c.xg, c.yg, true), 0) << c.xs << "," << c.ys;
        ASSERT_EQ(Path_Get(path)->GetCount(), 1);
        // A search, refused or not, must leave the cells as they were.
        EXPECT_EQ(Cells(g, 5, 3), "..#..\n..#..\n#.#..\n");
    }

    // A missing path: the error, and the result stays unset.
    RValue result = RValue_Undefined();
    std::vector<RValue> args = {N(g), N(path + 10), N(15), N(15), N(25), N(15), RValue_Bool(false)};
    EXPECT_EQ(ErrorOf([&] { testsupport::CallInto(result, "mp_grid_path", 7, args.data()); }),
              "Trying to assign to a non-existing path.");
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
}

// An independent breadth-first search over the same cells: the fewest steps
// between two cells (-1 when none), orthogonal only or with the diagonal
// steps whose two side cells are free.
int32_t Steps(const std::vector<int8_t>& blocked, int32_t columns, int32_t rows, int32_t from, int32_t to,
              bool diagonal)
{
    // -1 marks a cell not reached yet. Breadth-first order means the first visit to a cell carries
    // its fewest steps.
    std::vector<int32_t> distance(blocked.size(), -1);
    std::deque<int32_t> queue{from};
    distance[static_cast<size_t>(from)] = 0;
    auto free = [&](int32_t h, int32_t v) {
        // Cells are column-major: index h * rows + v.
        return h >= 0 && h < columns && v >= 0 && v < rows && !blocked[static_cast<size_t>(h * rows + v)];
    };
    while (!queue.empty()) {
        const int32_t at = queue.front();
        queue.pop_front();
        if (at == to) return distance[static_cast<size_t>(at)];
        const int32_t h = at / rows, v = at % rows;
        for (int dh = -1; dh <= 1; ++dh) {
            for (int dv = -1; dv <= 1; ++dv) {
                if ((dh == 0 && dv == 0) || (!diagonal && dh != 0 && dv != 0)) continue;
                if (!free(h + dh, v + dv)) continue;
                // A diagonal step also needs both side cells free, so no step cuts a forbidden
                // corner.
                if (dh != 0 && dv != 0 && (!free(h + dh, v) || !free(h, v + dv))) continue;
                const int32_t n = (h + dh) * rows + v + dv;
                if (distance[static_cast<size_t>(n)] >= 0) continue;
                distance[static_cast<size_t>(n)] = distance[static_cast<size_t>(at)] + 1;
                queue.push_back(n);
            }
        }
    }
    return -1;
}

// One search on a grid of the scene's cells, both without and with
// diagonal steps, checked cell by cell against the independent search.
struct Scene {
    int32_t columns, rows;
    // blocked is 1 for a forbidden cell; from and to are cell indexes in the same layout.
    std::vector<int8_t> blocked;  // column-major, as the grid's cells
    int32_t from, to;
};

class MotionGridPathCheck : public MotionGridTest {
protected:
    // Cell size in pixels. The grid starts at 0,0, so cell h covers x h*8 to h*8+7.
    static constexpr int32_t kCell = 8;

    // How many of the two searches found a way.
    int Check(const Scene& scene, const std::string& name)
    {
        const int32_t rows = scene.rows;
        const double g = Create(0, 0, scene.columns, rows, kCell, kCell);
        for (size_t i = 0; i < scene.blocked.size(); ++i)
            if (scene.blocked[i]) Call("mp_grid_add_cell", {N(g), N(int32_t(i) / rows), N(int32_t(i) % rows)});
        // The start sits at 1,2 and the goal at 5,6 inside their cells; neither is a cell centre.
        const int32_t xs = (scene.from / rows) * kCell + 1, ys = (scene.from % rows) * kCell + 2;
        const int32_t xg = (scene.to / rows) * kCell + 5, yg = (scene.to % rows) * kCell + 6;
        // Only the orthogonal count is computed. Any diagonal step with both side cells free can
        // be replaced by two orthogonal steps, so a way exists with diagonals exactly when one
        // exists without.
        const int32_t orthogonal = Steps(scene.blocked, scene.columns, rows, scene.from, scene.to, false);
        int found = 0;
        for (bool diagonal : {false, true}) {
            SCOPED_TRACE(name + (diagonal ? " with diagonals" : ""));
            const bool ok = FindPath(g, path, xs, ys, xg, yg, diagonal) == 1;
            EXPECT_EQ(ok, orthogonal >= 0);
            // The search must leave every cell as it was.
            for (size_t i = 0; i < scene.blocked.size(); ++i)
                EXPECT_EQ(Call("mp_grid_get_cell", {N(g), N(int32_t(i) / rows), N(int32_t(i) % rows)}),
                          scene.blocked[i] ? -1 : 0);
            if (!ok) continue;
            ++found;
            // The cells the path runs through: the start's, every centre's, the goal's.
            const std::vector<PathPoint> points = PointsOf(path);
            std::vector<int32_t> cells{scene.from};
            // The points between the first and the last are cell centres, so x must be h*8 + 4.
            for (size_t i = 1; i + 1 < points.size(); ++i) {
                const int32_t h = int32_t(points[i].x) / kCell, v = int32_t(points[i].y) / kCell;
                EXPECT_EQ(points[i].x, float(h * kCell + kCell / 2));
                cells.push_back(h * rows + v);
            }
            // When start and goal share a cell, the path is just the two positions: cells keeps
            // only from, and there are 0 steps.
            if (scene.from != scene.to) cells.push_back(scene.to);
            for (size_t i = 1; i < cells.size(); ++i) {
                const int32_t h0 = cells[i - 1] / rows, v0 = cells[i - 1] % rows;
                const int32_t h1 = cells[i] / rows, v1 = cells[i] % rows;
                const int32_t dh = std::abs(h1 - h0), dv = std::abs(v1 - v0);
                EXPECT_TRUE(dh <= 1 && dv <= 1 && dh + dv >= 1) << "step " << i;
                EXPECT_FALSE(scene.blocked[size_t(cells[i])]) << "step " << i;
                // A diagonal step: both cells beside it must be free.
                if (dh + dv == 2) {
                    EXPECT_TRUE(diagonal) << "step " << i;
                    EXPECT_FALSE(scene.blocked[size_t(h0 * rows + v1)]) << "corner cut at step " << i;
                    EXPECT_FALSE(scene.blocked[size_t(h1 * rows + v0)]) << "corner cut at step " << i;
                }
            }
            const int32_t steps = static_cast<int32_t>(cells.size()) - 1;
            // Orthogonal steps must match the shortest count; diagonals can only shorten it.
            if (!diagonal)
                EXPECT_EQ(steps, orthogonal);  // the shortest way
            else
                EXPECT_LE(steps, orthogonal);
        }
        Call("mp_grid_destroy", {N(g)});
        return found;
    }

    // Made by each test after SetUp has loaded the world.
    int32_t path = -1;  // made by the test, once the world is loaded
};

// A grid whose goal is reached past a forbidden corner when the way back
// takes the first diagonal neighbour with the right mark.
Scene CornerScene()
{
    // The picture runs top to bottom. Cell h,v is stored at h * 6 + v, like the grid.
    const char* const picture[] = {".#.#..", "......", "S##..G", "....#.", ".#..##", ".#..#."};
    Scene scene{6, 6, std::vector<int8_t>(36, 0), -1, -1};
    for (int32_t v = 0; v < 6; ++v) {
        for (int32_t h = 0; h < 6; ++h) {
            const char c = picture[v][h];
            const int32_t i = h * 6 + v;
            scene.blocked[size_t(i)] = c == '#';
            if (c == 'S') scene.from = i;
            if (c == 'G') scene.to = i;
        }
    }
    return scene;
}

TEST_F(MotionGridPathCheck, PathsStepBetweenNeighboursAndNeverCutAForbiddenCorner)
{
    path = Path_Add();
    EXPECT_EQ(Check(CornerScene(), "corner"), 2);

    testsupport::XorShift random(5);
    int found = 0;
    for (int trial = 0; trial < 150; ++trial) {
        // A 24 by 17 grid, each cell forbidden at 35 in 100; the start and goal cells are then
        // freed.
        Scene scene{24, 17, std::vector<int8_t>(24 * 17, 0), 0, 0};
        for (int8_t& cell : scene.blocked)
            cell = random.Below(100) < 35 ? 1 : 0;
        scene.from = static_cast<int32_t>(random.Below(24 * 17));
        scene.to = static_cast<int32_t>(random.Below(24 * 17));
        scene.blocked[size_t(scene.from)] = scene.blocked[size_t(scene.to)] = 0;
        found += Check(scene, "trial " + std::to_string(trial));
    }
    // At least 100 of the 300 searches must find a way, so most checks are not skipped.
    EXPECT_GT(found, 100);
}

// ---------------------------------------------------------------- ds_grid and drawing

TEST_F(MotionGridTest, CopiesIntoADsGridOfTheSameSizeOnly)
{
    const double g = Create(0, 0, 3, 2, 8, 8);
    Call("mp_grid_add_cell", {N(g), N(2), N(1)});
    // Both ds_grids hold 6 cells, but only the 3 by 2 one has the grid's shape.
    const int32_t same = DS_CreateGrid(3, 2);
    const int32_t other = DS_CreateGrid(2, 3);
    int32_t used = 0;
    CDS_Grid* target = DS_GetGridPool(&used)[same];
    RValue text = RValue_Undefined();
    // A string in cell 0,0 must be replaced by a real.
    RValue_SetString(&text, "kept?");
    target->StoreCell(target->CellAt(0, 0), &text);
    RValue_Free(&text);

    Call("mp_grid_to_ds_grid", {N(g), N(same)});
    for (int32_t h = 0; h < 3; ++h) {
        for (int32_t v = 0; v < 2; ++v) {
            const RValue* cell = target->CellAt(h, v);
            EXPECT_EQ(cell->Kind(), KIND_REAL);
            // A forbidden cell copies as -1 and a free cell as 0.
            EXPECT_EQ(cell->val, h == 2 && v == 1 ? -1.0 : 0.0) << h << "," << v;
        }
    }
    EXPECT_EQ(ErrorOf([&] { Call("mp_grid_to_ds_grid", {N(g), N(other)}); }),
              "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    // g + 1 is no motion grid; other + 5 and -1 are no ds_grid.
    EXPECT_EQ(ErrorOf([&] { Call("mp_grid_to_ds_grid", {N(g + 1), N(same)}); }), "Invalid source or destination grid");
    EXPECT_EQ(ErrorOf([&] { Call("mp_grid_to_ds_grid", {N(g), N(other + 5)}); }), "Invalid source or destination grid");
    EXPECT_EQ(ErrorOf([&] { Call("mp_grid_to_ds_grid", {N(g), N(-1)}); }), "Invalid source or destination grid");
}

CRecordingDevice* s_device = nullptr;
// Keeps the device it makes in s_device, so the test can read its draw log.
IGpuDevice* MakeRecordingDevice(HostWindow*)
{
    s_device = new CRecordingDevice;
    return s_device;
}

TEST_F(MotionGridTest, DrawsEveryCellRedWhenForbiddenAndGreenWhenFree)
{
    GR_SetDeviceFactory(&MakeRecordingDevice);
    GR_SetHeadless(true);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    Draw_ResetState();
    ASSERT_TRUE(Start_Frame());
    // Flushes and clears the log, so only the grid's drawing is recorded.
    VertexBuilder_Flush();
    s_device->ClearLog();

    // Cells of 10 by 5 from 4,2, so cell h,v covers x 4 + 10h and y 2 + 5v.
    const double g = Create(4, 2, 2, 2, 10, 5);
    Call("mp_grid_add_cell", {N(g), N(1), N(0)});
    Call("mp_grid_draw", {N(g)});
    VertexBuilder_Flush();
    struct Corner {
        float x, y;
        uint32_t colour;
    };
    std::vector<Corner> corners;
    for (const CRecordingDevice::DrawRecord& draw : s_device->draws) {
        const size_t stride = static_cast<size_t>(draw.call.stride);
        // Vertices are read by the draw's stride, either as textured or as colour-only.
        for (size_t at = 0; at + stride <= draw.vertices.size(); at += stride) {
            if (stride == sizeof(VertexTextured)) {
                VertexTextured v;
                std::memcpy(&v, draw.vertices.data() + at, sizeof v);
                corners.push_back(Corner{v.x, v.y, v.colour});
            } else {
                VertexColour v;
                std::memcpy(&v, draw.vertices.data() + at, sizeof v);
                corners.push_back(Corner{v.x, v.y, v.colour});
            }
        }
    }
    GR_Shutdown();
    GR_SetDeviceFactory(nullptr);

    int red = 0, green = 0;
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;  // of the red corners
    for (const Corner& c : corners) {
        // Only the red and green colours may appear.
        EXPECT_TRUE(c.colour == 0xFF0000FFu || c.colour == 0xFF008000u) << std::hex << c.colour;
        if (c.colour != 0xFF0000FFu) {
            ++green;
            continue;
        }
        ++red;
        left = std::min(left, c.x);
        top = std::min(top, c.y);
        right = std::max(right, c.x);
        bottom = std::max(bottom, c.y);
    }
    EXPECT_GT(red, 0);
    // One forbidden cell and three free ones, each drawn with the same number of vertices.
    EXPECT_EQ(green, 3 * red);  // three cells drawn alike
    // The forbidden cell is column 1, row 0: from (14, 2) to (24, 7).
    EXPECT_EQ(left, 14.0f);
    // The far edges may reach up to 2 pixels past 24 and 7, so only a range is checked.
    EXPECT_EQ(top, 2.0f);
    EXPECT_GE(right, 24.0f);
    EXPECT_LT(right, 26.0f);
    EXPECT_GE(bottom, 7.0f);
    EXPECT_LT(bottom, 9.0f);
}

}  // namespace motion_grid_test
}  // namespace
