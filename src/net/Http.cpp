/*
 * Runs the game's and native code's HTTP requests, each as an HttpWork that is both an entry of
 * the async request list and the sink its worker thread fills. Launch hands the work to the list,
 * then either starts a worker or queues it while HTTP_MAX_WORKERS are busy. HTTP_ReapThreads joins
 * finished workers and starts queued ones oldest first. The list polls each entry, and once it is
 * finished, Finish builds async_load or calls the native completion. The three module lists are
 * touched only on the main thread; the worker and the main thread share only the atomics, plus the
 * reply fields published through m_done.
 */
#include "net/Http.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "data/AsyncRequest.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "host/HostHttp.h"
#include "host/HostThread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

HttpState g_HttpState;

namespace {

// The Async sub-type that Finish answers for a game request's reply; native requests answer
// whatever their completion callback returns.
constexpr int32_t kHttpAsyncEvent = 62;
// The largest reply kept: sizes reach game code as 32-bit numbers.
constexpr int64_t kMaxReply = INT32_MAX - 1;

enum class Verb { Get, Post, Request };

// Names the stage that failed for the "HttpError" log line; any failure other than connect or send
// is reported as the read stage.
const char* OperationName(HostHttpFailure failure)
{
    switch (failure) {
    case HostHttpFailure::Connect:
        return "InternetConnect";
    case HostHttpFailure::Send:
        return "HttpSendRequest";
    default:
        return "InternetReadFile";
    }
}

class HttpWork;

// running never holds more than HTTP_MAX_WORKERS entries, because Launch and HTTP_ReapThreads
// start a worker only below that count. live holds every HttpWork from its constructor to its
// destructor, so FindWork can look requests up by id.
struct HttpFileState {
    // Main thread only: the workers running and the requests waiting, oldest first.
    std::vector<HttpWork*> running;
    std::deque<HttpWork*> waiting;
    std::vector<HttpWork*> live;  // every request the list holds
};
HttpFileState s_state;
KILN_STATE_TYPE(HttpFileState, running, waiting, live)

void* WorkerMain(void* arg);

// One request: the list's entry, and what its worker fills in. The worker
// writes the reply fields and then sets m_done (release); the main thread
// reads them only after it has seen m_done and joined the worker. Progress
// reads only the atomics.
class HttpWork : public AsyncWork, private HostHttpSink {
public:
    // The id is still -1 here; Launch sets it once the async list has accepted the request.
    HttpWork(Verb verb, const char* url, HttpReply reply) : m_verb(verb), m_reply(reply), m_url(url)
    {
        s_state.live.push_back(this);
    }
    // The abort flag is raised before the join so that a transfer still in progress stops instead
    // of being waited out.
    ~HttpWork() override
    {
        // The list lets go of a request that is still running only at
        // shutdown: end the transfer and wait for the worker.
        m_abort.store(true);
        if (m_thread != nullptr) Host_JoinThread(m_thread);
        // The clean-up callback sees the reply fields only if the worker had finished, because
        // View checks m_done.
        if (m_native.cleanup != nullptr) {
            VTHttpRequest view = View();
            m_native.cleanup(&view);
        }
        s_state.running.erase(std::remove(s_state.running.begin(), s_state.running.end(), this), s_state.running.end());
        s_state.waiting.erase(std::remove(s_state.waiting.begin(), s_state.waiting.end(), this), s_state.waiting.end());
        s_state.live.erase(std::remove(s_state.live.begin(), s_state.live.end(), this), s_state.live.end());
        std::free(m_data);
        // Game code may already have destroyed the headers map, so it is destroyed only if the id
        // still names a map.
        if (m_headersMap >= 0) {
            DsLock lock;
            if (DsMap_Get(m_headersMap) != nullptr) DsMap_Destroy(m_headersMap);
        }
        // Finish releases the buffer itself, so the use count is lowered here only for a Buffer
        // request that never finished.
        if (m_reply == HttpReply::Buffer && !m_finished) ReleaseBuffer(false);
    }
    HttpWork(const HttpWork&) = delete;
    HttpWork& operator=(const HttpWork&) = delete;

    std::string m_method = "GET";
    std::string m_headerBlock;
    std::vector<uint8_t> m_body;
    bool m_hasBody = false;
    std::string m_path;   // File replies
    int32_t m_buffer = -1;  // Buffer replies
    int32_t m_id = -1;
    // Read by the main thread for Poll, Progress and Info while the worker advances it.
    std::atomic<int32_t> m_status{HTTP_STATUS_CREATED};
    HttpNativeCallbacks m_native;  // a request of native code: its callbacks instead of the event
    bool m_unfetchable = false;    // never fetched: completes without a reply

    // What native callbacks see: the reply once the worker is done with it.
    VTHttpRequest View() const
    {
        VTHttpRequest view;
        view.id = m_id;
        view.url = m_url.c_str();
        view.userData = m_native.userData;
        // A request that never started, or whose worker is still running, shows no reply. Without
        // any response, httpStatus is 0 rather than the default 200.
        if (!m_unstarted && m_done.load(std::memory_order_acquire)) {
            view.httpStatus = m_sawResponse ? m_httpStatus : 0;
            view.data = m_data;
            view.size = m_received.load();
        }
        return view;
    }

    // FINISHED is stored only by Reap after the join, so the list never completes a request whose
    // worker is still alive. An unstarted request completes at the first poll.
    bool Poll() override { return m_status.load(std::memory_order_acquire) == HTTP_STATUS_FINISHED || m_unstarted; }

    bool Progress(int32_t* contentLength, int32_t* sizeDownloaded) override
    {
        // The content length is clamped into the 32-bit range, and -1 means it was not announced.
        // For example, an announced 5,000,000,000 bytes is shown as 2147483647.
        if (m_status.load(std::memory_order_acquire) != HTTP_STATUS_RECEIVING) return false;
        *contentLength = static_cast<int32_t>(std::clamp<int64_t>(m_contentLength.load(), -1, INT32_MAX));
        *sizeDownloaded = static_cast<int32_t>(m_received.load());
        return true;
    }

    const char* Url() const override { return m_url.c_str(); }

    int32_t Finish(int32_t requestId, int32_t* asyncLoad) override;

    void Info(HttpRequestInfo* info) const
    {
        info->status = m_status.load();
        info->capacity = m_capacityShown.load();
        info->received = m_received.load();
    }

    // Starts the worker; false when it could not be made (the request then
    // ends without an event).
    bool StartWorker()
    {
        // Resets the waiting status that Launch may have set, so a queued request reads as created
        // once its worker starts.
        m_status.store(HTTP_STATUS_CREATED);
        int32_t error = 0;
        m_thread = Host_StartThread(WorkerMain, this, nullptr, HostThreadPriority::Default, &error);
        if (m_thread == nullptr) {
            g_DebugConsole->Output("Create Http Thread: error %d\n", error);
            // The request is not added to running, so HTTP_ReapThreads never joins a null thread,
            // and m_unstarted lets Poll complete it.
            m_unstarted = true;
            return false;
        }
        s_state.running.push_back(this);
        return true;
    }

    int32_t WaitingStatus() const
    {
        switch (m_verb) {
        case Verb::Get:
            return HTTP_STATUS_WAITING_GET;
        case Verb::Post:
            return HTTP_STATUS_WAITING_POST;
        default:
            return HTTP_STATUS_WAITING_REQUEST;
        }
    }

    bool WorkerDone() const { return m_done.load(std::memory_order_acquire); }
    // Completes at the next drain without a transfer.
    void MarkUnstarted() { m_unstarted = true; }

    // After the worker ended: joins it and logs its failure.
    void Reap()
    {
        Host_JoinThread(m_thread);
        m_thread = nullptr;
        if (!m_error.empty() && g_HttpState.used) g_DebugConsole->Output("HttpError:%s\n", m_error.c_str());
        m_status.store(HTTP_STATUS_FINISHED, std::memory_order_release);
    }

    // The worker's whole run.
    void Perform()
    {
        // The request is open once the worker has it.
        if (m_verb != Verb::Request || m_method == "GET")
            m_status.store(HTTP_STATUS_OPEN, std::memory_order_release);
        else if (m_method == "POST")
            m_status.store(HTTP_STATUS_OPEN_POST, std::memory_order_release);
        HostHttpRequest request;
        request.url = m_url.c_str();
        request.method = m_method.c_str();
        request.headerBlock = m_headerBlock.empty() ? nullptr : m_headerBlock.c_str();
        // An empty body still passes a non-null pointer with length 0, which stays distinct from
        // the null pointer used for no body.
        static const uint8_t kNoBytes[1] = {0};
        request.body = m_hasBody ? (m_body.empty() ? kNoBytes : m_body.data()) : nullptr;
        request.bodyLength = int64_t(m_body.size());
        // The destructor stores true here to stop the transfer.
        request.abort = &m_abort;
        const HostHttpResult result = Host_HttpPerform(request, *this);
        if (result.failure != HostHttpFailure::None)
            m_error = std::string(OperationName(result.failure)) + ": " + result.message + "\n";
        // Stored last with release, so the reply fields and m_error written above are visible to
        // the main thread once it sees m_done.
        m_done.store(true, std::memory_order_release);
    }

private:
    void OnResponse(int32_t status, const std::string& headers) override
    {
        // A non-positive status keeps the default 200.
        if (status > 0) m_httpStatus = status;
        m_sawResponse = true;
        m_responseHeaders = headers;
    }

    bool OnBody(const uint8_t* bytes, size_t count, int64_t contentLength) override
    {
        // The first chunk sets the starting capacity. An unknown length (-1) gives 131072. An
        // announced 500,000 gives 500,001. An announced 5,000,000 is capped at 1,048,576.
        if (m_data == nullptr) {
            // The announced length reserves room up to a limit; the rest
            // grows as the bytes arrive.
            int64_t capacity = HTTP_INITIAL_CAPACITY;
            if (contentLength >= capacity) capacity = std::min(contentLength + 1, HTTP_MAX_PREALLOCATION);
            if (!Reserve(capacity)) return false;
            m_contentLength.store(contentLength);
        }
        const int64_t received = m_received.load(std::memory_order_relaxed);
        // Returning false refuses the bytes once the reply would pass kMaxReply.
        if (received + int64_t(count) > kMaxReply) return false;
        if (m_capacity - received < int64_t(count)) {
            // The capacity grows by half, or by just enough if the chunk needs more. With capacity
            // 131072, 130000 bytes received and a 16384-byte chunk, it grows to 196608.
            const int64_t grown = std::max(m_capacity + m_capacity / 2, received + int64_t(count));
            if (!Reserve(std::min(grown, kMaxReply))) return false;
        }
        std::memcpy(m_data + received, bytes, count);
        // A relaxed store is enough for Progress. The main thread reads the bytes themselves only
        // after m_done's release.
        m_received.store(received + int64_t(count), std::memory_order_relaxed);
        m_status.store(HTTP_STATUS_RECEIVING, std::memory_order_release);
        return true;
    }

    bool Reserve(int64_t capacity)
    {
        auto* grown = static_cast<uint8_t*>(std::realloc(m_data, size_t(capacity)));
        if (grown == nullptr) return false;
        // Only the newly added bytes are filled with 0xFF; bytes already received are kept by
        // realloc.
        std::memset(grown + m_capacity, 0xFF, size_t(capacity - m_capacity));
        m_data = grown;
        m_capacity = capacity;
        // An atomic copy of the capacity, so Info can read it from the main thread.
        m_capacityShown.store(capacity);
        return true;
    }

    // The response headers as a map (the first of repeated names wins).
    int32_t MakeHeadersMap() const
    {
        auto* map = new CDS_Map();
        size_t at = 0;
        // Splits the headers on CRLF. Lines without ": ", such as the status line or a trailing
        // empty line, are skipped.
        while (at < m_responseHeaders.size()) {
            size_t end = m_responseHeaders.find("\r\n", at);
            if (end == std::string::npos) end = m_responseHeaders.size();
            const std::string line = m_responseHeaders.substr(at, end - at);
            at = end + 2;
            const size_t colon = line.find(": ");
            if (colon == std::string::npos) continue;
            RValue key = RValue_Undefined(), value = RValue_Undefined();
            RValue_SetStringNoFree(&key, line.substr(0, colon).c_str());
            RValue_SetStringNoFree(&value, line.substr(colon + 2).c_str());
            map->Add(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
        }
        // Returns the new map's id; Finish stores it in m_headersMap, and the destructor destroys
        // the map if it still exists.
        return DS_AddMap(map);
    }

    void ReleaseBuffer(bool report)
    {
        IBuffer* buffer = Buffer_Get(m_buffer);
        if (buffer == nullptr) return;
        // The count never stays below zero; the underflow is logged only when report is set.
        if (--buffer->m_useCount < 0) {
            if (report) g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
            buffer->m_useCount = 0;
        }
    }

    Verb m_verb;
    HttpReply m_reply;
    std::string m_url;
    HostThread* m_thread = nullptr;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_abort{false};
    bool m_unstarted = false;
    bool m_finished = false;
    int32_t m_headersMap = -1;

    // Written by the worker.
    uint8_t* m_data = nullptr;
    int64_t m_capacity = 0;
    std::atomic<int64_t> m_capacityShown{0};
    std::atomic<int64_t> m_received{0};
    std::atomic<int64_t> m_contentLength{-1};
    int32_t m_httpStatus = 200;
    bool m_sawResponse = false;
    std::string m_responseHeaders;
    std::string m_error;
};

void* WorkerMain(void* arg)
{
    static_cast<HttpWork*>(arg)->Perform();
    return nullptr;
}

int32_t HttpWork::Finish(int32_t requestId, int32_t* asyncLoad)
{
    // Set first so the destructor does not release the buffer a second time.
    m_finished = true;
    // Either callback marks a native request. Without a completion callback it raises no event
    // (0), and the cleanup runs later from the destructor.
    if (m_native.completion != nullptr || m_native.cleanup != nullptr) {
        if (m_native.completion == nullptr) return 0;
        VTHttpRequest view = View();
        // The view shows the id the list passes in, not m_id.
        view.id = requestId;
        return m_native.completion(&view, m_native.userData, asyncLoad);
    }
    // A request that was never fetched raises no event; a Buffer request gives back the use count
    // raised when it started.
    if (m_unstarted) {
        if (m_reply == HttpReply::Buffer) ReleaseBuffer(true);
        return 0;
    }
    const int64_t received = m_received.load();
    // "status" is 0 when any bytes arrived and -1 otherwise, whatever the HTTP status code was.
    const double status = received > 0 ? 0.0 : -1.0;
    m_headersMap = MakeHeadersMap();
    const char* none = nullptr;
    switch (m_reply) {
    case HttpReply::Text: {
        const std::string text(m_data != nullptr ? reinterpret_cast<const char*>(m_data) : "", size_t(received));
        *asyncLoad = DsMap_CreateFromPairs(6, "id", double(requestId), none, "url", 0.0, m_url.c_str(), "result",
                                           0.0, text.c_str(), "http_status", double(m_httpStatus), none,
                                           "response_headers", double(m_headersMap), none, "status", status, none);
        break;
    }
    case HttpReply::File: {
        // For File replies "status" reports whether the save file was written, not whether bytes
        // arrived.
        const bool written = LoadSave_WriteSaveFile(m_path.c_str(), m_data, size_t(received));
        *asyncLoad = DsMap_CreateFromPairs(6, "id", double(requestId), none, "url", 0.0, m_url.c_str(), "result",
                                           0.0, m_path.c_str(), "http_status", double(m_httpStatus), none,
                                           "response_headers", double(m_headersMap), none, "status",
                                           written ? 0.0 : -1.0, none);
        break;
    }
    case HttpReply::Buffer: {
        double position = -1;
        // The body is copied at the buffer's current position, and the position moves to the end
        // of the copy. "result" is the final position, or -1 when the buffer no longer exists.
        if (IBuffer* buffer = Buffer_Get(m_buffer)) {
            if (received > 0) {
                const int32_t end = Buffer_CopyMemory(buffer, m_data, int32_t(received), 0, int32_t(received),
                                                      buffer->Position(), true, false, false);
                if (end >= 0) buffer->SetPosition(end);
            }
            position = buffer->Position();
        }
        // Gives back the use count that http_request raised before starting a Buffer request.
        ReleaseBuffer(true);
        *asyncLoad = DsMap_CreateFromPairs(
            8, "id", double(requestId), none, "url", 0.0, m_url.c_str(), "result", position, none, "http_status",
            double(m_httpStatus), none, "response_headers", double(m_headersMap), none, "contentLength",
            double(received), none, "sizeDownloaded", double(received), none, "status", status, none);
        break;
    }
    }
    return kHttpAsyncEvent;
}

HttpWork* FindWork(int32_t id)
{
    for (HttpWork* w : s_state.live)
        if (w->m_id == id) return w;
    return nullptr;
}

// Hands the request to the list, then to a worker or the waiting line.
int32_t Launch(HttpWork* work)
{
    // If the list refuses the request it has already deleted it, so work must not be touched after
    // a negative id.
    const int32_t id = AsyncRequest_Start(work);
    if (id < 0) return -1;  // the list deleted the request
    work->m_id = id;
    // No worker is started; Poll completes the request at the next drain.
    if (work->m_unfetchable) {
        work->MarkUnstarted();
        return id;
    }
    if (int32_t(s_state.running.size()) < HTTP_MAX_WORKERS) {
        work->StartWorker();
    } else {
        // Queued requests show which kind of request they are until a worker frees up.
        work->m_status.store(work->WaitingStatus());
        s_state.waiting.push_back(work);
    }
    return id;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A form POST of the text (none for null).
void MakeFormPost(HttpWork* work, const char* body)
{
    work->m_method = "POST";
    work->m_headerBlock = "Content-Type: application/x-www-form-urlencoded\r\n";
    const size_t length = body != nullptr ? std::strlen(body) : 0;
    // A null body still sets m_hasBody, so an empty form body is sent rather than none.
    work->m_body.assign(body, body + length);
    work->m_hasBody = true;
}

HttpWork* NativeWork(Verb verb, const char* url, const HttpNativeCallbacks& callbacks)
{
    // A null URL becomes "" and is then unfetchable. The Text reply is never used, because Finish
    // takes the native path for these requests.
    auto* work = new HttpWork(verb, url != nullptr ? url : "", HttpReply::Text);
    work->m_native = callbacks;
    // Only the web schemes: a library's URL never reaches other protocols
    // of the transfer layer (files, mail).
    work->m_unfetchable = !HTTP_IsRequestUrl(url);
    return work;
}

// A body of length bytes; none when body is null.
void SetBody(HttpWork* work, const uint8_t* body, int64_t length)
{
    if (body == nullptr) return;
    // A negative length gives an empty body that is still sent.
    work->m_body.assign(body, body + std::max<int64_t>(length, 0));
    work->m_hasBody = true;
}

}  // namespace

bool HTTP_IsRequestUrl(const char* url)
{
    // The prefix check is case-sensitive.
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

int32_t HTTP_Get(const char* url, HttpReply reply, const char* filePath)
{
    auto* work = new HttpWork(Verb::Get, url, reply);
    if (filePath != nullptr) work->m_path = filePath;
    return Launch(work);
}

int32_t HTTP_Post(const char* url, const char* body)
{
    auto* work = new HttpWork(Verb::Post, url, HttpReply::Text);
    MakeFormPost(work, body);
    return Launch(work);
}

int32_t HTTP_Request(const char* url, const char* method, const std::string& headerBlock, const uint8_t* body,
                     int64_t bodyLength, HttpReply reply, int32_t buffer)
{
    auto* work = new HttpWork(Verb::Request, url, reply);
    // Unlike the native request, a null method becomes "" here, not "GET".
    work->m_method = method != nullptr ? method : "";
    work->m_headerBlock = headerBlock;
    SetBody(work, body, bodyLength);
    work->m_buffer = buffer;
    return Launch(work);
}

int32_t HTTP_GetNative(const char* url, const HttpNativeCallbacks& callbacks)
{
    return Launch(NativeWork(Verb::Get, url, callbacks));
}

int32_t HTTP_PostNative(const char* url, const char* body, const HttpNativeCallbacks& callbacks)
{
    HttpWork* work = NativeWork(Verb::Post, url, callbacks);
    MakeFormPost(work, body);
    return Launch(work);
}

int32_t HTTP_RequestNative(const char* url, const char* method, const char* headerBlock, const uint8_t* body,
                           int64_t bodyLength, const HttpNativeCallbacks& callbacks)
{
    HttpWork* work = NativeWork(Verb::Request, url, callbacks);
    work->m_method = method != nullptr && *method != '\0' ? method : "GET";
    if (headerBlock != nullptr) work->m_headerBlock = headerBlock;
    SetBody(work, body, bodyLength);
    return Launch(work);
}

bool HTTP_BuildRequestHeaders(int32_t mapId, int64_t* bodyLength, std::string* block)
{
    block->clear();
    // The lock is held for the whole walk, so the map cannot change while its entries are
    // converted.
    DsLock lock;
    const CDS_Map* map = g_DsPoolState.maps.Get(mapId);
    if (map == nullptr) return true;
    struct Line {
        std::string key, value;
        bool contentLength;
    };
    std::vector<Line> lines;
    bool refused = false;
    map->ForEach([&](const DsMapPair& pair) {
        ValueText key, value;
        key.Append(&pair.key);
        value.Append(&pair.value);
        Line line{key.c_str(), value.c_str(), false};
        // A bad entry marks the map as refused, but the walk continues; nothing is built from a
        // refused map.
        if (HasLineBreak(line.key) || HasLineBreak(line.value) || line.key.find(':') != std::string::npos)
            refused = true;
        // Only a string key spelled exactly "Content-Length" counts. With a 100-byte body and a
        // value of 40, *bodyLength becomes 40. A value of "abc" parses as 0, and a body length of
        // -1 (no body) takes the value as it is.
        if ((pair.key.kind & KIND_MASK) == KIND_STRING && line.key == "Content-Length") {
            line.contentLength = true;
            const int64_t announced = std::max<int64_t>(std::atoll(line.value.c_str()), 0);
            if (*bodyLength < 0 || announced < *bodyLength) *bodyLength = announced;
        }
        lines.push_back(std::move(line));
    });
    // No partial block is returned when an entry is refused.
    if (refused) {
        block->clear();
        return false;
    }
    for (const Line& line : lines) {
        block->append(line.key);
        block->append(": ");
        // The Content-Length line is written with the final body length. A value of 500 with a
        // 100-byte body is written as 100.
        block->append(line.contentLength ? std::to_string(*bodyLength) : line.value);
        block->append("\r\n");
    }
    return true;
}

void HTTP_ReapThreads()
{
    // A finished entry is replaced by the last one, and i is not advanced, so the moved entry is
    // checked next; order in running does not matter.
    for (size_t i = 0; i < s_state.running.size();) {
        HttpWork* work = s_state.running[i];
        if (!work->WorkerDone()) {
            ++i;
            continue;
        }
        work->Reap();
        s_state.running[i] = s_state.running.back();
        s_state.running.pop_back();
    }
    // Fills the freed slots from the front of the queue, so waiting requests start oldest first.
    while (int32_t(s_state.running.size()) < HTTP_MAX_WORKERS && !s_state.waiting.empty()) {
        HttpWork* next = s_state.waiting.front();
        s_state.waiting.pop_front();
        next->StartWorker();
    }
}

bool HTTP_GetRequestInfo(int32_t requestId, HttpRequestInfo* info)
{
    const HttpWork* work = FindWork(requestId);
    if (work == nullptr) return false;
    work->Info(info);
    return true;
}

int32_t HTTP_RunningWorkers() { return int32_t(s_state.running.size()); }

// Only the logging flag is reset; the request lists are left as they are.
void Http_Reset() { g_HttpState = HttpState{}; }

KILN_STATE_TYPE(HttpState, used)

void Http_WriteState(StateFields& out)
{
    out.Add("g_HttpState", g_HttpState);
    // The module lists are written with the module states under an empty name.
    out.Add("", s_state);
}
