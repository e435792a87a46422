// INI documents: the parser's rules, what serialising writes and when, the
// refused writes, the open document of the ini_* builtins, and damaged texts.
#include "data/IniFile.h"
#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace filetest;

namespace {

// The document's sections and keys as "[s]k=v;k=v|[s]..." in list order.
std::string Shape(const IniFile& ini)
{
    // Sections are joined by '|' and keys by ';'. An empty document therefore gives "", and a
    // section without keys gives only "[name]".
    std::string out;
    for (const IniFile::Section& s : ini.Sections()) {
        if (!out.empty()) out += '|';
        out += "[" + s.name + "]";
        bool first = true;
        for (const IniFile::Key& k : s.keys) {
            out += (first ? "" : ";") + k.name + "=" + k.value;
            first = false;
        }
    }
    return out;
}

// Parses into a fresh document, so each case sees the whole result as one string.
std::string Parsed(const std::string& text)
{
    IniFile ini;
    ini.SetText(text.data(), text.size());
    return Shape(ini);
}

TEST(IniParseTest, TextsParseAsTheGameExpects)
{
    struct Case {
        const char* text;
        const char* shape;
    };
    // Shape lists later keys and later sections first, so y comes before x. A repeated section
    // name makes a second section instead of merging, spaces around '=' are trimmed, and a line
    // without '=' becomes the front of the next key's name.
    const Case cases[] = {
        {"[a]\r\nx = 1 ; c\r\ny='two words  '\r\n", "[a]y=two words  ;x=1"},
        {"[s]\nk=\nm=2\n", "[s]m=2"},  // k's value would start on the next line: dropped
        {"before=lost\n[s]\nk=v\n", "[s]k=v"},
        {"no sections at all\nk=v\n", ""},
        {"[s]\nk=v\n[abc", "[s]k=v"},  // an unclosed section ends the parse
        {"[s]\n; a comment\nkey=1\n", "[s]key=1"},
        {"[s]\n# another\r\nkey=1", "[s]key=1"},
        {"[s]\nq=\"quoted ; not a comment\" trailing\nr=plain # comment\n", "[s]r=plain;q=quoted ; not a comment"},
        {"[s]\nunclosed=\"runs to the line end\nnext=1\n", "[s]next=1;unclosed=runs to the line end"},
        {"[one]\na=1\n[two]\nb=2\n[one]\nc=3\n", "[one]c=3|[two]b=2|[one]a=1"},
        {"[s]\nline without equals\nk=v\n", "[s]line without equals\nk=v"},
        {"[s]\nname ;=v\n", "[s]name=v"},
        {"[]\n=x\n", "[]=x"},
        {"[]\n=\n", "[]"},
        {"\xEF\xBB\xBF[bom]\nk=v", "[bom]k=v"},
        {"[s]\nk=v\ntrailing", "[s]k=v"},
        {"[s]\nx=1\ty\t \n", "[s]x=1\ty"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parsed(c.text), c.shape) << c.text;
}

// Section names are compared with case, so [S] is a section of its own. LineCount gives 7, one per
// line of the text, although fewer keys are kept.
TEST(IniParseTest, LookupsTakeTheLastOccurrenceAndAreCaseSensitive)
{
    IniFile ini;
    const std::string text = "[s]\nk=first\nk=second\n[S]\nk=upper\n[s]\nj=other\n";
    ini.SetText(text.data(), text.size());
    EXPECT_STREQ(ini.ReadString("s", "j", "d"), "other");
    EXPECT_STREQ(ini.ReadString("s", "k", "d"), "d");  // only the later [s] is seen
    EXPECT_STREQ(ini.ReadString("S", "k", "d"), "upper");
    EXPECT_EQ(ini.FindSection("missing"), nullptr);
    EXPECT_EQ(ini.LineCount(), 7);
}

TEST(IniParseTest, WritesChangeTheDocumentAndRefuseLineBreaks)
{
    IniFile ini;
    // Rewriting normal changes its value in place. Each new key and section goes to the front,
    // hence [other] before [score] and hard before normal.
    EXPECT_TRUE(ini.WriteKey("score", "normal", "10"));
    EXPECT_TRUE(ini.WriteKey("score", "hard", "20"));
    EXPECT_TRUE(ini.WriteKey("score", "normal", "15"));
    // A null value is stored as an empty one.
    EXPECT_TRUE(ini.WriteKey("other", "k", nullptr));
    // Null names are refused, as is any CR or LF in a section, key or value, so a value cannot
    // start a new line of the text.
    EXPECT_FALSE(ini.WriteKey(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteKey("s", nullptr, "v"));
    EXPECT_FALSE(ini.WriteKey("score", "evil", "1\r\n[injected]\r\nx=\"2"));
    EXPECT_FALSE(ini.WriteKey("score", "ev\nil", "1"));
    EXPECT_FALSE(ini.WriteKey("sco\rre", "k", "1"));
    // The write reports success, yet the Shape below holds no SYSTEM_COMMAND section.
    EXPECT_TRUE(ini.WriteKey("SYSTEM_COMMAND", "anything", "else"));
    EXPECT_EQ(Shape(ini), "[other]k=|[score]hard=20;normal=15");
    // Serialise puts each value in double quotes and ends every line with CR LF; an empty value
    // becomes a pair of quotes.
    EXPECT_EQ(ini.Serialise(), "[other]\r\nk=\"\"\r\n[score]\r\nhard=\"20\"\r\nnormal=\"15\"\r\n");

    // Deleting a key or section that is not there reports false.
    EXPECT_FALSE(ini.DeleteKey("score", "none"));
    EXPECT_TRUE(ini.DeleteKey("score", "hard"));
    EXPECT_FALSE(ini.DeleteSection("none"));
    EXPECT_TRUE(ini.DeleteSection("other"));
    EXPECT_EQ(Shape(ini), "[score]normal=15");
}

TEST(IniParseTest, WhatAWriteStoresReadsBackFromTheText)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* line;  // the key's line in the text; null: the write is refused
    };
    // Values go in double quotes unless they hold one, then in single quotes, and bare when they
    // hold both. A bare value is refused when it has leading or trailing spaces or a ' ; ' that
    // would read as a comment. Key names may hold ';', '#' and '[' inside, but never '=', and they
    // may not start or end with spaces, tabs, ';', '#' or '['. Section names may not hold ']'.
    const Case cases[] = {
        {"s", "k", "plain", "k=\"plain\""},
        {"s", "", "empty name", "=\"empty name\""},
        {"", "k", "empty section", "k=\"empty section\""},
        {"s", "k", "", "k=\"\""},
        {"s", "k", "  ; # kept  ", "k=\"  ; # kept  \""},
        {"s", "k", "it's", "k=\"it's\""},
        {"s", "k", "say \"hi\"", "k='say \"hi\"'"},
        {"s", "k", "{\"who\":\"O'Brien\"}", "k={\"who\":\"O'Brien\"}"},
        {"s", "a ;b[c#d", "inner", "a ;b[c#d=\"inner\""},
        {" my [sec ", "k", "v", "k=\"v\""},
        {"s", "a=b", "v", nullptr},
        {"s", " k", "v", nullptr},
        {"s", "k\t", "v", nullptr},
        {"s", "k;", "v", nullptr},
        {"s", "#k", "v", nullptr},
        {"s", ";k", "v", nullptr},
        {"s", "[k", "v", nullptr},
        {"s]x", "k", "v", nullptr},
        {"s", "k", "\"both' ; comment", nullptr},
        {"s", "k", "both\"' ; comment", nullptr},
        {"s", "k", " both\"'", nullptr},
        {"s", "k", "both\"' ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key + " / " + c.value);
        IniFile ini;
        const bool written = ini.WriteKey(c.section, c.key, c.value);
        // A refused write must leave the document untouched, so Serialise gives an empty text.
        ASSERT_EQ(written, c.line != nullptr);
        const std::string text = ini.Serialise();
        if (!written) {
            EXPECT_EQ(text, "");
            continue;
        }
        // One section and one key give exactly this text, and parsing it again must rebuild the
        // same Shape.
        EXPECT_EQ(text, "[" + std::string(c.section) + "]\r\n" + c.line + "\r\n");
        IniFile again;
        again.SetText(text.data(), text.size());
        EXPECT_EQ(Shape(again), Shape(ini));
    }
}

using IniFileTest = FileBuiltinsTest;

TEST_F(IniFileTest, DocumentsAreReadFromEitherPlaceAndWrittenBackReversedWhenClosed)
{
    Put(Game("settings.ini"), "[video]\r\nwidth=640\r\nheight = 480\r\n[audio]\r\nvolume=0.5\r\n");
    // The file is read from the game directory because the save area holds no copy yet.
    Call("ini_open", {"settings.ini"});
    EXPECT_EQ(Number("ini_read_real", {"video", "height", 0}), 480);
    EXPECT_EQ(Text("ini_read_string", {"audio", "volume", ""}), "0.5");
    // Closing returns the serialised text, which lists sections and keys in the reverse of the
    // file's order.
    EXPECT_EQ(Text("ini_close"), "[audio]\r\nvolume=\"0.5\"\r\n[video]\r\nheight=\"480\"\r\nwidth=\"640\"\r\n");
    EXPECT_EQ(Get(Save("settings.ini")), "<missing>");  // nothing changed, nothing written

    Call("ini_open", {"settings.ini"});
    // ini_write_real stores the number with six decimals and adds the new section at the front.
    Call("ini_write_real", {"score", "hard", 1500});
    Call("ini_open", {"other.ini"});  // replacing the document writes it
    EXPECT_EQ(Get(Save("settings.ini")),
              "[score]\r\nhard=\"1500.000000\"\r\n[audio]\r\nvolume=\"0.5\"\r\n[video]\r\nheight=\"480\"\r\n"
              "width=\"640\"\r\n");
    // The game directory's copy is left as it was; only the save area receives the write.
    EXPECT_EQ(Get(Game("settings.ini")).substr(0, 7), "[video]");
    // From now on the save area's copy is the one read.
    Call("ini_open", {"settings.ini"});
    EXPECT_EQ(Number("ini_read_real", {"score", "hard", 0}), 1500);
    EXPECT_EQ(Number("ini_key_exists", {"score", "hard"}), 1);
    // Section names compare with case, so Score is not score.
    EXPECT_EQ(Number("ini_section_exists", {"Score"}), 0);
}

TEST_F(IniFileTest, ReadsConvertValuesAndDefaults)
{
    // ini_read_real takes the leading number after any spaces and ignores the rest. It gives 0
    // when no number leads and uses the default only for a missing key. ini_read_string turns a
    // numeric default into text, 42 as "42" and 2.5 as "2.50", but returns a present value
    // unconverted.
    Call("ini_open_from_string", {"[s]\nnum=12abc\ntext=abc\nspaced=   -3.5e2x\n"});
    EXPECT_EQ(Number("ini_read_real", {"s", "num", 7}), 12);
    EXPECT_EQ(Number("ini_read_real", {"s", "text", 7}), 0);
    EXPECT_EQ(Number("ini_read_real", {"s", "spaced", 7}), -350);
    EXPECT_EQ(Number("ini_read_real", {"s", "missing", 7}), 7);
    EXPECT_EQ(Text("ini_read_string", {"s", "missing", 42}), "42");
    EXPECT_EQ(Text("ini_read_string", {"s", "missing", 2.5}), "2.50");
    EXPECT_EQ(Text("ini_read_string", {"s", "missing", "dflt"}), "dflt");
    EXPECT_EQ(Text("ini_read_string", {"s", "num", "dflt"}), "12abc");
}

TEST_F(IniFileTest, DocumentsFromStringsAreNeverWritten)
{
    // Closing a document opened from a string returns its text without writing any file. A second
    // close then finds none open and returns "".
    Call("ini_open_from_string", {"[s]\nk=v"});
    Call("ini_write_string", {"s", "n", 5});
    EXPECT_EQ(Text("ini_close"), "[s]\r\nn=\"5\"\r\nk=\"v\"\r\n");
    EXPECT_EQ(Text("ini_close"), "");
    // An undefined source opens nothing, as the empty close after it shows.
    Call("ini_open_from_string", {Arg::Undefined()});
    EXPECT_EQ(Text("ini_close"), "");
    Call("ini_open", {""});  // does nothing: still none open
    EXPECT_EQ(Text("ini_close"), "");
}

TEST_F(IniFileTest, TheFlushCommandWritesAtOnceAndStoresNothing)
{
    Call("ini_open", {"flush.ini"});
    Call("ini_write_string", {"s", "k", "v"});
    EXPECT_EQ(Get(Save("flush.ini")), "<missing>");
    // This section, key and value write the open document to its file at once and store nothing,
    // as the section check below confirms.
    Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(Get(Save("flush.ini")), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(Number("ini_section_exists", {"SYSTEM_COMMAND"}), 0);
    Call("ini_key_delete", {"s", "k"});
    Call("ini_section_delete", {"s"});
    // After the deletions the document is empty but counts as changed, so closing writes the empty
    // text over the flushed file.
    EXPECT_EQ(Text("ini_close"), "");
    EXPECT_EQ(Get(Save("flush.ini")), "");
}

TEST_F(IniFileTest, WithoutAnOpenDocumentEveryOperationComplains)
{
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        const char* error;
    };
    const Case cases[] = {
        {"ini_read_string", {"s", "k", "d"}, "Trying to read from undefined INI file"},
        {"ini_read_real", {"s", "k", 1}, "Trying to read from undefined INI file"},
        {"ini_key_exists", {"s", "k"}, "Trying to read from undefined INI file"},
        {"ini_section_exists", {"s"}, "Trying to read from undefined INI file"},
        {"ini_write_string", {"s", "k", "v"}, "Trying to write to undefined INI file"},
        {"ini_write_real", {"s", "k", 1}, "Trying to write to undefined INI file"},
        {"ini_key_delete", {"s", "k"}, "Trying to change undefined INI file"},
        {"ini_section_delete", {"s"}, "Trying to change undefined INI file"},
    };
    // Reads, writes and deletions each report their own message.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.builtin, c.args), c.error) << c.builtin;
    // The direct calls of compiled code behave alike; with errors suppressed
    // the read answers its default.
    g_RuntimeErrorState.suppressed = true;
    EXPECT_EQ(Ini_ReadReal("s", "k", 9), 9);
    EXPECT_FALSE(Ini_WriteReal("s", "k", 1));
    g_RuntimeErrorState.suppressed = false;
    g_RuntimeErrorState.pending = false;
}

TEST_F(IniFileTest, TheGamesScoreFileKeepsItsBestScores)
{
    // The game opens "score.ini" before each read and write and closes it after.
    Ini_Open("score.ini");
    // With no score.ini in either place, the read answers its default.
    EXPECT_EQ(Ini_ReadReal("score", "normal", 0), 0);
    Call("ini_close");
    Ini_Open("score.ini");
    EXPECT_TRUE(Ini_WriteReal("score", "hard", 1500));
    Call("ini_close");
    // The value lands in the save area, written with six decimals.
    EXPECT_EQ(Get(Save("score.ini")), "[score]\r\nhard=\"1500.000000\"\r\n");
    Ini_Open("score.ini");
    EXPECT_EQ(Ini_ReadReal("score", "hard", 0), 1500);
    // Keys absent from the file still answer the default.
    EXPECT_EQ(Ini_ReadReal("score", "normal", 0), 0);
}

TEST(IniDamageTest, MutatedTextsParseWithoutHarm)
{
    const std::string seed =
        "\xEF\xBB\xBF; comment\r\n[score]\r\nnormal=\"12.000000\"\r\nhard = 'x y' ; tail\r\n# hash\n[other]\nk=\nm=2\n"
        "[empty]\n[last]\nq=\"unclosed\nr=1";
    const char alphabet[] = "[]=;#\"'\r\n \tab\xEF\xBB\xBF";
    std::mt19937 random(7);
    // Each of the 5000 rounds applies one to six edits at random positions: inserting a character
    // from alphabet, erasing one to eight bytes, or overwriting a byte. The fixed seed makes any
    // failing text repeatable.
    for (int round = 0; round < 5000; ++round) {
        std::string text = seed;
        for (int k = 1 + static_cast<int>(random() % 6); k > 0; --k) {
            size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            // sizeof alphabet - 1 leaves out the terminating NUL.
            case 0: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            case 1:
                if (at < text.size()) text.erase(at, 1 + random() % 8);
                break;
            default:
                if (at < text.size()) text[at] = static_cast<char>(random());
            }
        }
        IniFile ini;
        // Parsing must survive any bytes; only what it kept is checked afterwards.
        ini.SetText(text.data(), text.size());
        // Whatever was read serialises and parses back to the same document.
        std::string once = ini.Serialise();
        IniFile again;
        again.SetText(once.data(), once.size());
        // (Names and values holding what the format cannot carry are passed over.)
        auto carries = [](const std::string& text, const char* unsafe) {
            return text.find('\0') == std::string::npos && text.find_first_of(unsafe) == std::string::npos;
        };
        // A key named once in a section named once keeps its value too.
        auto namedOnce = [](const auto& list, const std::string& name) {
            return std::count_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; }) == 1;
        };
        bool roundTrips = true;
        for (const IniFile::Section& s : ini.Sections())
            for (const IniFile::Key& k : s.keys) {
                if (!carries(s.name, "]\r\n") || !carries(k.name, "=;#[\r\n\t \"'") || !carries(k.value, "\r\n"))
                    continue;
                // Every carried key must be found again. Its value is compared only when the
                // section and key names are unique, since with repeats FindKey may return another
                // occurrence.
                const IniFile::Key* back = again.FindKey(s.name.c_str(), k.name.c_str());
                roundTrips = roundTrips && back != nullptr &&
                    (!namedOnce(ini.Sections(), s.name) || !namedOnce(s.keys, k.name) || back->value == k.value);
            }
        EXPECT_TRUE(roundTrips) << text;
    }
}

}  // namespace
