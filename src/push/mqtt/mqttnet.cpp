// The network half of the MQTT client: library set-up, sockets, the wake-up pair, the loop,
// packet reading and writing, and TLS over OpenSSL with the host-name check.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "push/mqtt/mqttprotocol.h"

namespace QVN {
namespace MQTT {
namespace Protocol {

namespace {

// Largest step by which a packet's buffer grows while its bytes arrive.
constexpr uint32_t kReadChunk = 64 * 1024;

// Guards InitOnce, which fills g_exDataIndex and g_socketBio. TlsConnect calls LibInit before it
// uses either of them, so the two can stay plain variables without a lock.
std::once_flag g_initOnce;
// Null stands for the built-in choice here and in g_resolver: the monotonic clock and getaddrinfo.
// Both are atomic because they can be replaced while another thread reads them.
std::atomic<ClockFunction> g_clock{nullptr};
std::atomic<ResolverFunction> g_resolver{nullptr};
int g_exDataIndex = -1;
BIO_METHOD* g_socketBio = nullptr;

// Socket BIO of our own: writes with MSG_NOSIGNAL so that a peer that went away gives EPIPE
// instead of killing the process with SIGPIPE.
int BioFd(BIO* bio) {
    // The descriptor itself is stored in the BIO's data pointer (TlsConnect puts it there), so
    // there is nothing to allocate or free for it.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// The retry flag is what lets SSL_get_error tell "try again" from a real failure: EAGAIN sets it,
// OpenSSL then reports SSL_ERROR_WANT_WRITE, and TlsOutcome or HandshakeStep turns that into
// wantWrite for the loop. Old flags are cleared first so that an earlier call cannot colour this
// one.
int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n = send(BioFd(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
        return -1;
    }
    return static_cast<int>(n);
}

// The reading twin of BioWrite. A result of 0, the peer's end of stream, is passed on without a
// retry flag, so OpenSSL does not take it for a read that should be repeated.
int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t n = recv(BioFd(bio), data, static_cast<size_t>(length), 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
        return -1;
    }
    return static_cast<int>(n);
}

int BioPuts(BIO* bio, const char* text) {
    return BioWrite(bio, text, static_cast<int>(strlen(text)));
}

// OpenSSL flushes its BIO during the handshake and takes a result of 0 for a failure, so the flush
// has to answer 1 although nothing is buffered here. Commands that are not listed answer 0, "not
// supported".
long BioCtrl(BIO*, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
        case BIO_CTRL_DUP:
            return 1;
        default:
            return 0;
    }
}

// BIO_read and BIO_write refuse a BIO whose init flag is not set, and this type has no later step
// that would set it.
int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// The socket is not closed with the BIO: it belongs to ctx->sock, and SocketClose closes it after
// SSL_free. Closing it here too would close the number twice, perhaps after another thread got it
// for a new file.
int BioDestroy(BIO*) {
    return 1;
}

// Runs once per process through LibInit. The seed for rand is the monotonic time in milliseconds:
// 12 s and 345000000 ns give 12345.
void InitOnce() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    srand(static_cast<unsigned>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000));
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // The slot in which each SSL object carries its Context, so that VerifyCallback can find the
    // client it works for. No free function is registered, since the SSL object does not own the
    // Context.
    g_exDataIndex =
        SSL_get_ex_new_index(0, const_cast<char*>("client context"), nullptr, nullptr, nullptr);
    g_socketBio = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                               "mqtt socket");
    BIO_meth_set_write(g_socketBio, BioWrite);
    BIO_meth_set_read(g_socketBio, BioRead);
    BIO_meth_set_puts(g_socketBio, BioPuts);
    BIO_meth_set_ctrl(g_socketBio, BioCtrl);
    BIO_meth_set_create(g_socketBio, BioCreate);
    BIO_meth_set_destroy(g_socketBio, BioDestroy);
}

// Adds O_NONBLOCK to the flags already set, which is why they are read first. False when either
// step fails, with errno from fcntl.
bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits until `fd` is ready for `events`, without a time limit but never past Abandon: the
// wake-up pair is watched too (its bytes are drained; whatever is queued is written by the loop
// later anyway). False when abandoned (errno 0) or when the wait fails (errno set).
bool WaitUnlessAbandoned(Context* ctx, int fd, short events) {
    for (;;) {
        // Looked at again after each wake-up. Abandon sets the flag before it sends its byte, so a
        // byte that ends the poll below is followed by a look that sees the flag.
        if (ctx->abandoned.load()) {
            errno = 0;
            return false;
        }
        pollfd fds[2] = {{fd, events, 0}, {ctx->pairRead, POLLIN, 0}};
        const nfds_t count = ctx->pairRead >= 0 ? 2 : 1;
        // Without a pair the flag is looked at ten times a second.
        const int ready = poll(fds, count, count == 2 ? -1 : 100);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            char bytes[64];
            while (recv(ctx->pairRead, bytes, sizeof(bytes), 0) > 0) {
            }
        }
        // Any event counts, also POLLERR and POLLHUP that were not asked for: the caller learns
        // the real outcome from its next call on the descriptor, such as SO_ERROR in
        // SocketConnect.
        if (fds[0].revents != 0) return true;
    }
}

// One name look-up on a helper thread of its own. The helper and the waiting caller share this
// record, so a caller that gives up (Abandon) leaves the helper to finish and free it alone.
struct Lookup {
    // Covers rc and result. doneFd needs no lock: it is set before the helper starts and closed
    // when the last holder of the record lets go.
    std::mutex mutex;
    // Counts as a failure until the resolver has answered.
    int rc = EAI_SYSTEM;
    addrinfo* result = nullptr;
    int doneFd = -1;  // an eventfd, readable once the look-up is over

    // Runs on whichever side drops the record last. A result still here was not taken by the
    // caller, as after Abandon, and is freed with it.
    ~Lookup() {
        if (result != nullptr) freeaddrinfo(result);
        if (doneFd >= 0) close(doneFd);
    }
};

// Looks `host` up (any address family, stream sockets, addresses configured on this machine)
// without holding the caller past Abandon: 0 with the addresses in `out`, kErrLookup, kErrNoConn
// when abandoned, kErrErrno when no helper could be started.
int Resolve(Context* ctx, const char* host, addrinfo** out) {
    auto lookup = std::make_shared<Lookup>();
    lookup->doneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (lookup->doneFd < 0) return kErrErrno;
    // Read once before the helper starts, so a later SetResolver does not change a look-up under
    // way. A replacement must return lists that freeaddrinfo can free, since they end there like
    // those of getaddrinfo.
    ResolverFunction resolver = g_resolver.load();
    if (resolver == nullptr) resolver = ::getaddrinfo;
    try {
        // The helper owns copies of all it needs, the host name included: after Abandon the caller
        // may be gone, with its string, while the resolver is still busy.
        std::thread([lookup, resolver, name = std::string(host)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* result = nullptr;
            const int rc = resolver(name.c_str(), nullptr, &hints, &result);
            // The result is stored before the eventfd is written, so a caller woken by it finds
            // the answer complete. If it wakes while the lock is still held, it waits at its own
            // lock.
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->rc = rc;
            lookup->result = rc == 0 ? result : nullptr;
            const uint64_t one = 1;
            (void)!write(lookup->doneFd, &one, sizeof(one));
        }).detach();
    } catch (const std::system_error&) {
        // A thread that fails to start reports by exception and not through errno, but kErrErrno
        // sends the caller to errno, so a value is put there.
        errno = EAGAIN;
        return kErrErrno;
    }
    if (!WaitUnlessAbandoned(ctx, lookup->doneFd, POLLIN)) {
        // The wait fails for two reasons, and only the flag tells them apart: Abandon gives
        // kErrNoConn, a failed poll gives kErrErrno with its errno intact.
        return ctx->abandoned.load() ? kErrNoConn : kErrErrno;
    }
    std::lock_guard<std::mutex> lock(lookup->mutex);
    if (lookup->rc != 0 || lookup->result == nullptr) {
        // The resolver's code is not an errno value. Zero keeps a stale errno from being read as
        // the cause.
        errno = 0;
        return kErrLookup;
    }
    *out = lookup->result;
    // Hands the list over: without this the record's destructor would free addresses the caller
    // still uses. From here the caller must call freeaddrinfo.
    lookup->result = nullptr;
    return kErrSuccess;
}

// True for an IPv4 or IPv6 address literal (which is never sent as a server name).
bool IsAddressLiteral(const char* host) {
    // Sixteen bytes hold the longer of the two forms; only the return value is of interest, not
    // the bytes.
    unsigned char address[16];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// Empties this thread's OpenSSL error queue, oldest entry first, with one log line for each entry.
// It can run without a log callback, and the queue is emptied just the same.
void LogOpenSslErrors(Context* ctx) {
    unsigned long e;
    char text[256];
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, text, sizeof(text));
        LogLine(ctx, kLogError, "OpenSSL Error: %s", text);
    }
}

// The outcome of an SSL_read or SSL_write that returned `n`, as recv and send report it.
ssize_t TlsOutcome(Context* ctx, int n) {
    if (n > 0) return n;
    int err = SSL_get_error(ctx->ssl, n);
    if (err == SSL_ERROR_WANT_READ) {
        errno = EAGAIN;
    } else if (err == SSL_ERROR_WANT_WRITE) {
        // OpenSSL may need to write even during a read. The flag makes the next Loop watch for
        // POLLOUT, which it would otherwise do only for queued packets.
        ctx->wantWrite = true;
        errno = EAGAIN;
    } else {
        LogOpenSslErrors(ctx);
        errno = EPROTO;
    }
    // The queue belongs to the thread, not to the connection: entries left behind could make a
    // later SSL_get_error report a failure that is not its own.
    ERR_clear_error();
    return -1;
}

// Reads like recv: bytes read, 0 at the end of the stream, -1 with errno (EAGAIN when it
// would block).
ssize_t NetRead(Context* ctx, void* buffer, size_t count) {
    // Cleared so that IoFailure judges this call alone and not an errno left by earlier work.
    errno = 0;
    if (ctx->ssl == nullptr) return recv(ctx->sock, buffer, count, 0);
    ERR_clear_error();
    return TlsOutcome(ctx, SSL_read(ctx->ssl, buffer, static_cast<int>(count)));
}

// The sending twin of NetRead. It may take fewer bytes than offered, so WritePackets advances by
// the returned count and comes back with the rest.
ssize_t NetWrite(Context* ctx, const void* buffer, size_t count) {
    errno = 0;
    if (ctx->ssl == nullptr) return send(ctx->sock, buffer, count, MSG_NOSIGNAL);
    ERR_clear_error();
    return TlsOutcome(ctx, SSL_write(ctx->ssl, buffer, static_cast<int>(count)));
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// The code of a read or write that did not move a byte.
int IoFailure(ssize_t n, bool* wouldBlock) {
    if (n == 0) return kErrConnLost;
    if (WouldBlock() || errno == EINTR) {
        if (wouldBlock) *wouldBlock = true;
        return kErrSuccess;
    }
    if (errno == ECONNRESET) return kErrConnLost;
    return kErrErrno;
}

// OpenSSL calls this for the certificates of the chain during the handshake; returning 0 ends the
// handshake with a failure. It adds the host-name check to OpenSSL's own verdict and can only make
// that verdict stricter.
int VerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    // A certificate the TLS layer refused stays refused.
    if (!preverifyOk) return 0;
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // Without the SSL object or its Context the host name is unknown, so the certificate is
    // refused and not waved through.
    if (ssl == nullptr) return 0;
    Context* ctx = static_cast<Context*>(SSL_get_ex_data(ssl, g_exDataIndex));
    if (ctx == nullptr) return 0;
    // Depth 0 is the server's own certificate, the one that carries the host name; the issuers
    // above it keep OpenSSL's verdict. tlsInsecure skips only the name comparison: a chain refused
    // above is still refused.
    if (ctx->tlsInsecure || X509_STORE_CTX_get_error_depth(store) != 0) return preverifyOk;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (cert == nullptr || !VerifyCertificateHostname(cert, ctx->host.c_str())) {
        // Records the reason, so that the logged handshake error and the verify result speak of
        // the name and not of a chain that was in order.
        X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
        return 0;
    }
    return 1;
}

// Handshake step shared by the first call and the loop.
int HandshakeStep(Context* ctx) {
    // Success means "no failure so far": the handshake is over only when wantConnect is false.
    // While it is true the loop calls this again and WritePackets holds the queue back. On a real
    // failure the socket is already closed on return, so callers just pass the code on.
    ERR_clear_error();
    int ret = SSL_connect(ctx->ssl);
    if (ret == 1) {
        ctx->wantConnect = false;
        return kErrSuccess;
    }
    int err = SSL_get_error(ctx->ssl, ret);
    if (err == SSL_ERROR_WANT_READ) {
        ctx->wantConnect = true;
        return kErrSuccess;
    }
    if (err == SSL_ERROR_WANT_WRITE) {
        ctx->wantWrite = true;
        ctx->wantConnect = true;
        return kErrSuccess;
    }
    LogOpenSslErrors(ctx);
    SocketClose(ctx);
    return kErrTls;
}

// Common way out for a set-up that failed: SocketClose frees whatever part of sslCtx and ssl
// exists and closes the socket, so each step of TlsConnect can leave with one line.
int TlsFail(Context* ctx, int rc) {
    ERR_clear_error();
    SocketClose(ctx);
    return rc;
}

// Builds the TLS state on the already opened ctx->sock and makes the first handshake step. Any
// result but kErrSuccess leaves the socket closed; kErrSuccess may still mean a handshake in
// progress, which Loop completes.
int TlsConnect(Context* ctx) {
    // g_exDataIndex and g_socketBio are used below and do not exist before this.
    LibInit();
    // Only TLS 1.2 and later are negotiated.
    if (!ctx->tlsVersion.empty() && ctx->tlsVersion != "tlsv1.2") {
        LogLine(ctx, kLogError, "Error: Protocol %s not supported.", ctx->tlsVersion.c_str());
        SocketClose(ctx);
        return kErrInval;
    }
    ctx->sslCtx = SSL_CTX_new(TLS_client_method());
    if (ctx->sslCtx == nullptr) {
        LogLine(ctx, kLogError, "Error: Unable to create TLS context.");
        return TlsFail(ctx, kErrTls);
    }
    SSL_CTX_set_min_proto_version(ctx->sslCtx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx->sslCtx, SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(ctx->sslCtx, SSL_MODE_RELEASE_BUFFERS);
    // This list governs TLS 1.2 only; the TLS 1.3 suites have a setting of their own in OpenSSL
    // and keep their defaults. An empty string leaves the 1.2 defaults as well.
    if (!ctx->tlsCiphers.empty() &&
        SSL_CTX_set_cipher_list(ctx->sslCtx, ctx->tlsCiphers.c_str()) != 1) {
        LogLine(ctx, kLogError, "Error: Unable to set TLS ciphers. Check cipher list \"%s\".",
                ctx->tlsCiphers.c_str());
        return TlsFail(ctx, kErrTls);
    }
    // The in-memory certificates win over a file or directory. Only a negative count is a failure:
    // text without any certificate adds 0 and goes on.
    if (ctx->tlsCaPem != nullptr) {
        if (AddCaPemToStore(SSL_CTX_get_cert_store(ctx->sslCtx), ctx->tlsCaPem) < 0) {
            return TlsFail(ctx, kErrTls);
        }
    } else if (!ctx->tlsCafile.empty() || !ctx->tlsCapath.empty()) {
        // OpenSSL wants null for "not given"; an empty string would be taken as a path to open.
        const char* file = ctx->tlsCafile.empty() ? nullptr : ctx->tlsCafile.c_str();
        const char* path = ctx->tlsCapath.empty() ? nullptr : ctx->tlsCapath.c_str();
        if (SSL_CTX_load_verify_locations(ctx->sslCtx, file, path) != 1) {
            if (file && path) {
                LogLine(ctx, kLogError,
                        "Error: Unable to load CA certificates, check cafile \"%s\" and capath "
                        "\"%s\".",
                        file, path);
            } else if (file) {
                LogLine(ctx, kLogError,
                        "Error: Unable to load CA certificates, check cafile \"%s\".", file);
            } else {
                LogLine(ctx, kLogError,
                        "Error: Unable to load CA certificates, check capath \"%s\".", path);
            }
            return TlsFail(ctx, kErrTls);
        }
    }
    // The host name is checked inside VerifyCallback, so it is compared only when tlsCertReqs asks
    // for verification at all.
    SSL_CTX_set_verify(ctx->sslCtx, ctx->tlsCertReqs ? SSL_VERIFY_PEER : SSL_VERIFY_NONE,
                       ctx->tlsCertReqs ? VerifyCallback : nullptr);
    // Must come before the key file is loaded: an encrypted key asks for its password during
    // SSL_CTX_use_PrivateKey_file. The Context arrives in the callback as its user data.
    if (ctx->tlsPwCallback) {
        SSL_CTX_set_default_passwd_cb(ctx->sslCtx, ctx->tlsPwCallback);
        SSL_CTX_set_default_passwd_cb_userdata(ctx->sslCtx, ctx);
    }
    if (!ctx->tlsCertfile.empty()) {
        if (SSL_CTX_use_certificate_chain_file(ctx->sslCtx, ctx->tlsCertfile.c_str()) != 1) {
            LogLine(ctx, kLogError, "Error: Unable to load client certificate \"%s\".",
                    ctx->tlsCertfile.c_str());
            return TlsFail(ctx, kErrTls);
        }
    }
    if (!ctx->tlsKeyfile.empty()) {
        if (SSL_CTX_use_PrivateKey_file(ctx->sslCtx, ctx->tlsKeyfile.c_str(), SSL_FILETYPE_PEM) !=
            1) {
            LogLine(ctx, kLogError, "Error: Unable to load client key file \"%s\".",
                    ctx->tlsKeyfile.c_str());
            return TlsFail(ctx, kErrTls);
        }
        // Compares the key with the certificate loaded above, hence the order. A pair that does
        // not belong together is reported here and not as an unclear failure in the handshake.
        if (SSL_CTX_check_private_key(ctx->sslCtx) != 1) {
            LogLine(ctx, kLogError, "Error: Client certificate/key are inconsistent.");
            return TlsFail(ctx, kErrTls);
        }
    }
    ctx->ssl = SSL_new(ctx->sslCtx);
    if (ctx->ssl == nullptr) return TlsFail(ctx, kErrTls);
    // Has to be in place before the handshake, because VerifyCallback refuses a certificate when
    // it finds no Context.
    SSL_set_ex_data(ctx->ssl, g_exDataIndex, ctx);
    // The server name, so that a front end serving several names presents the right
    // certificate. Address literals are not names and are not sent.
    if (!IsAddressLiteral(ctx->host.c_str()) &&
        SSL_set_tlsext_host_name(ctx->ssl, ctx->host.c_str()) != 1) {
        LogOpenSslErrors(ctx);
        return TlsFail(ctx, kErrTls);
    }
    BIO* bio = BIO_new(g_socketBio);
    if (bio == nullptr) return TlsFail(ctx, kErrTls);
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(ctx->sock)));
    // One BIO serves both directions. SSL takes over the single reference, so SSL_free releases
    // the BIO and it must not be freed here.
    SSL_set_bio(ctx->ssl, bio, bio);
    return HandshakeStep(ctx);
}

}  // namespace

// May be called any number of times and from any thread: a second caller waits until the first has
// finished the set-up.
void LibInit() {
    std::call_once(g_initOnce, InitOnce);
}

// Null brings getaddrinfo back. Look-ups already started keep the resolver they began with.
void SetResolver(ResolverFunction resolver) {
    g_resolver.store(resolver);
}

void SetClock(ClockFunction clock) {
    g_clock.store(clock);
}

// Seconds from a clock that does not jump when the system's date is set, so differences such as
// those in Loop hold. The value is no calendar time.
time_t Now() {
    if (ClockFunction clock = g_clock.load()) return clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

void LogLine(Context* ctx, int level, const char* format, ...) {
    if (ctx == nullptr || ctx->onLog == nullptr) return;
    // Room for the format and 500 bytes more, the final NUL included; longer text is cut. "OpenSSL
    // Error: %s" has 17 characters, which gives 517 bytes and at most 516 characters of text.
    const size_t size = strlen(format) + 500;
    std::string text(size, '\0');
    va_list args;
    va_start(args, format);
    vsnprintf(&text[0], size, format, args);
    va_end(args);
    text.resize(strlen(text.c_str()));
    ctx->onLog(ctx, ctx->userData, level, text.c_str());
}

void OpenSocketPair(Context* ctx) {
    // A pair that exists is kept, so calling this again leaks nothing.
    if (ctx->pairRead >= 0) return;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        LogLine(ctx, kLogWarning,
                "Warning: Unable to open socket pair, outgoing publish commands may be delayed.");
        return;
    }
    ctx->pairRead = fds[0];
    // Atomic, unlike pairRead, because Wakeup reads it from other threads.
    ctx->pairWrite.store(fds[1]);
}

// Makes a poll that watches pairRead return. kErrInval without a pair: then nothing is woken, and
// queued packets wait for the next round of the loop.
int Wakeup(Context* ctx) {
    if (ctx == nullptr) return kErrInval;
    int fd = ctx->pairWrite.load();
    if (fd < 0) return kErrInval;
    const char byte = 0;
    // A full pair already wakes the loop: a refused byte is no failure.
    (void)send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return kErrSuccess;
}

int Abandon(Context* ctx) {
    if (ctx == nullptr) return kErrInval;
    // The flag goes first. In the other order the waiting thread could take the byte, see no flag
    // and go back to sleep for good.
    ctx->abandoned.store(true);
    // The result is dropped on purpose: without a pair WaitUnlessAbandoned looks at the flag every
    // 100 ms and notices by itself.
    Wakeup(ctx);
    return kErrSuccess;
}

void Destroy(Context* ctx) {
    if (ctx == nullptr) return;
    // Closes the connection while the Context is still whole. No callback for the disconnect is
    // run from here, unlike in CloseWithError.
    SocketClose(ctx);
    if (ctx->pairRead >= 0) close(ctx->pairRead);
    int fd = ctx->pairWrite.exchange(-1);
    if (fd >= 0) close(fd);
    delete ctx;
}

// Releases TLS state and socket and may be called again without harm, since each part is set back
// to null or -1. Queued packets and a half-read inPacket are left as they are.
void SocketClose(Context* ctx) {
    if (ctx->ssl != nullptr) {
        // The closing message needs the descriptor, so this comes before close. It is left out
        // during a handshake, when there is no finished session to end.
        if (!ctx->wantConnect) SSL_shutdown(ctx->ssl);
        SSL_free(ctx->ssl);
        ctx->ssl = nullptr;
        ERR_clear_error();
    }
    if (ctx->sslCtx != nullptr) {
        SSL_CTX_free(ctx->sslCtx);
        ctx->sslCtx = nullptr;
    }
    if (ctx->sock >= 0) {
        close(ctx->sock);
        ctx->sock = -1;
    }
    // Cleared last, since the TLS part above still reads wantConnect. A flag left set would
    // mislead the next connection.
    ctx->wantConnect = false;
    ctx->wantWrite = false;
}

// The socket is closed before the callback runs, so the callback already sees sock as -1. The
// callback gets reason 0 when the client itself was disconnecting, while the caller still gets the
// real rc.
int CloseWithError(Context* ctx, int rc) {
    SocketClose(ctx);
    if (ctx->onDisconnect) {
        const int reason = ctx->state == ConnState::Disconnecting ? 0 : rc;
        // While inCallback is set, QueuePacket only queues. The former value is put back, not
        // false, because this can itself run inside another callback.
        bool previous = ctx->inCallback;
        ctx->inCallback = true;
        ctx->onDisconnect(ctx, ctx->userData, reason);
        ctx->inCallback = previous;
    }
    return rc;
}

// Tries the addresses in the resolver's order until one connects and keeps it as ctx->sock. With
// `blocking` false it settles for the first attempt under way and returns kErrConnPending. On
// failure kErrErrno carries the errno of the last step that failed.
int SocketConnect(Context* ctx, const char* host, int port, const char* bindAddress,
                  bool blocking) {
    addrinfo* addresses = nullptr;
    int rc = Resolve(ctx, host, &addresses);
    if (rc != kErrSuccess) return rc;
    addrinfo* bindAddresses = nullptr;
    if (bindAddress != nullptr) {
        rc = Resolve(ctx, bindAddress, &bindAddresses);
        if (rc != kErrSuccess) {
            freeaddrinfo(addresses);
            return rc;
        }
    }
    int sock = -1;
    for (addrinfo* a = addresses; a != nullptr && !ctx->abandoned.load(); a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            // The look-up is made without a service name, so the addresses come back with port 0
            // and the port is filled in here, in network byte order.
            reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port =
                htons(static_cast<uint16_t>(port));
        } else if (a->ai_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_port =
                htons(static_cast<uint16_t>(port));
        } else {
            continue;
        }
        sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0) continue;
        if (bindAddresses != nullptr) {
            bool bound = false;
            for (addrinfo* b = bindAddresses; b != nullptr && !bound; b = b->ai_next) {
                // Bind addresses keep port 0, which lets the kernel choose the local port. An
                // address of the other family fails to bind, and the next one is tried.
                bound = bind(sock, b->ai_addr, b->ai_addrlen) == 0;
            }
            if (!bound) {
                close(sock);
                sock = -1;
                continue;
            }
        }
        // Non-blocking from the start: a connection that is waited for is waited for in poll,
        // next to the wake-up pair, so that Abandon ends the wait (a server that never answers
        // the handshake would otherwise hold the thread for the kernel's whole SYN retry time).
        if (!SetNonBlocking(sock)) {
            close(sock);
            sock = -1;
            continue;
        }
        int result = connect(sock, a->ai_addr, a->ai_addrlen);
        if (result != 0 && (errno == EINPROGRESS || errno == EWOULDBLOCK)) {
            if (!blocking) {
                rc = kErrConnPending;
                break;
            }
            if (WaitUnlessAbandoned(ctx, sock, POLLOUT)) {
                int error = 0;
                socklen_t length = sizeof(error);
                // Being writable only says that the attempt is over; SO_ERROR says how. A refused
                // connection yields ECONNREFUSED, so result becomes -1, errno holds the cause, and
                // the loop moves on to the next address.
                if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
                result = error == 0 ? 0 : -1;
                errno = error;
            }
        }
        if (result == 0) break;
        // close may change errno, and the caller should see why connecting failed.
        const int saved = errno;
        close(sock);
        errno = saved;
        sock = -1;
    }
    const int saved = errno;
    freeaddrinfo(addresses);
    if (bindAddresses != nullptr) freeaddrinfo(bindAddresses);
    errno = saved;
    // Checked once more because Abandon may come just as a connection succeeds: that socket is
    // closed and not handed to the Context.
    if (ctx->abandoned.load()) {
        if (sock >= 0) close(sock);
        return kErrNoConn;
    }
    if (sock < 0) return kErrErrno;
    ctx->sock = sock;
    if (ctx->tlsCaPem != nullptr || !ctx->tlsCafile.empty() || !ctx->tlsCapath.empty() ||
        !ctx->tlsPsk.empty()) {
        int tls = TlsConnect(ctx);
        if (tls != kErrSuccess) return tls;
    }
    // Still kErrConnPending when the connect was left under way, and kErrSuccess otherwise, with
    // or without TLS.
    return rc;
}

// Needs at least one source of CA certificates, and a client certificate and key either both or
// not at all. The settings are used at the next TlsConnect, not on a connection that is already
// up.
int TlsSet(Context* ctx, const char* cafile, const char* capath, const char* caPem,
           const char* certfile, const char* keyfile, PasswordCallback pwCallback) {
    if (ctx == nullptr || (cafile == nullptr && capath == nullptr && caPem == nullptr)) {
        return kErrInval;
    }
    if ((certfile != nullptr) != (keyfile != nullptr)) return kErrInval;
    if (cafile != nullptr) {
        // Opened only to find an unreadable file now and not at connect time; the content is read
        // later by OpenSSL.
        FILE* f = fopen(cafile, "rt");
        if (f == nullptr) return kErrInval;
        fclose(f);
        ctx->tlsCafile = cafile;
    } else {
        ctx->tlsCafile.clear();
    }
    ctx->tlsCapath = capath != nullptr ? capath : "";
    // Only the pointer is kept, so the text must stay valid for as long as this Context may
    // connect.
    ctx->tlsCaPem = caPem;
    if (certfile != nullptr) {
        FILE* f = fopen(certfile, "rt");
        if (f == nullptr) {
            // A client certificate that cannot be opened takes back the CA settings stored above,
            // so a refused call does not leave half of its values behind.
            ctx->tlsCafile.clear();
            ctx->tlsCapath.clear();
            ctx->tlsCaPem = nullptr;
            return kErrInval;
        }
        fclose(f);
        ctx->tlsCertfile = certfile;
        f = fopen(keyfile, "rt");
        if (f == nullptr) {
            ctx->tlsCafile.clear();
            ctx->tlsCapath.clear();
            ctx->tlsCaPem = nullptr;
            ctx->tlsCertfile.clear();
            return kErrInval;
        }
        fclose(f);
        ctx->tlsKeyfile = keyfile;
    } else {
        ctx->tlsCertfile.clear();
        ctx->tlsKeyfile.clear();
    }
    ctx->tlsPwCallback = pwCallback;
    return kErrSuccess;
}

// Affects the host-name comparison in VerifyCallback alone, and is read during the handshake, so
// it has to be set before connecting.
int TlsInsecureSet(Context* ctx, bool insecure) {
    if (ctx == nullptr) return kErrInval;
    ctx->tlsInsecure = insecure;
    return kErrSuccess;
}

int TlsOptsSet(Context* ctx, bool certReqs, const char* version, const char* ciphers) {
    if (ctx == nullptr) return kErrInval;
    ctx->tlsCertReqs = certReqs;
    // TLS 1.0 and 1.1 are refused: only "tlsv1.2" (TLS 1.2 or later) is accepted.
    if (version != nullptr && strcmp(version, "tlsv1.2") != 0) return kErrInval;
    ctx->tlsVersion = version != nullptr ? version : "tlsv1.2";
    ctx->tlsCiphers = ciphers != nullptr ? ciphers : "";
    return kErrSuccess;
}

// With `threaded` set, QueuePacket no longer writes by itself but wakes the loop, so that the
// loop's thread does the writing.
int ThreadedSet(Context* ctx, bool threaded) {
    if (ctx == nullptr) return kErrInval;
    ctx->threaded = threaded;
    return kErrSuccess;
}

namespace {

// The next line of `text` from `from` on that begins with `marker`, or null.
const char* FindLineStartingWith(const char* text, const char* from, const char* marker) {
    for (const char* p = strstr(from, marker); p != nullptr; p = strstr(p + 1, marker)) {
        // Checking for the start of `text` first keeps p[-1] inside the string. A marker in the
        // middle of a line is passed over.
        if (p == text || p[-1] == '\n') return p;
    }
    return nullptr;
}

}  // namespace

// Returns how many certificates were added, possibly 0, or -1 for a null argument or when no
// memory BIO could be made. In the last case those added before stay in the store.
int AddCaPemToStore(X509_STORE* store, const char* pem) {
    if (store == nullptr || pem == nullptr) return -1;
    // Lines outside the PEM blocks (a header, the title above each certificate) are passed
    // over; the first block that is not a readable certificate ends the reading there, even
    // when certificates follow it.
    int added = 0;
    const char* next = pem;
    for (;;) {
        const char* begin = FindLineStartingWith(pem, next, "-----BEGIN ");
        if (begin == nullptr) break;
        const char* end = FindLineStartingWith(pem, begin, "-----END ");
        if (end == nullptr) break;
        const char* lineEnd = strchr(end, '\n');
        // The block ends after the END line, or at the end of the string when that line has no
        // newline. The next search starts from here, so no block is read twice.
        next = lineEnd != nullptr ? lineEnd + 1 : end + strlen(end);
        BIO* bio = BIO_new_mem_buf(begin, static_cast<int>(next - begin));
        if (bio == nullptr) {
            added = -1;
            break;
        }
        // Only this one block is in the source: a block of another kind is not skipped over.
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (cert == nullptr) break;
        if (X509_STORE_add_cert(store, cert) == 1) added++;
        // The store holds a reference of its own, so this one is released whether or not the
        // certificate was added.
        X509_free(cert);
    }
    // A block that could not be read leaves entries in OpenSSL's error queue, which would
    // otherwise show up in the handshake that follows.
    ERR_clear_error();
    return added;
}

// Compares without regard to case. A leading "*." stands for the host's first label:
// "*.example.com" against "mail.example.com" compares "example.com" on both sides and matches,
// while "a.b.example.com" leaves "b.example.com" and does not. A star in any other form, such as
// "*mail.example.com", matches nothing.
bool HostnameMatches(const char* certName, const char* host) {
    if (certName[0] == '*') {
        if (certName[1] != '.') return false;
        const char* rest = certName + 2;
        const char* dot = strchr(host, '.');
        const char* hostRest = (dot != nullptr && dot[1] != '\0') ? dot + 1 : host;
        return strcasecmp(rest, hostRest) == 0;
    }
    return strcasecmp(certName, host) == 0;
}

// Looks through the subject alternative names first and turns to the common name only when they
// hold no DNS name.
bool VerifyCertificateHostname(X509* cert, const char* host) {
    unsigned char ipv4[4];
    unsigned char ipv6[16];
    const bool isIpv4 = inet_pton(AF_INET, host, ipv4) == 1;
    const bool isIpv6 = inet_pton(AF_INET6, host, ipv6) == 1;

    bool haveDnsName = false;
    GENERAL_NAMES* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names != nullptr) {
        bool matched = false;
        const int count = sk_GENERAL_NAME_num(names);
        for (int i = 0; i < count && !matched; i++) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type == GEN_DNS) {
                // Set for a DNS entry even when it does not match, since its presence alone rules
                // out the common name below.
                haveDnsName = true;
                const char* data =
                    reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName));
                const int length = ASN1_STRING_length(name->d.dNSName);
                // A name with an embedded NUL would compare as its prefix: it matches nothing.
                if (data != nullptr && static_cast<int>(strnlen(data, length)) == length &&
                    HostnameMatches(std::string(data, length).c_str(), host)) {
                    matched = true;
                }
            } else if (name->type == GEN_IPADD) {
                const unsigned char* data = ASN1_STRING_get0_data(name->d.iPAddress);
                const int length = ASN1_STRING_length(name->d.iPAddress);
                // Addresses are compared in binary, so different spellings of one IPv6 address are
                // equal: "::1" and "0:0:0:0:0:0:0:1" give the same 16 bytes.
                if ((length == 4 && isIpv4 && memcmp(data, ipv4, 4) == 0) ||
                    (length == 16 && isIpv6 && memcmp(data, ipv6, 16) == 0)) {
                    matched = true;
                }
            }
        }
        GENERAL_NAMES_free(names);
        if (matched) return true;
        // Names were listed and none is this host, so the common name must not bring the
        // certificate back in. A list with nothing but other kinds of entries goes on to it.
        if (haveDnsName) return false;
    }
    X509_NAME* subject = X509_get_subject_name(cert);
    if (subject == nullptr) return false;
    char commonName[256];
    const int length = X509_NAME_get_text_by_NID(subject, NID_commonName, commonName,
                                                 static_cast<int>(sizeof(commonName)));
    // A length of 0 or less means there is no usable common name. A shorter strlen means an
    // embedded NUL, which is refused as it is for the DNS names above.
    if (length <= 0 || static_cast<int>(strlen(commonName)) != length) return false;
    return HostnameMatches(commonName, host);
}

// kErrSuccess means queued, not sent. A failed direct write is only returned; closing the
// connection and calling onDisconnect is left to the caller or the next Loop.
int QueuePacket(Context* ctx, OutPacket packet) {
    ctx->outQueue.push_back(std::move(packet));
    // Written here and now: no loop needs waking, and whatever stays queued is watched for
    // by the next loop anyway. Otherwise the loop (maybe blocked in poll on another thread, or
    // about to poll after this callback) is woken to write it.
    if (!ctx->inCallback && !ctx->threaded) return WritePackets(ctx);
    Wakeup(ctx);
    return kErrSuccess;
}

// Reads at most one packet and can stop at any byte: command, length and position live in
// ctx->inPacket, so the next call goes on where this one ran dry. HandlePacket is called only for
// a complete packet.
int ReadPacket(Context* ctx, bool* wouldBlock) {
    if (ctx->sock < 0) return kErrNoConn;
    InPacket& in = ctx->inPacket;
    if (!in.haveCommand) {
        uint8_t byte = 0;
        ssize_t n = NetRead(ctx, &byte, 1);
        if (n != 1) return IoFailure(n, wouldBlock);
        in.command = byte;
        in.haveCommand = true;
    }
    while (!in.haveLength) {
        uint8_t byte = 0;
        ssize_t n = NetRead(ctx, &byte, 1);
        if (n != 1) return IoFailure(n, wouldBlock);
        in.remainingCount++;
        // At most four bytes of remaining length.
        if (in.remainingCount > 4) return kErrProtocol;
        // Seven bits per byte, lowest group first, with the top bit meaning that more follow. The
        // bytes 0xC1 0x02 give 65 + 2 * 128 = 321. Four bytes reach 268435455 at most.
        in.remainingLength += (byte & 127) * in.remainingMult;
        in.remainingMult *= 128;
        if ((byte & 128) == 0) {
            in.haveLength = true;
            in.toProcess = in.remainingLength;
            in.pos = 0;
        }
    }
    while (in.toProcess > 0) {
        // The buffer grows with what arrives: a length field alone never costs its full size.
        const uint32_t want = std::min<uint32_t>(in.toProcess, kReadChunk);
        try {
            // For a packet of 150000 bytes the buffer starts at 65536; if 1000 bytes arrive, it
            // grows to 66536 for the next read. When the last byte is in, it is exactly as long as
            // the packet.
            if (in.payload.size() < in.pos + want) in.payload.resize(in.pos + want);
        } catch (const std::bad_alloc&) {
            return kErrNoMem;
        }
        ssize_t n = NetRead(ctx, in.payload.data() + in.pos, want);
        if (n <= 0) {
            int rc = IoFailure(n, wouldBlock);
            // A large packet that is still arriving counts as a sign of life: with more than 1000
            // bytes to come, lastMsgIn moves although no packet is complete.
            if (rc == kErrSuccess && in.toProcess > 1000) ctx->lastMsgIn = Now();
            return rc;
        }
        in.toProcess -= static_cast<uint32_t>(n);
        in.pos += static_cast<uint32_t>(n);
    }
    // Back to the start, because HandlePacket reads the same buffer from pos.
    in.pos = 0;
    int rc = HandlePacket(ctx);
    // Reset whatever the handler returned; otherwise the next call would take the old command and
    // length for those of a new packet.
    ctx->inPacket = InPacket();
    ctx->lastMsgIn = Now();
    return rc;
}

int WritePackets(Context* ctx, bool* wouldBlock) {
    if (ctx->sock < 0) return kErrNoConn;
    // Application data has to wait for the end of the handshake. The queue stays as it is, and the
    // caller is told that writing would block.
    if (ctx->ssl != nullptr && ctx->wantConnect) {
        if (wouldBlock) *wouldBlock = true;
        return kErrSuccess;
    }
    while (!ctx->outQueue.empty()) {
        OutPacket& packet = ctx->outQueue.front();
        while (packet.pos < packet.bytes.size()) {
            ssize_t n =
                NetWrite(ctx, packet.bytes.data() + packet.pos, packet.bytes.size() - packet.pos);
            if (n <= 0) return IoFailure(n, wouldBlock);
            // The position is kept in the packet, which stays at the front of the queue until its
            // last byte is out, so a later call resumes in the middle of it.
            packet.pos += static_cast<size_t>(n);
        }
        // Copied because `packet` refers into the queue and is gone after pop_front.
        const uint8_t command = packet.command;
        const uint16_t mid = packet.mid;
        ctx->outQueue.pop_front();
        // A PUBLISH of QoS 0 gets no acknowledgement, so it is done once it is written. 0x30 and
        // 0x31 (retained) pass the test, while 0x32 has a QoS bit set and does not.
        if ((command & 0xF0) == 0x30 && (command & 0x06) == 0 && ctx->onPublish) {
            bool previous = ctx->inCallback;
            // Lets the callback publish again: QueuePacket then only appends, and the loop here
            // picks the new packet up, without a nested call of WritePackets.
            ctx->inCallback = true;
            ctx->onPublish(ctx, ctx->userData, mid);
            ctx->inCallback = previous;
        }
        ctx->lastMsgOut = Now();
    }
    return kErrSuccess;
}

// One round of the client: wait for the socket or a wake-up, read, write, then the timed checks.
// It returns after at most one poll, so it has to be called over and over, and the timed checks
// are only as punctual as those calls.
int Loop(Context* ctx, int timeoutMs, int maxPackets) {
    if (ctx == nullptr || maxPackets < 1) return kErrInval;
    if (ctx->sock < 0) return kErrNoConn;

    pollfd fds[2];
    nfds_t count = 1;
    fds[0].fd = ctx->sock;
    fds[0].events = POLLIN;
    fds[0].revents = 0;
    bool watchWrite = !ctx->outQueue.empty();
    if (ctx->ssl != nullptr) {
        if (ctx->wantWrite) {
            watchWrite = true;
            // Taken back at once; a TLS call that still needs to write sets it again.
            ctx->wantWrite = false;
        } else if (ctx->wantConnect) {
            // The handshake waits for the server's bytes. Watching for POLLOUT because of queued
            // packets would make poll return at once, again and again, since nothing can be sent
            // yet.
            watchWrite = false;
        }
    }
    if (watchWrite) fds[0].events |= POLLOUT;
    if (ctx->pairRead >= 0) {
        fds[1].fd = ctx->pairRead;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        count = 2;
    }
    if (timeoutMs < 0) timeoutMs = 1000;

    int ready = poll(fds, count, timeoutMs);
    if (ready < 0) return errno == EINTR ? kErrSuccess : kErrErrno;

    // As many packets per call as there are messages in flight, and at least one: three incoming
    // and two outgoing allow five.
    const int rounds =
        std::max<int>(1, static_cast<int>(ctx->inMessages.size() + ctx->outMessages.size()));
    bool writable = (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && watchWrite;
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (ctx->wantConnect) {
            int rc = HandshakeStep(ctx);
            if (rc != kErrSuccess) return rc;
        } else {
            // Bytes OpenSSL has already decrypted no longer show up in poll, so reading goes on
            // while SSL_pending reports some. Otherwise they would lie there until the server sent
            // more.
            do {
                for (int i = 0; i < rounds; i++) {
                    bool blocked = false;
                    int rc = ReadPacket(ctx, &blocked);
                    if (rc != kErrSuccess) return CloseWithError(ctx, rc);
                    if (blocked) break;
                }
            } while (ctx->sock >= 0 && ctx->ssl != nullptr && SSL_pending(ctx->ssl) > 0);
        }
        // Handling a packet may have closed the socket, and there is nothing left to write to or
        // check then.
        if (ctx->sock < 0) return kErrSuccess;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        char byte;
        (void)recv(ctx->pairRead, &byte, 1, 0);
        // A wake-up means that another thread or a callback may have queued something after
        // watchWrite was worked out. The socket is non-blocking, so if it is full the attempt just
        // ends as "would block".
        writable = true;
    }
    if (writable) {
        if (ctx->sock < 0) return kErrNoConn;
        // A handshake that had to write is continued here, when the socket takes bytes again.
        if (ctx->wantConnect) {
            int rc = HandshakeStep(ctx);
            if (rc != kErrSuccess) return rc;
        } else {
            for (int i = 0; i < rounds; i++) {
                bool blocked = false;
                int rc = WritePackets(ctx, &blocked);
                if (rc != kErrSuccess) return CloseWithError(ctx, rc);
                if (blocked || ctx->outQueue.empty()) break;
            }
        }
    }

    // Runs also when poll timed out, which is what keeps an idle connection's timers going.
    CheckKeepalive(ctx);
    const time_t now = Now();
    // Whole seconds, strictly more than one apart: after a check at 10 the next runs at 12, not at
    // 11.
    if (ctx->lastRetryCheck + 1 < now) {
        RetryCheck(ctx);
        ctx->lastRetryCheck = now;
    }
    // The socket is tested again because the checks above may have closed it. A pingTime of 0
    // switches the test off; with 1000 and a keepalive of 60 the connection is given up from 1060
    // on.
    if (ctx->sock >= 0 && ctx->pingTime != 0 && now - ctx->pingTime >= ctx->keepalive) {
        return CloseWithError(ctx, kErrConnLost);
    }
    return kErrSuccess;
}

}  // namespace Protocol
}  // namespace MQTT
}  // namespace QVN
