/*
 * Writes the "FEDS" chunk: a u32 of 1, the table from OffsetTable, then each effect's record at
 * its label, holding its name and description as pooled string offsets.
 */
#include "datafile/EffectWriter.h"

#include "datafile/WriterSupport.h"

namespace datafile {

Chunk& WriteEffects(DataFile& file, const std::vector<EffectRecord>& effects)
{
    Chunk& c = file.AddChunk("FEDS");
    c.U32(1);
    std::vector<Label> records = OffsetTable(file, c, effects.size());
    for (size_t i = 0; i < effects.size(); ++i) {
        c.Place(records[i]);
        c.Str(effects[i].name);
        c.Str(effects[i].description);
    }
    return c;
}

}  // namespace datafile
