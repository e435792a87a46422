// The directory, file-system and CSV builtins on a bundle and a save area.
#include "FileTestUtil.h"
#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "data/DsPool.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace filetest;

namespace {

// Adds to the file-builtin fixture a teardown for data structures and a helper that drains a file
// search.
class FileOpsTest : public FileBuiltinsTest {
protected:
    void TearDown() override
    {
        // Destroys the data structures the tests leave behind, such as the grids load_csv
        // registers in g_DsPoolState, before the base fixture tears down its own state.
        DS_DestroyAll();
        FileBuiltinsTest::TearDown();
    }

    // Every name of a search, in order.
    std::vector<std::string> Find(const char* mask, int attributes)
    {
        // Names are kept in the order the builtins give them. An empty text from file_find_first
        // or file_find_next ends the loop, so a search with no match yields an empty vector.
        std::vector<std::string> names;
        for (std::string name = Text("file_find_first", {mask, attributes}); !name.empty();
             name = Text("file_find_next"))
            names.push_back(name);
        return names;
    }
    // Takes its argument by value and sorts the copy. Searches can then be compared without
    // depending on order, while Find's own order stays available for the order check.
    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileOpsTest, DirectoriesAreMadeAndRemovedInTheSaveAreaOnly)
{
    ConsoleCapture quiet;
    // The backslash is taken as a separator, so the directory appears as saves/slot1 inside the
    // save area.
    EXPECT_EQ(Number("directory_create", {"saves\\slot1"}), 1);
    // The stat result is not checked. Because st starts zeroed, a missing directory gives mode 0
    // and fails S_ISDIR.
    EXPECT_TRUE(S_ISDIR(([&] {
        struct stat st {};
        stat(Save("saves/slot1").c_str(), &st);
        return st.st_mode;
    })()));
    EXPECT_EQ(Number("directory_exists", {"saves/slot1"}), 1);
    // The directory is made straight on disk in the bundle, not through the builtin, to show that
    // directory_exists also looks there.
    MakeDirs(Game("levels"));
    EXPECT_EQ(Number("directory_exists", {"levels"}), 1);  // in the bundle
    EXPECT_EQ(Number("directory_exists", {"nothing"}), 0);
    // A file inside makes the tree non-empty, so the next check shows that directory_destroy
    // removes contents too.
    Put(Save("saves/slot1/data.bin"), "x");
    Call("directory_destroy", {"saves"});
    EXPECT_EQ(Number("directory_exists", {"saves"}), 0);

    // This is a real directory beyond the roots that a "../" name would reach; the following calls
    // must leave it alone and create nothing beside it.
    MakeDirs(At("outside/keep"));
    // A name reaching above the save area is refused with 0 and creates nothing.
    EXPECT_EQ(Number("directory_create", {"../outside/new"}), 0);
    // Destroying a name outside the save area does nothing, so outside/keep survives, as the
    // checks below show.
    Call("directory_destroy", {"../outside"});
    Call("directory_destroy", {"levels"});  // the bundle's stays
    EXPECT_EQ(access(At("outside/keep").c_str(), F_OK), 0);
    EXPECT_EQ(access(At("outside/new").c_str(), F_OK), -1);
    EXPECT_EQ(access(Game("levels").c_str(), F_OK), 0);
}

TEST_F(FileOpsTest, FilesAreFoundInEitherPlaceButChangedOnlyInTheSaveArea)
{
    Put(Game("bundle.txt"), "from the bundle");
    Put(Save("save.txt"), "from the save area");
    Put(Save("other.txt"), "other");
    MakeDirs(Save("dir"));
    EXPECT_EQ(Number("file_exists", {"bundle.txt"}), 1);
    EXPECT_EQ(Number("file_exists", {"save.txt"}), 1);
    // A directory is not a file for file_exists, even inside the save area.
    EXPECT_EQ(Number("file_exists", {"dir"}), 0);
    EXPECT_EQ(Number("file_exists", {"none.txt"}), 0);

    // Deleting works only in the save area: a file found only in the bundle gives 0 and keeps its
    // content.
    EXPECT_EQ(Number("file_delete", {"bundle.txt"}), 0);
    EXPECT_EQ(Get(Game("bundle.txt")), "from the bundle");

    // A source that exists only in the bundle makes file_rename return undefined rather than 0 or
    // 1. The kind is masked with KIND_MASK before comparing.
    Owned renamed = Call("file_rename", {"bundle.txt", "moved.txt"});
    EXPECT_EQ(renamed->kind & KIND_MASK, static_cast<uint32_t>(KIND_UNDEFINED));
    EXPECT_EQ(Number("file_rename", {"save.txt", "other.txt"}), 0);  // never over another file
    // The failed rename leaves the target's content untouched.
    EXPECT_EQ(Get(Save("other.txt")), "other");
    EXPECT_EQ(Number("file_rename", {"save.txt", "renamed.txt"}), 1);
    EXPECT_EQ(Get(Save("renamed.txt")), "from the save area");

    EXPECT_EQ(Number("file_delete", {"renamed.txt"}), 1);
    EXPECT_EQ(Get(Save("renamed.txt")), "<missing>");
    // A second delete of the same name finds nothing and returns 0.
    EXPECT_EQ(Number("file_delete", {"renamed.txt"}), 0);
}

TEST_F(FileOpsTest, CopiesReadEitherPlaceAndWriteTheSaveArea)
{
    Put(Game("level.dat"), "level one");
    ConsoleCapture capture;
    // For file_copy, success is 0 and failure is -1. The copies directory does not exist
    // beforehand, so the copy creates it in the save area.
    EXPECT_EQ(Number("file_copy", {"level.dat", "copies/level.bak"}), 0);
    EXPECT_EQ(Get(Save("copies/level.bak")), "level one");
    EXPECT_EQ(Number("file_copy", {"copies/level.bak", "copies/level.bak"}), 0);  // onto itself: kept
    EXPECT_EQ(Get(Save("copies/level.bak")), "level one");
    // Both failures return -1 and leave a line on the debug console that quotes the name as it was
    // passed.
    EXPECT_EQ(Number("file_copy", {"missing.dat", "x.dat"}), -1);
    EXPECT_EQ(Number("file_copy", {"level.dat", "../outside.dat"}), -1);
    EXPECT_EQ(Get(At("outside.dat")), "<missing>");
    EXPECT_TRUE(capture.debug.Contains("Unable to open source file missing.dat\n"));
    EXPECT_TRUE(capture.debug.Contains("Unable to open destination file ../outside.dat\n"));
}

TEST_F(FileOpsTest, AttributesComeFromTheSaveAreaElseTheBundle)
{
    Put(Save("file.txt"), "x");
    Put(Game(".hidden"), "x");
    MakeDirs(Save("dir"));
    // The result is the file's attribute bits limited by the mask: a plain file reports 32, so
    // with mask 16 it gives 32 & 16 = 0.
    EXPECT_EQ(Number("file_attributes", {"file.txt", 0xFF}), 32);
    EXPECT_EQ(Number("file_attributes", {"file.txt", 16}), 0);
    // A dot-named file in the bundle adds 2 to the 32 of a plain file, giving 34.
    EXPECT_EQ(Number("file_attributes", {".hidden", 0xFF}), 32 | 2);
    EXPECT_EQ(Number("file_attributes", {"dir", 0xFF}), 16);
    // A missing name gives 0 rather than an error.
    EXPECT_EQ(Number("file_attributes", {"none", 0xFF}), 0);
}

TEST_F(FileOpsTest, SearchesFilterByAttributesAndNameEachFileOnce)
{
    // The save area gets three .sav files (one dot-named), a .txt file and a directory. The bundle
    // adds a second b.sav, a file with an upper-case extension and a directory.
    for (const char* name : {"a.sav", "b.sav", ".h.sav", "x.txt"})
        Put(Save(name), "s");
    MakeDirs(Save("dir.sav"));
    for (const char* name : {"b.sav", "c.SAV"})
        Put(Game(name), "b");
    MakeDirs(Game("d.sav"));
    using Names = std::vector<std::string>;
    // Mask 0 gives files only, the dot-named one included. b.sav, present in both places, appears
    // once, and c.SAV matches *.sav whatever its case.
    EXPECT_EQ(Sorted(Find("*.sav", 0)), (Names{".h.sav", "a.sav", "b.sav", "c.SAV"}));
    // Adding 16 brings in the directories of both places.
    EXPECT_EQ(Sorted(Find("*.sav", 16)), (Names{".h.sav", "a.sav", "b.sav", "c.SAV", "d.sav", "dir.sav"}));
    // Mask 2 alone keeps only the dot-named file.
    EXPECT_EQ(Sorted(Find("*.sav", 2)), (Names{".h.sav"}));
    // With 2 | 16 the directories come back, although their names do not start with a dot.
    EXPECT_EQ(Sorted(Find("*.sav", 2 | 16)), (Names{".h.sav", "d.sav", "dir.sav"}));
    // "?" stands for exactly one character, so only x.txt matches.
    EXPECT_EQ(Sorted(Find("?.txt", 0)), (Names{"x.txt"}));
    EXPECT_EQ(Find("*.none", 0), Names{});
    // The save area's names come first.
    Names all = Find("*.sav", 0);
    // c.SAV exists only in the bundle, so it comes last when the save area's names come first.
    EXPECT_EQ(all.back(), "c.SAV");

    // The search finds four files, so the first call plus three next calls use them all.
    EXPECT_EQ(Text("file_find_first", {"*.sav", 0}).empty(), false);
    for (int i = 0; i < 3; ++i)
        Call("file_find_next");
    // Once used up, the search keeps answering empty text and does not start again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Text("file_find_next"), "");
    Text("file_find_first", {"*.sav", 0});
    // Closing ends the search even with names left, so the next call gets empty text.
    Call("file_find_close");
    EXPECT_EQ(Text("file_find_next"), "");
}

TEST_F(FileOpsTest, FileNamesAreTakenApartAsText)
{
    struct Case {
        const char* builtin;
        std::vector<Arg> args;
        const char* result;
    };
    // Names are treated purely as text. The extension starts at the last dot even when a separator
    // follows it, so "a.b\\c" loses ".b\\c". An extension without its dot gets one, an empty one
    // removes it, and an undefined name gives empty text. filename_path keeps the closing
    // separator that filename_dir drops.
    const Case cases[] = {
        {"filename_change_ext", {"a.b\\c", ".txt"}, "a.txt"},
        {"filename_change_ext", {"readme", "txt"}, "readme.txt"},
        {"filename_change_ext", {"readme", ".txt"}, "readme.txt"},
        {"filename_change_ext", {"x.dat", ""}, "x"},
        {"filename_change_ext", {"x", ""}, "x"},
        {"filename_change_ext", {Arg::Undefined(), ".txt"}, ""},
        {"filename_ext", {"dir.old\\file"}, ".old\\file"},
        {"filename_ext", {"archive.tar.gz"}, ".gz"},
        {"filename_name", {"C:\\a\\b.txt"}, "b.txt"},
        {"filename_name", {"/a/b/"}, ""},
        {"filename_drive", {"C:\\a\\b.txt"}, "C:"},
        {"filename_drive", {"/a/b.txt"}, ""},
        {"filename_path", {"C:\\a\\b.txt"}, "C:\\a\\"},
        {"filename_dir", {"C:\\a\\b.txt"}, "C:\\a"},
        {"filename_path", {"/a/b.txt"}, "/a/"},
        {"filename_dir", {"/a/b.txt"}, "/a"},
        {"filename_path", {""}, ""},
        {"filename_path", {"unknown.txt"}, ""},
        {"filename_dir", {"unknown.txt"}, ""},
    };
    // A failure names the builtin and its first argument.
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.builtin, c.args), c.result) << c.builtin << " " << c.args[0].text;
    // A bare name is looked up: the directory of the file that reading would find.
    Put(Save("saved.txt"), "s");
    // A name with no directory part is looked up as reading would look it up: save area first,
    // then bundle. filename_path ends with the separator, while filename_dir returns the bundle's
    // directory without it.
    Put(Game("bundled.txt"), "b");
    EXPECT_EQ(Text("filename_path", {"saved.txt"}), Save(""));
    EXPECT_EQ(Text("filename_path", {"bundled.txt"}), Game(""));
    EXPECT_EQ(Text("filename_dir", {"bundled.txt"}), At("game"));
    // A missing or undefined argument raises an error naming the builtin instead of returning
    // text.
    EXPECT_EQ(ErrorOf("filename_path", {Arg::Undefined()}), "null string passed to filename_path");
    EXPECT_EQ(ErrorOf("filename_dir", {}), "null string passed to filename_dir");
}

TEST_F(FileOpsTest, EnvironmentVariablesAreReadAsText)
{
    // The variables are set for this test through the scope object. One is set with a null value
    // and is expected to read as empty text.
    kiln::test::EnvScope env;
    env.Set("KILN_FILE_TEST", "value \xC3\xA9");
    env.Set("KILN_FILE_TEST_UNSET", nullptr);
    // Non-ASCII bytes come back unchanged.
    EXPECT_EQ(Text("environment_get_variable", {"KILN_FILE_TEST"}), "value \xC3\xA9");
    EXPECT_EQ(Text("environment_get_variable", {"KILN_FILE_TEST_UNSET"}), "");
}

TEST_F(FileOpsTest, CsvFilesBecomeGridsOfStrings)
{
    // Traced: CRLF, LF and a lone CR each end a row, and the quoted "x,y" keeps its comma. A
    // doubled quote inside quotes becomes one. The CR after the third row ends it, and the next CR
    // makes a blank row. The last row's fourth field falls beyond the first row's width of 3 and
    // is dropped. The final CRLF adds no row, so there are 5 rows.
    Put(Game("table.csv"), "a,b,c\r\n1,\"x,y\",3\n\"q\"\"r\",,\r\rlast,row,with,extra\r\n");
    int id = static_cast<int>(Number("load_csv", {"table.csv"}));
    // The number load_csv returns is the id of a grid in the pool's grid list.
    CDS_Grid* grid = g_DsPoolState.grids.Get(id);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Width(), 3);
    EXPECT_EQ(grid->Height(), 5);
    // nullptr marks a cell no field filled: the blank row holds one empty string, and its other
    // two cells stay real values.
    const char* expected[5][3] = {
        {"a", "b", "c"}, {"1", "x,y", "3"}, {"q\"r", "", ""}, {"", nullptr, nullptr}, {"last", "row", "with"},
    };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 3; ++x) {
            const RValue* cell = grid->CellAt(x, y);
            if (expected[y][x] == nullptr) {
                EXPECT_EQ(cell->kind & KIND_MASK, static_cast<uint32_t>(KIND_REAL)) << x << "," << y;
                continue;
            }
            // ASSERT stops the test before the text of a non-string cell would be read.
            ASSERT_EQ(cell->kind & KIND_MASK, static_cast<uint32_t>(KIND_STRING)) << x << "," << y;
            EXPECT_STREQ(RValue_GetCString(cell), expected[y][x]) << x << "," << y;
        }
    }
    // The save area's copy wins; missing and empty files make no grid.
    Put(Save("table.csv"), "only");
    CDS_Grid* saved = g_DsPoolState.grids.Get(static_cast<int>(Number("load_csv", {"table.csv"})));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Width(), 1);
    Put(Save("empty.csv"), "");
    // An empty file and a missing one both give -1 instead of a grid id.
    EXPECT_EQ(Number("load_csv", {"empty.csv"}), -1);
    EXPECT_EQ(Number("load_csv", {"missing.csv"}), -1);
    // A number where a name belongs raises an error.
    EXPECT_EQ(ErrorOf("load_csv", {5}), "load_csv - parameter should be a filename");
}

// A first line of commas over a column of empty lines describes a table of
// millions of cells in a few kilobytes: refused, with nothing allocated for
// it. A table whose short rows leave cells empty still loads.
TEST_F(FileOpsTest, ACsvMakesNoMoreCellsThanItsTextCanFill)
{
    // 1999 commas make a first row of 2000 fields, and 1999 newlines after its own make 2000 rows.
    // That is 2000 x 2000 = 4,000,000 cells from 1999 + 1 + 1999 = 3999 bytes.
    const std::string commas = std::string(1999, ',') + "\n" + std::string(1999, '\n');
    Put(Game("commas.csv"), commas);
    ConsoleCapture capture;
    // The peak is reset so the measurement covers only this load. Growth below 1 << 20 bytes means
    // no storage for the refused grid was taken.
    MemoryManager::ResetHeapPeak();
    const int64_t before = MemoryManager::HeapPeak();
    EXPECT_EQ(Number("load_csv", {"commas.csv"}), -1);
    EXPECT_LT(MemoryManager::HeapPeak() - before, int64_t{1} << 20);
    // The message gives the columns, the rows and the byte count worked out above. On failure the
    // whole debug text is printed.
    EXPECT_TRUE(capture.debug.Contains("load_csv: 2000 x 2000 cells are more than a text of 3999 bytes can fill\n"))
        << capture.debug.Text();

    // Eight header fields over 100 one-field rows give 8 x 101 = 808 cells from 216 bytes, and
    // this table is accepted.
    std::string sparse = "a,b,c,d,e,f,g,h\n";
    for (int i = 0; i < 100; ++i)
        sparse += "1\n";
    Put(Game("sparse.csv"), sparse);
    CDS_Grid* grid = g_DsPoolState.grids.Get(static_cast<int>(Number("load_csv", {"sparse.csv"})));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Width(), 8);
    EXPECT_EQ(grid->Height(), 101);
    // The last row's only field lands in its first column.
    EXPECT_STREQ(RValue_GetCString(grid->CellAt(0, 100)), "1");
}

}  // namespace
