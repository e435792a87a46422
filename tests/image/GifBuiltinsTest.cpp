// The gif_* builtins: recordings of surfaces (here stood in for by textures
// of the GPU layer, read back through the device, or by plain pixels), saved
// into files and buffers and read back with giflib.
#include "ImageFixtures.h"

#include "core/MemoryManager.h"
#include "data/BufferBuiltins.h"
#include "data/BufferGraphics.h"
#include "data/BufferTable.h"
#include "data/FileTestUtil.h"
#include "graphics/GraphicsFixtures.h"
#include "image/GifBuiltins.h"
#include "image/GifRecord.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <map>
#include <memory>
#include <string>

namespace {

using testsupport::CallBuiltin;

void Register()
{
    int id = -1;
    if (!Function_Find("buffer_create", &id)) InitBufferFunctions();
    if (!Function_Find("gif_open", &id)) InitGifFunctions();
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

// Surfaces backed by textures of the GPU layer, read back through the device.
std::map<int32_t, D3DTexture*> s_surfaces;
constexpr int32_t kSurfaceWidth = 32, kSurfaceHeight = 20;  // 640 pixels: enough for the quantiser

const BufferSurfaceAccess kTextureSurfaces = {
    [](int32_t surface) { return s_surfaces.count(surface) != 0; },
    [](int32_t, int32_t* w, int32_t* h) {
        *w = kSurfaceWidth;
        *h = kSurfaceHeight;
    },
    [](int32_t surface) { return GR_D3D_ReadTexturePixels(s_surfaces[surface], 0, 0, kSurfaceWidth, kSurfaceHeight); },
    [](int32_t, const uint8_t*) {},
};

class GifBuiltinsTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        Register();
        // Surface 3: (200, 100, 50) everywhere but a white pixel at (1, 0).
        std::vector<uint32_t> pixels(kSurfaceWidth * kSurfaceHeight, 0xFF3264C8u);
        pixels[1] = 0xFFFFFFFFu;
        s_surfaces[3] = D3DTexture_CreateFromRGBA(pixels.data(), kSurfaceWidth, kSurfaceHeight, nullptr);
        Buffer_SetSurfaceAccess(&kTextureSurfaces);
    }
    void TearDown() override
    {
        Buffer_SetSurfaceAccess(nullptr);
        for (auto& [id, texture] : s_surfaces)
            D3DTexture_Free(texture);
        s_surfaces.clear();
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
        auto file = std::make_unique<GifFile>(b->m_data, size_t(b->m_usedSize));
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
    static const BufferSurfaceAccess unreadable = {
        [](int32_t) { return true; },
        [](int32_t, int32_t* w, int32_t* h) { *w = *h = 4; },
        [](int32_t) { return static_cast<uint8_t*>(nullptr); },
        [](int32_t, const uint8_t*) {},
    };
    Buffer_SetSurfaceAccess(&unreadable);
    const int32_t id = int32_t(Call("gif_open", {N(4), N(4)}));
    EXPECT_EQ(Call("gif_add_surface", {N(id), N(1), N(1), N(0), N(0), N(0)}), 0);
    const double buffer = Call("gif_save_buffer", {N(id)});
    IBuffer* b = Buffer_Get(int32_t(buffer));
    ASSERT_NE(b, nullptr);
    // Header, screen, the cube and the trailer: no image.
    EXPECT_EQ(b->m_usedSize, 6 + 7 + 768 + 1);
}

// gif_save writes the file into the save area and deletes the buffer.
class GifSaveTest : public filetest::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        Register();
    }
    void TearDown() override
    {
        Buffer_SetSurfaceAccess(nullptr);
        Gif_FreeAll();
        Buffer_DestroyAll();
        SandboxTest::TearDown();
    }
};

TEST_F(GifSaveTest, SavedFileHoldsTheFramesAndTheBufferIsGone)
{
    static const BufferSurfaceAccess plain = {
        [](int32_t surface) { return surface == 0; },
        [](int32_t, int32_t* w, int32_t* h) { *w = *h = 4; },
        [](int32_t) {
            auto* p = static_cast<uint8_t*>(MemoryManager::Alloc(4 * 4 * 4, __FILE__, __LINE__, true));
            for (int i = 0; i < 16; ++i)
                p[i * 4 + 1] = 255;  // green
            return p;
        },
        [](int32_t, const uint8_t*) {},
    };
    Buffer_SetSurfaceAccess(&plain);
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

}  // namespace
