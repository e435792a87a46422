// Texture-page drawing: the routines that turn a page or a page entry into
// textured quads in the vertex batch (24-byte vertices, z the draw depth).
// Angles are radians; colours 0xBBGGRR with alpha 0..1. Every routine
// returns false for an invalid page or entry, true when something was or
// could have been drawn. An entry whose targetW or targetH is 0 gets 1
// written into it first.
#pragma once
#include <cstdint>

struct D3DTexture;
struct TPageEntry;

bool GR_Texture_Draw(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
bool GR_TPageEntry_Draw(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha);
bool GR_TPageEntry_DrawPart(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha);
bool GR_TPageEntry_DrawGeneral(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha);
bool GR_TPageEntry_DrawPos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawSimple(int32_t page, float x, float y);
bool GR_TPageEntry_DrawSimple(TPageEntry* entry, float x, float y);
bool GR_Texture_DrawTiled(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tileX, bool tileY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha);
// The area arguments are not used: an entry tiles over the current view.
bool GR_TPageEntry_DrawTiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                             float yscale, bool tileX, bool tileY, float areaLeft, float areaTop, float areaWidth,
                             float areaHeight, uint32_t colour, float alpha);
// Corners TL, TR, BR, BL (x, y pairs); texture rectangle left u, top v,
// right u, bottom v; one colour word per corner.
bool GR_Texture_DrawQuad(D3DTexture* texture, const float corners[8], const float uv[4], const uint32_t colours[4]);
