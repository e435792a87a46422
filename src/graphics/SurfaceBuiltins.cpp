/*
 * Builds the script surface builtins from Surface.h. Each one checks its arguments, raises runtime
 * errors for missing surfaces or bad sizes, and converts results to reals or bools. The pixel
 * builtins read back through Surface_ReadPixels or a one-texel texture read. The copy builtins
 * bind the destination as the target and copy under temporarily changed GPU state.
 */
#include "graphics/SurfaceBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "image/PngWrite.h"
#include "script/RuntimeError.h"

#include <cstring>

namespace {

constexpr char kMissing[] = "Trying to use non-existing surface.";
// The upper bound checked by surface_resize; surface_create checks only the lower bound.
constexpr int32_t kLargestSurface = 8192;

bool Exists(int32_t id)
{
    if (Surface_Exists(id)) return true;
    RuntimeError(kMissing);
    return false;
}

// Writes a PNG only when the read succeeds, so an out-of-range size such as 0 writes nothing and
// raises no error.
void SavePart(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    uint8_t* pixels = Surface_ReadPixels(id, x, y, w, h);
    if (pixels == nullptr) return;
    write_png_file(name, pixels, w, h);
    MemoryManager::Free(pixels);
}

uint32_t Pixel(int32_t id, int32_t x, int32_t y)
{
    const int32_t w = Surface_GetWidth(id), h = Surface_GetHeight(id);
    // Coordinates outside the surface give 0 without a GPU read.
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    uint8_t* p = GR_D3D_ReadTexturePixels(GR_Texture_GetD3D(Surface_GetTexture(id)), x, y, 1, 1);
    if (p == nullptr) return 0;
    uint32_t value;
    // The four bytes are taken in memory order as one 32-bit value.
    std::memcpy(&value, p, 4);
    MemoryManager::Free(p);
    return value;
}

// Draws a rectangle of the source into the destination, one texel per pixel.
void Copy(int32_t destination, float x, float y, int32_t source, int32_t left, int32_t top, int32_t w, int32_t h)
{
    if (!Exists(destination) || !Exists(source)) return;
    // If the push fails, nothing has been changed yet, so there is nothing to undo.
    if (Surface_PushTarget(0, destination) != 1) return;
    // GPU state is pushed after the target and popped before it, so the two stacks unwind in
    // reverse order.
    GPUState_Push();
    // With depth testing off, the destination's depth cannot reject the copied texels.
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 0);
    // A copy replaces what the destination held, alpha included.
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    GR_D3D_CopyTextureRegion(Surface_GetWidth(destination), Surface_GetHeight(destination), x, y,
                             GR_Texture_GetD3D(Surface_GetTexture(source)), left, top, w, h);
    GPUState_Pop();
    Surface_PopTarget();
}

KILN_BUILTIN(surface_create)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t w = a.Int(0), h = a.Int(1);
    // Preset to -1 so every error path returns -1.
    Result_SetReal(result, -1.0);
    if (w < 1 || h < 1) {
        RuntimeError("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    Result_SetReal(result, double(Surface_Create(w, h, -1)));
}

KILN_BUILTIN(surface_create_ext)
{
    RuntimeError("surface_create_ext() not supported");
    Result_SetReal(result, -1.0);
}

KILN_BUILTIN(surface_free)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t id = a.Int(0);
    // Negative ids are ignored silently, without an error.
    if (id < 0) return;
    if (Surface_IsBound(id)) {
        RuntimeError("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                     "surface stack.");
        return;
    }
    // Not forced, so the application surface is never freed from script.
    Surface_Free(id, false);
}

KILN_BUILTIN(surface_resize)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Int(0), w = a.Int(1), h = a.Int(2);
    if (w < 1 || h < 1 || w > kLargestSurface || h > kLargestSurface) {
        RuntimeError("Invalid surface dimensions");
        return;
    }
    // For the application surface the request is only recorded and reported as done with 1, even
    // if it would fail later.
    if (id == g_SurfaceState.applicationSurface) {
        // Frame drawing applies it before the next room pass.
        g_SurfaceState.appRequestedWidth = w;
        g_SurfaceState.appRequestedHeight = h;
        g_SurfaceState.appResizePending = true;
        Result_SetReal(result, 1.0);
        return;
    }
    if (!Surface_Exists(id)) {
        RuntimeError("Surface does not exist");
        return;
    }
    // The result keeps its default when the resize fails.
    if (Surface_Resize(id, w, h)) Result_SetReal(result, 1.0);
}

KILN_BUILTIN(surface_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, Surface_Exists(a.Int(0)));
}

KILN_BUILTIN(surface_get_width)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(Surface_GetWidth(a.Int(0))));
}

KILN_BUILTIN(surface_get_height)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(Surface_GetHeight(a.Int(0))));
}

KILN_BUILTIN(surface_get_texture)
{
    BuiltinArgs a(argc, args, 1);
    // The texture page number is returned as a pointer value; a missing surface gives -1.
    Result_Set(result, RValue_Ptr(reinterpret_cast<void*>(intptr_t(Surface_GetTexture(a.Int(0))))));
}

KILN_BUILTIN(surface_get_target) { Result_SetReal(result, double(Surface_GetTarget())); }

KILN_BUILTIN(surface_get_target_ext)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, double(Surface_GetTargetExt(a.Int(0))));
}

KILN_BUILTIN(surface_set_target)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetBool(result, Surface_PushTarget(0, a.Int(0)) == 1);
}

KILN_BUILTIN(surface_set_target_ext)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetBool(result, Surface_PushTarget(a.Int(0), a.Int(1)) == 1);
}

KILN_BUILTIN(surface_reset_target) { Result_SetReal(result, Surface_PopTarget() ? 1.0 : 0.0); }

KILN_BUILTIN(surface_depth_disable)
{
    BuiltinArgs a(argc, args, 1);
    // The flag is stored inverted: disabling depth clears newSurfaceDepth.
    g_SurfaceState.newSurfaceDepth = !a.Bool(0);
}

KILN_BUILTIN(surface_get_depth_disable) { Result_SetBool(result, !g_SurfaceState.newSurfaceDepth); }

KILN_BUILTIN(surface_save)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t id = a.Int(0);
    if (!Exists(id)) return;
    SavePart(id, a.Text(1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

KILN_BUILTIN(surface_save_part)
{
    BuiltinArgs a(argc, args, 6);
    const int32_t id = a.Int(0);
    if (!Exists(id)) return;
    SavePart(id, a.Text(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5));
}

KILN_BUILTIN(surface_getpixel_ext)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Int(0);
    if (!Exists(id)) return;
    Result_SetReal(result, double(Pixel(id, a.Int(1), a.Int(2))));
}

KILN_BUILTIN(surface_getpixel)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Int(0);
    if (!Exists(id)) return;
    // Keeps the low 24 bits: a value of 0x80FF0000 becomes 0xFF0000.
    Result_SetReal(result, double(Pixel(id, a.Int(1), a.Int(2)) & 0xFFFFFFu));
}

KILN_BUILTIN(surface_copy)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t source = a.Int(3);
    // A missing source makes the size -1, but Copy rejects it through Exists before the size is
    // used.
    Copy(a.Int(0), a.Float(1), a.Float(2), source, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}

KILN_BUILTIN(surface_copy_part)
{
    BuiltinArgs a(argc, args, 8);
    Copy(a.Int(0), a.Float(1), a.Float(2), a.Int(3), a.Int(4), a.Int(5), a.Int(6), a.Int(7));
}

// Each row gives the script name, the function and the argument count.
const BuiltinRow kSurfaceRows[] = {
    {"surface_create", surface_create, 2},
    {"surface_create_ext", surface_create_ext, 3},
    {"surface_resize", surface_resize, 3},
    {"surface_free", surface_free, 1},
    {"surface_exists", surface_exists, 1},
    {"surface_get_width", surface_get_width, 1},
    {"surface_get_height", surface_get_height, 1},
    {"surface_get_texture", surface_get_texture, 1},
    {"surface_get_target", surface_get_target, 0},
    {"surface_set_target", surface_set_target, 1},
    {"surface_get_target_ext", surface_get_target_ext, 1},
    {"surface_set_target_ext", surface_set_target_ext, 2},
    {"surface_reset_target", surface_reset_target, 0},
    {"surface_depth_disable", surface_depth_disable, 1},
    {"surface_get_depth_disable", surface_get_depth_disable, 0},
};

const BuiltinRow kSurfacePixelRows[] = {
    {"surface_save", surface_save, 2},         {"surface_save_part", surface_save_part, 6},
    {"surface_getpixel", surface_getpixel, 3}, {"surface_getpixel_ext", surface_getpixel_ext, 3},
    {"surface_copy", surface_copy, 4},         {"surface_copy_part", surface_copy_part, 8},
};

}  // namespace

// Registers the surface management builtins; the pixel builtins are added separately by
// InitSurfacePixelFunctions.
void InitSurfaceFunctions() { Builtin_AddRows(kSurfaceRows); }
void InitSurfacePixelFunctions() { Builtin_AddRows(kSurfacePixelRows); }
