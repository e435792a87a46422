// Argument access for builtins, and the conversions of a value to a bool,
// integer, pointer, real or hash that the runtime, compiled code and native
// extensions use.
//
// Every getter reads argument i, converts what it can and reports a kind it
// cannot use as "<builtin> argument <i+1> incorrect type (<kind>) expecting
// ..." (a runtime error), then gives a neutral fallback.
#pragma once
#include "core/RValue.h"

#include <cstdint>

bool VTGetBool(const RValue* args, int i);
float VTGetFloat(const RValue* args, int i);
int32_t VTGetInt32(const RValue* args, int i);
int64_t VTGetInt64(const RValue* args, int i);
void* VTGetPtr(const RValue* args, int i);
intptr_t VTGetPtrOrInt(const RValue* args, int i);
double VTGetReal(const RValue* args, int i);
// A String's own text, or the text form of a number, bool or struct carved
// from the argument scratch area (valid until the area is rewound).
const char* VTGetString(const RValue* args, int i);
uint32_t VTGetUint32(const RValue* args, int i);

// The argument scratch area: texts handed out stay valid until the rewind.
char* ArgStringPool_Alloc(int64_t n);
void ArgStringPool_Reset();

bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
double RValue_ToReal(const RValue* v);
void* RValue_ToPtr(const RValue* v);
// A 32-bit hash of the value (strings by the CRC-32 of their text).
uint32_t RValue_Hash(const RValue* v);

// Memory entries for compiled code and extensions.
void* VTAlloc(int64_t n);
void* VTRealloc(void* block, int64_t n);
void VTFree(void* block);
