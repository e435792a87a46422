// Drawing text with the working font (graphics/Text.h selects it, splits the
// text into lines and measures them). A sprite font's glyphs are its sprite's
// frames, drawn as the sprite is at the time of the draw (moved, given other
// frames, or gone and drawing nothing), so all text is drawn here, above the
// sprites.
#pragma once
#include <cstdint>

class CFontKN;
class TStringList;

// ---- one line of a font: codes end at a 0, colours 0xBBGGRR

void Font_Draw(CFontKN& font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha);
// c1..c4: top-left, top-right, bottom-right, bottom-left of the line.
void Font_DrawColour(CFontKN& font, float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);
// Scales include the font's own; angle in degrees.
void Font_DrawTransformed(CFontKN& font, float x, float y, const uint32_t* codes, float xscale, float yscale,
                          float angle, uint32_t colour, float alpha);
void Font_DrawTransformedColour(CFontKN& font, float x, float y, const uint32_t* codes, float xscale, float yscale,
                                float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
// Frame layout's drawer: charSpacing after every glyph, extraSpacing after
// every space, the pen placed by the line height.
void Font_DrawSpaced(CFontKN& font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha,
                     float charSpacing, float extraSpacing);

// ---- blocks of text, split and aligned by the text state

// Separation below 0 means the font's line height; maxWidth below 0 no limit.
// Colours 0xBBGGRR, the angle in degrees.
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t maxWidth);
// c1..c4: top-left, top-right, bottom-right, bottom-left of each line.
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t maxWidth, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
// A paragraph frame laid out by Text_LayoutFrame, with the working font.
void Text_DrawFrame(float x, float y, const TStringList& list, float charSpacing);
// The name the sequence code uses: extra and width are laid out already, the
// lines carry their spacing and place.
inline void Text_DrawLayout(float x, float y, const TStringList& list, float charSpacing, float /*extra*/,
                            float /*width*/)
{
    Text_DrawFrame(x, y, list, charSpacing);
}

// The draw_text family of the graphics registration (draw_text,
// draw_text_ext, draw_text_transformed, ... draw_text_ext_transformed_colour),
// offered by name; the registration places them after string_height_ext.
void InitTextDrawFunctions();
