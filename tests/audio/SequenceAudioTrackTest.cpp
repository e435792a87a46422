// Audio tracks of sequences on the null device: one emitter per key channel
// (per path through nested sequences), the voice started seeked to the head
// inside its keyframe, kept while the head runs on, restarted when it stands
// or turns, stopped outside the key and while paused.
#include "AudioTestUtil.h"

#include "core/GC.h"
#include "graphics/Matrix.h"
#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/Track.h"
#include "world/SequenceStep.h"

using namespace audiotest;

namespace {
namespace sequence_audio_track_test {

// Each test gets a game holding one sound made from a WAV tone, the sequence from
// MakeAudioSequence, a fresh instance playing it, a rooted evaluation node, and a world matrix
// whose elements 12 and 13 hold 40 and 25, which the tests read back as the emitter's position.
class SequenceAudioTrackTest : public AudioWorld {
protected:
    void SetUp() override
    {
        AudioWorld::SetUp();
        ASSERT_TRUE(Load(BuildGame({Sound("tone", datafile::kSoundWav, 0)}, {WavTone(48000)})));
        sequence = MakeAudioSequence();
        track = sequence->firstTrack;
        instance = CSequenceManager::CreateInstance();
        instance->sequence = sequence->id;
        GC_WriteBarrier(instance, sequence);
        node = new TrackEvalNode();
        // Rooted so the collector keeps the node across evaluations; TearDown drops the root
        // before the manager frees everything.
        GC_AddRoot(node);
        Matrix_Identity(world);
        world[12] = 40.0f;
        world[13] = 25.0f;
    }
    void TearDown() override
    {
        GC_RemoveRoot(node);
        CSequenceManager::FreeAll();
        AudioWorld::TearDown();
    }

    // A sequence at 30 frames a second with one audio key of sound 0 from 10 to 30.
    static CSequence* MakeAudioSequence()
    {
        CSequence* s = CSequenceManager::CreateSequence();
        s->length = 60.0f;
        s->playbackSpeed = 30.0f;
        CSequenceBaseTrack* t = Track_Create(TRACK_AUDIO);
        s->SetTracks(&t, 1);
        auto* channels = new KeyChannelMap(1);
        auto* key = new CAudioTrackKey();
        key->channel = 0;
        key->soundIndex = 0;
        channels->Insert(0, key);
        // Starts at frame 10 with a length of 20, so the key covers frames 10 to 30 of the
        // 60-frame sequence.
        t->keyframeStore->AddKeyframe(10.0f, 20.0f, false, false, channels);
        return s;
    }

    // The played sequence is pushed onto the track path while its audio tracks are set up, so each
    // entry is made under the path through that sequence; Evaluate pushes the same path to find it
    // again.
    void Setup(CSequence* played)
    {
        TrackPath_Push(played);
        SequenceInstance_SetupAudioTracks(instance, played->firstTrack);
        TrackPath_Pop();
    }
    // One evaluation of the track, with the path evaluation would have.
    int32_t Evaluate(float head, float previous, float direction)
    {
        const SequenceEvalContext cx{nullptr, instance, 30.0, 30.0, nullptr};
        TrackPath_Push(sequence);
        TrackPath_Push(track);
        Sequence_EvaluateAudioTrack(cx, sequence, node, world, track, head, previous, direction);
        TrackPath_Pop();
        TrackPath_Pop();
        return node->soundIndex;
    }
    // Keeps the value of the last entry visited, so it names the one entry the single-track tests
    // create, or gives a default state when there is none.
    TrackAudioState Entry()
    {
        TrackAudioState state;
        instance->trackAudio.ForEach([&](auto& e) { state = e.value; });
        return state;
    }

    CSequence* sequence = nullptr;
    CSequenceBaseTrack* track = nullptr;
    CSequenceInstance* instance = nullptr;
    TrackEvalNode* node = nullptr;
    float world[16];
};

TEST_F(SequenceAudioTrackTest, TheVoiceStartsAtTheHeadsPlaceInTheKeyForwardsAndBackwards)
{
    Setup(sequence);
    ASSERT_EQ(instance->trackAudio.Count(), 1);
    const int32_t emitter = Entry().emitter;
    ASSERT_TRUE(Audio_EmitterExists(emitter));

    struct Case {
        const char* what;
        float head, previous, direction;
        double seconds;
    };
    // Backwards, the offset counts from the key's last frame: start 10 plus length 20 minus 1 is
    // 29, and 29 minus the head at 25 leaves 4 frames, 4/30 of a second; forwards, 15 minus 10
    // gives 5 frames.
    const Case cases[] = {
        {"forward from 15: 5 frames at 30 a second", 15.0f, 14.0f, 1.0f, 5.0 / 30.0},
        {"backward from 25: 10 + 20 - 1 - 25 frames", 25.0f, 26.0f, -1.0f, 4.0 / 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Going outside the key first stops whatever the previous case left playing, so each case
        // starts a new voice.
        Evaluate(5.0f, 5.0f, 1.0f);  // outside the key: nothing plays
        EXPECT_EQ(Entry().voice, -1);
        const int32_t voice = Evaluate(c.head, c.previous, c.direction);
        ASSERT_NE(voice, -1);
        EXPECT_EQ(node->emitterIndex, emitter);
        EXPECT_NEAR(Audio_GetTrackPos(voice), c.seconds, 1e-4);
        EXPECT_EQ(Entry().playDirection, static_cast<int32_t>(c.direction));
        const AudioEmitter* e = Audio_GetEmitter(emitter);
        ASSERT_NE(e, nullptr);
        // The emitter stands at the translation SetUp placed in the world matrix.
        EXPECT_FLOAT_EQ(e->position[0], 40.0f);
        EXPECT_FLOAT_EQ(e->position[1], 25.0f);
    }
}

TEST_F(SequenceAudioTrackTest, TheVoiceGoesOnWhileTheHeadRunsAndRestartsWhenItStandsOrTurns)
{
    Setup(sequence);
    const int32_t first = Evaluate(12.0f, 11.0f, 1.0f);
    ASSERT_NE(first, -1);
    EXPECT_EQ(Evaluate(13.0f, 12.0f, 1.0f), first) << "running on";
    const int32_t standing = Evaluate(13.0f, 13.0f, 1.0f);
    EXPECT_NE(standing, first) << "a head standing still (speed scale 0) restarts the voice";
    EXPECT_FALSE(Audio_IsPlaying(first)) << "the old voice is stopped";
    const int32_t again = Evaluate(13.0f, 13.0f, 1.0f);
    EXPECT_NE(again, standing) << "and again on the next step";
    const int32_t turned = Evaluate(12.0f, 13.0f, -1.0f);
    EXPECT_NE(turned, again);
    // Frame 40 lies past the key's end at 30.
    Evaluate(40.0f, 39.0f, 1.0f);
    EXPECT_EQ(Entry().voice, -1) << "leaving the key stops it";
    EXPECT_FALSE(Audio_IsPlaying(turned));
}

TEST_F(SequenceAudioTrackTest, APausedInstanceEvaluatedStopsItsVoice)
{
    Setup(sequence);
    const int32_t voice = Evaluate(12.0f, 11.0f, 1.0f);
    ASSERT_NE(voice, -1);
    instance->paused = true;
    EXPECT_EQ(Evaluate(12.0f, 12.0f, 1.0f), -1);
    EXPECT_EQ(Entry().voice, -1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(SequenceAudioTrackTest, OneKeyThroughTwoSequenceTracksGetsTwoEmittersFreedWithTheInstance)
{
    // The outer sequence holds two sequence tracks, each with a key from 0 to 60 playing the audio
    // sequence, so the one audio key is reached by two paths and needs two emitters.
    CSequence* outer = CSequenceManager::CreateSequence();
    outer->length = 60.0f;
    CSequenceBaseTrack* tracks[2] = {Track_Create(TRACK_SEQUENCE), Track_Create(TRACK_SEQUENCE)};
    outer->SetTracks(tracks, 2);
    for (CSequenceBaseTrack* t : tracks) {
        auto* channels = new KeyChannelMap(1);
        auto* key = new CSequenceTrackKey();
        key->channel = 0;
        key->sequence = sequence->id;
        channels->Insert(0, key);
        t->keyframeStore->AddKeyframe(0.0f, 60.0f, false, false, channels);
    }
    Setup(outer);
    Setup(outer);
    EXPECT_EQ(instance->trackAudio.Count(), 2) << "a second set-up adds nothing";
    std::vector<int32_t> emitters;
    instance->trackAudio.ForEach([&](auto& e) { emitters.push_back(e.value.emitter); });
    ASSERT_EQ(emitters.size(), 2u);
    EXPECT_NE(emitters[0], emitters[1]);
    for (int32_t e : emitters)
        EXPECT_NE(Audio_GetEmitter(e), nullptr);
    // Destroying the instance is what releases both emitters here, before TearDown runs.
    CSequenceManager::DestroyInstance(instance);
    for (int32_t e : emitters)
        EXPECT_EQ(Audio_GetEmitter(e), nullptr) << "freed with the instance";
}

}  // namespace sequence_audio_track_test
}  // namespace
