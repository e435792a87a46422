/*
 * Holds the single pending script exception and moves it along. A throw stores a counted copy and
 * unwinds to an interpreter handler. When no frame takes it, an exception struct leaves as a
 * native VTKSNException, and any other value becomes a runtime error carrying its text and any
 * callstack. Error objects are built here with message, name, an empty callstack and a key-0
 * struct that points back at the object, and the state struct is published for state writing.
 */
#include "core/JSException.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/JSObject.h"
#include "core/MethodBuiltins.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

#include <cstring>
#include <string>

// Starts with nothing pending, no unwinding and no handler context.
JSExceptionState g_JSExceptionState = {RValue_Undefined(), false, false, nullptr, 0, 0, nullptr};

bool JS_ExceptionUnwinding() { return g_JSExceptionState.unwinding; }

void JS_ThrowValue(const RValue* value)
{
    RValue copy;
    // The copy is made before the old pending value is freed, because value may point at
    // pendingValue itself (a rethrow); freeing first would copy released storage.
    RValue_CopyConstruct(&copy, value);
    // The copy's reference moves in (a counted assignment would take a second one).
    RValue_Free(&g_JSExceptionState.pendingValue);
    std::memcpy(static_cast<void*>(&g_JSExceptionState.pendingValue), &copy, sizeof(RValue));
    g_JSExceptionState.pending = true;
    JS_Unwind();
}

namespace {

// Text for a value that JS_ToString could not turn into a string. An object with both name and
// message gives "name: message", so name "TypeError" and message "x" give "TypeError: x"; other
// objects give their Struct_ToString text; other kinds give ValueText's rendering.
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
    // True means an interpreter frame's try record took the exception, and it stays pending for
    // that handler.
    if (VM_UnwindToHandler()) return;
    g_JSExceptionState.unwinding = false;
    // No frame takes it: the exception leaves through the native path, which
    // carries its own copy. Nothing stays pending that the collector could
    // free under it.
    RValue pending = g_JSExceptionState.pendingValue;  // takes the reference
    const RValue undefined = RValue_Undefined();
    // This is a raw store rather than a counted assignment, so the reference moved into pending is
    // not released here; releasePending frees it on every exit, the native throw included.
    std::memcpy(static_cast<void*>(&g_JSExceptionState.pendingValue), &undefined, sizeof(RValue));
    g_JSExceptionState.pending = false;
    RValueRelease releasePending(pending);
    if (pending.Kind() == KIND_OBJECT && pending.obj != nullptr && pending.obj->className != nullptr &&
        std::strcmp(pending.obj->className, "VTKSNException") == 0)
        throw VTKSNException(pending);
    RValue text = RValue_Unset();
    int status = JS_ToString(&text, &pending);
    // Status 2 means a method called by the conversion threw and left its own exception pending,
    // so this one is not reported and the function returns at once.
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
    // An error object's callstack member, when present, is printed on a second line of the report.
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
    // With no arguments the message is the empty text; arguments after the first are ignored.
    const char* message = argc >= 1 ? VTGetString(args, 0) : "";
    error->AddString("message", message, MEMBER_FLAGS_DATA);
    error->AddString("name", name, MEMBER_FLAGS_DATA);
    error->AddString("callstack", "", MEMBER_FLAGS_DATA);
    RValue constructorHolder;
    VTObjectBase* holder = Struct_CreateObject(&constructorHolder);
    holder->AddObject("constructor", error, MEMBER_FLAGS_RUNTIME);
    // Key 0 is written directly as the object's own slot. Its old contents are freed and the
    // holder is stored with runtime flags, without going through property definition; the write
    // barrier then records the new reference from error to holder.
    RValue* key0 = error->GetOwnMember(0);
    RValue_Free(key0);
    *key0 = RValue_Object(holder);
    key0->flags = MEMBER_FLAGS_RUNTIME;
    GC_WriteBarrier(error, holder);
    // Pops the one root pushed for the error object.
    GC_PopRoots(1);
}

void JS_ThrowReferenceError(const char* message)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, message);
    RValue error = RValue_Undefined();
    JS_CreateErrorObject("ReferenceError", g_JSObjectState.referenceErrorPrototype, &error, 1, &text);
    RValue_Free(&text);
    JS_ThrowValue(&error);
}

// The message goes to RuntimeError as the argument of "%s", so percent signs in it are not read as
// format directives; null becomes the empty text.
void JS_ThrowError(const char* message) { RuntimeError("%s", message != nullptr ? message : ""); }

KILN_STATE_TYPE(JSExceptionState, pendingValue, pending, unwinding, handlerContext, resumePosition, savedArgCount, savedArgs)

void JSException_WriteState(StateFields& out)
{
    // Publishes the whole exception state, including the pending value, under the name
    // g_JSExceptionState.
    out.Add("g_JSExceptionState", g_JSExceptionState);
}
