// Decoding PNG, JPEG and GIF images held in memory into RGBA pixels.
//
// Every decoder yields width x height pixels of 4 bytes (red, green, blue,
// alpha, not premultiplied), rows top to bottom without gaps. Input is read
// only inside [data, data + size); a damaged or truncated image gives null
// and a line on the runner console, never a crash.
//
// PNG decodes go through one process-wide slot: ReadPNG fills it and returns
// pixels that belong to it, and the caller empties it with ReadPNG_Release
// once it has taken them. A ReadPNG while the slot still holds an image
// returns that image again.
#pragma once
#include <cstdint>

enum class ImageFormat {
    Unknown,
    PNG,
    JPEG,
    GIF
};

// Chooses the decoder from the first bytes: FF D8 FF is JPEG, "GIF8" GIF,
// 89 "PNG" PNG.
ImageFormat Image_DetectFormat(const uint8_t* data, int64_t size);

// True when width x height pixels of 4 bytes, with a bitmap header, fit one
// block whose size is held in 32 bits; false for sizes below 1.
bool Image_FitsBlock(int64_t width, int64_t height);

struct ImageDecodeState {
    // The global texture scale (texture_global_scale): images read to be halved
    // shrink by it.
    int32_t textureScale = 1;
};
extern ImageDecodeState g_ImageDecodeState;

// Pixels owned by the decoder slot, or null (width and height then -1).
// halve: shrink by the global texture scale (g_ImageDecodeState.textureScale), halving while
// the scale is 2 or more and both sides are at least 2.
uint8_t* ReadPNG(const uint8_t* data, int32_t size, int32_t* width, int32_t* height, bool halve);
void ReadPNG_Release();
// Reads the header only and leaves the slot empty. When the slot still held
// an image, that image's size is reported (and the image released).
bool ReadPNG_GetSize(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// Pixels the caller frees with MemoryManager::Free, or null.
uint8_t* ReadJPEG(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);
// The first image of the file placed on its logical screen (the rest of the
// screen transparent black); pixels the caller frees with MemoryManager::Free.
uint8_t* ReadGIF(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// Decodes a PNG, JPEG or GIF image chosen by its first bytes into pixels the
// caller frees with MemoryManager::Free (the PNG slot is left empty); null
// for another format or a failed decode.
uint8_t* Image_Decode(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);
// Image_Decode of a file named as game code names it: from the save area when
// it is there, else from the bundle (both through the file sandbox).
uint8_t* Image_LoadFile(const char* name, int32_t* width, int32_t* height);

// Box-filtered resize: each destination pixel averages the 2 x 2 source
// pixels at its scaled position. Destination and source may be the same
// array when shrinking.
void Image_ResampleBox(int32_t destWidth, int32_t destHeight, uint8_t* dest, int32_t sourceWidth, int32_t sourceHeight,
                       const uint8_t* source);
