// The platform module's registration and the handlers it owns: virtual
// keys, cloud, analytics and the stub families.
#include "platform/PlatformBuiltins.h"

#include "data/AsyncRequest.h"
#include "input/InputRecordBuiltins.h"
#include "input/VirtualKeys.h"
#include "platform/PlatformHandlers.h"
#include "platform/PlatformTestUtil.h"
#include "runner/Runner.h"
#include "support/ConsoleCapture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using platformtest::Arg;
using platformtest::Owned;
using platformtest::PlatformTest;

// ---------------------------------------------------------------- registration

const BuiltinFunction* Row(const char* name)
{
    // Function_Find reports the id through its out parameter, and the id is checked against the
    // current table size before a row is read; a name that is absent or an id outside the table
    // gives null, so callers can test the pointer before they use it.
    int id = -1;
    if (!Function_Find(name, &id) || id < 0 || id >= Function_Count()) return nullptr;
    return Function_Row(id);
}

// Unlike Function_Find, which stops at one row, this scans the whole table and counts each row
// with exactly this name, so a name registered twice counts 2.
int Registrations(const char* name)
{
    int n = 0;
    for (int i = 0; i < Function_Count(); ++i)
        n += std::strcmp(Function_Row(i)->name, name) == 0 ? 1 : 0;
    return n;
}

// The module's names in a fresh table: the registration as start-up makes it.
class PlatformRegistrationTest : public ::testing::Test {
protected:
    // The table is emptied first so each test sees only these three registrations, in this order.
    // The empty catalogue means the module finds no handlers supplied from outside. The order
    // matters to TheIntrinsicsComeLastAndOnce, which looks for the Windows 8 rows right after the
    // module's last row.
    void SetUp() override
    {
        Function_Free();
        InitPushFunctions();
        InitVantaFunctions(BuiltinCatalogue{});
        InitWindows8Functions();
    }
    // Emptied again so that later suites, which register only when Function_Find misses a name,
    // start from a table they fill themselves.
    void TearDown() override { Function_Free(); }
};

TEST_F(PlatformRegistrationTest, EveryFamilyIsFoundByNameTheLongestIncluded)
{
    const char* const names[] = {"iap_activate",
                                 "iap_purchase_details",
                                 "virtual_key_add",
                                 "achievement_show_challenge_notifications",
                                 "achievement_login_status",
                                 "cloud_synchronise",
                                 "url_get_domain",
                                 "clickable_set_style",
                                 "shop_leave_rating",
                                 "Vanta_GetSessionKey",
                                 "os_get_info",
                                 "display_set_gui_maximize",
                                 "device_is_keypad_open",
                                 "window_has_focus",
                                 "sha1_file",
                                 "analytics_event_ext",
                                 "winphone_tile_small_background_image",
                                 "ksn_release_mode",
                                 "extension_stubfunc_string",
                                 "ps4_gamepad_reset_colour",
                                 "xboxone_read_player_leaderboard",
                                 "xboxseriesxs_supports_high_frame_rate",
                                 "xboxlive_set_service_configuration_id",
                                 "uwp_check_privilege",
                                 "ms_iap_UnmountPackage",
                                 "psn_post_uds_event",
                                 "matchmaking_join_invite",
                                 "qbx_resume_movie_recording",
                                 "qbx_input_playback",
                                 "ps5_set_high_frame_rate",
                                 "video_get_volume",
                                 "switch_mask_profanity",
                                 "switch_controller_get_default joycon_assignment",
                                 "switch_irsensor_moment_config_set_preprocess_intensity_threshold",
                                 "push_set_application_badge_number",
                                 "win8_livetile_notification_end",
                                 "uwp_device_touchscreen_available"};
    // Each name must resolve to a row, the longest of the module's names included.
    for (const char* name : names)
        EXPECT_NE(Row(name), nullptr) << name;
    // The longest name in the list is 64 characters, so a row name of that length must still be
    // found.
    EXPECT_EQ(std::strlen("switch_irsensor_moment_config_set_preprocess_intensity_threshold"), 64u);
    // The -1 row is the one the analytics test below calls with anything from one to five
    // arguments, none of them refused for their count.
    EXPECT_EQ(Row("analytics_event_ext")->argc, -1);
    // This British spelling has its own row with a count of 2; AliasesShareTheirHandlers shows
    // that it shares its handler with the other spelling.
    EXPECT_EQ(Row("display_set_gui_maximise")->argc, 2);
    EXPECT_EQ(Row("switch_controller_support_set_all")->argc, 8);
    // Registered twice with the same stub; the first is the one found.
    EXPECT_EQ(Registrations("psn_account_id_for_pad"), 2);
}

TEST_F(PlatformRegistrationTest, AliasesShareTheirHandlers)
{
    const char* const pairs[][2] = {
        {"Vanta_AddVirtualKey", "virtual_key_add"},
        {"Vanta_DeleteVirtualKey", "virtual_key_delete"},
        {"Vanta_ShowVirtualKey", "virtual_key_show"},
        {"Vanta_HideVirtualKey", "virtual_key_hide"},
        {"Vanta_OpenURL", "url_open"},
        {"Vanta_OpenURL_ext", "url_open_ext"},
        {"Vanta_OpenURL_full", "url_open_full"},
        {"url_open_full", "url_open_ext"},
        {"Vanta_GetTimer", "get_timer"},
        {"Vanta_GetConfig", "os_get_config"},
        {"Vanta_MouseCheckButton", "device_mouse_check_button"},
        {"Vanta_MouseCheckButtonPressed", "device_mouse_check_button_pressed"},
        {"Vanta_MouseCheckButtonReleased", "device_mouse_check_button_released"},
        {"Vanta_MouseX", "device_mouse_x"},
        {"Vanta_MouseY", "device_mouse_y"},
        {"Vanta_MouseXRaw", "device_mouse_raw_x"},
        {"Vanta_MouseYRaw", "device_mouse_raw_y"},
        {"Vanta_GetTiltX", "device_get_tilt_x"},
        {"Vanta_GetTiltY", "device_get_tilt_y"},
        {"Vanta_GetTiltZ", "device_get_tilt_z"},
        {"Vanta_IsKeypadOpen", "device_is_keypad_open"},
        {"display_set_gui_maximize", "display_set_gui_maximise"},
    };
    // Both names of each pair must be registered before their handlers are compared; ASSERT stops
    // at the first pair that is missing.
    for (const auto& pair : pairs) {
        const BuiltinFunction* alias = Row(pair[0]);
        const BuiltinFunction* name = Row(pair[1]);
        ASSERT_NE(alias, nullptr) << pair[0];
        ASSERT_NE(name, nullptr) << pair[1];
        EXPECT_EQ(alias->handler, name->handler) << pair[0];
        // Only the Vanta_ aliases must also match in argument count; for the other pairs only the
        // shared handler is checked.
        if (std::strncmp(pair[0], "Vanta_", 6) == 0) {
            EXPECT_EQ(alias->argc, name->argc) << pair[0];
        }
    }
}

TEST_F(PlatformRegistrationTest, TheIntrinsicsComeLastAndOnce)
{
    // The module's last stub, then the intrinsics, then the Windows 8 names
    // of the next registration.
    const int last = Function_Count() - 33 - 21;
    // The index of the module's last stub; the intrinsic rows must follow it directly, and `last`
    // (the table end minus two fixed counts) must be the first Windows 8 row.
    int index = -1;
    ASSERT_TRUE(Function_Find("switch_mask_profanity", &index));
    EXPECT_STREQ(Function_Row(index + 1)->name, "@@NewKSNObject@@");
    EXPECT_STREQ(Function_Row(last - 1)->name, "@@CopyStatic@@");
    EXPECT_STREQ(Function_Row(last)->name, "win8_livetile_tile_notification");
    // The whole start-up registration holds each intrinsic once.
    Function_Free();
    // Only the full start-up registration is used here, so the counts show that it registers each
    // intrinsic, and url_open, exactly once.
    InitKSNFunctions();
    for (const char* name : {"@@NewKSNObject@@", "@@NewKSNArray@@", "@@try_hook@@", "$PRINT", "@@CopyStatic@@"})
        EXPECT_EQ(Registrations(name), 1) << name;
    EXPECT_EQ(Registrations("url_open"), 1);
    EXPECT_EQ(Registrations("ksn_release_mode"), 1);
    // In the full start-up the release-mode row gets a real handler, whereas the module registered
    // alone leaves it not available (next test).
    EXPECT_NE(Row("ksn_release_mode")->handler, &Builtin_NotAvailable);
}

TEST_F(PlatformRegistrationTest, RecordingRowsRunTheInputRecorderAndVideoRowsThePlayer)
{
    // The recording and playback rows point straight at the input recorder's functions, and the
    // video rows at the platform player's, so both are compared by address.
    EXPECT_EQ(Row("qbx_record_input_playback")->handler, &qbx_record_input_playback);
    EXPECT_EQ(Row("qbx_save_input_playback")->handler, &qbx_save_input_playback);
    EXPECT_EQ(Row("qbx_input_playback")->handler, &qbx_input_playback);
    EXPECT_EQ(Row("video_open")->handler, &platform::video_open);
    EXPECT_EQ(Row("video_get_volume")->handler, &platform::video_get_volume);
}

TEST_F(PlatformRegistrationTest, TheReleaseModeRowTakesTheRunnersHandler)
{
    // Alone, the row has no handler to take: it is not available.
    EXPECT_EQ(Row("ksn_release_mode")->handler, &Builtin_NotAvailable);
    // The table is emptied so that only the module's own registration, fed by this catalogue,
    // decides the row's handler.
    Function_Free();
    // A lambda without captures converts to a plain function pointer; being static and constexpr,
    // its address is the same when it is compared below.
    static constexpr BuiltinHandler runners = [](RValue&, CInstance*, CInstance*, int, RValue*) {};
    BuiltinCatalogue offered;
    // Gather runs the lambda so that the catalogue holds the row it adds. InitVantaFunctions then
    // gives its own ksn_release_mode row that row's handler in place of the not-available one.
    offered.Gather([] {
        static const BuiltinRow rows[] = {{"ksn_release_mode", runners, 1}};
        Builtin_AddRows(rows);
    });
    InitVantaFunctions(offered);
    EXPECT_EQ(Row("ksn_release_mode")->handler, runners);
}

TEST(PlatformPushTest, ThePushRegistrationAnnouncesItself)
{
    // The capture is created before the registration so that it holds the start-up line.
    ConsoleCapture console;
    Function_Free();
    InitPushFunctions();
    EXPECT_EQ(console.startup.Text(), "InitPushFunctions...");
    // Push registration on its own adds exactly six rows to an empty table.
    EXPECT_EQ(Function_Count(), 6);
    Function_Free();
}

// ---------------------------------------------------------------- stubs

class PlatformBuiltinsTest : public PlatformTest {
protected:
    void SetUp() override
    {
        // The suite's table outlives each test, and the module itself is registered once by
        // PlatformTest's suite set-up. The Windows 8 and push rows are added only when a name of
        // theirs is missing, so running SetUp again never adds duplicate rows.
        PlatformTest::SetUp();
        int id = -1;
        if (!Function_Find("win8_appbar_enable", &id)) InitWindows8Functions();
        if (!Function_Find("push_local_notification", &id)) InitPushFunctions();
    }
};

TEST_F(PlatformBuiltinsTest, OneStubOfEachFamilyAnswersItsValueAndWritesItsLine)
{
    // The deprecation text ends in a space; with a help address set, the address follows it
    // directly (checked at the end).
    const char* const iapLine = "IAP routine has been deprecated. Please see Helpdesk for more details. ";
    const struct {
        const char* name;
        uint32_t kind;
        double value;
        const char* debugLine;
        const char* outputLine;
    } cases[] = {
        {"achievement_login", KIND_REAL, 0, nullptr, nullptr},
        {"clickable_add", KIND_REAL, 0, nullptr, nullptr},
        {"winphone_tile_title", KIND_REAL, 0, nullptr, nullptr},
        {"push_cancel_local_notification", KIND_REAL, 0, nullptr, nullptr},
        {"extension_stubfunc_real", KIND_REAL, 0, nullptr, nullptr},
        {"ps4_touchpad_mouse_enable", KIND_REAL, -1, nullptr, nullptr},
        {"xboxone_get_user_count", KIND_REAL, -1, nullptr, nullptr},
        {"xboxseriesxs_get_high_frame_rate", KIND_REAL, -1, nullptr, nullptr},
        {"xboxlive_user_is_guest", KIND_REAL, -1, nullptr, nullptr},
        {"uwp_suspend", KIND_REAL, -1, nullptr, nullptr},
        {"ms_iap_QueryProducts", KIND_REAL, -1, nullptr, nullptr},
        {"psn_tick", KIND_REAL, -1, nullptr, nullptr},
        {"psn_account_id_for_pad", KIND_REAL, -1, nullptr, nullptr},
        {"matchmaking_start", KIND_REAL, -1, nullptr, nullptr},
        {"qbx_start_movie_recording", KIND_REAL, -1, nullptr, nullptr},
        {"ps5_gamepad_reset_color", KIND_REAL, -1, nullptr, nullptr},
        {"switch_get_operation_mode", KIND_REAL, -1, nullptr, nullptr},
        {"win8_appbar_enable", KIND_REAL, 0, "Windows8 functionality not supported\n", nullptr},
        {"uwp_livetile_tile_clear", KIND_REAL, 0, "Windows UWP functionality not supported\n", nullptr},
        {"iap_status", KIND_UNDEFINED, 0, nullptr, iapLine},
    };
    // A fresh capture for each case, so the expected console text is only that call's.
    for (const auto& c : cases) {
        ConsoleCapture console;
        // Every stub gets the same two mixed arguments and must answer without a runtime error.
        Owned result = Call(c.name, {1, "two"});
        EXPECT_EQ(result->Kind(), c.kind) << c.name;
        // The value is compared only for real results; an undefined result has no number to check.
        if (c.kind == KIND_REAL) {
            EXPECT_EQ(result->val, c.value) << c.name;
        }
        EXPECT_EQ(console.debug.Text(), c.debugLine != nullptr ? c.debugLine : "") << c.name;
        // rfind at position 0 tests only for a prefix, since the IAP line can carry more text
        // after the fixed message.
        if (c.outputLine != nullptr)
            EXPECT_EQ(console.output.Text().rfind(c.outputLine, 0), 0u) << c.name;
        else
            EXPECT_EQ(console.output.Text(), "") << c.name;
    }
    // With an address set, the line is the fixed message, then the address, then " \n".
    Platform_SetHelpdeskAddress("https://help.example/iap");
    ConsoleCapture console;
    Call("iap_acquire");
    EXPECT_EQ(console.output.Text(), std::string(iapLine) + "https://help.example/iap \n");
    // The address is cleared again so that other tests see the line without it.
    Platform_SetHelpdeskAddress(nullptr);
}

TEST_F(PlatformBuiltinsTest, TheConstantsOfADesktop)
{
    const struct {
        const char* name;
        double value;
    } cases[] = {
        {"device_get_tilt_x", 0}, {"Vanta_GetTiltZ", 0},      {"device_is_keypad_open", 0},
        {"Vanta_GetPlatform", 0}, {"Vanta_GetDevice", -1},    {"Vanta_GetCPUDetails", 0},
        {"code_is_compiled", 1},  {"os_check_permission", 0}, {"os_lock_orientation", 0},
    };
    // Each constant is read with one numeric argument and must be exactly the desktop value.
    for (const auto& c : cases)
        EXPECT_EQ(Number(c.name, {1}), c.value) << c.name;
    EXPECT_EQ(Text("os_get_config"), "Default");
    // The domain is "localhost" whatever URL is passed.
    EXPECT_EQ(Text("url_get_domain", {"http://example.com"}), "localhost");
    EXPECT_EQ(Text("extension_stubfunc_string"), "");
    // The timer is read through its plain name and then its alias; the second reading must not be
    // earlier than the first.
    const double before = Number("get_timer");
    EXPECT_GE(Number("Vanta_GetTimer"), before);
}

// ---------------------------------------------------------------- virtual keys

class VirtualKeyTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // The key table is created before and freed after each test, so every test starts with all
        // slots free and handles start at 1.
        IO_CreateVirtualKeys();
    }
    void TearDown() override
    {
        IO_FreeVirtualKeys();
        PlatformTest::TearDown();
    }
};

TEST_F(VirtualKeyTest, HandlesRunOutAndAreReused)
{
    // Handles are handed out in order from 1, and handle h occupies slot h-1; the arguments are x,
    // y, width, height and key code.
    for (int handle = 1; handle <= IO_VIRTUAL_KEY_COUNT; ++handle)
        ASSERT_EQ(Number("virtual_key_add", {10, 20, 30, 40, 65}), handle);
    // With every slot taken, the alias reports -1 rather than an error.
    EXPECT_EQ(Number("Vanta_AddVirtualKey", {0, 0, 1, 1, 66}), -1);
    const VirtualKey& first = g_VirtualKeysState.keys[0];
    EXPECT_EQ(first.x1, 10);
    EXPECT_EQ(first.y1, 20);
    EXPECT_EQ(first.x2, 40);
    // The far corner is the origin plus the size: 10+30 gives x2 = 40 and 20+40 gives y2 = 60.
    EXPECT_EQ(first.y2, 60);
    EXPECT_EQ(first.keyCode, 65);
    // A new key is in use but not shown until virtual_key_show is called.
    EXPECT_EQ(first.flags, VIRTUAL_KEY_IN_USE);

    Call("virtual_key_delete", {5});
    Call("virtual_key_delete", {5});  // twice is no error
    // Handle 5 is the only free slot, so the next add reuses it.
    EXPECT_EQ(Number("virtual_key_add", {0, 0, 1, 1, 66}), 5);

    Call("virtual_key_show", {7});
    // Show sets the shown bit on slot 6 (handle 7) and keeps in-use; hide clears only the shown
    // bit.
    EXPECT_EQ(g_VirtualKeysState.keys[6].flags, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN);
    Call("Vanta_HideVirtualKey", {7});
    EXPECT_EQ(g_VirtualKeysState.keys[6].flags, VIRTUAL_KEY_IN_USE);

    // Shown after its deletion, a slot is drawn but neither reacts nor is handed out.
    Call("virtual_key_delete", {9});
    // Handle 9 was deleted just before, so showing it leaves the shown bit alone on a slot that is
    // no longer in use.
    Call("virtual_key_show", {9});
    EXPECT_EQ(g_VirtualKeysState.keys[8].flags, VIRTUAL_KEY_SHOWN);
    // Slot 8 still has a flag set, so it is not handed out and, with the rest in use, the add
    // gives -1.
    EXPECT_EQ(Number("virtual_key_add", {0, 0, 1, 1, 66}), -1);
}

TEST_F(VirtualKeyTest, IllegalHandlesAreRuntimeErrors)
{
    const struct {
        const char* name;
        int handle;
    } cases[] = {{"virtual_key_delete", 0},
                 {"virtual_key_show", 129},
                 {"Vanta_HideVirtualKey", -3},
                 {"Vanta_DeleteVirtualKey", 1000}};
    // Handles 0, 129, negative and far-off values are rejected with the same message by each
    // entry, aliases included.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.name, {c.handle}), "Illegal virtual key handle") << c.name << " " << c.handle;
    // 128 is the highest handle accepted, so only 129 onward fails.
    EXPECT_EQ(ErrorOf("virtual_key_show", {128}), "");
}

// ---------------------------------------------------------------- cloud and analytics

int32_t s_nextId = 0;
// The fake list below never runs any work. Start frees the work at once, counts the call, and
// returns the current id before advancing it, while NextId only reads the id; s_started and
// s_nextId therefore show whether anything was started.
int s_started = 0;
int32_t Start(AsyncWork* work)
{
    delete work;
    ++s_started;
    return s_nextId++;
}
void Post(int32_t, int32_t) {}
void PostWithBuffer(int32_t, int32_t, int32_t) {}
int32_t NextId() { return s_nextId; }
const AsyncRequestList kList = {&Start, &Post, &PostWithBuffer, &NextId};

class CloudTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Ids start at 17 so that the id returned can be told apart from a zero or failure result.
        s_nextId = 17;
        s_started = 0;
        // The fake list is installed for each test and removed in TearDown, so other tests never
        // reach these functions.
        AsyncRequest_SetList(&kList);
    }
    void TearDown() override
    {
        AsyncRequest_SetList(nullptr);
        PlatformTest::TearDown();
    }
};

TEST_F(CloudTest, TheIdIsTheNextRequestsWhichStaysUntaken)
{
    // The cloud calls return the id the next request would get, not one they take: with nothing
    // started, the id stays 17 for every call.
    EXPECT_EQ(Number("cloud_synchronise"), 17);
    EXPECT_EQ(Number("cloud_synchronise"), 17);
    EXPECT_EQ(Number("cloud_string_save", {"data", "description"}), 17);
    // A number as the first argument is accepted as long as the other argument is a string.
    EXPECT_EQ(Number("cloud_string_save", {5, "description"}), 17);  // one string is enough
    // The file must exist in the save area for the save to answer the id rather than 0.
    filetest::Put(Save("slot.sav"), "saved");
    EXPECT_EQ(Number("cloud_file_save", {"slot.sav", "description"}), 17);
    // No work was started and no id consumed by any of the five calls.
    EXPECT_EQ(s_started, 0);
    EXPECT_EQ(s_nextId, 17);
}

TEST_F(CloudTest, BadArgumentsAndMissingFiles)
{
    // Two numbers are a type error; one string alone, or three strings, is a count error.
    EXPECT_EQ(ErrorOf("cloud_string_save", {1, 2}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("cloud_file_save", {1, 2}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("cloud_string_save", {"data"}), "Illegal argument count");
    EXPECT_EQ(ErrorOf("cloud_file_save", {"a", "b", "c"}), "Illegal argument count");
    ConsoleCapture console;
    // A missing file gives 0 with a debug line naming it, not a runtime error.
    EXPECT_EQ(Number("cloud_file_save", {"missing.sav", "description"}), 0);
    EXPECT_EQ(console.debug.Text(), "ERROR!!! :: Failed to open file: missing.sav\n");
}

TEST_F(PlatformBuiltinsTest, AnalyticsPairsMustBeAStringAndANumber)
{
    const char* const malformed = "malformed analytics parameter must be string, number pair";
    const struct {
        std::vector<Arg> args;
        const char* error;
    } cases[] = {
        {{"event"}, ""},
        {{"event", "key", 1}, ""},
        {{"event", "key", 1, "unpaired"}, ""},  // an unpaired last argument is ignored
        {{"event", "key", 1, "other", 2.5}, ""},
        {{"event", "key", "value"}, malformed},
        {{"event", 3, 4}, malformed},
        {{"event", "key", 1, "other", "bad"}, malformed},
        {{"event", "key", Arg::Undefined()}, malformed},
    };
    // After the event name, arguments are read in pairs of a string key and a number. A last
    // argument without a partner is skipped, while a text, an undefined value or a number key in a
    // pair gives the malformed-pair error.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf("analytics_event_ext", c.args), c.error) << c.args.size() << " arguments";
    // The plain form returns undefined.
    EXPECT_EQ(Call("analytics_event", {"event"})->Kind(), uint32_t(KIND_UNDEFINED));
}

}  // namespace
