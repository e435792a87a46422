// The skeleton data reader: JSON text in the format Formats.md (beside this
// file) gives, its region and mesh attachments resolved through an atlas.
// Every name, index and count in the text is checked while reading: a fault
// gives no data at all and one error text saying where and what.
#pragma once
#include "sprites/skeleton/SkelData.h"

#include <cstddef>
#include <memory>
#include <string>

namespace skel {

class Atlas;

class RigReader {
public:
    // The atlas (may be null: then region and mesh attachments are faults)
    // must outlive the data read.
    explicit RigReader(const Atlas* atlas) : m_atlas(atlas) {}

    // Reads the first JSON value of the `length` bytes at `text` (bytes after
    // it are not read). Null on a fault, with Error() set.
    std::unique_ptr<SkeletonData> Read(const char* text, size_t length);
    // "where: what", e.g. `bones[2] "hand": parent "arm" is not an earlier bone`.
    const std::string& Error() const { return m_error; }
    // Bytes the JSON value took, after a successful read.
    size_t ValueLength() const { return m_valueLength; }

private:
    const Atlas* m_atlas;
    std::string m_error;
    size_t m_valueLength = 0;
};

}  // namespace skel
