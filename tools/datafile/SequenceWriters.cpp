/*
 * Writes animation sequences and curves into the data file. WriteSequences and WriteAnimCurves
 * each open a chunk, write a leading word and an offset table, and then place each record at its
 * label. A sequence record holds its scalar settings, the message keyframes, the track tree, the
 * event bindings and the moment keyframes. Each track writes its tags, owned curves and sub-tracks
 * depth-first, then its keyframe block. Curves appear both in their own chunk and embedded in
 * tracks and channels; both paths share WriteChannels. The public channel builders shape the field
 * lists that WriteKeyframe later writes in order.
 */
#include "datafile/SequenceWriters.h"

#include "datafile/WriterSupport.h"

namespace datafile {

namespace {

// Writes the channel count, then for each channel its name offset, type, iterations, point count
// and six floats per point. A channel with 2 points therefore takes 4 words plus 48 bytes.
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

// The track types with a keyframe block, and whether it starts with the
// interpolation word.
bool KeyedType(const std::string& type, bool* interpolation)
{
    *interpolation = type == "RealTrack" || type == "ColourTrack";
    // Only these ten names get a keyframe block. Any other type returns false, and WriteTrack then
    // stops after the sub-tracks. The interpolation flag above is set before this test, for keyed
    // and unkeyed names alike.
    for (const char* keyed : {"RealTrack", "GraphicTrack", "InstanceTrack", "ColourTrack", "SpriteFramesTrack",
                              "SequenceTrack", "AudioTrack", "TextTrack", "StringTrack", "BoolTrack"})
        if (type == keyed) return true;
    return false;
}

// Fields carry no kind tag in the file: each is one word, either an int, a float or a text offset.
// The reader must therefore know the layout from the kind of key.
void WriteField(Chunk& c, const SequenceField& f)
{
    switch (f.kind) {
    case SequenceField::Int: c.I32(f.i); break;
    case SequenceField::Real: c.F32(f.f); break;
    case SequenceField::Text: c.StrOrNull(f.text); break;
    }
}

// Writes stretch and disabled as whole words. For each channel it writes the number, the fields in
// order, and the embedded curve only when one is present; RealChannel and ColourChannel record
// that presence as a flag among the fields.
void WriteKeyframe(Chunk& c, const SequenceKeyframeRecord& k)
{
    c.F32(k.frame);
    c.F32(k.length);
    c.I32(k.stretch);
    c.I32(k.disabled);
    c.I32(static_cast<int32_t>(k.channels.size()));
    for (const SequenceChannelRecord& ch : k.channels) {
        c.I32(ch.channel);
        for (const SequenceField& f : ch.fields)
            WriteField(c, f);
        if (ch.curve) WriteEmbeddedCurve(c, *ch.curve);
    }
}

void WriteKeyframes(Chunk& c, const std::vector<SequenceKeyframeRecord>& keyframes)
{
    c.I32(static_cast<int32_t>(keyframes.size()));
    for (const SequenceKeyframeRecord& k : keyframes)
        WriteKeyframe(c, k);
}

void WriteTrack(Chunk& c, const SequenceTrackRecord& t)
{
    // The type is written with "KN" in front, so "RealTrack" is stored as "KNRealTrack".
    c.Str("KN" + t.type);
    c.StrOrNull(t.name);
    c.I32(t.subType);
    c.I32(t.traits);
    c.I32(t.applyOnce);
    // All three counts come before any of the three lists, so the lists follow in tag, curve,
    // sub-track order.
    c.I32(static_cast<int32_t>(t.tags.size()));
    c.I32(static_cast<int32_t>(t.curves.size()));
    c.I32(static_cast<int32_t>(t.tracks.size()));
    for (const SequenceTagRecord& tag : t.tags) {
        // Only link tags (kind 0) carry a target word, so a tag takes one or two words.
        c.U32(tag.kind);
        if (tag.kind == 0) c.I32(tag.target);
    }
    for (const std::optional<CurveRecord>& curve : t.curves) {
        if (!curve) {
            c.Null();
            continue;
        }
        c.Str("KNAnimCurve");
        WriteEmbeddedCurve(c, *curve);
    }
    // Sub-tracks are written depth-first, complete with their own keyframe blocks, before this
    // track's block.
    for (const SequenceTrackRecord& sub : t.tracks)
        WriteTrack(c, sub);
    bool interpolation = false;
    if (!KeyedType(t.type, &interpolation)) return;
    // The reader realigns the keyframe block by file offset.
    c.AlignInFile();
    if (interpolation) c.I32(t.interpolation);
    WriteKeyframes(c, t.keyframes);
}

SequenceChannelRecord Channel(int32_t channel, std::vector<SequenceField> fields)
{
    SequenceChannelRecord r;
    r.channel = channel;
    r.fields = std::move(fields);
    return r;
}

using F = SequenceField;

}  // namespace

// Writes the message count followed by one text per message. For example, {"a", "b"} gives the
// fields 2, "a", "b".
SequenceChannelRecord MessageChannel(int32_t channel, const std::vector<std::string>& messages)
{
    std::vector<SequenceField> fields{F::Of(static_cast<int32_t>(messages.size()))};
    for (const std::string& m : messages)
        fields.push_back(F::Of(m));
    return Channel(channel, std::move(fields));
}

SequenceChannelRecord MomentChannel(int32_t channel, const std::string& function)
{
    // Always writes a count of 1 and one function text, the same layout as a one-message channel.
    return Channel(channel, {F::Of(1), F::Of(function)});
}

SequenceChannelRecord GraphicChannel(int32_t channel, int32_t sprite) { return Channel(channel, {F::Of(sprite)}); }

SequenceChannelRecord AudioChannel(int32_t channel, int32_t sound, int32_t emitter, int32_t mode)
{
    return Channel(channel, {F::Of(sound), F::Of(emitter), F::Of(mode)});
}

SequenceChannelRecord RealChannel(int32_t channel, float value, int32_t curveIndex, std::optional<CurveRecord> curve)
{
    // The fields are value, then 1 when a curve is embedded or 0 otherwise, then curveIndex.
    // WriteKeyframe writes the curve itself after these fields.
    SequenceChannelRecord r = Channel(channel, {F::Of(value), F::Of(curve ? 1 : 0), F::Of(curveIndex)});
    r.curve = std::move(curve);
    return r;
}

SequenceChannelRecord ColourChannel(int32_t channel, uint32_t colour, int32_t curveIndex,
                                    std::optional<CurveRecord> curve)
{
    SequenceChannelRecord r =
        Channel(channel, {F::Of(static_cast<int32_t>(colour)), F::Of(curve ? 1 : 0), F::Of(curveIndex)});
    r.curve = std::move(curve);
    return r;
}

SequenceChannelRecord BoolChannel(int32_t channel, int32_t value) { return Channel(channel, {F::Of(value)}); }

SequenceChannelRecord StringChannel(int32_t channel, const std::string& text)
{
    return Channel(channel, {F::Of(text)});
}

SequenceChannelRecord SequenceKeyChannel(int32_t channel, int32_t sequence)
{
    return Channel(channel, {F::Of(sequence)});
}

SequenceChannelRecord SpriteFramesChannel(int32_t channel, int32_t imageIndex)
{
    return Channel(channel, {F::Of(imageIndex)});
}

SequenceChannelRecord InstanceChannel(int32_t channel, int32_t object) { return Channel(channel, {F::Of(object)}); }

SequenceChannelRecord TextChannel(int32_t channel, const std::string& text, int32_t wrap, int32_t alignment,
                                  int32_t font)
{
    return Channel(channel, {F::Of(text), F::Of(wrap), F::Of(alignment), F::Of(font)});
}

// Order of a sequence record: the scalar settings, the message keyframes, the tracks, the bindings
// as event and function-offset pairs, and the moment keyframes last.
void WriteSequenceRecord(Chunk& c, const SequenceRecord& s)
{
    c.StrOrNull(s.name);
    c.I32(s.loopmode);
    c.F32(s.playbackSpeed);
    c.I32(s.playbackSpeedType);
    c.F32(s.length);
    c.I32(s.xorigin);
    c.I32(s.yorigin);
    c.F32(s.volume);
    WriteKeyframes(c, s.messages);
    c.I32(static_cast<int32_t>(s.tracks.size()));
    for (const SequenceTrackRecord& t : s.tracks)
        WriteTrack(c, t);
    c.I32(static_cast<int32_t>(s.bindings.size()));
    for (const SequenceBindingRecord& b : s.bindings) {
        c.I32(b.event);
        c.StrOrNull(b.function);
    }
    WriteKeyframes(c, s.moments);
}

Chunk& WriteSequences(DataFile& file, const std::vector<std::optional<SequenceRecord>>& sequences)
{
    Chunk& c = file.AddChunk("SEQN");
    c.U32(1);  // not read
    // records[i] is the label for slot i. Only present entries are placed below, in index order
    // after the table.
    std::vector<Label> records = OffsetTableWithHoles(file, c, sequences);
    for (size_t i = 0; i < sequences.size(); ++i) {
        if (!sequences[i]) continue;
        c.Place(records[i]);
        WriteSequenceRecord(c, *sequences[i]);
    }
    return c;
}

Chunk& WriteAnimCurves(DataFile& file, const std::vector<CurveRecord>& curves)
{
    Chunk& c = file.AddChunk("ACRV");
    c.U32(1);  // not read
    // Every curve has an entry, so every label is placed.
    std::vector<Label> records = OffsetTable(file, c, curves.size());
    for (size_t i = 0; i < curves.size(); ++i) {
        c.Place(records[i]);
        c.StrOrNull(curves[i].name);
        c.U32(0);  // not read
        WriteChannels(c, curves[i].channels);
    }
    return c;
}

// Unlike a chunk record, an embedded curve writes no name: only the leading word and the channels.
void WriteEmbeddedCurve(Chunk& c, const CurveRecord& curve)
{
    c.U32(0);  // not read
    WriteChannels(c, curve.channels);
}

}  // namespace datafile
