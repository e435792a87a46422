/*
 * Wraps the audio modules' functions as script builtins and registers them from one table. Each
 * row pairs a builtin name with one of two wrapper templates and the number of arguments it takes.
 * Both wrappers hand the worker to builtin_adapter::Call, which converts the arguments and the
 * answer. The Audio wrapper also does nothing at all under "-noaudio". Small workers adapt
 * argument shapes: they fix the listener index at 0, turn numbers into flags, or only print a
 * console line for the deprecated music builtins.
 */
#include "audio/AudioBuiltins.h"

#include "audio/Audio.h"
#include "audio/AudioEmitter.h"
#include "audio/AudioGroup.h"
#include "audio/AudioOgg.h"
#include "audio/AudioQueue.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "core/Console.h"
#include "script/DebugBuiltins.h"
#include "script/BuiltinAdapter.h"

#include <type_traits>

namespace {

// Evaluated at compile time from the function pointer's type alone, so that the Audio wrapper can
// tell whether a worker gives back a value.
template <typename R, typename... P>
constexpr bool AnswersNothing(R (*)(P...))
{
    return std::is_void_v<R>;
}

// A worker as a builtin: nothing at all under "-noaudio"; the answer as a
// real (or text) otherwise, and a real 0 for a worker that answers nothing.
template <auto F>
KILN_BUILTIN(Audio)
{
    // The return comes before Call, so under "-noaudio" the handler never writes the result.
    if (g_AudioState.noAudio) return;
    builtin_adapter::Call(F, result, argc, args);
    // The branch is dropped from every instantiation whose worker returns a value, so Call's own
    // conversion of that value stands. For a void worker the script still gets a real 0.
    if constexpr (AnswersNothing(F)) Result_SetReal(result, 0.0);
}

// The same, also under "-noaudio".
template <auto F>
KILN_BUILTIN(Always)
{
    // There is no "-noaudio" check and no real 0 for void workers; the table uses this wrapper
    // only for the entries meant to run with audio off.
    builtin_adapter::Call(F, result, argc, args);
}

// ---- workers with the builtins' own argument shapes

const char* MciCommand(const char* command)
{
    // There is no multimedia command interpreter to send the text to.
    g_DebugConsole->Output("MCI_command: no multimedia command interpreter for \"%s\"\n", command);
    // Logging the text is the whole effect; the builtin's answer is the returned text.
    return "";
}

// These builtins take no listener index, so they address listener 0, the only index the listener
// setters accept.
void ListenerPosition(double x, double y, double z) { Audio_ListenerSetPosition(0, x, y, z); }
void ListenerVelocity(double x, double y, double z) { Audio_ListenerSetVelocity(0, x, y, z); }
void ListenerOrientation(double lx, double ly, double lz, double ux, double uy, double uz)
{
    Audio_ListenerSetOrientation(0, lx, ly, lz, ux, uy, uz);
}
// Under "-noaudio" the Audio wrapper returns before this runs, so in practice it reports the
// options bit.
bool System() { return Audio_Enabled(); }
// Registered with Always, so it answers true even under "-noaudio".
bool SystemIsAvailable() { return true; }
int32_t CreateEmitter() { return Audio_CreateEmitter(); }
int32_t PlaySimple(int32_t sound, double priority, int32_t loop)
{
    return Audio_PlaySoundSimple(sound, priority, loop);
}
void PauseAll() { Audio_PauseAll(); }
void ResumeAll() { Audio_ResumeAll(); }
// Uses listener 0. Audio_SetMasterGain turns a negative or NaN gain into 0.
void MasterGain(double gain) { Audio_SetMasterGain(0, gain); }
// This is the soft stop, so voices fade out over two ticks instead of stopping at once.
void StopAll() { Audio_StopAll(false); }

// The text is a template argument, so each deprecated builtin gets its own instantiation printing
// its own name. The constexpr arrays have linkage, which lets them serve as template arguments.
template <const char* Text>
void Deprecated()
{
    g_DebugConsole->Output("%s", Text);
}
// The two parameters exist so that the adapter matches the two registered arguments; their values
// are ignored.
template <const char* Text>
void DeprecatedWithArguments(int32_t, int32_t)
{
    g_DebugConsole->Output("%s", Text);
}
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";
// Logs the deprecation and always answers false.
bool MusicIsPlaying()
{
    g_DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    return false;
}

// The emitter a getter reads: none while audio is off.
const AudioEmitter* Emitter(int32_t index) { return Audio_Enabled() ? Audio_EmitterRecord(index) : nullptr; }
// Emitter calls Audio_EmitterRecord, which also returns inactive records, so a freed emitter still
// reports its last gain or pitch. With no record the answers are 0 for gain and 1 for pitch.
double EmitterGain(int32_t i) { return Emitter(i) ? Emitter(i)->gain : 0.0; }
double EmitterPitch(int32_t i) { return Emitter(i) ? Emitter(i)->pitch : 1.0; }
// Field 0 reads the position and 1 the velocity; Axis 0..2 picks x, y, z. For example,
// EmitterComponent<1, 2> reads velocity[2] for audio_emitter_get_vz.
template <int Field, int Axis>
double EmitterComponent(int32_t i)
{
    const AudioEmitter* emitter = Emitter(i);
    if (!emitter) return 0.0;
    return Field == 0 ? emitter->position[Axis] : emitter->velocity[Axis];
}

// The global mask lives in the voice state; Audio_CreateEmitter copies it into each emitter it
// creates or reuses.
int32_t GetListenerMask() { return g_AudioVoiceState.listenerMask; }
void SetListenerMask(int32_t mask) { g_AudioVoiceState.listenerMask = mask; }
// Matches the listener functions, which accept only index 0.
int32_t ListenerCount() { return 1; }

bool GroupLoad(int32_t group) { return AudioGroup_StartLoad(group); }
bool GroupUnload(int32_t group) { return AudioGroup_Unload(group); }
bool GroupIsLoaded(int32_t group) { return AudioGroup_IsLoaded(group); }

void DestroySyncGroup(int32_t group) { g_AudioOggState.player.DestroySyncGroup(group); }
void StartSyncGroup(int32_t group) { g_AudioOggState.player.StartSyncGroup(group); }
void PauseSyncGroup(int32_t group) { g_AudioOggState.player.PauseSyncGroup(group); }
void ResumeSyncGroup(int32_t group) { g_AudioOggState.player.ResumeSyncGroup(group); }
void StopSyncGroup(int32_t group) { g_AudioOggState.player.StopSyncGroup(group); }
double SyncGroupTrackPos(int32_t group) { return g_AudioOggState.player.GetSyncGroupTrackPos(group); }
// The enabled check comes first, so with the option off the player is never asked.
bool SyncGroupIsPlaying(int32_t group) { return Audio_Enabled() && g_AudioOggState.player.IsSyncGroupPlaying(group); }
// Any loop argument of zero or less makes a group that does not loop.
int32_t CreateSyncGroup(int32_t loop) { return Audio_CreateSyncGroup(loop > 0); }
// The two further registered arguments are not read.
int32_t PlayInSyncGroup(int32_t group, int32_t sound) { return Audio_PlayInSyncGroup(group, sound); }
// The overlay flags are replaced, not or-ed: -1 clears every overlay, and any other group shows
// only the sync-group overlay. The player then records which group to show.
void SyncGroupDebug(int32_t group)
{
    g_DebugBuiltinsState.overlayFlags = group == -1 ? 0u : uint32_t(DEBUG_OVERLAY_SYNC_GROUP);
    g_AudioOggState.player.SetDebugSyncGroup(group);
}
// This also replaces the flags outright, so turning the audio overlay on or off clears the
// sync-group overlay.
void Debug(int32_t flag) { g_DebugBuiltinsState.overlayFlags = flag > 0 ? uint32_t(DEBUG_OVERLAY_AUDIO) : 0u; }

// Each row gives the name, the wrapped handler and the registered argument count. A worker may
// read fewer arguments than the count: audio_play_in_sync_group registers 4 but uses 2.
const BuiltinRow kAudioBuiltins[] = {
    {"MCI_command", Always<MciCommand>, 1},
    {"audio_listener_position", Audio<ListenerPosition>, 3},
    {"audio_listener_velocity", Audio<ListenerVelocity>, 3},
    {"audio_listener_orientation", Audio<ListenerOrientation>, 6},
    {"audio_emitter_position", Audio<Audio_EmitterPosition>, 4},
    {"audio_emitter_velocity", Audio<Audio_EmitterVelocity>, 4},
    {"audio_system", Audio<System>, 0},
    {"audio_emitter_create", Audio<CreateEmitter>, 0},
    {"audio_emitter_free", Audio<Audio_EmitterFree>, 1},
    {"audio_play_sound", Audio<PlaySimple>, 3},
    {"audio_play_sound_on", Audio<Audio_PlaySound>, 4},
    {"audio_play_sound_at", Audio<Audio_PlaySoundAt>, 9},
    {"audio_falloff_set_model", Audio<Audio_SetFalloffModel>, 1},
    {"audio_stop_sound", Audio<Audio_StopSound>, 1},
    {"audio_pause_sound", Audio<Audio_PauseSound>, 1},
    {"audio_resume_sound", Audio<Audio_ResumeSound>, 1},
    {"audio_pause_all", Audio<PauseAll>, 0},
    {"audio_resume_all", Audio<ResumeAll>, 0},
    {"audio_is_playing", Audio<Audio_IsPlaying>, 1},
    {"audio_is_paused", Audio<Audio_SoundIsPaused>, 1},
    {"audio_exists", Audio<Audio_Exists>, 1},
    {"audio_system_is_available", Always<SystemIsAvailable>, 0},
    {"audio_sound_is_playable", Always<Audio_Exists>, 1},
    {"audio_master_gain", Audio<MasterGain>, 1},
    {"audio_emitter_exists", Audio<Audio_EmitterExists>, 1},
    {"audio_get_type", Audio<Audio_GetType>, 1},
    {"audio_emitter_gain", Audio<Audio_EmitterGain>, 2},
    {"audio_emitter_pitch", Audio<Audio_EmitterPitch>, 2},
    {"audio_emitter_falloff", Audio<Audio_EmitterFalloff>, 4},
    {"audio_channel_num", Audio<Audio_SetChannelCount>, 1},
    {"audio_play_music", Audio<DeprecatedWithArguments<kPlayMusic>>, 2},
    {"audio_stop_music", Audio<Deprecated<kStopMusic>>, 0},
    {"audio_pause_music", Audio<Deprecated<kPauseMusic>>, 0},
    {"audio_resume_music", Audio<Deprecated<kResumeMusic>>, 0},
    {"audio_music_is_playing", Audio<MusicIsPlaying>, 0},
    {"audio_music_gain", Audio<DeprecatedWithArguments<kMusicGain>>, 2},
    {"audio_sound_gain", Audio<Audio_SetSoundGain>, 3},
    {"audio_sound_pitch", Audio<Audio_SetSoundPitch>, 2},
    {"audio_stop_all", Audio<StopAll>, 0},
    {"audio_sound_length", Audio<Audio_GetSoundLength>, 1},
    {"audio_emitter_get_gain", Audio<EmitterGain>, 1},
    {"audio_emitter_get_pitch", Audio<EmitterPitch>, 1},
    {"audio_emitter_get_x", Audio<EmitterComponent<0, 0>>, 1},
    {"audio_emitter_get_y", Audio<EmitterComponent<0, 1>>, 1},
    {"audio_emitter_get_z", Audio<EmitterComponent<0, 2>>, 1},
    {"audio_emitter_get_vx", Audio<EmitterComponent<1, 0>>, 1},
    {"audio_emitter_get_vy", Audio<EmitterComponent<1, 1>>, 1},
    {"audio_emitter_get_vz", Audio<EmitterComponent<1, 2>>, 1},
    {"audio_listener_set_position", Audio<Audio_ListenerSetPosition>, 4},
    {"audio_listener_set_velocity", Audio<Audio_ListenerSetVelocity>, 4},
    {"audio_listener_set_orientation", Audio<Audio_ListenerSetOrientation>, 7},
    {"audio_listener_get_data", Audio<Audio_ListenerGetData>, 1},
    {"audio_set_master_gain", Audio<Audio_SetMasterGain>, 2},
    {"audio_get_master_gain", Audio<Audio_GetMasterGain>, 1},
    {"audio_sound_get_gain", Audio<Audio_GetSoundGain>, 1},
    {"audio_sound_get_pitch", Audio<Audio_GetSoundPitch>, 1},
    {"audio_get_name", Audio<Audio_GetName>, 1},
    {"audio_sound_set_track_position", Audio<Audio_SetTrackPos>, 2},
    {"audio_sound_get_track_position", Audio<Audio_GetTrackPos>, 1},
    {"audio_group_load", Audio<GroupLoad>, 1},
    {"audio_group_unload", Audio<GroupUnload>, 1},
    {"audio_group_is_loaded", Audio<GroupIsLoaded>, 1},
    {"audio_group_load_progress", Audio<AudioGroup_Progress>, 1},
    {"audio_group_name", Audio<AudioGroup_Name>, 1},
    {"audio_group_stop_all", Audio<Audio_StopGroup>, 1},
    {"audio_group_set_gain", Audio<Audio_SetGroupGain>, 3},
    {"audio_create_buffer_sound", Audio<Audio_CreateBufferSound>, 6},
    {"audio_free_buffer_sound", Audio<Audio_FreeBufferSound>, 1},
    {"audio_create_play_queue", Audio<Audio_CreatePlayQueue>, 3},
    {"audio_free_play_queue", Audio<Audio_FreePlayQueue>, 1},
    {"audio_queue_sound", Audio<Audio_QueueSound>, 4},
    {"audio_start_recording", Audio<Audio_StartRecording>, 1},
    {"audio_stop_recording", Always<Audio_StopRecording>, 1},
    {"audio_get_recorder_count", Audio<Audio_EnumerateRecorders>, 0},
    {"audio_get_recorder_info", Audio<Audio_GetRecorderInfo>, 1},
    {"audio_sound_get_listener_mask", Audio<Audio_GetVoiceListenerMask>, 1},
    {"audio_sound_set_listener_mask", Audio<Audio_SetVoiceListenerMask>, 2},
    {"audio_emitter_get_listener_mask", Audio<Audio_EmitterGetListenerMask>, 1},
    {"audio_emitter_set_listener_mask", Audio<Audio_EmitterSetListenerMask>, 2},
    {"audio_get_listener_mask", Audio<GetListenerMask>, 0},
    {"audio_set_listener_mask", Audio<SetListenerMask>, 1},
    {"audio_get_listener_info", Audio<Audio_GetListenerInfo>, 1},
    {"audio_get_listener_count", Audio<ListenerCount>, 0},
    {"audio_create_sync_group", Audio<CreateSyncGroup>, 1},
    {"audio_destroy_sync_group", Audio<DestroySyncGroup>, 1},
    {"audio_play_in_sync_group", Audio<PlayInSyncGroup>, 4},
    {"audio_start_sync_group", Audio<StartSyncGroup>, 1},
    {"audio_pause_sync_group", Audio<PauseSyncGroup>, 1},
    {"audio_resume_sync_group", Audio<ResumeSyncGroup>, 1},
    {"audio_stop_sync_group", Audio<StopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", Audio<SyncGroupTrackPos>, 1},
    {"audio_sync_group_debug", Audio<SyncGroupDebug>, 1},
    {"audio_sync_group_is_playing", Audio<SyncGroupIsPlaying>, 1},
    {"audio_create_stream", Audio<Audio_CreateStream>, 1},
    {"audio_destroy_stream", Audio<Audio_DestroyStream>, 1},
    {"audio_debug", Audio<Debug>, 1},
};

}  // namespace

// Builtin_AddRows receives the table in its declared order.
void InitAudioFunctions() { Builtin_AddRows(kAudioBuiltins); }
