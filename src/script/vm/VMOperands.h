// The operand model of the operator instructions: each stack item (by its
// declared data type, and a variable item by its value's kind) is reduced to
// one effective type, and the instruction pushes one result item in place of
// its operands (a variable item when either operand was one).
#pragma once
#include "core/RValue.h"

#include <cstdint>
#include <cstring>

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
    bool array = false;         // the reference is an array
};

// Whether a difference of operands satisfies a comparison kind (1 <, 2 <=,
// 3 ==, 4 !=, 5 >=, 6 >; any other never holds), a difference within eps
// counting as equal.
inline bool VM_CompareHolds(int kind, double diff, double eps)
{
    switch (kind) {
    case 1: return diff < -eps;
    case 2: return diff <= eps;
    case 3: return diff >= -eps && diff <= eps;
    case 4: return diff < -eps || diff > eps;
    case 5: return diff >= -eps;
    case 6: return diff > eps;
    default: return false;
    }
}

// How an instruction names its failures: "DoAdd :: Execution Error",
// "DoAdd :1: illegal array use" (right operand), "DoAdd :2: ..." (left).
struct VMOperatorNames {
    const char* executionError;
    const char* stringError;  // a string that does not parse as a number
    const char* rightPrefix;  // before the kind texts of the right operand
    const char* leftPrefix;
    const char* malformed;  // "Malformed variable" (or the handler's own text)
    // A right variable operand whose string does not parse (null: stringError).
    const char* rightVariableStringError = nullptr;
    // An array as the left operand (null: "illegal array use").
    const char* leftArray = nullptr;
};

// What a reduction does with strings and with the kinds only comparisons take.
enum class VMReduce {
    Numbers,      // strings are parsed to doubles (every operator but add and mul)
    KeepStrings,  // strings stay strings (add, mul)
    Compare,      // strings stay; references and undefined are operands too
};

// Reduces the item at p of the declared type. False when the operand was
// refused (reported).
bool VM_ReduceOperand(VMExec* exec, int declaredType, const uint8_t* p, bool right, VMReduce how,
                      const VMOperatorNames& names, VMOperand* out);
// Releases what an operand item holds (a string item's or a variable's reference).
void VM_ReleaseOperand(int declaredType, uint8_t* p);
// Pushes a result in place of two operand items of the declared types: a
// variable item when either is .v, else a raw item of the result type.
uint8_t* VM_PlaceResult(uint8_t* sp, int type1, int type2, const VMOperand& result);
// The variable value of a result (a string result's reference moves in).
RValue VM_ResultValue(const VMOperand& result);
// A number parsed from a string by the standard strtod rules; a failed parse
// is reported (runtime error, then the handler's string error).
double VM_ParseOperandReal(VMExec* exec, const RefString* s, const char* stringError);

// The number of an operand item under the typed rules when it is a plain
// one: a .d item, an .i item (`integer` set), or a .v item holding a real or
// a bool. False for anything else.
inline bool VM_PlainNumber(int type, const uint8_t* p, double* out, bool* integer)
{
    *integer = false;
    switch (type) {
    case 0: std::memcpy(out, p, 8); return true;  // .d
    case 2: {                                     // .i
        int32_t n;
        std::memcpy(&n, p, 4);
        *out = n;
        *integer = true;
        return true;
    }
    case 5: {  // .v
        uint32_t kind;
        std::memcpy(&kind, p + 12, 4);
        kind &= KIND_MASK;
        if (kind != KIND_REAL && kind != KIND_BOOL) return false;
        std::memcpy(out, p, 8);
        return true;
    }
    default: return false;
    }
}

// The text of a string item (a missing string reads as the empty text).
inline const char* VM_TextOf(const RefString* s) { return s != nullptr && s->text != nullptr ? s->text : ""; }

// An instruction's operand items, released on the way out unless the
// instruction consumed them itself (an error or an exception left it early).
struct VMOperandRelease {
    int type1;
    uint8_t* right;
    int type2;
    uint8_t* left;  // null for one operand
    bool consumed = false;
    ~VMOperandRelease()
    {
        if (consumed) return;
        VM_ReleaseOperand(type1, right);
        if (left != nullptr) VM_ReleaseOperand(type2, left);
    }
};
