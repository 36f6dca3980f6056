/*
 * Creates a small set of certificates in memory and shares it, read-only, for the whole process.
 * Build makes an authority before the certificates it signs, because Make takes the issuer's
 * certificate and key from a finished TestCert. The first root then goes to the HTTP client as
 * trusted, while the second authority is left out.
 */
#include "support/testca.h"

#include <stdexcept>

#include "devcerts/devcerts.h"
#include "http/curlglobal.h"

namespace QVNTest {

namespace {

constexpr long kDay = 24L * 60 * 60;

// Makes a certificate for `commonName`. `issuer` null: self-signed. `altNames` empty: none.
TestCert Make(const std::string& commonName, const TestCert* issuer, bool isCa,
              const std::string& altNames, long notBeforeOffset, long notAfterOffset) {
    QVN::DevCerts::CertificateAndKey issuerPair;
    if (issuer != nullptr) issuerPair = {issuer->cert, issuer->key};
    QVN::DevCerts::CertificateAndKey made =
        QVN::DevCerts::MakeCertificate(commonName, issuer != nullptr ? &issuerPair : nullptr, isCa,
                                       altNames, notBeforeOffset, notAfterOffset, "QVN test");
    return TestCert{made.cert, made.key, QVN::DevCerts::CertificateToPem(made.cert.get())};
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
    // Valid from 30 days ago to 1 day ago; its name and issuer are good, so the dates are what a
    // check must reject.
    ca->expired = Make("127.0.0.1", &ca->ca, false, local, -30 * kDay, -kDay);
    ca->otherCa = Make("QVN Untrusted CA", nullptr, true, "", -kDay, 30 * kDay);
    ca->unknownCa = Make("127.0.0.1", &ca->otherCa, false, local, -kDay, 30 * kDay);
    size_t added = QVN::Platform::CurlGlobal::Get().AddTrustedRootsForTesting(ca->ca.certPem);
    if (added != 1) throw std::runtime_error("test certificate: trusting the test CA");
    return result;
}

}  // namespace

const TestCa& TestCa::Get() {
    // If Build throws, the static stays uninitialized and the next call runs Build again.
    static const TestCa instance = Build();
    return instance;
}

}  // namespace QVNTest
