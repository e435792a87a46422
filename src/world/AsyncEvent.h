// The async request list: everything that finishes outside the step (HTTP
// replies, dialogs, buffer saves and loads, network and system events, events
// the game posts itself) reaches the game through it.
//
// Producers add an entry (an HTTP_REQ_CONTEXT or a subclass of their own) and
// move its status on, possibly from a worker thread. Once per step the main
// thread drains the list: an entry in progress raises an HTTP progress event,
// a complete one fills async_load, raises its Async event on every listening
// instance and is removed.
//
// Locks: "HttpMutex" guards the links of the list, "DsMutex" the maps;
// always HttpMutex first. Both are held while the drain runs the handlers.
#pragma once
#include <atomic>
#include <cstdint>

class HTTP_REQ_CONTEXT;
class Mutex;

// "HttpMutex", created on first use.
Mutex* AsyncEvent_HttpMutex();

// Fills *asyncLoad with the id of the map the event reads (or leaves it -1)
// and returns the Async sub-type to perform (below 60: no event).
using HttpCompletionCallback = int32_t (*)(HTTP_REQ_CONTEXT* entry, void* userData, int32_t* asyncLoad);
using HttpCleanupCallback = void (*)(HTTP_REQ_CONTEXT* entry);
using HttpPollCallback = void (*)(HTTP_REQ_CONTEXT* entry);

// Statuses the drain acts on; producers may use other values for stages of
// their own (the drain ignores them).
enum HttpRequestStatus : int32_t {
    HTTP_REQ_PENDING = 1,
    HTTP_REQ_IN_PROGRESS = 3,
    HTTP_REQ_COMPLETE = 7,
};

// A drain dispatches at most this many complete entries; the rest wait for
// the next step, so a handler that posts again on every event cannot keep
// one step from ending.
constexpr int ASYNC_MAX_DISPATCHES_PER_DRAIN = 1000;

class HTTP_REQ_CONTEXT {
public:
    // Links the entry into the list (at the end when append is set and the
    // list is not empty, else at the head), under HttpMutex then DsMutex.
    // A data size above 0 allocates the data buffer, filled with 0xFF.
    HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, HttpCompletionCallback completion, HttpCleanupCallback cleanup,
                     void* userData, bool append);
    // Frees the buffer, the URL and the headers map. Does not unlink: only
    // the drain deletes entries, after unlinking them.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* data = nullptr;   // owned
    void* userData = nullptr;  // the producer's
    char* url = nullptr;       // owned copy, or null
    HttpCompletionCallback completion = nullptr;
    HttpCleanupCallback cleanup = nullptr;
    HttpPollCallback poll = nullptr;
    // Written by worker threads while the main thread reads them: a worker
    // fills its fields and then stores the status (release), and the drain
    // loads the status (acquire) before it reads anything else.
    std::atomic<bool> active{true};
    std::atomic<int32_t> status{HTTP_REQ_PENDING};
    int32_t requestId = 0;
    std::atomic<int32_t> httpStatus{200};
    int32_t headersMap = -1;  // ds_map id made for the entry
    int32_t dialog = 0;       // 1 for the dialog producers' entries
    int32_t bufferSize = 0;
    std::atomic<int32_t> bytesReceived{0};
    std::atomic<int32_t> contentLength{-1};
};

// Posts a complete entry whose event reads map `mapId` as async_load; the map
// is destroyed after the event. Any thread.
void AsyncEvent_Post(int32_t mapId, int32_t subType);
// As AsyncEvent_Post, and the binary buffer `buffer` (a buffer-table index)
// is destroyed after the event.
void AsyncEvent_PostWithBuffer(int32_t mapId, int32_t buffer, int32_t subType);

// Offers the list to the subsystems below the runner (data/AsyncRequest.h):
// their work requests and posted events. Start-up calls it once.
void AsyncEvent_Install();

// The drain, once per step on the main thread.
void AsyncEvent_ProcessQueue();

// Number of entries in the list.
int32_t AsyncEvent_Count();
// Deletes every entry without dispatching (shutdown); each cleanup runs.
void AsyncEvent_Clear();
