// The stand-in's push side, on its answering logic: a registered device gets the registration
// confirmed and, for every invitation the user sends, an invitation back from the invited user;
// notifications wait for a device to register.

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "push/zvnsclient.h"
#include "webapi.h"

namespace {

struct Sent {
    std::string token;
    Json::Value notification;
};

WebApiStandin::Call Post(const std::string& path, std::map<std::string, std::string> query) {
    WebApiStandin::Call call;
    call.method = "POST";
    call.path = "/v1.20/" + path;
    call.query = std::move(query);
    call.bearer = "user-token";
    call.baseUrl = "https://127.0.0.1:1";
    return call;
}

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
        ASSERT_TRUE(QVN::ZVNS::ParseEnvelope(envelopeText, envelope)) << envelopeText;
        sent.push_back({token, Parse(envelope.notification)});
    });

    // An invitation before any device registered waits for one.
    auto room = Parse(api.Handle(Post("room_private_create_and_join",
                                      {{"join_policy", "INVITED_USERS"}, {"max_users", "4"}}))
                          .body);
    const std::string roomId = room["viewer_room"]["id"].asString();
    ASSERT_FALSE(roomId.empty());
    WebApiStandin::Call friends = Post("me/invitable_users", {{"fields", "id,token"}});
    friends.method = "GET";
    auto list = Parse(api.Handle(friends).body);
    ASSERT_GT(list["data"].size(), 0u);
    const std::string friendId = list["data"][0]["id"].asString();
    const std::string token = list["data"][0]["token"].asString();
    EXPECT_EQ(api.Handle(Post("room_invite", {{"room_id", roomId}, {"token", token}})).status, 200);
    EXPECT_TRUE(sent.empty());

    EXPECT_EQ(api.Handle(Post("push_token_register", {})).status, 400);
    auto reply = api.Handle(
        Post("push_token_register", {{"os_version", "5.0"}, {"device_id", ""}, {"token", "T-1"}}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"success":true})");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].token, "T-1");
    EXPECT_EQ(sent[0].notification["type"].asString(), "quiven_room_invite");
    EXPECT_EQ(sent[1].notification["type"].asString(), "quiven_push_token_registration");
    const Json::Value invite = Parse(sent[0].notification["params"]["extra_data"].asString());
    EXPECT_EQ(invite["room_id"].asString(), roomId);
    EXPECT_EQ(invite["sender_id"].asString(), friendId);
    EXPECT_TRUE(sent[0].notification["params"]["PushNotifID"].isString());

    // Once a device is there, an invitation goes out at once.
    EXPECT_EQ(api.Handle(Post("room_invite", {{"room_id", roomId}, {"token", token}})).status, 200);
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
    auto create = [&api](const std::string& bearer, std::map<std::string, std::string> query,
                         std::map<std::string, std::string> form) {
        WebApiStandin::Call call = Post("client_sdk_test_user_make_friends", std::move(query));
        call.bearer = bearer;
        call.form = std::move(form);
        return api.Handle(call);
    };
    const std::map<std::string, std::string> one{{"count", "1"}};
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
    const std::string bId = Parse(as(bToken, me).body)["id"].asString();
    EXPECT_NE(bId, user["user_id"].asString());

    ASSERT_EQ(as(aToken, Post("push_token_register", {{"token", "T-A"}})).status, 200);
    ASSERT_EQ(as(bToken, Post("push_token_register", {{"token", "T-B"}})).status, 200);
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
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].token, "T-B") << "only the invited user's device";
    EXPECT_EQ(sent[2].notification["type"].asString(), "quiven_room_invite");
    const Json::Value invite = Parse(sent[2].notification["params"]["extra_data"].asString());
    EXPECT_EQ(invite["sender_id"].asString(), user["user_id"].asString());
    EXPECT_EQ(invite["room_id"].asString(), roomId);
}

}  // namespace
