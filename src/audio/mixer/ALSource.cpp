// Source entry points. Each runs under the "ALC" lock; an unknown source name
// makes the get functions record AL_INVALID_NAME and every other entry do nothing.
#include "audio/mixer/ALContext.h"

#include <climits>
#include <cmath>

namespace {

// Appends at the tail, so the live list, and with it ALu_MixData's order of sources, follows the
// order of generation or reuse.
void AppendSource(ALCcontext* context, MixerSource* source)
{
    AL_ListAppend<MixerSource, &MixerSource::next, &MixerSource::previous>(context->sourceHead, context->sourceTail,
                                                                           source);
}

// Clears both links; alDeleteSources then reuses next to push the source onto the free list.
void UnlinkSource(ALCcontext* context, MixerSource* source)
{
    AL_ListUnlink<MixerSource, &MixerSource::next, &MixerSource::previous>(context->sourceHead, context->sourceTail,
                                                                           source);
}

// Stopped and initial sources count as inactive, which makes the offset reads return 0 for them.
bool IsActive(const MixerSource* source) { return source->state == AL_PLAYING || source->state == AL_PAUSED; }

// Float-readable properties shared by alGetSourcef and alGetSourcei.
bool ReadSourceFloat(const MixerSource* source, ALenum parameter, float* out)
{
    // False for any parameter not listed, which alGetSourcef and alGetSourcei turn into
    // AL_INVALID_ENUM.
    switch (parameter) {
    case AL_CONE_INNER_ANGLE: *out = source->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *out = source->coneOuterAngle; return true;
    case AL_PITCH: *out = source->pitch; return true;
    // appliedGain, not requestedGain: ALu_MixData copies the requested gain across each time it
    // mixes the source, so a read right after alSourcef(AL_GAIN) returns the older value until
    // then.
    case AL_GAIN: *out = source->appliedGain; return true;
    case AL_MIN_GAIN: *out = source->minGain; return true;
    case AL_MAX_GAIN: *out = source->maxGain; return true;
    case AL_CONE_OUTER_GAIN: *out = source->coneOuterGain; return true;
    case AL_REFERENCE_DISTANCE: *out = source->referenceDistance; return true;
    case AL_MAX_DISTANCE: *out = source->maxDistance; return true;
    case AL_ROLLOFF_FACTOR: *out = source->rolloffFactor; return true;
    case AL_DOPPLER_FACTOR: *out = source->dopplerFactor; return true;
    // Frames over frequency: frame 22050 of a 44100 Hz buffer reads 0.5 s; a zero frequency gives
    // 0 instead of a division by zero.
    case AL_SEC_OFFSET:
        *out = (IsActive(source) && source->currentBuffer && source->currentBuffer->frequency > 0)
            ? static_cast<float>(source->bufferPosition) / static_cast<float>(source->currentBuffer->frequency)
            : 0.0f;
        return true;
    // As a float this rounds positions past 2^24 frames; alGetSourcei answers AL_SAMPLE_OFFSET
    // exactly instead.
    case AL_SAMPLE_OFFSET: *out = IsActive(source) ? static_cast<float>(source->bufferPosition) : 0.0f; return true;
    // Always reads 0: alSourcef accepts AL_BYTE_OFFSET but stores nothing for it.
    case AL_BYTE_OFFSET: *out = 0.0f; return true;
    default: return false;
    }
}

// float to int without undefined behaviour for the largest distances.
ALint SaturateToInt(float value)
{
    // NaN fails every comparison, so this catches both NaN (value != value is true only for NaN,
    // giving 0) and values at or below INT_MIN (giving INT_MIN).
    if (!(value > static_cast<float>(INT_MIN))) return value != value ? 0 : INT_MIN;
    // The float form of INT_MAX rounds up to 2^31, so anything this large would overflow the cast;
    // a maxDistance of FLT_MAX reads as INT_MAX.
    if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<ALint>(value);
}

}  // namespace

void alGenSources(ALsizei n, ALuint* names)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    // No context or a null names array does nothing and records no error; n of 0 loops zero times.
    if (!context || !names) return;
    if (n < 0) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        // The free list is last-in first-out, so the most recently deleted source is handed out
        // first; new names come from a counter that starts at 1.
        MixerSource* source = context->freeSources;
        if (source) {
            // A deleted source comes back as it was: same name, state, buffers and settings.
            context->freeSources = source->next;
        } else {
            source = new MixerSource();
            source->name = context->nextSourceName++;
        }
        // Only after this append can AL_FindSource see the source.
        AppendSource(context, source);
        names[i] = source->name;
    }
}

void alDeleteSources(ALsizei n, const ALuint* names)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    // Unknown names are skipped silently; a name deleted twice is not in the live list the second
    // time, so it is never pushed onto the free list twice.
    if (!context || !names || n <= 0) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerSource* source = AL_FindSource(context, names[i]);
        if (!source) continue;
        UnlinkSource(context, source);
        // The source keeps its queue, buffer and state on the free list; alcDestroyContext frees
        // it from there.
        source->next = context->freeSources;
        context->freeSources = source;
    }
}

void alSourcePlay(ALuint name)
{
    ALContextScope scope;
    MixerSource* source = AL_FindSource(scope.context(), name);
    if (!source) return;
    source->state = AL_PLAYING;
    // The context's mask is copied at play time, so a later alSetPlayMask changes only sources
    // started after it.
    source->playMask = scope.context()->playMask;
    // ALu_MixData compares this tick time with its last mix time to start a fresh source partway
    // into the block.
    source->playTime = ALu_GetTickTime();
    // On its first mix the source takes its computed gains directly instead of ramping to them;
    // bufferPosition is left as it was.
    source->firstMix = true;
    source->subBlockFrames = 0;
}

void alSourcePause(ALuint name)
{
    ALContextScope scope;
    // Only the state changes; ALu_MixData and ALu_AdvanceSources act only on AL_PLAYING sources,
    // so a paused source neither sounds nor moves.
    if (MixerSource* source = AL_FindSource(scope.context(), name)) source->state = AL_PAUSED;
}

void alSourceStop(ALuint name)
{
    ALContextScope scope;
    if (MixerSource* source = AL_FindSource(scope.context(), name)) {
        // Marks every queued buffer processed so that all of them can be unqueued; the position is
        // not reset.
        source->buffersProcessed = source->buffersQueued;
        source->state = AL_STOPPED;
    }
}

void alSourceQueueBuffers(ALuint name, ALsizei n, const ALuint* buffers)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerSource* source = AL_FindSource(context, name);
    // Nothing is recorded for an unknown source, a null array or a non-positive count.
    if (!source || !buffers || n <= 0) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerBuffer* buffer = AL_FindBuffer(context, buffers[i]);
        // An unknown buffer name is skipped silently and the remaining names are still queued.
        if (!buffer) continue;
        // The queue links live in the buffer: queuing it a second time would
        // tie two queues (or one queue into a loop) together.
        if (buffer->queuedOn) {
            AL_SetError(context, AL_INVALID_VALUE);
            continue;
        }
        buffer->queuedOn = source;
        AL_ListAppend<MixerBuffer, &MixerBuffer::queueNext, &MixerBuffer::queuePrevious>(source->queueHead,
                                                                                         source->queueTail, buffer);
        source->buffersQueued += 1;
    }
    // The queue head becomes the current buffer only when there is none, so queuing onto a source
    // that already has one just extends the queue.
    if (!source->currentBuffer) source->currentBuffer = source->queueHead;
}

void alSourceUnqueueBuffers(ALuint name, ALsizei n, ALuint* buffers)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerSource* source = AL_FindSource(context, name);
    if (!source || n <= 0) return;
    // At most buffersProcessed buffers may be taken; asking for more records AL_INVALID_VALUE and
    // removes nothing.
    if (!buffers || source->buffersProcessed < n) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    // Removes from the head, oldest first, writing each name in order; the loop also ends if the
    // queue empties early.
    for (ALsizei i = 0; i < n && source->queueHead; ++i) {
        MixerBuffer* head = source->queueHead;
        buffers[i] = head->name;
        AL_ListUnlink<MixerBuffer, &MixerBuffer::queueNext, &MixerBuffer::queuePrevious>(source->queueHead,
                                                                                         source->queueTail, head);
        head->queuedOn = nullptr;
        // Unqueuing the buffer being played leaves the source with no current buffer.
        if (source->currentBuffer == head) source->currentBuffer = nullptr;
        source->buffersQueued -= 1;
        source->buffersProcessed -= 1;
    }
}

void alSourcef(ALuint name, ALenum parameter, ALfloat value)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerSource* source = AL_FindSource(context, name);
    if (!source) return;
    // Negative values are refused for every parameter; so are NaN and infinity,
    // which would poison the gains or the resampling step.
    if (!(value >= 0.0f) || !std::isfinite(value)) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    switch (parameter) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        if (value > 360.0f) {
            AL_SetError(context, AL_INVALID_VALUE);
            return;
        }
        (parameter == AL_CONE_INNER_ANGLE ? source->coneInnerAngle : source->coneOuterAngle) = value;
        break;
    case AL_MIN_GAIN:
    case AL_MAX_GAIN:
    case AL_CONE_OUTER_GAIN:
    case AL_DOPPLER_FACTOR:
        if (value > 1.0f) {
            AL_SetError(context, AL_INVALID_VALUE);
            return;
        }
        if (parameter == AL_MIN_GAIN)
            source->minGain = value;
        else if (parameter == AL_MAX_GAIN)
            source->maxGain = value;
        else if (parameter == AL_CONE_OUTER_GAIN)
            source->coneOuterGain = value;
        else
            source->dopplerFactor = value;
        break;
    // The floor keeps StepOf's step above zero: pitch 0 becomes 0.001, and at 44100 Hz to 44100 Hz
    // that gives 0.001 * 16384 = 16.384, truncated to a step of 16.
    case AL_PITCH: source->pitch = value < 0.001f ? 0.001f : value; break;
    // Only the requested gain is set; ALu_MixData copies it to appliedGain when it next mixes the
    // source.
    case AL_GAIN: source->requestedGain = value; break;
    case AL_SEC_OFFSET:
        // Ignored when no buffer is attached; otherwise 1.5 s at 22050 Hz seeks to frame
        // floor(33075.0) = 33075, clamped to UINT32_MAX.
        if (MixerBuffer* buffer = source->currentBuffer) {
            double frame = std::floor(static_cast<double>(value) * buffer->frequency);
            source->bufferPosition = frame >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(frame);
            source->positionFraction = 0;
        }
        break;
    case AL_SAMPLE_OFFSET:
        // The float form of 4294967295 rounds to 2^32, so the comparison comes before the cast to
        // keep it in range; the value is truncated to whole frames.
        source->bufferPosition = value >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(value);
        source->positionFraction = 0;
        break;
    // Accepted without error and without effect.
    case AL_BYTE_OFFSET: break;
    case AL_REFERENCE_DISTANCE: source->referenceDistance = value; break;
    case AL_ROLLOFF_FACTOR: source->rolloffFactor = value; break;
    case AL_MAX_DISTANCE: source->maxDistance = value; break;
    default: AL_SetError(context, AL_INVALID_ENUM); break;
    }
}

void alSourcei(ALuint name, ALenum parameter, ALint value)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerSource* source = AL_FindSource(context, name);
    if (!source) return;
    switch (parameter) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // Only 0 and 1 are accepted for these two flags; any other value records AL_INVALID_VALUE
        // and changes nothing.
        if (value != 0 && value != 1) {
            AL_SetError(context, AL_INVALID_VALUE);
            return;
        }
        (parameter == AL_LOOPING ? source->looping : source->relative) = value != 0;
        break;
    case AL_BUFFER:
        // The attached buffer cannot be changed while the source is playing or paused.
        if (IsActive(source)) {
            AL_SetError(context, AL_INVALID_VALUE);
            return;
        }
        // A known buffer starts at its loopStart; any other value, 0 included, detaches the buffer
        // and resets the processed count and position. The queue is not touched either way.
        if (MixerBuffer* buffer = AL_FindBuffer(context, static_cast<ALuint>(value))) {
            source->currentBuffer = buffer;
            source->bufferPosition = buffer->loopStart;
        } else {
            source->currentBuffer = nullptr;
            source->buffersProcessed = 0;
            source->bufferPosition = 0;
        }
        source->positionFraction = 0;
        break;
    // Stored without checking the value.
    case AL_DISTANCE_MODEL: source->distanceModel = value; break;
    case AL_SOURCE_NONSPATIAL: source->nonSpatial = value != 0; break;
    default: AL_SetError(context, AL_INVALID_ENUM); break;
    }
}

void alSource3f(ALuint name, ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerSource* source = AL_FindSource(context, name);
    if (!source) return;
    float* target = nullptr;
    if (parameter == AL_POSITION)
        target = source->position;
    else if (parameter == AL_DIRECTION)
        target = source->direction;
    else if (parameter == AL_VELOCITY)
        target = source->velocity;
    // The parameter is checked before the values, and all three components are written or none.
    if (!target) {
        AL_SetError(context, AL_INVALID_ENUM);
        return;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alGetSourcef(ALuint name, ALenum parameter, ALfloat* out)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    // AL_GetTarget covers a missing context, a null output and an unknown name, recording the
    // matching error.
    MixerSource* source = AL_GetTarget(context, name, out, &AL_FindSource);
    if (!source) return;
    if (!ReadSourceFloat(source, parameter, out)) AL_SetError(context, AL_INVALID_ENUM);
}

void alGetSourcei(ALuint name, ALenum parameter, ALint* out)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerSource* source = AL_GetTarget(context, name, out, &AL_FindSource);
    if (!source) return;
    // Integer-only properties are answered first; anything not listed here falls through to the
    // float properties below.
    switch (parameter) {
    case AL_SOURCE_RELATIVE: *out = source->relative ? 1 : 0; return;
    case AL_LOOPING: *out = source->looping ? 1 : 0; return;
    case AL_SOURCE_STATE: *out = source->state; return;
    case AL_BUFFERS_QUEUED: *out = source->buffersQueued; return;
    case AL_BUFFERS_PROCESSED: *out = source->buffersProcessed; return;
    case AL_SOURCE_TYPE: *out = source->sourceType; return;
    case AL_DISTANCE_MODEL: *out = source->distanceModel; return;
    // Reports only whether a buffer is attached (1 or 0), not the buffer's name.
    case AL_BUFFER: *out = source->currentBuffer ? 1 : 0; return;
    case AL_SAMPLE_OFFSET:
        // Exact, where a float would round positions past 2^24 frames.
        *out = IsActive(source)
            ? static_cast<ALint>(source->bufferPosition > INT_MAX ? INT_MAX : source->bufferPosition)
            : 0;
        return;
    case AL_PITCH:
    case AL_GAIN:
    case AL_MIN_GAIN:
    case AL_MAX_GAIN:
    // Gains and pitch lie in the range 0 to 1 or are fractional, so they are refused in integer
    // form.
    case AL_CONE_OUTER_GAIN: AL_SetError(context, AL_INVALID_ENUM); return;
    default: break;
    }
    // The remaining float properties are truncated toward zero: a cone angle of 90.5 reads as 90,
    // and a maxDistance of FLT_MAX reads as INT_MAX.
    float value = 0.0f;
    if (!ReadSourceFloat(source, parameter, &value)) {
        AL_SetError(context, AL_INVALID_ENUM);
        return;
    }
    *out = SaturateToInt(value);
}

void alSetPlayMask(ALuint mask)
{
    ALContextScope scope;
    // Sources already playing keep the mask alSourcePlay copied into them.
    if (ALCcontext* context = scope.context()) context->playMask = mask;
}

void alSourceMask(ALuint name, ALuint mask)
{
    ALContextScope scope;
    // ALu_MixData renders a source only while its mask and the device's mask share a bit.
    if (MixerSource* source = AL_FindSource(scope.context(), name)) source->playMask = mask;
}
