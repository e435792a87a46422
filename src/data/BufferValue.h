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

// The bytes of one value: `length` bytes at `data`, which points into
// `bytes` or, for the string types, at the text (valid until the argument
// scratch area is rewound).
struct BufferValue {
    uint8_t bytes[8];
    const uint8_t* data = bytes;
    int32_t length = 0;

    // False for a data type outside 1..13. With signedRule, u16 and u32 take
    // the signed 32-bit conversion (the fill rule).
    bool Encode(int32_t dataType, const RValue* value, bool signedRule)
    {
        switch (dataType) {
        case BUFFER_U8:
        case BUFFER_S8: return Put<uint8_t>(static_cast<uint8_t>(BufferValue_ToInt32(value)));
        case BUFFER_U16:
            return Put<uint16_t>(
                static_cast<uint16_t>(signedRule ? uint32_t(BufferValue_ToInt32(value)) : BufferValue_ToUint32(value)));
        case BUFFER_S16: return Put<uint16_t>(static_cast<uint16_t>(BufferValue_ToInt32(value)));
        case BUFFER_U32:
            return Put<uint32_t>(signedRule ? uint32_t(BufferValue_ToInt32(value)) : BufferValue_ToUint32(value));
        case BUFFER_S32: return Put<int32_t>(BufferValue_ToInt32(value));
        case BUFFER_F16: return Put<uint16_t>(Buffer_FloatToHalf(BufferValue_ToReal(value)));
        case BUFFER_F32:
            return Put<float>((value->kind & KIND_MASK) == KIND_REAL ? static_cast<float>(value->val)
                                                                     : VTGetFloat(value, 0));
        case BUFFER_F64: return Put<double>(BufferValue_ToReal(value));
        case BUFFER_BOOL: return Put<uint8_t>(VTGetBool(value, 0) ? 1 : 0);
        case BUFFER_U64: return Put<int64_t>(RValue_ToInt64(value));
        case BUFFER_STRING:
        case BUFFER_TEXT: {
            const char* text = VTGetString(value, 0);
            if (text == nullptr) return false;
            data = reinterpret_cast<const uint8_t*>(text);
            const size_t n = std::strlen(text) + (dataType == BUFFER_STRING ? 1 : 0);
            length = n > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
            return true;
        }
        default: return false;
        }
    }

private:
    template <typename T>
    bool Put(T v)
    {
        std::memcpy(bytes, &v, sizeof(T));
        length = sizeof(T);
        return true;
    }
};

// Releases *out and stores v in it.
inline void BufferValue_Store(RValue* out, const RValue& v)
{
    if (RValue_IsRefKind(out->kind) || (out->kind & KIND_MASK) == KIND_PTR) RValue_Free(out);
    std::memcpy(static_cast<void*>(out), &v, sizeof(RValue));
}
// Releases *out and stores a string of the bytes.
void BufferValue_StoreString(RValue* out, const uint8_t* bytes, int32_t length);
// Decodes the bytes of a numeric data type into its result kind.
void BufferValue_Decode(int32_t dataType, const uint8_t* bytes, RValue* out);
