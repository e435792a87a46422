// The "FEDS" chunk: the descriptions of a game's filters and effects, each a
// name and a JSON text.
#pragma once
#include "datafile/DataFileWriter.h"

#include <string>
#include <vector>

namespace datafile {

struct EffectRecord {
    std::string name;
    std::string description;  // JSON
};

// u32 (not read), u32 count, count record offsets; each record the string
// offsets of its name and its description.
Chunk& WriteEffects(DataFile& file, const std::vector<EffectRecord>& effects);

}  // namespace datafile
