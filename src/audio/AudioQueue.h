// Sounds made at run time: buffer sounds (PCM in a binary buffer, played in
// place), play queues (one voice fed chunk by chunk, each finished chunk
// reported as an Audio Playback event), streams (Ogg files opened by name,
// read while playing) and sync groups (Ogg sounds in lock-step, AudioOgg.h).
//
// A binary buffer that a buffer sound reads counts the sound in its audio
// use count, and refuses deletion and resizing while the count is above 0.
#pragma once
#include <cstdint>

// Buffer sounds: 100000 + slot, or -1.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
// 1, or 0 for an id that names no buffer sound.
int32_t Audio_FreeBufferSound(int32_t id);

// Play queues: 200000 + slot, or -1.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
// The queue voice's id, or -1.
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
// 1, or 0 for an id that names no queue.
int32_t Audio_FreePlayQueue(int32_t id);
// Unqueues the chunks the voice's source has played, frees their buffer
// sounds and posts an Audio Playback event for each (for a queue voice).
void Audio_ReportQueueBuffers(struct AudioVoice* voice, int32_t queueId, bool shutdown);
// The tick's queue pass.
void Audio_UpdateQueues();

// Streams: 300000 + slot, or -1.
int32_t Audio_CreateStream(const char* fileName);
// 1, or -1 for an id that names no stream.
int32_t Audio_DestroyStream(int32_t id);

// Sync groups.
int32_t Audio_CreateSyncGroup(bool loop);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);

// Frees every buffer sound, queue and stream (shutdown).
void Audio_FreeRuntimeSounds();

// Async sub-types of the audio events.
constexpr int32_t kAsyncSaveLoad = 72;
constexpr int32_t kAsyncAudioRecording = 73;
constexpr int32_t kAsyncAudioPlayback = 74;
constexpr int32_t kAsyncSystemEvent = 75;
