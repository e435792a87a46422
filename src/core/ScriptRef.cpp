/*
 * Method objects register with the collector when built and free their static value and bound self
 * when destroyed. Call dispatches to the first target present: script code run by the VM, a native
 * routine, or a compiled function. Script code gets a fresh locals struct unless its flags say
 * otherwise, and arguments padded with Undefined up to the declared "length". JS_IsCallable and
 * Method_CallValue test values for method objects, and JS_FunctionPrototype makes the shared
 * function prototype once. JS_CreateNativeFunction wraps builtins as function objects.
 */
#include "core/ScriptRef.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "script/Code.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"

#include <vector>

CScriptRef::CScriptRef(int32_t count, int32_t defaultMemberKind) : VTObjectBase(count, defaultMemberKind)
{
    objectKind = OBJECT_KIND_METHOD;
    RegisterWithCollector();
}

CScriptRef::~CScriptRef()
{
    RValue_Free(&staticValue);
    RValue_Free(&boundSelf);
}

namespace {

// The "length" id, looked up again whenever the name map changes (a game
// restart re-creates it, and an old id would name another member).
struct ScriptRefFileState {
    VariableNameCache length{"length"};
};
ScriptRefFileState s_state;
KILN_STATE_TYPE(ScriptRefFileState, length)

}  // namespace

// Reads only the own member, never the prototype's. It returns 0 without a member map, without a
// registered "length" name, or when the member is missing or not numeric.
double CScriptRef::DeclaredLength()
{
    if (memberMap == nullptr) return 0;
    const int lengthSlot = Variable_CachedName(s_state.length);
    if (lengthSlot < 0) return 0;
    RValue* length = FindOwnMember(lengthSlot);
    return (length != nullptr && RValue_IsNumericKind(length->kind)) ? RValue_ToReal(length) : 0;
}

namespace {

// Releases the padded argument block of a script call on every way out.
struct PaddedArguments {
    RValue* block = nullptr;
    int count = 0;
    ~PaddedArguments()
    {
        for (int i = 0; i < count; ++i)
            RValue_Clear(&block[i]);
        MemoryManager::Free(block);
    }
};

}  // namespace

int32_t CScriptRef::Call(CInstance* self, CInstance* other, RValue* result, int argc, RValue* args)
{
    // A bound self replaces self only; other is passed through unchanged.
    if (boundSelf.kind == KIND_OBJECT) self = AsInstance(boundSelf.obj);
    if (script != nullptr) {
        CCode* code = script->GetCode();
        // The code's flags: bit 2 (value 4) runs without a locals struct,
        // bit 1 (value 2) keeps the one a method call makes alive.
        uint32_t codeFlags = code != nullptr ? code->flags : 0;
        VTObjectBase* locals = nullptr;
        if ((codeFlags & 4u) == 0) {
            locals = Locals_Create(Variable_MaxLocals());
            // The static struct becomes the enclosing scope of the new locals.
            if (staticValue.Kind() == KIND_OBJECT && staticValue.obj != nullptr)
                Locals_SetEnclosing(locals, staticValue.obj);
        }
        PaddedArguments padded;
        double length = DeclaredLength();
        // Example: length 3 with 1 argument builds a block of 3, copying args[0] and filling two
        // Undefined, and argc becomes 3. With length 2.5 and 2 arguments, n truncates to 2, so no
        // padding is done.
        if (length > argc) {
            int n = static_cast<int>(length);
            if (argc < n) {
                padded.block = static_cast<RValue*>(
                    MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(RValue), __FILE__, __LINE__, true));
                for (int i = 0; i < n; ++i) {
                    if (i < argc)
                        RValue_CopyConstruct(&padded.block[i], &args[i]);
                    else
                        padded.block[i] = RValue_Undefined();
                }
                padded.count = n;
                args = padded.block;
                argc = n;
            }
        }
        // Declared after padded, so it is destroyed first, and both run on normal return and on
        // exceptions. Without flag 2, the locals are taken out of every collector generation and
        // freed after VM_Exec.
        struct OwnedLocals {
            VTObjectBase* locals;
            bool keep;
            ~OwnedLocals()
            {
                if (locals == nullptr || keep) return;
                GC_ForgetInAllGenerations(locals);
                locals->FreeObject(false);
            }
        } owned{locals, (codeFlags & 2u) != 0};
        // A missing code object shows as an unknown one.
        ProfilerScope profiled(PROFILER_CODE, static_cast<uint32_t>(code != nullptr ? code->index : -1));
        VM_Exec(code, self, other, result, locals, argc, args);
    } else if (nativeRoutine != nullptr) {
        // Keeps self rooted for the collector while the native routine runs.
        GCRootScope root(AsObject(self));
        nativeRoutine(*result, self, other, argc, args);
    } else if (compiledFunction != nullptr) {
        // Compiled functions take an array of pointers to the arguments rather than the arguments
        // themselves.
        std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i)
            pointers[static_cast<size_t>(i)] = &args[i];
        GCRootScope root(AsObject(self));
        compiledFunction(self, other, *result, argc, pointers.data());
    }
    return JS_ExceptionUnwinding() ? 2 : 0;
}

// Scalar kinds are never callable, and objects are callable only when they are method objects. Any
// other kind, such as an array or pointer, raises a runtime error and gives false.
bool JS_IsCallable(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_UNSET: return false;
    case KIND_OBJECT: return value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_METHOD;
    default:
        RuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(value->kind & KIND_MASK));
        return false;
    }
}

// The same instance is passed as both self and other.
int32_t Method_CallValue(VTObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args)
{
    if ((value->kind & KIND_MASK) != KIND_OBJECT || value->obj == nullptr ||
        value->obj->objectKind != OBJECT_KIND_METHOD)
        return 1;
    auto* method = static_cast<CScriptRef*>(value->obj);
    return method->Call(AsInstance(self), AsInstance(self), result, argc, args);
}

ScriptRefState g_ScriptRefState;

namespace {

// Ignores the function and arguments; the result is cleared and then becomes a new plain object.
void ConstructPlainObject(RValue& result, VTObjectBase*, CInstance*, int, RValue*)
{
    RValue_Clear(&result);
    JS_CreateObject(&result);
}

}  // namespace

// Built only while the field is null. It is added as a collector root, so collections keep it
// alive.
VTObjectBase* JS_FunctionPrototype()
{
    if (g_ScriptRefState.functionPrototype == nullptr) {
        RValue value;
        VTObjectBase* prototype = Struct_CreateObject(&value);
        prototype->flags |= OBJFLAG_EXTENSIBLE;
        prototype->className = "[[Method]]";
        prototype->getOwnProperty = JS_DefaultGetOwnProperty;
        prototype->AddObject("toString", JS_CreateNativeFunction(Code_FunctionToString, 0), MEMBER_FLAGS_RUNTIME);
        GC_AddRoot(prototype);
        g_ScriptRefState.functionPrototype = prototype;
    }
    return g_ScriptRefState.functionPrototype;
}

// Reads the prototype field directly instead of calling JS_FunctionPrototype, so it takes whatever
// prototype exists at that moment.
CScriptRef* JS_CreateNativeFunction(BuiltinHandler routine, int argc, bool construct)
{
    auto* function = new CScriptRef(0, KIND_UNSET);
    function->SetPrototype(g_ScriptRefState.functionPrototype);
    function->flags |= OBJFLAG_EXTENSIBLE;
    function->className = "Function";
    JS_SetDefaultHooks(function);
    function->nativeRoutine = routine;
    function->instanceOfHook = JS_HasInstance;
    if (construct) function->constructHook = ConstructPlainObject;
    function->AddReal("length", argc, MEMBER_FLAGS_DATA);
    return function;
}

void Struct_ToStringBuiltin(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Struct_ToString(&result, AsObject(self));
}

void Struct_ToStringDeepBuiltin(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Struct_ToStringDeep(&result, AsObject(self));
}

KILN_STATE_TYPE(ScriptRefState, functionPrototype)

void ScriptRef_WriteState(StateFields& out)
{
    // Writes the file's name cache and the global prototype holder.
    out.Add("", s_state);
    out.Add("g_ScriptRefState", g_ScriptRefState);
}
