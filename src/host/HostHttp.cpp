/*
 * Runs one HTTP request through libcurl's easy interface and streams the response to a caller's
 * sink. Host_HttpPerform builds a Transfer record that the header, write and progress callbacks
 * share. Headers accumulate until the first body piece or the end of the transfer hands status and
 * headers to the sink through Respond. Body pieces then go to the sink, which can stop the
 * transfer, and the progress callback polls the caller's abort flag. Global setup runs once, the
 * CA file path is read under a mutex, and failures are sorted into connect, send and receive
 * stages.
 */
#include "host/HostHttp.h"
#include "host/HostStates.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// The once flag guards curl_global_init; the mutex guards trustFile between its setter and the
// requests that copy it.
struct HostHttpState {
    std::once_flag globalInit;
    std::mutex trustMutex;
    std::string trustFile;
};
HostHttpState s_state;
KILN_STATE_TYPE(HostHttpState, globalInit, trustMutex, trustFile)

struct Transfer {
    HostHttpSink* sink;
    const std::atomic<bool>* abort;
    CURL* curl;
    std::string headers;  // the response being read
    bool responded = false;
    bool stopped = false;  // the sink ended the transfer
};

void Respond(Transfer& t)
{
    // The sink hears OnResponse at most once per request, from whichever comes first: the first
    // body piece or the end of the transfer.
    if (t.responded) return;
    t.responded = true;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    t.sink->OnResponse(static_cast<int32_t>(status), t.headers);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // A status line starts a new response (a redirect's, an interim one's):
    // only the final response's headers are kept.
    if (n >= 5 && std::strncmp(data, "HTTP/", 5) == 0) t.headers.clear();
    t.headers.append(data, n);
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    Respond(t);
    curl_off_t length = -1;
    // The announced body length, or -1 when it is unknown, goes with every piece.
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    if (!t.sink->OnBody(reinterpret_cast<const uint8_t*>(data), n, static_cast<int64_t>(length))) {
        t.stopped = true;
        // This makes libcurl end the transfer with a write error, which Stage reports as Receive
        // because Respond has already run.
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer; it is only called because NOPROGRESS is
    // cleared below.
    return t.abort != nullptr && t.abort->load(std::memory_order_relaxed) ? 1 : 0;
}

// Lookup and connection errors count as Connect, and TLS and send errors as Send; any other error
// is Receive once headers arrived and Send before, so a timeout before any header is a Send
// failure.
HostHttpFailure Stage(CURLcode code, bool responded)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HostHttpFailure::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
        return HostHttpFailure::Send;
    default:
        return responded ? HostHttpFailure::Receive : HostHttpFailure::Send;
    }
}

}  // namespace

std::string Host_HttpEffectiveUrl(const char* url)
{
    std::string effective = url != nullptr ? url : "";
    CURLU* parts = curl_url();
    if (parts == nullptr) return effective;
    char* scheme = nullptr;
    char* port = nullptr;
    // Only an http URL with an explicit port 443 gets the https scheme; anything else, unparsable
    // text included, comes back unchanged.
    if (curl_url_set(parts, CURLUPART_URL, effective.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::strcmp(scheme, "http") == 0 &&
        std::strcmp(port, "443") == 0) {
        char* rewritten = nullptr;
        if (curl_url_set(parts, CURLUPART_SCHEME, "https", 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_URL, &rewritten, 0) == CURLUE_OK)
            effective = rewritten;
        curl_free(rewritten);
    }
    curl_free(scheme);
    curl_free(port);
    curl_url_cleanup(parts);
    return effective;
}

void Host_HttpSetTrustFile(const char* path)
{
    std::lock_guard<std::mutex> lock(s_state.trustMutex);
    s_state.trustFile = path != nullptr ? path : "";
}

HostHttpResult Host_HttpPerform(const HostHttpRequest& request, HostHttpSink& sink)
{
    // Runs once, before the first easy handle is made, whichever thread calls first.
    std::call_once(s_state.globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HostHttpResult result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.failure = HostHttpFailure::Connect;
        result.message = "the HTTP library could not start a request";
        return result;
    }
    Transfer t{&sink, request.abort, curl, {}, false, false};
    const std::string url = Host_HttpEffectiveUrl(request.url);
    std::string trust;
    {
        // Copied under the lock, so the CAINFO option below reads a string this request owns.
        std::lock_guard<std::mutex> lock(s_state.trustMutex);
        trust = s_state.trustFile;
    }
    // libcurl writes its detailed message here on failure; the buffer must outlive
    // curl_easy_perform.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals, which lets requests run on threads other than the main
    // one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kiln HTTP");
    // Only http and https are allowed, for the first URL and for each of up to 20 redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty path keeps libcurl's default CA bundle.
    if (!trust.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trust.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const char* method = request.method != nullptr ? request.method : "GET";
    // A body makes the request a POST of exactly bodyLength bytes, zero included; another method
    // name then replaces POST while the body is still sent.
    if (request.body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body);
        if (std::strcmp(method, "POST") != 0) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    } else if (std::strcmp(method, "GET") == 0) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (std::strcmp(method, "HEAD") == 0) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }

    // The caller's lines, and no "Expect: 100-continue" wait before a body.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (request.headerBlock != nullptr) {
        const char* line = request.headerBlock;
        // The block is split at CRLF, blank lines are skipped, and a last line without CRLF is
        // still taken; "A: 1\r\n\r\nB: 2" yields two headers.
        while (*line != '\0') {
            const char* end = std::strstr(line, "\r\n");
            const size_t length = end != nullptr ? size_t(end - line) : std::strlen(line);
            if (length > 0) {
                curl_slist* grown = curl_slist_append(headers, std::string(line, length).c_str());
                // A failed append keeps the list built so far, so only that line is lost.
                if (grown != nullptr) headers = grown;
            }
            line += length + (end != nullptr ? 2 : 0);
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    // A response whose headers arrived counts as received, even when its
    // body then failed.
    const bool received = t.responded || !t.headers.empty();
    // Reports the response when only headers came: a HEAD, an empty body, or a body that failed.
    if (received) Respond(t);
    if (code != CURLE_OK) {
        result.failure = Stage(code, received);
        // libcurl's detailed message is preferred, with the generic text for the code as the
        // fallback.
        result.message = error[0] != '\0' ? error : curl_easy_strerror(code);
    }
    // The header list is freed only after perform, since libcurl uses it during the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

void HostHttp_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
