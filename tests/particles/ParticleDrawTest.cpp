// Particle drawing in a running game: the quads written for built-in shapes
// (order, corners, texture coordinates, colour and alpha, rotation), blend
// runs, the particles that end a pass, sprite frames and the game data's
// shape images on the recording device; what the layer and depth drawing
// take; and real pixels on the offscreen OpenGL device.
#include "ParticleTestUtil.h"
#include "support/RunHarness.h"
#include "support/SurfacePixel.h"

#include "core/MemoryManager.h"
#include "graphics/D3DTexture.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/RecordingDevice.h"
#include "graphics/VertexBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace kiln::test;

namespace {

using particletest::Call;

// One draw call: the texture it bound, whether it blended additively, and
// its vertices.
struct Batch {
    GpuHandle texture = 0;
    bool additive = false;
    std::vector<VertexTextured> v;
};

GpuHandle ShapeHandle(int32_t shape)
{
    const D3DTexture* t = g_ParticleState.shapeTextures[shape];
    return t != nullptr && t->gpu != nullptr ? t->gpu->texture : 0;
}

class ParticleDrawTest : public ::testing::Test {
protected:
    // One room of 640 x 480 without layers (or with one layer), on the
    // recording device unless asked for real pixels.
    void Start(bool recording = true, bool layers = false, std::function<void(datafile::DataFile&)> chunks = {})
    {
        if (recording) run.UseRecordingDevice();
        HarnessGame game;
        game.header.majorVersion = layers ? 2 : 1;
        game.rooms.resize(1);
        if (layers) {
            datafile::RoomLayerRecord layer;
            layer.name = "Base";
            layer.id = 5;
            layer.depth = 100;
            game.rooms[0].layers = {layer};
        }
        game.bytecode = std::move(chunks);
        ASSERT_TRUE(run.Start(game));
        ASSERT_EQ(g_NewerRules, layers);
        for (int32_t shape = 0; shape < kParticleShapeCount; ++shape)
            ASSERT_NE(g_ParticleState.shapeTextures[shape], nullptr) << shape;
    }

    template <typename F>
    std::vector<Batch> Drawn(F&& draw)
    {
        VertexBuilder_Flush();
        CRecordingDevice* device = run.Device();
        device->ClearLog();
        draw();
        VertexBuilder_Flush();
        std::vector<Batch> out;
        for (const auto& d : device->draws) {
            Batch b;
            b.texture = d.stageTextures[0];
            b.additive = d.blend.enable && d.blend.dstColour == GPU_BLEND_ONE;
            b.v.resize(d.vertices.size() / sizeof(VertexTextured));
            std::memcpy(b.v.data(), d.vertices.data(), b.v.size() * sizeof(VertexTextured));
            out.push_back(std::move(b));
        }
        return out;
    }

    // A system with n particles of a new type of the shape, at (0, 0).
    static int32_t System(int32_t shape, int32_t n, int32_t* type = nullptr)
    {
        const int32_t s = int32_t(Call("part_system_create"));
        const int32_t t = int32_t(Call("part_type_create"));
        Call("part_type_shape", {t, shape});
        Call("part_particles_create", {s, 0, 0, t, n});
        if (type != nullptr) *type = t;
        return s;
    }
    static Particle& At(int32_t system, int32_t i) { return ParticleSystem_Get(system)->particles[size_t(i)]; }
    // One quad of another texture, drawn after a system with whatever blend is set.
    static void RecordingQuad()
    {
        auto* v = static_cast<VertexTextured*>(
            VertexBuilder_Alloc(PRIM_TRIANGLELIST, g_ParticleState.shapeTextures[0], LAYOUT_TEXTURED, 6));
        for (int i = 0; i < 6; ++i)
            v[i] = VertexTextured{0, 0, 0xFFFFFFFFu, float(i), 0, 0};
    }

    RunHarness run;
};

// Every run's shape textures hold the shapes' images, the second run's as
// much as the first's (the images are made once a process).
TEST_F(ParticleDrawTest, EveryRunsShapeTexturesHoldTheShapesImages)
{
    auto expectImages = [](const char* which) {
        std::vector<uint32_t> want(64 * 64);
        for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
            D3DTexture* t = g_ParticleState.shapeTextures[shape];
            ASSERT_NE(t, nullptr) << which << " run, shape " << shape;
            D3DTexture_Prefetch(t);
            uint8_t* texels = GR_D3D_ReadTexturePixels(t, 0, 0, 64, 64);
            ASSERT_NE(texels, nullptr) << which << " run, shape " << shape;
            Particle_ShapeImage(shape, want.data());
            EXPECT_EQ(std::memcmp(texels, want.data(), want.size() * 4), 0) << which << " run, shape " << shape;
            MemoryManager::Free(texels);
        }
    };
    Start();
    expectImages("first");
    run.End();
    RunHarness second;
    second.UseRecordingDevice();
    HarnessGame game;
    game.rooms.resize(1);
    ASSERT_TRUE(second.Start(game));
    expectImages("second");
}

TEST_F(ParticleDrawTest, BuiltInShapesAreWholePixelQuadsInDrawOrder)
{
    Start();
    const int32_t s = System(1, 3);
    struct Setup {
        float x, y, alpha, size;
        uint32_t colour;
    };
    const Setup setups[3] = {{10.7f, 5.2f, 1.5f, 1.0f, 0xAA112233u},
                             {-0.7f, -0.2f, -0.5f, 1.0f, 0x445566u},
                             {100.0f, 50.0f, 0.5f, 0.5f, 0xFFFFFFu}};
    for (int i = 0; i < 3; ++i) {
        Particle& p = At(s, i);
        p.x = setups[i].x, p.y = setups[i].y, p.alpha = setups[i].alpha, p.size = setups[i].size;
        p.colour = setups[i].colour;
    }
    GR_SetDrawDepth(7);
    std::vector<Batch> drawn = Drawn([&] { Call("part_system_drawit", {s}); });
    ASSERT_EQ(drawn.size(), 1u);  // one texture, one blend: one draw call
    EXPECT_EQ(drawn[0].texture, ShapeHandle(1));
    EXPECT_FALSE(drawn[0].additive);
    ASSERT_EQ(drawn[0].v.size(), 18u);
    struct Expect {
        float cx, cy, half;
        uint32_t colour;
    };
    // x 10.7 and -0.7 land on pixels 10 and 0; the alpha byte is 255 above
    // 1 and 0 below 0; the colour keeps its low 24 bits.
    const Expect expect[3] = {{10, 5, 32, 0xFF112233u}, {0, 0, 32, 0x00445566u}, {100, 50, 16, 0x7FFFFFFFu}};
    const float corner[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int q = 0; q < 3; ++q)
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "quad " << q << " vertex " << k);
            const VertexTextured& v = drawn[0].v[size_t(q * 6 + k)];
            EXPECT_EQ(v.x, expect[q].cx + corner[k][0] * expect[q].half);
            EXPECT_EQ(v.y, expect[q].cy + corner[k][1] * expect[q].half);
            EXPECT_EQ(v.u, corner[k][0] > 0 ? 1.0f : 0.0f);
            EXPECT_EQ(v.v, corner[k][1] > 0 ? 1.0f : 0.0f);
            EXPECT_EQ(v.z, 7.0f);
            EXPECT_EQ(v.colour, expect[q].colour);
        }

    // New to old: the last particle first.
    Call("part_system_draw_order", {s, 0});
    drawn = Drawn([&] { ParticleSystem_DrawIt(s); });
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].v.size(), 18u);
    EXPECT_EQ(drawn[0].v[0].x, 84.0f);
    EXPECT_EQ(drawn[0].v[12].x, -22.0f);
    // The system's position moves every particle.
    Call("part_system_position", {s, 1000, 2000});
    drawn = Drawn([&] { ParticleSystem_DrawIt(s); });
    EXPECT_EQ(drawn[0].v[0].x, 1084.0f);
    EXPECT_EQ(drawn[0].v[0].y, 2034.0f);
}

TEST_F(ParticleDrawTest, OrientationTurnsCounterClockwiseAndWigglesFollowAge)
{
    Start();
    int32_t t = 0;
    const int32_t s = System(2, 2, &t);
    Call("part_type_orientation", {t, 45, 45, 0, 0, 1});
    Call("part_type_size", {t, 1, 1, 0, 0.5});
    Particle& turned = At(s, 0);
    turned.x = 100, turned.y = 100, turned.angle = 45, turned.direction = 90, turned.size = 1;
    turned.age = 4, turned.seed = 0;  // size wiggle phase (4 % 16) x 0.25 = 1: none
    Particle& grown = At(s, 1);
    grown.x = 300, grown.y = 100, grown.angle = -45, grown.direction = 45, grown.size = 1;
    grown.age = 8, grown.seed = 0;  // size wiggle phase 2: + 0.5
    const std::vector<Batch> drawn = Drawn([&] { ParticleSystem_DrawIt(s); });
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].v.size(), 12u);
    // 45 + 90 = 135 degrees: the top-left corner (-32, -32) turns to
    // (0, +45.25) below the centre.
    EXPECT_NEAR(drawn[0].v[0].x, 100.0f, 1e-3);
    EXPECT_NEAR(drawn[0].v[0].y, 100.0f + 32.0f * std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(drawn[0].v[1].x, 100.0f - 32.0f * std::sqrt(2.0f), 1e-3);  // top-right
    // -45 + 45 = 0: no turn; 1.5 x 32 = 48 each way.
    EXPECT_EQ(drawn[0].v[6].x, 252.0f);
    EXPECT_EQ(drawn[0].v[6].y, 52.0f);
    EXPECT_EQ(drawn[0].v[8].x, 348.0f);
}

TEST_F(ParticleDrawTest, BlendSwitchesAtRunBoundariesAndAPassEndsNormal)
{
    Start();
    const int32_t s = int32_t(Call("part_system_create"));
    const int32_t normal = int32_t(Call("part_type_create")), additive = int32_t(Call("part_type_create"));
    Call("part_type_shape", {normal, 1});
    Call("part_type_shape", {additive, 1});
    Call("part_type_blend", {additive, 1});
    for (int32_t type : {normal, additive, additive, normal, additive})
        Call("part_particles_create", {s, 10, 10, type, 1});
    std::vector<Batch> drawn = Drawn([&] {
        ParticleSystem_DrawIt(s);
        // What is drawn after the system blends normally again.
        RecordingQuad();
    });
    const std::vector<bool> runs = {false, true, false, true, false};
    ASSERT_EQ(drawn.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(drawn[i].additive, runs[i]) << i;
    EXPECT_EQ(drawn[1].v.size(), 12u);  // the two additive particles share a call
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_DESTBLEND), uint32_t(GPU_BLEND_INVSRCALPHA));
}

TEST_F(ParticleDrawTest, ALifelessParticleOrAnUnknownShapeEndsThePassAMissingTypeIsPassedOver)
{
    Start();
    const int32_t s = int32_t(Call("part_system_create"));
    const int32_t additive = int32_t(Call("part_type_create")), gone = int32_t(Call("part_type_create"));
    const int32_t bad = int32_t(Call("part_type_create"));
    Call("part_type_shape", {additive, 3});
    Call("part_type_blend", {additive, 1});
    Call("part_type_shape", {bad, 14});
    for (int32_t type : {additive, gone, additive, additive, additive})
        Call("part_particles_create", {s, 10, 10, type, 1});
    Call("part_type_destroy", {gone});
    At(s, 3).life = 0;
    std::vector<Batch> drawn = Drawn([&] {
        ParticleSystem_DrawIt(s);
        RecordingQuad();
    });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(drawn[0].additive);
    EXPECT_EQ(drawn[0].v.size(), 12u);  // particles 0 and 2; 3 stops, 4 is not reached
    EXPECT_FALSE(drawn[1].additive);

    At(s, 3).life = 100;
    At(s, 2).type = bad;
    drawn = Drawn([&] { ParticleSystem_DrawIt(s); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].v.size(), 6u);
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_DESTBLEND), uint32_t(GPU_BLEND_INVSRCALPHA));
}

TEST_F(ParticleDrawTest, AutomaticDrawOffLeavesOnlyDrawitAndDepthsMatchWithinAHundredth)
{
    Start();
    const int32_t a = System(1, 1), b = System(2, 1), far = System(3, 1);
    Call("part_system_depth", {a, 10});
    Call("part_system_depth", {b, 10.005});
    Call("part_system_depth", {far, 10.02});
    auto textures = [](const std::vector<Batch>& drawn) {
        std::vector<GpuHandle> out;
        for (const Batch& d : drawn)
            out.push_back(d.texture);
        return out;
    };
    std::vector<GpuHandle> drawn = textures(Drawn([] { ParticleSystem_DrawAtDepth(10); }));
    EXPECT_EQ(drawn, (std::vector<GpuHandle>{ShapeHandle(1), ShapeHandle(2)}));
    Call("part_system_automatic_draw", {a, 0});
    drawn = textures(Drawn([] { ParticleSystem_DrawAtDepth(10); }));
    EXPECT_EQ(drawn, (std::vector<GpuHandle>{ShapeHandle(2)}));
    EXPECT_TRUE(Drawn([&] { ParticleSystem_DrawLayerElement(a); }).empty());
    EXPECT_EQ(Drawn([&] { ParticleSystem_DrawLayerElement(b); }).size(), 1u);
    EXPECT_EQ(Drawn([&] { Call("part_system_drawit", {a}); }).size(), 1u);
    for (int32_t invalid : {-1, 99})
        EXPECT_TRUE(Drawn([&] { Call("part_system_drawit", {invalid}); }).empty());

    // The room's own drawing (no layers) interleaves the systems by depth:
    // the deepest first. Each system is known by where its particle stands
    // (a display reset may give the textures new handles).
    At(a, 0).x = 100, At(b, 0).x = 200, At(far, 0).x = 300;
    run.Device()->ClearLog();
    run.Step(1);
    std::vector<float> centres;
    for (const auto& d : run.Device()->draws) {
        const auto* v = reinterpret_cast<const VertexTextured*>(d.vertices.data());
        for (size_t q = 0; q + 6 <= d.vertices.size() / sizeof(VertexTextured); q += 6) {
            const float centre = (v[q].x + v[q + 1].x) / 2;
            if (centre == 100 || centre == 200 || centre == 300) centres.push_back(centre);
        }
    }
    EXPECT_EQ(centres, (std::vector<float>{300, 200}));
}

TEST_F(ParticleDrawTest, LayerGamesDrawSystemsWhereTheirElementsStand)
{
    Start(true, true);
    const int32_t shown = System(6, 1), hidden = System(7, 1);
    At(shown, 0).x = 150, At(hidden, 0).x = 250;
    Call("part_system_automatic_draw", {hidden, 0});
    run.Device()->ClearLog();
    run.Step(1);
    std::vector<float> centres;
    for (const auto& d : run.Device()->draws) {
        const auto* v = reinterpret_cast<const VertexTextured*>(d.vertices.data());
        if (d.vertices.size() == 6 * sizeof(VertexTextured)) centres.push_back((v[0].x + v[1].x) / 2);
    }
    EXPECT_EQ(std::count(centres.begin(), centres.end(), 150.0f), 1);
    EXPECT_EQ(std::count(centres.begin(), centres.end(), 250.0f), 0);
    EXPECT_EQ(Drawn([&] { ParticleSystem_DrawIt(hidden); }).size(), 1u);
}

// A sprite of ten 8 x 8 frames in a row of a 128 x 128 page, and a 64 x 64
// image named "pt_shape_star" below them.
void SpriteAndStarChunks(datafile::DataFile& file)
{
    std::vector<datafile::TexturePageEntry> entries;
    for (int16_t k = 0; k < 10; ++k)
        entries.push_back({int16_t(k * 8), 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    entries.push_back({0, 64, 64, 64, 0, 0, 64, 64, 64, 64, 0});
    const std::vector<datafile::Label> labels = datafile::WriteTexturePageEntries(file, entries);
    datafile::WriteTextures(file, {{0, 0, datafile::RawPage(128, 128, std::vector<uint8_t>(128 * 128 * 4, 0xFF))}});
    datafile::WriteEmbeddedImages(file, {{"pt_shape_star", labels[10]}});
    datafile::SpriteRecord sprite;
    sprite.name = "sFrames";
    sprite.width = sprite.height = 8;
    sprite.frames.assign(labels.begin(), labels.begin() + 10);
    datafile::WriteSprites(file, {sprite});
}

TEST_F(ParticleDrawTest, StretchedSpriteFramesFollowTheLifeAndGameImagesReplaceShapes)
{
    Start(true, false, SpriteAndStarChunks);
    int32_t t = 0;
    const int32_t s = System(1, 1, &t);
    Call("part_type_sprite", {t, 0, 1, 1, 0});  // animated, stretched over the life
    Particle& p = At(s, 0);
    p.life = 30;
    // The frame's left edge in the page tells which frame was drawn.
    auto frameDrawn = [&](int32_t age) {
        p.age = age;
        const std::vector<Batch> drawn = Drawn([&] { ParticleSystem_DrawIt(s); });
        if (drawn.size() != 1 || drawn[0].v.empty()) return -1;
        float u = 1.0f;
        for (const VertexTextured& v : drawn[0].v)
            u = std::min(u, v.u);
        return int32_t(std::lround(u * 16.0f));
    };
    const int32_t expected[] = {0, 0, 0, 1, 1, 1, 2, 9, 9};
    const int32_t ages[] = {0, 1, 2, 3, 4, 5, 6, 27, 29};
    for (size_t i = 0; i < std::size(ages); ++i)
        EXPECT_EQ(frameDrawn(ages[i]), expected[i]) << "age " << ages[i];
    // Unstretched: the age itself, modulo the frames; not animated: the offset.
    Call("part_type_sprite", {t, 0, 1, 0, 0});
    EXPECT_EQ(frameDrawn(13), 3);
    Call("part_type_sprite", {t, 0, 0, 0, 0});
    EXPECT_EQ(frameDrawn(13), 0);
    // Ages and lives at the ends of the range neither overflow nor trap.
    Call("part_type_sprite", {t, 0, 1, 1, 0});
    p.life = INT32_MAX;
    EXPECT_EQ(frameDrawn(INT32_MAX - 1), 9);

    // Shape 4 comes from the game data's image, with its origin at (32, 32).
    const int32_t star = System(4, 1);
    At(star, 0).x = 200, At(star, 0).y = 100;
    const std::vector<Batch> drawn = Drawn([&] { ParticleSystem_DrawIt(star); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NE(drawn[0].texture, ShapeHandle(4));
    float left = 1e9f, top = 1e9f, right = -1e9f;
    for (const VertexTextured& v : drawn[0].v)
        left = std::min(left, v.x), top = std::min(top, v.y), right = std::max(right, v.x);
    EXPECT_EQ(left, 168.0f);
    EXPECT_EQ(top, 68.0f);
    EXPECT_EQ(right, 232.0f);
}

TEST_F(ParticleDrawTest, NonFiniteAndHugeValuesDrawWithTheCheckedConversions)
{
    Start();
    int32_t t = 0;
    const int32_t s = System(1, 4, &t);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[4][3] = {{nan, 5, nan}, {inf, -inf, inf}, {3e9f, -3e9f, 1e30f}, {5, 5, -inf}};
    for (int i = 0; i < 4; ++i) {
        Particle& p = At(s, i);
        p.x = values[i][0], p.y = values[i][1], p.alpha = values[i][2];
        p.age = INT32_MAX, p.seed = 99999, p.size = 1;
    }
    Call("part_type_size", {t, 1, 1, 0, 1e30});
    const std::vector<Batch> drawn = Drawn([&] { ParticleSystem_DrawIt(s); });
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].v.size(), 24u);
    const uint32_t alphas[4] = {0u, 255u, 255u, 0u};
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(drawn[0].v[size_t(q * 6)].colour >> 24, alphas[q]) << q;
}

// ---------------------------------------------------------------- pixels

class ParticlePixelTest : public ParticleDrawTest {};

uint8_t Channel(uint32_t pixel, int c) { return uint8_t(pixel >> (8 * c)); }

TEST_F(ParticlePixelTest, ADiskCoversItsBackgroundAndASparkAddsToIt)
{
    Start(false);
    int32_t diskType = 0, sparkType = 0;
    const int32_t disk = System(1, 1, &diskType), spark = System(9, 1, &sparkType);
    Particle& d = At(disk, 0);
    d.x = 32, d.y = 32, d.size = 0.25f, d.colour = 0x0000FF, d.alpha = 1;  // red, 16 pixels across
    Particle& k = At(spark, 0);
    k.x = 32, k.y = 32, k.size = 1, k.colour = 0x0000FF, k.alpha = 1;
    Call("part_type_blend", {sparkType, 1});

    const std::vector<uint32_t> disc = SurfacePixelsOf(64, [&] {
        Draw_ClearAlpha(0xFF0000, 1.0f);  // blue
        ParticleSystem_DrawIt(disk);
    });
    auto at = [](const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y * 64 + x)]; };
    EXPECT_EQ(Channel(at(disc, 32, 32), 0), 255);
    EXPECT_EQ(Channel(at(disc, 32, 32), 2), 0);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{32, 20}, std::pair{45, 32}}) {
        EXPECT_EQ(Channel(at(disc, x, y), 0), 0) << x << "," << y;
        EXPECT_EQ(Channel(at(disc, x, y), 2), 255) << x << "," << y;
    }

    const std::vector<uint32_t> lit = SurfacePixelsOf(64, [&] {
        Draw_ClearAlpha(0x800000, 1.0f);  // dark blue
        ParticleSystem_DrawIt(spark);
    });
    // Additive: the red of the core adds to the blue, which stays.
    EXPECT_GE(Channel(at(lit, 32, 32), 0), 250);
    EXPECT_GE(Channel(at(lit, 32, 32), 2), 126);
    EXPECT_EQ(Channel(at(lit, 2, 60), 0), 0);
    EXPECT_GE(Channel(at(lit, 2, 60), 2), 126);
}

}  // namespace
