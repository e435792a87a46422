/*
 * Checks a GameRecipe against the fixed layout the game expects and reports each broken rule by
 * name, keeping one detail line per rule. CheckGameRecipe runs eight checkers in a fixed order:
 * code tables, code indices, objects, sprites, room, sounds, font and curve. All of them write
 * into one Report that wraps the caller's output vector. The shared tables in game/GameCodeTable.h
 * are the reference: the recipe's CODE, SCPT, GLOB and VARI data, its objects' event maps and its
 * code indices must match them index by index. Each checker only reads the recipe, and every
 * checker runs even after earlier ones have reported breaks.
 */
#include "GameCheck.h"

#include "game/GameCodeTable.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace kiln::pack {

namespace {

using namespace datafile;
using game::GameCodeKind;
using game::kGameCode;
using game::kGameCodeCount;

// Sounds 0 to 12 must exist; CheckSounds accepts a recipe with more and still checks every one.
constexpr int32_t kSoundCount = 13;
// CheckRoom rejects any room layer at either of these two depths.
constexpr int32_t kLayerDepthShapes = -10000;  // feedback shapes and popups are created here
constexpr int32_t kLayerDepthTrails = -1;      // shape trails take this depth

// The sprites the game draws by index, with the frames it draws of each.
struct SpriteUse {
    // Index into recipe.sprites.
    int32_t index;
    // The exact number of page entries that sprite must have.
    int32_t frames;
};
// For example, {3, 1} requires recipe.sprites[3] to have exactly one entry.
constexpr SpriteUse kSpriteUses[] = {{1, 2}, {2, 2}, {3, 1}};
// Objects drawn with the marker: oPlayer draws its own sprite, oAfter is drawn
// by the runner.
constexpr const char* kMarkerObjects[] = {"oAfter", "oPlayer"};
// CheckSprites requires "sprMarker" to have exactly this many entries.
constexpr int32_t kMarkerFrames = 1;

// Wraps the caller's vector by reference, so the vector must outlive the Report.
class Report {
public:
    explicit Report(std::vector<BrokenRule>& out) : m_out(out) {}
    // Records the first detail of each rule only: one line per broken rule.
    void Break(const std::string& rule, const std::string& detail)
    {
        // A linear scan over the rules already recorded; a repeated rule name drops the later
        // detail without error.
        for (const BrokenRule& b : m_out)
            if (b.rule == rule) return;
        // Lines appear in the order their rules first broke, which follows the order of the
        // checker calls.
        m_out.push_back({rule, detail});
    }

private:
    std::vector<BrokenRule>& m_out;
};

// Wraps text in double quotes without escaping any quotes inside it.
std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// ---------------------------------------------------------------- code tables

// The kind a code name's grammar gives it.
GameCodeKind KindOfName(std::string_view name)
{
    // The order of these tests matters. The constructor and "anon" prefixes both begin with
    // "ksn_Script_", so they must be tested before the plain Script prefix; otherwise
    // "ksn_Script_anon_x" would come out as Script.
    if (StartsWith(name, "ksn_GlobalScript_")) return GameCodeKind::GlobalScript;
    if (StartsWith(name, "ksn_Script____struct___")) return GameCodeKind::Constructor;
    if (StartsWith(name, "ksn_Script_anon_")) return GameCodeKind::Anonymous;
    if (StartsWith(name, "ksn_Script_")) return GameCodeKind::Script;
    if (StartsWith(name, "ksn_Room_")) return GameCodeKind::RoomCreation;
    // Any name with none of these prefixes, such as an "ksn_Object_" name, counts as an event.
    return GameCodeKind::Event;
}

// First checks the shared table against itself, then checks the recipe's chunks against the shared
// table.
void CheckCodeTables(const GameRecipe& recipe, Report& report)
{
    const char* rule = "code tables";
    // Collects the indices of GlobalScript entries in ascending order, so they must equal
    // kGameGlobalScripts in both content and order.
    std::vector<int32_t> globals;
    for (int32_t n = 0; n < kGameCodeCount; ++n) {
        if (KindOfName(kGameCode[n].name) != kGameCode[n].kind)
            report.Break(rule,
                         "the shared table gives entry " + std::to_string(n) + " " + Quote(kGameCode[n].name) +
                             " a kind its name does not have");
        if (kGameCode[n].kind == GameCodeKind::GlobalScript) globals.push_back(n);
    }
    // The four-iterator std::equal also fails when the lengths differ.
    if (!std::equal(globals.begin(), globals.end(), std::begin(game::kGameGlobalScripts),
                    std::end(game::kGameGlobalScripts)))
        report.Break(rule, "the shared table's global scripts are not its GlobalScript entries");

    // A wrong count is reported, but the loop below still compares the records both lists share.
    if (recipe.code.size() != size_t(kGameCodeCount))
        report.Break(rule,
                     "\"CODE\" has " + std::to_string(recipe.code.size()) + " records, not " +
                         std::to_string(kGameCodeCount));
    // Bounded by both sizes, so neither list is indexed past its end.
    for (size_t n = 0; n < recipe.code.size() && n < size_t(kGameCodeCount); ++n) {
        if (recipe.code[n].name != kGameCode[n].name)
            report.Break(rule,
                         "\"CODE\" record " + std::to_string(n) + " is " + Quote(recipe.code[n].name) + ", not " +
                             Quote(kGameCode[n].name));
        // Every CODE record must carry empty bytecode.
        if (!recipe.code[n].bytecode.empty())
            report.Break(rule, "\"CODE\" record " + std::to_string(n) + " carries bytecode: compiled code runs it");
    }

    // SCPT must have exactly one optional slot per code index, whether or not that code is a
    // script.
    if (recipe.scripts.size() != size_t(kGameCodeCount))
        report.Break(rule, "\"SCPT\" has " + std::to_string(recipe.scripts.size()) + " slots, not one per code index");
    for (size_t n = 0; n < recipe.scripts.size() && n < size_t(kGameCodeCount); ++n) {
        const std::optional<ScriptRecord>& s = recipe.scripts[n];
        const std::string slot = "\"SCPT\" slot " + std::to_string(n);
        // A code kind without a script slot must leave its slot empty; the other checks are
        // skipped for it.
        if (!game::GameCode_HasScriptSlot(kGameCode[n].kind)) {
            if (s) report.Break(rule, slot + " holds a script, but " + Quote(kGameCode[n].name) + " is none");
            continue;
        }
        if (!s) {
            report.Break(rule, slot + " is empty, but " + Quote(kGameCode[n].name) + " is a script");
        } else if (s->name != kGameCode[n].name || s->codeIndex != static_cast<int32_t>(n)) {
            report.Break(rule,
                         slot + " is " + Quote(s->name) + " of code " + std::to_string(s->codeIndex) +
                             ": script index and code index must be one");
        } else if (s->constructor != game::GameCode_IsConstructor(kGameCode[n].kind)) {
            report.Break(rule, slot + (s->constructor ? " is marked a constructor" : " lacks the constructor mark"));
        }
    }

    // GLOB must equal kGameGlobalScripts element for element, with the same length.
    if (!std::equal(recipe.globalScripts.begin(), recipe.globalScripts.end(), std::begin(game::kGameGlobalScripts),
                    std::end(game::kGameGlobalScripts)))
        report.Break(rule, "\"GLOB\" does not list the global scripts 0, 8, 34 and 37 in that order");

    // A name in "VARI" would shift the ids the link table gives the game's variables.
    const VariableTable& v = recipe.variables;
    // all_of is true on an empty list, so the size test below is what requires exactly one record.
    const bool allZero = std::all_of(v.variables.begin(), v.variables.end(), [](const Variable& x) {
        return x.name.empty() && x.instanceKind == 0 && x.variableId == 0 && x.occurrences.empty();
    });
    if (v.globalCount != 0 || v.instanceCount != 0 || v.maxLocals != 0 || v.variables.size() != 1 || !allZero)
        report.Break(rule, "\"VARI\" must hold zero counts and one all-zero record");
}

// ---------------------------------------------------------------- objects

struct EventKey {
    // Type, number and code index of one event. The defaulted <=> orders keys lexicographically
    // for std::set and also supplies the == used to compare whole sets.
    int32_t type, number, code;
    auto operator<=>(const EventKey&) const = default;
};

// Maps an event word of a code name to its event type number; an unknown word gives -1.
int32_t EventTypeOfWord(std::string_view word)
{
    // Built once on first call.
    static const std::map<std::string_view, int32_t> kTypes = {
        {"Create", 0}, {"Alarm", 2}, {"Step", 3}, {"Other", 7}, {"Draw", 8}, {"KeyPress", 9}, {"PreCreate", 14},
    };
    auto it = kTypes.find(word);
    return it == kTypes.end() ? -1 : it->second;
}

// The events the shared table names for an object: "ksn_Object_" + object +
// "_" + event + "_" + number.
std::set<EventKey> EventsNamedFor(std::string_view object)
{
    // Each key keeps the index of the shared-table entry it was parsed from, so comparing sets
    // also compares code indices.
    std::set<EventKey> events;
    const std::string prefix = "ksn_Object_" + std::string(object) + "_";
    for (int32_t n = 0; n < kGameCodeCount; ++n) {
        const std::string_view name = kGameCode[n].name;
        if (!StartsWith(name, prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        // The remainder must hold exactly one underscore. For example, "ksn_Object_oPlayer_Step_0"
        // leaves "Step_0", which gives type 3 and number 0.
        const size_t cut = rest.rfind('_');
        // With the prefix "ksn_Object_oA_", the name "ksn_Object_oA_B_Step_0" leaves "B_Step_0".
        // It has two underscores, so it belongs to object "oA_B" and is skipped.
        if (cut == std::string_view::npos || rest.find('_') != cut) continue;  // another object's prefix
        // std::stoi throws if the part after the underscore does not begin with a number.
        events.insert({EventTypeOfWord(rest.substr(0, cut)), std::stoi(std::string(rest.substr(cut + 1))), n});
    }
    return events;
}

// Every code index the objects and the room use must lie inside the shared table and, where a kind
// is given, name an entry of that kind.
void CheckCodeIndices(const GameRecipe& recipe, Report& report)
{
    const char* rule = "code indices";
    // A kind of nullopt: any code, or none (-1).
    auto check = [&](int32_t code, std::optional<GameCodeKind> kind, const std::string& where) {
        if (!kind && code == -1) return;
        if (code < 0 || code >= kGameCodeCount)
            report.Break(rule,
                         where + " names code " + std::to_string(code) + ", outside 0 to " +
                             std::to_string(kGameCodeCount - 1));
        else if (kind && kGameCode[code].kind != *kind)
            report.Break(rule,
                         where + " names code " + std::to_string(code) + " " + Quote(kGameCode[code].name) +
                             ", which is no " + (kind == GameCodeKind::Event ? "event" : "room creation code"));
    };
    // Every object event must name an Event entry.
    for (const ObjectType& o : recipe.objects)
        for (const ObjectEvent& e : o.events)
            check(e.codeIndex, GameCodeKind::Event,
                  Quote(o.name) + " event (" + std::to_string(e.type) + ", " + std::to_string(e.number) + ")");
    // The room's own creation code must be a RoomCreation entry; -1 is reported here.
    check(recipe.room.creationCode, GameCodeKind::RoomCreation, "the room's creation code");
    for (const RoomInstanceRecord& i : recipe.room.instances) {
        // An instance's creation code and pre-create code may be -1 or any in-range code.
        check(i.creationCode, std::nullopt, "instance " + std::to_string(i.id) + "'s creation code");
        check(i.preCreateCode, std::nullopt, "instance " + std::to_string(i.id) + "'s pre-create code");
    }
}

// Returns the index of the first sprite with that name, or -1 if there is none.
int32_t SpriteNamed(const GameRecipe& recipe, std::string_view name)
{
    for (size_t i = 0; i < recipe.sprites.size(); ++i)
        if (recipe.sprites[i].record.name == name) return static_cast<int32_t>(i);
    return -1;
}

// Objects must match kGameObjects by position, and each must carry fixed settings, exactly the
// events the code table names for it, and the right sprite.
void CheckObjects(const GameRecipe& recipe, Report& report)
{
    const char* rule = "objects";
    // With a wrong count, the objects cannot be paired with kGameObjects, so no further object
    // checks run.
    if (recipe.objects.size() != size_t(game::kGameObjectCount)) {
        report.Break(rule,
                     "there are " + std::to_string(recipe.objects.size()) + " objects, not " +
                         std::to_string(game::kGameObjectCount));
        return;
    }
    // Is -1 when "sprMarker" is missing; the marker objects then fail the sprite check below.
    const int32_t marker = SpriteNamed(recipe, "sprMarker");
    for (int32_t i = 0; i < game::kGameObjectCount; ++i) {
        const ObjectType& o = recipe.objects[size_t(i)];
        const std::string what = "object " + std::to_string(i) + " " + Quote(o.name);
        // A wrong name skips this object's remaining checks, since its expected events and sprite
        // follow from the name.
        if (o.name != game::kGameObjects[i]) {
            report.Break(
                rule, "object " + std::to_string(i) + " is " + Quote(o.name) + ", not " + Quote(game::kGameObjects[i]));
            continue;
        }
        if (o.parentIndex != -1 || o.maskIndex != -1 || o.usesPhysics || o.depth != 0 || o.solid || o.persistent)
            report.Break(rule,
                         what +
                             " must have no parent, no mask, no physics, depth 0, and be neither solid "
                             "nor persistent");
        // Duplicate events collapse in the set, so the size comparison below is what catches them.
        std::set<EventKey> events;
        bool hasDraw = false;
        for (const ObjectEvent& e : o.events) {
            events.insert({e.type, e.number, e.codeIndex});
            // Type 8 is Draw in EventTypeOfWord.
            hasDraw = hasDraw || e.type == 8;
        }
        // Both type and number must match the code table's name, and so must the code index each
        // event names.
        if (events != EventsNamedFor(o.name) || events.size() != o.events.size())
            report.Break(rule, what + "'s events are not those the code table names for it");
        // Whether this object is one of kMarkerObjects.
        const bool markerObject = std::find_if(std::begin(kMarkerObjects), std::end(kMarkerObjects),
                                               [&](const char* n) { return o.name == n; }) != std::end(kMarkerObjects);
        // Marker objects must carry the "sprMarker" sprite; every other object must have
        // spriteIndex -1.
        if (markerObject ? (marker < 0 || o.spriteIndex != marker) : o.spriteIndex != -1)
            report.Break(rule, what + (markerObject ? " must carry the marker sprite" : " must have no sprite"));
        // Visible exactly when something draws it.
        if (o.visible != (hasDraw || o.spriteIndex >= 0))
            report.Break(rule, what + (o.visible ? " draws nothing but is visible" : " draws but is invisible"));
    }
}

// Each sprite must have frames, an origin inside it, a whole-frame rectangular bounding box, and
// page entries that map each frame one to one inside the page. The drawn sprites must also have
// their expected frame counts.
void CheckSprites(const GameRecipe& recipe, Report& report)
{
    const char* rule = "sprites";
    for (size_t i = 0; i < recipe.sprites.size(); ++i) {
        const RecipeSprite& s = recipe.sprites[i];
        const SpriteRecord& r = s.record;
        const std::string what = "sprite " + std::to_string(i) + " " + Quote(r.name);
        // An empty sprite is reported, but the checks below still run.
        if (s.entries.empty()) report.Break(rule, what + " has no frames");
        // The origin may equal the width or height, which places it on the far edge.
        if (r.xOrigin < 0 || r.yOrigin < 0 || r.xOrigin > r.width || r.yOrigin > r.height)
            report.Break(rule, what + "'s origin lies outside it");
        // The box is inclusive. For example, a 32 x 16 sprite needs bboxRight 31 and bboxBottom
        // 15.
        if (r.bboxMode != 1 || r.bboxLeft != 0 || r.bboxTop != 0 || r.bboxRight != r.width - 1 ||
            r.bboxBottom != r.height - 1 || r.collisionKind != 0 || !r.masks.empty())
            report.Break(rule, what + " must use its whole frame as a rectangle, without masks");
        for (int32_t e : s.entries) {
            // An entry index outside recipe.entries is reported, and that entry is skipped for the
            // checks below.
            if (e < 0 || size_t(e) >= recipe.entries.size()) {
                report.Break(rule, what + " names page entry " + std::to_string(e) + ", which does not exist");
                continue;
            }
            const TexturePageEntry& t = recipe.entries[size_t(e)];
            // The entry's source, target and bounding sizes must all equal the frame, with no
            // target offset.
            if (t.srcW != r.width || t.srcH != r.height || t.targetX != 0 || t.targetY != 0 || t.targetW != r.width ||
                t.targetH != r.height || t.boundingW != r.width || t.boundingH != r.height)
                report.Break(rule, what + "'s page entry " + std::to_string(e) + " does not cover the whole frame");
            // The entry's source rectangle must lie within the texture page.
            if (t.srcX < 0 || t.srcY < 0 || t.srcX + t.srcW > recipe.page.width || t.srcY + t.srcH > recipe.page.height)
                report.Break(rule, what + "'s page entry " + std::to_string(e) + " lies outside the page");
        }
    }
    // Gives -1 for a missing sprite, so a missing sprite never equals a required count.
    auto frames = [&](int32_t index) {
        return index >= 0 && size_t(index) < recipe.sprites.size()
            ? static_cast<int32_t>(recipe.sprites[size_t(index)].entries.size())
            : -1;
    };
    for (const SpriteUse& use : kSpriteUses)
        if (frames(use.index) != use.frames)
            report.Break(rule,
                         "the game draws sprite " + std::to_string(use.index) + " with " + std::to_string(use.frames) +
                             " frames; it has " + std::to_string(std::max(frames(use.index), 0)));
    // A missing "sprMarker" gives index -1, so frames() returns -1 and this check fails.
    if (frames(SpriteNamed(recipe, "sprMarker")) != kMarkerFrames)
        report.Break(rule, "the marker \"sprMarker\" must exist with one frame");
}

// ---------------------------------------------------------------- the room

const RoomLayerRecord* LayerNamed(const RoomRecord& room, std::string_view name)
{
    // Returns the first layer with that name, or nullptr. The pointer refers into room.layers.
    for (const RoomLayerRecord& l : room.layers)
        if (l.name == name) return &l;
    return nullptr;
}

// Reports under four rule names, so the room can produce up to four lines.
void CheckRoom(const GameRecipe& recipe, Report& report)
{
    const RoomRecord& room = recipe.room;
    // Uses the default five holes of radius 120.
    if (!RoomHoldsHoles(room.width, room.height))
        report.Break("room size",
                     Quote(room.name) + " is " + std::to_string(room.width) + " x " + std::to_string(room.height) +
                         ": too small for five holes of radius 120 wherever the pointer stands, and "
                         "the wall's placement never gives up");

    // Each name must exist and its first layer of that name must be an instance layer.
    for (const char* name : {"Wall", "Player"}) {
        const RoomLayerRecord* l = LayerNamed(room, name);
        if (!l || l->type != RoomLayerRecord::INSTANCES)
            report.Break("room layers",
                         "the game creates instances on the layer " + Quote(name) +
                             ", which is not an instance layer of " + Quote(room.name));
    }

    // The HUD's Create reads the lives the controller's Create sets.
    const int32_t controller = 5, hud = 3;
    // The object indices of the room's instances, in placement order.
    std::vector<int32_t> placed;
    for (const RoomInstanceRecord& i : room.instances)
        placed.push_back(i.objectIndex);
    // Exactly two instances, object 5 first and object 3 second; extra or reordered instances
    // fail.
    if (placed != std::vector<int32_t>{controller, hud})
        report.Break("room instances", "the room must place oGlobalController and then oGUI, and nothing else");
    // Each instance's id must appear exactly once on at least one instance layer. An id listed
    // twice on the same layer does not count for that layer.
    for (const RoomInstanceRecord& i : room.instances) {
        bool onLayer = false;
        for (const RoomLayerRecord& l : room.layers)
            onLayer = onLayer ||
                (l.type == RoomLayerRecord::INSTANCES &&
                 std::count(l.instanceIds.begin(), l.instanceIds.end(), i.id) == 1);
        if (!onLayer) report.Break("room instances", "instance " + std::to_string(i.id) + " is on no instance layer");
    }

    // Every layer at either reserved depth is checked, whatever its type.
    for (const RoomLayerRecord& l : room.layers)
        if (l.depth == kLayerDepthShapes || l.depth == kLayerDepthTrails)
            report.Break("layer depths",
                         "the layer " + Quote(l.name) + " sits at depth " + std::to_string(l.depth) +
                             ", where the feedback shapes and their trails need layers of their own");
}

// ---------------------------------------------------------------- sounds

uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    // Reads a little-endian 32-bit value; the caller must ensure that at + 4 does not exceed the
    // vector's size.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Each sound must be a WAV in group 0 with a valid PCM audio entry, and the options must enable
// audio groups.
void CheckSounds(const GameRecipe& recipe, Report& report)
{
    const char* rule = "sounds";
    // Too few sounds is reported, but every sound that exists is still checked.
    if (recipe.sounds.size() < size_t(kSoundCount))
        report.Break(rule, "the game plays sounds 0 to 12; there are " + std::to_string(recipe.sounds.size()));
    for (size_t i = 0; i < recipe.sounds.size(); ++i) {
        const SoundRecord& s = recipe.sounds[i];
        const std::string what = "sound " + std::to_string(i) + " " + Quote(s.name);
        // A sound of the wrong kind or group skips its audio checks.
        if (s.kind != kSoundWav || s.group != 0) {
            report.Break(rule, what + " must be a WAV image in the data file's own audio group");
            continue;
        }
        if (s.audioIndex < 0 || size_t(s.audioIndex) >= recipe.audio.size()) {
            report.Break(rule, what + " names audio entry " + std::to_string(s.audioIndex) + ", which does not exist");
            continue;
        }
        std::string why;
        // IsPcmWave fills why with the reason when it fails.
        if (!IsPcmWave(recipe.audio[size_t(s.audioIndex)], &why)) report.Break(rule, what + ": " + why);
    }
    // Both the options flag and a non-empty "AGRP" list are required.
    if ((recipe.options.flags & kOptionAudioGroups) == 0 || recipe.audioGroups.empty())
        report.Break(rule, "audio is off: the options must set the audio-group bit and \"AGRP\" hold group 0");
}

// ---------------------------------------------------------------- font

// The code points of UTF-8 text (a broken sequence gives U+FFFD).
std::vector<uint32_t> CodePoints(std::string_view text)
{
    // A bad lead byte or a truncated sequence becomes U+FFFD and consumes one byte; decoding then
    // resumes at the next byte.
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        // The lead byte gives the number of continuation bytes: 0xxxxxxx gives 0, 110xxxxx gives
        // 1, 1110xxxx gives 2, 11110xxx gives 3, and anything else gives -1.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // The sequence's last byte would sit at i + extra, which must be inside the text.
        if (extra < 0 || i + size_t(extra) >= text.size()) {
            codes.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits: the mask is 0x1F for one extra byte, 0x0F for two
        // and 0x07 for three. For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29, which is
        // 0xE9.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<uint8_t>(text[i + size_t(k)]) & 0x3F);
        codes.push_back(c);
        i += size_t(extra) + 1;
    }
    return codes;
}

// Glyphs must be strictly ascending, must cover every character of recipe.texts, and must lie
// inside the font's atlas entry.
void CheckFont(const GameRecipe& recipe, Report& report)
{
    const char* rule = "font glyphs";
    const RecipeFont& font = recipe.font;
    std::set<uint32_t> codes;
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        // Strict ordering, so a duplicate code is reported as out of order too.
        if (i > 0 && font.glyphs[i].code <= font.glyphs[i - 1].code)
            report.Break(rule, "the glyphs are not in ascending code order");
        codes.insert(font.glyphs[i].code);
    }
    for (const std::string& text : recipe.texts)
        for (uint32_t c : CodePoints(text))
            if (c != '\n' && codes.count(c) == 0)
                report.Break(rule, "no glyph for U+" + std::to_string(c) + " of the text " + Quote(text));
    // Without the atlas entry, glyph bounds cannot be checked, so the check stops here.
    if (font.atlasEntry < 0 || size_t(font.atlasEntry) >= recipe.entries.size()) {
        report.Break(rule, "the font's atlas entry does not exist");
        return;
    }
    const TexturePageEntry& atlas = recipe.entries[size_t(font.atlasEntry)];
    // Glyph rectangles are measured against the atlas entry's source size.
    for (const RecipeGlyph& g : font.glyphs)
        if (g.x < 0 || g.y < 0 || g.x + g.w > atlas.srcW || g.y + g.h > atlas.srcH)
            report.Break(rule, "the glyph of U+" + std::to_string(g.code) + " lies outside the atlas");
}

// ---------------------------------------------------------------- curve 0

void CheckCurve(const GameRecipe& recipe, Report& report)
{
    // Requires curve 0 to have at least two channels. Every channel must run strictly ascending in
    // position from (0, 1) to (1, 0).
    const char* rule = "curve 0";
    // Both tests come before any channel is indexed.
    if (recipe.curves.empty() || recipe.curves[0].channels.size() < 2) {
        report.Break(rule, "curve 0 must have the channels \"correct\" and \"wrong\"");
        return;
    }
    for (size_t i = 0; i < recipe.curves[0].channels.size(); ++i) {
        const CurveChannelRecord& c = recipe.curves[0].channels[i];
        const std::string what = "channel " + std::to_string(i) + " " + Quote(c.name);
        // Requiring two points also guards front() and back() below: with fewer points, ascending
        // is false and the || stops before they run.
        bool ascending = c.points.size() >= 2;
        // Positions must strictly increase; equal neighbours fail.
        for (size_t k = 1; k < c.points.size(); ++k)
            ascending = ascending && c.points[k].posx > c.points[k - 1].posx;
        // Every point of a channel's curve lies on it, so its value at 0
        // and at 1 is that of its first and its last point.
        if (!ascending || c.points.front().posx != 0.0f || c.points.front().value != 1.0f ||
            c.points.back().posx != 1.0f || c.points.back().value != 0.0f)
            report.Break(rule, what + " must run from the value 1 at position 0 to 0 at position 1");
    }
}

}  // namespace

// For radius 120, each side fits (side - 240) / 241 + 1 centres. A 1366 x 768 room fits 5 x 3 = 15
// centres, at least the 6 needed. A 480 x 480 room fits 1 x 1 and fails.
bool RoomHoldsHoles(int32_t width, int32_t height, int32_t holes, int32_t radius)
{
    // Centres range over [radius, side - radius]; neighbours on the grid
    // stand 2 x radius + 1 apart, which is more than 2 x radius.
    auto along = [&](int64_t side) -> int64_t {
        // Uses 64-bit arithmetic so large sides or radii cannot overflow.
        const int64_t span = side - 2 * int64_t(radius);
        // A side shorter than one diameter fits no centre. A side exactly one diameter long fits
        // one centre, at its middle.
        return span < 0 ? 0 : span / (2 * int64_t(radius) + 1) + 1;
    };
    // The product is 64-bit, so multiplying the two counts cannot overflow.
    return along(width) * along(height) >= int64_t(holes) + 1;
}

// Walks the RIFF chunks after the 12-byte header and accepts the first "data" chunk once a valid
// "fmt " chunk has come before it.
bool IsPcmWave(const std::vector<uint8_t>& image, std::string* why)
{
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    // Needs the 12-byte header: "RIFF", a length, then "WAVE".
    if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(&image[8], "WAVE", 4) != 0)
        return fail("not a RIFF WAVE image");
    // The stated length plus its 8-byte header must fit in the image; trailing bytes beyond it are
    // allowed.
    if (uint64_t(U32At(image, 4)) + 8 > image.size()) return fail("the RIFF length runs past the image");
    bool format = false;
    // Stops when fewer than 8 bytes remain for a chunk header.
    for (size_t at = 12; at + 8 <= image.size();) {
        const uint32_t length = U32At(image, at + 4);
        // The sum is 64-bit, so a huge chunk length cannot wrap around and pass.
        if (uint64_t(at) + 8 + length > image.size()) return fail("a chunk runs past the image");
        if (std::memcmp(&image[at], "fmt ", 4) == 0) {
            // The format tag is at body offset 0, the channel count at 2 and the bits per sample
            // at 14. All three are little-endian.
            if (length < 16) return fail("the format chunk is short");
            const uint16_t tag = uint16_t(image[at + 8] | image[at + 9] << 8);
            const uint16_t channels = uint16_t(image[at + 10] | image[at + 11] << 8);
            const uint16_t bits = uint16_t(image[at + 22] | image[at + 23] << 8);
            // Tag 1 is integer PCM; the check also requires 16 bits per sample and at least one
            // channel.
            if (tag != 1 || channels == 0 || bits != 16) return fail("not 16-bit integer PCM");
            format = true;
        } else if (std::memcmp(&image[at], "data", 4) == 0) {
            if (!format) return fail("the samples come before their format");
            // A non-empty, even length holds whole 16-bit samples. Any chunks after this one are
            // not examined.
            if (length == 0 || length % 2 != 0) return fail("no whole samples");
            return true;
        }
        // A chunk with an odd length is followed by one pad byte.
        at += 8 + length + (length & 1);
    }
    // Reached when the chunks run out without a "data" chunk.
    return fail("no sample data");
}

// The call order fixes the order of the returned rules. Every checker runs, whatever earlier ones
// found.
std::vector<BrokenRule> CheckGameRecipe(const GameRecipe& recipe)
{
    std::vector<BrokenRule> broken;
    Report report(broken);
    CheckCodeTables(recipe, report);
    CheckCodeIndices(recipe, report);
    CheckObjects(recipe, report);
    CheckSprites(recipe, report);
    CheckRoom(recipe, report);
    CheckSounds(recipe, report);
    CheckFont(recipe, report);
    CheckCurve(recipe, report);
    return broken;
}

}  // namespace kiln::pack
