// The OpenGL 3.3 core device. Conventions that keep the layers above as they
// are: every render target is a framebuffer-backed texture whose row 0 is the
// top of the image; vertex shaders flip y and map depth 0..1 onto GL's range;
// matrices are uploaded row-major as stored. The swap chain is the window's
// own framebuffer, drawn with the clip origin at the top-left and the viewport
// mirrored so that the image lies as in a texture, and presenting only swaps;
// where that cannot give the same pixels (no clip control, a window buffer
// with alpha, depth or samples of its own, a window of another size, a game
// program drawing there) it is a texture that presenting blits to the window
// with a vertical flip.
#pragma once
#include "graphics/GpuDevice.h"

struct HostWindow;

// A device on the window's current GL context; null when the context is
// not GL 3.3 core capable.
IGpuDevice* GLDevice_Create(HostWindow* window);
