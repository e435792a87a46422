#include "input/InputServices.h"

#include "input/IO.h"

namespace {

void NoMessages() {}
void NoClientArea(int32_t* width, int32_t* height) { *width = *height = 0; }
void WholeClientArea(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    *left = *top = 0;
    Input_Services().clientSize(right, bottom);
}
int32_t RawX(int32_t device) { return IO_GetDeviceRawX(device); }
int32_t RawY(int32_t device) { return IO_GetDeviceRawY(device); }
void GuiSizeUnset(int32_t* width, int32_t* height) { *width = *height = -1; }
void Identity(float out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? 1.0f : 0.0f;
}
void NoOverlay() {}

constexpr InputServices kStandIns = {
    NoMessages, NoClientArea, WholeClientArea, RawX, RawY, GuiSizeUnset, Identity, NoOverlay, NoOverlay,
};

InputServices s_services = kStandIns;

template <typename F>
void Take(F& slot, F given)
{
    if (given != nullptr) slot = given;
}

}  // namespace

const InputServices& Input_Services() { return s_services; }

void Input_RegisterServices(const InputServices& services)
{
    Take(s_services.processMessages, services.processMessages);
    Take(s_services.clientSize, services.clientSize);
    Take(s_services.appSurfaceRect, services.appSurfaceRect);
    Take(s_services.mouseRoomX, services.mouseRoomX);
    Take(s_services.mouseRoomY, services.mouseRoomY);
    Take(s_services.guiSize, services.guiSize);
    Take(s_services.windowToGuiMatrix, services.windowToGuiMatrix);
    Take(s_services.overlayBegin, services.overlayBegin);
    Take(s_services.overlayEnd, services.overlayEnd);
}

void Input_ResetServices() { s_services = kStandIns; }

void Input_WindowToGUI(float x, float y, float* guiX, float* guiY)
{
    float m[16];
    s_services.windowToGuiMatrix(m);
    *guiX = x * m[0] + y * m[4] + m[12];
    *guiY = x * m[1] + y * m[5] + m[13];
}
