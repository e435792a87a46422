// Particles born from their types, at a point or spread over an emitter's
// region, and the emitters of a system.
#include "particles/ParticleRecords.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/Random.h"

#include <algorithm>
#include <cmath>

namespace {

// Random numbers are drawn in this order (each range only when it is
// positive), so that a seeded generator gives the same particles again.
void Particle_Init(Particle& p, float x, float y, int32_t typeIndex, const ParticleType& type)
{
    // Resetting the whole record first means nothing from the particle that last used this slot
    // survives into the new one.
    p = Particle();
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.alive = true;
    p.type = typeIndex;
    p.speed = Particle_Range(type.speedMin, type.speedMax);
    p.direction = Particle_Range(type.directionMin, type.directionMax);
    p.angle = Particle_Range(type.orientationMin, type.orientationMax);
    // Life is drawn as a float between the type's bounds and then made an integer, so a type with
    // life 30 to 60 gives any whole life in that span.
    const float life = Particle_Range(static_cast<float>(type.lifeMin), static_cast<float>(type.lifeMax));
    p.life = Double_ToInt32(life);
    p.age = 0;
    // The colour is the type's colour at age 0 of this life, with the default-constructed colour
    // passed in as the fallback.
    p.colour = ParticleType_Colour(type, 0, p.life, p.colour);
    p.alpha = type.alpha1;
    p.size = Particle_Range(type.sizeMin, type.sizeMax);
    // The image offset is drawn only for types with randomImage, so such a type takes one more
    // random number per particle.
    p.imageOffset = type.randomImage ? static_cast<int32_t>(Random_Int(10000)) : 0;
    p.seed = static_cast<int32_t>(Random_Int(100000));
}

ParticleEmitter* EmitterInUse(ParticleSystem* system, int32_t emitter)
{
    // A null system, an index out of range and a free slot all give null, so callers need only one
    // check.
    if (system == nullptr || emitter < 0 || static_cast<size_t>(emitter) >= system->emitters.size()) return nullptr;
    ParticleEmitter* e = &system->emitters[static_cast<size_t>(emitter)];
    return e->inUse ? e : nullptr;
}

// How many of n new particles fit under the cap; the rest are counted.
int64_t FitUnderCap(const ParticleSystem& system, int64_t n)
{
    // With room for 5 and n = 8, 5 are made and 3 are added to capSkipped. That count collects
    // across calls until the outermost ParticleCapReport logs it.
    const int64_t room = std::max<int64_t>(0, kParticleSystemCap - system.count);
    if (n <= room) return n;
    g_ParticleState.capSkipped += n - room;
    return room;
}

void CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number, const uint32_t* colour)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        g_DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (ParticleType_Get(type) == nullptr) {
        g_DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    // A number below one creates nothing and logs nothing.
    if (number < 1) return;
    // The report lives to the end of this call, so any skip this creation caused is logged when it
    // returns.
    ParticleCapReport report;
    const int32_t first = Particle_AddParticles(s, x, y, type, number);
    if (colour == nullptr) return;
    // Only the particles this call added, [first, count), take the given colour, replacing the one
    // their type gave.
    for (int32_t i = first; i < s->count; ++i)
        s->particles[static_cast<size_t>(i)].colour = *colour;
}

}  // namespace

ParticleCapReport::~ParticleCapReport()
{
    // Only the outermost report logs; nested reports just lower the depth. The skipped count is
    // logged once and reset, so a burst that hits the cap gives one line, not one per particle.
    if (--g_ParticleState.capDepth > 0 || g_ParticleState.capSkipped == 0) return;
    g_DebugConsole->Output("Particle system full (%lld particles): %lld particle(s) not created\n",
                           static_cast<long long>(kParticleSystemCap),
                           static_cast<long long>(g_ParticleState.capSkipped));
    g_ParticleState.capSkipped = 0;
}

int32_t Particle_AddParticles(ParticleSystem* system, float x, float y, int32_t type, int64_t n)
{
    // The index of the first new particle, returned so that callers can touch only what this call
    // added.
    const int32_t first = system->count;
    n = FitUnderCap(*system, n);
    // The type is dereferenced for every particle, so it must exist whenever n is positive; both
    // callers here check it first.
    const ParticleType* t = ParticleType_Get(type);
    for (int64_t i = 0; i < n; ++i) {
        // The array grows 100 slots at a time, never past the cap: with count and size both 250,
        // it becomes 350.
        if (static_cast<size_t>(system->count) >= system->particles.size())
            system->particles.resize(std::min<size_t>(static_cast<size_t>(system->count) + 100, kParticleSystemCap));
        Particle_Init(system->particles[static_cast<size_t>(system->count)], x, y, type, *t);
        ++system->count;
    }
    return first;
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number)
{
    CreateParticles(system, x, y, type, number, nullptr);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t number)
{
    // The colour's bits are kept as they are; a negative int becomes the same 32-bit word.
    const uint32_t word = static_cast<uint32_t>(colour);
    CreateParticles(system, x, y, type, number, &word);
}

// ---------------------------------------------------------------- emitters

int32_t ParticleEmitter_Create(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    // The first free slot is reused before the array grows, so with slots used, free, used, the
    // new emitter gets index 1.
    auto slot = std::find_if(s->emitters.begin(), s->emitters.end(), [](const auto& e) { return !e.inUse; });
    if (slot == s->emitters.end()) slot = s->emitters.insert(s->emitters.end(), ParticleEmitter());
    *slot = ParticleEmitter();
    slot->inUse = true;
    // The count spans every system's emitters, not just this system's.
    ++g_ParticleState.emittersInUse;
    return static_cast<int32_t>(slot - s->emitters.begin());
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    ParticleEmitter* e = EmitterInUse(ParticleSystem_Get(system), emitter);
    if (e == nullptr) return;
    e->inUse = false;
    --g_ParticleState.emittersInUse;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    // Only slots in use lower the count, because free slots were already counted down when
    // destroyed. Clearing the array then restarts this system's emitter indices from 0.
    for (const ParticleEmitter& e : s->emitters)
        if (e.inUse) --g_ParticleState.emittersInUse;
    s->emitters.clear();
    s->emitters.shrink_to_fit();
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter)
{
    return EmitterInUse(ParticleSystem_Get(system), emitter) != nullptr;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    ParticleEmitter* e = EmitterInUse(ParticleSystem_Get(system), emitter);
    // The emitter goes back to default settings while its slot stays in use, so the index still
    // names this emitter.
    if (e != nullptr) *e = ParticleEmitter{.inUse = true};
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution)
{
    ParticleEmitter* e = EmitterInUse(ParticleSystem_Get(system), emitter);
    if (e == nullptr) return;
    // The bounds are stored unchecked. A max below its min gives a negative span, and Burst's
    // positions still fall between the two bounds.
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        g_DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    if (emitter < 0 || static_cast<size_t>(emitter) >= s->emitters.size()) {
        g_DebugConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    // Stored even in a slot not in use: the slot's next emitter clears it.
    ParticleEmitter& e = s->emitters[static_cast<size_t>(emitter)];
    e.type = type;
    e.number = number;
}

int32_t ParticleEmitter_CountInUse() { return g_ParticleState.emittersInUse; }

float Particle_Random(float low, float high, int32_t distribution)
{
    const float range = high - low;
    // A range of zero or less returns low without drawing, so a fixed value takes no random
    // number.
    if (range <= 0) return low;
    // Any distribution other than these two is uniform between low and high.
    if (distribution != DISTRIBUTION_GAUSSIAN && distribution != DISTRIBUTION_INVERSE)
        return static_cast<float>(Random_Real(1) * range + low);
    float x;
    // This is rejection sampling. x is uniform over -3 to 3 and is kept with the chance
    // exp(-x²/2), so values near 0 are common; x = 2 is kept about 14% of the time.
    for (;;) {
        x = static_cast<float>((Random_Real(1) - 0.5) * 6.0);
        const float p = std::exp(-x * x * 0.5f);
        const double u = Random_Real(1);
        if (p > u) break;
    }
    // Inverse moves the negative half up by 6, so x ends between 0 and 6, with its common values
    // near 0 and 6. Divided by 6, it lands near 0 or 1: x = -0.2 gives 5.8 and then 0.97, while x
    // = 0.2 gives 0.03.
    if (distribution == DISTRIBUTION_INVERSE && x < 0) x += 6.0f;
    // Gaussian shifts by 3 before dividing, so its common values sit near the middle: x = 0 gives
    // 0.5.
    const float f = distribution == DISTRIBUTION_GAUSSIAN ? (x + 3.0f) * 0.16666667f : x * 0.16666667f;
    return f * range + low;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    const ParticleEmitter* found = EmitterInUse(s, emitter);
    if (found == nullptr) return;
    // A copy, so the emitter's settings stay fixed for the whole burst.
    const ParticleEmitter e = *found;
    int64_t n = number;
    if (n < 0) {
        // One particle with the chance 1 / |number|.
        if (Random_Int(number) != 0) return;
        n = 1;
    }
    ParticleCapReport report;
    // The count is cut to the room under the cap before anything is made, so each single add below
    // fits and skips nothing more.
    n = FitUnderCap(*s, n);
    const size_t needed = static_cast<size_t>(s->count + n);
    // Growing once up front means the single adds below never resize the array.
    if (s->particles.size() <= needed) s->particles.resize(needed);
    for (int64_t i = 0; i < n; ++i) {
        float c, d;
        for (;;) {
            c = Particle_Random(0, 1, e.distribution);
            d = Particle_Random(0, 1, e.distribution);
            if (e.distribution == DISTRIBUTION_INVERSE && e.shape != EMITTER_LINE) {
                // One coordinate uniform: the particles gather along the
                // region's edges rather than in its corners.
                if (Random_Real(1) < 0.5)
                    c = static_cast<float>(Random_Real(1));
                else
                    d = static_cast<float>(Random_Real(1));
            }
            // Points outside the shape are drawn again. For the ellipse, c = d = 0.9 gives 0.32,
            // which is over 0.25, so it is rejected. For the diamond, c = 0.9 and d = 0.7 give
            // 0.6, which is over 0.5.
            if (e.shape == EMITTER_ELLIPSE && (c - 0.5f) * (c - 0.5f) + (d - 0.5f) * (d - 0.5f) > 0.25f) continue;
            if (e.shape == EMITTER_DIAMOND && std::fabs(c - 0.5f) + std::fabs(d - 0.5f) > 0.5f) continue;
            break;
        }
        const float x = e.xmin + (e.xmax - e.xmin) * c;
        // A line uses c for both axes, so its particles lie on the segment from (xmin, ymin) to
        // (xmax, ymax); c = 0.5 gives its midpoint.
        const float y = e.ymin + (e.ymax - e.ymin) * (e.shape == EMITTER_LINE ? c : d);
        // The type is checked for each particle after its position is drawn, so a missing type
        // still uses random numbers and logs once per particle.
        if (ParticleType_Get(type) == nullptr)
            g_DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        else
            Particle_AddParticles(s, x, y, type, 1);
    }
}
