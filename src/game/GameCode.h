// The conventions every compiled function of the game keeps, as small
// helpers: its call-stack frame, its arguments, its locals, calls of
// builtins and of the game's own functions, variable reads and writes,
// comparisons, array and struct literals, with-statements and try blocks.
//
//     RValue& Script_Example(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
//     {
//         ScriptScope scope(kExample, self, result);
//         scope.Line(2);
//         Value t;
//         Call(fn::median, self, other, t, Arg(argc, args, 0), Real(0), Real(1));
//         ...
//         return result;
//     }
//
// Everything runs on the main thread; the frame head, the array owner and the
// current builtin are plain globals.
#pragma once
#include "core/Array.h"
#include "core/Profiler.h"
#include "core/RValue.h"
#include "game/GameLink.h"
#include "script/Function.h"
#include "script/Script.h"

#include <cstdint>
#include <new>

class CInstance;
class VTObjectBase;

namespace kiln::game {

// The shared undefined, true and false that compiled code passes where a
// missing argument, true or false is needed. Never written.
extern RValue g_StaticUndefined;
extern RValue g_StaticTrue;
extern RValue g_StaticFalse;

// ---------------------------------------------------------------- values

// A local or temporary: unset (or the value given, whose reference it takes
// over) on entry, released on every way out.
class Value {
public:
    Value() : v(RValue_Unset()) {}
    explicit Value(RValue raw) : v(raw) {}
    ~Value() { RValue_Free(&v); }
    Value(const Value&) = delete;

    // Counted assignment (the old value released).
    Value& operator=(const RValue& src)
    {
        v = src;
        return *this;
    }
    Value& operator=(const Value& src) { return *this = src.v; }
    // Takes over a value that holds its own reference (a builtin's result
    // moved out, a fresh number).
    void Take(RValue raw)
    {
        RValue_Free(&v);
        new (&v) RValue(raw);
    }
    operator RValue&() { return v; }
    operator const RValue&() const { return v; }
    RValue* operator&() { return &v; }

    RValue v;
};

inline RValue Real(double d) { return RValue_Real(d); }
inline RValue Bool(bool b) { return RValue_Bool(b); }

// The number a value holds, as arithmetic on it reads it (a type error for
// values that are no number).
double Number(const RValue& value);

// ---------------------------------------------------------------- frames

// Pushes the function's frame (named as its code entry), makes self the
// array owner, times the function while the profiler is active, and undoes
// all three when the function is left, by return or by an exception.
// Inline: every compiled function enters and leaves one, so a call of a
// short function is mostly this.
class FrameScope {
public:
    FrameScope(int32_t codeIndex, CInstance* self)
        : m_frame{g_GameFrameHead, kGameCode[codeIndex].name, 0},
          m_savedOwner(g_ArrayState.owner),
          m_profiled(PROFILER_CODE, static_cast<uint32_t>(codeIndex))
    {
        g_GameFrameHead = &m_frame;
        g_ArrayState.owner = reinterpret_cast<intptr_t>(self);
    }
    ~FrameScope()
    {
        g_GameFrameHead = m_frame.previous;
        g_ArrayState.owner = m_savedOwner;
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
    // The source line of the statement about to run.
    void Line(int32_t line) { m_frame.line = line; }
    const ScriptFrame& Frame() const { return m_frame; }

private:
    ScriptFrame m_frame;
    int64_t m_savedOwner;
    ProfilerScope m_profiled;
};

// A function of script shape: the frame, the result made undefined, and for
// functions named "ksn_Script_" their static struct.
// The static struct of a function (created empty on first request).
VTObjectBase* StaticsOf(int32_t codeIndex);

// StaticsOf for a function whose script already has its struct, read
// without a call; any other case (not linked yet, not made yet) goes
// through StaticsOf.
inline VTObjectBase* StaticsOfFast(int32_t codeIndex)
{
    const CScript* script = Script_Data(SelfRef(codeIndex).id - FUNCTION_ID_SCRIPT_BASE);
    if (script != nullptr && script->staticStruct != nullptr) return script->staticStruct;
    return StaticsOf(codeIndex);
}

class ScriptScope : public FrameScope {
public:
    ScriptScope(int32_t codeIndex, CInstance* self, RValue& result) : FrameScope(codeIndex, self)
    {
        RValue_Clear(&result);
        // Every function named "ksn_Script_" (all script-shaped ones but the global scripts).
        if (kGameCode[codeIndex].kind != GameCodeKind::GlobalScript) m_statics = StaticsOfFast(codeIndex);
    }
    VTObjectBase* Statics() const { return m_statics; }

private:
    VTObjectBase* m_statics = nullptr;
};

// ---------------------------------------------------------------- arguments

// Argument i read in place: undefined past the argument count.
inline RValue& Arg(int argc, RValue** args, int i)
{
    return i < argc && args[i] != nullptr ? *args[i] : g_StaticUndefined;
}

// The own copies of the arguments that a function assigning to its
// parameters works on: max(argc, declared) values, the ones not passed
// undefined, freed when the function is left.
class ArgCopies {
public:
    ArgCopies(int argc, RValue** args, int declared);
    ~ArgCopies();
    ArgCopies(const ArgCopies&) = delete;
    ArgCopies& operator=(const ArgCopies&) = delete;
    RValue& operator[](int i) { return *m_pointers[i]; }
    int Count() const { return m_count; }
    RValue** Pointers() { return m_pointers; }

private:
    RValue** m_pointers;  // the block: pointers first, then the values
    int m_count;
    alignas(RValue) unsigned char m_small[6 * (sizeof(RValue*) + sizeof(RValue))];
};

// ---------------------------------------------------------------- calls

// Raises the runtime error for a call through a reference that names no
// function; while errors are suppressed the result is left undefined.
void CallMissing(const FunctionRef& ref, RValue& result);

// Builtin `ref` with the arguments (values, statics or variables, borrowed
// for the call); the result is released and made undefined first.
template <class... A>
inline RValue& Call(const FunctionRef& ref, CInstance* self, CInstance* other, RValue& result, A&&... args)
{
    if (static_cast<uint32_t>(ref.id) >= static_cast<uint32_t>(Function_Count())) {
        CallMissing(ref, result);
        return result;
    }
    RValue* pointers[sizeof...(A) + 1] = {const_cast<RValue*>(static_cast<const RValue*>(&args))..., nullptr};
    return Function_CallByIndex(self, other, result, static_cast<int>(sizeof...(A)), ref.id, pointers);
}

// A function of the game called directly, as compiled code calls its own
// functions: the caller's self and other, the arguments by pointer.
template <class... A>
inline RValue& CallDirect(CompiledScriptFunction function, CInstance* self, CInstance* other, RValue& result,
                          A&&... args)
{
    RValue* pointers[sizeof...(A) + 1] = {const_cast<RValue*>(static_cast<const RValue*>(&args))..., nullptr};
    RValue_Clear(&result);
    return function(self, other, result, static_cast<int>(sizeof...(A)), pointers);
}

// A method value (or a function id) called with the arguments.
RValue& CallMethodArgs(CInstance* self, CInstance* other, RValue& result, const RValue& method, int argc,
                       RValue** args);
template <class... A>
inline RValue& CallMethod(CInstance* self, CInstance* other, RValue& result, const RValue& method, A&&... args)
{
    RValue* pointers[sizeof...(A) + 1] = {const_cast<RValue*>(static_cast<const RValue*>(&args))..., nullptr};
    return CallMethodArgs(self, other, result, method, static_cast<int>(sizeof...(A)), pointers);
}

// A function of the game used as a value: its function id as a real.
inline RValue FunctionValue(const FunctionRef& ref) { return RValue_Real(ref.id); }

// ---------------------------------------------------------------- variables

// The calling instance's (or struct's) own variable: read through the member
// lookup (unset when it has none), written with the container held as a
// collector root.
void GetSelf(CInstance* self, const VariableRef& variable, RValue& out);
void SetSelf(CInstance* self, const VariableRef& variable, const RValue& value);
// Element i of a variable of self (made an array when it is none).
void SetSelfElement(CInstance* self, const VariableRef& variable, int32_t i, const RValue& value);

// Members of the global struct.
void GetGlobal(const VariableRef& variable, RValue& out);
void SetGlobal(const VariableRef& variable, const RValue& value);
void SetGlobalElement(const VariableRef& variable, int32_t i, const RValue& value);

// A builtin variable of the runner (os_type, current_time, undefined, ...):
// the whole variable. A name this runner has no builtin variable for reads
// as the global variable of that name, undefined when that is unset.
void GetBuiltin(CInstance* self, const VariableRef& variable, RValue& out);
// A per-instance builtin (x, alarm, image_alpha, ...); element i, or the
// whole variable with ARRAY_INDEX_NONE.
void GetInstanceBuiltin(CInstance* self, const VariableRef& variable, int32_t i, RValue& out);
void SetInstanceBuiltin(CInstance* self, const VariableRef& variable, int32_t i, const RValue& value);

// A variable of another object or instance (target: object index or id).
void GetTarget(int32_t target, const VariableRef& variable, RValue& out);
void SetTarget(int32_t target, const VariableRef& variable, const RValue& value);

// A member reached through a value (a struct, an instance): reads raise the
// runner's error for a value that holds no variables.
void GetMember(const RValue& holder, const VariableRef& variable, RValue& out);
void SetMember(const RValue& holder, const VariableRef& variable, const RValue& value);

// ---------------------------------------------------------------- arrays

// Element i of a value: "trying to index variable that is not an array" or
// "index out of bounds request %d maximum size is %d" otherwise (undefined
// while errors are suppressed).
RValue& Element(RValue& holder, int32_t i);
// The length of an array value (0 for any other value).
int32_t Length(const RValue& value);

// ---------------------------------------------------------------- comparisons

// With the runner's math epsilon; operands that cannot be ordered make every
// comparison false but NotEqual. Ordering an array is "Illegal array use".
bool Less(const RValue& a, const RValue& b);
bool LessEqual(const RValue& a, const RValue& b);
bool Greater(const RValue& a, const RValue& b);
bool GreaterEqual(const RValue& a, const RValue& b);
bool Equal(const RValue& a, const RValue& b);
bool NotEqual(const RValue& a, const RValue& b);
// A condition: a real or bool is true above 0.5.
bool Truth(const RValue& value);

// ---------------------------------------------------------------- literals

// An array literal: [elements...].
template <class... A>
inline RValue& NewArray(CInstance* self, CInstance* other, RValue& result, A&&... elements)
{
    return Call(fn::NewKSNArray, self, other, result, static_cast<A&&>(elements)...);
}

// Stores the constructor's method value in the static struct under its
// ___struct___k member; `method` receives it too.
void StoreConstructor(VTObjectBase* statics, const VariableRef& member, CompiledScriptFunction constructor,
                      RValue& method);

// A struct literal of the function owning `statics`: new constructor(fields...).
template <class... A>
inline RValue& NewStruct(VTObjectBase* statics, const VariableRef& member, CompiledScriptFunction constructor,
                         CInstance* self, CInstance* other, RValue& result, A&&... fields)
{
    Value method;
    StoreConstructor(statics, member, constructor, method.v);
    return Call(fn::NewKSNObject, self, other, result, method.v, static_cast<A&&>(fields)...);
}

// The start of a struct literal's constructor: the new struct (self) is
// named after it and takes its static struct as prototype.
void ConstructorBegin(int32_t codeIndex, CInstance* self);

// An anonymous function bound to self (or to nothing).
void MakeMethod(RValue& out, CompiledScriptFunction function, CInstance* bound);

// ---------------------------------------------------------------- with and try

class WithScope;
// Runs body once for every instance the target names, self set to each and
// other to the instance that started the statement; self and other are
// given back after, also when body throws.
void WithEach(CInstance*& self, CInstance*& other, const RValue& target, void (*body)(void*, CInstance*, CInstance*),
              void* context);
template <class Body>
inline void With(CInstance* self, CInstance* other, const RValue& target, Body&& body)
{
    WithEach(
        self, other, target, [](void* context, CInstance* s, CInstance* o) { (*static_cast<Body*>(context))(s, o); },
        &body);
}

// A try block: the script exceptions body raises (runtime errors and thrown
// values) are caught and handed to handler with their value.
template <class Body, class Handler>
inline void Try(Body&& body, Handler&& handler);

// ---------------------------------------------------------------- direct entries

void ShowDebugMessage(const RValue& value);
// variable_struct_set and variable_struct_remove: a member named by a string,
// or by a number printed as its digits.
void StructSet(CInstance* self, CInstance* other, const RValue& holder, const RValue& name, const RValue& value);
void StructRemove(CInstance* self, CInstance* other, const RValue& holder, const RValue& name);

// The script statement `throw value`.
[[noreturn]] void Throw(const RValue& value);

// ---------------------------------------------------------------- static strings

// One static string of a unit: made at start-up, freed at exit.
void Static_MakeString(RValue& constant, const char* text);
// Makes every unit's string constants in the units' fixed order (once).
void Game_InitStatics();
// Frees them in the reverse order of their making.
void Game_FreeStatics();

}  // namespace kiln::game

#include "script/RuntimeError.h"

namespace kiln::game {

template <class Body, class Handler>
inline void Try(Body&& body, Handler&& handler)
{
    try {
        body();
    } catch (const VTKSNException& exception) {
        Value caught;
        RValue_CopyConstruct(&caught.v, &exception.Value());
        handler(caught.v);
    }
}

}  // namespace kiln::game
