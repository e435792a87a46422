// The file-system routines beneath the file builtins: directories made and
// removed, attributes, name pieces, wildcards and the temporary directory.
#include "data/FileSystem.h"
#include "FileTestUtil.h"
#include "support/EnvScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace filetest;

namespace {

using FileSystemTest = SandboxTest;

// At() names absolute paths under the scratch root. Bare relative names resolve against the game
// directory that SetUp makes current, and a relative name is refused unless its first component
// already exists there.
TEST_F(FileSystemTest, DirectoriesAreMadeAlongThePath)
{
    // A trailing separator is accepted, and every missing level is made in one call.
    EXPECT_TRUE(Directory_CreateRecursive(At("x/y/z/").c_str()));
    EXPECT_TRUE(Directory_Exists(At("x/y/z").c_str()));
    EXPECT_TRUE(Directory_CreateRecursive(At("x/y/z").c_str()));  // already there
    // The root counts as made, while the empty name fails.
    EXPECT_TRUE(Directory_CreateRecursive("/"));
    EXPECT_FALSE(Directory_CreateRecursive(""));
    EXPECT_FALSE(Directory_CreateRecursive("single"));   // a relative name of one component
    EXPECT_FALSE(Directory_CreateRecursive("rel/sub"));  // its top is such a name
    MakeDirs(Game("rel"));
    EXPECT_TRUE(Directory_CreateRecursive("rel/sub/more"));  // below one that exists
    EXPECT_TRUE(Directory_Exists(Game("rel/sub/more").c_str()));
    Put(At("file"), "x");
    // A regular file in the middle of the path makes the call fail.
    EXPECT_FALSE(Directory_CreateRecursive(At("file/sub").c_str()));
}

// Directory_Delete empties the tree, hidden and read-only entries included. It removes links as
// entries rather than descending into, or deleting, what they point at.
TEST_F(FileSystemTest, DeletingADirectoryRemovesItsTreeButNeverWhatLinksPointAt)
{
    Put(At("keep/precious.txt"), "keep");
    Put(At("tree/a.txt"), "a");
    Put(At("tree/sub/deeper/b.txt"), "b");
    Put(At("tree/.hidden"), "h");
    ASSERT_EQ(symlink(At("keep").c_str(), At("tree/sub/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(At("keep/precious.txt").c_str(), At("tree/filelink").c_str()), 0);
    // Even with its write bits cleared, this file must go with the tree.
    chmod(At("tree/a.txt").c_str(), 0444);
    EXPECT_TRUE(Directory_Delete(At("tree").c_str()));
    EXPECT_FALSE(Directory_Exists(At("tree").c_str()));
    // Both links pointed into keep, so its file surviving shows that neither link was followed.
    EXPECT_EQ(Get(At("keep/precious.txt")), "keep");

    // A link to a directory is not a directory to empty.
    ASSERT_EQ(symlink(At("keep").c_str(), At("toplink").c_str()), 0);
    EXPECT_FALSE(Directory_Delete(At("toplink").c_str()));
    EXPECT_EQ(Get(At("keep/precious.txt")), "keep");
    // Missing paths and regular files are refused with false.
    EXPECT_FALSE(Directory_Delete(At("missing").c_str()));
    EXPECT_FALSE(Directory_Delete(At("keep/precious.txt").c_str()));
}

TEST_F(FileSystemTest, AttributesTellFilesDirectoriesHiddenAndReadOnlyApart)
{
    Put(At("plain.txt"), "x");
    Put(At(".dot"), "x");
    Put(At("locked.txt"), "x");
    chmod(At("locked.txt").c_str(), 0444);
    MakeDirs(At("dir"));
    const bool root = geteuid() == 0;  // root may write anything
    // Regular files report the archive bit and a leading dot adds the hidden bit. Directories
    // report only the directory bit, with or without a trailing separator, and a missing path
    // gives -1.
    EXPECT_EQ(File_GetAttributes(At("plain.txt").c_str()), FILE_ATTR_ARCHIVE);
    EXPECT_EQ(File_GetAttributes(At(".dot").c_str()), FILE_ATTR_ARCHIVE | FILE_ATTR_HIDDEN);
    EXPECT_EQ(File_GetAttributes(At("locked.txt").c_str()), FILE_ATTR_ARCHIVE | (root ? 0 : FILE_ATTR_READONLY));
    EXPECT_EQ(File_GetAttributes(At("dir").c_str()), FILE_ATTR_DIRECTORY);
    EXPECT_EQ(File_GetAttributes(At("dir/").c_str()), FILE_ATTR_DIRECTORY);
    EXPECT_EQ(File_GetAttributes(At("none").c_str()), -1);
    EXPECT_TRUE(File_Exists(At("plain.txt").c_str()));
    // File_Exists is true only for regular files here: a directory and a device node both give
    // false.
    EXPECT_FALSE(File_Exists(At("dir").c_str()));
    EXPECT_FALSE(File_Exists("/dev/null"));
    // File_Rename returns 0 on success; the repeat fails because plain.txt is gone.
    EXPECT_EQ(File_Rename(At("plain.txt").c_str(), At("moved.txt").c_str()), 0);
    EXPECT_NE(File_Rename(At("plain.txt").c_str(), At("moved.txt").c_str()), 0);
    EXPECT_NE(File_Rename(At("moved.txt").c_str(), At(".dot").c_str()), 0);  // never over another file
    EXPECT_EQ(Get(At(".dot")), "x");
    EXPECT_TRUE(File_Exists(At("moved.txt").c_str()));
}

TEST_F(FileSystemTest, WildcardsMatchLikeTheGameExpects)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Matching ignores case. '*' covers dots and a leading dot, and '?' covers exactly one
    // character, the two escaped bytes included. An empty pattern matches nothing, yet "**"
    // matches an empty name.
    const Case cases[] = {
        {"*.sav", "slot1.sav", true},
        {"*.sav", "slot1.SAV", true},
        {"*.sav", "slot1.sav.bak", false},
        {"*.*", "noext", true},
        {"*", ".hidden", true},
        {"slot?.sav", "slot7.sav", true},
        {"slot?.sav", "slot10.sav", false},
        {"?", "\xC3\xA9", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"", "x", false},
        {"**", "", true},
        {"data.win", "DATA.WIN", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFind_Matches(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(FileSystemTest, NamesAreCutAtEitherSeparator)
{
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
        const char* drive;
        const char* pathWith;
        const char* pathWithout;
    };
    // Names split at whichever of '/' and '\\' comes last, even when both appear in one path. Only
    // a leading letter and colon form a drive. GetFilePath keeps the last separator when asked,
    // and gives "" when the path has none.
    const Case cases[] = {
        {"C:\\a\\b.txt", "b.txt", ".txt", "C:", "C:\\a\\", "C:\\a"},
        {"/a/b.txt", "b.txt", ".txt", "", "/a/", "/a"},
        {"dir.old\\file", "file", ".old\\file", "", "dir.old\\", "dir.old"},
        {"a/b\\c", "c", "", "", "a/b\\", "a/b"},
        {"plain", "plain", "", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Filename_Name(c.path), c.name) << c.path;
        EXPECT_EQ(Filename_Ext(c.path), c.ext) << c.path;
        EXPECT_EQ(Filename_Drive(c.path), c.drive) << c.path;
        EXPECT_EQ(GetFilePath(c.path, true), c.pathWith) << c.path;
        EXPECT_EQ(GetFilePath(c.path, false), c.pathWithout) << c.path;
    }
}

TEST_F(FileSystemTest, TheTemporaryDirectoryComesFromTmpdir)
{
    kiln::test::EnvScope env;
    // Repeated trailing slashes collapse to one, and a relative value or an unset variable falls
    // back to /tmp/. TempDirectory_Init runs after each change, before the value is read.
    env.Set("TMPDIR", "/var/tmp//");
    TempDirectory_Init();
    EXPECT_EQ(TempDirectory_Get(), "/var/tmp/");
    env.Set("TMPDIR", "relative");
    TempDirectory_Init();
    EXPECT_EQ(TempDirectory_Get(), "/tmp/");
    env.Set("TMPDIR", nullptr);
    TempDirectory_Init();
    EXPECT_EQ(TempDirectory_Get(), "/tmp/");
    // Game("") ends in '/', which the substr drops, so the current directory is reported without a
    // trailing separator.
    EXPECT_EQ(GetCurrentDirectoryUTF8(), Game("").substr(0, Game("").size() - 1));
}

}  // namespace
