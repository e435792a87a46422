// Pixels between surfaces and buffers: buffer_get_surface and
// buffer_set_surface, and the copies they make, on surfaces of the recording
// device.
#include "GraphicsFixtures.h"
#include "data/BufferTestUtil.h"

#include "data/Buffer.h"
#include "graphics/FrameDraw.h"
#include "graphics/Surface.h"
#include "graphics/SurfaceBufferBuiltins.h"

#include <cstring>

namespace {
namespace surface_buffer_test {

using namespace buffertest;

class SurfaceBufferTest : public RecordingGraphicsTest {
protected:
    static void SetUpTestSuite()
    {
        RegisterBufferBuiltins();
        int id = -1;
        if (!Function_Find("buffer_get_surface", &id)) InitSurfaceBufferFunctions();
    }
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        Buffer_DestroyAll();
        Surface_FreeAll();
        Surface_ResetIds();
        Start_Frame();
    }
    void TearDown() override
    {
        Surface_FreeAll();
        Buffer_DestroyAll();
        RecordingGraphicsTest::TearDown();
    }
    // A new surface of width x height holding the pixels' bytes.
    static int32_t SurfaceOf(int32_t width, int32_t height, const uint8_t* pixels)
    {
        const int32_t id = Surface_Create(width, height, -1);
        Surface_WritePixels(id, pixels);
        return id;
    }
    // The surface's bytes, read back.
    static std::vector<uint8_t> PixelsOf(int32_t surface)
    {
        const int32_t width = Surface_GetWidth(surface), height = Surface_GetHeight(surface);
        uint8_t* pixels = Surface_ReadPixels(surface, 0, 0, width, height);
        std::vector<uint8_t> bytes(pixels, pixels + size_t(width) * size_t(height) * 4);
        MemoryManager::Free(pixels);
        return bytes;
    }
    // A new buffer's index.
    static int32_t Create(int32_t size, int32_t type)
    {
        return int32_t(Num("buffer_create", {N(size), N(type), N(1)}));
    }
};

TEST_F(SurfaceBufferTest, SurfacePixelsAreAppendedRowByRowAndWrittenBackWhenTheyFit)
{
    uint8_t start[16];
    for (int i = 0; i < 16; ++i)
        start[i] = uint8_t(i + 1);
    const int32_t surface = SurfaceOf(2, 2, start);  // 2 x 2

    Buffer_Standard grow(0, BUFFER_GROW, 1);
    grow.Seek(BUFFER_SEEK_START, 2);
    Surface_CopyToBuffer(grow, surface);
    EXPECT_EQ(grow.Position(), 18);
    EXPECT_EQ(grow.m_data[2], 1);
    EXPECT_EQ(grow.m_data[17], 16);

    // A row that does not fit a fixed buffer is dropped.
    Buffer_Standard fixed(12, BUFFER_FIXED, 1);
    Surface_CopyToBuffer(fixed, surface);
    EXPECT_EQ(fixed.Position(), 8);
    Surface_CopyToBuffer(fixed, surface + 1);  // no such surface
    EXPECT_EQ(fixed.Position(), 8);

    for (int i = 0; i < 18; ++i)
        grow.m_data[i] = uint8_t(100 + i);
    ASSERT_EQ(grow.m_size, 20);
    Surface_CopyFromBuffer(grow, surface, 5);  // 5 + 16 > 20: nothing
    EXPECT_EQ(PixelsOf(surface)[0], 1);
    Surface_CopyFromBuffer(grow, surface, 2);
    EXPECT_EQ(PixelsOf(surface)[0], 102);
    EXPECT_EQ(PixelsOf(surface)[15], 117);
}

TEST_F(SurfaceBufferTest, SurfacesMustExist)
{
    const int32_t b = Create(8, BUFFER_FIXED);
    EXPECT_EQ(ErrorFrom("buffer_get_surface", {N(b), N(2), N(0)}), "surface does not exist 2");
    EXPECT_EQ(ErrorFrom("buffer_set_surface", {N(b), N(3), N(0)}), "surface does not exist 3");
    // Surfaces 0 to 2 of 1 x 1 pixel; 2 holds 1, 2, 3, 4.
    const uint8_t pixel[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SurfaceOf(1, 1, pixel), i);
    EXPECT_EQ(ErrorFrom("buffer_set_surface", {N(b), N(3), N(0)}), "surface does not exist 3");
    Call("buffer_get_surface", {N(b), N(2), N(4)});  // appended at the offset
    EXPECT_EQ(Bytes(*Buffer_Get(b)), BytesOf({0, 0, 0, 0, 1, 2, 3, 4}));
}

// An argument's conversion runs game code that tries to delete the buffer:
// the deletion is refused, and the pixels move as they would with the value
// the conversion gave.
TEST_F(SurfaceBufferTest, TheBufferIsNotDeletedWhileTheArgumentsAreConverted)
{
    uint8_t start[16];
    for (int i = 0; i < 16; ++i)
        start[i] = uint8_t(100 + i);
    const int32_t surface = SurfaceOf(2, 2, start);
    // The surface's pixels after the call, then as the next call starts.
    const auto pixels = [&] {
        std::string out = "pixels:";
        for (uint8_t byte : PixelsOf(surface))
            out += " " + std::to_string(byte);
        Surface_WritePixels(surface, start);
        return out;
    };
    const char* B = kBufferArg;
    const char* O = kObjectArg;
    const ConvertedCall calls[] = {
        {"buffer_get_surface", {B, surface, O}, false, BUFFER_GROW},
        {"buffer_get_surface", {B, O, 0}, false, BUFFER_GROW},
        {"buffer_set_surface", {B, surface, O}, false, BUFFER_WRAP},
        {"buffer_set_surface", {B, O, 0}, false, BUFFER_FIXED},
    };
    for (const ConvertedCall& c : calls) {
        SCOPED_TRACE(NameOf(c));
        g_conversionEffect = {};
        const auto [converted, plain] = RunConvertedBothWays(c, pixels);
        EXPECT_EQ(converted, plain);
        EXPECT_GE(g_conversionEffect.conversions, 1);
        EXPECT_EQ(g_conversionEffect.deleteError, "Cannot delete buffer, it's in use by 1 others");
    }
    g_conversionEffect = {};
}

}  // namespace surface_buffer_test
}  // namespace
