// The platform module's builtin registration: the operating-system, device,
// display, hash, URL and system-information builtins, the virtual keys, the
// cloud, analytics and application-surface builtins, and the stubs of the
// platforms this system does not serve (PlatformStubs.h), in their table
// order. InitKSNFunctions calls InitPushFunctions, then (after "Vanta..")
// InitVantaFunctions, then InitWindows8Functions.
#pragma once
#include "platform/PlatformStubs.h"
#include "script/Registration.h"

// Registers the module's names, ending with the VM intrinsics (their only
// registration). ksn_release_mode switches the checks of modules above this
// one: its row takes the handler they offer (not available without one).
void InitVantaFunctions(const BuiltinCatalogue& offered);
