// The profiler's call tree on a clock the test drives: what a call measures
// once the profiler's own push time is left out, how calls make nodes, when
// the profiler records at all, the samples the debugger reads and when the
// report file falls due.
#include "core/Profiler.h"
#include "core/ProfilerState.h"
#include "core/Timing.h"
#include "host/HostClock.h"
#include "support/TimingOrigin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <vector>

namespace {

// The clock: the scripted readings first, one per read, then the time set.
std::deque<int64_t> s_readings;
int64_t s_now = 0;

int64_t TestClock()
{
    if (!s_readings.empty()) {
        s_now = s_readings.front();
        s_readings.pop_front();
    }
    return s_now;
}

class ProfilerTest : public ::testing::Test {
protected:
    // Readings are microseconds after a base far from 0: a frame start of 0
    // means "no frame yet" to the profiler.
    static constexpr int64_t kBase = 1000000000;

    void SetUp() override
    {
        s_readings.clear();
        s_now = 0;
        Host_SetClockSource(&TestClock);
        Timing_Init();
    }
    void TearDown() override
    {
        Profiler::Shutdown();
        Host_SetClockSource(nullptr);
    }
    // Set by SetUp on the test's clock; given back for the tests after.
    timingorigin::Keep m_origin;
    static void At(int64_t micros) { s_now = kBase + micros; }
    static void Readings(std::initializer_list<int64_t> micros)
    {
        for (int64_t m : micros)
            s_readings.push_back(kBase + m);
    }
    // An enabled profiler in a frame, at time 0.
    static void StartFrame(bool olderTool = false)
    {
        Profiler::Init(nullptr, 0, olderTool);
        Profiler::Enable(true);
        At(0);
        Profiler::BeginFrame();
    }
    static const ProfilerNode& Node(int32_t n) { return g_Profiler.nodes.at(static_cast<size_t>(n)); }
    // The child of a node with the key, -1 when none.
    static int32_t Child(int32_t parent, uint32_t kind, uint32_t id)
    {
        for (int32_t n = Node(parent).firstChild; n >= 0; n = Node(n).nextSibling)
            if (Node(n).key == Profiler_Key(kind, id)) return n;
        return -1;
    }
};

TEST_F(ProfilerTest, NestedCallsMeasureTheirOwnTimeWithoutTheProfilersPushTime)
{
    StartFrame();
    EXPECT_EQ(Profiler::PushCost(), 0) << "a test's clock carries no estimate of the machine";
    // Push and pop read the clock once each; every push books its estimated
    // cost, here 10 µs: B ran 35 µs after its push's 10, A 200 after 20.
    Profiler::SetPushCost(10000);
    Readings({1000, 1050, 1085, 1200});
    Profiler::Push(PROFILER_CODE, 3);
    Profiler::Push(PROFILER_BUILTIN, 7);
    Profiler::Pop();
    Profiler::Pop();

    const int32_t a = Child(0, PROFILER_CODE, 3);
    ASSERT_GE(a, 0);
    const int32_t b = Child(a, PROFILER_BUILTIN, 7);
    ASSERT_GE(b, 0);
    EXPECT_EQ(Node(a).calls, 1u);
    EXPECT_EQ(Node(a).totalTime, 180);
    EXPECT_EQ(Node(b).calls, 1u);
    EXPECT_EQ(Node(b).totalTime, 25);
    EXPECT_EQ(Node(b).frameTime, 25);
    EXPECT_TRUE(g_Profiler.stack.empty());
    EXPECT_EQ(g_Profiler.current, 0);
    // The frame pacing is told of the bookkeeping at the next frame.
    EXPECT_EQ(g_Profiler.overhead, 20);
    At(2000);
    Profiler::EndFrame();
    Profiler::BeginFrame();
    EXPECT_EQ(Profiler::FrameOverhead(), 20);
    EXPECT_EQ(g_Profiler.overhead, 0);
}

TEST_F(ProfilerTest, PushCostsBelowAMicrosecondAddUpRatherThanVanish)
{
    StartFrame();
    // 400 ns a push: the third push makes the first whole microsecond, the
    // fifth the second; the rest is carried, never dropped or rounded up.
    Profiler::SetPushCost(400);
    At(100);
    const int64_t expected[] = {0, 0, 1, 1, 2};
    for (int64_t e : expected) {
        Profiler::Push(PROFILER_BUILTIN, 1);
        EXPECT_EQ(g_Profiler.overhead, e);
    }
    // A call that began after two pushes' worth of carry still measures its
    // own clock span less what was booked while it ran.
    At(150);
    for (int i = 0; i < 5; ++i)
        Profiler::Pop();
    EXPECT_EQ(Node(Child(0, PROFILER_BUILTIN, 1)).calls, 1u);
    Profiler::EndFrame();
    Profiler::BeginFrame();
    EXPECT_EQ(Profiler::FrameOverhead(), 2);
    EXPECT_EQ(g_Profiler.overheadCarry, 0) << "the carry starts over with the frame";
}

TEST(ProfilerClockTest, TheRealClockGivesAMeasuredPushCostAndAClockThatKeepsPace)
{
    timingorigin::Keep origin;
    Host_SetClockSource(nullptr);
    Timing_Init();
    Profiler::Init(nullptr, 0, false);
    EXPECT_GT(Profiler::PushCost(), 0);
    // Whichever source it reads, the cheap clock shares the monotonic
    // clock's origin and never runs backwards.
    int64_t last = Host_FastClockMicros();
    EXPECT_LE(std::llabs(last - Host_ClockMicros()), 1000) << "one origin";
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = Host_FastClockMicros();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_LE(std::llabs(Host_FastClockMicros() - Host_ClockMicros()), 1000);
    Profiler::Shutdown();
}

TEST_F(ProfilerTest, CallsMakeOneNodePerParentAndCountEveryCall)
{
    StartFrame();
    // leaf() twice from main(), once from helper() under main().
    Profiler::Push(PROFILER_CODE, 1);
    for (int i = 0; i < 2; ++i) {
        Profiler::Push(PROFILER_CODE, 9);
        Profiler::Pop();
    }
    Profiler::Push(PROFILER_CODE, 2);
    Profiler::Push(PROFILER_CODE, 9);
    Profiler::Pop();
    Profiler::Pop();
    Profiler::Pop();

    const int32_t main = Child(0, PROFILER_CODE, 1);
    const int32_t helper = Child(main, PROFILER_CODE, 2);
    const int32_t leafUnderMain = Child(main, PROFILER_CODE, 9);
    const int32_t leafUnderHelper = Child(helper, PROFILER_CODE, 9);
    ASSERT_GE(leafUnderMain, 0);
    ASSERT_GE(leafUnderHelper, 0);
    EXPECT_NE(leafUnderMain, leafUnderHelper);
    EXPECT_EQ(Node(leafUnderMain).calls, 2u);
    EXPECT_EQ(Node(leafUnderHelper).calls, 1u);
    EXPECT_EQ(g_Profiler.nodes.size(), 5u);  // the root, main, leaf, helper, leaf
    // The same key under another kind is another call.
    EXPECT_EQ(Child(main, PROFILER_BUILTIN, 9), -1);
}

TEST_F(ProfilerTest, APopOnAnEmptyStackChangesNothing)
{
    StartFrame();
    At(10);
    Profiler::Pop();
    EXPECT_EQ(g_Profiler.nodes.size(), 1u);
    EXPECT_EQ(Node(0).calls, 0u);

    Profiler::Push(PROFILER_CODE, 4);
    At(50);
    Profiler::Pop();
    At(90);
    Profiler::Pop();  // one pop too many
    const int32_t n = Child(0, PROFILER_CODE, 4);
    EXPECT_EQ(Node(n).calls, 1u);
    EXPECT_EQ(Node(n).totalTime, 40);
    EXPECT_EQ(Node(0).calls, 0u);
    EXPECT_EQ(g_Profiler.current, 0);
    // An uninitialised profiler takes neither.
    Profiler::Shutdown();
    Profiler::Push(PROFILER_CODE, 4);
    Profiler::Pop();
    EXPECT_TRUE(g_Profiler.nodes.empty());
}

void ThrowInside(uint32_t id)
{
    ProfilerScope scope(PROFILER_CODE, id);
    throw std::runtime_error("thrown");
}

TEST_F(ProfilerTest, AScopeLeftByAnExceptionStillEndsItsNode)
{
    StartFrame();
    {
        ProfilerScope outer(PROFILER_STAGE, PROFILER_STAGE_HANDLE_STEP);
        At(100);
        EXPECT_THROW(ThrowInside(5), std::runtime_error);
        At(300);
    }
    const int32_t stage = Child(0, PROFILER_STAGE, PROFILER_STAGE_HANDLE_STEP);
    const int32_t inner = Child(stage, PROFILER_CODE, 5);
    ASSERT_GE(inner, 0);
    EXPECT_EQ(Node(inner).calls, 1u);
    EXPECT_EQ(Node(stage).calls, 1u);
    EXPECT_EQ(Node(stage).totalTime, 300);
    EXPECT_TRUE(g_Profiler.stack.empty());

    // A scope entered while idle leaves the tree alone, whatever happens to
    // the profiler meanwhile.
    Profiler::EndFrame();
    {
        ProfilerScope idle(PROFILER_CODE, 6);
        Profiler::BeginFrame();
        Profiler::Push(PROFILER_CODE, 8);
    }
    EXPECT_EQ(g_Profiler.stack.size(), 1u);
    EXPECT_EQ(Child(0, PROFILER_CODE, 6), -1);
}

TEST_F(ProfilerTest, OnlyAnEnabledUnpausedProfilerRecordsAndOnlyInsideAFrame)
{
    Profiler::BeginFrame();  // never set up
    EXPECT_EQ(g_ProfilerActive, 0);

    Profiler::Init(nullptr, 0, false);
    Profiler::BeginFrame();
    EXPECT_EQ(g_ProfilerActive, 0);  // not enabled
    EXPECT_FALSE(Profiler::EndFrame());
    EXPECT_EQ(g_Profiler.frameCount, 0);

    Profiler::Enable(true);
    Profiler::BeginFrame();
    EXPECT_EQ(g_ProfilerActive, 1);
    EXPECT_TRUE(g_Profiler.inFrame);
    Profiler::SetPaused(true);
    EXPECT_EQ(g_ProfilerActive, 0);
    Profiler::EndFrame();
    EXPECT_FALSE(g_Profiler.inFrame);
    EXPECT_EQ(g_Profiler.frameCount, 0);
    Profiler::BeginFrame();
    EXPECT_EQ(g_ProfilerActive, 0);  // still paused

    Profiler::SetPaused(false);
    Profiler::BeginFrame();
    EXPECT_EQ(g_ProfilerActive, 1);
    Profiler::EndFrame();
    EXPECT_EQ(g_ProfilerActive, 0);
    EXPECT_EQ(g_Profiler.frameCount, 1);

    Profiler::BeginFrame();
    Profiler::Enable(false);
    EXPECT_EQ(g_ProfilerActive, 0);

    // A report file makes the profiler enabled from the start.
    Profiler::Init("report.txt", 5, true);
    EXPECT_TRUE(g_Profiler.enabled);
    EXPECT_TRUE(g_Profiler.dumpMode);
    EXPECT_FALSE(g_Profiler.sampleMode);
}

TEST_F(ProfilerTest, FramesAndStepsAddUpTheirTotals)
{
    StartFrame();
    At(100);
    Profiler::BeginStep();
    At(400);
    Profiler::EndStep();
    At(1000);
    Profiler::EndFrame();
    At(1500);
    Profiler::BeginFrame();
    Profiler::BeginStep();
    At(1700);
    Profiler::EndStep();
    At(2500);
    Profiler::EndFrame();

    EXPECT_EQ(g_Profiler.frameCount, 2);
    EXPECT_EQ(g_Profiler.totalFrameTime, 2000);
    EXPECT_EQ(g_Profiler.totalStepTime, 500);
    EXPECT_EQ(g_Profiler.lastStepTime, 200);
    EXPECT_EQ(g_Profiler.totalFrameToFrame, 1500);
    const int32_t step = Child(0, PROFILER_STAGE, PROFILER_STAGE_DO_A_STEP);
    EXPECT_EQ(Node(step).calls, 2u);
    EXPECT_EQ(Node(step).totalTime, 500);
}

TEST_F(ProfilerTest, SampleModeRecordsEveryNodeOfEachFrame)
{
    StartFrame(/*olderTool=*/true);
    ASSERT_TRUE(g_Profiler.sampleMode);
    // Two frames of the same shape: the step, and code object 7 inside it.
    const int64_t frames[2][4] = {{10, 40, 50, 100}, {130, 150, 190, 260}};
    for (const auto& t : frames) {
        Profiler::BeginStep();
        At(t[0]);
        Profiler::Push(PROFILER_CODE, 7);
        At(t[1]);
        Profiler::Pop();
        At(t[2]);
        Profiler::EndStep();
        At(t[3]);
        Profiler::EndFrame();
        Profiler::BeginFrame();
    }
    // Per node: id + kind × 100000, its time in the frame, then the next
    // sibling × 65536 + the first child's low 16 bits (-1 for none).
    const std::vector<int32_t> expected = {
        100, 50, 3, 0, 0, -65536 + 1, 600021, 50, -65536 + 2, 100007, 30, -1,
        160, 90, 3, 0, 0, -65536 + 1, 600021, 90, -65536 + 2, 100007, 20, -1,
    };
    EXPECT_EQ(g_Profiler.samples, expected);

    // Without the older tool there are no samples.
    Profiler::Init(nullptr, 0, false);
    Profiler::Enable(true);
    Profiler::BeginFrame();
    Profiler::EndFrame();
    EXPECT_FALSE(g_Profiler.sampleMode);
    EXPECT_TRUE(g_Profiler.samples.empty());
}

TEST_F(ProfilerTest, TheReportFallsDueOnceMoreThanTheIntervalHasPassed)
{
    const struct {
        int32_t interval;
        std::vector<int64_t> frameEnds;  // seconds × 1,000,000 + micros
        std::vector<bool> due;
    } cases[] = {
        {5, {1000000, 6000000, 6000001, 7000000, 11000001, 11000002}, {false, false, true, false, false, true}},
        {0, {1000000, 60000000, 120000000}, {false, false, false}},
        {-3, {1000000, 60000000}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        Profiler::Init("report.txt", c.interval, false);
        for (size_t i = 0; i < c.frameEnds.size(); ++i) {
            At(c.frameEnds[i] - 1);
            Profiler::BeginFrame();
            At(c.frameEnds[i]);
            EXPECT_EQ(Profiler::EndFrame(), c.due[i]) << i;
        }
    }
}

}  // namespace
