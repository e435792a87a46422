/*
 * Implements the gpu_* builtins on top of the cached state in GPUState. Setters turn script values
 * into 32-bit state words through StateValue and call the GPUState setters, which only mark states
 * dirty; getters read back the requested values. Builtins that differ only in the state they touch
 * share one template handler whose Row argument picks a table row, so each enum must list its
 * table's rows in the same order. Builtins with an array form accept either all their arguments or
 * one array through ArrayForm, and gpu_get_state and gpu_set_state move the same key set to and
 * from a ds_map.
 */
#include "graphics/GPUStateBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "graphics/Colour.h"
#include "graphics/GPUState.h"
#include "script/RuntimeError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------- shared

enum class Conv {
    Int,
    Bool,
    Float
};

// An argument (or array element) as a state value: b as 1 or 0, f as the
// float's bits, i as the integer's bits.
uint32_t StateValue(Conv conv, const RValue* values, int i)
{
    switch (conv) {
    case Conv::Bool: return VTGetBool(values, i) ? 1u : 0u;
    case Conv::Float: return GPUState_FloatBits(VTGetFloat(values, i));
    case Conv::Int: break;
    }
    // Int is also the fallback and stores the two's-complement bits, so -1 becomes 0xFFFFFFFF.
    return uint32_t(VTGetInt32(values, i));
}

// The values of a builtin with an array form: the arguments themselves when
// the call gave all of them, the array's elements when it gave one array of
// an accepted length; otherwise the builtin's message is raised and null
// comes back. minLength 0 asks for exactly `full` elements.
const RValue* ArrayForm(int argc, RValue* args, int full, int minLength, const char* countError, const char* arrayError)
{
    // gpu_set_fog(true, c, 0, 100) has argc 4, equal to full, so the arguments are used in place.
    if (argc == full) return args;
    if (argc != 1) {
        RuntimeError("%s", countError);
        return nullptr;
    }
    const RValue& a = args[0];
    bool lengthOk = false;
    if (a.Kind() == KIND_ARRAY && a.arr != nullptr)
        lengthOk = minLength > 0 ? a.arr->Length() >= minLength : a.arr->Length() == full;
    if (!lengthOk) {
        RuntimeError("%s", arrayError);
        return nullptr;
    }
    // The pointer is into the array's own storage; each caller reads from it at once.
    return a.arr->items;
}

// Raises the text when the call gave arguments it takes none of.
bool NoArguments(int argc, const char* error)
{
    // The error is raised only when arguments were given, and the caller's preset result then
    // stands.
    if (argc == 0) return true;
    RuntimeError("%s", error);
    return false;
}

// Stages 0..7.
bool ValidStage(int stage) { return stage >= 0 && stage < GPU_STAGE_COUNT; }

// Writes all four factors and the separate-alpha switch together, so an _ext setter never leaves
// the alpha pair from an earlier call in force.
void SetBlendFactors(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, bool separate)
{
    GPUState_SetRenderState(GPU_RS_SRCBLEND, src);
    GPUState_SetRenderState(GPU_RS_DESTBLEND, dest);
    GPUState_SetRenderState(GPU_RS_SRCBLENDALPHA, srcAlpha);
    GPUState_SetRenderState(GPU_RS_DESTBLENDALPHA, destAlpha);
    GPUState_SetRenderState(GPU_RS_SEPALPHAENABLE, separate ? 1u : 0u);
}

// ---------------------------------------------------------------- render states

// The render-state setters of one argument.
struct RenderSetter {
    int state;
    // How the single argument becomes the state word.
    Conv conv;
    const char* countError;
};

// Blend enable uses Conv::Int, so an argument of 2 is stored as 2 rather than 1; its getter still
// reports 1 for it.
const RenderSetter kRenderSetters[] = {
    {GPU_RS_BLENDENABLE, Conv::Int,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {GPU_RS_ZTESTENABLE, Conv::Int,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {GPU_RS_ZWRITEENABLE, Conv::Bool,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {GPU_RS_ALPHATESTENABLE, Conv::Bool,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)"},
    {GPU_RS_ZFUNC, Conv::Int, "gpu_set_zfunc() - should be passed a single parameter"},
    {GPU_RS_CULLMODE, Conv::Int, "gpu_set_cullmode() - should be passed a single parameter"},
    {GPU_RS_ALPHATESTREF, Conv::Int,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
};
// Row numbers into kRenderSetters; SetRender<Row> indexes that table directly, so this order must
// match its rows.
enum {
    kSetBlendEnable,
    kSetZTestEnable,
    kSetZWriteEnable,
    kSetAlphaTestEnable,
    kSetZFunc,
    kSetCullMode,
    kSetAlphaRef
};

template <int Row>
KILN_BUILTIN(SetRender)
{
    const RenderSetter& s = kRenderSetters[Row];
    // -1 is the result whether or not the call succeeds; a setter returns no state.
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s", s.countError);
        return;
    }
    // Only marks the state dirty; the device sees it at the next flush.
    GPUState_SetRenderState(s.state, StateValue(s.conv, args, 0));
}

// The render-state getters of no argument: a flag (1 when non-zero) or the value.
struct RenderGetter {
    int state;
    // When set, the getter reports 1 for any non-zero word instead of the word itself.
    bool flag;
    const char* error;
};

const RenderGetter kRenderGetters[] = {
    {GPU_RS_BLENDENABLE, true, "gpu_get_blendenable() - shouldn't take any arguments"},
    {GPU_RS_ZTESTENABLE, true, "gpu_get_ztestenable() - shouldn't take any arguments"},
    {GPU_RS_ZWRITEENABLE, true, "gpu_get_zwriteenable() - shouldn't take any arguments"},
    {GPU_RS_ALPHATESTENABLE, true, "gpu_get_alphatestenable() - shouldn't take any arguments"},
    {GPU_RS_ZFUNC, false, "gpu_get_zfunc() - shouldn't take any arguments"},
    {GPU_RS_CULLMODE, false, "gpu_get_cullmode() - shouldn't take any arguments"},
    {GPU_RS_ALPHATESTREF, false, "gpu_get_alphatestref() - shouldn't take any arguments"},
    {GPU_RS_SRCBLEND, false, "gpu_get_blendmode_src() - shouldn't take any arguments"},
    {GPU_RS_DESTBLEND, false, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
    {GPU_RS_SRCBLENDALPHA, false, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
    {GPU_RS_DESTBLENDALPHA, false, "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
};
// Row numbers into kRenderGetters, in the same order as that table's rows.
enum {
    kGetBlendEnable,
    kGetZTestEnable,
    kGetZWriteEnable,
    kGetAlphaTestEnable,
    kGetZFunc,
    kGetCullMode,
    kGetAlphaRef,
    kGetBlendSrc,
    kGetBlendDest,
    kGetBlendSrcAlpha,
    kGetBlendDestAlpha,
};

template <int Row>
KILN_BUILTIN(GetRender)
{
    const RenderGetter& g = kRenderGetters[Row];
    // 0 is the result when arguments are refused.
    Result_SetReal(result, 0.0);
    if (!NoArguments(argc, g.error)) return;
    uint32_t value = GPUState_GetRenderState(g.state);
    // Non-flag states come back unsigned: a stored 0xFFFFFFFF reads as 4294967295, not -1.
    Result_SetReal(result, g.flag ? (value != 0 ? 1.0 : 0.0) : double(value));
}

KILN_BUILTIN(gpu_set_fog)
{
    Result_SetReal(result, -1.0);
    const RValue* v = ArrayForm(
        argc, args, 4, 0, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
        "gpu_set_fog() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    // Enable is stored as the raw integer, not collapsed to 1.
    int32_t enable = VTGetInt32(v, 0);
    GPUState_SetRenderState(GPU_RS_FOGENABLE, uint32_t(enable));
    // Turning fog off keeps the colour and range for the next time it is on.
    if (enable == 0) return;
    // The colour is packed with alpha 255 before storing, so gpu_get_fog returns the packed word
    // rather than the colour that was passed in.
    GPUState_SetRenderState(GPU_RS_FOGCOLOR, PackColourAlpha(uint32_t(VTGetInt32(v, 1)), 255));
    GPUState_SetRenderState(GPU_RS_FOGSTART, GPUState_FloatBits(VTGetFloat(v, 2)));
    GPUState_SetRenderState(GPU_RS_FOGEND, GPUState_FloatBits(VTGetFloat(v, 3)));
}

KILN_BUILTIN(gpu_get_fog)
{
    // Start and end are stored as float bits and come back through BitsFloat, so values pass
    // through float precision.
    Array_CreateReals(&result, 4, GPUState_GetRenderState(GPU_RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                      double(GPUState_GetRenderState(GPU_RS_FOGCOLOR)),
                      double(GPUState_BitsFloat(GPUState_GetRenderState(GPU_RS_FOGSTART))),
                      double(GPUState_BitsFloat(GPUState_GetRenderState(GPU_RS_FOGEND))));
}

KILN_BUILTIN(gpu_set_blendmode)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // Types outside 1..3 set the normal pair.
    GR_SetBlendPreset(VTGetInt32(args, 0));
    // Separate alpha is switched off after the preset has written the same pair to the colour and
    // alpha factors.
    GPUState_SetRenderState(GPU_RS_SEPALPHAENABLE, 0);
}

KILN_BUILTIN(gpu_get_blendmode)
{
    Result_SetReal(result, -1.0);
    if (!NoArguments(argc, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    uint32_t src = GPUState_GetRenderState(GPU_RS_SRCBLEND), dest = GPUState_GetRenderState(GPU_RS_DESTBLEND);
    // Any difference between the colour and alpha pairs means no preset describes the state, and
    // -1 stands.
    if (src != GPUState_GetRenderState(GPU_RS_SRCBLENDALPHA) || dest != GPUState_GetRenderState(GPU_RS_DESTBLENDALPHA))
        return;
    // Rows follow GR_SetBlendPreset's cases, so the row index is the mode: SRCALPHA with ONE gives
    // 1.
    static const uint32_t kPresets[4][2] = {{GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCALPHA},
                                            {GPU_BLEND_SRCALPHA, GPU_BLEND_ONE},
                                            {GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCCOLOR},
                                            {GPU_BLEND_ZERO, GPU_BLEND_INVSRCCOLOR}};
    // The four pairs are distinct, so at most one row matches.
    for (int mode = 0; mode < 4; ++mode)
        if (kPresets[mode][0] == src && kPresets[mode][1] == dest) Result_SetReal(result, double(mode));
}

KILN_BUILTIN(gpu_set_blendmode_ext)
{
    Result_SetReal(result, -1.0);
    // minLength 2: an array of two or more values works, and extra elements are ignored.
    const RValue* v = ArrayForm(argc, args, 2, 2, "gpu_set_blendmode_ext() - should be passed two parameters",
                                "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (v == nullptr) return;
    uint32_t src = uint32_t(VTGetInt32(v, 0)), dest = uint32_t(VTGetInt32(v, 1));
    // The same pair goes to the alpha factors, with separate alpha off.
    SetBlendFactors(src, dest, src, dest, false);
}

KILN_BUILTIN(gpu_get_blendmode_ext)
{
    Result_SetReal(result, -1.0);
    if (!NoArguments(argc, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    // Only the colour pair is returned; the alpha pair is not checked.
    Array_CreateReals(&result, 2, double(GPUState_GetRenderState(GPU_RS_SRCBLEND)),
                      double(GPUState_GetRenderState(GPU_RS_DESTBLEND)));
}

KILN_BUILTIN(gpu_set_blendmode_ext_sepalpha)
{
    Result_SetReal(result, -1.0);
    // minLength 0: the array must hold exactly 4 values.
    const RValue* v = ArrayForm(argc, args, 4, 0, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                                "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    SetBlendFactors(uint32_t(VTGetInt32(v, 0)), uint32_t(VTGetInt32(v, 1)), uint32_t(VTGetInt32(v, 2)),
                    uint32_t(VTGetInt32(v, 3)), true);
}

KILN_BUILTIN(gpu_get_blendmode_ext_sepalpha)
{
    Result_SetReal(result, -1.0);
    if (!NoArguments(argc, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    Array_CreateReals(
        &result, 4, double(GPUState_GetRenderState(GPU_RS_SRCBLEND)), double(GPUState_GetRenderState(GPU_RS_DESTBLEND)),
        double(GPUState_GetRenderState(GPU_RS_SRCBLENDALPHA)), double(GPUState_GetRenderState(GPU_RS_DESTBLENDALPHA)));
}

// Both spellings share the handlers, and so their texts.
KILN_BUILTIN(gpu_set_colourwriteenable)
{
    Result_SetReal(result, -1.0);
    const RValue* v = ArrayForm(argc, args, 4, 0, "gpu_set_colourwriteenable() - should be passed four parameters",
                                "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    uint32_t mask = 0;
    // Argument i sets bit i: (true, false, true, true) gives 1 + 4 + 8 = 13.
    for (int i = 0; i < 4; ++i)
        if (VTGetInt32(v, i) != 0) mask |= 1u << i;
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, mask);
}

KILN_BUILTIN(gpu_get_colourwriteenable)
{
    Result_SetReal(result, 0.0);
    if (!NoArguments(argc, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    uint32_t mask = GPUState_GetRenderState(GPU_RS_COLORWRITEENABLE);
    // Each bit comes back as 0 or 1, in argument order.
    Array_CreateReals(&result, 4, double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                      double((mask >> 3) & 1));
}

// ---------------------------------------------------------------- sampler states

// The sampler-state builtins: the plain forms address stage 0 (the setter
// all 8 stages), the _ext forms the stage given first.
struct SamplerRow {
    // The GPU_SS_* state the getters read; the filter and repeat rows also write a second state.
    int state;
    Conv conv;
    double preset;  // the getters' result when they are refused
    // Raised on a wrong argument count by the plain setter; the next three serve the _ext setter,
    // the plain getter and the _ext getter.
    const char* setError;
    const char* setExtError;
    const char* getError;
    const char* getExtError;
};

// Filter and repeat take Conv::Bool and a 0 preset; the other rows read their value back and
// preset -1.
const SamplerRow kSamplerRows[] = {
    {GPU_SS_MAGFILTER, Conv::Bool, 0.0, "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
     "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {GPU_SS_ADDRESSU, Conv::Bool, 0.0, "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
     "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {GPU_SS_MIPFILTER, Conv::Int, -1.0, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {GPU_SS_MIPBIAS, Conv::Float, -1.0, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {GPU_SS_MINMIP, Conv::Float, -1.0, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {GPU_SS_MAXMIP, Conv::Float, -1.0, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"},
    {GPU_SS_MAXANISO, Conv::Int, -1.0, "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"},
    {GPU_SS_MIPENABLE, Conv::Int, -1.0, "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters", "gpu_get_texmipenable_ext() - should take stage index"},
};
// Row numbers into kSamplerRows; the templates and WriteSampler index that table directly, so this
// order must match its rows.
enum {
    kTexFilter,
    kTexRepeat,
    kTexMipFilter,
    kTexMipBias,
    kTexMinMip,
    kTexMaxMip,
    kTexMaxAniso,
    kTexMipEnable
};

// Writes the row's value to one stage: the filter sets both filters, the
// repeat flag both address modes (0 wraps).
void WriteSampler(int row, int stage, uint32_t value)
{
    switch (row) {
    case kTexFilter:
        // The getter reads only the mag filter, so a min filter set on its own through
        // gpu_set_state is not reflected there.
        GPUState_SetSamplerState(stage, GPU_SS_MAGFILTER, value);
        GPUState_SetSamplerState(stage, GPU_SS_MINFILTER, value);
        break;
    case kTexRepeat:
        // ReadSampler turns a stored 0 back into 1, so the flag round-trips.
        GPUState_SetSamplerState(stage, GPU_SS_ADDRESSU, value != 0 ? 0u : 1u);
        GPUState_SetSamplerState(stage, GPU_SS_ADDRESSV, value != 0 ? 0u : 1u);
        break;
    default: GPUState_SetSamplerState(stage, kSamplerRows[row].state, value); break;
    }
}

// The anisotropy must lie in 1..16; anything else is only logged.
bool SamplerValueAllowed(int row, uint32_t value)
{
    // Only the anisotropy row has a range.
    if (row != kTexMaxAniso) return true;
    // The Conv::Int bits read back as signed, so -1 fails as well as 0 and 17.
    int32_t aniso = int32_t(value);
    if (aniso >= 1 && aniso <= 16) return true;
    // A refused value is only logged, not raised, and the state stays unchanged.
    g_DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
    return false;
}

double ReadSampler(int row, int stage)
{
    uint32_t value = GPUState_GetSamplerState(stage, kSamplerRows[row].state);
    switch (row) {
    // Reports 1 only for the exact value 1; any other stored filter reads as 0.
    case kTexFilter: return value == 1 ? 1.0 : 0.0;
    case kTexRepeat: return value == 0 ? 1.0 : 0.0;
    default: break;
    }
    // Float rows hold bits and are converted back; the other rows read as signed integers.
    if (kSamplerRows[row].conv == Conv::Float) return double(GPUState_BitsFloat(value));
    return double(int32_t(value));
}

template <int Row>
KILN_BUILTIN(SetSampler)
{
    const SamplerRow& s = kSamplerRows[Row];
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("%s", s.setError);
        return;
    }
    uint32_t value = StateValue(s.conv, args, 0);
    // A refused value skips every stage.
    if (!SamplerValueAllowed(Row, value)) return;
    // The plain setter writes all 8 stages, while the plain getter reads only stage 0.
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage)
        WriteSampler(Row, stage, value);
}

template <int Row>
KILN_BUILTIN(SetSamplerExt)
{
    const SamplerRow& s = kSamplerRows[Row];
    Result_SetReal(result, -1.0);
    if (argc != 2) {
        RuntimeError("%s", s.setExtError);
        return;
    }
    int stage = VTGetInt32(args, 0);
    uint32_t value = StateValue(s.conv, args, 1);
    // The value is checked before the stage, so a bad anisotropy is logged even when the stage is
    // invalid; an invalid stage alone writes nothing and raises nothing.
    if (!SamplerValueAllowed(Row, value) || !ValidStage(stage)) return;
    WriteSampler(Row, stage, value);
}

template <int Row>
KILN_BUILTIN(GetSampler)
{
    const SamplerRow& s = kSamplerRows[Row];
    // The row's preset stands as the result when arguments are refused.
    Result_SetReal(result, s.preset);
    if (!NoArguments(argc, s.getError)) return;
    Result_SetReal(result, ReadSampler(Row, 0));
}

template <int Row>
KILN_BUILTIN(GetSamplerExt)
{
    const SamplerRow& s = kSamplerRows[Row];
    Result_SetReal(result, s.preset);
    if (argc != 1) {
        RuntimeError("%s", s.getExtError);
        return;
    }
    int stage = VTGetInt32(args, 0);
    // An invalid stage leaves the preset.
    if (ValidStage(stage)) Result_SetReal(result, ReadSampler(Row, stage));
}

// ---------------------------------------------------------------- stack and maps

KILN_BUILTIN(gpu_push_state) { GPUState_Push(); }

// Neither push nor pop sets a result.
KILN_BUILTIN(gpu_pop_state) { GPUState_Pop(); }

// The states a state map names, in the order gpu_get_state adds them.
struct StateKey {
    const char* key;
    int state;
    // The state holds float bits and goes through BitsFloat and FloatBits on the way out and in.
    bool isFloat;
};

// gpu_set_state matches these keys in full.
const StateKey kRenderKeys[] = {
    {"blendenable", GPU_RS_BLENDENABLE, false},
    {"ztestenable", GPU_RS_ZTESTENABLE, false},
    {"zfunc", GPU_RS_ZFUNC, false},
    {"zwriteenable", GPU_RS_ZWRITEENABLE, false},
    {"fogenable", GPU_RS_FOGENABLE, false},
    {"fogcolor", GPU_RS_FOGCOLOR, false},
    {"fogstart", GPU_RS_FOGSTART, true},
    {"fogend", GPU_RS_FOGEND, true},
    {"cullmode", GPU_RS_CULLMODE, false},
    {"srcblend", GPU_RS_SRCBLEND, false},
    {"destblend", GPU_RS_DESTBLEND, false},
    {"srcblendalpha", GPU_RS_SRCBLENDALPHA, false},
    {"destblendalpha", GPU_RS_DESTBLENDALPHA, false},
    {"sepalphaenable", GPU_RS_SEPALPHAENABLE, false},
    {"colorwriteenable", GPU_RS_COLORWRITEENABLE, false},
    {"alphatestenable", GPU_RS_ALPHATESTENABLE, false},
    {"alphatestref", GPU_RS_ALPHATESTREF, false},
    {"alphatestfunc", GPU_RS_ALPHATESTFUNC, false},
};

// Written with a stage suffix 0..7, such as magfilter3; gpu_set_state matches them by prefix, and
// no key is a prefix of another, so the first match is the only one.
const StateKey kSamplerKeys[] = {
    {"magfilter", GPU_SS_MAGFILTER, false}, {"minfilter", GPU_SS_MINFILTER, false},
    {"mipfilter", GPU_SS_MIPFILTER, false}, {"addressu", GPU_SS_ADDRESSU, false},
    {"addressv", GPU_SS_ADDRESSV, false},   {"mipmip", GPU_SS_MINMIP, true},
    {"maxmip", GPU_SS_MAXMIP, true},        {"mipbias", GPU_SS_MIPBIAS, true},
    {"maxaniso", GPU_SS_MAXANISO, false},   {"mipenable", GPU_SS_MIPENABLE, false},
};

// Integer states are widened unsigned.
double StateAsReal(uint32_t bits, bool isFloat) { return isFloat ? double(GPUState_BitsFloat(bits)) : double(bits); }

// gpu_get_state writes the integer states unsigned, so a colour with its
// alpha byte set lies above the int32 range: read it through 64 bits and
// keep the low 32, or the fog colour would not survive the round trip.
uint32_t RealAsState(const RValue* value, bool isFloat)
{
    return isFloat ? GPUState_FloatBits(float(RValue_ToReal(value))) : uint32_t(RValue_ToInt64(value));
}

KILN_BUILTIN(gpu_get_state)
{
    Result_SetReal(result, -1.0);
    // The DsLock object lives until the builtin returns, covering the map's creation and every
    // insertion.
    DsLock lock;
    int32_t id = DsMap_CreateFromPairs(0);
    for (const StateKey& k : kRenderKeys)
        DsMap_AddReal(id, k.key, StateAsReal(GPUState_GetRenderState(k.state), k.isFloat));
    // The longest sampler key, mipenable, is 9 characters plus one digit, well inside 32.
    char key[32];
    for (const StateKey& k : kSamplerKeys) {
        for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage) {
            // 10 keys × 8 stages gives 80 sampler entries.
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            DsMap_AddReal(id, key, StateAsReal(GPUState_GetSamplerState(stage, k.state), k.isFloat));
        }
    }
    // The -1 preset is replaced by the map id only once every key has been added.
    Result_SetReal(result, double(id));
}

// The stage number after a sampler key; an absent or malformed one reads as 0.
int StageSuffix(const char* text)
{
    // An empty suffix, as in the bare key magfilter, addresses stage 0.
    if (*text == '\0') return 0;
    char* end = nullptr;
    long stage = std::strtol(text, &end, 10);
    // Trailing text such as magfilter2x, or a number outside the int32 range, also gives 0, so
    // such keys write stage 0.
    if (*end != '\0' || stage < INT32_MIN || stage > INT32_MAX) return 0;
    return int(stage);
}

void SetStateFromPair(const DsMapPair& pair)
{
    // Keys that are not strings are skipped, as are string keys that match no table entry.
    if (pair.key.Kind() != KIND_STRING || pair.key.str == nullptr || pair.key.str->text == nullptr) return;
    const char* key = pair.key.str->text;
    for (const StateKey& k : kRenderKeys) {
        if (std::strcmp(key, k.key) == 0) {
            GPUState_SetRenderState(k.state, RealAsState(&pair.value, k.isFloat));
            return;
        }
    }
    for (const StateKey& k : kSamplerKeys) {
        size_t n = std::strlen(k.key);
        if (std::strncmp(key, k.key, n) != 0) continue;
        // Stages outside 0..7 are dropped by GPUState_SetSamplerState's range check.
        GPUState_SetSamplerState(StageSuffix(key + n), k.state, RealAsState(&pair.value, k.isFloat));
        return;
    }
}

KILN_BUILTIN(gpu_set_state)
{
    Result_SetReal(result, -1.0);
    if (argc != 1) {
        RuntimeError("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    DsLock lock;
    // The argument is a map id, such as one gpu_get_state returned.
    CDS_Map* map = DsMap_Get(VTGetInt32(args, 0));
    if (map == nullptr) {
        RuntimeError("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Pairs are applied through the setters in the map's iteration order, so only values differing
    // from the applied copy become dirty; magfilter and magfilter0 both write stage 0, and the
    // later one wins.
    map->ForEach([](const DsMapPair& pair) { SetStateFromPair(pair); });
}

// ---------------------------------------------------------------- registration

const BuiltinRow kGPUStateBuiltins[] = {
    {"gpu_set_blendenable", SetRender<kSetBlendEnable>, 1},
    {"gpu_set_ztestenable", SetRender<kSetZTestEnable>, 1},
    {"gpu_set_zfunc", SetRender<kSetZFunc>, 1},
    {"gpu_set_zwriteenable", SetRender<kSetZWriteEnable>, 1},
    {"gpu_set_fog", gpu_set_fog, -1},
    {"gpu_set_cullmode", SetRender<kSetCullMode>, 1},
    {"gpu_set_blendmode", gpu_set_blendmode, 1},
    {"gpu_set_blendmode_ext", gpu_set_blendmode_ext, -1},
    {"gpu_set_blendmode_ext_sepalpha", gpu_set_blendmode_ext_sepalpha, -1},
    {"gpu_set_colorwriteenable", gpu_set_colourwriteenable, -1},
    {"gpu_set_colourwriteenable", gpu_set_colourwriteenable, -1},
    {"gpu_set_alphatestenable", SetRender<kSetAlphaTestEnable>, 1},
    {"gpu_set_alphatestref", SetRender<kSetAlphaRef>, 1},
    {"gpu_set_texfilter", SetSampler<kTexFilter>, 1},
    {"gpu_set_texfilter_ext", SetSamplerExt<kTexFilter>, 2},
    {"gpu_set_texrepeat", SetSampler<kTexRepeat>, 1},
    {"gpu_set_texrepeat_ext", SetSamplerExt<kTexRepeat>, 2},
    {"gpu_set_tex_filter", SetSampler<kTexFilter>, 1},
    {"gpu_set_tex_filter_ext", SetSamplerExt<kTexFilter>, 2},
    {"gpu_set_tex_repeat", SetSampler<kTexRepeat>, 1},
    {"gpu_set_tex_repeat_ext", SetSamplerExt<kTexRepeat>, 2},
    {"gpu_set_tex_mip_filter", SetSampler<kTexMipFilter>, 1},
    {"gpu_set_tex_mip_filter_ext", SetSamplerExt<kTexMipFilter>, 2},
    {"gpu_set_tex_mip_bias", SetSampler<kTexMipBias>, 1},
    {"gpu_set_tex_mip_bias_ext", SetSamplerExt<kTexMipBias>, 2},
    {"gpu_set_tex_min_mip", SetSampler<kTexMinMip>, 1},
    {"gpu_set_tex_min_mip_ext", SetSamplerExt<kTexMinMip>, 2},
    {"gpu_set_tex_max_mip", SetSampler<kTexMaxMip>, 1},
    {"gpu_set_tex_max_mip_ext", SetSamplerExt<kTexMaxMip>, 2},
    {"gpu_set_tex_max_aniso", SetSampler<kTexMaxAniso>, 1},
    {"gpu_set_tex_max_aniso_ext", SetSamplerExt<kTexMaxAniso>, 2},
    {"gpu_set_tex_mip_enable", SetSampler<kTexMipEnable>, 1},
    {"gpu_set_tex_mip_enable_ext", SetSamplerExt<kTexMipEnable>, 2},
    {"gpu_get_blendenable", GetRender<kGetBlendEnable>, 0},
    {"gpu_get_ztestenable", GetRender<kGetZTestEnable>, 0},
    {"gpu_get_zfunc", GetRender<kGetZFunc>, 0},
    {"gpu_get_zwriteenable", GetRender<kGetZWriteEnable>, 0},
    {"gpu_get_fog", gpu_get_fog, 0},
    {"gpu_get_cullmode", GetRender<kGetCullMode>, 0},
    {"gpu_get_blendmode", gpu_get_blendmode, 0},
    {"gpu_get_blendmode_ext", gpu_get_blendmode_ext, 0},
    {"gpu_get_blendmode_ext_sepalpha", gpu_get_blendmode_ext_sepalpha, 0},
    {"gpu_get_blendmode_src", GetRender<kGetBlendSrc>, 0},
    {"gpu_get_blendmode_dest", GetRender<kGetBlendDest>, 0},
    {"gpu_get_blendmode_srcalpha", GetRender<kGetBlendSrcAlpha>, 0},
    {"gpu_get_blendmode_destalpha", GetRender<kGetBlendDestAlpha>, 0},
    {"gpu_get_colorwriteenable", gpu_get_colourwriteenable, 0},
    {"gpu_get_colourwriteenable", gpu_get_colourwriteenable, 0},
    {"gpu_get_alphatestenable", GetRender<kGetAlphaTestEnable>, 0},
    {"gpu_get_alphatestref", GetRender<kGetAlphaRef>, 0},
    {"gpu_get_texfilter", GetSampler<kTexFilter>, 0},
    {"gpu_get_texfilter_ext", GetSamplerExt<kTexFilter>, 1},
    {"gpu_get_texrepeat", GetSampler<kTexRepeat>, 0},
    {"gpu_get_texrepeat_ext", GetSamplerExt<kTexRepeat>, 1},
    {"gpu_get_tex_filter", GetSampler<kTexFilter>, 0},
    {"gpu_get_tex_filter_ext", GetSamplerExt<kTexFilter>, 1},
    {"gpu_get_tex_repeat", GetSampler<kTexRepeat>, 0},
    {"gpu_get_tex_repeat_ext", GetSamplerExt<kTexRepeat>, 1},
    {"gpu_get_tex_mip_filter", GetSampler<kTexMipFilter>, 0},
    {"gpu_get_tex_mip_filter_ext", GetSamplerExt<kTexMipFilter>, 1},
    {"gpu_get_tex_mip_bias", GetSampler<kTexMipBias>, 0},
    {"gpu_get_tex_mip_bias_ext", GetSamplerExt<kTexMipBias>, 1},
    {"gpu_get_tex_min_mip", GetSampler<kTexMinMip>, 0},
    {"gpu_get_tex_min_mip_ext", GetSamplerExt<kTexMinMip>, 1},
    {"gpu_get_tex_max_mip", GetSampler<kTexMaxMip>, 0},
    {"gpu_get_tex_max_mip_ext", GetSamplerExt<kTexMaxMip>, 1},
    {"gpu_get_tex_max_aniso", GetSampler<kTexMaxAniso>, 1},
    {"gpu_get_tex_max_aniso_ext", GetSamplerExt<kTexMaxAniso>, 2},
    {"gpu_get_tex_mip_enable", GetSampler<kTexMipEnable>, 0},
    {"gpu_get_tex_mip_enable_ext", GetSamplerExt<kTexMipEnable>, 1},
    {"gpu_push_state", gpu_push_state, 0},
    {"gpu_pop_state", gpu_pop_state, 0},
    {"gpu_get_state", gpu_get_state, 0},
    {"gpu_set_state", gpu_set_state, 1},
};

}  // namespace

// The table holds both spellings of colourwriteenable and the tex/tex_ name pairs, which share
// handlers; Init3DFunctions calls this only for games of the newer rules.
void GPUState_AddFunctions() { Builtin_AddRows(kGPUStateBuiltins); }
