/*
 * Runs an HTTPS server for tests that records each request it handles and lets the test script the
 * reply. A worker thread turns the httplib request into a RecordedRequest, Handle() stores it,
 * wakes waiting tests and runs the handler, and Answer() copies the result into the response. One
 * mutex guards the request list, the handler and the release flag, and one condition variable
 * signals both new requests and the release. A handler should be set before the client sends,
 * since each request uses the one in place when it is recorded.
 */
#include "support/httpsserver.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <stdexcept>
#include <thread>

// ThreadSanitizer builds (kept in this file because every test that talks TLS links it): the
// prebuilt libraries below are not instrumented, so the thread synchronisation inside them (their
// own atomics and lock-free reference counts) is invisible, and the memory functions they call
// (memcmp, memcpy, malloc) report false races between the threads that use them. Only reports
// raised from inside those libraries are suppressed; races involving the project's own
// (instrumented) code are still reported.
//   libcpp-httplib: the test server's worker threads.
//   libcrypto, libssl: certificate and session objects shared by the TLS connections of one
//   client, which OpenSSL guards with its own locks and atomics.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n"
           "called_from_lib:libcrypto.so.3\n"
           "called_from_lib:libssl.so.3\n";
}

namespace QVNTest {

std::string RecordedRequest::Header(const std::string& name) const {
    // The multimap orders names with case, so a find() could miss "content-type" when asked for
    // "Content-Type"; a scan compares every name without case.
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    }
    return "";
}

// Tells an absent header from one with an empty value, which Header() reports alike.
bool RecordedRequest::HasHeader(const std::string& name) const {
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

struct HttpsServer::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
};

namespace {

RecordedRequest Record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    // For "/a?x=1&y=2" the "?" is at index 2, so the query is "x=1&y=2"; it stays undecoded.
    size_t q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& h : req.headers) r.headers.emplace(h.first, h.second);
    r.body = req.body;
    r.multipart = req.is_multipart_form_data();
    return r;
}

void Answer(const HttpReply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& h : reply.headers) res.set_header(h.first.c_str(), h.second);
    // Content is left out only for a 204 with an empty body. HttpReply starts with the body "{}",
    // so a handler that wants a bare 204 must clear it.
    if (!reply.body.empty() || reply.status != 204) {
        res.set_content(reply.body, reply.contentType.c_str());
    }
}

}  // namespace

HttpsServer::HttpsServer(const TestCert& cert, TlsSetup tlsSetup) : impl_(new Impl()) {
    X509* x509 = cert.cert.get();
    EVP_PKEY* key = cert.key.get();
    // httplib calls this while constructing the server; returning false makes is_valid() fail
    // below.
    impl_->server.reset(new httplib::SSLServer([x509, key, tlsSetup](SSL_CTX& ctx) {
        if (SSL_CTX_use_certificate(&ctx, x509) != 1) return false;
        if (SSL_CTX_use_PrivateKey(&ctx, key) != 1) return false;
        if (tlsSetup) tlsSetup(&ctx);
        return true;
    }));
    httplib::SSLServer& server = *impl_->server;
    if (!server.is_valid()) throw std::runtime_error("HttpsServer: invalid TLS set-up");
    // A worker stays with its connection while that is kept alive, and a handler in
    // HoldUntilReleased() blocks its worker too, so the pool must exceed the connections a test
    // holds open.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server.set_keep_alive_max_count(1000);

    auto simple = [this](const httplib::Request& req, httplib::Response& res) {
        Answer(Handle(Record(req)), res);
    };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
        RecordedRequest r = Record(req);
        if (r.multipart) {
            // The first callback opens a part and the second delivers its content, possibly in
            // several pieces, so each piece is appended to the latest part. Returning true keeps
            // the reading going.
            reader(
                [&](const httplib::MultipartFormData& file) {
                    r.parts.push_back({file.name, file.filename, file.content_type, ""});
                    return true;
                },
                [&](const char* data, size_t length) {
                    if (!r.parts.empty()) r.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&](const char* data, size_t length) {
                r.body.append(data, length);
                return true;
            });
        }
        Answer(Handle(std::move(r)), res);
    };
    const std::string all = ".*";
    server.Get(all, simple);
    server.Delete(all, simple);
    server.Post(all, withBody);
    server.Put(all, withBody);

    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HttpsServer: cannot bind 127.0.0.1");
    // The reference names the heap object impl_ owns, so it stays valid after the constructor
    // returns.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!server.is_running()) throw std::runtime_error("HttpsServer: not running");
}

HttpsServer::~HttpsServer() {
    // Handlers blocked in HoldUntilReleased() must be let go first, or the join would wait for
    // their timeouts.
    Release();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpsServer::Url(const std::string& pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void HttpsServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void HttpsServer::SetReply(HttpReply reply) {
    SetHandler([reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> HttpsServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool HttpsServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts all requests since construction, as the list is never cleared; a test waiting for a
    // second batch must add the first batch to `count`.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool HttpsServer::HoldUntilReleased(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return released_; });
}

void HttpsServer::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is never reset, so later HoldUntilReleased() calls return true at once.
    released_ = true;
    changed_.notify_all();
}

HttpReply HttpsServer::Handle(RecordedRequest request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // The handler is copied and run outside the lock, so it can call Requests(), SetHandler()
        // or HoldUntilReleased() without deadlock. Several workers may run it at once.
        handler = handler_;
        changed_.notify_all();
    }
    if (!handler) return HttpReply();
    return handler(request);
}

}  // namespace QVNTest
