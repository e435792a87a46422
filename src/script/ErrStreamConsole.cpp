/*
 * Collects console output in one growing heap buffer. Each Output call formats its message into a
 * static 16 KiB scratch buffer, then appends those bytes and a terminating zero, growing the
 * buffer first when the message would not fit.
 */
#include "script/ErrStreamConsole.h"

#include "core/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kInitialCapacity = 102400;
constexpr size_t kScratchBytes = 16384;

}  // namespace

TErrStreamConsole::TErrStreamConsole()
{
    m_text = static_cast<char*>(MemoryManager::Alloc(kInitialCapacity, __FILE__, __LINE__, true));
    if (m_text != nullptr) m_capacity = kInitialCapacity;
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(m_text); }

void TErrStreamConsole::Output(const char* format, ...)
{
    static char s_scratch[kScratchBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(s_scratch, sizeof s_scratch, format, args);
    va_end(args);
    if (n < 0) return;
    // A longer message is cut to the scratch buffer's 16,383 bytes.
    if (static_cast<size_t>(n) >= sizeof s_scratch) n = static_cast<int>(sizeof s_scratch) - 1;
    // Growth adds n + 1024, so the next small messages fit without another reallocation.
    if (m_length + n + 2 >= m_capacity) {
        int32_t capacity = m_capacity + n + 1024;
        auto* text =
            static_cast<char*>(MemoryManager::ReAlloc(m_text, static_cast<uint64_t>(capacity), __FILE__, __LINE__));
        // If reallocation fails, the message is dropped and the collected text stays as it was.
        if (text == nullptr) return;
        m_text = text;
        m_capacity = capacity;
    }
    std::memcpy(m_text + m_length, s_scratch, static_cast<size_t>(n));
    m_length += n;
    m_text[m_length] = '\0';
}
