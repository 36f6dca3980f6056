#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "http/curlglobal.h"
#include "http/curlhttpclient.h"
#include "support/httpsserver.h"
#include "support/testca.h"

using namespace QVN::Platform;
using QVNTest::HttpsServer;
using QVNTest::TestCa;
using QVNTest::TestCert;

namespace {

size_t CountOccurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// The certificate blocks the roots generator takes from a text: a begin line, then no dash
// before the end line.
size_t CertificateBlocks(const std::string& text) {
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    size_t n = 0;
    size_t pos = 0;
    for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, pos)) {
        const size_t dash = text.find('-', at + begin.size());
        if (dash != std::string::npos && text.compare(dash, end.size(), end) == 0) {
            ++n;
            pos = dash + end.size();
        } else {
            pos = at + 1;
        }
    }
    return n;
}

// The operator's certificates built into the library: none without an operator file.
size_t BuiltInOperatorCertificates() {
    const std::string path = QVN_BUILD_OPERATOR_CERTS;
    if (path.empty()) return 0;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return CertificateBlocks(text.str());
}

size_t ParseCount(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    size_t n = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_free(cert);
        ++n;
    }
    BIO_free(bio);
    return n;
}

Result<std::string> Get(CurlHttpClient& client, const std::string& url, bool async) {
    if (!async) return client.Execute({kHttpGet, url, "t", {}, {}, false, ""});
    std::promise<Result<std::string>> promise;
    client.ExecuteAsync({kHttpGet, url, "t", {}, {}, false, ""},
                        [&promise](Result<std::string> r) { promise.set_value(std::move(r)); });
    auto future = promise.get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "asynchronous call did not complete";
        return Result<std::string>(Error(-99, "timed out", -1, ""));
    }
    return future.get();
}

TEST(TrustedRoots, BuiltInTextParsesWhole) {
    const std::string text(TrustedRootsPem, TrustedRootsPemLength);
    size_t blocks = CountOccurrences(text, "-----BEGIN CERTIFICATE-----");
    EXPECT_GT(blocks, 100u);  // a current Mozilla set holds well over a hundred roots
    EXPECT_EQ(ParseCount(text), blocks);
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos);
    EXPECT_GE(CurlGlobal::Get().CertificateCount(), blocks);
}

TEST(TrustedRoots, GeneratorKeepsOnlyCertificatesAndAppendsTheOperatorsLast) {
    const std::string dir = ::testing::TempDir() + "qvn_roots_" + std::to_string(getpid());
    const std::string operatorFile = dir + "_operator.pem";
    const std::string output = dir + "_roots.inc";
    const std::string operatorPem = TestCa::Get().ca.certPem;
    {
        std::ofstream out(operatorFile);
        out << "Operator bundle\n"
            << operatorPem << "-----BEGIN PRIVATE KEY-----\nQUFBQQ==\n-----END PRIVATE KEY-----\n";
    }
    const std::string command =
        std::string("\"") + QVN_CMAKE_COMMAND + "\" \"-DROOTS_DIR=" + QVN_MOZILLA_ROOTS_DIR +
        "\" \"-DOPERATOR_CERTS=" + operatorFile + "\" \"-DOUTPUT=" + output + "\" -P \"" +
        QVN_TEST_SOURCE_DIR + "/cmake/TrustedRoots.cmake\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(output);
    std::stringstream s;
    s << in.rdbuf();
    const std::string generated = s.str();

    // The built-in text holds the same Mozilla set followed by the build's own operator file.
    const std::string builtIn(TrustedRootsPem, TrustedRootsPemLength);
    const size_t mozilla = CertificateBlocks(builtIn) - BuiltInOperatorCertificates();
    EXPECT_EQ(CountOccurrences(generated, "-----BEGIN CERTIFICATE-----"), mozilla + 1);
    EXPECT_EQ(generated.find("PRIVATE KEY"), std::string::npos);
    // The operator's certificate is the last one.
    std::string body = operatorPem.substr(0, operatorPem.find("-----END CERTIFICATE-----"));
    size_t at = generated.find(body);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(generated.find("-----BEGIN CERTIFICATE-----", at + 1), std::string::npos);
    std::remove(operatorFile.c_str());
    std::remove(output.c_str());
}

class BadServerTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, BadServerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Async" : "Sync";
                         });

TEST_P(BadServerTest, UntrustedPeersFailWithError3) {
    const TestCa& ca = TestCa::Get();
    auto tls11Only = [](SSL_CTX* ctx) {
        SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    };
    struct Case {
        const char* name;
        const TestCert* cert;
        HttpsServer::TlsSetup setup;
    } cases[] = {
        {"self-signed", &ca.selfSigned, nullptr}, {"wrong host", &ca.wrongHost, nullptr},
        {"expired", &ca.expired, nullptr},        {"unknown CA", &ca.unknownCa, nullptr},
        {"TLS 1.1 only", &ca.server, tls11Only},
    };
    HttpsServer good(ca.server);  // outlives the client, which keeps its connection open
    CurlHttpClient client("agent");
    for (const auto& c : cases) {
        HttpsServer server(*c.cert, c.setup);
        Result<std::string> r = Get(client, server.Url("/x"), GetParam());
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error->code, 3) << c.name;
        EXPECT_EQ(r.error->httpCode, -1) << c.name;
        EXPECT_TRUE(server.Requests().empty()) << c.name;
    }
    // The same client reaches a good server: the failures were the peers'.
    EXPECT_TRUE(Get(client, good.Url("/x"), GetParam()).ok());
}

TEST(Tls, OperatingSystemStoreIsNotConsulted) {
    // Point OpenSSL's default locations at the untrusted authority: nothing may pick them up.
    const TestCa& ca = TestCa::Get();
    const std::string file = ::testing::TempDir() + "qvn_os_store_" + std::to_string(getpid());
    {
        std::ofstream out(file);
        out << ca.otherCa.certPem;
    }
    setenv("SSL_CERT_FILE", file.c_str(), 1);
    setenv("SSL_CERT_DIR", ::testing::TempDir().c_str(), 1);
    HttpsServer server(ca.unknownCa);
    CurlHttpClient client("agent");
    Result<std::string> r = Get(client, server.Url("/x"), false);
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    std::remove(file.c_str());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
}

TEST(Tls, DevHostPatternTurnsPeerVerificationOffForMatchingUrlsOnly) {
    const TestCa& ca = TestCa::Get();
    HttpsServer server(ca.selfSigned);
    const std::string pattern =
        "https://127\\.0\\.0\\.1:" + std::to_string(server.Port()) + "/dev/.*";
    CurlHttpClient client("agent", {pattern});
    EXPECT_TRUE(
        client.Execute({kHttpGet, server.Url("/dev/x"), "t", {{"a", "1"}}, {}, false, ""}).ok());
    Result<std::string> r =
        client.Execute({kHttpGet, server.Url("/prod/x"), "t", {}, {}, false, ""});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
    // Without patterns the same URL is verified.
    CurlHttpClient strict("agent");
    EXPECT_FALSE(strict.Execute({kHttpGet, server.Url("/dev/x"), "t", {}, {}, false, ""}).ok());
}

}  // namespace
