// Fuzz target of the MQTT client's packet reader: random bytes arrive on the client's socket as
// if a broker had sent them, and the reader frames and handles them until the stream ends.
//
// Input layout: byte 0 holds the flags (bit 0: speak MQTT 3.1.1, bit 1: threaded mode), the rest
// is what the broker sends. Before the bytes arrive the client has QoS 1 and QoS 2 messages
// waiting for acknowledgements (message ids 1 to 4), so that acknowledgements find records.
//
// Built as a libFuzzer binary with clang (fuzz/CMakeLists.txt); the corpus replay test compiles
// this same file with QVN_FUZZ_REPLAY defined and calls LLVMFuzzerTestOneInput.

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "push/mqtt/mqttprotocol.h"

namespace {

namespace P = QVN::MQTT::Protocol;

// The socket buffer must take the whole input at once.
constexpr size_t kMaxInput = 64 * 1024;

volatile size_t g_sink = 0;

void OnConnect(P::Context*, void*, int rc, const char* text) {
    g_sink = g_sink + static_cast<size_t>(rc) + (text ? strlen(text) : 0);
}

void OnMessage(P::Context*, void*, const P::Message* m) {
    g_sink = g_sink + m->topic.size() + strlen(reinterpret_cast<const char*>(m->payload.data())) +
             static_cast<size_t>(m->payloadLen) + static_cast<size_t>(m->qos);
}

void OnSubscribe(P::Context*, void*, int mid, int count, const int* qos) {
    for (int i = 0; i < count; i++) g_sink = g_sink + static_cast<size_t>(qos[i]);
    g_sink = g_sink + static_cast<size_t>(mid);
}

void OnMid(P::Context*, void*, int mid) {
    g_sink = g_sink + static_cast<size_t>(mid);
}

void OnLog(P::Context*, void*, int level, const char* text) {
    g_sink = g_sink + strlen(text) + static_cast<size_t>(level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    P::LibInit();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int bufferSize = static_cast<int>(kMaxInput * 2);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof(bufferSize));
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));

    P::Context* ctx = P::Create("fuzz", true, nullptr);
    if (ctx == nullptr) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    P::SetConnectCallback(ctx, OnConnect);
    P::SetMessageCallback(ctx, OnMessage);
    P::SetSubscribeCallback(ctx, OnSubscribe);
    P::SetUnsubscribeCallback(ctx, OnMid);
    P::SetPublishCallback(ctx, OnMid);
    P::SetDisconnectCallback(ctx, OnMid);
    P::SetLogCallback(ctx, OnLog);
    if (data[0] & 1) ctx->protocol = P::ProtocolVersion::V311;
    ctx->sock = fds[0];
    for (int qos : {1, 2, 1, 2}) P::Publish(ctx, nullptr, "fuzz/out", 3, "abc", qos, false);
    P::ThreadedSet(ctx, (data[0] & 2) != 0);

    // What the broker sends, then the end of the stream.
    size_t written = 0;
    while (written < size - 1) {
        ssize_t n = send(fds[1], data + 1 + written, size - 1 - written, MSG_NOSIGNAL);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);

    for (int i = 0; i < 100000 && ctx->sock >= 0; i++) {
        bool blocked = false;
        int rc = P::ReadPacket(ctx, &blocked);
        if (rc != P::kErrSuccess) {
            P::CloseWithError(ctx, rc);
            break;
        }
        if (blocked) break;
    }
    P::RetryCheck(ctx);
    P::Destroy(ctx);
    close(fds[1]);
    return 0;
}
