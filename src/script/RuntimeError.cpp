/*
 * Raises runtime errors of game code unless the suppression flag is set, builds the exception
 * struct that carries them, and reports an exception that reached the top level. RuntimeError
 * formats into a fixed buffer and passes the text to RuntimeError_Text. That function either
 * records a pending error or shows the text through Error_ShowFatal. RuntimeErrorSuppressor saves
 * and restores the two flags around speculative work. ReportUnhandledException gives the game's
 * handler the first chance, then shows the report, turns on suppression for shutdown and throws
 * the exit code.
 */
#include "script/RuntimeError.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/ErrorShow.h"
#include "core/GC.h"
#include "core/JSConvert.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "script/ErrStreamConsole.h"
#include "script/Method.h"
#include "script/Variable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

RuntimeErrorState g_RuntimeErrorState;

// Each constructor is paired with the RValue_Free in the destructor, so the value taken in is
// released when the exception object goes away.
VTKSNException::VTKSNException(const RValue& value) { RValue_CopyConstruct(&m_value, &value); }

VTKSNException::VTKSNException(const VTKSNException& other) : std::exception(other)
{
    RValue_CopyConstruct(&m_value, &other.m_value);
}

VTKSNException::~VTKSNException() { RValue_Free(&m_value); }

const char* VTKSNException::what() const noexcept
{
    // A struct with a member map answers with the text of its message member, or an empty string
    // when it has none; any other value answers with its own text.
    if (m_value.Kind() == KIND_OBJECT && m_value.obj != nullptr && m_value.obj->memberMap != nullptr) {
        int slot = Variable_FindName("message");
        RValue* message = slot >= 0 ? m_value.obj->FindOwnMember(slot) : nullptr;
        return message != nullptr ? RValue_GetCString(message) : "";
    }
    return RValue_GetCString(&m_value);
}

void RuntimeError_Text(const char* text)
{
    if (g_RuntimeErrorState.suppressed) {
        g_RuntimeErrorState.pending = true;
        return;
    }
    // The message is cut like a formatted one: at most 1023 characters.
    char message[RUNTIME_ERROR_MAX];
    // Passing the text through %s keeps any percent signs in it literal.
    std::snprintf(message, sizeof message, "%s", text != nullptr ? text : "");
    Error_ShowFatal(message, true, false);
}

void RuntimeError(const char* format, ...)
{
    if (g_RuntimeErrorState.suppressed) {
        g_RuntimeErrorState.pending = true;
        return;
    }
    char text[RUNTIME_ERROR_MAX];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message to fit the 1024-byte buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    RuntimeError_Text(text);
}

void Exception_CreateStruct(RValue* out, const char* message, const char* longMessage, const char* script, int line,
                            const char* const* stack, int count)
{
    RValue protoValue;
    // Each exception gets a prototype struct of its own, carrying the class name and a native
    // toString. The write barrier reports the new reference from the exception to that prototype
    // to the collector.
    VTObjectBase* prototype = Struct_CreateObject(&protoValue);
    prototype->className = "[[VTKSNException]]";
    prototype->AddObject("toString", JS_CreateNativeFunction(Struct_ToStringBuiltin, 0), MEMBER_FLAGS_RUNTIME);

    VTObjectBase* exception = Struct_CreateObject(out);
    exception->className = "VTKSNException";
    exception->prototype = prototype;
    GC_WriteBarrier(exception, prototype);
    exception->AddString("message", message, MEMBER_FLAGS_ASSIGNED);
    exception->AddString("longMessage", longMessage, MEMBER_FLAGS_ASSIGNED);
    exception->AddString("script", script, MEMBER_FLAGS_ASSIGNED);
    exception->AddReal("line", line, MEMBER_FLAGS_ASSIGNED);
    RValue trace = RValue_Undefined();
    trace.arr = Array_New();
    trace.kind = KIND_ARRAY;
    // One string element per stack text, in the given order; each temporary string is freed after
    // Append, and the local array value is freed once it is added as a member.
    for (int i = 0; i < count; ++i) {
        RValue text = RValue_Undefined();
        RValue_SetString(&text, stack[i]);
        trace.arr->Append(&text);
        RValue_Free(&text);
    }
    exception->AddRValue("stacktrace", &trace, MEMBER_FLAGS_ASSIGNED);
    RValue_Free(&trace);
}

namespace {

// Recognised by class name alone, so any struct whose className is that string takes the long
// report path.
bool IsExceptionStruct(const RValue& value)
{
    return value.Kind() == KIND_OBJECT && value.obj != nullptr && value.obj->className != nullptr &&
        std::strcmp(value.obj->className, "VTKSNException") == 0;
}

// Members are found by the variable slot of their name; an unknown name, or a struct without a
// member map, gives null.
const RValue* Member(VTObjectBase* object, const char* name)
{
    int slot = Variable_FindName(name);
    return (slot >= 0 && object->memberMap != nullptr) ? object->FindOwnMember(slot) : nullptr;
}

}  // namespace

void ReportUnhandledException(const RValue& thrown)
{
    // The code stays 1 unless the handler returns normally; in that case its result, converted to
    // int32, becomes the exit code.
    int exitCode = 1;
    RValue reported;
    RValue_CopyConstruct(&reported, &thrown);
    bool handled = false;
    if (g_RuntimeErrorState.unhandledExceptionHandler.Kind() == KIND_OBJECT &&
        JS_IsCallable(&g_RuntimeErrorState.unhandledExceptionHandler)) {
        RValue result = RValue_Real(1);
        RValue argument;
        RValue_CopyConstruct(&argument, &thrown);
        RValue* arguments[1] = {&argument};
        try {
            Method_Call(AsInstance(g_GlobalStruct), AsInstance(g_GlobalStruct), result, 1,
                        g_RuntimeErrorState.unhandledExceptionHandler, arguments);
            exitCode = RValue_ToInt32(&result);
            handled = true;
        } catch (const VTKSNException& failure) {
            // The handler failed in turn: its own exception is reported (the
            // handler is not asked again) and the run ends with code 1.
            RValue_Free(&reported);
            RValue_CopyConstruct(&reported, &failure.Value());
        }
        RValue_Free(&argument);
        RValue_Free(&result);
    }
    // Nothing is shown here when the handler returned; a missing or failing handler leads to the
    // report.
    if (!handled) {
        const RValue& value = reported;
        TErrStreamConsole report;
        // Other values are shown through their JS string conversion, or through a ValueText
        // rendering when that conversion fails or does not give a string.
        if (IsExceptionStruct(value)) {
            static const char kRule[] =
                "############################################################################################";
            static_assert(sizeof kRule == 93, "a rule of 92 '#'");
            const RValue* longMessage = Member(value.obj, "longMessage");
            report.Output("%s\n", kRule);
            report.Output("%s\n", longMessage != nullptr ? RValue_GetCString(longMessage) : "");
            report.Output("%s\n", kRule);
            const RValue* trace = Member(value.obj, "stacktrace");
            if (trace != nullptr && trace->Kind() == KIND_ARRAY && trace->arr != nullptr) {
                for (int32_t i = 0; i < trace->arr->length; ++i)
                    report.Output("%s\n", RValue_GetCString(&trace->arr->items[i]));
            }
        } else {
            RValue text = RValue_Unset();
            if (JS_ToString(&text, &value) == 0 && text.Kind() == KIND_STRING) {
                report.Output("%s\n", RValue_GetCString(&text));
            } else {
                ValueText fallback;
                fallback.Append(&value);
                report.Output("%s\n", fallback.c_str());
            }
            RValue_Free(&text);
        }
        Error_Show(report.GetText(), true);
    }
    // The run is over: what still runs while it shuts down records its
    // errors instead of raising them.
    g_RuntimeErrorState.suppressed = true;
    RValue_Free(&reported);
    // fflush(nullptr) flushes every C output stream, so the report is written before the exit
    // exception unwinds the stack.
    std::fflush(nullptr);
    throw UnhandledExceptionExit{exitCode};
}

// Both flags are saved before they change, so nested suppressors give each outer scope its state
// back as they unwind in reverse order.
RuntimeErrorSuppressor::RuntimeErrorSuppressor()
    : m_savedSuppressed(g_RuntimeErrorState.suppressed), m_savedPending(g_RuntimeErrorState.pending)
{
    g_RuntimeErrorState.suppressed = true;
    g_RuntimeErrorState.pending = false;
}

RuntimeErrorSuppressor::~RuntimeErrorSuppressor()
{
    g_RuntimeErrorState.suppressed = m_savedSuppressed;
    g_RuntimeErrorState.pending = m_savedPending;
}

KILN_STATE_TYPE(RuntimeErrorState, suppressed, pendingText, pending, unhandledExceptionHandler)

void RuntimeError_WriteState(StateFields& out)
{
    // Adds the error state's fields to the state output under the global's name.
    out.Add("g_RuntimeErrorState", g_RuntimeErrorState);
}
