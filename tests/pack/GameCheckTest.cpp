// The rules the packer checks before it writes the game's data file: the
// recipe keeps them, and recipes mutated to break each one are refused,
// naming the rule.
#include "GameCheck.h"
#include "GameRecipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

using namespace kiln::pack;

namespace {

const GameRecipe& Recipe()
{
    // Built once and shared; every test copies it before mutating, so no case sees another's
    // changes.
    static const GameRecipe recipe = MakeGameRecipe();
    return recipe;
}

std::set<std::string> RulesBroken(const GameRecipe& recipe)
{
    // A set collapses repeated reports of one rule and ignores order, so a case matches only when
    // exactly its rules are broken.
    std::set<std::string> rules;
    for (const BrokenRule& b : CheckGameRecipe(recipe))
        rules.insert(b.rule);
    return rules;
}

datafile::ObjectType& ObjectNamed(GameRecipe& r, const std::string& name)
{
    for (datafile::ObjectType& o : r.objects)
        if (o.name == name) return o;
    // Throws so a case naming an object that is not in the recipe fails loudly instead of mutating
    // something else.
    throw std::logic_error("no object " + name);
}

datafile::RoomLayerRecord& LayerNamed(GameRecipe& r, const std::string& name)
{
    for (datafile::RoomLayerRecord& l : r.room.layers)
        if (l.name == name) return l;
    throw std::logic_error("no layer " + name);
}

TEST(GameCheckTest, TheGamesRecipeKeepsEveryRule)
{
    // Each broken rule is reported with its detail, so a failure here names what the recipe broke.
    for (const BrokenRule& b : CheckGameRecipe(Recipe()))
        ADD_FAILURE() << b.rule << ": " << b.detail;
}

TEST(GameCheckTest, EachBrokenRuleIsNamed)
{
    struct Case {
        const char* what;
        std::function<void(GameRecipe&)> mutate;
        std::set<std::string> rules;
    };
    // Each mutation changes one thing; some break two rules, as an event pointed at code index 93
    // breaks both "code indices" and "objects".
    const Case cases[] = {
        {"a code record renamed", [](GameRecipe& r) { r.code[5].name = "ksn_Script_Other"; }, {"code tables"}},
        {"a code record with bytecode",
         [](GameRecipe& r) {
             r.code[40].bytecode = {0, 0, 0, 0};
         },
         {"code tables"}},
        {"a code record missing", [](GameRecipe& r) { r.code.pop_back(); }, {"code tables"}},
        {"a script in an event's slot",
         [](GameRecipe& r) {
             r.scripts[40] = datafile::ScriptRecord{"ksn_Object_oWall_Create_0", 40, false};
         },
         {"code tables"}},
        {"a script slot left empty", [](GameRecipe& r) { r.scripts[1].reset(); }, {"code tables"}},
        {"script index and code index apart", [](GameRecipe& r) { r.scripts[2]->codeIndex = 3; }, {"code tables"}},
        {"a constructor unmarked", [](GameRecipe& r) { r.scripts[11]->constructor = false; }, {"code tables"}},
        {"a script marked a constructor", [](GameRecipe& r) { r.scripts[1]->constructor = true; }, {"code tables"}},
        {"global scripts out of order",
         [](GameRecipe& r) { std::reverse(r.globalScripts.begin(), r.globalScripts.end()); },
         {"code tables"}},
        {"a variable name", [](GameRecipe& r) { r.variables.variables[0].name = "score"; }, {"code tables"}},
        {"a variable record not all zero",
         [](GameRecipe& r) { r.variables.variables[0].instanceKind = -1; },
         {"code tables"}},
        {"an event past the code table",
         [](GameRecipe& r) { r.objects[0].events[0].codeIndex = 93; },
         {"code indices", "objects"}},
        {"the room's creation code past the table", [](GameRecipe& r) { r.room.creationCode = 93; }, {"code indices"}},
        {"an event as the room's creation code", [](GameRecipe& r) { r.room.creationCode = 40; }, {"code indices"}},
        {"an event running a script",
         [](GameRecipe& r) { r.objects[0].events[0].codeIndex = 1; },
         {"code indices", "objects"}},
        {"an object renamed", [](GameRecipe& r) { r.objects[2].name = "oPoints"; }, {"objects"}},
        {"an object missing", [](GameRecipe& r) { r.objects.pop_back(); }, {"objects"}},
        {"a solid object", [](GameRecipe& r) { ObjectNamed(r, "oWall").solid = true; }, {"objects"}},
        {"an object with a parent", [](GameRecipe& r) { ObjectNamed(r, "oScore").parentIndex = 0; }, {"objects"}},
        {"an event left out",
         [](GameRecipe& r) { ObjectNamed(r, "oAfter").events.erase(ObjectNamed(r, "oAfter").events.begin()); },
         {"objects"}},
        {"an event on the wrong number",
         [](GameRecipe& r) { ObjectNamed(r, "oGlobalController").events[8].number = 116; },
         {"objects"}},
        {"the marker without its sprite",
         [](GameRecipe& r) { ObjectNamed(r, "oPlayer").spriteIndex = -1; },
         {"objects"}},
        {"the HTTP manager visible",
         [](GameRecipe& r) { ObjectNamed(r, "objHttpManager").visible = true; },
         {"objects"}},
        {"the life icon with one frame", [](GameRecipe& r) { r.sprites[1].entries.pop_back(); }, {"sprites"}},
        {"a trimmed frame", [](GameRecipe& r) { r.entries[r.sprites[3].entries[0]].targetX = 1; }, {"sprites"}},
        {"a frame off the page", [](GameRecipe& r) { r.entries[r.sprites[0].entries[0]].srcX = 500; }, {"sprites"}},
        {"an origin outside the sprite", [](GameRecipe& r) { r.sprites[2].record.xOrigin = 139; }, {"sprites"}},
        {"a box smaller than the frame", [](GameRecipe& r) { r.sprites[0].record.bboxRight = 10; }, {"sprites"}},
        {"a 640 x 480 room",
         [](GameRecipe& r) {
             r.room.width = 640;
             r.room.height = 480;
         },
         {"room size"}},
        {"no \"Wall\" layer", [](GameRecipe& r) { LayerNamed(r, "Wall").name = "Walls"; }, {"room layers"}},
        {"\"Player\" not an instance layer",
         [](GameRecipe& r) { LayerNamed(r, "Player").type = datafile::RoomLayerRecord::BACKGROUND; },
         {"room layers"}},
        {"the HUD created first",
         [](GameRecipe& r) { std::swap(r.room.instances[0], r.room.instances[1]); },
         {"room instances"}},
        {"an instance on no layer",
         [](GameRecipe& r) { LayerNamed(r, "HUD").instanceIds.clear(); },
         {"room instances"}},
        {"a layer at -1", [](GameRecipe& r) { LayerNamed(r, "HUD").depth = -1; }, {"layer depths"}},
        {"a layer at -10000", [](GameRecipe& r) { LayerNamed(r, "Controller").depth = -10000; }, {"layer depths"}},
        {"twelve sounds", [](GameRecipe& r) { r.sounds.pop_back(); }, {"sounds"}},
        {"a sound streamed", [](GameRecipe& r) { r.sounds[3].kind = datafile::kSoundStreamedFile; }, {"sounds"}},
        {"a sound without its entry", [](GameRecipe& r) { r.sounds[7].audioIndex = 13; }, {"sounds"}},
        {"a sound cut short", [](GameRecipe& r) { r.audio[2].resize(30); }, {"sounds"}},
        {"a sound of 8-bit samples",
         [](GameRecipe& r) {
             r.audio[4] = datafile::WavImage(1, 8, 44100, {128, 128});
         },
         {"sounds"}},
        {"audio groups off", [](GameRecipe& r) { r.options.flags &= ~uint64_t(4); }, {"sounds"}},
        {"a glyph missing",
         [](GameRecipe& r) {
             auto& g = r.font.glyphs;
             g.erase(std::find_if(g.begin(), g.end(), [](const RecipeGlyph& x) { return x.code == 'H'; }));
         },
         {"font glyphs"}},
        {"a text beyond the font", [](GameRecipe& r) { r.texts.push_back("CAF\xC3\x89"); }, {"font glyphs"}},
        {"glyphs out of order", [](GameRecipe& r) { std::swap(r.font.glyphs[3], r.font.glyphs[4]); }, {"font glyphs"}},
        {"a glyph outside the atlas", [](GameRecipe& r) { r.font.glyphs[10].x = 1000; }, {"font glyphs"}},
        {"curve 0 with one channel", [](GameRecipe& r) { r.curves[0].channels.pop_back(); }, {"curve 0"}},
        {"a channel ending at 0.5",
         [](GameRecipe& r) { r.curves[0].channels[0].points.back().value = 0.5f; },
         {"curve 0"}},
        {"a channel starting late", [](GameRecipe& r) { r.curves[0].channels[1].points[0].posx = 0.1f; }, {"curve 0"}},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps the mutations apart.
        GameRecipe r = Recipe();
        c.mutate(r);
        EXPECT_EQ(RulesBroken(r), c.rules) << c.what;
    }
}

TEST(GameCheckTest, ABrokenRuleIsReportedOnceWithWhatBrokeIt)
{
    GameRecipe r = Recipe();
    // Two sounds are broken the same way, yet only one BrokenRule comes back, naming the first of
    // them, sound 1.
    r.sounds[1].kind = datafile::kSoundCompressed;
    r.sounds[7].kind = datafile::kSoundCompressed;
    const std::vector<BrokenRule> broken = CheckGameRecipe(r);
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].detail, "sound 1 \"sndNonagon\" must be a WAV image in the data file's own audio group");
}

TEST(GameCheckTest, TheRoomMustHoldFiveHolesWhereverThePointerStands)
{
    struct Case {
        int32_t width, height;
        bool holds;
    };
    // Six centres on a grid 241 apart, 120 inside the edges: a 3 x 2 grid
    // needs 722 x 481, a single row of six 1445 x 240.
    const Case cases[] = {
        {1280, 720, true}, {640, 480, false},  {722, 481, true},   {721, 481, false}, {722, 480, false},
        {1445, 240, true}, {1444, 240, false}, {1445, 239, false}, {0, 0, false},     {-5, 720, false},
    };
    // The sums behind the grid: 120 + 241 + 241 + 120 = 722 wide and 120 + 241 + 120 = 481 high;
    // one row is 120 + 5 × 241 + 120 = 1445 by 120 + 120 = 240; one pixel less on either side
    // fails.
    for (const Case& c : cases)
        EXPECT_EQ(RoomHoldsHoles(c.width, c.height), c.holds) << c.width << " x " << c.height;
    // Smaller holes (the HARD mode's 100) need less room.
    EXPECT_FALSE(RoomHoldsHoles(640, 480, 5, 120));
    EXPECT_TRUE(RoomHoldsHoles(640, 480, 5, 100));
}

TEST(GameCheckTest, OnlyWholeSixteenBitWaveImagesCount)
{
    const std::vector<uint8_t> good = datafile::WavImage(1, 16, 44100, {1, 0, 2, 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool valid;
    };
    // Offsets into the 44-byte header: byte 8 starts the RIFF form tag "WAVE", byte 20 the format
    // code (1 is PCM, 3 is float), byte 40 the data chunk's length, whose image holds only 4
    // sample bytes.
    std::vector<uint8_t> badTag = good;
    badTag[8] = 'X';
    std::vector<uint8_t> longData = good;
    longData[40] = 200;  // the data chunk claims more than the image holds
    std::vector<uint8_t> floatFormat = good;
    floatFormat[20] = 3;
    // A 20-byte cut ends inside the format chunk, before any sample.
    const Case cases[] = {
        {"a mono 16-bit image", good, true},
        {"a stereo 16-bit image", datafile::WavImage(2, 16, 22050, {1, 0, 2, 0}), true},
        {"8-bit samples", datafile::WavImage(1, 8, 44100, {1, 2}), false},
        {"no samples", datafile::WavImage(1, 16, 44100, {}), false},
        {"not WAVE", badTag, false},
        {"a chunk past the end", longData, false},
        {"float samples", floatFormat, false},
        {"a truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPcmWave(c.image), c.valid) << c.what;
}

}  // namespace
