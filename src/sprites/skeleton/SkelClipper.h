// Clipping: from a slot showing a clipping attachment up to (and including)
// the attachment's end slot, the triangles drawn are cut to the clipping
// polygon. The polygon is split into convex parts once per start; each
// triangle is clipped against each part, texture coordinates following.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skel {

class ClipAttachment;
class Slot;

class Clipper {
public:
    // Larger polygons are not split: they clip nothing.
    static constexpr size_t kMaxPolygonVertices = 128;

    // Starts clipping with the attachment the slot shows (ignored while
    // already clipping). Returns the number of convex parts: 0 when the
    // polygon has under 3 corners, is too large, or cannot be split (a
    // crossing outline); then nothing is clipped.
    size_t ClipStart(const Slot& slot, const ClipAttachment& clip);
    // Ends clipping when the slot is the clipping attachment's end slot.
    void ClipEnd(const Slot& slot);
    // Ends clipping.
    void ClipEnd();
    bool IsClipping() const { return m_clip != nullptr; }

    // Clips triangles (index triples into x, y `vertices` and u, v `uvs`, both
    // `stride` floats apart; vertexCount bounds every index: triangles with an
    // index past it are skipped). The result replaces the previous one.
    void ClipTriangles(const float* vertices, size_t vertexCount, const uint16_t* triangles, size_t indexCount,
                       const float* uvs, size_t stride);
    const std::vector<float>& ClippedVertices() const { return m_outVertices; }  // x, y pairs
    const std::vector<float>& ClippedUVs() const { return m_outUVs; }            // u, v pairs
    const std::vector<uint32_t>& ClippedTriangles() const { return m_outTriangles; }

    // The convex parts of the current polygon (x, y pairs, counter-clockwise
    // in a y-up frame).
    const std::vector<std::vector<float>>& ConvexParts() const { return m_parts; }

    // Splits a simple polygon (x, y pairs, either winding) into convex
    // counter-clockwise parts; false when it cannot (crossing edges, fewer
    // than 3 corners, more than kMaxPolygonVertices).
    static bool SplitConvex(const std::vector<float>& polygon, std::vector<std::vector<float>>& parts);

private:
    const ClipAttachment* m_clip = nullptr;
    std::vector<float> m_world;
    std::vector<std::vector<float>> m_parts;
    std::vector<float> m_outVertices, m_outUVs;
    std::vector<uint32_t> m_outTriangles;
    std::vector<float> m_work, m_work2;
};

}  // namespace skel
