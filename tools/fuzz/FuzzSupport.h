// What the fuzz targets share: quiet consoles, a trap that libFuzzer reports
// as a crash, and one game run's collector world per input.
#pragma once
#include "core/Console.h"
#include "core/GC.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Readers log every refusal; thousands of lines a second would only slow the run.
inline void QuietConsoles()
{
    static DummyConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_StartupConsole = &quiet;
}

// Maps the save area to a directory "<prefix>-<number>/" of $TMPDIR (else
// /tmp), a name of its own for each run so that parallel jobs never share a
// file; the first call chooses it, later calls answer the same. Its path,
// ending in '/'.
inline const std::string& UseScratchSaveArea(const char* prefix)
{
    static std::string s_saveArea;
    if (s_saveArea.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        s_saveArea = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "-" +
            std::to_string(stamp) + "/";
        LoadSaveRoots roots;
        roots.saveArea = [] { return s_saveArea.c_str(); };
        LoadSave_SetRoots(roots);
    }
    return s_saveArea;
}

// A broken promise of a reader (a round trip that does not come back): a
// crash for libFuzzer, with the reason (and what was seen, may be null) on
// standard error.
[[noreturn]] inline void Fail(const char* reader, const char* what, const char* seen = nullptr)
{
    std::fprintf(stderr, "fuzz: %s: %s\n%s\n", reader, what, seen ? seen : "");
    std::abort();
}

// The collector's globals as a game run makes them, and the run's shutdown
// when the input is done (GC_Shutdown, DS_DestroyAll, GC_CollectAll,
// GC_Reset): whatever the input made is freed by the runtime itself, so a
// leak report means a reader lost memory.
class RunWorld {
public:
    explicit RunWorld(int32_t globalSlots)
    {
        GC_RequestMultithreaded(false);
        GC_Enable(true);
        GC_CreateGlobals(globalSlots);
    }
    ~RunWorld()
    {
        GC_Shutdown();
        DS_DestroyAll();
        GC_CollectAll();
        GC_Reset();
    }
    RunWorld(const RunWorld&) = delete;
    RunWorld& operator=(const RunWorld&) = delete;
};

}  // namespace fuzz
