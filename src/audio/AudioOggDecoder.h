// The Ogg player's decoder over memory or a file, and the way its threads
// report errors. Internal to src/audio (AudioOgg.cpp, AudioOggSync.cpp).
#pragma once
#include "audio/AudioOgg.h"

#include <tremor/ivorbisfile.h>

#include <cstdarg>

struct SoundAsset;
struct HostFile;

struct OggDecoder {
    OggVorbis_File file{};
    vorbis_info* info = nullptr;
    OggMemorySource memory;
    HostFile* handle = nullptr;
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
// The stream's channel count and rate (1 and 44100 while unknown).
int32_t OggDecoder_Channels(const OggDecoder* decoder);
int32_t OggDecoder_Rate(const OggDecoder* decoder);
// Writes the errors a record gathered on the runner console, prefixed, and clears them.
void Ogg_FlushErrors(char* text, Mutex* lock, bool* flag, int32_t firstChannel);
// Unqueues every processed buffer of a source.
void Ogg_UnqueueProcessed(ALuint source);
