// How the runner's modules come up and go down, in one place: what
// Runner_Init prepares and registers before a game is read, the chunk readers
// plugged into the data-file walk, the builtin modules in their registration
// order (which fixes every builtin's table index), and Runner_Shutdown's
// fixed order of frees. A module that needs a start-up step, a registration
// or a free adds its line to the list it belongs to here, so that a restart
// pass finds every module as the first pass did.
#include "runner/Runner.h"

#include "audio/Audio.h"
#include "audio/AudioBuiltins.h"
#include "audio/AudioSound.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Digest.h"
#include "core/ErrorShow.h"
#include "core/ExceptionBuiltins.h"
#include "core/GC.h"
#include "core/GCBuiltins.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "core/Thread.h"
#include "data/BufferBuiltins.h"
#include "data/BufferTable.h"
#include "data/DsBuiltins.h"
#include "data/DsPool.h"
#include "data/FileBuiltins.h"
#include "data/FileSlots.h"
#include "data/FileSystem.h"
#include "data/JsonBuiltins.h"
#include "graphics/ColourBuiltins.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "graphics/FrameDraw.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Font.h"
#include "graphics/Functions3D.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Shader.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/SurfaceBufferBuiltins.h"
#include "graphics/SurfaceBuiltins.h"
#include "graphics/Text.h"
#include "graphics/TextBuiltins.h"
#include "graphics/TextureBuiltins.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormat.h"
#include "graphics/WindowViews.h"
#include "host/HostMemory.h"
#include "image/GifBuiltins.h"
#include "image/GifRecord.h"
#include "input/GamepadBuiltins.h"
#include "input/IO.h"
#include "input/InputRecord.h"
#include "input/InputServices.h"
#include "net/Http.h"
#include "net/HttpBuiltins.h"
#include "net/NetworkBuiltins.h"
#include "net/SocketTable.h"
#include "particles/Particles.h"
#include "platform/Extension.h"
#include "platform/ExtensionPackage.h"
#include "platform/OS.h"
#include "platform/PlatformBuiltins.h"
#include "platform/Video.h"
#include "runner/BuiltinModules.h"
#include "runner/ChunkReaders.h"
#include "runner/CommandLine.h"
#include "runner/DebugSession.h"
#include "runner/DialogBuiltins.h"
#include "runner/Entry.h"
#include "runner/ErrorReport.h"
#include "runner/FrameLoop.h"
#include "runner/GameBuiltins.h"
#include "runner/GameFile.h"
#include "runner/GameSave.h"
#include "runner/Header.h"
#include "runner/HighScore.h"
#include "runner/MainWindow.h"
#include "runner/Options.h"
#include "runner/TextureChunks.h"
#include "runner/Window.h"
#include "runner/WindowBuiltins.h"
#include "script/BuiltinVariable.h"
#include "script/DateBuiltins.h"
#include "script/MathBuiltins.h"
#include "script/RuntimeError.h"
#include "script/ScriptBuiltins.h"
#include "script/VariableBuiltins.h"
#include "script/vm/VMExec.h"
#include "sequences/AnimCurve.h"
#include "sequences/AnimCurveBuiltins.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceBuiltins.h"
#include "sequences/SequenceLoad.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteBuiltins.h"
#include "sprites/SpriteFont.h"
#include "sprites/Tags.h"
#include "sprites/TextDraw.h"
#include "world/AsyncEvent.h"
#include "world/BuiltinVariables.h"
#include "world/CameraBuiltins.h"
#include "world/CollisionBuiltins.h"
#include "world/CollisionPass.h"
#include "world/CollisionTree.h"
#include "world/Effects.h"
#include "world/GeometryBuiltins.h"
#include "world/Gesture.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/LayerBuiltins.h"
#include "world/MotionBuiltins.h"
#include "world/MotionGrid.h"
#include "world/MotionPlanning.h"
#include "world/Object.h"
#include "world/ObjectBuiltins.h"
#include "world/ObjectLists.h"
#include "world/ParticleBuiltins.h"
#include "world/ParticleElements.h"
#include "world/Path.h"
#include "world/PathBuiltins.h"
#include "world/PhysicsBuiltins.h"
#include "world/PerformEvent.h"
#include "world/ResourceBuiltins.h"
#include "world/RoomBuiltins.h"
#include "world/RoomDraw.h"
#include "world/RoomRun.h"
#include "world/RoomTable.h"
#include "world/RunCommand.h"
#include "world/SkeletonBuiltins.h"
#include "world/SpriteDrawBuiltins.h"
#include "world/SpriteDrawHooks.h"
#include "world/StepEvents.h"
#include "world/TimeLine.h"
#include "world/TimeLineBuiltins.h"
#include "world/ViewUpdate.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// ------------------------------------------------------------ start-up

namespace {

// Installed as the memory manager's out-of-memory handler; the code argument is ignored.
void ReportOutOfMemory(const char* message, int /*code*/)
{
    // Only the main thread may raise a script error; elsewhere the failed
    // allocation is answered with null.
    if (Thread_IsMainThread()) RuntimeError_Text(message);
}

// The OS comes up first. Video playback gets audio unless the run settings turned audio off.
void Platform_Install()
{
    OS_Init();
    Video_SetAudioEnabled(!g_RunSettings.audioOff);
    Options_HandOrientationsDown();
}

}  // namespace

// No step is checked, so the result is always true. Runner_Shutdown undoes these steps, so each
// restart pass runs this whole list again from a clean state.
bool Runner_Init()
{
    // Until this pass reads its header, the rules are those the first pass
    // started from, not the last game's.
    GameRules_Reset();
    // The handler is installed ahead of every other step of this list.
    MemoryManager::SetOutOfMemoryHandler(&ReportOutOfMemory);
    Timing_Init();
    CRC32_InitTable();
    HostMemory_KeepFreedMemory();
    MemoryManager::Init();
    TempDirectory_Init();
    Run_InitGlobals();
    Joystick_Reset();
    Variable_BuiltIn_Init();
    // The builtin variable table is initialised before the variables are registered into it.
    Variable_BuiltIn_RegisterAll();
    Path_Init();
    HighScore_Init();
    World_Init();
    Particles_Reset();

    // The collector starts each run from its start state; "-headless" keeps it off.
    GC_Reset();
    // The one "-headless" setting is handed separately to the collector, graphics, error display
    // and VM.
    GC_SetHeadless(g_RunSettings.headless);
    GR_SetHeadless(g_RunSettings.headless);
    Error_SetHeadless(g_RunSettings.headless);
    VM_SetHeadless(g_RunSettings.headless);
    // Chunk readers are registered here, before any game is read. Runner_Shutdown clears them
    // again with GameFile_ClearChunkReaders.
    GameFile_RegisterChunkReaders();
    AsyncEvent_Install();
    ErrorReport_Install();
    Platform_Install();
    Window_ResetSettings();
    WindowViewPorts_Init();
    SpriteDrawHooks_Install();
    RoomDraw_InstallHooks();
    // Value-initialised, so members not set below stay null; only the message pump and the two
    // room mouse coordinates are supplied.
    InputServices services{};
    services.processMessages = &ProcessMessages;
    services.mouseRoomX = &Mouse_GetRoomX;
    services.mouseRoomY = &Mouse_GetRoomY;
    Input_RegisterServices(services);
    // The overlay gets the address of the frame loop's flag, so it reads the live paused state
    // rather than a copy.
    DebugOverlay_SetPauseFlag(&g_FrameLoop.debuggerPaused);
    // Timing pumps messages through the paced variant; Runner_Shutdown sets the pump back to null.
    Timing_SetMessagePump(&ProcessMessagesPaced);
    // Window events already pending are handled once before start-up goes on.
    ProcessMessages();
    return true;
}

// ------------------------------------------------------------ chunk readers

namespace {

// The script table reads its chunk in place, by file offsets.
bool ReadScriptChunk(ChunkReader& c)
{
    const GameChunk& chunk = c.Chunk();
    // The body is found by file position: chunk.offset is widened to 64 bits before 8 is added, so
    // the sum cannot wrap (offset 0x1000 gives 4104).
    if (Script_Load(chunk.image, chunk.imageSize, uint64_t(chunk.offset) + 8, chunk.length)) return true;
    // Fail records the message, and its result becomes this reader's result.
    return c.Fail("the script table does not fit the file");
}

bool ReadRoomChunk(ChunkReader& c)
{
    // The format version, game speed and code flag are taken as they stand at the moment this
    // chunk is read.
    RoomLoadSettings settings;
    settings.formatVersion = g_GameInfo.formatVersion;
    settings.gameSpeed = g_GameSpeed;
    settings.gameHasCode = Event_GameHasCode();
    return Room_Load(c, settings);
}

// The audio chunks: the audio module checks their offsets against the image
// and tells what it found damaged.
AudioChunk AudioChunkOf(ChunkReader& c)
{
    const GameChunk& chunk = c.Chunk();
    AudioChunk audio;
    audio.body = chunk.payload;
    audio.length = chunk.length;
    audio.file = chunk.image;
    audio.fileSize = chunk.imageSize;
    return audio;
}

// One reader per audio loader. The loader's error text reaches Fail through "%s", so a '%' inside
// it is never read as a format directive.
template <bool (*Read)(const AudioChunk&, std::string*)>
bool ReadAudioChunk(ChunkReader& c)
{
    std::string error;
    if (Read(AudioChunkOf(c), &error)) return true;
    return c.Fail("%s", error.c_str());
}

// The "AUDO" chunk goes through Audio_WAVs with 0 as its second argument.
bool ReadGameAudio(const AudioChunk& chunk, std::string* error) { return Audio_WAVs(chunk, 0, error); }

// The record layouts of fonts and object types follow the header's format version.
bool ReadFontChunk(ChunkReader& c) { return Font_Load(c, g_GameInfo.formatVersion); }
bool ReadObjectChunk(ChunkReader& c) { return Object_Load(c, g_GameInfo.formatVersion); }

// One chunk: its tag, its reader, and the reset that empties its table before a load. The reset
// may be null, as for "AGRP" and "AUDO".
struct ReaderRow {
    const char* tag;
    GameChunkHandler reader;
    GameResetHandler reset;
};

// The readers of the chunks the runtime reads beyond the game file's own,
// with the resets that empty their tables before a load.
const ReaderRow kReaders[] = {
    {"ROOM", ReadRoomChunk, Room_Init},
    {"PATH", Path_Load, Path_FreeAll},
    {"TMLN", TimeLine_Load, TimeLine_Free},
    {"OBJT", ReadObjectChunk, Object_Reset},
    {"SCPT", ReadScriptChunk, Script_Init},
    {"SOND", ReadAudioChunk<Audio_Load>, Audio_FreeSounds},
    {"AGRP", ReadAudioChunk<AudioGroup_Load>, nullptr},
    {"AUDO", ReadAudioChunk<ReadGameAudio>, nullptr},
    {"SPRT", Sprite_Load, Sprite_FreeAll},
    {"BGND", Background_Load, Background_Free},
    {"TAGS", TagManager::Load, TagManager::Reset},
    {"FONT", ReadFontChunk, Font_Init},
    {"ACRV", AnimCurve_Load, AnimCurve_Reset},
    {"SEQN", Sequence_Load, Sequence_Reset},
    {"SHDR", Shader_Load, Shader_FreeAll},
    {"FEDS", EffectsManager::LoadFEDS, EffectsManager::Reset},
    {"EXTN", Extension_Load, Extension_FreePackages},
};

}  // namespace

// The rows are registered in table order, followed by the texture chunk readers and the extension
// function hooks.
void GameFile_RegisterChunkReaders()
{
    for (const ReaderRow& row : kReaders)
        GameFile_RegisterChunkReader(row.tag, row.reader, row.reset);
    TextureChunks_RegisterReaders();
    Extension_InstallFunctionHooks();
}

// Registers a single row again by its tag (for example "SPRT"). The answer is false for a tag not
// in kReaders, and otherwise whatever the registration answers.
bool GameFile_RegisterChunkReaderOf(const char* tag)
{
    for (const ReaderRow& row : kReaders)
        if (std::strcmp(row.tag, tag) == 0) return GameFile_RegisterChunkReader(row.tag, row.reader, row.reset);
    return false;
}

// ------------------------------------------------------------ builtin modules

namespace {

// Every module that offers handlers to the listed registrations: a module
// that builds builtins of these lists adds its row function here (and does
// not register the rows itself, which would add them a second time).
void (*const kOfferingModules[])() = {
    // game
    InitGameControlFunctions, InitPathGameFunctions, InitInstanceFunctions, InitCollisionFunctions,
    InitGeometryFunctions, InitMotionFunctions,
    // graphics
    InitDisplayFunctions, InitWindowFunctions, InitColourFunctions, InitTextureFunctions, InitSurfaceFunctions,
    InitSurfacePixelFunctions, InitDrawSwitchFunctions, InitDrawStateFunctions, InitDrawShapeFunctions,
    InitDrawSpriteFunctions, InitDrawSurfaceFunctions, InitDrawSurfaceTiledFunctions, InitSkeletonBlendFunctions,
    InitSkeletonFunctions,
    InitSwfFunctions,
    InitFontGlyphFunctions, InitFontTextureFunctions, InitTextFunctions, InitTextDrawFunctions, InitSpriteInfoFunctions,
    // rooms (game and resource)
    InitRoomFunctions,
    // resource
    InitSpriteFunctions, InitObjectFunctions, InitPathFunctions, InitTimeLineFunctions, Script_AddFunctions,
    InitTextureResourceFunctions, InitFontResourceFunctions, InitSpriteFontFunctions, InitAnimCurveFunctions, InitSequenceFunctions,
    OfferSequenceInstanceFunctions, InitAssetFunctions, InitEffectFunctions,
    // buffers (and gif_add_surface of the misc registration)
    InitBufferFunctions, InitSurfaceBufferFunctions, InitBufferVertexFunctions,
    // file
    InitFileAccessFunctions, InitParameterFunctions, InitJsonFunctions, InitHttpFunctions,
    // misc
    InitEventFunctions, InitWindowHandleFunctions, OfferDebugFunctions, InitGifFunctions, InitVariableFunctions,
    InitGCFunctions, InitClipboardFunctions, Date_AddFunctions, InitRunnerMiscFunctions, InitExtensionFunctions};

}  // namespace

const BuiltinCatalogue& Builtin_ModuleHandlers()
{
    // A function-local static, so it is gathered only on the first call. Every later call, in
    // every restart pass, returns the same catalogue, and each offering module runs once per
    // process.
    static const BuiltinCatalogue catalogue = [] {
        BuiltinCatalogue gathered;
        for (void (*offer)() : kOfferingModules)
            gathered.Gather(offer);
        return gathered;
    }();
    return catalogue;
}

void InitKSNFunctions()
{
    // High scores are loaded before any builtin is registered.
    g_StartupConsole->Output("HighScore..\n");
    HighScore_Load();
    Builtin_RegisterModules();
}

// Each group's log line is written before its registrations. Moving or inserting a call shifts the
// table index of every builtin registered after it.
void Builtin_RegisterModules()
{
    tagIConsole* log = g_StartupConsole;
    log->Output("Game..\n");
    InitGameFunctions();
    log->Output("Math..\n");
    InitMathFunctions();
    log->Output("Graphic..\n");
    InitGraphicFunctions();
    log->Output("Action..\n");
    InitActionFunctions();
    log->Output("File..\n");
    InitFileFunctions();
    log->Output("Resource..\n");
    InitResourceFunctions();
    log->Output("Interaction..\n");
    InitInteractionFunctions();
    log->Output("3D..\n");
    Init3DFunctions();
    log->Output("Particle..\n");
    InitParticleFunctions();
    log->Output("Misc..\n");
    InitMiscFunctions();
    log->Output("DS..\n");
    InitDSFunctions();
    log->Output("Sound..\n");
    InitAudioFunctions();
    log->Output("Physics..\n");
    InitPhysicsFunctions();
    log->Output("Gamepad..\n");
    InitGamepadFunctions();
    log->Output("Buffers..\n");
    // The "Buffers.." line covers two lists, the buffer list and the vertex-buffer functions.
    InitBufferListFunctions();
    InitVertexBufferFunctions();
    log->Output("Networking..\n");
    InitNetworkingFunctions();
    log->Output("Shaders..\n");
    // The "Shaders.." line covers three lists: shaders, vertex formats and the push functions.
    InitShaderFunctions();
    InitVertexFormatFunctions();
    InitPushFunctions();
    log->Output("Vanta..\n");
    // This is the only group handed the gathered catalogue. The Windows8, layer and camera lists
    // after it are logged under "Vanta.." as well.
    InitVantaFunctions(Builtin_ModuleHandlers());
    InitWindows8Functions();
    InitLayerFunctions();
    InitCameraFunctions();
    // "Fini" marks the end of registration on the start-up log.
    log->Output("Fini\n");
}

// ------------------------------------------------------------ module states

namespace {

// One module's name, as its file path, and the function that writes its current state.
struct ModuleStateRow {
    const char* module;
    void (*write)(StateFields& out);
};

// Every module that keeps state between the calls made into it, by its
// file, with the writer of that state.
const ModuleStateRow kModuleStates[] = {
    {"audio/Audio", Audio_WriteState},
    {"audio/AudioEmitter", AudioEmitter_WriteState},
    {"audio/AudioGroup", AudioGroup_WriteState},
    {"audio/AudioOgg", AudioOgg_WriteState},
    {"audio/AudioSound", AudioSound_WriteState},
    {"audio/AudioVoice", AudioVoice_WriteState},
    {"audio/mixer/ALCdevice", ALCdevice_WriteState},
    {"audio/mixer/ALContext", ALContext_WriteState},
    {"audio/mixer/ALu", ALu_WriteState},
    {"core/Array", Array_WriteState},
    {"core/BuiltinArgs", BuiltinArgs_WriteState},
    {"core/Console", Console_WriteState},
    {"core/ErrorShow", ErrorShow_WriteState},
    {"core/GC", GC_WriteState},
    {"core/GameChunk", GameChunk_WriteState},
    {"core/GameRules", GameRules_WriteState},
    {"core/JSException", JSException_WriteState},
    {"core/JSObject", JSObject_WriteState},
    {"core/MemoryManager", MemoryManager_WriteState},
    {"core/ObjectPool", ObjectPool_WriteState},
    {"core/Profiler", Profiler_WriteState},
    {"core/RValue", RValue_WriteState},
    {"core/RValueOps", RValueOps_WriteState},
    {"core/RValueText", RValueText_WriteState},
    {"core/Random", Random_WriteState},
    {"core/ScriptRef", ScriptRef_WriteState},
    {"core/StructClass", StructClass_WriteState},
    {"core/Thread", Thread_WriteState},
    {"core/Timing", Timing_WriteState},
    {"core/VTObject", VTObject_WriteState},
    {"data/AsyncRequest", AsyncRequest_WriteState},
    {"data/BufferAsync", BufferAsync_WriteState},
    {"data/BufferTable", BufferTable_WriteState},
    {"data/DsMap", DsMap_WriteState},
    {"data/DsPool", DsPool_WriteState},
    {"data/FileSandbox", FileSandbox_WriteState},
    {"data/FileSlots", FileSlots_WriteState},
    {"data/FileSystem", FileSystem_WriteState},
    {"data/IniFile", IniFile_WriteState},
    {"graphics/D3DTexture", D3DTexture_WriteState},
    {"graphics/DebugOverlay", DebugOverlay_WriteState},
    {"graphics/Draw", Draw_WriteState},
    {"graphics/DrawBuiltins", DrawBuiltins_WriteState},
    {"graphics/DrawState", DrawState_WriteState},
    {"graphics/FontFreeType", FontFreeType_WriteState},
    {"graphics/FontTable", FontTable_WriteState},
    {"graphics/FrameDraw", FrameDraw_WriteState},
    {"graphics/GPUState", GPUState_WriteState},
    {"graphics/GraphicsDisplay", GraphicsDisplay_WriteState},
    {"graphics/GraphicsFunctions", GraphicsFunctions_WriteState},
    {"graphics/GraphicsTexture", GraphicsTexture_WriteState},
    {"graphics/GraphicsView", GraphicsView_WriteState},
    {"graphics/Lights", Lights_WriteState},
    {"graphics/MatrixBuiltins", MatrixBuiltins_WriteState},
    {"graphics/RenderTarget", RenderTarget_WriteState},
    {"graphics/Shader", Shader_WriteState},
    {"graphics/ShaderObject", ShaderObject_WriteState},
    {"graphics/StateManager", StateManager_WriteState},
    {"graphics/Surface", Surface_WriteState},
    {"graphics/Text", Text_WriteState},
    {"graphics/TextureGroup", TextureGroup_WriteState},
    {"graphics/VertexBuffer", VertexBuffer_WriteState},
    {"graphics/VertexBuilder", VertexBuilder_WriteState},
    {"graphics/VertexFormat", VertexFormat_WriteState},
    {"graphics/WindowViews", WindowViews_WriteState},
    {"graphics/gl/ShaderTranslate", ShaderTranslate_WriteState},
    {"host/HostClock", HostClock_WriteState},
    {"host/HostCrash", HostCrash_WriteState},
    {"host/HostDesktop", HostDesktop_WriteState},
    {"host/HostDialog", HostDialog_WriteState},
    {"host/HostDialogForm", HostDialogForm_WriteState},
    {"host/HostEvents", HostEvents_WriteState},
    {"host/HostHttp", HostHttp_WriteState},
    {"host/HostInput", HostInput_WriteState},
    {"host/HostJoystick", HostJoystick_WriteState},
    {"host/HostMachine", HostMachine_WriteState},
    {"host/HostOutput", HostOutput_WriteState},
    {"host/HostSocket", HostSocket_WriteState},
    {"host/HostSystem", HostSystem_WriteState},
    {"host/HostTls", HostTls_WriteState},
    {"host/HostVideo", HostVideo_WriteState},
    {"host/HostWindow", HostWindow_WriteState},
    {"image/GifRecord", GifRecord_WriteState},
    {"image/ImageDecode", ImageDecode_WriteState},
    {"image/PngRead", PngRead_WriteState},
    {"input/Gamepad", Gamepad_WriteState},
    {"input/GamepadMapping", GamepadMapping_WriteState},
    {"input/GestureBuiltins", GestureBuiltins_WriteState},
    {"input/IO", IO_WriteState},
    {"input/InputRaw", InputRaw_WriteState},
    {"input/InputRecord", InputRecord_WriteState},
    {"input/InputServices", InputServices_WriteState},
    {"input/InteractionBuiltins", InteractionBuiltins_WriteState},
    {"input/VirtualKeys", VirtualKeys_WriteState},
    {"net/DebugLink", DebugLink_WriteState},
    {"net/Http", Http_WriteState},
    {"net/ReliableUdp", ReliableUdp_WriteState},
    {"net/SocketLayer", SocketLayer_WriteState},
    {"net/SocketTable", SocketTable_WriteState},
    {"particles/ParticleSystem", ParticleSystem_WriteState},
    {"physics/PhysicsFixture", PhysicsFixture_WriteState},
    {"physics/PhysicsJoint", PhysicsJoint_WriteState},
    {"platform/Extension", Extension_WriteState},
    {"platform/ExtensionPackage", ExtensionPackage_WriteState},
    {"platform/NativeLibrary", NativeLibrary_WriteState},
    {"platform/OS", OS_WriteState},
    {"platform/OpenURL", OpenURL_WriteState},
    {"platform/PlatformStubs", PlatformStubs_WriteState},
    {"platform/RunnerInterface", RunnerInterface_WriteState},
    {"platform/Video", Video_WriteState},
    {"runner/CodeFixups", CodeFixups_WriteState},
    {"runner/CommandLine", CommandLine_WriteState},
    {"runner/DebugSession", DebugSession_WriteState},
    {"runner/Dialog", Dialog_WriteState},
    {"runner/Entry", Entry_WriteState},
    {"runner/ErrorReport", ErrorReport_WriteState},
    {"runner/FrameLoop", FrameLoop_WriteState},
    {"runner/GameFile", GameFile_WriteState},
    {"runner/GameSave", GameSave_WriteState},
    {"runner/Header", Header_WriteState},
    {"runner/HighScore", HighScore_WriteState},
    {"runner/Language", Language_WriteState},
    {"runner/MainWindow", MainWindow_WriteState},
    {"runner/Options", Options_WriteState},
    {"runner/ProgramPaths", ProgramPaths_WriteState},
    {"runner/Runner", Runner_WriteState},
    {"runner/Splash", Splash_WriteState},
    {"runner/Step", Step_WriteState},
    {"runner/TextureChunks", TextureChunks_WriteState},
    {"runner/Window", Window_WriteState},
    {"script/BuiltinVariable", BuiltinVariable_WriteState},
    {"script/Code", Code_WriteState},
    {"script/Date", Date_WriteState},
    {"script/DebugBuiltins", DebugBuiltins_WriteState},
    {"script/Function", Function_WriteState},
    {"script/RuntimeError", RuntimeError_WriteState},
    {"script/Script", Script_WriteState},
    {"script/Variable", Variable_WriteState},
    {"script/VariableAccess", VariableAccess_WriteState},
    {"script/WithState", WithState_WriteState},
    {"script/vm/VMBreakpoints", VMBreakpoints_WriteState},
    {"script/vm/VMCall", VMCall_WriteState},
    {"script/vm/VMDisassemble", VMDisassemble_WriteState},
    {"script/vm/VMExtended", VMExtended_WriteState},
    {"script/vm/VMLineTable", VMLineTable_WriteState},
    {"script/vm/VMStack", VMStack_WriteState},
    {"script/vm/VM_Exec", VM_Exec_WriteState},
    {"sequences/AnimCurve", AnimCurve_WriteState},
    {"sequences/Keyframe", Keyframe_WriteState},
    {"sequences/Sequence", Sequence_WriteState},
    {"sequences/SequenceBase", SequenceBase_WriteState},
    {"sequences/SequenceManager", SequenceManager_WriteState},
    {"sequences/SequencePlay", SequencePlay_WriteState},
    {"sequences/Track", Track_WriteState},
    {"sprites/Background", Background_WriteState},
    {"sprites/NineSlice", NineSlice_WriteState},
    {"sprites/SpriteDraw", SpriteDraw_WriteState},
    {"sprites/SpriteTable", SpriteTable_WriteState},
    {"sprites/Tags", Tags_WriteState},
    {"sprites/TextDraw", TextDraw_WriteState},
    {"sprites/VectorDraw", VectorDraw_WriteState},
    {"sprites/skeleton/SkelSkeleton", SkelSkeleton_WriteState},
    {"sprites/skeleton/SkeletonAttach", SkeletonAttach_WriteState},
    {"sprites/skeleton/SkeletonDraw", SkeletonDraw_WriteState},
    {"sprites/skeleton/SkeletonInstance", SkeletonInstance_WriteState},
    {"sprites/skeleton/SkeletonSprite", SkeletonSprite_WriteState},
    {"world/AsyncEvent", AsyncEvent_WriteState},
    {"world/CameraManager", CameraManager_WriteState},
    {"world/CollisionPass", CollisionPass_WriteState},
    {"world/CollisionTree", CollisionTree_WriteState},
    {"world/EffectBuiltins", EffectBuiltins_WriteState},
    {"world/EffectInfo", EffectInfo_WriteState},
    {"world/EffectObjects", EffectObjects_WriteState},
    {"world/EffectsManager", EffectsManager_WriteState},
    {"world/Event", Event_WriteState},
    {"world/EventNames", EventNames_WriteState},
    {"world/Gesture", Gesture_WriteState},
    {"world/GestureEvents", GestureEvents_WriteState},
    {"world/Instance", Instance_WriteState},
    {"world/Layer", Layer_WriteState},
    {"world/LayerLoad", LayerLoad_WriteState},
    {"world/LayerManager", LayerManager_WriteState},
    {"world/LayerTilemapBuiltins", LayerTilemapBuiltins_WriteState},
    {"world/MotionGrid", MotionGrid_WriteState},
    {"world/MotionPlanning", MotionPlanning_WriteState},
    {"world/Object", Object_WriteState},
    {"world/ObjectLists", ObjectLists_WriteState},
    {"world/Path", Path_WriteState},
    {"world/PathBuiltins", PathBuiltins_WriteState},
    {"world/RoomDraw", RoomDraw_WriteState},
    {"world/RoomTable", RoomTable_WriteState},
    {"world/RunCommand", RunCommand_WriteState},
    {"world/SaveGame", SaveGame_WriteState},
    {"world/SequenceDraw", SequenceDraw_WriteState},
    {"world/StepEvents", StepEvents_WriteState},
    {"world/TimeLine", TimeLine_WriteState},
    {"world/ViewUpdate", ViewUpdate_WriteState},
    {"world/World", World_WriteState},
};

}  // namespace

// Gives one entry per row of kModuleStates, in table order, each filled by its own writer. Two
// passes can then be compared entry by entry: entry N of the second pass must equal entry N of the
// first.
std::vector<ModuleState> Runner_ModuleStates()
{
    std::vector<ModuleState> states;
    // Space for every row is reserved before the loop, so emplace_back never reallocates and the
    // reference taken to each entry stays valid.
    states.reserve(std::size(kModuleStates));
    for (const ModuleStateRow& row : kModuleStates) {
        ModuleState& state = states.emplace_back();
        state.module = row.module;
        row.write(state.fields);
    }
    return states;
}

// ------------------------------------------------------------ shutdown

void Runner_Shutdown()
{
    // Every free runs inside one try. A VTKSNException from any step skips all the steps after it,
    // and the thrown value is reported.
    try {
        // Before the async list goes: the player's threads post to it.
        Video_Shutdown();
        Gesture_Reset();
        // Its connections live in the socket table, which goes next.
        Debug_Shutdown();
        // The network is shut down after the debug session whose connections it holds, and before
        // the async list is cleared.
        Network_Shutdown();
        Sequence_Shutdown();
        IO_Shutdown();
        GameLoad_Reset();
        // The async list is cleared only after video, gestures, debug, network, sequences and IO,
        // the modules listed ahead of it.
        AsyncEvent_Clear();
        HighScore_Save();
        Audio_Shutdown();
        Function_Free();
        Code_End();
        Code_Variable_End();
        // While the running room still stands: the systems leave its layers.
        // The systems leave the room's layers before the module frees them.
        ParticleSystem_DestroyAll();
        // The particle module is shut down after its systems are destroyed, and before the rooms
        // are freed.
        Particles_Shutdown();
        // Rooms are freed first, then every instance, then the persistent ones.
        Run_FreeRooms();
        CInstance::DeleteAll();
        Run_FreePersistentInstances();
        Code_FreeTable();
        CollisionTree_Shutdown();
        World_Free();
        Camera_ResetRectCache();
        CollisionPass_Reset();
        ObjectLists_Free();
        Object_Free();
        RunCommand_Reset();
        PerformEvent_Reset();
        // Sprites, vertex formats, backgrounds, fonts and text go before the graphics textures are
        // freed.
        Sprite_Shutdown();
        Sprite_FreeNames();
        VertexFormat_FreeAll();
        Background_Shutdown();
        Font_Shutdown();
        Text_Shutdown();
        GR_Texture_FreeAll();
        Draw_ResetState();
        Script_Free();
        Variable_BuiltIn_Free();
        Variable_FreeTables();
        File_CloseAll();
        Gif_FreeAll();
        TimeLine_Free();
        MPGrid_FreeAll();
        MP_ResetPotentialSettings();
        UnloadGameData();
        NativeCode_SetLink(nullptr);
        Extension_Shutdown();
        Runner_FreeOptions();
        // Graphics is shut down before frame drawing is reset and the main window is destroyed.
        GR_Shutdown();
        FrameDraw_Reset();
        DestroyMainWindow();
        // Before the collector goes: the handler and a pending exception are game values.
        Exception_ResetRun();
        // The collector is told of shutdown here and shut down later, after buffers, recorder,
        // vertex buffers and profiler. After that come DS_DestroyAll, a full collection and a
        // reset, which brings it back to the state Runner_Init's GC_Reset also sets.
        GC_OnShutdown();
        Buffer_DestroyAll();
        // After the buffers: the recorder's buffers go with the table.
        InputRecord_Reset();
        VertexBuffer_FreeAll();
        Profiler::Shutdown();
        GC_Shutdown();
        // Data structures are destroyed after GC_Shutdown and before the final full collection.
        DS_DestroyAll();
        GC_CollectAll();
        GC_Reset();
        // The chunk readers Runner_Init registered are cleared, and the next pass registers them
        // again.
        GameFile_ClearChunkReaders();
        // Also the reset of the "FEDS" row, called here directly.
        EffectsManager::Reset();
        Input_ResetServices();
        OS_Shutdown();
        // The OS and overlay runner values are reset after the OS shuts down, so the next pass
        // starts from their start values.
        OS_ResetRunnerValues();
        DebugOverlay_ResetRunnerValues();
        // Clears the paced message pump that Runner_Init installed.
        Timing_SetMessagePump(nullptr);
        Http_Reset();
        Array_ResetState();
    } catch (const VTKSNException& e) {
        // Reports the thrown value; the frees after the failing step do not run.
        ReportUnhandledException(e.Value());
    }
}
