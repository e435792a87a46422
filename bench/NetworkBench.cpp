// 100,000 framed 1 KB packets over loopback: read by a socket of the
// network module in the step's poll, cut into packets and turned into data
// events (each a new buffer and map, freed as a dispatch frees them),
// against a plain receive loop taking the same bytes off the same kind of
// connection. A sender thread writes the stream in both cases.
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "host/HostSocket.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"
#include "net/SocketTable.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kPackets = 100000;
constexpr int kPayload = 1024;

std::atomic<int64_t> s_events{0};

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
void PostWithBuffer(int32_t map, int32_t buffer, int32_t) { Drop(map, buffer); }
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
        std::thread sender(Send, pair.sender, std::cref(stream));
        while (s_events.load(std::memory_order_relaxed) < kPackets) {
            HostSocket_WaitReadable(socket->m_socket, 1000);
            Network_Update();
        }
        sender.join();
        FreeSocket(index);
        HostSocket_Close(pair.sender);
        HostSocket_Close(pair.listener);
    }
    AsyncRequest_SetList(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_FramedPacketsIntoEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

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
