// Sequence elements drawn on the real OpenGL device (SDL's offscreen
// driver), read back as pixels: the element's and the sequence's transform,
// the frame a graphic track shows, the node's colour, nested sequences,
// clip masks and wrapped text frames clipped through the stencil.
#include "SequenceBuild.h"
#include "graphics/GraphicsFixtures.h"

#include "core/GC.h"
#include "core/GameRules.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Matrix.h"
#include "graphics/Text.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "support/GCTestWorld.h"
#include "support/OffscreenPixelTest.h"
#include "world/Layer.h"
#include "world/SequenceDraw.h"
#include "world/SequenceStep.h"

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace sequence_draw_pixel_test {

using namespace seqtest;

constexpr uint32_t kClear = 0xFF402010u;  // as read back: red 0x10, green 0x20, blue 0x40
// Same byte layout as kClear: the low byte is red, then green, blue, and alpha on top. So kRed has
// its low byte at 0xFF and kBlue has its third byte at 0xFF.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// A distinct opaque colour for each frame of a many-frame sprite.
uint32_t FrameColour(int32_t frame) { return 0xFF000000u | uint32_t(20 + 20 * frame) | (uint32_t(200 - 15 * frame) << 8); }

// Each test draws into a 96 x 64 offscreen target. Screen(x, y) reads back one pixel in the layout
// above. The garbage-collected world of GCWorldTest backs the sequences and instances made here.
class SequenceDrawPixelTest : public kiln::test::OffscreenPixelTest<96, 64, gctest::GCWorldTest> {
protected:
    void SetUp() override
    {
        // Set before the base SetUp so that everything it brings up sees the newer rules. TearDown
        // puts the rules back with GameRules_Reset.
        g_NewerRules = true;
        OffscreenPixelTest::SetUp();
        if (HasFatalFailure()) return;
        // The return above skips the clear when the device could not start, leaving the failure
        // that stopped it as the test's result.
        ClearWholeScreen(kClear);
    }
    void TearDown() override
    {
        // Sequences and instances go before the sprites, and both go before the device is torn
        // down in the base TearDown.
        CSequenceManager::FreeAll();
        Sprite_FreeAll();
        OffscreenPixelTest::TearDown();
        GameRules_Reset();
    }

    // Every frame is a solid w x h block on its own texture page, with the origin at (0, 0). A
    // pixel probed inside the block therefore shows the frame's colour exactly.
    static int32_t AddSprite(int32_t w, int32_t h, const std::vector<uint32_t>& colours)
    {
        return AddSolidSprite(w, h, colours);
    }

    // Length and playback speed are in frames and frames a second. Draw evaluates with the same 30
    // that this default gives.
    CSequence* MakeSequence(float length = 60.0f, float speed = 30.0f)
    {
        CSequence* s = CSequenceManager::CreateSequence();
        s->length = length;
        s->playbackSpeed = speed;
        return s;
    }
    CSequenceBaseTrack* AddGraphic(CSequence* sequence, int32_t sprite, float frame = 0.0f, float length = 1000.0f)
    {
        CSequenceBaseTrack* track = AddTrack(sequence, TRACK_GRAPHIC);
        // AddKey returns null when the store refuses the key, so a refusal shows up here as a
        // crash rather than a silent empty track.
        AddKey<CGraphicTrackKey>(track->keyframeStore, frame, length)->spriteIndex = sprite;
        return track;
    }

    // Evaluates the sequence at the head as the step does, then draws the element.
    void Draw(CSequence* sequence, float head, float previous = -1.0f)
    {
        // The first Draw makes one instance and ties it to the element. Later Draws reuse it,
        // along with its activeTracks tree, unless a test resets `instance` to null first.
        if (instance == nullptr) {
            instance = CSequenceManager::CreateInstance();
            element->sequenceInstance = instance->id;
        }
        instance->sequence = sequence->id;
        // The instance now refers to the sequence, so the collector has to see that reference.
        GC_WriteBarrier(instance, sequence);
        instance->headPosition = head;
        // A negative `previous` means no span was crossed: the last head equals the head, so the
        // evaluation covers just that one position.
        instance->lastHeadPosition = previous < 0.0f ? head : previous;
        float world[16];
        // The tracks are evaluated against an identity world matrix. The element's own placement
        // is applied later, when the element is drawn.
        Matrix_Identity(world);
        const SequenceEvalContext cx{element, instance, 30.0, 30.0, nullptr};
        // The evaluation runs with the sequence pushed on the track path and pops it afterwards.
        // The depth check below catches any push left unbalanced, including one inside the
        // evaluation.
        TrackPath_Push(sequence);
        Sequence_EvaluateTracks(cx, sequence, &instance->activeTracks, instance, world, nullptr, sequence->firstTrack,
                                head, instance->lastHeadPosition, 1.0f, true);
        TrackPath_Pop();
        Sequence_DrawElement(nullptr, nullptr, element);
        // Both the track path and the stencil nesting must be back to zero after each draw;
        // otherwise the next draw would start nested.
        EXPECT_EQ(TrackPath_Depth(), 0);
        EXPECT_EQ(Sequence_StencilDepth(), 0);
    }

    // This clears only the screen between cases, whereas SetUp used ClearWholeScreen.
    static void ClearScreen() { GR_D3D_Clear(kClear, 1.0f, 0, 7); }
    // Pixels of the rows [top, bottom) that are not the clear colour.
    static int Drawn(int32_t top, int32_t bottom)
    {
        // Drawn counts every non-clear pixel across the full width. Any blended ink therefore
        // counts, whatever its colour.
        int n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                n += Screen(x, y) != kClear;
        return n;
    }

    // The element lives inside the fixture, and `element` points at it, so tests can set its
    // fields directly.
    CLayerSequenceElement elementStore;
    CLayerSequenceElement* element = &elementStore;
    CSequenceInstance* instance = nullptr;
};

TEST_F(SequenceDrawPixelTest, TheElementPlacesTurnsAndScalesTheSequenceAboutItsOrigin)
{
    // A 4 x 4 red square at the track's origin.
    CSequence* sequence = MakeSequence();
    AddGraphic(sequence, AddSprite(4, 4, {kRed}));
    // A probe checks one pixel against its expected colour, and each case carries its own probes.
    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    struct Case {
        const char* what;
        float x, y, xscale, yscale, angle;
        float xorigin, yorigin;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"identity", 0, 0, 1, 1, 0, 0, 0, {{1, 1, kRed}, {5, 1, kClear}}},
        {"origin (10, 5) shifts by (-10, -5)", 30, 20, 1, 1, 0, 10, 5, {{21, 16, kRed}, {31, 21, kClear}}},
        // (x, y) -> (2x, y) -> a quarter turn counter-clockwise -> +(40, 30): x 40..44, y 22..30
        {"scale (2, 1), angle 90", 40, 30, 2, 1, 90, 0, 0, {{42, 24, kRed}, {42, 29, kRed}, {42, 32, kClear}, {46, 24, kClear}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreen();
        element->x = c.x;
        element->y = c.y;
        element->xscale = c.xscale;
        element->yscale = c.yscale;
        element->angle = c.angle;
        sequence->xorigin = c.xorigin;
        sequence->yorigin = c.yorigin;
        // The world matrix is read before and after the draw. Drawing the element must leave it
        // exactly as it was, even after it has turned and scaled the sprite.
        float before[16], after[16];
        GR_GetMatrix(MATRIX_WORLD, before);
        Draw(sequence, 0.0f);
        for (const Probe& p : c.probes)
            EXPECT_EQ(Screen(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
        GR_GetMatrix(MATRIX_WORLD, after);
        EXPECT_EQ(std::vector<float>(before, before + 16), std::vector<float>(after, after + 16));
    }
}

TEST_F(SequenceDrawPixelTest, TheFrameFollowsTheSpriteSpeedOrTheNodesImageIndex)
{
    std::vector<uint32_t> five;
    for (int f = 0; f < 5; ++f)
        five.push_back(FrameColour(f));
    const int32_t fourFrames = AddSprite(4, 4, {five[0], five[1], five[2], five[3]});
    // For example, 6 frames into the key give 6 x 15 / 30 = 3 sprite frames. 10 frames in give 5,
    // and 5 mod 4 = 1.
    Sprite_Data(fourFrames)->frameSpeed = 15.0f;  // frames a second, against the sequence's 30
    const int32_t fiveFrames = AddSprite(4, 4, five);
    const int32_t single = AddSprite(4, 4, {kBlue});
    struct Case {
        const char* what;
        int32_t sprite;
        float head;
        const char* imageIndex;  // a node override, or null
        float index;
        uint32_t colour;
    };
    const Case cases[] = {
        {"6 frames into the key: 3", fourFrames, 16.0f, nullptr, 0, five[3]},
        {"10 frames in: 5, wrapped to 1", fourFrames, 20.0f, nullptr, 0, five[1]},
        {"one frame only", single, 17.0f, nullptr, 0, kBlue},
        {"image index 7.9 on 5 frames: the last", fiveFrames, 12.0f, "image_index", 7.9f, five[4]},
        {"image index -2: the first", fiveFrames, 12.0f, "image_index", -2.0f, five[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreen();
        CSequence* sequence = MakeSequence();
        // The key starts at frame 10 and lasts 20, so every head below, from 12 to 20, falls
        // inside it.
        CSequenceBaseTrack* track = AddGraphic(sequence, c.sprite, 10.0f, 20.0f);
        // A node parameter of this name overrides the frame chosen from the sprite speed. The
        // expected colours show that it is clamped to the sprite's frames rather than wrapped.
        if (c.imageIndex != nullptr) AddParameter(track, c.imageIndex, {c.index});
        Draw(sequence, c.head);
        // Near allows for small differences in the colour that is read back.
        EXPECT_TRUE(Near(Screen(1, 1), c.colour)) << std::hex << Screen(1, 1) << " for " << c.colour;
    }
}

TEST_F(SequenceDrawPixelTest, TheNodesMultiplyAndAddBothScaleTheElementsColour)
{
    CSequence* sequence = MakeSequence();
    CSequenceBaseTrack* track = AddGraphic(sequence, AddSprite(4, 4, {kWhite}));
    // The first draw only builds the active-track node. Its colours are then edited and the
    // element is drawn directly, without evaluating again, so that the edits are not replaced.
    Draw(sequence, 0.0f);
    instance->activeTracks->colormultiply[0] = instance->activeTracks->colormultiply[1] = 0.5f;
    instance->activeTracks->colormultiply[2] = 0.5f;
    instance->activeTracks->coloradd[0] = instance->activeTracks->coloradd[1] = 0.25f;
    instance->activeTracks->coloradd[2] = 0.25f;
    ClearScreen();
    // Working through the blue channel: 1.0 x 0.5 + 0.25 = 0.75, and 0.75 x 255 rounds to 0xBF,
    // which is the value expected below.
    element->blend = 0xFFFF0000u;  // blue, scaled to 0.75 of itself
    Sequence_DrawElement(nullptr, nullptr, element);
    EXPECT_TRUE(Near(Screen(1, 1), 0xFFBF0000u)) << std::hex << Screen(1, 1);
    (void)track;
}

TEST_F(SequenceDrawPixelTest, InvisibleTracksKeepTheirNodeDisabledOnesHaveNone)
{
    CSequence* sequence = MakeSequence();
    CSequenceBaseTrack* hidden = AddGraphic(sequence, AddSprite(4, 4, {kRed}));
    CSequenceBaseTrack* shown = AddGraphic(sequence, AddSprite(4, 4, {kBlue}));
    // The position parameter puts the shown sprite at (20, 10), so it is probed at (21, 11) and
    // cannot overlap the hidden one at (0, 0).
    AddParameter(shown, "position", {20.0f, 10.0f});
    for (const int32_t tag : {TRACK_TAG_INVISIBLE, TRACK_TAG_DISABLE}) {
        SCOPED_TRACE(tag == TRACK_TAG_INVISIBLE ? "invisible" : "disabled");
        ClearScreen();
        // Both tags are removed first, so each pass tests exactly one of them.
        hidden->RemoveTag(TRACK_TAG_INVISIBLE);
        hidden->RemoveTag(TRACK_TAG_DISABLE);
        hidden->AddTag(tag == TRACK_TAG_INVISIBLE ? static_cast<TrackTag*>(new TagInvisible())
                                                  : static_cast<TrackTag*>(new TagDisable()));
        if (instance != nullptr) instance->activeTracks = nullptr;  // a fresh tree for the new shape
        Draw(sequence, 0.0f);
        EXPECT_EQ(Screen(1, 1), kClear) << "the first track shows nothing";
        EXPECT_EQ(Screen(21, 11), kBlue) << "the second is drawn with its own node";
    }
}

TEST_F(SequenceDrawPixelTest, ANestedSequenceShowsItsFrameClampedToTheKeysSpan)
{
    // The inner sequence shows frame n of a 10-frame sprite at its frame n.
    std::vector<uint32_t> ten;
    for (int f = 0; f < 10; ++f)
        ten.push_back(FrameColour(f));
    const int32_t sprite = AddSprite(4, 4, ten);
    // With the sprite speed equal to the sequence's 30, inner frame n shows sprite frame n.
    Sprite_Data(sprite)->frameSpeed = 30.0f;
    CSequence* inner = MakeSequence(20.0f);
    AddGraphic(inner, sprite, 0.0f, 20.0f);
    CSequence* outer = MakeSequence(40.0f);
    CSequenceBaseTrack* track = AddTrack(outer, TRACK_SEQUENCE);
    // The inner sequence plays from outer frame 10 for 10 frames. At outer 19.5 it is 9.5 frames
    // in, which gives sprite frame 9, the last of the ten.
    AddKey<CSequenceTrackKey>(track->keyframeStore, 10.0f, 10.0f)->sequence = inner->id;
    Draw(outer, 19.5f, 19.0f);
    EXPECT_TRUE(Near(Screen(1, 1), ten[9])) << std::hex << Screen(1, 1);
    ClearScreen();
    // At 20 the head has left the key's span of 10 up to 20, so nothing is drawn.
    Draw(outer, 20.0f, 19.5f);
    EXPECT_EQ(Screen(1, 1), kClear) << "the key ends before 20";
}

TEST_F(SequenceDrawPixelTest, AClipMaskShowsItsSubjectOnlyWhereTheMaskDrew)
{
    const int32_t mask = AddSprite(4, 4, {kRed});
    const int32_t subject = AddSprite(16, 16, {kGreen});
    struct Case {
        const char* what;
        int32_t maskSprite;
        uint32_t inside;
    };
    // Index 99 is one this test never adds to the sprite table, and the case label calls the
    // result an empty mask.
    const Case cases[] = {{"a 4 x 4 mask", mask, kGreen}, {"an empty mask", 99, kClear}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreen();
        CSequence* sequence = MakeSequence();
        CSequenceBaseTrack* clip = AddTrack(sequence, TRACK_CLIPMASK);
        // The mask part and the subject part are appended to the clip track in that order, each
        // holding one graphic track.
        CSequenceBaseTrack* maskPart = Track_Create(TRACK_CLIPMASK_MASK);
        CSequenceBaseTrack* subjectPart = Track_Create(TRACK_CLIPMASK_SUBJECT);
        Append(clip, maskPart);
        Append(clip, subjectPart);
        CSequenceBaseTrack* maskGraphic = Track_Create(TRACK_GRAPHIC);
        AddKey<CGraphicTrackKey>(maskGraphic->keyframeStore, 0.0f, 100.0f)->spriteIndex = c.maskSprite;
        Append(maskPart, maskGraphic);
        CSequenceBaseTrack* subjectGraphic = Track_Create(TRACK_GRAPHIC);
        AddKey<CGraphicTrackKey>(subjectGraphic->keyframeStore, 0.0f, 100.0f)->spriteIndex = subject;
        Append(subjectPart, subjectGraphic);
        // Nine render states are saved before the draw and compared after it. Masking must restore
        // every one of them.
        uint32_t states[9], after[9];
        const int ids[9] = {30, 25, 29, 28, 24, 4, 5, 10, 11};
        for (int i = 0; i < 9; ++i)
            states[i] = GPUState_GetRenderState(ids[i]);
        // Each case has its own sequence, so a fresh instance and node tree are made for it.
        // TearDown frees the previous instance along with all the others.
        instance = nullptr;
        Draw(sequence, 1.0f);
        EXPECT_EQ(Screen(2, 2), c.inside);
        EXPECT_EQ(Screen(10, 10), kClear) << "outside the mask";
        EXPECT_NE(Screen(2, 2), kRed) << "the mask itself is never shown";
        for (int i = 0; i < 9; ++i)
            after[i] = GPUState_GetRenderState(ids[i]);
        EXPECT_EQ(std::vector<uint32_t>(states, states + 9), std::vector<uint32_t>(after, after + 9));
        // The stencil is clean again: a plain sprite drawn now shows everywhere.
        Sprite_Data(subject)->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        // The 16 x 16 green subject covers (10, 10), which lies outside the 4 x 4 mask. Seeing
        // green there after a plain draw shows that no stencil test was left in force.
        EXPECT_EQ(Screen(10, 10), kGreen);
    }
}

TEST_F(SequenceDrawPixelTest, AWrappedTextOverflowingItsFrameIsClippedToIt)
{
    // One line of the default font lays out 13 pixels high; its ink lies on rows 16 to 23.
    struct Case {
        const char* what;
        const char* text;
        bool wrap;
        bool sized;
        float height;
        int32_t firstRowEmpty;  // no ink from this row down (-1: ink below row 21)
    };
    // The expected rows follow the comment above: ink on rows 16 to 23 cut at frame height 10
    // leaves none from row 0, while frame height 11 stays unclipped.
    const Case cases[] = {
        {"13 high in a frame of 10: clipped to rows 0-10", "WWW", true, true, 10.0f, 0},
        {"13 high in a frame of 11: within 2 pixels, unclipped", "WWW", true, true, 11.0f, -1},
        {"four lines in a frame of 20: clipped to rows 0-20", "WWW\nWWW\nWWW\nWWW", true, true, 20.0f, 21},
        {"the same without wrap: never clipped", "WWW\nWWW\nWWW\nWWW", false, true, 20.0f, -1},
        {"wrapped without a frame size: an empty clip", "WWW", true, false, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreen();
        CSequence* sequence = MakeSequence();
        CSequenceBaseTrack* track = AddTrack(sequence, TRACK_TEXT);
        auto* key = AddKey<CTextTrackKey>(track->keyframeStore, 0.0f, 100.0f);
        key->text = String_Duplicate(c.text);
        key->wrap = c.wrap;
        if (c.sized) AddParameter(track, "frameSize", {40.0f, c.height});
        // The draw colour and alpha are set here and checked after the draw, to show that drawing
        // the text restores them.
        Draw_SetColour(0x00FF00);
        Draw_SetAlpha(0.25f);
        // The current font is captured so it can be compared after the draw. Drawing the text must
        // leave the font unchanged.
        const int32_t font = Text_GetFont();
        instance = nullptr;
        Draw(sequence, 0.0f);
        // When firstRowEmpty is -1, the text must reach below row 21. Otherwise, nothing may be
        // drawn from that row down to the bottom.
        if (c.firstRowEmpty < 0) {
            EXPECT_GT(Drawn(21, kHeight), 0);
        } else {
            EXPECT_EQ(Drawn(c.firstRowEmpty, kHeight), 0);
            // Only when the clip reaches past row 16, where the ink starts, is some ink expected
            // above it.
            if (c.firstRowEmpty > 16) {
                EXPECT_GT(Drawn(16, c.firstRowEmpty), 0) << "the frame's part shows";
            }
        }
        EXPECT_EQ(Draw_GetColour() & 0xFFFFFFu, 0x00FF00u) << "the draw colour comes back";
        EXPECT_NEAR(Draw_GetAlpha(), 0.25f, 1.0f / 255.0f);
        EXPECT_EQ(Text_GetFont(), font);
    }
}

TEST_F(SequenceDrawPixelTest, ANineSliceSpriteScaledByItsNodeKeepsItsBorders)
{
    // 12 x 12: red 4-pixel borders round a blue centre.
    const int32_t index = AddSprite(12, 12, {kRed});
    CSprite* s = Sprite_Data(index);
    std::vector<uint32_t> pixels(144);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            pixels[size_t(y * 12 + x)] = (x < 4 || x >= 8 || y < 4 || y >= 8) ? kRed : kBlue;
    // The single red frame's page is swapped for a texture with red borders around a blue centre.
    // The sprite's size and page entry stay as AddSprite made them.
    s->tpageEntries[0]->page = int16_t(GR_Texture_Create(12, 12, pixels.data(), 12 * 12 * 4));
    auto* nine = new CNineSliceData();
    nine->left = nine->top = nine->right = nine->bottom = 4;
    nine->enabled = true;
    // With the 4-pixel slices enabled, a scale of 2 in x is expected to stretch only the centre.
    // This test is built to tell that apart from a stretched matrix.
    s->SetNineSlice(nine);
    CSequence* sequence = MakeSequence();
    AddParameter(AddGraphic(sequence, index), "scale", {2.0f, 1.0f});
    Draw(sequence, 0.0f);
    // 24 wide: the left border stays 4 pixels, the centre runs from 4 to 20.
    EXPECT_EQ(Screen(2, 6), kRed);
    EXPECT_EQ(Screen(6, 6), kBlue) << "a border stretched by the matrix would still be red here";
    EXPECT_EQ(Screen(18, 6), kBlue);
    EXPECT_EQ(Screen(22, 6), kRed);
    EXPECT_EQ(Screen(26, 6), kClear);
}

// These are the same nine render state ids as in the clip mask test.
constexpr int kMaskStateIds[9] = {30, 25, 29, 28, 24, 4, 5, 10, 11};

// The values of the nine states are returned in the order of kMaskStateIds, so two snapshots can
// be compared with one equality.
std::vector<uint32_t> MaskStates()
{
    std::vector<uint32_t> states;
    for (const int id : kMaskStateIds)
        states.push_back(GPUState_GetRenderState(id));
    return states;
}

// This records what the nested callbacks saw: the states around the inner masked draw, and the
// stencil depth at each call to NoMask.
struct Nesting {
    std::vector<uint32_t> outerSubjectBefore, outerSubjectAfter;
    std::vector<int32_t> depths;
};

// NoMask serves both as the mask and as the innermost subject. It draws nothing and only appends
// the current stencil depth.
void NoMask(void* context) { static_cast<Nesting*>(context)->depths.push_back(Sequence_StencilDepth()); }

void OuterSubject(void* context)
{
    auto* n = static_cast<Nesting*>(context);
    n->outerSubjectBefore = MaskStates();
    // A second masked draw nests inside the outer subject. The states before and after it must
    // match, so ending the inner mask must not undo the outer one.
    Sequence_DrawStencilMasked(NoMask, NoMask, context);
    n->outerSubjectAfter = MaskStates();
}

TEST_F(SequenceDrawPixelTest, AnInnerMaskGivesTheOuterSubjectItsStatesBackAndTheOutermostAllNine)
{
    // These two states are set to known values first, so the snapshot taken before the draw is
    // known, and the fifth entry can be checked against 0xF below.
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, 0xF);
    GPUState_SetRenderState(GPU_RS_ZWRITEENABLE, 1);
    const std::vector<uint32_t> before = MaskStates();
    Nesting n;
    Sequence_DrawStencilMasked(NoMask, OuterSubject, &n);
    EXPECT_EQ(n.outerSubjectAfter, n.outerSubjectBefore) << "the newest mask ends, not the outermost";
    EXPECT_EQ(n.outerSubjectBefore[4], 0xFu) << "the outer subject writes colour as the drawing around it";
    // The expected order shows each mask callback called again after its subject, at the same
    // depth: twice at depth 1 for the outer mask, and twice at 2 for the inner one.
    EXPECT_EQ(n.depths, (std::vector<int32_t>{1, 2, 2, 2, 1})) << "outer mask, inner mask, subject, mask; outer mask";
    EXPECT_EQ(MaskStates(), before);
    EXPECT_EQ(Sequence_StencilDepth(), 0);
}

}  // namespace sequence_draw_pixel_test
}  // namespace
