// The call instructions: builtins and extension functions run natively and
// leave their result in place of their arguments; scripts and bytecode
// methods lay a frame and switch the running context to the callee, whose ret
// later leaves the result in the same place.
#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/JSException.h"
#include "core/MethodBuiltins.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/Method.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kItem = static_cast<int32_t>(sizeof(RValue));

// Names a method call looks up, resolved again only when the name map changes.
struct VMCallState {
    VariableNameCache boundArgs{"[[BoundArgs]]"};
};
VMCallState s_state;
KILN_STATE_TYPE(VMCallState, boundArgs)

// Releases the argument items of a call on every way out of it, the result
// of the call with them when it is not placed on the stack.
struct CallArguments {
    RValue* args;
    int32_t argc;
    ~CallArguments()
    {
        for (int32_t i = 0; i < argc; ++i)
            RValue_Clear(&args[i]);
    }
};

// The result of a native call replaces its argc arguments: it goes where the
// last one was (pushed when there were none).
uint8_t* PlaceResult(uint8_t* sp, int32_t argc, const RValue& result)
{
    sp += kItem * argc - kItem;
    VM_StoreValue(sp, result);
    return sp;
}

// Calls a native handler on the argc argument items at sp. Argument areas
// that sit 4 bytes off (an int32 item below them) are handed over as aligned
// copies. The arguments are released afterwards, whatever happens: nothing
// else holds them. Returns the new stack pointer (the result in place), or
// sp unchanged when an exception is unwinding (the loop resets the stack).
template <typename Call>
uint8_t* CallNative(uint8_t* sp, int32_t argc, VMExec* exec, Call&& call)
{
    RValue* args = reinterpret_cast<RValue*>(sp);
    std::vector<RValue> aligned;
    if ((reinterpret_cast<uintptr_t>(sp) & (alignof(RValue) - 1)) != 0) {
        aligned.resize(static_cast<size_t>(argc));
        std::memcpy(static_cast<void*>(aligned.data()), sp, static_cast<size_t>(argc) * sizeof(RValue));
        std::memset(sp, 0, static_cast<size_t>(argc) * sizeof(RValue));  // the copies own the references now
        args = aligned.data();
    }
    RValue result = RValue_Undefined();
    exec->builtinArgs = sp;
    {
        CallArguments release{args, argc};
        try {
            call(result, args);
        } catch (...) {
            RValue_Free(&result);
            g_VMExecState.currentExec = exec;
            throw;
        }
    }
    g_VMExecState.currentExec = exec;
    if (g_JSExceptionState.unwinding) {
        RValue_Free(&result);
        return sp;
    }
    return PlaceResult(sp, argc, result);
}

uint8_t* CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExec* exec)
{
    if (index < 0 || index >= Function_Count()) {
        VM_Error(exec, "call to non-existent function %d", index);
        return sp;
    }
    const BuiltinFunction* row = &g_FunctionState.rows[index];
    return CallNative(sp, argc, exec, [&](RValue& result, RValue* args) {
        // Ends after the string pool's rewind, which belongs to the call.
        ProfilerScope profiled(PROFILER_BUILTIN, static_cast<uint32_t>(index));
        const int64_t savedOwner = g_ArrayState.owner;
        struct Restore {
            int64_t owner;
            ~Restore()
            {
                g_ArrayState.owner = owner;
                ArgStringPool_Reset();
            }
        } restore{savedOwner};
        ScriptFrameScope frame(row->name, -1);
        Function_CallRow(row, result, exec->self, exec->other, argc, args);
    });
}

uint8_t* CallExtension(int32_t function, int32_t argc, uint8_t* sp, VMExec* exec)
{
    return CallNative(sp, argc, exec, [&](RValue& result, RValue* args) {
        Function_CallExtension(result, exec->self, exec->other, function, argc, args);
    });
}

// A call that does not take place (its error returned while suppressed, or
// bad references are ignored): its items give way to one undefined result.
uint8_t* NoCall(uint8_t* sp, int32_t items)
{
    VM_ReleaseItems(sp, items);
    return PlaceResult(sp, items, RValue_Undefined());
}

// Moves the argc items at sp down by `slots` items and fills the freed slots
// after them with undefined (the area keeps its end).
uint8_t* PadArguments(uint8_t* sp, int32_t argc, int32_t slots)
{
    uint8_t* moved = sp - kItem * slots;
    std::memmove(moved, sp, static_cast<size_t>(kItem) * static_cast<size_t>(argc));
    for (int32_t i = 0; i < slots; ++i)
        VM_StoreValue(moved + kItem * (argc + i), RValue_Undefined());
    return moved;
}

// The bound arguments a bound self carries in "[[BoundArgs]]" (an array value
// or an "Array" object), as counted copies.
std::vector<RValue> BoundArguments(VTObjectBase* bound)
{
    std::vector<RValue> out;
    if (bound == nullptr || bound->memberMap == nullptr) return out;
    const int slot = Variable_CachedName(s_state.boundArgs);
    const RValue* member = slot >= 0 ? bound->FindOwnMember(slot) : nullptr;
    if (member == nullptr) return out;
    if (member->Kind() == KIND_ARRAY && member->arr != nullptr) {
        for (int32_t i = 0; i < member->arr->length; ++i) {
            RValue copy;
            RValue_CopyConstruct(&copy, &member->arr->items[i]);
            out.push_back(copy);
        }
    } else if (member->Kind() == KIND_OBJECT && member->obj != nullptr && member->obj->className != nullptr &&
               std::strcmp(member->obj->className, "Array") == 0 && member->obj->slots != nullptr) {
        for (int32_t i = 0; i < member->obj->slotCount; ++i) {
            RValue copy;
            RValue_CopyConstruct(&copy, &member->obj->slots[i]);
            out.push_back(copy);
        }
    }
    return out;
}

// Puts counted copies in front of the argc arguments at sp.
uint8_t* PrependArguments(VMExec* exec, uint8_t* sp, const std::vector<RValue>& values)
{
    if (values.empty()) return sp;
    sp = VM_EnsureStack(exec, sp, kItem * static_cast<int64_t>(values.size()));
    for (size_t i = values.size(); i-- > 0;)
        sp = VM_PushValue(sp, values[i]);
    return sp;
}

uint8_t* CallMethodValue(uint32_t word, uint8_t* sp, VMExec* exec)
{
    int32_t argc = static_cast<int32_t>(word & 0xFFFF);
    RValue callee = VM_LoadValue(sp);
    const RValue selfValue = VM_LoadValue(sp + kItem);
    RValue made = RValue_Undefined();
    RValueRelease releaseMade(made);

    if (RValue_IsNumericKind(callee.kind)) {
        const int32_t n = RValue_ToInt32(&callee);
        const bool valid = n >= 0 &&
            (n < Function_Count() ||
             (n >= FUNCTION_ID_SCRIPT_BASE && Script_Data(n - FUNCTION_ID_SCRIPT_BASE) != nullptr));
        if (!valid) {
            sp = NoCall(sp, argc + 2);
            RuntimeError("attempting to call invalid function with script index %d", n);
            return sp;
        }
        RValue noSelf = RValue_Undefined();
        RValue id = RValue_Real(n);
        Method_Bind(&made, exec->self, exec->other, &noSelf, &id);
        std::memcpy(static_cast<void*>(&callee), &made, sizeof(RValue));
    }
    if (callee.Kind() != KIND_OBJECT || callee.obj == nullptr || callee.obj->objectKind != OBJECT_KIND_METHOD) {
        // The items go first: the error may leave the instruction.
        const bool unset = callee.Kind() == KIND_UNSET;
        sp = NoCall(sp, argc + 2);
        if (unset)
            JS_ThrowReferenceError("Invalid callv target");
        else if (!g_VMExecState.badRefsIgnore)
            RuntimeError("Invalid callv target #2");
        return sp;
    }
    auto* method = static_cast<CScriptRef*>(callee.obj);
    const bool scripted = method->script != nullptr;
    if (!scripted && method->nativeRoutine == nullptr && method->compiledFunction == nullptr) {
        sp = NoCall(sp, argc + 2);
        RuntimeError("Invalid callv target #1");
        return sp;
    }

    // The self of the call.
    CInstance* self = nullptr;
    std::vector<RValue> bound;
    if (method->boundSelf.Kind() == KIND_OBJECT && method->boundSelf.obj != nullptr) {
        self = AsInstance(method->boundSelf.obj);
        bound = BoundArguments(method->boundSelf.obj);
    } else if (selfValue.Kind() == KIND_OBJECT || selfValue.Kind() == KIND_PTR) {
        self = static_cast<CInstance*>(selfValue.ptr);
    } else {
        const int32_t id = RValue_ToInt32(&selfValue);
        self = AsInstance(GetInstanceForId(exec->self, exec->other, id));
        if (self == nullptr) {
            if (!scripted) {
                sp = NoCall(sp, argc + 2);
                RuntimeError("Unable to get object for index %d\n", id);
                return sp;
            }
            self = exec->self;
        }
    }

    // The callee and self items leave; the arguments stay where they are.
    VM_ReleaseItems(sp, 2);
    sp += 2 * kItem;
    sp = PrependArguments(exec, sp, bound);
    argc += static_cast<int32_t>(bound.size());

    const double declared = method->DeclaredLength();
    if (declared > argc && declared <= 0x1FFF) {
        const int32_t slots = static_cast<int32_t>(declared) - argc;
        sp = VM_EnsureStack(exec, sp, kItem * static_cast<int64_t>(slots));
        sp = PadArguments(sp, argc, slots);
        argc += slots;
    }

    if (scripted) {
        CCode* code = method->script->GetCode();
        const uint32_t codeFlags = code != nullptr ? code->flags : 0;
        VTObjectBase* locals = nullptr;
        if ((codeFlags & 4u) == 0) {
            locals = Locals_Create(Variable_MaxLocals());
            if (method->staticValue.Kind() == KIND_OBJECT && method->staticValue.obj != nullptr)
                Locals_SetEnclosing(locals, method->staticValue.obj);
        }
        const int32_t depth = exec->depth;
        sp = VM_CallScript(method->script, argc, sp, exec, locals, self);
        if (locals != nullptr) {
            if (exec->depth > depth) {
                // The call owns the locals it was given here, unless the code keeps them.
                if ((codeFlags & 2u) == 0) exec->localsNotOwned = 0;
            } else if ((codeFlags & 2u) == 0) {
                locals->FreeObject(false);
            }
        }
        return sp;
    }
    return CallNative(sp, argc, exec, [&](RValue& result, RValue* args) {
        if (method->nativeRoutine != nullptr) {
            method->nativeRoutine(result, self, exec->other, argc, args);
            return;
        }
        std::vector<RValue*> pointers(static_cast<size_t>(argc));
        for (int32_t i = 0; i < argc; ++i)
            pointers[static_cast<size_t>(i)] = &args[i];
        method->compiledFunction(self, exec->other, result, argc, pointers.data());
    });
}

}  // namespace

uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* exec, VTObjectBase* locals, CInstance* self)
{
    if (script == nullptr) {
        sp = NoCall(sp, argc);
        VM_Error(exec, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    VMBuffer* buffer = code != nullptr ? code->vmBuffer : nullptr;
    if (buffer == nullptr || (buffer->handlers == nullptr && !buffer->PrepareHandlers())) return NoCall(sp, argc);
    if (g_VMExecState.trace) {
        g_DebugConsole->Output("script call = %s\n", code->name != nullptr ? code->name : "");
    }
    // Room for the padding, the cells, the frame, the alignment shift and the callee's start.
    const bool hasLocals = (code->flags & 4u) == 0;
    const int32_t cellBytes = VM_CellBytes(buffer, hasLocals);
    const int32_t padding = code->argCount > argc ? code->argCount - argc : 0;
    const int64_t room =
        kItem * static_cast<int64_t>(padding) + cellBytes + static_cast<int64_t>(sizeof(VMCallFrame)) + 8;
    if (sp - exec->block < room + VM_STACK_RESERVE) sp = VM_EnsureStack(exec, sp, room);
    if (padding > 0) {
        sp = PadArguments(sp, argc, padding);
        argc += padding;
    }
    int32_t shift = 0;
    if ((reinterpret_cast<uintptr_t>(sp) & 7) != 0) {
        shift = 4;
        std::memmove(sp - shift, sp, static_cast<size_t>(kItem) * static_cast<size_t>(argc));
        sp -= shift;
    }
    if (self == nullptr) self = exec->self;

    VMCallFrame* frame = VM_LayFrame(exec, sp, cellBytes, exec->pc, exec->insn);
    frame->argShift = shift;
    // A constructor's self takes the code's method prototype for the call.
    const bool constructs = (code->flags & 0x80000000u) != 0 && self != nullptr;
    frame->callerSelfPrototype = constructs ? AsObject(self)->prototype : nullptr;
    if (constructs) AsObject(self)->prototype = Code_GetMethodPrototype(code);

    VM_EnterCall(exec, code, frame, argc, self, hasLocals ? locals : nullptr,
                 !hasLocals || locals != nullptr ? 1 : VM_LOCALS_PENDING);
    VM_Jump(exec, code->isScriptOrStart);
    // Later calls start at once (VMLoop.cpp), except a constructor's, whose
    // prototype change the loop's calls do not make.
    if (exec->pc == code->isScriptOrStart && (code->flags & 0x80000000u) == 0) buffer->callEntry = exec->insn;
    return reinterpret_cast<uint8_t*>(frame);
}

namespace {

// Damaged code may call with more arguments than the stack holds.
bool ArgumentsFit(VMExec* exec, const uint8_t* sp, int64_t items)
{
    if (VM_StackHolds(exec, sp, kItem * items)) return true;
    VM_Error(exec, "DoCall :: Execution Error - stack holds fewer arguments than the call names");
    return false;
}

}  // namespace

VM_HANDLER(DoCall)
{
    const int32_t argc = static_cast<int32_t>(word & 0xFFFF);
    if (!ArgumentsFit(exec, sp, VM_Type1(word) == VM_TYPE_VARIABLE ? argc + 2 : argc)) return sp;
    switch (VM_Type1(word)) {
    case VM_TYPE_INT: {
        int32_t function = VM_Load<int32_t>(operand);
        if (function >= FUNCTION_ID_SCRIPT_BASE && function <= FUNCTION_ID_EXTENSION_BASE) {
            int32_t count = argc;
            if (function == FUNCTION_ID_SCRIPT_INDIRECT) {
                if (count == 0) return VM_CallScript(nullptr, 0, sp, exec, nullptr, nullptr);
                RValue first = VM_LoadValue(sp);
                function = RValue_ToInt32(&first);
                VM_ReleaseItem(sp);
                sp += kItem;
                --count;
            }
            return VM_CallScript(Script_Data(function - FUNCTION_ID_SCRIPT_BASE), count, sp, exec, nullptr, nullptr);
        }
        if (function > FUNCTION_ID_EXTENSION_BASE)
            return CallExtension(function - FUNCTION_ID_EXTENSION_BASE, argc, sp, exec);
        return CallBuiltin(function, argc, sp, exec);
    }
    case VM_TYPE_VARIABLE: return CallMethodValue(word, sp, exec);
    default: VM_Error(exec, "DoCall :: Execution Engine type error"); return sp;
    }
}

VM_HANDLER(VM_FastCallBuiltin)
{
    if (!ArgumentsFit(exec, sp, word & 0xFFFF)) return sp;
    return CallBuiltin(VM_Load<int32_t>(operand), static_cast<int32_t>(word & 0xFFFF), sp, exec);
}

VM_HANDLER(VM_FastCallScript)
{
    if (!ArgumentsFit(exec, sp, word & 0xFFFF)) return sp;
    const int32_t function = VM_Load<int32_t>(operand);
    return VM_CallScript(Script_Data(function - FUNCTION_ID_SCRIPT_BASE), static_cast<int32_t>(word & 0xFFFF), sp, exec,
                         nullptr, nullptr);
}

void VMCall_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
