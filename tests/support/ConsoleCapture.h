// Captures the lines written to the three consoles while alive, so that tests
// can check what the runner logged (the start-up log is silent otherwise).
#pragma once
#include "core/Console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Worker threads log too (the audio group loader, the Ogg player): lines
// are taken and read under a lock.
class CapturedConsole : public tagIConsole {
public:
    bool IsOpen() override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        std::lock_guard<std::mutex> guard(m_lock);
        lines.emplace_back(line);
    }
    // Everything written, joined.
    std::string Text() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string all;
        for (const std::string& line : lines)
            all += line;
        return all;
    }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

    std::vector<std::string> lines;

private:
    mutable std::mutex m_lock;
};

// Writes the game console to standard error, where death tests look.
struct StderrConsole : tagIConsole {
    bool IsOpen() override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
};

class ConsoleCapture {
public:
    ConsoleCapture() : m_output(g_OutputConsole), m_debug(g_DebugConsole), m_startup(g_StartupConsole)
    {
        g_OutputConsole = &output;
        g_DebugConsole = &debug;
        g_StartupConsole = &startup;
    }
    ~ConsoleCapture()
    {
        g_OutputConsole = m_output;
        g_DebugConsole = m_debug;
        g_StartupConsole = m_startup;
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    CapturedConsole output;
    CapturedConsole debug;
    CapturedConsole startup;

private:
    tagIConsole* m_output;
    tagIConsole* m_debug;
    tagIConsole* m_startup;
};
