// Motion-planning grids: rectangles of equal cells over the room, each free
// (0) or forbidden (-1), on which shortest paths are found by a breadth-first
// flood. Grids live in one table by id from creation until they are
// destroyed or the run shuts down; they belong to no room.
//
// Cells are stored column-major (cell (h, v) at h * rows + v). A search marks
// distances in the cells themselves and clears them before it returns, so a
// cell always reads -1 or 0 from outside. One queue serves every search and
// lives for the run.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight,
          int32_t* cells);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    int32_t left, top;
    int32_t cellWidth, cellHeight;
    int32_t columns, rows;
    int32_t cellCount;
    int32_t* cells;  // owned

    // -1 forbidden, 0 free; -1 outside the grid too.
    int32_t GetCell(int32_t h, int32_t v) const;
    // Sets a cell inside the grid to the value; outside, nothing.
    void SetCell(int32_t h, int32_t v, int32_t value);
    void ClearAll();
    // Every cell that the room rectangle between the two corners (any order)
    // touches; the block is clamped to the grid.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Forbids the cells under the live instances of the target: whole cells
    // under each box, or only the cells the instance's shape meets when
    // precise (or when its sprite is a rotated rectangle).
    void AddInstances(int32_t target, CInstance* self, CInstance* other, bool precise);
    // The shortest path from start to goal into path (made straight and
    // open): the start, the centre of every cell between, the goal, all at
    // speed 100. False, with the path untouched, when either end is outside
    // the grid or forbidden or no way joins them.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal);
    // Each cell as a filled rectangle: red when forbidden, green when free.
    void Draw() const;

private:
    // The cell holding the room position, or -1 outside the grid.
    int64_t CellAt(int32_t x, int32_t y) const;
    bool Flood(int32_t start, int32_t goal, bool allowDiagonal);
    void Trace(CPath* path, int32_t start, int32_t goal, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
               bool allowDiagonal);
    void ClearMarks();
};

// The largest cell count a grid may have.
constexpr int64_t MPGRID_MAX_CELLS = int64_t(1) << 26;

// A new grid with every cell free; its id is the first empty slot of the
// table. -1 when a cell size or count is below 1, the cells exceed
// MPGRID_MAX_CELLS, the grid's room extent leaves the int32 range, or memory
// runs out; nothing is allocated then.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight);
// The grid of the id, or null (negative, beyond the table, destroyed).
CGrid* MPGrid_Get(int32_t id);
// Destroys the grid and empties its slot for the next grid; nothing for an
// unknown id.
void MPGrid_Destroy(int32_t id);
// Live grids; slots receives the table size.
int32_t MPGrid_Count(int32_t* slots);
// Destroys every grid and frees the table and the search queue (shutdown).
void MPGrid_FreeAll();
