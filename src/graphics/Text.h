// Text: the current font and alignment, splitting text into lines,
// measuring, and the layout of the paragraph frames of sequence text tracks.
// Drawing the lines is the sprites' (sprites/TextDraw.h): a sprite font's
// glyphs are drawn as its sprite's frames.
//
// Text arrives as UTF-8 and is decoded into code points; under the older
// string rules '#' is a line break ("\#" a '#'). Lines break at CR or LF (a
// CR LF or LF CR pair is one break); with a width limit, lines also wrap at
// spaces, a word longer than the limit staying whole. The work lists are kept
// between calls, so drawing the same amount of text every frame allocates
// nothing once warmed up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontKN;

// One laid-out line. x, y, width and wordCount are filled by the frame
// layout only; extraSpacing is added after every space when drawing.
struct TStringLine {
    uint32_t start;  // the line's first code in the list's codes (zero-terminated there)
    float x, y;
    float extraSpacing;
    float width;
    bool endsParagraph;
    int32_t wordCount;
};

// The lines of one text and the code points they point into.
class TStringList {
public:
    // Empties the list, keeping its storage.
    void Clear()
    {
        codes.clear();
        lines.clear();
    }
    int32_t Count() const { return int32_t(lines.size()); }
    const uint32_t* Text(int32_t i) const { return codes.data() + lines[size_t(i)].start; }
    uint32_t* Text(int32_t i) { return codes.data() + lines[size_t(i)].start; }
    bool Empty(int32_t i) const { return *Text(i) == 0; }

    std::vector<uint32_t> codes;  // the decoded text, zero-terminated, lines ended by zeros
    std::vector<TStringLine> lines;
};

// Alignments.
enum : int32_t {
    TEXT_ALIGN_LEFT = 0,
    TEXT_ALIGN_CENTRE = 1,
    TEXT_ALIGN_RIGHT = 2,
    TEXT_ALIGN_JUSTIFY = 3,  // frames only
    TEXT_VALIGN_TOP = 0,
    TEXT_VALIGN_MIDDLE = 1,
    TEXT_VALIGN_BOTTOM = 2,
};

// A valid font index becomes current; anything else selects -1, the
// built-in default font.
void Text_SetFont(int32_t index);
int32_t Text_GetFont();
// 1 and 2 are kept, anything else becomes 0.
void Text_SetHAlign(int32_t value);
void Text_SetVAlign(int32_t value);
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();
// Makes the working font (the current font, else the default font) and returns it.
CFontKN* Text_SelectFont();
// The built-in default font, made on first need.
CFontKN* Text_CreateDefaultFont();

// Decodes the text into code points (applying the older rules' '#') and
// splits it into lines with the working font; maxWidth below 0 is no limit.
// A first character wider than the limit ends the splitting with a line on
// the game console. The text itself is not changed.
void Text_SplitLines(const char* text, int32_t maxWidth, TStringList& list);

// The line separation: below 0 the font's line height.
int32_t Text_Separation(CFontKN* font, int32_t separation);
// Splits the text (Text_SplitLines) into the work list that drawing and
// measuring share, and gives the list back until the next call.
const TStringList& Text_SplitWorkLines(const char* text, int32_t maxWidth);

// Separation below 0 means the font's line height; maxWidth below 0 no limit.
int32_t Text_Height(const char* text, int32_t separation, int32_t maxWidth);
int32_t Text_Width(const char* text, int32_t maxWidth);

// Frames (sequence text tracks). alignment: low byte horizontal (0 left, 1
// centre, 2 right, 3 justify), second byte vertical (0 top, 1 middle, 2
// bottom, applied only with wrap). A frame width below 0 means no frame: no
// wrapping, lines aligned to the widest; a height below 0 no vertical
// alignment. Null text leaves the list as it is. Lays out with the working
// font (Text_SelectFont first).
void Text_LayoutFrame(const char* text, TStringList& list, float frameWidth, float frameHeight, int32_t alignment,
                      bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                      float* outHeight);

// The names the sequence code uses for the same operations.
inline CFontKN* Text_PrepareFont() { return Text_SelectFont(); }
inline void Text_LayoutBlock(const char* text, TStringList& list, float width, float height, int32_t alignment,
                             bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                             float* outHeight)
{
    Text_LayoutFrame(text, list, width, height, alignment, wrap, charSpacing, lineSpacing, paragraphSpacing, outWidth,
                     outHeight);
}

// Game end: font -1, alignments 0, the draw colour and alpha back to their start.
void Text_Reset();
// Process end: also deletes the default font.
void Text_Shutdown();

// Break spaces: where wrapped lines end and what is trimmed from their ends.
bool Text_IsBreakSpace(uint32_t code);
// Line feed and carriage return.
inline bool Text_IsLineBreak(uint32_t code) { return code == 10 || code == 13; }
// Appends the text's code points (the older rules' '#' becomes a line break
// and "\#" a '#') and then a 0; answers how many codes precede the 0.
size_t Text_DecodeCodes(const char* text, std::vector<uint32_t>& codes);
