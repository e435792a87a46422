// Variable access by target: all instances, objects with their descendants,
// instance ids (deactivated ones included), the pending change lists,
// builtin variables, prototypes and properties, the global variables and
// their saved form.
#include "script/VariableAccess.h"
#include "InstanceWorld.h"
#include "core/Array.h"
#include "core/MemberMap.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "script/BuiltinVariable.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/Method.h"
#include "script/Variable.h"
#include "script/VariableGlobalSave.h"
#include "support/ByteBuffer.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::ErrorOf;

namespace {

// Passing this as the index means the access is not to an array element. Error messages print it
// as -2147483648.
constexpr int32_t kNone = ARRAY_INDEX_NONE;

// Getter for the builtin x. It ignores the array index and returns true to report success.
bool GetX(CInstance* instance, int32_t, RValue* out)
{
    *out = RValue_Real(instance->x);
    return true;
}

bool SetX(CInstance* instance, int32_t, RValue* value)
{
    // The stored coordinate is a float, so the double is narrowed.
    instance->x = static_cast<float>(value->val);
    return true;
}

// Getter for the builtin id. It is registered with no setter, so writes to it fail.
bool GetId(CInstance* instance, int32_t, RValue* out)
{
    *out = RValue_Real(instance->id);
    return true;
}

// A read that succeeds but gives a non-real comes out as -999. This keeps it apart from the -1
// that ReadNumber uses for a failed read.
double Number(const RValue& v) { return v.Kind() == KIND_REAL ? v.val : -999; }

// The instance world with two builtin instance variables (x, and id without
// a setter) and a few member names.
class VariableAccessTest : public InstanceWorldTest {
protected:
    // Builtins are registered before BeginGlobals, so x gets id 0 and id gets id 1, as the builtin
    // test relies on. The tables declare 3 globals, the count the save tests assert. The world is
    // set up last, after the names exist.
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_Add("x", GetX, SetX, false);
        Variable_BuiltIn_Add("id", GetId, nullptr, false);
        Variable_BuiltIn_BeginGlobals();
        Variable_InitTables(3, 8);
        Variable_SetOlderFormat(false);
        // Name ids shared by every object. They are used as instance members, struct members and
        // globals alike.
        hp = Variable_FindOrAddName("hp");
        mp = Variable_FindOrAddName("mp");
        other = Variable_FindOrAddName("other_member");
        InstanceWorldTest::SetUp();
    }

    void TearDown() override
    {
        // Teardown runs in reverse: the world goes first, then the global flags and the builtin
        // table.
        InstanceWorldTest::TearDown();
        Variable_Global_FreeFlags();
        Variable_BuiltIn_Free();
    }

    static void Set(VTObjectBase* object, int id, double value)
    {
        RValue v = RValue_Real(value);
        // ASSERT in a void helper ends only the helper, so a failed write here stops the helper
        // but lets the test go on.
        ASSERT_TRUE(Variable_SetValue_Direct(object, id, kNone, &v));
    }

    // The number a read leaves, or -1 when the read fails.
    template <typename Read>
    static double ReadNumber(Read&& read)
    {
        RValue out = RValue_Undefined();
        // A failed read gives -1 and a non-real result gives -999 through Number.
        double n = read(&out) ? Number(out) : -1;
        // Frees the result so string or array reads do not leak.
        RValue_Free(&out);
        return n;
    }
    static double Get(VTObjectBase* object, int id)
    {
        // Reads straight from the object with both trailing flags false: a plain read that creates
        // nothing (compare the true, true calls that prepare an element for writing).
        return ReadNumber([&](RValue* out) { return Variable_GetValue_Direct(object, id, kNone, out, false, false); });
    }
    static double GetByTarget(int32_t target, int id)
    {
        // The loud read: it raises a runtime error when no instance answers the target.
        return ReadNumber([&](RValue* out) { return Variable_GetByTarget(target, id, kNone, out, false, false); });
    }
    static double GetValue(int32_t target, int id)
    {
        // The silent read: it reports failure through its result and counts the missing instance
        // instead of raising an error.
        return ReadNumber([&](RValue* out) { return Variable_GetValue(target, id, kNone, out, false, false); });
    }

    int hp = 0, mp = 0, other = 0;
};

TEST_F(VariableAccessTest, AllInstancesReadTheLastLoudlyAndTheFirstSilently)
{
    // For -3 the loud read gives the last instance with the member (c, 3), while the silent read
    // gives the first (a, 1). Flagged instances are skipped by both: with a deactivated the silent
    // read gives b, and with c destroyed the loud read falls back to b.
    Set(a, hp, 1);
    Set(b, hp, 2);
    Set(c, hp, 3);  // d has no hp: the loud read passes it by
    EXPECT_EQ(GetByTarget(-3, hp), 3);
    EXPECT_EQ(GetValue(-3, hp), 1);
    a->instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(GetValue(-3, hp), 2);
    c->instanceFlags |= INSTANCE_DESTROYED;
    EXPECT_EQ(GetByTarget(-3, hp), 2);

    // Nothing to read: the missing instance is reported.
    EXPECT_EQ(ErrorOf([&] { GetByTarget(-3, mp); }),
              "Unable to find any instance for object index '-3' name '<undefined>'");
    // With no room, the silent read fails (-1) and bumps the missing-instance counter once.
    g_World.room = nullptr;
    EXPECT_EQ(GetValue(-3, hp), -1);
    EXPECT_EQ(g_ArrayState.indexError.missingInstance, 1);
}

TEST_F(VariableAccessTest, NoneSelfOtherAndGlobalTargets)
{
    RValue out = RValue_Real(5);
    // Target -4 succeeds and overwrites the 5 with undefined.
    EXPECT_TRUE(Variable_GetByTarget(-4, hp, kNone, &out, false, false));
    EXPECT_EQ(out.kind, KIND_UNDEFINED);
    // Self and other are the caller's to resolve: as targets they fail.
    EXPECT_EQ(ErrorOf([&] { Variable_GetByTarget(-1, hp, kNone, &out, false, false); }),
              "Variable Get -1 (" + std::to_string(hp) + ", -2147483648)");
    EXPECT_EQ(ErrorOf([&] { Variable_GetByTarget(-2, mp, 3, &out, false, false); }),
              "Variable Get -2 (" + std::to_string(mp) + ", 3)");
    // Writes to -2 and -1 return false, both plain and raw.
    EXPECT_FALSE(Variable_SetByTarget(-2, hp, kNone, &out));
    EXPECT_FALSE(Variable_SetByTargetRaw(-1, hp, kNone, &out));

    Set(g_GlobalStruct, hp, 42);
    // -5 reads from the global struct.
    EXPECT_EQ(GetByTarget(-5, hp), 42);
    EXPECT_EQ(GetValue(-5, hp), -1);  // the silent read has no global case
    RValue_Free(&out);
}

TEST_F(VariableAccessTest, ObjectTargetsReachDescendantsAndSkipInactiveInstances)
{
    Set(a, hp, 1);
    Set(b, hp, 2);
    Set(c, hp, 3);
    Set(d, hp, 4);
    // A loud read on an object gives its first instance: a for the parent, b for the child, d for
    // the unrelated object.
    EXPECT_EQ(GetByTarget(parent, hp), 1);
    EXPECT_EQ(GetByTarget(child, hp), 2);
    EXPECT_EQ(GetByTarget(unrelated, hp), 4);
    a->instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(GetByTarget(parent, hp), 2);  // the child's instance counts for its parent
    EXPECT_EQ(GetValue(parent, hp), 2);
    // A deactivated instance stays reachable through its id, for reads and writes.
    EXPECT_EQ(GetByTarget(a->id, hp), 1);
    RValue nine = RValue_Real(9);
    EXPECT_TRUE(Variable_SetByTarget(a->id, hp, kNone, &nine));
    EXPECT_EQ(Get(a, hp), 9);
    // ...but not a destroyed one.
    c->instanceFlags |= INSTANCE_DESTROYED;
    // For a destroyed id the write returns false and leaves hp at 3, and the read raises the
    // missing-instance error with the name '<undefined>'.
    EXPECT_FALSE(Variable_SetByTarget(c->id, hp, kNone, &nine));
    EXPECT_EQ(Get(c, hp), 3);
    EXPECT_EQ(ErrorOf([&] { GetByTarget(c->id, hp); }),
              "Unable to find any instance for object index '" + std::to_string(c->id) + "' name '<undefined>'");
    // An object with no instances is named in the error by its object name.
    EXPECT_EQ(ErrorOf([&] { GetByTarget(empty, hp); }),
              "Unable to find any instance for object index '" + std::to_string(empty) + "' name 'obj_empty'");
}

TEST_F(VariableAccessTest, WritesReachEveryInstanceOfAnObjectAndItsDescendants)
{
    RValue seven = RValue_Real(7);
    // The parent write reaches a, b and c. d belongs to an unrelated object and never got hp, so
    // it still reads -1.
    EXPECT_TRUE(Variable_SetByTarget(parent, hp, kNone, &seven));
    EXPECT_EQ(Get(a, hp), 7);
    EXPECT_EQ(Get(b, hp), 7);
    EXPECT_EQ(Get(c, hp), 7);
    EXPECT_EQ(Get(d, hp), -1);
    RValue eight = RValue_Real(8);
    EXPECT_TRUE(Variable_SetByTarget(child, hp, kNone, &eight));
    EXPECT_EQ(Get(a, hp), 7);
    EXPECT_EQ(Get(b, hp), 8);
    // All instances, passing the deactivated one by.
    a->instanceFlags |= INSTANCE_DEACTIVATED;
    RValue one = RValue_Real(1);
    EXPECT_TRUE(Variable_SetByTarget(-3, mp, kNone, &one));
    // a is deactivated, so the write to -3 skipped it and a has no mp.
    EXPECT_EQ(Get(a, mp), -1);
    EXPECT_EQ(Get(b, mp), 1);
    EXPECT_EQ(Get(d, mp), 1);
    // The raw write reaches the object's own instances with its descendants too.
    RValue two = RValue_Real(2);
    EXPECT_TRUE(Variable_SetByTargetRaw(parent, other, kNone, &two));
    // a still reads -1 here because it is deactivated and so was skipped.
    EXPECT_EQ(Get(a, other), -1);
    EXPECT_EQ(Get(b, other), 2);
    EXPECT_EQ(Get(c, other), 2);

    // There are three error forms: an object without instances gives its name, 77 gives '(null)',
    // and 123456 has no name part at all.
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(empty, hp, kNone, &one); }),
              "Unable to find any instance for object index '" + std::to_string(empty) + "' name 'obj_empty'");
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(77, hp, kNone, &one); }),
              "Unable to find any instance for object index '77' name '(null)'");
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(123456, hp, kNone, &one); }),
              "Unable to find any instance for object index '123456'");
    // With the active list emptied, writing to -3 finds nothing and raises the error without a
    // name.
    room.active = RoomInstanceList{};
    EXPECT_EQ(ErrorOf([&] { Variable_SetByTarget(-3, hp, kNone, &one); }),
              "Unable to find any instance for object index '-3'");
}

TEST_F(VariableAccessTest, PendingListsStandInForTheirObjects)
{
    // An instance whose object changed this step is found through the list
    // of changes (not yet through its new type's instance list).
    CInstance* moved = Make(unrelated);
    // moved is still in the unrelated object's list but now claims empty. Only its entry in
    // objectChanges lets both reads and the write on empty reach it.
    moved->object_index = empty;
    moved->object = Object_Data(empty);
    g_World.objectChanges.Add(moved);
    Set(moved, hp, 5);
    EXPECT_EQ(GetByTarget(empty, hp), 5);
    EXPECT_EQ(GetValue(empty, hp), 5);
    RValue six = RValue_Real(6);
    EXPECT_TRUE(Variable_SetByTarget(empty, hp, kNone, &six));
    EXPECT_EQ(Get(moved, hp), 6);

    // A pending instance of a descendant counts for the silent read and the
    // write, not for the loud read, which wants the exact object.
    CInstance* activated = Make(unrelated, false);
    activated->object_index = child;
    activated->object = Object_Data(child);
    g_World.activationChanges.Add(activated);
    // b is deactivated, so only the pending instance answers the loud read on child (11).
    b->instanceFlags |= INSTANCE_DEACTIVATED;
    Set(activated, hp, 11);
    EXPECT_EQ(GetByTarget(child, hp), 11);
    RValue twelve = RValue_Real(12);
    // The parent write reaches the pending child instance but not deactivated b.
    Variable_SetByTarget(parent, hp, kNone, &twelve);
    EXPECT_EQ(Get(activated, hp), 12);
    EXPECT_EQ(Get(b, hp), -1);  // deactivated
}

TEST_F(VariableAccessTest, FindFirstInstancePrefersRecentChanges)
{
    // With no pending changes, the parent's first instance is a.
    EXPECT_EQ(Object_FindFirstInstance(parent), a);
    CInstance* changed = Make(child, false);
    g_World.objectChanges.Add(changed);
    // A descendant's instance in objectChanges is preferred over a. An instance in
    // activationChanges is preferred over both.
    EXPECT_EQ(Object_FindFirstInstance(parent), changed);
    CInstance* activated = Make(parent, false);
    g_World.activationChanges.Add(activated);
    EXPECT_EQ(Object_FindFirstInstance(parent), activated);
    // Ids reach any instance, deactivated or destroyed.
    d->instanceFlags |= INSTANCE_DEACTIVATED;
    // Lookup by id ignores the deactivated flag.
    EXPECT_EQ(Object_FindFirstInstance(d->id), d);
    EXPECT_EQ(ErrorOf([&] { Object_FindFirstInstance(empty); }),
              "Unable to find any instance for object index '" + std::to_string(empty) + "' name 'obj_empty'");
    EXPECT_EQ(ErrorOf([&] { Object_FindFirstInstance(90); }),
              "Unable to find any instance for object index '90' name '(null)'");
}

TEST_F(VariableAccessTest, BuiltinVariablesOnInstancesAndPlainMembersOnStructs)
{
    a->x = 12;
    // Id 0 is the builtin x, so reads and writes go through GetX and SetX.
    EXPECT_EQ(Get(a, 0), 12);
    Set(a, 0, 30);
    EXPECT_EQ(a->x, 30);
    RValue value = RValue_Real(3);
    // Id 1 has no setter. The write raises this error, and with errors suppressed it returns false
    // and the id is unchanged.
    EXPECT_EQ(ErrorOf([&] { Variable_SetValue_Direct(a, 1, kNone, &value); }), "unable to set built in variable id\n");
    {
        RuntimeErrorSuppressor suppress;
        EXPECT_FALSE(Variable_SetValue_Direct(a, 1, kNone, &value));
    }
    EXPECT_EQ(Get(a, 1), a->id);
    // On a struct the same id is an ordinary member.
    VTObjectBase* s = NewStruct();
    // On a struct, ids 0 and 1 are plain members with no builtin behind them.
    Set(s, 0, 5);
    EXPECT_EQ(Get(s, 0), 5);
    Set(s, 1, 6);
    EXPECT_EQ(Get(s, 1), 6);
}

// Holds what the property setter last received.
RValue g_propertyStore = RValue_Undefined();

RValue& PropertyGet(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    // Returns ten times the stored number, so a read through the property can be told apart from a
    // plain member.
    result = RValue_Real(Number(g_propertyStore) * 10);
    return result;
}

RValue& PropertySet(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    // Stores only the first argument's number and leaves result untouched.
    g_propertyStore = RValue_Real(args[0]->val);
    return result;
}

TEST_F(VariableAccessTest, PrototypesAreReadAndPropertiesWrittenThrough)
{
    VTObjectBase* proto = NewStruct();
    VTObjectBase* s = NewStruct();
    s->prototype = proto;
    // A member missing on s is read from its prototype. Writing it on s makes an own member and
    // leaves the prototype's 5 alone.
    Set(proto, hp, 5);
    EXPECT_EQ(Get(s, hp), 5);
    Set(s, hp, 6);  // makes an own member
    EXPECT_EQ(Get(s, hp), 6);
    EXPECT_EQ(Get(proto, hp), 5);

    RValue property = RValue_Object(Property_Create(nullptr, PropertyGet, PropertySet));
    // A property stored on the prototype intercepts writes on s. Setting 4 runs PropertySet and
    // the read gives 4 × 10 = 40.
    Variable_SetValue_Direct(proto, mp, kNone, &property);
    Set(s, mp, 4);
    EXPECT_EQ(Number(g_propertyStore), 4);
    EXPECT_EQ(s->memberMap->Find(mp), nullptr);  // the setter ran, no member was made
    EXPECT_EQ(Get(s, mp), 40);

    // A missing member: no read, unless for a write, which makes an array.
    RValue out = RValue_Undefined();
    // The failed read still sets out to unset, though it started as undefined.
    EXPECT_FALSE(Variable_GetValue_Direct(s, other, kNone, &out, false, false));
    EXPECT_EQ(out.kind, KIND_UNSET);
    // Index 2 with both flags true creates the member as an array. It returns a pointer to the
    // element slot for the caller to write.
    EXPECT_TRUE(Variable_GetValue_Direct(s, other, 2, &out, true, true));
    EXPECT_EQ(out.kind, KIND_PTR);
    EXPECT_EQ(s->memberMap->Find(other)->value->kind, KIND_ARRAY);
    RValue_Free(&out);
}

TEST_F(VariableAccessTest, TheRunningCodesStaticsAreTheLastResort)
{
    CCode code(-1, 0);
    RValue out = RValue_Undefined();
    code.statics = NewStruct();
    Set(code.statics, hp, 21);
    VTObjectBase* s = NewStruct();
    // Without running code, s has no hp, so the read fails.
    EXPECT_EQ(Get(s, hp), -1);
    g_VariableAccessState.runningCode = &code;
    // The running code's statics answer when the object itself has no member. The pointer is reset
    // so later tests do not inherit it.
    EXPECT_EQ(Get(s, hp), 21);
    g_VariableAccessState.runningCode = nullptr;
    RValue_Free(&out);
}

TEST_F(VariableAccessTest, IndexErrorsNameTheAccess)
{
    RValue array = RValue_Undefined();
    // Builds the array [1, 2]. Index 1 reads 2, and index 5 is past its length of 2.
    Array_CreateReals(&array, 2, 1.0, 2.0);
    ASSERT_TRUE(Variable_SetValue_Direct(a, hp, kNone, &array));
    RValue out = RValue_Undefined();
    ASSERT_TRUE(Variable_GetByTarget(a->id, hp, 1, &out, false, false));
    EXPECT_EQ(Number(out), 2);
    // The location part of the message is "<target>.<id>(<id>,<index>)", for example
    // a->id.hp(hp,5).
    std::string where = std::to_string(a->id) + "." + std::to_string(hp) + "(" + std::to_string(hp) + ",5)";
    EXPECT_EQ(ErrorOf([&] { Variable_GetByTarget(a->id, hp, 5, &out, false, false); }),
              "Variable Index [5] out of range [2] - " + where);
    EXPECT_EQ(ErrorOf([&] { Variable_GetByTargetChecked(a->id, hp, 5, &out); }),
              "Variable Index [5] out of range [2] - " + where);
    RValue_Free(&array);
    RValue_Free(&out);
}

TEST_F(VariableAccessTest, TargetsGivenAsValues)
{
    VTObjectBase* s = NewStruct();
    RValue structValue = RValue_Object(s);
    RValue three = RValue_Real(3);
    // A struct value as the target reads and writes its own member.
    Variable_SetOnTarget(&structValue, hp, kNone, &three);
    RValue out = RValue_Undefined();
    Variable_GetFromTarget(&structValue, hp, kNone, &out);
    EXPECT_EQ(Number(out), 3);

    RValue byObject = RValue_Int32(parent);
    RValue four = RValue_Real(4);
    // After this raw write every instance of the parent holds 4. So the read by object and the
    // checked read by c's real-valued id both give 4.
    Variable_SetOnTarget(&byObject, hp, kNone, &four);  // raw: every instance of the object
    EXPECT_EQ(Get(b, hp), 4);
    Variable_GetFromTarget(&byObject, hp, kNone, &out);
    EXPECT_EQ(Number(out), 4);
    RValue byId = RValue_Real(c->id);
    EXPECT_TRUE(Variable_GetFromTargetChecked(&byId, hp, kNone, &out, false, false));
    EXPECT_EQ(Number(out), 4);

    // A missing member on a struct names the variable and the struct's address as printed by %p,
    // followed by a newline.
    EXPECT_EQ(
        ErrorOf([&] { Variable_GetFromTargetChecked(&structValue, mp, kNone, &out, false, false); }),
        "Unable to get variable mp from object " +
            [&] {
                char text[32];
                std::snprintf(text, sizeof text, "%p", static_cast<void*>(s));
                return std::string(text);
            }() +
            "\n");
    RValue missing = RValue_Int32(empty);
    {
        RuntimeErrorSuppressor suppress;
        // With errors suppressed, the checked read returns false but still records that an error
        // happened.
        EXPECT_FALSE(Variable_GetFromTargetChecked(&missing, hp, kNone, &out, false, false));
        EXPECT_TRUE(suppress.ErrorOccurred());
    }
    RValue_Free(&out);
}

TEST_F(VariableAccessTest, GlobalsKeepTheirAttributeFlags)
{
    RValue one = RValue_Real(1);
    // A new global member gets flags 7. A later write keeps whatever flags the member has, here
    // changed to enumerable only.
    Variable_Global_Set(hp, kNone, &one);
    RValue* member = g_GlobalStruct->memberMap->Find(hp)->value;
    EXPECT_EQ(member->flags, 7u);
    member->flags = RVFLAG_ENUMERABLE;
    RValue two = RValue_Real(2);
    Variable_Global_Set(hp, kNone, &two);
    EXPECT_EQ(member->flags, static_cast<uint32_t>(RVFLAG_ENUMERABLE));
    RValue out = RValue_Undefined();
    EXPECT_TRUE(Variable_Global_Get(hp, kNone, &out, false, false));
    EXPECT_EQ(Number(out), 2);
    // An element write makes the global an array.
    EXPECT_TRUE(Variable_Global_Get(mp, 3, &out, true, true));
    ASSERT_EQ(out.kind, KIND_PTR);
    *static_cast<RValue*>(out.ptr) = RValue_Real(8);
    RValue_Free(&out);
    EXPECT_TRUE(Variable_Global_Get(mp, 3, &out, false, false));
    EXPECT_EQ(Number(out), 8);
    // A global never written reads unset.
    EXPECT_TRUE(Variable_Global_Get(other, kNone, &out, false, false));
    EXPECT_EQ(out.kind, KIND_UNSET);
    RValue_Free(&out);
}

int g_probeCalls = 0;

// Counts calls and returns 100 plus the argument count, so 101 shows one argument arrived.
void Probe(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    ++g_probeCalls;
    result = RValue_Real(100 + argc);
}

TEST_F(VariableAccessTest, UnassignedGlobalsNamedLikeABuiltinReadAsIt)
{
    g_probeCalls = 0;
    Function_Add("va_probe", Probe, -1, false);
    int id = Variable_FindOrAddName("va_probe");
    RValue out = RValue_Undefined();
    // A global never assigned whose name matches a registered function reads as a callable for it,
    // and calling it runs Probe.
    ASSERT_TRUE(Variable_Global_Get(id, kNone, &out, false, false));
    ASSERT_TRUE(JS_IsCallable(&out));
    RValue result = RValue_Undefined();
    RValue one = RValue_Real(1);
    RValue* args[] = {&one};
    Method_Call(nullptr, nullptr, result, 1, out, args);
    EXPECT_EQ(g_probeCalls, 1);
    EXPECT_EQ(Number(result), 101);
    // Once assigned, the global is itself.
    RValue three = RValue_Real(3);
    // After an assignment, the read gives the stored 3 instead of the function.
    Variable_Global_Set(id, kNone, &three);
    Variable_Global_Get(id, kNone, &out, false, false);
    EXPECT_EQ(Number(out), 3);
    // Names of no builtin stay unset.
    Variable_Global_Get(mp, kNone, &out, false, false);
    EXPECT_EQ(out.kind, KIND_UNSET);
}

void Doubled(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // Accessor getter: returns twice self's "hidden" member, or -1 when there is none.
    RValue* held = AsObject(self)->FindMemberByName("hidden");
    result = RValue_Real(held != nullptr ? held->val * 2 : -1);
}

void Halved(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Accessor setter: stores half its first argument as self's "hidden" member.
    if (argc >= 1) AsObject(self)->AddReal("hidden", args[0].val / 2, MEMBER_FLAGS_ASSIGNED);
}

TEST_F(VariableAccessTest, TheGlobalScopeChain)
{
    VTObjectBase* outer = NewStruct();
    // Links outer behind the global struct, so lookups fall through to it.
    g_GlobalStruct->scopeLink = outer;
    Set(outer, hp, 5);
    RValue out = RValue_Undefined();
    ASSERT_TRUE(Variable_GlobalScope_Get(hp, kNone, &out));
    EXPECT_EQ(Number(out), 5);
    // A name held by nobody in the chain reads as false.
    EXPECT_FALSE(Variable_GlobalScope_Get(mp, kNone, &out));

    // A write goes to the object that holds the variable, else to the head.
    RValue six = RValue_Real(6);
    Variable_GlobalScope_Set(hp, kNone, &six);
    // The write landed in outer, which held hp, and made nothing on the head.
    EXPECT_EQ(Get(outer, hp), 6);
    EXPECT_EQ(Get(g_GlobalStruct, hp), -1);
    Variable_GlobalScope_Set(mp, kNone, &six);
    EXPECT_EQ(Get(g_GlobalStruct, mp), 6);

    // Deleting needs a configurable member: the head's new one is, the
    // outer one written directly is not.
    EXPECT_TRUE(Variable_GlobalScope_Delete(mp, kNone));
    EXPECT_FALSE(Variable_GlobalScope_Get(mp, kNone, &out));
    EXPECT_FALSE(Variable_GlobalScope_Delete(hp, kNone));
    EXPECT_TRUE(Variable_GlobalScope_Get(hp, kNone, &out));
    EXPECT_TRUE(Variable_GlobalScope_Delete(other, kNone));  // nobody holds it

    // Accessor members run their getter and setter on their holder.
    VTObjectBase* accessor = VTObjectBase::AllocPooled(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false);
    RValue getter = RValue_Undefined();
    Method_CreateEmpty(&getter)->nativeRoutine = Doubled;
    RValue setter = RValue_Undefined();
    Method_CreateEmpty(&setter)->nativeRoutine = Halved;
    *accessor->GetOwnMember(0) = getter;
    *accessor->GetOwnMember(1) = setter;
    RValue accessorValue = RValue_Object(accessor);
    Variable_SetValue_Direct(outer, other, kNone, &accessorValue);
    RValue forty = RValue_Real(40);
    // Runs Halved on outer, the holder: hidden becomes 40 / 2 = 20. The read then runs Doubled: 20
    // × 2 = 40.
    Variable_GlobalScope_Set(other, kNone, &forty);
    EXPECT_EQ(Number(*outer->FindMemberByName("hidden")), 20);
    ASSERT_TRUE(Variable_GlobalScope_Get(other, kNone, &out));
    EXPECT_EQ(Number(out), 40);
    // Unlinks the chain so later tests start with the global struct alone.
    g_GlobalStruct->scopeLink = nullptr;
    RValue_Free(&out);
}

TEST_F(VariableAccessTest, TargetNames)
{
    VTObjectBase* script = NewStruct();
    script->className = "ksn_Script_Vector";
    VTObjectBase* anonymous = NewStruct();
    anonymous->className = "___struct___17";
    VTObjectBase* nameless = NewStruct();
    nameless->className = nullptr;
    VTObjectBase* accessor = VTObjectBase::AllocPooled(2, KIND_UNSET, OBJECT_KIND_ACCESSOR, false);
    RValue method = RValue_Undefined();
    Method_CreateEmpty(&method);

    // -1 names self's object, and -2 names other's.
    EXPECT_STREQ(Variable_GetTargetName(a, AsInstance(script), -1), "obj_parent");
    EXPECT_STREQ(Variable_GetTargetName(nullptr, nullptr, child), "obj_child");
    EXPECT_STREQ(Variable_GetTargetName(nullptr, nullptr, d->id), "obj_unrelated");
    EXPECT_STREQ(Variable_GetTargetName(nullptr, nullptr, -3), "obj_parent");  // the first of the room
    // With the script struct as other, its class name "ksn_Script_Vector" is given as "Vector".
    EXPECT_STREQ(Variable_GetTargetName(b, AsInstance(script), -2), "Vector");
    EXPECT_STREQ(Variable_GetTargetName(AsInstance(anonymous), nullptr, -1), "struct");
    EXPECT_STREQ(Variable_GetTargetName(AsInstance(accessor), nullptr, -1), "accessor");
    EXPECT_STREQ(Variable_GetTargetName(AsInstance(method.obj), nullptr, -1), "function");
    g_ArrayState.indexError.missingInstance = 0;
    // A struct with no class name, and target -4, both give "<unknown_object>" and bump the
    // missing-instance counter once each.
    EXPECT_STREQ(Variable_GetTargetName(AsInstance(nameless), nullptr, -1), "<unknown_object>");
    EXPECT_EQ(g_ArrayState.indexError.missingInstance, 1);
    g_ArrayState.indexError.missingInstance = 0;
    EXPECT_STREQ(Variable_GetTargetName(a, b, -4), "<unknown_object>");
    EXPECT_EQ(g_ArrayState.indexError.missingInstance, 1);
}

TEST_F(VariableAccessTest, SavedGlobalsRoundTrip)
{
    // Globals are ids 100000 + n for n below the declared count (3 here).
    ASSERT_EQ(Variable_GlobalVariableCount(), 3);
    Variable_Global_InitFlags();
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "name");
    RValue list = RValue_Undefined();
    Array_CreateReals(&list, 3, 1.0, 2.0, 3.0);
    RValue five = RValue_Real(5);
    Variable_Global_Set(VARIABLE_ID_BASE, kNone, &text);
    Variable_Global_Set(VARIABLE_ID_BASE + 1, kNone, &list);
    Variable_Global_Set(VARIABLE_ID_BASE + 2, kNone, &five);
    testsupport::ByteBuffer saved;
    // The expected size is 40073 bytes. That is a 4-byte count, then each global's 4-byte kind
    // with its payload: "name" plus terminator (5), an array's 4-byte length and 12 bytes per real
    // element, and a real's 8-byte double. After these come a 4-byte flag count and 10000
    // four-byte flags.
    Variable_Global_Serialise(&saved);
    EXPECT_EQ(saved.bytes.size(), 4 + (4 + 5) + (4 + 4 + 3 * 12) + 12 + 4 + 10000 * 4u);

    // Overwrites all three globals so the load has to restore them.
    RValue other = RValue_Real(-1);
    for (int n = 0; n < 3; ++n)
        Variable_Global_Set(VARIABLE_ID_BASE + n, kNone, &other);
    ASSERT_TRUE(Variable_Global_Deserialise(&saved));
    RValue out = RValue_Undefined();
    Variable_Global_Get(VARIABLE_ID_BASE, kNone, &out, false, false);
    EXPECT_STREQ(RValue_GetCString(&out), "name");
    Variable_Global_Get(VARIABLE_ID_BASE + 1, 2, &out, false, false);
    EXPECT_EQ(Number(out), 3);
    Variable_Global_Get(VARIABLE_ID_BASE + 2, kNone, &out, false, false);
    EXPECT_EQ(Number(out), 5);
    EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    RValue_Free(&out);
    RValue_Free(&text);
    RValue_Free(&list);
}

TEST_F(VariableAccessTest, DamagedSavesChangeNothing)
{
    Variable_Global_InitFlags();
    RValue five = RValue_Real(5);
    Variable_Global_Set(VARIABLE_ID_BASE + 2, kNone, &five);
    auto unchanged = [&] {
        RValue out = RValue_Undefined();
        Variable_Global_Get(VARIABLE_ID_BASE + 2, kNone, &out, false, false);
        return Number(out) == 5 && Variable_Global_FlagCount() == 10000;
    };
    const std::string kChanged = "Save game format has changed";

    // Holds four globals where three are declared.
    testsupport::ByteBuffer wrongCount;
    wrongCount.Put<int32_t>(4);
    for (int i = 0; i < 4; ++i) {
        wrongCount.Put<uint32_t>(KIND_REAL);
        wrongCount.Put<double>(1);
    }
    wrongCount.Put<int32_t>(0);
    EXPECT_EQ(ErrorOf([&] { Variable_Global_Deserialise(&wrongCount); }), kChanged);
    EXPECT_TRUE(unchanged());

    // Lengths that promise more than the data holds.
    testsupport::ByteBuffer hugeArray;
    hugeArray.Put<int32_t>(3);
    hugeArray.Put<uint32_t>(KIND_ARRAY);
    // The array claims 0x7FFFFFFF elements but holds one.
    hugeArray.Put<int32_t>(0x7FFFFFFF);
    hugeArray.Put<uint32_t>(KIND_REAL);
    hugeArray.Put<double>(1);
    EXPECT_EQ(ErrorOf([&] { Variable_Global_Deserialise(&hugeArray); }), kChanged);
    EXPECT_TRUE(unchanged());

    // 200000 levels of one-element arrays.
    testsupport::ByteBuffer deep;  // arrays nested far deeper than any game makes them
    deep.Put<int32_t>(3);
    for (int i = 0; i < 200000; ++i) {
        deep.Put<uint32_t>(KIND_ARRAY);
        deep.Put<int32_t>(1);
    }
    EXPECT_EQ(ErrorOf([&] { Variable_Global_Deserialise(&deep); }), kChanged);
    EXPECT_TRUE(unchanged());

    testsupport::ByteBuffer hugeFlags;
    hugeFlags.Put<int32_t>(3);
    for (int i = 0; i < 3; ++i) {
        hugeFlags.Put<uint32_t>(KIND_REAL);
        hugeFlags.Put<double>(9);
    }
    // The flag count claims 0x7FFFFFFF entries but one follows.
    hugeFlags.Put<int32_t>(0x7FFFFFFF);
    hugeFlags.Put<int32_t>(1);
    EXPECT_EQ(ErrorOf([&] { Variable_Global_Deserialise(&hugeFlags); }), kChanged);
    EXPECT_TRUE(unchanged());

    testsupport::ByteBuffer negativeFlags;
    negativeFlags.Put<int32_t>(3);
    for (int i = 0; i < 3; ++i)
        negativeFlags.Put<uint32_t>(KIND_UNDEFINED);
    // A negative flag count.
    negativeFlags.Put<int32_t>(-5);
    EXPECT_EQ(ErrorOf([&] { Variable_Global_Deserialise(&negativeFlags); }), kChanged);
    EXPECT_TRUE(unchanged());

    testsupport::ByteBuffer truncatedText;
    truncatedText.Put<int32_t>(3);
    truncatedText.Put<uint32_t>(KIND_STRING);
    // The text has no terminator before the data ends.
    truncatedText.bytes.push_back('a');
    EXPECT_EQ(ErrorOf([&] { Variable_Global_Deserialise(&truncatedText); }), kChanged);
    EXPECT_TRUE(unchanged());

    // A well-formed save with a short flag table replaces the table.
    testsupport::ByteBuffer good;
    good.Put<int32_t>(3);
    for (int i = 0; i < 3; ++i) {
        good.Put<uint32_t>(KIND_REAL);
        good.Put<double>(i);
    }
    good.Put<int32_t>(2);
    good.Put<int32_t>(0);
    good.Put<int32_t>(7);
    EXPECT_TRUE(Variable_Global_Deserialise(&good));
    // The table now holds the two saved entries. The one saved as 7 reads back as 1, the one saved
    // as 0 reads 0, and ids outside the table (BASE + 2 and 5) read 0.
    EXPECT_EQ(Variable_Global_FlagCount(), 2);
    EXPECT_EQ(Variable_Global_GetFlag(VARIABLE_ID_BASE + 1), 1);
    EXPECT_EQ(Variable_Global_GetFlag(VARIABLE_ID_BASE + 2), 0);
    EXPECT_EQ(Variable_Global_GetFlag(5), 0);
}

}  // namespace
