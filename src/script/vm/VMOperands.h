// The operand model of the operator instructions: each stack item (by its
// declared data type, and a variable item by its value's kind) is reduced to
// one effective type, and the instruction pushes one result item in place of
// its operands (a variable item when either operand was one).
#pragma once
#include "core/RValue.h"

#include <cstdint>

struct VMExec;

enum VMOperandType : int {
    VM_OPERAND_DOUBLE,
    VM_OPERAND_FLOAT,
    VM_OPERAND_INT,
    VM_OPERAND_LONG,
    VM_OPERAND_BOOL,
    VM_OPERAND_STRING,
    VM_OPERAND_REFERENCE,  // array, pointer or object value (comparisons)
    VM_OPERAND_UNDEFINED,  // comparisons
    VM_OPERAND_NONE,       // a data type no operator takes
};

struct VMOperand {
    int type = VM_OPERAND_NONE;
    double d = 0;
    float f = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;     // not owned
    const void* ref = nullptr;  // reference: the object's or array's address
};

// How an instruction names its failures: "DoAdd :: Execution Error",
// "DoAdd :1: illegal array use" (right operand), "DoAdd :2: ..." (left).
struct VMOperatorNames {
    const char* executionError;
    const char* stringError;  // a string that does not parse as a number
    const char* rightPrefix;  // before the kind texts of the right operand
    const char* leftPrefix;
    const char* malformed;  // "Malformed variable" (or the handler's own text)
};

// Reduces the item at p of the declared type. Strings stay strings when
// keepStrings is set (add, mul, comparisons) and are parsed to doubles
// otherwise; references and undefined are operands only for comparisons
// (forCompare). False when the operand was refused (reported).
bool VM_DecodeOperand(VMExec* exec, int declaredType, const uint8_t* p, bool right, bool keepStrings, bool forCompare,
                      const VMOperatorNames& names, VMOperand* out);
// Releases what an operand item holds (a string item's or a variable's reference).
void VM_ReleaseOperand(int declaredType, uint8_t* p);
// Pushes a result in place of two operand items of the declared types: a
// variable item when either is .v, else a raw item of the result type.
uint8_t* VM_PlaceResult(uint8_t* sp, int type1, int type2, const VMOperand& result);
// A number parsed from a string item by the standard strtod rules; a failed
// parse is reported (runtime error, then the handler's string error).
double VM_ParseOperandReal(VMExec* exec, const RefString* s, const char* stringError);
