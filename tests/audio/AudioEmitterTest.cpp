// Emitters, the listener and the falloff models.
#include "AudioTestUtil.h"

#include "audio/mixer/ALContext.h"

#include <cmath>

namespace {

using namespace audiotest;

// Each test starts with two WAV sounds loaded, so sound indices 0 and 1 are valid in every test
// body, and emitters, voices and the listener start from the audio world's state after start-up.
class AudioEmitterTest : public AudioWorld {
protected:
    void SetUp() override
    {
        // The base SetUp runs before Load so the audio world exists when the game is loaded; a
        // failed Load is a fatal failure in SetUp, and Google Test then skips the test body.
        AudioWorld::SetUp();
        // Sound 0: 0.1 s, sound 1: 1 s.
        ASSERT_TRUE(
            Load(BuildGame({Sound("blip", datafile::kSoundWav, 0, 0, 0.5f), Sound("hum", datafile::kSoundWav, 1)},
                           {WavTone(4800), WavTone(48000)})));
    }

    // The mixer's record of a voice's source, read under the mixer's lock.
    template <typename Read>
    auto WithSource(int32_t voiceId, Read read)
    {
        // The scope stays open until `read` has returned, so the whole read happens while the lock
        // is held, and only the value `read` returns leaves the function.
        ALContextScope scope;
        const AudioVoice* voice = Audio_GetVoice(voiceId);
        // A missing voice or source is recorded as a failure by the EXPECT_NE, but `read` still
        // runs, on a default-constructed record, so callers never dereference null.
        const MixerSource* source = voice ? AL_FindSource(scope.context(), Audio_VoiceSource(voice)) : nullptr;
        EXPECT_NE(source, nullptr);
        // Static, so the reference handed to `read` stays valid, and every call that misses shares
        // one default record.
        static const MixerSource none;
        return read(source ? *source : none);
    }
};

// Emitters take the lowest free slot, and the table grows by eight only when every slot is taken.
// Freeing 0 and creating again gives 0. Ids 3..7 fill the first 8 slots, and the ninth emitter, id
// 8, grows the table to 16, for a count of 9.
TEST_F(AudioEmitterTest, FreedEmittersAreReusedAndTheTableGrowsByEight)
{
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(Audio_CreateEmitter(), 2);
    Audio_EmitterFree(0);
    EXPECT_FALSE(Audio_EmitterExists(0));
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_EmitterTableSize(), 8);
    for (int32_t expected = 3; expected < 8; ++expected)
        EXPECT_EQ(Audio_CreateEmitter(), expected);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_EmitterTableSize(), 16);
    EXPECT_EQ(Audio_EmitterCount(), 9);

    // Slots the growth added are empty: every call answers as for no emitter.
    EXPECT_FALSE(Audio_EmitterExists(12));
    // Slot 12 lies inside the grown table but holds no emitter: the setters and the free change
    // nothing, the mask reads as 1, and a play returns -1.
    Audio_EmitterPosition(12, 1, 2, 3);
    Audio_EmitterGain(12, 0.5);
    Audio_EmitterFree(12);
    EXPECT_EQ(Audio_EmitterGetListenerMask(12), 1);
    EXPECT_EQ(Audio_PlaySound(12, 0, 0, 1.0), -1);
    // 40 lies past the 16-slot table, and the play is refused with the same -1 as for an empty
    // slot inside it.
    EXPECT_EQ(Audio_PlaySound(40, 0, 0, 1.0), -1);
}

TEST_F(AudioEmitterTest, SettersKeepWhatTheyAcceptAndANewEmitterStartsFresh)
{
    const int32_t e = Audio_CreateEmitter();
    AudioEmitter* emitter = Audio_GetEmitter(e);
    ASSERT_NE(emitter, nullptr);
    Audio_EmitterGain(e, 0.25);
    // A negative or NaN gain is refused, and so is the negative pitch below, so each field keeps
    // the last value it accepted: gain 0.25, pitch 2.
    Audio_EmitterGain(e, -1.0);
    Audio_EmitterGain(e, NAN);
    EXPECT_FLOAT_EQ(emitter->gain, 0.25f);
    Audio_EmitterPitch(e, 2.0);
    Audio_EmitterPitch(e, -0.5);
    EXPECT_FLOAT_EQ(emitter->pitch, 2.0f);
    Audio_EmitterPosition(e, 10, 20, 30);
    Audio_EmitterVelocity(e, -1, -2, -3);
    Audio_EmitterFalloff(e, 50, 500, 2);
    EXPECT_FLOAT_EQ(emitter->position[2], 30.0f);
    EXPECT_FLOAT_EQ(emitter->velocity[0], -1.0f);
    EXPECT_FLOAT_EQ(emitter->falloffMaximum, 500.0f);

    // The global listener mask is changed before the free, so the recreated emitter shows that it
    // reads the global mask when it is reset, not when the slot was first made.
    g_AudioVoiceState.listenerMask = 6;
    Audio_EmitterFree(e);
    // The pointer taken before the free is read again afterwards, so the recreated emitter sits at
    // the same address, with every field back at its default.
    EXPECT_EQ(Audio_CreateEmitter(), e);
    EXPECT_FLOAT_EQ(emitter->gain, 1.0f);
    EXPECT_FLOAT_EQ(emitter->pitch, 1.0f);
    EXPECT_FLOAT_EQ(emitter->position[2], 0.0f);
    EXPECT_FLOAT_EQ(emitter->falloffReference, 100.0f);
    EXPECT_FLOAT_EQ(emitter->falloffMaximum, 100000.0f);
    EXPECT_FLOAT_EQ(emitter->falloffFactor, 1.0f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(e), 6) << "a reset takes the global mask";
    Audio_EmitterSetListenerMask(e, 3);
    EXPECT_EQ(Audio_EmitterGetListenerMask(e), 3);
}

// Falloff model 4 is the linear clamped model in the table of the falloff-model test, and the
// voice's source is positioned in world space, not relative to the listener.
TEST_F(AudioEmitterTest, AVoiceOnAnEmitterTakesItsPlaceGainPitchAndMask)
{
    const int32_t e = Audio_CreateEmitter();
    Audio_EmitterPosition(e, 3, 4, 5);
    Audio_EmitterVelocity(e, 1, 0, 0);
    Audio_EmitterGain(e, 0.5);
    Audio_EmitterPitch(e, 2.0);
    Audio_EmitterFalloff(e, 10, 200, 3);
    Audio_EmitterSetListenerMask(e, 2);
    Audio_SetFalloffModel(4);
    // Playing on the emitter links the voice to it, and the voice takes the emitter's listener
    // mask of 2 rather than the global one.
    const int32_t id = Audio_PlaySound(e, 1, 1, 1.0);
    ASSERT_GE(id, kVoiceBase);
    const AudioVoice* voice = Audio_GetVoice(id);
    EXPECT_EQ(voice->emitter, Audio_GetEmitter(e));
    EXPECT_EQ(Audio_GetVoiceListenerMask(id), 2);
    WithSource(id, [](const MixerSource& s) {
        EXPECT_FLOAT_EQ(s.position[0], 3.0f);
        EXPECT_FLOAT_EQ(s.position[2], 5.0f);
        EXPECT_FLOAT_EQ(s.velocity[0], 1.0f);
        EXPECT_FLOAT_EQ(s.requestedGain, 0.5f);
        EXPECT_FLOAT_EQ(s.pitch, 2.0f);
        EXPECT_FLOAT_EQ(s.referenceDistance, 10.0f);
        EXPECT_FLOAT_EQ(s.maxDistance, 200.0f);
        EXPECT_FLOAT_EQ(s.rolloffFactor, 3.0f);
        EXPECT_EQ(s.distanceModel, AL_LINEAR_DISTANCE_CLAMPED);
        EXPECT_FALSE(s.relative);
        return 0;
    });

    // Moves and gain changes reach the source at the next tick.
    Audio_EmitterPosition(e, -7, 0, 1);
    Audio_EmitterGain(e, 0.25);
    Tick();
    WithSource(id, [](const MixerSource& s) {
        EXPECT_FLOAT_EQ(s.position[0], -7.0f);
        EXPECT_FLOAT_EQ(s.requestedGain, 0.25f);
        return 0;
    });
    // A pitch change applies at once: emitter pitch x sound pitch.
    Audio_SetSoundPitch(1, 1.5f);
    // No Tick runs between this call and the read, so the pitch is pushed at once: the emitter's
    // new 0.5 times the sound's 1.5 gives 0.75, replacing the earlier 2 x 1.
    Audio_EmitterPitch(e, 0.5);
    WithSource(id, [](const MixerSource& s) {
        EXPECT_FLOAT_EQ(s.pitch, 0.75f);
        return 0;
    });
}

// Voices tied to an emitter are released by the tick, not by the mixer. An ended voice's place in
// the emitter's list is set to null rather than erased, and the next voice reuses it.
TEST_F(AudioEmitterTest, TheTickReleasesAVoiceWhoseSoundEndedAndFreeingStopsTheRest)
{
    const int32_t e = Audio_CreateEmitter();
    const int32_t shortId = Audio_PlaySound(e, 0, 0, 1.0);
    const int32_t longId = Audio_PlaySound(e, 1, 1, 1.0);
    AudioEmitter* emitter = Audio_GetEmitter(e);
    AudioVoice* shortVoice = Audio_GetVoice(shortId);
    // Sixteen frames more than the short sound's 4800, so its source has certainly run out before
    // the tick.
    Render(4800 + 16);
    EXPECT_TRUE(shortVoice->IsActive()) << "nobody stopped it";
    Tick();
    EXPECT_FALSE(shortVoice->IsActive());
    EXPECT_EQ(shortVoice->emitter, nullptr);
    // The slot is emptied, not removed, so the list keeps its size and the long voice keeps its
    // place at index 1.
    EXPECT_EQ(emitter->voices[0], nullptr);
    ASSERT_NE(Audio_GetVoice(longId), nullptr);

    // The free list slot is used again by the next voice.
    const int32_t third = Audio_PlaySound(e, 1, 1, 1.0);
    EXPECT_EQ(emitter->voices[0], Audio_GetVoice(third));
    // Still two entries: the third voice filled the empty slot instead of growing the list.
    EXPECT_EQ(emitter->voices.size(), 2u);

    Audio_EmitterFree(e);
    EXPECT_FALSE(Audio_EmitterExists(e));
    // Freeing the emitter stops both of its remaining voices, so neither id resolves to a voice
    // any more.
    EXPECT_EQ(Audio_GetVoice(longId), nullptr) << "soft-stopped";
    EXPECT_EQ(Audio_GetVoice(third), nullptr);
    ConsoleCapture log;
    // A play on the freed emitter id is refused with -1 and logged in the debug output.
    EXPECT_EQ(Audio_PlaySound(e, 1, 0, 1.0), -1);
    EXPECT_TRUE(log.debug.Contains("Audio_PlaySound Attempting to play sound on inactive emitter 0\n"));
}

TEST_F(AudioEmitterTest, FalloffModelsSetTheMixersDistanceModel)
{
    auto contextModel = [] {
        ALContextScope scope;
        return scope.context()->distanceModel;
    };
    // The mixer context starts with inverse-distance attenuation, yet a positional play made
    // before any Audio_SetFalloffModel call gets no distance model on its source.
    EXPECT_EQ(contextModel(), AL_INVERSE_DISTANCE) << "after start-up";
    // Until the game picks one, positional plays get no attenuation by distance.
    int32_t at = Audio_PlaySoundAt(1, 10, 0, 0, 100, 1000, 1, 0, 1.0);
    WithSource(at, [](const MixerSource& s) {
        EXPECT_EQ(s.distanceModel, AL_NONE);
        return 0;
    });
    // Model numbers 0..8 index this table in order, and both the context and
    // Audio_CurrentFalloffModel follow each setting.
    const ALenum expected[] = {AL_NONE,
                               AL_INVERSE_DISTANCE,
                               AL_INVERSE_DISTANCE_CLAMPED,
                               AL_LINEAR_DISTANCE,
                               AL_LINEAR_DISTANCE_CLAMPED,
                               AL_EXPONENT_DISTANCE,
                               AL_EXPONENT_DISTANCE_CLAMPED,
                               AL_INVERSE_DISTANCE_FADE,
                               AL_EXPONENT_DISTANCE_FADE};
    for (int32_t model = 0; model <= 8; ++model) {
        Audio_SetFalloffModel(model);
        EXPECT_EQ(contextModel(), expected[model]) << model;
        EXPECT_EQ(Audio_CurrentFalloffModel(), expected[model]) << model;
    }
    ConsoleCapture log;
    // Model 9 is refused. The context keeps model 8, but the next positional play logs the model
    // as unknown and gives its source a distance model of -1, while position and maximum distance
    // are still set.
    Audio_SetFalloffModel(9);
    EXPECT_TRUE(log.debug.Contains("Attempting to set audio falloff to unknown model\n"));
    EXPECT_EQ(contextModel(), AL_EXPONENT_DISTANCE_FADE) << "left as it was";
    at = Audio_PlaySoundAt(1, 10, 0, 0, 100, 1000, 1, 0, 1.0);
    EXPECT_TRUE(log.debug.Contains("Audio falloff is an unknown model\n"));
    WithSource(at, [](const MixerSource& s) {
        EXPECT_EQ(s.distanceModel, -1);
        EXPECT_FLOAT_EQ(s.position[0], 10.0f);
        EXPECT_FLOAT_EQ(s.maxDistance, 1000.0f);
        return 0;
    });
}

// Setters for listener 1 are ignored, and its getters return -1. Listener 0's changes raise its
// changed flag, which the tick clears as it copies position, velocity and orientation into the
// mixer context.
TEST_F(AudioEmitterTest, TheListenerReachesTheMixerAtTheTick)
{
    Audio_ListenerSetPosition(0, 1, 2, 3);
    Audio_ListenerSetVelocity(0, 4, 5, 6);
    // The first three values are the look-at vector and the last three the up vector, read back as
    // listenerAt and listenerUp.
    Audio_ListenerSetOrientation(0, 0, 0, -1, 0, 1, 0);
    Audio_ListenerSetPosition(1, 99, 99, 99);
    EXPECT_EQ(g_AudioEmitterState.listener->changed, 1);
    Tick();
    EXPECT_EQ(g_AudioEmitterState.listener->changed, 0);
    {
        ALContextScope scope;
        const ALCcontext* c = scope.context();
        EXPECT_FLOAT_EQ(c->listenerPosition[2], 3.0f);
        EXPECT_FLOAT_EQ(c->listenerVelocity[0], 4.0f);
        EXPECT_FLOAT_EQ(c->listenerAt[2], -1.0f);
        EXPECT_FLOAT_EQ(c->listenerUp[1], 1.0f);
    }
    // Returns a map id with one key per component. The test destroys the map after reading it.
    const int32_t data = Audio_ListenerGetData(0);
    EXPECT_DOUBLE_EQ(MapReal(data, "y"), 2.0);
    EXPECT_DOUBLE_EQ(MapReal(data, "vz"), 6.0);
    EXPECT_DOUBLE_EQ(MapReal(data, "lookat_z"), -1.0);
    EXPECT_DOUBLE_EQ(MapReal(data, "up_y"), 1.0);
    DS_DestroyMap(data);
    EXPECT_EQ(Audio_ListenerGetData(1), -1);
    const int32_t info = Audio_GetListenerInfo(0);
    EXPECT_EQ(MapText(info, "name"), "default");
    EXPECT_DOUBLE_EQ(MapReal(info, "mask"), 1.0);
    DS_DestroyMap(info);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);

    // The gain for listener 1 is ignored, and -2 for listener 0 is clamped to 0.
    Audio_SetMasterGain(1, 0.5);
    EXPECT_DOUBLE_EQ(Audio_GetMasterGain(0), 1.0);
    Audio_SetMasterGain(0, -2);
    EXPECT_DOUBLE_EQ(Audio_GetMasterGain(0), 0.0);
    Audio_SetMasterGain(0, 0.5);
    // This scope stays open to the end of the test, so the last read is made under the mixer's
    // lock.
    ALContextScope scope;
    EXPECT_FLOAT_EQ(scope.context()->listenerGain, 0.5f);
}

}  // namespace
