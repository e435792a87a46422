// InitKSNFunctions: every builtin module registered in its fixed order, each
// group announced on the start-up log. The order fixes every builtin's table
// index. Modules that do not exist yet register nothing in their group.
#include "runner/Runner.h"

#include "audio/AudioBuiltins.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/ExceptionBuiltins.h"
#include "core/GCBuiltins.h"
#include "core/GameRules.h"
#include "core/ObjectModelBuiltins.h"
#include "data/BufferBuiltins.h"
#include "data/DsBuiltins.h"
#include "data/FileBuiltins.h"
#include "graphics/ColourBuiltins.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Functions3D.h"
#include "graphics/MatrixBuiltins.h"
#include "graphics/SurfaceBuiltins.h"
#include "graphics/TextBuiltins.h"
#include "graphics/TextureBuiltins.h"
#include "image/GifBuiltins.h"
#include "input/InteractionBuiltins.h"
#include "runner/CollisionBuiltins.h"
#include "runner/GameBuiltins.h"
#include "runner/GeometryBuiltins.h"
#include "runner/HighScore.h"
#include "runner/InstanceBuiltins.h"
#include "runner/ObjectBuiltins.h"
#include "runner/PathBuiltins.h"
#include "runner/WindowBuiltins.h"
#include "script/DateBuiltins.h"
#include "script/DebugBuiltins.h"
#include "script/MathBuiltins.h"
#include "sprites/ResourceBuiltins.h"

namespace {

const BuiltinRow kDebugBuiltins[] = {
    {"show_debug_message", show_debug_message, 1},
    {"show_debug_overlay", show_debug_overlay, 1},
    {"debug_event", debug_event, 1},
    {"debug_get_callstack", debug_get_callstack, 0},
};

// The misc module: events and alarms, the window handles, the debug
// builtins, GIF recording and the collector (newer rules only), the
// clipboard, dates, the game speed.
void InitMiscFunctions()
{
    InitEventFunctions();
    InitWindowHandleFunctions();
    Builtin_AddRows(kDebugBuiltins);
    if (g_NewerRules) {
        InitGifFunctions();
        InitGCFunctions();
    }
    InitClipboardFunctions();
    Date_AddFunctions();
    InitRunnerMiscFunctions();
}

// The VM intrinsics, last of the platform module's registration.
void InitVMFunctions()
{
    InitObjectModelFunctions();
    InitExceptionFunctions();
}

}  // namespace

void InitKSNFunctions()
{
    tagIConsole* log = g_StartupConsole;
    log->Output("HighScore..\n");
    HighScore_Load();
    log->Output("Game..\n");
    InitGameFunctions();
    InitPathGameFunctions();
    InitInstanceFunctions();
    InitCollisionFunctions();
    InitGeometryFunctions();
    log->Output("Math..\n");
    InitMathFunctions();
    log->Output("Graphic..\n");
    InitDrawSwitchFunctions();
    InitDisplayFunctions();
    InitWindowFunctions();
    InitColourFunctions();
    InitDrawStateFunctions();
    InitDrawShapeFunctions();
    InitFontGlyphFunctions();
    InitFontTextureFunctions();
    InitTextureFunctions();
    InitTextFunctions();
    InitDrawSpriteFunctions();
    InitSurfaceFunctions();
    InitDrawSurfaceFunctions();
    InitSurfacePixelFunctions();
    InitSkeletonBlendFunctions();
    InitSwfFunctions();
    log->Output("Action..\n");
    log->Output("File..\n");
    InitFileFunctions();
    InitParameterFunctions();
    log->Output("Resource..\n");
    InitResourceFunctions();
    log->Output("Interaction..\n");
    InitInteractionFunctions();
    log->Output("3D..\n");
    Init3DFunctions();
    log->Output("Particle..\n");
    log->Output("Misc..\n");
    InitMiscFunctions();
    log->Output("DS..\n");
    InitDSFunctions();
    log->Output("Sound..\n");
    InitAudioFunctions();
    log->Output("Physics..\n");
    log->Output("Gamepad..\n");
    log->Output("Buffers..\n");
    InitBufferFunctions();
    log->Output("Networking..\n");
    log->Output("Shaders..\n");
    log->Output("Vanta..\n");
    InitVMFunctions();
    log->Output("Fini\n");
}
