/*
 * Draws the splash picture as one textured quad, fitted into the window with margins. The picture
 * is made on the first draw, either from the built-in texture or from the bundle's "splash.png".
 * Splash_Show drives five frames through Splash_Draw with texture interpolation forced on, then
 * restores interpolation and calls Splash_Draw(-1) to release the picture. The state is also
 * reported for the module-state comparison.
 */
#include "runner/Splash.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "data/FileSandbox.h"
#include "graphics/D3DTexture.h"
#include "graphics/Draw.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/VertexBuilder.h"
#include "image/ImageDecode.h"
#include "runner/Entry.h"
#include "runner/Header.h"

namespace {

constexpr int32_t kBuiltinSplash = 17;

struct SplashState {
    D3DTexture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t drawn = 0;
    // Set on the first Picture call even when loading fails, so a missing picture is not looked
    // for again until Release clears it.
    bool tried = false;
};
constinit SplashState s_state;
KILN_STATE_TYPE(SplashState, texture, width, height, drawn, tried)

bool BuiltinSplash() { return (g_GameInfo.infoFlags & kInfoBuiltinSplash) != 0; }

// The picture, made once.
D3DTexture* Picture()
{
    if (s_state.tried) return s_state.texture;
    s_state.tried = true;
    if (BuiltinSplash()) {
        s_state.texture = BuiltinTexture_Create(kBuiltinSplash);
    } else {
        int32_t w = 0, h = 0;
        uint8_t* pixels = Image_LoadFile("splash.png", &w, &h);
        if (pixels != nullptr) {
            D3DTextureDesc desc{};
            s_state.texture = D3DTexture_CreateFromRGBA(reinterpret_cast<const uint32_t*>(pixels), w, h, &desc);
            // The decoded pixels are freed once the texture has been made from them, whether or
            // not that succeeded.
            MemoryManager::Free(pixels);
        }
    }
    if (s_state.texture != nullptr) {
        s_state.width = s_state.texture->width;
        s_state.height = s_state.texture->height;
    }
    return s_state.texture;
}

void Release()
{
    // Only a texture made from "splash.png" is freed; the built-in one is just dropped.
    if (s_state.texture != nullptr && !BuiltinSplash()) D3DTexture_Free(s_state.texture);
    s_state.texture = nullptr;
    s_state.tried = false;
    s_state.drawn = 0;
}

}  // namespace

bool Splash_IsAvailable() { return BuiltinSplash() || LoadSave_BundleFileExists("splash.png"); }

int32_t Splash_Draw(int32_t i)
{
    if (i < 0) {
        Release();
        return 0;
    }
    // The first frame draws at once and each later one sleeps first, so Splash_Show's five frames
    // span about two seconds.
    if (s_state.drawn > 0) Timing_Sleep(500000, false);
    D3DTexture* picture = Picture();
    const float w = static_cast<float>(GR_GetWindowWidth());
    const float h = static_cast<float>(GR_GetWindowHeight());
    if (picture != nullptr && w > 0 && h > 0 && s_state.width > 0 && s_state.height > 0) {
        // The picture keeps its aspect: margins at the sides or above and below.
        const float t = w / h;
        const float o = static_cast<float>(s_state.width) / static_cast<float>(s_state.height);
        float left = 0, top = 0, right = w, bottom = h;
        // Window wider than the picture: 1920×1080 (t≈1.78) with a 1000×1000 picture (o=1) gives
        // margin (1−0.5625)/2×1920 = 420, so x spans 420..1500.
        if (t > o) {
            const float margin = (1.0f - o / t) / 2.0f * w;
            left = margin;
            right = w - margin;
        } else if (t < o) {
            // Window narrower than the picture: 800×600 (t≈1.33) with 1600×900 (o≈1.78) gives
            // margin (1−0.75)/2×600 = 75, so y spans 75..525.
            const float margin = (1.0f - t / o) / 2.0f * h;
            top = margin;
            bottom = h - margin;
        }
        GR_SetViewArea(0.0f, 0.0f, w, h, 0.0f);
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, picture, LAYOUT_TEXTURED, 4));
        const uint32_t white = 0xFFFFFFFFu;
        // Corners in strip order (top-left, top-right, bottom-left, bottom-right), each with its
        // 0/1 texture corner and opaque white, so the picture is not tinted.
        v[0] = VertexTextured{0, 0, white, left, top, 0};
        v[1] = VertexTextured{1, 0, white, right, top, 0};
        v[2] = VertexTextured{0, 1, white, left, bottom, 0};
        v[3] = VertexTextured{1, 1, white, right, bottom, 0};
    }
    // The count rises even when nothing was drawn (no picture, or a window of zero size).
    return ++s_state.drawn;
}

void Splash_Show()
{
    // Interpolation is forced on for the scaled picture, and the caller's setting is restored
    // after the five frames.
    const bool interpolation = GPUState_GetTextureInterpolation();
    GPUState_SetTextureInterpolation(true);
    for (int32_t i = 0; i < 5; ++i) {
        Start_Frame();
        Draw_Clear(0xFF000000u);
        Splash_Draw(i);
        End_Frame(true);
        ProcessMessages();
        VertexBuilder_Flush();
    }
    GPUState_SetTextureInterpolation(interpolation);
    Splash_Draw(-1);
}

void Splash_WriteState(StateFields& out)
{
    // The whole state goes in as one entry with an empty name.
    out.Add("", s_state);
}
