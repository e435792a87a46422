// Buffer entry points. Buffers point at their creator's sample memory; their
// names are never reused.
#include "audio/mixer/ALContext.h"

#include "core/MemoryManager.h"

namespace {

// Only mono and stereo formats in 8-bit, 16-bit, float32 and double are accepted; any other
// format, including the multichannel ones the devices use, makes alBufferData report
// AL_INVALID_ENUM.
bool IsBufferFormat(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT: return true;
    default: return false;
    }
}

// Walks the queue from its head and answers whichever of the two it meets first: true only when
// buffer comes before other, false when other comes first or when buffer is not in the queue at
// all.
bool QueuedBefore(const MixerSource* source, const MixerBuffer* buffer, const MixerBuffer* other)
{
    for (const MixerBuffer* b = source->queueHead; b; b = b->queueNext) {
        if (b == other) return false;
        if (b == buffer) return true;
    }
    return false;
}

// Handles two separate cases: the buffer queued on this source, and the buffer being this source's
// current buffer.
void ReleaseFromSource(MixerSource* source, MixerBuffer* buffer)
{
    if (buffer->queuedOn == source) {
        // A queued buffer counts as processed when nothing is playing, or when it sits before the
        // current buffer. For example, with queue A, B, C and C current, releasing A lowers
        // buffersProcessed by one.
        bool processed = !source->currentBuffer || QueuedBefore(source, buffer, source->currentBuffer);
        AL_ListUnlink<MixerBuffer, &MixerBuffer::queueNext, &MixerBuffer::queuePrevious>(source->queueHead,
                                                                                         source->queueTail, buffer);
        buffer->queuedOn = nullptr;
        source->buffersQueued -= 1;
        if (processed && source->buffersProcessed > 0) source->buffersProcessed -= 1;
        // Keeps the invariant buffersProcessed <= buffersQueued after the queue shrinks.
        if (source->buffersProcessed > source->buffersQueued) source->buffersProcessed = source->buffersQueued;
    }
    // The source stops, and its position resets, so that the mixer no longer reads from this
    // buffer; sources that are initial or already stopped keep their state.
    if (source->currentBuffer == buffer) {
        source->currentBuffer = nullptr;
        source->bufferPosition = 0;
        source->positionFraction = 0;
        if (source->state == AL_PLAYING || source->state == AL_PAUSED) source->state = AL_STOPPED;
    }
}

// A deleted buffer must not stay reachable from any source: the device thread
// would read freed records (and freed sample memory) on the next block.
void DetachFromSources(ALCcontext* context, MixerBuffer* buffer)
{
    // Sources on the free list are walked too, since they may still point at the buffer.
    for (MixerSource* source = context->sourceHead; source; source = source->next)
        ReleaseFromSource(source, buffer);
    for (MixerSource* source = context->freeSources; source; source = source->next)
        ReleaseFromSource(source, buffer);
}

}  // namespace

// Names come from nextBufferName and only grow. With n == 0 nothing happens, and a null context or
// names returns without setting any error.
void alGenBuffers(ALsizei n, ALuint* names)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context || !names) return;
    if (n < 0) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    for (ALsizei i = 0; i < n; ++i) {
        auto* buffer = new MixerBuffer();
        buffer->name = context->nextBufferName++;
        AL_ListAppend<MixerBuffer, &MixerBuffer::next, &MixerBuffer::previous>(context->bufferHead, context->bufferTail,
                                                                               buffer);
        context->buffersByName.emplace(buffer->name, buffer);
        names[i] = buffer->name;
    }
}

// Unknown names, including 0, are skipped. A name listed twice is freed once, because the second
// lookup fails after the erase. Detaching comes before the free so that no source keeps a freed
// record.
void alDeleteBuffers(ALsizei n, const ALuint* names)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context || !names || n <= 0) return;
    for (ALsizei i = 0; i < n; ++i) {
        MixerBuffer* buffer = AL_FindBuffer(context, names[i]);
        if (!buffer) continue;
        DetachFromSources(context, buffer);
        AL_ListUnlink<MixerBuffer, &MixerBuffer::next, &MixerBuffer::previous>(context->bufferHead, context->bufferTail,
                                                                               buffer);
        context->buffersByName.erase(buffer->name);
        AL_FreeBufferRecord(buffer);
    }
}

// Checks run in this order: name, size, format, then frame alignment, data and rate. The first one
// to fail sets its error and leaves the buffer untouched.
void alBufferData(ALuint name, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    MixerBuffer* buffer = AL_FindBuffer(context, name);
    if (!buffer) {
        AL_SetError(context, AL_INVALID_NAME);
        return;
    }
    if (size < 1) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    if (!IsBufferFormat(format)) {
        AL_SetError(context, AL_INVALID_ENUM);
        return;
    }
    // Bytes per frame are the sample bytes times the channels, so STEREO16 gives 2 * 2 = 4, and a
    // size of 10 then fails the alignment check because 10 % 4 = 2.
    uint32_t frameSize = static_cast<uint32_t>(AL_FormatBytes(format) * AL_FormatChannels(format));
    // No data or no rate would leave the mixer reading nothing or never moving on.
    if (static_cast<uint32_t>(size) % frameSize != 0 || !data || frequency < 1) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    // New data replaces owned data: free it now, and the new memory is the caller's.
    if (buffer->flags & kBufferOwnsData) {
        MemoryManager::Free(const_cast<void*>(buffer->data));
        buffer->flags &= ~kBufferOwnsData;
    }
    buffer->data = data;
    buffer->size = static_cast<uint32_t>(size);
    buffer->format = format;
    buffer->frequency = static_cast<uint32_t>(frequency);
    buffer->frameSize = frameSize;
    buffer->loopStart = 0;
    // This division is exact because of the alignment check: 4096 bytes of STEREO16 give 1024
    // frames.
    buffer->frames = buffer->size / frameSize;
}

void alGetBufferi(ALuint name, ALenum parameter, ALint* out)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    MixerBuffer* buffer = AL_GetTarget(context, name, out, &AL_FindBuffer);
    if (!buffer) return;
    switch (parameter) {
    case AL_FREQUENCY: *out = static_cast<ALint>(buffer->frequency); break;
    // Bits come from bytes per sample, so a format of 2 bytes per sample reports 16.
    case AL_BITS: *out = AL_FormatBytes(buffer->format) * 8; break;
    case AL_CHANNELS: *out = AL_FormatChannels(buffer->format); break;
    case AL_SIZE: *out = static_cast<ALint>(buffer->size); break;
    default: AL_SetError(context, AL_INVALID_ENUM); break;
    }
}

ALboolean alIsBuffer(ALuint name)
{
    ALContextScope scope;
    return AL_FindBuffer(scope.context(), name) ? AL_TRUE : AL_FALSE;
}

void alBufferName(ALuint name, const char* text)
{
    ALContextScope scope;
    // A null text is stored as an empty string.
    if (MixerBuffer* buffer = AL_FindBuffer(scope.context(), name)) buffer->debugName = text ? text : "";
}

void alBufferOwnData(ALuint name)
{
    ALContextScope scope;
    // After this, the next alBufferData on this buffer frees the current data through
    // MemoryManager::Free.
    if (MixerBuffer* buffer = AL_FindBuffer(scope.context(), name)) buffer->flags |= kBufferOwnsData;
}
