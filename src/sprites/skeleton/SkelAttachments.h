// What a slot can show: region quads, meshes (weighted on several bones or
// on the slot's bone alone), bounding polygons and clipping polygons. Skins own
// the attachments read from skeleton data; run-time region attachments are
// owned by whoever makes them and belong to no skin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skel {

struct AtlasRegion;
class Atlas;
class Bone;
class Slot;
class Skin;
struct SlotData;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    void Clamp();
};

// The numbers are the ones drawing and the builtins report.
enum class AttachmentType : int32_t { Region = 0, Box = 1, Mesh = 2, Clip = 6 };

class Attachment {
public:
    virtual ~Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    const std::string& Name() const { return m_name; }
    AttachmentType Type() const { return m_type; }

protected:
    Attachment(std::string name, AttachmentType type) : m_name(std::move(name)), m_type(type) {}

private:
    std::string m_name;
    AttachmentType m_type;
};

// The triangles of a region's four corners.
inline constexpr uint16_t kRegionTriangles[6] = {0, 1, 2, 2, 3, 0};

class RegionAttachment final : public Attachment {
public:
    explicit RegionAttachment(std::string name) : Attachment(std::move(name), AttachmentType::Region) {}

    std::string path;  // the atlas region's name
    // Placement in its bone's space: centre, rotation (degrees), scales, and
    // the size shown (before the scales).
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;

    // Takes the region's texture coordinates; the region must outlive this.
    void SetRegion(const AtlasRegion* region);
    const AtlasRegion* Region() const { return m_region; }
    // Recomputes the corners from the placement and the region's size, offset
    // and original size. Call after changing the placement or the region.
    void UpdateOffset();

    // Corners in bone space and their texture coordinates, in the order
    // bottom-left, top-left, top-right, bottom-right of the picture.
    const float* Offsets() const { return m_offset; }
    const float* UVs() const { return m_uvs; }
    // The four world corners through the bone: x, y pairs written at
    // out[offset], out[offset + stride], ...
    void ComputeWorldVertices(const Bone& bone, float* out, size_t offset, size_t stride) const;

private:
    const AtlasRegion* m_region = nullptr;
    float m_offset[8] = {};
    float m_uvs[8] = {};
};

// One bone's pull on a weighted vertex: the vertex's position in that bone's
// space and the share of the bone.
struct Influence {
    int32_t bone = 0;  // index into the skeleton's bones
    float x = 0, y = 0, weight = 0;
};

class ShapeAttachment : public Attachment {
public:
    size_t VertexCount() const { return m_vertexCount; }
    // Floats a world-vertex array of this attachment holds (two per vertex).
    size_t WorldVerticesLength() const { return m_vertexCount * 2; }
    bool IsWeighted() const { return !m_firstInfluence.empty(); }
    // Floats a deform array holds: an x, y offset per vertex, or per
    // influence when weighted (offsets move a vertex in each bone's space).
    size_t DeformLength() const { return IsWeighted() ? m_influences.size() * 2 : m_vertexCount * 2; }

    // Positions on the slot's bone alone; or weighted (firstInfluence has
    // VertexCount() + 1 entries marking each vertex's run of influences).
    void SetVertices(std::vector<float> positions);
    void SetWeightedVertices(std::vector<Influence> influences, std::vector<uint32_t> firstInfluence);
    const std::vector<float>& Positions() const { return m_positions; }
    const std::vector<Influence>& Influences() const { return m_influences; }
    const std::vector<uint32_t>& FirstInfluence() const { return m_firstInfluence; }

    // World positions of the floats [start, start + count) of the world-vertex
    // array (start and count even, clipped to the attachment), with the slot's
    // deform offsets when it holds a full set for this attachment; x, y pairs
    // written at out[offset], out[offset + stride], ...
    void ComputeWorldVertices(const Slot& slot, size_t start, size_t count, float* out, size_t offset,
                              size_t stride) const;

protected:
    ShapeAttachment(std::string name, AttachmentType type) : Attachment(std::move(name), type) {}

private:
    size_t m_vertexCount = 0;
    std::vector<float> m_positions;  // unweighted: x, y per vertex
    std::vector<Influence> m_influences;
    std::vector<uint32_t> m_firstInfluence;
};

class MeshAttachment final : public ShapeAttachment {
public:
    explicit MeshAttachment(std::string name) : ShapeAttachment(std::move(name), AttachmentType::Mesh) {}

    std::string path;
    Color color;
    std::vector<float> regionUVs;     // u, v per vertex over the region's original picture
    std::vector<uint16_t> triangles;  // three vertex indices each

    // Takes the region and maps the region coordinates onto its page.
    void SetRegion(const AtlasRegion* region);
    // Maps regionUVs again (after changing them).
    void UpdateUVs();
    const AtlasRegion* Region() const { return m_region; }
    const std::vector<float>& UVs() const { return m_uvs; }

private:
    const AtlasRegion* m_region = nullptr;
    std::vector<float> m_uvs;
};

class BoxAttachment final : public ShapeAttachment {
public:
    explicit BoxAttachment(std::string name) : ShapeAttachment(std::move(name), AttachmentType::Box)
    {
    }
};

class ClipAttachment final : public ShapeAttachment {
public:
    explicit ClipAttachment(std::string name) : ShapeAttachment(std::move(name), AttachmentType::Clip) {}
    // Clipping stops after this slot is drawn; null: at the end of drawing.
    const SlotData* endSlot = nullptr;
};

// Makes region and mesh attachments from an atlas's regions.
class AttachmentMaker {
public:
    explicit AttachmentMaker(const Atlas* atlas) : m_atlas(atlas) {}
    // A region attachment on the atlas region named `path`; null when the
    // atlas has none. Size, placement and colour are the caller's.
    std::unique_ptr<RegionAttachment> NewRegionAttachment(const std::string& name, const std::string& path) const;
    std::unique_ptr<MeshAttachment> NewMeshAttachment(const std::string& name, const std::string& path) const;

private:
    const Atlas* m_atlas;
};

}  // namespace skel
