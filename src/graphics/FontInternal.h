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

// A measure truncated toward zero; scales come from the game data, so a
// measure can be anything a float holds: NaN gives 0, and what lies beyond
// the int32 range the nearest end of it.
inline int32_t FontTrunc(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// 26.6 fixed point rounded up to whole pixels.
inline int32_t FontCeil26(int64_t v) { return int32_t((v + 63) >> 6); }
