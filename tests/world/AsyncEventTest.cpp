// The async request list: posting, the drain's order and restarts, progress
// events, async_load's lifetime, entries without an event, the cap on one
// drain, and producers on other threads.
#include "EventTestUtil.h"
#include "support/ConsoleCapture.h"

#include "data/AsyncRequest.h"
#include "data/DsMap.h"
#include "world/ObjectBuiltins.h"
#include "world/StepEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace async_event_test {

using namespace eventtest;

// Builds a string RValue from the text; the caller releases it with RValue_Free, as MapValue does
// right after the lookup.
RValue Key(const char* text)
{
    RValue key = RValue_Undefined();
    RValue_SetString(&key, text);
    return key;
}

// The value of a key of a live map (undefined when absent).
RValue MapValue(int32_t map, const char* key)
{
    // The key is freed before returning in every case. A map id that names no live map and a
    // missing key both come back as undefined, so handlers can test the kind.
    RValue k = Key(key);
    CDS_Map* m = DsMap_Get(map);
    DsMapPair* pair = m != nullptr ? m->Find(&k) : nullptr;
    RValue_Free(&k);
    return pair != nullptr ? pair->value : RValue_Undefined();
}

// Reads the real field without a kind check, so it is used only on keys the tests know hold
// numbers.
double MapReal(int32_t map, const char* key) { return MapValue(map, key).val; }
std::string MapText(int32_t map, const char* key)
{
    RValue v = MapValue(map, key);
    return RValue_GetCString(&v);
}

// A map with one "tag" number, so that entries in the same drain can be told apart by what their
// handler reads from async_load.
int32_t TaggedMap(double tag) { return DsMap_CreateFromPairs(1, "tag", tag, static_cast<const char*>(nullptr)); }

// Types 0 and 1 listen to Save-Load (72, handler 0) and HTTP (62, handler 1);
// type 2 listens to nothing.
class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Instances a and b are created before the non-listener, and the first test expects a's
        // event before b's. The third instance shows that an instance without a listener receives
        // nothing.
        ASSERT_TRUE(w.Load({Type("oA", -1, {On(7, 72, 0), On(7, 62, 1)}), Type("oB", -1, {On(7, 72, 0)}), Type("oC")}));
        a = w.Create(0);
        b = w.Create(1);
        w.Create(2);
    }

    eventtest::World w;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

// Shared state of one fake request: how often its completion and cleanup ran, the sub-type its
// completion returns, and the result map it last made.
struct Producer {
    int completions = 0;
    int cleanups = 0;
    int32_t subType = 62;
    int32_t map = -1;
};

// Makes a fresh map with "result" 42 and hands it out as async_load. It returns subType, which
// picks the event that runs: 62 reaches handler 1 of oA, while 0 and 65 raise no event.
int32_t ProducerCompletion(HTTP_REQ_CONTEXT*, void* user, int32_t* asyncLoad)
{
    auto* p = static_cast<Producer*>(user);
    ++p->completions;
    p->map = DsMap_CreateFromPairs(1, "result", 42.0, static_cast<const char*>(nullptr));
    *asyncLoad = p->map;
    return p->subType;
}

// Reaches the Producer through the entry's userData, the pointer passed at construction.
void ProducerCleanup(HTTP_REQ_CONTEXT* entry) { ++static_cast<Producer*>(entry->userData)->cleanups; }

TEST_F(AsyncTest, APostedMapIsAsyncLoadForOneDrainOnEveryListeningInstance)
{
    std::vector<std::pair<int32_t, double>> seen;  // (instance id, tag)
    w.Set(0, [&](CInstance* self, CInstance*) {
        seen.push_back({self->id, MapReal(g_DsPoolState.asyncLoadMapId, "tag")});
    });
    const int32_t m = TaggedMap(5);
    // Posting only queues the request: no handler runs until the drain.
    DirectCall_EventPerformAsync(a, a, 72, m);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(AsyncEvent_Count(), 1);
    // One drain hands the same map to a and then to b as async_load. The map is then destroyed,
    // and async_load is reset to -1.
    AsyncEvent_ProcessQueue();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(a->id, 5.0));
    EXPECT_EQ(seen[1], std::make_pair(b->id, 5.0));
    EXPECT_EQ(DsMap_Get(m), nullptr);  // gone after the event
    EXPECT_EQ(g_DsPoolState.asyncLoadMapId, -1);
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

TEST_F(AsyncTest, EntriesDrainInListOrderAndPostsFromHandlersJoinTheSameDrain)
{
    std::vector<double> tags;
    w.Set(0, [&](CInstance* self, CInstance*) {
        if (self != a) return;
        const double tag = MapReal(g_DsPoolState.asyncLoadMapId, "tag");
        tags.push_back(tag);
        // Posting from inside a handler appends to the list being drained, so tag 3 runs in this
        // same drain, after tag 2.
        if (tag == 1) AsyncEvent_Post(TaggedMap(3), 72);
    });
    AsyncEvent_Post(TaggedMap(1), 72);
    AsyncEvent_Post(TaggedMap(2), 72);
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(tags, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

TEST_F(AsyncTest, InProgressEntriesRaiseProgressEventsUntilTheyComplete)
{
    struct Progress {
        double id, status, length, downloaded;
        std::string url;
    };
    std::vector<Progress> progress;
    std::vector<double> results;
    w.Set(1, [&](CInstance*, CInstance*) {
        const int32_t m = g_DsPoolState.asyncLoadMapId;
        if (MapValue(m, "result").kind == KIND_UNDEFINED)
            progress.push_back({MapReal(m, "id"), MapReal(m, "status"), MapReal(m, "contentLength"),
                                MapReal(m, "sizeDownloaded"), MapText(m, "url")});
        else
            results.push_back(MapReal(m, "result"));
    });
    Producer producer;
    // No post follows, yet the drains below find this entry, so it joins the list on construction.
    auto* entry =
        new HTTP_REQ_CONTEXT("http://example.test/x", 16, ProducerCompletion, ProducerCleanup, &producer, true);
    EXPECT_EQ(entry->data[0], 0xFF);
    EXPECT_EQ(entry->status.load(), HTTP_REQ_PENDING);
    EXPECT_NE(DsMap_Get(entry->headersMap), nullptr);
    const int32_t headers = entry->headersMap;
    // A pending entry is skipped: it raises no event and stays in the list.
    AsyncEvent_ProcessQueue();  // pending: nothing
    EXPECT_TRUE(progress.empty());
    entry->contentLength = 100;
    entry->bytesReceived = 40;
    // While in progress, each drain raises one progress event. Its map has id, status 1,
    // contentLength, sizeDownloaded and url but no "result" key, which is how the handler tells it
    // apart from the completion.
    entry->status = HTTP_REQ_IN_PROGRESS;
    // Two drains give two progress events. The completion is not called and the entry stays.
    AsyncEvent_ProcessQueue();
    AsyncEvent_ProcessQueue();
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].id, entry->requestId);
    EXPECT_EQ(progress[0].status, 1);
    EXPECT_EQ(progress[0].length, 100);
    EXPECT_EQ(progress[0].downloaded, 40);
    EXPECT_EQ(progress[0].url, "http://example.test/x");
    EXPECT_EQ(producer.completions, 0);

    // On completion the drain calls the completion once, runs handler 1 with its map, and then
    // calls cleanup. The result map and the entry's headers map are both destroyed.
    entry->status = HTTP_REQ_COMPLETE;
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(results, (std::vector<double>{42}));
    EXPECT_EQ(producer.cleanups, 1);
    EXPECT_EQ(DsMap_Get(producer.map), nullptr);
    EXPECT_EQ(DsMap_Get(headers), nullptr);  // the entry is gone with its headers
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

// Work of a subsystem below the runner, receiving until told it is done.
class ReceivingWork : public AsyncWork {
public:
    bool done = false;
    bool receiving = false;
    int32_t length = -1, received = 0;
    bool Poll() override { return done; }
    bool Progress(int32_t* contentLength, int32_t* sizeDownloaded) override
    {
        *contentLength = length;
        *sizeDownloaded = received;
        return receiving;
    }
    const char* Url() const override { return "https://example.test/work"; }
    int32_t Finish(int32_t, int32_t* asyncLoad) override
    {
        *asyncLoad = DsMap_CreateFromPairs(1, "result", 7.0, static_cast<const char*>(nullptr));
        return 62;
    }
};

TEST_F(AsyncTest, WorkBelowTheRunnerReportsItsProgressThroughTheList)
{
    // Installs the async event list before the work is started, so AsyncRequest_Start has a list
    // to join.
    AsyncEvent_Install();
    std::vector<std::string> seen;
    w.Set(1, [&](CInstance*, CInstance*) {
        const int32_t m = g_DsPoolState.asyncLoadMapId;
        if (MapValue(m, "result").kind != KIND_UNDEFINED) {
            seen.push_back("result " + std::to_string(int(MapReal(m, "result"))));
            return;
        }
        seen.push_back(MapText(m, "url") + " " + std::to_string(int(MapReal(m, "status"))) + " " +
                       std::to_string(int(MapReal(m, "contentLength"))) + " " +
                       std::to_string(int(MapReal(m, "sizeDownloaded"))));
    });
    auto* work = new ReceivingWork();
    ASSERT_GE(AsyncRequest_Start(work), 0);
    // Progress returns false here, so this drain raises no event even though the work is not done.
    AsyncEvent_ProcessQueue();  // not yet receiving: no event
    EXPECT_TRUE(seen.empty());
    work->receiving = true;
    work->length = 900;
    work->received = 300;
    AsyncEvent_ProcessQueue();
    work->received = 600;
    AsyncEvent_ProcessQueue();
    work->done = true;
    AsyncEvent_ProcessQueue();
    // Each progress event shows status 1 with length 900 and the bytes received at that drain
    // (300, then 600). The completion follows once Poll turns true.
    EXPECT_EQ(seen, (std::vector<std::string>{"https://example.test/work 1 900 300", "https://example.test/work 1 900 600",
                                              "result 7"}));
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

TEST_F(AsyncTest, ACompletionWithoutEventStillEndsItsEntry)
{
    int events = 0;
    w.Set(0, [&](CInstance*, CInstance*) { ++events; });
    w.Set(1, [&](CInstance*, CInstance*) { ++events; });
    Producer quiet;
    // Sub-type 0 picks no event, yet the completion still made its map, and that map must be freed
    // with the entry.
    quiet.subType = 0;
    (new HTTP_REQ_CONTEXT(nullptr, 0, ProducerCompletion, ProducerCleanup, &quiet, true))->status = HTTP_REQ_COMPLETE;
    // Sub-type 65 is never dispatched either.
    Producer skipped;
    skipped.subType = 65;
    (new HTTP_REQ_CONTEXT(nullptr, 0, ProducerCompletion, ProducerCleanup, &skipped, true))->status = HTTP_REQ_COMPLETE;
    // Both entries end in this single drain: no handler runs, but each cleanup runs once.
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(events, 0);
    EXPECT_EQ(quiet.cleanups, 1);
    EXPECT_EQ(skipped.cleanups, 1);
    EXPECT_EQ(DsMap_Get(quiet.map), nullptr);
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

TEST_F(AsyncTest, AHandlerThatAlwaysPostsAgainCannotHoldTheStep)
{
    ConsoleCapture console;
    int events = 0;
    w.Set(0, [&](CInstance* self, CInstance*) {
        if (self != a) return;
        ++events;
        // Each dispatch posts a new entry, so the list would never empty without the cap.
        AsyncEvent_Post(TaggedMap(0), 72);
    });
    AsyncEvent_Post(TaggedMap(0), 72);
    // The drain stops after ASYNC_MAX_DISPATCHES_PER_DRAIN dispatches and logs a debug line. The
    // last posted entry stays for the next step, and async_load is still reset.
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(events, ASYNC_MAX_DISPATCHES_PER_DRAIN);
    EXPECT_TRUE(console.debug.Contains("completed requests in one step"));
    EXPECT_EQ(AsyncEvent_Count(), 1);  // the next one waits for the next step
    EXPECT_EQ(g_DsPoolState.asyncLoadMapId, -1);
    // The next step again runs a full cap's worth, because the handler keeps refilling the list.
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(events, 2 * ASYNC_MAX_DISPATCHES_PER_DRAIN);
}

TEST_F(AsyncTest, ProducersOnOtherThreadsPostWhileTheMainThreadDrains)
{
    std::atomic<int> events{0};
    w.Set(0, [&](CInstance* self, CInstance*) {
        if (self == a) ++events;
    });
    constexpr int kThreads = 4;
    constexpr int kPosts = 200;
    std::vector<std::thread> threads;
    // Four threads post 200 entries each while the main thread drains, so posting and draining
    // overlap.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kPosts; ++i)
                AsyncEvent_Post(TaggedMap(i), 72);
        });
    for (int i = 0; i < 50; ++i)
        AsyncEvent_ProcessQueue();
    for (std::thread& t : threads)
        t.join();
    // This drain, after the joins, picks up whatever the 50 overlapping drains missed; in total a
    // sees 4 × 200 = 800 events.
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(events.load(), kThreads * kPosts);
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

}  // namespace async_event_test
}  // namespace
