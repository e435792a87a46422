// The property rows of the struct views of tracks, keyframes, channel data
// and evaluation nodes: what game code reads and writes through each member,
// the texts of every misuse, and the lists ("tracks", "keyframes",
// "channels") refusing what would make the sequence unsafe to walk (a track
// put under itself or one of its own sub-tracks, the same track twice, a
// keyframe or channel data of another kind than its container's).
//
// The classes take their rows when they build their views (their
// constructors and BuildStructView).
#pragma once
#include "core/ScriptRef.h"
#include "sequences/Keyframe.h"

#include <cstdint>

struct SequenceViewRows {
    const StructProperty* rows;
    int count;
};

// The rows of the four kinds of track view.
enum class TrackView { Plain, ClipMask, Real, Colour };
SequenceViewRows SequenceView_TrackRows(TrackView view);
SequenceViewRows SequenceView_KeyframeRows();
// The rows of a key class ("channel", then the class's own).
SequenceViewRows SequenceView_KeyRows(TrackKeyClass keyClass);
SequenceViewRows SequenceView_NodeRows();
