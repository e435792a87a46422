// Real playback on GStreamer, headless (the sound goes to a fake sink): a
// two-second clip of one colour with a tone, written by the test through
// GStreamer itself, played, paused, resumed, sought and ended; a loop; and
// files that cannot be played.
#include "VideoTestUtil.h"

#include "host/HostVideo.h"
#include "support/SurfacePixel.h"
#include "support/VideoClip.h"

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using videotest::PostLog;
using videotest::WaitFor;
using Types = std::vector<std::string>;

class VideoPlaybackTest : public videotest::VideoTest {
protected:
    // Writes the clip into the game's bundle as name.
    void WriteClip(const std::string& name, const kiln::test::VideoClipSpec& spec = {})
    {
        std::string error;
        ASSERT_TRUE(kiln::test::WriteVideoClip(Game(name), spec, &error)) << error;
    }
    bool WaitForState(int32_t state, std::chrono::milliseconds limit = 5s)
    {
        return WaitFor([state] { return Video_State() == state; }, limit);
    }
    bool WaitForPosts(const std::string& type, int count, std::chrono::milliseconds limit = 5s)
    {
        return WaitFor([&] { return PostLog::Count(type) >= count; }, limit);
    }
    // Walks a closing player down to its end, as the steps would.
    // Right after an open the pipeline's own thread may already have reported
    // its start, so an open that worked leaves the player starting or playing.
    static bool OpenedAndNotEnded()
    {
        return Video_State() == VIDEO_STARTING || Video_State() == VIDEO_PLAYING;
    }
    void StepUntilShutDown()
    {
        ASSERT_TRUE(WaitFor(
            [] {
                Video_Update();
                return Video_State() == VIDEO_SHUT_DOWN;
            },
            5s))
            << "state " << Video_State();
    }
};

// Each channel within the tolerance of the clip's colour.
::testing::AssertionResult NearColour(uint32_t pixel, uint32_t rgb, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int got = int(pixel >> shift) & 0xFF;
        const int want = int(rgb >> (16 - shift)) & 0xFF;
        if (std::abs(got - want) > tolerance)
            return ::testing::AssertionFailure()
                   << std::hex << "pixel 0x" << pixel << " is not near 0x" << rgb << " (channel " << shift / 8 << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(VideoPlaybackTest, AClipPlaysPausesSeeksAndEnds)
{
    WriteClip("clip.avi");
    Call("video_open", {"clip.avi"});
    ASSERT_TRUE(OpenedAndNotEnded()) << "state " << Video_State() << "\n" << console.debug.Text();
    ASSERT_TRUE(WaitForPosts("video_start", 1)) << "state " << Video_State();
    EXPECT_EQ(Number("video_get_status"), 2.0);
    EXPECT_EQ(Number("video_get_duration"), 20000.0);

    // The frames: the surface takes the clip's size and colour.
    const std::array<double, 3> drawn = Draw();
    EXPECT_EQ(drawn[0], 0.0);
    const int32_t surface = int32_t(drawn[1]);
    EXPECT_EQ(Surface_GetWidth(surface), 640);
    EXPECT_EQ(Surface_GetHeight(surface), 360);
    EXPECT_TRUE(NearColour(kiln::test::SurfacePixel(surface, 10, 10), 0x2080C0, 12));
    EXPECT_TRUE(NearColour(kiln::test::SurfacePixel(surface, 630, 350), 0x2080C0, 12));
    EXPECT_EQ(kiln::test::SurfacePixel(surface, 320, 180) >> 24, 0xFFu);

    const double early = Number("video_get_position");
    std::this_thread::sleep_for(200ms);
    const double later = Number("video_get_position");
    EXPECT_GT(later, early);
    EXPECT_LT(later, 20000.0);

    Call("video_pause");
    ASSERT_TRUE(WaitForState(VIDEO_PAUSED));
    EXPECT_EQ(Number("video_get_status"), 3.0);
    Call("video_resume");
    ASSERT_TRUE(WaitForPosts("video_start", 2));
    EXPECT_EQ(Number("video_get_status"), 2.0);

    Call("video_seek_to", {10000});
    ASSERT_TRUE(WaitForPosts("video_start", 3));
    const double sought = Number("video_get_position");
    EXPECT_GE(sought, 10000.0);
    EXPECT_LT(sought, 14000.0);

    Call("video_set_volume", {0.5});
    EXPECT_NEAR(Number("video_get_volume"), 0.5, 1e-6);
    Call("video_set_volume", {3});  // outside 0 to 1: unchanged
    EXPECT_NEAR(Number("video_get_volume"), 0.5, 1e-6);

    ASSERT_TRUE(WaitForPosts("video_end", 1));
    EXPECT_EQ(Video_State(), VIDEO_CLOSE_REQUESTED);
    EXPECT_EQ(PostLog::Types(), (Types{"video_start", "video_start", "video_start", "video_end"}));
    StepUntilShutDown();
    EXPECT_EQ(HostVideo_LivePipelines(), 0);
    EXPECT_EQ(Draw(), (std::array<double, 3>{-1, -1, -1}));

    // The shut-down player plays again.
    Call("video_open", {"clip.avi"});
    ASSERT_TRUE(WaitForPosts("video_start", 4));
    Call("video_close");
    StepUntilShutDown();
    EXPECT_EQ(PostLog::Count("video_end"), 1);
}

TEST_F(VideoPlaybackTest, ALoopingClipStartsAgainAndNeverEnds)
{
    kiln::test::VideoClipSpec spec;
    spec.frames = 10;  // 0.4 s
    spec.width = 64;
    spec.height = 48;
    WriteClip("short.avi", spec);
    Call("video_open", {"short.avi"});
    Call("video_enable_loop", {1});
    ASSERT_TRUE(WaitForPosts("video_start", 3, 10s)) << "state " << Video_State();
    EXPECT_EQ(PostLog::Count("video_end"), 0);
    EXPECT_EQ(Number("video_get_status"), 2.0);
    Call("video_close");
    StepUntilShutDown();
}

TEST_F(VideoPlaybackTest, FilesThatCannotBePlayedFailTheOpen)
{
    filetest::Put(Game("notes.avi"), std::string(4096, 'x'));
    for (const char* name : {"notes.avi", "missing.avi", ""}) {
        console.debug.lines.clear();
        Call("video_open", {name});
        EXPECT_EQ(console.debug.Text(), "Video player being freed\n") << name;
        EXPECT_EQ(Video_State(), -1) << name;
        EXPECT_EQ(HostVideo_LivePipelines(), 0) << name;
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(PostLog::Types(), Types{});

    // The next open works.
    WriteClip("clip.avi");
    Call("video_open", {"clip.avi"});
    ASSERT_TRUE(WaitForPosts("video_start", 1));
    Call("video_close");
    StepUntilShutDown();
}

TEST_F(VideoPlaybackTest, AClipCutShortEndsInACloseRequest)
{
    WriteClip("clip.avi");
    const std::string whole = filetest::Get(Game("clip.avi"));
    filetest::Put(Game("cut.avi"), whole.substr(0, whole.size() / 2));
    Call("video_open", {"cut.avi"});
    // What is there opens; playback stops where the data does.
    ASSERT_TRUE(OpenedAndNotEnded()) << "state " << Video_State();
    ASSERT_TRUE(WaitForState(VIDEO_CLOSE_REQUESTED, 8s)) << "state " << Video_State();
    EXPECT_LT(Number("video_get_position"), 20000.0);
    StepUntilShutDown();
    EXPECT_EQ(HostVideo_LivePipelines(), 0);
    Call("video_open", {"clip.avi"});
    ASSERT_TRUE(WaitForPosts("video_start", PostLog::Count("video_start") + 1));
    Call("video_close");
    StepUntilShutDown();
}

}  // namespace
