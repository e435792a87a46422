// The profiler's statistics as the debugger reads them from its reply: the
// byte layout, read back here by hand, what a reply holds inside a frame or
// before any frame, and that the counts start over after each reply.
#include "core/Profiler.h"
#include "core/ProfilerState.h"
#include "core/Timing.h"
#include "data/Buffer.h"
#include "host/HostClock.h"
#include "net/ProfilerLink.h"
#include "support/TimingOrigin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

int64_t s_now = 0;
int64_t TestClock() { return s_now; }

// Reads little-endian words from the bytes a reply holds.
class Reader {
public:
    explicit Reader(const IBuffer& buffer) : m_bytes(buffer.m_data, buffer.m_data + buffer.Position()) {}
    uint32_t U32()
    {
        EXPECT_LE(m_at + 4, m_bytes.size());
        if (m_at + 4 > m_bytes.size()) return 0;
        uint32_t v = 0;
        for (size_t b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(m_bytes[m_at + b]) << (8 * b);
        m_at += 4;
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

class ProfilerLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    // Two frames from `start`: each 2 ms long with a 1.5 ms step, in which
    // code object 4 runs 0.5 ms.
    static void TwoFrames(int64_t start)
    {
        for (int f = 0; f < 2; ++f) {
            s_now = start + 2000 * f;
            Profiler::BeginFrame();
            Profiler::BeginStep();
            s_now += 250;
            Profiler::Push(PROFILER_CODE, 4);
            s_now += 500;
            Profiler::Pop();
            s_now += 750;
            Profiler::EndStep();
            s_now += 500;
            Profiler::EndFrame();
        }
    }
};

TEST_F(ProfilerLinkTest, AReplyCarriesTheTotalsTheTreeAndTheSamplesThenStartsOver)
{
    Profiler::Init(nullptr, 0, /*olderTool=*/true);
    Profiler::Enable(true);
    TwoFrames(1000000);
    const std::vector<int32_t> samples = g_Profiler.samples;
    ASSERT_EQ(samples.size(), 24u);

    Buffer_Standard reply(16, BUFFER_GROW, 1);
    Profiler::SendToDebugger(&reply);
    Reader r(reply);
    EXPECT_EQ(r.S32(), 2);              // frames
    EXPECT_FLOAT_EQ(r.F32(), 4.0f);     // frame time, ms
    EXPECT_FLOAT_EQ(r.F32(), 3.0f);     // step time
    EXPECT_FLOAT_EQ(r.F32(), 2.0f);     // frame to frame
    ASSERT_EQ(r.S32(), 3);              // nodes
    const struct {
        uint32_t id;
        uint32_t calls;
        uint32_t time;
        int32_t child;
        int32_t sibling;
    } nodes[] = {{0, 0, 0, 1, -1}, {600021, 2, 3000, 2, -1}, {100004, 2, 1000, -1, -1}};
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.id);
        EXPECT_EQ(r.U32(), n.id);
        EXPECT_EQ(r.U32(), n.calls);
        EXPECT_EQ(r.U32(), n.time);
        EXPECT_EQ(r.S32(), n.child);
        EXPECT_EQ(r.S32(), n.sibling);
    }
    EXPECT_EQ(r.U32(), 1u);  // samples follow
    for (int32_t sample : samples)
        EXPECT_EQ(r.S32(), sample);
    EXPECT_TRUE(r.AtEnd());

    EXPECT_EQ(g_Profiler.frameCount, 0);
    EXPECT_EQ(g_Profiler.totalFrameTime, 0);
    EXPECT_EQ(g_Profiler.totalStepTime, 0);
    EXPECT_EQ(g_Profiler.totalFrameToFrame, 0);
    EXPECT_TRUE(g_Profiler.samples.empty());
    ASSERT_EQ(g_Profiler.nodes.size(), 1u);
    EXPECT_EQ(g_Profiler.current, 0);

    // The next frames build a new tree from the new root.
    TwoFrames(2000000);
    Buffer_Standard again(16, BUFFER_GROW, 1);
    Profiler::SendToDebugger(&again);
    Reader r2(again);
    EXPECT_EQ(r2.S32(), 2);
}

TEST_F(ProfilerLinkTest, WithoutSamplesTheReplyEndsWithZero)
{
    Profiler::Init(nullptr, 0, /*olderTool=*/false);
    Profiler::Enable(true);
    s_now = 5000;
    Profiler::BeginFrame();
    s_now = 6000;
    Profiler::EndFrame();  // a frame with nothing in it: the root alone
    Buffer_Standard reply(16, BUFFER_GROW, 1);
    Profiler::SendToDebugger(&reply);
    Reader r(reply);
    EXPECT_EQ(r.S32(), 1);
    EXPECT_FLOAT_EQ(r.F32(), 1.0f);
    EXPECT_FLOAT_EQ(r.F32(), 0.0f);
    EXPECT_FLOAT_EQ(r.F32(), 0.0f);
    EXPECT_EQ(r.S32(), 1);   // the root, not listed
    EXPECT_EQ(r.U32(), 0u);  // no samples
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(ProfilerLinkTest, InsideAFrameOrBeforeAnyFrameTheReplyIsZeroAndNothingIsReset)
{
    Profiler::Init(nullptr, 0, true);
    Profiler::Enable(true);
    {
        Buffer_Standard reply(16, BUFFER_GROW, 1);
        Profiler::SendToDebugger(&reply);  // nothing counted yet
        Reader r(reply);
        EXPECT_EQ(r.S32(), 0);
        EXPECT_TRUE(r.AtEnd());
    }
    TwoFrames(1000000);
    s_now = 1005000;
    Profiler::BeginFrame();
    Profiler::Push(PROFILER_CODE, 4);
    Buffer_Standard reply(16, BUFFER_GROW, 1);
    Profiler::SendToDebugger(&reply);
    Reader r(reply);
    EXPECT_EQ(r.S32(), 0);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(g_Profiler.frameCount, 2);
    EXPECT_EQ(g_Profiler.stack.size(), 1u);
    EXPECT_EQ(g_Profiler.samples.size(), 24u);
}

}  // namespace
