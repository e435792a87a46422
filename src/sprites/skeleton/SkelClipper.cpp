/*
 * ClipStart computes the world vertices of a clipping attachment, splits that polygon into convex
 * counter-clockwise parts with SplitConvex, and stores the parts together with the attachment as
 * the active clip. While a clip is active, ClipTriangles cuts each input triangle against every
 * part by Sutherland-Hodgman and rebuilds texture coordinates from barycentric weights. It writes
 * the results as triangle fans into output buffers it clears on each call. ClipEnd(slot) clears
 * the clip only at the attachment's end slot, while ClipEnd() always clears it. A ClipStart made
 * while already clipping returns 0 and changes nothing, so starts and ends must pair up.
 */
#include "sprites/skeleton/SkelClipper.h"

#include "sprites/skeleton/SkelSkeleton.h"

#include <algorithm>
#include <cmath>

namespace skel {

namespace {

struct Pt {
    double x, y;
};

// Cross product of o->a and o->b: positive when o, a, b turn left (counter-clockwise in a y-up
// frame), zero when collinear or when points repeat.
double Cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// True only for crossings at points inside both segments. Touching ends and collinear overlap give
// false, so neighbouring edges sharing a corner never count as crossing.
bool ProperCross(const Pt& p, const Pt& q, const Pt& a, const Pt& b)
{
    double d1 = Cross(p, q, a), d2 = Cross(p, q, b), d3 = Cross(a, b, p), d4 = Cross(a, b, q);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Inside or on the edges of the counter-clockwise triangle a, b, c.
bool InTriangle(const Pt& p, const Pt& a, const Pt& b, const Pt& c)
{
    // Uses >= so that points on an edge count as inside. All three crosses are non-negative only
    // inside a counter-clockwise triangle.
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Drops repeated corners and corners on a straight line, which neither make
// an ear nor bend the outline.
void Simplify(std::vector<Pt>& pts)
{
    // The scan restarts after each erase, because indices shift and the removed corner's
    // neighbours may now be collinear. Example: (0,0),(1,0),(2,0),(2,2): (1,0) lies on the line
    // from (0,0) to (2,0) and is dropped, leaving a triangle. Stops below 3 points.
    bool changed = true;
    while (changed && pts.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < pts.size() && pts.size() >= 3; ++i) {
            const Pt& prev = pts[(i + pts.size() - 1) % pts.size()];
            const Pt& next = pts[(i + 1) % pts.size()];
            // An exact zero also catches a corner equal to its neighbour, since the cross is then
            // 0.
            if (Cross(prev, pts[i], next) == 0) {
                pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                break;
            }
        }
    }
}

// True when every turn around the ring is left or straight, which for a counter-clockwise ring
// means convex.
bool ConvexAt(const std::vector<Pt>& pts, const std::vector<size_t>& ring)
{
    size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        if (Cross(pts[ring[(i + n - 1) % n]], pts[ring[i]], pts[ring[(i + 1) % n]]) < 0) return false;
    return true;
}

}  // namespace

bool Clipper::SplitConvex(const std::vector<float>& polygon, std::vector<std::vector<float>>& parts)
{
    parts.clear();
    size_t n = polygon.size() / 2;
    // Rejects early: fewer than 3 corners, or more than kMaxPolygonVertices for the quadratic
    // crossing test and the ear search below.
    if (n < 3 || n > kMaxPolygonVertices) return false;
    std::vector<Pt> pts(n);
    for (size_t i = 0; i < n; ++i) {
        pts[i] = Pt{polygon[i * 2], polygon[i * 2 + 1]};
        // A non-finite coordinate would make every cross test meaningless, so the whole polygon is
        // refused.
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) return false;
    }
    Simplify(pts);
    // Simplify may have removed corners, so n must follow the new size.
    n = pts.size();
    if (n < 3) return false;
    double area = 0;
    for (size_t i = 0; i < n; ++i) {
        const Pt& a = pts[i];
        const Pt& b = pts[(i + 1) % n];
        // Shoelace sum: twice the signed area, negative for a clockwise outline. Reversing then
        // makes the outline counter-clockwise, which the convexity and ear tests need, since both
        // demand positive crosses.
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0) std::reverse(pts.begin(), pts.end());
    // An outline crossing itself has no inside to split.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (ProperCross(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n])) return false;

    // Ear clipping, each ear merged into the part before it while that part
    // stays convex.
    std::vector<size_t> ring(n);
    // ring holds the indices of corners not yet cut off. Pieces are index lists into pts until
    // they are turned into floats at the end.
    for (size_t i = 0; i < n; ++i) ring[i] = i;
    std::vector<std::vector<size_t>> pieces;
    // Tries to grow the most recent piece before starting a new one, which keeps the part count
    // down.
    auto addTriangle = [&](size_t a, size_t b, size_t c) {
        if (!pieces.empty()) {
            std::vector<size_t>& part = pieces.back();
            const size_t tri[3] = {a, b, c};
            for (int e = 0; e < 3; ++e) {
                size_t x = tri[e], y = tri[(e + 1) % 3], z = tri[(e + 2) % 3];
                // The shared edge runs y -> x in the part: z goes between.
                for (size_t k = 0; k < part.size(); ++k)
                    if (part[k] == y && part[(k + 1) % part.size()] == x) {
                        // Inserts z between y and x on a copy, and keeps it only if the enlarged
                        // ring stays convex. Otherwise it tries the next edge, and finally starts
                        // a new triangle piece.
                        std::vector<size_t> merged = part;
                        merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(k + 1), z);
                        if (ConvexAt(pts, merged)) {
                            part = std::move(merged);
                            return;
                        }
                    }
            }
        }
        // Reached when no edge is shared, or when every merge would break convexity.
        pieces.push_back({a, b, c});
    };
    while (ring.size() > 3) {
        size_t m = ring.size();
        bool found = false;
        for (size_t i = 0; i < m && !found; ++i) {
            size_t p = ring[(i + m - 1) % m], c = ring[i], x = ring[(i + 1) % m];
            // A reflex or flat corner cannot be an ear.
            if (Cross(pts[p], pts[c], pts[x]) <= 0) continue;
            bool blocked = false;
            for (size_t k = 0; k < m && !blocked; ++k) {
                size_t v = ring[k];
                // An ear counts only if no other remaining corner lies in or on its triangle.
                // Otherwise cutting it off would cut across the outline.
                if (v != p && v != c && v != x && InTriangle(pts[v], pts[p], pts[c], pts[x])) blocked = true;
            }
            if (blocked) continue;
            addTriangle(p, c, x);
            // Erases the ear tip. found ends the for loop, so the shrunk ring is not indexed with
            // the old size m.
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
        }
        // A full pass with no ear fails rather than looping forever.
        if (!found) return false;
    }
    // The last three corners; a flat last triangle is dropped.
    if (Cross(pts[ring[0]], pts[ring[1]], pts[ring[2]]) > 0) addTriangle(ring[0], ring[1], ring[2]);
    // Empty only when every triangle was flat.
    if (pieces.empty()) return false;
    for (const std::vector<size_t>& piece : pieces) {
        std::vector<float> part;
        part.reserve(piece.size() * 2);
        for (size_t i : piece) {
            part.push_back(static_cast<float>(pts[i].x));
            part.push_back(static_cast<float>(pts[i].y));
        }
        parts.push_back(std::move(part));
    }
    return true;
}

size_t Clipper::ClipStart(const Slot& slot, const ClipAttachment& clip)
{
    if (m_clip) return 0;
    size_t length = clip.WorldVerticesLength();
    // Under 6 floats means fewer than 3 vertices.
    if (length < 6 || length / 2 > kMaxPolygonVertices) return 0;
    m_world.resize(length);
    clip.ComputeWorldVertices(slot, 0, length, m_world.data(), 0, 2);
    // On failure the parts are cleared and m_clip stays null, so IsClipping stays false and
    // nothing is clipped.
    if (!SplitConvex(m_world, m_parts)) {
        m_parts.clear();
        return 0;
    }
    // Set only after a successful split, so an active clip always has parts.
    m_clip = &clip;
    return m_parts.size();
}

void Clipper::ClipEnd(const Slot& slot)
{
    // Compares the slot's data with the attachment's end slot. A clip whose endSlot does not match
    // the slot is not ended here.
    if (m_clip && m_clip->endSlot == &slot.Data()) ClipEnd();
}

void Clipper::ClipEnd()
{
    m_clip = nullptr;
    m_parts.clear();
}

void Clipper::ClipTriangles(const float* vertices, size_t vertexCount, const uint16_t* triangles,
                                    size_t indexCount, const float* uvs, size_t stride)
{
    m_outVertices.clear();
    m_outUVs.clear();
    m_outTriangles.clear();
    // t + 2 < indexCount ignores a trailing partial triple.
    for (size_t t = 0; t + 2 < indexCount; t += 3) {
        size_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        // One index past vertexCount skips the whole triangle.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
        float x0 = vertices[i0 * stride], y0 = vertices[i0 * stride + 1];
        float x1 = vertices[i1 * stride], y1 = vertices[i1 * stride + 1];
        float x2 = vertices[i2 * stride], y2 = vertices[i2 * stride + 1];
        float u0 = uvs[i0 * stride], v0 = uvs[i0 * stride + 1];
        float u1 = uvs[i1 * stride], v1 = uvs[i1 * stride + 1];
        float u2 = uvs[i2 * stride], v2 = uvs[i2 * stride + 1];
        // Texture coordinates of a clipped corner follow from where it lies
        // in the triangle.
        float e1x = x1 - x0, e1y = y1 - y0, e2x = x2 - x0, e2y = y2 - y0;
        // det is twice the triangle's signed area. At zero the barycentric coordinates below
        // cannot be solved, so such a triangle is skipped.
        float det = e1x * e2y - e2x * e1y;
        if (det == 0 || !std::isfinite(det)) continue;
        // Each convex part clips the whole triangle on its own, and each non-empty result is
        // appended as its own fan.
        for (const std::vector<float>& part : m_parts) {
            // Sutherland-Hodgman against each edge of the convex part.
            m_work = {x0, y0, x1, y1, x2, y2};
            size_t pn = part.size() / 2;
            // Stops early once fewer than 3 vertices remain: the triangle lies outside this part.
            for (size_t e = 0; e < pn && m_work.size() >= 6; ++e) {
                float ax = part[e * 2], ay = part[e * 2 + 1];
                float bx = part[((e + 1) % pn) * 2], by = part[((e + 1) % pn) * 2 + 1];
                // Positive for points left of a->b, which is the inside of a counter-clockwise
                // part.
                auto side = [&](float px, float py) { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); };
                m_work2.clear();
                size_t wn = m_work.size() / 2;
                for (size_t k = 0; k < wn; ++k) {
                    float px = m_work[k * 2], py = m_work[k * 2 + 1];
                    float qx = m_work[((k + 1) % wn) * 2], qy = m_work[((k + 1) % wn) * 2 + 1];
                    float sp = side(px, py), sq = side(qx, qy);
                    // A point inside or on the edge is kept.
                    if (sp >= 0) {
                        m_work2.push_back(px);
                        m_work2.push_back(py);
                    }
                    // When p and q lie on opposite sides, the crossing point is added. s is the
                    // fraction from p to q where side is 0: sp=2 and sq=-1 give s=2/3. The signs
                    // differ, so sp - sq is never 0.
                    if ((sp >= 0) != (sq >= 0)) {
                        float s = sp / (sp - sq);
                        m_work2.push_back(px + (qx - px) * s);
                        m_work2.push_back(py + (qy - py) * s);
                    }
                }
                // swap keeps both buffers' capacity for the next edge.
                m_work.swap(m_work2);
            }
            size_t count = m_work.size() / 2;
            if (count < 3) continue;
            // The output vertex index where this polygon's vertices start.
            uint32_t base = static_cast<uint32_t>(m_outVertices.size() / 2);
            for (size_t k = 0; k < count; ++k) {
                float px = m_work[k * 2], py = m_work[k * 2 + 1];
                float dx = px - x0, dy = py - y0;
                // Solves p - p0 = b1*e1 + b2*e2 by Cramer's rule. At the corner (x1, y1), dx=e1x
                // and dy=e1y give b1=1 and b2=0, so the corner gets u1, v1.
                float b1 = (dx * e2y - e2x * dy) / det, b2 = (e1x * dy - dx * e1y) / det;
                float b0 = 1 - b1 - b2;
                m_outVertices.push_back(px);
                m_outVertices.push_back(py);
                m_outUVs.push_back(u0 * b0 + u1 * b1 + u2 * b2);
                m_outUVs.push_back(v0 * b0 + v1 * b1 + v2 * b2);
            }
            // A fan from the first vertex is valid because the clipped polygon is convex. count
            // vertices give count - 2 triangles.
            for (uint32_t k = 1; k + 1 < count; ++k) {
                m_outTriangles.push_back(base);
                m_outTriangles.push_back(base + k);
                m_outTriangles.push_back(base + k + 1);
            }
        }
    }
}

}  // namespace skel
