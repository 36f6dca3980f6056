/*
 * Puts the HTTP client under parallel load, once with many asynchronous transfers from one thread
 * and once with several threads mixing synchronous and asynchronous calls. The local HTTPS server
 * echoes something unique from each request, so a reply that reaches the wrong caller is noticed.
 * Completions run off the calling threads and report through promises, atomics and a mutex, all of
 * which must outlive the client's work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/curlhttpclient.h"
#include "support/httpsserver.h"
#include "support/testca.h"

using namespace QVN::Platform;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;

namespace {

TEST(CurlHttpClientConcurrency, TransfersQueuedTogetherRunInParallel) {
    constexpr size_t kCount = 16;
    HttpsServer server(TestCa::Get().server);
    // No reply leaves before every request has arrived: only parallel transfers get through.
    server.SetHandler([&server](const RecordedRequest& req) {
        // If transfers ran one after another, the first handler would wait its 20 seconds in vain
        // and answer 500, which the client reports as an error with this text. The caller waits 30
        // seconds, so it sees that answer and not just a timeout.
        if (!server.WaitForRequests(kCount, std::chrono::seconds(20))) {
            return HttpReply{500, "not parallel", "text/plain", {}};
        }
        return HttpReply{200, req.path, "text/plain", {}};
    });
    CurlHttpClient client("agent");
    // Sized in advance and never grown, because the completions refer to its elements.
    std::vector<std::promise<Result<std::string>>> promises(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        client.ExecuteAsync(
            {kHttpGet, server.Url("/p" + std::to_string(i)), "t", {}, {}, false, ""},
            [&promises, i](Result<std::string> r) { promises[i].set_value(std::move(r)); });
    }
    for (size_t i = 0; i < kCount; ++i) {
        auto future = promises[i].get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << i;
        Result<std::string> r = future.get();
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_EQ(*r.value, "/p" + std::to_string(i));
    }
}

TEST(CurlHttpClientConcurrency, ManyThreadsShareOneClient) {
    constexpr int kThreads = 6;
    constexpr int kCallsPerThread = 6;
    HttpsServer server(TestCa::Get().server);
    server.SetHandler([](const RecordedRequest& req) {
        return HttpReply{200, req.query, "text/plain", {}};
    });
    auto client = std::make_unique<CurlHttpClient>("agent");
    std::atomic<int> failures{0};
    std::atomic<int> asyncDone{0};
    std::mutex firstFailureMutex;
    std::string firstFailure;
    // Called from the test's threads and from completions, hence the atomic count and the lock.
    // Only the first failure's text is kept.
    auto fail = [&](const std::string& what, const Result<std::string>& r) {
        ++failures;
        std::lock_guard<std::mutex> lock(firstFailureMutex);
        if (firstFailure.empty())
            firstFailure = what + ": " + (r.ok() ? "answered " + *r.value : r.error->message);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                Result<std::string> r =
                    client->Execute({kHttpGet, server.Url("/s"), "t", {{"id", id}}, {}, false, ""});
                // The server answers with the query, so call 3 of thread 2 must read id=2-3.
                if (!r.ok() || *r.value != "id=" + id) fail("sync " + id, r);
                client->ExecuteAsync({kHttpGet, server.Url("/a"), "t", {{"id", id}}, {}, false, ""},
                                     [&, id](Result<std::string> r) {
                                         if (!r.ok() || *r.value != "id=" + id)
                                             fail("async " + id, r);
                                         // Counted last, after a possible failure is recorded, so
                                         // a full count means that all results have been checked.
                                         ++asyncDone;
                                     });
            }
        });
    }
    for (auto& th : threads) th.join();
    // Waits at most 30 seconds, 3000 times 10 milliseconds, for the 36 completions.
    for (int i = 0; i < 3000 && asyncDone.load() < kThreads * kCallsPerThread; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The completions refer to counters declared after the client, which would be destroyed before
    // it at the end of the scope. Ending the client here keeps them valid until its work is over.
    client.reset();
    EXPECT_EQ(asyncDone.load(), kThreads * kCallsPerThread);
    EXPECT_EQ(failures.load(), 0) << firstFailure;
}

}  // namespace
