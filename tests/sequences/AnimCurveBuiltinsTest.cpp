// The animcurve builtins as game code calls them: their results, the
// silent -1 of lookups that find nothing, their error texts, curves given as
// ids or structs, and curves destroyed while a struct still holds them.
#include "SequenceTestUtil.h"

#include "core/GameRules.h"
#include "runner/BuiltinModules.h"
#include "support/BuiltinCall.h"

#include <cstring>

using seqtest::MakeChannel;
using testsupport::ErrorOf;

namespace {

// Before each test, the fixture puts one curve into the table and flags it as made in the IDE. It
// is the first curve created, so the tests reach it as curve id 0, or through a struct that holds
// it.
class AnimCurveBuiltinsTest : public seqtest::SequenceBuiltinTest {
protected:
    void SetUp() override
    {
        SequenceBuiltinTest::SetUp();
        // Curve 0 as the game data has it: two channels, "x" and "y".
        curve = CAnimCurveManager::CreateCurve();
        // With this flag set, animcurve_destroy refuses the curve with the "created in the IDE"
        // error and leaves it in the table.
        curve->createdInIDE = true;
        // Linear from (0,0) to (1,10), so evaluating x gives ten times the position: 0.5 gives 5
        // and 0.25 gives 2.5.
        x = MakeChannel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 10}});
        // A Bezier channel from value 1 to value 3 with no handles. Positions past either end
        // answer the end values, so true (1) gives 3 and -4 gives 1.
        y = MakeChannel(ANIMCURVE_BEZIER, 4, {{0, 1}, {1, 3}});
        // Names are compared exactly, so "y" finds this channel and "Y" finds nothing.
        x->name = String_Duplicate("x");
        y->name = String_Duplicate("y");
        CAnimCurveChannel* list[] = {x, y};
        // The order of this list fixes the channel indices: x is 0, y is 1, and 2 is already out
        // of range.
        curve->SetChannels(list, 2);
    }
    CAnimCurve* curve = nullptr;
    CAnimCurveChannel* x = nullptr;
    CAnimCurveChannel* y = nullptr;
};

// Each lookup builtin accepts the curve either as a numeric id or as the struct itself. Its second
// argument may be an index or a channel name.
TEST_F(AnimCurveBuiltinsTest, LookupsByIdStructIndexAndName)
{
    const RValue byStruct = RValue_Object(curve);
    EXPECT_EQ(Object("animcurve_get", {RValue_Real(0)}), curve);
    EXPECT_EQ(Object("animcurve_get", {byStruct}), curve);
    EXPECT_EQ(Object("animcurve_get_channel", {RValue_Real(0), RValue_Real(0)}), x);
    EXPECT_EQ(Object("animcurve_get_channel", {RValue_Real(0), RValue_Real(1)}), y);
    // The index 1.9 is truncated to 1, so the call returns channel y.
    EXPECT_EQ(Object("animcurve_get_channel", {byStruct, RValue_Real(1.9)}), y) << "the index truncated";
    // An Int32 id works like a real, and a string second argument is taken as a channel name.
    EXPECT_EQ(Object("animcurve_get_channel", {RValue_Int32(0), seqtest::Text("y")}), y);
    EXPECT_EQ(Real("animcurve_get_channel_index", {byStruct, seqtest::Text("y")}), 1.0);
    EXPECT_EQ(Real("animcurve_exists", {RValue_Real(0)}), 1.0);
    EXPECT_EQ(Real("animcurve_exists", {byStruct}), 1.0);

    // Lookups that find nothing answer -1 without an error.
    EXPECT_EQ(Real("animcurve_get_channel", {RValue_Real(99), RValue_Real(0)}), -1.0);
    // An unknown name answers -1 and raises no error, unlike an index that is out of range.
    EXPECT_EQ(Real("animcurve_get_channel", {RValue_Real(0), seqtest::Text("missing")}), -1.0);
    EXPECT_EQ(Real("animcurve_get_channel", {RValue_Real(0), seqtest::Text("Y")}), -1.0) << "names compare exactly";
    EXPECT_EQ(Real("animcurve_get_channel_index", {RValue_Real(0), seqtest::Text("zz")}), -1.0);
    // animcurve_exists answers 0, not -1, when it finds nothing.
    EXPECT_EQ(Real("animcurve_exists", {RValue_Real(99)}), 0.0);
    // A channel is an object but not a curve, so animcurve_exists counts it as no curve.
    EXPECT_EQ(Real("animcurve_exists", {RValue_Object(x)}), 0.0) << "any other object";
}

TEST_F(AnimCurveBuiltinsTest, EvaluationGivesTheChannelsValueAsAReal)
{
    // The channel comes back from the builtin as an object and is passed back in the same way.
    VTObjectBase* channel = Object("animcurve_get_channel", {RValue_Real(0), RValue_Real(0)});
    EXPECT_EQ(Real("animcurve_channel_evaluate", {RValue_Object(channel), RValue_Real(0.5)}), 5.0);
    // The string "0.25" is converted to a real, and 0.25 along 0..10 gives 2.5.
    EXPECT_EQ(Real("animcurve_channel_evaluate", {RValue_Object(channel), seqtest::Text("0.25")}), 2.5);
    // true converts to 1, the last position of y, whose value there is 3.
    EXPECT_EQ(Real("animcurve_channel_evaluate", {RValue_Object(y), RValue_Bool(true)}), 3.0);
    EXPECT_EQ(Real("animcurve_channel_evaluate", {RValue_Object(y), RValue_Real(-4)}), 1.0);
}

// Each builtin is called with bad arguments and must report the exact error text and leave its
// default result in place.
TEST_F(AnimCurveBuiltinsTest, ErrorTexts)
{
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
        // Most handlers leave -1 here, but animcurve_channel_evaluate leaves 0.
        double result;  // the default the handler stored
    };
    const RValue c = RValue_Object(curve);
    // The error texts of animcurve_channel_evaluate spell the name as "animcurvechannel_evaluate",
    // so these cases list that spelling.
    const Case cases[] = {
        {"animcurve_get", {}, "animcurve_get() - requires a curve ID", -1},
        {"animcurve_get", {RValue_Real(0), RValue_Real(0)}, "animcurve_get() - requires a curve ID", -1},
        {"animcurve_get", {RValue_Real(99)}, "animcurve_get() - specified curve not valid", -1},
        {"animcurve_get", {RValue_Object(x)}, "animcurve_get() - specified curve not valid", -1},
        {"animcurve_get", {RValue_Object(nullptr)}, "animcurve_get() - specified curve not valid", -1},
        {"animcurve_get_channel", {c}, "animcurve_get_channel() - wrong number of arguments", -1},
        {"animcurve_get_channel",
         {RValue_Object(x), RValue_Real(0)},
         "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)",
         -1},
        {"animcurve_get_channel",
         {c, RValue_Real(2)},
         "animcurve_get_channel() - specified channel index out of range",
         -1},
        {"animcurve_get_channel",
         {c, RValue_Real(-1)},
         "animcurve_get_channel() - specified channel index out of range",
         -1},
        {"animcurve_get_channel_index", {c}, "animcurve_get_channel_index() - wrong number of arguments", -1},
        {"animcurve_get_channel_index",
         {RValue_Real(7), seqtest::Text("x")},
         "animcurve_get_channel_index() - specified curve not valid",
         -1},
        {"animcurve_get_channel_index",
         {c, RValue_Real(0)},
         "animcurve_get_channel_index() - channel name must be a string",
         -1},
        {"animcurve_channel_evaluate",
         {RValue_Object(x)},
         "animcurvechannel_evaluate() - wrong number of arguments",
         0},
        {"animcurve_channel_evaluate",
         {c, RValue_Real(0.5)},
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel",
         0},
        {"animcurve_channel_evaluate",
         {RValue_Real(0), RValue_Real(0.5)},
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel",
         0},
        {"animcurve_destroy", {}, "animcurve_destroy() - requires a curve ID or object", -1},
        {"animcurve_destroy", {RValue_Real(5)}, "animcurve_destroy() - specified curve not valid", -1},
        {"animcurve_destroy", {RValue_Real(0)}, "animcurve_destroy() - can't delete a curve created in the IDE", -1},
        {"animcurve_destroy", {c}, "animcurve_destroy() - can't delete a curve created in the IDE", -1},
        {"animcurve_exists", {}, "animcurve_exists() - requires an animcurve ID or struct", -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.builtin << " with " << k.args.size() << " arguments");
        // Call gathers the error text together with the returned value, so each case checks both.
        Outcome o = Call(k.builtin, k.args);
        EXPECT_EQ(o.error, k.error);
        // Even when the call fails, the result is a real that holds the handler's default.
        EXPECT_EQ(o.result.Kind(), KIND_REAL);
        EXPECT_EQ(o.result.val, k.result);
    }
    // The two refused destroy calls, one by id 0 and one by struct, must leave the curve in the
    // table.
    EXPECT_TRUE(CAnimCurveManager::ContainsCurve(curve)) << "a curve of the game data stays";
    // Conversions raise their own errors.
    const RValue array = seqtest::ArrayOf({RValue_Real(1)});
    // An array cannot be converted to an id. The conversion raises its own error, so the test only
    // checks that some error is set.
    EXPECT_NE(Call("animcurve_get", {array}).error, "");
}

// Game code builds a curve out of new channels and points and then destroys it. A rooted struct
// still holds the curve, so it stays usable through the struct but no longer through its id.
TEST_F(AnimCurveBuiltinsTest, CurvesBuiltByGameCode)
{
    // The fixture's curve holds slot 0, so the new curve gets id 1.
    VTObjectBase* made = Object("animcurve_create", {});
    ASSERT_TRUE(CAnimCurve::IsA(made));
    auto* fresh = static_cast<CAnimCurve*>(made);
    EXPECT_EQ(fresh->id, 1);
    EXPECT_FALSE(fresh->createdInIDE);
    EXPECT_EQ(fresh->name, nullptr);
    EXPECT_EQ(fresh->channelCount, 0);

    // A new channel starts with 16 iterations and the linear type.
    VTObjectBase* channel = Object("animcurve_channel_new", {});
    ASSERT_TRUE(CAnimCurveChannel::IsA(channel));
    EXPECT_EQ(static_cast<CAnimCurveChannel*>(channel)->iterations, 16);
    // p0 keeps its default position and value of 0. The line therefore runs from (0,0) to (1,4),
    // and 0.75 evaluates to 3.
    VTObjectBase* p0 = Object("animcurve_point_new", {});
    VTObjectBase* p1 = Object("animcurve_point_new", {});
    ASSERT_TRUE(CCurvePoint::IsA(p0));
    seqtest::Set(p1, "posx", RValue_Real(1));
    seqtest::Set(p1, "value", RValue_Real(4));
    seqtest::Set(channel, "points", seqtest::ArrayOf({RValue_Object(p0), RValue_Object(p1)}));
    seqtest::Set(channel, "name", seqtest::Text("fade"));
    // Setting the channels property is what gives the curve its channel, so the name "fade" can
    // now be found under id 1.
    seqtest::Set(made, "channels", seqtest::ArrayOf({RValue_Object(channel)}));
    EXPECT_EQ(Object("animcurve_get_channel", {RValue_Real(1), seqtest::Text("fade")}), channel);
    EXPECT_EQ(Real("animcurve_channel_evaluate", {RValue_Object(channel), RValue_Real(0.75)}), 3.0);

    // Destroyed: the ids no longer find it, a struct that holds it still can.
    // Held by a struct of game code, as a variable would hold it.
    VTObjectBase* holder = gctest::NewStruct();
    // The struct holds the curve the way a script variable would, and the root keeps the struct,
    // and so the curve, alive across collections.
    holder->AddObject("curve", made, MEMBER_FLAGS_ASSIGNED);
    GC_AddRoot(holder);
    // animcurve_destroy answers -1 even when it removes the curve.
    EXPECT_EQ(Real("animcurve_destroy", {RValue_Real(1)}), -1.0);
    EXPECT_EQ(Real("animcurve_exists", {RValue_Real(1)}), 0.0);
    EXPECT_EQ(Real("animcurve_exists", {RValue_Object(made)}), 0.0);
    EXPECT_EQ(Call("animcurve_get", {RValue_Real(1)}).error, "animcurve_get() - specified curve not valid");
    // The collection must not free the curve while the rooted struct still refers to it.
    GC_CollectAll();
    EXPECT_EQ(Object("animcurve_get", {RValue_Object(made)}), made);
    VTObjectBase* again = Object("animcurve_get_channel", {RValue_Object(made), RValue_Real(0)});
    // Through the struct the curve still evaluates: 0.5 along the line to 4 gives 2.
    EXPECT_EQ(Real("animcurve_channel_evaluate", {RValue_Object(again), RValue_Real(0.5)}), 2.0);
    // The curve is already out of the table, so destroying it again does nothing and reports no
    // error.
    EXPECT_EQ(Real("animcurve_destroy", {RValue_Object(made)}), -1.0) << "nothing to take out: no error";
    VTObjectBase* next = Object("animcurve_create", {});
    // Slot 1 was freed by the destroy, and the table hands out a free slot before growing.
    EXPECT_EQ(static_cast<CAnimCurve*>(next)->id, 1) << "the freed id is given again";
    GC_RemoveRoot(holder);
}

// With the newer rules, building the resource function table fills the curve and sequence rows
// with real handlers. With the older rules the curve names are not registered at all.
TEST(AnimCurveRegistration, TheResourceRowsTakeTheCurveHandlers)
{
    // The global flag is saved here and restored at the end, because other tests read it.
    const bool rules = g_NewerRules;
    g_NewerRules = true;
    // The table is freed before each rebuild, so the rows found come only from the
    // InitResourceFunctions call that follows.
    Function_Free();
    InitResourceFunctions();
    const char* names[] = {"animcurve_get",
                           "animcurve_get_channel",
                           "animcurve_get_channel_index",
                           "animcurve_channel_evaluate",
                           "animcurve_create",
                           "animcurve_destroy",
                           "animcurve_exists",
                           "animcurve_channel_new",
                           "animcurve_point_new"};
    for (const char* name : names) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        // A row whose handler is Builtin_NotAvailable is only a stub, so a real handler must be
        // installed.
        EXPECT_NE(Function_Row(id)->handler, Builtin_NotAvailable) << name;
    }
    int id = -1;
    for (const char* name : {"sequence_get", "sequence_track_new", "sequence_instance_override_object"}) {
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_NE(Function_Row(id)->handler, Builtin_NotAvailable) << name << ": the sequence rows are built too";
    }
    Function_Free();
    g_NewerRules = false;
    InitResourceFunctions();
    // Under the older rules the name is not found at all, not even as a row with a stub handler.
    EXPECT_FALSE(Function_Find("animcurve_get", &id)) << "older games have none of them";
    Function_Free();
    g_NewerRules = rules;
}

}  // namespace
