// A TLS front for the secure WebSocket tests, made with OpenSSL: a test
// certificate authority, a "localhost" certificate it signs, and a thread
// that accepts TLS connections on loopback one at a time and carries their
// bytes to and from a plain port (a WebSocket server of the module).
#pragma once
#include "host/HostSocket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

namespace tlstest {

// Owns the key and certificate that Sign fills in. Copying is deleted so the destructor frees each
// object once; X509_free and EVP_PKEY_free accept null when Sign was never called.
struct Authority {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    Authority() = default;
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;
    ~Authority()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    // Writes the certificate as PEM into a memory BIO and copies the bytes into a string before
    // the BIO is freed, because the pointer from BIO_get_mem_data points into the BIO.
    std::string Pem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, certificate);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, size_t(n));
        BIO_free(bio);
        return pem;
    }
};

// Builds one extension from OpenSSL's configuration-string syntax and appends it. The context
// names the issuer so that "keyid" for an authority key identifier can read the issuer
// certificate's subject key identifier. X509_add_ext stores its own copy, which is why the
// extension is freed here.
inline void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the subject's key, signed by the issuer (itself when null).
inline void Sign(Authority* subject, const char* commonName, const Authority* issuer, bool ca, const char* altNames)
{
    // All calls share this counter, so each certificate signed in the process gets a different
    // serial number.
    static std::atomic<long> serial{1};
    subject->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* x = X509_new();
    // X.509 version numbers count from zero, so 2 marks a version 3 certificate, which is the
    // version that carries extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // The validity runs from an hour before now to a day after, so a new certificate is valid at
    // once.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, subject->key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and is signed with its own key below,
    // which makes it a self-signed root.
    X509* issuerCertificate = issuer != nullptr ? issuer->certificate : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuerCertificate));
    AddExtension(x, issuerCertificate, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    // Every certificate gets a subject key identifier, and a leaf's "keyid" authority key
    // identifier below is taken from the issuer's.
    AddExtension(x, issuerCertificate, NID_subject_key_identifier, "hash");
    if (ca) {
        AddExtension(x, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(x, issuerCertificate, NID_authority_key_identifier, "keyid");
        AddExtension(x, issuerCertificate, NID_subject_alt_name, altNames);
        AddExtension(x, issuerCertificate, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(x, issuer != nullptr ? issuer->key : subject->key, EVP_sha256());
    subject->certificate = x;
}

// Accepts TLS on a loopback port of its own and relays to the backend port.
class Front {
public:
    Front(const Authority& leaf, uint16_t backend) : m_backend(backend)
    {
        std::signal(SIGPIPE, SIG_IGN);  // the relay's writes may meet a closed peer
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, leaf.certificate);
        SSL_CTX_use_PrivateKey(m_context, leaf.key);
        m_listener = HostSocket_Open(false);
        HostAddress any;
        any.ip[0] = 127;
        any.ip[3] = 1;
        HostSocket_Bind(m_listener, any);
        HostSocket_Listen(m_listener, 4);
        HostAddress local;
        HostSocket_LocalName(m_listener, &local);
        m_port = local.port;
        m_thread = std::thread([this] { Run(); });
    }
    // Stop is only checked between waits, so join can take up to one wait timeout. The listener
    // and context are freed only after the thread that uses them has ended.
    ~Front()
    {
        m_stop = true;
        m_thread.join();
        HostSocket_Close(m_listener);
        SSL_CTX_free(m_context);
    }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    uint16_t Port() const { return m_port; }
    // Counts completed TLS handshakes only; a client whose handshake fails is not counted.
    int Accepted() const { return m_accepted; }

private:
    // Serves one client at a time: Relay returns only when that connection ends, and only then is
    // the next client accepted. A timed-out or failed wait, or a failed accept, loops back to the
    // stop check.
    void Run()
    {
        while (!m_stop) {
            if (HostSocket_WaitReadable(m_listener, 20000) != 1) continue;
            const HostSocketHandle client = HostSocket_Accept(m_listener, nullptr);
            if (client == kHostSocketInvalid) continue;
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) {
                ++m_accepted;
                Relay(ssl, client);
            }
            // Clears whatever the handshake or relay left in this thread's OpenSSL error queue, so
            // it does not carry over to the next connection.
            ERR_clear_error();
            SSL_free(ssl);
            HostSocket_Close(client);
        }
    }
    // Opens a plain loopback connection to the backend and copies bytes both ways until either
    // side ends, a send falls short, or stop is set. If the backend cannot be reached, the TLS
    // client is dropped at once.
    void Relay(SSL* ssl, HostSocketHandle client)
    {
        const HostSocketHandle backend = HostSocket_Open(false);
        HostAddress address;
        address.ip[0] = 127;
        address.ip[3] = 1;
        address.port = m_backend;
        if (HostSocket_Connect(backend, address) != 0) {
            HostSocket_Close(backend);
            return;
        }
        char buffer[16384];
        while (!m_stop) {
            HostSocketWait waits[2];
            waits[0].socket = client;
            waits[1].socket = backend;
            // Bytes already decrypted inside the SSL object do not make the socket readable, so
            // the wait is skipped while any are pending; otherwise they could sit unread.
            if (SSL_pending(ssl) == 0 && HostSocket_Wait(waits, 2, 20000) <= 0) continue;
            if (SSL_pending(ssl) > 0 || waits[0].readable) {
                const int n = SSL_read(ssl, buffer, sizeof(buffer));
                // A TLS read that ends or fails, or a send that does not take all n bytes, ends
                // the relay.
                if (n <= 0 || HostSocket_Send(backend, buffer, n, 0) != n) break;
            }
            if (waits[1].readable) {
                const int32_t n = HostSocket_Receive(backend, buffer, sizeof(buffer), 0);
                if (n <= 0 || SSL_write(ssl, buffer, n) != n) break;
            }
        }
        // Sends the TLS close alert before the backend socket and then the client socket are
        // closed.
        SSL_shutdown(ssl);
        HostSocket_Close(backend);
    }

    uint16_t m_backend;
    uint16_t m_port = 0;
    SSL_CTX* m_context = nullptr;
    HostSocketHandle m_listener = kHostSocketInvalid;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace tlstest
