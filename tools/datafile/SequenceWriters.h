// Record writers of the animation assets: the curve chunk ("ACRV") and the
// curve records that sequence tracks and keys embed.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <optional>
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

// ---------------------------------------------------------------- sequences

// One field of a keyframe channel record after its channel number: a word
// (i32 or f32) or the offset of a text (an empty text is written as 0).
struct SequenceField {
    enum Kind {
        Int,
        Real,
        Text
    } kind = Int;
    int32_t i = 0;
    float f = 0.0f;
    std::string text;
    static SequenceField Of(int32_t v) { return {Int, v, 0.0f, {}}; }
    static SequenceField Of(float v) { return {Real, 0, v, {}}; }
    static SequenceField Of(std::string v) { return {Text, 0, 0.0f, std::move(v)}; }
};

struct SequenceChannelRecord {
    int32_t channel = 0;
    std::vector<SequenceField> fields;  // in the layout of the keyframe's kind
    std::optional<CurveRecord> curve;   // real and colour keys: the embedded curve after the fields
};

// The channel records of each kind of key.
SequenceChannelRecord MessageChannel(int32_t channel, const std::vector<std::string>& messages);
SequenceChannelRecord MomentChannel(int32_t channel, const std::string& function);
SequenceChannelRecord GraphicChannel(int32_t channel, int32_t sprite);
SequenceChannelRecord AudioChannel(int32_t channel, int32_t sound, int32_t emitter, int32_t mode);
// A curve given is embedded (the flag set); curveIndex names a table curve.
SequenceChannelRecord RealChannel(int32_t channel, float value, int32_t curveIndex = -1,
                                  std::optional<CurveRecord> curve = std::nullopt);
SequenceChannelRecord ColourChannel(int32_t channel, uint32_t colour, int32_t curveIndex = -1,
                                    std::optional<CurveRecord> curve = std::nullopt);
SequenceChannelRecord BoolChannel(int32_t channel, int32_t value);
SequenceChannelRecord StringChannel(int32_t channel, const std::string& text);
SequenceChannelRecord SequenceKeyChannel(int32_t channel, int32_t sequence);
SequenceChannelRecord SpriteFramesChannel(int32_t channel, int32_t imageIndex);
SequenceChannelRecord InstanceChannel(int32_t channel, int32_t object);
SequenceChannelRecord TextChannel(int32_t channel, const std::string& text, int32_t wrap, int32_t alignment,
                                  int32_t font);

struct SequenceKeyframeRecord {
    float frame = 0.0f;
    float length = 1.0f;
    bool stretch = false;
    bool disabled = false;
    std::vector<SequenceChannelRecord> channels;
};

struct SequenceTagRecord {
    uint32_t kind = 0;  // 0 link (with target), 1 invisible, 2 disable, others ignored by the reader
    int32_t target = 0;
};

struct SequenceTrackRecord {
    // The type name without its two leading characters ("RealTrack",
    // "GraphicTrack", ...); the block written after the sub-tracks follows
    // it (a name of no type writes none).
    std::string type;
    std::string name;
    int32_t subType = 0;
    int32_t traits = 0;
    bool applyOnce = false;
    std::vector<SequenceTagRecord> tags;
    // Owned curves: a curve is written after the "KNAnimCurve" marker; an
    // empty entry is written as offset 0.
    std::vector<std::optional<CurveRecord>> curves;
    std::vector<SequenceTrackRecord> tracks;
    int32_t interpolation = 0;  // real and colour tracks
    std::vector<SequenceKeyframeRecord> keyframes;
};

struct SequenceBindingRecord {
    int32_t event = 0;
    std::string function;  // empty: offset 0
};

struct SequenceRecord {
    std::string name;
    int32_t loopmode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 60.0f;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    std::vector<SequenceKeyframeRecord> messages;  // channels from MessageChannel
    std::vector<SequenceTrackRecord> tracks;
    std::vector<SequenceBindingRecord> bindings;
    std::vector<SequenceKeyframeRecord> moments;  // channels from MomentChannel
};

// "SEQN": record i is sequence i; an empty entry is written as offset 0.
Chunk& WriteSequences(DataFile& file, const std::vector<std::optional<SequenceRecord>>& sequences);
// One sequence record at the end of the chunk (a sprite's own sequence).
void WriteSequenceRecord(Chunk& chunk, const SequenceRecord& sequence);

// Record i is curve i.
Chunk& WriteAnimCurves(DataFile& file, const std::vector<CurveRecord>& curves);
// One embedded curve record (its name is not written), at the end of the chunk.
void WriteEmbeddedCurve(Chunk& chunk, const CurveRecord& curve);

}  // namespace datafile
