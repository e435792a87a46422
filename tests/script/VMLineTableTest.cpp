#include "script/vm/VMLineTable.h"
#include "support/Repeated.h"
#include "core/MemoryManager.h"
#include "script/ErrStreamConsole.h"
#include "script/vm/VMBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line table over entries held by the test.
class LineTable {
public:
    explicit LineTable(std::vector<VMLineEntry> entries) : m_entries(std::move(entries))
    {
        buffer.code = reinterpret_cast<uint8_t*>(m_entries.data());
        buffer.length = static_cast<int32_t>(m_entries.size() * sizeof(VMLineEntry));
    }
    VMBuffer buffer;

private:
    std::vector<VMLineEntry> m_entries;
};

// Line number and directive name at a code-point position of a source.
struct Located {
    int32_t line;
    std::string name;
};

Located LineAt(const char* source, int32_t position)
{
    VMLineEntry entry{0, position};
    char* name = nullptr;
    Located located{VM_GetLineNumber(&entry, source, &name), name != nullptr ? name : ""};
    MemoryManager::Free(name);
    return located;
}

std::string TextAt(const char* source, int32_t position)
{
    VMLineEntry entry{0, position};
    return VM_GetSourceLineText(&entry, source);
}

TEST(VMLineTableTest, FindsTheLastEntryAtOrBelowTheOffset)
{
    LineTable table({{8, 0}, {20, 5}, {20, 7}, {40, 9}});
    EXPECT_EQ(VM_FindLineEntry(&table.buffer, 7), nullptr);  // before the first entry
    EXPECT_EQ(VM_FindLineEntry(&table.buffer, 8)->position, 0);
    EXPECT_EQ(VM_FindLineEntry(&table.buffer, 19)->position, 0);
    EXPECT_EQ(VM_FindLineEntry(&table.buffer, 20)->position, 7);
    EXPECT_EQ(VM_FindLineEntry(&table.buffer, 39)->position, 7);
    EXPECT_EQ(VM_FindLineEntry(&table.buffer, 1000)->position, 9);
    EXPECT_EQ(VM_FindLineEntry(nullptr, 8), nullptr);
    LineTable empty({});
    EXPECT_EQ(VM_FindLineEntry(&empty.buffer, 8), nullptr);

    // No entry: no line and no text.
    const VMLineEntry* none = VM_FindLineEntry(&table.buffer, 0);
    EXPECT_EQ(VM_GetLineNumber(none, "a\nb", nullptr), -1);
    EXPECT_STREQ(VM_GetSourceLineText(none, "a\nb"), "<unknown source line>");
    VMLineEntry entry{0, 0};
    EXPECT_EQ(VM_GetLineNumber(&entry, nullptr, nullptr), -1);
    EXPECT_STREQ(VM_GetSourceLineText(&entry, nullptr), "<unknown source line>");
}

TEST(VMLineTableTest, LinesOfAPlainSource)
{
    static const char kSource[] = "var a = 1;\nvar b = 2;\nreturn a + b;";
    EXPECT_EQ(LineAt(kSource, 0).line, 1);
    EXPECT_EQ(LineAt(kSource, 9).line, 1);
    EXPECT_EQ(LineAt(kSource, 11).line, 2);
    EXPECT_EQ(LineAt(kSource, 20).line, 2);
    EXPECT_EQ(LineAt(kSource, 22).line, 3);
    EXPECT_EQ(LineAt(kSource, 34).line, 3);
    EXPECT_EQ(LineAt(kSource, 35).line, -1);  // the end of the text
    EXPECT_EQ(LineAt(kSource, 11).name, "");
    EXPECT_EQ(TextAt(kSource, 0), "var a = 1;");
    EXPECT_EQ(TextAt(kSource, 15), "var b = 2;");
    EXPECT_EQ(TextAt(kSource, 30), "return a + b;");
    EXPECT_EQ(TextAt(kSource, 500), "return a + b;");  // held at the last code point
}

TEST(VMLineTableTest, PositionsCountCodePoints)
{
    static const char kSource[] = "s = \"\xc3\xa9\xe2\x82\xac\";\nt = 1;";  // é and € are one position each
    EXPECT_EQ(LineAt(kSource, 8).line, 1);
    EXPECT_EQ(LineAt(kSource, 9).line, 2);  // the newline (code point 9) opens the next line's element
    EXPECT_EQ(LineAt(kSource, 10).line, 2);
    EXPECT_EQ(TextAt(kSource, 3), "s = \"\xc3\xa9\xe2\x82\xac\";");
    EXPECT_EQ(TextAt(kSource, 11), "t = 1;");
}

TEST(VMLineTableTest, LineDirectivesNameAndRenumber)
{
    // A directive directly after the newline, and one a character further in.
    static const char kSource[] = "a = 1;\n#line Scripts 10\nb = 2;\nc = 3;\n #line Other 40\nd = 4;";
    EXPECT_EQ(LineAt(kSource, 0).line, 1);
    EXPECT_EQ(LineAt(kSource, 0).name, "");
    Located directive = LineAt(kSource, 8);
    EXPECT_EQ(directive.line, 10);
    EXPECT_EQ(directive.name, "Scripts");
    Located next = LineAt(kSource, 26);
    EXPECT_EQ(next.line, 11);
    EXPECT_EQ(next.name, "Scripts");
    EXPECT_EQ(LineAt(kSource, 33).line, 12);
    Located other = LineAt(kSource, 55);
    EXPECT_EQ(other.line, 41);
    EXPECT_EQ(other.name, "Other");
    EXPECT_EQ(TextAt(kSource, 26), "b = 2;");

    // A text that is not a directive changes nothing.
    static const char kPlain[] = "x\n#lines 5\ny";
    EXPECT_EQ(LineAt(kPlain, 3).line, 2);
    EXPECT_EQ(LineAt(kPlain, 11).line, 3);
    EXPECT_EQ(LineAt(kPlain, 11).name, "");
}

TEST(VMLineTableTest, LineMapsAreBuiltOncePerText)
{
    VM_FreeLineMaps();  // texts of earlier tests may have left their addresses behind
    static const char kSource[] = "one\ntwo\nthree";
    const VM_LineMap* map = VM_BuildLineMap(kSource);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(VM_BuildLineMap(kSource), map);
    ASSERT_EQ(map->count, 4);  // the first element, one per newline, the last
    EXPECT_EQ(map->elements[1].position, 3);
    EXPECT_EQ(map->elements[1].line, 2);
    EXPECT_EQ(map->elements[3].position, 13);
    EXPECT_EQ(map->elements[3].name, nullptr);
    // Many texts: the cache grows and still finds each one.
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back(std::string(static_cast<size_t>(i % 7), '\n') + "x");
    for (const std::string& text : texts)
        EXPECT_NE(VM_BuildLineMap(text.c_str()), nullptr);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(VM_BuildLineMap(texts[i].c_str())->count, static_cast<int32_t>(i % 7) + 2);
    VM_FreeLineMaps();
    EXPECT_EQ(LineAt(kSource, 5).line, 2);  // rebuilt after being forgotten
}

TEST(VMLineTableTest, LongLinesAreCutAt255Bytes)
{
    std::string source = "first\n" + std::string(300, 'x') + "\nlast";
    std::string text = TextAt(source.c_str(), 10);
    EXPECT_EQ(text, std::string(255, 'x'));
    // A code point that would not fit whole is left out.
    std::string wide = kiln::test::Repeated(254, 'y', "\xe2\x82\xac" "z");
    EXPECT_EQ(TextAt(wide.c_str(), 0), std::string(254, 'y'));
}

TEST(VMLineTableTest, ErrorLocationLines)
{
    static const char kSource[] = "a = 1;\n#line obj_player_Step 7\nb = c;";
    LineTable table({{0, 0}, {12, 8}, {24, 31}});
    TErrStreamConsole report;
    VM_WriteErrorLocation(&report, "ksn_Object_Step", &table.buffer, kSource, 4);
    VM_WriteErrorLocation(&report, "ksn_Object_Step", &table.buffer, kSource, 30);
    VM_WriteErrorLocation(&report, "ksn_Script_f", nullptr, nullptr, 30);
    EXPECT_STREQ(report.GetText(),
                 " at ksn_Object_Step (line 1) - a = 1;\n"
                 " at obj_player_Step (line 8) - b = c;\n"
                 "at ksn_Script_f\n");
}

}  // namespace
