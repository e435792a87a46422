// An IDE for the debugger link tests, written from the wire tables alone:
// it connects to the game's debug server with the connection handshake,
// writes requests with its own codec and reads replies. The game side is
// driven by a function the test gives (the frame's update, or nothing while
// a thread serves the link).
#pragma once
#include "host/HostSocket.h"
#include "net/SocketHandshake.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace debugtest {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMarker = 0xBE11C0DEu;

// A request: the four header words, then the payload; padded to the 44
// bytes its header announces.
class Request {
public:
    explicit Request(uint32_t command)
    {
        U32(kMarker).U32(44).U32(0).U32(command);
    }
    Request& U32(uint32_t v) { return Put(v); }
    Request& S32(int32_t v) { return Put(v); }
    Request& U64(uint64_t v) { return Put(v); }
    Request& F64(double v) { return Put(v); }
    Request& U8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    // The IDE's strings: u32 length, then the bytes (no terminator).
    Request& Text(const std::string& text)
    {
        U32(uint32_t(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Request& Raw(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The frame as sent: padded, its total size patched.
    Bytes Frame() const
    {
        Bytes frame = m_bytes;
        if (frame.size() < 44) frame.resize(44, 0);
        const uint32_t total = uint32_t(frame.size());
        std::memcpy(frame.data() + 8, &total, 4);
        return frame;
    }
    // The payload after the header words (a batch's sub-command body).
    Bytes Payload() const { return Bytes(m_bytes.begin() + 16, m_bytes.end()); }

private:
    template <typename T>
    Request& Put(T v)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        std::memcpy(m_bytes.data() + at, &v, sizeof(T));
        return *this;
    }
    Bytes m_bytes;
};

// A reply read field by field; reading past its end fails the test's checks
// through `overrun`.
class Reply {
public:
    Reply() = default;
    explicit Reply(Bytes bytes) : bytes(std::move(bytes)) {}
    uint32_t U32() { return Take<uint32_t>(); }
    int32_t S32() { return Take<int32_t>(); }
    uint16_t U16() { return Take<uint16_t>(); }
    uint64_t U64() { return Take<uint64_t>(); }
    float F32() { return Take<float>(); }
    double F64() { return Take<double>(); }
    // u32 length with the zero byte, then the text and the zero.
    std::string String()
    {
        const uint32_t n = U32();
        if (n == 0 || at + n > bytes.size()) {
            overrun = true;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(bytes.data() + at), n - 1);
        at += n;
        return text;
    }
    Bytes Raw(size_t n)
    {
        if (at + n > bytes.size()) {
            overrun = true;
            return {};
        }
        Bytes out(bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        return out;
    }
    // A value record as text: "real:1.5", "string:abc", "int32:7", "kind:5", ...
    std::string Value()
    {
        const uint32_t kind = U32();
        switch (kind & 0x0FFFFFFF) {
        case 0: return "real:" + Number(F64());
        case 13: return "bool:" + Number(F64());
        case 1: return "string:" + String();
        case 2: U64(); return "array";
        case 3: U64(); return "ptr";
        case 10: return "int64:" + std::to_string(int64_t(U64()));
        case 6: {
            U64();
            return "object:" + std::to_string(S32());
        }
        case 7: return "int32:" + std::to_string(S32());
        default: return "kind:" + std::to_string(kind & 0x0FFFFFFF);
        }
    }
    size_t Left() const { return at <= bytes.size() ? bytes.size() - at : 0; }

    Bytes bytes;
    size_t at = 0;
    bool overrun = false;

private:
    static std::string Number(double v)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    template <typename T>
    T Take()
    {
        T v{};
        if (at + sizeof(T) > bytes.size()) {
            overrun = true;
            return v;
        }
        std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
};

// A newer game's status body up to its messages: paused, the word a, the
// frame times, the frames of the last second, memory in use, pool bytes.
inline void SkipToMessages(Reply& r)
{
    r.U32();
    r.U32();
    const uint32_t frames = r.U32();
    for (uint32_t i = 0; i < frames; ++i)
        r.F32();
    r.S32();
    r.U32();
    r.U64();
}

// The messages of a status body: kind and text each.
inline std::vector<std::pair<uint16_t, std::string>> Messages(Reply& r)
{
    SkipToMessages(r);
    std::vector<std::pair<uint16_t, std::string>> out;
    for (uint16_t n = r.U16(); n > 0 && !r.overrun; --n) {
        const uint16_t kind = r.U16();
        out.emplace_back(kind, r.String());
    }
    return out;
}

using Clock = std::chrono::steady_clock;

class Client {
public:
    // `pump` runs the game's side once (e.g. Debug_Update).
    explicit Client(std::function<void()> pump) : m_pump(std::move(pump)) {}
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // What runs the game's side while the client waits (null: nothing, when
    // the game runs on a thread of its own).
    void SetPump(std::function<void()> pump) { m_pump = std::move(pump); }
    // Connects and answers the handshake: false when the game did not greet.
    bool Connect(int32_t port)
    {
        m_handle = HostSocket_Open(false);
        HostAddress address;
        address.ip[0] = 127;
        address.ip[3] = 1;
        address.port = uint16_t(port);
        if (HostSocket_Connect(m_handle, address) != 0) return false;
        // Small requests go out at once, as an IDE's do.
        HostSocket_SetNoDelay(m_handle, true);
        const Bytes greeting = ReadExactly(kHandshakeGreetingSize);
        if (greeting.size() != size_t(kHandshakeGreetingSize)) return false;
        Bytes answer(16, 0);
        const uint32_t words[3] = {kHandshakeWord1, kHandshakeWord2, uint32_t(kHandshakeAnswerSize)};
        std::memcpy(answer.data(), words, sizeof words);
        Send(answer);
        return ReadExactly(kHandshakeReplySize).size() == size_t(kHandshakeReplySize);
    }
    void Close()
    {
        if (m_handle != kHostSocketInvalid) HostSocket_Close(m_handle);
        m_handle = kHostSocketInvalid;
    }
    void Send(const Bytes& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int32_t n = HostSocket_Send(m_handle, bytes.data() + sent, int32_t(bytes.size() - sent), 0);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }
    void Send(const Request& request) { Send(request.Frame()); }
    // Exactly n bytes (fewer when the time runs out), the game pumped meanwhile.
    Bytes ReadExactly(size_t n, int ms = 3000)
    {
        Bytes out;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && Clock::now() < end) {
            if (m_pump) m_pump();
            if (HostSocket_WaitReadable(m_handle, 1000) != 1) continue;
            uint8_t chunk[65536];
            const size_t want = std::min(sizeof(chunk), n - out.size());
            const int32_t got = HostSocket_Receive(m_handle, chunk, int32_t(want), 0);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // One reply frame: marker and size first, then the rest.
    Reply ReadReply(int ms = 3000)
    {
        Bytes head = ReadExactly(8, ms);
        if (head.size() < 8) return Reply();
        uint32_t size;
        std::memcpy(&size, head.data() + 4, 4);
        if (size < 8) return Reply(head);
        Bytes rest = ReadExactly(size - 8, ms);
        head.insert(head.end(), rest.begin(), rest.end());
        return Reply(head);
    }
    Reply Ask(const Request& request, int ms = 3000)
    {
        Send(request);
        return ReadReply(ms);
    }
    // Nothing arrives while the game is pumped for ms.
    bool Silent(int ms = 150)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (m_pump) m_pump();
            if (HostSocket_WaitReadable(m_handle, 1000) == 1) return false;
        }
        return true;
    }
    void Pump(int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (m_pump) m_pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    HostSocketHandle Handle() const { return m_handle; }

private:
    std::function<void()> m_pump;
    HostSocketHandle m_handle = kHostSocketInvalid;
};

}  // namespace debugtest
