// Helpers shared by the core tests: captured standard output and scratch files.
#pragma once
#include "host/HostOutput.h"
#include "support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace coretest {

// Collects everything written to standard output while alive.
class StdoutCapture {
public:
    StdoutCapture() { Host_SetStdoutSink(&Sink, this); }
    ~StdoutCapture() { Host_SetStdoutSink(nullptr, nullptr); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    const std::string& text() const { return m_text; }
    int writes() const { return m_writes; }
    void clear()
    {
        m_text.clear();
        m_writes = 0;
    }

private:
    static void Sink(const char* text, size_t length, void* user)
    {
        auto* self = static_cast<StdoutCapture*>(user);
        self->m_text.append(text, length);
        ++self->m_writes;
    }
    std::string m_text;
    int m_writes = 0;
};

// A fresh path in the test scratch directory (the file does not exist).
inline std::string ScratchPath(const std::string& name) { return kiln::test::ScratchPath(name); }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace coretest
