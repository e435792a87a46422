// Method values, weak references, construction with new, and script
// exceptions, over a small bytecode-style game whose code objects run
// compiled functions.
#include "script/Method.h"
#include "ScriptTestUtil.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/ExceptionBuiltins.h"
#include "core/GC.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/MethodBuiltins.h"
#include "core/ScriptRef.h"
#include "core/TypeBuiltins.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/GCTestWorld.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

using scripttest::ErrorOf;
using scripttest::ScriptImage;
using testsupport::BuiltinIndex;
using testsupport::CallBuiltin;

// What the last compiled script call saw.
struct Seen {
    // These defaults are seen only before the first recorded call in the process. Nothing resets
    // g_seen between tests, so each test reads it only after a call of its own.
    VTObjectBase* self = nullptr;
    int argc = -1;
    std::string kinds;
};
// Shared by the Record and Plain entries, which run the same function; the last call through
// either one overwrites it.
Seen g_seen;

// Stores the self pointer, argc and a comma-terminated list of argument kind names, and returns
// argc as a real. For example, one number padded to three arguments gives
// "number,undefined,undefined," and a result of 3. Tests use that result to see the argument count
// of calls made through builtins.
RValue& Record(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    g_seen.self = AsObject(self);
    g_seen.argc = argc;
    g_seen.kinds.clear();
    for (int i = 0; i < argc; ++i)
        g_seen.kinds += RValue_KindName(args[i]) + std::string(",");
    result = RValue_Real(argc);
    return result;
}

// The object being made is self, so x and y are set on it from the first two arguments, each 0
// when absent. The result is returned untouched, because @@NewKSNObject@@ hands back the new
// struct itself.
RValue& PointConstructor(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    AsObject(self)->AddReal("x", argc > 0 ? args[0]->val : 0, MEMBER_FLAGS_ASSIGNED);
    AsObject(self)->AddReal("y", argc > 1 ? args[1]->val : 0, MEMBER_FLAGS_ASSIGNED);
    return result;
}

// The order must match the script order in SetUp's image (Point, Record, Plain). SetUp attaches
// g_entries[i] to script i by position.
NativeCodeEntry g_entries[] = {
    {"ksn_Script_Point", reinterpret_cast<void (*)()>(&PointConstructor), nullptr},
    {"ksn_Script_Record", reinterpret_cast<void (*)()>(&Record), nullptr},
    {"ksn_Script_Plain", reinterpret_cast<void (*)()>(&Record), nullptr},
};

// A script's function id is FUNCTION_ID_SCRIPT_BASE plus its index, so these match Script_Data(0),
// (1) and (2).
constexpr int kPoint = FUNCTION_ID_SCRIPT_BASE + 0;
constexpr int kRecord = FUNCTION_ID_SCRIPT_BASE + 1;
constexpr int kPlain = FUNCTION_ID_SCRIPT_BASE + 2;

class MethodTest : public gctest::GCWorldTest {
protected:
    void SetUp() override
    {
        // The GC world comes up first, then the name tables, since the method values made later
        // add named members such as "length".
        gctest::GCWorldTest::SetUp();
        Variable_InitTables(0, 0);
        // Set for the test's duration and cleared again in TearDown, so the loaded-chunk state
        // does not leak into later tests.
        g_CodeState.chunkLoaded = true;
        // Only Point's record has the top bit set, and the tests expect only its method values to
        // carry OBJFLAG_CONSTRUCTOR.
        image = std::make_unique<ScriptImage>(std::vector<ScriptImage::Entry>{
            {"ksn_Script_Point", 0x80000000u}, {"ksn_Script_Record", 1}, {"ksn_Script_Plain", 2}});
        ASSERT_TRUE(image->Load());
        ASSERT_TRUE(Script_Prepare());
        // The compiled entries can only be attached after Script_Prepare, because Script_Data(i)
        // refers to the prepared scripts.
        for (int i = 0; i < 3; ++i)
            Script_Data(i)->GetCode()->compiledEntry = &g_entries[i];
    }
    void TearDown() override
    {
        // Scripts are freed before the exception state is reset and before the GC world is torn
        // down last, since the world owns the objects the scripts refer to.
        Script_Free();
        g_CodeState.chunkLoaded = false;
        // Clears exception state left by the tests that throw, so it does not carry into the next
        // test.
        Exception_ResetRun();
        gctest::GCWorldTest::TearDown();
    }
    std::unique_ptr<ScriptImage> image;
};

RValue Number(double d) { return RValue_Real(d); }

TEST_F(MethodTest, MethodOfAScriptPadsToItsLengthAndUsesTheCallersSelf)
{
    // An undefined self gives an unbound method, shown by boundSelf staying KIND_UNSET. Its
    // prototypeForNew is the script's static struct.
    RValue m = CallBuiltin("method", {RValue_Undefined(), Number(kRecord)});
    ASSERT_TRUE(JS_IsCallable(&m));
    auto* method = static_cast<CScriptRef*>(m.obj);
    EXPECT_EQ(method->script, Script_Data(1));
    EXPECT_STREQ(method->className, "method");
    EXPECT_STREQ(method->name, "ksn_Script_Record");
    EXPECT_EQ(method->prototype, g_ScriptRefState.functionPrototype);
    ASSERT_NE(method->prototypeForNew, nullptr);
    EXPECT_EQ(method->prototypeForNew, Script_Data(1)->staticStruct);
    EXPECT_STREQ(method->prototypeForNew->className, "ksn_Script_Record");
    EXPECT_EQ(method->boundSelf.Kind(), KIND_UNSET);

    // A declared length of 3 makes Method_Call pad the single argument with undefined values up to
    // three.
    method->AddReal("length", 3, MEMBER_FLAGS_DATA);
    VTObjectBase* caller = gctest::NewStruct();
    RValue one = Number(1);
    RValue* args[] = {&one};
    RValue result = RValue_Undefined();
    // The method is unbound, so it runs on the caller passed to Method_Call.
    Method_Call(AsInstance(caller), nullptr, result, 1, m, args);
    EXPECT_EQ(g_seen.self, caller);
    EXPECT_EQ(g_seen.argc, 3);
    EXPECT_EQ(g_seen.kinds, "number,undefined,undefined,");
    // method_get_index returns the script's function id, not the script index. For an unbound
    // method, method_get_self returns undefined, not unset.
    EXPECT_EQ(CallBuiltin("method_get_index", {m}).val, kRecord);
    EXPECT_EQ(CallBuiltin("method_get_self", {m}).Kind(), KIND_UNDEFINED);
}

// A restart re-creates the name tables, so "length" comes back under another
// id; the padding must follow the new tables, not an id from the old run.
TEST_F(MethodTest, PaddingFollowsTheNameTablesOfARestartedRun)
{
    // A fresh method is made on each call, so its "length" member is added under whatever id the
    // current tables give that name.
    auto callPadded = [](int declared) {
        RValue m = CallBuiltin("method", {RValue_Undefined(), Number(kRecord)});
        static_cast<CScriptRef*>(m.obj)->AddReal("length", declared, MEMBER_FLAGS_DATA);
        RValue one = Number(1);
        RValue* args[] = {&one};
        RValue result = RValue_Undefined();
        Method_Call(AsInstance(gctest::NewStruct()), nullptr, result, 1, m, args);
        return g_seen.argc;
    };
    EXPECT_EQ(callPadded(2), 2);
    // The id "length" received in the first tables; the restarted tables must give it a different
    // one.
    int before = Variable_LookupName("length");
    ASSERT_GE(before, 0);

    Variable_InitTables(0, 0);
    // Adds throw-away names until one gets an id above the old one. "length", added next, then
    // cannot land on its previous id.
    for (int i = 0; Variable_FindOrAddName(("restart_pad_" + std::to_string(i)).c_str()) <= before; ++i) {}
    EXPECT_EQ(callPadded(3), 3);
    EXPECT_NE(Variable_LookupName("length"), before);
}

TEST_F(MethodTest, BoundMethodsRunOnTheirSelfWhateverTheCaller)
{
    VTObjectBase* bound = gctest::NewStruct();
    // Binding: a struct as the first argument becomes boundSelf.
    RValue m = CallBuiltin("method", {RValue_Object(bound), Number(kRecord)});
    ASSERT_TRUE(JS_IsCallable(&m));
    RValue result = RValue_Undefined();
    // The fresh caller struct is ignored; Record sees the bound struct.
    Method_Call(AsInstance(gctest::NewStruct()), nullptr, result, 0, m, nullptr);
    EXPECT_EQ(g_seen.self, bound);
    EXPECT_EQ(g_seen.argc, 0);
    RValue self = CallBuiltin("method_get_self", {m});
    EXPECT_EQ(self.obj, bound);

    // Bound methods survive a collection as long as something holds them.
    global->AddRValue("kept", &m, MEMBER_FLAGS_DATA);
    // Only the global member "kept" holds the method, and through it the bound struct. Both must
    // survive the collection for the next call to see the same self.
    GC_CollectAll();
    // With a null caller self, the call still runs on the bound struct read back from the global.
    Method_Call(nullptr, nullptr, result, 0, *global->FindMemberByName("kept"), nullptr);
    EXPECT_EQ(g_seen.self, bound);
}

TEST_F(MethodTest, SelfTargetsAndFunctionIds)
{
    // -16 gives an unbound method; an id that names nothing is an error.
    RValue unbound = CallBuiltin("method", {Number(-16), Number(kRecord)});
    ASSERT_TRUE(JS_IsCallable(&unbound));
    EXPECT_EQ(static_cast<CScriptRef*>(unbound.obj)->boundSelf.Kind(), KIND_UNSET);
    // A number other than -16 is taken as an instance id, and one naming no instance raises this
    // error.
    EXPECT_EQ(ErrorOf([] {
                  CallBuiltin("method", {Number(123456), Number(kRecord)});
              }),
              "Unable to find instance for id 123456");

    // A builtin index gives a function object for the builtin, never bound.
    int builtin = BuiltinIndex("gc_is_enabled");
    // The struct passed as self is ignored for builtins: boundSelf stays unset, and the value
    // points at the builtin's handler from its function table row.
    RValue function = CallBuiltin("method", {RValue_Object(gctest::NewStruct()), Number(builtin)});
    ASSERT_TRUE(JS_IsCallable(&function));
    EXPECT_EQ(function.flags, 1u);
    auto* native = static_cast<CScriptRef*>(function.obj);
    EXPECT_EQ(native->nativeRoutine, Function_Row(builtin)->handler);
    EXPECT_EQ(native->boundSelf.Kind(), KIND_UNSET);
    EXPECT_EQ(CallBuiltin("method_get_index", {function}).val, builtin);

    // Method values made from methods, by code index, and the refusals.
    RValue fromMethod = CallBuiltin("method", {RValue_Undefined(), unbound});
    EXPECT_EQ(static_cast<CScriptRef*>(fromMethod.obj)->script, Script_Data(1));
    // A negative id, kRecord with 0x1000000 or'ed in, and a non-callable struct all give undefined
    // rather than an error. So does method_get_index on a plain number.
    EXPECT_EQ(CallBuiltin("method", {RValue_Undefined(), Number(-1)}).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(CallBuiltin("method", {RValue_Undefined(), Number(0x1000000 | kRecord)}).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(CallBuiltin("method", {RValue_Undefined(), RValue_Object(global)}).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(CallBuiltin("method_get_index", {Number(3)}).Kind(), KIND_UNDEFINED);

    // The constructor flag comes from the script record.
    RValue point = CallBuiltin("method", {RValue_Undefined(), Number(kPoint)});
    // Point and Record differ only in their script records, so this flag follows the record, not
    // the native function.
    EXPECT_NE(point.obj->flags & OBJFLAG_CONSTRUCTOR, 0u);
    EXPECT_EQ(unbound.obj->flags & OBJFLAG_CONSTRUCTOR, 0u);
}

TEST_F(MethodTest, MethodCallTakesFunctionIdsAndRefusesTheRest)
{
    RValue result = RValue_Undefined();
    // A plain number is accepted as the callable: a script id runs that script's compiled entry.
    Method_Call(nullptr, nullptr, result, 0, Number(kRecord), nullptr);
    EXPECT_EQ(g_seen.argc, 0);
    RValue flag = RValue_Real(-1);
    // A builtin id runs the builtin, whose answer replaces the -1 in the result.
    Method_Call(nullptr, nullptr, flag, 0, Number(BuiltinIndex("gc_is_enabled")), nullptr);
    EXPECT_EQ(flag.val, 1.0);
    EXPECT_EQ(ErrorOf([&] { Method_Call(nullptr, nullptr, result, 0, Number(99999), nullptr); }),
              "attempting to call invalid function with script index 99999");
    RValue kept = RValue_Real(7);
    // A non-method object raises the error before anything is written, so the result keeps its 7.
    EXPECT_EQ(ErrorOf([&] { Method_Call(nullptr, nullptr, kept, 0, RValue_Object(global), nullptr); }),
              "argument is not a method, unable to call");
    EXPECT_EQ(kept.val, 7);
}

// ---------------------------------------------------------------------------
// new

TEST_F(MethodTest, NewKSNObjectBuildsAStructOfItsConstructor)
{
    // The first argument picks the constructor by script id; the rest are passed to it, giving x =
    // 3 and y = 4 on the new struct.
    RValue made = CallBuiltin("@@NewKSNObject@@", {Number(kPoint), Number(3), Number(4)});
    ASSERT_EQ(made.Kind(), KIND_OBJECT);
    VTObjectBase* point = made.obj;
    EXPECT_EQ(point->FindMemberByName("x")->val, 3);
    EXPECT_EQ(point->FindMemberByName("y")->val, 4);
    EXPECT_STREQ(point->className, "ksn_Script_Point");
    // The new struct takes the constructor script's static struct as its prototype, so it shares
    // that script's statics.
    EXPECT_EQ(point->prototype, Script_Data(0)->staticStruct);
    RValue name = RValue_Undefined();
    // The instanceof builtin, called directly on the new object, names it after its constructor
    // without the "ksn_Script_" prefix. The string result is freed afterwards.
    instanceof (name, nullptr, nullptr, 1, &made);
    EXPECT_STREQ(RValue_GetCString(&name), "Point");
    RValue_Free(&name);

    // The constructor became the global variable "Point" and is reused.
    RValue* constructor = global->FindMemberByName("Point");
    ASSERT_NE(constructor, nullptr);
    ASSERT_TRUE(JS_IsCallable(constructor));
    VTObjectBase* first = constructor->obj;
    // A second new with the same id must find and reuse the "Point" global instead of making
    // another method.
    RValue again = CallBuiltin("@@NewKSNObject@@", {Number(kPoint), Number(5)});
    EXPECT_EQ(global->FindMemberByName("Point")->obj, first);
    EXPECT_EQ(again.obj->FindMemberByName("x")->val, 5);

    // A method value works as well; what is made survives collections.
    global->AddRValue("p", &again, MEMBER_FLAGS_DATA);
    // The constructor's method value works in place of its id.
    RValue third = CallBuiltin("@@NewKSNObject@@", {*constructor, Number(9), Number(8)});
    EXPECT_EQ(third.obj->FindMemberByName("y")->val, 8);
    GC_CollectAll();
    EXPECT_EQ(global->FindMemberByName("p")->obj->FindMemberByName("x")->val, 5);
}

TEST_F(MethodTest, NewKSNObjectRefusals)
{
    // Plain's record has no constructor flag, so new refuses it even though it has a compiled
    // entry.
    EXPECT_EQ(ErrorOf([] { CallBuiltin("@@NewKSNObject@@", {Number(kPlain)}); }),
              "target function for 'new' must be a constructor");
    // An id that names no script function is refused with a different message.
    EXPECT_EQ(ErrorOf([] { CallBuiltin("@@NewKSNObject@@", {Number(5)}); }),
              "Trying to construct something that isn't a function");
    // An unset target raises a ReferenceError as a script exception. With no handler it is
    // reported with this prefix, checked by rfind at position 0.
    std::string missing = ErrorOf([] { CallBuiltin("@@NewKSNObject@@", {RValue_Unset()}); });
    EXPECT_EQ(missing.rfind("Unable to find a handler for exception ", 0), 0u) << missing;
    EXPECT_NE(missing.find("ReferenceError: Trying to find a constructor which does not exist"), std::string::npos)
        << missing;
}

// ---------------------------------------------------------------------------
// Weak references

RValue ReadRef(VTObjectBase* ref, int32_t index)
{
    // The weak reference's "ref" member is read through array element access. ARRAY_INDEX_NONE
    // reads the whole value, and any other index fails, since the value is not an array.
    RValue out = RValue_Undefined();
    Array_GetElement(&out, ref->FindMemberByName("ref"), ref, index, false, false);
    return out;
}

TEST_F(MethodTest, WeakReferencesFollowTheirTarget)
{
    // The target is not yet rooted; it stays alive here only because no collection runs before it
    // is stored in the global.
    VTObjectBase* target = gctest::NewStruct();
    // A missing argument and a non-object argument are refused with separate messages.
    EXPECT_EQ(ErrorOf([] { CallBuiltin("weak_ref_create", {}); }), "incorrect number of arguments to weak_ref_create");
    EXPECT_EQ(ErrorOf([] { CallBuiltin("weak_ref_create", {Number(1)}); }),
              "invalid argument passed to weak_ref_create");
    RValue weak = CallBuiltin("weak_ref_create", {RValue_Object(target)});
    // Two references to one target are both listed on it, so weakRefCount counts references, not
    // distinct targets.
    RValue second = CallBuiltin("weak_ref_create", {RValue_Object(target)});
    ASSERT_EQ(weak.obj->objectKind, OBJECT_KIND_WEAKREF);
    EXPECT_STREQ(weak.obj->className, "WeakRef");
    EXPECT_EQ(target->weakRefCount, 2);
    // Only the first reference is rooted in the global; the second is kept alive only through the
    // target, as the collection below shows.
    global->AddRValue("weak", &weak, MEMBER_FLAGS_DATA);
    EXPECT_EQ(ReadRef(weak.obj, ARRAY_INDEX_NONE).obj, target);
    // An alive answer is a real bool, value 1. A number that is not a weak reference gives
    // undefined rather than false.
    EXPECT_EQ(CallBuiltin("weak_ref_alive", {weak}).Kind(), KIND_BOOL);
    EXPECT_EQ(CallBuiltin("weak_ref_alive", {weak}).val, 1.0);
    EXPECT_EQ(CallBuiltin("weak_ref_alive", {Number(3)}).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(ErrorOf([] { CallBuiltin("weak_ref_alive", {}); }), "incorrect number of arguments to weak_ref_alive");

    // A target keeps its weak references alive; freeing one takes only that
    // one off the target's list.
    global->AddObject("target", target, MEMBER_FLAGS_DATA);
    GC_CollectAll();
    EXPECT_EQ(target->weakRefCount, 2);
    // Freeing the second reference directly leaves the rooted one as the only entry, at index 0.
    second.obj->FreeObject(false);
    ASSERT_EQ(target->weakRefCount, 1);
    EXPECT_EQ(target->weakRefs[0], static_cast<CWeakRef*>(global->FindMemberByName("weak")->obj));
    // The target goes: the held reference stays, dead.
    global->AddReal("target", 0, MEMBER_FLAGS_DATA);
    GC_CollectAll();
    VTObjectBase* ref = global->FindMemberByName("weak")->obj;
    EXPECT_EQ(CallBuiltin("weak_ref_alive", {RValue_Object(ref)}).val, 0.0);
    EXPECT_EQ(ReadRef(ref, ARRAY_INDEX_NONE).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(ErrorOf([&] { ReadRef(ref, 2); }), "trying to index a property which is not an array");
}

TEST_F(MethodTest, AnyAliveLooksAtTheRangeAndDistrustsOtherElements)
{
    // Built by hand as an empty array value and stored in the global. The local is freed right
    // away, leaving the global member as the only holder.
    RValue array = RValue_Undefined();
    array.arr = Array_New();
    array.kind = KIND_ARRAY;
    global->AddRValue("refs", &array, MEMBER_FLAGS_DATA);
    RValue_Free(&array);
    // Points at the global's member, so the entries set below go into the rooted array.
    RValue* refs = global->FindMemberByName("refs");
    VTObjectBase* alive = gctest::NewStruct();
    global->AddObject("alive", alive, MEMBER_FLAGS_DATA);
    for (int i = 0; i < 5; ++i) {
        RValue weak = CallBuiltin("weak_ref_create", {RValue_Object(i == 4 ? alive : gctest::NewStruct())});
        // Each weak reference is stored only in the array; the reference values themselves stay
        // reachable through the rooted array.
        Array_SetEntry(refs, &weak, global, i);
    }
    GC_CollectAll();  // only the fifth target is held
    // Prepends the array to the optional start and length arguments.
    auto any = [&](std::vector<RValue> extra) {
        extra.insert(extra.begin(), *refs);
        return CallBuiltin("weak_ref_any_alive", extra);
    };
    // With no range, all five elements are checked, and element 4's target is held, so the answer
    // is true.
    EXPECT_EQ(any({}).val, 1.0);
    EXPECT_EQ(any({}).Kind(), KIND_BOOL);
    EXPECT_EQ(any({Number(-2)}).val, 0.0);  // elements 0..2
    // Start 3 with length 1 checks only element 3, whose target was collected. Length 2 reaches
    // element 4 and gives true.
    EXPECT_EQ(any({Number(3), Number(1)}).val, 0.0);
    EXPECT_EQ(any({Number(3), Number(2)}).val, 1.0);
    // Lengths that would wrap a 32-bit sum stay inside the array.
    EXPECT_EQ(any({Number(2), Number(2147483647)}).val, 1.0);
    EXPECT_EQ(any({Number(-2147483647), Number(2147483647)}).Kind(), KIND_UNDEFINED);
    // A start at the end (5) and a zero length give undefined, not false.
    EXPECT_EQ(any({Number(5)}).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(any({Number(0), Number(0)}).Kind(), KIND_UNDEFINED);
    // One element that is no weak reference makes the answer undefined.
    RValue five = Number(5);
    // Element 2 becomes the number 5. The full range now gives undefined, while a range starting
    // at 3 skips it and still finds element 4 alive.
    Array_SetEntry(refs, &five, global, 2);
    EXPECT_EQ(any({}).Kind(), KIND_UNDEFINED);
    EXPECT_EQ(any({Number(3)}).val, 1.0);

    EXPECT_EQ(ErrorOf([&] { CallBuiltin("weak_ref_any_alive", {}); }),
              "incorrect number of arguments to weak_ref_any_alive");
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("weak_ref_any_alive", {Number(1)}); }),
              "first argument to weak_ref_any_alive is not an array");
    // An empty array is its own error, not an empty range giving false or undefined.
    RValue empty = RValue_Undefined();
    empty.arr = Array_New();
    empty.kind = KIND_ARRAY;
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("weak_ref_any_alive", {empty}); }),
              "array passed to weak_ref_any_alive is invalid");
    RValue_Free(&empty);
}

// ---------------------------------------------------------------------------
// Exceptions

TEST_F(MethodTest, ThrownValuesWithoutAHandler)
{
    RValue exception = RValue_Undefined();
    // Builds an exception struct with a message, location and line.
    Exception_CreateStruct(&exception, "went wrong", "went wrong", "here", 2, nullptr, 0);
    try {
        // With no script handler, @@throw@@ leaves as a C++ VTKSNException carrying the same
        // object that was thrown.
        CallBuiltin("@@throw@@", {exception});
        FAIL() << "no exception";
    } catch (const VTKSNException& e) {
        EXPECT_EQ(e.Value().obj, exception.obj);
    }
    // Throwing with no handler must leave no pending exception and no unwinding behind it.
    EXPECT_FALSE(g_JSExceptionState.pending);
    EXPECT_FALSE(JS_ExceptionUnwinding());

    RValue text = RValue_Undefined();
    RValue_SetString(&text, "boom");
    // A thrown string or number is reported by its text, followed by a newline.
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("@@throw@@", {text}); }), "Unable to find a handler for exception boom\n");
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("@@throw@@", {Number(2.5)}); }),
              "Unable to find a handler for exception 2.5\n");
    RValue_Free(&text);
    // Nothing is pending afterwards, so a finally block has nothing to rethrow.
    RValue result = CallBuiltin("@@finish_finally@@");
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
}

TEST_F(MethodTest, ErrorObjectsAndReferenceErrors)
{
    RValue message = RValue_Undefined();
    RValue_SetString(&message, "lhs of instanceof does not exist");
    RValue error = RValue_Undefined();
    // The type name becomes the "name" member, and the single argument becomes "message".
    JS_CreateErrorObject("ReferenceError", nullptr, &error, 1, &message);
    RValue_Free(&message);
    VTObjectBase* e = error.obj;
    EXPECT_STREQ(e->className, "Error");
    EXPECT_EQ(e->prototype, nullptr);
    EXPECT_STREQ(RValue_GetCString(e->FindMemberByName("name")), "ReferenceError");
    EXPECT_STREQ(RValue_GetCString(e->FindMemberByName("message")), "lhs of instanceof does not exist");
    EXPECT_STREQ(RValue_GetCString(e->FindMemberByName("callstack")), "");
    // The member under id 0 is an object with runtime flags whose "constructor" points back at the
    // error object.
    RValue* key0 = e->FindOwnMember(0);
    ASSERT_EQ(key0->Kind(), KIND_OBJECT);
    EXPECT_EQ(key0->flags, MEMBER_FLAGS_RUNTIME);
    EXPECT_EQ(key0->obj->FindMemberByName("constructor")->obj, e);

    // An unset right-hand side of @@instanceof@@ raises a ReferenceError with this message, which
    // nothing handles.
    std::string reported = ErrorOf([] { CallBuiltin("@@instanceof@@", {Number(1), RValue_Unset()}); });
    EXPECT_EQ(reported.rfind("Unable to find a handler for exception ", 0), 0u);
    EXPECT_NE(reported.find("lhs of instanceof does not exist"), std::string::npos);
    EXPECT_EQ(reported.substr(reported.size() - 2), "\n\n");  // the callstack form
}

TEST_F(MethodTest, UnhandledExceptionHandlerIsRootedAndReturnsThePrevious)
{
    // The first install has no previous handler to return, so it returns undefined.
    RValue first = CallBuiltin("exception_unhandled_handler", {Number(kRecord)});
    EXPECT_EQ(first.Kind(), KIND_UNDEFINED);
    ASSERT_TRUE(JS_IsCallable(&g_RuntimeErrorState.unhandledExceptionHandler));
    VTObjectBase* installed = g_RuntimeErrorState.unhandledExceptionHandler.obj;
    // The installed handler is placed in the root container. The collection leaves its GC slot
    // still mapped to it, although nothing else references it.
    EXPECT_TRUE(g_VTObjectState.rootContainer->Contains(installed));
    GC_CollectAll();
    EXPECT_EQ(GCObjectTable::Get(installed->gcSlot), installed);

    // Installing undefined removes the handler, returns the previous one, and takes it out of the
    // roots.
    RValue previous = CallBuiltin("exception_unhandled_handler", {RValue_Undefined()});
    EXPECT_EQ(previous.obj, installed);
    EXPECT_FALSE(g_VTObjectState.rootContainer->Contains(installed));
    EXPECT_EQ(g_RuntimeErrorState.unhandledExceptionHandler.Kind(), KIND_UNDEFINED);

    // Numbers are checked as script function ids, with the same message as Method_Call. A struct
    // that is not callable is refused outright.
    EXPECT_EQ(ErrorOf([] { CallBuiltin("exception_unhandled_handler", {Number(99999)}); }),
              "attempting to call invalid function with script index 99999");
    EXPECT_EQ(ErrorOf([] { CallBuiltin("exception_unhandled_handler", {Number(-3)}); }),
              "attempting to call invalid function with script index -3");
    EXPECT_EQ(ErrorOf([&] { CallBuiltin("exception_unhandled_handler", {RValue_Object(global)}); }),
              "argument needs to be callable");
}

TEST_F(MethodTest, FailBuiltinsPassTheGamesTextAsTheMessage)
{
    RValue text = RValue_Undefined();
    // The percent sequences check that each builtin's text comes back unchanged, never expanded as
    // a format string.
    RValue_SetString(&text, "100% %s %n %x");
    for (const char* name : {"$FAIL", "$ERROR", "ERROR", "testFailed"})
        EXPECT_EQ(ErrorOf([&] { CallBuiltin(name, {text}); }), "100% %s %n %x") << name;
    RValue_Free(&text);
}

TEST(ExceptionDeathTest, AnUnhandledThrownStringEndsTheGameWithItsReport)
{
    // The threadsafe style runs the death test's child by re-executing the test binary instead of
    // forking the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected report is framed above and below by a line of 92 '#' characters.
    const std::string rule(92, '#');
    EXPECT_EXIT(testsupport::ExitAsTheRunEnds([] {
                    // The report goes through g_OutputConsole, so it is pointed at stderr, where
                    // EXPECT_EXIT matches its output.
                    StderrConsole console;
                    g_OutputConsole = &console;
                    RValue text = RValue_Undefined();
                    RValue_SetString(&text, "boom");
                    try {
                        CallBuiltin("@@throw@@", {text});
                    } catch (const VTKSNException& e) {
                        // Reporting the caught value is what ends the process with exit code 1 and
                        // the framed message.
                        ReportUnhandledException(e.Value());
                    }
                }),
        ::testing::ExitedWithCode(1),
        "ERROR!!! :: " + rule + "\nUnable to find a handler for exception boom\n\n" + rule + "\n");
}

}  // namespace
