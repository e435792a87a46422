// A packed game run for the objects that live after a wall (feedback shapes,
// trails, popups, the HUD and the marker): instances made by the test, their
// variables read and written, the texts drawn and the sounds played recorded.
#pragma once
#include "GameRun.h"

#include "core/Array.h"
#include "game/PlayCode.h"
#include "game/ShapeCode.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"

#include <string>
#include <vector>

namespace kiln::test {

class Play {
public:
    // `scoreIni`, when given, is the text of "score.ini" in the save area.
    // With `recordTexts` the texts drawn are recorded instead of drawn.
    explicit Play(const char* scoreIni = nullptr, const std::vector<std::string>& arguments = {},
                  bool recordTexts = true, Draws draws = Draws::Recorded)
        : m_run(scoreIni, arguments, PackedGame(), draws)
    {
        s_texts.clear();
        s_sounds.clear();
        StandIn(kiln::game::fn::audio_play_sound, [](RValue& result, CInstance*, CInstance*, int, RValue* args) {
            s_sounds.push_back(static_cast<int>(kiln::game::Number(args[0])));
            result = RValue_Real(-1);
        });
        if (!recordTexts) return;
        StandIn(kiln::game::fn::draw_text, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc == 3 && args[2].Kind() == KIND_STRING) s_texts.push_back(RValue_GetCString(&args[2]));
        });
    }

    CInstance* Controller() { return m_run.Controller(); }
    CInstance* Hud() { return Object_FindFirstInstance(kiln::game::kObj_oGUI); }

    // A new instance at a depth (its Create event run).
    CInstance* Create(int32_t object, double x, double y, double depth = -10000)
    {
        const double id = kiln::game::CreateAtDepth(Controller(), Controller(), x, y, depth, object);
        return Instance_FindById(static_cast<int32_t>(id));
    }
    // The marker, on the room's "Player" layer as the controller makes it.
    CInstance* CreateMarker(double x, double y)
    {
        kiln::game::Value layer;
        RValue_SetString(&layer.v, "Player");
        const double id = kiln::game::CreateOnLayer(Controller(), Controller(), x, y, layer, kiln::game::kObj_oPlayer);
        return Instance_FindById(static_cast<int32_t>(id));
    }

    int Count(int32_t object) { return DirectCall_InstanceNumber(Controller(), Controller(), object); }
    // Alive: not destroyed, including instances only marked for removal.
    bool Exists(int32_t id) { return DirectCall_InstanceExists(Controller(), Controller(), id); }

    static double Num(CInstance* self, const VariableRef& variable) { return kiln::game::SelfNumber(self, variable); }
    static void Set(CInstance* self, const VariableRef& variable, const RValue& value)
    {
        kiln::game::SetSelf(self, variable, value);
    }
    static double Builtin(CInstance* self, const VariableRef& variable)
    {
        return kiln::game::InstanceNumber(self, variable);
    }
    static void SetGlobal(const VariableRef& variable, const RValue& value) { kiln::game::SetGlobal(variable, value); }
    static double Global(const VariableRef& variable) { return kiln::game::GlobalNumber(variable); }
    static void SetAlarm(CInstance* self, int32_t i, double steps)
    {
        kiln::game::SetInstanceBuiltin(self, kiln::game::var::alarm, i, RValue_Real(steps));
    }

    int Step(int frames = 1) { return m_run.Harness().Step(frames); }
    bool Started() const { return m_run.Started(); }

    GameRun m_run;
    static inline std::vector<std::string> s_texts;
    static inline std::vector<int> s_sounds;
};

class PlayFixture : public ::testing::Test, public Play {
protected:
    void SetUp() override { ASSERT_TRUE(Started()); }
};

}  // namespace kiln::test
