// Web-API round trips against a local HTTPS server (verified TLS, test certificate authority):
// through HttpRequest (request building, the HTTP client's multi worker, the hop back to a
// request worker and the message factory) and through plain libcurl (one multi handle, easy
// handles reused), side by side, with 1 and 16 requests in flight.
//
// Connections are opened during warm-up batches and reused afterwards: the counter
// "tls_handshakes" is the number of TLS handshakes the server accepted during the timed
// iterations (expected 0), and
// "new_connections" (plain libcurl) the connections libcurl opened during them.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "http/curlhttpclient.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/testca.h"
#include "webapi/httprequest.h"

using namespace QVN::Platform;

namespace {

const char kReply[] =
    "{\"id\":\"1234\",\"alias\":\"bench\",\"profile_url\":\"https://example.test/p\"}";
const char kUserAgent[] = "QVNPlatform/1.42.0.0 [ZVAN/;PLATFORM/BENCH;]";

// Batches run before timing starts, so that every connection a batch needs is open.
constexpr int kWarmUpBatches = 5;

std::atomic<SSL_CTX*> g_serverContext{nullptr};

// A local HTTPS server like the tests' one, with Nagle's algorithm off on its sockets (the
// header and the body of a reply are written separately; with Nagle's algorithm on, every
// round trip would wait for the client's delayed acknowledgement).
class BenchServer {
public:
    explicit BenchServer(const QVNTest::TestCert& cert)
        : server_([&cert](SSL_CTX& ctx) {
              if (SSL_CTX_use_certificate(&ctx, cert.cert.get()) != 1) return false;
              if (SSL_CTX_use_PrivateKey(&ctx, cert.key.get()) != 1) return false;
              g_serverContext.store(&ctx);
              return true;
          }) {
        if (!server_.is_valid()) throw std::runtime_error("BenchServer: invalid TLS set-up");
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server_.set_tcp_nodelay(true);
        server_.set_keep_alive_max_count(1000000);
        server_.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kReply, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("BenchServer: cannot bind 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~BenchServer() {
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& pathAndQuery) const {
        return "https://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
};

// The server, the certificate authority and one published Context, made on first use.
struct Fixture {
    const QVNTest::TestCa& ca = QVNTest::TestCa::Get();
    std::unique_ptr<BenchServer> server;
    Context* context = nullptr;

    static Fixture& Get() {
        static Fixture* fixture = new Fixture();
        return *fixture;
    }

    // TLS handshakes the server has accepted so far.
    long Handshakes() const { return SSL_CTX_sess_accept(g_serverContext.load()); }

    void Shutdown() {
        Context::TeardownGlobal(std::chrono::milliseconds(0));
        server.reset();
    }

private:
    Fixture() {
        server.reset(new BenchServer(ca.server));
        auto platform = std::make_unique<FakePlatform>();
        platform->settings.apiBaseUrl = server->Url("");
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

// `inflight` HttpRequest runs started together; returns when every message has arrived.
void HttpRequestBatch(Context* context, int inflight, std::atomic<int>& failures) {
    Latch latch(inflight);
    for (int i = 0; i < inflight; ++i) {
        HttpRequest request(kHttpGet, "users/1234", qvnMessage_User_Get);
        request.params["fields"] = "id,alias,profile_url";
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
    const long handshakes = f.Handshakes();
    for (auto _ : state) HttpRequestBatch(f.context, inflight, failures);
    state.SetItemsProcessed(state.iterations() * inflight);
    state.counters["tls_handshakes"] = static_cast<double>(f.Handshakes() - handshakes);
    if (failures.load() != 0) state.SkipWithError("a request failed");
}

// Plain libcurl: `inflight` easy handles kept for the whole run on one multi handle, each with
// the same verification settings as the library (test CA only, TLS 1.2 or later).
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
    Fixture& f = Fixture::Get();
    const int inflight = static_cast<int>(state.range(0));
    std::atomic<int> failures{0};
    CurlBatch batch(
        inflight, f.server->Url("/v1.20/users/1234?app_version=17&fields=id%2Calias%2Cprofile_url"),
        f.ca.ca.certPem);
    for (int i = 0; i < kWarmUpBatches; ++i) batch.Run(failures);
    const long handshakes = f.Handshakes();
    long connects = 0;
    for (auto _ : state) connects += batch.Run(failures);
    state.SetItemsProcessed(state.iterations() * inflight);
    state.counters["tls_handshakes"] = static_cast<double>(f.Handshakes() - handshakes);
    state.counters["new_connections"] = static_cast<double>(connects);
    if (failures.load() != 0) state.SkipWithError("a request failed");
}

BENCHMARK(BM_HttpRequest)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_PlainCurl)->Arg(1)->Arg(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Log lines are formatted as usual but go nowhere.
    SetLogFunction(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture::Get().Shutdown();
    return 0;
}
