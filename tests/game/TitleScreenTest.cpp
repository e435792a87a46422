// The title screen of the packed game: the background's hue changes, the
// rectangles streaming out of the corridor, and the mode menu whose
// polygons are picked by holding the pointer until their trace is complete.
#include "PlayRun.h"

#include "graphics/Draw.h"

#include <string>

namespace {

using namespace kiln::game;
using namespace kiln::test;

// The menu's polygons stand on y = 720 / 4 * 3 + 20, 150 pixels either side
// of the room's centre line.
constexpr int32_t kMenuY = 560;
constexpr int32_t kNormalX = 490;
constexpr int32_t kHardX = 790;

TEST(TitleScreenTest, TheHueChangesEveryFiveSecondsWhileNoModeIsChosen)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    run.Step();
    EXPECT_EQ(Alarm(controller, 3), 300) << "room_speed 60 times 5";
    double before = Var(controller, var::currentColor);
    for (int change = 0; change < 2; ++change) {
        run.Step(299);
        EXPECT_EQ(Var(controller, var::colorPercent), 1) << change;
        EXPECT_NE(Var(controller, var::lastColor), before) << "no change before the period ends";
        run.Step();
        EXPECT_EQ(Var(controller, var::lastColor), before) << change;
        EXPECT_NEAR(Var(controller, var::colorPercent), 0.05, 1e-12) << "one drawn frame into the cross-fade";
        EXPECT_EQ(Alarm(controller, 3), 300) << "re-armed by the same step";
        before = Var(controller, var::currentColor);
    }
    // A chosen mode stops the changes once the pending one has fired.
    run.ChooseMode(0);
    run.Step(300);
    const double last = Var(controller, var::lastColor);
    EXPECT_EQ(last, before) << "the pending change still fires";
    run.Step(400);
    EXPECT_EQ(Var(controller, var::lastColor), last);
    EXPECT_EQ(Alarm(controller, 3), -1);
}

TEST(TitleScreenTest, RectanglesGrowPerDrawnFrameAndLeavePastOneWithoutSkippingANeighbour)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    run.Step();  // alarm 0's first rectangle
    SetInstanceBuiltin(controller, var::alarm, 0, Real(-1));
    struct Case {
        double before, after;
    };
    // Growth is 0.01 * (1.5 r - 0.1), clamped to 0.0001 .. 0.01 per frame.
    const Case cases[] = {
        {0.05, 0.0501}, {2.0 / 14, 2.0 / 14 + 0.01 * (1.5 * 2.0 / 14 - 0.1)}, {0.5, 0.5065}, {0.9, 0.91}, {0.99, 1.0},
    };
    std::vector<double> start;
    for (const Case& c : cases)
        start.push_back(c.before);
    start.insert(start.begin() + 2, 1.0);  // grows past 1 and leaves; its neighbour must still grow
    SetNumbers(controller, var::rectangles, start);
    run.Step();
    const std::vector<double> after = Numbers(controller, var::rectangles);
    ASSERT_EQ(after.size(), std::size(cases));
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], cases[i].after, 1e-12) << cases[i].before;

    // Exactly 1 stays (the test is strictly greater); the far end's new
    // rectangle is drawn 173 times and goes in the frame that takes it past 1.
    SetNumbers(controller, var::rectangles, {2.0 / 14});
    run.Step(172);
    EXPECT_EQ(Numbers(controller, var::rectangles).size(), 1u);
    run.Step();
    EXPECT_TRUE(Numbers(controller, var::rectangles).empty());
}

TEST(TitleScreenTest, AModeIsPickedOnlyOnceItsTraceIsComplete)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    SetTarget(kObj_oGUI, var::hiScoreView, Real(-7));
    // Leaving early lets the trace fall back: holding again starts over.
    run.Point(kNormalX, kMenuY);
    run.Step(30);
    const double held = Numbers(controller, var::menuPercent)[0];
    EXPECT_GT(held, 0.5);
    run.Point(kNormalX, 200);
    run.Step(60);
    EXPECT_LT(Numbers(controller, var::menuPercent)[0], 1e-3);
    run.Point(kNormalX, kMenuY);
    run.Step(51);
    EXPECT_EQ(run.GlobalNumber(var::hardMode), -1);
    EXPECT_TRUE(PlayedSounds().empty());
    run.Step();
    EXPECT_EQ(run.GlobalNumber(var::hardMode), 0);
    EXPECT_EQ(Alarm(controller, 2), 5) << "blinkSpd";
    EXPECT_EQ(Alarm(controller, 4), 60);
    EXPECT_EQ(Var(run.Gui(), var::hiScoreView), 0);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{9});
    // After the pick the menu is frozen: hovering the other mode does nothing.
    run.Point(kHardX, kMenuY);
    run.Step(20);
    EXPECT_EQ(run.GlobalNumber(var::hardMode), 0);
    EXPECT_EQ(Numbers(controller, var::menuPercent)[1], 0);
    EXPECT_EQ(PlayedSounds(), std::vector<int>{9});
}

TEST(TitleScreenTest, NormalWinsATieAndHardIsPickedAlone)
{
    struct Case {
        std::vector<double> menu;
        int32_t pointerX;
        double mode;
    };
    // 1.035 eases down to exactly 1 in the frame: HARD would be picked too.
    const Case cases[] = {
        {{1, 1.035}, kNormalX, 0},
        {{0, 1.035}, 100, 1},
    };
    for (const Case& c : cases) {
        PlayRun run;
        ASSERT_TRUE(run.Started());
        SetNumbers(run.Controller(), var::menuPercent, c.menu);
        run.Point(c.pointerX, kMenuY);
        run.Step();
        EXPECT_EQ(run.GlobalNumber(var::hardMode), c.mode) << c.pointerX;
        EXPECT_EQ(PlayedSounds(), std::vector<int>{9});
    }
}

struct Label {
    std::string text;
    uint32_t colour;
    float alpha;
};
std::vector<Label> s_labels;

TEST(TitleScreenTest, AModeOutsideTheRunningChallengeIsGreyAndCannotBePicked)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    CInstance* controller = run.Controller();
    Value ids;
    GetGlobal(var::challengeID, ids);
    SetSelf(controller, var::challengeCurrent, Element(ids, 1));  // launched for HARD's challenge
    s_labels.clear();
    StandIn(fn::draw_text, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        if (argc == 3 && args[2].Kind() == KIND_STRING)
            s_labels.push_back({RValue_GetCString(&args[2]), Draw_GetColour() & 0xFFFFFFu, Draw_GetAlpha()});
    });
    run.Point(kNormalX, kMenuY);
    run.Step(60);
    EXPECT_EQ(run.GlobalNumber(var::hardMode), -1);
    EXPECT_EQ(Numbers(controller, var::menuPercent)[0], 0);
    // The last frame's menu labels (the HUD draws texts of its own).
    const auto last = [](const char* text) {
        for (auto label = s_labels.rbegin(); label != s_labels.rend(); ++label)
            if (label->text == text) return *label;
        return Label{};
    };
    const Label normal = last("NORMAL"), hard = last("HARD");
    EXPECT_EQ(normal.text, "NORMAL");
    EXPECT_EQ(normal.colour, 0x808080u);
    EXPECT_NEAR(normal.alpha, 0.5f, 1.0f / 255);
    EXPECT_EQ(hard.text, "HARD");
    EXPECT_EQ(hard.colour, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(hard.alpha, 1.0f);
    run.Point(kHardX, kMenuY);
    run.Step(52);
    EXPECT_EQ(run.GlobalNumber(var::hardMode), 1);
}

struct Line {
    bool shadow;  // draw_line_width_color (the black pass) or draw_line_width
    double width, x1, y1, x2, y2;
    double colour;
};
std::vector<Line> s_lines;

TEST(TitleScreenTest, OutlinesAreShadowedInPassesAndTheTraceStartsAtTheTopVertex)
{
    PlayRun run;
    ASSERT_TRUE(run.Started());
    SetNumbers(run.Controller(), var::menuPercent, {0.1, 0});
    run.Point(kNormalX, kMenuY);
    s_lines.clear();
    StandIn(fn::draw_line_width_color, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        ASSERT_EQ(argc, 7);
        s_lines.push_back({true, Number(args[4]), Number(args[0]), Number(args[1]), Number(args[2]), Number(args[3]),
                           Number(args[5])});
    });
    StandIn(fn::draw_line_width, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        ASSERT_EQ(argc, 5);
        s_lines.push_back(
            {false, Number(args[4]), Number(args[0]), Number(args[1]), Number(args[2]), Number(args[3]), -1});
    });
    run.Step();
    // NORMAL: four shadows (width 4, black) before its four sides (width 2),
    // then its trace's shadow and trace; HARD: six and six, no trace.
    std::vector<std::pair<bool, double>> expected;
    for (auto [count, traced] : {std::pair{4, true}, std::pair{6, false}}) {
        for (int i = 0; i < count; ++i)
            expected.push_back({true, 4});
        for (int i = 0; i < count; ++i)
            expected.push_back({false, 2});
        if (traced) {
            expected.push_back({true, 6});
            expected.push_back({false, 4});
        }
    }
    ASSERT_EQ(s_lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s_lines[i].shadow, expected[i].first) << i;
        EXPECT_EQ(s_lines[i].width, expected[i].second) << i;
        if (s_lines[i].shadow) {
            EXPECT_EQ(s_lines[i].colour, 0) << i;
        }
    }
    // The trace (0.1 eased up to 0.135 of four sides: 0.54 of the last side)
    // runs from the top vertex toward vertex 3, on the right.
    const Line& trace = s_lines[9];
    EXPECT_NEAR(trace.x1, kNormalX, 1e-3);
    EXPECT_NEAR(trace.y1, kMenuY - 80, 1e-3);
    EXPECT_NEAR(trace.x2, kNormalX + 0.54 * 80, 1e-3);
    EXPECT_NEAR(trace.y2, kMenuY - 80 + 0.54 * 80, 1e-3);
}

}  // namespace

namespace {

std::vector<double> s_hues;

TEST(TitleScreenTest, TheTitleIsTintedWithTheOppositeHueWrappingAt255)
{
    struct Case {
        double hue, tint;
    };
    // Above 255 the tint loses 255, not 256.
    const Case cases[] = {{200, 73}, {127, 255}, {128, 1}, {100, 228}, {0, 128}};
    for (const Case& c : cases) {
        PlayRun run;
        ASSERT_TRUE(run.Started());
        CInstance* controller = run.Controller();
        Value colour(RValue_Undefined()), hue(RValue_Undefined());
        Call(fn::make_color_hsv, nullptr, nullptr, colour, Real(c.hue), Real(255), Real(255));
        Call(fn::color_get_hue, nullptr, nullptr, hue, colour);
        ASSERT_EQ(Number(hue), c.hue) << "the colour keeps its hue";
        for (const VariableRef* v : {&var::currentColor, &var::lastColor})
            SetSelf(controller, *v, colour);
        s_hues.clear();
        StandIn(fn::make_color_hsv, [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc == 3) s_hues.push_back(Number(args[0]));
            result = RValue_Real(0xFFFFFF);
        });
        run.Step();
        ASSERT_FALSE(s_hues.empty());
        for (double tint : s_hues)
            EXPECT_EQ(tint, c.tint) << c.hue;
    }
}

}  // namespace
