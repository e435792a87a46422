// The OpenGL 3.3 core device. Conventions that keep the layers above as they
// are: every render target, the swap chain too, is a framebuffer-backed
// texture whose row 0 is the top of the image; vertex shaders flip y and map
// depth 0..1 onto GL's range; presenting blits the swap chain to the window
// with a vertical flip; matrices are uploaded row-major as stored.
#pragma once
#include "graphics/GpuDevice.h"

struct HostWindow;

// A device on the window's current GL context; null when the context is
// not GL 3.3 core capable.
IGpuDevice* GLDevice_Create(HostWindow* window);
