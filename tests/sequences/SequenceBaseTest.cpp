// The family's base: change stamps from the one counter, Update at most once
// per counter value, collection of unreachable objects, and the 2D
// transform that evaluation builds its matrices with.
#include "SequenceTestUtil.h"

#include "core/WeakRef.h"
#include "graphics/Matrix.h"
#include "sequences/SequenceBase.h"

namespace {

// A container of one child that counts its Updates.
class CountingContainer : public CSequenceBaseClass {
public:
    // The base leaves kind 0 for the subclass; a kind of the family is
    // deleted when freed rather than pooled.
    CountingContainer() : kindAfterBase(objectKind) { objectKind = OBJECT_KIND_TRACK_EVAL_NODE; }

    int32_t kindAfterBase;
    CSequenceBaseClass* child = nullptr;
    int updates = 0;

    void Update() override
    {
        ++updates;
        TakeChildStamp(child, changeStamp);
    }
    bool Mark(uint32_t* bitmap, int bitmapSize) override
    {
        if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
        if (child != nullptr) GC_PushMark(child, false);
        return true;
    }
};

class SequenceBaseTest : public seqtest::SequenceWorldTest {};

TEST_F(SequenceBaseTest, ConstructionTakesOneStampEach)
{
    const int32_t before = g_SequenceBaseState.changeCounter;
    auto* a = new CountingContainer();
    auto* b = new CountingContainer();
    EXPECT_EQ(a->changeStamp, before);
    EXPECT_EQ(a->lastCheckedStamp, before);
    EXPECT_EQ(b->changeStamp, before + 1);
    EXPECT_EQ(g_SequenceBaseState.changeCounter, before + 2);
    EXPECT_EQ(a->kindAfterBase, 0) << "the subclass sets its own kind";
    EXPECT_GE(a->gcSlot, 0) << "registered with the collector";
    b->MarkChanged();
    EXPECT_EQ(b->changeStamp, before + 2);
    EXPECT_EQ(g_SequenceBaseState.changeCounter, before + 3);
}

TEST_F(SequenceBaseTest, UpdateRunsOncePerCounterValue)
{
    auto* container = new CountingContainer();
    auto* child = new CountingContainer();
    container->child = child;
    const int32_t seen = container->changeStamp;
    // Nothing below changed since the child's own construction stamp: the
    // container takes it over on its first look.
    EXPECT_TRUE(container->CheckChanged(seen));
    EXPECT_EQ(container->updates, 1);
    const int32_t settled = container->changeStamp;
    EXPECT_FALSE(container->CheckChanged(settled));
    EXPECT_EQ(container->updates, 1) << "the counter has not moved";

    child->MarkChanged();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(container->CheckChanged(settled));
    EXPECT_EQ(container->updates, 2) << "five questions, one Update";
    EXPECT_EQ(container->changeStamp, child->changeStamp);

    // A counter moved by an unrelated change runs Update again, and nothing new is found.
    const int32_t now = container->changeStamp;
    (new CountingContainer())->MarkChanged();
    EXPECT_FALSE(container->CheckChanged(now));
    EXPECT_EQ(container->updates, 3);
}

TEST_F(SequenceBaseTest, UnreachableObjectsAreCollected)
{
    auto* container = new CountingContainer();
    auto* child = new CountingContainer();
    container->child = child;
    GC_AddRoot(container);
    CWeakRef* watchChild = gctest::Watch(child);
    GC_CollectAll();
    EXPECT_EQ(watchChild->target, child) << "reachable through its container";
    GC_RemoveRoot(container);
    GC_CollectAll();
    EXPECT_EQ(watchChild->target, nullptr);
}

TEST(Matrix2D, HandComputedPoints)
{
    struct Case {
        float x, y, sx, sy, angle, ox, oy;
        float px, py, ex, ey;
    };
    const Case cases[] = {
        // position (10, 20), scale 2, a quarter turn, origin (1, 0)
        {10, 20, 2, 2, 90, 1, 0, 1, 0, 10, 20},
        {10, 20, 2, 2, 90, 1, 0, 2, 0, 10, 18},
        {10, 20, 2, 2, 90, 1, 0, 1, 1, 12, 20},
        // no rotation: the origin moves first, then the scale, then the position
        {5, 6, 3, 0.5f, 0, 2, 4, 2, 4, 5, 6},
        {5, 6, 3, 0.5f, 0, 2, 4, 3, 8, 8, 8},
        // a half turn mirrors through the position
        {0, 0, 1, 1, 180, 0, 0, 1, 2, -1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point (" << c.px << ", " << c.py << ") angle " << c.angle);
        float m[16];
        Matrix_Identity(m);
        Matrix_ApplyTransform2D(m, c.x, c.y, c.sx, c.sy, c.angle, c.ox, c.oy);
        float out[3];
        Matrix_TransformPoint(m, c.px, c.py, 0.0f, out);
        EXPECT_NEAR(out[0], c.ex, 1e-4);
        EXPECT_NEAR(out[1], c.ey, 1e-4);
    }
    // The transform is applied after what the matrix held.
    float m[16];
    Matrix_Identity(m);
    m[12] = 100.0f;
    Matrix_ApplyTransform2D(m, 0, 0, 2, 2, 0, 0, 0);
    float out[3];
    Matrix_TransformPoint(m, 1.0f, 1.0f, 0.0f, out);
    EXPECT_NEAR(out[0], 202.0f, 1e-4) << "M x (transform): the old translation is scaled too";
    EXPECT_NEAR(out[1], 2.0f, 1e-4);
}

}  // namespace
