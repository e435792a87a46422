// The sequence builtins: sequences, tracks, keyframes and channel data found
// by id, name or struct, their few fields read and written, new ones made by
// type number, and the routines that turn a builtin argument into a sequence
// or a track (the layer builtins place sequences named the same way).
//
// They belong to the resource registration (games of the newer rules only),
// which registers them in its own order; the one that replaces the objects a
// running instance makes lives with the world, which makes them.
#pragma once
#include "core/RValue.h"

class CSequence;
class CSequenceBaseTrack;

// Argument i as a sequence: a sequence struct (also one no longer in the
// table), a name (the first sequence of that exact name) or an id. Null when
// none is found or the struct is of another kind; a value that is no number
// raises the conversion error.
CSequence* Sequence_FromValue(const RValue* args, int i);
// Argument i as a track: a track struct, or an id of the track registry.
CSequenceBaseTrack* SequenceTrack_FromValue(const RValue* args, int i);

// The handlers the resource registration takes, by name.
void InitSequenceFunctions();
