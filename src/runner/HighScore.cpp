/*
 * Keeps a ten-entry high-score table in s_state, sorted best first, and moves it to and from the
 * save area. HighScore_Add inserts in place and sets the changed flag. HighScore_Serialise and
 * HighScore_ReadFrom convert between the table and the file bytes, and HighScore_Load and
 * HighScore_Save wrap them with host file access. Only Add sets the flag, and ReadFrom, Load and
 * Save clear it, so Save writes only after an Add.
 */
#include "runner/HighScore.h"

#include "core/ModuleStates.h"
#include "host/HostFile.h"
#include "runner/ProgramPaths.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kDefaultName = "<nobody>";
constexpr const char* kFileName = "hiscore.dat";
constexpr uint32_t kLongestName = 256;

struct Entry {
    // False for an entry added with a null name or read with length 0; such an entry reads back as
    // "" and is written with length 0.
    bool hasName = true;
    std::string name = kDefaultName;
    int32_t score = 0;
};
KILN_STATE_TYPE(Entry, hasName, name, score)

struct HighScoreState {
    Entry table[kHighScoreCount]{};
    bool changed = false;
};
// Not constinit: clang before 15 cannot make a std::string in a constant
// expression, and the fuzz targets are built with clang.
HighScoreState s_state;
KILN_STATE_TYPE(HighScoreState, table, changed)

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Writes the low byte first, whatever the host order.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string FilePath() { return std::string(GetSavePrePend()) + kFileName; }

}  // namespace

void HighScore_Init()
{
    for (Entry& entry : s_state.table)
        entry = Entry{};
}

void HighScore_Clear() { HighScore_Init(); }

bool HighScore_Changed() { return s_state.changed; }

void HighScore_Add(const char* name, int32_t score)
{
    int place = 0;
    // Ties stay above the newcomer: with scores 100, 90, 90 and the rest 0, adding 90 lands at
    // index 3.
    while (place < kHighScoreCount && s_state.table[place].score >= score)
        ++place;
    if (place == kHighScoreCount) return;
    // Shifts from the end, so the former last entry falls off.
    for (int i = kHighScoreCount - 1; i > place; --i)
        s_state.table[i] = std::move(s_state.table[i - 1]);
    s_state.table[place].hasName = name != nullptr;
    s_state.table[place].name = name ? name : "";
    s_state.table[place].score = score;
    s_state.changed = true;
}

const char* HighScore_GetName(int place)
{
    if (place < 1 || place > kHighScoreCount || !s_state.table[place - 1].hasName) return "";
    return s_state.table[place - 1].name.c_str();
}

int32_t HighScore_GetValue(int place) { return place < 1 || place > kHighScoreCount ? 0 : s_state.table[place - 1].score; }

std::vector<uint8_t> HighScore_Serialise()
{
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    PutU32(out, 0);  // total length, filled in below
    for (const Entry& entry : s_state.table) {
        const uint32_t length = entry.hasName ? static_cast<uint32_t>(entry.name.size()) : 0;
        PutU32(out, length);
        out.insert(out.end(), entry.name.begin(), entry.name.begin() + length);
        // Pads to a multiple of 4: a 5-byte name gets 3 bytes of 0xF0, a 4-byte name none.
        out.insert(out.end(), ((length + 3) & ~3u) - length, 0xF0);
        PutU32(out, static_cast<uint32_t>(entry.score));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + 4, &total, 4);
    return out;
}

void HighScore_ReadFrom(const uint8_t* data, size_t size)
{
    s_state.changed = false;
    // A stated total larger than the data rejects the file; a smaller one is accepted and not used
    // further.
    if (!data || size < 8 || std::memcmp(data, "HISC", 4) != 0 || GetU32(data + 4) > size) return;
    size_t at = 8;
    for (Entry& entry : s_state.table) {
        // Running short stops the read: entries already read keep the new values, and later ones
        // keep the old.
        if (size - at < 4) return;
        const uint32_t length = GetU32(data + at);
        if (length > kLongestName) {
            // An entry whose name cannot be read loses it; the rest keep theirs.
            entry.hasName = false;
            entry.name.clear();
            return;
        }
        const size_t padded = (size_t(length) + 3) & ~size_t(3);
        // At least 4 bytes remain here, so the subtraction cannot wrap; the record still needs the
        // padded name plus the 4-byte score.
        if (size - at - 4 < padded + 4) return;  // the file ends inside this record
        // A zero length reads back as an entry without a name.
        entry.hasName = length != 0;
        entry.name.assign(reinterpret_cast<const char*>(data + at + 4), length);
        entry.score = static_cast<int32_t>(GetU32(data + at + 4 + padded));
        at += 4 + padded + 4;
    }
}

void HighScore_Load()
{
    s_state.changed = false;
    HostFile* file = HostFile_Open(FilePath().c_str(), HostFileMode::Read);
    if (!file) return;
    // The file is small; of anything absurdly large only the first megabyte is read.
    std::vector<uint8_t> data(static_cast<size_t>(std::clamp<int64_t>(HostFile_Length(file), 0, int64_t(1) << 20)));
    // Shrinks to the bytes actually read, so a short read is parsed as a short file.
    data.resize(HostFile_Read(file, data.data(), data.size()));
    HostFile_Close(file);
    HighScore_ReadFrom(data.data(), data.size());
}

void HighScore_Save()
{
    if (!s_state.changed) return;
    // Cleared before writing, whatever the write's outcome.
    s_state.changed = false;
    const char* prefix = GetSavePrePend();
    if (*prefix) SavePath_CreateDirectories(prefix);
    std::vector<uint8_t> bytes = HighScore_Serialise();
    HostFile_WriteAll(FilePath().c_str(), bytes.data(), bytes.size());
}

void HighScore_WriteState(StateFields& out)
{
    // The whole state goes in as one value under an empty name.
    out.Add("", s_state);
}
