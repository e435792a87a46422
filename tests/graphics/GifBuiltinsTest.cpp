// The gif_* builtins: recordings of surfaces (read back through the
// recording device), saved into files and buffers and read back with giflib.
#include "GraphicsFixtures.h"
#include "image/ImageFixtures.h"

#include "core/MemoryManager.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "data/BufferTestUtil.h"
#include "data/FileTestUtil.h"
#include "graphics/Surface.h"
#include "graphics/SurfaceBufferBuiltins.h"
#include "image/GifBuiltins.h"
#include "image/GifRecord.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <memory>
#include <string>

namespace {
namespace gif_builtins_test {

using testsupport::CallBuiltin;

void Register()
{
    int id = -1;
    if (!Function_Find("buffer_create", &id)) InitBufferFunctions();
    if (!Function_Find("gif_open", &id)) InitGifFunctions();
    if (!Function_Find("gif_add_surface", &id)) InitSurfaceBufferFunctions();
}

// The builtin's result as a number; the arguments are released afterwards
// (also when it raises).
double Call(const char* name, std::vector<RValue> args)
{
    struct Release {
        std::vector<RValue>& values;
        ~Release()
        {
            for (RValue& v : values)
                RValue_Free(&v);
        }
    } release{args};
    RValue r = CallBuiltin(name, args);
    const double v = r.val;
    RValue_Free(&r);
    return v;
}

RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

RValue N(double v) { return RValue_Real(v); }

// The saved file as giflib reads it.
struct GifFile : imagetest::SavedGif {
    GifFile(const uint8_t* data, size_t size) : SavedGif(std::vector<uint8_t>(data, data + size)) {}
    bool HasBlack(int frame) const
    {
        const ColorMapObject* map = gif->SavedImages[frame].ImageDesc.ColorMap;
        for (int i = 0; i < map->ColorCount; ++i)
            if (map->Colors[i].Red == 0 && map->Colors[i].Green == 0 && map->Colors[i].Blue == 0) return true;
        return false;
    }
};

constexpr int32_t kSurfaceWidth = 32, kSurfaceHeight = 20;  // 640 pixels: enough for the quantiser

// Surfaces 0 to `last` of width x height, their pixels all `colour`.
void MakeSurfaces(int32_t last, int32_t width, int32_t height, uint32_t colour)
{
    Surface_FreeAll();
    Surface_ResetIds();
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), colour);
    for (int32_t id = 0; id <= last; ++id) {
        ASSERT_EQ(Surface_Create(width, height, -1), id);
        Surface_WritePixels(id, reinterpret_cast<const uint8_t*>(pixels.data()));
    }
}

class GifBuiltinsTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        Register();
        // Surface 3: (200, 100, 50) everywhere but a white pixel at (1, 0).
        MakeSurfaces(3, kSurfaceWidth, kSurfaceHeight, 0xFF3264C8u);
        std::vector<uint32_t> pixels(kSurfaceWidth * kSurfaceHeight, 0xFF3264C8u);
        pixels[1] = 0xFFFFFFFFu;
        Surface_WritePixels(3, reinterpret_cast<const uint8_t*>(pixels.data()));
    }
    void TearDown() override
    {
        Surface_FreeAll();
        Gif_FreeAll();
        Buffer_DestroyAll();
        RecordingGraphicsTest::TearDown();
    }
    // The recording finished into a buffer, as giflib reads it.
    static std::unique_ptr<GifFile> SavedToBuffer(int32_t id)
    {
        const double buffer = Call("gif_save_buffer", {N(id)});
        EXPECT_GE(buffer, 0);
        IBuffer* b = Buffer_Get(int32_t(buffer));
        if (b == nullptr) return nullptr;
        auto file = std::make_unique<GifFile>(b->m_data, size_t(b->UsedSize()));
        Buffer_Destroy(int32_t(buffer));
        return file;
    }
};

TEST_F(GifBuiltinsTest, OpenNeedsDimensionsAndIdsAreReused)
{
    EXPECT_EQ(testsupport::ErrorOf([] { Call("gif_open", {N(64)}); }), "gif_open: must specify dimensions for gif");
    int32_t entries = 0;
    const int32_t buffers = Buffer_CountLive(&entries);
    EXPECT_EQ(Call("gif_open", {N(64), N(32), N(0xFFFFFF)}), 0);
    EXPECT_EQ(Call("gif_open", {N(64), N(32)}), 1);
    EXPECT_EQ(Buffer_CountLive(&entries), buffers + 2);  // a buffer each
    EXPECT_EQ(Call("gif_open", {N(0), N(32)}), -1);      // no recording, and no buffer left behind
    EXPECT_EQ(Buffer_CountLive(&entries), buffers + 2);

    std::unique_ptr<GifFile> white = SavedToBuffer(0);
    EXPECT_EQ(white->gif->SBackGroundColor, 255);
    EXPECT_EQ(Call("gif_open", {N(8), N(8)}), 0);
    EXPECT_EQ(SavedToBuffer(1)->gif->SBackGroundColor, 0);
    EXPECT_EQ(Call("gif_save_buffer", {N(1)}), -1);
    EXPECT_EQ(Call("gif_save", {N(7), Text("x.gif")}), -1);
}

TEST_F(GifBuiltinsTest, SurfaceFramesFollowTheirArguments)
{
    const int32_t id = int32_t(Call("gif_open", {N(kSurfaceWidth), N(kSurfaceHeight)}));
    EXPECT_EQ(Call("gif_add_surface", {N(id + 1), N(3), N(5)}), -1);  // no such recording
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(4), N(5)}), -1);      // no such surface
    // Quality 0: the cube; the frame shifted by (2, 1) has the background outside the surface.
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(3), N(5), N(2), N(1), N(0)}), 0);
    // Five arguments: the quantiser (quality 2), with black outside the surface.
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(3), N(6), N(-1), N(0)}), 0);
    // Three: the quantiser, no offset.
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(3), N(7)}), 0);
    std::unique_ptr<GifFile> file = SavedToBuffer(id);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->gif->ImageCount, 3);
    const SavedImage* images = file->gif->SavedImages;
    for (int f = 0; f < 3; ++f) {
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(file->gif, f, &control);
        EXPECT_EQ(control.DelayTime, 5 + f);
        EXPECT_EQ(images[f].ExtensionBlockCount, 3);
    }
    const GifByteType* cube = images[0].RasterBits;
    EXPECT_FALSE(file->HasBlack(0));  // the cube has no pure black
    EXPECT_EQ(cube[0], 204);
    EXPECT_EQ(cube[kSurfaceWidth * 2 - 1], 0);                 // (31, 1) is past the right edge
    EXPECT_EQ(cube[kSurfaceWidth * (kSurfaceHeight - 1)], 0);  // the last row is past the bottom
    EXPECT_TRUE(file->HasBlack(1));
    const ColorMapObject* map = images[1].ImageDesc.ColorMap;
    const GifColorType outside = map->Colors[images[1].RasterBits[0]];  // column -1
    EXPECT_EQ(outside.Red + outside.Green + outside.Blue, 0);
    const GifColorType white = map->Colors[images[1].RasterBits[2]];  // surface (1, 0)
    EXPECT_EQ(white.Red + white.Green + white.Blue, 3 * 255);
    const GifColorType inside = images[2].ImageDesc.ColorMap->Colors[images[2].RasterBits[40]];
    EXPECT_NEAR(inside.Red, 200, 8);
    EXPECT_NEAR(inside.Green, 100, 8);
    EXPECT_NEAR(inside.Blue, 50, 8);
}

TEST_F(GifBuiltinsTest, SurfacesThatCannotBeReadAddNoFrame)
{
    // Surface 1 keeps its record without a texture (as while it is resized).
    Surface_ReleaseTexture(1);
    const int32_t id = int32_t(Call("gif_open", {N(4), N(4)}));
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(1), N(1), N(0), N(0), N(0)}), 0);
    const double buffer = Call("gif_save_buffer", {N(id)});
    IBuffer* b = Buffer_Get(int32_t(buffer));
    ASSERT_NE(b, nullptr);
    // Header, screen, the cube and the trailer: no image.
    EXPECT_EQ(b->UsedSize(), 6 + 7 + 768 + 1);
}

// gif_save writes the file into the save area and deletes the buffer.
class GifSaveTest : public RecordingGraphicsTest {
protected:
    // The file tests' save area and game directory, set up around each test.
    struct Sandbox : filetest::SandboxTest {
        void TestBody() override {}
        using SandboxTest::Save;
        using SandboxTest::SetUp;
        using SandboxTest::TearDown;
    };
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        sandbox.SetUp();
        Register();
    }
    void TearDown() override
    {
        Surface_FreeAll();
        Gif_FreeAll();
        Buffer_DestroyAll();
        sandbox.TearDown();
        RecordingGraphicsTest::TearDown();
    }
    std::string Save(const std::string& rest) const { return sandbox.Save(rest); }

    Sandbox sandbox;
};

TEST_F(GifSaveTest, SavedFileHoldsTheFramesAndTheBufferIsGone)
{
    MakeSurfaces(0, 4, 4, 0x0000FF00u);  // surface 0: green
    int32_t entries = 0;
    const int32_t buffers = Buffer_CountLive(&entries);
    const int32_t id = int32_t(Call("gif_open", {N(4), N(4)}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Call("gif_add_surface", {N(id), N(0), N(10), N(0), N(0), N(0)}), 0);
    EXPECT_EQ(Call("gif_save", {N(id), Text("clips/run.gif")}), 0);
    EXPECT_EQ(Buffer_CountLive(&entries), buffers);
    EXPECT_FALSE(Gif_Exists(id));
    const std::string bytes = filetest::Get(Save("clips/run.gif"));
    GifFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(file.gif, nullptr);
    ASSERT_EQ(file.gif->ImageCount, 3);
    EXPECT_EQ(file.gif->SavedImages[2].RasterBits[15], Gif_CubeEntry(0, 255, 0));
}

// The name's conversion runs game code that tries to delete the buffer the
// animation was finished into (the lowest free index, which game code can
// guess): the deletion is refused, the file is written under the name the
// conversion gave and the buffer goes afterwards.
TEST_F(GifSaveTest, TheFinishedBufferIsNotDeletedWhileTheNameIsConverted)
{
    MakeSurfaces(0, 4, 4, 0x0000FF00u);
    int32_t entries = 0;
    ASSERT_EQ(Buffer_CountLive(&entries), 0);
    const int32_t id = int32_t(Call("gif_open", {N(4), N(4)}));
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(0), N(10), N(0), N(0), N(0)}), 0);
    buffertest::g_conversionEffect = {};
    buffertest::g_conversionEffect.buffer = 0;
    valuetest::Owned name = buffertest::ObjectWithEffect();
    RValue copy = RValue_Undefined();
    RValue_CopyConstruct(&copy, name.get());
    EXPECT_EQ(Call("gif_save", {N(id), copy}), 0);
    EXPECT_EQ(buffertest::g_conversionEffect.deleteError, "Cannot delete buffer, it's in use by 1 others");
    EXPECT_EQ(Buffer_CountLive(&entries), 0);
    const std::string bytes = filetest::Get(Save("7"));
    GifFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(file.gif, nullptr);
    EXPECT_EQ(file.gif->ImageCount, 1);
    buffertest::g_conversionEffect = {};
}

}  // namespace gif_builtins_test
}  // namespace
