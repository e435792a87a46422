// Small value and text helpers shared by compiled code, the interpreter's
// handlers and the builtins.
#pragma once
#include "core/RValue.h"

#include <cstdint>

// a followed by b in a new text; one missing gives a copy of the other; both
// missing give null.
char* String_Concat(const char* a, const char* b);
// The value refers to a string kept by the runner, with a reference of its own.
void RValue_SetStringFromRecord(RValue* value, RefString* stored);
// The value's text form in a new block of its length + 1 (the caller owns it).
char* Value_ToNewText(const RValue* value, int initialSize);
// The position of the first zero byte within `maximum` bytes, else maximum.
int32_t String_BoundedLength(const char* bytes, int32_t maximum);
// The shared empty text.
const char* String_Empty();
// Sets value (raw storage: nothing is released) from an immediate bytecode
// operand of the data type; returns the position after the operand.
const uint8_t* VM_DecodeOperand(RValue* value, int dataType, const uint8_t* operand);
// printf-style text (cut to 1023 characters) on the runner console.
void Extension_DebugConsoleOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
