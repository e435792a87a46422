// What the network tests share: the network and buffer builtins registered,
// the events the module posts caught with their maps and buffers, plain
// loopback peers the test drives byte by byte, and the step's poll run
// until something happens (bounded in time).
#pragma once
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/BufferTestUtil.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "host/HostSocket.h"
#include "net/NetworkBuiltins.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"
#include "net/SocketHandshake.h"
#include "net/SocketTable.h"
#include "script/Function.h"
#include "support/ConsoleCapture.h"
#include "support/NetFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nettest {

using buffertest::Call;
using valuetest::Owned;
using buffertest::ErrorFrom;
using buffertest::N;
using buffertest::Num;
using buffertest::S;
using buffertest::Str;

using testsupport::Bytes;
using testsupport::DebugFrame;
using testsupport::Frame;
using testsupport::Join;
using testsupport::ToBytes;
using testsupport::Words;

// ---------------------------------------------------------------- events

// One posted Networking event: its map's entries and the bytes of its buffer.
struct Event {
    int32_t subType = 0;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<std::string> keys;  // every key, sorted
    Bytes data;                     // the buffer's first "size" bytes (data events)
    bool hadBuffer = false;

    double Num(const char* key) const
    {
        auto it = numbers.find(key);
        return it == numbers.end() ? -12345 : it->second;
    }
    std::string Text(const char* key) const
    {
        auto it = texts.find(key);
        return it == texts.end() ? "<none>" : it->second;
    }
    int32_t Type() const { return int32_t(Num("type")); }
};

inline std::vector<Event>& Events()
{
    static std::vector<Event> events;
    return events;
}

inline void Record(int32_t mapId, int32_t buffer, int32_t subType)
{
    Event event;
    event.subType = subType;
    {
        DsLock lock;
        if (CDS_Map* map = DsMap_Get(mapId)) {
            map->ForEach([&](DsMapPair& pair) {
                const std::string key = RValue_GetCString(&pair.key);
                event.keys.push_back(key);
                if (pair.value.Kind() == KIND_STRING)
                    event.texts[key] = RValue_GetCString(&pair.value);
                else
                    event.numbers[key] = RValue_ToReal(&pair.value);
            });
            DsMap_Destroy(mapId);
        }
    }
    std::sort(event.keys.begin(), event.keys.end());
    if (buffer >= 0) {
        event.hadBuffer = true;
        if (IBuffer* b = Buffer_Get(buffer)) {
            const int32_t size = int32_t(event.Num("size"));
            if (size >= 0 && size <= b->m_size) event.data.assign(b->m_data, b->m_data + size);
            Buffer_Destroy(buffer);
        }
    }
    Events().push_back(std::move(event));
}

inline int32_t StartWork(AsyncWork* work)
{
    delete work;
    return -1;
}
inline void PostEvent(int32_t map, int32_t subType) { Record(map, -1, subType); }
inline void PostEventWithBuffer(int32_t map, int32_t buffer, int32_t subType) { Record(map, buffer, subType); }
inline int32_t NextId() { return 0; }
inline const AsyncRequestList kEventList = {&StartWork, &PostEvent, &PostEventWithBuffer, &NextId};

inline std::vector<std::string> SortedKeys(std::vector<std::string> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// ---------------------------------------------------------------- plain peers

inline HostAddress Loopback(uint16_t port)
{
    HostAddress address;
    address.ip[0] = 127;
    address.ip[3] = 1;
    address.port = port;
    return address;
}

using Clock = std::chrono::steady_clock;

// A TCP or UDP socket of the test's own, on loopback.
class Peer {
public:
    Peer() = default;
    explicit Peer(HostSocketHandle handle) : m_handle(handle) {}
    Peer(Peer&& other) noexcept : m_handle(std::exchange(other.m_handle, kHostSocketInvalid)) {}
    Peer& operator=(Peer&& other) noexcept
    {
        Close();
        m_handle = std::exchange(other.m_handle, kHostSocketInvalid);
        return *this;
    }
    ~Peer() { Close(); }

    static Peer Connect(uint16_t port)
    {
        Peer peer(HostSocket_Open(false));
        EXPECT_EQ(HostSocket_Connect(peer.m_handle, Loopback(port)), 0) << "connect to " << port;
        return peer;
    }
    // A UDP socket bound to a port of the system's choice.
    static Peer Datagram()
    {
        Peer peer(HostSocket_Open(true));
        EXPECT_EQ(HostSocket_Bind(peer.m_handle, Loopback(0)), 0);
        return peer;
    }
    // A listening TCP socket on a port of the system's choice.
    static Peer Listen()
    {
        Peer peer(HostSocket_Open(false));
        EXPECT_EQ(HostSocket_Bind(peer.m_handle, Loopback(0)), 0);
        EXPECT_EQ(HostSocket_Listen(peer.m_handle, 8), 0);
        return peer;
    }

    uint16_t Port() const
    {
        HostAddress local;
        HostSocket_LocalName(m_handle, &local);
        return local.port;
    }
    HostSocketHandle Handle() const { return m_handle; }

    Peer Accept(int ms = 2000)
    {
        if (HostSocket_WaitReadable(m_handle, int64_t(ms) * 1000) != 1) return Peer();
        return Peer(HostSocket_Accept(m_handle, nullptr));
    }
    void Write(const Bytes& bytes)
    {
        EXPECT_EQ(HostSocket_Send(m_handle, bytes.data(), int32_t(bytes.size()), 0), int32_t(bytes.size()));
    }
    void SendTo(uint16_t port, const Bytes& bytes)
    {
        EXPECT_EQ(HostSocket_SendTo(m_handle, bytes.data(), int32_t(bytes.size()), Loopback(port)),
                  int32_t(bytes.size()));
    }
    // Up to n bytes, waiting at most ms for them all; the peer's end stops early.
    Bytes Read(size_t n, int ms = 2000)
    {
        Bytes out;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && Clock::now() < end) {
            if (HostSocket_WaitReadable(m_handle, 5000) != 1) continue;
            uint8_t chunk[4096];
            const size_t want = std::min(sizeof(chunk), n - out.size());
            const int32_t got = HostSocket_Receive(m_handle, chunk, int32_t(want), 0);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // One datagram, with its sender's port.
    Bytes ReadDatagram(uint16_t* fromPort = nullptr, int ms = 2000)
    {
        if (HostSocket_WaitReadable(m_handle, int64_t(ms) * 1000) != 1) return {};
        uint8_t chunk[65536];
        HostAddress from;
        const int32_t got = HostSocket_ReceiveFrom(m_handle, chunk, sizeof(chunk), &from);
        if (fromPort != nullptr) *fromPort = from.port;
        return got > 0 ? Bytes(chunk, chunk + got) : Bytes();
    }
    // True when the other side closed (the read ends) within ms.
    bool Ended(int ms = 2000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (HostSocket_WaitReadable(m_handle, 5000) != 1) continue;
            uint8_t chunk[256];
            const int32_t got = HostSocket_Receive(m_handle, chunk, sizeof(chunk), 0);
            if (got <= 0) return true;
        }
        return false;
    }
    // Nothing arrives within ms.
    bool Silent(int ms = 100) { return HostSocket_WaitReadable(m_handle, int64_t(ms) * 1000) == 0; }
    void Close()
    {
        if (m_handle != kHostSocketInvalid) HostSocket_Close(m_handle);
        m_handle = kHostSocketInvalid;
    }

private:
    HostSocketHandle m_handle = kHostSocketInvalid;
};

// A port nothing listens on (taken and given back at once).
inline uint16_t FreePort()
{
    Peer probe = Peer::Listen();
    return probe.Port();
}

// ---------------------------------------------------------------- the fixture

class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int id = -1;
        if (!Function_Find("network_create_socket", &id)) InitNetworkingFunctions();
        buffertest::RegisterBufferBuiltins();
        Network_Shutdown();
        Events().clear();
        AsyncRequest_SetList(&kEventList);
        g_SocketLayerState.asyncConnect = false;
        g_SocketLayerState.connectTimeout = 2000;
        g_SocketLayerState.debug = false;
    }
    void TearDown() override
    {
        Network_Shutdown();
        AsyncRequest_SetList(nullptr);
        Buffer_DestroyAll();
        Events().clear();
        g_SocketLayerState.connectTimeout = 50000;
        g_SocketLayerState.asyncConnect = false;
        g_SocketLayerState.debug = false;
    }

    // Runs the step's poll until pred holds or ms pass; pred's last answer.
    bool PumpUntil(const std::function<bool()>& pred, int ms = 2000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Network_Update();
            if (pred()) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool PumpEvents(size_t count, int ms = 2000)
    {
        return PumpUntil([count] { return Events().size() >= count; }, ms);
    }
    // Runs the poll for ms whatever happens.
    void PumpFor(int ms)
    {
        PumpUntil([] { return false; }, ms);
    }

    // n bytes from the peer, the poll running while they are awaited.
    Bytes Read(Peer& peer, size_t n, int ms = 2000)
    {
        PumpUntil([&] { return size_t(HostSocket_BytesAvailable(peer.Handle())) >= n; }, ms);
        return peer.Read(n, 100);
    }
    // The peer's connection ends, the poll running meanwhile.
    bool Ended(Peer& peer, int ms = 2000)
    {
        bool ended = false;
        PumpUntil(
            [&] {
                if (HostSocket_WaitReadable(peer.Handle(), 0) != 1) return false;
                uint8_t chunk[256];
                ended = HostSocket_Receive(peer.Handle(), chunk, sizeof(chunk), 0) <= 0;
                return ended;
            },
            ms);
        return ended;
    }

    // A buffer holding the bytes: its index.
    int32_t BufferOf(const Bytes& bytes)
    {
        const int32_t index = Buffer_Create(int32_t(bytes.size()), 0, 1);
        if (!bytes.empty()) std::memcpy(Buffer_Get(index)->m_data, bytes.data(), bytes.size());
        return index;
    }

    ConsoleCapture m_console;
};

}  // namespace nettest
