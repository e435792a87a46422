// Sync groups: streams decoded in lock-step, summed into one stream and
// played on a source of the group's own; and their debug view.
#include "audio/AudioOgg.h"

#include "audio/AudioOggDecoder.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "audio/mixer/ALu.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/Timing.h"

#include <cstdio>
#include <cstring>

namespace {

// Mixes several Ogg streams, decoded in lock-step, into one stream played on a mixer source of the
// group's own. The main thread writes requests and per-channel commands under the group's lock,
// and UpdateSyncGroups publishes each channel's gain there. Each Ogg_SyncPass takes those as a
// snapshot, then StartPlaying opens every channel and queues two halves, and Refill re-decodes
// each half the source has finished. DecodeAll zeroes a half and has DecodeBlock add each
// channel's block with a gain ramp; AfterBlock then publishes the sync position and asks for a
// stop once no channel is left. Passes run on the group's "Ogg Sync Thread" or, while polling,
// from UpdateSyncGroups, which also destroys failed groups.
constexpr int32_t kGroupMemoryBytes = 32895;
// The pacing of one thread pass; SyncThreadMain sleeps whatever is left of it, in whole
// milliseconds.
constexpr int64_t kPassMicros = 16000;
// While polling, a group gets a new pass only once more than 15 ms have passed since its last one.
constexpr int64_t kPollMicros = 15000;

// Half 0 starts at pcm and half 1 starts kOggHalfBytes after it.
uint8_t* GroupHalf(SOggSyncGroup* group, int32_t half) { return group->pcm + half * kOggHalfBytes; }

// The decoder and mode are changed outside the lock, because only the group's thread touches them.
// active is read by the main thread (IsSoundInSyncGroup), so it is cleared under the lock.
void CloseChannel(SOggChannel* channel, Mutex* lock)
{
    OggDecoder_Close(channel->decoder);
    channel->decoder = nullptr;
    channel->mode.store(OGG_IDLE);
    MutexLock guard(lock);
    channel->active = false;
}

// Decodes one block of a channel and adds it into a half of the group.
void DecodeBlock(SOggSyncGroup* group, SOggChannel* channel, int16_t* destination, OggReporter& reporter)
{
    // A channel with no decoder, or an idle one, adds nothing, so the half keeps the sum of the
    // others.
    if (!channel->decoder || channel->mode.load() == OGG_IDLE) return;
    OggVorbis_File* file = &channel->decoder->file;
    // The bytes of one frame, e.g. 4 for stereo 16-bit.
    const int64_t frameBytes = int64_t(OggDecoder_Channels(channel->decoder)) * 2;
    // Moves the decoder back to the channel's own position counter when they differ, so that every
    // channel decodes from where its count says.
    if (ov_pcm_tell(file) != channel->samplePosition && channel->loopLength >= channel->samplePosition)
        ov_pcm_seek(file, channel->samplePosition);
    channel->buffersDone.fetch_add(1);
    const bool looping = channel->mode.load() == OGG_LOOPING;
    int32_t got = 0;
    bool justWrapped = false;
    // Fills the first half of the channel's own pcm with up to one group half of samples, looping
    // over short reads.
    while (got < kOggHalfBytes) {
        const long n = OggDecoder_Read(channel->decoder, channel->pcm + got, kOggHalfBytes - got);
        if (n < 0) {
            reporter.Report("ov_read error: %d\n", static_cast<int>(n));
            break;
        }
        if (n == 0) {
            // Only a looping channel wraps at the end of its stream. justWrapped stops a second
            // wrap with no data read in between, so a stream that gives nothing after its seek
            // ends the block instead of spinning.
            if (!looping || justWrapped || channel->loopLength <= 0) break;
            // For example, stereo with samplePosition 1000 and got 4000 bytes (1000 frames) and
            // loopLength 1500 seeks to 500.
            const int64_t position = (channel->samplePosition + got / frameBytes) % channel->loopLength;
            const int error = ov_pcm_seek(file, position);
            if (error != 0) {
                reporter.Report("ov_pcm_seek error %d\n", error);
                break;
            }
            justWrapped = true;
            continue;
        }
        justWrapped = false;
        got += static_cast<int32_t>(n);
    }
    // The block ramps from the gain the previous block ended on to this pass's snapshot, so a gain
    // change is spread over one block; got / 2 is the count of 16-bit samples.
    const float to = channel->passGain;
    Ogg_MixIntoGroup(destination, reinterpret_cast<const int16_t*>(channel->pcm), got / 2, channel->lastGain, to);
    channel->lastGain = to;
    // The position advances in whole frames and, while looping, wraps at the loop length like the
    // seek above.
    channel->samplePosition += got / frameBytes;
    if (looping && channel->loopLength > 0) channel->samplePosition %= channel->loopLength;
    // Only a block that yields no bytes at all ends the channel. A short final block keeps it open
    // until the next pass reads nothing.
    if (got == 0) {
        channel->mode.store(OGG_ENDING);
        CloseChannel(channel, group->lock);
    }
}

// The sync position after a block; a group with no channel left stops.
void AfterBlock(SOggSyncGroup* group)
{
    // Stores the smaller of the furthest channel position and the longest loop length that is
    // known.
    int64_t position = 0;
    int64_t loop = 0;
    bool anyActive = false;
    for (int32_t i = 0; i < group->added; ++i) {
        const SOggChannel& channel = group->channels[i];
        if (!channel.sound) continue;
        if (channel.samplePosition > position) position = channel.samplePosition;
        if (channel.loopLength != INT64_MAX && channel.loopLength > loop) loop = channel.loopLength;
        if (channel.mode.load() != OGG_IDLE) anyActive = true;
    }
    group->syncPosition.store(position < loop ? position : loop);
    // With no channel left, playing is cleared at once for IsSyncGroupPlaying. The stop request
    // makes the next pass stop the source and close everything.
    if (!anyActive) {
        group->playing.store(false);
        MutexLock guard(group->lock);
        group->stopRequest = true;
    }
}

// The half is zeroed first, so the channels' blocks are summed from silence and a half with no
// live channel plays silence.
void DecodeAll(SOggSyncGroup* group, int32_t half, OggReporter& reporter)
{
    auto* destination = reinterpret_cast<int16_t*>(GroupHalf(group, half));
    std::memset(destination, 0, kOggHalfBytes);
    for (int32_t i = 0; i < group->added; ++i)
        DecodeBlock(group, &group->channels[i], destination, reporter);
    AfterBlock(group);
}

// The loop runs over capacity, not just the added channels, so every channel that still has a
// decoder or is not idle gets closed.
void StopAllChannels(SOggSyncGroup* group)
{
    alSourceStop(group->source);
    Ogg_UnqueueProcessed(group->source);
    for (int32_t i = 0; i < group->capacity; ++i)
        if (group->channels[i].mode.load() != OGG_IDLE || group->channels[i].decoder)
            CloseChannel(&group->channels[i], group->lock);
}

// A missing source gives 0, which matches none of the AL states, so callers treat it as not
// playing.
ALint StateOf(ALuint source)
{
    ALint state = 0;
    if (source) alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Opens every channel with a sound and decodes the first two blocks; false
// when a stream could not be opened (the group has failed).
bool StartPlaying(SOggSyncGroup* group, OggReporter& reporter)
{
    // Restarts the group from the beginning, clearing both halves, the sync position and each
    // channel's position.
    std::memset(group->pcm, 0, 2 * kOggHalfBytes);
    group->syncPosition.store(0);
    bool first = true;
    for (int32_t i = 0; i < group->added; ++i) {
        SOggChannel* channel = &group->channels[i];
        if (!channel->sound) continue;
        OggDecoder_Close(channel->decoder);
        channel->samplePosition = 0;
        // Starting from the snapshot gain means the first block has no ramp.
        channel->lastGain = channel->passGain;
        channel->decoder = OggDecoder_OpenSound(channel->sound, reporter);
        if (!channel->decoder) {
            reporter.Report("failed to open stream file!");
            group->failed.store(true);
            return false;
        }
        {
            MutexLock guard(group->lock);
            channel->active = true;
        }
        channel->mode.store(group->loop ? OGG_LOOPING : OGG_PLAYING);
        const int64_t total = ov_pcm_total(&channel->decoder->file, -1);
        // An unknown length becomes INT64_MAX, so the wrap, the seek guard and AfterBlock's loop
        // cap all leave the channel alone.
        channel->loopLength = total > 0 ? total : INT64_MAX;
        channel->half = 0;
        // Only the first opened channel sets the group's format and rate; every other channel's
        // samples are mixed with that layout.
        if (first) {
            group->format = OggDecoder_Channels(channel->decoder) == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            group->frequency = OggDecoder_Rate(channel->decoder);
            first = false;
        }
    }
    // playing is set before decoding because AfterBlock may clear it again if every channel ends
    // at once.
    group->playing.store(true);
    DecodeAll(group, 0, reporter);
    alBufferData(group->buffers[0], group->format, GroupHalf(group, 0), kOggHalfBytes, group->frequency);
    DecodeAll(group, 1, reporter);
    alBufferData(group->buffers[1], group->format, GroupHalf(group, 1), kOggHalfBytes, group->frequency);
    // Both halves are queued before play, so the source starts with 32 KB ahead of it.
    alSourceQueueBuffers(group->source, 2, group->buffers);
    alSourcePlay(group->source);
    // This raises the gain from the 0 that MakeGroupResources set, so the source is silent until
    // playback starts.
    alSourcef(group->source, AL_GAIN, 1.0f);
    // The first buffer the source finishes was filled from half 0, so refilling restarts there.
    group->half = 0;
    return true;
}

void Refill(SOggSyncGroup* group, OggReporter& reporter)
{
    // Acts only while the source plays, or after it has stopped on an underrun while some channel
    // is still decoding.
    const ALint state = StateOf(group->source);
    bool inUse = false;
    for (int32_t i = 0; i < group->added; ++i)
        if (group->channels[i].mode.load() != OGG_IDLE) inUse = true;
    if (state != AL_PLAYING && !(state == AL_STOPPED && inUse)) return;
    ALint processed = 0;
    alGetSourcei(group->source, AL_BUFFERS_PROCESSED, &processed);
    // Each finished buffer is unqueued, refilled from the current half and requeued, with the half
    // alternating, so the two buffers stay in play order.
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(group->source, 1, &buffer);
        DecodeAll(group, group->half, reporter);
        alBufferData(buffer, group->format, GroupHalf(group, group->half), kOggHalfBytes, group->frequency);
        group->half ^= 1;
        alSourceQueueBuffers(group->source, 1, &buffer);
    }
    // A source that ran dry is restarted, and restarts counts this (the debug view's "fails").
    if (state == AL_STOPPED) {
        alSourcePlay(group->source);
        group->restarts.fetch_add(1);
    }
}

// OGG_PASS_AGAIN runs the next pass at once. Otherwise the thread sleeps the rest of 16 ms; e.g. a
// 4 ms pass sleeps 12.
int SyncThreadMain(Thread* thread)
{
    auto* group = static_cast<SOggSyncGroup*>(thread->argument);
    for (;;) {
        const int64_t start = Timing_Time();
        const int32_t next = Ogg_SyncPass(group);
        if (next == OGG_PASS_END) break;
        if (next == OGG_PASS_AGAIN) continue;
        const int64_t left = (kPassMicros - (Timing_Time() - start)) / 1000;
        if (left > 0) Thread::Sleep(static_cast<int>(left));
    }
    return 0;
}

// Memory, lock and mixer objects of a new group; false when they cannot be had.
bool MakeGroupResources(SOggSyncGroup* group)
{
    // Each channel gets its own two halves of scratch pcm, into which DecodeBlock reads before
    // mixing.
    group->channels = new SOggChannel[size_t(group->capacity)];
    for (int32_t i = 0; i < group->capacity; ++i) {
        SOggChannel& channel = group->channels[i];
        channel.channelIndex = -1;
        channel.pcm = static_cast<uint8_t*>(MemoryManager::Alloc(2 * kOggHalfBytes, __FILE__, __LINE__, true));
        channel.initialised = true;
    }
    group->pcmBlock = static_cast<uint8_t*>(MemoryManager::Alloc(kGroupMemoryBytes, __FILE__, __LINE__, true));
    // The block is 2 * kOggHalfBytes + 127 bytes, so rounding up to the next 128-byte boundary
    // still leaves room for both halves.
    group->pcm = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(group->pcmBlock) + 127) & ~uintptr_t(127));
    // 16 bytes per channel; Ogg_SyncPass writes only the first, the channel's command.
    group->snapshot = new uint8_t[size_t(group->capacity) * 16]();
    group->lock = new Mutex("OggMutex");
    alGenSources(1, &group->source);
    Audio_ResetSource(group->source);
    alSourcef(group->source, AL_GAIN, 0.0f);
    alSourcei(group->source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(group->source, AL_SOURCE_NONSPATIAL, 1);
    alGenBuffers(2, group->buffers);
    // usable depends only on getting a source; PlayInGroup and polling passes require it.
    group->usable = group->source != 0;
    return group->usable;
}

}  // namespace

// For example, from 1 to 0 over 4 samples uses gains 1, 0.75, 0.5 and 0.25. The last sample stops
// short of to, and the next block starts from it.
void Ogg_MixIntoGroup(int16_t* destination, const int16_t* samples, int32_t count, float from, float to)
{
    if (count <= 0) return;
    const float step = (to - from) / static_cast<float>(count);
    for (int32_t i = 0; i < count; ++i) {
        const float gain = from + step * static_cast<float>(i);
        int32_t sum = destination[i] + static_cast<int32_t>(samples[i] * gain);
        if (sum > 32767) sum = 32767;
        // Sums are clamped to -32767..32767, so -32768 never appears.
        if (sum < -32767) sum = -32767;
        destination[i] = static_cast<int16_t>(sum);
    }
}

SOggSyncGroup::SOggSyncGroup() = default;

// delete[] runs each channel's destructor; mixer objects are deleted only if they were made.
SOggSyncGroup::~SOggSyncGroup()
{
    delete[] channels;
    if (source != 0) alDeleteSources(1, &source);
    if (buffers[0] != 0 || buffers[1] != 0) alDeleteBuffers(2, buffers);
    MemoryManager::Free(pcmBlock);
    delete[] snapshot;
    delete lock;
}

int32_t Ogg_SyncPass(SOggSyncGroup* group)
{
    // Errors found in the pass go into the group's text under its lock, and the main thread writes
    // them out.
    OggTextReporter reporter(group->errorText, group->lock, &group->error);
    bool play, stop, pause, resume;
    {
        // Under the lock, the pass takes and clears the requests, copies each command, freezes
        // each gain for the pass and moves a pending sound to the channel when PLAY is set.
        MutexLock guard(group->lock);
        play = group->playRequest;
        stop = group->stopRequest;
        pause = group->pauseRequest;
        resume = group->resumeRequest;
        group->playRequest = group->stopRequest = group->pauseRequest = group->resumeRequest = false;
        for (int32_t i = 0; i < group->capacity; ++i) {
            SOggChannel& channel = group->channels[i];
            group->snapshot[i * 16] = channel.command;
            channel.passGain = channel.targetGain;
            if (channel.command & OGG_CMD_PLAY) {
                channel.sound = channel.pendingSound;
                channel.pendingSound = nullptr;
            }
            channel.command = 0;
        }
    }
    // A failed group or a stop request closes every channel and ends the thread.
    if (group->failed.load() || group->thread.IsStopRequested()) {
        StopAllChannels(group);
        group->playing.store(false);
        return OGG_PASS_END;
    }
    if (play) {
        // A play request while the source plays is reported and dropped, and the next pass runs at
        // once.
        if (StateOf(group->source) == AL_PLAYING) {
            reporter.Report("OggSyncThread already playing, ignoring new play request\n");
            return OGG_PASS_AGAIN;
        }
        // A failed open has set failed, so the next pass, run at once, ends the thread.
        if (!StartPlaying(group, reporter)) return OGG_PASS_AGAIN;
    }
    // A stop in the same snapshot as a play follows it, so the play does not survive.
    if (stop) {
        StopAllChannels(group);
        group->playing.store(false);
    }
    Refill(group, reporter);
    if (pause && StateOf(group->source) == AL_PLAYING) alSourcePause(group->source);
    if (resume && StateOf(group->source) == AL_PAUSED) alSourcePlay(group->source);
    return OGG_PASS_PACED;
}

// ---------------------------------------------------------------- COggAudio's groups

SOggSyncGroup* COggAudio::SyncGroup(int32_t group) const
{
    return group >= 0 && group < static_cast<int32_t>(m_groups.size()) ? m_groups[size_t(group)] : nullptr;
}

int32_t COggAudio::CreateSyncGroup(bool loop)
{
    // The first free slot is reused; only when none is free does the list grow.
    int32_t slot = 0;
    while (slot < static_cast<int32_t>(m_groups.size()) && m_groups[size_t(slot)])
        ++slot;
    if (slot == static_cast<int32_t>(m_groups.size())) m_groups.push_back(nullptr);
    auto* group = new SOggSyncGroup();
    group->index = slot;
    // Each group can hold M / N sounds, the same as one thread's channel count.
    group->capacity = m_threadCount > 0 ? m_channelCount / m_threadCount : 0;
    group->isGroup = true;
    group->loop = loop;
    m_groups[size_t(slot)] = group;
    // Without capacity or resources the slot still holds the group, but it is not usable, so
    // PlayInGroup refuses it.
    if (group->capacity <= 0 || !MakeGroupResources(group)) return slot;
    group->started = true;
    // While polling, no thread is started; UpdateSyncGroups runs the passes.
    if (Polling()) return slot;
    // When the thread cannot start, a bare record takes the slot. It has no lock, so Request,
    // UpdateSyncGroups and the debug view skip it.
    if (!group->thread.Start(&SyncThreadMain, group, "Ogg Sync Thread", 0)) {
        g_DebugConsole->Output("Error %d creating ogg thread\n", group->thread.lastError);
        // The record keeps its slot, without a thread or anything to play with.
        auto* bare = new SOggSyncGroup();
        bare->index = slot;
        bare->loop = loop;
        delete group;
        m_groups[size_t(slot)] = bare;
    }
    return slot;
}

void COggAudio::DestroySyncGroup(int32_t index)
{
    SOggSyncGroup* group = SyncGroup(index);
    if (!group) return;
    // With a running thread the stop is awaited. Otherwise one last pass on this thread sees the
    // stop request and closes the channels.
    group->thread.RequestStop();
    if (group->thread.running.load())
        group->thread.WaitForExit();
    else if (group->usable)
        Ogg_SyncPass(group);
    // Pending errors are written out before the record and its text are freed.
    if (group->lock) Ogg_FlushErrors(group->errorText, group->lock, &group->error, group->index);
    delete group;
    m_groups[size_t(index)] = nullptr;
}

void COggAudio::DestroyAllSyncGroups()
{
    for (int32_t i = 0; i < static_cast<int32_t>(m_groups.size()); ++i)
        DestroySyncGroup(i);
    // Clears the list after each group has been destroyed, so no free slots are left behind.
    m_groups.clear();
}

int32_t COggAudio::PlayInGroup(SoundAsset* sound, int32_t index)
{
    SOggSyncGroup* group = SyncGroup(index);
    if (!group || !group->usable) return -1;
    // Sounds fill slots in order, and a slot is not reused while the group lives.
    const int32_t slot = group->added;
    if (slot >= group->capacity) {
        g_DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        // A full group is reported on the console and the sound is not added.
        return slot;
    }
    group->added += 1;
    SOggChannel& channel = group->channels[slot];
    MutexLock guard(group->lock);
    channel.active = true;
    // The next pass moves pendingSound into sound and starts it with the rest on the next play
    // request.
    channel.command = OGG_CMD_PLAY;
    channel.seekSeconds = 0.0f;
    channel.playMask = 1;
    channel.pendingSound = sound;
    channel.targetGain = sound->gain;
    return slot;
}

namespace {

template <typename Change>
void Request(SOggSyncGroup* group, Change&& change)
{
    // A missing group, or one without a lock, ignores every request.
    if (!group || !group->lock) return;
    MutexLock guard(group->lock);
    change(group);
}

}  // namespace

void COggAudio::StartSyncGroup(int32_t index)
{
    Request(SyncGroup(index), [](SOggSyncGroup* group) {
        // An empty group ignores play. playing is set at once, so IsSyncGroupPlaying is true
        // before the thread acts.
        if (group->added == 0) return;
        group->playRequest = true;
        group->playing.store(true);
    });
}

void COggAudio::StopSyncGroup(int32_t index)
{
    Request(SyncGroup(index), [](SOggSyncGroup* group) {
        group->stopRequest = true;
        group->playing.store(false);
    });
}

void COggAudio::PauseSyncGroup(int32_t index)
{
    Request(SyncGroup(index), [](SOggSyncGroup* group) { group->pauseRequest = true; });
}

void COggAudio::ResumeSyncGroup(int32_t index)
{
    Request(SyncGroup(index), [](SOggSyncGroup* group) { group->resumeRequest = true; });
}

bool COggAudio::IsSyncGroupPlaying(int32_t index)
{
    const SOggSyncGroup* group = SyncGroup(index);
    return group && group->playing.load();
}

// The position is the frames decoded into halves plus the source's offset, divided by the first
// channel's rate; e.g. 88200 frames at 44100 Hz give 2.0 seconds. A missing group gives -1.
double COggAudio::GetSyncGroupTrackPos(int32_t index)
{
    SOggSyncGroup* group = SyncGroup(index);
    if (!group) return -1.0;
    SoundAsset* sound = nullptr;
    if (group->lock && group->channels && group->capacity > 0) {
        MutexLock guard(group->lock);
        sound = group->channels[0].sound ? group->channels[0].sound : group->channels[0].pendingSound;
    }
    double frequency = 44100.0;
    if (sound) {
        if (sound->sampleRate == 0) ReadSoundInfo(sound);
        if (sound->sampleRate > 0) frequency = sound->sampleRate;
    }
    ALint offset = 0;
    if (group->source) alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
    return (double(group->syncPosition.load()) + offset) / frequency;
}

bool COggAudio::IsSoundInSyncGroup(const SoundAsset* sound)
{
    for (SOggSyncGroup* group : m_groups) {
        if (!group || !group->lock) continue;
        MutexLock guard(group->lock);
        for (int32_t i = 0; i < group->capacity; ++i) {
            const SOggChannel& channel = group->channels[i];
            // A sound counts while its channel is active or not idle, whether it is started or
            // still pending.
            if ((channel.active || channel.mode.load() != OGG_IDLE) &&
                (channel.sound == sound || channel.pendingSound == sound))
                return true;
        }
    }
    return false;
}

void COggAudio::UpdateSyncGroups(int64_t now)
{
    for (int32_t i = 0; i < static_cast<int32_t>(m_groups.size()); ++i) {
        SOggSyncGroup* group = m_groups[size_t(i)];
        if (!group || !group->lock) continue;
        {
            MutexLock guard(group->lock);
            // Gains are published on every update from the pending or current sound; each pass
            // freezes them in its snapshot.
            for (int32_t c = 0; c < group->added; ++c) {
                SOggChannel& channel = group->channels[c];
                const SoundAsset* sound = channel.pendingSound ? channel.pendingSound : channel.sound;
                if (sound) channel.targetGain = sound->gain;
            }
        }
        // A polling pass runs only for a usable group with no thread running that has not failed.
        if (Polling() && group->usable && !group->thread.running.load() && !group->failed.load() &&
            now - group->lastPoll > kPollMicros) {
            group->lastPoll = now;
            Ogg_SyncPass(group);
        }
        Ogg_FlushErrors(group->errorText, group->lock, &group->error, group->index);
        // A failed group is destroyed here, after its errors have been written out.
        if (group->failed.load()) DestroySyncGroup(i);
    }
}

// ---------------------------------------------------------------- debug view

std::vector<ALuDebugItem> COggAudio::DebugView(const ALuDebugLayout& layout)
{
    std::vector<ALuDebugItem> items;
    // -1 chooses no group, so nothing is drawn.
    if (m_debugGroup == -1) return items;
    constexpr uint32_t kOutline = 0xFF000000;
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    const float L = layout.lineHeight;
    char text[256];
    SOggSyncGroup* group = SyncGroup(m_debugGroup);
    // A missing or bare group shows only the count.
    if (!group || !group->lock) {
        std::snprintf(text, sizeof(text), "Audio Sync Count %d", SyncGroupCount());
        ALu_AddDebugText(items, 10.0f, 100.0f, kOutline, kWhite, text);
        return items;
    }
    std::snprintf(text, sizeof(text), "Audio Sync Count %d Debug %d, %d channels, %d fails", SyncGroupCount(),
                  m_debugGroup, group->added.load(), group->restarts.load());
    ALu_AddDebugText(items, 10.0f, 100.0f, kOutline, kWhite, text);
    float y = 100.0f + 2.0f * L;
    ALint queued = 0, sampleOffset = 0;
    alGetSourcei(group->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(group->source, AL_SAMPLE_OFFSET, &sampleOffset);
    const int32_t channels = group->format == AL_FORMAT_MONO16 ? 1 : 2;
    // One box for each queued buffer, 105 units apart. The first box carries a marker at the
    // source's offset, e.g. offset 2048 in stereo is 2048 * 4 / 16384 of the width, or 50 units.
    for (ALint b = 0; b < queued; ++b) {
        const float x = 10.0f + 105.0f * static_cast<float>(b);
        ALu_AddDebugRect(items, x, y, 100.0f, L, kWhite);
        if (b == 0)
            ALu_AddDebugRect(items, x + static_cast<float>(sampleOffset) * 100.0f * 2.0f * channels / kOggHalfBytes, y,
                             1.0f, L, 0xFF0000FF);
    }
    std::snprintf(text, sizeof(text), "%d buffers queued", queued);
    ALu_AddDebugText(items, 10.0f, y, kOutline, kWhite, text);
    y += 2.0f * L;
    const ALint state = StateOf(group->source);
    for (int32_t i = 0; i < group->added; ++i) {
        SOggChannel& channel = group->channels[i];
        const SoundAsset* sound;
        {
            // The sound is read under the lock because the pass may swap it.
            MutexLock guard(group->lock);
            sound = channel.sound;
        }
        const bool live = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
        const int64_t total = live && channel.decoder ? ov_pcm_total(&channel.decoder->file, -1) : 0;
        // A loop length of 0 or less is shown against 1, so the modulo never divides by zero.
        const int64_t loop = channel.loopLength > 0 ? channel.loopLength : 1;
        std::snprintf(text, sizeof(text), "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                      sound && sound->fileName ? sound->fileName : "NULL", static_cast<long long>(total),
                      sound ? sound->channels : 1, sound ? sound->sampleRate : 44100,
                      static_cast<long long>(channel.loopLength),
                      static_cast<long long>(group->syncPosition.load() % loop));
        uint32_t colour;
        if (state == AL_INITIAL)
            colour = 0xFF00FFFF;
        else if (state == AL_PAUSED)
            colour = 0xFFFF0000;
        else if (state == AL_STOPPED)
            colour = 0xFFFF00FF;
        else
            colour = sound && sound->gain > 0.01f ? 0xFF00FF00 : 0xFF0000FF;
        ALu_AddDebugText(items, 10.0f, y, kOutline, colour, text);
        y += L;
    }
    return items;
}
