// Tracks: ids and the registry, parameter names, link chains (cycles
// included), and the parameter tracks' point rows built from constant and
// curve keyframes, with their evaluation.
#include "SequenceTestUtil.h"

#include "core/WeakRef.h"
#include "sequences/Track.h"

#include <string>

using seqtest::MakeChannel;

namespace {

// Fixture helpers build keyframes one key at a time and read parameter rows back as frame and
// value pairs, so each test can compare whole rows with a literal list.
class TrackTest : public seqtest::SequenceWorldTest {
protected:
    // A keyframe of one key filed under channel 0.
    template <typename Key>
    Key* AddKey(CSequenceBaseTrack* track, float frame, float length, bool stretch = false)
    {
        // The key is returned after it is filed, and callers set its value or curve index
        // afterwards; the rows in these tests show those later writes, so the keyframe holds this
        // same key.
        auto* key = new Key();
        key->channel = 0;
        // A map of one slot holding the key under channel 0, the channel the key itself claims.
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        // A refused keyframe fails the test but the key is still returned, so the caller's later
        // writes do not crash.
        EXPECT_TRUE(track->keyframeStore->AddKeyframe(frame, length, stretch, false, map));
        return key;
    }
    CRealTrackKey* AddReal(CSequenceBaseTrack* track, float frame, float length, float value, bool stretch = false)
    {
        CRealTrackKey* key = AddKey<CRealTrackKey>(track, frame, length, stretch);
        key->value = value;
        return key;
    }
    CColorTrackKey* AddColour(CSequenceBaseTrack* track, float frame, float length, uint32_t colour,
                              bool stretch = false)
    {
        CColorTrackKey* key = AddKey<CColorTrackKey>(track, frame, length, stretch);
        key->colour = colour;
        return key;
    }
    // A table curve of one linear channel through the points.
    CAnimCurve* Curve(std::initializer_list<seqtest::Pt> points)
    {
        // Created through the manager, so the curve has an id that a key's curveIndex can name.
        CAnimCurve* curve = CAnimCurveManager::CreateCurve();
        CAnimCurveChannel* channel = MakeChannel(ANIMCURVE_LINEAR, 16, points);
        curve->SetChannels(&channel, 1);
        return curve;
    }
    // Row 0 of a colour track is the top byte of the colour: 0x80FFFFFF gives 128/255 there.
    static std::vector<std::pair<float, float>> Row(CSequenceParameterTrack* track, int32_t row)
    {
        std::vector<std::pair<float, float>> points;
        // The row < rowCount test sits in the loop condition, so a row never built gives an empty
        // list instead of reading past the rows.
        for (int32_t i = 0; row < track->rowCount && i < track->rows[row].count; ++i)
            points.emplace_back(track->rows[row].points[i].frame, track->rows[row].points[i].value);
        return points;
    }
    static CSequenceParameterTrack* Parameter(int32_t type)
    {
        // Only TRACK_REAL and TRACK_COLOUR are passed here, and the tests use the result as a
        // parameter track.
        return static_cast<CSequenceParameterTrack*>(Track_Create(type));
    }
    using Points = std::vector<std::pair<float, float>>;
};

// Every type with a class gets its own id kind and class name, and a keyframe store only where
// keyClass is not -1.
TEST_F(TrackTest, EveryTypeHasItsClassStoreAndScriptClass)
{
    struct Case {
        int32_t type;
        const char* className;
        int keyClass;  // -1: no store
    };
    const Case cases[] = {
        {TRACK_GRAPHIC, "SequenceTrack", KEY_GRAPHIC},
        {TRACK_AUDIO, "SequenceTrack", KEY_AUDIO},
        {TRACK_REAL, "SequenceRealTrack", KEY_REAL},
        {TRACK_COLOUR, "SequenceColourTrack", KEY_COLOUR},
        {TRACK_BOOL, "SequenceTrack", KEY_BOOL},
        {TRACK_STRING, "SequenceTrack", KEY_STRING},
        {TRACK_SEQUENCE, "SequenceTrack", KEY_SEQUENCE},
        {TRACK_CLIPMASK, "SequenceClipMaskTrack", -1},
        {TRACK_CLIPMASK_MASK, "SequenceTrack", -1},
        {TRACK_CLIPMASK_SUBJECT, "SequenceTrack", -1},
        {TRACK_GROUP, "SequenceTrack", -1},
        {TRACK_SPRITE_FRAMES, "SequenceTrack", KEY_SPRITE_FRAMES},
        {TRACK_INSTANCE, "SequenceTrack", KEY_INSTANCE},
        {TRACK_TEXT, "SequenceTrack", KEY_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CSequenceBaseTrack* track = Track_Create(c.type);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->type, c.type);
        EXPECT_EQ(track->objectKind, OBJECT_KIND_SEQUENCE_TRACK);
        EXPECT_STREQ(track->className, c.className);
        // With no store, both the store and the address of the store field are null.
        if (c.keyClass < 0) {
            EXPECT_EQ(track->GetKeyframeStore(), nullptr);
            EXPECT_EQ(track->GetKeyframeStoreAddress(), nullptr);
        } else {
            ASSERT_NE(track->GetKeyframeStore(), nullptr);
            EXPECT_EQ(track->GetKeyframeStore()->keyClass, c.keyClass);
            // The address getter returns the address of the track's own keyframeStore member, not
            // a copy.
            EXPECT_EQ(track->GetKeyframeStoreAddress(), &track->keyframeStore);
        }
        // A new track counts zero keyframes whether or not it has a store.
        EXPECT_EQ(track->GetNumKeyframes(), 0);
    }
    CSequenceBaseTrack* colour = Track_Create(TRACK_COLOUR);
    EXPECT_STREQ(colour->prototype->className, "SequenceColourPrototype");
    // These type numbers have no class, so no track is made.
    for (int32_t none : {0, 12, 15, 16, 18, -1})
        EXPECT_EQ(Track_Create(none), nullptr) << none;
}

TEST_F(TrackTest, IdsAreNeverReused)
{
    // Track_NextId reads the id the next created track will take without taking it.
    const int32_t first = Track_NextId();
    CSequenceBaseTrack* a = Track_Create(TRACK_GROUP);
    CSequenceBaseTrack* b = Track_Create(TRACK_REAL);
    EXPECT_EQ(a->id, first);
    EXPECT_EQ(b->id, first + 1);
    EXPECT_EQ(Track_Create(42), nullptr);
    // A failed create consumes no id: after two tracks and one refusal the next id is still first
    // + 2.
    EXPECT_EQ(Track_NextId(), first + 2) << "a type without a class makes no track";
    ASSERT_NE(TrackRegistry().Find(a->id), nullptr);
    EXPECT_EQ(TrackRegistry().Find(a->id)->value, a);

    // b owns a curve of the table: freeing b gives the curve back.
    CAnimCurve* owned = CAnimCurveManager::CreateCurve();
    // Rooting b while a stays unrooted lets one collection free a alone and shows the owned curve
    // surviving with its living owner.
    b->AddOwnedCurve(owned);
    GC_AddRoot(b);
    const int32_t aId = a->id, bId = b->id, curveId = owned->id;
    CWeakRef* watch = gctest::Watch(a);
    GC_CollectAll();
    EXPECT_EQ(watch->target, nullptr);
    EXPECT_EQ(TrackRegistry().Find(aId), nullptr) << "a freed track leaves the registry";
    EXPECT_EQ(CAnimCurveManager::GetCurve(curveId), owned);
    GC_RemoveRoot(b);
    GC_CollectAll();
    EXPECT_EQ(TrackRegistry().Find(bId), nullptr);
    // Once b is collected, its owned curve leaves the curve table too, and GetCurve finds nothing
    // under its id.
    EXPECT_EQ(CAnimCurveManager::GetCurve(curveId), nullptr) << "the owned curve left the table with its track";
    CSequenceBaseTrack* c = Track_Create(TRACK_TEXT);
    // c takes first + 2, the id after b, not the freed id of a or b.
    EXPECT_EQ(c->id, first + 2);
}

TEST_F(TrackTest, ParameterNamesInAnyLetterCase)
{
    struct Case {
        const char* name;
        int32_t subType;
    };
    // Names match whole and in any letter case; "image_angle" shares 8 with "rotation",
    // "Image_Blend" shares 10 with "blend_multiply", and the near misses, the empty name and
    // "imageangle" give 0.
    const Case cases[] = {
        {"position", 14},       {"PoSiTiOn", 14},
        {"SCALE", 15},          {"gain", 5},
        {"pitch", 6},           {"falloff", 7},
        {"rotation", 8},        {"blend_add", 9},
        {"blend_multiply", 10}, {"mask", 12},
        {"subject", 13},        {"origin", 16},
        {"image_speed", 17},    {"image_index", 18},
        {"image_angle", 8},     {"Image_Blend", 10},
        {"frameSize", 20},      {"frame_size", 20},
        {"FRAMESIZE", 20},      {"characterSpacing", 21},
        {"line_spacing", 22},   {"paragraphSpacing", 23},
        {"imageangle", 0},      {"", 0},
        {"positions", 0},       {"posit", 0},
    };
    CSequenceBaseTrack* track = Track_Create(TRACK_REAL);
    // The track has no name yet, and the sub type comes out 0.
    track->UpdateSubType();
    EXPECT_EQ(track->subType, 0) << "no name";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from -7 proves that a result of 0 was written by UpdateSubType and
        // not left over.
        track->subType = -7;
        // The old name is freed through the memory manager before a fresh copy replaces it.
        MemoryManager::Free(track->name);
        track->name = String_Duplicate(c.name);
        track->UpdateSubType();
        EXPECT_EQ(track->subType, c.subType);
    }
}

TEST_F(TrackTest, LinkChainsAndCycles)
{
    CSequenceBaseTrack* a = Track_Create(TRACK_GRAPHIC);
    CSequenceBaseTrack* b = Track_Create(TRACK_GRAPHIC);
    CSequenceBaseTrack* c = Track_Create(TRACK_GRAPHIC);
    // Only c, the end of the chain, holds keyframes: three of them.
    for (float frame : {0.0f, 5.0f, 9.0f})
        AddKey<CGraphicTrackKey>(c, frame, 1);
    a->AddTag(new TagLink(b->id));
    b->AddTag(new TagLink(c->id));
    EXPECT_EQ(a->EffectiveStore(), c->keyframeStore) << "the end of the chain";
    EXPECT_EQ(a->GetNumKeyframes(), 3);
    // The tag of a caches its first hop, b, and not the end of the chain.
    EXPECT_EQ(static_cast<TagLink*>(a->FindTag(TRACK_TAG_LINK))->targetTrack, b) << "cached once found";
    EXPECT_EQ(Track_Create(TRACK_GROUP)->GetNumKeyframes(), 0);

    // A link to an id no track has resolves to nothing.
    CSequenceBaseTrack* lost = Track_Create(TRACK_GRAPHIC);
    lost->AddTag(new TagLink(999999));
    // A dangling id resolves to null, and the track falls back on its own store.
    EXPECT_EQ(lost->ResolveLink(), nullptr);
    EXPECT_EQ(lost->EffectiveStore(), lost->keyframeStore);

    // Cycles end before the repeat instead of walking forever.
    c->AddTag(new TagLink(a->id));  // a -> b -> c -> a
    // From each start the walk stops at the last track before the start would repeat: from a it
    // ends at c, from b at a, from c at b.
    EXPECT_EQ(a->EndOfLinkChain(), c);
    EXPECT_EQ(b->EndOfLinkChain(), a);
    EXPECT_EQ(c->EndOfLinkChain(), b);
    EXPECT_EQ(a->GetNumKeyframes(), 3);
    CSequenceBaseTrack* self = Track_Create(TRACK_GRAPHIC);
    self->AddTag(new TagLink(self->id));
    // A track linked to itself uses its own store.
    EXPECT_EQ(self->EffectiveStore(), self->keyframeStore);

    // Marking follows the link: the target lives through its linker.
    GC_AddRoot(lost);
    CSequenceBaseTrack* target = Track_Create(TRACK_GRAPHIC);
    // The dangling link is replaced so that lost, the root, now reaches target.
    lost->RemoveTag(TRACK_TAG_LINK);
    lost->AddTag(new TagLink(target->id));
    EXPECT_EQ(lost->ResolveLink(), target);
    CWeakRef* watch = gctest::Watch(target);
    GC_CollectAll();
    // target has no root of its own and survives only because marking lost follows its link.
    EXPECT_EQ(watch->target, target);
    GC_RemoveRoot(lost);
}

TEST_F(TrackTest, ConstantRealRows)
{
    CSequenceParameterTrack* track = Parameter(TRACK_REAL);
    AddReal(track, 0, 10, 3);
    track->EvaluateCurve(0, 100);
    // A key at frame 0 of length 10 gives points at its start and at frame + length: (0, 3) and
    // (10, 3).
    EXPECT_EQ(Row(track, 0), (Points{{0, 3}, {10, 3}}));

    CSequenceParameterTrack* shortKey = Parameter(TRACK_REAL);
    AddReal(shortKey, 0, 1, 3);
    shortKey->EvaluateCurve(0, 100);
    // With length 1 only the start point is laid down.
    EXPECT_EQ(Row(shortKey, 0), (Points{{0, 3}}));

    CSequenceParameterTrack* stretched = Parameter(TRACK_REAL);
    AddReal(stretched, 5, 1, 2, true);
    AddReal(stretched, 20, 1, 4, true);
    stretched->EvaluateCurve(0, 30);
    // The first stretched key holds 2 up to the next key's frame 20; the last runs to the length
    // passed, 30, plus 1, which is 31.
    EXPECT_EQ(Row(stretched, 0), (Points{{5, 2}, {20, 2}, {20, 4}, {31, 4}})) << "the last runs to length + 1";

    // Step and linear lookups between (0, 1) and (10, 5).
    CSequenceParameterTrack* steps = Parameter(TRACK_REAL);
    // Keys of length 0 at frames 0 and 10 lay single points for the lookups to interpolate
    // between.
    AddReal(steps, 0, 0, 1);
    AddReal(steps, 10, 0, 5);
    struct Case {
        int32_t interpolation;
        float position, expected;
    };
    // Linear at 4 gives 1 + (5 - 1) * 4 / 10 = 2.6 and step holds 1; before the first point both
    // give 1, and at or past the last both give 5.
    const Case cases[] = {{0, 4, 1}, {1, 4, 2.6f}, {0, -1, 1}, {1, -1, 1}, {1, 20, 5}, {0, 10, 5}, {1, 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interpolation " << c.interpolation << " at " << c.position);
        steps->interpolation = c.interpolation;
        TrackValue out{};
        ASSERT_TRUE(steps->Evaluate(0, c.position, 10, &out));
        EXPECT_FLOAT_EQ(out.real, c.expected);
    }
    // Without an output pointer EvaluateRow reports false.
    EXPECT_FALSE(steps->EvaluateRow(0, 1, 10, nullptr));
    steps->AddTag(new TagDisable());
    TrackValue out{};
    out.real = 42;
    // A disable tag makes Evaluate return false before it writes the output.
    EXPECT_FALSE(steps->Evaluate(0, 4, 10, &out));
    EXPECT_EQ(out.real, 42.0f) << "untouched";
    EXPECT_FALSE(Parameter(TRACK_REAL)->Evaluate(0, 4, 10, &out)) << "no keyframes";
}

TEST_F(TrackTest, ColourRowsAndTheComponentClamp)
{
    CSequenceParameterTrack* track = Parameter(TRACK_COLOUR);
    AddColour(track, 0, 10, 0xFF0000FFu);  // alpha 255, red 255
    TrackValue out{};
    ASSERT_TRUE(track->Evaluate(0, 5, 20, &out));
    EXPECT_EQ(out.colour, 0xFF0000FFu);
    // A colour key's span ends at frame + length - 1, here 9; rows 0 and 1 read the two 0xFF bytes
    // as 1.
    EXPECT_EQ(Row(track, 0), (Points{{0, 1}, {9, 1}})) << "colour spans end a frame early";
    EXPECT_EQ(Row(track, 1), (Points{{0, 1}, {9, 1}}));
    // Rows 2 and 3 read the middle bytes, both 0 in this colour.
    EXPECT_EQ(Row(track, 2), (Points{{0, 0}, {9, 0}}));
    EXPECT_EQ(Row(track, 3), (Points{{0, 0}, {9, 0}}));

    CSequenceParameterTrack* stretched = Parameter(TRACK_COLOUR);
    AddColour(stretched, 5, 1, 0x80FFFFFFu, true);
    AddColour(stretched, 20, 1, 0xFFFFFFFFu, false);
    stretched->EvaluateCurve(0, 30);
    // The stretched key stops at 19, a frame before the next key, and the length-1 key at 20 gives
    // the single point (20, 1).
    EXPECT_EQ(Row(stretched, 0), (Points{{5, 128 / 255.0f}, {19, 128 / 255.0f}, {20, 1}}));

    // Components from curve values: x 255, truncated, limited to 255 as an
    // unsigned number, so below -1/255 a component turns 255.
    struct Case {
        float curveValue;
        uint32_t colour;
    };
    // -0.255 / 255 is -0.001, which times 255 truncates to 0; -127.5 becomes -127, which turns 255
    // as an unsigned number; 382.5 gives 382, which is limited to 255; 51 gives 0x33.
    const Case cases[] = {
        {-0.255f, 0x00000000u},  // row value -0.001
        {-127.5f, 0xFFFFFFFFu},  // row value -0.5
        {382.5f, 0xFFFFFFFFu},   // row value 1.5
        {51.0f, 0x33333333u},    // row value 0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curveValue);
        // One flat channel serves all four rows, so every byte of the colour comes out equal.
        CAnimCurve* curve = Curve({{0, c.curveValue}, {1, c.curveValue}});
        CSequenceParameterTrack* curved = Parameter(TRACK_COLOUR);
        // The key's own colour is 0; the curve named by curveIndex supplies the components
        // instead.
        AddColour(curved, 0, 10, 0)->curveIndex = curve->id;
        ASSERT_TRUE(curved->Evaluate(0, 5, 20, &out));
        EXPECT_EQ(out.colour, c.colour);
    }
}

TEST_F(TrackTest, CurveRowsLayTheCurveOverTheKeyframe)
{
    CAnimCurve* ramp = Curve({{0, 0}, {1, 1}});
    CSequenceParameterTrack* track = Parameter(TRACK_REAL);
    // The key's value 99 is ignored because the curve gives the row's values.
    AddReal(track, 10, 20.7f, 99)->curveIndex = ramp->id;
    track->interpolation = 1;
    TrackValue out{};
    ASSERT_TRUE(track->Evaluate(0, 20, 100, &out));
    // Frame 20 lies halfway along the span from 10 to 30, and the ramp there is 0.5.
    EXPECT_FLOAT_EQ(out.real, 0.5f);
    // Length 20.7 is truncated to 20, so the ramp from 0 to 1 is laid over frames 10 to 30.
    EXPECT_EQ(Row(track, 0), (Points{{10, 0}, {30, 1}})) << "the span truncated to whole frames";

    // An edit of the named curve is noticed at the next evaluation.
    seqtest::Set(ramp->channels[0]->points[1], "value", RValue_Real(3));
    ASSERT_TRUE(track->Evaluate(0, 20, 100, &out));
    // With the end point raised to 3, halfway now reads 1.5.
    EXPECT_FLOAT_EQ(out.real, 1.5f);

    // A curve with fewer channels than rows gives its last one to the others.
    CAnimCurve* two = CAnimCurveManager::CreateCurve();
    CAnimCurveChannel* channels[] = {MakeChannel(0, 16, {{0, 1}, {1, 1}}), MakeChannel(0, 16, {{0, 7}, {1, 7}})};
    two->SetChannels(channels, 2);
    CSequenceParameterTrack* rows = Parameter(TRACK_REAL);
    AddReal(rows, 0, 4, 0)->curveIndex = two->id;
    for (int32_t row : {0, 1, 2}) {
        ASSERT_TRUE(rows->Evaluate(row, 2, 10, &out)) << row;
        // Row 0 takes channel 0, which is 1, and rows 1 and 2 take the last channel, which is 7.
        EXPECT_EQ(out.real, row == 0 ? 1.0f : 7.0f) << row;
    }

    // A stretched last keyframe runs to the sequence's length + 1; an
    // embedded curve is the key's own.
    CSequenceParameterTrack* stretched = Parameter(TRACK_REAL);
    CRealTrackKey* key = AddReal(stretched, 4, 1, 0, true);
    auto* own = new CAnimCurve();
    CAnimCurveChannel* ownChannel = MakeChannel(0, 16, {{0, 0}, {1, 8}});
    own->SetChannels(&ownChannel, 1);
    // The flag marks the key as using its own curve rather than one named by curveIndex.
    key->hasEmbeddedCurve = 1;
    key->SetEmbeddedCurve(own);
    stretched->EvaluateCurve(0, 7);
    // The stretched last key runs from 4 to 7 + 1 = 8, and its own curve from 0 to 8 is laid over
    // that span.
    EXPECT_EQ(Row(stretched, 0), (Points{{4, 0}, {8, 8}}));
}

TEST_F(TrackTest, KeysWithoutTheirCurveOrOfAnotherClassAddNothing)
{
    CSequenceParameterTrack* track = Parameter(TRACK_REAL);
    // curveIndex 42 names no curve in the table.
    AddReal(track, 0, 10, 1)->curveIndex = 42;  // an empty slot
    AddReal(track, 20, 0, 6);
    {
        ConsoleCapture log;
        track->EvaluateCurve(0, 50);
        // The missing curve is reported once on the debug console, and that key lays down no
        // points.
        EXPECT_EQ(log.debug.lines, (std::vector<std::string>{"Could not find anim curve.\n"}));
    }
    // Only the second key, a length-0 key at 20, adds a point.
    EXPECT_EQ(Row(track, 0), (Points{{20, 6}}));

    // A key of another class filed into a real keyframe is passed over, and a
    // real key standing in for a missing channel must bring a curve.
    CSequenceParameterTrack* mixed = Parameter(TRACK_REAL);
    AddKey<CBoolTrackKey>(mixed, 0, 5);
    AddReal(mixed, 10, 0, 4);
    mixed->EvaluateCurve(0, 50);
    // The bool key is skipped, and only the real key at 10 gives a point.
    EXPECT_EQ(Row(mixed, 0), (Points{{10, 4}}));
    mixed->EvaluateCurve(1, 50);
    EXPECT_EQ(Row(mixed, 1), (Points{})) << "no channel 1, and the stand-in has no curve";
    CSequenceParameterTrack* colour = Parameter(TRACK_COLOUR);
    AddColour(colour, 0, 0, 0xFF00FF00u);
    colour->EvaluateCurve(2, 50);
    // Row 2 reads bits 8 to 15 of 0xFF00FF00, which are 0xFF, so the length-0 key gives (0, 1).
    EXPECT_EQ(Row(colour, 2), (Points{{0, 1}})) << "a colour key stands in for every row";
}

}  // namespace
