/*
 * Runs TLS client sessions with OpenSSL over a socket handle, reading and writing through a custom
 * BIO that calls recv and send without waiting. One shared client context, made on first use with
 * the system's trust paths or replaced by HostTls_SetTrustedCertificates, is held under a mutex;
 * each session takes its own reference, so a replacement leaves open sessions on the old context.
 * HostTls_Open binds a session to the socket and host, HostTls_Handshake is driven until it
 * returns 1, reads and writes then map OpenSSL's outcomes to byte counts, want codes or failure,
 * and HostTls_Close frees the session.
 */
#include "host/HostTls.h"
#include "host/HostStates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// Owns its SSL object; HostTls_Close frees both.
struct HostTls {
    SSL* ssl = nullptr;
};

namespace {

struct HostTlsState {
    std::mutex contextLock;
    SSL_CTX* context = nullptr;  // guarded by contextLock; sessions hold their own reference
};
HostTlsState s_state;
KILN_STATE_TYPE(HostTlsState, contextLock, context)

// A client context that checks the peer, with the trusted store given (or
// the system's when null): null when the library fails.
SSL_CTX* MakeContext(X509_STORE* store)
{
    // Versions below TLS 1.2 are refused, and peer verification makes a chain that does not verify
    // fail the handshake.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write return after part of a large buffer; the moving-buffer mode
    // lets a retried write offer the same bytes from another address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (store != nullptr)
        SSL_CTX_set_cert_store(context, store);  // the context takes the store
    else
        SSL_CTX_set_default_verify_paths(context);
    return context;
}

// The context sessions are made with now, with a reference for the caller.
SSL_CTX* CurrentContext()
{
    std::lock_guard<std::mutex> guard(s_state.contextLock);
    // Made on the first session; when that fails, null is returned and the next call tries again.
    if (s_state.context == nullptr) s_state.context = MakeContext(nullptr);
    // The reference taken here is the caller's to free, so a ReplaceContext on another thread
    // cannot free the context under it.
    if (s_state.context != nullptr) SSL_CTX_up_ref(s_state.context);
    return s_state.context;
}

void ReplaceContext(SSL_CTX* context)
{
    std::lock_guard<std::mutex> guard(s_state.contextLock);
    // Drops only the shared reference; sessions made earlier keep theirs. A null context makes the
    // next CurrentContext build a system-store one again.
    if (s_state.context != nullptr) SSL_CTX_free(s_state.context);
    s_state.context = context;
}

// The session's transport: the socket's own reads and writes, except that a
// write to a connection the peer has closed fails instead of raising a
// signal that ends the process.
int BioWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    // The socket handle rides in the BIO's data pointer as an integer, put there by HostTls_Open.
    const auto socket = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Would-block and interrupted sends set the retry flag, which SSL_get_error turns into a want
    // code; other failures leave it clear and count as errors.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* out, int size)
{
    BIO_clear_retry_flags(bio);
    const auto socket = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    // A 0 from recv at the peer's close is passed through unchanged, like any other count.
    const ssize_t n = recv(socket, out, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

// Only a flush reports success, as nothing is buffered here; every other control request answers
// 0.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio)
{
    // Marks the BIO usable at once; its only state is the data pointer set later.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketMethod()
{
    static BIO_METHOD* method = [] {
        // Built once per process with a fresh type index; if building fails, the null is kept and
        // every later open fails.
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kiln socket");
        if (made != nullptr) {
            BIO_meth_set_write(made, BioWrite);
            BIO_meth_set_read(made, BioRead);
            BIO_meth_set_ctrl(made, BioControl);
            BIO_meth_set_create(made, BioCreate);
        }
        return made;
    }();
    return method;
}

bool IsAddress(const char* host)
{
    HostAddress unused;
    // Only dotted IPv4 text counts as an address; anything else is treated as a host name.
    return HostSocket_ParseDotted(host, &unused);
}

// The code of a failed call: a want code, 0 for the peer's end, or failed.
int32_t Outcome(SSL* ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ: return HOST_TLS_WANT_READ;
    case SSL_ERROR_WANT_WRITE: return HOST_TLS_WANT_WRITE;
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_SYSCALL:
        // The connection ended without the session's end: the peer is gone.
        ERR_clear_error();
        return 0;
    // Errors are cleared from the thread's queue so that they do not spill into a later call's
    // report.
    default: ERR_clear_error(); return HOST_TLS_FAILED;
    }
}

}  // namespace

bool HostTls_SetTrustedCertificates(const char* pem)
{
    if (pem == nullptr) {
        ReplaceContext(nullptr);
        return true;
    }
    // A length of -1 makes the memory BIO read up to the text's terminating nul.
    BIO* bio = BIO_new_mem_buf(pem, -1);
    if (bio == nullptr) return false;
    X509_STORE* store = X509_STORE_new();
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // A certificate the store refuses is not counted; the store takes its own reference, so
        // the copy read here is freed either way.
        if (X509_STORE_add_cert(store, certificate) == 1) ++count;
        X509_free(certificate);
    }
    ERR_clear_error();  // the end of the text reads as an error
    BIO_free(bio);
    // Text with no accepted certificate leaves the current context as it is.
    if (count == 0) {
        X509_STORE_free(store);
        return false;
    }
    SSL_CTX* context = MakeContext(store);
    if (context == nullptr) {
        // The store is freed here because the failed MakeContext never handed it to a context.
        X509_STORE_free(store);
        return false;
    }
    ReplaceContext(context);
    return true;
}

HostTls* HostTls_Open(HostSocketHandle socket, const char* host)
{
    SSL_CTX* context = CurrentContext();
    if (context == nullptr) return nullptr;
    SSL* ssl = SSL_new(context);
    // SSL_new took its own reference to the context, so the one CurrentContext gave is dropped at
    // once.
    SSL_CTX_free(context);  // the session keeps its own reference
    if (ssl == nullptr) return nullptr;
    BIO* bio = SocketMethod() != nullptr ? BIO_new(SocketMethod()) : nullptr;
    if (bio == nullptr) {
        SSL_free(ssl);
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
    // The one BIO serves both directions and belongs to the session from here, so SSL_free
    // releases it.
    SSL_set_bio(ssl, bio, bio);
    bool ok = true;
    // An address is checked against the certificate's IP entries and goes out without SNI; a name
    // goes out as SNI and must match the certificate's host names.
    if (ok && IsAddress(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    } else if (ok) {
        ok = SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        SSL_free(ssl);
        return nullptr;
    }
    // Client mode, so the first handshake, read or write call sends the hello.
    SSL_set_connect_state(ssl);
    auto* tls = new HostTls;
    tls->ssl = ssl;
    return tls;
}

int32_t HostTls_Handshake(HostTls* tls, char* error, int32_t errorSize)
{
    const int result = SSL_do_handshake(tls->ssl);
    if (result == 1) return 1;
    const int code = SSL_get_error(tls->ssl, result);
    if (code == SSL_ERROR_WANT_READ) return HOST_TLS_WANT_READ;
    if (code == SSL_ERROR_WANT_WRITE) return HOST_TLS_WANT_WRITE;
    std::string reason;
    // The verify result is looked at first, so a certificate failure is named by its X.509 check
    // rather than by the generic error on the queue.
    const long verify = SSL_get_verify_result(tls->ssl);
    if (verify != X509_V_OK) {
        reason = std::string("certificate: ") + X509_verify_cert_error_string(verify);
    } else if (const unsigned long last = ERR_peek_last_error(); last != 0) {
        char text[256];
        ERR_error_string_n(last, text, sizeof(text));
        reason = text;
    } else {
        reason = "the connection ended during the handshake";
    }
    ERR_clear_error();
    // snprintf cuts the reason to the buffer and terminates it whenever errorSize is positive.
    if (error != nullptr && errorSize > 0) std::snprintf(error, size_t(errorSize), "%s", reason.c_str());
    return HOST_TLS_FAILED;
}

int32_t HostTls_Read(HostTls* tls, void* buffer, int32_t size)
{
    // A zero or negative size is refused before OpenSSL is asked.
    if (size <= 0) return HOST_TLS_FAILED;
    const int result = SSL_read(tls->ssl, buffer, size);
    // OpenSSL returns 0 or less for anything but data, and Outcome sorts that into a want code, 0
    // at the peer's end, or failure.
    return result > 0 ? result : Outcome(tls->ssl, result);
}

int32_t HostTls_Write(HostTls* tls, const void* data, int32_t size)
{
    if (size <= 0) return HOST_TLS_FAILED;
    const int result = SSL_write(tls->ssl, data, size);
    if (result > 0) return result;
    const int32_t outcome = Outcome(tls->ssl, result);
    // A write cannot report the peer's end as 0, which would read as no bytes written, so it
    // becomes a failure.
    return outcome == 0 ? HOST_TLS_FAILED : outcome;
}

// Counts only bytes already decrypted in the session; the socket is not asked.
bool HostTls_Pending(HostTls* tls) { return SSL_pending(tls->ssl) > 0; }

void HostTls_Close(HostTls* tls)
{
    if (tls == nullptr) return;
    // One shutdown call sends the close notice without waiting for the peer's, and any error it
    // leaves is cleared.
    SSL_shutdown(tls->ssl);
    ERR_clear_error();
    SSL_free(tls->ssl);
    delete tls;
}

void HostTls_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
