// Feeds arbitrary text to load_csv's parser. An accepted text makes a grid no
// larger than its text can fill, whose cells are the text's fields (strings,
// each no longer than the text) or the zeros of short rows; a refused one
// makes no grid. The run's shutdown destroys what was made.
#include "FuzzSupport.h"

#include "data/Csv.h"
#include "data/DsGrid.h"
#include "data/DsPool.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size > (1u << 20)) return 0;
    fuzz::RunWorld world(4);
    const char* text = reinterpret_cast<const char*>(data);
    const int32_t id = CSV_ParseToGrid(text, size);
    if (id < 0) return 0;
    const CDS_Grid* grid = g_DsPoolState.grids.Get(id);
    if (grid == nullptr) fuzz::Fail("csv", "an id that names no grid");
    const uint64_t cells = uint64_t(grid->Width()) * uint64_t(grid->Height());
    if (cells == 0 || cells > (uint64_t(size) + 1) * CSV_CELLS_PER_FIELD)
        fuzz::Fail("csv", "a grid larger than its text can fill");
    for (int32_t y = 0; y < grid->Height(); ++y) {
        for (int32_t x = 0; x < grid->Width(); ++x) {
            const RValue* cell = grid->CellAt(x, y);
            const uint32_t kind = cell->kind & KIND_MASK;
            if (kind == KIND_REAL && cell->val == 0.0) continue;
            if (kind != KIND_STRING) fuzz::Fail("csv", "a cell neither a field nor empty");
            if (std::strlen(RValue_GetCString(cell)) > size) fuzz::Fail("csv", "a field longer than the text");
        }
    }
    return 0;
}
