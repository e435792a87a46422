// The stub families: builtins of consoles, stores and services this platform
// does not serve. Game code that names them still loads and runs; a call is
// accepted and answers a fixed value (0, -1, or nothing with a line).
#include "platform/PlatformStubs.h"

#include "core/Console.h"
#include "core/ModuleStates.h"

#include <string>

namespace {

// Holds the one piece of state the stub families keep. Only Stub_IAPDeprecated reads it, and only
// Platform_SetHelpdeskAddress writes it; PlatformStubs_WriteState hands it on whole.
struct PlatformStubsState {
    // Text placed after the deprecation message of every iap_ call. Until
    // Platform_SetHelpdeskAddress runs it is a default-constructed std::string, and c_str() on it
    // still gives a valid C string, so the %s in Stub_IAPDeprecated always has something to read.
    std::string helpdeskAddress;
};
// A single instance with internal linkage, built before any builtin can run. Code outside this
// file reaches it only through Platform_SetHelpdeskAddress and PlatformStubs_WriteState.
PlatformStubsState s_state;
// Names the state type together with helpdeskAddress, its only field. PlatformStubs_WriteState
// below passes s_state whole to out.Add, so a field added to the struct is not named here until
// this list is extended.
KILN_STATE_TYPE(PlatformStubsState, helpdeskAddress)

}  // namespace

namespace platform {

// Never reads its arguments, so every call answers the real 0.0 whatever is passed. The third
// number in each row that uses it therefore changes nothing in the answer. For example,
// achievement_post with two arguments and clickable_add with six both give 0.
KILN_BUILTIN(Stub_Zero) { Result_SetReal(result, 0.0); }
// The same pattern as Stub_Zero, but every row bound to it answers -1.0. Scripts calling any name
// in kMinusOneStubs, kQbxMovieStubs, kPs5Stubs or kSwitchStubs get that value, and nothing is
// printed.
KILN_BUILTIN(Stub_MinusOne) { Result_SetReal(result, -1.0); }

// Bound to every row of kWindows8Stubs. Unlike the silent stubs, it also writes a line, so a
// script that uses these names leaves a trace in the debug console.
KILN_BUILTIN(Stub_Windows8)
{
    // Prints on each call, not once. A script that calls win8_livetile_notification_text_add in a
    // loop of 10 therefore writes ten identical lines. The text ends with a newline, so lines do
    // not run together.
    g_DebugConsole->Output("Windows8 functionality not supported\n");
    // The answer is 0 as with Stub_Zero, so a caller cannot tell the two apart by result, only by
    // the console line.
    Result_SetReal(result, 0.0);
}

// Bound to every row of kUwpStubs only. The six uwp_ names in kMinusOneStubs use Stub_MinusOne
// instead, so two calls under the same prefix can answer 0 with a line or -1 silently.
KILN_BUILTIN(Stub_WindowsUWP)
{
    // Goes to the debug console, as in Stub_Windows8, once per call.
    g_DebugConsole->Output("Windows UWP functionality not supported\n");
    // The answer matches Stub_Windows8, so only the message text tells the two families apart.
    Result_SetReal(result, 0.0);
}

// The result stays undefined.
KILN_BUILTIN(Stub_IAPDeprecated)
{
    // Unlike the other message stubs, this one writes to g_OutputConsole rather than
    // g_DebugConsole. The address is read at call time, so a later Platform_SetHelpdeskAddress
    // changes every message printed after it.
    g_OutputConsole->Output("IAP routine has been deprecated. Please see Helpdesk for more details. %s \n",
                            s_state.helpdeskAddress.c_str());
}

}  // namespace platform

using platform::Stub_IAPDeprecated;
using platform::Stub_MinusOne;
using platform::Stub_Windows8;
using platform::Stub_WindowsUWP;
using platform::Stub_Zero;

namespace {

// Every achievement name but achievement_login_status, which comes later.
const BuiltinRow kAchievementStubs[] = {
    {"achievement_available", Stub_Zero, 0},
    {"achievement_post_score", Stub_Zero, 2},
    {"achievement_post", Stub_Zero, 2},
    {"achievement_increment", Stub_Zero, 2},
    {"achievement_event", Stub_Zero, 1},
    {"achievement_login", Stub_Zero, 0},
    {"achievement_logout", Stub_Zero, 0},
    {"achievement_reset", Stub_Zero, 0},
    {"achievement_show_achievements", Stub_Zero, 0},
    {"achievement_show", Stub_Zero, 2},
    {"achievement_show_leaderboards", Stub_Zero, 0},
    {"achievement_load_friends", Stub_Zero, 0},
    {"achievement_load_leaderboard", Stub_Zero, 4},
    {"achievement_get_pic", Stub_Zero, 1},
    {"achievement_get_info", Stub_Zero, 1},
    {"achievement_load_progress", Stub_Zero, 0},
    {"achievement_send_challenge", Stub_Zero, 5},
    {"achievement_get_challenges", Stub_Zero, 0},
    {"achievement_show_challenge_notifications", Stub_Zero, 3},
};

// Kept in its own one-row table so that Stubs_AddAchievementLoginStatus can register this name at
// a different point in the table order from Stubs_AddAchievements. Merging it into
// kAchievementStubs would move it.
const BuiltinRow kAchievementLoginStatus[] = {
    {"achievement_login_status", Stub_Zero, 0},
};

// Seven rows, all answering 0. The third numbers here run from 1 to 8 but are not read by
// Stub_Zero.
const BuiltinRow kClickableStubs[] = {
    {"clickable_add", Stub_Zero, 6},        {"clickable_add_ext", Stub_Zero, 8}, {"clickable_change", Stub_Zero, 4},
    {"clickable_change_ext", Stub_Zero, 5}, {"clickable_delete", Stub_Zero, 1},  {"clickable_exists", Stub_Zero, 1},
    {"clickable_set_style", Stub_Zero, 2},
};

// All rows answer 0. Both spellings of the background colour name are listed as separate rows,
// each with its own Stub_Zero binding. winphone_tile_cycle_images is the only row here with -1 as
// its third number.
const BuiltinRow kWinphoneStubs[] = {
    {"winphone_tile_title", Stub_Zero, 1},
    {"winphone_tile_count", Stub_Zero, 1},
    {"winphone_tile_back_title", Stub_Zero, 1},
    {"winphone_tile_back_content", Stub_Zero, 1},
    {"winphone_tile_back_content_wide", Stub_Zero, 1},
    {"winphone_tile_front_image", Stub_Zero, 1},
    {"winphone_tile_front_image_small", Stub_Zero, 1},
    {"winphone_tile_front_image_wide", Stub_Zero, 1},
    {"winphone_tile_back_image", Stub_Zero, 1},
    {"winphone_tile_back_image_wide", Stub_Zero, 1},
    {"winphone_tile_background_color", Stub_Zero, 1},
    {"winphone_tile_background_colour", Stub_Zero, 1},
    {"winphone_tile_icon_image", Stub_Zero, 1},
    {"winphone_tile_small_icon_image", Stub_Zero, 1},
    {"winphone_tile_wide_content", Stub_Zero, 2},
    {"winphone_tile_cycle_images", Stub_Zero, -1},
    {"winphone_tile_small_background_image", Stub_Zero, 1},
};

// Registered only through InitPushFunctions, which also writes a startup line. Unlike the other
// families, it has no Stubs_Add function of its own.
const BuiltinRow kPushStubs[] = {
    {"push_local_notification", Stub_Zero, 4},           {"push_get_first_local_notification", Stub_Zero, 1},
    {"push_get_next_local_notification", Stub_Zero, 1},  {"push_cancel_local_notification", Stub_Zero, 1},
    {"push_get_application_badge_number", Stub_Zero, 0}, {"push_set_application_badge_number", Stub_Zero, 1},
};

// ps4, xboxone, xboxseriesxs, xboxlive, uwp, ms_iap, psn (all but its last three) and
// matchmaking.
const BuiltinRow kMinusOneStubs[] = {
    {"ps4_share_screenshot_enable", Stub_MinusOne, 1},
    {"ps4_share_video_enable", Stub_MinusOne, 1},
    {"ps4_touchpad_mouse_enable", Stub_MinusOne, 1},
    {"ps4_gamepad_reset_color", Stub_MinusOne, 1},
    {"ps4_gamepad_reset_colour", Stub_MinusOne, 1},
    {"xboxone_get_user_count", Stub_MinusOne, 0},
    {"xboxone_get_user", Stub_MinusOne, 1},
    {"xboxone_get_activating_user", Stub_MinusOne, 1},
    {"xboxone_user_is_active", Stub_MinusOne, 1},
    {"xboxone_user_is_guest", Stub_MinusOne, 1},
    {"xboxone_user_is_signed_in", Stub_MinusOne, 1},
    {"xboxone_user_is_remote", Stub_MinusOne, 1},
    {"xboxone_gamedisplayname_for_user", Stub_MinusOne, 1},
    {"xboxone_appdisplayname_for_user", Stub_MinusOne, 1},
    {"xboxone_user_id_for_user", Stub_MinusOne, 1},
    {"xboxone_agegroup_for_user", Stub_MinusOne, 1},
    {"xboxone_gamerscore_for_user", Stub_MinusOne, 1},
    {"xboxone_reputation_for_user", Stub_MinusOne, 1},
    {"xboxone_user_for_pad", Stub_MinusOne, 1},
    {"xboxone_pad_count_for_user", Stub_MinusOne, 1},
    {"xboxone_pad_for_user", Stub_MinusOne, 2},
    {"xboxone_sponsor_for_user", Stub_MinusOne, 2},
    {"xboxone_show_account_picker", Stub_MinusOne, 2},
    {"xboxone_sprite_add_from_gamerpicture", Stub_MinusOne, 4},
    {"xboxone_show_profile_card_for_user", Stub_MinusOne, 2},
    {"xboxone_verify_string_async", Stub_MinusOne, 2},
    {"xboxone_generate_player_session_id", Stub_MinusOne, 0},
    {"xboxone_set_savedata_user", Stub_MinusOne, 1},
    {"xboxone_get_savedata_user", Stub_MinusOne, 0},
    {"xboxone_get_file_error", Stub_MinusOne, 0},
    {"xboxone_was_terminated", Stub_MinusOne, 0},
    {"xboxone_is_suspending", Stub_MinusOne, 0},
    {"xboxone_is_constrained", Stub_MinusOne, 0},
    {"xboxone_suspend", Stub_MinusOne, 0},
    {"xboxone_show_help", Stub_MinusOne, 1},
    {"xboxone_check_privilege", Stub_MinusOne, 3},
    {"xboxone_fire_event", Stub_MinusOne, -1},
    {"xboxone_get_stats_for_user", Stub_MinusOne, -1},
    {"xboxone_stats_setup", Stub_MinusOne, 2},
    {"xboxone_stats_set_stat_real", Stub_MinusOne, 3},
    {"xboxone_stats_set_stat_int", Stub_MinusOne, 3},
    {"xboxone_stats_set_stat_string", Stub_MinusOne, 3},
    {"xboxone_stats_delete_stat", Stub_MinusOne, 2},
    {"xboxone_stats_get_stat", Stub_MinusOne, 2},
    {"xboxone_stats_get_stat_names", Stub_MinusOne, 1},
    {"xboxone_stats_add_user", Stub_MinusOne, 1},
    {"xboxone_stats_remove_user", Stub_MinusOne, 1},
    {"xboxone_stats_flush_user", Stub_MinusOne, 2},
    {"xboxone_stats_get_leaderboard", Stub_MinusOne, 6},
    {"xboxone_stats_get_social_leaderboard", Stub_MinusOne, 7},
    {"xboxone_achievements_set_progress", Stub_MinusOne, 3},
    {"xboxone_get_achievement", Stub_MinusOne, 2},
    {"xboxone_set_rich_presence", Stub_MinusOne, 3},
    {"xboxone_matchmaking_create", Stub_MinusOne, 4},
    {"xboxone_matchmaking_find", Stub_MinusOne, 3},
    {"xboxone_matchmaking_start", Stub_MinusOne, 1},
    {"xboxone_matchmaking_stop", Stub_MinusOne, 1},
    {"xboxone_matchmaking_session_get_users", Stub_MinusOne, 1},
    {"xboxone_matchmaking_session_leave", Stub_MinusOne, 1},
    {"xboxone_matchmaking_send_invites", Stub_MinusOne, 3},
    {"xboxone_matchmaking_set_joinable_session", Stub_MinusOne, 2},
    {"xboxone_matchmaking_join_invite", Stub_MinusOne, 4},
    {"xboxone_matchmaking_join_session", Stub_MinusOne, 3},
    {"xboxone_matchmaking_set_find_timeout", Stub_MinusOne, 1},
    {"xboxone_chat_add_user_to_channel", Stub_MinusOne, 2},
    {"xboxone_chat_remove_user_from_channel", Stub_MinusOne, 2},
    {"xboxone_chat_set_muted", Stub_MinusOne, 2},
    {"xboxone_chat_get_muted", Stub_MinusOne, 1},
    {"xboxone_chat_add_user", Stub_MinusOne, 1},
    {"xboxone_chat_remove_user", Stub_MinusOne, 1},
    {"xboxone_chat_set_communication_relationship", Stub_MinusOne, 3},
    {"xboxone_set_service_configuration_id", Stub_MinusOne, 1},
    {"xboxone_read_player_leaderboard", Stub_MinusOne, 4},
    {"xboxseriesxs_set_high_frame_rate", Stub_MinusOne, 1},
    {"xboxseriesxs_get_high_frame_rate", Stub_MinusOne, 0},
    {"xboxseriesxs_supports_high_frame_rate", Stub_MinusOne, 0},
    {"xboxlive_get_user_count", Stub_MinusOne, 0},
    {"xboxlive_get_user", Stub_MinusOne, 1},
    {"xboxlive_get_activating_user", Stub_MinusOne, 1},
    {"xboxlive_user_is_active", Stub_MinusOne, 1},
    {"xboxlive_user_is_guest", Stub_MinusOne, 1},
    {"xboxlive_user_is_signed_in", Stub_MinusOne, 1},
    {"xboxlive_user_is_signing_in", Stub_MinusOne, 1},
    {"xboxlive_user_is_remote", Stub_MinusOne, 1},
    {"xboxlive_gamedisplayname_for_user", Stub_MinusOne, 1},
    {"xboxlive_appdisplayname_for_user", Stub_MinusOne, 1},
    {"xboxlive_gamertag_for_user", Stub_MinusOne, -1},
    {"xboxlive_user_id_for_user", Stub_MinusOne, 1},
    {"xboxlive_agegroup_for_user", Stub_MinusOne, 1},
    {"xboxlive_gamerscore_for_user", Stub_MinusOne, 1},
    {"xboxlive_reputation_for_user", Stub_MinusOne, 1},
    {"xboxlive_user_for_pad", Stub_MinusOne, 1},
    {"xboxlive_pad_count_for_user", Stub_MinusOne, 1},
    {"xboxlive_pad_for_user", Stub_MinusOne, 2},
    {"xboxlive_sponsor_for_user", Stub_MinusOne, 2},
    {"xboxlive_show_account_picker", Stub_MinusOne, 2},
    {"xboxlive_sprite_add_from_gamerpicture", Stub_MinusOne, 4},
    {"xboxlive_show_profile_card_for_user", Stub_MinusOne, 2},
    {"xboxlive_verify_string_async", Stub_MinusOne, 2},
    {"xboxlive_get_store_id", Stub_MinusOne, 2},
    {"xboxlive_get_token_and_signature", Stub_MinusOne, -1},
    {"xboxlive_generate_player_session_id", Stub_MinusOne, 0},
    {"xboxlive_read_player_leaderboard", Stub_MinusOne, 4},
    {"xboxlive_achievement_show_achievements", Stub_MinusOne, 0},
    {"xboxlive_achievement_load_friends", Stub_MinusOne, 0},
    {"xboxlive_achievement_load_leaderboard", Stub_MinusOne, 4},
    {"xboxlive_set_savedata_user", Stub_MinusOne, 1},
    {"xboxlive_get_savedata_user", Stub_MinusOne, 0},
    {"xboxlive_get_file_error", Stub_MinusOne, 0},
    {"xboxlive_fire_event", Stub_MinusOne, -1},
    {"xboxlive_get_stats_for_user", Stub_MinusOne, -1},
    {"xboxlive_stats_setup", Stub_MinusOne, 2},
    {"xboxlive_stats_set_stat_real", Stub_MinusOne, 3},
    {"xboxlive_stats_set_stat_int", Stub_MinusOne, 3},
    {"xboxlive_stats_set_stat_string", Stub_MinusOne, 3},
    {"xboxlive_stats_delete_stat", Stub_MinusOne, 2},
    {"xboxlive_stats_get_stat", Stub_MinusOne, 2},
    {"xboxlive_stats_get_stat_names", Stub_MinusOne, 1},
    {"xboxlive_stats_add_user", Stub_MinusOne, 1},
    {"xboxlive_stats_remove_user", Stub_MinusOne, 1},
    {"xboxlive_stats_flush_user", Stub_MinusOne, 2},
    {"xboxlive_stats_get_leaderboard", Stub_MinusOne, 6},
    {"xboxlive_stats_get_social_leaderboard", Stub_MinusOne, 7},
    {"xboxlive_achievements_set_progress", Stub_MinusOne, 3},
    {"xboxlive_set_rich_presence", Stub_MinusOne, 3},
    {"xboxlive_matchmaking_create", Stub_MinusOne, -1},
    {"xboxlive_matchmaking_find", Stub_MinusOne, -1},
    {"xboxlive_matchmaking_start", Stub_MinusOne, 1},
    {"xboxlive_matchmaking_stop", Stub_MinusOne, 1},
    {"xboxlive_matchmaking_session_get_users", Stub_MinusOne, 1},
    {"xboxlive_matchmaking_session_leave", Stub_MinusOne, 1},
    {"xboxlive_matchmaking_send_invites", Stub_MinusOne, 3},
    {"xboxlive_matchmaking_set_joinable_session", Stub_MinusOne, 2},
    {"xboxlive_matchmaking_join_invite", Stub_MinusOne, 4},
    {"xboxlive_matchmaking_join_session", Stub_MinusOne, 3},
    {"xboxlive_matchmaking_set_find_timeout", Stub_MinusOne, 1},
    {"xboxlive_chat_add_user_to_channel", Stub_MinusOne, 2},
    {"xboxlive_chat_remove_user_from_channel", Stub_MinusOne, 2},
    {"xboxlive_chat_set_muted", Stub_MinusOne, 2},
    {"xboxlive_chat_get_muted", Stub_MinusOne, 1},
    {"xboxlive_chat_add_user", Stub_MinusOne, 1},
    {"xboxlive_chat_remove_user", Stub_MinusOne, 1},
    {"xboxlive_chat_set_communication_relationship", Stub_MinusOne, 3},
    {"xboxlive_set_service_configuration_id", Stub_MinusOne, 1},
    {"uwp_was_terminated", Stub_MinusOne, 0},
    {"uwp_is_suspending", Stub_MinusOne, 0},
    {"uwp_is_constrained", Stub_MinusOne, 0},
    {"uwp_suspend", Stub_MinusOne, 0},
    {"uwp_show_help", Stub_MinusOne, 1},
    {"uwp_check_privilege", Stub_MinusOne, 3},
    {"ms_iap_DownloadAndInstallPackages", Stub_MinusOne, 2},
    {"ms_iap_EnumeratePackages", Stub_MinusOne, 2},
    {"ms_iap_MountPackage", Stub_MinusOne, 1},
    {"ms_iap_QueryAssociatedProducts", Stub_MinusOne, 2},
    {"ms_iap_QueryConsumableBalanceRemaining", Stub_MinusOne, 2},
    {"ms_iap_QueryProductForCurrentGame", Stub_MinusOne, 1},
    {"ms_iap_QueryProductForPackage", Stub_MinusOne, 3},
    {"ms_iap_QueryProducts", Stub_MinusOne, 4},
    {"ms_iap_ReportConsumableFulfillment", Stub_MinusOne, 4},
    {"ms_iap_ShowAssociatedProductsUI", Stub_MinusOne, 3},
    {"ms_iap_ShowProductPageUI", Stub_MinusOne, 2},
    {"ms_iap_ShowPurchaseUI", Stub_MinusOne, 4},
    {"ms_iap_ShowRateAndReviewUI", Stub_MinusOne, 1},
    {"ms_iap_ShowRedeemTokenUI", Stub_MinusOne, 4},
    {"ms_iap_UnmountPackage", Stub_MinusOne, 1},
    {"psn_save_data_backup", Stub_MinusOne, 2},
    {"psn_get_leaderboard_score_range", Stub_MinusOne, 4},
    {"psn_default_user_name", Stub_MinusOne, 0},
    {"psn_name_for_pad", Stub_MinusOne, 1},
    {"psn_account_id_for_pad", Stub_MinusOne, 1},
    {"psn_unlock_trophy", Stub_MinusOne, 2},
    {"psn_get_trophy_unlock_state", Stub_MinusOne, 1},
    {"psn_init_np_libs", Stub_MinusOne, 3},
    {"psn_exit_np_libs", Stub_MinusOne, 0},
    {"psn_get_leaderboard_score", Stub_MinusOne, 2},
    {"psn_post_leaderboard_score", Stub_MinusOne, 3},
    {"psn_post_leaderboard_score_comment", Stub_MinusOne, 4},
    {"psn_check_np_availability", Stub_MinusOne, 2},
    {"psn_tick_error_dialog", Stub_MinusOne, 0},
    {"psn_get_friends_scores", Stub_MinusOne, 4},
    {"psn_name_for_user", Stub_MinusOne, 1},
    {"psn_default_user", Stub_MinusOne, 0},
    {"psn_user_for_pad", Stub_MinusOne, 1},
    {"psn_matchmaking_create_game_session", Stub_MinusOne, 0},
    {"psn_np_check_plus", Stub_MinusOne, 3},
    {"psn_np_commerce_dialog_open", Stub_MinusOne, 3},
    {"psn_np_commerce_dialog_tick", Stub_MinusOne, 0},
    {"psn_np_notify_plus_feature", Stub_MinusOne, 3},
    {"psn_set_content_restriction", Stub_MinusOne, 1},
    {"psn_load_modules", Stub_MinusOne, 0},
    {"psn_get_avatar_url", Stub_MinusOne, 1},
    {"psn_get_tus_data", Stub_MinusOne, 2},
    {"psn_set_tus_data", Stub_MinusOne, 4},
    {"psn_get_tus_variable", Stub_MinusOne, 2},
    {"psn_set_tus_variable", Stub_MinusOne, 3},
    {"psn_delete_tus_data", Stub_MinusOne, 2},
    {"psn_content_restriction_add", Stub_MinusOne, 2},
    {"psn_mask_profanity", Stub_MinusOne, 1},
    {"psn_tick", Stub_MinusOne, 0},
    {"psn_init_trophy", Stub_MinusOne, 1},
    {"psn_init_leaderboard", Stub_MinusOne, 1},
    {"psn_np_status", Stub_MinusOne, 1},
    {"psn_show_error_dialog", Stub_MinusOne, 1},
    {"matchmaking_reset_create_params", Stub_MinusOne, 0},
    {"matchmaking_add_create_param", Stub_MinusOne, 2},
    {"matchmaking_session_create", Stub_MinusOne, 2},
    {"matchmaking_session_get_users", Stub_MinusOne, 1},
    {"matchmaking_session_get_owner", Stub_MinusOne, 1},
    {"matchmaking_session_set_closed", Stub_MinusOne, 1},
    {"matchmaking_session_set_open", Stub_MinusOne, 1},
    {"matchmaking_session_set_hidden", Stub_MinusOne, 1},
    {"matchmaking_reset_find_params", Stub_MinusOne, 0},
    {"matchmaking_add_find_param", Stub_MinusOne, 3},
    {"matchmaking_session_find", Stub_MinusOne, 0},
    {"matchmaking_session_join", Stub_MinusOne, 1},
    {"matchmaking_session_leave", Stub_MinusOne, 1},
    {"matchmaking_session_update", Stub_MinusOne, 1},
    {"matchmaking_start", Stub_MinusOne, 2},
    {"matchmaking_stop", Stub_MinusOne, 0},
    {"matchmaking_session_invite_start", Stub_MinusOne, 1},
    {"matchmaking_send_invites_no_ui", Stub_MinusOne, 4},
    {"matchmaking_send_invites", Stub_MinusOne, 3},
    {"matchmaking_tick_invites", Stub_MinusOne, 0},
    {"matchmaking_join_invite", Stub_MinusOne, 1},
};

// Four rows answering -1, added by Stubs_AddQbxMovie. They sit apart from kMinusOneStubs, so the
// registration can place them separately in the table order.
const BuiltinRow kQbxMovieStubs[] = {
    {"qbx_start_movie_recording", Stub_MinusOne, 4},
    {"qbx_stop_movie_recording", Stub_MinusOne, 1},
    {"qbx_pause_movie_recording", Stub_MinusOne, 0},
    {"qbx_resume_movie_recording", Stub_MinusOne, 0},
};

// ps5, then the last three psn names: psn_account_id_for_pad a second time.
const BuiltinRow kPs5Stubs[] = {
    {"ps5_share_features_enable", Stub_MinusOne, 1},
    {"ps5_share_features_disable", Stub_MinusOne, 1},
    {"ps5_gamepad_reset_color", Stub_MinusOne, 1},
    {"ps5_gamepad_reset_colour", Stub_MinusOne, 1},
    {"ps5_gamepad_set_vibration_mode", Stub_MinusOne, 2},
    {"ps5_gamepad_set_trigger_effect_off", Stub_MinusOne, 2},
    {"ps5_gamepad_set_trigger_effect_feedback", Stub_MinusOne, 3},
    {"ps5_gamepad_set_trigger_effect_weapon", Stub_MinusOne, 5},
    {"ps5_gamepad_set_trigger_effect_vibration", Stub_MinusOne, 5},
    {"ps5_gamepad_get_trigger_effect_state", Stub_MinusOne, 2},
    {"ps5_set_high_frame_rate", Stub_MinusOne, 1},
    {"psn_account_id_for_pad", Stub_MinusOne, 1},
    {"psn_communication_restriction_status", Stub_MinusOne, 1},
    {"psn_post_uds_event", Stub_MinusOne, 3},
};

// The name with a space cannot be called by any script; it is registered all
// the same.
const BuiltinRow kSwitchStubs[] = {
    {"switch_get_operation_mode", Stub_MinusOne, 0},
    {"switch_get_performance_mode", Stub_MinusOne, 0},
    {"switch_set_performance_config", Stub_MinusOne, 2},
    {"switch_set_cpu_boost_mode", Stub_MinusOne, 1},
    {"switch_get_performance_config", Stub_MinusOne, 1},
    {"switch_language_get_desired_language", Stub_MinusOne, 0},
    {"switch_set_local_network_mode", Stub_MinusOne, 1},
    {"switch_controller_vibration_permitted", Stub_MinusOne, 0},
    {"switch_controller_show_strap_guide", Stub_MinusOne, 0},
    {"switch_controller_support_show", Stub_MinusOne, 0},
    {"switch_controller_support_set_defaults", Stub_MinusOne, 0},
    {"switch_controller_support_set_all", Stub_MinusOne, 8},
    {"switch_controller_support_set_identification_color", Stub_MinusOne, 2},
    {"switch_controller_support_set_identification_colour", Stub_MinusOne, 2},
    {"switch_controller_support_set_show_explain_text", Stub_MinusOne, 1},
    {"switch_controller_support_set_show_identification_colors", Stub_MinusOne, 1},
    {"switch_controller_support_set_show_identification_colours", Stub_MinusOne, 1},
    {"switch_controller_support_set_left_justify", Stub_MinusOne, 1},
    {"switch_controller_support_set_permit_joycon_dual", Stub_MinusOne, 1},
    {"switch_controller_support_set_singleplayer_only", Stub_MinusOne, 1},
    {"switch_controller_support_set_maintain_connections", Stub_MinusOne, 1},
    {"switch_controller_support_set_player_min", Stub_MinusOne, 1},
    {"switch_controller_support_set_player_max", Stub_MinusOne, 1},
    {"switch_controller_support_set_explain_text", Stub_MinusOne, 2},
    {"switch_controller_support_get_player_count", Stub_MinusOne, 0},
    {"switch_controller_support_get_selected_id", Stub_MinusOne, 0},
    {"switch_controller_joycon_set_holdtype", Stub_MinusOne, 1},
    {"switch_controller_joycon_get_holdtype", Stub_MinusOne, 0},
    {"switch_controller_joycon_left_connected", Stub_MinusOne, 1},
    {"switch_controller_joycon_right_connected", Stub_MinusOne, 1},
    {"switch_controller_set_supported_styles", Stub_MinusOne, 1},
    {"switch_controller_get_supported_styles", Stub_MinusOne, 0},
    {"switch_controller_set_handheld_activation_mode", Stub_MinusOne, 1},
    {"switch_controller_get_handheld_activation_mode", Stub_MinusOne, 0},
    {"switch_controller_vibrate_hd", Stub_MinusOne, 6},
    {"switch_controller_acceleration", Stub_MinusOne, -1},
    {"switch_controller_angular_velocity", Stub_MinusOne, -1},
    {"switch_controller_direction", Stub_MinusOne, -1},
    {"switch_controller_angle", Stub_MinusOne, -1},
    {"switch_controller_is_at_rest", Stub_MinusOne, -1},
    {"switch_controller_get_sixaxis_handle_count", Stub_MinusOne, 1},
    {"switch_controller_set_gyro_zero_drift_mode", Stub_MinusOne, 2},
    {"switch_controller_get_gyro_zero_drift_mode", Stub_MinusOne, 3},
    {"switch_controller_is_sensor_fusion_enabled", Stub_MinusOne, 2},
    {"switch_controller_enable_sensor_fusion", Stub_MinusOne, 3},
    {"switch_controller_set_sensor_fusion_params", Stub_MinusOne, 4},
    {"switch_controller_get_sensor_fusion_params", Stub_MinusOne, 2},
    {"switch_controller_reset_sensor_fusion_params", Stub_MinusOne, 2},
    {"switch_screenshot_disable", Stub_MinusOne, 0},
    {"switch_screenshot_enable", Stub_MinusOne, 0},
    {"switch_screenshot_set_orientation", Stub_MinusOne, 1},
    {"switch_recording_enable", Stub_MinusOne, 0},
    {"switch_recording_disable", Stub_MinusOne, 0},
    {"switch_save_data_mount", Stub_MinusOne, 1},
    {"switch_save_data_commit", Stub_MinusOne, 0},
    {"switch_save_data_unmount", Stub_MinusOne, 0},
    {"switch_theme_set", Stub_MinusOne, 1},
    {"switch_add_ssl_certificate", Stub_MinusOne, 2},
    {"switch_accounts_get_accounts", Stub_MinusOne, 0},
    {"switch_accounts_get_nickname", Stub_MinusOne, 1},
    {"switch_accounts_get_handle", Stub_MinusOne, 1},
    {"switch_accounts_open_preselected_user", Stub_MinusOne, 0},
    {"switch_accounts_open_user", Stub_MinusOne, 1},
    {"switch_accounts_close_user", Stub_MinusOne, 1},
    {"switch_accounts_login_user", Stub_MinusOne, 1},
    {"switch_accounts_is_user_open", Stub_MinusOne, 1},
    {"switch_accounts_is_user_online", Stub_MinusOne, 1},
    {"switch_accounts_select_account", Stub_MinusOne, -1},
    {"switch_accounts_get_online_token", Stub_MinusOne, 1},
    {"switch_accounts_network_service_available", Stub_MinusOne, 1},
    {"switch_irsensor_get_mode", Stub_MinusOne, 1},
    {"switch_irsensor_set_mode", Stub_MinusOne, 2},
    {"switch_accounts_get_netid", Stub_MinusOne, 1},
    {"switch_irsensor_common_config_set_all", Stub_MinusOne, 5},
    {"switch_irsensor_common_config_set_exposure_time", Stub_MinusOne, 2},
    {"switch_irsensor_common_config_set_light_target", Stub_MinusOne, 2},
    {"switch_irsensor_common_config_set_gain", Stub_MinusOne, 2},
    {"switch_irsensor_common_config_is_negative_image_used", Stub_MinusOne, 2},
    {"switch_irsensor_cluster_config_set_defaults", Stub_MinusOne, 1},
    {"switch_irsensor_cluster_config_set_window_of_interest", Stub_MinusOne, 5},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", Stub_MinusOne, 2},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", Stub_MinusOne, 2},
    {"switch_irsensor_cluster_config_set_object_intensity_min", Stub_MinusOne, 2},
    {"switch_irsensor_cluster_config_set_external_light_filtering", Stub_MinusOne, 2},
    {"switch_irsensor_cluster_create_state_buffer", Stub_MinusOne, 1},
    {"switch_irsensor_moment_config_set_defaults", Stub_MinusOne, 1},
    {"switch_irsensor_moment_config_set_window_of_interest", Stub_MinusOne, 5},
    {"switch_irsensor_moment_config_set_preprocess", Stub_MinusOne, 2},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", Stub_MinusOne, 2},
    {"switch_irsensor_moment_create_state_buffer", Stub_MinusOne, 1},
    {"switch_irsensor_image_config_set_defaults", Stub_MinusOne, 1},
    {"switch_irsensor_image_config_set_format", Stub_MinusOne, 2},
    {"switch_irsensor_image_config_set_orig_format", Stub_MinusOne, 2},
    {"switch_irsensor_image_config_set_trimming_format", Stub_MinusOne, 2},
    {"switch_irsensor_image_config_set_trimming_start", Stub_MinusOne, 3},
    {"switch_irsensor_image_config_set_external_light_filtering", Stub_MinusOne, 2},
    {"switch_irsensor_image_create_state_buffers", Stub_MinusOne, 1},
    {"switch_irsensor_hand_config_set_mode", Stub_MinusOne, 2},
    {"switch_irsensor_hand_create_state_buffers", Stub_MinusOne, 1},
    {"switch_bnvib_load", Stub_MinusOne, 1},
    {"switch_bnvib_unload", Stub_MinusOne, 1},
    {"switch_bnvib_get_value", Stub_MinusOne, 2},
    {"switch_bnvib_is_looping", Stub_MinusOne, 1},
    {"switch_bnvib_get_loop_end_position", Stub_MinusOne, 1},
    {"switch_bnvib_get_loop_interval", Stub_MinusOne, 1},
    {"switch_bnvib_get_loop_start_position", Stub_MinusOne, 1},
    {"switch_bnvib_get_length", Stub_MinusOne, 1},
    {"switch_bnvib_get_sampling_rate", Stub_MinusOne, 1},
    {"switch_matchmaking_start", Stub_MinusOne, 1},
    {"switch_matchmaking_stop", Stub_MinusOne, 1},
    {"switch_matchmaking_session_create", Stub_MinusOne, 7},
    {"switch_matchmaking_session_leave", Stub_MinusOne, 2},
    {"switch_matchmaking_session_find", Stub_MinusOne, 3},
    {"switch_matchmaking_session_join", Stub_MinusOne, 2},
    {"switch_matchmaking_session_autojoin", Stub_MinusOne, 7},
    {"switch_gameserver_login_user", Stub_MinusOne, 3},
    {"switch_gameserver_logout_user", Stub_MinusOne, 1},
    {"switch_controller_get_default joycon_assignment", Stub_MinusOne, 0},
    {"switch_controller_set_default_joycon_assignment", Stub_MinusOne, 1},
    {"switch_controller_start_lr_assignment", Stub_MinusOne, 0},
    {"switch_controller_stop_lr_assignment", Stub_MinusOne, 0},
    {"switch_leaderboard_get_scores", Stub_MinusOne, -1},
    {"switch_leaderboard_post_score", Stub_MinusOne, 3},
    {"switch_leaderboard_post_common_data", Stub_MinusOne, -1},
    {"switch_error_show_os_code", Stub_MinusOne, 1},
    {"switch_show_store", Stub_MinusOne, -1},
    {"switch_show_store_product_details", Stub_MinusOne, -1},
    {"switch_show_store_aoc_list", Stub_MinusOne, -1},
    {"switch_error_get_os_code_info", Stub_MinusOne, 1},
    {"switch_error_begin", Stub_MinusOne, 0},
    {"switch_error_end", Stub_MinusOne, 0},
    {"switch_error_set_application_code", Stub_MinusOne, 1},
    {"switch_error_set_dialog_message", Stub_MinusOne, 1},
    {"switch_error_set_fullscreen_message", Stub_MinusOne, 1},
    {"switch_error_set_language_code", Stub_MinusOne, 1},
    {"switch_query_store", Stub_MinusOne, 2},
    {"switch_mount_aoc_content", Stub_MinusOne, 0},
    {"switch_free_communication_start", Stub_MinusOne, 1},
    {"switch_free_communication_end", Stub_MinusOne, 0},
    {"switch_free_communication_available", Stub_MinusOne, 0},
    {"switch_check_profanity", Stub_MinusOne, 1},
    {"switch_mask_profanity", Stub_MinusOne, 1},
};

// Registered by InitWindows8Functions before kUwpStubs. Every row prints the Windows8 line on each
// call and answers 0.
const BuiltinRow kWindows8Stubs[] = {
    {"win8_livetile_tile_notification", Stub_Windows8, 4},
    {"win8_livetile_tile_clear", Stub_Windows8, 0},
    {"win8_livetile_badge_notification", Stub_Windows8, 1},
    {"win8_livetile_badge_clear", Stub_Windows8, 0},
    {"win8_livetile_queue_enable", Stub_Windows8, 1},
    {"win8_appbar_enable", Stub_Windows8, 1},
    {"win8_appbar_add_element", Stub_Windows8, 6},
    {"win8_appbar_remove_element", Stub_Windows8, 1},
    {"win8_share_image", Stub_Windows8, 3},
    {"win8_share_screenshot", Stub_Windows8, 2},
    {"win8_share_file", Stub_Windows8, 3},
    {"win8_share_url", Stub_Windows8, 3},
    {"win8_share_text", Stub_Windows8, 3},
    {"win8_settingscharm_add_entry", Stub_Windows8, 2},
    {"win8_settingscharm_add_html_entry", Stub_Windows8, 3},
    {"win8_settingscharm_add_xaml_entry", Stub_Windows8, 4},
    {"win8_settingscharm_set_xaml_property", Stub_Windows8, 4},
    {"win8_settingscharm_get_xaml_property", Stub_Windows8, 3},
    {"win8_settingscharm_remove_entry", Stub_Windows8, 1},
    {"win8_search_enable", Stub_Windows8, 1},
    {"win8_search_disable", Stub_Windows8, 0},
    {"win8_search_add_suggestions", Stub_Windows8, 1},
    {"win8_device_touchscreen_available", Stub_Windows8, 0},
    {"win8_secondarytile_pin", Stub_Windows8, 8},
    {"win8_secondarytile_delete", Stub_Windows8, 1},
    {"win8_secondarytile_badge_notification", Stub_Windows8, 2},
    {"win8_livetile_notification_begin", Stub_Windows8, 1},
    {"win8_livetile_notification_secondary_begin", Stub_Windows8, 2},
    {"win8_livetile_notification_expiry", Stub_Windows8, 1},
    {"win8_livetile_notification_tag", Stub_Windows8, 1},
    {"win8_livetile_notification_text_add", Stub_Windows8, 1},
    {"win8_livetile_notification_image_add", Stub_Windows8, 1},
    {"win8_livetile_notification_end", Stub_Windows8, 0},
};

// Registered by InitWindows8Functions right after kWindows8Stubs. None of these names also appears
// in kMinusOneStubs, whose uwp_ rows cover other operations.
const BuiltinRow kUwpStubs[] = {
    {"uwp_livetile_tile_clear", Stub_WindowsUWP, 0},
    {"uwp_livetile_badge_notification", Stub_WindowsUWP, 1},
    {"uwp_livetile_badge_clear", Stub_WindowsUWP, 0},
    {"uwp_livetile_queue_enable", Stub_WindowsUWP, 1},
    {"uwp_secondarytile_pin", Stub_WindowsUWP, 8},
    {"uwp_secondarytile_delete", Stub_WindowsUWP, 1},
    {"uwp_secondarytile_badge_notification", Stub_WindowsUWP, 2},
    {"uwp_secondarytile_tile_clear", Stub_WindowsUWP, 1},
    {"uwp_secondarytile_badge_clear", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_begin", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_secondary_begin", Stub_WindowsUWP, 2},
    {"uwp_livetile_notification_expiry", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_tag", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_text_add", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_image_add", Stub_WindowsUWP, 1},
    {"uwp_livetile_notification_end", Stub_WindowsUWP, 0},
    {"uwp_livetile_notification_template_add", Stub_WindowsUWP, 1},
    {"uwp_appbar_enable", Stub_WindowsUWP, 1},
    {"uwp_appbar_add_element", Stub_WindowsUWP, 7},
    {"uwp_appbar_remove_element", Stub_WindowsUWP, 1},
    {"uwp_device_touchscreen_available", Stub_WindowsUWP, 0},
};

// Added by InitIAPFunctions. Every row prints the helpdesk message through g_OutputConsole and
// leaves the result as the caller set it.
const BuiltinRow kIAPStubs[] = {
    {"iap_activate", Stub_IAPDeprecated, 1},
    {"iap_status", Stub_IAPDeprecated, 0},
    {"iap_acquire", Stub_IAPDeprecated, 2},
    {"iap_consume", Stub_IAPDeprecated, 1},
    {"iap_enumerate_products", Stub_IAPDeprecated, 1},
    {"iap_restore_all", Stub_IAPDeprecated, 0},
    {"iap_product_details", Stub_IAPDeprecated, 2},
    {"iap_purchase_details", Stub_IAPDeprecated, 2},
};

}  // namespace

// A null pointer becomes the empty string, because building a std::string from nullptr is
// undefined. Assignment copies the characters, so the caller's buffer need not outlive the call. A
// second call replaces the first address and does not append to it.
void Platform_SetHelpdeskAddress(const char* address) { s_state.helpdeskAddress = address != nullptr ? address : ""; }

// The only path that registers the iap_ names. Without this call, kIAPStubs is never added.
void InitIAPFunctions() { Builtin_AddRows(kIAPStubs); }

// Per the header, InitKSNFunctions calls this last, after InitVantaFunctions. The two tables land
// in the order written, so all Windows8 rows come before the UWP ones.
void InitWindows8Functions()
{
    // Thirty-three rows, each printing on call.
    Builtin_AddRows(kWindows8Stubs);
    // Added second; swapping the two calls would reverse their places in the table order.
    Builtin_AddRows(kUwpStubs);
}

// Per the header, InitKSNFunctions calls this first, so these rows open that sequence.
void InitPushFunctions()
{
    // Startup text without a trailing newline, unlike the stub messages above. It is written
    // before the rows are added, so it appears even if registration stops part way.
    g_StartupConsole->Output("InitPushFunctions...");
    // Six rows, all bound to Stub_Zero.
    Builtin_AddRows(kPushStubs);
}

// Adds every achievement row except achievement_login_status, which has its own function below.
void Stubs_AddAchievements() { Builtin_AddRows(kAchievementStubs); }
// One row. When this is called relative to Stubs_AddAchievements decides where the name sits in
// the table order.
void Stubs_AddAchievementLoginStatus() { Builtin_AddRows(kAchievementLoginStatus); }
// Adds the seven clickable rows, all answering 0.
void Stubs_AddClickable() { Builtin_AddRows(kClickableStubs); }
// Adds the winphone tile rows, all answering 0.
void Stubs_AddWinphone() { Builtin_AddRows(kWinphoneStubs); }
// Adds the largest table: every row answers -1 and prints nothing.
void Stubs_AddMinusOneFamilies() { Builtin_AddRows(kMinusOneStubs); }
// Adds the four recording rows, each answering -1.
void Stubs_AddQbxMovie() { Builtin_AddRows(kQbxMovieStubs); }
// Adds kPs5Stubs in full, including its psn_ rows, each answering -1.
void Stubs_AddPs5() { Builtin_AddRows(kPs5Stubs); }
// Adds every row of kSwitchStubs, the name containing a space included; each answers -1.
void Stubs_AddSwitch() { Builtin_AddRows(kSwitchStubs); }

// Hands the module's state to the caller's StateFields, so the helpdesk address set through
// Platform_SetHelpdeskAddress is passed on with the rest.
void PlatformStubs_WriteState(StateFields& out)
{
    // Passes s_state whole rather than field by field; the fields it carries are those named in
    // KILN_STATE_TYPE above.
    out.Add("", s_state);
}
