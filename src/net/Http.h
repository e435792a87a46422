// HTTP requests of game code: each request is an entry of the async request
// list, performed by a worker thread of its own (at most HTTP_MAX_WORKERS at
// once; later requests wait and start oldest first as workers finish). The
// list's drain reaps finished workers, reports progress while a reply
// arrives, and on completion fills async_load for the HTTP Async event with
// the reply as text, as a file in the save area, or in a binary buffer.
#pragma once
#include <cstdint>
#include <string>

constexpr int HTTP_MAX_WORKERS = 8;
// The reply buffer a request starts with, and the most an announced length
// makes it reserve before the bytes arrive.
constexpr int64_t HTTP_INITIAL_CAPACITY = 131072;
constexpr int64_t HTTP_MAX_PREALLOCATION = int64_t(1) << 20;

// A request's status.
enum HttpStatus : int32_t {
    HTTP_STATUS_CREATED = 1,
    HTTP_STATUS_RECEIVING = 3,
    HTTP_STATUS_OPEN = 5,
    HTTP_STATUS_OPEN_POST = 6,
    HTTP_STATUS_FINISHED = 7,
    HTTP_STATUS_WAITING_POST = 8,
    HTTP_STATUS_WAITING_GET = 9,
    HTTP_STATUS_WAITING_REQUEST = 10,
};

// What the reply becomes.
enum class HttpReply {
    Text,    // "result" holds the body as text
    File,    // the body is written to a save-area path
    Buffer,  // the body is copied into a binary buffer at its position
};

struct HttpState {
    // Set by every HTTP builtin: failures of requests are then logged as
    // "HttpError:<text>".
    bool used = false;
};
extern HttpState g_HttpState;
// Back to the start state: a run's shutdown calls it, so that the next game
// logs request failures only once it calls an HTTP builtin itself.
void Http_Reset();

// Whether a URL may be requested: it begins "http://" or "https://" (in
// these letters).
bool HTTP_IsRequestUrl(const char* url);

// Starts a request; its id, or -1 when the async list cannot take it.
// filePath names the save-area file of a File reply; buffer the binary
// buffer of a Buffer reply (its use count is raised until the reply is in).
int32_t HTTP_Get(const char* url, HttpReply reply, const char* filePath);
int32_t HTTP_Post(const char* url, const char* body);
// A body of bodyLength bytes (none when body is null).
int32_t HTTP_Request(const char* url, const char* method, const std::string& headerBlock, const uint8_t* body,
                     int64_t bodyLength, HttpReply reply, int32_t buffer);

// A request started for native code (a library's HTTP entries): instead of
// the HTTP Async event, its completion callback runs on the main thread when
// the reply is in and answers the Async sub-type to raise (below 60: none)
// with the map it made; the clean-up callback runs once when the request is
// deleted, whether it completed or not. This is what both callbacks see of
// the request (data and size: the reply's body, valid during the completion).
struct VTHttpRequest {
    int32_t id = -1;
    int32_t httpStatus = 0;  // 0 when no reply came
    const char* url = nullptr;
    const uint8_t* data = nullptr;
    int64_t size = 0;
    void* userData = nullptr;
};
using HttpNativeCompletion = int32_t (*)(VTHttpRequest* request, void* userData, int32_t* asyncLoad);
using HttpNativeCleanup = void (*)(VTHttpRequest* request);
struct HttpNativeCallbacks {
    HttpNativeCompletion completion = nullptr;
    HttpNativeCleanup cleanup = nullptr;
    void* userData = nullptr;
};
// A GET, a form POST of the text, or a request with its method, header lines
// and body (none when body is null). A URL that is not "http://" or
// "https://" is not fetched: the request completes at the next drain without
// a reply. The request id, or -1 when the async list cannot take it (the
// clean-up callback has then run).
int32_t HTTP_GetNative(const char* url, const HttpNativeCallbacks& callbacks);
int32_t HTTP_PostNative(const char* url, const char* body, const HttpNativeCallbacks& callbacks);
int32_t HTTP_RequestNative(const char* url, const char* method, const char* headerBlock, const uint8_t* body,
                           int64_t bodyLength, const HttpNativeCallbacks& callbacks);

// The request header lines of a header map: "<key>: <value>\r\n" per entry
// in the map's order; a "Content-Length" entry lowers *bodyLength (never
// below 0; a negative *bodyLength takes its number) and is written with the
// final length. An id naming no map gives "". False when a name or value
// holds a line break or a name holds ':' (nothing may be sent then).
bool HTTP_BuildRequestHeaders(int32_t map, int64_t* bodyLength, std::string* block);

// Joins finished workers, logs their failures and starts waiting requests in
// their places. The async drain calls it first.
void HTTP_ReapThreads();

// What tests and diagnostics may see of a request still in the list.
struct HttpRequestInfo {
    int32_t status = 0;
    int64_t capacity = 0;  // bytes reserved for the reply
    int64_t received = 0;
};
bool HTTP_GetRequestInfo(int32_t requestId, HttpRequestInfo* info);
// Workers running now.
int32_t HTTP_RunningWorkers();
