// Feeds arbitrary bytes to the audio chunk readers as the chunk walk hands
// them a loaded file: "SOND", "AGRP" and "AUDO" bodies inside one file, their
// places given by a locator of three (offset, length) pairs in the file's
// last 24 bytes. Then the sounds are prepared (WAVE images become mixer
// buffers over the file's bytes) and every byte a sound claims is read.
// Freeing the sounds ends each input.
#include "FuzzSupport.h"

#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALu.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A chunk of the file as the locator places it, cut to the file.
AudioChunk Locate(const std::vector<uint8_t>& file, size_t pair)
{
    AudioChunk chunk;
    chunk.file = file.data();
    chunk.fileSize = static_cast<uint32_t>(file.size());
    uint32_t offset, length;
    std::memcpy(&offset, file.data() + file.size() - 24 + pair * 8, 4);
    std::memcpy(&length, file.data() + file.size() - 20 + pair * 8, 4);
    if (offset > file.size()) offset = static_cast<uint32_t>(file.size());
    if (length > file.size() - offset) length = static_cast<uint32_t>(file.size() - offset);
    chunk.body = file.data() + offset;
    chunk.length = length;
    return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 24 || size > (1u << 22)) return 0;
    // A mixer context on a device without a thread: buffers are made and kept, nothing plays.
    static ALCdevice_struct device;
    static const bool ready = [] {
        ALu_SetupPanning(&device);
        alcMakeContextCurrent(alcCreateContext(&device, nullptr));
        return true;
    }();
    (void)ready;
    g_AudioState.noAudio = false;
    g_AudioState.audioOptionEnabled = true;

    const std::vector<uint8_t> file(data, data + size);
    std::string error;
    bool loaded = Audio_Load(Locate(file, 0), &error);
    loaded = loaded && AudioGroup_Load(Locate(file, 1), &error);
    loaded = loaded && Audio_WAVs(Locate(file, 2), 0, &error);
    if (loaded) {
        // Ogg data has its own target; here every sound with data is read as a WAVE image or kept as Ogg bytes.
        for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i)
            if (SoundAsset* sound = g_AudioSoundState.assets[i]) sound->decompressOnLoad = 0;
        Audio_PrepareSounds();
    }
    size_t total = 0;
    for (int32_t i = 0; i < Audio_SoundCount(); ++i) {
        const SoundAsset* sound = Audio_GetSound(i);
        if (!sound) continue;
        for (uint32_t b = 0; b < sound->dataSize; ++b)
            total += sound->data[b];
        if (sound->fileName) total += std::strlen(sound->fileName);
        if (const char* name = Audio_GetSoundName(i)) total += std::strlen(name);
        total += static_cast<size_t>(Audio_GetSoundLength(i) > 0);
    }
    for (int32_t g = 0; g < AudioGroup_Count(); ++g)
        total += std::strlen(AudioGroup_Name(g));
    Audio_FreeSounds();
    alGetError();
    static volatile size_t sink;
    sink = total;
    return 0;
}
