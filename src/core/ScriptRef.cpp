#include "core/ScriptRef.h"

#include "core/GC.h"
#include "script/RuntimeError.h"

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

int32_t CScriptRef::Call(CInstance* self, CInstance* other, RValue* result, int argc, RValue* args)
{
    if (boundSelf.kind == KIND_OBJECT) self = AsInstance(boundSelf.obj);
    if (nativeRoutine != nullptr) {
        GC_PushRoot(AsObject(self));
        try {
            nativeRoutine(*result, self, other, argc, args);
        } catch (...) {
            GC_PopRoots(1);
            throw;
        }
        GC_PopRoots(1);
    } else if (compiledFunction != nullptr) {
        std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i) pointers[static_cast<size_t>(i)] = &args[i];
        GC_PushRoot(AsObject(self));
        try {
            compiledFunction(self, other, *result, argc, pointers.data());
        } catch (...) {
            GC_PopRoots(1);
            throw;
        }
        GC_PopRoots(1);
    }
    // Script targets run through the script runtime's code execution.
    return 0;
}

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
    case KIND_UNSET:
        return false;
    case KIND_OBJECT:
        return value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_METHOD;
    default:
        RuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(value->kind & KIND_MASK));
        return false;
    }
}

int32_t Method_CallValue(VTObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args)
{
    if ((value->kind & KIND_MASK) != KIND_OBJECT || value->obj == nullptr
        || value->obj->objectKind != OBJECT_KIND_METHOD)
        return 1;
    auto* method = static_cast<CScriptRef*>(value->obj);
    return method->Call(AsInstance(self), AsInstance(self), result, argc, args);
}

VTObjectBase* g_FunctionPrototype = nullptr;

CScriptRef* JS_CreateNativeFunction(BuiltinHandler routine, int argc)
{
    auto* function = new CScriptRef(0, KIND_UNSET);
    function->prototype = g_FunctionPrototype;
    if (g_FunctionPrototype != nullptr) GC_WriteBarrier(function, g_FunctionPrototype);
    function->flags |= OBJFLAG_EXTENSIBLE;
    function->className = "Function";
    function->nativeRoutine = routine;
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
