// The vertex_format_* builtins over VertexFormat.h. Misuse is reported as a
// runtime error and leaves the format being built as it was.
#include "core/BuiltinArgs.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/VertexFormat.h"
#include "script/RuntimeError.h"

namespace {

// The named adds report under a fixed name: the "color" and "texcoord"
// spellings share the texts of "colour" and "textcoord".
void AddNamed(const char* name, int32_t type, int32_t usage)
{
    // Both checks run before anything is changed, so an error leaves the format under construction
    // as it was.
    if (VertexFormat_Building() == nullptr) {
        RuntimeError("%s(): haven't started a new format.", name);
        return;
    }
    // Reached only with a format begun, so 0 here means 32 elements were already added. The named
    // adds stop there, while add_custom keeps going.
    if (VertexFormat_NextBit() == 0) {
        RuntimeError("%s(): Too many elements", name);
        return;
    }
    VertexFormat_AddNext(type, usage);
}

KILN_BUILTIN(vertex_format_begin)
{
    // The result is -1 on every path, including a successful start.
    Result_SetReal(result, -1);
    if (argc != 0) {
        RuntimeError("vertex_format_begin(): Illegal argument count");
        return;
    }
    // Begin would also refuse here, but this check gives the script its error message. A failed
    // allocation inside Begin goes unreported.
    if (VertexFormat_Building() != nullptr) {
        RuntimeError("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    VertexFormat_Begin();
}

KILN_BUILTIN(vertex_format_add_position)
{
    AddNamed("vertex_format_add_position", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION);
}

KILN_BUILTIN(vertex_format_add_position_3d)
{
    AddNamed("vertex_format_add_position_3d", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION);
}

KILN_BUILTIN(vertex_format_add_colour)
{
    AddNamed("vertex_format_add_colour", VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR);
}

KILN_BUILTIN(vertex_format_add_normal)
{
    AddNamed("vertex_format_add_normal", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL);
}

KILN_BUILTIN(vertex_format_add_textcoord)
{
    AddNamed("vertex_format_add_textcoord", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD);
}

KILN_BUILTIN(vertex_format_add_custom)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t type = a.Int(0);
    int32_t usage = a.Int(1);
    // The type must be 1..6, the types with a nonzero size.
    if (VertexFormat_TypeSize(type) == 0) {
        RuntimeError("vertex_format_add_custom(): illegal types");
        return;
    }
    // Usage is checked before remapping, so 5 and 6 pass and are then stored as 4.
    if (usage < VERTEX_USAGE_POSITION || usage > VERTEX_USAGE_LAST) {
        RuntimeError("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Blend weights and indices are kept as texture coordinates.
    if (usage == VERTEX_USAGE_BLENDWEIGHT || usage == VERTEX_USAGE_BLENDINDICES) usage = VERTEX_USAGE_TEXCOORD;
    // No limit on the count here: elements past the 32nd get bit 0.
    VertexFormat_AddNext(type, usage);
}

KILN_BUILTIN(vertex_format_end)
{
    // -1 is the result for a missing format; End itself also gives -1 when filing fails.
    Result_SetReal(result, -1);
    if (VertexFormat_Building() == nullptr) {
        RuntimeError("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    Result_SetReal(result, VertexFormat_End());
}

KILN_BUILTIN(vertex_format_delete)
{
    BuiltinArgs a(argc, args, 1);
    // The argument goes straight to VertexFormat_Delete, which ignores unknown ids.
    VertexFormat_Delete(a.Int(0));
}

// Each row holds a name, a function and an argument count. The "color" and "texcoord" rows reuse
// the British-spelled functions.
const BuiltinRow kVertexFormatBuiltins[] = {
    {"vertex_format_begin", vertex_format_begin, 0},
    {"vertex_format_add_position", vertex_format_add_position, 0},
    {"vertex_format_add_position_3d", vertex_format_add_position_3d, 0},
    {"vertex_format_add_colour", vertex_format_add_colour, 0},
    {"vertex_format_add_color", vertex_format_add_colour, 0},
    {"vertex_format_add_normal", vertex_format_add_normal, 0},
    {"vertex_format_add_textcoord", vertex_format_add_textcoord, 0},
    {"vertex_format_add_texcoord", vertex_format_add_textcoord, 0},
    {"vertex_format_add_custom", vertex_format_add_custom, 2},
    {"vertex_format_end", vertex_format_end, 0},
    {"vertex_format_delete", vertex_format_delete, 1},
};

}  // namespace

void InitVertexFormatFunctions()
{
    // The lookup is installed before the rows are added, so the vertex builder can resolve any
    // custom id a script obtains.
    VertexFormat_InstallLookup();
    Builtin_AddRows(kVertexFormatBuiltins);
}
