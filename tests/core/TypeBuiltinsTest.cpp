/*
 * Tests the builtins that test and name value kinds (is_*, typeof, instanceof, int64) by calling
 * each one by name through testsupport::CallByName with RValue arguments. The suite registers the
 * math builtins once, but only when is_real cannot already be found, so they are not registered
 * twice. Owned frees values when a scope ends, and ErrorOf captures the runtime error text a call
 * raises.
 */
#include "core/TypeBuiltins.h"
#include "ValueTestUtil.h"
#include "core/Array.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using valuetest::ErrorOf;
using valuetest::Owned;

namespace {

class TypeBuiltinsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int id = -1;
        // Function_Find is used only as a probe here; the id it sets is ignored.
        if (!Function_Find("is_real", &id)) InitMathFunctions();
    }

    // The builtin called with argc copies of arg.
    RValue Call(const char* name, RValue arg, int argc = 1)
    {
        // Two copies of the argument let a call pass argc 1 or 2 from one value; argc 0 passes
        // none and is used to provoke the wrong-argument-count error.
        RValue args[2] = {arg, arg};
        return testsupport::CallByName(name, argc, args);
    }
    // Reads .val straight from the result without freeing it, so Flag is only used for builtins
    // whose results are plain reals.
    double Flag(const char* name, RValue arg) { return Call(name, arg).val; }
    std::string TextOf(const char* name, RValue arg)
    {
        // The result is wrapped in Owned so a returned string is freed; a non-string result comes
        // back as "<kind name>", so a kind mismatch shows up in the comparison.
        Owned r(Call(name, arg));
        return r->Kind() == KIND_STRING ? RValue_GetCString(r.get())
                                        : "<" + std::string(RValue_KindName(r.get())) + ">";
    }
};

// Sets elements 0..n-1 one by one, starting from an undefined value; the caller frees the result
// with RValue_Free.
RValue ArrayOf(int n, RValue element)
{
    RValue a = RValue_Undefined();
    for (int i = 0; i < n; ++i)
        Array_SetElement(&a, &element, nullptr, i);
    return a;
}

TEST_F(TypeBuiltinsTest, ExactKindTests)
{
    Owned s = Owned::String("5");
    RValue marked = RValue_Real(1);
    // The ds-list mark bit is ORed into the kind: is_real compares the kind exactly and rejects
    // it, while is_numeric still accepts it.
    marked.kind |= KIND_MARK_DS_LIST;
    RValue vec3 = RValue_Undefined();
    // Only the kind is set, since these checks look at nothing but the kind.
    vec3.kind = KIND_VEC3;
    struct Case {
        const char* name;
        RValue v;
        double expected;
    } cases[] = {
        {"is_real", RValue_Real(1), 1},
        {"is_real", RValue_Int32(1), 0},
        {"is_real", marked, 0},
        {"is_bool", RValue_Bool(false), 1},
        {"is_int32", RValue_Int32(3), 1},
        {"is_int64", RValue_Int64(3), 1},
        {"is_int64", RValue_Int32(3), 0},
        {"is_string", s.v, 1},
        {"is_undefined", RValue_Undefined(), 1},
        {"is_undefined", RValue_Null(), 0},
        {"is_ptr", RValue_Ptr(nullptr), 1},
        {"is_vec3", vec3, 1},
        {"is_vec4", vec3, 0},
        {"is_array", RValue_Real(0), 0},
        {"is_numeric", RValue_Bool(true), 1},
        {"is_numeric", s.v, 0},
        {"is_numeric", marked, 1},
        {"is_numeric", RValue_Int64(1), 1},
    };
    for (const Case& c : cases) {
        RValue r = Call(c.name, c.v);
        // Every result is a real 1 or 0, even from is_bool.
        EXPECT_EQ(r.kind, KIND_REAL) << c.name;
        EXPECT_EQ(r.val, c.expected) << c.name << " of " << RValue_KindName(&c.v);
    }
}

TEST_F(TypeBuiltinsTest, StructsMethodsAndInstances)
{
    // A pooled struct and a script ref both count as structs; a base object marked as an instance,
    // and a null object, do not.
    VTObjectBase* plain = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    auto* method = new CScriptRef(0, KIND_UNSET);
    VTObjectBase instance(0, KIND_UNSET);
    instance.objectKind = OBJECT_KIND_INSTANCE;
    EXPECT_EQ(Flag("is_struct", RValue_Object(plain)), 1);
    EXPECT_EQ(Flag("is_struct", RValue_Object(method)), 1);  // a method is not an instance
    EXPECT_EQ(Flag("is_struct", RValue_Object(&instance)), 0);
    EXPECT_EQ(Flag("is_struct", RValue_Object(nullptr)), 0);
    EXPECT_EQ(Flag("is_method", RValue_Object(plain)), 0);
    EXPECT_EQ(Flag("is_method", RValue_Object(method)), 1);
    EXPECT_EQ(Flag("is_method", RValue_Real(1)), 0);
    // The stack instance is not freed here; only the two heap objects are released.
    plain->FreeObject(false);
    method->FreeObject(false);
}

TEST_F(TypeBuiltinsTest, Matrices)
{
    RValue sixteen = ArrayOf(16, RValue_Real(1));
    RValue fifteen = ArrayOf(15, RValue_Real(1));
    // Int32 elements pass, but a single bool at index 7 fails is_matrix, even though is_numeric
    // accepts bools.
    RValue withBool = ArrayOf(16, RValue_Int32(2));
    RValue flag = RValue_Bool(true);
    Array_SetElement(&withBool, &flag, nullptr, 7);
    RValue vec44 = RValue_Undefined();
    // A vec44 kind counts as a matrix on its kind alone.
    vec44.kind = KIND_VEC44;
    EXPECT_EQ(Flag("is_matrix", sixteen), 1);
    EXPECT_EQ(Flag("is_matrix", fifteen), 0);
    EXPECT_EQ(Flag("is_matrix", withBool), 0);
    EXPECT_EQ(Flag("is_matrix", vec44), 1);
    EXPECT_EQ(Flag("is_matrix", RValue_Real(1)), 0);
    RValue_Free(&sixteen);
    RValue_Free(&fifteen);
    RValue_Free(&withBool);
}

TEST_F(TypeBuiltinsTest, NanAndInfinityConvertQuietly)
{
    Owned text = Owned::String("abc");
    // Pending is cleared first, so the check below shows that converting the string left it
    // cleared.
    g_RuntimeErrorState.pending = false;
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Flag("is_nan", text.v), 0); }), "");
    EXPECT_FALSE(g_RuntimeErrorState.suppressed);
    EXPECT_FALSE(g_RuntimeErrorState.pending);  // both flags as they were
    EXPECT_EQ(Flag("is_nan", RValue_Real(std::nan(""))), 1);
    EXPECT_EQ(Flag("is_infinity", RValue_Real(std::numeric_limits<double>::infinity())), 1);
    EXPECT_EQ(Flag("is_infinity", RValue_Real(-std::numeric_limits<double>::infinity())), 1);
    // 1e308 is large but finite, so it is not an infinity.
    EXPECT_EQ(Flag("is_infinity", RValue_Real(1e308)), 0);
}

TEST_F(TypeBuiltinsTest, TypeofAndInt64)
{
    auto* method = new CScriptRef(0, KIND_UNSET);
    EXPECT_EQ(TextOf("typeof", RValue_Real(1)), "number");
    EXPECT_EQ(TextOf("typeof", RValue_Object(method)), "method");
    EXPECT_EQ(TextOf("typeof", RValue_Null()), "null");
    EXPECT_EQ(ErrorOf([&] { Call("typeof", RValue_Unset()); }), "typeof : argument is unset");
    method->FreeObject(false);

    // int64 truncates toward zero: -3.9 gives -3.
    RValue n = Call("int64", RValue_Real(-3.9));
    EXPECT_EQ(n.kind, KIND_INT64);
    EXPECT_EQ(n.v64, -3);
    // A numeric string converts even beyond the int32 range.
    Owned big = Owned::String("123456789012");
    EXPECT_EQ(Call("int64", big.v).v64, 123456789012LL);
    // argc 0 reaches is_real with no arguments and raises the argument-count error.
    EXPECT_EQ(ErrorOf([&] { Call("is_real", RValue_Real(1), 0); }), "is_real() - wrong number of arguments");
}

TEST_F(TypeBuiltinsTest, Instanceof)
{
    VTObjectBase* point = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    point->className = "ksn_Script_Point";
    VTObjectBase* literal = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    literal->className = "ksn_Script____struct___12";
    VTObjectBase* anonymous = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    VTObjectBase* named = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    named->className = "Object";
    auto* method = new CScriptRef(0, KIND_UNSET);
    auto* weak = new CWeakRef();
    // g_GlobalStruct is swapped for the anonymous struct and restored, so instanceof names it
    // "global" only while it is the global.
    VTObjectBase* saved = g_GlobalStruct;
    g_GlobalStruct = anonymous;

    // The class name with its script prefix gives "Point"; the generated literal name gives
    // "struct"; a name without the prefix is returned as it is.
    EXPECT_EQ(TextOf("instanceof", RValue_Object(point)), "Point");
    EXPECT_EQ(TextOf("instanceof", RValue_Object(literal)), "struct");
    EXPECT_EQ(TextOf("instanceof", RValue_Object(named)), "Object");
    EXPECT_EQ(TextOf("instanceof", RValue_Object(anonymous)), "global");
    g_GlobalStruct = saved;
    // Once it is no longer the global, an object with no class name is answered as "<unknown>".
    EXPECT_EQ(TextOf("instanceof", RValue_Object(anonymous)), "<unknown>");
    EXPECT_EQ(TextOf("instanceof", RValue_Object(method)), "function");
    EXPECT_EQ(TextOf("instanceof", RValue_Object(weak)), "weakref");
    EXPECT_EQ(TextOf("instanceof", RValue_Real(1)), "<undefined>");
    // Passing two arguments raises the too-many error and not a wrong-count one.
    EXPECT_EQ(ErrorOf([&] { Call("instanceof", RValue_Object(point), 2); }), "too many arguments to instanceof");

    for (VTObjectBase* o : {point, literal, anonymous, named})
        o->FreeObject(false);
    method->FreeObject(false);
    weak->FreeObject(false);
}

}  // namespace
