// Timelines: the table and its id shift, moments kept in time order, the
// builtins, the "TMLN" chunk read back from the writer, damaged chunks, the
// per-step stage, and timelines changed while one of their moments runs.
#include "EventTestUtil.h"
#include "runner/ChunkReaders.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include "world/Event.h"
#include "world/StepEvents.h"
#include "script/Code.h"
#include "script/Method.h"
#include "script/MethodIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace time_line_test {

using namespace eventtest;
using datafile::TimeLineMoment;
using datafile::TimeLineRecord;
using testsupport::ErrorOf;

// Collects each moment's time in index order through GetCount and GetTime, so a test can compare
// the whole ordering at once.
std::vector<int32_t> Times(const CTimeLine* timeline)
{
    std::vector<int32_t> times;
    for (int32_t i = 0; i < timeline->GetCount(); ++i)
        times.push_back(timeline->GetTime(i));
    return times;
}

// Reads the name through the timeline_get_name builtin, so the result is what a script would see.
// Builtins are registered first because some tests call this before registering them.
std::string NameOf(int32_t id)
{
    RegisterBuiltinsOnce();
    RValue r = CallBuiltin("timeline_get_name", nullptr, nullptr, {N(id)});
    // The text is copied into a std::string before RValue_Free releases r.
    std::string text = RValue_GetCString(&r);
    RValue_Free(&r);
    return text;
}

TimeLineRecord Record(const char* name, std::vector<TimeLineMoment> moments)
{
    return TimeLineRecord{name, std::move(moments)};
}

// Moments are added at 30, 10 and 20, and GetTime then reads them back as 10, 20, 30. Adding at 20
// a second time keeps three moments, and the moment at index 1 then names script 7.
TEST(TimeLine, MomentsStayInTimeOrderAndTheBuiltinsAnswerForMissingTimelines)
{
    eventtest::World w;
    RegisterBuiltinsOnce();
    const double id = CallReal("timeline_add", nullptr, nullptr);
    CTimeLine* t = TimeLine_Get(int32_t(id));
    ASSERT_NE(t, nullptr);
    for (int time : {30, 10, 20})
        CallBuiltin("timeline_moment_add_script", nullptr, nullptr, {N(id), N(time), N(time + 1)});
    EXPECT_EQ(Times(t), (std::vector<int32_t>{10, 20, 30}));
    CallBuiltin("timeline_moment_add_script", nullptr, nullptr, {N(id), N(20), N(7)});
    EXPECT_EQ(Times(t), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(TimeLineAction_ScriptId(t->GetAction(1)), 7);
    EXPECT_TRUE(TimeLineAction_IsScript(t->GetAction(1)));
    // Out-of-range indices give 0: index 3 of a three-moment timeline, and index -1.
    EXPECT_EQ(t->GetAction(3), 0u);
    EXPECT_EQ(t->GetTime(-1), 0);

    // Clearing a time with no moment (15) changes nothing. Clearing 10 removes one moment and
    // leaves 30 as the largest time.
    CallBuiltin("timeline_moment_clear", nullptr, nullptr, {N(id), N(15)});
    EXPECT_EQ(CallReal("timeline_size", nullptr, nullptr, {N(id)}), 3);
    CallBuiltin("timeline_moment_clear", nullptr, nullptr, {N(id), N(10)});
    EXPECT_EQ(CallReal("timeline_size", nullptr, nullptr, {N(id)}), 2);
    EXPECT_EQ(CallReal("timeline_max_moment", nullptr, nullptr, {N(id)}), 30);
    CallBuiltin("timeline_clear", nullptr, nullptr, {N(id)});
    // An existing but empty timeline answers 0 for its largest moment, while a missing id (99)
    // answers -1 from both size and max_moment.
    EXPECT_EQ(CallReal("timeline_max_moment", nullptr, nullptr, {N(id)}), 0);
    EXPECT_EQ(CallReal("timeline_size", nullptr, nullptr, {N(99)}), -1);
    EXPECT_EQ(CallReal("timeline_max_moment", nullptr, nullptr, {N(99)}), -1);
    EXPECT_EQ(NameOf(99), "<undefined>");
    // Deleting a missing timeline raises a runtime error rather than returning a failure value.
    EXPECT_EQ(ErrorOf([] { CallBuiltin("timeline_delete", nullptr, nullptr, {N(99)}); }),
              "Trying to delete non-existing timeline.");
    ConsoleCapture console;
    CallBuiltin("timeline_moment_add", nullptr, nullptr, {N(id), N(1), N(2)});
    EXPECT_TRUE(console.debug.Contains("timeline_moment_add :: deprecated function\n"));
}

// An empty timeline gives first 0 and last -1, a range with nothing in it. With moments at 0, 10
// and 20, position 0.5 gives first 1 and last 0, so no moment lies in between. Position 21 gives
// first 3, equal to the count, and last 2.
TEST(TimeLine, SearchesFindTheRangeBetweenTwoPositions)
{
    eventtest::World w;
    CTimeLine* t = TimeLine_Get(TimeLine_Add());
    EXPECT_EQ(t->FirstAtOrAfter(5), 0);
    EXPECT_EQ(t->LastAtOrBefore(5), -1);
    for (int time : {0, 10, 20})
        t->AddMoment(time, 1);
    struct Case {
        double at;
        int32_t first, last;
    };
    for (const Case& c : {Case{-1, 0, -1}, Case{0, 0, 0}, Case{0.5, 1, 0}, Case{10, 1, 1}, Case{19.9, 2, 1},
                          Case{20, 2, 2}, Case{21, 3, 2}}) {
        EXPECT_EQ(t->FirstAtOrAfter(c.at), c.first) << c.at;
        EXPECT_EQ(t->LastAtOrBefore(c.at), c.last) << c.at;
    }
    // FindMoment matches only an exact time: 11 finds nothing.
    EXPECT_EQ(t->FindMoment(10), 1);
    EXPECT_EQ(t->FindMoment(11), -1);
}

// Deleting id 1 of four moves the timeline objects at 2 and 3 down to 1 and 2 with the same
// pointers. Their default names, __newtimelineN, keep the number given when each was created. The
// slot count stays 4 while the live count drops to 3.
TEST(TimeLine, DeletingShiftsTheLaterIdsDown)
{
    eventtest::World w;
    RegisterBuiltinsOnce();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(TimeLine_Add(), i);
    CTimeLine* two = TimeLine_Get(2);
    CTimeLine* three = TimeLine_Get(3);
    EXPECT_EQ(TimeLine_Find("__newtimeline3"), 3);
    // A val of 1 means the delete succeeded.
    EXPECT_EQ(CallBuiltin("timeline_delete", nullptr, nullptr, {N(1)}).val, 1);
    EXPECT_EQ(TimeLine_Get(1), two);
    EXPECT_EQ(TimeLine_Get(2), three);
    EXPECT_EQ(TimeLine_Get(3), nullptr);
    EXPECT_EQ(NameOf(2), "__newtimeline3");  // names move with their timelines
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);
    EXPECT_EQ(TimeLine_GetSlotCount(), 4);
    EXPECT_EQ(TimeLine_Count(), 3);
    // Id 3 has been emptied by the shift, so deleting it fails.
    EXPECT_FALSE(TimeLine_Delete(3));
    // A new timeline takes a new slot at the end.
    EXPECT_EQ(TimeLine_Add(), 4);
}

TEST(TimeLine, TheChunkReadsBackWhatTheWriterWrote)
{
    eventtest::World w;
    // The std::nullopt record leaves slot 1 empty. The table then has three slots but only two
    // timelines, and slot 1's name reads "<undefined>".
    ASSERT_TRUE(
        w.Load({Type("o")}, {Record("tlFirst", {{0, 1}, {5, -1}, {12, 2}}), std::nullopt, Record("tlThird", {})}));
    EXPECT_EQ(TimeLine_GetSlotCount(), 3);
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_EQ(NameOf(0), "tlFirst");
    EXPECT_EQ(NameOf(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tlThird"), 2);
    CTimeLine* first = TimeLine_Get(0);
    EXPECT_EQ(Times(first), (std::vector<int32_t>{0, 5, 12}));
    CEvent* event = TimeLineAction_Event(first->GetAction(2));
    ASSERT_NE(event, nullptr);
    ASSERT_NE(event->code, nullptr);
    // The moment at 12 was written with code index 2, and its event carries that code.
    EXPECT_EQ(event->code->index, 2);
    // A moment whose event has no action has no code either.
    ASSERT_NE(TimeLineAction_Event(first->GetAction(1)), nullptr);
    EXPECT_EQ(TimeLineAction_Event(first->GetAction(1))->code, nullptr);
    // A record with no moments still loads, as an empty timeline.
    EXPECT_EQ(TimeLine_Get(2)->GetCount(), 0);
    EXPECT_TRUE(TimeLine_Prepare());
}

TEST(TimeLine, ADamagedChunkFailsTheLoad)
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    datafile::WriteTimeLines(df, {Record("tl", {{1, -1}, {2, -1}})});
    std::vector<uint8_t> image = df.Build();
    // The moment count of the record: name offset, then the count.
    size_t payload = 0;
    // Walks the chunks after the 8-byte start of the image, each chunk a 4-byte tag and a 4-byte
    // length. The loop stops at the first TMLN chunk or when the next chunk header would run past
    // the end.
    for (size_t at = 8; at + 8 <= image.size() && payload == 0;) {
        uint32_t length;
        std::memcpy(&length, &image[at + 4], 4);
        if (std::memcmp(&image[at], "TMLN", 4) == 0) payload = at + 8;
        at += 8 + length;
    }
    ASSERT_NE(payload, 0u);
    uint32_t record;
    // The word after the payload's first one is read as the record's offset, an absolute position
    // in the image.
    std::memcpy(&record, &image[payload + 4], 4);
    const uint32_t huge = 0x40000000;
    // Replaces the record's moment count with one far larger than the image could hold, so the
    // reader must reject it.
    std::memcpy(&image[record + 4], &huge, 4);
    ConsoleCapture console;
    // Only the TMLN reader is registered, over a freshly initialised table. Afterwards the table
    // is freed and the reader unregistered, so later tests start without them.
    TimeLine_Init();
    GameFile_RegisterChunkReaderOf("TMLN");
    LoadedGame game(image);
    EXPECT_FALSE(game.loaded);
    EXPECT_TRUE(console.debug.Contains("TMLN"));
    TimeLine_Free();
    GameFile_RegisterChunkReader("TMLN", nullptr, nullptr);
}

// Moments sit at 0, 10 and 20, and the speed stays at its default. Over 11 steps, moment 0 runs on
// the first step and moment 10 on the eleventh, each seeing the position equal to its own time.
// Moment 20 is never reached.
TEST(TimeLine, TheStepPerformsEveryMomentThePositionPasses)
{
    eventtest::World w;
    ASSERT_TRUE(w.Load({Type("o")}, {Record("tl", {{0, 0}, {10, 1}, {20, 2}})}));
    std::vector<std::pair<int, float>> fired;  // (moment handler, position when it ran)
    for (int h = 0; h < 3; ++h)
        w.Set(h, [&fired, h](CInstance* self, CInstance*) {
            fired.push_back({h, self->pathTimeline->timelinePosition});
            EXPECT_EQ(g_World.event.type, EVENT_TIMELINE_MOMENT);
            // The event number is the moment's time (h * 10), and the event's object is the
            // instance's object, 0.
            EXPECT_EQ(g_World.event.number, h * 10);
            EXPECT_EQ(g_World.event.object, 0);
        });
    CInstance* forward = w.Create(0);
    forward->SetTimelineIndex(0);
    forward->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    for (int step = 1; step <= 11; ++step)
        HandleTimelines();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(0, 0.0f));   // the first step
    EXPECT_EQ(fired[1], std::make_pair(1, 10.0f));  // the eleventh
    EXPECT_FLOAT_EQ(forward->pathTimeline->timelinePosition, 11.0f);
    // Once HandleTimelines returns, the current event type is back to 0.
    EXPECT_EQ(g_World.event.type, 0);

    // Backwards from 20: 20 first (in (19, 20]), then 10 going from 10 to 9.
    fired.clear();
    // The forward instance is stopped so that its moments do not mix into the backward run.
    forward->instanceFlags &= ~INSTANCE_TIMELINE_RUNNING;
    CInstance* back = w.Create(0);
    back->SetTimelineIndex(0);
    back->SetTimelinePosition(20);
    back->SetTimelineSpeed(-1);
    back->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    for (int step = 0; step < 11; ++step)
        HandleTimelines();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, 2);
    // Going backwards, moment 10 also runs while the position reads 10.
    EXPECT_EQ(fired[1], std::make_pair(1, 10.0f));

    // Looping: past the last moment the position starts again at 0.
    fired.clear();
    back->instanceFlags &= ~INSTANCE_TIMELINE_RUNNING;
    CInstance* loop = w.Create(0);
    loop->SetTimelineIndex(0);
    loop->SetTimelinePosition(20);
    // Starting at the last moment with looping on, the first step runs moment 20 and wraps the
    // position to 0. The second step then runs moment 0.
    loop->instanceFlags |= INSTANCE_TIMELINE_RUNNING | INSTANCE_TIMELINE_LOOP;
    HandleTimelines();
    EXPECT_FLOAT_EQ(loop->pathTimeline->timelinePosition, 0.0f);
    HandleTimelines();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].first, 0);
    // A pending room change performs no moment.
    PendingRoom = 2;
    HandleTimelines();
    EXPECT_EQ(fired.size(), 2u);
}

// tlA holds two moments at time 0, and tlB moves down into id 0 once tlA is deleted.
TEST(TimeLine, AMomentThatDeletesItsOwnTimelineFinishesSafely)
{
    eventtest::World w;
    RegisterBuiltinsOnce();  // NameOf calls timeline_get_name
    ASSERT_TRUE(w.Load({Type("o")}, {Record("tlA", {{0, 0}, {0, 1}}), Record("tlB", {{0, 2}})}));
    std::vector<int> fired;
    // Moment handler 0 clears its own moment and deletes its timeline while
    // its code runs; what it does afterwards must still be safe.
    w.Set(0, [&](CInstance*, CInstance*) {
        fired.push_back(0);
        TimeLine_Get(0)->DeleteMoment(0);
        EXPECT_TRUE(TimeLine_Delete(0));
        // After the delete, the event number still reads 0, the time of the running moment.
        fired.push_back(g_World.event.number);
    });
    w.Set(1, [&](CInstance*, CInstance*) { fired.push_back(1); });
    w.Set(2, [&](CInstance*, CInstance*) { fired.push_back(2); });
    CInstance* inst = w.Create(0);
    inst->SetTimelineIndex(0);
    inst->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    HandleTimelines();
    // The rest of the deleted timeline does not run, nor does the one that
    // moved into its id during the step.
    EXPECT_EQ(fired, (std::vector<int>{0, 0}));
    // tlB now answers to id 0, and id 1 is empty.
    EXPECT_EQ(NameOf(0), "tlB");
    EXPECT_EQ(TimeLine_Get(1), nullptr);
}

// A method made on ScriptTrampoline maps to function id FUNCTION_ID_SCRIPT_BASE + 0, the first
// script in the image. A plain real is not a method and maps to -1.
TEST(TimeLine, ScriptMomentsRunTheirScriptAndMethodsNameIt)
{
    eventtest::World w;
    RegisterBuiltinsOnce();
    ASSERT_TRUE(w.Load({Type("o")}));
    scripttest::ScriptImage scripts({{kScriptName, kHandlers}});
    ASSERT_TRUE(scripts.Load());
    ASSERT_TRUE(Script_Prepare());
    int runs = 0;
    ScriptSlot() = [&](CInstance*, CInstance*) {
        ++runs;
        EXPECT_EQ(g_World.event.type, EVENT_TIMELINE_MOMENT);
        EXPECT_EQ(g_World.event.number, 3);
    };
    // A method of the script names it by its function id.
    RValue method = RValue_Undefined();
    Method_Create(&method, &ScriptTrampoline, nullptr);
    EXPECT_EQ(Function_IndexOfMethod(&method), FUNCTION_ID_SCRIPT_BASE + 0);
    RValue notMethod = RValue_Real(3);
    EXPECT_EQ(Function_IndexOfMethod(&notMethod), -1);

    const double id = CallReal("timeline_add", nullptr, nullptr);
    // The method value is passed where a script id goes, at time 3. Starting the position at 3
    // makes the first step run it once, with event number 3.
    CallBuiltin("timeline_moment_add_script", nullptr, nullptr, {N(id), N(3), method});
    CInstance* inst = w.Create(0);
    inst->SetTimelineIndex(int32_t(id));
    inst->SetTimelinePosition(3);
    inst->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    HandleTimelines();
    EXPECT_EQ(runs, 1);
    // Releases the scripts loaded for this test so that later tests start without them.
    Script_Free();
}

}  // namespace time_line_test
}  // namespace
