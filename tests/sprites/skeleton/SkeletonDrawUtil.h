// Skeletal sprites on the recording device: a rig written with the project's
// writers, its two atlas pages ("rig.png" 128 x 64, "extra.png" 32 x 32)
// bound to real texture pages, and a world that records the events a pose
// performs.
#pragma once
#include "sprites/SpriteDrawUtil.h"
#include "support/ConsoleCapture.h"
#include "support/SkeletonRigs.h"

#include "core/GameRules.h"
#include "graphics/DrawBuiltins.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace skeldraw {

using namespace datafile;

// One region attachment on a slot of the root.
inline RigAttachment RegionOn(std::string slot, std::string name, std::string path = "", float x = 0, float y = 0)
{
    RigAttachment a;
    a.slot = std::move(slot);
    a.name = std::move(name);
    a.path = std::move(path);
    a.x = x;
    a.y = y;
    return a;
}

// Bones "root" and "arm" (on root at 40, 0); slots in draw order, each
// showing its attachment of skin "default".
inline RigRecord SlotRig(const std::vector<RigSlot>& slots, const std::vector<RigAttachment>& attachments)
{
    RigRecord rig;
    RigBone arm = testsupport::Bone("arm", "root");
    arm.x = 40;
    rig.bones = {testsupport::Bone("root"), arm};
    rig.slots = slots;
    rig.skins.push_back({"default", attachments});
    return rig;
}

// Gives every atlas page of a loaded rig a real texture of white pixels
// (pages left out keep none); the rig frees them.
inline void WhitePages(CSkeletonSprite* s, size_t pages = SIZE_MAX)
{
    skel::Atlas& atlas = *s->GetAtlas();
    for (size_t i = 0; i < atlas.PageCount(); ++i) {
        skel::AtlasPage& page = atlas.Page(i);
        if (page.texture >= 0) GR_Texture_Free(page.texture);
        page.texture = -1;
        if (i >= pages) continue;
        std::vector<uint32_t> white(size_t(page.width) * size_t(page.height), 0xFFFFFFFFu);
        page.texture = GR_Texture_Create(page.width, page.height, white.data(), page.width * page.height * 4);
    }
}

struct Events {
    static inline std::vector<int32_t> performed;
    static void Perform(CInstance*, int32_t, int32_t number) { performed.push_back(number); }
};

class SkeletonDrawTest : public spritetest::SpriteDrawTest {
protected:
    void SetUp() override
    {
        SpriteDrawTest::SetUp();
        m_rules = g_NewerRules;
        g_NewerRules = false;  // 30 frames a second without a room
        m_blend = g_DrawBuiltinsState.skeletonBlendModes;
        m_yDown = skel::IsYDown();
        skel::SetYDown(true);  // as every drawing leaves it
        Events::performed.clear();
        SkeletonWorld world;
        world.performEvent = &Events::Perform;
        SkeletonInstance_SetWorld(world);
    }
    void TearDown() override
    {
        skeletons.clear();
        SkeletonInstance_SetWorld(SkeletonWorld{});
        g_SpriteDrawState = SpriteDrawState{};
        g_DrawBuiltinsState.skeletonBlendModes = m_blend;
        g_NewerRules = m_rules;
        skel::SetYDown(m_yDown);
        SpriteDrawTest::TearDown();
    }

    // The rig as a skeletal sprite whose atlas pages hold real textures
    // (white, or -1 for a page left without one); the rig frees them.
    CSkeletonSprite* Load(const RigRecord& rig, bool secondPage = true)
    {
        block = testsupport::RigBlock(rig);
        skeletons.push_back(std::make_unique<CSkeletonSprite>());
        CSkeletonSprite* s = skeletons.back().get();
        ConsoleCapture quiet;
        s->LoadFromChunk(block.data(), block.size());
        EXPECT_TRUE(s->IsValid()) << s->error;
        if (s->IsValid()) WhitePages(s, secondPage ? SIZE_MAX : 1);
        return s;
    }

    std::vector<std::unique_ptr<CSkeletonSprite>> skeletons;
    std::vector<uint8_t> block;
    bool m_rules = false, m_blend = false, m_yDown = false;
};

}  // namespace skeldraw
