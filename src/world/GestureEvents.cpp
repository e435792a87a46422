// Gesture events: the event data maps, the instance lists, and the delivery
// of the step's events as Gesture events (event type 13), instance event
// `kind` to the listed instances and global event 64 + kind to every
// listening instance.
#include "core/ModuleStates.h"
#include "data/DsPool.h"
#include "input/InputServices.h"
#include "world/Event.h"
#include "world/Gesture.h"
#include "world/GestureEventData.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/PerformEvent.h"
#include "world/StepEvents.h"

#include <algorithm>
#include <string>

namespace {

// Holds the step's queued events; each event's map belongs to the queue until Gesture_FreeQueue
// destroys it.
struct GestureEventsState {
    std::vector<GestureEvent> events;
};
GestureEventsState s_state;
KILN_STATE_TYPE(GestureEventsState, events)

struct RoomPoint {
    float x, y;
};

// A negative viewIndex maps through the topmost port under the point; p starts as the raw point,
// so whatever a mapping call leaves unwritten keeps the window position.
RoomPoint ToRoom(int32_t viewIndex, float x, float y)
{
    RoomPoint p{x, y};
    if (viewIndex >= 0)
        Gesture_MapToRoomThroughPort(viewIndex, x, y, &p.x, &p.y);
    else
        Gesture_MapToRoom(x, y, &p.x, &p.y);
    return p;
}

RoomPoint ToGui(float x, float y)
{
    RoomPoint p{};
    Input_WindowToGUI(x, y, &p.x, &p.y);
    return p;
}

void Add(int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); }

// posX, rawposX and guiposX (with the suffix) of one window point.
void AddPosition(int32_t map, int32_t viewIndex, int32_t x, int32_t y, const char* suffix)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const RoomPoint room = ToRoom(viewIndex, fx, fy);
    const RoomPoint gui = ToGui(fx, fy);
    const struct {
        const char* key;
        double value;
    } rows[] = {{"posX", room.x}, {"posY", room.y},   {"rawposX", fx},
                {"rawposY", fy},  {"guiposX", gui.x}, {"guiposY", gui.y}};
    for (const auto& row : rows)
        Add(map, (std::string(row.key) + suffix).c_str(), row.value);
}

struct ListContext {
    std::vector<int32_t>* list;
    bool append;
    float roomX, roomY;
};

void CollectInstance(CInstance* instance, void* context)
{
    auto* c = static_cast<ListContext*>(context);
    // The box, then the mask.
    if (!instance->Collision_Point(c->roomX, c->roomY, true)) return;
    const int32_t id = instance->id;
    // Only appending needs the duplicate check, because without append the list was cleared first.
    if (c->append && std::find(c->list->begin(), c->list->end(), id) != c->list->end()) return;
    c->list->push_back(id);
}

// The instance as self and other.
void PerformGesture(CInstance* instance, int32_t number)
{
    PerformInstanceEvent(instance, instance, EVENT_GESTURE, number);
}

// The context points at the global event number, which is 64 + kind.
void PerformGlobal(CInstance* instance, void* context) { PerformGesture(instance, *static_cast<const int32_t*>(context)); }

}  // namespace

// Each diff subtracts the previous position after both points go through the same mapping; for
// example, raw x 120 with previous x 100 gives rawdiffX 20, while diffX is that move in room units
// through the gesture's port.
int32_t GestureMap_OneFinger(const OneFingerData& d)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    Add(map, "gesture", d.gesture);
    Add(map, "touch", d.device);
    AddPosition(map, d.viewIndex, d.x, d.y, "");
    const float x = static_cast<float>(d.x), y = static_cast<float>(d.y);
    const float px = static_cast<float>(d.previousX), py = static_cast<float>(d.previousY);
    const RoomPoint room = ToRoom(d.viewIndex, x, y), roomBefore = ToRoom(d.viewIndex, px, py);
    const RoomPoint gui = ToGui(x, y), guiBefore = ToGui(px, py);
    Add(map, "diffX", room.x - roomBefore.x);
    Add(map, "diffY", room.y - roomBefore.y);
    Add(map, "rawdiffX", x - px);
    Add(map, "rawdiffY", y - py);
    Add(map, "guidiffX", gui.x - guiBefore.x);
    Add(map, "guidiffY", gui.y - guiBefore.y);
    const float sx = static_cast<float>(d.startX), sy = static_cast<float>(d.startY);
    const RoomPoint guiStart = ToGui(sx, sy), roomStart = ToRoom(d.viewIndex, sx, sy);
    Add(map, "rawstartposX", sx);
    Add(map, "rawstartposY", sy);
    Add(map, "guistartposX", guiStart.x);
    Add(map, "guistartposY", guiStart.y);
    // The room start position is stored as viewstartpos, not startpos.
    Add(map, "viewstartposX", roomStart.x);
    Add(map, "viewstartposY", roomStart.y);
    return map;
}

// Both fingers and the centre map through the same viewIndex; with rotation set, the keys are
// pivotX, rawpivotX, guipivotX, relativeangle and absoluteangle, otherwise midpointX,
// rawmidpointX, guimidpointX, relativescale and absolutescale.
int32_t GestureMap_TwoFinger(const TwoFingerData& d)
{
    const int32_t map = DsMap_CreateFromPairs(0);
    Add(map, "gesture", d.gesture);
    Add(map, "touch1", d.device1);
    Add(map, "touch2", d.device2);
    AddPosition(map, d.viewIndex, d.x1, d.y1, "1");
    AddPosition(map, d.viewIndex, d.x2, d.y2, "2");
    const char* centre = d.rotation ? "pivot" : "midpoint";
    const RoomPoint room = ToRoom(d.viewIndex, d.centreX, d.centreY);
    const RoomPoint gui = ToGui(d.centreX, d.centreY);
    const std::string name(centre);
    Add(map, (name + "X").c_str(), room.x);
    Add(map, (name + "Y").c_str(), room.y);
    Add(map, ("raw" + name + "X").c_str(), d.centreX);
    Add(map, ("raw" + name + "Y").c_str(), d.centreY);
    Add(map, ("gui" + name + "X").c_str(), gui.x);
    Add(map, ("gui" + name + "Y").c_str(), gui.y);
    Add(map, d.rotation ? "relativeangle" : "relativescale", d.relative);
    Add(map, d.rotation ? "absoluteangle" : "absolutescale", d.absolute);
    return map;
}

void Gesture_QueueEvent(int32_t kind, int32_t map, const std::vector<int32_t>& instances)
{
    // The instance list is copied, so later edits to the gesture's own list leave the queued event
    // unchanged.
    s_state.events.push_back(GestureEvent{kind, map, instances});
}

void Gesture_FreeQueue()
{
    for (const GestureEvent& e : s_state.events)
        DsMap_Destroy(e.map);
    s_state.events.clear();
}

const std::vector<GestureEvent>& Gesture_Events() { return s_state.events; }

int32_t Gesture_CountListeners()
{
    int32_t count = 0;
    // Sums 26 object lists: instance numbers 0 to 12 and global numbers 64 to 76.
    for (int32_t kind = 0; kind < GESTURE_EVENT_KINDS; ++kind)
        count += ObjectLists_Count(EVENT_GESTURE, kind) + ObjectLists_Count(EVENT_GESTURE, GESTURE_GLOBAL_BASE + kind);
    return count;
}

void Gesture_FindInstances(int32_t number, float x, float y, std::vector<int32_t>& list, bool append)
{
    if (!append) list.clear();
    ListContext context{&list, append, 0.0f, 0.0f};
    // The window point is mapped once through the topmost port under it, and every listener is
    // tested against that room point.
    Gesture_MapToRoom(x, y, &context.roomX, &context.roomY);
    // A fresh pass stamp limits the walk to instances the pass accepts.
    Event_ListDispatch(EVENT_GESTURE, number, Event_BeginPass(), CollectInstance, &context);
}

void Gesture_DispatchQueue()
{
    // By index: the queue stays put while handlers run, but is read afresh.
    for (size_t i = 0; i < s_state.events.size(); ++i) {
        const int32_t kind = s_state.events[i].kind;
        // A copy of the list, not a reference, so it stays valid even if the events vector grows
        // while handlers run.
        const std::vector<int32_t> instances = s_state.events[i].instances;
        // Each event opens its own pass, so this stamp applies to that event's instance and global
        // delivery.
        const int64_t stamp = Event_BeginPass();
        // Handlers of both the instance and the global delivery see this map as the event data; it
        // is reset to -1 only after both have run.
        g_DsPoolState.eventDataMapId = s_state.events[i].map;
        for (int32_t id : instances) {
            // Live, made before the pass, and its type (own or inherited) listens.
            CInstance* instance = Instance_FindById(id);
            if (instance != nullptr && instance->IsLive() && Event_InPass(instance, stamp) &&
                instance->object != nullptr && instance->object->HasEvent(EVENT_GESTURE, kind))
                PerformGesture(instance, kind);
        }
        int32_t global = GESTURE_GLOBAL_BASE + kind;
        // Every listener of the global number that is in the pass receives it, whether or not it
        // is in the event's list.
        Event_ListDispatch(EVENT_GESTURE, global, stamp, PerformGlobal, &global);
        g_DsPoolState.eventDataMapId = -1;
    }
}

// Writes the whole queue state under an empty field name.
void GestureEvents_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
