// Script values to and from the bytes of a buffer's data types: the
// conversions of the typed writes, reads, peeks, pokes and fills. Reals take
// an inline path; every other kind goes through the argument readers, which
// raise their runtime errors for kinds they cannot convert.
#pragma once
#include "core/BuiltinArgs.h"
#include "core/RValue.h"
#include "data/Buffer.h"

#include <cstdint>
#include <cstring>

// A real, integer or boolean: the kinds whose conversion to any numeric data
// type neither raises an error nor runs game code.
[[gnu::always_inline]] inline bool BufferValue_IsPlainNumber(const RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
}

inline int32_t BufferValue_ToInt32(const RValue* v)
{
    if ((v->kind & KIND_MASK) == KIND_REAL) return static_cast<int32_t>(static_cast<uint64_t>(Double_ToInt64(v->val)));
    return VTGetInt32(v, 0);
}

inline uint32_t BufferValue_ToUint32(const RValue* v)
{
    if ((v->kind & KIND_MASK) == KIND_REAL) {
        if (v->val < 0) return static_cast<uint32_t>(Double_ToInt32(v->val));
        return static_cast<uint32_t>(static_cast<uint64_t>(Double_ToInt64(v->val)));
    }
    return VTGetUint32(v, 0);
}

inline double BufferValue_ToReal(const RValue* v)
{
    if ((v->kind & KIND_MASK) == KIND_REAL) return v->val;
    return VTGetReal(v, 0);
}

template <typename T>
inline int32_t BufferValue_Put(uint8_t* at, T v)
{
    std::memcpy(at, &v, sizeof(T));
    return sizeof(T);
}

// Stores a value of a numeric data type at `at`, which has room for its
// bytes; the byte count, or 0 (nothing stored) for the string types and
// unknown types. With signedRule, u16 and u32 take the signed 32-bit
// conversion (the fill rule).
[[gnu::always_inline]] inline int32_t BufferValue_PutNumber(uint8_t* at, int32_t dataType, const RValue* value,
                                                            bool signedRule)
{
    switch (dataType) {
    case BUFFER_U8:
    case BUFFER_S8: return BufferValue_Put<uint8_t>(at, static_cast<uint8_t>(BufferValue_ToInt32(value)));
    case BUFFER_U16:
        return BufferValue_Put<uint16_t>(
            at, static_cast<uint16_t>(signedRule ? uint32_t(BufferValue_ToInt32(value)) : BufferValue_ToUint32(value)));
    case BUFFER_S16: return BufferValue_Put<uint16_t>(at, static_cast<uint16_t>(BufferValue_ToInt32(value)));
    case BUFFER_U32:
        return BufferValue_Put<uint32_t>(
            at, signedRule ? uint32_t(BufferValue_ToInt32(value)) : BufferValue_ToUint32(value));
    case BUFFER_S32: return BufferValue_Put<int32_t>(at, BufferValue_ToInt32(value));
    case BUFFER_F16: return BufferValue_Put<uint16_t>(at, Buffer_FloatToHalf(BufferValue_ToReal(value)));
    case BUFFER_F32:
        return BufferValue_Put<float>(
            at, (value->kind & KIND_MASK) == KIND_REAL ? static_cast<float>(value->val) : VTGetFloat(value, 0));
    case BUFFER_F64: return BufferValue_Put<double>(at, BufferValue_ToReal(value));
    case BUFFER_BOOL: return BufferValue_Put<uint8_t>(at, VTGetBool(value, 0) ? 1 : 0);
    case BUFFER_U64: return BufferValue_Put<int64_t>(at, RValue_ToInt64(value));
    default: return 0;
    }
}

// The bytes of one value: `length` bytes at `data`, which points into
// `bytes` or, for the string types, at the text (valid until the argument
// scratch area is rewound).
struct BufferValue {
    uint8_t bytes[8];
    const uint8_t* data = bytes;
    int32_t length = 0;

    // False for a data type outside 1..13.
    bool Encode(int32_t dataType, const RValue* value, bool signedRule)
    {
        if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
            const char* text = VTGetString(value, 0);
            if (text == nullptr) return false;
            data = reinterpret_cast<const uint8_t*>(text);
            const size_t n = std::strlen(text) + (dataType == BUFFER_STRING ? 1 : 0);
            length = n > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
            return true;
        }
        length = BufferValue_PutNumber(bytes, dataType, value, signedRule);
        return length > 0;
    }
};

// Releases *out and stores v in it.
inline void BufferValue_Store(RValue* out, const RValue& v)
{
    if (RValue_IsRefKind(out->kind) || (out->kind & KIND_MASK) == KIND_PTR) RValue_Free(out);
    std::memcpy(static_cast<void*>(out), &v, sizeof(RValue));
}

// BufferValue_Store of a number: over a value of the same kind word (and
// so one that holds nothing), only the number is written.
inline void BufferValue_StoreNumber(RValue* out, const RValue& v)
{
    uint64_t held, wanted;
    std::memcpy(&held, reinterpret_cast<const char*>(out) + 8, 8);
    std::memcpy(&wanted, reinterpret_cast<const char*>(&v) + 8, 8);
    if (held == wanted) {
        std::memcpy(static_cast<void*>(out), &v, 8);
        return;
    }
    BufferValue_Store(out, v);
}

template <typename T>
inline T BufferValue_Get(const uint8_t* at)
{
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

// Decodes a value of a numeric data type at `at` into its result kind in *v
// (a new value: nothing held is released); the byte count, or 0 (*v
// untouched) for the string types and unknown types.
[[gnu::always_inline]] inline int32_t BufferValue_DecodeNumber(const uint8_t* at, int32_t dataType, RValue* v)
{
    // A raw copy: *v holds nothing to release or count.
    const auto set = [v](const RValue& x, int32_t n) {
        std::memcpy(static_cast<void*>(v), &x, sizeof(RValue));
        return n;
    };
    switch (dataType) {
    case BUFFER_U8: return set(RValue_Int32(at[0]), 1);
    case BUFFER_S8: return set(RValue_Int32(BufferValue_Get<int8_t>(at)), 1);
    case BUFFER_U16: return set(RValue_Int32(BufferValue_Get<uint16_t>(at)), 2);
    case BUFFER_S16: return set(RValue_Int32(BufferValue_Get<int16_t>(at)), 2);
    case BUFFER_U32: return set(RValue_Int64(BufferValue_Get<uint32_t>(at)), 4);
    case BUFFER_S32: return set(RValue_Int32(BufferValue_Get<int32_t>(at)), 4);
    case BUFFER_F16: return set(RValue_Real(Buffer_HalfToFloat(BufferValue_Get<uint16_t>(at))), 2);
    case BUFFER_F32: return set(RValue_Real(BufferValue_Get<float>(at)), 4);
    case BUFFER_F64: return set(RValue_Real(BufferValue_Get<double>(at)), 8);
    case BUFFER_BOOL: return set(RValue_Int32(at[0] != 0 ? 1 : 0), 1);
    case BUFFER_U64: return set(RValue_Int64(BufferValue_Get<int64_t>(at)), 8);
    default: return 0;
    }
}

// BufferValue_DecodeNumber into *out, releasing what it held first.
[[gnu::always_inline]] inline int32_t BufferValue_GetNumber(const uint8_t* at, int32_t dataType, RValue* out)
{
    RValue v;
    const int32_t n = BufferValue_DecodeNumber(at, dataType, &v);
    if (n != 0) BufferValue_StoreNumber(out, v);
    return n;
}

// Releases *out and stores a string of the bytes.
void BufferValue_StoreString(RValue* out, const uint8_t* bytes, int32_t length);
