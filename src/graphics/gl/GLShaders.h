// GLSL sources of the four built-in shader pairs.
#pragma once
#include "graphics/GpuDevice.h"

const char* GLShaders_VertexSource(GpuBuiltinProgram which);
// plain: the form for the alpha test and fog both off.
const char* GLShaders_PixelSource(GpuBuiltinProgram which, bool plain);
