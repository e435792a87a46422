// The draw builtins: shapes, the user primitive, clears, the draw
// colour, alpha and circle precision, screen pixels and surfaces,
// and a few switches of the drawing pipeline; plus the direct entries that
// compiled game code calls without the builtin table.
#pragma once
#include <cstdint>

struct DrawBuiltinsState {
    // Switches the draw builtins set and other modules read.
    bool autoDrawEvent = true;       // the step performs Draw events (on when a run starts)
    bool skeletonBlendModes = false;  // skeleton slots use their blend modes (off until enabled)
    bool swfAAEnabled = false;       // vector sprites are drawn anti-aliased
    float swfAALevel = 1.0f;         // 0..1
};
extern DrawBuiltinsState g_DrawBuiltinsState;

// The registration's groups, in its order, each run where it places them:
// draw_enable_drawevent, display_set_windows_alternate_sync (after display_mouse_set);
void InitDrawSwitchFunctions();
// draw_getpixel, draw_getpixel_ext, draw_set_color/colour, draw_set_alpha,
// draw_get_color/colour, draw_get_alpha (after screen_save_part);
void InitDrawStateFunctions();
// draw_clear ... draw_vertex_texture_colour (after merge_colour);
void InitDrawShapeFunctions();
// draw_surface ... draw_surface_general (after surface_get_depth_disable);
void InitDrawSurfaceFunctions();
// draw_enable_skeleton_blendmodes, draw_get_enable_skeleton_blendmodes (after skeleton_collision_draw_set ...);
void InitSkeletonBlendFunctions();
// draw_enable_swf_aa, draw_set_swf_aa_level, draw_get_swf_aa_level (last).
void InitSwfFunctions();

// Direct entries.
bool Direct_surface_set_target(int32_t id);
