/*
 * Prepares the loaded extension packages for calls and runs their lifecycle functions, keeping
 * per-function state in s_state. Extension_Prepare walks every file outside the excluded package
 * twice. The first walk finds the highest function id, which sizes two tables indexed by package
 * function id. The second walk defines each function of every non-script file through DLL_Define,
 * stores the library id, marks the slot callable, and then runs that library's initialisation
 * export. RunLifecycle, Extension_Call and the installed CallHook read those tables, so Prepare
 * must follow Extension_Load and come before any call. Extension_Shutdown resets the state, the
 * packages and the defined functions.
 */
#include "platform/Extension.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/IniFile.h"
#include "platform/ExtensionPackage.h"
#include "platform/NativeLibrary.h"
#include "platform/RunnerInterface.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Its functions are neither defined nor given library ids.
constexpr const char* kExcludedPackage = "VantaStudio";

// Both vectors hold highestId + 1 slots and are indexed by package function id; for example, ids
// 1, 2 and 7 give 8 slots, and slots 0 and 3 to 6 keep -1 and false.
struct ExtensionState {
    int32_t highestId = 0;
    std::vector<int32_t> libraryIds;  // per function id: DLL_Define's answer, or -1
    std::vector<bool> callable;       // per function id: a defined library function
    IniFile* options = nullptr;
};
ExtensionState s_state;
KILN_STATE_TYPE(ExtensionState, highestId, libraryIds, callable, options)

bool Excluded(const CExtensionPackage& package)
{
    // A package with no name is never excluded; the match is exact and case-sensitive.
    return package.GetName() != nullptr && std::strcmp(package.GetName(), kExcludedPackage) == 0;
}

// Every present package the preparation walks, in table order.
template <typename Visit>
void ForEachPreparedFile(Visit&& visit)
{
    // Null slots, left by absent package records at load, are skipped like the excluded package.
    for (int p = 0; p < Extension_PackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr || Excluded(*package)) continue;
        for (int f = 0; f < package->GetFileCount(); ++f)
            visit(*package, *package->GetFile(f));
    }
}

// The names the initialisation export may have: the decorated ones of its
// three declared results, the plain C name, and the Itanium names of its size
// parameter as either 64-bit integer type.
const char* const kInitialiseExports[] = {
    "?VTExtensionInitialise@@YAXPEBUVTRunnerInterface@@_K@Z", "?VTExtensionInitialise@@YA_NPEBUVTRunnerInterface@@_K@Z",
    "?VTExtensionInitialise@@YANPEBUVTRunnerInterface@@_K@Z", "VTExtensionInitialise",
    "_Z21VTExtensionInitialisePK17VTRunnerInterfacem",        "_Z21VTExtensionInitialisePK17VTRunnerInterfacey",
};

// Tries each candidate export in order and calls only the first one that resolves to an entry; a
// library exporting none of the names is left uninitialised. Each try is a DLL_Define with no
// arguments, made only to obtain the entry address.
void InitialiseLibrary(const char* fileName)
{
    for (const char* name : kInitialiseExports) {
        const int id = DLL_Define(fileName, name, 0, 0, nullptr, false);
        const DLLFunction* record = DLL_GetFunction(id);
        if (record == nullptr || record->entry == nullptr) continue;
        // Built for this call only: a library keeps its own copy.
        VTRunnerInterface table;
        RunnerInterface_Build(&table);
        // The size passed is that of the whole table, VT_RUNNER_INTERFACE_ENTRIES pointers.
        reinterpret_cast<VTExtensionInitialiseFunction>(record->entry)(&table, sizeof table);
        return;
    }
}

// Before Prepare or after Shutdown both vectors are empty, so every id answers false; negative ids
// and ids above highestId answer false too.
bool PreparedLibraryFunction(int32_t id)
{
    return id >= 0 && id <= s_state.highestId && static_cast<size_t>(id) < s_state.callable.size() &&
        s_state.callable[static_cast<size_t>(id)];
}

// One walk over the files' initialisation or finalisation names.
bool RunLifecycle(CInstance* temporary, bool initialise)
{
    RValue result = RValue_Undefined();
    // The guard clears result on every way out, including the false return and a script error that
    // unwinds through here.
    struct Release {
        RValue& value;
        ~Release() { RValue_Clear(&value); }
    } release{result};
    for (int p = 0; p < Extension_PackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        for (int f = 0; f < package->GetFileCount(); ++f) {
            const CExtensionFile& file = *package->GetFile(f);
            const char* name = initialise ? file.GetInitName() : file.GetFinalName();
            if (name == nullptr || *name == '\0') continue;
            // Releases the previous file's result before this file reuses it.
            RValue_Clear(&result);
            // A script named with the "ksn_Script_" prefix plus the name takes precedence over a
            // package function of the same name.
            const int script = Script_FindByName(("ksn_Script_" + std::string(name)).c_str());
            if (script >= 0) {
                // A failing script raises its own error, which ends the walk.
                Script_Perform(script, temporary, temporary, 0, &result, nullptr);
                continue;
            }
            // The name is looked up only in this file's own package.
            const CExtensionFunction* function = package->FindFunction(name);
            if (function == nullptr) {
                RuntimeError(initialise ? "Could not locate initialization function %s"
                                        : "Could not locate finalization function %s",
                             name);
                // The files after this one are not run.
                return false;
            }
            const int32_t id = function->GetId();
            // A function that is found but not prepared (one of a script file or of the excluded
            // package) is silently skipped, and the walk goes on.
            if (PreparedLibraryFunction(id))
                DLL_Call(temporary, temporary, s_state.libraryIds[static_cast<size_t>(id)], 0, nullptr, result);
        }
    }
    return true;
}

// Adapts Extension_Call to the argument order of the hook; its false answer for an unprepared id
// is dropped, leaving result untouched.
void CallHook(RValue& result, CInstance* self, CInstance* other, int function, int argc, RValue* args)
{
    Extension_Call(self, other, function, argc, args, result);
}

// ---------------------------------------------------------------- builtins

KILN_BUILTIN(external_define)
{
    // The result starts at -1, so every error return answers -1.
    Result_SetReal(result, -1.0);
    // The arguments are the file, the name, the call kind, the return flag, the count and then
    // count argument types; for example, argc 7 with count 2 passes, while count 3 with argc 7
    // raises the error.
    const int32_t count = argc >= 5 ? VTGetInt32(args, 4) : -1;
    if (argc < 5 || argc != count + 5) {
        RuntimeError("Wrong number of arguments to external_define()");
        return;
    }
    if (count > DLL_MAX_ARGS) {
        RuntimeError("DLL functions can have at most 16 arguments");
        return;
    }
    // Only a type of exactly 1 marks text; any other value counts as not text.
    int32_t isText[DLL_MAX_ARGS] = {};
    for (int i = 0; i < count; ++i)
        isText[i] = VTGetInt32(args, 5 + i) == 1 ? 1 : 0;
    // Above four arguments, every type must be 0.
    if (count > 4)
        for (int i = 0; i < count; ++i)
            if (VTGetInt32(args, 5 + i) != 0) {
                RuntimeError("DLL functions with more than 4 arguments cannot have string arguments");
                return;
            }
    const int id = DLL_Define(VTGetString(args, 0), VTGetString(args, 1), VTGetInt32(args, 2), count, isText,
                              VTGetInt32(args, 3) == 1);
    // A failed definition both answers -1 and raises the error.
    Result_SetReal(result, id);
    if (id == -1) RuntimeError("Error defining an external function.");
}

// The id of any other kind than a real (or none), then the call; out of line
// so that the common path of external_call needs no stack frame.
[[gnu::noinline]] void ExternalCallSlow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The id is converted with the same rules as the fast path, so a negative id answers -1
    // without any call.
    const int32_t id = argc >= 1 ? VTGetInt32(args, 0) : BuiltinArgs(argc, args, 1).Int(0);
    if (id < 0)
        Result_SetReal(result, -1.0);
    else
        DLL_Call(self, other, id, argc - 1, args + 1, result);
}

KILN_BUILTIN(external_call)
{
    // The id is a real in nearly every call: that case converts in place, as
    // VTGetInt32 does (the low 32 bits of the truncated value).
    if (argc < 1 || args[0].Kind() != KIND_REAL) return ExternalCallSlow(result, self, other, argc, args);
    // Example: 3.9 truncates to 3, and 4294967299.0 truncates to 2^32 + 3, whose low 32 bits also
    // give 3; -1.0 gives -1 and takes the slow path.
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Double_ToInt64(args[0].val))));
    if (id < 0) return ExternalCallSlow(result, self, other, argc, args);
    DLL_Call(self, other, id, argc - 1, args + 1, result);
}

KILN_BUILTIN(external_free)
{
    // BuiltinArgs is built with one required argument; argument 0 is taken as text.
    BuiltinArgs a(argc, args, 1);
    DLL_Free(a.Text(0));
}

KILN_BUILTIN(extension_get_string)
{
    // The result is "" on every error return.
    Result_SetString(result, "");
    if (argc != 2) {
        RuntimeError("extension_get_string() - should be passed two parameters");
        return;
    }
    const char* extension = VTGetString(args, 0);
    // Needs options set through Extension_SetOptions and a section named after the extension.
    if (s_state.options == nullptr || s_state.options->FindSection(extension) == nullptr) {
        RuntimeError("extension_get_string() - Extension not found, extension name not listed with options");
        return;
    }
    Result_SetString(result, s_state.options->ReadString(extension, VTGetString(args, 1), "<none>"));
}

// The last column matches each builtin's argument count, with -1 for the two that take a variable
// number.
const BuiltinRow kExtensionBuiltins[] = {
    {"external_define", external_define, -1},
    {"external_call", external_call, -1},
    {"external_free", external_free, 1},
    {"extension_get_string", extension_get_string, 2},
};

}  // namespace

bool Extension_Prepare()
{
    // With no functions at all, highestId stays 0 and the tables get one slot.
    s_state.highestId = 0;
    ForEachPreparedFile([](CExtensionPackage&, CExtensionFile& file) {
        for (int k = 0; k < file.GetFunctionCount(); ++k) {
            const CExtensionFunction& function = *file.GetFunction(k);
            // Script files count here too, so their ids fall inside the tables even though they
            // are never defined.
            if (function.GetId() > s_state.highestId) s_state.highestId = function.GetId();
            // Function id 500000 belongs to the scripts: no call reaches it.
            if (function.GetId() == 0)
                g_DebugConsole->Output("Extension function %s has id 0: no call can reach it\n",
                                       function.GetName() != nullptr ? function.GetName() : "");
        }
    });
    // For example, highestId 5 gives 6 slots, ids 0 to 5.
    const size_t slots = static_cast<size_t>(s_state.highestId) + 1;
    s_state.libraryIds.assign(slots, -1);
    s_state.callable.assign(slots, false);

    ForEachPreparedFile([](CExtensionPackage& package, CExtensionFile& file) {
        // Files whose extension starts with "ksn" get no definitions and no initialisation, so
        // their slots keep -1 and false.
        if (file.IsScriptFile()) return;
        const char* fileName = file.GetFileName() != nullptr ? file.GetFileName() : "";
        for (int k = 0; k < file.GetFunctionCount(); ++k) {
            CExtensionFunction& function = *file.GetFunction(k);
            // Records the owning package on each defined function.
            function.SetPackage(&package);
            int32_t isText[DLL_MAX_ARGS] = {};
            // All DLL_MAX_ARGS type slots are read, whatever the declared count is.
            for (int i = 0; i < DLL_MAX_ARGS; ++i)
                isText[i] = function.GetArgType(i) == EXTENSION_TYPE_TEXT ? 1 : 0;
            const char* external = function.GetExternalName() != nullptr ? function.GetExternalName() : "";
            // The third argument is whether the call kind differs from 12, and the last is whether
            // the return type is text.
            const int id = DLL_Define(fileName, external, function.GetCallKind() != 12, function.GetArgCount(), isText,
                                      function.GetReturnType() == EXTENSION_TYPE_TEXT);
            if (id < 0)
                g_DebugConsole->Output("Extension function %s (%s in %s) cannot be defined: its calls answer 0\n",
                                       function.GetName() != nullptr ? function.GetName() : "", external, fileName);
            // A negative package id gets no slot; a failed definition still marks its slot
            // callable, with -1 stored as its library id.
            if (function.GetId() >= 0) {
                s_state.libraryIds[static_cast<size_t>(function.GetId())] = id;
                s_state.callable[static_cast<size_t>(function.GetId())] = true;
            }
        }
        // Runs once per file, after all of its functions are defined, even when some of them
        // failed.
        InitialiseLibrary(fileName);
    });
    return true;
}

bool Extension_Initialise(CInstance* temporary) { return RunLifecycle(temporary, true); }

bool Extension_Finalise(CInstance* temporary) { return RunLifecycle(temporary, false); }

bool Extension_Call(CInstance* self, CInstance* other, int n, int argc, RValue* args, RValue& result)
{
    // An unprepared n leaves result untouched and answers false.
    if (!PreparedLibraryFunction(n)) return false;
    DLL_Call(self, other, s_state.libraryIds[static_cast<size_t>(n)], argc, args, result);
    return true;
}

// Answers the first match in package order; null slots are skipped, but functions of script files
// and of the excluded package are found, so a returned id may not be callable.
int Extension_FindFunction(const char* name)
{
    for (int p = 0; p < Extension_PackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        if (const CExtensionFunction* function = package->FindFunction(name)) return function->GetId();
    }
    return -1;
}

void Extension_InstallFunctionHooks()
{
    // Name lookups answer package ids, and calls go through CallHook to Extension_Call.
    Function_SetExtensionLookup(Extension_FindFunction);
    Function_SetExtensionCall(CallHook);
}

void Extension_SetOptions(IniFile* options) { s_state.options = options; }

void Extension_Shutdown()
{
    // Resets every field, options included, so Prepare must run again before any call; the
    // packages and the defined functions are dropped after that.
    s_state = ExtensionState();
    Extension_FreePackages();
    DLL_Reset();
}

void InitExtensionFunctions() { Builtin_AddRows(kExtensionBuiltins); }

void Extension_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
