// The layers of running rooms: copies of the template's, instances placed on
// them, carried instances arriving by their layers' names, and instances
// following their depth between layers.
#include "RunningRoomTestUtil.h"
#include "support/ConsoleCapture.h"

#include "world/Effects.h"

#include <string>

namespace {
namespace room_layers_test {

using datafile::LayerAssetRecord;
using datafile::RoomLayerRecord;
using eventtest::On;

// Walks the room's layer list from head through next, so the depths come out in list order.
// Comparing the result with a vector checks both which layers exist and how they are ordered.
std::vector<int32_t> LayerDepths(const CRoom& room)
{
    std::vector<int32_t> depths;
    for (const CLayer* l = room.layers.head; l != nullptr; l = l->next)
        depths.push_back(l->depth);
    return depths;
}

// The instance keeps only a layer id, so its layer is looked up in the given room each time. The
// tests assert that the result is non-null before they use it.
CLayer* LayerOf(CRoom& room, const CInstance* instance)
{
    return CLayerManager::GetLayerFromID(&room, instance->layer);
}

// Only the name and the asset index are set; every other field of the record keeps its default.
LayerAssetRecord Asset(const char* name, int32_t asset)
{
    LayerAssetRecord a;
    a.name = name;
    a.asset = asset;
    return a;
}

// The template layer "Art" lists its sprites as C, B, A, and the running copy lists them as A, B,
// C under the same element ids. The test also checks the layers' depths, the effect layer list,
// the tilemap cells and where the record's instance lands.
TEST_F(RunningRoomTest, RunningCopiesKeepTheIdsAndReverseTheTemplatesElementOrder)
{
    RoomLayerRecord art = InstanceLayer("Art", 7, 30);
    art.type = RoomLayerRecord::ASSETS;
    art.sprites = {Asset("A", 1), Asset("B", 2), Asset("C", 3)};
    RoomLayerRecord ground = InstanceLayer("Ground", 8, 40);
    ground.type = RoomLayerRecord::TILEMAP;
    ground.tileset = 0;
    ground.tilemapWidth = 2;
    ground.tilemapHeight = 1;
    ground.cells = {5, 6};
    datafile::RoomRecord room;
    room.layers = {InstanceLayer("Inst", 6, 20, {100030}), art, ground};
    room.instances = {Record(0, 100030)};
    ASSERT_TRUE(Load({Type("o")}, {room}));
    CRoom* tmpl = Room_Data(0);
    // Joins the element names from head to tail, so "CBA" means C is at the head.
    auto sprites = [](const CLayer* layer) {
        std::string names;
        for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
            names += e->name;
        return names;
    };
    ASSERT_EQ(sprites(CLayerManager::GetLayerFromID(tmpl, 7)), "CBA");
    // The effect of one layer holds an effect instance.
    CLayerManager::GetLayerFromID(tmpl, 7)->SetEffect(RValue_Object(new EffectInstance()));

    // Entering builds the running room from the template. The effect set on template layer 7 just
    // before must show up in the running room's effect layer ids.
    CRoom* r = Enter(0);
    // The three layers were given at depths 20, 30 and 40, and the copies keep that order.
    EXPECT_EQ(LayerDepths(*r), (std::vector<int32_t>{20, 30, 40}));
    CLayer* copy = CLayerManager::GetLayerFromID(r, 7);
    ASSERT_NE(copy, nullptr);
    // The layer has the same id as the template's but is a different object, so the running room
    // owns its own copy.
    EXPECT_NE(copy, CLayerManager::GetLayerFromID(tmpl, 7));
    EXPECT_EQ(sprites(copy), "ABC");
    // Each element of the copy is looked up in the template by its id, and both must carry the
    // same name.
    for (const CLayerElementBase* e = copy->elements.head; e != nullptr; e = e->next)
        EXPECT_EQ(CLayerManager::GetElementFromID(tmpl, e->id)->name, e->name) << "element ids are kept";
    EXPECT_EQ(r->effectLayerIds, (std::vector<int32_t>{7}));

    // The running room's cells are its own.
    auto* tiles = static_cast<CLayerTilemapElement*>(CLayerManager::GetLayerFromID(r, 8)->elements.head);
    // The tilemap is 2 by 1 with cells {5, 6}, so cell (1, 0) is the second one, 6. Writing 9 into
    // the copy's second cell must leave the template's cell at 6, which shows that the cells are
    // not shared.
    ASSERT_EQ(tiles->Cell(1, 0), 6u);
    tiles->cells[1] = 9;
    EXPECT_EQ(static_cast<CLayerTilemapElement*>(CLayerManager::GetLayerFromID(tmpl, 8)->elements.head)->Cell(1, 0),
              6u);

    // The record's instance went onto the layer holding its element.
    CInstance* instance = Instance_FindById(100030);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance->instanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(instance->layer, 6);
    // The instance's depth comes from the layer it was placed on, depth 20, and not from its
    // object type.
    EXPECT_EQ(instance->depth, 20.0f);
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(r, 6)), (std::vector<int32_t>{100030}));
}

// The object type's depth is 7. Instances 100031 and 100032 have no element on any layer, so
// SetupRoom gives them a dynamic layer of depth 7, which sits ahead of the depth-20 layer.
TEST_F(RunningRoomTest, RoomStartPutsInstancesOnNoLayerOntoDynamicLayersOfTheirDepth)
{
    std::vector<std::optional<datafile::ObjectType>> types = {Type("o")};
    types[0]->depth = 7;
    datafile::RoomRecord room;
    room.layers = {InstanceLayer("Inst", 6, 20, {100030})};
    room.instances = {Record(0, 100030), Record(0, 100031), Record(0, 100032)};
    ASSERT_TRUE(Load(types, {room}));
    CRoom* r = Enter(0);
    // Deactivating 100031 before SetupRoom shows that a deactivated instance still gets a layer.
    // It is placed at the tail, after 100032.
    Instance_FindById(100031)->instanceFlags |= INSTANCE_DEACTIVATED;
    CLayerManager::SetupRoom(r);
    EXPECT_EQ(LayerDepths(*r), (std::vector<int32_t>{7, 20}));
    CLayer* dynamic = r->layers.head;
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(LayerOf(*r, Instance_FindById(100031)), dynamic);
    EXPECT_EQ(LayerOf(*r, Instance_FindById(100032)), dynamic);
    EXPECT_EQ(ElementIds(dynamic), (std::vector<int32_t>{100032, 100031})) << "the deactivated one at the tail";
    // Clears the flag this test set, so the instance is back in the state Enter left it.
    Instance_FindById(100031)->instanceFlags &= ~INSTANCE_DEACTIVATED;
}

// A carried persistent instance: onto the layer of its layer's name in any
// letter case, a new layer of that name at its depth, or a dynamic layer of
// its depth without a name.
TEST_F(RunningRoomTest, CarriedInstancesLandOnTheLayerOfTheirLayersName)
{
    // The name passed to AddCarriedInstance, then the expected layer's name, depth and the room's
    // final layer count.
    struct Case {
        const char* name;
        const char* layerName;  // of the layer it lands on, null for a dynamic one
        int32_t layerDepth;
        int32_t layerCount;
    };
    datafile::RoomRecord room;
    room.layers = {InstanceLayer("Walls", 3, 10), InstanceLayer("Player", 4, 20)};
    ASSERT_TRUE(Load({Type("hero")}, {room}));
    // "wALLs" matches "Walls" regardless of case, so the room keeps 2 layers and the instance
    // takes depth 10. "Missing" adds a new named layer at the instance's own depth, 33, for 3
    // layers. A null name adds an unnamed dynamic layer at depth 33, also 3.
    for (const Case& c :
         {Case{"wALLs", "Walls", 10, 2}, Case{"Missing", "Missing", 33, 3}, Case{nullptr, nullptr, 33, 3}}) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        CRoom* r = Enter(0);
        auto* carried = new CInstance(4, 5, 100050, 0, false);
        carried->depth = 33.0f;
        // Id 99 means nothing in the new room. The checks below show that it is replaced by the id
        // of the layer the instance lands on.
        carried->layer = 99;  // its layer in the room it left
        GC_AddRoot(carried);
        // No instance with id 100050 is in the room, so the instance placed is the carried one
        // itself.
        CInstance* placed = r->AddCarriedInstance(carried, c.name);
        ASSERT_EQ(placed, carried);
        EXPECT_EQ(Instance_FindById(100050), carried);
        EXPECT_EQ(Ids(r->active), (std::vector<int32_t>{100050}));
        EXPECT_NE(carried->instanceFlags & INSTANCE_ROOM_START, 0u);
        CLayer* layer = LayerOf(*r, carried);
        ASSERT_NE(layer, nullptr);
        EXPECT_NE(carried->instanceFlags & INSTANCE_ON_LAYER, 0u);
        EXPECT_EQ(layer->dynamic, c.layerName == nullptr);
        if (c.layerName) {
            EXPECT_STREQ(layer->name, c.layerName);
        }
        EXPECT_EQ(layer->depth, c.layerDepth);
        // The depth follows the layer: 10.0 for "Walls", 33.0 in the other two cases.
        EXPECT_EQ(carried->depth, static_cast<float>(c.layerDepth));
        EXPECT_EQ(r->layers.count, c.layerCount);
        // A named landing reports that layer's name; a dynamic landing reports null.
        EXPECT_EQ(r->CarriedLayerName(carried), c.layerName ? layer->name : nullptr);
        // Leaving makes each case enter a fresh room that holds only the template's two layers.
        Leave();
    }
}

// The room already holds an instance with id 100060. The carried record is merged into it: the
// kept copy takes x, y and "hp" from the carried one, moves onto "Top" (matched from "top") and
// takes that layer's depth, 40.
TEST_F(RunningRoomTest, AKeptCopyTakesTheCarriedStateOnTheCarriedLayer)
{
    datafile::RoomRecord room;
    room.layers = {InstanceLayer("Top", 3, 40)};
    ASSERT_TRUE(Load({Type("hero")}, {room}));
    CRoom* r = Enter(0);
    auto* kept = new CInstance(1, 1, 100060, 0, true);
    kept->depth = 5.0f;
    r->AddInstance(kept);
    // No layer has depth 5, so the kept copy starts on a dynamic layer of its own. That layer must
    // disappear once the copy moves to "Top".
    ASSERT_TRUE(LayerOf(*r, kept)->dynamic);

    auto* carried = new CInstance(50, 60, 100060, 0, false);
    carried->AddReal("hp", 3, 0);
    GC_AddRoot(carried);
    EXPECT_EQ(r->AddCarriedInstance(carried, "top"), kept);
    EXPECT_EQ(kept->x, 50.0f);
    EXPECT_EQ(kept->y, 60.0f);
    ASSERT_NE(kept->FindMemberByName("hp"), nullptr);
    EXPECT_EQ(kept->FindMemberByName("hp")->val, 3);
    EXPECT_STREQ(LayerOf(*r, kept)->name, "Top");
    EXPECT_EQ(kept->depth, 40.0f);
    EXPECT_NE(kept->instanceFlags & INSTANCE_ROOM_START, 0u);
    EXPECT_EQ(Instance_FindById(100060), kept);
    EXPECT_EQ(Ids(r->active), (std::vector<int32_t>{100060}));
    EXPECT_EQ(r->layers.count, 1) << "the dynamic layer the kept copy left went";
    // The carried record is unlinked from the room list and loses its object; the kept copy stays
    // as the only live instance with that id.
    EXPECT_EQ(carried->roomNext, nullptr);
    EXPECT_EQ(carried->object, nullptr) << "the carried record is left to the collector";
}

// The room record makes an element for id 100070 on layer 3. Because a carried instance with that
// id was registered before Enter, no instance is created for the record. AddCarriedInstance, given
// no layer name, then drops that element and puts the carried instance on a dynamic layer of its
// depth, 12.
TEST_F(RunningRoomTest, ACarriedInstanceTakesThePlaceOfTheElementMadeForItsId)
{
    datafile::RoomRecord room;
    room.layers = {InstanceLayer("Inst", 3, 50, {100070})};
    room.instances = {Record(0, 100070)};
    ASSERT_TRUE(Load({Type("hero")}, {room}));
    auto* carried = new CInstance(0, 0, 100070, 0, false);
    carried->depth = 12.0f;
    GC_AddRoot(carried);
    Run_SetCarried(&carried, 1);
    CRoom* r = Enter(0);
    EXPECT_TRUE(r->createdIds.empty());
    r->AddCarriedInstance(carried, nullptr);
    // Clears the carried list that was set before Enter.
    Run_SetCarried(nullptr, 0);
    EXPECT_TRUE(ElementIds(CLayerManager::GetLayerFromID(r, 3)).empty()) << "the element for its id went";
    CLayer* layer = LayerOf(*r, carried);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ(layer->depth, 12);
}

// Depth changes under the newer rules: a small change carries a dynamic layer
// the instance has to itself; anything else moves the instance to a dynamic
// layer of its new depth (truncated).
TEST_F(RunningRoomTest, DepthChangesCarryALoneDynamicLayerOrMoveTheInstance)
{
    // What each case starts from and changes to: depths from and to, whether the instance keeps
    // its layer id, and the depths of the room's layers afterwards.
    struct Case {
        const char* what;
        bool named;
        float from, to;
        bool sameLayer;
        std::vector<int32_t> depths;  // of the room's layers afterwards
    };
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    // Changes of 10 in either direction carry the lone dynamic layer along, while a change of 20
    // moves the instance. -0.5 truncates to 0, and since 10 to 0 is also a change of 10, the layer
    // is carried. A named layer is always left: "Named" stays at 100 and a dynamic layer at 105 is
    // added.
    for (const Case& c : {
             Case{"a small change takes the layer along", false, 100, 110, true, {110}},
             Case{"a small change to a smaller depth", false, 100, 90, true, {90}},
             Case{"a change of 20 moves the instance", false, 100, 120, false, {120}},
             Case{"-0.5 truncates to 0", false, 10, -0.5f, true, {0}},
             Case{"a named layer is left even for a small change", true, 100, 105, false, {100, 105}},
         }) {
        SCOPED_TRACE(c.what);
        // In the named case the instance is created on "Named" at the starting depth. Otherwise
        // world->Create with that depth gives it a dynamic layer of its own.
        CLayer* start = c.named ? CLayerManager::AddLayer(&room, static_cast<int32_t>(c.from), "Named") : nullptr;
        CInstance* instance =
            start ? room.CreateInstanceOnLayer(0, 0, start, 0) : world->Create(0, 0, 0, static_cast<int32_t>(c.from));
        const int32_t before = instance->layer;  // layers are recycled: compare ids
        instance->depth = c.to;
        CLayerManager::InstanceDepthChanged(&room, instance);
        CLayer* after = LayerOf(room, instance);
        ASSERT_NE(after, nullptr);
        // Comparing ids rather than pointers avoids a false match when a removed layer's object is
        // reused for the new layer.
        EXPECT_EQ(after->id == before, c.sameLayer);
        EXPECT_EQ(LayerDepths(room), c.depths);
        EXPECT_TRUE(c.named || after->dynamic);
        // Deletes the instances, then removes the remaining layers head first, so every case
        // starts from an empty room.
        room.DeleteActiveInstances();
        while (room.layers.head != nullptr)
            CLayerManager::RemoveLayer(&room, room.layers.head->id);
    }
}

// a at 100 and b at 105 each get their own dynamic layer. When a moves to 105, its layer is not
// carried; a joins b's layer after b, and only one layer, depth 105, remains.
TEST_F(RunningRoomTest, ADynamicLayerMovedOntoAnotherMergesIntoIt)
{
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    CInstance* a = world->Create(0, 0, 0, 100);
    CInstance* b = world->Create(0, 0, 0, 105);
    CLayer* target = LayerOf(room, b);
    a->depth = 105;
    CLayerManager::InstanceDepthChanged(&room, a);
    EXPECT_EQ(LayerDepths(room), (std::vector<int32_t>{105}));
    EXPECT_EQ(LayerOf(room, a), target);
    EXPECT_EQ(ElementIds(target), (std::vector<int32_t>{b->id, a->id}));
}

// Under the older rules a depth change re-inserts into the active list; under
// the newer rules the list keeps its order and the layers change.
TEST_F(RunningRoomTest, TheStepSortsDepthChangesByTheRulesOfTheGame)
{
    // Under the older rules a, now at depth 50, moves behind b in the active list and no layers
    // exist. Under the newer rules the list keeps a then b, and the layers are at depths 2 and 50.
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer);
        ASSERT_TRUE(Load({Type("o")}));
        g_NewerRules = newer;
        CRoom& room = Room();
        CInstance* a = world->Create(0, 0, 0, 1);
        CInstance* b = world->Create(0, 0, 0, 2);
        a->depth = 50;
        g_World.depthChanges.AddUnique(a);
        // The sort must also empty the depth-change queue in both rule sets.
        SortInstancesByDepth();
        EXPECT_EQ(g_World.depthChanges.Count(), 0);
        EXPECT_EQ(Ids(room.active),
                  newer ? (std::vector<int32_t>{a->id, b->id}) : (std::vector<int32_t>{b->id, a->id}));
        EXPECT_EQ(LayerDepths(room), newer ? (std::vector<int32_t>{2, 50}) : (std::vector<int32_t>{}));
        room.DeleteActiveInstances();
    }
}

// "Named" at 100 holds onNamed, and a dynamic layer at 100, made after it, holds a and b. Removing
// a leaves 2 layers; removing b takes the dynamic layer away, leaving 1; removing onNamed leaves
// "Named" in place.
TEST_F(RunningRoomTest, TheLastInstanceLeavingADynamicLayerTakesItAlong)
{
    ASSERT_TRUE(Load({Type("o")}));
    CRoom& room = Room();
    CLayer* named = CLayerManager::AddLayer(&room, 100, "Named");
    CInstance* onNamed = room.CreateInstanceOnLayer(0, 0, named, 0);
    // A dynamic layer is made after a named one of the same depth.
    CInstance* a = world->Create(0, 0, 0, 100);
    CInstance* b = world->Create(0, 0, 0, 100);
    CLayer* dynamic = LayerOf(room, a);
    EXPECT_EQ(LayerOf(room, b), dynamic);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(named->next, dynamic);

    for (CInstance* gone : {a, b, onNamed}) {
        // The count is checked only after RemoveMarkedInstances has taken the destroyed instance
        // out of the room.
        Command_DestroyInstance(gone);
        room.RemoveMarkedInstances();
        // Only after a is the dynamic layer still present (it still holds b), so 2 layers are
        // expected; after b and onNamed, 1.
        const int32_t left = gone == a ? 2 : 1;
        EXPECT_EQ(room.layers.count, left) << "after instance " << gone->id;
    }
    EXPECT_EQ(room.layers.head, named) << "a named layer stays when emptied";
}

// Both problems are written to the debug console as the exact text compared below, and neither
// changes a layer or an instance.
TEST_F(RunningRoomTest, LayerIntegrityProblemsAreReportedAndChangeNothing)
{
    ASSERT_TRUE(Load({Type("o")}));
    ConsoleCapture console;
    CRoom& room = Room();
    CLayer* first = CLayerManager::AddLayer(&room, 0, "First");
    CLayer* second = CLayerManager::AddLayer(&room, 1, "Second");
    CInstance* a = room.CreateInstanceOnLayer(0, 0, first, 0);
    // Another instance under the same id: the element for the id holds one already.
    auto* twin = new CInstance(0, 0, a->id, 0, false);
    // The element for this id already holds a, so twin is refused and never gets
    // INSTANCE_ON_LAYER.
    CLayerManager::AddInstanceToLayer(&room, second, twin);
    EXPECT_EQ(twin->instanceFlags & INSTANCE_ON_LAYER, 0u);
    // a is on "First", not on "Second", so this reports the integrity message and a stays where it
    // is.
    CLayerManager::RemoveInstanceFromLayer(&room, second, a);
    EXPECT_EQ(LayerOf(room, a), first);
    EXPECT_EQ(ElementIds(first), (std::vector<int32_t>{a->id}));
    EXPECT_EQ(console.debug.Text(),
              "Attempting to add instance " + std::to_string(a->id) +
                  " multiple times to a layer\nLayer system integrity compromised, instance " + std::to_string(a->id) +
                  " not on layer " + std::to_string(second->id) + "\n");
    // twin was never accepted into the room or a layer, so the test deletes it itself.
    delete twin;
}

}  // namespace room_layers_test
}  // namespace
