/*
 * Maintains the motion-planning grids and finds paths across them. Each CGrid owns a column-major
 * array of int32 cells, where the builtins store 0 for free and -1 for forbidden, and grids live
 * in an id table that reuses emptied slots. FindPath maps two pixel positions to cells and floods
 * breadth-first from the start through one shared ring queue, writing step counts (1 at the start)
 * into free cells. It then walks back from the goal along falling counts to fill a straight, open
 * path through cell centres, and finally wipes the counts. The table and the queue together form
 * the state written by MotionGrid_WriteState.
 */
#include "world/MotionGrid.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValue.h"
#include "graphics/Draw.h"
#include "sprites/Sprite.h"
#include "world/CollisionMath.h"
#include "world/Instance.h"
#include "world/Path.h"
#include "world/WithIterator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Every point of a found path is given this speed.
constexpr float kPathSpeed = 100.0f;
constexpr uint32_t kDrawForbidden = 255;  // red, in blue-green-red order
constexpr uint32_t kDrawFree = 32768;     // green
// The capacity must be a power of two, because Push and Pop wrap their indices by masking with
// size - 1.
constexpr int32_t kFirstQueueCapacity = 4096;

// The search queue: a ring of cell indices whose capacity is a power of two,
// doubled (keeping the order) before a push would fill it.
struct SearchQueue {
    std::vector<int32_t> ring;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;

    void Reset()
    {
        // Storage is allocated only on first use. Later resets keep any capacity gained by Grow.
        if (ring.empty()) ring.resize(kFirstQueueCapacity);
        head = tail = count = 0;
    }
    void Push(int32_t cell)
    {
        // The ring grows while one slot is still empty, so it is never completely full. At
        // capacity 4096, the push that finds count at 4095 first doubles the ring to 8192.
        if (count + 1 >= static_cast<int32_t>(ring.size())) Grow();
        ring[static_cast<size_t>(tail)] = cell;
        tail = (tail + 1) & (static_cast<int32_t>(ring.size()) - 1);
        ++count;
    }
    int32_t Pop()
    {
        // Pop does not check count, so callers must pop only while count > 0, as Flood does.
        const int32_t cell = ring[static_cast<size_t>(head)];
        head = (head + 1) & (static_cast<int32_t>(ring.size()) - 1);
        --count;
        return cell;
    }
    void Grow()
    {
        const size_t capacity = ring.size();
        std::vector<int32_t> grown(capacity * 2);
        // The items are copied in queue order starting at head, so afterwards head is 0 and tail
        // equals count.
        for (int32_t i = 0; i < count; ++i)
            grown[static_cast<size_t>(i)] = ring[(static_cast<size_t>(head) + static_cast<size_t>(i)) & (capacity - 1)];
        ring.swap(grown);
        head = 0;
        tail = count;
    }
};
KILN_STATE_TYPE(SearchQueue, ring, head, tail, count)

struct MotionGridState {
    std::vector<CGrid*> grids;  // by id; null for an empty slot
    // One queue is shared by every grid and is reset at the start of each FindPath.
    SearchQueue queue;
};
MotionGridState s_state;
KILN_STATE_TYPE(MotionGridState, grids, queue)

// The cell range [first, last] of a box side along one axis, clamped to
// 0..count-1 before it becomes an integer; empty (first > last) when the box
// lies outside or a coordinate is not a number.
struct CellSpan {
    int32_t first, last;
};
// For example, with origin 0, size 32 and count 10, the box 40..100 gives cells [1, 3]. The box
// -50..20 gives [0, 0]. The box 400..500 clamps to [10, 9], which is empty.
CellSpan SpanOf(float low, float high, int32_t origin, int32_t size, int32_t count)
{
    const float a = std::floor((low - static_cast<float>(origin)) / static_cast<float>(size));
    const float b = std::floor((high - static_cast<float>(origin)) / static_cast<float>(size));
    // A NaN is the only value not equal to itself, so this test is what rejects coordinates that
    // are not numbers.
    if (!(a == a) || !(b == b)) return CellSpan{0, -1};
    const float top = static_cast<float>(count - 1);
    return CellSpan{Double_ToInt32(std::clamp(a, 0.0f, static_cast<float>(count))),
                    Double_ToInt32(std::clamp(b, -1.0f, top))};
}

// Whether the instance is tested cell by cell even without precise: only a
// sprite of the rotated-rectangle kind asks for it, and only when no mask
// stands in for the sprite.
bool NeedsShapeTest(const CInstance* instance)
{
    // A valid mask index takes the place of the sprite, so the sprite's kind is not consulted.
    if (Sprite_Exists(instance->mask_index)) return false;
    const CSprite* sprite = Sprite_Data(instance->sprite_index);
    return sprite != nullptr && sprite->rotatedRect;
}

}  // namespace

// cellCount caches columns × rows. The grid takes ownership of cells, which the destructor frees.
CGrid::CGrid(int32_t left_, int32_t top_, int32_t columns_, int32_t rows_, int32_t cellWidth_, int32_t cellHeight_,
             int32_t* cells_)
    : left(left_),
      top(top_),
      cellWidth(cellWidth_),
      cellHeight(cellHeight_),
      columns(columns_),
      rows(rows_),
      cellCount(columns_ * rows_),
      cells(cells_)
{
}

// The cells were allocated through MemoryManager in MPGrid_Create, so they are released the same
// way.
CGrid::~CGrid() { MemoryManager::Free(cells); }

int32_t CGrid::GetCell(int32_t h, int32_t v) const
{
    if (h < 0 || h >= columns || v < 0 || v >= rows) return -1;
    // Cells are stored column by column. With 8 rows, cell (2, 3) is at index 2 × 8 + 3 = 19.
    return cells[static_cast<int64_t>(h) * rows + v];
}

void CGrid::SetCell(int32_t h, int32_t v, int32_t value)
{
    if (h < 0 || h >= columns || v < 0 || v >= rows) return;
    cells[static_cast<int64_t>(h) * rows + v] = value;
}

// Zeroing frees every cell, whether it was forbidden or held a search count.
void CGrid::ClearAll() { std::memset(cells, 0, sizeof(int32_t) * static_cast<size_t>(cellCount)); }

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    // The corners may come in any order. Each edge maps to the cell that contains it, and the
    // range is clamped to the grid. With left 0 and cell width 32, x from 40 to 100 covers columns
    // 1 to 3. A rectangle lying wholly outside leaves first > last, so nothing is written.
    const int64_t firstColumn = std::max<int64_t>(0, Coord_FloorDiv(int64_t(std::min(x1, x2)) - left, cellWidth));
    const int64_t lastColumn = std::min<int64_t>(columns - 1, Coord_FloorDiv(int64_t(std::max(x1, x2)) - left, cellWidth));
    const int64_t firstRow = std::max<int64_t>(0, Coord_FloorDiv(int64_t(std::min(y1, y2)) - top, cellHeight));
    const int64_t lastRow = std::min<int64_t>(rows - 1, Coord_FloorDiv(int64_t(std::max(y1, y2)) - top, cellHeight));
    for (int64_t h = firstColumn; h <= lastColumn; ++h)
        for (int64_t v = firstRow; v <= lastRow; ++v)
            cells[h * rows + v] = value;
}

void CGrid::AddInstances(int32_t target, CInstance* self, CInstance* other, bool precise)
{
    WithIterator it;
    for (it.Init(target, self, other); VTObjectBase* object = it.Current(); it.Next()) {
        // Objects that are not instances, and instances that are not live, are skipped.
        if (object->objectKind != OBJECT_KIND_INSTANCE) continue;
        CInstance* instance = static_cast<CInstance*>(object);
        if (!instance->IsLive()) continue;
        // The bounding box is refreshed first, so the spans below use the instance's current
        // position and shape.
        instance->RefreshBoundingBox();
        const CellSpan hs = SpanOf(instance->bbox_left, instance->bbox_right, left, cellWidth, columns);
        const CellSpan vs = SpanOf(instance->bbox_top, instance->bbox_bottom, top, cellHeight, rows);
        // In the whole-cell case, every cell the bounding box touches becomes forbidden. Otherwise
        // each cell's rectangle is tested for collision on its own.
        const bool wholeCells = !precise && !NeedsShapeTest(instance);
        for (int32_t h = hs.first; h <= hs.last; ++h) {
            for (int32_t v = vs.first; v <= vs.last; ++v) {
                int32_t& cell = cells[static_cast<int64_t>(h) * rows + v];
                if (wholeCells) {
                    cell = -1;
                    continue;
                }
                // A cell already forbidden cannot change, so its collision test is skipped.
                if (cell == -1) continue;
                // The cell's pixel rectangle is inclusive, running from x1 to x1 + cellWidth - 1
                // and from y1 to y1 + cellHeight - 1.
                const int64_t x1 = int64_t(h) * cellWidth + left, y1 = int64_t(v) * cellHeight + top;
                if (instance->Collision_Rectangle(static_cast<float>(x1), static_cast<float>(y1),
                                                  static_cast<float>(x1 + cellWidth - 1),
                                                  static_cast<float>(y1 + cellHeight - 1), true))
                    cell = -1;
            }
        }
    }
}

int64_t CGrid::CellAt(int32_t x, int32_t y) const
{
    // Positions outside the grid give -1. With left 0, cell width 32 and 8 rows, the point (70,
    // 20) falls in column 2, row 0, which is index 16.
    const int64_t dx = int64_t(x) - left, dy = int64_t(y) - top;
    if (dx < 0 || dx >= int64_t(cellWidth) * columns || dy < 0 || dy >= int64_t(cellHeight) * rows) return -1;
    return (dx / cellWidth) * rows + dy / cellHeight;
}

bool CGrid::Flood(int32_t start, int32_t goal, bool allowDiagonal)
{
    SearchQueue& queue = s_state.queue;
    int32_t* const c = cells;
    // lastColumnStart is the index of the first cell in the last column, so at < lastColumnStart
    // means a right neighbour exists. The row v = at % rows bounds the up and down steps.
    const int32_t lastRow = rows - 1;
    const int32_t lastColumnStart = cellCount - rows;
    c[start] = 1;
    queue.Push(start);
    while (queue.count > 0) {
        const int32_t at = queue.Pop();
        if (at == goal) return true;
        // Every cell reached from this one gets a count one higher. Because only cells still
        // holding 0 qualify, each cell is queued at most once and forbidden cells never are.
        const int32_t w = c[at] + 1;
        const int32_t v = at % rows;
        // Which neighbours were free and unreached before this expansion: a
        // diagonal step needs both cells beside it open, so that it never
        // cuts the corner of a forbidden cell.
        const bool left = at >= rows && c[at - rows] == 0;
        const bool right = at < lastColumnStart && c[at + rows] == 0;
        const bool up = v > 0 && c[at - 1] == 0;
        const bool down = v < lastRow && c[at + 1] == 0;
        auto reach = [&](int32_t n) {
            c[n] = w;
            queue.Push(n);
        };
        if (left) reach(at - rows);
        if (right) reach(at + rows);
        if (up) reach(at - 1);
        if (down) reach(at + 1);
        // Diagonal steps cost the same single count as orthogonal ones, so the counts remain plain
        // step counts.
        if (!allowDiagonal) continue;
        if (left && down && c[at - rows + 1] == 0) reach(at - rows + 1);
        if (left && up && c[at - rows - 1] == 0) reach(at - rows - 1);
        if (right && down && c[at + rows + 1] == 0) reach(at + rows + 1);
        if (right && up && c[at + rows - 1] == 0) reach(at + rows - 1);
    }
    return false;
}

void CGrid::Trace(CPath* path, int32_t start, int32_t goal, int32_t xstart, int32_t ystart, int32_t xgoal,
                  int32_t ygoal, bool allowDiagonal)
{
    std::vector<PathPoint> points;
    // Points are gathered from the goal backwards. The exact goal position comes first, then the
    // centres of the cells in between, and the reversal below makes the path run from start to
    // goal.
    points.push_back(PathPoint{static_cast<float>(xgoal), static_cast<float>(ygoal), kPathSpeed});
    const int32_t* const c = cells;
    const int32_t lastRow = rows - 1;
    const int32_t lastColumnStart = cellCount - rows;
    int32_t at = goal;
    while (at != start) {
        const int32_t want = c[at] - 1;
        const int32_t v = at % rows;
        const bool hasLeft = at >= rows, hasRight = at < lastColumnStart, hasUp = v > 0, hasDown = v < lastRow;
        int32_t next = -1;
        if (hasLeft && c[at - rows] == want)
            next = at - rows;
        else if (hasRight && c[at + rows] == want)
            next = at + rows;
        else if (hasUp && c[at - 1] == want)
            next = at - 1;
        else if (hasDown && c[at + 1] == want)
            next = at + 1;
        else if (allowDiagonal) {
            // A diagonal step back is taken only where both cells beside it
            // are open: a neighbour with the right mark may have been reached
            // from elsewhere, past a forbidden corner of this cell.
            const bool openLeft = hasLeft && c[at - rows] != -1, openRight = hasRight && c[at + rows] != -1;
            const bool openUp = hasUp && c[at - 1] != -1, openDown = hasDown && c[at + 1] != -1;
            if (openLeft && openDown && c[at - rows + 1] == want)
                next = at - rows + 1;
            else if (openRight && openDown && c[at + rows + 1] == want)
                next = at + rows + 1;
            else if (openLeft && openUp && c[at - rows - 1] == want)
                next = at - rows - 1;
            else if (openRight && openUp && c[at + rows - 1] == want)
                next = at + rows - 1;
        }
        if (next < 0) break;  // cannot happen for a cell the flood reached
        at = next;
        // The start cell's centre is not added, because the exact start position is appended after
        // the loop.
        if (at == start) break;
        const int64_t h = at / rows, row = at % rows;
        // The centre uses integer halves of the cell size. With left 0 and cell width 32, column 2
        // has its centre x at 80.
        const int64_t cx = h * cellWidth + left + cellWidth / 2, cy = row * cellHeight + top + cellHeight / 2;
        points.push_back(PathPoint{static_cast<float>(cx), static_cast<float>(cy), kPathSpeed});
    }
    points.push_back(PathPoint{static_cast<float>(xstart), static_cast<float>(ystart), kPathSpeed});
    std::reverse(points.begin(), points.end());
    // The path's previous contents are replaced by a straight, open path through the gathered
    // points.
    path->Clear();
    path->SetKind(PATH_STRAIGHT);
    path->SetClosed(false);
    path->SetPoints(points.data(), static_cast<int32_t>(points.size()));
}

void CGrid::ClearMarks()
{
    int32_t* const c = cells;
    // Only positive search counts are reset. Forbidden cells (-1) keep their value.
    for (int32_t i = 0; i < cellCount; ++i)
        c[i] = c[i] > 0 ? 0 : c[i];
}

bool CGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiagonal)
{
    // The queue is emptied first, because a search that found its goal stops with items still
    // queued.
    s_state.queue.Reset();
    const int64_t start = CellAt(xstart, ystart), goal = CellAt(xgoal, ygoal);
    // Both ends must lie inside the grid on free cells. When start and goal share a cell, Flood
    // succeeds at once and Trace writes just two points, goal and start.
    if (start < 0 || goal < 0 || cells[start] != 0 || cells[goal] != 0) return false;
    const bool found = Flood(static_cast<int32_t>(start), static_cast<int32_t>(goal), allowDiagonal);
    if (found)
        Trace(path, static_cast<int32_t>(start), static_cast<int32_t>(goal), xstart, ystart, xgoal, ygoal,
              allowDiagonal);
    // Counts are cleared whether or not a path was found, so later calls to GetCell, Draw and
    // FindPath see only the cells' set values.
    ClearMarks();
    return found;
}

void CGrid::Draw() const
{
    for (int32_t h = 0; h < columns; ++h) {
        const float x1 = static_cast<float>(int64_t(left) + int64_t(cellWidth) * h);
        const float x2 = static_cast<float>(int64_t(left) + int64_t(cellWidth) * (h + 1));
        for (int32_t v = 0; v < rows; ++v) {
            const float y1 = static_cast<float>(int64_t(top) + int64_t(cellHeight) * v);
            const float y2 = static_cast<float>(int64_t(top) + int64_t(cellHeight) * (v + 1));
            // Only -1 is drawn as forbidden. Any other value is drawn as free.
            const uint32_t colour = cells[static_cast<int64_t>(h) * rows + v] == -1 ? kDrawForbidden : kDrawFree;
            Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, 0);
        }
    }
}

// ---------------------------------------------------------------- the table

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight)
{
    // A grid is refused with -1 if any size is below 1, if it exceeds MPGRID_MAX_CELLS cells, or
    // if its right or bottom edge would pass INT32_MAX.
    if (columns < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) return -1;
    const int64_t count = int64_t(columns) * rows;
    if (count > MPGRID_MAX_CELLS) return -1;
    // Every cell corner and centre must stay an int32 room position.
    if (int64_t(left) + int64_t(cellWidth) * columns > INT32_MAX) return -1;
    if (int64_t(top) + int64_t(cellHeight) * rows > INT32_MAX) return -1;
    auto* cells = static_cast<int32_t*>(
        MemoryManager::Alloc(sizeof(int32_t) * static_cast<uint64_t>(count), __FILE__, __LINE__, true));
    if (cells == nullptr) return -1;
    CGrid* grid = new CGrid(left, top, columns, rows, cellWidth, cellHeight, cells);
    std::vector<CGrid*>& grids = s_state.grids;
    // The lowest emptied slot is reused, so a destroyed grid's id can come back for a new grid.
    const auto slot = std::find(grids.begin(), grids.end(), nullptr);
    if (slot != grids.end()) {
        *slot = grid;
        return static_cast<int32_t>(slot - grids.begin());
    }
    grids.push_back(grid);
    return static_cast<int32_t>(grids.size() - 1);
}

CGrid* MPGrid_Get(int32_t id)
{
    // Ids outside the table give null, and so do destroyed slots, which hold null.
    if (id < 0 || static_cast<size_t>(id) >= s_state.grids.size()) return nullptr;
    return s_state.grids[static_cast<size_t>(id)];
}

void MPGrid_Destroy(int32_t id)
{
    CGrid* grid = MPGrid_Get(id);
    if (grid == nullptr) return;
    // The slot is emptied before the grid is deleted, so no lookup can reach a deleted grid.
    s_state.grids[static_cast<size_t>(id)] = nullptr;
    delete grid;
}

int32_t MPGrid_Count(int32_t* slots)
{
    *slots = static_cast<int32_t>(s_state.grids.size());
    return static_cast<int32_t>(std::count_if(s_state.grids.begin(), s_state.grids.end(),
                                              [](const CGrid* grid) { return grid != nullptr; }));
}

void MPGrid_FreeAll()
{
    for (CGrid* grid : s_state.grids)
        delete grid;
    // Swapping with empty vectors releases the storage itself. The next FindPath's Reset then
    // allocates a fresh ring of kFirstQueueCapacity.
    std::vector<CGrid*>().swap(s_state.grids);
    std::vector<int32_t>().swap(s_state.queue.ring);
    s_state.queue.head = s_state.queue.tail = s_state.queue.count = 0;
}

void MotionGrid_WriteState(StateFields& out)
{
    // The whole module state, both the grid table and the queue, is written under an empty field
    // name.
    out.Add("", s_state);
}
