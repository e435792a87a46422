// A console that collects its output in memory: the text of a fatal error
// report is built in one.
#pragma once
#include "core/Console.h"

#include <cstdint>

class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    bool IsOpen() override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    const char* GetText() const { return m_text != nullptr ? m_text : ""; }
    int32_t Capacity() const { return m_capacity; }

private:
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    char* m_text = nullptr;
};
