// The exception intrinsics and builtins: thin adapters over JSException and
// the interpreter's try records.
#include "core/ExceptionBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/JSException.h"
#include "core/MethodBuiltins.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Code.h"

namespace {

// With fewer than two arguments nothing happens. Otherwise the two integers go to VM_TryHook.
void try_hook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    BuiltinArgs a(argc, args, 2);
    VM_TryHook(a.Int(0), a.Int(1));
}

void try_unhook(RValue&, CInstance*, CInstance*, int, RValue*) { VM_TryUnhook(); }

// Throws the first argument's value through JS_ThrowValue.
void throw_(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    JS_ThrowValue(a.Value(0));
}

// Ends a catch by consuming the pending exception, so a later finish_finally finds nothing to
// rethrow.
void finish_catch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_JSExceptionState.pending = false;
    g_JSExceptionState.handlerContext = nullptr;
}

// With nothing pending, result is left as it is. With an exception still pending, unwinding
// resumes and result receives the pending value.
void finish_finally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_JSExceptionState.pending) return;
    JS_Unwind();
    RValue_Copy(&result, &g_JSExceptionState.pendingValue);
}

// Installs the handler for uncaught exceptions and returns the previous one. A number is read as a
// function id: builtins are 0 to Function_Count()-1, scripts start at FUNCTION_ID_SCRIPT_BASE. A
// valid id is bound into a method with self and other. Undefined clears the handler; any other
// value must be callable.
void exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    RValue handler;
    RValue_CopyConstruct(&handler, &args[0]);
    // The guard releases handler when the function returns, including on the error returns.
    RValueRelease release(handler);
    if (RValue_IsNumericKind(handler.kind)) {
        int32_t n = RValue_ToInt32(&handler);
        bool builtin = n >= 0 && n < Function_Count();
        bool script = n >= FUNCTION_ID_SCRIPT_BASE && Script_Data(n - FUNCTION_ID_SCRIPT_BASE) != nullptr;
        if (!builtin && !script) {
            RuntimeError("attempting to call invalid function with script index %d", n);
            return;
        }
        RValue made = RValue_Undefined();
        RValue noSelf = RValue_Undefined();
        RValue id = RValue_Real(n);
        Method_Bind(&made, self, other, &noSelf, &id);
        // The number is freed and replaced by the bound method, which the guard then releases.
        RValue_Free(&handler);
        handler = made;
    }
    if (handler.Kind() != KIND_UNDEFINED && !JS_IsCallable(&handler)) {
        RuntimeError("argument needs to be callable");
        return;
    }
    // The stored handler is a collector root. The old root is removed before the new one is added,
    // so setting the same object again leaves it rooted. result receives the old handler before
    // stored is overwritten.
    RValue& stored = g_RuntimeErrorState.unhandledExceptionHandler;
    if (stored.kind == KIND_OBJECT && stored.obj != nullptr) GC_RemoveRoot(stored.obj);
    if (handler.kind == KIND_OBJECT && handler.obj != nullptr) GC_AddRoot(handler.obj);
    RValue_Copy(&result, &stored);
    RValue_Copy(&stored, &handler);
}

// The game's own failure report: its text is the message, never a format.
void fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument reports an empty message.
    BuiltinArgs a(argc, args, 1);
    RuntimeError("%s", a.Has(0) ? a.Text(0) : "");
}

// Each row holds the name scripts call, the function and its argument count. Four names share
// fail.
const BuiltinRow kExceptionBuiltins[] = {
    {"@@try_hook@@", try_hook, 2},
    {"@@try_unhook@@", try_unhook, 0},
    {"@@throw@@", throw_, 1},
    {"@@finish_catch@@", finish_catch, 0},
    {"@@finish_finally@@", finish_finally, 0},
    {"exception_unhandled_handler", exception_unhandled_handler, 1},
    {"$FAIL", fail, 1},
    {"$ERROR", fail, 1},
    {"ERROR", fail, 1},
    {"testFailed", fail, 1},
};

}  // namespace

void InitExceptionFunctions() { Builtin_AddRows(kExceptionBuiltins); }

void Exception_ResetRun()
{
    // The root is removed while stored.obj still names the object, before the value is cleared.
    RValue& stored = g_RuntimeErrorState.unhandledExceptionHandler;
    if (stored.kind == KIND_OBJECT && stored.obj != nullptr) GC_RemoveRoot(stored.obj);
    RValue_Clear(&stored);
    g_JSExceptionState.unwinding = false;
    g_JSExceptionState.pending = false;
    RValue_Clear(&g_JSExceptionState.pendingValue);
    g_RuntimeErrorState.pending = false;
}
