/*
 * Turns touch input into gesture events for the newer rules. Each step, Gesture_Step refreshes one
 * position history per held touch device, processes every active gesture, dispatches the queued
 * events and drops finished gestures. It then starts an undecided gesture for each held device
 * that no gesture uses, and looks for new pinches and rotations among the open touch pairs.
 * Single-finger gestures hand over to one another by appending a successor to the shared gesture
 * list, and the successor is processed in the same pass. All state lives in s_state, which
 * Gesture_Reset clears.
 */
#include "world/Gesture.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "data/DsPool.h"
#include "graphics/WindowViews.h"
#include "host/HostInput.h"
#include "input/IO.h"
#include "world/GestureEventData.h"
#include "world/ViewUpdate.h"

#include <cmath>
#include <memory>


namespace {

constexpr double kPi = 3.14159265358979323846;
// Used to convert both ways: degree settings are divided by it, and radian results are multiplied
// by it.
constexpr double kDegreesPerRadian = 57.295776;

// Two-finger gestures compare kinds in PairTaken so that a pair never gets two gestures of the
// same kind.
enum GestureKind : int32_t {
    KIND_UNKNOWN = 0,
    KIND_TAP = 1,
    KIND_DOUBLE_TAP = 2,
    KIND_DRAG = 3,
    KIND_PINCH = 4,
    KIND_ROTATE = 5,
};

enum GestureState : int32_t {
    STATE_FINISHED = -1,
    STATE_STARTED = 0,
    STATE_RUNNING = 1,
    STATE_SECOND_TOUCH = 2,  // taps only
};

// A device counts as a held finger while its button 1 is down.
bool FingerDown(int32_t device) { return IO_Button_Down(1, device); }

struct Point {
    int32_t x = 0, y = 0;
};

Point DevicePosition(int32_t device) { return Point{IO_GetDeviceRawX(device), IO_GetDeviceRawY(device)}; }

// ---------------------------------------------------------------- touch histories

struct TouchHistory;
class CGesture;

// One instance shared by every gesture and history. Gesture_WriteState adds it whole.
struct GesturesState {
    // The display's dots per inch, read once per stage.
    float dpiX = 96.0f;
    float dpiY = 96.0f;
    int32_t nextTouchId = 0;
    int32_t nextGestureId = 0;
    // Object types listening to gesture events: -1 until the first stage counts them.
    int32_t listeners = -1;
    std::vector<std::unique_ptr<TouchHistory>> histories;
    // The active gestures in creation order; a gesture started while they are
    // processed joins the end and is processed in the same pass.
    std::vector<std::unique_ptr<CGesture>> gestures;
    // The window's views, or a test's.
    GestureViews windowViews;
    GestureViews* views = &windowViews;
};
GesturesState s_state;
KILN_STATE_TYPE(GesturesState, dpiX, dpiY, nextTouchId, nextGestureId, listeners, histories, gestures, windowViews, views)

struct TouchSample {
    int64_t time;
    int32_t x, y;            // window pixels
    float xInches, yInches;  // pixels divided by the dots per inch
};

// One finger while it is down (and one step longer, marked ended): the
// newest 64 samples of its position.
struct TouchHistory {
    // The ring keeps the newest 64 samples. Example: after 70 Adds, head is 69 % 64 = 5 and count
    // is 64, so Back(5) is ring[0] and Back(6) wraps to ring[63].
    static constexpr int32_t kRing = 64;

    int32_t device = 0;
    int32_t touchId = 0;
    TouchSample start{};
    TouchSample ring[kRing]{};
    int32_t head = -1;  // the newest sample
    int32_t count = 0;
    bool ended = false;
    int64_t endTime = 0;

    // head starts at -1, so the first sample lands in ring[0]. Inches use the DPI read in the
    // current step.
    void Add(int64_t now)
    {
        const Point p = DevicePosition(device);
        head = (head + 1) % kRing;
        ring[head] =
            TouchSample{now, p.x, p.y, static_cast<float>(p.x) / s_state.dpiX, static_cast<float>(p.y) / s_state.dpiY};
        if (count < kRing) ++count;
    }
    // n samples back from the newest (0: the newest), for n < count.
    const TouchSample& Back(int32_t n) const { return ring[(head - n + kRing) % kRing]; }
    const TouchSample& Newest() const { return Back(0); }
    // Needs two samples. With only one sample it reports no movement.
    bool MovedSincePrevious() const { return count >= 2 && (Newest().x != Back(1).x || Newest().y != Back(1).y); }
};

// Converts a pixel offset to inches on each axis separately, then takes the diagonal.
float Inches(float dx, float dy)
{
    const float x = dx / s_state.dpiX, y = dy / s_state.dpiY;
    return std::sqrt(x * x + y * y);
}

TouchHistory* FindHistory(int32_t touchId)
{
    for (auto& h : s_state.histories)
        if (h->touchId == touchId) return h.get();
    return nullptr;
}

// Ended histories are erased before the update, so a lifted finger's history survives exactly one
// step marked ended. Two-finger gestures use that step to raise their end events.
void TouchHistory_Update(int64_t now)
{
    std::erase_if(s_state.histories, [](const std::unique_ptr<TouchHistory>& h) { return h->ended; });
    bool tracked[IO_DEVICE_COUNT] = {};
    for (auto& h : s_state.histories) {
        tracked[h->device] = true;
        if (FingerDown(h->device)) {
            h->Add(now);
        } else {
            h->ended = true;
            h->endTime = now;
        }
    }
    // Each held device without a history gets one, with a fresh touch id and its first sample as
    // the start.
    for (int32_t d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!FingerDown(d) || tracked[d]) continue;
        auto h = std::make_unique<TouchHistory>();
        h->device = d;
        h->touchId = s_state.nextTouchId++;
        h->Add(now);
        h->start = h->Newest();
        s_state.histories.push_back(std::move(h));
    }
}

// The angle of the vector from one finger to the other (inches), measured
// from the y axis, in 0..2 pi; false for a zero vector.
bool PairAngle(const TouchSample& a, const TouchSample& b, double* angle)
{
    const double vx = b.xInches - a.xInches, vy = b.yInches - a.yInches;
    const double length = std::sqrt(vx * vx + vy * vy);
    if (length == 0.0) return false;
    // The cosine is clamped against rounding before acos. Example: b directly to the right of a
    // gives pi/2, and directly to the left gives 3pi/2.
    const double c = std::acos(std::fmax(-1.0, std::fmin(1.0, vy / length)));
    *angle = vx >= 0.0 ? c : 2.0 * kPi - c;
    return true;
}

// Brings a difference into -pi..pi. Example: 0.1 - 6.2 = -6.1 becomes about 0.18, the short way
// across the 0/2pi seam.
double ReduceAngle(double d)
{
    while (d > kPi)
        d -= 2.0 * kPi;
    while (d < -kPi)
        d += 2.0 * kPi;
    return d;
}

// ---------------------------------------------------------------- gestures

class CGesture {
public:
    // Ids count up across all gestures and are not reset by Gesture_Reset.
    CGesture(int32_t kind, int64_t now) : id(s_state.nextGestureId++), kind(kind), startTime(now), lastUpdateTime(now)
    {
    }
    virtual ~CGesture() = default;
    virtual void Process(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t touchId) const = 0;
    virtual int32_t FingerCount() const = 0;

    // Only marks the gesture. Gesture_Step erases it after the queue is dispatched.
    void Finish() { state = STATE_FINISHED; }

    int32_t id;
    int32_t kind;
    int32_t state = STATE_STARTED;
    int64_t startTime;  // for taps the time of the last tap
    int64_t lastUpdateTime;
    // The instances its events go to.
    std::vector<int32_t> instances;
};

// Tracks one device by index, not by touch id. UsesTouch is false, so PairTaken never sees these
// gestures.
class CSingleFingerGesture : public CGesture {
public:
    CSingleFingerGesture(int32_t kind, int64_t now, int32_t device, Point current, Point start)
        : CGesture(kind, now), device(device), current(current), previous(current), start(start)
    {
    }
    bool UsesDevice(int32_t d) const override { return d == device; }
    bool UsesTouch(int32_t) const override { return false; }
    int32_t FingerCount() const override { return 1; }

protected:
    // The finger's new position, when it is down.
    void UpdateFromDevice()
    {
        // After the finger lifts, current, previous and the move stay as they were at the last
        // held update.
        if (!FingerDown(device)) return;
        previous = current;
        current = DevicePosition(device);
        moveX = current.x - previous.x;
        moveY = current.y - previous.y;
        // The port lookup repeats each update until it returns something other than -1.
        if (viewIndex == -1)
            viewIndex = Gesture_PortAt(static_cast<float>(current.x), static_cast<float>(current.y));
    }
    // Held past the drag time, or moved past the drag distance in the last update.
    bool PastDrag(int64_t now) const
    {
        // The distance test uses only the last update's move, not the total from the start.
        return now - startTime > g_GestureSettingsState.settings.dragTime ||
            Inches(static_cast<float>(moveX), static_cast<float>(moveY)) > g_GestureSettingsState.settings.dragDistance;
    }
    // Refills the instance list with the instances under a point.
    void Collect(int32_t number, Point at, bool append)
    {
        Gesture_FindInstances(number, static_cast<float>(at.x), static_cast<float>(at.y), instances, append);
    }
    // Raises an event at a position, with the list as it stands.
    void Raise(int32_t eventKind, Point at, Point before, const char* extraKey = nullptr, double extra = 0.0)
    {
        // The event map carries the id, device, port, the point, the previous point and the
        // gesture's start.
        const int32_t map = GestureMap_OneFinger(
            OneFingerData{id, device, viewIndex, at.x, at.y, before.x, before.y, start.x, start.y});
        if (extraKey != nullptr) DsMap_AddReal(map, extraKey, extra);
        Gesture_QueueEvent(eventKind, map, instances);
    }
    void RaiseTap(Point at, Point before, int32_t count)
    {
        // The tap replaces the instance list with the tap listeners at the tap point.
        Collect(GESTURE_TAP, at, false);
        Raise(GESTURE_TAP, at, before, "tapcount", count);
    }
    void StartDrag(int64_t now, Point from);
    void StartTap(int64_t now);
    void StartDoubleTap(int64_t now);

    int32_t device;
    int32_t viewIndex = -1;  // the port under the finger at its first update
    Point current;
    Point previous;
    Point start;
    int32_t moveX = 0, moveY = 0;
    int32_t tapCount = 0;
};

// Holds or moves too early to be a tap: a drag, unless the finger lifts first.
class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown(int64_t now, int32_t device, Point at) : CSingleFingerGesture(KIND_UNKNOWN, now, device, at, at) {}
    // A lift before the drag thresholds becomes a tap gesture. A hold or move past them becomes a
    // drag from the original touch point. Either successor is appended and processed later in the
    // same pass.
    void Process(int64_t now) override
    {
        UpdateFromDevice();
        if (FingerDown(device)) {
            if (PastDrag(now)) {
                StartDrag(now, start);
                Finish();
            }
        } else {
            StartTap(now);
            Finish();
        }
    }
};

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag(int64_t now, int32_t device, Point from) : CSingleFingerGesture(KIND_DRAG, now, device, from, from) {}
    void Process(int64_t now) override
    {
        UpdateFromDevice();
        // The first Process builds one list from the start point for all four drag events and
        // raises the drag start.
        if (state == STATE_STARTED) {
            // The list is taken once, for every later event of the drag.
            Collect(GESTURE_DRAG_START, start, false);
            Collect(GESTURE_DRAGGING, start, true);
            Collect(GESTURE_DRAG_END, start, true);
            Collect(GESTURE_FLICK, start, true);
            Raise(GESTURE_DRAG_START, start, start);
            state = STATE_RUNNING;
        } else if (FingerDown(device)) {
            if (moveX != 0 || moveY != 0) Raise(GESTURE_DRAGGING, current, previous);
        } else {
            // dt is the last step's interval, since lastUpdateTime is set after each Process.
            // Example: a 48-pixel last move at 96 dpi over dt 0.016 gives 0.5 / 0.016 = 31.25
            // inches per unit.
            const double dt = static_cast<double>(now - lastUpdateTime) / 1000000.0;
            double speed = 0.0;
            if (dt != 0.0)
                speed = Inches(static_cast<float>((current.x - previous.x) / dt),
                               static_cast<float>((current.y - previous.y) / dt));
            const bool flick = speed > g_GestureSettingsState.settings.flickSpeed;
            Raise(GESTURE_DRAG_END, current, previous, "isflick", flick ? 1.0 : 0.0);
            if (flick) {
                // A flick appends the flick listeners at the end point to the list before raising.
                Collect(GESTURE_FLICK, current, true);
                Raise(GESTURE_FLICK, current, previous);
            }
            Finish();
        }
    }
};

// The kind is passed through so that the double-tap gesture can reuse this class.
class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap(int32_t kind, int64_t now, int32_t device, Point current, Point start)
        : CSingleFingerGesture(kind, now, device, current, start)
    {
    }
    void Process(int64_t now) override
    {
        UpdateFromDevice();
        if (g_GestureSettingsState.settings.tapCounting)
            ProcessCounting(now);
        else
            ProcessSingle(now);
    }

private:
    bool NearStart() const
    {
        // Distance in inches from the gesture's start, strictly below the double-tap distance.
        return Inches(static_cast<float>(current.x - start.x), static_cast<float>(current.y - start.y)) <
            g_GestureSettingsState.settings.doubleTapDistance;
    }
    // In counting mode each further touch near the start within the double-tap time, once
    // released, raises a tap with the next count. Example: three quick taps raise tapcount 1, 2
    // and 3 from one gesture.
    void ProcessCounting(int64_t now)
    {
        const bool down = FingerDown(device);
        switch (state) {
        case STATE_STARTED:
            tapCount = 1;
            RaiseTap(current, previous, tapCount);
            startTime = now;
            state = STATE_RUNNING;
            break;
        case STATE_RUNNING:
            // The timeout is measured from the last tap or touch, since startTime is reset at each
            // one.
            if (now - startTime > g_GestureSettingsState.settings.doubleTapTime) {
                Finish();
            } else if (down) {
                if (!NearStart()) {
                    Finish();
                    break;
                }
                state = STATE_SECOND_TOUCH;
                startTime = now;
                // Only the first repeat touch creates a double-tap gesture, so it appears at most
                // once per tap sequence.
                if (tapCount == 1) StartDoubleTap(now);
            }
            break;
        case STATE_SECOND_TOUCH:
            if (down) {
                // A repeat touch that turns into a drag hands over to a drag from the original
                // start.
                if (PastDrag(now)) {
                    StartDrag(now, start);
                    Finish();
                }
            } else {
                ++tapCount;
                RaiseTap(current, previous, tapCount);
                startTime = now;
                state = STATE_RUNNING;
            }
            break;
        default: break;
        }
    }
    // Without tap counting a tap waits for the double-tap time before it
    // reports, so that a double tap reports alone.
    void ProcessSingle(int64_t now)
    {
        // The wait is measured from the gesture's creation, which happens when the first tap
        // lifted.
        if (now - startTime > g_GestureSettingsState.settings.doubleTapTime) {
            RaiseTap(current, previous, 1);
            Finish();
        } else if (FingerDown(device)) {
            // A second touch near the start becomes a double tap. A touch elsewhere reports the
            // pending single tap, and the new touch starts its own gesture in Gesture_Step.
            if (NearStart())
                StartDoubleTap(now);
            else
                RaiseTap(current, previous, 1);
            Finish();
        }
    }
};

// Created at the second touch of a double tap. It reports on release, or stops when the finger
// becomes a drag.
class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap(int64_t now, int32_t device, Point at) : CGestureTap(KIND_DOUBLE_TAP, now, device, at, at) {}
    void Process(int64_t now) override
    {
        UpdateFromDevice();
        if (FingerDown(device)) {
            if (PastDrag(now)) {
                // With tap counting the tap gesture's second-touch state already handles the drag.
                // Without it, this gesture starts the drag and reports the first touch as a single
                // tap.
                if (!g_GestureSettingsState.settings.tapCounting) {
                    StartDrag(now, start);
                    RaiseTap(start, start, 1);
                }
                Finish();
            }
        } else {
            Collect(GESTURE_DOUBLE_TAP, current, false);
            Raise(GESTURE_DOUBLE_TAP, current, previous);
            Finish();
        }
    }
};

// Appended to the shared list. Gesture_Step reads the size on each pass, so the new drag is
// processed in the same pass.
void CSingleFingerGesture::StartDrag(int64_t now, Point from)
{
    s_state.gestures.push_back(std::make_unique<CGestureDrag>(now, device, from));
}

void CSingleFingerGesture::StartTap(int64_t now)
{
    // The tap keeps the original touch point as its start for the later NearStart tests.
    s_state.gestures.push_back(std::make_unique<CGestureTap>(KIND_TAP, now, device, current, start));
}

void CSingleFingerGesture::StartDoubleTap(int64_t now)
{
    s_state.gestures.push_back(std::make_unique<CGestureDoubleTap>(now, device, current));
}

// A pinch or a rotation: two fingers by their touch ids, around a centre
// fixed at the start. It ends when either finger lifts (or its history is gone).
class CTwoFingerGesture : public CGesture {
public:
    // listNumbers: the event numbers whose listeners under the centre make up
    // the instance list, in order (the first replaces the list).
    template <size_t N>
    CTwoFingerGesture(int32_t kind, int64_t now, int32_t touch1, int32_t touch2, bool rotation,
                      const int32_t (&listNumbers)[N])
        : CGesture(kind, now), touch1(touch1), touch2(touch2), rotation(rotation), listNumbers(listNumbers),
          listCount(static_cast<int32_t>(N))
    {
    }
    // Goes through the histories, so once a finger's history is erased its device no longer counts
    // as used.
    bool UsesDevice(int32_t d) const override
    {
        const TouchHistory* a = FindHistory(touch1);
        const TouchHistory* b = FindHistory(touch2);
        return (a != nullptr && a->device == d) || (b != nullptr && b->device == d);
    }
    bool UsesTouch(int32_t t) const override { return t == touch1 || t == touch2; }
    int32_t FingerCount() const override { return 2; }

    // The first call fixes the centre, the instance list and the port. A missing history at that
    // point finishes the gesture without any event.
    void Process(int64_t) override
    {
        const TouchHistory* a = FindHistory(touch1);
        const TouchHistory* b = FindHistory(touch2);
        if (state == STATE_STARTED) {
            if (a == nullptr || b == nullptr) {
                Finish();
                return;
            }
            centreX = (static_cast<float>(a->Newest().x) + static_cast<float>(b->Newest().x)) * 0.5f;
            centreY = (static_cast<float>(a->Newest().y) + static_cast<float>(b->Newest().y)) * 0.5f;
            bool append = false;
            for (int32_t i = 0; i < listCount; ++i) {
                Gesture_FindInstances(listNumbers[i], centreX, centreY, instances, append);
                append = true;
            }
            viewIndex = Gesture_PortAt(centreX, centreY);
            Start(*a, *b);
            state = STATE_RUNNING;
        } else if (a == nullptr || b == nullptr || a->ended || b->ended) {
            End();
            Finish();
        } else {
            Update(*a, *b);
        }
    }

protected:
    virtual void Start(const TouchHistory& a, const TouchHistory& b) = 0;
    virtual void Update(const TouchHistory& a, const TouchHistory& b) = 0;
    virtual void End() = 0;

    void Raise(int32_t eventKind, double relative, double absolute)
    {
        // A missing history yields device -1 and a zeroed sample in the event.
        const TouchHistory* a = FindHistory(touch1);
        const TouchHistory* b = FindHistory(touch2);
        const TouchSample none{};
        const TouchSample& sa = a != nullptr ? a->Newest() : none;
        const TouchSample& sb = b != nullptr ? b->Newest() : none;
        TwoFingerData data{id,
                           viewIndex,
                           a != nullptr ? a->device : -1,
                           b != nullptr ? b->device : -1,
                           sa.x,
                           sa.y,
                           sb.x,
                           sb.y,
                           centreX,
                           centreY,
                           rotation,
                           static_cast<float>(relative),
                           static_cast<float>(absolute)};
        Gesture_QueueEvent(eventKind, GestureMap_TwoFinger(data), instances);
    }

private:
    int32_t touch1;
    int32_t touch2;
    bool rotation;
    // Points at the subclass's static array, which lives for the whole program.
    const int32_t* listNumbers;
    int32_t listCount;
    float centreX = 0.0f, centreY = 0.0f;
    int32_t viewIndex = -1;
};

class CGesturePinch : public CTwoFingerGesture {
    // Pinch events go to listeners of any of the four pinch events at the centre, in this order.
    static constexpr int32_t kListNumbers[] = {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START,
                                               GESTURE_PINCH_END};

public:
    CGesturePinch(int64_t now, int32_t touch1, int32_t touch2)
        : CTwoFingerGesture(KIND_PINCH, now, touch1, touch2, false, kListNumbers)
    {
    }

private:
    void Start(const TouchHistory& a, const TouchHistory& b) override
    {
        // Distances are in inches, so the scale values do not depend on the display's density.
        initialDistance = previousDistance = Distance(a, b);
        Raise(GESTURE_PINCH_START, 1.0, 1.0);
    }
    void Update(const TouchHistory& a, const TouchHistory& b) override
    {
        // The update is skipped when neither finger moved or the last distance is not positive.
        // Example: 2.0 to 2.5 inches with an initial 1.0 gives relative 1.25 and absolute 2.5,
        // which is a pinch out.
        if ((!a.MovedSincePrevious() && !b.MovedSincePrevious()) || !(previousDistance > 0.0f)) return;
        const float distance = Distance(a, b);
        const float relative = distance / previousDistance;
        const float absolute = initialDistance != 0.0f ? distance / initialDistance : 1.0f;
        previousDistance = distance;
        if (relative > 1.0f)
            Raise(GESTURE_PINCH_OUT, relative, absolute);
        else if (relative < 1.0f)
            Raise(GESTURE_PINCH_IN, relative, absolute);
    }
    void End() override { Raise(GESTURE_PINCH_END, 1.0, 1.0); }

    static float Distance(const TouchHistory& a, const TouchHistory& b)
    {
        const float dx = a.Newest().xInches - b.Newest().xInches, dy = a.Newest().yInches - b.Newest().yInches;
        return std::sqrt(dx * dx + dy * dy);
    }
    float initialDistance = 0.0f;
    float previousDistance = 0.0f;
};

class CGestureRotate : public CTwoFingerGesture {
    static constexpr int32_t kListNumbers[] = {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END};

public:
    CGestureRotate(int64_t now, int32_t touch1, int32_t touch2)
        : CTwoFingerGesture(KIND_ROTATE, now, touch1, touch2, true, kListNumbers)
    {
    }

private:
    void Start(const TouchHistory& a, const TouchHistory& b) override
    {
        double angle = 0.0;
        // If the fingers coincide, the reference angle stays 0.
        PairAngle(a.Newest(), b.Newest(), &angle);
        previousAngle = angle;
        accumulated = 0.0;
        Raise(GESTURE_ROTATE_START, 0.0, 0.0);
    }
    void Update(const TouchHistory& a, const TouchHistory& b) override
    {
        double angle = 0.0;
        // Example: 1.0 rad to 1.1 rad reports about 5.73 degrees relative, plus the running total
        // in degrees.
        if (!PairAngle(a.Newest(), b.Newest(), &angle) || angle == previousAngle) return;
        const double d = ReduceAngle(angle - previousAngle);
        accumulated += d;
        previousAngle = angle;
        Raise(GESTURE_ROTATING, d * kDegreesPerRadian, accumulated * kDegreesPerRadian);
    }
    void End() override { Raise(GESTURE_ROTATE_END, 0.0, accumulated * kDegreesPerRadian); }

    double previousAngle = 0.0;
    double accumulated = 0.0;
};

// ---------------------------------------------------------------- two-finger detection

// Whether a pair is already taken: by a gesture of the same kind over both
// touches, or by any two-finger gesture over exactly one of them.
bool PairTaken(int32_t kind, int32_t touchA, int32_t touchB)
{
    for (const auto& g : s_state.gestures) {
        if (g->FingerCount() != 2) continue;
        const bool usesA = g->UsesTouch(touchA), usesB = g->UsesTouch(touchB);
        // A touch already paired in a two-finger gesture with a different partner cannot join a
        // new pair. The same pair may still have both a pinch and a rotation.
        if (usesA != usesB) return true;
        if (usesA && usesB && g->kind == kind) return true;
    }
    return false;
}

// Visits each unordered pair of open histories once, in creation order. Gestures added during the
// visit affect PairTaken for later pairs.
template <typename Visit>
void ForEachOpenPair(int32_t kind, Visit&& visit)
{
    const size_t n = s_state.histories.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const TouchHistory& a = *s_state.histories[i];
            const TouchHistory& b = *s_state.histories[j];
            if (a.ended || b.ended || PairTaken(kind, a.touchId, b.touchId)) continue;
            visit(a, b);
        }
    }
}

bool PinchPairPasses(const TouchHistory& a, const TouchHistory& b)
{
    const GestureSettings& st = g_GestureSettingsState.settings;
    const double dAx = a.Newest().xInches - a.start.xInches, dAy = a.Newest().yInches - a.start.yInches;
    const double dBx = b.Newest().xInches - b.start.xInches, dBy = b.Newest().yInches - b.start.yInches;
    const double lengthA = std::sqrt(dAx * dAx + dAy * dAy), lengthB = std::sqrt(dBx * dBx + dBy * dBy);
    // At least one finger must have moved more than the pinch distance from its own start.
    if (!(lengthA > st.pinchDistance || lengthB > st.pinchDistance)) return false;

    double nx = b.Newest().xInches - a.Newest().xInches, ny = b.Newest().yInches - a.Newest().yInches;
    const double nLength = std::sqrt(nx * nx + ny * ny);
    if (nLength > 0.0) {
        nx /= nLength;
        ny /= nLength;
    } else {
        nx = ny = 0.0;
    }
    const double uAx = lengthA > 0.0 ? dAx / lengthA : 0.0, uAy = lengthA > 0.0 ? dAy / lengthA : 0.0;
    const double uBx = lengthB > 0.0 ? dBx / lengthB : 0.0, uBy = lengthB > 0.0 ? dBy / lengthB : 0.0;
    const double towards = std::cos(st.pinchAngleTowards / kDegreesPerRadian);
    const double away = std::cos(st.pinchAngleAway / kDegreesPerRadian);
    // A movement direction is along the line when it points toward the other finger within the
    // towards angle, or away from it within the away angle. Example: a towards angle of 30 degrees
    // gives a cosine of about 0.866.
    auto along = [&](double value) { return value > towards || value < -away; };
    const bool alongA = along(uAx * nx + uAy * ny);
    // B's direction is negated because the line runs from A to B.
    const bool alongB = along(-(uBx * nx + uBy * ny));

    constexpr double kStill = 0.001;  // inches
    // With a finger still, only the other finger's direction decides.
    if (lengthA < kStill && lengthB < kStill) return alongA || alongB;
    if (lengthA < kStill) return alongB;
    if (lengthB < kStill) return alongA;
    const double opposite = std::cos(GESTURE_OPPOSITE_ANGLE / kDegreesPerRadian);
    // When both fingers move, their directions must be nearly opposite and at least one must run
    // along the line.
    return uAx * uBx + uAy * uBy < -opposite && (alongA || alongB);
}

void Pinch_Detect(int64_t now)
{
    ForEachOpenPair(KIND_PINCH, [now](const TouchHistory& a, const TouchHistory& b) {
        if (PinchPairPasses(a, b))
            s_state.gestures.push_back(std::make_unique<CGesturePinch>(now, a.touchId, b.touchId));
    });
}

// Whether the two fingers turned one way by more than the rotate angle over
// the whole rotate time, walking their samples back from the newest.
bool RotatePairPasses(const TouchHistory& a, const TouchHistory& b, int64_t now)
{
    const int64_t windowStart = now - g_GestureSettingsState.settings.rotateTime;
    int32_t ia = 0, ib = 0;
    bool haveReference = false;
    double previous = 0.0, accumulated = 0.0;
    int64_t lastEarlier = now;
    for (;;) {
        const TouchSample& sa = a.Back(ia);
        const TouchSample& sb = b.Back(ib);
        double angle = 0.0;
        if (PairAngle(sa, sb, &angle)) {
            if (!haveReference) {
                haveReference = true;
            } else {
                const double d = ReduceAngle(angle - previous);
                const double next = accumulated + d;
                // The reversing sample is not added, and lastEarlier keeps the last sample that
                // was added.
                if ((accumulated > 0.0 && next < 0.0) || (accumulated < 0.0 && next > 0.0)) break;
                accumulated = next;
            }
            previous = angle;
            lastEarlier = sa.time < sb.time ? sa.time : sb.time;
        }
        if (sa.time < windowStart && sb.time < windowStart) break;
        const bool stepA = sa.time >= sb.time, stepB = sb.time >= sa.time;
        // Stops when the side about to step has no older sample.
        if ((stepA && ia + 1 >= a.count) || (stepB && ib + 1 >= b.count)) break;
        ia += stepA ? 1 : 0;
        ib += stepB ? 1 : 0;
    }
    const double limit = g_GestureSettingsState.settings.rotateAngle / kDegreesPerRadian;
    // The walk runs backwards, so the sign is flipped; only the magnitude is tested.
    return haveReference && lastEarlier <= windowStart && std::fabs(accumulated) > limit;
}

void Rotate_Detect(int64_t now)
{
    ForEachOpenPair(KIND_ROTATE, [now](const TouchHistory& a, const TouchHistory& b) {
        if (RotatePairPasses(a, b, now))
            s_state.gestures.push_back(std::make_unique<CGestureRotate>(now, a.touchId, b.touchId));
    });
}

}  // namespace

void Gesture_Step()
{
    // Runs only under the newer rules. Listeners are counted once and then cached until
    // Gesture_Reset, and with none no touches are tracked at all.
    if (!g_NewerRules) return;
    if (s_state.listeners < 0) s_state.listeners = Gesture_CountListeners();
    if (s_state.listeners == 0) return;

    // The previous step's queued events are freed before new ones are queued.
    Gesture_FreeQueue();
    HostInput_GetDisplayDpi(&s_state.dpiX, &s_state.dpiY);
    const int64_t now = Timing_Time();
    TouchHistory_Update(now);

    // Index-based because Process may append gestures, which are then processed in this same pass.
    for (size_t i = 0; i < s_state.gestures.size(); ++i) {
        CGesture* g = s_state.gestures[i].get();
        g->Process(now);
        // Set after Process so that a drag's release speed uses the previous step's time.
        g->lastUpdateTime = now;
    }
    // Events are dispatched before finished gestures are erased, so a gesture's final events still
    // go out.
    Gesture_DispatchQueue();
    std::erase_if(s_state.gestures, [](const std::unique_ptr<CGesture>& g) { return g->state == STATE_FINISHED; });

    // Each held device not used by a remaining gesture, including one whose gesture just finished,
    // gets an undecided gesture. It is processed from the next step.
    for (int32_t d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!FingerDown(d)) continue;
        bool used = false;
        for (const auto& g : s_state.gestures)
            used = used || g->UsesDevice(d);
        if (!used) s_state.gestures.push_back(std::make_unique<CGestureUnknown>(now, d, DevicePosition(d)));
    }
    // Pinches are detected before rotations, so a new pinch does not block a rotation over the
    // same pair.
    Pinch_Detect(now);
    Rotate_Detect(now);
}

// A null pointer restores the window's views.
void Gesture_SetViews(GestureViews* views) { s_state.views = views != nullptr ? views : &s_state.windowViews; }

int32_t Gesture_PortAt(float x, float y) { return s_state.views->PortAt(x, y); }

void Gesture_MapToRoom(float x, float y, float* roomX, float* roomY) { s_state.views->MapToRoom(x, y, roomX, roomY); }

void Gesture_MapToRoomThroughPort(int32_t port, float x, float y, float* roomX, float* roomY)
{
    s_state.views->MapToRoomThroughPort(port, x, y, roomX, roomY);
}

int32_t GestureViews::PortAt(float x, float y) { return WindowViews_PortAt(x, y); }

// The room position comes back as whole numbers, converted to float.
void GestureViews::MapToRoom(float x, float y, float* roomX, float* roomY)
{
    int32_t rx = 0, ry = 0;
    WindowViews_MapToRoom(x, y, &rx, &ry);
    *roomX = float(rx);
    *roomY = float(ry);
}

// When the port mapping fails, the window coordinates are returned unchanged.
void GestureViews::MapToRoomThroughPort(int32_t port, float x, float y, float* roomX, float* roomY)
{
    *roomX = x;
    *roomY = y;
    int32_t rx = 0, ry = 0;
    if (!WindowView_MapToRoom(port, x, y, &rx, &ry)) return;
    *roomX = float(rx);
    *roomY = float(ry);
}

void Gesture_Reset()
{
    // Clears gestures, histories and the queue. The touch and gesture id counters keep counting.
    s_state.gestures.clear();
    s_state.histories.clear();
    Gesture_FreeQueue();
    // The listeners are counted again at the next step.
    s_state.listeners = -1;
}

void Gesture_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
