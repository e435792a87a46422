#include "data/BufferGraphics.h"

namespace {

struct BufferGraphicsState {
    BufferVertexLookup vertexLookup = nullptr;
};
BufferGraphicsState s_state;

}  // namespace

void Buffer_SetVertexLookup(BufferVertexLookup lookup) { s_state.vertexLookup = lookup; }

bool Buffer_FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out)
{
    *out = BufferVertexSource{};
    return s_state.vertexLookup != nullptr && s_state.vertexLookup(vertexBuffer, out);
}
