#include "game/GameCode.h"
#include "game/GameUnits.h"

namespace kiln::game {

void Game_InitStatics()
{
    static bool s_made = false;
    if (s_made) return;
    s_made = true;
    // The units' fixed order. The units of the play loop (oWall Create,
    // oShapeGet Draw, oScore Create, oGUI Create and Draw, the controller's
    // Step and Draw, oPlayer Step) take their places in it as they are built.
    Statics_qbx_api();
    Statics_HttpManager_Other_62();
    Statics_Controller_Create();
}

}  // namespace kiln::game
