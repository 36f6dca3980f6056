#include "http/curlglobal.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>

#include "trustedroots.inc"

namespace QVN {
namespace Platform {

const char* const TrustedRootsPem = kTrustedRootsPemText;
const size_t TrustedRootsPemLength = sizeof(kTrustedRootsPemText) - 1;

namespace {

// Appends every certificate of the PEM text to `out`; lines outside the certificate blocks
// are skipped. Returns how many were read.
size_t ParseCertificates(const char* text, size_t length, std::vector<X509*>& out) {
    if (length == 0 || length > static_cast<size_t>(INT_MAX)) return 0;
    BIO* bio = BIO_new_mem_buf(text, static_cast<int>(length));
    if (bio == nullptr) return 0;
    size_t count = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        out.push_back(cert);
        ++count;
    }
    BIO_free(bio);
    // Reading stops with "no start line" at the end of the text; that is not a failure.
    ERR_clear_error();
    return count;
}

}  // namespace

CurlGlobal& CurlGlobal::Get() {
    static CurlGlobal instance;
    return instance;
}

CurlGlobal::CurlGlobal() {
    curl_global_init(CURL_GLOBAL_ALL);
    // OpenSSL 1.1 and later lock by themselves: no locking or thread-id callbacks.
    ParseCertificates(TrustedRootsPem, TrustedRootsPemLength, certificates_);
}

CurlGlobal::~CurlGlobal() {
    curl_global_cleanup();
    for (X509* cert : certificates_) X509_free(cert);
}

CURLcode CurlGlobal::SslContextCallback(CURL* /*curl*/, void* sslContext, void* /*data*/) {
    SSL_CTX* ctx = static_cast<SSL_CTX*>(sslContext);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
    long minVersion = SSL_CTX_get_min_proto_version(ctx);
    if (minVersion == 0 || minVersion < TLS1_2_VERSION) {
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return CURLE_SSL_CERTPROBLEM;
    }
    CurlGlobal& global = Get();
    std::lock_guard<std::mutex> lock(global.mutex_);
    for (X509* cert : global.certificates_) {
        // A certificate the store already holds is passed over.
        X509_STORE_add_cert(store, cert);
    }
    ERR_clear_error();
    return CURLE_OK;
}

std::string CurlGlobal::TrustedRootsText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::string(TrustedRootsPem, TrustedRootsPemLength) + addedPem_;
}

size_t CurlGlobal::CertificateCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return certificates_.size();
}

size_t CurlGlobal::AddTrustedRootsForTesting(const std::string& pem) {
    std::vector<X509*> added;
    size_t count = ParseCertificates(pem.data(), pem.size(), added);
    std::lock_guard<std::mutex> lock(mutex_);
    certificates_.insert(certificates_.end(), added.begin(), added.end());
    addedPem_ += "\n" + pem;
    return count;
}

}  // namespace Platform
}  // namespace QVN
