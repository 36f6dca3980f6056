// Certificate checks of the protocol client: the host-name rule, the CA set from PEM text and the
// TLS settings it accepts.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "devcerts/devcerts.h"
#include "http/curlglobal.h"
#include "push/mqtt/mqttprotocol.h"
#include "support/testca.h"

namespace P = QVN::MQTT::Protocol;

namespace {

// One day in seconds, 24 * 60 * 60 = 86400. The certificates here are made with -kDay and kDay as
// their time range, so it spans the present.
constexpr long kDay = 24L * 60 * 60;

// Keeps only the certificate of the generated pair; the host check never needs the private key.
// The shared_ptr is the caller's hold on it, so it must outlive any raw pointer taken with get().
std::shared_ptr<X509> Cert(const std::string& commonName, const std::string& altNames) {
    return QVN::DevCerts::MakeCertificate(commonName, nullptr, false, altNames, -kDay, kDay,
                                          "QVN test")
        .cert;
}

std::string CaPem(const std::string& name) {
    // The certificate pointer comes from a temporary that lives until the end of the full
    // expression, which is long enough for the conversion to a string of its own.
    return QVN::DevCerts::CertificateToPem(
        QVN::DevCerts::MakeCertificate(name, nullptr, true, "", -kDay, kDay, "QVN test")
            .cert.get());
}

// A leading "*." stands for exactly one label: "a.example.com" fits "*.example.com", while the
// bare "example.com" (no label) and "b.a.example.com" (two labels) do not. A star without a dot
// after it matches nothing here, and letter case is ignored.
TEST(MqttTls, WildcardRule) {
    struct Case {
        const char* name;
        const char* host;
        bool match;
    };
    const Case cases[] = {
        {"*.example.com", "a.example.com", true}, {"*.example.com", "A.Example.COM", true},
        {"*.example.com", "example.com", false},  {"*.example.com", "b.a.example.com", false},
        {"*example.com", "a.example.com", false}, {"*", "a", false},
        {"host.test", "HOST.test", true},         {"host.test", "other.test", false},
        {"localhost", "localhost", true},         {"a.", "a.", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(P::HostnameMatches(c.name, c.host), c.match) << c.name << " vs " << c.host;
    }
}

TEST(MqttTls, ServerCertificateHostCheck) {
    struct Case {
        const char* cn;
        const char* alt;
        const char* host;
        bool ok;
    };
    const Case cases[] = {
        // DNS names present: only they count, the common name is not consulted.
        {"127.0.0.1", "DNS:other.test", "127.0.0.1", false},
        {"push.test", "DNS:other.test,DNS:push.test", "push.test", true},
        {"x", "DNS:*.push.test", "eu.push.test", true},
        {"x", "DNS:*.push.test", "push.test", false},
        {"x", "IP:127.0.0.1", "127.0.0.1", true},
        {"x", "IP:::1", "::1", true},
        {"x", "IP:127.0.0.2", "127.0.0.1", false},
        {"x", "IP:127.0.0.1", "localhost", false},
        // No DNS name: the common name decides.
        {"host.test", "", "host.test", true},
        {"127.0.0.1", "IP:10.0.0.1", "127.0.0.1", true},
        {"*.push.test", "", "a.push.test", true},
        {"other.test", "", "host.test", false},
    };
    for (const Case& c : cases) {
        auto cert = Cert(c.cn, c.alt);
        EXPECT_EQ(P::VerifyCertificateHostname(cert.get(), c.host), c.ok)
            << c.cn << " / " << c.alt << " vs " << c.host;
    }
}

// Loading stops at the first block that does not yield a certificate and keeps what came before
// it. So a + broken + b + c gives 1, not 3, and a key in front of everything gives 0.
TEST(MqttTls, PemTextAddsEveryCertificateUntilABlockThatIsNotOne) {
    const auto ca = QVN::DevCerts::MakeCertificate("CA A", nullptr, true, "", -kDay, kDay, "x");
    const std::string a = QVN::DevCerts::CertificateToPem(ca.cert.get());
    const std::string b = CaPem("CA B"), c = CaPem("CA C");
    // A well-formed PEM block of another type: it shows that the stop depends on the kind of block
    // and not only on damage.
    const std::string key = QVN::DevCerts::PrivateKeyToPem(ca.key.get());
    struct Case {
        const char* what;
        std::string pem;
        int added;
    };
    const std::string broken =
        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
        "-----END CERTIFICATE-----\n";
    const Case cases[] = {
        {"three", a + b + c, 3},
        // Lines outside the blocks: a header and a title above each certificate.
        {"header and titles", "##\n## Trusted roots\n##\n\nCA A\n====\n" + a + "\nCA B\n====\n" + b,
         2},
        {"a damaged certificate between", a + broken + b + c, 1},
        {"a key between", a + key + b + c, 1},
        {"a key first", key + a, 0},
        {"no end line", a + "-----BEGIN CERTIFICATE-----\nMIIB\n", 1},
        {"empty", "", 0},
        {"not pem at all", "not pem at all", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new store for each case, so that its object count starts at zero and can be compared
        // directly with the expected number.
        X509_STORE* store = X509_STORE_new();
        EXPECT_EQ(P::AddCaPemToStore(store, k.pem.c_str()), k.added);
        // Checks the store itself besides the returned count, so a certificate that was counted
        // but not stored would show. The list belongs to the store and has to be read before the
        // store is freed.
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), k.added);
        X509_STORE_free(store);
    }
}

TEST(MqttTls, EveryBuiltInRootIsTrusted) {
    // Built with the explicit length, so the count of begin markers covers the whole array.
    // AddCaPemToStore gets only the pointer; if it stopped early, for example at a stray NUL, its
    // result would be smaller than this count.
    const std::string text(QVN::Platform::TrustedRootsPem, QVN::Platform::TrustedRootsPemLength);
    int blocks = 0;
    for (size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        blocks++;
    }
    // Without a lower bound, an empty root list would pass the comparison below as 0 == 0.
    ASSERT_GT(blocks, 100);
    X509_STORE* store = X509_STORE_new();
    EXPECT_EQ(P::AddCaPemToStore(store, QVN::Platform::TrustedRootsPem), blocks);
    X509_STORE_free(store);
}

// A TLS server on 127.0.0.1 for one connection that takes the handshake only when the client
// names `expected` (none: only when it names nothing), then accepts the MQTT connection.
class NameCheckingServer {
public:
    // The thread starts last because Serve uses the context and the listener. The socket already
    // listens by then, so a client may connect as soon as the constructor returns, even if the
    // thread has not reached its poll.
    explicit NameCheckingServer(std::string expected) : expected_(std::move(expected)) {
        const QVNTest::TestCa& ca = QVNTest::TestCa::Get();
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, ca.server.cert.get());
        SSL_CTX_use_PrivateKey(ctx_, ca.server.key.get());
        SSL_CTX_set_tlsext_servername_callback(ctx_, &NameCheckingServer::OnServerName);
        // The callback gets this raw pointer, so the object must stay at its address until the
        // thread has ended.
        SSL_CTX_set_tlsext_servername_arg(ctx_, this);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        // The port in addr is still zero, which lets the kernel pick a free one. getsockname then
        // reads the choice back for port().
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The join has to come first, since Serve still uses listener_ and ctx_. It can take seconds
    // if no client came or the client is still connected, because Serve then runs into its own
    // time limits.
    ~NameCheckingServer() {
        thread_.join();
        close(listener_);
        SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }
    // Returns a copy made under the lock, because the handshake callback writes the name on the
    // server thread.
    std::string seenName() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    static int OnServerName(SSL* ssl, int*, void* arg) {
        auto* self = static_cast<NameCheckingServer*>(arg);
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Recorded before the verdict, so a refused handshake can still report which name the
        // client sent.
        self->seen_ = name != nullptr ? name : "<none>";
        const bool right = name != nullptr ? self->expected_ == name : self->expected_.empty();
        return right ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_ALERT_FATAL;
    }

    void Serve() {
        // Waits at most 5 seconds for the client; otherwise a test that never connects would hang
        // in the destructor's join.
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // This limit covers the reads inside SSL_accept as well as the later ones, so a silent
        // client cannot keep the thread alive for good.
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            unsigned char buffer[512];
            if (SSL_read(ssl, buffer, sizeof(buffer)) > 0) {
                // An MQTT CONNACK: packet type 0x20, two bytes following, no session present,
                // return code 0 for accepted. That last byte is the rc the test waits for. The
                // client's CONNECT is not parsed; any first data gets this reply.
                const unsigned char connack[] = {0x20, 0x02, 0x00, 0x00};
                SSL_write(ssl, connack, sizeof(connack));
                // Until the client goes.
                while (SSL_read(ssl, buffer, sizeof(buffer)) > 0) {
                }
            }
        }
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the
        // separate close is needed.
        SSL_free(ssl);
        close(fd);
    }

    std::string expected_;
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string seen_ = "<no handshake>";
    std::thread thread_;
};

// userData is the pointer handed to Create, here the test's int. It starts at -1, so any rc of
// zero or more ends the wait.
void RecordConnack(P::Context*, void* userData, int rc, const char*) {
    *static_cast<int*>(userData) = rc;
}

TEST(MqttTls, TheHandshakeNamesTheServerUnlessItIsAnAddress) {
    P::LibInit();
    struct Case {
        const char* host;
        const char* name;  // what the server must see
    };
    const Case cases[] = {{"localhost", "localhost"}, {"127.0.0.1", ""}};
    // TlsSet keeps the pointer and not a copy of the text, so this string must outlive every
    // context made in the loop.
    const std::string caPem = QVNTest::TestCa::Get().ca.certPem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        NameCheckingServer server(c.name);
        int connack = -1;
        P::Context* ctx = P::Create("sni", true, &connack);
        ASSERT_NE(ctx, nullptr);
        P::SetConnectCallback(ctx, RecordConnack);
        ASSERT_EQ(P::TlsSet(ctx, nullptr, nullptr, caPem.c_str(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(P::TlsOptsSet(ctx, true, nullptr, nullptr), 0);
        ASSERT_EQ(P::Connect(ctx, c.host, server.port(), 60), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Drives the client from this thread until the callback has stored a result. An error from
        // Loop, such as a failed handshake, ends the wait early and leaves connack at -1 for the
        // check below.
        while (connack < 0 && std::chrono::steady_clock::now() < deadline) {
            if (P::Loop(ctx, 20, 1) != 0) break;
        }
        EXPECT_EQ(connack, 0) << "the server saw " << server.seenName();
        // Closing the client's connection ends the server's read loop, so the join at the end of
        // this iteration need not wait for the receive limit.
        P::Destroy(ctx);
        EXPECT_EQ(server.seenName(), *c.name ? c.name : "<none>");
    }
}

// The steps share one context and build on each other, so their order matters: later checks read
// settings that earlier calls left behind.
TEST(MqttTls, SettingsAcceptedAndRefused) {
    P::Context* ctx = P::Create("tls", true, nullptr);
    ASSERT_NE(ctx, nullptr);
    const char* pem = "pem";
    // At least one CA source is required. The next two calls fail for other reasons: a certificate
    // without its key, and a CA file that cannot be read.
    EXPECT_EQ(P::TlsSet(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsSet(ctx, nullptr, nullptr, pem, "cert.pem", nullptr, nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsSet(ctx, "/nonexistent/ca.pem", nullptr, nullptr, nullptr, nullptr, nullptr),
              P::kErrInval);
    // The PEM text is only stored at this point: "pem" is no certificate, yet the call succeeds.
    ASSERT_EQ(P::TlsSet(ctx, nullptr, "/etc", pem, nullptr, nullptr, nullptr), 0);
    // Both sides are char pointers, so this compares addresses: the context refers to the caller's
    // text, which must stay alive as long as the context uses it.
    EXPECT_EQ(ctx->tlsCaPem, pem);
    // An unreadable certificate clears every CA source.
    EXPECT_EQ(P::TlsSet(ctx, nullptr, "/etc", pem, "/nonexistent/c", "/nonexistent/k", nullptr),
              P::kErrInval);
    EXPECT_EQ(ctx->tlsCaPem, nullptr);
    EXPECT_TRUE(ctx->tlsCapath.empty());

    // Only TLS 1.2 and later.
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "tlsv1", nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "tlsv1.1", nullptr), P::kErrInval);
    // The version name is case-sensitive: "TLSv1.2" is refused where "tlsv1.2" is accepted.
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "TLSv1.2", nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "tlsv1.2", nullptr), 0);
    // A null version is accepted, and tlsVersion still reads "tlsv1.2" after this call.
    EXPECT_EQ(P::TlsOptsSet(ctx, false, nullptr, "HIGH"), 0);
    EXPECT_EQ(ctx->tlsVersion, "tlsv1.2");
    EXPECT_FALSE(ctx->tlsCertReqs);
    EXPECT_EQ(P::TlsInsecureSet(ctx, true), 0);
    EXPECT_TRUE(ctx->tlsInsecure);
    P::Destroy(ctx);
    // A null context is answered with the error code and not dereferenced.
    EXPECT_EQ(P::TlsInsecureSet(nullptr, true), P::kErrInval);
}

}  // namespace
