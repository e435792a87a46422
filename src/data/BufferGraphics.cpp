#include "data/BufferGraphics.h"
#include "core/ModuleStates.h"

namespace {

struct BufferGraphicsState {
    const BufferSurfaceAccess* surfaces = nullptr;
    BufferVertexLookup vertexLookup = nullptr;
};
BufferGraphicsState s_state;
KILN_STATE_TYPE(BufferGraphicsState, surfaces, vertexLookup)

}  // namespace

void Buffer_SetSurfaceAccess(const BufferSurfaceAccess* access) { s_state.surfaces = access; }
void Buffer_SetVertexLookup(BufferVertexLookup lookup) { s_state.vertexLookup = lookup; }

const BufferSurfaceAccess* Buffer_SurfaceAccess() { return s_state.surfaces; }

bool Buffer_SurfaceExists(int32_t surface) { return s_state.surfaces != nullptr && s_state.surfaces->exists(surface); }

bool Buffer_FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out)
{
    *out = BufferVertexSource{};
    return s_state.vertexLookup != nullptr && s_state.vertexLookup(vertexBuffer, out);
}

void BufferGraphics_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
