#include "data/BufferGraphics.h"

namespace {

const BufferSurfaceAccess* s_surfaces = nullptr;
BufferVertexLookup s_vertexLookup = nullptr;

}  // namespace

void Buffer_SetSurfaceAccess(const BufferSurfaceAccess* access) { s_surfaces = access; }
void Buffer_SetVertexLookup(BufferVertexLookup lookup) { s_vertexLookup = lookup; }

const BufferSurfaceAccess* Buffer_SurfaceAccess() { return s_surfaces; }

bool Buffer_SurfaceExists(int32_t surface) { return s_surfaces != nullptr && s_surfaces->exists(surface); }

bool Buffer_FindVertexBuffer(int32_t vertexBuffer, BufferVertexSource* out)
{
    *out = BufferVertexSource{};
    return s_vertexLookup != nullptr && s_vertexLookup(vertexBuffer, out);
}
