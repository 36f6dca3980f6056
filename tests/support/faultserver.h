#pragma once

// Servers for fault tests, on 127.0.0.1 only:
// - PlainHttpServer: plain HTTP that records whatever reaches it (the "other host" a redirect
//   must not lead to with a secret).
// - RawTlsServer: TLS with the test certificate and a script per connection written against
//   the raw stream, for what a regular server cannot do (stall, drip, reset mid-reply, close a
//   kept-alive connection without notice).

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/httpsserver.h"
#include "support/testca.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace QVNTest {

class PlainHttpServer {
public:
    PlainHttpServer();
    ~PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string Url(const std::string& pathAndQuery = "/") const;
    std::vector<RecordedRequest> Requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One accepted TLS connection, as its script sees it.
class RawConnection {
public:
    RawConnection(SSL* ssl, int fd, const std::atomic<bool>& stopping)
        : ssl_(ssl), fd_(fd), stopping_(stopping) {}
    // Reads one request (head and a Content-Length body); false when the peer closed first.
    bool ReadRequest(std::string* head = nullptr);
    // Reads up to the end of one request's head and leaves its body unread; false when the
    // peer closed first.
    bool ReadHead(std::string* head = nullptr);
    // Reads and drops `bytes` bytes; false when the peer closed first.
    bool Discard(size_t bytes);
    bool Write(const std::string& bytes);
    // Sleeps up to `duration`, less when the server stops; false when it stops.
    bool Sleep(std::chrono::milliseconds duration) const;
    // Ends the connection with a TCP reset (no TLS close).
    void Reset();
    bool Stopping() const { return stopping_.load(); }
    bool WasReset() const { return reset_; }

private:
    bool reset_ = false;
    SSL* ssl_;
    int fd_;
    const std::atomic<bool>& stopping_;
    std::string buffered_;
};

class RawTlsServer {
public:
    using Script = std::function<void(RawConnection&)>;
    RawTlsServer(const TestCert& cert, Script script);
    // Stops accepting, cuts every connection and joins every thread.
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    std::string Url(const std::string& pathAndQuery = "/") const;
    int Connections() const { return connections_.load(); }

private:
    void Accept();

    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    Script script_;
    std::mutex mutex_;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

}  // namespace QVNTest
