// What the subsystems below the runner need of the runner's async request
// list, through which everything that finishes outside the step reaches game
// code as an Async event: work polled on the main thread until it is
// complete, and posted events (with a binary buffer to free after dispatch,
// where there is one). The runner installs the list at start-up
// (AsyncEvent_Install); until then nothing can be queued, and the callers
// see the failure results below.
#pragma once
#include <cstdint>

class Mutex;

// One piece of asynchronous work. The list owns it from AsyncRequest_Start
// on and deletes it after its event (or at shutdown without one).
class AsyncWork {
public:
    virtual ~AsyncWork() = default;
    // Runs on the main thread during each drain of the list until it returns
    // true (complete).
    virtual bool Poll() = 0;
    // Called once after completion: fills *asyncLoad with the map the event
    // reads (it is destroyed after dispatch) and returns the Async sub-type
    // (below 60: no event).
    virtual int32_t Finish(int32_t requestId, int32_t* asyncLoad) = 0;
    // Asked after a Poll that did not complete: true while a reply is
    // arriving, with its announced length (-1: unknown) and the bytes so
    // far; the drain then raises a progress event for the request.
    virtual bool Progress(int32_t* contentLength, int32_t* sizeDownloaded)
    {
        (void)contentLength;
        (void)sizeDownloaded;
        return false;
    }
    // The URL that progress events report (null: none).
    virtual const char* Url() const { return nullptr; }
    // Whether the work is a dialog waiting for the player (its entry is
    // marked as one).
    virtual bool IsDialog() const { return false; }
};

struct AsyncRequestList {
    // Adds the work as a request; its request id.
    int32_t (*start)(AsyncWork* work) = nullptr;
    // Posts a complete request whose event reads the map; the map is freed
    // after dispatch. Any thread.
    void (*post)(int32_t map, int32_t subType) = nullptr;
    // As post, and the binary buffer (a buffer-table index) is destroyed
    // after dispatch.
    void (*postWithBuffer)(int32_t map, int32_t buffer, int32_t subType) = nullptr;
    // The id the next request will take (the counter is not advanced).
    int32_t (*nextId)() = nullptr;
    // Where the list keeps that id, for native code that reads it in place.
    const int32_t* nextIdWord = nullptr;
};

// Installs the list (null: none).
void AsyncRequest_SetList(const AsyncRequestList* list);
// The request id, or -1 (the work is deleted) when no list is installed.
int32_t AsyncRequest_Start(AsyncWork* work);
// False (the map, and the buffer, are destroyed) when no list is installed.
bool AsyncRequest_Post(int32_t map, int32_t subType);
bool AsyncRequest_PostWithBuffer(int32_t map, int32_t buffer, int32_t subType);
// The id the next request will take, without taking it; 0 when no list is
// installed (the first id a list gives).
int32_t AsyncRequest_NextId();
// The list's own counter (the address stays the same for the run), or a
// word holding 0 when no list is installed.
const int32_t* AsyncRequest_NextIdWord();
// The lock of the list ("HttpMutex"), given with the list; null before.
void AsyncRequest_SetMutex(Mutex* mutex);
Mutex* AsyncRequest_Mutex();
