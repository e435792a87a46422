// The file sandbox: how names map into the save area and the bundle, what is
// refused, and the whole-file reads and writes on top of the mapping.
#include "data/FileSandbox.h"
#include "FileTestUtil.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace filetest;

namespace {

// Builds, beyond the save area and the bundle, a directory with a file in it, two directories
// named like the roots, and links that either point out of the roots or stay inside them.
class FileSandboxTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        MakeDirs(At("outside"));
        // gameevil and save/GameEvil begin like a root's name, for the cases that must not count
        // as inside merely by prefix.
        MakeDirs(At("gameevil"));
        MakeDirs(At("save/GameEvil"));
        Put(At("outside/secret.txt"), "secret");
        // The same outside directory is linked from both roots. f.txt links to one outside file,
        // and dangling points at an outside file that does not exist yet.
        ASSERT_EQ(symlink(At("outside").c_str(), Save("out").c_str()), 0);
        ASSERT_EQ(symlink(At("outside").c_str(), Game("out").c_str()), 0);
        ASSERT_EQ(symlink(At("outside/secret.txt").c_str(), Save("f.txt").c_str()), 0);
        ASSERT_EQ(symlink(At("outside/new.txt").c_str(), Save("dangling").c_str()), 0);
        // A relative link target resolves from the link's own directory, here the save area, so
        // this link leads back to inner, which is created next.
        ASSERT_EQ(symlink("../Game/inner", Save("up").c_str()), 0);  // stays inside: fine
        MakeDirs(Save("inner"));
    }

    std::string SaveMapping(const std::string& name)
    {
        // The output is preset so a test can see it was overwritten; refused names leave it empty.
        // The returned status is ignored here.
        std::string out = "<unset>";
        LoadSave_GetSavePath(out, name.c_str());
        return out;
    }
    std::string BundleMapping(const std::string& name)
    {
        std::string out = "<unset>";
        LoadSave_GetBundlePath(out, name.c_str());
        return out;
    }
};

TEST_F(FileSandboxTest, NamesMapIntoTheSaveAreaAndTheBundleAndNothingLeavesThem)
{
    struct Case {
        std::string name;
        std::string save;    // "" refused
        std::string bundle;  // "" refused
    };
    // Backslashes become slashes, "." and repeated separators vanish, ".." is resolved, and a
    // trailing separator is kept. A save-area path is not inside the bundle, so only its save
    // mapping survives, while a bundle path maps into the save area by its relative part. f.txt
    // and dangling are links only in the save area, so the same names are accepted for the bundle.
    const Case cases[] = {
        {"score.ini", Save("score.ini"), Game("score.ini")},
        {"saves\\slot.dat", Save("saves/slot.dat"), Game("saves/slot.dat")},
        {"./a/./b//c.txt", Save("a/b/c.txt"), Game("a/b/c.txt")},
        {"sub/../score.ini", Save("score.ini"), Game("score.ini")},
        {"dir/", Save("dir/"), Game("dir/")},
        // A mapped path maps to itself.
        {Save("saves/slot.dat"), Save("saves/slot.dat"), ""},
        {Game("levels/1.csv"), Save("levels/1.csv"), Game("levels/1.csv")},
        // Outside every root.
        {"../outside.txt", "", ""},
        {"..\\..\\..\\etc\\passwd", "", ""},
        {"/etc/passwd", "", ""},
        // Siblings whose names extend a root are not inside it.
        {"../gameevil/x.txt", "", ""},
        {At("gameevil/x.txt"), "", ""},
        {At("save/GameEvil/x.txt"), "", ""},
        // Links out of a root, the last component and dangling links too.
        {"out/secret.txt", "", ""},
        {Save("out/secret.txt"), "", ""},
        {"f.txt", "", Game("f.txt")},
        {"dangling", "", Game("dangling")},
        {"up/x.txt", Save("up/x.txt"), Game("up/x.txt")},
    };
    // Refusals print to the debug console; the output is captured and not checked.
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        EXPECT_EQ(SaveMapping(c.name), c.save) << c.name;
        EXPECT_EQ(BundleMapping(c.name), c.bundle) << c.name;
    }
}

TEST_F(FileSandboxTest, RefusalsAreLoggedForTheSaveAreaOnly)
{
    ConsoleCapture capture;
    EXPECT_EQ(SaveMapping("/etc/x.txt"), "");
    EXPECT_EQ(BundleMapping("/etc/x.txt"), "");
    // Both lookups were refused, yet only one line was logged, because the bundle lookup refuses
    // silently.
    EXPECT_EQ(capture.debug.Text(), "Error! not allowing file operation with filename '/etc/x.txt'.\n");
    std::string out = "old";
    // An empty name gives -1 and clears the output, which held "old".
    EXPECT_EQ(LoadSave_GetSavePath(out, ""), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(LoadSave_GetSavePath(out, nullptr), -1);
    EXPECT_EQ(LoadSave_GetBundlePath(out, nullptr), -1);
}

TEST_F(FileSandboxTest, WithTheSandboxOffOutsideNamesAreUsedAsTheyAre)
{
    // Each change to Roots in these tests is followed by Apply before any mapping is made.
    Roots::sandboxOff = true;
    Roots::Apply();
    ConsoleCapture capture;
    EXPECT_EQ(SaveMapping("/etc/x.txt"), "/etc/x.txt");
    EXPECT_EQ(BundleMapping("/etc/x.txt"), "/etc/x.txt");
    // A relative name with ".." resolves to the directory above the bundle's, and nothing is
    // logged.
    EXPECT_EQ(SaveMapping("../outside.txt"), At("outside.txt"));
    // A name that stays inside the roots is still re-rooted into the save area.
    EXPECT_EQ(SaveMapping("score.ini"), Save("score.ini"));
    EXPECT_EQ(capture.debug.Text(), "");
}

TEST_F(FileSandboxTest, AnEmptyWorkingDirectoryIsNoRoot)
{
    MakeDirs(At("elsewhere"));
    // The process moves to a directory outside both roots, and working is cleared.
    ASSERT_EQ(chdir(At("elsewhere").c_str()), 0);
    Roots::working = "";
    Roots::Apply();
    EXPECT_EQ(SaveMapping("/etc/passwd"), "");
    EXPECT_EQ(BundleMapping("/etc/passwd"), "");
    // Without a working directory, a bundle path is no longer re-rooted into the save area, but it
    // stays valid for reading in the bundle.
    EXPECT_EQ(SaveMapping(Game("x.txt")), "");
    EXPECT_EQ(BundleMapping(Game("x.txt")), Game("x.txt"));
    EXPECT_EQ(SaveMapping("x.txt"), Save("x.txt"));  // the current directory still counts
    EXPECT_EQ(BundleMapping("x.txt"), Game("x.txt"));
    // A working directory apart from the current one re-roots its names too.
    Roots::working = Game("");
    Roots::Apply();
    // With working set to the bundle again, its absolute paths map into the save area once more.
    EXPECT_EQ(SaveMapping(Game("x.txt")), Save("x.txt"));
}

TEST_F(FileSandboxTest, AllowedEntriesOpenDirectoriesByComponentAndFilesWhateverTheirCase)
{
    MakeDirs(At("other"));
    // A write entry for a directory, and a read entry for a single file written in upper case.
    LoadSave_AddAllowedPath(LOADSAVE_ALLOWED_WRITE, At("other/").c_str(), LOADSAVE_ALLOW_DIRECTORY);
    LoadSave_AddAllowedPath(LOADSAVE_ALLOWED_READ, At("OTHER2/x.txt").c_str(), LOADSAVE_ALLOW_FILE);
    ConsoleCapture capture;
    EXPECT_EQ(SaveMapping(At("other/x.txt")), At("other/x.txt"));
    // otherwise shares only a prefix with other, not a whole component, so it stays refused.
    EXPECT_EQ(SaveMapping(At("otherwise/x.txt")), "");
    EXPECT_EQ(BundleMapping(At("other/x.txt")), "");  // the write list does not open reading
    // The file entry matches whatever the case of each part, but only for that one file name.
    EXPECT_EQ(BundleMapping(At("other2/X.TXT")), At("other2/X.TXT"));
    EXPECT_EQ(BundleMapping(At("other2/y.txt")), "");
    EXPECT_TRUE(LoadSave_IsPathAllowed(LOADSAVE_ALLOWED_READ, At("Other2/x.TXT").c_str()));
    // The read entry is a file, so the directory check rejects it even though the path is allowed.
    EXPECT_FALSE(LoadSave_MatchesAllowedDirectory(LOADSAVE_ALLOWED_READ, At("Other2/x.TXT").c_str()));
    EXPECT_TRUE(LoadSave_MatchesAllowedDirectory(LOADSAVE_ALLOWED_WRITE, At("other/sub/y").c_str()));
    // "othe" is a partial component of the allowed directory and does not match.
    EXPECT_FALSE(LoadSave_MatchesAllowedDirectory(LOADSAVE_ALLOWED_WRITE, At("othe").c_str()));
    // An allowed name inside the roots is still re-rooted, with a warning.
    LoadSave_AddAllowedPath(LOADSAVE_ALLOWED_WRITE, Game("").c_str(), LOADSAVE_ALLOW_DIRECTORY);
    // The log is cleared so only the warning from the next mapping is compared.
    capture.debug.lines.clear();
    // Although the bundle directory is now on the write list, a bare name still lands in the save
    // area, and the redirect is logged.
    EXPECT_EQ(SaveMapping("k.txt"), Save("k.txt"));
    EXPECT_EQ(capture.debug.Text(), "Warning! Save location - redirected to: '" + Save("k.txt") + "'\n");
}

TEST_F(FileSandboxTest, WritesGoToTheSaveAreaAndReadsPreferIt)
{
    std::vector<uint8_t> bytes;
    // Missing directories on the way are created.
    EXPECT_TRUE(LoadSave_WriteSaveFile("deep/er/x.bin", "abc", 3));
    EXPECT_EQ(Get(Save("deep/er/x.bin")), "abc");
    EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/x.bin"));
    EXPECT_FALSE(LoadSave_BundleFileExists("deep/er/x.bin"));

    Put(Game("both.txt"), "bundle");
    Put(Game("only.txt"), "only in the bundle");
    // At first only the bundle has both.txt. After the write, the save copy is what is read, and
    // the bundle's copy is unchanged.
    EXPECT_TRUE(LoadSave_ReadSaveOrBundleFile("both.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bundle");
    EXPECT_TRUE(LoadSave_WriteSaveFile("both.txt", "save", 4));
    EXPECT_TRUE(LoadSave_ReadSaveOrBundleFile("both.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "save");
    EXPECT_EQ(Get(Game("both.txt")), "bundle");
    EXPECT_TRUE(LoadSave_ReadSaveOrBundleFile("only.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "only in the bundle");
    // A failed read leaves the buffer empty, although it held the previous content.
    EXPECT_FALSE(LoadSave_ReadSaveOrBundleFile("none.txt", bytes));
    EXPECT_TRUE(bytes.empty());

    // A null buffer with length 0 writes an empty file.
    EXPECT_TRUE(LoadSave_WriteSaveFile("empty.txt", nullptr, 0));
    EXPECT_EQ(Get(Save("empty.txt")), "");
    EXPECT_TRUE(LoadSave_DeleteFile("empty.txt"));
    EXPECT_FALSE(LoadSave_DeleteFile("empty.txt"));

    // Refused names write, read and delete nothing; links out are never written through.
    ConsoleCapture quiet;
    // The outside directory exists, yet the name escapes the save area and is refused.
    EXPECT_FALSE(LoadSave_WriteSaveFile("../outside/x.txt", "x", 1));
    // dangling and out are links in the save area. Writing through them would create
    // outside/new.txt, which stays missing.
    EXPECT_FALSE(LoadSave_WriteSaveFile("dangling", "x", 1));
    EXPECT_FALSE(LoadSave_WriteSaveFile("out/new.txt", "x", 1));
    EXPECT_EQ(Get(At("outside/new.txt")), "<missing>");
    // f.txt links to the outside secret, so reading and deleting it are refused and the secret
    // keeps its content.
    EXPECT_FALSE(LoadSave_ReadSaveFile("f.txt", bytes));
    EXPECT_FALSE(LoadSave_DeleteFile("f.txt"));
    EXPECT_EQ(Get(At("outside/secret.txt")), "secret");
    // Directories are no files.
    EXPECT_FALSE(LoadSave_SaveFileExists("inner"));
    // LoadSave_FileExists on the full path also says no for a directory.
    EXPECT_FALSE(LoadSave_FileExists(Save("inner").c_str()));
}

TEST_F(FileSandboxTest, FullPathsAreResolvedAsText)
{
    struct Case {
        const char* name;
        const char* full;
    };
    // Resolution is textual. ".." above the root stays at the root, and a trailing "." or ".."
    // drops the closing separator that "/a/./b/" keeps.
    const Case cases[] = {
        {"/a/b/../c", "/a/c"}, {"/a/./b/", "/a/b/"},  {"/..", "/"},      {"/../../x", "/x"},
        {"\\a\\\\b", "/a/b"},  {"//a//b//", "/a/b/"}, {"/a/b/..", "/a"}, {"/a/b/.", "/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadSave_FullPath(c.name), c.full) << c.name;
    // A relative name is resolved from the bundle directory, and an empty name stays empty.
    EXPECT_EQ(LoadSave_FullPath("x/y"), Game("x/y"));
    EXPECT_EQ(LoadSave_FullPath(""), "");
    // Containment works by whole components: "/a" is inside itself and "/" contains everything,
    // but "/ab" is not inside "/a", and the empty root contains nothing.
    EXPECT_TRUE(LoadSave_PathIsInside("/a/b", "/a/"));
    EXPECT_TRUE(LoadSave_PathIsInside("/a", "/a"));
    EXPECT_TRUE(LoadSave_PathIsInside("/x", "/"));
    EXPECT_FALSE(LoadSave_PathIsInside("/ab", "/a"));
    EXPECT_FALSE(LoadSave_PathIsInside("/a", ""));
}

}  // namespace
