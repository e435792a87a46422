// The fast mask walks against the point-by-point walks they replaced, over
// many random sprites and placements: masks of every density, boxes that
// cover the frame, part of it or more, origins inside and outside, mirrored,
// scaled and turned placements (tiny angles included), frames without masks
// and far-away positions. Every answer must be the same as before.
#include "PreciseCollideReference.h"
#include "support/BoxSprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
namespace sprite_collide_agreement_test {

class Cases {
public:
    explicit Cases(uint32_t seed) : random_(seed) {}

    // Draws 0 to n-1 by taking the generator's output modulo n, so n must be positive.
    int Pick(int n) { return int(random_() % uint32_t(n)); }
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }

    // Builds a random sprite: its size, an origin that may lie outside the frame, a box of one of
    // three kinds and, usually, one random mask per frame.
    std::unique_ptr<CSprite> Sprite()
    {
        auto s = std::make_unique<CSprite>();
        // One sprite in six is large, up to 90 pixels a side instead of 24.
        const bool large = Pick(6) == 0;
        s->width = 1 + Pick(large ? 90 : 24);
        s->height = 1 + Pick(large ? 90 : 24);
        // Pick(width + 10) - 5 gives -5 to width + 4, so the origin can sit up to five pixels
        // outside the frame on either side.
        s->xOrigin = Pick(s->width + 10) - 5;
        s->yOrigin = Pick(s->height + 10) - 5;
        // Four sprites in five are precise.
        s->precise = Pick(5) != 0;
        const int frames = 1 + Pick(3);
        s->frameCount = frames;
        // In one case of ten the box starts inside the frame and may reach past it by nearly a
        // frame's size. In one case of ten it overhangs every edge by a fraction. Otherwise it
        // ends on the last column and row, and left and top keep the values the new CSprite holds.
        switch (Pick(10)) {
        case 0:  // part of the frame
            s->bbox[0] = float(Pick(s->width));
            s->bbox[1] = float(Pick(s->height));
            s->bbox[2] = s->bbox[0] + float(Pick(s->width));
            s->bbox[3] = s->bbox[1] + float(Pick(s->height));
            break;
        case 1:  // beyond the frame, fractional
            s->bbox[0] = -2.5f;
            s->bbox[1] = -0.25f;
            s->bbox[2] = float(s->width) + 1.75f;
            s->bbox[3] = float(s->height) + 3.0f;
            break;
        default: s->bbox[2] = float(s->width - 1); s->bbox[3] = float(s->height - 1);
        }
        // One sprite in eight returns before any mask is set, precise or not, so the walks meet
        // frames without masks.
        if (Pick(8) == 0) return s;  // frames without masks
        std::vector<std::vector<std::string>> pictures;
        for (int f = 0; f < frames; ++f)
            pictures.push_back(Picture(s->width, s->height));
        testsupport::SetMaskPictures(s.get(), pictures);
        return s;
    }

    // A plain placement is unscaled and unturned.
    SpritePlacement Place(const CSprite& s, bool far, bool plain)
    {
        static const float kScales[] = {1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 2.0f, -0.75f, 1.3f, 0.33f, -2.5f};
        static const float kAngles[] = {90.0f, 180.0f, 270.0f, -45.0f, 30.0f, 0.000005f, 0.001f, 1e-6f, 359.99f};
        // Far rounds move both sprites to large or negative bases where floats are coarse: at
        // 16777216 neighbouring floats lie 2 apart, so the half and eighth offsets from Position
        // are lost.
        const float base = far ? kFar[Pick(4)] : 60.0f;
        const float x = base + Position(), y = base + Position();
        // One scale in five is uniform over -3 to 3 and may come close to zero; the others come
        // from kScales, where 1 is drawn three times in ten.
        const float xscale = plain ? 1.0f : Pick(5) == 0 ? Uniform(-3.0f, 3.0f) : kScales[Pick(10)];
        const float yscale = plain ? 1.0f : Pick(5) == 0 ? Uniform(-3.0f, 3.0f) : kScales[Pick(10)];
        float angle = 0.0f;
        // A plain placement forces the default case and stays at angle 0. Otherwise half the
        // placements get an angle from the table or a uniform one, and half stay unturned.
        switch (plain ? 3 : Pick(4)) {
        case 0: angle = kAngles[Pick(9)]; break;
        case 1: angle = Uniform(-360.0f, 360.0f); break;
        default: break;
        }
        SpritePlacement p = testsupport::TurnedPlacement(s, x, y, xscale, yscale, angle);
        // Frames run from -1 to 5, so they can pass frameCount, which is at most 3.
        p.frame = Pick(7) - 1;
        // In one placement in six each box edge moves on its own by up to 4, so the box no longer
        // matches the sprite's own extent.
        if (Pick(6) == 0) {
            // A box that is not the instance's own: grown or shrunk by a little.
            for (float& edge : p.box)
                edge += Uniform(-4.0f, 4.0f);
        }
        return p;
    }

private:
    static constexpr float kFar[4] = {100000.0f, 3000000.0f, 16777216.0f, -2000000.0f};

    std::string Row(int width, int density)
    {
        // Each pixel is solid with a chance of density percent.
        std::string row(size_t(width), '.');
        for (char& c : row)
            c = Pick(100) < density ? '#' : '.';
        return row;
    }

    std::vector<std::string> Picture(int width, int height)
    {
        static const int kDensity[] = {0, 3, 30, 70, 100};
        const int density = kDensity[Pick(5)];
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y)
            rows.push_back(Row(width, density));
        // In one picture in three a block is drawn. Pick(8) in each loop condition is drawn again
        // on every check, so the block's rows and columns stop at random and its edge is ragged.
        if (Pick(3) == 0) {
            // A solid block somewhere, so that sparse masks still meet.
            const int x0 = Pick(width), y0 = Pick(height);
            for (int y = y0; y < height && y < y0 + 1 + Pick(8); ++y)
                for (int x = x0; x < width && x < x0 + 1 + Pick(8); ++x)
                    rows[size_t(y)][size_t(x)] = '#';
        }
        return rows;
    }

    float Position()
    {
        // Offsets from -15 to 15 as whole numbers, eighths, halves or uniform floats, so both
        // pixel edges and pixel centres are hit.
        switch (Pick(4)) {
        case 0: return float(Pick(30) - 15);
        case 1: return float(Pick(240) - 120) / 8.0f;
        case 2: return float(Pick(30) - 15) + 0.5f;
        default: return Uniform(-15.0f, 15.0f);
        }
    }

    // Every draw uses this one generator, so the order of the calls fixes the whole sequence for a
    // given seed.
    std::mt19937 random_;
};

TEST(SpriteCollideAgreement, BothRuleSetsAnswerAsThePointByPointWalks)
{
    // With a fixed seed every run draws the same 6000 rounds, so a failing round can be replayed.
    Cases cases(5105);
    int hits[2] = {0, 0}, turned = 0, rounds = 0;
    for (int round = 0; round < 6000; ++round) {
        auto a = cases.Sprite(), b = cases.Sprite();
        // In one round in twelve both sprites go far, and in one round in four both are plain; the
        // two sprites always share these two choices.
        const bool far = cases.Pick(12) == 0;
        const bool plain = cases.Pick(4) == 0;
        const SpritePlacement pa = cases.Place(*a, far, plain), pb = cases.Place(*b, far, plain);
        // The trace prints the sizes and placements of the round, so a failing assertion shows the
        // draw that broke it.
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << a->width << "x" << a->height << " at " << pa.x
                                        << "," << pa.y << " scales " << pa.xscale << "," << pa.yscale << " angle "
                                        << pa.angle << " against " << b->width << "x" << b->height << " at " << pb.x
                                        << "," << pb.y << " scales " << pb.xscale << "," << pb.yscale << " angle "
                                        << pb.angle);
        // Each rule is checked in both orders, each against the reference called in the same
        // order, so an answer that depends on which sprite asks is caught.
        const bool centres = precise_reference::CollideSprite(*a, pa, b.get(), pb);
        const bool whole = precise_reference::CollideSpriteWhole(*a, pa, b.get(), pb);
        ASSERT_EQ(a->CollideSprite(pa, b.get(), pb), centres);
        ASSERT_EQ(b->CollideSprite(pb, a.get(), pa), precise_reference::CollideSprite(*b, pb, a.get(), pa));
        ASSERT_EQ(a->CollideSpriteWhole(pa, b.get(), pb), whole);
        ASSERT_EQ(b->CollideSpriteWhole(pb, a.get(), pa), precise_reference::CollideSpriteWhole(*b, pb, a.get(), pa));
        hits[0] += centres ? 1 : 0;
        hits[1] += whole ? 1 : 0;
        // Non-plain rounds come to 3/4 of all rounds, and in each one a placement is turned half
        // the time, so 3/4 of those rounds have a turned sprite: 9/16 in all, about 56%.
        turned += pa.angle != 0.0f || pb.angle != 0.0f ? 1 : 0;
        ++rounds;
    }
    // The draw must give both answers often, turned and unturned.
    for (const int h : hits) {
        // With 6000 rounds, each rule must answer true in more than 600 and fewer than 5400
        // rounds.
        EXPECT_GT(h, rounds / 10);
        EXPECT_LT(h, rounds * 9 / 10);
    }
    EXPECT_GT(turned, rounds / 3);
    EXPECT_LT(turned, rounds * 9 / 10);
}

}  // namespace sprite_collide_agreement_test
}  // namespace
