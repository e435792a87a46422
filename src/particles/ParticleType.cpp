// The type table and the rules through which a type's ranges, colours and
// alphas become a particle's values.
#include "particles/ParticleRecords.h"

#include "core/RValue.h"
#include "core/Random.h"
#include "graphics/Colour.h"

#include <algorithm>

ParticleType* ParticleType_Get(int32_t type)
{
    auto& types = g_ParticleState.types;
    if (type < 0 || static_cast<size_t>(type) >= types.size()) return nullptr;
    return types[static_cast<size_t>(type)].get();
}

// Reuses the lowest free slot (a null entry) before growing the table, so with slots [type, null,
// type] the new type gets index 1.
int32_t ParticleType_Create()
{
    auto& types = g_ParticleState.types;
    auto slot = std::find(types.begin(), types.end(), nullptr);
    if (slot == types.end()) slot = types.insert(types.end(), nullptr);
    *slot = std::make_unique<ParticleType>();
    return static_cast<int32_t>(slot - types.begin());
}

void ParticleType_Destroy(int32_t type)
{
    // Only the slot is emptied; later indices keep their meaning, and the next create may hand
    // this index out again.
    if (ParticleType_Get(type) != nullptr) g_ParticleState.types[static_cast<size_t>(type)].reset();
}

void ParticleType_DestroyAll()
{
    // The effects make their types again on their next use.
    g_ParticleState.effects.typesExist = false;
    // Clearing the table, not just its entries, makes the next create start again at index 0.
    g_ParticleState.types.clear();
    g_ParticleState.types.shrink_to_fit();
}

bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }

void ParticleType_Clear(int32_t type)
{
    ParticleType* t = ParticleType_Get(type);
    if (t == nullptr) return;
    // The blend flag and the last three colour values survive a clear.
    ParticleType fresh;
    fresh.additive = t->additive;
    fresh.ownedByEffects = t->ownedByEffects;
    std::copy(t->colours + 3, t->colours + 6, fresh.colours + 3);
    *t = fresh;
}

int32_t ParticleType_Count()
{
    const auto& types = g_ParticleState.types;
    return static_cast<int32_t>(std::count_if(types.begin(), types.end(), [](const auto& t) { return t != nullptr; }));
}

float Particle_Range(double min, double max)
{
    const double range = max - min;
    // Reversed or equal bounds give min, so (5, 3) yields 5; otherwise min plus Random_Real(1)
    // scaled by the range.
    if (range <= 0) return static_cast<float>(min);
    return static_cast<float>(min + Random_Real(1) * range);
}

namespace {

// One channel of the RGB and HSV modes: its pair of colour values read
// unsigned, the range drawn, the whole part kept.
int64_t ChannelRange(const ParticleType& type, int pair)
{
    // Reading through uint32_t makes a negative colour value count as large, so -1 reads as
    // 4294967295.
    const double low = static_cast<uint32_t>(type.colours[pair * 2]);
    const double high = static_cast<uint32_t>(type.colours[pair * 2 + 1]);
    return Double_ToInt64(Particle_Range(low, high));
}

}  // namespace

uint32_t ParticleType_Colour(const ParticleType& type, int32_t age, int32_t life, uint32_t current)
{
    const auto c = [&type](int i) { return static_cast<uint32_t>(type.colours[i]); };
    // Past birth, only modes two and three change the colour, by the share of life used: with
    // three colours, age 30 of life 40 gives t = 1.5, a half-way merge of the second and third
    // colour. Every other mode keeps the current colour.
    if (age > 0 && life > 0) {
        const float a = static_cast<float>(age), l = static_cast<float>(life);
        switch (type.colourMode) {
        case PARTICLE_COLOUR_TWO: return Colour_Merge(c(0), c(1), std::min(1.0f, a / l));
        case PARTICLE_COLOUR_THREE: {
            const float t = std::min(2.0f, 2.0f * a / l);
            return t < 1.0f ? Colour_Merge(c(0), c(1), t) : Colour_Merge(c(1), c(2), t - 1.0f);
        }
        default: return current;
        }
    }
    // At birth (age or life not positive), the mode chooses the starting colour.
    switch (type.colourMode) {
    case PARTICLE_COLOUR_ONE:
    case PARTICLE_COLOUR_TWO:
    case PARTICLE_COLOUR_THREE: return c(0);
    case PARTICLE_COLOUR_RGB: {
        const int64_t red = ChannelRange(type, 0);
        const int64_t green = ChannelRange(type, 1);
        const int64_t blue = ChannelRange(type, 2);
        // Each channel keeps only its low byte, so a drawn red of 300 becomes 300 & 0xFF = 44.
        return static_cast<uint32_t>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
    }
    case PARTICLE_COLOUR_HSV: {
        const int64_t hue = ChannelRange(type, 0);
        const int64_t saturation = ChannelRange(type, 1);
        const int64_t value = ChannelRange(type, 2);
        // Unlike the RGB mode, HSV clamps each channel, so 300 becomes 255 and -5 becomes 0.
        const auto clamp = [](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, 0, 255)); };
        return Colour_HSVToRGB(HSVTriple{clamp(hue), clamp(saturation), clamp(value)});
    }
    case PARTICLE_COLOUR_MIX: return Colour_Merge(c(0), c(1), static_cast<float>(Random_Real(1)));
    default: return current;
    }
}

float ParticleType_Alpha(const ParticleType& type, int32_t age, int32_t life)
{
    // a runs from 0 to 2 over the life, blending alpha1 into alpha2, then alpha2 into alpha3; age
    // 75 of life 100 gives a = 1.5, the mean of alpha2 and alpha3. A life of 0 gives alpha2.
    const float a = life > 0 ? 2.0f * static_cast<float>(age) / static_cast<float>(life) : 1.0f;
    if (a < 1.0f) return (1.0f - a) * type.alpha1 + a * type.alpha2;
    return (a - 1.0f) * type.alpha3 + (2.0f - a) * type.alpha2;
}
