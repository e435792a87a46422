// The surface builtins: creating, resizing and freeing surfaces, binding
// them as render targets, reading their pixels, saving them as PNG files and
// copying between them.
#pragma once

// The graphics registration's rows from surface_create to
// surface_get_depth_disable, in its order.
void InitSurfaceFunctions();
// Its rows after the draw_surface builtins: surface_save, surface_save_part,
// surface_getpixel, surface_getpixel_ext, surface_copy, surface_copy_part.
void InitSurfacePixelFunctions();
