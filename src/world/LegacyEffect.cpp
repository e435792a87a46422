// The twelve ready-made screen effects: two shared systems, one behind the
// instances and one in front of them, and 35 shared types that each effect
// sets up again before it makes its particles. Speeds and lives are scaled
// so that an effect keeps the pace it has at 30 frames a second.
#include "world/LegacyEffect.h"

#include "particles/ParticleRecords.h"

#include "core/GameRules.h"
#include "core/RValue.h"
#include "core/Random.h"
#include "runner/InstanceRef.h"
#include "script/BuiltinVariable.h"
#include "world/ParticleElements.h"

#include <cmath>

namespace {

// Where each group's types start in the effect type table (creation order).
enum EffectTypeSlot : int32_t {
    SLOT_EXPLOSION = 0,  // small first, small second, medium first, ...
    SLOT_RING = 6,
    SLOT_ELLIPSE = 9,
    SLOT_FIREWORK = 12,  // three; only the second is used
    SLOT_SMOKE = 15,
    SLOT_SMOKE_UP = 18,
    SLOT_STAR = 21,
    SLOT_SPARK = 24,
    SLOT_FLARE = 27,
    SLOT_CLOUD = 30,
    SLOT_RAIN = 33,
    SLOT_SNOW = 34,
};

enum Shape : int32_t { SHAPE_LINE = 3, SHAPE_STAR = 4, SHAPE_RING = 6, SHAPE_FLARE = 8, SHAPE_SPARK = 9,
                       SHAPE_EXPLOSION = 10, SHAPE_SNOW = 13 };

// Prepare picks one pair by g_NewerRules. The below system always has the larger depth and the
// above system the negative one.
constexpr float kBelowDepthLayers = 50.0f, kAboveDepthLayers = -15000.0f;
constexpr float kBelowDepth = 100000.0f, kAboveDepth = -100000.0f;

// Effect systems and type indices live inside the shared particle state.
LegacyEffectState& State() { return g_ParticleState.effects; }

// 0 small, 2 large, anything else medium.
int32_t SizeIndex(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// A builtin variable's value as the game reads it; 0 when it is not there.
double BuiltinNumber(const char* name)
{
    // A missing variable, a failed read or a non-real value all give 0, and v is freed on every
    // path past the slot lookup.
    const int slot = Variable_BuiltIn_Find(name);
    if (slot < 0) return 0.0;
    RValue v = RValue_Real(0.0);
    double d = 0.0;
    if (Variable_BuiltIn_Get(nullptr, slot, 0, &v) && (v.kind & KIND_MASK) == KIND_REAL) d = v.val;
    RValue_Free(&v);
    return d;
}

// A system made by the effects, only while it is still theirs: the slot of
// one that game code destroyed may hold a system of the game's own.
ParticleSystem* EffectSystem(int32_t index)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    return s != nullptr && s->ownedByEffects ? s : nullptr;
}

// The same for the effect types: one destroyed by game code stops the
// effects that use it, also when the game made a type of its own in its slot.
ParticleType* EffectType(int32_t slot)
{
    ParticleType* t = ParticleType_Get(State().types[slot]);
    return t != nullptr && t->ownedByEffects ? t : nullptr;
}

// -1 when the slot's type is no longer the effects' own, so no existing type is used for the
// particles.
int32_t EffectTypeIndex(int32_t slot) { return EffectType(slot) != nullptr ? State().types[slot] : -1; }

void Prepare()
{
    // Systems are checked on every call and remade when lost. Types are made only once, because
    // typesExist stays true even after game code destroys one.
    LegacyEffectState& e = State();
    const bool layers = g_NewerRules;
    struct Wanted {
        int32_t* index;
        float depth;
    } wanted[2] = {{&e.belowSystem, layers ? kBelowDepthLayers : kBelowDepth},
                   {&e.aboveSystem, layers ? kAboveDepthLayers : kAboveDepth}};
    for (Wanted& w : wanted) {
        // A system still owned by the effects is reused with its particles; only a lost one is
        // created again and given its depth.
        if (EffectSystem(*w.index) != nullptr) continue;
        *w.index = ParticleSystem_Create(-1, true);
        if (ParticleSystem* s = ParticleSystem_Get(*w.index)) s->ownedByEffects = true;
        ParticleSystem_SetDepth(*w.index, w.depth);
    }
    if (e.typesExist) return;
    e.typesExist = true;
    for (int32_t& type : e.types) {
        type = ParticleType_Create();
        // Marks each new type so that EffectType later accepts only these.
        ParticleType_Get(type)->ownedByEffects = true;
    }
}

// ---------------------------------------------------------------- the type setters the effects use

struct Pace {
    // 1 when the game runs at 30 frames a second or less.
    float f = 1.0f;
    // A life of n steps at 30 frames a second: n / f, nearest, ties to even.
    int32_t Life(float n) const { return Double_ToInt32(std::nearbyint(n / f)); }
};

void SetShape(ParticleType* t, int32_t shape)
{
    t->shape = shape;
    // Sprite -1, so the built-in shape is drawn.
    t->sprite = -1;
}

void SetSize(ParticleType* t, float min, float max, float increment)
{
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncrement = increment;
    // Each setter also zeroes the fields the effects never use, so a type reused across calls
    // keeps nothing stale.
    t->sizeWiggle = 0;
}

void SetSpeed(ParticleType* t, float min, float max, float increment)
{
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncrement = increment;
    t->speedWiggle = 0;
}

void SetDirection(ParticleType* t, float min, float max, float wiggle)
{
    t->directionMin = min;
    t->directionMax = max;
    t->directionIncrement = 0;
    t->directionWiggle = wiggle;
}

void SetOrientation(ParticleType* t, float min, float max, bool relative)
{
    t->orientationMin = min;
    t->orientationMax = max;
    t->orientationIncrement = 0;
    t->orientationWiggle = 0;
    t->orientationRelative = relative;
}

void SetAlpha2(ParticleType* t, float start, float end)
{
    t->alpha1 = start;
    t->alpha3 = end;
    // The middle alpha is the midpoint: 0.6 and 0 give 0.3.
    t->alpha2 = (start + end) * 0.5f;
}

void SetAlpha3(ParticleType* t, float a1, float a2, float a3)
{
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
}

void SetLife(ParticleType* t, int32_t min, int32_t max)
{
    t->lifeMin = min;
    t->lifeMax = max;
}

void SetScale(ParticleType* t, float x, float y)
{
    t->xscale = x;
    t->yscale = y;
}

void Create(int32_t system, float x, float y, int32_t slot, int32_t colour, int32_t number)
{
    // Particles get this colour. The type index is -1 once game code has destroyed the effect's
    // type.
    ParticleSystem_CreateParticlesColour(system, x, y, EffectTypeIndex(slot), colour, number);
}

// ---------------------------------------------------------------- builders

void Explosion(int32_t system, float x, float y, int32_t size, int32_t colour, const Pace& p)
{
    struct Row {
        float s, a, v, b;
        int32_t l1, l2;
        float c;
    };
    static constexpr Row kRows[3] = {
        {0.1f, 0.05f, 2, 0.1f, 10, 15, 0.1f}, {0.3f, 0.1f, 4, 0.18f, 12, 17, 0.2f}, {0.4f, 0.2f, 7, 0.2f, 15, 20, 0.4f}};
    const int32_t k = SizeIndex(size);
    const Row& r = kRows[k];
    // Two slots per size: small uses 0 and 1, medium 2 and 3, large 4 and 5.
    const int32_t first = SLOT_EXPLOSION + 2 * k, second = first + 1;
    if (ParticleType* t = EffectType(first)) {
        SetShape(t, SHAPE_EXPLOSION);
        SetOrientation(t, 0, 360, false);
        SetSize(t, r.s, r.s, r.a * p.f);
        SetDirection(t, 0, 360, 0);
        // The speed falls by r.b each step. Speeds and increments are all scaled by p.f, so at f
        // 0.5 everything moves half as far per frame, and lives double through Life.
        SetSpeed(t, r.v * p.f, r.v * p.f, -r.b * p.f);
        SetAlpha2(t, 0.6f, 0.0f);
        SetLife(t, p.Life(float(r.l1)), p.Life(float(r.l2)));
    }
    // Twenty coloured particles of the first type, then one particle of the second type with
    // colour 0.
    Create(system, x, y, first, colour, 20);
    if (ParticleType* t = EffectType(second)) {
        SetShape(t, SHAPE_EXPLOSION);
        SetOrientation(t, 0, 360, false);
        SetSize(t, r.s, r.s, r.c * p.f);
        SetAlpha2(t, 0.8f, 0.0f);
        // The second type lives exactly the first type's longest life.
        SetLife(t, p.Life(float(r.l2)), p.Life(float(r.l2)));
    }
    Create(system, x, y, second, 0, 1);
}

void RingOrEllipse(int32_t system, float x, float y, int32_t size, int32_t colour, const Pace& p, bool ellipse)
{
    static constexpr float kRing[3] = {0.15f, 0.25f, 0.4f}, kEllipse[3] = {0.2f, 0.35f, 0.6f};
    static constexpr int32_t kLife[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    const int32_t k = SizeIndex(size);
    // Ring sizes take slots 6 to 8 and ellipse sizes slots 9 to 11.
    const int32_t slot = (ellipse ? SLOT_ELLIPSE : SLOT_RING) + k;
    if (ParticleType* t = EffectType(slot)) {
        SetShape(t, SHAPE_RING);
        SetAlpha2(t, 1.0f, 0.0f);
        SetSize(t, 0, 0, (ellipse ? kEllipse[k] : kRing[k]) * p.f);
        SetLife(t, p.Life(float(kLife[k][0])), p.Life(float(kLife[k][1])));
        // The ellipse is a ring drawn at half height.
        if (ellipse) SetScale(t, 1.0f, 0.5f);
    }
    Create(system, x, y, slot, colour, 1);
}

void Firework(int32_t system, float x, float y, int32_t size, int32_t colour, const Pace& p)
{
    struct Row {
        float v;
        int32_t l1, l2;
        float g;
        int32_t n;
    };
    static constexpr Row kRows[3] = {{3, 15, 25, 0.1f, 75}, {6, 20, 30, 0.15f, 150}, {8, 30, 40, 0.17f, 250}};
    const Row& r = kRows[SizeIndex(size)];
    // Only the middle of the three firework slots is set up or used.
    const int32_t slot = SLOT_FIREWORK + 1;
    if (ParticleType* t = EffectType(slot)) {
        SetShape(t, SHAPE_FLARE);
        SetSize(t, 0.1f, 0.2f, 0);
        SetSpeed(t, 0.5f * p.f, r.v * p.f, 0);
        SetDirection(t, 0, 360, 0);
        SetAlpha2(t, 1.0f, 0.4f);
        SetLife(t, p.Life(float(r.l1)), p.Life(float(r.l2)));
        // Gravity is scaled by p.f like the speeds.
        t->gravity = r.g * p.f;
        t->gravityDirection = 270;
    }
    Create(system, x, y, slot, colour, r.n);
}

void Smoke(int32_t system, float x, float y, int32_t size, int32_t colour, const Pace& p, bool rising)
{
    struct Row {
        float lo, hi;
        int32_t life, n, h;
        float up1, up2;
    };
    static constexpr Row kRows[3] = {
        {0.2f, 0.4f, 25, 6, 5, 3, 4}, {0.4f, 0.7f, 30, 11, 15, 5, 6}, {0.4f, 1.0f, 50, 16, 30, 6, 7}};
    const int32_t k = SizeIndex(size);
    const Row& r = kRows[k];
    const int32_t slot = (rising ? SLOT_SMOKE_UP : SLOT_SMOKE) + k;
    if (ParticleType* t = EffectType(slot)) {
        SetShape(t, SHAPE_EXPLOSION);
        SetSize(t, r.lo, r.hi, -0.01f * p.f);
        SetAlpha2(t, 0.4f, 0.0f);
        if (rising) {
            SetSpeed(t, r.up1 * p.f, r.up2 * p.f, 0);
            SetDirection(t, 90, 90, 0);
        }
        SetLife(t, p.Life(float(r.life)), p.Life(float(r.life)));
    }
    // Each particle is offset by up to r.h in x and y; for medium, h 15 places offsets from
    // Random_Int(30) - 15. j is drawn before i, so the order of the random calls is fixed.
    for (int32_t n = 0; n < r.n; ++n) {
        const int32_t j = int32_t(Random_Int(2 * r.h));
        const int32_t i = int32_t(Random_Int(2 * r.h));
        Create(system, x - float(r.h) + float(i), y - float(r.h) + float(j), slot, colour, 1);
    }
}

void Glint(int32_t system, float x, float y, int32_t size, int32_t colour, const Pace& p, int32_t firstSlot,
           int32_t shape)
{
    // Star, spark and flare share these sizes, shrink rates and lives and differ only in shape and
    // slots.
    static constexpr float kSize[3] = {0.4f, 0.75f, 1.2f}, kShrink[3] = {0.02f, 0.03f, 0.04f};
    static constexpr int32_t kLife[3] = {20, 25, 30};
    const int32_t k = SizeIndex(size);
    const int32_t slot = firstSlot + k;
    if (ParticleType* t = EffectType(slot)) {
        SetShape(t, shape);
        SetSize(t, kSize[k], kSize[k], -kShrink[k] * p.f);
        SetOrientation(t, 0, 360, false);
        SetLife(t, p.Life(float(kLife[k])), p.Life(float(kLife[k])));
    }
    Create(system, x, y, slot, colour, 1);
}

void Cloud(int32_t system, float x, float y, int32_t size, int32_t colour, const Pace& p)
{
    static constexpr float kSize[3] = {2, 4, 8};
    const int32_t k = SizeIndex(size);
    const int32_t slot = SLOT_CLOUD + k;
    if (ParticleType* t = EffectType(slot)) {
        SetShape(t, SHAPE_EXPLOSION);
        SetSize(t, kSize[k], kSize[k], 0);
        SetScale(t, 1.0f, 0.5f);
        SetAlpha3(t, 0.0f, 0.3f, 0.0f);
        // Alpha rises from 0 to 0.3 and back, over 100 steps at 30 frames a second.
        SetLife(t, p.Life(100), p.Life(100));
    }
    Create(system, x, y, slot, colour, 1);
}

// Rain and snow fall over the whole room, from just above its top edge.
void Weather(int32_t system, int32_t size, int32_t colour, const Pace& p, bool snow)
{
    // With no room running, no particles are made and the type is left as it was.
    if (!InstanceRef_RoomRunning()) return;
    const double width = BuiltinNumber("room_width"), height = BuiltinNumber("room_height");
    static constexpr int32_t kRain[3] = {2, 5, 9}, kSnow[3] = {1, 3, 7};
    const int32_t k = SizeIndex(size);
    const int32_t slot = snow ? SLOT_SNOW : SLOT_RAIN;
    // Life is proportional to room height: 480 pixels gives rain 96 steps and snow 240.
    const float lifeSteps = static_cast<float>(height) * (snow ? 0.5f : 0.2f);
    if (ParticleType* t = EffectType(slot)) {
        if (snow) {
            SetShape(t, SHAPE_SNOW);
            SetSize(t, 0.1f, 0.25f, 0);
            t->alpha1 = t->alpha2 = t->alpha3 = 0.6f;
            SetOrientation(t, 0, 360, false);
            SetSpeed(t, 2.5f * p.f, 3.0f * p.f, 0);
            SetDirection(t, 240, 300, 20);
        } else {
            SetShape(t, SHAPE_LINE);
            SetSize(t, 0.2f, 0.3f, 0);
            // The drop is drawn along its motion.
            SetOrientation(t, 0, 0, true);
            SetSpeed(t, 7.0f * p.f, 7.0f * p.f, 0);
            SetDirection(t, 260, 260, 0);
            t->alpha1 = t->alpha2 = t->alpha3 = 0.4f;
        }
        SetLife(t, p.Life(lifeSteps), p.Life(lifeSteps));
    }
    const int32_t n = snow ? kSnow[k] : kRain[k];
    for (int32_t i = 0; i < n; ++i) {
        const double r1 = Random_Real(1);
        const double r2 = Random_Real(20);
        // x spreads over 1.2 room widths, shifted 60 pixels left for snow. y is r2 - 30, so it
        // starts above the top edge.
        const double px = width * r1 * 1.2 - (snow ? 60.0 : 0.0), py = r2 - 30.0;
        Create(system, static_cast<float>(px), static_cast<float>(py), slot, colour, 1);
    }
}

}  // namespace

float LegacyEffect_SpeedFactorOf(int32_t gameSpeed, int32_t measuredRate)
{
    // No scaling when either rate is 30 or less.
    if (gameSpeed <= 30 || measuredRate <= 30) return 1.0f;
    const float F = static_cast<float>(gameSpeed), M = static_cast<float>(measuredRate);
    // The game speed is used unless the measured rate lags it by a ratio of 1.2 or more. For
    // example, 60 and 58 give 30 / 60 = 0.5, while 60 and 40 give 30 / 40 = 0.75.
    return F / M < 1.2f ? 30.0f / F : 30.0f / M;
}

float LegacyEffect_SpeedFactor()
{
    if (!InstanceRef_RoomRunning()) return 1.0f;
    // room_speed is the game speed in layer games and the room's own speed
    // otherwise; fps the frames counted in the last whole second.
    return LegacyEffect_SpeedFactorOf(Double_ToInt32(BuiltinNumber("room_speed")),
                                      Double_ToInt32(BuiltinNumber("fps")));
}

void LegacyEffect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Runs before the kind check, so even an unknown kind makes the shared systems and types.
    Prepare();
    // Read after Prepare, which may have replaced the index.
    const int32_t system = below ? State().belowSystem : State().aboveSystem;
    if (kind < 0 || kind > 11) return;
    Pace p;
    p.f = LegacyEffect_SpeedFactor();
    switch (kind) {
    case 0: Explosion(system, x, y, size, colour, p); break;
    case 1: RingOrEllipse(system, x, y, size, colour, p, false); break;
    case 2: RingOrEllipse(system, x, y, size, colour, p, true); break;
    case 3: Firework(system, x, y, size, colour, p); break;
    case 4: Smoke(system, x, y, size, colour, p, false); break;
    case 5: Smoke(system, x, y, size, colour, p, true); break;
    case 6: Glint(system, x, y, size, colour, p, SLOT_STAR, SHAPE_STAR); break;
    case 7: Glint(system, x, y, size, colour, p, SLOT_SPARK, SHAPE_SPARK); break;
    case 8: Glint(system, x, y, size, colour, p, SLOT_FLARE, SHAPE_FLARE); break;
    case 9: Cloud(system, x, y, size, colour, p); break;
    case 10: Weather(system, size, colour, p, false); break;
    case 11: Weather(system, size, colour, p, true); break;
    default: break;
    }
}

void LegacyEffect_Clear()
{
    // Only systems still owned by the effects are cleared; a slot game code has reused keeps its
    // particles.
    for (int32_t system : {State().belowSystem, State().aboveSystem})
        if (EffectSystem(system) != nullptr) ParticleSystem_ClearParticles(system);
}
