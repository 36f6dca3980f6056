#pragma once

// The local HTTPS server of the benchmarks, run in a child process so that the benchmark
// process's CPU time is the client's alone. Made before any thread of the benchmark starts
// (fork keeps only the calling thread).

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "devcerts/devcerts.h"

namespace QVNBench {

struct BenchCerts {
    QVN::DevCerts::CertificateAndKey ca;
    QVN::DevCerts::CertificateAndKey server;
    std::string caPem;
};

// A test certificate authority and a server certificate for 127.0.0.1, made in memory.
BenchCerts MakeBenchCerts();

// Replies by path; a path not in the map gets 404.
struct BenchReply {
    int status = 200;
    std::string body;
};

class BenchServerProcess {
public:
    // Forks the server: a thread pool of `threads` (more than the connections both sides keep
    // open, so no connection waits for a thread), Nagle's algorithm off, keep-alive without
    // limit.
    BenchServerProcess(const BenchCerts& certs, std::map<std::string, BenchReply> replies,
                       int threads = 256);
    // Ends the child and waits for it.
    ~BenchServerProcess();

    std::string Url(const std::string& pathAndQuery) const;

private:
    pid_t child_ = -1;
    int toChild_ = -1;
    int port_ = 0;
};

// CPU seconds the process has used so far (user and system).
double ProcessCpuSeconds();

}  // namespace QVNBench
