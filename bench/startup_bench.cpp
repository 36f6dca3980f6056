// Start-up of the standalone back end against a local HTTPS server, from the start-up export
// to the PlatformInitialize message popped from the queue (the process-wide TLS set-up
// included: it is paid once per process), beside three plain libcurl calls in one process (the
// same sign-in, application and user calls over one reused connection, the bench CA only).
//
// One measurement per process: run each benchmark in a process of its own
// (--benchmark_filter), several times, and compare medians (bench/run does).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.h"
#include "benchserver.h"
#include "http/curlglobal.h"
#include "messages/message.h"
#include "qvn_Context.h"
#include "qvn_Message.h"
#include "qvn_Standalone.h"
#include "runtime/context.h"
#include "trustedroots.inc"

namespace {

using Clock = std::chrono::steady_clock;

QVNBench::BenchCerts* g_certs = nullptr;
QVNBench::BenchServerProcess* g_server = nullptr;

const std::map<std::string, QVNBench::BenchReply> kReplies = {
    {"/login", {200, R"({"access_token":"user-token-1"})"}},
    {"/authenticate_application", {200, R"({"access_token":"app-token-1"})"}},
    {"/me", {200, R"({"id":"4242","alias":"bench"})"}},
    {"/user_heartbeat", {200, R"({"seconds_until_next_call_due":600})"}},
};

void BM_StartupLibrary(benchmark::State& state) {
    for (auto _ : state) {
        const std::string base = g_server->Url("");
        const auto start = Clock::now();
        // What a build with the operator's roots built in pays at its first call: the
        // process-wide TLS set-up (the bench CA goes in through the testing seam).
        QVN::Platform::CurlGlobal::Get().AddTrustedRootsForTesting(g_certs->caPem);
        qvnStandaloneInitParams params{};
        params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
        params.email = "player@example.test";
        params.password = "pw";
        params.appId = 77;
        params.apiBaseUrlOverride = base.c_str();
        const qvnRequest id = qvn_Platform_InitializeStandaloneQuiven(&params);
        bool done = false;
        while (!done) {
            qvnMessageHandle message = qvn_PopMessage();
            if (message == nullptr) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                continue;
            }
            if (message->GetRequestID() == id) {
                if (message->IsError()) state.SkipWithError("start-up failed");
                done = true;
            }
            qvn_FreeMessage(message);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The plain side trusts the bench CA only (range 0), or the library's whole built-in root set
// followed by the bench CA (range 1): what a plain libcurl program pays for the same trust.
void BM_StartupPlainCurl(benchmark::State& state) {
    const std::string roots = state.range(0) == 1
                                  ? std::string(kTrustedRootsPemText) + "\n" + g_certs->caPem
                                  : g_certs->caPem;
    for (auto _ : state) {
        const auto start = Clock::now();
        curl_global_init(CURL_GLOBAL_ALL);
        CURL* easy = curl_easy_init();
        curl_blob ca{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_COPY};
        bool ok = true;
        for (const char* path : {"/login", "/authenticate_application", "/me"}) {
            curl_easy_reset(easy);
            const std::string url = g_server->Url(path);
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
            curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
            curl_mime* form = nullptr;
            if (std::string(path) != "/me") {
                form = curl_mime_init(easy);
                curl_mimepart* part = curl_mime_addpart(form);
                curl_mime_name(part, "app_id");
                curl_mime_data(part, "77", CURL_ZERO_TERMINATED);
                curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
            }
            long status = 0;
            ok = ok && curl_easy_perform(easy) == CURLE_OK;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            ok = ok && status == 200;
            curl_mime_free(form);
        }
        curl_easy_cleanup(easy);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) state.SkipWithError("a call failed");
    }
}

BENCHMARK(BM_StartupLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupPlainCurl)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The push client and the peer-to-peer STUN look-up stay on this machine: nothing of the
    // measured start-up waits on them, but no benchmark resolves an outside name.
    setenv("QVN_PUSH_HOST", "127.0.0.1", 0);
    setenv("QVN_PUSH_PORT", "9", 0);
    setenv("QVN_STUN_HOST", "127.0.0.1", 0);
    QVNBench::BenchCerts certs = QVNBench::MakeBenchCerts();
    QVNBench::BenchServerProcess server(certs, kReplies);
    g_certs = &certs;
    g_server = &server;
    QVN::Platform::SetLogFunction(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
    return 0;
}
