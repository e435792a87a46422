// Object types from "OBJT": records, holes and the internal object, the
// version-dependent layouts, inherited events, collision expansion, the
// per-event lists, collision pairs, parent loops and damaged chunks.
#include "ObjectTestUtil.h"
#include "script/ScriptTestUtil.h"
#include "support/ConsoleCapture.h"

#include "core/MemoryManager.h"
#include "world/Event.h"
#include "runner/Header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
namespace object_test {

using namespace datafile;

// Code index given to events that carry no actions. Such an event loads with a null code pointer,
// as the handler test checks for Draw.
constexpr int32_t kNoCode = -1;

// Builds an ObjectEvent in field order: event type, event number, then the code index (none by
// default).
ObjectEvent Ev(int32_t type, int32_t number, int32_t code = kNoCode) { return ObjectEvent{type, number, code}; }

// Returns the index of the type whose handler the object's event resolves to, following
// inheritance.
int32_t DefinerOf(int32_t object, int32_t type, int32_t number)
{
    CEvent* event = Object_Data(object)->FindEvent(type, number);
    // -99 marks "no event", so a missing event cannot be mistaken for -1 or for a valid type
    // index.
    return event ? event->definingObject : -99;
}

// Copies a per-event object list into a vector in list order, so whole lists compare in one check.
// The lists are only valid after ObjectLists_Build, and a missing list gives an empty vector.
std::vector<int32_t> List(int32_t type, int32_t number)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ObjectLists_Count(type, number); ++i)
        out.push_back(ObjectLists_Get(type, number, i));
    return out;
}

// Index 1 is a hole in the table, and oTwin appears twice at indices 2 and 3. The internal object
// is appended after the four table slots, so it lands at index 4 and the count is 5.
TEST(ObjectTypes, RecordsHolesAndTheInternalObject)
{
    AssetScope assets;
    GameSpec spec;
    ObjectType wall = Type("oWall");
    wall.spriteIndex = 7;
    wall.visible = false;
    wall.solid = true;
    wall.depth = -20;
    wall.persistent = true;
    wall.maskIndex = 3;
    ObjectType twin = Type("oTwin");
    spec.objects = {wall, std::nullopt, twin, Type("oTwin")};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    EXPECT_TRUE(Object_Exists(0));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_TRUE(Object_Exists(2));
    // Four table slots (hole included) put the internal object at 4 and make the count 5.
    EXPECT_EQ(Object_InternalIndex(), 4);
    EXPECT_EQ(Object_Count(), 5);
    EXPECT_STREQ(Object_GetName(4), "__VTInternalObject__4");
    // A hole still answers by name, with a placeholder rather than a null pointer.
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_EQ(Object_Find("oTwin"), 2) << "the first type met in table order wins";
    EXPECT_EQ(Object_Find("nothing"), -1);

    CObject* w = Object_Data(0);
    EXPECT_STREQ(w->name, "oWall");
    EXPECT_EQ(w->spriteIndex, 7);
    EXPECT_EQ(w->depth, -20);
    EXPECT_EQ(w->maskIndex, 3);
    // Of the three bits, only solid and persistent survive, because the record turned visible off.
    EXPECT_EQ(w->flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT), OBJECT_SOLID | OBJECT_PERSISTENT);
    EXPECT_TRUE(w->flags & OBJECT_TREE_USE);
    // A type built with the fixture defaults loads visible.
    EXPECT_EQ(Object_Data(2)->flags & OBJECT_VISIBLE, OBJECT_VISIBLE);

    // A new type goes after the internal object and takes its naming scheme with the new index.
    EXPECT_EQ(Object_Add(), 5);
    EXPECT_STREQ(Object_GetName(5), "__VTInternalObject__5");
    EXPECT_EQ(Object_Count(), 6);
}

TEST(ObjectTypes, SpriteWordKeepsTheTopBitOnlyWithBits28To30)
{
    const struct {
        uint32_t stored;
        int32_t loaded;
    } cases[] = {{0x80000005u, 5}, {0xFFFFFFFFu, -1}, {0xF0000005u, static_cast<int32_t>(0xF0000005u)}, {12, 12}};
    for (const auto& c : cases) {
        // Each case loads into its own scope, so the object table is empty again for every value.
        AssetScope assets;
        GameSpec spec;
        ObjectType t = Type("o");
        t.spriteIndex = static_cast<int32_t>(c.stored);
        spec.objects = {t};
        LoadedGame game(BuildGame(spec));
        ASSERT_TRUE(game.loaded);
        EXPECT_EQ(Object_Data(0)->spriteIndex, c.loaded) << std::hex << c.stored;
    }
}

TEST(ObjectTypes, PhysicsLayoutFollowsTheFormatVersion)
{
    ObjectType body = Type("oBody", -1, {Ev(EVENT_STEP, 0)});
    body.usesPhysics = true;
    body.sensor = true;
    body.shapeKind = 2;
    body.density = 0.75f;
    body.restitution = 0.25f;
    body.collisionGroup = -3;
    body.linearDamping = 0.5f;
    body.angularDamping = 0.125f;
    body.friction = 0.9f;
    body.startsAwake = false;
    body.kinematic = true;
    body.shapePoints = {{0, 0}, {16, 0}, {16, 8}};

    // Version 5 stands for a layout without physics, 7 for physics without the later fields, and
    // 17 for the full layout.
    for (int version : {5, 7, 17}) {
        SCOPED_TRACE(version);
        AssetScope assets;
        GameSpec spec;
        // Headers below format 8 cannot be written: write one of format 8,
        // lay the objects out for the older version and patch the version byte.
        spec.formatVersion = static_cast<uint8_t>(version < 8 ? 8 : version);
        ObjectType t = body;
        // Below version 6 the object is written without physics, and the loaded type must read as
        // having none.
        if (version < 6) {
            t.usesPhysics = false;
            t.shapePoints.clear();
        }
        spec.objects = {t};
        DataFile df;
        Header header;
        header.formatVersion = spec.formatVersion;
        WriteHeader(df, header);
        // The objects are laid out for the older version, while the header itself was written at
        // format 8.
        df.SetFormatVersion(version);
        WriteObjects(df, spec.objects);
        std::vector<uint8_t> image = df.Build(BuildOptions{true, false});
        image[8 + 8 + 1] = static_cast<uint8_t>(version);  // the header's format version byte
        LoadedGame game(image);
        ASSERT_TRUE(game.loaded);
        CObject* o = Object_Data(0);
        ASSERT_NE(o, nullptr);
        // If the loader misjudged the record size for the version, the event table would be read
        // at the wrong place and Step would be lost.
        EXPECT_TRUE(o->HasEvent(EVENT_STEP, 0)) << "the event table follows the layout of the version";
        if (version == 5) {
            EXPECT_FALSE(o->usesPhysics);
            EXPECT_EQ(o->physicsPointCount, 0);
            continue;
        }
        EXPECT_TRUE(o->usesPhysics);
        EXPECT_TRUE(o->physicsSensor);
        EXPECT_EQ(o->physicsShapeKind, 2);
        EXPECT_FLOAT_EQ(o->physicsDensity, 0.75f);
        EXPECT_FLOAT_EQ(o->physicsRestitution, 0.25f);
        EXPECT_EQ(o->physicsGroup, -3);
        EXPECT_FLOAT_EQ(o->physicsLinearDamping, 0.5f);
        EXPECT_FLOAT_EQ(o->physicsAngularDamping, 0.125f);
        ASSERT_EQ(o->physicsPointCount, 3);
        // Points are stored as flat x, y pairs. Index 2 is the second point's x (16) and index 5
        // is the third point's y (8).
        EXPECT_FLOAT_EQ(o->physicsPoints[2], 16.0f);
        EXPECT_FLOAT_EQ(o->physicsPoints[5], 8.0f);
        // At version 7 the written friction, awake and kinematic values are not read. The loader's
        // 0.2, true and false are expected instead.
        if (version == 7) {
            EXPECT_FLOAT_EQ(o->physicsFriction, 0.2f);
            EXPECT_TRUE(o->physicsStartsAwake);
            EXPECT_FALSE(o->physicsKinematic);
        } else {
            EXPECT_FLOAT_EQ(o->physicsFriction, 0.9f);
            EXPECT_FALSE(o->physicsStartsAwake);
            EXPECT_TRUE(o->physicsKinematic);
        }
    }
}

TEST(ObjectTypes, EventsAreInheritedNearestDefinitionFirst)
{
    AssetScope assets;
    GameSpec spec;
    // 0 P: Step, Alarm 3, Alarm 4; 1 C (child of P): Alarm 3; 2 G (child of C); 3 loner.
    spec.objects = {Type("P", -1, {Ev(EVENT_STEP, 0), Ev(EVENT_ALARM, 3), Ev(EVENT_ALARM, 4)}),
                    Type("C", 0, {Ev(EVENT_ALARM, 3)}), Type("G", 1), Type("loner", -1, {Ev(EVENT_KEYBOARD, 160)})};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    // C defines no Step of its own, so its Step resolves to P.
    EXPECT_EQ(DefinerOf(1, EVENT_STEP, 0), 0);
    EXPECT_EQ(DefinerOf(1, EVENT_ALARM, 3), 1);
    // G looks at C before P, so C's own Alarm 3 wins.
    EXPECT_EQ(DefinerOf(2, EVENT_ALARM, 3), 1) << "the parent's definition hides the grandparent's";
    EXPECT_EQ(DefinerOf(2, EVENT_ALARM, 4), 0);
    // FindOwnEvent sees only what the type itself defines, so an inherited Step gives null.
    EXPECT_EQ(Object_Data(1)->FindOwnEvent(EVENT_STEP, 0), nullptr);
    EXPECT_EQ(Object_Data(1)->FindOwnEvent(EVENT_ALARM, 3), Object_Data(1)->FindEvent(EVENT_ALARM, 3));
    // Inheritance shares the same CEvent object rather than a copy per descendant.
    EXPECT_EQ(Object_Data(2)->FindEvent(EVENT_ALARM, 4), Object_Data(0)->FindEvent(EVENT_ALARM, 4))
        << "descendants share the defining type's handler";
    EXPECT_FALSE(Object_Data(0)->HasEvent(EVENT_STEP, -1)) << "negative numbers never match";

    EXPECT_TRUE(Object_Data(2)->HasAncestor(0));
    EXPECT_FALSE(Object_Data(0)->HasAncestor(2));

    // The per-event lists are built from the resolved events, so this must come after loading.
    ObjectLists_Build();
    // The loner has no Step and is absent; P's descendants are listed in type order.
    EXPECT_EQ(List(EVENT_STEP, 0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(List(EVENT_ALARM, 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(List(EVENT_ALARM, 5).empty());
    EXPECT_TRUE(Object_Data(3)->HasEvent(EVENT_KEYBOARD, 160));
    EXPECT_EQ(ObjectLists_Count(EVENT_KEYBOARD, 160), 0) << "key codes above 128 have no list";
    // An index past the list's end gives -1 instead of reading outside it.
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 0, 3), -1);
}

TEST(ObjectTypes, CollisionEventsCoverTheTargetsDescendants)
{
    AssetScope assets;
    GameSpec spec;
    spec.featureFlags = uint64_t(1) << 57;  // record the pairs
    // 0 A: collides with P (1) and with C2 (3); 1 P; 2 C1 (P); 3 C2 (P); 4 D (C2); 5 B (child of A).
    spec.objects = {Type("A", -1, {Ev(EVENT_COLLISION, 1), Ev(EVENT_COLLISION, 3)}),
                    Type("P"),
                    Type("C1", 1),
                    Type("C2", 1),
                    Type("D", 3),
                    Type("B", 0)};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    CObject* a = Object_Data(0);
    CEvent* withP = a->FindEvent(EVENT_COLLISION, 1);
    CEvent* withC2 = a->FindEvent(EVENT_COLLISION, 3);
    ASSERT_NE(withP, nullptr);
    ASSERT_NE(withC2, nullptr);
    EXPECT_NE(withP, withC2);
    // C1 (index 2) is a child of P, so A's collision with P covers it without a handler of its
    // own.
    EXPECT_EQ(a->FindEvent(EVENT_COLLISION, 2), withP) << "C1 gets the handler for its parent";
    // D's nearest ancestor with a handler from A is C2, not P.
    EXPECT_EQ(a->FindEvent(EVENT_COLLISION, 4), withC2) << "D gets the more specific handler of C2";
    EXPECT_EQ(a->FindOwnEvent(EVENT_COLLISION, 2), withP) << "expanded entries are A's own handler";

    CObject* b = Object_Data(5);
    // B, a child of A, resolves collisions through A's expanded table.
    EXPECT_EQ(b->FindEvent(EVENT_COLLISION, 1), withP);
    EXPECT_EQ(b->FindEvent(EVENT_COLLISION, 2), withP) << "the child inherits the expanded entries";
    EXPECT_EQ(b->FindEvent(EVENT_COLLISION, 4), withC2);

    ConsoleCapture log;
    ObjectLists_Build();
    // A and B collide with something and P, C1, C2 and D are collided with, so all six are
    // flagged.
    for (int32_t i : {0, 1, 2, 3, 4, 5})
        EXPECT_TRUE(Object_Data(i)->flags & OBJECT_COLLISION_PARTICIPANT) << i;
    EXPECT_TRUE(CollisionPairs_Contains(0, 1));
    EXPECT_TRUE(CollisionPairs_Contains(4, 0));
    EXPECT_TRUE(CollisionPairs_Contains(5, 2));
    EXPECT_FALSE(CollisionPairs_Contains(1, 2));
    EXPECT_EQ(CollisionPairs_Count(), 8);  // A and B each with P, C1, C2, D
    // The log reports the final pair count, which matches CollisionPairs_Count.
    EXPECT_TRUE(log.output.Contains("physobjcount=2 resizes 0 final size 8\n")) << log.output.Text();
    EXPECT_TRUE(log.output.Contains("CreateColPairs took "));
    EXPECT_TRUE(Object_Data(0)->flags & OBJECT_COLLISIONS_INHERITED);
}

TEST(ObjectTypes, WithoutPhysicsOrFeatureBitNoPairsAreKept)
{
    AssetScope assets;
    GameSpec spec;
    // Only A has a collision event, with B; C takes part in none, and the feature bit is left
    // clear.
    spec.objects = {Type("A", -1, {Ev(EVENT_COLLISION, 1)}), Type("B"), Type("C")};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);
    ConsoleCapture log;
    ObjectLists_Build();
    EXPECT_TRUE(Object_Data(0)->flags & OBJECT_COLLISION_PARTICIPANT);
    EXPECT_TRUE(Object_Data(1)->flags & OBJECT_COLLISION_PARTICIPANT);
    EXPECT_FALSE(Object_Data(2)->flags & OBJECT_COLLISION_PARTICIPANT);
    EXPECT_EQ(CollisionPairs_Count(), 0);
    // Three types plus the internal object make the four object types in the log line.
    EXPECT_TRUE(log.output.Contains("for 4 object types obj_col_numb=0 physobjcount=0 resizes 0 final size 0\n"))
        << log.output.Text();
}

TEST(ObjectTypes, AParentLoopIsBrokenWithAWarning)
{
    AssetScope assets;
    GameSpec spec;
    // 0 A -> 1 B -> 2 C -> 0 A, and 3 S is its own parent; 4 K is a child of B.
    spec.objects = {Type("A", 1, {Ev(EVENT_STEP, 0)}), Type("B", 2, {Ev(EVENT_ALARM, 1)}),
                    Type("C", 0, {Ev(EVENT_COLLISION, 3)}), Type("S", 3), Type("K", 1)};
    ConsoleCapture log;
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    // The type whose parent closes the loop is the one cut, here C.
    EXPECT_TRUE(log.debug.Contains("the object parents form a loop (A -> B -> C -> A); C no longer has a parent"))
        << log.debug.Text();
    EXPECT_TRUE(log.debug.Contains("(S -> S); S no longer has a parent"));
    // Both the parent index and the parent pointer are cleared.
    EXPECT_EQ(Object_Data(2)->parentIndex, -1);
    EXPECT_EQ(Object_Data(2)->parent, nullptr);
    EXPECT_EQ(Object_Data(3)->parent, nullptr);
    // Only the cut link changes; A still points at B.
    EXPECT_EQ(Object_Data(0)->parent, Object_Data(1));

    // The chain is now K -> B -> C and A -> B -> C.
    EXPECT_EQ(DefinerOf(0, EVENT_ALARM, 1), 1);
    // K reaches C's collision event through B.
    EXPECT_EQ(DefinerOf(4, EVENT_COLLISION, 3), 2);
    // C no longer inherits A's Step, because A is not an ancestor after the cut.
    EXPECT_FALSE(Object_Data(2)->HasEvent(EVENT_STEP, 0));
    EXPECT_FALSE(Object_Data(2)->HasAncestor(0));
    EXPECT_TRUE(Object_Data(4)->HasAncestor(2));
}

TEST(ObjectTypes, DeletingATypeKeepsNoHandlerOfItAnywhere)
{
    AssetScope assets;
    GameSpec spec;
    spec.objects = {Type("P", -1, {Ev(EVENT_STEP, 0), Ev(EVENT_DRAW, 0)}), Type("C", 0, {Ev(EVENT_DRAW, 0)}),
                    Type("G", 1)};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    // The third constructor argument is the instance id and the fourth the type index, here P.
    auto* instance = new CInstance(0, 0, 100001, 0, true);
    EXPECT_FALSE(Object_Delete(0)) << "a type with instances stays";
    instance->object->RemoveInstance(instance);  // as a deactivated instance leaves the lists
    // Registering the id makes the instance reachable by id, like a deactivated instance.
    InstanceIdMap().Insert(instance->id, instance);
    EXPECT_FALSE(Object_Delete(0)) << "a deactivated instance still points at its type";
    // Removing the id leaves only the queued type change to block the next delete.
    InstanceIdMap().Remove(instance->id);
    // An instance of C queues a change into P.
    auto* changing = new CInstance(0, 0, 100002, 1, true);
    changing->ChangeObject(0);
    EXPECT_FALSE(Object_Delete(0)) << "a change into the type is queued";
    // With both instances gone, nothing refers to P any more.
    delete changing;
    delete instance;

    ASSERT_TRUE(Object_Delete(0));
    EXPECT_FALSE(Object_Exists(0));
    // C loses its parent, and P's Step disappears from C and G.
    EXPECT_EQ(Object_Data(1)->parent, nullptr);
    EXPECT_FALSE(Object_Data(1)->HasEvent(EVENT_STEP, 0));
    EXPECT_FALSE(Object_Data(2)->HasEvent(EVENT_STEP, 0));
    // G still resolves Draw through C, which defined its own.
    EXPECT_EQ(DefinerOf(2, EVENT_DRAW, 0), 1);
    ObjectLists_Build();
    // Rebuilt lists no longer contain the deleted type.
    EXPECT_EQ(List(EVENT_DRAW, 0), (std::vector<int32_t>{1, 2}));
    // A second delete fails because index 0 no longer exists.
    EXPECT_FALSE(Object_Delete(0));
}

TEST(ObjectTypes, InstanceListsFollowTheParentChain)
{
    AssetScope assets;
    GameSpec spec;
    spec.objects = {Type("P"), Type("C", 0), Type("Other")};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    auto* a = new CInstance(0, 0, 100001, 1, true);
    auto* b = new CInstance(0, 0, 100002, 0, true);
    auto* c = new CInstance(0, 0, 100003, 1, true);
    // instances holds only a type's own instances. instancesWithDescendants also holds instances
    // of its descendants, in creation order.
    EXPECT_EQ(Object_Data(1)->instances.count, 2);
    EXPECT_EQ(Object_Data(0)->instances.count, 1);
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.count, 3);
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.first->instance, a);
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.last->instance, c);
    delete c;  // newest first, then oldest
    delete a;
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.count, 1);
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.first->instance, b);
    EXPECT_EQ(Object_Data(1)->instances.count, 0);
    // Empties every type's lists while b is still alive. Deleting b afterwards must cope with
    // being in no list.
    Object_ClearInstanceLists();
    EXPECT_EQ(Object_Data(0)->instances.count, 0);
    delete b;
}

// An instance carries the nodes of its own type's two lists; a list further up
// the parent chain takes a node from the pools. Moving between types, lists
// cleared and joined again, every list keeps its order, the instance's own
// chain of nodes names exactly the lists it is in, and no pooled node stays
// taken.
TEST(ObjectTypes, InstancesMovingBetweenTypeListsLeaveNoNodeBehind)
{
    AssetScope assets;
    GameSpec spec;
    spec.objects = {Type("P"), Type("C", 0), Type("G", 1)};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);
    // Walks a list from first to last, giving the instances in list order.
    auto listed = [](const ObjectInstanceList& list) {
        std::vector<CInstance*> out;
        for (const ObjectInstanceNode* node = list.first; node != nullptr; node = node->next)
            out.push_back(node->instance);
        return out;
    };
    // Counts the nodes in the instance's own chain, one per list it belongs to.
    auto chainLength = [](const CInstance* instance) {
        int n = 0;
        for (const ObjectInstanceNode* node = instance->typeNodes; node != nullptr; node = node->nextOfInstance)
            ++n;
        return n;
    };

    auto* a = new CInstance(0, 0, 100001, 2, true);  // G: its own two lists, C's and P's
    auto* b = new CInstance(0, 0, 100002, 1, true);
    // Snapshot of pooled bytes: a in G takes two pooled nodes (C's and P's lists) and b in C takes
    // one (P's list).
    const int64_t pooled = MemoryManager::GetBucketBytes();
    EXPECT_EQ(chainLength(a), 4);
    EXPECT_EQ(listed(Object_Data(0)->instancesWithDescendants), (std::vector<CInstance*>{a, b}));

    // a moves to P and needs only its own two nodes; b moves to G and needs four.
    a->SetObjectIndex(0, true);
    b->SetObjectIndex(2, true);
    EXPECT_EQ(chainLength(a), 2);
    EXPECT_EQ(chainLength(b), 4);
    EXPECT_EQ(listed(Object_Data(0)->instances), (std::vector<CInstance*>{a}));
    // Both instances changed type, yet P's list keeps a before b.
    EXPECT_EQ(listed(Object_Data(0)->instancesWithDescendants), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(listed(Object_Data(1)->instancesWithDescendants), (std::vector<CInstance*>{b}));
    EXPECT_EQ(listed(Object_Data(2)->instances), (std::vector<CInstance*>{b}));

    // Clearing the lists also empties each instance's chain.
    Object_ClearInstanceLists();
    EXPECT_EQ(chainLength(a), 0);
    EXPECT_EQ(chainLength(b), 0);
    a->SetObjectIndex(2, true);
    b->SetObjectIndex(1, true);
    EXPECT_EQ(listed(Object_Data(0)->instancesWithDescendants), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(listed(Object_Data(1)->instancesWithDescendants), (std::vector<CInstance*>{a, b}));
    EXPECT_EQ(listed(Object_Data(2)->instancesWithDescendants), (std::vector<CInstance*>{a}));
    // a is back in G and b back in C, so the pools hold the same three nodes as at the snapshot.
    EXPECT_EQ(MemoryManager::GetBucketBytes(), pooled) << "as many pooled nodes taken as at the start";

    delete a;
    EXPECT_EQ(listed(Object_Data(0)->instancesWithDescendants), (std::vector<CInstance*>{b}));
    EXPECT_EQ(listed(Object_Data(1)->instances), (std::vector<CInstance*>{b}));
    delete b;
    for (int32_t type = 0; type < 3; ++type) {
        EXPECT_EQ(Object_Data(type)->instances.count, 0) << type;
        EXPECT_EQ(Object_Data(type)->instancesWithDescendants.count, 0) << type;
    }
}

TEST(ObjectTypes, HandlersRunWithArgumentRelativeCleared)
{
    // Statics, because Handler::Step is a plain function pointer and cannot capture locals.
    static int s_calls = 0;
    static bool s_relativeSeen = true;
    s_calls = 0;  // counted afresh on every run of the test
    s_relativeSeen = true;
    struct Handler {
        static void Step(CInstance*, CInstance*)
        {
            ++s_calls;
            s_relativeSeen = g_ArgumentRelative;
        }
    };
    // Links Handler::Step under this name for the scope. Loading then gives P's Step, which has
    // code index 0, a callable code pointer, as checked below.
    scripttest::LinkScope link({{"ksn_Object_P_Step_0", reinterpret_cast<void (*)()>(&Handler::Step), nullptr}});
    AssetScope assets;
    GameSpec spec;
    spec.objects = {Type("P", -1, {Ev(EVENT_STEP, 0, 0), Ev(EVENT_DRAW, 0)})};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    CEvent* step = Object_Data(0)->FindEvent(EVENT_STEP, 0);
    ASSERT_NE(step, nullptr);
    ASSERT_NE(step->code, nullptr);
    EXPECT_EQ(Object_Data(0)->FindEvent(EVENT_DRAW, 0)->code, nullptr) << "an event without actions has no code";
    // Set true before the call, so the handler can show the flag was cleared while it ran.
    g_ArgumentRelative = true;
    EXPECT_TRUE(step->Execute(nullptr, nullptr));
    EXPECT_EQ(s_calls, 1);
    EXPECT_FALSE(s_relativeSeen);
    EXPECT_TRUE(g_ArgumentRelative) << "restored afterwards";
    // Reset so later tests find the global false.
    g_ArgumentRelative = false;
}

// Damaged chunks: every count and offset is checked against the file, and
// the load fails with a message instead of reading outside it.
TEST(ObjectTypes, DamagedChunksFailTheLoad)
{
    GameSpec spec;
    ObjectType body = Type("oBody", -1, {Ev(EVENT_STEP, 0)});
    body.usesPhysics = true;
    body.shapePoints = {{0, 0}, {1, 1}};
    spec.objects = {body};
    // Built once without readers; each case below loads a damaged copy under its own scope.
    const std::vector<uint8_t> good = BuildGame(spec);

    struct Case {
        const char* what;
        size_t at;  // from the payload (payload) or from the first record (record)
        bool fromRecord;
        uint32_t value;
    };
    // The record layout is that of format 17: points at 80, the event table at 96.
    const Case cases[] = {
        {"record count beyond the chunk", 0, false, 1000},
        {"record offset outside the file", 4, false, 0x7FFFFFF0},
        {"name offset outside the file", 0, true, 0x7FFFFFF0},
        {"negative point count", 64, true, 0xFFFFFFFF},
        {"point count past the file", 64, true, 0x10000000},
        {"event table count past the file", 96, true, 0x40000000},
        {"event list offset outside the file", 100 + 4 * EVENT_STEP, true, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        // Payload offset of the OBJT chunk. The word at the payload start is the record count, and
        // the word at offset 4 is the first record's offset.
        const size_t payload = ChunkPayload(image, "OBJT");
        ASSERT_NE(payload, 0u);
        // Record-relative cases add their offset to the first record's offset, read from the file
        // itself.
        const size_t at = c.fromRecord ? ImageU32(image, payload + 4) + c.at : payload + c.at;
        std::memcpy(image.data() + at, &c.value, 4);
        AssetScope assets;
        ConsoleCapture log;
        LoadedGame game(image);
        EXPECT_FALSE(game.loaded);
        // Each damaged value must be reported against OBJT rather than read past the image.
        EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"OBJT\"")) << log.debug.Text();
    }
}

}  // namespace object_test
}  // namespace
