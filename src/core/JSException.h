// Script exceptions: the pending exception, throwing a value, error objects,
// the unhandled-exception handler and the exception intrinsics.
//
// A throw makes the value pending and unwinds to the innermost interpreter
// frame with a try record. When no frame has one, an exception struct goes
// up as a native VTKSNException (compiled try blocks catch it, the platform
// entry points report it) and any other value becomes the runtime error
// "Unable to find a handler for exception ...".
#pragma once
#include "core/RValue.h"

class VTObjectBase;

struct JSExceptionState {
    RValue pendingValue;
    bool pending;          // from a throw until a catch block finishes
    bool unwinding;        // while control moves to a handler
    void* handlerContext;  // the interpreter context that owns the handler
    int32_t resumePosition;
    int32_t savedArgCount;
    RValue* savedArgs;
};
extern JSExceptionState g_JSExceptionState;

bool JS_ExceptionUnwinding();
// Makes a counted copy of the value pending and unwinds.
void JS_ThrowValue(const RValue* value);
void JS_Unwind();
// Throws a "ReferenceError" error object with the message.
void JS_ThrowReferenceError(const char* message);
// Raises the message as a runtime error.
void JS_ThrowError(const char* message);
// out (fresh storage) becomes an "Error" object: name, message (the first
// argument's text), an empty callstack, and member key 0 a struct whose
// "constructor" refers back to the error object.
void JS_CreateErrorObject(const char* name, VTObjectBase* prototype, RValue* out, int argc, RValue* args);
