/*
 * Binds the script drawing functions to the drawing code. Each builtin reads its arguments through
 * BuiltinArgs and converts them to floats, colour words or 0/1 outline flags. It then calls a
 * Draw_, Surface_ or view routine and sometimes writes a real result. The builtins are grouped
 * into tables of name, function and argument count, and each Init function adds one table to the
 * registry; many rows give a British and an American spelling for one function. A few switches
 * live in g_DrawBuiltinsState: the switch builtins write them, and the state-writing code exports
 * them through their field list. Most surface builtins check that the surface exists before
 * drawing, while the part forms leave that check to their worker.
 */
#include "graphics/DrawBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "graphics/Colour.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "graphics/WindowViews.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The one instance the switch builtins write. It starts at the struct's defaults: draw events on,
// skeleton blend modes and vector anti-aliasing off, level 1.
DrawBuiltinsState g_DrawBuiltinsState;

namespace {

// The neutral tint for surface builtins that take no colour argument; their alpha is passed
// separately as the current draw alpha.
constexpr uint32_t kWhite = 0xFFFFFFu;

// The outline argument read as a float: an outline when above 0.
int32_t OutlineAboveZero(const BuiltinArgs& a, int i) { return a.Float(i) > 0.0f ? 1 : 0; }
// OutlineBool reads the flag through the argument's boolean conversion instead. Both helpers yield
// exactly 0 or 1, because the shape code tests outline == 1.
int32_t OutlineBool(const BuiltinArgs& a, int i) { return a.Bool(i) ? 1 : 0; }
// Script colours arrive as integers and are reinterpreted bit for bit as a 32-bit word, so -1
// becomes 0xFFFFFFFF rather than being clamped.
uint32_t Colour(const BuiltinArgs& a, int i) { return uint32_t(a.Int(i)); }

// ---------------------------------------------------------------- switches

KILN_BUILTIN(draw_enable_drawevent)
{
    BuiltinArgs a(argc, args, 1);
    // The builtin only records the flag; the code that runs the step reads it from the global.
    g_DrawBuiltinsState.autoDrawEvent = a.Bool(0);
}

// Ignores its argument and always returns 0, so scripts get a defined result while nothing else
// changes.
KILN_BUILTIN(display_set_windows_alternate_sync) { Result_SetReal(result, 0.0); }

KILN_BUILTIN(draw_enable_swf_aa)
{
    BuiltinArgs a(argc, args, 1);
    g_DrawBuiltinsState.swfAAEnabled = a.Bool(0);
}

KILN_BUILTIN(draw_set_swf_aa_level)
{
    BuiltinArgs a(argc, args, 1);
    // Clamped to the 0..1 range the field documents: 1.5 stores 1 and -0.2 stores 0.
    g_DrawBuiltinsState.swfAALevel = std::clamp(a.Float(0), 0.0f, 1.0f);
}

// Returns the clamped stored level, not necessarily the value last passed in.
KILN_BUILTIN(draw_get_swf_aa_level) { Result_SetReal(result, g_DrawBuiltinsState.swfAALevel); }

KILN_BUILTIN(draw_enable_skeleton_blendmodes)
{
    BuiltinArgs a(argc, args, 1);
    g_DrawBuiltinsState.skeletonBlendModes = a.Bool(0);
    // Returns -1 whatever the argument, unlike the getter below, which reports the flag as 1 or 0.
    Result_SetReal(result, -1.0);
}

KILN_BUILTIN(draw_get_enable_skeleton_blendmodes)
{
    Result_SetReal(result, g_DrawBuiltinsState.skeletonBlendModes ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- state and pixels

KILN_BUILTIN(draw_set_colour)
{
    BuiltinArgs a(argc, args, 1);
    // Registered under both draw_set_color and draw_set_colour; the script integer is passed on
    // bit for bit.
    Draw_SetColour(Colour(a, 0));
}
// The stored colour word can carry a top byte, so it is masked to its low 24 bits and the script
// sees only the three colour bytes.
KILN_BUILTIN(draw_get_colour) { Result_SetReal(result, double(Draw_GetColour() & 0xFFFFFFu)); }
KILN_BUILTIN(draw_set_alpha)
{
    BuiltinArgs a(argc, args, 1);
    // Stored as a float; the _colour shape routines later read it as a byte through
    // Draw_GetAlphaByte.
    Draw_SetAlpha(a.Float(0));
}
KILN_BUILTIN(draw_get_alpha) { Result_SetReal(result, double(Draw_GetAlpha())); }
KILN_BUILTIN(draw_set_circle_precision)
{
    BuiltinArgs a(argc, args, 1);
    // This value sets how many segments EllipseCore and RoundRectCore build, e.g. n triangles for
    // a filled circle.
    Draw_SetCirclePrecision(a.Int(0));
}
KILN_BUILTIN(draw_get_circle_precision) { Result_SetReal(result, Draw_GetCirclePrecision()); }

// Arguments 0 and 1 are room coordinates. The mapped window coordinates are integers, so the room
// point resolves to one whole pixel before the read.
uint32_t PixelAt(const BuiltinArgs& a)
{
    // The pixel at which the view being drawn shows the room point.
    int32_t wx, wy;
    WindowView_MapFromRoom(GR_GetCurrentView(), a.Float(0), a.Float(1), &wx, &wy);
    return GR_ReadScreenPixel(wx, wy);
}

KILN_BUILTIN(draw_getpixel_ext)
{
    BuiltinArgs a(argc, args, 2);
    // Returns the full 32-bit word as read, top byte included.
    Result_SetReal(result, double(PixelAt(a)));
}

KILN_BUILTIN(draw_getpixel)
{
    BuiltinArgs a(argc, args, 2);
    // The same pixel with the top byte masked off, e.g. 0x80FF0000 reads as 0xFF0000.
    Result_SetReal(result, double(PixelAt(a) & 0xFFFFFFu));
}

// ---------------------------------------------------------------- shapes

KILN_BUILTIN(draw_point)
{
    BuiltinArgs a(argc, args, 2);
    // The plain shape builtins use the draw colour as stored; only the _colour forms combine their
    // colours with the current alpha.
    Draw_Point(a.Float(0), a.Float(1));
}

KILN_BUILTIN(draw_point_colour)
{
    BuiltinArgs a(argc, args, 3);
    Draw_PointColour(a.Float(0), a.Float(1), Colour(a, 2));
}

KILN_BUILTIN(draw_line)
{
    BuiltinArgs a(argc, args, 4);
    Draw_Line(a.Float(0), a.Float(1), a.Float(2), a.Float(3));
}

KILN_BUILTIN(draw_line_colour)
{
    BuiltinArgs a(argc, args, 6);
    // Colours 4 and 5 belong to the first and the second end.
    Draw_LineColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), Colour(a, 4), Colour(a, 5));
}

KILN_BUILTIN(draw_line_width)
{
    BuiltinArgs a(argc, args, 5);
    // Argument 4 is the full width; the shape code spreads half of it to each side of the line.
    Draw_LineWidth(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4));
}

KILN_BUILTIN(draw_line_width_colour)
{
    BuiltinArgs a(argc, args, 7);
    Draw_LineWidthColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), Colour(a, 5), Colour(a, 6));
}

KILN_BUILTIN(draw_arrow)
{
    BuiltinArgs a(argc, args, 5);
    // Argument 4 is the head length, which the shape code caps at the line's own length.
    Draw_Arrow(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4));
}

KILN_BUILTIN(draw_rectangle)
{
    BuiltinArgs a(argc, args, 5);
    // Argument 4 selects the outline through OutlineBool, so any value read as true gives the
    // outline form.
    Draw_Rectangle(a.Float(0), a.Float(1), a.Float(2), a.Float(3), OutlineBool(a, 4));
}

KILN_BUILTIN(draw_rectangle_colour)
{
    BuiltinArgs a(argc, args, 9);
    // Corner colours 4..7 go to the top-left, top-right, bottom-right and bottom-left of the
    // ordered box, in that order.
    Draw_RectangleColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), Colour(a, 4), Colour(a, 5), Colour(a, 6),
                         Colour(a, 7), OutlineBool(a, 8));
}

KILN_BUILTIN(draw_roundrect)
{
    BuiltinArgs a(argc, args, 5);
    // The plain form fixes both corner sizes at 10.
    Draw_RoundRect(a.Float(0), a.Float(1), a.Float(2), a.Float(3), 10.0f, 10.0f, OutlineBool(a, 4));
}

KILN_BUILTIN(draw_roundrect_ext)
{
    BuiltinArgs a(argc, args, 7);
    // Corner sizes come from arguments 4 and 5. The outline flag is argument 6 tested as a float
    // above zero, so 0.5 gives an outline and -1 a filled shape.
    Draw_RoundRect(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), OutlineAboveZero(a, 6));
}

KILN_BUILTIN(draw_roundrect_colour)
{
    BuiltinArgs a(argc, args, 7);
    // Again both corner sizes are 10; argument 4 colours the centre and argument 5 the rim.
    Draw_RoundRectColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), 10.0f, 10.0f, Colour(a, 4), Colour(a, 5),
                         OutlineBool(a, 6));
}

KILN_BUILTIN(draw_roundrect_colour_ext)
{
    BuiltinArgs a(argc, args, 9);
    Draw_RoundRectColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), Colour(a, 6),
                         Colour(a, 7), OutlineBool(a, 8));
}

KILN_BUILTIN(draw_triangle)
{
    BuiltinArgs a(argc, args, 7);
    // The plain triangle tests its outline flag as a float above zero, unlike the coloured one,
    // which reads it as a boolean.
    Draw_Triangle(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), OutlineAboveZero(a, 6));
}

KILN_BUILTIN(draw_triangle_colour)
{
    BuiltinArgs a(argc, args, 10);
    Draw_TriangleColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), Colour(a, 6),
                        Colour(a, 7), Colour(a, 8), OutlineBool(a, 9));
}

KILN_BUILTIN(draw_circle)
{
    BuiltinArgs a(argc, args, 4);
    // Passes on the centre and radius; the shape code turns them into a bounding box.
    Draw_Circle(a.Float(0), a.Float(1), a.Float(2), OutlineBool(a, 3));
}

KILN_BUILTIN(draw_circle_colour)
{
    BuiltinArgs a(argc, args, 6);
    Draw_CircleColour(a.Float(0), a.Float(1), a.Float(2), Colour(a, 3), Colour(a, 4), OutlineBool(a, 5));
}

KILN_BUILTIN(draw_ellipse)
{
    BuiltinArgs a(argc, args, 5);
    Draw_Ellipse(a.Float(0), a.Float(1), a.Float(2), a.Float(3), OutlineBool(a, 4));
}

KILN_BUILTIN(draw_ellipse_colour)
{
    BuiltinArgs a(argc, args, 7);
    Draw_EllipseColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), Colour(a, 4), Colour(a, 5), OutlineBool(a, 6));
}

KILN_BUILTIN(draw_button)
{
    BuiltinArgs a(argc, args, 5);
    // Argument 4, read as a boolean, picks the raised form (light top-left) or the pressed form.
    Draw_Button(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Bool(4));
}

KILN_BUILTIN(draw_healthbar)
{
    BuiltinArgs a(argc, args, 11);
    // Only two bar colours come from the script. The middle stop is their halfway merge, so a bar
    // at 50 percent shows exactly that mix.
    const uint32_t minColour = Colour(a, 6), maxColour = Colour(a, 7);
    // Argument 8 is the direction: 1 grows from the right, 2 from the top, 3 from the bottom, and
    // any other value from the left. Argument 9 shows the background and argument 10 the border.
    Draw_Healthbar(a.Float(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), Colour(a, 5), minColour,
                   Colour_Merge(minColour, maxColour, 0.5f), maxColour, a.Int(8), a.Bool(9), a.Bool(10));
}

KILN_BUILTIN(draw_clear)
{
    BuiltinArgs a(argc, args, 1);
    // The top byte is forced to 0xFF, so a plain clear always passes a full top byte; 0x00FF00
    // becomes 0xFF00FF00.
    Draw_Clear(Colour(a, 0) | 0xFF000000u);
}

KILN_BUILTIN(draw_clear_alpha)
{
    BuiltinArgs a(argc, args, 2);
    // Colour and alpha go in separately; Draw_ClearAlpha combines them.
    Draw_ClearAlpha(Colour(a, 0), a.Float(1));
}

// ---------------------------------------------------------------- the user primitive

KILN_BUILTIN(draw_primitive_begin)
{
    BuiltinArgs a(argc, args, 1);
    // -1 is the header's no-texture value, so this primitive draws untextured.
    Draw_PrimitiveBegin(a.Int(0), -1);
}

KILN_BUILTIN(draw_primitive_begin_texture)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t kind = a.Int(0);
    // The texture reaches Draw_PrimitiveBegin as an intptr_t, whether VTGetPtrOrInt yields a
    // pointer or an integer. Unknown values raise the illegal-texture error there, and the
    // vertices then draw untextured.
    Draw_PrimitiveBegin(kind, VTGetPtrOrInt(a.Value(0), 1));
}

KILN_BUILTIN(draw_vertex)
{
    BuiltinArgs a(argc, args, 2);
    // Each vertex adds to the primitive opened by a begin builtin; the header caps one primitive
    // at 1001 vertices.
    Draw_Vertex(a.Float(0), a.Float(1));
}

KILN_BUILTIN(draw_vertex_colour)
{
    BuiltinArgs a(argc, args, 4);
    // Per-vertex colour and alpha come from arguments 2 and 3; the plain vertex form takes
    // neither.
    Draw_VertexColour(a.Float(0), a.Float(1), Colour(a, 2), a.Float(3));
}

KILN_BUILTIN(draw_vertex_texture)
{
    BuiltinArgs a(argc, args, 4);
    // Arguments 2 and 3 are texture coordinates into the texture chosen at begin.
    Draw_VertexTexture(a.Float(0), a.Float(1), a.Float(2), a.Float(3));
}

KILN_BUILTIN(draw_vertex_texture_colour)
{
    BuiltinArgs a(argc, args, 6);
    Draw_VertexTextureColour(a.Float(0), a.Float(1), a.Float(2), a.Float(3), Colour(a, 4), a.Float(5));
}

// Ends the primitive opened by either begin builtin.
KILN_BUILTIN(draw_primitive_end) { Draw_PrimitiveEnd(); }

// ---------------------------------------------------------------- surfaces

bool SurfaceOrError(int32_t id)
{
    // For an unknown id it raises a script runtime error and returns false, so each caller skips
    // its draw instead of passing the id on.
    if (Surface_Exists(id)) return true;
    RuntimeError("Trying to use non-existing surface.");
    return false;
}

KILN_BUILTIN(draw_surface)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Int(0);
    const float x = a.Float(1), y = a.Float(2);
    // The simple form takes no tint or alpha of its own.
    if (SurfaceOrError(id)) Surface_DrawSimple(id, x, y);
}

KILN_BUILTIN(draw_surface_ext)
{
    BuiltinArgs a(argc, args, 8);
    const int32_t id = a.Int(0);
    const float x = a.Float(1), y = a.Float(2), xs = a.Float(3), ys = a.Float(4), rot = a.Float(5);
    const uint32_t colour = Colour(a, 6);
    const float alpha = a.Float(7);
    // Scale comes from arguments 3 and 4, rotation from 5, and tint and alpha from 6 and 7.
    if (SurfaceOrError(id)) Surface_Draw(id, x, y, xs, ys, rot, colour, alpha);
}

KILN_BUILTIN(draw_surface_stretched)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t id = a.Int(0);
    const float x = a.Float(1), y = a.Float(2), w = a.Float(3), h = a.Float(4);
    // The non-ext form tints with kWhite and takes the current draw alpha rather than a fixed
    // value.
    if (SurfaceOrError(id)) Surface_DrawStretched(id, x, y, w, h, kWhite, Draw_GetAlpha());
}

KILN_BUILTIN(draw_surface_stretched_ext)
{
    BuiltinArgs a(argc, args, 7);
    const int32_t id = a.Int(0);
    const float x = a.Float(1), y = a.Float(2), w = a.Float(3), h = a.Float(4);
    const uint32_t colour = Colour(a, 5);
    const float alpha = a.Float(6);
    if (SurfaceOrError(id)) Surface_DrawStretched(id, x, y, w, h, colour, alpha);
}

// The worker reports a missing surface itself.
KILN_BUILTIN(draw_surface_part)
{
    BuiltinArgs a(argc, args, 7);
    // Scale is fixed at 1 on both axes; tint and alpha follow the non-ext pattern of kWhite and
    // the draw alpha.
    Surface_DrawPart(a.Int(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), a.Float(6), 1.0f, 1.0f,
                     kWhite, Draw_GetAlpha());
}

KILN_BUILTIN(draw_surface_part_ext)
{
    BuiltinArgs a(argc, args, 11);
    // The ext form adds scale from arguments 7 and 8, tint from 9 and alpha from 10.
    Surface_DrawPart(a.Int(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), a.Float(6), a.Float(7),
                     a.Float(8), Colour(a, 9), a.Float(10));
}

KILN_BUILTIN(draw_surface_general)
{
    BuiltinArgs a(argc, args, 15);
    const int32_t id = a.Int(0);
    const float left = a.Float(1), top = a.Float(2), w = a.Float(3), h = a.Float(4), x = a.Float(5), y = a.Float(6);
    const float xs = a.Float(7), ys = a.Float(8), rot = a.Float(9);
    const uint32_t c1 = Colour(a, 10), c2 = Colour(a, 11), c3 = Colour(a, 12), c4 = Colour(a, 13);
    const float alpha = a.Float(14);
    // All fifteen values are read before the check: source rectangle, position, scale, rotation,
    // four corner tints and alpha.
    if (SurfaceOrError(id)) Surface_DrawGeneral(id, left, top, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, alpha);
}

// ---------------------------------------------------------------- registration

const BuiltinRow kSwitchRows[] = {
    {"draw_enable_drawevent", draw_enable_drawevent, 1},
    {"display_set_windows_alternate_sync", display_set_windows_alternate_sync, 1},
};

// Each row gives the script name, the function and its argument count. Both spellings of a name
// point at one function, so they behave identically.
const BuiltinRow kStateRows[] = {
    {"draw_getpixel", draw_getpixel, 2},     {"draw_getpixel_ext", draw_getpixel_ext, 2},
    {"draw_set_color", draw_set_colour, 1},  {"draw_set_colour", draw_set_colour, 1},
    {"draw_set_alpha", draw_set_alpha, 1},   {"draw_get_color", draw_get_colour, 0},
    {"draw_get_colour", draw_get_colour, 0}, {"draw_get_alpha", draw_get_alpha, 0},
};

// Besides the shapes and clears, this group carries the circle precision and the user primitive
// builtins.
const BuiltinRow kShapeRows[] = {
    {"draw_clear", draw_clear, 1},
    {"draw_clear_alpha", draw_clear_alpha, 2},
    {"draw_point", draw_point, 2},
    {"draw_line", draw_line, 4},
    {"draw_line_width", draw_line_width, 5},
    {"draw_rectangle", draw_rectangle, 5},
    {"draw_roundrect", draw_roundrect, 5},
    {"draw_roundrect_ext", draw_roundrect_ext, 5},
    {"draw_triangle", draw_triangle, 7},
    {"draw_circle", draw_circle, 4},
    {"draw_ellipse", draw_ellipse, 5},
    {"draw_arrow", draw_arrow, 5},
    {"draw_button", draw_button, 5},
    {"draw_healthbar", draw_healthbar, 11},
    {"draw_point_color", draw_point_colour, 3},
    {"draw_point_colour", draw_point_colour, 3},
    {"draw_line_color", draw_line_colour, 6},
    {"draw_line_colour", draw_line_colour, 6},
    {"draw_line_width_color", draw_line_width_colour, 7},
    {"draw_line_width_colour", draw_line_width_colour, 7},
    {"draw_rectangle_color", draw_rectangle_colour, 9},
    {"draw_rectangle_colour", draw_rectangle_colour, 9},
    {"draw_roundrect_color", draw_roundrect_colour, 7},
    {"draw_roundrect_colour", draw_roundrect_colour, 7},
    {"draw_roundrect_color_ext", draw_roundrect_colour_ext, 7},
    {"draw_roundrect_colour_ext", draw_roundrect_colour_ext, 7},
    {"draw_triangle_color", draw_triangle_colour, 10},
    {"draw_triangle_colour", draw_triangle_colour, 10},
    {"draw_circle_color", draw_circle_colour, 6},
    {"draw_circle_colour", draw_circle_colour, 6},
    {"draw_ellipse_color", draw_ellipse_colour, 7},
    {"draw_ellipse_colour", draw_ellipse_colour, 7},
    {"draw_get_circle_precision", draw_get_circle_precision, 0},
    {"draw_set_circle_precision", draw_set_circle_precision, 1},
    {"draw_primitive_begin", draw_primitive_begin, 1},
    {"draw_primitive_begin_texture", draw_primitive_begin_texture, 2},
    {"draw_primitive_end", draw_primitive_end, 0},
    {"draw_vertex", draw_vertex, 2},
    {"draw_vertex_color", draw_vertex_colour, 4},
    {"draw_vertex_colour", draw_vertex_colour, 4},
    {"draw_vertex_texture", draw_vertex_texture, 4},
    {"draw_vertex_texture_color", draw_vertex_texture_colour, 6},
    {"draw_vertex_texture_colour", draw_vertex_texture_colour, 6},
};

const BuiltinRow kSurfaceRows[] = {
    {"draw_surface", draw_surface, 3},
    {"draw_surface_ext", draw_surface_ext, 8},
    {"draw_surface_stretched", draw_surface_stretched, 5},
    {"draw_surface_stretched_ext", draw_surface_stretched_ext, 7},
    {"draw_surface_part", draw_surface_part, 7},
    {"draw_surface_part_ext", draw_surface_part_ext, 11},
    {"draw_surface_general", draw_surface_general, 15},
};

const BuiltinRow kSkeletonRows[] = {
    {"draw_enable_skeleton_blendmodes", draw_enable_skeleton_blendmodes, 1},
    {"draw_get_enable_skeleton_blendmodes", draw_get_enable_skeleton_blendmodes, 0},
};

const BuiltinRow kSwfRows[] = {
    {"draw_enable_swf_aa", draw_enable_swf_aa, 1},
    {"draw_set_swf_aa_level", draw_set_swf_aa_level, 1},
    {"draw_get_swf_aa_level", draw_get_swf_aa_level, 0},
};

}  // namespace

// Each Init adds only its own table, so the registration can place each group separately, as
// DrawBuiltins.h lists.
void InitDrawSwitchFunctions() { Builtin_AddRows(kSwitchRows); }
void InitDrawStateFunctions() { Builtin_AddRows(kStateRows); }
void InitDrawShapeFunctions() { Builtin_AddRows(kShapeRows); }
void InitDrawSurfaceFunctions() { Builtin_AddRows(kSurfaceRows); }
void InitSkeletonBlendFunctions() { Builtin_AddRows(kSkeletonRows); }
void InitSwfFunctions() { Builtin_AddRows(kSwfRows); }

// True only when Surface_PushTarget returns exactly 1; any other return becomes false.
bool Direct_surface_set_target(int32_t id) { return Surface_PushTarget(0, id) == 1; }

// Lists the four fields that the state machinery records for DrawBuiltinsState.
KILN_STATE_TYPE(DrawBuiltinsState, autoDrawEvent, skeletonBlendModes, swfAAEnabled, swfAALevel)

void DrawBuiltins_WriteState(StateFields& out)
{
    // Adds the global to the collected fields under its own name.
    out.Add("g_DrawBuiltinsState", g_DrawBuiltinsState);
}
