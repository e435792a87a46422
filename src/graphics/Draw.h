// The draw state every simple drawing operation reads (colour and alpha, the
// draw offset, the circle precision with its sine and cosine tables, the
// user primitive, the cached quad corner colours) and the primitives built on
// it: clears, points, lines, arrows, rectangles, rounded rectangles,
// triangles, circles and ellipses, buttons, health bars, and the user
// primitive game code fills vertex by vertex. Every shape is written straight
// into the vertex batch; untextured shapes use the white page so that they
// share batches with textured drawing.
#pragma once
#include <cstdint>

// State.
void Draw_SetColour(uint32_t colour);
uint32_t Draw_GetColour();
// The whole colour word, alpha byte included.
void Draw_SetColourWord(uint32_t word);
void Draw_SetAlpha(float alpha);
float Draw_GetAlpha();
int32_t Draw_GetAlphaByte();
// The colour game start and the resets restore ("@@DrawColour" sets both it
// and the draw colour, all 32 bits as given).
void Draw_SetStartColour(uint32_t colour);
uint32_t Draw_GetStartColour();
// Draw colour = the start colour (its top byte included), alpha byte 255.
void Draw_RestoreStartColour();
// Whole state back to its process start (tests, a new run).
void Draw_ResetState();
void Draw_SetCirclePrecision(int32_t n);
int32_t Draw_GetCirclePrecision();
void Draw_InitCircleTables();
// Entry i (0..precision) holds cos and sin of 2 i pi / precision.
const float* Draw_CosineTable();
const float* Draw_SineTable();
void Draw_SetCornerIds(bool on);
bool Draw_GetCornerIds();
// Four colour words for the corners of a textured quad (order TL, TR, BR, BL
// as the page routines use them); with corner ids on, the low bits of red and
// blue carry the corner number. Valid until the next call.
const uint32_t* Draw_GetQuadColours(uint32_t colour, float alpha);

// Clears of the whole target (flush first; colour, depth and stencil).
void Draw_Clear(uint32_t colourWord);
void Draw_ClearAlpha(uint32_t colour, float alpha);

// Shapes. An outline flag of 1 selects the outline form.
void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
// One line strip through count (x, y) pairs in the draw colour, at the draw
// depth; nothing for fewer than one pair.
void Draw_LineStrip(const float* xy, int32_t count);
void Draw_Rectangle(float x1, float y1, float x2, float y2, int32_t outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          int32_t outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float xsize, float ysize, int32_t outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xsize, float ysize, uint32_t centre,
                          uint32_t edge, int32_t outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, int32_t outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, int32_t outline);
void Draw_Circle(float x, float y, float r, int32_t outline);
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, int32_t outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, int32_t outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int32_t outline);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);

// The user primitive: at most 1001 vertices between a begin and an end.
constexpr int32_t DRAW_PRIMITIVE_MAX_VERTICES = 1001;
// texture: a script texture value (-1 none); an unknown one raises "Illegal
// texture supplied." and the vertices draw untextured.
void Draw_PrimitiveBegin(int32_t kind, intptr_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();
int32_t Draw_PrimitiveVertexCount();
