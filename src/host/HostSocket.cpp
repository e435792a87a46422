/*
 * Wraps IPv4 TCP and UDP sockets behind integer handles, turning each failure into a HOST_SOCKET
 * code kept per thread for HostSocket_LastError while the call itself returns -1 or
 * kHostSocketInvalid. Accept and SendTo go through a swappable HostSocketCalls object, so tests
 * can take their place; the pointer is stored with release and loaded with acquire. Receives never
 * block whatever the socket's mode, sends never raise SIGPIPE, and waits use poll with microsecond
 * timeouts rounded up to whole milliseconds.
 */
#include "host/HostSocket.h"
#include "host/HostStates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Per thread, so a failure on one thread does not overwrite the code another is about to read;
// only Fail sets it, and a success never clears it.
thread_local int32_t s_lastError = 0;
// The real calls, and the object in use (a test's, or the real one).
struct HostSocketCallsState {
    HostSocketCalls real;
    // Starts at the real calls; HostSocket_SetCalls swaps it, and passing null points it back at
    // real.
    std::atomic<HostSocketCalls*> current{&real};
};
HostSocketCallsState s_callsState;
KILN_STATE_TYPE(HostSocketCallsState, real, current)

int32_t Fail()
{
    // Maps the errno left by the failed call and records it; callers return this -1 as their own
    // failure result.
    s_lastError = HostSocket_MapErrno(errno);
    return -1;
}

// A negative system result becomes -1 with the error recorded; any other result becomes 0.
int32_t Check(int result) { return result < 0 ? Fail() : 0; }

// ip holds the four address bytes already in network order and is copied straight into s_addr,
// while the port is in host order and swapped: port 80 becomes the bytes 0x00 0x50.
sockaddr_in ToSockaddr(const HostAddress& address)
{
    sockaddr_in out;
    // Zeroing clears the sin_zero padding as well.
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_port = htons(address.port);
    std::memcpy(&out.sin_addr.s_addr, address.ip, 4);
    return out;
}

HostAddress FromSockaddr(const sockaddr_in& in)
{
    HostAddress out;
    std::memcpy(out.ip, &in.sin_addr.s_addr, 4);
    out.port = ntohs(in.sin_port);
    return out;
}

int32_t SetInt(HostSocketHandle socket, int level, int option, int value)
{
    return Check(setsockopt(socket, level, option, &value, sizeof(value)));
}

int32_t SetTimeout(HostSocketHandle socket, int option, uint32_t milliseconds)
{
    timeval tv;
    // 2500 ms becomes 2 s and 500000 us; 0 gives a zero timeval, which the system takes as no
    // timeout at all.
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return Check(setsockopt(socket, SOL_SOCKET, option, &tv, sizeof(tv)));
}

int PollOne(HostSocketHandle socket, short events, int64_t timeoutMicros)
{
    pollfd entry = {socket, events, 0};
    // Rounds up so a wait is never shorter than asked: 1 us waits 1 ms, 1500 us waits 2 ms. Zero
    // or negative polls once without waiting, never forever, and the result is capped at INT_MAX
    // ms.
    const int64_t ms = timeoutMicros <= 0 ? 0 : (timeoutMicros + 999) / 1000;
    for (;;) {
        const int ready = poll(&entry, 1, ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
        // An interrupted poll is retried with the full timeout again; any other error returns -1
        // with errno left for the caller to map.
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace

int32_t HostSocket_LastError() { return s_lastError; }

// Several errno values share one code (EAGAIN, EWOULDBLOCK and EINPROGRESS all read as
// would-block), and a value with no case passes through unchanged as the raw system number.
int32_t HostSocket_MapErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return HOST_SOCKET_EINTR;
    case EBADF: return HOST_SOCKET_EBADF;
    case EACCES:
    case EPERM: return HOST_SOCKET_EACCES;
    case EFAULT: return HOST_SOCKET_EFAULT;
    case EINVAL: return HOST_SOCKET_EINVAL;
    case EMFILE:
    case ENFILE: return HOST_SOCKET_EMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return HOST_SOCKET_WOULD_BLOCK;
    case EALREADY: return HOST_SOCKET_EALREADY;
    case ENOTSOCK: return HOST_SOCKET_ENOTSOCK;
    case EDESTADDRREQ: return HOST_SOCKET_EDESTADDRREQ;
    case EMSGSIZE: return HOST_SOCKET_EMSGSIZE;
    case EPROTOTYPE: return HOST_SOCKET_EPROTOTYPE;
    case EPROTONOSUPPORT: return HOST_SOCKET_EPROTONOSUPPORT;
    case EOPNOTSUPP: return HOST_SOCKET_EOPNOTSUPP;
    case EADDRINUSE: return HOST_SOCKET_EADDRINUSE;
    case EADDRNOTAVAIL: return HOST_SOCKET_EADDRNOTAVAIL;
    case ENETUNREACH: return HOST_SOCKET_ENETUNREACH;
    case ECONNABORTED: return HOST_SOCKET_ECONNABORTED;
    case ECONNRESET: return HOST_SOCKET_ECONNRESET;
    case ENOBUFS:
    case ENOMEM: return HOST_SOCKET_ENOBUFS;
    case EISCONN: return HOST_SOCKET_EISCONN;
    case ENOTCONN: return HOST_SOCKET_ENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return HOST_SOCKET_ESHUTDOWN;
    case ETIMEDOUT: return HOST_SOCKET_ETIMEDOUT;
    case ECONNREFUSED: return HOST_SOCKET_ECONNREFUSED;
    case EHOSTUNREACH: return HOST_SOCKET_EHOSTUNREACH;
    default: return error;
    }
}

HostSocketHandle HostSocket_Open(bool datagram)
{
    // SOCK_CLOEXEC keeps the handle out of programs this process starts; on failure the last error
    // is set and kHostSocketInvalid returned.
    const int socket =
        ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, datagram ? IPPROTO_UDP : IPPROTO_TCP);
    if (socket < 0) {
        Fail();
        return kHostSocketInvalid;
    }
    return socket;
}

void HostSocket_Close(HostSocketHandle socket)
{
    // The invalid handle is skipped; any other is closed without checking the result.
    if (socket != kHostSocketInvalid) close(socket);
}

int32_t HostSocket_SetNoDelay(HostSocketHandle socket, bool on) { return SetInt(socket, IPPROTO_TCP, TCP_NODELAY, on); }

int32_t HostSocket_SetLinger(HostSocketHandle socket, bool on, int32_t seconds)
{
    linger value;
    value.l_onoff = on ? 1 : 0;
    // With on and 0 seconds, closing resets the connection instead of the usual orderly close.
    value.l_linger = seconds;
    return Check(setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof(value)));
}

int32_t HostSocket_SetNonBlocking(HostSocketHandle socket, bool on)
{
    // The flags are read first so only O_NONBLOCK changes and every other status flag is kept.
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return Fail();
    return Check(fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)));
}

int32_t HostSocket_SetReceiveTimeout(HostSocketHandle socket, uint32_t milliseconds)
{
    return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

int32_t HostSocket_SetSendTimeout(HostSocketHandle socket, uint32_t milliseconds)
{
    return SetTimeout(socket, SO_SNDTIMEO, milliseconds);
}

int32_t HostSocket_SetReuseAddress(HostSocketHandle socket, bool on)
{
    return SetInt(socket, SOL_SOCKET, SO_REUSEADDR, on);
}

int32_t HostSocket_SetBroadcast(HostSocketHandle socket, bool on) { return SetInt(socket, SOL_SOCKET, SO_BROADCAST, on); }

int32_t HostSocket_Bind(HostSocketHandle socket, const HostAddress& address)
{
    // A port whose earlier connections still wait out their close can be
    // bound again at once, as other systems allow; a port another socket
    // listens on still cannot (reuse never shares a listening port here).
    int type = 0;
    socklen_t length = sizeof(type);
    // A failed type query and a failed reuse setting are both ignored; only the result of bind is
    // returned.
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM)
        SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    const sockaddr_in in = ToSockaddr(address);
    return Check(bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof(in)));
}

int32_t HostSocket_Listen(HostSocketHandle socket, int32_t backlog) { return Check(listen(socket, backlog)); }

HostSocketHandle HostSocket_Accept(HostSocketHandle socket, HostAddress* peer)
{
    // The acquire load pairs with the release store in HostSocket_SetCalls, so a test object
    // installed on another thread is seen fully built.
    return s_callsState.current.load(std::memory_order_acquire)->Accept(socket, peer);
}

HostSocketHandle HostSocketCalls::Accept(HostSocketHandle socket, HostAddress* peer)
{
    sockaddr_in in;
    socklen_t length = sizeof(in);
    // No SOCK_NONBLOCK is passed, so on Linux the accepted socket is blocking whatever the
    // listening socket's mode; peer is filled only on success.
    const int accepted = accept4(socket, reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        Fail();
        return kHostSocketInvalid;
    }
    if (peer != nullptr) *peer = FromSockaddr(in);
    return accepted;
}

int32_t HostSocket_Connect(HostSocketHandle socket, const HostAddress& address)
{
    const sockaddr_in in = ToSockaddr(address);
    // On a non-blocking socket this gives -1 with HOST_SOCKET_WOULD_BLOCK (from EINPROGRESS) while
    // the connect goes on; HostSocket_WaitReady and then HostSocket_PendingError tell how it
    // ended.
    return Check(connect(socket, reinterpret_cast<const sockaddr*>(&in), sizeof(in)));
}

int32_t HostSocket_WaitReady(HostSocketHandle socket, int64_t timeoutMicros)
{
    const int ready = PollOne(socket, POLLIN | POLLOUT, timeoutMicros);
    // 1 when the socket is readable, writable or in error, 0 on timeout, -1 with the error
    // recorded when poll fails.
    return ready < 0 ? Fail() : (ready > 0 ? 1 : 0);
}

int32_t HostSocket_WaitReadable(HostSocketHandle socket, int64_t timeoutMicros)
{
    // Unlike WaitReady, a poll failure reads as 0 here and no error is recorded.
    return PollOne(socket, POLLIN, timeoutMicros) > 0 ? 1 : 0;
}

int32_t HostSocket_PendingError(HostSocketHandle socket)
{
    int error = 0;
    socklen_t length = sizeof(error);
    // Reading SO_ERROR also clears it, so a second call after a failed connect returns 0.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return HostSocket_MapErrno(errno);
    return HostSocket_MapErrno(error);
}

int32_t HostSocket_BytesAvailable(HostSocketHandle socket)
{
    int count = 0;
    // A failed query reads as zero bytes, not as an error.
    if (ioctl(socket, FIONREAD, &count) < 0) return 0;
    return count;
}

int32_t HostSocket_Receive(HostSocketHandle socket, void* buffer, int32_t size, uint32_t flags)
{
    if (size < 0) size = 0;
    // MSG_DONTWAIT makes every receive non-blocking, so with nothing queued it fails with
    // HOST_SOCKET_WOULD_BLOCK; a negative size is treated as 0.
    const ssize_t n = recv(socket, buffer, static_cast<size_t>(size), static_cast<int>(flags) | MSG_DONTWAIT);
    return n < 0 ? Fail() : static_cast<int32_t>(n);
}

int32_t HostSocket_ReceiveFrom(HostSocketHandle socket, void* buffer, int32_t size, HostAddress* from)
{
    if (size < 0) size = 0;
    sockaddr_in in;
    // from is written only when a datagram was read.
    std::memset(&in, 0, sizeof(in));
    socklen_t length = sizeof(in);
    const ssize_t n =
        recvfrom(socket, buffer, static_cast<size_t>(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&in), &length);
    if (n < 0) return Fail();
    if (from != nullptr) *from = FromSockaddr(in);
    return static_cast<int32_t>(n);
}

int32_t HostSocket_Send(HostSocketHandle socket, const void* data, int32_t size, uint32_t flags)
{
    if (size < 0) size = 0;
    // MSG_NOSIGNAL makes a send on a connection the peer has closed fail with
    // HOST_SOCKET_ESHUTDOWN (from EPIPE) instead of ending the process with SIGPIPE.
    const ssize_t n = send(socket, data, static_cast<size_t>(size), static_cast<int>(flags) | MSG_NOSIGNAL);
    return n < 0 ? Fail() : static_cast<int32_t>(n);
}

int32_t HostSocket_SendTo(HostSocketHandle socket, const void* data, int32_t size, const HostAddress& to)
{
    return s_callsState.current.load(std::memory_order_acquire)->SendTo(socket, data, size, to);
}

int32_t HostSocketCalls::SendTo(HostSocketHandle socket, const void* data, int32_t size, const HostAddress& to)
{
    if (size < 0) size = 0;
    const sockaddr_in in = ToSockaddr(to);
    const ssize_t n = sendto(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&in), sizeof(in));
    return n < 0 ? Fail() : static_cast<int32_t>(n);
}

int32_t HostSocket_PeerName(HostSocketHandle socket, HostAddress* peer)
{
    sockaddr_in in;
    socklen_t length = sizeof(in);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&in), &length) < 0) return Fail();
    if (peer != nullptr) *peer = FromSockaddr(in);
    return 0;
}

int32_t HostSocket_LocalName(HostSocketHandle socket, HostAddress* local)
{
    sockaddr_in in;
    socklen_t length = sizeof(in);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&in), &length) < 0) return Fail();
    if (local != nullptr) *local = FromSockaddr(in);
    return 0;
}

int32_t HostSocket_PollReadable(HostSocketPoll* entries, int32_t count)
{
    if (count <= 0) return 0;
    // Polls once without waiting; readable also covers hang-up and error, so a closed or failed
    // socket is marked as one to read.
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        fds[i] = {entries[i].socket, POLLIN, 0};
    int ready;
    do {
        ready = poll(fds.data(), static_cast<nfds_t>(count), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Fail();
    for (int32_t i = 0; i < count; ++i)
        entries[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return ready;
}

int32_t HostSocket_Wait(HostSocketWait* entries, int32_t count, int64_t timeoutMicros)
{
    if (count <= 0) return 0;
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const short events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i] = {entries[i].socket, events, 0};
    }
    // Rounded up and capped as in PollOne; zero or negative checks once without waiting.
    const int64_t ms = timeoutMicros <= 0 ? 0 : (timeoutMicros + 999) / 1000;
    int ready;
    do {
        ready = poll(fds.data(), static_cast<nfds_t>(count), ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Fail();
    for (int32_t i = 0; i < count; ++i) {
        entries[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        // Writable includes POLLERR, so a failed connect shows up as writable and its cause can be
        // read with HostSocket_PendingError.
        entries[i].writable = (fds[i].revents & (POLLOUT | POLLERR)) != 0;
    }
    return ready;
}

int32_t HostSocket_OpenPair(HostSocketHandle pair[2])
{
    int fds[2];
    // A connected local stream pair with both ends non-blocking and close-on-exec; pair is written
    // only on success.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) < 0) return Fail();
    pair[0] = fds[0];
    pair[1] = fds[1];
    return 0;
}

bool HostSocket_ParseDotted(const char* text, HostAddress* out)
{
    if (text == nullptr) return false;
    in_addr address;
    // inet_aton also accepts short forms such as "127.1"; only ip is written, and out->port keeps
    // its value.
    if (inet_aton(text, &address) == 0) return false;
    std::memcpy(out->ip, &address.s_addr, 4);
    return true;
}

int32_t HostSocket_Resolve(const char* host, HostAddress* out)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    // Unhinted, the resolver may put an IPv6 answer first; the sockets are IPv4.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int code = getaddrinfo(host != nullptr ? host : "", nullptr, &hints, &list);
    if (code != 0 || list == nullptr) {
        if (list != nullptr) freeaddrinfo(list);
        // Every code but try-again and unrecoverable failure reads as host not found.
        switch (code) {
        case EAI_AGAIN: return HOST_SOCKET_TRY_AGAIN;
        case EAI_FAIL: return HOST_SOCKET_NO_RECOVERY;
        default: return HOST_SOCKET_HOST_NOT_FOUND;
        }
    }
    // Only the first IPv4 answer is used and only ip is written, so out->port keeps its value.
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    std::memcpy(out->ip, &in->sin_addr.s_addr, 4);
    freeaddrinfo(list);
    return 0;
}

void HostSocket_SetCalls(HostSocketCalls* calls)
{
    // Null puts the real calls back in use.
    s_callsState.current.store(calls != nullptr ? calls : &s_callsState.real, std::memory_order_release);
}

void HostSocket_WriteState(StateFields& out)
{
    out.Add("s_callsState", s_callsState);
}
