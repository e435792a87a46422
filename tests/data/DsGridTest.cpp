/*
 * Tests CDS_Grid: how sizes below one give an empty grid, how cell, region and disk operations
 * treat each value kind and clip to the grid, how statistics and searches scan, how regions are
 * copied, resized, sorted and shuffled, and how strings held in cells are counted. Dump turns a
 * grid into row-by-row text so whole grids can be compared as strings. Touched applies one
 * operation with the value 1 to a fresh grid of zeros, so its Dump shows which cells were reached.
 */
#include "data/DsGrid.h"

#include "DsTestUtil.h"
#include "core/Random.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace dstest;

namespace {

class DsGridTest : public DsTest {};

// Row by row, cells joined by ','; rows by '/'.
std::string Dump(const CDS_Grid& g)
{
    // A grid with no cells runs neither loop and dumps as the empty string.
    std::string s;
    for (int y = 0; y < g.Height(); ++y) {
        if (y > 0) s += "/";
        for (int x = 0; x < g.Width(); ++x) {
            if (x > 0) s += ",";
            s += TextOf(g.CellAt(x, y));
        }
    }
    return s;
}

// Marks every cell the operation touches by adding 1 to a zero grid.
std::string Touched(int w, int h, void (*op)(CDS_Grid&, const RValue*))
{
    // Cells start at 0, so a reached cell reads 1 and any other reads 0.
    CDS_Grid g(w, h);
    RValue one = RValue_Real(1);
    op(g, &one);
    return Dump(g);
}

TEST_F(DsGridTest, NewGridsHoldZerosAndGridsWithoutCellsAreEmpty)
{
    CDS_Grid g(3, 2);
    EXPECT_EQ(Dump(g), "0,0,0/0,0,0");
    // Cells are indexed row by row: in a 3-wide grid, (2,1) is 1*3+2 = 5.
    EXPECT_EQ(g.CellAt(2, 1), g.CellByIndex(5));
    // An x equal to the width is out of range; it does not wrap onto the next row.
    EXPECT_EQ(g.CellAt(3, 0), nullptr);
    EXPECT_EQ(g.CellByIndex(6), nullptr);
    EXPECT_EQ(g.CellByIndex(-1), nullptr);

    // One negative side is enough to zero both sides, even with a height of 5.
    CDS_Grid empty(-2, 5);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_FALSE(empty.HasCells());
    // out starts at -7 so the last check shows GetMax on an empty grid left it unwritten.
    RValue one = RValue_Real(1), out = RValue_Real(-7);
    empty.RegionOp(DS_GRID_OP_ADD, -10, -10, 10, 10, &one);
    empty.GetMax(0, 0, 5, 5, &out);
    empty.Shuffle();
    empty.Sort(0, true);
    EXPECT_EQ(out.val, -7);
}

TEST_F(DsGridTest, ASideBelowOneMakesAnEmptyGridWhateverTheOther)
{
    // Walks over the columns of a grid without rows would otherwise take
    // width steps for nothing.
    struct Case {
        int32_t width, height;
    };
    // Each pair has one side below one; the constructor, Resize and SetSize must all give the same
    // empty grid.
    const Case cases[] = {{0x55555555, 0}, {0, 0x55555555}, {7, -1}, {-3, -4}, {INT32_MIN, 2}};
    for (const Case& tc : cases) {
        CDS_Grid made(tc.width, tc.height);
        CDS_Grid resized(3, 2);
        resized.Resize(tc.width, tc.height);
        CDS_Grid set(2, 2);
        set.SetSize(tc.width, tc.height);
        for (const CDS_Grid* g : {&made, &resized, &set}) {
            EXPECT_EQ(g->Width(), 0) << tc.width << " x " << tc.height;
            EXPECT_EQ(g->Height(), 0) << tc.width << " x " << tc.height;
            EXPECT_FALSE(g->HasCells());
        }
    }
    // Growing back from empty gives fresh zeros.
    CDS_Grid g(4, 0);
    g.Resize(2, 1);
    EXPECT_EQ(Dump(g), "0,0");
}

TEST_F(DsGridTest, CellOperationsByKind)
{
    struct Case {
        const char* name;
        RValue cell;
        RValue value;
        int op;
        std::string expected;
    };
    // The cases copy a.v, b.v and x.v without taking references, so these Owned strings must
    // outlive the loop.
    Owned a = Str("a"), b = Str("b"), x = Str("x");
    std::vector<Case> cases = {
        {"concat", a.v, b.v, DS_GRID_OP_ADD, "ab"},
        {"number onto text", a.v, RValue_Real(5), DS_GRID_OP_ADD, "5"},
        {"text onto number", RValue_Real(2), x.v, DS_GRID_OP_ADD, "x"},
        {"sum", RValue_Real(2), RValue_Int32(3), DS_GRID_OP_ADD, "5"},
        {"text times", a.v, RValue_Real(3), DS_GRID_OP_MULTIPLY, "a"},
        {"product", RValue_Real(2), RValue_Bool(true), DS_GRID_OP_MULTIPLY, "2"},
        {"unknown op", RValue_Real(2), RValue_Real(9), 7, "2"},
    };
    // As the cases show, adding two texts concatenates, adding values of different kinds stores
    // the new value, adding numbers sums, multiplying leaves a text unchanged, and an unknown op
    // code changes nothing.
    for (const Case& c : cases) {
        CDS_Grid g(1, 1);
        g.StoreCell(g.CellAt(0, 0), &c.cell);
        // The second argument is the grid number used in error text; the next two are x and y.
        g.CellOp(c.op, 0, 0, 0, &c.value);
        EXPECT_EQ(TextOf(g.CellAt(0, 0)), c.expected) << c.name;
    }

    // Concatenation stops at 1023 bytes.
    std::string half(700, 'q');
    // Two 700-byte halves would make 1400 bytes; the result is cut to 1023.
    Owned h = Str(half.c_str());
    CDS_Grid g(1, 1);
    g.StoreCell(g.CellAt(0, 0), h.get());
    g.CellOp(DS_GRID_OP_ADD, 0, 0, 0, h.get());
    EXPECT_EQ(TextOf(g.CellAt(0, 0)).size(), 1023u);

    ConsoleCapture console;
    // x = 1 lies outside the 1x1 grid; the message names the grid number 4 given here.
    g.CellOp(DS_GRID_OP_SET, 4, 1, 0, h.get());
    EXPECT_EQ(console.output.Text(), "Grid 4, index out of bounds writing [1,0] - size is [1,1]\n");
}

TEST_F(DsGridTest, RegionsAndDisksCutToTheGrid)
{
    // The corners come in either order and are clamped: x 5..-3 becomes 0..3 and y 1..5 becomes
    // 1..3, so rows 1 to 3 are reached.
    EXPECT_EQ(Touched(4, 4, [](CDS_Grid& g, const RValue* v) { g.RegionOp(DS_GRID_OP_ADD, 5, 5, -3, 1, v); }),
              "0,0,0,0/1,1,1,1/1,1,1,1/1,1,1,1");
    EXPECT_EQ(Touched(3, 3, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_OP_ADD, 1, 1, 0, v); }),
              "0,0,0/0,1,0/0,0,0");
    // Radius 1 reaches the four neighbours but not the diagonals, which lie about 1.41 away.
    EXPECT_EQ(Touched(3, 3, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_OP_ADD, 1, 1, 1, v); }),
              "0,1,0/1,1,1/0,1,0");
    // A huge radius covers the whole grid; a NaN radius reaches nothing.
    EXPECT_EQ(Touched(2, 2, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_OP_ADD, 0, 0, 1e300, v); }), "1,1/1,1");
    EXPECT_EQ(Touched(2, 2, [](CDS_Grid& g, const RValue* v) { g.DiskOp(DS_GRID_OP_ADD, 0, 0, std::nan(""), v); }),
              "0,0/0,0");
}

TEST_F(DsGridTest, StatisticsAndSearches)
{
    // Column 0 holds 3, "2", 7; column 1 holds 7, "a", 1.
    CDS_Grid g(2, 3);
    Owned two = Str("2"), a = Str("a");
    RValue cells[] = {RValue_Real(3), two.v, RValue_Real(7), RValue_Real(7), a.v, RValue_Real(1)};
    for (int i = 0; i < 6; ++i)
        g.StoreCell(g.CellAt(i / 3, i % 3), &cells[i]);

    RValue out = RValue_Undefined();
    g.GetSum(0, 0, 0, 1, &out);
    EXPECT_EQ(out.val, 5);
    g.GetMean(0, 0, 0, 1, &out);
    EXPECT_EQ(out.val, 3);
    g.GetDiskSum(0, 0.5, 0.5, &out);
    EXPECT_EQ(out.val, 3);
    g.GetMean(1, 1, 1, 1, &out);
    // The only cell in this region holds the text "a", and the mean comes out 0.
    EXPECT_EQ(out.val, 0);

    // Scan order x then y: the 7 at (0,2) comes before the 7 at (1,0).
    g.GetMax(0, 2, 1, 2, &out);
    EXPECT_EQ(out.val, 7);
    // The first cell equal to 7 in scan order is (0,2), giving x = 0 here and y = 2 below.
    g.ValueX(0, 0, 1, 2, &cells[2], &out);
    EXPECT_EQ(out.val, 0);
    g.ValueY(0, 0, 1, 2, &cells[2], &out);
    EXPECT_EQ(out.val, 2);
    RValue absent = RValue_Real(99);
    g.ValueX(0, 0, 1, 2, &absent, &out);
    // A value not found gives -1 for its position and 0 for existence.
    EXPECT_EQ(out.val, -1);
    g.ValueExists(0, 0, 1, 2, &absent, &out);
    EXPECT_EQ(out.val, 0);
    // A disk of radius 0 at (1,1) covers just that cell, which holds "a".
    g.ValueDiskExists(1, 1, 0, a.get(), &out);
    EXPECT_EQ(out.val, 1);

    ConsoleCapture console;
    // Column 0 holds both numbers and the text "2", which triggers the warning.
    g.GetMax(0, 0, 0, 2, &out);
    EXPECT_EQ(console.output.Text(),
              "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    // out is freed before reuse in case the last result left a string in it.
    RValue_Free(&out);
    out = RValue_Undefined();
    g.GetDiskMin(0, 1, 1, &out);
    EXPECT_TRUE(console.output.Contains("ds_grid_get_disk_min called"));
    // With checks off, the same mixed range prints no warning.
    g_DsPoolState.checks = false;
    console.output.lines.clear();
    g.GetMin(0, 0, 1, 2, &out);
    EXPECT_EQ(console.output.Text(), "");
    RValue_Free(&out);
}

TEST_F(DsGridTest, GridRegionsMoveWithoutOverwritingTheirSource)
{
    Owned s[5] = {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")};
    CDS_Grid row(5, 1);
    for (int i = 0; i < 5; ++i)
        row.StoreCell(row.CellAt(i, 0), s[i].get());
    // Cells 0..2 go to x = 1; the source is read as it was before any write, so the result is
    // a,a,b,c rather than a repeated a.
    row.GridRegionOp(DS_GRID_OP_SET, &row, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(Dump(row), "a,a,b,c,e");
    row.GridRegionOp(DS_GRID_OP_SET, &row, 2, 0, 4, 0, 0, 0);
    EXPECT_EQ(Dump(row), "b,c,e,c,e");

    // Negative ypos drops the top source rows; the bottom edge cuts the rest.
    CDS_Grid src(1, 4), dst(1, 3);
    for (int y = 0; y < 4; ++y) {
        RValue v = RValue_Real(y + 1);
        src.StoreCell(src.CellAt(0, y), &v);
    }
    // ypos -1 moves source row 0 above the grid, and rows 1 to 3 land on rows 0 to 2.
    dst.GridRegionOp(DS_GRID_OP_SET, &src, 0, 0, 0, 3, 0, -1);
    EXPECT_EQ(Dump(dst), "2/3/4");
    CDS_Grid low(1, 3);
    // Source rows 1 and 2 (values 2 and 3) start at row 2; the 3 falls below the grid, and adding
    // 2 onto 0 leaves 2.
    low.GridRegionOp(DS_GRID_OP_ADD, &src, 0, 1, 0, 2, 0, 2);
    EXPECT_EQ(Dump(low), "0/0/2");
    // Positions at the integer limits place nothing, so the grid is unchanged.
    low.GridRegionOp(DS_GRID_OP_SET, &src, 0, 0, 0, 3, INT32_MIN, INT32_MAX);
    EXPECT_EQ(Dump(low), "0/0/2");
}

TEST_F(DsGridTest, ResizeCopySortShuffle)
{
    CDS_Grid g(3, 3);
    for (int i = 0; i < 9; ++i) {
        RValue v = RValue_Real(i + 1);
        g.StoreCell(g.CellByIndex(i), &v);
    }
    // Each cell keeps its (x,y): column 2 is dropped and the new row 3 reads 0.
    g.Resize(2, 4);
    EXPECT_EQ(Dump(g), "1,2/4,5/7,8/0,0");

    CDS_Grid copy(1, 1);
    copy.Copy(&g);
    EXPECT_EQ(Dump(copy), Dump(g));

    Owned x = Str("x"), y = Str("y"), z = Str("z");
    auto makeRows = [&](CDS_Grid& rows) {
        RValue keys[] = {RValue_Real(1), RValue_Real(3), RValue_Real(2)};
        const RValue* names[] = {x.get(), y.get(), z.get()};
        for (int r = 0; r < 3; ++r) {
            rows.StoreCell(rows.CellAt(0, r), &keys[r]);
            rows.StoreCell(rows.CellAt(1, r), names[r]);
        }
    };
    CDS_Grid rows(2, 3);
    makeRows(rows);
    // Column 5 does not exist in a 2-wide grid, and the rows stay in their order.
    rows.Sort(5, true);
    EXPECT_EQ(Dump(rows), "1,x/3,y/2,z");
    // Sorting on column 0 moves whole rows, so each name stays beside its key.
    rows.Sort(0, false);
    EXPECT_EQ(Dump(rows), "3,y/2,z/1,x");

    // Seeded shuffles repeat; every value stays in the grid.
    CDS_Grid again(2, 3);
    makeRows(again);
    makeRows(rows);
    Random_SetSeed(3);
    rows.Shuffle();
    Random_SetSeed(3);
    again.Shuffle();
    EXPECT_EQ(Dump(rows), Dump(again));
    std::string all = Dump(rows);
    std::sort(all.begin(), all.end());
    // Six values, three commas and two slashes, sorted by character.
    EXPECT_EQ(all, ",,,//123xyz");
    // x is held once by its Owned, once by rows and once by again: 3.
    EXPECT_EQ(x->str->refCount, 3);
}

// A grid of plain numbers gives its cells back without visiting them, so
// every road by which a string reaches a grid that held none must be seen:
// each grid below is destroyed holding the string, and must release it.
TEST_F(DsGridTest, StringsReachingAGridOfNumbersByAnyRoadAreReleasedWithIt)
{
    Owned text = Str("held");
    const RValue* s = text.get();
    CDS_Grid holder(2, 2);
    holder.StoreCell(holder.CellAt(1, 1), s);
    const struct {
        const char* road;
        void (*put)(CDS_Grid&, const RValue*, const CDS_Grid&);
    } roads[] = {
        {"set", [](CDS_Grid& g, const RValue* v, const CDS_Grid&) { g.StoreCell(g.CellAt(1, 0), v); }},
        {"cell add", [](CDS_Grid& g, const RValue* v, const CDS_Grid&) { g.CellOp(DS_GRID_OP_ADD, 0, 0, 1, v); }},
        {"region set",
         [](CDS_Grid& g, const RValue* v, const CDS_Grid&) { g.RegionOp(DS_GRID_OP_SET, 0, 0, 1, 1, v); }},
        {"disk set", [](CDS_Grid& g, const RValue* v, const CDS_Grid&) { g.DiskOp(DS_GRID_OP_SET, 1, 1, 1, v); }},
        {"clear", [](CDS_Grid& g, const RValue* v, const CDS_Grid&) { g.Clear(v); }},
        {"grid region",
         [](CDS_Grid& g, const RValue*, const CDS_Grid& from) { g.GridRegionOp(DS_GRID_OP_SET, &from, 0, 0, 1, 1, 0, 0); }},
        {"copy", [](CDS_Grid& g, const RValue*, const CDS_Grid& from) { g.Copy(&from); }},
        {"set, then resized and sorted",
         [](CDS_Grid& g, const RValue* v, const CDS_Grid&) {
             g.StoreCell(g.CellAt(0, 1), v);
             g.Resize(3, 5);
             g.Sort(0, false);
             g.Shuffle();
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // before is read again on each pass, so every road is measured on its own.
        const int32_t before = s->str->refCount;
        {
            CDS_Grid g(2, 2);
            RValue seven = RValue_Real(7);
            // Filling with 7 makes this a grid of plain numbers before the string arrives.
            g.Clear(&seven);
            // The roads that copy read from holder, whose cell (1,1) holds the string.
            road.put(g, s, holder);
            EXPECT_GT(s->str->refCount, before) << "the grid holds the string";
        }
        EXPECT_EQ(s->str->refCount, before) << "released with the grid";
    }
    // A resize that drops the only cell holding the string releases it too.
    const int32_t before = s->str->refCount;
    CDS_Grid g(2, 2);
    g.StoreCell(g.CellAt(1, 1), s);
    // Cutting to 1x1 drops (1,1), the only cell holding the string.
    g.Resize(1, 1);
    EXPECT_EQ(s->str->refCount, before);
    EXPECT_EQ(Dump(g), "0");
}

}  // namespace
