#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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
};

// A device of the push service: its push token once it registered, and the notification texts
// that wait for it.
struct Device {
    std::string pushToken;
    std::vector<std::string> pending;
};

struct Settings {
    TestUser user;
    // Application tokens of the test applications that may create test users (testusers.h).
    std::set<std::string> testAppTokens;
    // An access token the user already holds (for hosts that start from a token); empty: none.
    std::string userToken;
    // What a heartbeat reply asks for: seconds until the next heartbeat.
    int heartbeatIntervalSeconds = 60;
    // The application the rooms belong to, and the length of one page of a list.
    uint64_t applicationId = 1234;
    size_t pageSize = 2;
};

class Scores;
class Social;
class Store;
class TestUsers;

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
// which keeps the device's push token (one device). The push side: the registration is
// confirmed with a "quiven_push_token_registration" notification, and every room invitation
// the user sends comes back to the user's device as a "quiven_room_invite" notification from the
// invited user (so that one host sees an invitation arrive). Notifications wait until a device
// registered and go out through the push sender.
// Test users (testusers.h): the creation calls with a test application's token, and every call
// made with a test user's token, answered in that user's own world; each test user registers a
// push device of its own, and a room invitation it sends to another test user reaches that
// user's device as a "quiven_room_invite" notification from the sender.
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

private:
    Reply Login(const Call& call);
    Reply AuthenticateApplication(const Call& call);
    Reply Me(const Call& call);
    Reply Heartbeat(const Call& call);
    Reply PushTokenRegister(const Call& call);
    Reply TestUserCall(uint64_t userId, const Call& call, const std::string& version,
                       const std::string& rest);
    // Queues a notification of `type` with `extraData` for `device`; the caller holds mutex_.
    void QueueNotification(Device& device, const std::string& type, const std::string& extraData);
    // The envelopes that can go out now (the device's token and each envelope); the caller
    // holds mutex_.
    std::vector<std::pair<std::string, std::string>> TakeSendable(Device& device);
    void Send(std::vector<std::pair<std::string, std::string>> envelopes);

    // Whether `token` is one the stand-in issued or was given; the caller holds mutex_.
    bool KnownToken(const std::string& token) const;
    static std::string NewToken(const char* kind);

    mutable std::mutex mutex_;
    Settings settings_;
    std::set<std::string> userTokens_;
    std::map<std::string, uint64_t> appTokens_;  // app-scoped token -> application id
    std::unique_ptr<Social> social_;
    std::unique_ptr<Scores> scores_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<TestUsers> testUsers_;
    std::string richPresence_;
    std::vector<Call> calls_;
    size_t heartbeats_ = 0;
    PushSender pushSender_;
    Device device_;  // the signed-in user's
    std::vector<std::string> sentPush_;
    uint64_t nextNotificationId_ = 1;
    bool online_ = false;
};

}  // namespace WebApiStandin
