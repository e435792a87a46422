// The video player on a fake session: frame conversion, the states and their
// events, the close-down over the step, failed opens, and video_draw's
// surface and buffer.
#include "VideoTestUtil.h"

#include "host/HostVideo.h"
#include "support/SurfacePixel.h"

#include <cmath>
#include <cstring>

namespace {

using videotest::PostLog;
using Types = std::vector<std::string>;

// ---------------------------------------------------------------- conversion

std::vector<uint8_t> Convert(const std::vector<uint8_t>& sample, size_t stride, uint32_t width, uint32_t height,
                             size_t frameBytes)
{
    std::vector<uint8_t> frame(frameBytes, 0xAB);
    Video_ConvertYUY2(sample.data(), sample.size(), stride, width, height, frame.data(), frame.size());
    return frame;
}

TEST(VideoConvertTest, EachGroupGivesTwoPixels)
{
    struct Case {
        std::vector<uint8_t> group;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {{16, 128, 16, 128}, {0, 0, 0, 255, 0, 0, 0, 255}},                  // black
        {{235, 128, 235, 128}, {255, 255, 255, 255, 255, 255, 255, 255}},    // white
        {{81, 90, 81, 240}, {255, 0, 0, 255, 255, 0, 0, 255}},               // red: V drives red
        {{41, 240, 41, 110}, {0, 0, 255, 255, 0, 0, 255, 255}},              // blue: U drives blue
        {{16, 128, 235, 128}, {0, 0, 0, 255, 255, 255, 255, 255}},           // each pixel its own Y
        {{126, 128, 126, 128}, {128, 128, 128, 255, 128, 128, 128, 255}},    // grey, rounded
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.group, 4, 2, 1, 8), c.pixels) << int(c.group[0]) << "," << int(c.group[1]);
}

TEST(VideoConvertTest, RowStrideRoundsH264WidthsUpToSixteen)
{
    EXPECT_EQ(Video_RowStride(1000, true), 2016);
    EXPECT_EQ(Video_RowStride(1000, false), 2000);
    EXPECT_EQ(Video_RowStride(1008, true), 2016);
    EXPECT_EQ(Video_RowStride(1, true), 32);
    EXPECT_EQ(Video_RowStride(0, true), 0);
}

// Rows are read stride bytes apart and written width pixels apart; a sample
// that ends early stops the conversion at its last whole group, and a frame
// that is too small is never written past. The vectors are sized exactly so
// that the sanitizers see any stray access.
TEST(VideoConvertTest, StridesShortSamplesAndSmallFramesStayInBounds)
{
    // Three rows of 3 pixels, 9 bytes apart (an odd stride); the odd third
    // pixel of each row comes from the first half of a second group.
    std::vector<uint8_t> sample(9 * 2 + 8, 0);
    for (size_t row = 0; row < 3; ++row) {
        const uint8_t y = row == 1 ? 235 : 16;
        const uint8_t groups[8] = {y, 128, y, 128, y, 128, y, 128};
        std::memcpy(sample.data() + row * 9, groups, 8);
    }
    std::vector<uint8_t> frame = Convert(sample, 9, 3, 3, 3 * 3 * 4);
    for (size_t p = 0; p < 9; ++p)
        EXPECT_EQ(frame[p * 4], p / 3 == 1 ? 255 : 0) << "pixel " << p;

    // The sample holds one row and one group of the second: the rest of the
    // frame keeps what it had.
    std::vector<uint8_t> shortSample(8 + 4 + 3, 235);
    for (size_t i = 1; i < shortSample.size(); i += 2)
        shortSample[i] = 128;
    frame = Convert(shortSample, 8, 4, 3, 4 * 3 * 4);
    for (size_t p = 0; p < 12; ++p)
        EXPECT_EQ(frame[p * 4], p < 6 ? 255 : 0xAB) << "pixel " << p;

    // A frame of one and a half rows: the rest of the sample is not drawn.
    std::vector<uint8_t> whole(4 * 2 * 2, 16);
    for (size_t i = 1; i < whole.size(); i += 2)
        whole[i] = 128;
    frame = Convert(whole, 8, 4, 2, 6 * 4);
    std::vector<uint8_t> black;
    for (int p = 0; p < 6; ++p)
        black.insert(black.end(), {0, 0, 0, 255});
    EXPECT_EQ(frame, black);

    // Nothing to read from, or no rows: nothing written.
    frame = Convert({}, 8, 4, 2, 32);
    EXPECT_EQ(frame, std::vector<uint8_t>(32, 0xAB));
    frame = Convert(whole, 8, 0, 2, 32);
    EXPECT_EQ(frame, std::vector<uint8_t>(32, 0xAB));
}

// ---------------------------------------------------------------- the fake session

// Records what the player asks, and hands the test the listener to report
// through. One session at a time; a new one replaces the last.
class FakeSession final : public IVideoSession {
public:
    static inline std::vector<std::string> calls;
    static inline IVideoListener* listener = nullptr;
    static inline int made = 0;
    static inline bool opens = true;
    static inline HostVideoStream stream;
    static inline int64_t position = 0;
    static inline float volume = 1.0f;

    static void Reset()
    {
        calls.clear();
        listener = nullptr;
        made = 0;
        opens = true;
        stream = HostVideoStream{};
        stream.hasVideo = true;
        stream.width = 640;
        stream.height = 360;
        stream.duration = 20000000;
        position = 0;
        volume = 1.0f;
    }
    static IVideoSession* Make(IVideoListener* to, bool audio)
    {
        ++made;
        listener = to;
        calls.push_back(audio ? "made with sound" : "made");
        return new FakeSession;
    }

    ~FakeSession() override { calls.push_back("deleted"); }
    bool Open(const char* uri, HostVideoStream* out) override
    {
        calls.push_back(std::string("open ") + uri);
        *out = stream;
        return opens;
    }
    bool Start() override { return Log("start"); }
    bool StartAt(int64_t at) override { return Log("start at " + std::to_string(at)); }
    bool Pause() override { return Log("pause"); }
    void Close() override { Log("close"); }
    void Shutdown() override { Log("shutdown"); }
    bool Position(int64_t* at) override
    {
        *at = position;
        return true;
    }
    bool GetVolume(float* out) override
    {
        *out = volume;
        return true;
    }
    bool SetVolume(float to) override
    {
        volume = to;
        return true;
    }

private:
    static bool Log(const std::string& call)
    {
        calls.push_back(call);
        return true;
    }
};

class VideoPlayerTest : public videotest::VideoTest {
protected:
    void SetUp() override
    {
        videotest::VideoTest::SetUp();
        FakeSession::Reset();
        Video_SetSessionFactory(&FakeSession::Make);
        filetest::Put(Game("clip.avi"), "pictures");
    }
    void OpenClip()
    {
        Call("video_open", {"clip.avi"});
        ASSERT_EQ(Video_State(), VIDEO_STARTING);
    }
    static void Report(HostVideoEvent event) { FakeSession::listener->OnVideoEvent(event); }
    std::string Debug() const { return console.debug.Text(); }
};

TEST_F(VideoPlayerTest, WithoutAPlayerTheQueriesAnswerTheirDefaults)
{
    EXPECT_EQ(Number("video_get_volume"), 1.0);
    EXPECT_EQ(Number("video_get_format"), 0.0);
    EXPECT_EQ(Number("video_get_status"), 0.0);
    EXPECT_EQ(Number("video_get_duration"), 0.0);
    EXPECT_EQ(Number("video_get_position"), 0.0);
    EXPECT_EQ(Number("video_is_looping"), 0.0);
    for (const char* name : {"video_close", "video_pause", "video_resume"})
        EXPECT_EQ(Number(name), 0.0) << name;
    Call("video_seek_to", {100});
    Call("video_set_volume", {0.5});
    Call("video_enable_loop", {1});
    EXPECT_EQ(Number("video_is_looping"), 0.0);
    Video_Update();
    EXPECT_EQ(Video_State(), -1);
    EXPECT_EQ(FakeSession::made, 0);
    EXPECT_EQ(Debug(), "");
}

TEST_F(VideoPlayerTest, OpensTheSandboxedFileAndStartsIt)
{
    OpenClip();
    ASSERT_EQ(FakeSession::calls.size(), 3u);
    EXPECT_EQ(FakeSession::calls[0], "made");  // the tests play without sound
    EXPECT_EQ(FakeSession::calls[1], "open " + HostVideo_FileUri(Game("clip.avi").c_str()));
    EXPECT_EQ(FakeSession::calls[2], "start");
    EXPECT_EQ(Number("video_get_status"), 1.0);
    EXPECT_EQ(Number("video_get_duration"), 20000.0);
    uint32_t width = 0, height = 0;
    int32_t stride = 0;
    Video_GetFormat(&width, &height, &stride);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 360u);
    EXPECT_EQ(stride, 1280);
    EXPECT_EQ(PostLog::Types(), Types{});

    Report(HostVideoEvent::Started);
    EXPECT_EQ(Number("video_get_status"), 2.0);
    EXPECT_EQ(PostLog::Types(), Types{"video_start"});

    // A second open while this one plays changes nothing.
    Call("video_open", {"clip.avi"});
    EXPECT_EQ(Debug(), "Please close video player before attempting to play a new one\n");
    EXPECT_EQ(FakeSession::calls.size(), 3u);
    EXPECT_EQ(Video_State(), VIDEO_PLAYING);
}

TEST_F(VideoPlayerTest, WebUrlsGoAsTheyAreAndH264WidthsTakeTheirStride)
{
    FakeSession::stream.width = 1000;
    FakeSession::stream.h264 = true;
    Call("video_open", {"HTTPS://example.invalid/movie.mp4"});
    EXPECT_EQ(FakeSession::calls[1], "open HTTPS://example.invalid/movie.mp4");
    uint32_t width = 0, height = 0;
    int32_t stride = 0;
    Video_GetFormat(&width, &height, &stride);
    EXPECT_EQ(width, 1000u);
    EXPECT_EQ(stride, 2016);
}

TEST_F(VideoPlayerTest, StatusFollowsTheSessionsEvents)
{
    OpenClip();
    const struct {
        HostVideoEvent event;
        int32_t state;
        double status;
    } steps[] = {
        {HostVideoEvent::Started, VIDEO_PLAYING, 2},  {HostVideoEvent::Paused, VIDEO_PAUSED, 3},
        {HostVideoEvent::Started, VIDEO_PLAYING, 2},  {HostVideoEvent::Stopped, VIDEO_STOPPED, 0},
        {HostVideoEvent::Error, VIDEO_CLOSE_REQUESTED, 0},
    };
    for (const auto& s : steps) {
        Report(s.event);
        EXPECT_EQ(Video_State(), s.state);
        EXPECT_EQ(Number("video_get_status"), s.status) << s.state;
    }
    // Starts after a pause report "video_start" again; an error reports
    // nothing.
    EXPECT_EQ(PostLog::Types(), (Types{"video_start", "video_start"}));
}

TEST_F(VideoPlayerTest, TheEndClosesTheSessionOverTheNextSteps)
{
    OpenClip();
    Report(HostVideoEvent::Started);
    Report(HostVideoEvent::EndOfStream);
    EXPECT_EQ(PostLog::Types(), (Types{"video_start", "video_end"}));
    EXPECT_EQ(Video_State(), VIDEO_CLOSE_REQUESTED);
    EXPECT_EQ(Number("video_get_status"), 0.0);

    Video_Update();
    EXPECT_EQ(Video_State(), VIDEO_CLOSING);
    EXPECT_EQ(FakeSession::calls.back(), "close");
    Video_Update();  // closing waits for the session
    EXPECT_EQ(Video_State(), VIDEO_CLOSING);
    Report(HostVideoEvent::Closed);
    EXPECT_EQ(Video_State(), VIDEO_CLOSED);
    EXPECT_EQ(Number("video_get_status"), 0.0);
    Video_Update();
    EXPECT_EQ(Video_State(), VIDEO_SHUT_DOWN);
    EXPECT_EQ(Types(FakeSession::calls.end() - 2, FakeSession::calls.end()), (Types{"shutdown", "deleted"}));
    EXPECT_EQ(Number("video_get_status"), 0.0);
    // Shut down, the player opens again with a new session.
    OpenClip();
    EXPECT_EQ(FakeSession::made, 2);
    EXPECT_EQ(Debug(), "");
}

TEST_F(VideoPlayerTest, CloseWalksTheSameWayWithoutAnEndEvent)
{
    OpenClip();
    Report(HostVideoEvent::Started);
    Call("video_close");
    EXPECT_EQ(Video_State(), VIDEO_CLOSE_REQUESTED);
    EXPECT_EQ(Number("video_get_status"), 0.0);
    Video_Update();
    EXPECT_EQ(Video_State(), VIDEO_CLOSING);
    Report(HostVideoEvent::Closed);
    Video_Update();
    EXPECT_EQ(Video_State(), VIDEO_SHUT_DOWN);
    EXPECT_EQ(PostLog::Types(), Types{"video_start"});
}

TEST_F(VideoPlayerTest, ALoopRestartsAtTheBeginningInsteadOfEnding)
{
    OpenClip();
    Call("video_enable_loop", {1});
    EXPECT_EQ(Number("video_is_looping"), 1.0);
    Report(HostVideoEvent::Started);
    Report(HostVideoEvent::EndOfStream);
    EXPECT_EQ(FakeSession::calls.back(), "start at 0");
    EXPECT_EQ(Video_State(), VIDEO_PLAYING);
    Report(HostVideoEvent::Started);
    EXPECT_EQ(PostLog::Types(), (Types{"video_start", "video_start"}));
    Call("video_enable_loop", {0.5});  // not above one half
    EXPECT_EQ(Number("video_is_looping"), 0.0);
    Report(HostVideoEvent::EndOfStream);
    EXPECT_EQ(PostLog::Types(), (Types{"video_start", "video_start", "video_end"}));
}

TEST_F(VideoPlayerTest, PauseResumeSeekVolumeAndPositionReachTheSession)
{
    OpenClip();
    Call("video_pause");
    Call("video_resume");
    Call("video_seek_to", {10000});
    Call("video_seek_to", {-5});
    Call("video_seek_to", {std::nan("")});
    EXPECT_EQ(Types(FakeSession::calls.begin() + 3, FakeSession::calls.end()),
              (Types{"pause", "start", "start at 10000000", "start at 0", "start at 0"}));
    FakeSession::position = 123456;
    EXPECT_EQ(Number("video_get_position"), 123.456);
    Call("video_set_volume", {0.25});
    EXPECT_EQ(FakeSession::volume, 0.25f);
    EXPECT_EQ(Number("video_get_volume"), 0.25);
}

TEST_F(VideoPlayerTest, AFailedOpenFreesThePlayerAfterItsSession)
{
    FakeSession::opens = false;
    Call("video_open", {"clip.avi"});
    EXPECT_EQ(Debug(), "Video player being freed\n");
    EXPECT_EQ(Video_State(), -1);
    // The session was shut down before the player it reports to went away.
    EXPECT_EQ(Types(FakeSession::calls.end() - 2, FakeSession::calls.end()), (Types{"shutdown", "deleted"}));

    // A missing file never reaches a session's open.
    FakeSession::opens = true;
    FakeSession::calls.clear();
    Call("video_open", {"missing.avi"});
    EXPECT_EQ(FakeSession::calls, (Types{"made", "shutdown", "deleted"}));
    EXPECT_EQ(Video_State(), -1);

    OpenClip();
    EXPECT_EQ(FakeSession::made, 3);
    EXPECT_EQ(PostLog::Types(), Types{});
}

// ---------------------------------------------------------------- video_draw

TEST_F(VideoPlayerTest, DrawMakesASurfaceOfTheVideosSizeAndFreesItAfterTheEnd)
{
    using Draw3 = std::array<double, 3>;
    EXPECT_EQ(Draw(), (Draw3{-1, -1, -1}));
    EXPECT_EQ(Surface_CountLive(), 0);

    OpenClip();
    const Draw3 first = Draw();
    EXPECT_EQ(first, (Draw3{0, 1, -1}));
    EXPECT_EQ(console.debug.lines,
              (Types{"Surface Created!!! 0", "CreateBuffer!!! 0", "Surface Free", "Buffer delete",
                     "Surface Created!!! 1; W: 640 H: 360\n", "CreateBuffer!!! 0; size: 921600\n"}));
    EXPECT_FALSE(Surface_Exists(0));
    EXPECT_EQ(Surface_GetWidth(1), 640);
    EXPECT_EQ(Surface_GetHeight(1), 360);
    ASSERT_NE(Buffer_Get(0), nullptr);
    EXPECT_EQ(Buffer_Get(0)->m_size, 921600);
    int32_t entries = 0;
    EXPECT_EQ(Buffer_CountLive(&entries), 1);
    // The same size again: the same surface, nothing said.
    EXPECT_EQ(Draw(), first);
    EXPECT_EQ(console.debug.lines.size(), 6u);

    // A frame reaches the surface at the next draw: red on the left half,
    // white on the right.
    std::vector<uint8_t> sample(640 * 2 * 360);
    for (size_t row = 0; row < 360; ++row)
        for (size_t g = 0; g < 320; ++g) {
            const uint8_t red[4] = {81, 90, 81, 240}, white[4] = {235, 128, 235, 128};
            std::memcpy(&sample[row * 1280 + g * 4], g < 160 ? red : white, 4);
        }
    HostVideoFrame frame;
    frame.bytes = sample.data();
    frame.count = sample.size();
    frame.width = 640;
    frame.height = 360;
    frame.stride = 1280;
    FakeSession::listener->OnVideoFrame(frame);
    EXPECT_EQ(Draw(), first);
    EXPECT_EQ(kiln::test::SurfacePixel(1, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(kiln::test::SurfacePixel(1, 319, 359), 0xFF0000FFu);
    EXPECT_EQ(kiln::test::SurfacePixel(1, 320, 0), 0xFFFFFFFFu);
    EXPECT_EQ(kiln::test::SurfacePixel(1, 639, 359), 0xFFFFFFFFu);

    // A frame of another size: a new surface and buffer of that size.
    frame.width = 320;
    frame.height = 180;
    frame.stride = 640;
    frame.count = 640 * 180;
    FakeSession::listener->OnVideoFrame(frame);
    EXPECT_EQ(Draw(), (Draw3{0, 2, -1}));
    EXPECT_EQ(Surface_GetWidth(2), 320);
    EXPECT_EQ(Buffer_Get(0)->m_size, 320 * 180 * 4);
    EXPECT_FALSE(Surface_Exists(1));

    Call("video_close");
    Video_Update();
    FakeSession::listener->OnVideoEvent(HostVideoEvent::Closed);
    Video_Update();
    ASSERT_EQ(Video_State(), VIDEO_SHUT_DOWN);
    EXPECT_EQ(Draw(), (Draw3{-1, -1, -1}));
    EXPECT_EQ(Surface_CountLive(), 0);
    EXPECT_EQ(Buffer_CountLive(&entries), 0);
}

}  // namespace
