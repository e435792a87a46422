// The interpreter loop: it walks the prepared ops of the running function
// (VMOps.h), runs the fast forms inline and calls the instruction handlers for
// everything else. The fast forms touch nothing but plain numbers, so they
// never fail, throw or move the stack block: the loop keeps pc, the stack
// pointer and the op in registers and hands them to the context only before
// a handler runs.
#include "core/JSException.h"
#include "core/MemoryManager.h"
#include "core/RValueOps.h"
#include "script/Function.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMOperands.h"
#include "script/vm/VMOps.h"
#include "script/vm/VMTry.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kItem = static_cast<int32_t>(sizeof(RValue));

inline uint32_t KindAt(const uint8_t* p)
{
    uint32_t kind;
    std::memcpy(&kind, p + 12, 4);
    return kind & KIND_MASK;
}

// A value whose release does something (a reference or a pointer).
inline bool Held(uint32_t kindWord) { return RValue_IsRefKind(kindWord) || (kindWord & KIND_MASK) == KIND_PTR; }

// The kinds whose low five bits may be those of a Held kind.
constexpr uint32_t kMaybeHeld = 0x46u | 1u << (KIND_PTR & 31);
constexpr uint32_t kPlainKinds =
    (1u << KIND_REAL) | (1u << KIND_INT32) | (1u << KIND_INT64) | (1u << KIND_BOOL) | (1u << KIND_UNDEFINED);
static_assert((kPlainKinds & kMaybeHeld) == 0, "plain numbers take no release pass");

// Releases a returning call's arguments that hold something.
__attribute__((noinline)) void ReleaseArguments(RValue* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i)
        if (Held(args[i].kind)) RValue_Clear(&args[i]);
}

// A value that holds no reference: copied as its 16 bytes.
inline bool Plain(uint32_t k)
{
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_UNDEFINED;
}

// The number of a real or bool value at p.
inline bool RealAt(const uint8_t* p, double* out)
{
    const uint32_t k = KindAt(p);
    if (k != KIND_REAL && k != KIND_BOOL) return false;
    std::memcpy(out, p, 8);
    return true;
}

// Reals first, each kind with its own exit: the compiler then lays the real
// case as the straight path instead of combining the two tests.
inline bool RealOf(const RValue* v, double* out)
{
    const uint32_t k = v->Kind();
    if (k == KIND_REAL) {
        *out = v->val;
        return true;
    }
    if (k != KIND_BOOL) return false;
    *out = v->val;
    return true;
}

// An operand of a fast form at p: its number, whether it is an int32.
inline bool NumberAt(uint8_t form, const uint8_t* p, double* out)
{
    switch (form) {
    case VM_FORM_V: return RealAt(p, out);
    case VM_FORM_D: std::memcpy(out, p, 8); return true;
    default: *out = VM_Load<int32_t>(p); return true;
    }
}

inline int32_t FormSize(uint8_t form) { return form == VM_FORM_V ? 16 : form == VM_FORM_D ? 8 : 4; }

// fmod; whole numbers (the common case) by integer division, which gives the
// same value, a zero keeping the dividend's sign as fmod's does.
__attribute__((noinline)) double Remainder(double a, double b)
{
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (std::fabs(a) < kExact && std::fabs(b) < kExact) {
        const int64_t ia = static_cast<int64_t>(a), ib = static_cast<int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b && ib != 0) {
            // The 32-bit division is the quicker one where the values fit it.
            const bool narrow = ia == static_cast<int32_t>(ia) && ib == static_cast<int32_t>(ib) && ib != -1;
            const int64_t r = narrow ? static_cast<int32_t>(ia) % static_cast<int32_t>(ib) : ia % ib;
            return r != 0 ? static_cast<double>(r) : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

// The arithmetic of a fast form on doubles; false when the typed rules would
// refuse it (a divisor that counts as zero for mod): the handler reports that.
__attribute__((always_inline)) inline bool Apply(uint8_t op, uint8_t rightForm, double a, double b, double* out)
{
    // Sums are the most common by far: tested first, they skip the search
    // among the operations.
    if (__builtin_expect(op == VM_ARITH_ADD, 1)) {
        *out = a + b;
        return true;
    }
    switch (op) {
    case VM_ARITH_SUB: *out = a - b; return true;
    case VM_ARITH_MUL: *out = a * b; return true;
    case VM_ARITH_DIV: *out = a / b; return true;
    default:
        if (rightForm == VM_FORM_I ? b == 0 : std::fabs(b) < 1e-10) return false;
        *out = Remainder(a, b);
        return true;
    }
}

// The magic numbers of the divisors below kFastDivisors: n % d is the high
// half of (low 64 bits of kMagic[d] * n) * d for every 32-bit n.
constexpr uint32_t kFastDivisors = 1024;
struct DivisorMagic {
    uint64_t value[kFastDivisors];
    constexpr DivisorMagic() : value()
    {
        for (uint32_t d = 2; d < kFastDivisors; ++d)
            value[d] = ~uint64_t(0) / d + 1;
    }
};
constexpr DivisorMagic kMagic;

// The arithmetic of a fused form on its constant right operand (the
// arithmetic op's value.d). A whole dividend in the int32 range over a
// whole constant divisor (the op's target, when prepared) takes its
// remainder by multiplication.
__attribute__((always_inline)) inline bool ApplyConstant(const VMOp* arith, double a, double* out)
{
    const uint32_t d = static_cast<uint32_t>(arith->target);
    if (arith->op == VM_ARITH_MOD && d - 2 < kFastDivisors - 2 && std::fabs(a) < 2147483648.0) {
        const int32_t n = static_cast<int32_t>(a);
        if (static_cast<double>(n) == a) {
            const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
            const uint64_t low = kMagic.value[d] * magnitude;
            const auto r = static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
            *out = r == 0 ? std::copysign(0.0, a) : n < 0 ? -static_cast<double>(r) : static_cast<double>(r);
            return true;
        }
    }
    return Apply(arith->op, arith->right, a, arith->value.d, out);
}

// ApplyConstant for an operation known where the group is: no dispatch on it.
template <uint8_t Op>
__attribute__((always_inline)) inline bool ApplyConstantOf(const VMOp* arith, double a, double* out)
{
    static_assert(VM_ARITH_ADD == 0 && VM_ARITH_SUB == 1 && VM_ARITH_MUL == 2 && VM_ARITH_DIV == 3 &&
                  VM_ARITH_MOD == 4);
    const double b = arith->value.d;
    if constexpr (Op == VM_ARITH_ADD) *out = a + b;
    if constexpr (Op == VM_ARITH_SUB) *out = a - b;
    if constexpr (Op == VM_ARITH_MUL) *out = a * b;
    if constexpr (Op == VM_ARITH_DIV) *out = a / b;
    if constexpr (Op == VM_ARITH_MOD) return ApplyConstant(arith, a, out);
    return true;
}

// add and sub, which the loop steps use.
inline double Step(uint8_t op, double a, double b) { return op == VM_ARITH_ADD ? a + b : a - b; }

inline int32_t ApplyInt(uint8_t op, int32_t a, int32_t b)
{
    const uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
    return static_cast<int32_t>(op == 0 ? x + y : op == 1 ? x - y : x * y);
}

// Whether a difference (never NaN) satisfies a typed comparison kind.
inline bool Holds(uint8_t kind, double diff) { return VM_CompareHolds(kind, diff, g_RValueOpsState.compareEpsilon); }

// The cell of a local op's variable when the call's cells have not met it:
// looked up in the call's locals (never made here) and kept in its slot.
__attribute__((noinline)) RValue* FindCell(VMExec* exec, RValue** cells, const VMOp* op)
{
    RValue* cell = VM_LocalCell(exec, op->value.local.id, false);
    if (cell != nullptr && op->value.local.slot != 0 && cells != g_VMExecState.noCells) cells[op->value.local.slot] = cell;
    return cell;
}

// The cell of a local op's variable; null without locals or without it.
inline RValue* LocalCell(VMExec* exec, RValue** cells, const VMOp* op)
{
    RValue* cell = cells[op->value.local.slot];
    return cell != nullptr ? cell : FindCell(exec, cells, op);
}

// A cell a number can be stored in as its 16 bytes (it holds no reference).
inline bool Storable(const RValue* cell)
{
    return cell != nullptr && (Plain(cell->Kind()) || cell->Kind() == KIND_UNSET);
}

// What the loop keeps of the running call in registers: its code and
// prepared buffer, its local cells, its arguments and the end of the stack
// block (frames keep their links as offsets from it). Handlers and growth
// of the stack change them; the loop reloads them from the context then.
// The loop's own calls and returns change them here and leave the context's
// copies behind until something outside the loop may read them.
struct CallRegisters {
    CCode* code;
    VMBuffer* buffer;
    RValue** cells;
    RValue* args;
    int32_t argCount;
    uint8_t* blockEnd;
    uint8_t* argLimit;  // arguments whose end passes it are not all on the stack
    void Load(const VMExec* exec)
    {
        code = exec->code;
        buffer = exec->buffer;
        cells = exec->cells;
        args = exec->args;
        argCount = exec->argCount;
        blockEnd = VM_BlockEnd(exec);
        argLimit = blockEnd - VM_BLOCK_TOP_FREE;
    }
};

// The value of an argument op, when it is a real or a bool.
inline bool ArgumentReal(const CallRegisters& call, const VMOp* op, double* out)
{
    return op->value.i < call.argCount && RealOf(&call.args[op->value.i], out);
}

// The value of a local op, when it is a real or a bool.
inline bool LocalReal(VMExec* exec, const CallRegisters& call, const VMOp* op, double* out)
{
    const RValue* cell = LocalCell(exec, call.cells, op);
    return cell != nullptr && RealOf(cell, out);
}

// The value a load op (a local or an argument) reads, when it is a real or a
// bool; false for anything else (the op then runs on its own).
inline bool LoadReal(VMExec* exec, const CallRegisters& call, const VMOp* op, double* out)
{
    return op->base == VM_OP_PUSH_LOCAL ? LocalReal(exec, call, op, out) : ArgumentReal(call, op, out);
}

// Stores a real value (flags 0) at p in one 16-byte store: a later 16-byte
// load of the item (a push, a return) is then served from the store at once,
// which two 8-byte stores would not allow.
inline void StoreReal(void* p, double d)
{
#if defined(__SSE2__)
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm_castpd_si128(_mm_set_sd(d)));
#else
    VM_StoreValue(static_cast<uint8_t*>(p), RValue_Real(d));
#endif
}

// Stores a real value in a local's cell. A cell that holds a real already
// (flags and kind word zero) takes only the 8-byte number: a loop that
// updates the cell every pass then reads it back by an 8-byte load of the
// same width, the quickest forward, and skips the zeroing move before the
// store, which would sit in that pass-to-pass chain.
inline void StoreCell(RValue* cell, double d)
{
    uint64_t high;
    std::memcpy(&high, reinterpret_cast<const uint8_t*>(cell) + 8, 8);
    if (high == 0)
        std::memcpy(static_cast<void*>(cell), &d, 8);
    else
        StoreReal(cell, d);
}

// A whole 16-byte item held in a register: a returned value goes from where
// it is made to the caller's stack without a round trip through memory.
#if defined(__SSE2__)
using Item = __m128i;
inline Item LoadItem(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreItem(void* p, Item v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Item RealItem(double d) { return _mm_castpd_si128(_mm_set_sd(d)); }
#else
using Item = RValue;
inline Item LoadItem(const void* p) { return VM_LoadValue(static_cast<const uint8_t*>(p)); }
inline void StoreItem(void* p, Item v) { VM_StoreValue(static_cast<uint8_t*>(p), v); }
inline Item RealItem(double d) { return RValue_Real(d); }
#endif

inline uint8_t* PushReal(uint8_t* sp, double d)
{
    sp -= kItem;
    StoreReal(sp, d);
    return sp;
}

// The passes of a loop of one accumulation, X = X + (B op K); I += S; while
// (I cmp N), with the comparison written as D <= bound: D is I - N for < and
// <= and N - I for >= and > (the same difference negated, exactly), and a
// strict comparison against c is D <= the next double below c. A NaN
// difference fails it.
struct AccumulatePasses {
    double x, i, b;
    double k;      // K
    double step;   // S, negated for a loop that subtracts (i - s == i + -s)
    double limit;  // N
    double bound;
    uint32_t branches;
};

// Runs passes while the comparison holds and the next branch counted is not
// one the window's pump takes; the pass that fails the comparison or reaches
// the pump is run whole (X and I stepped) and left for the caller to judge.
template <uint8_t Op, bool Up, bool BIsI>
__attribute__((noinline)) void RunAccumulatePasses(AccumulatePasses& p)
{
    static_assert(Op <= VM_ARITH_DIV, "a remainder can fail and runs in the general loop");
    double x = p.x, i = p.i, b = p.b;
    const double k = p.k, step = p.step, limit = p.limit, bound = p.bound;
    uint32_t branches = p.branches;
    for (;;) {
        double inner;
        if constexpr (Op == VM_ARITH_ADD) inner = b + k;
        if constexpr (Op == VM_ARITH_SUB) inner = b - k;
        if constexpr (Op == VM_ARITH_MUL) inner = b * k;
        if constexpr (Op == VM_ARITH_DIV) inner = b / k;
        x = x + inner;
        i = i + step;
        const double d = Up ? i - limit : limit - i;
        if (__builtin_expect(!(d <= bound) || ((branches + 1) & 0xFFFu) == 0, 0)) break;
        ++branches;
        if constexpr (BIsI) b = i;
    }
    p.x = x;
    p.i = i;
    p.branches = branches;
}

using AccumulateRunner = void (*)(AccumulatePasses&);
// By operation (add to div), then Up, then BIsI.
#define ACCUMULATE_RUNNERS(OP)                                                                                         \
    RunAccumulatePasses<OP, false, false>, RunAccumulatePasses<OP, false, true>, RunAccumulatePasses<OP, true, false>, \
        RunAccumulatePasses<OP, true, true>
constexpr AccumulateRunner kAccumulateRunners[] = {
    ACCUMULATE_RUNNERS(VM_ARITH_ADD), ACCUMULATE_RUNNERS(VM_ARITH_SUB), ACCUMULATE_RUNNERS(VM_ARITH_MUL),
    ACCUMULATE_RUNNERS(VM_ARITH_DIV)};
#undef ACCUMULATE_RUNNERS

// The passes' form of a loop comparison kind (1 <, 2 <=, 5 >=, 6 >) with the
// epsilon: whether D is I - N, and its bound. False for == and != and for an
// epsilon that is not finite (the next double below it is not the strict
// comparison then): those loops run in the general form.
inline bool PassBound(uint8_t kind, double eps, bool* up, double* bound)
{
    if (!std::isfinite(eps)) return false;
    switch (kind) {
    case 1: *up = true; *bound = std::nextafter(-eps, -INFINITY); return true;  // I - N < -eps
    case 2: *up = true; *bound = eps; return true;                             // I - N <= eps
    case 5: *up = false; *bound = eps; return true;                            // N - I <= eps
    case 6: *up = false; *bound = std::nextafter(-eps, -INFINITY); return true;  // N - I < -eps
    default: return false;
    }
}

// add.v.v; pop.v.v x where the left operand is x's own text and nothing else
// holds it: the right text is appended in place (x = x + t in a loop copies
// nothing but t). False when the case is not that one.
bool AppendInPlace(RValue* cell, const VMOp* op, uint8_t* sp)
{
    if (op->op != 0 || op->left != VM_FORM_V || op->right != VM_FORM_V) return false;
    if (KindAt(sp) != KIND_STRING || KindAt(sp + kItem) != KIND_STRING) return false;
    if (cell == nullptr || cell->Kind() != KIND_STRING) return false;
    RefString* left = VM_Load<RefString*>(sp + kItem);
    RefString* right = VM_Load<RefString*>(sp);
    // Two references: the local's and the left item's.
    if (left == nullptr || cell->str != left || left->refCount != 2 || left->text == nullptr || right == nullptr ||
        right->text == nullptr || right == left)
        return false;
    const int64_t total = static_cast<int64_t>(left->length) + right->length;
    if (total > INT32_MAX) return false;
    if (right->length > 0) {
        auto* grown = static_cast<char*>(
            MemoryManager::ReAlloc(left->text, static_cast<uint64_t>(total) + 1, __FILE__, __LINE__, false));
        if (grown == nullptr) return false;
        std::memcpy(grown + left->length, right->text, static_cast<size_t>(right->length));
        grown[total] = '\0';
        left->text = grown;
        left->length = static_cast<int32_t>(total);
    }
    cell->flags = 0;  // as a stored result's
    left->Release();  // the left item's reference; the local keeps its own
    right->Release();
    return true;
}

// Resolves the callee of a script call op with argc arguments into its
// site: false (the site left unresolved) for a callee the loop does not call
// itself: no script or bytecode there, not called yet (its start unknown),
// or one whose declared arguments the call would pad.
__attribute__((noinline)) bool ResolveCallSite(const VMOp* ops, const VMOp* op, int32_t argc)
{
    CScript* script = Script_Data(op->value.i - FUNCTION_ID_SCRIPT_BASE);
    CCode* code = script != nullptr ? script->code : nullptr;
    VMBuffer* buffer = code != nullptr ? code->vmBuffer : nullptr;
    if (buffer == nullptr || buffer->ops == nullptr || buffer->callEntry < 0 || argc < code->argCount) return false;
    const bool hasLocals = (code->flags & 4u) == 0;
    VMCallSite* site = VM_CallSiteOf(op);
    site->localsNotOwned = hasLocals ? VM_LOCALS_PENDING : 1;
    site->argBytes = int64_t(kItem) * argc;
    site->head.marker = VM_FRAME_MARKER;
    site->head.returnPc = op->next;
    site->head.returnInsn = static_cast<int32_t>(op - ops) + 1;
    site->head.cellBytes = VM_CellBytes(buffer, hasLocals);
    site->head.argShift = 0;
    site->head.loopReturn = 1;
    site->code = code;
    site->buffer = buffer;
    site->ops = buffer->ops;
    site->entry = buffer->ops + buffer->callEntry;
    site->returnOp = op + 1;
    site->generation = g_ScriptState.callGeneration;
    return true;
}

}  // namespace

// The comparison kinds of the compare-and-branch groups.
#define FOR_EACH_KIND(X) X(1) X(2) X(3) X(4) X(5) X(6)
// The operations (VMArithOp) of the groups that have one kind for each.
#define FOR_EACH_ARITH(X) X(0) X(1) X(2) X(3) X(4)

// Runs instructions until the bottom function ends, the run is abandoned, or
// an exception unwinds to another context. Returns the stack pointer.
// GCC packs the frame's and the context's fields that a call and a return
// write into vector registers before storing them, which takes more
// instructions than the plain stores; the loop keeps the plain stores.
#if defined(__GNUC__) && !defined(__clang__)
#define LOOP_ATTRIBUTES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define LOOP_ATTRIBUTES
#endif
LOOP_ATTRIBUTES uint8_t* VM_RunLoop(VMExec* exec, uint8_t* sp)
{
    static const void* kLabels[VM_OP_COUNT];
    if (kLabels[VM_OP_END] == nullptr) {
        kLabels[VM_OP_GENERAL] = &&op_general;
        kLabels[VM_OP_PUSH4] = &&op_push4;
        kLabels[VM_OP_PUSH8] = &&op_push8;
        kLabels[VM_OP_PUSH_LOCAL] = &&op_push_local;
        kLabels[VM_OP_PUSH_ARG] = &&op_push_arg;
        kLabels[VM_OP_POP_LOCAL] = &&op_pop_local;
        kLabels[VM_OP_POPZ_V] = &&op_popz_v;
        kLabels[VM_OP_DUP_V] = &&op_dup_v;
        kLabels[VM_OP_CONV_IV] = &&op_conv_iv;
        kLabels[VM_OP_CONV_DV] = &&op_conv_dv;
        kLabels[VM_OP_CONV_BV] = &&op_conv_bv;
        kLabels[VM_OP_CONV_VB] = &&op_conv_vb;
        kLabels[VM_OP_ARITH] = &&op_arith;
        kLabels[VM_OP_SET] = &&op_set;
        kLabels[VM_OP_B] = &&op_b;
        kLabels[VM_OP_BT] = &&op_bt;
        kLabels[VM_OP_BF] = &&op_bf;
        kLabels[VM_OP_CALL_SCRIPT] = &&op_call_script;
        kLabels[VM_OP_RET_V] = &&op_ret_v;
#define KIND_LABELS(K)                                                                                                 \
    kLabels[VM_OP_SET_BRANCH + K - 1] = &&op_set_branch_##K;                                                           \
    kLabels[VM_OP_LOAD_CONST_SET_BRANCH + K - 1] = &&op_load_const_set_branch_##K;                                     \
    kLabels[VM_OP_ARG_CONST_SET_BRANCH + K - 1] = &&op_arg_const_set_branch_##K;                                       \
    kLabels[VM_OP_LOOP_STEP + K - 1] = &&op_loop_step_add_##K;                                                        \
    kLabels[VM_OP_LOOP_STEP_SUB + K - 1] = &&op_loop_step_sub_##K;
        FOR_EACH_KIND(KIND_LABELS)
#undef KIND_LABELS
#define ARITH_LABELS(A) kLabels[VM_OP_LOAD_CONST_ARITH + A] = &&op_load_const_arith_##A;
        FOR_EACH_ARITH(ARITH_LABELS)
#undef ARITH_LABELS
        kLabels[VM_OP_LOAD_LOAD_ARITH] = &&op_load_load_arith;
        kLabels[VM_OP_LOAD_CONST_ARITH_POP] = &&op_load_const_arith_pop;
        kLabels[VM_OP_ARITH_POP_LOCAL] = &&op_arith_pop_local;
        kLabels[VM_OP_LOCAL_STEP] = &&op_local_step;
        kLabels[VM_OP_ACCUMULATE] = &&op_accumulate;
#define ARITH_LABELS(A)                                                                                                \
    kLabels[VM_OP_ACCUMULATE_SELF + A] = &&op_local_accumulate_self_##A;                                               \
    kLabels[VM_OP_ACCUMULATE_SELF_ARG + A] = &&op_arg_accumulate_self_##A;
        FOR_EACH_ARITH(ARITH_LABELS)
#undef ARITH_LABELS
        kLabels[VM_OP_RETURN_ARG] = &&op_return_arg;
        kLabels[VM_OP_ARITH_RETURN] = &&op_arith_return;
#define ARITH_LABELS(A)                                                                                                \
    kLabels[VM_OP_LOAD_CONST_ARITH_CALL + A] = &&op_load_const_arith_call_##A;                                         \
    kLabels[VM_OP_ARG_CONST_ARITH_CALL + A] = &&op_arg_const_arith_call_##A;                                           \
    kLabels[VM_OP_ARITH_RETURN_VV + A] = &&op_arith_return_vv_##A;
        FOR_EACH_ARITH(ARITH_LABELS)
#undef ARITH_LABELS
        kLabels[VM_OP_ACCUMULATE_LOOP] = &&op_accumulate_loop;
        kLabels[VM_OP_END] = &&op_end;  // last: marks the table filled
    }
    const VMOp* ops = exec->buffer->ops;
    const VMOp* op = ops + exec->insn;
    CallRegisters call;
    call.Load(exec);
    uint8_t* stackLow = exec->stackLow;
    // The branch count lives here while the loop runs and goes back to
    // g_VMExecState.branchCount before anything else may read or count it.
    uint32_t branches = g_VMExecState.branchCount;
    Item returned;  // the value a return made in the loop gives the caller
    // The loop's own calls and returns leave the running code and buffer,
    // the cells and the argument area and count in `call` only, and the
    // running code, the argument area and count and the array owner that
    // builtins read in the globals as they were; both reach the context and
    // the globals (as VM_EnterCall and VM_RestoreCaller set them) before
    // anything outside the loop may read them: a handler, the window pump,
    // the stack's growth, a locals struct's release, the end of the run.
    bool contextBehind = false;

#define SYNC_CONTEXT()                                                                                                 \
    do {                                                                                                               \
        if (contextBehind) {                                                                                           \
            exec->code = call.code;                                                                                    \
            exec->buffer = call.buffer;                                                                                \
            exec->cells = call.cells;                                                                                  \
            exec->args = call.args;                                                                                    \
            exec->argCount = call.argCount;                                                                            \
            g_VariableAccessState.runningCode = call.code;                                                             \
            g_ScriptState.args = call.args;                                                                            \
            g_ScriptState.argCount = call.argCount;                                                                    \
            g_ArrayState.owner = reinterpret_cast<intptr_t>(exec->self);                                               \
            contextBehind = false;                                                                                     \
        }                                                                                                              \
    } while (0)
#define COUNT_BRANCH()                                                                                                 \
    do {                                                                                                               \
        if ((++branches & 0xFFFu) == 0) {                                                                              \
            g_VMExecState.branchCount = branches;                                                                      \
            SYNC_CONTEXT();                                                                                            \
            VM_PumpMessages();                                                                                         \
        }                                                                                                              \
    } while (0)
#define DISPATCH() goto* kLabels[op->kind]
#define NEXT(n)                                                                                                        \
    do {                                                                                                               \
        op += (n);                                                                                                     \
        DISPATCH();                                                                                                    \
    } while (0)
// A fast form that pushed: the stack may need to grow before the next op.
#define NEXT_PUSHED(n)                                                                                                 \
    do {                                                                                                               \
        op += (n);                                                                                                     \
        if (sp < stackLow) goto grow_then_next;                                                                        \
        DISPATCH();                                                                                                    \
    } while (0)
#define BRANCH_TO(index)                                                                                               \
    do {                                                                                                               \
        COUNT_BRANCH();                                                                                                \
        op = ops + (index);                                                                                            \
        DISPATCH();                                                                                                    \
    } while (0)
// A compare-and-branch group of `span` ops whose comparison came out `holds`.
#define BRANCH_IF(holds, span)                                                                                         \
    do {                                                                                                               \
        const bool taken_ = (holds);                                                                                   \
        COUNT_BRANCH();                                                                                                \
        op = taken_ ? ops + op->target : op + (span);                                                                  \
        DISPATCH();                                                                                                    \
    } while (0)

    DISPATCH();

op_general : {
    SYNC_CONTEXT();
    const int32_t index = static_cast<int32_t>(op - ops);
    const uint8_t* at = exec->buffer->code + op->offset;
    exec->currentPc = op->offset;
    exec->insn = index + 1;
    // The word as it stands (a breakpoint may lie over the prepared one).
    const uint32_t word = VM_Load<uint32_t>(at);
    exec->pc = op->offset + VM_InstructionLength(word);
    g_VMExecState.branchCount = branches;
    sp = exec->buffer->handlers[index](word, sp, at + 4, exec);
    branches = g_VMExecState.branchCount;
    if (g_JSExceptionState.unwinding) {
        if (g_JSExceptionState.handlerContext != exec) return sp;
        sp = VM_ResumeAtHandler(exec);
    }
    goto resume;
}

op_end : {
    SYNC_CONTEXT();
    if (exec->abandoned || exec->depth == 0) {
        exec->pc = VM_Length(exec);
        return sp;
    }
    // A function whose code ends without ret gives its caller the real 0.
    sp = VM_PopCallFrame(sp, exec);
    sp = PushReal(sp, 0);
    goto resume;
}

// After a handler, a call or a return: the context says where to go on.
resume : {
    if (sp < exec->stackLow) sp = VM_EnsureStack(exec, sp, 0);
    stackLow = exec->stackLow;
    call.Load(exec);
    if (exec->pc >= VM_Length(exec)) goto op_end;
    ops = exec->buffer->ops;
    op = ops + exec->insn;
    DISPATCH();
}

grow_then_next : {
    SYNC_CONTEXT();
    sp = VM_EnsureStack(exec, sp, 0);
    stackLow = exec->stackLow;
    call.Load(exec);
    DISPATCH();
}

op_push4 : {
    sp -= 4;
    VM_Store<int32_t>(sp, op->value.i);
    NEXT_PUSHED(1);
}

op_push8 : {
    sp -= 8;
    VM_Store<int64_t>(sp, op->value.l);
    NEXT_PUSHED(1);
}

op_push_local : {
    const RValue* cell = LocalCell(exec, call.cells, op);
    if (cell == nullptr || RValue_IsRefKind(cell->kind) || cell->Kind() == KIND_UNSET) goto op_general;
    sp -= kItem;
    std::memcpy(sp, cell, sizeof(RValue));
    NEXT_PUSHED(1);
}

op_push_arg : {
    const int32_t n = op->value.i;
    if (n >= call.argCount || !Plain(call.args[n].Kind())) goto op_general;
    sp -= kItem;
    std::memcpy(sp, &call.args[n], sizeof(RValue));
    NEXT_PUSHED(1);
}

op_pop_local : {
    RValue* cell = LocalCell(exec, call.cells, op);
    const uint32_t k = KindAt(sp);
    if (!Storable(cell) || !(Plain(k) || k == KIND_UNSET)) goto op_general;
    std::memcpy(static_cast<void*>(cell), sp, sizeof(RValue));
    sp += kItem;
    NEXT(1);
}

op_popz_v : {
    if (!Plain(KindAt(sp))) goto op_general;
    sp += kItem;
    NEXT(1);
}

op_dup_v : {
    if (!Plain(KindAt(sp)) || !VM_StackHolds(exec, sp, kItem)) goto op_general;
    std::memcpy(sp - kItem, sp, sizeof(RValue));
    sp -= kItem;
    NEXT_PUSHED(1);
}

op_conv_iv : {
    const int32_t n = VM_Load<int32_t>(sp);
    sp = PushReal(sp + 4, n);
    NEXT_PUSHED(1);
}

op_conv_dv : {
    const double d = VM_Load<double>(sp);
    sp = PushReal(sp + 8, d);
    NEXT_PUSHED(1);
}

op_conv_bv : {
    const int32_t b = VM_Load<int32_t>(sp);
    sp += 4 - kItem;
    VM_StoreValue(sp, RValue_Bool(b != 0));
    NEXT_PUSHED(1);
}

op_conv_vb : {
    double d;
    if (!RealAt(sp, &d)) goto op_general;
    sp += kItem - 4;
    VM_Store<int32_t>(sp, d > 0.5 ? 1 : 0);
    NEXT(1);
}

op_arith : {
    const int32_t rightSize = FormSize(op->right);
    uint8_t* end = sp + rightSize + FormSize(op->left);
    if (op->right == VM_FORM_I && op->left == VM_FORM_I) {
        if (op->op > VM_ARITH_MUL) goto op_general;
        const int32_t r = ApplyInt(op->op, VM_Load<int32_t>(sp + 4), VM_Load<int32_t>(sp));
        sp = end - 4;
        VM_Store<int32_t>(sp, r);
        NEXT(1);
    }
    double a, b, r;
    if (!NumberAt(op->right, sp, &b) || !NumberAt(op->left, sp + rightSize, &a) || !Apply(op->op, op->right, a, b, &r))
        goto op_general;
    if (op->right == VM_FORM_V || op->left == VM_FORM_V) {
        sp = PushReal(end, r);
        NEXT_PUSHED(1);
    }
    sp = end - 8;
    VM_Store<double>(sp, r);
    NEXT_PUSHED(1);
}

op_set : {
    const int32_t rightSize = FormSize(op->right);
    double a, b;
    if (!NumberAt(op->right, sp, &b) || !NumberAt(op->left, sp + rightSize, &a) || std::isnan(a - b)) goto op_general;
    sp += rightSize + FormSize(op->left) - 4;
    VM_Store<int32_t>(sp, Holds(op->op, a - b) ? 1 : 0);
    NEXT(1);
}

op_b : {
    BRANCH_TO(op->target);
}

op_bt : {
    const int32_t condition = VM_Load<int32_t>(sp);
    sp += 4;
    COUNT_BRANCH();
    op = condition != 0 ? ops + op->target : op + 1;
    DISPATCH();
}

op_bf : {
    const int32_t condition = VM_Load<int32_t>(sp);
    sp += 4;
    COUNT_BRANCH();
    op = condition == 0 ? ops + op->target : op + 1;
    DISPATCH();
}

// X op K as a value, one group for each operation (A).
#define LOAD_CONST_ARITH(A)                                                                                            \
    op_load_const_arith_##A:                                                                                           \
    {                                                                                                                  \
        double a, r;                                                                                                   \
        if (!LoadReal(exec, call, op, &a) || !ApplyConstantOf<A>(op + 2, a, &r)) goto* kLabels[op->base];              \
        sp = PushReal(sp, r);                                                                                          \
        NEXT_PUSHED(3);                                                                                                \
    }
    FOR_EACH_ARITH(LOAD_CONST_ARITH)
#undef LOAD_CONST_ARITH

// The same as a call's last argument: the call follows with no dispatch.
#define LOAD_CONST_ARITH_CALL(A, NAME, LOAD)                                                                           \
    op_##NAME##_const_arith_call_##A:                                                                                  \
    {                                                                                                                  \
        double a, r;                                                                                                   \
        if (!(LOAD) || !ApplyConstantOf<A>(op + 2, a, &r)) goto* kLabels[op->base];                                    \
        sp = PushReal(sp, r);                                                                                          \
        op += 3;                                                                                                       \
        if (sp < stackLow) goto grow_then_next;                                                                        \
        goto op_call_script;                                                                                           \
    }
#define LOAD_CONST_ARITH_CALLS(A)                                                                                      \
    LOAD_CONST_ARITH_CALL(A, load, LoadReal(exec, call, op, &a))                                                       \
    LOAD_CONST_ARITH_CALL(A, arg, ArgumentReal(call, op, &a))
    FOR_EACH_ARITH(LOAD_CONST_ARITH_CALLS)
#undef LOAD_CONST_ARITH_CALLS
#undef LOAD_CONST_ARITH_CALL

op_load_const_arith_pop : {
    double a, r;
    const VMOp* arith = op + 2;
    RValue* cell = LocalCell(exec, call.cells, op + 3);
    if (!Storable(cell) || !LoadReal(exec, call, op, &a) || !ApplyConstant(arith, a, &r)) goto* kLabels[op->base];
    StoreCell(cell, r);
    NEXT(4);
}

op_load_load_arith : {
    double a, b, r;
    if (!LoadReal(exec, call, op, &a) || !LoadReal(exec, call, op + 1, &b) || !Apply(op[2].op, VM_FORM_V, a, b, &r))
        goto* kLabels[op->base];
    sp = PushReal(sp, r);
    NEXT_PUSHED(3);
}

op_arith_pop_local : {
    RValue* cell = LocalCell(exec, call.cells, op + 1);
    if (!Storable(cell)) {
        if (AppendInPlace(cell, op, sp)) {
            sp += 2 * kItem;
            NEXT(2);
        }
        goto* kLabels[op->base];
    }
    const int32_t rightSize = FormSize(op->right);
    double a, b, r;
    if (!NumberAt(op->right, sp, &b) || !NumberAt(op->left, sp + rightSize, &a) || !Apply(op->op, op->right, a, b, &r))
        goto* kLabels[op->base];
    StoreCell(cell, r);
    sp += rightSize + FormSize(op->left);
    NEXT(2);
}

op_local_step : {
    RValue* cell = LocalCell(exec, call.cells, op);
    double a;
    if (cell == nullptr || !RealOf(cell, &a)) goto* kLabels[op->base];
    StoreCell(cell, Step(op[2].op, a, op[2].value.d));
    NEXT(4);
}

// The compare-and-branch groups, one of each for every comparison kind (K)
// that takes the branch.
#define COMPARE_AND_BRANCH(K)                                                                                          \
    op_set_branch_##K:                                                                                                 \
    {                                                                                                                  \
        const int32_t rightSize = FormSize(op->right);                                                                 \
        double a, b;                                                                                                   \
        if (!NumberAt(op->right, sp, &b) || !NumberAt(op->left, sp + rightSize, &a) || std::isnan(a - b))              \
            goto* kLabels[op->base];                                                                                   \
        sp += rightSize + FormSize(op->left);                                                                          \
        BRANCH_IF(Holds(K, a - b), 2);                                                                                 \
    }                                                                                                                  \
    op_load_const_set_branch_##K:                                                                                      \
    {                                                                                                                  \
        double a;                                                                                                      \
        if (!LoadReal(exec, call, op, &a)) goto* kLabels[op->base];                                                    \
        const double diff = a - op[2].value.d;                                                                         \
        if (std::isnan(diff)) goto* kLabels[op->base];                                                                 \
        BRANCH_IF(Holds(K, diff), 4);                                                                                  \
    }                                                                                                                  \
    op_arg_const_set_branch_##K:                                                                                       \
    {                                                                                                                  \
        double a;                                                                                                      \
        if (!ArgumentReal(call, op, &a)) goto* kLabels[op->base];                                                      \
        const double diff = a - op[2].value.d;                                                                         \
        if (std::isnan(diff)) goto* kLabels[op->base];                                                                 \
        BRANCH_IF(Holds(K, diff), 4);                                                                                  \
    }
    FOR_EACH_KIND(COMPARE_AND_BRANCH)
#undef COMPARE_AND_BRANCH

// The loop ends, one group for each comparison kind (K) that takes the
// branch and each way of stepping (NAME, OPERATOR): no test of the step's
// operation in the loop.
#define LOOP_STEP(K, NAME, OPERATOR)                                                                                   \
    op_loop_step_##NAME##_##K:                                                                                         \
    {                                                                                                                  \
        RValue* cell = LocalCell(exec, call.cells, op);                                                                \
        double a;                                                                                                      \
        if (cell == nullptr || !RealOf(cell, &a)) goto* kLabels[op->base];                                             \
        const double stepped = a OPERATOR op[2].value.d;                                                               \
        StoreCell(cell, stepped);                                                                                      \
        const double diff = stepped - op[6].value.d;                                                                   \
        /* The comparison of a NaN goes the long way, from the load after the step. */                                 \
        if (std::isnan(diff)) NEXT(4);                                                                                 \
        BRANCH_IF(Holds(K, diff), 8);                                                                                  \
    }
#define LOOP_STEPS(K) LOOP_STEP(K, add, +) LOOP_STEP(K, sub, -)
    FOR_EACH_KIND(LOOP_STEPS)
#undef LOOP_STEPS
#undef LOOP_STEP

op_accumulate : {
    double a, b;
    RValue* cell = LocalCell(exec, call.cells, op + 5);
    if (!Storable(cell) || !LoadReal(exec, call, op, &a) || !LoadReal(exec, call, op + 1, &b)) goto* kLabels[op->base];
    double inner, r;
    if (!ApplyConstant(op + 3, b, &inner) || !Apply(op[4].op, VM_FORM_V, a, inner, &r)) goto* kLabels[op->base];
    StoreCell(cell, r);
    NEXT(6);
}

// X = X + (B op K), one group for each operation (A) of (B op K) and each
// load of B (a local, an argument).
#define ACCUMULATE_SELF(A, NAME, LOAD)                                                                                 \
    op_##NAME##_accumulate_self_##A:                                                                                   \
    {                                                                                                                  \
        double a, b, inner, r;                                                                                         \
        RValue* cell = LocalCell(exec, call.cells, op);                                                                \
        if (cell == nullptr || !RealOf(cell, &a) || !(LOAD) || !ApplyConstantOf<A>(op + 3, b, &inner))                 \
            goto* kLabels[op->base];                                                                                   \
        r = a + inner;                                                                                                 \
        StoreCell(cell, r);                                                                                            \
        NEXT(6);                                                                                                       \
    }
#define ACCUMULATE_SELFS(A)                                                                                            \
    ACCUMULATE_SELF(A, local, LocalReal(exec, call, op + 1, &b))                                                       \
    ACCUMULATE_SELF(A, arg, ArgumentReal(call, op + 1, &b))
    FOR_EACH_ARITH(ACCUMULATE_SELFS)
#undef ACCUMULATE_SELFS
#undef ACCUMULATE_SELF

// X = X + (B op K); I += S (or -= S); if (I cmp N) go back: the passes run
// with X, I and B in registers and reach the cells when the loop leaves, for
// the window's pump, or on anything but plain numbers. Each pass is the two
// groups' pass, the branch counted alike. Anything else at the start (a cell
// missing, a value not a real or a bool, X being I or B) runs the
// accumulation's own group.
op_accumulate_loop : {
    const VMOp* const end = op + 6;
    const bool bArgument = op->right != 0;
    const uint16_t ownGroup = static_cast<uint16_t>((bArgument ? VM_OP_ACCUMULATE_SELF_ARG : VM_OP_ACCUMULATE_SELF) + op->op);
    RValue* const cellX = LocalCell(exec, call.cells, op);
    RValue* const cellI = LocalCell(exec, call.cells, end);
    RValue* const cellB = bArgument ? nullptr : LocalCell(exec, call.cells, op + 1);
    double x, i, b;
    if (cellX == nullptr || cellI == nullptr || cellX == cellI || (!bArgument && (cellB == nullptr || cellB == cellX)) ||
        !RealOf(cellX, &x) || !RealOf(cellI, &i) || !(bArgument ? ArgumentReal(call, op + 1, &b) : RealOf(cellB, &b)))
        goto* kLabels[ownGroup];
    const bool down = end->kind >= VM_OP_LOOP_STEP_SUB;
    const uint8_t kind = static_cast<uint8_t>(end->kind - (down ? VM_OP_LOOP_STEP_SUB : VM_OP_LOOP_STEP) + 1);
    const bool bIsI = cellB == cellI;
    const double stepBy = end[2].value.d;
    const double limit = end[6].value.d;
    bool up;
    double bound;
    if (op->op <= VM_ARITH_DIV && PassBound(kind, g_RValueOpsState.compareEpsilon, &up, &bound)) {
        AccumulatePasses p{x, i, b, op[3].value.d, down ? -stepBy : stepBy, limit, bound, branches};
        kAccumulateRunners[op->op * 4 + (up ? 2 : 0) + (bIsI ? 1 : 0)](p);
        branches = p.branches;
        StoreCell(cellX, p.x);
        StoreCell(cellI, p.i);
        // The last pass's comparison, judged as the loop end judges it.
        const double diff = p.i - limit;
        if (std::isnan(diff)) {
            op = end + 4;
            DISPATCH();
        }
        op = end;
        BRANCH_IF(Holds(kind, diff), 8);
    }
    for (;;) {
        double inner;
        if (!ApplyConstant(op + 3, b, &inner)) {
            // The accumulation's own failure: its first instruction runs alone.
            StoreCell(cellX, x);
            StoreCell(cellI, i);
            goto* kLabels[op->base];
        }
        x = x + inner;
        i = down ? i - stepBy : i + stepBy;
        const double diff = i - limit;
        const bool nan = std::isnan(diff);
        const bool holds = !nan && Holds(kind, diff);
        if (__builtin_expect(nan || !holds || ((branches + 1) & 0xFFFu) == 0, 0)) {
            StoreCell(cellX, x);
            StoreCell(cellI, i);
            // The comparison of a NaN goes the long way, from the load after the step.
            if (nan) {
                op = end + 4;
                DISPATCH();
            }
            op = end;
            BRANCH_IF(holds, 8);
        }
        ++branches;
        if (bIsI) b = i;
    }
}

op_call_script : {
    // A script call whose callee has been called before, takes its arguments
    // as they are and changes no prototype (a constructor's code never has a
    // call entry) is laid here, as VM_CallScript lays it (the frame's
    // fields, the context and the globals alike, from what the loop holds);
    // any other takes the handler's path. The callee comes from the
    // instruction's site, resolved again once the scripts changed.
    const int32_t argc = static_cast<int32_t>(op->word & 0xFFFF);
    const VMCallSite* const site = VM_CallSiteOf(op);
    if (site->generation != g_ScriptState.callGeneration && !ResolveCallSite(ops, op, argc)) goto op_general;
    if (g_VMExecState.trace || (reinterpret_cast<uintptr_t>(sp) & 7) != 0 || sp + site->argBytes > call.argLimit)
        goto op_general;
    const int32_t cellBytes = site->head.cellBytes;
    if (sp - cellBytes - static_cast<int32_t>(sizeof(VMCallFrame)) < stackLow) goto op_general;
    CCode* const code = site->code;
    uint8_t* const cells = sp - cellBytes;
    auto* const frame = reinterpret_cast<VMCallFrame*>(cells - sizeof(VMCallFrame));
    if (cellBytes > 0) std::memset(cells, 0, static_cast<size_t>(cellBytes));
    uint8_t* const callerFrame = exec->frame;
    // The marker, where the call returns to (the context's pc and insn are
    // set before handlers only), the cells, no shift, laid by the loop.
    std::memcpy(static_cast<void*>(frame), &site->head, sizeof site->head);
    frame->returnOp = site->returnOp;
    frame->callerArgCount = call.argCount;
    // A run's functions all have frames (the bottom one's laid by the run).
    frame->callerFrame = static_cast<int32_t>(call.blockEnd - callerFrame);
    frame->callerLocalsNotOwned = exec->localsNotOwned;
    frame->callerArgs = static_cast<int32_t>(call.blockEnd - reinterpret_cast<uint8_t*>(call.args));
    frame->callerSelf = exec->self;
    frame->callerOther = exec->other;
    frame->callerCode = call.code;
    frame->tryRecord = nullptr;
    frame->callerLocals = exec->locals;
    // callerSelfPrototype stays unwritten: only a constructor's return reads
    // it, and the loop never calls one.
    // VM_EnterCall's work, self staying the caller's; the globals follow
    // before they are read (SYNC_CONTEXT).
    exec->frame = reinterpret_cast<uint8_t*>(frame);
    call.code = code;
    call.buffer = site->buffer;
    call.cells = cellBytes != 0 ? reinterpret_cast<RValue**>(cells) : g_VMExecState.noCells;
    call.args = reinterpret_cast<RValue*>(sp);
    call.argCount = argc;
    contextBehind = true;
    // No locals struct yet: the local cache finds nothing while the running
    // locals are null, and making the struct bumps the epoch, so the caller's
    // entries need no new epoch here (its return gives one).
    exec->locals = nullptr;
    exec->localsNotOwned = site->localsNotOwned;
    ++exec->depth;
    if (g_ProfilerActive) Profiler::Push(PROFILER_CODE, static_cast<uint32_t>(code->index));
    sp = reinterpret_cast<uint8_t*>(frame);
    ops = site->ops;
    op = site->entry;
    DISPATCH();
}

// A return that restores nothing but the caller's state is made here; the
// others (the bottom function's, try records, a constructor's prototype)
// take the handler's path. A frame the loop laid itself was checked for the
// rest when it was laid.
#define RETURNS_HERE()                                                                                                 \
    (VM_Frame(exec)->loopReturn != 0                                                                                   \
         ? VM_Frame(exec)->marker == VM_FRAME_MARKER && VM_Frame(exec)->tryRecord == nullptr                           \
         : exec->depth > 0 && VM_Frame(exec)->marker == VM_FRAME_MARKER && VM_Frame(exec)->tryRecord == nullptr &&     \
             (call.code->flags & 0x80000000u) == 0 && VM_Frame(exec)->callerCode->vmBuffer->ops != nullptr)

op_ret_v : {
    if (!RETURNS_HERE()) goto op_general;
    returned = LoadItem(sp);
    goto return_value;
}

op_return_arg : {
    const int32_t n = op->value.i;
    if (!RETURNS_HERE() || n >= call.argCount || !Plain(call.args[n].Kind())) goto* kLabels[op->base];
    returned = LoadItem(&call.args[n]);
    goto return_value;
}

op_arith_return : {
    const int32_t rightSize = FormSize(op->right);
    double a, b, r;
    if (!RETURNS_HERE() || !NumberAt(op->right, sp, &b) || !NumberAt(op->left, sp + rightSize, &a) ||
        !Apply(op->op, op->right, a, b, &r))
        goto* kLabels[op->base];
    returned = RealItem(r);
    goto return_value;
}

// The same of two values, one group for each operation (A).
#define ARITH_RETURN_VV(A)                                                                                             \
    op_arith_return_vv_##A:                                                                                            \
    {                                                                                                                  \
        double a, b, r;                                                                                                \
        if (!RETURNS_HERE() || !RealAt(sp, &b) || !RealAt(sp + kItem, &a) || !Apply(A, VM_FORM_V, a, b, &r))           \
            goto* kLabels[op->base];                                                                                   \
        returned = RealItem(r);                                                                                        \
        goto return_value;                                                                                             \
    }
    FOR_EACH_ARITH(ARITH_RETURN_VV)
#undef ARITH_RETURN_VV

// The value in `returned` goes to the caller in place of the arguments:
// VM_RestoreCaller's work, from what the loop holds.
return_value : {
    RValue* const args = call.args;
    RValue* const argsEnd = args + call.argCount;
    if (exec->localsNotOwned == 0) {
        SYNC_CONTEXT();
        VM_FreeLocals(exec->locals);
    }
    auto* const frame = reinterpret_cast<VMCallFrame*>(exec->frame);
    Profiler_UnwindPop();
    --exec->depth;
    CInstance* const callerSelf = frame->callerSelf;
    CCode* const callerCode = frame->callerCode;
    VMBuffer* const callerBuffer = callerCode->vmBuffer;
    // Only a run's bottom frame has no caller frame, and its return is not
    // made here.
    uint8_t* const callerFrame = call.blockEnd - frame->callerFrame;
    exec->self = callerSelf;
    exec->other = frame->callerOther;
    exec->frame = callerFrame;
    VM_SetLocals(exec, frame->callerLocals, frame->callerLocalsNotOwned);
    call.code = callerCode;
    call.buffer = callerBuffer;
    call.cells = VM_FrameCells(reinterpret_cast<VMCallFrame*>(callerFrame));
    call.args = reinterpret_cast<RValue*>(call.blockEnd - frame->callerArgs);
    call.argCount = frame->callerArgCount;
    contextBehind = true;
    // By the kind word's low five bits: plain numbers take no release pass.
    // One argument apart: the most common count after none.
    if (argsEnd == args + 1) {
        if (((kMaybeHeld >> (args->kind & 31)) & 1u) != 0) ReleaseArguments(args, 1);
    } else {
        for (const RValue* arg = args; arg < argsEnd; ++arg)
            if (((kMaybeHeld >> (arg->kind & 31)) & 1u) != 0) {
                ReleaseArguments(args, static_cast<int32_t>(argsEnd - args));
                break;
            }
    }
    ops = callerBuffer->ops;
    // A frame the loop laid names the op; the caller's ops are not on the way
    // to it. Read before the value is stored: without arguments, the value
    // lands over the frame's end.
    op = frame->loopReturn != 0 ? frame->returnOp : ops + frame->returnInsn;
    sp = reinterpret_cast<uint8_t*>(argsEnd) + frame->argShift - kItem;
    StoreItem(sp, returned);
    DISPATCH();
}

#undef RETURNS_HERE
#undef DISPATCH
#undef NEXT
#undef NEXT_PUSHED
#undef BRANCH_TO
#undef BRANCH_IF
#undef COUNT_BRANCH
#undef SYNC_CONTEXT
}

#undef FOR_EACH_KIND
#undef FOR_EACH_ARITH
#undef LOOP_ATTRIBUTES
