#include "input/InputServices.h"

#include "core/ModuleStates.h"
#include "input/IO.h"

namespace {

void NoMessages() {}
int32_t RawX(int32_t device) { return IO_GetDeviceRawX(device); }
int32_t RawY(int32_t device) { return IO_GetDeviceRawY(device); }
constexpr InputServices kStandIns = {NoMessages, RawX, RawY};

struct InputServicesState {
    InputServices services = kStandIns;
    float windowToGui[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
InputServicesState s_state;
KILN_STATE_TYPE(InputServicesState, services, windowToGui)

template <typename F>
void Take(F& slot, F given)
{
    if (given != nullptr) slot = given;
}

}  // namespace

const InputServices& Input_Services() { return s_state.services; }

void Input_RegisterServices(const InputServices& services)
{
    Take(s_state.services.processMessages, services.processMessages);
    Take(s_state.services.mouseRoomX, services.mouseRoomX);
    Take(s_state.services.mouseRoomY, services.mouseRoomY);
}

void Input_ResetServices() { s_state = InputServicesState{}; }

void Input_SetWindowToGuiMatrix(const float matrix[16])
{
    for (int i = 0; i < 16; ++i)
        s_state.windowToGui[i] = matrix[i];
}

void Input_WindowToGUI(float x, float y, float* guiX, float* guiY)
{
    // Only the first two columns and the translation row are used. With m[0] 2, m[5] 1 and m[12]
    // 5, the point (10, 20) maps to (25, 20).
    const float* m = s_state.windowToGui;
    *guiX = x * m[0] + y * m[4] + m[12];
    *guiY = x * m[1] + y * m[5] + m[13];
}

void InputServices_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
