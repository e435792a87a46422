#include "runner/Language.h"

#include "runner/GameChunk.h"

#include <vector>

namespace {

struct LanguageRecord {
    const char* name;
    const char* region;
    std::vector<const char*> strings;
};

std::vector<const char*> s_entryNames;
std::vector<LanguageRecord> s_languages;
int s_current = -1;

}  // namespace

void Language_Free()
{
    s_entryNames.clear();
    s_languages.clear();
    s_current = -1;
}

bool Language_Load(ChunkReader& c)
{
    Language_Free();
    const uint32_t languages = c.U32(4);
    const uint32_t entries = c.U32(8);
    if (c.Failed()) return false;
    if (languages < 1 || entries < 1) return true;
    // E entry names, then per language 2 + E offsets.
    if (!c.CountFits(12, entries, 4) || !c.CountFits(12 + uint64_t(entries) * 4, languages, 8 + uint64_t(entries) * 4))
        return false;

    std::vector<const char*> names(entries);
    for (uint32_t e = 0; e < entries; ++e)
        names[e] = c.StringRef(12 + uint64_t(e) * 4);
    std::vector<LanguageRecord> records(languages);
    uint64_t at = 12 + uint64_t(entries) * 4;
    for (LanguageRecord& record : records) {
        record.name = c.StringRef(at);
        record.region = c.StringRef(at + 4);
        at += 8;
        record.strings.resize(entries);
        for (uint32_t e = 0; e < entries; ++e, at += 4)
            record.strings[e] = c.StringRef(at);
        if (c.Failed()) return false;
    }
    if (c.Failed()) return false;
    s_entryNames = std::move(names);
    s_languages = std::move(records);
    s_current = 0;
    return true;
}

int Language_Count() { return static_cast<int>(s_languages.size()); }
int Language_EntryCount() { return static_cast<int>(s_entryNames.size()); }
int Language_Current() { return s_current; }

const char* Language_EntryName(int entry)
{
    return entry >= 0 && entry < Language_EntryCount() ? s_entryNames[entry] : nullptr;
}

const char* Language_Name(int language)
{
    return language >= 0 && language < Language_Count() ? s_languages[language].name : nullptr;
}

const char* Language_Region(int language)
{
    return language >= 0 && language < Language_Count() ? s_languages[language].region : nullptr;
}

const char* Language_String(int language, int entry)
{
    if (language < 0 || language >= Language_Count() || entry < 0 || entry >= Language_EntryCount()) return nullptr;
    return s_languages[language].strings[entry];
}
