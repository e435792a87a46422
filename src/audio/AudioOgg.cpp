// The Ogg player: decoders, whole decodes and the streaming channels of the
// voices. Sync groups are in AudioOggSync.cpp.
#include "audio/AudioOgg.h"

#include "audio/Audio.h"
#include "audio/AudioOggDecoder.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "core/Timing.h"
#include "data/FileSandbox.h"
#include "host/HostFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The player's global state; its player member is what AudioGroup asks whether a sound is still in
// use.
AudioOggState g_AudioOggState;

namespace {

struct AudioOggFileState {
    // When true, no Ogg threads run, and COggAudio::Update drives Ogg_ThreadPass from the main
    // thread; StartThread sets it when a thread cannot be created.
    std::atomic<bool> polling{false};
};
AudioOggFileState s_state;
KILN_STATE_TYPE(AudioOggFileState, polling)

constexpr int32_t kSnapshotStride = 16;
// OggThreadMain spaces its passes to about 16 ms, so a pass taking 4 ms is followed by a 12 ms
// sleep.
constexpr int64_t kPassMicros = 16000;
// Under polling, the main thread runs a pass at most every 15 ms.
constexpr int64_t kPollMicros = 15000;
// A whole decode larger than this is refused as memory that cannot be had:
// a damaged stream may claim any length.
constexpr int64_t kMaxDecodedBytes = int64_t(1) << 30;

// ---- datasources

size_t FileRead(void* destination, size_t size, size_t count, void* source)
{
    auto* decoder = static_cast<OggDecoder*>(source);
    // Zero size or count reads nothing, which also keeps the next line from dividing by zero; the
    // result is whole items read.
    if (size == 0 || count == 0) return 0;
    return HostFile_Read(decoder->handle, destination, size * count) / size;
}

int FileSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* decoder = static_cast<OggDecoder*>(source);
    // Maps stdio whence to the host origin; an unknown whence is rejected on the next line before
    // any seek, and the 0 or -1 result is what vorbisfile expects.
    const HostSeek origin = whence == SEEK_SET ? HostSeek::Start
        : whence == SEEK_CUR                   ? HostSeek::Current
                                               : HostSeek::End;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    return HostFile_Seek(decoder->handle, offset, origin) < 0 ? -1 : 0;
}

// The decoder owns its file handle and closes it in OggDecoder_Close, so vorbisfile's close
// callback does nothing.
int NoClose(void*) { return 0; }

long FileTell(void* source) { return static_cast<long>(HostFile_Tell(static_cast<OggDecoder*>(source)->handle)); }

int MemorySeek(void* source, ogg_int64_t offset, int whence)
{
    return OggMemory_Seek(&static_cast<OggDecoder*>(source)->memory, offset, whence);
}
size_t MemoryRead(void* destination, size_t size, size_t count, void* source)
{
    return OggMemory_Read(destination, size, count, &static_cast<OggDecoder*>(source)->memory);
}
long MemoryTell(void* source) { return OggMemory_Tell(&static_cast<OggDecoder*>(source)->memory); }

// Both tables receive the decoder itself as the datasource, so each callback reaches its memory
// source or file handle through it.
const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, NoClose, MemoryTell};
const ov_callbacks kFileCallbacks = {FileRead, FileSeek, NoClose, FileTell};

void Opened(OggDecoder* decoder)
{
    // Opening a chained stream leaves it at the start of its last link;
    // every link plays from the first.
    if (ov_seekable(&decoder->file) && ov_pcm_tell(&decoder->file) != 0) ov_raw_seek(&decoder->file, 0);
    // info is the current link's description, used for channels and rate; widestLink becomes the
    // largest channel count over all links.
    decoder->info = ov_info(&decoder->file, -1);
    const long links = ov_streams(&decoder->file);
    for (long link = 0; link < links; ++link) {
        const vorbis_info* info = ov_info(&decoder->file, int(link));
        if (info && info->channels > decoder->widestLink) decoder->widestLink = info->channels;
    }
}

// One sample: the vector path's arithmetic, for what is left over.
inline int16_t FloatToPcm16(float value)
{
    // Scales, turns NaN (value != value) into 0, clamps and rounds: 0.5 gives 16384, while 1.0
    // scales to 32768 and clamps to 32767.
    value *= 32768.0f;
    if (value != value) return 0;
    if (value > 32767.0f) value = 32767.0f;
    if (value < -32768.0f) value = -32768.0f;
#if defined(__SSE2__)
    return static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(value)));
#else
    return static_cast<int16_t>(std::lrint(value));
#endif
}

#if defined(__SSE2__)
// Four samples scaled, cleared when not a number, clamped and rounded to
// nearest (the mode the processor runs in).
inline __m128i FloatToInt4(const float* from)
{
    const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(from), _mm_set1_ps(32768.0f));
    // cmpord is all ones only for lanes that are numbers, so the and zeroes any NaN lane before
    // clamping.
    const __m128 known = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(known, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvtps_epi32(clamped);
}
#endif

// ---- channels

ALenum FormatOf(const OggDecoder* decoder)
{
    // Any count other than one is sent as 16-bit stereo.
    return OggDecoder_Channels(decoder) == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// Fills the channel's current half and gives it to an AL buffer; the bytes
// read (0: nothing, the half toggled all the same).
int32_t FillBuffer(SOggChannel* channel, ALuint buffer, bool loop, OggReporter& reporter)
{
    // pcm holds two halves of kOggHalfBytes, and half picks the one filled now; every return path
    // toggles it, so successive fills alternate halves.
    uint8_t* half = channel->pcm + channel->half * kOggHalfBytes;
    int32_t got = 0;
    bool justWrapped = false;
    // Short reads accumulate until the half is full or the stream ends.
    while (got < kOggHalfBytes) {
        const long n = OggDecoder_Read(channel->decoder, half + got, kOggHalfBytes - got);
        if (n < 0) {
            reporter.Report("ov_read error: %d\n", static_cast<int>(n));
            channel->half ^= 1;
            return 0;
        }
        if (n == 0) {
            // A stream that gives nothing right after wrapping would wrap forever.
            if (!loop || justWrapped) break;
            // Looping wraps by seeking back to byte 0 and reading on in the same half.
            const int error = ov_raw_seek(&channel->decoder->file, 0);
            if (error != 0) {
                reporter.Report("ov_raw_seek error %d\n", error);
                // With looping off, the next zero read leaves the loop with what was gathered.
                loop = false;
                continue;
            }
            justWrapped = true;
            continue;
        }
        justWrapped = false;
        got += static_cast<int32_t>(n);
    }
    if (got == 0) {
        channel->half ^= 1;
        return 0;
    }
    // Only the gathered bytes go to AL: a stream ending 1000 bytes into the half gives a 1000-byte
    // buffer.
    alBufferData(buffer, FormatOf(channel->decoder), half, got, OggDecoder_Rate(channel->decoder));
    channel->half ^= 1;
    return got;
}

void CloseDecoder(SOggChannel* channel)
{
    OggDecoder_Close(channel->decoder);
    channel->decoder = nullptr;
}

void StopChannel(SOggChannel* channel)
{
    // An idle channel has no source or decoder state to undo; otherwise the source stops, its
    // processed buffers leave the queue and the decoder closes.
    if (channel->mode.load() == OGG_IDLE) return;
    alSourceStop(channel->source);
    Ogg_UnqueueProcessed(channel->source);
    CloseDecoder(channel);
    channel->mode.store(OGG_IDLE);
    channel->buffersDone.store(0);
}

// A play that arrived during the pass keeps the channel (and its voice) active.
void SetInactive(SOggChannel* channel, Mutex* lock, bool withVoice = false)
{
    // The lock is the thread record's mutex, held because the main thread writes command in
    // PlaySound.
    MutexLock guard(lock);
    if (channel->command & OGG_CMD_PLAY) return;
    channel->active = false;
    if (withVoice && channel->voice) channel->voice->SetActive(false);
}

// Fills both buffers from the current position and plays them; false when
// the first gave nothing.
bool FillAndPlay(SOggChannel* channel, OggReporter& reporter)
{
    // Looping is read from mode, so StartChannel sets mode before this runs.
    const bool loop = channel->mode.load() == OGG_LOOPING;
    channel->half = 0;
    if (FillBuffer(channel, channel->buffers[0], loop, reporter) == 0) return false;
    // A sound too short for a second half queues only one buffer.
    const bool second = FillBuffer(channel, channel->buffers[1], loop, reporter) > 0;
    alSourceQueueBuffers(channel->source, second ? 2 : 1, channel->buffers);
    // The play mask is set right before alSourcePlay, as with every play in this file, carrying
    // the voice's listener mask.
    alSetPlayMask(channel->playMask);
    alSourcePlay(channel->source);
    return true;
}

void StartChannel(SOggChannel* channel, bool loop, int32_t seekMilliseconds, bool paused, Mutex* lock,
                  OggReporter& reporter)
{
    // A sound that cannot be opened leaves the channel idle and inactive unless a new play has
    // arrived meanwhile.
    channel->decoder = OggDecoder_OpenSound(channel->sound, reporter);
    if (!channel->decoder) {
        SetInactive(channel, lock);
        return;
    }
    channel->mode.store(loop ? OGG_LOOPING : OGG_PLAYING);
    channel->buffersDone.store(0);
    // Clears any pending AL error so that the checks below see only these two calls.
    alGetError();
    // Detaching the buffer empties whatever queue the source still had, and AL looping stays off
    // because looping is done by the decoder wrapping.
    alSourcei(channel->source, AL_BUFFER, 0);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) reporter.Report("AL Error %x detaching buffer", error);
    alSourcei(channel->source, AL_LOOPING, 0);
    error = alGetError();
    if (error != AL_NO_ERROR) reporter.Report("AL Error %x set looping to false", error);
    if (seekMilliseconds > 0) OggDecoder_TimeSeek(channel->decoder, seekMilliseconds);
    // Seconds: a 2500 ms seek gives a startTime of 2.5.
    channel->startTime.store(seekMilliseconds > 0 ? static_cast<float>(seekMilliseconds) / 1000.0f : 0.0f);
    if (!FillAndPlay(channel, reporter)) {
        StopChannel(channel);
        SetInactive(channel, lock);
        return;
    }
    // Paused before it could start: it starts paused.
    if (paused) alSourcePause(channel->source);
}

// Remembers whether the source was paused, so that the restart after the seek pauses it again.
void SeekChannel(SOggChannel* channel, Mutex* lock, OggReporter& reporter)
{
    ALint state = 0;
    alGetSourcei(channel->source, AL_SOURCE_STATE, &state);
    const bool paused = state == AL_PAUSED;
    // Stopping marks every queued buffer processed, so the unqueue call empties the queue before
    // the refill.
    alSourceStop(channel->source);
    Ogg_UnqueueProcessed(channel->source);
    channel->buffersDone.store(0);
    OggDecoder_TimeSeek(channel->decoder, channel->seekMilliseconds);
    channel->startTime.store(static_cast<float>(channel->seekMilliseconds) / 1000.0f);
    // The last data had been queued, but there is more after a seek back.
    if (channel->mode.load() == OGG_ENDING) channel->mode.store(OGG_PLAYING);
    if (!FillAndPlay(channel, reporter)) {
        StopChannel(channel);
        SetInactive(channel, lock);
        return;
    }
    // The new queue begins at the seek target, so the source's sample offset restarts at zero.
    alSourcef(channel->source, AL_SAMPLE_OFFSET, 0.0f);
    if (paused) alSourcePause(channel->source);
}

// Each processed buffer is counted in buffersDone and refilled; the first fill that yields nothing
// sets OGG_ENDING, after which further processed buffers are only dropped.
void RefillChannel(SOggChannel* channel, Mutex* lock, OggReporter& reporter)
{
    ALint processed = 0;
    alGetSourcei(channel->source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(channel->source, 1, &buffer);
        channel->buffersDone.fetch_add(1);
        if (channel->mode.load() == OGG_ENDING) continue;
        if (FillBuffer(channel, buffer, channel->mode.load() == OGG_LOOPING, reporter) > 0)
            alSourceQueueBuffers(channel->source, 1, &buffer);
        else
            channel->mode.store(OGG_ENDING);
    }
    ALint state = 0;
    alGetSourcei(channel->source, AL_SOURCE_STATE, &state);
    // A source still playing or paused needs nothing more this pass.
    if (state != AL_STOPPED) return;
    // Ending and stopped means the last queued data has played, so the channel and its voice go
    // inactive.
    if (channel->mode.load() == OGG_ENDING) {
        StopChannel(channel);
        SetInactive(channel, lock, true);
        return;
    }
    // The source ran dry before a refill came: play on.
    alSetPlayMask(channel->playMask);
    alSourcePlay(channel->source);
}

// Loops until Ogg_ThreadPass returns false, which happens once a stop is requested.
int OggThreadMain(Thread* thread)
{
    auto* record = static_cast<SOggThread*>(thread->argument);
    for (;;) {
        const int64_t start = Timing_Time();
        if (!Ogg_ThreadPass(record)) break;
        // Whole milliseconds; a pass that took longer than 16 ms gets no sleep.
        const int64_t left = (kPassMicros - (Timing_Time() - start)) / 1000;
        if (left > 0) Thread::Sleep(static_cast<int>(left));
    }
    return 0;
}

// The channel takes the source of voice channel index; its two AL buffers share one pcm block of
// two halves, which FillBuffer alternates between.
void InitChannel(SOggChannel* channel, int32_t index)
{
    channel->channelIndex = index;
    channel->source = Audio_Source(index);
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, channel->buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    channel->pcm = static_cast<uint8_t*>(MemoryManager::Alloc(2 * kOggHalfBytes, __FILE__, __LINE__, true));
    channel->initialised = true;
}

}  // namespace

// ---------------------------------------------------------------- decoder

void OggReporter::Report(const char* format, ...)
{
    // Messages longer than 255 characters are cut by vsnprintf before Write sees them.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Write(text);
}

void OggConsoleReporter::Write(const char* text) { g_DebugConsole->Output("%s", text); }

// Appends under the lock while the total stays below 2048 bytes, terminator included; a message
// that does not fit is not appended, but the flag is still raised for Ogg_FlushErrors.
void OggTextReporter::Write(const char* text)
{
    MutexLock guard(m_lock);
    const size_t used = std::strlen(m_text);
    const size_t length = std::strlen(text);
    if (used + length < 2048) std::memcpy(m_text + used, text, length + 1);
    *m_flag = true;
}

size_t OggMemory_Read(void* destination, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<OggMemorySource*>(source);
    // Reading at or past the end, or with zero size, gives 0.
    if (memory->offset >= memory->size || size == 0) return 0;
    size_t n = memory->size - memory->offset;
    const size_t wanted = size * count;
    // A size * count product that wraps around reads nothing.
    if (count != 0 && wanted / count != size) return 0;
    // Copies what was asked or what remains, whichever is less, and advances the offset by that
    // many bytes.
    if (wanted < n) n = wanted;
    std::memcpy(destination, memory->data + memory->offset, n);
    memory->offset += static_cast<uint32_t>(n);
    return n;
}

int OggMemory_Seek(void* source, int64_t offset, int whence)
{
    auto* memory = static_cast<OggMemorySource*>(source);
    int64_t position = 0;
    switch (whence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = int64_t(memory->offset) + offset; break;
    case SEEK_END: position = int64_t(memory->size) + offset; break;
    default: return -1;
    }
    // A negative target fails without moving; one past the end parks the offset at the end and
    // fails, so with size 100, SEEK_END -10 lands on 90.
    if (position < 0) return -1;
    if (position > int64_t(memory->size)) {
        memory->offset = memory->size;
        return -1;
    }
    memory->offset = static_cast<uint32_t>(position);
    return 0;
}

long OggMemory_Tell(void* source) { return static_cast<long>(static_cast<OggMemorySource*>(source)->offset); }

// The decoder keeps only the data pointer, so the bytes must outlive it; a null pointer gives an
// empty source that fails to open.
OggDecoder* OggDecoder_OpenMemory(const uint8_t* data, uint32_t size, int* error)
{
    auto* decoder = new OggDecoder();
    decoder->memory.data = data;
    decoder->memory.size = data ? size : 0;
    const int result = ov_open_callbacks(decoder, &decoder->file, nullptr, 0, kMemoryCallbacks);
    if (result != 0) {
        if (error) *error = result;
        delete decoder;
        return nullptr;
    }
    Opened(decoder);
    return decoder;
}

OggDecoder* OggDecoder_OpenSound(const SoundAsset* sound, OggReporter& reporter)
{
    if (!sound) return nullptr;
    if (!sound->streamed) {
        int error = 0;
        // In-memory sounds decode their compressed bytes when present, else their data bytes;
        // streamed sounds open resolvedPath through the host file layer.
        const uint8_t* data = sound->compressedData ? sound->compressedData : sound->data;
        const uint32_t size = sound->compressedData ? sound->compressedSize : sound->dataSize;
        OggDecoder* decoder = OggDecoder_OpenMemory(data, size, &error);
        if (!decoder) reporter.Report("ov_open_callbacks error %d\n", error);
        return decoder;
    }
    const char* path = sound->resolvedPath;
    HostFile* handle = path ? HostFile_Open(path, HostFileMode::Read) : nullptr;
    if (!handle) {
        reporter.Report("Could not open Ogg file %s\n", path ? path : "");
        return nullptr;
    }
    auto* decoder = new OggDecoder();
    decoder->handle = handle;
    const int result = ov_open_callbacks(decoder, &decoder->file, nullptr, 0, kFileCallbacks);
    if (result != 0) {
        reporter.Report("ov_open error %d\n", result);
        // The handle is closed here because the decoder that would own it is discarded.
        HostFile_Close(handle);
        delete decoder;
        return nullptr;
    }
    Opened(decoder);
    return decoder;
}

void OggDecoder_Close(OggDecoder* decoder)
{
    // Null is accepted; the vorbisfile state is cleared before the handle it reads from is closed.
    if (!decoder) return;
    ov_clear(&decoder->file);
    HostFile_Close(decoder->handle);
    delete decoder;
}

// Writes frames * channels interleaved values. Under SSE2, mono and stereo convert eight frames at
// a time and the remaining frames go through the scalar loop, so 21 stereo frames take 16 vector
// frames and 5 scalar ones.
void Ogg_FloatToPcm16(const float* const* planes, int32_t channels, int32_t frames, int16_t* out)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (channels == 1) {
        for (; i + 8 <= frames; i += 8) {
            // packs_epi32 saturates to 16 bits, turning two blocks of four lanes into eight
            // samples.
            const __m128i packed = _mm_packs_epi32(FloatToInt4(planes[0] + i), FloatToInt4(planes[0] + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        }
    } else if (channels == 2) {
        for (; i + 8 <= frames; i += 8) {
            const __m128i left = _mm_packs_epi32(FloatToInt4(planes[0] + i), FloatToInt4(planes[0] + i + 4));
            const __m128i right = _mm_packs_epi32(FloatToInt4(planes[1] + i), FloatToInt4(planes[1] + i + 4));
            // unpacklo and unpackhi interleave left and right: frames i to i+3 go first, then i+4
            // to i+7, sixteen values for eight frames.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(left, right));
        }
    }
#endif
    for (; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            out[i * channels + c] = FloatToPcm16(planes[c][i]);
}

long OggDecoder_Read(OggDecoder* decoder, void* destination, int bytes)
{
    // A read can move on to the next link, so room is left for the widest.
    const int frames = bytes / (2 * decoder->widestLink);
    // Room for less than one frame reads nothing.
    if (frames <= 0) return 0;
    float** planes = nullptr;
    int bitstream = 0;
    const long got = ov_read_float(&decoder->file, &planes, frames, &bitstream);
    if (got <= 0) return got;
    const vorbis_info* info = ov_info(&decoder->file, -1);
    const int32_t channels = info ? info->channels : 0;
    // The destination was sized for widestLink channels, so a wider link is refused with
    // OV_EFAULT.
    if (channels <= 0 || channels > decoder->widestLink) return OV_EFAULT;
    Ogg_FloatToPcm16(planes, channels, static_cast<int32_t>(got), static_cast<int16_t*>(destination));
    // Returns the bytes written; 0 is the stream's end and negative values are vorbisfile errors.
    return got * channels * 2;
}

// Walks the links, adding up their lengths in whole milliseconds (pcm * 1000 / rate), and seeks
// inside the link that holds the time. Unseekable streams give OV_ENOSEEK, and times past the end
// give OV_EINVAL.
int OggDecoder_TimeSeek(OggDecoder* decoder, int64_t milliseconds)
{
    OggVorbis_File* file = &decoder->file;
    if (!ov_seekable(file)) return OV_ENOSEEK;
    if (milliseconds < 0) return OV_EINVAL;
    // Whole milliseconds and samples throughout, so that a time lands on the
    // same sample whatever the rate.
    int64_t linkStartMs = 0;
    int64_t linkStartPcm = 0;
    const long links = ov_streams(file);
    for (long link = 0; link < links; ++link) {
        const vorbis_info* info = ov_info(file, int(link));
        const int64_t pcm = ov_pcm_total(file, int(link));
        if (!info || info->rate <= 0 || pcm < 0) return OV_EINVAL;
        const int64_t lengthMs = pcm * 1000 / info->rate;
        if (milliseconds < linkStartMs + lengthMs)
            return ov_pcm_seek(file, linkStartPcm + (milliseconds - linkStartMs) * info->rate / 1000);
        linkStartMs += lengthMs;
        linkStartPcm += pcm;
    }
    return OV_EINVAL;
}

int32_t OggDecoder_Channels(const OggDecoder* decoder)
{
    // Missing or nonpositive info falls back to one channel; the rate below falls back to 44100.
    return decoder && decoder->info && decoder->info->channels > 0 ? decoder->info->channels : 1;
}

int32_t OggDecoder_Rate(const OggDecoder* decoder)
{
    return decoder && decoder->info && decoder->info->rate > 0 ? static_cast<int32_t>(decoder->info->rate) : 44100;
}

void Ogg_FlushErrors(char* text, Mutex* lock, bool* flag, int32_t firstChannel)
{
    // A thread record that never started has no lock and so has nothing to flush.
    if (!lock) return;
    MutexLock guard(lock);
    if (!*flag) return;
    // The text is printed once with the record's first channel, then cleared and the flag lowered
    // under the same lock.
    g_DebugConsole->Output("ThreadIndex:(%d): %s", firstChannel, text);
    text[0] = '\0';
    *flag = false;
}

void Ogg_UnqueueProcessed(ALuint source)
{
    // Source 0 has no queue to empty.
    if (source == 0) return;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
    }
}

// Decodes the whole stream into interleaved samples, 4096 bytes at a time, and returns true
// whenever it opened, even if decoding stopped early; info is optional.
bool OggDecode_Memory(const uint8_t* data, uint32_t size, std::vector<int16_t>* samples, OggStreamInfo* info,
                      uint64_t maxBytes)
{
    samples->clear();
    OggDecoder* decoder = OggDecoder_OpenMemory(data, size, nullptr);
    if (!decoder) return false;
    if (info) {
        info->channels = OggDecoder_Channels(decoder);
        info->rate = OggDecoder_Rate(decoder);
        info->totalSamples = ov_pcm_total(&decoder->file, -1);
    }
    char block[4096];
    for (;;) {
        const long n = OggDecoder_Read(decoder, block, sizeof(block));
        if (n <= 0) break;
        // samples->size() * 2 is the bytes held so far: with maxBytes 8192 and 6144 held, a
        // 4096-byte block stops the decode and is not kept.
        if (uint64_t(samples->size()) * 2 + uint64_t(n) > maxBytes) break;
        const auto* values = reinterpret_cast<const int16_t*>(block);
        samples->insert(samples->end(), values, values + n / 2);
    }
    OggDecoder_Close(decoder);
    return true;
}

// Decodes the whole compressed sound into one AL buffer and fills in the sound's rate, channels
// and length; any failure returns buffer 0.
ALuint DecompressOgg(SoundAsset* sound)
{
    if (!sound || !sound->compressedData) return 0;
    const char* name = sound->fileName ? sound->fileName : "";
    g_DebugConsole->Output("Decoding ogg %s ...\n", name);
    int error = 0;
    OggDecoder* decoder = OggDecoder_OpenMemory(sound->compressedData, sound->compressedSize, &error);
    if (!decoder) {
        g_DebugConsole->Output("Error %d opening ogg stream for %s\n", error, name);
        return 0;
    }
    const int32_t channels = OggDecoder_Channels(decoder);
    const int64_t total = ov_pcm_total(&decoder->file, -1);
    // Bytes expected: total frames times 2 for mono or 4 otherwise, so 44100 stereo frames need
    // 176400 bytes.
    const int64_t size = total > 0 ? total * (channels == 1 ? 2 : 4) : 0;
    // Sizes of zero or above kMaxDecodedBytes skip the allocation and take the failure path.
    uint8_t* block = size > 0 && size <= kMaxDecodedBytes
        ? static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, true))
        : nullptr;
    if (!block) {
        g_DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                               static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size), name);
        OggDecoder_Close(decoder);
        return 0;
    }
    int64_t got = 0;
    while (got < size) {
        // The decode goes in pieces of at most one MiB.
        const int64_t want = size - got > (1 << 20) ? (1 << 20) : size - got;
        const long n = OggDecoder_Read(decoder, block + got, static_cast<int>(want));
        if (n < 0) g_DebugConsole->Output("ov_read error: %d\n", static_cast<int>(n));
        if (n <= 0) break;
        got += n;
    }
    // A short decode is reported, but what was decoded is still used.
    if (got != size)
        g_DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int32_t>(got),
                               static_cast<int32_t>(size));
    sound->sampleRate = OggDecoder_Rate(decoder);
    sound->channels = channels;
    sound->totalSamples = total;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // A frame cut short at the end would be refused whole.
    const int64_t frameBytes = channels == 1 ? 2 : 4;
    // With 1003 stereo bytes, 1000 go to AL.
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block,
                 static_cast<ALsizei>(got - got % frameBytes), OggDecoder_Rate(decoder));
    OggDecoder_Close(decoder);
    // On an AL error both the buffer and the decoded block are released.
    if (Audio_CheckALError("DecompressOgg: alBufferData") != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        MemoryManager::Free(block);
        return 0;
    }
    return buffer;
}

// ---------------------------------------------------------------- records

SOggChannel::SOggChannel() = default;

SOggChannel::~SOggChannel()
{
    // CloseDecoder accepts a channel without a decoder; the buffers are deleted only if they were
    // generated.
    CloseDecoder(this);
    if (buffers[0] != 0 || buffers[1] != 0) alDeleteBuffers(2, buffers);
    MemoryManager::Free(pcm);
}

SOggThread::SOggThread() = default;

SOggThread::~SOggThread()
{
    // Deleting the channel array runs each channel's destructor, which closes its decoder and
    // frees its pcm block.
    delete[] channels;
    delete[] snapshot;
    delete lock;
}

void COggAudio::SetPolling(bool on) { s_state.polling.store(on); }
bool COggAudio::Polling() { return s_state.polling.load(); }

// Threads default to one; channels round down to a multiple of the thread count, so 3 threads and
// 32 channels give 30. Thread t owns voice channels t, t + threads and so on, and its OS thread
// starts on first use.
void COggAudio::Init(int32_t threads, int32_t channels)
{
    Shutdown();
    m_threadCount = threads > 0 ? threads : 1;
    m_channelCount = channels - channels % m_threadCount;
    for (int32_t t = 0; t < m_threadCount; ++t) {
        auto* record = new SOggThread();
        record->firstChannel = t;
        m_threads.push_back(record);
    }
}

SOggThread* COggAudio::ThreadRecord(int32_t t) const
{
    return t >= 0 && t < static_cast<int32_t>(m_threads.size()) ? m_threads[size_t(t)] : nullptr;
}

bool COggAudio::StartThread(SOggThread* record)
{
    // With 2 threads and 30 channels, each thread gets 15 slots, and thread 1's last channel is 1
    // + 2 * 14 = 29, which must be below Audio_ChannelCount().
    const int32_t slots = m_channelCount / m_threadCount;
    if (slots <= 0 || record->firstChannel + m_threadCount * (slots - 1) >= Audio_ChannelCount()) return false;
    record->channels = new SOggChannel[size_t(slots)];
    record->channelCount = slots;
    for (int32_t s = 0; s < slots; ++s)
        InitChannel(&record->channels[s], record->firstChannel + m_threadCount * s);
    // One command byte per slot, kSnapshotStride bytes apart, zeroed.
    record->snapshot = new uint8_t[size_t(slots) * kSnapshotStride]();
    record->lock = new Mutex("OggMutex");
    record->started = true;
    // Under polling, the record is ready without an OS thread; a thread that fails to start
    // switches polling on for all records.
    if (Polling()) return true;
    if (!record->thread.Start(&OggThreadMain, record, "OggThread", 2)) {
        g_DebugConsole->Output("Error %d creating ogg thread, swapping to main thread polling\n",
                               record->thread.lastError);
        SetPolling(true);
    }
    return true;
}

SOggThread* COggAudio::StartedThreadFor(int32_t channel)
{
    if (channel < 0 || channel >= m_channelCount || m_threadCount <= 0) return nullptr;
    // Voice channel c belongs to thread c % threads, in slot c / threads.
    SOggThread* record = m_threads[size_t(channel % m_threadCount)];
    if (!record->started && !StartThread(record)) return nullptr;
    return record;
}

SOggChannel* COggAudio::GetChannel(int32_t channel, int32_t group)
{
    // A negative group means the per-voice channels; otherwise the sync group's channel with that
    // voice channel index is searched for.
    if (group < 0) {
        if (channel < 0 || channel >= m_channelCount || m_threadCount <= 0) return nullptr;
        SOggThread* record = m_threads[size_t(channel % m_threadCount)];
        return record->started ? &record->channels[channel / m_threadCount] : nullptr;
    }
    SOggSyncGroup* sync = SyncGroup(group);
    if (!sync || !sync->channels) return nullptr;
    for (int32_t i = 0; i < sync->capacity; ++i)
        if (sync->channels[i].channelIndex == channel) return &sync->channels[i];
    return nullptr;
}

// Only posts a command under the lock for the next pass to act on; returns the slot index c /
// threads, -1 for bad input, or PlayInGroup's result.
int32_t COggAudio::PlaySound(SoundAsset* sound, AudioVoice* voice, int32_t group)
{
    if (!sound) return -1;
    if (sound->streamed && !sound->resolvedPath) {
        g_DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                               sound->fileName ? sound->fileName : "");
        return -1;
    }
    if (group >= 0 || !voice) return PlayInGroup(sound, group);
    const int32_t c = voice->sourceIndex;
    if (c < 0 || c >= m_channelCount) return -1;
    SOggThread* record = StartedThreadFor(c);
    if (!record) return c / m_threadCount;
    SOggChannel* channel = &record->channels[c / m_threadCount];
    {
        MutexLock guard(record->lock);
        // PLAY always, SEEK when the sound has a start offset, and LOOP when the voice loops.
        uint8_t command = OGG_CMD_PLAY;
        if (sound->startOffset > 0.0f) command |= OGG_CMD_SEEK;
        if (voice->loop) command |= OGG_CMD_LOOP;
        // A command not yet picked up is replaced.
        channel->command = command;
        channel->pendingSound = sound;
        channel->pendingVoice = voice;
        channel->playMask = static_cast<uint32_t>(voice->listenerMask);
        channel->seekSeconds = sound->startOffset;
        // Setting active now keeps Update from releasing the voice before the pass has started the
        // channel.
        channel->active = true;
        channel->buffersDone.store(0);
    }
    const char* name = sound->fileName ? sound->fileName : "";
    alBufferName(channel->buffers[0], name);
    alBufferName(channel->buffers[1], name);
    return c / m_threadCount;
}

namespace {

// The channel of a voice channel whose thread is started, with its record.
SOggChannel* StartedChannel(const std::vector<SOggThread*>& threads, int32_t count, int32_t c, SOggThread** record)
{
    // The same mapping as GetChannel, using the vector size as the thread count; null when out of
    // range or not started.
    if (c < 0 || c >= count || threads.empty()) return nullptr;
    *record = threads[size_t(c) % threads.size()];
    if (!(*record)->started) return nullptr;
    return &(*record)->channels[size_t(c) / threads.size()];
}

ALint StateOf(ALuint source)
{
    // Source 0 reports state 0.
    ALint state = 0;
    if (source) alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

}  // namespace

void COggAudio::StopSound(int32_t c)
{
    SOggThread* record = nullptr;
    SOggChannel* channel = StartedChannel(m_threads, m_channelCount, c, &record);
    if (!channel) return;
    MutexLock guard(record->lock);
    // Replaces any pending bits, so the pass stops the channel and marks it inactive without
    // starting anything.
    channel->command = OGG_CMD_STOP;
}

void COggAudio::PauseSound(int32_t c)
{
    SOggThread* record = nullptr;
    SOggChannel* channel = StartedChannel(m_threads, m_channelCount, c, &record);
    if (!channel) return;
    // A playing source is paused at once; otherwise a pending play gets PAUSED, so that
    // StartChannel starts it paused.
    const ALint state = StateOf(channel->source);
    if (state == AL_PLAYING) {
        alSourcePause(channel->source);
        return;
    }
    if (state == AL_PAUSED) return;
    MutexLock guard(record->lock);
    if (channel->command & OGG_CMD_PLAY) channel->command |= OGG_CMD_PAUSED;
}

void COggAudio::ResumeSound(int32_t c, AudioVoice* voice)
{
    SOggThread* record = nullptr;
    SOggChannel* channel = StartedChannel(m_threads, m_channelCount, c, &record);
    if (!channel) return;
    // The mirror of PauseSound: a paused source plays again with the voice's mask (1 without a
    // voice), and a pending play loses its PAUSED bit.
    const ALint state = StateOf(channel->source);
    if (state == AL_PAUSED) {
        alSetPlayMask(voice ? static_cast<ALuint>(voice->listenerMask) : 1u);
        alSourcePlay(channel->source);
        return;
    }
    if (state == AL_PLAYING) return;
    MutexLock guard(record->lock);
    if (channel->command & OGG_CMD_PLAY) channel->command &= static_cast<uint8_t>(~OGG_CMD_PAUSED);
}

void COggAudio::SetTrackPos(int32_t c, float seconds)
{
    SOggThread* record = nullptr;
    SOggChannel* channel = StartedChannel(m_threads, m_channelCount, c, &record);
    if (!channel) return;
    MutexLock guard(record->lock);
    // Added to any pending bits: with PLAY the start seeks, otherwise the pass calls SeekChannel
    // on a channel that is not idle.
    channel->command |= OGG_CMD_SEEK;
    channel->seekSeconds = seconds;
}

void COggAudio::ReadSoundInfo(SoundAsset* sound)
{
    if (!sound) return;
    // A streamed sound's path is resolved once and kept; a file missing from the bundle leaves the
    // sound unchanged.
    if (sound->streamed && !sound->resolvedPath) {
        std::string path;
        if (sound->fileName) LoadSave_GetBundlePath(path, sound->fileName);
        if (!path.empty() && LoadSave_BundleFileExists(sound->fileName)) {
            sound->resolvedPath = String_Duplicate(path.c_str());
        } else {
            g_DebugConsole->Output("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "",
                                   path.c_str());
            return;
        }
    }
    OggConsoleReporter reporter;
    OggDecoder* decoder = OggDecoder_OpenSound(sound, reporter);
    if (!decoder) return;
    const int64_t total = ov_pcm_total(&decoder->file, -1);
    sound->sampleRate = OggDecoder_Rate(decoder);
    sound->channels = OggDecoder_Channels(decoder);
    sound->totalSamples = total;
    // 88200 samples at 44100 Hz give a length of 2.0 seconds.
    sound->length = total > 0 ? static_cast<float>(double(total) / sound->sampleRate) : 0.0f;
    OggDecoder_Close(decoder);
}

bool COggAudio::IsSoundInUse(const SoundAsset* sound)
{
    // A channel counts when it is active and holds the sound as current or pending, read under
    // each thread's lock; sync groups are asked last.
    for (SOggThread* record : m_threads) {
        if (!record->started) continue;
        MutexLock guard(record->lock);
        for (int32_t s = 0; s < record->channelCount; ++s) {
            const SOggChannel& channel = record->channels[s];
            if (channel.active && (channel.sound == sound || channel.pendingSound == sound)) return true;
        }
    }
    return IsSoundInSyncGroup(sound);
}

void COggAudio::Update()
{
    const int64_t now = Timing_Time();
    for (SOggThread* record : m_threads) {
        if (!record->started) continue;
        Ogg_FlushErrors(record->errorText, record->lock, &record->error, record->firstChannel);
        // A polling pass runs only when no OS thread runs for the record and at least 15 ms have
        // passed.
        if (Polling() && !record->thread.running.load() && now - record->lastPoll > kPollMicros) {
            record->lastPoll = now;
            Ogg_ThreadPass(record);
        }
        for (int32_t s = 0; s < record->channelCount; ++s) {
            SOggChannel& channel = record->channels[s];
            // Channels beyond the current voice count are skipped.
            if (channel.channelIndex >= Audio_ChannelCount()) continue;
            AudioVoice* voice = g_AudioVoiceState.voices.Get(channel.channelIndex);
            if (!voice || !voice->IsActive() || !voice->playsThroughOgg) continue;
            bool active;
            {
                MutexLock guard(record->lock);
                // The flag is copied under the lock, and the voice is released outside it.
                active = channel.active;
            }
            if (!active) Audio_ReleaseVoice(voice);
        }
    }
    // Destroyed streams give up their paths once nothing plays them.
    for (int32_t i = g_AudioSoundState.streams.length - 1; i >= 0; --i) {
        SoundAsset* stream = g_AudioSoundState.streams[i];
        // A stream's memory goes only once it is deleted, still holds a path and no channel plays
        // it.
        if (!stream || !stream->deleted || !stream->resolvedPath || IsSoundInUse(stream)) continue;
        MemoryManager::Free(stream->resolvedPath);
        MemoryManager::Free(stream->fileName);
        stream->resolvedPath = nullptr;
        stream->fileName = nullptr;
    }
    UpdateSyncGroups(now);
}

void COggAudio::Shutdown()
{
    for (SOggThread* record : m_threads) {
        if (record->started) {
            // A running thread is joined; otherwise one pass runs here, sees the stop request and
            // stops every channel.
            record->thread.RequestStop();
            if (record->thread.running.load())
                record->thread.WaitForExit();
            else
                Ogg_ThreadPass(record);
            Ogg_FlushErrors(record->errorText, record->lock, &record->error, record->firstChannel);
        }
        delete record;
    }
    m_threads.clear();
    // Sync groups are destroyed after every thread record is gone.
    DestroyAllSyncGroups();
}

// ---------------------------------------------------------------- the streaming pass

bool Ogg_ThreadPass(SOggThread* record)
{
    // Errors gather in the record's text under its lock until the main thread flushes them.
    OggTextReporter reporter(record->errorText, record->lock, &record->error);
    {
        // Under the lock, each command moves into the snapshot, a play moves the pending sound and
        // voice into place, and the command clears; the rest of the pass works on the snapshot
        // without the lock.
        MutexLock guard(record->lock);
        for (int32_t s = 0; s < record->channelCount; ++s) {
            SOggChannel& channel = record->channels[s];
            record->snapshot[s * kSnapshotStride] = channel.command;
            if (channel.command & OGG_CMD_PLAY) {
                channel.sound = channel.pendingSound;
                channel.voice = channel.pendingVoice;
                channel.pendingSound = nullptr;
                channel.pendingVoice = nullptr;
            }
            channel.command = 0;
            // Converted every pass: 2.5 seconds becomes 2500.
            channel.seekMilliseconds = static_cast<int32_t>(channel.seekSeconds * 1000.0f);
        }
    }
    // Once a stop is requested, every channel stops and goes inactive, and false ends the thread
    // loop.
    if (record->thread.IsStopRequested()) {
        for (int32_t s = 0; s < record->channelCount; ++s) {
            SOggChannel& channel = record->channels[s];
            StopChannel(&channel);
            SetInactive(&channel, record->lock);
        }
        return false;
    }
    for (int32_t s = 0; s < record->channelCount; ++s) {
        SOggChannel* channel = &record->channels[s];
        const uint8_t command = record->snapshot[s * kSnapshotStride];
        // Idle channels with no command are skipped.
        if (command == 0 && channel->mode.load() == OGG_IDLE) continue;
        // A play first stops whatever was playing; a bare stop only stops.
        if ((command & OGG_CMD_PLAY) || command == OGG_CMD_STOP) {
            StopChannel(channel);
            if (command == OGG_CMD_STOP) {
                SetInactive(channel, record->lock);
                continue;
            }
        }
        if (command & OGG_CMD_PLAY) {
            StartChannel(channel, (command & OGG_CMD_LOOP) != 0,
                         (command & OGG_CMD_SEEK) ? channel->seekMilliseconds : 0, (command & OGG_CMD_PAUSED) != 0,
                         record->lock, reporter);
        } else if ((command & OGG_CMD_SEEK) && channel->mode.load() != OGG_IDLE) {
            SeekChannel(channel, record->lock, reporter);
        }
        // Every channel still not idle is refilled, one started this pass included.
        if (channel->mode.load() != OGG_IDLE) RefillChannel(channel, record->lock, reporter);
    }
    return true;
}

KILN_STATE_TYPE(AudioOggState, player)

void AudioOgg_WriteState(StateFields& out)
{
    // Both the global player state and the polling flag go into the state output.
    out.Add("g_AudioOggState", g_AudioOggState);
    out.Add("", s_state);
}
