// The current 2D draw depth: the z that every 2D vertex carries. Kept apart
// from the vertex batch so that modules above graphics (the runner reads it
// as the draw depth of what is not an instance) need nothing of the batch.
#pragma once

// Clamped to -16000..16000.
void GR_SetDrawDepth(float depth);
float GR_GetDrawDepth();
