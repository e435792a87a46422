// The sequence records of the game data: the "SEQN" chunk and the sequence a
// sprite record may carry. Every offset, count and string is checked against
// the file before use; a damaged record fails the reader, naming the chunk,
// and nothing of the chunk's sequences is kept.
//
//   "SEQN" body: u32 (not read), i32 N, N x u32 file offset of a sequence record (0: defaults)
//   sequence record: name, loopmode, f32 playbackSpeed, playbackSpeedType,
//     f32 length, i32 xorigin, i32 yorigin, f32 volume, then counted lists of
//     message keyframes, tracks, 8-byte event bindings and moment keyframes
//   track record: type name (compared from its third character), name,
//     subType, traits, applyOnce, tag count, owned-curve count, sub-track
//     count; the tags, owned curves ("KNAnimCurve" marker, then an embedded
//     curve record), sub-track records; then, from the next multiple of 4 in
//     the file, the keyframe block of the track's type
//   keyframe: f32 frame, f32 length, stretch, disabled, channel count, channels
#pragma once
#include <cstdint>

class ChunkReader;
class CSequence;

// The "SEQN" chunk into the (empty) sequence table, ids in record order.
bool Sequence_Load(ChunkReader& chunk);
// Empties the sequence and instance tables (the chunk's reset).
void Sequence_Reset();
// A sprite's own sequence: a word that is not read, then a sequence record,
// at a file offset. The sequence is outside the table (id 0, not made in the
// editor) and not yet a root. Null, with the reader failed, when damaged.
CSequence* Sequence_ReadEmbedded(ChunkReader& chunk, uint32_t offset);

// Tracks nested deeper than this fail the load.
constexpr int32_t kSequenceTrackDepthLimit = 256;
