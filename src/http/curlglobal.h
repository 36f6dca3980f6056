#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

namespace QVN {
namespace Platform {

// The PEM text of the certificate authorities the system trusts, built into the library: the
// Mozilla root set followed by the platform operator's certificates. The operating system's
// certificate store is never consulted.
extern const char* const TrustedRootsPem;
extern const size_t TrustedRootsPemLength;

// Process-wide libcurl and TLS set-up, made once on first use and undone at process exit:
// libcurl's global initialisation and the trusted roots, parsed once (on a thread of their own,
// while the rest of the start-up goes on) into one certificate store that every TLS connection
// of the HTTP client shares by reference.
class CurlGlobal {
public:
    // The one instance, made on the first call from whichever thread comes first.
    static CurlGlobal& Get();

    // Installed on every easy handle as CURLOPT_SSL_CTX_FUNCTION (with null data): gives the
    // connection the shared store of trusted certificates and requires TLS 1.2 or later.
    static CURLcode SslContextCallback(CURL* curl, void* sslContext, void* data);

    // The trusted roots as PEM text, as handed to TLS clients that load PEM themselves.
    std::string TrustedRootsText() const;

    // Number of certificates loaded into each TLS context.
    size_t CertificateCount() const;

    // Test builds only: trusts the certificates of `pem` as well, as if they had been built in.
    // Tests generate their certificate authority at run time, so it cannot be compiled into the
    // roots; with this the tests run with verification on and against the same store the
    // built-in roots go through. Not reachable through the library's exported interface.
    // Returns the number of certificates added.
    size_t AddTrustedRootsForTesting(const std::string& pem);

    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

private:
    CurlGlobal();
    ~CurlGlobal();

    // The shared store, waiting for the parsing thread the first time.
    X509_STORE* Store() const;

    mutable std::mutex mutex_;  // guards the members below
    mutable std::condition_variable built_;
    bool ready_ = false;
    X509_STORE* store_ = nullptr;
    std::vector<X509*> certificates_;
    std::string addedPem_;
    std::thread builder_;
};

}  // namespace Platform
}  // namespace QVN
