// Helpers for the script-runtime tests: a hand-built script chunk inside a
// small game-data image, a fake link record of compiled code, and runtime
// error capture.
#pragma once
#include "core/RValue.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "support/RuntimeErrorCapture.h"

#include <cstring>
#include <string>
#include <vector>

namespace scripttest {

using testsupport::ErrorOf;

// A game-data image holding a script chunk: names (or null for an empty
// slot) and code indexes. Script_Load reads it in place, so the image lives
// as long as the scripts do.
class ScriptImage {
public:
    struct Entry {
        const char* name;  // null: no script at this index
        uint32_t codeIndex;
    };

    explicit ScriptImage(const std::vector<Entry>& entries)
    {
        Put(0u);  // offset 0 means "none": keep real data away from it
        std::vector<uint32_t> nameOffsets;
        for (const Entry& e : entries) {
            nameOffsets.push_back(e.name != nullptr ? static_cast<uint32_t>(m_bytes.size()) : 0u);
            if (e.name != nullptr) m_bytes.insert(m_bytes.end(), e.name, e.name + std::strlen(e.name) + 1);
        }
        Align();
        std::vector<uint32_t> recordOffsets;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name == nullptr) {
                recordOffsets.push_back(0);
                continue;
            }
            recordOffsets.push_back(static_cast<uint32_t>(m_bytes.size()));
            Put(nameOffsets[i]);
            Put(entries[i].codeIndex);
        }
        payload = m_bytes.size();
        Put(static_cast<uint32_t>(entries.size()));
        for (uint32_t r : recordOffsets)
            Put(r);
        length = m_bytes.size() - payload;
    }

    bool Load() { return Script_Load(m_bytes.data(), m_bytes.size(), payload, length); }

    size_t payload = 0;
    size_t length = 0;

private:
    void Put(uint32_t v)
    {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        m_bytes.insert(m_bytes.end(), raw, raw + 4);
    }
    void Align()
    {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    std::vector<uint8_t> m_bytes;
};

// Installs a link record of compiled code for a test and removes it after.
class LinkScope {
public:
    explicit LinkScope(std::vector<NativeCodeEntry> entries) : m_entries(std::move(entries))
    {
        m_link.codeEntryCount = static_cast<int32_t>(m_entries.size());
        m_link.codeEntries = m_entries.data();
        m_link.frameHead = &m_head;
        NativeCode_SetLink(&m_link);
    }
    ~LinkScope() { NativeCode_SetLink(nullptr); }
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;

private:
    std::vector<NativeCodeEntry> m_entries;
    NativeCodeLink m_link{};
    ScriptFrame* m_head = nullptr;
};

}  // namespace scripttest
