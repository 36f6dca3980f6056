/*
 * Builds X.509 certificates in memory with OpenSSL and turns certificates and keys into PEM text.
 * MakeCertificate fills a new certificate step by step and signs it last, because the signature
 * covers all the fields set before it. An issuer has to exist first, as its name, key identifier
 * and private key go into what it signs. Failed steps throw through CheckOpenSsl, so OpenSSL
 * objects are given to smart pointers that free them on the way out.
 */
#include "devcerts/devcerts.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace QVN {
namespace DevCerts {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The BIO owns the buffer behind it, so callers copy the text out before the pointer goes out of
// scope.
BioPtr NewMemoryBio() {
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    CheckOpenSsl(bio != nullptr, "BIO_new");
    return bio;
}

std::shared_ptr<EVP_PKEY> NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    CheckOpenSsl(key != nullptr, "generating a key");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// `value` is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. The context supplies both certificates: "hash" digests the public key of `cert`, and
// "keyid" copies the key identifier of `issuer`, so both must be in place before the call.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()), X509_EXTENSION_free);
    CheckOpenSsl(ext != nullptr, "making an extension");
    // X509_add_ext stores a copy, so `ext` still frees its own; -1 appends at the end.
    CheckOpenSsl(X509_add_ext(cert, ext.get(), -1) == 1, "adding an extension");
}

void SetRandomSerialNumber(X509* cert) {
    unsigned char serial[16];
    CheckOpenSsl(RAND_bytes(serial, sizeof(serial)) == 1, "serial number");
    // A first byte of 0xff becomes 0x7f. With the top bit clear, DER needs no extra leading zero
    // byte, and the serial stays within 16 bytes, under the 20 that RFC 5280 allows.
    serial[0] &= 0x7f;  // positive
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof(serial), nullptr),
                                                   BN_free);
    CheckOpenSsl(
        bn != nullptr && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr,
        "serial number");
}

// The first -1 has OpenSSL measure the text up to its NUL, the second appends the entry, and 0
// starts a new name component. OpenSSL limits O and CN to 64 characters, so a longer value throws.
void AddNameEntry(X509_NAME* name, const char* field, const std::string& value) {
    CheckOpenSsl(X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char*>(value.c_str()),
                                            -1, -1, 0) == 1,
                 "subject name");
}

}  // namespace

void CheckOpenSsl(bool ok, const std::string& what) {
    if (ok) return;
    char detail[256] = "";
    // Takes the earliest entry off this thread's error queue. When the queue is empty, the message
    // ends after `what`.
    unsigned long code = ERR_get_error();
    if (code != 0) ERR_error_string_n(code, detail, sizeof(detail));
    throw std::runtime_error("certificates: " + what +
                             (code != 0 ? std::string(": ") + detail : ""));
}

CertificateAndKey MakeCertificate(const std::string& commonName, const CertificateAndKey* issuer,
                                  bool isCa, const std::string& altNames,
                                  long notBeforeOffsetSeconds, long notAfterOffsetSeconds,
                                  const std::string& organisation, int caPathLength) {
    CertificateAndKey out;
    out.key = NewKey();
    X509* cert = X509_new();
    CheckOpenSsl(cert != nullptr, "X509_new");
    // Owned from here on, so a throw in any later step frees the certificate; `cert` remains a
    // plain alias.
    out.cert.reset(cert, X509_free);

    // The field counts from zero: 2 means X.509 v3, the version that permits extensions.
    CheckOpenSsl(X509_set_version(cert, 2) == 1, "version");
    SetRandomSerialNumber(cert);
    // Offsets count from the current time and may be negative: -7200 and -3600 give a certificate
    // that expired an hour ago.
    CheckOpenSsl(X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeOffsetSeconds) != nullptr &&
                     X509_gmtime_adj(X509_getm_notAfter(cert), notAfterOffsetSeconds) != nullptr,
                 "validity");

    X509_NAME* name = X509_get_subject_name(cert);
    AddNameEntry(name, "O", organisation);
    AddNameEntry(name, "CN", commonName);
    // Without an issuer the certificate stands in as its own, so its subject must be complete
    // before it is copied as the issuer name below.
    X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert;
    EVP_PKEY* issuerKey = issuer != nullptr ? issuer->key.get() : out.key.get();
    CheckOpenSsl(X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1 &&
                     X509_set_pubkey(cert, out.key.get()) == 1,
                 "issuer and key");

    if (isCa) {
        std::string constraints = "critical,CA:TRUE";
        // A length of 0 still allows signing server certificates, but no further authority.
        if (caPathLength >= 0) constraints += ",pathlen:" + std::to_string(caPathLength);
        AddExtension(cert, issuerCert, NID_basic_constraints, constraints);
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    // Comes before the authority identifier: when this certificate later acts as issuer, "keyid"
    // reads the value stored here.
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid");
    if (!altNames.empty()) AddExtension(cert, issuerCert, NID_subject_alt_name, altNames);

    // X509_sign returns the signature's size, not 1, hence the comparison with 0.
    CheckOpenSsl(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "signing a certificate");
    return out;
}

std::string CertificateToPem(X509* cert) {
    BioPtr bio = NewMemoryBio();
    CheckOpenSsl(PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string PrivateKeyToPem(EVP_PKEY* key) {
    BioPtr bio = NewMemoryBio();
    const bool written =
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    // The text is copied before the wipe, and the result is checked only after it, because a throw
    // here would skip the wipe.
    std::string text = written ? std::string(data, static_cast<size_t>(length)) : std::string();
    // Also after a failure: part of the key may be there already.
    OPENSSL_cleanse(data, static_cast<size_t>(length));
    CheckOpenSsl(written, "writing a key");
    return text;
}

}  // namespace DevCerts
}  // namespace QVN
