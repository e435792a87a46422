// The input recorder: a game records a chosen part of each step's input
// state into a growing buffer, together with the random generator's state,
// saves it compressed as a file of the save area, and plays such a file back
// step by step in place of the live input, ending with a System event
// ("ReplayPlaybackStopped"). Driven once per step from IO_Update; main thread
// only.
//
// File (zlib-compressed): version 20817, the generator's seed, index and 16
// state words, a reserved 0, the frame count, the flags, the zero-terminated
// text, then one record per recorded step (signed 32-bit values, flags as 0
// or 1): for each recorded device window x, y, last button, mouse_button,
// then down, released and pressed of buttons 1..5, then wheel up and down;
// with the keyboard flag keyboard_lastkey, keyboard_key, then down, released
// and pressed of keys 0..255, then the any-key pressed, released and held
// flags.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

constexpr int32_t INPUT_RECORD_VERSION = 20817;

// Recorder flags.
enum : int32_t {
    INPUT_RECORD_DEVICE0 = 1,      // mouse device 0
    INPUT_RECORD_ALL_DEVICES = 2,  // all ten devices (wins over device 0)
    INPUT_RECORD_KEYBOARD = 4,
};

struct InputRecorder {
    char* text = nullptr;  // MemoryManager; set only by loading a recording
    int32_t reserved = 0;
    int32_t recordBuffer = -1;  // buffer-table indices, -1 when none
    int32_t playBuffer = -1;
    int32_t frameCounter = 0;        // the header's frame count
    int32_t frameCountPosition = 0;  // where the header's frame count sits in the record buffer
    int32_t dataSize = 0;            // decompressed size of the recording being played
    int32_t flags = 0;
    int32_t frameTally = 0;  // frames recorded or played since the last start or load
    bool playing = false;
    bool recording = false;
};
KILN_STATE_TYPE(InputRecorder, text, reserved, recordBuffer, playBuffer, frameCounter, frameCountPosition, dataSize, flags, frameTally, playing, recording)

struct InputRecordState {
    InputRecorder recorder;
};
extern InputRecordState g_InputRecordState;

void InputRecord_StartRecording(int32_t flags);
void InputRecord_RecordFrame();
void InputRecord_Save(const char* name);
// From the game bundle, else the save area; installs the generator state at once.
void InputRecord_Load(const char* name);
void InputRecord_StartPlayback();
void InputRecord_PlayFrame();
// IO_Update's turn: records a frame while recording, else plays one while playing.
void InputRecord_Step();
// Back to the state at program start (the text freed; buffers are left to
// the buffer table).
void InputRecord_Reset();
