/*
 * Answers the web API's calls from memory and pushes notifications to registered devices. Handle
 * records a call, then chooses who answers by token and path: the connection service, a test
 * user's world, the versioned calls of the configured users, or the few unversioned ones. One
 * mutex guards the shared state; helpers such as UserOf, SendBlob and TakeSendable expect it held,
 * while Me, Login and Send lock it themselves. Notifications are queued and taken out under the
 * lock but sent after its release; a thread started by the first match delivers those held back
 * for a while.
 */
#include "webapi.h"

#include <json/json.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "replies.h"
#include "scores.h"
#include "social.h"
#include "store.h"
#include "tandrel.h"
#include "testusers.h"

namespace WebApiStandin {

namespace {

Reply ErrorReply(int status, int code, const std::string& message, const std::string& userMessage) {
    Json::Value error(Json::objectValue);
    error["message"] = message;
    error["type"] = "OAuthException";
    error["code"] = code;
    error["error_user_msg"] = userMessage;
    Json::Value body(Json::objectValue);
    body["error"] = error;
    return Reply{status, Write(body)};
}

Reply InvalidToken() {
    return ErrorReply(401, 190, "Invalid OAuth access token.", "");
}

Reply NotFound(const Call& call) {
    return ErrorReply(404, 803, "Unknown path components: " + call.path, "");
}

// Both sign-in steps answer in this form: Login with a user token, AuthenticateApplication with an
// application token.
Reply TokenReply(const std::string& token) {
    Json::Value body(Json::objectValue);
    body["access_token"] = token;
    return Reply{200, Write(body)};
}

// A missing field and an empty one both read as ""; a caller that must tell them apart, like
// Heartbeat, counts the key instead.
std::string Field(const std::map<std::string, std::string>& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// "/v<digits and dots>/": the versioned root of the library's web-API calls. Returns the length
// of that prefix, 0 when `path` does not start with one.
size_t VersionPrefixLength(const std::string& path) {
    // The shortest prefix, "/v1/", has four characters, so the size check also keeps path[2] in
    // range. The cast is needed because isdigit is undefined for negative char values.
    if (path.size() < 4 || path.compare(0, 2, "/v") != 0 ||
        !std::isdigit(static_cast<unsigned char>(path[2]))) {
        return 0;
    }
    size_t slash = path.find('/', 2);
    if (slash == std::string::npos) return 0;
    const std::string version = path.substr(2, slash - 2);
    // For "/v2.10/me" the slash is at 6 and the version is "2.10", so 7 is returned and "me"
    // remains. "/v1x/me" gives 0.
    return version.find_first_not_of("0123456789.") == std::string::npos ? slash + 1 : 0;
}

// A text member of the rich-presence document; "" when there is none.
std::string PresenceMember(const std::string& document, const char* key) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(document);
    // The order of the tests matters: root[key] may only be used once root is known to be an
    // object. A member that is missing or not text ends here too.
    if (document.empty() || !Json::parseFromStream(builder, in, &root, &errors) ||
        !root.isObject() || !root[key].isString()) {
        return std::string();
    }
    return root[key].asString();
}

// How long after a match its notifications go out: the enqueue's answer reaches the host first.
constexpr std::chrono::milliseconds kMatchAnnounceDelay(500);

}  // namespace

// The parts are built from settings_, not from the parameter, which has been moved from by then.
WebApi::WebApi(Settings settings)
    : settings_(std::move(settings)),
      social_(std::make_unique<Social>(settings_.user.id, settings_.user.alias,
                                       settings_.applicationId, settings_.pageSize)),
      scores_(
          std::make_unique<Scores>(settings_.user.id, settings_.user.alias, settings_.pageSize)),
      store_(std::make_unique<Store>(settings_.pageSize)),
      testUsers_(std::make_unique<TestUsers>(settings_.testAppTokens, settings_.applicationId,
                                             settings_.pageSize)),
      tandrel_(std::make_unique<Tandrel>()) {
    // A configured token is signed in from the start; a user without one gets a token through
    // Login. Empty tokens are left out, or a call with an empty bearer would be taken for that
    // user.
    if (!settings_.userToken.empty()) userTokens_[settings_.userToken] = settings_.user.id;
    for (const TestUser& other : settings_.otherUsers) {
        social_->AddPlayer(other.id, other.alias);
        if (!other.token.empty()) userTokens_[other.token] = other.id;
    }
}

WebApi::~WebApi() {
    {
        // Set under the mutex so that the delivery thread cannot miss it between testing stopping_
        // and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    deliverWake_.notify_all();
    // The thread exists only if there has been a match. It uses the members, so it must have ended
    // before they are destroyed.
    if (deliverer_.joinable()) deliverer_.join();
}

// Returns a copy, which the caller can read while other threads go on recording calls.
std::vector<Call> WebApi::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// `kind` tells the tokens apart: "U" for a user's and "A" for an application's, followed by 48
// random hex digits.
std::string WebApi::NewToken(const char* kind) {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw std::runtime_error("no random bytes");
    static const char* kHex = "0123456789abcdef";
    std::string token = std::string("STANDIN") + kind;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// Needs mutex_ held. An application token leads to the user who authenticated the application; 0
// means that nobody holds the token. Test users' own tokens are not looked up here, so Handle asks
// testUsers_ for those first.
uint64_t WebApi::UserOf(const std::string& token) const {
    auto user = userTokens_.find(token);
    if (user != userTokens_.end()) return user->second;
    auto app = appTokens_.find(token);
    if (app != appTokens_.end()) return app->second.userId;
    // A test application's token acts for the first user outside the test-user calls.
    return testUsers_->IsAppToken(token) ? settings_.user.id : 0;
}

// Finds configured users only, not test users. The pointer leads into settings_ and is not to be
// freed; null means unknown.
const TestUser* WebApi::FindUser(uint64_t id) const {
    if (id == settings_.user.id) return &settings_.user;
    for (const TestUser& other : settings_.otherUsers) {
        if (other.id == id) return &other;
    }
    return nullptr;
}

std::string WebApi::RichPresence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return richPresence_;
}

size_t WebApi::HeartbeatCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heartbeats_;
}

// The routes are tried in a fixed order, and the first that fits answers. The lock is taken in
// short scopes because several of the methods called here lock mutex_ themselves, and a std::mutex
// must not be locked twice by one thread.
Reply WebApi::Handle(const Call& call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before any check, so Calls also shows the calls that are refused.
        calls_.push_back(call);
    }
    if (tandrel_->Owns(call.path)) {
        uint64_t caller = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            caller = testUsers_->UserOf(call.bearer);
            if (caller == 0) caller = UserOf(call.bearer);
            if (caller == 0) return InvalidToken();
        }
        // Runs without the lock, since an answer can wait seconds for its candidates and would
        // hold up all other calls.
        return tandrel_->Handle(call, caller);
    }
    const size_t prefix = VersionPrefixLength(call.path);
    uint64_t testUser = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        testUser = testUsers_->UserOf(call.bearer);
    }
    // For a test user the unversioned "/me" is treated like the versioned one: prefix is 0, so the
    // version passed on is empty and the rest is set to "me".
    if (testUser != 0 && (prefix != 0 || call.path == "/me")) {
        const std::string rest = prefix != 0 ? call.path.substr(prefix) : std::string("me");
        return TestUserCall(testUser, call, call.path.substr(0, prefix), rest);
    }
    if (prefix != 0) {
        const std::string rest = call.path.substr(prefix);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Reply reply;
            // Comes before the general token check because these calls judge the token themselves.
            if (testUsers_->HandleAdmin(call, rest, &reply)) return reply;
        }
        // Me and PushTokenRegister lock mutex_ themselves, so both are called between the locked
        // scopes.
        if (rest == "me" && !social_->WantsSocialMe(call)) {
            return call.method == "GET" ? Me(call) : NotFound(call);
        }
        if (rest == "push_token_register") {
            return call.method == "POST" ? PushTokenRegister(call) : NotFound(call);
        }
        // Declared outside the locked scope so that the envelopes outlive it and can be sent after
        // the lock is gone.
        std::vector<std::pair<std::string, std::string>> sendable;
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint64_t caller = UserOf(call.bearer);
            if (caller == 0) return InvalidToken();
            const std::string version = call.path.substr(0, prefix);
            if (rest == "networking_discover_turn")
                return call.method == "POST" ? DiscoverTurn() : NotFound(call);
            // Tells whether the call has been answered, be it by SendBlob or by the shared world;
            // if not, the store and then the scores are tried.
            bool social = false;
            if (rest == "networking_send_blob") {
                if (call.method != "POST") return NotFound(call);
                reply = SendBlob(call, caller);
                sendable = TakeSendable();
                social = true;
            } else {
                // The configured users share one world, which has to be told who is calling.
                // Setting the caller and handling the call stay under one lock, so that another
                // thread cannot change the caller in between.
                social_->SetCaller(caller);
                social = social_->Handle(call, version, rest, &reply);
            }
            const std::vector<Social::Match> matches = social_->TakeMatches();
            for (const Social::Match& match : matches) {
                // Each match is queued for the user it names, who need not be the caller, and
                // becomes due 500 ms from now.
                QueueNotification(match.userId, "quiven_matchmaking_matchmade", match.extraData,
                                  Clock::now() + kMatchAnnounceDelay);
            }
            if (!matches.empty()) {
                // Started under the lock, so two calls cannot both start it. The notification
                // below makes a thread that is already asleep work out anew when to wake.
                if (!deliverer_.joinable()) deliverer_ = std::thread(&WebApi::DeliverLater, this);
                deliverWake_.notify_all();
            }
            if (!social) {
                if (store_->Handle(call, version, rest, &reply)) return reply;
                if (scores_->Handle(call, version, rest, &reply)) return reply;
                return NotFound(call);
            }
            if (rest == "room_invite" && reply.status == 200) {
                // The invited user answers with an invitation to the same room.
                const auto room = call.query.find("room_id");
                const auto token = call.query.find("token");
                Json::Value invite(Json::objectValue);
                // The counter is only read here; QueueNotification uses the same value and then
                // advances it. At 7 the invitation's id is 1007 and its PushNotifID is
                // "standin-7".
                invite["id"] = std::to_string(1000 + nextNotificationId_);
                invite["room_id"] = room != call.query.end() ? room->second : "0";
                // The roles are swapped for the return invitation: "INVITE-42" makes 42 the
                // sender, and the notification goes to the caller. The 7 is the length of
                // "INVITE-".
                invite["sender_id"] =
                    token != call.query.end() && token->second.rfind("INVITE-", 0) == 0
                        ? token->second.substr(7)
                        : "0";
                invite["sent_time"] = Json::UInt64(std::time(nullptr));
                QueueNotification(caller, "quiven_room_invite", Write(invite));
                sendable = TakeSendable();
            }
        }
        // The locked scope has ended, as Send needs: it takes mutex_ itself.
        Send(std::move(sendable));
        return reply;
    }
    if (call.path == "/login") {
        return call.method == "POST" ? Login(call) : NotFound(call);
    }
    if (call.path == "/authenticate_application") {
        return call.method == "POST" ? AuthenticateApplication(call) : NotFound(call);
    }
    if (call.path == "/me") {
        return call.method == "GET" ? Me(call) : NotFound(call);
    }
    if (call.path == "/user_heartbeat") {
        return call.method == "POST" ? Heartbeat(call) : NotFound(call);
    }
    return NotFound(call);
}

// Setting a sender sends nothing by itself; what was queued before goes out with a later
// TakeSendable. The sender is called without the lock, from calling threads and from the delivery
// thread, so it can run on several at once.
void WebApi::SetPushSender(PushSender sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    pushSender_ = std::move(sender);
}

// Holds the notification texts without their envelopes, entered when they are taken out for
// sending.
std::vector<std::string> WebApi::SentNotifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sentPush_;
}

Reply WebApi::PushTokenRegister(const Call& call) {
    std::vector<std::pair<std::string, std::string>> sendable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t caller = UserOf(call.bearer);
        if (caller == 0) return InvalidToken();
        const auto token = call.query.find("token");
        if (token == call.query.end() || token->second.empty()) {
            return ErrorReply(400, 100, "Invalid parameter", "token");
        }
        // A user has one device at a time, and a later registration replaces the earlier one. It
        // is stored before TakeSendable runs, so the confirmation and any due notification that
        // waited for a device can go out now.
        pushTokens_[caller] = token->second;
        QueueNotification(caller, "quiven_push_token_registration", "{}");
        sendable = TakeSendable();
    }
    Send(std::move(sendable));
    Json::Value reply(Json::objectValue);
    reply["success"] = true;
    return Reply{200, Write(reply)};
}

// `userId` must come from TestUsers::UserOf, since the test users' methods throw for an unknown
// id. The lock has been released since that lookup, which does no harm because test users are not
// removed.
Reply WebApi::TestUserCall(uint64_t userId, const Call& call, const std::string& version,
                           const std::string& rest) {
    std::vector<std::pair<std::string, std::string>> sendable;
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rest == "me") {
            if (call.method != "GET") return NotFound(call);
            // This is the test users' Me, which takes no lock, unlike WebApi::Me.
            return testUsers_->Me(userId, call);
        }
        if (rest == "push_token_register") {
            if (call.method != "POST") return NotFound(call);
            const auto token = call.query.find("token");
            if (token == call.query.end() || token->second.empty()) {
                return ErrorReply(400, 100, "Invalid parameter", "token");
            }
            pushTokens_[userId] = token->second;
            QueueNotification(userId, "quiven_push_token_registration", "{}");
            sendable = TakeSendable();
            reply = Success();
        } else if (rest == "networking_send_blob") {
            if (call.method != "POST") return NotFound(call);
            reply = SendBlob(call, userId);
            sendable = TakeSendable();
        } else if (rest == "networking_discover_turn") {
            return call.method == "POST" ? DiscoverTurn() : NotFound(call);
        } else {
            std::vector<std::pair<uint64_t, std::string>> invitations;
            // The user's world has the first say, then the admin calls. Of those, a test user's
            // token is good only for the device manifest; a creation is answered with 401, and
            // that reply is returned as it is.
            if (!testUsers_->HandleUser(userId, call, version, rest, &reply, &invitations)) {
                if (!testUsers_->HandleAdmin(call, rest, &reply)) return NotFound(call);
            }
            for (const auto& invitation : invitations) {
                // Queued for the invited user, not the caller. Without a registered device it
                // stays in the queue until there is one.
                QueueNotification(invitation.first, "quiven_room_invite", invitation.second);
            }
            sendable = TakeSendable();
        }
    }
    Send(std::move(sendable));
    return reply;
}

// Needs mutex_ held. It only queues the signal; the caller takes it out and sends it.
Reply WebApi::SendBlob(const Call& call, uint64_t caller) {
    const auto user = call.query.find("user_id");
    const auto blob = call.query.find("blob");
    // The limit of 19 digits keeps stoull from overflowing: nineteen nines still fit in 64 bits,
    // while some 20-digit numbers do not.
    if (user == call.query.end() || user->second.empty() || user->second.size() > 19 ||
        user->second.find_first_not_of("0123456789") != std::string::npos) {
        return ErrorReply(400, 100, "Invalid parameter", "user_id");
    }
    if (blob == call.query.end() || blob->second.empty()) {
        return ErrorReply(400, 100, "Invalid parameter", "blob");
    }
    Json::Value signal(Json::objectValue);
    signal["sender_id"] = std::to_string(caller);
    signal["blob"] = blob->second;
    // To the addressed user's device; a user the stand-in does not know has none, so the blob
    // comes back to the sender's own device (one host then sees a signal arrive).
    const uint64_t to = std::stoull(user->second);
    const bool known = FindUser(to) != nullptr || testUsers_->Knows(to);
    QueueNotification(known ? to : caller, "quiven_networking_send_blob", Write(signal));
    return Success();
}

// The answer is a row of tags, not JSON: a UDP port of "3478" becomes "<udp_port>3478</udp_port>".
// Settings left empty get no tag, so with none set the reply is an empty text with status 200.
Reply WebApi::DiscoverTurn() const {
    const Settings::Turn& turn = settings_.turn;
    std::string text;
    auto tag = [&text](const char* key, const std::string& value) {
        if (!value.empty()) text += std::string("<") + key + ">" + value + "</" + key + ">";
    };
    tag("ip", turn.ip);
    tag("ip_6", turn.ip6);
    tag("udp_port", turn.udpPort);
    tag("tcp_port", turn.tcpPort);
    tag("ssl_tcp_port", turn.tlsPort);
    tag("username", turn.username);
    tag("password", turn.password);
    return Reply{200, text};
}

// Needs mutex_ held. The entry stays in the queue until TakeSendable finds a sender set, a device
// for the user and `notBefore` reached.
void WebApi::QueueNotification(uint64_t userId, const std::string& type,
                               const std::string& extraData, Clock::time_point notBefore) {
    Json::Value notification(Json::objectValue);
    notification["type"] = type;
    // Stored as a string even when it holds JSON, so the receiver has to parse it a second time.
    notification["params"]["extra_data"] = extraData;
    notification["params"]["PushNotifID"] = "standin-" + std::to_string(nextNotificationId_++);
    pendingPush_.push_back(Notification{userId, Write(notification), notBefore});
}

// Needs mutex_ held. Moves what can go out now into pairs of device token and envelope, and keeps
// the rest in its old order. The device is looked up here and not when queueing, so a notification
// goes to the user's latest registration.
std::vector<std::pair<std::string, std::string>> WebApi::TakeSendable() {
    std::vector<std::pair<std::string, std::string>> out;
    // Without a sender the queue is left as it is, so nothing counts as sent.
    if (!pushSender_) return out;
    const Clock::time_point now = Clock::now();
    std::vector<Notification> waiting;
    for (Notification& notification : pendingPush_) {
        auto device = pushTokens_.find(notification.userId);
        if (device == pushTokens_.end() || notification.notBefore > now) {
            waiting.push_back(std::move(notification));
            continue;
        }
        // Every device connection is addressed: the service hands out no connection keys here.
        Json::Value envelope(Json::objectValue);
        envelope["ck"] = "0";
        envelope["pn"] = "";
        envelope["zvpushnotif"] = notification.text;
        out.emplace_back(device->second, Write(envelope));
        sentPush_.push_back(notification.text);
    }
    // Must replace the old list, whose waiting entries have been moved from and whose others have
    // been taken.
    pendingPush_ = std::move(waiting);
    return out;
}

// Body of the delivery thread. It holds the lock except while it sends or sleeps.
void WebApi::DeliverLater() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        std::vector<std::pair<std::string, std::string>> sendable = TakeSendable();
        if (!sendable.empty()) {
            lock.unlock();
            Send(std::move(sendable));
            lock.lock();
            // The lock was given up for sending, so stopping_ and the queue may have changed; both
            // are looked at again before any sleep.
            continue;
        }
        // Sleeps until the next held-back notification is due; one that waits for its device
        // goes out with the device's registration.
        const Clock::time_point now = Clock::now();
        // max() means that no wake-up time has been found. With entries held back for another 300
        // and 800 ms, the thread sleeps for 300.
        Clock::time_point next = Clock::time_point::max();
        for (const Notification& notification : pendingPush_) {
            if (notification.notBefore > now) next = std::min(next, notification.notBefore);
        }
        if (next == Clock::time_point::max()) {
            deliverWake_.wait(lock);
        } else {
            deliverWake_.wait_until(lock, next);
        }
    }
}

// Must be called without the lock. The sender is copied under it and called outside it, so a slow
// sender does not block other calls. With no envelopes the sender is not called, so it need not be
// set.
void WebApi::Send(std::vector<std::pair<std::string, std::string>> envelopes) {
    PushSender sender;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sender = pushSender_;
    }
    for (const auto& envelope : envelopes) sender(envelope.first, envelope.second);
}

Reply WebApi::Login(const Call& call) {
    // The client signs in with its application token; any token will do here.
    if (call.bearer.empty()) return InvalidToken();
    std::lock_guard<std::mutex> lock(mutex_);
    // The first user heads the list and so wins if another has the same e-mail address and
    // password.
    std::vector<const TestUser*> users{&settings_.user};
    for (const TestUser& other : settings_.otherUsers) users.push_back(&other);
    const TestUser* user = nullptr;
    for (const TestUser* candidate : users) {
        if (Field(call.form, "email") == candidate->email &&
            Field(call.form, "password") == candidate->password) {
            user = candidate;
            break;
        }
    }
    if (user == nullptr) {
        return ErrorReply(401, 100, "Invalid parameter",
                          "The e-mail address or password you entered is incorrect.");
    }
    std::string token = NewToken("U");
    // Tokens from earlier logins stay valid; each login adds one.
    userTokens_[token] = user->id;
    return TokenReply(token);
}

// Exchanges a user token for an application token that acts for the same user. Only userTokens_ is
// searched, so an application token cannot be exchanged again.
Reply WebApi::AuthenticateApplication(const Call& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto user = userTokens_.find(call.bearer);
    if (user == userTokens_.end()) return InvalidToken();
    const std::string appIdText = Field(call.form, "app_id");
    // 0 marks an unusable id: a missing one, "12x", "0" and a number of more than 19 digits all
    // end in the same error.
    uint64_t appId = 0;
    if (!appIdText.empty() && appIdText.find_first_not_of("0123456789") == std::string::npos &&
        appIdText.size() <= 19) {
        appId = std::stoull(appIdText);
    }
    if (appId == 0) {
        return ErrorReply(400, 100, "Invalid parameter: app_id", "");
    }
    std::string token = NewToken("A");
    appTokens_[token] = AppToken{appId, user->second};
    return TokenReply(token);
}

Reply WebApi::Me(const Call& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Relies on no configured user having the id 0, which is what UserOf returns for an unknown
    // token.
    const TestUser* found = FindUser(UserOf(call.bearer));
    if (found == nullptr) return InvalidToken();
    const TestUser& user = *found;
    const bool first = user.id == settings_.user.id;

    // The id is part of every answer, and the set drops repeated names. "fields=alias,alias,foo"
    // gives id and alias, since unknown names add nothing; an empty "fields" gives the id alone.
    std::set<std::string> wanted{"id"};
    auto fields = call.query.find("fields");
    if (fields == call.query.end()) {
        wanted.insert("alias");
    } else {
        std::stringstream list(fields->second);
        std::string name;
        while (std::getline(list, name, ',')) {
            if (!name.empty()) wanted.insert(name);
        }
    }

    Json::Value body(Json::objectValue);
    for (const std::string& name : wanted) {
        if (name == "id") {
            body["id"] = std::to_string(user.id);
        } else if (name == "alias") {
            body["alias"] = user.alias;
        } else if (name == "presence_status") {
            // Only the first user's status follows the heartbeats; the others are always shown as
            // online.
            body["presence_status"] = online_ || !first ? "ONLINE" : "OFFLINE";
        } else if (name == "presence_destination_api_name" || name == "presence_deeplink_message") {
            // The field names differ from the document's keys: "presence_destination_api_name" is
            // read from "api_name". Other users have no document and get "".
            body[name] = first ? PresenceMember(richPresence_, name == "presence_deeplink_message"
                                                                   ? "deeplink_message_override"
                                                                   : "api_name")
                               : "";
        } else if (name == "presence" || name == "profile_url" || name == "profile_url_small") {
            body[name] = "";
        } else if (name == "current_room") {
            // The member is present with the value null instead of being left out.
            body["current_room"] = Json::Value(Json::nullValue);
        }
    }
    return Reply{200, Write(body)};
}

Reply WebApi::Heartbeat(const Call& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t caller = UserOf(call.bearer);
    if (caller == 0) return InvalidToken();
    ++heartbeats_;
    // Presence and rich presence are the first user's; the others' heartbeats only count.
    if (caller == settings_.user.id) online_ = Field(call.form, "current_status") == "ONLINE";
    // A heartbeat without the field keeps the last rich presence, while an empty value clears it.
    if (caller == settings_.user.id && call.form.count("rich_presence_options") != 0) {
        richPresence_ = Field(call.form, "rich_presence_options");
        // The world gets the two parsed members, while Me parses richPresence_ on each call. Both
        // are updated under one lock, so they agree.
        social_->SetSelfPresence(PresenceMember(richPresence_, "api_name"),
                                 PresenceMember(richPresence_, "deeplink_message_override"));
    }
    Json::Value body(Json::objectValue);
    body["seconds_until_next_call_due"] = settings_.heartbeatIntervalSeconds;
    return Reply{200, Write(body)};
}

}  // namespace WebApiStandin
