// Record writers of the animation assets: the curve chunk ("ACRV") and the
// curve records that sequence tracks and keys embed.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datafile {

struct CurvePointRecord {
    float posx = 0.0f;
    float value = 0.0f;
    float inHandleX = 0.0f, inHandleY = 0.0f;  // offsets from the point
    float outHandleX = 0.0f, outHandleY = 0.0f;
};

struct CurveChannelRecord {
    std::string name;  // empty: no name
    int32_t type = 0;  // 0 linear, 1 Catmull-Rom, 2 Bezier (written as given)
    int32_t iterations = 16;
    std::vector<CurvePointRecord> points;
};

struct CurveRecord {
    std::string name;  // empty: no name (embedded records have none)
    std::vector<CurveChannelRecord> channels;
};

// Record i is curve i.
Chunk& WriteAnimCurves(DataFile& file, const std::vector<CurveRecord>& curves);
// One embedded curve record (its name is not written), at the end of the chunk.
void WriteEmbeddedCurve(Chunk& chunk, const CurveRecord& curve);

}  // namespace datafile
