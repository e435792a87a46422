// The particle builtins: systems, types, particles and emitters, drawing on
// demand and the legacy screen effects, registered at the "Particle.." step
// in their fixed order.
#include "world/ParticleBuiltins.h"

#include "core/BuiltinArgs.h"
#include "particles/ParticleRecords.h"
#include "world/LegacyEffect.h"
#include "world/ParticleElements.h"

namespace {

// The type of a valid index, else null: every setter does nothing then.
ParticleType* Type(const BuiltinArgs& a) { return ParticleType_Get(a.Int(0)); }

// A layer of the layer target room, by name when the argument is a string,
// else by id; its id, or -1.
int32_t TargetLayerId(const BuiltinArgs& a, int i)
{
    // Returns the layer's id as ParticleSystem_TargetLayer reports it; inCurrentRoom is filled but
    // not read here, so a layer of a target room other than the current one is still accepted.
    ParticleLayerInfo layer;
    bool inCurrentRoom = false;
    // Only the kind bits under KIND_MASK are compared: a string argument is looked up by name with
    // id -1, and any other kind is read as an integer id with a null name.
    const bool byName = (a.Kind(i) & KIND_MASK) == KIND_STRING;
    const char* name = byName ? a.Text(i) : nullptr;
    const int32_t id = byName ? -1 : a.Int(i);
    // Gives -1 when there is no layer target room or the room has no such layer.
    if (!ParticleSystem_TargetLayer(name, id, &layer, &inCurrentRoom)) return -1;
    return layer.id;
}

// ---------------------------------------------------------------- types

KILN_BUILTIN(part_type_create) { Result_SetReal(result, ParticleType_Create()); }

// Destroy, exists and clear pass the raw integer straight on, so the ParticleType functions decide
// what an invalid or freed index does.
KILN_BUILTIN(part_type_destroy)
{
    BuiltinArgs a(argc, args, 1);
    ParticleType_Destroy(a.Int(0));
}

KILN_BUILTIN(part_type_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, ParticleType_Exists(a.Int(0)) ? 1.0 : 0.0);
}

KILN_BUILTIN(part_type_clear)
{
    BuiltinArgs a(argc, args, 1);
    ParticleType_Clear(a.Int(0));
}

// The sprite is reset to -1 along with the new shape, while part_type_sprite sets a sprite without
// touching the shape.
KILN_BUILTIN(part_type_shape)
{
    BuiltinArgs a(argc, args, 2);
    if (ParticleType* t = Type(a)) {
        t->shape = a.Int(1);
        t->sprite = -1;
    }
}

KILN_BUILTIN(part_type_sprite)
{
    BuiltinArgs a(argc, args, 5);
    if (ParticleType* t = Type(a)) {
        t->sprite = a.Int(1);
        t->animate = a.Bool(2);
        t->stretch = a.Bool(3);
        t->randomImage = a.Bool(4);
    }
}

// Four reals into a range, its increment and its wiggle.
void SetRange(const BuiltinArgs& a, float* min, float* max, float* increment, float* wiggle)
{
    *min = a.Float(1);
    *max = a.Float(2);
    *increment = a.Float(3);
    *wiggle = a.Float(4);
}

KILN_BUILTIN(part_type_size)
{
    BuiltinArgs a(argc, args, 5);
    // Arguments 1 to 4 go to min, max, increment and wiggle through SetRange; argument 0 is always
    // the type index, so each range builtin takes five arguments.
    if (ParticleType* t = Type(a)) SetRange(a, &t->sizeMin, &t->sizeMax, &t->sizeIncrement, &t->sizeWiggle);
}

KILN_BUILTIN(part_type_scale)
{
    BuiltinArgs a(argc, args, 3);
    if (ParticleType* t = Type(a)) {
        t->xscale = a.Float(1);
        t->yscale = a.Float(2);
    }
}

KILN_BUILTIN(part_type_life)
{
    BuiltinArgs a(argc, args, 3);
    if (ParticleType* t = Type(a)) {
        // Both bounds are stored as given: nothing here swaps them when lifeMin exceeds lifeMax.
        t->lifeMin = a.Int(1);
        t->lifeMax = a.Int(2);
    }
}

KILN_BUILTIN(part_type_step)
{
    BuiltinArgs a(argc, args, 3);
    if (ParticleType* t = Type(a)) {
        // The count and the type are stored unchecked; nothing here tests whether that type index
        // exists.
        t->stepNumber = a.Int(1);
        t->stepType = a.Int(2);
    }
}

KILN_BUILTIN(part_type_death)
{
    BuiltinArgs a(argc, args, 3);
    if (ParticleType* t = Type(a)) {
        t->deathNumber = a.Int(1);
        t->deathType = a.Int(2);
    }
}

KILN_BUILTIN(part_type_speed)
{
    BuiltinArgs a(argc, args, 5);
    if (ParticleType* t = Type(a)) SetRange(a, &t->speedMin, &t->speedMax, &t->speedIncrement, &t->speedWiggle);
}

KILN_BUILTIN(part_type_direction)
{
    BuiltinArgs a(argc, args, 5);
    if (ParticleType* t = Type(a))
        SetRange(a, &t->directionMin, &t->directionMax, &t->directionIncrement, &t->directionWiggle);
}

KILN_BUILTIN(part_type_orientation)
{
    BuiltinArgs a(argc, args, 6);
    if (ParticleType* t = Type(a)) {
        SetRange(a, &t->orientationMin, &t->orientationMax, &t->orientationIncrement, &t->orientationWiggle);
        t->orientationRelative = a.Bool(5);
    }
}

KILN_BUILTIN(part_type_gravity)
{
    BuiltinArgs a(argc, args, 3);
    if (ParticleType* t = Type(a)) {
        // Amount and direction are both stored as floats, with no clamping.
        t->gravity = a.Float(1);
        t->gravityDirection = a.Float(2);
    }
}

// A colour mode with its first n colour values from arguments 1..n; the
// other values keep their contents.
void SetColours(RValue* args, int argc, int32_t mode, int n)
{
    // n + 1 arguments are expected, the type index followed by n colours; the table's arities for
    // these modes (3, 7, 7, 2, 3, 4) are n + 1 in each case.
    BuiltinArgs a(argc, args, n + 1);
    ParticleType* t = Type(a);
    if (t == nullptr) return;
    // The mode switches even though only n entries are rewritten, so colours left by an earlier
    // call stay in the slots past n: part_type_color1 after part_type_color3 leaves colours[1] and
    // colours[2] as they were.
    t->colourMode = mode;
    for (int i = 0; i < n; ++i)
        t->colours[i] = a.Int(i + 1);
}

// The registration table maps the British and American spellings onto these same functions.
KILN_BUILTIN(part_type_color_mix) { SetColours(args, argc, PARTICLE_COLOUR_MIX, 2); }
KILN_BUILTIN(part_type_color_rgb) { SetColours(args, argc, PARTICLE_COLOUR_RGB, 6); }
KILN_BUILTIN(part_type_color_hsv) { SetColours(args, argc, PARTICLE_COLOUR_HSV, 6); }
KILN_BUILTIN(part_type_color1) { SetColours(args, argc, PARTICLE_COLOUR_ONE, 1); }
KILN_BUILTIN(part_type_color2) { SetColours(args, argc, PARTICLE_COLOUR_TWO, 2); }
KILN_BUILTIN(part_type_color3) { SetColours(args, argc, PARTICLE_COLOUR_THREE, 3); }

KILN_BUILTIN(part_type_alpha1)
{
    BuiltinArgs a(argc, args, 2);
    // One alpha for the whole life: all three stages get the same value.
    if (ParticleType* t = Type(a)) t->alpha1 = t->alpha2 = t->alpha3 = a.Float(1);
}

KILN_BUILTIN(part_type_alpha2)
{
    BuiltinArgs a(argc, args, 3);
    if (ParticleType* t = Type(a)) {
        t->alpha1 = a.Float(1);
        t->alpha3 = a.Float(2);
        // The middle stage is the mean of the two given values, so 1.0 and 0.0 give alpha2 0.5.
        t->alpha2 = (t->alpha1 + t->alpha3) * 0.5f;
    }
}

KILN_BUILTIN(part_type_alpha3)
{
    BuiltinArgs a(argc, args, 4);
    if (ParticleType* t = Type(a)) {
        t->alpha1 = a.Float(1);
        t->alpha2 = a.Float(2);
        t->alpha3 = a.Float(3);
    }
}

KILN_BUILTIN(part_type_blend)
{
    BuiltinArgs a(argc, args, 2);
    if (ParticleType* t = Type(a)) t->additive = a.Bool(1);
}

// ---------------------------------------------------------------- systems

KILN_BUILTIN(part_system_create) { Result_SetReal(result, ParticleSystem_Create(-1, true)); }

// Returns -1 without creating anything when the layer argument, by name or by id, matches no layer
// of the target room.
KILN_BUILTIN(part_system_create_layer)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t layer = TargetLayerId(a, 0);
    if (layer == -1) {
        Result_SetReal(result, -1);
        return;
    }
    // The persistence argument is optional; when it is absent the system is created non-persistent
    // and is destroyed at room end.
    const bool persistent = a.Has(1) && a.Bool(1);
    Result_SetReal(result, ParticleSystem_Create(layer, persistent));
}

KILN_BUILTIN(part_system_destroy)
{
    BuiltinArgs a(argc, args, 1);
    ParticleSystem_Destroy(a.Int(0));
}

KILN_BUILTIN(part_system_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, ParticleSystem_Exists(a.Int(0)) ? 1.0 : 0.0);
}

KILN_BUILTIN(part_system_clear)
{
    BuiltinArgs a(argc, args, 1);
    // Clears with reattach, so a system that sat on a layer of non-zero depth moves back to a
    // depth-0 layer; ParticleSystem_Create runs the same clear without reattach.
    ParticleSystem_Clear(a.Int(0), true);
}

KILN_BUILTIN(part_system_draw_order)
{
    BuiltinArgs a(argc, args, 2);
    ParticleSystem_SetDrawOrder(a.Int(0), a.Bool(1));
}

KILN_BUILTIN(part_system_depth)
{
    BuiltinArgs a(argc, args, 2);
    ParticleSystem_SetDepth(a.Int(0), a.Float(1));
}

KILN_BUILTIN(part_system_position)
{
    BuiltinArgs a(argc, args, 3);
    ParticleSystem_SetPosition(a.Int(0), a.Float(1), a.Float(2));
}

KILN_BUILTIN(part_system_automatic_update)
{
    BuiltinArgs a(argc, args, 2);
    ParticleSystem_SetAutomaticUpdate(a.Int(0), a.Bool(1));
}

KILN_BUILTIN(part_system_automatic_draw)
{
    BuiltinArgs a(argc, args, 2);
    ParticleSystem_SetAutomaticDraw(a.Int(0), a.Bool(1));
}

KILN_BUILTIN(part_system_update)
{
    BuiltinArgs a(argc, args, 1);
    ParticleSystem_Update(a.Int(0));
}

KILN_BUILTIN(part_system_drawit)
{
    BuiltinArgs a(argc, args, 1);
    ParticleSystem_DrawIt(a.Int(0));
}

KILN_BUILTIN(part_system_get_layer)
{
    BuiltinArgs a(argc, args, 1);
    // The id of the layer that holds the system's element, or -1 when there is none.
    Result_SetReal(result, ParticleSystem_GetLayer(a.Int(0)));
}

KILN_BUILTIN(part_system_layer)
{
    BuiltinArgs a(argc, args, 2);
    // An unknown layer leaves the system where it is, and the result is -1 in both cases.
    const int32_t system = a.Int(0);
    const int32_t layer = TargetLayerId(a, 1);
    if (layer != -1) ParticleSystem_SetLayer(system, layer);
    Result_SetReal(result, -1);
}

// ---------------------------------------------------------------- particles and emitters

KILN_BUILTIN(part_particles_create)
{
    BuiltinArgs a(argc, args, 5);
    ParticleSystem_CreateParticles(a.Int(0), a.Float(1), a.Float(2), a.Int(3), a.Int(4));
}

KILN_BUILTIN(part_particles_create_color)
{
    BuiltinArgs a(argc, args, 6);
    ParticleSystem_CreateParticlesColour(a.Int(0), a.Float(1), a.Float(2), a.Int(3), a.Int(4), a.Int(5));
}

KILN_BUILTIN(part_particles_clear)
{
    BuiltinArgs a(argc, args, 1);
    ParticleSystem_ClearParticles(a.Int(0));
}

KILN_BUILTIN(part_particles_count)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, ParticleSystem_ParticleCount(a.Int(0)));
}

KILN_BUILTIN(part_emitter_create)
{
    BuiltinArgs a(argc, args, 1);
    // The emitter belongs to the system given as argument 0; the other emitter builtins address it
    // by that system and the emitter index in argument 1.
    Result_SetReal(result, ParticleEmitter_Create(a.Int(0)));
}

KILN_BUILTIN(part_emitter_destroy)
{
    BuiltinArgs a(argc, args, 2);
    ParticleEmitter_Destroy(a.Int(0), a.Int(1));
}

KILN_BUILTIN(part_emitter_destroy_all)
{
    BuiltinArgs a(argc, args, 1);
    ParticleEmitter_DestroyAll(a.Int(0));
}

KILN_BUILTIN(part_emitter_exists)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, ParticleEmitter_Exists(a.Int(0), a.Int(1)) ? 1.0 : 0.0);
}

KILN_BUILTIN(part_emitter_clear)
{
    BuiltinArgs a(argc, args, 2);
    ParticleEmitter_Clear(a.Int(0), a.Int(1));
}

KILN_BUILTIN(part_emitter_region)
{
    BuiltinArgs a(argc, args, 8);
    // System and emitter come first, followed by four floats and two integers.
    ParticleEmitter_Region(a.Int(0), a.Int(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), a.Int(6), a.Int(7));
}

KILN_BUILTIN(part_emitter_burst)
{
    BuiltinArgs a(argc, args, 4);
    ParticleEmitter_Burst(a.Int(0), a.Int(1), a.Int(2), a.Int(3));
}

KILN_BUILTIN(part_emitter_stream)
{
    BuiltinArgs a(argc, args, 4);
    ParticleEmitter_Stream(a.Int(0), a.Int(1), a.Int(2), a.Int(3));
}

// ---------------------------------------------------------------- legacy screen effects

void CreateEffect(RValue* args, int argc, bool below)
{
    BuiltinArgs a(argc, args, 5);
    // Both screen-effect builtins share this body and differ only in the below flag.
    LegacyEffect_Create(below, a.Int(0), a.Float(1), a.Float(2), a.Int(3), a.Int(4));
}

KILN_BUILTIN(effect_create_below) { CreateEffect(args, argc, true); }
KILN_BUILTIN(effect_create_above) { CreateEffect(args, argc, false); }
// Takes no arguments and reads neither args nor argc.
KILN_BUILTIN(effect_clear) { LegacyEffect_Clear(); }

// Each row holds a name, a function and an argument count; rows are registered in this order, and
// each count matches the one given to BuiltinArgs in its body.
const BuiltinRow kParticleBuiltins[] = {
    {"part_type_create", part_type_create, 0},
    {"part_type_destroy", part_type_destroy, 1},
    {"part_type_exists", part_type_exists, 1},
    {"part_type_clear", part_type_clear, 1},
    {"part_type_shape", part_type_shape, 2},
    {"part_type_sprite", part_type_sprite, 5},
    {"part_type_size", part_type_size, 5},
    {"part_type_scale", part_type_scale, 3},
    {"part_type_life", part_type_life, 3},
    {"part_type_step", part_type_step, 3},
    {"part_type_death", part_type_death, 3},
    {"part_type_speed", part_type_speed, 5},
    {"part_type_direction", part_type_direction, 5},
    {"part_type_orientation", part_type_orientation, 6},
    {"part_type_gravity", part_type_gravity, 3},
    {"part_type_color_mix", part_type_color_mix, 3},
    {"part_type_color_rgb", part_type_color_rgb, 7},
    {"part_type_color_hsv", part_type_color_hsv, 7},
    {"part_type_color1", part_type_color1, 2},
    {"part_type_color2", part_type_color2, 3},
    {"part_type_color3", part_type_color3, 4},
    {"part_type_colour_mix", part_type_color_mix, 3},
    {"part_type_colour_rgb", part_type_color_rgb, 7},
    {"part_type_colour_hsv", part_type_color_hsv, 7},
    {"part_type_colour1", part_type_color1, 2},
    {"part_type_colour2", part_type_color2, 3},
    {"part_type_colour3", part_type_color3, 4},
    {"part_type_alpha1", part_type_alpha1, 2},
    {"part_type_alpha2", part_type_alpha2, 3},
    {"part_type_alpha3", part_type_alpha3, 4},
    {"part_type_blend", part_type_blend, 2},
    {"part_system_create", part_system_create, 0},
    {"part_system_destroy", part_system_destroy, 1},
    {"part_system_exists", part_system_exists, 1},
    {"part_system_clear", part_system_clear, 1},
    {"part_system_draw_order", part_system_draw_order, 2},
    {"part_system_depth", part_system_depth, 2},
    {"part_system_position", part_system_position, 3},
    {"part_system_automatic_update", part_system_automatic_update, 2},
    {"part_system_automatic_draw", part_system_automatic_draw, 2},
    {"part_system_update", part_system_update, 1},
    {"part_system_drawit", part_system_drawit, 1},
    {"part_system_create_layer", part_system_create_layer, 2},
    {"part_system_get_layer", part_system_get_layer, 1},
    {"part_system_layer", part_system_layer, 2},
    {"part_particles_create", part_particles_create, 5},
    {"part_particles_create_color", part_particles_create_color, 6},
    {"part_particles_create_colour", part_particles_create_color, 6},
    {"part_particles_clear", part_particles_clear, 1},
    {"part_particles_count", part_particles_count, 1},
    {"part_emitter_create", part_emitter_create, 1},
    {"part_emitter_destroy", part_emitter_destroy, 2},
    {"part_emitter_destroy_all", part_emitter_destroy_all, 1},
    {"part_emitter_exists", part_emitter_exists, 2},
    {"part_emitter_clear", part_emitter_clear, 2},
    {"part_emitter_region", part_emitter_region, 8},
    {"part_emitter_burst", part_emitter_burst, 4},
    {"part_emitter_stream", part_emitter_stream, 4},
    {"effect_create_below", effect_create_below, 5},
    {"effect_create_above", effect_create_above, 5},
    {"effect_clear", effect_clear, 0},
};

}  // namespace

// Registers every row of kParticleBuiltins in one call.
void InitParticleFunctions() { Builtin_AddRows(kParticleBuiltins); }
