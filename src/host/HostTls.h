// TLS client sessions over a connected, non-blocking stream socket of
// HostSocket.h. The server's certificate chain is checked against the
// trusted certificates and its name against the host the caller meant; the
// host name goes out in the hello (SNI) unless it is an address. Reads and
// writes never wait: they report what the session needs from the socket.
#pragma once
#include "host/HostSocket.h"

#include <cstdint>

struct HostTls;  // one session

enum : int32_t {
    HOST_TLS_FAILED = -1,
    HOST_TLS_WANT_READ = -2,   // wait for the socket to become readable, then call again
    HOST_TLS_WANT_WRITE = -3,  // wait for it to become writable, then call again
};

// The certificates sessions trust from now on: PEM text of one or more
// certificates, which replace the system's store; null goes back to the
// system's store (the default). False when the text holds no certificate
// (nothing changes then).
bool HostTls_SetTrustedCertificates(const char* pem);

// A session on the socket for the host (a name or a dotted address); null
// when the library cannot make one. The socket stays the caller's.
HostTls* HostTls_Open(HostSocketHandle socket, const char* host);
// Drives the handshake: 1 done, HOST_TLS_WANT_READ or HOST_TLS_WANT_WRITE,
// or HOST_TLS_FAILED with the reason written to error (a certificate that
// does not verify names the check that failed).
int32_t HostTls_Handshake(HostTls* tls, char* error, int32_t errorSize);
// Bytes read (> 0), 0 when the peer ended the session or the connection,
// a want code, or HOST_TLS_FAILED.
int32_t HostTls_Read(HostTls* tls, void* buffer, int32_t size);
// Bytes written (> 0; a part of them may be written), a want code, or
// HOST_TLS_FAILED. After a want code the same bytes are offered again.
int32_t HostTls_Write(HostTls* tls, const void* data, int32_t size);
// True when the session holds decrypted bytes that no read has taken yet
// (the socket need not be readable for them).
bool HostTls_Pending(HostTls* tls);
// Sends the end of the session when it can without waiting, and frees it.
void HostTls_Close(HostTls* tls);
