// The type-test builtins: typeof, instanceof, int64 and the is_* tests.
// They belong to the maths module, whose registration calls InitTypeFunctions.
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

void SetFlag(RValue& result, bool value) { Result_SetReal(result, value ? 1.0 : 0.0); }

// An is_* test of the whole kind word.
template <uint32_t Kind>
void IsKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    SetFlag(result, args[0].kind == Kind);
}

bool IsMatrixElementKind(uint32_t k) { return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64; }

}  // namespace

// "typeof" is a compiler extension keyword, hence the underscore.
void typeof_(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    if ((args[0].kind & KIND_MASK) == KIND_UNSET) {
        RuntimeError("typeof : argument is unset");
        return;
    }
    RValue_SetString(&result, RValue_KindName(&args[0]));
}

void instanceof (RValue & result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RuntimeError("too many arguments to instanceof");
        if (argc < 1) return;
    }
    const RValue& x = args[0];
    if ((x.kind & KIND_MASK) != KIND_OBJECT || x.obj == nullptr) return;
    VTObjectBase* object = x.obj;
    switch (object->objectKind) {
    case OBJECT_KIND_INSTANCE: RValue_SetString(&result, "instance"); return;
    case OBJECT_KIND_ACCESSOR: RValue_SetString(&result, "accessor"); return;
    case OBJECT_KIND_METHOD: RValue_SetString(&result, "function"); return;
    case OBJECT_KIND_WEAKREF: RValue_SetString(&result, "weakref"); return;
    case OBJECT_KIND_STRUCT: break;
    default: return;
    }
    const char* name = object->className;
    if (name == nullptr) {
        RValue_SetString(&result, object == g_GlobalStruct ? "global" : "<unknown>");
        return;
    }
    static const char kScriptPrefix[] = "ksn_Script_";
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
    SetFlag(result, x.kind == KIND_OBJECT && x.obj != nullptr && x.obj->objectKind != OBJECT_KIND_INSTANCE);
}

void is_method(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    SetFlag(result, args[0].kind == KIND_OBJECT && JS_IsCallable(&args[0]));
}

void is_numeric(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    uint32_t k = args[0].kind & KIND_MASK;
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
    SetFlag(result, std::isnan(QuietReal(args)));
}

void is_infinity(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    SetFlag(result, std::isinf(QuietReal(args)));
}

namespace {

const BuiltinRow kTypeBuiltins[] = {
    {"typeof", typeof_, 1},
    {"instanceof", instanceof, 1},
    {"int64", int64, 1},
    {"is_array", IsKind<KIND_ARRAY>, 1},
    {"is_bool", IsKind<KIND_BOOL>, 1},
    {"is_int32", IsKind<KIND_INT32>, 1},
    {"is_int64", IsKind<KIND_INT64>, 1},
    {"is_ptr", IsKind<KIND_PTR>, 1},
    {"is_real", IsKind<KIND_REAL>, 1},
    {"is_string", IsKind<KIND_STRING>, 1},
    {"is_undefined", IsKind<KIND_UNDEFINED>, 1},
    {"is_vec3", IsKind<KIND_VEC3>, 1},
    {"is_vec4", IsKind<KIND_VEC4>, 1},
    {"is_struct", is_struct, 1},
    {"is_method", is_method, 1},
    {"is_numeric", is_numeric, 1},
    {"is_matrix", is_matrix, 1},
    {"is_nan", is_nan, 1},
    {"is_infinity", is_infinity, 1},
};

}  // namespace

void InitTypeFunctions() { Builtin_AddRows(kTypeBuiltins); }
