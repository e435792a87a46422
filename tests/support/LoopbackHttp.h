// A small HTTP/1.1 server of the test's own on 127.0.0.1 (an ephemeral
// port), optionally speaking TLS with a certificate from a certificate
// authority the test makes. Each connection is served on a thread of its
// own: the request is read whole (headers and a body of its Content-Length),
// recorded, and answered with what the test's handler returns, written in
// chunks with an optional pause between them. Connections close after one
// reply. Everything stops when the server goes.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// What Serve records for one request: method and target from the request line, the headers as
// sent, and the body cut to the announced Content-Length.
struct HttpRequestSeen {
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string Header(const std::string& name) const
    {
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
        return "<none>";
    }
    // Counts headers carrying this name, case-insensitively, so a test can tell a repeated header
    // from one sent once.
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const auto& h : headers)
            n += strcasecmp(h.first.c_str(), name.c_str()) == 0;
        return n;
    }
};

// Serve writes the bytes verbatim; the other fields only shape timing and truncation.
struct HttpReplyPlan {
    std::string bytes;        // the whole reply: status line, headers, body
    size_t chunk = 0;         // 0: all at once
    int pauseMillis = 0;      // between chunks
    int holdMillis = 0;       // before the first byte
    bool closeEarly = false;  // stop after the first chunk
};

// The reason phrase is always "Status". Content-Length is added from the body unless the caller
// passed one in any case, so a test can announce a length that differs from the body. For example,
// Reply(200, "hi") gives "HTTP/1.1 200 Status\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nhi".
HttpReplyPlan inline Reply(int status, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> headers = {})
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    bool length = false;
    for (const auto& h : headers) {
        text += h.first + ": " + h.second + "\r\n";
        length |= strcasecmp(h.first.c_str(), "Content-Length") == 0;
    }
    if (!length) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n" + body;
    return HttpReplyPlan{text};
}

// A certificate authority and a server certificate for 127.0.0.1 signed by
// it, made fresh (PEM files under dir).
struct TestPki {
    std::string caFile, certFile, keyFile;

    // Makes a fresh 2048-bit RSA key on each call.
    static EVP_PKEY* NewKey() { return EVP_RSA_gen(2048); }

    // Version value 2 means X.509 v3. With no issuer, the issuer name is the cert's own subject
    // and it is signed with its own key, making it self-signed. It is valid from an hour ago for
    // one day.
    static X509* NewCert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, bool ca)
    {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        // The counter is shared by every call, so the CA and server certs made in one process get
        // distinct serials.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
        // An extension that fails to build is skipped without error.
        auto add = [&](int nid, const char* value) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            if (ext != nullptr) {
                X509_add_ext(cert, ext, -1);
                X509_EXTENSION_free(ext);
            }
        };
        if (ca) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            // The address entry lets clients that match by IP accept the cert for 127.0.0.1.
            add(NID_subject_alt_name, "IP:127.0.0.1");
        }
        X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
        return cert;
    }

    static void WriteCert(const std::string& path, X509* cert)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }

    // Writes three PEM files: the CA cert for the client to trust, and the server cert and key for
    // LoopbackHttpServer. All OpenSSL objects are freed here, so only the paths remain.
    explicit TestPki(const std::string& dir)
    {
        caFile = dir + "/ca.pem";
        certFile = dir + "/server.pem";
        keyFile = dir + "/server.key";
        EVP_PKEY* caKey = NewKey();
        X509* ca = NewCert(caKey, "Kiln Test CA", nullptr, nullptr, true);
        EVP_PKEY* key = NewKey();
        X509* cert = NewCert(key, "127.0.0.1", ca, caKey, false);
        WriteCert(caFile, ca);
        WriteCert(certFile, cert);
        FILE* f = std::fopen(keyFile.c_str(), "w");
        // The key is written without a cipher, so the server loads it with no passphrase.
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(cert);
        X509_free(ca);
        EVP_PKEY_free(key);
        EVP_PKEY_free(caKey);
    }
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReplyPlan(const HttpRequestSeen&)>;

    // tls: certificate and key files (empty: plain HTTP).
    explicit LoopbackHttpServer(Handler handler, const std::string& certFile = "", const std::string& keyFile = "")
        : m_handler(std::move(handler))
    {
        // TLS is on only when certFile is non-empty; keyFile must then hold the matching key.
        if (!certFile.empty()) {
            m_tls = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(m_tls, certFile.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(m_tls, keyFile.c_str(), SSL_FILETYPE_PEM);
        }
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname then reads it back for Port and
        // Url.
        address.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        listen(m_listen, 64);
        // The acceptor starts last, once the socket listens and m_port is set.
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    // Order matters. Setting m_stop and closing the listener ends the acceptor, and joining it
    // first stops m_threads from growing. Threads are then swapped out under the lock and joined
    // outside it, because Serve takes m_mutex to record requests. Each Serve sees m_stop within
    // about 100 ms, and the SSL context is freed only after every connection is gone.
    ~LoopbackHttpServer()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& t : threads)
            t.join();
        if (m_tls != nullptr) SSL_CTX_free(m_tls);
    }

    int Port() const { return m_port; }
    std::string Url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Returns a copy taken under the lock, which is safe to read while connections are still being
    // served.
    std::vector<HttpRequestSeen> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }
    // Waits (bounded) until n requests arrived.
    bool WaitForRequests(size_t n, int millis = 10000)
    {
        // Counts every request recorded since the last ClearRequests, and returns false on
        // timeout. Serve notifies after each record.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(millis), [&] { return m_requests.size() >= n; });
    }
    // Connections being served now.
    int Open() const { return m_open.load(); }

private:
    // Reads and writes go through TLS when ssl is set, otherwise through the raw socket.
    struct Connection {
        int fd;
        SSL* ssl;
        ssize_t Read(char* bytes, size_t n)
        {
            if (ssl != nullptr) return SSL_read(ssl, bytes, int(n));
            return recv(fd, bytes, n, 0);
        }
        bool Write(const char* bytes, size_t n)
        {
            // Loops over partial writes until all n bytes are out. MSG_NOSIGNAL keeps a closed
            // peer from raising SIGPIPE; any zero or negative result gives false.
            while (n > 0) {
                ssize_t w = ssl != nullptr ? SSL_write(ssl, bytes, int(n)) : send(fd, bytes, n, MSG_NOSIGNAL);
                if (w <= 0) return false;
                bytes += w;
                n -= size_t(w);
            }
            return true;
        }
    };

    void AcceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 100 ms poll timeout lets the loop recheck m_stop.
            if (poll(&p, 1, 100) <= 0) continue;
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            // Each connection gets its own thread, joined only by the destructor.
            m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads until the headers and the announced body are in (bounded wait).
    bool ReadRequest(Connection& c, HttpRequestSeen& seen)
    {
        std::string data;
        char chunk[4096];
        size_t headerEnd = std::string::npos;
        size_t need = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && !m_stop) {
            // Done once the data holds the header end, 4 bytes of CRLFCRLF, and the body. For
            // example, with headers ending at offset 100 and Content-Length 5, that is 109 bytes.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + need) break;
            // TLS may already hold decrypted bytes that polling the socket would not show, so poll
            // only when none are pending.
            if (c.ssl == nullptr || SSL_pending(c.ssl) == 0) {
                pollfd p{c.fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
            }
            ssize_t n = c.Read(chunk, sizeof chunk);
            // If the peer closes or errors mid-request, it returns false and nothing is recorded.
            if (n <= 0) return false;
            data.append(chunk, size_t(n));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                Parse(data.substr(0, headerEnd), seen);
                const std::string length = seen.Header("Content-Length");
                need = length == "<none>" ? 0 : size_t(std::atoll(length.c_str()));
            }
        }
        // At the deadline or on stop with headers read, it still returns true with whatever body
        // arrived, as substr shortens it.
        if (headerEnd == std::string::npos) return false;
        seen.body = data.substr(headerEnd + 4, need);
        return true;
    }

    // The request line splits at its first and last spaces: "GET /a?b HTTP/1.1" gives method GET
    // and target /a?b. Header lines without a colon are skipped, and leading spaces of a value are
    // dropped while trailing ones stay.
    static void Parse(const std::string& head, HttpRequestSeen& seen)
    {
        size_t at = head.find("\r\n");
        const std::string first = head.substr(0, at);
        const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        seen.method = first.substr(0, sp1);
        seen.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        while (at != std::string::npos && at < head.size()) {
            // Here at points at the CRLF before each header line, so skipping 2 reaches the line.
            at += 2;
            size_t end = head.find("\r\n", at);
            const std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                seen.headers.push_back({line.substr(0, colon), line.substr(v)});
            }
            at = end;
        }
    }

    void Serve(int fd)
    {
        ++m_open;
        Connection c{fd, nullptr};
        bool ok = true;
        // If the TLS handshake fails, no request is read, but the socket is still closed below.
        if (m_tls != nullptr) {
            c.ssl = SSL_new(m_tls);
            SSL_set_fd(c.ssl, fd);
            ok = SSL_accept(c.ssl) == 1;
        }
        HttpRequestSeen seen;
        if (ok && ReadRequest(c, seen)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(seen);
            }
            m_arrived.notify_all();
            HttpReplyPlan plan = m_handler(seen);
            Sleep(plan.holdMillis);
            const size_t chunk = plan.chunk == 0 ? plan.bytes.size() : plan.chunk;
            // For example, 10 bytes with chunk 4 write 4, 4 and 2 bytes, pausing before the second
            // and third writes.
            for (size_t at = 0; at < plan.bytes.size() && !m_stop; at += chunk) {
                if (at > 0) Sleep(plan.pauseMillis);
                if (!c.Write(plan.bytes.data() + at, std::min(chunk, plan.bytes.size() - at))) break;
                // closeEarly leaves the client with only the first chunk before the connection
                // closes.
                if (plan.closeEarly) break;
            }
        }
        if (c.ssl != nullptr) {
            // Sends the TLS close notice before the socket is shut.
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
        --m_open;
    }

    // Sleeps in 10 ms steps, checking m_stop, so a long hold or pause cannot delay the destructor.
    // Waits round up to a multiple of 10 ms.
    void Sleep(int millis)
    {
        for (int waited = 0; waited < millis && !m_stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    Handler m_handler;
    SSL_CTX* m_tls = nullptr;
    int m_listen = -1;
    int m_port = 0;
    // Read by the acceptor and every connection thread; set only by the destructor.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::thread m_acceptor;
    // Guards m_threads and m_requests; m_arrived waits on it.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::thread> m_threads;
    std::vector<HttpRequestSeen> m_requests;
};

}  // namespace testsupport
