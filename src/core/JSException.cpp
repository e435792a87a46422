#include "core/JSException.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/JSObject.h"
#include "core/MethodBuiltins.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/VMSeam.h"

#include <cstring>
#include <string>

JSExceptionState g_JSException = {RValue_Undefined(), false, false, nullptr, 0, 0, nullptr};

bool JS_ExceptionUnwinding() { return g_JSException.unwinding; }

void JS_ThrowValue(const RValue* value)
{
    RValue copy;
    RValue_CopyConstruct(&copy, value);
    RValue_Free(&g_JSException.pendingValue);
    g_JSException.pendingValue = copy;
    g_JSException.pending = true;
    JS_Unwind();
}

namespace {

std::string FallbackText(const RValue& value)
{
    if (value.Kind() == KIND_OBJECT && value.obj != nullptr) {
        VTObjectBase* object = value.obj;
        RValue* name = object->HasMember("name") ? object->FindMemberByName("name") : nullptr;
        RValue* message = object->HasMember("message") ? object->FindMemberByName("message") : nullptr;
        if (name != nullptr && message != nullptr)
            return std::string(RValue_GetCString(name)) + ": " + RValue_GetCString(message);
        RValue text = RValue_Undefined();
        Struct_ToString(&text, object);
        std::string result = RValue_GetCString(&text);
        RValue_Free(&text);
        return result;
    }
    ValueText text;
    text.Append(&value);
    return text.c_str();
}

}  // namespace

void JS_Unwind()
{
    if (VM_UnwindToHandler()) return;
    g_JSException.unwinding = false;
    // No frame takes it: the exception leaves through the native path, which
    // carries its own copy. Nothing stays pending that the collector could
    // free under it.
    RValue pending = g_JSException.pendingValue;
    g_JSException.pendingValue = RValue_Undefined();
    g_JSException.pending = false;
    RValueRelease releasePending(pending);
    if (pending.Kind() == KIND_OBJECT && pending.obj != nullptr && pending.obj->className != nullptr &&
        std::strcmp(pending.obj->className, "VTKSNException") == 0)
        throw VTKSNException(pending);
    RValue text = RValue_Unset();
    int status = JS_ToString(&text, &pending);
    if (status == JS_STATUS_EXCEPTION) {
        RValue_Free(&text);
        return;
    }
    if (status != JS_STATUS_OK || text.Kind() != KIND_STRING) {
        // A value without a text conversion (an error object has no
        // prototype to give it toString) is reported by what it holds rather
        // than dropped: an error object as "name: message".
        RValue_Free(&text);
        RValue_SetStringNoFree(&text, FallbackText(pending).c_str());
    }
    RValueRelease release(text);
    const RValue* callstack = nullptr;
    if (pending.kind == KIND_OBJECT && pending.obj != nullptr && pending.obj->HasMember("callstack"))
        callstack = pending.obj->FindMemberByName("callstack");
    if (callstack != nullptr)
        RuntimeError("Unable to find a handler for exception %s\n%s\n", RValue_GetCString(&text),
                     RValue_GetCString(callstack));
    else
        RuntimeError("Unable to find a handler for exception %s\n", RValue_GetCString(&text));
}

void JS_CreateErrorObject(const char* name, VTObjectBase* prototype, RValue* out, int argc, RValue* args)
{
    JS_CreateObject(out);
    VTObjectBase* error = out->obj;
    GC_PushRoot(error);
    error->SetPrototype(prototype);
    error->className = "Error";
    const char* message = argc >= 1 ? VTGetString(args, 0) : "";
    error->AddString("message", message, MEMBER_FLAGS_DATA);
    error->AddString("name", name, MEMBER_FLAGS_DATA);
    error->AddString("callstack", "", MEMBER_FLAGS_DATA);
    RValue constructorHolder;
    VTObjectBase* holder = Struct_CreateObject(&constructorHolder);
    holder->AddObject("constructor", error, MEMBER_FLAGS_RUNTIME);
    RValue* key0 = error->GetOwnMember(0);
    RValue_Free(key0);
    *key0 = RValue_Object(holder);
    key0->flags = MEMBER_FLAGS_RUNTIME;
    GC_WriteBarrier(error, holder);
    GC_PopRoots(1);
}

void JS_ThrowReferenceError(const char* message)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, message);
    RValue error = RValue_Undefined();
    JS_CreateErrorObject("ReferenceError", g_ReferenceErrorPrototype, &error, 1, &text);
    RValue_Free(&text);
    JS_ThrowValue(&error);
}

void JS_ThrowError(const char* message) { RuntimeError("%s", message != nullptr ? message : ""); }

namespace {

void try_hook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    VM_TryHook(VTGetInt32(args, 0), VTGetInt32(args, 1));
}

void try_unhook(RValue&, CInstance*, CInstance*, int, RValue*) { VM_TryUnhook(); }

void throw_(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue value = argc >= 1 ? args[0] : RValue_Undefined();
    JS_ThrowValue(&value);
}

void finish_catch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_JSException.pending = false;
    g_JSException.handlerContext = nullptr;
}

void finish_finally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_JSException.pending) return;
    JS_Unwind();
    RValue_Copy(&result, &g_JSException.pendingValue);
}

void exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        RuntimeError("exception_unhandled_handler() - wrong number of arguments");
        return;
    }
    RValue handler;
    RValue_CopyConstruct(&handler, &args[0]);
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
        RValue_Free(&handler);
        handler = made;
    }
    if (handler.Kind() != KIND_UNDEFINED && !JS_IsCallable(&handler)) {
        RuntimeError("argument needs to be callable");
        return;
    }
    RValue& stored = g_UnhandledExceptionHandler;
    if (stored.kind == KIND_OBJECT && stored.obj != nullptr) GC_RemoveRoot(stored.obj);
    if (handler.kind == KIND_OBJECT && handler.obj != nullptr) GC_AddRoot(handler.obj);
    RValue_Copy(&result, &stored);
    RValue_Copy(&stored, &handler);
}

// The game's own failure report: its text is the message, never a format.
void fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RuntimeError("%s", argc >= 1 ? VTGetString(args, 0) : "");
}

}  // namespace

void InitExceptionFunctions()
{
    Function_Add("@@try_hook@@", try_hook, 2, true);
    Function_Add("@@try_unhook@@", try_unhook, 0, true);
    Function_Add("@@throw@@", throw_, 1, true);
    Function_Add("@@finish_catch@@", finish_catch, 0, true);
    Function_Add("@@finish_finally@@", finish_finally, 0, true);
    Function_Add("exception_unhandled_handler", exception_unhandled_handler, 1, true);
    Function_Add("$FAIL", fail, 1, true);
    Function_Add("$ERROR", fail, 1, true);
    Function_Add("ERROR", fail, 1, true);
    Function_Add("testFailed", fail, 1, true);
}
