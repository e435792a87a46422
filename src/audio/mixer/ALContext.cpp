// Contexts, the listener, the error cell and the format table.
#include "audio/mixer/ALContext.h"

#include "audio/mixer/ALCdevice.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"

#include <atomic>
#include <cmath>

namespace {

// Process-wide state shared by every context: the error cell alGetError drains, the current
// context every ALContextScope reads, and the tick time alSourcePlay stamps on each source it
// starts.
struct ALContextState {
    // Written under the "ALC" lock, read by alGetError without it.
    std::atomic<ALenum> error{AL_NO_ERROR};
    // Guarded by the "ALC" lock.
    ALCcontext* currentContext = nullptr;
    // Set by ALu_SetTickTime with a release store and read by ALu_GetTickTime with an acquire
    // load, so it is atomic rather than lock-guarded.
    std::atomic<int64_t> tickTime{0};
};
ALContextState s_state;
KILN_STATE_TYPE(ALContextState, error, currentContext, tickTime)

struct FormatInfo {
    ALenum format;
    // Bytes per sample of one channel, so a frame takes bytes * channels; AL_FORMAT_STEREO16 gives
    // 2 * 2 = 4 bytes a frame.
    int bytes;
    int channels;
};

// Every recognised format; one absent from this table makes AL_FormatBytes and AL_FormatChannels
// return 0.
constexpr FormatInfo kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1},           {AL_FORMAT_MONO16, 2, 1},
    {AL_FORMAT_STEREO8, 1, 2},         {AL_FORMAT_STEREO16, 2, 2},
    {AL_FORMAT_QUAD8, 1, 4},           {AL_FORMAT_QUAD16, 2, 4},
    {AL_FORMAT_QUAD32, 4, 4},          {AL_FORMAT_51CHN8, 1, 6},
    {AL_FORMAT_51CHN16, 2, 6},         {AL_FORMAT_51CHN32, 4, 6},
    {AL_FORMAT_61CHN8, 1, 7},          {AL_FORMAT_61CHN16, 2, 7},
    {AL_FORMAT_61CHN32, 4, 7},         {AL_FORMAT_71CHN8, 1, 8},
    {AL_FORMAT_71CHN16, 2, 8},         {AL_FORMAT_71CHN32, 4, 8},
    {AL_FORMAT_QUAD8_LOKI, 1, 4},      {AL_FORMAT_QUAD16_LOKI, 2, 4},
    {AL_FORMAT_MONO_FLOAT32, 4, 1},    {AL_FORMAT_STEREO_FLOAT32, 4, 2},
    {AL_FORMAT_MONO_DOUBLE_EXT, 8, 1}, {AL_FORMAT_STEREO_DOUBLE_EXT, 8, 2},
};

// Linear scan that returns the first entry with a matching enum, or null for an unknown format.
const FormatInfo* FindFormat(ALenum format)
{
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) return &info;
    }
    return nullptr;
}

// Stops at the first NaN or infinity; a count of 0 gives true.
bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

// 0 for a format not in the table, which lets a caller tell an unsupported format apart from a
// real size.
int AL_FormatBytes(ALenum format)
{
    const FormatInfo* info = FindFormat(format);
    return info ? info->bytes : 0;
}

int AL_FormatChannels(ALenum format)
{
    const FormatInfo* info = FindFormat(format);
    return info ? info->channels : 0;
}

// A function-local static is initialised once even when several threads call this first at the
// same time, so every caller gets the same mutex.
Mutex* AL_ContextLock()
{
    // Never destroyed: a device thread may still take it while the process exits.
    static Mutex* lock = new Mutex("ALC");
    return lock;
}

ALContextScope::ALContextScope()
{
    // Locking comes before reading the current context, so alcDestroyContext, which takes the same
    // lock, cannot free the context while this scope holds it.
    AL_ContextLock()->Lock();
    m_context = s_state.currentContext;
}

// Copying is deleted, so each scope unlocks exactly once, matching its constructor's single Lock.
ALContextScope::~ALContextScope() { AL_ContextLock()->Unlock(); }

// Each call overwrites the global cell, so only the last error survives: two errors before
// alGetError report just the second.
void AL_SetError(ALCcontext* context, ALenum error)
{
    if (context) context->error = error;
    s_state.error.store(error, std::memory_order_release);
}

void AL_SetGlobalError(ALenum error) { s_state.error.store(error, std::memory_order_release); }

// Walks only the live source list, so a deleted source on the free list resolves to null; name 0
// is never handed out because nextSourceName starts at 1.
MixerSource* AL_FindSource(ALCcontext* context, ALuint name)
{
    if (!context || name == 0) return nullptr;
    for (MixerSource* source = context->sourceHead; source; source = source->next) {
        if (source->name == name) return source;
    }
    return nullptr;
}

// Does not unlink the record from any list, queue or name map; memory without kBufferOwnsData
// belongs to the caller and is left alone.
void AL_FreeBufferRecord(MixerBuffer* buffer)
{
    if (buffer->flags & kBufferOwnsData) MemoryManager::Free(const_cast<void*>(buffer->data));
    delete buffer;
}

// Hash lookup in buffersByName; null for name 0 or an unknown name.
MixerBuffer* AL_FindBuffer(ALCcontext* context, ALuint name)
{
    if (!context || name == 0) return nullptr;
    const auto found = context->buffersByName.find(name);
    return found == context->buffersByName.end() ? nullptr : found->second;
}

// The attribute list is ignored and the new context is not made current; that takes a separate
// alcMakeContextCurrent.
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* /*attributes*/)
{
    if (!device) return nullptr;
    auto* context = new ALCcontext();
    context->lock = AL_ContextLock();
    context->device = device;
    return context;
}

void alcDestroyContext(ALCcontext* context)
{
    if (!context) return;
    // Under the lock, so that no block is being mixed from it while it goes.
    MutexLock guard(AL_ContextLock());
    // Cleared before the delete below, so a later ALContextScope sees no context rather than a
    // freed one.
    if (s_state.currentContext == context) s_state.currentContext = nullptr;
    // The context owns its records: free them with it rather than leak them.
    for (MixerSource* source = context->sourceHead; source;) {
        MixerSource* next = source->next;
        delete source;
        source = next;
    }
    // Deleted sources stay allocated on the free list for reuse, so they are freed here as well.
    for (MixerSource* source = context->freeSources; source;) {
        MixerSource* next = source->next;
        delete source;
        source = next;
    }
    // buffersByName needs no walk of its own: it holds the same records and is destroyed with the
    // context.
    for (MixerBuffer* buffer = context->bufferHead; buffer;) {
        MixerBuffer* next = buffer->next;
        AL_FreeBufferRecord(buffer);
        buffer = next;
    }
    delete context;
}

// Accepts any pointer, null included, which leaves no current context; returns AL_TRUE in every
// case.
ALCboolean alcMakeContextCurrent(ALCcontext* context)
{
    MutexLock guard(AL_ContextLock());
    s_state.currentContext = context;
    return AL_TRUE;
}

ALCcontext* alcGetCurrentContext()
{
    MutexLock guard(AL_ContextLock());
    return s_state.currentContext;
}

// The exchange reads and clears in one step without the lock, so two threads calling it never both
// get the same error; the context's own error field is not reset.
ALenum alGetError() { return s_state.error.exchange(AL_NO_ERROR, std::memory_order_acq_rel); }

void alDistanceModel(ALenum model)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    // The accepted range relies on the distance-model enums from AL_INVERSE_DISTANCE to
    // AL_EXPONENT_DISTANCE_FADE being consecutive values.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_FADE))
        context->distanceModel = model;
    else
        AL_SetError(context, AL_INVALID_VALUE);
}

void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    const float values[3] = {x, y, z};
    float* target = nullptr;
    if (parameter == AL_POSITION)
        target = context->listenerPosition;
    else if (parameter == AL_VELOCITY)
        target = context->listenerVelocity;
    // The parameter is checked before the values, so a bad enum carrying NaN reports
    // AL_INVALID_ENUM; all three components are written or none.
    if (!target) {
        AL_SetError(context, AL_INVALID_ENUM);
        return;
    }
    // A non-finite value would turn every voice's gains, and so the whole mix, into NaN.
    if (!AllFinite(values, 3)) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    for (int i = 0; i < 3; ++i)
        target[i] = values[i];
}

void alListenerf(ALenum parameter, ALfloat value)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    if (parameter != AL_GAIN) {
        AL_SetError(context, AL_INVALID_ENUM);
        return;
    }
    // A NaN fails value >= 0 because every comparison with NaN is false, and isfinite rejects
    // +infinity; -0.0f passes because -0 >= 0 holds.
    if (!(value >= 0.0f) || !std::isfinite(value)) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    context->listenerGain = value;
}

void alListenerfv(ALenum parameter, const ALfloat* values)
{
    ALContextScope scope;
    ALCcontext* context = scope.context();
    if (!context) return;
    // The first switch fixes how many floats to read and validate, so AllFinite never reads past
    // what the parameter uses; the second switch writes them.
    int count = 0;
    switch (parameter) {
    case AL_POSITION:
    case AL_VELOCITY: count = 3; break;
    case AL_GAIN: count = 1; break;
    case AL_ORIENTATION: count = 6; break;
    default: AL_SetError(context, AL_INVALID_ENUM); return;
    }
    // A null array reports AL_INVALID_VALUE, as does any non-finite value among the first count
    // floats.
    if (!values || !AllFinite(values, count)) {
        AL_SetError(context, AL_INVALID_VALUE);
        return;
    }
    switch (parameter) {
    case AL_POSITION:
        for (int i = 0; i < 3; ++i)
            context->listenerPosition[i] = values[i];
        break;
    case AL_VELOCITY:
        for (int i = 0; i < 3; ++i)
            context->listenerVelocity[i] = values[i];
        break;
    case AL_GAIN:
        // The sign check runs after the finiteness check, so a negative gain reports
        // AL_INVALID_VALUE and leaves the listener gain untouched.
        if (values[0] < 0.0f) {
            AL_SetError(context, AL_INVALID_VALUE);
            return;
        }
        context->listenerGain = values[0];
        break;
    // Only AL_ORIENTATION can reach here, because the first switch already returned for every
    // other parameter: values 0 to 2 become the at vector and values 3 to 5 the up vector.
    default:
        for (int i = 0; i < 3; ++i) {
            context->listenerAt[i] = values[i];
            context->listenerUp[i] = values[3 + i];
        }
        break;
    }
}

// The release store pairs with the acquire load in ALu_GetTickTime, so it needs no lock.
void ALu_SetTickTime(int64_t micros) { s_state.tickTime.store(micros, std::memory_order_release); }

int64_t ALu_GetTickTime() { return s_state.tickTime.load(std::memory_order_acquire); }

void ALContext_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
