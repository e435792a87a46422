// Drawing a system's particles: sprites, the game data's shape images, or
// the built-in shape textures written as raw quads into the vertex batch so
// that a run of particles of one shape costs one draw call. Additive
// blending is switched only where the blend of consecutive particles
// differs, and every pass ends with normal blending.
#include "particles/ParticleRecords.h"

#include "core/RValue.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/TextureDraw.h"
#include "graphics/VertexBuilder.h"
#include "sprites/Sprite.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr int32_t kBlendNormal = 0, kBlendAdditive = 1;

// Whole pixels toward zero; NaN and values beyond the int32 range take the
// checked conversion's value instead of undefined behaviour.
float WholePixel(float v) { return static_cast<float>(Double_ToInt32(v)); }

// The vertices' alpha byte: alpha x 255 toward zero, 255 above it and 0
// below 0 (NaN too). Clamped before the conversion, so that a huge alpha is
// opaque rather than wrapped.
uint32_t AlphaByte(float alpha)
{
    const double a = static_cast<double>(alpha) * 255.0;
    if (a > 255.0) return 255u;
    if (!(a >= 0.0)) return 0u;
    return static_cast<uint32_t>(a);
}

// The sprite frame of a particle: frame count x age / life in 64 bits when
// the type animates stretched over the life, the age when it animates
// without; taken modulo the frame count here, as the sprite drawing would,
// so that no value passes beyond what a float holds exactly.
int64_t SpriteFrame(const ParticleType& t, const Particle& p, int32_t frameCount)
{
    int64_t frame = p.imageOffset;
    if (t.animate) frame += t.stretch ? int64_t(frameCount) * p.age / p.life : int64_t(p.age);
    frame %= frameCount;
    return frame < 0 ? frame + frameCount : frame;
}

void DrawQuad(D3DTexture* texture, float x, float y, float xs, float ys, float angle, uint32_t colour)
{
    const float cx = WholePixel(x), cy = WholePixel(y);
    const float dx = 32.0f * xs, dy = 32.0f * ys;
    // Top-left, top-right, bottom-right, bottom-left.
    float px[4] = {-dx, dx, dx, -dx}, py[4] = {-dy, -dy, dy, dy};
    if (std::fabs(angle) < 0.0001f) {
        for (int i = 0; i < 4; ++i) {
            px[i] += cx;
            py[i] += cy;
        }
    } else {
        // A counter-clockwise turn on a screen whose y axis points down.
        const float r = angle * kDegreesToRadians, c = std::cos(r), s = std::sin(r);
        for (int i = 0; i < 4; ++i) {
            const float ox = px[i], oy = py[i];
            px[i] = cx + ox * c + oy * s;
            py[i] = cy - ox * s + oy * c;
        }
    }
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, LAYOUT_TEXTURED, 6));
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    v[0] = VertexTextured{0.0f, 0.0f, colour, px[0], py[0], z};
    v[1] = VertexTextured{1.0f, 0.0f, colour, px[1], py[1], z};
    v[2] = VertexTextured{1.0f, 1.0f, colour, px[2], py[2], z};
    v[3] = v[2];
    v[4] = VertexTextured{0.0f, 1.0f, colour, px[3], py[3], z};
    v[5] = v[0];
}

// Draws particles from, from + step, ... until the index equals to (or
// leaves the live particles). A particle that cannot be drawn (no life, a
// sprite without frames, no such shape) ends the pass; one whose type or
// image is missing is passed over.
void DrawParticles(const ParticleSystem& s, int32_t from, int32_t to, int32_t step)
{
    bool additive = false;
    for (int32_t i = from; i != to && i >= 0 && i < s.count; i += step) {
        const Particle& p = s.particles[static_cast<size_t>(i)];
        if (p.life <= 0) break;
        const ParticleType* t = ParticleType_Get(p.type);
        if (t == nullptr) continue;

        CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
        TPageEntry* image = nullptr;
        D3DTexture* texture = nullptr;
        int64_t frame = 0;
        if (sprite != nullptr) {
            if (sprite->frameCount <= 0) break;
            frame = SpriteFrame(*t, p, sprite->frameCount);
        } else {
            if (t->shape < 0 || t->shape >= kParticleShapeCount) break;
            image = g_ParticleState.shapeImages[t->shape];
            texture = g_ParticleState.shapeTextures[t->shape];
            if (image == nullptr && texture == nullptr) continue;
        }

        // 64-bit phases: age and seed stay far from overflow.
        const int64_t age = p.age, seed = p.seed;
        float angle = p.angle;
        if (t->orientationRelative) angle += p.direction;
        angle += Particle_Triangle(static_cast<float>((age + 2 * seed) % 16) * 0.25f) * t->orientationWiggle;
        const float size =
            p.size + Particle_Triangle(static_cast<float>((age + seed) % 16) * 0.25f) * t->sizeWiggle;
        const float xs = size * t->xscale, ys = size * t->yscale;

        if (t->additive != additive) {
            GR_SetBlendPreset(t->additive ? kBlendAdditive : kBlendNormal);
            additive = t->additive;
        }
        const float x = s.x + p.x, y = s.y + p.y;
        if (sprite != nullptr)
            sprite->Draw(static_cast<float>(frame), x, y, xs, ys, angle, p.colour, p.alpha);
        else if (image != nullptr)
            GR_TPageEntry_Draw(image, 32.0f, 32.0f, x, y, xs, ys, angle * kDegreesToRadians, p.colour, p.alpha);
        else
            DrawQuad(texture, x, y, xs, ys, angle, (p.colour & 0xFFFFFFu) | (AlphaByte(p.alpha) << 24));
    }
    GR_SetBlendPreset(kBlendNormal);
}

void DrawInOrder(const ParticleSystem& s)
{
    if (s.oldToNew)
        DrawParticles(s, 0, s.count, 1);
    else
        DrawParticles(s, s.count - 1, -1, -1);
}

}  // namespace

void ParticleSystem_DrawLayerElement(int32_t system)
{
    const ParticleSystem* s = ParticleSystem_Get(system);
    if (s != nullptr && s->automaticDraw) DrawInOrder(*s);
}

void ParticleSystem_DrawIt(int32_t system)
{
    if (const ParticleSystem* s = ParticleSystem_Get(system)) DrawInOrder(*s);
}

void ParticleSystem_DrawAtDepth(float depth)
{
    for (size_t i = 0; i < g_ParticleState.systems.size(); ++i) {
        const ParticleSystem* s = g_ParticleState.systems[i].get();
        if (s != nullptr && s->automaticDraw && std::fabs(s->depth - depth) < 0.01f) DrawInOrder(*s);
    }
}
