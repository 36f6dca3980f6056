// Test users end to end: the engine plug-in's test exports create test users on the web-API
// stand-in (served over HTTPS on loopback), build one Context per user, each with its own push
// connection through a real mosquitto broker with the push service's plugin, and switch between
// them; each user sees itself and receives its own notifications.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "messages/message.h"
#include "models/testuser.h"
#include "push/mqtt/clientimpl.h"
#include "qvn_Message.h"
#include "qvn_Rooms.h"
#include "qvn_TestUsers.h"
#include "qvn_Unity.h"
#include "qvn_Users.h"
#include "runtime/context.h"
#include "standalone/teststandaloneplatform.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/mosquittobroker.h"
#include "support/runtimefakes.h"
#include "support/standinserver.h"
#include "support/testca.h"
#include "testidentities_values.h"
#include "testsupport/integrationtestutils.h"

using namespace QVN::Platform;

namespace {

constexpr const char kNotInitialized[] = "Context::Get: Called before context was initialized";

// Sets an environment variable for the scope (unset again, or put back, afterwards).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

bool IsTenLowerCaseLetters(const std::string& text) {
    if (text.size() != 10) return false;
    for (char c : text) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

using MessagePtr = std::unique_ptr<qvnMessage, void (*)(qvnMessageHandle)>;
MessagePtr Owned(qvnMessageHandle message) {
    return MessagePtr(message, &qvn_FreeMessage);
}

// The next message of `type` on the current Context's queue (the engine plug-in's wait).
MessagePtr WaitFor(qvnMessageType type) {
    return Owned(qvn_UnityGetMessageSync(type));
}

// Publishes what the stand-in sends to the push service, as the stand-in's own client of the
// broker, which hands each notification to the device its token names.
class PushPublisher {
public:
    explicit PushPublisher(int port) {
        client_.GetConfiguration().SetServer("127.0.0.1", port).SetClientId("webapi-standin-push");
        client_.SetConnectCallback([this](QVN::MQTT::Status status, const char*) {
            if (status == QVN::MQTT::Status::Connected) connected_ = true;
        });
        client_.Start();
    }
    bool WaitConnected() {
        return WaitUntil([this] { return connected_.load(); });
    }
    void Publish(const std::string& token, const std::string& envelope) {
        client_.Publish("zvns_deliver/" + token, 1, envelope);
    }

private:
    QVN::MQTT::ClientImpl client_;
    std::atomic<bool> connected_{false};
};

void NoTestUserRecords() {
    qvn_UnityResetTestPlatform();
}

// ---- Without a test platform ---------------------------------------------------------------

TEST(TestUserExports, WithoutTheTestPlatformNothingIsMadeAndTheCurrentContextStays) {
    NoTestUserRecords();
    GlobalContextScope scope;
    LogCapture log;
    EXPECT_EQ(qvn_UnityGetNewTestUser(), nullptr);
    EXPECT_EQ(qvn_UnityGetNewTestUserFriends(), nullptr);
    EXPECT_TRUE(
        log.Contains(std::string("qvn_UnityGetNewTestUser: caught an QVNPlatformException: ") +
                     kNotInitialized));
    EXPECT_TRUE(log.Contains(
        std::string("qvn_UnityGetNewTestUserFriends: caught an QVNPlatformException: ") +
        kNotInitialized));
    EXPECT_EQ(Context::GetPublished(), nullptr);

    // A Context of the host's own is current, but there is no admin Context: the same, and the
    // host's Context is current again afterwards.
    ContextComponents components = BackendComponents(5, std::make_unique<FakePlatform>());
    Context* host = Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(),
                                                 std::move(components));
    log.Clear();
    EXPECT_EQ(qvn_UnityGetNewTestUser(), nullptr);
    EXPECT_TRUE(
        log.Contains(std::string("qvn_UnityGetNewTestUser: caught an QVNPlatformException: ") +
                     kNotInitialized));
    EXPECT_EQ(Context::GetPublished(), host);

    // Null handles: zero values, no log line; a pointer that is no test Context is ignored.
    log.Clear();
    EXPECT_EQ(qvn_UnityTestUserGetID(nullptr), 0u);
    EXPECT_EQ(qvn_UnityTestUserGetAccessToken(nullptr), nullptr);
    EXPECT_EQ(qvn_UnityTestUserGetAlias(nullptr), nullptr);
    EXPECT_EQ(qvn_UnityGetContextForUser(nullptr), nullptr);
    EXPECT_EQ(qvn_UnityGetContextForUserFriend(nullptr), nullptr);
    qvn_UnitySetContext(nullptr);
    EXPECT_TRUE(log.Lines().empty());
    int notAContext = 0;
    qvn_UnitySetContext(&notAContext);
    qvn_UnitySetContext(host);  // the host's own Context is not a test Context either
    EXPECT_TRUE(log.Contains("qvn_UnitySetContext: not a test Context of this process, ignoring"));
    EXPECT_EQ(Context::GetPublished(), host);
    NoTestUserRecords();
}

// ---- Against the stand-in and the push service -----------------------------------------------

class TestUsersAgainstStandin : public ::testing::Test {
protected:
    TestUsersAgainstStandin()
        : broker_(QVNTest::MosquittoBroker::Options(), BrokerPlugin()),
          server_([](WebApiStandin::Settings& settings) {
              settings.testAppTokens = {QVN_SETTING_TEST_APP_TOKEN_0};
          }),
          publisher_(broker_.plainPort()),
          baseUrl_("TEST_SKEIN_PREFIX", server_.BaseUrl()),
          pushHost_("QVN_PUSH_HOST", "127.0.0.1"),
          pushPort_("QVN_PUSH_PORT", std::to_string(broker_.tlsPort())) {}

    static std::string BrokerPlugin() {
        QVNTest::TestCa::Get();  // the test CA joins the library's trusted roots
#ifdef QVN_PUSH_BROKER_PLUGIN
        return QVN_PUSH_BROKER_PLUGIN;
#else
        return std::string();
#endif
    }

    void SetUp() override {
#ifndef QVN_PUSH_BROKER_PLUGIN
        GTEST_SKIP() << "the push broker plugin is not built (mosquitto-dev)";
#endif
        ASSERT_TRUE(publisher_.WaitConnected());
        server_.SetPushSender([this](const std::string& token, const std::string& envelope) {
            publisher_.Publish(token, envelope);
        });
        NoTestUserRecords();
        SetTestPlatformSeams(DefaultTestPlatformSeams());
        // The test platform as qvn_UnityInitTestPlatform makes it, without the engine mode (whose
        // messages keep their reply texts).
        InitTestPlatform(0);
        admin_ = Context::GetPublished();
        ASSERT_NE(admin_, nullptr);
    }

    void TearDown() override {
        NoTestUserRecords();
        SetTestPlatformSeams(DefaultTestPlatformSeams());
    }

    // The calls the stand-in received for `path` below the versioned root.
    std::vector<WebApiStandin::Call> CallsTo(const std::string& path) {
        return server_.CallsTo("/v1.20/" + path);
    }

    QVNTest::MosquittoBroker broker_;
    RoomsTest::StandinServer server_;
    PushPublisher publisher_;
    ScopedEnv baseUrl_;
    ScopedEnv pushHost_;
    ScopedEnv pushPort_;
    Context* admin_ = nullptr;
};

TEST_F(TestUsersAgainstStandin, TwoUsersEachWithTheirOwnContextMessagesAndPush) {
    LogCapture log;
    qvnTestUserHandle user = qvn_UnityGetNewTestUserFriends();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Context::GetPublished(), admin_) << "the admin Context was current again";
    const qvnID userId = qvn_UnityTestUserGetID(user);
    EXPECT_NE(userId, 0u);
    ASSERT_NE(qvn_UnityTestUserGetAlias(user), nullptr);
    EXPECT_STRNE(qvn_UnityTestUserGetAlias(user), "");
    EXPECT_STREQ(qvn_UnityTestUserGetAccessToken(user), qvn_TestUser_GetAccessToken(user));
    EXPECT_STRNE(qvn_TestUser_GetFriendAccessToken(user), "");

    // The creation: the test application's token, the password in the body only, no
    // application-access lists.
    auto creations = CallsTo("client_sdk_test_user_make_friends");
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0].bearer, QVN_SETTING_TEST_APP_TOKEN_0);
    EXPECT_TRUE(IsTenLowerCaseLetters(creations[0].form["password"]));
    EXPECT_EQ(creations[0].query.count("password"), 0u);
    EXPECT_EQ(creations[0].query.count("access_app_ids"), 0u);
    EXPECT_EQ(creations[0].query.count("zv_access_app_ids"), 0u);
    EXPECT_EQ(creations[0].query.at("count"), "1");
    for (const std::string& text : log.Texts()) {
        EXPECT_EQ(text.find(creations[0].form["password"]), std::string::npos) << text;
        EXPECT_EQ(text.find(qvn_UnityTestUserGetAccessToken(user)), std::string::npos) << text;
    }

    // One Context per user, built once, each with its own push connection registered; the
    // current Context stays current.
    void* mine = qvn_UnityGetContextForUser(user);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(qvn_UnityGetContextForUser(user), mine);
    void* friends = qvn_UnityGetContextForUserFriend(user);
    ASSERT_NE(friends, nullptr);
    EXPECT_NE(friends, mine);
    EXPECT_EQ(Context::GetPublished(), admin_);
    EXPECT_FALSE(log.Contains("Timed out waiting for a push token"));
    EXPECT_EQ(CallsTo("push_token_register").size(), 2u);
    for (void* c : {mine, friends}) {
        auto* platform =
            dynamic_cast<TestStandalonePlatform*>(static_cast<Context*>(c)->GetPlatform());
        ASSERT_NE(platform, nullptr) << "the test back end";
        quiven::p2p::AudioRecord* record = platform->CreateAudioRecord();
        EXPECT_NE(dynamic_cast<TestAudioRecord*>(record), nullptr) << "silence for a microphone";
        record->AddRef();
        record->Release();
    }

    // Each Context answers as its own user.
    qvn_UnitySetContext(mine);
    EXPECT_EQ(Context::GetPublished(), mine);
    qvn_User_GetLoggedInUser();
    MessagePtr me = WaitFor(qvnMessage_User_GetLoggedInUser);
    ASSERT_NE(me, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(me.get()));
    EXPECT_EQ(qvn_User_GetID(qvn_Message_GetUser(me.get())), userId)
        << qvn_Message_GetStringForJavascript(me.get());

    qvn_UnitySetContext(friends);
    qvn_User_GetLoggedInUser();
    MessagePtr friendMe = WaitFor(qvnMessage_User_GetLoggedInUser);
    ASSERT_NE(friendMe, nullptr);
    const qvnID friendUserId = qvn_User_GetID(qvn_Message_GetUser(friendMe.get()));
    EXPECT_NE(friendUserId, userId);
    // The two are friends.
    qvn_User_GetLoggedInUserFriends();
    MessagePtr list = WaitFor(qvnMessage_User_GetLoggedInUserFriends);
    ASSERT_NE(list, nullptr);
    bool listed = false;
    qvnUserArrayHandle users = qvn_Message_GetUserArray(list.get());
    for (size_t i = 0; i < qvn_UserArray_GetSize(users); ++i) {
        listed = listed || qvn_User_GetID(qvn_UserArray_GetElement(users, i)) == userId;
    }
    EXPECT_TRUE(listed);

    // The user invites the friend to a room: the invitation reaches the friend's Context through
    // the friend's own push connection, and only that one.
    qvn_UnitySetContext(mine);
    qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_InvitedUsers, 4, false);
    MessagePtr room = WaitFor(qvnMessage_Room_CreateAndJoinPrivate);
    ASSERT_NE(room, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(room.get()));
    const qvnID roomId = qvn_Room_GetID(qvn_Message_GetRoom(room.get()));
    const std::string inviteToken = "INVITE-" + std::to_string(friendUserId);
    qvn_Room_InviteUser(roomId, inviteToken.c_str());
    MessagePtr invited = WaitFor(qvnMessage_Room_InviteUser);
    ASSERT_NE(invited, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(invited.get()));

    qvn_UnitySetContext(friends);
    MessagePtr invitation = WaitFor(qvnMessage_Notification_Room_InviteReceived);
    ASSERT_NE(invitation, nullptr);
    qvnRoomInviteNotificationHandle notification =
        qvn_Message_GetRoomInviteNotification(invitation.get());
    EXPECT_EQ(qvn_RoomInviteNotification_GetSenderID(notification), userId);
    EXPECT_EQ(qvn_RoomInviteNotification_GetRoomID(notification), roomId);

    qvn_UnitySetContext(mine);
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));  // a stray one would land
    while (qvnMessageHandle other = qvn_PopMessage()) {
        EXPECT_NE(qvn_Message_GetType(other), qvnMessage_Notification_Room_InviteReceived);
        qvn_FreeMessage(other);
    }
    qvn_UnitySetContext(admin_);  // the admin Context is a test Context too
    EXPECT_EQ(Context::GetPublished(), admin_);
}

TEST_F(TestUsersAgainstStandin, RequestExportsAnswerWithTheReplyText) {
    const qvnRequest first = qvn_User_NewTestUser();
    const qvnRequest second = qvn_User_NewTestUser();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // The two run on different workers and may answer in either order; a wait by request id
    // frees every other message it pops, so both replies are awaited by their type.
    std::set<qvnRequest> answered;
    for (int i = 0; i < 2; ++i) {
        MessagePtr reply = Owned(GetMessageSyncByType(qvnMessage_User_NewTestUser, 30000));
        ASSERT_NE(reply, nullptr);
        answered.insert(qvn_Message_GetRequestID(reply.get()));
        ASSERT_FALSE(qvn_Message_IsError(reply.get()));
        EXPECT_NE(std::string(qvn_Message_GetString(reply.get())).find("\"access_token\""),
                  std::string::npos);
    }
    EXPECT_EQ(answered, (std::set<qvnRequest>{first, second}));
    auto creations = CallsTo("client_sdk_test_user");
    ASSERT_EQ(creations.size(), 2u);
    EXPECT_NE(creations[0].form["password"], creations[1].form["password"]);

    qvn_User_NewTestUserFriends();
    EXPECT_NE(WaitFor(qvnMessage_User_NewTestUserFriends), nullptr);

    const qvnID apps[] = {1, 22};
    qvn_User_TestUserCreateDeviceManifest("device-9", apps, 2);
    MessagePtr manifest = WaitFor(qvnMessage_User_TestUserCreateDeviceManifest);
    ASSERT_NE(manifest, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(manifest.get()));
    auto manifests = CallsTo("client_sdk_test_user_create_device_manifest");
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].query.at("device_id"), "device-9");
    EXPECT_EQ(manifests[0].query.at("app_ids"), "[1,22]");
}

TEST_F(TestUsersAgainstStandin, RefusedCreationAndLostReplyGiveNull) {
    // A user made without a friend has no friend's Context.
    qvnTestUserHandle lonely = qvn_UnityGetNewTestUser();
    ASSERT_NE(lonely, nullptr);
    LogCapture log;
    EXPECT_EQ(qvn_UnityGetContextForUserFriend(lonely), nullptr);
    EXPECT_TRUE(log.Contains(
        "qvn_UnityGetContextForUserFriend: caught an QVNPlatformException: The test user has no "
        "friend"));

    // The web API refuses (the second test identity is no test application of the stand-in):
    // the error is logged, then the export's line.
    ResetTestPlatform();
    InitTestPlatform(1);
    EXPECT_EQ(qvn_UnityGetNewTestUser(), nullptr);
    bool errorLine = false;
    for (const auto& line : log.Lines()) {
        if (line.tag == "integrationtestutils" && line.text.find(" 401 ") != std::string::npos) {
            errorLine = true;
        }
    }
    EXPECT_TRUE(errorLine);
    EXPECT_TRUE(log.Contains(
        "qvn_UnityGetNewTestUser: caught an QVNPlatformException: Failed to create test user"));
    EXPECT_EQ(TestUserCount(), 0u);

    // No reply within 30 seconds (of the wait's clock): "Message not found".
    ResetTestPlatform();
    InitTestPlatform(0);
    auto clock = std::make_shared<std::atomic<int64_t>>(0);
    TestPlatformSeams seams = DefaultTestPlatformSeams();
    seams.now = [clock] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock->load()));
    };
    seams.sleep = [clock](std::chrono::milliseconds period) { clock->fetch_add(period.count()); };
    SetTestPlatformSeams(seams);
    server_.HoldNextReplyTo("/v1.20/client_sdk_test_user");
    log.Clear();
    EXPECT_EQ(qvn_UnityGetNewTestUser(), nullptr);
    EXPECT_TRUE(
        log.Contains("qvn_UnityGetNewTestUser: caught an QVNPlatformException: Message not found"));
    EXPECT_GE(clock->load(), 30000);
    EXPECT_EQ(Context::GetPublished(), GetBaseTestContext());
    server_.Release();
}

}  // namespace
