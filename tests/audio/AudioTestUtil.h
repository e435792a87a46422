// The audio world of a test: the audio system started on the null device,
// whose thread is stopped so that the test mixes blocks itself; a fake clock
// that only the test moves; the Ogg player polling on the main thread; the
// async list replaced by one that keeps what is posted; a sandbox with a
// bundle and a save area; and game data files with sounds, loaded as the
// runner loads them.
#pragma once
#include "audio/Audio.h"
#include "audio/AudioEmitter.h"
#include "audio/AudioGroup.h"
#include "audio/AudioOgg.h"
#include "audio/AudioQueue.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALu.h"
#include "core/BuiltinArgs.h"
#include "core/Timing.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileTestUtil.h"
#include "datafile/ChunkWriters.h"
#include "host/HostClock.h"
#include "oggenc/OggEncode.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace audiotest {

inline std::atomic<int64_t> g_now{1000000};
inline int64_t Now() { return g_now.load(); }

// What was posted to the async list.
struct Posted {
    int32_t map;
    int32_t buffer;  // -1: none
    int32_t subType;
};
inline std::vector<Posted> g_posted;
inline int32_t StartWork(AsyncWork* work)
{
    delete work;
    return -1;
}
inline void Post(int32_t map, int32_t subType) { g_posted.push_back({map, -1, subType}); }
inline void PostWithBuffer(int32_t map, int32_t buffer, int32_t subType) { g_posted.push_back({map, buffer, subType}); }
inline const AsyncRequestList kCaptureList = {&StartWork, &Post, &PostWithBuffer, nullptr};

// A value of an event map: its number, or its text.
inline double MapReal(int32_t map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (!m) return -12345.0;
    valuetest::Owned k = valuetest::Owned::String(key);
    DsMapPair* pair = m->Find(k.get());
    return pair ? RValue_ToReal(&pair->value) : -12345.0;
}
inline std::string MapText(int32_t map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (!m) return "<no map>";
    valuetest::Owned k = valuetest::Owned::String(key);
    DsMapPair* pair = m->Find(k.get());
    if (!pair || (pair->value.kind & KIND_MASK) != KIND_STRING) return "<none>";
    return RValue_GetCString(&pair->value);
}

// 16-bit samples as bytes.
inline std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// A WAVE image of a tone: frames of 16-bit samples.
inline std::vector<uint8_t> WavTone(int frames, int channels = 1, int rate = 48000)
{
    return datafile::WavImage(channels, 16, rate, Bytes(oggenc::Tone(frames, channels, rate, 440.0f)));
}

// A game data file with sounds, their audio entries and audio groups; the
// audio option is on unless asked otherwise.
inline std::vector<uint8_t> BuildGame(const std::vector<std::optional<datafile::SoundRecord>>& sounds,
                                      const std::vector<std::vector<uint8_t>>& audio,
                                      const std::vector<std::string>* groups = nullptr, bool audioOption = true)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    datafile::Options options;
    if (audioOption)
        options.flags |= 1u << 2;
    else
        options.flags &= ~uint64_t(1u << 2);
    datafile::WriteOptions(df, options);
    if (!sounds.empty()) datafile::WriteSounds(df, sounds);
    if (groups) datafile::WriteAudioGroups(df, *groups);
    if (!audio.empty()) datafile::WriteAudio(df, audio);
    return df.Build();
}

inline datafile::SoundRecord Sound(const std::string& name, int32_t kind, int32_t audioIndex, int32_t group = 0,
                                   float volume = 1.0f, const std::string& fileName = "")
{
    datafile::SoundRecord record;
    record.name = name;
    record.kind = kind;
    record.audioIndex = audioIndex;
    record.group = group;
    record.volume = volume;
    record.fileName = fileName.empty() ? name + ".wav" : fileName;
    return record;
}

class AudioWorld : public filetest::SandboxTest {
protected:
    void SetUp() override
    {
        filetest::SandboxTest::SetUp();
        g_now = 1000000;
        Host_SetClockSource(&Now);
        g_posted.clear();
        AsyncRequest_SetList(&kCaptureList);
        COggAudio::SetPolling(true);
        g_AudioState.noAudio = false;
        g_AudioState.audioOptionEnabled = true;
        GameFile_RegisterChunkReaders();
        Audio_Init();
        // The listener lives for the process: each test starts from its defaults.
        *g_AudioEmitterState.listener = AudioListener();
        Audio_SetMasterGain(0, 1.0);
        Audio_PushListener();
        ALCdevice* device = Audio_Device();
        ASSERT_NE(device, nullptr);
        // The test mixes the blocks itself.
        device->StopOutput();
        device->thread.WaitForExit();
        // The tick clock and the mixer's last block both at now: a source
        // started now begins with the next block.
        ALu_SetTickTime(Timing_Time());
        Render(1);
        alGetError();
    }

    void TearDown() override
    {
        Audio_Shutdown();
        if (m_loaded) UnloadGameData();
        m_image.clear();
        for (const Posted& p : g_posted) {
            if (DsMap_Get(p.map)) DS_DestroyMap(p.map);
            if (p.buffer >= 0 && Buffer_Get(p.buffer)) Buffer_Destroy(p.buffer);
        }
        g_posted.clear();
        AsyncRequest_SetList(nullptr);
        COggAudio::SetPolling(false);
        Host_SetClockSource(nullptr);
        g_AudioState.noAudio = false;
        g_AudioState.audioOptionEnabled = false;
        alGetError();
        filetest::SandboxTest::TearDown();
    }

    // Loads a data file as the runner does (chunk walk, then the sounds
    // prepared); false when the load refused it.
    bool Load(std::vector<uint8_t> image)
    {
        m_image = std::move(image);
        const uint32_t size = static_cast<uint32_t>(m_image.size());
        m_loaded = true;
        if (!HeaderPass(m_image.data(), size) || !LoadGameChunks(m_image.data(), size)) return false;
        Audio_PrepareSounds();
        return true;
    }

    // One frame: the clock moves on, then the audio tick.
    void Tick(int64_t micros = 16667)
    {
        g_now += micros;
        Audio_Tick();
    }

    // Mixes frames on the output device (stereo 16-bit), as its thread would.
    std::vector<int16_t> Render(int frames)
    {
        ALCdevice* device = Audio_Device();
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        ALu_MixData(device, out.data(), frames);
        ALu_AdvanceSources(device, frames);
        return out;
    }

    ALint SourceState(int32_t voiceId)
    {
        AudioVoice* voice = Audio_GetVoice(voiceId);
        return voice ? Audio_SourceState(Audio_VoiceSource(voice)) : 0;
    }

    // The posts of one sub-type, in order.
    std::vector<Posted> PostsOf(int32_t subType) const
    {
        std::vector<Posted> out;
        for (const Posted& p : g_posted)
            if (p.subType == subType) out.push_back(p);
        return out;
    }

private:
    std::vector<uint8_t> m_image;
    bool m_loaded = false;
};

}  // namespace audiotest
