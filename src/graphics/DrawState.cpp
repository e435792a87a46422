#include "graphics/DrawState.h"

namespace {

float s_drawDepth = 0.0f;
bool s_userShader = false;

}  // namespace

void GR_SetDrawDepth(float depth)
{
    s_drawDepth = depth < -16000.0f ? -16000.0f : (depth > 16000.0f ? 16000.0f : depth);
}

float GR_GetDrawDepth() { return s_drawDepth; }

void GR_SetUserShaderActive(bool active) { s_userShader = active; }

bool GR_UserShaderActive() { return s_userShader; }
