// One HTTP request performed on the calling thread (libcurl): what stands in
// for the system's internet session. The caller's sink receives the final
// response's status and headers (redirects, within http and https, are
// followed and their headers dropped) and the body as it arrives. TLS
// certificates and host names are always verified; "http://" to port 443
// speaks TLS.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct HostHttpRequest {
    const char* url = nullptr;
    const char* method = "GET";
    // "Name: value\r\n" lines sent as they are (null: none).
    const char* headerBlock = nullptr;
    // The body; without one (null) nothing is sent after the headers.
    const uint8_t* body = nullptr;
    int64_t bodyLength = 0;
    // Set from another thread to end the transfer early (a receive failure).
    const std::atomic<bool>* abort = nullptr;
};

class HostHttpSink {
public:
    virtual ~HostHttpSink() = default;
    // The final response's status code and its raw header block (lines
    // ending "\r\n", the status line first), once they are complete.
    virtual void OnResponse(int32_t status, const std::string& headers) = 0;
    // Body bytes; return false to end the transfer (a receive failure).
    // contentLength is the announced length, or -1.
    virtual bool OnBody(const uint8_t* bytes, size_t count, int64_t contentLength) = 0;
};

// The stage a failed request failed in.
enum class HostHttpFailure {
    None,
    Connect,  // no connection (name, refusal, time-out)
    Send,     // TLS, or sending the request
    Receive,  // reading the response
};

struct HostHttpResult {
    HostHttpFailure failure = HostHttpFailure::None;
    std::string message;  // the library's text for the failure
};

HostHttpResult Host_HttpPerform(const HostHttpRequest& request, HostHttpSink& sink);

// The URL the request goes to: an "http://" URL naming port 443 becomes
// "https://". Unparsable URLs come back unchanged.
std::string Host_HttpEffectiveUrl(const char* url);

// Certificates trusted in place of the system's (a PEM file; null: the
// system's again). Tests trust a certificate authority of their own.
void Host_HttpSetTrustFile(const char* path);
