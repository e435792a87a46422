// The texture builtins: texture coordinates of texture values, the global
// texture scale, flushing, prefetching and readiness of textures and texture
// groups, the group member lists and the texture debug messages.
#pragma once

// Those of the graphics registration, in its order: texture_get_width,
// texture_get_height, texture_preload, texture_set_priority,
// texture_global_scale, texture_get_uvs.
void InitTextureFunctions();
// Those of the resource registration: texture_debug_messages, texture_flush,
// texture_prefetch, texture_is_ready, texturegroup_get_textures,
// texturegroup_get_sprites, texturegroup_get_fonts, texturegroup_get_tilesets.
void InitTextureResourceFunctions();

struct TPageEntry;
// The eight texture-coordinate values texture_get_uvs answers for an entry
// (null: those of a whole page).
void Texture_GetUVs(const TPageEntry* entry, double out[8]);
