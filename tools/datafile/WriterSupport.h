// Helpers the record writers share.
#pragma once
#include "datafile/DataFileWriter.h"

#include <optional>
#include <vector>

namespace datafile {

// A little-endian u32 over the four bytes at `at`, or appended.
inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, v);
}

// u32 count, then one offset per record: the labels of the records, to be
// placed where each is written.
inline std::vector<Label> OffsetTable(DataFile& file, Chunk& chunk, size_t count)
{
    chunk.U32(static_cast<uint32_t>(count));
    std::vector<Label> records(count);
    for (Label& record : records) {
        record = file.NewLabel();
        chunk.Ref(record);
    }
    return records;
}

// u32 count, then one offset per entry: a new label for a present entry, 0
// for an empty one.
template <typename T>
std::vector<Label> OffsetTableWithHoles(DataFile& file, Chunk& chunk, const std::vector<std::optional<T>>& entries)
{
    chunk.U32(static_cast<uint32_t>(entries.size()));
    std::vector<Label> records(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]) {
            records[i] = file.NewLabel();
            chunk.Ref(records[i]);
        } else {
            chunk.Null();
        }
    }
    return records;
}

}  // namespace datafile
