/*
 * Straight and potential-field steering for one instance, as single steps or as whole paths. The
 * path builders drive the same step functions the single-step calls use, so they really move and
 * turn the instance; a KeptPlace restores its position and direction when the builder returns, and
 * a PathPoints gathers the visited points and writes the path once at the end. Every potential
 * step reads the shared settings in g_MotionPlanningState, so a change through
 * MP_SetPotentialSettings affects every later step and path. The blocker passed in decides what
 * counts as blocked for the whole call.
 */
#include "world/MotionPlanning.h"

#include "core/ModuleStates.h"
#include "world/Instance.h"
#include "world/InstanceQuery.h"
#include "world/Path.h"

#include <cmath>
#include <vector>

MotionPlanningState g_MotionPlanningState;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPathSpeed = 100.0f;
// Steps in a row that add no length before a potential path gives up.
constexpr int32_t kMaxStalls = 100;

bool Blocked(CInstance* self, float x, float y, const MPBlocker& blocker)
{
    if (blocker.byObject) return Instance_PlaceMeeting(self, blocker.object, x, y);
    return blocker.checkAll ? !Instance_PlaceEmpty(self, x, y, INSTANCE_ALL) : !Instance_PlaceFree(self, x, y);
}

float Distance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// std::fmod keeps the sign of its first argument, so -30 gives -30, which becomes 330; 725 gives
// 5.
float Wrap360(float degrees)
{
    const float w = std::fmod(degrees, 360.0f);
    return w < 0.0f ? w + 360.0f : w;
}

// The direction is taken before the move, because it is measured from the old position to the new
// one.
void MoveTowards(CInstance* self, float x, float y)
{
    self->SetDirection(Direction_PointToPoint(self->x, self->y, x, y));
    self->SetPosition(x, y);
}

// The points a builder collects, with the length the path will have: the
// path is written once at the end, since rebuilding it on every added point
// would make a long search quadratic.
class PathPoints {
public:
    // The starting point adds no length; Length grows only through Add.
    explicit PathPoints(float x, float y) { m_points.push_back(PathPoint{x, y, kPathSpeed}); }
    void Add(float x, float y)
    {
        const PathPoint& last = m_points.back();
        m_length += Distance(last.x, last.y, x, y);
        m_points.push_back(PathPoint{x, y, kPathSpeed});
    }
    float Length() const { return m_length; }
    void WriteTo(CPath* path) const
    {
        path->Clear();
        path->SetKind(PATH_STRAIGHT);
        path->SetClosed(false);
        path->SetPoints(m_points.data(), static_cast<int32_t>(m_points.size()));
    }

private:
    std::vector<PathPoint> m_points;
    float m_length = 0.0f;
};

// Puts the instance back where a builder found it.
class KeptPlace {
public:
    // Copying is deleted because each copy would put the instance back again when it is destroyed.
    explicit KeptPlace(CInstance* self) : m_self(self), m_x(self->x), m_y(self->y), m_direction(self->direction) {}
    ~KeptPlace()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_direction);
    }
    KeptPlace(const KeptPlace&) = delete;
    KeptPlace& operator=(const KeptPlace&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_direction;
};

// Example: from (0,0) towards (10,0) with step 4, d is 10 and the candidate is (4,0). The result
// reports only whether the goal was within reach, so a blocked step far from the goal returns
// false with the instance unmoved, which the caller must detect by itself.
bool LinearStep(CInstance* self, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker)
{
    if (self->x == xgoal && self->y == ygoal) return true;
    const float d = Distance(self->x, self->y, xgoal, ygoal);
    const bool within = d <= stepSize;
    const float cx = within ? xgoal : self->x + (xgoal - self->x) * stepSize / d;
    const float cy = within ? ygoal : self->y + (ygoal - self->y) * stepSize / d;
    if (!Blocked(self, cx, cy, blocker)) MoveTowards(self, cx, cy);
    return within;
}

bool TryDirection(CInstance* self, float a, float stepSize, const MPBlocker& blocker)
{
    const MPPotentialSettings& settings = g_MotionPlanningState.potential;
    // The smallest angle between the current heading and a. Example: heading 350, a 10 gives 340,
    // folded to 20.
    float turn = std::fabs(Wrap360(self->direction) - Wrap360(a));
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > settings.maxRotation) return false;
    const float r = a * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    const float ahead = stepSize * settings.aheadFactor;
    // y is subtracted because y grows downwards while 90 degrees points up. The far look-ahead
    // point is tested first, then the end of the step itself, and both must be free.
    if (Blocked(self, self->x + c * ahead, self->y - s * ahead, blocker)) return false;
    const float nx = self->x + c * stepSize, ny = self->y - s * stepSize;
    if (Blocked(self, nx, ny, blocker)) return false;
    self->SetDirection(a);
    self->SetPosition(nx, ny);
    return true;
}

bool PotentialStep(CInstance* self, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker)
{
    if (self->x == xgoal && self->y == ygoal) return true;
    if (Distance(self->x, self->y, xgoal, ygoal) <= stepSize) {
        if (!Blocked(self, xgoal, ygoal, blocker)) MoveTowards(self, xgoal, ygoal);
        return true;
    }
    const MPPotentialSettings& settings = g_MotionPlanningState.potential;
    const float g = Direction_PointToPoint(self->x, self->y, xgoal, ygoal);
    // Directions are tried in pairs, one on each side of the goal direction, from nearest to
    // farthest, up to but not including 180 degrees away. rotationStep is at least 1 (AtLeastOne
    // or the default), so the loop ends. maxRotation is checked against the current heading, not
    // against the goal.
    for (float k = 0.0f; k < 180.0f; k += settings.rotationStep) {
        if (TryDirection(self, g - k, stepSize, blocker)) return false;
        if (TryDirection(self, g + k, stepSize, blocker)) return false;
    }
    // When nothing is free the instance only turns, so a builder records a point that adds no
    // length, which counts as a stall.
    if (settings.rotateOnSpot) self->SetDirection(self->direction + settings.maxRotation);
    return false;
}

float AtLeastOne(float value) { return value >= 1.0f ? value : 1.0f; }

}  // namespace

float Direction_PointToPoint(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // A vertical or zero offset is answered directly: straight down is 270, straight up is 90, and
    // a point to itself is 0.
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * 180.0f / kPi;
    // atan2 on y-down coordinates measures clockwise, and this is turned into counter-clockwise
    // degrees. Example: dx 1, dy -1 gives -45, so 45; dx 1, dy 1 gives 45, so 315.
    return a <= 0.0f ? -a : 360.0f - a;
}

void MP_SetPotentialSettings(float maxRotation, float rotationStep, float aheadFactor, bool rotateOnSpot)
{
    MPPotentialSettings& settings = g_MotionPlanningState.potential;
    settings.maxRotation = AtLeastOne(maxRotation);
    settings.rotationStep = AtLeastOne(rotationStep);
    settings.aheadFactor = AtLeastOne(aheadFactor);
    settings.rotateOnSpot = rotateOnSpot;
}

void MP_ResetPotentialSettings() { g_MotionPlanningState.potential = MPPotentialSettings{}; }

bool MP_LinearStep(CInstance* self, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker)
{
    if (!Instance_CheckSelf(self)) return false;
    return LinearStep(self, xgoal, ygoal, stepSize, blocker);
}

bool MP_LinearPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker)
{
    if (!Instance_CheckSelf(self)) return false;
    // The negated comparison also rejects NaN.
    if (!(stepSize > 0.0f)) return false;
    // Declared before any move, so every return below puts the instance back.
    KeptPlace kept(self);
    PathPoints points(self->x, self->y);
    bool reached = false;
    for (int32_t step = 0; step < MP_MAX_PATH_STEPS && !reached; ++step) {
        const float x = self->x, y = self->y;
        reached = LinearStep(self, xgoal, ygoal, stepSize, blocker);
        if (reached) {
            // The goal is recorded even when the last step into it was blocked, since LinearStep
            // reports reaching the goal by distance alone.
            points.Add(xgoal, ygoal);
        } else {
            // An unmoved instance means the step was blocked, and it would stay blocked on every
            // later step, so the loop stops.
            if (self->x == x && self->y == y) break;
            points.Add(self->x, self->y);
        }
    }
    points.WriteTo(path);
    return reached;
}

bool MP_PotentialStep(CInstance* self, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker)
{
    if (!Instance_CheckSelf(self)) return false;
    return PotentialStep(self, xgoal, ygoal, stepSize, blocker);
}

bool MP_PotentialPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                      const MPBlocker& blocker)
{
    if (!Instance_CheckSelf(self)) return false;
    // Written as negated comparisons so that NaN arguments are rejected too.
    if (!(factor >= 1.0f) || !(stepSize > 0.0f)) return false;
    KeptPlace kept(self);
    // Example: with factor 2 and a goal 50 away, the path may grow to 100 before the builder gives
    // up.
    const float limit = factor * Distance(self->x, self->y, xgoal, ygoal);
    PathPoints points(self->x, self->y);
    bool reached = false;
    int32_t stalls = 0;
    float previous = points.Length();
    for (int32_t step = 0; step < MP_MAX_PATH_STEPS; ++step) {
        if (PotentialStep(self, xgoal, ygoal, stepSize, blocker)) {
            points.Add(xgoal, ygoal);
            reached = true;
            break;
        }
        points.Add(self->x, self->y);
        const float length = points.Length();
        if (length > limit) break;
        // A stall is a step whose recorded point leaves the total length exactly unchanged, such
        // as turning in place; any step that adds length resets the count.
        stalls = length != previous ? 0 : stalls + 1;
        // The builder stops on the 101st stall in a row.
        if (stalls > kMaxStalls) break;
        previous = length;
    }
    points.WriteTo(path);
    return reached;
}

KILN_STATE_TYPE(MotionPlanningState, potential)

void MotionPlanning_WriteState(StateFields& out)
{
    out.Add("g_MotionPlanningState", g_MotionPlanningState);
}
