/*
 * Builds the text form of values into a growable NUL-terminated block, described by a cursor, base
 * and capacity triple and grown through the memory manager. RValue_AppendString chooses the output
 * by the value's kind. Arrays and objects call back into it for their contents, and strings are
 * quoted while any container is open. A shared, address-sorted recursion guard holds the
 * containers currently being printed, so a container met again inside itself prints a warning. The
 * guard is emptied when an outermost print call starts, and each push is popped on the way out,
 * even when an exception passes through. ValueText and TextBuffer_AppendValue wrap the triple for
 * callers.
 */
#include "core/RValueText.h"

#include "core/Array.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/NumberText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct RValueTextState {
    // Printing state (main thread): nesting of the print calls, nesting of the
    // containers being printed, and the containers on the way (sorted).
    int printDepth = 0;
    // Above 0 while an array or struct is being printed; RValue_AppendString then quotes strings.
    int containerDepth = 0;
    // Ascending by address; guardCount entries are used out of guardCapacity slots.
    const void** guard = nullptr;
    int guardCount = 0;
    int guardCapacity = 0;
};
RValueTextState s_state;
KILN_STATE_TYPE(RValueTextState, printDepth, containerDepth, guard, guardCount, guardCapacity)

struct DepthScope {
    int& depth;
    explicit DepthScope(int& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
};

// Makes room for `more` bytes plus the NUL after them. Capacity doubles, or grows to need + 1 when
// doubling falls short. Example: capacity 16, 10 used, 20 more gives need 31; 32 is not above 32,
// so the new capacity is 32. The triple only changes on success, and false means the caller drops
// its bytes.
bool Reserve(char** cursor, char** base, int* capacity, int64_t more)
{
    int64_t used = (*base != nullptr) ? (*cursor - *base) : 0;
    int64_t need = used + 1 + more;
    // A null base always allocates, whatever capacity says.
    if (*base != nullptr && *capacity >= need) return true;
    int64_t grown = static_cast<int64_t>(*capacity) * 2;
    int64_t newCapacity = grown > need + 1 ? grown : need + 1;
    if (newCapacity > INT32_MAX) return false;
    auto* block =
        static_cast<char*>(MemoryManager::ReAlloc(*base, static_cast<uint64_t>(newCapacity), __FILE__, __LINE__));
    if (block == nullptr) return false;
    *cursor = block + used;
    *base = block;
    *capacity = static_cast<int>(newCapacity);
    return true;
}

void AppendBytes(char** cursor, char** base, int* capacity, const char* text, size_t n)
{
    // Text that cannot get room is dropped silently.
    if (!Reserve(cursor, base, capacity, static_cast<int64_t>(n))) return;
    // The NUL written after the text sits at the cursor, so the next append overwrites it.
    std::memcpy(*cursor, text, n);
    *cursor += n;
    **cursor = '\0';
}

// Quote characters inside the text are not escaped.
void AppendQuoted(char** cursor, char** base, int* capacity, const char* text)
{
    AppendBytes(cursor, base, capacity, "\"", 1);
    AppendBytes(cursor, base, capacity, text, std::strlen(text));
    AppendBytes(cursor, base, capacity, "\"", 1);
}

// NaN and the infinities get fixed words. Whole values inside the int64 range print as integers,
// so 3.0 gives "3", and other values go through FormatFixed with 2 places.
void AppendReal(char** cursor, char** base, int* capacity, double d)
{
    char text[400];
    if (std::isnan(d)) {
        std::strcpy(text, "NaN");
    } else if (std::isinf(d)) {
        std::strcpy(text, d < 0 ? "-inf" : "inf");
    } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
               d == static_cast<double>(static_cast<int64_t>(d))) {
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(d));
    } else {
        FormatFixed(text, sizeof text, d, 2);
    }
    AppendBytes(cursor, base, capacity, text, std::strlen(text));
}

// The member value of `slot` on the object or up its prototype chain,
// without creating anything.
RValue* LookupMember(VTObjectBase* object, int slot)
{
    // Objects without a member map are passed over instead of ending the walk, and the first hit
    // wins, so an own member hides the same name on a prototype.
    for (VTObjectBase* o = object; o != nullptr; o = o->prototype) {
        if (o->memberMap == nullptr) continue;
        RValue* member = o->FindOwnMember(slot);
        if (member != nullptr) return member;
    }
    return nullptr;
}

// Prints "[ " then the elements separated by commas then " ]"; for example 1 and "x" give [ 1,"x"
// ], with the string quoted because containerDepth is above 0. A null array prints the recursion
// warning.
void AppendArray(char** cursor, char** base, int* capacity, const RValue* value)
{
    DepthScope containers(s_state.containerDepth);
    RefDynamicArrayOfRValue* array = value->arr;
    if (array == nullptr || RecursionGuard_Contains(array)) {
        AppendQuoted(cursor, base, capacity, "Warning: recursive array found");
        return;
    }
    int position = RecursionGuard_Push(array);
    AppendBytes(cursor, base, capacity, "[ ", 2);
    RValue element = RValue_Undefined();
    try {
        for (int32_t i = 0; i < array->length; ++i) {
            if (i > 0) AppendBytes(cursor, base, capacity, ",", 1);
            Array_GetElement(&element, const_cast<RValue*>(value), nullptr, i, false, false);
            RValue_AppendString(cursor, base, capacity, &element);
        }
    } catch (...) {
        RValue_Free(&element);
        RecursionGuard_Pop(position, array);
        throw;
    }
    RValue_Free(&element);
    AppendBytes(cursor, base, capacity, " ]", 2);
    RecursionGuard_Pop(position, array);
}

// Prints the result of calling the object's own or inherited toString with no arguments. A missing
// or non-callable toString, or a result that is not a non-null string, appends nothing.
void AppendObject(char** cursor, char** base, int* capacity, VTObjectBase* object)
{
    if (object == nullptr) {
        AppendBytes(cursor, base, capacity, "null", 4);
        return;
    }
    DepthScope containers(s_state.containerDepth);
    if (RecursionGuard_Contains(object)) {
        AppendQuoted(cursor, base, capacity, "Warning: recursive struct found");
        return;
    }
    int position = RecursionGuard_Push(object);
    RValue result = RValue_Undefined();
    try {
        // A negative slot means the name was never registered, so there is nothing to look up.
        int slot = Variable_FindName("toString");
        RValue* method = slot >= 0 ? LookupMember(object, slot) : nullptr;
        if (method != nullptr && JS_IsCallable(method)) {
            Method_CallValue(object, &result, method, 0, nullptr);
            if ((result.kind & KIND_MASK) == KIND_STRING && result.str != nullptr && result.str->text != nullptr)
                AppendBytes(cursor, base, capacity, result.str->text, std::strlen(result.str->text));
        }
    } catch (...) {
        RValue_Free(&result);
        RecursionGuard_Pop(position, object);
        throw;
    }
    RValue_Free(&result);
    RecursionGuard_Pop(position, object);
}

}  // namespace

// A null text appends nothing.
void Text_Append(char** cursor, char** base, int* capacity, const char* text)
{
    if (text == nullptr) return;
    AppendBytes(cursor, base, capacity, text, std::strlen(text));
}

void RValue_AppendString(char** cursor, char** base, int* capacity, const RValue* value)
{
    // An outermost call starts from an empty guard, so entries left by an interrupted earlier
    // print cannot raise false recursion warnings.
    if (s_state.printDepth == 0) s_state.guardCount = 0;
    DepthScope calls(s_state.printDepth);

    // Scratch space for the integer and pointer forms.
    char text[64];
    switch (value->kind & KIND_MASK) {
    case KIND_REAL: AppendReal(cursor, base, capacity, value->val); break;
    case KIND_STRING: {
        const char* s = RValue_GetCString(value);
        if (s_state.containerDepth > 0)
            AppendQuoted(cursor, base, capacity, s);
        else
            AppendBytes(cursor, base, capacity, s, std::strlen(s));
        break;
    }
    case KIND_ARRAY: AppendArray(cursor, base, capacity, value); break;
    case KIND_PTR:
        if (value->ptr == nullptr) {
            AppendBytes(cursor, base, capacity, "null", 4);
        } else {
            std::snprintf(text, sizeof text, "%p", value->ptr);
            AppendBytes(cursor, base, capacity, text, std::strlen(text));
        }
        break;
    case KIND_UNDEFINED: AppendBytes(cursor, base, capacity, "undefined", 9); break;
    case KIND_OBJECT: AppendObject(cursor, base, capacity, value->obj); break;
    case KIND_INT32:
        std::snprintf(text, sizeof text, "%d", value->v32);
        AppendBytes(cursor, base, capacity, text, std::strlen(text));
        break;
    case KIND_INT64:
        std::snprintf(text, sizeof text, "%" PRId64, value->v64);
        AppendBytes(cursor, base, capacity, text, std::strlen(text));
        break;
    // Bools print as 1 or 0, taken from the real field.
    case KIND_BOOL: AppendBytes(cursor, base, capacity, value->val != 0 ? "1" : "0", 1); break;
    case KIND_UNSET: RuntimeError("STRING argument is unset"); break;
    // Kinds not listed append nothing.
    default: break;
    }
}

// A non-positive capacity or a failed allocation leaves the triple empty, and the first append
// then allocates through Reserve.
ValueText::ValueText(int initialCapacity)
{
    if (initialCapacity > 0) {
        base =
            static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(initialCapacity), __FILE__, __LINE__, false));
        if (base != nullptr) {
            capacity = initialCapacity;
            cursor = base;
            *cursor = '\0';
        }
    }
}

ValueText::~ValueText() { MemoryManager::Free(base); }

// Only a top-level Undefined is refused; one inside an array still prints "undefined". The text is
// built in a separate 256-byte ValueText and then copied, and it is dropped when the buffer cannot
// grow by its length.
void TextBuffer_AppendValue(TextBuffer* buffer, const RValue* value)
{
    if ((value->kind & KIND_MASK) == KIND_UNDEFINED) {
        RuntimeError("unable to add undefined to a string");
        return;
    }
    ValueText text(256);
    text.Append(value);
    int n = text.Length();
    if (!buffer->Grow(n)) return;
    std::memcpy(buffer->data + buffer->length, text.c_str(), static_cast<size_t>(n));
    buffer->length += n;
    // Keeps the buffer's text NUL-terminated after the copy.
    buffer->data[buffer->length] = '\0';
}

// Inserts the address at its lower-bound position, before any equal entries, which keeps the array
// sorted. It returns that index, or -1 when the array could not grow. Capacity grows 0, 10, 15,
// 22, 33 and so on, half again each time.
int RecursionGuard_Push(const void* container)
{
    if (s_state.guardCount == s_state.guardCapacity) {
        int capacity = s_state.guardCapacity == 0 ? 10 : s_state.guardCapacity + s_state.guardCapacity / 2;
        auto* grown = static_cast<const void**>(
            MemoryManager::ReAlloc(s_state.guard, static_cast<uint64_t>(capacity) * sizeof(void*), __FILE__, __LINE__));
        if (grown == nullptr) return -1;
        s_state.guard = grown;
        s_state.guardCapacity = capacity;
    }
    int lo = 0;
    int hi = s_state.guardCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (reinterpret_cast<uintptr_t>(s_state.guard[mid]) < reinterpret_cast<uintptr_t>(container))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Shifts the entries from lo onward up one place to open the slot.
    std::memmove(&s_state.guard[lo + 1], &s_state.guard[lo],
                 static_cast<size_t>(s_state.guardCount - lo) * sizeof(void*));
    s_state.guard[lo] = container;
    ++s_state.guardCount;
    return lo;
}

// Binary search over the sorted entries; with no entries, hi starts at -1 and the result is false.
bool RecursionGuard_Contains(const void* container)
{
    int lo = 0;
    int hi = s_state.guardCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uintptr_t at = reinterpret_cast<uintptr_t>(s_state.guard[mid]);
        uintptr_t want = reinterpret_cast<uintptr_t>(container);
        if (at == want) return true;
        if (at < want)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

// A position that no longer holds the container only logs to the debug console and leaves the
// guard as it is.
void RecursionGuard_Pop(int position, const void* container)
{
    // Pushes and pops nest, so the entry is back at its position by now.
    if (position < 0 || position >= s_state.guardCount || s_state.guard[position] != container) {
        g_DebugConsole->Output("This should not happen\n");
        return;
    }
    // Closes the gap by moving the later entries down one place.
    std::memmove(&s_state.guard[position], &s_state.guard[position + 1],
                 static_cast<size_t>(s_state.guardCount - position - 1) * sizeof(void*));
    --s_state.guardCount;
}

void RValueText_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
