// CSV files into grids: load_csv reads a comma-separated file whole (from the
// save area when it is there, else from the bundle) into a new grid of
// strings, one row per line.
#pragma once
#include <cstddef>
#include <cstdint>

// A grid may have this many cells for each field its text could hold (one
// for each byte, and one more): rows shorter than the first leave cells
// empty, but a grid is never much larger than the data that fills it.
constexpr uint64_t CSV_CELLS_PER_FIELD = 16;

// The index of a new grid holding the file, or -1 when the file is in neither
// place, empty, or makes more cells than its text can fill (with a line on
// the debug console). Lines end at a carriage return, a
// line feed or both; the grid is as wide as the first line has fields (commas
// inside double quotes do not count) and as high as there are lines; each
// field is a string at (field, line), fields past the width are dropped. A
// field that begins with a double quote runs to its closing quote, keeping
// commas, and a doubled quote inside it stands for one.
int32_t CSV_ReadToGrid(const char* name);
// The same over text in memory.
int32_t CSV_ParseToGrid(const char* text, size_t length);
