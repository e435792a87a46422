// The table of ten high scores (name and score, best first), kept in the file
// "hiscore.dat" of the save area: read at start-up, written at shutdown when
// it changed.
//
// File layout (little-endian): "HISC", u32 total length, then 10 records of
// u32 name length L, L name bytes, padding to a multiple of 4 with 0xF0, and
// an i32 score.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kHighScoreCount = 10;

// Every entry becomes "<nobody>" with score 0.
void HighScore_Init();
// Reads "hiscore.dat" from the save area; a missing, foreign or short file
// leaves the table as it was. Clears the changed flag.
void HighScore_Load();
// Writes "hiscore.dat" when the table changed; clears the changed flag.
void HighScore_Save();
// Inserts below every entry whose score is at least as high; nothing when
// every entry is at least as high.
void HighScore_Add(const char* name, int32_t score);
// As HighScore_Init; the table does not count as changed.
void HighScore_Clear();
// Place 1..10; "" and 0 outside, "" for an entry without a name.
const char* HighScore_GetName(int place);
int32_t HighScore_GetValue(int place);
bool HighScore_Changed();

// The file's bytes for the table, and the reading of them.
std::vector<uint8_t> HighScore_Serialise();
void HighScore_ReadFrom(const uint8_t* data, size_t size);
