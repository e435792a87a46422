// A video in a whole run: game code opens a clip written beside the game,
// the Async Social events reach its object, each step walks the closing
// player down, and the runner's shutdown frees what is left.
#include "support/RunHarness.h"
#include "support/TestPaths.h"
#include "support/VideoClip.h"

#include "data/DsMap.h"
#include "data/DsPool.h"
#include "host/HostVideo.h"
#include "platform/Video.h"
#include "world/AsyncEvent.h"
#include "world/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::Object;
using kiln::test::On;
using kiln::test::RunHarness;

std::string AsyncType()
{
    CDS_Map* map = DsMap_Get(g_DsPoolState.asyncLoadMapId);
    if (map == nullptr) return "<no map>";
    RValue key = RValue_Undefined();
    RValue_SetString(&key, "type");
    const DsMapPair* pair = map->Find(&key);
    RValue_Free(&key);
    return pair != nullptr ? RValue_GetCString(&pair->value) : "<no type>";
}

// Steps the run until the condition holds, giving playback real time
// between steps; false after five seconds.
bool StepUntil(RunHarness& run, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end || run.Step(1) != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(VideoRunTest, GameCodeHearsTheVideoAndTheStepClosesIt)
{
    const std::string clipPath = kiln::test::ScratchPath("run-clip.avi");
    kiln::test::VideoClipSpec spec;
    spec.frames = 10;
    spec.width = 64;
    spec.height = 48;
    std::string error;
    ASSERT_TRUE(kiln::test::WriteVideoClip(clipPath, spec, &error)) << error;
    std::ifstream in(clipPath, std::ios::binary);
    const std::vector<uint8_t> clip((std::istreambuf_iterator<char>(in)), {});

    std::vector<std::string> heard;
    RunHarness run;
    run.Set(0, [](CInstance*, CInstance*) { Video_Open("clip.avi"); });
    run.Set(1, [&](CInstance*, CInstance*) { heard.push_back(AsyncType()); });
    HarnessGame game;
    game.objects.push_back(Object("oPlayer", {On(EVENT_CREATE, 0, 0), On(EVENT_OTHER, ASYNC_SOCIAL, 1)}));
    game.rooms.push_back(HarnessRoom{});
    game.rooms[0].instances.push_back(HarnessInstance{0, 0, 0});
    game.files.push_back({"clip.avi", clip});
    ASSERT_TRUE(run.Start(game, {"-noaudio"}));

    ASSERT_TRUE(StepUntil(run, [&] { return heard.size() >= 2; })) << "state " << Video_State();
    EXPECT_EQ(heard, (std::vector<std::string>{"video_start", "video_end"}));
    // The end asked for the close; the steps carry it out.
    ASSERT_TRUE(StepUntil(run, [] { return Video_State() == VIDEO_SHUT_DOWN; })) << "state " << Video_State();
    EXPECT_EQ(HostVideo_LivePipelines(), 0);

    // A video still playing at the end of the run goes with it.
    Video_Open("clip.avi");
    ASSERT_EQ(Video_State(), VIDEO_STARTING);
    EXPECT_EQ(run.End(), 0);
    EXPECT_EQ(Video_State(), -1);
    EXPECT_EQ(HostVideo_LivePipelines(), 0);
}

}  // namespace
