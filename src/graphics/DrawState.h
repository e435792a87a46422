// The current 2D draw depth: the z that every 2D vertex carries. Kept apart
// from the vertex batch so that modules above graphics (the runner reads it
// as the draw depth of what is not an instance) need nothing of the batch.
#pragma once

// Clamped to -16000..16000.
void GR_SetDrawDepth(float depth);
float GR_GetDrawDepth();

// Whether a game shader is current instead of the built-in ones. The shader
// module sets it when it makes a shader current and clears it when it goes
// back; drawing that must hand a game shader texture coordinates reads it.
void GR_SetUserShaderActive(bool active);
bool GR_UserShaderActive();
