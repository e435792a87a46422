// RValue: the one value type of the script world (variables, members, array
// elements, builtin arguments and results, constants), and RefString, the
// reference-counted text behind string values.
//
// Ownership: a String value holds one reference to its RefString; an Array
// value holds one counted reference to its array record (the record itself is
// freed only by the collector); an Object value holds no count (the collector
// owns every object). Values are released explicitly (RValue_Free) before
// they are overwritten.
//
// Copying: the copy constructor is a raw 16-byte move that takes no
// reference (arguments and stack temporaries are passed that way); the
// assignment operator is the counted script assignment. Use RValue_CopyRef /
// RValue_CopyConstruct for a counted copy into fresh storage.
//
// Construction: a value made without an initial value (a member, an element
// of an array made with new, a resized vector) is undefined, never whatever
// its memory held, so the first counted assignment releases nothing. Raw
// blocks from the allocator get no constructor: write them with memcpy or
// take them cleared.
#pragma once
#include <cstddef>
#include <cstdint>

class VTObjectBase;
class RefDynamicArrayOfRValue;
struct RefString;

// Kind numbers: part of the binary value form and of the extension interface.
enum RValueKind : uint32_t {
    KIND_REAL = 0,
    KIND_STRING = 1,
    KIND_ARRAY = 2,
    KIND_PTR = 3,
    KIND_VEC3 = 4,
    KIND_UNDEFINED = 5,
    KIND_OBJECT = 6,
    KIND_INT32 = 7,
    KIND_VEC4 = 8,
    KIND_VEC44 = 9,
    KIND_INT64 = 10,
    KIND_ACCESSOR = 11,
    KIND_NULL = 12,
    KIND_BOOL = 13,
    KIND_ITERATOR = 14,
    KIND_UNSET = 0x00FFFFFF,
};

constexpr uint32_t KIND_MASK = 0x00FFFFFF;          // the kind proper; the high byte carries markers
constexpr uint32_t KIND_MARK_DS_LIST = 0x40000000;  // containers mark a nested list
constexpr uint32_t KIND_MARK_DS_MAP = 0x80000000;   // containers mark a nested map

// Attribute flags of a value held as a struct member, and the owned-pointer bit.
constexpr uint32_t RVFLAG_ENUMERABLE = 0x1;
constexpr uint32_t RVFLAG_CONFIGURABLE = 0x2;
constexpr uint32_t RVFLAG_WRITABLE = 0x4;
constexpr uint32_t RVFLAG_OWNED_PTR = 0x8;

struct RValue {
    union {
        double val;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RefString* str;
        RefDynamicArrayOfRValue* arr;
        VTObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;

    uint32_t Kind() const { return kind & KIND_MASK; }

    // Undefined until something is stored (see Construction above).
    constexpr RValue() : v64(0), flags(0), kind(KIND_UNDEFINED) {}
    RValue(const RValue&) = default;  // raw move, no reference taken (see header comment)

    // Counted assignment: releases this value and takes a reference to src.
    RValue& operator=(const RValue& src);

    // Script arithmetic, in place; see RValueOps.cpp for the kind tables.
    RValue& operator+=(const RValue& right);
    RValue& operator-=(const RValue& right);
    RValue& operator*=(const RValue& right);
    RValue& operator/=(const RValue& right);
    // += of an int32: integers keep their kind (wrapping).
    RValue& AddInt(int32_t n);
};
class StateFields;
// A value held in a module's state: its kind, and a number as it is.
void WriteStateFields(StateFields& out, const RValue& value);
static_assert(sizeof(RValue) == 16, "RValue is copied as 16 bytes everywhere");

// Reference kinds (String, Array, Object) are the bits of 0x46; numeric kinds
// (Real, Int32, Int64, Bool) the bits of 0x2481.
inline bool RValue_IsRefKind(uint32_t kindWord) { return ((0x46u >> (kindWord & 31)) & 1u) != 0; }
inline bool RValue_IsNumericKind(uint32_t kindWord)
{
    uint32_t k = kindWord & KIND_MASK;
    return k < 32 && ((0x2481u >> k) & 1u) != 0;
}

// Double to integer as the x86 conversion does: toward zero, and the lowest
// value of the width for NaN and everything out of range (never undefined
// behaviour).
inline int32_t Double_ToInt32(double d)
{
    return (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
}
inline int64_t Double_ToInt64(double d)
{
    return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? static_cast<int64_t>(d) : INT64_MIN;
}

inline RValue RValue_Real(double d)
{
    RValue v;
    v.v64 = 0;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}
inline RValue RValue_Bool(bool b)
{
    RValue v;
    v.v64 = 0;
    v.val = b ? 1.0 : 0.0;
    v.flags = 0;
    v.kind = KIND_BOOL;
    return v;
}
inline RValue RValue_Int32(int32_t n)
{
    RValue v;
    v.v64 = 0;
    v.v32 = n;
    v.flags = 0;
    v.kind = KIND_INT32;
    return v;
}
inline RValue RValue_Int64(int64_t n)
{
    RValue v;
    v.v64 = n;
    v.flags = 0;
    v.kind = KIND_INT64;
    return v;
}
inline RValue RValue_Ptr(void* p)
{
    RValue v;
    v.v64 = 0;
    v.ptr = p;
    v.flags = 0;
    v.kind = KIND_PTR;
    return v;
}
inline RValue RValue_Undefined()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    return v;
}
inline RValue RValue_Unset()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNSET;
    return v;
}
inline RValue RValue_Null()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_NULL;
    return v;
}
inline RValue RValue_Object(VTObjectBase* o)
{
    RValue v;
    v.v64 = 0;
    v.obj = o;
    v.flags = 0;
    v.kind = KIND_OBJECT;
    return v;
}

// The text behind a String value. `length` is the byte length at creation.
struct RefString {
    char* text;
    int32_t refCount;
    int32_t length;

    // A new record with refCount 1 holding a copy of text (null stays null).
    static RefString* Create(const char* text);
    // A new record with refCount 1 and an uninitialised text of n bytes plus
    // the terminator (for concatenation); n must be >= 0.
    static RefString* CreateSized(int32_t n);
    // Drops one reference; frees at zero (other threads: core/StringRelease.h).
    void Release();
};

// The string lock ("MemoryManagerMutex", distinct from the memory manager's
// own lock of that name), made at start-up; releases need not take it.
void StringLock_Create();
void StringLock_Enter();
void StringLock_Leave();

// Completes a copy whose kind, flags and payload are already in dst: takes
// the reference of a String, Array or Object payload.
void RValue_CopyRef(RValue* dst, const RValue* src);
// A counted copy into storage that holds nothing.
void RValue_CopyConstruct(RValue* dst, const RValue* src);
// Releases dst, then a counted copy of src (the extension interface's copy).
void RValue_Copy(RValue* dst, const RValue* src);
// Releases the payload; kind and flags are left for the caller to overwrite.
void RValue_Free(RValue* v);
// Releases v and makes it Undefined.
inline void RValue_Clear(RValue* v)
{
    if (RValue_IsRefKind(v->kind) || (v->kind & KIND_MASK) == KIND_PTR) RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

// Releases a value when the scope ends, also when an exception passes.
class RValueRelease {
public:
    explicit RValueRelease(RValue& value) : m_value(value) {}
    ~RValueRelease() { RValue_Free(&m_value); }
    RValueRelease(const RValueRelease&) = delete;
    RValueRelease& operator=(const RValueRelease&) = delete;

private:
    RValue& m_value;
};

void RValue_SetString(RValue* v, const char* text);
void RValue_SetStringNoFree(RValue* v, const char* text);
// The text of a String value; "" for every other kind and for a missing text.
const char* RValue_GetCString(const RValue* v);
// The typeof text of the value's kind ("number", "string", ...).
const char* RValue_KindName(const RValue* v);
// The low 24 bits of the kind word.
inline uint32_t RValue_Kind(const RValue* v) { return v->kind & KIND_MASK; }

// Small operations used by compiled code: each applies one operator to a
// copy of v (or to v in place) with a temporary Real.
RValue RValue_MultiplyReal(const RValue* v, double d);
RValue RValue_DivideReal(const RValue* v, double d);
RValue RValue_SubtractReal(const RValue* v, double d);
RValue RValue_SubtractFloat(const RValue* v, float f);
RValue RValue_SubtractInt(const RValue* v, int32_t n);
RValue RValue_MultiplyInt(const RValue* v, int32_t n);
void RValue_AddReal(RValue* v, double d);
bool RValue_LessEqualInt(const RValue* v, int32_t n);
bool RValue_LessInt(const RValue* v, int32_t n);
