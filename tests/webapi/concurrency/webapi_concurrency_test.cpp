/*
 * Work started from several threads must come back complete and matched to its own id. One test
 * submits GET requests through the Context, the other feeds uploads piece by piece, and both join
 * their threads before the test thread collects the messages with NextMessage. The local HTTPS
 * server builds each reply from the request it received, so a reply delivered under the wrong id
 * shows up as wrong content.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "models/httptransferupdate.h"
#include "models/user.h"
#include "qvn_MessageType.h"
#include "support/httpsserver.h"
#include "support/testca.h"
#include "support/webapicontext.h"
#include "webapi/httprequest.h"
#include "webapi/httptransfers.h"

using namespace QVN::Platform;
using QVNHttpTest::Reply;
using QVNHttpTest::WebApiContext;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;

// Requests submitted from several threads at once each come back once, under their own id,
// with the reply of their own call.
TEST(WebApiConcurrency, SubmittedRequestsFromManyThreads) {
    HttpsServer server(TestCa::Get().server);
    // The reply's id is whatever follows the last slash, so "users/1007" is answered with a user
    // whose id is 1007.
    server.SetHandler([](const RecordedRequest& req) {
        return Reply(
            200, "{\"id\":\"" + req.path.substr(req.path.rfind('/') + 1) + "\",\"alias\":\"u\"}");
    });
    WebApiContext web(server.Url(""));

    // At most 20 connections: the server serves each open connection with one of its 24
    // threads.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5;
    std::mutex mutex;
    std::map<qvnRequest, qvnID> expected;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The ids of the threads do not overlap: t = 2 and i = 3 give 1000 + 10 + 3 =
                // 1013, and the whole range is 1000 to 1019.
                const qvnID user = 1000 + t * kPerThread + i;
                // The threads share `expected`, and a std::map must not be changed by two of them
                // at once.
                std::lock_guard<std::mutex> lock(mutex);
                qvnRequest id = web.context->ProcessRequest(std::make_unique<HttpRequest>(
                    kHttpGet, "users/" + std::to_string(user), qvnMessage_User_Get));
                expected[id] = user;
            }
        });
    }
    // After the join no thread writes to `expected` any more, so the loop below reads it without
    // the lock.
    for (auto& thread : threads) thread.join();

    std::set<qvnRequest> seen;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        std::unique_ptr<qvnMessage> message = web.NextMessage();
        ASSERT_NE(message, nullptr) << i;
        ASSERT_FALSE(message->IsError()) << message->GetError()->message;
        // The insertion fails for an id seen before. Twenty messages with twenty different ids,
        // each found in `expected`, therefore account for every request.
        EXPECT_TRUE(seen.insert(message->GetRequestID()).second);
        EXPECT_EQ(message->GetUser()->id_, expected.at(message->GetRequestID()));
    }
    EXPECT_EQ(server.Requests().size(), static_cast<size_t>(kThreads * kPerThread));
}

// Several uploads written from their own threads at once keep their bodies and replies apart.
TEST(WebApiConcurrency, ParallelTransfersWrittenFromTheirOwnThreads) {
    HttpsServer server(TestCa::Get().server);
    server.SetHandler([](const RecordedRequest& req) {
        return Reply(200, req.path + ":" + std::to_string(req.body.size()), "text/plain");
    });
    WebApiContext web(server.Url(""));
    HttpTransfers* transfers = web.context->GetHttpTransfers();

    constexpr int kTransfers = 4;
    constexpr int kPieces = 20;
    // The vector gets its full size before any thread starts, so its elements stay where they are
    // while the writers refer to them. Each writer uses only its own element, which is set before
    // that thread is created.
    std::vector<qvnRequest> ids(kTransfers);
    std::vector<std::thread> writers;
    for (int t = 0; t < kTransfers; ++t) {
        ids[t] =
            transfers->StartTransfer(server.Url("/up" + std::to_string(t)).c_str(), nullptr, 0);
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPieces; ++i) {
                // Length and letter both depend on t, from 100 times 'a' to 103 times 'd', so a
                // piece that strays into another upload changes both the size and the text of that
                // body.
                const std::string piece(100 + t, static_cast<char>('a' + t));
                EXPECT_TRUE(transfers->Write(ids[t], piece.data(), piece.size()));
                // The pauses after pieces 0, 5, 10 and 15 give the other writers time to get in
                // between and spread each body over several moments.
                if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            transfers->WriteEOM(ids[t]);
        });
    }
    for (auto& writer : writers) writer.join();

    std::map<qvnRequest, std::string> replies;
    int finished = 0;
    // The loop counts completed updates, not messages, because the reply bytes arrive in updates
    // of their own, and those of different transfers may be mixed.
    while (finished < kTransfers) {
        std::unique_ptr<qvnMessage> message = web.NextMessage();
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(message->GetType(), qvnMessage_Notification_HTTP_Transfer);
        ASSERT_FALSE(message->IsError()) << message->GetError()->message;
        const HttpTransferUpdate* update = message->GetHttpTransferUpdate();
        EXPECT_EQ(update->id_, message->GetRequestID());
        if (update->completed_) {
            ++finished;
        } else {
            replies[update->id_] += update->bytes_;
        }
    }
    for (int t = 0; t < kTransfers; ++t) {
        // For t = 2 the body is 20 pieces of 102 bytes, so the reply must read "/up2:2040".
        EXPECT_EQ(replies[ids[t]],
                  "/up" + std::to_string(t) + ":" + std::to_string(kPieces * (100 + t)));
    }
    for (const auto& request : server.Requests()) {
        // The server may have recorded the uploads in any order, so t is taken from the last digit
        // of the path. This works while there are at most ten transfers.
        const int t = request.path.back() - '0';
        EXPECT_EQ(request.body, std::string(kPieces * (100 + t), static_cast<char>('a' + t)));
    }
}
