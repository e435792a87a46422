#include "platform/NativeLibrary.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "host/HostLibrary.h"
#include "platform/RunnerInterface.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Longer library names are refused rather than cut.
constexpr size_t kMaxName = 1023;

struct LoadedLibrary {
    std::string path;
    HostLibrary* handle;
};

struct NativeLibraryState {
    std::vector<std::unique_ptr<DLLFunction>> functions;
    DLLSettings settings;
    // Every library loaded and not freed, for the process: a library's own
    // threads may outlive the run, so nothing unloads it behind them. Held
    // through a pointer that is never released, so the handles stay
    // reachable after static destruction.
    std::vector<LoadedLibrary>* loaded = nullptr;
};
NativeLibraryState s_state;
KILN_STATE_TYPE(NativeLibraryState, functions, settings, loaded)

std::vector<LoadedLibrary>& Loaded()
{
    if (s_state.loaded == nullptr) s_state.loaded = new std::vector<LoadedLibrary>;
    return *s_state.loaded;
}

// The absolute path of a library name inside the game's directory, or "" when
// the name leads anywhere else (the reason on the runner console).
std::string MapLibrary(const char* name, bool report = true)
{
    if (name == nullptr || *name == '\0') return {};
    if (std::strlen(name) > kMaxName) {
        if (report)
            g_DebugConsole->Output("ERROR :: DLL_Define :: library name longer than %zu bytes refused\n", kMaxName);
        return {};
    }
    std::string bundle = s_state.settings.bundleDirectory;
    if (bundle.empty()) {
        if (report) g_DebugConsole->Output("ERROR :: DLL_Define :: no game directory to load %s from\n", name);
        return {};
    }
    if (bundle.back() != '/') bundle += '/';
    const bool absolute = name[0] == '/' || name[0] == '\\';
    const std::string full = LoadSave_FullPath(absolute ? name : (bundle + name).c_str());
    const char* saveArea = LoadSave_SaveArea();
    const bool inSaveArea = saveArea != nullptr && *saveArea != '\0' && LoadSave_PathIsInside(full, saveArea);
    if (full.empty() || full.back() == '/' || !LoadSave_PathIsInside(full, bundle) || inSaveArea) {
        if (report)
            g_DebugConsole->Output(
                "ERROR :: DLL_Define :: refusing library %s: only the game's own directory is searched\n", name);
        return {};
    }
    return full;
}

HostLibrary* FindLoaded(const std::string& path)
{
    for (const LoadedLibrary& library : Loaded())
        if (library.path == path) return library.handle;
    return nullptr;
}

// Loads the mapped path, else the base name under the patterns in the same
// directory; the game console says when nothing loaded.
HostLibrary* LoadLibrary(const std::string& path)
{
    if (HostLibrary* already = FindLoaded(path)) return already;
    const char* error = nullptr;
    HostLibrary* handle = HostLibrary_Open(path.c_str(), &error);
    std::string reason = error != nullptr ? error : "";
    const size_t slash = path.rfind('/');
    const std::string directory = path.substr(0, slash + 1);
    const std::string bare = path.substr(slash + 1);
    if (handle == nullptr && bare.find('.') != std::string::npos) {
        const std::string base = bare.substr(0, bare.find('.'));
        static const char* const kPatterns[] = {"%s.so",     "lib%s.so",     "%s_x64.so",   "lib%s_x64.so",
                                                "%s_arm.so", "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};
        for (const char* pattern : kPatterns) {
            char candidate[kMaxName + 1];
            const int n = std::snprintf(candidate, sizeof candidate, pattern, base.c_str());
            if (n < 0 || static_cast<size_t>(n) >= sizeof candidate) continue;
            handle = HostLibrary_Open((directory + candidate).c_str(), nullptr);
            if (handle != nullptr) break;
        }
    }
    if (handle == nullptr) {
        g_OutputConsole->Output("LoadLibraryW %s failed with error code %d\n", path.c_str(), 0);
        g_OutputConsole->Output("%s\n", reason.c_str());
        return nullptr;
    }
    Loaded().push_back({path, handle});
    return handle;
}

// "_name@bytes": 8 bytes a number, 4 a text.
std::string DecoratedName(const char* function, int argCount, const int32_t* argIsText)
{
    int bytes = 0;
    for (int i = 0; i < argCount; ++i)
        bytes += argIsText[i] != 0 ? 4 : 8;
    return "_" + std::string(function) + "@" + std::to_string(bytes);
}

// The entry point and how it is called: the plain name, the decorated one,
// then an export with the builtin signature (under either compiler's name).
bool LookUp(DLLFunction& record)
{
    const char* name = record.name.c_str();
    if (void* entry = HostLibrary_Symbol(record.handle, name)) {
        record.entry = entry;
        record.callKind = DLL_CALL_PLAIN;
        return true;
    }
    if (void* entry =
            HostLibrary_Symbol(record.handle, DecoratedName(name, record.argCount, record.argIsText).c_str())) {
        record.entry = entry;
        record.callKind = DLL_CALL_DECORATED;
        return true;
    }
    const std::string builtinNames[] = {"?" + record.name + "@@YAXAEAURValue@@PEAVCInstance@@1HPEAU1@@Z",
                                        "_Z" + std::to_string(record.name.size()) + record.name +
                                            "R6RValueP9CInstanceS2_iPS_"};
    for (const std::string& builtin : builtinNames)
        if (void* entry = HostLibrary_Symbol(record.handle, builtin.c_str())) {
            record.entry = entry;
            record.callKind = DLL_CALL_BUILTIN;
            return true;
        }
    return false;
}

DLLFunction* FindRecord(const std::string& path, const char* function)
{
    for (auto it = s_state.functions.rbegin(); it != s_state.functions.rend(); ++it)
        if ((*it)->path == path && (*it)->name == function) return it->get();
    return nullptr;
}

int IndexOf(const DLLFunction* record)
{
    for (size_t i = 0; i < s_state.functions.size(); ++i)
        if (s_state.functions[i].get() == record) return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------- typed calls

// A script value as a number argument: values that are no number pass 0.
inline double NumberArg(const RValue& value)
{
    switch (value.Kind()) {
    case KIND_REAL: return value.val;
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return RValue_ToReal(&value);
    default: return 0.0;
    }
}

// A script value as a text argument: values that are no text pass null.
inline const char* TextArg(const RValue& value)
{
    switch (value.Kind()) {
    case KIND_PTR: return static_cast<const char*>(value.ptr);
    case KIND_STRING: return RValue_GetCString(&value);
    default: return nullptr;
    }
}

// The System V ABI passes doubles and pointers in different registers, so
// each mix of argument kinds is called through a pointer of its own type.
// Each argument is converted straight into its place: calls are frequent
// and the values need no staging.
template <typename R, int N, unsigned Mask, typename... A>
R CallShape(void* entry, const RValue* args, A... taken)
{
    constexpr int i = static_cast<int>(sizeof...(A));
    if constexpr (i == N)
        return reinterpret_cast<R (*)(A...)>(entry)(taken...);
    else if constexpr ((Mask >> i) & 1u)
        return CallShape<R, N, Mask>(entry, args, taken..., TextArg(args[i]));
    else
        return CallShape<R, N, Mask>(entry, args, taken..., NumberArg(args[i]));
}

// Up to four arguments, any mix of numbers and texts, or five to sixteen
// numbers; either result.
template <typename R, int N, unsigned Mask>
void Invoke(const DLLFunction& record, const RValue* args, RValue& result)
{
    if constexpr (std::is_same_v<R, double>) {
        const double value = CallShape<double, N, Mask>(record.entry, args);
        if (RValue_IsRefKind(result.kind) || result.Kind() == KIND_PTR) {
            Result_SetReal(result, value);
        } else {
            // Nothing to release: the fields are stored as they are.
            result.val = value;
            result.flags = 0;
            result.kind = KIND_REAL;
        }
    } else {
        const char* text = CallShape<const char*, N, Mask>(record.entry, args);
        Result_SetString(result, text != nullptr ? text : "");
    }
}

// [count][mask of text arguments]; the masks only up to four arguments.
template <typename R, int N, unsigned... Masks>
constexpr std::array<DLLInvoke, 16> MixedRow(std::integer_sequence<unsigned, Masks...>)
{
    return {{&Invoke<R, N, (N <= 4 ? (Masks & ((1u << N) - 1u)) : 0u)>...}};
}
template <typename R, int... Ns>
constexpr std::array<std::array<DLLInvoke, 16>, sizeof...(Ns)> InvokeTable(std::integer_sequence<int, Ns...>)
{
    return {{MixedRow<R, Ns>(std::make_integer_sequence<unsigned, 16>{})...}};
}
template <typename R>
constexpr auto kInvoke = InvokeTable<R>(std::make_integer_sequence<int, DLL_MAX_ARGS + 1>{});

DLLInvoke InvokerFor(int argCount, unsigned textMask, bool resultIsText)
{
    const auto n = static_cast<size_t>(argCount);
    const unsigned mask = argCount <= 4 ? textMask & 15u : 0u;
    return resultIsText ? kInvoke<const char*>[n][mask] : kInvoke<double>[n][mask];
}

using BuiltinEntry = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
using RegisterCallbacksEntry = void (*)(void*, void*, void*, void*);

// The four runner functions a "RegisterCallbacks" export receives: the same
// checked adapters the runner interface table holds.
void RegisterCallbacks(void* entry)
{
    VTRunnerInterface table;
    RunnerInterface_Build(&table);
    reinterpret_cast<RegisterCallbacksEntry>(entry)(
        reinterpret_cast<void*>(table.AsyncEvent_Post), reinterpret_cast<void*>(table.DsMap_CreateFromPairs),
        reinterpret_cast<void*>(table.DsMap_AddRealLocked), reinterpret_cast<void*>(table.DsMap_AddStringLocked));
}

}  // namespace

void DLL_Configure(const DLLSettings& settings) { s_state.settings = settings; }

int DLL_Define(const char* library, const char* function, int /*convention*/, int argCount, const int32_t* argIsText,
               bool resultIsText)
{
    const char* name = function != nullptr ? function : "";
    if (argCount > DLL_MAX_ARGS) {
        g_DebugConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", name,
                               argCount);
        return -1;
    }
    int32_t kinds[DLL_MAX_ARGS] = {};
    const int count = argCount < 0 ? 0 : argCount;
    for (int i = 0; i < count; ++i)
        kinds[i] = argIsText != nullptr ? argIsText[i] : 0;
    if (count > 4)
        for (int i = 0; i < count; ++i)
            if (kinds[i] != 0) {
                g_DebugConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    name);
                return -1;
            }
    if (*name == '\0') return -1;
    const std::string path = MapLibrary(library);
    if (path.empty()) return -1;
    HostLibrary* handle = LoadLibrary(path);
    if (handle == nullptr) return -1;

    DLLFunction* record = FindRecord(path, name);
    const bool fresh = record == nullptr;
    std::unique_ptr<DLLFunction> made;
    if (fresh) {
        made = std::make_unique<DLLFunction>();
        made->path = path;
        made->name = name;
        record = made.get();
    }
    const bool reload = record->handle != handle;
    record->handle = handle;
    record->argCount = count;
    std::memcpy(record->argIsText, kinds, sizeof kinds);
    record->textMask = 0;
    for (int i = 0; i < count && i < 4; ++i)
        if (kinds[i] != 0) record->textMask |= 1u << i;
    record->resultIsText = resultIsText;
    record->invoke = InvokerFor(count, record->textMask, resultIsText);
    // A new record, or one whose library was freed and loaded again.
    if ((fresh || reload) && !LookUp(*record)) {
        if (!fresh) record->handle = nullptr;
        return -1;
    }
    if (fresh) s_state.functions.push_back(std::move(made));
    if (record->name.find("RegisterCallbacks") != std::string::npos) RegisterCallbacks(record->entry);
    return IndexOf(record);
}

namespace {

// The uncommon ends of a call, kept out of line so that the common path of
// DLL_Call needs no stack frame.
[[gnu::noinline]] void AnswerZero(RValue& result) { Result_SetReal(result, 0.0); }

[[gnu::noinline]] void CallBuiltinStyle(const DLLFunction& record, CInstance* self, CInstance* other, int argCount,
                                        RValue* args, RValue& result)
{
    Result_SetReal(result, 0.0);
    reinterpret_cast<BuiltinEntry>(record.entry)(result, self, other, argCount, args);
}

}  // namespace

void DLL_Call(CInstance* self, CInstance* other, int id, int argCount, RValue* args, RValue& result)
{
    const DLLFunction* record = DLL_GetFunction(id);
    if (record == nullptr || record->handle == nullptr || record->entry == nullptr) return AnswerZero(result);
    if (record->callKind == DLL_CALL_BUILTIN) return CallBuiltinStyle(*record, self, other, argCount, args, result);
    // "-ext" leaves plain and decorated exports uncalled.
    if (argCount != record->argCount || s_state.settings.externalCallsOff) return AnswerZero(result);
    record->invoke(*record, args, result);
}

const DLLFunction* DLL_GetFunction(int id)
{
    return id >= 0 && id < DLL_FunctionCount() ? s_state.functions[static_cast<size_t>(id)].get() : nullptr;
}

int DLL_FunctionCount() { return static_cast<int>(s_state.functions.size()); }

void DLL_Free(const char* library)
{
    const std::string path = MapLibrary(library, false);
    HostLibrary* handle = path.empty() ? nullptr : FindLoaded(path);
    if (handle == nullptr) return;
    for (auto& record : s_state.functions)
        if (record->path == path) {
            record->handle = nullptr;
            record->entry = nullptr;
        }
    auto& loaded = Loaded();
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
        if (it->handle == handle) {
            loaded.erase(it);
            break;
        }
    HostLibrary_Close(handle);
}

void DLL_Reset() { s_state.functions.clear(); }

void NativeLibrary_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
