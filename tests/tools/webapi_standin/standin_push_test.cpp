// The stand-in's push side, on its answering logic: a registered device gets the registration
// confirmed and, for every invitation the user sends, an invitation back from the invited user;
// notifications wait for a device to register. Two signed-in users waiting in one pool are
// matched, and each device hears of the match a moment after the enqueue was answered.

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "models/p2psignalblob.h"
#include "networking/turnallocationrequest.h"
#include "push/zvnsclient.h"
#include "webapi.h"

namespace {

// One push as the sender callback received it: the device token it was addressed to and the
// notification taken out of its envelope. The notification's `params.extra_data` is itself JSON
// text inside a string, so the tests run it through Parse a second time to reach fields such as
// `room_id`.
struct Sent {
    std::string token;
    Json::Value notification;
};

// Builds a call for WebApi::Handle directly, with no HTTP server in between. Parameters go into
// `query`, not `form`, and the method is POST, so a caller that needs a GET or a body field
// changes the returned call. The bearer "user-token" equals `settings.userToken` in the first two
// tests; the tests with several users replace it on each call.
WebApiStandin::Call Post(const std::string& path, std::map<std::string, std::string> query) {
    WebApiStandin::Call call;
    call.method = "POST";
    call.path = "/v1.20/" + path;
    call.query = std::move(query);
    call.bearer = "user-token";
    call.baseUrl = "https://127.0.0.1:1";
    return call;
}

// The result of parse() is not looked at: a body that is not the expected JSON shows up later,
// when a missing member reads as null and its asString() gives "". The ASSERT_FALSE(...empty())
// checks on ids and tokens rely on that.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

TEST(WebApiStandinPush, ConfirmsRegistrationsAndSendsInvitationsBack) {
    WebApiStandin::Settings settings;
    settings.user = {1000000000000001ULL, "demo_user", "demo@example.test", "pw"};
    settings.userToken = "user-token";
    WebApiStandin::WebApi api(settings);
    std::vector<Sent> sent;
    api.SetPushSender([&sent](const std::string& token, const std::string& envelopeText) {
        QVN::ZVNS::Envelope envelope;
        // ASSERT_TRUE leaves only this lambda, not the test: a bad envelope is recorded as a
        // failure and never reaches `sent`, so the size checks fail as well. The same holds for
        // the senders in the other tests.
        ASSERT_TRUE(QVN::ZVNS::ParseEnvelope(envelopeText, envelope)) << envelopeText;
        sent.push_back({token, Parse(envelope.notification)});
    });

    // An invitation before any device registered waits for one.
    auto room = Parse(api.Handle(Post("room_private_create_and_join",
                                      {{"join_policy", "INVITED_USERS"}, {"max_users", "4"}}))
                          .body);
    const std::string roomId = room["viewer_room"]["id"].asString();
    ASSERT_FALSE(roomId.empty());
    // The list supplies both halves of the round trip: the token to invite with, and the id that
    // must come back as the sender of the returned invitation.
    WebApiStandin::Call friends = Post("me/invitable_users", {{"fields", "id,token"}});
    friends.method = "GET";
    auto list = Parse(api.Handle(friends).body);
    ASSERT_GT(list["data"].size(), 0u);
    const std::string friendId = list["data"][0]["id"].asString();
    const std::string token = list["data"][0]["token"].asString();
    // The invitation is accepted although there is no device to deliver to; `sent` staying empty
    // shows that it is held back rather than failed.
    EXPECT_EQ(api.Handle(Post("room_invite", {{"room_id", roomId}, {"token", token}})).status, 200);
    EXPECT_TRUE(sent.empty());

    // With no parameters the registration is refused. The token is the one it cannot do without:
    // later tests register with a token alone and get 200.
    EXPECT_EQ(api.Handle(Post("push_token_register", {})).status, 400);
    auto reply = api.Handle(
        Post("push_token_register", {{"os_version", "5.0"}, {"device_id", ""}, {"token", "T-1"}}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"success":true})");
    // One registration gives two pushes in a fixed order: first the invitation that was waiting,
    // then the confirmation. The indexes below depend on that order.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].token, "T-1");
    EXPECT_EQ(sent[0].notification["type"].asString(), "quiven_room_invite");
    EXPECT_EQ(sent[1].notification["type"].asString(), "quiven_push_token_registration");
    const Json::Value invite = Parse(sent[0].notification["params"]["extra_data"].asString());
    EXPECT_EQ(invite["room_id"].asString(), roomId);
    // The direction is reversed: the signed-in user invited the friend, and the invitation that
    // comes back names the friend as sender, for the same room.
    EXPECT_EQ(invite["sender_id"].asString(), friendId);
    EXPECT_TRUE(sent[0].notification["params"]["PushNotifID"].isString());

    // Once a device is there, an invitation goes out at once.
    EXPECT_EQ(api.Handle(Post("room_invite", {{"room_id", roomId}, {"token", token}})).status, 200);
    // `sent` is not cleared in this test, so the counts add up: 2 from the registration plus 1 for
    // this invitation. The refused calls below must leave it at 3.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].notification["type"].asString(), "quiven_room_invite");
    // A refused call sends nothing; nor does any call with an unknown token.
    EXPECT_NE(api.Handle(Post("room_invite", {{"room_id", roomId}, {"token", "INVITE-1"}})).status,
              200);
    WebApiStandin::Call stranger =
        Post("push_token_register", {{"token", "T-2"}, {"device_id", ""}});
    stranger.bearer = "unknown";
    EXPECT_EQ(api.Handle(stranger).status, 401);
    EXPECT_EQ(sent.size(), 3u);
}

TEST(WebApiStandinPush, SignalBlobsGoOutAsNotificationsAndTheTurnRelayComesFromSettings) {
    WebApiStandin::Settings settings;
    settings.user = {1000000000000001ULL, "demo_user", "demo@example.test", "pw"};
    settings.userToken = "user-token";
    // Only the TLS port and the credentials are set here; the plain port 3478 expected in the
    // first URL below is not configured by this test.
    settings.turn.tlsPort = "5349";
    settings.turn.username = "relay";
    settings.turn.password = "relaypass";
    WebApiStandin::WebApi api(settings);
    std::vector<Sent> sent;
    api.SetPushSender([&sent](const std::string& token, const std::string& envelopeText) {
        QVN::ZVNS::Envelope envelope;
        ASSERT_TRUE(QVN::ZVNS::ParseEnvelope(envelopeText, envelope)) << envelopeText;
        sent.push_back({token, Parse(envelope.notification)});
    });
    ASSERT_EQ(api.Handle(Post("push_token_register", {{"token", "T-1"}, {"device_id", ""}})).status,
              200);
    // Drops the confirmation that the registration just pushed, so that the counts below cover
    // signal blobs only.
    sent.clear();

    // Three refusals, each with one fault: no `user_id`, a `user_id` that is not a number, and no
    // `blob`. None of them may push anything.
    EXPECT_EQ(api.Handle(Post("networking_send_blob", {{"blob", "{}"}})).status, 400);
    EXPECT_EQ(api.Handle(Post("networking_send_blob", {{"user_id", "x1"}, {"blob", "{}"}})).status,
              400);
    EXPECT_EQ(api.Handle(Post("networking_send_blob", {{"user_id", "7"}})).status, 400);
    EXPECT_TRUE(sent.empty());
    // The blob is JSON text with quotes of its own, and it travels as a string inside
    // `extra_data`, which is a string again. Comparing it whole at the end shows that both layers
    // of escaping are undone exactly.
    const std::string blob = R"({"message_type":3,"connection_epoch":1,"connection_seq":0})";
    EXPECT_EQ(api.Handle(Post("networking_send_blob", {{"user_id", "7"}, {"blob", blob}})).status,
              200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].notification["type"].asString(), "quiven_networking_send_blob");
    // What the push handler reads of it.
    QVN::Platform::P2PSignalBlob signal;
    ASSERT_TRUE(signal.deserialize(Parse(sent[0].notification["params"]["extra_data"].asString())));
    // The sender is the user whose token made the call, not the addressee 7 from the query.
    EXPECT_EQ(signal.sender_id_, 1000000000000001ULL);
    EXPECT_EQ(signal.blob_, blob);

    auto turn = api.Handle(Post("networking_discover_turn", {}));
    EXPECT_EQ(turn.status, 200);
    std::vector<std::string> urls;
    for (const auto& server : QVN::Platform::ParseTurnReply(turn.body)) {
        urls.push_back(server.url);
        EXPECT_EQ(server.username, "relay");
        EXPECT_EQ(server.password, "relaypass");
    }
    // The order counts, since vectors are compared: UDP first, then TLS over TCP. This check also
    // catches an empty reply, for which the loop above would run no credential checks at all.
    EXPECT_EQ(urls, (std::vector<std::string>{"turn:127.0.0.1:3478?transport=udp",
                                              "turns:127.0.0.1:5349?transport=tcp"}));
    WebApiStandin::Call stranger = Post("networking_discover_turn", {});
    stranger.bearer = "unknown";
    EXPECT_EQ(api.Handle(stranger).status, 401);
}

TEST(WebApiStandinPush, MatchesTwoSignedInUsersInOnePool) {
    WebApiStandin::Settings settings;
    settings.user = {1000000000000001ULL, "demo_user", "demo@example.test", "pw"};
    settings.otherUsers.push_back({1000000000001001ULL, "demo_user_2", "two@example.test", "pw2"});
    WebApiStandin::WebApi api(settings);
    // Match notifications arrive while the test thread sleeps between polls, so the sender runs on
    // another thread and `sent` needs the lock. The tests without a mutex read `sent` right after
    // Handle returns.
    std::mutex mutex;
    std::vector<Sent> sent;
    api.SetPushSender([&](const std::string& token, const std::string& envelopeText) {
        QVN::ZVNS::Envelope envelope;
        ASSERT_TRUE(QVN::ZVNS::ParseEnvelope(envelopeText, envelope)) << envelopeText;
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back({token, Parse(envelope.notification)});
    });

    // Each user signs in with its own password and registers its own device.
    auto signIn = [&](const std::string& email, const std::string& password) {
        WebApiStandin::Call login;
        login.method = "POST";
        // The login path has no versioned root and its credentials belong in the form, so Post
        // cannot build this call.
        login.path = "/login";
        login.bearer = "app";
        login.form = {{"email", email}, {"password", password}};
        const WebApiStandin::Reply reply = api.Handle(login);
        // Any status but 200 becomes an empty token, which is what the wrong-password check below
        // compares with.
        return reply.status == 200 ? Parse(reply.body)["access_token"].asString() : "";
    };
    EXPECT_EQ(signIn("two@example.test", "pw"), "");  // the other user's password
    const std::string one = signIn("demo@example.test", "pw");
    const std::string two = signIn("two@example.test", "pw2");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    // Takes the call by value and returns the changed copy, so a call can be built and given its
    // user in one expression.
    auto as = [](WebApiStandin::Call call, const std::string& bearer) {
        call.bearer = bearer;
        return call;
    };
    WebApiStandin::Call me = as(Post("me", {}), two);
    me.method = "GET";
    EXPECT_EQ(Parse(api.Handle(me).body)["id"].asString(), "1000000000001001");
    // Both devices must be registered before the match so that each has somewhere to be delivered.
    // The confirmations land in `sent` too, which is why the loops below filter by type.
    ASSERT_EQ(api.Handle(as(Post("push_token_register", {{"token", "T-one"}}), one)).status, 200);
    ASSERT_EQ(api.Handle(as(Post("push_token_register", {{"token", "T-two"}}), two)).status, 200);

    // The simulated players of "crowded" are no match; a browse is none either.
    auto enqueue = [&](const std::string& bearer, const std::string& pool, bool browse) {
        const WebApiStandin::Reply reply = api.Handle(as(
            Post("matchmaking_enqueue_party", {{"pool", pool}, {"is_browse", browse ? "1" : "0"}}),
            bearer));
        EXPECT_EQ(reply.status, 200);
        return Parse(reply.body)["trace_id"].asString();
    };
    enqueue(one, "crowded", false);
    // If this browse counted as waiting, the next enqueue of `one` would pair with it, and T-two
    // would not receive `traceTwo`.
    enqueue(two, "duel", true);
    const std::string traceOne = enqueue(one, "duel", false);
    const std::string traceTwo = enqueue(two, "duel", false);
    ASSERT_NE(traceOne, traceTwo);

    // The match goes out after the answers, to each device with its own trace id.
    std::vector<Sent> matches;
    // Polls for at least 3 seconds in total (300 rounds of 10 ms) and stops early once both
    // matches are there. The sleep comes before the lock, so the sender can get in, and `matches`
    // is rebuilt each round because `sent` keeps its earlier entries.
    for (int i = 0; i < 300 && matches.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(mutex);
        matches.clear();
        for (const Sent& s : sent) {
            if (s.notification["type"].asString() == "quiven_matchmaking_matchmade") {
                matches.push_back(s);
            }
        }
    }
    ASSERT_EQ(matches.size(), 2u);
    // Keyed by device token, so the two deliveries may come in either order. Two pushes to the
    // same device would collapse into one entry and fail the count checks.
    std::map<std::string, Json::Value> byToken;
    for (const Sent& s : matches) {
        byToken[s.token] = Parse(s.notification["params"]["extra_data"].asString());
    }
    ASSERT_EQ(byToken.count("T-one"), 1u);
    ASSERT_EQ(byToken.count("T-two"), 1u);
    EXPECT_EQ(byToken["T-one"]["trace_id"].asString(), traceOne);
    EXPECT_EQ(byToken["T-two"]["trace_id"].asString(), traceTwo);
    for (auto& kv : byToken) {
        const Json::Value& room = kv.second["matchmade_room"];
        EXPECT_EQ(room["pool_key"].asString(), "duel");
        EXPECT_EQ(room["joinability"].asString(), "ARE_IN");
        ASSERT_EQ(room["users"]["data"].size(), 2u);
        EXPECT_EQ(room["users"]["data"][0]["id"].asString(), "1000000000000001");
        EXPECT_EQ(room["users"]["data"][1]["id"].asString(), "1000000000001001");
        // Both devices must be told of the same room. The count checks above guarantee that
        // "T-one" exists, so operator[] inserts nothing while the map is being iterated.
        EXPECT_EQ(room["id"], byToken["T-one"]["matchmade_room"]["id"]);
    }
    // Both left the pool: enqueuing again waits for a new partner.
    enqueue(one, "duel", false);
    // Gives an unwanted match time to arrive. The total must stay at the 2 notifications of the
    // first match, as `one` is now alone in the pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::lock_guard<std::mutex> lock(mutex);
    size_t total = 0;
    for (const Sent& s : sent) {
        total += s.notification["type"].asString() == "quiven_matchmaking_matchmade" ? 1 : 0;
    }
    EXPECT_EQ(total, 2u);
}

}  // namespace

namespace {

// Test users: made with a test application's token and a password in the body, each signed in
// with its own token, each registering a device of its own; an invitation from one test user to
// another reaches the invited user's device only.
TEST(WebApiStandinTestUsers, CreationRulesAndInvitationsBetweenUsers) {
    WebApiStandin::Settings settings;
    settings.user = {1000000000000001ULL, "demo_user", "demo@example.test", "pw"};
    settings.testAppTokens = {"QVN|77|"};
    WebApiStandin::WebApi api(settings);
    std::vector<Sent> sent;
    api.SetPushSender([&sent](const std::string& token, const std::string& envelopeText) {
        QVN::ZVNS::Envelope envelope;
        ASSERT_TRUE(QVN::ZVNS::ParseEnvelope(envelopeText, envelope)) << envelopeText;
        sent.push_back({token, Parse(envelope.notification)});
    });
    // Query and form are separate parameters because the rules checked below depend on where the
    // password travels.
    auto create = [&api](const std::string& bearer, std::map<std::string, std::string> query,
                         std::map<std::string, std::string> form) {
        WebApiStandin::Call call = Post("client_sdk_test_user_make_friends", std::move(query));
        call.bearer = bearer;
        call.form = std::move(form);
        return api.Handle(call);
    };
    const std::map<std::string, std::string> one{{"count", "1"}};
    // Each refusal departs from the accepted call further down in one respect: an unlisted
    // application token (401), then no password, a password in the query as well, and upper-case
    // letters (400 each).
    EXPECT_EQ(create("QVN|78|", one, {{"password", "abcdefghij"}}).status, 401);
    EXPECT_EQ(create("QVN|77|", one, {}).status, 400);
    EXPECT_EQ(create("QVN|77|", {{"count", "1"}, {"password", "abcdefghij"}},
                     {{"password", "abcdefghij"}})
                  .status,
              400)
        << "a password in the URL is refused";
    EXPECT_EQ(create("QVN|77|", one, {{"password", "ABCDEFGHIJ"}}).status, 400);
    WebApiStandin::Reply made = create("QVN|77|", one, {{"password", "abcdefghij"}});
    ASSERT_EQ(made.status, 200) << made.body;
    const Json::Value user = Parse(made.body);
    const std::string aToken = user["access_token"].asString();
    const std::string bToken = user["friend_access_token"].asString();
    ASSERT_FALSE(aToken.empty());
    ASSERT_FALSE(bToken.empty());
    EXPECT_FALSE(user["user_alias"].asString().empty());

    auto as = [&api](const std::string& token, WebApiStandin::Call call) {
        call.bearer = token;
        return api.Handle(call);
    };
    WebApiStandin::Call me = Post("me", {{"fields", "id,alias"}});
    me.method = "GET";
    EXPECT_EQ(Parse(as(aToken, me).body)["id"].asString(), user["user_id"].asString());
    // The friend's id is not taken from the creation reply but asked for with the friend's own
    // token, which also shows that this token signs in a different user.
    const std::string bId = Parse(as(bToken, me).body)["id"].asString();
    EXPECT_NE(bId, user["user_id"].asString());

    ASSERT_EQ(as(aToken, Post("push_token_register", {{"token", "T-A"}})).status, 200);
    ASSERT_EQ(as(bToken, Post("push_token_register", {{"token", "T-B"}})).status, 200);
    // These two are the registration confirmations, one per device, so the invitation lands at
    // index 2 and the signal blob at index 3.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].token, "T-A");
    EXPECT_EQ(sent[1].token, "T-B");

    auto room = Parse(as(aToken, Post("room_private_create_and_join",
                                      {{"join_policy", "INVITED_USERS"}, {"max_users", "4"}}))
                          .body);
    const std::string roomId = room["viewer_room"]["id"].asString();
    ASSERT_EQ(
        as(aToken, Post("room_invite", {{"room_id", roomId}, {"token", "INVITE-" + bId}})).status,
        200);
    // Exactly one push is added: unlike the invitation in the first test, this one is delivered to
    // the invited user and nothing comes back to T-A.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].token, "T-B") << "only the invited user's device";
    EXPECT_EQ(sent[2].notification["type"].asString(), "quiven_room_invite");
    const Json::Value invite = Parse(sent[2].notification["params"]["extra_data"].asString());
    EXPECT_EQ(invite["sender_id"].asString(), user["user_id"].asString());
    EXPECT_EQ(invite["room_id"].asString(), roomId);

    // A signal blob between the two test users reaches the addressee's device only.
    ASSERT_EQ(as(aToken, Post("networking_send_blob", {{"user_id", bId}, {"blob", "c2ln"}})).status,
              200);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].token, "T-B");
    EXPECT_EQ(sent[3].notification["type"].asString(), "quiven_networking_send_blob");
    const Json::Value signal = Parse(sent[3].notification["params"]["extra_data"].asString());
    EXPECT_EQ(signal["sender_id"].asString(), user["user_id"].asString());
    EXPECT_EQ(signal["blob"].asString(), "c2ln");
    // An id too long for 64 bits is refused, not thrown on.
    EXPECT_EQ(as(aToken, Post("networking_send_blob",
                              {{"user_id", "123456789012345678901234"}, {"blob", "c2ln"}}))
                  .status,
              400);
}

}  // namespace
