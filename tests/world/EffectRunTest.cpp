// Filters and effects in running games: layers get their effects at game
// start, filters change the pixels of their layer or of everything below it,
// feed their shader's uniforms, and script effects receive their events.
#include "BuiltinValues.h"
#include "EffectFixtures.h"
#include "support/RuntimeErrorCapture.h"
#include "support/SurfacePixel.h"

#include "core/GC.h"
#include "core/ScriptRef.h"
#include "graphics/RenderTarget.h"
#include "graphics/Surface.h"
#include "sprites/Sprite.h"
#include "world/PerformEvent.h"
#include "world/Effects.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace effect_run_test {

using datafile::RoomLayerRecord;
using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;
using namespace effecttest;

// Reads a pixel of the application surface as 0xAABBGGRR, red in the low byte like kRed.
uint32_t Pixel(int32_t x, int32_t y) { return kiln::test::SurfacePixel(g_SurfaceState.applicationSurface, x, y); }

// Red fills x 0..15, green x 32..47, over a black room.
HarnessGame TwoColourGame(std::vector<RoomLayerRecord> layers)
{
    HarnessRoom room;
    room.width = 64;
    room.height = 48;
    room.layers = std::move(layers);
    // oRed stands on the first layer and oGreen on the last, so the layer list decides what lies
    // between them.
    room.instances = {{.object = 0, .layer = 0}, {.object = 1, .layer = int32_t(room.layers.size() - 1)}};
    room.edit = [](datafile::RoomRecord& r) { r.colour = 0x000000; };
    HarnessGame game;
    game.header.windowWidth = 64;
    game.header.windowHeight = 48;
    game.rooms = {room};
    // Each object's Draw event runs script 0 or 1, and SetDrawers supplies both.
    game.objects = {kiln::test::Object("oRed", {On(kEventDraw, 0, 0)}),
                    kiln::test::Object("oGreen", {On(kEventDraw, 0, 1)})};
    // Only the shader is written, no description. A layer effect "inv" thus gets a made-up filter
    // whose target is "inv_shader".
    game.chunks = [](datafile::DataFile& df) { WriteFilterShaders(df, {"inv_shader"}); };
    return game;
}

void SetDrawers(RunHarness& run)
{
    // Draw colours are 24-bit with red in the low byte: 0x0000FF is red and 0x00FF00 is green.
    run.Set(0, [](CInstance* self, CInstance*) { FillRect(self, 0x0000FF, 0, 0, 15, 47); });
    run.Set(1, [](CInstance* self, CInstance*) { FillRect(self, 0x00FF00, 32, 0, 47, 47); });
}

// The green layer carries the filter; one step run.
bool StartGreenFiltered(RunHarness& run)
{
    SetDrawers(run);
    // Green at depth 100 draws after red at 200, and its filter inverts only its own layer. Green
    // 0,255,0 becomes 255,0,255, which is kMagenta.
    RoomLayerRecord green = Layer("Green", 2, 100);
    green.effectType = "inv";
    static HarnessGame game;
    game = TwoColourGame({Layer("Red", 1, 200), green});
    if (!run.Start(game)) return false;
    run.Step(1);
    return true;
}

TEST(EffectRunTest, ASingleLayerFilterChangesOnlyItsLayerAndAWholeTargetOneEverythingBelow)
{
    {
        RunHarness run;
        ASSERT_TRUE(StartGreenFiltered(run));
        EXPECT_EQ(Pixel(8, 8), kRed);
        EXPECT_EQ(Pixel(20, 8), kBlack) << "the layer's empty pixels composite as nothing";
        EXPECT_EQ(Pixel(40, 8), kMagenta);
        EXPECT_EQ(Pixel(56, 40), kBlack);
    }
    {
        // An effect layer between them filters what lies below it.
        RunHarness run;
        SetDrawers(run);
        // The effect layer at depth 150 lies between red (200) and green (100). Red 255,0,0 below
        // it inverts to 0,255,255, which is kCyan, and the black room inverts to white.
        RoomLayerRecord fx = Layer("Fx", 3, 150, RoomLayerRecord::EFFECT);
        fx.effectType = "inv";
        const HarnessGame game = TwoColourGame({Layer("Red", 1, 200), fx, Layer("Green", 2, 100)});
        ASSERT_TRUE(run.Start(game));
        run.Step(1);
        EXPECT_EQ(Pixel(8, 8), kCyan);
        EXPECT_EQ(Pixel(20, 8), kWhite) << "the room's colour below is filtered too";
        EXPECT_EQ(Pixel(40, 8), kGreen) << "drawn after the filter";
        EXPECT_EQ(TempSurfacePool_Count(), 1) << "one pooled copy";
    }
}

TEST(EffectRunTest, ADisabledFilterDrawsNothingFromTheNextStepOn)
{
    RunHarness run;
    ASSERT_TRUE(StartGreenFiltered(run));
    ASSERT_EQ(Pixel(40, 8), kMagenta);
    // Turning the effect off changes the reported state at once, but effectActive, which drawing
    // reads, keeps its value until the next step.
    RValue off = testsupport::CallBuiltin("layer_enable_fx", {RValue_Real(2), RValue_Real(0)});
    RValue_Free(&off);
    RValue enabled = testsupport::CallBuiltin("layer_fx_is_enabled", {RValue_Real(2)});
    EXPECT_EQ(enabled.val, 0.0);
    EXPECT_TRUE(CLayerManager::GetLayerFromID(g_World.room, 2)->effectActive) << "drawing sees it from the next step";
    run.Step(1);
    EXPECT_EQ(Pixel(40, 8), kGreen);
}

TEST(EffectRunTest, FiltersFeedTheirUniformsAndParameters)
{
    // A single-layer filter on an instance layer must set the premultiply uniform to 1. A
    // whole-target filter on an effect layer must set it to 0.
    struct Case {
        bool singleLayer;
        float preMultiply;
    } cases[] = {{true, 1.0f}, {false, 0.0f}};
    for (const Case& c : cases) {
        RunHarness run;
        RoomLayerRecord layer = Layer("Filtered", 4, 100, c.singleLayer ? RoomLayerRecord::INSTANCES
                                                                        : RoomLayerRecord::EFFECT);
        layer.effectType = "inv";
        // The layer's own parameter record gives "amount" the text "0.25", which must win over the
        // description's default of 1.
        layer.effectParams = {{datafile::LayerEffectParamRecord::REAL, "amount", "0.25"}};
        HarnessRoom room;
        room.width = 1280;
        room.height = 720;
        room.layers = {layer};
        // A single 1280×720 view at 5,7, which the camera offset uniform must carry.
        room.edit = [](datafile::RoomRecord& r) {
            r.viewsEnabled = true;
            datafile::RoomViewRecord view;
            view.visible = true;
            view.xview = 5;
            view.yview = 7;
            view.wview = view.wport = 1280;
            view.hview = view.hport = 720;
            r.views = {view};
        };
        HarnessGame game;
        game.header.windowWidth = 1280;
        game.header.windowHeight = 720;
        game.rooms = {room};
        game.chunks = [](datafile::DataFile& df) {
            WriteFilterShaders(df, {"inv_shader"});
            datafile::WriteEffects(df, {{"inv", R"({"name": "inv", "type": "filter", "parameters": [)"
                                                R"({"name": "amount", "type": "float", "elements": 1, "default": 1}]})"}});
        };
        ASSERT_TRUE(run.Start(game));
        // The application surface takes the size whatever the display's.
        RValue resized = testsupport::CallBuiltin(
            "surface_resize", {RValue_Real(g_SurfaceState.applicationSurface), RValue_Real(1280), RValue_Real(720)});
        RValue_Free(&resized);
        // Several steps pass so that the host's elapsed time is above zero.
        run.Step(3);
        EXPECT_EQ(UniformFloats("inv_shader", kOffsetDimensions, 2), (std::vector<float>{1280, 720}));
        // The texel size is the reciprocal of the surface size: 1/1280 by 1/720.
        EXPECT_EQ(UniformFloats("inv_shader", kOffsetTexel, 2), (std::vector<float>{1.0f / 1280, 1.0f / 720}));
        EXPECT_EQ(UniformFloats("inv_shader", kOffsetCamera, 2), (std::vector<float>{5, 7}));
        EXPECT_EQ(UniformFloats("inv_shader", kOffsetPreMultiply, 1), std::vector<float>{c.preMultiply});
        EXPECT_EQ(UniformFloats("inv_shader", kOffsetAmount, 1), std::vector<float>{0.25f});
        // Seconds since the first step.
        const CLayer* filtered = CLayerManager::GetLayerFromID(g_World.room, 4);
        const auto* host = static_cast<const FilterHost*>(EffectInstance_GetHost(filtered->effect));
        ASSERT_NE(host, nullptr);
        EXPECT_GT(host->elapsed, 0);
        // elapsed is in microseconds, and the uniform holds seconds as a float. Reading two floats
        // from the vTime offset takes vTime and pTime (offset 4), so both must hold the same
        // seconds.
        const float seconds = float(double(host->elapsed) / 1e6);
        EXPECT_EQ(UniformFloats("inv_shader", kOffsetVTime, 2), (std::vector<float>{seconds, seconds}));
    }
}

// ---------------------------------------------------------------- script effects

std::vector<std::string> s_calls;
// Each struct WaveConstructor built. Record flags a call whose self is not among them.
std::vector<VTObjectBase*> s_hosts;  // the structs the constructor made

// One native per event name. The name is a template argument, so each instantiation is a separate
// handler, and it records the name, the first argument as an int when there is one, and whether
// self is a known struct.
template <const char* Name>
KILN_BUILTIN(Record)
{
    std::string call = Name;
    if (argc > 0) call += " " + std::to_string(RValue_ToInt32(&args[0]));
    if (std::find(s_hosts.begin(), s_hosts.end(), AsObject(self)) == s_hosts.end()) call += " (another self)";
    s_calls.push_back(call);
}

// Namespace-scope char arrays, so they can be used as template arguments to Record.
constexpr char kStep[] = "step", kBegin[] = "layer_begin", kEnd[] = "layer_end", kRoomStart[] = "room_start",
               kRoomEnd[] = "room_end", kCleanup[] = "cleanup";

// The constructor of "_effect_wave": its struct gets a method per event.
KILN_BUILTIN(WaveConstructor)
{
    // self is the struct being constructed. It is remembered and given a method for each of the
    // six events, each an instantiation of Record.
    VTObjectBase* s = AsObject(self);
    s_hosts.push_back(s);
    const struct {
        const char* name;
        BuiltinHandler handler;
    } methods[] = {{kStep, Record<kStep>},           {kBegin, Record<kBegin>},      {kEnd, Record<kEnd>},
                   {kRoomStart, Record<kRoomStart>}, {kRoomEnd, Record<kRoomEnd>}, {kCleanup, Record<kCleanup>}};
    for (const auto& m : methods)
        s->AddObject(m.name, JS_CreateNativeFunction(m.handler, 0), MEMBER_FLAGS_ASSIGNED);
}

// A game whose constructor script "_effect_wave" is the native above, held
// by the global of its name as a compiled game's constructors are.
HarnessGame ScriptEffectGame(std::vector<RoomLayerRecord> layers)
{
    HarnessRoom room;
    room.width = 32;
    room.height = 32;
    room.layers = std::move(layers);
    // Only oDrawn stands in the room, on the first layer. The second, empty room exists for
    // room_goto later.
    room.instances = {{.object = 0, .layer = 0}};
    HarnessGame game;
    game.header.windowWidth = 32;
    game.header.windowHeight = 32;
    game.rooms = {room, HarnessRoom{}};
    game.objects = {kiln::test::Object("oDrawn", {On(kEventDraw, 0, 0)})};
    game.globalScripts = {1};
    game.chunks = [](datafile::DataFile& df) {
        datafile::WriteScripts(df, {datafile::ScriptRecord{"_effect_wave", 2, true}});
    };
    return game;
}

// Run as script 1, a global script. It puts a native marked as a constructor on the global struct
// under "_effect_wave".
void DefineWave(CInstance*, CInstance*)
{
    CScriptRef* constructor = JS_CreateNativeFunction(WaveConstructor, 0);
    constructor->flags |= OBJFLAG_CONSTRUCTOR;
    g_GlobalStruct->AddObject("_effect_wave", constructor, MEMBER_FLAGS_ASSIGNED);
}

// Counts exact matches only, so "layer_begin 6" and "layer_begin 7" are counted apart.
int Count(const std::string& call) { return int(std::count(s_calls.begin(), s_calls.end(), call)); }

TEST(EffectRunTest, AScriptEffectLayerGetsItsStructsEventsOncePerStepOnEveryLayerItIsOn)
{
    s_calls.clear();
    s_hosts.clear();
    RunHarness run;
    run.Set(0, [](CInstance*, CInstance*) {});
    run.Set(1, DefineWave);
    // The layer named "effect_wave" gets the "_effect_wave" effect. "Plain" starts without one.
    const HarnessGame game = ScriptEffectGame({Layer("effect_wave", 6, 100), Layer("Plain", 7, 200)});
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    EXPECT_EQ(Count("room_start"), 1);
    EXPECT_EQ(Count("step"), 1);
    // layer_begin may come more than once a step, but each must be paired with a layer_end for the
    // same layer id.
    EXPECT_GE(Count("layer_begin 6"), 1);
    EXPECT_EQ(Count("layer_begin 6"), Count("layer_end 6"));
    for (const std::string& call : s_calls)
        EXPECT_EQ(call.find("another"), std::string::npos) << call;

    // The same instance on a second layer is still stepped once a step.
    RValue effect = testsupport::CallBuiltin("layer_get_fx", {RValue_Real(6)});
    ASSERT_TRUE(EffectInstance_IsValue(effect));
    RValue set = testsupport::CallBuiltin("layer_set_fx", {RValue_Real(7), effect});
    RValue_Free(&set);
    RValue_Free(&effect);
    s_calls.clear();
    run.Step(2);
    // Two steps give exactly two "step" calls even though the instance sits on layers 6 and 7.
    EXPECT_EQ(Count("step"), 2);
    EXPECT_GE(Count("layer_begin 7"), 1) << "the second layer's drawing calls it with its own id";

    // Made by name and dropped, the struct's dispose runs its cleanup.
    s_calls.clear();
    // A third instance, held by nothing once freed. Collecting must run its struct's cleanup
    // exactly once.
    RValue made = builtinvalues::Call("fx_create", {builtinvalues::Text("_effect_wave")});
    ASSERT_TRUE(EffectInstance_IsValue(made));
    RValue_Free(&made);
    // The run's own loop is running here: nothing but the runner sets the flag.
    GC_CollectAll();
    EXPECT_EQ(Count("cleanup"), 1);

    RValue go = testsupport::CallBuiltin("room_goto", {RValue_Real(1)});
    RValue_Free(&go);
    run.Step(1);
    // Leaving the room ends the effect once per layer carrying it: layers 6 and 7 give two calls.
    EXPECT_EQ(Count("room_end"), 2) << "once for each layer that carries it";
}

TEST(EffectRunTest, FilterLayerNamesFindTheirDescriptionByTheUnderscoredName)
{
    // The description for layer "filter_W" is looked up as "_filter_W": first in the chunk, then
    // in the global "_filter_W_info", else made up. The "amount" default tells which source was
    // used: 3, 2, or none (-1).
    struct Case {
        const char* what;
        bool feds;
        bool global;
        std::string shader;
        const char* line;
    } cases[] = {
        {"from the chunk", true, true, "fx_inv_shader", nullptr},
        {"from the global", false, true, "fx_inv_shader", "Info string found for filter/effect \"_filter_W\":\n"},
        {"made up", false, false, "_filter_W_shader", nullptr},
    };
    for (const Case& c : cases) {
        RunHarness run;
        run.Set(0, [](CInstance*, CInstance*) {});
        // Script 1 stores the description text as a global string. It only runs in the cases that
        // list it as a global script.
        run.Set(1, [](CInstance*, CInstance*) {
            g_GlobalStruct->AddString("_filter_W_info",
                                      R"({"name": "fx_inv", "type": "filter", "parameters": [)"
                                      R"({"name": "amount", "type": "float", "elements": 1, "default": 2}]})",
                                      MEMBER_FLAGS_ASSIGNED);
        });
        HarnessRoom room;
        room.layers = {Layer("filter_W", 9, 0)};
        HarnessGame game;
        game.rooms = {room};
        if (c.global) game.globalScripts = {1};
        const bool feds = c.feds;
        game.chunks = [feds](datafile::DataFile& df) {
            // Both shaders exist, so the described target "fx_inv_shader" and the made-up
            // "_filter_W_shader" can each be found.
            WriteFilterShaders(df, {"fx_inv_shader", "_filter_W_shader"});
            if (feds)
                datafile::WriteEffects(df, {{"_filter_W", R"({"name": "fx_inv", "type": "filter", "parameters": [)"
                                                          R"({"name": "amount", "type": "float", "elements": 1,)"
                                                          R"( "default": 3}]})"}});
        };
        ASSERT_TRUE(run.Start(game)) << c.what;
        run.Step(1);
        const CLayer* layer = CLayerManager::GetLayerFromID(g_World.room, 9);
        ASSERT_TRUE(EffectInstance_IsValue(layer->effect)) << c.what;
        const auto* host = static_cast<const FilterHost*>(EffectInstance_GetHost(layer->effect));
        EXPECT_EQ(host->shader->name, c.shader) << c.what;
        if (c.line != nullptr) {
            EXPECT_TRUE(run.Console().debug.Contains(c.line)) << c.what;
        }
        RValue amount = builtinvalues::Call("fx_get_parameter", {layer->effect, builtinvalues::Text("amount")});
        // In the first case the chunk and the global both exist, and the chunk's 3 wins.
        EXPECT_EQ(amount.val, c.feds ? 3.0 : c.global ? 2.0 : -1.0) << c.what;
    }
}

}  // namespace effect_run_test
}  // namespace

namespace {
namespace effect_run_test {

TEST(EffectRunTest, PooledSurfacesAreReusedTheNextFrameAndFreedAfterTwoIdleSteps)
{
    RunHarness run;
    HarnessGame game;
    game.rooms = {HarnessRoom{}};
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    // The harness starts with no pooled surfaces, and each Acquire of a size in use makes a new
    // one.
    const int32_t surface = TempSurfacePool_Acquire(16, 16);
    ASSERT_TRUE(Surface_Exists(surface));
    EXPECT_NE(TempSurfacePool_Acquire(16, 16), surface) << "in use: another is made";
    TempSurfacePool_Release(surface);
    // Each Step ages the pool. The released surface is handed back on the next acquire of the same
    // size and is not reused for 8×8.
    EffectsManager::Step(nullptr);
    EXPECT_EQ(TempSurfacePool_Acquire(16, 16), surface);
    EXPECT_NE(TempSurfacePool_Acquire(8, 8), surface) << "another size";
    TempSurfacePool_Release(surface);
    EffectsManager::Step(nullptr);
    EffectsManager::Step(nullptr);
    EXPECT_TRUE(Surface_Exists(surface));
    EffectsManager::Step(nullptr);
    // Released again and idle, it survives two steps and is freed on the third.
    EXPECT_FALSE(Surface_Exists(surface)) << "the third step after its release";
    // The second 16×16 and the 8×8 were never released, so they stay.
    EXPECT_EQ(TempSurfacePool_Count(), 2) << "the two still lent out stay";
}

}  // namespace effect_run_test
}  // namespace

namespace {
namespace effect_run_test {

TEST(EffectRunTest, SamplerParametersBindBitmapSpritesAndLeaveOtherSpritesOut)
{
    RunHarness run;
    HarnessRoom room;
    room.width = room.height = 32;
    RoomLayerRecord fx = Layer("Fx", 5, 0, RoomLayerRecord::EFFECT);
    fx.effectType = "smp";
    room.layers = {fx};
    HarnessGame game;
    game.header.windowWidth = game.header.windowHeight = 32;
    game.rooms = {room};
    game.chunks = [](datafile::DataFile& df) {
        datafile::WriteShaders(df, {shadertest::Entry("smp_shader", shadertest::MatrixStage(), SamplerStage())});
        datafile::WriteEffects(df, {{"smp", R"({"name": "smp", "type": "filter", "parameters": [)"
                                            R"({"name": "noise", "type": "sampler", "options": "repeat|filter"},)"
                                            R"({"name": "flat", "type": "sampler"},)"
                                            R"({"name": "vec", "type": "sampler"}]})"}});
    };
    ASSERT_TRUE(run.Start(game));
    // 8×4 opaque texels for the bitmap sprite.
    const std::vector<uint32_t> texels(8 * 4, 0xFF336699u);
    const int32_t bitmap = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Data(bitmap)->LoadFromPixels(texels.data(), 8, 4, 1, false, false, false, 0, 0, true));
    const int32_t vector = Sprite_AddEmpty();
    // A vector sprite sized 16×16 but with no pixels.
    Sprite_Data(vector)->kind = SPRITE_VECTOR;
    Sprite_Data(vector)->width = Sprite_Data(vector)->height = 16;
    RValue effect = testsupport::CallBuiltin("layer_get_fx", {RValue_Real(5)});
    ASSERT_TRUE(EffectInstance_IsValue(effect));
    // From SamplerStage, noise binds to texture stage 1, flat to 2, and vec to 3.
    for (const auto& [name, sprite] : {std::pair{"noise", bitmap}, {"flat", bitmap}, {"vec", vector}})
        builtinvalues::Call("fx_set_parameter", {effect, builtinvalues::Text(name), RValue_Real(sprite)});
    run.Step(1);

    EXPECT_NE(TextureStage_Get(1), nullptr);
    EXPECT_EQ(TextureStage_Get(1), TextureStage_Get(2)) << "one sprite on both";
    EXPECT_EQ(TextureStage_Get(3), nullptr) << "a vector sprite has no texture to bind";
    // The uniforms are 16 bytes a sampler from offset 96. Noise gets 8, 4 and 1/8, 1/4, and vec at
    // 96 + 32 stays zero.
    EXPECT_EQ(UniformFloats("smp_shader", kOffsetSamplerUniforms, 4), (std::vector<float>{8, 4, 1.0f / 8, 1.0f / 4}));
    EXPECT_EQ(UniformFloats("smp_shader", kOffsetSamplerUniforms + 32, 4), (std::vector<float>{0, 0, 0, 0}))
        << "the vector sprite's uniforms are left unset";
}

// A single-layer filter does nothing in the Draw event with subtype 64, which the check calls Draw
// GUI. A whole-target filter does nothing when there is no surface target.
TEST(EffectRunTest, AFilterDoesNothingOutsideTheDrawEventOrWithoutASurfaceTarget)
{
    RunHarness run;
    HarnessGame game;
    game.rooms = {HarnessRoom{}};
    game.chunks = [](datafile::DataFile& df) { WriteFilterShaders(df, {"inv_shader"}); };
    ASSERT_TRUE(run.Start(game));
    run.Step(1);
    RValue effect = builtinvalues::Call("fx_create", {builtinvalues::Text("inv")});
    ASSERT_TRUE(EffectInstance_IsValue(effect));
    auto* host = static_cast<FilterHost*>(EffectInstance_GetHost(effect));
    // Keeps the effect's object rooted while its raw host pointer is in use.
    GCRootScope keep(effect.obj);
    builtinvalues::Call("fx_set_single_layer", {effect, RValue_Real(1)});
    const int32_t depth = Surface_StackDepth();
    {
        EventStateScope gui(-1, kEventDraw, 64);
        // The application surface is pushed so that a stray push by the filter would show as depth
        // + 2.
        ASSERT_EQ(Surface_PushTarget(0, g_SurfaceState.applicationSurface), 1);
        host->LayerBegin();
        host->LayerEnd();
        EXPECT_EQ(Surface_StackDepth(), depth + 1) << "nothing pushed in Draw GUI";
        Surface_PopTarget();
    }
    {
        EventStateScope draw(-1, kEventDraw, 0);
        builtinvalues::Call("fx_set_single_layer", {effect, RValue_Real(0)});
        // No surface is the target here (-1), so LayerEnd has nothing to filter.
        ASSERT_EQ(Surface_GetTarget(), -1);
        host->LayerEnd();
        EXPECT_EQ(Surface_StackDepth(), depth);
    }
    // Neither path borrowed a surface from the pool.
    EXPECT_EQ(TempSurfacePool_Count(), 0) << "no surface was lent";
}

}  // namespace effect_run_test
}  // namespace
