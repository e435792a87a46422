/*
 * Holds the GLSL 3.30 core sources of the built-in programs as string literals built from shared
 * prefixes, and hands them out by program kind. Every vertex source starts with the same uniform
 * blocks, the position and colour inputs, and the ToClip and FogFactor helpers. Every pixel source
 * joins a Finish prefix (full, or plain) with a colour-only or textured main. Vertex and pixel
 * stages connect by the names v_Colour, v_Fog and v_TexCoord, so renaming one side breaks linking.
 * Callers choose a vertex source and, separately, a pixel source together with the plain flag.
 */
#include "graphics/gl/GLShaders.h"

namespace {

// Matrices arrive as the row-major floats of the row-vector convention; read
// as column-major they are the transposes, so M * v here equals v x M.
// The last lines of every vertex shader flip y (row 0 is the image top) and
// map depth 0..1 onto GL's -1..1.
#define KN_VERTEX_COMMON                                                                                               \
    "#version 330 core\n"                                                                                              \
    "layout(std140) uniform Matrices { mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat; };\n"                  \
    "layout(std140) uniform VertexMaterial { int lightingenable; int fogenable; float fogstart; float rcpfogrange; "   \
    "};\n"                                                                                                             \
    "in vec3 in_Position;\n"                                                                                           \
    "in vec4 in_Colour;\n"                                                                                             \
    "out vec4 v_Colour;\n"                                                                                             \
    "out float v_Fog;\n"                                                                                               \
    "vec4 ToClip(vec4 p) { p.y = -p.y; p.z = 2.0 * p.z - p.w; return p; }\n"                                           \
    "float FogFactor(vec4 pos) { return fogenable != 0 ? ((worldviewmat * pos).z - fogstart) * rcpfogrange : 0.0; }\n"

// Only position and colour come in. The fog factor uses the view-space z of the object-space
// position, taken through worldviewmat rather than the projected position.
const char* kColourVS = KN_VERTEX_COMMON "void main() {\n"
                                         "  vec4 pos = vec4(in_Position, 1.0);\n"
                                         "  gl_Position = ToClip(worldviewprojmat * pos);\n"
                                         "  v_Colour = in_Colour;\n"
                                         "  v_Fog = FogFactor(pos);\n"
                                         "}\n";

// Like kColourVS, but it also passes the texture coordinate through unchanged for the textured
// pixel main.
const char* kTexturedVS = KN_VERTEX_COMMON "in vec2 in_TexCoord;\n"
                                           "out vec2 v_TexCoord;\n"
                                           "void main() {\n"
                                           "  vec4 pos = vec4(in_Position, 1.0);\n"
                                           "  gl_Position = ToClip(worldviewprojmat * pos);\n"
                                           "  v_Colour = in_Colour;\n"
                                           "  v_TexCoord = in_TexCoord;\n"
                                           "  v_Fog = FogFactor(pos);\n"
                                           "}\n";

// Gives the same outputs as kTexturedVS from the same position, colour and texcoord inputs, and
// also declares a normal attribute.
const char* kUnlit3DVS = KN_VERTEX_COMMON "in vec2 in_TexCoord;\n"
                                          "in vec3 in_Normal;\n"
                                          "out vec2 v_TexCoord;\n"
                                          "void main() {\n"
                                          "  vec4 pos = vec4(in_Position, 1.0);\n"
                                          "  gl_Position = ToClip(worldviewprojmat * pos);\n"
                                          "  v_Colour = in_Colour;\n"
                                          "  v_TexCoord = in_TexCoord;\n"
                                          "  v_Fog = FogFactor(pos);\n"
                                          "}\n";

// Each lighting array holds 8 lights as pairs of vec4: the even element is a direction (or a point
// light's position, with its range in w) and the odd element is its colour. Terms use dot(-n, d),
// so a direction pointing from the light onto the surface lights it. For example n=(0,1,0) and
// d=(0,-1,0) give 1, the full colour. A point light adds nothing once the distance reaches its w.
// The sum scales the vertex colour, ambient is added, each channel is capped at 1 and alpha is
// kept.
const char* kLit3DVS =
    KN_VERTEX_COMMON "layout(std140) uniform Lighting { vec4 ambientcol; vec4 dirlights[16]; vec4 pointlights[16]; };\n"
                     "in vec2 in_TexCoord;\n"
                     "in vec3 in_Normal;\n"
                     "out vec2 v_TexCoord;\n"
                     "void main() {\n"
                     "  vec4 pos = vec4(in_Position, 1.0);\n"
                     "  gl_Position = ToClip(worldviewprojmat * pos);\n"
                     "  v_TexCoord = in_TexCoord;\n"
                     "  v_Fog = FogFactor(pos);\n"
                     "  v_Colour = in_Colour;\n"
                     "  if (lightingenable != 0) {\n"
                     "    vec3 n = normalize(mat3(worldmat) * in_Normal);\n"
                     "    vec3 wpos = (worldmat * pos).xyz;\n"
                     "    vec3 sum = vec3(0.0);\n"
                     "    for (int i = 0; i < 8; ++i) {\n"
                     "      sum += max(dot(-n, dirlights[2 * i].xyz), 0.0) * dirlights[2 * i + 1].rgb;\n"
                     "      vec3 v = wpos - pointlights[2 * i].xyz;\n"
                     "      float dist = length(v);\n"
                     "      v = normalize(v);\n"
                     "      float inRange = dist < pointlights[2 * i].w ? 1.0 : 0.0;\n"
                     "      sum += inRange * max(dot(-n, v), 0.0) * pointlights[2 * i + 1].rgb;\n"
                     "    }\n"
                     "    v_Colour = vec4(min(sum * in_Colour.rgb + ambientcol.rgb, vec3(1.0)), in_Colour.a);\n"
                     "  }\n"
                     "}\n";

// Under std140 the six scalars of PixelMaterial pack 4 bytes apart, 24 bytes in all, in the order
// shown. Only fragments with alpha strictly above alpharef survive, so alpharef 0.5 discards alpha
// 0.5. Fog mixes toward the fog colour by v_Fog clamped to 0..1. With fogstart 10 and rcpfogrange
// 0.1, view z 15 gives 0.5, a half mix.
#define KN_PIXEL_COMMON                                                                                                \
    "#version 330 core\n"                                                                                              \
    "layout(std140) uniform PixelMaterial { int ps_fogenable; float fogcolR; float fogcolG; float fogcolB;"            \
    " int alphatestenable; float alpharef; };\n"                                                                       \
    "in vec4 v_Colour;\n"                                                                                              \
    "in float v_Fog;\n"                                                                                                \
    "out vec4 o_Colour;\n"                                                                                             \
    "vec4 Finish(vec4 c) {\n"                                                                                          \
    "  if (alphatestenable != 0 && alpharef >= c.a) discard;\n"                                                        \
    "  if (ps_fogenable != 0) c.rgb = mix(c.rgb, vec3(fogcolR, fogcolG, fogcolB), clamp(v_Fog, 0.0, 1.0));\n"          \
    "  return c;\n"                                                                                                    \
    "}\n"

// With the alpha test and fog both off the finish does nothing; these forms
// leave it out, which lets software rasterisers take their fast paths (a
// shader that may discard cannot).
#define KN_PIXEL_PLAIN                                                                                                 \
    "#version 330 core\n"                                                                                              \
    "in vec4 v_Colour;\n"                                                                                              \
    "out vec4 o_Colour;\n"                                                                                             \
    "vec4 Finish(vec4 c) { return c; }\n"

// The output is the interpolated vertex colour, passed through whichever Finish the prefix
// supplies.
#define KN_COLOUR_MAIN "void main() { o_Colour = Finish(v_Colour); }\n"
// The texture sample is multiplied by the vertex colour. A sampler uniform the caller never sets
// reads texture unit 0.
#define KN_TEXTURED_MAIN                                                                                               \
    "uniform sampler2D simpleTexture;\n"                                                                               \
    "in vec2 v_TexCoord;\n"                                                                                            \
    "void main() { o_Colour = Finish(v_Colour * texture(simpleTexture, v_TexCoord)); }\n"

// These four sources cover every pairing of full or plain finish with colour or textured main.
const char* kColourPS = KN_PIXEL_COMMON KN_COLOUR_MAIN;
const char* kTexturedPS = KN_PIXEL_COMMON KN_TEXTURED_MAIN;
const char* kPlainColourPS = KN_PIXEL_PLAIN KN_COLOUR_MAIN;
const char* kPlainTexturedPS = KN_PIXEL_PLAIN KN_TEXTURED_MAIN;

}  // namespace

// Unlit3D, Lit3D and Colour get their own sources, and any other value falls to kTexturedVS. The
// returned pointers refer to static literals, so they stay valid for the whole program.
const char* GLShaders_VertexSource(GpuBuiltinProgram which)
{
    switch (which) {
    case GpuBuiltinProgram::Unlit3D: return kUnlit3DVS;
    case GpuBuiltinProgram::Lit3D: return kLit3DVS;
    case GpuBuiltinProgram::Colour: return kColourVS;
    default: return kTexturedVS;
    }
}

// Colour gets the colour forms and every other kind gets the textured forms, so Unlit3D and Lit3D
// also sample simpleTexture. The plain form declares no PixelMaterial block and ignores alpha test
// and fog. It gives the same pixels only when alphatestenable and ps_fogenable would both be zero.
const char* GLShaders_PixelSource(GpuBuiltinProgram which, bool plain)
{
    if (which == GpuBuiltinProgram::Colour) return plain ? kPlainColourPS : kColourPS;
    return plain ? kPlainTexturedPS : kTexturedPS;
}
