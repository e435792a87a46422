#include "world/AsyncEvent.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "net/Http.h"
#include "world/StepEvents.h"

#include <cstring>

namespace {

struct AsyncEventState {
    HTTP_REQ_CONTEXT* head = nullptr;
    int32_t nextRequestId = 0;
};
constinit AsyncEventState s_state;
KILN_STATE_TYPE(AsyncEventState, head, nextRequestId)

// What a posted entry carries: the map its event reads, the sub-type and the
// binary buffer freed with the map (-1 for none).
struct PostedEvent {
    int32_t map;
    int32_t subType;
    int32_t buffer;
};

// Destroys a map by id when it is there: the id may already be free (the
// handler destroyed it) or may never have been valid (a producer's garbage).
void DestroyMapIfLive(int32_t id)
{
    if (g_DsPoolState.maps.Get(id) != nullptr) DS_DestroyMap(id);
}

int32_t PostedCompletion(HTTP_REQ_CONTEXT*, void* userData, int32_t* asyncLoad)
{
    const PostedEvent* posted = static_cast<const PostedEvent*>(userData);
    *asyncLoad = posted->map;
    return posted->subType;
}

void PostedCleanup(HTTP_REQ_CONTEXT* entry)
{
    PostedEvent* posted = static_cast<PostedEvent*>(entry->userData);
    DestroyMapIfLive(posted->map);
    // A buffer sound made from the event's buffer keeps it until the sound goes.
    if (posted->buffer >= 0) Buffer_Release(posted->buffer);
    delete posted;
    entry->userData = nullptr;
}

// Ends an event's use of async_load: destroys the map it names and clears it,
// also when a handler's exception unwinds the dispatch.
class AsyncLoadScope {
public:
    AsyncLoadScope() { g_DsPoolState.asyncLoadMapId = -1; }
    ~AsyncLoadScope()
    {
        if (g_DsPoolState.asyncLoadMapId >= 0) DestroyMapIfLive(g_DsPoolState.asyncLoadMapId);
        g_DsPoolState.asyncLoadMapId = -1;
    }
    AsyncLoadScope(const AsyncLoadScope&) = delete;
    AsyncLoadScope& operator=(const AsyncLoadScope&) = delete;
};

// The progress event of an entry whose reply is still arriving.
void DispatchProgress(HTTP_REQ_CONTEXT* entry)
{
    AsyncLoadScope scope;
    g_DsPoolState.asyncLoadMapId = DsMap_CreateFromPairs(
        5, "id", double(entry->requestId), static_cast<const char*>(nullptr), "status", 1.0,
        static_cast<const char*>(nullptr), "url", 0.0,
        entry->url != nullptr ? static_cast<const char*>(entry->url) : "", "contentLength",
        double(entry->contentLength.load(std::memory_order_relaxed)), static_cast<const char*>(nullptr),
        "sizeDownloaded", double(entry->bytesReceived.load(std::memory_order_relaxed)),
        static_cast<const char*>(nullptr));
    AsyncEvent_Dispatch(62);
}

void Unlink(HTTP_REQ_CONTEXT* entry, HTTP_REQ_CONTEXT* previous)
{
    (previous != nullptr ? previous->next : s_state.head) = entry->next;
    entry->next = nullptr;
}

// Runs the cleanup and deletes an unlinked entry when the scope ends.
class EntryEnd {
public:
    explicit EntryEnd(HTTP_REQ_CONTEXT* entry) : m_entry(entry) {}
    ~EntryEnd()
    {
        if (m_entry->cleanup != nullptr) m_entry->cleanup(m_entry);
        delete m_entry;
    }
    EntryEnd(const EntryEnd&) = delete;
    EntryEnd& operator=(const EntryEnd&) = delete;

private:
    HTTP_REQ_CONTEXT* m_entry;
};

// The Async event of a complete entry, then its end. The entry is already
// unlinked, so a handler that walks the list never meets it.
void Complete(HTTP_REQ_CONTEXT* entry)
{
    EntryEnd end(entry);
    AsyncLoadScope scope;
    if (entry->completion != nullptr) {
        const int32_t subType = entry->completion(entry, entry->userData, &g_DsPoolState.asyncLoadMapId);
        if (subType >= 60) AsyncEvent_Dispatch(subType);
    }
}

// Work of a subsystem below the runner: polled until complete, then its
// Finish gives the event.
void WorkPoll(HTTP_REQ_CONTEXT* entry)
{
    auto* work = static_cast<AsyncWork*>(entry->userData);
    if (work->Poll()) {
        entry->status.store(HTTP_REQ_COMPLETE, std::memory_order_release);
        return;
    }
    int32_t contentLength = -1, received = 0;
    if (!work->Progress(&contentLength, &received)) return;
    entry->contentLength.store(contentLength, std::memory_order_relaxed);
    entry->bytesReceived.store(received, std::memory_order_relaxed);
    entry->status.store(HTTP_REQ_IN_PROGRESS, std::memory_order_release);
}

int32_t WorkCompletion(HTTP_REQ_CONTEXT* entry, void* userData, int32_t* asyncLoad)
{
    return static_cast<AsyncWork*>(userData)->Finish(entry->requestId, asyncLoad);
}

void WorkCleanup(HTTP_REQ_CONTEXT* entry)
{
    delete static_cast<AsyncWork*>(entry->userData);
    entry->userData = nullptr;
}

int32_t StartWork(AsyncWork* work)
{
    // The poll routine is in place before a drain on another thread can see
    // the entry.
    MutexLock http(AsyncEvent_HttpMutex());
    auto* entry = new HTTP_REQ_CONTEXT(work->Url(), 0, WorkCompletion, WorkCleanup, work, true);
    entry->poll = WorkPoll;
    entry->dialog = work->IsDialog() ? 1 : 0;
    return entry->requestId;
}

int32_t NextRequestId()
{
    MutexLock http(AsyncEvent_HttpMutex());
    return s_state.nextRequestId;
}

const AsyncRequestList kList = {StartWork, AsyncEvent_Post, AsyncEvent_PostWithBuffer, NextRequestId,
                                 &s_state.nextRequestId};

}  // namespace

Mutex* AsyncEvent_HttpMutex()
{
    // A function-local static: the first users may race from several
    // threads. It lives for the process, as workers may take it during exit.
    static Mutex* mutex = new Mutex("HttpMutex");
    return mutex;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, int32_t dataSize, HttpCompletionCallback completionCallback,
                                   HttpCleanupCallback cleanupCallback, void* user, bool append)
{
    MutexLock http(AsyncEvent_HttpMutex());
    DsLock ds;
    if (dataSize > 0) {
        data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(dataSize), __FILE__, __LINE__, false));
        if (data != nullptr) std::memset(data, 0xFF, size_t(dataSize));
    }
    bufferSize = data != nullptr ? dataSize : 0;
    if (append && s_state.head != nullptr) {
        HTTP_REQ_CONTEXT* last = s_state.head;
        while (last->next != nullptr)
            last = last->next;
        last->next = this;
    } else {
        next = s_state.head;
        s_state.head = this;
    }
    completion = completionCallback;
    cleanup = cleanupCallback;
    userData = user;
    url = String_Duplicate(urlText);
    requestId = s_state.nextRequestId++;
    headersMap = DS_AddMap(new CDS_Map());
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MutexLock http(AsyncEvent_HttpMutex());
    MemoryManager::Free(data);
    data = nullptr;
    MemoryManager::Free(url);
    url = nullptr;
    if (headersMap != -1) {
        DsLock ds;
        DestroyMapIfLive(headersMap);
        headersMap = -1;
    }
}

void AsyncEvent_Post(int32_t mapId, int32_t subType) { AsyncEvent_PostWithBuffer(mapId, -1, subType); }

void AsyncEvent_PostWithBuffer(int32_t mapId, int32_t buffer, int32_t subType)
{
    auto* entry = new HTTP_REQ_CONTEXT(nullptr, 0, PostedCompletion, PostedCleanup,
                                       new PostedEvent{mapId, subType, buffer}, true);
    entry->status.store(HTTP_REQ_COMPLETE, std::memory_order_release);
}

void AsyncEvent_Install()
{
    AsyncRequest_SetMutex(AsyncEvent_HttpMutex());
    AsyncRequest_SetList(&kList);
}

void AsyncEvent_ProcessQueue()
{
    // Finished HTTP workers are joined, and waiting requests take their
    // places, before the walk sees their entries.
    HTTP_ReapThreads();
    MutexLock http(AsyncEvent_HttpMutex());
    DsLock ds;
    int dispatched = 0;
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT* entry = s_state.head;
    while (entry != nullptr) {
        if (!entry->active.load(std::memory_order_acquire)) {
            previous = entry;
            entry = entry->next;
            continue;
        }
        if (entry->poll != nullptr) entry->poll(entry);
        const int32_t status = entry->status.load(std::memory_order_acquire);
        if (status == HTTP_REQ_COMPLETE) {
            if (dispatched == ASYNC_MAX_DISPATCHES_PER_DRAIN) {
                g_DebugConsole->Output(
                    "Async events: %d completed requests in one step, the rest wait for the next step\n", dispatched);
                break;
            }
            ++dispatched;
            Unlink(entry, previous);
            Complete(entry);
            // Handlers may have added entries (they are dispatched in this
            // drain) and entries ahead may have moved on: start again.
            previous = nullptr;
            entry = s_state.head;
            continue;
        }
        if (status == HTTP_REQ_IN_PROGRESS && entry->completion != nullptr) DispatchProgress(entry);
        // Read after the handlers ran, so that an entry they appended behind
        // this one is still visited.
        previous = entry;
        entry = entry->next;
    }
}

int32_t AsyncEvent_Count()
{
    MutexLock http(AsyncEvent_HttpMutex());
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* entry = s_state.head; entry != nullptr; entry = entry->next)
        ++count;
    return count;
}

void AsyncEvent_Clear()
{
    MutexLock http(AsyncEvent_HttpMutex());
    DsLock ds;
    while (s_state.head != nullptr) {
        HTTP_REQ_CONTEXT* entry = s_state.head;
        s_state.head = entry->next;
        entry->next = nullptr;
        if (entry->cleanup != nullptr) entry->cleanup(entry);
        delete entry;
    }
    // The list is cleared at the run's end: the next run's requests are
    // numbered from 0, as the first run's were.
    s_state.nextRequestId = 0;
}

void AsyncEvent_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
