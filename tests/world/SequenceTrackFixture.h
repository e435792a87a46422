// Sequences built by hand in a running room whose object types log their
// Create, Destroy, Clean Up and Draw events: for the instance tracks and the
// drawing of sequence elements.
#pragma once
#include "RunningRoomTestUtil.h"
#include "SequenceBuild.h"
#include "world/ObjectTestUtil.h"

#include "core/GC.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequencePlay.h"
#include "sequences/Track.h"
#include "world/Layer.h"
#include "world/LayerManager.h"
#include "world/SequenceStep.h"

#include <string>
#include <vector>

namespace seqtest {

// Adds an instance key of `object` on `channel`; keys on different channels of the same frame are
// separate instances.
inline CInstanceTrackKey* InstanceKey(CSequenceBaseTrack* track, float frame, float length, int32_t object,
                                      int32_t channel = 0)
{
    auto* key = AddKey<CInstanceTrackKey>(track->keyframeStore, frame, length, channel);
    key->objectIndex = object;
    return key;
}

class SequenceTrackTest : public RunningRoomTest {
protected:
    // The object indices of oA and oB in the order Load registers them.
    static constexpr int32_t kA = 0, kB = 1;

    void SetUp() override
    {
        RunningRoomTest::SetUp();
        // Handlers 0 to 3 are set below for Create, Destroy, Clean Up and Draw, shared by both
        // object types.
        const std::vector<datafile::ObjectEvent> events = {
            eventtest::On(EVENT_CREATE, 0, 0), eventtest::On(EVENT_DESTROY, 0, 1),
            eventtest::On(EVENT_CLEANUP, 0, 2), eventtest::On(EVENT_DRAW, 0, 3)};
        ASSERT_TRUE(Load({Type("oA", -1, events), Type("oB", -1, events)}));
        auto note = [this](const char* what) {
            return [this, what](CInstance* self, CInstance*) {
                log.push_back(std::string(what) + " " + std::to_string(self->id));
            };
        };
        world->Set(0, [this](CInstance* self, CInstance*) {
            // Create only records whether both sequence flags and the owning element were already
            // set when it ran, one bool per instance made.
            const bool marked = (self->instanceFlags & (INSTANCE_SEQUENCE_CREATED | INSTANCE_IN_SEQUENCE)) ==
                (INSTANCE_SEQUENCE_CREATED | INSTANCE_IN_SEQUENCE);
            createdInSequence.push_back(marked && self->sequenceElement != nullptr);
        });
        world->Set(1, note("destroy"));
        world->Set(2, note("cleanup"));
        world->Set(3, note("draw"));
        layer = CLayerManager::AddLayer(&Room(), 0, "Seq");
    }
    void TearDown() override
    {
        CLayerManager::ClearRoomLayers(&Room());
        CSequenceManager::FreeAll();
        RunningRoomTest::TearDown();
    }

    // Looping sequences, so a head placed past a key never finishes playback.
    CSequence* MakeSequence(float length = 60.0f, float speed = 30.0f)
    {
        CSequence* s = CSequenceManager::CreateSequence();
        s->length = length;
        s->loopmode = SEQUENCE_LOOP;
        s->playbackSpeed = speed;
        return s;
    }
    // The element at the head, standing still there (speed scale 0).
    CLayerSequenceElement* Place(CSequence* sequence, float head = 0.0f)
    {
        CLayerSequenceElement* e = CLayerManager::AllocSequenceElement();
        e->sequence = sequence->id;
        e->headPosition = head;
        // Speed scale 0 keeps the head fixed across steps, so each test decides the head position
        // itself.
        e->speedScale = 0.0f;
        CLayerManager::AddNewElement(&Room(), layer, e, true);
        return e;
    }
    static CSequenceInstance* InstanceOf(const CLayerSequenceElement* e)
    {
        return CSequenceManager::GetInstanceFromID(e->sequenceInstance);
    }
    // At the default 30 steps a second with 30 frames a second, the head would move one frame per
    // step if it were not held by speed scale 0.
    void Step(double gameSpeed = 30.0) { SequenceManager_UpdateInstances(&Room(), {gameSpeed, gameSpeed}); }
    // The step after the head was put at `head`.
    void StepAt(CLayerSequenceElement* e, float head)
    {
        CSequenceInstance* instance = InstanceOf(e);
        // Setting the last head position too means the step sees no movement, so no keys are
        // crossed between the old and the new position.
        instance->headPosition = head;
        instance->lastHeadPosition = head;
        Step();
    }

    // The game instances the element's instance drives, by object.
    std::vector<CInstance*> Tracked(const CLayerSequenceElement* e, int32_t object = -1)
    {
        std::vector<CInstance*> out;
        InstanceOf(e)->trackInstances.ForEach([&](auto& entry) {
            // Entries with a negative instance id, or whose instance no longer exists, are
            // skipped; `object` −1 keeps every type.
            CInstance* g = entry.value.instanceId >= 0 ? Instance_FindById(entry.value.instanceId) : nullptr;
            if (g != nullptr && (object < 0 || g->object_index == object)) out.push_back(g);
        });
        return out;
    }

    CLayer* layer = nullptr;
    std::vector<std::string> log;
    std::vector<bool> createdInSequence;
};

}  // namespace seqtest
