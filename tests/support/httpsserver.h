#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/testca.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace QVNTest {

// One part of a multipart body as the server received it.
struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent: path and raw query string
    std::string query;   // raw query string (after "?"), empty when none
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;                                 // empty for a multipart body
    bool multipart = false;
    std::vector<RecordedPart> parts;  // in the order they were sent

    // The first value of a header (names compared without case), "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// An HTTPS server on 127.0.0.1 with an ephemeral port, started by the constructor and stopped
// by the destructor. Every request is recorded before the handler runs; the handler scripts the
// reply (by default 200 "{}").
class HttpsServer {
public:
    using Handler = std::function<HttpReply(const RecordedRequest&)>;
    // Lets a test change the server's TLS settings after the certificate is installed.
    using TlsSetup = std::function<void(SSL_CTX*)>;

    explicit HttpsServer(const TestCert& cert, TlsSetup tlsSetup = nullptr);
    ~HttpsServer();

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string Url(const std::string& pathAndQuery = "/") const;

    void SetHandler(Handler handler);
    void SetReply(HttpReply reply);

    std::vector<RecordedRequest> Requests() const;
    // Waits (at most `timeout`) until `count` requests have arrived.
    bool WaitForRequests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // For handlers that must not answer yet: blocks until Release() (or the destructor), at
    // most `timeout`. Returns whether it was released.
    bool HoldUntilReleased(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void Release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    Handler handler_;
    bool released_ = false;

    HttpReply Handle(RecordedRequest request);
};

}  // namespace QVNTest
