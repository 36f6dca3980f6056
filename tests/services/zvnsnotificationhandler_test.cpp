// The push notification handler in an initialized Context, on a scripted push client: how it
// starts the client, what it does with statuses and push tokens, its dispatch table and its
// malformed-notification paths, and the once-per-change token registration against a local
// HTTPS web API.

#include "services/zvnsnotificationhandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/rooms/roommanager.h"
#include "http/curlglobal.h"
#include "http/curlhttpclient.h"
#include "messages/message.h"
#include "push/mqtt/clientimpl.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "services/contextservices.h"
#include "support/fakeplatform.h"
#include "support/httpsserver.h"
#include "support/runtimefakes.h"
#include "support/testca.h"

using namespace QVN::Platform;
using QVN::MQTT::Status;
using QVNTest::HttpReply;
using QVNTest::HttpsServer;
using QVNTest::RecordedRequest;
using QVNTest::TestCa;

namespace {

// A push client that records how the handler sets it up and lets the test play its network
// thread.
class ScriptedPushClient : public QVN::ZVNS::Client {
public:
    void Start() override { started++; }
    QVN::MQTT::Configuration& MqttConfiguration() override { return config; }
    void SetPackageName(std::string name) override { packageName = std::move(name); }
    void SetCredentials(QVN::ZVNS::Credentials c) override {
        // The handler may set credentials from another thread than the one on which the test reads
        // them, so both sides take the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        credentials.push_back(std::move(c));
    }
    void SetStatusCallback(QVN::ZVNS::StatusCallback c) override { status = std::move(c); }
    void SetPushTokenCallback(QVN::ZVNS::PushTokenCallback c) override { token = std::move(c); }
    void SetMessageCallback(QVN::ZVNS::MessageCallback c) override { message = std::move(c); }
    void SetLogger(std::unique_ptr<QVN::ZVNS::Logger> l) override { logger = std::move(l); }

    // Returns a copy made under the lock, so a caller can index it while later credentials are
    // being added. It hides the type of the same name inside the class, which is why the type is
    // written with its full qualification.
    std::vector<QVN::ZVNS::Credentials> Credentials() {
        std::lock_guard<std::mutex> lock(mutex);
        return credentials;
    }
    // Plays the arrival of a token by calling the handler's callback on the caller's thread. The
    // handler must have installed the callback first, which the fixture's start-up does.
    void Token(const std::string& value) { token({"com.example.game", value}); }

    QVN::MQTT::ConfigurationImpl config;
    int started = 0;
    std::string packageName;
    std::mutex mutex;
    std::vector<QVN::ZVNS::Credentials> credentials;
    QVN::ZVNS::StatusCallback status;
    QVN::ZVNS::PushTokenCallback token;
    QVN::ZVNS::MessageCallback message;
    std::unique_ptr<QVN::ZVNS::Logger> logger;
};

class SignalRecorder : public FakeNetworkTransport {
public:
    // Joins sender and blob into one text, so sender 12 with the blob offer is recorded as "12
    // offer" and a single comparison covers both.
    void OnSignalMessage(uint64_t senderId, const std::string& blob) override {
        signals.Add(std::to_string(senderId) + " " + blob);
    }
    EventLog signals;
};

// An initialized global Context whose notification handler runs on a scripted push client and
// whose web API is a local HTTPS server.
struct HandlerContext {
    explicit HandlerContext(bool withNetworking = true,
                            const std::string& accessToken = "user-tok") {
        // The lambda looks up nextReply for each request instead of copying it, so a test can
        // replace the reply after the fixture has been built.
        server.SetHandler([this](const RecordedRequest&) { return nextReply(); });
        auto fake = std::make_unique<FakePlatform>();
        fake->settings.apiBaseUrl = server.Url("");
        fake->settings.packageName = "com.example.game";
        fake->SetResultAnswer("GetAccessToken", FakePlatform::ResultAnswer::Text(accessToken));
        // Credentials are stored before the handler starts, so start-up has something to load.
        // This counts as the first SetZvnsCredentials call in every test that counts them.
        fake->SetZvnsCredentials(QVN::ZVNS::Credentials(4, "old-secret", "old-device"));
        // Raw pointers to the platform, client, handler and transport are saved before ownership
        // moves into the Context. They stay usable until the destructor tears the Context down.
        platform = fake.get();
        auto pushClient = std::make_shared<ScriptedPushClient>();
        client = pushClient.get();
        auto owned = std::make_unique<ZVNSNotificationHandler>(
            QVN::ZVNS::PushServer{"127.0.0.1", 8883}, pushClient);
        handler = owned.get();
        std::unique_ptr<NetworkTransport> transport;
        // Without networking the transport stays null and so does the networking member; a test
        // that passes false must not touch it.
        if (withNetworking) {
            auto recorder = std::make_unique<SignalRecorder>();
            networking = recorder.get();
            transport = std::move(recorder);
        }
        ContextComponents components = BackendComponents(
            5, std::move(fake), std::make_unique<CurlHttpClient>("QVNPlatform/test"));
        components.networking = std::move(transport);
        components.notificationHandler = std::move(owned);
        components.makeServices = &MakeContextServices;
        // By the time this returns the handler has been started, so the client's callbacks are in
        // place and tests can use them straight away.
        context = Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(4, 1),
                                               std::move(components));
    }
    // The destructor body runs before any member is destroyed, so the server and nextReply still
    // exist while the Context goes down. The zero wait spares each test the pause.
    ~HandlerContext() { Context::TeardownGlobal(std::chrono::milliseconds(0)); }

    std::vector<RecordedRequest> Registrations() const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : server.Requests()) {
            // Other requests may reach the same server, so only those to the registration path are
            // counted.
            if (r.path == "/v1.20/push_token_register") out.push_back(r);
        }
        return out;
    }
    std::vector<FakePlatform::Event> Events(const std::string& type) const {
        std::vector<FakePlatform::Event> out;
        for (const auto& e : platform->PlatformEvents()) {
            if (e.type == type) out.push_back(e);
        }
        return out;
    }
    // Compares whole lines, prefix included; a line that merely contains the text does not count.
    bool Logged(const std::string& line) const {
        for (const std::string& l : platform->ConsoleLines()) {
            if (l == line) return true;
        }
        return false;
    }
    // Empties the queue and takes ownership of the messages, so each dispatch in a loop can be
    // judged on its own. It does not wait: a message posted later by a worker would be missed.
    std::vector<std::unique_ptr<qvnMessage>> Drain() {
        std::vector<std::unique_ptr<qvnMessage>> out;
        while (auto m = context->GetMessageQueue().Pop()) out.push_back(std::move(m));
        return out;
    }

    // Declared first and therefore destroyed last, after the server and everything else in the
    // fixture.
    GlobalContextScope scope;
    HttpsServer server{TestCa::Get().server};
    std::function<HttpReply()> nextReply = [] { return HttpReply(); };
    FakePlatform* platform = nullptr;
    ScriptedPushClient* client = nullptr;
    ZVNSNotificationHandler* handler = nullptr;
    SignalRecorder* networking = nullptr;
    Context* context = nullptr;
};

// Builds the text of a notification. The extra data goes in as a string even when it is JSON
// itself, so it ends up encoded twice: for {} the member reads "extra_data":"{}", not an object.
std::string Notification(const std::string& type, const std::string& extraData,
                         const std::string& id = "n-1") {
    Json::Value root;
    root["type"] = type;
    root["params"]["extra_data"] = extraData;
    root["params"]["PushNotifID"] = id;
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the text on one line, which lets tests compare it with a logged
    // line.
    builder["indentation"] = "";
    return Json::writeString(builder, root);
}

// Building the fixture has already started the handler, so the test only reads what was left in
// the scripted client.
TEST(ZvnsHandler, StartConfiguresAndStartsThePushClient) {
    HandlerContext h;
    ScriptedPushClient& c = *h.client;
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(c.packageName, "com.example.game");
    EXPECT_EQ(c.config.host, "127.0.0.1");
    EXPECT_EQ(c.config.port, 8883);
    EXPECT_EQ(c.config.tlsMode, 3);
    EXPECT_EQ(c.config.tlsValue, CurlGlobal::Get().TrustedRootsText());
    EXPECT_EQ(c.config.tlsInsecure, 0);
    EXPECT_EQ(c.config.backoffInitialMs, 1000);
    EXPECT_EQ(c.config.backoffMaxMs, 30000);
    ASSERT_EQ(c.Credentials().size(), 1u);
    EXPECT_EQ(c.Credentials()[0], QVN::ZVNS::Credentials(4, "old-secret", "old-device"));
    ASSERT_TRUE(c.status && c.token && c.message && c.logger);
    // Level 0 is refused and level 1 accepted, which pins the threshold from both sides.
    EXPECT_FALSE(c.logger->ShouldLog(0));
    EXPECT_TRUE(c.logger->ShouldLog(1));
    // The handler's logger puts "[ZVNS] " before the text it is given; the level does not show in
    // the line.
    c.logger->LogMessage(3, "zvnsclientimpl.cpp:1 a line");
    EXPECT_TRUE(h.Logged("[ZVNS] zvnsclientimpl.cpp:1 a line"));
}

TEST(ZvnsHandler, StatusesStoreOrDropCredentials) {
    HandlerContext h;
    const QVN::ZVNS::Credentials fresh(9, "secret-9", "device-9");
    // Only a connection that brings credentials changes the store. The three calls after it, a
    // connection without any and two kinds of failure, must leave it alone.
    h.client->status(Status::Connected, &fresh);
    h.client->status(Status::Connected, nullptr);
    h.client->status(Status::ConnectFailed, nullptr);
    h.client->status(Status::Refused, nullptr);
    auto stored = h.platform->CallsOf("SetZvnsCredentials");
    ASSERT_EQ(stored.size(), 2u);  // the fixture's own and the fresh ones
    // The recorded arguments hold the id and the device id but not the secret.
    EXPECT_EQ(stored[1].args, (std::vector<std::string>{"9", "device-9"}));
    // New credentials are stored for the platform and not handed back to the client, which still
    // has just the set from start-up.
    EXPECT_EQ(h.client->Credentials().size(), 1u);

    // This one refusal makes the handler give the client empty credentials, so the rejected ones
    // are not offered again.
    h.client->status(Status::RefusedBadCredentials, nullptr);
    ASSERT_EQ(h.client->Credentials().size(), 2u);
    EXPECT_TRUE(h.client->Credentials()[1].IsNone());
}

TEST(ZvnsHandler, DispatchTable) {
    struct Case {
        const char* type;
        std::string payload;
        qvnMessageType posted;  // 0: nothing reaches the queue
    };
    const std::string room = R"({"viewer_room":{"id":"77","version":3}})";
    // The order matters at the end of the test: the upper-case type comes before the one with the
    // trailing space, so it is the first entry of the handler log.
    const Case cases[] = {
        {"quiven_room_update", room, qvnMessage_Notification_Room_RoomUpdate},
        {"quiven_room_invite", R"({"id":"1","room_id":"2","sender_id":"3","sent_time":4})",
         qvnMessage_Notification_Room_InviteReceived},
        {"quiven_cal_propose_application", R"({"id":"5"})",
         qvnMessage_Notification_Cal_ProposeApplication},
        {"quiven_cal_finalize_application", R"({"countdown_ms":100,"id":"6","launch_details":"x"})",
         qvnMessage_Notification_Cal_FinalizeApplication},
        {"quiven_party_update",
         R"({"action":"Join","party_id":"7","sender_id":"8","update_timestamp":"t","user_alias":"a","user_id":"9"})",
         qvnMessage_Notification_Party_PartyUpdate},
        // Matchmaking takes it; with no outstanding request it tells the host nothing.
        {"quiven_matchmaking_matchmade", R"({"trace_id":"t"})", 0},
        {"quiven_networking_send_blob", R"({"sender_id":"12","blob":"offer"})", 0},
        {"quiven_push_token_registration", "ignored", 0},
        // Type lookup is exact and case-sensitive.
        {"QUIVEN_ROOM_UPDATE", room, 0},
        {"quiven_room_update ", room, 0},
    };
    HandlerContext h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string text = Notification(c.type, c.payload);
        // Called directly, the dispatch finishes its work on this thread, so the queue can be
        // drained at once.
        h.handler->Dispatch(text);
        auto messages = h.Drain();
        if (c.posted == 0) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]->GetType(), c.posted);
            EXPECT_FALSE(messages[0]->IsError());
            EXPECT_GT(messages[0]->GetRequestID(), 0u);
        }
        // The received event is sent for unknown types too. The events pile up over the loop, so
        // the last one belongs to this case; its token is empty because none has arrived in this
        // fixture.
        auto received = h.Events("quiven_notification_received");
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(
            received.back().items,
            (std::vector<std::pair<std::string, std::string>>{
                {"notification_type", c.type}, {"notification_uuid", "n-1"}, {"push_token", ""}}));
    }
    // The room update reached the room state.
    auto pending = h.context->GetRoomManager()->GetPendingRoomState();
    auto current = h.context->GetRoomManager()->GetCurrentRoomState();
    ASSERT_TRUE(pending || current);
    // The update may sit in the pending or in the current state, and either is accepted. The id
    // travels as the text "77" and is compared as a number.
    EXPECT_EQ((pending ? pending : current)->GetRoomID(), 77u);
    // The signal reached the networking object; the registration flag is set.
    EXPECT_EQ(h.networking->signals.Texts(), std::vector<std::string>{"12 offer"});
    // A wait of 0 only reads the flag, which the registration notification in the table has set.
    EXPECT_TRUE(h.handler->WaitForPushTokenRegistration(0));
    // The unknown types leave only the handler log line.
    const std::string unknown = "Unrecognized notification type: QUIVEN_ROOM_UPDATE in " +
                                Notification("QUIVEN_ROOM_UPDATE", room);
    EXPECT_TRUE(h.Logged("[ZVNSHandler] " + unknown));
    auto handlerLog = h.Events("quiven_zvns_handler_log");
    // Two entries are expected, one for the type in capitals and one for the type with a trailing
    // space.
    ASSERT_EQ(handlerLog.size(), 2u);
    EXPECT_EQ(handlerLog[0].items,
              (std::vector<std::pair<std::string, std::string>>{{"message", unknown}}));
}

TEST(ZvnsHandler, MalformedNotificationsAreLoggedReportedAndDropped) {
    struct Case {
        std::string text;
        std::string line;
        std::string tag;
    };
    // The cases go inward layer by layer: text that is not JSON, then params missing or of the
    // wrong kind, then a top level that is no object, then extra data that is not a string. The
    // number 5 must be refused although the JSON library could turn it into text.
    const Case cases[] = {
        {"not json", "Error parsing notification: ", "NotificationTopLevelParseError"},
        {R"({"type":"quiven_party_update"})",
         "Bad structure in notification json: ", "NotificationBadStructureError"},
        {R"({"type":"quiven_party_update","params":"x"})",
         "Bad structure in notification json: ", "NotificationBadStructureError"},
        {R"(["params"])", "Bad structure in notification json: ", "NotificationBadStructureError"},
        {R"({"type":"quiven_party_update","params":{"extra_data":{}}})",
         "Failed to coerce extra_data node to string: ", "NotificationExtraDataError"},
        {R"({"type":"quiven_party_update","params":{"extra_data":5}})",
         "Failed to coerce extra_data node to string: ", "NotificationExtraDataError"},
    };
    HandlerContext h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        h.handler->Dispatch(c.text);
        EXPECT_TRUE(h.Drain().empty());
        // The logged line is the prefix followed by the whole notification as received.
        EXPECT_TRUE(h.Logged("[zvnsnotificationhandler] " + c.line + c.text));
        auto failures = h.Events("deserialize_object_failure");
        ASSERT_FALSE(failures.empty());
        // Copying the items into a map lets them be looked up by name, whatever their order in the
        // event.
        std::map<std::string, std::string> items(failures.back().items.begin(),
                                                 failures.back().items.end());
        EXPECT_EQ(items["json"], c.text);
        EXPECT_EQ(items["type"], "Notification");
        EXPECT_EQ(items["tag"], c.tag);
    }
    // The received event comes only after the structure has been accepted, so none of the six
    // cases may have produced one.
    EXPECT_TRUE(h.Events("quiven_notification_received").empty());

    // A payload the message factory cannot read is posted as the error message of its type.
    h.handler->Dispatch(Notification("quiven_room_invite", "{}"));
    auto messages = h.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->GetType(), qvnMessage_Notification_Room_InviteReceived);
    EXPECT_TRUE(messages[0]->IsError());

    // An unreadable signal is reported; without a networking object a signal is dropped silently.
    h.handler->Dispatch(Notification("quiven_networking_send_blob", R"({"sender_id":"x"})"));
    EXPECT_TRUE(h.networking->signals.Texts().empty());
    EXPECT_EQ(h.Events("deserialize_object_failure").back().items.back(),
              (std::pair<std::string, std::string>{"tag", "NetworkingNotification"}));
}

TEST(ZvnsHandler, SignalsWithoutNetworkingAreDroppedSilently) {
    HandlerContext h(/*withNetworking=*/false);
    // Start-up has already written to the console; remembering the count limits the check to lines
    // that this dispatch adds.
    const size_t lines = h.platform->ConsoleLines().size();
    // The payload is not even JSON, yet no failure is reported: with no transport to deliver to,
    // the handler does not complain about its content.
    h.handler->Dispatch(Notification("quiven_networking_send_blob", "not a blob"));
    EXPECT_TRUE(h.Events("deserialize_object_failure").empty());
    for (size_t i = lines; i < h.platform->ConsoleLines().size(); i++) {
        EXPECT_EQ(h.platform->ConsoleLines()[i].find("signal"), std::string::npos);
    }
}

// A peer's signal carries its SDP or ICE text (the ICE password, the certificate fingerprint):
// the handler's log line shows the notification with its extra data as a size only, while the
// signal itself reaches the networking object whole.
TEST(ZvnsHandler, SignalNotificationIsLoggedWithoutItsText) {
    HandlerContext h;
    const std::string sdp = "v=0\r\na=ice-pwd:Zq8secretIcePassword\r\na=fingerprint:sha-256 AB:CD";
    Json::Value blob;
    blob["sender_id"] = "12";
    blob["blob"] = sdp;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // The size shown in the log is that of this encoded text, sender id and escapes included, and
    // not the length of the SDP alone.
    const std::string extraData = Json::writeString(builder, blob);
    const size_t lines = h.platform->ConsoleLines().size();
    h.handler->Dispatch(Notification("quiven_networking_send_blob", extraData, "n-9"));
    // The line breaks in the SDP must come through the double encoding unchanged.
    EXPECT_EQ(h.networking->signals.Texts(), std::vector<std::string>{"12 " + sdp});
    bool received = false;
    const std::vector<std::string> console = h.platform->ConsoleLines();
    for (size_t i = lines; i < console.size(); i++) {
        const std::string& line = console[i];
        EXPECT_EQ(line.find("Zq8secretIcePassword"), std::string::npos) << line;
        EXPECT_EQ(line.find("fingerprint"), std::string::npos) << line;
        if (line.find("Notification received: ") != std::string::npos) {
            // Remembers that the expected line was seen. Without it the test would also pass if
            // the handler logged nothing at all.
            received = true;
            EXPECT_NE(
                line.find("\"extra_data\":\"<" + std::to_string(extraData.size()) + " bytes>\""),
                std::string::npos)
                << line;
            EXPECT_NE(line.find("n-9"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(received);
}

TEST(ZvnsHandler, NotificationsFromTheNetworkThreadRunOnAWorker) {
    HandlerContext h;
    // The message callback stands for the network thread. It only hands the notification on, so
    // the result has to be waited for instead of drained at once.
    h.client->message(Notification("quiven_party_update",
                                   R"({"action":"Leave","party_id":"7","sender_id":"8",)"
                                   R"("update_timestamp":"t","user_alias":"a","user_id":"9"})"));
    std::unique_ptr<qvnMessage> message;
    // Each poll pops into message and stops at the first one that is not null, so the popped
    // message is kept for the check below.
    ASSERT_TRUE(
        WaitUntil([&] { return (message = h.context->GetMessageQueue().Pop()) != nullptr; }));
    EXPECT_EQ(message->GetType(), qvnMessage_Notification_Party_PartyUpdate);
}

TEST(ZvnsHandler, PushTokenIsRegisteredOncePerChangeAndNeverLoggedWhole) {
    HandlerContext h;
    const QVN::ZVNS::Credentials credentials(9, "secret-9", "device-9");
    // The registration is expected to carry the device id from these credentials, so they have to
    // arrive before the token.
    h.client->status(Status::Connected, &credentials);
    const std::string token = "TOKEN-abcdefghijklmnopqrstuvwxyz";
    h.client->Token(token);
    // Waiting for the first request makes sure the repeated token comes after a registration has
    // been sent.
    ASSERT_TRUE(h.server.WaitForRequests(1));
    h.client->Token(token);
    // The platform is told of every arrival, even an unchanged one; only the web registration is
    // limited to changes.
    ASSERT_TRUE(WaitUntil([&] { return h.platform->CallCount("SetPushToken") == 2; }));
    // A later web-API call of any kind finds nothing to register.
    h.context->ProcessRequest(std::make_unique<LambdaRequest>(
        [](Context* c, qvnRequest) { c->GetNotificationHandler()->RegisterPushTokenIfChanged(); }));
    // That something does not happen cannot be awaited, so a fixed pause gives an unwanted second
    // registration time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    auto registrations = h.Registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].method, "POST");
    EXPECT_EQ(registrations[0].Header("Authorization"), "Bearer user-tok");
    // Each parameter is searched for separately, so their order in the query does not matter.
    for (const char* expected : {"os_version=5.0", "device_id=device-9", "token=TOKEN-abc"}) {
        EXPECT_NE(registrations[0].query.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(h.platform->CallsOf("SetPushToken").size(), 2u);
    EXPECT_EQ(*h.platform->LastPushToken(), token);

    // A new token is registered again.
    h.client->Token("TOKEN-2");
    ASSERT_TRUE(h.server.WaitForRequests(2));
    EXPECT_NE(h.Registrations()[1].query.find("token=TOKEN-2"), std::string::npos);

    // The empty payload is enough, as only the received event is of interest: it must carry the
    // latest token in its log form.
    h.handler->Dispatch(Notification("quiven_party_update", "{}"));
    auto received = h.Events("quiven_notification_received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].items[2].first, "push_token");
    EXPECT_EQ(received[0].items[2].second, PushTokenForLog("TOKEN-2"));
    // Searching backwards from position 0 can match only at the start, so this checks that the log
    // form begins with "sha1:".
    EXPECT_EQ(PushTokenForLog("TOKEN-2").rfind("sha1:", 0), 0u);
    EXPECT_TRUE(h.Logged("[ZVNSHandler] Push token: " + PushTokenForLog(token)));
    // The shorter form of both tokens is searched for, so even a partly printed first token is
    // caught.
    for (const std::string& line : h.platform->ConsoleLines()) {
        EXPECT_EQ(line.find("TOKEN-abc"), std::string::npos) << line;
        EXPECT_EQ(line.find("TOKEN-2"), std::string::npos) << line;
    }
    for (const auto& event : h.platform->PlatformEvents()) {
        for (const auto& item : event.items) {
            EXPECT_EQ(item.second.find("TOKEN-"), std::string::npos) << event.type;
        }
    }
}

TEST(ZvnsHandler, FailedRegistrationIsRetriedByTheNextWebApiCall) {
    HandlerContext h;
    std::atomic<int> calls{0};
    h.nextReply = [&calls] {
        HttpReply reply;
        // The counter returns its value before the increase, so only the first request gets status
        // 500 and later ones get the default reply.
        if (calls.fetch_add(1) == 0) reply.status = 500;
        return reply;
    };
    h.client->Token("T-1");
    ASSERT_TRUE(h.server.WaitForRequests(1));
    // The failure must have been recorded before the next attempt. A call made while the first was
    // still under way would not show that a failed token is tried again.
    ASSERT_TRUE(WaitUntil([&] {
        return !h.Events("quiven_zvns_handler_log").empty() &&
               h.Events("quiven_zvns_handler_log")
                       .back()
                       .items[0]
                       .second.rfind("Failed to register a push token: ", 0) == 0;
    }));
    // Any web-API request runs the registration first.
    h.context->ProcessRequest(std::make_unique<LambdaRequest>(
        [](Context* c, qvnRequest) { c->GetNotificationHandler()->RegisterPushTokenIfChanged(); }));
    ASSERT_TRUE(h.server.WaitForRequests(2));
    // Both attempts are registrations, and the second carries the same token although no new one
    // has arrived.
    EXPECT_EQ(h.Registrations().size(), 2u);
    EXPECT_NE(h.Registrations()[1].query.find("token=T-1"), std::string::npos);
}

TEST(ZvnsHandler, TestSentinelTokenRegistersNothing) {
    HandlerContext h(true, "mock_bearer_value");
    h.client->Token("T-1");
    // The token is stored within the callback itself, so this needs no wait.
    ASSERT_EQ(h.platform->CallCount("SetPushToken"), 1u);
    // Waits until the access token has been asked for, so the handler has got far enough to make
    // its decision before the absence of a registration is checked.
    ASSERT_TRUE(WaitUntil([&] { return h.platform->CallCount("GetAccessToken") >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(h.Registrations().empty());
}

TEST(ZvnsHandler, WaitingForTheRegistrationWakesWhenItIsConfirmed) {
    HandlerContext h;
    // Nothing has been confirmed yet, so a wait of 0 answers false at once.
    EXPECT_FALSE(h.handler->WaitForPushTokenRegistration(0));
    std::thread confirm([&h] {
        // The pause lets the main thread enter its wait first, so that the confirmation has to
        // wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        h.client->message(Notification("quiven_push_token_registration", ""));
    });
    // An EXPECT and not an ASSERT, so the join below is reached even on failure; destroying a
    // thread that is still joinable would end the program.
    EXPECT_TRUE(h.handler->WaitForPushTokenRegistration(10));
    confirm.join();
}

}  // namespace
