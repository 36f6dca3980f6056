// Call round trips to a second process: through the IPC library (a call of a method with one
// text argument, written into the shared-memory rings and answered by the two-value reply)
// and through a bare Unix stream socket (the same payload with a length prefix, answered by
// 18 bytes), side by side for the same payload sizes. The socket benchmark of each size
// reports "ipc_over_socket": the IPC round trip's time divided by the socket's.
//
// The server process is forked before the benchmarks start; payloads above the ring's
// contiguous space travel in chunks.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fdio.h"
#include "ipc/ipcpipe.h"
#include "ipc/ipcprotocol.h"
#include "ipc/ipctransport.h"

namespace {

const char kService[] = "BENCH_IPC";
const int64_t kSizes[] = {16, 1024, 16384, 262144};

std::map<int64_t, double> g_ipcNanoseconds;
IPC::Client* g_client = nullptr;
int g_socket = -1;

using QVNBench::ReadAll;
using QVNBench::WriteAll;

// The server's side: a method "echo" that takes its text and answers.
class Server : public IPC::TransportListener, public IPC::Protocol {
public:
    Server() {
        registerMethod(
            std::make_shared<IPC::CallDeserializer<Server>>("echo", this, &Server::OnEcho));
    }
    void Use(std::shared_ptr<IPC::Transport> transport) { setTransport(std::move(transport)); }
    uint8_t onMessage(int, IPC::Stream& input, IPC::Stream& output) override {
        return dispatch(input, output);
    }
    void onDisconnected() override {}
    void OnEcho(std::string& text) { benchmark::DoNotOptimize(text.data()); }
};

[[noreturn]] void RunServer(int socket, int readyPipe) {
    IPC::PipeListener listener;
    if (!listener.listen(kService)) _exit(1);
    // The bare socket's echo: a length, the payload, then 18 bytes back.
    std::thread echo([socket] {
        std::vector<uint8_t> buffer;
        const uint8_t reply[18] = {0, 1};
        for (;;) {
            uint32_t length = 0;
            if (!ReadAll(socket, &length, sizeof(length))) return;
            buffer.resize(length);
            if (!ReadAll(socket, buffer.data(), length) ||
                !WriteAll(socket, reply, sizeof(reply))) {
                return;
            }
        }
    });
    echo.detach();
    const char ready = 'r';
    if (write(readyPipe, &ready, 1) != 1) _exit(1);
    Server server;
    const int connection = listener.accept(30000);
    if (connection < 0) _exit(1);
    auto transport = std::make_shared<IPC::Transport>(&server);
    server.Use(transport);
    if (IPC::servePipeHandshake(connection, *transport) != IPC::kConnectOk) _exit(1);
    close(connection);
    for (;;) pause();
}

void BM_IpcCall(benchmark::State& state) {
    const std::string payload(static_cast<size_t>(state.range(0)), 'p');
    IPC::CallStub echo;
    echo.bind(g_client, "echo", 0);
    const auto start = std::chrono::steady_clock::now();
    int64_t calls = 0;
    for (auto _ : state) {
        if (echo.call(payload) != IPC::kCallOk) {
            state.SkipWithError("call failed");
            return;
        }
        ++calls;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    g_ipcNanoseconds[state.range(0)] =
        std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
    state.SetBytesProcessed(calls * state.range(0));
}

void BM_UnixSocket(benchmark::State& state) {
    const std::string payload(static_cast<size_t>(state.range(0)), 'p');
    const uint32_t length = static_cast<uint32_t>(payload.size());
    uint8_t reply[18];
    const auto start = std::chrono::steady_clock::now();
    int64_t calls = 0;
    for (auto _ : state) {
        if (!WriteAll(g_socket, &length, sizeof(length)) ||
            !WriteAll(g_socket, payload.data(), payload.size()) ||
            !ReadAll(g_socket, reply, sizeof(reply))) {
            state.SkipWithError("socket failed");
            return;
        }
        ++calls;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double socketNs =
        std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
    state.SetBytesProcessed(calls * state.range(0));
    auto ipc = g_ipcNanoseconds.find(state.range(0));
    if (ipc != g_ipcNanoseconds.end() && socketNs > 0) {
        state.counters["ipc_over_socket"] = ipc->second / socketNs;
    }
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/qvn_ipc_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return 1;
    setenv(IPC::kIpcDirectoryVariable, dir, 1);
    int pair[2];
    int ready[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || pipe(ready) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        close(ready[0]);
        RunServer(pair[1], ready[1]);
    }
    close(pair[1]);
    close(ready[1]);
    g_socket = pair[0];
    char byte = 0;
    int status = 1;
    if (read(ready[0], &byte, 1) == 1) {
        IPC::Client client(nullptr);
        IPC::PipeConnectOptions options;
        options.serviceName = kService;
        if (client.connect(options) == IPC::kConnectOk) {
            g_client = &client;
            for (int64_t size : kSizes) {
                benchmark::RegisterBenchmark("BM_IpcCall", BM_IpcCall)->Arg(size)->UseRealTime();
                benchmark::RegisterBenchmark("BM_UnixSocket", BM_UnixSocket)
                    ->Arg(size)
                    ->UseRealTime();
            }
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
            g_client = nullptr;
        }
    }
    close(g_socket);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::filesystem::remove_all(dir);
    return status;
}
