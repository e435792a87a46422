#include "datafile/SequenceWriters.h"

#include "datafile/WriterSupport.h"

namespace datafile {

namespace {

void WriteChannels(Chunk& c, const std::vector<CurveChannelRecord>& channels)
{
    c.I32(static_cast<int32_t>(channels.size()));
    for (const CurveChannelRecord& channel : channels) {
        c.StrOrNull(channel.name);
        c.I32(channel.type);
        c.I32(channel.iterations);
        c.I32(static_cast<int32_t>(channel.points.size()));
        for (const CurvePointRecord& p : channel.points) {
            c.F32(p.posx);
            c.F32(p.value);
            c.F32(p.inHandleX);
            c.F32(p.inHandleY);
            c.F32(p.outHandleX);
            c.F32(p.outHandleY);
        }
    }
}

}  // namespace

Chunk& WriteAnimCurves(DataFile& file, const std::vector<CurveRecord>& curves)
{
    Chunk& c = file.AddChunk("ACRV");
    c.U32(1);  // not read
    std::vector<Label> records = OffsetTable(file, c, curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        c.Place(records[i]);
        c.StrOrNull(curves[i].name);
        c.U32(0);  // not read
        WriteChannels(c, curves[i].channels);
    }
    return c;
}

void WriteEmbeddedCurve(Chunk& c, const CurveRecord& curve)
{
    c.U32(0);  // not read
    WriteChannels(c, curve.channels);
}

}  // namespace datafile
