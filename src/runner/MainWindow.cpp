#include "runner/MainWindow.h"

#include "core/Console.h"
#include "host/HostWindow.h"
#include "runner/Header.h"

HostWindow* g_MainWindow = nullptr;

bool CreateMainWindow(int32_t width, int32_t height)
{
    if (g_MainWindow != nullptr) return true;
    HostWindowDesc desc;
    const char* caption = g_GameInfo.displayName != nullptr ? g_GameInfo.displayName : g_GameInfo.name;
    desc.title = caption != nullptr ? caption : "";
    desc.width = width > 0 ? width : 640;
    desc.height = height > 0 ? height : 480;
    desc.visible = false;
    const char* error = nullptr;
    g_MainWindow = HostWindow_Create(desc, &error);
    if (g_MainWindow == nullptr) {
        g_DebugConsole->Output("Create Window failed: %s\n", error != nullptr ? error : "");
        return false;
    }
    return true;
}

void DestroyMainWindow()
{
    HostWindow_Destroy(g_MainWindow);
    g_MainWindow = nullptr;
}
