#include "core/ErrorShow.h"

#include "core/Console.h"
#include "script/Code.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

RValue g_ErrorLast = RValue_Undefined();
bool g_ErrorOccurred = false;
bool g_ErrorFatalLatch = false;

namespace {

ErrorHeadlineProvider s_headline = nullptr;
ErrorQuitHook s_quit = nullptr;

}  // namespace

void Error_SetHeadlineProvider(ErrorHeadlineProvider provider) { s_headline = provider; }
void Error_SetQuitHook(ErrorQuitHook hook) { s_quit = hook; }

void Error_ShowFatal(const char* message, bool fatal, bool show)
{
    // The call stack, innermost first.
    std::vector<std::string> stack;
    for (ScriptFrame* frame = ScriptFrame_Head(); frame != nullptr; frame = frame->previous) {
        const char* name = frame->name != nullptr ? frame->name : "";
        if (frame->line < 0) {
            stack.emplace_back(name);
        } else {
            char line[1100];
            std::snprintf(line, sizeof line, "%s (line %d)", name, frame->line);
            stack.emplace_back(line);
        }
    }
    // Running bytecode gives the line and the location lines of the report.
    char location[2048];
    const char* vmFunction = nullptr;
    int32_t line = 0;
    const bool inBytecode = VM_DescribeRunningCode(location, sizeof location, &vmFunction, &line);
    // The innermost frame names the running code (builtin frames included);
    // without frames the running bytecode function does.
    const ScriptFrame* innermost = ScriptFrame_Head();
    const char* script = innermost != nullptr && innermost->name != nullptr ? innermost->name
        : vmFunction != nullptr                                             ? vmFunction
                                                                            : "unknown";
    if (!inBytecode) line = innermost != nullptr && innermost->line >= 0 ? innermost->line : 0;

    std::vector<char> report(32768);
    if (s_headline != nullptr)
        s_headline(report.data(), static_cast<int>(report.size()), message);
    else
        std::snprintf(report.data(), report.size(), "%s", message);
    if (inBytecode) {
        const size_t used = std::strlen(report.data());
        std::snprintf(report.data() + used, report.size() - used, "\n%s", location);
    }

    if (show) {
        Error_Show(report.data(), fatal);
        return;
    }
    std::vector<const char*> texts;
    for (const std::string& s : stack)
        texts.push_back(s.c_str());
    RValue exception;
    Exception_CreateStruct(&exception, message, report.data(), script, line, texts.data(),
                           static_cast<int>(texts.size()));
    VTKSNException error(exception);
    RValue_Free(&exception);
    throw error;
}

void Error_Show(const char* text, bool fatal)
{
    if (g_ErrorFatalLatch) return;
    RValue_SetString(&g_ErrorLast, text);
    if (!g_ErrorsSuppressed) g_OutputConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorOccurred = true;
    if (fatal) {
        g_ErrorFatalLatch = true;
        if (s_quit != nullptr) s_quit();
    }
}
