// Skeleton drawing: a posed skeleton's slots become textured triangles in the
// vertex batch, written straight into the batch's memory from one scratch
// buffer of world vertices shared by every skeleton, so drawing a slot
// allocates nothing. The dark colour of each slot goes to the current
// shader's tint-black uniform, sent (and the batch flushed) only when it
// changes.
#include "core/ModuleStates.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include "core/RValue.h"
#include "data/DsList.h"
#include "graphics/Draw.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Shader.h"
#include "graphics/ShaderObject.h"
#include "graphics/VertexBuilder.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelClipper.h"
#include "sprites/skeleton/SkelData.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Uniform name looked up in the current shader object, which receives each slot's dark colour.
constexpr char kTintUniform[] = "kn_SpineTintBlackColour";
// Byte alignment of the scratch buffer. The deleter must pass the same value the allocation used.
constexpr size_t kScratchAlign = 128;

// Frees the scratch buffer with the aligned operator delete[] matching its aligned allocation.
struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t(kScratchAlign)); }
};

// Module state shared by every skeleton draw. It is registered through KILN_STATE_TYPE and written
// out by SkeletonDraw_WriteState.
struct SkeletonDrawState {
    std::unique_ptr<float[], AlignedFree> scratch;
    // Capacity of scratch in floats; it is zero until the first request.
    size_t scratchFloats = 0;
    // The shader met by the last slot drawing and its tint-black uniform.
    const Shader* shader = nullptr;
    // -1 when the current shader object lacks the uniform or none was found; tint is then never
    // sent.
    int32_t tintHandle = -1;
    // Last tint sent. Each new tint is compared bytewise against it, which skips redundant flushes
    // and uniform uploads.
    float lastTint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
SkeletonDrawState s_state;
KILN_STATE_TYPE(SkeletonDrawState, scratch, scratchFloats, shader, tintHandle, lastTint)

constexpr int kBlendStates[4] = {GPU_RS_SRCBLEND, GPU_RS_DESTBLEND, GPU_RS_SRCBLENDALPHA, GPU_RS_DESTBLENDALPHA};

// Colour and alpha use the same factors. Normal and any other mode give source alpha / inverse
// source alpha. Additive changes the destination to one, Multiply changes the source to
// destination colour, and Screen gives one / inverse source colour.
void SetBlend(skel::BlendMode mode)
{
    uint32_t source = GPU_BLEND_SRCALPHA, destination = GPU_BLEND_INVSRCALPHA;
    switch (mode) {
    case skel::BlendMode::Additive: destination = GPU_BLEND_ONE; break;
    case skel::BlendMode::Multiply: source = GPU_BLEND_DESTCOLOR; break;
    case skel::BlendMode::Screen:
        source = GPU_BLEND_ONE;
        destination = GPU_BLEND_INVSRCCOLOR;
        break;
    default: break;
    }
    GPUState_SetRenderState(GPU_RS_SRCBLEND, source);
    GPUState_SetRenderState(GPU_RS_SRCBLENDALPHA, source);
    GPUState_SetRenderState(GPU_RS_DESTBLEND, destination);
    GPUState_SetRenderState(GPU_RS_DESTBLENDALPHA, destination);
}

// Scales a 0 to 1 factor to a byte and keeps the low 8 bits, e.g. 0.5 gives 127.5, which converts
// to 127.
uint32_t Channel(double value) { return uint32_t(Double_ToInt32(value * 255.0)) & 255u; }

// The texture a region's page holds, or null when it names no live page.
D3DTexture* PageTexture(const skel::AtlasRegion* region)
{
    if (region == nullptr || region->page == nullptr) return nullptr;
    const TexturePage* page = GR_Texture_Get(region->page->texture);
    // A page not marked in use yields null, and the slot is then not drawn.
    return page != nullptr && page->inUse ? page->texture : nullptr;
}

// What one slot hands the batch: world x, y pairs, u, v pairs and indices.
struct SlotGeometry {
    const float* vertices = nullptr;
    // Counts x, y pairs in vertices; uvs holds the same number of u, v pairs.
    size_t vertexCount = 0;
    const float* uvs = nullptr;
    const uint16_t* triangles = nullptr;
    // Number of indices in triangles, three per triangle.
    size_t indexCount = 0;
};

// Expands indexed triangles into a flat triangle list, one output vertex per index, reading x, y
// and u, v at index times 2. Templated because attachments use 16-bit indices and the clipper
// 32-bit ones.
template <typename Index>
void Emit(D3DTexture* texture, const float* vertices, const float* uvs, const Index* indices, size_t count,
          uint32_t colour)
{
    // VertexBuilder_Alloc takes an int32 count, so larger lists are dropped rather than truncated.
    if (count == 0 || count > size_t(INT32_MAX)) return;
    auto* out = static_cast<VertexTextured*>(
        VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, LAYOUT_TEXTURED, static_cast<int32_t>(count)));
    if (out == nullptr) return;
    // One depth value is read once and shared by every vertex of the slot.
    const float z = GR_GetDrawDepth();
    for (size_t i = 0; i < count; ++i) {
        const size_t k = size_t(indices[i]) * 2;
        out[i] = VertexTextured{uvs[k], uvs[k + 1], colour, vertices[k], vertices[k + 1], z};
    }
}

// Sets an animation on track 0 of a state drawn for one call; true when the
// current animation changed.
bool ChooseAnimation(CSkeletonInstance& state, const char* name, bool always)
{
    // Compares the current animation pointer before and after. A null name or always forces
    // SetAnimation; otherwise it is called only when track 0 plays a different name, so a running
    // animation is not restarted.
    const skel::Animation* before = state.CurrentAnimation();
    if (name == nullptr || always) {
        state.SetAnimation(name);
    } else if (state.GetAnimationName(0) != name) {
        state.SetAnimation(name);
    }
    return state.CurrentAnimation() != before;
}

void ChooseSkin(CSkeletonInstance& state, const char* name)
{
    // A null name means the data's default skin. With no data or no default skin nothing changes.
    std::string wanted;
    if (name != nullptr) {
        wanted = name;
    } else {
        const skel::SkeletonData* data = state.GetData();
        if (data == nullptr || data->DefaultSkin() == nullptr) return;
        wanted = data->DefaultSkin()->Name();
    }
    // The skin is left alone when it is already current, so slots are not reset to setup pose on
    // every draw.
    if (wanted == state.GetSkinName()) return;
    skel::Skeleton* skeleton = state.GetSkeleton();
    if (skeleton == nullptr) return;
    skeleton->SetSkinByName(wanted);
    skeleton->SetSlotsToSetupPose();
}

bool HasAnimations(const CSkeletonSprite& sprite)
{
    // False when the data is missing or defines no animations.
    return sprite.Data() != nullptr && !sprite.Data()->Animations().empty();
}

}  // namespace

// Returns a buffer of at least floats floats, shared by all callers. A larger request replaces it,
// so a pointer must not be held across another call that asks for more.
float* Skeleton_GetWorldVertexBuffer(size_t floats)
{
    // Regions need 4 vertices; growth is by powers of two.
    size_t need = floats < 8 ? 8 : floats;
    // The buffer never shrinks. It is reused whenever it is already large enough.
    if (need <= s_state.scratchFloats) return s_state.scratch.get();
    size_t size = 8;
    // Next power of two from 8, e.g. a request for 20 floats gives 32.
    while (size < need)
        size <<= 1;
    // reset frees the old buffer; its contents are not carried over.
    s_state.scratch.reset(static_cast<float*>(::operator new[](size * sizeof(float), std::align_val_t(kScratchAlign))));
    s_state.scratchFloats = size;
    return s_state.scratch.get();
}

void Skeleton_DrawLine(float x1, float y1, float x2, float y2)
{
    // With no shader active or pending, the plain line routine is used. Otherwise the line goes
    // through the batch as textured vertices sampling the white page at (0, 0), matching the
    // layout slots use.
    if (Shader_Current() == nullptr && !Shader_Pending()) {
        Draw_Line(x1, y1, x2, y2);
        return;
    }
    const TexturePage* white = GR_Texture_Get(g_GraphicsTextureState.whitePage);
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_Alloc(PRIM_LINELIST, white != nullptr ? white->texture : nullptr, LAYOUT_TEXTURED, 2));
    if (v == nullptr) return;
    const uint32_t colour = Draw_GetColour();
    const float z = GR_GetDrawDepth();
    v[0] = VertexTextured{0.0f, 0.0f, colour, x1, y1, z};
    v[1] = VertexTextured{0.0f, 0.0f, colour, x2, y2, z};
}

// Outlines the bounds box, then each polygon as a closed loop of edges.
void Skeleton_DrawBounds(const skel::Bounds& b)
{
    Skeleton_DrawLine(b.minX, b.minY, b.minX, b.maxY);
    Skeleton_DrawLine(b.minX, b.maxY, b.maxX, b.maxY);
    Skeleton_DrawLine(b.maxX, b.maxY, b.maxX, b.minY);
    Skeleton_DrawLine(b.maxX, b.minY, b.minX, b.minY);
    for (size_t i = 0; i < b.Count(); ++i) {
        const std::vector<float>& p = b.Polygon(i);
        // Every index bounded by the polygon's own length.
        const size_t n = p.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const size_t next = k + 1 < n ? k + 1 : 0;
            Skeleton_DrawLine(p[k * 2], p[k * 2 + 1], p[next * 2], p[next * 2 + 1]);
        }
    }
}

// Walks the slots in draw order. For each slot it sets the blend, computes the vertex colour and
// updates the tint uniform. It then writes world vertices into the scratch buffer, clips them when
// a clip is open and emits triangles. Saved blend states are restored at the end.
void CSkeletonSprite::DrawSlots(const skel::Skeleton& skeleton, uint32_t colour, float alpha)
{
    const bool blendModes = g_DrawBuiltinsState.skeletonBlendModes;
    uint32_t savedBlend[4] = {};
    // Saved so that per-slot blend modes do not outlive this draw.
    if (blendModes)
        for (int i = 0; i < 4; ++i)
            savedBlend[i] = GPUState_GetRenderState(kBlendStates[i]);
    // The draw colour holds red in the low byte, then green, then blue; alpha comes separately.
    const double r = double(colour & 255u) / 255.0, g = double((colour >> 8) & 255u) / 255.0,
                 b = double((colour >> 16) & 255u) / 255.0;

    // Applying the pending shader first makes Shader_Current the one that will actually draw.
    if (Shader_Pending()) Shader_ApplyPending();
    const Shader* shader = Shader_Current();
    bool forceTint = false;
    // A new shader invalidates the cached handle and lastTint, so the uniform is looked up again
    // and the first tint is always sent.
    if (shader != s_state.shader) {
        s_state.shader = shader;
        forceTint = true;
        s_state.tintHandle = -1;
        if (const ShaderObject* object = Shader_CurrentObject())
            s_state.tintHandle = ShaderObject_FindUniform(object, kTintUniform);
    }

    const skel::Color& sc = skeleton.color;
    for (const skel::Slot* slot : skeleton.DrawOrder()) {
        const skel::Attachment* attachment = slot->GetAttachment();
        if (attachment == nullptr) continue;
        if (blendModes) SetBlend(slot->Data().blend);

        skel::Color ac;
        if (attachment->Type() == skel::AttachmentType::Region)
            ac = static_cast<const skel::RegionAttachment*>(attachment)->color;
        else if (attachment->Type() == skel::AttachmentType::Mesh)
            ac = static_cast<const skel::MeshAttachment*>(attachment)->color;
        const skel::Color& c = slot->color;
        // Packs alpha in the top byte, then blue, green, and red in the low byte. Each channel
        // multiplies the skeleton, slot, attachment and draw colours.
        const uint32_t vertexColour = Channel(double(sc.a) * c.a * ac.a * alpha) << 24 |
            Channel(double(sc.b) * c.b * ac.b * b) << 16 | Channel(double(sc.g) * c.g * ac.g * g) << 8 |
            Channel(double(sc.r) * c.r * ac.r * r);

        if (s_state.shader != nullptr && s_state.tintHandle != -1) {
            // Alpha always goes in the fourth component. Red, green and blue stay zero unless the
            // slot has a dark colour, which is scaled by the draw colour.
            float tint[4] = {0.0f, 0.0f, 0.0f, alpha};
            if (slot->HasDark()) {
                tint[0] = float(r * slot->dark.r);
                tint[1] = float(g * slot->dark.g);
                tint[2] = float(b * slot->dark.b);
            }
            if (forceTint || std::memcmp(tint, s_state.lastTint, sizeof tint) != 0) {
                // Flushing first makes vertices already batched draw with the old tint before the
                // uniform changes.
                VertexBuilder_Flush();
                std::memcpy(s_state.lastTint, tint, sizeof tint);
                Shader_SetUniformF(s_state.tintHandle, 4, tint);
                forceTint = false;
            }
        }

        SlotGeometry geometry;
        const skel::AtlasRegion* region = nullptr;
        switch (attachment->Type()) {
        case skel::AttachmentType::Region: {
            const auto* quad = static_cast<const skel::RegionAttachment*>(attachment);
            // A region's four corners fill 8 floats, drawn as two triangles from the shared
            // 6-index table.
            float* world = Skeleton_GetWorldVertexBuffer(8);
            quad->ComputeWorldVertices(slot->GetBone(), world, 0, 2);
            geometry = SlotGeometry{world, 4, quad->UVs(), skel::kRegionTriangles, 6};
            region = quad->Region();
            break;
        }
        case skel::AttachmentType::Mesh: {
            const auto* mesh = static_cast<const skel::MeshAttachment*>(attachment);
            const size_t length = mesh->WorldVerticesLength();
            // The scratch buffer is sized from the attachment; a mesh whose
            // texture coordinates or triangles disagree with its vertices
            // is skipped.
            if (mesh->UVs().size() != length) break;
            const size_t count = length / 2;
            bool inRange = true;
            // Every index must name an existing vertex so Emit reads inside the world and uv
            // buffers.
            for (uint16_t index : mesh->triangles)
                inRange = inRange && index < count;
            if (!inRange) break;
            float* world = Skeleton_GetWorldVertexBuffer(length);
            mesh->ComputeWorldVertices(*slot, 0, length, world, 0, 2);
            geometry = SlotGeometry{world, count, mesh->UVs().data(), mesh->triangles.data(), mesh->triangles.size()};
            region = mesh->Region();
            break;
        }
        case skel::AttachmentType::Clip:
            // The clipper is created on first use and kept by the sprite. A clip slot only opens a
            // clip and draws nothing.
            if (clipper == nullptr) clipper = std::make_unique<skel::Clipper>();
            clipper->ClipStart(*slot, static_cast<const skel::ClipAttachment&>(*attachment));
            continue;
        default: break;
        }

        // A missing texture or empty geometry skips drawing, as for skipped meshes and other
        // attachment types, but ClipEnd below still runs.
        D3DTexture* texture = PageTexture(region);
        if (texture != nullptr && geometry.vertexCount > 0) {
            if (clipper != nullptr && clipper->IsClipping()) {
                // Clipping replaces the slot's geometry with the clipper's own vertices, uvs and
                // 32-bit indices.
                clipper->ClipTriangles(geometry.vertices, geometry.vertexCount, geometry.triangles,
                                       geometry.indexCount, geometry.uvs, 2);
                const std::vector<uint32_t>& triangles = clipper->ClippedTriangles();
                Emit(texture, clipper->ClippedVertices().data(), clipper->ClippedUVs().data(), triangles.data(),
                     triangles.size(), vertexColour);
            } else {
                Emit(texture, geometry.vertices, geometry.uvs, geometry.triangles, geometry.indexCount, vertexColour);
            }
        }
        // Every slot that gets past the clip case reaches the clipper, whether or not it drew.
        if (clipper != nullptr) clipper->ClipEnd(*slot);
    }
    // Called once after the loop for any clip still open.
    if (clipper != nullptr) clipper->ClipEnd();
    if (blendModes)
        for (int i = 0; i < 4; ++i)
            GPUState_SetRenderState(kBlendStates[i], savedBlend[i]);
}

void CSkeletonSprite::Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha)
{
    // With both a drawing instance and its skeleton state, that state is posed for the instance.
    // Otherwise a temporary state is used.
    CSkeletonInstance* state = g_SpriteDrawState.skeleton;
    if (g_SpriteDrawState.instance != nullptr && state != nullptr) {
        skel::SetYDown(true);
        if (state->GetSkeleton() == nullptr) return;
        skel::Skeleton* posed = state->Pose(imageIndex, x, y, xscale, yscale, angle, g_SpriteDrawState.instance,
                                            nullptr);
        // Game code run by the pose may have dropped the state.
        if (posed == nullptr) return;
        DrawSlots(*posed, colour, alpha);
        // Bounds are drawn after the slots, so they appear on top.
        if (state->drawCollision && state->GetBounds() != nullptr) Skeleton_DrawBounds(*state->GetBounds());
        return;
    }
    // Null animation and skin: SetAnimation is called with null and the default skin is chosen.
    DrawSkeleton(nullptr, nullptr, imageIndex, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

void CSkeletonSprite::DrawSkeleton(const char* animation, const char* skin, float frame, float x, float y,
                                   float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                   CSkeletonInstance* state)
{
    skel::SetYDown(true);
    // Owns the state created when none was passed; it is destroyed on return.
    std::unique_ptr<CSkeletonInstance> temporary;
    if (state == nullptr) {
        temporary = std::make_unique<CSkeletonInstance>(this);
        state = temporary.get();
    }
    if (state->GetSkeleton() == nullptr) return;
    const bool changed = ChooseAnimation(*state, animation, false);
    ChooseSkin(*state, skin);
    // The state is marked dirty only when the current animation changed, before posing.
    if (changed) state->dirty = true;
    skel::Skeleton* posed = state->Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (posed != nullptr) DrawSlots(*posed, colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float seconds, float x, float y,
                               float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    skel::SetYDown(true);
    if (!HasAnimations(*this)) return;
    CSkeletonInstance state(this);
    if (state.GetSkeleton() == nullptr) return;
    ChooseAnimation(state, animation, true);
    ChooseSkin(state, skin);
    const skel::Animation* current = state.CurrentAnimation();
    const float duration = current != nullptr ? current->Duration() : 0.0f;
    float frame = 0.0f;
    if (duration > 0.0f) {
        const float frames = state.GetAnimationFrameCount(nullptr, 0);
        // Rounds seconds over duration times the frame count, e.g. 0.5 s of a 2 s, 60-frame
        // animation gives 15.
        frame = std::floor(seconds / duration * frames + 0.5f);
        // A non-finite result falls back to frame 0.
        if (!std::isfinite(frame)) frame = 0.0f;
    }
    skel::Skeleton* posed = state.Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (posed != nullptr) DrawSlots(*posed, colour, alpha);
}

void CSkeletonSprite::DrawInstance(const CSkeletonInstance* state, const char* animation, const char* skin,
                                   float frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha)
{
    skel::SetYDown(true);
    if (state == nullptr || state->GetSkeleton() == nullptr) return;
    // A copy keeps the caller's state unchanged by the animation, skin and attachments set here.
    CSkeletonInstance copy(*state);
    if (copy.GetSkeleton() == nullptr) return;
    ChooseAnimation(copy, animation, true);
    ChooseSkin(copy, skin);
    skel::Skeleton* posed = copy.Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (posed == nullptr) return;
    // After posing, each slot's shown attachment in the original is set on the copy by slot name,
    // with null when none is shown. This happens before the slots are drawn.
    for (const skel::Slot& slot : state->GetSkeleton()->Slots()) {
        const skel::Attachment* shown = slot.GetAttachment();
        copy.SetAttachment(slot.Data().name.c_str(), shown != nullptr ? shown->Name().c_str() : nullptr, true);
    }
    DrawSlots(*posed, colour, alpha);
}

// The colour argument is unused. The sprite is passed to Pose, then only bounds outlines are
// drawn.
void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xscale,
                                    float yscale, float angle, uint32_t, CSprite* sprite)
{
    skel::SetYDown(true);
    if (!HasAnimations(*this)) return;
    CSkeletonInstance state(this);
    if (state.GetSkeleton() == nullptr) return;
    ChooseAnimation(state, animation, true);
    if (state.Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite) == nullptr) return;
    if (state.GetBounds() != nullptr) Skeleton_DrawBounds(*state.GetBounds());
}

// ---------------------------------------------------------------- slot finding

namespace {

// > 0 when p lies to one side of a -> b, < 0 the other.
float Edge(const float* a, const float* b, float px, float py)
{
    // 2D cross product of a -> b with a -> p; it is zero when p lies on the line.
    return (b[1] - a[1]) * (px - a[0]) - (b[0] - a[0]) * (py - a[1]);
}

// Inside only when p lies strictly on the negative side of all four corner-to-corner edges; points
// on an edge fail.
bool InsideRegion(const float* v, float px, float py)
{
    for (int i = 0; i < 4; ++i)
        if (!(Edge(v + i * 2, v + ((i + 1) % 4) * 2, px, py) < 0.0f)) return false;
    return true;
}

// True when any triangle has p strictly on the negative side of its three edges. Triangles with an
// out-of-range index are skipped, and a trailing incomplete triple is ignored.
bool InsideMesh(const float* v, size_t vertexCount, const std::vector<uint16_t>& triangles, float px, float py)
{
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const size_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        if (Edge(v + a * 2, v + b * 2, px, py) < 0.0f && Edge(v + b * 2, v + c * 2, px, py) < 0.0f &&
            Edge(v + c * 2, v + a * 2, px, py) < 0.0f)
            return true;
    }
    return false;
}

// Uses the positive side, the opposite sign from regions and meshes. Fewer than two vertices never
// contain a point.
bool InsidePolygon(const float* v, size_t n, float px, float py)
{
    if (n < 2) return false;
    for (size_t k = 0; k < n; ++k)
        if (!(Edge(v + k * 2, v + ((k + 1) % n) * 2, px, py) > 0.0f)) return false;
    return true;
}

void AddName(CDS_List* list, const std::string& name)
{
    // The name is set into a temporary value, added to the list, and then the temporary is freed.
    RValue v = RValue_Undefined();
    RValue_SetString(&v, name.c_str());
    list->Add(&v);
    RValue_Free(&v);
}

}  // namespace

void CSkeletonSprite::FindSlotsAt(CSkeletonInstance* state, CInstance* instance, float imageIndex, float x, float y,
                                  float xscale, float yscale, float angle, float px, float py, CDS_List* list)
{
    // The list is cleared before any other check, so a failed pose leaves it empty.
    if (list == nullptr) return;
    list->Clear();
    skel::SetYDown(true);
    if (state == nullptr) return;
    skel::Skeleton* posed = state->Pose(imageIndex, x, y, xscale, yscale, angle, instance, nullptr);
    if (posed == nullptr) return;
    // Collected in draw order, then added in reverse so the last-drawn, topmost slot comes first.
    std::vector<const std::string*> found;
    for (const skel::Slot* slot : posed->DrawOrder()) {
        const skel::Attachment* attachment = slot->GetAttachment();
        if (attachment == nullptr) continue;
        bool inside = false;
        switch (attachment->Type()) {
        case skel::AttachmentType::Region: {
            float* v = Skeleton_GetWorldVertexBuffer(8);
            static_cast<const skel::RegionAttachment*>(attachment)->ComputeWorldVertices(slot->GetBone(), v, 0, 2);
            inside = InsideRegion(v, px, py);
            break;
        }
        case skel::AttachmentType::Mesh:
        // Mesh and box attachments share the world vertex path. Meshes test their triangles, boxes
        // their polygon edges.
        case skel::AttachmentType::Box: {
            const auto* shape = static_cast<const skel::ShapeAttachment*>(attachment);
            const size_t length = shape->WorldVerticesLength();
            float* v = Skeleton_GetWorldVertexBuffer(length);
            shape->ComputeWorldVertices(*slot, 0, length, v, 0, 2);
            if (attachment->Type() == skel::AttachmentType::Mesh)
                inside = InsideMesh(v, length / 2, static_cast<const skel::MeshAttachment*>(attachment)->triangles,
                                    px, py);
            else
                inside = InsidePolygon(v, length / 2, px, py);
            break;
        }
        default: break;
        }
        if (inside) found.push_back(&slot->Data().name);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        AddName(list, **it);
}

// Writes the shared draw state under an empty name.
void SkeletonDraw_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
