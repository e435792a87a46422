// The packed game run for the play loop's tests: the controller's and other
// instances' variables read and written by reference, the sounds the game
// plays recorded, the pointer placed, and play set up without the title
// screen's way through.
#pragma once
#include "GameRun.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "game/PlayCode.h"
#include "graphics/WindowViews.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/ViewUpdate.h"

#include <climits>
#include <cmath>
#include <vector>

namespace kiln::test {

using namespace kiln::game;

// Sound indices passed to audio_play_sound since the recorder was installed.
inline std::vector<int>& PlayedSounds()
{
    static std::vector<int> played;
    return played;
}

inline double Var(CInstance* instance, const VariableRef& variable)
{
    Value value;
    GetSelf(instance, variable, value);
    return Number(value);
}

inline bool Flag(CInstance* instance, const VariableRef& variable)
{
    Value value;
    GetSelf(instance, variable, value);
    return Truth(value);
}

inline double Alarm(CInstance* instance, int32_t i)
{
    Value value;
    GetInstanceBuiltin(instance, var::alarm, i, value);
    return Number(value);
}

inline std::vector<double> Numbers(CInstance* instance, const VariableRef& variable)
{
    Value list;
    GetSelf(instance, variable, list);
    std::vector<double> numbers;
    for (int32_t i = 0; i < Length(list); ++i)
        numbers.push_back(Number(Element(list, i)));
    return numbers;
}

inline void SetNumbers(CInstance* instance, const VariableRef& variable, const std::vector<double>& numbers)
{
    Value list(RValue_Undefined());
    NewArray(instance, instance, list);
    SetSelf(instance, variable, list);
    for (size_t i = 0; i < numbers.size(); ++i)
        SetSelfElement(instance, variable, int32_t(i), Real(numbers[i]));
}

// The live instances of an object, in the room's order.
inline std::vector<CInstance*> InstancesOf(int32_t object)
{
    std::vector<CInstance*> found;
    const int32_t count = DirectCall_InstanceNumber(nullptr, nullptr, object);
    for (int32_t n = 0; n < count; ++n) {
        Value id(RValue_Undefined());
        Call(fn::instance_find, nullptr, nullptr, id, Real(object), Real(n));
        if (CInstance* instance = Instance_FindById(int32_t(Number(id)))) found.push_back(instance);
    }
    return found;
}

class PlayRun : public GameRun {
public:
    explicit PlayRun(Draws draws = Draws::Recorded) : GameRun(nullptr, {}, PackedGame(), draws)
    {
        if (!Started()) return;
        PlayedSounds().clear();
        StandIn(fn::audio_play_sound, [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc > 0) PlayedSounds().push_back(int(Number(args[0])));
            result = RValue_Real(-1);
        });
    }

    CInstance* Gui() { return Object_FindFirstInstance(kObj_oGUI); }

    // The pointer at room point (x, y) from the next step on (or the
    // nearest room point the window's pixels reach: a window smaller than
    // the room scales it).
    void Point(int32_t x, int32_t y)
    {
        int32_t bestX = x, bestY = y;
        int64_t best = INT64_MAX;
        int32_t probeX = 0, probeY = 0;
        WindowViews_MapToRoom(float(x), float(y), &probeX, &probeY);
        // The window's pixel for (x, y) lies near (x, y) scaled back.
        const double sx = probeX != 0 ? double(x) / probeX : 1, sy = probeY != 0 ? double(y) / probeY : 1;
        const int32_t guessX = int32_t(std::lround(x * sx)), guessY = int32_t(std::lround(y * sy));
        for (int32_t wx = guessX - 3; wx <= guessX + 3; ++wx) {
            for (int32_t wy = guessY - 3; wy <= guessY + 3; ++wy) {
                WindowViews_MapToRoom(float(wx), float(wy), &probeX, &probeY);
                const int64_t miss = int64_t(probeX - x) * (probeX - x) + int64_t(probeY - y) * (probeY - y);
                if (miss < best) best = miss, bestX = wx, bestY = wy;
            }
        }
        Harness().MouseMove(bestX, bestY);
    }
    void Step(int frames = 1) { Harness().Step(frames); }
    // A left click at (x, y), taken by the next step.
    void Click(int32_t x, int32_t y)
    {
        Point(x, y);
        Harness().MouseDown(1);
        Step();
        Harness().MouseUp(1);
    }

    // A mode as the title screen's pick leaves it: the global and the HUD's
    // view of the best scores.
    void ChooseMode(double mode)
    {
        SetGlobal(var::hardMode, Real(mode));
        SetTarget(kObj_oGUI, var::hiScoreView, Real(mode));
    }

    // Play as it runs after the countdown: no title, a mode, walls allowed
    // and the marker in the room; a fixed background colour.
    void BeginPlay(double mode, double score = 0)
    {
        CInstance* controller = Controller();
        ChooseMode(mode);
        SetGlobal(var::score, Real(score));
        SetSelf(controller, var::title, Bool(false));
        SetSelf(controller, var::titleAlpha, Real(0));
        SetSelf(controller, var::start, Bool(true));
        SetSelf(controller, var::tempStop, Bool(false));
        for (const VariableRef* colour : {&var::currentColor, &var::lastColor})
            SetSelf(controller, *colour, Real(kBackground));
        SetSelf(controller, var::colorPercent, Real(1));
        CreateOnLayer(controller, controller, 640, 784, PlayerLayer(), kObj_oPlayer);
    }

    // A wall made as the controller makes it (its Create runs).
    CInstance* MakeWall()
    {
        const double id = CreateOnLayer(Controller(), Controller(), 0, 0, WallLayer(), kObj_oWall);
        return Instance_FindById(int32_t(id));
    }

    static constexpr double kBackground = 0x20A0E0;  // a fixed blue-ish colour (red in the low byte)

private:
    static const RValue& PlayerLayer()
    {
        static RValue name = RValue_Undefined();
        if (name.Kind() != KIND_STRING) Static_MakeString(name, "Player");
        return name;
    }
    static const RValue& WallLayer()
    {
        static RValue name = RValue_Undefined();
        if (name.Kind() != KIND_STRING) Static_MakeString(name, "Wall");
        return name;
    }
};

// A hole of a wall as the game stores it.
struct TestHole {
    double x, y, num, angle, percent;
};

inline std::vector<TestHole> HolesOf(CInstance* wall)
{
    Value shapes;
    GetSelf(wall, var::shapes, shapes);
    std::vector<TestHole> holes;
    for (int32_t i = 0; i < Length(shapes); ++i) {
        RValue& h = Element(shapes, i);
        Value x, y, num, angle, percent;
        GetMember(h, var::x, x);
        GetMember(h, var::y, y);
        GetMember(h, var::num, num);
        GetMember(h, var::angle, angle);
        GetMember(h, var::percent, percent);
        holes.push_back({Number(x), Number(y), Number(num), Number(angle), Number(percent)});
    }
    return holes;
}

}  // namespace kiln::test
