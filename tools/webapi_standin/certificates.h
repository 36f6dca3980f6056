#pragma once

#include <string>

#include "devcerts/devcerts.h"

namespace WebApiStandin {

// A certificate with its private key.
using CertificateAndKey = QVN::DevCerts::CertificateAndKey;

// The local certificate authority of the stand-in, kept in `stateDir` as "ca.pem" (the
// certificate, to be trusted by the client) and "ca.key" (readable by the owner only). Made on
// first use, with the directory (created with owner-only access when missing); loaded
// afterwards. `created` tells which happened. Throws std::runtime_error on any failure.
CertificateAndKey LoadOrCreateCa(const std::string& stateDir, bool* created);

// Path of the CA certificate inside `stateDir`.
std::string CaCertificatePath(const std::string& stateDir);

// A new server certificate for 127.0.0.1 and localhost issued by `ca`, valid for 30 days. It
// and its key live in memory only.
CertificateAndKey IssueServerCertificate(const CertificateAndKey& ca);

// Issues a server certificate for 127.0.0.1 and localhost (as above) and writes it to
// `prefix` + ".pem" and its key to `prefix` + ".key" (owner-only), for a local TLS server of
// another program (the demo's push broker). Throws std::runtime_error on any failure.
void WriteServerCertificate(const CertificateAndKey& ca, const std::string& prefix);

}  // namespace WebApiStandin
