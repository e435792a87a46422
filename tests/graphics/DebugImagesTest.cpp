// The debugger link's images (command 18): texture pages and surfaces read
// back as width x height x 4 bytes, and -1 for what does not exist.
#include "graphics/GraphicsFixtures.h"

#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "runner/DebugInternal.h"
#include "support/DebugClient.h"

namespace {

using DebugImagesTest = RecordingGraphicsTest;

TEST_F(DebugImagesTest, PagesAndSurfacesReadBackAndMissingOnesAreMinusOne)
{
    // A 4 by 2 page has four bytes per pixel, 32 in all, filled with i * 7 so the read-back can be
    // compared byte for byte.
    std::vector<uint8_t> rgba(4 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 7);
    const int32_t page = GR_Texture_Create(4, 2, rgba.data(), int32_t(rgba.size()));
    ASSERT_GE(page, 0);
    const int32_t surface = Surface_Create(3, 5, -1);
    ASSERT_GE(surface, 0);

    // Asks for four images, each as an id and then a kind (1 a texture page, 0 a surface): the
    // page, the surface, missing page 999 and missing surface 777.
    const debugtest::Request request =
        debugtest::Request(18).S32(4).U32(page).U32(1).U32(surface).U32(0).U32(999).U32(1).U32(777).U32(0);
    const debugtest::Bytes payload = request.Payload();
    DebugReader r(payload.data(), int64_t(payload.size()), 0);
    DebugWriter w;
    Debug_ReadImages(r, w);
    debugtest::Reply reply(w.bytes);
    // The reply opens with the count, and each found image gives its page id, its surface id or
    // -1, width, height, byte size and then its bytes.
    EXPECT_EQ(reply.U32(), 4u);
    EXPECT_EQ(reply.S32(), page);
    EXPECT_EQ(reply.S32(), -1) << "a page request names no surface";
    EXPECT_EQ(reply.U32(), 4u);
    EXPECT_EQ(reply.U32(), 2u);
    EXPECT_EQ(reply.U32(), 32u);
    EXPECT_EQ(reply.Raw(32), rgba);
    EXPECT_EQ(reply.S32(), Surface_Get(surface)->page);
    EXPECT_EQ(reply.S32(), surface);
    EXPECT_EQ(reply.U32(), 3u);
    EXPECT_EQ(reply.U32(), 5u);
    // A 3 by 5 surface reads back as 3 * 5 * 4 = 60 bytes.
    EXPECT_EQ(reply.U32(), 60u);
    EXPECT_EQ(reply.Raw(60).size(), 60u);
    // A missing image answers a lone -1 with nothing after it.
    EXPECT_EQ(reply.S32(), -1) << "no page 999";
    EXPECT_EQ(reply.S32(), -1) << "no surface 777";
    EXPECT_EQ(reply.Left(), 0u);
    EXPECT_FALSE(reply.overrun);
    Surface_Free(surface, true);
    GR_Texture_Free(page);
}

}  // namespace
