// The VM intrinsics' registration. Their handlers are the core's object
// model and exception builtins.
#include "script/VMFunctions.h"

#include "core/ExceptionBuiltins.h"
#include "core/ObjectModelBuiltins.h"
#include "script/Registration.h"

namespace {

// The VM intrinsics: the language constructs of compiled code and bytecode.
const RegistrationRow kVMList[] = {
    {"@@NewKSNObject@@", 0},
    {"@@NewKSNArray@@", 0},
    {"@@This@@", 0},
    {"@@Global@@", 0},
    {"@@try_hook@@", 2},
    {"@@try_unhook@@", 0},
    {"@@throw@@", 1},
    {"@@finish_catch@@", 0},
    {"@@finish_finally@@", 0},
    {"$PRINT", 1},
    {"$FAIL", 1},
    {"$ERROR", 1},
    {"ERROR", 1},
    {"testFailed", 1},
    {"@@typeof@@", 1},
    {"@@new@@", 1},
    {"@@delete@@", 1},
    {"exception_unhandled_handler", 1},
    {"@@instanceof@@", 2},
    {"@@Null@@", 0},
    {"@@NullObject@@", 0},
    {"@@Other@@", 0},
    {"@@GetInstance@@", 1},
    {"@@GlobalScope@@", 0},
    {"@@NewObject@@", 0},
    {"@@NewProperty@@", 0},
    {"@@CopyStatic@@", 1},
};

}  // namespace

void InitVMFunctions()
{
    static const BuiltinCatalogue handlers = [] {
        BuiltinCatalogue gathered;
        gathered.Gather(InitObjectModelFunctions);
        gathered.Gather(InitExceptionFunctions);
        return gathered;
    }();
    Registration_AddRows(kVMList, handlers);
}
