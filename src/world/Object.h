// Object types: the templates instances are made from. Each type names the
// sprite, mask, depth and flags a new instance starts with, its parent, its
// event map (own and inherited handlers), its physics shape, and two lists of
// the instances that belong to it.
//
// Types come from the "OBJT" chunk and live in the object table, keyed by
// object index, for the whole run. One extra type, the internal object, is
// appended after the loaded ones for the runner's own auxiliary instances.
// Parent links are resolved once at load: after Object_ResolveParents every
// type's event map holds the handlers it inherits, so dispatch makes one map
// lookup per event and never walks the parent chain.
#pragma once
#include "core/CHashMap.h"
#include "core/PtrList.h"
#include "world/Event.h"

#include <cstdint>

class CInstance;
class ChunkReader;

enum ObjectFlags : uint32_t {
    OBJECT_SOLID = 0x1,
    OBJECT_VISIBLE = 0x2,
    OBJECT_PERSISTENT = 0x4,
    OBJECT_COLLISION_PARTICIPANT = 0x8,  // has a Collision event or is the target of one
    OBJECT_TREE_USE = 0x10,              // its instances may enter the collision tree
    OBJECT_QUERIED = 0x20,               // named by a collision query
    OBJECT_COLLISIONS_INHERITED = 0x40,  // inherited Collision events resolved
};
constexpr uint32_t OBJECT_DEFAULT_FLAGS = OBJECT_VISIBLE | OBJECT_TREE_USE;

// Parent indices at or above this name no type.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;

struct ObjectInstanceList;

// A list of instances, appended at the end. Each node is also on its
// instance's own chain of nodes (one per list it is in), so that the instance
// leaves a list without a search of the list. An instance carries the nodes of
// its own type's two lists (CInstance::ownTypeNodes), which every instance is
// in; the lists of further ancestors take nodes from the memory manager.
struct ObjectInstanceNode {
    ObjectInstanceNode* next = nullptr;
    ObjectInstanceNode* prev = nullptr;
    CInstance* instance = nullptr;
    ObjectInstanceList* list = nullptr;            // the list holding the node; null: a carried node unused
    ObjectInstanceNode* nextOfInstance = nullptr;  // the instance's next node
};

struct ObjectInstanceList {
    ObjectInstanceNode* first = nullptr;
    ObjectInstanceNode* last = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Removes the instance's node from the list (found on the instance's own
    // chain, as short as the lists it is in); false when it is not listed.
    bool Remove(CInstance* instance);
    void Clear();
};

using ObjectChildMap = HashMap<int32_t, class CObject*>;

class CObject {
public:
    char* name = nullptr;  // owned; null when empty
    CObject* parent = nullptr;
    ObjectChildMap* children = nullptr;  // types whose parent this is (not owned)
    EventMap* events = nullptr;          // own and inherited handlers
    float* physicsPoints = nullptr;      // physicsPointCount pairs (x, y)
    bool usesPhysics = false;
    bool physicsSensor = false;
    bool physicsStartsAwake = true;
    bool physicsKinematic = false;
    int32_t physicsShapeKind = 0;
    int32_t physicsGroup = 0;
    float physicsDensity = 0.0f;
    float physicsRestitution = 0.0f;
    float physicsLinearDamping = 0.0f;
    float physicsAngularDamping = 0.0f;
    float physicsFriction = 0.2f;
    int32_t physicsPointCount = 0;
    ObjectInstanceList instances;                 // own instances
    ObjectInstanceList instancesWithDescendants;  // of this type and every descendant
    uint32_t flags = OBJECT_DEFAULT_FLAGS;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    int32_t objectIndex = 0;

    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Clears the type and fills it from the record at a file offset (the name
    // is set by the caller); false (the reader failed) when the record, its
    // shape points or its event table do not lie inside the file.
    bool Load(ChunkReader& chunk, uint32_t recordOffset, int formatVersion);
    void Clear();
    void SetName(const char* text);
    // Keeps the given manager-allocated text itself.
    void TakeName(char* text);

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    bool HasAncestor(int32_t index) const;
    void MarkQueried();

    CEvent* FindEvent(int32_t type, int32_t number) const;
    CEvent* FindOwnEvent(int32_t type, int32_t number) const;
    bool HasEvent(int32_t type, int32_t number) const { return FindEvent(type, number) != nullptr; }
    void RemoveInheritedEvents();
    void MergeAncestorEvents();
    void InheritCollisionEvents();

private:
    // The parts of a record: the header, the physics block (format 6 on;
    // it moves the event table, whose offset it updates) and the event table.
    void LoadHeader(ChunkReader& chunk, uint64_t record);
    bool LoadPhysics(ChunkReader& chunk, uint64_t record, int formatVersion, uint64_t* eventTable);
    bool LoadEvents(ChunkReader& chunk, uint64_t eventTable);
    void ExpandCollision(CEvent* event, CObject* target);
    void DeleteOwnEvents();

    // The handlers this type's record defined (a handler can sit in the map
    // under several keys once collision events are expanded).
    PtrList<CEvent> m_ownEvents;
};

// The object table: made empty.
void Object_Init();
// Every type freed and the table made empty again (before a load).
void Object_Reset();
// The "OBJT" chunk reader; the record layout follows the header's format version.
bool Object_Load(ChunkReader& chunk, int formatVersion);
bool Object_Prepare();
bool Object_Exists(int32_t index);
CObject* Object_Data(int32_t index);
int32_t Object_Find(const char* name);
const char* Object_GetName(int32_t index);
int32_t Object_Add();
// Refuses (false) while an instance still uses the type (listed, deactivated,
// or with a change into or out of it queued); otherwise the type is
// forgotten, its children lose their parent, and the inheritance of the
// remaining types is resolved again so that no map keeps its handlers.
bool Object_Delete(int32_t index);
void Object_ClearInstanceLists();
void Object_Free();
// Parent pointers, children maps, inherited events and collision expansion.
// A parent cycle is broken first, with a warning naming the types.
void Object_ResolveParents();

// One more than the highest index ever handed out.
int32_t Object_Count();
int32_t Object_InternalIndex();

// The table itself: null before Object_Init. Visit it in table order
// (bucket by bucket, each first to last) with Object_ForEach.
extern CHashMap<CObject>* g_ObjectHash;

template <typename F>
void Object_ForEach(F&& f)
{
    if (g_ObjectHash) g_ObjectHash->ForEach([&f](int32_t, CObject* object) { f(object); });
}

