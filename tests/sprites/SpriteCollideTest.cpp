// Precise collision tests on masks drawn as pictures: pixel-centre and
// whole-pixel sprite tests, the four shapes, mask choice by frame, mirrored
// and turned placements, sprites without masks and zero scales.
#include "support/BoxSprites.h"

#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
namespace sprite_collide_test {

using Picture = std::vector<std::string>;

// A sprite of the pictures' size with one mask per picture; the box covers
// the whole frame.
std::unique_ptr<CSprite> MaskSprite(const std::vector<Picture>& masks, int32_t xOrigin = 0, int32_t yOrigin = 0,
                                    bool precise = true, int32_t frames = 0)
{
    // Width comes from the first row of the first picture and height from its row count, so all
    // the pictures must be the same size.
    auto sprite = std::make_unique<CSprite>();
    sprite->width = static_cast<int32_t>(masks[0][0].size());
    sprite->height = static_cast<int32_t>(masks[0].size());
    sprite->xOrigin = xOrigin;
    sprite->yOrigin = yOrigin;
    sprite->precise = precise;
    // A positive frames value lets frameCount pass the number of masks, as the shared sprite in
    // FramesPickTheirMaskWrapped does.
    sprite->frameCount = frames > 0 ? frames : static_cast<int32_t>(masks.size());
    sprite->bbox[2] = static_cast<float>(sprite->width - 1);
    sprite->bbox[3] = static_cast<float>(sprite->height - 1);
    testsupport::SetMaskPictures(sprite.get(), masks);
    return sprite;
}

// A sprite that is not precise, with frames but no masks.
std::unique_ptr<CSprite> BareSprite(int32_t width, int32_t height)
{
    // SetMaskPictures is never called here, so the sprite has frames but no masks.
    auto sprite = std::make_unique<CSprite>();
    sprite->precise = false;
    sprite->width = width;
    sprite->height = height;
    sprite->frameCount = 1;
    sprite->bbox[2] = static_cast<float>(width - 1);
    sprite->bbox[3] = static_cast<float>(height - 1);
    return sprite;
}

// The placement an unturned instance gives: its box in the game's box
// convention (whole pixels: rounded, right and bottom the last pixel).
SpritePlacement Place(const CSprite& s, float x, float y, bool whole = false, float xscale = 1.0f, float yscale = 1.0f,
                      int32_t frame = 0)
{
    // Example: a 2 x 2 sprite with its origin at 0, box 0 to 1, at x 10 with xscale 2. left is 10
    // and right is 10 + 2 * 2 = 14; with whole pixels right then becomes 13.
    float left = (s.bbox[0] - static_cast<float>(s.xOrigin)) * xscale + x;
    float right = xscale * (s.bbox[2] - s.bbox[0] + 1.0f) + left;
    float top = (s.bbox[1] - static_cast<float>(s.yOrigin)) * yscale + y;
    float bottom = yscale * (s.bbox[3] - s.bbox[1] + 1.0f) + top;
    if (whole) {
        left = std::nearbyint(left);
        right = std::nearbyint(right);
        top = std::nearbyint(top);
        bottom = std::nearbyint(bottom);
    }
    // A negative scale turns the box over. With origin 2, a 4-wide box and xscale -1 at x 10: left
    // = (0 - 2) * -1 + 10 = 12 and right = -4 + 12 = 8, swapped to 8 to 12.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Whole pixels are rounded before the swap and the last pixel is taken off after it, so right
    // and bottom name the last pixel covered whichever way the scale points.
    if (whole) {
        right -= 1.0f;
        bottom -= 1.0f;
    }
    return SpritePlacement{frame, {left, top, right, bottom}, x, y, xscale, yscale, 0.0f};
}

const Picture kDot = {"#"};

// Under whole pixels a dot at 10 has the box 10 to 10 and one at 11 has 11 to 11, so the boxes do
// not meet.
TEST(SpriteCollide, OnePixelSpritesMeetOnTheSamePixelOnlyUnderBothRules)
{
    auto a = MaskSprite({kDot}), b = MaskSprite({kDot});
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole pixels" : "pixel centres");
        const auto test = [&](float bx, float by) {
            const SpritePlacement pa = Place(*a, 10, 10, whole), pb = Place(*b, bx, by, whole);
            return whole ? a->CollideSpriteWhole(pa, b.get(), pb) : a->CollideSprite(pa, b.get(), pb);
        };
        EXPECT_TRUE(test(10, 10));
        EXPECT_FALSE(test(11, 10));
        EXPECT_FALSE(test(10, 9));
    }
}

// 0.000005 lies below the 0.00001 cutoff that TurnedReference uses and 0.001 lies above it.
TEST(SpriteCollide, ATinyAngleStaysOnTheUnturnedPath)
{
    // Only row 1 of the precise sprite is solid. The other sprite is one row
    // high and not precise, and it sits 0.3 below a whole row, so the second
    // sampled row lies past its frame: the unturned path asks no row of a
    // sprite that is not precise, the turned path does.
    auto a = MaskSprite({{"....", "####", "....", "...."}});
    auto b = BareSprite(4, 1);
    const SpritePlacement pa = Place(*a, 10, 10);
    // b covers y 10.3 to 11.3. The sampled rows are 10.5 and 11.5, and a is solid only at 11.5.
    // There b's row is (11.5 - 10.3) = 1.2, past its one-row frame. The unturned answer is a hit
    // and the turned answer a miss.
    SpritePlacement pb = Place(*b, 10, 10.3f);
    pb.angle = 0.000005f;
    EXPECT_TRUE(a->CollideSprite(pa, b.get(), pb));
    EXPECT_TRUE(b->CollideSprite(pb, a.get(), pa));
    pb.angle = 0.001f;
    EXPECT_FALSE(a->CollideSprite(pa, b.get(), pb));
    EXPECT_FALSE(b->CollideSprite(pb, a.get(), pa));
}

// b is not precise and its built masks are all empty. The centre rule ignores them and the
// whole-pixel rule reads them.
TEST(SpriteCollide, TheOtherSpritesMaskIsReadOnlyUnderWholePixels)
{
    // The second sprite is not precise but has built masks, all empty.
    auto a = MaskSprite({{"##", "##"}});
    auto b = MaskSprite({{"..", ".."}}, 0, 0, /*precise=*/false);
    EXPECT_TRUE(a->CollideSprite(Place(*a, 10, 10), b.get(), Place(*b, 10, 10)));
    EXPECT_FALSE(a->CollideSpriteWhole(Place(*a, 10, 10, true), b.get(), Place(*b, 10, 10, true)));
}

// Only frame 3 of four is solid. 7 and -1 wrap to 3 modulo 4, and 2 and -2 land on empty masks.
// The shared sprite has one mask for four frames, so every frame reads that mask.
TEST(SpriteCollide, FramesPickTheirMaskWrapped)
{
    const Picture empty = {"."};
    auto four = MaskSprite({empty, empty, empty, kDot});
    auto shared = MaskSprite({kDot}, 0, 0, true, 4);
    struct Case {
        CSprite* sprite;
        int32_t frame;
        bool hit;
    };
    const Case cases[] = {{four.get(), -1, true}, {four.get(), 3, true},   {four.get(), 7, true},
                          {four.get(), 2, false}, {four.get(), -2, false}, {shared.get(), -1, true},
                          {shared.get(), 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        SpritePlacement p = Place(*c.sprite, 5, 5);
        p.frame = c.frame;
        EXPECT_EQ(c.sprite->CollidePoint(p, 5, 5), c.hit);
    }
}

// With origin 2 and xscale -1 the box runs from 8 to 12, and the point at the origin reads column
// 1, not column 2.
TEST(SpriteCollide, AMirroredPointReadsTheColumnLeftOfTheOrigin)
{
    // At the instance's own position, x scale -1: column xOrigin - 1.
    auto column1 = MaskSprite({{".#.."}}, 2, 0);
    auto column2 = MaskSprite({{"..#."}}, 2, 0);
    EXPECT_TRUE(column1->CollidePoint(Place(*column1, 10, 10, false, -1.0f), 10, 10));
    EXPECT_FALSE(column2->CollidePoint(Place(*column2, 10, 10, false, -1.0f), 10, 10));
    EXPECT_TRUE(column2->CollidePoint(Place(*column2, 10, 10), 10, 10));
}

// The point and the far rectangle, ellipse and line all lie outside the box at 10 to 14 and are
// still expected to hit. Between two sprites the boxes decide: at x 13 the boxes share a strip,
// and at 14 they only touch at an edge. Under whole pixels these are 10 to 13 against 13 to 16,
// and against 14 to 17.
TEST(SpriteCollide, WithoutMasksTheShapesPassAndTheBoxesDecide)
{
    auto s = BareSprite(4, 4);
    s->precise = true;
    const SpritePlacement p = Place(*s, 10, 10);
    const float far[4] = {100, 100, 110, 110};
    EXPECT_TRUE(s->CollidePoint(p, 50, 50));
    EXPECT_TRUE(s->CollideRect(p, far));
    EXPECT_TRUE(s->CollideEllipse(p, far));
    EXPECT_TRUE(s->CollideLine(p, 100, 100, 110, 107));

    auto other = BareSprite(4, 4);
    other->precise = true;
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole pixels" : "pixel centres");
        const auto test = [&](float x) {
            const SpritePlacement pa = Place(*s, 10, 10, whole), pb = Place(*other, x, 10, whole);
            return whole ? s->CollideSpriteWhole(pa, other.get(), pb) : s->CollideSprite(pa, other.get(), pb);
        };
        EXPECT_TRUE(test(13));
        EXPECT_FALSE(test(14));
    }
}

TEST(SpriteCollide, AxisAlignedSegmentsAreTestedAsRectangles)
{
    // One solid pixel at column 5, row 2 of a 10 x 4 frame placed at (10, 0).
    Picture picture(4, std::string(10, '.'));
    // The frame is at x 10, so this pixel covers world x 15 to 16, y 2 to 3.
    picture[2][5] = '#';
    auto s = MaskSprite({picture});
    const SpritePlacement p = Place(*s, 10, 0);
    const float hitRect[4] = {10, 2, 20, 2}, missRect[4] = {10, 1, 20, 1};
    EXPECT_TRUE(s->CollideRect(p, hitRect));
    EXPECT_FALSE(s->CollideRect(p, missRect));
    EXPECT_TRUE(s->CollideLine(p, 10, 2, 20, 2));
    EXPECT_FALSE(s->CollideLine(p, 10, 1, 20, 1));
    EXPECT_TRUE(s->CollideLine(p, 15, 0, 15, 3));
    EXPECT_FALSE(s->CollideLine(p, 14, 0, 14, 3));
    // Slanted: through (15, 2) and not.
    EXPECT_TRUE(s->CollideLine(p, 13, 0, 17, 4));
    EXPECT_FALSE(s->CollideLine(p, 10, 0, 14, 4));
    EXPECT_TRUE(s->CollideLine(p, 14, 0, 16, 4));  // steep
}

// The solid pixel covers world 10 to 11 on both axes.
TEST(SpriteCollide, EllipsesSkipTheCornersOfTheirRectangle)
{
    // The solid pixel sits in the frame's top-left corner.
    auto s = MaskSprite({{"#...", "....", "....", "...."}});
    const SpritePlacement p = Place(*s, 10, 10);
    // The ellipse inside 10 to 16 has centre (13, 13) and radius 3. At the pixel centre (10.5,
    // 10.5), 2 * (2.5 / 3)^2 is about 1.39, which is above 1, so it is outside. The centred
    // ellipse has centre (10, 10) and radius 2 and covers the pixel, and so does the same pixel
    // scaled by 2.
    const float cornerOutside[4] = {10, 10, 16, 16}, centred[4] = {8, 8, 12, 12};
    EXPECT_TRUE(s->CollideRect(p, cornerOutside));
    EXPECT_FALSE(s->CollideEllipse(p, cornerOutside));
    EXPECT_TRUE(s->CollideEllipse(p, centred));
    SpritePlacement scaled = Place(*s, 10, 10, false, 2.0f, 2.0f);
    EXPECT_TRUE(s->CollideEllipse(scaled, centred));
}

TEST(SpriteCollide, TurnedSpritesFollowTheirAngleCounterClockwise)
{
    // A bar four pixels long, turned a quarter counter-clockwise: it points up.
    auto bar = MaskSprite({{"####"}});
    // The box is written out by hand: turned 90 degrees with y pointing down, the bar runs from y
    // 10 up to y 6 in column 10, so a dot at (10, 8) is on it and one at (12, 10) is not.
    const SpritePlacement turned{0, {10, 6, 11, 11}, 10, 10, 1, 1, 90};
    auto dot = MaskSprite({kDot});
    EXPECT_TRUE(bar->CollideSprite(turned, dot.get(), Place(*dot, 10, 8)));
    EXPECT_FALSE(bar->CollideSprite(turned, dot.get(), Place(*dot, 12, 10)));
    EXPECT_TRUE(dot->CollideSprite(Place(*dot, 10, 8), bar.get(), turned));
    EXPECT_TRUE(bar->CollideSpriteWhole(turned, dot.get(), Place(*dot, 10, 8, true)));
    EXPECT_FALSE(bar->CollideSpriteWhole(turned, dot.get(), Place(*dot, 12, 10, true)));
    EXPECT_TRUE(bar->CollidePoint(turned, 10, 7));
    EXPECT_FALSE(bar->CollidePoint(turned, 12, 10));
}

// The turned pixel-centre test point by point over the whole overlap, as
// written out for sprites that may be turned: what the row-clipped walk must
// answer.
bool TurnedReference(const CSprite& a, const SpritePlacement& pa, const CSprite& b, const SpritePlacement& pb)
{
    const CSprite* sprites[2] = {&a, &b};
    const SpritePlacement* places[2] = {&pa, &pb};
    // Maps a world point into sprite i's frame: it takes away the position, turns the point by
    // minus the angle, divides by the scale and adds the origin. A precise sprite's box is first
    // clipped to the frame. The box is half-open, and a non-precise sprite or a missing mask
    // passes as soon as the point is inside the box.
    const auto meets = [&](int i, float X, float Y) {
        const CSprite& s = *sprites[i];
        const SpritePlacement& p = *places[i];
        float L = s.bbox[0], T = s.bbox[1], R = s.bbox[2] + 1.0f, B = s.bbox[3] + 1.0f;
        if (s.precise) {
            L = std::max(L, 0.0f);
            T = std::max(T, 0.0f);
            R = std::min(R, float(s.width));
            B = std::min(B, float(s.height));
        }
        // Angles within 0.00001 of zero take the unturned formula.
        const bool turned = p.angle < -0.00001f || p.angle > 0.00001f;
        const float angle = (-p.angle * 3.1415927f) / 180.0f, sn = std::sin(angle), c = std::cos(angle);
        const float dx = X - p.x, dy = Y - p.y;
        float u = dx * (1.0f / p.xscale) + float(s.xOrigin), dyTurned = dy;
        if (turned) {
            u = (dy * sn + dx * c) * (1.0f / p.xscale) + float(s.xOrigin);
            dyTurned = dy * c - dx * sn;
        }
        if (!(L <= u && u < R)) return false;
        const float v = dyTurned * (1.0f / p.yscale) + float(s.yOrigin);
        if (!(T <= v && v < B)) return false;
        const SpriteMask* mask = s.MaskForFrame(p.frame);
        if (!s.precise || mask == nullptr) return true;
        const int u0 = int(u), v0 = int(v);
        return u0 >= 0 && u0 < s.width && v0 >= 0 && v0 < s.height && mask->bytes[v0 * s.width + u0] != 0;
    };
    // Samples pixel centres from the floor of the larger left edge plus 0.5, up to the ceiling of
    // the smaller right edge. For boxes 10 to 14 and 10.3 to 11.3, Y takes 10.5 and 11.5.
    const float X0 = std::floor(std::max(pa.box[0], pb.box[0])) + 0.5f, X1 = std::ceil(std::min(pa.box[2], pb.box[2]));
    const float Y0 = std::floor(std::max(pa.box[1], pb.box[1])) + 0.5f, Y1 = std::ceil(std::min(pa.box[3], pb.box[3]));
    for (float X = X0; X < X1; X += 1.0f)
        for (float Y = Y0; Y < Y1; Y += 1.0f)
            if (meets(0, X, Y) && meets(1, X, Y)) return true;
    return false;
}

TEST(SpriteCollide, TurnedTestsAgreeWithThePointByPointWalk)
{
    std::mt19937 random(51);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const float scales[] = {1.0f, -1.0f, 0.5f, 1.7f, -2.0f, 0.2f};
    const float angles[] = {0.0f, 90.0f, -45.0f, 30.0f, 180.0f, 0.001f, 270.0f};
    int hits = 0;
    for (int round = 0; round < 400; ++round) {
        std::unique_ptr<CSprite> s[2];
        SpritePlacement p[2];
        for (int i = 0; i < 2; ++i) {
            Picture picture(size_t(3 + pick(8)), std::string(size_t(3 + pick(8)), '.'));
            for (std::string& line : picture)
                for (char& c : line)
                    c = pick(3) == 0 ? '#' : '.';
            // Origins run 0 to 3, and three sprites in four are precise.
            s[i] = MaskSprite({picture}, pick(4), pick(4), pick(4) != 0);
            // The first sprite always takes an angle from the table, which includes 0. The second
            // does so half the time and otherwise stays unturned.
            p[i] = testsupport::TurnedPlacement(*s[i], 10.0f + float(pick(80)) / 8.0f, 10.0f + float(pick(80)) / 8.0f,
                                                scales[pick(6)], scales[pick(6)],
                                                i == 0 || pick(2) ? angles[pick(7)] : 0.0f);
        }
        SCOPED_TRACE(round);
        const bool expected = TurnedReference(*s[0], p[0], *s[1], p[1]);
        // Rounds where neither sprite is turned are skipped, so hits counts only turned rounds.
        if (p[0].angle == 0.0f && p[1].angle == 0.0f) continue;  // the unturned walk is its own
        EXPECT_EQ(s[0]->CollideSprite(p[0], s[1].get(), p[1]), expected);
        hits += expected ? 1 : 0;
    }
    EXPECT_GT(hits, 40) << "the cases should meet often enough to mean something";
}

TEST(SpriteCollide, ScaledSpritesCoverTheirScaledPixels)
{
    // At scale 2 the one solid pixel covers world 10 to 12 on both axes; a dot at 11 is inside it,
    // and a dot at 12 only touches its edge.
    auto big = MaskSprite({{"#.", ".."}});
    auto dot = MaskSprite({kDot});
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole pixels" : "pixel centres");
        const auto test = [&](float x, float y) {
            const SpritePlacement pa = Place(*big, 10, 10, whole, 2, 2), pb = Place(*dot, x, y, whole);
            return whole ? big->CollideSpriteWhole(pa, dot.get(), pb) : big->CollideSprite(pa, dot.get(), pb);
        };
        EXPECT_TRUE(test(11, 11));
        EXPECT_FALSE(test(12, 11));
        EXPECT_FALSE(test(11, 12));
    }
}

TEST(SpriteCollide, AZeroScaleMeetsNothing)
{
    auto s = MaskSprite({{"##", "##"}});
    auto other = MaskSprite({{"##", "##"}});
    const float rect[4] = {0, 0, 20, 20};
    for (const auto& [xscale, yscale] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}}) {
        // The box comes from a scale of 1 and covers 5 to 7; only the scale fields are set to zero
        // afterwards, so the box alone would still meet everything.
        SpritePlacement p = Place(*s, 5, 5);
        p.xscale = xscale;
        p.yscale = yscale;
        const SpritePlacement q = Place(*other, 5, 5);
        EXPECT_FALSE(s->CollidePoint(p, 5, 5));
        EXPECT_FALSE(s->CollideRect(p, rect));
        EXPECT_FALSE(s->CollideEllipse(p, rect));
        EXPECT_FALSE(s->CollideLine(p, 0, 0, 20, 7));
        EXPECT_FALSE(s->CollideSprite(p, other.get(), q));
        EXPECT_FALSE(other->CollideSprite(q, s.get(), p));
        EXPECT_FALSE(s->CollideSpriteWhole(p, other.get(), q));
        EXPECT_FALSE(other->CollideSpriteWhole(q, s.get(), p));
    }
}

TEST(SpriteCollide, BoxesThatAreNotNumbersCoverNothing)
{
    auto s = MaskSprite({{"##", "##"}});
    auto other = MaskSprite({{"##", "##"}});
    const float nan = std::nanf("");
    // Every comparison with NaN is false, so the box and position lie nowhere; scales 1 and angle
    // 0 keep the rest ordinary.
    const SpritePlacement lost{0, {nan, nan, nan, nan}, nan, nan, 1, 1, 0};
    const float rect[4] = {0, 0, 20, 20};
    EXPECT_FALSE(s->CollideSprite(lost, other.get(), Place(*other, 5, 5)));
    EXPECT_FALSE(s->CollideRect(lost, rect));
    EXPECT_FALSE(s->CollideLine(lost, 0, 0, 20, 7));
    EXPECT_FALSE(s->CollidePoint(lost, 5, 5));
}

}  // namespace sprite_collide_test
}  // namespace
