// The portal's server for the game tests: one on 127.0.0.1 for the whole
// process, because the game reads its origin setting once per process (every
// run of the game in a test binary points at it). It answers each request
// with what the test chooses (200 and an empty object until then) and keeps
// what it was sent; a test resets it first. Also here: the async drain
// pumped until a condition holds.
#pragma once
#include "support/LoopbackHttp.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The runner's drain of the async list.
void AsyncEvent_ProcessQueue();

namespace kiln::test {

struct PortalRequest {
    std::string url, method, body;
    std::map<std::string, std::string> headers;
};

// The portal's server: answers each request with what the test chooses
// (200 and an empty object until then) and keeps what it was sent.
class PortalServer {
public:
    using Replier = std::function<testsupport::HttpReplyPlan(const PortalRequest&)>;

    PortalServer()
        : m_server([this](const testsupport::HttpRequestSeen& seen) {
              Replier replier;
              {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  replier = m_replier;
              }
              return replier ? replier(Convert(seen)) : testsupport::Reply(200, "{}");
          })
    {
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(m_server.Port()); }
    void SetReplier(Replier replier)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replier = std::move(replier);
    }
    // Forgets the requests and the test's replies.
    void Reset()
    {
        SetReplier(nullptr);
        m_server.ClearRequests();
    }
    // The requests so far, once at least n arrived (bounded wait).
    std::vector<PortalRequest> Requests(size_t n = 0)
    {
        if (n > 0) m_server.WaitForRequests(n);
        std::vector<PortalRequest> requests;
        for (const testsupport::HttpRequestSeen& seen : m_server.Requests())
            requests.push_back(Convert(seen));
        return requests;
    }

private:
    PortalRequest Convert(const testsupport::HttpRequestSeen& seen) const
    {
        PortalRequest request{Origin() + seen.target, seen.method, seen.body, {}};
        for (const auto& [name, value] : seen.headers)
            request.headers[name] = value;
        return request;
    }

    std::mutex m_mutex;
    Replier m_replier;
    testsupport::LoopbackHttpServer m_server;
};

// Drains the async list until the condition holds (bounded); whether it did.
inline bool PumpUntil(const std::function<bool()>& done, int millis = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        AsyncEvent_ProcessQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline PortalServer& SharedPortalServer()
{
    static PortalServer server;
    return server;
}

}  // namespace kiln::test
