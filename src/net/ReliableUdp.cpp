/*
 * Keeps the reliable-UDP bookkeeping: sent datagrams still waiting for acknowledgement and, for
 * each source, the ids received but not yet acknowledged. Sending wraps the payload in a
 * CRC-checked header and queues a copy in pending. Receiving checks the CRC, records the id in the
 * source's ring, and removes the pending records named in an incoming acknowledgement list.
 * RUDP_Update flushes acknowledgements and resends overdue datagrams, and the RUDP_ functions take
 * the socket lock around the one shared state.
 */
#include "net/ReliableUdp.h"

#include "core/Console.h"
#include "core/Digest.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "net/SocketFrames.h"
#include "net/SocketTable.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// Seconds between acknowledgement flushes for a sender, measured through Elapsed.
constexpr float kAckInterval = 1.0f;
// Seconds a datagram waits unacknowledged before RUDP_Update sends it again.
constexpr float kResendInterval = 3.0f;

// A datagram sent and not yet acknowledged.
struct Pending {
    uint32_t id = 0;
    // Kept whole, header included, so a resend repeats the same bytes and the same id.
    std::vector<uint8_t> datagram;  // as sent
    std::string address;
    int32_t port = 0;
    int32_t socket = -1;
    int64_t sent = 0;
};

// A source of reliable datagrams: the ids received, those from the flush
// index up to the write index not yet acknowledged.
struct Sender {
    std::string address;
    int32_t port = 0;
    int32_t socket = -1;
    uint32_t ring[kRudpRingSize] = {};
    // flush and write index ring. With 255 slots the count from flush to write is at most 254,
    // reached when write sits one behind flush.
    uint8_t flush = 0;
    uint8_t write = 0;
    int64_t lastFlush = 0;
};

struct ReliableUdpState {
    uint32_t nextId = 1;
    std::list<Pending> pending;
    std::list<Sender> senders;
};
ReliableUdpState s_state;
KILN_STATE_TYPE(ReliableUdpState, nextId, pending, senders)

bool Elapsed(int64_t since, int64_t now, float seconds)
{
    // Timing_Time differences are divided by 1e6 here, so they are microseconds: since 0 and now
    // 3500000 is 3.5 s, past kResendInterval.
    return float(double(now - since) / 1000000.0) > seconds;
}

// The header {CRC, type, 0, 0, 0, id} before the bytes, the CRC over bytes 4 on.
std::vector<uint8_t> Datagram(uint8_t type, uint32_t id, const uint8_t* bytes, size_t length)
{
    // A 5-byte payload makes a 17-byte datagram; bytes 5 to 7 stay 0 from the initialisation.
    std::vector<uint8_t> out(kRudpHeaderSize + length, 0);
    out[4] = type;
    Frame_WriteU32(out.data() + 8, id);
    if (length > 0) std::memcpy(out.data() + kRudpHeaderSize, bytes, length);
    // The CRC is written last, over everything after itself, so it covers the type and the id.
    Frame_WriteU32(out.data(), CRC32_Bytes(out.data() + 4, out.size() - 4));
    return out;
}

int32_t SendBytes(int32_t socket, const std::string& address, int32_t port, const std::vector<uint8_t>& datagram)
{
    return Network_SendDatagram(socket, address.c_str(), port, datagram.data(), int32_t(datagram.size()), false);
}

void AddPending(int32_t socket, const char* address, int32_t port, std::vector<uint8_t> datagram, uint32_t id)
{
    Pending record;
    record.id = id;
    record.datagram = std::move(datagram);
    record.address = address;
    record.port = port;
    record.socket = socket;
    record.sent = Timing_Time();
    s_state.pending.push_back(std::move(record));
}

void SendAcks(Sender& sender)
{
    // flush 250 and write 3 give (3 - 250 + 255) % 255 = 8 ids waiting.
    const int32_t n = (int32_t(sender.write) - int32_t(sender.flush) + kRudpRingSize) % kRudpRingSize;
    if (n < 1) return;
    std::vector<uint8_t> ids(size_t(n) * 4);
    for (int32_t i = 0, slot = sender.flush; i < n; ++i, slot = (slot + 1) % kRudpRingSize)
        Frame_WriteU32(ids.data() + i * 4, sender.ring[slot]);
    // An acknowledgement list takes its id from the same counter as data and is queued in pending,
    // so it too is resent until acknowledged.
    const uint32_t id = s_state.nextId++;
    std::vector<uint8_t> datagram = Datagram(RUDP_ACKS, id, ids.data(), ids.size());
    SendBytes(sender.socket, sender.address, sender.port, datagram);
    AddPending(sender.socket, sender.address.c_str(), sender.port, std::move(datagram), id);
    // flush catches up to write whether or not the send worked; the pending copy covers a lost
    // list.
    sender.flush = sender.write;
    sender.lastFlush = Timing_Time();
}

void Malformed(const char* address, int32_t port)
{
    g_DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
}

}  // namespace

int32_t RUDP_Send(int32_t index, const char* address, int32_t port, const uint8_t* payload, int32_t length)
{
    SocketLock lock;
    const uint32_t id = s_state.nextId++;
    std::vector<uint8_t> datagram = Datagram(RUDP_DATA, id, payload, size_t(length > 0 ? length : 0));
    const int32_t result = SendBytes(index, address != nullptr ? address : "", port, datagram);
    // The datagram is queued even when the first send fails; RUDP_Update retries it and drops it
    // only if that resend fails.
    AddPending(index, address != nullptr ? address : "", port, std::move(datagram), id);
    if (result < 0) return result;
    // The header is taken off the count: 112 bytes sent for a 100-byte payload returns 100.
    return result <= kRudpHeaderSize ? -4 : result - kRudpHeaderSize;
}

bool RUDP_CheckDuplicate(int32_t index, const char* address, int32_t port, uint32_t id)
{
    SocketLock lock;
    Sender* sender = nullptr;
    for (Sender& s : s_state.senders) {
        if (s.socket == index && s.port == port && s.address == address) {
            sender = &s;
            break;
        }
    }
    if (sender == nullptr) {
        // The oldest sender is dropped from the front, with its unacknowledged ids, before the new
        // one is added.
        if (int32_t(s_state.senders.size()) >= kRudpMaxSenders) s_state.senders.pop_front();
        Sender fresh;
        fresh.address = address;
        fresh.port = port;
        fresh.socket = index;
        fresh.lastFlush = Timing_Time();
        s_state.senders.push_back(std::move(fresh));
        sender = &s_state.senders.back();
    } else {
        // A known sender has all 255 slots searched, so an id is a duplicate for as long as it
        // stays in the ring, acknowledged or not.
        for (const uint32_t seen : sender->ring) {
            if (seen == id) {
                g_DebugConsole->Output("Already received packet %d from %s:%d\n", int32_t(id), address, port);
                return false;
            }
        }
    }
    sender->ring[sender->write] = id;
    sender->write = uint8_t((sender->write + 1) % kRudpRingSize);
    // Acknowledgements go out at once when 254 ids wait, the most the ring holds.
    if ((int32_t(sender->write) - int32_t(sender->flush) + kRudpRingSize) % kRudpRingSize == kRudpRingSize - 1)
        SendAcks(*sender);
    return true;
}

int32_t RUDP_ProcessIncoming(int32_t index, const uint8_t* datagram, int32_t length, const char* address,
                             int32_t port)
{
    SocketLock lock;
    // Too short for the header its type needs: nothing in it is read.
    if (length < 8) {
        Malformed(address, port);
        return -1;
    }
    if (CRC32_Bytes(datagram + 4, uint64_t(length - 4)) != Frame_ReadU32(datagram)) {
        g_DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    const uint8_t type = datagram[4];
    // Unsequenced datagrams skip the duplicate check and are never acknowledged; 8 is their
    // payload offset.
    if (type == RUDP_UNSEQUENCED) return 8;
    if ((type != RUDP_DATA && type != RUDP_ACKS) || length < kRudpHeaderSize) {
        Malformed(address, port);
        return -1;
    }
    // Acknowledgement lists also pass through here, so their ids are acknowledged in turn and a
    // repeated list is dropped.
    if (!RUDP_CheckDuplicate(index, address, port, Frame_ReadU32(datagram + 8))) return -1;
    if (type == RUDP_DATA) return kRudpHeaderSize;
    // A partial id at the end is no id.
    const int32_t count = (length - kRudpHeaderSize) / 4;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t id = Frame_ReadU32(datagram + kRudpHeaderSize + i * 4);
        for (auto it = s_state.pending.begin(); it != s_state.pending.end(); ++it) {
            if (it->id == id) {
                // Only the first pending record with the id goes; an id not pending is ignored.
                s_state.pending.erase(it);
                break;
            }
        }
    }
    return -1;
}

void RUDP_Update()
{
    SocketLock lock;
    const int64_t now = Timing_Time();
    // Flushes come before resends, so a list sent now sits behind the older pending datagrams.
    for (Sender& sender : s_state.senders)
        if (Elapsed(sender.lastFlush, now, kAckInterval)) SendAcks(sender);
    // Oldest first: the walk stops at the first datagram not yet due. A
    // resent one goes to the end, after everything sent since.
    for (auto it = s_state.pending.begin(); it != s_state.pending.end();) {
        if (!Elapsed(it->sent, Timing_Time(), kResendInterval)) break;
        auto next = std::next(it);
        // A resend that fails drops the datagram for good.
        if (SendBytes(it->socket, it->address, it->port, it->datagram) < 0) {
            s_state.pending.erase(it);
        } else {
            it->sent = Timing_Time();
            // splice moves the node without copying and leaves next valid; a moved record is not
            // due when the walk reaches it, which ends the loop.
            s_state.pending.splice(s_state.pending.end(), s_state.pending, it);
        }
        it = next;
    }
}

void RUDP_Reset()
{
    SocketLock lock;
    s_state.pending.clear();
    s_state.senders.clear();
    s_state.nextId = 1;
}

int32_t RUDP_PendingCount()
{
    SocketLock lock;
    return int32_t(s_state.pending.size());
}

int32_t RUDP_SenderCount()
{
    SocketLock lock;
    return int32_t(s_state.senders.size());
}

void ReliableUdp_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
