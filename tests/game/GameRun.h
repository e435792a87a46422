// The arcade game run in the test's process: the packed data file (made from
// the recipe), the game's link record, a save area of the test's own, and
// builtins that a test stands in for.
#pragma once
#include "GameRecipe.h"
#include "PortalServer.h"

#include "game/GameCode.h"
#include "game/GameLink.h"
#include "game/GameUnits.h"
#include "support/EnvScope.h"
#include "support/RunHarness.h"
#include "support/TestPaths.h"

#include "core/VTObject.h"
#include "script/Function.h"
#include "script/VariableAccess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kiln::test {

inline const std::vector<uint8_t>& PackedGame()
{
    static const std::vector<uint8_t> image = kiln::pack::BuildGameFile(kiln::pack::MakeGameRecipe());
    return image;
}

// Replaces the builtin a reference names for the rest of the run (adding it
// when the runner has none), and points the reference at it.
inline void StandIn(FunctionRef& ref, BuiltinHandler handler)
{
    int id = -1;
    if (Function_Find(ref.name, &id) && id >= 0 && id < Function_Count()) {
        Function_Replace(ref.name, handler);
    } else {
        Function_Add(ref.name, handler, -1, false);
        Function_Find(ref.name, &id);
    }
    ref.id = id;
}

// Where a run draws. Most tests read the game's state, not its pixels: the
// recording device takes every draw call without rasterising it, where the
// software GL behind the offscreen display spent two thirds of such a run's
// CPU time. A test that reads pixels draws on the GPU.
enum class Draws { Recorded, OnTheGpu };

class GameRun {
public:
    // `scoreIni`, when given, is the text of "score.ini" in the save area.
    explicit GameRun(const char* scoreIni = nullptr, const std::vector<std::string>& arguments = {},
                     std::vector<uint8_t> image = PackedGame(), Draws draws = Draws::Recorded)
    {
        static int s_areas = 0;
        m_home = ScratchPath("game-home-" + std::to_string(++s_areas));
        mkdir(m_home.c_str(), 0755);
        m_env.Set("XDG_DATA_HOME", m_home.c_str());
        m_env.Set("KILN_PORTAL_ORIGIN", SharedPortalServer().Origin().c_str());
        if (scoreIni != nullptr) {
            mkdir((m_home + "/KilnArcade").c_str(), 0755);
            std::ofstream(m_home + "/KilnArcade/score.ini") << scoreIni;
        }
        kiln::game::Game_InitStatics();
        if (draws == Draws::Recorded) m_harness.UseRecordingDevice();
        m_started = m_harness.StartImage(image, &kiln::game::NativeCode_GetLink, arguments);
    }

    // The packed file is large: each run's copy goes once the run has ended.
    ~GameRun()
    {
        m_harness.End();
        std::remove(m_harness.GamePath().c_str());
    }
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    bool Started() const { return m_started; }
    RunHarness& Harness() { return m_harness; }
    CInstance* Controller() { return Object_FindFirstInstance(kiln::game::kObj_oGlobalController); }

    // A global variable's value (a counted copy the Value releases).
    static void Global(const VariableRef& variable, kiln::game::Value& out) { kiln::game::GetGlobal(variable, out); }
    double GlobalNumber(const VariableRef& variable)
    {
        kiln::game::Value value;
        Global(variable, value);
        return kiln::game::Number(value);
    }

private:
    EnvScope m_env;
    std::string m_home;
    RunHarness m_harness;
    bool m_started = false;
};

}  // namespace kiln::test
