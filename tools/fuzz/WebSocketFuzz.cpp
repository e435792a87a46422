// The WebSocket server's readers over arbitrary bytes from a peer. Upgrade
// mode (first byte odd): the rest is a connection's first packet, answered
// or refused by the upgrade check (second byte odd: a raw server). Frame
// mode (first byte even): the rest arrives on an upgraded connection in
// reads whose sizes the second byte seeds; each read goes through the frame
// reader, each message through the packet rules, each packet becomes a data
// event. The connection has no machine socket, so pongs, close answers and
// the greeting go nowhere. No async list is installed, so each event's map
// and buffer are freed at once.
#include "FuzzSupport.h"

#include "data/BufferTable.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"
#include "net/SocketServer.h"
#include "net/WebSocketFrames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 2) return 0;
    const bool upgrade = (data[0] & 1) != 0;
    const bool raw = (data[1] & 1) != 0;
    uint32_t seed = data[1] | 1u;
    data += 2;
    size -= 2;
    vtServer server(raw);
    server.m_type = SOCKET_WS;
    auto* connection = new vtSocket(SOCKET_WS);
    connection->m_server = &server;
    connection->m_index = 5;
    server.m_clients.Add(connection);
    if (upgrade) {
        connection->m_state = SOCKET_STATE_AWAIT_UPGRADE;
        server.WebSocketUpgrade(connection, data, int32_t(size));
        const int32_t state = connection->m_state;
        if (state != SOCKET_STATE_CLOSED && state != (raw ? SOCKET_STATE_CONNECTED : SOCKET_STATE_AWAIT_ANSWER))
            fuzz::Fail("websocket", "the upgrade left the connection in no state it has");
        if ((state == SOCKET_STATE_CLOSED) == server.m_clients.Contains(connection))
            fuzz::Fail("websocket", "a dropped connection stayed in the set, or a kept one left it");
    } else {
        connection->m_state = SOCKET_STATE_CONNECTED;
        size_t consumed = 0;
        std::vector<uint8_t> read;
        while (consumed < size && connection->m_state != SOCKET_STATE_CLOSED) {
            seed = seed * 1103515245u + 12345u;
            size_t n = 1 + (seed >> 16) % 512;
            if (n > size - consumed) n = size - consumed;
            read.assign(data + consumed, data + consumed + n);
            consumed += n;
            server.ReceiveWebSocket(connection, read.data(), int32_t(n));
            if (connection->m_webSocketReader.Kept() > 2 * kWebSocketMaxMessage + kWebSocketMaxHeader)
                fuzz::Fail("websocket", "the reader kept more than a message and a frame may hold");
            if (int64_t(connection->m_reassembly.size()) > kFrameMaxSize)
                fuzz::Fail("websocket", "the packet store outgrew a frame");
            if (connection->m_webSocketReader.Kept() > int64_t(consumed))
                fuzz::Fail("websocket", "the reader kept more than arrived");
        }
    }
    delete connection;
    Buffer_DestroyAll();
    return 0;
}
