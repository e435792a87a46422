// The draw builtins as game code calls them: how each reads its outline
// argument, the clear colours, screen pixels with and without alpha, paths,
// surfaces and the messages for missing assets, and the pipeline switches.
#include "DrawTestUtil.h"
#include "FontTestUtil.h"

#include "core/GameRules.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Surface.h"
#include "graphics/Text.h"
#include "graphics/TextBuiltins.h"
#include "graphics/WindowViews.h"
#include "sprites/SpriteDraw.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/SpriteDrawBuiltins.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

namespace {
namespace draw_builtins_test {

using testsupport::CallBuiltin;
using testsupport::ErrorOf;

// Wraps a number as a script real value, which keeps the argument lists short.
RValue R(double d) { return RValue_Real(d); }

// Adds builtin calling to the recording fixture: builtins are invoked by name through CallBuiltin,
// and their real results come back as doubles.
class DrawBuiltinsTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        int id = -1;
        // The builtin tables are registered only if draw_clear is not found yet, so running
        // several tests in one process does not register them again.
        if (!Function_Find("draw_clear", &id)) {
            InitDrawSwitchFunctions();
            InitDrawStateFunctions();
            InitDrawShapeFunctions();
            InitDrawSurfaceFunctions();
            InitDrawSurfaceTiledFunctions();
            InitSkeletonBlendFunctions();
            InitSwfFunctions();
        }
    }
    double Call(const char* name, std::vector<RValue> args)
    {
        RValue r = CallBuiltin(name, std::move(args));
        // A result that is not a real becomes -12345, a value none of the expected answers use, so
        // a wrong result kind fails the comparison.
        const double v = r.Kind() == KIND_REAL ? r.val : -12345.0;
        // The result is freed before returning because only its number is kept.
        RValue_Free(&r);
        return v;
    }
    // The primitive kind of the first draw of what was just drawn.
    int32_t FirstKind()
    {
        const auto draws = Flushed();
        // An empty flush yields 0, which is no outline kind, so a call that drew nothing counts as
        // not outlined.
        return draws.empty() ? 0 : draws[0].call.kind;
    }
};

TEST_F(DrawBuiltinsTest, OutlineArgumentsReadAsBooleansOrAsFloatsAboveZero)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        bool outline;
    };
    const int32_t kOutline = PRIM_LINESTRIP;
    // The last argument of each case is the outline flag. The expected answer shows which builtin
    // reads it as a Boolean (true only above 0.5) and which takes any float above 0.
    const Case cases[] = {
        // The Boolean fetcher needs more than 0.5.
        {"draw_rectangle", {R(0), R(0), R(10), R(10), R(0.3)}, false},
        {"draw_rectangle", {R(0), R(0), R(10), R(10), R(0.6)}, true},
        {"draw_roundrect", {R(0), R(0), R(10), R(10), R(0.3)}, false},
        // These take any positive float.
        {"draw_roundrect_ext", {R(0), R(0), R(10), R(10), R(4), R(4), R(0.3)}, true},
        {"draw_roundrect_ext", {R(0), R(0), R(10), R(10), R(4), R(4), R(0)}, false},
        {"draw_triangle", {R(0), R(0), R(10), R(0), R(0), R(10), R(0.3)}, true},
        {"draw_triangle", {R(0), R(0), R(10), R(0), R(0), R(10), R(-1)}, false},
        {"draw_triangle_colour", {R(0), R(0), R(10), R(0), R(0), R(10), R(1), R(2), R(3), R(0.3)}, false},
    };
    for (const Case& k : cases) {
        Call(k.name, k.args);
        const int32_t kind = FirstKind();
        // Either line kind counts as an outline, since the check only tells outlines from fills.
        EXPECT_EQ(kind == kOutline || kind == PRIM_LINELIST, k.outline) << k.name << " " << k.args.back().val;
    }
}

TEST_F(DrawBuiltinsTest, ClearsAndScreenPixels)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        uint32_t pixel;
    };
    // Each case names a clear and the pixel read back at (3, 4), with alpha in the top byte:
    // draw_clear 255 gives 0xFF0000FF, and an alpha of 0.5 gives 0x7F.
    const Case cases[] = {
        {"draw_clear", {R(255)}, 0xFF0000FFu},
        {"draw_clear", {R(0x123456)}, 0xFF123456u},
        {"draw_clear_alpha", {R(255), R(0.5)}, 0x7F0000FFu},
        {"draw_clear_alpha", {R(0xFF00), R(0)}, 0x0000FF00u},
    };
    for (const Case& k : cases) {
        Call(k.name, k.args);
        EXPECT_EQ(uint32_t(Call("draw_getpixel_ext", {R(3), R(4)})), k.pixel) << k.name;
        // draw_getpixel reads the same pixel with the alpha byte masked off.
        EXPECT_EQ(uint32_t(Call("draw_getpixel", {R(3), R(4)})), k.pixel & 0xFFFFFFu) << k.name;
    }
    // An opaque red pixel reads 255 without alpha and 4278190335 with it.
    Call("draw_clear", {R(255)});
    EXPECT_EQ(Call("draw_getpixel", {R(0), R(0)}), 255.0);
    // 4278190335 is 0xFF0000FF, the red value with an opaque alpha byte on top.
    EXPECT_EQ(Call("draw_getpixel_ext", {R(0), R(0)}), 4278190335.0);
    // Outside the screen: 0.
    EXPECT_EQ(Call("draw_getpixel_ext", {R(-5), R(0)}), 0.0);
    // kWidth is one past the last column, so both sides of the screen are checked.
    EXPECT_EQ(Call("draw_getpixel_ext", {R(kWidth), R(0)}), 0.0);
}

TEST_F(DrawBuiltinsTest, PixelsAreReadThroughTheViewBeingDrawn)
{
    Call("draw_clear", {R(0)});
    // One texel at back-buffer position (7, 9) is written directly, without drawing, so every read
    // below can be told apart from the black clear.
    GR_D3D_WriteTexturePixels(reinterpret_cast<const uint8_t*>("\x11\x22\x33\xFF"), g_D3DTextureState.backBuffer, 7, 9,
                              1, 1);
    // Without views a position is its own pixel, rounded; a coordinate no
    // whole number holds counts as 0.
    EXPECT_EQ(uint32_t(Call("draw_getpixel_ext", {R(6.6), R(9.4)})), 0xFF332211u);
    // Both 1e30 and NaN count as 0, so this reads the black pixel at (0, 0).
    EXPECT_EQ(uint32_t(Call("draw_getpixel_ext", {R(1e30), R(std::nan(""))})), 0xFF000000u);
    // View 0 (the one being drawn outside view drawing) shows the room from
    // (100, 200) at half size from window (7, 9) on, through its rectangle
    // as the older rules have it.
    const bool newer = g_NewerRules;
    g_NewerRules = false;
    // The view maps a 64x48 room area starting at (100, 200) onto a 32x24 port at window (7, 9).
    // Room (100, 200) therefore lands on the written texel, and room (102, 202) lands on window
    // (8, 10), which is still black.
    WindowViewPort_Set(0, 7, 9, 32, 24, 100, 200, 64, 48, 0, -1, -1);
    EXPECT_EQ(uint32_t(Call("draw_getpixel_ext", {R(100), R(200)})), 0xFF332211u);
    // 0.8 room units are 0.4 window pixels, which still rounds to (7, 9).
    EXPECT_EQ(uint32_t(Call("draw_getpixel", {R(100.8), R(200.8)})), 0x332211u);
    EXPECT_EQ(uint32_t(Call("draw_getpixel_ext", {R(102), R(202)})), 0xFF000000u);
    // The room's own (7, 9) lies left of the view: off the screen.
    EXPECT_EQ(Call("draw_getpixel_ext", {R(7), R(9)}), 0.0);
    // Resetting the view ports undoes the view set above for later tests.
    WindowViewPorts_Init();
    g_NewerRules = newer;
}

TEST_F(DrawBuiltinsTest, LineStripsDrawInTheDrawColour)
{
    float xy[6];
    for (int32_t k = 0; k < 3; ++k) {
        xy[2 * k] = 100.0f + float(k) * 10.0f;
        xy[2 * k + 1] = 5.0f;
    }
    // A count of zero draws nothing, so the flush is empty.
    Draw_LineStrip(xy, 0);
    EXPECT_TRUE(Flushed().empty());
    Draw_SetColour(0x00FF00);
    // The draw colour set before is used with full alpha, so 0x00FF00 gives 0xFF00FF00.
    Draw_LineStrip(xy, 3);
    const auto draws = Flushed();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call.kind, PRIM_LINESTRIP);
    const std::vector<EmittedVertex> v = VerticesOf(draws[0]);
    ASSERT_EQ(v.size(), 3u);
    // The third point is 100 + 2 × 10 = 120.
    EXPECT_FLOAT_EQ(v[2].x, 120.0f);
    EXPECT_EQ(v[1].colour, 0xFF00FF00u);
}

TEST_F(DrawBuiltinsTest, MissingSurfacesAreReportedOnceAndTiledFormsNeedARoom)
{
    const char* kMissing = "Trying to use non-existing surface.";
    // Both plain forms report a missing surface with the same message.
    for (const char* name : {"draw_surface", "draw_surface_part"})
        EXPECT_EQ(ErrorOf([&] { Call(name, {R(99), R(0), R(0), R(1), R(1), R(0), R(0)}); }), kMissing) << name;
    // No room runs: the tiled forms do nothing, not even the check.
    EXPECT_EQ(ErrorOf([&] { Call("draw_surface_tiled", {R(99), R(0), R(0)}); }), "");
    // With a 64x48 room current, the tiled form now reaches the surface check; the room pointer is
    // cleared afterwards because the room is a local.
    CRoom room;
    room.width = 64;
    room.height = 48;
    g_World.room = &room;
    EXPECT_EQ(ErrorOf([&] { Call("draw_surface_tiled", {R(99), R(0), R(0)}); }), kMissing);
    g_World.room = nullptr;
}

TEST_F(DrawBuiltinsTest, SwitchesAndTheirAnswers)
{
    // The skeleton blend switch answers -1 whatever it sets, while its getter reports the value
    // that was set.
    EXPECT_EQ(Call("draw_enable_skeleton_blendmodes", {R(0)}), -1.0);
    EXPECT_EQ(Call("draw_get_enable_skeleton_blendmodes", {}), 0.0);
    EXPECT_EQ(Call("draw_enable_skeleton_blendmodes", {R(1)}), -1.0);
    EXPECT_EQ(Call("draw_get_enable_skeleton_blendmodes", {}), 1.0);
    EXPECT_EQ(Call("display_set_windows_alternate_sync", {R(1)}), 0.0);
    Call("draw_set_swf_aa_level", {R(2)});
    // A level of 2 reads back as 1 and -1 reads back as 0, so the stored level stays within 0 to
    // 1.
    EXPECT_EQ(Call("draw_get_swf_aa_level", {}), 1.0);
    Call("draw_set_swf_aa_level", {R(-1)});
    EXPECT_EQ(Call("draw_get_swf_aa_level", {}), 0.0);
    Call("draw_enable_drawevent", {R(0)});
    EXPECT_FALSE(g_DrawBuiltinsState.autoDrawEvent);
    Call("draw_enable_drawevent", {R(1)});
    EXPECT_TRUE(g_DrawBuiltinsState.autoDrawEvent);
    // 0x1FF8000 reads back as 0xFF8000, so only the low 24 colour bits are kept.
    Call("draw_set_colour", {R(double(0x1FF8000))});
    EXPECT_EQ(Call("draw_get_colour", {}), double(0xFF8000));
    Call("draw_set_alpha", {R(0.5)});
    // Alpha 0.5 reads back as 127 / 255, hence the tolerance rather than an exact 0.5.
    EXPECT_NEAR(Call("draw_get_alpha", {}), 127.0 / 255.0, 1e-6);
}

TEST_F(DrawBuiltinsTest, TextStateBuiltinsKeepOnlyKnownValues)
{
    int id = -1;
    // The text builtins are registered on first use, as the other tables are in SetUp.
    if (!Function_Find("draw_set_halign", &id)) InitTextFunctions();
    // Each case is a setter, the value passed and what the getter then reads: halign 3 is not a
    // known alignment and reads 0, and font 4 reads -1.
    for (const auto& [set, value, kept] :
         {std::tuple{"draw_set_halign", 2.0, 2.0}, std::tuple{"draw_set_halign", 3.0, 0.0},
          std::tuple{"draw_set_valign", 1.0, 1.0}, std::tuple{"draw_set_font", 4.0, -1.0}}) {
        Call(set, {R(value)});
        // The getter's name is the setter's with its first 9 characters, "draw_set_", replaced by
        // "draw_get_".
        const std::string get = std::string("draw_get_") + (set + 9);
        EXPECT_EQ(Call(get.c_str(), {}), kept) << set << " " << value;
    }
    Text_Shutdown();
}

}  // namespace draw_builtins_test
}  // namespace

// ---------------------------------------------------------------- sprites

namespace {
namespace draw_builtins_test {


// Adds a sprite page and a calling instance. The page is a 128x64 all-white texture, and the
// instance stands at (40, 30) with sprite 0 and image index 2.7, which the frame tests read.
class DrawSpriteBuiltinsTest : public DrawBuiltinsTest {
protected:
    void SetUp() override
    {
        DrawBuiltinsTest::SetUp();
        std::vector<uint32_t> texels(128 * 64, 0xFFFFFFFFu);
        page = GR_Texture_Create(128, 64, texels.data(), 128 * 64 * 4);
        int id = -1;
        // The sprite builtins are registered on first use, like the other tables.
        if (!Function_Find("draw_sprite", &id)) InitDrawSpriteFunctions();
        self = new CInstance(40, 30, 300001, -1, false);
        self->image_index = 2.7f;
        self->sprite_index = 0;
    }
    void TearDown() override
    {
        // The instance is deleted and all sprites freed before the base teardown, so each test
        // starts without sprites.
        delete self;
        Sprite_FreeAll();
        DrawBuiltinsTest::TearDown();
    }
    double CallAsSelf(const char* name, std::vector<RValue> args)
    {
        // Passes self as the calling instance, which frame -1 and draw_self depend on.
        RValue r = CallBuiltin(name, std::move(args), self);
        const double v = r.Kind() == KIND_REAL ? r.val : -12345.0;
        RValue_Free(&r);
        return v;
    }
    // The frame the drawn quad shows (frame i's image is at u = 16 i / 128).
    int32_t FrameDrawn()
    {
        // Frame i starts at u = 16 i / 128, so the smallest u times 128 / 16 gives the frame:
        // frame 3 has u 0.375, and 0.375 × 8 = 3. With no vertices the answer is -1.
        const std::vector<EmittedVertex> v = AllVertices();
        if (v.empty()) return -1;
        float u = 1e9f;
        for (const EmittedVertex& e : v)
            u = std::min(u, e.u);
        return int32_t(std::lround(u * 128.0f / 16.0f));
    }
    int32_t page = -1;
    // The loaded sprite's data, held for the length of each test.
    std::vector<uint8_t> image;
    // The calling instance.
    CInstance* self = nullptr;
};

TEST_F(DrawSpriteBuiltinsTest, NegativeFramesAreTheCallersImageIndexExceptForPos)
{
    image = fonttest::LoadGlyphSprite(page);
    // A frame of -1 takes the caller's image index, 2.7, rounded down to 2.
    CallAsSelf("draw_sprite", {R(0), R(-1), R(0), R(0)});
    EXPECT_EQ(FrameDrawn(), 2);  // image index 2.7, rounded down
    CallAsSelf("draw_sprite_ext", {R(0), R(-1), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(FrameDrawn(), 2);
    CallAsSelf("draw_sprite", {R(0), R(3), R(0), R(0)});
    EXPECT_EQ(FrameDrawn(), 3);
    // The four-corner form passes -1 on: the sprite's last frame.
    CallAsSelf("draw_sprite_pos", {R(0), R(-1), R(0), R(0), R(10), R(0), R(10), R(10), R(0), R(10), R(1)});
    EXPECT_EQ(FrameDrawn(), 4);
    // draw_self: the instance's own sprite, frame and place.
    CallAsSelf("draw_self", {});
    const std::vector<EmittedVertex> v = AllVertices();
    // One quad as two triangles gives 6 vertices; x 42 is the instance's 40 plus the image's trim
    // of 2.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 42.0f);  // x 40, the image trimmed 2 in
    EXPECT_FLOAT_EQ(v[0].y, 30.0f);
}

TEST_F(DrawSpriteBuiltinsTest, MissingSpritesAreReportedAndNothingIsDrawn)
{
    image = fonttest::LoadGlyphSprite(page);
    const char* kMissing = "Trying to draw non-existing sprite.";
    // Sprite 5 is unknown, -1 names no sprite, and index 7 set on the instance is unknown to
    // draw_self, so all three give the same message.
    EXPECT_EQ(ErrorOf([&] { CallAsSelf("draw_sprite", {R(5), R(0), R(0), R(0)}); }), kMissing);
    EXPECT_EQ(ErrorOf([&] {
                  CallAsSelf("draw_sprite_pos", {R(-1), R(0), R(0), R(0), R(1), R(0), R(1), R(1), R(0), R(1), R(1)});
              }),
              kMissing);
    self->sprite_index = 7;
    EXPECT_EQ(ErrorOf([&] { CallAsSelf("draw_self", {}); }), kMissing);
    // The direct entry point uses its own message, which names the sprite and ends in a newline.
    EXPECT_EQ(ErrorOf([&] { Direct_draw_sprite(self, 9, 0, 0, 0); }), "Unable to render sprite 9\n");
    // None of the failed calls leaves a vertex behind.
    EXPECT_TRUE(AllVertices().empty());
    // Without a room the tiled form does nothing, not even the check.
    EXPECT_EQ(ErrorOf([&] { CallAsSelf("draw_sprite_tiled", {R(5), R(0), R(0), R(0)}); }), "");
}

TEST_F(DrawSpriteBuiltinsTest, PartGeneralAndPosFormsRefuseVectorAndSkeletonSprites)
{
    struct Form {
        const char* name;
        std::vector<RValue> args;
    };
    // Each form gets arguments that are valid for a bitmap sprite, so only the sprite kind can
    // cause the error.
    const std::vector<Form> forms = {
        {"draw_sprite_part", {R(0), R(0), R(0), R(0), R(4), R(4), R(0), R(0)}},
        {"draw_sprite_part_ext", {R(0), R(0), R(0), R(0), R(4), R(4), R(0), R(0), R(1), R(1), R(0), R(1)}},
        {"draw_sprite_general",
         {R(0), R(0), R(0), R(0), R(4), R(4), R(0), R(0), R(1), R(1), R(0), R(0), R(0), R(0), R(0), R(1)}},
        {"draw_sprite_pos", {R(0), R(0), R(0), R(0), R(1), R(0), R(1), R(1), R(0), R(1), R(1)}},
    };
    // Kind 1 loads a vector sprite and kind 2 a skeleton sprite; the sprites are freed first so
    // that each load replaces the previous one.
    for (const auto& [kind, what] : {std::pair{1, "vector sprites"}, std::pair{2, "skeleton based sprites"}}) {
        Sprite_FreeAll();
        image = fonttest::LoadGlyphSprite(page, kind);
        for (const Form& f : forms)
            EXPECT_EQ(ErrorOf([&] { CallAsSelf(f.name, f.args); }),
                      std::string(f.name) + ": not supported for " + what);
    }
}

}  // namespace draw_builtins_test
}  // namespace
