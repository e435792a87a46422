// The server's side of WebSocket: the upgrade request of a new connection
// answered (or the connection dropped), the frames of upgraded connections
// cut into messages that then go through the framed packet rules, and the
// frames this system sends.
#include "net/WebSocketServer.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"
#include "net/SocketHandshake.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/WebSocketClient.h"
#include "net/WebSocketFrames.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One control frame (close, pong) from the server: unmasked and final.
void SendControl(vtSocket* connection, int32_t opcode, const uint8_t* payload, int64_t length)
{
    // Control frames carry at most 125 payload bytes, so a longer ping payload is echoed cut to
    // its first 125. That bound also lets the frame sit in a fixed stack buffer with a two-byte
    // header, since no mask is written.
    if (length > 125) length = 125;
    uint8_t frame[2 + 125];
    const int32_t header = WebSocket_WriteHeader(frame, opcode, true, uint64_t(length), nullptr);
    if (length > 0) std::memcpy(frame + header, payload, size_t(length));
    connection->Send(frame, header + int32_t(length));
}

void SendClose(vtSocket* connection, int32_t code)
{
    // The status goes big-endian: code 1000 gives the bytes 3 and 232. A negative code sends the
    // close with an empty payload, so a peer that gave no status gets none back.
    const uint8_t payload[2] = {uint8_t(code >> 8), uint8_t(code)};
    SendControl(connection, WS_OPCODE_CLOSE, payload, code >= 0 ? 2 : 0);
}

// True when [at, end) begins with word. The length test comes first, so memcmp never reads past
// end. A match is a prefix only: 'websocketx' also matches 'websocket'.
bool Matches(const char* at, const char* end, const char* word)
{
    const size_t n = std::strlen(word);
    return size_t(end - at) >= n && std::memcmp(at, word, n) == 0;
}

// Tries Matches at every position, so it finds word anywhere in the run, as in 'keep-alive,
// Upgrade'. The cost is the run's length times the word's.
bool Contains(const char* at, const char* end, const char* word)
{
    for (; at < end; ++at)
        if (Matches(at, end, word)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- frames

bool WebSocket_BuildFrameHeader(uint8_t* buffer, int64_t* size, const uint8_t* payload, int64_t length, bool text)
{
    // A negative length builds nothing and leaves *size as it was.
    if (length < 0) return false;
    const int64_t needed = WebSocket_HeaderSize(uint64_t(length), false) + length;
    // This is the size query. A caller can pass a buffer that is too small, read the needed size
    // back and call again with room, as SendWebSocket does with its send buffer.
    if (*size < needed) {
        *size = needed;
        return false;
    }
    const int32_t header =
        WebSocket_WriteHeader(buffer, text ? WS_OPCODE_TEXT : WS_OPCODE_BINARY, true, uint64_t(length), nullptr);
    if (length > 0) std::memcpy(buffer + header, payload, size_t(length));
    *size = needed;
    return true;
}

bool WebSocket_ParseFrame(vtSocket* connection, uint8_t** start, uint8_t** end, const uint8_t** data,
                          int64_t* length, bool* text)
{
    if (connection->m_type != SOCKET_WS || connection->m_state == SOCKET_STATE_AWAIT_UPGRADE) {
        // An empty run holds no message, so the caller's loop stops.
        if (*start == *end) return false;
        *data = *start;
        *length = *end - *start;
        *text = false;
        *start = *end;
        return true;
    }
    // The reader is a member of the connection, kept between calls, so its state carries from one
    // received run to the next.
    WebSocketReader& reader = connection->m_webSocketReader;
    for (;;) {
        switch (reader.Next(*start, *end)) {
        case WebSocketReader::kMessage:
            *data = reader.data;
            *length = reader.length;
            *text = reader.text;
            return true;
        case WebSocketReader::kPing:
            // A ping is answered with a pong echoing its payload, and the loop reads on, so pings
            // never reach the caller as messages.
            SendControl(connection, WS_OPCODE_PONG, reader.data, reader.length);
            continue;
        case WebSocketReader::kClose:
            // A close frame too short to hold a status carries none: nothing is read past it.
            if (reader.closeCode >= 0)
                g_DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", connection->m_index,
                                       reader.closeCode);
            else
                g_DebugConsole->Output("Socket(%d): Connection closed, no error.\n", connection->m_index);
            // The close is answered; the connection ends when the peer closes it.
            SendClose(connection, reader.closeCode >= 0 ? reader.closeCode : -1);
            return false;
        case WebSocketReader::kUnknown:
            g_DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n",
                                   connection->m_index, reader.opcode, unsigned(reader.headerByte),
                                   int32_t(reader.remaining));
            // An unknown opcode only stops this run; the connection's state is left as it was.
            return false;
        case WebSocketReader::kTooLarge:
            g_DebugConsole->Output("Socket(%d): WebSocket message too large (%llu bytes), closing the connection.\n",
                                   connection->m_index, static_cast<unsigned long long>(reader.announced));
            SendClose(connection, kWebSocketCloseTooBig);
            // Marking the connection closed stops ReceiveWebSocket's loop. Its socket is still
            // open here, and ReceiveWebSocket closes it afterwards.
            connection->m_state = SOCKET_STATE_CLOSED;
            return false;
        // The run holds no whole message to return.
        case WebSocketReader::kNeedMore: return false;
        }
    }
}

// ---------------------------------------------------------------- the server's side

void vtServer::WebSocketUpgrade(vtSocket* connection, const uint8_t* data, int32_t length)
{
    auto fail = [&](const char* why) {
        g_DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", connection->m_index, why);
    };
    auto drop = [&] {
        // Freed by the pass that read it, once its read is over; no event.
        RemoveClient(connection);
        connection->CloseSocket();
        connection->m_state = SOCKET_STATE_CLOSED;
    };
    // A request must be at least four bytes long and start with GET. Anything else is logged in
    // full and the connection dropped. The dump shows printable bytes as characters and others as
    // two hex digits: 'G' followed by 0x0a gives ' G 0a'.
    if (length < 4 || std::memcmp(data, "GET", 3) != 0) {
        fail("first packet isn't a HTTP request");
        std::string dump = "Request data:";
        char byte[8];
        for (int32_t i = 0; i < length; ++i) {
            std::snprintf(byte, sizeof(byte), data[i] >= 32 && data[i] <= 127 ? " %c" : " %02x", data[i]);
            dump += byte;
        }
        g_DebugConsole->Output("%s\n", dump.c_str());
        return drop();
    }

    const char* text = reinterpret_cast<const char*>(data);
    const char* const requestEnd = text + length;
    bool upgradeSeen = false;
    bool connectionSeen = false;
    const char* key = nullptr;
    const char* keyEnd = nullptr;
    // The checks at the end of the request: true when they pass.
    auto endChecks = [&] {
        // Only the first missing header is reported, checked in this order: the key, then
        // Connection, then Upgrade.
        if (key == nullptr) fail("'Sec-WebSocket-Key' was not sent");
        else if (!connectionSeen) fail("'Connection' was not sent");
        else if (!upgradeSeen) fail("'Upgrade' was not sent");
        else return true;
        return false;
    };
    // Walks the request line by line. The request line and the blank line at the end have no
    // colon, so they are skipped.
    for (const char* line = text; line < requestEnd;) {
        const char* lineEnd = line;
        while (lineEnd < requestEnd && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        // A carriage return and a line feed after it end one line.
        const char* next = lineEnd;
        // A lone CR or a lone LF also ends a line, so 'A\nB' gives the lines 'A' and 'B' just as
        // 'A\r\nB' does.
        if (next < requestEnd && *next == '\r') ++next;
        if (next < requestEnd && *next == '\n') ++next;
        const bool last = next >= requestEnd;
        const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(lineEnd - line)));
        if (colon != nullptr) {
            // Header names compare exactly, case included, so a name with other casing is passed
            // over like any unknown header.
            const std::string name(line, colon);
            // The value begins two characters after the colon (never past the line).
            const char* value = colon + 2 <= lineEnd ? colon + 2 : lineEnd;
            const char* failure = nullptr;
            if (name == "Upgrade") {
                // The value must begin with 'websocket' in lower case.
                if (Matches(value, lineEnd, "websocket")) upgradeSeen = true;
                else failure = "'Upgrade' is not 'websocket'";
            } else if (name == "Connection") {
                if (Contains(value, lineEnd, "Upgrade")) connectionSeen = true;
                else failure = "'Connection' does not contain 'Upgrade'";
            } else if (name == "Sec-WebSocket-Key") {
                // The key runs to the end of the line, trailing spaces included. A later
                // Sec-WebSocket-Key line replaces an earlier one.
                key = value;
                keyEnd = lineEnd;
            }
            if (failure != nullptr) {
                // When the failing header is on the request's last line, the end checks run first,
                // so any header still missing is logged before this failure.
                if (last) endChecks();
                fail(failure);
                return drop();
            }
        }
        line = next;
    }
    // Every header line was read without a wrong value; the connection still needs all three
    // headers to upgrade.
    if (!endChecks()) return drop();

    char accept[29];
    WebSocket_AcceptValue(key, uint32_t(keyEnd - key), accept);
    TextBuffer response;
    response.Append("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n")
        .Append("Sec-WebSocket-Accept: ")
        .Append(accept)
        .Append("\r\n\r\n");
    // Sent with Send, not SendWebSocket, so the 101 answer goes out unframed.
    connection->Send(reinterpret_cast<const uint8_t*>(response.data), response.length);
    g_DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n",
                           connection->m_index);
    // A raw server's connection is connected at once and the game is told. Otherwise the
    // connection waits for the answer to the greeting, which goes out as one binary WebSocket
    // frame without the packet header of the framed rules.
    if (m_raw) {
        connection->m_state = SOCKET_STATE_CONNECTED;
        Network_PostConnectEvent(m_id, connection->m_index, connection->m_port, connection->m_otherPort,
                                 connection->m_addressText, true);
    } else {
        connection->m_state = SOCKET_STATE_AWAIT_ANSWER;
        connection->SendWebSocket(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), kHandshakeGreetingSize, false,
                                  false);
    }
}

void vtServer::ReceiveWebSocket(vtSocket* connection, uint8_t* data, int32_t length)
{
    // A connection's first bytes go to the upgrade. A successful upgrade changes the state, so
    // later bytes are read as frames.
    if (connection->m_state == SOCKET_STATE_AWAIT_UPGRADE) return WebSocketUpgrade(connection, data, length);
    // Kept so that a connection closed below is reported to the game only if it was connected when
    // the call began.
    const int32_t stateBefore = connection->m_state;
    uint8_t* start = data;
    uint8_t* end = data + length;
    const uint8_t* message = nullptr;
    int64_t size = 0;
    bool text = false;
    // Stops at once when a message's processing or the frame reader has closed the connection, so
    // no further message in this run is handled.
    while (connection->m_state != SOCKET_STATE_CLOSED &&
           WebSocket_ParseFrame(connection, &start, &end, &message, &size, &text)) {
        // Each message is cut into packets by the framed packet rules. ProcessClientData gets 2
        // for a text message and 1 for a binary one, and returning false stops the split once the
        // connection has closed.
        Frames_Split(connection->m_reassembly, message, size, [&](const uint8_t* packet, int32_t packetLength) {
            ProcessClientData(connection, packet, packetLength, text ? 2 : 1);
            return connection->m_state != SOCKET_STATE_CLOSED;
        });
    }
    // A wrong answer has closed the connection's socket already; a message
    // refused for its size leaves it open until here.
    if (connection->m_state == SOCKET_STATE_CLOSED && connection->m_socket != kHostSocketInvalid) {
        // Refused for its size: the connection goes, and a game that was
        // told of it hears that it went.
        RemoveClient(connection);
        connection->CloseSocket();
        if (stateBefore == SOCKET_STATE_CONNECTED)
            Network_PostConnectEvent(m_id, connection->m_index, connection->m_port, connection->m_otherPort,
                                     connection->m_addressText, false);
    }
}

// ---------------------------------------------------------------- sending

int32_t vtSocket::SendWebSocket(const uint8_t* data, int32_t size, bool framed, bool text)
{
    // A server's connection of a WebSocket type frames its own sends, and a client socket hands
    // whole messages to its WebSocketClient. A socket that is neither gets -1.
    const bool serverConnection = m_server != nullptr && Socket_IsWebSocketType(m_type);
    const bool client = m_server == nullptr && m_webSocket != nullptr;
    if (size < 0 || (!serverConnection && !client)) return -1;
    std::vector<uint8_t> withHeader;
    const uint8_t* bytes = data;
    int64_t length = size;
    // With framed set, the message first gets the packet header of the framed rules, so the
    // WebSocket payload is kFrameHeaderSize bytes longer than size.
    if (framed) {
        withHeader.resize(size_t(size) + kFrameHeaderSize);
        Frame_WriteHeader(withHeader.data(), uint32_t(size));
        if (size > 0) std::memcpy(withHeader.data() + kFrameHeaderSize, data, size_t(size));
        bytes = withHeader.data();
        length = int64_t(withHeader.size());
    }
    bool sent = false;
    if (serverConnection) {
        // The frame is built in the connection's send buffer. When the buffer is too small it
        // grows to the needed size, and the second build then fits.
        int64_t frameSize = int64_t(m_sendBuffer.size());
        if (!WebSocket_BuildFrameHeader(m_sendBuffer.data(), &frameSize, bytes, length, text)) {
            m_sendBuffer.resize(size_t(frameSize));
            WebSocket_BuildFrameHeader(m_sendBuffer.data(), &frameSize, bytes, length, text);
        }
        // Only a whole frame counts as sent; a frame over INT32_MAX bytes is not sent at all.
        sent = frameSize <= INT32_MAX && Send(m_sendBuffer.data(), int32_t(frameSize)) == int32_t(frameSize);
    } else {
        sent = length <= INT32_MAX && m_webSocket->Send(bytes, int32_t(length), text);
    }
    // Success reports the caller's size, not the bytes put on the wire with their headers.
    return sent ? size : -1;
}
