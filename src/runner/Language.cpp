/*
 * Loads the language table from a chunk into one module-level state and answers lookups into it.
 * The state holds the entry names and, per language, a name, a region and one string per entry,
 * all taken with StringRef from the chunk. Language_Load clears the old table first, checks both
 * counts against the chunk's size, and builds into local vectors that it moves into the state only
 * when every read succeeded, so a failed load leaves the table empty. The accessors check their
 * indices and give null outside the table.
 */
#include "runner/Language.h"

#include "core/ModuleStates.h"
#include "runner/GameChunk.h"

#include <vector>

namespace {

struct LanguageRecord {
    const char* name;
    const char* region;
    std::vector<const char*> strings;
};

struct LanguageState {
    std::vector<const char*> entryNames;
    std::vector<LanguageRecord> languages;
    int current = -1;
};
constinit LanguageState s_state;
KILN_STATE_TYPE(LanguageState, entryNames, languages, current)

}  // namespace

void Language_Free()
{
    s_state.entryNames.clear();
    s_state.languages.clear();
    s_state.current = -1;
}

bool Language_Load(ChunkReader& c)
{
    Language_Free();
    const uint32_t languages = c.U32(4);
    const uint32_t entries = c.U32(8);
    if (c.Failed()) return false;
    // A chunk with no languages or no entries is no error: the table stays empty and current stays
    // -1.
    if (languages < 1 || entries < 1) return true;
    // E entry names, then per language 2 + E offsets.
    if (!c.CountFits(12, entries, 4) || !c.CountFits(12 + uint64_t(entries) * 4, languages, 8 + uint64_t(entries) * 4))
        return false;

    std::vector<const char*> names(entries);
    for (uint32_t e = 0; e < entries; ++e)
        names[e] = c.StringRef(12 + uint64_t(e) * 4);
    std::vector<LanguageRecord> records(languages);
    // Each language takes 8 + E*4 bytes (name, region, E strings). With E = 2, the first language
    // starts at 20, with its strings at 28 and 32, and the next language at 36.
    uint64_t at = 12 + uint64_t(entries) * 4;
    for (LanguageRecord& record : records) {
        record.name = c.StringRef(at);
        record.region = c.StringRef(at + 4);
        at += 8;
        record.strings.resize(entries);
        for (uint32_t e = 0; e < entries; ++e, at += 4)
            record.strings[e] = c.StringRef(at);
        // Checked after each language, so a damaged chunk stops the loop early without filling the
        // records that follow.
        if (c.Failed()) return false;
    }
    if (c.Failed()) return false;
    s_state.entryNames = std::move(names);
    s_state.languages = std::move(records);
    // Current becomes 0 only here, after the table is complete.
    s_state.current = 0;
    return true;
}

int Language_Count() { return static_cast<int>(s_state.languages.size()); }
int Language_EntryCount() { return static_cast<int>(s_state.entryNames.size()); }
int Language_Current() { return s_state.current; }

const char* Language_EntryName(int entry)
{
    return entry >= 0 && entry < Language_EntryCount() ? s_state.entryNames[entry] : nullptr;
}

const char* Language_Name(int language)
{
    return language >= 0 && language < Language_Count() ? s_state.languages[language].name : nullptr;
}

const char* Language_Region(int language)
{
    return language >= 0 && language < Language_Count() ? s_state.languages[language].region : nullptr;
}

const char* Language_String(int language, int entry)
{
    if (language < 0 || language >= Language_Count() || entry < 0 || entry >= Language_EntryCount()) return nullptr;
    return s_state.languages[language].strings[entry];
}

void Language_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
