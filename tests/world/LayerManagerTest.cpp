// The layer manager on rooms made in the test: layer order, depth changes
// with dynamic merges, lookup, element linking and removal, tilemap
// resizing, the pools and the id counters. Instances are made in the test,
// with no object type, and found through the instance-id map.
#include "world/LayerManager.h"
#include "sequences/SequenceManager.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/RunCommand.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace layer_manager_test {

// The instances made by the test, by id.
std::map<int32_t, CInstance*> s_instances;

// Reads the destroyed flag of an instance made by the test. at() throws for an id that never went
// through Made, so only ids made here may be asked.
bool Destroyed(int32_t id) { return (s_instances.at(id)->instanceFlags & INSTANCE_DESTROYED) != 0; }

// Each test gets its own CRoom member. Instances made through Made live in s_instances for the
// whole test, and TearDown frees them.
class LayerManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The layers let their instances go before the instances go.
        CLayerManager::ClearRoomLayers(&room);
        // Each id leaves the instance-id map before its instance is deleted, so the map never
        // points at a freed instance when a later test looks ids up.
        for (auto& [id, instance] : s_instances) {
            InstanceIdMap().Remove(id);
            delete instance;
        }
        // Emptied so that the next test's Made calls construct fresh instances instead of finding
        // deleted ones.
        s_instances.clear();
        // The destructions the removals counted: no room takes those instances out.
        RunCommand_Reset();
    }

    // An instance element for an instance of the id (made on first use), attached to it.
    CLayerInstanceElement* Attach(CLayer* layer, int32_t id)
    {
        // Made comes first so the instance is already in the instance-id map when AddNewElement is
        // given its id. The final true makes AddNewElement bind the element to that instance at
        // once, which is why AnInstanceIsHeldByOneElementOnly can read after->instance straight
        // away.
        Made(id);
        CLayerInstanceElement* e = CLayerManager::Pools().instances.Take();
        e->instanceID = id;
        CLayerManager::AddNewElement(&room, layer, e, true);
        return e;
    }
    // operator[] inserts a null pointer for a new id, and the reference fills that slot. A second
    // call with the same id therefore returns the same instance and never inserts it twice into
    // the id map.
    static CInstance* Made(int32_t id)
    {
        CInstance*& instance = s_instances[id];
        if (instance == nullptr) {
            instance = new CInstance(0.0f, 0.0f, id, -1, false);
            InstanceIdMap().Insert(id, instance);
        }
        return instance;
    }
    // Takes a pooled sprite element and adds it without the flag Attach passes. It returns the
    // element so tests can read the id AddNewElement gave it.
    CLayerSpriteElement* Sprite(CLayer* layer, int32_t sprite)
    {
        CLayerSpriteElement* e = CLayerManager::Pools().sprites.Take();
        e->sprite = sprite;
        CLayerManager::AddNewElement(&room, layer, e, false);
        return e;
    }

    // The room every fixture helper adds to; TearDown clears its layers.
    CRoom room;
};

// Walks the layer list from head to tail through next, so the vector shows list order rather than
// creation order.
std::vector<int32_t> Depths(const CRoom& room)
{
    std::vector<int32_t> depths;
    for (const CLayer* l = room.layers.head; l; l = l->next)
        depths.push_back(l->depth);
    return depths;
}

std::vector<CLayer*> Layers(const CRoom& room)
{
    std::vector<CLayer*> layers;
    for (CLayer* l = room.layers.head; l; l = l->next)
        layers.push_back(l);
    return layers;
}

// Same walk over one layer's element list, from head to tail.
std::vector<CLayerElementBase*> Elements(const CLayer* layer)
{
    std::vector<CLayerElementBase*> elements;
    for (CLayerElementBase* e = layer->elements.head; e; e = e->next)
        elements.push_back(e);
    return elements;
}

TEST_F(LayerManagerTest, NewLayersGoAfterTheLayersOfTheirDepth)
{
    CLayer* a = CLayerManager::AddLayer(&room, 50, "a");
    CLayer* b = CLayerManager::AddLayer(&room, 200, "b");
    CLayer* c = CLayerManager::AddLayer(&room, 100, "c");
    CLayer* d = CLayerManager::AddLayer(&room, 100, "d");
    CLayer* e = CLayerManager::AddLayer(&room, -10, nullptr);
    // Trace: the depths 50, 200, 100, 100 and -10 are added in that order. -10 goes first, and d
    // goes after c because a new layer follows the layers already at its depth, which gives e, a,
    // c, d, b.
    EXPECT_EQ(Layers(room), (std::vector<CLayer*>{e, a, c, d, b}));
    EXPECT_EQ(room.layers.tail, b);
    EXPECT_EQ(room.layers.count, 5);
    EXPECT_FALSE(d->dynamic) << "AddLayer makes named, non-dynamic layers";
    EXPECT_TRUE(d->ownsName);
    EXPECT_EQ(e->name, nullptr);
    // Each layer's id resolves back to the same layer pointer.
    for (CLayer* layer : {a, b, c, d, e})
        EXPECT_EQ(CLayerManager::GetLayerFromID(&room, layer->id), layer);
    CLayer* dynamic = CLayerManager::AddDynamicLayer(&room, 100);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->name, nullptr);
    // The dynamic layer at 100 follows the same rule and lands after d, the last layer at 100.
    EXPECT_EQ(dynamic->prev, d);
}

TEST_F(LayerManagerTest, DepthChangesPlaceTheLayerAndMergeDynamicLayers)
{
    struct Case {
        const char* what;
        bool dynamicMoved, dynamicOther, merge;
        int32_t from, to;  // the other layer stands at depth 100
        std::vector<int32_t> depths;
        bool merged;
    };
    // Example, the third case: a dynamic layer moves from 50 to 100 where another dynamic layer
    // stands, with merge on. It is absorbed, so only three depths remain: {0, 100, 200}.
    const Case cases[] = {
        {"named, to a larger equal depth: after", false, false, true, 50, 100, {0, 100, 100, 200}, false},
        {"named, to a smaller equal depth: before", false, false, true, 150, 100, {0, 100, 100, 200}, false},
        {"dynamic, larger, merge: into the other", true, true, true, 50, 100, {0, 100, 200}, true},
        {"dynamic, larger, no merge: after", true, true, false, 50, 100, {0, 100, 100, 200}, false},
        {"dynamic into named: after", true, false, true, 50, 100, {0, 100, 100, 200}, false},
        {"dynamic, smaller: separate, before", true, true, true, 150, 100, {0, 100, 100, 200}, false},
        {"to the end", false, false, true, 50, 300, {0, 100, 200, 300}, false},
        {"to the head", false, false, true, 150, -5, {-5, 0, 100, 200}, false},
    };
    // Each case builds its own room r, so the cases share no layers or elements.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        CRoom r;
        CLayerManager::AddLayer(&r, 0, "zero");
        CLayer* other =
            tc.dynamicOther ? CLayerManager::AddDynamicLayer(&r, 100) : CLayerManager::AddLayer(&r, 100, "o");
        CLayerManager::AddLayer(&r, 200, "two hundred");
        CLayer* moved = tc.dynamicMoved ? CLayerManager::AddDynamicLayer(&r, tc.from)
                                        : CLayerManager::AddLayer(&r, tc.from, "moved");
        // kept sits on the other layer and carried on the moved one, so a merge can be checked for
        // both element order and relinking.
        CLayerSpriteElement* kept = CLayerManager::Pools().sprites.Take();
        CLayerManager::AddNewElement(&r, other, kept, false);
        CLayerSpriteElement* carried = CLayerManager::Pools().sprites.Take();
        // AddNewElement returns the new element's id. It is saved here to look carried up after a
        // merge has moved it.
        const int32_t carriedId = CLayerManager::AddNewElement(&r, moved, carried, false);
        // The layer id is read before the depth change, because a merge removes the moved layer
        // and its id must then resolve to nothing.
        const int32_t movedId = moved->id;

        CLayerManager::ChangeLayerDepth(&r, moved, tc.to, tc.merge);
        EXPECT_EQ(Depths(r), tc.depths);
        if (tc.merged) {
            EXPECT_EQ(CLayerManager::GetLayerFromID(&r, movedId), nullptr);
            EXPECT_EQ(Elements(other), (std::vector<CLayerElementBase*>{kept, carried}))
                << "the merged elements follow the other layer's";
            EXPECT_EQ(carried->layer, other);
            EXPECT_EQ(CLayerManager::GetElementFromID(&r, carriedId), carried);
            continue;
        }
        EXPECT_EQ(moved->depth, tc.to);
        EXPECT_EQ(carried->layer, moved);
        // Only at depth 100 does the moved layer tie with the other one. Coming from 50 (smaller)
        // it lands after it, so prev is other; coming from 150 it lands before it, so next is
        // other.
        if (tc.to == 100) {
            EXPECT_EQ(tc.from < tc.to ? moved->prev : moved->next, other);
        }
    }
}

TEST_F(LayerManagerTest, LayersAreFoundByNameInAnyCaseTheSmallerDepthFirst)
{
    // Both names differ only in case. The one at depth -100 is found first, and the unnamed
    // dynamic layer at -200 is skipped despite being the smallest.
    CLayer* deep = CLayerManager::AddLayer(&room, 500, "Walls");
    CLayer* shallow = CLayerManager::AddLayer(&room, -100, "WALLS");
    CLayerManager::AddDynamicLayer(&room, -200);
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, "walls"), shallow);
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, "wAlLs"), shallow);
    // With the shallower match removed, the search reaches the one at 500.
    CLayerManager::RemoveLayer(&room, shallow->id);
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, "Walls"), deep);
    // A prefix of a name is not a match.
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, "Wall"), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, ""), nullptr) << "unnamed layers never match";
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, nullptr), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromName(nullptr, "Walls"), nullptr);
}

TEST_F(LayerManagerTest, ElementsGoAfterTheAttachedActiveInstances)
{
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "mixed");
    // Trace: first gives [first]; a goes to the head, [a, first]; b goes to the head, [b, a,
    // first]; second goes after the run of active instances b and a, giving [b, a, second, first].
    CLayerSpriteElement* first = Sprite(layer, 1);
    CLayerInstanceElement* a = Attach(layer, 100001);
    CLayerInstanceElement* b = Attach(layer, 100002);
    CLayerSpriteElement* second = Sprite(layer, 2);
    EXPECT_EQ(Elements(layer), (std::vector<CLayerElementBase*>{b, a, second, first}))
        << "instances at the head, others after the active instances";
    // Attaching records the layer's id on the instance, and LayerOn reads it back.
    EXPECT_EQ(s_instances[100001]->LayerOn(), layer->id);

    // b is at the head, so deactivating it leaves no active run for the next sprite to follow.
    s_instances[100002]->instanceFlags |= INSTANCE_DEACTIVATED;
    CLayerSpriteElement* third = Sprite(layer, 3);
    EXPECT_EQ(layer->elements.head, third) << "a deactivated instance at the head ends the run";

    // Only the tail and the count are checked. b ends last, and the five elements are all still on
    // the layer.
    CLayerManager::MoveDeactivatedInstancesToEnd(layer);
    EXPECT_EQ(layer->elements.tail, b);
    EXPECT_EQ(layer->elements.count, 5);
}

TEST_F(LayerManagerTest, AnInstanceIsHeldByOneElementOnly)
{
    CLayer* one = CLayerManager::AddLayer(&room, 0, "one");
    CLayer* two = CLayerManager::AddLayer(&room, 10, "two");
    CLayerInstanceElement* before = Attach(one, 100005);
    const int32_t beforeId = before->id;
    // The same instance id is attached on a second layer. The element on the first layer is
    // removed, and the room's instance map now points at the new one.
    CLayerInstanceElement* after = Attach(two, 100005);
    EXPECT_EQ(one->elements.count, 0) << "the element that held the instance goes";
    EXPECT_EQ(CLayerManager::GetElementFromID(&room, beforeId), nullptr);
    EXPECT_EQ(after->instance, s_instances[100005]);
    EXPECT_EQ(s_instances[100005]->LayerOn(), two->id);
    EXPECT_EQ(room.instanceElementMap.Find(100005)->value, after);
}

TEST_F(LayerManagerTest, RemovingElementsTakesEmptyDynamicLayersOnlyWhenAsked)
{
    struct Case {
        bool dynamic, removeEmpty;
        bool layerGoes;
    };
    // Only a dynamic layer removed with removeEmpty set goes with its last element. A dynamic
    // layer without the flag, or a named layer with it, stays.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "dynamic " << tc.dynamic << " remove empty " << tc.removeEmpty);
        CLayer* layer = tc.dynamic ? CLayerManager::AddDynamicLayer(&room, 7) : CLayerManager::AddLayer(&room, 7, "n");
        const int32_t layerId = layer->id;
        CLayerSpriteElement* sprite = Sprite(layer, 4);
        const int32_t id = sprite->id;
        // Looking the element up before removal lets the check after removal show that the lookup
        // no longer returns it.
        EXPECT_EQ(CLayerManager::GetElementFromID(&room, id), sprite) << "cached now";
        CLayerManager::RemoveElement(&room, id, tc.removeEmpty, false);
        EXPECT_EQ(CLayerManager::GetElementFromID(&room, id), nullptr) << "the cache forgot it";
        EXPECT_EQ(CLayerManager::GetLayerFromID(&room, layerId) == nullptr, tc.layerGoes);
        // room is shared by all three cases, so a layer that stayed is removed here before the
        // next case adds another at depth 7.
        if (!tc.layerGoes) CLayerManager::RemoveLayer(&room, layerId);
    }
}

TEST_F(LayerManagerTest, RemovalDestroysInstancesOnlyWhenAsked)
{
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "instances");
    CLayerInstanceElement* kept = Attach(layer, 100010);
    // This second instance is kept attached so that RemoveLayer has an instance of its own to
    // destroy.
    Attach(layer, 100011);
    // An element standing for a shared instance: attached by whoever placed it.
    CLayerInstanceElement* shared = CLayerManager::Pools().instances.Take();
    // Added without the attach flag, so the instance pointer is set by hand afterwards. Made
    // registers that id so Destroyed can read its flags.
    shared->instanceID = LAYER_INSTANCE_NEVER_DESTROYED;
    CLayerManager::AddNewElement(&room, layer, shared, false);
    shared->instance = Made(LAYER_INSTANCE_NEVER_DESTROYED);
    // Removed with both flags false: the instance survives but is detached, its layer reads -1,
    // and the room's map loses its entry.
    CLayerManager::RemoveElement(&room, kept->id, false, false);
    EXPECT_FALSE(Destroyed(100010));
    EXPECT_EQ(s_instances[100010]->LayerOn(), -1) << "the instance leaves the layer";
    EXPECT_EQ(room.instanceElementMap.Find(100010), nullptr);

    // Removing the layer destroys 100011, while the never-destroyed id survives the same removal.
    CLayerManager::RemoveLayer(&room, layer->id);
    EXPECT_TRUE(Destroyed(100011)) << "a removed layer destroys its instances";
    EXPECT_FALSE(Destroyed(LAYER_INSTANCE_NEVER_DESTROYED));
    EXPECT_EQ(room.layers.count, 0);
}

TEST_F(LayerManagerTest, TilemapsResizeKeepingTheOverlap)
{
    // Cells hold 1 to 100, so 0 can only be a new empty cell and any other value names the cell it
    // came from.
    uint32_t data[10 * 10];
    for (uint32_t i = 0; i < 100; ++i)
        data[i] = i + 1;
    struct Case {
        int32_t width, height;
        int32_t expectWidth, expectHeight;
    };
    // Width 0 and width -4 both come out as 1. 12 x 3 widens and shortens the map, and 10 x 10
    // keeps it as it is. For example, in 12 x 3 the cell (11, 2) lies past the old width of 10 and
    // reads 0, while (3, 2) keeps data[23], which is 24.
    const Case cases[] = {{0, 5, 1, 5}, {12, 3, 12, 3}, {10, 10, 10, 10}, {-4, 1, 1, 1}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.width << " x " << tc.height);
        // A fresh map per case, since Resize replaces cells and sizes.
        CLayerTilemapElement map;
        map.width = map.height = 10;
        map.cells = data;  // as cells of the game data: never freed
        ASSERT_TRUE(map.Resize(tc.width, tc.height));
        EXPECT_EQ(map.width, tc.expectWidth);
        EXPECT_EQ(map.height, tc.expectHeight);
        for (int32_t row = 0; row < map.height; ++row)
            for (int32_t column = 0; column < map.width; ++column)
                EXPECT_EQ(map.Cell(column, row), column < 10 && row < 10 ? data[row * 10 + column] : 0u)
                    << column << ", " << row;
        // Only cells that Resize allocated are freed; the stack array is never deleted.
        if (map.ownsCells) delete[] map.cells;
    }
    CLayerTilemapElement huge;
    // 1 << 20 squared is 2^40 cells. Resize returns false and the width stays 0.
    EXPECT_FALSE(huge.Resize(1 << 20, 1 << 20)) << "a size beyond what can be allocated is refused";
    EXPECT_EQ(huge.width, 0);
}

TEST_F(LayerManagerTest, PoolsDoubleTheirBatchAtEachRefill)
{
    // The first batch is 32. The 33rd Take finds the pool empty, makes 64, hands one out and keeps
    // 63, and the next batch doubles to 128. Taking those 63 and one more makes 128, leaves 127
    // free and sets the next batch to 256.
    LayerPool<CLayer> pool(32);
    std::vector<CLayer*> taken;
    for (int i = 0; i < 32; ++i)
        taken.push_back(pool.Take());
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(pool.NextBatch(), 64);
    taken.push_back(pool.Take());
    EXPECT_EQ(pool.FreeCount(), 63) << "the 33rd made 64 more";
    for (int i = 0; i < 63; ++i)
        taken.push_back(pool.Take());
    taken.push_back(pool.Take());
    EXPECT_EQ(pool.FreeCount(), 127);
    EXPECT_EQ(pool.NextBatch(), 256);

    // Fields are changed before Return so the reset to defaults on return is visible on the next
    // Take.
    CLayer* used = taken.back();
    used->depth = 40;
    used->visible = false;
    pool.Return(used);
    EXPECT_EQ(pool.Take(), used) << "the last one returned is taken first";
    EXPECT_EQ(used->depth, 0) << "returned objects are reset";
    EXPECT_TRUE(used->visible);
    EXPECT_EQ(used->beginScript.val, -1.0);
    // Every object taken goes back to the pool before it goes out of scope.
    for (CLayer* layer : taken)
        pool.Return(layer);
}

TEST_F(LayerManagerTest, IdsAreNeverReused)
{
    CLayer* first = CLayerManager::AddLayer(&room, 0, "first");
    const int32_t firstId = first->id;
    const int32_t element = Sprite(first, 1)->id;
    CLayerManager::RemoveLayer(&room, firstId);
    CLayer* second = CLayerManager::AddLayer(&room, 0, "second");
    // Both counters keep counting after removal, so the new layer and element each get the
    // previous id plus one.
    EXPECT_EQ(second->id, firstId + 1);
    EXPECT_EQ(Sprite(second, 1)->id, element + 1);
    // Raising the highest loaded id moves the layer counter: the next id is that value plus one,
    // second->id + 101.
    CLayerManager::SetHighestLoadedLayerID(second->id + 100);
    EXPECT_EQ(CLayerManager::AddDynamicLayer(&room, 0)->id, second->id + 101);
}

TEST_F(LayerManagerTest, ElementsAtADepthFindOrMakeTheirLayer)
{
    CLayer* named = CLayerManager::AddLayer(&room, 30, "named");
    CLayerSpriteElement* a = CLayerManager::Pools().sprites.Take();
    // At depth 30 the sprite joins the existing named layer.
    EXPECT_NE(CLayerManager::AddNewElementAtDepth(&room, 30, a, false, false), -1);
    EXPECT_EQ(a->layer, named);
    CLayerParticleElement* p = CLayerManager::AllocParticleSystemElement();
    // With both flags true the particle element is not put on the named layer: a new dynamic layer
    // at 30 is made right after it.
    EXPECT_NE(CLayerManager::AddNewElementAtDepth(&room, 30, p, true, true), -1);
    ASSERT_NE(p->layer, named) << "only a dynamic layer takes it";
    EXPECT_TRUE(p->layer->dynamic);
    EXPECT_EQ(p->layer->prev, named);
    CLayerSpriteElement* none = CLayerManager::Pools().sprites.Take();
    // No layer stands at 31 and nothing is made, so -1 comes back and the unplaced element is
    // returned to its pool by hand.
    EXPECT_EQ(CLayerManager::AddNewElementAtDepth(&room, 31, none, false, false), -1);
    CLayerManager::Pools().sprites.Return(none);
    // A null room is refused with -1 before anything is added.
    EXPECT_EQ(CLayerManager::AddNewElement(nullptr, named, nullptr, false), -1);
}

TEST_F(LayerManagerTest, SequenceElementsGetARunningInstanceUntilReleased)
{
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "seq");
    CLayerSequenceElement* e = CLayerManager::AllocSequenceElement();
    e->sequence = 4;  // names no sequence: the instance is made all the same
    e->headPosition = 7.0f;
    // Adding with true prepares the element. A sequence instance is made that copies the element's
    // sequence and head position and records the element's id, and the element id is listed in
    // room.sequenceElementIds.
    CLayerManager::AddNewElement(&room, layer, e, true);
    EXPECT_TRUE(e->prepared);
    CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(e->sequenceInstance);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->sequence, 4);
    EXPECT_EQ(instance->headPosition, 7.0f);
    EXPECT_EQ(instance->elementID, e->id);
    EXPECT_EQ(room.sequenceElementIds, (std::vector<int32_t>{e->id}));
    const int32_t id = e->sequenceInstance;
    // Releasing undoes all of that: the element is unprepared, its instance is destroyed, its id
    // is reset to -1 and the room's list is empty.
    CLayerManager::ReleaseRoomElements(&room);
    EXPECT_FALSE(e->prepared);
    EXPECT_EQ(CSequenceManager::GetInstanceFromID(id), nullptr) << "destroyed with its element";
    EXPECT_EQ(e->sequenceInstance, -1);
    EXPECT_TRUE(room.sequenceElementIds.empty());
}

TEST_F(LayerManagerTest, LayerScriptsAcceptScriptReferencesOnly)
{
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "scripts");
    EXPECT_FALSE(layer->HasBeginScript()) << "-1: none";
    // A real and an int32 are both accepted as script references. 0 counts as a script, and only
    // -1 means none.
    layer->SetBeginScript(RValue_Real(3));
    EXPECT_TRUE(layer->HasBeginScript());
    layer->SetEndScript(RValue_Int32(0));
    EXPECT_TRUE(layer->HasEndScript());
    EXPECT_EQ(layer->gcProxy, nullptr) << "numbers need no proxy";
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "scr_draw");
    // A string is refused with a runtime error naming the end-script builtin.
    EXPECT_EQ(testsupport::ErrorOf([&] { layer->SetEndScript(text); }), "layer_script_end :: invalid script reference");
    RValue_Free(&text);
}

}  // namespace layer_manager_test
}  // namespace
