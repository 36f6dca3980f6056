/*
 * Runs two loopback servers on background threads: one records plain HTTP requests, the other
 * hands each TLS connection to a script that works on the decrypted stream directly. For TLS, the
 * accept thread registers the descriptor and starts a thread, which does the handshake, runs the
 * script and closes the socket. The reading methods share one buffer, so bytes beyond what a call
 * consumes wait for the next call. The stop flag and the mutex-guarded descriptor list let the
 * destructor interrupt scripts before it joins their threads.
 */
#include "support/faultserver.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace QVNTest {

// ---- PlainHttpServer -------------------------------------------------------------------

struct PlainHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::vector<RecordedRequest> requests;
};

PlainHttpServer::PlainHttpServer() : impl_(new Impl()) {
    // httplib runs this on its worker threads, so the list is locked while a request is added.
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& h : req.headers) r.headers.emplace(h.first, h.second);
        r.body = req.body;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->requests.push_back(std::move(r));
        }
        res.set_content("{\"access_token\":\"stolen\"}", "application/json");
    };
    impl_->server.Get(".*", record);
    impl_->server.Post(".*", record);
    // Binding before the thread starts gives Url() its port by the time the constructor returns;
    // the loop below waits at most 500 x 10 ms = 5 s for the listener.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("PlainHttpServer: cannot bind 127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    for (int i = 0; i < 500 && !impl_->server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PlainHttpServer::~PlainHttpServer() {
    // stop() makes listen_after_bind() return, so the join finishes before impl_ destroys the
    // server that thread uses.
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string PlainHttpServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

std::vector<RecordedRequest> PlainHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

// ---- RawConnection ---------------------------------------------------------------------

bool RawConnection::ReadRequest(std::string* head) {
    char chunk[4096];
    for (;;) {
        // The buffer is searched before reading, since an earlier call may have left a whole
        // request in it. With a 60-byte head (end = 56) and "Content-Length: 5", the request is
        // complete at 65 buffered bytes.
        size_t end = buffered_.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string h = buffered_.substr(0, end + 4);
            size_t length = 0;
            size_t at = h.find("Content-Length:");
            if (at == std::string::npos) at = h.find("content-length:");
            // The header name with its colon is 15 characters, and stoul skips the space after it.
            // Without the header the length stays 0 and the request ends with its head.
            if (at != std::string::npos) length = std::stoul(h.substr(at + 15));
            if (buffered_.size() >= end + 4 + length) {
                buffered_.erase(0, end + 4 + length);
                if (head != nullptr) *head = h;
                return true;
            }
        }
        if (stopping_.load()) return false;
        int n = SSL_read(ssl_, chunk, sizeof(chunk));
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

bool RawConnection::ReadHead(std::string* head) {
    char chunk[4096];
    for (;;) {
        const size_t end = buffered_.find("\r\n\r\n");
        if (end != std::string::npos) {
            if (head != nullptr) *head = buffered_.substr(0, end + 4);
            // Body bytes already received stay buffered, so a script must take the body with
            // Discard() before it looks for another head.
            buffered_.erase(0, end + 4);
            return true;
        }
        if (stopping_.load()) return false;
        int n = SSL_read(ssl_, chunk, sizeof(chunk));
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

bool RawConnection::Discard(size_t bytes) {
    char chunk[16384];
    while (buffered_.size() < bytes) {
        if (stopping_.load()) return false;
        int n = SSL_read(ssl_, chunk, sizeof(chunk));
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
    // A read can bring more than was asked for: with 10 bytes wanted and 16 buffered, the last 6
    // stay for the next call.
    buffered_.erase(0, bytes);
    return true;
}

bool RawConnection::Write(const std::string& bytes) {
    return bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
}

bool RawConnection::Sleep(std::chrono::milliseconds duration) const {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // Sleeping in 10 ms steps keeps the destructor's join from waiting out the full duration.
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping_.load();
}

void RawConnection::Reset() {
    // Closing with a zero linger time sends the reset; the server's thread closes the socket.
    linger option{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    // Tells the connection thread to skip SSL_shutdown, which would send a TLS close alert before
    // the reset.
    reset_ = true;
}

// ---- RawTlsServer ----------------------------------------------------------------------

RawTlsServer::RawTlsServer(const TestCert& cert, Script script) : script_(std::move(script)) {
    // The server writes to connections its client has dropped on purpose; a write there must
    // fail with EPIPE rather than end the test process.
    signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate(ctx_, cert.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, cert.key.get()) != 1) {
        throw std::runtime_error("RawTlsServer: TLS set-up failed");
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // The zeroed port asks the system for a free one; getsockname then writes the chosen port back
    // into this address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenFd_, 128) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("RawTlsServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { Accept(); });
}

RawTlsServer::~RawTlsServer() {
    // The flag is set and the accept thread joined first, so neither fds_ nor threads_ can grow
    // while they are walked below.
    stopping_.store(true);
    shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        // Shutting the sockets down ends blocked reads. The lock must be released before the
        // joins, because each connection thread takes it to retire its descriptor.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : fds_) {
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& thread : threads_) thread.join();
    close(listenFd_);
    SSL_CTX_free(ctx_);
}

std::string RawTlsServer::Url(const std::string& pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void RawTlsServer::Accept() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit brings the loop back to the stop flag even when no client connects.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Counted before the handshake, so Connections() includes clients whose handshake fails.
        connections_.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_.load()) {
            close(fd);
            break;
        }
        fds_.push_back(fd);
        threads_.emplace_back([this, fd] {
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            bool reset = false;
            if (SSL_accept(ssl) == 1) {
                RawConnection connection(ssl, fd, stopping_);
                // All connection threads call the same script object, possibly at once, so state a
                // script captures needs its own synchronisation.
                script_(connection);
                reset = connection.WasReset();
            }
            if (!reset) SSL_shutdown(ssl);
            SSL_free(ssl);
            ERR_clear_error();
            std::lock_guard<std::mutex> lock(mutex_);
            // The entry is cleared and the descriptor closed under one lock: the system may reuse
            // the number after close, and the destructor must not shut down an unrelated socket.
            for (int& open : fds_) {
                if (open == fd) open = -1;
            }
            close(fd);
        });
    }
}

}  // namespace QVNTest
