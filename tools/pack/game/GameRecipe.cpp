#include "GameRecipe.h"

#include "GameArt.h"
#include "GameFont.h"
#include "GameSounds.h"
#include "datafile/PageEncoders.h"
#include "game/GameCodeTable.h"

namespace kiln::pack {

namespace {

using namespace datafile;
using game::GameCodeKind;
using game::kGameCode;

// Event types, as the object records number them.
enum EventType : int32_t {
    kCreate = 0,
    kAlarm = 2,
    kStep = 3,
    kOther = 7,
    kDraw = 8,
    kKeyPress = 9,
    kPreCreate = 14,
};

constexpr uint32_t kInfoVsync = 1u << 1;
constexpr uint32_t kInfoKeepAspect = 1u << 4;
constexpr uint32_t kInfoShowCursor = 1u << 5;

constexpr uint64_t kOptionShowCursor = 1u << 4;
constexpr uint64_t kOptionAltEnterFullscreen = 1u << 9;

constexpr int32_t kPageSize = 512;
constexpr int32_t kPageGutter = 2;

Header MakeHeader()
{
    Header h;
    h.debugByte = 1;  // not a debug run
    h.formatVersion = 17;
    h.configName = "";  // no string: the one configuration, "Default"
    h.lastInstanceId = 100002;
    h.lastTileId = 0;
    // Saved games check the id; fixed values keep every pack byte-identical.
    h.gameId = 0x4B494C4E;
    h.identifier = {'K', 'i', 'l', 'n', 'A', 'r', 'c', 'a', 'd', 'e', '-', 'g', 'a', 'm', 'e', '1'};
    h.name = "KilnArcade";  // names the save area, so plain ASCII without separators
    h.majorVersion = 2;
    h.windowWidth = 1280;  // the room's size: the room maps to the window one to one
    h.windowHeight = 720;
    h.infoFlags = kInfoVsync | kInfoKeepAspect | kInfoShowCursor;
    h.displayName = "Kiln Arcade";
    h.roomOrder = {0};
    h.gameSpeed = 60.0f;
    return h;
}

Options MakeOptions()
{
    Options o;
    // Audio groups are how the game enables audio; the cursor picks the
    // title menu by hovering; Alt+Enter switches to full screen. An unfocused
    // window keeps running, the file sandbox holds, arrays are written in
    // place and errors are reported rather than fatal.
    o.flags = kOptionAudioGroups | kOptionShowCursor | kOptionAltEnterFullscreen;
    o.windowColour = 0;
    return o;
}

ObjectEvent On(int32_t type, int32_t number, int32_t code) { return {type, number, code}; }

ObjectType Object(const char* name, int32_t sprite, std::vector<ObjectEvent> events)
{
    ObjectType o;
    o.name = name;
    o.spriteIndex = sprite;
    o.events = std::move(events);
    return o;
}

std::vector<ObjectType> MakeObjects()
{
    std::vector<ObjectType> objects = {
        Object("oWall", -1, {On(kCreate, 0, 40), On(kStep, 0, 42), On(kDraw, 0, 43), On(kPreCreate, 0, 44)}),
        Object("oShapeGet", -1, {On(kCreate, 0, 45), On(kAlarm, 0, 46), On(kDraw, 0, 47), On(kPreCreate, 0, 48)}),
        Object("oScore", -1, {On(kCreate, 0, 49), On(kStep, 0, 50), On(kDraw, 0, 51), On(kPreCreate, 0, 52)}),
        Object("oGUI", -1,
               {On(kCreate, 0, 53), On(kAlarm, 0, 54), On(kAlarm, 1, 55), On(kDraw, 0, 56), On(kPreCreate, 0, 57)}),
        Object("objHttpManager", -1, {On(kCreate, 0, 58), On(kOther, 62, 63), On(kPreCreate, 0, 64)}),
        Object("oGlobalController", -1,
               {On(kCreate, 0, 65), On(kAlarm, 0, 70), On(kAlarm, 1, 71), On(kAlarm, 2, 72), On(kAlarm, 3, 73),
                On(kAlarm, 4, 74), On(kStep, 0, 75), On(kDraw, 0, 76), On(kKeyPress, 115, 77), On(kKeyPress, 27, 78),
                On(kPreCreate, 0, 79)}),
        Object("oShapeAfter", -1, {On(kCreate, 0, 80), On(kDraw, 0, 81), On(kPreCreate, 0, 82)}),
        // No Draw event: the runner draws the marker sprite, whitened by the after-image.
        Object("oAfter", 0, {On(kStep, 0, 83), On(kPreCreate, 0, 84)}),
        Object("oPlayer", 0,
               {On(kCreate, 0, 85), On(kAlarm, 0, 86), On(kAlarm, 1, 87), On(kAlarm, 2, 88), On(kStep, 0, 89),
                On(kDraw, 0, 91), On(kPreCreate, 0, 92)}),
    };
    objects[4].visible = false;  // the HTTP manager draws nothing
    return objects;
}

RoomLayerRecord Layer(const char* name, int32_t id, int32_t type, int32_t depth, std::vector<int32_t> instances = {})
{
    RoomLayerRecord l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    l.instanceIds = std::move(instances);
    return l;
}

RoomRecord MakeRoom()
{
    RoomRecord r;
    r.name = "rGame";
    r.caption = "Kiln Arcade";
    // Wall placement never gives up: the room must hold five holes of
    // radius 120 wherever the pointer stands (GameCheck.h).
    r.width = 1280;
    r.height = 720;
    r.speed = 60;
    r.colour = 0;
    r.showColour = true;
    r.creationCode = 39;
    r.clearDisplayBuffer = true;
    r.recordVersion = 2;  // layers; the game places no sequences
    // The HUD's Create reads the lives the controller's Create sets, so the
    // controller comes first.
    RoomInstanceRecord controller;
    controller.objectIndex = 5;
    controller.id = 100001;
    RoomInstanceRecord hud;
    hud.objectIndex = 3;
    hud.id = 100002;
    r.instances = {controller, hud};

    RoomLayerRecord background = Layer("Background", 1, RoomLayerRecord::BACKGROUND, 400);
    background.background.sprite = -1;
    background.background.colour = 0xFF000000;  // opaque black
    // Deepest first. The controller's corridor and menu lie under the
    // approaching wall, the marker in front of it, the HUD in front of the
    // shape trails at -1; nothing sits at -10000 or -1, so feedback shapes
    // and trails get layers of their own.
    r.layers = {
        background,
        Layer("Controller", 2, RoomLayerRecord::INSTANCES, 300, {100001}),
        Layer("Wall", 3, RoomLayerRecord::INSTANCES, 200),
        Layer("Player", 4, RoomLayerRecord::INSTANCES, 100),
        Layer("HUD", 5, RoomLayerRecord::INSTANCES, -100, {100002}),
    };
    return r;
}

std::vector<CurveRecord> MakeCurves()
{
    CurveRecord shape;
    shape.name = "curveShape";
    // A passed outline swells a little, then shrinks onto the marker; it
    // starts at full size, where the reminder outline is drawn.
    CurveChannelRecord correct;
    correct.name = "correct";
    correct.type = 1;  // Catmull-Rom
    correct.iterations = 16;
    correct.points = {{0.0f, 1.0f}, {0.3f, 1.15f}, {1.0f, 0.0f}};
    // Split sides shrink evenly while they fly apart.
    CurveChannelRecord wrong;
    wrong.name = "wrong";
    wrong.type = 0;  // linear
    wrong.iterations = 16;
    wrong.points = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    shape.channels = {correct, wrong};
    return {shape};
}

// "CODE" names every function and carries no bytecode: compiled code runs
// them. "SCPT" has a slot per code index, so script n and code n are one
// function.
void MakeCodeTables(GameRecipe& recipe)
{
    for (int32_t n = 0; n < game::kGameCodeCount; ++n) {
        CodeEntry entry;
        entry.name = kGameCode[n].name;
        recipe.code.push_back(entry);
        if (!game::GameCode_HasScriptSlot(kGameCode[n].kind)) {
            recipe.scripts.emplace_back();
            continue;
        }
        ScriptRecord script;
        script.name = kGameCode[n].name;
        script.codeIndex = n;
        script.constructor = game::GameCode_IsConstructor(kGameCode[n].kind);
        recipe.scripts.emplace_back(script);
    }
    recipe.globalScripts.assign(std::begin(game::kGameGlobalScripts), std::end(game::kGameGlobalScripts));
    // No names: one empty record (the reader needs 32 bytes) and zero
    // counts, so the link table gives every variable its id.
    recipe.variables = {0, 0, 0, {Variable{"", 0, 0, {}}}};
}

void MakeSounds(GameRecipe& recipe)
{
    std::vector<SynthSound> sounds = SynthesiseGameSounds();
    for (size_t i = 0; i < sounds.size(); ++i) {
        SoundRecord record;
        record.name = sounds[i].name;
        record.kind = kSoundWav;
        record.volume = sounds[i].volume;
        record.group = 0;
        record.audioIndex = static_cast<int32_t>(i);
        recipe.sounds.push_back(record);
        recipe.audio.push_back(WavImage(1, 16, kSoundRate, PcmBytes(sounds[i].samples)));
    }
    recipe.audioGroups = {"default"};
}

SpriteRecord SpriteSettings(const SpriteArt& art)
{
    SpriteRecord s;
    s.name = art.name;
    s.width = art.frames.front().width;
    s.height = art.frames.front().height;
    s.bboxMode = 1;  // the full image
    s.bboxLeft = 0;
    s.bboxTop = 0;
    s.bboxRight = s.width - 1;
    s.bboxBottom = s.height - 1;
    s.collisionKind = 0;  // rectangles: the game has no Collision events
    s.transparent = true;
    s.smooth = false;
    s.preload = true;
    s.xOrigin = art.xOrigin;
    s.yOrigin = art.yOrigin;
    s.versioned = true;
    s.version = 1;
    s.kind = 0;
    // Every frame the game shows is chosen in code.
    s.frameSpeed = 1.0f;
    s.speedType = 1;  // frames per game frame
    return s;
}

TexturePageEntry WholeImage(Placement at, const RecipeImage& image)
{
    TexturePageEntry e;
    e.srcX = static_cast<int16_t>(at.x);
    e.srcY = static_cast<int16_t>(at.y);
    e.srcW = e.targetW = e.boundingW = static_cast<int16_t>(image.width);
    e.srcH = e.targetH = e.boundingH = static_cast<int16_t>(image.height);
    e.texture = 0;
    return e;
}

// The sprite frames and the glyph atlas on one page, one entry each.
void MakeArt(GameRecipe& recipe)
{
    const std::vector<SpriteArt> sprites = DrawGameSprites();
    FontArt font = RasteriseGameFont();

    std::vector<const RecipeImage*> images;
    for (const SpriteArt& s : sprites)
        for (const RecipeImage& frame : s.frames)
            images.push_back(&frame);
    images.push_back(&font.atlas);
    const std::vector<Placement> placed = PackShelves(images, kPageSize, kPageSize, kPageGutter);

    recipe.page = BlankImage(kPageSize, kPageSize);
    for (size_t i = 0; i < images.size(); ++i) {
        Blit(recipe.page, *images[i], placed[i].x, placed[i].y);
        recipe.entries.push_back(WholeImage(placed[i], *images[i]));
    }
    int32_t entry = 0;
    for (const SpriteArt& s : sprites) {
        RecipeSprite sprite{SpriteSettings(s), {}};
        for (size_t f = 0; f < s.frames.size(); ++f)
            sprite.entries.push_back(entry++);
        recipe.sprites.push_back(sprite);
    }
    recipe.font = font.font;
    recipe.font.atlasEntry = entry;
}

}  // namespace

GameRecipe MakeGameRecipe()
{
    GameRecipe recipe;
    recipe.header = MakeHeader();
    recipe.options = MakeOptions();
    MakeSounds(recipe);
    MakeArt(recipe);
    recipe.objects = MakeObjects();
    recipe.room = MakeRoom();
    recipe.curves = MakeCurves();
    MakeCodeTables(recipe);
    // Every text drawn with font 0; "\n" breaks a line and draws nothing.
    recipe.texts = {
        "NORMAL",          "HARD",      "NEW RECORD",   "TRIANGLE", "SQUARE",    "HEXAGON",
        "PENTAGON",        "OCTAGON",   "SEPTAGON",     "DECAGON",  "NONAGON",   "NORMAL HI-SCORE\n  ",
        "HARD HI-SCORE\n", "SCORE\n  ", "HIGH SCORE\n", "READY",    "GAME OVER", "+",
        "0123456789",      "-",
    };
    return recipe;
}

std::vector<uint8_t> BuildGameFile(const GameRecipe& recipe)
{
    DataFile file;
    WriteHeader(file, recipe.header);
    WriteOptions(file, recipe.options);

    std::vector<std::optional<SoundRecord>> sounds(recipe.sounds.begin(), recipe.sounds.end());
    WriteSounds(file, sounds);
    WriteAudioGroups(file, recipe.audioGroups);
    WriteAudio(file, recipe.audio);

    const std::vector<Label> entries = WriteTexturePageEntries(file, recipe.entries);
    auto entryLabel = [&](int32_t index) {
        if (index < 0 || size_t(index) >= entries.size())
            throw Error("the recipe names page entry " + std::to_string(index) + ", which it does not have");
        return entries[size_t(index)];
    };
    std::vector<std::optional<SpriteRecord>> sprites;
    for (const RecipeSprite& s : recipe.sprites) {
        SpriteRecord record = s.record;
        record.frames.clear();
        for (int32_t e : s.entries)
            record.frames.push_back(entryLabel(e));
        sprites.emplace_back(record);
    }
    WriteSprites(file, sprites);
    WriteTextures(file, {Texture{0, 0, PngPage(recipe.page.width, recipe.page.height, recipe.page.rgba)}});
    FontRecord font = recipe.font;
    font.entry = entryLabel(recipe.font.atlasEntry);
    WriteFonts(file, {font});

    WriteScripts(file, recipe.scripts);
    WriteCodeIdList(file, "GLOB", recipe.globalScripts);
    WriteObjects(file, std::vector<std::optional<ObjectType>>(recipe.objects.begin(), recipe.objects.end()));
    WriteAnimCurves(file, recipe.curves);
    WriteRooms(file, {recipe.room});
    WriteCode(file, recipe.code);
    WriteVariables(file, recipe.variables);
    WriteFunctions(file, {}, {});
    return file.Build();
}

}  // namespace kiln::pack
