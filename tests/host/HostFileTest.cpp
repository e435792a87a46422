// Files and directories through the host layer, on real files in the test
// scratch directory.
#include "host/HostFile.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each test gets its scratch directory made in SetUp and removed in TearDown, so files one test
// leaves never reach the next; the helpers build paths inside it and check every write and read
// they make.
class HostFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = kiln::test::RunScratchPath();
        // MakeDirectories also creates any missing parents; an ASSERT that fails in SetUp stops
        // the test before its body runs.
        ASSERT_TRUE(HostFile_MakeDirectories(m_dir.c_str()));
    }
    void TearDown() override { RemoveTree(m_dir); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // i * 131 alone repeats every 256 bytes, and i / 256 shifts each later 256-byte block by one,
    // so a read from the wrong offset cannot compare equal; for example byte 300 is (39300 + 1)
    // mod 256 = 133.
    static std::vector<uint8_t> Pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 256);
        return bytes;
    }
    // The ASSERT inside this void helper only returns from the helper on failure; the calling test
    // carries on and fails later checks too.
    void Put(const std::string& name, const std::string& text) const
    {
        ASSERT_TRUE(HostFile_WriteAll(Path(name).c_str(), text.data(), text.size()));
    }
    // A failed read is recorded through EXPECT, and the bytes read so far, empty as ReadAll leaves
    // them on failure, come back as the text, so the caller's comparison fails as well.
    std::string Get(const std::string& name) const
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(HostFile_ReadAll(Path(name).c_str(), &bytes));
        return std::string(bytes.begin(), bytes.end());
    }
    // Sorted because the tests compare against fixed name lists, and listing order is not what
    // they check.
    std::vector<std::string> Names() const
    {
        std::vector<HostDirEntry> entries;
        EXPECT_TRUE(HostFile_ListDirectory(m_dir.c_str(), &entries));
        std::vector<std::string> names;
        for (const HostDirEntry& e : entries)
            names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Removes depth first, because RemoveDirectory refuses a directory that still has entries.
    // Symlinks are listed with the kind Link, not Directory, so a link to a directory is removed
    // with Remove and never followed into its target. A path that cannot be listed is left alone.
    static void RemoveTree(const std::string& path)
    {
        std::vector<HostDirEntry> entries;
        if (!HostFile_ListDirectory(path.c_str(), &entries)) return;
        for (const HostDirEntry& e : entries) {
            std::string child = path + "/" + e.name;
            if (e.kind == HostFileKind::Directory)
                RemoveTree(child);
            else
                HostFile_Remove(child.c_str());
        }
        // Every child has been removed by this point, so the directory is empty.
        HostFile_RemoveDirectory(path.c_str());
    }

    std::string m_dir;
};

TEST_F(HostFileTest, WholeFilesRoundTripAcrossTheReadPieceSizes)
{
    // Around the first read (told length + 1) and the 64 KiB growth steps.
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300001)}) {
        const std::string path = Path("data.bin");
        std::vector<uint8_t> written = Pattern(size);
        ASSERT_TRUE(HostFile_WriteAll(path.c_str(), written.data(), written.size())) << size;
        // The reported size must match the bytes written before ReadAll is checked.
        EXPECT_EQ(HostFile_Size(path.c_str()), static_cast<int64_t>(size));
        // Starts non-empty, so the comparison shows that ReadAll replaces the vector's contents
        // rather than appending to them.
        std::vector<uint8_t> read{9, 9, 9};
        ASSERT_TRUE(HostFile_ReadAll(path.c_str(), &read)) << size;
        EXPECT_EQ(read, written) << size;
    }
}

TEST_F(HostFileTest, ReadAllRefusesFilesOverTheLimitAndWhatIsNoFile)
{
    const std::string path = Path("ten.bin");
    std::vector<uint8_t> ten = Pattern(10);
    ASSERT_TRUE(HostFile_WriteAll(path.c_str(), ten.data(), ten.size()));
    std::vector<uint8_t> bytes;
    // The third argument caps the size: a 10-byte file passes a cap of 10 and is refused with a
    // cap of 9.
    EXPECT_TRUE(HostFile_ReadAll(path.c_str(), &bytes, 10));
    EXPECT_EQ(bytes, ten);
    // Filled beforehand, so the check after the refused read shows the vector was cleared.
    bytes = {1, 2, 3};
    EXPECT_FALSE(HostFile_ReadAll(path.c_str(), &bytes, 9));
    EXPECT_TRUE(bytes.empty()) << "no partial content is handed out";
    // A missing path and a directory are refused like an oversized file, and the check below shows
    // the vector is still empty after both.
    EXPECT_FALSE(HostFile_ReadAll(Path("missing").c_str(), &bytes));
    EXPECT_FALSE(HostFile_ReadAll(m_dir.c_str(), &bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(HostFileTest, ReadAllReadsFilesThatTellNoLength)
{
    // The kernel's own files report a size of 0 but have content.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(HostFile_ReadAll("/proc/self/status", &bytes));
    std::string text(bytes.begin(), bytes.end());
    // Only a field that is always present is checked, because the rest of this file's text differs
    // from run to run.
    EXPECT_NE(text.find("Pid:"), std::string::npos);
}

TEST_F(HostFileTest, WriteAllReplacesTheWholeFileKeepsItsModeAndLeavesNoTemporary)
{
    // The first content is longer than the second, so reading back exactly "short" shows that the
    // old tail was dropped and not left behind the new bytes.
    Put("save.txt", "a long first content");
    // The mode is set by hand, so the check below can tell a mode carried over from one the
    // rewrite would give a new file.
    ASSERT_EQ(::chmod(Path("save.txt").c_str(), 0640), 0);
    Put("save.txt", "short");
    EXPECT_EQ(Get("save.txt"), "short");
    struct stat info {};
    ASSERT_EQ(::stat(Path("save.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A single name in the directory shows that no other file is left beside the rewritten one.
    EXPECT_EQ(Names(), std::vector<std::string>{"save.txt"});
}

TEST_F(HostFileTest, FailedWriteAllLeavesEverythingAsItWas)
{
    // A directory in the way is never replaced, and a missing directory gets no file.
    ASSERT_TRUE(HostFile_MakeDirectory(Path("slot").c_str()));
    Put("slot/inside.txt", "kept");
    // The path names the directory itself; the write must fail, and the directory and its content
    // must stay as they were.
    EXPECT_FALSE(HostFile_WriteAll(Path("slot").c_str(), "x", 1));
    EXPECT_TRUE(HostFile_IsDirectory(Path("slot").c_str()));
    EXPECT_EQ(Get("slot/inside.txt"), "kept");
    // The parent "nowhere" does not exist and is not created, as the listing below shows.
    EXPECT_FALSE(HostFile_WriteAll(Path("nowhere/file.txt").c_str(), "x", 1));
    EXPECT_EQ(Names(), std::vector<std::string>{"slot"});
}

TEST_F(HostFileTest, OpenModesDecideWhatHappensToAnExistingFile)
{
    struct Case {
        HostFileMode mode;
        const char* write;
        const char* expected;
    };
    // Each case starts from "0123456789" and writes at the position the mode gives.
    const Case cases[] = {
        {HostFileMode::Write, "ab", "ab"},
        {HostFileMode::Append, "ab", "0123456789ab"},
        {HostFileMode::ReadWrite, "ab", "ab23456789"},
    };
    // Put restores the starting content each round, so earlier cases do not change later ones.
    for (const Case& c : cases) {
        Put("f.txt", "0123456789");
        // Write empties the file before writing, Append writes after the last byte, and ReadWrite
        // writes from offset 0 and keeps the bytes after what it writes.
        HostFile* file = HostFile_Open(Path("f.txt").c_str(), c.mode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(HostFile_Write(file, c.write, 2), 2u);
        EXPECT_TRUE(HostFile_Close(file));
        EXPECT_EQ(Get("f.txt"), c.expected) << static_cast<int>(c.mode);
    }
    // Only reading needs the file to exist; the others create it.
    EXPECT_EQ(HostFile_Open(Path("new.txt").c_str(), HostFileMode::Read), nullptr);
    for (HostFileMode mode : {HostFileMode::Write, HostFileMode::Append, HostFileMode::ReadWrite}) {
        // Removes the file the previous round created, so each mode has to create it. On the first
        // round nothing is there, and the failed remove is ignored.
        HostFile_Remove(Path("new.txt").c_str());
        HostFile* file = HostFile_Open(Path("new.txt").c_str(), mode);
        ASSERT_NE(file, nullptr) << static_cast<int>(mode);
        EXPECT_EQ(HostFile_Length(file), 0);
        HostFile_Close(file);
    }
    // A directory never opens as a file.
    for (HostFileMode mode : {HostFileMode::Read, HostFileMode::Write, HostFileMode::Append, HostFileMode::ReadWrite})
        EXPECT_EQ(HostFile_Open(m_dir.c_str(), mode), nullptr) << static_cast<int>(mode);
}

TEST_F(HostFileTest, HandlesReadSeekAndWriteInPlace)
{
    Put("f.bin", "0123456789");
    HostFile* file = HostFile_Open(Path("f.bin").c_str(), HostFileMode::ReadWrite);
    ASSERT_NE(file, nullptr);
    // Seek returns the new offset counted from the start of the file.
    EXPECT_EQ(HostFile_Seek(file, 4, HostSeek::Start), 4);
    EXPECT_EQ(HostFile_Write(file, "X", 1), 1u);
    EXPECT_EQ(HostFile_Tell(file), 5);
    // Three bytes before the end of 10 gives offset 7, whatever the position was after the write
    // at 4.
    EXPECT_EQ(HostFile_Seek(file, -3, HostSeek::End), 7);
    // Zero-filled and larger than what is left, so the three bytes read are followed by a
    // terminator for STREQ.
    char tail[8] = {};
    EXPECT_EQ(HostFile_Read(file, tail, sizeof tail), 3u) << "a short read at the end";
    EXPECT_STREQ(tail, "789");
    EXPECT_EQ(HostFile_Read(file, tail, sizeof tail), 0u);
    // The read stopped at offset 10, and two bytes back gives 8.
    EXPECT_EQ(HostFile_Seek(file, -2, HostSeek::Current), 8);
    // 8 - 20 would be -12, before the start; the call returns -1.
    EXPECT_EQ(HostFile_Seek(file, -20, HostSeek::Current), -1);
    EXPECT_EQ(HostFile_Tell(file), 8) << "a failed seek keeps the position";
    EXPECT_EQ(HostFile_Length(file), 10);
    EXPECT_TRUE(HostFile_Close(file));
    EXPECT_EQ(Get("f.bin"), "0123X56789");
    // Closing a null handle is accepted and reports success.
    EXPECT_TRUE(HostFile_Close(nullptr));
}

TEST_F(HostFileTest, StatTellsFilesDirectoriesAndMissingPathsApart)
{
    Put("file.txt", "12345");
    ASSERT_TRUE(HostFile_MakeDirectory(Path("dir").c_str()));
    struct Case {
        std::string path;
        HostFileKind kind;
        bool exists;
        bool isDirectory;
        int64_t size;
    };
    // Exists and Size answer only for regular files: the directory and /dev/null, which is neither
    // a file nor a directory, give false and -1 like the missing path.
    const Case cases[] = {
        {Path("file.txt"), HostFileKind::File, true, false, 5},
        {Path("dir"), HostFileKind::Directory, false, true, -1},
        {Path("missing"), HostFileKind::Missing, false, false, -1},
        {"/dev/null", HostFileKind::Other, false, false, -1},
    };
    for (const Case& c : cases) {
        HostFileInfo info = HostFile_Stat(c.path.c_str());
        EXPECT_EQ(info.kind, c.kind) << c.path;
        EXPECT_EQ(HostFile_Exists(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(HostFile_IsDirectory(c.path.c_str()), c.isDirectory) << c.path;
        EXPECT_EQ(HostFile_Size(c.path.c_str()), c.size) << c.path;
    }
    // The fields of the stat result are checked directly, beyond what the helper functions report.
    EXPECT_TRUE(HostFile_Stat(Path("file.txt").c_str()).writable);
    EXPECT_EQ(HostFile_Stat(Path("file.txt").c_str()).size, 5u);
}

TEST_F(HostFileTest, DirectoriesAreMadeAlongThePathAndRemovedOnlyWhenEmpty)
{
    // The trailing slash is accepted, and all three levels are created.
    EXPECT_TRUE(HostFile_MakeDirectories(Path("a/b/c/").c_str()));
    EXPECT_TRUE(HostFile_IsDirectory(Path("a/b/c").c_str()));
    // Repeating either call on a directory that already exists succeeds.
    EXPECT_TRUE(HostFile_MakeDirectories(Path("a/b/c").c_str())) << "already there";
    EXPECT_TRUE(HostFile_MakeDirectory(Path("a").c_str())) << "already there";
    Put("a/file", "x");
    // A file at the path, or on the way to it as in the next line, makes both calls fail.
    EXPECT_FALSE(HostFile_MakeDirectory(Path("a/file").c_str())) << "a file is in the way";
    EXPECT_FALSE(HostFile_MakeDirectories(Path("a/file/d").c_str()));

    EXPECT_FALSE(HostFile_RemoveDirectory(Path("a/b").c_str())) << "not empty";
    // Remove takes only things that are not directories.
    EXPECT_FALSE(HostFile_Remove(Path("a/b/c").c_str())) << "a directory is no file";
    EXPECT_TRUE(HostFile_RemoveDirectory(Path("a/b/c").c_str()));
    EXPECT_FALSE(HostFile_IsDirectory(Path("a/b/c").c_str()));
    EXPECT_TRUE(HostFile_Remove(Path("a/file").c_str()));
    EXPECT_FALSE(HostFile_Remove(Path("a/file").c_str())) << "gone already";
}

TEST_F(HostFileTest, RenameReplacesAnExistingFile)
{
    Put("old.txt", "new content");
    Put("target.txt", "old content");
    // Renaming onto an existing target replaces it, and the source name no longer exists.
    EXPECT_TRUE(HostFile_Rename(Path("old.txt").c_str(), Path("target.txt").c_str()));
    EXPECT_EQ(Get("target.txt"), "new content");
    EXPECT_FALSE(HostFile_Exists(Path("old.txt").c_str()));
    // The source was moved away, so a second rename of it fails.
    EXPECT_FALSE(HostFile_Rename(Path("old.txt").c_str(), Path("other.txt").c_str()));
}

TEST_F(HostFileTest, ListingNamesEveryEntryOnceWithItsKindAndNeverFollowsLinks)
{
    Put("file.txt", "x");
    Put(".hidden", "x");
    ASSERT_TRUE(HostFile_MakeDirectory(Path("sub").c_str()));
    ASSERT_EQ(::symlink(Path("sub").c_str(), Path("link").c_str()), 0);
    // Pre-filled with an entry that does not exist. The count of 4 shows that the listing replaces
    // the vector, that "." and ".." are left out, and that dot files are included.
    std::vector<HostDirEntry> entries{{"stale", HostFileKind::File}};
    ASSERT_TRUE(HostFile_ListDirectory(m_dir.c_str(), &entries));
    // Sorted by name because the checks go by position.
    std::sort(entries.begin(), entries.end(),
              [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    const std::pair<const char*, HostFileKind> expected[] = {{".hidden", HostFileKind::File},
                                                             {"file.txt", HostFileKind::File},
                                                             {"link", HostFileKind::Link},
                                                             {"sub", HostFileKind::Directory}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].kind, expected[i].second) << entries[i].name;
    }
    // A failed listing leaves the vector empty; a regular file cannot be listed.
    EXPECT_FALSE(HostFile_ListDirectory(Path("missing").c_str(), &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(HostFile_ListDirectory(Path("file.txt").c_str(), &entries));
}

TEST_F(HostFileTest, ResolvedPathsFollowEveryLinkAsTheSystemWould)
{
    // The scratch directory itself may lie below a link.
    const std::string real = HostFile_ResolvePath(m_dir.c_str());
    ASSERT_FALSE(real.empty());
    ASSERT_TRUE(HostFile_MakeDirectories(Path("a/b").c_str()));
    ASSERT_EQ(::symlink(Path("a/b").c_str(), Path("abs").c_str()), 0);
    // A relative link target is taken from the link's own directory, so "rel" reaches the same a/b
    // as the absolute link.
    ASSERT_EQ(::symlink("a/b", Path("rel").c_str()), 0);
    // Taken from a/b, "../../nowhere/file" leads to nowhere/file in the scratch directory, which
    // does not exist.
    ASSERT_EQ(::symlink("../../nowhere/file", Path("a/b/dangling").c_str()), 0);
    // The two links point at each other, so resolving either never ends in a real entry.
    ASSERT_EQ(::symlink("loop2", Path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", Path("loop2").c_str()), 0);
    struct Case {
        const char* rest;
        const char* resolved;  // below the real scratch directory; null: refused
    };
    const Case cases[] = {
        {"abs/x", "a/b/x"},
        {"rel/x", "a/b/x"},
        {"rel/../x", "a/x"},  // ".." after a link steps out of its target
        {"a/./b/", "a/b"},
        {"missing/../a", "a"},
        {"a/b/dangling", "nowhere/file"},  // the last component too, even a link to nothing
        {"loop1", nullptr},
    };
    for (const Case& c : cases) {
        std::string got = HostFile_ResolvePath(Path(c.rest).c_str());
        // A null expected result means the call must return an empty string.
        EXPECT_EQ(got, c.resolved ? real + "/" + c.resolved : "") << c.rest;
    }
    // A relative path is refused with an empty result, as a loop is.
    EXPECT_EQ(HostFile_ResolvePath("relative/x"), "");
    EXPECT_EQ(HostFile_ResolvePath("/"), "/");
    // LinkStat describes the link itself and Stat what it points at; on a plain directory both
    // agree, and a missing path reads as Missing.
    EXPECT_EQ(HostFile_LinkStat(Path("abs").c_str()).kind, HostFileKind::Link);
    EXPECT_EQ(HostFile_Stat(Path("abs").c_str()).kind, HostFileKind::Directory);
    EXPECT_EQ(HostFile_LinkStat(Path("a").c_str()).kind, HostFileKind::Directory);
    EXPECT_EQ(HostFile_LinkStat(Path("none").c_str()).kind, HostFileKind::Missing);
}

}  // namespace
