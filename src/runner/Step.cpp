/*
 * Runs one frame of the game. DoAStep measures the time since the last step and updates input and
 * the OS. It then runs the event stages in a fixed order, each through a lambda that applies the
 * deferred list changes and stops the frame once a room change is pending. PrepareInstances runs
 * before any event: it stores previous positions, advances animation and reports whether any
 * timeline or path is active, so later stages can skip work. Movement goes through the room's
 * physics world when it has one, or through MoveInstances otherwise. That same choice decides
 * whether collisions are handled here.
 */
#include "runner/Step.h"

#include "audio/Audio.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "core/Timing.h"
#include "graphics/FrameDraw.h"
#include "world/FrameDraw.h"
#include "graphics/GPUState.h"
#include "input/IO.h"
#include "net/SocketTable.h"
#include "particles/Particles.h"
#include "platform/OS.h"
#include "platform/Video.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/AsyncEvent.h"
#include "world/Effects.h"
#include "world/CollisionPass.h"
#include "world/Event.h"
#include "runner/CommandLine.h"
#include "runner/FrameLoop.h"
#include "runner/GameSave.h"
#include "world/Instance.h"
#include "runner/Options.h"
#include "world/PerformEvent.h"
#include "world/RoomRun.h"
#include "world/PhysicsWorldUpdate.h"
#include "runner/Window.h"
#include "world/SequenceStep.h"
#include "world/StepEvents.h"
#include "sprites/Sprite.h"

// Start time of the previous step. The next step turns the difference into g_DeltaTime, so on the
// first step the delta equals the whole Timing_Time value.
int64_t g_StepStartTime = 0;

namespace {

bool RoomChangePending() { return PendingRoom != ROOM_PENDING_NONE; }

// "-nodirectinput" leaves the legacy joysticks out.
void HandleLegacyJoysticks()
{
    if (!g_RunSettings.noDirectInput) HandleJoystick();
}

// Stage 6: previous positions, animation; notes timelines and paths.
void PrepareInstances(bool* anyTimeline, bool* anyPath)
{
    *anyTimeline = false;
    *anyPath = false;
    // With no room both flags stay false, so the timeline stage and the path work in the physics
    // update are skipped.
    if (g_World.room == nullptr) return;
    CInstance* next = nullptr;
    for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = next) {
        // The successor is read first because AdvanceImageIndex can perform Animation End, whose
        // handler may change the active list.
        next = instance->roomNext;
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
        if (PathTimelineState* state = instance->pathTimeline) {
            state->pathPositionPrevious = state->pathPosition;
            // A pathIndex of 0 is a real path; only negative values mean none.
            if (state->pathIndex >= 0) *anyPath = true;
        }
        AdvanceImageIndex(instance);
        if (instance->instanceFlags & INSTANCE_TIMELINE_RUNNING) *anyTimeline = true;
    }
}

// Stage 18 without a physics world: friction and gravity, the path (End Of
// Path for instances older than the pass), then the move by the speed.
void MoveInstances()
{
    if (g_World.room == nullptr) return;
    // The stamp is taken before anything moves, so instances created by an End Of Path handler
    // during this pass do not get End Of Path in the same step.
    const int64_t stamp = Event_BeginPass();
    CInstance* next = nullptr;
    for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (!instance->IsLive()) continue;
        instance->ApplyFrictionGravity();
        if (instance->UpdatePath() && Event_InPass(instance, stamp))
            PerformInstanceEvent(instance, instance, EVENT_OTHER, 8);
        // The move comes after friction, gravity and the path update, so a speed changed by them
        // already affects this step's position.
        instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
    }
}

}  // namespace

void AdvanceImageIndex(CInstance* instance)
{
    float advance = instance->image_speed;
    // Under the newer rules the sprite's own speed sets the pace: per game
    // frame it scales the image speed, per second it is spread over the game
    // speed's frames.
    if (const CSprite* sprite = g_NewerRules ? Sprite_Data(instance->sprite_index) : nullptr) {
        // When the sequence takes over the instance's animation, the index is left as the sequence
        // set it and no Animation End comes from here.
        if (sprite->sequence != nullptr && Sequence_FollowInstanceHead(instance, sprite, g_FrameTimer.GetFPS())) return;
        if (sprite->speedType == 1) {
            advance = instance->image_speed * sprite->frameSpeed;
        } else {
            const double fps = g_FrameTimer.GetFPS();
            // For example, frameSpeed 15 at 60 fps with image_speed 1 advances 0.25 frames per
            // step. An fps of zero stops the animation instead of dividing by zero.
            advance = fps > 0.0 ? static_cast<float>(double(sprite->frameSpeed) / fps * double(instance->image_speed))
                                : 0.0f;
        }
    }
    // With no frames the index is not wrapped and no Animation End is performed.
    const float count = instance->GetImageNumber();
    float index = instance->image_index + advance;
    bool wrapped = false;
    if (count > 0.0f) {
        // Example: with 4 frames, index 3.5 and advance 0.75 give 4.25, which becomes 0.25 and
        // performs Animation End.
        if (index >= count) {
            index -= count;
            wrapped = true;
        } else if (index < 0.0f) {
            index += count;
            wrapped = true;
        }
    }
    // The index is stored before Animation End runs, so the handler sees the wrapped value and may
    // overwrite it.
    instance->image_index = index;
    if (wrapped) PerformInstanceEvent(instance, instance, EVENT_OTHER, 7);
}

void DoAStep()
{
    const int64_t now = Timing_Time();
    g_DeltaTime = now - g_StepStartTime;
    g_StepStartTime = now;

    GPUState_FlushRenderStates();
    GameLoad_ProcessPending();
    IO_Update();
    OS_Update();
    // While frozen, the step ends after input and OS updates: no event runs, nothing is drawn,
    // stepCounter does not advance and the collector does not run.
    if ((g_Options.flags & kOptionFreezeInactive) && !Window_IsActive()) return;

    bool anyTimeline = false;
    bool anyPath = false;
    PrepareInstances(&anyTimeline, &anyPath);
    if (g_World.room != nullptr) g_World.room->UpdateLayers(g_FrameTimer.GetFPS());

    // An event stage, the deferred changes after it, and the early end when
    // a room change is pending.
    auto stage = [](auto&& run) {
        run();
        UpdateActiveLists();
        return !RoomChangePending();
    };
    if (!stage([] {
            SequenceManager_PerformRoomEvent(g_World.room, EVENT_STEP, 1);
            HandleStep(1);
        }))
        return;
    if (!stage([] { Network_Update(); })) return;
    // anyTimeline comes from PrepareInstances, so a timeline started during the first step stage
    // is not stepped until the next frame.
    if (!stage([anyTimeline] {
            if (anyTimeline) HandleTimelines();
        }))
        return;
    if (!stage([] { HandleAlarm(); })) return;
    if (!stage([] { HandleKeyboard(); })) return;
    if (!stage([] { HandleLegacyJoysticks(); })) return;
    if (!stage([] { HandleMouse(); })) return;
    if (!stage([] {
            EffectsManager::Step(g_World.room);
            SequenceManager_UpdateInstances(g_World.room, {g_FrameTimer.GetFPS(), double(g_FrameLoop.fps)});
            SequenceManager_PerformRoomEvent(g_World.room, EVENT_STEP, 0);
            HandleStep(0);
        }))
        return;
    // Sprite messages gathered by sequences are broadcast and cleared between stages, with no
    // room-change check after them.
    Sequence_BroadcastSpriteMessages(g_World.room);
    Sequence_ClearSpriteMessages();
    // Decided once per step. A room with a physics world moves through it and skips
    // HandleCollision.
    const bool physics = g_World.room != nullptr && g_World.room->physicsWorld != nullptr;
    if (!stage([physics, anyPath] {
            ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_HANDLE_INSTANCE_MOVEMENT);
            if (physics) {
                // Under the older rules the room speed is clamped to at least 1, so speed 0 steps
                // the world at rate 1. The newer rules pass the frame timer's fps, truncated.
                const int32_t rate = g_NewerRules ? static_cast<int32_t>(g_FrameTimer.GetFPS())
                                                  : (g_World.room->speed < 1 ? 1 : g_World.room->speed);
                PhysicsWorldUpdate(g_World.room->physicsWorld, rate, anyPath);
            } else {
                MoveInstances();
            }
        }))
        return;
    if (!stage([] { HandleOther(); })) return;
    if (!stage([] { AsyncEvent_ProcessQueue(); })) return;
    if (!stage([physics] {
            if (!physics) HandleCollision();
        }))
        return;
    if (!stage([] {
            SequenceManager_PerformRoomEvent(g_World.room, EVENT_STEP, 2);
            HandleStep(2);
        }))
        return;
    if (!stage([] { ParticleSystem_UpdateAll(); })) return;

    // Instances marked for removal leave the room before drawing, so they are not drawn.
    if (g_World.room != nullptr) g_World.room->RemoveMarkedInstances();
    if (g_FrameLoop.drawEnabled) DrawRoom();
    UpdateActiveLists();

    if (g_World.room != nullptr) g_World.room->ScrollBackgrounds();
    Video_Update();
    UpdateActiveLists();
    // Counts only completed steps; every early return skips this.
    ++g_World.globals.stepCounter;

    GC_Collect(-1);
}

void Step_WriteState(StateFields& out)
{
    // Only the step start time is saved; g_DeltaTime is derived from it on the next step.
    out.Add("g_StepStartTime", g_StepStartTime);
}
