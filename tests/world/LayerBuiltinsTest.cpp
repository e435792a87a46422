// The layer builtins on rooms read from game data: their registration, the
// rules they share (target room, layer by name or id, presets, reporting),
// creating, listing, moving and destroying layers and elements, background
// elements, and instances on layers.
#include "RunningRoomTestUtil.h"
#include "BuiltinValues.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "world/LayerBuiltins.h"
#include "world/RoomBuiltins.h"
#include "world/RoomDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace layer_builtins_test {

using datafile::RoomLayerRecord;
using eventtest::On;
using testsupport::ErrorOf;
using namespace builtinvalues;

// Samples fourteen rows of the function table by index instead of checking all 183, so inserting
// or removing a row anywhere before a sampled index shifts that row and fails here.
TEST(LayerBuiltinsTest, RowsStandInTheirFixedOrder)
{
    // The table is emptied first, so the count of 183 is exactly what InitLayerFunctions registers
    // on its own.
    Function_Free();
    InitLayerFunctions();
    ASSERT_EQ(Function_Count(), 183);
    struct Row {
        int index;
        const char* name;
        int argc;
        // Whether the row has a real handler rather than Builtin_NotAvailable; every sampled row
        // here expects a real one.
        bool built;
    };
    const Row rows[] = {
        {0, "layer_get_id", 1, true},
        {3, "layer_create", 2, true},
        {52, "layer_background_sprite", 2, true},
        {53, "layer_background_change", 2, true},
        {66, "layer_sprite_exists", 2, true},
        {89, "instance_activate_layer", 1, true},
        {99, "tilemap_set_at_pixel", 4, true},
        {100, "tileset_get_texture", 1, true},
        {102, "tileset_get_name", 1, true},
        {118, "draw_tile", 5, true},
        {135, "layer_tile_create", 8, true},
        {155, "layer_instance_get_instance", 1, true},
        {156, "layer_sequence_create", 4, true},
        {182, "sequence_instance_exists", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(Function_Row(row.index)->name, row.name);
        EXPECT_EQ(Function_Row(row.index)->argc, row.argc);
        EXPECT_EQ(Function_Row(row.index)->handler != Builtin_NotAvailable, row.built);
    }
    // Rows 52 and 53 share one handler, which is why a bad call to layer_background_change further
    // down reports its error under layer_background_sprite's name.
    EXPECT_EQ(Function_Row(52)->handler, Function_Row(53)->handler) << "the old name shares the handler";
    // Emptied again at the end; the fixture below re-registers only when layer_x is not a known
    // builtin, so later tests get the table back.
    Function_Free();
}

// Loads a two-room game per test and puts the layer manager's globals back afterwards, because the
// target room and the forced depth persist between tests.
class LayerBuiltins : public RunningRoomTest {
protected:
    void SetUp() override
    {
        RunningRoomTest::SetUp();
        // Registration runs only when layer_x is not yet registered, so the layer and room rows
        // are not added a second time.
        if (testsupport::BuiltinIndex("layer_x") < 0) {
            InitLayerFunctions();
            InitRoomFunctions();
        }
    }
    void TearDown() override
    {
        // The target room is global; -1 returns later tests to the running room, the same value
        // layer_reset_target_room leaves.
        CLayerManager::SetTargetRoom(-1);
        // The script host a test made goes while its object type exists.
        CLayerManager::InitPools();
        // layer_force_draw_depth sets these globals; they are cleared so the next test starts
        // unforced.
        g_LayerForceDepth = false;
        g_LayerForcedDepth = 0.0f;
        RunningRoomTest::TearDown();
    }

    // Room 0 with layers "Back" (id 5, depth 100) and "Front" (id 6, depth
    // -10) holding instances 100001 (type 0) and 100002 (type 1, a child of
    // 0); room 1 empty. Room 0 is entered.
    CRoom* Start(std::vector<std::optional<datafile::ObjectType>> types = {})
    {
        // The default types make type 1 a child of type 0 and type 2 unrelated; tests that need
        // events pass a list of the same shape.
        if (types.empty()) types = {Type("parent"), Type("child", 0), Type("other")};
        datafile::RoomRecord room;
        // The instance ids listed in Front's record put both instances on layer 6, and Back starts
        // with no elements.
        room.layers = {InstanceLayer("Back", 5, 100), InstanceLayer("Front", 6, -10, {100001, 100002})};
        room.instances = {Record(0, 100001), Record(1, 100002)};
        EXPECT_TRUE(Load(types, {room, datafile::RoomRecord{}}));
        return Enter(0);
    }
};

// Walks the room's layer list from its head, giving the order the manager keeps, such as {6, 5}
// for Front at -10 and Back at 100.
std::vector<int32_t> LayerIds(const CRoom* room)
{
    std::vector<int32_t> ids;
    for (const CLayer* l = room->layers.head; l != nullptr; l = l->next)
        ids.push_back(l->id);
    return ids;
}

// ---------------------------------------------------------------- layers

TEST_F(LayerBuiltins, CreatedLayersGoAfterTheirDepthAndAreNamedByTheirIdWithoutAName)
{
    CRoom* room = Start();
    // Depth 100 equals Back's depth, so the new layer goes after Back: the list reads 6, 5, then
    // the new id.
    const auto id = int32_t(Real("layer_create", {N(100)}));
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{6, 5, id})) << "after the layer of its depth";
    // layer_get_all reports the layers in the same order as the linked list.
    EXPECT_EQ(Reals("layer_get_all"), (std::vector<double>{6, 5, double(id)}));
    const auto named = int32_t(Real("layer_create", {N(0), Text("Middle")}));
    EXPECT_EQ(String("layer_get_name", {N(named)}), "Middle");
    // Name lookup ignores case: "mIDDLE" finds "Middle".
    EXPECT_EQ(Real("layer_get_id", {Text("mIDDLE")}), named);

    // The unnamed layer's name is its id in lowercase hexadecimal.
    CLayerManager::RestoreIdCounters(25, 0, CLayerManager::NextElementID());
    // After restoring the layer counter to 25 the next layer gets id 26, and 26 is 0x1a, hence the
    // name "_layer_1a".
    EXPECT_EQ(Real("layer_create", {N(-50)}), 26);
    EXPECT_EQ(String("layer_get_name", {N(26)}), "_layer_1a");
    // With no arguments the call raises a runtime error instead of returning a value.
    EXPECT_EQ(ErrorOf([] { Call("layer_create"); }), "layer_create() - must have at least 1 argument");
}

TEST_F(LayerBuiltins, LayersAreFoundByNameInAnyCaseLowerDepthFirstAndListedWithoutDynamicOnes)
{
    CRoom* room = Start();
    // Two names that differ only in case, at depths 50 and 20.
    const auto deeper = int32_t(Real("layer_create", {N(50), Text("Twin")}));
    const auto nearer = int32_t(Real("layer_create", {N(20), Text("TWIN")}));
    // Both names match "twin"; the depth-20 layer stands earlier in the list and is the one
    // returned.
    EXPECT_EQ(Real("layer_get_id", {Text("twin")}), nearer) << "the lower depth first";
    EXPECT_NE(deeper, nearer);
    EXPECT_EQ(Real("layer_get_id", {Text("nothing")}), -1);

    // Dynamic layers are made through the manager directly, at depth 77 and at 50 beside the named
    // layer there.
    CLayer* dynamic = CLayerManager::AddDynamicLayer(room, 77);
    CLayerManager::AddDynamicLayer(room, 50);
    // Expected order: 6 (-10), nearer (20), deeper (50), 5 (100); neither dynamic layer is listed.
    EXPECT_EQ(Reals("layer_get_all"), (std::vector<double>{6, double(nearer), double(deeper), 5}));
    // The result is an array holding -1, not an empty array, when the depth has no listed layer.
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(77)}), (std::vector<double>{-1})) << "only a dynamic layer there";
    // At depth 50 only the named layer is reported; the dynamic one at the same depth is skipped.
    EXPECT_EQ(Reals("layer_get_id_at_depth", {N(50)}), (std::vector<double>{double(deeper)}));
    EXPECT_EQ(ErrorOf([] { Call("layer_get_id_at_depth", {N(1), N(2)}); }),
              "layer_get_id_at_depth() - takes a single argument");
    // layer_exists does find a dynamic layer, although layer_get_all leaves it out.
    EXPECT_EQ(Real("layer_exists", {N(dynamic->id)}), 1);
    EXPECT_EQ(String("layer_get_name", {N(dynamic->id)}), "") << "a dynamic layer has no name";
    EXPECT_EQ(Real("layer_exists", {Text("back")}), 1);
    EXPECT_EQ(Real("layer_exists", {N(999)}), 0);
    // Negative and far out-of-range tileset indices both read as "<undefined>".
    for (double tileset : {-1.0, 5000.0})
        EXPECT_EQ(String("tileset_get_name", {N(tileset)}), "<undefined>") << tileset;
}

TEST_F(LayerBuiltins, FieldAccessorsKeepTheirPresetsAndReportAsTheirRowsSay)
{
    Start();
    struct Case {
        const char* name;
        std::vector<double> args;  // the layer argument is 999, which names none
        double result;
        const char* line;  // the debug line, "" when silent
    };
    // Each row calls a builtin on layer 999; the expected result and debug text show which
    // builtins report a missing layer and which stay silent.
    const Case missing[] = {
        {"layer_x", {999, 1}, -1, ""},
        {"layer_get_x", {999}, 0, ""},
        {"layer_get_hspeed", {999}, 0, ""},
        {"layer_shader", {999, 3}, -1, ""},
        {"layer_get_shader", {999}, -1, ""},
        {"layer_set_visible", {999, 0}, -1, "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_get_visible", {999}, 0, "layer_get_visible() - could not find specified layer in current room\n"},
        {"layer_get_depth", {999}, -1, "layer_get_depth() - layer not found in current room\n"},
        {"layer_destroy", {999}, -1, "layer_destroy() - layer not found in current room\n"},
        {"layer_depth", {999, 3}, -1, "layer_depth() - can't find specified layer\n"},
        {"layer_get_all_elements", {999}, -1, "layer_get_all_elements() - can't find specified layer\n"},
        {"layer_get_element_type", {999}, -1, "layer_get_element_type() - can't find specified element\n"},
        {"layer_get_script_begin", {999}, -1, ""},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case, so each expected line is compared on its own.
        ConsoleCapture log;
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(Real(c.name, args), c.result);
        EXPECT_EQ(log.debug.Text(), c.line);
    }
    // Found by name or id; setters answer -1 also when they succeed.
    EXPECT_EQ(Real("layer_x", {Text("FRONT"), N(12.5)}), -1);
    EXPECT_EQ(Real("layer_get_x", {N(6)}), 12.5);
    EXPECT_EQ(Real("layer_set_visible", {N(6), N(0.4)}), -1);
    EXPECT_EQ(Real("layer_get_visible", {N(6)}), 0) << "0.4 reads as false";
    EXPECT_EQ(Real("layer_shader", {N(6), N(7.9)}), -1);
    // The shader argument 7.9 is stored truncated, so the getter reads 7.
    EXPECT_EQ(Real("layer_get_shader", {N(6)}), 7);
    EXPECT_EQ(Real("layer_get_depth", {Text("back")}), 100);

    // Every builtin here is called with three arguments, a count it rejects, and each words its
    // error differently, so the texts are compared exactly.
    const std::pair<const char*, const char*> counts[] = {
        {"layer_x", "layer_x() - wrong number of arguments"},
        {"layer_get_visible", "layer_get_visible() - wrong number of arguments"},
        {"layer_get_name", "layer_get_name() - takes a layer name or ID"},
        {"layer_get_all_elements", "layer_get_all_elements() - takes one argument"},
        {"layer_depth", "layer_depth() - wrong number of parameters"},
        {"layer_element_move", "layer_element_move() - takes two parameters"},
        {"layer_force_draw_depth", "layer_force_draw_depth() - takes two parameters"},
    };
    for (const auto& [name, text] : counts)
        EXPECT_EQ(ErrorOf([name = name] { Call(name, {N(6), N(1), N(2)}); }), text);
    // layer_get_all rejects even a single argument.
    EXPECT_EQ(ErrorOf([] { Call("layer_get_all", {N(1)}); }), "layer_get_all() - doesn't take any arguments");
}

TEST_F(LayerBuiltins, TheTargetRoomIsTheTemplateUntilItIsReset)
{
    CRoom* running = Start();
    // Room 1 is not the room entered, so from here the builtins work on room 1's template.
    Call("layer_set_target_room", {N(1)});
    EXPECT_EQ(Real("layer_get_target_room"), 1);
    const auto id = int32_t(Real("layer_create", {N(0), Text("Prepared")}));
    // Room_Data(1) is room 1's template; the layer went there and not into the running room.
    EXPECT_NE(CLayerManager::GetLayerFromID(Room_Data(1), id), nullptr) << "in room 1's template";
    EXPECT_EQ(CLayerManager::GetLayerFromID(running, id), nullptr);
    EXPECT_EQ(Real("layer_get_target_room"), 1) << "until reset";

    // An index naming no room leaves the builtins on the current room.
    Call("layer_set_target_room", {N(42)});
    // The target still reads 42, yet the lookup that follows resolves Back in the running room.
    EXPECT_EQ(Real("layer_get_target_room"), 42);
    EXPECT_EQ(Real("layer_get_depth", {Text("Back")}), 100);
    Call("layer_reset_target_room");
    EXPECT_EQ(Real("layer_get_target_room"), -1);
    Call("layer_set_target_room", {N(1)});
    // Called without an argument, the target goes back to -1.
    Call("layer_set_target_room");
    EXPECT_EQ(Real("layer_get_target_room"), -1) << "no argument chooses no room";
}

TEST_F(LayerBuiltins, TheForcedDepthIsClampedIntoTheDrawingRange)
{
    Start();
    // 20000 is clamped to 16000; the first argument 1 turns forcing on.
    Call("layer_force_draw_depth", {N(1), N(20000)});
    EXPECT_EQ(Real("layer_get_forced_depth"), 16000);
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 1);
    EXPECT_TRUE(g_LayerForceDepth);
    // -20000.7 is clamped to -16000; the first argument 0 turns forcing off while the depth is
    // still stored.
    Call("layer_force_draw_depth", {N(0), N(-20000.7)});
    EXPECT_EQ(Real("layer_get_forced_depth"), -16000);
    EXPECT_EQ(Real("layer_is_draw_depth_forced"), 0);
}

TEST_F(LayerBuiltins, ScriptsAreCheckedAndStoredAndACallableOneMakesTheScriptHost)
{
    Start();
    EXPECT_EQ(Real("layer_get_script_begin", {N(6)}), -1) << "none set";
    // A string that names no script raises "invalid script reference".
    EXPECT_EQ(ErrorOf([] { Call("layer_script_begin", {N(6), Text("nope")}); }),
              "layer_script_begin :: invalid script reference");
    {
        // When the error returns, the value is stored all the same.
        RuntimeErrorSuppressor suppressed;
        Call("layer_script_end", {N(6), Text("kept")});
        EXPECT_TRUE(suppressed.ErrorOccurred());
    }
    EXPECT_EQ(String("layer_get_script_end", {N(6)}), "kept");
    // Storing a string does not create the script host.
    EXPECT_EQ(CLayerManager::ScriptHost(), nullptr);
    // Script index 0 is set as layer 6's begin script; the setter answers -1 as all setters here
    // do.
    EXPECT_EQ(Real("layer_script_begin", {N(6), N(0)}), -1);
    EXPECT_EQ(Real("layer_get_script_begin", {Text("front")}), 0);
    EXPECT_NE(CLayerManager::ScriptHost(), nullptr) << "script 0 is callable";
}

TEST_F(LayerBuiltins, ADepthChangeMovesTheLayerAndQueuesItsInstancesOnlyWhenItChanges)
{
    CRoom* room = Start();
    // -10 is already Front's depth, so nothing is queued.
    EXPECT_EQ(Real("layer_depth", {N(6), N(-10)}), -1);
    EXPECT_EQ(g_World.depthChanges.Count(), 0) << "its own depth: nothing queued";
    // Moving Front to 200 puts it after Back (100) and gives both of its instances depth 200.
    Real("layer_depth", {Text("front"), N(200)});
    EXPECT_EQ(LayerIds(room), (std::vector<int32_t>{5, 6}));
    // One queued depth change per instance on the layer.
    ASSERT_EQ(g_World.depthChanges.Count(), 2);
    EXPECT_EQ(Instance_FindById(100001)->depth, 200.0f);
    EXPECT_EQ(Instance_FindById(100002)->depth, 200.0f);
}

TEST_F(LayerBuiltins, ElementsAreFoundListedAndMovedBetweenLayers)
{
    CRoom* room = Start();
    // Front holds the two instance elements made by Start.
    const std::vector<double> elements = Reals("layer_get_all_elements", {N(6)});
    ASSERT_EQ(elements.size(), 2u);
    const double first = elements[0];
    EXPECT_EQ(Real("layer_get_element_type", {N(first)}), LAYER_ELEMENT_INSTANCE);
    EXPECT_EQ(Real("layer_get_element_layer", {N(first)}), 6);
    const auto instanceId = int32_t(Real("layer_instance_get_instance", {N(first)}));
    ASSERT_NE(Instance_FindById(instanceId), nullptr);

    // Moving an element to its own layer answers -1 and leaves the element list as it was.
    EXPECT_EQ(Real("layer_element_move", {N(first), N(6)}), -1);
    EXPECT_EQ(Reals("layer_get_all_elements", {N(6)}), elements) << "its own layer: unchanged";
    // A layer name is refused here with a type error, unlike the builtins that accept a name or an
    // id.
    EXPECT_NE(ErrorOf([&] { Call("layer_element_move", {N(first), Text("Back")}); }).find("incorrect type"),
              std::string::npos)
        << "the target is read as an id";
    {
        ConsoleCapture log;
        // An unknown target layer and an unknown element each print a debug line instead of
        // raising an error.
        Real("layer_element_move", {N(first), N(999)});
        Real("layer_element_move", {N(12345), N(5)});
        EXPECT_EQ(log.debug.Text(), "layer_element_move() - can't find target layer\n"
                                    "layer_element_move() - can't find specified element\n");
    }
    Real("layer_element_move", {N(first), N(5)});
    EXPECT_EQ(Reals("layer_get_all_elements", {N(5)}), (std::vector<double>{first}));
    EXPECT_EQ(Real("layer_get_element_layer", {N(first)}), 5);
    // The instance's own layer follows its element to Back.
    EXPECT_EQ(Instance_FindById(instanceId)->LayerOn(), 5);
    EXPECT_EQ(Instance_FindById(instanceId)->depth, -10.0f) << "an instance keeps its depth";
    // Front stays in the room after losing an element.
    EXPECT_NE(CLayerManager::GetLayerFromID(room, 6), nullptr);
}

TEST_F(LayerBuiltins, DestroyingALayerDestroysItsInstancesWithTheirEvents)
{
    std::vector<int32_t> destroyed;
    // Handler 0 records each instance it runs for; the parent type below binds it with On(1, 0,
    // 0).
    world->Set(0, [&](CInstance* self, CInstance*) { destroyed.push_back(self->id); });
    CRoom* room = Start({Type("parent", -1, {On(1, 0, 0)}), Type("child", 0), Type("other")});
    EXPECT_EQ(Real("layer_destroy", {Text("Front")}), -1);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 6), nullptr);
    EXPECT_EQ(destroyed, (std::vector<int32_t>{100001, 100002})) << "the child inherits the Destroy event";
    // The instance is either gone from the lookup or no longer live.
    EXPECT_FALSE(Instance_FindById(100001) != nullptr && Instance_FindById(100001)->IsLive());
}

// ---------------------------------------------------------------- the layer being drawn

TEST_F(LayerBuiltins, ALayerRemovedWhileItIsDrawnGoesWhenItsDrawingEnds)
{
    std::vector<int32_t> destroyed;
    world->Set(0, [&](CInstance* self, CInstance*) { destroyed.push_back(self->id); });
    CRoom* room = Start({Type("parent", -1, {On(1, 0, 0)}), Type("child", 0), Type("other")});
    CLayer* front = CLayerManager::GetLayerFromID(room, 6);
    // The front layer's drawing runs (as its begin script or a Draw event would).
    CLayerManager::BeginDrawingLayer(front);
    Real("layer_destroy_instances", {N(6)});
    Real("layer_destroy", {N(6)});
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 6), front) << "kept while it is drawn";
    // Both instance elements are still on Front and no Destroy handler has run.
    EXPECT_EQ(front->elements.count, 2);
    EXPECT_TRUE(destroyed.empty());
    // Another layer goes at once.
    Real("layer_destroy", {N(5)});
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 5), nullptr);
    // EndDrawingLayer returns the next layer to draw, nullptr here because Back is already gone,
    // and carries out the held-back removal, running the Destroy events in element order.
    EXPECT_EQ(CLayerManager::EndDrawingLayer(room, front), nullptr) << "nothing left to draw before it";
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 6), nullptr);
    EXPECT_EQ(destroyed, (std::vector<int32_t>{100001, 100002}));
}

TEST_F(LayerBuiltins, InstancesDestroyedWhileTheirLayerIsDrawnGoWhenItsDrawingEnds)
{
    CRoom* room = Start();
    CLayer* front = CLayerManager::GetLayerFromID(room, 6);
    // Drawing moves toward lower depths, so the next layer after Front (-10) is Nearest (-50).
    CLayerManager::AddLayer(room, -50, "Nearest");
    CLayerManager::BeginDrawingLayer(front);
    Real("layer_destroy_instances", {Text("front")});
    // The instance stays live while Front is being drawn.
    EXPECT_TRUE(Instance_FindById(100001)->IsLive());
    CLayer* next = CLayerManager::EndDrawingLayer(room, front);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->name, "Nearest");
    // The instance elements leave at the end of drawing, but the layer remains because only its
    // instances were destroyed.
    EXPECT_EQ(front->elements.count, 0);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 6), front) << "the layer stays";
    EXPECT_FALSE(Instance_FindById(100001)->IsLive());
}

// Through the room's own drawing: the instances of "Doomed" destroy their
// layer from their Draw events; both still draw, the layer in front is drawn
// after, and the layer goes with its instances once its drawing ended.
TEST(LayerDrawing, ALayerDestroyedFromItsOwnDrawEventsGoesOnceItIsDrawn)
{
    // Runs a whole game through the harness instead of the fixture, so the room's own draw pass
    // calls the events.
    kiln::test::RunHarness run;
    int doomedDraws = 0, destroyed = 0, frontDraws = 0;
    // Each call counts a draw and asks to destroy "Doomed"; with two instances it is asked twice.
    run.Set(0, [&](CInstance*, CInstance*) {
        ++doomedDraws;
        Call("layer_destroy", {Text("Doomed")});
    });
    run.Set(1, [&](CInstance*, CInstance*) { ++destroyed; });
    run.Set(2, [&](CInstance*, CInstance*) { ++frontDraws; });
    kiln::test::HarnessRoom room;
    // Doomed (0) is drawn before Front (-10), so Front's instance draws after the destroy
    // requests.
    RoomLayerRecord front = InstanceLayer("Front", 1, -10), doomed = InstanceLayer("Doomed", 2, 0);
    room.layers = {front, doomed};
    // .layer indexes room.layers: the two oDoomed instances sit on Doomed and the oFront instance
    // on Front.
    room.instances = {{.object = 0, .layer = 1}, {.object = 0, .layer = 1}, {.object = 1, .layer = 0}};
    kiln::test::HarnessGame game;
    game.rooms = {room};
    // oDoomed binds handlers 0 and 1, oFront handler 2.
    game.objects = {kiln::test::Object("oDoomed", {kiln::test::On(8, 0, 0), kiln::test::On(1, 0, 1)}),
                    kiln::test::Object("oFront", {kiln::test::On(8, 0, 2)})};
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    // Both doomed instances still draw, although the first already asked for the layer's removal.
    EXPECT_EQ(doomedDraws, 2);
    EXPECT_EQ(frontDraws, 1) << "the walk goes on to the layer in front";
    // Each doomed instance is destroyed once, although layer_destroy was called twice.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(CLayerManager::GetLayerFromName(g_World.room, "Doomed"), nullptr);
    EXPECT_NE(CLayerManager::GetLayerFromName(g_World.room, "Front"), nullptr);
}

// ---------------------------------------------------------------- instances on layers

TEST_F(LayerBuiltins, ActivationWalksStopAtTheFirstInstanceAlreadyChanged)
{
    Start();
    // The walk queues both of Front's instances and answers 0.
    EXPECT_EQ(Real("instance_deactivate_layer", {N(6)}), 0);
    EXPECT_EQ(g_World.activationChanges.Count(), 2);
    // The first instance is already queued, so the walk stops at once and adds nothing.
    Real("instance_deactivate_layer", {N(6)});
    EXPECT_EQ(g_World.activationChanges.Count(), 2) << "each instance queued once";
    EXPECT_TRUE(Instance_FindById(100001)->IsDeactivated());
    // The queue is emptied so the activation counts start at zero.
    g_World.activationChanges.Clear();
    Real("instance_activate_layer", {Text("Front")});
    EXPECT_EQ(g_World.activationChanges.Count(), 2);
    EXPECT_FALSE(Instance_FindById(100002)->IsDeactivated());
    // Every instance is already active, so the walk stops at the first one.
    Real("instance_activate_layer", {N(6)});
    EXPECT_EQ(g_World.activationChanges.Count(), 2) << "none deactivated: nothing changes";
    // An unknown layer answers 0 without an error.
    EXPECT_EQ(Real("instance_activate_layer", {N(999)}), 0);
}

TEST_F(LayerBuiltins, HasInstanceTakesIdsAndObjectsWithTheirChildren)
{
    Start();
    struct Case {
        double layer, value, result;
        const char* line;
    };
    // 100002 and 100077 are instance ids and 0, 1, 2 are object types; type 2 has no instance, and
    // Back holds nothing.
    const Case cases[] = {
        {6, 100002, 1, ""},
        {5, 100002, -1, ""},
        {6, 0, 1, ""},  // the parent type: its child's instance counts
        {6, 1, 1, ""},
        {6, 2, -1, ""},
        {5, 0, -1, ""},
        {6, 100077, -1, "layer_has_instance() - could not find specified instance\n"},
        {999, 0, -1, "layer_has_instance() - could not find specified layer in current room\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layer) + ", " + std::to_string(c.value));
        ConsoleCapture log;
        EXPECT_EQ(Real("layer_has_instance", {N(c.layer), N(c.value)}), c.result);
        EXPECT_EQ(log.debug.Text(), c.line);
    }
    // The flag is set directly, bypassing the activation queue, and cleared again at the end.
    Instance_FindById(100001)->instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(Real("layer_has_instance", {N(6), N(100001)}), 1) << "deactivated instances count";
    Instance_FindById(100001)->instanceFlags &= ~INSTANCE_DEACTIVATED;
}

TEST_F(LayerBuiltins, DestroyingALayersInstancesKeepsItsOtherElementsAndDeactivatedInstances)
{
    std::vector<int32_t> cleaned;
    world->Set(0, [&](CInstance* self, CInstance*) { cleaned.push_back(self->id); });
    // The parent type binds handler 0 with On(12, 0, 0).
    CRoom* room = Start({Type("parent", -1, {On(12, 0, 0)}), Type("child", 0), Type("other")});
    // Adds a background element with sprite -1 to Front, so Front holds one element that is not an
    // instance.
    const auto background = int32_t(Real("layer_background_create", {N(6), N(-1)}));
    Instance_FindById(100002)->SetDeactivated(true);
    EXPECT_EQ(Real("layer_destroy_instances", {N(6)}), -1);
    CLayer* front = CLayerManager::GetLayerFromID(room, 6);
    ASSERT_NE(front, nullptr);
    // Only the background element remains; the deactivated instance's element was removed too.
    ASSERT_EQ(front->elements.count, 1);
    EXPECT_EQ(front->elements.head->id, background);
    EXPECT_EQ(cleaned, (std::vector<int32_t>{100001})) << "Clean Up ran for the active one only";
    CInstance* survivor = Instance_FindById(100002);
    ASSERT_NE(survivor, nullptr);
    EXPECT_EQ(survivor->LayerOn(), -1) << "a deactivated instance survives without a layer";
    // Reactivated at the end, as the flag was cleared in the test above.
    survivor->SetDeactivated(false);
}

// A Destroy event that empties the same layer again finds its element
// already gone: every instance is destroyed once and the list stays whole.
TEST_F(LayerBuiltins, DestroyEventsThatDestroyTheSameLayersInstancesAgainLeaveTheListWhole)
{
    std::vector<int32_t> destroyed;
    // Each Destroy event empties layer 6 again while the outer call is still walking it.
    world->Set(0, [&](CInstance* self, CInstance*) {
        destroyed.push_back(self->id);
        Call("layer_destroy_instances", {N(6)});
    });
    CRoom* room = Start({Type("parent", -1, {On(1, 0, 0)}), Type("child", 0), Type("other")});
    const auto background = Real("layer_background_create", {N(6), N(-1)});
    Real("layer_destroy_instances", {N(6)});
    // Each instance is destroyed once, in element order.
    EXPECT_EQ(destroyed, (std::vector<int32_t>{100001, 100002}));
    CLayer* front = CLayerManager::GetLayerFromID(room, 6);
    ASSERT_EQ(front->elements.count, 1);
    EXPECT_EQ(front->elements.head->id, background);
    // Head and tail agree, so the links match the count of 1.
    EXPECT_EQ(front->elements.tail, front->elements.head);
    // A new element still gets a fresh id and links in, taking the count to 2.
    EXPECT_NE(Real("layer_background_create", {N(6), N(-1)}), background) << "the pools still hand out whole elements";
    EXPECT_EQ(front->elements.count, 2);
}

TEST_F(LayerBuiltins, AddingAnInstanceMovesItOrRecordsItsIdInAnotherRoom)
{
    CRoom* room = Start();
    // Moves 100001 from Front to Back.
    Real("layer_add_instance", {N(5), N(100001)});
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(room, 5)), (std::vector<int32_t>{100001}));
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(room, 6)), (std::vector<int32_t>{100002}));
    EXPECT_EQ(Instance_FindById(100001)->LayerOn(), 5);
    // A missing instance or layer raises an error here rather than printing a debug line.
    EXPECT_EQ(ErrorOf([] { Call("layer_add_instance", {N(5), N(100099)}); }),
              "layer_add_instance() - could not find specified instance");
    EXPECT_EQ(ErrorOf([] { Call("layer_add_instance", {N(999), N(100001)}); }),
              "layer_add_instance() - could not find specified layer in current room");

    // Room 1 is not running: only the id is recorded, and moved on.
    CRoom* other = Room_Data(1);
    Call("layer_set_target_room", {N(1)});
    const auto a = int32_t(Real("layer_create", {N(0), Text("A")}));
    const auto b = int32_t(Real("layer_create", {N(10), Text("B")}));
    // In a room that is not running, only the instance id is recorded; 100500 is not a live
    // instance.
    Real("layer_add_instance", {N(a), N(100500)});
    // Adding the same id to b takes it off a, so a ends with no elements.
    Real("layer_add_instance", {N(b), N(100500)});
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(other, a)), (std::vector<int32_t>{}));
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(other, b)), (std::vector<int32_t>{100500}));
    // The template's own record names b as 100500's layer.
    EXPECT_EQ(CLayerManager::GetLayerIDOfInstance(other, 100500), b);

    // A layer map that disagrees with the element's layer is reported, and
    // the new element is added all the same.
    CLayer* layerB = CLayerManager::GetLayerFromID(other, b);
    // Layer id b now resolves to layer a, so looking up the element on 100500's recorded layer
    // lands on a, which does not hold it.
    other->layerIdMap.Insert(b, CLayerManager::GetLayerFromID(other, a));
    ConsoleCapture log;
    Real("layer_add_instance", {N(a), N(100500)});
    EXPECT_EQ(log.debug.Text(),
              "Layer system integrity compromised, instance 100500 not on layer " + std::to_string(a) + "\n");
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(other, a)), (std::vector<int32_t>{100500}));
    // The map entry is put back so the room is consistent again.
    other->layerIdMap.Insert(b, layerB);
}

TEST_F(LayerBuiltins, AnInstanceElementGivesItsInstanceIdAndOtherElementsNone)
{
    CRoom* room = Start();
    const auto background = Real("layer_background_create", {N(5), N(-1)});
    // A background element and an unknown id both answer -4.
    EXPECT_EQ(Real("layer_instance_get_instance", {N(background)}), -4);
    EXPECT_EQ(Real("layer_instance_get_instance", {N(9999)}), -4);
    // The head of Front is one of its instance elements.
    const CLayerElementBase* element = CLayerManager::GetLayerFromID(room, 6)->elements.head;
    EXPECT_EQ(Real("layer_instance_get_instance", {N(element->id)}),
              static_cast<const CLayerInstanceElement*>(element)->instanceID);
}

// ---------------------------------------------------------------- background elements

TEST_F(LayerBuiltins, BackgroundFieldsKeepNeutralValuesForMissingElements)
{
    CRoom* room = Start();
    struct Case {
        const char* getter;
        double missing;
    };
    // The value each getter answers for a missing element: 1 for visible and xscale, -1 for sprite
    // and index, 0 for blend and alpha.
    const Case neutral[] = {{"layer_background_get_visible", 1}, {"layer_background_get_sprite", -1},
                            {"layer_background_get_index", -1},  {"layer_background_get_xscale", 1},
                            {"layer_background_get_blend", 0},   {"layer_background_get_alpha", 0}};
    // A sprite element on Back, whose id checks that an element of another kind reads as missing.
    const auto spriteElement = CLayerManager::AddNewElement(room, CLayerManager::GetLayerFromID(room, 5),
                                                            CLayerManager::Pools().sprites.Take(), false);
    for (const Case& c : neutral) {
        SCOPED_TRACE(c.getter);
        ConsoleCapture log;
        EXPECT_EQ(Real(c.getter, {N(9999)}), c.missing);
        EXPECT_EQ(Real(c.getter, {N(spriteElement)}), c.missing) << "another kind counts as missing";
        // Neither case prints anything.
        EXPECT_EQ(log.debug.Text(), "");
    }

    // Back is found by the name "BACK"; the new background uses sprite 3.
    const auto id = Real("layer_background_create", {Text("BACK"), N(3)});
    EXPECT_EQ(Real("layer_background_get_sprite", {N(id)}), 3);
    // A new background's blend has all 32 bits set and is reported unsigned, as 4294967295 and not
    // -1.
    EXPECT_EQ(Real("layer_background_get_blend", {N(id)}), 4294967295.0) << "unsigned";
    EXPECT_EQ(Real("layer_background_get_visible", {N(id)}), 1);
    EXPECT_EQ(Real("layer_background_get_yscale", {N(id)}), 1);
    // -1 stores the same all-ones blend, and the setter answers -1.
    EXPECT_EQ(Real("layer_background_blend", {N(id), N(-1)}), -1);
    EXPECT_EQ(Real("layer_background_get_blend", {N(id)}), 4294967295.0);
    Real("layer_background_alpha", {N(id), N(1.5)});
    EXPECT_EQ(Real("layer_background_get_alpha", {N(id)}), 1.5) << "not clamped";
    // layer_background_change runs layer_background_sprite's handler, so it sets the sprite.
    Real("layer_background_change", {N(id), N(9)});
    EXPECT_EQ(Real("layer_background_get_sprite", {N(id)}), 9);
    Real("layer_background_htiled", {N(id), N(1)});
    EXPECT_EQ(Real("layer_background_get_htiled", {N(id)}), 1);
    EXPECT_EQ(ErrorOf([&] { Call("layer_background_alpha", {N(id)}); }),
              "layer_background_alpha() - wrong number of arguments");
    // The shared handler is why the error names layer_background_sprite.
    EXPECT_EQ(ErrorOf([&] { Call("layer_background_change", {N(id)}); }),
              "layer_background_sprite() - wrong number of arguments");
    EXPECT_EQ(ErrorOf([] { Call("layer_background_create", {Text("nowhere"), N(0)}); }),
              "layer_background_create() - could not find specified layer in current room");
}

TEST_F(LayerBuiltins, TheBackgroundIndexWrapsIntoTheSpritesFrames)
{
    Start();
    // A new sprite given five frames, so the index can wrap.
    const int32_t five = Sprite_AddEmpty();
    Sprite_Data(five)->frameCount = 5;
    const auto id = Real("layer_background_create", {N(5), N(five)});
    struct Case {
        double value, stored;
    };
    // 7.9 truncates to 7 and 7 mod 5 is 2; -1 wraps up to 4; 4.99 truncates to 4.
    for (const Case c : {Case{7.9, 2}, Case{-1, 4}, Case{4.99, 4}}) {
        Real("layer_background_index", {N(id), N(c.value)});
        EXPECT_EQ(Real("layer_background_get_index", {N(id)}), c.stored) << c.value;
    }
    // This test gives sprite 42 no frames, so 7.9 is only truncated, to 7.
    Real("layer_background_sprite", {N(id), N(42)});
    Real("layer_background_index", {N(id), N(7.9)});
    EXPECT_EQ(Real("layer_background_get_index", {N(id)}), 7) << "no frames: the truncated value";
}

TEST_F(LayerBuiltins, BackgroundsAreFoundByTheLayersNameAndDestroyedWhateverTheirKind)
{
    CRoom* room = Start();
    // Created on Back without a name.
    const auto background = Real("layer_background_create", {N(5), N(-1)});
    auto* element = CLayerManager::GetElementFromID(room, int32_t(background));
    // The lookup uses the layer's name, "Back", and an element without a name never matches it.
    EXPECT_EQ(Real("layer_background_get_id", {N(5)}), -1) << "an unnamed element never matches";
    // Set directly; "back" then matches "bACK" regardless of case.
    element->name = "bACK";
    EXPECT_EQ(Real("layer_background_get_id", {Text("back")}), background);
    EXPECT_EQ(Real("layer_background_exists", {N(5), N(background)}), 1);
    // Reports 1 only for the layer that holds the element.
    EXPECT_EQ(Real("layer_background_exists", {N(6), N(background)}), 0);

    // A sprite element of that name ahead of it hides it.
    CLayer* back = CLayerManager::GetLayerFromID(room, 5);
    // A sprite element carrying the layer's name.
    CLayerSpriteElement* sprite = CLayerManager::Pools().sprites.Take();
    sprite->name = "Back";
    const int32_t spriteId = CLayerManager::AddNewElement(room, back, sprite, false);
    // Moved to the head of the list, so the search meets it before the background.
    back->elements.Unlink(sprite);
    back->elements.PushFront(sprite);
    // The first element with that name is a sprite, so -1 is answered instead of the background
    // behind it.
    EXPECT_EQ(Real("layer_background_get_id", {N(5)}), -1);
    // The id of a sprite element is not reported as a background.
    EXPECT_EQ(Real("layer_background_exists", {N(5), N(spriteId)}), 0);
    // The destroy removes the sprite element although it is not a background.
    Real("layer_background_destroy", {N(spriteId)});
    EXPECT_EQ(CLayerManager::GetElementFromID(room, spriteId), nullptr) << "whatever its kind";
    Real("layer_background_destroy", {N(background)});
    EXPECT_EQ(back->elements.count, 0);
    EXPECT_NE(CLayerManager::GetLayerFromID(room, 5), nullptr) << "a named layer stays when empty";
}

}  // namespace layer_builtins_test
}  // namespace
