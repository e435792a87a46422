// The game's data file as the runner loads it, in this process: every table
// the game code relies on, read back through the runner's own readers.
#include "GameRecipe.h"

#include "audio/AudioSound.h"
#include "audio/AudioWAV.h"
#include "audio/mixer/AL.h"
#include "audio/mixer/ALCdevice.h"
#include "audio/mixer/ALContext.h"
#include "audio/mixer/ALu.h"
#include "core/GameRules.h"
#include "game/GameCodeTable.h"
#include "world/Layer.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "runner/GameFileTestUtil.h"
#include "runner/Header.h"
#include "world/Object.h"
#include "runner/Options.h"
#include "script/Code.h"
#include "script/Script.h"
#include "sequences/AnimCurve.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kiln::pack;

namespace {

// A function-local static, so the recipe is packed once per process on first use, and every test
// reads the same bytes. Each test still builds its own LoadedGame from them in SetUp.
const std::vector<uint8_t>& PackedGame()
{
    static const std::vector<uint8_t> image = BuildGameFile(MakeGameRecipe());
    return image;
}

class GameDataLoadTest : public ::testing::Test {
protected:
    // Readers are registered once for the suite, before any SetUp loads the image, and cleared
    // after the last test.
    static void SetUpTestSuite() { GameFile_RegisterChunkReaders(); }
    static void TearDownTestSuite() { GameFile_ClearChunkReaders(); }
    void SetUp() override
    {
        game = std::make_unique<LoadedGame>(PackedGame());
        // A fatal failure here skips the test body, and prints the runner's own load error.
        ASSERT_TRUE(game->loaded) << GameFile_LoadError();
    }
    // Dropping the loaded game after each test means the next SetUp loads the image afresh.
    void TearDown() override { game.reset(); }

    // The text at a file offset of the loaded image.
    std::string TextAt(uint32_t offset) const { return reinterpret_cast<const char*>(game->data() + offset); }

    std::unique_ptr<LoadedGame> game;
};

TEST_F(GameDataLoadTest, HeaderAndOptionsAreTheGames)
{
    // These globals are filled by the header reader during the load in SetUp.
    EXPECT_STREQ(g_GameInfo.name, "KilnArcade");
    EXPECT_STREQ(g_GameInfo.displayName, "Kiln Arcade");
    EXPECT_STREQ(g_GameInfo.configName, "Default");
    EXPECT_EQ(g_GameInfo.formatVersion, 17);
    EXPECT_EQ(g_GameInfo.debugByte, 1);
    EXPECT_EQ(g_GameInfo.majorVersion, 2u);
    EXPECT_TRUE(g_NewerRules);
    EXPECT_EQ(g_GameInfo.windowWidth, 1280u);
    EXPECT_EQ(g_GameInfo.windowHeight, 720u);
    // Bits 1, 4 and 5 give 2 + 16 + 32 = 50.
    EXPECT_EQ(g_GameInfo.infoFlags, (1u << 1) | (1u << 4) | (1u << 5));  // vsync, keep aspect, cursor
    // Matches the higher of the two instance ids in the room's creation list checked below.
    EXPECT_EQ(g_GameInfo.lastInstanceId, 100002u);
    EXPECT_EQ(g_GameInfo.lastTileId, 0u);
    EXPECT_EQ(g_GameSpeed, 60.0);
    // A fatal check, so the room-order lookup at index 0 only runs when the one room exists.
    ASSERT_EQ(g_GameInfo.roomCount, 1u);
    EXPECT_EQ(Header_RoomOrderAt(0), 0);
    // Audio groups (which turn audio on), the cursor, Alt+Enter: nothing else.
    EXPECT_EQ(g_Options.flags, (1u << 2) | (1u << 4) | (1u << 9));
    EXPECT_EQ(g_Options.windowColour, 0u);
}

TEST_F(GameDataLoadTest, ObjectsFlagsAndEventMaps)
{
    // An event type, the number within that type, and the code-table index expected to handle it.
    struct Event {
        int32_t type, number, code;
    };
    struct Expected {
        const char* name;
        int32_t sprite;
        bool visible;
        std::vector<Event> events;
    };
    // Listed in object-index order. Traced through the table, the handlers' code indices run from
    // 40 to 92 and skip exactly the script-slot indices 41, 59 to 62, 66 to 69 and 90.
    const Expected objects[] = {
        {"oWall", -1, true, {{0, 0, 40}, {3, 0, 42}, {8, 0, 43}, {14, 0, 44}}},
        {"oShapeGet", -1, true, {{0, 0, 45}, {2, 0, 46}, {8, 0, 47}, {14, 0, 48}}},
        {"oScore", -1, true, {{0, 0, 49}, {3, 0, 50}, {8, 0, 51}, {14, 0, 52}}},
        {"oGUI", -1, true, {{0, 0, 53}, {2, 0, 54}, {2, 1, 55}, {8, 0, 56}, {14, 0, 57}}},
        {"objHttpManager", -1, false, {{0, 0, 58}, {7, 62, 63}, {14, 0, 64}}},
        {"oGlobalController",
         -1,
         true,
         {{0, 0, 65},
          {2, 0, 70},
          {2, 1, 71},
          {2, 2, 72},
          {2, 3, 73},
          {2, 4, 74},
          {3, 0, 75},
          {8, 0, 76},
          {9, 115, 77},
          {9, 27, 78},
          {14, 0, 79}}},
        {"oShapeAfter", -1, true, {{0, 0, 80}, {8, 0, 81}, {14, 0, 82}}},
        {"oAfter", 0, true, {{3, 0, 83}, {14, 0, 84}}},
        {"oPlayer", 0, true, {{0, 0, 85}, {2, 0, 86}, {2, 1, 87}, {2, 2, 88}, {3, 0, 89}, {8, 0, 91}, {14, 0, 92}}},
    };
    // The runner's own internal object follows the game's nine.
    ASSERT_EQ(Object_InternalIndex(), 9);
    // Only the game's nine objects are checked, and index 9 is left to the runner.
    for (int32_t i = 0; i < 9; ++i) {
        const Expected& e = objects[i];
        const CObject* o = Object_Data(i);
        ASSERT_NE(o, nullptr) << i;
        EXPECT_STREQ(o->name, e.name);
        EXPECT_EQ(o->spriteIndex, e.sprite) << e.name;
        EXPECT_EQ((o->flags & OBJECT_VISIBLE) != 0, e.visible) << e.name;
        // Both the solid and the persistent bit must be clear.
        EXPECT_EQ(o->flags & (OBJECT_SOLID | OBJECT_PERSISTENT), 0u) << e.name;
        EXPECT_EQ(o->parentIndex, -1) << e.name;
        EXPECT_EQ(o->maskIndex, -1) << e.name;
        EXPECT_EQ(o->depth, 0) << e.name;
        EXPECT_FALSE(o->usesPhysics) << e.name;
        ASSERT_NE(o->events, nullptr) << e.name;
        // The event pairs in each list are distinct, so an equal count plus a successful lookup of
        // each pair means the object has these handlers and no others.
        EXPECT_EQ(o->events->Count(), int32_t(e.events.size())) << e.name;
        for (const Event& ev : e.events) {
            const CEvent* handler = o->FindOwnEvent(ev.type, ev.number);
            ASSERT_NE(handler, nullptr) << e.name << " " << ev.type << "," << ev.number;
            ASSERT_NE(handler->code, nullptr) << e.name;
            // The code record's first word is the file offset of its function name, and that name
            // must be the table's entry for the same index. This ties the data file's index to the
            // compiled code's link table.
            EXPECT_EQ(handler->code->index, ev.code) << e.name << " " << ev.type << "," << ev.number;
            // The code record of that index is the event's own function.
            EXPECT_EQ(TextAt(game->U32At(GameFile_CodeRecord(uint32_t(ev.code)))), kiln::game::kGameCode[ev.code].name);
        }
    }
}

TEST_F(GameDataLoadTest, RoomSizeSpeedLayersAndCreationOrder)
{
    // A fatal check, so Room_Data(0) below is only read when the room exists.
    ASSERT_EQ(Room_Count(), 1);
    const CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name, "rGame");
    // A caption that is absent reads as empty and fails the match.
    EXPECT_EQ(room->caption.value_or(""), "Kiln Arcade");
    EXPECT_EQ(room->width, 1280);
    EXPECT_EQ(room->height, 720);
    EXPECT_EQ(room->speed, 60);
    EXPECT_FALSE(room->persistent);
    EXPECT_EQ(room->colour, 0u);
    EXPECT_TRUE(room->showColour);
    EXPECT_FALSE(room->viewsEnabled);
    EXPECT_TRUE(room->clearDisplayBuffer);
    EXPECT_FALSE(room->physicsEnabled);
    ASSERT_NE(room->creationCode, nullptr);
    // Index 39 is the table's room creation function, as the fixed points in the code-table test
    // show.
    EXPECT_EQ(room->creationCode->index, 39);

    // Layers in ascending depth: the HUD in front, the black background at the back.
    struct Layer {
        std::string name;
        int32_t id, depth;
    };
    std::vector<std::string> names;
    std::vector<int32_t> depths, ids;
    // The layers form a singly linked list from head; a null name is recorded as empty so the
    // comparison still runs.
    for (const CLayer* l = room->layers.head; l; l = l->next) {
        names.emplace_back(l->name ? l->name : "");
        depths.push_back(l->depth);
        ids.push_back(l->id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HUD", "Player", "Wall", "Controller", "Background"}));
    EXPECT_EQ(depths, (std::vector<int32_t>{-100, 100, 200, 300, 400}));
    // Ids run opposite to depth: the background at depth 400 has id 1, and the HUD at -100 has id
    // 5.
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 4, 3, 2, 1}));

    // The creation list: the controller, then the HUD (whose Create reads the
    // lives the controller's Create sets). Records: x, y, object, id, the
    // creation code (made a code-table entry by the load), ..., the
    // pre-create code (likewise).
    ASSERT_NE(room->creationList, nullptr);
    ASSERT_EQ(room->creationList->Count(), 2);
    // Each row gives an object index and an instance id. Object 5 is oGlobalController and object
    // 3 is oGUI, so the controller comes first.
    const int32_t expected[2][2] = {{5, 100001}, {3, 100002}};
    for (int i = 0; i < 2; ++i) {
        // Each record is read as twelve 32-bit words. memcpy copies them out whatever the record's
        // alignment.
        int32_t fields[12];
        std::memcpy(fields, room->creationList->records[size_t(i)], sizeof fields);
        // Both instances are placed at 0, 0.
        EXPECT_EQ(fields[0], 0) << i;
        EXPECT_EQ(fields[1], 0) << i;
        EXPECT_EQ(fields[2], expected[i][0]) << i;
        EXPECT_EQ(fields[3], expected[i][1]) << i;
        // Fields 4 and 11 are code indices, and neither instance is expected to have a code object
        // behind them.
        EXPECT_EQ(Code_Get(fields[4]), nullptr) << i;
        EXPECT_EQ(Code_Get(fields[11]), nullptr) << i;
    }
}

TEST_F(GameDataLoadTest, SpriteSizesFramesAndOrigins)
{
    struct Expected {
        const char* name;
        int32_t width, height, frames, xOrigin, yOrigin;
    };
    // Listed in sprite-index order, matching Sprite_Data(i).
    const Expected sprites[] = {
        {"sprMarker", 24, 24, 1, 12, 12},
        {"sprLife", 32, 32, 2, 16, 16},
        {"sprTitle", 138, 22, 2, 69, 11},
        {"sprBack", 32, 32, 1, 0, 32},
    };
    ASSERT_EQ(Sprite_Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        const Expected& e = sprites[i];
        const CSprite* s = Sprite_Data(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_STREQ(Sprite_GetName(i), e.name);
        EXPECT_EQ(s->width, e.width) << e.name;
        EXPECT_EQ(s->height, e.height) << e.name;
        EXPECT_EQ(s->frameCount, e.frames) << e.name;
        EXPECT_EQ(s->xOrigin, e.xOrigin) << e.name;
        EXPECT_EQ(s->yOrigin, e.yOrigin) << e.name;
        // The remaining settings are the same for all four sprites.
        EXPECT_EQ(s->bboxMode, BBOX_FULL) << e.name;
        EXPECT_EQ(s->frameSpeed, 1.0f) << e.name;
        EXPECT_EQ(s->speedType, 1) << e.name;  // frames per game frame
        EXPECT_FALSE(s->smooth) << e.name;
        EXPECT_TRUE(s->transparent) << e.name;
        EXPECT_TRUE(s->preload) << e.name;
    }
}

TEST_F(GameDataLoadTest, ThirteenSoundsDecodeWithTheirLengths)
{
    struct Expected {
        const char* name;
        double seconds;
        double peakDb;
    };
    const Expected sounds[] = {
        {"sndMusic", 8.00, -9},      {"sndNonagon", 1.02, -3},  {"sndGo", 0.35, -3},       {"sndTriangle", 0.48, -3},
        {"sndPentagon", 0.66, -3},   {"sndHexagon", 0.75, -3},  {"sndOctagon", 0.93, -3},  {"sndDecagon", 1.11, -3},
        {"sndRoundStart", 0.60, -3}, {"sndModePick", 0.30, -3}, {"sndGameOver", 1.40, -3}, {"sndSquare", 0.57, -3},
        {"sndSeptagon", 0.84, -3},
    };
    // The mixer's buffers live in a context.
    ALCdevice_struct device;
    // A stereo float device at 48 kHz is set up on the stack. A context is created and made
    // current because the buffer queries below need a current context.
    device.format = AL_FORMAT_STEREO_FLOAT32;
    device.frequency = 48000;
    ALu_SetupPanning(&device);
    ALCcontext* context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    // The destructor runs at scope exit, including when a fatal check returns early. It clears the
    // current context before destroying it.
    struct Release {
        ALCcontext* context;
        ~Release()
        {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
    } release{context};

    ASSERT_EQ(Audio_SoundCount(), 13);
    for (int32_t i = 0; i < 13; ++i) {
        const Expected& e = sounds[i];
        const SoundAsset* s = Audio_GetSound(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_STREQ(Audio_GetSoundName(i), e.name);
        // Sound 0, the music, is stored at half gain, and every other sound at full gain.
        EXPECT_EQ(s->gain, i == 0 ? 0.5f : 1.0f) << e.name;
        EXPECT_FALSE(s->IsOgg()) << e.name;
        EXPECT_EQ(s->group, 0) << e.name;
        ASSERT_NE(s->data, nullptr) << e.name;
        // Decodes the WAV bytes into a mixer buffer; a zero name means decoding failed.
        const uint32_t buffer = Audio_LoadWAV(s->data, int32_t(s->dataSize));
        ASSERT_NE(buffer, 0u) << e.name;
        ALint rate = 0, channels = 0, bits = 0, bytes = 0;
        alGetBufferi(buffer, AL_FREQUENCY, &rate);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        alGetBufferi(buffer, AL_BITS, &bits);
        alGetBufferi(buffer, AL_SIZE, &bytes);
        ALuint name = buffer;
        // The buffer is deleted before the expectations, so each one is freed whatever they find.
        alDeleteBuffers(1, &name);
        EXPECT_EQ(rate, 44100) << e.name;
        EXPECT_EQ(channels, 1) << e.name;
        EXPECT_EQ(bits, 16) << e.name;
        // Mono 16-bit samples are two bytes each. Traced for the music: 8.00 s × 44100 = 352800
        // samples, which is 705600 bytes.
        EXPECT_EQ(bytes, 2 * std::lround(e.seconds * 44100)) << e.name;

        // The PCM: peaks at its level, and starts and ends silent so that
        // nothing clicks (and the music's loop joins without a seam).
        const uint8_t* pcm = s->data + s->dataSize - size_t(bytes);
        int peak = 0;
        // Steps one 16-bit mono sample at a time; memcpy reads each one regardless of alignment.
        for (ALint k = 0; k < bytes; k += 2) {
            int16_t v;
            std::memcpy(&v, pcm + k, 2);
            peak = std::max(peak, std::abs(int(v)));
        }
        // The level is in decibels below full scale. Traced: -3 dB gives 32767 × 10^(-0.15) ≈
        // 23197, and -9 dB gives about 11626, each within one step.
        EXPECT_NEAR(peak, 32767 * std::pow(10.0, e.peakDb / 20), 1.0) << e.name;
        int16_t first, last;
        std::memcpy(&first, pcm, 2);
        std::memcpy(&last, pcm + bytes - 2, 2);
        // The first and last samples must be exactly zero, not merely quiet.
        EXPECT_EQ(first, 0) << e.name;
        EXPECT_EQ(last, 0) << e.name;
    }
}

TEST_F(GameDataLoadTest, CurveZeroAtBothEndsOfEachChannel)
{
    CAnimCurve* curve = CAnimCurveManager::GetCurve(0);
    ASSERT_NE(curve, nullptr);
    EXPECT_STREQ(curve->name, "curveShape");
    ASSERT_EQ(curve->channelCount, 2);
    const char* names[] = {"correct", "wrong"};
    // Channel 0 is a Catmull-Rom spline and channel 1 is linear. Both fall from 1 at t = 0 to 0 at
    // t = 1.
    const int32_t types[] = {ANIMCURVE_CATMULL_ROM, ANIMCURVE_LINEAR};
    for (int c = 0; c < 2; ++c) {
        CAnimCurveChannel* channel = curve->channels[c];
        EXPECT_STREQ(channel->name, names[c]);
        EXPECT_EQ(channel->type, types[c]);
        EXPECT_FLOAT_EQ(channel->Evaluate(0.0f), 1.0f) << names[c];
        EXPECT_FLOAT_EQ(channel->Evaluate(1.0f), 0.0f) << names[c];
    }
    // The passed outline swells before it shrinks; the missed one shrinks evenly.
    EXPECT_NEAR(curve->channels[0]->Evaluate(0.3f), 1.15f, 0.01f);
    // Traced for the linear channel: 1 − 0.25 = 0.75. The spline instead rises to about 1.15 at t
    // = 0.3.
    EXPECT_FLOAT_EQ(curve->channels[1]->Evaluate(0.25f), 0.75f);
}

TEST_F(GameDataLoadTest, ScriptIndexIsCodeIndex)
{
    using namespace kiln::game;
    ASSERT_TRUE(GameFile_HasCode());
    ASSERT_EQ(GameFile_CodeCount(), uint32_t(kGameCodeCount));
    // The code count, the script table and the shared table all have the same length, so script n
    // and code n refer to the same entry.
    ASSERT_EQ(Script_Count(), kGameCodeCount);
    for (int32_t n = 0; n < kGameCodeCount; ++n) {
        // A code record holds the file offset of its name, then a word that must be zero.
        const uint32_t record = GameFile_CodeRecord(uint32_t(n));
        EXPECT_EQ(TextAt(game->U32At(record)), kGameCode[n].name) << n;
        EXPECT_EQ(game->U32At(record + 4), 0u) << n << ": compiled code carries no bytecode";
        const CScript* script = Script_Data(n);
        // An entry without a script slot has no script at its index.
        if (!GameCode_HasScriptSlot(kGameCode[n].kind)) {
            EXPECT_EQ(script, nullptr) << n;
            continue;
        }
        ASSERT_NE(script, nullptr) << n;
        EXPECT_STREQ(script->name, kGameCode[n].name);
        // The low 31 bits hold the code index and the top bit marks a constructor. Traced:
        // constructor 11 is stored with bit 31 set over 11.
        EXPECT_EQ(script->codeIndex & 0x7FFFFFFF, n) << n;
        EXPECT_EQ((uint32_t(script->codeIndex) >> 31) != 0, GameCode_IsConstructor(kGameCode[n].kind)) << n;
        // Id 100000 + n names the script of code n.
        EXPECT_EQ(Script_GetName(100000 + n), std::string(kGameCode[n].name).substr(11)) << n;
    }
    // The global-script list loaded from the file must match the table's globals in the same
    // order.
    ASSERT_EQ(GameFile_GlobalScriptCount(), 4);
    const int32_t globals[] = {0, 8, 34, 37};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GameFile_GlobalScript(i), globals[i]);
    // No variable names (the link table gives the ids) and no function references.
    ASSERT_NE(GameFile_VariablePayload(), nullptr);
    // The payload is eight words, each read with memcpy and each expected to be zero.
    EXPECT_EQ(GameFile_VariableWords(), 8u);
    for (uint32_t w = 0; w < 8; ++w) {
        uint32_t word;
        std::memcpy(&word, GameFile_VariablePayload() + 4 * w, 4);
        EXPECT_EQ(word, 0u) << w;
    }
}

}  // namespace
