// GLSL sources of the four built-in shader pairs.
#pragma once
#include "graphics/GpuDevice.h"

const char* GLShaders_VertexSource(GpuBuiltinProgram which);
const char* GLShaders_PixelSource(GpuBuiltinProgram which);
