/*
 * Handles what builtin handlers need around their arguments and results. BuiltinArgs pads a short
 * argument list with undefined values, in its own buffer or a heap copy. The VTGet* getters switch
 * on an argument's kind; a string or object is turned into a number through ToNumberTemp and the
 * getter runs again on that temporary. VTGetString takes the texts it builds from a chain of
 * scratch blocks held in s_state, and ArgStringPool_Reset rewinds that chain. Builtin rows go to
 * the row sink in s_state when one is set, and otherwise to Function_Add.
 */
#include "core/BuiltinArgs.h"

#include "core/Array.h"
#include "core/Digest.h"
#include "core/JSConvert.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/StringConvert.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Every argument error text, one per getter.
enum ArgError {
    ARG_ERROR_BOOL,
    ARG_ERROR_FLOAT,
    ARG_ERROR_INT32,
    ARG_ERROR_INT64,
    ARG_ERROR_PTR,
    ARG_ERROR_PTR_OR_INT,
    ARG_ERROR_REAL,
    ARG_ERROR_STRING,
    ARG_ERROR_UINT32,
};

// Indexed by ArgError, so the entries must keep the enum's order; each one takes the builtin name,
// the 1-based argument number and the kind name.
const char* const kArgErrorText[] = {
    "%s argument %d incorrect type (%s) expecting a Boolean (VTSB)",
    "%s argument %d incorrect type (%s) expecting a Number (VTSF)",
    "%s argument %d incorrect type (%s) expecting a Number (VTSI32)",
    "%s argument %d incorrect type (%s) expecting a Number",
    "%s argument %d incorrect type (%s) expecting a Pointer",
    "%s argument %d incorrect type (%s) expecting a Number or Pointer",
    "%s argument %d incorrect type (%s) expecting a Number (VTSR)",
    "%s argument %d incorrect type (%s) expecting a String (VTSS)",
    "%s argument %d incorrect type (%s) expecting a Number (VTSU32)",
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Numbers the argument from 1, so args[0] is reported as "argument 1".
void ReportArgError(ArgError error, const RValue* args, int i)
{
    RuntimeError(kArgErrorText[error], CurrentBuiltinName(), i + 1, RValue_KindName(&args[i]));
}
#pragma GCC diagnostic pop

// Only the first character counts, so "-5", " 5" and the empty string are not numeric here. The
// getters that use this report them as the wrong kind instead of converting them.
bool StartsWithDigit(const RValue* v)
{
    const char* text = RValue_GetCString(v);
    return std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

// ToNumber into a temporary that starts as the Real 0, so a failed
// conversion reads as 0.
RValue ToNumberTemp(const RValue* v, bool preferInteger)
{
    RValue number = RValue_Real(0);
    JS_ToNumber(&number, v, preferInteger);
    return number;
}

// Casting through uint64_t keeps the low 32 bits as a modular value: 0x100000005 gives 5, and -1
// gives 0xFFFFFFFF.
uint32_t Low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

// The scratch area is a chain of blocks, so that growing it never moves a
// text already handed out; the rewind keeps only the newest block.
struct PoolBlock {
    // The older block, which is kept alive until the rewind so that texts handed out from it stay
    // valid.
    PoolBlock* previous;
    // Bytes of data that follow the header; Data() starts right after the struct.
    int64_t capacity;
    int64_t used;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

}  // namespace

// Copies the given arguments and fills slots up to need with undefined, using m_pad when need is
// at most kFixed and the heap otherwise. For example, argc 1 and need 3 copy slot 0 and set slots
// 1 and 2 to undefined.
void BuiltinArgs::Pad(const RValue* args, int need)
{
    RValue* pad = reinterpret_cast<RValue*>(m_pad);
    if (need > kFixed) {
        pad = static_cast<RValue*>(
            MemoryManager::Alloc(static_cast<uint64_t>(need) * sizeof(RValue), __FILE__, __LINE__, false));
        // On allocation failure m_values still points at the caller's array, so reads past argc
        // are not padded.
        if (pad == nullptr) return;
        m_heap = pad;
    }
    // A negative argc counts as no arguments given.
    int given = m_argc > 0 ? m_argc : 0;
    // A bitwise copy: the pad borrows the caller's values and takes no count on them, so they must
    // never be released through it.
    if (given > 0) std::memcpy(static_cast<void*>(pad), args, static_cast<size_t>(given) * sizeof(RValue));
    // Raw stores: the pad is uninitialised, so a counted assignment would
    // release whatever garbage it held.
    const RValue undefined = RValue_Undefined();
    for (int i = given; i < need; ++i)
        std::memcpy(static_cast<void*>(&pad[i]), &undefined, sizeof(RValue));
    m_values = pad;
}

// Frees only the heap copy; the values in it are borrowed and are not released.
void BuiltinArgs::Release()
{
    MemoryManager::Free(m_heap);
    m_heap = nullptr;
}

bool Builtin_CheckArgCount(int argc, int need)
{
    if (argc >= need) return true;
    RuntimeError("%s() - wrong number of arguments", CurrentBuiltinName());
    return false;
}

KILN_BUILTIN(Builtin_NotAvailable) { RuntimeError("%s() is not available yet", CurrentBuiltinName()); }

namespace {
// The newest scratch block, and the registration sink with the context passed back to it.
struct BuiltinArgsState {
    PoolBlock* pool = nullptr;
    BuiltinRowSink rowSink = nullptr;
    void* rowSinkContext = nullptr;
};
BuiltinArgsState s_state;
KILN_STATE_TYPE(BuiltinArgsState, pool, rowSink, rowSinkContext)
}  // namespace

void Builtin_SetRowSink(BuiltinRowSink sink, void* context)
{
    s_state.rowSink = sink;
    s_state.rowSinkContext = context;
}

void Builtin_AddRowArray(const BuiltinRow* rows, size_t count)
{
    if (s_state.rowSink != nullptr) {
        s_state.rowSink(s_state.rowSinkContext, rows, count);
        return;
    }
    // With no sink set, each row is registered in table order, one Function_Add per row.
    for (size_t i = 0; i < count; ++i)
        Function_Add(rows[i].name, rows[i].handler, rows[i].argc, true);
}

void Result_SetCopy(RValue& result, const RValue* value)
{
    if (value == nullptr) {
        RValue_Clear(&result);
        return;
    }
    RValue_Copy(&result, value);
}

// Every piece starts on a value's boundary: a property read keeps the value
// it evaluates here, whatever texts went before it.
constexpr int64_t kPoolAlign = alignof(RValue);
// Data() is this + 1, so the header size must be a multiple of kPoolAlign for the first piece to
// start aligned.
static_assert(sizeof(PoolBlock) % kPoolAlign == 0, "a block's data starts aligned");

// Rounds n up to kPoolAlign and bumps the newest block. When the request does not fit, it links a
// new block in front, so older texts never move. The new capacity is the largest of 1.5 times the
// old capacity, 1.5 times n, and 256. For example, a 256-byte block with 200 bytes used and a
// request that rounds to 96 gets a new block of 384 bytes.
char* ArgStringPool_Alloc(int64_t n)
{
    // A negative size reserves nothing and returns the current position.
    if (n < 0) n = 0;
    n = (n + kPoolAlign - 1) & ~(kPoolAlign - 1);
    if (s_state.pool == nullptr || s_state.pool->capacity - s_state.pool->used < n) {
        int64_t capacity = s_state.pool != nullptr ? s_state.pool->capacity * 3 / 2 : 0;
        if (capacity < n * 3 / 2) capacity = n * 3 / 2;
        if (capacity < 256) capacity = 256;
        auto* block = static_cast<PoolBlock*>(
            MemoryManager::Alloc(sizeof(PoolBlock) + static_cast<uint64_t>(capacity), __FILE__, __LINE__, false));
        // On failure the pool is left as it was and the caller gets null.
        if (block == nullptr) return nullptr;
        block->previous = s_state.pool;
        block->capacity = capacity;
        block->used = 0;
        s_state.pool = block;
    }
    char* p = s_state.pool->Data() + s_state.pool->used;
    s_state.pool->used += n;
    return p;
}

// Frees every block except the newest, which is the largest, and empties it for reuse. Every text
// handed out before the call becomes invalid. With no pool there is nothing to do.
void ArgStringPool_Reset()
{
    if (s_state.pool == nullptr) return;
    PoolBlock* older = s_state.pool->previous;
    while (older != nullptr) {
        PoolBlock* next = older->previous;
        MemoryManager::Free(older);
        older = next;
    }
    s_state.pool->previous = nullptr;
    s_state.pool->used = 0;
}

// Numbers are true only above a threshold: a real 0.5 is false and 0.6 is true, and an integer -1
// is false. Undefined reads as false without an error, while strings and arrays are reported.
bool VTGetBool(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL: return v->val > 0.5;
    case KIND_PTR:
    case KIND_OBJECT: return v->ptr != nullptr;
    case KIND_INT32: return v->v32 > 0;
    case KIND_INT64: return v->v64 > 0;
    case KIND_BOOL: return v->val != 0;
    case KIND_UNDEFINED: return false;
    default: ReportArgError(ARG_ERROR_BOOL, args, i); return false;
    }
}

// Accepts a string only when it starts with a digit, or with '-' and then a digit. Such a string,
// and any object, goes through ToNumberTemp and this getter runs again on the resulting number.
float VTGetFloat(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return static_cast<float>(v->val);
    case KIND_INT32: return static_cast<float>(v->v32);
    case KIND_INT64: return static_cast<float>(v->v64);
    case KIND_STRING: {
        const char* text = RValue_GetCString(v);
        bool numeric = std::isdigit(static_cast<unsigned char>(text[0])) ||
            (text[0] == '-' && std::isdigit(static_cast<unsigned char>(text[1])));
        if (!numeric) break;
        RValue number = ToNumberTemp(v, false);
        return VTGetFloat(&number, 0);
    }
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return VTGetFloat(&number, 0);
    }
    default: break;
    }
    ReportArgError(ARG_ERROR_FLOAT, args, i);
    return 0;
}

// An INT64 keeps only its low 32 bits, so 4294967297 reads as 1. Reals and bools go through
// Double_ToInt64 first and are cut the same way.
int32_t VTGetInt32(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return static_cast<int32_t>(Low32(Double_ToInt64(v->val)));
    case KIND_INT32: return v->v32;
    case KIND_INT64: return static_cast<int32_t>(Low32(v->v64));
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return VTGetInt32(&number, 0);
    }
    default: break;
    }
    ReportArgError(ARG_ERROR_INT32, args, i);
    return 0;
}

// Unlike the other getters, it asks ToNumberTemp to prefer an integer, so a numeric string or
// object can yield an INT64 and keep all its digits.
int64_t VTGetInt64(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return Double_ToInt64(v->val);
    case KIND_INT32: return v->v32;
    case KIND_INT64: return v->v64;
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, true);
        return VTGetInt64(&number, 0);
    }
    default: break;
    }
    ReportArgError(ARG_ERROR_INT64, args, i);
    return 0;
}

// Only the PTR kind is accepted; integers are refused here, unlike in VTGetPtrOrInt.
void* VTGetPtr(const RValue* args, int i)
{
    if ((args[i].kind & KIND_MASK) == KIND_PTR) return args[i].ptr;
    ReportArgError(ARG_ERROR_PTR, args, i);
    return nullptr;
}

// A PTR is read through v64 like an INT64. A refused kind gives -1, not 0.
intptr_t VTGetPtrOrInt(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL: return static_cast<intptr_t>(Double_ToInt64(v->val));
    case KIND_PTR:
    case KIND_INT64: return static_cast<intptr_t>(v->v64);
    case KIND_INT32: return v->v32;
    default: ReportArgError(ARG_ERROR_PTR_OR_INT, args, i); return -1;
    }
}

// An INT64 above 2^53 may lose low digits in the conversion to double.
double VTGetReal(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return v->val;
    case KIND_INT32: return v->v32;
    case KIND_INT64: return static_cast<double>(v->v64);
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return VTGetReal(&number, 0);
    }
    default: break;
    }
    ReportArgError(ARG_ERROR_REAL, args, i);
    return 0;
}

// A number, bool or object is formatted through ValueText and copied into the scratch pool,
// reserving the buffer's capacity. If the pool cannot grow, it returns the empty literal and
// reports nothing.
const char* VTGetString(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_STRING: return RValue_GetCString(v);
    case KIND_REAL:
    case KIND_OBJECT:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        ValueText text(16);
        text.Append(v);
        char* copy = ArgStringPool_Alloc(text.capacity);
        if (copy == nullptr) return "";
        std::memcpy(copy, text.c_str(), static_cast<size_t>(text.Length()) + 1);
        return copy;
    }
    default: ReportArgError(ARG_ERROR_STRING, args, i); return "";
    }
}

// A negative real goes through Double_ToInt32 and is then reinterpreted, so -1.0 reads as
// 0xFFFFFFFF. A non-negative real keeps the low 32 bits of its 64-bit value.
uint32_t VTGetUint32(const RValue* args, int i)
{
    const RValue* v = &args[i];
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        if (v->val < 0) return static_cast<uint32_t>(Double_ToInt32(v->val));
        return Low32(Double_ToInt64(v->val));
    case KIND_INT32: return static_cast<uint32_t>(v->v32);
    case KIND_INT64: return Low32(v->v64);
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return VTGetUint32(&number, 0);
    }
    default: break;
    }
    ReportArgError(ARG_ERROR_UINT32, args, i);
    return 0;
}

// Unlike VTGetBool, it parses a string with String_ParseBool and raises a runtime error when
// parsing fails. A string with no text reads as false.
bool RValue_ToBool(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return v->val > 0.5;
    case KIND_STRING: {
        if (v->str == nullptr || v->str->text == nullptr) return false;
        bool result = false;
        if (String_ParseBool(v->str->text, &result)) return result;
        RuntimeError("unable to convert string \"%s\" to bool", v->str->text);
        return false;
    }
    case KIND_UNDEFINED: return false;
    case KIND_PTR:
    case KIND_OBJECT: return v->ptr != nullptr;
    case KIND_INT32: return v->v32 > 0;
    case KIND_INT64: return v->v64 > 0;
    case KIND_ARRAY: RuntimeError("bool argument is array"); return false;
    case KIND_UNSET: RuntimeError("bool argument is unset"); return false;
    default: RuntimeError("bool argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK)); return false;
    }
}

// PTR, INT32 and INT64 are all read as the low 32 bits of v64. A string that fails to parse is
// reported, and the function returns what the parse left in result, which starts at 0.
int32_t RValue_ToInt32(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return Double_ToInt32(v->val);
    case KIND_STRING: {
        if (v->str == nullptr || v->str->text == nullptr) return 0;
        int32_t result = 0;
        if (!String_ParseInt32(v->str->text, &result))
            RuntimeError("unable to convert string \"%s\" to integer", v->str->text);
        return result;
    }
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return RValue_ToInt32(&number);
    }
    case KIND_PTR:
    case KIND_INT32:
    case KIND_INT64: return static_cast<int32_t>(Low32(v->v64));
    case KIND_ARRAY: RuntimeError("I32 argument is array"); return 0;
    case KIND_UNDEFINED: RuntimeError("I32 argument is undefined"); return 0;
    case KIND_UNSET: RuntimeError("I32 argument is unset"); return 0;
    default: RuntimeError("I32 argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK)); return 0;
    }
}

// A string with no text gives 0 without an error; an object is converted to a number first.
int64_t RValue_ToInt64(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return Double_ToInt64(v->val);
    case KIND_STRING: {
        if (v->str == nullptr || v->str->text == nullptr) return 0;
        int64_t result = 0;
        if (!String_ParseInt64(v->str->text, &result))
            RuntimeError("unable to convert string \"%s\" to int64", v->str->text);
        return result;
    }
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return RValue_ToInt64(&number);
    }
    case KIND_PTR:
    case KIND_INT64: return v->v64;
    case KIND_INT32: return v->v32;
    case KIND_ARRAY: RuntimeError("INT64 argument is array"); return 0;
    case KIND_UNDEFINED: RuntimeError("I64 argument is undefined"); return 0;
    case KIND_UNSET: RuntimeError("I64 argument is unset"); return 0;
    default: RuntimeError("I64 argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK)); return 0;
    }
}

// A failed string parse is reported and returns the result as the parse left it, which starts at
// 0.
double RValue_ToReal(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return v->val;
    case KIND_STRING: {
        const char* text = RValue_GetCString(v);
        double result = 0;
        if (!String_ParseReal(text, &result)) RuntimeError("unable to convert string \"%s\" to number", text);
        return result;
    }
    case KIND_OBJECT: {
        RValue number = ToNumberTemp(v, false);
        return RValue_ToReal(&number);
    }
    case KIND_INT32: return v->v32;
    case KIND_INT64: return static_cast<double>(v->v64);
    case KIND_UNSET: RuntimeError("REAL argument is unset"); return 0;
    default: RuntimeError("REAL argument incorrect type %s", RValue_KindName(v)); return 0;
    }
}

// A string is read as hexadecimal by strtoll with base 16: "1f" and "0x1f" both give 31.
void* RValue_ToPtr(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: return reinterpret_cast<void*>(static_cast<intptr_t>(Double_ToInt64(v->val)));
    case KIND_STRING: {
        if (v->str == nullptr || v->str->text == nullptr) return nullptr;
        return reinterpret_cast<void*>(static_cast<intptr_t>(std::strtoll(v->str->text, nullptr, 16)));
    }
    case KIND_PTR:
    case KIND_OBJECT:
    case KIND_INT64: return v->ptr;
    case KIND_INT32: return reinterpret_cast<void*>(static_cast<intptr_t>(v->v32));
    case KIND_ARRAY: RuntimeError("PTR argument is array"); return nullptr;
    case KIND_UNDEFINED: RuntimeError("PTR argument is undefined"); return nullptr;
    case KIND_UNSET: RuntimeError("PTR argument is unset"); return nullptr;
    default: RuntimeError("PTR argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK)); return nullptr;
    }
}

// A string with no storage hashes to 0 and one with a null text to 0xFFFFFFFF. An array hashes by
// the address of its items, so two arrays with equal contents differ. Undefined hashes to 1, and
// every other kind to the low 32 bits of v64.
uint32_t RValue_Hash(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL: return static_cast<uint32_t>(Double_ToInt32(v->val));
    case KIND_STRING:
        if (v->str == nullptr) return 0;
        if (v->str->text == nullptr) return 0xFFFFFFFFu;
        return CRC32_String(v->str->text);
    case KIND_ARRAY:
        return v->arr != nullptr ? Low32(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v->arr->items))) : 0;
    case KIND_UNDEFINED: return 1;
    case KIND_UNSET: RuntimeError("HASH argument is unset"); return Low32(v->v64);
    default: return Low32(v->v64);
    }
}

void* VTAlloc(int64_t n)
{
    // A size of zero or less gives null without calling the manager.
    if (n <= 0) return nullptr;
    return MemoryManager::Alloc(static_cast<uint64_t>(n), __FILE__, __LINE__, false);
}

void* VTRealloc(void* block, int64_t n)
{
    // A negative size is passed on as 0.
    return MemoryManager::ReAlloc(block, static_cast<uint64_t>(n < 0 ? 0 : n), __FILE__, __LINE__);
}

void VTFree(void* block) { MemoryManager::Free(block); }

void BuiltinArgs_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
