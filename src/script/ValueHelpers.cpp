/*
 * Text helpers allocate through the memory manager, so their results are freed with it.
 * VM_DecodeOperand reads a bytecode immediate by its data type code, writes the value without
 * releasing what it held, and returns the position past the operand's bytes. Console output is
 * formatted into a fixed stack buffer first.
 */
#include "script/ValueHelpers.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValueText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char* String_Concat(const char* a, const char* b)
{
    if (a == nullptr) return String_Duplicate(b);
    if (b == nullptr) return String_Duplicate(a);
    size_t la = std::strlen(a);
    size_t lb = std::strlen(b);
    auto* text = static_cast<char*>(MemoryManager::Alloc(la + lb + 1, __FILE__, __LINE__, false));
    if (text == nullptr) return nullptr;
    std::memcpy(text, a, la);
    // Copying lb + 1 bytes carries b's terminator, so no separate zero is written; "ab" and "c"
    // fill 4 bytes.
    std::memcpy(text + la, b, lb + 1);
    return text;
}

void RValue_SetStringFromRecord(RValue* value, RefString* stored)
{
    // The old value is released before it is overwritten, and the stored record then gains one
    // reference that this value owns.
    RValue_Free(value);
    value->v64 = 0;
    value->flags = 0;
    value->kind = KIND_STRING;
    value->str = stored;
    if (stored != nullptr) ++stored->refCount;
}

char* Value_ToNewText(const RValue* value, int initialSize)
{
    // A non-positive size hint becomes 1 before the text is built; the result is a duplicate of
    // the built text.
    ValueText text(initialSize > 0 ? initialSize : 1);
    text.Append(value);
    return String_Duplicate(text.c_str());
}

int32_t String_BoundedLength(const char* bytes, int32_t maximum)
{
    if (bytes == nullptr || maximum <= 0) return 0;
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(maximum));
    // With no zero within maximum bytes the answer is maximum: "abc" with maximum 2 gives 2.
    return zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - bytes) : maximum;
}

const char* String_Empty() { return ""; }

namespace {

// The destination is stack storage of the interpreter: set, not assigned.
void Set(RValue* value, const RValue& v) { std::memcpy(static_cast<void*>(value), &v, sizeof(RValue)); }

}  // namespace

// Types 7 and 8 and unknown codes leave value as it was and return operand unchanged; type 9 sets
// undefined and also consumes no bytes.
const uint8_t* VM_DecodeOperand(RValue* value, int dataType, const uint8_t* operand)
{
    switch (dataType) {
    case 0: {
        double d;
        std::memcpy(&d, operand, 8);
        Set(value, RValue_Real(d));
        return operand + 8;
    }
    case 1: {
        float f;
        std::memcpy(&f, operand, 4);
        Set(value, RValue_Real(f));
        return operand + 4;
    }
    case 2: {
        int32_t n;
        std::memcpy(&n, operand, 4);
        Set(value, RValue_Real(n));
        return operand + 4;
    }
    case 3: {
        int64_t n;
        std::memcpy(&n, operand, 8);
        Set(value, RValue_Real(static_cast<double>(n)));
        return operand + 8;
    }
    case 4: {
        int32_t n;
        std::memcpy(&n, operand, 4);
        Set(value, RValue_Bool(n != 0));
        return operand + 4;
    }
    // Type 5 is a whole 16-byte value, copied raw with no reference taken.
    case 5: std::memcpy(static_cast<void*>(value), operand, 16); return operand + 16;
    case 6: {
        // The payload is the 8 bytes as they stand (a string record of the code).
        value->flags = 0;
        value->kind = KIND_STRING;
        std::memcpy(&value->v64, operand, 8);
        return operand + 8;
    }
    case 9: Set(value, RValue_Undefined()); return operand;
    default: return operand;
    }
}

void Extension_DebugConsoleOutput(const char* format, ...)
{
    if (format == nullptr) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_DebugConsole->Output("%s", text);
}
