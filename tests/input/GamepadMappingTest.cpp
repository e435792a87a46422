// Controller mapping lines: the parser and writer, block parsing, the list and
// its lookup, the built-in table, the start-up sources, and the rearranging of
// a raw device's values.
#include "input/GamepadMapping.h"
#include "data/FileTestUtil.h"
#include "input/Gamepad.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row of the mapping grammar: a GUID, a name, then key:value fields naming a raw button (b),
// axis (a) or hat bit (h). It ends in a comma and has no newline, so it parses alone, and the
// writer's reordering of it is compared below.
const char* const kDs4Row =
    "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,"
    "leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,"
    "dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Windows,";

// Parses the line from a buffer of exactly its length, so that a read past
// its end is a read outside the allocation.
std::unique_ptr<GamepadMapping> Parse(const std::string& line)
{
    // No terminating null is copied, so the parser has only the length to stop it. An empty line
    // makes a zero-length allocation.
    std::unique_ptr<char[]> exact(new char[line.size()]);
    std::memcpy(exact.get(), line.data(), line.size());
    return Gamepad_ParseMapping(std::string_view(exact.get(), line.size()));
}

// Prints the slot's kind, index, mask and flags as space-separated decimals, the form the expected
// strings use. In the cases below, kind 0 is unset, 1 an axis, 2 a button and 3 a hat, and a mask
// of -1 goes with targets that name no hat bit.
std::string Target(const GamepadMapping& m, int32_t slot)
{
    const GamepadTarget& t = m.targets[slot];
    return std::to_string(t.kind) + " " + std::to_string(t.index) + " " + std::to_string(t.mask) + " " +
        std::to_string(t.flags);
}

// Walks the global list from its head through next. The tests show the newest record first, since
// each row read lands ahead of those before it.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next)
        names.push_back(m->name);
    return names;
}

// Turns the first 32 hex characters into 16 bytes held in a static buffer, so each call overwrites
// what the previous call returned. std::stoi throws on a pair that is not hex.
uint8_t* Guid(const char* hex)
{
    static uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return bytes;
}

const GamepadMapping* Find(const char* hex) { return Gamepad_FindMapping(Guid(hex)); }

class GamepadMappingTest : public ::testing::Test {
protected:
    // The mapping list is global, so each test frees it and the next one starts empty.
    void TearDown() override { Gamepad_FreeMappings(); }
    void Add(const std::string& text) { Gamepad_ParseMappings(text.data(), text.size()); }
};

TEST_F(GamepadMappingTest, LineGrammar)
{
    // line, slot, "kind index mask flags" of that slot
    struct Case {
        const char* line;
        int32_t slot;
        const char* target;
    } cases[] = {
        {"g,n,a:-a2~", GP_TARGET_A, "1 2 -1 6"},
        {"g,n,a:a12~", GP_TARGET_A, "1 12 -1 0"},
        {"g,n,a:+b3", GP_TARGET_A, "2 3 -1 1"},
        {"g,n,dpup:h0.4", GP_TARGET_DPUP, "3 0 4 0"},
        {"g,n,LeftX:a3", GP_TARGET_LEFTX, "1 3 -1 0"},           // keys in any case
        {"g,n,unknown:b1,back:b2", GP_TARGET_BACK, "2 2 -1 0"},  // an unknown key is skipped
        {"g,n,guide:,a:b2", GP_TARGET_GUIDE, "0 -1 -1 0"},       // an empty value too
        {"g,n,a:b1,junk,b:b2", GP_TARGET_B, "0 -1 -1 0"},        // a field without ':' ends the line
        {"g,n,a:b1,junk,b:b2", GP_TARGET_A, "2 1 -1 0"},
        {"g,n,dpup:h0.1,dpup:b11", GP_TARGET_DPUP, "2 11 1 0"},  // the later value holds (the mask stays)
        {"g,n,a:b1,a:z3", GP_TARGET_A, "2 1 -1 0"},              // unreadable: as it was
        {"g,n,a:b1,a:-z3", GP_TARGET_A, "2 1 -1 2"},             // ...with the sign's flags
        // Values that end early read only what is there.
        {"g,n,a:a", GP_TARGET_A, "1 0 -1 0"},
        {"g,n,a:-a", GP_TARGET_A, "1 0 -1 2"},
        {"g,n,dpup:h0", GP_TARGET_DPUP, "3 0 0 0"},
        {"g,n,dpup:h0.", GP_TARGET_DPUP, "3 0 0 0"},
        {"g,n,dpup:h", GP_TARGET_DPUP, "3 0 0 0"},
        {"g,n,a:-", GP_TARGET_A, "0 -1 -1 2"},
        // Numbers past the 32-bit range make the value unreadable.
        {"g,n,a:b2147483647", GP_TARGET_A, "2 2147483647 -1 0"},
        {"g,n,a:b2147483648", GP_TARGET_A, "0 -1 -1 0"},
        {"g,n,a:b99999999999999999999", GP_TARGET_A, "0 -1 -1 0"},
        {"g,n,dpup:h0.99999999999", GP_TARGET_DPUP, "0 -1 -1 0"},
    };
    // The flags follow from the cases: '+' gives 1, '-' gives 2 and a trailing '~' adds 4, so
    // "-a2~" reads flags 6. An unreadable value keeps the slot's earlier target but still takes
    // the sign's flags. A hat value with no '.' or no digits after it reads mask 0. The capture
    // holds the warnings printed for unreadable values.
    ConsoleCapture console;
    for (const Case& c : cases) {
        std::unique_ptr<GamepadMapping> m = Parse(c.line);
        ASSERT_NE(m, nullptr) << c.line;
        EXPECT_EQ(Target(*m, c.slot), c.target) << c.line;
        // A record parsed on its own is not marked owned, whereas records added to the list by
        // Gamepad_ParseMappings are.
        EXPECT_FALSE(m->owned);
    }
}

TEST_F(GamepadMappingTest, TheFirstTwoFieldsMakeTheRecordAndThePlatformItsOwnField)
{
    // With no platform field the writer still emits platform:Windows right after the name.
    std::unique_ptr<GamepadMapping> m = Parse("GUID,Name,");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guid, "GUID");
    EXPECT_EQ(m->name, "Name");
    EXPECT_EQ(m->ToString(), "GUID,Name,platform:Windows,");
    // Fewer than two commas yields no record at all.
    for (const char* line : {"GUID,Name", "GUID", ""})
        EXPECT_EQ(Parse(line), nullptr) << line;
    // Empty guid and name fields still form a record.
    EXPECT_EQ(Parse(",,")->ToString(), ",,platform:Windows,");

    // Platform values match regardless of case and are written back in one fixed spelling. An
    // unknown or empty value falls back to 0, written as Windows.
    const struct {
        const char* value;
        int32_t platform;
        const char* written;
    } platforms[] = {
        {"Windows", 0, "Windows"}, {"LINUX", 6, "linux"},   {"mac os x", 1, "Mac OS X"},
        {"Android", 4, "android"}, {"Amiga", 0, "Windows"}, {"", 0, "Windows"},
    };
    for (const auto& p : platforms) {
        m = Parse(std::string("g,n,platform:") + p.value + ",a:b0");
        EXPECT_EQ(m->platform, p.platform) << p.value;
        // The writer puts the platform right after the name and ends every field with a comma, so
        // the trailing a:b0 gains one.
        EXPECT_EQ(m->ToString(), std::string("g,n,platform:") + p.written + ",a:b0,") << p.value;
    }
}

TEST_F(GamepadMappingTest, AnUnreadableValueIsNamedWithoutALineEnd)
{
    ConsoleCapture console;
    // Only the unreadable values z3 and q are reported; b:b1 parses. These messages go to the
    // output channel and carry no newline, unlike the debug messages of block parsing.
    Parse("g,n,a:z3,b:b1,x:q");
    EXPECT_EQ(console.output.lines,
              (std::vector<std::string>{"Unable to parse gamepad mapping value - z3",
                                        "Unable to parse gamepad mapping value - q"}));
}

TEST_F(GamepadMappingTest, TheWriterListsTargetsInSlotOrderWithoutFlags)
{
    std::unique_ptr<GamepadMapping> m = Parse(kDs4Row);
    // Targets come out in slot order rather than the order given: a, b, x, y, the shoulders, the
    // triggers, guide, start, the sticks, the four pad directions, the four axes, and back last.
    EXPECT_EQ(m->ToString(),
              "4c05c405000000000000504944564944,Sony DualShock 4,platform:Windows,a:b1,b:b2,x:b0,y:b3,"
              "leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,guide:b12,start:b9,leftstick:b10,"
              "rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,"
              "righty:a5,back:b13,");
    // The '+' and '-' prefixes and the '~' suffix are dropped on writing, so flags do not survive
    // a round trip.
    EXPECT_EQ(Parse("g,n,platform:linux,back:+a1~,dpup:-h1.8")->ToString(), "g,n,platform:linux,dpup:h1.8,back:a1,");
    // What the writer wrote reads back the same.
    EXPECT_EQ(Parse(m->ToString())->ToString(), m->ToString());
}

TEST_F(GamepadMappingTest, BlocksSplitAtLineBreakRunsAndSkipComments)
{
    ConsoleCapture console;
    // The text mixes a comment line, blank lines and \r\n runs between records. "BBBB,Two," has
    // its two commas and counts, while "bad line" has none.
    const std::string text =
        "\n# a comment, two commas, no record\r\n\r\nAAAA,One,a:b0\r\n\n\rBBBB,Two,\nbad line\nCCCC,Three,b:b1";
    // The count is of records added. The comment line is skipped without a debug message.
    EXPECT_EQ(Gamepad_ParseMappings(text.data(), text.size()), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Three", "Two", "One"}));
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next)
        EXPECT_TRUE(m->owned);
    // Only the very first line can be empty.
    EXPECT_EQ(console.debug.lines,
              (std::vector<std::string>{"Unable to parse mapping string - \n",
                                        "Unable to parse mapping string - bad line\n"}));
    // An empty block and a null pointer with a nonzero size both add nothing.
    EXPECT_EQ(Gamepad_ParseMappings("", 0), 0);
    EXPECT_EQ(Gamepad_ParseMappings(nullptr, 5), 0);
}

TEST_F(GamepadMappingTest, LookupTakesTheNewestRowOfTheRunningPlatform)
{
    // The first two rows share a GUID written in lower and upper case. The third matches it too
    // but names another platform. The fourth GUID is too short to match 16 bytes.
    Add("0a0b0c0d000000000000504944564944,Old,a:b0\n"
        "0A0B0C0D000000000000504944564944,New,a:b1\n"
        "0a0b0c0d000000000000504944564944,Elsewhere,platform:linux,a:b2\n"
        "1111,Short,a:b0\n");
    const GamepadMapping* m = Find("0a0b0c0d000000000000504944564944");
    ASSERT_NE(m, nullptr);
    // GUID text compares regardless of case. Of the two Windows rows the newer one wins, even
    // though the Linux row came later still.
    EXPECT_EQ(m->name, "New");
    EXPECT_EQ(Find("0a0b0c0d000000000000504944564945"), nullptr);

    Add("5e040000000000000000504944564944,Penguin,platform:Linux,a:b0\n");
    EXPECT_EQ(Find("5e040000000000000000504944564944"), nullptr);
    // Each of the 16 bytes is written as two lowercase hex digits, including 0xff, 0x7f and 0x80.
    EXPECT_EQ(Gamepad_GuidText(Guid("00ff7f80000000000000504944564944")), "00ff7f80000000000000504944564944");
}

TEST_F(GamepadMappingTest, TheBuiltInTable)
{
    const std::string_view text = Gamepad_BuiltinMappingText();
    // The table is a text block that starts with a comment line and ends in a newline, so it feeds
    // Gamepad_ParseMappings as a file would.
    EXPECT_EQ(text.substr(0, 19), "# Windows - DINPUT\n");
    EXPECT_NE(text.find(std::string(kDs4Row) + "\n"), std::string_view::npos);
    EXPECT_EQ(text.back(), '\n');

    ConsoleCapture console;
    // All 47 rows parse without any debug or output message.
    EXPECT_EQ(Gamepad_ParseMappings(text.data(), text.size()), 47);
    EXPECT_TRUE(console.debug.lines.empty());
    EXPECT_TRUE(console.output.lines.empty());
    std::vector<std::string> names = Names();
    // The list is newest first, so the front name comes from the table's last row and Acme from
    // its first.
    EXPECT_EQ(names.front(), "Nintendo Switch Pro Controller");
    EXPECT_EQ(names.back(), "Acme");
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next) {
        EXPECT_EQ(m->platform, GP_PLATFORM_WINDOWS) << m->name;
        EXPECT_EQ(m->guid.size(), 32u) << m->name;
        EXPECT_EQ(m->guid.substr(20), "504944564944") << m->name;
    }

    // Repeated GUIDs: the later rows win.
    EXPECT_EQ(Find("ff113133000000000000504944564944")->name, "Gembird JPD-DualForce");
    EXPECT_EQ(Find("79000600000000000000504944564944")->name, "NGS Phantom");
    EXPECT_EQ(Find("4c05c405000000000000504944564944")->name, "Sony DualShock 4");

    // Returns the first match in list order, which is the newest row with that name.
    const auto byName = [](const char* name) -> const GamepadMapping* {
        for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next)
            if (m->name == name) return m;
        return nullptr;
    };
    // A key given twice: the pad directions on hat 0, then on buttons.
    EXPECT_EQ(Target(*byName("Mayflash Wii Classic Controller"), GP_TARGET_DPUP), "2 11 1 0");
    EXPECT_EQ(Target(*byName("GameStop Gamepad"), GP_TARGET_GUIDE), "0 -1 -1 0");
    // These rows' pad-down value reads as a hat with mask 0, the result a hat value cut short
    // gives in the grammar cases.
    EXPECT_EQ(Target(*byName("NYKO AIRFLO"), GP_TARGET_DPDOWN), "3 0 0 0");
    EXPECT_EQ(Target(*byName("PowerA Pro Ex"), GP_TARGET_DPDOWN), "3 0 0 0");
    const GamepadMapping* cube = byName("Mayflash GameCube Controller Adapter");
    for (int32_t slot : {GP_TARGET_X, GP_TARGET_BACK, GP_TARGET_GUIDE, GP_TARGET_LEFTSTICK, GP_TARGET_RIGHTSTICK})
        EXPECT_EQ(Target(*cube, slot), "2 0 -1 0") << slot;
    EXPECT_NE(text.find("OUYA Controller,platform:Windows,"), std::string_view::npos);
}

TEST_F(GamepadMappingTest, TheDualShockRowRearrangesRawValues)
{
    std::unique_ptr<GamepadMapping> ds4 = Parse(kDs4Row);
    // Raw buttons 1, 6 and 8 are pressed.
    std::vector<float> buttons(14), axes = {0.25f, -0.5f, 0.75f, 1.0f, -1.0f, 0.125f};
    for (int i = 0; i < 14; ++i)
        buttons[i] = i == 6 || i == 8 || i == 1 ? 1.0f : 0.0f;
    // Hat value 3 sets bits 1 and 2, which the row names as dpup (h0.1) and dpright (h0.2).
    const std::vector<int32_t> hats = {3};  // up and right
    // The mapped slots are filled from the row's targets, then the raw values that no target of
    // that kind named are appended in raw order.
    GamepadMappedValues v = Gamepad_MapValues(*ds4, axes, buttons, hats);

    // 17 mapped buttons, then raw b6, b7, b8 which no button target names.
    ASSERT_EQ(v.buttons.size(), 20u);
    EXPECT_EQ(v.buttons[GP_TARGET_A], 1.0f);             // b1
    EXPECT_EQ(v.buttons[GP_TARGET_LEFTTRIGGER], 1.0f);   // a3 at 1.0
    EXPECT_EQ(v.buttons[GP_TARGET_RIGHTTRIGGER], 0.0f);  // a4 at rest
    EXPECT_EQ(v.buttons[12], 1.0f);                      // dpup: hat bit 1
    EXPECT_EQ(v.buttons[13], 0.0f);                      // dpdown
    EXPECT_EQ(v.buttons[14], 0.0f);                      // dpleft
    EXPECT_EQ(v.buttons[15], 1.0f);                      // dpright
    // The row names b0 to b5 and b9 to b13, so b6, b7 and b8 follow, reading 1, 0 and 1.
    EXPECT_EQ(std::vector<float>(v.buttons.begin() + 17, v.buttons.end()), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    // 4 mapped axes, then raw a3 and a4 which only trigger targets used.
    EXPECT_EQ(v.axes, (std::vector<float>{0.25f, -0.5f, 0.75f, 0.125f, 1.0f, -1.0f}));

    axes[3] = -1.0f;
    // A trigger axis at -1 reads 0, just as a4 at -1 did above, while a3 at 1 read 1.
    EXPECT_EQ(Gamepad_MapValues(*ds4, axes, buttons, hats).buttons[GP_TARGET_LEFTTRIGGER], 0.0f);
}

TEST_F(GamepadMappingTest, TargetsOutsideTheDeviceReadZeroAndUseNothing)
{
    std::unique_ptr<GamepadMapping> m =
        Parse("g,n,a:b40,b:b-1,x:a9,y:h3.1,leftx:a7,lefty:b30,rightx:h1.1,righty:b0,start:h0.-1");
    const std::vector<float> buttons = {1.0f, 1.0f}, axes = {0.5f};
    // Among the 17 mapped buttons, the one 1 sits at index 9, start's slot, where h0.-1 meets hat
    // 0's value 4. The last two entries are raw b0 and b1, which no button target used.
    GamepadMappedValues v = Gamepad_MapValues(*m, axes, buttons, {4});
    EXPECT_EQ(v.buttons, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    // A button target of an axis reads the button without using it.
    EXPECT_EQ(v.axes, (std::vector<float>{0, 0, 0, 1, 0.5f}));
}

class GamepadMappingSourcesTest : public filetest::SandboxTest {
protected:
    void SetUp() override
    {
        filetest::SandboxTest::SetUp();
        // Clears SDL_GAMECONTROLLERCONFIG through the scope object so rows from the test run's own
        // environment do not reach the list.
        env.Set("SDL_GAMECONTROLLERCONFIG", nullptr);
    }
    void TearDown() override
    {
        // Frees the global list before the sandbox is taken down.
        Gamepad_FreeMappings();
        filetest::SandboxTest::TearDown();
    }
    kiln::test::EnvScope env;
};

TEST_F(GamepadMappingSourcesTest, FileAndVariableRowsComeBeforeTheBuiltInOnes)
{
    // Save and Game each hold a gamecontrollerdb.txt. Only the Save copy is read: the count below
    // leaves room for 2 file rows and 2 variable rows beside the 47 built-ins, and Bundle Pad is
    // absent.
    filetest::Put(Save("gamecontrollerdb.txt"),
                  "# file\n4c05c405000000000000504944564944,File Pad,a:b7\n2222,Second File Pad,\n");
    filetest::Put(Game("gamecontrollerdb.txt"), "3333,Bundle Pad,\n");
    env.Set("SDL_GAMECONTROLLERCONFIG", "4444,Variable Pad,\n5555,Variable Pad Two,a:b1");
    ConsoleCapture console;
    Gamepad_LoadMappingSources();
    std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 47u + 4u);
    // Variable rows come first, then file rows, then the built-ins, each newest first. Since new
    // rows land in front, the built-ins were read first and the variable last.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"Variable Pad Two", "Variable Pad", "Second File Pad", "File Pad",
                                        "Nintendo Switch Pro Controller"}));
    // The file's row for this GUID is newer than the built-in DualShock row, so lookup takes it.
    EXPECT_EQ(Find("4c05c405000000000000504944564944")->name, "File Pad");
    EXPECT_TRUE(console.debug.lines.empty());

    // Loading again starts from an empty list.
    Gamepad_LoadMappingSources();
    EXPECT_EQ(Names().size(), 51u);
}

TEST_F(GamepadMappingSourcesTest, TheBundleServesWhenTheSaveAreaLacksTheFile)
{
    // With neither area holding pads.txt nothing is added. Once Game holds it both rows are read,
    // so the file falls back to the bundle.
    EXPECT_EQ(Gamepad_LoadMappingFile("pads.txt"), 0);
    filetest::Put(Game("pads.txt"), "1,Bundle One,\r\n2,Bundle Two,\r\n");
    EXPECT_EQ(Gamepad_LoadMappingFile("pads.txt"), 2);
    ConsoleCapture console;
    Gamepad_LoadMappingSources();
    // Loading the sources empties the list first and does not read pads.txt, so only the built-ins
    // remain.
    EXPECT_EQ(Names().size(), 47u);
    EXPECT_TRUE(console.debug.lines.empty() && console.output.lines.empty());
    filetest::Put(Game("gamecontrollerdb.txt"), "3,Bundle Three,\n");
    Gamepad_LoadMappingSources();
    // The bundle's gamecontrollerdb.txt is read when the Save area has none, and its row lands in
    // front of the built-ins.
    EXPECT_EQ(Names().front(), "Bundle Three");
}

TEST_F(GamepadMappingSourcesTest, AMutatedLineAddsNothingAndLeavesTheListAsItWas)
{
    // Loads the built-ins so a snapshot of the list can be compared after the bad lines.
    Gamepad_LoadMappingSources();
    std::string before;
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next)
        before += m->ToString() + "\n";
    const std::string row(kDs4Row);
    ConsoleCapture console;
    // Every cut of the row short of its second comma makes no record.
    const size_t second = row.find(',', row.find(',') + 1);
    for (size_t cut = 0; cut < second; ++cut) {
        const std::string line = row.substr(0, cut);
        EXPECT_EQ(Gamepad_ParseMappings(line.data(), line.size()), 0) << line;
    }
    std::string after;
    for (const GamepadMapping* m = Gamepad_FirstMapping(); m != nullptr; m = m->next)
        after += m->ToString() + "\n";
    EXPECT_EQ(after, before);
    // Each nonempty cut logs one debug message with a newline added; the empty cut logs none,
    // giving second-1 messages.
    EXPECT_EQ(console.debug.lines.size(), second - 1);  // the empty cut is no line at all
    EXPECT_EQ(console.debug.lines.back(), "Unable to parse mapping string - " + row.substr(0, second - 1) + "\n");
}

}  // namespace
