// Audio groups. Group 0 is the game data file itself and is always loaded;
// every other group n lives in "audiogroup%d.dat" in the game bundle and is
// loaded on request on the "Audio group load thread", then unloaded on
// request once none of its sounds plays any more.
//
// States: 0 unloaded -> 1 loading (request) -> 2 loaded (the loader thread
// ended; an Async Save-Load event "audiogroup_load" is posted once) -> 3
// unloading (request; the group's sounds stopped) -> 0 (no voice of the group
// active; buffers and the file released). State changes happen on the main
// thread only; the loader thread reports progress under its "TermMutex".
//
// Group file: 8 bytes not read, "AUDO", a non-zero chunk size, then the
// audio chunk body, whose entry offsets count from the start of the file.
#pragma once
#include "core/Thread.h"

#include <cstdint>
#include <string>
#include <vector>

struct SoundAsset;

enum AudioGroupState : int32_t {
    AUDIOGROUP_UNLOADED = 0,
    AUDIOGROUP_LOADING = 1,
    AUDIOGROUP_LOADED = 2,
    AUDIOGROUP_UNLOADING = 3,
};

struct AudioGroupRecord {
    int32_t state = AUDIOGROUP_UNLOADED;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t soundsListed = 0;
    int32_t progressCounter = 0;  // under the loader thread's "TermMutex"
    int32_t progressPercent = 0;  // likewise
    std::vector<uint8_t> fileData;
    std::string name;
    bool hasName = false;
    Thread* loader = nullptr;  // made on the first load and kept
    std::vector<SoundAsset*> sounds;

    AudioGroupRecord() = default;
    ~AudioGroupRecord();
    AudioGroupRecord(const AudioGroupRecord&) = delete;
    AudioGroupRecord& operator=(const AudioGroupRecord&) = delete;
};

// The manager's table (group 0 included).
void AudioGroup_CreateTable(int32_t count);
int32_t AudioGroup_Count();
AudioGroupRecord* AudioGroup_Get(int32_t group);
void AudioGroup_SetName(int32_t group, const char* name);
// The name, or "<undefined>".
const char* AudioGroup_Name(int32_t group);
// Counts each group's sounds and lists them in sound table order.
void AudioGroup_BuildSoundLists();
// True when loading started.
bool AudioGroup_StartLoad(int32_t group);
bool AudioGroup_Unload(int32_t group);
bool AudioGroup_IsLoaded(int32_t group);
int32_t AudioGroup_Progress(int32_t group);
// The loader thread counts one prepared sound.
void AudioGroup_CountPrepared(int32_t group);
// The per-tick step: finished loads and pending unloads.
void AudioGroup_PostLoaded();
// Waits for loader threads and empties the table.
void AudioGroup_Free();
