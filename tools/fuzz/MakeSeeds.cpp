// Writes the seed corpora of the fuzz targets, each made by the project's own
// writers: game data files by tools/datafile, container texts by the
// containers, binary values and saved globals by their serialisers, INI
// documents by the INI writer (and by hand for the forms it never writes),
// zlib streams by the buffers' compression, images by the page encoders, the
// PNG writer, the GIF recorder and libjpeg, Ogg streams by the encoder the
// tests use, controller mappings from the runner's built-in table, skeletal
// rigs and atlases by their text writers; saved camera and virtual-key tables
// by their save writers, raw input streams by the runtime's packer, input
// recordings by the recorder, buffer files by the buffers, debugger requests
// by the link tests' codec; zip archives by
// libzip and CSV texts by hand, as the tests make theirs.
//
//     fuzz_seeds DIR    -> DIR/gamefile, DIR/dstext, DIR/value, DIR/globals, DIR/inifile, DIR/buffer,
//                          DIR/png, DIR/jpeg, DIR/gif, DIR/page, DIR/audiochunks, DIR/oggdecode, DIR/font,
//                          DIR/netframes, DIR/gamepadmap, DIR/json, DIR/skeleton, DIR/websocket, DIR/zip,
//                          DIR/csv, DIR/cameras, DIR/inputstate, DIR/savegame, DIR/inputraw, DIR/inputrecord, DIR/bufferfile,
//                          DIR/debugrequest
#include "FuzzSupport.h"
#include "SaveGameWorld.h"

#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/RValueBinary.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsBuiltins.h"
#include "data/DsPool.h"
#include "data/Json.h"
#include "data/IniFile.h"
#include "input/GamepadMapping.h"
#include "datafile/ChunkWriters.h"
#include "host/HostMachine.h"
#include "datafile/EffectWriter.h"
#include "datafile/ExtensionWriter.h"
#include "datafile/PageEncoders.h"
#include "datafile/RoomWriter.h"
#include "datafile/SequenceWriters.h"
#include "image/GifRecord.h"
#include "host/HostFile.h"
#include "image/PngWrite.h"
#include "input/IO.h"
#include "input/InputRaw.h"
#include "input/InputRecord.h"
#include "input/VirtualKeys.h"
#include "platform/ExtensionPackage.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "runner/GameSave.h"
#include "world/Instance.h"
#include "world/LayerManager.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Object.h"
#include "world/PathBuiltins.h"
#include "world/Room.h"
#include "script/Base64.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "script/VariableAccess.h"
#include "script/VariableGlobalSave.h"
#include "sequences/Sequence.h"
#include "support/AssetFixtures.h"
#include "support/ByteBuffer.h"
#include "support/ContainerTexts.h"
#include "support/FontFixtures.h"
#include "support/JpegEncode.h"
#include "support/DebugClient.h"
#include "support/NetFrames.h"
#include "support/SkeletonRigs.h"
#include "support/WebSocketWire.h"
#include "support/SavedState.h"
#ifdef KILN_HAVE_OGGENC
#include "oggenc/OggEncode.h"
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

using namespace datafile;
using testsupport::ByteBuffer;

namespace {

namespace fs = std::filesystem;

void Save(const fs::path& dir, const std::string& name, const void* bytes, size_t size)
{
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

void Save(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    Save(dir, name, bytes.data(), bytes.size());
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

// ---------------------------------------------------------------- game data files

// Instructions that walk cleanly in both code formats: a word with a 4-byte
// operand (the variable or function reference the loader patches), a double
// push with its 8 bytes, and plain words.
std::vector<uint8_t> Bytecode(uint32_t seed)
{
    return Words({0x45050000u, 0xA0000000u,  // byte 0: a variable reference
                  0x49020000u, 0x00000000u,  // byte 8: a call's function id
                  0x40000000u, 0x00000000u, 0x3FF00000u, 0x11000000u + seed, 0x0C000000u, 0x45050000u,
                  0xA0000000u,  // byte 36: another variable reference
                  0x1F000000u});
}

// A room with every list and, from record version 2 on, a layer of each type.
RoomRecord SeedRoom(const char* name, int16_t version)
{
    using P = LayerEffectParamRecord;
    RoomRecord r;
    r.name = name;
    r.caption = "Seed room";
    r.recordVersion = version;
    r.creationCode = 0;
    r.physics = true;
    RoomBackgroundRecord stretched;
    stretched.index = 0;
    stretched.stretch = true;
    r.backgrounds = {stretched};
    r.views = {RoomViewRecord{}};
    RoomInstanceRecord instance;
    instance.objectIndex = 1;
    instance.creationCode = 0;
    r.instances = {instance};
    r.tiles = {RoomTileRecord{}};
    if (version < 2) return r;
    RoomLayerRecord background;
    background.name = "Background";
    background.id = 1;
    background.type = RoomLayerRecord::BACKGROUND;
    background.depth = 100;
    background.effectType = "_filter_tint";
    background.effectParams = {{P::COLOUR, "g_Tint", "#FF8000FF"},
                               {P::REAL, "g_Amount", "0.5"},
                               {P::STRING, "g_Name", "x"},
                               {P::STRING, "g_Pic", "a.png"}};
    RoomLayerRecord instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.instanceIds = {instance.id};
    RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 3;
    assets.type = RoomLayerRecord::ASSETS;
    assets.tiles = {RoomTileRecord{}};
    assets.sprites = {LayerAssetRecord{"spr", 0}};
    assets.sequences = {LayerAssetRecord{"seq", 0}};
    RoomLayerRecord tiles;
    tiles.name = "Tiles";
    tiles.id = 4;
    tiles.type = RoomLayerRecord::TILEMAP;
    tiles.tileset = 0;
    tiles.tilemapWidth = 2;
    tiles.tilemapHeight = 2;
    tiles.cells = {1, 2, 0x70000003, 4};
    RoomLayerRecord effect;
    effect.name = "Effect";
    effect.id = 5;
    effect.type = RoomLayerRecord::EFFECT;
    effect.effectType = "_filter_blur";
    r.layers = {background, instances, assets, tiles, effect};
    if (version >= 3) r.sequences = {0};
    return r;
}

// Sounds of every kind, an empty slot, and one of a group the file does not hold.
std::vector<std::optional<SoundRecord>> Sounds()
{
    SoundRecord wav{"snd_click", kSoundWav, "click.wav", 0.8f, 0, 0};
    SoundRecord ogg{"snd_theme", kSoundCompressed, "theme.ogg", 1.0f, 0, 1};
    SoundRecord whole{"snd_sting", kSoundDecodeOnLoad, "sting.ogg", 0.5f, 0, 1};
    SoundRecord file{"snd_music", kSoundStreamedFile, "music.ogg", 1.0f, 0, -1};
    SoundRecord later{"snd_later", kSoundWav, "later.wav", 1.0f, 1, 0};
    return {wav, ogg, std::nullopt, whole, file, later};
}

// A short WAVE image, and an Ogg stream where the encoder is at hand (some bytes otherwise).
std::vector<std::vector<uint8_t>> AudioEntries()
{
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 64; ++i) {
        pcm.push_back(static_cast<uint8_t>(i * 13));
        pcm.push_back(static_cast<uint8_t>(i));
    }
#ifdef KILN_HAVE_OGGENC
    const std::vector<uint8_t> ogg = oggenc::Encode(oggenc::Tone(800, 1, 22050, 440.0f), 1, 22050);
#else
    const std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2};
#endif
    return {WavImage(1, 16, 22050, pcm), ogg};
}

// A sequence with a track of every keyed type, tags, curves, sub-tracks,
// messages, moments and bindings: every path of the sequence reader.
SequenceRecord SeedSequence()
{
    CurveRecord ramp{"", {}};
    ramp.channels.push_back({"v", 0, 4, {{0, 0}, {1, 1}}});
    auto key = [](float frame, SequenceChannelRecord channel) {
        SequenceKeyframeRecord k;
        k.frame = frame;
        k.channels = {std::move(channel)};
        return k;
    };
    auto track = [](const char* type, const char* name, std::vector<SequenceKeyframeRecord> keys) {
        SequenceTrackRecord t;
        t.type = type;
        t.name = name;
        t.keyframes = std::move(keys);
        return t;
    };
    SequenceRecord s;
    s.name = "seq_intro";
    s.length = 30;
    s.loopmode = 1;
    s.messages = {key(10, MessageChannel(0, {"start", "go"}))};
    s.moments = {key(20, MomentChannel(0, "scr_move"))};
    s.bindings = {{3, "scr_move"}};
    SequenceTrackRecord position = track("RealTrack", "position", {key(0, RealChannel(0, 1, -1, ramp))});
    position.interpolation = 1;
    position.tags = {{0, 0}, {2}};
    position.curves = {ramp};
    SequenceTrackRecord graphic = track("GraphicTrack", "g", {key(0, GraphicChannel(0, 0))});
    graphic.tracks = {position, track("ColourTrack", "blend_multiply", {key(0, ColourChannel(0, 0xFFFFFFFFu))})};
    s.tracks = {graphic,
                track("AudioTrack", "a", {key(0, AudioChannel(0, 0, -1, 0))}),
                track("BoolTrack", "b", {key(0, BoolChannel(0, 1))}),
                track("StringTrack", "s", {key(0, StringChannel(0, "text"))}),
                track("SequenceTrack", "q", {key(0, SequenceKeyChannel(0, 1))}),
                track("SpriteFramesTrack", "f", {key(0, SpriteFramesChannel(0, 0))}),
                track("InstanceTrack", "i", {key(0, InstanceChannel(0, 1))}),
                track("TextTrack", "t", {key(0, TextChannel(0, "hello", 1, 0, -1))}),
                track("ClipMaskTrack", "m", {})};
    return s;
}

std::vector<uint8_t> GameFile(uint8_t version, bool olderOptions, const char* headerTag)
{
    const bool newer = version >= 15;
    DataFile df;
    Header h;
    h.formatVersion = version;
    h.tag = headerTag;
    h.name = "Seed";
    h.displayName = version >= 10 ? "Seed Game" : "";
    h.roomOrder = {0, 2, 1};
    WriteHeader(df, h);
    Options o;
    o.olderLayout = olderOptions;
    o.text52 = "text";
    o.constants = {{"@@SleepMargin", "3"}, {"A", "1"}, {"@@DrawColour", "0x10"}};
    o.flags |= 1u << 2;  // audio groups: "AGRP" is read
    WriteOptions(df, o);
    WriteSounds(df, Sounds());
    WriteAudioGroups(df, {"audiogroup_default", "music"});
    WriteAudio(df, AudioEntries());
    WriteLanguages(
        df,
        {0, {"greeting", "farewell"}, {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}}});
    WriteCodeIdList(df, "GLOB", {0});
    WriteCodeIdList(df, "KNEN", {1});
    std::vector<Label> pageEntries =
        WriteTexturePageEntries(df, {{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0}, {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 0}});
    WriteTextureGroups(df, {{"Default", {0}, {0}, {}, {0}, {0}}, {"Level", {0, 3}, {}, {1}, {}, {}}});
    WriteEmbeddedImages(df, {{"pt_shape_pixel", pageEntries[0]}});
    testsupport::WriteRichAssets(df, pageEntries);
    WriteFonts(df, testsupport::RichFonts(pageEntries[0]));
    std::vector<CodeEntry> entries = {{"ksn_Object_oPlayer_Create_0", Bytecode(1)},
                                      {"ksn_Script_scr_move", Bytecode(2)}};
    if (newer) entries.push_back({"ksn_Script_inner", {}, 0, 1, 8, 1});  // runs scr_move's code from byte 8
    std::vector<Label> code = WriteCode(df, entries);
    WriteVariables(df, {2, 2, 4, {{"hp", -1, 0, {{code[0], 0}, {code[0], 36}}}, {"speed_x", -1, 0, {{code[1], 0}}}}});
    WriteFunctions(df, {{"ds_list_create", {{code[0], 8}}}, {"path_get_length", {{code[1], 8}}}},
                   newer ? std::vector<CodeLocals>{{"ksn_Script_scr_move", {"dx", "dy"}}} : std::vector<CodeLocals>{});
    WriteTextures(df, {{0, 0, RawPage(2, 2, std::vector<uint8_t>(16, 0x80))}});
    PathRecord straight;
    straight.name = "pth_line";
    straight.closed = false;
    straight.points = {{0, 0, 100}, {64, 0, 50}, {64, 64, 100}};
    PathRecord smooth = straight;
    smooth.name = "pth_curve";
    smooth.kind = 1;
    smooth.closed = true;
    smooth.precision = 6;
    WritePaths(df, {straight, std::nullopt, smooth});
    WriteTimeLines(df, {TimeLineRecord{"tl_intro", {{0, 0}, {30, 1}, {60, -1}}}, std::nullopt});
    ObjectType parent;
    parent.name = "oActor";
    parent.events = {{0, 0, 0}, {3, 0, 1}};
    ObjectType player = parent;
    player.name = "oPlayer";
    player.parentIndex = 0;
    player.depth = -10;
    player.events = {{4, 2, 0}, {8, 0, -1}};  // a collision with oWall, and a draw event without actions
    ObjectType wall;
    wall.name = "oWall";
    wall.solid = true;
    wall.usesPhysics = version >= 6;
    wall.shapePoints = {{0, 0}, {16, 0}, {16, 16}};
    WriteObjects(df, {parent, player, wall, std::nullopt});
    WriteScripts(df, {ScriptRecord{"ksn_Script_scr_move", 1}, std::nullopt, ScriptRecord{"Mover", 1, true}});
    WriteRooms(df, {SeedRoom("rStart", 3), std::nullopt, SeedRoom("rOld", 1)});
    ExtensionFileRecord library{"ext_probe.so", "ext_final", "ext_init", 1, {}};
    library.functions.push_back({"ext_add", 1, 11, 2, "probe_add", {2, 2}, std::nullopt});
    library.functions.push_back({"ext_name", 2, 12, 1, "probe_name", {1}, std::nullopt});
    ExtensionFileRecord scripts{"ext_scripts.ksn", "", "ext_script_init", 2, {}};
    scripts.functions.push_back({"ext_script_init", 3, 11, 2, "ext_script_init", {}, std::nullopt});
    WriteExtensions(df, {ExtensionPackageRecord{"ext_probe", "", "1.0", {library, std::nullopt, scripts}}, std::nullopt});
    CurveRecord shape{"ac_shape", {}};
    shape.channels.push_back({"x", 0, 16, {{0, 0}, {0.5f, 1}, {1, 0}}});
    shape.channels.push_back({"y", 1, 8, {{0, 0.2f}, {0.3f, 0.9f}, {1, 0.1f}}});
    shape.channels.push_back({"z", 2, 4, {{0, 0, 0, 0, 0.2f, 0.5f}, {1, 1, -0.2f, -0.5f, 0, 0}}});
    WriteAnimCurves(df, {shape, CurveRecord{}});
    WriteSequences(df, {SeedSequence(), std::nullopt});
    WriteEffects(df, {{"_filter_glow", R"({"name": "_filter_glow", "type": "filter", "parameters": [)"
                                       R"({"name": "g", "type": "float", "elements": 4, "default": [1, 0, 0, 1]}]})"},
                      {"effect_rain", R"({"type": "effect"})"}});
    df.AddChunk("NINE").U32(0);
    return df.Build();
}

// A seed the loader refuses would only teach the fuzzer the refusal.
void SaveGame(const fs::path& dir, const std::string& name, std::vector<uint8_t> image)
{
    Save(dir, name, image);
    const uint32_t size = static_cast<uint32_t>(image.size());
    const bool loaded = HeaderPass(image.data(), size) && LoadGameChunks(image.data(), size);
    Sequence_Shutdown();
    Extension_FreePackages();
    Object_Free();
    Script_Free();
    UnloadGameData();
    if (!loaded) {
        std::fprintf(stderr, "fuzz_seeds: the loader refuses the seed %s\n", name.c_str());
        std::exit(1);
    }
}

void GameFileSeeds(const fs::path& dir)
{
    // The same readers and builtins as the loader's target.
    GameFile_RegisterChunkReaders();
    InitDSFunctions();
    InitPathFunctions();
    SaveGame(dir, "newer.win", GameFile(17, false, "GEN8"));
    SaveGame(dir, "older_code.win", GameFile(14, true, "GEN8"));
    SaveGame(dir, "oldest.win", GameFile(8, true, "GEN7"));
    DataFile minimal;
    WriteHeader(minimal, {});
    SaveGame(dir, "header_only.win", minimal.Build());
}

// ---------------------------------------------------------------- audio chunks and Ogg streams

// Payload offset and length of the first chunk with the tag.
std::pair<uint32_t, uint32_t> PayloadOf(const std::vector<uint8_t>& image, const char* tag)
{
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t length;
        std::memcpy(&length, image.data() + at + 4, 4);
        if (std::memcmp(image.data() + at, tag, 4) == 0) return {uint32_t(at + 8), length};
        at += 8 + length;
    }
    return {0, 0};
}

// Files of fonts in both record layouts, each behind the byte that picks
// its layout.
void FontSeeds(const fs::path& dir)
{
    for (const uint8_t version : {uint8_t(17), uint8_t(16)}) {
        DataFile df;
        Header h;
        h.formatVersion = version;
        WriteHeader(df, h);
        const std::vector<Label> entries = WriteTexturePageEntries(df, {{16, 8, 112, 32, 0, 0, 112, 32, 112, 32, 0}});
        WriteFonts(df, testsupport::RichFonts(entries[0]));
        std::vector<uint8_t> image = df.Build();
        image.insert(image.begin(), version >= 17 ? 1 : 0);
        Save(dir, "fonts" + std::to_string(version) + ".bin", image);
    }
}

// A data file with its sound chunks, and the locator of the audio target
// (offset and length of "SOND", "AGRP", "AUDO") after it.
void AudioChunkSeeds(const fs::path& dir)
{
    DataFile df;
    WriteHeader(df, {});
    Options o;
    o.flags |= 1u << 2;
    WriteOptions(df, o);
    WriteSounds(df, Sounds());
    WriteAudioGroups(df, {"audiogroup_default", "music"});
    WriteAudio(df, AudioEntries());
    std::vector<uint8_t> image = df.Build();
    std::vector<uint32_t> locator;
    for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
        const auto [offset, length] = PayloadOf(image, tag);
        locator.push_back(offset);
        locator.push_back(length);
    }
    const std::vector<uint8_t> trailer = Words(locator);
    image.insert(image.end(), trailer.begin(), trailer.end());
    Save(dir, "sounds.bin", image);
}

void OggSeeds(const fs::path& dir)
{
#ifdef KILN_HAVE_OGGENC
    const std::vector<uint8_t> mono = oggenc::Encode(oggenc::Tone(4000, 1, 44100, 440.0f), 1, 44100);
    const std::vector<uint8_t> stereo = oggenc::Encode(oggenc::Tone(3000, 2, 48000, 220.0f), 2, 48000, 0.1f);
    Save(dir, "mono.ogg", mono);
    Save(dir, "stereo.ogg", stereo);
    Save(dir, "cut.ogg", std::vector<uint8_t>(mono.begin(), mono.begin() + long(mono.size() / 2)));
#else
    Save(dir, "page.ogg", std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 2, 0, 0});
#endif
}

// ---------------------------------------------------------------- container texts

// A record spelled as upper-case hexadecimal, as the older versions wrote them.
struct Hex {
    std::string text;
    Hex& U32(uint32_t v)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 4; ++i) {
            uint8_t b = static_cast<uint8_t>(v >> (8 * i));
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return *this;
    }
    Hex& F64(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    }
    Hex& Str(const char* s)
    {
        U32(static_cast<uint32_t>(std::strlen(s)));
        for (const char* p = s; *p; ++p) {
            static const char digits[] = "0123456789ABCDEF";
            text += digits[static_cast<uint8_t>(*p) >> 4];
            text += digits[static_cast<uint8_t>(*p) & 15];
        }
        return *this;
    }
};

// The first byte of a seed selects the coding (1: legacy); the text follows.
void SaveText(const fs::path& dir, const std::string& name, bool legacy, const std::string& text)
{
    std::string seed(1, legacy ? '\1' : '\0');
    seed += text;
    Save(dir, name, seed.data(), seed.size());
}

// A value of every kind the text form writes, nested arrays included.
std::vector<RValue> SampleValues()
{
    std::vector<RValue> values = {RValue_Real(3.5),  RValue_Int32(-7),   RValue_Int64(1ll << 40),
                                  RValue_Bool(true), RValue_Undefined(), RValue_Ptr(nullptr)};
    RValue text = RValue_Undefined();
    RValue_SetString(&text,
                     "s\xC3\xA9"
                     "ed");
    values.push_back(text);
    RValue inner = RValue_Undefined(), outer = RValue_Undefined();
    RValue one = RValue_Real(1);
    Array_SetElement(&inner, &one, nullptr, 0);
    Array_SetElement(&inner, &text, nullptr, 1);
    Array_SetElement(&outer, &inner, nullptr, 0);
    Array_SetElement(&outer, &one, nullptr, 2);
    values.push_back(outer);
    RValue_Free(&inner);
    return values;
}

void FreeValues(std::vector<RValue>& values)
{
    for (RValue& v : values)
        RValue_Free(&v);
}

void ContainerTextSeeds(const fs::path& dir)
{
    std::vector<RValue> values = SampleValues();
    const std::vector<std::string> texts = testsupport::ContainerTextsOf(values.data(), int(values.size()));
    const char* const names[] = {"list.txt", "stack.txt", "queue.txt", "priority.txt", "map.txt", "grid.txt"};
    for (size_t k = 0; k < texts.size(); ++k)
        SaveText(dir, names[k], false, texts[k]);
    FreeValues(values);
    // The older versions: arrays as rows (version 1 and 2), the legacy
    // coding (kind, double, text), and the oldest map form.
    SaveText(dir, "list_v2.txt", false,
             Hex().U32(302).U32(2).U32(2).U32(2).U32(1).U32(0).F64(1).U32(1).U32(1).Str("ab").U32(0).F64(5).text);
    SaveText(dir, "grid_v1.txt", false,
             Hex().U32(601).U32(2).U32(1).U32(2).U32(1).U32(1).U32(0).F64(1).U32(1).Str("z").text);
    SaveText(dir, "priority_v1.txt", false, Hex().U32(501).U32(1).U32(0).F64(2).U32(1).Str("job").text);
    SaveText(dir, "list_legacy.txt", true, Hex().U32(303).U32(2).U32(0).F64(5).Str("hi").U32(1).F64(0).Str("yo").text);
    SaveText(dir, "stack_legacy.txt", true, Hex().U32(103).U32(1).U32(0).F64(1).Str("a").text);
    SaveText(dir, "map_oldest.txt", false, "3:61:62,1:6869:4000000000000000,0:3FF0000000000000:4000000000000000");
}

// ---------------------------------------------------------------- binary values and saved globals

void ValueSeeds(const fs::path& dir)
{
    std::vector<RValue> values = SampleValues();
    values.push_back(RValue_Unset());
    int i = 0;
    for (const RValue& v : values) {
        ByteBuffer b;
        RValue_WriteToBuffer(&v, &b);
        Save(dir, "value" + std::to_string(i++) + ".bin", b.bytes);
    }
    FreeValues(values);
}

void GlobalsSeeds(const fs::path& dir)
{
    // As the globals target: four globals, some set, some flags raised.
    Variable_InitTables(4, 8);
    Variable_Global_InitFlags();
    ByteBuffer empty;
    Variable_Global_Serialise(&empty);
    Save(dir, "unset.bin", empty.bytes);
    std::vector<RValue> values = SampleValues();
    for (int n = 0; n < 4; ++n)
        Variable_Global_Set(VARIABLE_ID_BASE + n, ARRAY_INDEX_NONE,
                            &values[static_cast<size_t>(n) * 2 % values.size()]);
    Variable_Global_Set(VARIABLE_ID_BASE + 3, ARRAY_INDEX_NONE, &values.back());
    ByteBuffer set;
    Variable_Global_Serialise(&set);
    Save(dir, "set.bin", set.bytes);
    FreeValues(values);
    Variable_Global_FreeFlags();
}

// ---------------------------------------------------------------- INI documents

// Streams and datagrams of the frame rules: whole frames, a frame cut short,
// a debugger frame, raw bytes, and a frame announcing more than it holds.
// The first byte picks the mode (even: a stream, odd: a datagram), the
// second seeds the stream's read sizes.
// Debugger requests written with the link tests' own codec, from the
// command word on (the fuzz target puts the first three header words back).
void DebugRequestSeeds(const fs::path& dir)
{
    using debugtest::Request;
    const Request status = Request(1).U32(0).S32(3);
    const Request instances = Request(7).U32(2).S32(0).S32(-1);
    const struct {
        const char* name;
        Request request;
    } seeds[] = {
        {"status", status},
        {"instances", instances},
        {"structs", Request(8).U32(1).U64(0)},
        {"memory", Request(11).S32(0x7F)},
        {"arrays", Request(12).U32(1).U64(0).S32(0)},
        {"containers", Request(13).U32(3).U32(0).U32(0).S32(-1).U32(1).U32(0).S32(1).U32(5).U32(0).S32(-1)},
        {"buffers", Request(16).S32(2).S32(0).U32(5).S32(1).U32(0)},
        {"write_string", Request(17).U32(0).U32(0).U32(1).U32(0).U32(1).Text("new")},
        {"write_real", Request(17).U32(5).U32(0).U32(2).U32(2).U32(0).F64(1.5)},
        {"images", Request(18).S32(1).U32(0).U32(1)},
        {"batch", Request(19).S32(2).U32(1).Raw(status.Payload()).U32(7).Raw(instances.Payload())},
        {"watch", Request(10).U32(1).Text("w").U32(4).U32(0x9C050000u).U32(0).U32(0).U32(0).U32(0)},
        {"breakpoints", Request(9).U32(1).U64(16).U32(1).U32(0)},
        {"code_tables", Request(2)},
        {"step", Request(6).U32(1)},
    };
    for (const auto& seed : seeds) {
        const std::vector<uint8_t> frame = seed.request.Frame();
        Save(dir, seed.name, std::vector<uint8_t>(frame.begin() + 12, frame.end()));
    }
}

void NetFrameSeeds(const fs::path& dir)
{
    using testsupport::Bytes;
    using testsupport::Frame;
    using testsupport::Join;
    using testsupport::ToBytes;
    const Bytes two = Join({Frame(ToBytes("first packet")), Frame(ToBytes("second"))});
    const Bytes cut(two.begin(), two.end() - 4);
    const Bytes shortFrame = Join({testsupport::Words({kFrameMarker, 12, 40}), ToBytes("too short")});
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"two_frames", two},
        {"cut", cut},
        {"debugger", Join({testsupport::DebugFrame(60), Frame({})})},
        {"raw", ToBytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"short", shortFrame},
    };
    for (const auto& seed : seeds) {
        for (uint8_t mode : {0, 1}) {
            Bytes input = {mode, 7};
            input.insert(input.end(), seed.bytes.begin(), seed.bytes.end());
            Save(dir, std::string(mode ? "datagram_" : "stream_") + seed.name, input);
        }
    }
    // Reliable datagrams, each after its length byte: data, a repeat, type 0,
    // an acknowledgement list, a damaged one.
    using testsupport::RudpDatagram;
    Bytes damaged = RudpDatagram(1, 9, ToBytes("damaged"));
    damaged[13] ^= 1;
    Bytes reliable = {2, 1};
    for (const Bytes& d : {RudpDatagram(1, 5, ToBytes("reliable")), RudpDatagram(1, 5, ToBytes("reliable")),
                           RudpDatagram(0, 0, ToBytes("plain")), RudpDatagram(2, 6, testsupport::Words({1, 2, 5})),
                           damaged, RudpDatagram(3, 7, {})}) {
        reliable.push_back(uint8_t(d.size()));
        reliable.insert(reliable.end(), d.begin(), d.end());
    }
    Save(dir, "reliable", reliable);
}

void WebSocketSeeds(const fs::path& dir)
{
    using testsupport::Bytes;
    using testsupport::Join;
    using testsupport::ToBytes;
    using testsupport::WsFrame;
    const Bytes key = {0x37, 0xFA, 0x21, 0x3D};
    const struct {
        const char* name;
        bool upgrade;
        Bytes bytes;
    } seeds[] = {
        {"upgrade_sample", true, ToBytes(testsupport::WsUpgradeRequest())},
        {"upgrade_keep_alive", true,
         ToBytes("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: "
                 "x3JJHMbDL1EzLkh9GBhXDw==\r\n\r\n")},
        {"upgrade_lower_case", true, ToBytes("GET / HTTP/1.1\nupgrade: websocket\nConnection: upgrade\n\n")},
        {"frames_masked", false,
         Join({WsFrame(2, testsupport::Frame(ToBytes("packet")), true, key), WsFrame(1, ToBytes("text"), true, key)})},
        {"frames_fragments", false,
         Join({WsFrame(1, ToBytes("one,"), false, key), WsFrame(9, ToBytes("ping"), true, key),
               WsFrame(0, ToBytes("two,"), false), WsFrame(0, ToBytes("three"), true, key)})},
        {"frames_lengths", false, Join({WsFrame(2, Bytes(126, 0x41), true, key), WsFrame(2, Bytes(65536, 0x42))})},
        {"frames_close", false, Join({WsFrame(10, ToBytes("pong")), WsFrame(8, {0x03, 0xE8}, true, key)})},
        {"frames_unknown", false, Join({WsFrame(3, ToBytes("abc")), WsFrame(2, ToBytes("after"))})},
    };
    for (const auto& seed : seeds) {
        Bytes input = {uint8_t(seed.upgrade ? 1 : 0), 6};
        input.insert(input.end(), seed.bytes.begin(), seed.bytes.end());
        Save(dir, seed.name, input);
    }
    Bytes raw = {1, 7};
    const Bytes request = ToBytes(testsupport::WsUpgradeRequest());
    raw.insert(raw.end(), request.begin(), request.end());
    Save(dir, "upgrade_raw_server", raw);
}

void IniSeeds(const fs::path& dir)
{
    IniFile ini;
    ini.WriteKey("Window", "width", "640");
    ini.WriteKey("Window", "title", "Seed; \"quoted\" # text");
    ini.WriteKey("Audio", "volume", "0.8");
    ini.WriteKey("Audio", "", "refused");
    const std::string text = ini.Serialise();
    Save(dir, "document.ini", text.data(), text.size());
    const std::string hand = "; comment\r\nignored=before any section\n[A]\nk='single'\nk=again\n[B]\n#x=y\nz=\"\n";
    Save(dir, "forms.ini", hand.data(), hand.size());
}

// Controller mappings: the built-in table whole, each of its lines, and
// lines in the forms a file may hold.
void GamepadMapSeeds(const fs::path& dir)
{
    const std::string_view table = Gamepad_BuiltinMappingText();
    Save(dir, "builtin.txt", table.data(), table.size());
    size_t start = 0, n = 0;
    while (start < table.size()) {
        const size_t end = table.find('\n', start);
        const std::string_view line = table.substr(start, end - start);
        Save(dir, "line" + std::to_string(n++) + ".txt", line.data(), line.size());
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string forms = "\r\n# comment\r\nGUID,Name,\nGUID,Name\ng,n,a:-a2~,b:a12~,x:+b3,dpup:h0.4,"
                              "platform:linux,\r\r\ng,n,a:z3,b:h0,x:a,y:b99999999999,back:,guide:h";
    Save(dir, "forms.txt", forms.data(), forms.size());
}

// ---------------------------------------------------------------- images

// Sprites on a transparent page: flat runs, gradients and a few noisy pixels.
std::vector<uint8_t> SeedPixels(int32_t w, int32_t h)
{
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    for (int32_t y = 2; y < h - 2; ++y)
        for (int32_t x = 2; x < w - 2; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 9);
            p[1] = uint8_t(y * 13);
            p[2] = uint8_t((x * y) % 7 == 0 ? x * y * 31 : 90);
            p[3] = uint8_t(x < w / 2 ? 255 : 128);
        }
    return rgba;
}

std::vector<uint8_t> Jpeg(int32_t w, int32_t h, int components, bool progressive)
{
    std::vector<uint8_t> samples(size_t(w) * size_t(h) * size_t(components));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7 + i / size_t(w * components) * 3);
    return testsupport::EncodeJpeg(w, h, components, samples, 75, progressive);
}

int32_t AppendTo(void* user, const uint8_t* bytes, int32_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

void ImageSeeds(const fs::path& root)
{
    const std::vector<uint8_t> rgba = SeedPixels(24, 16);
    // The PNG target's first byte picks the texture scale.
    for (uint8_t scale : {0, 1}) {
        std::vector<uint8_t> seed = {scale};
        const std::vector<uint8_t> png = PngPage(24, 16, rgba);
        seed.insert(seed.end(), png.begin(), png.end());
        Save(root / "png", "page" + std::to_string(scale) + ".png", seed);
    }
    int32_t size = 0;
    if (uint8_t* png = PNG_WriteToMemory(rgba.data(), 24, 16, &size)) {
        std::vector<uint8_t> seed = {2};
        seed.insert(seed.end(), png, png + size);
        Save(root / "png", "written.png", seed);
        MemoryManager::Free(png);
    }
    Save(root / "jpeg", "colour.jpg", Jpeg(24, 16, 3, false));
    Save(root / "jpeg", "grey.jpg", Jpeg(17, 9, 1, false));
    Save(root / "jpeg", "progressive.jpg", Jpeg(24, 16, 3, true));
    for (int quality : {0, 3}) {
        std::vector<uint8_t> gif;
        const int32_t id = Gif_Open(24, 24, true, 0xFF8000, AppendTo, &gif);
        Gif_AddFrame(id, rgba.data(), 24, 16, 0, 0, 5, quality);
        Gif_AddFrame(id, rgba.data(), 24, 16, 4, 2, 5, quality);
        Gif_Finish(id, nullptr);
        Save(root / "gif", "recording" + std::to_string(quality) + ".gif", gif);
    }
    Save(root / "page", "page.fioq", QoiPage(24, 16, rgba));
    Save(root / "page", "page.2zoq", Bz2QoiPage(24, 16, rgba));
}

// ---------------------------------------------------------------- buffer streams

// Streams made by the buffers' own compression: text, a long run (a stream
// that inflates far beyond its size), every byte value, and one cut short.
void BufferSeeds(const fs::path& dir)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "the quick brown fox jumps over the lazy dog ";
    const std::vector<uint8_t> sources[] = {std::vector<uint8_t>(text.begin(), text.end()),
                                            std::vector<uint8_t>(1 << 16, 0), [] {
                                                std::vector<uint8_t> all;
                                                for (int b = 0; b < 256; ++b)
                                                    all.push_back(static_cast<uint8_t>(b));
                                                return all;
                                            }()};
    int n = 0;
    for (const std::vector<uint8_t>& source : sources) {
        Buffer_Standard buffer(static_cast<int32_t>(source.size()), BUFFER_FIXED, 1);
        std::memcpy(buffer.m_data, source.data(), source.size());
        buffer.SetUsedSize(buffer.m_size);
        int32_t length = 0;
        uint8_t* packed = buffer.Compress(0, -1, &length);
        Save(dir, "stream" + std::to_string(n++), packed, size_t(length));
        if (n == 1) Save(dir, "cut", packed, size_t(length / 2));
        MemoryManager::Free(packed);
    }
}


// ---------------------------------------------------------------- zip archives

// Archives made by libzip, as the tests make theirs: deflated and stored
// entries, a directory, nested names, and an empty archive.
std::vector<uint8_t> Zip(const std::vector<std::pair<std::string, std::string>>& entries, bool store)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(memory);
    zip_t* zip = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (store && index >= 0) zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(zip);
    std::vector<uint8_t> bytes;
    zip_source_open(memory);
    uint8_t chunk[4096];
    for (zip_int64_t n; (n = zip_source_read(memory, chunk, sizeof chunk)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

void ZipSeeds(const fs::path& dir)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha"}, {"sub/", ""}, {"sub/b.txt", std::string(3000, 'b')}, {"sub/deeper/c.bin", "\x01\x02\x03"}};
    Save(dir, "deflated", Zip(files, false));
    Save(dir, "stored", Zip(files, true));
    Save(dir, "one", Zip({{"only.txt", "the one entry"}}, false));
    Save(dir, "empty", Zip({}, false));
}

// ---------------------------------------------------------------- CSV texts

// Tables as games ship them: quoted fields with commas and doubled quotes,
// every line ending, short and long rows, an empty last field.
void CsvSeeds(const fs::path& dir)
{
    const std::pair<const char*, std::string> texts[] = {
        {"table", "a,b,c\r\n1,\"x,y\",3\n\"q\"\"r\",,\r\rlast,row,with,extra\r\n"},
        {"numbers", "id,score,name\n1,10,\"one\"\n2,20,\"two, too\"\n3,30,three\n"},
        {"sparse", "a,b,c,d,e,f,g,h\n1\n2,3\n\n4,5,6,7,8,9,10\n"},
        {"single", "only"},
    };
    for (const auto& [name, text] : texts)
        Save(dir, name, text.data(), text.size());
}

// ---------------------------------------------------------------- saved state

// Camera tables as a save writes them: the view cameras of a running room
// with eight views, and cameras in low and high slots beside them.
void CameraSeeds(const fs::path& dir)
{
    CRoom room;
    CRoom* const saved = g_World.room;
    g_World.room = &room;
    for (CView& view : room.views) {
        view.visible = true;
        CCamera* camera = CCameraManager::CreateCamera();
        camera->SetViewWidth(320);
        camera->SetViewHeight(240);
        camera->RebuildMatrices();
        view.cameraId = camera->GetID();
    }
    CCameraManager::RefreshViewCameras();
    const auto write = [](IBuffer* b) { CCameraManager::Serialise(b); };
    Save(dir, "views", testsupport::SavedBytes(write));
    auto* high = new CCamera();
    high->target = 100001;
    CCameraManager::AddCamera(high, 40);
    Save(dir, "slot40", testsupport::SavedBytes(write));
    CCameraManager::AddCamera(new CCamera(), CAMERA_SLOT_LIMIT - 1);
    Save(dir, "lastslot", testsupport::SavedBytes(write));
    CCameraManager::Clear();
    g_World.room = saved;
}

// Whole snapshots as game_save writes them, in the game of the saved-game
// target: one running room with instances of both types, variables of every
// value kind, layers holding each saved element kind and a virtual key; then
// the same with a kept persistent room beside it, and with an instance
// deactivated.
void SaveGameSeeds(const fs::path& dir)
{
    fuzz::RunWorld world(16);
    fuzz::SaveGameWorld();
    Variable_Global_InitFlags();
    IO_CreateVirtualKeys();
    CLayerManager::InitPools();
    const bool newerRules = g_NewerRules;
    g_NewerRules = true;
    std::vector<RValue> values = SampleValues();
    RValue number = RValue_Real(42);
    Variable_Global_Set(VARIABLE_ID_BASE + 1, ARRAY_INDEX_NONE, &number);

    auto* room = new CRoom;
    g_World.runningRooms = {room};
    g_World.roomIndex = 0;
    g_World.room = room;
    room->caption = "Seeds";
    room->tiles.resize(1);
    room->tileCount = 1;
    CLayer* art = CLayerManager::AddLayer(room, 100, "Art");
    auto* background = CLayerManager::Pools().backgrounds.Take();
    background->data = new CLayerBackgroundData;
    CLayerManager::AddNewElement(room, art, background, false);
    auto* tilemap = CLayerManager::Pools().tilemaps.Take();
    tilemap->Resize(3, 2);
    tilemap->cells[4] = 7 | TILE_FLIP;
    CLayerManager::AddNewElement(room, art, tilemap, false);
    CLayerManager::AddNewElement(room, art, CLayerManager::Pools().sprites.Take(), false);
    CLayerManager::AddNewElement(room, art, CLayerManager::Pools().tiles.Take(), false);
    CLayerManager::AddDynamicLayer(room, 0)->SetBeginScript(RValue_Real(3));
    for (int32_t i = 0; i < 3; ++i) {
        CInstance* instance = room->CreateInstanceAtDepth(float(10 * i), 20.0f, 0, i % 2);
        instance->alarm[i] = 5;
        const RValue& value = values[size_t(i) % values.size()];
        RValue_Copy(instance->GetMemberByName(i == 0 ? "hp" : i == 1 ? "label" : "items"), &value);
        if (i == 2) instance->StartPath(-1, 1.0f, 1.0f, 0.0f, false, PATH_STOP);
    }
    VirtualKey* key = IO_AllocVirtualKey();
    key->flags = VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN;
    key->keyCode = 65;
    const auto write = [](IBuffer* b) { GameSave_Write(b); };
    Save(dir, "oneroom", testsupport::SavedBytes(write));

    auto* kept = new CRoom;
    kept->persistent = true;
    g_World.runningRooms.resize(3, nullptr);
    g_World.runningRooms[2] = kept;
    g_World.room = kept;
    kept->CreateInstanceAtDepth(5.0f, 5.0f, -10, 1);
    g_World.room = room;
    Save(dir, "keptroom", testsupport::SavedBytes(write));
    room->active.first->SetDeactivated(true);
    UpdateActiveLists();
    Save(dir, "deactivated", testsupport::SavedBytes(write));

    for (CRoom*& running : g_World.runningRooms) {
        if (running == nullptr) continue;
        g_World.room = running;
        running->Clear();
        delete running;
        running = nullptr;
    }
    g_World.runningRooms.clear();
    g_World.room = nullptr;
    g_World.roomIndex = -1;
    InstanceIdMap().DeleteAll();
    FreeValues(values);
    Object_Free();
    IO_FreeVirtualKeys();
    Variable_Global_FreeFlags();
    g_NewerRules = newerRules;
}

// The virtual-key table as a save writes it: empty, and with keys of either
// kind, shown and hidden.
void InputStateSeeds(const fs::path& dir)
{
    IO_CreateVirtualKeys();
    const auto write = [](IBuffer* b) { IO_SaveState(b); };
    Save(dir, "none", testsupport::SavedBytes(write));
    const struct {
        int32_t x, y, w, h, key, button;
        int16_t flags;
    } keys[] = {{0, 0, 64, 64, 37, 0, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN},
                {100, 20, 30, 30, 0, 2, VIRTUAL_KEY_IN_USE},
                {-10, 300, 500, 40, 255, 0, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN}};
    for (const auto& k : keys) {
        VirtualKey* key = IO_AllocVirtualKey();
        key->x1 = k.x;
        key->y1 = k.y;
        key->width = k.w;
        key->height = k.h;
        key->x2 = k.x + k.w;
        key->y2 = k.y + k.h;
        key->keyCode = k.key;
        key->mouseButton = k.button;
        key->flags = k.flags;
    }
    Save(dir, "keys", testsupport::SavedBytes(write));
    IO_FreeVirtualKeys();
}

// ---------------------------------------------------------------- input playback

// Raw streams packed by the runtime from step states: typed text, keys held
// and pressed, buttons on several devices, the pointer moving; a stream
// ending in half a record.
void InputRawSeeds(const fs::path& dir)
{
    std::vector<uint8_t> stream;
    uint8_t record[INPUT_RAW_RECORD_SIZE];
    const char* typed = "kiln \xC3\xA9";
    for (int step = 0; step < 3; ++step) {
        g_InputState = InputState{};
        InputState& s = g_InputState;
        for (int i = 0; typed[i] != '\0' && i <= step * 3; ++i)
            s.step.text[i] = uint8_t(typed[i]);
        s.step.lastChar = 'k' + step;
        s.step.lastKey = 37 + step;
        s.step.key = step == 1 ? 37 : 0;
        s.step.down[37 + step] = 1;
        s.step.pressed[65] = step == 0;
        s.mouse[0].x = 10 * step;
        s.mouse[0].y = 20 * step;
        s.mouse[0].button = 1;
        s.mouse[0].down[0] = 1;
        s.mouse[3].lastButton = 2;
        s.mouse[3].wheelUp = 1;
        s.cursorX = 100 + step;
        s.cursorY = 200 - step;
        InputRaw_PackRecord(record);
        stream.insert(stream.end(), record, record + INPUT_RAW_RECORD_SIZE);
    }
    Save(dir, "one", stream.data(), INPUT_RAW_RECORD_SIZE);
    Save(dir, "three", stream);
    Save(dir, "cut", stream.data(), INPUT_RAW_RECORD_SIZE + INPUT_RAW_RECORD_SIZE / 2);
    g_InputState = InputState{};
}

// Recordings made by the input recorder itself, under each choice of what it
// records, a few steps each.
void InputRecordSeeds(const fs::path& dir)
{
    const std::string& area = fuzz::UseScratchSaveArea("kiln-seeds");
    const int32_t flagSets[] = {INPUT_RECORD_DEVICE0, INPUT_RECORD_ALL_DEVICES | INPUT_RECORD_KEYBOARD,
                                INPUT_RECORD_KEYBOARD};
    for (int32_t flags : flagSets) {
        InputRecord_Reset();
        g_InputState = InputState{};
        InputRecord_StartRecording(flags);
        for (int step = 0; step < 4; ++step) {
            g_InputState.mouse[0].x = step * 7;
            g_InputState.step.down[40 + step] = 1;
            g_InputState.step.lastKey = 40 + step;
            InputRecord_RecordFrame();
        }
        const std::string name = "flags" + std::to_string(flags) + ".rec";
        InputRecord_Save(name.c_str());
        std::vector<uint8_t> bytes;
        if (!HostFile_ReadAll((area + name).c_str(), &bytes)) {
            std::fprintf(stderr, "fuzz_seeds: the recorder wrote no %s\n", name.c_str());
            std::exit(1);
        }
        Save(dir, name, bytes);
    }
    InputRecord_Reset();
    Buffer_DestroyAll();
    g_InputState = InputState{};
}

// Files as games save buffers: values written into a buffer, saved as they
// are and compressed.
void BufferFileSeeds(const fs::path& dir)
{
    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    for (int i = 0; i < 40; ++i) {
        RValue number = RValue_Real(i * 1.5);
        buffer.Write(BUFFER_F64, &number);
        buffer.WriteString("saved text");
    }
    Save(dir, "values", buffer.m_data, size_t(buffer.Position()));
    buffer.SetUsedSize(buffer.Position());
    int32_t length = 0;
    uint8_t* packed = buffer.Compress(0, buffer.Position(), &length);
    Save(dir, "packed", packed, size_t(length));
    MemoryManager::Free(packed);
}

// ---------------------------------------------------------------- JSON and secure maps

void JsonSeeds(const fs::path& dir)
{
    auto save = [&](const std::string& name, uint8_t mode, const std::string& text) {
        std::string bytes(1, char(mode));
        bytes += text;
        Save(dir, name, bytes.data(), bytes.size());
    };
    std::vector<RValue> values = SampleValues();
    RValue array = RValue_Undefined();
    for (int32_t i = 0; i < int32_t(values.size()); ++i)
        Array_SetElement(&array, &values[size_t(i)], nullptr, i);
    const std::string arrayText = RValue_ToJSONText(&array);
    RValue_Free(&array);
    FreeValues(values);
    save("parse_array.txt", 1, arrayText);
    save("parse_object.txt", 1, "{ \"a\": [ 1.0, { \"b\": null } ], \"s\": \"x\\/y\\u000c\", \"i\": "
                                "\"@i64@20000000000001$i64$\", \"t\": true }");
    const int32_t map = JSON_DecodeToMap("{ \"n\": 2.5, \"l\": [ \"deep\", [ null ] ], \"m\": { \"k\": false } }");
    char* mapText = nullptr;
    DsMap_ToJSONText(map, &mapText);
    const std::string json = mapText != nullptr ? mapText : "{ }";
    MemoryManager::Free(mapText);
    DS_DestroyMap(map);
    save("decode_object.txt", 0, json);
    save("decode_array.txt", 0, arrayText);
    save("decode_text.txt", 0, "\xEF\xBB\xBF  hello  ");
    save("secure_json.txt", 2, json);
    // A secure file of the fuzz target's machine, whole and as a buffer's
    // rest after 3 leading bytes.
    Host_SetMachineIdOverride("fuzz-machine");
    char* header = DS_SecureMakeHeader();
    const auto length = int32_t(json.size() + 1);
    std::string base64(size_t(Base64_EncodedSize(length)), '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(json.c_str()), length, base64.data());
    save("secure_file.txt", 3, std::string(header) + base64.c_str());
    save("secure_buffer.txt", 4, std::string(1, char(3)) + base64.c_str());
    MemoryManager::Free(header);
    Host_SetMachineIdOverride(nullptr);
}

// ---------------------------------------------------------------- skeletal rigs

// The atlas length (2 bytes), the atlas text and the rig text, as
// fuzz_skeleton reads them: the full rig, each skin alone, each animation
// alone, and a bare rig of one bone.
void SkeletonSeeds(const fs::path& dir)
{
    auto save = [&](const std::string& name, const std::string& atlas, const std::string& rig) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(atlas.size()), static_cast<uint8_t>(atlas.size() >> 8)};
        bytes.insert(bytes.end(), atlas.begin(), atlas.end());
        bytes.insert(bytes.end(), rig.begin(), rig.end());
        Save(dir, name, bytes);
    };
    const std::string atlas = AtlasText(testsupport::FullAtlas());
    const RigRecord full = testsupport::FullRig();
    save("full", atlas, RigJson(full));
    for (size_t i = 0; i < full.animations.size(); ++i) {
        RigRecord one = full;
        one.animations = {full.animations[i]};
        save("animation" + std::to_string(i), atlas, RigJson(one));
    }
    RigRecord noAnimations = full;
    noAnimations.animations.clear();
    save("skins", atlas, RigJson(noAnimations));
    RigRecord bare;
    bare.bones = {testsupport::Bone("root")};
    save("bare", atlas, RigJson(bare));
    save("atlas_only", atlas, "");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    fuzz::QuietConsoles();
    const fs::path root = argv[1];
    GameFileSeeds(root / "gamefile");
    {
        fuzz::RunWorld world(16);
        ContainerTextSeeds(root / "dstext");
        ValueSeeds(root / "value");
        GlobalsSeeds(root / "globals");
        JsonSeeds(root / "json");
    }
    IniSeeds(root / "inifile");
    GamepadMapSeeds(root / "gamepadmap");
    BufferSeeds(root / "buffer");
    ImageSeeds(root);
    AudioChunkSeeds(root / "audiochunks");
    FontSeeds(root / "font");
    OggSeeds(root / "oggdecode");
    NetFrameSeeds(root / "netframes");
    SkeletonSeeds(root / "skeleton");
    WebSocketSeeds(root / "websocket");
    ZipSeeds(root / "zip");
    CsvSeeds(root / "csv");
    CameraSeeds(root / "cameras");
    InputStateSeeds(root / "inputstate");
    SaveGameSeeds(root / "savegame");
    InputRawSeeds(root / "inputraw");
    InputRecordSeeds(root / "inputrecord");
    BufferFileSeeds(root / "bufferfile");
    DebugRequestSeeds(root / "debugrequest");
    std::printf("fuzz_seeds: corpora written under %s\n", root.c_str());
    return 0;
}
