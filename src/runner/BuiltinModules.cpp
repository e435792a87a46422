// InitKSNFunctions: every builtin module registered in its fixed order, each
// group announced on the start-up log. The order fixes every builtin's table
// index.
//
// The graphics, game, file, resource and misc registrations follow their lists
// (ModuleLists.cpp): the handlers come from the modules that own them,
// gathered by name, and a row whose owner has not been built yet is bound to
// the shared Builtin_NotAvailable, so every later index stays where it
// belongs.
#include "runner/BuiltinModules.h"

#include "audio/AudioBuiltins.h"
#include "core/Console.h"
#include "core/GCBuiltins.h"
#include "core/GameRules.h"
#include "data/BufferBuiltins.h"
#include "data/DsBuiltins.h"
#include "data/FileBuiltins.h"
#include "data/JsonBuiltins.h"
#include "graphics/ColourBuiltins.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Functions3D.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/SurfaceBuiltins.h"
#include "graphics/TextBuiltins.h"
#include "graphics/TextureBuiltins.h"
#include "image/GifBuiltins.h"
#include "input/GamepadBuiltins.h"
#include "input/InteractionBuiltins.h"
#include "net/HttpBuiltins.h"
#include "net/NetworkBuiltins.h"
#include "particles/ParticleBuiltins.h"
#include "physics/PhysicsBuiltins.h"
#include "platform/Extension.h"
#include "platform/PlatformBuiltins.h"
#include "world/CameraBuiltins.h"
#include "world/Effects.h"
#include "world/SkeletonBuiltins.h"
#include "world/SpriteDrawBuiltins.h"
#include "world/LayerBuiltins.h"
#include "world/CollisionBuiltins.h"
#include "runner/CommandLine.h"
#include "runner/GameBuiltins.h"
#include "world/GeometryBuiltins.h"
#include "runner/Header.h"
#include "runner/HighScore.h"
#include "world/InstanceBuiltins.h"
#include "world/MotionBuiltins.h"
#include "runner/ModuleLists.h"
#include "world/ObjectBuiltins.h"
#include "world/PathBuiltins.h"
#include "world/RoomBuiltins.h"
#include "world/TimeLineBuiltins.h"
#include "script/ScriptBuiltins.h"
#include "sequences/AnimCurveBuiltins.h"
#include "sequences/SequenceBuiltins.h"
#include "runner/Runner.h"
#include "runner/WindowBuiltins.h"
#include "script/DateBuiltins.h"
#include "script/DebugBuiltins.h"
#include "script/MathBuiltins.h"
#include "script/VariableBuiltins.h"
#include "sprites/ResourceBuiltins.h"
#include "sprites/SpriteBuiltins.h"

namespace {

const BuiltinRow kDebugBuiltins[] = {
    {"show_debug_message", show_debug_message, 1},
    {"show_debug_overlay", show_debug_overlay, 1},
    {"debug_event", debug_event, 1},
    {"debug_get_callstack", debug_get_callstack, 0},
};

void OfferDebugFunctions() { Builtin_AddRows(kDebugBuiltins); }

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
    InitFontGlyphFunctions, InitFontTextureFunctions, InitTextFunctions, InitSpriteInfoFunctions,
    // rooms (game and resource)
    InitRoomFunctions,
    // resource
    InitSpriteFunctions, InitObjectFunctions, InitPathFunctions, InitTimeLineFunctions, Script_AddFunctions,
    InitTextureResourceFunctions, InitFontResourceFunctions, InitAnimCurveFunctions, InitSequenceFunctions,
    OfferSequenceInstanceFunctions, InitAssetFunctions, InitEffectFunctions,
    // file
    InitFileAccessFunctions, InitParameterFunctions, InitJsonFunctions, InitHttpFunctions,
    // misc
    InitEventFunctions, InitWindowHandleFunctions, OfferDebugFunctions, InitGifFunctions, InitVariableFunctions,
    InitGCFunctions, InitClipboardFunctions, Date_AddFunctions, InitRunnerMiscFunctions, InitExtensionFunctions};

}  // namespace

const BuiltinCatalogue& Builtin_ModuleHandlers()
{
    static const BuiltinCatalogue catalogue = [] {
        BuiltinCatalogue gathered;
        for (void (*offer)() : kOfferingModules)
            gathered.Gather(offer);
        return gathered;
    }();
    return catalogue;
}

bool Builtin_ExternalsOff() { return g_RunSettings.noExternals || (g_GameInfo.infoFlags & kInfoNoExternals) != 0; }

void InitGraphicFunctions() { Registration_AddRows(kGraphicList, Builtin_ModuleHandlers()); }

void InitGameFunctions() { Registration_AddRows(kGameList, Builtin_ModuleHandlers()); }

void InitFileFunctions() { Registration_AddRows(kFileList, Builtin_ModuleHandlers()); }

void InitResourceFunctions() { Registration_AddRows(kResourceList, Builtin_ModuleHandlers()); }

void InitActionFunctions() {}

void InitMiscFunctions()
{
    const BuiltinCatalogue& handlers = Builtin_ModuleHandlers();
    Registration_AddRows(kMiscEventList, handlers);
    if (!Builtin_ExternalsOff()) Registration_AddRows(kMiscExternalList, handlers);
    Registration_AddRows(kMiscDebugList, handlers);
    if (g_NewerRules) Registration_AddRows(kMiscGifList, handlers);
    Registration_AddRows(kMiscVariableList, handlers);
    if (g_NewerRules) Registration_AddRows(kMiscGCList, handlers);
    Registration_AddRows(kMiscTailList, handlers);
}

void InitKSNFunctions()
{
    g_StartupConsole->Output("HighScore..\n");
    HighScore_Load();
    Builtin_RegisterModules();
}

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
    InitBufferFunctions();
    InitVertexBufferFunctions();
    log->Output("Networking..\n");
    InitNetworkingFunctions();
    log->Output("Shaders..\n");
    InitShaderFunctions();
    InitVertexFormatFunctions();
    InitPushFunctions();
    log->Output("Vanta..\n");
    if (const BuiltinRow* releaseMode = Builtin_ModuleHandlers().Find("ksn_release_mode"))
        Platform_SetReleaseModeHandler(releaseMode->handler);
    InitVantaFunctions();
    InitWindows8Functions();
    InitLayerFunctions();
    InitCameraFunctions();
    log->Output("Fini\n");
}
