// VTObjectBase: the base of every collectable, script-visible object
// (structs, instances, methods, arrays, weak references, proxies, ...).
//
// An object holds its members as RValues addressed by variable slot id: in
// its member map (the normal case; each member is a 16-byte cell of the
// member-value cell pool, so a member's address never moves), or in a slot
// array indexed directly when one was requested. Reads fall back to the
// prototype; the collector owns every object.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;
class CWeakRef;
class MemberMap;
struct GCHandBackRecord;

// Root class: only a virtual destructor. Owned pointer values are deleted
// through it.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
};

// Object kinds: they select the free pool and behaviour.
enum VTObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_SEQUENCE_TRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVE_CHANNEL = 12,
    OBJECT_KIND_CURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACK_KEY = 16,
    OBJECT_KIND_TRACK_EVAL_NODE = 18,
    OBJECT_KIND_NINESLICE = 20,
    OBJECT_KIND_FILTER_HOST = 21,
    OBJECT_KIND_EFFECT_INSTANCE = 22,
};
constexpr int OBJECT_KIND_COUNT = 23;

// Object flag bits.
constexpr uint32_t OBJFLAG_EXTENSIBLE = 0x1;    // members may be added by name
constexpr uint32_t OBJFLAG_DISPOSED = 0x2;      // dispose has run (collector)
constexpr uint32_t OBJFLAG_CONSTRUCTOR = 0x4;   // a method usable with new
constexpr uint32_t OBJFLAG_CLASS_FIXED = 0x8;   // the class name was set by a constructor
constexpr uint32_t OBJFLAG_MARK_QUEUED = 0x10;  // queued for marking (collector)
constexpr uint32_t OBJFLAG_REMEMBERED = 0x20;   // has been put in a remembered set (collector)

// Member flags words the runtime uses when it adds members.
constexpr uint32_t MEMBER_FLAGS_DATA = 0;
constexpr uint32_t MEMBER_FLAGS_RUNTIME = RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
constexpr uint32_t MEMBER_FLAGS_ASSIGNED = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;

using GetOwnPropertyHook = void (*)(VTObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(VTObjectBase* object, RValue* out, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(VTObjectBase* object, const char* name, RValue* value, bool strict);

class VTObjectBase : public CInstanceBase {
public:
    RValue* slots = nullptr;           // slot array, or null: members live in the member map
    VTObjectBase* poolNext = nullptr;  // free-pool links while released
    VTObjectBase* poolPrev = nullptr;
    VTObjectBase* prototype = nullptr;
    const char* className = nullptr;  // never owned
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefineOwnPropertyHook defineOwnProperty = nullptr;
    MemberMap* memberMap = nullptr;  // made on first use
    CWeakRef** weakRefs = nullptr;   // weak references that point here
    int32_t weakRefCount = 0;
    int32_t slotCount = 0;
    uint32_t flags = OBJFLAG_EXTENSIBLE;
    int32_t slotCapacity = 0;
    int32_t reserved = 0;
    uint32_t markEpoch = 0;
    int32_t generation = 0;
    uint32_t creationEpoch = 0;
    int32_t gcSlot = -1;  // index in the collector's object table
    int32_t objectKind = OBJECT_KIND_STRUCT;
    int32_t defaultKind = KIND_UNSET;  // kind of a newly created member
    int32_t mapTag = 0;
    VTObjectBase* scopeLink = nullptr;  // the next object of the global scope chain

    VTObjectBase(int32_t slotCount, int32_t defaultKind);
    ~VTObjectBase() override;
    VTObjectBase(const VTObjectBase&) = delete;
    VTObjectBase& operator=(const VTObjectBase&) = delete;

    // Virtual operations, in slot order after the destructor.
    virtual RValue* GetMemberRef(int slot);
    virtual RValue* GetMemberRefForWrite(int slot);
    virtual bool Mark(uint32_t* bitmap, int bitmapSize);
    virtual bool MarkThis(uint32_t* bitmap, int bitmapSize);
    virtual bool MarkChildren(uint32_t* bitmap, int bitmapSize);
    virtual void Free(bool keepMap);
    virtual void FreeDeferred(bool keepMap, GCHandBackRecord* record);
    virtual void ClearWeakRefs();
    virtual void GetDisposeMember(RValue* out);

    // Member access by slot id.
    RValue* GetMemberSlot(int slot);
    RValue* GetOwnMember(int slot);
    RValue* FindOwnMember(int slot);
    void CreateMemberMap();

    // Member access by name.
    RValue* GetMemberByName(const char* name);
    RValue* FindMemberByName(const char* name);
    bool HasMember(const char* name);
    bool IsExtensible() const { return (flags & OBJFLAG_EXTENSIBLE) != 0; }
    bool IsScriptRef() const { return objectKind == OBJECT_KIND_METHOD; }
    // Stores a counted copy of value as element i of the slot array (flags
    // 6), growing the array; elements skipped over read as undefined.
    bool SetIndexed(int32_t i, const RValue* value);

    // Member setters: nothing happens unless the object is extensible.
    void AddString(const char* name, const char* value, uint32_t memberFlags);
    void AddRValue(const char* name, const RValue* value, uint32_t memberFlags);
    void AddInt(const char* name, int value, uint32_t memberFlags);
    void AddReal(const char* name, double value, uint32_t memberFlags);
    void AddObject(const char* name, VTObjectBase* value, uint32_t memberFlags);
    void AddPtr(const char* name, void* value, uint32_t memberFlags);
    void AddInt64(const char* name, int64_t value, uint32_t memberFlags);
    void AddBool(const char* name, bool value, uint32_t memberFlags);

    // Helpers of compiled constructors.
    VTObjectBase* GetPrototype() const { return prototype; }
    void SetPrototype(VTObjectBase* object);
    // Stores the class name once; later calls change nothing.
    static void SetClassOnce(VTObjectBase* object, const char* name);

    // Registers the object in the collector's object table.
    void RegisterWithCollector();
    // Appends a weak reference to the list of those pointing here.
    void AddWeakRef(CWeakRef* ref);

    // Object pools and release (main thread).
    static VTObjectBase* AllocPooled(uint32_t count, int32_t defaultKind, int32_t kind, bool makeSlots);
    void FreeObject(bool keepMap);
    void FreeMembers(bool keepMap, GCHandBackRecord* record);
    // The release of kinds that are deleted rather than pooled: the members
    // (handed back through the record on the collector thread), then the object.
    void FreeAndDelete(bool keepMap, GCHandBackRecord* record);
    static void FreeOnCollectorThread(VTObjectBase* object, bool keepMap, GCHandBackRecord* record);
};

// Self and other are passed as CInstance pointers throughout the runtime even
// when they are structs; CInstance derives from VTObjectBase first.
inline CInstance* AsInstance(VTObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
inline VTObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<VTObjectBase*>(instance); }

// The struct of the global variables (set by the script runtime).
extern VTObjectBase* g_GlobalStruct;

// Free pools per object kind.
VTObjectBase* ObjectPool_Head(int kind);
// Puts a list of released objects (linked by poolNext) in front of a kind's pool.
void ObjectPool_Splice(int kind, VTObjectBase* head, VTObjectBase* tail);
void ObjectPool_DeleteAll();
// Deletes pooled objects for at most `budgetMicros`; returns the unused budget (>= 0).
int64_t ObjectPool_DeleteTimed(int64_t budgetMicros);

// The member-value cell pool.
RValue* RValuePool_Alloc();
void RValuePool_ReturnCell(RValue* cell, GCHandBackRecord* record);
// Puts a list of cells handed back by the collector thread in front of the returned list.
void RValuePool_SpliceReturned(RValue* head, RValue* tail, int count);
int64_t RValuePool_FreeBytes();

// Struct text: "{ name : value, ... }" of the own members (deep: the
// prototype chain's members as well).
void Struct_ToString(RValue* result, VTObjectBase* object);
void Struct_ToStringDeep(RValue* result, VTObjectBase* object);

// The root set: objects in it are never collected.
class GCObjectContainer : public VTObjectBase {
public:
    explicit GCObjectContainer(int32_t slotCount);
    ~GCObjectContainer() override;
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    bool Contains(VTObjectBase* object) const;
    int32_t Count() const;
    int32_t Capacity() const;
    // Pushes for marking the roots whose home in the root map lies in
    // [first, end) (see HashMap::ForEachHomeIn): the collector marks a large
    // root set a range of homes per look at the clock. Returns the elements
    // looked at.
    int32_t MarkRootHomes(int32_t first, int32_t end) const;

    class RootMap* roots = nullptr;  // key and value: the object
};

struct VTObjectState {
    // The root container of the run (null before the game data loads).
    GCObjectContainer* rootContainer = nullptr;
    // The run loop's running flag: dispose members are looked up only while set.
    bool runLoopRunning = false;
};
extern VTObjectState g_VTObjectState;
GCObjectContainer* GC_CreateRootContainer(int32_t slotCount);
void GC_AddRoot(VTObjectBase* object);
void GC_RemoveRoot(VTObjectBase* object);
