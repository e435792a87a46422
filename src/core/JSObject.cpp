/*
 * Implements object property semantics for the script language: reads, writes, definitions and
 * deletes over prototype chains, with per-object hooks that replace the default own-property read,
 * define and delete. A read uses the nearest hook on the chain and otherwise the member map. A put
 * asks JS_CanPut first, then goes to an accessor's setter, to Array or Arguments element storage,
 * or to JS_Define, whose default JS_DefineOwnProperty checks the new flags against the current
 * property. Array and Arguments objects keep elements in a separate struct at member key 1, and
 * accessor objects keep getter and setter at keys 0 and 1.
 */
#include "core/JSObject.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "script/UTF8.h"
#include "script/Variable.h"

#include <cstring>

JSObjectState g_JSObjectState;

namespace {

// These are fixed member keys: the element struct of an Array or Arguments object (1), an
// accessor's getter (0) and setter (1), and a function's prototype object (0).
constexpr int kElementsKey = 1;
constexpr int kAccessorGetter = 0;
constexpr int kAccessorSetter = 1;
constexpr int kFunctionPrototypeKey = 0;
// Prototype chains are short; a longer walk means a cycle.
constexpr int kChainLimit = 100000;

// The id a name has as a member, without creating one (-1: none).
int LookupSlot(const char* name)
{
    // A registered script variable name wins; otherwise the built-in variable table is searched.
    int id = Variable_LookupName(name);
    return id >= 0 ? id : Variable_BuiltIn_Find(name);
}

// Returns the first non-null hook found from the object up its prototypes, so a hook on a
// prototype applies to every object below it unless a nearer one overrides it. It returns null
// when the chain ends or reaches the depth limit.
template <typename Hook>
Hook ApplicableHook(VTObjectBase* object, Hook VTObjectBase::*field)
{
    int depth = 0;
    for (VTObjectBase* o = object; o != nullptr && depth < kChainLimit; o = o->prototype, ++depth) {
        if (o->*field != nullptr) return o->*field;
    }
    return nullptr;
}

// Both Undefined and Unset count as no property here.
bool IsAbsent(const RValue& v)
{
    uint32_t k = v.kind & KIND_MASK;
    return k == KIND_UNDEFINED || k == KIND_UNSET;
}

// A name of decimal digits only ("" counts when emptyCounts); its value in value.
bool AllDigits(const char* name, bool emptyCounts, int64_t* value)
{
    if (name == nullptr || *name == '\0') {
        *value = 0;
        return emptyCounts;
    }
    int64_t v = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Accumulation stops once v reaches INT64_MAX / 10, so a very long digit string still
        // returns true with a capped value instead of overflowing; "12" gives 12, and "1a" gives
        // false.
        if (v < INT64_MAX / 10) v = v * 10 + (*p - '0');
    }
    *value = v;
    return true;
}

bool IsClass(VTObjectBase* object, const char* name)
{
    return object->className != nullptr && std::strcmp(object->className, name) == 0;
}

// Releases the member and stores a counted copy of value with the flags word.
void StoreCounted(VTObjectBase* holder, RValue* member, const RValue* value, uint32_t flags)
{
    RValue copy;
    {
        // The holder is rooted only while the copy may allocate. The copy is taken before the
        // member is freed, so value may alias member; the bitwise move then transfers the copy's
        // reference without a second count.
        GCRootScope root(holder);
        RValue_CopyConstruct(&copy, value);
    }
    RValue_Free(member);
    std::memcpy(static_cast<void*>(member), &copy, sizeof(RValue));
    member->flags = flags;
}

// The method object a getter or setter member holds (kind 6 or 11), or null.
CScriptRef* AccessorFunction(VTObjectBase* accessor, int key)
{
    // An object or accessor member with a non-null obj is cast to CScriptRef. A missing member
    // map, an absent member or any other kind gives null.
    RValue* member = accessor->memberMap != nullptr ? accessor->FindOwnMember(key) : nullptr;
    if (member == nullptr || IsAbsent(*member)) return nullptr;
    uint32_t k = member->kind & KIND_MASK;
    if ((k != KIND_OBJECT && k != KIND_ACCESSOR) || member->obj == nullptr) return nullptr;
    return static_cast<CScriptRef*>(member->obj);
}

bool AccessorMissing(VTObjectBase* accessor, int key)
{
    // Missing means absent, not just unusable: a present member that is not a function counts as
    // not missing.
    RValue* member = accessor->memberMap != nullptr ? accessor->FindOwnMember(key) : nullptr;
    return member == nullptr || IsAbsent(*member);
}

using CppBuiltinRoutine = void (*)(VTObjectBase* self, int argc, RValue* value);

// Calls an accessor's function the way its kind asks: a script method, a
// native routine, or a "[[Call_Cpp_Builtin]]" pointer member.
void CallAccessorFunction(CScriptRef* function, VTObjectBase* self, RValue* out, int argc, RValue* args)
{
    // Dispatch order is script method, native routine, compiled function, then the pointer member;
    // the accessor's owner is passed as both self and other.
    if (function->objectKind == OBJECT_KIND_METHOD && function->script != nullptr) {
        function->Call(AsInstance(self), AsInstance(self), out, argc, args);
        return;
    }
    if (function->objectKind == OBJECT_KIND_METHOD && function->nativeRoutine != nullptr) {
        GCRootScope root(self);
        function->nativeRoutine(*out, AsInstance(self), AsInstance(self), argc, args);
        return;
    }
    if (function->objectKind == OBJECT_KIND_METHOD && function->compiledFunction != nullptr) {
        function->Call(AsInstance(self), AsInstance(self), out, argc, args);
        return;
    }
    RValue* cpp = function->FindMemberByName("[[Call_Cpp_Builtin]]");
    if (cpp != nullptr && (cpp->kind & KIND_MASK) == KIND_PTR && cpp->ptr != nullptr) {
        GCRootScope root(self);
        // The routine gets the argument array when there are arguments; with none it gets out, so
        // a getter writes its result through that pointer.
        reinterpret_cast<CppBuiltinRoutine>(cpp->ptr)(self, 0, argc > 0 ? args : out);
    }
}

}  // namespace

bool JS_IsAccessorObject(const RValue* value)
{
    return (value->kind & KIND_MASK) == KIND_OBJECT && value->obj != nullptr &&
        value->obj->objectKind == OBJECT_KIND_ACCESSOR;
}

VTObjectBase* JS_Elements(VTObjectBase* object)
{
    // Returns null for objects without a member map or whose key 1 is not an object.
    if (object == nullptr || object->memberMap == nullptr) return nullptr;
    RValue* member = object->FindOwnMember(kElementsKey);
    return (member != nullptr && (member->kind & KIND_MASK) == KIND_OBJECT) ? member->obj : nullptr;
}

// ---------------------------------------------------------------------------
// Property operations

void JS_DefaultGetOwnProperty(VTObjectBase* object, RValue* out, const char* name)
{
    *out = RValue_Unset();
    if (object->memberMap == nullptr) return;
    // Looking up the name registers it as a variable name if it was new.
    MemberMap::Element* e = object->memberMap->Find(Variable_FindOrAddName(name));
    // The bitwise copy takes no reference, so out borrows the member's storage; out is Unset when
    // there is no map or no such member.
    if (e != nullptr) std::memcpy(static_cast<void*>(out), e->value, sizeof(RValue));
}

void JS_GetOwnProperty(VTObjectBase* object, RValue* out, const char* name)
{
    GetOwnPropertyHook hook = ApplicableHook(object, &VTObjectBase::getOwnProperty);
    (hook != nullptr ? hook : JS_DefaultGetOwnProperty)(object, out, name);
}

void JS_LookupProperty(VTObjectBase* object, RValue* out, const char* name)
{
    int depth = 0;
    // Only Unset moves the walk on: an own Undefined member ends the lookup as found.
    for (VTObjectBase* o = object; o != nullptr && depth < kChainLimit; o = o->prototype, ++depth) {
        JS_GetOwnProperty(o, out, name);
        if ((out->kind & KIND_MASK) != KIND_UNSET) return;
    }
    *out = RValue_Unset();
}

int JS_Define(VTObjectBase* object, const char* name, RValue* value, bool throwOnRefusal)
{
    DefineOwnPropertyHook hook = ApplicableHook(object, &VTObjectBase::defineOwnProperty);
    return (hook != nullptr ? hook : JS_DefineOwnProperty)(object, name, value, throwOnRefusal);
}

int JS_DefineOwnProperty(VTObjectBase* object, const char* name, RValue* value, bool throwOnRefusal)
{
    GCRootScope root(object);
    // Success is 1; refusal is 2 with throwOnRefusal and 0 without it.
    const int refused = throwOnRefusal ? 2 : 0;
    RValue current = RValue_Unset();
    // current is read only through a hook found on the chain; with no hook it stays Unset, and the
    // property is treated as new.
    if (GetOwnPropertyHook hook = ApplicableHook(object, &VTObjectBase::getOwnProperty)) hook(object, &current, name);
    uint32_t f = current.flags;
    if (IsAbsent(current)) {
        // A new property keeps the value's own flags, and is refused only on a non-extensible
        // object.
        if (!object->IsExtensible()) return refused;
        RValue* member = object->GetMemberSlot(Variable_FindOrAddName(name));
        StoreCounted(object, member, value, value->flags);
        return 1;
    }
    // An Unset value, or a SameValue value with identical flags, changes nothing and counts as
    // success.
    if ((value->kind & KIND_MASK) == KIND_UNSET || (JS_SameValue(value, &current) && value->flags == f)) return 1;
    uint32_t e = value->flags;
    // A non-configurable property cannot be made configurable, or made enumerable when it was not.
    if ((f & RVFLAG_CONFIGURABLE) == 0) {
        if ((e & RVFLAG_CONFIGURABLE) != 0) return refused;
        if ((e & RVFLAG_ENUMERABLE) != 0 && (f & RVFLAG_ENUMERABLE) == 0) return refused;
    }
    bool currentAccessor = JS_IsAccessorObject(&current);
    bool valueAccessor = JS_IsAccessorObject(value);
    if (currentAccessor != valueAccessor) {
        if ((f & RVFLAG_CONFIGURABLE) == 0) return refused;
        // Switching between data and accessor keeps bits 0 and 1 of e only where f has them; with
        // f = 1 and e = 3, f | ~3u ends in binary 01, so e becomes 1.
        e &= f | ~3u;
    } else if (currentAccessor) {
        RuntimeError("these are both accessors i guess??");
    } else if ((f & (RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE)) == 0) {
        // A non-configurable, non-writable data property may only be redefined with writable off
        // and the same value.
        if ((e & RVFLAG_WRITABLE) != 0 || !JS_SameValue(value, &current)) return refused;
    }
    int slot = Variable_LookupName(name);
    // -1 means the name was never registered, so AddRValue creates the member; otherwise the slot
    // is overwritten with the checked flags e.
    if (slot == -1) {
        object->AddRValue(name, value, e);
    } else {
        StoreCounted(object, object->GetMemberSlot(slot), value, e);
    }
    return 1;
}

void JS_DeleteProperty(VTObjectBase* object, RValue* out, const char* name, bool strict)
{
    int64_t index = 0;
    // Digit names on Array and Arguments objects address elements. An index inside the element
    // count is cleared without shrinking the count and gives true; outside it gives false, so with
    // 3 elements, deleting "5" gives false.
    if (name != nullptr && *name != '\0' && AllDigits(name, false, &index) &&
        (IsClass(object, "Array") || IsClass(object, "Arguments"))) {
        VTObjectBase* elements = JS_Elements(object);
        bool inside = elements != nullptr && index < elements->slotCount;
        if (inside) RValue_Clear(elements->GetMemberSlot(static_cast<int>(index)));
        *out = RValue_Bool(inside);
        return;
    }
    // LookupSlot registers nothing, so a name never seen deletes trivially with true.
    int slot = LookupSlot(name);
    if (slot == -1) {
        *out = RValue_Bool(true);
        return;
    }
    RValue* member = object->GetMemberSlot(slot);
    if ((member->kind & KIND_MASK) == KIND_UNSET) {
        *out = RValue_Bool(true);
        return;
    }
    // Non-configurable members survive and give false; in strict mode a runtime error is raised as
    // well.
    if ((member->flags & RVFLAG_CONFIGURABLE) == 0) {
        *out = RValue_Bool(false);
        if (strict) RuntimeError("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    RValue_Clear(member);
    // Marking the cleared member Unset makes later own-property reads treat it as absent.
    member->kind = KIND_UNSET;
    *out = RValue_Bool(true);
}

void JS_ArgumentsGetOwnProperty(VTObjectBase* object, RValue* out, const char* name)
{
    GCRootScope root(object);
    int64_t index = 0;
    VTObjectBase* elements = JS_Elements(object);
    // The empty name counts as index 0. Unlike the default read, out receives a counted copy of
    // the element.
    if (AllDigits(name, true, &index) && elements != nullptr && index < elements->slotCount) {
        RValue_CopyConstruct(out, elements->GetMemberSlot(static_cast<int>(index)));
        return;
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

void JS_ArgumentsPut(VTObjectBase* object, RValue* value, const char* name)
{
    int64_t index = 0;
    VTObjectBase* elements = JS_Elements(object);
    // Digit names up to INT32_MAX store into the element struct with the value's flags; other
    // names are defined without throwing on refusal.
    if (AllDigits(name, true, &index) && elements != nullptr && index <= INT32_MAX) {
        StoreCounted(elements, elements->GetMemberSlot(static_cast<int>(index)), value, value->flags);
        return;
    }
    JS_Define(object, name, value, false);
}

void JS_ArrayPut(VTObjectBase* object, RValue* value, const char* name)
{
    int64_t index = 0;
    if (!AllDigits(name, true, &index)) {
        JS_Define(object, name, value, false);
        return;
    }
    VTObjectBase* elements = JS_Elements(object);
    // An array without an element struct drops the store silently.
    if (elements == nullptr) return;
    // An index the element count cannot reach is refused, not wrapped.
    if (index >= INT32_MAX) {
        RuntimeError("index %lld out of range for an array", static_cast<long long>(index));
        return;
    }
    elements->SetIndexed(static_cast<int32_t>(index), value);
}

bool JS_GetIndexedProperty(const RValue* objectValue, const RValue* key, RValue* out)
{
    // The whole kind word is compared, not the masked kind.
    if (objectValue->kind != KIND_OBJECT || objectValue->obj == nullptr) return false;
    VTObjectBase* object = objectValue->obj;
    // Six bytes include the terminator, so only the exact class name "Array" matches.
    if (object->className != nullptr && std::memcmp(object->className, "Array", 6) == 0) {
        if ((key->kind & KIND_MASK) == KIND_UNDEFINED) {
            *out = RValue_Undefined();
            return true;
        }
        // The key goes through ToInt32 and then unsigned, so -1 becomes 4294967295 and reads
        // Undefined.
        auto index = static_cast<uint32_t>(RValue_ToInt32(key));
        VTObjectBase* elements = JS_Elements(object);
        if (elements != nullptr && index < static_cast<uint32_t>(elements->slotCount))
            RValue_CopyConstruct(out, elements->GetMemberSlot(static_cast<int>(index)));
        else
            *out = RValue_Undefined();
        return true;
    }
    RValue* member = object->FindMemberByName(RValue_GetCString(key));
    // false tells the caller that no own-or-inherited member of that name exists for a non-array
    // object.
    if (member == nullptr) return false;
    RValue_CopyConstruct(out, member);
    return true;
}

bool JS_CanPut(VTObjectBase* object, const char* name)
{
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (IsAbsent(own)) {
        // For an absent own property: with no prototype the answer is extensibility; an inherited
        // absent or accessor property also defers to extensibility; an inherited data property
        // decides by its writable flag.
        if (object->prototype == nullptr) return object->IsExtensible();
        RValue inherited;
        JS_LookupProperty(object->prototype, &inherited, name);
        if (IsAbsent(inherited) || JS_IsAccessorObject(&inherited)) return object->IsExtensible();
        return (inherited.flags & RVFLAG_WRITABLE) != 0;
    }
    // An own accessor accepts writes only when it has a setter member; an own data property
    // decides by its writable flag.
    if (JS_IsAccessorObject(&own)) return !AccessorMissing(own.obj, kAccessorSetter);
    return (own.flags & RVFLAG_WRITABLE) != 0;
}

void JS_PutProperty(VTObjectBase* object, RValue* value, const char* name, bool throwOnRefusal)
{
    if (!JS_CanPut(object, name)) {
        // Refusal raises a runtime error only when throwOnRefusal is set; otherwise the write is
        // dropped.
        if (throwOnRefusal) RuntimeError("NoMessage");
        return;
    }
    RValue current;
    JS_GetOwnProperty(object, &current, name);
    RValue copy(*value);
    // With no own data property, an accessor found on the object or its chain receives the value
    // through its setter; otherwise a fresh property is defined with assigned flags.
    if ((current.kind & KIND_MASK) == KIND_UNSET || JS_IsAccessorObject(&current)) {
        RValue found = current;
        if ((found.kind & KIND_MASK) == KIND_UNSET && object->prototype != nullptr)
            JS_LookupProperty(object->prototype, &found, name);
        if (JS_IsAccessorObject(&found)) {
            Accessor_CallSetter(object, value, &found);
            return;
        }
        copy.flags = MEMBER_FLAGS_ASSIGNED;
        JS_Define(object, name, &copy, throwOnRefusal);
        return;
    }
    // An existing data property keeps its flags, and Array and Arguments objects route the store
    // to their elements.
    copy.flags = current.flags;
    if (IsClass(object, "Array"))
        JS_ArrayPut(object, &copy, name);
    else if (IsClass(object, "Arguments"))
        JS_ArgumentsPut(object, &copy, name);
    else
        JS_Define(object, name, &copy, throwOnRefusal);
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    uint32_t ka = a->kind & KIND_MASK;
    // Kinds must match exactly and be no higher than KIND_NULL, so a Real 1 and an Int32 1 are not
    // the same value.
    if (ka != (b->kind & KIND_MASK) || ka > KIND_NULL) return false;
    switch (ka) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: return a->val == b->val;
    case KIND_STRING: return std::strcmp(RValue_GetCString(a), RValue_GetCString(b)) == 0;
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_OBJECT: return a->obj == b->obj;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Creators

void JS_SetDefaultHooks(VTObjectBase* object)
{
    // These are the defaults that ApplicableHook finds; an object that leaves them null defers to
    // its prototypes' hooks.
    object->getOwnProperty = JS_DefaultGetOwnProperty;
    object->deleteProperty = JS_DeleteProperty;
    object->defineOwnProperty = JS_DefineOwnProperty;
}

void JS_CreateObject(RValue* out)
{
    VTObjectBase* object = Struct_CreateObject(out);
    object->SetPrototype(g_JSObjectState.objectPrototype);
    object->flags |= OBJFLAG_EXTENSIBLE;
    object->className = "Object";
    JS_SetDefaultHooks(object);
}

void JS_CreateArgumentsObject(RValue* out, CScriptRef* method, int argc, RValue* args, bool noCallee)
{
    JS_CreateObject(out);
    VTObjectBase* arguments = out->obj;
    GCRootScope root(arguments);
    arguments->getOwnProperty = JS_ArgumentsGetOwnProperty;
    arguments->className = "Arguments";
    arguments->AddReal("length", argc, MEMBER_FLAGS_RUNTIME);
    double declared = 0;
    if (method != nullptr) {
        RValue length;
        JS_GetOwnProperty(method, &length, "length");
        if ((length.kind & KIND_MASK) == KIND_UNSET && method->prototype != nullptr)
            JS_LookupProperty(method->prototype, &length, "length");
        if (RValue_IsNumericKind(length.kind)) declared = RValue_ToReal(&length);
    }
    // Elements are sized to the larger of argc and the method's declared length, when that length
    // is below 1e9. With argc 1 and length 3 there are three slots, and slots 1 and 2 stay
    // Undefined from the pooled allocation.
    int32_t count = argc;
    if (declared > count) count = declared < 1e9 ? static_cast<int32_t>(declared) : count;
    VTObjectBase* elements =
        VTObjectBase::AllocPooled(static_cast<uint32_t>(count), KIND_UNDEFINED, OBJECT_KIND_STRUCT, false);
    *arguments->GetOwnMember(kElementsKey) = RValue_Object(elements);
    GC_WriteBarrier(arguments, elements);
    for (int i = argc - 1; i >= 0; --i) {
        RValue* element = elements->GetMemberSlot(i);
        StoreCounted(elements, element, &args[i], MEMBER_FLAGS_ASSIGNED);
    }
    // callee is defined with runtime flags unless noCallee is set or there is no method.
    if (!noCallee && method != nullptr) {
        RValue callee = RValue_Object(method);
        callee.flags = MEMBER_FLAGS_RUNTIME;
        JS_Define(arguments, "callee", &callee, false);
    }
}

int32_t JS_HasInstance(VTObjectBase* function, RValue* value)
{
    // Returns 0 for a non-object value or when no prototype matches, 2 when the function has no
    // object at key 0, and 1 on a match. The walk starts at the value's prototype, not at the
    // value itself.
    if ((value->kind & KIND_MASK) != KIND_OBJECT || value->obj == nullptr) return 0;
    RValue* prototype = function->memberMap != nullptr ? function->FindOwnMember(kFunctionPrototypeKey) : nullptr;
    if (prototype == nullptr || (prototype->kind & KIND_MASK) != KIND_OBJECT || prototype->obj == nullptr) return 2;
    int depth = 0;
    for (VTObjectBase* o = value->obj->prototype; o != nullptr && depth < kChainLimit; o = o->prototype, ++depth) {
        if (o == prototype->obj) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Accessors

void Accessor_CallGetter(VTObjectBase* self, RValue* out, const RValue* accessor)
{
    // A non-accessor leaves out untouched, a missing getter clears out, and a present non-function
    // getter also leaves out untouched.
    if (!JS_IsAccessorObject(accessor)) return;
    if (AccessorMissing(accessor->obj, kAccessorGetter)) {
        RValue_Clear(out);
        return;
    }
    CScriptRef* getter = AccessorFunction(accessor->obj, kAccessorGetter);
    if (getter != nullptr) CallAccessorFunction(getter, self, out, 0, nullptr);
}

void Accessor_CallSetter(VTObjectBase* self, const RValue* value, const RValue* accessor)
{
    if (!JS_IsAccessorObject(accessor) || AccessorMissing(accessor->obj, kAccessorSetter)) return;
    CScriptRef* setter = AccessorFunction(accessor->obj, kAccessorSetter);
    if (setter == nullptr) return;
    RValue argument;
    // The setter receives a counted copy as its only argument; the copy and the discarded result
    // are both released on return.
    RValue_CopyConstruct(&argument, value);
    RValue discarded = RValue_Undefined();
    RValueRelease releaseArgument(argument);
    RValueRelease releaseResult(discarded);
    CallAccessorFunction(setter, self, &discarded, 1, &argument);
}

// ---------------------------------------------------------------------------
// Other operations

uint32_t Utf8_DecodeNext(const char*& cursor) { return static_cast<uint32_t>(UTF8_GetChar(cursor)); }

// ---------------------------------------------------------------------------
// Indexed elements (the "Array" elements struct)

bool VTObjectBase::SetIndexed(int32_t i, const RValue* value)
{
    if (i < 0) return false;
    GCRootScope root(this);
    if (slots == nullptr || i >= slotCapacity) {
        // Capacity grows to 1.5 times, or to i + 1 if that is larger: capacity 4 with i 4 gives 6,
        // and capacity 4 with i 10 gives 11. New slots start Unset.
        int64_t grown = slots == nullptr ? 0 : static_cast<int64_t>(slotCapacity) * 3 / 2;
        if (grown < static_cast<int64_t>(i) + 1) grown = static_cast<int64_t>(i) + 1;
        int32_t oldCapacity = slots == nullptr ? 0 : slotCapacity;
        auto* block = static_cast<RValue*>(
            MemoryManager::ReAlloc(slots, static_cast<uint64_t>(grown) * sizeof(RValue), __FILE__, __LINE__));
        if (block == nullptr) return false;
        for (int64_t k = oldCapacity; k < grown; ++k)
            block[k] = RValue_Unset();
        slots = block;
        slotCapacity = static_cast<int32_t>(grown);
    }
    if (i >= slotCount) {
        // Unset gaps below the new index become Undefined, so only slots at or beyond the count
        // stay Unset.
        for (int32_t k = slotCount; k < i; ++k) {
            if ((slots[k].kind & KIND_MASK) == KIND_UNSET) slots[k] = RValue_Undefined();
        }
        slotCount = i + 1;
    }
    // Every element is stored with runtime flags, whatever flags the value carried.
    StoreCounted(this, &slots[i], value, MEMBER_FLAGS_RUNTIME);
    return true;
}

KILN_STATE_TYPE(JSObjectState, objectPrototype, referenceErrorPrototype)

void JSObject_WriteState(StateFields& out)
{
    // Publishes both prototypes under the name g_JSObjectState.
    out.Add("g_JSObjectState", g_JSObjectState);
}
