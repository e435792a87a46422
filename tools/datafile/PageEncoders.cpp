/*
 * Turns RGBA texels into texture page bytes in three encodings. Every encoder first checks the
 * size against what its header can hold and checks that the buffer is exactly width x height x 4
 * bytes. QoiPage builds the "fioq" stream pixel by pixel, keeping the previous pixel, a 64-entry
 * table of recent pixels and a pending run; Bz2QoiPage compresses that whole page, header
 * included, behind its own 8-byte header.
 */
#include "datafile/PageEncoders.h"

#include "datafile/DataFileWriter.h"
#include "datafile/WriterSupport.h"

#include <bzlib.h>
#include <png.h>

#include <cstring>
#include <string>

namespace datafile {

namespace {

void CheckTexels(const char* what, int32_t width, int32_t height, const std::vector<uint8_t>& rgba, int32_t maxSide)
{
    // The PNG encoder allows sides up to 1 << 24; the "fioq" encoders allow 0xFFFF because width
    // and height are u16 fields.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        throw Error(std::string(what) + ": the page size is out of range");
    if (rgba.size() != size_t(width) * size_t(height) * 4)
        throw Error(std::string(what) + ": the texels do not match the size");
}

void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The longest run one op holds: 1 + (8191 + 32) pixels.
constexpr size_t kMaxRun = 8224;

void EmitRun(std::vector<uint8_t>& out, size_t run)
{
    // Runs of 1 to 32 take one byte, 0x40 to 0x5F; longer runs take two bytes, the first 0x60 to
    // 0x7F. For example a run of 100 stores 67 and writes 0x60 0x43.
    if (run <= 32) {
        out.push_back(uint8_t(0x40 | (run - 1)));
        return;
    }
    const size_t v = run - 1 - 32;
    out.push_back(uint8_t(0x60 | (v >> 8)));
    out.push_back(uint8_t(v & 0xFF));
}

}  // namespace

std::vector<uint8_t> PngPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    CheckTexels("PngPage", width, height, rgba, 1 << 24);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the needed size; the second call writes into a
    // buffer of that size, and the vector is then trimmed to the final size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        throw Error(std::string("PngPage: ") + image.message);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw Error(std::string("PngPage: ") + image.message);
    out.resize(size);
    return out;
}

std::vector<uint8_t> QoiPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    CheckTexels("QoiPage", width, height, rgba, 0xFFFF);
    // Twelve header bytes are reserved first; the stream length at offset 8 is filled in once the
    // ops are written.
    std::vector<uint8_t> out(12, 0);
    std::memcpy(out.data(), "fioq", 4);
    PutU16(out, 4, uint32_t(width));
    PutU16(out, 6, uint32_t(height));

    // The first pixel is compared with opaque black, so a page that starts with opaque black
    // begins with a run.
    uint8_t prev[4] = {0, 0, 0, 255};
    uint8_t index[64][4] = {};
    size_t run = 0;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* px = &rgba[i * 4];
        if (std::memcmp(px, prev, 4) == 0) {
            // A run that reaches the op's limit is flushed at once, and counting starts again from
            // zero.
            if (++run == kMaxRun) {
                EmitRun(out, run);
                run = 0;
            }
            continue;
        }
        // A pending run must be written before any op for a differing pixel, so the ops stay in
        // pixel order.
        if (run > 0) {
            EmitRun(out, run);
            run = 0;
        }
        // The table slot is the XOR of the four channels, kept to 6 bits.
        const int hash = (px[0] ^ px[1] ^ px[2] ^ px[3]) & 63;
        if (std::memcmp(index[hash], px, 4) == 0) {
            out.push_back(uint8_t(hash));  // index ops leave the table as it is
            std::memcpy(prev, px, 4);
            continue;
        }
        // Only pixels written by difference or literal ops enter the table; pixels inside runs
        // never do.
        std::memcpy(index[hash], px, 4);
        int d[4];
        for (int c = 0; c < 4; ++c)
            d[c] = int8_t(uint8_t(px[c] - prev[c]));
        // One byte: alpha unchanged and each colour difference in -2..1, kept as 2 bits, so -1 is
        // stored as 3.
        if (d[3] == 0 && InRange(d[0], -2, 1) && InRange(d[1], -2, 1) && InRange(d[2], -2, 1)) {
            out.push_back(uint8_t(0x80 | (d[0] & 3) << 4 | (d[1] & 3) << 2 | (d[2] & 3)));
        } else if (d[3] == 0 && InRange(d[0], -16, 15) && InRange(d[1], -8, 7) && InRange(d[2], -8, 7)) {
            out.push_back(uint8_t(0xC0 | (d[0] & 0x1F)));
            out.push_back(uint8_t((d[1] & 0x0F) << 4 | (d[2] & 0x0F)));
        } else if (InRange(d[0], -16, 15) && InRange(d[1], -16, 15) && InRange(d[2], -16, 15) &&
                   InRange(d[3], -16, 15)) {
            // Three bytes carry four 5-bit differences: four bits of red in the first byte, then
            // one bit of red, all five bits of green and two bits of blue, then the last three
            // bits of blue and all of alpha.
            const int v0 = d[0] & 0x1F, v1 = d[1] & 0x1F, v2 = d[2] & 0x1F, v3 = d[3] & 0x1F;
            out.push_back(uint8_t(0xE0 | v0 >> 1));
            out.push_back(uint8_t((v0 & 1) << 7 | v1 << 2 | v2 >> 3));
            out.push_back(uint8_t((v2 & 7) << 5 | v3));
        } else {
            // Literal: bits 8, 4, 2 and 1 mark red, green, blue and alpha as changed, and only the
            // marked channel bytes follow.
            uint8_t op = 0xF0;
            for (int c = 0; c < 4; ++c)
                if (d[c] != 0) op |= uint8_t(8 >> c);
            out.push_back(op);
            for (int c = 0; c < 4; ++c)
                if (d[c] != 0) out.push_back(px[c]);
        }
        std::memcpy(prev, px, 4);
    }
    if (run > 0) EmitRun(out, run);
    PutU32(out, 8, uint32_t(out.size() - 12));
    return out;
}

std::vector<uint8_t> Bz2QoiPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> inner = QoiPage(width, height, rgba);
    // bzip2's bound for incompressible input: 1% more and 600 bytes.
    unsigned int packedSize = unsigned(inner.size() + inner.size() / 100 + 600);
    std::vector<uint8_t> out(8 + size_t(packedSize));
    std::memcpy(out.data(), "2zoq", 4);
    PutU16(out, 4, uint32_t(width));
    PutU16(out, 6, uint32_t(height));
    // The size starts as the buffer's capacity and comes back as the bytes written; block size 9
    // is the largest, with quiet output and the default work factor.
    const int status = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + 8), &packedSize,
                                                reinterpret_cast<char*>(inner.data()), unsigned(inner.size()), 9, 0, 0);
    if (status != BZ_OK) throw Error("Bz2QoiPage: bzip2 refused the page (" + std::to_string(status) + ")");
    // The buffer is trimmed to the header plus the compressed bytes.
    out.resize(8 + size_t(packedSize));
    return out;
}

}  // namespace datafile
