// Ogg Vorbis playback: whole decodes, streaming and sync groups.
//
// Compressed sounds live in memory (inside the game or audio group files) or
// in files of their own (streamed sounds and streams). COggAudio plays them:
//  - DecompressOgg decodes a whole sound into one mixer buffer at load;
//  - streaming: the voice on channel c plays through two 16 KB halves of PCM
//    on its own source, decoded by streaming thread c mod N ("OggThread"),
//    which refills each half once the mixer has played it;
//  - sync groups: several streams decoded in lock-step, summed with gain
//    ramps and clamping, and played on one source of the group's own by an
//    "Ogg Sync Thread".
// The main thread only writes commands (under the owning record's
// "OggMutex"); the threads take them as a snapshot at the start of each
// pass. When a thread cannot be started the process switches to polling:
// every pass then runs on the main thread from Update, at most every 16 ms.
#pragma once
#include "audio/mixer/AL.h"
#include "host/StateFields.h"
#include "core/Thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Mutex;
struct SoundAsset;
struct AudioVoice;
struct ALuDebugItem;
struct ALuDebugLayout;
struct OggDecoder;

constexpr int32_t kOggHalfBytes = 0x4000;

// Channel modes.
enum OggMode : int32_t {
    OGG_IDLE = 0,
    OGG_PLAYING = 1,
    OGG_LOOPING = 2,
    OGG_ENDING = 3,
};

// Command bits written by the main thread.
enum OggCommand : uint8_t {
    OGG_CMD_PLAY = 1,
    OGG_CMD_LOOP = 2,
    OGG_CMD_PAUSED = 4,
    OGG_CMD_STOP = 8,  // the whole byte equals 8
    OGG_CMD_SEEK = 0x10,
};

struct SOggChannel {
    SOggChannel();
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    OggDecoder* decoder = nullptr;  // the open stream, or null
    uint8_t* pcm = nullptr;         // two halves of kOggHalfBytes
    int32_t half = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;  // 0 for a sync-group channel
    int32_t channelIndex = -1;
    SoundAsset* sound = nullptr;
    AudioVoice* voice = nullptr;
    std::atomic<int32_t> mode{OGG_IDLE};
    bool initialised = false;
    bool active = false;  // under the lock
    uint8_t command = 0;  // under the lock
    SoundAsset* pendingSound = nullptr;
    AudioVoice* pendingVoice = nullptr;
    uint32_t playMask = 1;
    std::atomic<int32_t> buffersDone{0};
    int32_t seekMilliseconds = 0;
    float seekSeconds = 0.0f;  // under the lock
    // Where the stream last started (seconds): the track position counts from it.
    std::atomic<float> startTime{0.0f};
    float lastGain = 1.0f;
    // Sync groups: the sound's gain as the main thread last published it
    // (under the group's lock); a block ramps from lastGain to it.
    float targetGain = 1.0f;
    float passGain = 1.0f;  // targetGain as the pass's snapshot took it
    int64_t samplePosition = 0;
    int64_t loopLength = INT64_MAX;
};

// One streaming thread and the channels it serves (t, t + N, t + 2N, ...).
struct SOggThread {
    SOggThread();
    ~SOggThread();
    SOggThread(const SOggThread&) = delete;
    SOggThread& operator=(const SOggThread&) = delete;

    int64_t lastPoll = 0;
    char errorText[2048] = {};
    bool error = false;
    bool started = false;
    SOggChannel* channels = nullptr;
    int32_t channelCount = 0;
    int32_t firstChannel = 0;
    uint8_t* snapshot = nullptr;  // 16 bytes per channel, the first used
    Mutex* lock = nullptr;        // "OggMutex"
    Thread thread;
};

struct SOggSyncGroup {
    SOggSyncGroup();
    ~SOggSyncGroup();
    SOggSyncGroup(const SOggSyncGroup&) = delete;
    SOggSyncGroup& operator=(const SOggSyncGroup&) = delete;

    char errorText[2048] = {};
    bool error = false;  // errorText holds lines to write out
    std::atomic<bool> failed{false};
    bool stopThread = false;
    bool started = false;
    SOggChannel* channels = nullptr;
    int32_t capacity = 0;
    std::atomic<int32_t> added{0};  // written by the main thread, read by the group's thread
    int32_t index = 0;
    std::atomic<int64_t> syncPosition{0};
    std::atomic<int32_t> restarts{0};
    int32_t frequency = 44100;
    ALenum format = AL_FORMAT_STEREO16;
    uint8_t* snapshot = nullptr;
    Mutex* lock = nullptr;  // "OggMutex"
    Thread thread;
    // Requests and flags; the requests are written under the lock.
    bool isGroup = true;
    bool stopRequest = false;
    bool playRequest = false;
    bool pauseRequest = false;
    bool resumeRequest = false;
    bool loop = false;
    std::atomic<bool> playing{false};
    int64_t lastPoll = 0;
    uint8_t* pcmBlock = nullptr;  // as allocated
    uint8_t* pcm = nullptr;       // aligned to 128 bytes: two halves
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int32_t half = 0;
    bool usable = false;  // memory, lock and mixer objects exist
};

class COggAudio {
public:
    // Stores N and M - M mod N and creates N empty thread records.
    void Init(int32_t threads, int32_t channels);
    // Starts a sound on the voice's channel (group -1) or adds it to a sync
    // group. The channel's slot (c / N) or the group's slot; -1 on failure.
    int32_t PlaySound(SoundAsset* sound, AudioVoice* voice, int32_t group);
    void StopSound(int32_t channel);
    void PauseSound(int32_t channel);
    void ResumeSound(int32_t channel, AudioVoice* voice);
    void SetTrackPos(int32_t channel, float seconds);
    // Fills length, rate, channel count and total samples of a sound.
    void ReadSoundInfo(SoundAsset* sound);

    int32_t CreateSyncGroup(bool loop);
    void DestroySyncGroup(int32_t group);
    void StartSyncGroup(int32_t group);
    void StopSyncGroup(int32_t group);
    void PauseSyncGroup(int32_t group);
    void ResumeSyncGroup(int32_t group);
    bool IsSyncGroupPlaying(int32_t group);
    double GetSyncGroupTrackPos(int32_t group);
    int32_t SyncGroupCount() const { return static_cast<int32_t>(m_groups.size()); }
    SOggSyncGroup* SyncGroup(int32_t group) const;

    // The streaming channel of voice channel c (group -1), or the group's
    // channel with that channel index; null when there is none.
    SOggChannel* GetChannel(int32_t channel, int32_t group);
    // Whether any started thread's or sync group's channel holds the sound.
    bool IsSoundInUse(const SoundAsset* sound);

    void SetDebugSyncGroup(int32_t group) { m_debugGroup = group; }
    int32_t DebugSyncGroup() const { return m_debugGroup; }
    // The view of the sync group chosen for debugging (none: nothing).
    std::vector<ALuDebugItem> DebugView(const ALuDebugLayout& layout);

    // Once per audio tick (and after each step stage while polling).
    void Update();
    // Stops every thread and frees the records, then every sync group.
    void Shutdown();

    int32_t ThreadCount() const { return m_threadCount; }
    int32_t ChannelCount() const { return m_channelCount; }
    SOggThread* ThreadRecord(int32_t t) const;

    // Polling: every pass on the main thread from Update. Switched on for the
    // process when a thread cannot be started; tests switch it on to stream
    // on a fake clock.
    static void SetPolling(bool on);
    static bool Polling();

    // The player's threads, groups and counts, for the restart check.
    friend void WriteStateFields(StateFields& out, const COggAudio& audio)
    {
        KILN_STATE_CLASS_FIELDS(out, audio, m_threads, m_groups, m_threadCount, m_channelCount, m_debugGroup);
    }

private:
    SOggThread* StartedThreadFor(int32_t channel);
    bool StartThread(SOggThread* record);
    int32_t PlayInGroup(SoundAsset* sound, int32_t group);
    bool IsSoundInSyncGroup(const SoundAsset* sound);
    // Gains published to the groups, polling passes, failed groups destroyed.
    void UpdateSyncGroups(int64_t now);
    void DestroyAllSyncGroups();

    std::vector<SOggThread*> m_threads;
    std::vector<SOggSyncGroup*> m_groups;  // null: a free slot
    int32_t m_threadCount = 0;
    int32_t m_channelCount = 0;
    int32_t m_debugGroup = 0;
};

struct AudioOggState {
    COggAudio player;
};
extern AudioOggState g_AudioOggState;

// Decodes a whole sound held in memory into one mixer buffer that owns the
// samples; the buffer name, or 0.
ALuint DecompressOgg(SoundAsset* sound);

// The decoder behind channels and whole decodes, over memory or a file.
// Opening checks the stream; reads give 16-bit little-endian interleaved
// samples.
struct OggStreamInfo {
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t totalSamples = 0;  // frames; -1 when not known
};
// A whole stream in memory decoded into 16-bit samples; false (with
// nothing decoded) when it cannot be opened. At most maxBytes are kept.
bool OggDecode_Memory(const uint8_t* data, uint32_t size, std::vector<int16_t>* samples, OggStreamInfo* info,
                      uint64_t maxBytes = 64u * 1024u * 1024u);

// The whole-stream memory datasource, exposed for its seek rule: SEEK_END
// counts from the end (size + offset), positions below 0 are refused (-1,
// position kept) and positions past the end are clamped to it (-1).
struct OggMemorySource {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t offset = 0;
};
size_t OggMemory_Read(void* destination, size_t size, size_t count, void* source);
int OggMemory_Seek(void* source, int64_t offset, int whence);
long OggMemory_Tell(void* source);

// The streaming pass of one thread record (what its thread runs every 16 ms);
// false once a stop request has been handled.
bool Ogg_ThreadPass(SOggThread* record);
// The pass of a sync group: what its thread does next.
enum OggPassResult : int32_t {
    OGG_PASS_END = 0,    // stopped or failed: the thread ends
    OGG_PASS_PACED = 1,  // the next pass after the 16 ms pacing
    OGG_PASS_AGAIN = 2,  // the next pass at once
};
int32_t Ogg_SyncPass(SOggSyncGroup* group);

// Adds n bytes of a channel's 16-bit samples into a sync group's half with a
// linear gain ramp from `from` to `to`, clamping each sum to -32767..32767.
void Ogg_MixIntoGroup(int16_t* destination, const int16_t* samples, int32_t count, float from, float to);
