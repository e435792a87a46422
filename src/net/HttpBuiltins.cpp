// The HTTP builtins: each checks its arguments and starts a request through
// Http.h. The request's id is the result; -1 when nothing was started.
#include "net/HttpBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/FileSandbox.h"
#include "net/Http.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Every request builtin: the flag, the preset result and the URL check.
const char* RequestUrl(RValue& result, const BuiltinArgs& a)
{
    g_HttpState.used = true;
    Result_SetReal(result, -1.0);
    const char* url = a.Text(0);
    return HTTP_IsRequestUrl(url) ? url : nullptr;
}

KILN_BUILTIN(http_get)
{
    BuiltinArgs a(argc, args, 1);
    const char* url = RequestUrl(result, a);
    if (url == nullptr) return;
    Result_SetReal(result, HTTP_Get(url, HttpReply::Text, nullptr));
}

KILN_BUILTIN(http_get_file)
{
    BuiltinArgs a(argc, args, 2);
    const char* url = RequestUrl(result, a);
    if (url == nullptr) return;
    std::string path;
    if (LoadSave_GetSavePath(path, a.Text(1)) != 0 || path.empty()) return;
    File_CreateDirectoryForPath(path.c_str());
    Result_SetReal(result, HTTP_Get(url, HttpReply::File, path.c_str()));
}

KILN_BUILTIN(http_post_string)
{
    BuiltinArgs a(argc, args, 2);
    const char* url = RequestUrl(result, a);
    if (url == nullptr) return;
    Result_SetReal(result, HTTP_Post(url, a.Text(1)));
}

KILN_BUILTIN(http_request)
{
    BuiltinArgs a(argc, args, 4);
    const char* url = RequestUrl(result, a);
    // The body: a string with a text, else a binary buffer by index.
    const RValue* body = a.Value(3);
    const bool textBody = body->Kind() == KIND_STRING && body->str != nullptr && body->str->text != nullptr;
    // Held while the headers and the method are converted (game code may run).
    BufferHold buffer;
    int32_t bufferIndex = -1;
    int64_t bodyLength = -1;
    if (textBody) {
        bodyLength = int64_t(std::strlen(body->str->text));
    } else {
        bufferIndex = a.Int(3);
        buffer.Hold(Buffer_Get(bufferIndex));
        if (buffer && buffer->UsedSize() != 0) bodyLength = buffer->UsedSize();
    }
    std::string headers;
    if (!HTTP_BuildRequestHeaders(a.Int(2), &bodyLength, &headers)) {
        // Line breaks would let the map write headers (or a body) of its own.
        g_DebugConsole->Output("http_request: a header name or value holds a line break, or a name holds ':'; "
                               "the request is not sent\n");
        return;
    }
    if (url == nullptr) return;
    const char* method = a.Text(1);
    if (textBody) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(body->str->text);
        Result_SetReal(result, HTTP_Request(url, method, headers, bytes, bodyLength, HttpReply::Text, -1));
    } else if (buffer && buffer->UsedSize() != 0) {
        const int64_t length = std::min<int64_t>(bodyLength, buffer->UsedSize());
        Result_SetReal(result, HTTP_Request(url, method, headers, buffer->m_data, length, HttpReply::Text, -1));
    } else if (buffer) {
        // The reply goes into the empty buffer, which stays in use until then.
        ++buffer->m_useCount;
        const int32_t id = HTTP_Request(url, method, headers, nullptr, 0, HttpReply::Buffer, bufferIndex);
        if (id < 0) --buffer->m_useCount;
        Result_SetReal(result, id);
    } else {
        Result_SetReal(result, HTTP_Request(url, method, headers, nullptr, 0, HttpReply::Text, -1));
    }
}

KILN_BUILTIN(http_get_request_crossorigin) { Result_SetString(result, ""); }

KILN_BUILTIN(http_set_request_crossorigin) {}

const BuiltinRow kHttpBuiltins[] = {
    {"http_post_string", http_post_string, 2},
    {"http_get", http_get, 1},
    {"http_get_file", http_get_file, 2},
    {"http_request", http_request, 4},
    {"http_get_request_crossorigin", http_get_request_crossorigin, 0},
    {"http_set_request_crossorigin", http_set_request_crossorigin, 1},
};

}  // namespace

void InitHttpFunctions() { Builtin_AddRows(kHttpBuiltins); }
