/*
 * Makes a throwaway certificate chain and serves canned JSON over HTTPS from a forked child. Two
 * pipes join the processes: the child sends its port number up the first, while the second carries
 * no data and signals the end by being closed. The constructor returns only after the port has
 * arrived, so Url works from then on, and the destructor closes the second pipe and reaps the
 * child.
 */
#include "benchserver.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace QVNBench {

BenchCerts MakeBenchCerts() {
    constexpr long kDay = 24L * 60 * 60;
    BenchCerts certs;
    certs.ca =
        QVN::DevCerts::MakeCertificate("QVN Bench CA", nullptr, true, "", -kDay, kDay, "QVN bench");
    // Url names the server by address, and a verifying client matches an address against IP
    // entries, so the DNS name alone would not do.
    certs.server = QVN::DevCerts::MakeCertificate(
        "127.0.0.1", &certs.ca, false, "IP:127.0.0.1,DNS:localhost", -kDay, kDay, "QVN bench");
    certs.caPem = QVN::DevCerts::CertificateToPem(certs.ca.cert.get());
    return certs;
}

BenchServerProcess::BenchServerProcess(const BenchCerts& certs,
                                       std::map<std::string, BenchReply> replies, int threads) {
    int portPipe[2];
    int lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork");
    if (child_ == 0) {
        // The child must drop its own copy of the life pipe's write end, or the stopper's read
        // would never see end of file.
        close(portPipe[0]);
        close(lifePipe[1]);
        X509* cert = certs.server.cert.get();
        EVP_PKEY* key = certs.server.key.get();
        httplib::SSLServer server([cert, key](SSL_CTX& ctx) {
            return SSL_CTX_use_certificate(&ctx, cert) == 1 &&
                   SSL_CTX_use_PrivateKey(&ctx, key) == 1;
        });
        server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(1000000);
        // The path excludes the query string, so one entry answers a path whatever its parameters.
        auto handle = [&replies](const httplib::Request& req, httplib::Response& res) {
            auto it = replies.find(req.path);
            if (it == replies.end()) {
                res.status = 404;
                res.set_content("{}", "application/json");
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, "application/json");
        };
        server.Get(".*", handle);
        server.Post(".*", handle);
        int port = server.bind_to_any_port("127.0.0.1");
        if (write(portPipe[1], &port, sizeof(port)) != sizeof(port)) _exit(1);
        // Blocks until the parent closes its end, which the kernel also does if the parent dies.
        std::thread stopper([&server, fd = lifePipe[0]] {
            char byte;
            while (read(fd, &byte, 1) > 0) {
            }
            server.stop();
        });
        server.listen_after_bind();
        stopper.join();
        // Skips the exit handlers and stdio buffers inherited from the parent.
        _exit(0);
    }
    // With this copy closed, a child that exits before writing makes the read below return 0
    // instead of blocking.
    close(portPipe[1]);
    close(lifePipe[0]);
    toChild_ = lifePipe[1];
    if (read(portPipe[0], &port_, sizeof(port_)) != sizeof(port_) || port_ <= 0) {
        throw std::runtime_error("bench server did not start");
    }
    close(portPipe[0]);
    // The server listens once its socket is bound; give its accept loop a moment.
    usleep(20000);
}

BenchServerProcess::~BenchServerProcess() {
    // Must come before waitpid, since the child runs until this end closes.
    close(toChild_);
    int status = 0;
    waitpid(child_, &status, 0);
}

std::string BenchServerProcess::Url(const std::string& pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Microseconds are summed before scaling: 1 s + 250000 us user and 500000 us system give 1.75.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace QVNBench
