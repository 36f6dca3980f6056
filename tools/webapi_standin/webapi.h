#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace WebApiStandin {

// One call as the server received it.
struct Call {
    std::string method;                        // "GET", "POST", ...
    std::string path;                          // without the query string
    std::map<std::string, std::string> query;  // decoded query parameters
    std::map<std::string, std::string> form;   // text parts of a multipart body
    std::string bearer;                        // the Authorization bearer token, "" when absent
    std::string baseUrl;                       // "https://127.0.0.1:<port>", for page links
};

struct Reply {
    int status = 200;
    std::string body;  // JSON text
};

// The test user the stand-in knows.
struct TestUser {
    uint64_t id = 0;
    std::string alias;
    std::string email;
    std::string password;
    // An access token the user already holds (for hosts that start from a token); empty: none.
    // The first user's is Settings::userToken.
    std::string token = {};
};

struct Settings {
    TestUser user;
    // Application tokens of the test applications that may create test users (testusers.h).
    std::set<std::string> testAppTokens;
    // Further users who may sign in (with their own e-mail and password), each with a device of
    // its own: a second host, say, to be matched with the first. They share the first user's
    // rooms and pools; the first user's friends, scores and rich presence stay the first user's.
    std::vector<TestUser> otherUsers;
    // An access token the user already holds (for hosts that start from a token); empty: none.
    std::string userToken;
    // What a heartbeat reply asks for: seconds until the next heartbeat.
    int heartbeatIntervalSeconds = 60;
    // The application the rooms belong to, and the length of one page of a list.
    uint64_t applicationId = 1234;
    size_t pageSize = 2;
    // The TURN relay that "networking_discover_turn" names; an empty address or port is left
    // out of the reply.
    struct Turn {
        std::string ip = "127.0.0.1";
        std::string ip6;
        std::string udpPort = "3478";
        std::string tcpPort;
        std::string tlsPort;
        std::string username;
        std::string password;
    } turn;
};

class Scores;
class Social;
class Store;
class TestUsers;
class Tandrel;

// The web-API calls a standalone client makes, answered from memory:
//   POST /login                     form "email", "password"     -> {"access_token"}
//   POST /authenticate_application  form "app_id"; user token    -> {"access_token"} (app-scoped)
//   GET  /me, /v<version>/me        query "fields"; any token    -> the user's requested fields
//   POST /user_heartbeat            form "app_id_override", ...  -> {"seconds_until_next_call_due"}
// and, below "/v<version>/", the user, room, party and invitation calls of Social (social.h),
// the achievement and leaderboard calls of Scores (scores.h) and the purchase, destination and
// coordinated-launch calls of Store (store.h). A heartbeat's "rich_presence_options" (its JSON
// text; empty clears it) becomes the user's rich presence: the user's
// "presence_destination_api_name" and "presence_deeplink_message" are its "api_name" and
// "deeplink_message_override" from then on. Also below "/v<version>/":
//   POST push_token_register        query "device_id", "token"  -> {"success": true}
// which keeps the calling user's push token (one device per user). The push side: the
// registration is confirmed with a "quiven_push_token_registration" notification, and every room
// invitation a user sends comes back to that user's device as a "quiven_room_invite"
// notification from the invited user (so that one host sees an invitation arrive). When two
// signed-in users wait in the same matchmaking pool (party enqueues), the stand-in matches them:
// both move into a new matchmaking room and each device gets a "quiven_matchmaking_matchmade"
// notification with the room and that user's trace id, a moment after the enqueue's answer (so
// that the host knows its trace id when the match arrives). Notifications wait until the user's
// device registered and go out through the push sender.
// The real-time connection service's calls (any prefix followed by "rtc/connections", and the
// connection ids it gave) go to Tandrel (tandrel.h), after the token check.
// Peer signalling, below "/v<version>/":
//   POST networking_send_blob       query "user_id", "blob"      -> {"success": true}
//   POST networking_discover_turn                                -> the TURN relay of the settings
//                                                                   as tagged values
// A blob goes out as a "quiven_networking_send_blob" notification {"sender_id", "blob"} from the
// caller to the addressed user's device; to a user the stand-in does not know, it comes back to
// the caller's own device (so that one host sees a signal arrive), the way room invitations do.
// Test users (testusers.h): the creation calls with a test application's token, and every call
// made with a test user's token, answered in that user's own world; each test user registers a
// push device of its own (one per user, as above), and a room invitation it sends to another
// test user reaches that user's device as a "quiven_room_invite" notification from the sender.
// A test user can be the addressee of a signal blob as well.
// Failures use the web API's error reply {"error": {"message", "type", "code",
// "error_user_msg"}}: code 100 for wrong credentials, 190 for a missing or unknown token.
//
// Thread-safe: the server calls Handle from several threads.
class WebApi {
public:
    explicit WebApi(Settings settings);
    ~WebApi();

    Reply Handle(const Call& call);

    // Hands one notification envelope to the push service for the device holding `token`.
    using PushSender = std::function<void(const std::string& token, const std::string& envelope)>;
    // Set before the first call; without one, notifications are kept and never sent.
    void SetPushSender(PushSender sender);
    // Notifications sent so far (their texts), for tests and the log line.
    std::vector<std::string> SentNotifications() const;

    // Counters for the log line a caller may print.
    size_t HeartbeatCount() const;
    // The rich-presence text of the latest heartbeat that carried one; "" when none or cleared.
    std::string RichPresence() const;
    // Every call so far, in the order it was handled.
    std::vector<Call> Calls() const;
    // The real-time connection service.
    Tandrel& Rtc() { return *tandrel_; }

private:
    Reply Login(const Call& call);
    Reply AuthenticateApplication(const Call& call);
    Reply Me(const Call& call);
    Reply Heartbeat(const Call& call);
    Reply PushTokenRegister(const Call& call);
    Reply TestUserCall(uint64_t userId, const Call& call, const std::string& version,
                       const std::string& rest);
    // The caller holds mutex_.
    Reply SendBlob(const Call& call, uint64_t caller);
    Reply DiscoverTurn() const;
    using Clock = std::chrono::steady_clock;
    // Queues a notification of `type` with `extraData` for `userId`'s device, to go out no
    // earlier than `notBefore`; the caller holds mutex_.
    void QueueNotification(uint64_t userId, const std::string& type, const std::string& extraData,
                           Clock::time_point notBefore = Clock::time_point());
    // The envelopes that can go out now (the device's token and each envelope); the caller holds
    // mutex_.
    std::vector<std::pair<std::string, std::string>> TakeSendable();
    void Send(std::vector<std::pair<std::string, std::string>> envelopes);
    // Sends the notifications that were held back once they are due (runs on deliverer_).
    void DeliverLater();

    // The user `token` belongs to (a token the stand-in issued or was given); 0 when it is
    // none. The caller holds mutex_.
    uint64_t UserOf(const std::string& token) const;
    const TestUser* FindUser(uint64_t id) const;
    static std::string NewToken(const char* kind);

    struct Notification {
        uint64_t userId = 0;
        std::string text;
        Clock::time_point notBefore;
    };

    mutable std::mutex mutex_;
    Settings settings_;
    std::map<std::string, uint64_t> userTokens_;  // user token -> user id
    struct AppToken {
        uint64_t applicationId = 0;
        uint64_t userId = 0;
    };
    std::map<std::string, AppToken> appTokens_;  // app-scoped token -> application and user
    std::unique_ptr<Social> social_;
    std::unique_ptr<Scores> scores_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<TestUsers> testUsers_;
    std::unique_ptr<Tandrel> tandrel_;
    std::string richPresence_;
    std::vector<Call> calls_;
    size_t heartbeats_ = 0;
    PushSender pushSender_;
    std::map<uint64_t, std::string> pushTokens_;  // user id -> the device's, once it registers
    std::vector<Notification> pendingPush_;       // waiting for a device or for their time
    std::vector<std::string> sentPush_;
    uint64_t nextNotificationId_ = 1;
    bool online_ = false;
    // Sends held-back notifications; started with the first one, ended by the destructor.
    std::thread deliverer_;
    std::condition_variable deliverWake_;
    bool stopping_ = false;
};

}  // namespace WebApiStandin
