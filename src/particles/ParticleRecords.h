// The records of the particle module and its one state, for the module's own
// files and for those that walk particles (drawing). Game code reaches them
// only through the calls of particles/Particles.h.
#pragma once
#include "host/StateFields.h"
#include "particles/Particles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct D3DTexture;
struct TPageEntry;

struct Particle {
    bool alive = false;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;                  // relative to the system's position
    float xprevious = 0, yprevious = 0;  // before the last motion step
    float speed = 0;
    float direction = 0;  // degrees, counter-clockwise, 0 = right
    float angle = 0;      // drawing angle before wiggle and relative orientation
    uint32_t colour = 0;  // red in the low byte
    float alpha = 0;
    float size = 0;
    int32_t imageOffset = 0;  // 0..9999 for types with a random image
    int32_t seed = 0;         // 0..99999: the wiggles' phase
};

enum ParticleEmitterShape : int32_t { EMITTER_RECTANGLE = 0, EMITTER_ELLIPSE = 1, EMITTER_DIAMOND = 2, EMITTER_LINE = 3 };
enum ParticleDistribution : int32_t { DISTRIBUTION_LINEAR = 0, DISTRIBUTION_GAUSSIAN = 1, DISTRIBUTION_INVERSE = 2 };

struct ParticleEmitter {
    bool inUse = false;
    int32_t number = 0;  // the stream: particles per step, negative for one with a chance
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = DISTRIBUTION_LINEAR;
    int32_t shape = EMITTER_RECTANGLE;
    int32_t type = 0;  // the stream's particle type
};

struct ParticleSystem {
    // Slots 0..count-1 hold the live particles, oldest first; the vector's
    // size is the capacity, and slots past the count keep dead records.
    std::vector<Particle> particles;
    int32_t count = 0;
    std::vector<ParticleEmitter> emitters;  // one per emitter slot, in use or not
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
    int32_t elementId = 0;  // -1 when none in a layer game; games without layers leave 0
    bool destroyAtRoomEnd = false;
    bool ownedByEffects = false;  // one of the legacy screen effects' two systems
};

enum ParticleColourMode : int32_t {
    PARTICLE_COLOUR_ONE = 0,
    PARTICLE_COLOUR_TWO = 1,
    PARTICLE_COLOUR_THREE = 2,
    PARTICLE_COLOUR_RGB = 3,
    PARTICLE_COLOUR_HSV = 4,
    PARTICLE_COLOUR_MIX = 5,
};

struct ParticleType {
    int32_t sprite = -1;
    bool animate = true;
    bool stretch = false;
    bool randomImage = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravity = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = PARTICLE_COLOUR_ONE;
    // Modes 0, 1, 2, 5: colours 1..3 in the first three; modes 3 and 4: the
    // channel ranges (red/hue, green/saturation, blue/value; min, max each).
    int32_t colours[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
    bool ownedByEffects = false;  // made for the legacy screen effects
};

// The built-in shapes: pixel, disk, square, line, star, circle, ring,
// sphere, flare, spark, explosion, cloud, smoke, snow.
constexpr int32_t kParticleShapeCount = 14;

// The legacy screen effects' two systems and 35 types (world/LegacyEffect.h).
constexpr int32_t kLegacyEffectTypeCount = 35;
struct LegacyEffectState {
    int32_t belowSystem = -1;
    int32_t aboveSystem = -1;
    bool typesExist = false;
    int32_t types[kLegacyEffectTypeCount] = {};
};
KILN_STATE_TYPE(LegacyEffectState, belowSystem, aboveSystem, typesExist, types)

struct ParticleState {
    std::vector<std::unique_ptr<ParticleSystem>> systems;  // null: a free slot
    std::vector<std::unique_ptr<ParticleType>> types;
    int32_t emittersInUse = 0;
    // Systems whose depth changed since the last deferred stage, each once.
    std::vector<int32_t> pendingDepth;
    // Room end to room start: per system slot, the named layer that held a
    // persistent system.
    std::vector<std::optional<std::string>> savedLayerNames;
    // Creations left out by the cap since the outermost call began, and how
    // deep the calls that report them are nested.
    int64_t capSkipped = 0;
    int32_t capDepth = 0;
    // The shape textures made at start-up, and the game data's images that
    // replace them (none until its embedded images are read).
    D3DTexture* shapeTextures[kParticleShapeCount] = {};
    TPageEntry* shapeImages[kParticleShapeCount] = {};
    LegacyEffectState effects;
};
extern ParticleState g_ParticleState;

// The system or type of a valid index, else null.
ParticleSystem* ParticleSystem_Get(int32_t system);
ParticleType* ParticleType_Get(int32_t type);

// Reports creations the cap left out, once, when the outermost of nested
// callers ends: a builtin call or a system's update.
class ParticleCapReport {
public:
    ParticleCapReport() { ++g_ParticleState.capDepth; }
    ~ParticleCapReport();
    ParticleCapReport(const ParticleCapReport&) = delete;
    ParticleCapReport& operator=(const ParticleCapReport&) = delete;
};

// Adds up to n particles of a valid type at (x, y) to a valid system, within
// the cap (the rest are counted as left out); the first new slot's index.
int32_t Particle_AddParticles(ParticleSystem* system, float x, float y, int32_t type, int64_t n);
// The colour and alpha rules of a type for a particle of age and life.
uint32_t ParticleType_Colour(const ParticleType& type, int32_t age, int32_t life, uint32_t current);
float ParticleType_Alpha(const ParticleType& type, int32_t age, int32_t life);
// The wiggles' triangle wave: -1 up to 1 and back over f in [0, 4).
inline float Particle_Triangle(float f) { return (f > 2.0f ? 4.0f - f : f) - 1.0f; }
// The range rule: min when max - min <= 0 (nothing drawn), else a uniform
// value between them, drawn in double precision.
float Particle_Range(double min, double max);
