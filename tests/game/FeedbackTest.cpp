// The feedback shapes a wall leaves (passed, reminder, wrong), the trail
// copies and popups of a passed shape, and the marker's after-images, run in
// the packed game frame by frame.
#include "PlayFixture.h"

namespace {

using namespace kiln::game;
using kiln::test::PlayFixture;

// Shape makes a 4-sided shape of size 100 at angle 90, at the given position, and sets its correct
// and points. Clear removes every shape, trail copy and score popup, then steps once, so each case
// starts with none of the three objects.
class FeedbackTest : public PlayFixture {
protected:
    CInstance* Shape(const RValue& correct, double points = 0, double x = 640, double y = 200)
    {
        CInstance* shape = Create(kObj_oShapeGet, x, y);
        // This returns null when the create fails; every caller asserts on it.
        if (shape == nullptr) return nullptr;
        Set(shape, var::num, RValue_Real(4));
        Set(shape, var::size, RValue_Real(100));
        Set(shape, var::angle, RValue_Real(90));
        Set(shape, var::correct, correct);
        Set(shape, var::points, RValue_Real(points));
        return shape;
    }
    void Clear()
    {
        for (int32_t object : {kObj_oShapeGet, kObj_oShapeAfter, kObj_oScore})
            DestroyAll(Controller(), Controller(), object);
        Step();
    }
};

TEST_F(FeedbackTest, CorrectSelectsTheAnimationInEveryDrawnFrame)
{
    enum Kind {
        kPassed,
        kReminder,
        kWrong
    };
    // Values near -1, including -0.999999, select the reminder; false, 0 and 0.5 select wrong.
    // Both true and 1 select passed.
    const struct {
        RValue correct;
        Kind kind;
    } cases[] = {
        {RValue_Bool(true), kPassed},        {RValue_Real(1), kPassed}, {RValue_Real(-1), kReminder},
        {RValue_Bool(false), kWrong},        {RValue_Real(0), kWrong},  {RValue_Real(0.5), kWrong},
        {RValue_Real(-0.999999), kReminder},
    };
    for (const auto& c : cases) {
        Clear();
        CInstance* shape = Shape(c.correct);
        ASSERT_NE(shape, nullptr);
        // A single Step is one drawn frame: passed adds 0.03 to percent and one trail copy,
        // reminder adds 0.05 to percentMove and arms alarm 5, and wrong adds 0.02 to percent
        // without moving.
        Step();
        SCOPED_TRACE(Number(c.correct));
        switch (c.kind) {
        case kPassed:
            EXPECT_NEAR(Num(shape, var::percent), 0.03, 1e-12);
            EXPECT_EQ(Count(kObj_oShapeAfter), 1) << "one trail copy per drawn frame";
            break;
        case kReminder:
            EXPECT_EQ(Num(shape, var::percent), 0);
            EXPECT_NEAR(Num(shape, var::percentMove), 0.05, 1e-12);
            EXPECT_EQ(Builtin(shape, var::alarm), 5) << "the first Draw arms the pulse";
            EXPECT_EQ(Count(kObj_oShapeAfter), 0);
            break;
        case kWrong:
            EXPECT_NEAR(Num(shape, var::percent), 0.02, 1e-12);
            EXPECT_EQ(Builtin(shape, var::x), 640) << "the wrong animation never moves";
            EXPECT_EQ(Count(kObj_oShapeAfter), 0);
            break;
        }
    }
}

TEST_F(FeedbackTest, APassedShapeLeavesATrailThenScoresWithAPopupWhileTheMarkerExists)
{
    for (bool marker : {true, false}) {
        SCOPED_TRACE(marker ? "with the marker" : "without it");
        Clear();
        // The player is destroyed, so in the marker case only the marker created here exists, and
        // in the other case none does.
        DestroyAll(Controller(), Controller(), kObj_oPlayer);
        if (marker) {
            ASSERT_NE(CreateMarker(300, 500), nullptr);
        }
        SetGlobal(var::score, RValue_Real(1000));
        CInstance* shape = Shape(RValue_Bool(true), 120);
        ASSERT_NE(shape, nullptr);
        const int32_t id = shape->id;
        for (int frame = 1; frame <= 33; ++frame) {
            Step();
            ASSERT_TRUE(Exists(id)) << frame;
            // One trail copy is added per frame, and copies end after their tenth Draw, so the
            // count levels off at 10. For example, frame 5 gives 5 and frame 15 gives min(15, 10)
            // = 10.
            EXPECT_EQ(Count(kObj_oShapeAfter), std::min(frame, 10)) << frame;
        }
        EXPECT_EQ(Global(var::score), 1000) << "points come only at the end";
        // Trails sit at the depth the shape's layer value gives: -1 on its dynamic layer.
        CInstance* trail = Object_FindFirstInstance(kObj_oShapeAfter);
        ASSERT_NE(trail, nullptr);
        EXPECT_EQ(Builtin(trail, var::depth), -1);
        Value segments;
        GetSelf(trail, var::shapeArray, segments);
        EXPECT_EQ(Length(segments), 4) << "one segment per side";

        Step();
        EXPECT_FALSE(Exists(id)) << "the 34th Draw ends the shape";
        // Marked, not yet removed: its last position is still there to read.
        ASSERT_EQ(Instance_FindById(id), shape);
        const double x = Builtin(shape, var::x), y = Builtin(shape, var::y);
        // The popup is looked up only when one exists, so the no-marker case compares against
        // null.
        CInstance* popup = Count(kObj_oScore) > 0 ? Object_FindFirstInstance(kObj_oScore) : nullptr;
        if (marker) {
            // The score is 1000 + 120 = 1120. The popup reads "+120" and sits at the shape's last
            // x, 20 above its last y.
            EXPECT_EQ(Global(var::score), 1120);
            ASSERT_NE(popup, nullptr);
            Value amount;
            GetSelf(popup, var::amount, amount);
            EXPECT_STREQ(RValue_GetCString(&amount.v), "+120");
            EXPECT_EQ(Builtin(popup, var::depth), -10000);
            EXPECT_NEAR(Builtin(popup, var::y), y - 20, 1e-3);
            EXPECT_NEAR(Builtin(popup, var::x), x, 1e-3);
        } else {
            EXPECT_EQ(Global(var::score), 1000);
            EXPECT_EQ(popup, nullptr);
            EXPECT_EQ(x, 640) << "without a marker the shape stays put";
        }
    }
}

TEST_F(FeedbackTest, TheReminderTravelsToTheCentreAndReleasesWallsWhenItEnds)
{
    // tempStop is set before the shape exists and must stay true on every frame the reminder
    // lives. The 400-frame cap makes a reminder that never ends fail rather than hang.
    Set(Controller(), var::tempStop, RValue_Bool(true));
    CInstance* shape = Shape(RValue_Real(-1), 0, 200, 150);
    ASSERT_NE(shape, nullptr);
    const int32_t id = shape->id;
    int frames = 0;
    double x = 0, y = 0;
    while (Exists(id) && frames < 400) {
        x = Builtin(shape, var::x);
        y = Builtin(shape, var::y);
        Value held;
        GetSelf(Controller(), var::tempStop, held);
        ASSERT_TRUE(Truth(held)) << "walls stay held while the reminder runs, frame " << frames;
        Step();
        ++frames;
    }
    EXPECT_FALSE(Exists(id));
    // 20 pulses of 5 steps, then 20 Draws with percent growing by 0.05.
    EXPECT_GE(frames, 115);
    EXPECT_LE(frames, 125);
    // The shape started at (200, 150) and must end within half a pixel of (640, 360).
    EXPECT_NEAR(x, 640, 0.5);
    EXPECT_NEAR(y, 360, 0.5);
    Value held;
    GetSelf(Controller(), var::tempStop, held);
    EXPECT_FALSE(Truth(held));
}

TEST_F(FeedbackTest, AWrongShapeEndsInItsFiftiethDrawWithoutScoreOrTrail)
{
    // A nonzero score and points of 50 show that a wrong shape adds nothing.
    SetGlobal(var::score, RValue_Real(7));
    CInstance* shape = Shape(RValue_Bool(false), 50);
    ASSERT_NE(shape, nullptr);
    const int32_t id = shape->id;
    // After 49 Steps the shape still exists; the 50th ends it.
    Step(49);
    ASSERT_TRUE(Exists(id));
    Step();
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(Global(var::score), 7);
    EXPECT_EQ(Count(kObj_oScore), 0);
    EXPECT_EQ(Count(kObj_oShapeAfter), 0);
}

TEST_F(FeedbackTest, PopupsCopiesAndAfterImagesFadeAndEnd)
{
    CInstance* popup = Create(kObj_oScore, 100, 100);
    CInstance* copy = Create(kObj_oShapeAfter, 100, 100, -1);
    CInstance* after = Create(kObj_oAfter, 100, 100, 0);
    ASSERT_TRUE(popup && copy && after);
    const int32_t ids[] = {popup->id, copy->id, after->id};
    {
        // Let go before the steps: a value held here is no root, and the
        // copy's list is collected once the copy has ended.
        Value empty;
        GetSelf(copy, var::shapeArray, empty);
        EXPECT_EQ(Length(empty), 0) << "a copy draws nothing until its shape hands it a list";
    }
    // After nine Steps both the copy and the after-image read 0.1. This fits a fall of 0.1 per
    // frame from 1, so the tenth frame ends them.
    Step(9);
    EXPECT_NEAR(Builtin(copy, var::image_alpha), 0.1, 1e-5);
    EXPECT_NEAR(Builtin(after, var::image_alpha), 0.1, 1e-5);
    Step();
    EXPECT_FALSE(Exists(ids[1])) << "the tenth Draw ends a copy";
    EXPECT_FALSE(Exists(ids[2])) << "the tenth Step ends an after-image";
    ASSERT_TRUE(Exists(ids[0]));
    // At twelve Steps in all the popup reads 0.52. That, and being gone in its 25th Step, both fit
    // a fall of 0.04 per Step from 1.
    Step(2);
    EXPECT_NEAR(Builtin(popup, var::image_alpha), 0.52, 1e-5);
    // Twenty-four Steps in all: the alpha is not yet 0, so the popup must still exist.
    Step(12);
    ASSERT_TRUE(Exists(ids[0]));
    // A popup whose alpha has reached 0 is gone: nothing is left running invisibly.
    Step();
    EXPECT_FALSE(Exists(ids[0])) << "destroyed in its 25th Step";
}

}  // namespace
