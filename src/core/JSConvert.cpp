/*
 * Implements JavaScript-style conversions and comparisons on RValues: to number, string, boolean,
 * primitive and 32-bit integer, and the ==, === and relational operators. An object goes through
 * JS_OrdinaryToPrimitive, which calls valueOf or toString found on it or its prototype, reading
 * accessors through their getters. The number and string conversions then run again on that
 * primitive. Functions return a JS_STATUS code, and an exception from a called method is passed
 * back up. Temporaries are released by Temp on every return.
 */
#include "core/JSConvert.h"

#include "core/JSObject.h"
#include "core/NumberText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"
#include "script/UTF8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

struct CodeRange {
    uint32_t low;
    uint32_t high;
};
// The ranges are searched with upper_bound on low, so they must be sorted by low and must not
// overlap.
constexpr CodeRange kSpaceRanges[] = {
#include "core/JSSpaceTable.inc"
};

// Releases a temporary value on every way out.
struct Temp {
    RValue value = RValue_Unset();
    Temp() = default;
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    // Freeing in the destructor lets a conversion return early on a failed status without leaking
    // a converted value.
    ~Temp() { RValue_Free(&value); }
};

// Decodes one UTF-8 character at a time into a copy of the pointer, so the result stops before the
// first non-space character or at the terminator.
const char* SkipWhiteSpace(const char* p)
{
    while (*p != '\0') {
        const char* next = p;
        if (!JS_IsWhiteSpace(static_cast<uint32_t>(UTF8_GetChar(next)))) break;
        p = next;
    }
    return p;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Written as raw bits, this value reads as a NaN double; it is the result for text that is not a
// whole number.
void SetNaNPattern(RValue* out) { out->v64 = 0x7FFFFFFFFFFFFFFF; }

// Parses the text after leading white space as one number, with trailing white space allowed.
// Null, empty or all-space text gives 0, and anything left unread after the number gives NaN. For
// example, " 12 " gives 12, "12px" gives NaN and "0x1F" gives 31.
int StringToNumber(RValue* out, const char* text, bool preferInteger)
{
    *out = RValue_Real(0);
    if (text == nullptr || *text == '\0') return JS_STATUS_OK;
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return JS_STATUS_OK;

    bool read = false;
    // Hex text takes no sign here, and a bare 0x is NaN.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (HexDigit(*p) < 0) {
            SetNaNPattern(out);
            return JS_STATUS_OK;
        }
        uint64_t v = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p)
            v = v * 16 + static_cast<uint64_t>(d);
        auto signedValue = static_cast<int64_t>(v);
        // A value within int32 range stays a real unless an integer is preferred; a larger value,
        // or any value under preferInteger, becomes an int64. So "0x10" is real 16 by default.
        if (preferInteger || signedValue < INT32_MIN || signedValue > INT32_MAX)
            *out = RValue_Int64(signedValue);
        else
            *out = RValue_Real(static_cast<double>(signedValue));
        read = true;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        out->val = std::numeric_limits<double>::infinity();
        p += 8;
        read = true;
    } else if ((p[0] == '-' || p[0] == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        out->val = p[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        p += 9;
        read = true;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') {
        char* end = nullptr;
        double d = std::strtod(p, &end);
        if (end != p) {
            out->val = d;
            p = end;
            read = true;
        }
    }
    if (!read || *SkipWhiteSpace(p) != '\0') SetNaNPattern(out);
    return JS_STATUS_OK;
}

// These are the kinds that ToPrimitive copies unchanged; object, unset and every other kind are
// not primitive.
bool IsPrimitiveKind(uint32_t k)
{
    switch (k) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL: return true;
    default: return false;
    }
}

double NumberOf(const RValue* number)
{
    switch (number->kind & KIND_MASK) {
    case KIND_INT32: return number->v32;
    case KIND_INT64: return static_cast<double>(number->v64);
    default: return number->val;
    }
}

// An accessor as the property read finds it: an accessor object, or a value
// whose kind bits are all set with a marker above them.
bool IsAccessorProperty(const RValue* v)
{
    return ((v->kind & KIND_MASK) == KIND_MASK && v->kind != KIND_UNSET) || JS_IsAccessorObject(v);
}

// Reads a property found by a lookup: an accessor through its getter.
void EvaluateAccessor(VTObjectBase* self, RValue* found)
{
    if (!IsAccessorProperty(found)) return;
    // The accessor is kept before *found is overwritten, because the getter call needs it.
    RValue accessor = RValue_Object(found->obj);
    VTObjectBase* object = found->obj;
    // Member 0 of the accessor object holds the getter.
    RValue* getter = object != nullptr && object->memberMap != nullptr ? object->FindOwnMember(0) : nullptr;
    uint32_t gk = getter != nullptr ? (getter->kind & KIND_MASK) : KIND_UNSET;
    *found = RValue_Undefined();
    // A missing, undefined or unset getter, or an object that is not of accessor kind, reads as
    // undefined.
    if (getter == nullptr || gk == KIND_UNDEFINED || gk == KIND_UNSET || object->objectKind != OBJECT_KIND_ACCESSOR)
        return;
    Accessor_CallGetter(self, found, &accessor);
}

// Converts to a number, then keeps its low 32 bits as a real. NaN, the infinities and zero give 0;
// other values are truncated first, and in the signed form results above 2^31 are moved down by
// 2^32. So -1 gives 4294967295 unsigned and -1 signed, and 4294967297.5 gives 1.
int ToInt32Like(RValue* out, const RValue* value, bool isSigned)
{
    Temp number;
    number.value = RValue_Real(0);
    int status = JS_ToNumber(&number.value, value, false);
    if (status != JS_STATUS_OK) return status;
    double d = NumberOf(&number.value);
    if (std::isnan(d) || std::isinf(d) || d == 0) {
        *out = RValue_Real(0);
        return JS_STATUS_OK;
    }
    double t = std::trunc(d);
    int64_t r = 0;
    // A magnitude of 2^63 or more cannot be cast to int64, so it gives 0.
    if (std::fabs(t) < 9223372036854775808.0) r = static_cast<int64_t>(t) & 0xFFFFFFFFLL;
    if (isSigned && r > 2147483648LL) r -= 4294967296LL;
    *out = RValue_Real(static_cast<double>(r));
    return JS_STATUS_OK;
}

}  // namespace

// Tab to carriage return, space, 160 and 8232 are checked first. Any other code point up to 160,
// or beyond the Unicode range, is not white space.
bool JS_IsWhiteSpace(uint32_t cp)
{
    if ((cp >= 9 && cp <= 13) || cp == 32 || cp == 160 || cp == 8232) return true;
    if (cp <= 160 || cp > 0x10FFFF) return false;
    const CodeRange* end = kSpaceRanges + sizeof kSpaceRanges / sizeof kSpaceRanges[0];
    // upper_bound finds the first range starting above cp, so the range before it is the only one
    // that can hold cp.
    const CodeRange* r =
        std::upper_bound(kSpaceRanges, end, cp, [](uint32_t c, const CodeRange& range) { return c < range.low; });
    return r != kSpaceRanges && cp <= (r - 1)->high;
}

// True when the byte is a digit of the base in either letter case. A base above 36 counts as 36,
// and a base of 0 or less accepts nothing; base 16 accepts 0-9, a-f and A-F.
bool JS_IsDigitOf(char byte, int base)
{
    static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (base < 0) return false;
    if (base > 36) base = 36;
    for (int i = 0; i < base; ++i) {
        if (byte == kLower[i] || byte == kUpper[i]) return true;
    }
    return false;
}

// Returns the double's exponent bits in place, with 1 ORed in for infinities and NaNs so that
// their class is odd. For example, 1.0 gives 0x3FF0000000000000, and zero or a subnormal gives 0.
uint64_t Double_ExponentClass(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint64_t exponent = bits & 0x7FF0000000000000ULL;
    if (exponent == 0x7FF0000000000000ULL) exponent |= 1;
    return exponent;
}

// An object kind with a null pointer, or any other non-primitive kind, raises a runtime error and
// fails.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint)
{
    uint32_t k = value->kind & KIND_MASK;
    if (IsPrimitiveKind(k)) {
        RValue_CopyConstruct(out, value);
        return JS_STATUS_OK;
    }
    if (k == KIND_OBJECT && value->obj != nullptr) return JS_OrdinaryToPrimitive(value->obj, out, hint);
    RuntimeError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(k));
    return JS_STATUS_FAILED;
}

int JS_OrdinaryToPrimitive(VTObjectBase* object, RValue* out, int hint)
{
    // A string hint tries toString first and a numeric hint tries valueOf first; any other hint
    // tries toString first only for objects of class Date.
    bool stringFirst = hint == KIND_STRING;
    if (hint != KIND_STRING && hint != KIND_REAL && hint != KIND_INT32 && hint != KIND_INT64)
        stringFirst = object->className != nullptr && std::strcmp(object->className, "Date") == 0;
    const char* names[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : names) {
        RValue property = RValue_Undefined();
        JS_GetOwnProperty(object, &property, name);
        // An own property is preferred, and only an unset result goes on to a lookup from the
        // prototype.
        if ((property.kind & KIND_MASK) == KIND_UNSET && object->prototype != nullptr)
            JS_LookupProperty(object->prototype, &property, name);
        EvaluateAccessor(object, &property);
        uint32_t k = property.kind & KIND_MASK;
        // Only method objects are called, with the object as both self and other. A status of 2 is
        // an exception and stops the conversion, and a result that is not primitive moves on to
        // the next name.
        if (k == KIND_OBJECT && property.obj != nullptr && property.obj->objectKind == OBJECT_KIND_METHOD) {
            Temp result;
            result.value = RValue_Undefined();
            int32_t status = static_cast<CScriptRef*>(property.obj)
                                 ->Call(AsInstance(object), AsInstance(object), &result.value, 0, nullptr);
            if (status == 2) return JS_STATUS_EXCEPTION;
            if (IsPrimitiveKind(result.value.kind & KIND_MASK)) {
                RValue_CopyConstruct(out, &result.value);
                return JS_STATUS_OK;
            }
            continue;
        }
        // A value that is not a method is passed over; a kind outside these raises a runtime
        // error, and the loop also moves on.
        if (IsPrimitiveKind(k) || k == KIND_UNSET || k == KIND_OBJECT) continue;
        RuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
    }
    return JS_STATUS_FAILED;
}

// Numbers come back as reals whatever preferInteger says; only string text can give an int64,
// through hex parsing. A kind not listed leaves out unchanged and returns OK.
int JS_ToNumber(RValue* out, const RValue* value, bool preferInteger)
{
    switch (value->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: *out = RValue_Real(value->val); return JS_STATUS_OK;
    case KIND_INT32: *out = RValue_Real(value->v32); return JS_STATUS_OK;
    case KIND_INT64: *out = RValue_Real(static_cast<double>(value->v64)); return JS_STATUS_OK;
    case KIND_NULL:
    case KIND_UNDEFINED: *out = RValue_Real(0); return JS_STATUS_OK;
    case KIND_STRING:
        if (value->str == nullptr) return JS_STATUS_OK;
        return StringToNumber(out, value->str->text, preferInteger);
    case KIND_OBJECT: {
        // An instance object converts to its id instead of going through its methods.
        if (value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_INSTANCE) {
            *out = RValue_Real(Instance_GetId(AsInstance(value->obj)));
            return JS_STATUS_OK;
        }
        Temp primitive;
        int status = F_JS_ToPrimitive(&primitive.value, value, KIND_REAL);
        if (status != JS_STATUS_OK) return status;
        // Only a failed status from the repeated conversion is passed on; any other status reads
        // as OK.
        return JS_ToNumber(out, &primitive.value, preferInteger) == JS_STATUS_FAILED ? JS_STATUS_FAILED : JS_STATUS_OK;
    }
    default: return JS_STATUS_OK;
    }
}

// Numbers are spelled NaN, Infinity, -Infinity or 0 (negative zero included) before any
// formatting, and a failed FormatDouble gives NaN. Objects are made primitive with a string hint
// and then converted again.
int JS_ToString(RValue* out, const RValue* value)
{
    *out = RValue_Unset();
    switch (value->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: {
        double d = NumberOf(value);
        char buffer[256];
        const char* text = buffer;
        if (std::isnan(d))
            text = "NaN";
        else if (std::isinf(d))
            text = d > 0 ? "Infinity" : "-Infinity";
        else if (d == 0)
            text = "0";
        else if (FormatDouble(buffer, d, 0, sizeof buffer) == nullptr)
            text = "NaN";
        RValue_SetStringNoFree(out, text);
        return JS_STATUS_OK;
    }
    case KIND_STRING: RValue_CopyConstruct(out, value); return JS_STATUS_OK;
    case KIND_UNDEFINED: RValue_SetStringNoFree(out, "undefined"); return JS_STATUS_OK;
    case KIND_NULL: RValue_SetStringNoFree(out, "null"); return JS_STATUS_OK;
    case KIND_BOOL: RValue_SetStringNoFree(out, value->val == 0 ? "false" : "true"); return JS_STATUS_OK;
    case KIND_OBJECT: {
        Temp primitive;
        int status = F_JS_ToPrimitive(&primitive.value, value, KIND_STRING);
        if (status != JS_STATUS_OK) return status;
        return JS_ToString(out, &primitive.value);
    }
    default: RValue_SetStringNoFree(out, "[[unknown]]"); return JS_STATUS_OK;
    }
}

bool JS_ToBoolean(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case KIND_REAL: return !(value->val == 0 || std::isnan(value->val));
    case KIND_INT32: return value->v32 != 0;
    case KIND_INT64: return value->v64 != 0;
    // A missing string object or missing text counts as empty, so it is false.
    case KIND_STRING: return value->str != nullptr && value->str->text != nullptr && value->str->text[0] != '\0';
    case KIND_OBJECT: return true;
    case KIND_BOOL: return value->val != 0;
    case KIND_UNDEFINED:
    case KIND_NULL: return false;
    default:
        RuntimeError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->kind & KIND_MASK));
        return false;
    }
}

int JS_ToInt32(RValue* out, const RValue* value) { return ToInt32Like(out, value, true); }

int JS_ToUint32(RValue* out, const RValue* value) { return ToInt32Like(out, value, false); }

// Writes 1.0 or 0.0 to out. Values of the same kind compare directly; otherwise one side is
// converted and the comparison runs again. For example, true == "1" first turns true into 1, then
// "1" into 1, and gives 1.0.
int JS_AbstractEquals(double* out, const RValue* x, const RValue* y)
{
    uint32_t kx = x->kind & KIND_MASK;
    uint32_t ky = y->kind & KIND_MASK;
    if (kx == ky) {
        bool equal = false;
        switch (kx) {
        case KIND_UNDEFINED:
        case KIND_NULL: equal = true; break;
        case KIND_REAL:
        case KIND_BOOL: equal = x->val == y->val; break;
        case KIND_STRING: equal = std::strcmp(RValue_GetCString(x), RValue_GetCString(y)) == 0; break;
        case KIND_OBJECT: equal = x->obj == y->obj; break;
        default: break;
        }
        *out = equal ? 1.0 : 0.0;
        return JS_STATUS_OK;
    }
    if ((kx == KIND_UNDEFINED && ky == KIND_NULL) || (kx == KIND_NULL && ky == KIND_UNDEFINED)) {
        *out = 1.0;
        return JS_STATUS_OK;
    }
    // One side converted, then compared again.
    auto convertRight = [&](bool toPrimitive) {
        Temp converted;
        int status =
            toPrimitive ? F_JS_ToPrimitive(&converted.value, y, KIND_REAL) : JS_ToNumber(&converted.value, y, false);
        // A failed conversion is reported before its status is passed back; an exception status is
        // passed back without a report.
        if (status == JS_STATUS_FAILED)
            RuntimeError(toPrimitive ? "Failed to convert right-hand-side of == to a primitive."
                                     : "Failed to convert right-hand-side of == to a number.");
        if (status != JS_STATUS_OK) return status;
        return JS_AbstractEquals(out, x, &converted.value);
    };
    auto convertLeft = [&](bool toPrimitive) {
        Temp converted;
        int status =
            toPrimitive ? F_JS_ToPrimitive(&converted.value, x, KIND_REAL) : JS_ToNumber(&converted.value, x, false);
        if (status == JS_STATUS_FAILED)
            RuntimeError(toPrimitive ? "Failed to convert left-hand-side of == to a primitive."
                                     : "Failed to convert left-hand-side of == to a number.");
        if (status != JS_STATUS_OK) return status;
        return JS_AbstractEquals(out, &converted.value, y);
    };
    // Strings meet numbers as numbers, and a boolean on either side always becomes a number first.
    // Objects meet numbers or strings as primitives; any other mix is unequal.
    if (kx == KIND_REAL && ky == KIND_STRING) return convertRight(false);
    if (kx == KIND_STRING && ky == KIND_REAL) return convertLeft(false);
    if (kx == KIND_BOOL) return convertLeft(false);
    if (ky == KIND_BOOL) return convertRight(false);
    if ((kx == KIND_REAL || kx == KIND_STRING) && ky == KIND_OBJECT) return convertRight(true);
    if (kx == KIND_OBJECT && (ky == KIND_REAL || ky == KIND_STRING)) return convertLeft(true);
    *out = 0.0;
    return JS_STATUS_OK;
}

bool JS_StrictEquals(const RValue* x, const RValue* y)
{
    uint32_t kx = x->kind & KIND_MASK;
    uint32_t ky = y->kind & KIND_MASK;
    // Kinds must match, except that two kinds RValue_IsNumericKind accepts are compared by value
    // across kinds.
    if (kx != ky && !(RValue_IsNumericKind(kx) && RValue_IsNumericKind(ky))) return false;
    switch (kx) {
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        double a = NumberOf(x);
        double b = NumberOf(y);
        // NaN is unequal to everything, itself included.
        return !std::isnan(a) && !std::isnan(b) && a == b;
    }
    case KIND_STRING: return std::strcmp(RValue_GetCString(x), RValue_GetCString(y)) == 0;
    case KIND_OBJECT: return x->obj == y->obj;
    default: return false;
    }
}

int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst)
{
    Temp px;
    Temp py;
    int first = leftFirst ? F_JS_ToPrimitive(&px.value, x, KIND_REAL) : F_JS_ToPrimitive(&py.value, y, KIND_REAL);
    int second = JS_STATUS_OK;
    // The second conversion runs only when the first succeeded, and an exception from either one
    // wins over a failure.
    if (first == JS_STATUS_OK)
        second = leftFirst ? F_JS_ToPrimitive(&py.value, y, KIND_REAL) : F_JS_ToPrimitive(&px.value, x, KIND_REAL);
    if (first == JS_STATUS_EXCEPTION || second == JS_STATUS_EXCEPTION) return JS_STATUS_EXCEPTION;
    if (first != JS_STATUS_OK || second != JS_STATUS_OK) {
        RuntimeError("Comparison failed to convert left argument to primitive value.");
        return JS_STATUS_FAILED;
    }
    bool less;
    if (px.value.Kind() == KIND_STRING && py.value.Kind() == KIND_STRING) {
        const char* a = RValue_GetCString(&px.value);
        const char* b = RValue_GetCString(&py.value);
        size_t la = std::strlen(a);
        size_t lb = std::strlen(b);
        // Prefix cases come first: when b is a prefix of a (equal strings included), a is not
        // less; when a is a proper prefix of b, it is less. So "ab" < "abc" gives 1.0 and "abc" <
        // "ab" gives 0.0.
        if (lb <= la && std::memcmp(a, b, lb) == 0) {
            less = false;
        } else if (la <= lb && std::memcmp(a, b, la) == 0) {
            less = true;
        } else {
            less = true;
            for (;;) {
                if (*a == '\0' || *b == '\0') {
                    RuntimeError("I don't think we should get here...");
                    break;
                }
                // Otherwise the first differing code point decides, so "b" < "a" gives 0.0.
                int32_t ca = UTF8_GetChar(a);
                int32_t cb = UTF8_GetChar(b);
                if (ca != cb) {
                    less = ca < cb;
                    break;
                }
            }
        }
    } else {
        Temp nx;
        Temp ny;
        nx.value = RValue_Real(0);
        ny.value = RValue_Real(0);
        JS_ToNumber(&nx.value, &px.value, false);
        JS_ToNumber(&ny.value, &py.value, false);
        double a = NumberOf(&nx.value);
        double b = NumberOf(&ny.value);
        if (std::isnan(a) || std::isnan(b)) {
            *out = RValue_Undefined();
            return JS_STATUS_OK;
        }
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The infinities are settled explicitly before the plain comparison, and equal values are
        // never less.
        if (a == b || a == inf)
            less = false;
        else if (b == inf)
            less = true;
        else if (b == -inf)
            less = false;
        else if (a == -inf)
            less = true;
        else
            less = a < b;
    }
    *out = RValue_Real(less ? 1.0 : 0.0);
    return JS_STATUS_OK;
}

// Looks the name up, then reads an accessor through its getter; undefined and unset results are
// returned as found.
void JS_GetProperty(VTObjectBase* object, RValue* out, const char* name)
{
    JS_LookupProperty(object, out, name);
    uint32_t k = out->kind & KIND_MASK;
    if (out->kind == KIND_UNDEFINED || out->kind == KIND_UNSET) return;
    if (k == KIND_MASK || JS_IsAccessorObject(out)) EvaluateAccessor(object, out);
}
