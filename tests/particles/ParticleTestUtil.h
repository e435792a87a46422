// The particle module on its own: empty tables, the builtins registered, a
// seeded generator, the debug console captured, and the rules of a game
// without layers unless a test says otherwise.
#pragma once
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include "core/GameRules.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "particles/ParticleRecords.h"
#include "world/LegacyEffect.h"
#include "world/ParticleBuiltins.h"
#include "world/ParticleElements.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace particletest {

// A real or a string argument of a builtin call.
struct Arg {
    Arg(double d) : real(d) {}
    Arg(int i) : real(i) {}
    Arg(const char* s) : text(s) {}
    double real = 0;
    const char* text = nullptr;
};

// The builtin's result as a real (NaN when it left the result undefined).
inline double Call(const char* name, std::initializer_list<Arg> given = {})
{
    std::vector<RValue> args;
    for (const Arg& a : given) {
        RValue v = RValue_Real(a.real);
        if (a.text != nullptr) RValue_SetString(&v, a.text);
        args.push_back(v);
    }
    RValue result = testsupport::CallByName(name, static_cast<int>(args.size()), args.data());
    const double value = (result.kind & KIND_MASK) == KIND_REAL ? result.val : NAN;
    RValue_Free(&result);
    for (RValue& v : args)
        RValue_Free(&v);
    return value;
}

}  // namespace particletest

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_newerRules = g_NewerRules;
        g_NewerRules = false;
        Particles_Reset();
        Function_Free();
        InitParticleFunctions();
        Random_SetSeed(4242);
    }
    void TearDown() override
    {
        Particles_Reset();
        Function_Free();
        g_NewerRules = m_newerRules;
    }

    static double Call(const char* name, std::initializer_list<particletest::Arg> args = {})
    {
        return particletest::Call(name, args);
    }

    // The lines written to the debug console that equal the text.
    int Lines(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : console.debug.lines)
            n += line == text;
        return n;
    }

    static const Particle& P(int32_t system, int32_t i)
    {
        return ParticleSystem_Get(system)->particles[static_cast<size_t>(i)];
    }

    ConsoleCapture console;

private:
    bool m_newerRules = false;
};
