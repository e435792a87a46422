#include "GameSounds.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace kiln::pack {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEffectPeakDb = -3.0;
constexpr double kMusicPeakDb = -9.0;

constexpr int32_t Frames(double seconds) { return static_cast<int32_t>(seconds * kSoundRate + 0.5); }

// The frequency of a note by its number (69 is A4 at 440 Hz).
double Note(int number) { return 440.0 * std::pow(2.0, (number - 69) / 12.0); }

constexpr int C5 = 72, D3 = 50, D4 = 62, E5 = 76, F4 = 65, A4 = 69, A5 = 81, B5 = 83, E6 = 88;

// A tone: its value at t seconds into the note.
using Tone = std::function<double(double t)>;

double Triangle(double cycles)
{
    const double f = cycles - std::floor(cycles);
    return 4.0 * std::fabs(f - 0.5) - 1.0;
}

// A bell: a sine with partials at twice and three times its frequency,
// dying away with a 0.12 s time constant.
Tone Bell(double frequency)
{
    return [frequency](double t) {
        const double w = 2.0 * kPi * frequency * t;
        return (std::sin(w) + 0.5 * std::sin(2.0 * w) + 0.25 * std::sin(3.0 * w)) * std::exp(-t / 0.12);
    };
}

// Odd harmonics 1, 3 and 5 at 1, 1/3 and 1/5: a soft square.
Tone SquareIsh(double frequency)
{
    return [frequency](double t) {
        const double w = 2.0 * kPi * frequency * t;
        return std::sin(w) + std::sin(3.0 * w) / 3.0 + std::sin(5.0 * w) / 5.0;
    };
}

Tone DecayingTriangle(double frequency, double timeConstant)
{
    return [=](double t) { return Triangle(frequency * t) * std::exp(-t / timeConstant); };
}

class Mix {
public:
    explicit Mix(int32_t frames) : m_buffer(size_t(frames), 0.0) {}

    // The tone from frame `start` for `length` frames, faded in over 4 ms
    // and out over its last 10 ms so that it starts and ends without a click.
    void Add(int32_t start, int32_t length, double gain, const Tone& tone)
    {
        if (start < 0 || start + length > static_cast<int32_t>(m_buffer.size()))
            throw std::logic_error("a note runs past its sound");
        const double fadeIn = Frames(0.004), fadeOut = Frames(0.010);
        for (int32_t i = 0; i < length; ++i) {
            double envelope = 1.0;
            if (i < fadeIn) envelope = i / fadeIn;
            if (length - i <= fadeOut) envelope = std::min(envelope, (length - 1 - i) / fadeOut);
            m_buffer[size_t(start + i)] += gain * envelope * tone(double(i) / kSoundRate);
        }
    }

    // Scaled so that the loudest sample sits at the level, then rounded.
    std::vector<int16_t> Render(double peakDb) const
    {
        double peak = 0.0;
        for (double v : m_buffer)
            peak = std::max(peak, std::fabs(v));
        const double scale = peak > 0.0 ? 32767.0 * std::pow(10.0, peakDb / 20.0) / peak : 0.0;
        std::vector<int16_t> out(m_buffer.size());
        for (size_t i = 0; i < m_buffer.size(); ++i)
            out[i] = static_cast<int16_t>(std::clamp<long>(std::lround(m_buffer[i] * scale), -32768, 32767));
        return out;
    }

private:
    std::vector<double> m_buffer;
};

// A hole of n sides is announced by n bell notes 90 ms apart, up the major
// pentatonic scale from C5, so the sides can be counted by ear.
std::vector<int16_t> Chime(int sides)
{
    static constexpr int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
    const int32_t step = Frames(0.09), ring = Frames(0.30);
    Mix mix((sides - 1) * step + ring);
    for (int k = 0; k < sides; ++k)
        mix.Add(k * step, ring, 1.0, Bell(Note(C5 + kScale[k])));
    return mix.Render(kEffectPeakDb);
}

std::vector<int16_t> Go()
{
    Mix mix(Frames(0.35));
    mix.Add(0, Frames(0.12), 1.0, SquareIsh(Note(A5)));
    mix.Add(Frames(0.12), Frames(0.20), 1.0, SquareIsh(Note(E6)));
    return mix.Render(kEffectPeakDb);
}

// A sine sweeping exponentially from 220 Hz to 880 Hz over 0.5 s, then held
// while it fades out over 0.1 s.
std::vector<int16_t> RoundStart()
{
    const int32_t frames = Frames(0.60);
    const double sweep = 0.5, release = 0.1;
    auto phaseAt = [=](double t) {
        // The integral of 220 * 4^(t / sweep) Hz, then 880 Hz on.
        const double k = std::log(4.0) / sweep;
        if (t <= sweep) return 220.0 * (std::exp(k * t) - 1.0) / k;
        return 220.0 * (4.0 - 1.0) / k + 880.0 * (t - sweep);
    };
    Mix mix(frames);
    mix.Add(0, frames, 1.0, [=](double t) {
        const double level = t <= sweep ? 1.0 : std::max(0.0, 1.0 - (t - sweep) / release);
        return level * std::sin(2.0 * kPi * phaseAt(t));
    });
    return mix.Render(kEffectPeakDb);
}

std::vector<int16_t> ModePick()
{
    Mix mix(Frames(0.30));
    mix.Add(0, Frames(0.12), 1.0, Bell(Note(E5)));
    mix.Add(Frames(0.12), Frames(0.18), 1.0, Bell(Note(B5)));
    return mix.Render(kEffectPeakDb);
}

std::vector<int16_t> GameOver()
{
    const int32_t note = Frames(0.25);
    Mix mix(Frames(1.40));
    const int falling[] = {A4, F4, D4};
    for (int k = 0; k < 3; ++k)
        mix.Add(k * note, note, 1.0, DecayingTriangle(Note(falling[k]), 0.15));
    const double tail = 0.65;
    mix.Add(3 * note, Frames(tail), 1.0,
            [f = Note(D3), tail](double t) { return Triangle(f * t) * std::max(0.0, 1.0 - t / tail); });
    return mix.Render(kEffectPeakDb);
}

// Eight seconds at 120 beats a minute: four bars of A minor, F, C and G. A
// triangle bass plays the chord's root on every beat and a soft sine
// arpeggio runs eighth notes through the chord an octave up. Every note ends
// before the last sample, so the loop joins without a seam.
std::vector<int16_t> Music()
{
    struct Chord {
        int root;   // the bass note
        int third;  // semitones above the root
    };
    static constexpr Chord kBars[] = {{45, 3}, {41, 4}, {48, 4}, {43, 4}};  // A2 minor, F2, C3, G2
    static constexpr int kPattern[] = {0, 1, 2, 3, 2, 1, 0, 1};             // through root, third, fifth, octave
    const int32_t beat = Frames(0.5), eighth = beat / 2, bar = 4 * beat;
    Mix mix(4 * bar);
    for (int b = 0; b < 4; ++b) {
        const Chord chord = kBars[b];
        for (int k = 0; k < 4; ++k)
            mix.Add(b * bar + k * beat, Frames(0.45), 1.0,
                    [f = Note(chord.root)](double t) { return Triangle(f * t); });
        const int tones[] = {chord.root + 12, chord.root + 12 + chord.third, chord.root + 19, chord.root + 24};
        for (int k = 0; k < 8; ++k)
            mix.Add(b * bar + k * eighth, Frames(0.24), 0.5, [f = Note(tones[kPattern[k]])](double t) {
                const double w = 2.0 * kPi * f * t;
                return (std::sin(w) + 0.15 * std::sin(2.0 * w)) * std::exp(-t / 0.2);
            });
    }
    return mix.Render(kMusicPeakDb);
}

}  // namespace

std::vector<SynthSound> SynthesiseGameSounds()
{
    return {
        {"sndMusic", 0.5f, Music()},
        // Nine and ten sides never occur, but the wall's tables name these sounds.
        {"sndNonagon", 1.0f, Chime(9)},
        {"sndGo", 1.0f, Go()},
        {"sndTriangle", 1.0f, Chime(3)},
        {"sndPentagon", 1.0f, Chime(5)},
        {"sndHexagon", 1.0f, Chime(6)},
        {"sndOctagon", 1.0f, Chime(8)},
        {"sndDecagon", 1.0f, Chime(10)},
        {"sndRoundStart", 1.0f, RoundStart()},
        {"sndModePick", 1.0f, ModePick()},
        {"sndGameOver", 1.0f, GameOver()},
        {"sndSquare", 1.0f, Chime(4)},
        {"sndSeptagon", 1.0f, Chime(7)},
    };
}

std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

}  // namespace kiln::pack
