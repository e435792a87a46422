// The input recorder's builtins. The platform module registers them (one
// argument each; they return nothing), so this file offers the handlers and
// no registration of its own.
#pragma once
#include "core/RValue.h"

class CInstance;

// (flags): starts recording with the recorder flags.
void qbx_record_input_playback(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// (file name): stops recording and saves the recording in the save area.
void qbx_save_input_playback(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// (file name): loads a recording and starts playing it, also when the load
// failed (each step then reports the missing play buffer).
void qbx_input_playback(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
