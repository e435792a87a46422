/*
 * Builds and inspects method values and weak references for the script builtins. Method_Bind is
 * the shared core: it turns a self spec into a bound object, and a method value, builtin index or
 * script id into either a native function object or a script method that shares one static struct
 * with its script and code. method_get_index runs that lookup backwards, giving the numbering
 * Method_Bind accepts, and method_get_self reads the bound object back. The weak_ref builtins link
 * a reference and its target both ways and test whether targets still exist, one at a time or over
 * a slice of an array.
 */
#include "core/MethodBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/JSObject.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "runner/InstanceRef.h"
#include "script/Code.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

namespace {

// An instance id that Method_Bind accepts even when GetInstanceForId finds nothing for it: the
// method is then made with no bound self instead of raising a runtime error.
constexpr int32_t kNoSelfId = -16;

bool IsWeakRefValue(const RValue& v)
{
    // All three tests are needed: an object-kind value may hold a null object, and callers cast to
    // CWeakRef only objects tagged as weak references.
    return v.Kind() == KIND_OBJECT && v.obj != nullptr && v.obj->objectKind == OBJECT_KIND_WEAKREF;
}

// The script a method value names, or null.
CScript* ScriptOfMethod(const RValue* function)
{
    // Objects of any other kind give null, which leaves Method_Bind's result undefined.
    if (function->obj == nullptr || function->obj->objectKind != OBJECT_KIND_METHOD) return nullptr;
    auto* m = static_cast<CScriptRef*>(function->obj);
    // A method made from a script with code records the script itself; one made from a
    // compiled-only script records just the compiled function, so the script is found again by
    // looking that pointer up.
    if (m->script != nullptr) return m->script;
    return Script_FindByFunction(reinterpret_cast<void (*)()>(m->compiledFunction));
}

}  // namespace

void Method_Bind(RValue* out, CInstance* self, CInstance* other, const RValue* selfSpec, const RValue* function)
{
    *out = RValue_Undefined();
    VTObjectBase* boundSelf = nullptr;
    uint32_t selfKind = selfSpec->Kind();
    // An object self spec is bound as it stands, undefined binds nothing, and any other value is
    // read as an instance id resolved against self and other.
    if (selfKind == KIND_OBJECT) {
        boundSelf = selfSpec->obj;
    } else if (selfKind != KIND_UNDEFINED) {
        int32_t id = RValue_ToInt32(selfSpec);
        boundSelf = GetInstanceForId(self, other, id);
        if (boundSelf == nullptr && id != kNoSelfId) {
            RuntimeError("Unable to find instance for id %d", id);
            return;
        }
    }

    CScript* script = nullptr;
    if (function->Kind() == KIND_OBJECT) {
        script = ScriptOfMethod(function);
    } else {
        int32_t n = RValue_ToInt32(function);
        if (n == -1) return;
        // Only the low 24 bits are the index: n = 0x1000003 gives c = 3, and when 3 is below
        // Function_Count it binds builtin 3, because the high flag is tested only once the builtin
        // range is passed.
        int32_t c = n & 0xFFFFFF;
        if (c < Function_Count()) {
            const BuiltinFunction* row = Function_Row(c);
            // The self resolved above is not attached to a builtin, so for builtins the self spec
            // matters only through the runtime error it can raise.
            CScriptRef* native = JS_CreateNativeFunction(row->handler, row->argc);
            *out = RValue_Object(native);
            out->flags = 1;
            return;
        }
        if ((n & 0x1000000) != 0) return;
        // Ids at or above FUNCTION_ID_SCRIPT_BASE index the script table directly, the numbering
        // method_get_index returns; smaller ones go through Script_FindByCode.
        script = c >= FUNCTION_ID_SCRIPT_BASE ? Script_Data(c - FUNCTION_ID_SCRIPT_BASE) : Script_FindByCode(c);
    }
    if (script == nullptr) return;

    CCode* code = script->GetCode();
    CScriptRef* method = Method_CreateEmpty(out);
    method->className = "method";
    // The method is rooted before a static struct may be created, so a collection run during that
    // creation cannot reclaim it; GC_PopRoots(1) below pairs with this push, and every early
    // return comes before it.
    GC_PushRoot(method);
    VTObjectBase* statics = script->staticStruct;
    if (statics == nullptr && code != nullptr) statics = code->statics;
    // The script's struct is preferred, then the code's, and only when both are null is a new one
    // made; writing it back to both means later binds of this script reuse the same struct.
    if (statics == nullptr) {
        statics = Code_CreateStaticStruct();
        statics->className = script->name;
    }
    script->staticStruct = statics;
    if (code != nullptr) code->statics = statics;
    method->SetPrototype(JS_FunctionPrototype());
    method->name = script->name;
    method->prototypeForNew = statics;
    GC_WriteBarrier(method, statics);
    if ((static_cast<uint32_t>(script->codeIndex) & 0x80000000u) != 0) method->flags |= OBJFLAG_CONSTRUCTOR;
    if (boundSelf != nullptr) {
        method->boundSelf = RValue_Object(boundSelf);
        GC_WriteBarrier(method, boundSelf);
    }
    // Exactly one of compiledFunction and script is set, the distinction method_get_index tests; a
    // compiled-only script with no entry leaves both null, and method_get_index then searches the
    // builtin table for it.
    if (code == nullptr)
        method->compiledFunction = script->compiledEntry != nullptr
            ? reinterpret_cast<CompiledScriptFunction>(script->compiledEntry->function)
            : nullptr;
    else
        method->script = script;
    GC_PopRoots(1);
}

void method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 2)) return;
    // Clearing result first makes it the fresh storage Method_Bind's out expects.
    RValue_Clear(&result);
    Method_Bind(&result, self, other, &args[0], &args[1]);
}

void method_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !JS_IsCallable(&args[0])) return;
    auto* m = static_cast<CScriptRef*>(args[0].obj);
    int index = -1;
    if (m->script == nullptr && m->compiledFunction == nullptr) {
        // Searching from the end returns the highest row when handlers repeat; an unmatched method
        // gives -1.
        for (int i = Function_Count() - 1; i >= 0; --i) {
            if (Function_Row(i)->handler == m->nativeRoutine) {
                index = i;
                break;
            }
        }
    } else {
        for (int i = Script_Count() - 1; i >= 0; --i) {
            CScript* s = Script_Data(i);
            if (s == nullptr) continue;
            // A script at table position 5 yields FUNCTION_ID_SCRIPT_BASE + 5, which Method_Bind
            // maps back through Script_Data(5).
            bool match = s->GetCode() == nullptr
                ? (s->compiledEntry != nullptr &&
                   s->compiledEntry->function == reinterpret_cast<void (*)()>(m->compiledFunction))
                : s == m->script;
            if (match) {
                index = FUNCTION_ID_SCRIPT_BASE + i;
                break;
            }
        }
    }
    Result_SetReal(result, index);
}

void method_get_self(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !JS_IsCallable(&args[0])) return;
    VTObjectBase* bound = static_cast<CScriptRef*>(args[0].obj)->boundSelf.obj;
    if (bound == nullptr) return;
    // Instances come back as their id, which method accepts again as a self spec; an unbound
    // method leaves result as it was.
    if (bound->objectKind == OBJECT_KIND_INSTANCE)
        Result_SetReal(result, Instance_GetId(AsInstance(bound)));
    else
        Result_SetObject(result, bound);
}

void weak_ref_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RuntimeError("incorrect number of arguments to weak_ref_create");
        return;
    }
    if (args[0].Kind() != KIND_OBJECT || args[0].obj == nullptr) {
        RuntimeError("invalid argument passed to weak_ref_create");
        return;
    }
    auto* ref = new CWeakRef();
    // Both links are made: the reference holds the target and the target records the reference.
    ref->SetTarget(args[0].obj);
    args[0].obj->AddWeakRef(ref);
    Result_SetObject(result, ref);
}

void weak_ref_alive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RuntimeError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // A value that is not a weak reference returns with no error and no result set.
    if (!IsWeakRefValue(args[0])) return;
    Result_SetBool(result, static_cast<CWeakRef*>(args[0].obj)->Target() != nullptr);
}

void weak_ref_any_alive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        RuntimeError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (args[0].Kind() != KIND_ARRAY) {
        RuntimeError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr || array->items == nullptr) {
        RuntimeError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    // In 64 bits: an offset and a length near the int32 limits must not wrap
    // round to a range outside the array.
    BuiltinArgs a(argc, args, 3);
    int64_t length = array->length;
    int64_t offset = a.Has(1) ? a.Int(1) : 0;
    int64_t count = a.Has(2) ? a.Int(2) : length;
    int64_t start = offset;
    // With 10 elements, offset -3 and count 5 check items 0 and 1; offset 8 and count 5 is cut to
    // items 8 and 9; offset 12 returns at once.
    if (offset < 0) {
        count += offset;
        start = 0;
    }
    if (start >= length) return;
    if (start + count > length) count = length - start;
    // An empty or negative range returns with result unset, unlike a range of only dead
    // references, which gives false.
    if (count <= 0) return;
    Result_SetBool(result, false);
    for (int64_t i = start; i < start + count; ++i) {
        const RValue& element = array->items[i];
        if (IsWeakRefValue(element)) {
            // The loop never stops early; an element that is not a weak reference switches the
            // result's kind to undefined, and later elements change only the value field.
            if (static_cast<CWeakRef*>(element.obj)->Target() != nullptr) result.val = 1.0;
        } else {
            result.kind = KIND_UNDEFINED;
        }
    }
}
