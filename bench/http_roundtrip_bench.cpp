// Web-API round trips against a local HTTPS server (verified TLS, a certificate authority made
// for the run), side by side with 1 and 16 requests in flight:
// - BM_HttpRequestToQueue: the host's road, HttpRequest::Execute (what a request worker runs
//   for a submitted request) with the message popped from the Context's queue; the second
//   argument is how the host polls: 0 sleeping 20 us between empty pops (the thread's default
//   timer slack applies), 1 yielding (the library's own latency, without the host's polling
//   granularity). "library_cpu_us_per_req" leaves the polling thread's own CPU out;
// - BM_HttpRequest: HttpRequest::ExecuteAndGetMessageAsync with a callback of its own (the hop
//   back to a request worker included);
// - BM_PlainCurl: plain libcurl (one multi handle, easy handles reused);
// - BM_ThreeHandoffs: the bare cost of the road's three thread hand-offs at 1 in flight.
//
// The server runs in a child process, so the counter "cpu_us_per_req" is the client's CPU time
// per request (all its threads). Connections are opened during warm-up batches and reused;
// "new_connections" (plain libcurl) counts the connections opened during timed iterations.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "benchserver.h"
#include "http/curlglobal.h"
#include "http/curlhttpclient.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "webapi/httprequest.h"

using namespace QVN::Platform;

namespace {

const char kReply[] =
    "{\"id\":\"1234\",\"alias\":\"bench\",\"profile_url\":\"https://example.test/p\"}";
const char kUserAgent[] = "QVNPlatform/1.42.0.0 [ZVAN/;PLATFORM/BENCH;]";

// Batches run before timing starts, so that every connection a batch needs is open.
constexpr int kWarmUpBatches = 5;

QVNBench::BenchCerts* g_certs = nullptr;
QVNBench::BenchServerProcess* g_server = nullptr;

// One published Context against the server, made on first use.
struct Fixture {
    Context* context = nullptr;

    static Fixture& Get() {
        static Fixture* fixture = new Fixture();
        return *fixture;
    }

    void Shutdown() { Context::TeardownGlobal(std::chrono::milliseconds(0)); }

private:
    Fixture() {
        auto platform = std::make_unique<FakePlatform>();
        platform->settings.apiBaseUrl = g_server->Url("");
        platform->settings.applicationVersionCode = 17;
        QVN::Platform::ContextComponents components;
        components.userId = 5;
        components.platform = std::move(platform);
        components.httpClient = std::make_unique<CurlHttpClient>(kUserAgent);
        context = Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(8, 1),
                                               std::move(components));
    }
};

class Latch {
public:
    explicit Latch(int count) : count_(count) {}
    void CountDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--count_ == 0) done_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int count_;
};

// Reports the client's CPU time per request of the timed iterations.
class CpuCounter {
public:
    CpuCounter() : start_(QVNBench::ProcessCpuSeconds()) {}
    void Report(benchmark::State& state, int64_t requests) const {
        const double seconds = QVNBench::ProcessCpuSeconds() - start_;
        state.counters["cpu_us_per_req"] = requests > 0 ? seconds * 1e6 / requests : 0;
    }

private:
    double start_;
};

// `inflight` HttpRequest runs started together; returns when every message has arrived.
void HttpRequestBatch(Context* context, int inflight, std::atomic<int>& failures) {
    Latch latch(inflight);
    for (int i = 0; i < inflight; ++i) {
        HttpRequest request(kHttpGet, "users/1234", qvnMessage_User_Get);
        request.params_["fields"] = "id,alias,profile_url";
        request.ExecuteAndGetMessageAsync(
            context, static_cast<qvnRequest>(i + 1),
            [&latch, &failures](std::unique_ptr<qvnMessage> message) {
                if (message->IsError() || message->GetUser() == nullptr) failures.fetch_add(1);
                latch.CountDown();
            });
    }
    latch.Wait();
}

void BM_HttpRequest(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    const int inflight = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    for (int i = 0; i < kWarmUpBatches; ++i) HttpRequestBatch(f.context, inflight, failures);
    CpuCounter cpu;
    for (auto _ : state) HttpRequestBatch(f.context, inflight, failures);
    state.SetItemsProcessed(state.iterations() * inflight);
    cpu.Report(state, state.iterations() * inflight);
    if (failures.load() != 0) state.SkipWithError("a request failed");
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// `inflight` requests run as a request worker runs them; the messages are popped from the
// host's queue as a host does (polling: sleeping or yielding between empty pops).
void QueueBatch(Context* context, int inflight, std::atomic<int>& failures, bool yield) {
    for (int i = 0; i < inflight; ++i) {
        HttpRequest request(kHttpGet, "users/1234", qvnMessage_User_Get);
        request.params_["fields"] = "id,alias,profile_url";
        request.Execute(context, static_cast<qvnRequest>(i + 1));
    }
    int received = 0;
    while (received < inflight) {
        std::unique_ptr<qvnMessage> message = context->GetMessageQueue().Pop();
        if (message == nullptr) {
            if (yield) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            continue;
        }
        if (message->IsError() || message->GetUser() == nullptr) failures.fetch_add(1);
        ++received;
    }
}

void BM_HttpRequestToQueue(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    const int inflight = static_cast<int>(state.range(0));
    const bool yield = state.range(1) != 0;
    std::atomic<int> failures{0};
    for (int i = 0; i < kWarmUpBatches; ++i) QueueBatch(f.context, inflight, failures, yield);
    CpuCounter cpu;
    const double pollerStart = ThreadCpuSeconds();
    for (auto _ : state) QueueBatch(f.context, inflight, failures, yield);
    const double pollerSeconds = ThreadCpuSeconds() - pollerStart;
    const int64_t requests = state.iterations() * inflight;
    state.SetItemsProcessed(requests);
    cpu.Report(state, requests);
    state.counters["library_cpu_us_per_req"] =
        requests > 0 ? state.counters["cpu_us_per_req"] - pollerSeconds * 1e6 / requests : 0;
    if (failures.load() != 0) state.SkipWithError("a request failed");
}

// Plain libcurl: `inflight` easy handles kept for the whole run on one multi handle, each with
// the same verification settings as the library (the bench CA only, TLS 1.2 or later).
class CurlBatch {
public:
    CurlBatch(int inflight, const std::string& url, const std::string& caPem)
        : multi_(curl_multi_init()), bodies_(inflight) {
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(inflight * 2));
        headers_ = curl_slist_append(nullptr, "Authorization: Bearer bench-token");
        curl_blob ca{const_cast<char*>(caPem.data()), caPem.size(), CURL_BLOB_COPY};
        for (int i = 0; i < inflight; ++i) {
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlBatch::Write);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies_[i]);
            easies_.push_back(easy);
        }
    }
    ~CurlBatch() {
        for (CURL* easy : easies_) curl_easy_cleanup(easy);
        curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }

    // Runs every handle once; returns the number of connections libcurl opened.
    long Run(std::atomic<int>& failures) {
        for (size_t i = 0; i < easies_.size(); ++i) {
            bodies_[i].clear();
            curl_multi_add_handle(multi_, easies_[i]);
        }
        long connects = 0;
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                long status = 0;
                long opened = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                curl_easy_getinfo(msg->easy_handle, CURLINFO_NUM_CONNECTS, &opened);
                connects += opened;
                if (msg->data.result != CURLE_OK || status != 200) failures.fetch_add(1);
                curl_multi_remove_handle(multi_, msg->easy_handle);
            }
            if (running > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        return connects;
    }

private:
    static size_t Write(char* bytes, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(bytes, size * count);
        return size * count;
    }

    CURLM* multi_;
    curl_slist* headers_ = nullptr;
    std::vector<CURL*> easies_;
    std::vector<std::string> bodies_;
};

void BM_PlainCurl(benchmark::State& state) {
    Fixture::Get();
    const int inflight = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    CurlBatch batch(
        inflight, g_server->Url("/v1.20/users/1234?app_version=17&fields=id%2Calias%2Cprofile_url"),
        g_certs->caPem);
    for (int i = 0; i < kWarmUpBatches; ++i) batch.Run(failures);
    long connects = 0;
    CpuCounter cpu;
    for (auto _ : state) connects += batch.Run(failures);
    state.SetItemsProcessed(state.iterations() * inflight);
    cpu.Report(state, state.iterations() * inflight);
    state.counters["new_connections"] = static_cast<double>(connects);
    if (failures.load() != 0) state.SkipWithError("a request failed");
}

// What the road's thread hand-offs cost on this machine, with no HTTP at all: a token passed
// around a ring of the caller and two other threads (caller -> transfer thread -> request worker
// -> caller: the three hand-offs of one request at 1 in flight), each woken through a mutex and a
// condition variable. Plain libcurl's time plus this is the floor of the 1-in-flight road.
class HandoffRing {
public:
    HandoffRing() {
        for (int i = 1; i < kThreads; ++i) threads_.emplace_back([this, i] { Loop(i); });
    }
    ~HandoffRing() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        for (auto& c : wake_) c.notify_all();
        for (auto& t : threads_) t.join();
    }
    // One trip around the ring.
    void Trip() {
        Pass(1);
        std::unique_lock<std::mutex> lock(mutex_);
        wake_[0].wait(lock, [&] { return holder_ == 0; });
    }

private:
    static constexpr int kThreads = 3;
    void Pass(int to) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holder_ = to;
        }
        wake_[to].notify_one();
    }
    void Loop(int me) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_[me].wait(lock, [&] { return holder_ == me || stop_; });
                if (stop_) return;
            }
            Pass((me + 1) % kThreads);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_[kThreads];
    int holder_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

void BM_ThreeHandoffs(benchmark::State& state) {
    HandoffRing ring;
    for (int i = 0; i < 100; ++i) ring.Trip();
    CpuCounter cpu;
    for (auto _ : state) ring.Trip();
    state.SetItemsProcessed(state.iterations());
    cpu.Report(state, state.iterations());
}

BENCHMARK(BM_HttpRequestToQueue)->ArgsProduct({{1, 16}, {0, 1}})->UseRealTime();
BENCHMARK(BM_HttpRequest)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_PlainCurl)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_ThreeHandoffs)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The server first, while this process has one thread.
    QVNBench::BenchCerts certs = QVNBench::MakeBenchCerts();
    QVNBench::BenchServerProcess server(certs, {{"/v1.20/users/1234", {200, kReply}}});
    g_certs = &certs;
    g_server = &server;
    CurlGlobal::Get().AddTrustedRootsForTesting(certs.caPem);
    // Log lines are formatted as usual but go nowhere.
    SetLogFunction(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture::Get().Shutdown();
    return 0;
}
