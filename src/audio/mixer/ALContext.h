// The mixer's records: the context with its listener, source list and buffer
// list, the sources and the buffers, and the helpers every entry point uses to
// find them under the "ALC" lock. Internal to src/audio/mixer.
#pragma once
#include "audio/mixer/AL.h"

#include <cfloat>
#include <string>
#include <unordered_map>

class Mutex;
struct MixerSource;

struct MixerBuffer {
    MixerBuffer* next = nullptr;  // context buffer list
    MixerBuffer* previous = nullptr;
    MixerBuffer* queueNext = nullptr;  // queue of the source it is queued on
    MixerBuffer* queuePrevious = nullptr;
    MixerSource* queuedOn = nullptr;  // that source (a buffer is in at most one queue)
    const void* data = nullptr;       // interleaved frames, the caller's memory unless owned
    uint32_t size = 0;                // bytes
    ALenum format = 0;
    uint32_t frequency = 0;
    uint32_t frameSize = 0;  // bytes per sample times channels
    uint32_t loopStart = 0;  // frames
    uint32_t frames = 0;
    uint32_t flags = 0;  // kBufferOwnsData
    ALuint name = 0;
    std::string debugName = "test";
};

constexpr uint32_t kBufferOwnsData = 1;

struct MixerSource {
    MixerSource* next = nullptr;  // context source list; also links the free list
    MixerSource* previous = nullptr;
    MixerBuffer* queueHead = nullptr;
    MixerBuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint32_t playMask = 1;
    ALuint name = 0;
    ALenum state = AL_INITIAL;
    bool firstMix = false;
    bool nonSpatial = false;
    float currentGains[9] = {};
    float currentDopplerPitch = 0.0f;
    int64_t playTime = 0;  // microseconds, the audio tick that started it
    int32_t subBlockFrames = 0;
    float pitch = 1.0f;
    float appliedGain = 1.0f;
    float requestedGain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = FLT_MAX;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t bufferPosition = 0;    // frames into the current buffer
    uint32_t positionFraction = 0;  // 14 fractional bits
    float dopplerFactor = 1.0f;
    MixerBuffer* currentBuffer = nullptr;
    ALenum sourceType = AL_UNDETERMINED;
    float lastDopplerPitch = 0.0f;
};

struct ALCcontext {
    ALenum error = AL_NO_ERROR;      // last error set through this context
    ALenum distanceModel = AL_NONE;  // stored only; each source has its own model
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerUp[3] = {0, 1, 0};
    float listenerAt[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t playMask = 1;
    Mutex* lock = nullptr;  // "ALC"
    MixerSource* sourceHead = nullptr;
    MixerSource* sourceTail = nullptr;
    ALuint nextSourceName = 1;
    MixerSource* freeSources = nullptr;
    MixerBuffer* bufferHead = nullptr;
    MixerBuffer* bufferTail = nullptr;
    // The same buffers by name: a game holds hundreds, and streaming looks
    // one up for every block it hands over.
    std::unordered_map<ALuint, MixerBuffer*> buffersByName;
    ALuint nextBufferName = 1;
    ALCdevice_struct* device = nullptr;
};

// The "ALC" lock. Every context shares this one process-wide lock: there is a
// single current context, and sharing the lock lets a context be destroyed
// while a device thread may be about to mix it.
Mutex* AL_ContextLock();

// Holds the "ALC" lock for a scope and gives the current context (or none).
class ALContextScope {
public:
    ALContextScope();
    ~ALContextScope();
    ALContextScope(const ALContextScope&) = delete;
    ALContextScope& operator=(const ALContextScope&) = delete;
    ALCcontext* context() const { return m_context; }

private:
    ALCcontext* m_context;
};

// The mixer's intrusive doubly linked lists (the context's sources and buffers,
// a source's buffer queue), named by the node's link members.
template <typename Node, Node* Node::*Next, Node* Node::*Previous>
void AL_ListAppend(Node*& head, Node*& tail, Node* node)
{
    node->*Next = nullptr;
    node->*Previous = tail;
    if (tail)
        tail->*Next = node;
    else
        head = node;
    tail = node;
}

template <typename Node, Node* Node::*Next, Node* Node::*Previous>
void AL_ListUnlink(Node*& head, Node*& tail, Node* node)
{
    if (node->*Previous)
        (node->*Previous)->*Next = node->*Next;
    else
        head = node->*Next;
    if (node->*Next)
        (node->*Next)->*Previous = node->*Previous;
    else
        tail = node->*Previous;
    node->*Next = nullptr;
    node->*Previous = nullptr;
}

// Records the error in the context and in the process-wide error cell.
void AL_SetError(ALCcontext* context, ALenum error);
// Sets only the process-wide cell (device code that runs without a context).
void AL_SetGlobalError(ALenum error);

MixerSource* AL_FindSource(ALCcontext* context, ALuint name);
// Frees a buffer record, and its sample data when the buffer owns it.
void AL_FreeBufferRecord(MixerBuffer* buffer);
MixerBuffer* AL_FindBuffer(ALCcontext* context, ALuint name);

// The object a get entry point reads: with no current context, a null output
// (AL_INVALID_VALUE) or an unknown name (AL_INVALID_NAME) the answer is null and
// the entry point does nothing more.
template <typename Object>
Object* AL_GetTarget(ALCcontext* context, ALuint name, const void* out, Object* (*find)(ALCcontext*, ALuint))
{
    if (!context) return nullptr;
    if (!out) {
        AL_SetError(context, AL_INVALID_VALUE);
        return nullptr;
    }
    Object* object = find(context, name);
    if (!object) AL_SetError(context, AL_INVALID_NAME);
    return object;
}

// The buffer that follows `buffer` in `source`'s own queue, or none.
inline MixerBuffer* AL_NextQueued(const MixerSource* source, const MixerBuffer* buffer)
{
    return (buffer && buffer->queuedOn == source) ? buffer->queueNext : nullptr;
}
