#include "certificates.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace WebApiStandin {

namespace {

constexpr long kDay = 24L * 60 * 60;

[[noreturn]] void Fail(const std::string& what) {
    char detail[256] = "";
    unsigned long code = ERR_get_error();
    if (code != 0) ERR_error_string_n(code, detail, sizeof(detail));
    throw std::runtime_error("certificates: " + what +
                             (code != 0 ? std::string(": ") + detail : ""));
}

void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Creates `dir` and its missing parents; new directories get owner-only access.
void MakeDirectories(const std::string& dir) {
    if (dir.empty() || FileExists(dir)) return;
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeDirectories(dir.substr(0, slash));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("certificates: cannot create " + dir + ": " + strerror(errno));
    }
}

// Writes `text` to `path` through a temporary file that only the owner can read, then moves it
// into place, so a reader never sees half a file.
void WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
    const std::string temp = path + ".tmp";
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("certificates: cannot write " + temp + ": " + strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            throw std::runtime_error("certificates: cannot write " + temp + ": " + strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temp.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("certificates: cannot store " + path + ": " + strerror(errno));
    }
}

std::string CertToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "writing a certificate");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

std::string KeyToPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(bio != nullptr &&
              PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    OPENSSL_cleanse(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

std::shared_ptr<EVP_PKEY> NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "generating a key");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "making an extension");
    Check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

// A certificate for `commonName`, signed by `issuer` (itself when null).
CertificateAndKey Make(const char* commonName, const CertificateAndKey* issuer, bool isCa,
                       long validForSeconds) {
    CertificateAndKey out;
    out.key = NewKey();
    X509* cert = X509_new();
    Check(cert != nullptr, "X509_new");
    out.cert.reset(cert, X509_free);

    X509_set_version(cert, 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof(serial)) == 1, "serial number");
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    Check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr,
          "serial number");
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert), validForSeconds);

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Local web API stand-in"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert;
    EVP_PKEY* issuerKey = issuer != nullptr ? issuer->key.get() : out.key.get();
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    X509_set_pubkey(cert, out.key.get());

    if (isCa) {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid");
    Check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing a certificate");
    return out;
}

CertificateAndKey Load(const std::string& certPath, const std::string& keyPath) {
    CertificateAndKey out;
    FILE* f = fopen(certPath.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("certificates: cannot read " + certPath);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    Check(cert != nullptr, "reading " + certPath);
    out.cert.reset(cert, X509_free);

    f = fopen(keyPath.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("certificates: cannot read " + keyPath);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    Check(key != nullptr, "reading " + keyPath);
    out.key.reset(key, EVP_PKEY_free);
    Check(X509_check_private_key(cert, key) == 1, certPath + " does not match " + keyPath);
    return out;
}

}  // namespace

std::string CaCertificatePath(const std::string& stateDir) {
    return stateDir + "/ca.pem";
}

CertificateAndKey LoadOrCreateCa(const std::string& stateDir, bool* created) {
    const std::string certPath = CaCertificatePath(stateDir);
    const std::string keyPath = stateDir + "/ca.key";
    if (FileExists(certPath) && FileExists(keyPath)) {
        if (created != nullptr) *created = false;
        return Load(certPath, keyPath);
    }
    MakeDirectories(stateDir);
    CertificateAndKey ca = Make("Local web API stand-in CA", nullptr, true, 3650 * kDay);
    // The key first: a certificate on disk always has its key beside it.
    WriteFileAtomically(keyPath, KeyToPem(ca.key.get()), 0600);
    WriteFileAtomically(certPath, CertToPem(ca.cert.get()), 0644);
    if (created != nullptr) *created = true;
    return ca;
}

CertificateAndKey IssueServerCertificate(const CertificateAndKey& ca) {
    return Make("127.0.0.1", &ca, false, 30 * kDay);
}

}  // namespace WebApiStandin
