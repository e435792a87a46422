// The Ogg player's decoder over memory or a file, and the way its threads
// report errors. Internal to src/audio (AudioOgg.cpp, AudioOggSync.cpp).
#pragma once
#include "audio/AudioOgg.h"

// The header's own stdio callbacks would be unused statics here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdarg>
#include <cstdint>

struct SoundAsset;
struct HostFile;

struct OggDecoder {
    OggVorbis_File file{};
    vorbis_info* info = nullptr;
    OggMemorySource memory;
    HostFile* handle = nullptr;
    // The most channels of any link of the stream: what a read must leave
    // room for before it knows which link it reads from.
    int32_t widestLink = 1;
};

// Where decoder errors go: the runner console on the main thread, a
// record's error text on its thread (written out by the main thread).
class OggReporter {
public:
    virtual ~OggReporter() = default;
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    virtual void Write(const char* text) = 0;
};

class OggConsoleReporter : public OggReporter {
protected:
    void Write(const char* text) override;
};

// Appends to a 2048-byte error text under its lock and raises the flag;
// what does not fit is dropped.
class OggTextReporter : public OggReporter {
public:
    OggTextReporter(char* text, Mutex* lock, bool* flag) : m_text(text), m_lock(lock), m_flag(flag) {}

protected:
    void Write(const char* text) override;

private:
    char* m_text;
    Mutex* m_lock;
    bool* m_flag;
};

// The stream of a sound: its file for a streamed sound (the resolved path),
// its bytes in memory otherwise. Null (reported) when it cannot be opened.
OggDecoder* OggDecoder_OpenSound(const SoundAsset* sound, OggReporter& reporter);
OggDecoder* OggDecoder_OpenMemory(const uint8_t* data, uint32_t size, int* error);
void OggDecoder_Close(OggDecoder* decoder);
// Reads 16-bit interleaved samples of the current link, whole frames, at
// most `bytes`; the bytes written, 0 at the end of the stream, or the
// decoder's (negative) error.
long OggDecoder_Read(OggDecoder* decoder, void* destination, int bytes);
// Seeks to a time in milliseconds counted over every link, landing on the
// sample that time falls in (truncated); 0 or the decoder's error.
int OggDecoder_TimeSeek(OggDecoder* decoder, int64_t milliseconds);
// The decoder's float channels as 16-bit interleaved samples: full scale at
// +-1, rounded to nearest, clamped, a value that is not a number as 0.
void Ogg_FloatToPcm16(const float* const* planes, int32_t channels, int32_t frames, int16_t* out);
// The stream's channel count and rate (1 and 44100 while unknown).
int32_t OggDecoder_Channels(const OggDecoder* decoder);
int32_t OggDecoder_Rate(const OggDecoder* decoder);
// Writes the errors a record gathered on the runner console, prefixed, and clears them.
void Ogg_FlushErrors(char* text, Mutex* lock, bool* flag, int32_t firstChannel);
// Unqueues every processed buffer of a source.
void Ogg_UnqueueProcessed(ALuint source);
