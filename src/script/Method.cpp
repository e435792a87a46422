/*
 * Method values and locals structs for compiled game code. Method_Create wraps a compiled function
 * in a CScriptRef, optionally bound to a struct. It links the method to the static struct of the
 * script whose compiled entry matches, creating that struct on first need. Method_Call turns a
 * numeric callee into a method through Method_Bind. It then either runs the compiled function
 * directly on the caller's pointers or hands counted copies to the object's own Call. A locals
 * struct reuses its pool link as the link to its enclosing scope.
 */
#include "script/Method.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/MethodBuiltins.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

#include <vector>

CScriptRef* Method_CreateEmpty(RValue* out)
{
    auto* method = new CScriptRef(0, KIND_UNSET);
    *out = RValue_Object(method);
    return method;
}

CScriptRef* Method_Create(RValue* out, CompiledScriptFunction function, VTObjectBase* selfStruct)
{
    CScriptRef* method = Method_CreateEmpty(out);
    if (selfStruct != nullptr) {
        method->boundSelf = RValue_Object(selfStruct);
        // Each object stored into the method gets a write barrier, so the collector learns of the
        // new reference.
        GC_WriteBarrier(method, selfStruct);
    }
    method->compiledFunction = function;
    // The scripts are searched linearly for the one whose compiled entry is this function, and the
    // first match decides.
    for (int i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_Data(i);
        if (script == nullptr || script->compiledEntry == nullptr ||
            script->compiledEntry->function != reinterpret_cast<void (*)()>(function))
            continue;
        // The top bit of codeIndex marks the script as a constructor, and the method takes the
        // constructor flag.
        if ((static_cast<uint32_t>(script->codeIndex) & 0x80000000u) != 0) method->flags |= OBJFLAG_CONSTRUCTOR;
        if (script->staticStruct == nullptr) {
            // The static struct is created on first use and named after the script; later methods
            // of the same script share it as their prototype.
            script->staticStruct = Code_CreateStaticStruct();
            script->staticStruct->className = script->name;
        }
        method->prototypeForNew = script->staticStruct;
        GC_WriteBarrier(method, script->staticStruct);
        break;
    }
    return method;
}

VTObjectBase* Locals_Create(int32_t slotCount)
{
    // A negative slot count is treated as zero.
    VTObjectBase* locals = VTObjectBase::AllocPooled(static_cast<uint32_t>(slotCount > 0 ? slotCount : 0), KIND_UNSET,
                                                     OBJECT_KIND_STRUCT, false);
    locals->className = "Locals";
    // poolPrev is read later as the enclosing scope, so it starts empty here, as does scopeLink.
    locals->poolPrev = nullptr;
    locals->scopeLink = nullptr;
    return locals;
}

// A locals struct is never in a free pool while it is in use, so its pool
// link holds the enclosing scope.
VTObjectBase* Locals_GetEnclosing(const VTObjectBase* locals) { return locals != nullptr ? locals->poolPrev : nullptr; }

void Locals_SetEnclosing(VTObjectBase* locals, VTObjectBase* enclosing)
{
    // A null locals struct is ignored.
    if (locals != nullptr) locals->poolPrev = enclosing;
}

namespace {

bool IsMethodValue(const RValue& value)
{
    return value.Kind() == KIND_OBJECT && value.obj != nullptr && value.obj->objectKind == OBJECT_KIND_METHOD;
}

}  // namespace

RValue& Method_Call(CInstance* self, CInstance* other, RValue& result, int argc, const RValue& method, RValue** args)
{
    if (RValue_IsNumericKind(method.kind)) {
        // A number names a function: a builtin 0..count-1, or 100000 + n when script n has data.
        // Method_Bind wraps the id into a method bound to no struct, and the call recurses with
        // it.
        int32_t id = RValue_ToInt32(&method);
        bool valid = (id >= 0 && id < Function_Count()) ||
            (id >= FUNCTION_ID_SCRIPT_BASE && Script_Data(id - FUNCTION_ID_SCRIPT_BASE) != nullptr);
        if (!valid) {
            RuntimeError("attempting to call invalid function with script index %d", id);
            return result;
        }
        RValue made = RValue_Undefined();
        RValue noSelf = RValue_Undefined();
        RValue function = RValue_Real(id);
        Method_Bind(&made, self, other, &noSelf, &function);
        // If binding produced no method, the result is left as the caller had it.
        if (!IsMethodValue(made)) return result;
        return Method_Call(self, other, result, argc, made, args);
    }
    if (!IsMethodValue(method)) {
        RuntimeError("argument is not a method, unable to call");
        return result;
    }
    // The result is only released once the callee is known, so on the error paths above it keeps
    // the caller's value.
    RValue_Clear(&result);
    auto* target = static_cast<CScriptRef*>(method.obj);
    if (target->compiledFunction != nullptr) {
        // A struct bound at creation replaces self. Compiled functions take the caller's pointer
        // array directly, with no copies.
        CInstance* callSelf = target->boundSelf.Kind() == KIND_OBJECT ? AsInstance(target->boundSelf.obj) : self;
        target->compiledFunction(callSelf, other, result, argc, args);
        return result;
    }
    // The method's own call wants the arguments side by side, each counted.
    std::vector<RValue> copies(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i)
        RValue_CopyConstruct(&copies[static_cast<size_t>(i)], args[i]);
    // The guard releases the counted copies on every exit, including when Call throws.
    struct Release {
        std::vector<RValue>& values;
        ~Release()
        {
            for (RValue& v : values)
                RValue_Clear(&v);
        }
    } release{copies};
    target->Call(self, other, &result, argc, copies.data());
    return result;
}
