// 100,000 framed 1 KB packets over loopback: read by a socket of the
// network module in the step's poll, cut into packets and turned into data
// events (each a new buffer and map, freed as a dispatch frees them),
// against a plain receive loop taking the same bytes off the same kind of
// connection. A sender thread writes the stream in both cases. And the same
// 100,000 packets sent by a WebSocket client socket to a WebSocket server
// of the module on loopback, each a binary message, read by the server in
// the step's poll into data events. And 100,000 reliable 1 KB datagrams
// between two sockets of the module (the receiver acknowledging them),
// against unframed datagrams of the same payloads.
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "host/HostSocket.h"
#include "net/Socket.h"
#include "net/ReliableUdp.h"
#include "net/SocketFrames.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPackets = 100000;
constexpr int kPayload = 1024;

std::atomic<int64_t> s_events{0};
std::atomic<int64_t> s_dataEvents{0};

void Drop(int32_t map, int32_t buffer)
{
    {
        DsLock lock;
        DsMap_Destroy(map);
    }
    if (buffer >= 0) Buffer_Destroy(buffer);
    s_events.fetch_add(1, std::memory_order_relaxed);
}
int32_t Start(AsyncWork* work)
{
    delete work;
    return -1;
}
void Post(int32_t map, int32_t) { Drop(map, -1); }
void PostWithBuffer(int32_t map, int32_t buffer, int32_t)
{
    Drop(map, buffer);
    s_dataEvents.fetch_add(1, std::memory_order_relaxed);
}
int32_t NextId() { return 0; }
const AsyncRequestList kList = {&Start, &Post, &PostWithBuffer, &NextId};

HostAddress Loopback(uint16_t port)
{
    HostAddress address;
    address.ip[0] = 127;
    address.ip[3] = 1;
    address.port = port;
    return address;
}

std::vector<uint8_t> Stream()
{
    std::vector<uint8_t> one(kFrameHeaderSize + kPayload, 0x42);
    Frame_WriteHeader(one.data(), kPayload);
    std::vector<uint8_t> all;
    all.reserve(one.size() * kPackets);
    for (int i = 0; i < kPackets; ++i)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Writes the whole stream to the connection, blocking as it fills.
void Send(HostSocketHandle socket, const std::vector<uint8_t>& bytes)
{
    HostSocket_SetNonBlocking(socket, false);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int32_t chunk = int32_t(std::min<size_t>(bytes.size() - sent, 1 << 20));
        const int32_t n = HostSocket_Send(socket, bytes.data() + sent, chunk, 0);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// A listener, a connection to it, and the accepted end: {receiving, sending}.
struct Pair {
    HostSocketHandle listener = kHostSocketInvalid;
    HostSocketHandle sender = kHostSocketInvalid;
    uint16_t port = 0;
};

Pair Listen()
{
    Pair pair;
    pair.listener = HostSocket_Open(false);
    HostSocket_Bind(pair.listener, Loopback(0));
    HostSocket_Listen(pair.listener, 4);
    HostAddress local;
    HostSocket_LocalName(pair.listener, &local);
    pair.port = local.port;
    return pair;
}

void BM_FramedPacketsIntoEvents(benchmark::State& state)
{
    const std::vector<uint8_t> stream = Stream();
    AsyncRequest_SetList(&kList);
    int64_t events = 0;
    for (auto _ : state) {
        Pair pair = Listen();
        const int32_t index = Socket_AllocSlot();
        auto* socket = new vtSocket(0);
        socket->m_index = index;
        socket->AllocReceiveBuffer(65536);
        Socket_Entry(index)->socket = socket;
        socket->Connect("127.0.0.1", pair.port);
        pair.sender = HostSocket_Accept(pair.listener, nullptr);
        s_events = 0;
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            Send(pair.sender, stream);
            sent = true;
        });
        // A read that ends inside a frame's first 12 bytes hands those bytes
        // on as a packet of their own (the frame rules cannot tell them from
        // a short raw packet), and the frames after it go as raw runs: the
        // loop ends when every byte has been read, whatever the count.
        while (s_events.load(std::memory_order_relaxed) < kPackets) {
            HostSocket_WaitReadable(socket->m_socket, 1000);
            const bool allSent = sent;
            Network_Update();
            if (allSent && HostSocket_BytesAvailable(socket->m_socket) == 0) break;
        }
        events += s_events;
        sender.join();
        FreeSocket(index);
        HostSocket_Close(pair.sender);
        HostSocket_Close(pair.listener);
    }
    AsyncRequest_SetList(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
    state.counters["events"] = benchmark::Counter(double(events) / double(state.iterations()));
}
BENCHMARK(BM_FramedPacketsIntoEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WebSocketMessagesIntoEvents(benchmark::State& state)
{
    std::vector<uint8_t> payload(kPayload, 0x42);
    AsyncRequest_SetList(&kList);
    for (auto _ : state) {
        Pair probe = Listen();
        const uint16_t port = probe.port;
        HostSocket_Close(probe.listener);
        const int32_t server = vtServer::Create(SOCKET_WS, port, 4, false);
        const int32_t index = Socket_AllocSlot();
        auto* socket = new vtSocket(SOCKET_WS);
        socket->m_index = index;
        socket->AllocReceiveBuffer(65536);
        Socket_Entry(index)->socket = socket;
        const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
        if (server < 0 || socket->ConnectWrap(url.c_str(), 0, true) != 0) {
            state.SkipWithError("the WebSocket connection did not open");
            break;
        }
        s_dataEvents = 0;
        for (int i = 0; i < kPackets; ++i) {
            socket->SendWebSocket(payload.data(), kPayload, true, false);
            if (i % 64 == 63) Network_Update();
        }
        while (s_dataEvents.load(std::memory_order_relaxed) < kPackets)
            Network_Update();
        FreeSocket(index);
        FreeSocket(server);
    }
    AsyncRequest_SetList(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameHeaderSize + kPayload) * kPackets);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_WebSocketMessagesIntoEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// A datagram socket of the module in the table, bound to a port of the
// system's choice: its index; the port in *port.
int32_t DatagramSocket(uint16_t* port)
{
    const int32_t index = Socket_AllocSlot();
    auto* socket = new vtSocket(SOCKET_UDP);
    socket->m_index = index;
    socket->AllocReceiveBuffer(65536);
    socket->Create();
    Socket_BindAny(socket, 0);
    Socket_Entry(index)->socket = socket;
    HostAddress local;
    HostSocket_LocalName(socket->m_socket, &local);
    *port = local.port;
    return index;
}

void Datagrams(benchmark::State& state, bool reliable)
{
    AsyncRequest_SetList(&kList);
    const int32_t buffer = Buffer_Create(kPayload, 0, 1);
    Buffer_Get(buffer)->MarkUsed(kPayload);
    for (auto _ : state) {
        uint16_t portA = 0, portB = 0;
        const int32_t a = DatagramSocket(&portA);
        const int32_t b = DatagramSocket(&portB);
        Socket_EntrySocket(a)->m_reliableUDP = reliable;
        Socket_EntrySocket(b)->m_reliableUDP = reliable;
        s_dataEvents = 0;
        // Batches the receive buffer holds, each read before the next is sent.
        for (int i = 0; i < kPackets; ++i) {
            Network_SendUDP(a, "127.0.0.1", portB, buffer, kPayload, reliable);
            if (i % 32 == 31) Network_Update();
        }
        while (s_dataEvents.load(std::memory_order_relaxed) < kPackets)
            Network_Update();
        FreeSocket(a);
        FreeSocket(b);
        RUDP_Reset();
    }
    Buffer_Destroy(buffer);
    AsyncRequest_SetList(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload) * kPackets);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}

void BM_ReliableDatagramsIntoEvents(benchmark::State& state) { Datagrams(state, true); }
BENCHMARK(BM_ReliableDatagramsIntoEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDatagramsIntoEvents(benchmark::State& state) { Datagrams(state, false); }
BENCHMARK(BM_RawDatagramsIntoEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSendRecv(benchmark::State& state)
{
    const std::vector<uint8_t> stream = Stream();
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        Pair pair = Listen();
        const HostSocketHandle receiver = HostSocket_Open(false);
        HostSocket_Connect(receiver, Loopback(pair.port));
        pair.sender = HostSocket_Accept(pair.listener, nullptr);
        std::thread sender(Send, pair.sender, std::cref(stream));
        size_t received = 0;
        while (received < stream.size()) {
            HostSocket_WaitReadable(receiver, 1000);
            const int32_t n = HostSocket_Receive(receiver, buffer.data(), int32_t(buffer.size()), 0);
            if (n > 0) received += size_t(n);
        }
        benchmark::DoNotOptimize(buffer.data());
        sender.join();
        HostSocket_Close(receiver);
        HostSocket_Close(pair.sender);
        HostSocket_Close(pair.listener);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_PlainSendRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
