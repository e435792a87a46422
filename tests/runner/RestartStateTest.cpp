// Runs of the same game one after another in one process, as the program's
// restart loop makes them: whatever a run leaves in a module's state after
// shutdown must be what the first run left, or the next game starts from
// another place than the first did.
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"

#include "audio/Audio.h"
#include "audio/AudioEmitter.h"
#include "audio/AudioSound.h"
#include "audio/AudioVoice.h"
#include "core/Array.h"
#include "core/ErrorShow.h"
#include "core/GCState.h"
#include "core/GameRules.h"
#include "core/JSException.h"
#include "core/JSObject.h"
#include "core/RValueOps.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "data/FileSystem.h"
#include "graphics/DrawBuiltins.h"
#include "graphics/Font.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Lights.h"
#include "graphics/RenderTarget.h"
#include "graphics/StateManager.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "image/ImageDecode.h"
#include "input/GestureSettings.h"
#include "input/IO.h"
#include "input/InputRecord.h"
#include "input/VirtualKeys.h"
#include "net/Http.h"
#include "net/Socket.h"
#include "particles/ParticleRecords.h"
#include "runner/DebugInternal.h"
#include "runner/MainWindow.h"
#include "script/Code.h"
#include "script/Date.h"
#include "script/DebugBuiltins.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"
#include "script/VariableAccess.h"
#include "script/vm/VMExec.h"
#include "sequences/SequenceBase.h"
#include "sprites/SpriteDraw.h"
#include "world/MotionPlanning.h"
#include "runner/CommandLine.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/Language.h"
#include "runner/Options.h"
#include "script/Function.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"
#include "world/AsyncEvent.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Path.h"
#include "world/RoomRun.h"
#include "world/RoomTable.h"
#include "world/RunCommand.h"
#include "world/TimeLine.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

RValue Call(CInstance* self, const char* name, std::vector<RValue> args = {})
{
    return testsupport::CallByName(name, static_cast<int>(args.size()), args.data(), self, self);
}

using Snapshot = std::map<std::string, double>;

void AddModuleStates(Snapshot& s);

// What each module holds between runs, as numbers.
Snapshot TakeSnapshot()
{
    Snapshot s;
    // The world.
    s["world.room"] = g_World.room != nullptr;
    s["world.roomIndex"] = g_World.roomIndex;
    s["world.runningRooms"] = double(g_World.runningRooms.size());
    s["world.carried"] = double(g_World.carried.size());
    s["world.ids"] = g_World.ids != nullptr ? g_World.ids->Count() : 0;
    s["world.pendingDestroy"] = g_World.pendingDestroyCount;
    s["world.changes"] = g_World.activationChanges.Count() + g_World.objectChanges.Count() +
                         g_World.depthChanges.Count();
    s["world.collisionTree"] = g_World.collisionTree != nullptr;
    s["world.allInTree"] = g_World.allInstancesInTree;
    s["world.searchDepth"] = g_World.collisionSearchDepth;
    s["world.event.object"] = g_World.event.object;
    s["world.event.type"] = g_World.event.type;
    s["world.event.number"] = g_World.event.number;
    s["world.event.depth"] = g_World.event.depth;
    s["world.score"] = g_World.globals.score;
    s["world.lives"] = g_World.globals.lives;
    s["world.health"] = g_World.globals.health;
    s["world.stepCounter"] = g_World.globals.stepCounter;
    // The game's tables.
    s["objects"] = Object_Count();
    s["paths"] = Path_Count();
    s["timelines"] = TimeLine_Count();
    s["rooms"] = Room_Count();
    s["sprites"] = Sprite_Count();
    s["backgrounds"] = Background_Count();
    s["fonts"] = Font_Count();
    s["scripts"] = Script_Count();
    s["functions"] = Function_Count();
    s["globalVariables"] = Variable_GlobalVariableCount();
    s["languages"] = Language_Count();
    s["optionConstants"] = Option_ConstantCount();
    s["asyncEvents"] = AsyncEvent_Count();
    // Data structures and collectable objects.
    int32_t used = 0;
    DS_CountMaps(&used);
    s["ds.maps"] = used;
    DS_CountLists(&used);
    s["ds.lists"] = used;
    s["gc.live"] = g_GCState.table.live;
    // The runner.
    s["runner.exitCode"] = g_ExitCode;
    s["runner.running"] = g_Running;
    s["runner.quitSeen"] = g_QuitSeen;
    s["runner.pendingRoom"] = PendingRoom;
    s["runner.header"] = g_GameHeader != nullptr;
    s["runner.image"] = g_GameImageState.image != nullptr;
    s["runner.parameters"] = Parameter_Count();
    s["runner.schedulerResolution"] = Timing_GetSchedulerResolution();
    s["runner.debuggerPaused"] = g_FrameLoop.debuggerPaused;
    AddModuleStates(s);
    return s;
}

// Each module's exported state struct, field by field: numbers as they are,
// pointers by whether they are set, tables by their length.
#define KEEP(field) s[#field] = double(field)
#define KEEP_SET(field) s[#field " set"] = (field) != nullptr
#define KEEP_SIZE(field) s[#field " size"] = double((field).size())
#define KEEP_LENGTH(field) s[#field " length"] = double((field).length)

void AddModuleStates(Snapshot& s)
{
    // audio
    KEEP(g_AudioState.audioOptionEnabled);
    KEEP(g_AudioState.noAudio);
    KEEP_SET(g_AudioEmitterState.listener);
    KEEP_LENGTH(g_AudioSoundState.bufferSounds);
    KEEP_LENGTH(g_AudioSoundState.playQueues);
    KEEP_LENGTH(g_AudioSoundState.assets);
    KEEP_LENGTH(g_AudioSoundState.streams);
    KEEP(g_AudioVoiceState.listenerMask);
    KEEP_LENGTH(g_AudioVoiceState.voices);
    // core
    KEEP(g_ArrayState.copyOnWrite);
    KEEP_SET(g_ArrayState.currentVariableHolder);
    KEEP_SET(g_ArrayState.nestedArray);
    KEEP(g_ErrorShowState.fatalLatch);
    KEEP(g_ErrorShowState.occurred);
    KEEP_SIZE(g_ShaderErrorState.name);
    KEEP(g_ShaderErrorState.active);
    KEEP(g_GCState.settings.enabled);
    KEEP(g_GCState.settings.headless);
    KEEP(g_GCState.settings.multithreaded);
    KEEP(g_GCState.settings.budget);
    KEEP(g_GCState.settings.forcedRequest);
    KEEP(g_GCState.collection.inProgress);
    KEEP(g_GCState.table.live);
    KEEP(g_GCState.roots.count);
    KEEP(g_GCState.registrations.shutdownRefCount);
    KEEP_SET(g_GCState.registrations.extraRootsHook);
    KEEP(g_JSExceptionState.pending);
    KEEP(g_JSExceptionState.unwinding);
    KEEP_SET(g_JSObjectState.objectPrototype);
    KEEP_SET(g_JSObjectState.referenceErrorPrototype);
    KEEP(g_RValueOpsState.compareEpsilon);
    KEEP_SET(g_ScriptRefState.functionPrototype);
    KEEP_SET(g_VTObjectState.rootContainer);
    KEEP(g_VTObjectState.runLoopRunning);
    // data
    KEEP_SET(g_BufferTableState.mutex);
    KEEP_SIZE(g_FileFindState.names);
    KEEP(g_FileFindState.index);
    KEEP(g_FileFindState.active);
    // graphics
    KEEP(g_DrawBuiltinsState.autoDrawEvent);
    KEEP(g_DrawBuiltinsState.skeletonBlendModes);
    KEEP(g_DrawBuiltinsState.swfAAEnabled);
    KEEP(g_DrawBuiltinsState.swfAALevel);
    KEEP(g_GPUState.stackDepth);
    KEEP(g_GraphicsDisplayState.frameLoop.targetFrameRate);
    KEEP(g_GraphicsDisplayState.frameLoop.presentInterval);
    KEEP(g_GraphicsDisplayState.frameLoop.displayResetCountdown);
    KEEP(g_GraphicsDisplayState.frameLoop.sleepTimingSelected);
    KEEP(g_GraphicsDisplayState.frameLoop.windowActive);
    KEEP(g_GraphicsTextureState.whitePage);
    KEEP_SET(g_GraphicsTextureState.whitePageRecord);
    KEEP(g_ViewState.noCull);
    KEEP(g_ViewState.camera3D);
    KEEP(g_LightsState.table.ambient);
    KEEP(g_LightsState.table.lighting);
    KEEP(g_RenderTargetState.textureBindCount);
    KEEP(g_StateManagerState.dirty);
    KEEP(g_SurfaceState.applicationSurface);
    KEEP(g_SurfaceState.appRequestedWidth);
    KEEP(g_SurfaceState.appRequestedHeight);
    KEEP(g_SurfaceState.appResizePending);
    KEEP(g_SurfaceState.appCreating);
    KEEP(g_SurfaceState.newSurfaceDepth);
    for (int i = 0; i < 4; ++i)
        s["g_SurfaceState.targets[" + std::to_string(i) + "]"] = g_SurfaceState.targets[i];
    KEEP(g_VertexBuilderState.currentTextureStage);
    // image
    KEEP(g_ImageDecodeState.textureScale);
    // input
    KEEP(g_GestureSettingsState.settings.dragTime);
    KEEP(g_GestureSettingsState.settings.dragDistance);
    KEEP(g_GestureSettingsState.settings.flickSpeed);
    KEEP(g_GestureSettingsState.settings.doubleTapTime);
    KEEP(g_GestureSettingsState.settings.doubleTapDistance);
    KEEP(g_GestureSettingsState.settings.pinchDistance);
    KEEP(g_GestureSettingsState.settings.pinchAngleTowards);
    KEEP(g_GestureSettingsState.settings.pinchAngleAway);
    KEEP(g_GestureSettingsState.settings.rotateTime);
    KEEP(g_GestureSettingsState.settings.rotateAngle);
    KEEP(g_GestureSettingsState.settings.tapCounting);
    KEEP(g_InputState.textLength);
    KEEP(g_InputState.step.key);
    KEEP(g_InputState.step.lastKey);
    KEEP(g_InputRecordState.recorder.recordBuffer);
    KEEP(g_InputRecordState.recorder.playBuffer);
    KEEP(g_InputRecordState.recorder.frameTally);
    KEEP(g_InputRecordState.recorder.playing);
    KEEP(g_InputRecordState.recorder.recording);
    KEEP_SET(g_InputRecordState.recorder.text);
    KEEP(g_VirtualKeysState.count);
    KEEP_SET(g_VirtualKeysState.keys);
    // net
    KEEP(g_HttpState.used);
    KEEP(g_SocketLayerState.asyncConnect);
    KEEP(g_SocketLayerState.connectTimeout);
    KEEP(g_SocketLayerState.debug);
    KEEP(g_SocketLayerState.lastResult);
    // particles
    KEEP_SIZE(g_ParticleState.systems);
    KEEP_SIZE(g_ParticleState.types);
    KEEP(g_ParticleState.emittersInUse);
    KEEP_SIZE(g_ParticleState.pendingDepth);
    KEEP_SIZE(g_ParticleState.savedLayerNames);
    KEEP(g_ParticleState.capSkipped);
    KEEP(g_ParticleState.capDepth);
    KEEP(g_ParticleState.effects.belowSystem);
    KEEP(g_ParticleState.effects.aboveSystem);
    KEEP(g_ParticleState.effects.typesExist);
    // runner
    KEEP_SET(g_DebugSessionState.server);
    KEEP_SET(g_DebugSessionState.client);
    KEEP(g_DebugSessionState.connected.load());
    KEEP(g_DebugSessionState.paused.load());
    KEEP(g_DebugSessionState.quitRequested);
    KEEP(g_DebugSessionState.armed);
    KEEP(g_DebugSessionState.stepMode);
    KEEP(g_DebugSessionState.pickedInstance);
    KEEP_SIZE(g_DebugSessionState.messages);
    KEEP_SIZE(g_DebugSessionState.output);
    KEEP(g_DebugSessionState.outputCaptured);
    KEEP_SET(g_DebugSessionState.thread);
    KEEP(g_GameImageState.size);
    KEEP(g_MainWindowState.captureCount);
    // script
    KEEP(g_CodeState.chunkLoaded);
    KEEP(g_CodeState.executionEnabled);
    KEEP(g_DateState.useLocalTime);
    KEEP(g_DebugBuiltinsState.overlayFlags);
    KEEP(g_DebugBuiltinsState.vmTrace);
    KEEP_SET(g_FunctionState.currentBuiltin);
    KEEP_SET(g_NativeCodeState.link);
    KEEP_SET(g_NativeCodeState.ownFrameHead);
    KEEP(g_RuntimeErrorState.suppressed);
    KEEP(g_RuntimeErrorState.pending);
    KEEP(g_ScriptState.argCount);
    KEEP_SET(g_ScriptState.table);
    KEEP(g_ScriptState.tableCount);
    KEEP_SET(g_VariableAccessState.runningCode);
    KEEP_SET(g_VMExecState.currentExec);
    KEEP(g_VMExecState.trace);
    KEEP(g_VMExecState.listingOnEntry);
    KEEP(g_VMExecState.badRefsIgnore);
    // sequences
    KEEP(g_SequenceBaseState.changeCounter);
    // sprites
    KEEP_SET(g_SpriteDrawState.instance);
    KEEP_SET(g_SpriteDrawState.skeleton);
    // world
    KEEP(g_MotionPlanningState.potential.maxRotation);
    KEEP(g_MotionPlanningState.potential.rotationStep);
    KEEP(g_MotionPlanningState.potential.aheadFactor);
    KEEP(g_MotionPlanningState.potential.rotateOnSpot);
}

#undef KEEP
#undef KEEP_SET
#undef KEEP_SIZE
#undef KEEP_LENGTH

// Every key whose value differs, with both values (keys in `skip` aside).
std::string Differences(const Snapshot& first, const Snapshot& now, const std::set<std::string>& skip = {})
{
    std::string out;
    for (const auto& [key, value] : first) {
        if (skip.count(key) != 0) continue;
        const double later = now.at(key);
        if (later != value) out += key + ": " + std::to_string(value) + " then " + std::to_string(later) + "\n";
    }
    return out;
}

// A game that touches most of the model: two rooms, the second persistent,
// a persistent instance carried across, instances made and destroyed, a map
// left alive, the score changed.
HarnessGame BusyGame()
{
    HarnessGame game;
    game.objects = {kiln::test::Object("oPlayer", {On(EVENT_CREATE, 0, 0), On(EVENT_STEP, 0, 1)}),
                    kiln::test::Object("oShot", {On(EVENT_STEP, 0, 2)})};
    game.objects[0]->persistent = true;
    HarnessRoom first;
    first.instances = {HarnessInstance{0, 16, 16}};
    HarnessRoom second;
    second.persistent = true;
    second.instances = {HarnessInstance{1, 32, 32}};
    game.rooms = {first, second};
    return game;
}

Snapshot s_atCreate;

TEST(RestartStateTest, SixRestartsLeaveEveryModuleAsTheFirstRunLeftIt)
{
    Snapshot first;
    Snapshot firstAtCreate;
    for (int run = 0; run < 8; ++run) {
        RunHarness harness;
        harness.Set(0, [](CInstance* self, CInstance*) {
            s_atCreate = TakeSnapshot();
            Call(self, "ds_map_create");
            g_World.globals.score += 10;
        });
        harness.Set(1, [](CInstance* self, CInstance*) {
            if (g_World.globals.stepCounter == 0) {
                // A setting that lives for the run: the next run starts from
                // the default again. (The network settings are the process's.)
                Call(self, "mp_potential_settings", {RValue_Real(60), RValue_Real(5), RValue_Real(2), RValue_Real(0)});
                Command_RoomGotoNext();
            }
            ++g_World.globals.stepCounter;
        });
        harness.Set(2, [](CInstance* self, CInstance*) {
            if (g_World.globals.stepCounter > 3) Call(self, "instance_destroy");
        });
        ASSERT_TRUE(harness.Start(BusyGame())) << "run " << run;
        harness.Step(6);
        EXPECT_EQ(g_World.roomIndex, 1) << "run " << run;
        harness.End();
        const Snapshot now = TakeSnapshot();
        if (run == 0) {
            firstAtCreate = s_atCreate;
        } else if (run == 1) {
            // How runs end is compared from the first restart on: the first
            // run ends as whatever ran in this process before it left the
            // run-wide settings it does not set itself (the frame timer).
            first = now;
        } else {
            EXPECT_EQ(Differences(first, now), "") << "restart " << run;
        }
        if (run == 0) continue;
        // What the game finds when it starts. Some values differ there by
        // design: the first run finds the collectable objects and the frame
        // loop's last rate of whatever ran in this process before it (each
        // frame sets the rate before it is used), the container pools keep
        // their used sizes over a shutdown (ids still start at 0), and a
        // restart's new device has every GPU state object to send, where the
        // first run's start had already sent its lights.
        const std::set<std::string> mayDiffer = {"gc.live",
                                                 "g_GCState.table.live",
                                                 "g_GraphicsDisplayState.frameLoop.presentInterval",
                                                 "g_GraphicsDisplayState.frameLoop.targetFrameRate",
                                                 "ds.maps",
                                                 "ds.lists",
                                                 "g_StateManagerState.dirty"};
        EXPECT_EQ(Differences(firstAtCreate, s_atCreate, mayDiffer), "") << "start of restart " << run;
    }
}

}  // namespace
