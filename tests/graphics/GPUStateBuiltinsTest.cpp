// The gpu_* state builtins, the light builtins and the "3D.." registration,
// on the recording device.
#include "GraphicsFixtures.h"

#include "core/Array.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "graphics/Draw.h"
#include "graphics/Functions3D.h"
#include "graphics/Lights.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <cmath>
#include <sstream>

namespace {

// A script value released at the end of the test scope.
struct Value {
    // Starts undefined, so the destructor can run safely when no call ever filled the value.
    RValue v = RValue_Undefined();
    Value() = default;
    // Copying is deleted so that each RValue is freed once, by the single Value that holds it.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Free(&v); }
};

// Builds a script array of reals by appending the items in order; an empty list gives an array of
// length zero. The caller owns the result, and in these tests it goes straight to Call, which
// keeps it in m_args until TearDown frees it.
RValue Array(std::initializer_list<double> items)
{
    RValue a;
    Array_CreateReals(&a, 0);
    for (double d : items) {
        RValue e = RValue_Real(d);
        Array_Append(&a, &e);
    }
    return a;
}

// Copies each element's val into a vector. Any value that is not an array, including the undefined
// result of a call that failed, gives an empty vector, so the expectation compared against it
// fails without reading an element.
std::vector<double> Reals(const RValue& v)
{
    std::vector<double> out;
    if (v.Kind() != KIND_ARRAY) return out;
    for (int i = 0; i < v.arr->Length(); ++i)
        out.push_back(v.arr->Element(i)->val);
    return out;
}

// Splits the text on whitespace and keeps the order. This lets the registration test list builtin
// names in the exact order they must appear in the function table.
std::vector<std::string> Words(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Makes sure the newer-rule builtins exist before a fixture test calls any of them.
void RegisterNewerRules()
{
    int id = -1;
    // If gpu_set_state already resolves to a row inside the table, registration has happened and
    // running Init3DFunctions again is skipped. The last pass of the registration test, for
    // example, leaves those rows in place.
    if (Function_Find("gpu_set_state", &id) && id >= 0 && id < Function_Count()) return;
    // g_NewerRules is forced true only around the Init3DFunctions call and then restored, so other
    // code sees the flag unchanged. With the flag false, the call would register none of the
    // matrix_stack_*, gpu_* or light rows.
    bool rules = g_NewerRules;
    g_NewerRules = true;
    Init3DFunctions();
    g_NewerRules = rules;
}

// Fixture on the recording device that calls builtins by name. It gathers every argument it passes
// so that all of them can be freed together after the test.
class GPUStateBuiltinsTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        // Registration runs after the base SetUp has prepared the recording device.
        RegisterNewerRules();
    }
    void TearDown() override
    {
        // Each argument that went through Call is freed here, once, after every expectation has
        // been checked.
        for (RValue& v : m_args)
            RValue_Free(&v);
        RecordingGraphicsTest::TearDown();
    }
    // Calls the builtin; the message of the runtime error it raised, or "".
    // The arguments are released at the end of the test.
    std::string Call(const char* name, std::vector<RValue> args = {}, Value* out = nullptr)
    {
        // When the caller does not ask for the result, scratch takes it, so the result is still
        // released when Call returns.
        Value scratch;
        Value& result = out != nullptr ? *out : scratch;
        // Arguments are recorded before the builtin runs, so they are freed in TearDown even when
        // the builtin raises an error.
        m_args.insert(m_args.end(), args.begin(), args.end());
        // ErrorOf runs the call and returns the text of the runtime error it raised; an empty
        // string means the builtin completed.
        return testsupport::ErrorOf(
            [&] { testsupport::CallInto(result.v, name, static_cast<int>(args.size()), args.data()); });
    }
    // Calls a builtin that must succeed and return a real. It records a failure tagged with the
    // name when either check fails, and returns val in any case.
    double Real(const char* name, std::vector<RValue> args = {})
    {
        Value r;
        EXPECT_EQ(Call(name, std::move(args), &r), "") << name;
        EXPECT_EQ(r.v.Kind(), KIND_REAL) << name;
        return r.v.val;
    }
    // Works like Real but for array results. It converts the array through the namespace-level
    // Reals, which this member hides, hence the :: qualifier.
    std::vector<double> Reals(const char* name, std::vector<RValue> args = {})
    {
        Value r;
        EXPECT_EQ(Call(name, std::move(args), &r), "") << name;
        return ::Reals(r.v);
    }
    // Shorthand for a real argument, which keeps the case tables and argument lists short.
    static RValue N(double d) { return RValue_Real(d); }

    // Holds every argument passed through Call during one test; TearDown releases them.
    std::vector<RValue> m_args;
};

// ---------------------------------------------------------------- registration

TEST(Init3DFunctionsTest, RegistersStateStackAndLightRowsOnlyForGamesOfTheNewerRules)
{
    // Rows registered for every game, in table order.
    const auto always = Words(
        "matrix_get matrix_set matrix_build_identity matrix_build matrix_build_lookat matrix_build_projection_ortho "
        "matrix_build_projection_perspective matrix_build_projection_perspective_fov matrix_multiply "
        "matrix_transform_vertex draw_texture_flush draw_flush");
    // Rows registered only when g_NewerRules is set. They follow the always rows in exactly this
    // order.
    const auto newer = Words(
        "matrix_stack_push matrix_stack_pop matrix_stack_set matrix_stack_clear matrix_stack_top matrix_stack_is_empty "
        "gpu_set_blendenable gpu_set_ztestenable gpu_set_zfunc gpu_set_zwriteenable gpu_set_fog gpu_set_cullmode "
        "gpu_set_blendmode gpu_set_blendmode_ext gpu_set_blendmode_ext_sepalpha gpu_set_colorwriteenable "
        "gpu_set_colourwriteenable gpu_set_alphatestenable gpu_set_alphatestref gpu_set_texfilter "
        "gpu_set_texfilter_ext gpu_set_texrepeat gpu_set_texrepeat_ext gpu_set_tex_filter gpu_set_tex_filter_ext "
        "gpu_set_tex_repeat gpu_set_tex_repeat_ext gpu_set_tex_mip_filter gpu_set_tex_mip_filter_ext "
        "gpu_set_tex_mip_bias gpu_set_tex_mip_bias_ext gpu_set_tex_min_mip gpu_set_tex_min_mip_ext "
        "gpu_set_tex_max_mip gpu_set_tex_max_mip_ext gpu_set_tex_max_aniso gpu_set_tex_max_aniso_ext "
        "gpu_set_tex_mip_enable gpu_set_tex_mip_enable_ext gpu_get_blendenable gpu_get_ztestenable gpu_get_zfunc "
        "gpu_get_zwriteenable gpu_get_fog gpu_get_cullmode gpu_get_blendmode gpu_get_blendmode_ext "
        "gpu_get_blendmode_ext_sepalpha gpu_get_blendmode_src gpu_get_blendmode_dest gpu_get_blendmode_srcalpha "
        "gpu_get_blendmode_destalpha gpu_get_colorwriteenable gpu_get_colourwriteenable gpu_get_alphatestenable "
        "gpu_get_alphatestref gpu_get_texfilter gpu_get_texfilter_ext gpu_get_texrepeat gpu_get_texrepeat_ext "
        "gpu_get_tex_filter gpu_get_tex_filter_ext gpu_get_tex_repeat gpu_get_tex_repeat_ext gpu_get_tex_mip_filter "
        "gpu_get_tex_mip_filter_ext gpu_get_tex_mip_bias gpu_get_tex_mip_bias_ext gpu_get_tex_min_mip "
        "gpu_get_tex_min_mip_ext gpu_get_tex_max_mip gpu_get_tex_max_mip_ext gpu_get_tex_max_aniso "
        "gpu_get_tex_max_aniso_ext gpu_get_tex_mip_enable gpu_get_tex_mip_enable_ext gpu_push_state gpu_pop_state "
        "gpu_get_state gpu_set_state draw_light_define_ambient draw_light_define_direction draw_light_define_point "
        "draw_light_enable draw_set_lighting draw_light_get_ambient draw_light_get draw_get_lighting");
    // Saved and restored at the end so that later tests see the flag as it was.
    const bool rules = g_NewerRules;
    for (bool newerRules : {false, true}) {
        // The table is emptied before each pass, so Function_Count counts only what
        // Init3DFunctions adds in that pass.
        Function_Free();
        Draw_ResetState();
        // The draw colour is set to a known word first, so each pass can tell whether registration
        // replaced it.
        Draw_SetColourWord(0xFF000000u);
        g_NewerRules = newerRules;
        Init3DFunctions();
        std::vector<std::string> expected = always;
        if (newerRules) expected.insert(expected.end(), newer.begin(), newer.end());
        // An assert is used because the loop below indexes rows by expected position, and those
        // reads are only meaningful when the counts match.
        ASSERT_EQ(Function_Count(), int(expected.size())) << newerRules;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Function_Row(int(i))->name, expected[i]) << i;
        // Only games of the newer rules start drawing in opaque white.
        EXPECT_EQ(Draw_GetColour(), newerRules ? 0xFFFFFFFFu : 0xFF000000u);
    }
    // Declared counts the handlers do not rely on, and one handler per spelling pair.
    auto row = [](const char* name) {
        // id stays -1 for a name that is not found. row() therefore depends on the last pass
        // having registered the newer rows.
        int id = -1;
        Function_Find(name, &id);
        return Function_Row(id);
    };
    // The plain max-aniso getter declares 1 argument and its _ext form declares 2. Yet the
    // argument-count test expects the plain getter to raise an error when given 1 and the _ext
    // getter to raise one when given 0.
    EXPECT_EQ(row("gpu_get_tex_max_aniso")->argc, 1);
    EXPECT_EQ(row("gpu_get_tex_max_aniso_ext")->argc, 2);
    // gpu_set_fog declares -1. This fits its handler accepting either four values or one array of
    // four.
    EXPECT_EQ(row("gpu_set_fog")->argc, -1);
    // Both spellings of the colour-write setter share one handler, as do the texfilter and
    // tex_filter getters. That is why each pair raises a single error text whichever spelling is
    // called.
    EXPECT_EQ(row("gpu_set_colorwriteenable")->handler, row("gpu_set_colourwriteenable")->handler);
    EXPECT_EQ(row("gpu_get_texfilter")->handler, row("gpu_get_tex_filter")->handler);
    // Restores the flag and the draw state that the two passes changed.
    g_NewerRules = rules;
    Draw_ResetState();
}

// ---------------------------------------------------------------- render states

TEST_F(GPUStateBuiltinsTest, RenderSettersReachTheirStatesAndGettersReadThemBack)
{
    // Each case gives the setter and its argument, the render state it must write, the raw value
    // stored, and then the getter and what it reads back.
    struct Case {
        const char* setter;
        double argument;
        int state;
        uint32_t stored;
        const char* getter;
        double read;
    };
    // The cases show that storing and reading back differ. gpu_set_blendenable stores 7 as 7, yet
    // its getter reads 1. gpu_set_zwriteenable and gpu_set_alphatestenable store 7 and 3 as 1.
    const Case cases[] = {
        {"gpu_set_blendenable", 0, GPU_RS_BLENDENABLE, 0, "gpu_get_blendenable", 0},
        {"gpu_set_blendenable", 7, GPU_RS_BLENDENABLE, 7, "gpu_get_blendenable", 1},  // taken as an integer
        {"gpu_set_ztestenable", 1, GPU_RS_ZTESTENABLE, 1, "gpu_get_ztestenable", 1},
        {"gpu_set_zwriteenable", 7, GPU_RS_ZWRITEENABLE, 1, "gpu_get_zwriteenable", 1},  // taken as a bool
        {"gpu_set_zwriteenable", 0, GPU_RS_ZWRITEENABLE, 0, "gpu_get_zwriteenable", 0},
        {"gpu_set_alphatestenable", 3, GPU_RS_ALPHATESTENABLE, 1, "gpu_get_alphatestenable", 1},
        {"gpu_set_zfunc", 3, GPU_RS_ZFUNC, 3, "gpu_get_zfunc", 3},
        {"gpu_set_cullmode", 2, GPU_RS_CULLMODE, 2, "gpu_get_cullmode", 2},
        {"gpu_set_alphatestref", 128, GPU_RS_ALPHATESTREF, 128, "gpu_get_alphatestref", 128},
    };
    for (const Case& c : cases) {
        // A fresh Value for each case, so each setter's result is checked and released on its own.
        Value r;
        EXPECT_EQ(Call(c.setter, {N(c.argument)}, &r), "") << c.setter;
        EXPECT_EQ(r.v.val, -1.0) << c.setter;  // every setter answers -1
        // Reads the requested render state directly, bypassing the getter, so storage and
        // read-back are checked separately.
        EXPECT_EQ(GPUState_GetRenderState(c.state), c.stored) << c.setter << " " << c.argument;
        EXPECT_EQ(Real(c.getter), c.read) << c.getter;
    }
}

TEST_F(GPUStateBuiltinsTest, WrongArgumentCountsRaiseTheirOwnTexts)
{
    // Each case gives the builtin, how many arguments to pass, and the exact runtime-error text
    // expected.
    struct Case {
        const char* name;
        int argc;
        const char* text;
    };
    // The texts do not always repeat the name that was called. For example, gpu_set_tex_repeat
    // raises with gpu_set_texrepeat(), and both colour-write getters raise with one shared text.
    const Case cases[] = {
        {"gpu_set_blendenable", 0,
         "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)"},
        {"gpu_set_ztestenable", 2,
         "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)"},
        {"gpu_set_zwriteenable", 0,
         "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)"},
        {"gpu_set_alphatestenable", 0,
         "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)"},
        {"gpu_set_alphatestref", 0,
         "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
        {"gpu_set_zfunc", 0, "gpu_set_zfunc() - should be passed a single parameter"},
        {"gpu_set_cullmode", 2, "gpu_set_cullmode() - should be passed a single parameter"},
        {"gpu_set_blendmode", 0, "gpu_set_blendmode() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext", 3, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext_sepalpha", 2, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
        {"gpu_set_colorwriteenable", 3, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_fog", 2, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_texfilter", 0, "gpu_set_texfilter() - should be passed a single parameter"},
        {"gpu_set_tex_repeat", 0, "gpu_set_texrepeat() - should be passed a single parameter"},
        {"gpu_set_tex_mip_filter", 0, "gpu_set_texmipfilter() - should be passed a single parameter"},
        {"gpu_set_tex_mip_bias", 0, "gpu_set_texmipbias() - should be passed a single parameter"},
        {"gpu_set_tex_min_mip", 0, "gpu_set_texminmip() - should be passed a single parameter"},
        {"gpu_set_tex_max_mip", 0, "gpu_set_texmaxmip() - should be passed a single parameter"},
        {"gpu_set_tex_max_aniso", 0, "gpu_set_texmaxaniso() - should be passed a single parameter"},
        {"gpu_set_tex_mip_enable", 0, "gpu_set_texmipenable() - should be passed a single parameter"},
        {"gpu_set_tex_filter_ext", 1,
         "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
        {"gpu_set_texrepeat_ext", 1,
         "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
        {"gpu_set_tex_mip_filter_ext", 1,
         "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
        {"gpu_set_tex_mip_bias_ext", 1,
         "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
        {"gpu_set_tex_min_mip_ext", 1,
         "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
        {"gpu_set_tex_max_mip_ext", 1,
         "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
        {"gpu_set_tex_max_aniso_ext", 1,
         "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
        {"gpu_set_tex_mip_enable_ext", 3,
         "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
        {"gpu_get_blendenable", 1, "gpu_get_blendenable() - shouldn't take any arguments"},
        {"gpu_get_ztestenable", 1, "gpu_get_ztestenable() - shouldn't take any arguments"},
        {"gpu_get_zfunc", 1, "gpu_get_zfunc() - shouldn't take any arguments"},
        {"gpu_get_zwriteenable", 1, "gpu_get_zwriteenable() - shouldn't take any arguments"},
        {"gpu_get_cullmode", 1, "gpu_get_cullmode() - shouldn't take any arguments"},
        {"gpu_get_blendmode", 1, "gpu_get_blendmode() - shouldn't take any arguments"},
        {"gpu_get_blendmode_ext", 1, "gpu_get_blendmode_ext() - shouldn't take any arguments"},
        {"gpu_get_blendmode_ext_sepalpha", 1, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments"},
        {"gpu_get_blendmode_src", 1, "gpu_get_blendmode_src() - shouldn't take any arguments"},
        {"gpu_get_blendmode_dest", 1, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
        {"gpu_get_blendmode_srcalpha", 1, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
        {"gpu_get_blendmode_destalpha", 1, "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
        {"gpu_get_alphatestenable", 1, "gpu_get_alphatestenable() - shouldn't take any arguments"},
        {"gpu_get_alphatestref", 1, "gpu_get_alphatestref() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", 1, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_colorwriteenable", 1, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_tex_filter", 1, "gpu_get_texfilter() - shouldn't take any arguments"},
        {"gpu_get_texrepeat", 1, "gpu_get_texrepeat() - shouldn't take any arguments"},
        {"gpu_get_tex_mip_filter", 1, "gpu_get_texmipfilter() - shouldn't take any arguments"},
        {"gpu_get_tex_max_aniso", 1, "gpu_get_texmaxaniso() - shouldn't take any parameters"},
        {"gpu_get_tex_max_mip", 1, "gpu_get_texmaxmip() - shouldn't take any parameters"},
        {"gpu_get_tex_min_mip", 1, "gpu_get_texminmip() - shouldn't take any parameters"},
        {"gpu_get_tex_mip_bias", 1, "gpu_get_texmipbias() - shouldn't take any parameters"},
        {"gpu_get_tex_mip_enable", 1, "gpu_get_texmipenable() - shouldn't take any parameters"},
        {"gpu_get_texfilter_ext", 0, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
        {"gpu_get_tex_repeat_ext", 2, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
        {"gpu_get_tex_max_aniso_ext", 0, "gpu_get_texmaxaniso_ext() - should take stage index"},
        {"gpu_get_tex_max_mip_ext", 0, "gpu_get_texmaxmip_ext() - should take stage index"},
        {"gpu_get_tex_mip_enable_ext", 0, "gpu_get_texmipenable_ext() - should take stage index"},
        {"gpu_get_tex_min_mip_ext", 0,
         "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_get_tex_mip_bias_ext", 0,
         "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_get_tex_mip_filter_ext", 0,
         "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_set_state", 0, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"draw_light_get", 0, "draw_light_get() - wrong number of arguments - should take light index"},
    };
    for (const Case& c : cases) {
        // One buffer holds the requested render states followed by every stage's sampler states,
        // so a single snapshot covers everything a refused setter could touch.
        uint32_t before[GPU_RENDER_STATE_COUNT + GPU_STAGE_COUNT * GPU_SAMPLER_STATE_COUNT];
        std::memcpy(before, g_GPUState.requestedRender, sizeof g_GPUState.requestedRender);
        std::memcpy(before + GPU_RENDER_STATE_COUNT, g_GPUState.requestedSampler, sizeof g_GPUState.requestedSampler);
        // Every argument is the real 0; only the count is wrong.
        std::vector<RValue> args(size_t(c.argc), RValue_Real(0));
        EXPECT_EQ(Call(c.name, args), c.text) << c.name;
        // A refused setter changes nothing.
        EXPECT_EQ(std::memcmp(before, g_GPUState.requestedRender, sizeof g_GPUState.requestedRender), 0) << c.name;
        EXPECT_EQ(std::memcmp(before + GPU_RENDER_STATE_COUNT, g_GPUState.requestedSampler,
                              sizeof g_GPUState.requestedSampler),
                  0)
            << c.name;
    }
    // gpu_get_fog takes whatever it is given.
    EXPECT_EQ(Call("gpu_get_fog", {N(1)}), "");
}

TEST_F(GPUStateBuiltinsTest, BlendModePresetsAndTheirReadBack)
{
    // Each case gives the mode passed to gpu_set_blendmode, the source and destination factors it
    // must set, and the value gpu_get_blendmode then reports.
    struct Case {
        double mode;
        uint32_t src, dest;
        double read;
    };
    // Mode 7 shows that an unlisted mode sets the same factors as mode 0 and reads back as 0.
    const Case cases[] = {
        {1, GPU_BLEND_SRCALPHA, GPU_BLEND_ONE, 1},         {2, GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCCOLOR, 2},
        {3, GPU_BLEND_ZERO, GPU_BLEND_INVSRCCOLOR, 3},     {0, GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCALPHA, 0},
        {7, GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCALPHA, 0},  // any other mode is the normal one
    };
    for (const Case& c : cases) {
        // Separate alpha is switched on before each preset, which shows that gpu_set_blendmode
        // switches it off again.
        GPUState_SetRenderState(GPU_RS_SEPALPHAENABLE, 1);
        EXPECT_EQ(Call("gpu_set_blendmode", {N(c.mode)}), "");
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SRCBLEND), c.src) << c.mode;
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_DESTBLEND), c.dest) << c.mode;
        // A preset also copies its colour factors into the alpha factors.
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SRCBLENDALPHA), c.src) << c.mode;
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_DESTBLENDALPHA), c.dest) << c.mode;
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SEPALPHAENABLE), 0u) << c.mode;
        EXPECT_EQ(Real("gpu_get_blendmode"), c.read) << c.mode;
    }

    // Separate alpha factors that differ from the colour ones match no preset.
    EXPECT_EQ(Call("gpu_set_blendmode_ext_sepalpha", {N(5), N(6), N(2), N(2)}), "");
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SEPALPHAENABLE), 1u);
    // With separate alpha on, colour factors (5,6) and alpha factors (2,2) make gpu_get_blendmode
    // report -1.
    EXPECT_EQ(Real("gpu_get_blendmode"), -1.0);
    // The getter returns src, dest, srcalpha and destalpha, in that order.
    EXPECT_EQ(Reals("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 6, 2, 2}));
    EXPECT_EQ(Real("gpu_get_blendmode_srcalpha"), 2.0);
    EXPECT_EQ(Real("gpu_get_blendmode_destalpha"), 2.0);
    // Colour factors that are no preset.
    EXPECT_EQ(Call("gpu_set_blendmode_ext", {N(9), N(1)}), "");
    // The factor pair (9,1) matches no preset, so the result is -1.
    EXPECT_EQ(Real("gpu_get_blendmode"), -1.0);
    EXPECT_EQ(Reals("gpu_get_blendmode_ext"), (std::vector<double>{9, 1}));
    // The two-factor setter switches separate alpha off, so the alpha factors follow the colour
    // ones again.
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SEPALPHAENABLE), 0u);
}

TEST_F(GPUStateBuiltinsTest, ArrayFormsTakeOneArrayOfTheirLength)
{
    // The blend pair takes an array of at least two.
    EXPECT_EQ(Call("gpu_set_blendmode_ext", {Array({2, 2, 99})}), "");
    // From {2,2,99} only the first two values are used. With separate alpha off, the alpha factors
    // mirror them, which gives {2,2,2,2}.
    EXPECT_EQ(Reals("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{2, 2, 2, 2}));
    EXPECT_EQ(Call("gpu_set_blendmode_ext", {Array({3})}),
              "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    // A lone real counts as an invalid array, so the text is the same as for a short array.
    EXPECT_EQ(Call("gpu_set_blendmode_ext", {N(5)}), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");

    // The others take exactly four.
    EXPECT_EQ(Call("gpu_set_blendmode_ext_sepalpha", {Array({5, 6, 1, 2})}), "");
    EXPECT_EQ(Reals("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 6, 1, 2}));
    EXPECT_EQ(Call("gpu_set_blendmode_ext_sepalpha", {Array({5, 6, 1, 2, 3})}),
              "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    EXPECT_EQ(Call("gpu_set_colourwriteenable", {Array({1, 0, 1, 0})}), "");
    // Element i of the array sets bit i of the mask: {1,0,1,0} gives 1 + 4 = 5.
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_COLORWRITEENABLE), 5u);
    EXPECT_EQ(Reals("gpu_get_colorwriteenable"), (std::vector<double>{1, 0, 1, 0}));
    EXPECT_EQ(Call("gpu_set_colorwriteenable", {N(0), N(1), N(0), N(1)}), "");
    EXPECT_EQ(Reals("gpu_get_colourwriteenable"), (std::vector<double>{0, 1, 0, 1}));
    // The error names the colour spelling even when the call uses color.
    EXPECT_EQ(Call("gpu_set_colorwriteenable", {Array({1, 1, 1})}),
              "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    EXPECT_EQ(Call("gpu_set_fog", {Array({1, 2})}), "gpu_set_fog() - invalid array (must be 4 values)");
    // The refused three-element call left the mask from the call before it, {0,1,0,1}.
    EXPECT_EQ(Reals("gpu_get_colourwriteenable"), (std::vector<double>{0, 1, 0, 1}));
}

TEST_F(GPUStateBuiltinsTest, FogOffKeepsItsColourAndRange)
{
    // The arguments are enable, colour, start and end.
    EXPECT_EQ(Call("gpu_set_fog", {N(1), N(0x0000FF), N(10), N(20.5)}), "");
    const std::vector<double> on = {1, double(0xFF0000FFu), 10, 20.5};  // colour with opaque alpha
    EXPECT_EQ(Reals("gpu_get_fog"), on);
    // Turning fog off while passing a new colour and range changes only the enable flag. The
    // colour and range keep their earlier values.
    EXPECT_EQ(Call("gpu_set_fog", {N(0), N(255 << 8), N(30), N(40)}), "");
    EXPECT_EQ(Reals("gpu_get_fog"), (std::vector<double>{0, on[1], 10, 20.5}));
    // The array form takes the same four values in the same order. Its colour also gains opaque
    // alpha, so 0x00FF00 reads back as 0xFF00FF00.
    EXPECT_EQ(Call("gpu_set_fog", {Array({1, 0x00FF00, 1, 2})}), "");
    EXPECT_EQ(Reals("gpu_get_fog"), (std::vector<double>{1, double(0xFF00FF00u), 1, 2}));
}

// ---------------------------------------------------------------- sampler states

TEST_F(GPUStateBuiltinsTest, SamplerSettersWriteEveryStageOrTheOneGiven)
{
    // Reads one stage's requested sampler state directly, without going through a getter.
    auto sampler = [](int stage, int state) { return GPUState_GetSamplerState(stage, state); };

    // The stageless form writes both filters on every stage.
    EXPECT_EQ(Call("gpu_set_texfilter", {N(0)}), "");
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage) {
        EXPECT_EQ(sampler(stage, GPU_SS_MAGFILTER), 0u) << stage;
        EXPECT_EQ(sampler(stage, GPU_SS_MINFILTER), 0u) << stage;
    }
    // The _ext form writes only the stage given first, so stage 2 keeps its 0.
    EXPECT_EQ(Call("gpu_set_tex_filter_ext", {N(3), N(1)}), "");
    EXPECT_EQ(sampler(3, GPU_SS_MINFILTER), 1u);
    EXPECT_EQ(sampler(2, GPU_SS_MINFILTER), 0u);
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {N(3)}), 1.0);
    // The stageless getter reads 0 even though stage 3 now holds 1.
    EXPECT_EQ(Real("gpu_get_tex_filter"), 0.0);

    // Repeating is address mode 0 on both axes.
    EXPECT_EQ(Call("gpu_set_texrepeat", {N(1)}), "");
    EXPECT_EQ(sampler(7, GPU_SS_ADDRESSU), 0u);
    EXPECT_EQ(sampler(7, GPU_SS_ADDRESSV), 0u);
    // Passing 0 (no repeat) for stage 5 stores address mode 1, the opposite of the repeat mapping.
    EXPECT_EQ(Call("gpu_set_tex_repeat_ext", {N(5), N(0)}), "");
    EXPECT_EQ(sampler(5, GPU_SS_ADDRESSV), 1u);
    EXPECT_EQ(Real("gpu_get_texrepeat_ext", {N(5)}), 0.0);
    EXPECT_EQ(Real("gpu_get_tex_repeat"), 1.0);

    // Float states keep the float's bits.
    EXPECT_EQ(Call("gpu_set_tex_mip_bias_ext", {N(2), N(-1.5)}), "");
    // The stored word is the float's bit pattern from GPUState_FloatBits, not the number converted
    // to an integer. Reading it back gives exactly -1.5 because -1.5 is representable as a float.
    EXPECT_EQ(sampler(2, GPU_SS_MIPBIAS), GPUState_FloatBits(-1.5f));
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {N(2)}), -1.5);
    EXPECT_EQ(Call("gpu_set_tex_max_mip", {N(4)}), "");
    // The stageless setter wrote every stage, so stage 6 also reads 4.
    EXPECT_EQ(Real("gpu_get_tex_max_mip_ext", {N(6)}), 4.0);
    EXPECT_EQ(Call("gpu_set_tex_min_mip", {N(0.25)}), "");
    EXPECT_EQ(Real("gpu_get_tex_min_mip"), 0.25);
    EXPECT_EQ(Call("gpu_set_tex_mip_filter", {N(2)}), "");
    EXPECT_EQ(Real("gpu_get_tex_mip_filter_ext", {N(7)}), 2.0);
    EXPECT_EQ(Call("gpu_set_tex_mip_enable_ext", {N(1), N(1)}), "");
    EXPECT_EQ(Real("gpu_get_tex_mip_enable_ext", {N(1)}), 1.0);
    // Only stage 1 was changed by the _ext call; the stageless getter still reads 2.
    EXPECT_EQ(Real("gpu_get_tex_mip_enable"), 2.0);

    // A stage outside 0..7 is ignored without an error; getters keep their preset.
    EXPECT_EQ(Call("gpu_set_tex_mip_enable_ext", {N(8), N(0)}), "");
    // Out-of-range getters do not agree: texfilter_ext gives 0, while mip_filter_ext and
    // max_aniso_ext give -1.
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {N(9)}), 0.0);
    EXPECT_EQ(Real("gpu_get_tex_mip_filter_ext", {N(-1)}), -1.0);
    EXPECT_EQ(Real("gpu_get_tex_max_aniso_ext", {N(8)}), -1.0);
}

TEST_F(GPUStateBuiltinsTest, AnisotropyOutsideOneToSixteenIsOnlyLogged)
{
    // Captures console output so that warning lines can be counted.
    ConsoleCapture console;
    const std::string warning = "gpu_set_tex_max_aniso() - value must be between 1 and 16";
    // A value out of range raises no runtime error. It logs one warning, and the stored value
    // stays 16.
    EXPECT_EQ(Call("gpu_set_tex_max_aniso", {N(0)}), "");
    EXPECT_EQ(CountLines(console, warning), 1);
    EXPECT_EQ(Real("gpu_get_tex_max_aniso"), 16.0);
    // The _ext form checks the value before the stage.
    EXPECT_EQ(Call("gpu_set_tex_max_aniso_ext", {N(12), N(17)}), "");
    // The warning is counted even though stage 12 is itself out of range.
    EXPECT_EQ(CountLines(console, warning), 2);
    EXPECT_EQ(Call("gpu_set_tex_max_aniso_ext", {N(4), N(8)}), "");
    EXPECT_EQ(Real("gpu_get_tex_max_aniso_ext", {N(4)}), 8.0);
    // Setting stage 4 leaves the stageless getter at 16, and a valid value adds no warning.
    EXPECT_EQ(Real("gpu_get_tex_max_aniso"), 16.0);
    EXPECT_EQ(CountLines(console, warning), 2);
}

// ---------------------------------------------------------------- stack and maps

TEST_F(GPUStateBuiltinsTest, PushAndPopRestoreEveryState)
{
    // The first push saves the whole state; the second push below nests inside it.
    EXPECT_EQ(Call("gpu_push_state"), "");
    EXPECT_EQ(Call("gpu_set_blendmode", {N(1)}), "");
    EXPECT_EQ(Call("gpu_set_texrepeat_ext", {N(6), N(1)}), "");
    EXPECT_EQ(Call("gpu_push_state"), "");
    EXPECT_EQ(Call("gpu_set_cullmode", {N(2)}), "");
    Value r;
    // Popping returns undefined, not a real.
    EXPECT_EQ(Call("gpu_pop_state", {}, &r), "");
    EXPECT_EQ(r.v.Kind(), KIND_UNDEFINED);
    // The inner pop undoes only the cull mode. Blend mode 1, set before the second push, survives
    // it.
    EXPECT_EQ(Real("gpu_get_cullmode"), 0.0);
    EXPECT_EQ(Real("gpu_get_blendmode"), 1.0);
    EXPECT_EQ(Call("gpu_pop_state"), "");
    // The outer pop restores blend mode 0 and stage 6's repeat setting, which shows that sampler
    // states are saved as well.
    EXPECT_EQ(Real("gpu_get_blendmode"), 0.0);
    EXPECT_EQ(Real("gpu_get_texrepeat_ext", {N(6)}), 0.0);
}

TEST_F(GPUStateBuiltinsTest, StateMapRoundTripRestoresEveryRenderAndSamplerState)
{
    // Some non-default values first, so that the map holds more than the defaults.
    EXPECT_EQ(Call("gpu_set_fog", {N(1), N(0x123456), N(2.5), N(9.75)}), "");
    EXPECT_EQ(Call("gpu_set_tex_mip_bias_ext", {N(7), N(0.5)}), "");
    EXPECT_EQ(Call("gpu_set_alphatestref", {N(40)}), "");

    Value id;
    // gpu_get_state creates a ds_map and returns its id as a real.
    ASSERT_EQ(Call("gpu_get_state", {}, &id), "");
    ASSERT_EQ(id.v.Kind(), KIND_REAL);
    const int32_t map = int32_t(id.v.val);
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    // The map is pinned at 98 entries, so adding or removing a state key changes this count.
    EXPECT_EQ(m->Size(), 98);
    RValue key = RValue_Undefined();
    // Keys are state names, and sampler keys end in their stage number, as in mipbias7 for stage
    // 7's mip bias.
    RValue_SetString(&key, "mipbias7");
    ASSERT_NE(m->Find(&key), nullptr);
    EXPECT_EQ(m->Find(&key)->value.val, 0.5);  // float states as their value
    RValue_SetString(&key, "fogcolor");
    // The fog colour 0x123456 is held with opaque alpha added.
    EXPECT_EQ(m->Find(&key)->value.val, double(0xFF123456u));  // the others unsigned
    RValue_Free(&key);

    // Snapshot of the requested states that the map must bring back.
    uint32_t render[GPU_RENDER_STATE_COUNT], sampler[GPU_STAGE_COUNT * GPU_SAMPLER_STATE_COUNT];
    std::memcpy(render, g_GPUState.requestedRender, sizeof render);
    std::memcpy(sampler, g_GPUState.requestedSampler, sizeof sampler);

    // Change everything the map names, then take the map back.
    for (int id = 0; id < GPU_RENDER_STATE_COUNT; ++id)
        GPUState_SetRenderState(id, render[id] + 3);
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage)
        for (int state = 0; state < GPU_SAMPLER_STATE_COUNT; ++state)
            GPUState_SetSamplerState(stage, state, 12345);
    Value r;
    // gpu_set_state answers -1, like the setters.
    EXPECT_EQ(Call("gpu_set_state", {N(map)}, &r), "");
    EXPECT_EQ(r.v.val, -1.0);
    // The render state ids that the map's keys name; each must return to its snapshot value.
    const int named[] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 18, 24, 33, 34, 35};
    for (int id : named)
        EXPECT_EQ(GPUState_GetRenderState(id), render[id]) << "render state " << id;
    EXPECT_EQ(GPUState_GetRenderState(2), render[2] + 3);  // no key names the fill mode
    // Every sampler state on every stage is restored.
    EXPECT_EQ(std::memcmp(sampler, g_GPUState.requestedSampler, sizeof sampler), 0);
    // The map returned by gpu_get_state is destroyed by the caller.
    DsMap_Destroy(map);
}

TEST_F(GPUStateBuiltinsTest, StateMapKeysMatchByPrefixAndSkipTheRest)
{
    // Builds a map of five string keys with real values. The keys cover a missing stage number, a
    // malformed one, an out-of-range one and a render state.
    const int32_t map = DsMap_CreateFromPairs(5, "magfilter", 0.0, nullptr, "addressv5x", 0.0, nullptr, "mipbias3", 2.0,
                                              nullptr, "maxaniso12", 3.0, nullptr, "zfunc", 6.0, nullptr);
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    // A non-string key and an unknown name are added by hand, to show that both are skipped
    // without an error.
    RValue numberKey = RValue_Real(1), value = RValue_Real(0);
    m->Add(&numberKey, &value);  // not a string: skipped
    RValue unknown = RValue_Undefined();
    RValue_SetString(&unknown, "nosuchstate");
    m->Add(&unknown, &value);
    RValue_Free(&unknown);

    // Stage 0's V address mode is set to 1, so a 0 written through "addressv5x" becomes visible.
    GPUState_SetSamplerState(0, GPU_SS_ADDRESSV, 1);
    EXPECT_EQ(Call("gpu_set_state", {N(map)}), "");
    EXPECT_EQ(GPUState_GetSamplerState(0, GPU_SS_MAGFILTER), 0u);  // no stage number: stage 0
    // "addressv5x" writes stage 0, not stage 5, which keeps its 1 as checked next.
    EXPECT_EQ(GPUState_GetSamplerState(0, GPU_SS_ADDRESSV), 0u);   // a malformed one: stage 0
    EXPECT_EQ(GPUState_GetSamplerState(5, GPU_SS_ADDRESSV), 1u);
    // A mipbias value from the map is stored as float bits, like one from the setter.
    EXPECT_EQ(GPUState_GetSamplerState(3, GPU_SS_MIPBIAS), GPUState_FloatBits(2.0f));
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_ZFUNC), 6u);
    // Stage 12 does not exist: ignored, and nothing else is touched.
    for (int stage = 0; stage < GPU_STAGE_COUNT; ++stage)
        EXPECT_EQ(GPUState_GetSamplerState(stage, GPU_SS_MAXANISO), 16u) << stage;
    DsMap_Destroy(map);

    // Once the map is destroyed its id is refused, as is -1.
    EXPECT_EQ(Call("gpu_set_state", {N(map)}), "gpu_set_state() - ds_map index is invalid");
    EXPECT_EQ(Call("gpu_set_state", {N(-1)}), "gpu_set_state() - ds_map index is invalid");
}

// ---------------------------------------------------------------- lights

TEST_F(GPUStateBuiltinsTest, DirectionalLightIsStoredNegatedForScriptsAndAsGivenForTheDevice)
{
    // Light 0 is disabled first, so that defining it can be shown to leave it disabled.
    EXPECT_EQ(Call("draw_light_enable", {N(0), N(0)}), "");
    // The dirty flags are cleared, so the next check shows that defining a light sets the lighting
    // bit.
    g_StateManagerState.dirty = 0;
    EXPECT_EQ(Call("draw_light_define_direction", {N(0), N(0), N(0), N(2), N(0xFFFFFF)}), "");
    EXPECT_NE(g_StateManagerState.dirty & STATE_DIRTY_LIGHTING, 0u);
    // draw_light_get returns enabled, kind, x, y, z, range and colour. The direction (0,0,2) is
    // normalised to (0,0,1) and negated to (0,0,-1). Range reads 1 for a directional light, and
    // colour 0xFFFFFF gains opaque alpha, giving 0xFFFFFFFF = 4294967295.
    EXPECT_EQ(Reals("draw_light_get", {N(0)}), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    // The device copy keeps the direction's given sign, so its z is +1.
    const GPULight& device = g_StateManagerState.lights.lights[0];
    EXPECT_EQ(device.kind, 0);
    EXPECT_FLOAT_EQ(device.posdir[2], 1.0f);
    // The colour word is expanded to floats in 0..1, so 0xFFFFFF with opaque alpha gives 1 in each
    // channel checked.
    EXPECT_FLOAT_EQ(device.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(device.colour[3], 1.0f);
    EXPECT_FALSE(device.enabled);  // defining never enables

    // Enabling updates both the device flag and the first element that scripts read.
    EXPECT_EQ(Call("draw_light_enable", {N(0), N(1)}), "");
    EXPECT_TRUE(g_StateManagerState.lights.lights[0].enabled);
    EXPECT_EQ(Reals("draw_light_get", {N(0)})[0], 1.0);

    // A direction is normalised; its colour comes back as a colour word with opaque alpha.
    EXPECT_EQ(Call("draw_light_define_direction", {N(1), N(3), N(0), N(-4), N(0x10FF80)}), "");
    const std::vector<double> got = Reals("draw_light_get", {N(1)});
    ASSERT_EQ(got.size(), 7u);
    EXPECT_NEAR(got[2], -0.6, 1e-6);
    EXPECT_NEAR(got[4], 0.8, 1e-6);
    EXPECT_EQ(got[6], double(0xFF10FF80u));
    EXPECT_NEAR(g_StateManagerState.lights.lights[1].posdir[0], 0.6, 1e-6);
}

TEST_F(GPUStateBuiltinsTest, ZeroLengthDirectionStaysZeroInsteadOfNaN)
{
    // For a zero vector, both copies keep 0 in every component rather than a NaN from dividing by
    // a zero length.
    EXPECT_EQ(Call("draw_light_define_direction", {N(2), N(0), N(0), N(0), N(0x00FF00)}), "");
    const std::vector<double> got = Reals("draw_light_get", {N(2)});
    ASSERT_EQ(got.size(), 7u);
    for (int i = 2; i < 5; ++i) {
        EXPECT_FALSE(std::isnan(got[size_t(i)])) << i;
        EXPECT_EQ(got[size_t(i)], 0.0) << i;
    }
    // The range slot still reads 1 for the directional light.
    EXPECT_EQ(got[5], 1.0);
    for (float f : g_StateManagerState.lights.lights[2].posdir)
        EXPECT_EQ(f, 0.0f);
}

TEST_F(GPUStateBuiltinsTest, PointLightAmbientAndLightingSwitch)
{
    // Light 7 is first made directional with x = 1, so that redefining it as a point light shows
    // the old direction being cleared.
    EXPECT_EQ(Call("draw_light_define_direction", {N(7), N(1), N(0), N(0), N(0)}), "");
    EXPECT_EQ(Call("draw_light_define_point", {N(7), N(10), N(-20), N(30), N(400), N(0x0000FF)}), "");
    // For a point light, the slots hold the position (10,-20,30) as given and the range 400.
    EXPECT_EQ(Reals("draw_light_get", {N(7)}), (std::vector<double>{0, 1, 10, -20, 30, 400, double(0xFF0000FFu)}));
    // table.direction holds four floats per light, so index 7*4 is light 7's first direction
    // component.
    EXPECT_EQ(g_LightsState.table.direction[7 * 4], 0.0f);  // the directional part is cleared
    const GPULight& device = g_StateManagerState.lights.lights[7];
    // Kind 1 marks a point light, and its position reaches the device without negation.
    EXPECT_EQ(device.kind, 1);
    EXPECT_EQ(device.posdir[1], -20.0f);
    EXPECT_EQ(device.range, 400.0f);

    // The ambient colour reads back as the word given, with no alpha added.
    EXPECT_EQ(Call("draw_light_define_ambient", {N(0x336699)}), "");
    EXPECT_EQ(Real("draw_light_get_ambient"), double(0x336699));
    // The low byte 0x99 becomes channel 0 and the high byte 0x33 becomes channel 2, each divided
    // by 255. The device ambient's alpha is set to 1.
    EXPECT_FLOAT_EQ(g_StateManagerState.lights.ambient[0], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(g_StateManagerState.lights.ambient[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(g_StateManagerState.lights.ambient[3], 1.0f);

    // draw_set_lighting also writes the lighting render state, so the getter and the state agree.
    EXPECT_EQ(Call("draw_set_lighting", {N(1)}), "");
    EXPECT_EQ(Real("draw_get_lighting"), 1.0);
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_LIGHTING), 1u);
    EXPECT_EQ(Call("draw_set_lighting", {N(0)}), "");
    EXPECT_EQ(Real("draw_get_lighting"), 0.0);
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_LIGHTING), 0u);
}

TEST_F(GPUStateBuiltinsTest, LightIndexOutsideZeroToSevenChangesNothing)
{
    // Defining light 3 gives both tables non-default content to compare against.
    EXPECT_EQ(Call("draw_light_define_point", {N(3), N(1), N(2), N(3), N(4), N(0xFFFFFF)}), "");
    // Byte snapshots of the script-side light table and the device lights.
    unsigned char before[sizeof g_LightsState.table], deviceBefore[sizeof g_StateManagerState.lights];
    std::memcpy(before, &g_LightsState.table, sizeof before);
    std::memcpy(deviceBefore, &g_StateManagerState.lights, sizeof deviceBefore);
    const std::string range = "Light index out of range - must be between 0 and 7 (inclusive)";
    // Indexes 8 and -1 both fall outside 0..7, and all three builtins raise the same text for
    // them.
    EXPECT_EQ(Call("draw_light_define_direction", {N(8), N(1), N(0), N(0), N(0)}), range);
    EXPECT_EQ(Call("draw_light_define_point", {N(-1), N(0), N(0), N(0), N(1), N(0)}), range);
    EXPECT_EQ(Call("draw_light_enable", {N(8), N(1)}), range);
    EXPECT_EQ(std::memcmp(before, &g_LightsState.table, sizeof before), 0);
    EXPECT_EQ(std::memcmp(deviceBefore, &g_StateManagerState.lights, sizeof deviceBefore), 0);
    // draw_light_get raises its own, shorter text.
    EXPECT_EQ(Call("draw_light_get", {N(8)}), "draw_light_get() - light index out of range");
}

TEST_F(GPUStateBuiltinsTest, GameShadersSeeColoursOnlyOfEnabledLights)
{
    // Light 4 is a point light with range 50. Its colour word's low byte 0xFF becomes channel 0.
    EXPECT_EQ(Call("draw_light_define_point", {N(4), N(1), N(2), N(3), N(50), N(0x0000FF)}), "");
    EXPECT_EQ(Call("draw_light_define_direction", {N(5), N(0), N(-1), N(0), N(0x00FF00)}), "");
    EXPECT_EQ(Call("draw_light_enable", {N(4), N(1)}), "");
    EXPECT_EQ(Call("draw_light_enable", {N(5), N(0)}), "");
    EXPECT_EQ(Call("draw_light_define_ambient", {N(0x000080)}), "");
    EXPECT_EQ(Call("draw_set_lighting", {N(1)}), "");
    // Light_GetShaderValues fills per-light arrays of four floats each, so light n starts at index
    // n*4.
    LightShaderValues v;
    Light_GetShaderValues(&v);
    // Enabled light 4 passes channel 0 as 1 and its alpha as 1.
    EXPECT_FLOAT_EQ(v.colour[4 * 4 + 0], 1.0f);
    EXPECT_FLOAT_EQ(v.colour[4 * 4 + 3], 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.colour[5 * 4 + i], 0.0f) << i;  // disabled: adds nothing
    // The fourth float of a position slot holds the range.
    EXPECT_EQ(v.posRange[4 * 4 + 3], 50.0f);
    // The direction (0,-1,0) reaches shaders negated, so y reads +1.
    EXPECT_EQ(v.direction[5 * 4 + 1], 1.0f);
    // Ambient 0x000080 puts its low byte, 128, into channel 0.
    EXPECT_FLOAT_EQ(v.ambient[0], 128 / 255.0f);
    EXPECT_EQ(v.ambient[3], 0.0f);  // the word's own alpha byte
    // lightingEnabled follows the last draw_set_lighting call.
    EXPECT_EQ(v.lightingEnabled, 1);
    // Lighting is switched back off before the test ends.
    EXPECT_EQ(Call("draw_set_lighting", {N(0)}), "");
}

}  // namespace
