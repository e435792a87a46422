// The object-model intrinsics the script compiler emits for language
// constructs: new, typeof, instanceof, delete, struct and array literals,
// accessor properties, self, other, global, and the statics copy of
// constructors.
#include "core/ObjectModelBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/MethodBuiltins.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"

#include <cstring>
#include <vector>

namespace {

// CopyStatic treats this member slot as a marker. A prototype that already has it gets nothing
// copied, and the statics' own entry under this slot is never copied.
constexpr int kStaticsMarkerSlot = 99999;
// Stripped from a script's name before its global is looked up, so a script named "ksn_Script_Foo"
// is found under the global "Foo".
constexpr char kScriptPrefix[] = "ksn_Script_";

// True only for a non-null object of method kind. typeof reports these as "function", and new
// accepts nothing else as a constructor.
bool IsMethodObject(const RValue& v)
{
    return v.Kind() == KIND_OBJECT && v.obj != nullptr && v.obj->objectKind == OBJECT_KIND_METHOD;
}

// The constructor a script id names: the global variable of the script's
// name (made as a method of the script when missing).
bool ConstructorForScript(RValue* f, CInstance* self, CInstance* other, int32_t id)
{
    // Ids at or above FUNCTION_ID_SCRIPT_BASE are script indexes offset by that base. A smaller
    // id, or an unknown script, returns false and leaves *f untouched.
    CScript* script = id >= FUNCTION_ID_SCRIPT_BASE ? Script_Data(id - FUNCTION_ID_SCRIPT_BASE) : nullptr;
    if (script == nullptr || script->name == nullptr || g_GlobalStruct == nullptr) return false;
    const char* name = script->name;
    if (std::strncmp(name, kScriptPrefix, sizeof kScriptPrefix - 1) == 0) name += sizeof kScriptPrefix - 1;
    int slot = Variable_LookupName(name);
    // Only the global struct's own members are searched, and only when the name has a slot and the
    // struct has a map.
    RValue* member =
        (slot >= 0 && g_GlobalStruct->memberMap != nullptr) ? g_GlobalStruct->FindOwnMember(slot) : nullptr;
    // An existing global is returned whatever its kind; the caller checks that it is a method.
    if (member != nullptr) {
        *f = *member;
        return true;
    }
    // Otherwise a method for the script id is bound with a null bound object and stored as a
    // global, so the next lookup of the same id finds it.
    RValue nullObject = RValue_Object(nullptr);
    RValue function = RValue_Real(id);
    RValue made = RValue_Undefined();
    Method_Bind(&made, self, other, &nullObject, &function);
    g_GlobalStruct->AddRValue(name, &made, MEMBER_FLAGS_DATA);
    *f = made;
    return true;
}

// Implements new for script constructors. The result becomes a fresh object and the constructor
// runs with that object as self and args[1..] as its arguments. The constructor's return value is
// dropped, so the result is always the new object.
void NewKSNObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue_Clear(&result);
    JS_CreateObject(&result);
    VTObjectBase* object = result.obj;
    RValue f = RValue_Undefined();
    // An object argument is used as the constructor directly; any other defined value is converted
    // to an int and taken as a script id.
    if (argc > 0 && args[0].Kind() == KIND_OBJECT) {
        f = args[0];
    } else {
        if (argc == 0 || args[0].Kind() == KIND_UNSET) {
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
            return;
        }
        // The return value is ignored: on failure f stays undefined and the method check below
        // reports it.
        ConstructorForScript(&f, self, other, RValue_ToInt32(&args[0]));
    }
    if (!IsMethodObject(f)) {
        RuntimeError("Trying to construct something that isn't a function");
        return;
    }
    auto* constructor = static_cast<CScriptRef*>(f.obj);
    // The prototype is set before the call, so members inherited from it are reachable inside the
    // constructor.
    object->SetPrototype(constructor->prototypeForNew);
    // Holds the new object as a root until return, while the constructor call may allocate.
    GCRootScope root(object);
    constructor->boundSelf.obj = object;
    if (constructor->script != nullptr) object->className = constructor->script->name;
    std::vector<RValue*> pointers;
    for (int i = 1; i < argc; ++i)
        pointers.push_back(&args[i]);
    if ((constructor->flags & OBJFLAG_CONSTRUCTOR) == 0)
        RuntimeError("target function for 'new' must be a constructor");
    RValue discarded = RValue_Undefined();
    RValueRelease release(discarded);
    // The argument count is clamped at 0, so argc 0 or 1 passes no arguments.
    Method_Call(AsInstance(object), self, discarded, argc - 1 > 0 ? argc - 1 : 0, f, pointers.data());
}

void NewKSNArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue_Clear(&result);
    RefDynamicArrayOfRValue* array = Array_New();
    result.arr = array;
    result.kind = KIND_ARRAY;
    // The global array owner is zeroed while the literal is filled. RestoreOwner puts it back on
    // every exit, including an exception from Array_SetEntry.
    int64_t savedOwner = g_ArrayState.owner;
    g_ArrayState.owner = 0;
    GCRootScope root(AsObject(self));
    struct RestoreOwner {
        int64_t owner;
        ~RestoreOwner() { g_ArrayState.owner = owner; }
    } restore{savedOwner};
    // Stores run from the highest index down: three arguments store index 2, then 1, then 0.
    for (int i = argc - 1; i >= 0; --i)
        Array_SetEntry(&result, &args[i], AsObject(self), i);
}

// Builds a struct literal from alternating name and value arguments. A trailing name with no value
// is ignored: argc 5 sets pairs (0,1) and (2,3) only.
void NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Clear(&result);
    JS_CreateObject(&result);
    VTObjectBase* object = result.obj;
    GCRootScope root(object);
    BuiltinArgs a(argc, args, 0);
    for (int i = 0; i + 1 < argc; i += 2) {
        // A repeated name reaches the same member, so the later value wins and the earlier one is
        // freed below.
        RValue* member = object->GetMemberByName(a.Text(i));
        RValue copy;
        // The copy is made before the old member is freed, then moved into the member cell.
        RValue_CopyConstruct(&copy, &args[i + 1]);
        RValue_Free(member);
        *member = copy;
        member->flags = MEMBER_FLAGS_ASSIGNED;
    }
}

// Builds an accessor object with two members: member 0 takes args[1] and member 1 takes args[0]. A
// missing or non-object argument is stored as a null object.
void NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Clear(&result);
    VTObjectBase* accessor = VTObjectBase::AllocPooled(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false);
    result = RValue_Object(accessor);
    auto store = [accessor](int key, const RValue* from) {
        RValue* member = accessor->GetOwnMember(key);
        member->v64 = 0;
        member->obj = from != nullptr && from->Kind() == KIND_OBJECT ? from->obj : nullptr;
        member->flags = 0;
        member->kind = KIND_ACCESSOR;
        // Each stored function reference is recorded by the write barrier, as the accessor now
        // refers to it.
        if (member->obj != nullptr) GC_WriteBarrier(accessor, member->obj);
    };
    store(0, argc >= 2 ? &args[1] : nullptr);
    store(1, argc >= 1 ? &args[0] : nullptr);
}

// For a method object, delegates the whole construction to its constructHook, with the first
// argument removed. The hook writes the result and the method stays rooted during the call.
void New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (argc > 0 && args[0].Kind() == KIND_OBJECT) {
        if (!IsMethodObject(args[0])) {
            RuntimeError("Trying to construct something that isn't a function");
            return;
        }
        auto* f = static_cast<CScriptRef*>(args[0].obj);
        if (f->constructHook == nullptr) {
            RuntimeError("Trying to construct something that does not have a constructor");
            return;
        }
        GCRootScope root(f);
        f->constructHook(result, f, other, argc - 1, args + 1);
        return;
    }
    // A missing or unset constructor is a reference error; any other non-object value is a runtime
    // error.
    if (argc == 0 || args[0].Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    RuntimeError("Trying to construct something which isn't an object");
}

// args[0] is the function and args[1] is the value tested, so the messages call args[1] the
// left-hand side.
void InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2 || args[1].Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (args[0].Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // The result is false before the checks, so every early return below leaves false.
    result = RValue_Bool(false);
    if (args[0].Kind() != KIND_OBJECT) {
        RuntimeError("Trying to look for instances of something which isn't an object");
        return;
    }
    VTObjectBase* function = args[0].obj;
    if (function == nullptr) return;
    if (function->objectKind != OBJECT_KIND_METHOD) {
        RuntimeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* method = static_cast<CScriptRef*>(function);
    if (method->instanceOfHook == nullptr) {
        RuntimeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers 1 for an instance and 2 when the value is not an object; any other answer
    // gives false.
    int32_t answer = method->instanceOfHook(function, &args[1]);
    if (answer == 2) {
        RuntimeError("Left-hand side of instanceof is not an object");
        return;
    }
    result = RValue_Bool(answer == 1);
}

void TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = "[[unknown]]";
    // With no argument the kind counts as unset, giving "undefined". Kinds not listed give
    // "[[unknown]]".
    switch (argc >= 1 ? args[0].Kind() : KIND_UNSET) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: name = "number"; break;
    case KIND_STRING: name = "string"; break;
    case KIND_UNDEFINED:
    case KIND_UNSET: name = "undefined"; break;
    case KIND_OBJECT: name = IsMethodObject(args[0]) ? "function" : "object"; break;
    // A null value reports "object", like a struct.
    case KIND_NULL: name = "object"; break;
    case KIND_BOOL: name = "boolean"; break;
    default: break;
    }
    RValue_Clear(&result);
    RValue_SetStringNoFree(&result, name);
}

void Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Clears the argument in place; the result is always cleared as well.
    if (argc >= 1) RValue_Clear(&args[0]);
    RValue_Clear(&result);
}

void This(RValue& result, CInstance* self, CInstance*, int, RValue*) { Result_SetObject(result, AsObject(self)); }

void Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { Result_SetObject(result, AsObject(other)); }

void Global(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetObject(result, g_GlobalStruct); }

// The global scope chain starts at the global struct.
void GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetObject(result, g_GlobalStruct); }

void GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // With no argument the id is INSTANCE_NOONE.
    Result_SetObject(result, GetInstanceForId(self, other, a.Has(0) ? a.Int(0) : INSTANCE_NOONE));
}

// Null gives a value of the null kind, while NullObject gives an object kind with a null pointer;
// typeof reports both as "object".
void Null(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_Set(result, RValue_Null()); }

void NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetObject(result, nullptr); }

// Copies every member of the script's statics object into self's prototype, replacing members on
// the same slots. Nothing happens if any link is missing or the prototype already has the marker
// slot.
void CopyStatic(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    BuiltinArgs a(argc, args, 1);
    int32_t id = a.Int(0);
    // Accepts a script id either with or without the FUNCTION_ID_SCRIPT_BASE offset.
    if (id >= FUNCTION_ID_SCRIPT_BASE) id -= FUNCTION_ID_SCRIPT_BASE;
    CScript* script = Script_Data(id);
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    VTObjectBase* statics = code != nullptr ? code->statics : nullptr;
    VTObjectBase* prototype = AsObject(self) != nullptr ? AsObject(self)->prototype : nullptr;
    if (statics == nullptr || prototype == nullptr || statics->memberMap == nullptr) return;
    if (prototype->memberMap != nullptr && prototype->memberMap->Find(kStaticsMarkerSlot) != nullptr) return;
    // The prototype is rooted while the copies allocate.
    GCRootScope root(prototype);
    statics->memberMap->ForEach([prototype](auto& e) {
        if (e.key == kStaticsMarkerSlot) return;
        RValue* member = prototype->GetOwnMember(e.key);
        RValue copy;
        RValue_CopyConstruct(&copy, e.value);
        RValue_Free(member);
        *member = copy;
    });
}

void Print(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    BuiltinArgs a(argc, args, 1);
    // Only the first argument's text is printed, with a newline; further arguments are ignored.
    g_DebugConsole->Output("%s\n", a.Text(0));
}

// Each row gives the name the compiler emits, its handler and a count, and
// InitObjectModelFunctions registers them all.
const BuiltinRow kObjectModelBuiltins[] = {
    {"@@NewKSNObject@@", NewKSNObject, 0},
    {"@@NewKSNArray@@", NewKSNArray, 0},
    {"@@NewObject@@", NewObject, 0},
    {"@@NewProperty@@", NewProperty, 0},
    {"@@new@@", New, 1},
    {"@@instanceof@@", InstanceOf, 2},
    {"@@typeof@@", TypeOf, 1},
    {"@@delete@@", Delete, 1},
    {"@@This@@", This, 0},
    {"@@Other@@", Other, 0},
    {"@@Global@@", Global, 0},
    {"@@GlobalScope@@", GlobalScope, 0},
    {"@@GetInstance@@", GetInstance, 1},
    {"@@Null@@", Null, 0},
    {"@@NullObject@@", NullObject, 0},
    {"@@CopyStatic@@", CopyStatic, 1},
    {"$PRINT", Print, 1},
};

}  // namespace

void InitObjectModelFunctions() { Builtin_AddRows(kObjectModelBuiltins); }
