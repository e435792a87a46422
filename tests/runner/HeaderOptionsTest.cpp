// The header, options and language chunks as the two walks read them.
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"

#include "core/GameRules.h"
#include "datafile/ChunkWriters.h"
#include "runner/CommandLine.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "runner/Options.h"

#include <gtest/gtest.h>

#include <string>

using namespace datafile;

namespace {

// Fixture for the header, options and language walks. Each test loads a built image through
// LoadedGame and then reads the globals that the walks fill in.
class HeaderOptionsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Forgets the "-inawindow" a test stood in for.
        CommandLine_Reset();
        // Clears the game rules and the game speed. The header walk writes g_GameSpeed only for
        // some versions, so a value left over from one test would show up in a later test's
        // expectations.
        GameRules_Reset();
        g_GameSpeed = 0.0;
    }
};

// Builds an image whose only chunk is the given header, for tests that need nothing else.
std::vector<uint8_t> WithHeader(const Header& header)
{
    DataFile df;
    WriteHeader(df, header);
    return df.Build();
}

}  // namespace

TEST_F(HeaderOptionsTest, HeaderFieldsFollowTheFormatVersion)
{
    struct Case {
        uint8_t version;
        uint32_t major;
        uint32_t roomOrderAt;
        bool displayName;
        bool featureFlags;
        bool gameSpeed;
    };
    // Each row gives the expected room-order offset and the fields the walk reads. For example,
    // version 8 puts the room order at 100, version 10 at 104 and adds the display name, version
    // 12 adds feature flags, and version 14 puts it at 128 and adds game speed. Game speed also
    // needs major above 1, so version 15 with major 1 leaves it at 0.
    const Case cases[] = {
        {8, 2, 100, false, false, false}, {9, 1, 100, false, false, false}, {10, 2, 104, true, false, false},
        {11, 2, 112, true, false, false}, {12, 2, 120, true, true, false},  {13, 2, 124, true, true, false},
        {14, 2, 128, true, true, true},   {15, 1, 128, true, true, false},  // older rules: no game speed
        {17, 2, 128, true, true, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(tc.version) << " major " << tc.major);
        Header h;
        h.formatVersion = tc.version;
        h.majorVersion = tc.major;
        h.name = "Walls";
        h.configName = "";
        h.displayName = "Walls Deluxe";
        h.gameId = 77;
        h.lastInstanceId = 100123;
        h.lastTileId = 10000042;
        h.windowWidth = 800;
        h.windowHeight = 600;
        h.infoFlags = kInfoVsync | kInfoBorderless;
        // Sets bits in both the upper and the lower 32-bit half, so a read that keeps only one
        // half fails the comparison.
        h.featureFlags = 0x0200000000000004ull;
        h.roomOrder = {2, 0, 1};
        h.gameSpeed = 50.0f;
        h.identifier[0] = 0xAB;
        // Zeroed before every load so a version that does not read game speed is seen to leave it
        // at 0.
        g_GameSpeed = 0.0;
        LoadedGame game(WithHeader(h));
        ASSERT_TRUE(game.loaded);
        EXPECT_EQ(g_GameInfo.formatVersion, tc.version);
        EXPECT_EQ(g_GameInfo.roomOrderOffset, tc.roomOrderAt);
        EXPECT_STREQ(g_GameInfo.name, "Walls");
        EXPECT_STREQ(g_GameInfo.configName, "Default") << "no configuration name";
        EXPECT_EQ(g_GameInfo.gameId, 77u);
        EXPECT_EQ(g_GameInfo.lastInstanceId, 100123u);
        EXPECT_EQ(g_GameInfo.lastTileId, 10000042u);
        EXPECT_EQ(g_GameInfo.windowWidth, 800u);
        EXPECT_EQ(g_GameInfo.windowHeight, 600u);
        EXPECT_EQ(g_GameInfo.infoFlags, kInfoVsync | kInfoBorderless);
        EXPECT_EQ(g_GameIdentifier[0] & 0xFF, 0xABu);
        if (tc.displayName)
            EXPECT_STREQ(g_GameInfo.displayName, "Walls Deluxe");
        else
            EXPECT_EQ(g_GameInfo.displayName, nullptr);
        // When the version carries no feature flags, the walk leaves every bit set instead of
        // zero.
        EXPECT_EQ(g_GameInfo.featureFlags, tc.featureFlags ? 0x0200000000000004ull : ~0ull);
        EXPECT_EQ(g_GameInfo.roomCount, 3u);
        EXPECT_EQ(Header_RoomOrderAt(0), 2);
        EXPECT_EQ(Header_RoomOrderAt(2), 1);
        // Index 3 is one past the three written entries and answers -1.
        EXPECT_EQ(Header_RoomOrderAt(3), -1);
        EXPECT_EQ(g_NewerRules, tc.major > 1);
        EXPECT_EQ(g_NewFormatCode, tc.version >= 15);
        EXPECT_EQ(g_HeaderGeneration, 800);
        EXPECT_EQ(g_GameSpeed, tc.gameSpeed ? 50.0 : 0.0);
        // The header pointer must point into the loaded image at the GEN8 payload, so it stays
        // valid only while the LoadedGame lives.
        EXPECT_EQ(g_GameHeader, game.data() + game.PayloadOf("GEN8"));
    }
}

// The older tags load like GEN8 but set generation 700. With a default Header, the name reads back
// as "Game".
TEST_F(HeaderOptionsTest, OlderHeaderTagsSetGeneration700)
{
    for (const char* tag : {"GEN7", "GENL"}) {
        Header h;
        h.tag = tag;
        DataFile df;
        WriteHeader(df, h);
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded) << tag;
        EXPECT_EQ(g_HeaderGeneration, 700) << tag;
        EXPECT_STREQ(g_GameInfo.name, "Game");
    }
}

TEST_F(HeaderOptionsTest, InAWindowClearsTheFullscreenBitAndOption)
{
    Header h;
    h.infoFlags = kInfoFullscreen | kInfoVsync;
    Options o;
    o.flags |= kOptionFullscreen;
    DataFile df;
    WriteHeader(df, h);
    WriteOptions(df, o);
    std::vector<uint8_t> image = df.Build();
    {
        LoadedGame game(image);
        EXPECT_EQ(g_GameInfo.infoFlags, kInfoFullscreen | kInfoVsync);
        EXPECT_TRUE(g_Options.flags & kOptionFullscreen);
    }
    // With g_InAWindow set, loading clears the fullscreen bit in both the header info flags and
    // the options. Vsync is kept.
    g_InAWindow = true;
    LoadedGame game(image);
    EXPECT_EQ(g_GameInfo.infoFlags, uint32_t(kInfoVsync));
    EXPECT_FALSE(g_Options.flags & kOptionFullscreen);
}

TEST_F(HeaderOptionsTest, GameNameBecomesASafeSaveFolder)
{
    struct Case {
        const char* name;
        const char* folder;
    };
    // Path separators and ".." components are dropped. Names left as only dots or slashes fall
    // back to "Game", while "...x" keeps a single dot. An empty name stays empty.
    const Case cases[] = {
        {"Walls", "Walls"}, {"../../etc", "etc"}, {"a/b\\c", "abc"}, {"..", "Game"},
        {"/", "Game"},      {".", "Game"},        {"...x", ".x"},    {"", ""},
    };
    for (const Case& tc : cases) {
        Header h;
        h.name = tc.name;
        LoadedGame game(WithHeader(h));
        EXPECT_STREQ(Header_SaveName(), tc.folder) << tc.name;
    }
    Header h;
    // A 300-character name is cut to 200 characters.
    h.name = std::string(300, 'x');
    LoadedGame game(WithHeader(h));
    EXPECT_EQ(std::string(Header_SaveName()), std::string(200, 'x')) << "one path component stays short";
}

TEST_F(HeaderOptionsTest, NewerOptionLayout)
{
    Options o;
    // The writer's flags are 64-bit, but the walk keeps only the low word, so bit 40 is lost.
    o.flags = kOptionAudioGroups | kOptionFreezeInactive | kOptionErrorsFatal | (1ull << 40);
    o.value16 = 7;
    o.windowColour = 0x123456;
    o.value36 = 36;
    o.value40 = 40;
    o.text52 = "kept";
    o.flag56 = 0;
    // Constants starting with "@@" set globals and are dropped from the list. VersionMajor and
    // VersionMinor set globals and stay listed, which leaves three constants: Speed, VersionMajor
    // and VersionMinor.
    o.constants = {{"Speed", "3"},
                   {"@@SleepMargin", "2"},
                   {"VersionMajor", "4"},
                   {"@@DrawColour", "0xff00ff"},
                   {"VersionMinor", "11"}};
    DataFile df;
    WriteHeader(df, {});
    WriteOptions(df, o);
    LoadedGame game(df.Build());
    ASSERT_TRUE(game.loaded);
    EXPECT_EQ(g_Options.flags, uint32_t(kOptionAudioGroups | kOptionFreezeInactive | kOptionErrorsFatal))
        << "bits above 29 are not read";
    EXPECT_EQ(g_Options.value16, 7u);
    EXPECT_EQ(g_Options.windowColour, 0x123456u);
    EXPECT_EQ(g_Options.value36, 36u);
    EXPECT_EQ(g_Options.value40, 40u);
    EXPECT_STREQ(g_Options.text52, "kept");
    EXPECT_FALSE(g_Options.flag56);
    EXPECT_EQ(g_OptionSleepMargin, 2);
    EXPECT_TRUE(g_OptionHasDrawColour);
    EXPECT_EQ(g_OptionDrawColour, 0xFF00FFu);
    EXPECT_EQ(g_OptionVersionMajor, 4);
    EXPECT_EQ(g_OptionVersionMinor, 11);
    const char* name = nullptr;
    int32_t major = 0, minor = 0;
    // The overlay line pairs the game name with the version numbers taken from the constants.
    ASSERT_TRUE(Option_OverlayGameLine(&name, &major, &minor));
    EXPECT_STREQ(name, g_GameInfo.name);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 11);
    ASSERT_EQ(Option_ConstantCount(), 3);
    EXPECT_STREQ(Option_ConstantName(0), "Speed");
    EXPECT_STREQ(Option_ConstantValue(0), "3");
    EXPECT_STREQ(Option_ConstantName(1), "VersionMajor");
    EXPECT_STREQ(Option_ConstantName(2), "VersionMinor");
    EXPECT_EQ(Option_ConstantName(3), nullptr);
    // A negative index, like one past the end, answers nullptr.
    EXPECT_EQ(Option_ConstantValue(-1), nullptr);
}

TEST_F(HeaderOptionsTest, OlderOptionLayoutMapsOneWordPerFlag)
{
    // Every flag the older layout carries, each on its own, comes back as the same bit.
    const int bits[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23};
    // In the older layout each flag has its own word. The loop checks that each word maps back to
    // its own bit.
    for (int bit : bits) {
        Options o;
        o.olderLayout = true;
        o.flags = 1ull << bit;
        o.value16 = 5;
        o.windowColour = 0xABCDEF;
        o.value36 = 6;
        o.value40 = 8;
        o.text52 = "older";
        o.flag56 = 1;
        o.constants = {{"@@DrawColour", "0377"}};
        DataFile df;
        WriteHeader(df, {});
        WriteOptions(df, o);
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded);
        // Masks out the integer-bbox, sandbox-off and copy-on-write bits so that only the mapped
        // bit is compared.
        EXPECT_EQ(g_Options.flags & ~uint32_t(kOptionIntegerBBoxes | kOptionSandboxOff | kOptionCopyOnWrite), 1u << bit)
            << "bit " << bit;
        EXPECT_EQ(g_Options.value16, 5u);
        EXPECT_EQ(g_Options.windowColour, 0xABCDEFu);
        EXPECT_EQ(g_Options.value36, 6u);
        EXPECT_EQ(g_Options.value40, 8u);
        EXPECT_STREQ(g_Options.text52, "older");
        EXPECT_TRUE(g_Options.flag56);
        EXPECT_EQ(g_OptionDrawColour, 0377u) << "leading 0 is octal";
        // The only constant starts with "@@", so none are listed.
        EXPECT_EQ(Option_ConstantCount(), 0);
    }
}

TEST_F(HeaderOptionsTest, ResetKeepsSomeBitsAndLayoutVersion3ChangesNothing)
{
    // A game that turns on the kept bits, then a game with a layout-3 chunk.
    Options first;
    // The first game turns on three kept bits plus FreezeInactive, which is not kept.
    first.flags = kOptionAudioGroups | kOptionIntegerBBoxes | kOptionCopyOnWrite | kOptionFreezeInactive;
    first.constants = {{"Name", "x"}};
    DataFile a;
    WriteHeader(a, {});
    WriteOptions(a, first);
    {
        LoadedGame game(a.Build());
    }

    Options third;
    // The layout-3 chunk's own values are not applied: windowColour is written as 1 but reads back
    // as the default 0xFFFFFF.
    third.layoutVersion = 3;
    third.flags = 0;
    third.windowColour = 1;
    DataFile b;
    WriteHeader(b, {});
    WriteOptions(b, third);
    LoadedGame game(b.Build());
    ASSERT_TRUE(game.loaded);
    const uint32_t defaults = (1u << 4) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) |
        (1u << 16) | (1u << 18);
    // After the reset, flags hold the defaults plus the bits kept from the first game.
    // FreezeInactive is not among them.
    EXPECT_EQ(g_Options.flags, defaults | kOptionAudioGroups | kOptionIntegerBBoxes | kOptionCopyOnWrite);
    EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
    EXPECT_EQ(g_Options.value16, 100u);
    EXPECT_TRUE(g_Options.flag56);
    EXPECT_EQ(Option_ConstantCount(), 0);
    // The first game's constant and any sleep margin are forgotten, and -1 marks the margin as
    // unset.
    EXPECT_EQ(g_OptionSleepMargin, -1);
    // The kept bits outlive a load, and TearDown does not clear options, so this test clears them
    // itself.
    g_Options.flags = 0;
}

TEST_F(HeaderOptionsTest, LanguageTable)
{
    LanguageTable table;
    table.entries = {"hello", "bye"};
    table.languages = {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}};
    DataFile df;
    WriteHeader(df, {});
    WriteLanguages(df, table);
    {
        LoadedGame game(df.Build());
        ASSERT_TRUE(game.loaded);
        // A table with languages starts with language 0 current.
        EXPECT_EQ(Language_Current(), 0);
        ASSERT_EQ(Language_Count(), 2);
        ASSERT_EQ(Language_EntryCount(), 2);
        EXPECT_STREQ(Language_EntryName(1), "bye");
        EXPECT_STREQ(Language_Name(1), "Deutsch");
        EXPECT_STREQ(Language_Region(0), "GB");
        EXPECT_STREQ(Language_String(1, 1), "Tschuess");
        // An out-of-range language or entry index answers nullptr instead of reading past the
        // table.
        EXPECT_EQ(Language_String(2, 0), nullptr);
        EXPECT_EQ(Language_String(0, -1), nullptr);
    }
    EXPECT_EQ(Language_Count(), 0) << "unloading forgets the strings in the image";

    // Entries with no languages, or a language with no entries, both leave no current language and
    // a count of 0.
    for (const LanguageTable& empty : {LanguageTable{0, {"a"}, {}}, LanguageTable{0, {}, {{"English", "GB", {}}}}}) {
        DataFile e;
        WriteHeader(e, {});
        WriteLanguages(e, empty);
        LoadedGame game(e.Build());
        ASSERT_TRUE(game.loaded);
        EXPECT_EQ(Language_Current(), -1);
        EXPECT_EQ(Language_Count(), 0);
    }
}
