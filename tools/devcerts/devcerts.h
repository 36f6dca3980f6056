#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// Certificates for development only: the certificate authorities and server certificates of the
// tests and of the local web-API stand-in, made at run time. Every failure throws
// std::runtime_error with OpenSSL's reason.
namespace QVN {
namespace DevCerts {

// A certificate with its private key.
struct CertificateAndKey {
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

// Makes a certificate for `commonName` with a new EC P-256 key, signed with SHA-256 by `issuer`
// (null: by its own key). An authority (`isCa`) may sign certificates, with at most
// `caPathLength` authorities below it (negative: no limit); any other certificate is a TLS
// server certificate. `altNames` are the subject alternative names in OpenSSL's form
// ("IP:127.0.0.1,DNS:localhost"; empty: none). The certificate is valid from now plus
// `notBeforeOffsetSeconds` to now plus `notAfterOffsetSeconds`; its subject names the
// organisation `organisation`.
CertificateAndKey MakeCertificate(const std::string& commonName, const CertificateAndKey* issuer,
                                  bool isCa, const std::string& altNames,
                                  long notBeforeOffsetSeconds, long notAfterOffsetSeconds,
                                  const std::string& organisation, int caPathLength = -1);

// The certificate in PEM form.
std::string CertificateToPem(X509* cert);

// Throws std::runtime_error("certificates: <what>: <OpenSSL's reason>") unless `ok`.
void CheckOpenSsl(bool ok, const std::string& what);

// The private key in unencrypted PEM form. The copy OpenSSL worked in is wiped.
std::string PrivateKeyToPem(EVP_PKEY* key);

}  // namespace DevCerts
}  // namespace QVN
