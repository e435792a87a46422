/*
 * Keeps a table of GIF recordings and turns each one into a file only when it is finished.
 * Gif_Open takes the first empty slot and opens a giflib writer whose bytes go to the caller's
 * output. Gif_AddFrame cuts a frame out of an RGBA picture, reduces it to 256 palette positions
 * with either the colour cube or NeuQuant, and queues it in memory. Gif_Finish empties the slot,
 * writes the screen descriptor and every queued frame in order through WriteFile, closes the
 * writer and frees the recording.
 */
#include "image/GifRecord.h"

#include "core/ModuleStates.h"
#include "image/NeuQuant.h"
#include "script/RuntimeError.h"

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int kColours = 256;
// The smallest pixel count a quantised frame may have; it equals the last of NeuQuant's stepping
// primes.
constexpr int32_t kSmallestQuantisedFrame = 503;
// Application extension identifier; its data sub-block is 1 followed by a 16-bit little-endian
// repeat count of 0, which the Netscape looping extension reads as repeat forever.
constexpr GifByteType kLoopBlock[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
constexpr GifByteType kLoopForever[3] = {1, 0, 0};

struct GifFrame {
    std::vector<uint8_t> raster;  // width x height palette positions
    // The frame's own colour table: the cube, or NeuQuant's palette in its sorted order, so raster
    // values index it directly.
    std::array<GifColorType, kColours> colours;
    // Hundredths of a second, already clamped to 0..65535.
    int32_t delay;
};

struct GifRecording {
    // Owned giflib writer; WriteFile sets it to null once it has closed it, so Release does not
    // close it a second time.
    GifFileType* writer;
    GifOutput output;
    // Passed back to output on every write, and handed to the caller by Gif_Finish.
    void* user;
    int32_t width, height;
    // A cube entry, written into the screen descriptor and used as the initial value of every
    // raster position.
    int32_t background;
    std::vector<GifFrame> frames;
};

struct GifRecordState {
    std::vector<GifRecording*> recordings;
};
GifRecordState s_state;
KILN_STATE_TYPE(GifRecordState, recordings)

int WriteToOutput(GifFileType* gif, const GifByteType* bytes, int count)
{
    // UserData is the recording itself because Gif_Open passes it to EGifOpen.
    auto* recording = static_cast<GifRecording*>(gif->UserData);
    return recording->output(recording->user, bytes, count);
}

GifRecording* Find(int32_t id)
{
    // Ids are slot indexes; a negative id, one past the table or an emptied slot gives null.
    return id >= 0 && size_t(id) < s_state.recordings.size() ? s_state.recordings[size_t(id)] : nullptr;
}

// The 256 cube colours in entry order, each the centre of its bucket; used as the global table and
// as every cube frame's table.
std::array<GifColorType, kColours> Cube()
{
    std::array<GifColorType, kColours> cube;
    for (int i = 0; i < kColours; ++i)
        Gif_CubeColour(i, &cube[size_t(i)].Red, &cube[size_t(i)].Green, &cube[size_t(i)].Blue);
    return cube;
}

void Release(GifRecording* recording)
{
    if (recording == nullptr) return;
    int error = 0;
    if (recording->writer != nullptr) EGifCloseFile(recording->writer, &error);
    delete recording;
}

// The blocks every frame starts with: loop forever, then its delay.
bool PutFrameExtensions(GifFileType* gif, int32_t delay)
{
    // Every frame is a full-screen opaque image (PutImage), so no transparent colour or disposal
    // mode is set.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    // Packs the settings into the 4 data bytes of a graphics control extension.
    EGifGCBToExtension(&control, controlBytes);
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
        EGifPutExtensionBlock(gif, sizeof kLoopBlock, kLoopBlock) == GIF_OK &&
        EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_OK &&
        EGifPutExtensionTrailer(gif) == GIF_OK &&
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof controlBytes, controlBytes) == GIF_OK;
}

bool PutImage(GifFileType* gif, const GifRecording& recording, GifFrame& frame)
{
    // The frame's colours become a local colour table for this image only.
    ColorMapObject* map = GifMakeMapObject(kColours, frame.colours.data());
    if (map == nullptr) return false;
    // The whole raster goes out in one EGifPutLine call of width x height pixels rather than row
    // by row.
    const bool ok = EGifPutImageDesc(gif, 0, 0, recording.width, recording.height, false, map) == GIF_OK &&
        EGifPutLine(gif, frame.raster.data(), recording.width * recording.height) == GIF_OK;
    GifFreeMapObject(map);
    return ok;
}

bool WriteFile(GifRecording& recording)
{
    GifFileType* gif = recording.writer;
    std::array<GifColorType, kColours> cube = Cube();
    // The global table is always the cube; each frame still carries its own table.
    ColorMapObject* global = GifMakeMapObject(kColours, cube.data());
    if (global == nullptr) return false;
    // Frames carry extension blocks, which only the newer version of the format has.
    EGifSetGifVersion(gif, !recording.frames.empty());
    // 8 bits of colour resolution, with the background cube entry chosen at open.
    bool ok = EGifPutScreenDesc(gif, recording.width, recording.height, 8, recording.background, global) == GIF_OK;
    GifFreeMapObject(global);
    for (GifFrame& frame : recording.frames) {
        // Writing stops at the first failed frame, but the writer is still closed below.
        if (!ok) break;
        ok = PutFrameExtensions(gif, frame.delay) && PutImage(gif, recording, frame);
    }
    int error = 0;
    // Cleared before closing so that the Release which follows does not close the writer again.
    recording.writer = nullptr;
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

}  // namespace

int32_t Gif_CubeEntry(uint8_t red, uint8_t green, uint8_t blue)
{
    // Red and green use 8 levels, blue 4. For (255, 128, 64): 7 x 32 + 4 x 4 + 1 = 241.
    return (red * 8 / 256) * 32 + (green * 8 / 256) * 4 + blue * 4 / 256;
}

void Gif_CubeColour(int32_t entry, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    // Unpacks the entry and returns the middle of each bucket. Entry 241 gives r 7, g 4, b 1, that
    // is colour (239, 143, 95).
    const int r = (entry >> 5) & 7, g = (entry >> 2) & 7, b = entry & 3;
    *red = uint8_t((r + 0.5) * 255 * 0.125);
    *green = uint8_t((g + 0.5) * 255 * 0.125);
    *blue = uint8_t((b + 0.5) * 255 * 0.25);
}

int32_t Gif_SamplingFactor(int32_t quality)
{
    // A lower factor samples more pixels; quality 2 and any unlisted value give 10.
    switch (quality) {
    case 0: return 0;
    case 1: return 30;
    case 3: return 1;
    default: return 10;
    }
}

int32_t Gif_Open(int32_t width, int32_t height, bool hasColour, uint32_t colour, GifOutput output, void* user)
{
    // GIF stores screen sizes in 16 bits, hence the 65535 limit.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || output == nullptr) return -1;
    // Reuses the first slot emptied by Gif_Finish before growing the table.
    size_t slot = 0;
    while (slot < s_state.recordings.size() && s_state.recordings[slot] != nullptr)
        ++slot;
    auto* recording = new GifRecording{};
    int error = 0;
    // The writer is opened before the table grows, so a failure here leaves the table unchanged.
    recording->writer = EGifOpen(recording, WriteToOutput, &error);
    if (recording->writer == nullptr) {
        delete recording;
        return -1;
    }
    // The table doubles (0 to 1, 1 to 2, 2 to 4) with the new slots empty; slot then names the
    // first new one.
    if (slot == s_state.recordings.size())
        s_state.recordings.resize(s_state.recordings.empty() ? 1 : s_state.recordings.size() * 2, nullptr);
    recording->output = output;
    recording->user = user;
    recording->width = width;
    recording->height = height;
    // Red sits in the low byte: colour 0x0000FF gives entry 7 x 32 = 224.
    recording->background = hasColour ? Gif_CubeEntry(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)) : 0;
    s_state.recordings[slot] = recording;
    return int32_t(slot);
}

bool Gif_Exists(int32_t id) { return Find(id) != nullptr; }

int32_t Gif_AddFrame(int32_t id, const uint8_t* pixels, int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y,
                     int32_t delay, int32_t quality)
{
    GifRecording* recording = Find(id);
    if (recording == nullptr) return -1;
    const int32_t w = recording->width, h = recording->height;
    const int32_t factor = Gif_SamplingFactor(quality);
    const size_t count = size_t(w) * size_t(h);
    // The source pixel under frame pixel (fx, fy), or null outside the picture.
    auto source = [&](int32_t fx, int32_t fy) -> const uint8_t* {
        // Computed in 64 bits so that adding the frame offset to x or y cannot overflow.
        const int64_t sx = int64_t(x) + fx, sy = int64_t(y) + fy;
        if (pixels == nullptr || sx < 0 || sy < 0 || sx >= sourceWidth || sy >= sourceHeight) return nullptr;
        return pixels + (size_t(sy) * size_t(sourceWidth) + size_t(sx)) * 4;
    };

    GifFrame frame;
    // A delay of 70000 becomes 65535 and -5 becomes 0.
    frame.delay = delay < 0 ? 0 : delay > 0xFFFF ? 0xFFFF : delay;
    // Pixels that the cube path finds outside the picture keep this background entry.
    frame.raster.assign(count, uint8_t(recording->background));
    if (factor == 0) {
        // The cube path needs no learning: each pixel is mapped on its own.
        frame.colours = Cube();
        for (int32_t fy = 0; fy < h; ++fy)
            for (int32_t fx = 0; fx < w; ++fx)
                if (const uint8_t* p = source(fx, fy))
                    frame.raster[size_t(fy) * w + fx] = uint8_t(Gif_CubeEntry(p[0], p[1], p[2]));
    } else {
        std::vector<uint8_t> picture(count * 4, 0);  // outside the picture: transparent black
        for (int32_t fy = 0; fy < h; ++fy)
            for (int32_t fx = 0; fx < w; ++fx)
                if (const uint8_t* p = source(fx, fy)) std::memcpy(&picture[(size_t(fy) * w + fx) * 4], p, 4);
        // Checked after the picture is built and before NeuQuant runs; a 20 x 25 frame, 500
        // pixels, raises it.
        if (count < size_t(kSmallestQuantisedFrame)) RuntimeError("Gif too small");
        NeuQuant quant(picture.data(), int32_t(count), factor);
        quant.Learn();
        quant.BuildPalette();
        // The palette is copied in NeuQuant's sorted order, the same positions Search returns
        // below.
        for (int i = 0; i < kColours; ++i)
            quant.PaletteEntry(i, &frame.colours[size_t(i)].Red, &frame.colours[size_t(i)].Green,
                               &frame.colours[size_t(i)].Blue);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &picture[i * 4];
            // NeuQuant takes blue, green, red in that order; alpha is ignored.
            frame.raster[i] = uint8_t(quant.Search(p[2], p[1], p[0]));
        }
    }
    recording->frames.push_back(std::move(frame));
    return 0;
}

bool Gif_Finish(int32_t id, void** user)
{
    GifRecording* recording = Find(id);
    if (recording == nullptr) return false;
    // The slot is emptied before writing, so the id is freed even when the write fails.
    s_state.recordings[size_t(id)] = nullptr;
    // The user data is delivered even when the write fails.
    if (user != nullptr) *user = recording->user;
    const bool written = WriteFile(*recording);
    Release(recording);
    return written;
}

void Gif_FreeAll()
{
    // Releases every recording without writing it, then clears the table so that new ids start
    // again at 0.
    for (GifRecording*& recording : s_state.recordings) {
        Release(recording);
        recording = nullptr;
    }
    s_state.recordings.clear();
}

void GifRecord_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
