// The JavaScript rules of the operator, compare and convert instructions.
//
// Operands are read into values that take over what their stack items held;
// the values and every temporary of the conversions are released on every way
// out. Errors are script exceptions (a reference error for a variable that
// was never set, a thrown runtime error for a failed conversion); while errors
// are suppressed the instruction still leaves one result (undefined, or a
// false bool) so that the code after it finds the stack it expects. A
// conversion that reports a pending exception leaves nothing: the exception
// is already on its way to a handler.
#include "script/vm/VMJavaScript.h"

#include "core/JSConvert.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "script/ValueHelpers.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMOperands.h"

#include <cmath>
#include <cstring>

namespace {

// F_JS_ToPrimitive without a preferred type.
constexpr int kNoHint = -1;

// The NaN that these rules store.
double StoredNaN()
{
    // Every bit but the sign bit is set: an all-ones exponent with a nonzero fraction, so a NaN.
    // Building it from bits gives every NaN these rules store this one pattern.
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// A value owned for the rest of the instruction.
struct Owned {
    // Starts unset, so an Owned that never receives a value has nothing to release. The destructor
    // releases operands and temporaries on every early return below.
    RValue value = RValue_Unset();
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { RValue_Free(&value); }
    bool Unset() const { return value.Kind() == KIND_UNSET; }
};

// Reads a stack item into a value that takes over its reference. A watch
// expression's string item reads as unset, and its string is let go.
void Read(Owned* out, int type, uint8_t* p)
{
    if (type == VM_TYPE_DEBUG_STRING) VM_ReleaseOperand(type, p);
    VM_DecodeOperand(&out->value, type, p);
}

// Reads a number without any conversion. Ints widen to double, reals and bools come from the
// double field, and every other kind gives the stored NaN.
double NumberOf(const RValue& v)
{
    switch (v.Kind()) {
    case KIND_INT32: return v.v32;
    case KIND_INT64: return static_cast<double>(v.v64);
    case KIND_REAL:
    case KIND_BOOL: return v.val;
    default: return StoredNaN();
    }
}

// The result of a conversion step: go on, or stop (the error is raised).
enum class Step {
    Ok,
    Failed,     // reported
    Exception,  // a script exception is pending
};

// Only a failed status raises an error here, with the given text. Any other non-ok status means a
// script exception is already pending, so nothing more is thrown.
Step Check(int status, const char* failedText)
{
    if (status == JS_STATUS_OK) return Step::Ok;
    if (status == JS_STATUS_FAILED) {
        JS_ThrowError(failedText);
        return Step::Failed;
    }
    return Step::Exception;
}

// The number of a value by ToNumber; NaN for what it cannot convert.
Step ToNumber(const RValue& value, double* out, const char* failedText)
{
    // Seeded with the stored NaN, so a conversion that writes nothing reads back as NaN. *out is
    // written even when the step is not Ok, and callers then ignore it.
    Owned number;
    number.value = RValue_Real(StoredNaN());
    const Step step = Check(JS_ToNumber(&number.value, &value, false), failedText);
    *out = NumberOf(number.value);
    return step;
}

Step ToInt32Like(const RValue& value, bool isSigned, double* out, const char* failedText)
{
    Owned number;
    number.value = RValue_Real(0);
    const int status = isSigned ? JS_ToInt32(&number.value, &value) : JS_ToUint32(&number.value, &value);
    const Step step = Check(status, failedText);
    *out = NumberOf(number.value);
    return step;
}

// Takes the low 32 bits of Double_ToInt64's result as signed. If that result is 4294967301 (2^32 +
// 5), this gives 5, and 4294967295 gives -1.
int32_t AsInt32(double d) { return static_cast<int32_t>(static_cast<uint32_t>(Double_ToInt64(d))); }
uint32_t AsUint32(double d) { return static_cast<uint32_t>(Double_ToInt64(d)); }

struct BinaryTexts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* failedLeft;
    const char* failedRight;
};

// Indexed by VMJSBinaryOp, so its eleven rows must keep the enum's order from VM_JS_ADD to
// VM_JS_SHR. The multiply, divide and mod rows use one unset text for both sides.
const BinaryTexts kBinaryTexts[] = {
    {"could not find variable before '+' operator", "could not find variable after '+' operator",
     "Could not convert left-hand-side of add operator to a number",
     "Could not convert right-hand-side of add operator to a number"},
    {"could not find variable before '+'", "could not find variable after '+'",
     "Could not convert left-hand-side of add operator to a number # 2",
     "Could not convert right-hand-side of add operator to a number # 2"},
    {"could not find variable before '-'", "could not find variable after '-'",
     "Could not convert left-hand-side of subtraction operator to a number",
     "Could not convert right-hand-side of subtraction operator to a number"},
    {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
     "Could not convert left-hand-side of '*' operator to a number",
     "Could not convert right-hand-side of '*' operator to a number"},
    {"could not find lhs variable on div", "could not find lhs variable on div",
     "Could not convert left-hand-side of '/' operator to a number",
     "Could not convert right-hand-side of '/' operator to a number"},
    {"could not find lhs variable on mod", "could not find lhs variable on mod",
     "Could not convert left-hand-side of '%' operator to a number",
     "Could not convert right-hand-side of '%' operator to a number"},
    {"could not find variable before '&'", "could not find variable after '&'",
     "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"},
    {"could not find variable before '|'", "could not find variable after '|'",
     "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
    {"could not find variable before '^'", "could not find variable after '^'",
     "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"},
    {"could not find variable before '<<'", "could not find variable after '<<'",
     "DoShl - could not convert lhs expr to a number", "DoShl - could not convert rhs expr to a number"},
    {"could not find variable before '>>'", "could not find variable after '>>'",
     "DoShr - could not convert lhs expr to a number", "DoShr - could not convert rhs expr to a number"},
};

// The ECMAScript remainder.
double Remainder(double a, double b)
{
    // A NaN operand, an infinite dividend or a zero divisor gives NaN. A zero dividend, or any
    // dividend over an infinite divisor, comes back unchanged: Remainder(5, Infinity) is 5 and
    // Remainder(-0, 3) is -0. Otherwise fmod keeps the dividend's sign, so Remainder(-7, 3) is -1.
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) return StoredNaN();
    if (std::isinf(b) || a == 0) return a;
    return std::fmod(a, b);
}

// Full addition: texts join when either primitive is a text.
Step Add(const RValue& left, const RValue& right, RValue* result)
{
    // Both operands become primitives with no hint, left before right. The first failure returns
    // at once, and the Owned temporaries release whatever was made.
    Owned pl, pr;
    Step step = Check(F_JS_ToPrimitive(&pl.value, &left, kNoHint),
                      "Could not convert left-hand-side of add operator to a primitive");
    if (step != Step::Ok) return step;
    step = Check(F_JS_ToPrimitive(&pr.value, &right, kNoHint),
                 "Could not convert right-hand-side of add operator to a primitive");
    if (step != Step::Ok) return step;
    // A string on either side makes this a join, so 1 + "2" gives "12". Only when neither side is
    // a string do both go through ToNumber.
    if (pl.value.Kind() == KIND_STRING || pr.value.Kind() == KIND_STRING) {
        Owned sl, sr;
        step =
            Check(JS_ToString(&sl.value, &pl.value), "Could not convert left-hand-side of add operator to a primitive");
        if (step != Step::Ok) return step;
        step = Check(JS_ToString(&sr.value, &pr.value),
                     "Could not convert right-hand-side of add operator to a primitive");
        if (step != Step::Ok) return step;
        const char* a = RValue_GetCString(&sl.value);
        const char* b = RValue_GetCString(&sr.value);
        const size_t la = std::strlen(a), lb = std::strlen(b);
        // The joined length has to fit the int32 that CreateSized takes, so the size_t sum of the
        // two lengths is checked first.
        if (la + lb > static_cast<size_t>(INT32_MAX)) {
            JS_ThrowError("string too long");
            return Step::Failed;
        }
        RefString* joined = RefString::CreateSized(static_cast<int32_t>(la + lb));
        if (joined->text != nullptr) {
            std::memcpy(joined->text, a, la);
            std::memcpy(joined->text + la, b, lb);
        }
        *result = RValue_Undefined();
        result->str = joined;
        result->kind = KIND_STRING;
        return Step::Ok;
    }
    double a = 0, b = 0;
    step = ToNumber(pl.value, &a, kBinaryTexts[VM_JS_ADD].failedLeft);
    if (step == Step::Ok) step = ToNumber(pr.value, &b, kBinaryTexts[VM_JS_ADD].failedRight);
    if (step == Step::Ok) *result = RValue_Real(a + b);
    return step;
}

Step Binary(int op, bool unsignedShift, const RValue& left, const RValue& right, RValue* result)
{
    const BinaryTexts& texts = kBinaryTexts[op];
    // Full addition has its own rules. Every other operator converts both sides to numbers first
    // and then computes on doubles.
    if (op == VM_JS_ADD) return Add(left, right, result);
    double a = 0, b = 0;
    Step step;
    switch (op) {
    case VM_JS_AND:
    case VM_JS_OR:
    case VM_JS_XOR:
    case VM_JS_SHL:
    case VM_JS_SHR: {
        // With the unsigned flag, >> converts its left side by ToUint32. Only the low five bits of
        // either shift count are used below, so the count's signed or unsigned conversion gives
        // the same shift.
        const bool leftSigned = !(op == VM_JS_SHR && unsignedShift);
        const bool rightSigned = op != VM_JS_SHR;
        step = ToInt32Like(left, leftSigned, &a, texts.failedLeft);
        if (step == Step::Ok) step = ToInt32Like(right, rightSigned, &b, texts.failedRight);
        break;
    }
    default:
        step = ToNumber(left, &a, texts.failedLeft);
        if (step == Step::Ok) step = ToNumber(right, &b, texts.failedRight);
        break;
    }
    if (step != Step::Ok) return step;
    double r;
    switch (op) {
    case VM_JS_ADD_NUMERIC: r = a + b; break;
    case VM_JS_SUB: r = a - b; break;
    case VM_JS_MUL: r = a * b; break;
    case VM_JS_DIV: r = a / b; break;
    case VM_JS_MOD: r = Remainder(a, b); break;
    case VM_JS_AND: r = AsInt32(a) & AsInt32(b); break;
    case VM_JS_OR: r = AsInt32(a) | AsInt32(b); break;
    case VM_JS_XOR: r = AsInt32(a) ^ AsInt32(b); break;
    // The shift is done as uint32 so a bit moved into the sign does not overflow a signed int. So
    // 1 << 31 gives -2147483648, and a count of 33 shifts by 1.
    case VM_JS_SHL: r = static_cast<int32_t>(static_cast<uint32_t>(AsInt32(a)) << (AsUint32(b) & 31)); break;
    default:
        // The unsigned form shifts in zeros: if AsUint32 of -1 is 4294967295, then -1 >>> 0 gives
        // that value. The signed form keeps the sign.
        r = unsignedShift ? static_cast<double>(AsUint32(a) >> (AsUint32(b) & 31))
                          : static_cast<double>(AsInt32(a) >> (AsUint32(b) & 31));
        break;
    }
    *result = RValue_Real(r);
    return Step::Ok;
}

// Where the result goes when the instruction could not make one.
uint8_t* NoResult(uint8_t* end, Step step)
{
    // A pending exception leaves the operands popped and nothing pushed. A reported failure pushes
    // undefined, so the next instruction still finds one item.
    return step == Step::Exception ? end : VM_PushValue(end, RValue_Undefined());
}

// Pushes a raw 4-byte 1 or 0, not a 16-byte value item. This is the width that the conditional
// branches pop.
uint8_t* PushBool(uint8_t* end, bool b)
{
    end -= 4;
    VM_Store<int32_t>(end, b ? 1 : 0);
    return end;
}

}  // namespace

// The top item is the right operand (typed by type1), with the left operand beneath it. end is the
// stack pointer once both are popped, and the result is pushed from there in their place.
uint8_t* VM_JSBinary(int op, uint32_t word, uint8_t* sp, VMExec* exec)
{
    (void)exec;
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    uint8_t* const end = sp + VM_StackItemSize(type1) + VM_StackItemSize(type2);
    const BinaryTexts& texts = kBinaryTexts[op];
    Step step;
    RValue result = RValue_Undefined();
    {
        // Declared inside a block so that both operands are released before the result is pushed.
        Owned right, left;
        Read(&right, type1, sp);
        Read(&left, type2, sp + VM_StackItemSize(type1));
        // When both operands are unset, the left-hand text is the one reported.
        if (left.Unset() || right.Unset()) {
            const char* text = left.Unset() ? texts.unsetLeft : texts.unsetRight;
            RValue_Free(&left.value);
            RValue_Free(&right.value);
            JS_ThrowReferenceError(text);
            return NoResult(end, Step::Failed);
        }
        step = Binary(op, (word & 0x8000) != 0, left.value, right.value, &result);
    }
    if (step != Step::Ok) return NoResult(end, step);
    return VM_PushValue(end, result);
}

// Pops one operand and pushes a raw bool for logical not, or a real value otherwise.
// VM_JS_TO_NUMBER leaves the converted number unchanged.
uint8_t* VM_JSUnary(int op, uint32_t word, uint8_t* sp, VMExec* exec)
{
    (void)exec;
    const int type1 = VM_Type1(word);
    uint8_t* const end = sp + VM_StackItemSize(type1);
    Owned operand;
    Read(&operand, type1, sp);
    if (operand.Unset()) {
        static const char* const kUnset[] = {
            "could not find lhs variable in unary-", "could not find lhs variable in unary - #2",
            "could not find lhs variable in logical not", "could not find lhs variable in binary not"};
        JS_ThrowReferenceError(kUnset[op]);
        // Logical not still leaves a false bool on this error, so a following branch finds its
        // four bytes.
        return op == VM_JS_LOGICAL_NOT ? PushBool(end, false) : NoResult(end, Step::Failed);
    }
    if (op == VM_JS_LOGICAL_NOT) {
        const bool b = JS_ToBoolean(&operand.value);
        RValue_Free(&operand.value);
        return PushBool(end, !b);
    }
    double d = 0;
    const Step step = op == VM_JS_BITWISE_NOT
        ? ToInt32Like(operand.value, true, &d, "Unary ~ could not convert expr to a number")
        : ToNumber(operand.value, &d, "Unary - could not convert expr to a number");
    RValue_Free(&operand.value);
    if (step != Step::Ok) return NoResult(end, step);
    switch (op) {
    // Negating NaN would flip its sign bit, so the stored NaN is kept instead.
    case VM_JS_NEGATE: d = std::isnan(d) ? StoredNaN() : -d; break;
    case VM_JS_BITWISE_NOT: d = ~AsInt32(d); break;
    default: break;
    }
    return VM_PushValue(end, RValue_Real(d));
}

// Kinds 7 to 10 are relational, 11 is in, 12 and 13 are abstract equality and its negation, 14 is
// strict equality, and any other kind is its negation. Each path pushes a raw bool, except a
// pending exception, which pushes nothing.
uint8_t* VM_JSCompare(int kind, uint32_t word, uint8_t* sp, VMExec* exec)
{
    (void)exec;
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    uint8_t* const end = sp + VM_StackItemSize(type1) + VM_StackItemSize(type2);
    Owned right, left;
    Read(&right, type1, sp);
    Read(&left, type2, sp + VM_StackItemSize(type1));
    auto unset = [&](const char* leftText, const char* rightText) {
        const char* text = left.Unset() ? leftText : rightText;
        RValue_Free(&left.value);
        RValue_Free(&right.value);
        // Reset after freeing so that the Owned destructors do not release the same values again.
        left.value = right.value = RValue_Unset();
        JS_ThrowReferenceError(text);
        return PushBool(end, false);
    };
    const bool anyUnset = left.Unset() || right.Unset();
    switch (kind) {
    case 7:
    case 8:
    case 9:
    case 10: {
        if (anyUnset)
            return unset("could not find lhs variable on assignment", "could not find lhs variable on assignment");
        Owned answer;
        // Kind 7 pushes left < right and kind 8 pushes right < left. Kind 9 negates right < left
        // and kind 10 negates left < right. So with left 1 and right 2, kind 9 gives true and kind
        // 10 gives false.
        const bool leftFirst = kind == 7 || kind == 10;
        const int status = leftFirst ? JS_RelationalCompare(&answer.value, &left.value, &right.value, true)
                                     : JS_RelationalCompare(&answer.value, &right.value, &left.value, false);
        if (status == JS_STATUS_EXCEPTION) return end;
        // An undefined answer gives false for all four kinds; it is not negated for 9 and 10.
        if (status != JS_STATUS_OK || answer.value.Kind() == KIND_UNDEFINED) return PushBool(end, false);
        const bool less = NumberOf(answer.value) != 0;
        return PushBool(end, kind == 7 || kind == 8 ? less : !less);
    }
    case 11: {
        if (anyUnset) return unset("could not find variable before 'in'", "could not find variable after 'in'");
        if (right.value.Kind() != KIND_OBJECT || right.value.obj == nullptr) {
            JS_ThrowError("right-hand side of in operator must be an object");
            return PushBool(end, false);
        }
        Owned name;
        const Step step =
            Check(JS_ToString(&name.value, &left.value), "could not convert left-hand side of in operator to a string");
        if (step == Step::Exception) return end;
        if (step != Step::Ok) return PushBool(end, false);
        Owned found;
        // The property is looked up by the left side's text. Only an unset result counts as
        // absent, so an undefined property value still counts as found.
        JS_LookupProperty(right.value.obj, &found.value, RValue_GetCString(&name.value));
        return PushBool(end, !found.Unset());
    }
    case 12:
    case 13: {
        if (anyUnset)
            return unset("could not find variable before comparison", "could not find variable after comparison");
        double equal = 0;
        // Equality comes back as a double, with nonzero meaning equal.
        const int status = JS_AbstractEquals(&equal, &left.value, &right.value);
        if (status == JS_STATUS_EXCEPTION) return end;
        if (status != JS_STATUS_OK) return PushBool(end, false);
        return PushBool(end, kind == 12 ? equal != 0 : equal == 0);
    }
    default: {
        if (anyUnset)
            return unset("could not find variable before '==='/'!=='", "could not find variable after '==='/'!=='");
        const bool equal = JS_StrictEquals(&left.value, &right.value);
        return PushBool(end, kind == 14 ? equal : !equal);
    }
    }
}

// Bit 0 of the mode selects ToBoolean and pushes a raw bool. Without it, the operand goes through
// ToNumber and a real value is pushed.
uint8_t* VM_JSConvert(int mode, uint32_t word, uint8_t* sp, VMExec* exec)
{
    (void)exec;
    const int type1 = VM_Type1(word);
    uint8_t* const end = sp + VM_StackItemSize(type1);
    Owned source;
    Read(&source, type1, sp);
    const bool toBool = (mode & 1) != 0;
    if (source.Unset()) {
        JS_ThrowReferenceError("could not find lhs variable on conv");
        return toBool ? PushBool(end, false) : NoResult(end, Step::Failed);
    }
    if (toBool) {
        const bool b = JS_ToBoolean(&source.value);
        RValue_Free(&source.value);
        source.value = RValue_Unset();
        return PushBool(end, b);
    }
    double d = 0;
    const Step step = ToNumber(source.value, &d, "DoConv - could not convert expr to a number");
    if (step != Step::Ok) return NoResult(end, step);
    RValue_Free(&source.value);
    source.value = RValue_Unset();
    return VM_PushValue(end, RValue_Real(d));
}
