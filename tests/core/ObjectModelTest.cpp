/*
 * Tests the script object model through its C entry points and through intrinsics called by name
 * with CallBuiltin. It covers typeof, defining and deleting properties under their flag rules,
 * arguments objects, accessor properties, literal and constructor intrinsics, instanceof, indexed
 * reads and UTF-8 decoding. Small helpers build string values, plain objects and values with
 * chosen flags. ErrorOf runs a lambda and returns the runtime error message it raised, so tests
 * can compare messages.
 */
#include "core/Array.h"
#include "core/JSConvert.h"
#include "core/JSObject.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::CallBuiltin;
using testsupport::ErrorOf;

RValue Str(const char* text)
{
    // The value starts as undefined so RValue_SetString has a defined value to replace. Callers
    // release the result with RValue_Free.
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

RValue NewPlain()
{
    RValue v;
    JS_CreateObject(&v);
    return v;
}

// v is taken by copy and only its flags field changes. JS_DefineOwnProperty reads that field as
// the new property's attributes.
RValue WithFlags(RValue v, uint32_t flags)
{
    v.flags = flags;
    return v;
}

TEST(ObjectModelTest, TypeofIntrinsic)
{
    RValue array = RValue_Undefined();
    // The array value is built by hand: the array pointer first, then the kind that marks it.
    array.arr = Array_New();
    array.kind = KIND_ARRAY;
    RValue method = RValue_Object(JS_CreateNativeFunction(nullptr, 0));
    RValue text = Str("s");
    struct Case {
        RValue value;
        const char* name;
    };
    // Arrays and raw pointers have no script type name and report "[[unknown]]". Unset reads as
    // "undefined" and null reads as "object".
    const Case cases[] = {
        {RValue_Real(1), "number"},
        {RValue_Int32(1), "number"},
        {RValue_Int64(1), "number"},
        {text, "string"},
        {RValue_Undefined(), "undefined"},
        {RValue_Unset(), "undefined"},
        {method, "function"},
        {NewPlain(), "object"},
        {RValue_Null(), "object"},
        {RValue_Bool(true), "boolean"},
        {array, "[[unknown]]"},
        {RValue_Ptr(nullptr), "[[unknown]]"},
    };
    for (const Case& c : cases) {
        // The result is a string value, so it is freed after each comparison.
        RValue result = CallBuiltin("@@typeof@@", {c.value});
        EXPECT_STREQ(RValue_GetCString(&result), c.name);
        RValue_Free(&result);
    }
    RValue_Free(&array);
    RValue_Free(&text);
}

TEST(ObjectModelTest, DefineRefusesToChangeAFrozenProperty)
{
    VTObjectBase* o = NewPlain().obj;
    RValue one = WithFlags(RValue_Real(1), 0);
    // Observed return codes: 1 when the define takes effect, 0 when it is refused, and 2 when it
    // is refused with the fourth argument true.
    EXPECT_EQ(JS_DefineOwnProperty(o, "frozen", &one, false), 1);
    RValue two = WithFlags(RValue_Real(2), 0);
    EXPECT_EQ(JS_DefineOwnProperty(o, "frozen", &two, false), 0);
    EXPECT_EQ(JS_DefineOwnProperty(o, "frozen", &two, true), 2);
    EXPECT_EQ(o->FindMemberByName("frozen")->val, 1);
    // A property with flags 0 accepts a redefinition only when the value and flags are identical.
    // Asking for RVFLAG_WRITABLE is refused.
    EXPECT_EQ(JS_DefineOwnProperty(o, "frozen", &one, false), 1);  // same value, same flags
    RValue writable = WithFlags(RValue_Real(1), RVFLAG_WRITABLE);
    EXPECT_EQ(JS_DefineOwnProperty(o, "frozen", &writable, false), 0);

    // A property with MEMBER_FLAGS_ASSIGNED can be redefined. Both the value (1 to 9) and the
    // flags are replaced.
    RValue open = WithFlags(RValue_Real(1), MEMBER_FLAGS_ASSIGNED);
    EXPECT_EQ(JS_DefineOwnProperty(o, "open", &open, false), 1);
    RValue changed = WithFlags(RValue_Real(9), MEMBER_FLAGS_ASSIGNED);
    EXPECT_EQ(JS_DefineOwnProperty(o, "open", &changed, false), 1);
    EXPECT_EQ(o->FindMemberByName("open")->val, 9);
    EXPECT_EQ(o->FindMemberByName("open")->flags, MEMBER_FLAGS_ASSIGNED);

    // Once OBJFLAG_EXTENSIBLE is cleared, new names are refused, and the refusal returns 2 here
    // because the fourth argument is true.
    o->flags &= ~OBJFLAG_EXTENSIBLE;
    EXPECT_EQ(JS_DefineOwnProperty(o, "newcomer", &open, true), 2);
    EXPECT_FALSE(o->HasMember("newcomer"));
}

TEST(ObjectModelTest, DeleteMakesConfigurableMembersAbsent)
{
    VTObjectBase* o = NewPlain().obj;
    RValue value = WithFlags(RValue_Real(1), MEMBER_FLAGS_ASSIGNED);
    JS_DefineOwnProperty(o, "gone", &value, false);
    RValue out;
    // out receives 1 when the name is absent afterwards. That includes a name that is already gone
    // and one that never existed.
    JS_DeleteProperty(o, &out, "gone", false);
    EXPECT_EQ(out.val, 1.0);
    EXPECT_FALSE(o->HasMember("gone"));
    JS_DeleteProperty(o, &out, "gone", false);
    EXPECT_EQ(out.val, 1.0);
    JS_DeleteProperty(o, &out, "never_named_anywhere_before", false);
    EXPECT_EQ(out.val, 1.0);

    RValue fixed = WithFlags(RValue_Real(1), RVFLAG_WRITABLE);
    JS_DefineOwnProperty(o, "fixed", &fixed, false);
    JS_DeleteProperty(o, &out, "fixed", false);
    EXPECT_EQ(out.val, 0.0);
    // With the last argument true, a non-configurable member raises this error instead of
    // reporting 0. The member stays either way.
    EXPECT_EQ(ErrorOf([&] { JS_DeleteProperty(o, &out, "fixed", true); }),
              "Trying to delete a non-configurable variable in a strict mode script.");
    EXPECT_TRUE(o->HasMember("fixed"));
}

TEST(ObjectModelTest, ArgumentsObjects)
{
    // A native function with length 3 serves as the callee. Its length sizes the elements struct
    // even though only two arguments are passed.
    CScriptRef* method = JS_CreateNativeFunction(nullptr, 3);
    RValue args[2] = {RValue_Real(10), Str("two")};
    RValue arguments;
    JS_CreateArgumentsObject(&arguments, method, 2, args, false);
    VTObjectBase* a = arguments.obj;
    EXPECT_STREQ(a->className, "Arguments");
    // "length" holds the count of arguments actually passed (2), not the callee's length.
    EXPECT_EQ(a->FindMemberByName("length")->val, 2);
    VTObjectBase* elements = JS_Elements(a);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements->slotCount, 3);  // the method's length
    EXPECT_EQ(a->FindMemberByName("callee")->obj, method);

    RValue out;
    JS_GetOwnProperty(a, &out, "1");
    EXPECT_STREQ(RValue_GetCString(&out), "two");
    EXPECT_EQ(args[1].str->refCount, 3);  // the argument, the element, the counted read
    // The read returned a counted reference, which must be released before out is reused.
    RValue_Free(&out);
    JS_GetOwnProperty(a, &out, "2");
    EXPECT_EQ(out.kind, KIND_UNDEFINED);

    // Index 3 lies past the three element slots and reports 0. Deleting the existing index 1
    // reports 1 and leaves that element undefined.
    JS_DeleteProperty(a, &out, "3", false);
    EXPECT_EQ(out.val, 0.0);
    JS_DeleteProperty(a, &out, "1", false);
    EXPECT_EQ(out.val, 1.0);
    JS_GetOwnProperty(a, &out, "1");
    EXPECT_EQ(out.kind, KIND_UNDEFINED);

    RValue put = RValue_Real(5);
    // A put to "0" writes through to the element, and the next read sees 5.
    JS_PutProperty(a, &put, "0", false);
    JS_GetOwnProperty(a, &out, "0");
    EXPECT_EQ(out.val, 5);
    RValue_Free(&args[1]);
}

int g_setterCalls = 0;
double g_setterValue = 0;

// Native routine shape: result, self, other, argument count and arguments. The getter returns
// twice the self's "base" member.
void Getter(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue_Real(AsObject(self)->FindMemberByName("base")->val * 2);
}

// The setter records how it was called, using -1 when no argument arrives. It stores the value as
// "base", so the getter's next read sees it.
void Setter(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    ++g_setterCalls;
    g_setterValue = argc > 0 ? args[0].val : -1;
    AsObject(self)->AddReal("base", g_setterValue, MEMBER_FLAGS_ASSIGNED);
}

TEST(ObjectModelTest, AccessorPropertiesAndPut)
{
    RValue getter = RValue_Object(JS_CreateNativeFunction(Getter, 0));
    RValue setter = RValue_Object(JS_CreateNativeFunction(Setter, 1));
    // The intrinsic takes the setter first and the getter second. The accessor object keeps the
    // getter at key 0 and the setter at key 1.
    RValue accessor = CallBuiltin("@@NewProperty@@", {setter, getter});
    ASSERT_TRUE(JS_IsAccessorObject(&accessor));
    EXPECT_EQ(accessor.obj->FindOwnMember(0)->kind, KIND_ACCESSOR);
    EXPECT_EQ(accessor.obj->FindOwnMember(0)->obj, getter.obj);
    EXPECT_EQ(accessor.obj->FindOwnMember(1)->obj, setter.obj);

    VTObjectBase* o = NewPlain().obj;
    o->AddReal("base", 4, MEMBER_FLAGS_ASSIGNED);
    RValue withFlags = WithFlags(accessor, MEMBER_FLAGS_ASSIGNED);
    JS_DefineOwnProperty(o, "twice", &withFlags, false);
    RValue out;
    // The read goes through the getter: base 4 gives 8.
    JS_GetProperty(o, &out, "twice");
    EXPECT_EQ(out.val, 8);

    g_setterCalls = 0;
    RValue five = RValue_Real(5);
    // The put calls the setter exactly once with 5, so the next read gives 5 × 2 = 10.
    JS_PutProperty(o, &five, "twice", true);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_setterValue, 5);
    JS_GetProperty(o, &out, "twice");
    EXPECT_EQ(out.val, 10);

    // Plain puts define assigned members; non-extensible objects refuse.
    JS_PutProperty(o, &five, "plain", true);
    EXPECT_EQ(o->FindMemberByName("plain")->flags, MEMBER_FLAGS_ASSIGNED);
    o->flags &= ~OBJFLAG_EXTENSIBLE;
    JS_PutProperty(o, &five, "refused", false);
    EXPECT_FALSE(o->HasMember("refused"));
    EXPECT_EQ(ErrorOf([&] { JS_PutProperty(o, &five, "refused", true); }), "NoMessage");
}

TEST(ObjectModelTest, LiteralIntrinsics)
{
    RValue a = Str("a");
    RValue b = Str("b");
    RValue x = Str("x");
    // Arguments alternate key and value. Each resulting member gets MEMBER_FLAGS_ASSIGNED.
    RValue object = CallBuiltin("@@NewObject@@", {a, RValue_Real(1), b, x});
    EXPECT_STREQ(object.obj->className, "Object");
    EXPECT_EQ(object.obj->FindMemberByName("a")->val, 1);
    EXPECT_EQ(object.obj->FindMemberByName("a")->flags, MEMBER_FLAGS_ASSIGNED);
    EXPECT_STREQ(RValue_GetCString(object.obj->FindMemberByName("b")), "x");
    EXPECT_EQ(object.obj->FindMemberByName("b")->flags, MEMBER_FLAGS_ASSIGNED);

    // The global owner is saved so the test can confirm the literal array takes owner 0 and leaves
    // the global untouched.
    int64_t owner = g_ArrayState.owner;
    RValue array = CallBuiltin("@@NewKSNArray@@", {RValue_Real(1), x, RValue_Real(3)});
    ASSERT_EQ(array.Kind(), KIND_ARRAY);
    ASSERT_EQ(array.arr->length, 3);
    // The returned value holds the only reference, so RValue_Free below releases the array.
    EXPECT_EQ(array.arr->refCount, 1);
    EXPECT_EQ(array.arr->items[0].val, 1);
    EXPECT_STREQ(RValue_GetCString(&array.arr->items[1]), "x");
    EXPECT_EQ(array.arr->owner, 0);
    EXPECT_EQ(g_ArrayState.owner, owner);
    RValue_Free(&array);
    for (RValue* v : {&a, &b, &x})
        RValue_Free(v);

    RValue global = CallBuiltin("@@Global@@");
    EXPECT_EQ(global.obj, g_GlobalStruct);
    VTObjectBase* self = NewPlain().obj;
    // CallBuiltin's third argument is the self and its fourth is the other. GetInstance with -1
    // returns the self, and with -4 returns a null object.
    EXPECT_EQ(CallBuiltin("@@This@@", {}, AsInstance(self)).obj, self);
    EXPECT_EQ(CallBuiltin("@@Other@@", {}, nullptr, AsInstance(self)).obj, self);
    EXPECT_EQ(CallBuiltin("@@GetInstance@@", {RValue_Real(-1)}, AsInstance(self)).obj, self);
    EXPECT_EQ(CallBuiltin("@@GetInstance@@", {RValue_Real(-4)}, AsInstance(self)).obj, nullptr);
    EXPECT_EQ(CallBuiltin("@@Null@@").kind, KIND_NULL);
    // Unlike "@@Null@@", this gives an object-kind value with a null pointer.
    RValue nullObject = CallBuiltin("@@NullObject@@");
    EXPECT_EQ(nullObject.kind, KIND_OBJECT);
    EXPECT_EQ(nullObject.obj, nullptr);
}

TEST(ObjectModelTest, NewAndInstanceOfIntrinsics)
{
    // The third argument true makes the function constructible, so "@@new@@" can build a plain
    // "Object" from it.
    RValue constructible = RValue_Object(JS_CreateNativeFunction(nullptr, 0, true));
    RValue made = CallBuiltin("@@new@@", {constructible});
    ASSERT_EQ(made.Kind(), KIND_OBJECT);
    EXPECT_STREQ(made.obj->className, "Object");
    RValue plainFunction = RValue_Object(JS_CreateNativeFunction(nullptr, 0));
    // Three separate messages cover a function with no constructor, an object that is not a
    // function, and a non-object.
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("@@new@@", {plainFunction}); }),
              "Trying to construct something that does not have a constructor");
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("@@new@@", {NewPlain()}); }),
              "Trying to construct something that isn't a function");
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("@@new@@", {RValue_Real(3)}); }),
              "Trying to construct something which isn't an object");

    // instanceof compares the function's "prototype" (member key 0) with the
    // value's prototype chain.
    VTObjectBase* shape = NewPlain().obj;
    *constructible.obj->GetOwnMember(0) = RValue_Object(shape);
    // The chain runs derived, then instance, then shape. instanceof finds shape two links up and
    // returns 1.
    VTObjectBase* instance = NewPlain().obj;
    VTObjectBase* derived = NewPlain().obj;
    instance->SetPrototype(shape);
    derived->SetPrototype(instance);
    EXPECT_EQ(CallBuiltin("@@instanceof@@", {constructible, RValue_Object(derived)}).val, 1.0);
    EXPECT_EQ(CallBuiltin("@@instanceof@@", {constructible, NewPlain()}).val, 0.0);
    // A non-object on the right, or a null function on the left, gives 0 without raising an error.
    EXPECT_EQ(CallBuiltin("@@instanceof@@", {constructible, RValue_Real(1)}).val, 0.0);
    EXPECT_EQ(CallBuiltin("@@instanceof@@", {RValue_Object(nullptr), NewPlain()}).val, 0.0);
    // The left-hand checks run in this order: a function without a constructor, a non-object, an
    // object that is not a function, and a script reference that is not a function.
    EXPECT_EQ(ErrorOf([&] {
                  CallBuiltin("@@instanceof@@", {plainFunction, NewPlain()});
              }),
              "Left-hand side of instanceof is not an object");
    EXPECT_EQ(ErrorOf([&] {
                  CallBuiltin("@@instanceof@@", {RValue_Real(1), NewPlain()});
              }),
              "Trying to look for instances of something which isn't an object");
    EXPECT_EQ(ErrorOf([&] {
                  CallBuiltin("@@instanceof@@", {NewPlain(), NewPlain()});
              }),
              "Trying to find instances of something which isn't a function (2)");
    RValue hookless = RValue_Object(new CScriptRef(0, KIND_UNSET));
    EXPECT_EQ(ErrorOf([&] {
                  CallBuiltin("@@instanceof@@", {hookless, NewPlain()});
              }),
              "Trying to find instances of something which isn't a function (1)");
}

TEST(ObjectModelTest, IndexedReadsAndDecoding)
{
    VTObjectBase* o = NewPlain().obj;
    o->AddReal("member", 3, 0);
    RValue holder = RValue_Object(o);
    RValue key = Str("member");
    RValue out;
    // The return value tells whether a value was found. A missing name and a non-object holder
    // both return false.
    ASSERT_TRUE(JS_GetIndexedProperty(&holder, &key, &out));
    EXPECT_EQ(out.val, 3);
    RValue missing = Str("missing_member_name");
    EXPECT_FALSE(JS_GetIndexedProperty(&holder, &missing, &out));
    RValue number = RValue_Real(1);
    EXPECT_FALSE(JS_GetIndexedProperty(&number, &key, &out));
    RValue_Free(&key);
    RValue_Free(&missing);

    // An "Array" object reads its elements struct by index.
    o->className = "Array";
    // An object whose class name is "Array" keeps its elements struct at member key 1.
    VTObjectBase* elements = NewPlain().obj;
    *o->GetOwnMember(1) = RValue_Object(elements);
    RValue seven = RValue_Real(7);
    // Putting at "2" grows the elements struct to index + 1 = 3 slots.
    JS_ArrayPut(o, &seven, "2");
    EXPECT_EQ(elements->slotCount, 3);
    // The index 2.9 is truncated to 2 and reads the 7. Index 1 is a hole and -1 is out of range,
    // and both read as undefined.
    RValue index = RValue_Real(2.9);
    ASSERT_TRUE(JS_GetIndexedProperty(&holder, &index, &out));
    EXPECT_EQ(out.val, 7);
    index = RValue_Real(1);
    JS_GetIndexedProperty(&holder, &index, &out);
    EXPECT_EQ(out.kind, KIND_UNDEFINED);
    index = RValue_Real(-1);
    JS_GetIndexedProperty(&holder, &index, &out);
    EXPECT_EQ(out.kind, KIND_UNDEFINED);
    // An index too large fails with a message that starts with "index". rfind(..., 0) == 0 checks
    // that prefix.
    EXPECT_EQ(ErrorOf([&] { JS_ArrayPut(o, &seven, "99999999999999999999"); }).rfind("index", 0), 0u);

    const char* text = "\xd0\x96"
                       "a";
    // Each call decodes one code point and advances text past it, so the second call returns 'a'.
    EXPECT_EQ(Utf8_DecodeNext(text), 0x416u);
    EXPECT_EQ(Utf8_DecodeNext(text), static_cast<uint32_t>('a'));
}

}  // namespace
