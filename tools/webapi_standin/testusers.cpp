/*
 * Makes test users on request and answers each one's calls from a world of its own. The creation
 * calls check the caller's token and the form, then make one user or a befriended pair; the token
 * handed back is what UserOf later turns into the id that Me and HandleUser expect. Users and
 * tokens are entered together and nothing here removes them, so an id once returned by UserOf
 * stays valid.
 */
#include "testusers.h"

#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>
#include <utility>

#include "replies.h"

namespace WebApiStandin {

namespace {

// Test users are far apart, so that the made-up friends of one world never meet another user.
constexpr uint64_t kFirstTestUserId = 3000000000000000ULL;
// The ids run 3000000000000000, 3000000001000000 and so on; the gap also holds the id + 1 that
// Creation reports as "user_zvid".
constexpr uint64_t kTestUserIdStep = 1000000;
constexpr size_t kPasswordLength = 10;

// 24 random bytes give 48 hex digits after the eight-letter prefix, 56 characters in all. It
// throws when the random source fails, so no token is made from unfilled bytes.
std::string RandomToken() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw std::runtime_error("no random bytes");
    static const char* kHex = "0123456789abcdef";
    std::string token = "STANDINT";
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool IsTestPassword(const std::string& text) {
    if (text.size() != kPasswordLength) return false;
    for (char c : text) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

std::string Field(const Call& call, const char* name) {
    auto it = call.form.find(name);
    return it == call.form.end() ? std::string() : it->second;
}

}  // namespace

TestUsers::TestUsers(std::set<std::string> appTokens, uint64_t applicationId, size_t pageSize)
    : appTokens_(std::move(appTokens)),
      applicationId_(applicationId),
      pageSize_(pageSize),
      nextId_(kFirstTestUserId) {}

TestUsers::~TestUsers() = default;

// 0 can mean "none" because the ids start at kFirstTestUserId and only grow.
uint64_t TestUsers::UserOf(const std::string& token) const {
    auto it = byToken_.find(token);
    return it == byToken_.end() ? 0 : it->second;
}

TestUsers::User& TestUsers::Create() {
    const uint64_t id = nextId_;
    nextId_ += kTestUserIdStep;
    User& user = users_[id];
    user.id = id;
    // The user is already in the map here, so the first one is named test_user_1.
    user.alias = "test_user_" + std::to_string(users_.size());
    user.token = RandomToken();
    user.world = std::make_unique<Social>(id, user.alias, applicationId_, pageSize_);
    // Entered last, so a throw further up leaves no token that leads to a half-made user.
    byToken_[user.token] = id;
    return user;
}

// False leaves `reply` untouched and lets the caller try other handlers. A refused token or
// parameter still counts as handled: true, with the error in `reply`.
bool TestUsers::HandleAdmin(const Call& call, const std::string& path, Reply* reply) {
    if (path == "client_sdk_test_user" || path == "client_sdk_test_user_make_friends") {
        if (call.method != "POST") return false;
        if (!IsAppToken(call.bearer)) {
            *reply = Fail(401, 190, "Invalid OAuth access token.");
        } else {
            *reply = Creation(call, path == "client_sdk_test_user_make_friends");
        }
        return true;
    }
    if (path == "client_sdk_test_user_create_device_manifest") {
        if (call.method != "POST") return false;
        // Unlike the creations, this call also accepts a test user's own token.
        if (!IsAppToken(call.bearer) && UserOf(call.bearer) == 0) {
            *reply = Fail(401, 190, "Invalid OAuth access token.");
        } else if (!HasParam(call, "device_id")) {
            *reply = Fail(400, 100, "Invalid parameter: device_id");
        } else {
            *reply = Success();
        }
        return true;
    }
    return false;
}

// All checks come before the first Create, so a refused call leaves no user behind.
Reply TestUsers::Creation(const Call& call, bool withFriend) {
    // The password belongs in the body: one in the URL would end up in server logs.
    if (HasParam(call, "password")) return Fail(400, 100, "Invalid parameter: password");
    if (!IsTestPassword(Field(call, "password"))) {
        return Fail(400, 100, "Invalid parameter: password");
    }
    if (withFriend && Param(call, "count") != "1") {
        return Fail(400, 100, "Invalid parameter: count");
    }
    User& user = Create();
    Json::Value body(Json::objectValue);
    body["access_token"] = user.token;
    body["user_alias"] = user.alias;
    body["user_id"] = std::to_string(user.id);
    body["user_zvid"] = std::to_string(user.id + 1);
    if (withFriend) {
        // `user` stays valid across this second insertion, since std::map does not move its
        // elements.
        User& other = Create();
        // Each user has a separate world, so the friendship is entered on both sides.
        user.world->AddFriend(other.id, other.alias);
        other.world->AddFriend(user.id, user.alias);
        body["friend_access_token"] = other.token;
    }
    return Ok(body);
}

// `userId` must be a known test user, as at() throws otherwise.
Reply TestUsers::Me(uint64_t userId, const Call& call) {
    Reply reply;
    Call me = call;
    if (!users_.at(userId).world->Handle(me, "/v1/", "me", &reply)) {
        return Fail(404, 803, "Unknown path components: me");
    }
    return reply;
}

bool TestUsers::HandleUser(uint64_t userId, const Call& call, const std::string& version,
                           const std::string& path, Reply* reply,
                           std::vector<std::pair<uint64_t, std::string>>* invitations) {
    User& user = users_.at(userId);
    if (!user.world->Handle(call, version, path, reply)) return false;
    if (path != "room_invite" || reply->status != 200) return true;
    // "INVITE-<id>": the invited user, told when it is a test user.
    const std::string token = Param(call, "token");
    // "INVITE-3000000001000000" yields that id; a token without the prefix yields 0, which no test
    // user has.
    const uint64_t invited = token.rfind("INVITE-", 0) == 0 ? ParseId(token.substr(7)) : 0;
    // An invitation to oneself or to someone who is no test user keeps its successful reply but is
    // not passed on.
    if (users_.count(invited) == 0 || invited == userId) return true;
    Json::Value invite(Json::objectValue);
    invite["id"] = std::to_string(nextNotificationId_++);
    invite["room_id"] = Param(call, "room_id");
    invite["sender_id"] = std::to_string(userId);
    invite["sent_time"] = Json::UInt64(std::time(nullptr));
    invitations->emplace_back(invited, Write(invite));
    return true;
}

}  // namespace WebApiStandin
