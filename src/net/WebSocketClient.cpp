// The WebSocket client: a thread per client opens the connection (TCP, TLS
// for wss, the HTTP upgrade with its accept value checked), then writes the
// queued messages one at a time as masked frames and reads the server's
// frames into whole messages. The main thread only queues, takes messages
// and asks for the state, under three locks that are never held together:
// the connection lock (opening, open, failed), the receive lock (messages
// read, closed) and the send lock (the queue).
#include "net/WebSocketClient.h"

#include "core/Console.h"
#include "host/HostRandom.h"
#include "host/HostSocket.h"
#include "host/HostThread.h"
#include "host/HostTls.h"
#include "net/Socket.h"
#include "net/WebSocketFrames.h"
#include "script/Base64.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Size of Pump's read buffer, and the most bytes Pump hands to a single write.
constexpr int32_t kReadChunk = 65536;
// An upgrade response longer than this is no response of a WebSocket server.
constexpr size_t kMaxResponse = 16384;
constexpr int64_t kWaitSlice = 1000000;  // microseconds between looks at the stop flag

// Compares lengths first, then each byte after tolower; b must not be null.
bool LowerEquals(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips only spaces and tabs from both ends: "\t ab \t" becomes "ab".
std::string Trim(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return text.substr(first, last - first);
}

// A comma-separated header value holding the token, in any case.
bool HasToken(const std::string& value, const char* token)
{
    // The loop runs while at <= size, so an empty final element after a trailing comma is checked
    // too. "keep-alive, Upgrade" matches "upgrade" on its second element.
    size_t at = 0;
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        if (LowerEquals(Trim(value.substr(at, comma - at)), token)) return true;
        at = comma + 1;
    }
    return false;
}

// Characters a request line or a Host header cannot carry.
bool Printable(const std::string& text)
{
    // Rejects control bytes, space and DEL; bytes of 0x80 and above pass.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

class ThreadClient final : public WebSocketClient {
public:
    ThreadClient(int32_t index, WebSocketUrl url) : m_index(index), m_url(std::move(url)) {}
    ~ThreadClient() override;
    bool Start();

    State GetState() override;
    void WaitForConnection(int32_t milliseconds) override;
    bool Receive(std::vector<uint8_t>* message, bool* text) override;
    bool Send(const uint8_t* data, int32_t size, bool text) override;
    bool IsClosed() override;

private:
    // Plain-socket reads and writes return the TLS layer's codes, so callers treat both transports
    // the same way.
    enum : int32_t { kIoWantRead = HOST_TLS_WANT_READ, kIoWantWrite = HOST_TLS_WANT_WRITE, kIoFailed = HOST_TLS_FAILED };
    struct Message {
        std::vector<uint8_t> bytes;
        bool text = false;
    };

    static void* ThreadMain(void* self);
    void Run();
    bool Open();
    bool Connect();
    bool Upgrade();
    void Pump();
    void Feed(uint8_t* data, int32_t n);

    // The transport, plain or TLS: bytes, 0 for the peer's end, a want code or kIoFailed.
    int32_t Read(void* buffer, int32_t size);
    int32_t Write(const void* data, int32_t size);
    // Waits for the socket (or a wake-up): false when the client is stopping.
    bool Await(bool read, bool write);
    bool WriteAll(const uint8_t* data, size_t size);
    void Wake();
    void MaskKey(uint8_t key[4]);
    // The next frame to write into m_out: a control frame first, then the
    // first queued message (which stays queued until it is all written).
    bool TakeOutgoing();
    void QueueControl(int32_t opcode, const uint8_t* payload, int64_t length);
    void QueueClose(int32_t code);
    void SetClosed(bool logLost);
    void Finish(bool connected);

    const int32_t m_index;
    const WebSocketUrl m_url;
    HostThread* m_thread = nullptr;
    // Set only by the destructor and read by the client thread, hence atomic.
    std::atomic<bool> m_stop{false};
    HostSocketHandle m_socket = kHostSocketInvalid;
    // Wake writes a byte to the second end, and Await watches the first.
    HostSocketHandle m_wake[2] = {kHostSocketInvalid, kHostSocketInvalid};
    HostTls* m_tls = nullptr;

    // Connection lock.
    std::mutex m_connectionLock;
    std::condition_variable m_connectionSignal;
    bool m_connected = false;
    bool m_failed = false;
    // Receive lock.
    std::mutex m_receiveLock;
    std::deque<Message> m_received;
    bool m_closed = false;
    // Send lock.
    std::mutex m_sendLock;
    std::deque<Message> m_queue;

    // The client thread's own.
    WebSocketReader m_reader;
    std::vector<uint8_t> m_leftover;  // frame bytes that came with the upgrade response
    std::deque<std::vector<uint8_t>> m_control;
    std::vector<uint8_t> m_out;
    size_t m_outAt = 0;
    bool m_outQueued = false;  // m_out is the queue's first message
    bool m_finishing = false;  // closed: the control frames go out, then the thread ends
    // A TLS read asked to write, so the next wait also wakes when the socket is writable.
    bool m_readWantsWrite = false;
    // 256 bytes give 64 four-byte keys per refill; m_maskAt starts at the end, so the first key
    // triggers a fill.
    uint8_t m_maskPool[256] = {};
    size_t m_maskAt = sizeof(m_maskPool);
};

// ---------------------------------------------------------------- the main thread's side

bool ThreadClient::Start()
{
    // The pair is opened before the thread starts, so Wake and Await have both ends from the
    // outset. On failure the caller deletes the client, which joins no thread.
    if (HostSocket_OpenPair(m_wake) != 0) return false;
    int32_t error = 0;
    m_thread = Host_StartThread(&ThreadClient::ThreadMain, this, "WebSocket", HostThreadPriority::Normal, &error);
    return m_thread != nullptr;
}

ThreadClient::~ThreadClient()
{
    // Stop, then wake, so a thread blocked in Await returns false. After the join, the thread's
    // own fields can be used here without locks.
    m_stop = true;
    Wake();
    if (m_thread != nullptr) Host_JoinThread(m_thread);
    bool open;
    {
        std::lock_guard<std::mutex> guard(m_connectionLock);
        open = m_connected;
    }
    bool closed;
    {
        std::lock_guard<std::mutex> guard(m_receiveLock);
        closed = m_closed;
    }
    // A polite end when no frame is half written: one try, never a wait.
    if (open && !closed && m_socket != kHostSocketInvalid && m_outAt == m_out.size()) {
        QueueClose(kWebSocketCloseNormal);
        // QueueClose appends to m_control, so the last element is the close frame just made; its
        // write result is ignored.
        const std::vector<uint8_t>& frame = m_control.back();
        Write(frame.data(), int32_t(frame.size()));
    }
    HostTls_Close(m_tls);
    if (m_socket != kHostSocketInvalid) HostSocket_Close(m_socket);
    for (HostSocketHandle& end : m_wake)
        if (end != kHostSocketInvalid) HostSocket_Close(end);
}

WebSocketClient::State ThreadClient::GetState()
{
    std::lock_guard<std::mutex> guard(m_connectionLock);
    // Open takes precedence over failed, and neither flag set means still opening.
    return m_connected ? kOpen : (m_failed ? kFailed : kOpening);
}

void ThreadClient::WaitForConnection(int32_t milliseconds)
{
    std::unique_lock<std::mutex> guard(m_connectionLock);
    // A negative wait becomes zero, which only checks the predicate. The predicate also guards
    // against spurious wake-ups and returns at once if the outcome is already known.
    m_connectionSignal.wait_for(guard, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                                [this] { return m_connected || m_failed; });
}

bool ThreadClient::Receive(std::vector<uint8_t>* message, bool* text)
{
    // Messages that arrived before a close are still handed out.
    std::lock_guard<std::mutex> guard(m_receiveLock);
    if (m_received.empty()) return false;
    *message = std::move(m_received.front().bytes);
    *text = m_received.front().text;
    m_received.pop_front();
    return true;
}

bool ThreadClient::Send(const uint8_t* data, int32_t size, bool text)
{
    // Reads the connection flag and the closed flag under separate locks, one after the other,
    // because the three locks are never held together.
    bool connected;
    {
        std::lock_guard<std::mutex> guard(m_connectionLock);
        connected = m_connected;
    }
    {
        std::lock_guard<std::mutex> guard(m_receiveLock);
        if (m_closed) {
            g_DebugConsole->Output("Attempted to send packet on closed WebSocket\n");
            return false;
        }
    }
    // A negative size is rejected; the message is copied, so the caller's bytes can be reused at
    // once.
    if (!connected || size < 0) return false;
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        wasEmpty = m_queue.empty();
        m_queue.push_back(Message{std::vector<uint8_t>(data, data + size), text});
    }
    // A non-empty queue means the thread is already busy with it and takes the next message
    // itself, so only the first message needs a wake-up.
    if (wasEmpty) Wake();
    return true;
}

bool ThreadClient::IsClosed()
{
    std::lock_guard<std::mutex> guard(m_receiveLock);
    return m_closed;
}

void ThreadClient::Wake()
{
    // A no-op until Start has opened the pair.
    if (m_wake[1] == kHostSocketInvalid) return;
    const uint8_t byte = 1;
    HostSocket_Send(m_wake[1], &byte, 1, 0);  // a full pipe wakes the thread all the same
}

// ---------------------------------------------------------------- the client thread

void* ThreadClient::ThreadMain(void* self)
{
    static_cast<ThreadClient*>(self)->Run();
    return nullptr;
}

// Both flags are set under the lock, and waiters are woken after it is released.
void ThreadClient::Finish(bool connected)
{
    {
        std::lock_guard<std::mutex> guard(m_connectionLock);
        m_connected = connected;
        m_failed = !connected;
    }
    m_connectionSignal.notify_all();
}

// The connection is reported before Pump starts, so Send accepts messages as soon as the thread
// begins pumping.
void ThreadClient::Run()
{
    if (!Open()) {
        Finish(false);
        return;
    }
    g_DebugConsole->Output("Socket(%d): WebSocket connection established\n", m_index);
    Finish(true);
    Pump();
}

bool ThreadClient::Open()
{
    if (!Connect()) {
        // A connect that failed because the client is stopping is not logged.
        if (!m_stop) g_DebugConsole->Output("Socket(%d): WebSocket connection failed\n", m_index);
        return false;
    }
    return Upgrade();
}

bool ThreadClient::Connect()
{
    HostAddress address;
    // "localhost" becomes the loopback literal; otherwise a dotted address is parsed first and
    // name resolution is the fallback.
    const char* host = m_url.host == "localhost" ? "127.0.0.1" : m_url.host.c_str();
    if (!HostSocket_ParseDotted(host, &address) && HostSocket_Resolve(host, &address) != 0) return false;
    address.port = static_cast<uint16_t>(m_url.port);
    m_socket = HostSocket_Open(false);
    if (m_socket == kHostSocketInvalid) return false;
    HostSocket_SetNonBlocking(m_socket, true);
    HostSocket_SetNoDelay(m_socket, true);
    // A would-block result means the non-blocking connect is in progress, so the thread waits for
    // writability and then checks the socket's pending error.
    if (HostSocket_Connect(m_socket, address) != 0) {
        if (HostSocket_LastError() != HOST_SOCKET_WOULD_BLOCK) return false;
        if (!Await(false, true) || HostSocket_PendingError(m_socket) != 0) return false;
    }
    if (!m_url.secure) return true;
    m_tls = HostTls_Open(m_socket, m_url.host.c_str());
    if (m_tls == nullptr) return false;
    // The handshake returns 1 when done and HOST_TLS_FAILED on failure; otherwise it waits for
    // whichever direction it asked for and tries again.
    for (;;) {
        char reason[256] = {};
        const int32_t step = HostTls_Handshake(m_tls, reason, sizeof(reason));
        if (step == 1) return true;
        if (step == HOST_TLS_FAILED) {
            g_DebugConsole->Output("Socket(%d): TLS with %s failed: %s\n", m_index, m_url.host.c_str(), reason);
            return false;
        }
        if (!Await(step == HOST_TLS_WANT_READ, step == HOST_TLS_WANT_WRITE)) return false;
    }
}

bool ThreadClient::Upgrade()
{
    uint8_t nonce[16];
    if (!HostRandom_Fill(nonce, sizeof(nonce))) {
        g_DebugConsole->Output("Socket(%d): WebSocket connection failed\n", m_index);
        return false;
    }
    char key[32];
    // 16 random bytes encode to 24 Base64 characters plus a terminator, which fits the 32-byte
    // key.
    Base64_Encode(nonce, sizeof(nonce), key);
    std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host;
    // The port goes into the Host header only when it is not the scheme's default: ws on 8080
    // sends "Host: host:8080", ws on 80 sends just the host.
    if (m_url.port != (m_url.secure ? 443 : 80)) request += ":" + std::to_string(m_url.port);
    request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += key;
    request += "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Kiln\r\n\r\n";
    if (!WriteAll(reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
        if (!m_stop) g_DebugConsole->Output("Socket(%d): WebSocket connection failed\n", m_index);
        return false;
    }

    std::string response;
    size_t headerEnd = std::string::npos;
    // Reads until the blank line ending the headers. Once more than kMaxResponse bytes have
    // arrived with no blank line, reading stops and the upgrade fails.
    while (headerEnd == std::string::npos) {
        char chunk[4096];
        const int32_t n = Read(chunk, sizeof(chunk));
        if (n > 0) {
            response.append(chunk, size_t(n));
            headerEnd = response.find("\r\n\r\n");
            if (headerEnd == std::string::npos && response.size() > kMaxResponse) break;
            continue;
        }
        // Stops on a hard failure, on end of stream (0 is not a want code) or when the wait
        // reports the client stopping.
        if ((n != kIoWantRead && n != kIoWantWrite) || !Await(n == kIoWantRead, n == kIoWantWrite)) break;
    }
    if (headerEnd == std::string::npos) {
        if (!m_stop) g_DebugConsole->Output("Socket(%d): WebSocket connection failed\n", m_index);
        return false;
    }
    // Frames the server sent at once come after the response.
    m_leftover.assign(response.begin() + std::ptrdiff_t(headerEnd + 4), response.end());
    // Keeps the CRLF of the last header line so that every line the header loop reads ends with
    // one.
    response.resize(headerEnd + 2);

    // Reads the digits after the first space: "HTTP/1.1 101 Switching" gives 101. A digit is added
    // only while status is below 1000, so "1010" stops at 1010, which is not 101.
    unsigned status = 0;
    const size_t space = response.find(' ');
    if (response.compare(0, 5, "HTTP/") == 0 && space != std::string::npos) {
        for (size_t i = space + 1; i < response.size() && std::isdigit(static_cast<unsigned char>(response[i])) &&
                                   status < 1000;
             ++i)
            status = status * 10 + unsigned(response[i] - '0');
    }
    if (status != 101) {
        g_DebugConsole->Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_index, status);
        return false;
    }
    char expected[29];
    // 28 characters plus a terminator, compared exactly with the header value.
    WebSocket_AcceptValue(key, uint32_t(std::strlen(key)), expected);
    bool upgrade = false, connection = false, accept = false;
    // Starts after the status line and splits each line at its first colon. Names match in any
    // case, lines without a colon are skipped, and a repeated header overwrites the earlier
    // result.
    for (size_t line = response.find("\r\n") + 2; line < response.size();) {
        const size_t lineEnd = response.find("\r\n", line);
        const std::string text = response.substr(line, lineEnd - line);
        line = lineEnd + 2;
        const size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Trim(text.substr(0, colon));
        const std::string value = Trim(text.substr(colon + 1));
        if (LowerEquals(name, "Upgrade")) upgrade = LowerEquals(value, "websocket");
        else if (LowerEquals(name, "Connection")) connection = HasToken(value, "upgrade");
        else if (LowerEquals(name, "Sec-WebSocket-Accept")) accept = value == expected;
    }
    // All three checks must hold; a missing header fails just as a wrong one does.
    if (!upgrade || !connection || !accept) {
        g_DebugConsole->Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_index, 0u);
        return false;
    }
    return true;
}

void ThreadClient::Pump()
{
    // Frames that came with the response are fed before any read, so they are neither lost nor
    // reordered behind later bytes.
    if (!m_leftover.empty()) {
        std::vector<uint8_t> first;
        first.swap(m_leftover);
        Feed(first.data(), int32_t(first.size()));
    }
    std::vector<uint8_t> in(kReadChunk);
    bool writeWantsWrite = false;
    bool writeWantsRead = false;
    while (!m_stop) {
        bool progress = false;
        // Once finishing with nothing left to write, including the close frame, the thread ends.
        if (m_outAt == m_out.size() && !TakeOutgoing() && m_finishing) return;
        if (m_outAt < m_out.size()) {
            const size_t left = m_out.size() - m_outAt;
            const int32_t n = Write(m_out.data() + m_outAt, int32_t(left < size_t(kReadChunk) ? left : kReadChunk));
            writeWantsWrite = n == kIoWantWrite;
            writeWantsRead = n == kIoWantRead;
            if (n > 0) {
                progress = true;
                m_outAt += size_t(n);
                // A queued message leaves the queue only once its last byte is written, under the
                // send lock Send also uses.
                if (m_outAt == m_out.size() && m_outQueued) {
                    std::lock_guard<std::mutex> guard(m_sendLock);
                    m_queue.pop_front();
                    m_outQueued = false;
                }
            } else if (n != kIoWantRead && n != kIoWantWrite) {
                SetClosed(true);
                return;
            }
        }
        if (!m_finishing) {
            const int32_t n = Read(in.data(), int32_t(in.size()));
            m_readWantsWrite = n == kIoWantWrite;
            if (n > 0) {
                progress = true;
                Feed(in.data(), n);
            } else if (n != kIoWantRead && n != kIoWantWrite) {
                SetClosed(true);
                return;
            }
        }
        // TLS can hold decrypted bytes the socket wait cannot see, so the loop goes round again
        // instead of waiting.
        if (progress || (m_tls != nullptr && HostTls_Pending(m_tls))) continue;
        const bool outPending = m_outAt < m_out.size();
        // Finishing reads nothing more, so the socket's data must not wake it.
        Await(!m_finishing || (outPending && writeWantsRead), (outPending && writeWantsWrite) || m_readWantsWrite);
    }
}

void ThreadClient::Feed(uint8_t* data, int32_t n)
{
    uint8_t* start = data;
    uint8_t* end = data + n;
    // Parses until the reader needs more bytes; a close, an unknown opcode or an oversized message
    // sets the close and stops parsing.
    while (!m_finishing) {
        switch (m_reader.Next(start, end)) {
        case WebSocketReader::kMessage: {
            std::lock_guard<std::mutex> guard(m_receiveLock);
            // The message is copied out under the receive lock, where Receive picks it up on the
            // main thread.
            m_received.push_back(Message{std::vector<uint8_t>(m_reader.data, m_reader.data + m_reader.length),
                                         m_reader.text});
            break;
        }
        // A ping is answered by a pong carrying its payload, clamped by QueueControl.
        case WebSocketReader::kPing: QueueControl(WS_OPCODE_PONG, m_reader.data, m_reader.length); break;
        case WebSocketReader::kClose:
            SetClosed(true);
            // Echoes the peer's close code in the close frame.
            QueueClose(m_reader.closeCode);
            return;
        case WebSocketReader::kUnknown:
            g_DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n",
                                   m_index, m_reader.opcode, unsigned(m_reader.headerByte),
                                   int32_t(m_reader.remaining));
            SetClosed(true);
            QueueClose(kWebSocketCloseProtocolError);
            return;
        case WebSocketReader::kTooLarge:
            g_DebugConsole->Output("Socket(%d): WebSocket message too large (%llu bytes), closing the connection.\n",
                                   m_index, static_cast<unsigned long long>(m_reader.announced));
            SetClosed(true);
            QueueClose(kWebSocketCloseTooBig);
            return;
        case WebSocketReader::kNeedMore: return;
        }
    }
}

void ThreadClient::SetClosed(bool logLost)
{
    {
        std::lock_guard<std::mutex> guard(m_receiveLock);
        // Only the first call sets the flags and logs, so later failures on an already closed
        // client stay quiet.
        if (m_closed) return;
        m_closed = true;
    }
    // m_finishing belongs to the client thread alone, so it is set outside the lock.
    m_finishing = true;
    if (logLost) g_DebugConsole->Output("Socket(%d) - Lost connection to %s\n", m_index, m_url.host.c_str());
}

void ThreadClient::QueueControl(int32_t opcode, const uint8_t* payload, int64_t length)
{
    // A ping of 200 bytes is answered with a pong carrying its first 125.
    if (length > 125) length = 125;  // a control frame's payload never exceeds it
    uint8_t key[4];
    MaskKey(key);
    // Every control frame is masked with its own key, as client frames are.
    std::vector<uint8_t> frame(size_t(WebSocket_HeaderSize(uint64_t(length), true) + length));
    const int32_t header = WebSocket_WriteHeader(frame.data(), opcode, true, uint64_t(length), key);
    if (length > 0) std::memcpy(frame.data() + header, payload, size_t(length));
    WebSocket_ApplyMask(frame.data() + header, uint64_t(length), key);
    m_control.push_back(std::move(frame));
}

void ThreadClient::QueueClose(int32_t code)
{
    // The code is written high byte first: 1000 becomes 0x03 0xE8. A negative code sends an empty
    // close payload.
    const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
    QueueControl(WS_OPCODE_CLOSE, status, code >= 0 ? 2 : 0);
}

bool ThreadClient::TakeOutgoing()
{
    m_out.clear();
    m_outAt = 0;
    // Control frames go before any queued message. Once finishing, no new message is taken, so
    // only pongs and the close frame leave.
    if (!m_control.empty()) {
        m_out = std::move(m_control.front());
        m_control.pop_front();
        return true;
    }
    if (m_finishing) return false;
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_queue.empty()) return false;
    const Message& message = m_queue.front();
    const uint64_t length = message.bytes.size();
    uint8_t key[4];
    MaskKey(key);
    // The message stays at the front of the queue; only its masked copy is built here.
    m_out.resize(size_t(WebSocket_HeaderSize(length, true)) + message.bytes.size());
    const int32_t header =
        WebSocket_WriteHeader(m_out.data(), message.text ? WS_OPCODE_TEXT : WS_OPCODE_BINARY, true, length, key);
    if (length > 0) std::memcpy(m_out.data() + header, message.bytes.data(), message.bytes.size());
    WebSocket_ApplyMask(m_out.data() + header, length, key);
    m_outQueued = true;
    return true;
}

void ThreadClient::MaskKey(uint8_t key[4])
{
    // Refills the pool once fewer than 4 unused bytes remain, then hands out keys in order.
    if (m_maskAt + 4 > sizeof(m_maskPool)) {
        if (!HostRandom_Fill(m_maskPool, sizeof(m_maskPool))) {
            // The kernel gave nothing: the keys still differ frame to frame.
            for (size_t i = 0; i < sizeof(m_maskPool); ++i)
                m_maskPool[i] = uint8_t(m_maskPool[i] * 33 + i + 0x5B);
        }
        m_maskAt = 0;
    }
    std::memcpy(key, m_maskPool + m_maskAt, 4);
    m_maskAt += 4;
}

int32_t ThreadClient::Read(void* buffer, int32_t size)
{
    if (m_tls != nullptr) return HostTls_Read(m_tls, buffer, size);
    const int32_t n = HostSocket_Receive(m_socket, buffer, size, 0);
    // A plain read passes 0 through as the peer's end and maps would-block to a want-read code.
    if (n >= 0) return n;
    return HostSocket_LastError() == HOST_SOCKET_WOULD_BLOCK ? kIoWantRead : kIoFailed;
}

int32_t ThreadClient::Write(const void* data, int32_t size)
{
    if (m_tls != nullptr) return HostTls_Write(m_tls, data, size);
    const int32_t n = HostSocket_Send(m_socket, data, size, 0);
    if (n > 0) return n;
    // A zero-byte send, or any error other than would-block, counts as failure.
    return n < 0 && HostSocket_LastError() == HOST_SOCKET_WOULD_BLOCK ? kIoWantWrite : kIoFailed;
}

// Blocks through Await until every byte is written; only the upgrade request is sent this way.
bool ThreadClient::WriteAll(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const int32_t n = Write(data + at, int32_t(size - at));
        if (n > 0) {
            at += size_t(n);
            continue;
        }
        if ((n != kIoWantRead && n != kIoWantWrite) || !Await(n == kIoWantRead, n == kIoWantWrite)) return false;
    }
    return true;
}

// Waits in slices of kWaitSlice, so the stop flag is checked once per slice. A slice that ends
// with nothing ready simply waits again.
bool ThreadClient::Await(bool read, bool write)
{
    for (;;) {
        if (m_stop) return false;
        HostSocketWait waits[2];
        waits[0].socket = m_socket;
        waits[0].wantRead = read;
        waits[0].wantWrite = write;
        waits[1].socket = m_wake[0];
        const int32_t ready = HostSocket_Wait(waits, 2, kWaitSlice);
        if (ready < 0) return false;
        if (waits[1].readable) {
            // A wake-up: the caller looks at the queue (and the stop flag) again.
            uint8_t drain[64];
            // The wake pipe is drained so the next wait does not return at once. A wake returns
            // true even though the socket may not be ready, so callers just retry their operation.
            while (HostSocket_Receive(m_wake[0], drain, sizeof(drain), 0) > 0) {
            }
            return !m_stop;
        }
        if (waits[0].readable || waits[0].writable) return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- the URL

bool WebSocket_ParseUrl(const char* text, bool secureDefault, WebSocketUrl* out)
{
    if (text == nullptr) return false;
    const std::string url(text);
    WebSocketUrl parsed;
    parsed.secure = secureDefault;
    size_t at = 0;
    // The scheme is optional and, when present, must be ws or wss; after "://" any run of slashes
    // is skipped.
    if (url.size() >= 3) {
        const size_t colon = url.find("://");
        if (colon != std::string::npos) {
            const std::string scheme = url.substr(0, colon);
            if (scheme == "ws")
                parsed.secure = false;
            else if (scheme == "wss")
                parsed.secure = true;
            else
                return false;
            at = colon + 1;
            while (at < url.size() && url[at] == '/')
                ++at;
        }
    }
    const size_t hostEnd = url.find_first_of(":/", at);
    parsed.host = url.substr(at, hostEnd == std::string::npos ? std::string::npos : hostEnd - at);
    if (parsed.host.empty() || !Printable(parsed.host)) return false;
    at = hostEnd == std::string::npos ? url.size() : hostEnd;
    parsed.port = parsed.secure ? 443 : 80;
    if (at < url.size() && url[at] == ':') {
        ++at;
        int64_t port = 0;
        const size_t digits = at;
        // Digit parsing stops once the value passes 65535, which is then rejected, so ":70000"
        // fails; a colon with no digits fails too.
        while (at < url.size() && url[at] >= '0' && url[at] <= '9' && port <= 65535)
            port = port * 10 + (url[at++] - '0');
        if (at == digits || port > 65535) return false;
        parsed.port = int32_t(port);
    }
    // Anything after the host and port that does not begin with '/' makes the URL invalid.
    if (at == url.size())
        parsed.path = "/";
    else if (url[at] == '/')
        parsed.path = url.substr(at);
    else
        return false;
    if (!Printable(parsed.path)) return false;
    *out = std::move(parsed);
    return true;
}

WebSocketClient* WebSocket_OpenClient(vtSocket* socket, const char* url, int32_t port)
{
    // A WSS socket type forces wss even for a ws URL, moving port 80 to 443; an explicit port
    // argument then overrides whatever the URL gave.
    const bool secureType = socket->m_type == SOCKET_WSS;
    WebSocketUrl parsed;
    if (!WebSocket_ParseUrl(url, secureType, &parsed)) {
        g_DebugConsole->Output("Unable to parse WebSocket URL '%s'\n", url != nullptr ? url : "");
        return nullptr;
    }
    if (secureType && !parsed.secure) {
        g_DebugConsole->Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n",
                               url);
        parsed.secure = true;
        if (parsed.port == 80) parsed.port = 443;
    }
    if (port != 0) parsed.port = port;
    // The parsed URL is stored on the socket before the thread starts; if the thread cannot start,
    // the client is deleted and null returned.
    socket->m_webSocketUrl = parsed;
    auto* client = new ThreadClient(socket->m_index, std::move(parsed));
    if (!client->Start()) {
        g_DebugConsole->Output("Socket(%d): WebSocket connection failed\n", socket->m_index);
        delete client;
        return nullptr;
    }
    return client;
}
