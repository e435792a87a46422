// CDS_Grid: the two-dimensional script container, width x height values
// addressed by (x, y) (cell x + y * width), with region and disk arithmetic,
// statistics and searches, grid-to-grid region operations, shuffling and
// sorting by a column. Every region or disk walk runs x ascending in the outer
// loop and y ascending in the inner one: that order decides which cell a
// search reports and which of equal cells a max or min keeps.
//
// A grid whose width or height is below 1 has no cells and is 0 x 0: every
// position is outside it.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;

// Operation codes of the cell, region, disk and grid-region operations.
enum DsGridOp : int32_t {
    DS_GRID_OP_SET = 1,
    DS_GRID_OP_ADD = 2,
    DS_GRID_OP_MULTIPLY = 3,
};

// The most cells one grid may have; larger requests make an empty grid.
constexpr int64_t DS_GRID_MAX_CELLS = (int64_t{1} << 31) / 16 - 1;

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    // Releases every cell and the proxy.
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Every cell released; a fresh grid of real 0 cells (0 x 0 when a side is below 1).
    void SetSize(int32_t width, int32_t height);
    // A new size keeping the values that lie inside both sizes.
    void Resize(int32_t width, int32_t height);
    // Every cell becomes a copy of value.
    void Clear(const RValue* value);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool HasCells() const { return m_cells != nullptr; }
    // The cell at (x, y), or null outside the grid.
    RValue* CellAt(int64_t x, int64_t y) const
    {
        if (m_cells == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
        return &m_cells[x + y * static_cast<int64_t>(m_width)];
    }
    // Cell number i (x + y * width), or null beyond the cells: the release-mode
    // accessors' one cheap check.
    RValue* CellByIndex(int64_t i) const
    {
        return (m_cells != nullptr && static_cast<uint64_t>(i) < static_cast<uint64_t>(m_cellCount)) ? &m_cells[i]
                                                                                                     : nullptr;
    }
    // Stores a copy of value into a cell of this grid (the proxy made first when needed).
    void StoreCell(RValue* cell, const RValue* value);

    // Single cell; out of range: the bounds line on the game console naming gridId.
    void CellOp(int32_t op, int32_t gridId, int32_t x, int32_t y, const RValue* value);
    void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void DiskOp(int32_t op, double cx, double cy, double r, const RValue* value);
    void GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xpos,
                      int32_t ypos);

    // Statistics and searches write their answer into out, which holds a
    // preset value (left alone when an empty region gives no answer).
    void GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const;
    void GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const;
    void GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const;
    void GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* out) const;
    void GetDiskSum(double cx, double cy, double r, RValue* out) const;
    void GetDiskMean(double cx, double cy, double r, RValue* out) const;
    void GetDiskMax(double cx, double cy, double r, RValue* out) const;
    void GetDiskMin(double cx, double cy, double r, RValue* out) const;
    void ValueExists(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, RValue* out) const;
    void ValueX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, RValue* out) const;
    void ValueY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, RValue* out) const;
    void ValueDiskExists(double cx, double cy, double r, const RValue* value, RValue* out) const;
    void ValueDiskX(double cx, double cy, double r, const RValue* value, RValue* out) const;
    void ValueDiskY(double cx, double cy, double r, const RValue* value, RValue* out) const;

    void Copy(const CDS_Grid* source);
    void Shuffle();
    void Sort(int32_t column, bool ascending);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    DS_GCProxy* m_proxy = nullptr;

private:
    void ApplyOp(int32_t op, RValue* cell, const RValue* value);
    // Calls f(x, y, cell) over the rectangle (or disk) cut to the grid;
    // f returns false to stop.
    template <typename F>
    void ForRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, F&& f) const;
    template <typename F>
    void ForDisk(double cx, double cy, double r, F&& f) const;
    // The search and extreme walks shared by the rectangle and disk forms.
    template <typename Walk>
    void Extreme(Walk&& walk, int sign, const char* warning, RValue* out) const;
    template <typename Walk>
    bool Search(Walk&& walk, const RValue* value, int64_t* fx, int64_t* fy) const;
    void ReleaseCells();

    RValue* m_cells = nullptr;
    // Set once any cell was given a value that holds a reference (a string,
    // array, struct, pointer): until then every cell is a plain number and the
    // cells go with their block, without a walk. Cells change only through
    // StoreCell (and the arithmetic of cells already holding), so it is never
    // missed.
    bool m_holding = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int64_t m_cellCount = 0;
};
