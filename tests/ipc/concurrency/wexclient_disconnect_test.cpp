// The local-service client when the service goes away: every pending request is failed once
// with "Wex not connected", a restarted service is connected again, and requests from many
// threads are answered each by its own response.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ipc/wexclienthelpers.h"

using namespace QVN::Platform;
using QVNTest::Answers;
using QVNTest::Ask;
using QVNTest::IpcDirectory;
using QVNTest::StandinService;

namespace {

// "/silent" never gets an answer, so its requests stay pending for as long as a test needs. Paths
// not listed, such as "/echo", are answered with the data that was sent.
const char kScript[] = R"({"requests": {
    "/silent": {"messages": []},
    "/exit": {"exit": true},
    "/slow": {"delayMs": 30}
}})";

// A failed ASSERT leaves only this helper, before the error is read; the calling test goes on.
void ExpectNotConnected(const Result<Json::Value>& result) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, 1);
    EXPECT_EQ(result.error->message, "Wex not connected");
    EXPECT_EQ(result.error->httpCode, -1);
}

}  // namespace

TEST(WexClientConcurrency, KillingTheServiceFailsEachPendingRequestOnceAndARestartReconnects) {
    IpcDirectory dir;
    StandinService service(dir, kScript);
    ASSERT_TRUE(service.Start());
    // Counts how often the client reports a connection; atomic because the callback may run on
    // another thread.
    std::atomic<int> connects{0};
    WexClient client([&] { connects.fetch_add(1); }, {});
    // One collector per request, so a request failed twice cannot hide another that was never
    // failed.
    Answers first;
    Answers second;
    client.SendRequest("/silent", Json::Value(), first.Completion());
    client.SendRequest("/silent", Json::Value(), second.Completion());
    EXPECT_EQ(first.Count() + second.Count(), 0u);

    service.Kill();
    ASSERT_TRUE(first.WaitFor(1));
    ASSERT_TRUE(second.WaitFor(1));
    ExpectNotConnected(first.At(0));
    ExpectNotConnected(second.At(0));

    // While the service is away, requests fail at once.
    ExpectNotConnected(Ask(client, "/echo"));

    ASSERT_TRUE(service.Start());
    auto answer = Ask(client, "/echo");
    ASSERT_TRUE(answer.ok()) << answer.error->message;
    // One for the first connection and one after the restart; the request that failed in between
    // adds none.
    EXPECT_EQ(connects.load(), 2);
    // Nothing was answered twice.
    EXPECT_EQ(first.Count(), 1u);
    // Checked last, so that a late second completion caused by the reconnect would be seen too.
    EXPECT_EQ(second.Count(), 1u);
}

TEST(WexClientConcurrency, ServiceEndingInTheMiddleOfARequestFailsIt) {
    IpcDirectory dir;
    StandinService service(dir, kScript);
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    // Proves that the connection works first, so the next failure comes from the service ending
    // and not from a failed connect.
    ASSERT_TRUE(Ask(client, "/echo").ok());
    ExpectNotConnected(Ask(client, "/exit"));
    // Status 0 shows that the service ended by itself on the request.
    EXPECT_EQ(service.WaitForExit(), 0);
}

TEST(WexClientConcurrency, ManyThreadsGetTheirOwnResponses) {
    IpcDirectory dir;
    StandinService service(dir, kScript);
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    constexpr int kThreads = 6;
    constexpr int kRequests = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                Json::Value data;
                data["thread"] = t;
                data["index"] = i;
                // The length varies with thread and index, staying below 3000, so messages of many
                // sizes are mixed on one connection.
                data["filler"] = std::string(static_cast<size_t>((t * 997 + i * 131) % 3000), 'f');
                // Every fifth request, 8 of each thread's 40, is answered 30 ms late while the
                // other threads go on sending.
                auto answer = Ask(client, i % 5 == 0 ? "/slow" : "/echo", data);
                // Thread and index make each of the 240 requests unique, so a response handed to
                // the wrong caller differs in its data and is counted.
                if (!answer.ok() || (*answer.value)["requestData"] != data) wrong.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WexClientConcurrency, CompletionsMaySendRequests) {
    IpcDirectory dir;
    StandinService service(dir, kScript);
    ASSERT_TRUE(service.Start());
    WexClient client([] {}, {});
    Answers chained;
    // The second request is sent from inside the first one's completion. A client that held a lock
    // needed for sending at that point would never get to the second answer, and the wait below
    // would fail.
    client.SendRequest("/first", Json::Value(), [&](Result<Json::Value> result) {
        EXPECT_TRUE(result.ok());
        client.SendRequest("/second", Json::Value(), chained.Completion());
    });
    ASSERT_TRUE(chained.WaitFor(1));
    EXPECT_TRUE(chained.At(0).ok());
}

TEST(WexClientConcurrency, DestroyingTheClientFailsPendingRequests) {
    IpcDirectory dir;
    StandinService service(dir, kScript);
    ASSERT_TRUE(service.Start());
    // Declared outside the block because the completions still write to it while the client is
    // being destroyed.
    Answers answers;
    {
        WexClient client([] {}, {});
        client.SendRequest("/silent", Json::Value(), answers.Completion());
        client.SendRequest("/silent", Json::Value(), answers.Completion());
        EXPECT_EQ(answers.Count(), 0u);
    }
    // There is no wait here: both completions must have run by the time the destructor returns.
    ASSERT_EQ(answers.Count(), 2u);
    ExpectNotConnected(answers.At(0));
    ExpectNotConnected(answers.At(1));
}
