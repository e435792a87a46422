/*
 * Turns a code block's instructions into an array of VMOp records for the interpreter loop, with
 * one call-site record per script call placed after the ops in the same allocation. VM_PrepareOps
 * first classifies each instruction on its own (Single). It then copies each constant into the
 * operator that follows it, numbers the local slots, and lets Fuse recognize a group at each op,
 * replacing that op's kind and span. The field base keeps the unfused kind, so VM_SetOpArmed can
 * undo fusing when a breakpoint is armed. The later ops of a group are never changed.
 */
#include "script/vm/VMOps.h"

#include "core/MemoryManager.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMTargets.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kOpPush = 0xC0, kOpPushLocal = 0xC1, kOpPushI = 0x84, kOpPop = 0x45, kOpPopz = 0x9E, kOpDup = 0x86,
                  kOpConv = 0x07, kOpMul = 0x08, kOpDiv = 0x09, kOpMod = 0x0B, kOpAdd = 0x0C, kOpSub = 0x0D,
                  kOpSet = 0x15, kOpB = 0xB6, kOpBt = 0xB7, kOpBf = 0xB8, kOpCall = 0xD9, kOpRet = 0x9C;

// Maps a data type to its operand form. Any other type returns false, which leaves the arithmetic
// or comparison op in its general form.
bool Form(int type, uint8_t* form)
{
    switch (type) {
    case VM_TYPE_VARIABLE: *form = VM_FORM_V; return true;
    case VM_TYPE_DOUBLE: *form = VM_FORM_D; return true;
    case VM_TYPE_INT: *form = VM_FORM_I; return true;
    default: return false;
    }
}

// The code offset's instruction number (count for the end of the code), or
// -1 for an offset that starts no instruction.
int32_t TargetIndex(const VMBuffer* buffer, int32_t count, int32_t target)
{
    // A branch to the exact end of the code resolves to count, the END op appended after the last
    // instruction.
    if (target == buffer->length) return count;
    // Offsets that are negative, past the end or not on a 4-byte boundary give -1, so the branch
    // keeps its handler.
    if (target < 0 || target > buffer->length || (target & 3) != 0) return -1;
    return buffer->offsetMap[target / 4];
}

// The form an instruction has on its own.
void Single(VMOp& op, const VMBuffer* buffer, int32_t count, const uint8_t* operand, bool operandFits)
{
    const uint32_t word = op.word;
    const uint8_t opcode = VM_Opcode(word);
    const int t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int16_t field = static_cast<int16_t>(word & 0xFFFF);
    // When the instruction runs past the buffer, operandFits is false and no operand bytes are
    // read.
    const bool hasOperand = (word & VM_WORD_HAS_OPERAND) != 0 && operandFits;
    uint32_t ref = 0;
    if (hasOperand) std::memcpy(&ref, operand, 4);
    // Every case starts from the general form and upgrades the kind only when all of its
    // conditions hold.
    op.kind = VM_OP_GENERAL;
    switch (opcode) {
    case kOpPushI:
        op.kind = VM_OP_PUSH4;
        op.value.i = field;
        break;
    case kOpPush:
        if (t1 == VM_TYPE_IMMEDIATE) {
            op.kind = VM_OP_PUSH4;
            op.value.i = field;
        } else if (!hasOperand) {
            break;
        } else if (t1 == VM_TYPE_DOUBLE || t1 == VM_TYPE_LONG) {
            op.kind = VM_OP_PUSH8;
            std::memcpy(&op.value.l, operand, 8);
        } else if (t1 == VM_TYPE_INT || t1 == VM_TYPE_FLOAT || t1 == VM_TYPE_BOOL) {
            op.kind = VM_OP_PUSH4;
            std::memcpy(&op.value.i, operand, 4);
        } else if (t1 == VM_TYPE_VARIABLE && (ref & VM_VARREF_NO_INDEX) != 0 && (ref & VM_VARREF_NESTED) == 0 &&
                   (ref & VM_VARREF_CODE_IN_WORD) != 0 && (ref & VM_VARREF_CODE_PLUS_BASE) == 0) {
            // Reached only for a plain reference: no index, not nested, the instance code held in
            // the word's low 16 bits, and no base added to it.
            const int id = static_cast<int>(ref & VM_VARREF_ID_MASK);
            if (field == VM_CODE_LOCAL) {
                op.kind = VM_OP_PUSH_LOCAL;
                op.value.local.id = id;
            } else if (field == VM_CODE_ARGUMENT) {
                // A negative number means the id is no argument, and the push stays general.
                const int32_t n = VM_ArgumentNumber(id);
                if (n >= 0) {
                    op.kind = VM_OP_PUSH_ARG;
                    op.value.i = n;
                }
            }
        }
        break;
    case kOpPushLocal:
        if (hasOperand && t1 == VM_TYPE_VARIABLE) {
            op.kind = VM_OP_PUSH_LOCAL;
            op.value.local.id = static_cast<int>(ref & VM_VARREF_ID_MASK);
        }
        break;
    case kOpPop:
        if (hasOperand && t1 == VM_TYPE_VARIABLE && t2 == VM_TYPE_VARIABLE && field == VM_CODE_LOCAL &&
            (ref & VM_VARREF_NO_INDEX) != 0 && (ref & VM_VARREF_CODE_IN_WORD) != 0) {
            op.kind = VM_OP_POP_LOCAL;
            op.value.local.id = static_cast<int>(ref & VM_VARREF_ID_MASK);
        }
        break;
    case kOpPopz:
        if (t1 == VM_TYPE_VARIABLE) op.kind = VM_OP_POPZ_V;
        break;
    case kOpDup:
        // Only a dup of exactly one variable item, with the low 16 bits all zero, gets the fast
        // form.
        if (((word >> 16) & 0xFF) == VM_TYPE_VARIABLE && (word & 0xFFFF) == 0) op.kind = VM_OP_DUP_V;
        break;
    case kOpConv:
        // A nonzero value in bits 8 to 11 keeps the conversion general.
        if ((word & 0xF00) != 0) break;
        if (t2 == VM_TYPE_VARIABLE && t1 == VM_TYPE_INT) op.kind = VM_OP_CONV_IV;
        if (t2 == VM_TYPE_VARIABLE && t1 == VM_TYPE_DOUBLE) op.kind = VM_OP_CONV_DV;
        if (t2 == VM_TYPE_VARIABLE && t1 == VM_TYPE_BOOL) op.kind = VM_OP_CONV_BV;
        if (t2 == VM_TYPE_BOOL && t1 == VM_TYPE_VARIABLE) op.kind = VM_OP_CONV_VB;
        break;
    case kOpAdd:
    case kOpSub:
    case kOpMul:
    case kOpDiv:
    case kOpMod:
        if ((word & 0xF00) == 0 && Form(t1, &op.right) && Form(t2, &op.left)) {
            op.kind = VM_OP_ARITH;
            op.op = opcode == kOpAdd ? VM_ARITH_ADD
                : opcode == kOpSub   ? VM_ARITH_SUB
                : opcode == kOpMul   ? VM_ARITH_MUL
                : opcode == kOpDiv   ? VM_ARITH_DIV
                                     : VM_ARITH_MOD;
        }
        break;
    case kOpSet: {
        const int kind = (word >> 8) & 0xF;
        // Only comparison kinds 1 to 6 become fast. The kind is kept in op for OppositeKind and
        // BranchKind.
        if (kind >= 1 && kind <= 6 && Form(t1, &op.right) && Form(t2, &op.left)) {
            op.kind = VM_OP_SET;
            op.op = static_cast<uint8_t>(kind);
        }
        break;
    }
    case kOpB:
    case kOpBt:
    case kOpBf: {
        // The target is turned into an instruction number through offsetMap. A target that does
        // not resolve leaves the branch general.
        const int32_t target = TargetIndex(buffer, count, VM_BranchTarget(word, op.offset));
        if (target < 0) break;
        op.kind = opcode == kOpB ? VM_OP_B : opcode == kOpBt ? VM_OP_BT : VM_OP_BF;
        op.target = target;
        break;
    }
    case kOpCall:
        if (hasOperand && t1 == VM_TYPE_INT) {
            int32_t id;
            std::memcpy(&id, operand, 4);
            // Only ids from 100000 to 500000, excluding 499999, become direct script calls. Every
            // other id runs the handler.
            if (id >= 100000 && id <= 500000 && id != 499999) {
                op.kind = VM_OP_CALL_SCRIPT;
                op.value.i = id;
            }
        }
        break;
    case kOpRet:
        if (t1 == VM_TYPE_VARIABLE) op.kind = VM_OP_RET_V;
        break;
    default: break;
    }
    // Saved before Fuse overwrites kind, so that unfusing can restore the standalone form.
    op.base = static_cast<uint8_t>(op.kind);
}

bool IsLoad(const VMOp& op) { return op.kind == VM_OP_PUSH_LOCAL || op.kind == VM_OP_PUSH_ARG; }
bool IsBranch(const VMOp& op) { return op.kind == VM_OP_BT || op.kind == VM_OP_BF; }

// The comparison kind that holds exactly when one of 1 <, 2 <=, 3 ==, 4 !=,
// 5 >=, 6 > does not.
uint8_t OppositeKind(uint8_t kind)
{
    // bf branches when the comparison fails, so BranchKind uses this table for it. For example,
    // kind 1 (<) maps to 5 (>=) and kind 3 (==) maps to 4 (!=). Index 0 and kinds above 6 give 0.
    static constexpr uint8_t kOpposite[7] = {0, 5, 6, 4, 3, 1, 2};
    return kind <= 6 ? kOpposite[kind] : 0;
}

// The comparison kind that takes a branch after a comparison (kinds 1-6).
int BranchKind(const VMOp& set, const VMOp& branch) { return branch.kind == VM_OP_BT ? set.op : OppositeKind(set.op); }

// A constant push whose bytes the operator reads in its right operand form.
bool ConstantFits(const VMOp& constant, const VMOp& consumer)
{
    // The constant's size must match the operator's right form: a 4-byte push for an int operand,
    // an 8-byte push for a double.
    return (constant.kind == VM_OP_PUSH4 && consumer.right == VM_FORM_I) ||
        (constant.kind == VM_OP_PUSH8 && consumer.right == VM_FORM_D);
}

// A constant push read as the operator after it reads its right operand.
double ConstantOf(const VMOp& constant, uint8_t form)
{
    // An int constant is widened to double. For example, a push of 3 before an int-form add is
    // stored as 3.0.
    return form == VM_FORM_I ? static_cast<double>(constant.value.i) : constant.value.d;
}

void Fuse(VMOp* ops, int32_t i, int32_t count)
{
    VMOp& op = ops[i];
    // Returns null past the last instruction, so the lookahead never reaches the END op.
    auto at = [&](int32_t k) -> const VMOp* { return i + k < count ? &ops[i + k] : nullptr; };
    const VMOp* a = at(1);
    const VMOp* b = at(2);
    const VMOp* c = at(3);
    auto fuse = [&](uint16_t kind, uint16_t span) {
        op.kind = kind;
        op.span = span;
    };

    // Any op followed by ret.v tries only the return groups and then stops, whether or not it
    // fused.
    if (a != nullptr && a->kind == VM_OP_RET_V) {
        if (op.kind == VM_OP_PUSH_ARG) fuse(VM_OP_RETURN_ARG, 2);
        if (op.kind == VM_OP_ARITH && op.left == VM_FORM_V && op.right == VM_FORM_V)
            fuse(VM_OP_ARITH_RETURN_VV + op.op, 2);
        else if (op.kind == VM_OP_ARITH && (op.left == VM_FORM_V || op.right == VM_FORM_V))
            fuse(VM_OP_ARITH_RETURN, 2);
        return;
    }
    // Every group that starts with a load needs at least two ops after it.
    if (IsLoad(op) && a != nullptr && b != nullptr) {
        if (op.kind == VM_OP_PUSH_LOCAL && c != nullptr && b->kind == VM_OP_ARITH && b->op <= VM_ARITH_SUB &&
            b->left == VM_FORM_V && ConstantFits(*a, *b) && c->kind == VM_OP_POP_LOCAL &&
            c->value.local.id == op.value.local.id) {
            // i += K; if (i < N) goto top: the end of a for loop.
            const VMOp* load = at(4);
            const VMOp* limit = at(5);
            const VMOp* set = at(6);
            const VMOp* branch = at(7);
            // A non-null branch means ops i+4 to i+6 are in range too, so load, limit and set can
            // be read without null tests.
            if (branch != nullptr && load->kind == VM_OP_PUSH_LOCAL && load->value.local.id == op.value.local.id &&
                set->kind == VM_OP_SET && set->left == VM_FORM_V && ConstantFits(*limit, *set) && IsBranch(*branch)) {
                // The kind is the base for add or for sub, plus the comparison kind minus 1. For
                // example, an add, then a < set followed by bf, gives BranchKind 5, hence
                // VM_OP_LOOP_STEP+4. The span of 8 covers four instructions for the step and four
                // for the test.
                fuse((b->op == VM_ARITH_ADD ? VM_OP_LOOP_STEP : VM_OP_LOOP_STEP_SUB) + BranchKind(*set, *branch) - 1, 8);
                op.target = branch->target;
                return;
            }
            // Without the matching compare and branch, only X += K fuses, over its four
            // instructions.
            fuse(VM_OP_LOCAL_STEP, 4);
            return;
        }
        // X = A op (B op K)
        const VMOp* inner = at(3);
        const VMOp* outer = at(4);
        const VMOp* store = at(5);
        // A non-null store means inner and outer (i+3 and i+4) exist as well.
        if (store != nullptr && IsLoad(*a) && inner->kind == VM_OP_ARITH && inner->left == VM_FORM_V &&
            ConstantFits(*b, *inner) && outer->kind == VM_OP_ARITH && outer->left == VM_FORM_V &&
            outer->right == VM_FORM_V && store->kind == VM_OP_POP_LOCAL) {
            // The self forms need the result stored back into the first local and the outer
            // operation to be an add. The inner operation picks one of the five kinds.
            const bool self =
                op.kind == VM_OP_PUSH_LOCAL && store->value.local.id == op.value.local.id && outer->op == VM_ARITH_ADD;
            const uint16_t selfKind = a->kind == VM_OP_PUSH_ARG ? VM_OP_ACCUMULATE_SELF_ARG : VM_OP_ACCUMULATE_SELF;
            fuse(self ? selfKind + inner->op : VM_OP_ACCUMULATE, 6);
            return;
        }
        // The pattern is a load, a constant, a comparison and a branch. The group takes its target
        // from the branch.
        if (c != nullptr && b->kind == VM_OP_SET && b->left == VM_FORM_V && ConstantFits(*a, *b) && IsBranch(*c)) {
            const bool argument = op.kind == VM_OP_PUSH_ARG;
            fuse((argument ? VM_OP_ARG_CONST_SET_BRANCH : VM_OP_LOAD_CONST_SET_BRANCH) + BranchKind(*b, *c) - 1, 4);
            op.target = c->target;
            return;
        }
        if (b->kind == VM_OP_ARITH && b->left == VM_FORM_V && ConstantFits(*a, *b)) {
            if (c != nullptr && c->kind == VM_OP_POP_LOCAL) {
                fuse(VM_OP_LOAD_CONST_ARITH_POP, 4);
                return;
            }
            if (c != nullptr && c->kind == VM_OP_CALL_SCRIPT) {
                const bool argument = op.kind == VM_OP_PUSH_ARG;
                // The group's kind depends on the arithmetic operation and on whether the load
                // reads an argument.
                fuse((argument ? VM_OP_ARG_CONST_ARITH_CALL : VM_OP_LOAD_CONST_ARITH_CALL) + b->op, 4);
                return;
            }
            fuse(VM_OP_LOAD_CONST_ARITH + b->op, 3);
            return;
        }
        if (IsLoad(*a) && b->kind == VM_OP_ARITH && b->left == VM_FORM_V && b->right == VM_FORM_V) {
            fuse(VM_OP_LOAD_LOAD_ARITH, 3);
            return;
        }
    }
    // A comparison directly followed by bt or bf branches on its result without pushing the bool.
    if (op.kind == VM_OP_SET && a != nullptr && IsBranch(*a)) {
        fuse(VM_OP_SET_BRANCH + BranchKind(op, *a) - 1, 2);
        op.target = a->target;
        return;
    }
    // Fuses only when at least one operand is a variable value.
    if (op.kind == VM_OP_ARITH && a != nullptr && a->kind == VM_OP_POP_LOCAL &&
        (op.left == VM_FORM_V || op.right == VM_FORM_V))
        fuse(VM_OP_ARITH_POP_LOCAL, 2);
}

// Numbers the local variables the local ops name: slot 1 up for the first
// ones met, 0 (no cell) for the rest.
int32_t NumberSlots(VMOp* ops, int32_t count)
{
    // The array is indexed from 1; slot 0 means the variable has no cell.
    int32_t ids[VM_MAX_CELLS];
    int32_t slots = 1;
    for (int32_t i = 0; i < count; ++i) {
        VMOp& op = ops[i];
        if (op.kind != VM_OP_PUSH_LOCAL && op.kind != VM_OP_POP_LOCAL) continue;
        int32_t slot = 1;
        // Linear search among the ids already numbered.
        while (slot < slots && ids[slot] != op.value.local.id)
            ++slot;
        // A new id gets the next slot until VM_MAX_CELLS is reached. Ids first met after that get
        // slot 0.
        if (slot == slots && slots < VM_MAX_CELLS) ids[slots++] = op.value.local.id;
        op.value.local.slot = slot < slots ? slot : 0;
    }
    // Returns one more than the number of distinct ids, because slots starts at 1. For example,
    // two locals return 3.
    return slots;
}

}  // namespace

VMOp* VM_PrepareOps(const VMBuffer* buffer, int32_t count, int32_t* cellCount)
{
    // A negative length is treated as empty code.
    const int32_t bytes = buffer->length > 0 ? buffer->length : 0;
    // The call sites follow the ops in the same block: one for each script
    // call instruction (at most one instruction in every 8 bytes of code).
    int32_t calls = 0;
    for (int32_t at = 0; at < bytes;) {
        uint32_t word = 0;
        // Copies only the bytes that remain, so a short final word is zero-padded.
        std::memcpy(&word, buffer->code + at, bytes - at >= 4 ? 4 : bytes - at);
        if (VM_Opcode(word) == kOpCall) ++calls;
        at += VM_InstructionLength(word);
    }
    // The extra op is the END op at index count.
    const uint64_t opBytes = (static_cast<uint64_t>(count) + 1) * sizeof(VMOp);
    const uint64_t blockBytes = opBytes + static_cast<uint64_t>(calls) * sizeof(VMCallSite);
    auto* ops = static_cast<VMOp*>(MemoryManager::Alloc(blockBytes, __FILE__, __LINE__, true));
    if (ops == nullptr) return nullptr;
    // The call sites begin directly after the ops.
    auto* sites = reinterpret_cast<VMCallSite*>(reinterpret_cast<char*>(ops) + opBytes);
    int32_t sitesGiven = 0;
    int32_t n = 0;
    // Stops after count ops even if code bytes remain.
    for (int32_t at = 0; at < bytes && n < count; ++n) {
        uint32_t word = 0;
        std::memcpy(&word, buffer->code + at, bytes - at >= 4 ? 4 : bytes - at);
        const int32_t size = VM_InstructionLength(word);
        VMOp& op = ops[n];
        op = VMOp{};
        op.word = word;
        op.offset = at;
        op.next = at + size;
        op.span = 1;
        op.target = -1;
        // The operand follows the 4-byte word. It fits only when the whole instruction lies inside
        // the buffer.
        Single(op, buffer, count, buffer->code + at + 4, size <= bytes - at);
        if (op.kind == VM_OP_CALL_SCRIPT) {
            // A site further than an op's target reaches (code of tens of
            // millions of instructions) is not given: the call takes its handler.
            const int64_t distance = reinterpret_cast<char*>(&sites[sitesGiven]) - reinterpret_cast<char*>(&op);
            // The site's distance from the op, in bytes, is stored in target, and VM_CallSiteOf
            // adds it back. A call without a free site, or one too far away, falls back to the
            // handler.
            if (sitesGiven < calls && distance <= INT32_MAX) {
                sites[sitesGiven] = VMCallSite{};
                op.target = static_cast<int32_t>(distance);
                ++sitesGiven;
            } else {
                op.kind = op.base = VM_OP_GENERAL;
            }
        }
        at += size;
    }
    // The END op sits at index count, with offset and next both at the code's end.
    VMOp& end = ops[count];
    end = VMOp{};
    end.kind = VM_OP_END;
    end.base = VM_OP_END;
    end.offset = bytes;
    end.next = bytes;
    end.span = 1;
    // An operator after a constant keeps the constant as a double for the
    // fused forms that read it in place of the pushed item.
    for (int32_t i = 1; i < count; ++i) {
        VMOp& op = ops[i];
        // Overwrites value, which an arithmetic or comparison op does not otherwise use.
        if ((op.kind == VM_OP_ARITH || op.kind == VM_OP_SET) && ConstantFits(ops[i - 1], op)) {
            op.value.d = ConstantOf(ops[i - 1], op.right);
            // A whole divisor's magnitude, for the remainder by multiplication.
            const double divisor = std::fabs(op.value.d);
            // For example, a mod by -7.0 stores target=7. A mod by 2.5, or one with a divisor of
            // 1024 or more, leaves target at -1.
            if (op.kind == VM_OP_ARITH && op.op == VM_ARITH_MOD && divisor >= 2 && divisor < 1024 &&
                divisor == static_cast<double>(static_cast<int32_t>(divisor)))
                op.target = static_cast<int32_t>(divisor);
        }
    }
    *cellCount = NumberSlots(ops, count);
    // Runs after constants and slots are set, since fused groups read them. Only the first op of a
    // group changes, so the ops ahead of i still hold their standalone kinds when they are
    // examined.
    for (int32_t i = 0; i < count; ++i)
        Fuse(ops, i, count);
    return ops;
}

void VM_SetOpArmed(VMOp* ops, int32_t count, int32_t index, bool armed)
{
    // An index outside the ops is ignored.
    if (ops == nullptr || index < 0 || index >= count) return;
    VMOp& op = ops[index];
    // Arming forces the handler; disarming restores the standalone kind, and the op does not fuse
    // again.
    op.kind = armed ? static_cast<uint16_t>(VM_OP_GENERAL) : op.base;
    op.span = 1;
    // Groups span at most kMaxSpan instructions.
    for (int32_t j = index - VM_OP_MAX_SPAN + 1; j < index; ++j) {
        // An earlier op whose span reaches the index reverts to its base. For example, an op at 5
        // with span 4 covers 5 to 8, so arming 7 (4 > 2) unfuses it.
        if (j < 0 || ops[j].span <= index - j) continue;
        ops[j].kind = ops[j].base;
        ops[j].span = 1;
    }
}
