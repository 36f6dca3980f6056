// The pass-through exports: web-API paths and whole URLs of the host's choosing against local
// HTTPS servers with good and bad certificates, what the server receives, the reply as text,
// secrets kept out of the log, and the streaming-transfer exports.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvn_Platform.h"
#include "support/httpsserver.h"
#include "support/logcapture.h"
#include "support/privatetempdir.h"
#include "support/standinserver.h"
#include "support/testca.h"
#include "support/webapicontext.h"

using namespace QVN::Platform;
using QVNHttpTest::Reply;
using QVNTest::HttpsServer;
using QVNTest::TestCa;
using Lines = std::vector<std::string>;

namespace {

// The host's queue sorted by request id: a message of another id is kept for its own turn.
class Inbox {
public:
    // The next message of `id`, waiting at most 20 s; null on time-out.
    std::unique_ptr<qvnMessage> Next(qvnRequest id) {
        // Fixed once for the whole wait, so a stream of messages for other ids cannot extend it;
        // the steady clock is not moved by changes of the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // An id of 0 is what a refused export returns. No message can come for it, so the result
        // is null at once instead of after 20 s.
        while (id != 0 && std::chrono::steady_clock::now() < deadline) {
            // Kept messages are looked at before the host's queue, which preserves the order of
            // arrival within an id. Indexing creates an empty queue for an id not seen before.
            auto& queue = kept_[id];
            if (!queue.empty()) {
                // Moved out first, because pop_front destroys the element.
                std::unique_ptr<qvnMessage> message = std::move(queue.front());
                queue.pop_front();
                return message;
            }
            if (qvnMessageHandle message = qvn_PopMessage()) {
                // A message for the wanted id takes this way too and is returned on the next turn
                // of the loop. While waiting for transfer 2, for example, a piece of transfer 1 is
                // stored under 1 and found by a later Next(1). The queue element takes ownership
                // of the raw handle.
                kept_[qvn_Message_GetRequestID(message)].emplace_back(message);
            } else {
                // A short pause when nothing is queued, so that waiting does not keep a processor
                // busy.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return nullptr;
    }

private:
    // Owns the messages nobody has asked for yet and frees them with the Inbox. Each id has a
    // queue because a transfer sends several messages under one id.
    std::map<qvnRequest, std::deque<std::unique_ptr<qvnMessage>>> kept_;
};

// The Inbox lives for just this call, so messages of other ids popped meanwhile are destroyed with
// it. Use this where one request is outstanding; with several, share one Inbox as the streaming
// test does.
std::unique_ptr<qvnMessage> WaitFor(qvnRequest id) {
    Inbox inbox;
    return inbox.Next(id);
}

// The newline after each entry keeps a search in the joined text from matching across two log
// lines.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// Binary mode leaves the bytes as they are. A file that cannot be opened gives an empty text, not
// an error.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pieces of one transfer's reply and its last message (an update that completes it, or an
// error), as the host pops them.
struct TransferOutcome {
    // The pieces joined in order of arrival.
    std::string bytes;
    // Null when the wait timed out before the transfer ended, so callers check it before reading.
    std::unique_ptr<qvnMessage> last;
};

// Ends in one of three ways: an error message, a completing update, or a time-out that leaves last
// null. The Inbox is passed in so that messages of other transfers met on the way are kept.
TransferOutcome CollectTransfer(Inbox& inbox, qvnRequest id) {
    TransferOutcome outcome;
    // The 20 s of Next apply to each message, not to the transfer as a whole.
    while (std::unique_ptr<qvnMessage> message = inbox.Next(id)) {
        EXPECT_EQ(qvn_Message_GetType(message.get()), qvnMessage_Notification_HTTP_Transfer);
        // Checked before the update is read, since an error has the same message type as a piece.
        if (qvn_Message_IsError(message.get())) {
            outcome.last = std::move(message);
            break;
        }
        qvnHttpTransferUpdateHandle update = qvn_Message_GetHttpTransferUpdate(message.get());
        EXPECT_EQ(qvn_HttpTransferUpdate_GetID(update), id);
        // The completing update is kept as the end mark, and its bytes are not added to the
        // collected text.
        if (qvn_HttpTransferUpdate_IsCompleted(update)) {
            outcome.last = std::move(message);
            break;
        }
        // The size is passed because a piece may hold zero bytes. The copy is made here, as the
        // message is freed at the end of this turn.
        outcome.bytes.append(static_cast<const char*>(qvn_HttpTransferUpdate_GetBytes(update)),
                             qvn_HttpTransferUpdate_GetSize(update));
    }
    return outcome;
}

}  // namespace

TEST(RawHttpExports, WholeUrlsAnsweredAsTextWithSecretsMasked) {
    const TestCa& ca = TestCa::Get();
    HttpsServer server(ca.server);
    server.SetHandler([](const QVNTest::RecordedRequest& request) {
        // The reply repeats the path without the query, so the token in the first URL does not
        // come back in the text.
        return Reply(200, "reply to " + request.method + " " + request.path, "text/plain");
    });
    QVNHttpTest::WebApiContext context(server.Url(""));
    // Open across all four requests, because the search for secrets at the end has to cover
    // everything logged on their behalf.
    LogCapture log;

    // Exactly the host's URL: its own query, no "app_version"; the token in it never logged.
    const std::string url = server.Url("/a/b?x=1&access_token=SECRET-IN-QUERY");
    auto got = WaitFor(qvn_HTTP_Get(url.c_str()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(qvn_Message_GetType(got.get()), qvnMessage_HTTP_Get);
    // The type is a usable constant, yet its text form is "UNKNOWN", so hosts have to compare the
    // number.
    EXPECT_STREQ(qvnMessageType_ToString(qvn_Message_GetType(got.get())), "UNKNOWN");
    EXPECT_STREQ(qvn_Message_GetString(got.get()), "reply to GET /a/b");

    auto posted = WaitFor(qvn_HTTP_Post(server.Url("/p").c_str()));
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(qvn_Message_GetType(posted.get()), qvnMessage_HTTP_Post);
    EXPECT_STREQ(qvn_Message_GetString(posted.get()), "reply to POST /p");

    PrivateTempDir dir;
    const std::string file = dir.path() + "/reply.txt";
    auto saved = WaitFor(qvn_HTTP_GetToFile(server.Url("/f").c_str(), file.c_str()));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(qvn_Message_GetType(saved.get()), qvnMessage_HTTP_GetToFile);
    // With a file as the target, the message carries the file's path as its text and the body goes
    // to disk.
    EXPECT_EQ(qvn_Message_GetString(saved.get()), file);
    EXPECT_EQ(FileText(file), "reply to GET /f");

    // The multipart POST: the file part, the string pairs, the caller's own token.
    const std::string upload = dir.path() + "/upload.bin";
    {
        // The inner block closes the stream, so the bytes are on disk before the upload reads the
        // file.
        std::ofstream out(upload, std::ios::binary);
        // The length 10 is 4 letters, a zero byte and 5 letters. Without it the string would end
        // at the zero and hold just "file".
        out << std::string("file\0bytes", 10);
    }
    // The integer pair is there to be left out: string pairs become parts, and others are logged
    // and skipped.
    qvnKeyValuePair pairs[] = {qvnKeyValuePair_makeString("caption", "a picture"),
                               qvnKeyValuePair_makeInt("level", 4)};
    auto multi = WaitFor(qvn_HTTP_MultiPartPost(server.Url("/up").c_str(), "image", upload.c_str(),
                                                "CALLER-TOKEN", pairs, 2));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(qvn_Message_GetType(multi.get()), qvnMessage_HTTP_MultiPartPost);
    EXPECT_FALSE(qvn_Message_IsError(multi.get()));

    // Each request was answered before the next one started, so the indexes below follow the order
    // of the calls.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/a/b?x=1&access_token=SECRET-IN-QUERY");
    EXPECT_EQ(requests[0].Header("Authorization"), std::string("Bearer ") + RoomsTest::kToken);
    EXPECT_EQ(requests[1].method, "POST");
    // The two POSTs get "app_version" appended, while both GETs, including the one into a file, go
    // out exactly as given.
    EXPECT_EQ(requests[1].target, "/p?app_version=17");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].target, "/f");
    EXPECT_EQ(requests[3].target, "/up?app_version=17");
    // The token passed by the caller takes the place of the context's own, which the first request
    // carried.
    EXPECT_EQ(requests[3].Header("Authorization"), "Bearer CALLER-TOKEN");
    ASSERT_TRUE(requests[3].multipart);
    // One file and two pairs went in, but the integer pair is dropped, which leaves 2 parts.
    ASSERT_EQ(requests[3].parts.size(), 2u);
    std::map<std::string, std::string> parts;
    // Collected by name, so the order of the parts is not tested.
    for (const auto& part : requests[3].parts) parts[part.name] = part.content;
    EXPECT_EQ(parts["image"], std::string("file\0bytes", 10));
    EXPECT_EQ(parts["caption"], "a picture");

    const std::string lines = Joined(log.Texts());
    // The line gives the key of the skipped pair. Finding it also shows that the capture was
    // working, which the two searches for secrets below depend on.
    EXPECT_NE(lines.find("requests: Found non-string value for key: level"), std::string::npos);
    EXPECT_EQ(lines.find("SECRET-IN-QUERY"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("CALLER-TOKEN"), std::string::npos) << lines;
}

TEST(RawHttpExports, UntrustedServersAreRefused) {
    const TestCa& ca = TestCa::Get();
    // The context's own address is not used here: the calls below bring whole URLs with their own
    // server.
    QVNHttpTest::WebApiContext context("https://127.0.0.1:1");
    struct Case {
        const char* name;
        const QVNTest::TestCert& cert;
    } cases[] = {{"self-signed", ca.selfSigned},
                 {"wrong host", ca.wrongHost},
                 {"expired", ca.expired},
                 {"unknown authority", ca.unknownCa}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each certificate, so the check for an empty request list
        // concerns this case alone.
        HttpsServer bad(c.cert);
        auto got = WaitFor(qvn_HTTP_Get(bad.Url("/x").c_str()));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(qvn_Message_GetType(got.get()), qvnMessage_HTTP_Get);
        ASSERT_TRUE(qvn_Message_IsError(got.get()));
        // A failed certificate check is reported as code 3, the same for a plain request and for a
        // transfer.
        EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(got.get())), 3);
        auto transfer = qvn_HTTP_StartTransfer(bad.Url("/t").c_str(), nullptr, 0);
        // Starting succeeds, since the certificate is not seen until the connection is made; the
        // refusal then arrives as a message under this id.
        ASSERT_NE(transfer, 0u);
        qvn_HTTP_WriteEOM(transfer);
        Inbox inbox;
        TransferOutcome outcome = CollectTransfer(inbox, transfer);
        ASSERT_NE(outcome.last, nullptr);
        ASSERT_TRUE(qvn_Message_IsError(outcome.last.get()));
        EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(outcome.last.get())), 3);
        // The connection fails during the TLS handshake, before any HTTP is sent, so the server
        // learns neither path nor headers from the GET or the transfer.
        EXPECT_TRUE(bad.Requests().empty());
    }
    // Plain http:// to a host that is not a loopback name is never called.
    auto plain = WaitFor(qvn_HTTP_Post("http://0.0.0.0:1/x"));
    // This refusal comes as an error message under a valid id. StartTransfer treats the same kind
    // of URL differently and returns 0 at once.
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(qvn_Message_IsError(plain.get()));
    EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(plain.get())), 3);
}

TEST(RawHttpExports, WebApiPathsOfTheHost) {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());

    // The path has neither a leading slash nor a version. The library adds them, so the server
    // sees "/v1.20/me", with the host's own query kept.
    auto me = WaitFor(qvn_SkeinAPI_Get("me?fields=id,alias"));
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(qvn_Message_GetType(me.get()), qvnMessage_SkeinAPI_Get);
    EXPECT_STREQ(qvnMessageType_ToString(qvnMessage_SkeinAPI_Get), "UNKNOWN");
    ASSERT_FALSE(qvn_Message_IsError(me.get()));
    const std::string text = qvn_Message_GetString(me.get());
    // The reply is handed over as raw text, so the search has to match the server's spacing
    // exactly.
    EXPECT_NE(text.find("\"alias\":\"tester\""), std::string::npos) << text;

    auto nonce = WaitFor(qvn_SkeinAPI_Post("user_nonce_generate"));
    ASSERT_NE(nonce, nullptr);
    EXPECT_EQ(qvn_Message_GetType(nonce.get()), qvnMessage_SkeinAPI_Post);
    EXPECT_STREQ(qvnMessageType_ToString(qvnMessage_SkeinAPI_Post), "UNKNOWN");
    EXPECT_NE(std::string(qvn_Message_GetString(nonce.get())).find("nonce"), std::string::npos);

    auto meCalls = server.CallsTo("/v1.20/me");
    ASSERT_EQ(meCalls.size(), 1u);
    EXPECT_EQ(meCalls[0].query.at("fields"), "id,alias");
    // The version is merged with the query the host wrote instead of replacing it.
    EXPECT_EQ(meCalls[0].query.at("app_version"), "17");
    auto nonceCalls = server.CallsTo("/v1.20/user_nonce_generate");
    ASSERT_EQ(nonceCalls.size(), 1u);
    EXPECT_EQ(nonceCalls[0].method, "POST");
}

TEST(RawHttpExports, WholeUrlWithTheCallersMessageType) {
    const TestCa& ca = TestCa::Get();
    HttpsServer server(ca.server);
    server.SetHandler([](const QVNTest::RecordedRequest& request) {
        // The path picks the reply: a page of rooms as JSON for "/rooms", and text that is not
        // JSON for anything else.
        if (request.path == "/rooms") return Reply(200, R"({"data":[{"id":"77"}]})");
        return Reply(200, "plain text", "text/plain");
    });
    QVNHttpTest::WebApiContext context(server.Url(""));

    struct Row {
        const char* name;
        const char* path;
        qvnMessageType type;
        // Returns nothing because the ASSERT macros need a void function. A failed one leaves just
        // the lambda, and the row's remaining checks still run.
        std::function<void(qvnMessageHandle)> check;
    };
    const Row rows[] = {
        {"a page of rooms is read into its list", "/rooms?after=abc",
         qvnMessage_Room_GetNextRoomArrayPage,
         [](qvnMessageHandle message) {
             ASSERT_FALSE(qvn_Message_IsError(message));
             qvnRoomArrayHandle rooms = qvn_Message_GetRoomArray(message);
             ASSERT_EQ(qvn_RoomArray_GetSize(rooms), 1u);
             EXPECT_EQ(qvn_Room_GetID(qvn_RoomArray_GetElement(rooms, 0)), 77u);
         }},
        {"a text type keeps the reply", "/text?after=abc", qvnMessage_SkeinAPI_Get,
         [](qvnMessageHandle message) {
             ASSERT_FALSE(qvn_Message_IsError(message));
             EXPECT_STREQ(qvn_Message_GetString(message), "plain text");
         }},
        {"a reply that is not the type's record", "/text?after=abc",
         qvnMessage_Room_GetNextRoomArrayPage,
         [](qvnMessageHandle message) {
             // The same reply that the text type accepted above is an error here: the caller's
             // message type alone decides how the body is read.
             ASSERT_TRUE(qvn_Message_IsError(message));
             EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(message)), 10);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server is shared by the rows and its list keeps growing, so the new request is found
        // by comparing with the count from before.
        const size_t before = server.Requests().size();
        const qvnRequest id = qvn_HTTP_GetWithMessageType(server.Url(row.path).c_str(), row.type);
        ASSERT_NE(id, 0u);
        std::unique_ptr<qvnMessage> message = WaitFor(id);
        ASSERT_NE(message, nullptr);
        // The type asked for is kept even when the reply could not be read and the message is an
        // error.
        EXPECT_EQ(qvn_Message_GetType(message.get()), row.type);
        row.check(message.get());

        // One GET of the URL as given, with "app_version" added to its own query.
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const QVNTest::RecordedRequest& sent = requests.back();
        EXPECT_EQ(sent.method, "GET");
        // The path already has a query, so the addition is joined with an ampersand:
        // "/rooms?after=abc" is sent as "/rooms?after=abc&app_version=17".
        EXPECT_EQ(sent.path + "?" + sent.query, row.path + std::string("&app_version=17"));
    }
}

TEST(RawHttpExports, StreamingTransferThroughTheExports) {
    const TestCa& ca = TestCa::Get();
    HttpsServer server(ca.server);
    server.SetHandler([](const QVNTest::RecordedRequest& request) {
        // Status 201 instead of 200 shows that other success codes also end a transfer without an
        // error.
        return Reply(201, "got " + request.body, "text/plain");
    });
    QVNHttpTest::WebApiContext context(server.Url(""));

    // Transfer ids come from the request ids: two transfers and a request rise in turn.
    const qvnRequest first = qvn_HTTP_StartTransfer(server.Url("/one").c_str(), nullptr, 0);
    qvnKeyValuePair headers[] = {qvnKeyValuePair_makeString("X-Kind", "chunks")};
    const qvnRequest second = qvn_HTTP_StartTransfer(server.Url("/two").c_str(), headers, 1);
    const qvnRequest request = qvn_HTTP_Get(server.Url("/three").c_str());
    ASSERT_NE(first, 0u);
    // Ids are given out at the start of a call, so their order holds although the second transfer
    // is finished before the first.
    EXPECT_LT(first, second);
    EXPECT_LT(second, request);

    // The host's buffer is copied at once.
    char bytes[] = "hello ";
    // The length 6 covers "hello " without the terminating zero, which would otherwise become part
    // of the body.
    EXPECT_TRUE(qvn_HTTP_Write(second, bytes, 6));
    // Overwritten before the body is ended. If the export had kept the pointer, the echo could
    // read "got ######world".
    std::memset(bytes, '#', 6);
    EXPECT_TRUE(qvn_HTTP_Write(second, "world", 5));
    // Marks the end of the body. The second transfer is ended before the first, so neither may
    // depend on the other's progress.
    qvn_HTTP_WriteEOM(second);
    qvn_HTTP_WriteEOM(first);
    Inbox inbox;
    // One Inbox serves all three ids, because messages of the first transfer and of the request
    // may arrive during this wait.
    TransferOutcome outcome = CollectTransfer(inbox, second);
    ASSERT_NE(outcome.last, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(outcome.last.get()));
    // The two writes arrive as one body in the order they were made, behind the server's "got ".
    EXPECT_EQ(outcome.bytes, "got hello world");
    EXPECT_NE(CollectTransfer(inbox, first).last, nullptr);
    EXPECT_NE(inbox.Next(request), nullptr);
    {
        LogCapture log;
        EXPECT_FALSE(qvn_HTTP_Write(second, "late", 4));  // ended: the id is forgotten
        // An id far above those given out so far behaves like an ended one: false, and no log
        // line.
        EXPECT_FALSE(qvn_HTTP_Write(request + 1000, "x", 1));
        qvn_HTTP_WriteEOM(request + 1000);
        EXPECT_TRUE(log.Texts().empty());
    }
    // Without this flag the loop would pass even if no request for "/two" had been recorded.
    bool sawSecond = false;
    for (const auto& r : server.Requests()) {
        // The three calls overlapped, so their order at the server is not fixed and the request is
        // found by its path.
        if (r.path != "/two") continue;
        sawSecond = true;
        EXPECT_EQ(r.Header("X-Kind"), "chunks");
        // Transfers send the context's token with the "OAuth" scheme, where the plain requests
        // above use "Bearer".
        EXPECT_EQ(r.Header("Authorization"), std::string("OAuth ") + RoomsTest::kToken);
    }
    EXPECT_TRUE(sawSecond);

    // Refused at the start: nothing runs, the barrier's line, 0.
    LogCapture log;
    EXPECT_EQ(qvn_HTTP_StartTransfer("http://0.0.0.0:1/t", nullptr, 0), 0u);
    // The URL is acceptable here so that the header check is reached: a count of 2 with a null
    // array is refused, while null with 0 was fine above.
    EXPECT_EQ(qvn_HTTP_StartTransfer(server.Url("/t").c_str(), nullptr, 2), 0u);
    const Lines lines = log.Texts();
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match just at the start, so this tests the beginning
    // of the line and leaves the rest open.
    EXPECT_EQ(lines[0].rfind("capi: qvn_HTTP_StartTransfer: caught an QVNPlatformException: "
                             "HttpTransfers::StartTransfer: refused a URL",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1],
              "capi: qvn_HTTP_StartTransfer: caught an QVNPlatformException: "
              "HttpTransfers::StartTransfer: null header array");
}

TEST(RawHttpExports, ArgumentChecksAndNoContext) {
    struct Row {
        const char* name;
        qvnRequest (*call)();
        Lines lines;
    };
    // A row gives good values to the arguments before the one it tests. Rows with nothing wrong in
    // their arguments get as far as Context::Get, whose exception the barrier turns into a log
    // line and 0.
    const Row rows[] = {
        {"null URL",
         [] { return qvn_HTTP_Get(nullptr); },
         {"capi: qvn_HTTP_Get: url was null, ignoring request"}},
        {"null URL to post",
         [] { return qvn_HTTP_Post(nullptr); },
         {"capi: qvn_HTTP_Post: url was null, ignoring request"}},
        {"null URL with a message type",
         [] { return qvn_HTTP_GetWithMessageType(nullptr, qvnMessage_SkeinAPI_Get); },
         {"capi: qvn_HTTP_GetWithMessageType: url was null, ignoring request"}},
        {"a URL with a message type without a Context",
         [] {
             // Nothing is contacted at this address, because the call fails before it has a
             // Context to send with.
             return qvn_HTTP_GetWithMessageType("https://127.0.0.1:1/", qvnMessage_SkeinAPI_Get);
         },
         {"capi: qvn_HTTP_GetWithMessageType: caught an QVNPlatformException: Context::Get: "
          "Called before context was initialized"}},
        {"null file",
         [] { return qvn_HTTP_GetToFile("https://127.0.0.1:1/", nullptr); },
         {"capi: qvn_HTTP_GetToFile: diskFile was null, ignoring request"}},
        {"null path",
         [] { return qvn_SkeinAPI_Get(nullptr); },
         {"capi: qvn_SkeinAPI_Get: path was null, ignoring request"}},
        {"null path to post",
         [] { return qvn_SkeinAPI_Post(nullptr); },
         {"capi: qvn_SkeinAPI_Post: path was null, ignoring request"}},
        {"null file part name",
         [] {
             // Null pairs with a count of 0 are not complained about; the part name is the fault
             // being tested.
             return qvn_HTTP_MultiPartPost("https://127.0.0.1:1/", nullptr, "/f", nullptr, nullptr,
                                           0);
         },
         {"capi: qvn_HTTP_MultiPartPost: filePartName was null, ignoring request"}},
        {"null pairs with a count",
         [] {
             // The name and file are given and the count is 1, so the null pairs are reported. No
             // Context exists here either, and its absence goes unmentioned because the arguments
             // are checked first.
             return qvn_HTTP_MultiPartPost("https://127.0.0.1:1/", "f", "/f", nullptr, nullptr, 1);
         },
         {"capi: qvn_HTTP_MultiPartPost: postParams was null, ignoring request"}},
        {"a transfer without a Context",
         [] { return qvn_HTTP_StartTransfer("https://127.0.0.1:1/", nullptr, 0); },
         {"capi: qvn_HTTP_StartTransfer: caught an QVNPlatformException: Context::Get: Called "
          "before context was initialized"}},
        {"a request without a Context",
         [] { return qvn_SkeinAPI_Get("me"); },
         {"capi: qvn_SkeinAPI_Get: caught an QVNPlatformException: Context::Get: Called before "
          "context was initialized"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(row.call(), 0u);
        // An exact comparison, so a refused argument must not also produce the line about the
        // missing Context.
        EXPECT_EQ(log.Texts(), row.lines);
    }
    LogCapture log;
    // Write and WriteEOM do not return a request id, so they do not fit the table. Without a
    // Context both log a line, whereas an unknown id with a Context is passed over in silence.
    EXPECT_FALSE(qvn_HTTP_Write(1, "x", 1));
    qvn_HTTP_WriteEOM(1);
    EXPECT_EQ(log.Texts(),
              (Lines{"capi: qvn_HTTP_Write: caught an QVNPlatformException: Context::Get: Called "
                     "before context was initialized",
                     "capi: qvn_HTTP_WriteEOM: caught an QVNPlatformException: Context::Get: "
                     "Called before context was initialized"}));
}
