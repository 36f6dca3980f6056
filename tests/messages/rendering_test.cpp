// The JSON text of each message class for script hosts, compared whole, byte for byte.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/achievement.h"
#include "models/launch.h"
#include "models/livestreaming.h"
#include "models/purchase.h"
#include "models/room.h"
#include "models/systemstate.h"
#include "models/user.h"

using namespace QVN::Platform;

namespace {

// 18446744073709551615, twenty digits. It doesn't fit a signed 64-bit integer or a double exactly,
// so a detour through either type would show in the text.
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
// "é", "日本", and a four-byte character, as UTF-8.
const std::string kUtf8 = "\xc3\xa9\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8e\xae";
// The whole text expected from the room and user array messages, whatever they hold. Like the
// other renderings it is a one-element array ending in a newline.
constexpr const char* kFixedError =
    "[{\"error\":{\"code\":4,\"message\":\"Either the service couldn't be connected to, Tessary "
    "isn't installed, or you're running an incompatible version of Lurn/Tessary\"}}]\n";

// make builds the message when the case runs, and returns the base class so that one list can hold
// every message class. expected is a std::string because several texts are joined with kUtf8.
struct Case {
    const char* name;
    std::function<std::unique_ptr<qvnMessage>()> make;
    std::string expected;
};

// Fills the presence and token fields with a marker text. Since texts are compared whole, a
// rendering that started to include either field would fail.
User MakeUser(qvnID id, std::string alias, std::string url, std::string small) {
    User user;
    user.id_ = id;
    user.alias_ = std::move(alias);
    user.profile_url_ = std::move(url);
    user.profile_url_small_ = std::move(small);
    user.presence_ = "not rendered";
    user.token_ = "not rendered";
    return user;
}

// Builds one linked account. The provider becomes the member name in the rendering, and the other
// two values go into the object below it.
LinkedAccount Account(qvnServiceProvider provider, std::string userId, std::string token) {
    LinkedAccount account;
    account.service_provider_ = provider;
    account.user_id_ = std::move(userId);
    account.access_token_ = std::move(token);
    return account;
}

// Members in the expected texts stand in name order, because the JSON library keeps object members
// sorted, not in the order they are set. Many cases pass qvnMessage_Room_Get whatever the class,
// so the rendering must depend on the message class and not on the type value. The number passed
// last to Create doesn't appear in the text.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"empty payload",
                     [] { return MessageWithEmptyPayload::Create(qvnMessage_Room_Get, 1); },
                     "[{\"data\":null}]\n"});
    cases.push_back(
        {"text with escapes and UTF-8",
         [] {
             return MessageWithString::Create(qvnMessage_User_GetUserProof,
                                              "q\"b\\s/\n\r\t\x01\x1f\x7f" + kUtf8, 2);
         },
         "[{\"data\":{\"value\":\"q\\\"b\\\\s/\\n\\r\\t\\u0001\\u001f\x7f" + kUtf8 + "\"}}]\n"});
    // Empty text still gives an object with a value member. It must not collapse to the null that
    // an empty payload gives.
    cases.push_back({"empty text",
                     [] { return MessageWithString::Create(qvnMessage_User_GetUserProof, "", 2); },
                     "[{\"data\":{\"value\":\"\"}}]\n"});
    cases.push_back(
        {"error: code and message only, under error",
         [] {
             // The 404 and "shown" are set so that their absence from the expected text proves
             // they aren't rendered. The error member takes the place of data.
             return MessageWithError::Create(
                 qvnMessage_User_Get, Error(20005, "Hata \"" + kUtf8 + "\"", 404, "shown"), 3);
         },
         "[{\"error\":{\"code\":20005,\"message\":\"Hata \\\"" + kUtf8 + "\\\"\"}}]\n"});
    // Neither a negative code nor an empty message causes a member to be left out.
    cases.push_back(
        {"error with negative code and empty message",
         [] { return MessageWithError::Create(qvnMessage_User_Get, Error(-1, "", -1, ""), 3); },
         "[{\"error\":{\"code\":-1,\"message\":\"\"}}]\n"});
    // A default room is enough, since the expected text has nothing from the record in it.
    cases.push_back({"room: fixed error although not an error message",
                     [] { return MessageWithRoom::Create(qvnMessage_Room_Get, Room(), 4); },
                     kFixedError});
    cases.push_back(
        {"user array: fixed error",
         [] { return MessageWithUserArray::Create(qvnMessage_Room_Get, UserArray(), 4); },
         kFixedError});
    cases.push_back(
        {"abuse report recording",
         [] {
             AbuseReportRecording r;
             r.recording_uuid_ = "0f8fad5b-d9cb-469f-a165-70867728950e";
             return MessageWithAbuseReportRecording::Create(qvnMessage_Room_Get, r, 5);
         },
         "[{\"data\":{\"recording_uuid\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}}]\n"});
    // The members lose part of their field names: current_version_code_ becomes current_code and
    // current_version_ becomes current_name. The codes are signed, tested with -7 and the largest
    // int32_t, and an empty name is kept as "".
    cases.push_back({"application version",
                     [] {
                         ApplicationVersion r;
                         r.current_version_code_ = -7;
                         r.current_version_ = "1.0 " + kUtf8;
                         r.latest_version_code_ = std::numeric_limits<int32_t>::max();
                         r.latest_version_ = "";
                         return MessageWithApplicationVersion::Create(qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"current_code\":-7,\"current_name\":\"1.0 " + kUtf8 +
                         "\",\"latest_code\":2147483647,\"latest_name\":\"\"}}]\n"});
    // did_cancel_ is left unset, so the expected false also relies on the record's default. The
    // member is written even when false.
    cases.push_back({"block flow",
                     [] {
                         LaunchBlockFlowResult r;
                         r.did_block_ = true;
                         return MessageWithLaunchBlockFlowResult::Create(qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"did_block\":true,\"did_cancel\":false}}]\n"});
    cases.push_back({"friend request flow",
                     [] {
                         LaunchFriendRequestFlowResult r;
                         r.did_cancel_ = true;
                         return MessageWithLaunchFriendRequestFlowResult::Create(
                             qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"did_cancel\":true,\"did_send_request\":false}}]\n"});
    cases.push_back({"report flow: id is a number, also the largest",
                     [] {
                         LaunchReportFlowResult r;
                         // The id is written without quotes and with all its digits, unlike the
                         // user and purchase ids, which are rendered as text.
                         r.user_report_id_ = kMax64;
                         return MessageWithLaunchReportFlowResult::Create(qvnMessage_Room_Get, r,
                                                                          5);
                     },
                     "[{\"data\":{\"did_cancel\":false,\"user_report_id\":18446744073709551615}}]"
                     "\n"});
    // Both flags are set at once: the rendering copies each one and doesn't treat them as
    // exclusive.
    cases.push_back({"unblock flow",
                     [] {
                         LaunchUnblockFlowResult r;
                         r.did_unblock_ = true;
                         r.did_cancel_ = true;
                         return MessageWithLaunchUnblockFlowResult::Create(qvnMessage_Room_Get, r,
                                                                           5);
                     },
                     "[{\"data\":{\"did_cancel\":true,\"did_unblock\":true}}]\n"});
    cases.push_back({"livestreaming application status",
                     [] {
                         LivestreamingApplicationStatus r;
                         r.streaming_enabled_ = true;
                         return MessageWithLivestreamingApplicationStatus::Create(
                             qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"streaming_enabled\":true}}]\n"});
    cases.push_back({"livestreaming start result: the enumeration's number",
                     [] {
                         LivestreamingStartResult r;
                         // The host gets -4, the constant's numeric value, not its name.
                         // Renumbering the enumeration would change this text.
                         r.streaming_result_ = qvnLivestreamingStartStatus_MissingParameters;
                         return MessageWithLivestreamingStartResult::Create(qvnMessage_Room_Get, r,
                                                                            5);
                     },
                     "[{\"data\":{\"streaming_result\":-4}}]\n"});
    // Three members differ from their fields: comments_visible_ is sent as overlays_visible,
    // livestreaming_enabled_ as is_livestreaming_enabled and livestreaming_type_ as type. Hosts
    // read these names, so renaming a field must not rename the member.
    cases.push_back({"livestreaming status: renamed members",
                     [] {
                         LivestreamingStatus r;
                         r.comments_visible_ = true;
                         r.is_paused_ = false;
                         r.livestreaming_enabled_ = true;
                         r.livestreaming_type_ = 3;
                         r.mic_enabled_ = true;
                         return MessageWithLivestreamingStatus::Create(qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"is_livestreaming_enabled\":true,\"is_paused\":false,"
                     "\"mic_enabled\":true,\"overlays_visible\":true,\"type\":3}}]\n"});
    cases.push_back({"livestreaming video stats: views as text",
                     [] {
                         LivestreamingVideoStats r;
                         r.comment_count_ = 12;
                         r.reaction_count_ = -1;
                         // One more than the largest uint64_t. It can come out intact only if the
                         // rendering passes the text on without parsing it as a number.
                         r.total_views_ = "18446744073709551616";
                         return MessageWithLivestreamingVideoStats::Create(qvnMessage_Room_Get, r,
                                                                           5);
                     },
                     "[{\"data\":{\"comment_count\":12,\"reaction_count\":-1,"
                     "\"total_views\":\"18446744073709551616\"}}]\n"});
    // Two fields hold the same number but are rendered differently: the id in quotes, the grant
    // time bare. expiration_time_ is set to 99 and must not appear.
    cases.push_back({"purchase: id as twenty-digit text, grant time as number",
                     [] {
                         Purchase r;
                         r.id_ = kMax64;
                         r.grant_time_ = kMax64;
                         r.expiration_time_ = 99;
                         r.sku_ = "sku-" + kUtf8;
                         return MessageWithPurchase::Create(qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"grant_time\":18446744073709551615,"
                     "\"purchase_id\":\"18446744073709551615\",\"sku\":\"sku-" +
                         kUtf8 + "\"}}]\n"});
    cases.push_back({"system permission",
                     [] {
                         SystemPermission r;
                         r.has_permission_ = true;
                         // Rendered as its number, 3, in the same way as the livestreaming start
                         // status.
                         r.permission_grant_status_ = qvnPermissionGrantStatus_Blocked;
                         return MessageWithSystemPermission::Create(qvnMessage_Room_Get, r, 5);
                     },
                     "[{\"data\":{\"grant_status\":3,\"has_permission\":true}}]\n"});
    cases.push_back({"user: id as text, renamed members",
                     [] {
                         // The alias is sent as quiven_id and the two profile URLs as image_url
                         // and small_image_url. In the URL the backslash is doubled, but & and =
                         // are left alone.
                         return MessageWithUser::Create(
                             qvnMessage_User_Get,
                             MakeUser(kMax64, kUtf8 + "\"x\"", "https://img/a?b=1&c=\\", ""), 6);
                     },
                     "[{\"data\":{\"id\":\"18446744073709551615\",\"image_url\":"
                     "\"https://img/a?b=1&c=\\\\\",\"quiven_id\":\"" +
                         kUtf8 + "\\\"x\\\"\",\"small_image_url\":\"\"}}]\n"});
    // A default user still renders in full: id 0 becomes the text "0" and the empty strings stay
    // empty, with no null.
    cases.push_back({"user with id 0",
                     [] { return MessageWithUser::Create(qvnMessage_User_Get, User(), 6); },
                     "[{\"data\":{\"id\":\"0\",\"image_url\":\"\",\"quiven_id\":\"\","
                     "\"small_image_url\":\"\"}}]\n"});
    // Uses the same type value as the text cases above, but the member is nonce instead of value,
    // because the message class differs.
    cases.push_back({"user proof",
                     [] {
                         UserProof r;
                         r.nonce_ = "n\tonce";
                         return MessageWithUserProof::Create(qvnMessage_User_GetUserProof, r, 7);
                     },
                     "[{\"data\":{\"nonce\":\"n\\tonce\"}}]\n"});
    cases.push_back({"user report id",
                     [] {
                         UserReportID r;
                         r.did_cancel_ = true;
                         // Needs more than 32 bits, so a narrowing conversion on the way would
                         // change the digits.
                         r.user_report_id_ = 1234567890123ULL;
                         return MessageWithUserReportID::Create(qvnMessage_Room_Get, r, 8);
                     },
                     "[{\"data\":{\"did_cancel\":true,\"user_report_id\":1234567890123}}]\n"});
    // An empty list gives null, not an empty object, so a host has to check for null before it
    // looks up a provider.
    cases.push_back({"linked accounts: no accounts give null",
                     [] {
                         return MessageWithLinkedAccountArray::Create(
                             qvnMessage_User_GetLinkedAccounts, LinkedAccountArray(), 9);
                     },
                     "[{\"data\":null}]\n"});
    cases.push_back(
        {"linked accounts: by provider name, the later of one provider wins",
         [] {
             // Four accounts give three members. The second Google account replaces the first as a
             // whole, id and token together. 77 isn't one of the named providers, so it lands
             // under "UNKNOWN"; a second such account would replace it by the same rule.
             LinkedAccountArray accounts;
             accounts.data_.push_back(Account(qvnServiceProvider_Google, "g-1", "tok-g1"));
             accounts.data_.push_back(Account(qvnServiceProvider_Dropbox, "d-1", "tok-d"));
             accounts.data_.push_back(Account(qvnServiceProvider_Google, "g-2", "tok-g2"));
             accounts.data_.push_back(
                 Account(static_cast<qvnServiceProvider>(77), "u-" + kUtf8, ""));
             return MessageWithLinkedAccountArray::Create(qvnMessage_User_GetLinkedAccounts,
                                                          accounts, 9);
         },
         "[{\"data\":{\"DROPBOX\":{\"access_token\":\"tok-d\",\"user_id\":\"d-1\"},"
         "\"GOOGLE\":{\"access_token\":\"tok-g2\",\"user_id\":\"g-2\"},"
         "\"UNKNOWN\":{\"access_token\":\"\",\"user_id\":\"u-" +
             kUtf8 + "\"}}}]\n"});
    return cases;
}

}  // namespace

TEST(Rendering, WholeTextOfEveryClass) {
    for (const Case& c : Cases()) {
        // The message owns the text it returns, so it has to stay alive until the last comparison
        // in this pass.
        std::unique_ptr<qvnMessage> message = c.make();
        const char* text = message->GetStringForJavascript();
        // Building a std::string from null is undefined, so a null must stop the test here.
        ASSERT_NE(text, nullptr) << c.name;
        // Converted to std::string to compare the characters; two plain const char* would be
        // compared by address.
        EXPECT_EQ(std::string(text), c.expected) << c.name;
        // Here the address comparison is intended: the second call must return the same buffer,
        // not an equal text built again.
        EXPECT_EQ(message->GetStringForJavascript(), text)
            << c.name << ": a second call hands out the kept text";
    }
}

TEST(Rendering, ProviderNamesComeFromTheWireNames) {
    // Every provider the enumeration knows, in element order opposite to the name order.
    LinkedAccountArray accounts;
    const qvnServiceProvider providers[] = {
        qvnServiceProvider_RemoteMedia, qvnServiceProvider_Vostramel, qvnServiceProvider_Zentrova};
    for (qvnServiceProvider p : providers) accounts.data_.push_back(Account(p, "u", "t"));
    auto message =
        MessageWithLinkedAccountArray::Create(qvnMessage_User_GetLinkedAccounts, accounts, 1);
    // The expected text is put together from qvnServiceProvider_ToString, so this test checks that
    // the rendering uses those names without restating them.
    std::string expected = "[{\"data\":{";
    const char* sorted[] = {qvnServiceProvider_ToString(qvnServiceProvider_RemoteMedia),
                            qvnServiceProvider_ToString(qvnServiceProvider_Vostramel),
                            qvnServiceProvider_ToString(qvnServiceProvider_Zentrova)};
    // Compares the characters through std::string, as comparing the pointers would sort by
    // address. The result is byte order, the order in which the JSON library writes members.
    std::sort(std::begin(sorted), std::end(sorted),
              [](const char* a, const char* b) { return std::string(a) < std::string(b); });
    // The 3 is the number of entries in sorted; it has to change along with both arrays if a
    // provider is added.
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) expected += ",";
        expected += std::string("\"") + sorted[i] + "\":{\"access_token\":\"t\",\"user_id\":\"u\"}";
    }
    expected += "}}]\n";
    EXPECT_EQ(message->GetStringForJavascript(), expected);
}

TEST(Rendering, TextsStopAtTheirFirstNul) {
    // The host reads texts as C strings; the rendering shows what it would read.
    UserProof proof;
    // The explicit length of 7 counts the NUL in the middle. Without it the constructor would stop
    // at the NUL and the test would never hold the characters after it.
    proof.nonce_ = std::string("abc\0def", 7);
    auto message = MessageWithUserProof::Create(qvnMessage_User_GetUserProof, proof, 1);
    EXPECT_STREQ(message->GetStringForJavascript(), "[{\"data\":{\"nonce\":\"abc\"}}]\n");
}

// Messages made by the message factory render with the same texts: the factory's source sees
// the renderings declared beside the records.
TEST(Rendering, FactoryMadeMessagesUseTheRecordRenderings) {
    // One round trip: reply is the server's JSON, expected is what the host gets after it has been
    // parsed into a record and rendered again.
    struct FactoryCase {
        qvnMessageType type;
        const char* reply;
        const char* expected;
    };
    // The first reply uses the service's member names and the expected text the host's, so alias
    // has to come out as quiven_id. The last reply can't be parsed and gives an error message with
    // code 10. In the accented name each \x escape is followed by a letter that isn't a hex digit,
    // which keeps the escapes apart.
    const FactoryCase cases[] = {
        {qvnMessage_User_Get,
         "{\"id\":\"18446744073709551615\",\"alias\":\"\xc3\xa9l\xc3\xa8ve\","
         "\"profile_url\":\"https://i/1\",\"profile_url_small\":\"https://i/s\"}",
         "[{\"data\":{\"id\":\"18446744073709551615\",\"image_url\":\"https://i/1\","
         "\"quiven_id\":\"\xc3\xa9l\xc3\xa8ve\",\"small_image_url\":\"https://i/s\"}}]\n"},
        {qvnMessage_User_GetUserProof, "{\"nonce\":\"abc\"}", "[{\"data\":{\"nonce\":\"abc\"}}]\n"},
        {qvnMessage_User_Get, "not json",
         "[{\"error\":{\"code\":10,\"message\":\"Server response is not valid JSON.\"}}]\n"},
    };
    for (const FactoryCase& c : cases) {
        std::unique_ptr<qvnMessage> message = DeserializeToMessage(c.type, c.reply, 11, false);
        // Holds for the unparsable reply as well: the failure is returned as a message, not as
        // null.
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message->GetStringForJavascript(), c.expected) << c.reply;
    }
}

namespace {

// A message whose rendering fails on its first run, as when the JSON library refuses a value.
struct FlakyRenderingMessage : qvnMessage {
    FlakyRenderingMessage() : qvnMessage(qvnMessage_User_Get, false, 1) {}
    const char* GetStringForJavascript() override {
        // JavascriptTextOnce runs the builder to fill the object placed under "data" and keeps the
        // finished text for later calls. If the builder throws, nothing may be kept.
        return JavascriptTextOnce("data", [this](Json::Value& out) {
            // The counter goes up before the throw, so the failed run counts and the next one
            // takes the other path.
            if (runs++ == 0) throw std::runtime_error("refused");
            out["value"] = "second run";
        });
    }
    // Counts runs of the builder, not calls of GetStringForJavascript; the difference shows
    // whether the kept text was used.
    int runs = 0;
};

}  // namespace

TEST(Rendering, FailedBuildIsRetriedOnTheNextCall) {
    FlakyRenderingMessage message;
    // The exception must reach the caller and leave the message usable.
    EXPECT_THROW(message.GetStringForJavascript(), std::runtime_error);
    EXPECT_STREQ(message.GetStringForJavascript(), "[{\"data\":{\"value\":\"second run\"}}]\n");
    // Served from the kept text. Three calls therefore make two runs: one that failed and one that
    // succeeded.
    EXPECT_STREQ(message.GetStringForJavascript(), "[{\"data\":{\"value\":\"second run\"}}]\n");
    EXPECT_EQ(message.runs, 2);
}
