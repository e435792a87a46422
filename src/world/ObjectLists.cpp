/*
 * Keeps a fixed table of growable index arrays, one per event type and number, and a collision
 * pair set that lives for the whole process. ObjectLists_Build fills the arrays from each type's
 * event map through HasEvent, so inherited handlers count too. It then calls CreateColPairs. Each
 * array keeps its capacity across rebuilds and is freed only by ObjectLists_Free. The pair set is
 * a function-local static keyed by PairKey, so (a, b) and (b, a) are one entry.
 */
#include "world/ObjectLists.h"

#include "core/Console.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "world/World.h"
#include "world/Object.h"

namespace {

constexpr int kTypes = EVENT_TYPE_COUNT;
constexpr int kNumbers = 256;
constexpr int32_t kListGrowth = 5;

struct ObjectEventList {
    int32_t count;
    int32_t capacity;
    // Manager-allocated; count is reset on each rebuild but the memory is kept and reused.
    int32_t* objects;
};
KILN_STATE_TYPE(ObjectEventList, count, capacity, objects)

ObjectEventList s_lists[kTypes][kNumbers];

struct PairTraits {
    static uint32_t Hash(int64_t pair)
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(pair) * 0x9E3779B97F4A7C55ull) >> 32);
    }
    static bool Equal(int64_t a, int64_t b) { return a == b; }
};
using PairSet = HashMap<int64_t, int64_t, PairTraits>;

PairSet& Pairs()
{
    // Built on first use with an initial size of 8, then grows as pairs are inserted.
    static PairSet pairs(8);
    return pairs;
}

int64_t PairKey(int32_t a, int32_t b)
{
    // Ordering the two indices makes the key symmetric: (3, 7) and (7, 3) both give hi 7, lo 3, so
    // the key is (7 << 32) | 3. The casts to uint32_t keep the low word from sign-extending into
    // the high word.
    const int32_t hi = a > b ? a : b;
    const int32_t lo = a > b ? b : a;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo));
}

void Append(ObjectEventList& list, int32_t object)
{
    // Grows by five slots at a time. If ReAlloc returns null, the old array and capacity stay as
    // they were and the object is not added.
    if (list.count == list.capacity) {
        const int32_t capacity = list.capacity + kListGrowth;
        void* grown = MemoryManager::ReAlloc(list.objects, sizeof(int32_t) * uint64_t(capacity), __FILE__, __LINE__);
        if (!grown) return;
        list.objects = static_cast<int32_t*>(grown);
        list.capacity = capacity;
    }
    list.objects[list.count++] = object;
}

struct Row {
    int32_t type;
    int32_t highest;
};
// Keyboard, mouse and other rows stop at 128: higher key codes have no lists.
constexpr Row kRows[] = {{EVENT_CREATE, 0},     {EVENT_DESTROY, 0},      {EVENT_ALARM, 12},    {EVENT_STEP, 16},
                         {EVENT_KEYBOARD, 128}, {EVENT_MOUSE, 128},      {EVENT_OTHER, 128},   {EVENT_DRAW, 77},
                         {EVENT_KEYPRESS, 128}, {EVENT_KEYRELEASE, 128}, {EVENT_GESTURE, 128}, {EVENT_PRE_CREATE, 0}};

}  // namespace

void ObjectLists_Build()
{
    // Every index below the count is tried, and indices that name no type are skipped. Because the
    // inner loop runs in index order, each list comes out in ascending order.
    const int32_t objects = Object_Count();
    for (const Row& row : kRows) {
        // Clears all 256 numbers of the row, not only those up to highest, so numbers above
        // highest stay empty.
        for (int n = 0; n < kNumbers; ++n)
            s_lists[row.type][n].count = 0;
        for (int32_t n = 0; n <= row.highest; ++n) {
            for (int32_t i = 0; i < objects; ++i) {
                CObject* type = Object_Data(i);
                if (type && type->HasEvent(row.type, n)) Append(s_lists[row.type][n], i);
            }
        }
    }
    // Collision lists are emptied and not filled here. Collision data comes from the type flags
    // and pairs set by CreateColPairs.
    for (int n = 0; n < kNumbers; ++n)
        s_lists[EVENT_COLLISION][n].count = 0;
    CreateColPairs();
}

int32_t ObjectLists_Count(int32_t type, int32_t number)
{
    // Rejects any type or number outside the table, so callers may pass raw event keys.
    if (type < 0 || type >= kTypes || number < 0 || number >= kNumbers) return 0;
    return s_lists[type][number].count;
}

int32_t ObjectLists_Get(int32_t type, int32_t number, int32_t i)
{
    if (i < 0 || i >= ObjectLists_Count(type, number)) return -1;
    return s_lists[type][number].objects[i];
}

void ObjectLists_Free()
{
    for (auto& row : s_lists) {
        for (ObjectEventList& list : row) {
            MemoryManager::Free(list.objects);
            // Zeroes the count, capacity and pointer, so a later Build starts from empty arrays.
            list = ObjectEventList{};
        }
    }
    Pairs().Clear();
}

void CreateColPairs()
{
    const int64_t t0 = Timing_Time();
    const int32_t objects = Object_Count();
    bool physics = false;
    // Stops at the first type that uses physics.
    for (int32_t i = 0; i < objects && !physics; ++i) {
        CObject* type = Object_Data(i);
        physics = type && type->usesPhysics;
    }
    // Pairs are recorded when a type uses physics or when bit 57 of the rule feature flags is set.
    // The participant flags are set either way.
    const bool recordPairs = physics || ((g_World.rules.featureFlags >> 57) & 1) != 0;
    int32_t participants = 0;
    for (int32_t i = 0; i < objects; ++i) {
        CObject* type = Object_Data(i);
        if (!type) continue;
        bool counted = false;
        type->events->ForEach([&](EventMap::Element& e) {
            // The key number of a collision event is the target's object index.
            if (Event_KeyType(e.key) != EVENT_COLLISION) return;
            type->flags |= OBJECT_COLLISION_PARTICIPANT;
            // Counts a type at most once, however many collision events it has, and only when
            // pairs are recorded.
            if (recordPairs && !counted) {
                counted = true;
                ++participants;
            }
            const int32_t targetIndex = Event_KeyNumber(e.key);
            CObject* target = Object_Data(targetIndex);
            // A target index that names no type gets no flag and no pair, but the owner's flag is
            // already set.
            if (!target) return;
            target->flags |= OBJECT_COLLISION_PARTICIPANT;
            if (recordPairs) Pairs().Insert(PairKey(i, targetIndex), 0);
        });
    }
    const int64_t t1 = Timing_Time();
    g_OutputConsole->Output("CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d "
                            "resizes %d final size %d\n",
                            static_cast<double>((t1 - t0) / 1000) / 1000.0, static_cast<long long>(t1 - t0), objects, 0,
                            participants, 0, Pairs().Count());
}

int32_t CollisionPairs_Count() { return Pairs().Count(); }

bool CollisionPairs_Contains(int32_t a, int32_t b) { return Pairs().Find(PairKey(a, b)) != nullptr; }

void ObjectLists_WriteState(StateFields& out)
{
    out.Add("s_lists", s_lists);
}
