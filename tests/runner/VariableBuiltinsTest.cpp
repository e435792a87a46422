// The variable_* builtins in a running game: globals by name, the
// variables of instances named by id or by object, struct members, the
// internal names refused, names listed in member-map order, removal.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/VTObject.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "script/Variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::RunHarness;
using testsupport::CallBuiltin;
using testsupport::ErrorOf;

namespace {

// Builds a string RValue the caller owns; Call frees it after the builtin has run, so it can be
// passed inline.
RValue S(const char* text)
{
    RValue value = RValue_Undefined();
    RValue_SetString(&value, text);
    return value;
}
RValue N(double d) { return RValue_Real(d); }

// Copies each element of an array RValue into a std::string. Anything that is not an array gives
// an empty vector, and a non-string element becomes "?". That way a wrong kind shows up as a
// mismatch in the expectation, not as a crash.
std::vector<std::string> Strings(const RValue& array)
{
    std::vector<std::string> out;
    if (array.Kind() != KIND_ARRAY) return out;
    for (int32_t i = 0; i < array.arr->Length(); ++i) {
        RValue element = RValue_Undefined();
        // The const_cast is there only because Array_GetElement takes a non-const pointer. The
        // element comes back as its own copy and is freed right after it is read.
        Array_GetElement(&element, const_cast<RValue*>(&array), nullptr, i, false, false);
        out.push_back(element.Kind() == KIND_STRING ? RValue_GetCString(&element) : "?");
        RValue_Free(&element);
    }
    return out;
}

// A game running one room: two instances of oPlain (object 0) at x 1 and
// 2, one of oOther (object 1).
class VariableBuiltinsTest : public ::testing::Test {
protected:
    // The harness instances are ordered as object index, x, then a third field. The fixture's
    // vector is filled by walking the room's active list, so instances[1] is the second oPlain,
    // the one at x 2.
    void SetUp() override
    {
        HarnessGame game;
        game.objects.push_back(kiln::test::Object("oPlain"));
        game.objects.push_back(kiln::test::Object("oOther"));
        HarnessRoom room;
        room.instances = {HarnessInstance{0, 1, 0}, HarnessInstance{0, 2, 0}, HarnessInstance{1, 3, 0}};
        game.rooms.push_back(room);
        ASSERT_TRUE(run.Start(game));
        for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext)
            instances.push_back(i);
        ASSERT_EQ(instances.size(), 3u);
    }
    // The fixture's struct reference is released before the run ends, while the runtime that owns
    // the struct still exists. In tests that never call NewStruct it is still undefined.
    void TearDown() override
    {
        RValue_Free(&structValue);
        run.End();
    }

    // A new struct, kept alive as the global "held".
    VTObjectBase* NewStruct()
    {
        // Storing the struct as the global "held" gives the game its own reference. structValue
        // keeps the fixture's reference until TearDown, and the raw object pointer stays valid in
        // between.
        JS_CreateObject(&structValue);
        RValue none = Call("variable_global_set", {S("held"), structValue});
        RValue_Free(&none);
        return structValue.obj;
    }
    // Arguments are taken by value and freed once the builtin returns, so callers may hand over
    // temporaries. The result belongs to the caller.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        RValue result = CallBuiltin(name, args);
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }
    double Real(const char* name, std::vector<RValue> args)
    {
        RValue result = Call(name, std::move(args));
        // The exists builtins may answer with a bool rather than a real, so both kinds are
        // accepted. A wrong kind is an EXPECT, so the test goes on and reports the kind.
        EXPECT_TRUE(result.Kind() == KIND_REAL || result.Kind() == KIND_BOOL) << name << " gave kind " << result.Kind();
        const double d = result.val;
        RValue_Free(&result);
        return d;
    }
    RValue Struct() const
    {
        RValue value = RValue_Undefined();
        // A fresh copy on every call, because Call frees its arguments. Passing structValue itself
        // would release the fixture's own reference.
        RValue_CopyConstruct(&value, &structValue);
        return value;
    }

    RunHarness run;
    // Filled in active-list order by SetUp.
    std::vector<CInstance*> instances;
    RValue structValue = RValue_Undefined();
};

}  // namespace

TEST_F(VariableBuiltinsTest, GlobalsByName)
{
    RValue missing = Call("variable_global_get", {S("never_set")});
    EXPECT_EQ(missing.Kind(), KIND_UNDEFINED);
    // Reading an unset global gives undefined, and it does not create the name.
    EXPECT_EQ(Real("variable_global_exists", {S("never_set")}), 0);

    RValue none = Call("variable_global_set", {S("lives_left"), N(1)});
    RValue_Free(&none);
    EXPECT_EQ(Real("variable_global_get", {S("lives_left")}), 1);
    EXPECT_EQ(Real("variable_global_exists", {S("lives_left")}), 1);

    // An instance builtin is no global: its write changes nothing.
    none = Call("variable_global_set", {S("x"), N(5)});
    RValue_Free(&none);
    RValue x = Call("variable_global_get", {S("x")});
    EXPECT_EQ(x.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Real("variable_global_exists", {S("x")}), 0);
}

TEST_F(VariableBuiltinsTest, InstancesByIdGoThroughTheBuiltinVariables)
{
    CInstance* second = instances[1];
    RValue none = Call("variable_instance_set", {N(second->id), S("x"), N(50.5)});
    RValue_Free(&none);
    // The instance keeps x as a float; 50.5 is exactly representable, so the float comparison is
    // exact.
    EXPECT_EQ(second->x, 50.5f);
    EXPECT_EQ(Real("variable_instance_get", {N(second->id), S("x")}), 50.5);
    EXPECT_EQ(Real("variable_instance_exists", {N(second->id), S("x")}), 1);

    none = Call("variable_instance_set", {N(second->id), S("hp"), N(7)});
    RValue_Free(&none);
    EXPECT_EQ(Real("variable_instance_get", {N(second->id), S("hp")}), 7);
    // Only "hp" is counted and listed; the builtin x set above is not a named variable of the
    // instance.
    EXPECT_EQ(Real("variable_instance_names_count", {N(second->id)}), 1);
    RValue names = Call("variable_instance_get_names", {N(second->id)});
    EXPECT_EQ(Strings(names), std::vector<std::string>{"hp"});
    RValue_Free(&names);

    // An object index names every live instance of the object: any one of
    // them having the variable is enough; a read takes the first.
    EXPECT_EQ(Real("variable_instance_exists", {N(0), S("hp")}), 1);
    EXPECT_EQ(Real("variable_instance_exists", {N(1), S("hp")}), 0);
    // Object 0 names both oPlain instances. The read takes the first one, which never got hp, so
    // it is undefined even though the exists check above found hp on the second.
    RValue first = Call("variable_instance_get", {N(0), S("hp")});
    EXPECT_EQ(first.Kind(), KIND_UNDEFINED);
    EXPECT_EQ(Real("variable_instance_get", {N(0), S("x")}), 1);

    // Nothing named: nothing read, nothing written, no count.
    RValue nothing = Call("variable_instance_get", {N(-4), S("x")});
    EXPECT_EQ(nothing.Kind(), KIND_UNDEFINED);
    // A count of -1, not 0, marks an id that names no instance.
    EXPECT_EQ(Real("variable_instance_names_count", {N(-4)}), -1);
    EXPECT_EQ(Real("variable_instance_exists", {N(-4), S("x")}), 0);
}

TEST_F(VariableBuiltinsTest, StructMembersByName)
{
    NewStruct();
    RValue names = Call("variable_struct_get_names", {Struct()});
    EXPECT_TRUE(Strings(names).empty());
    // Even an empty struct answers with an array.
    EXPECT_EQ(names.Kind(), KIND_ARRAY);
    RValue_Free(&names);
    EXPECT_EQ(Real("variable_struct_names_count", {Struct()}), 0);
    EXPECT_EQ(Real("variable_struct_exists", {Struct(), S("a")}), 0);

    RValue none = Call("variable_struct_set", {Struct(), S("a"), N(3)});
    RValue_Free(&none);
    EXPECT_EQ(Real("variable_struct_exists", {Struct(), S("a")}), 1);
    // set_post returns the value from before the write (3); set_pre, below, returns the new one
    // (5).
    EXPECT_EQ(Real("variable_struct_set_post", {Struct(), S("a"), N(4)}), 3);
    EXPECT_EQ(Real("variable_struct_get", {Struct(), S("a")}), 4);
    EXPECT_EQ(Real("variable_struct_set_pre", {Struct(), S("a"), N(5)}), 5);
    EXPECT_EQ(Real("variable_struct_get", {Struct(), S("a")}), 5);
    // A member named like an instance builtin is a plain member of a struct.
    none = Call("variable_struct_set", {Struct(), S("x"), N(9)});
    RValue_Free(&none);
    EXPECT_EQ(Real("variable_struct_get", {Struct(), S("x")}), 9);
    RValue missing = Call("variable_struct_get", {Struct(), S("b")});
    EXPECT_EQ(missing.Kind(), KIND_UNDEFINED);
}

TEST_F(VariableBuiltinsTest, NamesComeInMemberMapOrderAndRemovalShiftsTheMapBack)
{
    VTObjectBase* s = NewStruct();
    const std::vector<std::string> written = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    for (const std::string& name : written) {
        RValue none = Call("variable_struct_set", {Struct(), S(name.c_str()), N(1)});
        RValue_Free(&none);
    }
    std::vector<std::string> mapOrder;
    // The expected order is read straight from the member map, so the test holds for any hash
    // layout and checks only that get_names follows it.
    s->memberMap->ForEach([&](MemberMap::Element& e) { mapOrder.push_back(Variable_GetName(0, e.key)); });
    RValue names = Call("variable_struct_get_names", {Struct()});
    EXPECT_EQ(Strings(names), mapOrder);
    RValue_Free(&names);
    EXPECT_EQ(Real("variable_struct_names_count", {Struct()}), 6);

    for (size_t i = 0; i < written.size(); ++i) {
        RValue none = Call("variable_struct_remove", {Struct(), S(written[i].c_str())});
        RValue_Free(&none);
        // After removing written[i], written.size() - i - 1 members remain; for example, the first
        // removal leaves 5.
        EXPECT_EQ(Real("variable_struct_names_count", {Struct()}), double(written.size() - i - 1));
        // Every member left stays findable after the entries shifted back.
        for (size_t j = i + 1; j < written.size(); ++j)
            EXPECT_EQ(Real("variable_struct_exists", {Struct(), S(written[j].c_str())}), 1) << written[j];
    }
    // Removing a name that was never set is expected to leave the count alone and not to raise an
    // error.
    RValue none = Call("variable_struct_remove", {Struct(), S("never_there")});
    RValue_Free(&none);
    EXPECT_EQ(Real("variable_struct_names_count", {Struct()}), 0);
}

TEST_F(VariableBuiltinsTest, InternalNamesAreRefused)
{
    NewStruct();
    for (const char* builtin :
         {"variable_struct_set", "variable_struct_set_pre", "variable_struct_set_post", "variable_instance_set"}) {
        EXPECT_EQ(ErrorOf([&] {
                      // variable_instance_set is also given the struct as its target; all four
                      // must refuse the @@ name with this exact message.
                      RValue result = Call(builtin, {Struct(), S("@@secret"), N(1)});
                      RValue_Free(&result);
                  }),
                  "illegal to use internal names (names that start with @@)")
            << builtin;
    }
    // None of the refused writes added a member.
    EXPECT_EQ(Real("variable_struct_names_count", {Struct()}), 0);
}

// Two ids whose integer hashes agree in their low 31 bits (the stored hash)
// are still two members.
TEST(MemberMapTest, AMemberIsFoundByItsIdNotByItsHashAlone)
{
    const int32_t id = 100001;
    // Flipping only the top bit makes a second id whose hash, once masked to 31 bits, is asserted
    // equal to the first. A lookup that compared hashes alone would confuse the two.
    const int32_t twin = static_cast<int32_t>(static_cast<uint32_t>(id) ^ 0x80000000u);
    ASSERT_EQ(Hash_Int(id) & 0x7FFFFFFFu, Hash_Int(twin) & 0x7FFFFFFFu);
    MemberMap map(16);
    RValue cell = RValue_Real(1);
    map.Insert(id, &cell);
    EXPECT_EQ(map.Find(twin), nullptr);
    ASSERT_NE(map.Find(id), nullptr);
    // Removing the twin must fail and leave the one real member in place.
    EXPECT_FALSE(map.Remove(twin));
    EXPECT_EQ(map.Count(), 1);
}
