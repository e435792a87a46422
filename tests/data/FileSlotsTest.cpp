// Text and binary files through their builtins: slots, what reaches the disk
// and when, line ends, numbers, byte-order marks and the misuse errors.
#include "FileTestUtil.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace filetest;

namespace {

using FileSlotsTest = FileBuiltinsTest;

TEST_F(FileSlotsTest, ThirtyOneSlotsOfEachKind)
{
    const char* full = "Cannot open another file (maximum exceeded).";
    for (int i = 1; i <= 31; ++i) {
        // Binary and text slots are counted separately, so both kinds hand out 1 to 31 in step.
        EXPECT_EQ(Number("file_bin_open", {"b" + std::to_string(i) + ".bin", 1}), i);
        EXPECT_EQ(Number("file_text_open_write", {"t" + std::to_string(i) + ".txt"}), i);
    }
    EXPECT_EQ(ErrorOf("file_bin_open", {"one-more.bin", 1}), full);
    EXPECT_EQ(ErrorOf("file_text_open_write", {"one-more.txt"}), full);
    // Texts opened from a string take the same slots as text files.
    EXPECT_EQ(ErrorOf("file_text_open_from_string", {"x"}), full);
    // A closed slot is the next one handed out.
    Call("file_bin_close", {7});
    // With only slots 7 and 12 free, each becomes the next slot handed out of its kind.
    Call("file_text_close", {12});
    EXPECT_EQ(Number("file_bin_open", {"again.bin", 1}), 7);
    EXPECT_EQ(Number("file_text_open_from_string", {"x"}), 12);
}

TEST_F(FileSlotsTest, TextIsWrittenWithCrLfOnlyWhenClosed)
{
    // The notes directory does not exist yet; the file still appears at close.
    int slot = static_cast<int>(Number("file_text_open_write", {"notes/out.txt"}));
    // writeln on a fresh file puts out a line end on its own.
    Call("file_text_writeln", {slot});
    Call("file_text_write_string", {slot, "a\nb"});
    // Each bare "\n" becomes CRLF, and an existing "\r\n" is not doubled.
    Call("file_text_write_string", {slot, "\nc\r\nd\n"});
    EXPECT_EQ(Get(Save("notes/out.txt")), "<missing>");  // written on close
    Call("file_text_close", {slot});
    // The text goes to the save area only.
    EXPECT_EQ(Get(Save("notes/out.txt")), "\r\na\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(Get(Game("notes/out.txt")), "<missing>");
}

TEST_F(FileSlotsTest, RealsAreWrittenShortestWithATrailingBlank)
{
    // Values are formatted with at most six significant digits: 1234567 rounds to 1.23457e+06,
    // while 100000 keeps its six digits. Every value ends in one blank.
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5 "}, {1e20, "1e+20 "}, {-0.25, "-0.25 "}, {100000, "100000 "}, {1234567, "1.23457e+06 "}, {0, "0 "},
    };
    for (const auto& [value, text] : cases) {
        // Each case reopens real.txt for writing, so the file holds only that case's value.
        int slot = static_cast<int>(Number("file_text_open_write", {"real.txt"}));
        Call("file_text_write_real", {slot, value});
        Call("file_text_close", {slot});
        EXPECT_EQ(Get(Save("real.txt")), text) << value;
    }
}

TEST_F(FileSlotsTest, ReadingTakesNumbersLinesAndStringsInTurn)
{
    Put(Game("in.txt"), "12 34\r\nx\r\n-5.5e1abc\n");
    int slot = static_cast<int>(Number("file_text_open_read", {"in.txt"}));
    // Blanks before a number are skipped. After 34 the next characters are the line end, so
    // file_text_eoln is true.
    EXPECT_EQ(Number("file_text_read_real", {slot}), 12);
    EXPECT_EQ(Number("file_text_read_real", {slot}), 34);
    EXPECT_TRUE(Number("file_text_eoln", {slot}));
    // readln returns the rest of the line with its line end, which here is only "\r\n", and moves
    // to the next line.
    EXPECT_EQ(Text("file_text_readln", {slot}), "\r\n");
    EXPECT_FALSE(Number("file_text_eoln", {slot}));
    EXPECT_EQ(Text("file_text_read_string", {slot}), "x");
    EXPECT_EQ(Text("file_text_read_string", {slot}), "");  // stops at the line end, which stays
    EXPECT_EQ(Text("file_text_readln", {slot}), "\r\n");
    // "-5.5e1" reads as -55, and reading stops at "abc".
    EXPECT_EQ(Number("file_text_read_real", {slot}), -55);
    EXPECT_EQ(Number("file_text_read_real", {slot}), 0);  // "abc" is no number
    // The failed number consumed nothing, so readln returns all of "abc\n".
    EXPECT_EQ(Text("file_text_readln", {slot}), "abc\n");
    EXPECT_TRUE(Number("file_text_eof", {slot}));
    // At the end of the text each reader returns its empty value: empty text or 0.
    EXPECT_EQ(Text("file_text_readln", {slot}), "");
    EXPECT_EQ(Text("file_text_read_string", {slot}), "");
    EXPECT_EQ(Number("file_text_read_real", {slot}), 0);
    Call("file_text_close", {slot});

    // A number at the very end of a text is read up to the end and no further.
    slot = static_cast<int>(Number("file_text_open_from_string", {"  7.25"}));
    // The leading blanks are skipped and the number ends at the text's end, after which eof is
    // true.
    EXPECT_EQ(Number("file_text_read_real", {slot}), 7.25);
    EXPECT_TRUE(Number("file_text_eof", {slot}));
}

TEST_F(FileSlotsTest, AByteOrderMarkIsSkippedInFilesOnly)
{
    // The three-byte mark opens the file, and a 0xFF byte sits between two words.
    Put(Game("bom.txt"), "\xEF\xBB\xBFhi\xFFthere");
    int slot = static_cast<int>(Number("file_text_open_read", {"bom.txt"}));
    EXPECT_EQ(Text("file_text_read_string", {slot}), "hithere");  // bytes 0xFF are left out
    slot = static_cast<int>(Number("file_text_open_from_string", {"\xEF\xBB\xBFhi"}));
    // A text opened from a string keeps the mark as ordinary characters.
    EXPECT_EQ(Text("file_text_readln", {slot}), "\xEF\xBB\xBFhi");
    // A binary file keeps the mark.
    slot = static_cast<int>(Number("file_bin_open", {"bom.txt", 0}));
    EXPECT_EQ(Number("file_bin_read_byte", {slot}), 0xEF);
}

TEST_F(FileSlotsTest, AppendingStartsFromTheSaveAreasCopy)
{
    Put(Game("log.txt"), "first\r\n");
    // The first append starts from the bundle's content, since the save area has no log.txt yet.
    // The second starts from the save copy made by the first close.
    int slot = static_cast<int>(Number("file_text_open_append", {"log.txt"}));
    Call("file_text_write_string", {slot, "second"});
    Call("file_text_close", {slot});
    slot = static_cast<int>(Number("file_text_open_append", {"log.txt"}));
    Call("file_text_write_string", {slot, "third\n"});
    Call("file_text_close", {slot});
    // "second" had no line end, so "third" follows on the same line, and its "\n" becomes CRLF.
    EXPECT_EQ(Get(Save("log.txt")), "first\r\nsecondthird\r\n");
    EXPECT_EQ(Get(Game("log.txt")), "first\r\n");
    // The save area's copy is what reading finds from now on.
    slot = static_cast<int>(Number("file_text_open_read", {"log.txt"}));
    Call("file_text_readln", {slot});
    // The first readln passes over "first".
    EXPECT_EQ(Text("file_text_readln", {slot}), "secondthird\r\n");
}

TEST_F(FileSlotsTest, BinaryFilesAreChangedInPlaceAndWrittenToTheSaveArea)
{
    Put(Save("ten.bin"), "0123456789");
    // Mode 2 allows reading and writing on one slot, as the read after the write shows.
    int slot = static_cast<int>(Number("file_bin_open", {"ten.bin", 2}));
    Call("file_bin_seek", {slot, 4});
    Call("file_bin_write_byte", {slot, 0x141});  // the low byte
    // 0x141 keeps 0x41, which is written over '4' at position 4. The position is then 5 and the
    // size is still 10.
    EXPECT_EQ(Number("file_bin_position", {slot}), 5);
    EXPECT_EQ(Number("file_bin_size", {slot}), 10);
    // Reading continues from the position the write left.
    EXPECT_EQ(Number("file_bin_read_byte", {slot}), '5');
    Call("file_bin_close", {slot});
    EXPECT_EQ(Get(Save("ten.bin")), "0123A56789");

    // A file of the bundle opened for writing is written into the save area.
    Put(Game("levels/l1.bin"), "abc");
    slot = static_cast<int>(Number("file_bin_open", {"levels/l1.bin", 2}));
    // Seeking to 6 in a three-byte file and writing there fills positions 3 to 5 with zero bytes,
    // giving seven bytes.
    Call("file_bin_seek", {slot, 6});
    Call("file_bin_write_byte", {slot, 'z'});
    // A negative position is taken as 0.
    Call("file_bin_seek", {slot, -3});
    EXPECT_EQ(Number("file_bin_position", {slot}), 0);
    Call("file_bin_close", {slot});
    EXPECT_EQ(Get(Save("levels/l1.bin")), std::string("abc\0\0\0z", 7));
    EXPECT_EQ(Get(Game("levels/l1.bin")), "abc");

    // Read mode writes nothing; rewrite starts the file again for writing.
    slot = static_cast<int>(Number("file_bin_open", {"ten.bin", 0}));
    // In read mode the write is ignored and the position stays at 0.
    Call("file_bin_write_byte", {slot, 'Q'});
    EXPECT_EQ(Number("file_bin_read_byte", {slot}), '0');
    // Rewrite empties the file and leaves the slot writable but not readable.
    Call("file_bin_rewrite", {slot});
    EXPECT_EQ(Number("file_bin_size", {slot}), 0);
    Call("file_bin_write_byte", {slot, 'Q'});
    EXPECT_EQ(ErrorOf("file_bin_read_byte", {slot}), "Error reading byte.");  // open for writing only
    Call("file_bin_close", {slot});
    // After rewrite, the close leaves only the byte written since.
    EXPECT_EQ(Get(Save("ten.bin")), "Q");
}

TEST_F(FileSlotsTest, MisusedSlotsRaiseTheirErrors)
{
    // Slot 5 was never opened, and slot 0 is never handed out.
    EXPECT_EQ(ErrorOf("file_bin_close", {5}), "Trying to close unopened file.");
    EXPECT_EQ(ErrorOf("file_bin_rewrite", {0}), "Trying to rewrite unopened file.");
    const char* binary[] = {"file_bin_position", "file_bin_size", "file_bin_read_byte"};
    for (const char* name : binary) {
        EXPECT_EQ(ErrorOf(name, {3}), "File is not opened.") << name;
        // 32 is past the 31 slots and gets the same message as a free slot.
        EXPECT_EQ(ErrorOf(name, {32}), "File is not opened.") << name;
    }
    EXPECT_EQ(ErrorOf("file_bin_seek", {-1, 0}), "File is not opened.");
    EXPECT_EQ(ErrorOf("file_bin_write_byte", {1, 0}), "File is not opened.");

    // Slots 0 and 32 are out of range and raise an error, while free slot 5 is closed without one.
    EXPECT_EQ(ErrorOf("file_text_close", {0}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(ErrorOf("file_text_close", {32}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(ErrorOf("file_text_close", {5}), "");  // free but in range
    int reading = static_cast<int>(Number("file_text_open_from_string", {"x"}));
    int writing = static_cast<int>(Number("file_text_open_write", {"w.txt"}));
    const char* readers[] = {"file_text_read_string", "file_text_read_real", "file_text_readln", "file_text_eof",
                             "file_text_eoln"};
    // Every reader rejects a slot opened for writing and a free slot with the same message.
    for (const char* name : readers) {
        EXPECT_EQ(ErrorOf(name, {writing}), "File is not opened for reading.") << name;
        EXPECT_EQ(ErrorOf(name, {20}), "File is not opened for reading.") << name;
    }
    // The writers reject a slot opened from a string.
    EXPECT_EQ(ErrorOf("file_text_write_string", {reading, "x"}), "File not opened for writing.");
    EXPECT_EQ(ErrorOf("file_text_write_real", {reading, 1}), "File not opened for writing.");
    EXPECT_EQ(ErrorOf("file_text_writeln", {reading}), "File not opened for writing.");
}

TEST_F(FileSlotsTest, FailedOpensSayWhyOnTheRunnerConsole)
{
    ConsoleCapture capture;
    // Each failed open returns -1 and explains itself on the debug console, in the order tried.
    EXPECT_EQ(Number("file_text_open_read", {"nothere.txt"}), -1);
    EXPECT_EQ(Number("file_bin_open", {"nothere.bin", 0}), -1);
    // A number where a name belongs counts as a failed open rather than an error.
    EXPECT_EQ(Number("file_text_open_from_string", {5}), -1);
    EXPECT_EQ(capture.debug.Text(),
              "ERROR!!! :: Failed to open file: nothere.txt\n"
              "Error opening binary file nothere.bin\n"
              "ERROR!!! :: wrong type for filename\n");
    // A name the sandbox refuses opens for writing but never reaches the disk.
    capture.debug.lines.clear();
    // The slot is handed out and the text is gathered, but at close the refused name writes
    // nothing outside and the refusal is logged.
    int slot = static_cast<int>(Number("file_text_open_write", {"../escape.txt"}));
    EXPECT_GT(slot, 0);
    Call("file_text_write_string", {slot, "x"});
    Call("file_text_close", {slot});
    EXPECT_EQ(Get(At("escape.txt")), "<missing>");
    EXPECT_TRUE(capture.debug.Contains("Error! not allowing file operation with filename"));
}

TEST_F(FileSlotsTest, ShutdownWritesBinaryFilesAndDropsTextFiles)
{
    int bin = static_cast<int>(Number("file_bin_open", {"kept.bin", 1}));
    Call("file_bin_write_byte", {bin, 'k'});
    int text = static_cast<int>(Number("file_text_open_write", {"dropped.txt"}));
    Call("file_text_write_string", {text, "lost"});
    // File_CloseAll writes the pending binary data but discards the text written so far, and both
    // slots are free afterwards, as the errors show.
    File_CloseAll();
    EXPECT_EQ(Get(Save("kept.bin")), "k");
    EXPECT_EQ(Get(Save("dropped.txt")), "<missing>");
    EXPECT_EQ(ErrorOf("file_bin_size", {bin}), "File is not opened.");
    EXPECT_EQ(ErrorOf("file_text_writeln", {text}), "File not opened for writing.");
}

}  // namespace
