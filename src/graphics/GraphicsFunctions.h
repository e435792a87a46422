// Whole-target and pixel operations: viewport and scissor, clears, pixel
// read-back and write, and copying a texture region into the current target.
#pragma once
#include <cstdint>

struct D3DTexture;

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
// flags bit 0 colour, bit 1 depth and stencil; colour 0xAABBGGRR.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// New zero-filled buffer of width x height RGBA texels (free with MemoryManager::Free),
// or null when the rectangle lies wholly outside the texture.
uint8_t* GR_D3D_ReadTexturePixels(D3DTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
uint8_t* GR_D3D_ReadTextureRect(D3DTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
uint8_t* GR_ReadScreenPixels(int32_t x, int32_t y, const int32_t& w, const int32_t& h);
uint32_t GR_ReadScreenPixel(int32_t x, int32_t y);
void GR_D3D_WriteTexturePixels(const uint8_t* pixels, D3DTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
void GR_D3D_CopyTextureRegion(int32_t targetW, int32_t targetH, float x, float y, D3DTexture* texture, int32_t left,
                              int32_t top, int32_t w, int32_t h);
