/*
 * Computes attachment geometry: texture coordinates from atlas regions, bone-space corners of
 * region quads, and world positions of vertices through bone transforms. A region attachment needs
 * SetRegion, then UpdateOffset, before ComputeWorldVertices gives placed corners. Meshes remap
 * their regionUVs on SetRegion or UpdateUVs. Shape vertices are plain positions on the slot's bone
 * or runs of weighted bone influences, plus the slot's deform offsets when their count fits
 * exactly.
 */
#include "sprites/skeleton/SkelAttachments.h"

#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cmath>

namespace skel {

namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

void Color::Clamp()
{
    r = Clamp01(r);
    g = Clamp01(g);
    b = Clamp01(b);
    a = Clamp01(a);
}

void RegionAttachment::SetRegion(const AtlasRegion* region)
{
    m_region = region;
    if (!region) {
        // Without a region the whole texture is used, corners ordered bottom-left, top-left,
        // top-right, bottom-right with v growing downwards.
        const float unit[8] = {0, 1, 0, 0, 1, 0, 1, 1};
        std::copy(unit, unit + 8, m_uvs);
        return;
    }
    float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    // The picture is turned clockwise on the page, so its top-left corner sits at the page
    // rectangle's top-right (u2, v) and each corner moves one page corner round.
    if (region->rotated) {
        const float uvs[8] = {u, v, u2, v, u2, v2, u, v2};
        std::copy(uvs, uvs + 8, m_uvs);
    } else {
        const float uvs[8] = {u, v2, u, v, u2, v, u2, v2};
        std::copy(uvs, uvs + 8, m_uvs);
    }
}

void RegionAttachment::UpdateOffset()
{
    // The kept rectangle inside the original picture, in a y-up frame centred
    // on the picture: the empty border cut from the region stays empty.
    float ow = width, oh = height, ox = 0, oyBottom = 0, pw = width, ph = height;
    if (m_region && m_region->originalWidth > 0 && m_region->originalHeight > 0) {
        ow = static_cast<float>(m_region->originalWidth);
        oh = static_cast<float>(m_region->originalHeight);
        pw = static_cast<float>(m_region->width);
        ph = static_cast<float>(m_region->height);
        ox = static_cast<float>(m_region->offsetX);
        // offsetY counts from the top, but this frame is y-up, so it becomes the gap below the
        // kept rectangle. Example: original 100 x 100, kept 60 x 40 at offset (10, 20), width and
        // height 100, scales 1: oyBottom 40, left -40, bottom -10, right 20, top 30.
        oyBottom = oh - static_cast<float>(m_region->offsetY) - ph;
    }
    float sx = ow > 0 ? width / ow * scaleX : 0;
    float sy = oh > 0 ? height / oh * scaleY : 0;
    float left = -width / 2 * scaleX + ox * sx;
    float bottom = -height / 2 * scaleY + oyBottom * sy;
    float right = left + pw * sx;
    float top = bottom + ph * sy;
    float co = std::cos(rotation * kDegRad), si = std::sin(rotation * kDegRad);
    const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        float cx = corners[i * 2], cy = corners[i * 2 + 1];
        // Rotates each corner about the picture's centre, then moves it to (x, y).
        m_offset[i * 2] = x + cx * co - cy * si;
        m_offset[i * 2 + 1] = y + cx * si + cy * co;
    }
}

void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, size_t offset, size_t stride) const
{
    for (int i = 0; i < 4; ++i, offset += stride) {
        float ox = m_offset[i * 2], oy = m_offset[i * 2 + 1];
        // stride counts floats between successive x, y pairs.
        out[offset] = ox * bone.a + oy * bone.b + bone.worldX;
        out[offset + 1] = ox * bone.c + oy * bone.d + bone.worldY;
    }
}

void ShapeAttachment::SetVertices(std::vector<float> positions)
{
    m_positions = std::move(positions);
    // An odd trailing float is not counted as a vertex; clearing the runs makes the attachment
    // unweighted.
    m_vertexCount = m_positions.size() / 2;
    m_influences.clear();
    m_firstInfluence.clear();
}

void ShapeAttachment::SetWeightedVertices(std::vector<Influence> influences, std::vector<uint32_t> firstInfluence)
{
    m_positions.clear();
    m_influences = std::move(influences);
    m_firstInfluence = std::move(firstInfluence);
    // Runs must rise and stay inside the influences, or no vertex is read.
    bool sound = !m_firstInfluence.empty() && m_firstInfluence.front() == 0 &&
                 m_firstInfluence.back() == m_influences.size() &&
                 std::is_sorted(m_firstInfluence.begin(), m_firstInfluence.end());
    // A rejected set leaves a single 0: weighted, with zero vertices. Example: runs {0, 2, 3} over
    // three influences give two vertices, the first using influences 0 and 1.
    if (!sound) m_firstInfluence.assign(1, 0);
    m_vertexCount = m_firstInfluence.size() - 1;
}

void ShapeAttachment::ComputeWorldVertices(const Slot& slot, size_t start, size_t count, float* out,
                                            size_t offset, size_t stride) const
{
    size_t length = WorldVerticesLength();
    if (start >= length) return;
    count = std::min(count, length - start);
    // start and count are floats, halved into vertex indices. Example: 5 vertices (length 10),
    // start 4, count 100 clips to count 6 and vertices 2 to 4.
    size_t first = start / 2, end = (start + count) / 2;
    const std::vector<float>& deform = slot.deform;
    // Deform offsets apply only when their size matches this attachment's layout exactly;
    // otherwise rest positions are used.
    bool deformed = !deform.empty() && deform.size() == DeformLength();
    if (!IsWeighted()) {
        const Bone& bone = slot.GetBone();
        for (size_t v = first; v < end; ++v, offset += stride) {
            float lx = m_positions[v * 2], ly = m_positions[v * 2 + 1];
            if (deformed) {
                lx += deform[v * 2];
                ly += deform[v * 2 + 1];
            }
            out[offset] = lx * bone.a + ly * bone.b + bone.worldX;
            out[offset + 1] = lx * bone.c + ly * bone.d + bone.worldY;
        }
        return;
    }
    const std::vector<Bone>& bones = slot.GetBone().GetSkeleton().Bones();
    for (size_t v = first; v < end; ++v, offset += stride) {
        float wx = 0, wy = 0;
        for (uint32_t k = m_firstInfluence[v]; k < m_firstInfluence[v + 1]; ++k) {
            const Influence& in = m_influences[k];
            // An influence on a bone index outside the skeleton adds nothing, and the other
            // weights are not rescaled.
            if (in.bone < 0 || static_cast<size_t>(in.bone) >= bones.size()) continue;
            const Bone& bone = bones[static_cast<size_t>(in.bone)];
            float lx = in.x, ly = in.y;
            if (deformed) {
                lx += deform[k * 2];
                ly += deform[k * 2 + 1];
            }
            wx += (lx * bone.a + ly * bone.b + bone.worldX) * in.weight;
            wy += (lx * bone.c + ly * bone.d + bone.worldY) * in.weight;
        }
        out[offset] = wx;
        out[offset + 1] = wy;
    }
}

void MeshAttachment::SetRegion(const AtlasRegion* region)
{
    m_region = region;
    UpdateUVs();
}

void MeshAttachment::UpdateUVs()
{
    const AtlasRegion* region = m_region;
    m_uvs = regionUVs;
    // Without a usable region the coordinates stay as regionUVs gave them.
    if (!region || region->width <= 0 || region->height <= 0) return;
    float w = static_cast<float>(region->width), h = static_cast<float>(region->height);
    float ow = static_cast<float>(region->originalWidth), oh = static_cast<float>(region->originalHeight);
    float du = region->u2 - region->u, dv = region->v2 - region->v;
    // An odd trailing float keeps its regionUVs value. Example, unrotated: region u and v spanning
    // 0 to 0.5, kept and original both 100 x 100, no offset: (0.5, 0.25) is pixel (50, 25) and
    // maps to (0.25, 0.125).
    for (size_t i = 0; i + 1 < m_uvs.size(); i += 2) {
        // Pixels of the kept rectangle as shown, from its top-left corner.
        float px = regionUVs[i] * ow - static_cast<float>(region->offsetX);
        float py = regionUVs[i + 1] * oh - static_cast<float>(region->offsetY);
        if (region->rotated) {
            // Turned clockwise on the page: the shown top-left is the page
            // rectangle's top-right.
            m_uvs[i] = region->u + (h - py) / h * du;
            m_uvs[i + 1] = region->v + px / w * dv;
        } else {
            m_uvs[i] = region->u + px / w * du;
            m_uvs[i + 1] = region->v + py / h * dv;
        }
    }
}

namespace {

template <class T>
std::unique_ptr<T> OnRegion(const Atlas* atlas, const std::string& name, const std::string& path)
{
    // A null atlas or a path naming no region gives null; name is the attachment's own, path the
    // region looked up.
    const AtlasRegion* region = atlas ? atlas->FindRegion(path) : nullptr;
    if (!region) return nullptr;
    auto attachment = std::make_unique<T>(name);
    attachment->path = path;
    // A region attachment still needs its size set and UpdateOffset called; a new mesh has no
    // regionUVs yet, so nothing is mapped.
    attachment->SetRegion(region);
    return attachment;
}

}  // namespace

std::unique_ptr<RegionAttachment> AttachmentMaker::NewRegionAttachment(const std::string& name,
                                                                       const std::string& path) const
{
    return OnRegion<RegionAttachment>(m_atlas, name, path);
}

std::unique_ptr<MeshAttachment> AttachmentMaker::NewMeshAttachment(const std::string& name,
                                                                   const std::string& path) const
{
    return OnRegion<MeshAttachment>(m_atlas, name, path);
}

}  // namespace skel
