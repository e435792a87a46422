// The player marker in the packed game: waiting and bobbing, following the
// pointer, easing onto a lock point, the damage tint and blinking with the
// after-images they allow, the fall that ends a game once, and the best
// score's rules for "score.ini" and the portal.
#include "PlayFixture.h"
#include "PortalStandIns.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace kiln::game;
using kiln::test::Play;
using kiln::test::PlayFixture;

class MarkerTest : public PlayFixture {
protected:
    // Builds a two-element array [x, y] and stores it as the marker's lock point. A locked marker
    // eases onto this point, and a waiting marker bobs around it.
    void SetLock(CInstance* marker, double x, double y)
    {
        Value lock(RValue_Undefined());
        NewArray(nullptr, nullptr, lock, RValue_Real(x), RValue_Real(y));
        Set(marker, var::lock, lock);
    }
    // Play under way: the HUD's counter at 0, lives left.
    void Playing(double lives = 3)
    {
        // The first test asserts this counter is non-zero just after the marker is made, so
        // zeroing it ends the waiting phase. The lives are a global that the fall test sets to 0.
        Set(Hud(), var::start, RValue_Real(0));
        SetGlobal(var::lives, RValue_Real(lives));
    }
};

// While the HUD counts, lockPercent is 0.1 after the first step and has reached 1 by step 54.
// After that, x stays fixed while y swings a little around the waiting point.
TEST_F(MarkerTest, ItWaitsCentredAndBobsAtTheLockPointWhileTheHudCounts)
{
    // The marker is made at y 784, below the waiting point, so the test sees it carried to y 424
    // rather than starting there.
    CInstance* marker = CreateMarker(640, 784);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(Num(Hud(), var::start), 0);
    Step();
    EXPECT_NEAR(Num(marker, var::lockPercent), 0.1, 1e-12);
    // These 53 steps plus the first one make 54 in all.
    Step(53);
    EXPECT_NEAR(Num(marker, var::lockPercent), 1, 1e-5);
    // The sentinels are far outside any room position, so the first sample sets both bounds.
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 40; ++i) {
        Step();
        // The bob is vertical only, so x must stay exactly on the lock point's 640.
        EXPECT_EQ(Builtin(marker, var::x), 640);
        low = std::min(low, Builtin(marker, var::y));
        high = std::max(high, Builtin(marker, var::y));
    }
    // Wave(lock[1] - 2, lock[1] + 2): within 2 pixels of the waiting point.
    EXPECT_GE(low, 424 - 2 - 1e-3);
    EXPECT_LE(high, 424 + 2 + 1e-3);
}

// A free marker takes the pointer's x at once but keeps its vertical bob. A locked one eases onto
// the lock point. A click during the ease back cuts the ease short.
TEST_F(MarkerTest, FreeItFollowsThePointerAndLockedItEasesOntoTheLockPoint)
{
    CInstance* marker = CreateMarker(640, 424);
    ASSERT_NE(marker, nullptr);
    Playing();
    Set(marker, var::locked, RValue_Bool(false));
    // MouseMove takes window pixels. The 60 steps let the pointer be read and the marker settle.
    m_run.Harness().MouseMove(300, 200);
    Step(60);
    // The pointer in room coordinates (the window may be scaled).
    const double mx = BuiltinNumber(Controller(), var::mouse_x), my = BuiltinNumber(Controller(), var::mouse_y);
    EXPECT_EQ(Builtin(marker, var::x), mx);
    // y may differ by the same 2-pixel bob that the waiting test allows.
    EXPECT_NEAR(Builtin(marker, var::y), my, 2 + 1e-3);

    // Caught in a hole: pulled onto its centre.
    SetLock(marker, 500, 300);
    Set(marker, var::locked, RValue_Bool(true));
    // 54 steps is the same span the waiting test needs for lockPercent to reach 1.
    Step(54);
    EXPECT_NEAR(Builtin(marker, var::x), 500, 1e-2);
    EXPECT_NEAR(Builtin(marker, var::y), 300, 2 + 1e-2);

    // Released, still easing back: a click drops the pull at once.
    Set(marker, var::locked, RValue_Bool(false));
    // Only 3 steps after release the marker has not yet reached the pointer, which shows it eases
    // back rather than jumping.
    Step(3);
    EXPECT_NE(Builtin(marker, var::x), mx);
    // The button is held for one step, then released, so the click is seen in exactly that step.
    m_run.Harness().MouseDown(1);
    Step();
    m_run.Harness().MouseUp(1);
    // The click zeroes lockPercent and puts x on the pointer within that same step.
    EXPECT_EQ(Num(marker, var::lockPercent), 0);
    EXPECT_EQ(Builtin(marker, var::x), mx);
    Value lock;
    GetSelf(marker, var::lock, lock);
    EXPECT_NE(Number(Element(lock, 0)), 500) << "the lock point became where the marker stood";
}

// An after-image is made only while the marker is not blinking. A damage tint of 1 fades linearly
// to 0. The blink count runs down one count per 5 steps.
TEST_F(MarkerTest, DamageFadesAndBlinkingHidesItAndItsAfterImages)
{
    CInstance* marker = CreateMarker(640, 424);
    ASSERT_NE(marker, nullptr);
    Playing();
    Step(20);
    // Not blinking: an after-image every second step, each living 10 steps.
    EXPECT_GE(Count(kObj_oAfter), 4);
    EXPECT_LE(Count(kObj_oAfter), 5);
    CInstance* after = Object_FindFirstInstance(kObj_oAfter);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Builtin(after, var::layer), Builtin(marker, var::layer)) << "on the marker's own layer";

    // Damage 1 and blink 14 are set together, so both run down over the same steps.
    Set(marker, var::damage, RValue_Real(1));
    Set(marker, var::blink, RValue_Real(14));
    Step(10);
    // 1 - 10 × 0.01 = 0.9, so the fade is 0.01 per step, and it reaches 0 at step 100.
    EXPECT_NEAR(Num(marker, var::damage), 0.9, 1e-9);
    // The after-images from before blinking have lived out their 10 steps, and no new ones were
    // made.
    EXPECT_EQ(Count(kObj_oAfter), 0) << "no after-images while blinking";
    // The count starts at 10 to include the steps already taken. The 200 cap makes a blink that
    // never ends fail instead of hanging.
    int steps = 10;
    while (Num(marker, var::blink) > 0 && steps < 200) {
        Step();
        ++steps;
    }
    // 14 counts of 5 steps.
    EXPECT_GE(steps, 66);
    EXPECT_LE(steps, 72);
    // 40 more steps brings the total past 100 since damage was set, so the tint has run out.
    Step(40);
    EXPECT_NEAR(Num(marker, var::damage), 0, 1e-9) << "the tint is gone after 100 steps";
    EXPECT_GT(Count(kObj_oAfter), 0) << "after-images resume";
}

// With no lives left, the marker first rises, then falls with x fixed. The game's end then plays
// one sound and sets the HUD's end state. A later step must not repeat it.
TEST_F(MarkerTest, WithNoLivesItJumpsFallsAndEndsTheGameOnce)
{
    CInstance* marker = CreateMarker(700, 400);
    ASSERT_NE(marker, nullptr);
    Playing(0);
    Set(marker, var::locked, RValue_Bool(false));
    Set(Controller(), var::start, RValue_Bool(true));
    SetGlobal(var::hardMode, RValue_Real(0));
    // Both modes' bests are set to 1e9 so the score cannot beat either of them.
    Value best(RValue_Undefined());
    NewArray(nullptr, nullptr, best, RValue_Real(1e9), RValue_Real(1e9));
    SetGlobal(var::hiScore, best);
    // Clearing the recorder means only sounds made by the fall are compared.
    s_sounds.clear();
    double top = 400;
    int steps = 0;
    // y 784 is where the fall is taken as over. The 200-step cap keeps a marker that never lands
    // from hanging the test.
    while (Builtin(marker, var::y) < 784 && steps < 200) {
        Step();
        ++steps;
        // The smallest y seen is the jump's peak, which is checked as 400 - top ≈ 161.7.
        top = std::min(top, Builtin(marker, var::y));
        EXPECT_EQ(Builtin(marker, var::x), 700) << "x holds during the fall";
    }
    EXPECT_NEAR(400 - top, 161.7, 0.1) << "the jump before the fall";
    EXPECT_EQ(s_sounds, std::vector<int>{10});
    // The HUD's counter at 6, its alarm 1 at 30 and expandSpeed at 0.005 are the values the game's
    // end leaves.
    EXPECT_EQ(Num(Hud(), var::start), 6);
    EXPECT_EQ(AlarmOf(Hud(), 1), 30);
    EXPECT_NEAR(Global(var::expandSpeed), 0.005, 1e-12);
    // 25 further steps give the end a chance to repeat, and the sound list must stay at one entry.
    Step(25);
    EXPECT_EQ(s_sounds, std::vector<int>{10}) << "the game ends once";
}

// The end of a game with a score against a best, in a run of its own.
struct ScoreCase {
    const char* name;
    const char* file;  // "score.ini" before the run; null: none
    double mode, best, score;
    bool portal;
    const char* normalAfter;  // the keys' texts in "score.ini" after; null: no such key
    const char* hardAfter;
    double bestAfter;
    bool record;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return "<none>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MarkerScoreTest, TheBestScoreChangesOnlyWhenBeatenAndOnlyThatModesKeyIsWritten)
{
    // The hard score of 0 beats -1 and is written. The equal score of 10 does not count as beaten,
    // so the file is left alone. Without a file, 0 against 0 writes nothing, while 250 writes only
    // the normal key. On the portal the record is kept but no file is written and the score is
    // submitted.
    const ScoreCase cases[] = {
        {"hard beaten", "[score]\nnormal=5.000000\nhard=-1.000000\n", 1, -1, 0, false, "5.000000", "0.000000", 0, true},
        {"hard equalled", "[score]\nnormal=5.000000\nhard=10.000000\n", 1, 10, 10, false, "5.000000", "10.000000", 10,
         false},
        {"no file, nothing beaten", nullptr, 0, 0, 0, false, nullptr, nullptr, 0, false},
        {"no file, normal beaten", nullptr, 0, 0, 250, false, "250.000000", nullptr, 250, true},
        {"portal", nullptr, 1, 0, 250, true, nullptr, nullptr, 250, true},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by every run in the process, so each case resets it to count only
        // its own requests.
        kiln::test::PortalServer& server = kiln::test::SharedPortalServer();
        server.Reset();
        // The launch parameters give the portal the game, track and challenge it needs for the
        // submission.
        Play play(c.file, {"game=g1", "track=t1", "challenge=c1"});
        ASSERT_TRUE(play.Started());
        kiln::test::PortalStandIns::Install();
        const std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/KilnArcade/score.ini";
        EXPECT_EQ(play.Global(var::lives), 6);
        Value best;
        GetGlobal(var::hiScore, best);
        ASSERT_EQ(Number(Element(best, static_cast<int32_t>(c.mode))), c.best) << "read at start-up";
        CInstance* marker = play.CreateMarker(640, 780);
        ASSERT_NE(marker, nullptr);
        // Starting at y 780 with a downward speed of 20 takes the marker past 784 in one step, so
        // a single step ends the game.
        Play::Set(marker, var::vsp, RValue_Real(20));
        Play::Set(marker, var::locked, RValue_Bool(false));
        Play::Set(play.Hud(), var::start, RValue_Real(0));
        Play::SetGlobal(var::lives, RValue_Real(0));
        Play::SetGlobal(var::hardMode, RValue_Real(c.mode));
        Play::SetGlobal(var::score, RValue_Real(c.score));
        {
            std::optional<kiln::test::VariableStandIn> portal;
            if (c.portal) portal.emplace(var::os_type, RValue_Real(24));
            play.Step();
        }
        ASSERT_EQ(play.Num(play.Hud(), var::start), 6) << "the game ended";
        GetGlobal(var::hiScore, best);
        // The entry for this mode changes only when the score beat it, for example 10 stays 10
        // when equalled.
        EXPECT_EQ(Number(Element(best, static_cast<int32_t>(c.mode))), c.bestAfter);
        Value record;
        GetSelf(play.Controller(), var::newrecord, record);
        EXPECT_EQ(Truth(record), c.record);
        const std::string text = ReadFile(file);
        if (c.normalAfter == nullptr && c.hardAfter == nullptr) {
            EXPECT_EQ(text, "<none>") << "no file is written";
        } else if (!c.record) {
            EXPECT_EQ(text, c.file) << "the file is left as it was";
        } else {
            EXPECT_EQ(text.find("[score]"), 0u) << text;
        }
        const struct {
            const char* key;
            const char* value;
        } keys[] = {{"normal", c.normalAfter}, {"hard", c.hardAfter}};
        for (const auto& k : keys) {
            // Keys are checked only when a record was written, because otherwise the file checks
            // above already cover the text.
            if (!c.record) break;
            const bool present = text.find(std::string(k.key) + "=") != std::string::npos;
            EXPECT_EQ(present, k.value != nullptr) << k.key << " in " << text;
            if (k.value) {
                // A rewritten file quotes its values, for example normal="5.000000", even when the
                // original had normal=5.000000 unquoted.
                EXPECT_NE(text.find(std::string(k.key) + "=\"" + k.value + "\""), std::string::npos)
                    << k.key << " in " << text;
            }
        }
        // Requests(1) waits, within a bound, for the single submission. With 0 it returns at once.
        const std::vector<kiln::test::PortalRequest> requests = server.Requests(c.portal ? 1 : 0);
        if (c.portal) {
            ASSERT_EQ(requests.size(), 1u) << "the score is submitted";
            Value ids;
            GetGlobal(var::challengeID, ids);
            // The submitted URL must carry challengeID[1], the challenge for mode 1 used in the
            // portal case.
            EXPECT_NE(requests[0].url.find(RValue_GetCString(&Element(ids, 1))), std::string::npos) << requests[0].url;
        } else {
            EXPECT_TRUE(requests.empty());
        }
    }
}

}  // namespace
