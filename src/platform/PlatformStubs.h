// The stub families of the platform module and the registrations made of
// them alone. InitVantaFunctions places the other families among its own
// names (PlatformBuiltins.h).
#pragma once
#include "core/BuiltinArgs.h"

namespace platform {
KILN_BUILTIN(Stub_Zero);
KILN_BUILTIN(Stub_MinusOne);
KILN_BUILTIN(Stub_Windows8);
KILN_BUILTIN(Stub_WindowsUWP);
KILN_BUILTIN(Stub_IAPDeprecated);
}  // namespace platform

// The web address that the in-app purchase stubs print after their line
// (a setting of the deployment; empty by default).
void Platform_SetHelpdeskAddress(const char* address);

// The eight iap_* names.
void InitIAPFunctions();
// The win8_* and uwp_* tile, bar and share names.
void InitWindows8Functions();
// Writes "InitPushFunctions..." to the start-up log, then the push_* names.
void InitPushFunctions();

// The families in InitVantaFunctions' order.
void Stubs_AddAchievements();  // all but achievement_login_status
void Stubs_AddAchievementLoginStatus();
void Stubs_AddClickable();
void Stubs_AddWinphone();
// ps4, xboxone, xboxseriesxs, xboxlive, uwp, ms_iap, psn (all but its last
// three) and matchmaking.
void Stubs_AddMinusOneFamilies();
// The four qbx movie-recording names.
void Stubs_AddQbxMovie();
// ps5 and the last three psn names.
void Stubs_AddPs5();
void Stubs_AddSwitch();
