// Sound assets and the sound id space.
//
// Every playable sound is a SoundAsset in one of four tables, and every sound
// or voice is named by one integer: 0.. the game's sound assets (the "SOND"
// chunk), 100000.. buffer sounds, 200000.. play queues, 300000.. streams
// (all three made at run time, AudioQueue.h), 400000.. voices (AudioVoice.h).
//
// The bytes of a sound are never copied: WAV images and compressed Ogg data
// stay inside the loaded game data file (or a loaded audio group file) and
// the mixer buffers made from them point there. Only sounds decoded whole at
// load own new memory, through their mixer buffer.
//
// The chunk readers take the chunk body and the file it lies in, and check
// every offset and length against that file before using it.
#pragma once
#include "core/CArray.h"

#include <cstdint>
#include <string>

struct AudioVoice;

constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kPlayQueueBase = 200000;
constexpr int32_t kStreamBase = 300000;
constexpr int32_t kVoiceBase = 400000;

inline bool Audio_IsBufferSoundId(int32_t id) { return id >= kBufferSoundBase && id < kPlayQueueBase; }
inline bool Audio_IsPlayQueueId(int32_t id) { return id >= kPlayQueueBase && id < kStreamBase; }
inline bool Audio_IsStreamId(int32_t id) { return id >= kStreamBase && id < kVoiceBase; }
inline bool Audio_IsVoiceId(int32_t id) { return id >= kVoiceBase; }

// A timed linear change of a gain: while end > 0 the gain moves from
// startGain to targetGain between start and end (microseconds of the tick
// clock); end 0 means no fade.
struct AudioFade {
    float startGain = 0.0f;
    float targetGain = 0.0f;
    int64_t start = 0;
    int64_t end = 0;

    void Begin(float from, float to, int64_t now, int64_t durationMicros)
    {
        startGain = from;
        targetGain = to;
        start = now;
        end = now + durationMicros;
    }
    bool Running() const { return end > 0; }
    // The gain at tick time now (the fade ends once now passes its end).
    void Advance(float& gain, int64_t now);
};

struct SoundAsset {
    SoundAsset() = default;
    // Frees the names and deletes the mixer buffer when it still exists.
    ~SoundAsset();
    SoundAsset(const SoundAsset&) = delete;
    SoundAsset& operator=(const SoundAsset&) = delete;

    bool IsOgg() const { return streamed || compressed; }
    bool HasMixerBuffer() const { return mixerBuffer > 0; }
    // Deletes the mixer buffer when there is one; the field becomes -1.
    void ReleaseMixerBuffer();

    char* fileName = nullptr;  // the SOND file name; for a stream its full path
    float gain = 1.0f;
    float pitch = 1.0f;
    // The stored data: the bytes of the sound's AUDO entry (its byte count
    // was checked against the file), or none.
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    int32_t bufferIndex = 0;  // buffer sounds: the binary buffer they read
    int32_t audioIndex = 0;   // entry in the AUDO table
    int32_t mixerBuffer = -1;
    AudioFade fade;
    uint8_t streamed = 0;
    uint8_t compressed = 0;
    uint8_t decompressOnLoad = 0;
    uint8_t deleted = 0;
    // The Ogg bytes a compressed sound is decoded from while it plays.
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    char* resolvedPath = nullptr;  // streamed sounds: the file, found on first need
    float length = 0.0f;           // seconds; 0 or less: not known yet
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startOffset = 0.0f;  // seconds: where the next play starts
    int32_t group = 0;
    int32_t queueFormat = 0;  // play queues: 1 buffer_u8, 4 buffer_s16
    int32_t queueLayout = 0;  // 0 mono, 1 stereo, 2 3d
    AudioVoice* queueVoice = nullptr;
    uint8_t isPlayQueue = 0;
};

struct AudioSoundState {
    cARRAY_CLASS<SoundAsset> bufferSounds;
    cARRAY_CLASS<SoundAsset> playQueues;
    // The four tables.
    cARRAY_CLASS<SoundAsset> assets;
    cARRAY_CLASS<SoundAsset> streams;
};
extern AudioSoundState g_AudioSoundState;

// A chunk of a loaded file: its body and the whole file its offsets count from.
struct AudioChunk {
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    const uint8_t* file = nullptr;
    uint32_t fileSize = 0;
};

// "SOND": the asset table and its names. False (with the reason in *error)
// for a damaged chunk: a table or entry outside the chunk or the file, or a
// name that does not end inside the file. An entry offset of 0 leaves the
// slot empty; a name offset of 0 leaves the asset without a name.
bool Audio_Load(const AudioChunk& chunk, std::string* error);
// "AGRP": the audio group count and names (AudioGroup.h). False for a damaged chunk.
bool AudioGroup_Load(const AudioChunk& chunk, std::string* error);
// "AUDO" of the game file (group 0) or of an audio group file: points the
// sounds of that group at their entries. False when the entry table itself
// does not fit the chunk; an entry outside the file leaves its sound without
// data (logged on the runner console).
bool Audio_WAVs(const AudioChunk& chunk, int32_t group, std::string* error);

// Frees the assets, their names and the audio groups (a new load, or the
// game data going away).
void Audio_FreeSounds();

// PrepareGame: the sounds of group 0 become playable.
void Audio_PrepareSounds();
// The audio group loader: the sounds of a group become playable, counting
// progress for the group.
void Audio_PrepareGroupSounds(int32_t group);
void Audio_PrepareSoundData(SoundAsset* sound, int32_t group);

// The sound of an id, or null: 0 <= id < asset count, 100000 + slot,
// 200000 + slot, 300000 + slot (null once the stream is destroyed).
SoundAsset* Audio_GetSound(int32_t id);
// The asset with that exact name (the last of several), -1 when none.
int32_t Audio_FindSoundByName(const char* name);
// The name of an asset index, or null.
const char* Audio_GetSoundName(int32_t index);
int32_t Audio_SoundCount();
// False when an active voice plays a sound of the group.
bool Audio_GroupHasNoVoices(int32_t group);
// audio_exists: a live voice, an occupied stream, queue or asset slot.
bool Audio_Exists(int32_t id);
// audio_get_type: -1 for no sound, 1 streamed, else 0.
int32_t Audio_GetType(int32_t id);
// audio_get_name: the asset's name (a voice counts as its sound), else "<undefined>".
const char* Audio_GetName(int32_t id);
