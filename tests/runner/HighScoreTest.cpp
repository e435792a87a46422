// The high-score table and its file "hiscore.dat".
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/TestPaths.h"

#include "datafile/ChunkWriters.h"
#include "runner/HighScore.h"
#include "runner/ProgramPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Runs with the save area inside the test scratch directory and a game named "Scores".
class HighScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points XDG_DATA_HOME at a scratch directory, so the file lands in m_root/Scores. The old
        // value is remembered so TearDown can restore it or unset it.
        m_root = kiln::test::ScratchPath("hiscore");
        const char* old = std::getenv("XDG_DATA_HOME");
        m_oldDataHome = old ? old : "";
        m_hadDataHome = old != nullptr;
        setenv("XDG_DATA_HOME", m_root.c_str(), 1);
        datafile::DataFile df;
        datafile::Header h;
        h.name = "Scores";
        datafile::WriteHeader(df, h);
        m_game = std::make_unique<LoadedGame>(df.Build());
        // Frees the cached save path so it is worked out again under the new XDG_DATA_HOME.
        SavePath_Free();
        HighScore_Init();
        HighScore_Load();  // clears the changed flag
    }
    void TearDown() override
    {
        // Removes the file so the next test starts with no saved table.
        std::remove(FilePath().c_str());
        m_game.reset();
        SavePath_Free();
        if (m_hadDataHome)
            setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::string FilePath() const { return m_root + "/Scores/hiscore.dat"; }
    std::vector<uint8_t> ReadBack() const
    {
        std::ifstream in(FilePath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::vector<uint8_t>& bytes) const
    {
        // The save directory is created first, since std::ofstream does not create missing
        // folders.
        SavePath_CreateDirectories((m_root + "/Scores/").c_str());
        std::ofstream out(FilePath(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_root;
    std::string m_oldDataHome;
    bool m_hadDataHome = false;
    std::unique_ptr<LoadedGame> m_game;
};

// Appends the value low byte first.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file as the format lays it out, record by record.
std::vector<uint8_t> Fixture(const std::vector<std::pair<std::string, int32_t>>& entries)
{
    // The file starts with "HISC" and a 4-byte total length, which is filled in once the records
    // are written.
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    for (const auto& [name, score] : entries) {
        PutU32(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        // Names are padded with 0xF0 up to a multiple of 4, counted from byte 8. For example,
        // "abcde" ends at byte 17, and 9 bytes past 8 are padded to 12, which adds three bytes.
        while ((out.size() - 8) % 4 != 0)
            out.push_back(0xF0);
        PutU32(out, static_cast<uint32_t>(score));
    }
    uint32_t total = static_cast<uint32_t>(out.size());
    // The stored total includes the 8 header bytes.
    std::memcpy(out.data() + 4, &total, 4);
    return out;
}

std::vector<std::pair<std::string, int32_t>> Table()
{
    std::vector<std::pair<std::string, int32_t>> table;
    for (int place = 1; place <= kHighScoreCount; ++place)
        table.emplace_back(HighScore_GetName(place), HighScore_GetValue(place));
    return table;
}

}  // namespace

TEST_F(HighScoreTest, AddKeepsRankAndOrderOfEqualScores)
{
    // An equal score goes below the entries already holding it, so "second" ranks after "first".
    // Unused places read "<nobody>" with 0.
    HighScore_Add("first", 100);
    HighScore_Add("low", 50);
    HighScore_Add("second", 100);
    EXPECT_STREQ(HighScore_GetName(1), "first");
    EXPECT_STREQ(HighScore_GetName(2), "second");
    EXPECT_STREQ(HighScore_GetName(3), "low");
    EXPECT_EQ(HighScore_GetValue(3), 50);
    EXPECT_STREQ(HighScore_GetName(4), "<nobody>");
    EXPECT_EQ(HighScore_GetValue(10), 0);
    EXPECT_TRUE(HighScore_Changed());

    HighScore_Clear();
    HighScore_Load();
    HighScore_Add("zero", 0);
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>") << "a score equal to the lowest is not added";
    EXPECT_FALSE(HighScore_Changed());
    // Eleven adds into ten places push out p1, the lowest.
    for (int i = 1; i <= 11; ++i)
        HighScore_Add(("p" + std::to_string(i)).c_str(), i);
    EXPECT_STREQ(HighScore_GetName(1), "p11");
    EXPECT_STREQ(HighScore_GetName(10), "p2") << "the last entry drops off";
}

TEST_F(HighScoreTest, PlacesOutsideTheTableAnswerEmpty)
{
    HighScore_Add("a", 5);
    // Zero, negatives, 11 and the extremes of int all fall outside places 1 to 10.
    for (int place : {0, -1, 11, 1 << 30, -2147483647 - 1}) {
        EXPECT_STREQ(HighScore_GetName(place), "") << place;
        EXPECT_EQ(HighScore_GetValue(place), 0) << place;
    }
}

TEST_F(HighScoreTest, FileMatchesTheLayoutAndRoundTrips)
{
    HighScore_Add("abcde", 300);  // 5 bytes: 3 bytes of padding
    HighScore_Add("abcd", 200);   // 4 bytes: none
    HighScore_Add("", 100);
    HighScore_Save();
    EXPECT_FALSE(HighScore_Changed());
    std::vector<std::pair<std::string, int32_t>> expected = {{"abcde", 300}, {"abcd", 200}, {"", 100}};
    for (int i = 3; i < kHighScoreCount; ++i)
        expected.emplace_back("<nobody>", 0);
    std::vector<uint8_t> bytes = ReadBack();
    EXPECT_EQ(bytes, Fixture(expected));
    // Offset 17 is the first pad byte after "abcde", following the 8-byte header and the 4-byte
    // length.
    EXPECT_EQ(bytes[8 + 4 + 5], 0xF0);

    HighScore_Clear();
    HighScore_Load();
    EXPECT_EQ(Table(), expected);
    HighScore_Add("more", 1);
    HighScore_Save();
    HighScore_Load();
    HighScore_Save();  // unchanged: not written
    // "more" with score 1 ranks below the empty name at 100, and the last "<nobody>" drops off.
    expected.insert(expected.begin() + 3, {"more", 1});
    expected.pop_back();
    EXPECT_EQ(ReadBack(), Fixture(expected));
}

TEST_F(HighScoreTest, ClearedTableIsNotWritten)
{
    HighScore_Clear();
    HighScore_Save();
    // The file is absent, so reading it back gives no bytes.
    EXPECT_TRUE(ReadBack().empty());
}

TEST_F(HighScoreTest, ForeignShortAndOddFilesAreReadSafely)
{
    std::vector<std::pair<std::string, int32_t>> ten;
    for (int i = 0; i < kHighScoreCount; ++i)
        ten.emplace_back("n" + std::to_string(i), 100 - i);
    std::vector<uint8_t> full = Fixture(ten);

    // A file cut inside its fourth record whose stored length is cut with it:
    // the first three records are read, the rest keep their values.
    std::vector<uint8_t> cut(full.begin(), full.begin() + 8 + 3 * 12 + 6);
    uint32_t cutLength = static_cast<uint32_t>(cut.size());
    std::memcpy(cut.data() + 4, &cutLength, 4);
    Write(cut);
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(3), "n2");
    EXPECT_STREQ(HighScore_GetName(4), "<nobody>");

    // A stored length beyond the file: nothing is read.
    HighScore_Clear();
    std::vector<uint8_t> lying = full;
    // The stored length, 1 << 30, is far past the real file size.
    uint32_t huge = 1u << 30;
    std::memcpy(lying.data() + 4, &huge, 4);
    Write(lying);
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>");

    // Not a high-score file.
    std::vector<uint8_t> foreign = full;
    // A wrong magic tag makes the file foreign.
    foreign[0] = 'X';
    Write(foreign);
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>");

    // A name longer than 256 bytes stops the reading: that entry loses its
    // name, the entries after it keep theirs.
    std::vector<std::pair<std::string, int32_t>> withLong = ten;
    // The over-long name sits at place 2, so place 1 reads normally and places after it keep
    // "<nobody>". Changed stays false because loading is not an edit.
    withLong[1].first = std::string(257, 'x');
    Write(Fixture(withLong));
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "n0");
    EXPECT_STREQ(HighScore_GetName(2), "");
    EXPECT_EQ(HighScore_GetValue(2), 0);
    EXPECT_STREQ(HighScore_GetName(3), "<nobody>");
    EXPECT_FALSE(HighScore_Changed());

    // Every truncation of a valid file reads without going past its end.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<uint8_t> part(full.begin(), full.begin() + n);
        if (n >= 8) {
            uint32_t length = static_cast<uint32_t>(n);
            std::memcpy(part.data() + 4, &length, 4);
        }
        HighScore_ReadFrom(part.data(), part.size());
    }
}
