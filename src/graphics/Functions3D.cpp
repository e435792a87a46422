#include "graphics/Functions3D.h"

#include "core/GameRules.h"
#include "graphics/Draw.h"
#include "graphics/GPUStateBuiltins.h"
#include "graphics/LightBuiltins.h"
#include "graphics/MatrixBuiltins.h"

void Init3DFunctions()
{
    Matrix_AddFunctions();
    // Older games end their list here: none of the state, stack or light
    // builtins exists for them.
    if (!g_NewerRules) return;
    // Games of the newer rules start drawing in opaque white.
    Draw_SetColourWord(0xFFFFFFFFu);
    MatrixStack_AddFunctions();
    GPUState_AddFunctions();
    Light_AddFunctions();
    MatrixStack_Reset();
}
