// The script language's abstract conversions (ToPrimitive, ToNumber,
// ToString, ToBoolean, ToInt32, ToUint32) and its equality and relational
// comparisons, used by the interpreter's untyped operators and by the typed
// argument getters.
//
// Statuses: 0 done, 1 failed (no primitive could be had, or a runtime error
// was reported), 2 a script exception is pending (a method called during the
// conversion threw); a caller that gets 2 returns 2 at once. Results go to
// fresh storage: callers release what out held before.
#pragma once
#include "core/RValue.h"

class VTObjectBase;

constexpr int JS_STATUS_OK = 0;
constexpr int JS_STATUS_FAILED = 1;
constexpr int JS_STATUS_EXCEPTION = 2;

// Hints: 1 (String) asks for a text; 0, 7 and 10 for a number; other values none.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int JS_OrdinaryToPrimitive(VTObjectBase* object, RValue* out, int hint);

// out becomes a Real (an Int64 for hexadecimal texts beyond the int32 range,
// or any hexadecimal text with preferInteger). Undefined and Null give 0;
// texts that cannot be read give NaN. Kinds it cannot convert leave out as
// the caller made it.
int JS_ToNumber(RValue* out, const RValue* value, bool preferInteger);
int JS_ToString(RValue* out, const RValue* value);
bool JS_ToBoolean(const RValue* value);
// ToInt32 / ToUint32, held in a Real.
int JS_ToInt32(RValue* out, const RValue* value);
int JS_ToUint32(RValue* out, const RValue* value);

// out: 1.0 equal, 0.0 not.
int JS_AbstractEquals(double* out, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);
// out: the Real 1.0 (x < y), the Real 0.0, or Undefined when a NaN took part.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);

// The interpreter's property read: the chain's property, an accessor read
// through its getter (undefined without one).
void JS_GetProperty(VTObjectBase* object, RValue* out, const char* name);

bool JS_IsDigitOf(char byte, int base);
// White space for number parsing (by code point).
bool JS_IsWhiteSpace(uint32_t codePoint);
// The exponent bits of the double, with bit 0 set for infinities and NaN.
uint64_t Double_ExponentClass(double value);
