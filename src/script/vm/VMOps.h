// The interpreter's prepared form of a code block: one VMOp per instruction
// (and one more for the end of the code), made once per code block beside the
// handler array and shared the same way.
//
// An op names a fast form that the loop runs inline (a constant push, a local
// or argument holding a number, arithmetic and comparisons of numbers, the
// branches with their targets resolved), or the general form, which calls the
// instruction's handler. A fast form handles only the cases it can finish
// without a failure; any other case runs the handler, so behaviour is the
// handler's in every case. Some ops also fuse the instructions after them
// (span > 1): they run the whole group when its values are plain numbers and
// behave as their first instruction otherwise; the ops of the later
// instructions stay as they were, so a jump into the group finds them.
#pragma once
#include <cstdint>

class VMBuffer;

enum VMOpKind : uint16_t {
    VM_OP_END,      // past the last instruction
    VM_OP_GENERAL,  // the handler
    VM_OP_PUSH4,    // push of a 4-byte constant (value.i)
    VM_OP_PUSH8,    // push of an 8-byte constant (value.l)
    VM_OP_PUSH_LOCAL,
    VM_OP_PUSH_ARG,  // value.i: the argument number
    VM_OP_POP_LOCAL,
    VM_OP_POPZ_V,
    VM_OP_DUP_V,
    VM_OP_CONV_IV,
    VM_OP_CONV_DV,
    VM_OP_CONV_BV,
    VM_OP_CONV_VB,
    VM_OP_ARITH,  // add, sub, mul, div, mod of numbers (op: VMArithOp; right, left: the operand forms)
    VM_OP_SET,    // typed comparison of numbers (aux: the kind and the operand forms)
    VM_OP_B,      // target: the instruction number
    VM_OP_BT,
    VM_OP_BF,
    VM_OP_CALL_SCRIPT,  // value.i: the function id; target: its VMCallSite, in bytes from the op
    VM_OP_RET_V,
    // Fused groups.
    // The groups that compare and branch come in six kinds each, by the
    // comparison that takes the branch (1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 >:
    // the kind of the group's first op plus the comparison kind minus 1).
    VM_OP_SET_BRANCH,                                    // set; bt/bf: compare and branch without the bool item
    VM_OP_LOAD_CONST_SET_BRANCH = VM_OP_SET_BRANCH + 6,  // push.l/arg X; push K; set; bt/bf
    VM_OP_LOOP_STEP =
        VM_OP_LOAD_CONST_SET_BRANCH + 6,  // X += K (below), then push.l X; push N; set; bt/bf: a for loop's end
                                          // (X -= K: VM_OP_LOOP_STEP_SUB)
    // push.l/arg X; push K; op: X op K as a value, one kind for each
    // operation (the kind of add plus the VMArithOp)
    VM_OP_LOAD_CONST_ARITH = VM_OP_LOOP_STEP + 6,
    VM_OP_LOAD_LOAD_ARITH = VM_OP_LOAD_CONST_ARITH + 5,  // push.l/arg X; push.l/arg Y; op: X op Y
    VM_OP_LOAD_CONST_ARITH_POP,                          // push.l/arg X; push K; op; pop.v.v Y: Y = X op K
    VM_OP_ARITH_POP_LOCAL,                               // op; pop.v.v local (also x = x + text, appended in place)
    VM_OP_LOCAL_STEP,                                    // push.l X; push K; add/sub; pop.v.v X: X += K in place
    VM_OP_ACCUMULATE,  // push.l/arg A; push.l/arg B; push K; op; op; pop.v.v X: X = A op (B op K)
    // the same with A the local X itself, B a local and the outer operation
    // a sum: X = X + (B op K), one kind for each operation of (B op K) (the
    // kind of add plus the VMArithOp)
    VM_OP_ACCUMULATE_SELF,
    VM_OP_RETURN_ARG = VM_OP_ACCUMULATE_SELF + 5,  // push arg N; ret.v
    VM_OP_ARITH_RETURN,                            // op with a variable operand; ret.v
    // push.l/arg X; push K; op; call of a script: the last argument X op K
    // and the call, one kind for each operation (the kind of add plus the
    // VMArithOp)
    VM_OP_LOAD_CONST_ARITH_CALL,
    // op.v.v; ret.v, one kind for each operation (the kind of add plus the
    // VMArithOp)
    VM_OP_ARITH_RETURN_VV = VM_OP_LOAD_CONST_ARITH_CALL + 5,
    // The compare-and-branch and the call groups that begin with a load, for push.arg alone: no
    // test of which load it is (six kinds and five, as theirs)
    VM_OP_ARG_CONST_SET_BRANCH = VM_OP_ARITH_RETURN_VV + 5,
    VM_OP_ARG_CONST_ARITH_CALL = VM_OP_ARG_CONST_SET_BRANCH + 6,
    // X = X + (B op K) with B an argument (the kinds above have B a local)
    VM_OP_ACCUMULATE_SELF_ARG = VM_OP_ARG_CONST_ARITH_CALL + 5,
    // The loop ends whose step subtracts (six kinds, as VM_OP_LOOP_STEP's)
    VM_OP_LOOP_STEP_SUB = VM_OP_ACCUMULATE_SELF_ARG + 5,
    // X = X + (B op K) (an accumulation group above) followed by the loop
    // end that jumps back to it: a loop of that one statement, whose passes
    // run with X and the loop's variable in registers (op: the VMArithOp of
    // B op K; right: 1 when B is an argument)
    VM_OP_ACCUMULATE_LOOP = VM_OP_LOOP_STEP_SUB + 6,
    VM_OP_COUNT
};

// The operations of the fast arithmetic.
enum VMArithOp : uint8_t {
    VM_ARITH_ADD,
    VM_ARITH_SUB,
    VM_ARITH_MUL,
    VM_ARITH_DIV,
    VM_ARITH_MOD,
};

// Operand forms of the fast arithmetic and comparisons: the item's data type.
enum VMOpForm : uint8_t {
    VM_FORM_V,  // a 16-byte value holding a real or a bool
    VM_FORM_D,  // an 8-byte double
    VM_FORM_I,  // a 4-byte int32
};

struct VMOp {
    uint16_t kind;
    uint16_t span;   // instructions the op runs when it runs fused
    uint32_t word;   // the instruction word as prepared
    int32_t offset;  // code offset of the word
    int32_t next;    // code offset after the instruction
    int32_t target;  // branch target as an instruction number; fused: the group's branch target;
                     // mod after a whole constant below 1024: its magnitude
    uint8_t op;      // arithmetic: VMArithOp; set: the kind
    uint8_t right;   // VMOpForm of the right operand (type1)
    uint8_t left;    // VMOpForm of the left operand (type2)
    uint8_t base;    // the kind this op has on its own (before fusing)
    union {
        int32_t i;
        int64_t l;
        double d;
        struct {
            int32_t id;    // the variable
            int32_t slot;  // its cell in the call's cells (0: none)
        } local;           // push.l and pop.v.v of a local
    } value;
};
static_assert(sizeof(VMOp) == 32, "ops are 32 bytes");

class CCode;

// What a script call instruction last resolved its callee to, kept beside
// the ops (one for each such instruction) while the scripts' call
// generation (g_ScriptState.callGeneration) stays where it was: the callee's
// code object and prepared buffer, the op calls start at, and what the
// call's frame needs of them. Only a callee the loop can call itself is
// kept (its start found, no padding of the instruction's arguments);
// anything else resolves again at every call, as before.
// The first fields of a call frame (VMExec.h's VMCallFrame) as the loop
// lays them for a call from a site: the same for every call from it.
struct VMFrameHead {
    uint32_t marker;
    int32_t returnPc;
    int32_t returnInsn;
    int32_t cellBytes;
    int32_t argShift;
    int32_t loopReturn;
};

struct VMCallSite {
    uint32_t generation;    // 0: not resolved
    int32_t localsNotOwned; // the callee's start: 1 without locals, else pending
    int64_t argBytes;       // the instruction's arguments' bytes
    VMFrameHead head;       // cellBytes: VM_CellBytes of the callee
    CCode* code;
    VMBuffer* buffer;
    const VMOp* ops;       // the buffer's
    const VMOp* entry;     // the op its calls start at
    const VMOp* returnOp;  // the op after the call's
};

// The call site of a script call op.
inline VMCallSite* VM_CallSiteOf(const VMOp* op)
{
    return reinterpret_cast<VMCallSite*>(const_cast<char*>(reinterpret_cast<const char*>(op)) + op->target);
}

// The most instructions one op runs fused.
constexpr int32_t VM_OP_MAX_SPAN = 14;

// The most cells a call gets (the first local variables of a code block met
// get slots; the others are looked up by id each time).
constexpr int32_t VM_MAX_CELLS = 64;

// Builds the ops of a prepared buffer's code (handlers and offsetMap set) and
// numbers its local variables' slots (cellCount: the cells a call needs);
// null when the memory cannot be had.
VMOp* VM_PrepareOps(const VMBuffer* buffer, int32_t count, int32_t* cellCount);
// A breakpoint armed over an instruction: its op runs the handler (which
// finds the break word), and groups it was fused into run unfused from now
// on. Disarmed, the op takes its own form again.
void VM_SetOpArmed(VMOp* ops, int32_t count, int32_t index, bool armed);
