/*
 * Implements script objects and the collector's root container. Members map variable ids to cells
 * drawn from the RValue pool, beside an optional fixed slot array, and reads fall back one level
 * to the prototype's map. Writes always land in the object's own map, seeded with a copy of any
 * inherited value. The collector marks through Mark, MarkThis and MarkChildren and releases
 * through the Free family. The root container keeps a hash set of objects alive, with single and
 * batch add, remove, shrink and reserve operations. Bulk loading moves prepared member values
 * straight into cells.
 */
#include "core/VTObject.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/GCState.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ObjectBulk.h"
#include "core/ScriptRef.h"
#include "core/WeakRef.h"
#include "script/Variable.h"

#include <cstring>
#include <new>

VTObjectBase* g_GlobalStruct = nullptr;

namespace {

// A member cell of this object's default kind.
RValue* NewCell(int32_t kind)
{
    // Cells come from the RValue pool and go back through RValuePool_ReturnCell, as
    // ReleaseAndReturnCell does.
    RValue* cell = RValuePool_Alloc();
    cell->v64 = 0;
    cell->flags = 0;
    // The kind is the object's default member kind; the root container, for example, passes
    // KIND_UNSET.
    cell->kind = static_cast<uint32_t>(kind);
    return cell;
}

void ReleaseAndReturnCell(RValue* cell, GCHandBackRecord* record)
{
    // The value is cleared before the cell returns, so whatever it refers to is released first.
    RValue_Clear(cell);
    RValuePool_ReturnCell(cell, record);
}

bool IsObjectKind(const RValue* v, int32_t objectKind)
{
    return (v->kind & KIND_MASK) == KIND_OBJECT && v->obj != nullptr && v->obj->objectKind == objectKind;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the virtual operations

VTObjectBase::VTObjectBase(int32_t count, int32_t defaultMemberKind)
    : slotCount(count), slotCapacity(count), creationEpoch(GC_GetEpoch()), defaultKind(defaultMemberKind)
{
}

VTObjectBase::~VTObjectBase()
{
    if (memberMap != nullptr) {
        // Map cells go back to the pool one by one before the map itself is deleted.
        memberMap->ForEach([](MemberMap::Element& e) { ReleaseAndReturnCell(e.value, nullptr); });
        delete memberMap;
        memberMap = nullptr;
    }
    if (slots != nullptr) {
        // The whole capacity is cleared here, while marking stops at `slotCount`.
        for (int32_t i = 0; i < slotCapacity; ++i)
            RValue_Clear(&slots[i]);
        MemoryManager::Free(slots);
        slots = nullptr;
    }
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
    prototype = nullptr;
    // An object deleted while still registered must not stay in the collector.
    if (gcSlot != -1) GC_ReleaseObject(this);
}

void VTObjectBase::RegisterWithCollector()
{
    // The table slot becomes the object's bit in mark bitmaps; the destructor uses it to
    // deregister.
    gcSlot = GCObjectTable::Add(this);
    generation = GC_GetCurrentGeneration();
    creationEpoch = GC_GetEpoch();
    GC_NoteSlot(generation, gcSlot);
}

RValue* VTObjectBase::GetMemberRef(int slot)
{
    // Lookup order is the own map, then only the prototype's own map (not its prototype), then
    // GetOwnMember. An id found nowhere therefore gains a new default-kind cell in this object.
    RValue* cell = (memberMap != nullptr) ? FindOwnMember(slot) : nullptr;
    if (cell == nullptr && prototype != nullptr && prototype->memberMap != nullptr) {
        MemberMap::Element* e = prototype->memberMap->Find(slot);
        if (e != nullptr) cell = e->value;
    }
    if (cell == nullptr) cell = GetOwnMember(slot);
    // For a property object, the value returned is a temporary in the argument string pool, not
    // the member cell. Writes through the returned pointer never reach the member.
    if (IsObjectKind(cell, OBJECT_KIND_PROPERTY)) {
        // The property's value, evaluated for this object, in a temporary.
        auto* temp = reinterpret_cast<RValue*>(ArgStringPool_Alloc(sizeof(RValue)));
        temp->v64 = 0;  // fresh scratch memory: set, not assigned
        temp->flags = 0;
        temp->kind = KIND_UNDEFINED;
        // The property is evaluated with `this`, so an inherited property reads the asking object.
        Array_GetElement(temp, cell, this, ARRAY_INDEX_NONE, false, false);
        return temp;
    }
    return cell;
}

RValue* VTObjectBase::GetMemberRefForWrite(int slot)
{
    // Writes never touch the prototype. An inherited value is copied into a new own cell, which
    // then shadows the prototype's member.
    if (memberMap == nullptr) CreateMemberMap();
    MemberMap::Element* e = memberMap->Find(slot);
    if (e != nullptr) return e->value;
    RValue* cell = NewCell(defaultKind);
    if (prototype != nullptr && prototype->memberMap != nullptr) {
        MemberMap::Element* inherited = prototype->memberMap->Find(slot);
        if (inherited != nullptr) {
            // `this` stays rooted while the inherited value is copied; the pop balances the single
            // push.
            GC_PushRoot(this);
            RValue_CopyConstruct(cell, inherited->value);
            GC_PopRoots(1);
        }
    }
    memberMap->Insert(slot, cell);
    return cell;
}

bool VTObjectBase::Mark(uint32_t* bitmap, int bitmapSize)
{
    // Returns false without marking children when GCMark_ObjectHeader declines the object.
    // Otherwise it marks map values and the slot values below both `slotCount` and `slotCapacity`.
    if (!GCMark_ObjectHeader(this, bitmap, bitmapSize)) return false;
    if (memberMap != nullptr) memberMap->ForEach([](MemberMap::Element& e) { GC_MarkRValue(e.value); });
    if (slots != nullptr) {
        for (int32_t i = 0; i < slotCount && i < slotCapacity; ++i)
            GC_MarkRValue(&slots[i]);
    }
    return true;
}

bool VTObjectBase::MarkThis(uint32_t* bitmap, int bitmapSize)
{
    uint32_t epoch = GC_GetEpoch();
    // An object is marked at most once per epoch.
    if (markEpoch >= epoch) return false;
    markEpoch = epoch;
    // Bit gcSlot sits in word gcSlot / 32 at bit gcSlot % 32; slot 37, for example, is word 1, bit
    // 5. Slots outside bitmapSize are skipped.
    if (gcSlot >= 0 && gcSlot < bitmapSize) bitmap[gcSlot / 32] |= 1u << (gcSlot % 32);
    return true;
}

bool VTObjectBase::MarkChildren(uint32_t* bitmap, int bitmapSize)
{
    // Marks only the prototype and the objects and accessors referenced directly, one level deep,
    // through MarkThis. The result is always true.
    if (prototype != nullptr) prototype->MarkThis(bitmap, bitmapSize);
    auto markValue = [bitmap, bitmapSize](RValue* v) {
        uint32_t k = v->kind & KIND_MASK;
        if ((k == KIND_OBJECT || k == KIND_ACCESSOR) && v->obj != nullptr) v->obj->MarkThis(bitmap, bitmapSize);
    };
    if (memberMap != nullptr) memberMap->ForEach([&](MemberMap::Element& e) { markValue(e.value); });
    if (slots != nullptr) {
        for (int32_t i = 0; i < slotCount && i < slotCapacity; ++i)
            markValue(&slots[i]);
    }
    return true;
}

void VTObjectBase::Free(bool keepMap)
{
    // Only Free clears weak references first; FreeDeferred and FreeAndDelete go straight to
    // FreeMembers.
    ClearWeakRefs();
    FreeMembers(keepMap, nullptr);
}

void VTObjectBase::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeMembers(keepMap, record); }

void VTObjectBase::FreeAndDelete(bool keepMap, GCHandBackRecord* record)
{
    FreeMembers(keepMap, record);
    // The object is gone after this call and must not be used by the caller.
    delete this;
}

void VTObjectBase::ClearWeakRefs()
{
    for (int32_t i = 0; i < weakRefCount; ++i) {
        // Every live weak reference loses its target before the array is freed.
        if (weakRefs[i] != nullptr) weakRefs[i]->target = nullptr;
    }
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

void VTObjectBase::GetDisposeMember(RValue* out)
{
    *out = RValue_Unset();
    // Outside the run loop, or when no set "@@Dispose@@" member exists, `out` stays unset.
    if (!g_VTObjectState.runLoopRunning || !HasMember("@@Dispose@@")) return;
    RValue* member = FindMemberByName("@@Dispose@@");
    if (member != nullptr) RValue_CopyConstruct(out, member);
}

void VTObjectBase::SetPrototype(VTObjectBase* object)
{
    prototype = object;
    // Storing a reference to another object is followed by the write barrier, as in AddObject and
    // GC_AddRoot.
    if (object != nullptr) GC_WriteBarrier(this, object);
}

void VTObjectBase::SetClassOnce(VTObjectBase* object, const char* name)
{
    // The class name can be set only once, and the pointer is stored, not copied, so the text must
    // outlive the object.
    if (object == nullptr || (object->flags & OBJFLAG_CLASS_FIXED) != 0) return;
    object->className = name;
    object->flags |= OBJFLAG_CLASS_FIXED;
}

void VTObjectBase::AddWeakRef(CWeakRef* ref)
{
    // The array grows by one entry per call. If reallocation fails, the reference is not recorded
    // and the old array is kept.
    auto* grown = static_cast<CWeakRef**>(MemoryManager::ReAlloc(
        weakRefs, static_cast<uint64_t>(weakRefCount + 1) * sizeof(CWeakRef*), __FILE__, __LINE__));
    if (grown == nullptr) return;
    weakRefs = grown;
    weakRefs[weakRefCount++] = ref;
}

// ---------------------------------------------------------------------------
// Members

void VTObjectBase::CreateMemberMap()
{
    // Every new member map starts with capacity 8 and a zero map tag.
    mapTag = 0;
    memberMap = new MemberMap(8);
}

RValue* VTObjectBase::GetMemberSlot(int slot)
{
    // A slot array serves only the ids it has room for; any other id lives in
    // the member map.
    if (slots != nullptr && slot >= 0 && slot < slotCapacity) return &slots[slot];
    return GetOwnMember(slot);
}

RValue* VTObjectBase::GetOwnMember(int slot)
{
    if (memberMap == nullptr) CreateMemberMap();
    bool inserted = false;
    MemberMap::Element* e = memberMap->FindOrInsert(slot, nullptr, inserted);
    if (e == nullptr) return NewCell(defaultKind);  // the map could not grow
    // FindOrInsert stores a null value for a new key, so the cell is attached afterwards.
    if (inserted) e->value = NewCell(defaultKind);
    return e->value;
}

RValue* VTObjectBase::FindOwnMember(int slot)
{
    if (memberMap == nullptr) CreateMemberMap();
    MemberMap::Element* e = memberMap->Find(slot);
    return e != nullptr ? e->value : nullptr;
}

RValue* VTObjectBase::GetMemberByName(const char* name) { return GetMemberSlot(Variable_FindOrAddName(name)); }

RValue* VTObjectBase::FindMemberByName(const char* name)
{
    // Unlike GetMemberByName, this never adds a name: an unknown name gives null.
    int slot = Variable_FindNameOrBuiltIn(name);
    return slot == -1 ? nullptr : GetMemberSlot(slot);
}

bool VTObjectBase::HasMember(const char* name)
{
    if (memberMap == nullptr) return false;
    int slot = Variable_FindNameOrBuiltIn(name);
    if (slot == -1) return false;
    MemberMap::Element* e = memberMap->Find(slot);
    // Only the own map counts, and an unset cell counts as absent; the slot array and the
    // prototype are not consulted.
    return e != nullptr && (e->value->kind & KIND_MASK) != KIND_UNSET;
}

namespace {

// The member for a setter, released and ready for its new value.
RValue* SetterTarget(VTObjectBase* object, const char* name)
{
    // A non-extensible object ignores every setter built on this helper. The old value is released
    // before the new one is stored.
    if (!object->IsExtensible()) return nullptr;
    RValue* member = object->GetMemberSlot(Variable_FindOrAddName(name));
    RValue_Free(member);
    return member;
}

void Store(RValue* member, const RValue& value, uint32_t memberFlags)
{
    // The raw copy makes the member take over the value as is, with no copy constructor; the flags
    // are then overwritten.
    std::memcpy(static_cast<void*>(member), &value, sizeof(RValue));
    member->flags = memberFlags;
}

}  // namespace

void VTObjectBase::AddString(const char* name, const char* value, uint32_t memberFlags)
{
    RValue* member = SetterTarget(this, name);
    if (member == nullptr) return;
    // The NoFree setter is used because SetterTarget has already released the old value.
    RValue_SetStringNoFree(member, value);
    member->flags = memberFlags;
}

void VTObjectBase::AddRValue(const char* name, const RValue* value, uint32_t memberFlags)
{
    if (!IsExtensible()) return;
    RValue* member = GetMemberSlot(Variable_FindOrAddName(name));
    // Storing a member into itself only changes its flags, since freeing first would destroy the
    // value.
    if (member == value) {
        member->flags = memberFlags;
        return;
    }
    // Copy first: the value may be owned only through the old member.
    RValue copy;
    GC_PushRoot(this);
    RValue_CopyConstruct(&copy, value);
    GC_PopRoots(1);
    RValue_Free(member);
    // The old member is freed only after the copy is made, so a value reachable only through it
    // survives.
    Store(member, copy, memberFlags);
}

void VTObjectBase::AddInt(const char* name, int value, uint32_t memberFlags)
{
    // Integers are stored as reals.
    if (RValue* member = SetterTarget(this, name)) Store(member, RValue_Real(value), memberFlags);
}

void VTObjectBase::AddReal(const char* name, double value, uint32_t memberFlags)
{
    if (RValue* member = SetterTarget(this, name)) Store(member, RValue_Real(value), memberFlags);
}

void VTObjectBase::AddObject(const char* name, VTObjectBase* value, uint32_t memberFlags)
{
    if (RValue* member = SetterTarget(this, name)) {
        Store(member, RValue_Object(value), memberFlags);
        // The object now refers to `value`, so the collector is told after the store.
        GC_WriteBarrier(this, value);
    }
}

void VTObjectBase::AddPtr(const char* name, void* value, uint32_t memberFlags)
{
    if (RValue* member = SetterTarget(this, name)) Store(member, RValue_Ptr(value), memberFlags);
}

void VTObjectBase::AddInt64(const char* name, int64_t value, uint32_t memberFlags)
{
    if (RValue* member = SetterTarget(this, name)) Store(member, RValue_Int64(value), memberFlags);
}

void VTObjectBase::AddBool(const char* name, bool value, uint32_t memberFlags)
{
    if (RValue* member = SetterTarget(this, name)) Store(member, RValue_Bool(value), memberFlags);
}

// ---------------------------------------------------------------------------
// The root container

VTObjectState g_VTObjectState;

class RootMap : public HashMap<VTObjectBase*, VTObjectBase*> {
public:
    using HashMap::HashMap;
};

GCObjectContainer::GCObjectContainer(int32_t count) : VTObjectBase(count, KIND_UNSET)
{
    // The container registers itself with the collector at once, and its own members default to
    // unset.
    roots = new RootMap(8);
    RegisterWithCollector();
    objectKind = OBJECT_KIND_CONTAINER;
}

GCObjectContainer::~GCObjectContainer()
{
    delete roots;
    roots = nullptr;
    // Deleting the global root container clears the global pointer.
    if (g_VTObjectState.rootContainer == this) g_VTObjectState.rootContainer = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // Every rooted object is pushed for marking after the container's own members.
    roots->ForEach([](RootMap::Element& e) { GC_PushMark(e.value, false); });
    return true;
}

// For the container, both Free and FreeDeferred delete it.
void GCObjectContainer::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void GCObjectContainer::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

bool GCObjectContainer::Contains(VTObjectBase* object) const { return roots->Find(object) != nullptr; }
int32_t GCObjectContainer::Count() const { return roots->Count(); }
int32_t GCObjectContainer::Capacity() const { return roots->Capacity(); }

int32_t GCObjectContainer::MarkRootHomes(int32_t first, int32_t end) const
{
    return roots->ForEachHomeIn(first, end, [](const RootMap::Element& e) { GC_PushMark(e.value, false); });
}

GCObjectContainer* GC_CreateRootContainer(int32_t slotCount)
{
    // The new container becomes the one that every root function below uses.
    g_VTObjectState.rootContainer = new GCObjectContainer(slotCount);
    return g_VTObjectState.rootContainer;
}

void GC_AddRoot(VTObjectBase* object)
{
    // Without a container or with a null object, nothing is rooted.
    if (g_VTObjectState.rootContainer == nullptr || object == nullptr) return;
    g_VTObjectState.rootContainer->roots->Insert(object, object);
    GC_WriteBarrier(g_VTObjectState.rootContainer, object);
}

namespace {

// How many objects ahead a batch of roots asks for their slots.
constexpr int32_t kRootLookAhead = 8;

// A root set using under a quarter of its capacity is rebuilt smaller.
void ShrinkRoots(GCObjectContainer* container)
{
    int32_t used = container->roots->Count();
    int32_t capacity = container->roots->Capacity();
    // Example: 10 used of 64 gives p = 16 and a new capacity of 16. 3 used of 32 gives p = 4 and
    // the floor of 8.
    if (used * 4 >= capacity) return;
    int32_t p = static_cast<int32_t>(static_cast<float>(used) * 1.6666666f);
    int32_t newCapacity = 8;
    if (p >= 9) {
        newCapacity = 1;
        while (newCapacity < p)
            newCapacity <<= 1;
    }
    // Shrinking never produces a larger map.
    if (newCapacity > capacity) return;
    auto* rebuilt = new RootMap(newCapacity);
    container->roots->ForEach([rebuilt](RootMap::Element& e) { rebuilt->Insert(e.key, e.value); });
    delete container->roots;
    container->roots = rebuilt;
}

}  // namespace

void GC_RemoveRoot(VTObjectBase* object)
{
    GCObjectContainer* container = g_VTObjectState.rootContainer;
    if (container == nullptr || object == nullptr) return;
    // A shrink is tried only when something was actually removed.
    if (!container->roots->Remove(object)) return;
    ShrinkRoots(container);
}

void GC_RemoveRoots(VTObjectBase* const* objects, int32_t count, bool shrink)
{
    GCObjectContainer* container = g_VTObjectState.rootContainer;
    if (container == nullptr) return;
    bool removed = false;
    RootMap& roots = *container->roots;
    for (int32_t i = 0; i < count; ++i) {
        // Pointers land anywhere in a large set: the slots of the next few
        // load while this one goes.
        if (i + kRootLookAhead < count && objects[i + kRootLookAhead] != nullptr)
            roots.PrefetchHome(objects[i + kRootLookAhead]);
        if (objects[i] != nullptr && roots.Remove(objects[i])) removed = true;
    }
    // Shrunk once for all of them: one by one, the set would be rebuilt at
    // every halving on the way down.
    if (removed && shrink) ShrinkRoots(container);
}

void GC_AddRoots(VTObjectBase* const* objects, int32_t count)
{
    GCObjectContainer* container = g_VTObjectState.rootContainer;
    if (container == nullptr || count <= 0) return;
    RootMap& roots = *container->roots;
    for (int32_t i = 0; i < count; ++i) {
        if (i + kRootLookAhead < count && objects[i + kRootLookAhead] != nullptr)
            roots.PrefetchHome(objects[i + kRootLookAhead]);
        if (objects[i] != nullptr) roots.Insert(objects[i], objects[i]);
    }
    // One barrier call covers the whole batch.
    GC_WriteBarrierMany(container, objects, count);
}

namespace {

// The capacity a map of `capacity` slots grows to while `count` keys are
// inserted one by one (it doubles when an insert finds more than 0.6 of it
// used).
int32_t GrownCapacity(int32_t capacity, int32_t count)
{
    int32_t cap = 4;
    while (cap < capacity && cap < (1 << 30))
        cap <<= 1;
    // Example: capacity 8 and count 10 start at cap 8; since 9 > 4 it doubles to 16, and 9 > 9
    // fails, so the result is 16.
    while (count - 1 > static_cast<int32_t>(cap * 0.6) && cap < (1 << 30))
        cap <<= 1;
    return cap;
}

}  // namespace

void GC_ReserveRoots(int32_t count)
{
    GCObjectContainer* container = g_VTObjectState.rootContainer;
    if (container == nullptr || count <= 0) return;
    // New objects rooted in the older container are each remembered too.
    if (container->generation > GC_GetCurrentGeneration()) GC_ReserveRemembered(count);
    const int32_t capacity = GrownCapacity(container->roots->Capacity(), container->roots->Count() + count);
    // Reserving only ever grows the root map.
    if (capacity <= container->roots->Capacity()) return;
    auto* grown = new RootMap(capacity);
    container->roots->ForEach([grown](RootMap::Element& e) { grown->Insert(e.key, e.value); });
    delete container->roots;
    container->roots = grown;
}

void VTObject_ReserveMembers(VTObjectBase* object, int32_t count)
{
    // Only an object with no map yet is sized; an existing map is left as it is.
    if (object == nullptr || object->memberMap != nullptr || count <= 0) return;
    object->mapTag = 0;
    object->memberMap = new MemberMap(GrownCapacity(8, count));
}

namespace {

// One member moved into its cell: a new cell for a slot not yet in the map,
// else the cell of the slot given before, whose value goes first.
void MoveInMember(VTObjectBase* object, HashMap<int32_t, RValue*>& map, const BulkMember& member)
{
    // Placing the member directly at an empty home slot is tried first; FindOrInsert is the
    // fallback.
    MemberMap::Element* e = map.InsertAtEmptyHome(member.slot, nullptr);
    bool inserted = e != nullptr;
    if (e == nullptr) e = map.FindOrInsert(member.slot, nullptr, inserted);
    RValue* cell = nullptr;
    if (e == nullptr) {
        cell = NewCell(object->defaultKind);  // the map could not grow
    } else if (inserted) {
        cell = e->value = RValuePool_Alloc();
    } else {
        cell = e->value;
        // A slot already in the map has its old value freed first. If a batch repeats a slot, the
        // later member wins.
        if (cell->Kind() != KIND_UNSET) RValue_Free(cell);
    }
    // The cell is constructed in place from the member's value.
    new (cell) RValue(member.Value());
    // Of the moved values, only arrays get a write barrier here.
    if (cell->Kind() == KIND_ARRAY && cell->arr != nullptr) GC_WriteBarrier(object, cell->arr);
}

}  // namespace

void VTObject_MoveInMembers(VTObjectBase* object, const BulkMember* members, int32_t count)
{
    if (object == nullptr || count <= 0) return;
    // Sizes the map for the whole batch before any member is moved in.
    VTObject_ReserveMembers(object, count);
    if (object->memberMap == nullptr) object->CreateMemberMap();
    for (int32_t i = 0; i < count; ++i)
        MoveInMember(object, *object->memberMap, members[i]);
}

KILN_STATE_TYPE(VTObjectState, rootContainer, runLoopRunning)

void VTObject_WriteState(StateFields& out)
{
    out.Add("g_VTObjectState", g_VTObjectState);
    out.Add("g_GlobalStruct", g_GlobalStruct);
}
