// The type-test builtins: typeof, instanceof, int64 and the is_* tests.
// They belong to the maths module: InitMathFunctions registers them.
#include "core/TypeBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

#include <cmath>
#include <cstring>

namespace {

// Flags are returned as reals, 1.0 or 0.0.
void SetFlag(RValue& result, bool value) { Result_SetReal(result, value ? 1.0 : 0.0); }

// An is_* test of the whole kind word.
template <uint32_t Kind>
void IsKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // The kind word is compared unmasked, unlike is_numeric and is_matrix, so any bits above
    // KIND_MASK make the test false.
    SetFlag(result, args[0].kind == Kind);
}

bool IsMatrixElementKind(uint32_t k) { return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64; }

}  // namespace

// "typeof" is a compiler extension keyword, hence the underscore.
void typeof_(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // An unset argument reports an error and leaves the result as it was.
    if ((args[0].kind & KIND_MASK) == KIND_UNSET) {
        RuntimeError("typeof : argument is unset");
        return;
    }
    RValue_SetString(&result, RValue_KindName(&args[0]));
}

void instanceof (RValue & result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Any count other than one reports this error. With no argument the call stops; with several
    // it goes on and uses the first.
    if (argc != 1) {
        RuntimeError("too many arguments to instanceof");
        if (argc < 1) return;
    }
    const RValue& x = args[0];
    // Non-objects and null objects leave the result untouched.
    if ((x.kind & KIND_MASK) != KIND_OBJECT || x.obj == nullptr) return;
    VTObjectBase* object = x.obj;
    switch (object->objectKind) {
    case OBJECT_KIND_INSTANCE: RValue_SetString(&result, "instance"); return;
    case OBJECT_KIND_ACCESSOR: RValue_SetString(&result, "accessor"); return;
    case OBJECT_KIND_METHOD: RValue_SetString(&result, "function"); return;
    case OBJECT_KIND_WEAKREF: RValue_SetString(&result, "weakref"); return;
    // Only structs go on to their class name; other object kinds not listed leave the result
    // untouched.
    case OBJECT_KIND_STRUCT: break;
    default: return;
    }
    const char* name = object->className;
    if (name == nullptr) {
        // A struct with no class name reads "global" when it is the global struct, else
        // "<unknown>".
        RValue_SetString(&result, object == g_GlobalStruct ? "global" : "<unknown>");
        return;
    }
    static const char kScriptPrefix[] = "ksn_Script_";
    // Example: "ksn_Script_Foo" gives "Foo". Any name starting "___struct___", such as
    // "___struct___7", gives "struct".
    if (std::strncmp(name, kScriptPrefix, sizeof kScriptPrefix - 1) == 0) name += sizeof kScriptPrefix - 1;
    static const char kAnonymousPrefix[] = "___struct___";
    if (std::strncmp(name, kAnonymousPrefix, sizeof kAnonymousPrefix - 1) == 0) name = "struct";
    RValue_SetString(&result, name);
}

void int64(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Result_SetInt64(result, RValue_ToInt64(&args[0]));
}

void is_struct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const RValue& x = args[0];
    // True for an object of any kind except an instance, including methods and weak references.
    SetFlag(result, x.kind == KIND_OBJECT && x.obj != nullptr && x.obj->objectKind != OBJECT_KIND_INSTANCE);
}

void is_method(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // Requires the whole kind word to equal KIND_OBJECT before asking whether the object is
    // callable.
    SetFlag(result, args[0].kind == KIND_OBJECT && JS_IsCallable(&args[0]));
}

void is_numeric(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    uint32_t k = args[0].kind & KIND_MASK;
    // Booleans count as numeric here.
    SetFlag(result, k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL);
}

void is_matrix(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const RValue& x = args[0];
    uint32_t k = x.kind & KIND_MASK;
    bool matrix = false;
    if (k == KIND_VEC44) {
        matrix = true;
    } else if (k == KIND_ARRAY && x.arr != nullptr && x.arr->length == 16) {
        matrix = true;
        for (int32_t i = 0; i < 16 && matrix; ++i)
            matrix = IsMatrixElementKind(x.arr->items[i].kind & KIND_MASK);
    }
    SetFlag(result, matrix);
}

namespace {

// The argument as VTGetReal reads it, with runtime errors suppressed (a value
// that cannot be converted reads as 0 and reports nothing).
double QuietReal(const RValue* args)
{
    RuntimeErrorSuppressor quiet;
    return VTGetReal(args, 0);
}

}  // namespace

void is_nan(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // A value that cannot be converted reads as 0 and so is not NaN; for example, is_nan("abc")
    // gives 0.
    SetFlag(result, std::isnan(QuietReal(args)));
}

void is_infinity(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    // As with is_nan, an unconvertible argument reads as 0 and gives false.
    SetFlag(result, std::isinf(QuietReal(args)));
}

// Each of these forwards to IsKind with its own kind constant.
KILN_BUILTIN(is_array) { IsKind<KIND_ARRAY>(result, self, other, argc, args); }
KILN_BUILTIN(is_bool) { IsKind<KIND_BOOL>(result, self, other, argc, args); }
KILN_BUILTIN(is_int32) { IsKind<KIND_INT32>(result, self, other, argc, args); }
KILN_BUILTIN(is_int64) { IsKind<KIND_INT64>(result, self, other, argc, args); }
KILN_BUILTIN(is_ptr) { IsKind<KIND_PTR>(result, self, other, argc, args); }
KILN_BUILTIN(is_real) { IsKind<KIND_REAL>(result, self, other, argc, args); }
KILN_BUILTIN(is_string) { IsKind<KIND_STRING>(result, self, other, argc, args); }
KILN_BUILTIN(is_undefined) { IsKind<KIND_UNDEFINED>(result, self, other, argc, args); }
KILN_BUILTIN(is_vec3) { IsKind<KIND_VEC3>(result, self, other, argc, args); }
KILN_BUILTIN(is_vec4) { IsKind<KIND_VEC4>(result, self, other, argc, args); }
