// An async request list for tests that drive requests themselves: started
// work is held, in order with its request id, until the test polls and
// finishes it; posted events are dropped.
#pragma once
#include "data/AsyncRequest.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

struct HeldAsyncList {
    static inline std::vector<std::pair<int32_t, AsyncWork*>> works;
    static inline int32_t next = 0;
    static int32_t Start(AsyncWork* work)
    {
        works.push_back({next, work});
        return next++;
    }
    static void Post(int32_t, int32_t) {}
    static void PostWithBuffer(int32_t, int32_t, int32_t) {}
    static int32_t NextId() { return next; }
    static constexpr AsyncRequestList kList = {Start, Post, PostWithBuffer, NextId};
};

}  // namespace testsupport
