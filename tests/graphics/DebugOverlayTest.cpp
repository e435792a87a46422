// The debug overlay: the frame rate it shows (truncated, one frame late),
// the timing bar's scale, its font's tab stops and outlined text, the tap
// menu's bounds and sequences, the mark limits, and a frame with no flags
// drawing nothing while still closing its marks and restoring the state.
#include "DrawTestUtil.h"

#include "graphics/DebugOverlay.h"
#include "graphics/FrameDraw.h"
#include "graphics/Matrix.h"
#include "host/HostClock.h"
#include "input/IO.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

int64_t s_now = 0;
int64_t FakeClock() { return s_now; }

class DebugOverlayTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        Host_SetClockSource(FakeClock);
        s_now = 1000000;
        g_DebugBuiltinsState.overlayFlags = 0;
        GR_GetWindowedSize(&m_keptWidth, &m_keptHeight);
        GR_SetWindowedSize(kWidth, kHeight);
        IO_Reset();
        // The frame the fixture opened is over; each test starts its own.
        DebugOverlay_Draw();
        Flushed();
    }
    void TearDown() override
    {
        g_DebugBuiltinsState.overlayFlags = 0;
        IO_Reset();
        DebugOverlay_ResetRunnerValues();
        GR_SetWindowedSize(m_keptWidth, m_keptHeight);
        Host_SetClockSource(nullptr);
        DrawRecordingTest::TearDown();
    }
    // A frame of `micros` with nothing in it.
    void Frame(int64_t micros)
    {
        DebugOverlay_StartFrame();
        s_now += micros;
        DebugOverlay_Draw();
    }
    int32_t m_keptWidth = 0, m_keptHeight = 0;
    void ReleaseAt(int32_t x, int32_t y)
    {
        g_InputState.overlayX = x;
        g_InputState.overlayY = y;
        g_InputState.mouse[0].released[0] = 1;
        Frame(1000);
        g_InputState.mouse[0].released[0] = 0;
    }
    // The text of the overlay-font quads drawn (each glyph found by its
    // place on the font image).
    static std::string Decode(const std::vector<EmittedVertex>& v)
    {
        const uint8_t(*table)[4] = DebugOverlay_GlyphTable();
        std::string text;
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            const int x = int(std::lround(v[i].u * 256.0f)), y = int(std::lround(v[i].v * 128.0f));
            for (int c = DEBUG_OVERLAY_FIRST_CODE; c <= DEBUG_OVERLAY_LAST_CODE; ++c) {
                const uint8_t* g = table[c - DEBUG_OVERLAY_FIRST_CODE];
                if (g[0] == x && g[1] == y) {
                    text += char(c);
                    break;
                }
            }
        }
        return text;
    }
    // The textured (font) and coloured draws of what was flushed.
    struct Drawn {
        std::vector<EmittedVertex> text;
        std::vector<CRecordingDevice::DrawRecord> coloured;
    };
    Drawn Split()
    {
        Drawn drawn;
        for (const auto& d : Flushed()) {
            if (d.call.stride == int32_t(sizeof(VertexTextured))) {
                std::vector<EmittedVertex> v = VerticesOf(d);
                drawn.text.insert(drawn.text.end(), v.begin(), v.end());
            } else {
                drawn.coloured.push_back(d);
            }
        }
        return drawn;
    }
    // A frame of `micros` drawn with the overlay `flags` on; they go off
    // again before the caller looks at what was drawn.
    Drawn FrameWith(uint32_t flags, int64_t micros)
    {
        g_DebugBuiltinsState.overlayFlags = flags;
        Frame(micros);
        Drawn drawn = Split();
        g_DebugBuiltinsState.overlayFlags = 0;
        return drawn;
    }
};

TEST_F(DebugOverlayTest, TheRateIsTruncatedAndShownInTheNextFrame)
{
    struct Case {
        int64_t micros;
        const char* shown;
    };
    for (const Case& k : {Case{16666, "60fps("}, Case{16667, "59fps("}, Case{33333, "30fps("}}) {
        Frame(k.micros);
        Flushed();
        const std::vector<EmittedVertex> text = FrameWith(DEBUG_OVERLAY_FPS, 1000).text;
        // Drawn five times: four outlines, then the text itself at (0, 0).
        const std::string all = Decode(text);
        ASSERT_EQ(all.size() % 5, 0u);
        const std::string line = all.substr(all.size() / 5 * 4);
        EXPECT_EQ(line.substr(0, 6), k.shown) << line;
        EXPECT_FLOAT_EQ(text[text.size() / 5 * 4].x, 0.0f);
    }
}

TEST_F(DebugOverlayTest, TheTotalBarOfASixtiethSpansAQuarterOfTheWidth)
{
    g_DebugBuiltinsState.overlayFlags = DEBUG_OVERLAY_FPS;
    DebugOverlay_StartFrame();
    s_now += 5000;
    DebugOverlay_BeginMark(0xFF00FF00u, "Update");
    s_now += 2000;
    DebugOverlay_EndMark();
    s_now += 16666 - 7000;
    DebugOverlay_Draw();
    const std::vector<CRecordingDevice::DrawRecord> coloured = Split().coloured;
    ASSERT_GE(coloured.size(), 2u);
    const std::vector<EmittedVertex> bars = VerticesOf(coloured[0]);
    ASSERT_EQ(bars.size(), 12u);
    // "Total" first: the whole frame, a quarter of the 4-frame scale.
    EXPECT_FLOAT_EQ(bars[0].x, 0.0f);
    EXPECT_NEAR(bars[1].x, kWidth / 4.0f, 1e-3f);
    EXPECT_EQ(bars[0].colour, 0xFF000080u);
    EXPECT_NEAR(bars[6].x, 5000.0f / 66666.664f * kWidth, 1e-4f);
    EXPECT_NEAR(bars[7].x, 7000.0f / 66666.664f * kWidth, 1e-4f);
    EXPECT_EQ(bars[6].colour, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(bars[6].y, 10.0f);
    EXPECT_FLOAT_EQ(bars[8].y, 20.0f);
    // Five ticks, a quarter of the width apart.
    EXPECT_EQ(coloured[1].call.kind, PRIM_LINELIST);
    const std::vector<EmittedVertex> ticks = VerticesOf(coloured[1]);
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_FLOAT_EQ(ticks[8].x, 64.0f);
    EXPECT_FLOAT_EQ(ticks[9].y, 20.0f);
}

// The scale is the windowed size the frame drawing recorded (not the
// window's, which differs in fullscreen).
TEST_F(DebugOverlayTest, TheBarSpansTheRecordedWindowedWidth)
{
    int32_t keptW, keptH;
    GR_GetWindowedSize(&keptW, &keptH);
    GR_SetWindowedSize(400, 300);
    const std::vector<CRecordingDevice::DrawRecord> coloured = FrameWith(DEBUG_OVERLAY_FPS, 16666).coloured;
    GR_SetWindowedSize(keptW, keptH);
    ASSERT_GE(coloured.size(), 2u);
    const std::vector<EmittedVertex> ticks = VerticesOf(coloured[1]);
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_FLOAT_EQ(ticks[8].x, 400.0f);
}

// While the debugger holds the game the rate line stays but the bar goes.
TEST_F(DebugOverlayTest, APausedGameShowsTheRateWithoutTheBar)
{
    for (bool paused : {false, true}) {
        DebugOverlay_SetPauseFlag(&paused);
        const Drawn drawn = FrameWith(DEBUG_OVERLAY_FPS, 16666);
        EXPECT_FALSE(drawn.text.empty()) << paused;
        EXPECT_EQ(drawn.coloured.empty(), paused);
    }
}

// The menu's second line is the game's, once the runner has handed it down;
// the marker bit adds '*' to the runner's line.
TEST_F(DebugOverlayTest, TheMenuShowsTheGameLineHandedDown)
{
    struct Case {
        bool known;
        bool marker;
        const char* game;  // expected in the menu's text, or null for none
    };
    for (const Case& k : {Case{false, false, nullptr}, Case{true, false, "Game:Arcadev4.11"},
                          Case{true, true, "Game:Arcadev4.11"}}) {
        DebugOverlayGameLine line;
        line.known = k.known;
        line.name = "Arcade";
        line.major = 4;
        line.minor = 11;
        line.objectMarker = k.marker;
        DebugOverlay_SetGameLine(line);
        const std::string all = Decode(FrameWith(DEBUG_OVERLAY_MENU, 1000).text);
        EXPECT_NE(all.find("r32908]"), std::string::npos) << all;
        EXPECT_EQ(all.find("r32908]*") != std::string::npos, k.marker) << all;
        if (k.game != nullptr)
            EXPECT_NE(all.find(k.game), std::string::npos) << all;
        else
            EXPECT_EQ(all.find("Game:"), std::string::npos) << all;
    }
}

TEST_F(DebugOverlayTest, AMarkLeftOpenIsClosedAtTheFrameEndAndTotalThenHasNoBar)
{
    g_DebugBuiltinsState.overlayFlags = DEBUG_OVERLAY_FPS;
    DebugOverlay_StartFrame();
    s_now += 3000;
    DebugOverlay_BeginMark(0xFF0000FFu, "left open");
    s_now += 3000;
    DebugOverlay_Draw();
    const std::vector<CRecordingDevice::DrawRecord> coloured = Split().coloured;
    ASSERT_GE(coloured.size(), 2u);
    const std::vector<EmittedVertex> bars = VerticesOf(coloured[0]);
    ASSERT_EQ(bars.size(), 6u);
    EXPECT_EQ(bars[0].colour, 0xFF0000FFu);
    EXPECT_EQ(DebugOverlay_Mark(0)->end, -1);
}

TEST_F(DebugOverlayTest, TabsMoveToTheNextMultipleOf64AndOutlinedTextAddsTwo)
{
    struct Case {
        float x;
        const char* text;
        float cLeft;  // where 'c' is drawn
    };
    const uint8_t(*table)[4] = DebugOverlay_GlyphTable();
    const float ab = float(table['a' - 32][2] + table['b' - 32][2]);
    for (const Case& k : {Case{0, "ab\tc", 64}, Case{64, "\tc", 64}, Case{65, "\tc", 128}, Case{0, "ab\t\tc", 64},
                          Case{10.7f, "ab\t", 0}}) {
        const int32_t width = DebugOverlay_DrawText(k.x, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu, k.text, 100);
        const std::vector<EmittedVertex> v = AllVertices();
        if (k.cLeft > 0) {
            ASSERT_FALSE(v.empty());
            EXPECT_FLOAT_EQ(v[v.size() - 6].x, k.cLeft) << k.text;
        } else {
            EXPECT_FLOAT_EQ(v[0].x, 10.0f);  // the pen starts truncated
            EXPECT_EQ(width, int32_t(64 - 10.7f));
            EXPECT_FLOAT_EQ(v[6].x, 10.0f + float(table['a' - 32][2]));
        }
    }
    EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFFu, "ab", 100), int32_t(ab));
    EXPECT_EQ(DebugOverlay_TextWidth("ab\t", 100), int32_t(ab));
    EXPECT_EQ(DebugOverlay_DrawTextOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%s", "ab"), int32_t(ab) + 2);
    EXPECT_EQ(DebugOverlay_LineHeight(), table['@' - 32][3] + 2);
}

TEST_F(DebugOverlayTest, TheMenuClosesOnlyInsideItsBounds)
{
    struct Case {
        int32_t x, y;
        bool closes;
    };
    const int32_t W = kWidth;
    for (const Case& k :
         {Case{W - 48, 90, true}, Case{W - 16, 90, false}, Case{W - 80, 90, false}, Case{W - 79, 81, true},
          Case{W - 79, 80, false}, Case{W - 17, 95, true}, Case{W - 17, 96, false}}) {
        g_DebugBuiltinsState.overlayFlags = DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_EXPANDED;
        ReleaseAt(k.x, k.y);
        EXPECT_EQ((g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_MENU) == 0, k.closes) << k.x << "," << k.y;
        EXPECT_EQ((g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_EXPANDED) == 0, k.closes);
    }
    // Expanded, the switches toggle the rate line and the audio view.
    g_DebugBuiltinsState.overlayFlags = DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_EXPANDED;
    ReleaseAt(11, 25);
    EXPECT_TRUE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_FPS);
    ReleaseAt(73, 31);
    EXPECT_TRUE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_AUDIO);
    ReleaseAt(74, 31);
    EXPECT_TRUE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_AUDIO);
}

TEST_F(DebugOverlayTest, TapSequencesOpenAndExpandTheMenu)
{
    // The centre of a cell of the 10 x 10 grid over the window.
    auto tap = [&](uint32_t entry) {
        const int32_t column = int32_t(entry & 0xFF), row = int32_t((entry >> 8) & 0xFF);
        ReleaseAt(column * kWidth / 10 + kWidth / 20, row * kHeight / 10 + kHeight / 20);
    };
    int32_t length = 0;
    const uint32_t* open = DebugOverlay_TapSequence(0, &length);
    ASSERT_EQ(length, 7);
    tap(0x0505);  // the centre matches no opening entry: the count starts at 0
    // A wrong cell midway restarts the sequence; a tap outside the grid is ignored.
    for (int32_t i = 0; i < 3; ++i)
        tap(open[i]);
    ReleaseAt(-50, 10);
    ReleaseAt(kWidth * 2, 10);
    for (int32_t i = 3; i < 7; ++i)
        tap(open[i]);
    EXPECT_TRUE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_MENU);
    g_DebugBuiltinsState.overlayFlags = 0;
    for (int32_t i = 0; i < 3; ++i)
        tap(open[i]);
    tap(0x0505);  // the centre cell: not the next entry
    for (int32_t i = 3; i < 7; ++i)
        tap(open[i]);
    EXPECT_FALSE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_MENU);
    tap(0x0505);  // a wrong tap is not taken as a first entry: start clean
    for (int32_t i = 0; i < 7; ++i)
        tap(open[i]);
    ASSERT_TRUE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_MENU);
    const uint32_t* expand = DebugOverlay_TapSequence(1, &length);
    ASSERT_EQ(length, 8);
    for (int32_t i = 0; i < 8; ++i)
        tap(expand[i]);
    EXPECT_TRUE(g_DebugBuiltinsState.overlayFlags & DEBUG_OVERLAY_EXPANDED);
}

TEST_F(DebugOverlayTest, WithoutFlagsNothingIsDrawnButMarksCloseAndStateReturns)
{
    float view[16], projection[16], after[16];
    GR_GetMatrix(MATRIX_VIEW, view);
    GR_GetMatrix(MATRIX_PROJECTION, projection);
    const int32_t depth = g_GPUState.stackDepth;
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 1);
    DebugOverlay_StartFrame();
    DebugOverlay_BeginMark(1, "open");
    Draw_Point(1, 1);
    Flushed();
    DebugOverlay_Draw();
    EXPECT_TRUE(Flushed().empty());
    EXPECT_EQ(DebugOverlay_OpenMarks(), 0);
    EXPECT_GE(DebugOverlay_Mark(1)->end, 0);  // the innermost open mark is closed
    EXPECT_EQ(g_GPUState.stackDepth, depth);
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_ZTESTENABLE), 1u);
    GR_GetMatrix(MATRIX_VIEW, after);
    EXPECT_EQ(std::memcmp(after, view, sizeof view), 0);
    GR_GetMatrix(MATRIX_PROJECTION, after);
    EXPECT_EQ(std::memcmp(after, projection, sizeof projection), 0);
}

TEST_F(DebugOverlayTest, FullPoolAndFullOpenStackRefuseBegins)
{
    DebugOverlay_StartFrame();
    for (int32_t i = 0; i < 700; ++i)
        DebugOverlay_BeginMark(uint32_t(i), "nested");
    // "Total" and 619 more: the open stack holds 620.
    EXPECT_EQ(DebugOverlay_OpenMarks(), DEBUG_OVERLAY_MAX_OPEN);
    EXPECT_EQ(DebugOverlay_MarkCount(), DEBUG_OVERLAY_MAX_OPEN);
    for (int32_t i = 0; i < 700; ++i)
        DebugOverlay_EndMark();
    EXPECT_EQ(DebugOverlay_OpenMarks(), 0);
    for (int32_t i = 0; i < 2000; ++i) {
        DebugOverlay_BeginMark(0, "flat");
        DebugOverlay_EndMark();
    }
    EXPECT_EQ(DebugOverlay_MarkCount(), DEBUG_OVERLAY_MAX_MARKS);
    for (int32_t i = 0; i < DEBUG_OVERLAY_MAX_MARKS; ++i)
        ASSERT_GE(DebugOverlay_Mark(i)->end, 0);
    DebugOverlay_Draw();
}

}  // namespace
