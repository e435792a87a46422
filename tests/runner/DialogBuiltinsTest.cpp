// The dialog and high-score builtins over the runner's own pieces: the
// high-score table (ties keep their order, a score below all ten is ignored,
// places outside 1..10 read as nothing) and the caption.
#include "graphics/DrawTestUtil.h"
#include "graphics/FontTestUtil.h"
#include "support/BuiltinCall.h"

#include "graphics/Draw.h"
#include "runner/Dialog.h"
#include "runner/DialogBuiltins.h"
#include "runner/Header.h"
#include "runner/HighScore.h"
#include "runner/Window.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

class DialogBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int id = -1;
        if (!Function_Find("highscore_add", &id) || id < 0 || id >= Function_Count()) InitInteractionFunctions();
        HighScore_Init();
    }
    void TearDown() override
    {
        HighScore_Init();
        Window_ResetSettings();
    }

    void Add(const char* name, double score)
    {
        std::vector<RValue> args{S(name), RValue_Real(score)};
        RValue r = testsupport::CallBuiltin("highscore_add", args);
        RValue_Free(&r);
        RValue_Free(&args[0]);
    }
    std::string Name(double place)
    {
        RValue r = testsupport::CallBuiltin("highscore_name", {RValue_Real(place)});
        std::string name = RValue_GetCString(&r);
        RValue_Free(&r);
        return name;
    }
    double Value(double place)
    {
        RValue r = testsupport::CallBuiltin("highscore_value", {RValue_Real(place)});
        const double v = r.val;
        RValue_Free(&r);
        return v;
    }
};

TEST_F(DialogBuiltinsTest, HighScoresKeepTiesInOrderAndIgnoreTheLowest)
{
    for (int i = 1; i <= 10; ++i)
        Add(("p" + std::to_string(i)).c_str(), 1100 - 100 * i);  // 1000, 900, ... 100
    Add("tie", 800);                                             // equal to place 3
    EXPECT_EQ(Name(3), "p3");
    EXPECT_EQ(Name(4), "tie");
    EXPECT_EQ(Value(4), 800);
    EXPECT_EQ(Name(10), "p9") << "the last place dropped out";
    Add("low", 50);  // below all ten
    EXPECT_EQ(Name(10), "p9");
    EXPECT_EQ(Value(10), 200);
    for (double outside : {0.0, 11.0, -1.0}) {
        EXPECT_EQ(Name(outside), "");
        EXPECT_EQ(Value(outside), 0);
    }
    RValue r = testsupport::CallBuiltin("highscore_clear");
    RValue_Free(&r);
    EXPECT_EQ(Name(1), "<nobody>");
    EXPECT_EQ(Value(1), 0);
}

TEST_F(DialogBuiltinsTest, DialogsTakeTheWindowsCaption)
{
    Window_SetCaption("");
    const char* before = g_GameInfo.displayName;
    g_GameInfo.displayName = nullptr;
    EXPECT_STREQ(Dialog_Caption(), "Made with Kiln: Zazeda");
    g_GameInfo.displayName = "Shapes";
    EXPECT_STREQ(Dialog_Caption(), "Shapes");
    Window_SetCaption("Renamed");
    EXPECT_STREQ(Dialog_Caption(), "Renamed");
    g_GameInfo.displayName = before;
}

// The table drawn with a font whose glyphs are 10 wide (a quad's corner one
// pixel up and left of the pen): names from x1, scores ending at x2, rows of
// (y2 - y1) / 10.
class DrawHighScoreTest : public fonttest::EvenFontTest {
protected:
    void SetUp() override
    {
        EvenFontTest::SetUp();
        Draw_SetColour(0xFFFFFF);
        int id = -1;
        if (!Function_Find("draw_highscore", &id) || id < 0 || id >= Function_Count()) InitInteractionFunctions();
        HighScore_Init();
    }
    void TearDown() override
    {
        HighScore_Init();
        EvenFontTest::TearDown();
    }
};

TEST_F(DrawHighScoreTest, RowsOfNineWithScoresEndingAtTheRight)
{
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (int i = 0; i < 10; ++i)
        HighScore_Add(names[i], 100 - 10 * i);
    Text_SetHAlign(1);  // the game's alignment is not the table's, and is kept
    RValue r =
        testsupport::CallBuiltin("draw_highscore", {RValue_Real(0), RValue_Real(0), RValue_Real(200), RValue_Real(95)});
    RValue_Free(&r);
    EXPECT_EQ(Text_GetHAlign(), 1);

    std::vector<EmittedVertex> all = AllVertices();
    std::vector<std::pair<float, float>> corners;
    for (size_t i = 0; i + 6 <= all.size(); i += 6)
        corners.emplace_back(all[i].x, all[i].y);
    std::vector<std::pair<float, float>> expected;
    for (int place = 1; place <= 10; ++place) {
        const float y = float((place - 1) * 9) - 1.0f;
        expected.emplace_back(-1.0f, y);  // the name's one glyph
        const int digits = place == 1 ? 3 : 2;
        for (int d = 0; d < digits; ++d)
            expected.emplace_back(200.0f - 10.0f * float(digits - d) - 1.0f, y);
    }
    EXPECT_EQ(corners, expected);
}

}  // namespace
