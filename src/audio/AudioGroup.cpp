/*
 * Keeps a table of audio group records, one per group index with group 0 included, and moves each
 * group through the load and unload states. A load reads the group's bundle file, checks its
 * header, hands the chunk to Audio_WAVs and then prepares the sounds on a loader thread, which
 * reports progress under that thread's termMutex. AudioGroup_PostLoaded runs each tick on the main
 * thread. It marks a finished load as loaded and posts an async event, and it frees an unloading
 * group once neither a voice nor an Ogg channel still plays its sounds. AudioGroup_BuildSoundLists
 * must run after the sound table is filled, because AudioGroup_StartLoad refuses a group whose
 * soundCount is zero.
 */
#include "audio/AudioGroup.h"

#include "audio/Audio.h"
#include "audio/AudioOgg.h"
#include "audio/AudioQueue.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "data/AsyncRequest.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Owns the records through raw pointers, indexed by group number; AudioGroup_Free deletes them.
struct AudioGroupState {
    std::vector<AudioGroupRecord*> groups;
};
AudioGroupState s_state;
KILN_STATE_TYPE(AudioGroupState, groups)

const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// The state indexes kStateNames, so it must be one of the four AUDIOGROUP_ values.
void SetState(AudioGroupRecord* record, int32_t state)
{
    record->state = state;
    g_DebugConsole->Output("Audio group %d -> %s\n", record->index, kStateNames[state]);
}

// Runs on the loader thread; the group number arrives packed into the thread argument pointer by
// AudioGroup_StartLoad.
int LoaderMain(Thread* thread)
{
    Audio_PrepareGroupSounds(static_cast<int32_t>(reinterpret_cast<intptr_t>(thread->argument)));
    return 0;
}

// Reads four bytes in host byte order; memcpy avoids any alignment need, and the caller keeps at +
// 4 within the vector, as the 16-byte header check does for offset 12.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Whether any sound of the group is still heard: a voice, or a sync group's channel.
bool GroupInUse(const AudioGroupRecord* record)
{
    if (!Audio_GroupHasNoVoices(record->index)) return true;
    for (const SoundAsset* sound : record->sounds)
        if (sound && sound->IsOgg() && g_AudioOggState.player.IsSoundInUse(sound)) return true;
    return false;
}

// Used both when a parse fails and when an unload completes; the sounds' pointers into fileData
// are cleared before the buffer itself goes.
void ReleaseGroupData(AudioGroupRecord* record)
{
    for (SoundAsset* sound : record->sounds) {
        if (!sound) continue;
        sound->ReleaseMixerBuffer();
        // The bytes lived in the file about to be freed.
        sound->data = nullptr;
        sound->dataSize = 0;
        sound->compressedData = nullptr;
        sound->compressedSize = 0;
    }
    record->fileData.clear();
    // clear() alone keeps the allocation, so shrink_to_fit is what actually gives the file's
    // memory back.
    record->fileData.shrink_to_fit();
}

}  // namespace

// Joins a still-running loader before deleting its thread, so a record is never freed under its
// own thread.
AudioGroupRecord::~AudioGroupRecord()
{
    if (loader) {
        loader->WaitForExit();
        delete loader;
    }
}

// Any previous table is freed first, waiting for its loaders; then count records are made with
// index equal to their position, and a count of zero or less leaves the table empty.
void AudioGroup_CreateTable(int32_t count)
{
    AudioGroup_Free();
    for (int32_t i = 0; i < count; ++i) {
        auto* record = new AudioGroupRecord();
        record->index = i;
        s_state.groups.push_back(record);
    }
}

int32_t AudioGroup_Count() { return static_cast<int32_t>(s_state.groups.size()); }

AudioGroupRecord* AudioGroup_Get(int32_t group)
{
    // Negative and out-of-range numbers give nullptr, which every caller in this file checks.
    return group >= 0 && group < AudioGroup_Count() ? s_state.groups[size_t(group)] : nullptr;
}

void AudioGroup_SetName(int32_t group, const char* name)
{
    AudioGroupRecord* record = AudioGroup_Get(group);
    if (!record) return;
    // A null name is stored as an empty string with hasName false, so AudioGroup_Name answers
    // "<undefined>" rather than "".
    record->name = name ? name : "";
    record->hasName = name != nullptr;
}

const char* AudioGroup_Name(int32_t group)
{
    const AudioGroupRecord* record = AudioGroup_Get(group);
    return record && record->hasName ? record->name.c_str() : "<undefined>";
}

void AudioGroup_BuildSoundLists()
{
    for (AudioGroupRecord* record : s_state.groups) {
        // Resetting first lets the lists be rebuilt without counts piling up from an earlier call.
        record->soundCount = 0;
        record->soundsListed = 0;
        record->sounds.clear();
    }
    // The first pass only counts, skipping null entries and sounds whose group is out of range.
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i)
        if (AudioGroupRecord* record =
                g_AudioSoundState.assets[i] ? AudioGroup_Get(g_AudioSoundState.assets[i]->group) : nullptr)
            record->soundCount += 1;
    // Reserving the exact count means the filling pass never reallocates a list.
    for (AudioGroupRecord* record : s_state.groups)
        record->sounds.reserve(size_t(record->soundCount));
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i) {
        SoundAsset* sound = g_AudioSoundState.assets[i];
        if (AudioGroupRecord* record = sound ? AudioGroup_Get(sound->group) : nullptr) {
            record->sounds.push_back(sound);
            record->soundsListed += 1;
        }
    }
}

// Refuses group 0, unknown groups, groups with no sounds and any group not unloaded, so a second
// request while loading returns false; group 3, for example, reads "audiogroup3.dat".
bool AudioGroup_StartLoad(int32_t group)
{
    AudioGroupRecord* record = AudioGroup_Get(group);
    if (group < 1 || !record || record->soundCount < 1 || record->state != AUDIOGROUP_UNLOADED) return false;

    char name[128];
    std::snprintf(name, sizeof(name), "audiogroup%d.dat", group);
    std::vector<uint8_t> file;
    if (!LoadSave_ReadBundleFile(name, file) || file.empty()) {
        g_DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    // The header, then a chunk that must lie inside the file.
    const bool headerFits = file.size() >= 16 && std::memcmp(file.data() + 8, "AUDO", 4) == 0;
    const uint32_t size = headerFits ? U32At(file, 12) : 0;
    // headerFits guarantees at least 16 bytes, so the subtraction cannot wrap; a 100-byte file
    // allows a chunk size of up to 84.
    if (!headerFits || size == 0 || size > file.size() - 16) {
        g_DebugConsole->Output("Format error loading %s\n", name);
        return false;
    }
    // The file moves into the record before the chunk is built, because the chunk and later the
    // sounds point into this buffer until ReleaseGroupData.
    record->fileData = std::move(file);
    AudioChunk chunk;
    chunk.body = record->fileData.data() + 16;
    chunk.length = size;
    chunk.file = record->fileData.data();
    chunk.fileSize = static_cast<uint32_t>(record->fileData.size());
    std::string error;
    // On failure the sounds may already point into fileData, so they are cleared along with the
    // buffer and the group stays unloaded.
    if (!Audio_WAVs(chunk, group, &error)) {
        g_DebugConsole->Output("Format error loading %s\n", name);
        ReleaseGroupData(record);
        return false;
    }
    if (record->state != AUDIOGROUP_LOADING) SetState(record, AUDIOGROUP_LOADING);
    // Progress restarts at zero before the thread starts, so AudioGroup_Progress reads 0 for a
    // fresh load.
    record->progressCounter = 0;
    record->progressPercent = 0;
    // One thread object per record is reused; WaitForExit joins any earlier run before Start is
    // called again.
    if (!record->loader) record->loader = new Thread();
    record->loader->WaitForExit();
    if (!record->loader->Start(&LoaderMain, reinterpret_cast<void*>(intptr_t(group)), "Audio group load thread", 1)) {
        // Without a thread the sounds are prepared here, and the load completes at the next tick.
        Audio_PrepareGroupSounds(group);
    }
    return true;
}

// Only a loaded group can unload; the state changes first, then every sound of the group is
// stopped, and AudioGroup_PostLoaded frees the data once GroupInUse turns false.
bool AudioGroup_Unload(int32_t group)
{
    AudioGroupRecord* record = AudioGroup_Get(group);
    if (group < 1 || !record || record->state != AUDIOGROUP_LOADED) return false;
    SetState(record, AUDIOGROUP_UNLOADING);
    for (int32_t i = 0; i < g_AudioSoundState.assets.length; ++i)
        if (g_AudioSoundState.assets[i] && g_AudioSoundState.assets[i]->group == group) Audio_StopSound(i);
    return true;
}

bool AudioGroup_IsLoaded(int32_t group)
{
    if (group == 0) return true;
    const AudioGroupRecord* record = AudioGroup_Get(group);
    return record && record->state == AUDIOGROUP_LOADED;
}

// Answers 0 to 100: group 0 and loaded groups give 100, unknown or idle groups give 0, and a
// loading group's percent is read under the lock the loader writes it under.
int32_t AudioGroup_Progress(int32_t group)
{
    if (group == 0) return 100;
    AudioGroupRecord* record = AudioGroup_Get(group);
    if (!record) return 0;
    if (record->state == AUDIOGROUP_LOADED) return 100;
    if (record->state != AUDIOGROUP_LOADING || !record->loader) return 0;
    MutexLock guard(record->loader->termMutex);
    return record->progressPercent;
}

// Called once per prepared sound; the lock is taken only when the record has a loader thread.
void AudioGroup_CountPrepared(int32_t group)
{
    AudioGroupRecord* record = AudioGroup_Get(group);
    if (!record) return;
    Mutex* lock = record->loader ? record->loader->termMutex : nullptr;
    if (lock) lock->Lock();
    record->progressCounter += 1;
    // Integer division: 3 of 8 sounds gives 37, and a group with no sounds reads 100.
    record->progressPercent = record->soundCount > 0 ? record->progressCounter * 100 / record->soundCount : 100;
    if (lock) lock->Unlock();
}

void AudioGroup_PostLoaded()
{
    // Starts at 1 because group 0 never changes state.
    for (int32_t n = 1; n < AudioGroup_Count(); ++n) {
        AudioGroupRecord* record = s_state.groups[size_t(n)];
        if (record->state == AUDIOGROUP_UNLOADING && !GroupInUse(record)) {
            ReleaseGroupData(record);
            SetState(record, AUDIOGROUP_UNLOADED);
        } else if (record->state == AUDIOGROUP_LOADING && record->loader && !record->loader->running.load()) {
            SetState(record, AUDIOGROUP_LOADED);
            // The finished thread is joined before the event goes out.
            record->loader->WaitForExit();
            // Builds a map holding the event type and group_id n and posts it as a save-load async
            // event, once per completed load.
            const int32_t map = DsMap_CreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", double(n),
                                                      static_cast<const char*>(nullptr));
            AsyncRequest_Post(map, kAsyncSaveLoad);
        }
    }
}

void AudioGroup_Free()
{
    // Every loader ends before any record goes: a loader reads the table.
    for (AudioGroupRecord* record : s_state.groups)
        if (record->loader) record->loader->WaitForExit();
    // Deletion starts only after every loader has been waited for.
    for (AudioGroupRecord* record : s_state.groups)
        delete record;
    s_state.groups.clear();
}

void AudioGroup_WriteState(StateFields& out)
{
    // Adds the whole table to the state output under an empty name.
    out.Add("", s_state);
}
