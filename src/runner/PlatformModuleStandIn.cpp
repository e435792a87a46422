// A stand-in for the platform module's registrations until that module is
// built: it keeps the one platform builtin that exists (ksn_release_mode) and
// the VM intrinsics, which the platform registration ends with. The module
// itself replaces this file.
#include "runner/BuiltinModules.h"
#include "runner/PlatformModule.h"
#include "script/VMFunctions.h"

namespace {

const RegistrationRow kPlatformRows[] = {
    {"ksn_release_mode", 1},
};

}  // namespace

void InitPushFunctions() {}

void InitVantaFunctions()
{
    Registration_AddRows(kPlatformRows, Builtin_ModuleHandlers());
    InitVMFunctions();
}

void InitWindows8Functions() {}
