// Particle systems, types and emitters, addressed by small integer indices
// from game code. Systems hold particles and emitters and are advanced once
// per step after the End Step events; types are global recipes shared by all
// systems. Systems of layer games sit on the running room's layers through a
// particle-system element each and follow the game from room to room: their
// creation, clearing and layer moves are the world's (world/ParticleElements.h).
//
// An invalid index makes every call do nothing and return its failure value
// (-1 for indices, 0 for counts and existence). The records themselves are in
// particles/ParticleRecords.h, for the modules that walk them.
#pragma once
#include <cstdint>

// A system never holds more particles than this: spawners that feed each
// other within one update, or a script count near the int32 range, stop
// here (one debug-console line per call or update tells how many were left
// out).
constexpr int64_t kParticleSystemCap = 1000000;

// ---------------------------------------------------------------- systems

// Releases the system's slot with its particles, emitters and queued depth
// change; its layer element, if any, is left to the world.
void ParticleSystem_Free(int32_t system);
bool ParticleSystem_Exists(int32_t system);
void ParticleSystem_SetDepth(int32_t system, float depth);
void ParticleSystem_SetPosition(int32_t system, float x, float y);
void ParticleSystem_SetDrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_SetAutomaticUpdate(int32_t system, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t system, bool on);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
void ParticleSystem_Update(int32_t system);
// The step's particle stage: every system with automatic update, by index.
void ParticleSystem_UpdateAll();
int32_t ParticleSystem_Count();
// The legacy depth drawing's walk: the greatest depth of a system drawn
// automatically, and the greatest one strictly below d; -1e9 when none.
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepthBelow(float d);

// ---------------------------------------------------------------- drawing

// Draws a valid system in its draw order: automatic draw on only for the
// layer drawing's element and the depth drawing; always for drawit. The
// depth drawing takes every such system within 0.01 of the depth.
void ParticleSystem_DrawLayerElement(int32_t system);
void ParticleSystem_DrawIt(int32_t system);
void ParticleSystem_DrawAtDepth(float depth);

// The 14 shape textures, made once the graphics device exists and freed at
// shutdown; the game data's images whose names contain "pt_shape_<name>"
// replace them (looked up again whenever the embedded images change).
void Particle_CreateShapeTextures();
void Particle_FreeShapeTextures();
void Particle_FindShapeImages();
// Shape s's 64 x 64 image (white texels, the shape in alpha), rows top
// first, as the RGBA bytes of one little-endian word a texel.
void Particle_ShapeImage(int32_t shape, uint32_t out[64 * 64]);

// ---------------------------------------------------------------- types

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
void ParticleType_DestroyAll();
bool ParticleType_Exists(int32_t type);
void ParticleType_Clear(int32_t type);
int32_t ParticleType_Count();

// ---------------------------------------------------------------- particles and emitters

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t number);
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
// The emitters in use over all systems.
int32_t ParticleEmitter_CountInUse();

// A value in [low, high] by distribution: 1 gaussian, 2 inverse gaussian,
// anything else uniform; nothing is drawn when high - low <= 0.
float Particle_Random(float low, float high, int32_t distribution);

// ---------------------------------------------------------------- the module

// Runner start: no types, no systems.
void Particles_Reset();
// Runner shutdown: every system, type and emitter freed.
void Particles_Shutdown();
