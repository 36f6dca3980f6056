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
    // The roots are parsed while libcurl and OpenSSL initialise; the first TLS handshake waits
    // for them if it comes first.
    builder_ = std::thread([this] {
        std::vector<X509*> parsed;
        ParseCertificates(TrustedRootsPem, TrustedRootsPemLength, parsed);
        X509_STORE* store = X509_STORE_new();
        if (store != nullptr) {
            for (X509* cert : parsed) X509_STORE_add_cert(store, cert);
            // As libcurl sets on the stores it makes: an operator intermediate in the set is a
            // trust anchor of its own.
            X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
        }
        ERR_clear_error();
        std::lock_guard<std::mutex> lock(mutex_);
        certificates_.insert(certificates_.begin(), parsed.begin(), parsed.end());
        store_ = store;
        ready_ = true;
        built_.notify_all();
    });
    curl_global_init(CURL_GLOBAL_ALL);
    // OpenSSL 1.1 and later lock by themselves: no locking or thread-id callbacks.
}

CurlGlobal::~CurlGlobal() {
    if (builder_.joinable()) builder_.join();
    curl_global_cleanup();
    X509_STORE_free(store_);
    for (X509* cert : certificates_) X509_free(cert);
}

X509_STORE* CurlGlobal::Store() const {
    std::unique_lock<std::mutex> lock(mutex_);
    built_.wait(lock, [this] { return ready_; });
    return store_;
}

CURLcode CurlGlobal::SslContextCallback(CURL* /*curl*/, void* sslContext, void* /*data*/) {
    SSL_CTX* ctx = static_cast<SSL_CTX*>(sslContext);
    long minVersion = SSL_CTX_get_min_proto_version(ctx);
    if (minVersion == 0 || minVersion < TLS1_2_VERSION) {
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return CURLE_SSL_CERTPROBLEM;
    }
    X509_STORE* store = Get().Store();
    if (store == nullptr) return CURLE_SSL_CERTPROBLEM;
    // By reference: the context takes its own reference and frees the store it had.
    SSL_CTX_set1_cert_store(ctx, store);
    ERR_clear_error();
    return CURLE_OK;
}

std::string CurlGlobal::TrustedRootsText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::string(TrustedRootsPem, TrustedRootsPemLength) + addedPem_;
}

size_t CurlGlobal::CertificateCount() const {
    Store();
    std::lock_guard<std::mutex> lock(mutex_);
    return certificates_.size();
}

size_t CurlGlobal::AddTrustedRootsForTesting(const std::string& pem) {
    std::vector<X509*> added;
    size_t count = ParseCertificates(pem.data(), pem.size(), added);
    X509_STORE* store = Store();
    for (X509* cert : added) {
        if (store != nullptr) X509_STORE_add_cert(store, cert);
    }
    ERR_clear_error();
    std::lock_guard<std::mutex> lock(mutex_);
    certificates_.insert(certificates_.end(), added.begin(), added.end());
    addedPem_ += "\n" + pem;
    return count;
}

}  // namespace Platform
}  // namespace QVN
