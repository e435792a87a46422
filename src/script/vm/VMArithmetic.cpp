// The arithmetic and bitwise instructions under the typed rules: the declared
// data types and the kinds of variable values select integer, real, bool or
// string arithmetic. Each handler hands its JavaScript-rule modes to
// VMJavaScript.cpp.
//
// Integer arithmetic wraps; a double becomes an integer only through
// Double_ToInt32 / Double_ToInt64 (toward zero; out of range or NaN gives the
// most negative value); shift counts are masked to the width; the most
// negative integer divided by -1 never traps (div gives it back, rem and mod
// give 0).
#include "core/RValueOps.h"
#include "script/RuntimeError.h"
#include "script/StringConvert.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMJavaScript.h"
#include "script/vm/VMOperands.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// The order of these values indexes the table in NamesOf, so an operator must sit at the same
// place in both.
enum class Op {
    Add,
    Sub,
    Mul,
    Div,
    Rem,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr
};

const VMOperatorNames kAddNames = {"DoAdd :: Execution Error",
                                   "DoAdd :: Execution Engine - Cannot operate on string type",
                                   "DoAdd :1: ", "DoAdd :2: ", "Malformed variable"};
const VMOperatorNames kSubNames = {"DoSub:: Execution Error",
                                   "DoSub :: Execution Engine - Cannot operate on string type",
                                   "DoSub :1: ", "DoSub :2: ", "Malformed variable"};
const VMOperatorNames kMulNames = {"DoMul :: Execution Error",
                                   "DoMul :: Execution Engine - Cannot operate on string type",
                                   "",
                                   "",
                                   "Variable is malformed",
                                   nullptr,
                                   "Variable is malformed"};
const VMOperatorNames kDivNames = {
    "DoDiv :: Execution Error", "DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :1: ", "DoDiv :2: ",
    "Malformed variable",       "DoDiv :1: Execution Engine - Cannot operate on string type"};
const VMOperatorNames kRemNames = {
    "DoRem :: Execution Error", "DoRem :: Execution Engine - Cannot operate on string type", "DoRem :1: ", "DoRem :2: ",
    "Malformed variable",       "DoRem :1: Execution Engine - Cannot operate on string type"};
const VMOperatorNames kModNames = {"DoMod :: Execution Error",
                                   "DoMod :: Execution Engine - Cannot operate on string type",
                                   "DoMod :1: ", "DoMod :2: ", "Malformed variable"};
const VMOperatorNames kAndNames = {"DoAnd :: Execution Error",
                                   "DoAnd :: Execution Engine - Cannot operate on string type",
                                   "DoAnd :1: ", "DoAnd :2: ", "Malformed variable"};
const VMOperatorNames kOrNames = {"DoOr :: Execution Error", "DoOr :: Execution Engine - Cannot operate on string type",
                                  "DoOr :1: ", "DoOr :2: ", "Malformed variable"};
const VMOperatorNames kXorNames = {"DoXor :: Execution Error",
                                   "DoXor :: Execution Engine - Cannot operate on string type",
                                   "DoXor :1: ", "DoXor :2: ", "Malformed variable"};
const VMOperatorNames kShlNames = {"DoShl :: Execution Error",
                                   "DoShl :: Execution Engine - Cannot operate on string type",
                                   "DoShl :: ", "DoShl :2: ", "Malformed variable"};
const VMOperatorNames kShrNames = {"DoShr :: Execution Error",
                                   "DoShr :: Execution Engine - Cannot operate on string type",
                                   "DoShr :1: ", "DoShr :2: ", "Malformed variable"};

const VMOperatorNames& NamesOf(Op op)
{
    // The table is indexed by the Op value cast to int, and its entries follow the enum's order
    // from Add to Shr.
    static const VMOperatorNames* const kNames[] = {&kAddNames, &kSubNames, &kMulNames, &kDivNames,
                                                    &kRemNames, &kModNames, &kAndNames, &kOrNames,
                                                    &kXorNames, &kShlNames, &kShrNames};
    return *kNames[static_cast<int>(op)];
}

// The outcome of one computation: done, refused by the pair of types (the
// execution error), or an error already reported.
enum class Outcome {
    Done,
    Refused,
    Reported
};

// Bools are neither integers nor numbers here, so arithmetic refuses them and only Bitwise has
// bool cases.
bool IsInteger(int t) { return t == VM_OPERAND_INT || t == VM_OPERAND_LONG; }
bool IsNumber(int t) { return t == VM_OPERAND_DOUBLE || IsInteger(t); }
double AsReal(const VMOperand& o)
{
    // Only called with numbers: a double is used as it is, an int32 is widened, and anything else
    // is read from the int64 field.
    return o.type == VM_OPERAND_DOUBLE ? o.d : o.type == VM_OPERAND_INT ? o.i : static_cast<double>(o.l);
}
// The operand as int64: a double truncated, an int32 sign-extended, a bool as 0 or 1.
int64_t AsLong(const VMOperand& o)
{
    switch (o.type) {
    case VM_OPERAND_DOUBLE: return Double_ToInt64(o.d);
    case VM_OPERAND_INT: return o.i;
    case VM_OPERAND_BOOL: return o.i != 0 ? 1 : 0;
    default: return o.l;
    }
}

VMOperand Real(double d)
{
    // Each builder sets the type tag and the one field read back for it; a bool keeps 0 or 1 in
    // the int32 field, which AsLong and Bitwise test.
    VMOperand r;
    r.type = VM_OPERAND_DOUBLE;
    r.d = d;
    return r;
}
VMOperand Int(int32_t i)
{
    VMOperand r;
    r.type = VM_OPERAND_INT;
    r.i = i;
    return r;
}
VMOperand Long(int64_t l)
{
    VMOperand r;
    r.type = VM_OPERAND_LONG;
    r.l = l;
    return r;
}
VMOperand Bool(bool b)
{
    VMOperand r;
    r.type = VM_OPERAND_BOOL;
    r.i = b ? 1 : 0;
    return r;
}

// Wrapping integer arithmetic (unsigned, so that overflow is defined).
template <typename S>
S Wrapped(Op op, S a, S b)
{
    using U = std::make_unsigned_t<S>;
    // Callers here pass only add, sub, mul, and, or and xor, so the default case is xor. The
    // unsigned cast makes overflow wrap: for int32, INT32_MAX + 1 gives INT32_MIN.
    const U x = static_cast<U>(a), y = static_cast<U>(b);
    switch (op) {
    case Op::Add: return static_cast<S>(x + y);
    case Op::Sub: return static_cast<S>(x - y);
    case Op::Mul: return static_cast<S>(x * y);
    case Op::And: return static_cast<S>(x & y);
    case Op::Or: return static_cast<S>(x | y);
    default: return static_cast<S>(x ^ y);
    }
}

// Truncating division and remainder without the trap of MIN / -1 (the caller
// has refused a zero divisor).
template <typename S>
S Quotient(S a, S b)
{
    // Division by -1 is done as a negation in unsigned arithmetic. For int32, 0 - 0x80000000 is
    // 0x80000000 again, so INT32_MIN / -1 gives INT32_MIN without trapping; any other value gives
    // -a.
    if (b == -1) return static_cast<S>(0 - static_cast<std::make_unsigned_t<S>>(a));
    return a / b;
}
template <typename S>
S Remainder(S a, S b)
{
    // Any integer modulo -1 is 0, so the operation that would trap for the most negative value is
    // never run.
    return b == -1 ? 0 : a % b;
}

// rem is integer division; the most negative value by -1 gives 0.
template <typename S>
S IntegerDivision(S a, S b)
{
    // Unlike Quotient, this gives 0 for the most negative value divided by -1. Other pairs
    // truncate toward zero: -7 by 2 gives -3.
    if (b == -1 && a == std::numeric_limits<S>::min()) return 0;
    return Quotient(a, b);
}

bool DivisorIsZero(VMExec* exec, Op op, const VMOperand& divisor)
{
    bool zero;
    // For double divisors, mod refuses magnitudes under 1e-10 and rem refuses magnitudes under
    // 1.0, because those truncate to an integer 0 (0.5 becomes 0); div never refuses. Integer and
    // bool divisors are refused only when exactly zero.
    if (divisor.type == VM_OPERAND_DOUBLE)
        zero = op == Op::Mod ? std::fabs(divisor.d) < 1e-10 : op == Op::Rem ? std::fabs(divisor.d) < 1.0 : false;
    else
        zero = AsLong(divisor) == 0;
    if (!zero) return false;
    VM_Error(exec, "%s",
             op == Op::Div       ? "DoDiv :: Divide by zero"
                 : op == Op::Rem ? "DoRem :: Divide by zero"
                                 : "DoMod :: Divide by zero");
    return true;
}

// add, sub, mul, div and mod over numbers.
Outcome Numeric(VMExec* exec, Op op, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    // The zero check covers mod always, and div only when neither side is a double. A division
    // with a double operand goes on to IEEE division, so 5.0 / 0 gives infinity and reports no
    // error. Rem is checked in IntegerDivide.
    if ((op == Op::Mod || (op == Op::Div && right.type != VM_OPERAND_DOUBLE && left.type != VM_OPERAND_DOUBLE)) &&
        DivisorIsZero(exec, op, right))
        return Outcome::Reported;
    // Any double makes the result real. Mod uses fmod, which keeps the dividend's sign: -7.5 mod 2
    // gives -1.5.
    if (left.type == VM_OPERAND_DOUBLE || right.type == VM_OPERAND_DOUBLE) {
        const double a = AsReal(left), b = AsReal(right);
        switch (op) {
        case Op::Add: *result = Real(a + b); break;
        case Op::Sub: *result = Real(a - b); break;
        case Op::Mul: *result = Real(a * b); break;
        case Op::Div: *result = Real(a / b); break;
        default: *result = Real(std::fmod(a, b)); break;
        }
        return Outcome::Done;
    }
    // Two int32s stay int32 and wrap; mod truncates, so -7 mod 3 gives -1.
    if (left.type == VM_OPERAND_INT && right.type == VM_OPERAND_INT) {
        *result = Int(op == Op::Div       ? Quotient(left.i, right.i)
                          : op == Op::Mod ? Remainder(left.i, right.i)
                                          : Wrapped(op, left.i, right.i));
        return Outcome::Done;
    }
    // Any other pair mixes int32 with int64 or is two int64s: both sides widen and the result is
    // int64.
    const int64_t a = AsLong(left), b = AsLong(right);
    *result = Long(op == Op::Div ? Quotient(a, b) : op == Op::Mod ? Remainder(a, b) : Wrapped(op, a, b));
    return Outcome::Done;
}

// rem: integer division of operands truncated toward zero.
Outcome IntegerDivide(VMExec* exec, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    if (DivisorIsZero(exec, Op::Rem, right)) return Outcome::Reported;
    // The result type follows the operands, checked in this order. An int32 divided by a double
    // truncates the divisor to int32 and gives a real: 7 rem 2.9 is 7 / 2 = 3, giving 3.0. A
    // double divided by an int64 truncates the dividend and gives an int64. Any other pair with a
    // double truncates both sides to int64 and gives a real; the remaining pairs give int64.
    const int l = left.type, r = right.type;
    if (l == VM_OPERAND_INT && r == VM_OPERAND_INT) {
        *result = Int(IntegerDivision(left.i, right.i));
    } else if (l == VM_OPERAND_INT && r == VM_OPERAND_DOUBLE) {
        *result = Real(IntegerDivision(left.i, Double_ToInt32(right.d)));
    } else if (l == VM_OPERAND_DOUBLE && r == VM_OPERAND_LONG) {
        *result = Long(IntegerDivision(Double_ToInt64(left.d), right.l));
    } else if (l == VM_OPERAND_DOUBLE || r == VM_OPERAND_DOUBLE) {
        *result = Real(static_cast<double>(IntegerDivision(AsLong(left), AsLong(right))));
    } else {
        *result = Long(IntegerDivision(AsLong(left), AsLong(right)));
    }
    return Outcome::Done;
}

// and, or, xor.
Outcome Bitwise(Op op, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    const int l = left.type, r = right.type;
    // Two bools give a bool; xor is the inequality of their truth values.
    if (l == VM_OPERAND_BOOL && r == VM_OPERAND_BOOL) {
        const bool a = left.i != 0, b = right.i != 0;
        *result = Bool(op == Op::And ? (a && b) : op == Op::Or ? (a || b) : (a != b));
        return Outcome::Done;
    }
    const bool realPair = l == VM_OPERAND_DOUBLE || r == VM_OPERAND_DOUBLE;
    const bool boolWithReal =
        (l == VM_OPERAND_BOOL && r == VM_OPERAND_DOUBLE) || (l == VM_OPERAND_DOUBLE && r == VM_OPERAND_BOOL);
    // A bool paired with a double is refused for xor but allowed for and and or below.
    if (boolWithReal && op == Op::Xor) return Outcome::Refused;
    // A pair with a double, whose other side is a number or a bool, works on both sides truncated
    // to int64 and gives a real: 6.7 & 3 is 6 & 3 = 2, giving 2.0.
    if (realPair && (IsNumber(l) || l == VM_OPERAND_BOOL) && (IsNumber(r) || r == VM_OPERAND_BOOL)) {
        *result = Real(static_cast<double>(Wrapped(op, AsLong(left), AsLong(right))));
        return Outcome::Done;
    }
    // What is left needs two integers, so a bool with an int32 or int64 is refused, and so are
    // strings. Two int32s stay int32; any other pair gives int64.
    if (!IsInteger(l) || !IsInteger(r)) return Outcome::Refused;
    if (l == VM_OPERAND_INT && r == VM_OPERAND_INT)
        *result = Int(Wrapped(op, left.i, right.i));
    else
        *result = Long(Wrapped(op, AsLong(left), AsLong(right)));
    return Outcome::Done;
}

// shl, shr: the left operand shifted by the right; 32-bit values by the count
// modulo 32, 64-bit ones modulo 64. The unsigned flag clears the sign bit of
// the result's width after an arithmetic shift.
Outcome Shift(Op op, bool unsignedFlag, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    const int l = left.type, r = right.type;
    // Bools and strings are refused. The count is the right operand truncated to int64 and then
    // masked to the width.
    if (!IsNumber(l) || !IsNumber(r)) return Outcome::Refused;
    const int64_t count = AsLong(right);
    // Only an int32 left with a right that is not int64 shifts in 32 bits, so 1 << 33 gives 1 << 1
    // = 2. A double on the left always takes the 64-bit path.
    const bool narrow = l == VM_OPERAND_INT && r != VM_OPERAND_LONG;
    int64_t shifted;
    if (narrow) {
        const int32_t value = left.i;
        const int n = static_cast<int>(count & 31);
        int32_t s = op == Op::Shl ? static_cast<int32_t>(static_cast<uint32_t>(value) << n) : value >> n;
        // The right shift is arithmetic, and the unsigned flag then clears the sign bit: -8 >> 1
        // is -4, which the mask turns into 0x7FFFFFFC.
        if (op == Op::Shr && unsignedFlag) s &= 0x7FFFFFFF;
        shifted = s;
    } else {
        const int64_t value = AsLong(left);
        const int n = static_cast<int>(count & 63);
        int64_t s = op == Op::Shl ? static_cast<int64_t>(static_cast<uint64_t>(value) << n) : value >> n;
        if (op == Op::Shr && unsignedFlag) s &= INT64_MAX;
        shifted = s;
    }
    // Any double gives a real, two int32s give an int32, and any other pair gives an int64.
    if (l == VM_OPERAND_DOUBLE || r == VM_OPERAND_DOUBLE)
        *result = Real(static_cast<double>(shifted));
    else if (l == VM_OPERAND_INT && r == VM_OPERAND_INT)
        *result = Int(static_cast<int32_t>(shifted));
    else
        *result = Long(shifted);
    return Outcome::Done;
}

// The string pairs of add: a number and a parsed string, or two strings joined.
Outcome AddString(VMExec* exec, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    // Only a string on the right is taken; a string on the left with a number on the right is
    // refused.
    if (right.type != VM_OPERAND_STRING) return Outcome::Refused;
    bool failed = false;
    const char* text = VM_TextOf(right.s);
    switch (left.type) {
    case VM_OPERAND_DOUBLE:
        *result = Real(left.d + static_cast<double>(Double_ToInt32(String_ToReal(text, true, &failed))));
        return Outcome::Done;
    case VM_OPERAND_INT:
        *result = Int(Wrapped(Op::Add, left.i, static_cast<int32_t>(String_ToInt64(text, true, &failed))));
        return Outcome::Done;
    case VM_OPERAND_LONG:
        *result = Long(Wrapped(Op::Add, left.l, String_ToInt64(text, true, &failed)));
        return Outcome::Done;
    case VM_OPERAND_STRING: {
        // A null string, or a string with null text, counts as length 0.
        const int64_t a = left.s != nullptr && left.s->text != nullptr ? left.s->length : 0;
        const int64_t b = right.s != nullptr && right.s->text != nullptr ? right.s->length : 0;
        // The sum is taken in 64 bits, so two long strings cannot overflow before the check.
        if (a + b > INT32_MAX) {
            VM_Error(exec, "DoAdd :: string too long");
            return Outcome::Reported;
        }
        RefString* joined = RefString::CreateSized(static_cast<int32_t>(a + b));
        // Nothing is copied when the result is empty or the created string has no text.
        if (joined->text != nullptr && a + b > 0) {
            std::memcpy(joined->text, VM_TextOf(left.s), static_cast<size_t>(a));
            std::memcpy(joined->text + a, text, static_cast<size_t>(b));
        }
        result->type = VM_OPERAND_STRING;
        result->s = joined;
        return Outcome::Done;
    }
    default: return Outcome::Refused;
    }
}

// The string pairs of mul: the text repeated a number of times. The size is
// checked in 64 bits: a result beyond the int32 range is refused.
Outcome MulString(VMExec* exec, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    if (right.type != VM_OPERAND_STRING || (left.type != VM_OPERAND_DOUBLE && left.type != VM_OPERAND_INT))
        return Outcome::Refused;
    // A double count is truncated to int32, and int64 counts were refused above. A count of 0 or
    // less gives an empty string.
    const int64_t count = left.type == VM_OPERAND_DOUBLE ? Double_ToInt32(left.d) : left.i;
    const int64_t length = right.s != nullptr && right.s->text != nullptr ? right.s->length : 0;
    // Both factors are at most INT32_MAX, so their product fits in int64 for the check. For
    // example, 3 times "ab" gives a total of 6 and the string "ababab".
    const int64_t total = count > 0 ? count * length : 0;
    if (total > INT32_MAX) {
        VM_Error(exec, "DoMul :: string too long");
        return Outcome::Reported;
    }
    RefString* repeated = RefString::CreateSized(static_cast<int32_t>(total));
    // The total > 0 guard also keeps right.s->text from being read when the string is null or
    // empty.
    for (int64_t k = 0; total > 0 && k < count && repeated->text != nullptr; ++k)
        std::memcpy(repeated->text + k * length, right.s->text, static_cast<size_t>(length));
    result->type = VM_OPERAND_STRING;
    result->s = repeated;
    return Outcome::Done;
}

Outcome Compute(VMExec* exec, Op op, uint32_t word, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    switch (op) {
    case Op::Add:
        // Add and mul use Numeric only for two numbers. Any other pair goes to the string forms,
        // which refuse every pair without a string on the right.
        if (IsNumber(left.type) && IsNumber(right.type)) return Numeric(exec, op, left, right, result);
        return AddString(exec, left, right, result);
    case Op::Mul:
        if (IsNumber(left.type) && IsNumber(right.type)) return Numeric(exec, op, left, right, result);
        return MulString(exec, left, right, result);
    case Op::Sub:
    case Op::Div:
    case Op::Mod:
        if (!IsNumber(left.type) || !IsNumber(right.type)) return Outcome::Refused;
        return Numeric(exec, op, left, right, result);
    case Op::Rem:
        if (!IsNumber(left.type) || !IsNumber(right.type)) return Outcome::Refused;
        return IntegerDivide(exec, left, right, result);
    case Op::And:
    case Op::Or:
    case Op::Xor: return Bitwise(op, left, right, result);
    // This branch covers shl and shr; bit 0x8000 of the instruction word is the unsigned flag.
    default: return Shift(op, (word & 0x8000) != 0, left, right, result);
    }
}

uint8_t* Typed(Op op, uint32_t word, uint8_t* sp, VMExec* exec)
{
    const VMOperatorNames& names = NamesOf(op);
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    // The right operand is the top item (type1) at sp; the left operand sits under it, past the
    // top item's size.
    uint8_t* rightAt = sp;
    uint8_t* leftAt = sp + VM_StackItemSize(type1);
    // Add and mul keep strings through the reduction so that AddString and MulString see them; the
    // other operators ask for numbers.
    const VMReduce how = op == Op::Add || op == Op::Mul ? VMReduce::KeepStrings : VMReduce::Numbers;
    VMOperandRelease release{type1, rightAt, type2, leftAt};
    VMOperand right, left;
    if (!VM_ReduceOperand(exec, type1, rightAt, true, how, names, &right) ||
        !VM_ReduceOperand(exec, type2, leftAt, false, how, names, &left))
        return sp;
    VMOperand result;
    switch (Compute(exec, op, word, left, right, &result)) {
    case Outcome::Refused: VM_Error(exec, "%s", names.executionError); return sp;
    case Outcome::Reported: return sp;
    case Outcome::Done: break;
    }
    // The guard is marked consumed before the explicit releases so that the operands are not
    // released a second time. VM_PlaceResult then replaces both items with the result.
    release.consumed = true;
    VM_ReleaseOperand(type1, rightAt);
    VM_ReleaseOperand(type2, leftAt);
    return VM_PlaceResult(sp, type1, type2, result);
}

// add, sub and mul of numbers of which at least one is a double, inline; the
// rest through the general path.
inline __attribute__((always_inline)) uint8_t* Arithmetic(Op op, uint32_t word, uint8_t* sp, VMExec* exec)
{
    const int t1 = VM_Type1(word), t2 = VM_Type2(word);
    double a, b;
    bool ai, bi;
    // The fast path needs bits 8 to 11 clear, both items plain numbers and at least one of them
    // not an integer. Two integers go through Typed so that they keep integer wrapping.
    if ((word & 0xF00) == 0 && VM_PlainNumber(t1, sp, &b, &bi) &&
        VM_PlainNumber(t2, sp + VM_StackItemSize(t1), &a, &ai) && !(ai && bi)) {
        const double r = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
        // Both items are popped and one result slot is pushed back: an RValue when either input
        // was a variable, otherwise an 8-byte double. For two 8-byte double items, end is sp + 16
        // - 8 = sp + 8.
        uint8_t* end = sp + VM_StackItemSize(t1) + VM_StackItemSize(t2);
        if (t1 == VM_TYPE_VARIABLE || t2 == VM_TYPE_VARIABLE) {
            end -= sizeof(RValue);
            VM_StoreValue(end, RValue_Real(r));
        } else {
            end -= 8;
            VM_Store<double>(end, r);
        }
        return end;
    }
    return Typed(op, word, sp, exec);
}

// Bits 8 to 11 of the word select the rules: 0 selects the typed rules here, and other values
// select the JavaScript modes each handler lists.
int ModeOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xF); }

}  // namespace

VM_HANDLER(DoAdd)
{
    (void)operand;
    const int mode = ModeOf(word);
    // For add, mode 1 is the JavaScript add and mode 2 the numeric add; any other mode uses the
    // typed rules.
    if (mode == 1 || mode == 2) return VM_JSBinary(mode == 1 ? VM_JS_ADD : VM_JS_ADD_NUMERIC, word, sp, exec);
    return Arithmetic(Op::Add, word, sp, exec);
}

VM_HANDLER(DoSub)
{
    (void)operand;
    // Sub, mul, div and mod hand only mode 1 to the JavaScript rules.
    if (ModeOf(word) == 1) return VM_JSBinary(VM_JS_SUB, word, sp, exec);
    return Arithmetic(Op::Sub, word, sp, exec);
}

VM_HANDLER(DoMul)
{
    (void)operand;
    if (ModeOf(word) == 1) return VM_JSBinary(VM_JS_MUL, word, sp, exec);
    return Arithmetic(Op::Mul, word, sp, exec);
}

VM_HANDLER(DoDiv)
{
    (void)operand;
    if (ModeOf(word) == 1) return VM_JSBinary(VM_JS_DIV, word, sp, exec);
    return Typed(Op::Div, word, sp, exec);
}

VM_HANDLER(DoRem)
{
    (void)operand;
    // Rem has no JavaScript mode, so every mode uses the typed rules.
    return Typed(Op::Rem, word, sp, exec);
}

VM_HANDLER(DoMod)
{
    (void)operand;
    if (ModeOf(word) == 1) return VM_JSBinary(VM_JS_MOD, word, sp, exec);
    return Typed(Op::Mod, word, sp, exec);
}

VM_HANDLER(DoAnd)
{
    (void)operand;
    // The bitwise and shift operators hand any nonzero mode to the JavaScript rules.
    if (ModeOf(word) != 0) return VM_JSBinary(VM_JS_AND, word, sp, exec);
    return Typed(Op::And, word, sp, exec);
}

VM_HANDLER(DoOr)
{
    (void)operand;
    if (ModeOf(word) != 0) return VM_JSBinary(VM_JS_OR, word, sp, exec);
    return Typed(Op::Or, word, sp, exec);
}

VM_HANDLER(DoXor)
{
    (void)operand;
    if (ModeOf(word) != 0) return VM_JSBinary(VM_JS_XOR, word, sp, exec);
    return Typed(Op::Xor, word, sp, exec);
}

VM_HANDLER(DoShl)
{
    (void)operand;
    if (ModeOf(word) != 0) return VM_JSBinary(VM_JS_SHL, word, sp, exec);
    return Typed(Op::Shl, word, sp, exec);
}

VM_HANDLER(DoShr)
{
    (void)operand;
    if (ModeOf(word) != 0) return VM_JSBinary(VM_JS_SHR, word, sp, exec);
    return Typed(Op::Shr, word, sp, exec);
}

// ---------------------------------------------------------------- neg, not

namespace {

// A string operand of neg or not, parsed; false when the parse failed (reported).
bool ParseUnary(VMExec* exec, const RefString* s, bool negate, double* out)
{
    const char* text = VM_TextOf(s);
    // A failed parse is reported twice, as a conversion runtime error and as the operator's
    // execution error; the caller then leaves the stack as it was.
    if (!String_ParseReal(text, out)) {
        RuntimeError("unable to convert string \"%s\" to float", text);
        VM_Error(exec, "%s",
                 negate ? "DoNeg :: Execution Engine - Cannot operate on string type"
                        : "DoNot :: Execution Engine - Cannot operate on string type");
        return false;
    }
    return true;
}

// Gives the complement of the value truncated to int64: ~5.0 gives -6.0, and ~2.9 gives ~2 = -3.0.
double NotOfReal(double d) { return static_cast<double>(~Double_ToInt64(d)); }

// A string item becomes a real variable item: the stack grows by 8 bytes.
uint8_t* UnaryString(VMExec* exec, uint8_t* sp, bool negate)
{
    VMOperandRelease release{VM_TYPE_STRING, sp, 0, nullptr};
    double d = 0;
    // On a failed parse, consumed stays false and the guard keeps the release of the string item.
    if (!ParseUnary(exec, VM_Load<RefString*>(sp), negate, &d)) return sp;
    release.consumed = true;
    VM_ReleaseOperand(VM_TYPE_STRING, sp);
    // sp + 8 drops the string item before the real value is pushed in its place.
    return VM_PushValue(sp + 8, RValue_Real(negate ? -d : NotOfReal(d)));
}

uint8_t* UnaryVariable(VMExec* exec, uint8_t* sp, bool negate)
{
    RValue v = VM_LoadValue(sp);
    switch (v.Kind()) {
    case KIND_REAL:
    // A bool keeps its value in the real field, so it takes the real path and keeps the bool kind.
    case KIND_BOOL: v.val = negate ? -v.val : NotOfReal(v.val); break;
    // Negation goes through unsigned arithmetic, so INT32_MIN negated wraps to itself; not is the
    // bitwise complement.
    case KIND_INT32: v.v32 = negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32)) : ~v.v32; break;
    case KIND_INT64: v.v64 = negate ? static_cast<int64_t>(0ull - static_cast<uint64_t>(v.v64)) : ~v.v64; break;
    case KIND_STRING: {
        VMOperandRelease release{VM_TYPE_VARIABLE, sp, 0, nullptr};
        double d = 0;
        if (!ParseUnary(exec, v.str, negate, &d)) return sp;
        const RValue real = RValue_Real(negate ? -d : NotOfReal(d));
        // memcpy replaces the copy's bits without an RValue assignment touching the string that
        // the copy shares with the stack item.
        std::memcpy(static_cast<void*>(&v), &real, sizeof(RValue));  // the guard releases the string
        break;
    }
    case KIND_ARRAY:
        // The item is released before the error, and the stack pointer stays where it was.
        VM_ReleaseItem(sp);
        VM_Error(exec, "%s", negate ? "DoNeg :1: illegal array use" : "DoNot :: illegal array use");
        return sp;
    default: {
        const uint32_t kind = v.Kind();
        VM_ReleaseItem(sp);
        // Only neg has separate messages for pointers and undefined values; not reports every
        // other kind as malformed.
        if (negate && kind == KIND_PTR)
            VM_Error(exec, "DoNeg :1: illegal pointer use");
        else if (negate && kind == KIND_UNDEFINED)
            VM_Error(exec, "DoNeg :1: undefined value");
        else
            VM_Error(exec, "%s", negate ? "DoNeg :1: Malformed variable" : "DoNot :: Malformed variable");
        return sp;
    }
    }
    // The changed value goes back into the same slot, so the stack size does not change.
    VM_StoreValue(sp, v);
    return sp;
}

uint8_t* Unary(uint32_t word, uint8_t* sp, VMExec* exec, bool negate)
{
    switch (VM_Type1(word)) {
    case VM_TYPE_DOUBLE: {
        const double d = VM_Load<double>(sp);
        VM_Store<double>(sp, negate ? -d : NotOfReal(d));
        return sp;
    }
    case VM_TYPE_FLOAT: {
        const float f = VM_Load<float>(sp);
        // A float's not goes through a 32-bit complement: ~2.5f is ~2 = -3.
        VM_Store<float>(sp, negate ? -f : static_cast<float>(~Double_ToInt32(f)));
        return sp;
    }
    case VM_TYPE_INT: {
        const int32_t i = VM_Load<int32_t>(sp);
        VM_Store<int32_t>(sp, negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : ~i);
        return sp;
    }
    case VM_TYPE_BOOL: {
        const int32_t b = VM_Load<int32_t>(sp);
        // A typed bool negates as an int32, but its not is logical: 0 gives 1 and anything else
        // gives 0.
        VM_Store<int32_t>(sp, negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(b)) : (b == 0 ? 1 : 0));
        return sp;
    }
    case VM_TYPE_LONG: {
        const int64_t l = VM_Load<int64_t>(sp);
        VM_Store<int64_t>(sp, negate ? static_cast<int64_t>(0ull - static_cast<uint64_t>(l)) : ~l);
        return sp;
    }
    case VM_TYPE_STRING: return UnaryString(exec, sp, negate);
    case VM_TYPE_VARIABLE: return UnaryVariable(exec, sp, negate);
    default: return sp;  // the data types no operator takes: nothing happens
    }
}

}  // namespace

VM_HANDLER(DoNeg)
{
    (void)operand;
    const int mode = ModeOf(word);
    // Mode 1 is JavaScript negation and mode 2 the conversion to a number; other modes use the
    // typed rules.
    if (mode == 1 || mode == 2) return VM_JSUnary(mode == 1 ? VM_JS_NEGATE : VM_JS_TO_NUMBER, word, sp, exec);
    return Unary(word, sp, exec, true);
}

VM_HANDLER(DoNot)
{
    (void)operand;
    const int mode = ModeOf(word);
    // For not, mode 1 is the JavaScript logical not and mode 2 the JavaScript bitwise not; other
    // modes use the typed rules.
    if (mode == 1 || mode == 2) return VM_JSUnary(mode == 1 ? VM_JS_LOGICAL_NOT : VM_JS_BITWISE_NOT, word, sp, exec);
    return Unary(word, sp, exec, false);
}
