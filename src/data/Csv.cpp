/*
 * Parses CSV text into a new grid of string cells. The text is split into lines on CR, LF or CRLF;
 * the first line's field count sets the grid width and the line count sets its height. Quoted
 * fields may hold commas and doubled quotes. CSV_ReadToGrid reads the file from the save area or
 * the game's bundle, then parses it.
 */
#include "data/Csv.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "data/DsGrid.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// CR or LF alone ends a line, and so does a CRLF pair: "a\r\n\r\nb" gives "a", "", "b". A trailing
// break adds no empty last line.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c != '\r' && c != '\n') {
            ++at;
            continue;
        }
        lines.push_back(text.substr(start, at - start));
        at += (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
        start = at;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The fields of one line, at most limit of them (all when limit is 0).
std::vector<std::string> SplitFields(std::string_view line, size_t limit)
{
    std::vector<std::string> fields;
    size_t at = 0;
    // An empty line gives one empty field, and a trailing comma gives an empty last field: "a,"
    // gives "a", "".
    for (;;) {
        std::string field;
        // Only a quote at a field's start opens a quoted part; a quote anywhere else is kept as a
        // plain character.
        if (at < line.size() && line[at] == '"') {
            ++at;
            while (at < line.size()) {
                if (line[at] == '"') {
                    // A doubled quote inside quotes stores one quote: "say ""hi""" gives say "hi".
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
        }
        // Text after the closing quote, up to the comma, is appended as it is; an unclosed quote
        // runs to the end of the line.
        while (at < line.size() && line[at] != ',')
            field += line[at++];
        fields.push_back(std::move(field));
        // With a limit, the rest of the line is dropped: limit 2 on "a,b,c" gives "a", "b".
        if (at >= line.size() || (limit != 0 && fields.size() == limit)) break;
        ++at;  // the comma
    }
    return fields;
}

}  // namespace

int32_t CSV_ParseToGrid(const char* text, size_t length)
{
    if (text == nullptr || length == 0) return -1;
    std::vector<std::string_view> lines = SplitLines(std::string_view(text, length));
    if (lines.empty()) return -1;
    const size_t width = SplitFields(lines[0], 0).size();
    const size_t height = lines.size();
    // Every field takes at least its separator, so a text of n bytes fills at
    // most n + 1 cells; short rows leave cells empty, but a first line of
    // commas over a column of empty lines is no table of that size.
    const uint64_t cells = uint64_t(width) * uint64_t(height);
    const uint64_t fillable = (uint64_t(length) + 1) * CSV_CELLS_PER_FIELD;
    // Either failure logs a message and returns -1 before any grid is made.
    if (cells > fillable || cells > uint64_t(DS_GRID_MAX_CELLS)) {
        g_DebugConsole->Output("load_csv: %zu x %zu cells are more than a text of %zu bytes can fill\n", width, height,
                               length);
        return -1;
    }
    int32_t id = DS_CreateGrid(static_cast<int32_t>(width), static_cast<int32_t>(height));
    CDS_Grid* grid = g_DsPoolState.grids.Get(id);
    if (grid == nullptr) return -1;
    RValue cell = RValue_Undefined();
    RValueRelease release(cell);
    for (size_t y = 0; y < height; ++y) {
        std::vector<std::string> fields = SplitFields(lines[y], width);
        // A short row leaves its remaining cells as the grid made them; a long row was already cut
        // to the width.
        for (size_t x = 0; x < fields.size(); ++x) {
            RValue_SetString(&cell, fields[x].c_str());
            grid->StoreCell(grid->CellAt(static_cast<int64_t>(x), static_cast<int64_t>(y)), &cell);
        }
    }
    return id;
}

int32_t CSV_ReadToGrid(const char* name)
{
    std::vector<uint8_t> bytes;
    // A missing or unreadable file gives -1, and no grid is made.
    if (!LoadSave_ReadSaveOrBundleFile(name, bytes)) return -1;
    return CSV_ParseToGrid(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
