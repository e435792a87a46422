/*
 * Counts the virtual keys flagged as shown, then reserves one untextured triangle list of six
 * vertices per key in a single batch request. Each key's GUI-space rectangle is scaled onto the
 * window area between the application surface's left and top offsets and written as two white
 * triangles. All writing happens between DebugOverlay_BeginDraw and DebugOverlay_EndDraw.
 */
#include "graphics/VirtualKeysDraw.h"

#include "graphics/DebugOverlay.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/VertexBuilder.h"
#include "graphics/WindowViews.h"
#include "input/VirtualKeys.h"

void GR_DrawVirtualKeys()
{
    int32_t shown = 0;
    // Counting first makes the reservation exact, and nothing at all is drawn when no key is
    // shown.
    for (int32_t i = 0; g_VirtualKeysState.keys != nullptr && i < g_VirtualKeysState.count; ++i)
        if ((g_VirtualKeysState.keys[i].flags & VIRTUAL_KEY_SHOWN) != 0) ++shown;
    if (shown == 0) return;

    int32_t windowWidth = 0, windowHeight = 0;
    GR_GetClientSize(&windowWidth, &windowHeight);
    int32_t guiWidth = 0, guiHeight = 0;
    GUI_GetEffectiveSize(&guiWidth, &guiHeight);
    // A GUI of no size (a minimised window) places nothing.
    if (guiWidth <= 0 || guiHeight <= 0) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);

    DebugOverlay_BeginDraw();
    // When the reservation returns null, no vertices are written, but EndDraw still pairs with
    // BeginDraw.
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_TEXTURED, 6 * shown));
    if (v != nullptr) {
        // The width is the window less a bar of width left on each side. With a 1280 window, left
        // 160 and a 480-wide GUI, key x1 = 100 lands at 100 / 480 * 960 + 160 = 360.
        const float w = static_cast<float>(windowWidth - 2 * left);
        const float h = static_cast<float>(windowHeight - 2 * top);
        const float gw = static_cast<float>(guiWidth);
        const float gh = static_cast<float>(guiHeight);
        for (int32_t i = 0; i < g_VirtualKeysState.count; ++i) {
            const VirtualKey& key = g_VirtualKeysState.keys[i];
            if ((key.flags & VIRTUAL_KEY_SHOWN) == 0) continue;
            const float x1 = static_cast<float>(key.x1) / gw * w + static_cast<float>(left);
            const float x2 = static_cast<float>(key.x2) / gw * w + static_cast<float>(left);
            const float y1 = static_cast<float>(key.y1) / gh * h + static_cast<float>(top);
            const float y2 = static_cast<float>(key.y2) / gh * h + static_cast<float>(top);
            // Two triangles, (x1,y1)(x2,y1)(x2,y2) and (x2,y2)(x1,y2)(x1,y1), each vertex at depth
            // 0.5 with texture coordinates 0.
            const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
            for (const auto& c : corners)
                *v++ = VertexTextured{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
        }
    }
    DebugOverlay_EndDraw();
}
