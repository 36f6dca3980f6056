/*
 * Checks the HTTP client and its transfer worker against a local HTTPS server that records
 * requests and sends prepared replies. The parameterised tests go through one helper that makes
 * the call synchronously or asynchronously and returns the same result type, so both ways must
 * behave alike. The later tests cover what only asynchronous calls have: the order and thread of
 * completions, aborting on destruction, and stopping the worker. Clients are declared after the
 * server so that they are destroyed before it.
 */
#include "http/curlhttpclient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "http/curleasy.h"
#include "http/curlmultiworker.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/testca.h"

using namespace QVN::Platform;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;

namespace {

const char kAgent[] = "qvn-test-agent/1.0";

// The length is compared first; otherwise the subtraction would wrap around for a text shorter
// than the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test processes that run at the same time from using each other's files.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "qvn_http_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A description with defaults, so that a test sets just what it is about. Parts are held by
// pointer because they can own raw data and are lent, not copied.
struct Call {
    HttpMethod method = kHttpGet;
    std::string url;
    std::string token = "secret-token";
    HttpParams params;
    HttpParts* parts = nullptr;  // lent to the call while it is made
    bool verbose = false;
    std::string outputPath;
};

// Runs a call synchronously or asynchronously; an asynchronous call is awaited (bounded).
Result<std::string> Run(CurlHttpClient& client, bool async, const Call& c) {
    HttpCall call{c.method, c.url, c.token, c.params, {}, c.verbose, c.outputPath};
    // Swapping moves the parts into the call without copying them. The guard below swaps them back
    // on every way out, so the test has its parts again when Run returns.
    if (c.parts != nullptr) call.parts.swap(*c.parts);
    struct GiveBack {
        HttpCall& call;
        HttpParts* parts;
        ~GiveBack() {
            if (parts != nullptr) parts->swap(call.parts);
        }
    } giveBack{call, c.parts};
    if (!async) return client.Execute(call);
    // Shared with the completion, which may still run after this function has given up waiting; a
    // local promise would be gone by then.
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    client.ExecuteAsync(call,
                        [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "asynchronous call did not complete";
        // The code -99 belongs to this helper and keeps its own timeout apart from the client's
        // errors.
        return Result<std::string>(Error(-99, "timed out", -1, ""));
    }
    return future.get();
}

class CurlHttpClientTest : public ::testing::TestWithParam<bool> {
protected:
    bool Async() const { return GetParam(); }
    // The global qualifier is needed because this member hides the free function of the same name.
    Result<std::string> Run(const Call& call) { return ::Run(*client_, Async(), call); }

    // Order matters: the server needs the certificates, and the client, declared last, is
    // destroyed first while the server is still up.
    const TestCa& ca_ = TestCa::Get();
    HttpsServer server_{ca_.server};
    std::unique_ptr<CurlHttpClient> client_{new CurlHttpClient(kAgent)};
};

// Runs each parameterised test twice, with the names ending in Sync for false and Async for true.
INSTANTIATE_TEST_SUITE_P(SyncAndAsync, CurlHttpClientTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Async" : "Sync";
                         });

TEST_P(CurlHttpClientTest, GetOverVerifiedTlsSendsBearerAndUserAgent) {
    server_.SetReply({200, "{\"id\":\"42\"}", "application/json", {}});
    // The loop makes two calls, so request 0 carries the token and request 1 the empty one.
    for (const std::string token : {"secret-token", ""}) {
        Call call;
        call.url = server_.Url("/v1.20/me");
        call.token = token;
        Result<std::string> r = Run(call);
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_EQ(*r.value, "{\"id\":\"42\"}");
    }
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1.20/me");
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(requests[0].Header("User-Agent"), kAgent);
    // An empty token still sends the header, with nothing after "Bearer ".
    ASSERT_TRUE(requests[1].HasHeader("Authorization"));
    // The space after the word may or may not survive the way to the recorded header, so both
    // forms pass.
    EXPECT_TRUE(requests[1].Header("Authorization") == "Bearer " ||
                requests[1].Header("Authorization") == "Bearer")
        << requests[1].Header("Authorization");
}

TEST_P(CurlHttpClientTest, QueryStringIsAppendedAndValuesEscaped) {
    // The expected targets show the rules: parameters go out in name order whatever order they
    // were given in, a path that already has a question mark is continued with an ampersand, and
    // an empty value keeps its equals sign. Escaping works byte by byte, so the two-byte letter
    // becomes %C3%A9, while letters, digits and the characters ~ - . _ stay.
    struct Case {
        std::string path;
        HttpParams params;
        std::string target;
    } cases[] = {
        {"/q", {}, "/q"},
        {"/q", {{"b", "2"}, {"a", "1"}}, "/q?a=1&b=2"},
        {"/q?cursor=abc", {{"a", "1"}}, "/q?cursor=abc&a=1"},
        {"/q", {{"v", "a b&c=d/\xC3\xA9~-._+%"}}, "/q?v=a%20b%26c%3Dd%2F%C3%A9~-._%2B%25"},
        {"/q", {{"Mixed.Key_~-", ""}}, "/q?Mixed.Key_~-="},
    };
    for (const auto& c : cases) {
        Call call;
        call.url = server_.Url(c.path);
        call.params = c.params;
        ASSERT_TRUE(Run(call).ok()) << c.path;
    }
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), sizeof(cases) / sizeof(cases[0]));
    // Each call is finished before the next starts, so requests and cases line up by index.
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].target, cases[i].target);
}

TEST_P(CurlHttpClientTest, MethodsAndBodies) {
    HttpParts getParts;
    // The part is there to show that a GET drops it: the request below must be neither multipart
    // nor have a body.
    getParts["ignored"] = PostParam(PostParamType::Text, "not sent by a GET");
    Call get;
    get.url = server_.Url("/get");
    get.parts = &getParts;
    Call post;
    post.method = kHttpPost;
    post.url = server_.Url("/post");
    post.params = {{"room_id", "7"}};
    Call del;
    del.method = kHttpDelete;
    del.url = server_.Url("/del");
    for (const Call* call : {&get, &post, &del}) ASSERT_TRUE(Run(*call).ok()) << call->url;

    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_FALSE(requests[0].multipart);
    EXPECT_EQ(requests[0].body, "");
    // A POST without parts: empty body, parameters in the URL.
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/post?room_id=7");
    // The explicit zero length tells the server that the POST is complete without a body.
    EXPECT_EQ(requests[1].Header("Content-Length"), "0");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].method, "DELETE");
}

TEST_P(CurlHttpClientTest, MultipartPostSendsPartsInNameOrder) {
    // The length is given because the bytes contain a zero, at which a plain string literal would
    // end.
    const std::string fileBytes("PNG\0\x01\x02 bytes", 13);
    const std::string filePath = TempPath("upload.png");
    WriteFile(filePath, fileBytes);

    // Filled in the order zeta, alpha, file, data, but sent as alpha, data, file, zeta. Together
    // the four cover each kind of part: text, a file by path and bytes in memory.
    HttpParts parts;
    parts["zeta"] = PostParam(PostParamType::Text, "last");
    parts["alpha"] = PostParam(PostParamType::Text, std::string("a&b=c\0d", 7));
    parts["file"] = PostParam(PostParamType::FilePath, filePath);
    PostParam blob;
    blob.type = PostParamType::FileData;
    // For bytes in memory the value serves as the file name, and the size must be given as the
    // array does not know its length.
    blob.value = "blob.bin";
    blob.size = 4;
    blob.data.reset(new uint8_t[4]{0, 1, 2, 0xff});
    // Moved because the part owns its array; blob must not be used for its data afterwards.
    parts["data"] = std::move(blob);

    Call call;
    call.method = kHttpPost;
    call.url = server_.Url("/upload");
    call.params = {{"kind", "avatar"}};
    call.parts = &parts;
    Result<std::string> r = Run(call);
    ASSERT_TRUE(r.ok()) << r.error->message;

    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& req = requests[0];
    EXPECT_EQ(req.target, "/upload?kind=avatar");
    ASSERT_TRUE(req.multipart);
    ASSERT_EQ(req.parts.size(), 4u);
    EXPECT_EQ(req.parts[0].name, "alpha");
    EXPECT_EQ(req.parts[0].content, std::string("a&b=c\0d", 7));
    EXPECT_EQ(req.parts[0].fileName, "");
    EXPECT_EQ(req.parts[1].name, "data");
    EXPECT_EQ(req.parts[1].content, std::string("\0\x01\x02\xff", 4));
    EXPECT_EQ(req.parts[1].fileName, "blob.bin");
    EXPECT_EQ(req.parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(req.parts[2].name, "file");
    EXPECT_EQ(req.parts[2].content, fileBytes);
    // The file part is sent with its full path as the file name, and its content type follows from
    // the .png ending. The part from memory is named blob.bin and gets the general binary type.
    EXPECT_EQ(req.parts[2].fileName, filePath);
    EXPECT_EQ(req.parts[2].contentType, "image/png");
    EXPECT_EQ(req.parts[3].name, "zeta");
    EXPECT_EQ(req.parts[3].content, "last");
    std::remove(filePath.c_str());
}

TEST_P(CurlHttpClientTest, StatusOutside2xxIsError6) {
    // Every status from 200 to 299 succeeds with the body as value. Otherwise the code comes from
    // the JSON body if there is one: 2 is reported as 20002, while 1234 stays as it is. A body
    // without a readable code gives 6. The message is the raw body in all failing cases.
    struct Case {
        int status;
        std::string body;
        bool ok;
        int code;
        std::string displayable;
    } cases[] = {
        {200, "{\"a\":1}", true, 0, ""},
        {204, "", true, 0, ""},
        {299, "x", true, 0, ""},
        {404, "{\"error\":{\"code\":2,\"message\":\"no\",\"error_user_msg\":\"Not here\"}}", false,
         20002, "Not here"},
        {400, "{\"error\":{\"code\":1234}}", false, 1234, ""},
        {503, "plain text", false, 6, ""},
        {302, "", false, 6, ""},  // a redirect without a Location is a final reply
        // Nested beyond the JSON reader's depth limit: still an error, the worker lives on.
        {500, std::string(5000, '[') + std::string(5000, ']'), false, 6, ""},
    };
    for (const auto& c : cases) {
        server_.SetReply({c.status, c.body, "application/json", {}});
        Call call;
        call.url = server_.Url("/status");
        Result<std::string> r = Run(call);
        if (c.ok) {
            ASSERT_TRUE(r.ok()) << c.status << ": " << r.error->message;
            EXPECT_EQ(*r.value, c.body);
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.status;
        EXPECT_EQ(r.error->code, c.code) << c.status;
        EXPECT_EQ(r.error->message, c.body) << c.status;
        EXPECT_EQ(r.error->httpCode, c.status);
        EXPECT_EQ(r.error->displayableMessage, c.displayable) << c.status;
    }
}

TEST_P(CurlHttpClientTest, FollowsUpToFourRedirects) {
    server_.SetHandler([](const RecordedRequest& req) {
        // The number in the path counts the redirects still to come: /hop/4 leads over 3, 2 and 1
        // to /hop/0, which is four redirects and five requests.
        int left = std::stoi(req.path.substr(req.path.rfind('/') + 1));
        if (left == 0) return HttpReply{200, "done", "text/plain", {}};
        return HttpReply{302, "", "text/plain", {{"Location", "/hop/" + std::to_string(left - 1)}}};
    });
    Call four;
    four.url = server_.Url("/hop/4");
    Result<std::string> r = Run(four);
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(*r.value, "done");
    EXPECT_EQ(server_.Requests().size(), 5u);

    // One redirect more than allowed. The client gives up without a final reply, so this is a
    // transport error with HTTP code -1 and not an error of status 302.
    Call five;
    five.url = server_.Url("/hop/5");
    r = Run(five);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
    EXPECT_EQ(r.error->httpCode, -1);
    EXPECT_EQ(r.error->message, std::string("Maximum (4) redirects followed ") +
                                    curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
}

TEST_P(CurlHttpClientTest, ReplyToOutputFile) {
    // The two modes use different names, so neither can find a file the other left behind.
    const std::string path = TempPath(Async() ? "out_async" : "out_sync");
    server_.SetReply({200, "file body", "text/plain", {}});
    Call call;
    call.url = server_.Url("/download");
    call.outputPath = path;
    Result<std::string> r = Run(call);
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(*r.value, path);
    EXPECT_EQ(ReadFile(path), "file body");

    // An error status: the message is the path, the body is in the file.
    server_.SetReply({500, "{\"error\":{\"code\":3}}", "application/json", {}});
    // The same path is used again, and the exact comparison below shows that the old content is
    // gone. The code is 6 and not the body's 3, because the body went to the file and the error is
    // built from the path alone.
    r = Run(call);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 6);
    EXPECT_EQ(r.error->message, path);
    EXPECT_EQ(r.error->httpCode, 500);
    EXPECT_EQ(ReadFile(path), "{\"error\":{\"code\":3}}");
    std::remove(path.c_str());
}

TEST_P(CurlHttpClientTest, FilesThatCannotBeOpenedAreError8BeforeAnyTransfer) {
    LogCapture capture;
    const std::string missingInput = TempPath("does-not-exist.bin");
    const std::string badOutput = TempPath("no-such-dir/out.bin");
    HttpParts parts;
    parts["file"] = PostParam(PostParamType::FilePath, missingInput);

    // A GET never sends parts, but reads them all the same.
    Call input;
    input.url = server_.Url("/in");
    input.parts = &parts;
    Result<std::string> r = Run(input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 8);
    EXPECT_EQ(r.error->message, "Unable to open input file: " + missingInput);
    EXPECT_EQ(r.error->httpCode, -1);
    // The log line says sync in both modes, so the asynchronous call also opens its files on this
    // path; its completion still receives the error.
    EXPECT_TRUE(capture.Contains("exception in question (sync): Unable to open input file: " +
                                 missingInput));

    Call output;
    output.url = server_.Url("/out");
    output.outputPath = badOutput;
    r = Run(output);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 8);
    EXPECT_EQ(r.error->message, "Unable to open output file: " + badOutput);
    EXPECT_EQ(r.error->httpCode, -1);

    // Both calls failed before anything was sent.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_P(CurlHttpClientTest, TransportFailureIsError3) {
    // A port that was just free: nothing listens on it.
    int port;
    {
        // The server exists just long enough to be given a port, which is closed again at the end
        // of the block.
        HttpsServer closed(ca_.server);
        port = closed.Port();
    }
    Call call;
    call.url = "https://127.0.0.1:" + std::to_string(port) + "/x";
    Result<std::string> r = Run(call);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->code, 3);
    EXPECT_EQ(r.error->httpCode, -1);
    // Only the end is compared, the standard text for a refused connection, since the detail in
    // front of it varies.
    EXPECT_TRUE(
        EndsWith(r.error->message, std::string(" ") + curl_easy_strerror(CURLE_COULDNT_CONNECT)))
        << r.error->message;
}

TEST_P(CurlHttpClientTest, VerboseLineMasksSecretParameters) {
    LogCapture capture;
    Call call;
    call.url = server_.Url("/v1.20/me");
    call.token = "bearer-secret-1";
    call.params = {{"access_token", "query-secret-2"}, {"name", "a b"}, {"nonce", "n-3"}};
    call.verbose = true;
    ASSERT_TRUE(Run(call).ok());

    // The values of access_token and nonce are replaced by stars, while name stays readable in its
    // escaped form.
    const std::string shown = server_.Url("/v1.20/me") + "?access_token=***&name=a%20b&nonce=***";
    EXPECT_TRUE(capture.Contains((Async() ? "Executing HTTP request: " : "Full URI: ") + shown))
        << ::testing::PrintToString(capture.Texts());
    // Searches all captured lines, not just the expected one, and includes the bearer token, which
    // is sent as a header and must not be logged either.
    for (const auto& line : capture.Texts()) {
        for (const char* secret : {"bearer-secret-1", "query-secret-2", "n-3"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // The server still gets the real values.
    EXPECT_EQ(server_.Requests().at(0).query, "access_token=query-secret-2&name=a%20b&nonce=n-3");
}

// --- asynchronous calls and the worker -------------------------------------------------------

class CurlAsyncTest : public ::testing::Test {
protected:
    const TestCa& ca_ = TestCa::Get();
    HttpsServer server_{ca_.server};
    std::unique_ptr<CurlHttpClient> client_{new CurlHttpClient(kAgent)};

    void Start(const std::string& path, HttpCompletion completion) {
        client_->ExecuteAsync({kHttpGet, server_.Url(path), "t", {}, {}, false, ""},
                              std::move(completion));
    }
};

TEST_F(CurlAsyncTest, CompletionsComeInTheOrderTransfersFinish) {
    // Only the slow path is held, so the fast transfer can overtake it on the same worker.
    server_.SetHandler([this](const RecordedRequest& req) {
        if (req.path == "/slow") server_.HoldUntilReleased();
        return HttpReply{200, req.path, "text/plain", {}};
    });
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    std::promise<void> fastDone, slowDone;
    auto record = [&](std::promise<void>& done) {
        return [&](Result<std::string> r) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(r.ok() ? *r.value : r.error->message);
                threads.push_back(std::this_thread::get_id());
            }
            // Signalled last and outside the lock, so whoever waits finds the entry already
            // recorded.
            done.set_value();
        };
    };
    Start("/slow", record(slowDone));
    // The slow request must have reached the server before the fast one starts; otherwise the
    // order would prove nothing.
    ASSERT_TRUE(server_.WaitForRequests(1));
    Start("/fast", record(fastDone));
    ASSERT_EQ(fastDone.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    server_.Release();
    ASSERT_EQ(slowDone.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"/fast", "/slow"}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);  // the client's one worker thread
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST_F(CurlAsyncTest, DestroyingTheClientAbortsRunningTransfersOnce) {
    server_.SetHandler([this](const RecordedRequest&) {
        server_.HoldUntilReleased();
        return HttpReply{};
    });
    struct Outcome {
        std::atomic<int> calls{0};
        int code = 0;
        std::string message;
        std::thread::id thread;
    };
    // Declared in the test and filled by reference, which works because destroying the client
    // below completes both calls first.
    Outcome outcomes[2];
    for (Outcome& o : outcomes) {
        Start("/held", [&o](Result<std::string> r) {
            o.code = r.ok() ? 0 : r.error->code;
            o.message = r.ok() ? *r.value : r.error->message;
            o.thread = std::this_thread::get_id();
            ++o.calls;
        });
    }
    ASSERT_TRUE(server_.WaitForRequests(2));
    // Done before the server is released, so neither transfer can finish by itself and both must
    // be aborted. The release afterwards lets the waiting handlers end.
    client_.reset();
    server_.Release();
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.calls.load(), 1);
        EXPECT_EQ(o.code, 3);
        EXPECT_TRUE(EndsWith(o.message, " Operation was aborted by an application callback"))
            << o.message;
        // The aborted calls are completed on the thread that destroys the client, before the
        // destructor returns; that is why the results can be read without waiting.
        EXPECT_EQ(o.thread, std::this_thread::get_id());
    }
}

TEST(CurlMultiWorkerTest, EnqueueOnAStoppedWorkerCompletesAtOnceWith42) {
    CurlMultiWorker neverStarted;
    CurlMultiWorker stopped;
    stopped.Start();
    stopped.Stop();
    // A worker that was never started and one already stopped must behave alike.
    for (CurlMultiWorker* worker : {&neverStarted, &stopped}) {
        int calls = 0;
        CURLcode code = CURLE_OK;
        // The handle is never touched: a null one does.
        worker->Enqueue(nullptr, [&](CURLcode c) {
            ++calls;
            code = c;
        });
        // Checked right after Enqueue with no waiting: the completion has run inside the call, so
        // a caller is never left without an answer.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(code, CURLE_ABORTED_BY_CALLBACK);
    }
}

TEST(CurlMultiWorkerTest, StoppingFromTheWorkerThreadRaisesDeadlockError) {
    // A completion runs on the worker thread; stopping from there cannot join.
    const TestCa& ca = TestCa::Get();
    HttpsServer server(ca.server);
    CurlMultiWorker worker;
    worker.Start();
    CurlEasy easy;
    easy.SetUrl(server.Url("/"));
    std::promise<std::string> raised;
    worker.Enqueue(easy.Handle(), [&](CURLcode) {
        // The exception is caught inside the completion and passed on as text, because this code
        // runs on the worker thread, where the test could not catch it.
        try {
            worker.Stop();
            raised.set_value("nothing");
        } catch (const std::system_error& e) {
            raised.set_value(e.code() == std::errc::resource_deadlock_would_occur ? "deadlock"
                                                                                  : e.what());
        }
    });
    auto future = raised.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), "deadlock");
    // The failed attempt leaves the worker in a state where it can be stopped from outside. That
    // must happen before the end of the scope, where easy is destroyed ahead of the worker.
    worker.Stop();
}

}  // namespace
