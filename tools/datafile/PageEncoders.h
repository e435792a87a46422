// Encoders of texture pages for "TXTR" (see RawPage in ChunkWriters.h for
// raw texels): PNG files, the "fioq" run-length op stream and "2zoq", the
// bzip2-compressed "fioq" page. Pixels are width x height x 4 bytes, red,
// green, blue, alpha, rows top first. A size that the encoding cannot hold
// (or texels that do not match it) is thrown as datafile::Error.
#pragma once
#include <cstdint>
#include <vector>

namespace datafile {

// An 8-bit RGBA PNG file.
std::vector<uint8_t> PngPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

// "fioq": tag, u16 width, u16 height, u32 stream length, then the ops. Equal
// neighbours become runs; a pixel seen recently (by its hash into a table of
// 64) an index op; small changes difference ops; the rest literal channels.
std::vector<uint8_t> QoiPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

// "2zoq": tag, u16 width, u16 height, then the bzip2 stream of the "fioq" page.
std::vector<uint8_t> Bz2QoiPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace datafile
