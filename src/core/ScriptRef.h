// CScriptRef: a method or function object (object kind 3): something
// callable (a game script, a builtin or a native routine), optionally bound
// to a self, with the function's static struct.
#pragma once
#include "core/VTObject.h"
#include "script/Function.h"

struct CScript;

using InstanceOfHook = int32_t (*)(VTObjectBase* function, RValue* value);
using ConstructHook = void (*)(RValue& result, VTObjectBase* function, CInstance* other, int argc, RValue* args);

class CScriptRef : public VTObjectBase {
public:
    CScript* script = nullptr;                          // a game script, or null
    BuiltinHandler nativeRoutine = nullptr;             // a builtin or native routine, or null
    CompiledScriptFunction compiledFunction = nullptr;  // a compiled script without a code object
    RValue staticValue = RValue_Unset();
    RValue boundSelf = RValue_Unset();        // an Object value binds the self of every call
    VTObjectBase* prototypeForNew = nullptr;  // the static struct, prototype of structs made with new
    InstanceOfHook instanceOfHook = nullptr;
    ConstructHook constructHook = nullptr;
    const char* name = nullptr;  // not owned

    CScriptRef(int32_t slotCount, int32_t defaultKind);
    ~CScriptRef() override;

    // Calls the target; 2 when a script exception is unwinding afterwards.
    int32_t Call(CInstance* self, CInstance* other, RValue* result, int argc, RValue* args);
    // The declared parameter count: the own "length" member (0 without one).
    double DeclaredLength();
};

// Whether the value is a callable object (an object value holding a method
// object). Kinds that cannot be asked raise a runtime error.
bool JS_IsCallable(const RValue* value);

// Calls the value with self as self and other when it holds a method object;
// 1 without calling anything otherwise.
int32_t Method_CallValue(VTObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args);

struct ScriptRefState {
    // The prototype of function objects: a "[[Method]]" struct with a native
    // "toString", made on first use (or by the script preparation) and kept in
    // the root container.
    VTObjectBase* functionPrototype = nullptr;
};
extern ScriptRefState g_ScriptRefState;
VTObjectBase* JS_FunctionPrototype();

// A function object around a native routine: class "Function", the
// function prototype, the default property hooks, member "length" = argc;
// with construct set, new on it makes a plain "Object".
CScriptRef* JS_CreateNativeFunction(BuiltinHandler routine, int argc, bool construct = false);

// The default struct texts as native routines (self is the struct).
void Struct_ToStringBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Struct_ToStringDeepBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A native class's property: a member evaluated through a getter and setter.
struct StructProperty {
    const char* name;
    CompiledScriptFunction getter;
    CompiledScriptFunction setter;
};

// Makes the struct held by value a plain "Object" whose prototype is the
// shared "[[Object]]" struct (made once, kept alive, with "toString").
void Struct_InitPlainObject(RValue* value);
// Sets up an object of a native class: its class name and, with a cache, the
// class's shared prototype (made once: "toString" and one property member per
// table entry) as its prototype.
void Struct_InitClassObject(VTObjectBase* object, VTObjectBase** prototypeCache, const char* className,
                            const char* prototypeClassName, const StructProperty* properties, int count);
