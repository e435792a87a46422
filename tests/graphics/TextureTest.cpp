/*
 * Tests the D3DTexture layer that turns RGBA images and page data into textures, checked against
 * the RecordingGraphicsTest device. The device records each command as a text line, so uploads,
 * destroys and target binds can be read back. Image and RawPage build the inputs with texels that
 * identify their place. The tests cover padding and maximum size, raw and encoded pages, bad
 * pages, texture scale, mip chains and render targets. They also cover read-back and write-back of
 * rectangles and built-in images taken from a blob. Tests that bind or read textures call
 * Start_Frame first. Tests that change global state restore it before they end.
 */
#include "GraphicsFixtures.h"

#include "image/ImageDecode.h"
#include "script/RuntimeError.h"

#include <cstring>

namespace {

using TextureTest = RecordingGraphicsTest;

// x is ORed into the low bits and y is shifted left by 8 under an opaque alpha. While w stays at
// 256 or less, each texel value is distinct.
std::vector<uint32_t> Image(int32_t w, int32_t h)
{
    std::vector<uint32_t> px(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            px[size_t(y) * w + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    return px;
}

// A 16-byte header of four 32-bit words (tag, width, height, texel format) is followed by w * h *
// bytesPerTexel texel bytes. Each texel byte holds the low byte of its own offset.
std::vector<uint8_t> RawPage(int32_t w, int32_t h, int32_t texelFormat, int32_t bytesPerTexel)
{
    std::vector<uint8_t> page(16 + size_t(w) * h * bytesPerTexel, 0);
    const uint32_t header[4] = {PAGE_TAG_RAW, uint32_t(w), uint32_t(h), uint32_t(texelFormat)};
    std::memcpy(page.data(), header, 16);
    for (size_t i = 16; i < page.size(); ++i)
        page[i] = uint8_t(i);
    return page;
}

TEST_F(TextureTest, ImagesArePaddedToPowersOfTwoWithOneRepeatedEdge)
{
    std::vector<uint32_t> img = Image(100, 60);
    D3DTextureDesc desc;
    D3DTexture* t = D3DTexture_CreateFromRGBA(img.data(), 100, 60, &desc);
    ASSERT_NE(t, nullptr);
    // 100 x 60 pads up to 128 x 64.
    EXPECT_EQ(desc.width, 128);
    EXPECT_EQ(desc.height, 64);
    EXPECT_EQ(desc.bitsPerTexel, 32);
    EXPECT_EQ(t->pixels[10 * 128 + 99], img[10 * 100 + 99]);
    EXPECT_EQ(t->pixels[10 * 128 + 100], img[10 * 100 + 99]);  // column 100 repeats 99
    EXPECT_EQ(t->pixels[60 * 128 + 7], img[59 * 100 + 7]);     // row 60 repeats 59
    EXPECT_EQ(t->pixels[60 * 128 + 100], img[59 * 100 + 99]);  // the corner repeats the last texel
    // The rest of the padding is zero, never leftover memory.
    EXPECT_EQ(t->pixels[10 * 128 + 101], 0u);
    // Cells past the first repeated column and row are zero, up to the far corner.
    EXPECT_EQ(t->pixels[63 * 128 + 127], 0u);
    EXPECT_EQ(t->pixels[61 * 128 + 3], 0u);
    D3DTexture_Free(t);

    // maxSize is lowered to 2048 only for this one create and restored at once, so later tests see
    // the device's own limit.
    std::vector<uint32_t> wide = Image(3000, 2);
    const int32_t max = g_D3DTextureState.maxSize;
    g_D3DTextureState.maxSize = 2048;
    t = D3DTexture_CreateFromRGBA(wide.data(), 3000, 2, &desc);
    g_D3DTextureState.maxSize = max;
    // The 3000-wide image is cut, not scaled. Texel 2047 is unchanged, and row 1 starts at 2048
    // with its own column 5.
    EXPECT_EQ(desc.width, 2048);
    EXPECT_EQ(t->pixels[2047], wide[2047]);
    EXPECT_EQ(t->pixels[2048 + 5], wide[3000 + 5]);
    D3DTexture_Free(t);
}

TEST_F(TextureTest, RawPagesUploadTheirTexelsAtTheirOwnPitch)
{
    // Texel format 1 at two bytes per texel is read as B5G6R5, 16 bits. The upload pitch is 6 * 2
    // = 12 bytes.
    std::vector<uint8_t> page16 = RawPage(6, 3, 1, 2);
    D3DTextureDesc desc;
    D3DTexture* t = D3DTexture_CreateFromPage(page16.data(), int32_t(page16.size()), &desc, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(desc.format, GPU_FORMAT_B5G6R5);
    EXPECT_EQ(desc.bitsPerTexel, 16);
    // Creating from a page makes no GPU texture; D3DTexture_Prefetch makes it and uploads level 0.
    EXPECT_EQ(t->gpu, nullptr);  // nothing made until first use
    D3DTexture_Prefetch(t);
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(device->Lines("UpdateTexture").back(),
              "UpdateTexture " + std::to_string(t->gpu->texture) + " level=0 0,0 6x3 pitch=12");
    D3DTexture_Free(t);

    std::vector<uint8_t> page32 = RawPage(4, 2, 0, 4);
    t = D3DTexture_CreateFromPage(page32.data(), int32_t(page32.size()), &desc, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(desc.format, GPU_FORMAT_RGBA8);
    D3DTexture_Prefetch(t);
    uint8_t* px = GR_D3D_ReadTexturePixels(t, 0, 0, 4, 2);
    ASSERT_NE(px, nullptr);
    // A 32-bit raw page reads back byte for byte as the bytes after its 16-byte header.
    EXPECT_EQ(0, std::memcmp(px, page32.data() + 16, 32));
    MemoryManager::Free(px);
    D3DTexture_Free(t);
}

TEST_F(TextureTest, BadPagesGiveNoTextureOrATextureWithoutContents)
{
    ConsoleCapture console;
    std::vector<uint8_t> page = RawPage(8, 8, 0, 4);
    // A header that claims more texels than the page holds.
    EXPECT_EQ(D3DTexture_CreateFromPage(page.data(), int32_t(page.size()) - 1, nullptr, true), nullptr);
    // A page one byte short of what its header claims gives nullptr. So do an unknown four-byte
    // tag and a null page of size 0.
    const uint8_t unknown[8] = {'A', 'B', 'C', 'D', 0, 0, 0, 0};
    EXPECT_EQ(D3DTexture_CreateFromPage(unknown, 8, nullptr, true), nullptr);
    EXPECT_EQ(D3DTexture_CreateFromPage(nullptr, 0, nullptr, true), nullptr);

    // Encoded pages whose header is unreadable: a short QOI-style page gives
    // no texture, a PNG page keeps a 1 x 1 size.
    const uint8_t shortQoi[11] = {'f', 'i', 'o', 'q', 20, 0, 10, 0, 0, 0, 0};
    // An 11-byte QOI-style page gives no texture. A PNG page that holds only its signature and the
    // IHDR tag gives a 1 x 1 texture. Each failure writes one error line to the console.
    EXPECT_EQ(D3DTexture_CreateFromPage(shortQoi, 11, nullptr, true), nullptr);
    const uint8_t badPng[16] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    D3DTextureDesc desc;
    D3DTexture* png = D3DTexture_CreateFromPage(badPng, 16, &desc, true);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(desc.width, 1);
    EXPECT_EQ(desc.height, 1);
    EXPECT_EQ(CountLines(console, "an error occured"), 2);
    D3DTexture_Free(png);

    // A page that cannot be decoded still gets its GPU texture (without
    // contents) of the header's size, and the console says why, once.
    uint8_t broken[16] = {'2', 'z', 'o', 'q', 20, 0, 10, 0, 'B', 'Z', 'h', '9', 1, 2, 3, 4};
    // The last argument is false here, unlike the other calls in this test. The 20 x 10 size read
    // from the header stays on the texture, and it is marked TEXTURE_EXACT.
    D3DTexture* t = D3DTexture_CreateFromPage(broken, 16, &desc, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(desc.width, 20);
    EXPECT_EQ(desc.height, 10);
    EXPECT_TRUE(t->flags & TEXTURE_EXACT);
    // The GPU texture is made at the first bind. The decode message appears once even though the
    // texture is bound twice.
    Start_Frame();
    TextureStage_Bind(1, t);
    TextureStage_Bind(2, t);
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(t->gpu->width, 20);
    EXPECT_EQ(TextureStage_Get(1), t);
    EXPECT_EQ(CountLines(console, "Texture page (2zoq) could not be decoded\n"), 1);
    D3DTexture_Free(t);
}

// Pages of every encoding decode to the same texels.
TEST_F(TextureTest, EncodedPagesUploadTheirDecodedTexels)
{
    // Alpha is 255 - i / 40 and the other channels are i * 7 / 3 cut to a byte. Each encoding from
    // EncodedPages must read back exactly these bytes as RGBA8.
    const int32_t w = 24, h = 9;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i % 4 == 3 ? 255 - i / 40 : i * 7 / 3);
    for (const EncodedPage& p : EncodedPages(w, h, rgba)) {
        D3DTextureDesc desc;
        D3DTexture* t = D3DTexture_CreateFromPage(p.page.data(), int32_t(p.page.size()), &desc, true);
        ASSERT_NE(t, nullptr) << p.name;
        EXPECT_EQ(desc.width, w) << p.name;
        EXPECT_EQ(desc.height, h) << p.name;
        EXPECT_EQ(desc.format, GPU_FORMAT_RGBA8) << p.name;
        uint8_t* px = GR_D3D_ReadTexturePixels(t, 0, 0, w, h);
        ASSERT_NE(px, nullptr) << p.name;
        EXPECT_EQ(0, std::memcmp(px, rgba.data(), rgba.size())) << p.name;
        MemoryManager::Free(px);
        D3DTexture_Free(t);
    }
}

// Scalable PNG pages shrink by the texture scale while the object keeps its
// size; pages flagged not to scale and QOI-style pages never shrink.
TEST_F(TextureTest, TextureScaleHalvesScalablePngPagesOnly)
{
    // The global scale is saved and restored after the loop. Scalable PNG pages shrink 64 / 4 =
    // 16, 64 / 2 = 32 and 64 / 8 = 8. Unscalable pages, QOI pages and scale 1 stay 64, and
    // t->width is 64 in every case.
    const int32_t saved = g_ImageDecodeState.textureScale;
    std::vector<uint8_t> rgba(64 * 64 * 4, 200);
    const std::vector<uint8_t> png = datafile::PngPage(64, 64, rgba);
    const std::vector<uint8_t> qoi = datafile::QoiPage(64, 64, rgba);
    const struct {
        int32_t scale;
        const std::vector<uint8_t>* page;
        bool scalable;
        int32_t side;
    } cases[] = {{4, &png, true, 16},  {2, &png, true, 32}, {8, &png, true, 8},
                 {4, &png, false, 64}, {4, &qoi, true, 64}, {1, &png, true, 64}};
    for (const auto& c : cases) {
        g_ImageDecodeState.textureScale = c.scale;
        D3DTexture* t = D3DTexture_CreateFromPage(c.page->data(), int32_t(c.page->size()), nullptr, c.scalable);
        D3DTexture_Prefetch(t);
        ASSERT_NE(t->gpu, nullptr);
        EXPECT_EQ(t->gpu->width, c.side) << c.scale << c.scalable;
        EXPECT_EQ(t->gpu->height, c.side) << c.scale << c.scalable;
        EXPECT_EQ(t->width, 64);
        D3DTexture_Free(t);
    }
    g_ImageDecodeState.textureScale = saved;
}

TEST_F(TextureTest, MipChainsAverageNeighboursDownToOneTexel)
{
    std::vector<uint32_t> img(256);
    for (int i = 0; i < 256; ++i)
        img[size_t(i)] = uint32_t(i) | 0xFF000000u;
    // A 256 x 1 texture gets log2(256) + 1 = 9 levels, from 256 x 1 down to 1 x 1, each uploaded
    // once.
    D3DTexture* t = D3DTexture_Create(256, 1, 0, 0, GPU_FORMAT_RGBA8);
    D3DTexture_SetPixels(t, 256, 1, img.data());
    D3DTexture_Ensure(t, true, MIPKIND_WHERE_POSSIBLE);
    ASSERT_NE(t->gpu, nullptr);
    EXPECT_EQ(t->gpu->levels, 9);
    EXPECT_TRUE(t->gpu->flags & TEXGPU_HAS_MIPS);
    std::vector<std::string> uploads = device->Lines("UpdateTexture");
    ASSERT_EQ(uploads.size(), 9u);
    EXPECT_NE(uploads[1].find("level=1 0,0 128x1"), std::string::npos);
    EXPECT_NE(uploads[8].find("level=8 0,0 1x1"), std::string::npos);

    // Kind 0 on a texture that has mips rebuilds it without.
    device->ClearLog();
    // Asking for MIPKIND_NONE on a texture that has mips destroys its GPU texture once and
    // rebuilds it with one level.
    D3DTexture_Ensure(t, true, MIPKIND_NONE);
    EXPECT_EQ(t->gpu->levels, 1);
    EXPECT_EQ(device->Lines("DestroyTexture").size(), 1u);
    D3DTexture_Free(t);
}

TEST_F(TextureTest, RenderTargetsCannotBeFreedOrSampledWhileBound)
{
    ConsoleCapture console;
    Start_Frame();
    // A depth-capable surface set as the colour target inside a pushed level.
    D3DTexture* surface = D3DTexture_Create(16, 16, 1, TEXCREATE_EXACT | TEXCREATE_DEPTH, GPU_FORMAT_RGBA8);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, surface));
    D3DTexture* before = TextureStage_Get(1);
    // Binding the bound surface as a texture is refused with one console line, and stage 1 keeps
    // its previous texture.
    TextureStage_Bind(1, surface);
    EXPECT_EQ(CountLines(console, "Trying to set texture that is also bound as depth buffer - bailing...\n"), 1);
    EXPECT_EQ(TextureStage_Get(1), before);
    // Freeing a bound target throws. Under RuntimeErrorSuppressor the same call returns false and
    // records the error instead. After the pop, the free succeeds.
    EXPECT_THROW(D3DTexture_Free(surface), VTKSNException);
    {
        RuntimeErrorSuppressor suppress;
        EXPECT_FALSE(D3DTexture_Free(surface));
        EXPECT_TRUE(suppress.ErrorOccurred());
    }
    RenderTarget_Pop();
    EXPECT_TRUE(D3DTexture_Free(surface));
    // At the base level the back buffer may be sampled and freed while bound.
    TextureStage_Bind(1, g_D3DTextureState.backBuffer);
    // At depth 0 the back buffer can be bound as a texture.
    EXPECT_EQ(TextureStage_Get(1), g_D3DTextureState.backBuffer);
}

TEST_F(TextureTest, RenderTargetStackLevels)
{
    Start_Frame();
    D3DTexture* a = D3DTexture_Create(8, 8, 1, TEXCREATE_EXACT, GPU_FORMAT_RGBA8);
    D3DTexture* b = D3DTexture_Create(8, 8, 1, TEXCREATE_EXACT, GPU_FORMAT_RGBA8);
    // A pop at depth 0 leaves the depth at 0.
    RenderTarget_Pop();  // at depth 0: stays 0 and re-applies level 0
    EXPECT_EQ(RenderTarget_Depth(), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(RenderTarget_Push());
    // The stack holds eight pushes, and a ninth push returns false.
    EXPECT_FALSE(RenderTarget_Push());  // a ninth push
    RenderTarget_Set(0, a);
    RenderTarget_Set(2, b);
    // Setting slot 2 after slot 0 leaves depthOwner on a.
    EXPECT_EQ(RenderTarget_Level(8).depthOwner, a);  // slot 2 leaves the depth owner
    device->ClearLog();
    RenderTarget_Set(0, nullptr);
    RenderTarget_Set(2, nullptr);
    // With all four colour slots empty the level draws into the swap chain.
    EXPECT_EQ(device->Lines("BindRenderTargets").back(),
              "BindRenderTargets " + std::to_string(device->SwapChainTexture()) + " 0 0 0 depth=0");
    // Clearing slots 0 and 2 leaves all four slots empty, so the bind goes to the swap chain with
    // depth 0. The loop then pops back to depth 0 before the textures are freed.
    while (RenderTarget_Depth() > 0)
        RenderTarget_Pop();
    D3DTexture_Free(a);
    D3DTexture_Free(b);
}

TEST_F(TextureTest, ReadBackPlacesClippedRectanglesAndWritesClip)
{
    Start_Frame();
    std::vector<uint32_t> img = Image(16, 16);
    D3DTexture* t = D3DTexture_CreateFromRGBA(img.data(), 16, 16, nullptr);
    D3DTexture_Prefetch(t);
    // A 10 x 10 read at (-5, -5) places texel (0, 0) at (5, 5) and texel (4, 4) at (9, 9). Cells
    // outside the texture read as 0.
    uint8_t* px = GR_D3D_ReadTexturePixels(t, -5, -5, 10, 10);
    ASSERT_NE(px, nullptr);
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, px + (size_t(y) * 10 + x) * 4, 4);
        return v;
    };
    EXPECT_EQ(at(5, 5), img[0]);
    EXPECT_EQ(at(9, 9), img[4 * 16 + 4]);
    EXPECT_EQ(at(4, 9), 0u);
    EXPECT_EQ(at(9, 4), 0u);
    MemoryManager::Free(px);
    // A rectangle that starts past the right edge or has zero width gives nullptr.
    EXPECT_EQ(GR_D3D_ReadTexturePixels(t, 16, 0, 4, 4), nullptr);
    EXPECT_EQ(GR_D3D_ReadTexturePixels(t, 0, 0, 0, 4), nullptr);

    // A 4 x 4 block written at (-2, 0): its two right columns land in columns 0 and 1.
    std::vector<uint32_t> block(16);
    for (int i = 0; i < 16; ++i)
        block[size_t(i)] = 0xAB000000u | uint32_t(i);
    // Written at x = -2, the block's columns 2 and 3 land in texture columns 0 and 1. Row 3,
    // column 1 of the 3-wide read is offset 3 * 3 + 1, which holds block[3 * 4 + 3]. Column 2
    // keeps img[2].
    GR_D3D_WriteTexturePixels(reinterpret_cast<const uint8_t*>(block.data()), t, -2, 0, 4, 4);
    px = GR_D3D_ReadTexturePixels(t, 0, 0, 3, 4);
    ASSERT_NE(px, nullptr);
    uint32_t v;
    std::memcpy(&v, px, 4);
    EXPECT_EQ(v, block[2]);
    std::memcpy(&v, px + (3 * 3 + 1) * 4, 4);
    EXPECT_EQ(v, block[3 * 4 + 3]);
    std::memcpy(&v, px + 2 * 4, 4);
    EXPECT_EQ(v, img[2]);  // column 2 untouched
    MemoryManager::Free(px);
    D3DTexture_Free(t);
}

TEST_F(TextureTest, BuiltinImagesComeFromTheBlob)
{
    std::vector<uint8_t> raw = RawPage(2, 2, 0, 4);
    std::vector<uint8_t> blob(12 + raw.size());
    // A three-word table comes before the page: 1, the page's size, and 12, which is the offset
    // where the raw page is copied just below.
    const uint32_t table[3] = {1, uint32_t(raw.size()), 12};
    std::memcpy(blob.data(), table, 12);
    std::memcpy(blob.data() + 12, raw.data(), raw.size());
    BuiltinImages_Set(blob.data(), blob.size());
    D3DTexture* t = BuiltinTexture_Create(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 2);
    EXPECT_TRUE(BuiltinImages_Contains(blob.data() + 12));
    // Index 0 gives the 2 x 2 page, and index 1 gives nullptr.
    EXPECT_EQ(BuiltinTexture_Create(1), nullptr);
    D3DTexture_Free(t);
    // The blob is local, so it is cleared before the vector is destroyed.
    BuiltinImages_Set(nullptr, 0);
}

}  // namespace
