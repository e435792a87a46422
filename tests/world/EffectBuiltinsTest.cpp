// The fx builtins and the layer effect builtins in a running game: effect
// objects made by name, their descriptions and parameter values, effects put
// on layers, read back, taken off and switched, and every misuse's text.
#include "BuiltinValues.h"
#include "EffectFixtures.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "script/Code.h"
#include "world/Effects.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace effect_builtins_test {

using builtinvalues::Call;
using builtinvalues::N;
using builtinvalues::Text;
using datafile::RoomLayerRecord;
using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::RunHarness;
using testsupport::ErrorOf;
using namespace effecttest;

// The description the fixture game carries for "tint": a filter with a four-float "colour"
// defaulting to 0, 0, 0, 1, a one-float "amount" defaulting to 0.5, and an int "steps" with no
// default. As a filter its target shader is the name plus "_shader", that is "tint_shader", which
// SetUp writes.
constexpr char kTint[] = R"({"name": "tint", "type": "filter", "parameters": [
    {"name": "colour", "type": "float", "elements": 4, "default": [0, 0, 0, 1]},
    {"name": "amount", "type": "float", "elements": 1, "default": 0.5},
    {"name": "steps", "type": "int", "elements": 1}]})";

// Each test starts its own run: one room with two instance layers, "Plain" with id 11 at depth 0
// and "Other" with id 12 at depth 10. The layer tests address them by these ids.
class EffectBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HarnessRoom room;
        room.layers = {Layer("Plain", 11, 0), Layer("Other", 12, 10)};
        HarnessGame game;
        game.rooms = {room};
        // Writes the filter shader chunk and the effect description chunk. fx_create gives -1 for
        // a filter whose shader is absent, as the "no_such_filter" case shows, so "tint_shader"
        // has to be among the shaders.
        game.chunks = [](datafile::DataFile& df) {
            WriteFilterShaders(df, {"tint_shader"});
            datafile::WriteEffects(df, {{"tint", kTint}});
        };
        // A failed start aborts SetUp, and with it the test. One step then runs so that
        // g_World.room is set before any builtin is called.
        ASSERT_TRUE(m_run.Start(game));
        m_run.Step(1);
    }

    // Makes a fresh "tint" effect by name. EXPECT rather than ASSERT records a bad result but
    // still hands the value back to the caller.
    static RValue Tint()
    {
        RValue fx = Call("fx_create", {Text("tint")});
        EXPECT_TRUE(EffectInstance_IsValue(fx));
        return fx;
    }

    // Turns an array result into its elements as reals. Anything else, such as the -1 a failed
    // builtin returns, gives an empty vector, so the comparison that follows fails instead of
    // reading a null array.
    static std::vector<double> Reals(const RValue& v)
    {
        std::vector<double> out;
        if (v.Kind() != KIND_ARRAY || v.arr == nullptr) return out;
        for (int32_t i = 0; i < v.arr->Length(); ++i)
            out.push_back(RValue_ToReal(&v.arr->items[i]));
        return out;
    }

    RunHarness m_run;
};

// Each fx_ builtin is called twice with plain 5s: first with a wrong count, then with the right
// count but no effect. The error texts are compared whole.
TEST_F(EffectBuiltinsTest, EveryBuiltinNamesAWrongCountAndAValueThatIsNoEffect)
{
    struct Case {
        const char* name;
        int count;   // a wrong one
        int needed;  // the right one, for the not-an-effect call
        const char* notAnEffect;
    } cases[] = {
        {"fx_get_name", 0, 1, "parameter should be an FX object"},
        {"fx_get_parameter_names", 2, 1, "parameter should be an FX object"},
        {"fx_get_parameter", 1, 2, "first parameter should be an FX object"},
        {"fx_get_parameters", 0, 1, "parameter should be an FX object"},
        {"fx_get_single_layer", 2, 1, "parameter should be an FX object"},
        {"fx_set_parameter", 2, 3, "first parameter should be an FX object"},
        {"fx_set_parameters", 1, 2, "first parameter should be an FX object"},
        {"fx_set_single_layer", 3, 2, "first parameter should be an FX object"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // For example, fx_get_parameter with one argument must give "fx_get_parameter() - wrong
        // number of arguments". With two 5s it must give "fx_get_parameter() - first parameter
        // should be an FX object".
        EXPECT_EQ(ErrorOf([&] { Call(c.name, std::vector<RValue>(size_t(c.count), N(5))); }),
                  name + "() - wrong number of arguments");
        EXPECT_EQ(ErrorOf([&] { Call(c.name, std::vector<RValue>(size_t(c.needed), N(5))); }),
                  name + "() - " + c.notAnEffect);
    }
    // Three arguments is a wrong count for each of these six builtins, whatever their right count
    // is.
    for (const char* name : {"fx_create", "layer_set_fx", "layer_get_fx", "layer_clear_fx", "layer_enable_fx",
                             "layer_fx_is_enabled"})
        EXPECT_EQ(ErrorOf([&] { Call(name, {N(1), N(2), N(3)}); }), std::string(name) + "() - wrong number of arguments");
    // The presets stay when errors are suppressed.
    RuntimeErrorSuppressor quiet;
    // While the suppressor is alive, a misuse returns the builtin's preset instead of raising. The
    // presets are -1 for the name, 0 for single layer, and 1 for enabled even with no arguments.
    EXPECT_EQ(Call("fx_get_name", {N(5)}).val, -1.0);
    EXPECT_EQ(Call("fx_get_single_layer", {N(5)}).val, 0.0);
    EXPECT_EQ(Call("layer_fx_is_enabled", {}).val, 1.0);
}

TEST_F(EffectBuiltinsTest, EffectsAreMadeByNameAndDescribeThemselves)
{
    EXPECT_EQ(Call("fx_create", {Text("no_such_filter")}).val, -1.0) << "its made-up shader does not exist";
    RValue fx = Tint();
    RValue name = Call("fx_get_name", {fx});
    EXPECT_STREQ(VTGetString(&name, 0), "tint");
    RValue_Free(&name);
    // The names come back as an array of strings in declaration order.
    RValue names = Call("fx_get_parameter_names", {fx});
    ASSERT_EQ(names.Kind(), KIND_ARRAY);
    std::vector<std::string> listed;
    for (int32_t i = 0; i < names.arr->Length(); ++i)
        listed.emplace_back(VTGetString(names.arr->items, i));
    EXPECT_EQ(listed, (std::vector<std::string>{"colour", "amount", "steps"}));
    RValue_Free(&names);

    // A four-element parameter reads back as an array, while a one-element one reads back as a
    // plain real.
    EXPECT_EQ(Reals(Call("fx_get_parameter", {fx, Text("colour")})), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(Call("fx_get_parameter", {fx, Text("amount")}).val, 0.5);
    EXPECT_EQ(Call("fx_get_single_layer", {fx}).val, 0.0);
    Call("fx_set_single_layer", {fx, N(1)});
    EXPECT_EQ(Call("fx_get_single_layer", {fx}).val, 1.0);
    // The host's own member is not a declared parameter, so reading it gives -1 like any unknown
    // name.
    EXPECT_EQ(Call("fx_get_parameter", {fx, Text("knAffectsSingleLayerOnly")}).val, -1.0)
        << "a member of the host that is no parameter";
}

TEST_F(EffectBuiltinsTest, ParametersAreSetFromValuesArraysAndStructs)
{
    RValue fx = Tint();
    // Four values gather into one array; one array is kept as it is.
    Call("fx_set_parameter", {fx, Text("colour"), N(1), N(0), N(0), N(1)});
    EXPECT_EQ(Reals(Call("fx_get_parameter", {fx, Text("colour")})), (std::vector<double>{1, 0, 0, 1}));
    RValue array = RValue_Undefined();
    Array_CreateReals(&array, 4, 0.0, 1.0, 0.0, 1.0);
    Call("fx_set_parameter", {fx, Text("colour"), array});
    EXPECT_EQ(Reals(Call("fx_get_parameter", {fx, Text("colour")})), (std::vector<double>{0, 1, 0, 1}));
    // Setting an undeclared name raises nothing and stores nothing, so reading it back still gives
    // -1.
    Call("fx_set_parameter", {fx, Text("unknown"), N(3)});
    EXPECT_EQ(Call("fx_get_parameter", {fx, Text("unknown")}).val, -1.0);

    // Sets by struct: members that name a declared parameter are taken, and any other member, such
    // as "bogus", is dropped.
    RValue values = RValue_Undefined();
    VTObjectBase* s = Struct_CreateObject(&values);
    s->AddReal("amount", 0.75, MEMBER_FLAGS_ASSIGNED);
    s->AddReal("bogus", 1, MEMBER_FLAGS_ASSIGNED);
    Call("fx_set_parameters", {fx, values});
    // The result is a fresh struct of class EffectParameterObject. Its prototype carries toString,
    // and it has one member per declared parameter.
    RValue got = Call("fx_get_parameters", {fx});
    ASSERT_EQ(got.Kind(), KIND_OBJECT);
    VTObjectBase* parameters = got.obj;
    EXPECT_STREQ(parameters->className, "EffectParameterObject");
    ASSERT_NE(parameters->prototype, nullptr);
    EXPECT_STREQ(parameters->prototype->className, "[[EffectParameterObject]]");
    EXPECT_TRUE(parameters->prototype->HasMember("toString"));
    EXPECT_EQ(parameters->FindMemberByName("amount")->val, 0.75);
    EXPECT_TRUE(parameters->HasMember("colour"));
    EXPECT_FALSE(parameters->HasMember("bogus")) << "not a parameter";
    // "steps" has no default and was never set, so it is undefined rather than 0.
    EXPECT_EQ(parameters->FindMemberByName("steps")->Kind(), KIND_UNDEFINED) << "never set";
    EXPECT_EQ(ErrorOf([&] { Call("fx_set_parameters", {fx, N(5)}); }),
              "fx_set_parameters() - second parameter should be a parameter struct");
}

TEST_F(EffectBuiltinsTest, LayersTakeReadAndDropEffectsKeepingTheRoomsListRight)
{
    // A reference to the room's list of layers that carry an effect, read live after each call.
    const std::vector<int32_t>& list = g_World.room->effectLayerIds;
    RValue fx = Tint();
    EXPECT_EQ(Call("layer_get_fx", {N(11)}).val, -1.0);
    EXPECT_EQ(ErrorOf([&] { Call("layer_set_fx", {N(11), N(5)}); }),
              "layer_set_fx() - second parameter should be an FX object");
    EXPECT_EQ(ErrorOf([&] { Call("layer_set_fx", {Text("missing"), N(5)}); }),
              "layer_set_fx() - second parameter should be an FX object")
        << "checked before the layer is looked up";
    // The lower-case "plain" and the id 11 both reach the layer "Plain". Setting the same layer
    // twice must leave one entry, not two.
    Call("layer_set_fx", {Text("plain"), fx});
    Call("layer_set_fx", {N(11), fx});
    EXPECT_EQ(list, std::vector<int32_t>{11}) << "set twice, listed once";
    RValue got = Call("layer_get_fx", {N(11)});
    EXPECT_EQ(got.obj, fx.obj);
    // One effect may sit on two layers. Clearing 11 takes only 11 off the list and leaves 12.
    Call("layer_set_fx", {N(12), fx});
    Call("layer_clear_fx", {N(11)});
    EXPECT_EQ(Call("layer_get_fx", {N(11)}).val, -1.0);
    EXPECT_EQ(list, std::vector<int32_t>{12});
    // For a layer name that matches nothing, set and clear are quiet no-ops.
    Call("layer_set_fx", {Text("missing"), fx});
    Call("layer_clear_fx", {Text("missing")});

    EXPECT_EQ(Call("layer_fx_is_enabled", {Text("missing")}).val, 1.0);
    // layer_create with depth 50 and a name returns the new layer. A new layer reports its effect
    // enabled, and the flag can be turned off before it carries any effect.
    RValue made = Call("layer_create", {N(50), Text("Fresh")});
    EXPECT_EQ(Call("layer_fx_is_enabled", {made}).val, 1.0);
    Call("layer_enable_fx", {made, N(0)});
    EXPECT_EQ(Call("layer_fx_is_enabled", {made}).val, 0.0) << "also for a layer without an effect";
}

}  // namespace effect_builtins_test
}  // namespace
