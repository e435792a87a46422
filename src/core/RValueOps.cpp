/*
 * In-place script arithmetic for RValue, the small helpers that compiled code uses, and the
 * three-way comparison of two values. Each operator switches on the left value's kind. Integer
 * kinds wrap on overflow, an integer meeting a Real becomes a Real, and Strings either concatenate
 * or repeat. The Real and Int helpers copy the value, or change it in place, through the same
 * operators with a temporary Real. RValue_Compare returns -1, 0 or 1, or -2 for undefined against
 * a number or object. The less-than helpers read its epsilon from g_RValueOpsState, which
 * RValueOps_WriteState adds to the module state fields.
 */
#include "core/RValueOps.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "script/RuntimeError.h"
#include "script/StringConvert.h"

#include <cmath>
#include <cstring>
#include <limits>

// Shared comparison settings; compareEpsilon is read by RValue_LessEqualInt and RValue_LessInt on
// every call.
RValueOpsState g_RValueOpsState;

namespace {

bool IsRealOrBool(uint32_t k) { return k == KIND_REAL || k == KIND_BOOL; }

// A Real right side is read directly; every other kind goes through RValue_ToReal.
double RightAsReal(const RValue& right) { return right.kind == KIND_REAL ? right.val : RValue_ToReal(&right); }

// Keeps the low 32 bits of v, so 4294967297 becomes 1.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// The arithmetic is done on unsigned values so that overflow wraps instead of being undefined:
// INT32_MAX plus 1 gives INT32_MIN.
int32_t Add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int64_t Add64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Sub64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t Mul64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Returns -1, 0 or 1; a NaN fails both tests and gives 0.
template <typename T>
int Sign(T d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Integer division that never traps: a zero divisor and the lowest value
// divided by -1 are runtime errors and leave the left value as it was.
template <typename T>
bool CheckedDivide(T a, T b, T* out)
{
    if (b == 0) {
        RuntimeError("integer division by zero");
        return false;
    }
    // The quotient of the lowest value by -1 is one past the highest, so -2147483648 / -1 would be
    // 2147483648, which int32 cannot hold.
    if (b == -1 && a == std::numeric_limits<T>::min()) {
        RuntimeError("integer division overflow");
        return false;
    }
    *out = a / b;
    return true;
}

// Flags are left as they were and the old payload is not released; callers use it only on number
// kinds, or after RValue_Free.
void MakeReal(RValue& v, double d)
{
    v.v64 = 0;
    v.val = d;
    v.kind = KIND_REAL;
}

// The text of a String value, or null when it has none.
const char* StringText(const RValue* v) { return (v->str != nullptr) ? v->str->text : nullptr; }

}  // namespace

// Both operands are rendered to text for the message, together with their masked kind numbers.
void RValue_TypeError(const char* op, const RValue* left, const RValue* right)
{
    TextBuffer leftText;
    TextBuffer rightText;
    TextBuffer_AppendValue(&leftText, left);
    TextBuffer_AppendValue(&rightText, right);
    RuntimeError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op,
                 leftText.data != nullptr ? leftText.data : "", static_cast<int>(left->kind & KIND_MASK),
                 rightText.data != nullptr ? rightText.data : "", static_cast<int>(right->kind & KIND_MASK));
}

// Real and Bool add any right side as a real and keep their own kind. A String accepts only a
// String on the right.
RValue& RValue::operator+=(const RValue& right)
{
    switch (kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: val += RightAsReal(right); break;
    case KIND_STRING: {
        if ((right.kind & KIND_MASK) != KIND_STRING) {
            RuntimeError("unable to add a number to string");
            break;
        }
        const char* a = StringText(this);
        const char* b = StringText(&right);
        RefString* joined;
        // When neither side has text, the result is a record made from null text.
        if (a == nullptr && b == nullptr) {
            joined = RefString::Create(nullptr);
        } else {
            size_t la = a != nullptr ? std::strlen(a) : 0;
            size_t lb = b != nullptr ? std::strlen(b) : 0;
            // Lengths are measured with strlen, not with the stored length. The sum is checked
            // because CreateSized takes an int32.
            if (la + lb > INT32_MAX) {
                RuntimeError("unable to add strings: the result would be too long");
                break;
            }
            joined = RefString::CreateSized(static_cast<int32_t>(la + lb));
            if (la > 0) std::memcpy(joined->text, a, la);
            if (lb > 0) std::memcpy(joined->text + la, b, lb);
        }
        // The joined text is built before the old record is released, because right may be this
        // same value (a += a).
        RValue_Free(this);
        str = joined;
        break;
    }
    // With a Real on the right, Int32 becomes Real. Any other right side is converted to int32 and
    // the sum wraps, so 2147483647 += 1 gives -2147483648.
    case KIND_INT32:
        if (right.kind == KIND_REAL)
            MakeReal(*this, static_cast<double>(v32) + right.val);
        else
            v32 = Add32(v32, RValue_ToInt32(&right));
        break;
    case KIND_INT64:
        if (right.kind == KIND_REAL)
            MakeReal(*this, static_cast<double>(v64) + right.val);
        else
            v64 = Add64(v64, RValue_ToInt64(&right));
        break;
    default: RValue_TypeError("+=", this, &right); break;
    }
    return *this;
}

// A String on the left is read as a number and replaced by a Real, so "10" -= 3 gives Real 7.
RValue& RValue::operator-=(const RValue& right)
{
    switch (kind & KIND_MASK) {
    case KIND_STRING: {
        double left = RValue_ToReal(this);
        RValue_Free(this);
        flags = 0;
        MakeReal(*this, left - RightAsReal(right));
        break;
    }
    case KIND_REAL:
    case KIND_BOOL: val -= RightAsReal(right); break;
    case KIND_INT32:
        if (right.kind == KIND_REAL)
            MakeReal(*this, static_cast<double>(v32) - right.val);
        else
            v32 = Sub32(v32, RValue_ToInt32(&right));
        break;
    case KIND_INT64:
        if (right.kind == KIND_REAL)
            MakeReal(*this, static_cast<double>(v64) - right.val);
        else
            v64 = Sub64(v64, RValue_ToInt64(&right));
        break;
    default: RValue_TypeError("-=", this, &right); break;
    }
    return *this;
}

RValue& RValue::operator*=(const RValue& right)
{
    // The left test uses the whole kind word, so a marked number does not take this path. A number
    // times a String repeats the text: 3 *= "ab" gives "ababab", and a count of 0 or less gives
    // "".
    if ((kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL) &&
        (right.kind & KIND_MASK) == KIND_STRING) {
        int32_t count = RValue_ToInt32(this);
        const char* text = StringText(&right);
        int64_t unit = text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0;
        // The product is computed in int64, so the length check cannot itself overflow.
        int64_t total = count > 0 ? unit * count : 0;
        if (total > INT32_MAX) {
            RuntimeError("unable to repeat a string %d times: the result would be too long", count);
            return *this;
        }
        RefString* repeated = RefString::CreateSized(static_cast<int32_t>(total));
        // The loop steps by unit. An empty text makes total 0, so the loop never runs.
        for (int64_t i = 0; i < total; i += unit)
            std::memcpy(repeated->text + i, text, static_cast<size_t>(unit));
        v64 = 0;
        str = repeated;
        flags = 0;
        kind = KIND_STRING;
        return *this;
    }
    switch (kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: val *= RightAsReal(right); break;
    case KIND_INT32:
        // Int32 times Int64 widens the result to Int64, Int32 times Int32 stays a wrapped int32,
        // and any other right side makes a Real.
        if ((right.kind & KIND_MASK) == KIND_INT64) {
            v64 = Mul64(v32, right.v64);
            kind = KIND_INT64;
        } else if ((right.kind & KIND_MASK) == KIND_INT32) {
            v32 = Mul32(v32, right.v32);
        } else {
            MakeReal(*this, static_cast<double>(v32) * RightAsReal(right));
        }
        break;
    case KIND_INT64:
        if ((right.kind & KIND_MASK) == KIND_INT64)
            v64 = Mul64(v64, right.v64);
        else if ((right.kind & KIND_MASK) == KIND_INT32)
            v64 = Mul64(v64, right.v32);
        else
            MakeReal(*this, static_cast<double>(v64) * RightAsReal(right));
        break;
    default: RValue_TypeError("*=", this, &right); break;
    }
    return *this;
}

// Integer pairs divide with truncation toward zero, so 7 / 2 gives 3. Int32 7 divided by Real 2
// gives Real 3.5.
RValue& RValue::operator/=(const RValue& right)
{
    uint32_t rk = right.kind & KIND_MASK;
    switch (kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        if (rk == KIND_PTR)
            RValue_TypeError("/=", this, &right);
        else
            val /= RightAsReal(right);
        break;
    case KIND_STRING: {
        double left = RValue_ToReal(this);
        RValue_Free(this);
        flags = 0;
        MakeReal(*this, left / RightAsReal(right));
        break;
    }
    case KIND_INT32:
        if (rk == KIND_INT64) {
            int64_t q;
            // On a zero divisor or overflow the error is raised and the left value keeps its kind
            // and payload.
            if (CheckedDivide<int64_t>(v32, right.v64, &q)) {
                v64 = q;
                kind = KIND_INT64;
            }
        } else if (rk == KIND_INT32) {
            int32_t q;
            if (CheckedDivide<int32_t>(v32, right.v32, &q)) v32 = q;
        } else {
            MakeReal(*this, static_cast<double>(v32) / RightAsReal(right));
        }
        break;
    case KIND_INT64:
        if (rk == KIND_PTR) {
            RValue_TypeError("/=", this, &right);
        } else if (rk == KIND_INT64 || rk == KIND_INT32) {
            int64_t q;
            if (CheckedDivide<int64_t>(v64, rk == KIND_INT64 ? right.v64 : right.v32, &q)) v64 = q;
        } else {
            MakeReal(*this, static_cast<double>(v64) / RightAsReal(right));
        }
        break;
    default: RValue_TypeError("/=", this, &right); break;
    }
    return *this;
}

// This switches on the whole kind word, so a value carrying a list or map marker falls to the type
// error.
RValue& RValue::AddInt(int32_t n)
{
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: val += n; break;
    case KIND_STRING: RuntimeError("unable to add a number to string"); break;
    case KIND_INT32: v32 = Add32(v32, n); break;
    case KIND_INT64: v64 = Add64(v64, n); break;
    default: {
        RValue right = RValue_Real(n);
        RValue_TypeError("+=", this, &right);
        break;
    }
    }
    return *this;
}

// The integer kinds turn into Real: Int32 5 plus 0.5 gives Real 5.5.
void RValue_AddReal(RValue* v, double d)
{
    switch (v->kind) {
    case KIND_REAL:
    case KIND_BOOL: v->val += d; break;
    case KIND_STRING: RuntimeError("unable to add a number to string"); break;
    case KIND_INT32: MakeReal(*v, static_cast<double>(v->v32) + d); break;
    case KIND_INT64: MakeReal(*v, static_cast<double>(v->v64) + d); break;
    default: {
        RValue right = RValue_Real(d);
        RValue_TypeError("+=", v, &right);
        break;
    }
    }
}

namespace {

// A copy of v with one operator applied; the copy is released when the
// operator raises.
template <typename Op>
RValue ApplyToCopy(const RValue* v, double d, Op op)
{
    // The copy is counted, so the result owns its references and the caller must release it.
    RValue result;
    RValue_CopyConstruct(&result, v);
    RValue right = RValue_Real(d);
    try {
        op(result, right);
    } catch (...) {
        RValue_Free(&result);
        throw;
    }
    return result;
}

}  // namespace

RValue RValue_MultiplyReal(const RValue* v, double d)
{
    return ApplyToCopy(v, d, [](RValue& l, const RValue& r) { l *= r; });
}
RValue RValue_DivideReal(const RValue* v, double d)
{
    return ApplyToCopy(v, d, [](RValue& l, const RValue& r) { l /= r; });
}
RValue RValue_SubtractReal(const RValue* v, double d)
{
    return ApplyToCopy(v, d, [](RValue& l, const RValue& r) { l -= r; });
}
RValue RValue_SubtractFloat(const RValue* v, float f) { return RValue_SubtractReal(v, static_cast<double>(f)); }
// The int is passed on as a Real, so Int32 5 minus 2 gives Real 3, not Int32.
RValue RValue_SubtractInt(const RValue* v, int32_t n) { return RValue_SubtractReal(v, static_cast<double>(n)); }
RValue RValue_MultiplyInt(const RValue* v, int32_t n) { return RValue_MultiplyReal(v, static_cast<double>(n)); }

// A result of -2 (undefined against a number) counts as false here, as it does in RValue_LessInt.
bool RValue_LessEqualInt(const RValue* v, int32_t n)
{
    RValue right = RValue_Real(n);
    int c = RValue_Compare(v, &right, g_RValueOpsState.compareEpsilon, true);
    return c != -2 && c <= 0;
}

bool RValue_LessInt(const RValue* v, int32_t n)
{
    RValue right = RValue_Real(n);
    int c = RValue_Compare(v, &right, g_RValueOpsState.compareEpsilon, true);
    return c != -2 && c < 0;
}

namespace {

// One side is a String, the other a number: the text is read as the
// number's kind and the two compared in their order. An unreadable text
// compares as unequal (1) in either order.
int CompareNumberWithString(const RValue* number, const RValue* string, bool numberOnLeft, bool report, double epsilon)
{
    // The string is parsed with report passed through, so a parse error is raised only when the
    // caller asks for one.
    const char* text = RValue_GetCString(string);
    bool failed = false;
    switch (number->kind & KIND_MASK) {
    case KIND_REAL: {
        double r = String_ToReal(text, report, &failed);
        if (failed) return 1;
        double d = numberOnLeft ? RValue_RealDifference(number->val, r, epsilon)
                                : RValue_RealDifference(r, number->val, epsilon);
        return d == 0 ? 0 : (d < 0 ? -1 : 1);
    }
    case KIND_INT32: {
        // Int32 reads the text as int64 and keeps its low 32 bits before comparing.
        int32_t r = Wrap32(String_ToInt64(text, report, &failed));
        if (failed) return 1;
        return Sign(numberOnLeft ? Sub32(number->v32, r) : Sub32(r, number->v32));
    }
    case KIND_INT64: {
        int64_t r = String_ToInt64(text, report, &failed);
        if (failed) return 1;
        return Sign(numberOnLeft ? Sub64(number->v64, r) : Sub64(r, number->v64));
    }
    // Bool truncates its stored double to int32 and compares it with the text read as a boolean,
    // taken as 0 or 1.
    default: {  // Bool
        int32_t r = String_ToBool(text, report, &failed) ? 1 : 0;
        if (failed) return 1;
        int32_t b = Double_ToInt32(number->val);
        return Sign(numberOnLeft ? Sub32(b, r) : Sub32(r, b));
    }
    }
}

bool IsNumberOrObject(uint32_t k)
{
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_OBJECT;
}

}  // namespace

// The kind pairs are tested in order and the first match decides. Mixed pairs that no test covers
// end at the last line.
int RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool report)
{
    uint32_t lk = left->kind & KIND_MASK;
    uint32_t rk = right->kind & KIND_MASK;

    // Real and Bool pairs use RValue_CompareReals with the epsilon.
    if (IsRealOrBool(lk) && IsRealOrBool(rk))
        return RValue_CompareReals(left->val, right->val, epsilon);
    // Int32 against Real is compared in float: Int32 16777217 and Real 16777216.0 both round to
    // 16777216f and compare equal.
    if ((lk == KIND_INT32 && rk == KIND_REAL) || (lk == KIND_REAL && rk == KIND_INT32)) {
        float l = lk == KIND_INT32 ? static_cast<float>(left->v32) : static_cast<float>(left->val);
        float r = rk == KIND_INT32 ? static_cast<float>(right->v32) : static_cast<float>(right->val);
        float d = l - r;
        if (std::fabs(d) <= epsilon) return 0;
        return d < 0 ? -1 : 1;
    }
    // Int64 against Real is compared in double, then against the epsilon.
    if ((lk == KIND_INT64 && rk == KIND_REAL) || (lk == KIND_REAL && rk == KIND_INT64)) {
        double l = lk == KIND_INT64 ? static_cast<double>(left->v64) : left->val;
        double r = rk == KIND_INT64 ? static_cast<double>(right->v64) : right->val;
        double d = l - r;
        if (std::fabs(d) <= epsilon) return 0;
        return d < 0 ? -1 : 1;
    }
    // Integer pairs return the sign of the wrapped difference, taken in 64 bits when either side
    // is Int64.
    if (lk == KIND_INT32 && rk == KIND_INT32) return Sign(Sub32(left->v32, right->v32));
    if ((lk == KIND_INT32 || lk == KIND_INT64) && (rk == KIND_INT32 || rk == KIND_INT64)) {
        int64_t l = lk == KIND_INT32 ? left->v32 : left->v64;
        int64_t r = rk == KIND_INT32 ? right->v32 : right->v64;
        return Sign(Sub64(l, r));
    }
    // Bool against an integer truncates the Bool's double to the integer's width.
    if (lk == KIND_BOOL && rk == KIND_INT32) return Sign(Sub32(Double_ToInt32(left->val), right->v32));
    if (lk == KIND_INT32 && rk == KIND_BOOL) return Sign(Sub32(left->v32, Double_ToInt32(right->val)));
    if (lk == KIND_BOOL && rk == KIND_INT64) return Sign(Sub64(Double_ToInt64(left->val), right->v64));
    if (lk == KIND_INT64 && rk == KIND_BOOL) return Sign(Sub64(left->v64, Double_ToInt64(right->val)));

    bool lNumber = lk == KIND_REAL || lk == KIND_INT32 || lk == KIND_INT64 || lk == KIND_BOOL;
    bool rNumber = rk == KIND_REAL || rk == KIND_INT32 || rk == KIND_INT64 || rk == KIND_BOOL;
    if (lNumber && rk == KIND_STRING) return CompareNumberWithString(left, right, true, report, epsilon);
    if (lk == KIND_STRING && rNumber) return CompareNumberWithString(right, left, false, report, epsilon);

    // A missing text equals another missing text or an empty one. Otherwise the texts compare in
    // byte order, so "abc" against "abd" gives -1.
    if (lk == KIND_STRING && rk == KIND_STRING) {
        const char* a = StringText(left);
        const char* b = StringText(right);
        if (a == nullptr || b == nullptr) {
            const char* other = a == nullptr ? b : a;
            return (other == nullptr || *other == '\0') ? 0 : 1;
        }
        return Sign(std::strcmp(a, b));
    }
    // Pointers and objects are equal only when they hold the same address.
    if ((lk == KIND_PTR && rk == KIND_PTR) || (lk == KIND_OBJECT && rk == KIND_OBJECT)) {
        auto l = reinterpret_cast<uintptr_t>(left->ptr);
        auto r = reinterpret_cast<uintptr_t>(right->ptr);
        return l == r ? 0 : (l < r ? 1 : -1);
    }
    // Two arrays are equal only when they share one non-null record; two arrays without records
    // give 1.
    if (lk == KIND_ARRAY && rk == KIND_ARRAY) return (left->arr != nullptr && left->arr == right->arr) ? 0 : 1;
    // An array value without a record equals undefined.
    if (lk == KIND_ARRAY && rk == KIND_UNDEFINED) return left->arr != nullptr ? 1 : 0;
    if (lk == KIND_UNDEFINED && rk == KIND_ARRAY) return right->arr != nullptr ? 1 : 0;
    if ((lk == KIND_ARRAY && IsNumberOrObject(rk)) || (rk == KIND_ARRAY && IsNumberOrObject(lk))) {
        if (report) RuntimeError("Illegal array use");
        return 1;
    }
    // Undefined against a number or object is the separate -2 result, which the less-than helpers
    // treat as false.
    if ((lk == KIND_UNDEFINED && IsNumberOrObject(rk)) || (rk == KIND_UNDEFINED && IsNumberOrObject(lk))) return -2;
    if (lk == KIND_UNDEFINED && rk == KIND_UNDEFINED) return 0;
    auto unsetPartner = [](uint32_t k) { return IsNumberOrObject(k) || k == KIND_ARRAY || k == KIND_UNSET; };
    // An unset value against a number, object, array or unset value raises an error and then
    // reports equal.
    if ((lk == KIND_UNSET && unsetPartner(rk)) || (rk == KIND_UNSET && unsetPartner(lk))) {
        RuntimeError("Cannot compare unset variables");
        return 0;
    }
    // For every other pair, a Real left side orders first and anything else orders after.
    return lk == KIND_REAL ? -1 : 1;
}

KILN_STATE_TYPE(RValueOpsState, compareEpsilon)

void RValueOps_WriteState(StateFields& out)
{
    // Adds the ops state, which holds compareEpsilon, to the state fields under its global name.
    out.Add("g_RValueOpsState", g_RValueOpsState);
}
