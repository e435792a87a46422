// The controller's start in the packed game: the global scripts' bindings,
// the best scores from "score.ini", the background hue, the music, and the
// F4 and Escape keys.
#include "GameRun.h"

#include "host/HostClock.h"
#include "runner/Window.h"
#include "script/Method.h"

namespace {

using namespace kiln::game;
using kiln::test::GameRun;
using kiln::test::StandIn;

// Reads the global hiScore array into plain numbers in index order, so a test can compare it whole
// against an expected {normal, hard} pair; an empty array gives an empty vector.
std::vector<double> HiScores()
{
    Value scores;
    GetGlobal(var::hiScore, scores);
    std::vector<double> numbers;
    for (int32_t i = 0; i < Length(scores); ++i)
        numbers.push_back(Number(Element(scores, i)));
    return numbers;
}

TEST(ControllerStartTest, TheSharedScriptsAreBoundAsGlobalMethodsBeforeTheRoomStarts)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    // The test only starts the run and takes no Step, so all seven globals must already hold
    // script references once the start is over.
    for (VariableRef* bound : {&var::Approach, &var::ApproachFade, &var::ApproachCircleEase, &var::Wave,
                               &var::scale_canvas, &var::draw_line_shadow, &var::setColorOpposite}) {
        Value method;
        GetGlobal(*bound, method);
        ASSERT_EQ(method.v.Kind(), KIND_OBJECT) << bound->name;
        EXPECT_TRUE(method.v.obj->IsScriptRef()) << bound->name;
    }
    // Called through the global, Approach runs as its compiled function.
    Value method, result(RValue_Undefined());
    GetGlobal(var::Approach, method);
    // Null self and other call the method with no instance; with arguments 0, 10 and 3 the result
    // must be 3.
    CallMethod(nullptr, nullptr, result, method, RValue_Real(0), RValue_Real(10), RValue_Real(3));
    EXPECT_EQ(Number(result), 3);
}

TEST(ControllerStartTest, TheCreateEventSetsTheGlobalState)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.GlobalNumber(var::expandSpeed), 0);
    EXPECT_EQ(run.GlobalNumber(var::smallStart), 14);
    EXPECT_EQ(run.GlobalNumber(var::hardMode), -1);
    EXPECT_EQ(run.GlobalNumber(var::score), 0);
    EXPECT_EQ(run.GlobalNumber(var::lives), 6);
    // challengeID must hold two strings, each 36 characters long and different from each other;
    // their content is not checked beyond that.
    Value ids;
    GetGlobal(var::challengeID, ids);
    ASSERT_EQ(Length(ids), 2);
    EXPECT_EQ(std::strlen(RValue_GetCString(&Element(ids, 0))), 36u);
    EXPECT_STRNE(RValue_GetCString(&Element(ids, 0)), RValue_GetCString(&Element(ids, 1)));
    CInstance* controller = run.Controller();
    ASSERT_NE(controller, nullptr);
    Value title, rectangles, menu;
    GetSelf(controller, var::title, title);
    // The kind is checked as well as the truth, so title must be a real boolean and not a number
    // that reads as true.
    EXPECT_EQ(title.v.Kind(), KIND_BOOL);
    EXPECT_TRUE(Truth(title));
    GetSelf(controller, var::rectangles, rectangles);
    EXPECT_EQ(rectangles.v.Kind(), KIND_ARRAY);
    EXPECT_EQ(Length(rectangles), 0);
    GetSelf(controller, var::menuPercent, menu);
    EXPECT_EQ(Length(menu), 2);
}

TEST(ControllerStartTest, BestScoresComeFromTheScoreSectionOfScoreIni)
{
    struct Case {
        const char* file;  // null: no file
        std::vector<double> expected;
    };
    // With no file both bests are 0. Only keys under [score] count, so a later [score] with only
    // hard gives {0, 7}. Sections named after the modes, with a score key, are ignored.
    const Case cases[] = {
        {nullptr, {0, 0}},
        {"[score]\nnormal=1234.000000\nhard=56.000000\n", {1234, 56}},
        {"[other]\nnormal=9.000000\nhard=8.000000\n[score]\nhard=7.000000\n", {0, 7}},
        {"[normal]\nscore=5.000000\n[hard]\nscore=6.000000\n", {0, 0}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh GameRun, whose constructor makes a new numbered save area, so one
        // case's score.ini never leaks into the next.
        GameRun run(c.file);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(HiScores(), c.expected) << (c.file ? c.file : "no file");
    }
}

TEST(ControllerStartTest, TheBackgroundHueIsTheSameOnTheSameClock)
{
    // randomize seeds from the clock: held still, it gives the same hue.
    GameRun run;
    ASSERT_TRUE(run.Started());
    // Both Create calls below read the same fixed clock value, 5000000; the second lambda ignores
    // whatever it is given.
    Host_SetClockSource([] { return int64_t(5000000); }, [](int64_t) {});
    double colours[2];
    for (double& colour : colours) {
        // Controller_Create is called directly, with the controller as both self and other, to run
        // the Create event again without a new room.
        Controller_Create(run.Controller(), run.Controller());
        Value value;
        GetSelf(run.Controller(), var::currentColor, value);
        colour = Number(value);
    }
    Host_SetClockSource(nullptr);
    EXPECT_EQ(colours[0], colours[1]);
}

int s_plays = 0;
bool s_playing = false;

TEST(ControllerStartTest, TheMusicStartsOnlyWhenItIsNotPlaying)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    Value playing(RValue_Undefined());
    Call(fn::audio_is_playing, nullptr, nullptr, playing, RValue_Real(0));
    EXPECT_TRUE(Truth(playing)) << "the room's start began the music";

    // StandIn swaps the builtin for the rest of this run, so the Create calls below see s_playing
    // in place of the real audio state.
    StandIn(fn::audio_is_playing,
            [](RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Bool(s_playing); });
    // The Create event must pass exactly three arguments: 0, 1 and a true third one.
    StandIn(fn::audio_play_sound, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        ASSERT_EQ(argc, 3);
        EXPECT_EQ(Number(args[0]), 0);
        EXPECT_EQ(Number(args[1]), 1);
        EXPECT_TRUE(Truth(args[2])) << "looped";
        ++s_plays;
    });
    // If the music is already playing, Create must play nothing; if it is not, Create must play it
    // exactly once.
    for (bool already : {true, false}) {
        s_playing = already;
        s_plays = 0;
        Controller_Create(run.Controller(), run.Controller());
        EXPECT_EQ(s_plays, already ? 0 : 1);
    }
}

TEST(ControllerStartTest, F4TwiceRestoresTheWindowAndEscapeEndsTheGame)
{
    GameRun run;
    ASSERT_TRUE(run.Started());
    kiln::test::RunHarness& game = run.Harness();
    game.Step();  // input reaches the runner from its first step on
    // The starting fullscreen state is read rather than assumed, so the loop expects a flip on the
    // first press and a return to it on the second.
    const bool first = Window_GetFullscreen();
    for (bool expected : {!first, first}) {
        // Key 115 is held for one Step and released for the next, so each pass is a single press.
        game.KeyDown(115);
        game.Step();
        game.KeyUp(115);
        game.Step();
        EXPECT_EQ(Window_GetFullscreen(), expected);
    }
    ASSERT_TRUE(game.Running());
    game.KeyDown(27);
    // Two Steps after key 27 must end the run, and the console must then report game_end with 0.
    game.Step(2);
    EXPECT_FALSE(game.Running());
    EXPECT_TRUE(game.Console().output.Contains("###game_end###0\n")) << game.Console().output.Text();
}

}  // namespace
