/*
 * Script builtins that each take one argument and forward it to the recorder: start recording with
 * flags, save under a file name, or load a file and start its playback.
 */
#include "input/InputRecordBuiltins.h"

#include "core/BuiltinArgs.h"
#include "input/InputRecord.h"

KILN_BUILTIN(qbx_record_input_playback)
{
    BuiltinArgs a(argc, args, 1);
    InputRecord_StartRecording(a.Int(0));
}

KILN_BUILTIN(qbx_save_input_playback)
{
    BuiltinArgs a(argc, args, 1);
    InputRecord_Save(a.Text(0));
}

KILN_BUILTIN(qbx_input_playback)
{
    BuiltinArgs a(argc, args, 1);
    InputRecord_Load(a.Text(0));
    InputRecord_StartPlayback();
}
