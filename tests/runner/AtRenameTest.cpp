// The '@' renaming of the program's directory at start.
#include "support/TestPaths.h"

#include "runner/AtRename.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Reads the whole file into one string. A file that cannot be opened gives an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next step reads or moves the file.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A new empty directory for each call (tests may run repeatedly in one process).
std::string FreshDirectory(const std::string& name)
{
    // Each call adds a new suffix to the name, so the second call with "at-rename" makes
    // "at-rename-2".
    static int s_count = 0;
    const std::string dir = kiln::test::ScratchPath(name + "-" + std::to_string(++s_count));
    mkdir(dir.c_str(), 0755);
    return dir;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symlink counts as existing even when its target is
    // missing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(AtRenameTest, PlainFilesMoveIntoTheirDirectoriesAndNothingElseMoves)
{
    const std::string dir = FreshDirectory("at-rename");
    const std::string d = dir + "/";

    struct Case {
        const char* name;
        const char* movedTo;  // null: stays where it is
    };
    // Only the first two names move. The others stay: a leading dot or '@', an empty part, a
    // trailing '@', a '.' part, a backslash, or a target that is already taken.
    const Case cases[] = {
        {"x@y.txt", "x/y.txt"},         {"a@b@c.png", "a/b/c.png"},  {".hidden@x.txt", nullptr}, {"..@x.txt", nullptr},
        {"a@@b.txt", nullptr},          {"end@", nullptr},           {"@start.txt", nullptr},    {"dot@.@x", nullptr},
        {"back\\slash@x.txt", nullptr}, {"taken@file.txt", nullptr},  // taken/file.txt exists already
    };
    ASSERT_EQ(mkdir((d + "taken").c_str(), 0755), 0);
    Write(d + "taken/file.txt", "old");
    for (const Case& c : cases)
        Write(d + c.name, c.name);
    ASSERT_EQ(mkdir((d + "dir@sub").c_str(), 0755), 0);
    Write(d + "target.txt", "target");
    ASSERT_EQ(symlink((d + "target.txt").c_str(), (d + "link@x.txt").c_str()), 0);

    EXPECT_EQ(AtRename_Directory(dir), 2);
    for (const Case& c : cases) {
        if (c.movedTo != nullptr) {
            EXPECT_FALSE(Exists(d + c.name)) << c.name;
            EXPECT_EQ(Read(d + c.movedTo), c.name);
        } else {
            EXPECT_EQ(Read(d + c.name), c.name);
        }
    }
    EXPECT_EQ(Read(d + "taken/file.txt"), "old");
    EXPECT_TRUE(Exists(d + "dir@sub"));
    EXPECT_TRUE(Exists(d + "link@x.txt"));
    // No directory was made for the first part of the link's name or the directory's name.
    EXPECT_FALSE(Exists(d + "link"));
    EXPECT_FALSE(Exists(d + "dir"));
}

TEST(AtRenameTest, ADirectoryOnTheWayMustNotBeALink)
{
    const std::string dir = FreshDirectory("at-rename-link");
    const std::string outside = FreshDirectory("at-rename-outside");
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/out").c_str()), 0);
    Write(dir + "/out@escaped.txt", "x");
    EXPECT_EQ(AtRename_Directory(dir), 0);
    EXPECT_TRUE(Exists(dir + "/out@escaped.txt"));
    EXPECT_FALSE(Exists(outside + "/escaped.txt"));
}

TEST(AtRenameTest, AReadOnlyFileStays)
{
    if (geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
    const std::string dir = FreshDirectory("at-rename-ro");
    Write(dir + "/ro@x.txt", "x");
    // The directory stays writable; only the file's own mode bits keep it where it is.
    ASSERT_EQ(chmod((dir + "/ro@x.txt").c_str(), 0444), 0);
    EXPECT_EQ(AtRename_Directory(dir), 0);
    EXPECT_TRUE(Exists(dir + "/ro@x.txt"));
}

}  // namespace
