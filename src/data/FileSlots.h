// The numbered file slots of game code: 31 binary-file slots and 31 text-file
// slots (1 to 31 each; 0 is never handed out), each holding a buffered file
// (LoadSaveFile). Names are mapped through the file sandbox: read from the
// save area when the file is there, else from the bundle; written to the save
// area. These functions are the file_bin_* and file_text_* builtins; misuse of
// a slot raises the runtime errors game code sees.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t FILE_SLOT_COUNT = 32;

// Binary files. Modes: 0 read, 1 write (empty), 2 read and write.
int32_t File_BinOpen(const char* name, int32_t mode);  // the slot, or -1
void File_BinClose(int32_t slot);
void File_BinRewrite(int32_t slot);
int32_t File_BinPosition(int32_t slot);
void File_BinSeek(int32_t slot, int64_t position);
int32_t File_BinSize(int32_t slot);
double File_BinReadByte(int32_t slot);
void File_BinWriteByte(int32_t slot, int32_t value);

// Text files.
int32_t File_TextOpenRead(const char* name);  // the slot, or -1
int32_t File_TextOpenWrite(const char* name);
int32_t File_TextOpenAppend(const char* name);
// A null text stands for an argument that is no string ("wrong type").
int32_t File_TextOpenFromString(const char* text);
void File_TextClose(int32_t slot);
std::string File_TextReadString(int32_t slot);
double File_TextReadReal(int32_t slot);
std::string File_TextReadLn(int32_t slot);
bool File_TextEof(int32_t slot);
bool File_TextEoln(int32_t slot);
void File_TextWriteString(int32_t slot, const char* text);
void File_TextWriteReal(int32_t slot, double value);
void File_TextWriteLn(int32_t slot);

// Shutdown: every binary file is closed (written back when open for
// writing); text files still open are dropped unwritten.
void File_CloseAll();
