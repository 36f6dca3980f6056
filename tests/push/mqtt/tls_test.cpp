// Certificate checks of the protocol client: the host-name rule, the CA set from PEM text and the
// TLS settings it accepts.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "devcerts/devcerts.h"
#include "push/mqtt/mqttprotocol.h"

namespace P = QVN::MQTT::Protocol;

namespace {

constexpr long kDay = 24L * 60 * 60;

std::shared_ptr<X509> Cert(const std::string& commonName, const std::string& altNames) {
    return QVN::DevCerts::MakeCertificate(commonName, nullptr, false, altNames, -kDay, kDay,
                                          "QVN test")
        .cert;
}

std::string CaPem(const std::string& name) {
    return QVN::DevCerts::CertificateToPem(
        QVN::DevCerts::MakeCertificate(name, nullptr, true, "", -kDay, kDay, "QVN test")
            .cert.get());
}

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

TEST(MqttTls, PemTextAddsEveryCertificateUntilSomethingElse) {
    const std::string a = CaPem("CA A"), b = CaPem("CA B"), c = CaPem("CA C");
    struct Case {
        std::string pem;
        int added;
    };
    const std::string broken =
        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
        "-----END CERTIFICATE-----\n";
    const Case cases[] = {
        {a + b + c, 3},
        {a + broken + b + c, 1},
        {"", 0},
        {"not pem at all", 0},
    };
    for (const Case& k : cases) {
        X509_STORE* store = X509_STORE_new();
        EXPECT_EQ(P::AddCaPemToStore(store, k.pem.c_str()), k.added);
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), k.added);
        X509_STORE_free(store);
    }
}

TEST(MqttTls, SettingsAcceptedAndRefused) {
    P::Context* ctx = P::Create("tls", true, nullptr);
    ASSERT_NE(ctx, nullptr);
    const char* pem = "pem";
    EXPECT_EQ(P::TlsSet(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsSet(ctx, nullptr, nullptr, pem, "cert.pem", nullptr, nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsSet(ctx, "/nonexistent/ca.pem", nullptr, nullptr, nullptr, nullptr, nullptr),
              P::kErrInval);
    ASSERT_EQ(P::TlsSet(ctx, nullptr, "/etc", pem, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ctx->tlsCaPem, pem);
    // An unreadable certificate clears every CA source.
    EXPECT_EQ(P::TlsSet(ctx, nullptr, "/etc", pem, "/nonexistent/c", "/nonexistent/k", nullptr),
              P::kErrInval);
    EXPECT_EQ(ctx->tlsCaPem, nullptr);
    EXPECT_TRUE(ctx->tlsCapath.empty());

    // Only TLS 1.2 and later.
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "tlsv1", nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "tlsv1.1", nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "TLSv1.2", nullptr), P::kErrInval);
    EXPECT_EQ(P::TlsOptsSet(ctx, true, "tlsv1.2", nullptr), 0);
    EXPECT_EQ(P::TlsOptsSet(ctx, false, nullptr, "HIGH"), 0);
    EXPECT_EQ(ctx->tlsVersion, "tlsv1.2");
    EXPECT_FALSE(ctx->tlsCertReqs);
    EXPECT_EQ(P::TlsInsecureSet(ctx, true), 0);
    EXPECT_TRUE(ctx->tlsInsecure);
    P::Destroy(ctx);
    EXPECT_EQ(P::TlsInsecureSet(nullptr, true), P::kErrInval);
}

}  // namespace
