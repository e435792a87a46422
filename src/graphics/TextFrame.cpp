// Paragraph frames of sequence text tracks: text laid out once into a line
// list with character, line and paragraph spacing, wrapping at spaces,
// horizontal alignment with justification and, with wrapping, vertical
// alignment in the frame (drawn from the list by sprites/TextDraw.h).
#include "graphics/Font.h"
#include "graphics/Text.h"

#include <algorithm>

namespace {

struct Layout {
    TStringList& list;
    CFontKN* font;
    float lineStep;  // line height plus line spacing
    float y = 0.0f;

    void Line(uint32_t start, float width, bool endsParagraph, int32_t words)
    {
        list.lines.push_back(TStringLine{start, 0.0f, y, 0.0f, width, endsParagraph, words});
    }
};

// One wrapped paragraph [start, end) of the codes; spaces between words
// collapse to one and a line ends where its last word does.
void WrapParagraph(Layout& layout, size_t start, size_t end, float frameWidth, float charSpacing,
                   float paragraphSpacing)
{
    std::vector<uint32_t>& codes = layout.list.codes;
    // Collapse the spaces in place: words separated by single spaces.
    size_t out = start;
    for (size_t i = start; i < end; ++i) {
        if (codes[i] == 32 && (out == start || codes[out - 1] == 32)) continue;
        codes[out++] = codes[i];
    }
    if (out > start && codes[out - 1] == 32) --out;
    for (size_t i = out; i < end; ++i)
        codes[i] = 0;
    if (out == start) {
        // Only spaces: height, but no line.
        layout.y += layout.lineStep + paragraphSpacing;
        return;
    }
    const float space = float(layout.font->CharWidth(32)) + charSpacing;
    size_t lineStart = start;
    float lineWidth = 0.0f;
    int32_t words = 0;
    size_t word = start;
    while (word < out) {
        size_t wordEnd = word;
        while (wordEnd < out && codes[wordEnd] != 32)
            ++wordEnd;
        const float width = layout.font->TextWidthN(codes.data() + word, int32_t(wordEnd - word), charSpacing);
        if (words > 0 && lineWidth + width > frameWidth) {
            // The word starts the next line: the space before it ends this one.
            codes[word - 1] = 0;
            layout.Line(uint32_t(lineStart), lineWidth, false, words);
            layout.y += layout.lineStep;
            lineStart = word;
            lineWidth = 0.0f;
            words = 0;
        }
        lineWidth += (words > 0 ? space : 0.0f) + width;
        ++words;
        if (words == 1 && width > frameWidth && wordEnd < out) {
            // Wider than the frame on its own: a line of its own.
            codes[wordEnd] = 0;
            layout.Line(uint32_t(lineStart), lineWidth, false, words);
            layout.y += layout.lineStep;
            lineStart = wordEnd + 1;
            lineWidth = 0.0f;
            words = 0;
        }
        word = wordEnd + 1;
    }
    // The last word always closes the paragraph's last line.
    layout.Line(uint32_t(lineStart), lineWidth, true, words);
    layout.y += layout.lineStep + paragraphSpacing;
}

}  // namespace

void Text_LayoutFrame(const char* text, TStringList& list, float frameWidth, float frameHeight, int32_t alignment,
                      bool wrap, float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                      float* outHeight)
{
    if (text == nullptr) return;
    list.Clear();
    CFontKN* font = Text_SelectFont();
    std::vector<uint32_t>& codes = list.codes;
    const size_t n = Text_DecodeCodes(text, codes);
    // Without a frame width there is nothing to wrap against.
    if (frameWidth < 0.0f) wrap = false;

    Layout layout{list, font, float(font->lineHeight) + lineSpacing};
    size_t pos = 0;
    while (pos < n) {
        size_t end = pos;
        while (end < n && !Text_IsLineBreak(codes[end]))
            ++end;
        size_t next = end;
        while (next < n && Text_IsLineBreak(codes[next]))
            codes[next++] = 0;
        if (wrap) {
            WrapParagraph(layout, pos, end, frameWidth, charSpacing, paragraphSpacing);
        } else {
            const bool last = next >= n;
            layout.Line(uint32_t(pos), float(font->TextWidth(codes.data() + pos, charSpacing)), last, 0);
            layout.y += layout.lineStep;
            if (last) layout.y += paragraphSpacing;
        }
        pos = next;
    }

    const float height = layout.y - lineSpacing - paragraphSpacing;
    float widest = 0.0f;
    for (const TStringLine& line : list.lines)
        widest = std::max(widest, line.width);
    const int32_t horizontal = alignment & 0xFF, vertical = (alignment >> 8) & 0xFF;
    float shift = 0.0f;
    if (wrap && frameHeight >= 0.0f) {
        if (vertical == TEXT_VALIGN_MIDDLE) shift = (frameHeight - height) * 0.5f;
        if (vertical == TEXT_VALIGN_BOTTOM) shift = frameHeight - height;
    }
    const float R = wrap ? frameWidth : widest;
    for (TStringLine& line : list.lines) {
        line.y += shift;
        if (horizontal == TEXT_ALIGN_CENTRE) line.x = (R - line.width) / 2.0f;
        if (horizontal == TEXT_ALIGN_RIGHT) line.x = R - line.width;
        if (horizontal == TEXT_ALIGN_JUSTIFY && !line.endsParagraph && line.wordCount > 1)
            line.extraSpacing = (R - line.width) / float(line.wordCount - 1);
    }
    if (outWidth != nullptr) *outWidth = widest;
    if (outHeight != nullptr) *outHeight = height;
}
