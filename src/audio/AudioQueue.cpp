/*
 * Creates and frees sounds made at run time. Buffer sounds hand a slice of a binary buffer's PCM
 * bytes to an OpenAL buffer. Play queues keep one voice whose source has a buffer sound queued per
 * chunk. Streams record a found file path, and sync-group playback is passed to the Ogg player.
 * Each kind sits in a slot table in g_AudioSoundState, with its id being a kind base plus the slot
 * index. Each tick, Audio_UpdateQueues unqueues played OpenAL buffers, frees the matching buffer
 * sounds, and so lowers the binary buffer's m_audioCount, then posts one playback event per chunk.
 */
#include "audio/AudioQueue.h"

#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/AudioOgg.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "script/RuntimeError.h"

#include <string>

namespace {

// Sample format codes accepted from callers; bytesPerSample and MixerFormat treat 1 as 8-bit and
// every other accepted code as 16-bit.
constexpr int32_t kFormatU8 = 1;
constexpr int32_t kFormatS16 = 4;
// The buffer sound table grows 16 slots at a time when full, while queues and streams grow by one.
constexpr int32_t kBufferSoundGrowth = 16;

// Channel layouts 0 to 2 are accepted, but MixerFormat and the stored channel count treat only 1
// as stereo.
bool ValidLayout(int32_t channels) { return channels >= 0 && channels <= 2; }

// For example, format 4 with layout 2 gives AL_FORMAT_MONO16, and format 1 with layout 1 gives
// AL_FORMAT_STEREO8.
ALenum MixerFormat(int32_t format, int32_t layout)
{
    const bool stereo = layout == 1;
    if (format == kFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// A pending mixer error logged with a message that takes its code; true when there was one.
bool Failed(const char* format)
{
    // alGetError also clears the pending error, so a later check sees only errors raised after
    // this call.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR) return false;
    g_DebugConsole->Output(format, error);
    return true;
}

// The first empty slot of a table, growing it by `growth` when there is none.
int32_t FreeSlot(cARRAY_CLASS<SoundAsset>& table, int32_t growth)
{
    for (int32_t i = 0; i < table.length; ++i)
        if (!table[i]) return i;
    const int32_t slot = table.length;
    // Returns the first new slot: a full table of 16 grown by 16 becomes 32 long and gives back
    // slot 16. Returns -1 when setLength fails.
    return table.setLength(slot + growth) ? slot : -1;
}

// Deletes the asset and clears its slot so FreeSlot can reuse it; the binary buffer's count is
// left to the caller.
void DropBufferSound(int32_t slot)
{
    delete g_AudioSoundState.bufferSounds[slot];
    g_AudioSoundState.bufferSounds[slot] = nullptr;
}

// Posts an async map of queue_id, buffer_id and queue_shutdown (1.0 while the queue is being
// freed) under kAsyncAudioPlayback.
void PostPlayback(int32_t queueId, int32_t bufferIndex, bool shutdown)
{
    const char* none = nullptr;
    const int32_t map = DsMap_CreateFromPairs(3, "queue_id", double(queueId), none, "buffer_id", double(bufferIndex),
                                              none, "queue_shutdown", shutdown ? 1.0 : 0.0, none);
    AsyncRequest_Post(map, kAsyncAudioPlayback);
}

SoundAsset* QueueOf(int32_t id)
{
    // Ids outside the play-queue range give null instead of indexing the table with a wrong slot.
    return Audio_IsPlayQueueId(id) ? g_AudioSoundState.playQueues.Get(id - kPlayQueueBase) : nullptr;
}

// The queue's voice while it still serves the queue.
AudioVoice* QueueVoice(SoundAsset* queue, int32_t id)
{
    // A voice whose soundId no longer equals the queue id now plays something else, so the cached
    // pointer is dropped and a new voice will be made.
    if (queue->queueVoice && queue->queueVoice->soundId != id) queue->queueVoice = nullptr;
    return queue->queueVoice;
}

// Allocates and assigns a voice for the queue id and copies the current listener mask. It then
// applies the queue's gain and pitch, turns distance attenuation off and caches the voice on the
// queue.
AudioVoice* MakeQueueVoice(SoundAsset* queue, int32_t id)
{
    AudioVoice* voice = Audio_AllocVoice(id, 10.0f);
    if (!voice) return nullptr;
    Audio_AssignVoice(voice, id, 0, 10.0);
    voice->listenerMask = g_AudioVoiceState.listenerMask;
    const ALuint source = Audio_VoiceSource(voice);
    // A buffer left attached from the source's last sound would play before the queue.
    alSourcei(source, AL_BUFFER, 0);
    Audio_SetupListenerSource(source, queue->gain, queue->pitch);
    alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
    queue->queueVoice = voice;
    return voice;
}

}  // namespace

// ---------------------------------------------------------------- buffer sounds

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (format != kFormatU8 && format != kFormatS16) {
        RuntimeError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* binary = Buffer_Get(buffer);
    if (!binary) {
        g_DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (binary->m_type == BUFFER_GROW) {
        g_DebugConsole->Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    // Only the used bytes count as data, so an empty buffer fails before any slot is taken.
    const int32_t used = binary->UsedSize();
    if (used == 0) {
        g_DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // The rate is clamped to 1000..48000, so 96000 becomes 48000 and 500 becomes 1000.
    if (rate < 1000) rate = 1000;
    if (rate > 48000) rate = 48000;
    if (!ValidLayout(channels)) {
        RuntimeError("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is taken in 64 bits so a large offset plus length cannot wrap past the used size.
    if (int64_t(offset) + length > used) {
        g_DebugConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
            length);
        return -1;
    }
    // A length of 0 means the rest of the used data; with 1000 used bytes and offset 200 it
    // becomes 800. Length 0 always passes the range check above.
    if (length == 0) length = used - offset;

    // The slot is filled before the OpenAL calls so DropBufferSound can undo it on either failure.
    const int32_t slot = FreeSlot(g_AudioSoundState.bufferSounds, kBufferSoundGrowth);
    if (slot < 0) return -1;
    auto* sound = new SoundAsset();
    g_AudioSoundState.bufferSounds[slot] = sound;
    // Clears any stale error so Audio_CheckALError reports only what alGenBuffers raised.
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    sound->mixerBuffer = static_cast<int32_t>(name);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != AL_NO_ERROR) {
        DropBufferSound(slot);
        return -1;
    }
    alBufferData(name, MixerFormat(format, channels), binary->m_data + offset, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        DropBufferSound(slot);
        g_DebugConsole->Output(
            "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    // Layout 1 stores two channels; 0 and 2 store one, matching the mono format MixerFormat chose.
    sound->channels = channels == 1 ? 2 : 1;
    sound->sampleRate = rate;
    const int32_t bytesPerSample = format == kFormatU8 ? 1 : 2;
    // Seconds are bytes / (rate × channels × bytesPerSample); for example, 88200 bytes of 16-bit
    // stereo at 22050 Hz is 88200 / (22050 × 2 × 2) = 1.0.
    sound->length = static_cast<float>(double(length) / (double(rate) * sound->channels * bytesPerSample));
    sound->bufferIndex = buffer;
    // Counts this sound against the binary buffer; Audio_FreeBufferSound lowers it again.
    binary->m_audioCount += 1;
    return kBufferSoundBase + slot;
}

int32_t Audio_FreeBufferSound(int32_t id)
{
    // Returns 0 for ids outside the range or for an emptied slot, so a second free of the same id
    // returns 0.
    if (!Audio_IsBufferSoundId(id)) return 0;
    const int32_t slot = id - kBufferSoundBase;
    SoundAsset* sound = g_AudioSoundState.bufferSounds.Get(slot);
    if (!sound) return 0;
    // Voices still playing the sound are stopped before its asset is deleted.
    Audio_StopVoicesOfSound(id);
    const int32_t bufferIndex = sound->bufferIndex;
    IBuffer* binary = Buffer_Get(bufferIndex);
    if (binary) {
        binary->m_audioCount -= 1;
        if (binary->m_audioCount < 0) {
            g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
            binary->m_audioCount = 0;
        }
    }
    // The mixer lets go of the memory before the buffer may go with it.
    DropBufferSound(slot);
    // Release is attempted only after the count has dropped, and only when the buffer id still
    // resolves.
    if (binary) Buffer_ReleaseIfUnused(bufferIndex);
    return 1;
}

// ---------------------------------------------------------------- play queues

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels)
{
    if (!ValidLayout(channels)) {
        RuntimeError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    // Low rates are raised here and high ones capped below, so the stored rate lies in 1000..48000
    // and each chunk's own clamp leaves it unchanged.
    if (rate < 1000) rate = 1000;
    if (format != kFormatU8 && format != kFormatS16) {
        RuntimeError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    const int32_t slot = FreeSlot(g_AudioSoundState.playQueues, 1);
    if (slot < 0) return -1;
    auto* queue = new SoundAsset();
    // The queue has no mixer buffer of its own; the chunk buffer sounds carry the data.
    queue->mixerBuffer = -1;
    queue->channels = 1;
    queue->length = 0.0f;
    queue->sampleRate = rate < 48000 ? rate : 48000;
    // Format and layout are kept so every chunk queued later is built with the same parameters as
    // the queue.
    queue->queueFormat = format;
    queue->queueLayout = channels;
    queue->isPlayQueue = 1;
    g_AudioSoundState.playQueues[slot] = queue;
    g_DebugConsole->Output("create queue %d\n", kPlayQueueBase + slot);
    return kPlayQueueBase + slot;
}

int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length)
{
    if (!Audio_Enabled()) return -1;
    SoundAsset* queue = QueueOf(queueId);
    if (!queue) {
        g_DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    // Each call makes a new buffer sound, so the binary buffer's count stays raised until the
    // chunk is played and reported.
    const int32_t chunk =
        Audio_CreateBufferSound(buffer, queue->queueFormat, queue->sampleRate, offset, length, queue->queueLayout);
    if (chunk < 0) {
        g_DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", chunk);
        return -1;
    }
    // Reuses the cached voice, or makes one on first use or after the old voice moved to another
    // sound.
    AudioVoice* voice = QueueVoice(queue, queueId);
    if (!voice) voice = MakeQueueVoice(queue, queueId);
    if (!voice) {
        // No voice to queue it on: the chunk goes again.
        Audio_FreeBufferSound(chunk);
        return -1;
    }
    const SoundAsset* chunkSound = Audio_GetSound(chunk);
    const ALuint source = Audio_VoiceSource(voice);
    // Only a chunk with a mixer buffer is appended. Looping is turned off since a looping source
    // does not mark its buffers processed.
    if (chunkSound && chunkSound->HasMixerBuffer()) {
        const auto name = static_cast<ALuint>(chunkSound->mixerBuffer);
        alSourceQueueBuffers(source, 1, &name);
        // OpenAL errors here are only logged; the voice id is still returned.
        Failed("audio_queue_buffer_sound : OpenAL Error queueing buffer %d\n");
        alSourcei(source, AL_LOOPING, 0);
    }
    Failed("audio_queue_buffer_sound : OpenAL Error playing queued sound %d\n");
    return voice->voiceId;
}

void Audio_ReportQueueBuffers(AudioVoice* voice, int32_t queueId, bool shutdown)
{
    const ALuint source = Audio_VoiceSource(voice);
    // Source 0 has nothing queued, so nothing is reported.
    if (!source) return;
    ALint processed = 0;
    // Only buffers the source has finished are unqueued, one per pass of the loop.
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint name = 0;
        alSourceUnqueueBuffers(source, 1, &name);
        int32_t bufferIndex = -1;
        // A linear search matches the OpenAL name back to a buffer sound; the first match is
        // freed, releasing its hold on the binary buffer.
        for (int32_t slot = 0; slot < g_AudioSoundState.bufferSounds.length; ++slot) {
            const SoundAsset* sound = g_AudioSoundState.bufferSounds[slot];
            if (sound && name != 0 && sound->mixerBuffer == static_cast<int32_t>(name)) {
                bufferIndex = sound->bufferIndex;
                Audio_FreeBufferSound(kBufferSoundBase + slot);
                break;
            }
        }
        // One event is posted per unqueued buffer, with buffer_id -1 when no buffer sound matched,
        // but only while the voice still belongs to a play queue.
        if (Audio_IsPlayQueueId(voice->soundId)) PostPlayback(queueId, bufferIndex, shutdown);
    }
}

int32_t Audio_FreePlayQueue(int32_t id)
{
    SoundAsset* queue = QueueOf(id);
    if (!queue) return 0;
    AudioVoice* voice = QueueVoice(queue, id);
    // Falls back to Audio_GetQueueVoice when the cached pointer was dropped.
    if (!voice) voice = Audio_GetQueueVoice(id);
    if (voice) {
        // Played and stopped, every queued chunk counts as processed.
        const ALuint source = Audio_VoiceSource(voice);
        alSourcePlay(source);
        alSourceStop(source);
        // shutdown is true so the posted events mark chunks released by freeing rather than by
        // playing.
        Audio_ReportQueueBuffers(voice, id, true);
        Audio_StopVoice(voice, true);
    }
    // Clearing the slot lets FreeSlot reuse it and makes QueueOf return null for the old id.
    delete queue;
    g_AudioSoundState.playQueues[id - kPlayQueueBase] = nullptr;
    return 1;
}

void Audio_UpdateQueues()
{
    for (int32_t slot = 0; slot < g_AudioSoundState.playQueues.length; ++slot) {
        if (!g_AudioSoundState.playQueues[slot]) continue;
        const int32_t id = kPlayQueueBase + slot;
        // Each live queue reports its played chunks with shutdown false, looking its voice up
        // through Audio_GetQueueVoice rather than the cached pointer.
        Audio_ReportQueueBuffers(Audio_GetQueueVoice(id), id, false);
    }
}

// ---------------------------------------------------------------- streams

int32_t Audio_CreateStream(const char* fileName)
{
    // A null name gives an empty path and fails like an unfound file; paths of 2048 characters or
    // more are also refused.
    const std::string path = fileName ? LoadSave_FindFile(fileName) : std::string();
    if (path.empty() || path.size() >= 2048) {
        g_DebugConsole->Output("audio_create_stream : could not file file '%s'\n", fileName ? fileName : "");
        return -1;
    }
    const int32_t slot = FreeSlot(g_AudioSoundState.streams, 1);
    if (slot < 0) return -1;
    auto* stream = new SoundAsset();
    // A stream holds no mixer buffer; the found path is stored as both fileName and resolvedPath.
    stream->mixerBuffer = 0;
    stream->channels = 1;
    stream->length = 0.0f;
    stream->streamed = 1;
    stream->compressed = 1;
    stream->fileName = String_Duplicate(path.c_str());
    stream->resolvedPath = String_Duplicate(path.c_str());
    g_AudioSoundState.streams[slot] = stream;
    g_DebugConsole->Output("create stream %d\n", kStreamBase + slot);
    return kStreamBase + slot;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (!Audio_IsStreamId(id)) {
        g_DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    SoundAsset* stream = g_AudioSoundState.streams.Get(id - kStreamBase);
    if (!stream) return -1;
    Audio_StopVoicesOfSound(id);
    // The slot is not cleared, only flagged, so the id stays taken and FreeSlot will not reuse it.
    stream->deleted = 1;
    return 1;
}

// ---------------------------------------------------------------- sync groups

int32_t Audio_CreateSyncGroup(bool loop)
{
    const int32_t group = g_AudioOggState.player.CreateSyncGroup(loop);
    // The check's result is ignored, and the group id from the player is returned either way.
    Audio_CheckALError("Audio_CreateSyncGroup");
    return group;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId)
{
    if (!Audio_Enabled()) return -1;
    SoundAsset* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->IsOgg()) {
        g_DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        g_DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
        return -1;
    }
    // A streamed sound with no resolved path takes its bundle path when the file exists there,
    // before it is handed to the player.
    if (sound->streamed && !sound->resolvedPath && sound->fileName && LoadSave_BundleFileExists(sound->fileName)) {
        std::string path;
        LoadSave_GetBundlePath(path, sound->fileName);
        if (!path.empty()) sound->resolvedPath = String_Duplicate(path.c_str());
    }
    return g_AudioOggState.player.PlaySound(sound, nullptr, group);
}

// ---------------------------------------------------------------- shutdown

void Audio_FreeRuntimeSounds()
{
    // Queues are freed first, so their played chunks are freed through the report path with
    // shutdown events. Buffer sounds still left are freed next.
    for (int32_t slot = 0; slot < g_AudioSoundState.playQueues.length; ++slot)
        if (g_AudioSoundState.playQueues[slot]) Audio_FreePlayQueue(kPlayQueueBase + slot);
    for (int32_t slot = 0; slot < g_AudioSoundState.bufferSounds.length; ++slot)
        if (g_AudioSoundState.bufferSounds[slot]) Audio_FreeBufferSound(kBufferSoundBase + slot);
    g_AudioSoundState.playQueues.setLength(0);
    g_AudioSoundState.bufferSounds.setLength(0);
    g_AudioSoundState.streams.setLength(0);
}
