// The bounding polygons of a posed skeleton: one per slot showing a
// bounding-box attachment, in world space, with the rectangle around them;
// and the point and segment tests the collision code asks of them.
#pragma once
#include <cstddef>
#include <vector>

namespace skel {

class BoxAttachment;
class Skeleton;

class Bounds {
public:
    // From the skeleton's current world transform; the rectangle is
    // recomputed only when asked (it is 0 without polygons).
    void Update(const Skeleton& skeleton, bool updateRectangle);

    float minX = 0, minY = 0, maxX = 0, maxY = 0;

    size_t Count() const { return m_count; }
    // World x, y pairs of polygon i (i < Count()).
    const std::vector<float>& Polygon(size_t i) const { return m_polygons[i]; }
    const BoxAttachment* Attachment(size_t i) const { return m_attachments[i]; }

    // The first polygon holding the point (even-odd rule), or null.
    const BoxAttachment* ContainsPoint(float x, float y) const;
    // The first polygon an edge of which touches the segment, or null (a
    // segment wholly inside a polygon crosses no edge).
    const BoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;

    static bool PolygonContainsPoint(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

private:
    size_t m_count = 0;
    std::vector<std::vector<float>> m_polygons;  // kept between updates
    std::vector<const BoxAttachment*> m_attachments;
};

}  // namespace skel
