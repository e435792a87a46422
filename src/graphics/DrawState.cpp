/*
 * Keeps the 2D draw depth and the game-shader flag in one module-state record whose two fields
 * KILN_STATE_TYPE lists, so DrawState_WriteState can add both to a StateFields.
 */
#include "graphics/DrawState.h"
#include "core/ModuleStates.h"

namespace {

struct DrawStateModuleState {
    float drawDepth = 0.0f;
    bool userShader = false;
};
DrawStateModuleState s_state;
KILN_STATE_TYPE(DrawStateModuleState, drawDepth, userShader)

}  // namespace

void GR_SetDrawDepth(float depth)
{
    // Clamps before storing: 20000 is stored as 16000 and -20000 as -16000. A NaN fails both
    // comparisons and is stored unchanged.
    s_state.drawDepth = depth < -16000.0f ? -16000.0f : (depth > 16000.0f ? 16000.0f : depth);
}

float GR_GetDrawDepth() { return s_state.drawDepth; }

void GR_SetUserShaderActive(bool active) { s_state.userShader = active; }

bool GR_UserShaderActive() { return s_state.userShader; }

void DrawState_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
