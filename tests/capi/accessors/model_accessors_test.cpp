// The model accessors on real messages: records built by the message factory from reply texts
// (or, for the records the library builds itself, by their message classes), read through the
// public exports. Each field gets a value of its own so that a swapped member shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "accessorlines.h"
#include "capi/handles.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/cloudstoragedata.h"
#include "models/httptransferupdate.h"
#include "models/matchmakingbrowseresult.h"
#include "qvn_Platform.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

using Lines = std::vector<std::string>;

// Builds a message from a reply text, and on an error reply prints that text so the broken sample
// can be found. It reports through EXPECT and still returns the message. It suits successful
// replies only; the error test calls DeserializeToMessage itself.
std::unique_ptr<qvnMessage> Parse(qvnMessageType type, const std::string& json) {
    std::unique_ptr<qvnMessage> message = DeserializeToMessage(type, json.c_str(), 7, false);
    EXPECT_FALSE(message->IsError()) << json;
    return message;
}

// The record behind a handle, to compare addresses with.
template <class H>
const HandleModel<H>& Record(H handle) {
    // FromHandle gives a pointer to the record, and this dereferences it without a check, so
    // callers must pass a handle that is not null. Returning a reference keeps the address intact
    // for the identity checks.
    return *FromHandle(handle);
}

// Makes a public handle for a record that no export hands out. H is named by the caller and R is
// deduced. The parameter is a reference, so the handle carries the address of the caller's record,
// which must outlive it; a temporary may be used only within the same expression.
template <class H, class R>
H HandleOf(const R& record) {
    return ToHandle<H>(&record);
}

// A user object to be spliced into larger replies, which is why those replies are assembled as
// std::string.
const char* kUser = R"({"id": "5", "alias": "ann"})";

}  // namespace

// Covers a list with a next link, a list without one, and a single update record. One capture
// serves both lists and is cleared between them.
TEST(ModelAccessors, AchievementDefinitionsAndProgress) {
    // The first target is the largest unsigned 64-bit number, sent as text. The second entry has a
    // type name that matches no enumerator; it must still be kept as an element instead of
    // spoiling the list.
    auto definitions = Parse(qvnMessage_Achievements_GetAllDefinitions, R"({"data": [
        {"achievement_type": "BITFIELD", "api_name": "bits", "bitfield_length": 12,
         "target": "18446744073709551615"},
        {"achievement_type": "SPARKLY", "api_name": "odd", "bitfield_length": 0, "target": "3"}],
        "paging": {"next": "https://example.test/defs?after=2"}})");
    auto list = qvn_Message_GetAchievementDefinitionArray(definitions.get());
    ASSERT_NE(list, nullptr);
    // Created after parsing, so whatever the factory may log about the odd type name does not
    // count against the accessors.
    LogCapture log;
    EXPECT_EQ(qvn_AchievementDefinitionArray_GetSize(list), 2u);
    EXPECT_STREQ(qvn_AchievementDefinitionArray_GetNextUrl(list),
                 "https://example.test/defs?after=2");
    EXPECT_TRUE(qvn_AchievementDefinitionArray_HasNextPage(list));
    auto bits = qvn_AchievementDefinitionArray_GetElement(list, 0);
    EXPECT_STREQ(qvn_AchievementDefinition_GetName(bits), "bits");
    EXPECT_EQ(qvn_AchievementDefinition_GetType(bits), qvnAchievementType_Bitfield);
    EXPECT_EQ(qvn_AchievementDefinition_GetBitfieldLength(bits), 12u);
    // UINT64_MAX comes through exactly. A detour through a signed 64-bit integer or a double would
    // have changed it.
    EXPECT_EQ(qvn_AchievementDefinition_GetTarget(bits), UINT64_MAX);
    auto odd = qvn_AchievementDefinitionArray_GetElement(list, 1);
    // An unrecognised type name reads as the unknown value, while the entry's other fields remain
    // usable.
    EXPECT_EQ(qvn_AchievementDefinition_GetType(odd), qvnAchievementType_Unknown);
    EXPECT_EQ(qvn_AchievementDefinition_GetTarget(odd), 3u);
    EXPECT_TRUE(log.Lines().empty());
    // With two elements, index 2 is the first invalid one. It gives null and adds one line, and
    // the list itself stays usable.
    EXPECT_EQ(qvn_AchievementDefinitionArray_GetElement(list, 2), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_AchievementDefinitionArray_GetElement")});

    auto progress = Parse(qvnMessage_Achievements_GetAllProgress, R"({"data": [
        {"bitfield_progress": "1010", "count_progress": "42", "is_unlocked": true,
         "definition": {"api_name": "bits"}, "unlock_time": 1700000000123},
        {"count_progress": "0", "is_unlocked": false, "definition": {"api_name": "plain"},
         "unlock_time": 0}]})");
    auto entries = qvn_Message_GetAchievementProgressArray(progress.get());
    // Drops the out-of-range line from the first list, along with anything parsing the second
    // reply may have logged.
    log.Clear();
    EXPECT_EQ(qvn_AchievementProgressArray_GetSize(entries), 2u);
    EXPECT_STREQ(qvn_AchievementProgressArray_GetNextUrl(entries), "");
    EXPECT_FALSE(qvn_AchievementProgressArray_HasNextPage(entries));
    auto first = qvn_AchievementProgressArray_GetElement(entries, 0);
    EXPECT_STREQ(qvn_AchievementProgress_GetName(first), "bits");
    EXPECT_STREQ(qvn_AchievementProgress_GetBitfield(first), "1010");
    EXPECT_EQ(qvn_AchievementProgress_GetCount(first), 42u);
    EXPECT_TRUE(qvn_AchievementProgress_GetIsUnlocked(first));
    // The time keeps the digits of the reply, 1700000000123, with no scaling.
    EXPECT_EQ(qvn_AchievementProgress_GetUnlockTime(first), 1700000000123u);
    auto second = qvn_AchievementProgressArray_GetElement(entries, 1);
    EXPECT_STREQ(qvn_AchievementProgress_GetName(second), "plain");
    EXPECT_STREQ(qvn_AchievementProgress_GetBitfield(second), "") << "absent text reads as empty";
    EXPECT_FALSE(qvn_AchievementProgress_GetIsUnlocked(second));
    // The largest possible index guards against a wrapping bound check: SIZE_MAX + 1 is 0, so a
    // test written as index + 1 <= size would accept it and read outside the array.
    EXPECT_EQ(qvn_AchievementProgressArray_GetElement(entries, SIZE_MAX), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_AchievementProgressArray_GetElement")});

    auto update = Parse(qvnMessage_Achievements_Unlock, R"({"just_unlocked": true,
                                                            "api_name": "bits"})");
    auto u = qvn_Message_GetAchievementUpdate(update.get());
    EXPECT_TRUE(qvn_AchievementUpdate_GetJustUnlocked(u));
    EXPECT_STREQ(qvn_AchievementUpdate_GetName(u), "bits");
}

// Works through a page with links in both directions, binary extra data and extreme scores, then a
// page with no entries or links, and ends with two small records.
TEST(ModelAccessors, LeaderboardEntriesPagesAndExtraData) {
    // The first entry has extra data and the lowest signed 64-bit score; the second has no extra
    // data. The explicit std::string is needed because two character pointers cannot be joined
    // with +.
    auto message = Parse(qvnMessage_Leaderboard_GetEntries, std::string(R"({"data": [
        {"extra_data_base64": "AEEA/w==", "rank": 1, "score": "-9223372036854775808",
         "timestamp": 1600000000, "user": )") + kUser + R"(},
        {"rank": 2, "score": "77", "timestamp": 1600000001, "user": {"id": "6", "alias": "bob"}}],
        "paging": {"next": "https://example.test/next", "previous": "https://example.test/prev"},
        "summary": {"total_count": 1000}})");
    auto list = qvn_Message_GetLeaderboardEntryArray(message.get());
    LogCapture log;
    EXPECT_EQ(qvn_LeaderboardEntryArray_GetSize(list), 2u);
    EXPECT_EQ(qvn_LeaderboardEntryArray_GetTotalCount(list), 1000u);
    EXPECT_STREQ(qvn_LeaderboardEntryArray_GetNextUrl(list), "https://example.test/next");
    EXPECT_STREQ(qvn_LeaderboardEntryArray_GetPreviousUrl(list), "https://example.test/prev");
    EXPECT_TRUE(qvn_LeaderboardEntryArray_HasNextPage(list));
    EXPECT_TRUE(qvn_LeaderboardEntryArray_HasPreviousPage(list));

    auto first = qvn_LeaderboardEntryArray_GetElement(list, 0);
    EXPECT_EQ(qvn_LeaderboardEntry_GetRank(first), 1);
    // INT64_MIN has no positive counterpart, so a parser that read the digits first and negated
    // afterwards would overflow on it.
    EXPECT_EQ(qvn_LeaderboardEntry_GetScore(first), INT64_MIN);
    EXPECT_EQ(qvn_LeaderboardEntry_GetTimestamp(first), 1600000000u);
    // Extra data with zero bytes inside comes back whole.
    ASSERT_EQ(qvn_LeaderboardEntry_GetExtraDataLength(first), 4u);
    // The decoded form of the first entry's extra data: four bytes, with zeros at positions 0 and
    // 2. Anything treating it as C text would stop at once and report length 0.
    const unsigned char expected[] = {0x00, 0x41, 0x00, 0xff};
    // Compared with memcmp over the length established above; a string comparison would end at the
    // leading zero byte.
    EXPECT_EQ(std::memcmp(qvn_LeaderboardEntry_GetExtraData(first), expected, 4), 0);
    auto user = qvn_LeaderboardEntry_GetUser(first);
    ASSERT_NE(user, nullptr);
    // The user handle refers to the member inside the entry, not to a copy, so it lives exactly as
    // long as the entry does.
    EXPECT_EQ(&Record(user), &Record(first).user_);
    EXPECT_EQ(Record(user).alias_, "ann");

    // The count minus one is the last element; no extra data is an empty text.
    auto last = qvn_LeaderboardEntryArray_GetElement(list, 1);
    EXPECT_EQ(qvn_LeaderboardEntry_GetRank(last), 2);
    // Absent extra data is length 0 together with a pointer that is not null, so callers can pass
    // the pair on without a null test.
    EXPECT_EQ(qvn_LeaderboardEntry_GetExtraDataLength(last), 0u);
    ASSERT_NE(qvn_LeaderboardEntry_GetExtraData(last), nullptr);
    EXPECT_STREQ(static_cast<const char*>(qvn_LeaderboardEntry_GetExtraData(last)), "");
    EXPECT_NE(qvn_LeaderboardEntry_GetUser(last), nullptr);
    EXPECT_TRUE(log.Lines().empty());

    // Two indices past the end: the size itself, and a huge one. With a 64-bit size_t, 2^63 times
    // an even element size wraps to 0, so a bound check on computed offsets could mistake it for
    // element 0.
    for (size_t index : {size_t{2}, size_t{1} << 63}) {
        // Each index must produce one line of its own, so the line of the previous round is
        // removed first.
        log.Clear();
        EXPECT_EQ(qvn_LeaderboardEntryArray_GetElement(list, index), nullptr);
        EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_LeaderboardEntryArray_GetElement")});
    }

    // A page without links: empty texts, never null.
    auto bare = Parse(qvnMessage_Leaderboard_GetNextEntries, R"({"data": []})");
    // The reply has an empty "data" list and neither "paging" nor "summary". The array handle is
    // still usable, its links are empty texts, and the total reads as 0.
    auto none = qvn_Message_GetLeaderboardEntryArray(bare.get());
    ASSERT_NE(qvn_LeaderboardEntryArray_GetPreviousUrl(none), nullptr);
    EXPECT_STREQ(qvn_LeaderboardEntryArray_GetPreviousUrl(none), "");
    EXPECT_FALSE(qvn_LeaderboardEntryArray_HasPreviousPage(none));
    EXPECT_FALSE(qvn_LeaderboardEntryArray_HasNextPage(none));
    EXPECT_EQ(qvn_LeaderboardEntryArray_GetTotalCount(none), 0u);

    auto write = Parse(qvnMessage_Leaderboard_WriteEntry, R"({"did_update": true})");
    EXPECT_TRUE(qvn_LeaderboardUpdateStatus_GetDidUpdate(
        qvn_Message_GetLeaderboardUpdateStatus(write.get())));
    auto recording =
        Parse(qvnMessage_User_StartRecordingForReportFlow, R"({"recording_uuid": "0f8e-77"})");
    EXPECT_STREQ(qvn_AbuseReportRecording_GetRecordingUuid(
                     qvn_Message_GetAbuseReportRecording(recording.get())),
                 "0f8e-77");
}

// Reads versions, installed applications and the coordinated launch records. Signed codes, ids
// kept as text and ids converted to numbers are mixed here, so the expected types matter as much
// as the values.
TEST(ModelAccessors, ApplicationsAndCoordinatedLaunch) {
    // This reply uses camel-case keys, unlike the snake-case keys of the other replies. Current
    // and latest differ in both code and name, so mixing up the pairs would show.
    auto version = Parse(qvnMessage_Application_GetVersion,
                         R"({"currentVersionCode": 31, "currentVersion": "1.3.1",
                             "latestVersionCode": 40, "latestVersion": "1.4.0"})");
    auto v = qvn_Message_GetApplicationVersion(version.get());
    EXPECT_EQ(qvn_ApplicationVersion_GetCurrentCode(v), 31);
    EXPECT_STREQ(qvn_ApplicationVersion_GetCurrentName(v), "1.3.1");
    EXPECT_EQ(qvn_ApplicationVersion_GetLatestCode(v), 40);
    EXPECT_STREQ(qvn_ApplicationVersion_GetLatestName(v), "1.4.0");

    auto installed = Parse(qvnMessage_Application_GetInstalledApplications, R"({"data": [
        {"application_id": "1234567890123", "package_name": "com.example.one",
         "status": "INSTALLED", "version_code": -3, "version_name": "0.9"}]})");
    auto apps = qvn_Message_GetInstalledApplicationArray(installed.get());
    EXPECT_EQ(qvn_InstalledApplicationArray_GetSize(apps), 1u);
    auto app = qvn_InstalledApplicationArray_GetElement(apps, 0);
    // This application id stays a text, unlike the numeric ids in the launch records below.
    EXPECT_STREQ(qvn_InstalledApplication_GetApplicationId(app), "1234567890123");
    EXPECT_STREQ(qvn_InstalledApplication_GetPackageName(app), "com.example.one");
    EXPECT_STREQ(qvn_InstalledApplication_GetStatus(app), "INSTALLED");
    // The version code is signed and is handed out as sent, even when negative.
    EXPECT_EQ(qvn_InstalledApplication_GetVersionCode(app), -3);
    EXPECT_STREQ(qvn_InstalledApplication_GetVersionName(app), "0.9");

    // The launch details are a JSON document carried inside a JSON string. Parsing the reply
    // removes one level of escaping, and the accessor returns the inner document as text for the
    // caller to parse.
    auto finalized = Parse(qvnMessage_Notification_Cal_FinalizeApplication,
                           R"({"countdown_ms": 2500, "id": "18446744073709551615",
                               "launch_details": "{\"type\":\"COORDINATED\"}"})");
    auto f = qvn_Message_GetCalApplicationFinalized(finalized.get());
    EXPECT_EQ(qvn_CalApplicationFinalized_GetCountdownMS(f), 2500);
    EXPECT_EQ(qvn_CalApplicationFinalized_GetID(f), UINT64_MAX);
    EXPECT_STREQ(qvn_CalApplicationFinalized_GetLaunchDetails(f), R"({"type":"COORDINATED"})");
    auto proposed = Parse(qvnMessage_Notification_Cal_ProposeApplication, R"({"id": "77"})");
    EXPECT_EQ(
        qvn_CalApplicationProposed_GetID(qvn_Message_GetCalApplicationProposed(proposed.get())),
        77u);
    auto suggested = Parse(qvnMessage_Cal_GetSuggestedApplications,
                           R"({"data": [{"id": "8", "social_context": "2 friends"},
                                        {"id": "9", "social_context": ""}]})");
    auto suggestions = qvn_Message_GetCalApplicationSuggestionArray(suggested.get());
    EXPECT_EQ(qvn_CalApplicationSuggestionArray_GetSize(suggestions), 2u);
    auto s = qvn_CalApplicationSuggestionArray_GetElement(suggestions, 1);
    EXPECT_EQ(qvn_CalApplicationSuggestion_GetID(s), 9u);
    // An empty social context is a valid value and reads as "". Element 0 is then read as well, to
    // show that the text belongs to the element asked for.
    EXPECT_STREQ(qvn_CalApplicationSuggestion_GetSocialContext(s), "");
    EXPECT_STREQ(qvn_CalApplicationSuggestion_GetSocialContext(
                     qvn_CalApplicationSuggestionArray_GetElement(suggestions, 0)),
                 "2 friends");

    // No message hands out an application; a room holds one.
    auto room = Parse(qvnMessage_Room_Get, R"({"application": {"id": "4242"}, "id": "1"})");
    // The application is a member of the room record, so its handle is made from that member's
    // address. It is usable because room is still in scope.
    EXPECT_EQ(qvn_Application_GetID(HandleOf<qvnApplicationHandle>(room->GetRoom()->application_)),
              4242u);
}

// Builds launch details straight from JSON values, then checks the four user flows. The flows' two
// flags are given opposite values, so an accessor reading the wrong one is noticed.
TEST(ModelAccessors, LaunchDetailsAndSystemFlows) {
    Json::Value value;
    // Fatal if the sample does not parse, since value would then hold nothing useful to
    // deserialize. The closing brackets after kUser complete the user list and the outer object.
    ASSERT_TRUE(Json::Reader().parse(std::string(R"({"deeplink_message": "go",
        "destination_api_name": "arena", "launch_source": "store", "type": "INVITE",
        "room_id": "99", "users": {"data": [)") +
                                         kUser + "]}}",
                                     value));
    LaunchDetails withUsers;
    ASSERT_TRUE(withUsers.deserialize(value));
    // The handle refers to the local record withUsers, so it is readable until that record goes
    // out of scope.
    auto details = HandleOf<qvnLaunchDetailsHandle>(withUsers);
    LogCapture log;
    EXPECT_STREQ(qvn_LaunchDetails_GetDeeplinkMessage(details), "go");
    EXPECT_STREQ(qvn_LaunchDetails_GetDestinationApiName(details), "arena");
    EXPECT_STREQ(qvn_LaunchDetails_GetLaunchSource(details), "store");
    EXPECT_EQ(qvn_LaunchDetails_GetLaunchType(details), qvnLaunchType_Invite);
    EXPECT_EQ(qvn_LaunchDetails_GetRoomID(details), 99u);
    // Comparing handles rather than contents shows that the accessor returns the record's own
    // list.
    EXPECT_EQ(qvn_LaunchDetails_GetUsers(details), HandleOf<qvnUserArrayHandle>(withUsers.users_));

    // Parsing replaces what value held before, and a second record receives it, so nothing of the
    // first launch can make the absent fields look present.
    ASSERT_TRUE(Json::Reader().parse(R"({"type": "TELEPORT"})", value));
    LaunchDetails bare;
    ASSERT_TRUE(bare.deserialize(value));
    auto plain = HandleOf<qvnLaunchDetailsHandle>(bare);
    // No "users" in the JSON means a null handle, while absent texts read as empty and an
    // unrecognised launch type reads as unknown.
    EXPECT_EQ(qvn_LaunchDetails_GetUsers(plain), nullptr);
    EXPECT_EQ(qvn_LaunchDetails_GetLaunchType(plain), qvnLaunchType_Unknown);
    EXPECT_STREQ(qvn_LaunchDetails_GetDeeplinkMessage(plain), "");
    EXPECT_TRUE(log.Lines().empty()) << "absent users are not an error";

    auto block =
        Parse(qvnMessage_User_LaunchBlockFlow, R"({"did_block": true, "did_cancel": false})");
    auto b = qvn_Message_GetLaunchBlockFlowResult(block.get());
    EXPECT_TRUE(qvn_LaunchBlockFlowResult_GetDidBlock(b));
    EXPECT_FALSE(qvn_LaunchBlockFlowResult_GetDidCancel(b));
    // The flags are the other way round from the block flow: here the cancel flag is true and the
    // action flag false, so a constant result could not pass both.
    auto unblock =
        Parse(qvnMessage_User_LaunchUnblockFlow, R"({"did_cancel": true, "did_unblock": false})");
    auto ub = qvn_Message_GetLaunchUnblockFlowResult(unblock.get());
    EXPECT_TRUE(qvn_LaunchUnblockFlowResult_GetDidCancel(ub));
    EXPECT_FALSE(qvn_LaunchUnblockFlowResult_GetDidUnblock(ub));
    auto friendRequest = Parse(qvnMessage_User_LaunchFriendRequestFlow,
                               R"({"did_cancel": false, "did_send_request": true})");
    auto fr = qvn_Message_GetLaunchFriendRequestFlowResult(friendRequest.get());
    EXPECT_FALSE(qvn_LaunchFriendRequestFlowResult_GetDidCancel(fr));
    EXPECT_TRUE(qvn_LaunchFriendRequestFlowResult_GetDidSendRequest(fr));
    auto report = Parse(qvnMessage_User_LaunchReportFlow2,
                        R"({"did_cancel": true, "user_report_id": "123456789012"})");
    auto r = qvn_Message_GetLaunchReportFlowResult(report.get());
    EXPECT_TRUE(qvn_LaunchReportFlowResult_GetDidCancel(r));
    // 123456789012 is larger than 4294967295, so an id cut down to 32 bits would not match.
    EXPECT_EQ(qvn_LaunchReportFlowResult_GetUserReportId(r), 123456789012u);
}

// Reads a page of destinations, an empty page and a list of linked accounts, including fields that
// are left out and a provider name that is not recognised.
TEST(ModelAccessors, DestinationsAndLinkedAccounts) {
    // The lobby has no deeplink message, while the arena's is JSON held in a string and is
    // returned as plain text.
    auto message = Parse(qvnMessage_RichPresence_GetDestinations, R"({"data": [
        {"api_name": "arena", "deeplink_message": "{\"map\":3}", "display_name": "The Arena"},
        {"api_name": "lobby", "display_name": "Lobby"}],
        "paging": {"next": "https://example.test/dest?page=2"}})");
    auto list = qvn_Message_GetDestinationArray(message.get());
    EXPECT_EQ(qvn_DestinationArray_GetSize(list), 2u);
    EXPECT_TRUE(qvn_DestinationArray_HasNextPage(list));
    EXPECT_STREQ(qvn_DestinationArray_GetNextUrl(list), "https://example.test/dest?page=2");
    auto arena = qvn_DestinationArray_GetElement(list, 0);
    EXPECT_STREQ(qvn_Destination_GetApiName(arena), "arena");
    EXPECT_STREQ(qvn_Destination_GetDeeplinkMessage(arena), "{\"map\":3}");
    EXPECT_STREQ(qvn_Destination_GetDisplayName(arena), "The Arena");
    EXPECT_STREQ(qvn_Destination_GetDeeplinkMessage(qvn_DestinationArray_GetElement(list, 1)), "");

    // An empty list: size 0, no element, an empty (not null) link.
    auto empty = Parse(qvnMessage_RichPresence_GetNextDestinationArrayPage, R"({"data": []})");
    auto none = qvn_Message_GetDestinationArray(empty.get());
    LogCapture log;
    EXPECT_EQ(qvn_DestinationArray_GetSize(none), 0u);
    // Checked apart from the comparison below because null and "" are different answers, and a
    // caller may pass the link on as text without testing it.
    ASSERT_NE(qvn_DestinationArray_GetNextUrl(none), nullptr);
    EXPECT_STREQ(qvn_DestinationArray_GetNextUrl(none), "");
    EXPECT_FALSE(qvn_DestinationArray_HasNextPage(none));
    // In an empty list even index 0 is past the end, so it takes the same path as too large an
    // index elsewhere: null and one line.
    EXPECT_EQ(qvn_DestinationArray_GetElement(none, 0), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_DestinationArray_GetElement")});

    auto accounts = Parse(qvnMessage_User_GetLinkedAccounts, R"({"data": [
        {"access_token": "tok-1", "service_provider": "GOOGLE", "user_id": "g-00017"},
        {"service_provider": "CARRIER_PIGEON", "user_id": "0042"}]})");
    auto linked = qvn_Message_GetLinkedAccountArray(accounts.get());
    EXPECT_EQ(qvn_LinkedAccountArray_GetSize(linked), 2u);
    auto google = qvn_LinkedAccountArray_GetElement(linked, 0);
    EXPECT_STREQ(qvn_LinkedAccount_GetAccessToken(google), "tok-1");
    EXPECT_EQ(qvn_LinkedAccount_GetServiceProvider(google), qvnServiceProvider_Google);
    EXPECT_STREQ(qvn_LinkedAccount_GetUserId(google), "g-00017");
    auto unknown = qvn_LinkedAccountArray_GetElement(linked, 1);
    // A provider name without a matching enumerator gives the unknown value; the account and its
    // user id are still delivered.
    EXPECT_EQ(qvn_LinkedAccount_GetServiceProvider(unknown), qvnServiceProvider_Unknown);
    EXPECT_STREQ(qvn_LinkedAccount_GetUserId(unknown), "0042") << "kept as text, zeros and all";
    EXPECT_STREQ(qvn_LinkedAccount_GetAccessToken(unknown), "");
    // The capture still holds the destination line from above, and the list below expects the
    // account line alone.
    log.Clear();
    EXPECT_EQ(qvn_LinkedAccountArray_GetElement(linked, 2), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_LinkedAccountArray_GetElement")});
}

// Checks status texts mapped to an enumeration, plain flags and numbers, and counters that may be
// negative.
TEST(ModelAccessors, Livestreaming) {
    auto app =
        Parse(qvnMessage_Livestreaming_IsAllowedForApplication, R"({"streaming_enabled": true})");
    EXPECT_TRUE(qvn_LivestreamingApplicationStatus_GetStreamingEnabled(
        qvn_Message_GetLivestreamingApplicationStatus(app.get())));

    auto started = Parse(qvnMessage_Livestreaming_StartStream,
                         R"({"streaming_result_string": "NO_SESSION_ID"})");
    EXPECT_EQ(qvn_LivestreamingStartResult_GetStreamingResult(
                  qvn_Message_GetLivestreamingStartResult(started.get())),
              qvnLivestreamingStartStatus_NoSessionId);
    // The same message type with an unrecognised status text. Parse still expects success, so an
    // unknown status is a value of the record and not a failed reply.
    auto odd = Parse(qvnMessage_Livestreaming_StartStream,
                     R"({"streaming_result_string": "STREAMING_TO_MARS"})");
    EXPECT_EQ(qvn_LivestreamingStartResult_GetStreamingResult(
                  qvn_Message_GetLivestreamingStartResult(odd.get())),
              qvnLivestreamingStartStatus_Unknown);

    // The flags alternate, visible true, paused false, enabled true and microphone false, so
    // reading a neighbouring flag gives a wrong result. The type is sent as the number 3 and
    // compared as that number.
    auto status = Parse(qvnMessage_Livestreaming_GetStatus,
                        R"({"comments_visible": true, "is_paused": false,
                            "livestreaming_enabled": true, "livestreaming_type": 3,
                            "mic_enabled": false})");
    auto s = qvn_Message_GetLivestreamingStatus(status.get());
    EXPECT_TRUE(qvn_LivestreamingStatus_GetCommentsVisible(s));
    EXPECT_FALSE(qvn_LivestreamingStatus_GetIsPaused(s));
    EXPECT_TRUE(qvn_LivestreamingStatus_GetLivestreamingEnabled(s));
    EXPECT_EQ(qvn_LivestreamingStatus_GetLivestreamingType(s), 3);
    EXPECT_FALSE(qvn_LivestreamingStatus_GetMicEnabled(s));

    auto stats = Parse(qvnMessage_Livestreaming_StopStream,
                       R"({"comment_count": 12, "reaction_count": -1, "total_views": "1.2K"})");
    auto v = qvn_Message_GetLivestreamingVideoStats(stats.get());
    EXPECT_EQ(qvn_LivestreamingVideoStats_GetCommentCount(v), 12);
    // The reaction count is signed: -1 arrives as -1.
    EXPECT_EQ(qvn_LivestreamingVideoStats_GetReactionCount(v), -1);
    // The total is a display text such as "1.2K" and cannot be compared or added as a number.
    EXPECT_STREQ(qvn_LivestreamingVideoStats_GetTotalViews(v), "1.2K");
}

// Reads an asset with a language and one without, then the results of deleting, cancelling and
// downloading, and finally a progress notification.
TEST(ModelAccessors, AssetFiles) {
    // This object is itself the reply for a single asset; the list further down wraps similar
    // objects in "data". The native name contains a character outside ASCII, to show that such
    // text passes through unchanged.
    const std::string languagePack = R"({"asset_id": "31", "asset_type": "language_pack",
        "download_status": "installed", "filepath": "/data/fr.pak", "iap_status": "free",
        "language": {"english_name": "French", "native_name": "Français", "tag": "fr-FR"},
        "metadata": "{\"v\":2}"})";
    auto status = Parse(qvnMessage_AssetFile_StatusById, languagePack);
    auto details = qvn_Message_GetAssetDetails(status.get());
    LogCapture log;
    EXPECT_EQ(qvn_AssetDetails_GetAssetId(details), 31u);
    EXPECT_STREQ(qvn_AssetDetails_GetAssetType(details), "language_pack");
    EXPECT_STREQ(qvn_AssetDetails_GetDownloadStatus(details), "installed");
    EXPECT_STREQ(qvn_AssetDetails_GetFilepath(details), "/data/fr.pak");
    EXPECT_STREQ(qvn_AssetDetails_GetIapStatus(details), "free");
    EXPECT_STREQ(qvn_AssetDetails_GetMetadata(details), "{\"v\":2}");
    auto language = qvn_AssetDetails_GetLanguage(details);
    // Fatal, because the three reads below need a language that is present.
    ASSERT_NE(language, nullptr);
    EXPECT_STREQ(qvn_LanguagePackInfo_GetEnglishName(language), "French");
    EXPECT_STREQ(qvn_LanguagePackInfo_GetNativeName(language), "Français");
    EXPECT_STREQ(qvn_LanguagePackInfo_GetTag(language), "fr-FR");

    auto list = Parse(qvnMessage_AssetFile_GetList, R"({"data": [
        {"asset_id": "1", "asset_type": "default", "download_status": "available",
         "filepath": "/data/a.bin", "iap_status": "entitled"}]})");
    auto assets = qvn_Message_GetAssetDetailsArray(list.get());
    EXPECT_EQ(qvn_AssetDetailsArray_GetSize(assets), 1u);
    auto plain = qvn_AssetDetailsArray_GetElement(assets, 0);
    // An asset without language details gives a null handle, so callers must test it before
    // reading the names or the tag. Missing metadata, being a text, reads as "".
    EXPECT_EQ(qvn_AssetDetails_GetLanguage(plain), nullptr);
    EXPECT_STREQ(qvn_AssetDetails_GetMetadata(plain), "");
    EXPECT_TRUE(log.Lines().empty()) << "an absent language is not an error";
    // The list has one element, so index 1 is already outside. The capture was empty just before
    // this call, which is why one line is the full expectation.
    EXPECT_EQ(qvn_AssetDetailsArray_GetElement(assets, 1), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_AssetDetailsArray_GetElement")});

    // The file id 300 and the asset id 30 differ, since a mix-up of two similar numeric ids would
    // otherwise pass unnoticed. The cancel result below uses 301 and 31 for the same reason.
    auto deleted = Parse(qvnMessage_AssetFile_DeleteById, R"({"asset_file_id": "300",
        "asset_id": "30", "filepath": "/data/x", "success": true})");
    auto d = qvn_Message_GetAssetFileDeleteResult(deleted.get());
    EXPECT_EQ(qvn_AssetFileDeleteResult_GetAssetFileId(d), 300u);
    EXPECT_EQ(qvn_AssetFileDeleteResult_GetAssetId(d), 30u);
    EXPECT_STREQ(qvn_AssetFileDeleteResult_GetFilepath(d), "/data/x");
    EXPECT_TRUE(qvn_AssetFileDeleteResult_GetSuccess(d));
    auto cancelled = Parse(qvnMessage_AssetFile_DownloadCancelById, R"({"asset_file_id": "301",
        "asset_id": "31", "filepath": "/data/y", "success": false})");
    auto c = qvn_Message_GetAssetFileDownloadCancelResult(cancelled.get());
    EXPECT_EQ(qvn_AssetFileDownloadCancelResult_GetAssetFileId(c), 301u);
    EXPECT_EQ(qvn_AssetFileDownloadCancelResult_GetAssetId(c), 31u);
    EXPECT_STREQ(qvn_AssetFileDownloadCancelResult_GetFilepath(c), "/data/y");
    // A cancellation that did not succeed still arrives as an ordinary result; the outcome is in
    // this flag, not in an error message.
    EXPECT_FALSE(qvn_AssetFileDownloadCancelResult_GetSuccess(c));
    auto downloaded =
        Parse(qvnMessage_AssetFile_DownloadById, R"({"asset_id": "32", "filepath": "/data/z"})");
    auto r = qvn_Message_GetAssetFileDownloadResult(downloaded.get());
    EXPECT_EQ(qvn_AssetFileDownloadResult_GetAssetId(r), 32u);
    EXPECT_STREQ(qvn_AssetFileDownloadResult_GetFilepath(r), "/data/z");
    auto progress = Parse(qvnMessage_Notification_AssetFile_DownloadUpdate,
                          R"({"asset_file_id": "302", "asset_id": "33", "bytes_total": 4294967295,
                              "bytes_transferred": -1, "completed": true})");
    auto p = qvn_Message_GetAssetFileDownloadUpdate(progress.get());
    EXPECT_EQ(qvn_AssetFileDownloadUpdate_GetAssetFileId(p), 302u);
    EXPECT_EQ(qvn_AssetFileDownloadUpdate_GetAssetId(p), 33u);
    // 4294967295 is 2^32 - 1. A signed 32-bit field could not hold it and would typically show -1,
    // which is the value used for the other counter below.
    EXPECT_EQ(qvn_AssetFileDownloadUpdate_GetBytesTotal(p), 4294967295u);
    // The transferred count is signed and keeps -1, so callers must not treat it as a plain size.
    EXPECT_EQ(qvn_AssetFileDownloadUpdate_GetBytesTransferred(p), -1);
    EXPECT_TRUE(qvn_AssetFileDownloadUpdate_GetCompleted(p));
}

namespace {

// Writes one metadata object as JSON. The key also goes into the extra data and the version
// handle, so "k1" gives "slot k1" and "vh-k1", and two objects in one reply can be told apart.
// Nothing is escaped, so key and status must not contain quotes or backslashes.
std::string Metadata(const char* key, const char* status, int64_t counter) {
    return std::string(R"({"bucket": "saves", "checksum": "abc", "counter": )") +
           std::to_string(counter) + R"(, "data_size": 4096, "extra_data": "slot )" + key +
           R"(", "file_path": "/x", "key": ")" + key +
           R"(", "save_time": 1700000000, "save_time_ms": 1700000000999, "status": ")" + status +
           R"(", "version_handle": "vh-)" + key + "\"}";
}

}  // namespace

// Reads metadata from a list and from a conflict pair, then the reply to a save, loaded data and a
// path. The capture made part of the way through is kept to the end and checked a second time
// there.
TEST(ModelAccessors, CloudStorage) {
    auto one = Parse(qvnMessage_CloudStorage_LoadBucketMetadata,
                     "{\"data\": [" + Metadata("k1", "NEEDS_UPLOAD", -5) +
                         "], \"paging\": {\"next\": \"https://example.test/meta?p=2\"}}");
    auto list = qvn_Message_GetCloudStorageMetadataArray(one.get());
    EXPECT_EQ(qvn_CloudStorageMetadataArray_GetSize(list), 1u);
    EXPECT_TRUE(qvn_CloudStorageMetadataArray_HasNextPage(list));
    EXPECT_STREQ(qvn_CloudStorageMetadataArray_GetNextUrl(list), "https://example.test/meta?p=2");
    auto m = qvn_CloudStorageMetadataArray_GetElement(list, 0);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetBucket(m), "saves");
    // The counter is signed, and a negative one is returned as it was sent.
    EXPECT_EQ(qvn_CloudStorageMetadata_GetCounter(m), -5);
    EXPECT_EQ(qvn_CloudStorageMetadata_GetDataSize(m), 4096u);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetExtraData(m), "slot k1");
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetKey(m), "k1");
    // The sample also holds a millisecond time, 1700000000999. Its digits differ from the seconds
    // even after division by 1000 with rounding, so reading the wrong field would show.
    EXPECT_EQ(qvn_CloudStorageMetadata_GetSaveTime(m), 1700000000u) << "seconds, not the ms";
    EXPECT_EQ(qvn_CloudStorageMetadata_GetStatus(m), qvnCloudStorageDataStatus_NeedsUpload);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetVersionHandle(m), "vh-k1");
    // Not cleared later in this test: the last check expects the single line from the next call to
    // be still alone.
    LogCapture log;
    EXPECT_EQ(qvn_CloudStorageMetadataArray_GetElement(list, 1), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_CloudStorageMetadataArray_GetElement")});

    // The two sides differ in key, status and counter, so returning one side for both accessors is
    // detected. The remote status matches no enumerator and has to read as unknown without
    // affecting the local side.
    auto conflict = Parse(qvnMessage_CloudStorage_LoadConflictMetadata,
                          "{\"local\": " + Metadata("here", "IN_CONFLICT", 1) +
                              ", \"remote\": " + Metadata("there", "SIDEWAYS", 2) + "}");
    auto both = qvn_Message_GetCloudStorageConflictMetadata(conflict.get());
    auto local = qvn_CloudStorageConflictMetadata_GetLocal(both);
    EXPECT_EQ(static_cast<const void*>(local), static_cast<const void*>(both))
        << "the first member shares its record's address";
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetKey(local), "here");
    auto remote = qvn_CloudStorageConflictMetadata_GetRemote(both);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetKey(remote), "there");
    EXPECT_EQ(qvn_CloudStorageMetadata_GetStatus(remote), qvnCloudStorageDataStatus_Unknown);

    auto saved = Parse(qvnMessage_CloudStorage_Save, R"({"bucket": "saves", "key": "k1",
        "status": "BETTER_VERSION_STORED", "version_handle": "vh-9"})");
    auto u = qvn_Message_GetCloudStorageUpdateResponse(saved.get());
    EXPECT_STREQ(qvn_CloudStorageUpdateResponse_GetBucket(u), "saves");
    EXPECT_STREQ(qvn_CloudStorageUpdateResponse_GetKey(u), "k1");
    EXPECT_EQ(qvn_CloudStorageUpdateResponse_GetStatus(u),
              qvnCloudStorageUpdateStatus_BetterVersionStored);
    EXPECT_STREQ(qvn_CloudStorageUpdateResponse_GetVersionHandle(u), "vh-9");

    // Loaded data is built by the load, zero bytes and all.
    CloudStorageData data;
    data.bucket_ = "saves";
    data.key_ = "k1";
    // Zero bytes stand in the middle and at the end. The size must be stored separately, because
    // neither the content nor the end could be found by looking for a terminator.
    data.data_ = {0x7f, 0x00, 0x00, 0x01, 0x00};
    auto loaded = MessageWithCloudStorageData::Create(qvnMessage_CloudStorage_Load, data, 8);
    auto d = qvn_Message_GetCloudStorageData(loaded.get());
    EXPECT_STREQ(qvn_CloudStorageData_GetBucket(d), "saves");
    EXPECT_STREQ(qvn_CloudStorageData_GetKey(d), "k1");
    // Fatal, since the comparison below reads five bytes from the returned pointer.
    ASSERT_EQ(qvn_CloudStorageData_GetDataSize(d), 5u);
    EXPECT_EQ(std::memcmp(qvn_CloudStorageData_GetData(d), data.data_.data(), 5), 0);
    auto nothing = MessageWithCloudStorageData::Create(qvnMessage_CloudStorage_LoadHandle,
                                                       CloudStorageData{}, 9);
    auto e = qvn_Message_GetCloudStorageData(nothing.get());
    EXPECT_EQ(qvn_CloudStorageData_GetDataSize(e), 0u);
    // Data of size 0 still comes with a pointer that is not null, the same rule as for absent
    // extra data on a leaderboard entry. The size is what tells a caller that there is nothing to
    // read.
    EXPECT_NE(qvn_CloudStorageData_GetData(e), nullptr);

    // No message is used for this record; the handle is made from the local object, which outlives
    // the call.
    CloudStorage2UserDirectoryPathResponse path{"/home/ann/.saves"};
    EXPECT_STREQ(qvn_CloudStorage2UserDirectoryPathResponse_GetPath(
                     HandleOf<qvnCloudStorage2UserDirectoryPathResponseHandle>(path)),
                 "/home/ann/.saves");
    // Repeats the earlier expectation. The conflict, save, load and path reads in between,
    // including the empty data and the unknown status, have added no line.
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_CloudStorageMetadataArray_GetElement")});
}

// Reads an error built with set values, then one the factory makes itself, and then the two kinds
// of transfer update: a chunk with bytes and an end marker without them.
TEST(ModelAccessors, ErrorsAndTransferUpdates) {
    // Code 12 and HTTP status 429 differ, as do the technical message and the displayable one, so
    // each accessor is tied to one constructor argument.
    auto failed = MessageWithError::Create(qvnMessage_Leaderboard_WriteEntry,
                                           Error(12, "rate limited", 429, "Try again later."), 3);
    auto error = qvn_Message_GetError(failed.get());
    EXPECT_EQ(qvn_Error_GetCode(error), 12);
    EXPECT_EQ(qvn_Error_GetHttpCode(error), 429);
    EXPECT_STREQ(qvn_Error_GetMessage(error), "rate limited");
    EXPECT_STREQ(qvn_Error_GetDisplayableMessage(error), "Try again later.");

    // The factory's own error for a reply it cannot read: no displayable text, "" not null.
    auto unreadable = DeserializeToMessage(qvnMessage_Leaderboard_WriteEntry, "{nope", 4, false);
    // Fatal: the error accessors below need a message that does carry an error.
    ASSERT_TRUE(unreadable->IsError());
    auto bad = qvn_Message_GetError(unreadable.get());
    EXPECT_EQ(qvn_Error_GetCode(bad), 10);
    // There is no HTTP status to report for an unreadable text, and -1 cannot be confused with a
    // real one.
    EXPECT_EQ(qvn_Error_GetHttpCode(bad), -1);
    EXPECT_STREQ(qvn_Error_GetMessage(bad), "Server response is not valid JSON.");
    ASSERT_NE(qvn_Error_GetDisplayableMessage(bad), nullptr);
    EXPECT_STREQ(qvn_Error_GetDisplayableMessage(bad), "");

    HttpTransferUpdate chunk;
    // Has the highest and the lowest bit set. A signed conversion would make it negative, and a
    // double would lose the final 1.
    chunk.id_ = 0x8000000000000001u;
    // The length 4 is given explicitly. Without it the string would end at the first zero byte and
    // hold just "a".
    chunk.bytes_ = std::string("a\0b\0", 4);
    // The transfer id is given twice, in the record and as the last argument of Create; the
    // accessor below is compared with the record's value.
    auto piece = MessageWithHttpTransferUpdate::Create(qvnMessage_Notification_HTTP_Transfer, chunk,
                                                       chunk.id_);
    auto update = qvn_Message_GetHttpTransferUpdate(piece.get());
    EXPECT_EQ(qvn_HttpTransferUpdate_GetID(update), 0x8000000000000001u);
    ASSERT_EQ(qvn_HttpTransferUpdate_GetSize(update), 4u);
    EXPECT_EQ(std::memcmp(qvn_HttpTransferUpdate_GetBytes(update), "a\0b\0", 4), 0);
    // The completed flag was not set on the chunk, so a new update counts as unfinished until
    // something marks it otherwise.
    EXPECT_FALSE(qvn_HttpTransferUpdate_IsCompleted(update));

    HttpTransferUpdate end;
    end.id_ = chunk.id_;
    end.completed_ = true;
    auto last =
        MessageWithHttpTransferUpdate::Create(qvnMessage_Notification_HTTP_Transfer, end, end.id_);
    auto final = qvn_Message_GetHttpTransferUpdate(last.get());
    // The end marker carries the same id as the chunk but no bytes. Size 0 alone does not mean
    // completion; this flag does.
    EXPECT_TRUE(qvn_HttpTransferUpdate_IsCompleted(final));
    EXPECT_EQ(qvn_HttpTransferUpdate_GetSize(final), 0u);
    // Even without content the pointer is not null, so it can be handed on together with size 0.
    EXPECT_NE(qvn_HttpTransferUpdate_GetBytes(final), nullptr);
}

// Reads an enqueue result with all its optional parts, one with almost none, a snapshot that is a
// reply of its own, and the statistics record.
TEST(ModelAccessors, MatchmakingEnqueueResultsAndSnapshots) {
    // The keys do not match the accessor names one for one: "trace_id" is read as the request
    // hash, and for a candidate in the outer list as the entry hash, while "pool_key" is read as
    // the pool.
    auto enqueued = Parse(qvnMessage_Matchmaking_Enqueue, R"({
        "admin_snapshot": {"candidates": [
            {"can_match": true, "my_total_score": 0.75, "their_current_threshold": 0.5,
             "their_total_score": 0.25, "trace_id": "c-1"},
            {"can_match": false, "my_total_score": -1.5, "their_current_threshold": 2.5,
             "their_total_score": 3.25, "trace_id": "c-2"}],
            "my_current_threshold": 0.125},
        "average_wait_s": 30, "candidates": [{"trace_id": "h-1", "user_id": "18446744073709551615"}],
        "matches_in_last_hour": 7, "max_expected_wait_s": 90, "pool_key": "duel",
        "recent_match_percentage": 64, "trace_id": "req-1"})");
    auto result = qvn_Message_GetMatchmakingEnqueueResult(enqueued.get());
    LogCapture log;
    EXPECT_EQ(qvn_MatchmakingEnqueueResult_GetAverageWait(result), 30u);
    EXPECT_EQ(qvn_MatchmakingEnqueueResult_GetMatchesInLastHourCount(result), 7u);
    EXPECT_EQ(qvn_MatchmakingEnqueueResult_GetMaxExpectedWait(result), 90u);
    EXPECT_EQ(qvn_MatchmakingEnqueueResult_GetRecentMatchPercentage(result), 64u);
    EXPECT_STREQ(qvn_MatchmakingEnqueueResult_GetPool(result), "duel");
    EXPECT_STREQ(qvn_MatchmakingEnqueueResult_GetRequestHash(result), "req-1");

    auto snapshot = qvn_MatchmakingEnqueueResult_GetAdminSnapshot(result);
    ASSERT_NE(snapshot, nullptr);
    // Exact comparison is fine for these numbers: 0.125, 0.75, 2.5 and the others are sums of
    // powers of two, so a double holds them without rounding.
    EXPECT_EQ(qvn_MatchmakingAdminSnapshot_GetMyCurrentThreshold(snapshot), 0.125);
    auto candidates = qvn_MatchmakingAdminSnapshot_GetCandidates(snapshot);
    // The candidate list is the first member of the snapshot, so the two handles hold one address
    // but have different types. Placing a member before it would break this.
    EXPECT_EQ(static_cast<const void*>(candidates), static_cast<const void*>(snapshot));
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidateArray_GetSize(candidates), 2u);
    // The second candidate is chosen because its values differ from the first one's in each field,
    // so a wrong index shows at once.
    auto c = qvn_MatchmakingAdminSnapshotCandidateArray_GetElement(candidates, 1);
    EXPECT_FALSE(qvn_MatchmakingAdminSnapshotCandidate_GetCanMatch(c));
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidate_GetMyTotalScore(c), -1.5);
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidate_GetTheirCurrentThreshold(c), 2.5);
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidate_GetTheirTotalScore(c), 3.25);
    EXPECT_STREQ(qvn_MatchmakingAdminSnapshotCandidate_GetTraceId(c), "c-2");
    EXPECT_TRUE(qvn_MatchmakingAdminSnapshotCandidate_GetCanMatch(
        qvn_MatchmakingAdminSnapshotCandidateArray_GetElement(candidates, 0)));

    // No export hands out the candidate list; it is read through its record.
    auto hashes = HandleOf<qvnMatchmakingCandidateArrayHandle>(Record(result).candidates_);
    // The list is reached through the enqueue record itself. It is separate from the snapshot's
    // candidates, with one entry where the snapshot has two.
    EXPECT_EQ(qvn_MatchmakingCandidateArray_GetSize(hashes), 1u);
    EXPECT_STREQ(qvn_MatchmakingCandidateArray_GetNextUrl(hashes), "");
    EXPECT_FALSE(qvn_MatchmakingCandidateArray_HasNextPage(hashes));
    auto hash = qvn_MatchmakingCandidateArray_GetElement(hashes, 0);
    EXPECT_STREQ(qvn_MatchmakingCandidate_GetEntryHash(hash), "h-1");
    EXPECT_EQ(qvn_MatchmakingCandidate_GetUserId(hash), UINT64_MAX);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(qvn_MatchmakingCandidateArray_GetElement(hashes, 1), nullptr);
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidateArray_GetElement(candidates, 2), nullptr);
    // Two lists were overrun, one after the other, and the lines must appear in that order. The
    // capture was empty before, so no further line is allowed.
    EXPECT_EQ(log.Texts(),
              (Lines{OutOfRangeLine("qvn_MatchmakingCandidateArray_GetElement"),
                     OutOfRangeLine("qvn_MatchmakingAdminSnapshotCandidateArray_GetElement")}));

    auto bare = Parse(qvnMessage_Matchmaking_Enqueue2, R"({"pool_key": "duel"})");
    // Placed after parsing, so the check further down speaks for the accessor calls alone.
    log.Clear();
    auto plain = qvn_Message_GetMatchmakingEnqueueResult(bare.get());
    EXPECT_EQ(qvn_MatchmakingEnqueueResult_GetAdminSnapshot(plain), nullptr);
    EXPECT_STREQ(qvn_MatchmakingEnqueueResult_GetRequestHash(plain), "");
    EXPECT_TRUE(log.Lines().empty()) << "an absent snapshot is not an error";

    auto direct = Parse(qvnMessage_Matchmaking_GetAdminSnapshot,
                        R"({"candidates": [], "my_current_threshold": 1.0})");
    auto s = qvn_Message_GetMatchmakingAdminSnapshot(direct.get());
    // An empty candidate list that is present in the reply is a list of size 0, whereas a snapshot
    // that is absent altogether gives a null handle.
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidateArray_GetSize(
                  qvn_MatchmakingAdminSnapshot_GetCandidates(s)),
              0u);

    // The statistics are wrapped in "matchmaking_stats". The counts 1, 2, 3 and 4 differ so that
    // draws, losses, level and wins cannot stand in for one another.
    auto stats = Parse(qvnMessage_Matchmaking_GetStats, R"({"matchmaking_stats": {
        "draw_count": 1, "loss_count": 2, "skill_level": 3, "skill_mean": 25.5,
        "skill_standard_deviation": 8.25, "win_count": 4}})");
    auto st = qvn_Message_GetMatchmakingStats(stats.get());
    EXPECT_EQ(qvn_MatchmakingStats_GetDrawCount(st), 1u);
    EXPECT_EQ(qvn_MatchmakingStats_GetLossCount(st), 2u);
    EXPECT_EQ(qvn_MatchmakingStats_GetSkillLevel(st), 3u);
    EXPECT_EQ(qvn_MatchmakingStats_GetSkillMean(st), 25.5);
    EXPECT_EQ(qvn_MatchmakingStats_GetSkillStandardDeviation(st), 8.25);
    EXPECT_EQ(qvn_MatchmakingStats_GetWinCount(st), 4u);
}

// Covers records that contain a room, and messages whose content can be reached by more than one
// accessor. Several checks compare addresses, because handles of different types may refer to the
// same place.
TEST(ModelAccessors, MatchmakingRoomsNotificationsAndEnqueuedUsers) {
    // The enqueue fields and "viewer_room" sit side by side in the reply, yet are read as two
    // parts of one pair record.
    auto created = Parse(qvnMessage_Matchmaking_CreateAndEnqueueRoom, R"({"pool_key": "duel",
        "trace_id": "req-2", "viewer_room": {"id": "500", "name": "duel room"}})");
    auto pair = qvn_Message_GetMatchmakingEnqueueResultAndRoom(created.get());
    auto asResult = qvn_MatchmakingEnqueueResultAndRoom_GetMatchmakingEnqueueResult(pair);
    // The enqueue result is the first member of the pair, so its handle equals the pair's handle
    // in address. The room is another member and is read through its own accessor.
    EXPECT_EQ(static_cast<const void*>(asResult), static_cast<const void*>(pair));
    EXPECT_STREQ(qvn_MatchmakingEnqueueResult_GetPool(asResult), "duel");
    auto viewerRoom = qvn_MatchmakingEnqueueResultAndRoom_GetRoom(pair);
    EXPECT_EQ(Record(viewerRoom).name_, "duel room");

    auto found = Parse(qvnMessage_Notification_Matchmaking_MatchFound,
                       R"({"added_by_user_id": "6", "matchmade_room": {"id": "501"},
                           "trace_id": "match-1"})");
    auto notification =
        HandleOf<qvnMatchmakingNotificationHandle>(*found->GetMatchmakingNotification());
    EXPECT_EQ(qvn_MatchmakingNotification_GetAddedByUserId(notification), 6u);
    EXPECT_STREQ(qvn_MatchmakingNotification_GetTraceId(notification), "match-1");
    // The room can be reached through the notification or straight from the message, and both ways
    // must give the same handle.
    EXPECT_EQ(qvn_MatchmakingNotification_GetRoom(notification), qvn_Message_GetRoom(found.get()));
    EXPECT_EQ(Record(qvn_MatchmakingNotification_GetRoom(notification)).id_, 501u);

    // A browse result: the last enqueue result and the rooms offered with their pings.
    auto rooms = Parse(qvnMessage_Room_GetModeratedRooms, R"({"data": [
        {"id": "601", "ping_ms": 0}, {"id": "602", "ping_ms": 45}, {"id": "603"}]})");
    MatchmakingBrowseResult browse;
    browse.enqueue_result_.pool_key_ = "duel";
    // Copies the parsed list into the browse result, so the browse record does not depend on the
    // message it came from.
    browse.rooms_ = *rooms->GetRoomArray();
    auto message =
        MessageWithMatchmakingBrowseResult::Create(qvnMessage_Matchmaking_Browse, browse, 10);
    auto result = qvn_Message_GetMatchmakingBrowseResult(message.get());
    auto enqueue = qvn_MatchmakingBrowseResult_GetEnqueueResult(result);
    EXPECT_EQ(static_cast<const void*>(enqueue), static_cast<const void*>(result));
    EXPECT_STREQ(qvn_MatchmakingEnqueueResult_GetPool(enqueue), "duel");
    auto offered = qvn_MatchmakingBrowseResult_GetRooms(result);
    // The message gives the same list under two handle types, as matchmaking rooms and as plain
    // rooms; this check and the next tie both to the list inside the browse result.
    EXPECT_EQ(offered, qvn_Message_GetMatchmakingRoomArray(message.get()));
    EXPECT_EQ(static_cast<const void*>(offered),
              static_cast<const void*>(qvn_Message_GetRoomArray(message.get())));
    ASSERT_EQ(qvn_MatchmakingRoomArray_GetSize(offered), 3u);
    // Pairs an index with the expected ping, its presence flag and the room id. The id proves that
    // the element read is the intended one, which ping values alone could not, as two of them are
    // 0.
    struct PingCase {
        size_t index;
        uint32_t ping;
        bool has;
        qvnID id;
    };
    // Room 601 was sent with a ping of 0 and room 603 with none, and both read as 0 with no ping
    // present. A measured 0 therefore cannot be told apart from a missing one; room 602 with 45 is
    // the case that has a ping.
    for (const PingCase& p :
         {PingCase{0, 0, false, 601}, PingCase{1, 45, true, 602}, PingCase{2, 0, false, 603}}) {
        auto room = qvn_MatchmakingRoomArray_GetElement(offered, p.index);
        EXPECT_EQ(qvn_MatchmakingRoom_GetPingTime(room), p.ping) << p.index;
        EXPECT_EQ(qvn_MatchmakingRoom_HasPingTime(room), p.has) << p.index;
        auto asRoom = qvn_MatchmakingRoom_GetRoom(room);
        // A matchmaking room and its plain room share one address, so the conversion makes no copy
        // and the room stays valid as long as the array does.
        EXPECT_EQ(static_cast<const void*>(asRoom), static_cast<const void*>(room));
        EXPECT_EQ(Record(asRoom).id_, p.id);
    }
    LogCapture log;
    EXPECT_EQ(qvn_MatchmakingRoomArray_GetElement(offered, 3), nullptr);
    EXPECT_EQ(log.Texts(), Lines{OutOfRangeLine("qvn_MatchmakingRoomArray_GetElement")});

    // Enqueued users of a room: optional user and custom data, the ids enqueued with them.
    auto room = Parse(qvnMessage_Room_Get, std::string(R"({"id": "700", "matched_users": [
        {"additional_user_ids": ["11", "12"], "custom_data": [{"key": "role", "value": "tank"}],
         "user": )") + kUser + R"(},
        {}]})");
    auto users = HandleOf<qvnMatchmakingEnqueuedUserArrayHandle>(room->GetRoom()->matched_users_);
    // Removes the line left by the room list above before the enqueued users are read.
    log.Clear();
    EXPECT_EQ(qvn_MatchmakingEnqueuedUserArray_GetSize(users), 2u);
    auto full = qvn_MatchmakingEnqueuedUserArray_GetElement(users, 0);
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize(full), 2u);
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(full, 0), 11u);
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(full, 1), 12u);
    // The custom data is a data store handle, so it is searched by key in the same way as a room's
    // data store.
    EXPECT_STREQ(qvn_DataStore_GetValue(qvn_MatchmakingEnqueuedUser_GetCustomData(full), "role"),
                 "tank");
    EXPECT_EQ(Record(qvn_MatchmakingEnqueuedUser_GetUser(full)).alias_, "ann");
    auto empty = qvn_MatchmakingEnqueuedUserArray_GetElement(users, 1);
    // An entry without content gives null for its user and custom data and 0 for the number of
    // additional ids, and none of these reads logs anything.
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetCustomData(empty), nullptr);
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetUser(empty), nullptr);
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize(empty), 0u);
    EXPECT_TRUE(log.Lines().empty());

    // This accessor returns an id and not a handle, so an invalid index gives 0. Callers should
    // compare the index with the size first, since 0 by itself says nothing about the cause.
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(full, 2), 0u);
    // The entry has no additional ids, and the index is the largest 32-bit value. An index + 1
    // computed in 32 bits would wrap to 0 and could pass a careless bound check.
    EXPECT_EQ(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(empty, UINT32_MAX), 0u);
    EXPECT_EQ(qvn_MatchmakingEnqueuedUserArray_GetElement(users, 2), nullptr);
    // The first two lines are equal because the same accessor failed twice, for different users.
    // Comparing the list and not a set makes sure that both calls logged.
    EXPECT_EQ(log.Texts(), (Lines{OutOfRangeLine("qvn_MatchmakingEnqueuedUser_GetAdditionalUserID"),
                                  OutOfRangeLine("qvn_MatchmakingEnqueuedUser_GetAdditionalUserID"),
                                  OutOfRangeLine("qvn_MatchmakingEnqueuedUserArray_GetElement")}));
}
