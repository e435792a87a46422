// zip_unzip: archives made here with libzip, extracted into the save area;
// names that would leave it, oversized entries and damaged archives.
#include "data/Zip.h"
#include "core/MemoryManager.h"
#include "FileTestUtil.h"
#include "host/HostFile.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace filetest;

namespace {

struct Entry {
    std::string name;
    std::string data;  // ignored for directories
    bool directory = false;
};

// An archive of the entries, deflated, as bytes.
std::string MakeZip(const std::vector<Entry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(memory);
    zip_t* zip = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        if (e.directory) {
            EXPECT_GE(zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << e.name;
            continue;
        }
        zip_source_t* data = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
        EXPECT_GE(zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8), 0) << e.name;
    }
    EXPECT_EQ(zip_close(zip), 0);
    std::string bytes;
    EXPECT_EQ(zip_source_open(memory), 0);
    char buffer[4096];
    for (zip_int64_t n; (n = zip_source_read(memory, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

// The offset of every central-directory record.
std::vector<size_t> CentralRecords(const std::string& zip)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= zip.size(); ++i)
        if (std::memcmp(zip.data() + i, "PK\x01\x02", 4) == 0) at.push_back(i);
    return at;
}

class ZipTest : public FileBuiltinsTest {
protected:
    // The sorted names in a directory below the scratch root.
    std::vector<std::string> Names(const std::string& rest)
    {
        std::vector<HostDirEntry> entries;
        EXPECT_TRUE(HostFile_ListDirectory(At(rest).c_str(), &entries)) << rest;
        std::vector<std::string> names;
        for (const HostDirEntry& e : entries)
            names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ZipTest, EveryEntryIsWrittenBelowTheDestinationAndEveryEntryCounted)
{
    Put(Game("three.zip"),
        MakeZip({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/deeper/c.bin", std::string(5000, 'c')}}));
    EXPECT_EQ(Number("zip_unzip", {"three.zip", "out"}), 3);
    EXPECT_EQ(Get(Save("out/a.txt")), "alpha");
    EXPECT_EQ(Get(Save("out/sub/b.txt")), "beta");
    EXPECT_EQ(Get(Save("out/sub/deeper/c.bin")), std::string(5000, 'c'));

    Put(Save("mixed.zip"), MakeZip({{"one.txt", "1"}, {"folder/", "", true}, {"folder/two.txt", "2"}}));
    EXPECT_EQ(Number("zip_unzip", {"mixed.zip", "out2/"}), 3);
    EXPECT_EQ(Get(Save("out2/one.txt")), "1");
    EXPECT_EQ(Get(Save("out2/folder/two.txt")), "2");

    // A directory entry is counted and makes no write of its own.
    Put(Save("pair.zip"), MakeZip({{"dir/", "", true}, {"dir/only.txt", "only"}}));
    EXPECT_EQ(Number("zip_unzip", {"pair.zip", "out4"}), 2);
    EXPECT_EQ(Names("save/Game/out4"), std::vector<std::string>{"dir"});
    EXPECT_EQ(Names("save/Game/out4/dir"), std::vector<std::string>{"only.txt"});

    ConsoleCapture capture;
    EXPECT_EQ(Number("zip_unzip", {"none.zip", "out3"}), 0);
    Put(Save("junk.zip"), "this is no archive");
    EXPECT_EQ(Number("zip_unzip", {"junk.zip", "out3"}), 0);
    EXPECT_TRUE(capture.debug.Contains("Unable to open " + Save("none.zip") + " for decompression\n"));
    EXPECT_TRUE(capture.debug.Contains("Unable to open " + Save("junk.zip") + " for decompression\n"));
}

TEST_F(ZipTest, NamesThatWouldLeaveTheDestinationAreRefused)
{
    Put(Save("slip.zip"),
        MakeZip({{"../escape1.txt", "x"},
                 {"/escape2.txt", "x"},
                 {"inner/../../escape3.txt", "x"},
                 {"..\\escape4.txt", "x"},
                 {"C:\\escape5.txt", "x"},
                 {"..", "x"},
                 {"fine/..name/ok.txt", "kept"}}));
    ConsoleCapture capture;
    EXPECT_EQ(Number("zip_unzip", {"slip.zip", "dest"}), 7);
    EXPECT_EQ(Get(Save("dest/fine/..name/ok.txt")), "kept");
    EXPECT_EQ(Get("/escape2.txt"), "<missing>");
    using List = std::vector<std::string>;
    EXPECT_EQ(Names(""), (List{"game", "save"}));
    EXPECT_EQ(Names("save"), (List{"Game"}));
    EXPECT_EQ(Names("save/Game"), (List{"dest", "slip.zip"}));
    EXPECT_EQ(Names("save/Game/dest"), (List{"fine"}));
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Refusing entry ../escape1.txt"));
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Refusing entry C:\\escape5.txt"));
}

TEST_F(ZipTest, AnEntryClaimingTooManyBytesIsRefusedBeforeAnythingIsRead)
{
    std::string zip = MakeZip({{"small.txt", "small"}, {"huge.bin", "tiny"}});
    std::vector<size_t> records = CentralRecords(zip);
    ASSERT_EQ(records.size(), 2u);
    uint32_t claimed = 0x7FFFFFFF;
    std::memcpy(&zip[records[1] + 24], &claimed, 4);  // the uncompressed size
    Put(Save("bomb.zip"), zip);
    ConsoleCapture capture;
    EXPECT_EQ(Number("zip_unzip", {"bomb.zip", "b"}), 2);
    EXPECT_EQ(Get(Save("b/small.txt")), "small");
    EXPECT_EQ(Get(Save("b/huge.bin")), "<missing>");
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Entry huge.bin is too large to extract\n"));
}

// Entries that each claim the most one entry may have, over one byte of data
// each: their claims, not what they deliver, fill the archive's total, so
// only the first four are tried, and none costs more than the bytes it holds.
TEST_F(ZipTest, WhatEntriesClaimCountsTowardTheArchiveTotalBeforeTheyAreRead)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back({"e" + std::to_string(i), "x"});
    std::string zip = MakeZip(entries);
    const std::vector<size_t> records = CentralRecords(zip);
    ASSERT_EQ(records.size(), 6u);
    const uint32_t claimed = static_cast<uint32_t>(ZIP_MAX_ENTRY_BYTES);
    for (size_t at : records)
        std::memcpy(&zip[at + 24], &claimed, 4);  // the uncompressed size
    Put(Save("claims.zip"), zip);
    ConsoleCapture capture;
    MemoryManager::ResetHeapPeak();
    const int64_t before = MemoryManager::HeapPeak();
    EXPECT_EQ(Zip_ExtractAll(Save("claims.zip").c_str(), Save("c").c_str()), 6);
    EXPECT_LT(MemoryManager::HeapPeak() - before, int64_t{1} << 20) << "bytes held beyond the archive's own";
    for (int i = 0; i < 6; ++i) {
        const std::string name = "e" + std::to_string(i);
        const std::string line = i < 4 ? "UNZIP: Failed to read compressed file entry " + name + "\n"
                                       : "UNZIP: Entry " + name + " is too large to extract\n";
        EXPECT_TRUE(capture.debug.Contains(line)) << line;
        EXPECT_EQ(Get(Save("c/" + name)), "<missing>");
    }
}

// One entry claiming 128 MiB over a few bytes holds only what arrives; whole
// entries larger than the first block grow to their size exactly, and one
// longer than its claim is refused.
TEST_F(ZipTest, AnEntryIsHeldOnlyAsItsBytesArrive)
{
    std::string big(300000, '\0');
    std::mt19937 random(85);
    for (char& c : big)
        c = static_cast<char>(random());
    std::string zip = MakeZip({{"short.bin", "tiny"}, {"big.bin", big}, {"long.txt", "longer than said"}});
    const std::vector<size_t> records = CentralRecords(zip);
    ASSERT_EQ(records.size(), 3u);
    const uint32_t claimed = 134283263, understated = 6;
    std::memcpy(&zip[records[0] + 24], &claimed, 4);
    std::memcpy(&zip[records[2] + 24], &understated, 4);
    Put(Save("held.zip"), zip);
    ConsoleCapture capture;
    MemoryManager::ResetHeapPeak();
    const int64_t before = MemoryManager::HeapPeak();
    EXPECT_EQ(Zip_ExtractAll(Save("held.zip").c_str(), Save("h").c_str()), 3);
    EXPECT_LT(MemoryManager::HeapPeak() - before, int64_t{4} << 20) << "a claim of 128 MiB must cost nothing";
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Failed to read compressed file entry short.bin\n"));
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Failed to read compressed file entry long.txt\n"));
    EXPECT_EQ(Get(Save("h/short.bin")), "<missing>");
    EXPECT_EQ(Get(Save("h/long.txt")), "<missing>");
    EXPECT_TRUE(Get(Save("h/big.bin")) == big) << "the entry that grew its block came out whole";
}

TEST_F(ZipTest, DamagedArchivesFailCleanly)
{
    const std::string good = MakeZip({{"a.txt", std::string(300, 'a')},
                                      {"dir/", "", true},
                                      {"dir/b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
                                      {"c.bin", std::string(2000, '\x01')}});
    std::mt19937 random(20240601);
    // Every entry is read and unpacked in full; writing it then fails at once
    // (a file stands where its directory would go), which keeps the rounds quick.
    Put(Save("m"), "a file, no directory");
    ConsoleCapture capture;
    for (int round = 0; round < 2000; ++round) {
        std::string zip = good;
        switch (round % 4) {
        case 0:  // flip a few bytes
        case 1:
            for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k)
                zip[random() % zip.size()] = static_cast<char>(random());
            break;
        case 2:  // cut it short
            zip.resize(random() % zip.size());
            break;
        default:  // overwrite a 32-bit field of a central record
        {
            std::vector<size_t> records = CentralRecords(zip);
            size_t at = records[random() % records.size()] + 4 * (1 + random() % 11);
            uint32_t value = random() % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
            if (at + 4 <= zip.size()) std::memcpy(&zip[at], &value, 4);
        }
        }
        std::FILE* file = std::fopen(Save("m.zip").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(zip.data(), 1, zip.size(), file);
        std::fclose(file);
        int32_t count = Zip_ExtractAll(Save("m.zip").c_str(), Save("m").c_str());
        EXPECT_GE(count, 0);
    }
    // Some rounds damaged nothing that matters: their entries were unpacked.
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Failed to write compressed file entry :o\n"));
    EXPECT_TRUE(capture.debug.Contains("UNZIP: Failed to read compressed file entry"));
    // Nothing was written outside the save area.
    using List = std::vector<std::string>;
    EXPECT_EQ(Names(""), (List{"game", "save"}));
    EXPECT_EQ(Names("save"), (List{"Game"}));
}

}  // namespace
