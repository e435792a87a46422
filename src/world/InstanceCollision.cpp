// The instance's collision shape: its bounding box, its oriented box, and
// the tests of the instance against a point, a rectangle, a segment, an
// ellipse and another instance. Each test runs its stages from cheap to
// dear and stops at the first that fails: the box, the rotated rectangle
// when the sprite asks for one, the precise mask when precise checking
// applies.
//
// The precise mask stage belongs to the sprite module: the instance hands it
// its placement (frame, box, position, scales, angle). Skeletal instances
// take their box from their posed skeleton and, without a mask of their own,
// collide by its bounding polygons.
#include "world/CollisionMath.h"

#include "core/Profiler.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>

bool Collision_IntegerBoxes() { return g_World.rules.integerBoxes; }

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

bool HasNineSlice(const CSprite* sprite) { return sprite->nineSlice != nullptr && sprite->nineSlice->enabled; }

// The collision sprite's box relative to the instance's position, scaled.
struct LocalRect {
    float left, top, right, bottom;
};

LocalRect LocalRectOf(const CSprite* sprite, float xscale, float yscale)
{
    if (HasNineSlice(sprite)) {
        float r[4];
        sprite->ComputeBoundingBox(r, xscale, yscale, Collision_IntegerBoxes());
        return LocalRect{r[0], r[1], r[2], r[3]};
    }
    const float sl = sprite->bbox[0], st = sprite->bbox[1], sr = sprite->bbox[2], sb = sprite->bbox[3];
    const float ox = static_cast<float>(sprite->xOrigin), oy = static_cast<float>(sprite->yOrigin);
    return LocalRect{xscale * (std::min(sl, sr) - ox), yscale * (std::min(st, sb) - oy),
                     xscale * (std::max(sl, sr) - ox + 1.0f), yscale * (std::max(st, sb) - oy + 1.0f)};
}

bool HasFrames(const CSprite* sprite) { return sprite != nullptr && sprite->frameCount > 0; }

// What the precise tests see of an instance. The shape tests take the
// position rounded to whole pixels; the instance test takes it as it is.
SpritePlacement PlacementOf(const CInstance* i, bool roundPosition)
{
    SpritePlacement p;
    p.frame = Coord_Trunc(i->image_index);
    p.box[0] = i->bbox_left;
    p.box[1] = i->bbox_top;
    p.box[2] = i->bbox_right;
    p.box[3] = i->bbox_bottom;
    p.x = roundPosition ? static_cast<float>(Coord_Round(i->x)) : i->x;
    p.y = roundPosition ? static_cast<float>(Coord_Round(i->y)) : i->y;
    p.xscale = i->image_xscale;
    p.yscale = i->image_yscale;
    p.angle = i->image_angle;
    return p;
}

float Whole(float v) { return static_cast<float>(Coord_Round(v)); }

// The box stage of the shape tests: false when the shape's rectangle (its
// coordinates in any order) cannot meet the instance's box, or the instance
// is destroyed. The box must be fresh.
bool BoxMeets(const CInstance* i, float x1, float y1, float x2, float y2)
{
    const float t = Collision_Tolerance();
    if (std::min(x1, x2) >= i->bbox_right + t || i->bbox_left > std::max(x1, x2) ||
        std::min(y1, y2) >= i->bbox_bottom + t || i->bbox_top > std::max(y1, y2))
        return false;
    return (i->instanceFlags & INSTANCE_DESTROYED) == 0;
}

// The query rectangle as an oriented box (its axes the horizontal and the vertical).
OrientedBox RectangleBox(float x1, float y1, float x2, float y2)
{
    return OrientedBox{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}

// The instance is the drawing instance while its skeleton is posed or
// tested, so that its animation events reach it.
class DrawingInstance {
public:
    DrawingInstance(CInstance* instance, CSkeletonInstance* state) : m_saved(g_SpriteDrawState)
    {
        g_SpriteDrawState = SpriteDrawState{instance, state};
    }
    ~DrawingInstance() { g_SpriteDrawState = m_saved; }
    DrawingInstance(const DrawingInstance&) = delete;
    DrawingInstance& operator=(const DrawingInstance&) = delete;

private:
    SpriteDrawState m_saved;
};

// Every shape test starts here: the skeleton's box when it has one, else
// the ordinary box when stale.
void RefreshShapeBox(CInstance* i)
{
    i->BoxFromSkeleton();
    i->RefreshBoundingBox();
}

// The skeleton state that tests a skeletal instance's shapes: only without
// a mask of its own (a mask collides like any sprite).
CSkeletonInstance* ShapeSkeleton(CInstance* i) { return i->mask_index < 0 ? i->GetSkeletonInstance() : nullptr; }

CSkeletonInstance::PoseArgs PoseOf(const CInstance* i)
{
    return CSkeletonInstance::PoseArgs{i->image_index, i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle};
}

}  // namespace

CSprite* CInstance::CollisionSprite() const { return Sprite_Data(mask_index >= 0 ? mask_index : sprite_index); }

void CInstance::Compute_BoundingBox(bool updateTree)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_COMPUTE_BOUNDING_BOX);
    const float previous[4] = {bbox_left, bbox_top, bbox_right, bbox_bottom};
    const CSprite* sprite = CollisionSprite();
    if (sprite == nullptr) {
        bbox_left = bbox_right = x;
        bbox_top = bbox_bottom = y;
        instanceFlags &= ~(INSTANCE_PRECISE_MASK | INSTANCE_BBOX_DIRTY);
        return;
    }
    const bool integer = Collision_IntegerBoxes();
    float left, top, right, bottom;
    if (image_angle != 0.0f) {
        LocalRect r = LocalRectOf(sprite, image_xscale, image_yscale);
        if (integer && HasNineSlice(sprite)) {
            r.right += 1.0f;
            r.bottom += 1.0f;
        }
        const float a = Radians(image_angle);
        const float c = std::cos(a), s = std::sin(a);
        left = x + std::min(c * r.left, c * r.right) + std::min(s * r.top, s * r.bottom);
        right = x + std::max(c * r.left, c * r.right) + std::max(s * r.top, s * r.bottom);
        top = y + std::min(c * r.top, c * r.bottom) - std::max(s * r.left, s * r.right);
        bottom = y + std::max(c * r.top, c * r.bottom) - std::min(s * r.left, s * r.right);
        if (integer) {
            left = std::nearbyint(left);
            right = std::nearbyint(right) - 1.0f;
            top = std::nearbyint(top);
            bottom = std::nearbyint(bottom) - 1.0f;
        }
    } else if (HasNineSlice(sprite)) {
        const LocalRect r = LocalRectOf(sprite, image_xscale, image_yscale);
        left = r.left + x;
        top = r.top + y;
        right = r.right + x;
        bottom = r.bottom + y;
    } else {
        const float sl = sprite->bbox[0], st = sprite->bbox[1], sr = sprite->bbox[2], sb = sprite->bbox[3];
        left = (sl - static_cast<float>(sprite->xOrigin)) * image_xscale + x;
        right = image_xscale * (sr - sl + 1.0f) + left;
        top = (st - static_cast<float>(sprite->yOrigin)) * image_yscale + y;
        bottom = image_yscale * (sb - st + 1.0f) + top;
        if (integer) {
            left = std::nearbyint(left);
            right = std::nearbyint(right);
            top = std::nearbyint(top);
            bottom = std::nearbyint(bottom);
        }
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        if (integer) {
            right -= 1.0f;
            bottom -= 1.0f;
        }
    }
    bbox_left = left;
    bbox_top = top;
    bbox_right = right;
    bbox_bottom = bottom;
    if (sprite->precise)
        instanceFlags |= INSTANCE_PRECISE_MASK;
    else
        instanceFlags &= ~INSTANCE_PRECISE_MASK;
    instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    if (updateTree) CollisionTree_UpdateInstance(this, previous);
}

void CInstance::RefreshBoundingBox()
{
    if (instanceFlags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(true);
}

bool CInstance::BoxFromSkeleton(bool updateTree)
{
    CSkeletonInstance* state = GetSkeletonInstance();
    if (state == nullptr) return false;
    int32_t box[4];
    bool found;
    {
        DrawingInstance drawing(this, state);
        found = state->GetBoundingBox(box, image_index, x, y, image_xscale, image_yscale, image_angle);
    }
    if (!found) return false;
    const float previous[4] = {bbox_left, bbox_top, bbox_right, bbox_bottom};
    bbox_left = float(box[0]);
    bbox_top = float(box[1]);
    bbox_right = float(box[2]);
    bbox_bottom = float(box[3]);
    instanceFlags = (instanceFlags & ~INSTANCE_BBOX_DIRTY) | INSTANCE_PRECISE_MASK;
    // The tree keeps up with the box as it does for any recomputed box.
    if (updateTree &&
        ((instanceFlags & INSTANCE_IN_COLLISION_TREE) == 0 || previous[0] != bbox_left || previous[1] != bbox_top ||
         previous[2] != bbox_right || previous[3] != bbox_bottom))
        CollisionTree_UpdateInstance(this, previous);
    return true;
}

OrientedBox CInstance::GetOrientedBox() const
{
    OrientedBox box{};
    const CSprite* sprite = CollisionSprite();
    if (sprite == nullptr) return box;
    const LocalRect r = LocalRectOf(sprite, image_xscale, image_yscale);
    const float a = -Radians(image_angle);
    const float c = std::cos(a), s = std::sin(a);
    const float us[4] = {r.left, r.right, r.right, r.left};
    const float vs[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; ++i) {
        box.x[i] = c * us[i] - s * vs[i] + x - 0.5f;
        box.y[i] = s * us[i] + c * vs[i] + y - 0.5f;
    }
    return box;
}

bool CInstance::Collision_Point(float px, float py, bool precise)
{
    RefreshShapeBox(this);
    const float t = Collision_Tolerance();
    if (px >= bbox_right + t || px < bbox_left || py >= bbox_bottom + t || py < bbox_top) return false;
    if (instanceFlags & INSTANCE_DESTROYED) return false;
    CSprite* sprite = CollisionSprite();
    if (!HasFrames(sprite)) return false;
    if (sprite->rotatedRect && !GetOrientedBox().ContainsPoint(px, py)) return false;
    // The sprite's own kind decides here, not the instance's precise flag.
    if (precise && sprite->precise) {
        if (CSkeletonInstance* state = ShapeSkeleton(this)) {
            DrawingInstance drawing(this, state);
            const CSkeletonInstance::PoseArgs p = PoseOf(this);
            return state->CollidePoint(p.imageIndex, p.x, p.y, p.xscale, p.yscale, p.angle, px, py);
        }
        return sprite->CollidePoint(PlacementOf(this, true), Whole(px), Whole(py));
    }
    return true;
}

bool CInstance::Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshShapeBox(this);
    if (!BoxMeets(this, x1, y1, x2, y2)) return false;
    CSprite* sprite = CollisionSprite();
    if (!HasFrames(sprite)) return false;
    if (sprite->rotatedRect && !GetOrientedBox().Intersects(RectangleBox(x1, y1, x2, y2))) return false;
    if (precise && (instanceFlags & INSTANCE_PRECISE_MASK)) {
        if (CSkeletonInstance* state = ShapeSkeleton(this)) {
            DrawingInstance drawing(this, state);
            const CSkeletonInstance::PoseArgs p = PoseOf(this);
            return state->CollideRectangle(p.imageIndex, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, x2, y2);
        }
        const float rect[4] = {Whole(std::min(x1, x2)), Whole(std::min(y1, y2)), Whole(std::max(x1, x2)),
                               Whole(std::max(y1, y2))};
        return sprite->CollideRect(PlacementOf(this, true), rect);
    }
    return true;
}

bool CInstance::Collision_Line(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshShapeBox(this);
    if (!BoxMeets(this, x1, y1, x2, y2)) return false;
    const float t = Collision_Tolerance();
    const float right = bbox_right + t, bottom = bbox_bottom + t;
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip the segment to the box's columns. Both divisions have x2 > x1:
    // the left edge lies beyond x1 but not beyond x2, and x1 lies before the
    // right edge that x2 passes.
    if (bbox_left > x1) {
        y1 += (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    const float ye = right < x2 ? y2 + (right - x2) * (y2 - y1) / (x2 - x1) : y2;
    if ((bbox_top > y1 && bbox_top > ye) || (bottom <= y1 && bottom <= ye)) return false;
    CSprite* sprite = CollisionSprite();
    if (!HasFrames(sprite)) return false;
    if (sprite->rotatedRect && !GetOrientedBox().IntersectsSegment(x1, y1, std::min(right, x2), ye)) return false;
    if (precise && (instanceFlags & INSTANCE_PRECISE_MASK)) {
        if (CSkeletonInstance* state = ShapeSkeleton(this)) {
            DrawingInstance drawing(this, state);
            const CSkeletonInstance::PoseArgs p = PoseOf(this);
            return state->CollideLine(p.imageIndex, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, std::min(right, x2),
                                      ye);
        }
        return sprite->CollideLine(PlacementOf(this, true), Whole(x1), Whole(y1), Whole(x2), Whole(y2));
    }
    return true;
}

bool CInstance::Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise)
{
    RefreshShapeBox(this);
    if (!BoxMeets(this, x1, y1, x2, y2)) return false;
    // An ellipse without width or height is its rectangle.
    if (Coord_Round(x1) == Coord_Round(x2) || Coord_Round(y1) == Coord_Round(y2))
        return Collision_Rectangle(x1, y1, x2, y2, precise);
    const double g = Coord_Round(std::min(x1, x2)), o = Coord_Round(std::min(y1, y2));
    const double l = Coord_Round(std::max(x1, x2)), u = Coord_Round(std::max(y1, y2));
    const double cx = (l + g) / 2.0, cy = (u + o) / 2.0;
    const double rx = (l - g) / 2.0, ry = (u - o) / 2.0;
    const float ex = (x1 + x2) / 2.0f, ey = (y1 + y2) / 2.0f;
    const bool besideX = ex < bbox_left || ex > bbox_right;
    const bool besideY = ey < bbox_top || ey > bbox_bottom;
    if (besideX && besideY) {
        // Off both ranges the ellipse can meet the box only at a corner.
        const double corners[4][2] = {
            {static_cast<double>(Coord_Trunc(bbox_left)), static_cast<double>(Coord_Trunc(bbox_top))},
            {static_cast<double>(Coord_Trunc(bbox_left)), static_cast<double>(Coord_Trunc(bbox_bottom))},
            {static_cast<double>(Coord_Trunc(bbox_right)), static_cast<double>(Coord_Trunc(bbox_top))},
            {static_cast<double>(Coord_Trunc(bbox_right)), static_cast<double>(Coord_Trunc(bbox_bottom))}};
        bool inside = false;
        for (const auto& corner : corners) {
            const double dx = (corner[0] - cx) / rx, dy = (corner[1] - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) {
                inside = true;
                break;
            }
        }
        if (!inside) return false;
    }
    CSprite* sprite = CollisionSprite();
    if (!HasFrames(sprite)) return false;
    if (sprite->rotatedRect &&
        !GetOrientedBox().IntersectsEllipse(ex, ey, std::fabs(x1 - x2) / 2.0f, std::fabs(y2 - y1) / 2.0f))
        return false;
    if (precise && (instanceFlags & INSTANCE_PRECISE_MASK)) {
        if (CSkeletonInstance* state = ShapeSkeleton(this)) {
            DrawingInstance drawing(this, state);
            return state->CollideEllipse(image_index, float(Coord_Round(x)), float(Coord_Round(y)), image_xscale,
                                         image_yscale, image_angle, float(g), float(o), float(l), float(u));
        }
        const float rect[4] = {static_cast<float>(g), static_cast<float>(o), static_cast<float>(l),
                               static_cast<float>(u)};
        return sprite->CollideEllipse(PlacementOf(this, true), rect);
    }
    return true;
}

bool CInstance::Collision_Instance(CInstance* other, bool refreshBoxes)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_COLLISION_INSTANCE);
    CInstance* a = this;
    CInstance* b = other;
    if (a == b || ((a->instanceFlags | b->instanceFlags) & INSTANCE_DESTROYED)) return false;
    if (ShapeSkeleton(a) != nullptr) return a->Collision_Skeleton(b, true);
    if (ShapeSkeleton(b) != nullptr) return b->Collision_Skeleton(a, true);
    if (refreshBoxes) {
        b->RefreshBoundingBox();
        a->RefreshBoundingBox();
    }
    const float t = Collision_Tolerance();
    if (b->bbox_left >= a->bbox_right + t || a->bbox_left >= b->bbox_right + t || b->bbox_top >= a->bbox_bottom + t ||
        a->bbox_top >= b->bbox_bottom + t)
        return false;
    CSprite* sa = a->CollisionSprite();
    CSprite* sb = b->CollisionSprite();
    if (!HasFrames(sa) || !HasFrames(sb)) return false;
    if ((sa->rotatedRect || sb->rotatedRect) && !a->GetOrientedBox().Intersects(b->GetOrientedBox())) return false;
    if (!sa->precise && !sb->precise) return true;
    ProfilerScope preciseScope(PROFILER_STAGE, PROFILER_STAGE_PRECISE_COLLISION);
    const SpritePlacement pa = PlacementOf(a, false), pb = PlacementOf(b, false);
    return Collision_IntegerBoxes() ? sa->CollideSpriteWhole(pa, sb, pb) : sa->CollideSprite(pa, sb, pb);
}

bool CInstance::Collision_Skeleton(CInstance* other, bool precise)
{
    CSkeletonInstance* mine = GetSkeletonInstance();
    if (mine == nullptr || other == nullptr || other == this) return false;
    BoxFromSkeleton();
    CSkeletonInstance* theirs = other->GetSkeletonInstance();
    if (theirs != nullptr) other->BoxFromSkeleton();
    RefreshBoundingBox();
    other->RefreshBoundingBox();
    const float t = Collision_Tolerance();
    if (other->bbox_left >= bbox_right + t || bbox_left >= other->bbox_right + 1.0f ||
        other->bbox_top >= bbox_bottom + t || bbox_top >= other->bbox_bottom + 1.0f)
        return false;
    CSprite* otherSprite = other->CollisionSprite();
    if (!HasFrames(otherSprite)) return false;
    const CSprite* ownSprite = Sprite_Data(sprite_index);
    if (!precise || !((ownSprite != nullptr && ownSprite->precise) || otherSprite->precise)) return true;
    // Game code run by a pose may have changed either sprite: take the
    // states again.
    mine = GetSkeletonInstance();
    theirs = other->GetSkeletonInstance();
    if (mine == nullptr) return false;
    DrawingInstance drawing(this, mine);
    if (theirs != nullptr) return mine->CollideSkeleton(PoseOf(this), *theirs, PoseOf(other));
    const float box[4] = {other->bbox_left, other->bbox_top, other->bbox_right, other->bbox_bottom};
    CSkeletonInstance::PoseArgs at = PoseOf(other);
    at.imageIndex = std::trunc(at.imageIndex);
    return mine->CollideSprite(PoseOf(this), otherSprite, box, at);
}
