// Drawing of sequence elements: each element's instance is shown as its last
// evaluation left it (node matrices, colours, image values), never
// re-evaluated here. Sprites, nested sequences, the instances the instance
// tracks made, text frames and clip masks are drawn under the world matrix,
// which is restored afterwards, as are the render states, font and draw colour
// a track changes.
#pragma once
#include <cstdint>

class CLayer;
class CLayerSequenceElement;
class CRoom;

void Sequence_DrawElement(CRoom* room, CLayer* layer, CLayerSequenceElement* element);

// Clip masks (and text frames) through the stencil buffer: the mask is drawn
// into the stencil, then the subject only where the mask marked it, then the
// mask's unused marks are cleared. Masks nest: an inner mask restores the
// states of the subject it was drawn in, the outermost the nine render
// states (stencil, colour and depth writes, alpha test) it found.
void Sequence_DrawStencilMasked(void (*drawMask)(void* context), void (*drawSubject)(void* context), void* context);
// Stencil masks in force (0 outside every mask).
int32_t Sequence_StencilDepth();
