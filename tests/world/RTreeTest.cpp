// The R-tree of the collision tree: its shape after inserts, splits,
// removals with reinsertion and root collapse, and every search checked
// against a plain scan of what it holds.
#include "support/XorShift.h"

#include "world/RTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {
namespace r_tree_test {

using Tree = RTree<int>;
using Node = Tree::Node;

RTreeRect Box(float x, float y, float w = 1.0f, float h = 1.0f) { return RTreeRect{x, y, x + w, y + h}; }

bool Same(const RTreeRect& a, const RTreeRect& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// Every structural rule, and the leaf values with their rectangles.
void CheckShape(const Tree& tree, std::map<int, RTreeRect>* values, int* nodes)
{
    std::function<void(const Node*, bool)> walk = [&](const Node* node, bool root) {
        ++*nodes;
        ASSERT_LE(node->count, Tree::kMaxEntries);
        if (!root) {
            ASSERT_GE(node->count, Tree::kMinEntries);
        }
        ASSERT_GE(node->level, 0);
        for (int i = 0; i < node->count; ++i) {
            const Tree::Entry& e = node->entries[i];
            if (node->level == 0) {
                ASSERT_EQ(e.child, nullptr);
                ASSERT_TRUE(values->emplace(e.value, e.rect).second) << "value " << e.value << " twice";
            } else {
                ASSERT_NE(e.child, nullptr);
                ASSERT_EQ(e.child->level, node->level - 1);
                ASSERT_TRUE(Same(e.rect, Tree::Cover(e.child))) << "an entry is not its child's cover";
                walk(e.child, false);
            }
        }
    };
    walk(tree.Root(), true);
}

std::vector<int> Found(const Tree& tree, const RTreeRect& query, int32_t* count = nullptr)
{
    std::vector<int> found;
    const int32_t met = tree.Search(query, [&](int v) {
        found.push_back(v);
        return true;
    });
    if (count) *count = met;
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<int> Scan(const std::map<int, RTreeRect>& model, const RTreeRect& query)
{
    std::vector<int> found;
    for (const auto& [v, r] : model)
        if (RTreeRect_Meets(query, r)) found.push_back(v);
    return found;
}

// The values of the leaf under root entry i, in entry order.
std::vector<int> Leaf(const Node* node)
{
    std::vector<int> values;
    for (int i = 0; i < node->count; ++i)
        values.push_back(node->entries[i].value);
    return values;
}

TEST(RTree, SevenDisjointBoxesSplitIntoTwoLeavesByTheQuadraticRules)
{
    Tree tree;
    for (int i = 0; i < 6; ++i)
        tree.Insert(Box(10.0f * static_cast<float>(i), 0), i + 1);
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.Root()->count, 6);
    tree.Insert(Box(60, 0), 7);
    // Seeds 0 and 60 (the most waste); 10 goes with 0; 50 wins the tie with
    // 20 by joining the smaller group; then 20, 40 (tie, smaller group), 30.
    const Node* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_EQ(Leaf(root->entries[0].child),
              (std::vector<int>{1, 2, 3, 4}));  // the node that split keeps seed 0's group
    EXPECT_EQ(Leaf(root->entries[1].child), (std::vector<int>{5, 6, 7}));
    EXPECT_TRUE(Same(root->entries[0].rect, RTreeRect{0, 0, 31, 1}));
    EXPECT_TRUE(Same(root->entries[1].rect, RTreeRect{40, 0, 61, 1}));
}

// Two layouts where a looser rule would split otherwise: seeds that tie on
// waste (the first pair wins), and growths that tie (the smaller group wins
// only when strictly smaller).
TEST(RTree, SplitTiesFollowTheFirstSeedsAndTheStrictlySmallerGroup)
{
    struct Case {
        float xy[7][2];
        std::vector<int> kept, moved;
    };
    const Case cases[] = {
        {{{60, 0}, {0, 0}, {20, 0}, {50, 20}, {60, 10}, {20, 20}, {10, 20}}, {1, 4, 5}, {2, 3, 6, 7}},
        {{{0, 20}, {10, 0}, {30, 10}, {10, 10}, {40, 10}, {20, 10}, {50, 0}}, {1, 3, 4, 5, 6}, {2, 7}},
    };
    for (const Case& c : cases) {
        Tree tree;
        for (int i = 0; i < 7; ++i)
            tree.Insert(Box(c.xy[i][0], c.xy[i][1]), i + 1);
        ASSERT_EQ(tree.Root()->count, 2);
        EXPECT_EQ(Leaf(tree.Root()->entries[0].child), c.kept);
        EXPECT_EQ(Leaf(tree.Root()->entries[1].child), c.moved);
    }
}

TEST(RTree, InsertionDescendsByLeastEnlargementThenSmallerArea)
{
    Tree tree;
    for (int i = 0; i < 7; ++i)
        tree.Insert(Box(10.0f * static_cast<float>(i), 0), i + 1);
    // Inside the first leaf's cover: no enlargement there.
    tree.Insert(Box(15, 0, 0, 0), 8);
    EXPECT_EQ(Leaf(tree.Root()->entries[0].child).back(), 8);
    // Between the leaves, nearer the second: less enlargement there.
    tree.Insert(Box(38, 0), 9);
    EXPECT_EQ(Leaf(tree.Root()->entries[1].child).back(), 9);
    // Growing either by the same area: the smaller leaf takes it.
    Tree ties;
    for (int i = 0; i < 7; ++i)
        ties.Insert(Box(10.0f * static_cast<float>(i), 0), i + 1);
    ties.Insert(Box(35.5f, 0, 0.0f, 1.0f), 10);  // widens [0,31] and [40,61] by 4.5 each
    EXPECT_EQ(Leaf(ties.Root()->entries[1].child).back(), 10);
}

TEST(RTree, AnUnderfullLeafDissolvesAndTheRootCollapses)
{
    Tree tree;
    for (int i = 0; i < 7; ++i)
        tree.Insert(Box(10.0f * static_cast<float>(i), 0), i + 1);
    const int32_t nodes = tree.NodesInUse();
    EXPECT_EQ(nodes, 3);
    EXPECT_FALSE(tree.Remove(Box(100, 100), 5));  // not under that rectangle
    EXPECT_TRUE(tree.Remove(Box(40, 0), 5));
    EXPECT_EQ(tree.Root()->level, 1);  // the second leaf keeps 2 entries
    EXPECT_TRUE(tree.Remove(Box(50, 0), 6));
    // The leaf left with 7 alone dissolved, 7 went back into the other leaf,
    // and the root with one child gave way to it.
    const Node* root = tree.Root();
    EXPECT_EQ(root->level, 0);
    EXPECT_EQ(Leaf(root), (std::vector<int>{1, 2, 3, 4, 7}));
    EXPECT_EQ(tree.NodesInUse(), 1);
}

TEST(RTree, ReleasedNodesAreReusedBeforeThePoolGrows)
{
    Tree tree(4);  // small pages, so that growth shows
    int32_t pages = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        for (int i = 0; i < 60; ++i)
            tree.Insert(Box(static_cast<float>(i % 8) * 3.0f, static_cast<float>(i / 8) * 3.0f), i);
        if (cycle == 0) pages = tree.PageCount();
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(tree.Remove(Box(static_cast<float>(i % 8) * 3.0f, static_cast<float>(i / 8) * 3.0f), i));
        EXPECT_EQ(tree.NodesInUse(), 1);
    }
    EXPECT_GT(pages, 1);
    EXPECT_EQ(tree.PageCount(), pages);
}

// A tree starts with a small page and doubles each next one up to its page
// size: a tree of a few entries takes little memory, a large one still fits
// its nodes, whatever the sizes of the pages they sit on.
TEST(RTree, PagesDoubleFromASmallFirstPageUpToThePageSize)
{
    const struct {
        int32_t pageSize;
        int entries;
    } cases[] = {{1024, 1}, {1024, 30}, {1024, 4000}, {64, 1500}, {4, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageSize << " nodes a page, " << c.entries << " entries");
        Tree tree(c.pageSize);
        for (int i = 0; i < c.entries; ++i)
            tree.Insert(Box(static_cast<float>(i % 64) * 2.0f, static_cast<float>(i / 64) * 2.0f), i);
        std::map<int, RTreeRect> values;
        int nodes = 0;
        CheckShape(tree, &values, &nodes);
        ASSERT_EQ(values.size(), static_cast<size_t>(c.entries));
        ASSERT_EQ(nodes, tree.NodesInUse());  // nothing was released: every node handed out is in the tree
        // The fewest pages of 16, 32, 64, ... nodes (none above the page size) that hold them.
        int32_t pages = 0, held = 0, size = 0;
        while (held < nodes) {
            size = std::min(pages == 0 ? 16 : size * 2, c.pageSize);
            held += size;
            ++pages;
        }
        EXPECT_EQ(tree.PageCount(), pages);
        for (int i = 0; i < c.entries; ++i)
            ASSERT_TRUE(tree.Remove(Box(static_cast<float>(i % 64) * 2.0f, static_cast<float>(i / 64) * 2.0f), i));
        EXPECT_EQ(tree.NodesInUse(), 1);
    }
}

TEST(RTree, PointBoxesAreFoundByRectanglesThatTouchThem)
{
    Tree tree;
    tree.Insert(RTreeRect{5, 5, 5, 5}, 1);
    tree.Insert(RTreeRect{7, 5, 7, 5}, 2);
    EXPECT_EQ(Found(tree, RTreeRect{5, 5, 5, 5}), (std::vector<int>{1}));
    EXPECT_EQ(Found(tree, RTreeRect{0, 0, 5, 5}), (std::vector<int>{1}));
    EXPECT_EQ(Found(tree, RTreeRect{5, 5, 7, 5}), (std::vector<int>{1, 2}));
    EXPECT_EQ(Found(tree, RTreeRect{5.01f, 0, 6.99f, 10}), (std::vector<int>{}));
    EXPECT_TRUE(tree.Remove(RTreeRect{5, 5, 5, 5}, 1));
}

TEST(RTree, ACallbackThatSaysStopEndsTheSearchAndIsCounted)
{
    Tree tree;
    for (int i = 0; i < 40; ++i)
        tree.Insert(Box(static_cast<float>(i), 0), i);
    int visits = 0;
    const int32_t met = tree.Search(RTreeRect{0, 0, 100, 1}, [&](int) { return ++visits < 3; });
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(met, 3);
    int32_t all = 0;
    EXPECT_EQ(Found(tree, RTreeRect{0, 0, 100, 1}, &all).size(), 40u);
    EXPECT_EQ(all, 40);
}

TEST(RTree, SegmentWalkCountsWholePixelsOfTheRectangle)
{
    Tree tree;
    tree.Insert(RTreeRect{10, 10, 20, 20}, 1);
    struct Case {
        float x1, y1, x2, y2;
        bool met;
    };
    const Case cases[] = {
        {0, 15, 30, 15, true},        // straight through
        {30, 15, 0, 15, true},        // the other way round
        {15, 0, 15, 30, true},        // vertical
        {15, 0, 15, 9.9f, false},     // vertical, short of the top
        {0, 0, 30, 30, true},         // diagonal
        {0, 25, 25, 0, true},         // the other diagonal
        {0, 5, 5, 0, false},          // before the corner
        {20.5f, 15, 30, 15, true},    // starts inside the last pixel column
        {21, 15, 30, 15, false},      // starts beyond it
        {0, 20.9f, 30, 20.9f, true},  // in the last pixel row
        {0, 21, 30, 21, false},       // below it
        {0, 0, 30, 6, false},         // passes above
        {5, 0, 25, 40, true},         // enters through the top
        {0, 18, 8, 30, false},        // ends before the left edge
    };
    for (const Case& c : cases) {
        int hits = 0;
        tree.SearchSegment(c.x1, c.y1, c.x2, c.y2, [&](int) { return ++hits > 0; });
        EXPECT_EQ(hits == 1, c.met) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

// Long random sequences: after every batch the shape holds every rule, the
// tree holds exactly the model's values with their rectangles, the pool
// counts the nodes the tree reaches, and searches agree with a scan.
TEST(RTree, RandomInsertsRemovalsAndUpdatesKeepTheTreeExact)
{
    testsupport::XorShift rng(0x5eed);
    auto coordinate = [&] { return static_cast<float>(rng.Below(2000)) / 4.0f; };
    auto randomRect = [&] {
        const float x = coordinate(), y = coordinate();
        // A quarter are points; the rest up to 60 wide and high.
        if (rng.Below(4) == 0) return RTreeRect{x, y, x, y};
        return RTreeRect{x, y, x + static_cast<float>(rng.Below(240)) / 4.0f,
                         y + static_cast<float>(rng.Below(240)) / 4.0f};
    };
    for (int run = 0; run < 4; ++run) {
        Tree tree;
        std::map<int, RTreeRect> model;
        int next = 1;
        for (int op = 0; op < 6000; ++op) {
            const uint32_t what = rng.Below(10);
            if (model.empty() || what < uint32_t(4 + run)) {  // later runs grow larger
                const RTreeRect r = randomRect();
                tree.Insert(r, next);
                model[next++] = r;
            } else {
                auto it = model.begin();
                std::advance(it, rng.Below(static_cast<uint32_t>(model.size())));
                if (what < 8) {
                    ASSERT_TRUE(tree.Remove(it->second, it->first));
                    if (what == 7) {
                        // An update: back in under a new rectangle.
                        it->second = randomRect();
                        tree.Insert(it->second, it->first);
                    } else {
                        model.erase(it);
                    }
                } else {
                    // Under the root's cover a value is always found.
                    ASSERT_TRUE(tree.Remove(Tree::Cover(tree.Root()), it->first));
                    model.erase(it);
                }
            }
            if (op % 97 == 0 || op == 5999) {
                std::map<int, RTreeRect> held;
                int nodes = 0;
                CheckShape(tree, &held, &nodes);
                ASSERT_EQ(held.size(), model.size());
                for (const auto& [v, r] : model)
                    ASSERT_TRUE(Same(held[v], r)) << "value " << v;
                ASSERT_EQ(nodes, tree.NodesInUse());
                for (int q = 0; q < 8; ++q) {
                    const RTreeRect query = randomRect();
                    int32_t met = 0;
                    ASSERT_EQ(Found(tree, query, &met), Scan(model, query));
                    ASSERT_EQ(met, static_cast<int32_t>(Scan(model, query).size()));
                }
            }
        }
        // Emptied again: a lone leaf root.
        while (!model.empty()) {
            ASSERT_TRUE(tree.Remove(model.begin()->second, model.begin()->first));
            model.erase(model.begin());
        }
        EXPECT_EQ(tree.Root()->level, 0);
        EXPECT_EQ(tree.Root()->count, 0);
        EXPECT_EQ(tree.NodesInUse(), 1);
    }
}

}  // namespace r_tree_test
}  // namespace
