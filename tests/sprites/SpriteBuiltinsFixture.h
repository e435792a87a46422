// A running game (real OpenGL device, offscreen) whose sprites cover what
// the sprite builtins tell apart, written with the data-file writer: frames
// on two pages, a vector and a skeleton sprite, a sprite with its own
// sequence, one whose second frame has no page entry, one with nine-slice
// settings, and an instance showing the first sprite.
#pragma once
#include "support/AssetFixtures.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "world/BuiltinValues.h"

#include "data/FileSandbox.h"
#include "datafile/PageEncoders.h"
#include "datafile/SequenceWriters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace spritebuiltins {

using namespace builtinvalues;

enum : int32_t {
    kFrames = 0,
    kVector = 1,
    kRig = 2,
    kSeq = 3,
    kHoles = 4,
    kNine = 5,
    kMissing = 99
};

constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Frame k of kFrames is one colour, distinct from the others.
constexpr uint32_t FrameColour(int k) { return Rgba(40 * k + 30, 200 - 40 * k, 17 * k, 255); }

// Page 0 (32 x 16): kFrames' frames in its top row; page 1 (16 x 16) green.
inline std::vector<uint8_t> PagePixels(int32_t w, int32_t h, bool frames)
{
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = frames ? (y < 8 ? FrameColour(x / 8) : Rgba(9, 9, 9, 255)) : Rgba(0, 255, 0, 255);
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(uint8_t(p >> shift));
        }
    }
    return bytes;
}

inline void WriteSpriteChunks(datafile::DataFile& df)
{
    using namespace datafile;
    std::vector<TexturePageEntry> entries;
    for (int16_t k = 0; k < 4; ++k)
        entries.push_back({int16_t(8 * k), 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    entries.push_back({4, 8, 4, 6, 2, 1, 4, 6, 8, 8, 0});        // 4: trimmed, inside an 8 x 8 frame
    entries.push_back({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 1});  // 5: page 1
    const std::vector<Label> e = WriteTexturePageEntries(df, entries);
    WriteTextures(
        df, {{0, 0, RawPage(32, 16, PagePixels(32, 16, true))}, {0, 0, RawPage(16, 16, PagePixels(16, 16, false))}});

    SpriteRecord frames;
    frames.name = "spr_frames";
    frames.width = frames.height = 8;
    frames.bboxRight = frames.bboxBottom = 7;
    frames.bboxMode = 2;
    frames.versioned = true;
    frames.frames = {e[0], e[1], e[2], e[3]};

    SpriteRecord vector;
    vector.name = "spr_vector";
    vector.versioned = true;
    vector.kind = 1;
    vector.vector = testsupport::RichVector();
    vector.vector.entries = {e[0]};

    SpriteRecord rig;
    rig.name = "spr_rig";
    rig.versioned = true;
    rig.kind = 2;
    rig.skeleton.version = 2;
    rig.skeleton.json = RigJson(testsupport::FullRig());
    rig.skeleton.atlas = AtlasText(testsupport::FullAtlas());
    rig.skeleton.textures = {{128, 64, PngPage(128, 64, std::vector<uint8_t>(128 * 64 * 4, 0xFF))},
                             {32, 32, PngPage(32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xFF))}};

    SequenceRecord q;
    q.playbackSpeed = 12.0f;
    q.playbackSpeedType = 1;
    q.messages = {{5.0f, 1.0f, false, false, {MessageChannel(0, {"a", "b"})}},
                  {2.0f, 1.0f, false, false, {MessageChannel(0, {"first"})}}};
    SequenceTrackRecord track;
    track.type = "SpriteFramesTrack";
    track.name = "frames";
    track.keyframes = {{0.0f, 1.0f, false, false, {SpriteFramesChannel(0, 1)}},
                       {3.0f, 1.0f, false, false, {SpriteFramesChannel(0, 0)}},
                       {6.0f, 1.0f, false, false, {}}};
    q.tracks = {track};
    SpriteRecord seq = frames;
    seq.name = "spr_seq";
    seq.frames = {e[0], e[1]};
    seq.sequence = q;

    SpriteRecord holes;
    holes.name = "spr_holes";
    holes.width = holes.height = 8;
    holes.frames = {e[4], Label{}, e[2]};

    SpriteRecord nine;
    nine.name = "spr_nine";
    nine.versioned = true;
    nine.frames = {e[5]};
    nine.nineSlice = NineSliceRecord{2, 2, 2, 2, true, {1, 2, 3, 4, 0}};

    WriteSprites(df, {frames, vector, rig, seq, holes, nine});
}

class SpriteBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace kiln::test;
        HarnessGame game;
        datafile::ObjectType shown = Object("oShown");
        shown.spriteIndex = kFrames;
        game.objects = {shown};
        HarnessRoom room;
        datafile::RoomLayerRecord layer;
        layer.name = "Instances";
        layer.id = 1;
        room.layers = {layer};
        room.instances = {HarnessInstance{0, 100, 100, -1, -1, 0}};
        game.rooms = {room};
        game.bytecode = WriteSpriteChunks;
        ASSERT_TRUE(run.Start(game));
        run.Console().debug.lines.clear();
        // The save area outlives a run: what an earlier run wrote goes first.
        for (const char* name : {"frame.png", "strip.png", "none.png", "huge.png", "x.png", "v.png", "six.png"})
            LoadSave_DeleteFile(name);
    }
    void TearDown() override { run.End(); }

    // The message of the runtime error a call raises ("" for none), and
    // whether it left its result undefined.
    static std::string ErrorOf(const char* name, std::vector<RValue> args, bool* resultUndefined = nullptr)
    {
        RValue result = RValue_Undefined();
        std::string message = testsupport::ErrorOf([&] {
            struct Release {
                std::vector<RValue>& values;
                ~Release()
                {
                    for (RValue& a : values)
                        RValue_Free(&a);
                }
            } release{args};
            testsupport::CallInto(result, name, static_cast<int>(args.size()), args.data());
        });
        if (resultUndefined != nullptr) *resultUndefined = result.Kind() == KIND_UNDEFINED;
        RValue_Free(&result);
        return message;
    }
    // Whether the console got exactly this line since the last look.
    bool Logged(const std::string& line)
    {
        std::vector<std::string>& lines = run.Console().debug.lines;
        bool found = false;
        for (const std::string& l : lines)
            found = found || l == line;
        lines.clear();
        return found;
    }

    kiln::test::RunHarness run;
};

}  // namespace spritebuiltins
