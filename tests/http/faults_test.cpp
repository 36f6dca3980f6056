// The HTTP client under hostile servers: redirects that try to carry a form or a token away or
// off https, plain-http URLs, servers that never answer (teardown must not wait for them),
// replies too large to hold, connections reset or closed under a kept-alive transfer.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/curlhttpclient.h"
#include "http/curlmultiworker.h"
#include "support/faultserver.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/testca.h"

using namespace QVN::Platform;
using namespace QVNTest;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Result<std::string> Perform(CurlHttpClient& client, bool async, const HttpCall& call) {
    if (!async) return client.Execute(call);
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    client.ExecuteAsync(call,
                        [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "asynchronous call did not complete";
        return Result<std::string>(Error(-99, "timed out", -1, ""));
    }
    return future.get();
}

HttpCall Login(const std::string& url) {
    HttpCall call{kHttpPost, url, "client-token"};
    call.parts.emplace("email", PostParam(PostParamType::Text, "player@example.test"));
    call.parts.emplace("password", PostParam(PostParamType::Text, "hunter2"));
    call.verbose = false;
    return call;
}

class HttpFaults : public ::testing::TestWithParam<bool> {
protected:
    bool Async() const { return GetParam(); }
    const TestCa& ca_ = TestCa::Get();
    HttpsServer server_{ca_.server};
    CurlHttpClient client_{"fault-agent"};
};

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, HttpFaults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Async" : "Sync";
                         });

// A sign-in answered with a redirect to plain http or to another https host: the password goes
// nowhere but the first server.
TEST_P(HttpFaults, AFormIsNeverResentOffHttpsOrToAnotherHost) {
    PlainHttpServer plain;
    HttpsServer otherTls(ca_.server);
    for (int status : {302, 307, 308}) {
        for (const std::string& target :
             {plain.Url("/login"), otherTls.Url("/login"),
              "https://localhost:" + std::to_string(server_.Port()) + "/login"}) {
            SCOPED_TRACE(std::to_string(status) + " to " + target);
            server_.SetReply({status, "", "text/plain", {{"Location", target}}});
            Result<std::string> r = Perform(client_, Async(), Login(server_.Url("/login")));
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error->code, 3);
        }
    }
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_TRUE(otherTls.Requests().empty());

    // Within its own origin a form still follows a redirect.
    server_.SetHandler([](const RecordedRequest& req) {
        if (req.path == "/login") return HttpReply{307, "", "text/plain", {{"Location", "/next"}}};
        return HttpReply{200, "{\"access_token\":\"t\"}", "application/json", {}};
    });
    Result<std::string> r = Perform(client_, Async(), Login(server_.Url("/login")));
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(server_.Requests().back().path, "/next");
}

// A call without a form follows a redirect to another https host, without its bearer token;
// never one to plain http.
TEST_P(HttpFaults, TheTokenNeverReachesAnotherHost) {
    PlainHttpServer plain;
    HttpsServer otherTls(ca_.server);
    server_.SetReply({302, "", "text/plain", {{"Location", otherTls.Url("/cdn/file")}}});
    Result<std::string> r =
        Perform(client_, Async(), {kHttpGet, server_.Url("/asset"), "user-token"});
    ASSERT_TRUE(r.ok()) << r.error->message;
    ASSERT_EQ(otherTls.Requests().size(), 1u);
    EXPECT_FALSE(otherTls.Requests()[0].HasHeader("Authorization"));

    server_.SetReply({302, "", "text/plain", {{"Location", plain.Url("/cdn/file")}}});
    r = Perform(client_, Async(), {kHttpGet, server_.Url("/asset"), "user-token"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
    EXPECT_TRUE(plain.Requests().empty());
}

// Only https:// is called, and plain http:// of loopback hosts (local tests).
TEST_P(HttpFaults, PlainHttpIsRefusedExceptOnLoopback) {
    PlainHttpServer plain;
    const std::string port = plain.Url("").substr(std::string("http://127.0.0.1:").size());
    for (const std::string& url :
         {std::string("http://example.test/v1.20/login"), std::string("HTTP://10.0.0.1/x"),
          std::string("ftp://127.0.0.1/x"), std::string("http://127.example.test/x")}) {
        SCOPED_TRACE(url);
        Result<std::string> r = Perform(client_, Async(), {kHttpGet, url, "t"});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->code, 3);
        EXPECT_NE(r.error->message.find("not https://"), std::string::npos) << r.error->message;
    }
    for (const std::string& url :
         {plain.Url("/a"), "http://localhost:" + port + "/b", "http://127.0.0.1:" + port + "/c"}) {
        SCOPED_TRACE(url);
        Result<std::string> r = Perform(client_, Async(), {kHttpGet, url, "t"});
        EXPECT_TRUE(r.ok()) << r.error->message;
    }
    EXPECT_EQ(plain.Requests().size(), 3u);
}

// A reply held in memory stops at the limit, with or without a length announced; a download to
// a file has no limit.
TEST_P(HttpFaults, RepliesInMemoryAreLimited) {
    const std::string big(3 << 20, 'x');
    server_.SetReply({500, big, "text/plain", {}});
    client_.SetMaxReplyBytes(1 << 20);
    Result<std::string> r = Perform(client_, Async(), {kHttpGet, server_.Url("/big"), "t"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
    EXPECT_EQ(r.error->message, "Reply larger than the limit of 1048576 bytes held in memory");

    RawTlsServer chunked(ca_.server, [](RawConnection& c) {
        if (!c.ReadRequest()) return;
        c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string piece(64 * 1024, 'y');
        char size[16];
        std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
        for (int i = 0; i < 64 && !c.Stopping(); ++i) {
            if (!c.Write(size + piece + "\r\n")) return;
        }
        c.Write("0\r\n\r\n");
    });
    r = Perform(client_, Async(), {kHttpGet, chunked.Url("/stream"), "t"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "Reply larger than the limit of 1048576 bytes held in memory");

    const std::string path = ::testing::TempDir() + "qvn_faults_" + std::to_string(getpid());
    server_.SetReply({200, big, "application/octet-stream", {}});
    HttpCall download{kHttpGet, server_.Url("/big"), "t"};
    download.outputPath = path;
    r = Perform(client_, Async(), download);
    ASSERT_TRUE(r.ok()) << r.error->message;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    EXPECT_EQ(std::ftell(file), static_cast<long>(big.size()));
    std::fclose(file);
    std::remove(path.c_str());
}

// A connection reset in the middle of a reply is a transport failure; a kept-alive connection
// the server closed without notice is replaced, not reported.
TEST_P(HttpFaults, ResetsAndClosedKeepAliveConnections) {
    RawTlsServer resetting(ca_.server, [](RawConnection& c) {
        if (!c.ReadRequest()) return;
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'z'));
        c.Reset();
    });
    Result<std::string> r = Perform(client_, Async(), {kHttpGet, resetting.Url("/r"), "t"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);

    RawTlsServer closing(ca_.server, [](RawConnection& c) {
        if (!c.ReadRequest()) return;
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nokay");
        c.Sleep(std::chrono::milliseconds(50));
    });
    for (int i = 0; i < 3; ++i) {
        r = Perform(client_, Async(), {kHttpGet, closing.Url("/k"), "t"});
        ASSERT_TRUE(r.ok()) << i << ": " << r.error->message;
        EXPECT_EQ(*r.value, "okay");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(closing.Connections(), 3);
}

// A kept-alive connection that the server drops while a long form is still being sent on it:
// nothing of the request was answered, so it is sent once more on a new connection. Where the
// drop lands decides who notices it: a failed send (the client's resend) or a failed read
// (libcurl's own). Fresh pairs of requests are tried until the client's resend has been reached
// once; every request must succeed on the way.
TEST_P(HttpFaults, RequestCutOffOnAKeptAliveConnectionIsSentAgain) {
    constexpr int kAttempts = 40;
    constexpr size_t kForm = 900 * 1024;  // below the size that asks the server to agree first
    std::atomic<int> connections{0};
    RawTlsServer server(ca_.server, [&connections](RawConnection& c) {
        // Odd connections answer one request, keep the connection, and drop it in the middle of
        // the next request's form; even ones are the new connections of the resends.
        if (connections.fetch_add(1) % 2 == 0) {
            if (!c.ReadRequest()) return;
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
            if (!c.ReadHead() || !c.Discard(kForm / 4)) return;
            c.Reset();
            return;
        }
        while (c.ReadRequest()) c.Write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nokay");
    });
    LogCapture log;
    bool resent = false;
    for (int attempt = 0; attempt < kAttempts && !resent; ++attempt) {
        SCOPED_TRACE(attempt);
        // A client of its own for each pair: the first request opens its only connection.
        CurlHttpClient client("fault-agent");
        Result<std::string> r = Perform(client, Async(), {kHttpGet, server.Url("/first"), "t"});
        ASSERT_TRUE(r.ok()) << r.error->message;
        HttpCall upload{kHttpPost, server.Url("/upload"), "t"};
        upload.parts.emplace("blob", PostParam(PostParamType::Text, std::string(kForm, 'b')));
        r = Perform(client, Async(), upload);
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_EQ(*r.value, "okay");
        resent = log.Contains("The server had closed the kept-alive connection; sending again");
    }
    EXPECT_TRUE(resent) << "no drop was met by a failed send";
}

// A server that never answers: aborting the client ends its synchronous and asynchronous calls
// within about a second, and every later call at once.
TEST(HttpAbort, EndsCallsAgainstAServerThatNeverAnswers) {
    RawTlsServer stalled(TestCa::Get().server, [](RawConnection& c) {
        if (c.ReadRequest()) c.Sleep(std::chrono::seconds(90));
    });
    CurlHttpClient client("abort-agent");
    std::promise<Result<std::string>> asyncDone;
    client.ExecuteAsync({kHttpGet, stalled.Url("/async"), "t"},
                        [&asyncDone](Result<std::string> r) { asyncDone.set_value(std::move(r)); });
    auto syncDone = std::async(std::launch::async, [&] {
        return client.Execute({kHttpGet, stalled.Url("/sync"), "t"});
    });
    for (int i = 0; i < 500 && stalled.Connections() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto start = Clock::now();
    client.AbortTransfers();
    ASSERT_EQ(syncDone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const double seconds = SecondsSince(start);
    // libcurl calls the progress check about once a second while a transfer idles; the rest is
    // room for a loaded machine. Without the abort this is the 60-second time-out.
    EXPECT_LT(seconds, 3.5);
    Result<std::string> r = syncDone.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
    auto future = asyncDone.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(future.get().ok());

    const auto later = Clock::now();
    r = client.Execute({kHttpGet, stalled.Url("/later"), "t"});
    EXPECT_FALSE(r.ok());
    EXPECT_LT(SecondsSince(later), 0.5);
    std::printf("[figure] abort of a stalled synchronous call: %.3f s\n", seconds);
}

// The process-wide abort (the host's teardown) ends the calls of clients made before it, not
// of clients made afterwards.
TEST(HttpAbort, AbortAllEndsOlderClientsOnly) {
    RawTlsServer stalled(TestCa::Get().server, [](RawConnection& c) {
        if (c.ReadRequest()) c.Sleep(std::chrono::seconds(90));
    });
    HttpsServer server(TestCa::Get().server);
    CurlHttpClient older("older");
    auto call = std::async(std::launch::async, [&] {
        return older.Execute({kHttpGet, stalled.Url("/s"), "t"});
    });
    for (int i = 0; i < 500 && stalled.Connections() < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto start = Clock::now();
    AbortAllHttpTransfers();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_FALSE(call.get().ok());

    CurlHttpClient newer("newer");
    Result<std::string> r = newer.Execute({kHttpGet, server.Url("/fine"), "t"});
    EXPECT_TRUE(r.ok()) << r.error->message;
}

// Stopping the worker completes every transfer handed in exactly once with code 42, whether
// it was still queued or already running.
TEST(HttpAbort, StopCompletesQueuedAndRunningTransfersOnceWith42) {
    RawTlsServer stalled(TestCa::Get().server, [](RawConnection& c) {
        if (c.ReadRequest()) c.Sleep(std::chrono::seconds(90));
    });
    TestCa::Get();
    constexpr int kCount = 40;
    std::vector<CURL*> handles;
    std::vector<int> calls(kCount, 0);
    std::vector<CURLcode> codes(kCount, CURLE_OK);
    {
        CurlMultiWorker worker;
        worker.Start(4, 8);
        for (int i = 0; i < kCount; ++i) {
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, stalled.Url("/w").c_str());
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            handles.push_back(easy);
            worker.Enqueue(easy, [&calls, &codes, i](CURLcode code) {
                ++calls[i];
                codes[i] = code;
            });
        }
        for (int i = 0; i < 300 && stalled.Connections() < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto start = Clock::now();
        worker.Stop();
        EXPECT_LT(SecondsSince(start), 1.0);
    }
    // Per-host limit: only 4 connections for 40 transfers.
    EXPECT_LE(stalled.Connections(), 4);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(calls[i], 1) << i;
        EXPECT_EQ(codes[i], CURLE_ABORTED_BY_CALLBACK) << i;
    }
    for (CURL* easy : handles) curl_easy_cleanup(easy);
}

}  // namespace
