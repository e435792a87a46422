/*
 * Builds every unit's string constants once, in a fixed order; the static flag makes any later
 * call return immediately.
 */
#include "game/GameCode.h"
#include "game/GameUnits.h"

namespace kiln::game {

void Game_InitStatics()
{
    static bool s_made = false;
    if (s_made) return;
    s_made = true;
    // The units' fixed order.
    Statics_qbx_api();
    Statics_Wall_Create();
    Statics_ShapeGet_Draw();
    Statics_Score_Create();
    Statics_Gui_Create();
    Statics_Gui_Draw();
    Statics_HttpManager_Other_62();
    Statics_Controller_Create();
    Statics_Controller_Step();
    Statics_Controller_Draw();
    Statics_Player_Step();
}

}  // namespace kiln::game
