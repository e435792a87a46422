// The binary form of a value, used by saved games and global-variable
// saving: the kind word (u32), then by kind a double (Real, Bool), the text
// (String), a count and the elements (Array), a 64-bit payload (Ptr, Int64)
// or an int32 (Int32); every other kind is the word alone.
//
// Written and read through a binary buffer's typed access: any buffer class
// with Write(dataType, RValue*) and Read(dataType, RValue*) returning 0 on
// success serves.
#pragma once
#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/RValue.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace rvalue_binary {

// Buffer data types of the binary form.
constexpr int kU32 = 5;
constexpr int kS32 = 6;
constexpr int kF64 = 9;
constexpr int kString = 11;
constexpr int kU64 = 12;

// Arrays nested deeper than this are refused when read: a damaged or crafted
// file must not exhaust the stack.
constexpr int kMaxReadDepth = 1000;

}  // namespace rvalue_binary

template <typename Buffer>
void RValue_WriteToBuffer(const RValue* v, Buffer* buffer)
{
    using namespace rvalue_binary;
    RValue word = RValue_Real(static_cast<double>(v->kind));
    buffer->Write(kU32, &word);
    switch (v->kind) {  // the whole word: marked values match no kind
    case KIND_REAL:
    case KIND_BOOL: {
        RValue d = RValue_Real(v->val);
        buffer->Write(kF64, &d);
        break;
    }
    case KIND_STRING: {
        RValue text = *v;  // borrowed, not counted
        if (text.str == nullptr) {
            text = RValue_Undefined();
            RValue_SetString(&text, "");
            buffer->Write(kString, &text);
            RValue_Free(&text);
        } else {
            buffer->Write(kString, &text);
        }
        break;
    }
    case KIND_ARRAY: {
        // An array value without a record is written as an empty array, so
        // that the reader can read it back.
        int32_t n = v->arr != nullptr ? v->arr->length : 0;
        RValue count = RValue_Int32(n);
        buffer->Write(kS32, &count);
        for (int32_t i = 0; i < n; ++i)
            RValue_WriteToBuffer(&v->arr->items[i], buffer);
        break;
    }
    case KIND_PTR:
    case KIND_INT64: {
        RValue payload = RValue_Int64(v->v64);
        buffer->Write(kU64, &payload);
        break;
    }
    case KIND_INT32: {
        RValue n = RValue_Int32(v->v32);
        buffer->Write(kS32, &n);
        break;
    }
    default: break;
    }
}

// Reads one value into out (fresh storage). False, with out Undefined, when
// the buffer ends early, holds a negative count or nests arrays too deeply.
// Pointer payloads come back null: an address from a file is never a live
// pointer.
template <typename Buffer>
bool RValue_Deserialise(RValue* out, Buffer* buffer, int depth = 0)
{
    using namespace rvalue_binary;
    out->v64 = 0;
    out->flags = 0;
    out->kind = KIND_UNDEFINED;
    RValue word = RValue_Undefined();
    if (buffer->Read(kS32, &word) != 0) return false;
    auto kind = static_cast<uint32_t>(RValue_ToInt64(&word));
    RValue_Free(&word);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: {
        RValue d = RValue_Undefined();
        if (buffer->Read(kF64, &d) != 0) return false;
        *out = RValue_Real(RValue_ToReal(&d));
        out->kind = kind;
        return true;
    }
    case KIND_STRING: {
        RValue text = RValue_Undefined();
        if (buffer->Read(kString, &text) != 0 || text.Kind() != KIND_STRING) {
            RValue_Free(&text);
            return false;
        }
        *out = text;
        RValue_Free(&text);
        return true;
    }
    case KIND_ARRAY: {
        if (depth >= kMaxReadDepth) return false;
        RValue count = RValue_Undefined();
        if (buffer->Read(kS32, &count) != 0) return false;
        int64_t n = RValue_ToInt64(&count);
        if (n < 0) return false;
        std::vector<RValue> elements;
        bool complete = true;
        for (int64_t i = 0; i < n; ++i) {
            RValue element;
            if (!RValue_Deserialise(&element, buffer, depth + 1)) {
                complete = false;
                break;
            }
            elements.push_back(element);
        }
        RefDynamicArrayOfRValue* array = Array_New();
        if (complete && !elements.empty() && array->Grow(static_cast<int64_t>(elements.size()))) {
            // The elements move into the record with their references.
            std::memcpy(static_cast<void*>(array->items), elements.data(), elements.size() * sizeof(RValue));
            elements.clear();
        }
        for (RValue& e : elements)
            RValue_Free(&e);
        out->v64 = 0;
        out->arr = array;
        out->kind = KIND_ARRAY;
        return complete;
    }
    case KIND_PTR:
    case KIND_INT64: {
        RValue payload = RValue_Undefined();
        if (buffer->Read(kU64, &payload) != 0) return false;
        int64_t bits = RValue_ToInt64(&payload);
        if (kind == KIND_PTR)
            *out = RValue_Ptr(nullptr);
        else
            *out = RValue_Int64(bits);
        return true;
    }
    case KIND_INT32: {
        RValue n = RValue_Undefined();
        if (buffer->Read(kS32, &n) != 0) return false;
        *out = RValue_Int32(RValue_ToInt32(&n));
        return true;
    }
    default: out->kind = kind; return true;
    }
}
