// The builtin kit: what every builtin handler uses to read its arguments, set
// its result and report a wrong argument count; and the conversions of a value
// to a bool, integer, pointer, real or hash that the runtime, compiled code and
// native extensions use. Every builtins file includes it, so it stays light:
// add nothing here that pulls in more than RValue.h and Function.h.
//
// A builtin is a thin adapter: read the arguments, call the module, set the
// result. Copy this shape:
//
//   // in PathBuiltins.cpp, inside an anonymous namespace
//   KILN_BUILTIN(path_get_x)
//   {
//       BuiltinArgs a(argc, args, 2);  // a call with fewer reads undefined for the rest
//       const CPath* path = Path_Get(a.Int(0));
//       Result_SetReal(result, path != nullptr ? path->GetX(a.Float(1)) : -1.0);
//   }
//
//   // registered in table order by the module's InitXxxFunctions, which is
//   // declared in PathBuiltins.h
//   const BuiltinRow kPathBuiltins[] = {{"path_get_x", path_get_x, 2}, ...};
//   void InitPathFunctions() { Builtin_AddRows(kPathBuiltins); }
//
// A builtin whose contract names a count reports a short call with
// Builtin_CheckArgCount (the "<name>() - wrong number of arguments" error);
// the others read a missing argument as undefined, which the getters report
// as a wrong kind. Error texts name the builtin through CurrentBuiltinName(),
// never a literal of its own name. Results: the Result_Set* setters release
// what the result held first, so a handler may set it more than once.
//
// Every getter reads argument i, converts what it can and reports a kind it
// cannot use as "<builtin> argument <i+1> incorrect type (<kind>) expecting
// ..." (a runtime error), then gives a neutral fallback.
#pragma once
#include "core/RValue.h"
#include "script/Function.h"

#include <cstddef>
#include <cstdint>

class VTObjectBase;

bool VTGetBool(const RValue* args, int i);
float VTGetFloat(const RValue* args, int i);
int32_t VTGetInt32(const RValue* args, int i);
int64_t VTGetInt64(const RValue* args, int i);
void* VTGetPtr(const RValue* args, int i);
intptr_t VTGetPtrOrInt(const RValue* args, int i);
double VTGetReal(const RValue* args, int i);
// A String's own text, or the text form of a number, bool or struct carved
// from the argument scratch area (valid until the area is rewound).
const char* VTGetString(const RValue* args, int i);
uint32_t VTGetUint32(const RValue* args, int i);

// Defines a handler with the builtin signature; result, self, other, argc and
// args are in scope, and any of them may go unused.
#define KILN_BUILTIN(name)                                                                                             \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,    \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// ---------------------------------------------------------------- the reader

// The arguments a handler reads. When the call gave fewer than the handler
// needs (no call path checks counts, and the table's calls pad only up to the
// row's declared count), the reader holds a copy padded with undefined
// values, so that a missing argument reads as a wrong kind instead of past
// the caller's array. The values are borrowed: never release them.
class BuiltinArgs {
public:
    BuiltinArgs(int argc, RValue* args, int need) : m_values(args), m_argc(argc)
    {
        if (argc < need) Pad(args, need);
    }
    ~BuiltinArgs()
    {
        if (m_heap != nullptr) Release();
    }
    BuiltinArgs(const BuiltinArgs&) = delete;
    BuiltinArgs& operator=(const BuiltinArgs&) = delete;

    // How many arguments the call gave, and whether argument i is one of them.
    int Count() const { return m_argc; }
    bool Has(int i) const { return i < m_argc; }

    bool Bool(int i) const { return VTGetBool(m_values, i); }
    float Float(int i) const { return VTGetFloat(m_values, i); }
    // Integers and texts are what most builtins read: a real in range and a
    // String with its text are read here, every other case by the getter.
    int32_t Int(int i) const
    {
        const RValue& v = m_values[i];
        if ((v.kind & KIND_MASK) == KIND_REAL && v.val > -2147483649.0 && v.val < 2147483648.0)
            return static_cast<int32_t>(v.val);
        return VTGetInt32(m_values, i);
    }
    int64_t Int64(int i) const { return VTGetInt64(m_values, i); }
    uint32_t Uint32(int i) const { return VTGetUint32(m_values, i); }
    double Real(int i) const { return VTGetReal(m_values, i); }
    void* Ptr(int i) const { return VTGetPtr(m_values, i); }
    const char* Text(int i) const
    {
        const RValue& v = m_values[i];
        if ((v.kind & KIND_MASK) == KIND_STRING && v.str != nullptr && v.str->text != nullptr) return v.str->text;
        return VTGetString(m_values, i);
    }
    uint32_t Kind(int i) const { return m_values[i].Kind(); }
    const RValue* Value(int i) const { return &m_values[i]; }

private:
    static constexpr int kFixed = 8;
    void Pad(const RValue* args, int need);
    void Release();

    RValue* m_values;
    int m_argc;
    RValue* m_heap = nullptr;  // the padded copy when more than kFixed are needed
    // Raw bytes: Pad writes every slot it uses, so a call that gave enough
    // arguments spends nothing on initialising them.
    alignas(RValue) unsigned char m_pad[kFixed * sizeof(RValue)];
};

// The "<name>() - wrong number of arguments" runtime error of the current
// builtin when the call gave fewer than need arguments; true when it gave
// enough.
bool Builtin_CheckArgCount(int argc, int need);

// The one handler of the rows whose builtin has not been built yet: a
// registration list stays complete and in order, and a call raises the
// runtime error "<name>() is not available yet".
void Builtin_NotAvailable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---------------------------------------------------------------- results

// Each setter releases what the result held, then stores the new value.
inline void Result_Set(RValue& result, const RValue& value)
{
    if (RValue_IsRefKind(result.kind) || (result.kind & KIND_MASK) == KIND_PTR) RValue_Free(&result);
    result.v64 = value.v64;
    result.flags = value.flags;
    result.kind = value.kind;
}
inline void Result_SetReal(RValue& result, double d) { Result_Set(result, RValue_Real(d)); }
inline void Result_SetBool(RValue& result, bool b) { Result_Set(result, RValue_Bool(b)); }
inline void Result_SetInt64(RValue& result, int64_t n) { Result_Set(result, RValue_Int64(n)); }
inline void Result_SetObject(RValue& result, VTObjectBase* object) { Result_Set(result, RValue_Object(object)); }
// A counted copy of the text (the text may belong to the result itself).
inline void Result_SetString(RValue& result, const char* text) { RValue_SetString(&result, text); }
// A counted copy of the value; undefined for null.
void Result_SetCopy(RValue& result, const RValue* value);

// ---------------------------------------------------------------- registration

// One row of a module's registration table: the script name, the handler and
// the declared argument count (-1 for any).
struct BuiltinRow {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

// Registers the rows in their order (their table ids follow it); while a
// sink is set they go to the sink instead (see script/Registration.h).
void Builtin_AddRowArray(const BuiltinRow* rows, size_t count);
template <size_t N>
void Builtin_AddRows(const BuiltinRow (&rows)[N])
{
    Builtin_AddRowArray(rows, N);
}

// Diverts Builtin_AddRows to a sink (null: back to the table). The module
// registrations use it to learn which handler each module offers by name.
using BuiltinRowSink = void (*)(void* context, const BuiltinRow* rows, size_t count);
void Builtin_SetRowSink(BuiltinRowSink sink, void* context);

// ---------------------------------------------------------------- conversions

// The argument scratch area: texts handed out stay valid until the rewind.
char* ArgStringPool_Alloc(int64_t n);
void ArgStringPool_Reset();

bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
double RValue_ToReal(const RValue* v);
void* RValue_ToPtr(const RValue* v);
// A 32-bit hash of the value (strings by the CRC-32 of their text).
uint32_t RValue_Hash(const RValue* v);

// Memory entries for compiled code and extensions.
void* VTAlloc(int64_t n);
void* VTRealloc(void* block, int64_t n);
void VTFree(void* block);
