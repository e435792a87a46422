// The collision tree with instances: who qualifies, the dirty and candidate
// lists, flushing, the root-cover retry, rebuild and reset, and long random
// runs of moves, changes, destructions and activations checked against a
// scan of the room.
#include "CollisionTestUtil.h"
#include "support/XorShift.h"

#include "world/InstanceQuery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {
namespace collision_tree_test {

using namespace collisiontest;

enum Types : int32_t {
    A = 0,      // has a Collision event with B
    B = 1,      // the target of A's event
    WALL = 2,   // solid
    PLAIN = 3,  // none of these
};

std::vector<std::optional<datafile::ObjectType>> TreeTypes()
{
    return {Type("oA", -1, {On(EVENT_COLLISION, B, 0)}), Type("oB"), Solid(Type("oWall")), Type("oPlain")};
}

std::set<CInstance*> SearchTree(const RTreeRect& r)
{
    std::set<CInstance*> found;
    CollisionTree_Search(r, [&](CInstance* i) {
        found.insert(i);
        return true;
    });
    return found;
}

class CollisionTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.Load(TreeTypes()));
        // After the load: a load empties the sprite table when an earlier
        // test left the sprite reader registered.
        square = AddBoxSprite(16, 16);
    }
    CollisionWorld world;
    int32_t square = -1;
};

TEST_F(CollisionTreeTest, OnlyQualifyingInstancesEnterTheTreeAndTheLists)
{
    CInstance* plain = world.Make(PLAIN, 10, 10, square);
    CInstance* a = world.Make(A, 100, 10, square);
    CInstance* wall = world.Make(WALL, 200, 10, square);
    CollisionTree_Flush();
    EXPECT_EQ(TreeEntries().count(plain), 0u);
    EXPECT_EQ(TreeEntries().count(a), 1u);
    EXPECT_EQ(TreeEntries().count(wall), 1u);
    EXPECT_FALSE(plain->instanceFlags & INSTANCE_IN_COLLISION_TREE);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_IN_COLLISION_TREE);
    // Only types in Collision events are candidates of the pass.
    EXPECT_EQ(a->collisionCandidateLink.owner != nullptr, true);
    EXPECT_EQ(wall->collisionCandidateLink.owner, nullptr);
    EXPECT_EQ(CollisionTree_DirtyCount(), 0);

    plain->SetPosition(20, 20);
    EXPECT_EQ(CollisionTree_DirtyCount(), 0);
    EXPECT_EQ(plain->dirtyBoundsLink.owner, nullptr);
    wall->SetPosition(220, 10);
    a->SetPosition(120, 10);
    a->SetPosition(130, 10);  // once on the list however often it moved
    EXPECT_EQ(CollisionTree_DirtyCount(), 2);
    CollisionTree_Flush();
    EXPECT_EQ(CollisionTree_DirtyCount(), 0);
    EXPECT_EQ(SearchTree(RTreeRect{0, 0, 400, 400}), (std::set<CInstance*>{a, wall}));
    EXPECT_EQ(SearchTree(RTreeRect{100, 10, 110, 20}), std::set<CInstance*>{});
    EXPECT_EQ(SearchTree(RTreeRect{146, 26, 146, 26}), std::set<CInstance*>{a});  // touching the corner
}

TEST_F(CollisionTreeTest, AnInstanceThatStopsBeingSolidLeavesTheTree)
{
    CInstance* wall = world.Make(WALL, 0, 0, square);
    CollisionTree_Flush();
    ASSERT_EQ(TreeEntries().count(wall), 1u);
    wall->ChangeObject(PLAIN);
    EXPECT_EQ(TreeEntries().count(wall), 0u);
    EXPECT_FALSE(wall->instanceFlags & INSTANCE_IN_COLLISION_TREE);
    EXPECT_EQ(wall->dirtyBoundsLink.owner, nullptr);
    // Back into a type of the collision events: it is found again.
    wall->ChangeObject(B);
    wall->SetSpriteIndex(square);  // the type has none
    CollisionTree_Flush();
    EXPECT_EQ(TreeEntries().count(wall), 1u);
}

TEST_F(CollisionTreeTest, ABoxChangedBehindTheTreesBackIsStillFoundAndRemoved)
{
    CInstance* a = world.Make(A, 50, 50, square);
    for (int i = 0; i < 40; ++i)
        world.Make(B, static_cast<float>(i * 20), 300, square);  // a deep tree
    CollisionTree_Flush();
    ASSERT_GT(g_World.collisionTree->Root()->level, 0);
    // The box moves without the tree hearing of it.
    a->bbox_left += 500;
    a->bbox_right += 500;
    CollisionTree_RemoveInstance(a);
    EXPECT_EQ(TreeEntries().count(a), 0u);
    // An update given a wrong previous box still moves the one entry.
    CInstance* b = world.Make(B, 0, 0, square);
    CollisionTree_Flush();
    const float wrong[4] = {900, 900, 950, 950};
    b->SetPosition(100, 100);
    b->Compute_BoundingBox(false);
    CollisionTree_UpdateInstance(b, wrong);
    ASSERT_EQ(TreeEntries()[b].size(), 1u);
    EXPECT_EQ(TreeEntries()[b][0].minX, 100);
}

TEST_F(CollisionTreeTest, DeactivatedInstancesKeepTheirEntryAndAreNotFlushed)
{
    CInstance* a = world.Make(A, 0, 0, square);
    CollisionTree_Flush();
    a->Deactivate();
    a->SetPosition(300, 300);
    CollisionTree_Flush();
    EXPECT_TRUE(a->instanceFlags & INSTANCE_BBOX_DIRTY);
    ASSERT_EQ(TreeEntries()[a].size(), 1u);
    EXPECT_EQ(TreeEntries()[a][0].minX, 0);
    EXPECT_EQ(CollisionTree_DirtyCount(), 0);
}

TEST_F(CollisionTreeTest, RebuildStartsTheQueryMarksAfreshAndResetEmptiesEverything)
{
    CInstance* plain = world.Make(PLAIN, 0, 0, square);
    CInstance* a = world.Make(A, 40, 0, square);
    CObject* found = nullptr;
    EXPECT_EQ(CollisionQuery_Prepare(PLAIN, &found), QUERY_TREE);
    EXPECT_TRUE(Object_Data(PLAIN)->flags & OBJECT_QUERIED);
    EXPECT_EQ(TreeEntries().count(plain), 1u);
    EXPECT_EQ(CollisionQuery_Prepare(INSTANCE_ALL, &found), QUERY_TREE);
    EXPECT_TRUE(g_World.allInstancesInTree);

    CollisionTree_Rebuild(true);
    EXPECT_FALSE(Object_Data(PLAIN)->flags & OBJECT_QUERIED);
    EXPECT_FALSE(g_World.allInstancesInTree);
    EXPECT_EQ(TreeEntries().count(plain), 0u);
    EXPECT_EQ(TreeEntries().count(a), 1u);
    EXPECT_EQ(CollisionTree_CandidateCount(), 1);

    CollisionTree_Reset();
    EXPECT_TRUE(TreeEntries().empty());
    EXPECT_EQ(CollisionTree_CandidateCount(), 0);
    EXPECT_EQ(CollisionTree_DirtyCount(), 0);
    EXPECT_EQ(a->collisionCandidateLink.next, &a->collisionCandidateLink);
    EXPECT_EQ(a->collisionCandidateLink.owner, nullptr);
}

// A test inside a search callback that finds a stale box leaves the tree
// alone while it is walked; the entry moves at the next flush.
TEST_F(CollisionTreeTest, BoxesRecomputedDuringASearchMoveTheirEntryAfterIt)
{
    std::vector<CInstance*> made;
    for (int i = 0; i < 60; ++i)
        made.push_back(world.Make(A, static_cast<float>(i % 10) * 20.0f, static_cast<float>(i / 10) * 20.0f, square));
    CollisionTree_Flush();
    int visited = 0;
    CollisionTree_Search(RTreeRect{0, 0, 400, 400}, [&](CInstance* i) {
        ++visited;
        i->x += 1000;  // a change the tree has not been told of
        i->Compute_BoundingBox(true);
        return true;
    });
    EXPECT_EQ(visited, 60);
    CollisionTree_Flush();
    EXPECT_EQ(SearchTree(RTreeRect{0, 0, 400, 400}), std::set<CInstance*>{});
    const auto entries = TreeEntries();
    for (CInstance* i : made) {
        ASSERT_EQ(entries.at(i).size(), 1u);
        EXPECT_EQ(entries.at(i)[0].minX, i->bbox_left);
    }
}

// In the every-instance mode a type made after the first query on all has
// no mark of its own; its instances' boxes still reach the tree.
TEST_F(CollisionTreeTest, TypesMadeAfterTheQueryOnAllStillMoveInTheTree)
{
    CObject* found = nullptr;
    ASSERT_EQ(CollisionQuery_Prepare(INSTANCE_ALL, &found), QUERY_TREE);
    const int32_t late = Object_Add();
    CInstance* i = world.Make(late, 0, 0, square);
    CollisionTree_Flush();
    ASSERT_EQ(TreeEntries().count(i), 1u);
    i->SetPosition(500, 500);
    CollisionTree_Flush();
    EXPECT_EQ(SearchTree(RTreeRect{500, 500, 510, 510}), std::set<CInstance*>{i});
    EXPECT_EQ(SearchTree(RTreeRect{0, 0, 10, 10}), std::set<CInstance*>{});
}

// Long random runs: after every batch and a flush, the tree holds exactly
// one entry for each live instance that qualifies and has a sprite, at its
// current box, and searches agree with a scan of the room.
TEST_F(CollisionTreeTest, RandomRunsKeepTheTreeEqualToTheRoom)
{
    const int32_t sprites[] = {square, AddBoxSprite(8, 30, 4, 15), AddBoxSprite(40, 6, 0, 0, BOX_ROTATED),
                               AddBoxSprite(5, 5, 0, 0, BOX_PRECISE)};
    testsupport::XorShift rng(0xc011);
    auto coordinate = [&] { return static_cast<float>(rng.Below(3200)) / 4.0f; };
    std::vector<CInstance*> made;
    for (int op = 0; op < 4000; ++op) {
        const uint32_t what = rng.Below(12);
        if (made.size() < 20 || what == 0) {
            const int32_t type = static_cast<int32_t>(rng.Below(4));
            made.push_back(world.Make(type, coordinate(), coordinate(), sprites[rng.Below(4)]));
            continue;
        }
        CInstance* i = made[rng.Below(static_cast<uint32_t>(made.size()))];
        switch (what) {
        case 1:
        case 2:
        case 3: i->SetPosition(coordinate(), coordinate()); break;
        case 4: i->SetImageXScale(static_cast<float>(static_cast<int>(rng.Below(7)) - 3) / 2.0f); break;
        case 5: i->SetImageAngle(static_cast<float>(rng.Below(360))); break;
        case 6: i->SetSpriteIndex(rng.Below(5) == 0 ? -1 : sprites[rng.Below(4)]); break;
        case 7: i->ChangeObject(static_cast<int32_t>(rng.Below(4))); break;
        case 8:
            if (i->instanceFlags & INSTANCE_DEACTIVATED)
                i->Activate();
            else
                i->Deactivate();
            break;
        case 9: Command_DestroyInstance(i); break;
        case 10: {
            // A query puts a type's instances into the tree.
            CObject* type = nullptr;
            CollisionQuery_Prepare(static_cast<int32_t>(rng.Below(4)), &type);
            break;
        }
        default: {
            // The step's list work: activation, changes, removals.
            UpdateActiveLists();
            std::vector<CInstance*> kept;
            for (CInstance* m : made)
                if ((m->instanceFlags & INSTANCE_DESTROYED) == 0) kept.push_back(m);
            made.swap(kept);
            world.w.room.RemoveMarkedInstances();
            break;
        }
        }
        if (op % 50 != 49) continue;
        CollisionTree_Flush();
        const auto entries = TreeEntries();
        for (CInstance* m : made) {
            auto it = entries.find(m);
            if (m->IsLive() && !CollisionTree_Qualifies(m)) {
                EXPECT_TRUE(it == entries.end()) << "op " << op << ": an entry of an instance that does not qualify";
                continue;
            }
            // Deactivated and marked instances may keep their entry as it
            // was; so does an instance without a sprite (its box is a point
            // the tree is not told about).
            if (!m->IsLive() || m->CollisionSprite() == nullptr) continue;
            ASSERT_TRUE(it != entries.end()) << "op " << op;
            ASSERT_EQ(it->second.size(), 1u) << "op " << op;
            const RTreeRect want = CollisionTree_EntryRect(m);
            EXPECT_EQ(it->second[0].minX, want.minX);
            EXPECT_EQ(it->second[0].minY, want.minY);
            EXPECT_EQ(it->second[0].maxX, want.maxX);
            EXPECT_EQ(it->second[0].maxY, want.maxY);
        }
        for (const auto& [instance, rects] : entries) {
            ASSERT_EQ(rects.size(), 1u);
            ASSERT_NE(Instance_FindById(instance->id), nullptr) << "an entry outlived its instance";
        }
        for (int q = 0; q < 5; ++q) {
            const float x = coordinate(), y = coordinate();
            const RTreeRect r{x, y, x + 60, y + 60};
            std::set<CInstance*> scan;
            for (CInstance* m : made)
                if (entries.count(m) && RTreeRect_Meets(r, entries.at(m)[0])) scan.insert(m);
            EXPECT_EQ(SearchTree(r), scan);
        }
    }
}

}  // namespace collision_tree_test
}  // namespace
