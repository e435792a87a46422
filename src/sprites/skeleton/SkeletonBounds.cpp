// The bounding polygons of a skeleton state's pose and the collision tests
// the world asks of skeletal instances: against a point, a segment, a
// rectangle's edges, an ellipse, another skeleton and a sprite's mask.
#include "sprites/skeleton/SkeletonInstance.h"

#include "core/RValue.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkelAttachments.h"
#include "sprites/skeleton/SkelBounds.h"
#include "sprites/skeleton/SkelSkeleton.h"

#include <cmath>

namespace {

// Angles arrive in degrees. The ellipse and sprite tests negate them and convert to radians here
// before calling sin and cos.
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// The integer a coordinate truncates to, through the checked conversion.
int32_t Whole(double value) { return Double_ToInt32(value); }

// Null-safe guard. It is true only when the bounds object exists and holds at least one polygon.
bool HasPolygons(const skel::Bounds* bounds) { return bounds != nullptr && bounds->Count() > 0; }

}  // namespace

// Does not re-pose. It refreshes world transforms and bounds from whatever pose the skeleton
// already has. Returns false and leaves out untouched when there is no skeleton, no bounds object
// or no bounding polygon; otherwise writes minX, minY, maxX, maxY in that order.
bool CSkeletonInstance::GetMinMax(float out[4])
{
    if (m_skeleton == nullptr || m_bounds == nullptr) return false;
    // The bounds read bone world positions, so the world transform must be updated before Update;
    // reversing the two would give last frame's polygons.
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton, true);
    if (m_bounds->Count() == 0) return false;
    out[0] = m_bounds->minX;
    out[1] = m_bounds->minY;
    out[2] = m_bounds->maxX;
    out[3] = m_bounds->maxY;
    return true;
}

// n is a zero-based polygon index. A negative n or an n at or past the count fails, and then name
// and vertices are not written.
bool CSkeletonInstance::GetBoundsPolygon(int32_t n, std::string& name, std::vector<float>& vertices)
{
    if (n < 0 || m_skeleton == nullptr || m_bounds == nullptr) return false;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton, true);
    if (size_t(n) >= m_bounds->Count()) return false;
    name = m_bounds->Attachment(size_t(n))->Name();
    const std::vector<float>& polygon = m_bounds->Polygon(size_t(n));
    // Only whole x, y pairs are copied: a 7-float polygon yields 6 floats, dropping the unpaired
    // value.
    vertices.assign(polygon.begin(), polygon.begin() + ptrdiff_t(polygon.size() / 2 * 2));
    return true;
}

// Unlike the two methods above, this skips UpdateWorldTransform. The count comes from the bones'
// last computed world transform.
int32_t CSkeletonInstance::GetBoundsCount()
{
    if (m_skeleton == nullptr || m_bounds == nullptr) return 0;
    m_bounds->Update(*m_skeleton, true);
    return int32_t(m_bounds->Count());
}

bool CSkeletonInstance::GetBoundingBox(int32_t out[4], float imageIndex, float x, float y, float xscale,
                                       float yscale, float angle)
{
    if (m_bounds == nullptr) return false;
    if (Pose(imageIndex, x, y, xscale, yscale, angle, g_SpriteDrawState.instance, nullptr) == nullptr) return false;
    if (m_bounds->Count() == 0) return false;
    out[0] = Whole(double(m_bounds->minX) + 0.5);
    out[1] = Whole(double(m_bounds->minY) + 0.5);
    out[2] = Whole(double(m_bounds->maxX) + 0.5);
    out[3] = Whole(double(m_bounds->maxY) + 0.5);
    return true;
}

bool CSkeletonInstance::CollidePoint(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                                     float px, float py)
{
    // True when the point lies in any bounding polygon of the freshly posed skeleton.
    if (PoseFor({imageIndex, x, y, xscale, yscale, angle}) == nullptr) return false;
    return m_bounds->ContainsPoint(px, py) != nullptr;
}

bool CSkeletonInstance::CollideLine(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                                    float x1, float y1, float x2, float y2)
{
    if (PoseFor({imageIndex, x, y, xscale, yscale, angle}) == nullptr) return false;
    return m_bounds->IntersectsSegment(x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                                         float x1, float y1, float x2, float y2)
{
    if (PoseFor({imageIndex, x, y, xscale, yscale, angle}) == nullptr) return false;
    const skel::Bounds& b = *m_bounds;
    // Tests the diagonal from (x1, y1) to (x2, y2) first, then the four sides in turn; the first
    // segment that meets a polygon ends the test.
    return b.IntersectsSegment(x1, y1, x2, y2) != nullptr || b.IntersectsSegment(x1, y1, x2, y1) != nullptr ||
        b.IntersectsSegment(x2, y1, x2, y2) != nullptr || b.IntersectsSegment(x2, y2, x1, y2) != nullptr ||
        b.IntersectsSegment(x1, y2, x1, y1) != nullptr;
}

bool CSkeletonInstance::CollideEllipse(float imageIndex, float x, float y, float xscale, float yscale, float angle,
                                       float left, float top, float right, float bottom)
{
    // Scans every integer pixel in the overlap of the bounds box and the ellipse box. It keeps
    // pixels inside the ellipse that also fall in the bounds box, then runs the exact
    // point-in-polygon test on them.
    skel::Skeleton* posed = PoseFor({imageIndex, x, y, xscale, yscale, angle});
    if (posed == nullptr || !HasPolygons(m_bounds.get())) return false;
    const skel::Bounds& b = *m_bounds;
    // Centre and radii of the ellipse box, e.g. left 0 and right 10 give cx 5 and rx 5.
    const double cx = (double(left) + right) / 2.0, cy = (double(top) + bottom) / 2.0;
    const double rx = (double(right) - left) / 2.0, ry = (double(bottom) - top) / 2.0;
    // Plain means unit scales and an angle under 0.0001 degrees, where pixels can be checked
    // directly against the box.
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    // The unplain form divides by the scales.
    if (!plain && (xscale == 0.0f || yscale == 0.0f)) return false;
    const double width = double(b.maxX) - b.minX, height = double(b.maxY) - b.minY;
    const double theta = -double(angle) * kDegreesToRadians;
    const double sine = std::sin(theta), cosine = std::cos(theta);
    // Overlap of the two boxes, truncated; when it is empty, x0 exceeds x1 and neither loop runs.
    const int32_t x0 = Whole(std::fmax(b.minX, left)), x1 = Whole(std::fmin(b.maxX, right));
    const int32_t y0 = Whole(std::fmax(b.minY, top)), y1 = Whole(std::fmin(b.maxY, bottom));
    // Truncates min minus 0.5, e.g. minX 10.2 gives 9, so u = i - 9.
    const int32_t originX = Whole(double(b.minX) - 0.5), originY = Whole(double(b.minY) - 0.5);
    // The 64-bit counter keeps ++i from overflowing when x1 is INT32_MAX.
    for (int64_t i = x0; i <= x1; ++i)
        for (int64_t j = y0; j <= y1; ++j) {
            const double dx = (double(i) - cx) / rx, dy = (double(j) - cy) / ry;
            // Written negated so a NaN, such as 0/0 from a zero radius, skips the pixel.
            if (!(dx * dx + dy * dy <= 1.0)) continue;
            if (plain) {
                const double u = double(i - originX), v = double(j - originY);
                if (u < 0 || u >= width || v < 0 || v >= height) continue;
            } else {
                // Rotates the pixel's offset from (x, y) by the negated angle and divides by the
                // scale. It then shifts by the posed skeleton position less minX and floors,
                // giving a cell in the box's unscaled frame.
                const double u = std::floor(((double(j) - y) * sine + (double(i) - x) * cosine) / xscale +
                                            (double(posed->x) - b.minX));
                const double v = std::floor(((double(j) - y) * cosine - (double(i) - x) * sine) / yscale +
                                            (double(posed->y) - b.minY));
                if (!(u >= 0 && u < width && v >= 0 && v < height)) continue;
            }
            // Exact test, reached only by pixels that passed the cheaper ellipse and box checks.
            if (b.ContainsPoint(float(i), float(j)) != nullptr) return true;
        }
    return false;
}

bool CSkeletonInstance::CollideSkeleton(const PoseArgs& mine, CSkeletonInstance& other, const PoseArgs& theirs)
{
    // Both skeletons are posed with their own arguments before any polygon is read.
    if (PoseFor(mine) == nullptr || other.PoseFor(theirs) == nullptr) return false;
    if (other.m_bounds == nullptr) return false;
    const skel::Bounds& b = *other.m_bounds;
    for (size_t p = 0; p < b.Count(); ++p) {
        const std::vector<float>& polygon = b.Polygon(p);
        const size_t n = polygon.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            // The last vertex wraps to the first, closing the polygon: for n = 3 the edges are
            // 0-1, 1-2 and 2-0.
            const size_t next = k + 1 < n ? k + 1 : 0;
            if (m_bounds->IntersectsSegment(polygon[k * 2], polygon[k * 2 + 1], polygon[next * 2],
                                            polygon[next * 2 + 1]) != nullptr)
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideSprite(const PoseArgs& mine, CSprite* sprite, const float box[4],
                                      const PoseArgs& theirs)
{
    // box is the sprite's world rectangle as left, top, right, bottom, and pixels outside it are
    // never visited.
    if (sprite == nullptr || sprite->frameCount <= 0 || m_bounds == nullptr) return false;
    if (PoseFor(mine) == nullptr || m_bounds->Count() == 0) return false;
    // The frame is reached by dividing by the other's scales.
    if (theirs.xscale == 0.0f || theirs.yscale == 0.0f) return false;
    // Must run before masksBuilt is read. Without built masks, mask stays null and the whole image
    // rectangle counts as solid.
    sprite->UnpackMasks();
    const SpriteMask* mask = nullptr;
    if (sprite->masksBuilt && sprite->maskCount > 0) {
        // The other's imageIndex is truncated to a whole frame number.
        mask = sprite->MaskForFrame(Whole(theirs.imageIndex));
        // The mask must hold at least width times height bytes. The product is taken in 64 bits so
        // large sprites cannot overflow it.
        if (mask == nullptr || mask->bytes == nullptr ||
            int64_t(mask->size) < int64_t(sprite->width) * int64_t(sprite->height))
            return false;
    }
    const skel::Bounds& b = *m_bounds;
    const int32_t x0 = Whole(std::fmax(b.minX, box[0])), x1 = Whole(std::fmin(b.maxX, box[2]));
    const int32_t y0 = Whole(std::fmax(b.minY, box[1])), y1 = Whole(std::fmin(b.maxY, box[3]));
    const double theta = -double(theirs.angle) * kDegreesToRadians;
    const double sine = std::sin(theta), cosine = std::cos(theta);
    const double invX = 1.0 / double(theirs.xscale), invY = 1.0 / double(theirs.yscale);
    for (int64_t i = x0; i <= x1; ++i)
        for (int64_t j = y0; j <= y1; ++j) {
            const double dx = double(i) - theirs.x, dy = double(j) - theirs.y;
            // Maps the pixel into the sprite's image through the inverse rotation and scale, then
            // offsets by the sprite origin.
            const int32_t mx = Whole((dy * sine + dx * cosine) * invX + sprite->xOrigin);
            const int32_t my = Whole((dy * cosine - dx * sine) * invY + sprite->yOrigin);
            if (mx < 0 || mx >= sprite->width || my < 0 || my >= sprite->height) continue;
            // Row-major mask lookup; a zero byte is transparent.
            if (mask != nullptr && mask->bytes[size_t(my) * size_t(sprite->width) + size_t(mx)] == 0) continue;
            if (b.ContainsPoint(float(i), float(j)) != nullptr) return true;
        }
    return false;
}
