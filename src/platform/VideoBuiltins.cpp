// The video builtins: thin adapters over the player (Video.h).
#include "core/Array.h"
#include "platform/PlatformHandlers.h"
#include "platform/Video.h"

namespace platform {

KILN_BUILTIN(video_open)
{
    BuiltinArgs a(argc, args, 1);
    // Whether the open succeeded is not returned: every call gives 0, and a failure shows only
    // through video_get_status.
    Video_Open(a.Text(0));
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_close)
{
    Video_Close();
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_draw)
{
    double answer[3];
    Video_Draw(answer);
    RValue array = RValue_Undefined();
    // Packs Video_Draw's three numbers, in order, into a new three-element array.
    Array_CreateReals(&array, 3, answer[0], answer[1], answer[2]);
    Result_Set(result, array);
}

KILN_BUILTIN(video_set_volume)
{
    BuiltinArgs a(argc, args, 1);
    Video_SetVolume(a.Float(0));
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_pause)
{
    Video_Pause();
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_resume)
{
    Video_Resume();
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_enable_loop)
{
    BuiltinArgs a(argc, args, 1);
    // Any value above 0.5 turns looping on: 1 enables it, 0.4 or 0 disables it.
    Video_EnableLoop(a.Real(0) > 0.5);
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_seek_to)
{
    BuiltinArgs a(argc, args, 1);
    // Passed on as given; Video_SeekTo turns negative positions into 0.
    Video_SeekTo(a.Real(0));
    Result_SetReal(result, 0.0);
}

KILN_BUILTIN(video_get_duration) { Result_SetReal(result, Video_GetDuration()); }
KILN_BUILTIN(video_get_position) { Result_SetReal(result, Video_GetPosition()); }
// Reports 1, 2 or 3 for starting, playing or paused, else 0.
KILN_BUILTIN(video_get_status) { Result_SetReal(result, Video_GetStatus()); }
// Frames always reach the game as 32-bit pixels.
KILN_BUILTIN(video_get_format) { Result_SetReal(result, 0.0); }
KILN_BUILTIN(video_is_looping) { Result_SetReal(result, Video_IsLooping() ? 1.0 : 0.0); }
KILN_BUILTIN(video_get_volume) { Result_SetReal(result, Video_GetVolume()); }

}  // namespace platform
