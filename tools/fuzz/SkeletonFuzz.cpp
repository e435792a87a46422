// Feeds an atlas text and a rig text to the skeletal layer's readers, then
// poses what they accepted: every skin, every animation on two mixing tracks
// stepped forwards and backwards, world vertices of every attachment, bounds
// and their tests, clipping of every slot's triangles.
//
// Input: a 2-byte little-endian atlas length A, the atlas text (A bytes, or
// what is left), the rig text (the rest).
#include "FuzzSupport.h"

#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelClipper.h"
#include "sprites/skeleton/SkelJson.h"
#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// World vertices of whatever each slot shows, clipped as drawing would clip
// them.
void DrawSlots(skel::Skeleton& sk, skel::Clipper& clipper, std::vector<float>& world)
{
    for (skel::Slot* slot : sk.DrawOrder()) {
        skel::Attachment* a = slot->GetAttachment();
        if (!a) continue;
        const float* uvs = nullptr;
        const uint16_t* triangles = nullptr;
        size_t indexCount = 0, vertexCount = 0;
        switch (a->Type()) {
        case skel::AttachmentType::Region: {
            auto* region = static_cast<skel::RegionAttachment*>(a);
            world.resize(8);
            region->ComputeWorldVertices(slot->GetBone(), world.data(), 0, 2);
            uvs = region->UVs();
            triangles = skel::kRegionTriangles;
            indexCount = 6;
            vertexCount = 4;
            break;
        }
        case skel::AttachmentType::Mesh: {
            auto* mesh = static_cast<skel::MeshAttachment*>(a);
            world.resize(mesh->WorldVerticesLength());
            mesh->ComputeWorldVertices(*slot, 0, world.size(), world.data(), 0, 2);
            if (mesh->UVs().size() != world.size()) fuzz::Fail("skeleton", "mesh uvs and vertices differ in count");
            uvs = mesh->UVs().data();
            triangles = mesh->triangles.data();
            indexCount = mesh->triangles.size();
            vertexCount = mesh->VertexCount();
            break;
        }
        case skel::AttachmentType::Clip:
            clipper.ClipStart(*slot, *static_cast<skel::ClipAttachment*>(a));
            continue;
        default: {
            auto* shape = static_cast<skel::ShapeAttachment*>(a);
            world.resize(shape->WorldVerticesLength());
            shape->ComputeWorldVertices(*slot, 0, world.size(), world.data(), 0, 2);
            break;
        }
        }
        // Huge meshes against many parts are slow, not wrong: skipped.
        if (clipper.IsClipping() && triangles && indexCount / 3 * clipper.ConvexParts().size() <= 100000) {
            clipper.ClipTriangles(world.data(), vertexCount, triangles, indexCount, uvs, 2);
            const auto& out = clipper.ClippedTriangles();
            for (uint32_t i : out)
                if (i >= clipper.ClippedVertices().size() / 2)
                    fuzz::Fail("skeleton", "a clipped triangle indexes past the clipped vertices");
        }
        clipper.ClipEnd(*slot);
    }
    clipper.ClipEnd();
}

// Inputs with hundreds of skins or animations would only repeat the work.
constexpr size_t kMaxExercised = 8;

void Exercise(const skel::SkeletonData& data)
{
    skel::Skeleton sk(data);
    skel::MixTable mixes(data);
    const auto& animations = data.Animations();
    for (size_t i = 0; i + 1 < animations.size(); ++i)
        mixes.SetMix(animations[i].get(), animations[i + 1].get(), 0.25f);
    skel::Animator animator(mixes);
    skel::Bounds bounds;
    skel::Clipper clipper;
    std::vector<float> world;
    const float steps[] = {0.1f, 0.5f, -0.3f, 2.0f, -5.0f};
    for (bool yDown : {false, true}) {
        skel::SetYDown(yDown);
        for (size_t k = 0; k < std::min(data.Skins().size(), kMaxExercised); ++k) {
            const skel::Skin* skin = data.Skins()[k].get();
            sk.SetSkin(skin);
            sk.SetSlotsToSetupPose();
            // Every attachment of the skin shown once.
            for (const skel::Skin::Entry& e : skin->Entries()) sk.Slots()[e.slot].SetAttachment(e.attachment);
            sk.UpdateWorldTransform();
            DrawSlots(sk, clipper, world);
        }
        for (size_t i = 0; i < std::min(animations.size(), kMaxExercised); ++i) {
            animator.SetAnimation(0, animations[i].get(), true);
            animator.SetAnimation(1, animations[animations.size() - 1 - i].get(), false);
            for (float step : steps) {
                animator.Update(step);
                animator.Apply(sk);
                sk.UpdateWorldTransform();
                bounds.Update(sk, true);
                bounds.ContainsPoint(0, 0);
                bounds.IntersectsSegment(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY);
                DrawSlots(sk, clipper, world);
            }
        }
        animator.ClearTracks();
    }
    skel::SetYDown(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 2) return 0;
    size_t atlasLength = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const char* atlasText = reinterpret_cast<const char*>(data + 2);
    const char* rigText = atlasText + atlasLength;
    size_t rigLength = size - 2 - atlasLength;

    {
        std::string error;
        std::unique_ptr<skel::Atlas> atlas = skel::Atlas::Read(atlasText, atlasLength, error);
        if (!atlas && error.empty()) fuzz::Fail("skeleton", "an atlas refused without an error");
        if (atlas && atlas->PageCount() == 0) fuzz::Fail("skeleton", "an atlas without a page");
        // Each page as its owner gives it a texture.
        if (atlas) {
            for (size_t i = 0; i < atlas->PageCount(); ++i)
                atlas->Page(i).texture = 1;
            atlas->RefreshUVs();
        }
        skel::RigReader reader(atlas.get());
        std::unique_ptr<skel::SkeletonData> rig = reader.Read(rigText, rigLength);
        if (!rig && reader.Error().empty()) fuzz::Fail("skeleton", "a rig refused without an error");
        if (rig && (reader.ValueLength() == 0 || reader.ValueLength() > rigLength))
            fuzz::Fail("skeleton", "the rig's JSON value ends outside the text");
        if (rig) Exercise(*rig);
    }
    return 0;
}
