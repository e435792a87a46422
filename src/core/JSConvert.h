// The script language's abstract conversions. Statuses: 0 done, 1 failed,
// 2 a script exception is pending (passed up at once).
#pragma once
#include "core/RValue.h"

constexpr int JS_STATUS_OK = 0;
constexpr int JS_STATUS_FAILED = 1;
constexpr int JS_STATUS_EXCEPTION = 2;

// out becomes a Real (an Int64 for hexadecimal texts beyond the int32 range,
// or any hexadecimal text with preferInteger). Undefined and Null give 0;
// texts that cannot be read give NaN. Kinds it cannot convert leave out as
// the caller made it.
int JS_ToNumber(RValue* out, const RValue* value, bool preferInteger);

// White space for number parsing (by code point).
bool JS_IsWhiteSpace(uint32_t codePoint);
