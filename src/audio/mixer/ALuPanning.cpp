// Speaker layouts, the panning table and the per-source parameters: distance
// attenuation, cone, doppler and equal-power panning.
#include "audio/mixer/ALu.h"

#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALContext.h"
#include "core/Console.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Built per output family by LayoutOf; the speakers are listed in ascending angle, which the
// panning search needs, and the speaker count may differ from channelCount.
struct SpeakerLayout {
    int channelCount;  // gains the panning fills
    int speakerCount;
    ALuSpeaker speakers[8];     // angles in degrees here, radians once set up
    int order[kMixerChannels];  // output channel i carries order[i]
};

enum class Family {
    Mono,
    Stereo,
    Quad,
    Surround51,
    Surround61,
    Surround71
};

// Any format not listed, the stereo ones included, falls to Family::Stereo.
Family FamilyOf(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32: return Family::Mono;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI: return Family::Quad;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32: return Family::Surround51;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32: return Family::Surround61;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32: return Family::Surround71;
    default: return Family::Stereo;
    }
}

SpeakerLayout LayoutOf(ALenum format)
{
    switch (FamilyOf(format)) {
    // One speaker only, so ALu_SetupPanning sends every direction to the front-centre channel.
    case Family::Mono: return {1, 1, {{0, kFrontCenter}}, {kFrontCenter}};
    case Family::Quad:
        return {4,
                4,
                {{-135, kBackLeft}, {-45, kFrontLeft}, {45, kFrontRight}, {135, kBackRight}},
                {kBackLeft, kFrontLeft, kFrontRight, kBackRight}};
    // The LFE channel is in the order but not among the five speakers, so the panning table never
    // feeds it.
    case Family::Surround51:
        return {6,
                5,
                {{-110, kBackLeft}, {-30, kFrontLeft}, {0, kFrontCenter}, {30, kFrontRight}, {110, kBackRight}},
                {kFrontLeft, kFrontRight, kFrontCenter, kLFE, kBackLeft, kBackRight}};
    case Family::Surround61:
        return {6,
                7,
                {{-90, kSideLeft},
                 {-30, kFrontLeft},
                 {0, kFrontCenter},
                 {30, kFrontRight},
                 {90, kSideRight},
                 {180, kBackCenter},
                 {0, kLFE}},
                {kFrontLeft, kFrontRight, kFrontCenter, kLFE, kSideLeft, kSideRight, kBackCenter}};
    case Family::Surround71:
        return {8,
                7,
                {{-150, kBackLeft},
                 {-90, kSideLeft},
                 {-30, kFrontLeft},
                 {0, kFrontCenter},
                 {30, kFrontRight},
                 {90, kSideRight},
                 {150, kBackRight}},
                {kFrontLeft, kFrontRight, kFrontCenter, kLFE, kSideLeft, kSideRight, kBackLeft, kBackRight}};
    case Family::Stereo:
    default: return {2, 2, {{-90, kFrontLeft}, {90, kFrontRight}}, {kFrontLeft, kFrontRight}};
    }
}

// Direction of panning position p in radians: 0 ahead, pi/2 right, -pi/2 left.
float PositionAngle(int p)
{
    // Positions run in four quarters of 128, each an atan sweep over its quarter: 0 gives 0
    // (ahead), 64 gives atan(1) = pi/4, 128 gives pi/2 (right), 256 gives -pi (behind) and 384
    // gives -pi/2 (left).
    if (p < 128) return std::atan(static_cast<float>(p) / static_cast<float>(128 - p));
    if (p < 256) return std::atan(static_cast<float>(p - 128) / static_cast<float>(256 - p)) + kPi / 2.0f;
    if (p < 384) return std::atan(static_cast<float>(p - 256) / static_cast<float>(384 - p)) - kPi;
    return std::atan(static_cast<float>(p - 384) / static_cast<float>(512 - p)) - kPi / 2.0f;
}

struct SpeakerName {
    const char* longName;
    const char* shortName;
    int channel;
};

constexpr SpeakerName kSpeakerNames[] = {
    {"front-left", "fl", kFrontLeft}, {"front-right", "fr", kFrontRight}, {"front-center", "fc", kFrontCenter},
    {"back-left", "bl", kBackLeft},   {"back-right", "br", kBackRight},   {"back-center", "bc", kBackCenter},
    {"side-left", "sl", kSideLeft},   {"side-right", "sr", kSideRight},
};

// A name matches only when its length equals that of the long or the short name exactly; no match
// gives -1.
int ChannelOfSpeakerName(const char* name, size_t length)
{
    for (const SpeakerName& entry : kSpeakerNames) {
        if ((std::strlen(entry.longName) == length && std::strncmp(entry.longName, name, length) == 0) ||
            (std::strlen(entry.shortName) == length && std::strncmp(entry.shortName, name, length) == 0))
            return entry.channel;
    }
    return -1;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector stays zero, which is how a source without a direction ends up with a cosine of 0.
void Normalize(float* v)
{
    float length = static_cast<float>(std::sqrt(static_cast<double>(Dot(v, v))));
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// With at = (0,0,-1) and up = (0,1,0), at x up gives (1,0,0), the listener's right.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void ToListenerSpace(const float* v, const float* right, const float* up, const float* at, float* out)
{
    out[0] = Dot(v, right);
    out[1] = Dot(v, up);
    // The forward part is negated, so a point straight ahead has a negative z.
    out[2] = -Dot(v, at);
}

float Power(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Distance gain per model; clamped models first pin d to [reference, max], and a reference beyond
// max turns the gain off (1).
float Attenuation(const MixerSource* source, float d)
{
    const float ref = source->referenceDistance;
    const float max = source->maxDistance;
    const float r = source->rolloffFactor;
    switch (source->distanceModel) {
    case AL_INVERSE_DISTANCE_CLAMPED:
        if (ref > max) return 1.0f;
        d = Clamp(d, ref, max);
        [[fallthrough]];
    case AL_INVERSE_DISTANCE:
        if (ref > 0.0f) {
            // Example: ref 1, rolloff 1, d 2 gives e = 2 and a gain of 0.5.
            float e = ref + r * (d - ref);
            if (e > 0.0f) return ref / e;
        }
        return 1.0f;
    case AL_LINEAR_DISTANCE_CLAMPED:
        if (ref > max) return 1.0f;
        d = Clamp(d, ref, max);
        [[fallthrough]];
    case AL_LINEAR_DISTANCE:
        if (max == ref) return 1.0f;
        // Only the top is capped here, so d below ref gives a gain above 1 when rolloff is
        // positive; ref 1, max 11, rolloff 1, d 6 gives 1 - 5/10 = 0.5.
        d = d < max ? d : max;
        return 1.0f - r * (d - ref) / (max - ref);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (ref > max) return 1.0f;
        d = Clamp(d, ref, max);
        [[fallthrough]];
    case AL_EXPONENT_DISTANCE:
        // Example: d 4, ref 1, rolloff 1 gives 4^-1 = 0.25.
        if (d > 0.0f && ref > 0.0f) return Power(d / ref, -r);
        return 1.0f;
    case AL_INVERSE_DISTANCE_FADE: {
        if (ref >= max || ref <= 0.0f) return 1.0f;
        d = Clamp(d, ref, max);
        float e = ref + r * (d - ref);
        if (e <= 0.0f) return 1.0f;
        // The inverse gain is scaled by a fade that is 1 at d = 0 and 0 at d = max, so the gain
        // reaches zero at the maximum distance.
        return Power((max - d) / (max - ref), d / max) * (ref / e);
    }
    case AL_EXPONENT_DISTANCE_FADE:
        if (ref >= max || ref <= 0.0f) return 1.0f;
        d = Clamp(d, ref, max);
        return Power((max - d) / (max - ref), d / max) * Power(d / ref, -r);
    default: return 1.0f;
    }
}

// angle is in degrees between the source's direction and the way to the listener; with inner 30,
// outer 90 and outer gain 0.2, an angle of 60 gives 1 + 0.5 * -0.8 = 0.6.
float ConeGain(const MixerSource* source, float angle)
{
    const float inner = source->coneInnerAngle;
    const float outer = source->coneOuterAngle;
    if (angle >= inner) {
        if (angle <= outer) {
            // inner == outer here means the angle sits on both edges: full gain
            // (the interpolation would divide zero by zero).
            if (outer > inner) return 1.0f + (angle - inner) / (outer - inner) * (source->coneOuterGain - 1.0f);
            return 1.0f;
        }
        return source->coneOuterGain;
    }
    // Below the inner angle, full gain unless the angle also lies past the outer one.
    return angle > outer ? source->coneOuterGain : 1.0f;
}

// Keeps a projected velocity at least 1 inside the limit speed / doppler, so with a positive
// doppler the pitch denominator stays at least doppler and never reaches zero.
float ClampVelocity(float v, float limit)
{
    if (v >= limit) return limit - 1.0f;
    if (v <= -limit) return 1.0f - limit;
    return v;
}

}  // namespace

// Both hooks ignore block and key, so the panning setup always sees its defaults: an empty layout
// text and zeros.
const char* MixerConfig_String(const char* /*block*/, const char* /*key*/, const char* defaultValue)
{
    return defaultValue;
}

int MixerConfig_Int(const char* /*block*/, const char* /*key*/, int defaultValue) { return defaultValue; }

// Entries are comma-separated "name=degrees"; an entry applies to every speaker of that channel
// and is ignored for channels the format lacks.
void ALu_ApplySpeakerLayout(const char* key, const char* layout, ALuSpeaker* speakers, int count)
{
    const char* cursor = layout ? layout : "";
    while (*cursor) {
        const char* end = std::strchr(cursor, ',');
        size_t length = end ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
        std::string entry(cursor, length);
        cursor = end ? end + 1 : cursor + length;
        // Surrounding blanks are not part of a name or a number.
        size_t first = entry.find_first_not_of(" \t");
        // An empty or all-blank entry, such as the one between ",,", is skipped without a message.
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);

        size_t equals = entry.find('=');
        std::string name = entry.substr(0, equals == std::string::npos ? entry.size() : equals);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        int channel = ChannelOfSpeakerName(name.c_str(), name.size());
        // A known name without '=' is reported like an unknown name.
        if (channel < 0 || equals == std::string::npos) {
            g_DebugConsole->Output("Unknown speaker for %s: \"%s\"\n", key, entry.c_str());
            continue;
        }
        // strtol skips leading blanks after '=' and gives 0 for text with no digits, so "fl=x"
        // sets an angle of 0.
        long degrees = std::strtol(entry.c_str() + equals + 1, nullptr, 10);
        if (degrees < -180 || degrees > 180) {
            g_DebugConsole->Output("Invalid angle for speaker \"%s\": %ld\n", name.c_str(), degrees);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (speakers[i].channel == channel) speakers[i].angle = Radians(static_cast<float>(degrees));
        }
    }
    // Selection sort: the first speaker with the smallest angle moves forward.
    for (int i = 0; i < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j) {
            if (speakers[j].angle < speakers[smallest].angle) smallest = j;
        }
        if (smallest != i) {
            ALuSpeaker swap = speakers[i];
            speakers[i] = speakers[smallest];
            speakers[smallest] = swap;
        }
    }
}

// Fills the device's channel count, channel order and one row of speaker gains per panning
// position; the rows use internal channel indices, the order maps them to output positions.
void ALu_SetupPanning(ALCdevice* device)
{
    SpeakerLayout layout = LayoutOf(device->format);
    // LayoutOf gives degrees; the configuration and the panning search work in radians.
    for (int i = 0; i < layout.speakerCount; ++i)
        layout.speakers[i].angle = Radians(layout.speakers[i].angle);

    const char* configured = MixerConfig_String(nullptr, "layout", "");
    ALu_ApplySpeakerLayout("layout", configured, layout.speakers, layout.speakerCount);
    // Asked for like the layout; neither changes what is heard.
    MixerConfig_Int(nullptr, "stereodup", 0);
    MixerConfig_Int(nullptr, "scalemix", 0);

    // Gains computed later are indexed by output position i, which carries internal channel
    // channelOrder[i].
    device->outputChannels = layout.channelCount;
    for (int i = 0; i < kMixerChannels; ++i)
        device->channelOrder[i] = layout.order[i];

    const int count = layout.speakerCount;
    const ALuSpeaker* speakers = layout.speakers;
    for (int p = 0; p < kPanningPositions; ++p) {
        float* row = device->panning[p];
        for (int c = 0; c < kMixerChannels; ++c)
            row[c] = 0.0f;
        // With one speaker there is no pair to pan between.
        if (count == 1) {
            row[speakers[0].channel] = 1.0f;
            continue;
        }
        float direction = PositionAngle(p);
        bool placed = false;
        for (int i = 0; i + 1 < count; ++i) {
            // Equal-power pan across the first adjacent pair holding the direction: stereo
            // speakers at -pi/2 and pi/2 with direction 0 give t = pi/4 and 0.707 on each side, so
            // the squares sum to 1.
            if (speakers[i].angle <= direction && direction < speakers[i + 1].angle) {
                float t = (direction - speakers[i].angle) * (kPi / 2.0f) / (speakers[i + 1].angle - speakers[i].angle);
                row[speakers[i].channel] = std::cos(t);
                row[speakers[i + 1].channel] = std::sin(t);
                placed = true;
                break;
            }
        }
        // Directions outside [first, last) pan across the wrap-around pair; for stereo, p = 256
        // (-pi) becomes pi, t = pi/4, 0.707 each, and exactly pi/2 gives t = 0, all on the last
        // speaker.
        if (!placed) {
            const ALuSpeaker& last = speakers[count - 1];
            const ALuSpeaker& first = speakers[0];
            if (direction < first.angle) direction += 2.0f * kPi;
            float t = (direction - last.angle) * (kPi / 2.0f) / (first.angle + 2.0f * kPi - last.angle);
            row[last.channel] = std::cos(t);
            row[first.channel] = std::sin(t);
        }
    }
}

// Maps a direction to 0..511 by the share of |right| in |front| + |right|: front 1 right 0 gives
// 0, front 1 right 1 gives 64, right 1 gives 128, front -1 gives 256, right -1 gives 384.
int ALu_PanPosition(float front, float right)
{
    float s = std::fabs(front) + std::fabs(right);
    // A zero vector gives position 0, straight ahead.
    int k = s > 0.0f ? static_cast<int>(128.0f * std::fabs(right) / s + 0.5f) : 0;
    if (front < 0.0f) k = 256 - k;
    if (right < 0.0f) k = 512 - k;
    // A tiny negative right can round k to 0 and then give 512; the modulo keeps the result inside
    // the table.
    return k % kPanningPositions;
}

// Per-channel gains from distance, cone, min/max clamps and listener gain, spread by the panning
// table, plus the doppler pitch.
void ALu_CalcSourceParams(const MixerSource* source, const ALCcontext* context, const ALCdevice* device, float gain,
                          ALuSourceParams* out)
{
    float position[3], velocity[3], direction[3], listenerVelocity[3];
    // A relative source is already in listener space, with the listener at rest.
    if (source->relative) {
        for (int i = 0; i < 3; ++i) {
            position[i] = source->position[i];
            velocity[i] = source->velocity[i];
            direction[i] = source->direction[i];
            listenerVelocity[i] = 0.0f;
        }
    } else {
        float at[3] = {context->listenerAt[0], context->listenerAt[1], context->listenerAt[2]};
        float up[3] = {context->listenerUp[0], context->listenerUp[1], context->listenerUp[2]};
        Normalize(at);
        Normalize(up);
        float right[3];
        Cross(at, up, right);
        Normalize(right);
        float relativePosition[3];
        for (int i = 0; i < 3; ++i)
            relativePosition[i] = source->position[i] - context->listenerPosition[i];
        ToListenerSpace(relativePosition, right, up, at, position);
        ToListenerSpace(source->velocity, right, up, at, velocity);
        ToListenerSpace(source->direction, right, up, at, direction);
        ToListenerSpace(context->listenerVelocity, right, up, at, listenerVelocity);
    }

    // Distance to the listener; a source at the listener has zero distance and a zero toListener
    // vector.
    const float distance = static_cast<float>(std::sqrt(static_cast<double>(Dot(position, position))));
    float toListener[3] = {-position[0], -position[1], -position[2]};
    Normalize(toListener);
    Normalize(direction);

    float a = Attenuation(source, distance) * gain;

    // Clamped so rounding cannot push acos outside its domain.
    float cosine = Clamp(Dot(toListener, direction), -1.0f, 1.0f);
    float angle = static_cast<float>(std::acos(static_cast<double>(cosine))) * (180.0f / kPi);
    float g = ConeGain(source, angle) * a;
    g = g < source->maxGain ? g : source->maxGain;
    // The minimum is applied last, so it wins if it exceeds the maximum.
    g = g > source->minGain ? g : source->minGain;
    g *= context->listenerGain;

    const int channels = device->outputChannels;
    for (float& value : out->gains)
        value = 0.0f;
    // Equal gain on every output channel, no panning and no pitch change.
    if (source->nonSpatial) {
        for (int i = 0; i < channels && i < kMixerChannels; ++i)
            out->gains[i] = g;
        out->dopplerPitch = 1.0f;
        return;
    }

    float doppler = source->dopplerFactor * context->dopplerFactor;
    if (doppler == 0.0f) {
        out->dopplerPitch = 1.0f;
    } else {
        float speed = context->speedOfSound * context->dopplerVelocity;
        float limit = speed / doppler;
        float vss = ClampVelocity(Dot(velocity, toListener), limit);
        float vls = ClampVelocity(Dot(listenerVelocity, toListener), limit);
        // Example: speed 343, doppler 1, a source closing at 34.3 and a still listener give 343 /
        // 308.7, about 1.11.
        out->dopplerPitch = (speed - doppler * vls) / (speed - doppler * vss);
    }

    float x = position[0];
    float z = position[2];
    // Dividing by at least the reference distance keeps (x, z) within the unit disc, so
    // directional never exceeds 1.
    float scale = distance > source->referenceDistance ? distance : source->referenceDistance;
    if (scale > 0.0f) {
        x /= scale;
        z /= scale;
    }
    const int pan = ALu_PanPosition(-z, x);
    const float directional = static_cast<float>(std::sqrt(static_cast<double>(x * x + z * z)));
    // The rest is spread evenly; a source at the listener gives directional 0 and, on stereo,
    // 1/sqrt(2) = 0.707 of g per side.
    const float ambient =
        static_cast<float>(1.0 / std::sqrt(static_cast<double>(channels > 0 ? channels : 1))) * (1.0f - directional);
    for (int i = 0; i < channels && i < kMixerChannels; ++i) {
        int channel = device->channelOrder[i];
        // The LFE channel takes the full gain without panning.
        out->gains[i] = channel == kLFE ? g : (directional * device->panning[pan][channel] + ambient) * g;
    }
}
