// Reliable datagrams for UDP client sockets switched on with
// network_set_config(2, socket). network_send_udp sends a 12-byte header
// {CRC-32 of bytes 4 to the end, type, 3 zero bytes, id} and the payload,
// and keeps the datagram to send it again every 3 seconds until its id is
// acknowledged. The receiver checks the CRC, drops ids it has seen, and
// acknowledges the ids of each sender once a second (or at once when 254
// wait) in a type-2 datagram that is itself sent reliably. Datagrams are
// delivered in the order they arrive; nothing is reordered.
//
// Process-wide state under "SocketMutex" (SocketTable.h), on the main thread.
#pragma once
#include <cstdint>

constexpr int32_t kRudpHeaderSize = 12;
constexpr int32_t kRudpRingSize = 255;
// Sender records are made for any source: past this many the oldest goes.
constexpr int32_t kRudpMaxSenders = 1024;

enum RudpType : uint8_t {
    RUDP_UNSEQUENCED = 0,  // payload at byte 8; accepted, never sent
    RUDP_DATA = 1,
    RUDP_ACKS = 2,         // the acknowledged ids, 4 bytes each, after the header
};

// The reliable send of network_send_udp on the socket: the payload bytes
// sent, -4 when no more than the header went out, or the send's negative
// result.
int32_t RUDP_Send(int32_t index, const char* address, int32_t port, const uint8_t* payload, int32_t length);
// One datagram received on a reliable socket from the address and port:
// the offset of the payload to deliver, or -1 when nothing is delivered
// (damaged, malformed, a duplicate, or an acknowledgement list).
int32_t RUDP_ProcessIncoming(int32_t index, const uint8_t* datagram, int32_t length, const char* address,
                             int32_t port);
// Records a received id of the sender for acknowledgement: false for an id
// seen before.
bool RUDP_CheckDuplicate(int32_t index, const char* address, int32_t port, uint32_t id);
// The step's timing, after the sockets are read: acknowledgement flushes
// older than a second, then resends of datagrams sent over 3 seconds ago.
void RUDP_Update();
// Forgets every record and starts the ids at 1 again (a run's start and end).
void RUDP_Reset();

int32_t RUDP_PendingCount();
int32_t RUDP_SenderCount();
