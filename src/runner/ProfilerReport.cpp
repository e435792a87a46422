/*
 * Writes the profiler's report file and sets the profiler up for a run. InitForRun picks the
 * report file, sending a bare file name into the save area. DumpToFile opens it, builds the
 * code-name table the first time it is needed, then writes the frame totals and averages. It then
 * writes one line per key: MergedRows folds together all nodes with the same key, and RowName
 * turns the key into a stage, code or builtin name. Every line goes through Profiler_Printf, which
 * cuts lines longer than kLineMax.
 */
#include "runner/ProfilerReport.h"

#include "core/Console.h"
#include "core/ProfilerState.h"
#include "data/FileSandbox.h"
#include "host/HostFile.h"
#include "platform/OS.h"
#include "runner/CommandLine.h"
#include "runner/Header.h"
#include "runner/ProgramPaths.h"
#include "script/Code.h"
#include "script/Function.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Indexed by platform type, so the order of this list is the numbering.
constexpr const char* kPlatformNames[] = {
    "Win32", "MacOSX", "PSP",  "iOS",   "Android", "Symbian", "Linux", "WindowsPhone", "Tizen",      "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4",    "XboxOne", "PS3",   "Xbox360",      "Windows UWP",
};

// The longest report line without its line feed.
constexpr size_t kLineMax = 1022;

struct Row {
    uint32_t key;
    uint64_t calls;
    int64_t time;
};

// Every node but the root, merged with the earlier nodes of its key wherever
// they sit in the tree, in order of first appearance, then the dearest first.
std::vector<Row> MergedRows(const std::vector<ProfilerNode>& nodes)
{
    // Starts at 1 to skip the root node. byKey maps each key to its row index.
    std::vector<Row> rows;
    std::unordered_map<uint32_t, size_t> byKey;
    for (size_t i = 1; i < nodes.size(); ++i) {
        const ProfilerNode& node = nodes[i];
        const auto found = byKey.find(node.key);
        if (found == byKey.end()) {
            byKey.emplace(node.key, rows.size());
            rows.push_back(Row{node.key, node.calls, node.totalTime});
        } else {
            rows[found->second].calls += node.calls;
            rows[found->second].time += node.totalTime;
        }
    }
    // A stable sort keeps first-appearance order among equal times. For example, nodes A(2 calls,
    // 10), B(1, 5), A(3, 20) give rows A(5, 30) then B(1, 5).
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
    return rows;
}

void BuildCodeNames(ProfilerState& p)
{
    // The table is built on the first dump only; later dumps reuse it.
    if (p.codeNamesBuilt) return;
    p.codeNamesBuilt = true;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->next) {
        if (code->index < 0 || code->name == nullptr) continue;
        const auto index = static_cast<size_t>(code->index);
        // Grows to index + 1. Indices no code fills stay as empty strings, which RowName shows as
        // "<?>".
        if (index >= p.codeNames.size()) p.codeNames.resize(index + 1);
        p.codeNames[index] = code->name;
    }
}

std::string RowName(const ProfilerState& p, uint32_t key)
{
    const uint32_t id = Profiler_KeyId(key);
    switch (Profiler_KeyKind(key)) {
    case PROFILER_STAGE: {
        const char* stage = Profiler_StageName(id);
        return stage != nullptr ? std::string("[") + stage + "]" : "<?>";
    }
    case PROFILER_CODE:
        return id < p.codeNames.size() && !p.codeNames[id].empty() ? p.codeNames[id] : "<?>";
    case PROFILER_BUILTIN: {
        const BuiltinFunction* row =
            static_cast<int64_t>(id) < p.builtinCount ? Function_Row(static_cast<int>(id)) : nullptr;
        return row != nullptr && row->name != nullptr ? row->name : "<?>";
    }
    default: return "<?>";
    }
}

// A share of a count; 0 where nothing was counted, rather than a NaN or an
// infinity in the report.
double Per(double amount, double count) { return count != 0 ? amount / count : 0.0; }

}  // namespace

const char* Profiler_PlatformName(int platformType)
{
    constexpr int count = static_cast<int>(sizeof(kPlatformNames) / sizeof(kPlatformNames[0]));
    return platformType >= 0 && platformType < count ? kPlatformNames[platformType] : "?";
}

void Profiler_Printf(HostFile* file, const char* format, ...)
{
    char line[kLineMax + 2];
    va_list args;
    va_start(args, format);
    // The buffer holds kLineMax + 2 bytes, and vsnprintf writes at most kLineMax characters plus a
    // NUL. That NUL's position then takes the line feed. A 2000-character result gives length
    // 1022, so 1023 bytes are written.
    const int written = std::vsnprintf(line, kLineMax + 1, format, args);
    va_end(args);
    // A formatting error writes nothing, not even the line feed.
    if (written < 0) return;
    const size_t length = std::min(static_cast<size_t>(written), kLineMax);
    line[length] = '\n';
    HostFile_Write(file, line, length + 1);
}

namespace Profiler {

void InitForRun()
{
    // Only runs when the header's debugger byte is 0.
    if (g_GameInfo.debugByte != 0) return;
    const std::string& given = g_RunSettings.profileDumpFile;
    std::string file = given;
    // A name with no slash or backslash is a bare file name. It is mapped into the save area, and
    // if the mapping fails the name is used as given.
    if (!given.empty() && given.find_first_of("/\\") == std::string::npos) {
        std::string mapped;
        if (LoadSave_GetSavePath(mapped, given.c_str()) == 0 && !mapped.empty()) {
            // The save area may not exist yet in a game's first run.
            File_CreateDirectoryForPath(mapped.c_str());
            file = mapped;
        }
    }
    // The third argument is whether the header's major version is below 2.
    Init(file.c_str(), g_RunSettings.profileDumpInterval, g_GameInfo.majorVersion < 2);
}

void DumpToFile()
{
    ProfilerState& p = g_Profiler;
    const char* path = p.dumpFile.c_str();
    g_DebugConsole->Output("Dumping profile data to %s\n", path);
    HostFile* file = LoadSave_OpenUTF8(path, "w");
    if (file == nullptr) {
        g_DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    BuildCodeNames(p);
    const double frames = p.frameCount;
    // The totals are divided by 1000 for the millisecond averages.
    const double frameMs = static_cast<double>(p.totalFrameTime) / 1000.0;
    const double stepMs = static_cast<double>(p.totalStepTime) / 1000.0;
    // The format's own "\n" plus the line feed Profiler_Printf adds leave a blank line after the
    // title.
    Profiler_Printf(file, "%s (%s)\n", Paths_GameFile(),
                    Profiler_PlatformName(static_cast<int>(OS_GetPlatformType())));
    Profiler_Printf(file, "%-30s %d", "Frame Count:", p.frameCount);
    // Integer division, so the total is cut down to whole milliseconds.
    Profiler_Printf(file, "%-30s %d", "Frame total ms:", static_cast<int32_t>(p.totalFrameTime / 1000));
    Profiler_Printf(file, "%-30s %.2f", "Average frame time(ms):", Per(frameMs, frames));
    Profiler_Printf(file, "%-30s %.2f", "Average step time(ms):", Per(stepMs, frames));
    Profiler_Printf(file, "%s", "");
    Profiler_Printf(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Row& row : MergedRows(p.nodes)) {
        const double ms = static_cast<double>(row.time) * 0.001;
        // The columns are ms per frame, ms per call, and calls per frame. For example, 300 ms over
        // 100 calls and 50 frames gives 6.000, 3.000 and 2.000.
        Profiler_Printf(file, "%-50s %-12.3f %-12.3f %.3f", RowName(p, row.key).c_str(), Per(ms, frames),
                        Per(ms, static_cast<double>(row.calls)), Per(static_cast<double>(row.calls), frames));
    }
    HostFile_Close(file);
}

void DumpIfEnabled()
{
    const ProfilerState& p = g_Profiler;
    // Writes only when the profiler is initialised, in dump mode, and has a non-empty file name.
    if (p.initialised && p.dumpMode && !p.dumpFile.empty()) DumpToFile();
}

}  // namespace Profiler
