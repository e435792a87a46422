/*
 * Update walks the skeleton's slots. For each slot showing a bounding-box attachment, it writes
 * the box's world vertices into a reused polygon buffer and stores the attachment pointer at the
 * same index. m_count marks how many buffers are live; buffers past it hold stale data. When
 * asked, Update then folds every live vertex into the min/max rectangle. ContainsPoint and
 * IntersectsSegment scan the live polygons in slot order and return the attachment of the first
 * hit, so Update has to run after the pose changes and before they are asked.
 */
#include "sprites/skeleton/SkelBounds.h"

#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>

namespace skel {

void Bounds::Update(const Skeleton& skeleton, bool updateRectangle)
{
    // Only the count is reset, so the polygon buffers and their capacity are reused. Entries past
    // m_count keep old data that no query reads.
    m_count = 0;
    for (const Slot& slot : skeleton.Slots()) {
        const skel::Attachment* attachment = slot.GetAttachment();
        // Slots with no attachment or another kind are skipped, so polygon i need not belong to
        // slot i.
        if (!attachment || attachment->Type() != AttachmentType::Box) continue;
        const auto& box = static_cast<const BoxAttachment&>(*attachment);
        // Both parallel vectors grow together, which keeps m_polygons and m_attachments the same
        // size.
        if (m_polygons.size() <= m_count) {
            m_polygons.emplace_back();
            m_attachments.push_back(nullptr);
        }
        std::vector<float>& polygon = m_polygons[m_count];
        // Sized to the box's world vertex length, two floats per vertex. This reuses capacity left
        // from earlier updates.
        polygon.resize(box.WorldVerticesLength());
        // Writes x, y pairs from offset 0 with a stride of 2, the layout the polygon tests read.
        box.ComputeWorldVertices(slot, 0, polygon.size(), polygon.data(), 0, 2);
        m_attachments[m_count] = &box;
        ++m_count;
    }
    if (!updateRectangle) return;
    // With no live polygons the loop below never runs, and all four bounds stay 0.
    minX = minY = maxX = maxY = 0;
    bool any = false;
    for (size_t i = 0; i < m_count; ++i)
        for (size_t k = 0; k + 1 < m_polygons[i].size(); k += 2) {
            float x = m_polygons[i][k], y = m_polygons[i][k + 1];
            // The first vertex seeds all four bounds. Starting from the zeros instead would pull
            // the rectangle to the origin: vertices (5,5) and (7,9) would give x 0..7 instead of
            // 5..7.
            if (!any) {
                minX = maxX = x;
                minY = maxY = y;
                any = true;
            }
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
}

bool Bounds::PolygonContainsPoint(const std::vector<float>& polygon, float x, float y)
{
    // Even-odd ray cast: counts how many edges a ray going right from (x, y) crosses. j trails i,
    // so each pass tests edge j->i, and starting j at n-1 includes the closing edge. With an empty
    // polygon the loop never runs and the result is false.
    size_t n = polygon.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float xi = polygon[i * 2], yi = polygon[i * 2 + 1];
        float xj = polygon[j * 2], yj = polygon[j * 2 + 1];
        // The half-open test (yi > y) != (yj > y) counts a vertex on the ray once and skips
        // horizontal edges, so yj - yi is never 0 in the division. Example: square
        // (0,0),(2,0),(2,2),(0,2) and point (1,1). Only the edges at x=2 and x=0 span y=1, and
        // only x=2 lies right of 1, so there is one crossing: inside.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

namespace {

// Twice the signed area of triangle a, b, p: positive when p is left of a->b, negative when right,
// zero when collinear. Computed in double from the float inputs.
double Orient(double ax, double ay, double bx, double by, double px, double py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Whether v lies in the closed range between a and b, in either order.
bool Within(double a, double b, double v) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Whether segments p-q and a-b meet, ends and overlaps included.
bool SegmentsMeet(double px, double py, double qx, double qy, double ax, double ay, double bx, double by)
{
    // d1 and d2 place a and b against the line p-q; d3 and d4 place p and q against the line a-b.
    double d1 = Orient(px, py, qx, qy, ax, ay), d2 = Orient(px, py, qx, qy, bx, by);
    double d3 = Orient(ax, ay, bx, by, px, py), d4 = Orient(ax, ay, bx, by, qx, qy);
    // Strictly opposite signs on both lines mean a crossing at a point inside both segments.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    auto on = [](double sx, double sy, double ex, double ey, double x, double y) {
        return Within(sx, ex, x) && Within(sy, ey, y);
    };
    // Otherwise the segments meet only where an endpoint is collinear with the other segment and
    // inside its bounding box. This covers touching ends and collinear overlap.
    return (d1 == 0 && on(px, py, qx, qy, ax, ay)) || (d2 == 0 && on(px, py, qx, qy, bx, by)) ||
           (d3 == 0 && on(ax, ay, bx, by, px, py)) || (d4 == 0 && on(ax, ay, bx, by, qx, qy));
}

}  // namespace

bool Bounds::PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2,
                                              float y2)
{
    // Tests every edge, including the closing one from the last vertex to the first, and stops at
    // the first contact.
    size_t n = polygon.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (SegmentsMeet(polygon[j * 2], polygon[j * 2 + 1], polygon[i * 2], polygon[i * 2 + 1], x1, y1, x2, y2))
            return true;
    return false;
}

const BoxAttachment* Bounds::ContainsPoint(float x, float y) const
{
    // Polygons are in the order Update filled them, so where boxes overlap the earliest slot's
    // attachment wins.
    for (size_t i = 0; i < m_count; ++i)
        if (PolygonContainsPoint(m_polygons[i], x, y)) return m_attachments[i];
    return nullptr;
}

const BoxAttachment* Bounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (PolygonIntersectsSegment(m_polygons[i], x1, y1, x2, y2)) return m_attachments[i];
    return nullptr;
}

}  // namespace skel
