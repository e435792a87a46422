// The HUD in the packed game: its zero-padded numbers, the countdown that
// refills the lives and releases the marker, the game-over sequence that
// resets for the next game, and "READY" or "GAME OVER" by the counter's
// parity.
#include "PlayFixture.h"

#include <algorithm>

namespace {

using namespace kiln::game;
using kiln::test::PlayFixture;

// Drawn searches s_texts. DrawFrame clears s_texts right before its Step, so after DrawFrame,
// Drawn sees only that one frame's texts.
class HudTest : public PlayFixture {
protected:
    bool Drawn(const std::string& text) const
    {
        return std::find(s_texts.begin(), s_texts.end(), text) != s_texts.end();
    }
    void SetBest(double normal, double hard)
    {
        Value best(RValue_Undefined());
        // The best scores array holds NORMAL's best at index 0 and HARD's at index 1.
        NewArray(nullptr, nullptr, best, RValue_Real(normal), RValue_Real(hard));
        SetGlobal(var::hiScore, best);
    }
    // The title gone: the play HUD is drawn, with NORMAL's best.
    void Playing()
    {
        Set(Hud(), var::hiScoreView, RValue_Real(0));
        Set(Controller(), var::title, RValue_Bool(false));
        Set(Controller(), var::titleAlpha, RValue_Real(0));
    }
    // One frame's texts.
    void DrawFrame()
    {
        s_texts.clear();
        Step();
    }
};

TEST_F(HudTest, NumbersArePaddedWithZerosToAMinimumWidth)
{
    // Numbers are padded with zeros, never cut: NORMAL, HARD and HIGH take five digits and SCORE
    // four. For example, 980 becomes "0980", while 123456 keeps all six digits.
    const struct {
        double normal, hard, score;
        const char *normalText, *hardText, *scoreText, *highText;
    } cases[] = {
        {0, 120, 0, "NORMAL HI-SCORE\n  00000", "HARD HI-SCORE\n00120", "SCORE\n  0000", "HIGH SCORE\n00120"},
        {12345, 123456, 12345, "NORMAL HI-SCORE\n  12345", "HARD HI-SCORE\n123456", "SCORE\n  12345",
         "HIGH SCORE\n123456"},
        {7, 99999, 980, "NORMAL HI-SCORE\n  00007", "HARD HI-SCORE\n99999", "SCORE\n  0980", "HIGH SCORE\n99999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scoreText);
        SetBest(c.normal, c.hard);
        SetGlobal(var::score, RValue_Real(c.score));
        // With the title shown at full alpha, only the title's two best scores are drawn.
        Set(Controller(), var::title, RValue_Bool(true));
        Set(Controller(), var::titleAlpha, RValue_Real(1));
        DrawFrame();
        EXPECT_TRUE(Drawn(c.normalText));
        EXPECT_TRUE(Drawn(c.hardText));
        EXPECT_FALSE(Drawn(c.scoreText)) << "the play HUD waits until the title fades";

        Playing();
        // hiScoreView 1 makes HIGH SCORE show HARD's best, as the 120 in the first case shows.
        Set(Hud(), var::hiScoreView, RValue_Real(1));
        DrawFrame();
        EXPECT_TRUE(Drawn(c.scoreText));
        EXPECT_TRUE(Drawn(c.highText));
        EXPECT_FALSE(Drawn(c.normalText)) << "the title's best scores go with the title";
    }
}

TEST_F(HudTest, TheCountdownRefillsLivesReleasesTheMarkerAndShowsReady)
{
    Playing();
    SetGlobal(var::lives, RValue_Real(0));
    CInstance* marker = CreateMarker(640, 784);
    ASSERT_NE(marker, nullptr);
    // Alarm 0 set to 15 makes each countdown tick 15 Steps: the loop's Step(14) plus the single
    // Step in DrawFrame.
    SetAlarm(Hud(), 0, 15);
    s_sounds.clear();
    for (int tick = 1; tick <= 8; ++tick) {
        Step(14);
        // Just before a tick's fifteenth Step, start still holds the last value; the count runs
        // from 8 down to 0.
        EXPECT_EQ(Num(Hud(), var::start), 8 - (tick - 1)) << tick;
        DrawFrame();
        EXPECT_EQ(Num(Hud(), var::start), 8 - tick) << tick;
        // Starting from 0 lives, tick 3 gives 3 and tick 7 gives min(7, 6) = 6.
        EXPECT_EQ(Global(var::lives), std::min(tick, 6)) << "one life back per tick, never above 6";
        // Odd counts show the text; walls have not begun, so it is "READY".
        EXPECT_EQ(Drawn("READY"), tick % 2 == 1) << tick;
        EXPECT_FALSE(Drawn("GAME OVER"));
        Value locked;
        GetSelf(marker, var::locked, locked);
        EXPECT_EQ(Truth(locked), tick < 8) << "released when the count ends";
    }
    EXPECT_EQ(std::count(s_sounds.begin(), s_sounds.end(), 2), 1) << "sound 2 once, at the end";
    // The controller's alarm 1 was armed with 60 and lowered once in the same stage.
    EXPECT_EQ(AlarmOf(Controller(), 1), 59);
    Step();
    EXPECT_EQ(AlarmOf(Hud(), 0), -1) << "the countdown does not re-arm itself";
}

TEST_F(HudTest, TheGameOverSequenceShowsGameOverAndResetsForTheNextGame)
{
    Playing();
    SetGlobal(var::lives, RValue_Real(0));
    SetGlobal(var::score, RValue_Real(500));
    CInstance* marker = CreateMarker(640, 900);
    ASSERT_NE(marker, nullptr);
    // The marker is unlocked and falling at vsp 12, and the controller's start is true. This is
    // the state the reset must undo.
    Set(marker, var::locked, RValue_Bool(false));
    Set(marker, var::vsp, RValue_Real(12));
    Set(Controller(), var::start, RValue_Bool(true));
    Set(Controller(), var::newrecord, RValue_Bool(true));
    Set(Hud(), var::start, RValue_Real(6));
    // Alarm 1 set to 30 makes each game-over tick 30 Steps: Step(29) plus the single Step in
    // DrawFrame.
    SetAlarm(Hud(), 1, 30);
    Value colour;
    GetSelf(Controller(), var::currentColor, colour);
    s_sounds.clear();
    for (int tick = 1; tick <= 5; ++tick) {
        Step(29);
        DrawFrame();
        EXPECT_EQ(Num(Hud(), var::start), 6 - tick);
        EXPECT_EQ(Drawn("GAME OVER"), tick % 2 == 1) << "walls were running: GAME OVER, tick " << tick;
        EXPECT_FALSE(Drawn("READY"));
    }
    // Five ticks take start from 6 to 1 and leave the score alone; the sixth tick below does the
    // reset.
    EXPECT_EQ(Global(var::score), 500);
    Step(30);
    // The reset sets start back to 8, the score to 0, and both controller flags to false. It
    // copies the old currentColor into lastColor and locks the marker at (640, 424) with vsp -10.
    // It arms alarm 0 with 30 and plays only sound 8.
    EXPECT_EQ(Num(Hud(), var::start), 8);
    EXPECT_EQ(Global(var::score), 0);
    EXPECT_EQ(Global(var::lives), 0) << "lives come back with the countdown, not here";
    Value value;
    GetSelf(Controller(), var::start, value);
    EXPECT_FALSE(Truth(value));
    GetSelf(Controller(), var::newrecord, value);
    EXPECT_FALSE(Truth(value));
    GetSelf(Controller(), var::lastColor, value);
    EXPECT_EQ(Number(value), Number(colour));
    GetSelf(marker, var::locked, value);
    EXPECT_TRUE(Truth(value));
    EXPECT_EQ(Num(marker, var::vsp), -10);
    GetSelf(marker, var::lock, value);
    ASSERT_EQ(Length(value), 2);
    EXPECT_EQ(Number(Element(value, 0)), 640);
    EXPECT_EQ(Number(Element(value, 1)), 424);
    EXPECT_EQ(AlarmOf(Hud(), 0), 30) << "the next countdown's first tick";
    EXPECT_EQ(s_sounds, std::vector<int>{8});
}

}  // namespace
