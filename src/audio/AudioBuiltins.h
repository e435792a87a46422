// The 96 audio builtins: thin adapters over the audio modules.
#pragma once

// Registers them in their table order. Under "-noaudio" every handler
// returns at once with its result undefined, except audio_system_is_available,
// audio_sound_is_playable, audio_stop_recording and MCI_command.
void InitAudioFunctions();
