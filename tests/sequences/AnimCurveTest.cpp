// Animation curves: channel evaluation over the sample cache, the three
// ways of sampling (checked against an independent double-precision
// reference), when a cache is rebuilt, the script properties and the curve
// table.
#include "SequenceTestUtil.h"

#include "core/WeakRef.h"

#include <algorithm>
#include <cmath>
#include <limits>

using seqtest::Get;
using seqtest::GetReal;
using seqtest::MakeChannel;
using seqtest::Pt;
using seqtest::Samples;
using seqtest::Set;
using testsupport::ErrorOf;

namespace {

class AnimCurveTest : public seqtest::SequenceWorldTest {};

// ---------------------------------------------------------------- references

struct P2 {
    double x, y;
};

// A centripetal Catmull-Rom spline through the points, the end points
// doubled, values normalised to a range of at most 1 for the knots; m
// samples per segment at equal knot steps, then the last point.
std::vector<P2> CatmullRomReference(const std::vector<P2>& points, int m)
{
    // Finds the lowest and highest values, needed for the normalisation below.
    double lo = points[0].y, hi = points[0].y;
    for (const P2& p : points) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    // The divisor is never below 1. Values 0..10 are divided by 10, while values 0.2..0.9 keep
    // their scale.
    const double d = hi - lo > 1 ? hi - lo : 1;
    std::vector<P2> q;
    // The first point is doubled at the front and the last at the back, so every real segment has
    // a neighbour on each side. n points give n+2 entries and n-1 segments.
    q.push_back({points.front().x, (points.front().y - lo) / d});
    for (const P2& p : points)
        q.push_back({p.x, (p.y - lo) / d});
    q.push_back(q.back());
    // Centripetal knot spacing: the square root of the distance between neighbouring points.
    auto knot = [](P2 a, P2 b) {
        double dist = std::hypot(b.x - a.x, b.y - a.y);
        // The doubled end points are at distance 0. Using 0.01 instead keeps the knot step above
        // zero, so lerp never divides by zero.
        if (dist == 0) dist = 0.01;  // coincident control points
        return std::sqrt(dist);
    };
    auto lerp = [](P2 a, P2 b, double ta, double tb, double t) {
        const double w = (t - ta) / (tb - ta);
        return P2{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w};
    };
    std::vector<P2> out;
    // Each step evaluates the segment from q[s+1] to q[s+2], using q[s] and q[s+3] as outer
    // neighbours.
    for (size_t s = 0; s + 3 < q.size(); ++s) {
        const double k0 = 0, k1 = k0 + knot(q[s], q[s + 1]), k2 = k1 + knot(q[s + 1], q[s + 2]),
                     k3 = k2 + knot(q[s + 2], q[s + 3]);
        for (int j = 0; j < m; ++j) {
            // t runs from k1 toward k2 but never reaches k2, because the next segment starts at
            // that point.
            const double t = k1 + (k2 - k1) * j / m;
            // These three interpolation levels give the point on the spline for knot value t.
            P2 a1 = lerp(q[s], q[s + 1], k0, k1, t), a2 = lerp(q[s + 1], q[s + 2], k1, k2, t),
               a3 = lerp(q[s + 2], q[s + 3], k2, k3, t);
            P2 b1 = lerp(a1, a2, k0, k2, t), b2 = lerp(a2, a3, k1, k3, t);
            P2 c = lerp(b1, b2, k1, k2, t);
            // The y value is mapped back from the normalised scale to the original values.
            out.push_back({c.x, c.y * d + lo});
        }
    }
    // The exact last point closes the list, giving (n-1)*m+1 samples. Three points at m=4 give 9.
    out.push_back(points.back());
    return out;
}

struct BezierPoint {
    double x, y, inX, inY, outX, outY;
};

// Cubic Bezier segments between neighbouring points, with the control points at each point plus
// its relative handle. The result has 2*m samples per segment, taken at equal t steps that stop
// before t=1, followed by the last point.
std::vector<P2> BezierReference(const std::vector<BezierPoint>& points, int m)
{
    std::vector<P2> out;
    for (size_t s = 1; s < points.size(); ++s) {
        const BezierPoint& p = points[s - 1];
        const BezierPoint& q = points[s];
        const P2 c1{p.x + p.outX, p.y + p.outY}, c2{q.x + q.inX, q.y + q.inY};
        for (int j = 0; j < 2 * m; ++j) {
            const double t = static_cast<double>(j) / (2 * m), u = 1 - t;
            out.push_back({u * u * u * p.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * q.x,
                           u * u * u * p.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * q.y});
        }
    }
    out.push_back({points.back().x, points.back().y});
    return out;
}

// Compares the sample count first, then each sample. The x tolerance is absolute, and the y
// tolerance grows with |y| once |y| exceeds 1, so a value near 400 may differ by 400 times as
// much.
void ExpectSamples(const CAnimCurveChannel* channel, const std::vector<P2>& expected, double tolerance)
{
    const auto samples = Samples(channel);
    ASSERT_EQ(samples.size(), expected.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        EXPECT_NEAR(samples[i].first, expected[i].x, tolerance);
        EXPECT_NEAR(samples[i].second, expected[i].y, tolerance * std::max(1.0, std::fabs(expected[i].y)));
    }
}

// ---------------------------------------------------------------- evaluation

TEST_F(AnimCurveTest, LinearChannelsClampAndTakeTheRightSampleAtEqualPositions)
{
    // Each case gives the points, the channel type, the position to evaluate and the expected
    // value.
    struct Case {
        std::vector<Pt> points;
        int32_t type;
        float x;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With (0,0) to (1,10): 0.25 gives 2.5, -1 clamps to 0, 2 clamps to 10, and NaN gives 0. The
    // extrapolation case has a slope of 40 per unit, so 0 lies 0.5 before 0.5 and gives -20.
    const Case cases[] = {
        {{{0, 0}, {1, 10}}, 0, 0.25f, 2.5f},
        {{{0, 0}, {1, 10}}, 0, -1.0f, 0.0f},
        {{{0, 0}, {1, 10}}, 0, 2.0f, 10.0f},
        {{{0, 0}, {1, 10}}, 0, nan, 0.0f},
        // Two samples at one position: the later one's value from there on...
        {{{0, 0}, {0.5f, 10}, {0.5f, 20}, {1, 30}}, 0, 0.5f, 20.0f},
        {{{0, 0}, {0.5f, 10}, {0.5f, 20}, {1, 30}}, 0, 0.75f, 25.0f},
        // ...and a segment of zero width gives its first value.
        {{{0, 0}, {1, 5}, {1, 7}}, 0, 1.0f, 5.0f},
        // A type without sampling of its own is linear.
        {{{0, 0}, {1, 10}}, 7, 0.25f, 2.5f},
        {{{0, 0}, {1, 10}}, -3, 0.5f, 5.0f},
        // Samples not spanning 0..1 extrapolate along the end segments.
        {{{0.5f, 0}, {0.75f, 10}}, 0, 0.0f, -20.0f},
        // One sample answers its value; none answers 0.
        {{{0.3f, 4}}, 0, 0.9f, 4.0f},
        {{}, 0, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.size() << " points, type " << c.type << ", x " << c.x);
        auto* channel = new CAnimCurveChannel();
        channel->type = c.type;
        std::vector<CCurvePoint*> points;
        for (const Pt& p : c.points) {
            points.push_back(new CCurvePoint());
            points.back()->posx = p.x;
            points.back()->value = p.y;
        }
        channel->SetPoints(points.data(), static_cast<int32_t>(points.size()));
        EXPECT_FLOAT_EQ(channel->Evaluate(c.x), c.expected);
        // A linear cache holds exactly the points, even when there are none or only one.
        EXPECT_EQ(channel->sampleCount, static_cast<int32_t>(c.points.size())) << "a linear cache holds the points";
    }
}

// Catmull-Rom caches are compared with the double-precision reference for several point sets, and
// their x positions must never go back.
TEST_F(AnimCurveTest, CatmullRomCachesMatchTheReference)
{
    struct Case {
        std::vector<P2> points;
        int iterations;
    };
    // The cases cover a symmetric bump, a range of 2, a straight line, uneven spacing, and a range
    // of 450 with a negative value.
    const Case cases[] = {
        {{{0, 0}, {0.5, 10}, {1, 0}}, 4},
        {{{0, -5}, {0.5, -3}, {1, -5}}, 4},
        {{{0, 0}, {1, 1}}, 16},
        {{{0, 0.2}, {0.1, 0.9}, {0.35, 0.3}, {0.6, 0.5}, {1, 0.1}}, 8},
        {{{0, 100}, {0.3, -50}, {0.7, 400}, {1, 0}}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.size() << " points, " << c.iterations << " iterations");
        auto* channel = new CAnimCurveChannel();
        channel->type = ANIMCURVE_CATMULL_ROM;
        channel->iterations = c.iterations;
        std::vector<CCurvePoint*> points;
        for (const P2& p : c.points) {
            points.push_back(new CCurvePoint());
            points.back()->posx = static_cast<float>(p.x);
            points.back()->value = static_cast<float>(p.y);
        }
        channel->SetPoints(points.data(), static_cast<int32_t>(points.size()));
        // The cache is built explicitly so its samples can be read without calling Evaluate.
        channel->RebuildCache();
        // (n-1)*iterations+1 samples: five points at 8 iterations give 33.
        EXPECT_EQ(channel->sampleCount, static_cast<int32_t>((c.points.size() - 1) * c.iterations + 1));
        // A tolerance of 2e-4 covers the float cache against the double reference.
        ExpectSamples(channel, CatmullRomReference(c.points, c.iterations), 2e-4);
        const auto samples = Samples(channel);
        for (size_t i = 1; i < samples.size(); ++i)
            EXPECT_GE(samples[i].first, samples[i - 1].first) << "x never goes back, at sample " << i;
    }
    // The hand values of the bump: nine samples, symmetric.
    auto* bump = MakeChannel(ANIMCURVE_CATMULL_ROM, 4, {{0, 0}, {0.5f, 10}, {1, 0}});
    bump->RebuildCache();
    // Nine samples of the bump, symmetric about 0.5: each x pairs with one that sums to 1, and
    // each value repeats in mirror order.
    const std::vector<P2> hand = {{0, 0},           {0.06076, 1.684}, {0.1929, 5.108},
                                  {0.35359, 8.478}, {0.5, 10},        {0.64641, 8.478},
                                  {0.8071, 5.108},  {0.93924, 1.684}, {1, 0}};
    ExpectSamples(bump, hand, 1e-3);
    // A range above 1 measures the knots on normalised values: the same x
    // positions, the values scaled.
    auto* low = MakeChannel(ANIMCURVE_CATMULL_ROM, 4, {{0, -5}, {0.5f, -3}, {1, -5}});
    low->RebuildCache();
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(low->samples[i].x, hand[i].x, 1e-3);
        EXPECT_NEAR(low->samples[i].y, -5 + hand[i].y / 5, 1e-3);
    }
    // A straight line stays one.
    auto* line = MakeChannel(ANIMCURVE_CATMULL_ROM, 16, {{0, 0}, {1, 1}});
    // A straight line through (0,0) and (1,1) evaluates to its own position.
    EXPECT_NEAR(line->Evaluate(0.25f), 0.25f, 1e-5);
    for (const auto& [x, y] : Samples(line))
        EXPECT_NEAR(x, y, 1e-5);
}

TEST_F(AnimCurveTest, BezierCachesMatchTheReference)
{
    struct Case {
        std::vector<BezierPoint> points;
        int iterations;
    };
    // The cases cover a line with zero handles, a hump, three points with mixed handles, and
    // handles that reach past the neighbour point.
    const Case cases[] = {
        {{{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}, 16},
        {{{0, 0, 0, 0, 0.25, 1}, {1, 0, -0.25, 1, 0, 0}}, 2},
        {{{0, 0.5, 0, 0, 0.1, 0.4}, {0.4, 1, -0.1, 0, 0.2, -0.3}, {1, 0, -0.3, 0.2, 0, 0}}, 10},
        // Handles reaching past a neighbour: samples out of order, kept so.
        {{{0, 0, 0, 0, 2, 0}, {1, 1, -2, 0, 0, 0}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.size() << " points, " << c.iterations << " iterations");
        auto* channel = new CAnimCurveChannel();
        channel->type = ANIMCURVE_BEZIER;
        channel->iterations = c.iterations;
        std::vector<CCurvePoint*> points;
        for (const BezierPoint& p : c.points) {
            auto* point = new CCurvePoint();
            point->posx = static_cast<float>(p.x);
            point->value = static_cast<float>(p.y);
            point->inHandleX = static_cast<float>(p.inX);
            point->inHandleY = static_cast<float>(p.inY);
            point->outHandleX = static_cast<float>(p.outX);
            point->outHandleY = static_cast<float>(p.outY);
            points.push_back(point);
        }
        channel->SetPoints(points.data(), static_cast<int32_t>(points.size()));
        channel->RebuildCache();
        // (n-1)*2*iterations+1 samples: two points at 16 iterations give 33.
        EXPECT_EQ(channel->sampleCount, static_cast<int32_t>((c.points.size() - 1) * 2 * c.iterations + 1));
        ExpectSamples(channel, BezierReference(c.points, c.iterations), 1e-5);
    }
    // With iterations 2 the segment is split into 4 steps. At t=0.5 the controls (0.25,1) and
    // (0.75,1) give x = 0.09375+0.28125+0.125 = 0.5 and y = 0.375+0.375 = 0.75.
    auto* hand = MakeChannel(ANIMCURVE_BEZIER, 2, {{0, 0, 0, 0, 0.25f, 1}, {1, 0, -0.25f, 1, 0, 0}});
    hand->RebuildCache();
    const std::vector<std::pair<float, float>> exact = {
        {0, 0}, {0.2265625f, 0.5625f}, {0.5f, 0.75f}, {0.7734375f, 0.5625f}, {1, 0}};
    // These values are exact in float, so they are compared for exact equality rather than with a
    // tolerance.
    EXPECT_EQ(Samples(hand), exact);
    auto* line = MakeChannel(ANIMCURVE_BEZIER, 16, {{0, 0}, {1, 1}});
    EXPECT_FLOAT_EQ(line->Evaluate(0.5f), 0.5f);
}

// With fewer than two points a smoothed channel logs an error and answers 0. With iterations below
// 1 its cache holds only the last point.
TEST_F(AnimCurveTest, SmoothedChannelsNeedTwoPointsAndOneIteration)
{
    struct Case {
        int32_t type;
        const char* line;
    };
    const Case cases[] = {
        {ANIMCURVE_CATMULL_ROM, "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required"},
        {ANIMCURVE_BEZIER, "Cannot evaluate bezier animation curve, a minimum of 2 points is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* single = MakeChannel(c.type, 16, {{0.5f, 3}});
        ConsoleCapture log;
        // No cache can be built from one point, so Evaluate answers 0.
        EXPECT_EQ(single->Evaluate(0.5f), 0.0f) << "an empty cache answers 0";
        EXPECT_EQ(single->sampleCount, 0);
        EXPECT_EQ(single->Evaluate(0.7f), 0.0f);
        // An empty cache counts as stale, so every call tries the build again and logs the line
        // again.
        EXPECT_EQ(log.debug.lines, (std::vector<std::string>{c.line, c.line})) << "an empty cache is stale: again";

        // Iterations below 1 leave the last point alone.
        auto* flat = MakeChannel(c.type, 0, {{0, 1}, {1, 9}});
        // Iterations 0 leave only the last point, (1,9), so even position 0 gives 9.
        EXPECT_EQ(flat->Evaluate(0.0f), 9.0f);
        EXPECT_EQ(flat->sampleCount, 1);
    }
}

TEST_F(AnimCurveTest, CacheSizesFromScriptValuesAreCheckedIn64Bits)
{
    struct Case {
        int32_t type;
        int32_t iterations;
        int points;
        long long samples;
    };
    // Bezier with 2 points and INT32_MAX iterations needs 2*INT32_MAX+1 samples. At 1<<30,
    // 2*2^30+1 is one above INT32_MAX, and Catmull-Rom with 3 points reaches the same count.
    const Case cases[] = {
        {ANIMCURVE_BEZIER, INT32_MAX, 2, 2LL * INT32_MAX + 1},
        {ANIMCURVE_BEZIER, 1 << 30, 2, (1LL << 31) + 1},
        {ANIMCURVE_CATMULL_ROM, 1 << 30, 3, (1LL << 31) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " x " << c.iterations);
        auto* channel = c.points == 2 ? MakeChannel(c.type, 16, {{0, 0}, {1, 1}})
                                      : MakeChannel(c.type, 16, {{0, 0}, {0.5f, 1}, {1, 0}});
        ConsoleCapture log;
        // The value arrives through the property as a real, the way script code would set it.
        seqtest::Set(channel, "iterations", RValue_Real(c.iterations));
        EXPECT_EQ(channel->iterations, c.iterations);
        EXPECT_EQ(channel->Evaluate(0.5f), 0.0f);
        EXPECT_EQ(channel->sampleCount, 0) << "the cache stays empty";
        // A failed allocation writes one line that gives the sample count computed in 64 bits.
        ASSERT_EQ(log.debug.lines.size(), 1u);
        EXPECT_EQ(log.debug.lines[0],
                  "Animation curve channel cache of " + std::to_string(c.samples) + " samples cannot be allocated\n");
        // A sane value afterwards builds as usual.
        seqtest::Set(channel, "iterations", RValue_Real(4));
        // After a small iteration count is set, the next Evaluate builds the cache normally.
        EXPECT_NEAR(channel->Evaluate(0.0f), 0.0f, 1e-6);
        EXPECT_GT(channel->sampleCount, 1);
    }
}

TEST_F(AnimCurveTest, ACacheIsRebuiltOnlyAfterAChange)
{
    auto* channel = MakeChannel(ANIMCURVE_CATMULL_ROM, 8, {{0, 0}, {0.5f, 2}, {1, 0}});
    GC_AddRoot(channel);
    // The counter is global and counts cache builds of every channel.
    auto builds = [] { return AnimCurve_CacheBuildCount(); };
    const int64_t start = builds();
    // The first Evaluate builds the cache.
    const float first = channel->Evaluate(0.3f);
    EXPECT_EQ(builds(), start + 1);
    EXPECT_EQ(channel->Evaluate(0.3f), first);
    EXPECT_EQ(channel->Evaluate(0.6f), channel->Evaluate(0.6f));
    EXPECT_EQ(builds(), start + 1) << "unchanged";

    // Unrelated changes move the counter: the points are asked, nothing is rebuilt.
    (new CCurvePoint())->MarkChanged();
    channel->Evaluate(0.3f);
    EXPECT_EQ(builds(), start + 1);

    // A point changed through its property.
    Set(channel->points[1], "value", RValue_Real(4));
    EXPECT_GT(channel->Evaluate(0.5f), 3.9f);
    EXPECT_EQ(builds(), start + 2);
    // Changed again right after the rebuild: still noticed.
    Set(channel->points[1], "value", RValue_Real(6));
    EXPECT_GT(channel->Evaluate(0.5f), 5.9f);
    EXPECT_EQ(builds(), start + 3);

    // The type and the iterations empty the cache.
    Set(channel, "type", RValue_Real(ANIMCURVE_LINEAR));
    EXPECT_EQ(channel->sampleCount, 0);
    EXPECT_FLOAT_EQ(channel->Evaluate(0.25f), 3.0f);
    EXPECT_EQ(builds(), start + 4);
    // Setting the iterations also empties the cache. Two evaluations afterwards rebuild it only
    // once.
    Set(channel, "iterations", RValue_Real(2));
    EXPECT_EQ(channel->sampleCount, 0);
    channel->Evaluate(0.25f);
    channel->Evaluate(0.25f);
    EXPECT_EQ(builds(), start + 5);
    GC_RemoveRoot(channel);
}

TEST_F(AnimCurveTest, ACurveTakesOverTheStampsOfItsChannels)
{
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    auto* channel = MakeChannel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 1}});
    CAnimCurveChannel* list[] = {channel};
    curve->SetChannels(list, 1);
    // The stamp is read only after MarkChanged, so the first check has nothing new to report.
    curve->MarkChanged();
    const int32_t seen = curve->changeStamp;
    EXPECT_FALSE(curve->CheckChanged(seen));
    // The first point moves to (0.5,0), which changes a point two levels below the curve.
    Set(channel->points[0], "posx", RValue_Real(0.5));
    EXPECT_TRUE(curve->CheckChanged(seen)) << "a point below changed";
    // CheckChanged also updated the channel, whose linear cache now holds its two points.
    EXPECT_EQ(channel->sampleCount, 2) << "the channel's Update rebuilt its cache";
    // Halfway between (0.5,0) and (1,1), position 0.75 gives 0.5.
    EXPECT_FLOAT_EQ(channel->Evaluate(0.75f), 0.5f);
}

// ---------------------------------------------------------------- properties

TEST_F(AnimCurveTest, CurveAndChannelProperties)
{
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    EXPECT_STREQ(curve->className, "AnimationCurve");
    EXPECT_STREQ(curve->prototype->className, "AnimationCurvePrototype");
    auto* a = MakeChannel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 1}});
    auto* b = new CAnimCurveChannel();
    EXPECT_STREQ(b->className, "AnimationCurveChannel");
    EXPECT_EQ(b->iterations, 16);
    EXPECT_EQ(b->type, ANIMCURVE_LINEAR);

    // The channels property takes a whole array, and it may hold the same channel more than once.
    Set(curve, "channels", seqtest::ArrayOf({RValue_Object(a), RValue_Object(b), RValue_Object(a)}));
    EXPECT_EQ(curve->channelCount, 3) << "the same channel may appear twice";
    RValue read = Get(curve, "channels");
    EXPECT_EQ(seqtest::Objects(read), (std::vector<VTObjectBase*>{a, b, a}));
    RValue_Free(&read);
    read = Get(curve, "channels", 1);
    EXPECT_EQ(read.obj, b);
    // An index read past either end of the array raises an error that names the index and the
    // array's length.
    EXPECT_EQ(ErrorOf([&] { Get(curve, "channels", 5); }), "Trying to access entry 5 in an array with 3 elements");
    EXPECT_EQ(ErrorOf([&] { Get(curve, "channels", -1); }), "Trying to access entry -1 in an array with 3 elements");

    Set(curve, "name", seqtest::Text("wave"));
    EXPECT_EQ(seqtest::GetText(curve, "name"), "wave");
    // A real assigned to a name is stored as its text, here "3".
    Set(b, "name", RValue_Real(3));
    EXPECT_EQ(seqtest::GetText(b, "name"), "3");
    // The type is truncated to an integer: 2.9 becomes 2.
    Set(b, "type", RValue_Real(2.9));
    EXPECT_EQ(GetReal(b, "type"), 2.0);
    Set(b, "iterations", RValue_Real(-4));
    EXPECT_EQ(b->iterations, -4) << "stored without a range check";

    CCurvePoint* p = a->points[0];
    EXPECT_STREQ(p->className, "CurvePoint");
    Set(p, "posx", RValue_Real(0.1));
    // The position is stored as a float, so it reads back as 0.1f widened to a double, not as 0.1.
    EXPECT_EQ(GetReal(p, "posx"), static_cast<double>(0.1f));
    Set(p, "value", seqtest::Text("2.5"));
    EXPECT_EQ(GetReal(p, "value"), 2.5);

    struct Case {
        VTObjectBase* object;
        const char* property;
        RValue value;
        int32_t index;
        const char* error;
    };
    CCurvePoint* q = new CCurvePoint();
    // None of these assignments may change the channels, the points or the name. Assigning a
    // non-array raises no error and also changes nothing.
    const Case cases[] = {
        {curve, "channels", seqtest::ArrayOf({RValue_Object(a), RValue_Object(p)}), ARRAY_INDEX_NONE,
         "Entry 1 in array passed to channels property is not an animation curve channel"},
        {curve, "channels", seqtest::ArrayOf({}), 0,
         "Can't currently set an individual element of the channels property"},
        {curve, "channels", RValue_Real(1), ARRAY_INDEX_NONE, ""},
        {a, "points", seqtest::ArrayOf({RValue_Object(q), RValue_Object(q), RValue_Real(4)}), ARRAY_INDEX_NONE,
         "Entry 2 in array passed to points property is not a point"},
        {a, "points", seqtest::ArrayOf({}), 2, "Can't currently set an individual element of the points property"},
        {a, "points", RValue_Real(1), ARRAY_INDEX_NONE, ""},
        {curve, "name", seqtest::Text("x"), 0, "trying to index a property which is not an array"},
        {p, "posx", RValue_Real(1), 0, "trying to index a property which is not an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(ErrorOf([&] { Set(c.object, c.property, c.value, c.index); }), c.error);
        EXPECT_EQ(curve->channelCount, 3) << "unchanged";
        EXPECT_EQ(a->pointCount, 2) << "unchanged";
        EXPECT_EQ(seqtest::GetText(curve, "name"), "wave");
    }
    // Points taken whole empty the cache.
    a->Evaluate(0.5f);
    Set(a, "points", seqtest::ArrayOf({RValue_Object(q)}));
    EXPECT_EQ(a->pointCount, 1);
    EXPECT_EQ(a->sampleCount, 0);
    EXPECT_EQ(ErrorOf([&] { Get(a, "points", 1); }), "Trying to access entry 1 in an array with 1 elements");
}

// ---------------------------------------------------------------- the table

TEST_F(AnimCurveTest, TheTableGivesFreeSlotsFirstAndFindsNamesExactly)
{
    CAnimCurve* a = CAnimCurveManager::CreateCurve();
    CAnimCurve* b = CAnimCurveManager::CreateCurve();
    CAnimCurve* c = CAnimCurveManager::CreateCurve();
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(c->id, 2);
    // The capacity doubles from 1 to 2 to 4 as the three curves are added.
    EXPECT_EQ(CAnimCurveManager::Capacity(), 4) << "doubling from 1";
    a->name = String_Duplicate("Fade");
    c->name = String_Duplicate("Fade");
    // When two curves share a name, the lookup returns the one with the lower index.
    EXPECT_EQ(CAnimCurveManager::FindCurveIndex("Fade"), 0) << "the first of two";
    EXPECT_EQ(CAnimCurveManager::FindCurveIndex("fade"), -1) << "case-sensitive";
    // An empty name matches none of the curves, including the unnamed one.
    EXPECT_EQ(CAnimCurveManager::FindCurveIndex(""), -1) << "a curve without a name has none";
    EXPECT_EQ(AnimCurve_Find("Fade"), 0);
    EXPECT_STREQ(AnimCurve_GetName(2), "Fade");
    EXPECT_EQ(AnimCurve_GetName(1), nullptr);
    // Id 3 lies past the used slots and -1 lies before them, so neither exists.
    EXPECT_FALSE(AnimCurve_Exists(3));
    EXPECT_FALSE(AnimCurve_Exists(-1));

    // A weak reference that is cleared when the curve is freed.
    CWeakRef* watch = gctest::Watch(a);
    CAnimCurveManager::RemoveCurve(a);
    EXPECT_FALSE(CAnimCurveManager::ContainsCurve(a));
    EXPECT_EQ(CAnimCurveManager::Count(), 2);
    // With slot 0 empty, the only curve left with the name is c in slot 2.
    EXPECT_EQ(CAnimCurveManager::FindCurveIndex("Fade"), 2);
    // Removing a curve that is no longer in the table leaves the count as it is.
    CAnimCurveManager::RemoveCurve(a);
    EXPECT_EQ(CAnimCurveManager::Count(), 2) << "a curve outside the table is not counted twice";
    CAnimCurve* d = CAnimCurveManager::CreateCurve();
    // The new curve takes the freed slot 0 before the table grows.
    EXPECT_EQ(d->id, 0) << "the freed slot first";
    EXPECT_FALSE(CAnimCurveManager::ContainsCurve(a));

    // Curves in the table are roots; one taken out goes with the next collection.
    auto* channel = MakeChannel(ANIMCURVE_BEZIER, 4, {{0, 0}, {1, 1}});
    CAnimCurveChannel* list[] = {channel};
    b->SetChannels(list, 1);
    // Only the weak reference still points at a, so the collection frees it. b's channel is
    // reached through b, which the table holds.
    GC_CollectAll();
    EXPECT_EQ(watch->target, nullptr);
    EXPECT_FLOAT_EQ(b->channels[0]->Evaluate(1.0f), 1.0f) << "channels and points live through their curve";

    // RemoveAll also releases the storage, so the capacity drops to 0 and every id finds nothing.
    CAnimCurveManager::RemoveAll();
    EXPECT_EQ(CAnimCurveManager::Count(), 0);
    EXPECT_EQ(CAnimCurveManager::Capacity(), 0);
    EXPECT_EQ(CAnimCurveManager::GetCurve(1), nullptr);
}

}  // namespace
