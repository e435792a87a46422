// The language table: the "LANG" chunk. Entry names and, per language, its
// name, region and one string per entry, all kept in the file image.
#pragma once
#include <cstdint>

class ChunkReader;

// Builds the table; false when the chunk is damaged (the table is then empty).
bool Language_Load(ChunkReader& chunk);
void Language_Free();

int Language_Count();
int Language_EntryCount();
// -1 when the table is empty, else 0 after a load.
int Language_Current();
// Null for indices outside the table.
const char* Language_EntryName(int entry);
const char* Language_Name(int language);
const char* Language_Region(int language);
const char* Language_String(int language, int entry);
