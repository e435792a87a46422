// The extension chunk ("EXTN"): packages of native library or script files,
// their initialisation and finalisation names and the functions scripts call.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct ExtensionFunctionRecord {
    std::string name;               // what scripts call
    int32_t id = 0;                 // scripts reach it as 500000 + id
    int32_t callKind = 11;          // 12 selects the other convention
    int32_t returnType = 2;         // 1 text, else a number
    std::string externalName;       // the exported symbol
    std::vector<int32_t> argTypes;  // 1 text, else a number; the count is their number
    // Written instead of argTypes.size() when set (a damaged or odd record).
    std::optional<int32_t> argCountOverride;
};

struct ExtensionFileRecord {
    std::string fileName;  // empty: no name
    std::string finalName;
    std::string initName;
    int32_t kind = 1;
    std::vector<ExtensionFunctionRecord> functions;
};

struct ExtensionPackageRecord {
    std::string name;
    std::string secondText;
    std::string thirdText;
    std::vector<std::optional<ExtensionFileRecord>> files;  // nullopt: offset 0
};

// Package slot i holds packages[i]; nullopt writes offset 0 (an empty slot).
Chunk& WriteExtensions(DataFile& file, const std::vector<std::optional<ExtensionPackageRecord>>& packages);

}  // namespace datafile
