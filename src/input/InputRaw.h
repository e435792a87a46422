// The raw input stream of "-record" and "-playback": one fixed record of the
// keyboard and mouse step state per step, uncompressed, with no header.
// Recording appends each step's state to the file after the rest of the
// input update; playback reads a record per step in place of all live input
// (controllers, virtual keys and the input recorder included) for the whole
// run. Once the stream is used up, the last record's state stays.
//
// Record layout (5146 bytes, little-endian, no padding):
//   keyboard_lastchar                       int32
//   typed text (step buffer)                1025 x uint32
//   keyboard_lastkey, keyboard_key          int32, int32
//   key down, released, pressed flags       3 x 256 bytes (key codes 0..255)
//   last button of devices 0..9             10 x int32
//   mouse_button of devices 0..9            10 x int32
//   button down, released, pressed flags    3 x 50 bytes (device-major, buttons 1..5)
//   wheel-up, wheel-down flags              2 x 10 bytes
//   cursor screen position x, y             2 x int32
//   device 0 window position x, y           2 x int32
#pragma once
#include <cstdint>

constexpr int32_t INPUT_RAW_RECORD_SIZE = 5146;

// The files the command line named ("" for none); IO_Init opens them.
// Playback wins: with both named, nothing is recorded.
void InputRaw_SetFiles(const char* playbackFile, const char* recordFile);
// Closes an earlier stream, then opens the named one (IO_Init).
void InputRaw_Open();
void InputRaw_Close();
bool InputRaw_IsPlaying();
bool InputRaw_IsRecording();

// IO_Update's turns: true while a playback stream is open (its record, if
// one is left, replaced the step state); and the step state appended to the
// recording.
bool InputRaw_PlayStep();
void InputRaw_RecordStep();

// The step state as one record, and one record into the step state. A record
// also moves device 0 to its window position, so that pointer-driven play
// replays.
void InputRaw_PackRecord(uint8_t out[INPUT_RAW_RECORD_SIZE]);
void InputRaw_UnpackRecord(const uint8_t in[INPUT_RAW_RECORD_SIZE]);
