// Decoders of the two run-length texture-page encodings.
//
// "fioq": a 12-byte header (tag, u16 width, u16 height, u32 stream length)
// and an op stream of indexes into a 64-entry table of recent pixels, runs of
// the current pixel, small and larger channel differences, and literal
// channels. "2zoq": the tag, u16 width, u16 height, then one bzip2 stream
// whose content is a whole "fioq" page of the same size.
//
// The stream is read only inside the page: runs and ops never write past the
// last pixel, and a stream that ends early leaves the remaining pixels
// transparent black.
#pragma once
#include <cstdint>

constexpr int32_t QOI_HEADER_BYTES = 12;

// width x height RGBA pixels (free them with TexturePage_FreePixels), or
// null for another tag, a short page, a zero size, a failed bzip2 stream or
// an inner page that is not "fioq" of the outer page's size.
uint8_t* TexturePage_DecodeQOI(const uint8_t* blob, int32_t size, int32_t* width, int32_t* height);
// The width and height of the page header (the tag is not checked); false
// for a page too short to hold them.
bool TexturePage_GetQOISize(const uint8_t* blob, int32_t size, int32_t* width, int32_t* height);
void TexturePage_FreePixels(uint8_t* pixels);
