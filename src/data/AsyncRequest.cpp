/*
 * Forwards asynchronous requests to the list the runner installs, and keeps that list and its
 * mutex in file state. AsyncRequest_WriteState adds the whole state to a StateFields under an
 * empty name. Each forwarder first checks that the list and the entry it needs are present. If
 * either is missing, it disposes of what the caller handed over (the work, the map, the buffer)
 * and returns the failure value.
 */
#include "data/AsyncRequest.h"

#include "core/ModuleStates.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"

namespace {

struct AsyncRequestState {
    const AsyncRequestList* list = nullptr;
    Mutex* mutex = nullptr;
};
AsyncRequestState s_state;
KILN_STATE_TYPE(AsyncRequestState, list, mutex)

void DropMap(int32_t map)
{
    // The map is destroyed under the data-structure lock, and only when the index still names a
    // live map, so a stale index is ignored.
    DsLock lock;
    if (DsMap_Get(map) != nullptr) DsMap_Destroy(map);
}

}  // namespace

void AsyncRequest_SetList(const AsyncRequestList* list) { s_state.list = list; }

int32_t AsyncRequest_Start(AsyncWork* work)
{
    if (s_state.list == nullptr || s_state.list->start == nullptr) {
        delete work;
        return -1;
    }
    return s_state.list->start(work);
}

bool AsyncRequest_Post(int32_t map, int32_t subType)
{
    if (s_state.list == nullptr || s_state.list->post == nullptr) {
        DropMap(map);
        return false;
    }
    s_state.list->post(map, subType);
    return true;
}

bool AsyncRequest_PostWithBuffer(int32_t map, int32_t buffer, int32_t subType)
{
    if (s_state.list == nullptr || s_state.list->postWithBuffer == nullptr) {
        DropMap(map);
        Buffer_Destroy(buffer);
        return false;
    }
    s_state.list->postWithBuffer(map, buffer, subType);
    return true;
}

int32_t AsyncRequest_NextId()
{
    if (s_state.list == nullptr || s_state.list->nextId == nullptr) return 0;
    return s_state.list->nextId();
}

const int32_t* AsyncRequest_NextIdWord()
{
    // A static word, so the returned address stays valid for the whole run even while no list is
    // installed.
    static const int32_t kNoList = 0;
    if (s_state.list == nullptr || s_state.list->nextIdWord == nullptr) return &kNoList;
    return s_state.list->nextIdWord;
}

void AsyncRequest_SetMutex(Mutex* mutex) { s_state.mutex = mutex; }

Mutex* AsyncRequest_Mutex() { return s_state.mutex; }

void AsyncRequest_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
