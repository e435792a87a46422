/*
 * Holds the one vertex-buffer lookup that graphics installs and answers vertex-buffer queries
 * through it.
 */
#include "data/BufferGraphics.h"
#include "core/ModuleStates.h"

namespace {

struct BufferGraphicsState {
    BufferVertexLookup vertexLookup = nullptr;
};
BufferGraphicsState s_state;
KILN_STATE_TYPE(BufferGraphicsState, vertexLookup)

}  // namespace

void Buffer_SetVertexLookup(BufferVertexLookup lookup) { s_state.vertexLookup = lookup; }

bool Buffer_FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out)
{
    *out = BufferVertexSource{};
    // *out is cleared first, so a query with no lookup installed leaves defaults.
    return s_state.vertexLookup != nullptr && s_state.vertexLookup(vertexBuffer, out);
}

void BufferGraphics_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
