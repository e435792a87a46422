// Asynchronous dialogs through the async request list: one on screen at a
// time, their Dialog events (63) with each kind's async_load map, completion
// by id, a restart while one is open, and the login's password kept out of
// every console line.
#include "EventTestUtil.h"
#include "support/ConsoleCapture.h"

#include "data/AsyncRequest.h"
#include "data/DsMap.h"
#include "host/HostDialog.h"
#include "host/HostEvents.h"
#include "runner/Dialog.h"
#include "runner/DialogBuiltins.h"
#include "world/AsyncEvent.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace dialog_event_test {

using eventtest::N;

// The caller owns the returned string value; ReadMap frees its key copies, and builtin arguments
// are moved into the call.
RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// async_load as key to text ("n:<number>" for numbers).
using EventMap = std::map<std::string, std::string>;

// Only these six keys are read, and absent keys stay out of the result. A number is stored
// truncated to int after "n:", and a missing map gives an empty result.
EventMap ReadMap(int32_t id)
{
    EventMap out;
    CDS_Map* map = DsMap_Get(id);
    if (map == nullptr) return out;
    for (const char* key : {"id", "result", "value", "status", "username", "password"}) {
        RValue k = S(key);
        DsMapPair* pair = map->Find(&k);
        RValue_Free(&k);
        if (pair == nullptr) continue;
        if (pair->value.Kind() == KIND_STRING)
            out[key] = pair->value.str->text;
        else
            out[key] = "n:" + std::to_string(int(pair->value.val));
    }
    return out;
}

// The scripted answer for the next dialog: whether it was confirmed, the typed text and the
// password.
HostScriptedAnswer Answered(bool ok, const char* text = "", const char* password = "")
{
    HostScriptedAnswer a;
    a.ok = ok;
    a.text = text;
    a.password = password;
    return a;
}

class DialogEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int id = -1;
        // The interaction builtins are registered only when the table lacks them.
        if (!Function_Find("show_question_async", &id) || id < 0) InitInteractionFunctions();
        HostDialog_SetProvider(&provider);
        AsyncEvent_Install();
        world = std::make_unique<eventtest::World>();
        ASSERT_TRUE(world->Load({Type("oListener", -1, {eventtest::On(7, 63, 0)})}));
        self = world->Create(0);
        // Each Dialog event records a snapshot of async_load at the moment the handler runs.
        world->Set(0, [this](CInstance*, CInstance*) { events.push_back(ReadMap(g_DsPoolState.asyncLoadMapId)); });
    }
    void TearDown() override
    {
        // The world is destroyed before the request list and the provider are cleared.
        world.reset();
        AsyncRequest_SetList(nullptr);
        HostDialog_SetProvider(nullptr);
    }

    double Call(const char* name, std::vector<RValue> args)
    {
        return eventtest::CallReal(name, self, self, std::move(args));
    }
    // A step: the window's messages (the dialog answered there), then the drain.
    void Step()
    {
        HostEvents_Pump();
        AsyncEvent_ProcessQueue();
    }

    ScriptedDialogProvider provider;
    ConsoleCapture console;
    std::unique_ptr<eventtest::World> world;
    CInstance* self = nullptr;
    std::vector<EventMap> events;
};

TEST_F(DialogEventTest, TwoInOneStepAreShownOneAtATime)
{
    const double first = Call("get_string_async", {S("Name?"), S("Ann")});
    const double second = Call("show_question_async", {S("Sure?")});
    EXPECT_NE(first, second);
    ASSERT_EQ(provider.Shown().size(), 1u) << "the second waits for the first";
    EXPECT_FALSE(provider.Shown()[0].modal);
    // The default text of get_string_async is shown as the dialog's initial answer.
    EXPECT_EQ(provider.Shown()[0].answer, "Ann");
    // Both requests are pending even though only one is on screen.
    EXPECT_EQ(AsyncEvent_Count(), 2);

    Step();  // nobody answered yet
    EXPECT_TRUE(events.empty());

    provider.Queue(Answered(true, "Bob"));
    Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["id"], "n:" + std::to_string(int(first)));
    EXPECT_EQ(events[0]["result"], "Bob");
    // The second dialog appears only after the first one's event has gone out.
    ASSERT_EQ(provider.Shown().size(), 2u) << "the next is shown once the first's event is out";
    EXPECT_EQ(provider.Shown()[1].what, "question");

    provider.Queue(Answered(true));
    Step();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["id"], "n:" + std::to_string(int(second)));
    EXPECT_EQ(Dialog_PendingCount(), 0);
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

TEST_F(DialogEventTest, EachKindFillsItsMap)
{
    const struct {
        const char* builtin;
        std::vector<const char*> args;
        HostScriptedAnswer answer;
        EventMap expected;  // id left out
    } cases[] = {
        {"show_question_async", {"Sure?"}, Answered(false), {{"result", ""}, {"value", "n:0"}, {"status", "n:0"}}},
        {"show_question_async", {"Sure?"}, Answered(true), {{"result", "1"}, {"value", "n:1"}, {"status", "n:1"}}},
        {"get_integer_async",
         {"Level?", "1"},
         Answered(true, "12abc"),
         {{"result", "12abc"}, {"value", "n:12"}, {"status", "n:1"}}},
        {"get_string_async",
         {"Name?", "x"},
         Answered(false, "typed"),
         {{"result", ""}, {"value", "n:0"}, {"status", "n:0"}}},
        {"show_message_async", {"Hello"}, Answered(false), {{"status", "n:1"}}},
        {"get_login_async",
         {"", ""},
         Answered(true, "ab", "pw"),
         {{"username", "ab"}, {"password", "pw"}, {"status", "n:3"}}},
        {"get_login_async",
         {"", ""},
         Answered(true, "", "pw"),
         {{"username", ""}, {"password", "pw"}, {"status", "n:0"}}},
        {"get_login_async",
         {"u", "p"},
         Answered(false, "ab", "pw"),
         {{"username", ""}, {"password", ""}, {"status", "n:0"}}},
    };
    for (const auto& c : cases) {
        events.clear();
        std::vector<RValue> args;
        for (const char* a : c.args)
            args.push_back(S(a));
        // The id returned by the builtin is added to the expected map, since the cases leave it
        // out.
        const double id = Call(c.builtin, std::move(args));
        provider.Queue(c.answer);
        Step();
        ASSERT_EQ(events.size(), 1u) << c.builtin;
        EventMap expected = c.expected;
        expected["id"] = "n:" + std::to_string(int(id));
        EXPECT_EQ(events[0], expected) << c.builtin << " " << c.answer.text;
    }
}

TEST_F(DialogEventTest, AnAnswerWhoseRequestIsGoneIsDropped)
{
    const double id = Call("get_string_async", {S("Name?"), S("")});
    // The second request waits behind the first one, which is on screen.
    Call("get_string_async", {S("Again?"), S("")});
    EXPECT_TRUE(provider.IsOpen());

    // A restart clears the list while the dialog is on screen.
    AsyncEvent_Clear();
    EXPECT_EQ(Dialog_PendingCount(), 0);
    EXPECT_FALSE(provider.IsOpen()) << "its dialog goes with it";
    EXPECT_FALSE(InputQuery_SetResult(int32_t(id), 1, "late"));
    // The explicit length keeps the embedded NUL byte inside the string.
    EXPECT_FALSE(Login_SetResult(int32_t(id), 2, std::string("ab\0pw", 5)));

    provider.Queue(Answered(true, "late"));
    Step();
    EXPECT_TRUE(events.empty());
    // The queued answer is never taken.
    EXPECT_EQ(provider.QueuedAnswers(), 1u) << "no dialog was left to answer";

    // The next run's dialogs work as before.
    Call("show_message_async", {S("Back")});
    Step();
    ASSERT_EQ(events.size(), 1u);
}

TEST_F(DialogEventTest, ADialogStaysOpenThroughDrainsUntilAnswered)
{
    Call("show_message_async", {S("Wait")});
    HostScriptedAnswer later = Answered(true);
    // The answer comes only after two pumps, so the first two steps deliver nothing.
    later.waitPumps = 2;
    provider.Queue(later);
    Step();
    Step();
    EXPECT_TRUE(events.empty());
    Step();
    EXPECT_EQ(events.size(), 1u);
}

// The window system's provider without a display: the default answer comes
// on the next drain, and the one line saying so carries no text of the
// dialog.
TEST_F(DialogEventTest, WithoutADisplayTheLoginTakesItsDefaultsUnlogged)
{
    // With no scripted provider installed, the window system's own provider is used.
    HostDialog_SetProvider(nullptr);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Call("get_login_async", {S("player1"), S("s3cret-pw")});
    Step();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["username"], "player1");
    EXPECT_EQ(events[0]["password"], "s3cret-pw");
    // The defaults passed to get_login_async come back unchanged, with status 8.
    EXPECT_EQ(events[0]["status"], "n:8");
    EXPECT_TRUE(console.debug.Contains("No display for the login dialog"));
    // No captured console stream may hold the password text.
    for (const CapturedConsole* c : {&console.debug, &console.output, &console.startup})
        EXPECT_FALSE(c->Contains("s3cret")) << c->Text();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace dialog_event_test
}  // namespace
