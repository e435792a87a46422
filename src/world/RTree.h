// A two-dimensional R-tree over float rectangles (at most 6, at least 2
// entries per node, quadratic split), the index of the collision tree.
//
// The order in which a search meets entries is observable (it is the order
// in which Collision events are found), and that order follows from the
// tree's shape, so every choice below is deterministic and fixed: the
// descent by least enlargement, the seeds and the assignment of the split,
// the removal that dissolves an underfull node and inserts its entries again,
// and the collapse of a root left with one child.
//
// Nodes come from pages of a pool; a released node is reused before a new
// page is added, and no page goes back to the allocator before the tree is
// destroyed. Nothing here allocates per search. The first page is small and
// each next one twice the last, up to the tree's page size: a room's tree is
// made afresh at every room change and game load, most of them for a few
// instances.
#pragma once
#include "core/MemoryManager.h"

#include <cstdint>
#include <cstring>

// min never above max; a point has min = max.
struct RTreeRect {
    float minX, minY, maxX, maxY;
};

inline RTreeRect RTreeRect_Combine(const RTreeRect& a, const RTreeRect& b)
{
    return RTreeRect{a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
                     a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
}

inline float RTreeRect_Area(const RTreeRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }

// Closed intervals: rectangles that only touch meet.
inline bool RTreeRect_Meets(const RTreeRect& query, const RTreeRect& entry)
{
    return !(query.minX > entry.maxX || query.maxX < entry.minX || query.minY > entry.maxY || query.maxY < entry.minY);
}

template <typename T>
class RTree {
public:
    static constexpr int32_t kMaxEntries = 6;
    static constexpr int32_t kMinEntries = 2;

    struct Node;
    // Entries of internal nodes point to a child; entries of leaves hold a value.
    struct Entry {
        RTreeRect rect;
        Node* child;
        T value;
    };
    struct Node {
        int32_t count;  // entries in use
        int32_t level;  // 0 for a leaf; -1 fresh from the pool
        Entry entries[kMaxEntries];
    };

    static constexpr int32_t kFirstPageNodes = 16;

    // nodesPerPage: the size of the largest page.
    explicit RTree(int32_t nodesPerPage = 1024) : m_nodesPerPage(nodesPerPage < 1 ? 1 : nodesPerPage)
    {
        AddPage();
        m_root = Acquire();
        m_root->level = 0;
    }
    virtual ~RTree()
    {
        for (int32_t i = 0; i < m_pageCount; ++i)
            MemoryManager::Free(m_pages[i]);
        MemoryManager::Free(m_pages);
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    const Node* Root() const { return m_root; }
    // Nodes handed out and not released (the root included).
    int32_t NodesInUse() const { return m_nodesInUse; }
    int32_t PageCount() const { return m_pageCount; }

    // Adds an entry at a level: a value at level 0, or a subtree (the entries
    // of a dissolved node) at its own level.
    void Insert(const RTreeRect& rect, T value) { InsertAt(Entry{rect, nullptr, value}, 0); }

    // Removes the leaf entry of the value, looking only under entries that
    // meet the rectangle; false when none was found there.
    bool Remove(const RTreeRect& rect, T value)
    {
        Node* reinsert[kMaxDepth];
        int32_t reinsertCount = 0;
        if (!RemoveUnder(m_root, rect, value, reinsert, &reinsertCount)) return false;
        // Head first: the node pushed last (the highest) goes in first.
        for (int32_t i = reinsertCount - 1; i >= 0; --i) {
            Node* node = reinsert[i];
            for (int32_t e = 0; e < node->count; ++e)
                InsertAt(node->entries[e], node->level);
            Release(node);
        }
        if (m_root->count == 1 && m_root->level > 0) {
            Node* old = m_root;
            m_root = old->entries[0].child;
            Release(old);
        }
        return true;
    }

    // Calls visit(value) for every leaf entry meeting the rectangle, in the
    // order of the tree; a false result ends the search at once. The number
    // of leaf entries met, the one that ended the search included.
    template <typename Visit>
    int32_t Search(const RTreeRect& rect, Visit&& visit) const
    {
        int32_t met = 0;
        SearchNode(m_root, rect, visit, &met);
        return met;
    }

    // The same for the entries a segment passes (the walk of the line
    // queries; its rectangle test counts whole pixels, see SegmentMeets).
    template <typename Visit>
    int32_t SearchSegment(float x1, float y1, float x2, float y2, Visit&& visit) const
    {
        Segment s = x1 <= x2 ? Segment{x1, y1, x2, y2} : Segment{x2, y2, x1, y1};
        int32_t met = 0;
        SearchSegmentNode(m_root, s, visit, &met);
        return met;
    }

    // The smallest rectangle holding every entry of the node.
    static RTreeRect Cover(const Node* node)
    {
        RTreeRect r = node->entries[0].rect;
        for (int32_t i = 1; i < node->count; ++i)
            r = RTreeRect_Combine(r, node->entries[i].rect);
        return r;
    }

private:
    // With at least 2 entries per node, 2^31 entries fit in 32 levels.
    static constexpr int32_t kMaxDepth = 64;

    struct Segment {
        float x1, y1, x2, y2;  // x1 <= x2
    };

    // ---- the node pool

    void AddPage()
    {
        const int32_t wanted = m_pageCount == 0 ? kFirstPageNodes : m_lastPageNodes * 2;
        m_lastPageNodes = wanted < m_nodesPerPage ? wanted : m_nodesPerPage;
        const uint64_t pageBytes = static_cast<uint64_t>(m_lastPageNodes) * sizeof(Node);
        auto* page = static_cast<Node*>(MemoryManager::Alloc(pageBytes, __FILE__, __LINE__, true));
        MemoryManager::ReAllocInto(m_pages, static_cast<uint64_t>(m_pageCount + 1) * sizeof(Node*), __FILE__, __LINE__);
        m_pages[m_pageCount++] = page;
        m_usedInLastPage = 0;
    }

    Node* Acquire()
    {
        Node* node;
        if (m_free != nullptr) {
            node = m_free;
            std::memcpy(&m_free, static_cast<void*>(node), sizeof(Node*));
        } else {
            if (m_usedInLastPage == m_lastPageNodes) AddPage();
            node = &m_pages[m_pageCount - 1][m_usedInLastPage++];
        }
        node->count = 0;
        node->level = -1;
        ++m_nodesInUse;
        return node;
    }

    // A released node's first word holds the next released node.
    void Release(Node* node)
    {
        std::memcpy(static_cast<void*>(node), &m_free, sizeof(Node*));
        m_free = node;
        --m_nodesInUse;
    }

    // ---- insertion

    void InsertAt(const Entry& entry, int32_t level)
    {
        Node* sibling = InsertInto(m_root, entry, level);
        if (sibling == nullptr) return;
        Node* root = Acquire();
        root->level = m_root->level + 1;
        root->entries[0] = Entry{Cover(m_root), m_root, T{}};
        root->entries[1] = Entry{Cover(sibling), sibling, T{}};
        root->count = 2;
        m_root = root;
    }

    // The new sibling when the node split, else null.
    Node* InsertInto(Node* node, const Entry& entry, int32_t level)
    {
        if (node->level > level) {
            const int32_t i = ChooseChild(node, entry.rect);
            Entry& chosen = node->entries[i];
            Node* split = InsertInto(chosen.child, entry, level);
            if (split == nullptr) {
                chosen.rect = RTreeRect_Combine(chosen.rect, entry.rect);
                return nullptr;
            }
            chosen.rect = Cover(chosen.child);
            return AddEntry(node, Entry{Cover(split), split, T{}});
        }
        return AddEntry(node, entry);
    }

    Node* AddEntry(Node* node, const Entry& entry)
    {
        if (node->count < kMaxEntries) {
            node->entries[node->count++] = entry;
            return nullptr;
        }
        return Split(node, entry);
    }

    // Least enlargement; then the smaller area; then the earlier entry.
    static int32_t ChooseChild(const Node* node, const RTreeRect& rect)
    {
        int32_t best = 0;
        float bestGrowth = 0.0f;
        float bestArea = 0.0f;
        for (int32_t i = 0; i < node->count; ++i) {
            const RTreeRect& r = node->entries[i].rect;
            const float area = RTreeRect_Area(r);
            const float growth = RTreeRect_Area(RTreeRect_Combine(r, rect)) - area;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        return best;
    }

    // ---- the quadratic split

    struct Partition {
        static constexpr int32_t kTotal = kMaxEntries + 1;
        Entry buffer[kTotal];
        int32_t group[kTotal];  // -1 unassigned
        RTreeRect cover[2] = {};  // read only once its group has an entry, which the compiler cannot see
        float area[2];
        int32_t count[2];
    };

    static void Assign(Partition& p, int32_t index, int32_t group)
    {
        p.group[index] = group;
        p.cover[group] =
            p.count[group] == 0 ? p.buffer[index].rect : RTreeRect_Combine(p.buffer[index].rect, p.cover[group]);
        p.area[group] = RTreeRect_Area(p.cover[group]);
        ++p.count[group];
    }

    Node* Split(Node* node, const Entry& incoming)
    {
        constexpr int32_t kTotal = Partition::kTotal;
        Partition p;
        for (int32_t i = 0; i < kMaxEntries; ++i)
            p.buffer[i] = node->entries[i];
        p.buffer[kMaxEntries] = incoming;
        RTreeRect all = p.buffer[0].rect;
        for (int32_t i = 1; i < kTotal; ++i)
            all = RTreeRect_Combine(all, p.buffer[i].rect);
        const float allArea = RTreeRect_Area(all);
        for (int32_t i = 0; i < kTotal; ++i)
            p.group[i] = -1;
        p.count[0] = p.count[1] = 0;
        p.area[0] = p.area[1] = 0.0f;
        node->count = 0;

        // Seeds: the pair that would waste the most area together.
        float areas[kTotal];
        for (int32_t i = 0; i < kTotal; ++i)
            areas[i] = RTreeRect_Area(p.buffer[i].rect);
        float worst = -allArea - 1.0f;
        int32_t seed0 = 0, seed1 = 1;
        for (int32_t i = 0; i < kTotal - 1; ++i) {
            for (int32_t j = i + 1; j < kTotal; ++j) {
                const float waste =
                    RTreeRect_Area(RTreeRect_Combine(p.buffer[i].rect, p.buffer[j].rect)) - areas[i] - areas[j];
                if (waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        }
        Assign(p, seed0, 0);
        Assign(p, seed1, 1);

        constexpr int32_t kGroupLimit = kTotal - kMinEntries;
        while (p.count[0] + p.count[1] < kTotal && p.count[0] < kGroupLimit && p.count[1] < kGroupLimit) {
            float biggest = -1.0f;
            int32_t chosen = -1, chosenGroup = 0;
            for (int32_t i = 0; i < kTotal; ++i) {
                if (p.group[i] != -1) continue;
                const RTreeRect& r = p.buffer[i].rect;
                const float growth0 = RTreeRect_Area(RTreeRect_Combine(r, p.cover[0])) - p.area[0];
                const float growth1 = RTreeRect_Area(RTreeRect_Combine(r, p.cover[1])) - p.area[1];
                float diff = growth1 - growth0;
                int32_t group = 0;
                if (diff < 0.0f) {
                    group = 1;
                    diff = -diff;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = group;
                } else if (diff == biggest && p.count[group] < p.count[chosenGroup]) {
                    chosen = i;
                    chosenGroup = group;
                }
            }
            if (chosen < 0) break;  // only NaN rectangles left: the rest go below
            Assign(p, chosen, chosenGroup);
        }
        if (p.count[0] + p.count[1] < kTotal) {
            const int32_t group = p.count[0] >= kGroupLimit ? 1 : 0;
            for (int32_t i = 0; i < kTotal; ++i)
                if (p.group[i] == -1) Assign(p, i, group);
        }

        Node* sibling = Acquire();
        sibling->level = node->level;
        for (int32_t i = 0; i < kTotal; ++i) {
            Node* into = p.group[i] == 0 ? node : sibling;
            into->entries[into->count++] = p.buffer[i];
        }
        return sibling;
    }

    // ---- removal

    // Drops entry i: the last entry takes its slot.
    static void Drop(Node* node, int32_t i) { node->entries[i] = node->entries[--node->count]; }

    bool RemoveUnder(Node* node, const RTreeRect& rect, T value, Node** reinsert, int32_t* reinsertCount)
    {
        if (node->level > 0) {
            for (int32_t i = 0; i < node->count; ++i) {
                Entry& entry = node->entries[i];
                if (!RTreeRect_Meets(rect, entry.rect)) continue;
                if (!RemoveUnder(entry.child, rect, value, reinsert, reinsertCount)) continue;
                if (entry.child->count >= kMinEntries) {
                    entry.rect = Cover(entry.child);
                } else {
                    reinsert[(*reinsertCount)++] = entry.child;
                    Drop(node, i);
                }
                return true;
            }
            return false;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            if (node->entries[i].value == value) {
                Drop(node, i);
                return true;
            }
        }
        return false;
    }

    // ---- searches

    template <typename Visit>
    static bool SearchNode(const Node* node, const RTreeRect& rect, Visit& visit, int32_t* met)
    {
        if (node->level > 0) {
            for (int32_t i = 0; i < node->count; ++i)
                if (RTreeRect_Meets(rect, node->entries[i].rect) &&
                    !SearchNode(node->entries[i].child, rect, visit, met))
                    return false;
            return true;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            if (!RTreeRect_Meets(rect, node->entries[i].rect)) continue;
            ++*met;
            if (!visit(node->entries[i].value)) return false;
        }
        return true;
    }

    // The segment's y where x is clipped to the rectangle; a vertical
    // segment keeps its own ends.
    static float YAt(const Segment& s, float x, float ownY)
    {
        if (s.x2 == s.x1) return ownY;
        return s.y1 + (x - s.x1) * (s.y2 - s.y1) / (s.x2 - s.x1);
    }

    static bool SegmentMeets(const Segment& s, const RTreeRect& r)
    {
        const float low = s.y1 < s.y2 ? s.y1 : s.y2;
        const float high = s.y1 < s.y2 ? s.y2 : s.y1;
        if (s.x1 >= r.maxX + 1.0f || s.x2 < r.minX || low >= r.maxY + 1.0f || r.minY > high) return false;
        const float startX = s.x1 > r.minX ? s.x1 : r.minX;
        const float ys = startX == s.x1 ? s.y1 : YAt(s, startX, s.y1);
        const float ye = s.x2 > r.maxX ? YAt(s, r.maxX, s.y2) : s.y2;
        if (ys < r.minY && ye < r.minY) return false;
        if (ys >= r.maxY + 1.0f && ye >= r.maxY + 1.0f) return false;
        return true;
    }

    template <typename Visit>
    static bool SearchSegmentNode(const Node* node, const Segment& s, Visit& visit, int32_t* met)
    {
        for (int32_t i = 0; i < node->count; ++i) {
            const Entry& entry = node->entries[i];
            if (!SegmentMeets(s, entry.rect)) continue;
            if (node->level > 0) {
                if (!SearchSegmentNode(entry.child, s, visit, met)) return false;
            } else {
                ++*met;
                if (!visit(entry.value)) return false;
            }
        }
        return true;
    }

    Node* m_root = nullptr;
    Node** m_pages = nullptr;  // the page table
    Node* m_free = nullptr;
    int32_t m_nodesPerPage;
    int32_t m_lastPageNodes = 0;
    int32_t m_pageCount = 0;
    int32_t m_usedInLastPage = 0;
    int32_t m_nodesInUse = 0;
};
