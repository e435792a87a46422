// Skeletal sprites on the real OpenGL device, drawn headless through SDL's
// offscreen driver: a two-region rig turned a quarter with one slot tinted,
// and the dark colour reaching a game shader's "kn_SpineTintBlackColour"
// only when it changes.
#include "SkeletonDrawUtil.h"
#include "graphics/ShaderTestUtil.h"
#include "support/ChunkMutation.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/OffscreenPixelTest.h"
#include "support/SkeletonRigs.h"

#include "core/GameChunk.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"
#include "graphics/VertexBuilder.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
namespace skeleton_pixel_test {

using namespace datafile;

constexpr uint32_t kClear = 0xFF402010u;  // red 0x10, green 0x20, blue 0x40
constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu;

// Slots "a" (region "head", 20 x 10) and "b" (region "head_b") on the root,
// 15 to either side of it; "b" tinted red. With `dark`, "b" has that dark
// colour.
RigRecord TwoRegions(const std::string& dark = "")
{
    RigRecord rig;
    rig.bones = {testsupport::Bone("root")};
    rig.slots.push_back({"a", "root", "", "", "head", ""});
    rig.slots.push_back({"b", "root", "ff0000ff", dark, "head_b", ""});
    RigAttachment a;
    a.slot = "a";
    a.name = "head";
    a.x = -15;
    RigAttachment b;
    b.slot = "b";
    b.name = "head_b";
    b.x = 15;
    rig.skins.push_back({"default", {a, b}});
    return rig;
}

class SkeletonPixelTest : public kiln::test::OffscreenPixelTest<64, 64, gctest::GCWorldTest> {
protected:
    void SetUp() override
    {
        m_yDown = skel::IsYDown();
        OffscreenPixelTest::SetUp();
        if (HasFatalFailure()) return;
        ClearWholeScreen(kClear);
    }
    void TearDown() override
    {
        skeletons.clear();
        Shader_FreeAll();
        OffscreenPixelTest::TearDown();
        skel::SetYDown(m_yDown);
    }

    // The rig over the test atlas with both pages white.
    CSkeletonSprite* Load(const RigRecord& rig)
    {
        const std::vector<uint8_t> block = testsupport::RigBlock(rig);
        skeletons.push_back(std::make_unique<CSkeletonSprite>());
        CSkeletonSprite* s = skeletons.back().get();
        ConsoleCapture quiet;
        s->LoadFromChunk(block.data(), block.size());
        EXPECT_TRUE(s->IsValid()) << s->error;
        if (s->IsValid()) skeldraw::WhitePages(s);
        return s;
    }

    // The centre of the region a slot shows, in the room.
    static void Centre(const skel::Skeleton& sk, const char* slot, float& x, float& y)
    {
        const skel::Slot* s = &sk.Slots()[size_t(sk.FindSlotIndex(slot))];
        float v[8];
        static_cast<const skel::RegionAttachment*>(s->GetAttachment())->ComputeWorldVertices(s->GetBone(), v, 0, 2);
        x = (v[0] + v[2] + v[4] + v[6]) / 4;
        y = (v[1] + v[3] + v[5] + v[7]) / 4;
    }

    std::vector<std::unique_ptr<CSkeletonSprite>> skeletons;
    bool m_yDown = false;
};

TEST_F(SkeletonPixelTest, TwoRegionsTurnedAQuarterWithOneSlotTinted)
{
    CSkeletonSprite* s = Load(TwoRegions());
    CSkeletonInstance state(s);
    s->DrawSkeleton(nullptr, nullptr, 0, 32, 32, 1, 1, 90, 0xFFFFFF, 1, &state);
    float ax, ay, bx, by;
    Centre(*state.GetSkeleton(), "a", ax, ay);
    Centre(*state.GetSkeleton(), "b", bx, by);
    // A quarter turn stands the pair up: one above the other on x = 32.
    EXPECT_NEAR(ax, 32, 1e-3);
    EXPECT_NEAR(bx, 32, 1e-3);
    EXPECT_NEAR(std::abs(ay - by), 30, 1e-3);
    EXPECT_EQ(Screen(int32_t(ax), int32_t(ay)), kWhite);
    EXPECT_EQ(Screen(int32_t(bx), int32_t(by)), kRed);
    // Each region is 10 wide and 20 tall once turned.
    EXPECT_EQ(Screen(int32_t(ax) + 3, int32_t(ay) + 8), kWhite);
    EXPECT_EQ(Screen(int32_t(ax) + 7, int32_t(ay)), kClear);
    EXPECT_EQ(Screen(int32_t(ax), int32_t(ay + (ay < by ? -12 : 12))), kClear);
    EXPECT_EQ(Screen(32, 32), kClear) << "the gap between them";
}

// The tint-black uniform on a game shader whose pixels show the uniform.
class SkeletonTintTest : public SkeletonPixelTest {
protected:
    void SetUp() override
    {
        SkeletonPixelTest::SetUp();
        if (HasFatalFailure()) return;
        DataFile df;
        WriteHeader(df, {});
        StageBlob tint = shadertest::PixelStage(shadertest::kUniformPS);
        tint.blocks = {{"Params", 0, 16}};
        tint.uniforms = {{"kn_SpineTintBlackColour", 0, 0, 16, 3, 4, 1, 0}};
        WriteShaders(df, {shadertest::Entry("sh_tint", shadertest::MatrixStage(), tint)});
        image = df.Build();
        ChunkReader c(testsupport::FirstChunk(image, "SHDR"));
        ASSERT_TRUE(Shader_Load(c));
        // Drawing forgets the shader it last met.
        Load(TwoRegions())->DrawSkeleton(nullptr, nullptr, 0, -100, -100, 1, 1, 0, 0xFFFFFF, 1, nullptr);
        Shader_SelectIndex(0);
        ASSERT_NE(Shader_CurrentObject(), nullptr) << "the fixture shader compiled";
        handle = ShaderObject_FindUniform(Shader_CurrentObject(), "kn_SpineTintBlackColour");
        ASSERT_GE(handle, 0);
    }
    void TearDown() override
    {
        Shader_Reset();
        SkeletonPixelTest::TearDown();
    }
    std::vector<float> Uniform() const
    {
        ShaderObject* o = Shader_CurrentObject();
        const ShaderUniform& u = o->uniforms[size_t(handle)];
        std::vector<float> v(4);
        std::memcpy(v.data(), o->buffers[size_t(u.block)].data.data() + u.offset, 16);
        return v;
    }
    void Poke(std::vector<float> v) { ShaderObject_WriteUniform(Shader_CurrentObject(), handle, v.data(), 16); }

    std::vector<uint8_t> image;
    int32_t handle = -1;
};

TEST_F(SkeletonTintTest, TheUniformIsSentOnceForEqualValuesAndADarkSlotFlushesAndSends)
{
    CSkeletonSprite* plain = Load(TwoRegions());
    plain->DrawSkeleton(nullptr, nullptr, 0, 20, 12, 1, 1, 0, 0xFFFFFF, 0.5f, nullptr);
    EXPECT_EQ(Uniform(), (std::vector<float>{0, 0, 0, 0.5f})) << "no dark colour: black at the draw alpha";
    // A value put there behind the drawing's back stays: equal values are
    // not sent again.
    Poke({9, 9, 9, 9});
    plain->DrawSkeleton(nullptr, nullptr, 0, 40, 40, 1, 1, 0, 0xFFFFFF, 0.5f, nullptr);
    EXPECT_EQ(Uniform(), (std::vector<float>{9, 9, 9, 9}));

    // Slot "b" of this rig has a dark colour: what is batched is drawn
    // before each new value is sent, so every region shows the value it was
    // drawn under (the shader's pixels are the uniform).
    CSkeletonSprite* dark = Load(TwoRegions("00ff00"));
    dark->DrawSkeleton(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    EXPECT_EQ(Screen(25, 41), kWhite) << "the second plain skeleton, under the poked value";
    EXPECT_EQ(Screen(17, 31), 0xFF000000u) << "slot a: black, alpha 1";
    EXPECT_EQ(Screen(47, 31), 0xFF00FF00u) << "slot b: white x its dark green";
    EXPECT_EQ(Uniform(), (std::vector<float>{0, 1, 0, 1}));
}

}  // namespace skeleton_pixel_test
}  // namespace
