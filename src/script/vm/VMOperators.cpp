// The operator instructions of the typed rules that bytecode uses most: add,
// sub and mul over numbers and strings, the typed comparisons and the typed
// conversions. The JavaScript forms of these opcodes and the remaining
// operators (div, rem, mod, the bitwise ones, neg, not) fail with their
// execution error until they are built.
#include "core/JSException.h"
#include "core/RValueOps.h"
#include "script/Maths.h"
#include "script/RuntimeError.h"
#include "script/StringConvert.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMHandlers.h"
#include "script/vm/VMOperands.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Returns the message for the first flag that is set, checked in the order array, pointer,
// undefined. It returns nullptr when no flag is set.
const char* KindText(const RValue& v, bool array, bool pointer, bool undefined)
{
    (void)v;
    if (array) return "illegal array use";
    if (pointer) return "illegal pointer use";
    if (undefined) return "undefined value";
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- operands

double VM_ParseOperandReal(VMExec* exec, const RefString* s, const char* stringError)
{
    // A null string, or one without text, is parsed as the empty string.
    const char* text = s != nullptr && s->text != nullptr ? s->text : "";
    double value = 0;
    // When parsing fails, the text is reported through RuntimeError and the operator's own string
    // error is raised. The result is then 0.
    if (!String_ParseReal(text, &value)) {
        RuntimeError("unable to convert string \"%s\" to float", text);
        VM_Error(exec, "%s", stringError);
        return 0;
    }
    return value;
}

// Turns one stack item of a declared type into a VMOperand, and leaves the item itself in place.
// `keepStrings` decides whether a string stays a string or is parsed to a double. `forCompare`
// lets references and undefined through, where the arithmetic rules report them instead. `right`
// chooses the error prefix. The function returns false only after raising an error. An unknown
// declared type returns true with type VM_OPERAND_NONE.
bool VM_DecodeOperand(VMExec* exec, int declaredType, const uint8_t* p, bool right, bool keepStrings, bool forCompare,
                      const VMOperatorNames& names, VMOperand* out)
{
    *out = VMOperand{};
    switch (declaredType) {
    case VM_TYPE_DOUBLE:
        out->type = VM_OPERAND_DOUBLE;
        out->d = VM_Load<double>(p);
        return true;
    case VM_TYPE_FLOAT:
        out->type = VM_OPERAND_FLOAT;
        out->f = VM_Load<float>(p);
        return true;
    case VM_TYPE_INT:
        out->type = VM_OPERAND_INT;
        out->i = VM_Load<int32_t>(p);
        return true;
    case VM_TYPE_LONG:
        out->type = VM_OPERAND_LONG;
        out->l = VM_Load<int64_t>(p);
        return true;
    case VM_TYPE_BOOL:
        out->type = VM_OPERAND_BOOL;
        out->i = VM_Load<int32_t>(p);
        return true;
    case VM_TYPE_STRING:
        // The string pointer is kept in `s` even when the text is parsed to a double.
        out->s = VM_Load<RefString*>(p);
        if (keepStrings) {
            out->type = VM_OPERAND_STRING;
        } else {
            out->type = VM_OPERAND_DOUBLE;
            out->d = VM_ParseOperandReal(exec, out->s, names.stringError);
        }
        return true;
    case VM_TYPE_VARIABLE: break;
    default: return true;  // VM_OPERAND_NONE: the pair fails
    }
    const RValue v = VM_LoadValue(p);
    switch (v.Kind()) {
    // In a variable, reals and bools share the double field `val`, so both decode as
    // VM_OPERAND_DOUBLE.
    case KIND_REAL:
    case KIND_BOOL:
        out->type = VM_OPERAND_DOUBLE;
        out->d = v.val;
        return true;
    case KIND_INT32:
        out->type = VM_OPERAND_INT;
        out->i = v.v32;
        return true;
    case KIND_INT64:
        out->type = VM_OPERAND_LONG;
        out->l = v.v64;
        return true;
    case KIND_STRING:
        out->s = v.str;
        if (keepStrings) {
            out->type = VM_OPERAND_STRING;
        } else {
            out->type = VM_OPERAND_DOUBLE;
            out->d = VM_ParseOperandReal(exec, v.str, names.stringError);
        }
        return true;
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_OBJECT:
        // For comparisons, arrays, pointers and objects all become references that are judged only
        // by address.
        if (forCompare) {
            out->type = VM_OPERAND_REFERENCE;
            out->ref = v.ptr;
            return true;
        }
        // Outside comparisons, an object drops to the malformed-variable error below, while arrays
        // and pointers get their own text from KindText.
        if (v.Kind() == KIND_OBJECT) break;
        VM_Error(exec, "%s%s", right ? names.rightPrefix : names.leftPrefix,
                 KindText(v, v.Kind() == KIND_ARRAY, v.Kind() == KIND_PTR, false));
        return false;
    case KIND_UNDEFINED:
        if (forCompare) {
            out->type = VM_OPERAND_UNDEFINED;
            // The undefined payload is kept so that two undefined values can still be ordered by
            // it in Compare.
            out->i = v.v32;
            return true;
        }
        VM_Error(exec, "%s%s", right ? names.rightPrefix : names.leftPrefix, "undefined value");
        return false;
    default: break;
    }
    VM_Error(exec, "%s%s", right ? names.rightPrefix : names.leftPrefix, names.malformed);
    return false;
}

// Releases whatever reference a stack item holds. Variable items go to VM_ReleaseItem, string
// items drop their count, and typed numbers need nothing.
void VM_ReleaseOperand(int declaredType, uint8_t* p)
{
    if (declaredType == VM_TYPE_VARIABLE) {
        VM_ReleaseItem(p);  // numbers hold nothing to release
    } else if (declaredType == VM_TYPE_STRING) {
        if (RefString* s = VM_Load<RefString*>(p)) s->Release();
        // Nulling the slot makes a second release of the same item do nothing, which the
        // OperandRelease guard relies on.
        VM_Store<RefString*>(p, nullptr);
    }
}

namespace {

// The value of a variable result item (RValue's assignment is the counted
// one, so values are made by construction here).
RValue ResultValue(const VMOperand& result)
{
    // Builds a variable value from an operand. NONE, REFERENCE and UNDEFINED operands all give an
    // undefined value.
    switch (result.type) {
    case VM_OPERAND_DOUBLE: return RValue_Real(result.d);
    case VM_OPERAND_FLOAT: return RValue_Real(result.f);
    case VM_OPERAND_INT: return RValue_Int32(result.i);
    case VM_OPERAND_LONG: return RValue_Int64(result.l);
    case VM_OPERAND_BOOL: return RValue_Bool(result.i != 0);
    // No count is taken here: the string pointer is stored as it stands in the new value.
    case VM_OPERAND_STRING: {
        RValue value = RValue_Undefined();
        value.str = result.s;
        value.kind = KIND_STRING;
        return value;
    }
    default: return RValue_Undefined();
    }
}

}  // namespace

namespace {

// An instruction's operand items, released on the way out when the
// instruction did not consume them itself (an error left it).
struct OperandRelease {
    // type1 and right describe the top item at sp, and type2 and left describe the item beneath
    // it. left is null when the instruction has a single operand, as in DoConv.
    int type1;
    uint8_t* right;
    int type2;
    uint8_t* left;
    // Set once the instruction has released the items itself, so the destructor does not release
    // them a second time.
    bool consumed = false;
    ~OperandRelease()
    {
        if (consumed) return;
        VM_ReleaseOperand(type1, right);
        if (left != nullptr) VM_ReleaseOperand(type2, left);
    }
};

}  // namespace

// Pops the two operand items and writes the result so that it ends exactly where the two items
// ended. If either item is a variable, the result is a full RValue. Otherwise its size follows the
// result type. Example: items of 4 and 8 bytes give end = sp + 12, and a double result is then
// written at sp + 4.
uint8_t* VM_PlaceResult(uint8_t* sp, int type1, int type2, const VMOperand& result)
{
    uint8_t* end = sp + VM_StackItemSize(type1) + VM_StackItemSize(type2);
    if (type1 == VM_TYPE_VARIABLE || type2 == VM_TYPE_VARIABLE) {
        end -= sizeof(RValue);
        VM_StoreValue(end, ResultValue(result));
        return end;
    }
    switch (result.type) {
    case VM_OPERAND_DOUBLE:
        end -= 8;
        VM_Store<double>(end, result.d);
        break;
    case VM_OPERAND_FLOAT:
        end -= 4;
        VM_Store<float>(end, result.f);
        break;
    case VM_OPERAND_INT:
    case VM_OPERAND_BOOL:
        end -= 4;
        VM_Store<int32_t>(end, result.i);
        break;
    case VM_OPERAND_LONG:
        end -= 8;
        VM_Store<int64_t>(end, result.l);
        break;
    case VM_OPERAND_STRING:
        // A string result is stored as an 8-byte RefString pointer.
        end -= 8;
        VM_Store<RefString*>(end, result.s);
        break;
    default: break;
    }
    return end;
}

// ---------------------------------------------------------------- add, sub, mul

namespace {

enum class Arithmetic {
    Add,
    Sub,
    Mul
};

// Five texts per operator: the execution error, the string-parse error, two operand prefixes, and
// the malformed-variable text. Mul uses empty prefixes.
const VMOperatorNames kAddNames = {"DoAdd :: Execution Error",
                                   "DoAdd :: Execution Engine - Cannot operate on string type",
                                   "DoAdd :1: ", "DoAdd :2: ", "Malformed variable"};
const VMOperatorNames kSubNames = {"DoSub:: Execution Error",
                                   "DoSub :: Execution Engine - Cannot operate on string type",
                                   "DoSub :1: ", "DoSub :2: ", "Malformed variable"};
const VMOperatorNames kMulNames = {"DoMul :: Execution Error",
                                   "DoMul :: Execution Engine - Cannot operate on string type", "", "",
                                   "Variable is malformed"};

// Wrapping integer arithmetic.
int32_t Wrap32(Arithmetic op, int32_t a, int32_t b)
{
    // Doing the arithmetic in unsigned types makes overflow wrap instead of being undefined. For
    // example, INT32_MAX + 1 gives INT32_MIN.
    const uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
    switch (op) {
    case Arithmetic::Add: return static_cast<int32_t>(x + y);
    case Arithmetic::Sub: return static_cast<int32_t>(x - y);
    default: return static_cast<int32_t>(x * y);
    }
}

int64_t Wrap64(Arithmetic op, int64_t a, int64_t b)
{
    const uint64_t x = static_cast<uint64_t>(a), y = static_cast<uint64_t>(b);
    switch (op) {
    case Arithmetic::Add: return static_cast<int64_t>(x + y);
    case Arithmetic::Sub: return static_cast<int64_t>(x - y);
    default: return static_cast<int64_t>(x * y);
    }
}

// Works on left and right in that order, so Sub gives left minus right. The default case is Mul.
double Real(Arithmetic op, double a, double b)
{
    switch (op) {
    case Arithmetic::Add: return a + b;
    case Arithmetic::Sub: return a - b;
    default: return a * b;
    }
}

// Float and bool operands are not numbers here. Such pairs reach the string rules and, unless one
// of those takes them, end in the execution error.
bool IsNumber(int t) { return t == VM_OPERAND_DOUBLE || t == VM_OPERAND_INT || t == VM_OPERAND_LONG; }
double AsReal(const VMOperand& o)
{
    // An int or long is widened to double, so a long above 2^53 can lose its low digits.
    return o.type == VM_OPERAND_DOUBLE ? o.d : o.type == VM_OPERAND_INT ? o.i : static_cast<double>(o.l);
}
int64_t AsLong(const VMOperand& o) { return o.type == VM_OPERAND_INT ? o.i : o.l; }

// A null string, or one with null text, reads as empty with length 0.
const char* TextOf(const RefString* s) { return s != nullptr && s->text != nullptr ? s->text : ""; }
size_t LengthOf(const RefString* s) { return s != nullptr && s->text != nullptr ? static_cast<size_t>(s->length) : 0; }

// The string pairs of add: a number and a parsed string, or two strings joined.
bool AddString(const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    // Only a string on the right (the top item) is handled. The left operand decides how the text
    // is read.
    if (right.type != VM_OPERAND_STRING) return false;
    bool failed = false;
    switch (left.type) {
    case VM_OPERAND_DOUBLE: {
        // The parsed real goes through Double_ToInt32 before it is added to the double.
        const double parsed = String_ToReal(TextOf(right.s), true, &failed);
        result->type = VM_OPERAND_DOUBLE;
        result->d = left.d + static_cast<double>(Double_ToInt32(parsed));
        return true;
    }
    case VM_OPERAND_INT:
        result->type = VM_OPERAND_INT;
        // The text is parsed as an int64 and cast to int32 before the 32-bit wrapping add.
        result->i =
            Wrap32(Arithmetic::Add, left.i, static_cast<int32_t>(String_ToInt64(TextOf(right.s), true, &failed)));
        return true;
    case VM_OPERAND_LONG:
        result->type = VM_OPERAND_LONG;
        result->l = Wrap64(Arithmetic::Add, left.l, String_ToInt64(TextOf(right.s), true, &failed));
        return true;
    case VM_OPERAND_STRING: {
        // The lower item's text comes first: "ab" + "cd" gives "abcd".
        const size_t a = LengthOf(left.s), b = LengthOf(right.s);
        RefString* joined =
            RefString::CreateSized(a + b > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int32_t>(a + b));
        // The copy happens only when a buffer exists. An empty join leaves it untouched.
        if (joined->text != nullptr && joined->length > 0) {
            std::memcpy(joined->text, TextOf(left.s), a);
            std::memcpy(joined->text + a, TextOf(right.s), b);
        }
        result->type = VM_OPERAND_STRING;
        result->s = joined;
        return true;
    }
    default: return false;
    }
}

// The string pairs of mul: the text repeated a number of times.
bool MulString(VMExec* exec, const VMOperand& left, const VMOperand& right, VMOperand* result)
{
    // Only a double or int32 count on the left repeats a string on the right. A long count is
    // refused.
    if (right.type != VM_OPERAND_STRING || (left.type != VM_OPERAND_DOUBLE && left.type != VM_OPERAND_INT))
        return false;
    // A double count goes through Double_ToInt32 first.
    const int64_t count = left.type == VM_OPERAND_DOUBLE ? Double_ToInt32(left.d) : left.i;
    const size_t length = LengthOf(right.s);
    // A count of zero or less gives an empty string. The count fits in 32 bits and the length fits
    // in INT32_MAX, so their product cannot overflow int64. Example: 3 * "ab" gives total 6.
    const int64_t total = count > 0 ? count * static_cast<int64_t>(length) : 0;
    // This error is raised here, and the caller sees exec->abandoned so it does not add its own
    // error on top.
    if (total > INT32_MAX) {
        VM_Error(exec, "DoMul :: string too long");
        return false;
    }
    RefString* repeated = RefString::CreateSized(static_cast<int32_t>(total));
    // Each pass copies one whole copy of the text at offset k * length. For 3 * "ab", the copies
    // land at 0, 2 and 4, giving "ababab".
    for (int64_t k = 0; k < (total > 0 ? count : 0) && repeated->text != nullptr; ++k)
        std::memcpy(repeated->text + k * static_cast<int64_t>(length), TextOf(right.s), length);
    result->type = VM_OPERAND_STRING;
    result->s = repeated;
    return true;
}

// An operand that is a double for the typed rules: a .d item, or a .v item
// holding a real or a bool. An .i item is an int32 (`integer` set).
inline bool Numeric(int type, const uint8_t* p, double* out, bool* integer)
{
    *integer = false;
    // Reads a number straight from the stack item, with no decoding and no release. Only typed
    // doubles, typed int32s, and variables whose kind is real or bool qualify.
    switch (type) {
    case VM_TYPE_DOUBLE: *out = VM_Load<double>(p); return true;
    case VM_TYPE_INT:
        *out = VM_Load<int32_t>(p);
        *integer = true;
        return true;
    // Only the kind bits under KIND_MASK are checked. Reals and bools are then loaded from the
    // double at the start of the item.
    case VM_TYPE_VARIABLE: {
        uint32_t kind;
        std::memcpy(&kind, p + 12, 4);
        kind &= KIND_MASK;
        if (kind != KIND_REAL && kind != KIND_BOOL) return false;
        *out = VM_Load<double>(p);
        return true;
    }
    default: return false;
    }
}

// The full path for add, sub and mul. It decodes both items, picks a numeric or string rule,
// releases the operands and places the result. Any set bit in word & 0xF00 is refused with the
// execution error.
uint8_t* GeneralArithmetic(Arithmetic op, const VMOperatorNames& names, uint32_t word, uint8_t* sp, VMExec* exec)
{
    if ((word & 0xF00) != 0) {
        VM_Error(exec, "%s", names.executionError);
        return sp;
    }
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    // The right operand is the top item at sp. The left operand lies above it, past the right
    // item's size.
    uint8_t* rightAt = sp;
    uint8_t* leftAt = sp + VM_StackItemSize(type1);
    // Sub parses strings into numbers. Add and Mul keep them for their string rules.
    const bool strings = op != Arithmetic::Sub;
    // The guard releases both items on any early error return below.
    OperandRelease release{type1, rightAt, type2, leftAt};
    VMOperand right, left;
    // The right operand is decoded first, so its error is the one reported when both are bad.
    if (!VM_DecodeOperand(exec, type1, rightAt, true, strings, false, names, &right) ||
        !VM_DecodeOperand(exec, type2, leftAt, false, strings, false, names, &left))
        return sp;
    VMOperand result;
    if (IsNumber(left.type) && IsNumber(right.type)) {
        // Any double makes the result a double, two int32s wrap in 32 bits, and any long makes it
        // a long. Example: int 2 + long 5 gives long 7.
        if (left.type == VM_OPERAND_DOUBLE || right.type == VM_OPERAND_DOUBLE) {
            result.type = VM_OPERAND_DOUBLE;
            result.d = Real(op, AsReal(left), AsReal(right));
        } else if (left.type == VM_OPERAND_INT && right.type == VM_OPERAND_INT) {
            result.type = VM_OPERAND_INT;
            result.i = Wrap32(op, left.i, right.i);
        } else {
            result.type = VM_OPERAND_LONG;
            result.l = Wrap64(op, AsLong(left), AsLong(right));
        }
    } else if (!((op == Arithmetic::Add && AddString(left, right, &result)) ||
                 (op == Arithmetic::Mul && MulString(exec, left, right, &result)))) {
        // The error is skipped when the run is already abandoned, as after MulString's "string too
        // long".
        if (!exec->abandoned) VM_Error(exec, "%s", names.executionError);
        return sp;
    }
    // consumed is set before releasing by hand, so the guard's destructor does not release the
    // items again.
    release.consumed = true;
    VM_ReleaseOperand(type1, rightAt);
    VM_ReleaseOperand(type2, leftAt);
    // The result is placed after the operands are released. A string result from AddString or
    // MulString is a new string, so the release does not touch it.
    return VM_PlaceResult(sp, type1, type2, result);
}

// The common case inline: numbers of which at least one is a double.
inline __attribute__((always_inline)) uint8_t* DoArithmetic(Arithmetic op, const VMOperatorNames& names, uint32_t word,
                                                            uint8_t* sp, VMExec* exec)
{
    const int t1 = VM_Type1(word), t2 = VM_Type2(word);
    double a, b;
    bool ai, bi;
    // The fast path takes numbers where at least one is not an int32. Two int32s go to
    // GeneralArithmetic so that they wrap in 32 bits. Example: double 1.5 + int 2 gives the double
    // 3.5 here.
    if ((word & 0xF00) == 0 && Numeric(t1, sp, &b, &bi) && Numeric(t2, sp + VM_StackItemSize(t1), &a, &ai) &&
        !(ai && bi)) {
        const double r = Real(op, a, b);
        uint8_t* end = sp + VM_StackItemSize(t1) + VM_StackItemSize(t2);
        // A variable operand makes the result a variable real. Otherwise the result is a plain
        // 8-byte double.
        if (t1 == VM_TYPE_VARIABLE || t2 == VM_TYPE_VARIABLE) {
            end -= sizeof(RValue);
            VM_StoreValue(end, RValue_Real(r));
        } else {
            end -= 8;
            VM_Store<double>(end, r);
        }
        return end;
    }
    return GeneralArithmetic(op, names, word, sp, exec);
}

}  // namespace

VM_HANDLER(DoAdd)
{
    (void)operand;
    // Computes left + right, where left is the lower item.
    return DoArithmetic(Arithmetic::Add, kAddNames, word, sp, exec);
}

VM_HANDLER(DoSub)
{
    (void)operand;
    // Computes left minus right; string operands are parsed to numbers first.
    return DoArithmetic(Arithmetic::Sub, kSubNames, word, sp, exec);
}

VM_HANDLER(DoMul)
{
    (void)operand;
    // Computes left * right, which also covers a count on the left times a string on the right.
    return DoArithmetic(Arithmetic::Mul, kMulNames, word, sp, exec);
}

// ---------------------------------------------------------------- the operators still to build

#define VM_NOT_YET_BUILT(handler, text)                                                                                \
    VM_HANDLER(handler)                                                                                                \
    {                                                                                                                  \
        (void)word;                                                                                                    \
        (void)operand;                                                                                                 \
        VM_Error(exec, "%s", text);                                                                                    \
        return sp;                                                                                                     \
    }

VM_NOT_YET_BUILT(DoDiv, "DoDiv :: Execution Error")
VM_NOT_YET_BUILT(DoRem, "DoRem :: Execution Error")
VM_NOT_YET_BUILT(DoMod, "DoMod :: Execution Error")
VM_NOT_YET_BUILT(DoAnd, "DoAnd :: Execution Error")
VM_NOT_YET_BUILT(DoOr, "DoOr :: Execution Error")
VM_NOT_YET_BUILT(DoXor, "DoXor :: Execution Error")
VM_NOT_YET_BUILT(DoNeg, "DoNeg :: Execution Error")
VM_NOT_YET_BUILT(DoNot, "DoNot :: Execution Error")
VM_NOT_YET_BUILT(DoShl, "DoShl :: Execution Error")
VM_NOT_YET_BUILT(DoShr, "DoShr :: Execution Error")

// ---------------------------------------------------------------- set (typed comparisons)

namespace {

// The texts that DoSet passes to VM_DecodeOperand for its errors.
const VMOperatorNames kSetNames = {"DoSet :: Execution Error",
                                   "DoSet :: Execution Engine - Cannot operate on string type",
                                   "DoSet :1: ", "DoSet :2: ", "Malformed variable"};

// Whether a difference satisfies a comparison kind (1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 >).
bool Judge(int kind, double diff, double eps)
{
    // Judges a signed difference against eps, so values within eps count as equal. Example: with
    // eps 0.001, a difference of 0.0005 makes == true and < false. Any other kind value is false.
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

// The same on an exact order (-1, 0, 1): texts and references.
bool JudgeOrder(int kind, int order) { return Judge(kind, static_cast<double>(order), 0); }

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// True for the four ordering kinds, false for == and !=.
bool Ordering(int kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

// A number compared with a string: the text parsed as the pair asks.
// Returns false when the parse failed for == or != (decided without it).
bool ParsedDiff(int kind, const VMOperand& number, const RefString* text, bool numberLeft, double* diff, bool* decided)
{
    // Builds the difference as left minus right from a number and a text read in the number's own
    // class. Parse errors are reported only for the ordering kinds.
    const char* t = TextOf(text);
    bool failed = false;
    const bool report = Ordering(kind);
    double d = 0;
    switch (number.type) {
    case VM_OPERAND_DOUBLE:
    case VM_OPERAND_FLOAT: {
        const double parsed = String_ToReal(t, report, &failed);
        const double n = number.type == VM_OPERAND_DOUBLE ? number.d : number.f;
        d = numberLeft ? n - parsed : parsed - n;
        // Infinity minus infinity is NaN only when both have the same sign, so that case is
        // treated as equal.
        if (std::isnan(d) && std::isinf(n) && std::isinf(parsed)) d = 0;
        break;
    }
    case VM_OPERAND_INT:
    case VM_OPERAND_LONG: {
        const int64_t parsed = String_ToInt64(t, report, &failed);
        const int64_t n = number.type == VM_OPERAND_INT ? number.i : number.l;
        // The unsigned subtraction avoids signed overflow before the result is turned into a
        // double.
        d = static_cast<double>(static_cast<int64_t>(numberLeft
                                                         ? static_cast<uint64_t>(n) - static_cast<uint64_t>(parsed)
                                                         : static_cast<uint64_t>(parsed) - static_cast<uint64_t>(n)));
        break;
    }
    case VM_OPERAND_BOOL: {
        const int32_t parsed = String_ToBool(t, report, &failed) ? 1 : 0;
        d = numberLeft ? number.i - parsed : parsed - number.i;
        break;
    }
    default: return false;
    }
    // An unparsable text makes == false and != true without looking at the difference. For the
    // ordering kinds, the difference from the failed parse is judged as it stands.
    if (failed && (kind == 3 || kind == 4)) {
        *decided = kind == 4;
        return false;
    }
    *diff = d;
    return true;
}

bool Compare(VMExec* exec, int kind, const VMOperand& left, const VMOperand& right)
{
    // Tries the pair classes in order: numbers, then strings, then references, then undefined. Any
    // pair not listed is unequal.
    const double eps = Math_GetEpsilon();
    const int l = left.type, r = right.type;
    // A reference ordered against something that is neither a reference nor undefined is an error.
    // Example: array < 5 raises "illegal array use".
    if ((l == VM_OPERAND_REFERENCE || r == VM_OPERAND_REFERENCE) && kind != 3 && kind != 4) {
        // Arrays order against nothing but arrays and undefined.
        const bool leftArray = l == VM_OPERAND_REFERENCE, rightArray = r == VM_OPERAND_REFERENCE;
        if (leftArray != rightArray && l != VM_OPERAND_UNDEFINED && r != VM_OPERAND_UNDEFINED) {
            VM_Error(exec, "illegal array use");
            return false;
        }
    }
    auto integer = [](const VMOperand& o) { return o.type == VM_OPERAND_LONG ? o.l : static_cast<int64_t>(o.i); };
    const bool li = l == VM_OPERAND_INT || l == VM_OPERAND_BOOL, ri = r == VM_OPERAND_INT || r == VM_OPERAND_BOOL;
    double diff = 0;
    if (l == VM_OPERAND_DOUBLE && r == VM_OPERAND_DOUBLE) {
        diff = left.d - right.d;
        // Same-signed infinities compare equal. Two NaNs get a difference of 2 * eps, so == is
        // false while != and > are true. A NaN against any other double keeps the NaN difference,
        // and every kind then judges false.
        if (std::isnan(diff)) {
            if (std::isinf(left.d) && std::isinf(right.d))
                diff = 0;
            else if (std::isnan(left.d) && std::isnan(right.d))
                diff = 2 * eps;
        }
    } else if ((l == VM_OPERAND_DOUBLE && (r == VM_OPERAND_INT || r == VM_OPERAND_LONG)) ||
               ((l == VM_OPERAND_INT || l == VM_OPERAND_LONG) && r == VM_OPERAND_DOUBLE)) {
        // A double against an int or a long is compared as two doubles.
        diff = AsReal(left) - AsReal(right);
    } else if ((li && ri) ||
               ((l == VM_OPERAND_INT || l == VM_OPERAND_LONG) && (r == VM_OPERAND_INT || r == VM_OPERAND_LONG))) {
        // Int32s and bools, as well as pairs of int32 and long, are subtracted in wrapping 64-bit
        // arithmetic.
        diff = static_cast<double>(
            static_cast<int64_t>(static_cast<uint64_t>(integer(left)) - static_cast<uint64_t>(integer(right))));
    } else if ((l == VM_OPERAND_DOUBLE && r == VM_OPERAND_BOOL) || (l == VM_OPERAND_BOOL && r == VM_OPERAND_DOUBLE)) {
        const double d = (l == VM_OPERAND_DOUBLE ? left.d : left.i) - (r == VM_OPERAND_DOUBLE ? right.d : right.i);
        // The difference between a double and a bool goes through Double_ToInt32 before it is
        // judged.
        diff = Double_ToInt32(d);
    } else if (l == VM_OPERAND_STRING && r == VM_OPERAND_STRING) {
        const RefString *a = left.s, *b = right.s;
        const bool aEmpty = a == nullptr || a->text == nullptr, bEmpty = b == nullptr || b->text == nullptr;
        int order;
        if (aEmpty || bEmpty) {
            const bool aNone = aEmpty || a->text[0] == '\0', bNone = bEmpty || b->text[0] == '\0';
            // A missing text equals an empty one and is greater than any other.
            order = (aNone && bNone) ? 0 : aEmpty ? (bNone ? 0 : 1) : (aNone ? 0 : -1);
        } else {
            // Two present texts use byte order, and Sign reduces the result to -1, 0 or 1.
            order = std::strcmp(a->text, b->text);
        }
        return JudgeOrder(kind, Sign(order));
    } else if (l == VM_OPERAND_STRING || r == VM_OPERAND_STRING) {
        // A string against a non-string: numberLeft is true when the number is the lower item.
        const bool numberLeft = r == VM_OPERAND_STRING;
        const VMOperand& number = numberLeft ? left : right;
        // A string against a reference, an undefined or nothing is never equal, so only != holds.
        if (number.type == VM_OPERAND_STRING || number.type == VM_OPERAND_REFERENCE ||
            number.type == VM_OPERAND_UNDEFINED || number.type == VM_OPERAND_NONE)
            return kind == 4;
        bool decided = false;
        if (!ParsedDiff(kind, number, numberLeft ? right.s : left.s, numberLeft, &diff, &decided)) return decided;
    } else if (l == VM_OPERAND_REFERENCE && r == VM_OPERAND_REFERENCE) {
        // References are ordered by their addresses.
        const auto a = reinterpret_cast<uintptr_t>(left.ref), b = reinterpret_cast<uintptr_t>(right.ref);
        return JudgeOrder(kind, a < b ? -1 : a > b ? 1 : 0);
    } else if (l == VM_OPERAND_UNDEFINED && r == VM_OPERAND_UNDEFINED) {
        // Two undefined values are ordered by their payloads, with the subtraction wrapping in 32
        // bits.
        diff =
            static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(left.i) - static_cast<uint32_t>(right.i)));
    } else {
        // Every other mix, such as a reference against a double under == or !=, is unequal.
        return kind == 4;
    }
    return Judge(kind, diff, eps);
}

}  // namespace

// Compares left with right using the kind held in bits 8 to 11 of word. It replaces the two items
// with an int32 of 0 or 1. Kind 0 always yields 0, and kinds above 6 are an error.
VM_HANDLER(DoSet)
{
    (void)operand;
    const int kind = static_cast<int>((word >> 8) & 0xF);
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    uint8_t* rightAt = sp;
    uint8_t* leftAt = sp + VM_StackItemSize(type1);
    uint8_t* end = leftAt + VM_StackItemSize(type2);
    if (kind > 6) {
        VM_Error(exec, "%s", kSetNames.executionError);
        return sp;
    }
    // Numbers (doubles, int32s, reals and bools held as values) compare by their difference.
    double a, b;
    bool ai, bi;
    // Numbers take the fast path without decoding or releasing anything, because they hold no
    // references. Unlike arithmetic, two int32s qualify here, since their difference is exact as a
    // double. A NaN difference is sent on to Compare's NaN rules.
    if (Numeric(type1, rightAt, &b, &bi) && Numeric(type2, leftAt, &a, &ai) && !std::isnan(a - b)) {
        end -= 4;
        VM_Store<int32_t>(end, kind != 0 && Judge(kind, a - b, Math_GetEpsilon()) ? 1 : 0);
        return end;
    }
    OperandRelease release{type1, rightAt, type2, leftAt};
    VMOperand right, left;
    // Strings are kept and references allowed, so that Compare sees every class.
    if (!VM_DecodeOperand(exec, type1, rightAt, true, true, true, kSetNames, &right) ||
        !VM_DecodeOperand(exec, type2, leftAt, false, true, true, kSetNames, &left))
        return sp;
    // Kind 0 gives false without calling Compare.
    const bool result = kind != 0 && Compare(exec, kind, left, right);
    release.consumed = true;
    VM_ReleaseOperand(type1, rightAt);
    VM_ReleaseOperand(type2, leftAt);
    // The int32 result ends where the two items ended.
    end -= 4;
    VM_Store<int32_t>(end, result ? 1 : 0);
    return end;
}

// ---------------------------------------------------------------- conv (typed conversions)

namespace {

// A conversion has a single operand, so both prefixes are ":1:".
const VMOperatorNames kConvNames = {"DoConv :: Execution Error", "DoConv :: Execution Error",
                                    "DoConv :1: ", "DoConv :1: ", "Malformed variable"};

RefString* Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* Printed(const char* format, ...)
{
    // The 64-byte buffer holds any %g, %d or 64-bit integer text. vsnprintf truncates anything
    // longer.
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return RefString::Create(text);
}

// The source class of a conversion; false (reported) for values that cannot
// be converted.
bool ConvSource(VMExec* exec, int type, int destination, const uint8_t* p, VMOperand* out)
{
    if (type != VM_TYPE_VARIABLE) return VM_DecodeOperand(exec, type, p, true, true, false, kConvNames, out);
    *out = VMOperand{};
    const RValue v = VM_LoadValue(p);
    switch (v.Kind()) {
    case KIND_PTR:
    case KIND_OBJECT:
        out->type = VM_OPERAND_LONG;
        out->l = static_cast<int64_t>(reinterpret_cast<intptr_t>(v.ptr));
        return true;
    case KIND_UNDEFINED:
    case KIND_NULL:
        if (destination == VM_TYPE_BOOL) {
            out->type = VM_OPERAND_BOOL;
            out->i = v.v32;
            return true;
        }
        VM_Error(exec, "DoConv :1: illegal undefined/null use");
        return false;
    case KIND_UNSET: VM_Error(exec, "DoConv :1: Could not find variable"); return false;
    default: return VM_DecodeOperand(exec, type, p, true, true, false, kConvNames, out);
    }
}

}  // namespace

// Converts the top item from type1 to type2 in place. It computes a double, a long and a bool from
// the source and stores the one the destination type needs. The low two bits of the mode must be
// zero, both types must lie below VM_TYPE_DEBUG_STRING, and converting a variable to a variable is
// refused.
VM_HANDLER(DoConv)
{
    (void)operand;
    const int from = VM_Type1(word), to = VM_Type2(word);
    const int mode = static_cast<int>((word >> 8) & 0xF);
    if ((mode & 3) != 0 || from >= VM_TYPE_DEBUG_STRING || to >= VM_TYPE_DEBUG_STRING ||
        (from == VM_TYPE_VARIABLE && to == VM_TYPE_VARIABLE)) {
        VM_Error(exec, "DoConv :: Execution Error");
        return sp;
    }
    // A single operand, so no left item is given.
    OperandRelease release{from, sp, 0, nullptr};
    VMOperand s;
    if (!ConvSource(exec, from, to, sp, &s)) return sp;
    // The result ends where the source item ended.
    uint8_t* end = sp + VM_StackItemSize(from);
    // A string source is parsed (and released) unless it stays a string.
    bool failed = false;
    const char* text = TextOf(s.s);
    double d = 0;
    int64_t l = 0;
    bool b = false;
    switch (s.type) {
    case VM_OPERAND_DOUBLE:
        d = s.d;
        l = Double_ToInt64(s.d);
        // A double or float is true only above 0.5: 0.5 gives false and 0.6 gives true. Integers
        // are true only when positive, so -1 gives false.
        b = s.d > 0.5;
        break;
    case VM_OPERAND_FLOAT:
        d = s.f;
        l = Double_ToInt64(s.f);
        b = s.f > 0.5f;
        break;
    case VM_OPERAND_INT:
        d = s.i;
        l = s.i;
        b = s.i > 0;
        break;
    case VM_OPERAND_LONG:
        d = static_cast<double>(s.l);
        l = s.l;
        b = s.l > 0;
        break;
    case VM_OPERAND_BOOL:
        d = s.i != 0 ? 1 : 0;
        l = s.i != 0 ? 1 : 0;
        b = s.i != 0;
        break;
    case VM_OPERAND_STRING:
        // The text is parsed only into the class the destination needs, and the other fields stay
        // 0.
        if (to == VM_TYPE_DOUBLE || to == VM_TYPE_FLOAT) d = String_ToReal(text, true, &failed);
        if (to == VM_TYPE_INT || to == VM_TYPE_LONG) l = String_ToInt64(text, true, &failed);
        if (to == VM_TYPE_BOOL) b = String_ToBool(text, true, &failed);
        break;
    // A source with no value class, such as one of unknown type, is refused here. The guard then
    // releases the item.
    default: VM_Error(exec, "DoConv :: Execution Error"); return sp;
    }
    // A string going to a string or a variable keeps its reference. Any other destination releases
    // it once it has been parsed.
    const bool keepsString = s.type == VM_OPERAND_STRING && (to == VM_TYPE_STRING || to == VM_TYPE_VARIABLE);
    release.consumed = true;
    if (s.type == VM_OPERAND_STRING && !keepsString) VM_ReleaseOperand(from, sp);
    switch (to) {
    case VM_TYPE_DOUBLE:
        end -= 8;
        VM_Store<double>(end, d);
        break;
    case VM_TYPE_FLOAT:
        end -= 4;
        VM_Store<float>(end, static_cast<float>(d));
        break;
    case VM_TYPE_INT:
        end -= 4;
        // A real source goes through Double_ToInt32 instead of the int64 value, so the int32
        // result comes from d.
        VM_Store<int32_t>(end,
                          s.type == VM_OPERAND_DOUBLE || s.type == VM_OPERAND_FLOAT ? Double_ToInt32(d)
                                                                                    : static_cast<int32_t>(l));
        break;
    case VM_TYPE_LONG:
        end -= 8;
        VM_Store<int64_t>(end, l);
        break;
    case VM_TYPE_BOOL:
        end -= 4;
        VM_Store<int32_t>(end, b ? 1 : 0);
        break;
    // A long, a bool or a string keeps its class in the variable. Every other source becomes a
    // real. Example: int 7 becomes the real 7.
    case VM_TYPE_VARIABLE: {
        VMOperand converted = s;
        if (s.type == VM_OPERAND_LONG) {
            converted.l = l;
        } else if (s.type == VM_OPERAND_BOOL) {
            converted.i = b ? 1 : 0;
        } else if (s.type != VM_OPERAND_STRING) {
            converted.type = VM_OPERAND_DOUBLE;
            converted.d = d;
        }
        end -= sizeof(RValue);
        VM_StoreValue(end, ResultValue(converted));
        break;
    }
    case VM_TYPE_STRING: {
        RefString* out = nullptr;
        switch (s.type) {
        case VM_OPERAND_DOUBLE:
        // %g gives at most six significant digits: 0.1 prints as "0.1", and 1234567 prints as
        // "1.23457e+06".
        case VM_OPERAND_FLOAT: out = Printed("%g", d); break;
        case VM_OPERAND_INT: out = Printed("%d", s.i); break;
        case VM_OPERAND_LONG: out = Printed("%" PRId64, s.l); break;
        case VM_OPERAND_BOOL: out = RefString::Create(b ? "true" : "false"); break;
        // Only a string source reaches this default, and it is passed through with its reference.
        default: out = s.s; break;  // the string itself, with its reference
        }
        end -= 8;
        VM_Store<RefString*>(end, out);
        break;
    }
    default: break;
    }
    return end;
}

// Reads the int32 on top and passes sp + 4, the position just past it, to VM_PushValue with the
// number as a real value.
VM_HANDLER(VM_FastConvIntToVar)
{
    (void)word;
    (void)operand;
    (void)exec;
    const int32_t n = VM_Load<int32_t>(sp);
    return VM_PushValue(sp + 4, RValue_Real(n));
}
