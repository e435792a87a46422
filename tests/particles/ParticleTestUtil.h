// The particle module on its own: empty tables, the builtins registered, a
// seeded generator, the debug console captured, and the rules of a game
// without layers unless a test says otherwise.
#pragma once
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include "core/GameRules.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "particles/ParticleBuiltins.h"
#include "particles/ParticleRecords.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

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

    // A builtin called with real arguments; its result as a real (NaN when
    // it left the result undefined).
    static double Call(const char* name, std::initializer_list<double> reals = {})
    {
        std::vector<RValue> args;
        for (double r : reals)
            args.push_back(RValue_Real(r));
        RValue result = testsupport::CallByName(name, static_cast<int>(args.size()), args.data());
        const double value = (result.kind & KIND_MASK) == KIND_REAL ? result.val : NAN;
        RValue_Free(&result);
        return value;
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
