/*
 * Keeps the table of object types by index and, for each type, its instance lists and its handler
 * map. Object_Load builds a CObject from each record, resolves parent links, breaks parent loops,
 * merges each type's ancestors' handlers into its map and then expands collision handlers to the
 * target's descendants; finally an internal type is appended at the next index. An instance sits
 * in a type's instances list and in the instancesWithDescendants list of the type and of each of
 * its ancestors, through nodes chained both in the list and on the instance. Object_Delete undoes
 * all inheritance and rebuilds it without the deleted type.
 */
#include "world/Object.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "core/GameChunk.h"
#include "world/Instance.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Created by Object_Init and null again after Object_Free; Object_Data returns null while the
// table is null.
CHashMap<CObject>* g_ObjectHash = nullptr;

namespace {

// After a load objectCount is one past the internal type's index. It also bounds every walk up a
// parent chain, so it must be set before parents are resolved.
struct ObjectState {
    int32_t objectCount = 0;
    int32_t internalIndex = 0;
};
constinit ObjectState s_state;
KILN_STATE_TYPE(ObjectState, objectCount, internalIndex)

constexpr int32_t kObjectBuckets = 512;
constexpr int32_t kChildSlots = 4;
constexpr int32_t kEventSlots = 8;

// 64 bytes hold the prefix and any int32 index, so the generated name is never cut short.
void NameInternal(CObject* object, int32_t index)
{
    char name[64];
    std::snprintf(name, sizeof(name), "__VTInternalObject__%d", index);
    object->SetName(name);
}

// A type's name for messages: its name, or its index when it has none.
std::string Describe(const CObject* object)
{
    // name is null for a type whose name was empty, since SetName stores null for that.
    if (object->name) return object->name;
    return "object " + std::to_string(object->objectIndex);
}

}  // namespace

// ---------------------------------------------------------------- instance lists

namespace {

// Takes a node off its instance's chain.
void LeaveInstanceChain(ObjectInstanceNode* node)
{
    // Walking through the link pointer makes removing the head and removing a later node the same
    // assignment; a node that is not in the chain leaves it untouched.
    ObjectInstanceNode** link = &node->instance->typeNodes;
    while (*link && *link != node)
        link = &(*link)->nextOfInstance;
    if (*link) *link = node->nextOfInstance;
}

}  // namespace

namespace {

// A node for one more list of the instance: one it carries when free, else
// one from the memory manager.
ObjectInstanceNode* TakeTypeNode(CInstance* instance)
{
    // A carried node is free while its list is null, which ReleaseTypeNode sets back instead of
    // freeing it.
    for (ObjectInstanceNode& carried : instance->ownTypeNodes)
        if (carried.list == nullptr) return &carried;
    // When this allocation fails, Append returns without adding the instance.
    return static_cast<ObjectInstanceNode*>(
        MemoryManager::Alloc(sizeof(ObjectInstanceNode), __FILE__, __LINE__, false));
}

void ReleaseTypeNode(ObjectInstanceNode* node)
{
    CInstance* instance = node->instance;
    // Carried nodes are part of the instance, so they are marked free and never handed to
    // MemoryManager::Free.
    if (node == &instance->ownTypeNodes[0] || node == &instance->ownTypeNodes[1])
        node->list = nullptr;
    else
        MemoryManager::Free(node);
}

}  // namespace

void ObjectInstanceList::Append(CInstance* instance)
{
    ObjectInstanceNode* node = TakeTypeNode(instance);
    if (!node) return;
    node->next = nullptr;
    node->prev = last;
    node->instance = instance;
    node->list = this;
    // The instance's chain links one node for each list it is on, which lets Remove find the node
    // without scanning the list.
    node->nextOfInstance = instance->typeNodes;
    instance->typeNodes = node;
    (last ? last->next : first) = node;
    last = node;
    ++count;
}

// Searches the instance's chain for the node belonging to this list, so the cost depends on the
// number of lists the instance is on, not on the list's length; false when the instance is not on
// this list.
bool ObjectInstanceList::Remove(CInstance* instance)
{
    ObjectInstanceNode** link = &instance->typeNodes;
    while (*link && (*link)->list != this)
        link = &(*link)->nextOfInstance;
    ObjectInstanceNode* found = *link;
    if (!found) return false;
    *link = found->nextOfInstance;
    (found->prev ? found->prev->next : first) = found->next;
    (found->next ? found->next->prev : last) = found->prev;
    // Released only after it is unlinked from both the list and the instance's chain.
    ReleaseTypeNode(found);
    --count;
    return true;
}

void ObjectInstanceList::Clear()
{
    for (ObjectInstanceNode* node = first; node;) {
        // next is read before the node is released, since a released node may be freed.
        ObjectInstanceNode* next = node->next;
        LeaveInstanceChain(node);
        ReleaseTypeNode(node);
        node = next;
    }
    first = last = nullptr;
    count = 0;
}

// ---------------------------------------------------------------- CObject

CObject::CObject(int32_t index) : objectIndex(index)
{
    // The maps are made once here and only emptied by Clear, so Load can reuse them.
    children = new ObjectChildMap(kChildSlots);
    events = new EventMap(kEventSlots);
}

CObject::~CObject()
{
    // Clear frees the name, empties the lists and deletes the owned events while the maps still
    // exist.
    Clear();
    delete events;
    delete children;
    MemoryManager::Free(physicsPoints);
}

// Only events this type loaded are deleted; the map also holds handlers inherited from other
// types, which stay with those types.
void CObject::DeleteOwnEvents()
{
    for (CEvent* event : m_ownEvents)
        delete event;
    m_ownEvents.Clear();
}

// Physics fields are not touched here; LoadPhysics resets them.
void CObject::Clear()
{
    spriteIndex = -1;
    depth = 0;
    parent = nullptr;
    flags = OBJECT_DEFAULT_FLAGS;
    parentIndex = -1;
    maskIndex = -1;
    MemoryManager::Free(name);
    name = nullptr;
    instances.Clear();
    instancesWithDescendants.Clear();
    // The map is emptied before the events are deleted, so it never holds freed pointers.
    events->Clear();
    DeleteOwnEvents();
}

void CObject::SetName(const char* text)
{
    MemoryManager::Free(name);
    // An empty string is stored as null, so Describe falls back to the index.
    name = text && *text ? String_Duplicate(text) : nullptr;
}

void CObject::TakeName(char* text)
{
    MemoryManager::Free(name);
    // Takes ownership of text, which is later released with MemoryManager::Free.
    name = text;
}

bool CObject::Load(ChunkReader& c, uint32_t rec, int formatVersion)
{
    Clear();
    LoadHeader(c, rec);
    // Without a physics block, the event table follows the header fields at offsets 4 to 28;
    // LoadPhysics moves it past its block.
    uint64_t eventTable = uint64_t(rec) + 32;
    // LoadHeader returns nothing, so its read errors show up only through c.Failed, checked here.
    if (!LoadPhysics(c, rec, formatVersion, &eventTable) || c.Failed()) return false;
    return LoadEvents(c, eventTable);
}

void CObject::LoadHeader(ChunkReader& c, uint64_t r)
{
    // Offset 0 holds the name reference, which Object_Load reads itself. Example: 0x80000005
    // becomes 5, while 0xFFFFFFFF keeps its top bit and stays -1.
    int32_t sprite = static_cast<int32_t>(c.FileU32(r + 4));
    // The top bit only belongs to the index when bits 28 to 30 are set too.
    if ((static_cast<uint32_t>(sprite) & 0x70000000u) == 0)
        sprite = static_cast<int32_t>(static_cast<uint32_t>(sprite) & 0x7FFFFFFFu);
    spriteIndex = sprite;
    // Only the three flags the record sets are cleared; the other flags keep the values Clear gave
    // them.
    flags &= ~(OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT);
    if (c.FileU32(r + 8)) flags |= OBJECT_VISIBLE;
    if (c.FileU32(r + 12)) flags |= OBJECT_SOLID;
    depth = static_cast<int32_t>(c.FileU32(r + 16));
    if (c.FileU32(r + 20)) flags |= OBJECT_PERSISTENT;
    parentIndex = static_cast<int32_t>(c.FileU32(r + 24));
    maskIndex = static_cast<int32_t>(c.FileU32(r + 28));
}

bool CObject::LoadPhysics(ChunkReader& c, uint64_t r, int formatVersion, uint64_t* eventTable)
{
    usesPhysics = physicsSensor = physicsKinematic = false;
    physicsStartsAwake = true;
    physicsShapeKind = physicsGroup = 0;
    physicsDensity = physicsRestitution = physicsLinearDamping = physicsAngularDamping = 0.0f;
    physicsFriction = 0.2f;
    physicsPointCount = 0;
    MemoryManager::Free(physicsPoints);
    physicsPoints = nullptr;
    // Older records have no physics block: their event table follows the header.
    if (formatVersion < 6) return true;

    usesPhysics = c.FileU32(r + 32) != 0;
    physicsSensor = c.FileU32(r + 36) != 0;
    physicsShapeKind = static_cast<int32_t>(c.FileU32(r + 40));
    physicsDensity = c.FileF32(r + 44);
    physicsRestitution = c.FileF32(r + 48);
    physicsGroup = static_cast<int32_t>(c.FileU32(r + 52));
    physicsLinearDamping = c.FileF32(r + 56);
    physicsAngularDamping = c.FileF32(r + 60);
    const int32_t points = static_cast<int32_t>(c.FileU32(r + 64));
    uint64_t pointsAt = r + 68;
    // Version 9 inserts friction, awake and kinematic at offsets 68 to 76, which pushes the points
    // to offset 80.
    if (formatVersion >= 9) {
        physicsFriction = c.FileF32(r + 68);
        physicsStartsAwake = c.FileU32(r + 72) != 0;
        physicsKinematic = c.FileU32(r + 76) != 0;
        pointsAt = r + 80;
    }
    if (c.Failed()) return false;
    // A negative count is rejected before it is widened to a byte size, where it would turn into a
    // huge value.
    if (points < 0) return c.Fail("object %d has a negative point count (%d)", objectIndex, points);
    // Each point takes 8 bytes, two floats; the whole range is checked before anything is copied.
    const uint8_t* bytes = c.FileBytes(pointsAt, uint64_t(points) * 8);
    if (!bytes) return false;
    // With no points, physicsPoints stays null.
    if (points > 0) {
        physicsPoints = static_cast<float*>(MemoryManager::Alloc(uint64_t(points) * 8, __FILE__, __LINE__, false));
        if (!physicsPoints) return c.Fail("no memory for the %d shape points of object %d", points, objectIndex);
        std::memcpy(physicsPoints, bytes, size_t(points) * 8);
    }
    physicsPointCount = points;
    *eventTable = pointsAt + uint64_t(points) * 8;
    return true;
}

bool CObject::LoadEvents(ChunkReader& c, uint64_t eventTable)
{
    // List k holds the events of event type k.
    const uint32_t types = c.FileU32(eventTable);
    // The whole offset array is checked before any entry is read.
    if (!c.FileBytes(eventTable + 4, uint64_t(types) * 4)) return false;
    for (uint32_t k = 0; k < types; ++k) {
        // Each list offset is absolute within the file, like each entry offset below.
        const uint32_t list = c.FileU32(eventTable + 4 + uint64_t(k) * 4);
        const uint32_t entries = c.FileU32(list);
        if (!c.FileBytes(uint64_t(list) + 4, uint64_t(entries) * 4)) return false;
        for (uint32_t e = 0; e < entries; ++e) {
            const uint32_t entry = c.FileU32(uint64_t(list) + 4 + uint64_t(e) * 4);
            const int32_t number = static_cast<int32_t>(c.FileU32(entry));
            if (c.Failed()) return false;
            auto* event = new CEvent();
            // Set before Load; it is what separates this type's own handlers from inherited ones
            // in FindOwnEvent and RemoveInheritedEvents.
            event->definingObject = objectIndex;
            if (!event->Load(c, entry + 4)) {
                delete event;
                return false;
            }
            // The event is owned before it enters the map, so a failed Add leaves nothing in the
            // map that points at it.
            if (m_ownEvents.Add(event) < 0) {
                delete event;
                return c.Fail("no memory for the events of object %d", objectIndex);
            }
            events->Insert(Event_Key(static_cast<int32_t>(k), number), event);
        }
    }
    return !c.Failed();
}

void CObject::AddInstance(CInstance* instance)
{
    instances.Append(instance);
    // objectCount + 1 bounds the walk, so it ends even if a parent loop remained.
    int32_t guard = s_state.objectCount + 1;
    // Example: with C a child of B and B a child of A, an instance of C joins C's instances, then
    // the instancesWithDescendants lists of C, B and A.
    for (CObject* type = this; type && guard-- > 0; type = type->parent)
        type->instancesWithDescendants.Append(instance);
}

void CObject::RemoveInstance(CInstance* instance)
{
    // Remove returns false for a list the instance is not on, and that result is ignored, so
    // removing an absent instance does nothing.
    instances.Remove(instance);
    int32_t guard = s_state.objectCount + 1;
    for (CObject* type = this; type && guard-- > 0; type = type->parent)
        type->instancesWithDescendants.Remove(instance);
}

bool CObject::HasAncestor(int32_t index) const
{
    // Parent chains are free of cycles after loading; the bound keeps a walk
    // finite whatever a run-time change did.
    int32_t guard = s_state.objectCount + 1;
    for (int32_t p = parentIndex; p >= 0 && guard-- > 0;) {
        if (p == index) return true;
        CObject* type = Object_Data(p);
        // A parent index that names no type ends the walk with false.
        if (!type) return false;
        p = type->parentIndex;
    }
    return false;
}

void CObject::MarkQueried()
{
    // A type that is already queried, or is a collision participant, stops the descent, so each
    // subtree is marked only once.
    if (flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_QUERIED)) return;
    flags |= OBJECT_QUERIED;
    children->ForEach([](ObjectChildMap::Element& e) { e.value->MarkQueried(); });
}

CEvent* CObject::FindEvent(int32_t type, int32_t number) const
{
    const EventMap::Element* e = events->Find(Event_Key(type, number));
    return e ? e->value : nullptr;
}

CEvent* CObject::FindOwnEvent(int32_t type, int32_t number) const
{
    CEvent* event = FindEvent(type, number);
    return event && event->definingObject == objectIndex ? event : nullptr;
}

void CObject::RemoveInheritedEvents()
{
    // Keys are gathered first and removed after the walk, so the map is not changed while ForEach
    // runs.
    std::vector<int64_t> inherited;
    events->ForEach([&](EventMap::Element& e) {
        if (e.value->definingObject != objectIndex) inherited.push_back(e.key);
    });
    for (int64_t key : inherited)
        events->Remove(key);
}

void CObject::MergeAncestorEvents()
{
    int32_t guard = s_state.objectCount + 1;
    // Walks from the nearest ancestor upwards, and a key is added only when it is missing. A
    // type's own handlers therefore win, and a parent's handler wins over a grandparent's. The map
    // stores the same CEvent pointer, which stays owned by the type that loaded it.
    for (CObject* ancestor = parentIndex >= 0 ? Object_Data(parentIndex) : nullptr; ancestor && guard-- > 0;
         ancestor = ancestor->parentIndex >= 0 ? Object_Data(ancestor->parentIndex) : nullptr) {
        ancestor->events->ForEach([this](EventMap::Element& e) {
            if (!events->Find(e.key)) events->Insert(e.key, e.value);
        });
    }
}

void CObject::ExpandCollision(CEvent* event, CObject* target)
{
    // Depth-first over the target's descendants. A descendant that already has a handler for this
    // key is neither given this event nor expanded further, so the nearest handler covers its own
    // subtree.
    std::vector<CObject*> pending{target};
    while (!pending.empty()) {
        CObject* type = pending.back();
        pending.pop_back();
        type->children->ForEach([&](ObjectChildMap::Element& e) {
            const int64_t key = Event_Key(EVENT_COLLISION, e.value->objectIndex);
            if (events->Find(key)) return;
            events->Insert(key, event);
            pending.push_back(e.value);
        });
    }
}

void CObject::InheritCollisionEvents()
{
    // The flag makes each type do this once; Object_Delete clears it to force a rebuild.
    if (flags & OBJECT_COLLISIONS_INHERITED) return;
    // Ancestors first, from the top of the chain down.
    std::vector<CObject*> chain;
    // Collects the type and its ancestors up to the first one already done; the size check stops a
    // looping chain.
    for (CObject* type = this; type && !(type->flags & OBJECT_COLLISIONS_INHERITED); type = type->parent) {
        if (static_cast<int32_t>(chain.size()) > s_state.objectCount) break;
        chain.push_back(type);
    }
    // Runs from the top ancestor down, so each parent is fully expanded before its child copies
    // from it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CObject* type = *it;
        std::vector<std::pair<CEvent*, CObject*>> collected;
        type->events->ForEach([&](EventMap::Element& e) {
            if (Event_KeyType(e.key) != EVENT_COLLISION) return;
            CObject* target = Object_Data(Event_KeyNumber(e.key));
            // Targets without children are skipped, since expanding them would add nothing.
            if (target && target->children->Count() > 0) collected.emplace_back(e.value, target);
        });
        for (auto& [event, target] : collected)
            type->ExpandCollision(event, target);
        if (CObject* parentType = type->parent) {
            // Copies the parent's collision handlers, expanded ones included, for keys this type
            // lacks and targets that still exist.
            parentType->events->ForEach([type](EventMap::Element& e) {
                if (Event_KeyType(e.key) == EVENT_COLLISION && Object_Exists(Event_KeyNumber(e.key)) &&
                    !type->events->Find(e.key))
                    type->events->Insert(e.key, e.value);
            });
        }
        type->flags |= OBJECT_COLLISIONS_INHERITED;
    }
}

// ---------------------------------------------------------------- the table

void Object_Init()
{
    // An existing table is kept; only the count is reset.
    if (!g_ObjectHash) g_ObjectHash = new CHashMap<CObject>(kObjectBuckets);
    s_state.objectCount = 0;
}

void Object_Reset()
{
    Object_Free();
    Object_Init();
}

namespace {

// Parent pointers must not form a loop, or every walk up the chain would
// never end: the link that closes a loop is dropped, with a warning.
void BreakParentCycles()
{
    // Indexed by objectIndex and grown on demand by stateOf for indices past the count.
    std::vector<uint8_t> state(static_cast<size_t>(s_state.objectCount) + 1, 0);  // 1 on the path, 2 done
    auto stateOf = [&](CObject* type) -> uint8_t& {
        const size_t at = static_cast<size_t>(type->objectIndex);
        if (at >= state.size()) state.resize(at + 1, 0);
        return state[at];
    };
    Object_ForEach([&](CObject* start) {
        std::vector<CObject*> path;
        CObject* type = start;
        while (type && stateOf(type) == 0) {
            stateOf(type) = 1;
            path.push_back(type);
            type = type->parent;
        }
        // Reaching a type marked 1 means the walk came back onto its own path; reaching one marked
        // 2 means it joined a chain that was already checked.
        if (type && stateOf(type) == 1) {
            // Example: parents A to B to C to A, starting at A, give the path A, B, C and the loop
            // text "A -> B -> C -> A"; C loses its parent.
            CObject* last = path.back();
            std::string loop;
            bool inLoop = false;
            for (CObject* member : path) {
                inLoop = inLoop || member == type;
                if (inLoop) loop += Describe(member) + " -> ";
            }
            loop += Describe(type);
            g_DebugConsole->Output("Warning: the object parents form a loop (%s); %s no longer has a parent\n",
                                   loop.c_str(), Describe(last).c_str());
            // The link is cut on both sides, so downward walks through children end as well.
            type->children->Remove(last->objectIndex);
            last->parent = nullptr;
            last->parentIndex = -1;
        }
        for (CObject* member : path)
            stateOf(member) = 2;
    });
}

}  // namespace

void Object_ResolveParents()
{
    Object_ForEach([](CObject* type) {
        const int32_t p = type->parentIndex;
        // An index outside the range, or one naming no type, leaves the type without a parent
        // pointer.
        if (p < 0 || p >= OBJECT_INDEX_LIMIT) return;
        CObject* parentType = Object_Data(p);
        if (!parentType) return;
        type->parent = parentType;
        parentType->children->Insert(type->objectIndex, type);
    });
    // Loops are broken before the merges below, which follow parentIndex.
    BreakParentCycles();

    const int64_t t0 = Timing_Time();
    // Every type is merged before any collision expansion, so the expansion sees each type's
    // inherited handlers.
    Object_ForEach([](CObject* type) { type->MergeAncestorEvents(); });
    Object_ForEach([](CObject* type) { type->InheritCollisionEvents(); });
    const int64_t t1 = Timing_Time();
    g_OutputConsole->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(t1 - t0));
}

bool Object_Load(ChunkReader& c, int formatVersion)
{
    if (!g_ObjectHash) Object_Init();
    const uint32_t count = c.U32(0);
    // The count is followed by one 4-byte record offset per type; CountFits checks that the whole
    // array is inside the chunk.
    if (!c.CountFits(4, count, 4)) return false;
    // The count must stay below the limit, leaving room for the internal type at index count.
    if (count >= static_cast<uint32_t>(OBJECT_INDEX_LIMIT))
        return c.Fail("%u object types are more than the %d the runner supports", count, OBJECT_INDEX_LIMIT);
    // Set before parents are resolved, since the walk guards and BreakParentCycles depend on it.
    s_state.objectCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = c.U32(4 + uint64_t(i) * 4);
        // A zero offset is an empty slot: no type exists at that index and Object_Data returns
        // null for it.
        if (rec == 0) continue;
        auto* type = new CObject(static_cast<int32_t>(i));
        const char* name = c.String(c.FileU32(rec));
        if (c.Failed() || !type->Load(c, rec, formatVersion)) {
            delete type;
            return false;
        }
        // The name is set after Load because Load begins with Clear, which frees the name.
        type->SetName(name);
        g_ObjectHash->Insert(static_cast<int32_t>(i), type);
    }
    Object_ResolveParents();

    // Added after resolution, so the internal type has no parent and no inherited handlers.
    auto* internal = new CObject(static_cast<int32_t>(count));
    NameInternal(internal, static_cast<int32_t>(count));
    g_ObjectHash->Insert(static_cast<int32_t>(count), internal);
    s_state.internalIndex = static_cast<int32_t>(count);
    s_state.objectCount = static_cast<int32_t>(count) + 1;
    return true;
}

bool Object_Prepare()
{
    g_StartupConsole->Output("Preparing %d objects:\n", s_state.objectCount);
    return true;
}

CObject* Object_Data(int32_t index) { return g_ObjectHash ? g_ObjectHash->Find(index) : nullptr; }

bool Object_Exists(int32_t index) { return Object_Data(index) != nullptr; }

int32_t Object_Find(const char* name)
{
    int32_t found = -1;
    if (!name) return found;
    Object_ForEach([&](CObject* type) {
        // found < 0 keeps the first match the walk meets.
        if (found < 0 && type->name && std::strcmp(type->name, name) == 0) found = type->objectIndex;
    });
    return found;
}

const char* Object_GetName(int32_t index)
{
    CObject* type = Object_Data(index);
    // A missing type gives "<undefined>"; a type with no name gives null.
    return type ? type->name : "<undefined>";
}

int32_t Object_Add()
{
    if (!g_ObjectHash) Object_Init();
    // The new index is the current count, so after a load it comes after the internal type.
    const int32_t index = s_state.objectCount;
    auto* type = new CObject(index);
    NameInternal(type, index);
    g_ObjectHash->Insert(index, type);
    ++s_state.objectCount;
    return index;
}

bool Object_Delete(int32_t index)
{
    CObject* type = Object_Data(index);
    if (!type) return false;
    // Instances outside the type's lists still point at it: deactivated ones
    // and those whose change into or out of it is queued.
    bool used = type->instances.count > 0;
    // Every instance id is scanned, not only the type's lists.
    InstanceIdMap().ForEach([&](int32_t, CInstance* instance) {
        used = used || instance->object == type || instance->objectBeforeChange == type;
    });
    for (CInstance* instance : g_World.objectChanges)
        used = used || instance->object == type || instance->objectBeforeChange == type;
    if (used) return false;
    // Other maps hold this type's handlers (inherited) and its children point
    // at it: take every inherited handler out while the owners still exist,
    // detach the type, then resolve inheritance again without it.
    Object_ForEach([](CObject* t) {
        // Every type drops its inherited handlers first, since some of them may be the deleted
        // type's events, which are freed below.
        t->RemoveInheritedEvents();
        t->flags &= ~OBJECT_COLLISIONS_INHERITED;
    });
    if (type->parent) type->parent->children->Remove(index);
    // The children keep parentIndex set to the deleted index; Object_Data finds nothing there, so
    // the merge below stops at them.
    type->children->ForEach([](ObjectChildMap::Element& e) { e.value->parent = nullptr; });
    g_ObjectHash->Remove(index);
    delete type;
    // Inheritance is rebuilt in the same order as after a load: merges first, then collision
    // expansion.
    Object_ForEach([](CObject* t) { t->MergeAncestorEvents(); });
    Object_ForEach([](CObject* t) { t->InheritCollisionEvents(); });
    return true;
}

void Object_ClearInstanceLists()
{
    Object_ForEach([](CObject* type) {
        // Clear also unlinks each node from its instance's chain.
        type->instances.Clear();
        type->instancesWithDescendants.Clear();
    });
}

void Object_Free()
{
    if (g_ObjectHash) {
        // The internal type is taken out and deleted before the table itself is deleted.
        if (CObject* internal = g_ObjectHash->Find(s_state.internalIndex)) {
            g_ObjectHash->Remove(s_state.internalIndex);
            delete internal;
        }
        delete g_ObjectHash;
        g_ObjectHash = nullptr;
    }
    s_state.objectCount = 0;
    s_state.internalIndex = 0;
}

int32_t Object_Count() { return s_state.objectCount; }
int32_t Object_InternalIndex() { return s_state.internalIndex; }

void Object_WriteState(StateFields& out)
{
    out.Add("", s_state);
    out.Add("g_ObjectHash", g_ObjectHash);
}
