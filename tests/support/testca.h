#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace QVNTest {

// A certificate with its private key, both kept in memory only.
struct TestCert {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
    std::string certPem;
};

// Certificates made at run time for the local HTTPS servers of the tests: a test certificate
// authority and server certificates for 127.0.0.1 and localhost, good and bad. No key ever
// touches the disk or the repository.
struct TestCa {
    TestCert ca;          // the test certificate authority (trusted, see Get)
    TestCert server;      // issued by `ca` for 127.0.0.1 and localhost
    TestCert selfSigned;  // for 127.0.0.1 and localhost, signed by its own key
    TestCert wrongHost;   // issued by `ca` for wrong-host.test only
    TestCert expired;     // issued by `ca` for 127.0.0.1 and localhost, expired yesterday
    TestCert otherCa;     // a second authority, never trusted
    TestCert unknownCa;   // issued by `otherCa` for 127.0.0.1 and localhost

    // Made once per process. The first call also makes the HTTP client trust `ca`, through the
    // library's testing seam, exactly as if it had been built in as an operator certificate:
    // peer and host verification stay on for every test.
    static const TestCa& Get();
};

}  // namespace QVNTest
