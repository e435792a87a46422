// The game's frames as pictures: the application surface read back after a
// frame of the title screen and of play, on the OpenGL device of the
// offscreen driver. Positions and colours are worked out from what the game
// draws; the random hue and the random holes are read from its state, and
// glyph and edge pixels are compared with a tolerance.
#include "PlayFixture.h"

#include "core/MemoryManager.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using namespace kiln::game;

using Rgb = std::array<int, 3>;

Rgb ColourRgb(double colour)
{
    const auto c = static_cast<uint32_t>(colour);
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}

std::string Show(const Rgb& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The room as drawn: the application surface read back whole. The surface
// has the window's size (the 1280 x 720 room shrunk to the offscreen
// display), so points are given in room coordinates and scaled to it.
class Shot {
public:
    Shot()
    {
        VertexBuilder_Flush();
        m_width = Surface_GetWidth(g_SurfaceState.applicationSurface);
        m_height = Surface_GetHeight(g_SurfaceState.applicationSurface);
        m_scaleX = m_width / 1280.0;
        m_scaleY = m_height / 720.0;
        uint8_t* p = Surface_ReadPixels(g_SurfaceState.applicationSurface, 0, 0, m_width, m_height);
        if (p != nullptr) m_rgba.assign(p, p + size_t(m_width) * size_t(m_height) * 4);
        MemoryManager::Free(p);
    }
    bool Valid() const { return !m_rgba.empty() && std::abs(m_scaleX - m_scaleY) < 1e-3; }
    // The pixel showing room point (x, y).
    Rgb At(double x, double y) const { return Pixel(int(x * m_scaleX), int(y * m_scaleY)); }
    // Some pixel within `radius` pixels of room point (x, y) is the colour.
    bool Around(double x, double y, const Rgb& colour, int tolerance, int radius = 1) const
    {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = int(x * m_scaleX) + dx, py = int(y * m_scaleY) + dy;
                if (px >= 0 && py >= 0 && px < m_width && py < m_height && Near(Pixel(px, py), colour, tolerance))
                    return true;
            }
        return false;
    }
    // How many pixels of a room box are (nearly) the colour.
    int CountIn(double x1, double y1, double x2, double y2, const Rgb& colour, int tolerance) const
    {
        int n = 0;
        for (int y = int(y1 * m_scaleY); y <= int(y2 * m_scaleY); ++y)
            for (int x = int(x1 * m_scaleX); x <= int(x2 * m_scaleX); ++x)
                n += Near(Pixel(x, y), colour, tolerance) ? 1 : 0;
        return n;
    }
    // Of the pixels within `radius` room units of room point (x, y): how many
    // there are, and how many of them are (nearly) the colour.
    std::array<int, 2> CountInDisc(double x, double y, double radius, const Rgb& colour, int tolerance) const
    {
        std::array<int, 2> counts{0, 0};
        const double cx = x * m_scaleX, cy = y * m_scaleY, r = radius * m_scaleX;
        for (int py = std::max(0, int(cy - r)); py <= std::min(m_height - 1, int(cy + r)); ++py)
            for (int px = std::max(0, int(cx - r)); px <= std::min(m_width - 1, int(cx + r)); ++px) {
                if (std::hypot(px - cx, py - cy) > r) continue;
                ++counts[0];
                counts[1] += Near(Pixel(px, py), colour, tolerance) ? 1 : 0;
            }
        return counts;
    }

private:
    Rgb Pixel(int x, int y) const
    {
        const uint8_t* p = &m_rgba[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    int m_width = 0, m_height = 0;
    double m_scaleX = 1, m_scaleY = 1;
    std::vector<uint8_t> m_rgba;
};

// The alpha of a sprite frame's texels, rows top first.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
    uint8_t At(int x, int y) const { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
};

Frame ReadFrame(int32_t sprite, int32_t frame)
{
    Frame out;
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr || frame >= s->frameCount || s->tpageEntries == nullptr) return out;
    const TPageEntry* entry = s->tpageEntries[frame];
    const TexturePage* page = GR_Texture_Get(entry->page);
    if (page == nullptr) return out;
    D3DTexture_Prefetch(page->texture);
    uint8_t* texels = GR_D3D_ReadTexturePixels(page->texture, entry->srcX, entry->srcY, entry->srcW, entry->srcH);
    if (texels == nullptr) return out;
    out.width = entry->srcW;
    out.height = entry->srcH;
    for (int i = 0; i < out.width * out.height; ++i)
        out.alpha.push_back(texels[i * 4 + 3]);
    MemoryManager::Free(texels);
    return out;
}

const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

class ScreenshotTest : public ::testing::Test, public kiln::test::Play {
protected:
    ScreenshotTest() : Play(nullptr, {}, false, kiln::test::Draws::OnTheGpu) {}
    void SetUp() override { ASSERT_TRUE(Started()); }

    double Call1(const FunctionRef& ref, double a)
    {
        Value result(RValue_Undefined());
        Call(ref, nullptr, nullptr, result, RValue_Real(a));
        return Number(result);
    }
    double Hsv(double h)
    {
        Value result(RValue_Undefined());
        Call(fn::make_color_hsv, nullptr, nullptr, result, RValue_Real(h), RValue_Real(255), RValue_Real(255));
        return Number(result);
    }
};

TEST_F(ScreenshotTest, TheTitleScreen)
{
    Step(2);
    const Shot shot;
    ASSERT_TRUE(shot.Valid());
    Value current;
    GetSelf(Controller(), var::currentColor, current);
    ASSERT_EQ(Num(Controller(), var::colorPercent), 1);
    const Rgb background = ColourRgb(Number(current));
    SCOPED_TRACE("background " + Show(background));

    // The corridor's top-left line, from the corner toward the far rectangle,
    // in the background colour; black beside it.
    for (double t : {0.2, 0.35, 0.5})
        EXPECT_TRUE(shot.Around(548.57 * t, 308.57 * t, background, 24, 2)) << t;
    EXPECT_EQ(shot.At(20, 360), kBlack);
    // The far rectangle's bottom edge.
    EXPECT_TRUE(shot.Around(600, 411.4, background, 24, 2));

    // The title, 4 times its size about (640, 310): frame 0 white, and where
    // only frame 1 covers, its tint (the background's hue turned half round).
    double hue = Call1(fn::color_get_hue, Number(current)) + 128;
    if (hue > 255) hue -= 255;
    const Rgb tint = ColourRgb(Hsv(hue));
    const Frame face = ReadFrame(2, 0), shadow = ReadFrame(2, 1);
    ASSERT_EQ(face.width, 138);
    ASSERT_EQ(shadow.width, 138);
    int faces = 0, faceHits = 0, tints = 0, tintHits = 0;
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            const double sx = 640 - 69 * 4 + x * 4 + 2, sy = 310 - 11 * 4 + y * 4 + 2;
            if (face.At(x, y) == 255) {
                ++faces;
                faceHits += Near(shot.At(sx, sy), kWhite, 4) ? 1 : 0;
            } else if (face.At(x, y) == 0 && shadow.At(x, y) == 255) {
                ++tints;
                tintHits += Near(shot.At(sx, sy), tint, 8) ? 1 : 0;
            }
        }
    ASSERT_GT(faces, 100);
    ASSERT_GT(tints, 100);
    EXPECT_EQ(faceHits, faces);
    EXPECT_EQ(tintHits, tints) << "tint " << Show(tint);

    // The menu: the sides of NORMAL's square and HARD's hexagon, white over
    // their black shadows; the labels inside.
    EXPECT_TRUE(shot.Around(450, 520, kWhite, 32, 2));            // NORMAL, side 0
    EXPECT_TRUE(shot.Around(755.36, 500, kWhite, 32, 2));         // HARD, side 0
    EXPECT_GT(shot.CountIn(450, 550, 530, 570, kWhite, 16), 20);  // "NORMAL"
    EXPECT_GT(shot.CountIn(760, 550, 820, 570, kWhite, 16), 20);  // "HARD"
    // The best scores along the top; no back button while the title shows.
    EXPECT_GT(shot.CountIn(330, 12, 520, 56, kWhite, 16), 40);
    EXPECT_GT(shot.CountIn(760, 12, 950, 56, kWhite, 16), 40);
    EXPECT_EQ(shot.CountIn(8, 680, 40, 712, kWhite, 64), 0);
}

TEST_F(ScreenshotTest, PlayWithAWallTheHudAndTheMarker)
{
    // HARD picked by resting the pointer on its hexagon, then play until the
    // first wall has come half way.
    m_run.Harness().MouseMove(632, 448);
    CInstance* wall = nullptr;
    for (int i = 0; i < 1000 && wall == nullptr; ++i) {
        Step();
        if (Count(kObj_oWall) > 0) wall = Object_FindFirstInstance(kObj_oWall);
    }
    ASSERT_NE(wall, nullptr);
    for (int i = 0; i < 400 && Num(wall, var::z) < 0.6; ++i)
        Step();
    const double z = Num(wall, var::z);
    ASSERT_GE(z, 0.6);
    ASSERT_LT(z, 1);
    const Shot shot;
    ASSERT_TRUE(shot.Valid());

    // The wall: the room's picture in the background colour it was built
    // with, scaled by z about the centre, with its holes cut out.
    Value colour, holes;
    GetSelf(Controller(), var::currentColor, colour);
    const Rgb wallColour = ColourRgb(Number(colour));
    GetSelf(wall, var::shapes, holes);
    ASSERT_GT(Length(holes), 1);
    const double size = Num(wall, var::size);
    std::vector<std::array<double, 2>> centres;
    for (int32_t i = 0; i < Length(holes); ++i) {
        Value hx, hy;
        GetMember(Element(holes, i), var::x, hx);
        GetMember(Element(holes, i), var::y, hy);
        centres.push_back({Number(hx), Number(hy)});
    }
    auto onScreen = [&](double px, double py) {
        return std::array<double, 2>{640 + (px - 640) * z, 360 + (py - 360) * z};
    };
    CInstance* marker = Object_FindFirstInstance(kObj_oPlayer);
    ASSERT_NE(marker, nullptr);
    const double mx = Builtin(marker, var::x), my = Builtin(marker, var::y);
    // The outlines stand at their own scale, between z and 1.
    const double outlineZoom = z + (1 - z) * std::max(0.0, Num(wall, var::finalZ));
    int solid = 0, solidHits = 0;
    for (double py = 40; py < 700; py += 37)
        for (double px = 40; px < 1240; px += 41) {
            bool clear = true;
            for (const auto& c : centres)
                clear = clear && std::hypot(px - c[0], py - c[1]) > size + 60;
            const auto s = onScreen(px, py);
            for (const auto& c : centres)
                clear = clear &&
                    std::hypot(s[0] - (640 + (c[0] - 640) * outlineZoom), s[1] - (360 + (c[1] - 360) * outlineZoom)) >
                        size * outlineZoom + 12;
            clear = clear && std::hypot(s[0] - mx, s[1] - my) > 40 && s[1] > 70 && s[1] < 670;
            if (!clear) continue;
            ++solid;
            solidHits += Near(shot.At(s[0], s[1]), wallColour, 6) ? 1 : 0;
        }
    ASSERT_GT(solid, 20);
    EXPECT_EQ(solidHits, solid) << "wall colour " << Show(wallColour);
    // Through a hole shows what lies behind the wall: black, crossed by the
    // corridor's lines and the streaming rectangles, which are drawn in the
    // background colour too. So a hole is judged by the disc about its centre
    // (well inside the smallest hole, a triangle), where such thin lines can
    // cover only a few pixels. A hole left uncut would be the wall's colour
    // throughout, and a hole's centre alone can fall on a corridor line.
    for (const auto& c : centres) {
        const auto s = onScreen(c[0], c[1]);
        const std::array<int, 2> disc = shot.CountInDisc(s[0], s[1], 0.4 * size * z, wallColour, 24);
        ASSERT_GT(disc[0], 400) << "a hole at " << c[0] << ", " << c[1];
        EXPECT_LT(disc[1] * 4, disc[0]) << "a hole at " << c[0] << ", " << c[1] << ": " << disc[1] << " of "
                                        << disc[0] << " pixels in the wall's colour";
    }

    // The marker: white (no damage) at its rounded position.
    EXPECT_EQ(Num(marker, var::damage), 0);
    EXPECT_TRUE(shot.Around(std::round(mx), std::round(my), kWhite, 8));
    // The HUD: six life icons from the right, held ones white at their centre.
    const double lives = Global(var::lives);
    for (int i = 0; i < 6; ++i) {
        const bool held = i < lives;
        EXPECT_EQ(Near(shot.At(1204 - 32 * i, 24), kWhite, 8), held) << "icon " << i;
    }
    EXPECT_GT(shot.CountIn(64, 12, 160, 56, kWhite, 16), 40) << "SCORE";
}

TEST_F(ScreenshotTest, TheMarkerIsTintedByDamageAndHiddenOnOddBlinks)
{
    // The marker waiting below the title, over the black background.
    kiln::game::Value layer;
    RValue_SetString(&layer.v, "Player");
    const double id = CreateOnLayer(Controller(), Controller(), 640, 784, layer, kObj_oPlayer);
    CInstance* marker = Instance_FindById(static_cast<int32_t>(id));
    ASSERT_NE(marker, nullptr);
    Step(60);
    Set(marker, var::damage, RValue_Real(0.5));
    Step();
    // The Step eased the damage before the Draw: white toward red by what is left.
    const double damage = Num(marker, var::damage);
    ASSERT_NEAR(damage, 0.49, 1e-9);
    const int faded = int(std::lround(255 * (1 - damage)));
    const Rgb tinted{255, faded, faded};
    {
        const Shot shot;
        ASSERT_TRUE(shot.Valid());
        EXPECT_TRUE(shot.Around(std::round(Builtin(marker, var::x)), std::round(Builtin(marker, var::y)), tinted, 6))
            << Show(shot.At(Builtin(marker, var::x), Builtin(marker, var::y)));
    }
    // Blinking from 15: 13 after the second count, its after-images gone by then.
    Set(marker, var::damage, RValue_Real(0));
    Set(marker, var::blink, RValue_Real(15));
    Step(12);
    ASSERT_EQ(Num(marker, var::blink), 13);
    ASSERT_EQ(Count(kObj_oAfter), 0);
    const Shot hidden;
    const double x = std::round(Builtin(marker, var::x)), y = std::round(Builtin(marker, var::y));
    EXPECT_EQ(hidden.CountIn(x - 8, y - 8, x + 8, y + 8, kWhite, 64), 0) << "nothing drawn on an odd count";
    Step(5);
    ASSERT_EQ(Num(marker, var::blink), 12);
    const Shot shown;
    EXPECT_TRUE(shown.Around(std::round(Builtin(marker, var::x)), std::round(Builtin(marker, var::y)), kWhite, 6));
}

}  // namespace
