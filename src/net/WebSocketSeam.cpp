// The stand-in for the WebSocket module: no client is ever opened, so a
// WebSocket socket's connect fails and its sends give -1; a WebSocket
// server drops each connection at its first bytes.
#include "net/WebSocketSeam.h"

#include "core/Console.h"
#include "net/Socket.h"
#include "net/SocketServer.h"


WebSocketClient* WebSocket_OpenClient(vtSocket* socket, const char* /*url*/, int32_t /*port*/)
{
    g_DebugConsole->Output("Socket(%d): WebSocket connection failed\n", socket->m_index);
    return nullptr;
}

int32_t vtSocket::SendWebSocket(const uint8_t* data, int32_t size, bool framed, bool text)
{
    if (m_webSocket == nullptr || size < 0) return -1;
    if (!framed) return m_webSocket->Send(data, size, text);
    return m_webSocket->Send(m_sendBuffer.data(), FrameInSendBuffer(data, size, true), text);
}

void vtServer::WebSocketUpgrade(vtSocket* connection, const uint8_t* /*data*/, int32_t /*length*/)
{
    g_DebugConsole->Output("Client(%d): WebSocket upgrade failed\n", connection->m_index);
    RemoveClient(connection);
    connection->CloseSocket();
    connection->m_state = SOCKET_STATE_CLOSED;
}

void vtServer::ReceiveWebSocket(vtSocket* connection, const uint8_t* data, int32_t length)
{
    WebSocketUpgrade(connection, data, length);
}
