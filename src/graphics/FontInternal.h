// What the font files of this folder share and nothing else needs: the
// FreeType library and the search for a font file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

// Starts FreeType once per process; null (after the console line) when it
// cannot start.
FT_LibraryRec_* FontFreeType_Library();
void FontFreeType_DoneFace(FT_FaceRec_* face);

// The bytes of a font file: the save area, then the game bundle, then the
// system's font directories by the name's file part (as given, then with
// ".ttf"). False when none has it.
bool Font_ReadFontFile(const char* name, std::vector<uint8_t>* bytes);

// 26.6 fixed point rounded up to whole pixels.
inline int32_t FontCeil26(int64_t v) { return int32_t((v + 63) >> 6); }
