// The platform module's registrations, as InitKSNFunctions calls them around
// its "Vanta.." step.
#pragma once

void InitPushFunctions();
// Ends with InitVMFunctions.
void InitVantaFunctions();
void InitWindows8Functions();
