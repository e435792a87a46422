// Animated GIF recordings: a table of recordings addressed by id (the slot
// index, reused once a recording is finished), each a fixed screen size and
// its frames. A frame is reduced to 256 colours either with the fixed
// 8 x 8 x 4 colour cube (quality 0) or with the neural-net quantiser
// (quality 1, 2, 3: sampling factors 30, 10, 1). Finishing a recording writes
// the whole file through the output given at open.
//
// Every frame carries a "NETSCAPE2.0" block (loop forever) and a graphics
// control block with its delay, and its own colour table.
#pragma once
#include <cstdint>

// Receives the file's bytes in order; returns how many it took (fewer stops the write).
using GifOutput = int32_t (*)(void* user, const uint8_t* bytes, int32_t count);

// A new recording of width x height (each 1..65535), its id or -1. The
// background is the cube entry of the colour (red in the low byte), entry 0
// without one.
int32_t Gif_Open(int32_t width, int32_t height, bool hasColour, uint32_t colour, GifOutput output, void* user);
bool Gif_Exists(int32_t id);

// Adds a frame cut from a sourceWidth x sourceHeight picture of RGBA pixels,
// its top-left corner at (x, y) of the picture; the part outside the picture
// is the background (cube) or black (quantiser). delay in hundredths of a
// second. 0, or -1 for a bad id. A quantised frame under 503 pixels raises
// "Gif too small" (and is added when the error returns).
int32_t Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y,
                     int32_t delay, int32_t quality);

// Writes the file through the recording's output, releases the recording
// and empties its slot. False for a bad id or a failed write; *user (when
// given) receives the recording's output user data.
bool Gif_Finish(int32_t id, void** user);
// Releases every recording without writing (shutdown).
void Gif_FreeAll();

// The fixed colour cube: entry r x 32 + g x 4 + b.
int32_t Gif_CubeEntry(uint8_t red, uint8_t green, uint8_t blue);
void Gif_CubeColour(int32_t entry, uint8_t* red, uint8_t* green, uint8_t* blue);
// The sampling factor of a quality mode, 0 for the cube.
int32_t Gif_SamplingFactor(int32_t quality);
