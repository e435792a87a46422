/*
 * Loads the sound tables of the game data and resolves sound ids to SoundAsset records. Audio_Load
 * builds the asset table and a parallel table of owned names from the SOND chunk, and
 * AudioGroup_Load hands group names to the group manager. Audio_WAVs then points each sound of one
 * group at its byte range in an AUDO chunk, so it must run after Audio_Load for that group's
 * sounds to get data. The prepare functions turn those bytes into mixer buffers, or keep them as
 * Ogg data to decode later. Every chunk read goes through ChunkView, which first checks each
 * offset and length against the chunk body or its file.
 */
#include "audio/AudioSound.h"

#include "audio/Audio.h"
#include "audio/AudioGroup.h"
#include "audio/AudioOgg.h"
#include "audio/AudioVoice.h"
#include "audio/AudioWAV.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"

#include <cstdio>
#include <cstring>

// Shared with the voice and queue code; Audio_GetSound below maps ids into its four tables.
AudioSoundState g_AudioSoundState;

namespace {

// Audio_Load sizes this table and the asset table to the same count, and Audio_FreeSounds empties
// both, so an asset index is also a name index.
struct AudioSoundFileState {
    // The asset names, parallel to the asset table (owned copies).
    cARRAY_MEMORY<char*> soundNames;
};
AudioSoundFileState s_state;
KILN_STATE_TYPE(AudioSoundFileState, soundNames)

// Reads of a chunk and of the file it lies in; every read is checked.
class ChunkView {
public:
    explicit ChunkView(const AudioChunk& chunk) : m_chunk(chunk) {}

    // The test is written as at <= length and bytes <= length - at so no sum can overflow. With
    // length 8 and at 4, bytes 4 passes and bytes 5 fails; a null body always fails.
    bool BodyHas(uint64_t at, uint64_t bytes) const
    {
        return m_chunk.body && at <= m_chunk.length && bytes <= m_chunk.length - at;
    }
    // The same test against the whole file, which entry and string offsets count from.
    bool FileHas(uint64_t at, uint64_t bytes) const
    {
        return m_chunk.file && at <= m_chunk.fileSize && bytes <= m_chunk.fileSize - at;
    }
    // These reads are unchecked: callers first prove the four bytes exist with BodyHas or FileHas.
    // The memcpy load works at any alignment and keeps the machine's byte order.
    uint32_t BodyU32(uint64_t at) const { return Load(m_chunk.body + at); }
    uint32_t FileU32(uint64_t at) const { return Load(m_chunk.file + at); }
    float FileF32(uint64_t at) const
    {
        float v;
        std::memcpy(&v, m_chunk.file + at, 4);
        return v;
    }
    // The NUL-terminated text at a file offset: null for offset 0, and
    // *ok false when it does not end inside the file.
    const char* FileString(uint32_t at, bool* ok) const
    {
        // Offset 0 leaves *ok untouched, so two lookups can share one flag and be checked once, as
        // Audio_Load does.
        if (at == 0) return nullptr;
        // memchr looks for the terminator anywhere from the offset to the end of the file, so a
        // string may run past its entry but never past the file.
        if (!FileHas(at, 1) || !std::memchr(m_chunk.file + at, 0, m_chunk.fileSize - at)) {
            *ok = false;
            return nullptr;
        }
        return reinterpret_cast<const char*>(m_chunk.file + at);
    }
    const uint8_t* File() const { return m_chunk.file; }

    // The table "u32 count, count u32 offsets" at the start of the body.
    bool TableFits(uint32_t* count) const
    {
        // When even the 4-byte header is missing, *count keeps the caller's value. The table size
        // is computed in 64 bits so a huge count cannot wrap; a count of 3 needs a body of at
        // least 16 bytes.
        if (!BodyHas(0, 4)) return false;
        *count = BodyU32(0);
        return BodyHas(4, uint64_t(*count) * 4);
    }

private:
    static uint32_t Load(const uint8_t* p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    const AudioChunk& m_chunk;
};

// Formats one unsigned value into the message, cut to 159 characters, and always returns false so
// a reader can return its result directly; a null error skips the text.
bool Fail(std::string* error, const char* format, uint32_t value)
{
    if (error) {
        char text[160];
        std::snprintf(text, sizeof(text), format, value);
        *error = text;
    }
    return false;
}

// Kinds 1 to 100 give a streamed, compressed sound, 102 a compressed sound held in memory, and 103
// one decoded whole when prepared. Any other kind sets no flag, and Audio_PrepareSoundData then
// treats the sound as a WAV image.
void SetFlagsFromKind(SoundAsset* sound, int32_t kind)
{
    if ((kind > 0 && kind < 100) || kind == 100) {
        sound->streamed = 1;
        sound->compressed = 1;
    } else if (kind == 102) {
        sound->compressed = 1;
    } else if (kind == 103) {
        sound->decompressOnLoad = 1;
    }
}

// Called next to emptying the asset table so the two tables keep the same length.
void FreeNames() { s_state.soundNames.setLength(0); }

SoundAsset* SlotOf(cARRAY_CLASS<SoundAsset>& table, int32_t slot) { return table.Get(slot); }

}  // namespace

// The gain moves linearly: start 0, end 1000, from 1.0 to 0.0 at now 250 gives 0.75. At now == end
// the target is reached, but the fade keeps running until a later call with now past end clears
// it. A zero span gives the target at once.
void AudioFade::Advance(float& gain, int64_t now)
{
    if (end <= 0) return;
    if (now > end) {
        gain = targetGain;
        end = 0;
        return;
    }
    const int64_t span = end - start;
    const double fraction =
        span > 0 ? static_cast<double>((now < end ? now : end) - start) / static_cast<double>(span) : 1.0;
    gain = static_cast<float>(startGain + (targetGain - startGain) * fraction);
}

SoundAsset::~SoundAsset()
{
    MemoryManager::Free(fileName);
    MemoryManager::Free(resolvedPath);
    ReleaseMixerBuffer();
}

// Only positive names are mixer buffers, since 0 and -1 both mean none; alIsBuffer skips a name
// the mixer no longer knows.
void SoundAsset::ReleaseMixerBuffer()
{
    if (mixerBuffer > 0) {
        const ALuint name = static_cast<ALuint>(mixerBuffer);
        if (alIsBuffer(name)) alDeleteBuffers(1, &name);
    }
    mixerBuffer = -1;
}

bool Audio_Load(const AudioChunk& chunk, std::string* error)
{
    g_StartupConsole->Output("Audio_Load()\n");
    ChunkView view(chunk);
    uint32_t count = 0;
    if (!view.TableFits(&count)) return Fail(error, "the sound table of %u entries does not fit the chunk", count);

    // Both tables are emptied and then resized to count; if a resize fails, the reader stops with
    // the tables partly sized.
    g_AudioSoundState.assets.setLength(0);
    FreeNames();
    if (!g_AudioSoundState.assets.setLength(static_cast<int32_t>(count)) ||
        !s_state.soundNames.setLength(static_cast<int32_t>(count)))
        return Fail(error, "no memory for %u sounds", count);

    // Each table slot holds a file offset to an entry read at +0 (name offset), +4 (kind), +12
    // (file name offset), +20 (gain), +28 (group) and +32 (AUDO index), which is why 36 bytes must
    // fit.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = view.BodyU32(4 + uint64_t(i) * 4);
        if (entry == 0) continue;
        if (!view.FileHas(entry, 36)) return Fail(error, "sound %u lies outside the file", i);
        bool ok = true;
        const char* name = view.FileString(view.FileU32(entry), &ok);
        const char* fileName = view.FileString(view.FileU32(entry + 12), &ok);
        // Sounds stored for earlier entries stay in the table when a later entry fails.
        if (!ok) return Fail(error, "a name of sound %u does not end inside the file", i);

        auto* sound = new SoundAsset();
        sound->fileName = fileName ? String_Duplicate(fileName) : nullptr;
        sound->gain = view.FileF32(entry + 20);
        sound->pitch = 1.0f;
        sound->group = static_cast<int32_t>(view.FileU32(entry + 28));
        sound->audioIndex = static_cast<int32_t>(view.FileU32(entry + 32));
        SetFlagsFromKind(sound, static_cast<int32_t>(view.FileU32(entry + 4)));
        // mixerBuffer 0 means no buffer yet, since HasMixerBuffer needs a positive name. Length -1
        // makes Audio_GetSoundLength work the length out on first request.
        sound->mixerBuffer = 0;
        sound->length = -1.0f;
        sound->channels = 1;
        g_AudioSoundState.assets[static_cast<int32_t>(i)] = sound;
        if (name) s_state.soundNames[static_cast<int32_t>(i)] = String_Duplicate(name);
    }
    return true;
}

bool AudioGroup_Load(const AudioChunk& chunk, std::string* error)
{
    g_StartupConsole->Output("AudioGroup_Load()\n");
    ChunkView view(chunk);
    uint32_t count = 0;
    if (!view.TableFits(&count))
        return Fail(error, "the audio group table of %u entries does not fit the chunk", count);
    // An empty table returns before AudioGroup_CreateTable is called.
    if (count == 0) return true;
    // Check every entry before the manager takes anything from them.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = view.BodyU32(4 + uint64_t(i) * 4);
        if (entry == 0) continue;
        if (!view.FileHas(entry, 4)) return Fail(error, "audio group %u lies outside the file", i);
        bool ok = true;
        view.FileString(view.FileU32(entry), &ok);
        if (!ok) return Fail(error, "the name of audio group %u does not end inside the file", i);
    }
    AudioGroup_CreateTable(static_cast<int32_t>(count));
    // The first pass already proved every offset and name, so this pass reads them again without
    // checks.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = view.BodyU32(4 + uint64_t(i) * 4);
        if (entry == 0) continue;
        bool ok = true;
        if (const char* name = view.FileString(view.FileU32(entry), &ok))
            AudioGroup_SetName(static_cast<int32_t>(i), name);
    }
    return true;
}

// Sounds of other groups are left untouched, so each group's AUDO chunk is applied by its own
// call.
bool Audio_WAVs(const AudioChunk& chunk, int32_t group, std::string* error)
{
    g_StartupConsole->Output("Audio_WAVs()\n");
    ChunkView view(chunk);
    uint32_t count = 0;
    if (!view.TableFits(&count)) return Fail(error, "the audio table of %u entries does not fit the chunk", count);

    // With no audio groups every sound is moved into group 0, and the change stays in the sound.
    const bool noGroups = AudioGroup_Count() == 0;
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i) {
        SoundAsset* sound = g_AudioSoundState.assets[i];
        if (!sound) continue;
        if (noGroups) sound->group = 0;
        if (sound->group != group) continue;
        // Data is cleared first, so a sound whose index or entry is bad ends with none rather than
        // keeping an old pointer.
        sound->data = nullptr;
        sound->dataSize = 0;
        // Checking audioIndex against count keeps the read of its table slot inside the part
        // TableFits proved.
        if (sound->audioIndex < 0 || static_cast<uint32_t>(sound->audioIndex) >= count) continue;
        const uint32_t entry = view.BodyU32(4 + uint64_t(sound->audioIndex) * 4);
        if (entry == 0) continue;
        // An AUDO entry is a u32 byte count followed by that many bytes; both the count and the
        // bytes must lie inside the file.
        if (!view.FileHas(entry, 4) || !view.FileHas(uint64_t(entry) + 4, view.FileU32(entry))) {
            g_DebugConsole->Output("Audio entry %d of sound %d lies outside its file\n", sound->audioIndex, i);
            continue;
        }
        // The sound points into the file's own bytes, so those bytes must stay loaded for as long
        // as the sound can be prepared or played.
        sound->data = view.File() + entry + 4;
        sound->dataSize = view.FileU32(entry);
    }
    return true;
}

void Audio_FreeSounds()
{
    // What plays them, and the loaders preparing them, go first.
    Audio_StopEverything();
    AudioGroup_Free();
    g_AudioSoundState.assets.setLength(0);
    FreeNames();
}

// Returns early when there is no audio or the option is off. Otherwise the group sound lists are
// built first, and only group 0 is prepared.
void Audio_PrepareSounds()
{
    if (g_AudioState.noAudio || !g_AudioState.audioOptionEnabled) return;
    AudioGroup_BuildSoundLists();
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i) {
        SoundAsset* sound = g_AudioSoundState.assets[i];
        if (sound && sound->group == 0) Audio_PrepareSoundData(sound, 0);
    }
}

void Audio_PrepareGroupSounds(int32_t group)
{
    // Progress is counted only for a group the manager knows, one step per prepared sound.
    const bool counted = AudioGroup_Get(group) != nullptr;
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i) {
        SoundAsset* sound = g_AudioSoundState.assets[i];
        if (!sound || sound->group != group) continue;
        Audio_PrepareSoundData(sound, group);
        if (counted) AudioGroup_CountPrepared(group);
    }
}

void Audio_PrepareSoundData(SoundAsset* sound, int32_t group)
{
    // A sound that got no data from Audio_WAVs is skipped. With no groups the sound joins group 0;
    // otherwise a sound of another group waits for that group's load.
    if (g_AudioState.noAudio || !sound || !sound->data) return;
    if (AudioGroup_Count() == 0)
        sound->group = 0;
    else if (sound->group != group)
        return;

    if (sound->streamed) {
        // Clearing the cached path makes the next play look the file up again.
        MemoryManager::Free(sound->resolvedPath);
        sound->resolvedPath = nullptr;
    } else if (sound->decompressOnLoad) {
        sound->compressedData = sound->data;
        sound->compressedSize = sound->dataSize;
        // Decodes the whole sound. A zero buffer leaves mixerBuffer as it was, so the sound stays
        // without one.
        const ALuint buffer = DecompressOgg(sound);
        if (buffer != 0) {
            sound->mixerBuffer = static_cast<int32_t>(buffer);
            alBufferOwnData(buffer);
        }
    } else if (sound->compressed) {
        // Compressed sounds keep only pointers into the file and are decoded while they play.
        sound->compressedData = sound->data;
        sound->compressedSize = sound->dataSize;
    } else {
        const uint32_t buffer = Audio_LoadWAV(sound->data, static_cast<int32_t>(sound->dataSize));
        // An error flag or a zero name both count as failure. A buffer made despite an error is
        // deleted, and 0 marks the sound as having none.
        if (alGetError() != AL_NO_ERROR || buffer == 0) {
            if (buffer != 0) alDeleteBuffers(1, &buffer);
            sound->mixerBuffer = 0;
        } else {
            sound->mixerBuffer = static_cast<int32_t>(buffer);
        }
    }
}

// Asset ids are tried first, then the three run-time ranges, each taken relative to its base. For
// example, id 300005 is stream slot 5, returned only while that stream is not marked deleted.
SoundAsset* Audio_GetSound(int32_t id)
{
    if (id >= 0 && id < g_AudioSoundState.assets.length) return g_AudioSoundState.assets[id];
    if (Audio_IsBufferSoundId(id)) return SlotOf(g_AudioSoundState.bufferSounds, id - kBufferSoundBase);
    if (Audio_IsPlayQueueId(id)) return SlotOf(g_AudioSoundState.playQueues, id - kPlayQueueBase);
    if (Audio_IsStreamId(id)) {
        SoundAsset* stream = SlotOf(g_AudioSoundState.streams, id - kStreamBase);
        return stream && !stream->deleted ? stream : nullptr;
    }
    return nullptr;
}

int32_t Audio_FindSoundByName(const char* name)
{
    // Scans every name without stopping, so a later duplicate wins; a null name gives -1.
    if (!name) return -1;
    int32_t found = -1;
    for (int32_t i = 0; i < s_state.soundNames.length; ++i) {
        const char* entry = s_state.soundNames[i];
        if (entry && std::strcmp(entry, name) == 0) found = i;
    }
    return found;
}

const char* Audio_GetSoundName(int32_t index) { return s_state.soundNames.Get(index); }

int32_t Audio_SoundCount() { return g_AudioSoundState.assets.length; }

// Only active voices count, and a voice whose sound id no longer resolves is ignored.
bool Audio_GroupHasNoVoices(int32_t group)
{
    for (int32_t i = 0; i < g_AudioVoiceState.voices.length; ++i) {
        const AudioVoice* voice = g_AudioVoiceState.voices[i];
        if (!voice || !voice->IsActive()) continue;
        const SoundAsset* sound = Audio_GetSound(voice->soundId);
        if (sound && sound->group == group) return false;
    }
    return true;
}

bool Audio_Exists(int32_t id)
{
    if (g_AudioState.noAudio) return false;
    if (Audio_IsVoiceId(id)) {
        const AudioVoice* voice = Audio_GetVoice(id);
        if (!voice) return false;
        const SoundAsset* sound = Audio_GetSound(voice->soundId);
        if (!sound) return false;
        // Ogg voices count as existing while active; other voices need their source to be playing
        // or paused.
        if (sound->IsOgg()) return true;
        const ALint state = Audio_SourceState(Audio_VoiceSource(voice));
        return state == AL_PLAYING || state == AL_PAUSED;
    }
    // Stream and queue ids only need an occupied slot.
    if (Audio_IsStreamId(id)) return g_AudioSoundState.streams.Get(id - kStreamBase) != nullptr;
    if (Audio_IsPlayQueueId(id)) return g_AudioSoundState.playQueues.Get(id - kPlayQueueBase) != nullptr;
    return id >= 0 && id < g_AudioSoundState.assets.length && g_AudioSoundState.assets[id] != nullptr;
}

int32_t Audio_GetType(int32_t id)
{
    if (g_AudioState.noAudio) return -1;
    const SoundAsset* sound = Audio_GetSound(id);
    if (!sound) return -1;
    // Streamed sounds are type 1; compressed, decoded and WAV sounds are all 0.
    return sound->streamed ? 1 : 0;
}

const char* Audio_GetName(int32_t id)
{
    // With audio enabled, a voice id is replaced by its sound id, or by -1 when the voice is not
    // live. Only asset ids have names, so any other id gives "<undefined>".
    if (Audio_Enabled() && Audio_IsVoiceId(id)) {
        const AudioVoice* voice = Audio_GetVoice(id);
        id = voice ? voice->soundId : -1;
    }
    if (id >= 0 && id < g_AudioSoundState.assets.length && g_AudioSoundState.assets[id]) {
        const char* name = s_state.soundNames[id];
        if (name) return name;
    }
    return "<undefined>";
}

KILN_STATE_TYPE(AudioSoundState, bufferSounds, playQueues, assets, streams)

void AudioSound_WriteState(StateFields& out)
{
    // Writes the global tables and this file's name table into the state output.
    out.Add("g_AudioSoundState", g_AudioSoundState);
    out.Add("", s_state);
}
