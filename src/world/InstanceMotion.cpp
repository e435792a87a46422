// CInstance motion: direction and speed against hspeed and vspeed, friction
// and gravity, path following, the image queries and the physics body.
// All motion arithmetic is single precision, angles in degrees,
// counter-clockwise with y pointing down.
#include "world/Instance.h"

#include "core/Console.h"
#include "graphics/DrawState.h"
#include "physics/Physics.h"
#include "world/Room.h"
#include "world/Object.h"
#include "world/Path.h"
#include "world/PhysicsBodies.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteTable.h"
#include "sprites/skeleton/SkeletonInstance.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// Values within 0.0001 of a whole number become that number, so that
// cos(90) and the like do not leave dust behind.
float Snap(float value)
{
    // A value within 0.0001 of the nearest whole number snaps to it. For example, 0.99995 becomes
    // 1, but 0.9998 stays as it is.
    const float r = std::round(value);
    return std::fabs(value - r) < 0.0001f ? r : value;
}

}  // namespace

// Turns hspeed and vspeed into a direction and a speed, with y pointing down, so a negative vspeed
// means moving up. For example, h=3, v=-3 gives atan2 = -45, so the direction is 45; h=3, v=3
// gives 45, so the direction is 360-45=315.
void CInstance::ComputeDirectionSpeed()
{
    if (hspeed == 0.0f) {
        // When there is no horizontal part, atan2 is skipped. Moving down is 270, moving up is 90,
        // and standing still is 0.
        direction = vspeed > 0.0f ? 270.0f : (vspeed < 0.0f ? 90.0f : 0.0f);
    } else {
        const float a = std::atan2(vspeed, hspeed) * 180.0f / kPi;
        direction = a <= 0.0f ? -a : 360.0f - a;
    }
    // The value is snapped before the wrap, so a direction just under 360 snaps to 360 and then
    // wraps to 0.
    direction = std::fmod(Snap(direction), 360.0f);
    speed = Snap(std::sqrt(hspeed * hspeed + vspeed * vspeed));
    MarkDirty();
}

// Turns direction and speed back into components. For example, direction 90 with speed 4 gives a
// cos dust value that snaps to hspeed 0, and vspeed -4 (up, since y points down).
void CInstance::ComputeHVSpeed()
{
    const float r = direction * kPi / 180.0f;
    hspeed = Snap(std::cos(r) * speed);
    vspeed = Snap(-(std::sin(r) * speed));
    MarkDirty();
}

// Wraps any angle into [0, 360), so -90 becomes -90+360=270. The components are recomputed even
// when the direction has not changed.
void CInstance::SetDirection(float d)
{
    float wrapped = std::fmod(d, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    direction = wrapped;
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float s)
{
    // Skipping an unchanged value avoids a round trip through trigonometry that could shift the
    // other fields slightly.
    if (s == speed) return;
    speed = s;
    ComputeHVSpeed();
}

// Setting either component derives direction and speed again from both components.
void CInstance::SetHSpeed(float h)
{
    if (h == hspeed) return;
    hspeed = h;
    ComputeDirectionSpeed();
}

void CInstance::SetVSpeed(float v)
{
    if (v == vspeed) return;
    vspeed = v;
    ComputeDirectionSpeed();
}

// Adds a vector given in degrees to the current components. The sine is subtracted because y
// points down.
void CInstance::AddMotion(float dir, float spd)
{
    const float r = dir * kPi / 180.0f;
    hspeed += std::cos(r) * spd;
    vspeed -= std::sin(r) * spd;
    ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionGravity()
{
    const float f = friction;
    const float s = speed;
    if (f != 0.0f) {
        const float n = s > 0.0f ? s - f : s + f;
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            speed = 0.0f;
            ComputeHVSpeed();
        } else if (s != 0.0f && n != s) {
            speed = n;
            ComputeHVSpeed();
        }
    }
    if (gravity != 0.0f) {
        const float r = gravity_direction * kPi / 180.0f;
        hspeed += std::cos(r) * gravity;
        vspeed -= std::sin(r) * gravity;
        ComputeDirectionSpeed();
    }
}

// ---------------------------------------------------------------- paths

void CInstance::StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative,
                          int32_t endAction)
{
    // The path index is stored even when it is negative. A negative index stops the path and
    // leaves the other path fields as they were.
    PathTimelineState* state = GetPathTimeline();
    state->pathIndex = path;
    if (path < 0) return;
    const CPath* data = Path_Get(path);
    // The negated comparison also rejects a length that is not a number. A missing path, a zero
    // length or a negative scale clears the path.
    if (!data || !(data->GetLength() > 0.0f) || scale < 0.0f) {
        state->pathIndex = -1;
        return;
    }
    state->pathSpeed = pathSpeed;
    state->pathPosition = pathSpeed >= 0.0f ? 0.0f : 1.0f;
    state->pathPositionPrevious = state->pathPosition;
    state->pathScale = scale;
    state->pathOrientation = orientation;
    state->pathEndAction = endAction;
    // When relative, the current position becomes the anchor for path point 0, even when a
    // negative speed starts at the path's end. Otherwise the instance jumps onto the path, and the
    // anchor is the path's own point 0.
    if (relative) {
        state->pathXStart = x;
        state->pathYStart = y;
    } else {
        const float t = pathSpeed < 0.0f ? 1.0f : 0.0f;
        SetPosition(data->GetX(t), data->GetY(t));
        state->pathXStart = data->GetX(0.0f);
        state->pathYStart = data->GetY(0.0f);
    }
}

// Returns true when an end was reached at a non-zero speed. Unlike StartPath, it does not create
// path state.
bool CInstance::UpdatePath()
{
    PathTimelineState* state = pathTimeline;
    if (!state || state->pathIndex < 0) return false;
    const CPath* path = Path_Get(state->pathIndex);
    if (!path || !(path->GetLength() > 0.0f)) return false;
    const float o = state->pathOrientation * kPi / 180.0f;
    const float length = path->GetLength();

    float px, py, ps;
    path->GetPosition(state->pathPosition, &px, &py, &ps);
    // The step is a fraction of the path, scaled by the path's local speed factor ps. For example,
    // speed 4, ps 100, scale 1 and length 200 give a step of 0.02, so the path takes 50 steps.
    float step = state->pathSpeed * ps / (100.0f * state->pathScale) / length;
    if (std::isnan(step))  // a zero speed on a zero scale stands still
        step = 0.0f;
    float position = std::clamp(state->pathPosition + step, 0.0f, 1.0f);
    state->pathPosition = position;

    bool ended = false;
    // Because of the clamp, an end counts as passed only when the speed points out of it. At
    // position 0 with a positive speed, neither backward nor forward is true.
    if (position >= 1.0f || position <= 0.0f) {
        ended = state->pathSpeed != 0.0f;
        const float c = std::cos(o), s = std::sin(o);
        const bool backward = position < 0.0f || (position == 0.0f && state->pathSpeed < 0.0f);
        const bool forward = position > 1.0f || (position == 1.0f && state->pathSpeed > 0.0f);
        switch (state->pathEndAction) {
        case PATH_STOP:
            if (backward || forward) {
                position = backward ? 0.0f : 1.0f;
                state->pathIndex = -1;
            }
            break;
        case PATH_RESTART:
            if (backward)
                position += 1.0f;
            else if (forward)
                position -= 1.0f;
            break;
        case PATH_CONTINUE:
            if (backward || forward) {
                const float dx = path->GetX(1.0f) - path->GetX(0.0f);
                const float dy = path->GetY(1.0f) - path->GetY(0.0f);
                // This rotates and scales the start-to-end displacement. For example, orientation
                // 90 with dx=10, dy=0 gives a=0, b=-10, so the anchor moves 10 pixels up for the
                // next lap.
                const float a = (c * dx + s * dy) * state->pathScale;
                const float b = (c * dy - s * dx) * state->pathScale;
                if (forward) {
                    state->pathXStart += a;
                    state->pathYStart += b;
                    position -= 1.0f;
                } else {
                    state->pathXStart -= a;
                    state->pathYStart -= b;
                    position += 1.0f;
                }
            }
            break;
        case PATH_REVERSE:
            if (backward) {
                position = -position;
                state->pathSpeed = std::fabs(state->pathSpeed);
            } else if (forward) {
                state->pathSpeed = -std::fabs(state->pathSpeed);
                // A forward end at 1 reflects to 2-1=1, and the speed turns negative for the way
                // back.
                position = 2.0f - position;
            }
            break;
        default:
            // Any end action not handled above stops at the path's end.
            position = 1.0f;
            state->pathIndex = -1;
            break;
        }
        state->pathPosition = position;
    }

    // The path is sampled again after the end handling, so a wrapped or reflected position is
    // used. The target is the anchor plus the scaled, rotated offset from path point 0.
    path->GetPosition(state->pathPosition, &px, &py, &ps);
    const float c = std::cos(o), s = std::sin(o);
    const float dx = px - path->GetX(0.0f);
    const float dy = py - path->GetY(0.0f);
    const float targetX = state->pathXStart + state->pathScale * (c * dx + s * dy);
    const float targetY = state->pathYStart + state->pathScale * (c * dy - s * dx);

    // The components become this step's displacement, so the direction shows the heading along the
    // path. Zeroing the speed afterwards also zeroes hspeed and vspeed, which leaves the direction
    // but adds no ordinary motion on top of the path.
    const float h = targetX - x;
    if (h != hspeed) {
        hspeed = h;
        ComputeDirectionSpeed();
    }
    const float v = targetY - y;
    if (v != vspeed) {
        vspeed = v;
        ComputeDirectionSpeed();
    }
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeHVSpeed();
    }
    SetPosition(targetX, targetY);
    return ended;
}

// ---------------------------------------------------------------- image queries

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    // The skeleton state is built from the sprite's skeleton on the first request for a skeletal
    // sprite. After that the same state is returned.
    CSprite* sprite = Sprite_SkeletalAt(sprite_index);
    if (!sprite) return nullptr;
    if (!skeleton) skeleton = new CSkeletonInstance(sprite->skeleton);
    return skeleton;
}

// Objects that are not instances report frame 0. When the animation's frame count changes, the
// index and the skeleton's last frame are rescaled to keep the same progress. For example, index 5
// of 10 frames becomes 10 of 20.
float CInstance::GetImageIndex()
{
    if (objectKind != OBJECT_KIND_INSTANCE) return 0.0f;
    CSprite* sprite = Sprite_Data(sprite_index);
    if (skeleton && sprite) {
        const float frames = sprite->kind == SPRITE_SKELETON
            ? skeleton->GetAnimationFrameCount(sprite, 0)
            : static_cast<float>(sprite->frameCount);
        if (frames > 0.0f) {
            if (skeletonFrameCount > 0.0f && skeletonFrameCount != frames) {
                const float ratio = frames / skeletonFrameCount;
                image_index *= ratio;
                skeleton->lastFrame = std::trunc(skeleton->lastFrame * ratio);
            }
            skeletonFrameCount = frames;
        }
    }
    return image_index;
}

float CInstance::GetImageNumber()
{
    CSprite* sprite = Sprite_Data(sprite_index);
    if (!sprite) return 0.0f;
    // A skeletal sprite's count comes from its animation, which may create the skeleton state.
    if (sprite->kind == SPRITE_SKELETON) {
        CSkeletonInstance* state = GetSkeletonInstance();
        return state ? state->GetAnimationFrameCount(sprite, 0) : 0.0f;
    }
    return static_cast<float>(sprite->frameCount);
}

int32_t CInstance::GetDrawDepth()
{
    // Instances use their own depth. Other kinds use the current draw depth.
    if (objectKind == OBJECT_KIND_INSTANCE) return static_cast<int32_t>(depth);
    return static_cast<int32_t>(GR_GetDrawDepth());
}

// ---------------------------------------------------------------- physics

void CInstance::DestroyPhysicsObject(CRoom*)
{
    // The body leaves the world it was made in, whichever room is running.
    Physics_DestroyObject(&physicsObject);
}

void CInstance::CreatePhysicsObject(CRoom* room)
{
    const CObject* type = object;
    // Nothing is made unless the object uses physics, its sprite exists and the room has a physics
    // world.
    if (!type || !type->usesPhysics || !Sprite_Exists(sprite_index) || !room || !room->physicsWorld) return;
    CPhysicsWorld* world = room->physicsWorld;
    const float scale = world->pixelToMetreScale;
    const int32_t count = type->physicsPointCount;
    const float* p = type->physicsPoints;
    if (count <= 0 || !p) {
        g_DebugConsole->Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const char* name = type->name ? type->name : "";
    CPhysicsFixture* fixture = Fixture_Create();
    float offsetX = 0.0f, offsetY = 0.0f;
    switch (type->physicsShapeKind) {
    // The radius is point 1's x, scaled by pixel-to-metre scale and xscale. This is why the two
    // scales must match.
    case 0:  // circle: point 0 the centre, point 1's x the radius
        // Every return after Fixture_Create deletes the fixture first.
        if (count < 2) {
            Fixture_Delete(fixture->id);
            RuntimeError("Corrupt shape data for %s\n", name);
            return;
        }
        if (std::fabs(image_xscale - image_yscale) >= 0.0001f) {
            Fixture_Delete(fixture->id);
            RuntimeError("Image scale for physics object using circle collision should not vary across axes: %s\n",
                         name);
            return;
        }
        fixture->SetCircleShape(scale * p[2] * image_xscale);
        offsetX = -p[0] * image_xscale;
        offsetY = -p[1] * image_xscale;
        break;
    case 1:    // box
    case 2: {  // polygon
        fixture->SetPolygonShape();
        // A mirrored instance takes its outline backwards, to keep it clockwise.
        const bool mirrored = image_xscale * image_yscale < 0.0f;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = mirrored ? count - 1 - k : k;
            fixture->AddPoint(scale * p[2 * i] * image_xscale, scale * p[2 * i + 1] * image_yscale);
        }
        break;
    }
    default: break;
    }
    fixture->linearDamping = type->physicsLinearDamping;
    fixture->angularDamping = type->physicsAngularDamping;
    fixture->sensor = type->physicsSensor;
    fixture->group = static_cast<int16_t>(type->physicsGroup);
    fixture->density = type->physicsDensity;
    fixture->restitution = type->physicsRestitution;
    fixture->friction = type->physicsFriction;
    fixture->awake = type->physicsStartsAwake;
    // A kinematic flag is only ever set here, never cleared.
    if (type->physicsKinematic) fixture->kinematic = true;
    PhysicsWorld_BindFixture(world, fixture, this, offsetX, offsetY, true);
    Fixture_Delete(fixture->id);
}

void CInstance::ResetPhysics(CRoom* room)
{
    // The current body is always destroyed first. Only an object that uses physics gets a new one.
    DestroyPhysicsObject(room);
    if (object && object->usesPhysics) CreatePhysicsObject(room);
}
