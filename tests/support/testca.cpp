#include "support/testca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "core/curlglobal.h"

namespace QVNTest {

namespace {

constexpr long kDay = 24L * 60 * 60;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

std::shared_ptr<EVP_PKEY> NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key generation");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    Check(X509_add_ext(cert, ext, -1) == 1, "add extension");
    X509_EXTENSION_free(ext);
}

std::string ToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

// Makes a certificate for `commonName`. `issuer` null: self-signed. `altNames` empty: none.
TestCert Make(const std::string& commonName, const TestCert* issuer, bool isCa,
              const std::string& altNames, long notBeforeOffset, long notAfterOffset) {
    TestCert out;
    out.key = NewKey();
    X509* cert = X509_new();
    Check(cert != nullptr, "X509_new");
    std::shared_ptr<X509> owned(cert, X509_free);

    X509_set_version(cert, 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof(serial)) == 1, "serial");
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterOffset);

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("QVN test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert;
    EVP_PKEY* issuerKey = issuer != nullptr ? issuer->key.get() : out.key.get();
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    X509_set_pubkey(cert, out.key.get());

    if (isCa) {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid");
    if (!altNames.empty()) AddExtension(cert, issuerCert, NID_subject_alt_name, altNames.c_str());

    Check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "sign");
    out.cert = owned;
    out.certPem = ToPem(cert);
    return out;
}

TestCa Build() {
    const std::string local = "IP:127.0.0.1,DNS:localhost";
    TestCa result;
    TestCa* ca = &result;
    ca->ca = Make("QVN Test Root CA", nullptr, true, "", -kDay, 30 * kDay);
    ca->server = Make("127.0.0.1", &ca->ca, false, local, -kDay, 30 * kDay);
    ca->selfSigned = Make("127.0.0.1", nullptr, false, local, -kDay, 30 * kDay);
    ca->wrongHost =
        Make("wrong-host.test", &ca->ca, false, "DNS:wrong-host.test", -kDay, 30 * kDay);
    ca->expired = Make("127.0.0.1", &ca->ca, false, local, -30 * kDay, -kDay);
    ca->otherCa = Make("QVN Untrusted CA", nullptr, true, "", -kDay, 30 * kDay);
    ca->unknownCa = Make("127.0.0.1", &ca->otherCa, false, local, -kDay, 30 * kDay);
    size_t added = QVN::Platform::CurlGlobal::Get().AddTrustedRootsForTesting(ca->ca.certPem);
    Check(added == 1, "trusting the test CA");
    return result;
}

}  // namespace

const TestCa& TestCa::Get() {
    static const TestCa instance = Build();
    return instance;
}

}  // namespace QVNTest
