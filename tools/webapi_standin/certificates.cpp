/*
 * Keeps a local certificate authority on disk and issues short-lived server certificates signed by
 * it. LoadOrCreateCa comes first: it returns the stored pair or makes and stores a new one, and
 * its result is the issuer that the other functions take. Files are replaced whole by a rename,
 * private keys with owner-only access. There is no shared state in memory; the state directory is
 * what carries the CA from one run to the next.
 */
#include "certificates.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace WebApiStandin {

namespace {

constexpr long kDay = 24L * 60 * 60;

using QVN::DevCerts::CheckOpenSsl;

// True for directories too; a path that stat cannot reach for whatever reason counts as missing.
bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Creates `dir` and its missing parents; new directories get owner-only access.
void MakeDirectories(const std::string& dir) {
    if (dir.empty() || FileExists(dir)) return;
    // Parents come first: "a/b" makes "a", then "a/b". For "/a" the slash is at 0, so the
    // recursion stops before the root.
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeDirectories(dir.substr(0, slash));
    // EEXIST is no failure: for "a/b/" the recursion has already made "a/b" when this call runs.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("certificates: cannot create " + dir + ": " + strerror(errno));
    }
}

// Writes `text` to `path` through a temporary file that only the owner can read, then moves it
// into place, so a reader never sees half a file.
void WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
    const std::string temp = path + ".tmp";
    // A leftover from an interrupted run would make the O_EXCL open below fail.
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("certificates: cannot write " + temp + ": " + strerror(errno));
    size_t done = 0;
    // write may take only part of the text, so each round continues at `done`.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            throw std::runtime_error("certificates: cannot write " + temp + ": " + strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    // The order matters: mode and contents are settled before the rename makes the file visible
    // under its final name.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0 || close(fd) != 0 ||
        rename(temp.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("certificates: cannot store " + path + ": " + strerror(errno));
    }
}

// Subject organisation of every certificate the stand-in makes.
const char* const kOrganisation = "Local web API stand-in";

CertificateAndKey Load(const std::string& certPath, const std::string& keyPath) {
    CertificateAndKey out;
    FILE* f = fopen(certPath.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("certificates: cannot read " + certPath);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    CheckOpenSsl(cert != nullptr, "reading " + certPath);
    out.cert.reset(cert, X509_free);

    f = fopen(keyPath.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("certificates: cannot read " + keyPath);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    CheckOpenSsl(key != nullptr, "reading " + keyPath);
    out.key.reset(key, EVP_PKEY_free);
    // `cert` and `key` are still owned by `out` here, so a mismatch that throws frees both.
    CheckOpenSsl(X509_check_private_key(cert, key) == 1, certPath + " does not match " + keyPath);
    return out;
}

}  // namespace

std::string CaCertificatePath(const std::string& stateDir) {
    return stateDir + "/ca.pem";
}

CertificateAndKey LoadOrCreateCa(const std::string& stateDir, bool* created) {
    const std::string certPath = CaCertificatePath(stateDir);
    const std::string keyPath = stateDir + "/ca.key";
    // Both files are needed; if either is missing, a new pair replaces whatever is left, and
    // clients must then trust the new ca.pem.
    if (FileExists(certPath) && FileExists(keyPath)) {
        if (created != nullptr) *created = false;
        return Load(certPath, keyPath);
    }
    MakeDirectories(stateDir);
    // It signs server certificates only.
    CertificateAndKey ca = QVN::DevCerts::MakeCertificate(
        "Local web API stand-in CA", nullptr, true, "", -kDay, 3650 * kDay, kOrganisation,
        /*caPathLength=*/0);
    // The key first: a certificate on disk always has its key beside it.
    WriteFileAtomically(keyPath, QVN::DevCerts::PrivateKeyToPem(ca.key.get()), 0600);
    WriteFileAtomically(certPath, QVN::DevCerts::CertificateToPem(ca.cert.get()), 0644);
    if (created != nullptr) *created = true;
    return ca;
}

CertificateAndKey IssueServerCertificate(const CertificateAndKey& ca) {
    return QVN::DevCerts::MakeCertificate("127.0.0.1", &ca, false, "IP:127.0.0.1,DNS:localhost",
                                          -kDay, 30 * kDay, kOrganisation);
}

void WriteServerCertificate(const CertificateAndKey& ca, const std::string& prefix) {
    const CertificateAndKey server = IssueServerCertificate(ca);
    // The directory part of `prefix` must already exist, as it is not created here. Each call
    // replaces both files with a new pair.
    WriteFileAtomically(prefix + ".key", QVN::DevCerts::PrivateKeyToPem(server.key.get()), 0600);
    WriteFileAtomically(prefix + ".pem", QVN::DevCerts::CertificateToPem(server.cert.get()), 0644);
}

}  // namespace WebApiStandin
