// The JavaScript rules of the operator instructions: both operands are read
// into whole values and the script language's abstract conversions and
// operators decide the result. The typed handlers (VMArithmetic.cpp,
// VMCompare.cpp) hand over the modes that select these rules.
#pragma once
#include <cstdint>

struct VMExec;

enum VMJSBinaryOp : int {
    VM_JS_ADD,          // mode 1: full addition (texts join)
    VM_JS_ADD_NUMERIC,  // mode 2: numeric addition
    VM_JS_SUB,
    VM_JS_MUL,
    VM_JS_DIV,
    VM_JS_MOD,
    VM_JS_AND,
    VM_JS_OR,
    VM_JS_XOR,
    VM_JS_SHL,
    VM_JS_SHR,
};

enum VMJSUnaryOp : int {
    VM_JS_NEGATE,       // neg mode 1
    VM_JS_TO_NUMBER,    // neg mode 2
    VM_JS_LOGICAL_NOT,  // not mode 1
    VM_JS_BITWISE_NOT,  // not mode 2
};

// Each pops the operands the word declares and pushes the result (a value
// item, or a raw bool where the rules say so); errors are script exceptions.
uint8_t* VM_JSBinary(int op, uint32_t word, uint8_t* sp, VMExec* exec);
uint8_t* VM_JSUnary(int op, uint32_t word, uint8_t* sp, VMExec* exec);
// Comparison kinds 7-15.
uint8_t* VM_JSCompare(int kind, uint32_t word, uint8_t* sp, VMExec* exec);
// conv with a mode of bit 0 (to bool) or bit 1 (to number).
uint8_t* VM_JSConvert(int mode, uint32_t word, uint8_t* sp, VMExec* exec);
