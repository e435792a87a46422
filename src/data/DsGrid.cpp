/*
 * Implements the grid container over one zero-filled block of width x height cells, addressed x +
 * y * width. SetSize and Resize own the block, and values from outside are written through
 * StoreCell, which sets m_holding so that ReleaseCells knows whether the cells need a release
 * walk. The cell, region, disk and grid-region operations all go through ApplyOp. The region and
 * disk forms walk cells with ForRect and ForDisk, which also drive the statistics, the Extreme
 * max/min walk and the Search walk. Shuffle and Sort move cell bits within the grid, so the
 * references the cells hold move with them and are not copied.
 */
#include "data/DsGrid.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValueOps.h"
#include "core/Random.h"
#include "data/DsList.h"
#include "data/DsPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One byte of the buffer is kept for the terminator, so a joined text is at most 1023 bytes.
constexpr int kConcatBuffer = 1024;

// Only real cells count toward the mean, disk sum and disk mean; strings, objects and other kinds
// are skipped there.
bool IsRealCell(const RValue* v) { return (v->kind & KIND_MASK) == KIND_REAL; }

// The texts of a and b joined, cut to 1023 bytes at a character boundary.
RValue Concatenate(const RValue* a, const RValue* b)
{
    char buffer[kConcatBuffer];
    const char* ta = RValue_GetCString(a);
    const char* tb = RValue_GetCString(b);
    // Each length is capped so the two together fit the 1023 usable bytes; for example, with la =
    // 1000, at most 23 bytes of tb are taken.
    size_t la = std::min(std::strlen(ta), sizeof(buffer) - 1);
    size_t lb = std::min(std::strlen(tb), sizeof(buffer) - 1 - la);
    std::memcpy(buffer, ta, la);
    std::memcpy(buffer + la, tb, lb);
    size_t n = la + lb;
    if (n == sizeof(buffer) - 1) {
        // Never leave half a UTF-8 sequence at the cut.
        size_t start = n;
        // Steps back over continuation bytes (10xxxxxx) to the byte that starts the last sequence.
        while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            unsigned char lead = static_cast<unsigned char>(buffer[start - 1]);
            size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // If the lead byte says the sequence is longer than what was kept, the whole sequence
            // goes. For example, with lead 0xE2 at index 1021, need is 3, but only 2 bytes are
            // present (1023 - 1021), so n becomes 1021.
            if (n - (start - 1) < need) n = start - 1;
        }
    }
    buffer[n] = '\0';
    RValue result = RValue_Undefined();
    RValue_SetStringNoFree(&result, buffer);
    return result;
}

}  // namespace

CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSize(width, height); }

CDS_Grid::~CDS_Grid()
{
    // The cells are released before the proxy, the reverse of the order in which the proxy is
    // made.
    ReleaseCells();
    DS_ReleaseProxy(m_proxy);
}

void CDS_Grid::ReleaseCells()
{
    // While m_holding is false every cell is a plain number, so the block is freed without a walk.
    if (m_holding) DS_ReleaseRange(m_cells, 0, m_cellCount);
    MemoryManager::Free(m_cells);
    m_cells = nullptr;
    m_cellCount = 0;
    m_holding = false;
}

void CDS_Grid::SetSize(int32_t width, int32_t height)
{
    // Resets m_holding as well, so a new grid starts with no release walk.
    ReleaseCells();
    // A grid without cells is 0 x 0: a side kept beside a zero one would make
    // every walk over the other side take that many steps for nothing.
    if (width < 1 || height < 1) width = height = 0;
    m_width = width;
    m_height = height;
    if (width == 0) return;
    // The product is taken in 64 bits so that large sides, such as 65536 x 65536, cannot overflow
    // before the limit check.
    int64_t cells = static_cast<int64_t>(width) * height;
    if (cells > DS_GRID_MAX_CELLS) {
        g_DebugConsole->Output("ds_grid: %d x %d cells is too large\n", width, height);
        m_width = m_height = 0;
        return;
    }
    m_cells = static_cast<RValue*>(
        MemoryManager::Alloc(static_cast<uint64_t>(cells) * sizeof(RValue), __FILE__, __LINE__, true));
    // A failed allocation leaves a 0 x 0 grid; m_cellCount is still 0 from ReleaseCells.
    if (m_cells == nullptr) {
        m_width = m_height = 0;
        return;
    }
    m_cellCount = cells;
}

void CDS_Grid::Resize(int32_t width, int32_t height)
{
    RValue* old = m_cells;
    int64_t oldCount = m_cellCount;
    int32_t oldWidth = m_width, oldHeight = m_height;
    const bool oldHolding = m_holding;
    // Detaching the block first keeps SetSize's ReleaseCells from releasing values that are still
    // to be copied. m_holding is saved above because that call clears it.
    m_cells = nullptr;
    m_cellCount = 0;
    SetSize(width, height);
    if (old != nullptr) {
        // Only the overlap of the old and new sizes is kept. For example, going from 3 x 2 to 2 x
        // 4 copies a 2 x 2 corner, reading the old cells with the old width.
        int32_t w = std::min(oldWidth, m_width), h = std::min(oldHeight, m_height);
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t y = 0; y < h; ++y)
                StoreCell(CellAt(x, y), &old[x + static_cast<int64_t>(y) * oldWidth]);
        }
        // The copies above took their own references, so the old block's values are released
        // before it is freed.
        if (oldHolding) DS_ReleaseRange(old, 0, oldCount);
        MemoryManager::Free(old);
    }
}

void CDS_Grid::StoreCell(RValue* cell, const RValue* value)
{
    // The flag is set before the store, so a grid that holds even one reference value is walked on
    // release.
    if (!DS_IsPlainKind(value->kind)) m_holding = true;
    DS_StoreValue(cell, value, m_proxy, DS_KIND_GRID, this);
}

void CDS_Grid::Clear(const RValue* value)
{
    for (int64_t i = 0; i < m_cellCount; ++i)
        StoreCell(&m_cells[i], value);
}

void CDS_Grid::ApplyOp(int32_t op, RValue* cell, const RValue* value)
{
    uint32_t ck = cell->kind & KIND_MASK;
    uint32_t vk = value->kind & KIND_MASK;
    switch (op) {
    case DS_GRID_OP_SET: StoreCell(cell, value); break;
    case DS_GRID_OP_ADD:
        if (ck == KIND_STRING && vk == KIND_STRING) {
            // A string cell already set m_holding when it was stored, so the joined text can
            // replace it without going through StoreCell.
            DS_ReleaseSlot(cell, Concatenate(cell, value));
        } else if (ck == KIND_STRING || vk == KIND_STRING || ck == KIND_OBJECT || vk == KIND_OBJECT) {
            // A string mixed with a number, or any object, turns addition into a plain set of the
            // value.
            StoreCell(cell, value);
        } else {
            double sum = RValue_ToReal(cell) + RValue_ToReal(value);
            DS_ReleaseSlot(cell, RValue_Real(sum));
        }
        break;
    case DS_GRID_OP_MULTIPLY:
        // Multiplying with a string leaves the cell as it was; an unknown op does nothing.
        if (ck == KIND_STRING || vk == KIND_STRING) break;
        DS_ReleaseSlot(cell, RValue_Real(RValue_ToReal(cell) * RValue_ToReal(value)));
        break;
    default: break;
    }
}

void CDS_Grid::CellOp(int32_t op, int32_t gridId, int32_t x, int32_t y, const RValue* value)
{
    RValue* cell = CellAt(x, y);
    // Out-of-range writes report the grid id and size and change nothing.
    if (cell == nullptr) {
        g_OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridId, x, y,
                                m_width, m_height);
        return;
    }
    ApplyOp(op, cell, value);
}

template <typename F>
void CDS_Grid::ForRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, F&& f) const
{
    if (m_cells == nullptr) return;
    // Corners may come in either order and are clamped to the grid. For example, with x1 = 5, x2 =
    // -3 and width 4, the walk covers x 0..3. A rectangle fully outside gives xa > xb, and no cell
    // is visited.
    int64_t xa = std::max<int64_t>(0, std::min(x1, x2)), xb = std::min<int64_t>(m_width - 1, std::max(x1, x2));
    int64_t ya = std::max<int64_t>(0, std::min(y1, y2)), yb = std::min<int64_t>(m_height - 1, std::max(y1, y2));
    for (int64_t x = xa; x <= xb; ++x) {
        for (int64_t y = ya; y <= yb; ++y) {
            // The index is computed in 64 bits; returning false from f ends the whole walk, not
            // just the column.
            if (!f(x, y, &m_cells[x + y * m_width])) return;
        }
    }
}

template <typename F>
void CDS_Grid::ForDisk(double cx, double cy, double r, F&& f) const
{
    if (m_cells == nullptr) return;
    // The bounding box of the disk is clipped to the grid. For example, cx = 2.5 and r = 1 give x
    // from 1 to 4, before the clip to width - 1.
    double xa = std::max(0.0, std::floor(cx - r)), xb = std::min(double(m_width - 1), std::ceil(cx + r));
    double ya = std::max(0.0, std::floor(cy - r)), yb = std::min(double(m_height - 1), std::ceil(cy + r));
    // Also false for NaN: nothing to walk.
    if (!(xa <= xb) || !(ya <= yb)) return;
    double r2 = r * r;
    for (int64_t x = static_cast<int64_t>(xa); x <= static_cast<int64_t>(xb); ++x) {
        for (int64_t y = static_cast<int64_t>(ya); y <= static_cast<int64_t>(yb); ++y) {
            double dx = double(x) - cx, dy = double(y) - cy;
            if (!(dx * dx + dy * dy <= r2)) continue;  // NaN centres and radii hold nothing
            if (!f(x, y, &m_cells[x + y * m_width])) return;
        }
    }
}

void CDS_Grid::RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    // Every cell of the clipped rectangle is visited in x-outer order, so the result does not
    // depend on which corner comes first.
    ForRect(x1, y1, x2, y2, [&](int64_t, int64_t, RValue* cell) {
        ApplyOp(op, cell, value);
        return true;
    });
}

void CDS_Grid::DiskOp(int32_t op, double cx, double cy, double r, const RValue* value)
{
    ForDisk(cx, cy, r, [&](int64_t, int64_t, RValue* cell) {
        ApplyOp(op, cell, value);
        return true;
    });
}

void CDS_Grid::GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t xpos, int32_t ypos)
{
    // Grids without cells on either side make this a no-op.
    if (source == nullptr || source->m_cells == nullptr || m_cells == nullptr) return;
    int64_t sx0 = std::max<int64_t>(0, std::min(x1, x2)),
            sx1 = std::min<int64_t>(source->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max<int64_t>(0, std::min(y1, y2)),
            sy1 = std::min<int64_t>(source->m_height - 1, std::max(y1, y2));
    int64_t dx0 = std::max<int64_t>(0, xpos), dy0 = std::max<int64_t>(0, ypos);
    // The part left of or above the destination is dropped.
    if (xpos < 0) sx0 -= xpos;
    if (ypos < 0) sy0 -= ypos;
    // The source range is cut so the last copied cell lands inside the destination. Continuing the
    // example with a destination width of 5, sx1 becomes 4 + 3 - 0 = 7.
    if (dx0 + (sx1 - sx0) > m_width - 1) sx1 = m_width - 1 + sx0 - dx0;
    if (dy0 + (sy1 - sy0) > m_height - 1) sy1 = m_height - 1 + sy0 - dy0;
    if (sx0 > sx1 || sy0 > sy1) return;
    // When the source has a proxy, this grid gets its own before any of its cells are stored.
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_GRID, this);
    // Walk away from the destination so that a region moved within one grid
    // reads every source cell before it is overwritten.
    bool xDown = dx0 > sx0, yDown = dy0 > sy0;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        int64_t sx = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            int64_t sy = yDown ? sy1 - j : sy0 + j;
            const RValue* from = source->CellAt(sx, sy);
            RValue* to = CellAt(dx0 + sx - sx0, dy0 + sy - sy0);
            // The null checks guard each cell even though the ranges above are clipped.
            if (from != nullptr && to != nullptr) ApplyOp(op, to, from);
        }
    }
}

void CDS_Grid::GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const
{
    double sum = 0;
    ForRect(x1, y1, x2, y2, [&](int64_t, int64_t, RValue* cell) {
        // Unlike the mean and disk sums, every cell in the rectangle contributes through
        // VTGetReal, not only real cells.
        sum += VTGetReal(cell, 0);
        return true;
    });
    DS_ReleaseSlot(out, RValue_Real(sum));
}

void CDS_Grid::GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const
{
    double sum = 0;
    int64_t n = 0;
    ForRect(x1, y1, x2, y2, [&](int64_t, int64_t, RValue* cell) {
        if (IsRealCell(cell)) {
            sum += cell->val;
            ++n;
        }
        return true;
    });
    // A region with no real cells gives a mean of 0, not undefined, and avoids a division by zero.
    DS_ReleaseSlot(out, RValue_Real(n > 0 ? sum / double(n) : 0.0));
}

void CDS_Grid::GetDiskSum(double cx, double cy, double r, RValue* out) const
{
    double sum = 0;
    ForDisk(cx, cy, r, [&](int64_t, int64_t, RValue* cell) {
        if (IsRealCell(cell)) sum += cell->val;
        return true;
    });
    DS_ReleaseSlot(out, RValue_Real(sum));
}

void CDS_Grid::GetDiskMean(double cx, double cy, double r, RValue* out) const
{
    double sum = 0;
    int64_t n = 0;
    ForDisk(cx, cy, r, [&](int64_t, int64_t, RValue* cell) {
        if (IsRealCell(cell)) {
            sum += cell->val;
            ++n;
        }
        return true;
    });
    DS_ReleaseSlot(out, RValue_Real(n > 0 ? sum / double(n) : 0.0));
}

template <typename Walk>
void CDS_Grid::Extreme(Walk&& walk, int sign, const char* warning, RValue* out) const
{
    const RValue* best = nullptr;
    bool mixed = false;
    walk([&](int64_t, int64_t, RValue* cell) {
        // The first visited cell seeds the result. Later cells replace it only on a strict
        // comparison, so among equal values the earliest in x-outer walk order is kept.
        if (best == nullptr) {
            best = cell;
            return true;
        }
        // Mixing is noted whenever the current best and a cell differ in being strings; the
        // comparison still goes ahead.
        if (((best->kind & KIND_MASK) == KIND_STRING) != ((cell->kind & KIND_MASK) == KIND_STRING)) mixed = true;
        int c = RValue_Compare(best, cell, g_DsPoolState.precision, false);
        if (sign > 0 ? c < 0 : c > 0) best = cell;
        return true;
    });
    if (mixed && g_DsPoolState.checks) g_OutputConsole->Output("%s", warning);
    // An empty walk writes nothing, so out keeps the value preset by its caller.
    if (best == nullptr) return;
    RValue copy;
    // The answer takes its own reference, without a proxy, before it replaces what out held.
    DS_AddValueRef(&copy, best, nullptr);
    DS_ReleaseSlot(out, copy);
}

void CDS_Grid::GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const
{
    Extreme([&](auto&& f) { ForRect(x1, y1, x2, y2, f); }, 1,
            "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n", out);
}

void CDS_Grid::GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const
{
    Extreme([&](auto&& f) { ForRect(x1, y1, x2, y2, f); }, -1,
            "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n", out);
}

void CDS_Grid::GetDiskMax(double cx, double cy, double r, RValue* out) const
{
    Extreme([&](auto&& f) { ForDisk(cx, cy, r, f); }, 1,
            "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n", out);
}

void CDS_Grid::GetDiskMin(double cx, double cy, double r, RValue* out) const
{
    Extreme([&](auto&& f) { ForDisk(cx, cy, r, f); }, -1,
            "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n", out);
}

template <typename Walk>
bool CDS_Grid::Search(Walk&& walk, const RValue* value, int64_t* fx, int64_t* fy) const
{
    bool found = false;
    walk([&](int64_t x, int64_t y, RValue* cell) {
        // Returning true keeps walking; the first match in walk order ends the walk and is the
        // cell reported.
        if (RValue_Compare(cell, value, g_DsPoolState.precision, false) != 0) return true;
        found = true;
        *fx = x;
        *fy = y;
        return false;
    });
    return found;
}

namespace {

// Search answers: 1/0 for exists, the coordinate or -1 for x and y.
enum class SearchAnswer {
    Exists,
    X,
    Y
};

void SetSearchResult(SearchAnswer what, bool found, int64_t x, int64_t y, RValue* out)
{
    double r = 0;
    switch (what) {
    case SearchAnswer::Exists: r = found ? 1 : 0; break;
    // When nothing is found, the coordinate answers are -1 and Exists is 0.
    case SearchAnswer::X: r = found ? double(x) : -1; break;
    case SearchAnswer::Y: r = found ? double(y) : -1; break;
    }
    DS_ReleaseSlot(out, RValue_Real(r));
}

}  // namespace

// Expands into each rectangle and disk search, sharing Search and SetSearchResult; x and y are
// read only when found is true.
#define DS_GRID_SEARCH(Name, WalkCall, Params, Answer)                                                                 \
    void CDS_Grid::Name Params const                                                                                   \
    {                                                                                                                  \
        int64_t x = 0, y = 0;                                                                                          \
        bool found = Search([&](auto&& f) { WalkCall; }, value, &x, &y);                                               \
        SetSearchResult(Answer, found, x, y, out);                                                                     \
    }

DS_GRID_SEARCH(ValueExists, ForRect(x1, y1, x2, y2, f),
               (int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, RValue* out), SearchAnswer::Exists)
DS_GRID_SEARCH(ValueX, ForRect(x1, y1, x2, y2, f),
               (int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, RValue* out), SearchAnswer::X)
DS_GRID_SEARCH(ValueY, ForRect(x1, y1, x2, y2, f),
               (int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, RValue* out), SearchAnswer::Y)
DS_GRID_SEARCH(ValueDiskExists, ForDisk(cx, cy, r, f),
               (double cx, double cy, double r, const RValue* value, RValue* out), SearchAnswer::Exists)
DS_GRID_SEARCH(ValueDiskX, ForDisk(cx, cy, r, f), (double cx, double cy, double r, const RValue* value, RValue* out),
               SearchAnswer::X)
DS_GRID_SEARCH(ValueDiskY, ForDisk(cx, cy, r, f), (double cx, double cy, double r, const RValue* value, RValue* out),
               SearchAnswer::Y)

#undef DS_GRID_SEARCH

void CDS_Grid::Copy(const CDS_Grid* source)
{
    // Copying a grid into itself is skipped, because SetSize would release the source's cells
    // first.
    if (source == nullptr || source == this) return;
    SetSize(source->m_width, source->m_height);
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_GRID, this);
    // Both counts bound the loop, because SetSize may leave this grid empty when it fails or the
    // size is too large.
    for (int64_t i = 0; i < m_cellCount && i < source->m_cellCount; ++i)
        StoreCell(&m_cells[i], &source->m_cells[i]);
}

void CDS_Grid::Shuffle()
{
    if (m_cells == nullptr) return;
    // The grid is shuffled by eight random swaps per cell; picks of the same cell are skipped and
    // not retried.
    int64_t rounds = m_cellCount * 8;
    for (int64_t i = 0; i < rounds; ++i) {
        uint32_t xa = Random_Int(m_width), xb = Random_Int(m_width);
        uint32_t ya = Random_Int(m_height), yb = Random_Int(m_height);
        if (xa == xb && ya == yb) continue;
        RValue* a = CellAt(xa, ya);
        RValue* b = CellAt(xb, yb);
        // The swap moves raw bits between two cells of this grid, so no reference is added or
        // released and m_holding stays valid.
        RValue t = *a;
        std::memcpy(static_cast<void*>(a), b, sizeof(RValue));
        std::memcpy(static_cast<void*>(b), &t, sizeof(RValue));
    }
}

void CDS_Grid::Sort(int32_t column, bool ascending)
{
    if (m_cells == nullptr || column < 0 || column >= m_width) return;
    auto* order = static_cast<int32_t*>(
        MemoryManager::Alloc(static_cast<uint64_t>(m_height) * sizeof(int32_t), __FILE__, __LINE__, false));
    auto* sorted = static_cast<RValue*>(
        MemoryManager::Alloc(static_cast<uint64_t>(m_cellCount) * sizeof(RValue), __FILE__, __LINE__, false));
    // If either block cannot be had, the grid is left unsorted and unchanged.
    if (order == nullptr || sorted == nullptr) {
        MemoryManager::Free(order);
        MemoryManager::Free(sorted);
        return;
    }
    for (int32_t y = 0; y < m_height; ++y)
        order[y] = y;
    int sign = ascending ? 1 : -1;
    DS_QuickSort(order, m_height, [this, column, sign](int32_t a, int32_t b) {
        // Row indices are sorted, not cells, by comparing the column's cells; sign reverses the
        // order for a descending sort.
        return RValue_Compare(CellAt(column, a), CellAt(column, b), g_DsPoolState.precision, false) * sign;
    });
    // Whole rows move; the values keep their references.
    for (int32_t y = 0; y < m_height; ++y) {
        std::memcpy(static_cast<void*>(&sorted[static_cast<int64_t>(y) * m_width]),
                    &m_cells[static_cast<int64_t>(order[y]) * m_width], static_cast<size_t>(m_width) * sizeof(RValue));
    }
    // The old block is freed without a release walk, because every value now lives in the sorted
    // block.
    MemoryManager::Free(m_cells);
    m_cells = sorted;
    MemoryManager::Free(order);
}

void CDS_Grid::MarkValues() const
{
    // Every cell is visited, plain or not, for the collector's mark phase.
    for (int64_t i = 0; i < m_cellCount; ++i)
        GC_MarkRValue(&m_cells[i]);
}
