#include "game/GameCode.h"
#include "game/GameUnits.h"

namespace kiln::game {

void Game_InitStatics()
{
    static bool s_made = false;
    if (s_made) return;
    s_made = true;
    // The units' fixed order. The units still to come (oShapeGet Draw,
    // oScore Create, oGUI Create and Draw, oPlayer Step) take their places in
    // it as they are built.
    Statics_qbx_api();
    Statics_Wall_Create();
    Statics_HttpManager_Other_62();
    Statics_Controller_Create();
    Statics_Controller_Step();
    Statics_Controller_Draw();
}

}  // namespace kiln::game
