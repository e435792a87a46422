// The video tests' world: the platform tests' sandbox with the builtins,
// a recording graphics device for video_draw's surfaces, the buffer table,
// the runner console captured, and the Async events the player posts
// collected (from any thread) instead of dispatched.
#pragma once
#include "core/Array.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsFixtures.h"
#include "graphics/Surface.h"
#include "platform/PlatformTestUtil.h"
#include "platform/Video.h"
#include "support/ConsoleCapture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace videotest {

// The "type" of every Async Social event posted, in order.
class PostLog {
public:
    // Routes the player's posts through kList, so each event is recorded here instead of
    // dispatched.
    static void Install() { AsyncRequest_SetList(&kList); }
    static void Uninstall() { AsyncRequest_SetList(nullptr); }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_types.clear();
    }
    // Returns a copy taken under the lock, so a test can compare it while another thread may still
    // be posting.
    static std::vector<std::string> Types()
    {
        std::lock_guard<std::mutex> lock(s_lock);
        return s_types;
    }
    static int Count(const std::string& type)
    {
        const std::vector<std::string> all = Types();
        return int(std::count(all.begin(), all.end(), type));
    }

private:
    // Deletes the work without running it and answers -1.
    static int32_t Start(AsyncWork* work)
    {
        delete work;
        return -1;
    }
    // Reads the map's "type" string before destroying the map; a missing map or a missing key
    // leaves "<no type>".
    static void Post(int32_t map, int32_t subType)
    {
        std::string type = "<no type>";
        if (CDS_Map* m = DsMap_Get(map)) {
            RValue key = RValue_Undefined();
            RValue_SetString(&key, "type");
            if (DsMapPair* pair = m->Find(&key)) type = RValue_GetCString(&pair->value);
            RValue_Free(&key);
        }
        DsMap_Destroy(map);
        // Any sub-type other than 70 is logged by its number in place of the type; for example, 71
        // gives "<sub-type 71>".
        if (subType != 70) type = "<sub-type " + std::to_string(subType) + ">";
        // The lock covers only the append, so the map lookups stay outside it.
        std::lock_guard<std::mutex> lock(s_lock);
        s_types.push_back(type);
    }
    // The buffer argument is ignored; only the map's type is logged.
    static void PostWithBuffer(int32_t map, int32_t, int32_t subType) { Post(map, subType); }
    static int32_t NextId() { return 0; }

    static inline std::mutex s_lock;
    static inline std::vector<std::string> s_types;
    static constexpr AsyncRequestList kList = {&Start, &Post, &PostWithBuffer, &NextId};
};

// Waits up to the time for the condition; true when it came.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // The condition is checked at least once, even with a zero limit, and the loop sleeps 5 ms
    // between checks.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class VideoTest : public platformtest::PlatformTest {
protected:
    static void SetUpTestSuite()
    {
        platformtest::PlatformTest::SetUpTestSuite();
        // Buffer locks are made once for the suite, before any test touches the buffer table.
        Buffer_CreateLocks();
    }
    static IGpuDevice* MakeDevice(HostWindow*) { return new CRecordingDevice; }
    void SetUp() override
    {
        platformtest::PlatformTest::SetUp();
        // The factory must be set before GR_D3D_Init, which builds its device through it.
        GR_SetDeviceFactory(&MakeDevice);
        GR_SetHeadless(true);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
        // Restarting surface ids lets every test expect the same surface numbers, starting from 0.
        Surface_ResetIds();
        Start_Frame();
        PostLog::Clear();
        PostLog::Install();
        // With audio off, sessions are made without sound.
        Video_SetAudioEnabled(false);
        console.debug.lines.clear();  // the display's own start-up line
    }
    void TearDown() override
    {
        // The player shuts down first, while the session factory, the post list and the graphics
        // are still installed.
        Video_Shutdown();
        Video_SetSessionFactory(nullptr);
        Video_SetAudioEnabled(true);
        PostLog::Uninstall();
        Buffer_DestroyAll();
        GR_Shutdown();
        GR_SetDeviceFactory(nullptr);
        platformtest::PlatformTest::TearDown();
    }

    // video_draw's three numbers.
    std::array<double, 3> Draw()
    {
        valuetest::Owned r = Call("video_draw");
        // Each slot the result lacks stays -99, so a short or non-array result fails the
        // comparison.
        std::array<double, 3> out{-99, -99, -99};
        for (int32_t i = 0; i < 3; ++i)
            if (RValue* e = Array_ElementOrNull(r.get(), i)) out[size_t(i)] = e->val;
        return out;
    }

    ConsoleCapture console;
};

}  // namespace videotest
