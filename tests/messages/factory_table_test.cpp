// Every message type through DeserializeToMessage: for each payload kind a valid reply and its
// faults, checked for the message class, payload fields, error, exact log line and event.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/secretmask.h"
#include "messages/deserialize.h"
#include "messages/messagetypes.h"
#include "models/achievement.h"
#include "models/appstatus.h"
#include "models/assetfile.h"
#include "models/cal.h"
#include "models/cloudstorage.h"
#include "models/launch.h"
#include "models/leaderboard.h"
#include "models/livestreaming.h"
#include "models/matchmaking.h"
#include "models/party.h"
#include "models/purchase.h"
#include "models/room.h"
#include "models/systemstate.h"
#include "models/user.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// Feeds handwritten replies to DeserializeToMessage for the rows of AllMessageTypes() and compares
// message, log line and platform event with exact expectations. Samples() holds a reply set per
// parsed payload kind; the main test picks the set by the row's kind, wraps its texts in the
// member RootFields() names for the type, and runs the valid reply first, then broken JSON, wrong
// roots and field faults. Failing replies go through ExpectFailure, which relies on the fixture's
// fake back end and its count of events already read. Refused, initialization, empty and string
// types branch off before a sample is looked up.
constexpr qvnRequest kRequestId = 0xFFFFFFFF00000007ull;

// A reply that fails inside the record parser, with the one line it must log (tag and text);
// an empty line means the record fails without one.
struct FieldFault {
    // Holds the record alone; the main test adds the root field, so one fault serves types with
    // and without a wrapper.
    std::string text;
    // Tag of the parser that logs the line. For a list it is the element's parser, such as "user"
    // under UserArray, while the event still names the list. Not compared when the line is empty.
    std::string tag;
    // Compared as a whole, so a trailing newline counts.
    std::string line;
};

// A parsed payload kind: the record's name as lines and events give it, a valid reply with
// the check of its message, and the faults of its fields.
struct Sample {
    // Key of the lookup by payload kind. A second sample of the same kind would replace the first
    // there, and the size comparison at the end of the main test would then fail.
    PayloadKind kind;
    // Goes into the "DeserializeObjectInner ... failure" lines and into the event's "type" item,
    // also when a nested parser logged the fault.
    std::string record;
    // Also serves unwrapped as a failing reply for types with a root field, so it must not hold an
    // object or array under that field's name at its top level.
    std::string valid;
    // Runs for every type that carries this payload, so it may rely only on what those types
    // share. An ASSERT inside leaves just the check, not the calling test.
    std::function<void(const qvnMessage&)> check;
    // Each text has to fail at its intended field first, because exactly one log line is accepted.
    // Other fields may be absent if the parser reaches them later.
    std::vector<FieldFault> faults;
};

// Has no newline at its end, unlike Wrong and BadId. Two lines in the samples are written with a
// single colon after the record name, so they are spelled out there and not built here.
std::string Missing(const std::string& record, const std::string& key) {
    return record + "::deserialize: response object had no field named \"" + key + "\"";
}
// `styled` is the value as the log prints it, so a JSON string keeps its quotes. Wrong("Party",
// "id", "string", "11") gives: Party::deserialize: response object field "id" was not a string.
// Value is: 11, and then a newline. The article stays "a" before "int" and "object" too.
std::string Wrong(const std::string& record, const std::string& key, const std::string& word,
                  const std::string& styled) {
    return record + "::deserialize: response object field \"" + key + "\" was not a " + word +
           ". Value is: " + styled + "\n";
}
// For an ID that is a JSON string but does not read as an unsigned 64-bit number, such as "x",
// "-5", "12 " or an empty string. An ID sent as a JSON number is a type fault and belongs to
// Wrong.
std::string BadId(const std::string& record, const std::string& key, const std::string& styled) {
    return record + "::deserialize: response object field \"" + key +
           "\" is not a valid ID. Value is: " + styled + "\n";
}

// Shared by the single, list and conflict samples of this record, whose checks read the counter
// -2, size 10, save time 100, key and status from it. A changed value here has to be changed in
// those checks too.
const char* const kMetadata =
    R"({"bucket":"b","checksum":"c","counter":-2,"data_size":10,"extra_data":"","file_path":"/p",)"
    R"("key":"k","save_time":100,"status":"IN_SYNC","version_handle":"v"})";
// The ID is sent as text and read as the number 77. The nested language object is what makes
// has_language_ true in the check.
const char* const kAsset =
    R"({"asset_id":"77","asset_type":"language_pack","download_status":"installed",)"
    R"("filepath":"/a","iap_status":"free","language":{"english_name":"German",)"
    R"("native_name":"Deutsch","tag":"de"}})";
// The sku sits inside "item" but is checked as a direct member of the parsed purchase.
const char* const kPurchase = R"({"grant_time":100,"id":"5","item":{"sku":"gem"}})";
// Reused inside the leaderboard, party, room and user list samples, so the alias "ann" and ID 3
// are expected in several checks.
const char* const kUser = R"({"id":"3","alias":"ann","presence_status":"ONLINE"})";

// Joins the pieces of a reply. The last piece is a C string, so a nested S(...) is passed through
// c_str(); its temporary lives until the whole expression ends, by which time the outer call has
// copied it.
std::string S(const char* a, const std::string& b, const char* c = "") {
    return std::string(a) + b + c;
}

// Builds the full set anew and returns it by value. The caller has to keep the vector while it
// holds pointers to its elements.
std::vector<Sample> Samples() {
    using K = PayloadKind;
    // The faults also pin the order in which fields are read. {"currentVersionCode":3.5} lacks
    // three more fields of ApplicationVersion, yet the one line expected is about the value 3.5.
    // Reordering reads in a parser can therefore change which line appears.
    return {
        {K::AbuseReportRecording,
         "AbuseReportRecording",
         R"({"recording_uuid":"rec-1"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetAbuseReportRecording()->recording_uuid_, "rec-1");
         },
         {{"{}", "abusereportrecording", Missing("AbuseReportRecording", "recording_uuid")},
          {R"({"recording_uuid":5})", "abusereportrecording",
           Wrong("AbuseReportRecording", "recording_uuid", "string", "5")}}},
        {K::AchievementDefinitionArray,
         "AchievementDefinitionArray",
         R"({"data":[{"achievement_type":"COUNT","api_name":"wins","bitfield_length":0,)"
         R"("target":"10"}],"paging":{"next":"https://next"}})",
         [](const qvnMessage& m) {
             // The size is asserted before data_[0] is touched, so an empty list ends the check
             // here instead of reading past its end.
             const auto& p = *m.GetAchievementDefinitionArray();
             ASSERT_EQ(p.data_.size(), 1u);
             EXPECT_EQ(p.data_[0].achievement_type_, qvnAchievementType_Count);
             // The target travels as the text "10" and becomes a number; "ten" in the faults shows
             // what happens when that conversion fails.
             EXPECT_EQ(p.data_[0].target_, 10u);
             // The link comes from the "paging" object beside the list and is stored directly on
             // the list payload.
             EXPECT_EQ(p.next_, "https://next");
         },
         {{R"({"data":[{"achievement_type":"COUNT"}]})", "achievementdefinition",
           Missing("AchievementDefinition", "api_name")},
          {R"({"data":[{"achievement_type":"COUNT","api_name":"w","bitfield_length":0,)"
           R"("target":"ten"}]})",
           "achievementdefinition",
           "AchievementDefinition::deserialize: response object field \"target\" could not be "
           "deserialized to ulong. Value is: \"ten\"\n"},
          // An object without a "data" list fails without a line.
          {R"({"paging":{}})", "", ""}}},
        {K::AchievementProgressArray,
         "AchievementProgressArray",
         R"({"data":[{"count_progress":"3","is_unlocked":true,"definition":{"api_name":"wins"},)"
         R"("unlock_time":17}]})",
         [](const qvnMessage& m) {
             // The entry's api_name comes out of its nested "definition" object. Of the two
             // faults, the one with is_unlocked set to 1 also lacks the definition but reports the
             // bool, so is_unlocked has to be read first.
             const auto& p = *m.GetAchievementProgressArray();
             ASSERT_EQ(p.data_.size(), 1u);
             EXPECT_EQ(p.data_[0].api_name_, "wins");
             EXPECT_EQ(p.data_[0].count_progress_, 3u);
             EXPECT_EQ(p.data_[0].unlock_time_, 17u);
         },
         {{R"({"data":[{"count_progress":"3","is_unlocked":true,"unlock_time":1}]})",
           "achievementprogress",
           "AchievementProgress:deserialize: response object had no field named \"definition\""},
          {R"({"data":[{"count_progress":"3","is_unlocked":1}]})", "achievementprogress",
           Wrong("AchievementProgress", "is_unlocked", "bool", "1")}}},
        {K::AchievementUpdate,
         "AchievementUpdate",
         R"({"just_unlocked":true,"api_name":"wins"})",
         [](const qvnMessage& m) {
             EXPECT_TRUE(m.GetAchievementUpdate()->just_unlocked_);
             EXPECT_EQ(m.GetAchievementUpdate()->api_name_, "wins");
         },
         {{R"({"just_unlocked":true})", "achievementupdate",
           Missing("AchievementUpdate", "api_name")},
          {R"({"just_unlocked":"yes","api_name":"w"})", "achievementupdate",
           Wrong("AchievementUpdate", "just_unlocked", "bool", "\"yes\"")}}},
        {K::ApplicationVersion,
         "ApplicationVersion",
         R"({"currentVersionCode":3,"currentVersion":"1.3","latestVersionCode":4.0,)"
         R"("latestVersion":"1.4"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetApplicationVersion()->current_version_code_, 3);
             // The reply says 4.0, which counts as an integer because it has no fraction; 3.5 in
             // the faults is refused.
             EXPECT_EQ(m.GetApplicationVersion()->latest_version_code_, 4);
             EXPECT_EQ(m.GetApplicationVersion()->latest_version_, "1.4");
         },
         {{"{}", "applicationversion", Missing("ApplicationVersion", "currentVersionCode")},
          {R"({"currentVersionCode":3.5})", "applicationversion",
           Wrong("ApplicationVersion", "currentVersionCode", "int", "3.5")}}},
        {K::AssetDetails,
         "AssetDetails",
         kAsset,
         [](const qvnMessage& m) {
             const auto& p = *m.GetAssetDetails();
             EXPECT_EQ(p.asset_id_, 77u);
             // A flag tells that the nested object was present.
             EXPECT_TRUE(p.has_language_);
             EXPECT_EQ(p.language_.tag_, "de");
         },
         {{R"({"asset_id":"x"})", "assetdetails", BadId("AssetDetails", "asset_id", "\"x\"")},
          {R"({"asset_id":"1","asset_type":"t","download_status":"d","iap_status":"i"})",
           "assetdetails", Missing("AssetDetails", "filepath")}}},
        {K::AssetDetailsArray,
         "AssetDetailsArray",
         S(R"({"data":[)", kAsset, "]}"),
         [](const qvnMessage& m) {
             ASSERT_EQ(m.GetAssetDetailsArray()->data_.size(), 1u);
             // Elements go through the same record parser as a single asset, so the fault is
             // logged as AssetDetails. A language of 5 fails the reply; it is not treated as a
             // missing language.
             EXPECT_EQ(m.GetAssetDetailsArray()->data_[0].filepath_, "/a");
         },
         {{R"({"data":[{"asset_id":"1","asset_type":"t","download_status":"d","filepath":"f",)"
           R"("iap_status":"i","language":5}]})",
           "assetdetails", Wrong("AssetDetails", "language", "object", "5")}}},
        {K::AssetFileDeleteResult,
         "AssetFileDeleteResult",
         R"({"asset_file_id":"1","asset_id":"2","filepath":"/f","success":true})",
         [](const qvnMessage& m) {
             // The two IDs differ, 1 and 2, so a swapped read of asset_file_id and asset_id would
             // show.
             EXPECT_EQ(m.GetAssetFileDeleteResult()->asset_id_, 2u);
             EXPECT_TRUE(m.GetAssetFileDeleteResult()->success_);
         },
         {{R"({"asset_file_id":"1","asset_id":"2","filepath":"/f","success":"true"})",
           "assetfiledeleteresult",
           Wrong("AssetFileDeleteResult", "success", "bool", "\"true\"")}}},
        {K::AssetFileDownloadCancelResult,
         "AssetFileDownloadCancelResult",
         R"({"asset_file_id":"1","asset_id":"2","filepath":"/f","success":false})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetAssetFileDownloadCancelResult()->asset_file_id_, 1u);
         },
         {{R"({"asset_file_id":"1","asset_id":"2","filepath":"/f"})",
           "assetfiledownloadcancelresult", Missing("AssetFileDownloadCancelResult", "success")}}},
        {K::AssetFileDownloadResult,
         "AssetFileDownloadResult",
         R"({"asset_id":"2","filepath":"/f"})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetAssetFileDownloadResult()->filepath_, "/f"); },
         {{R"({"asset_id":"2"})", "assetfiledownloadresult",
           Missing("AssetFileDownloadResult", "filepath")}}},
        {K::AssetFileDownloadUpdate,
         "AssetFileDownloadUpdate",
         R"({"asset_file_id":"1","asset_id":"2","bytes_total":4294967295,)"
         R"("bytes_transferred":-1,"completed":false})",
         [](const qvnMessage& m) {
             // 4294967295 is the largest unsigned 32-bit value and has to survive unchanged; the
             // fault uses 4294967296, one more, which is refused and not wrapped to 0.
             EXPECT_EQ(m.GetAssetFileDownloadUpdate()->bytes_total_, 4294967295u);
             // A negative count is accepted here, so this field has to stay signed although
             // bytes_total is unsigned.
             EXPECT_EQ(m.GetAssetFileDownloadUpdate()->bytes_transferred_, -1);
         },
         {{R"({"asset_file_id":"1","asset_id":"2","bytes_total":4294967296})",
           "assetfiledownloadupdate",
           Wrong("AssetFileDownloadUpdate", "bytes_total", "uint", "4294967296")}}},
        {K::CalApplicationFinalized,
         "CalApplicationFinalized",
         R"({"countdown_ms":500,"id":"9","launch_details":"{}"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetCalApplicationFinalized()->countdown_ms_, 500);
             // The details stay the text "{}"; they are not parsed as JSON of their own.
             EXPECT_EQ(m.GetCalApplicationFinalized()->launch_details_, "{}");
         },
         {{R"({"countdown_ms":true})", "calapplicationfinalized",
           Wrong("CalApplicationFinalized", "countdown_ms", "int", "true")}}},
        {K::CalApplicationProposed,
         "CalApplicationProposed",
         R"({"id":"9"})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetCalApplicationProposed()->id_, 9u); },
         {{R"({"id":"-5"})", "calapplicationproposed",
           BadId("CalApplicationProposed", "id", "\"-5\"")}}},
        {K::CalApplicationSuggestionArray,
         "CalApplicationSuggestionArray",
         R"({"data":[{"id":"9","social_context":"friends"}]})",
         [](const qvnMessage& m) {
             // at(0) throws on an empty list, so a lost element fails the test instead of reading
             // out of bounds. Many of the later list checks lean on this in place of a size
             // assertion.
             EXPECT_EQ(m.GetCalApplicationSuggestionArray()->data_.at(0).social_context_,
                       "friends");
         },
         {{R"({"data":[{"id":"9"}]})", "calapplicationsuggestion",
           Missing("CalApplicationSuggestion", "social_context")}}},
        {K::CloudStorageConflictMetadata,
         "CloudStorageConflictMetadata",
         S(R"({"local":)", kMetadata, S(R"(,"remote":)", kMetadata, "}").c_str()),
         [](const qvnMessage& m) {
             // Both halves hold the same metadata, so one value is read from each to show that
             // both were filled.
             EXPECT_EQ(m.GetCloudStorageConflictMetadata()->local_.counter_, -2);
             EXPECT_EQ(m.GetCloudStorageConflictMetadata()->remote_.status_,
                       qvnCloudStorageDataStatus_InSync);
         },
         {{S(R"({"local":)", kMetadata, "}"), "cloudstorageconflictmetadata",
           Missing("CloudStorageConflictMetadata", "remote")},
          {R"({"local":"x"})", "cloudstorageconflictmetadata",
           Wrong("CloudStorageConflictMetadata", "local", "object", "\"x\"")}}},
        {K::CloudStorageMetadata,
         "CloudStorageMetadata",
         kMetadata,
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetCloudStorageMetadata()->data_size_, 10u);
             EXPECT_EQ(m.GetCloudStorageMetadata()->save_time_, 100u);
         },
         {{R"({"bucket":"b","checksum":"c","counter":1.5})", "cloudstoragemetadata",
           Wrong("CloudStorageMetadata", "counter", "int64", "1.5")}}},
        {K::CloudStorageMetadataArray,
         "CloudStorageMetadataArray",
         S(R"({"data":[)", kMetadata, "]}"),
         [](const qvnMessage& m) {
             // The fault with save_time -1 carries all the fields read before it, since a missing
             // earlier one would be reported instead. The value is refused as unsigned and does
             // not wrap to a huge number.
             EXPECT_EQ(m.GetCloudStorageMetadataArray()->data_.at(0).key_, "k");
         },
         {{R"({"data":[{"bucket":"b","checksum":"c","counter":1,"data_size":1,"extra_data":"",)"
           R"("file_path":"f","key":"k","save_time":-1}]})",
           "cloudstoragemetadata", Wrong("CloudStorageMetadata", "save_time", "uint64", "-1")}}},
        {K::CloudStorageUpdateResponse,
         "CloudStorageUpdateResponse",
         R"({"bucket":"b","key":"k","status":"OK","version_handle":"v"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetCloudStorageUpdateResponse()->status_, qvnCloudStorageUpdateStatus_Ok);
         },
         {{R"({"bucket":"b","key":"k","status":1})", "cloudstorageupdateresponse",
           Wrong("CloudStorageUpdateResponse", "status", "string", "1")}}},
        {K::DestinationArray,
         "DestinationArray",
         R"({"data":[{"api_name":"lobby","display_name":"Lobby"}]})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetDestinationArray()->data_.at(0).display_name_, "Lobby");
         },
         {{R"({"data":[{"api_name":"lobby"}]})", "destination",
           Missing("Destination", "display_name")}}},
        {K::InstalledApplicationArray,
         "InstalledApplicationArray",
         R"({"data":[{"application_id":"a","package_name":"p","version_code":7,)"
         R"("version_name":"1.0"}]})",
         [](const qvnMessage& m) {
             // The number 7 is accepted while the text "7" is a fault. Numbers sent as text are
             // converted for some fields, such as an achievement's target, but not for this one.
             EXPECT_EQ(m.GetInstalledApplicationArray()->data_.at(0).version_code_, 7);
         },
         {{R"({"data":[{"application_id":"a","package_name":"p","version_code":"7"}]})",
           "installedapplication", Wrong("InstalledApplication", "version_code", "int", "\"7\"")}}},
        {K::LaunchBlockFlowResult,
         "LaunchBlockFlowResult",
         R"({"did_block":true,"did_cancel":false})",
         [](const qvnMessage& m) { EXPECT_TRUE(m.GetLaunchBlockFlowResult()->did_block_); },
         {{R"({"did_block":true})", "launchblockflowresult",
           Missing("LaunchBlockFlowResult", "did_cancel")}}},
        {K::LaunchFriendRequestFlowResult,
         "LaunchFriendRequestFlowResult",
         R"({"did_cancel":false,"did_send_request":true})",
         [](const qvnMessage& m) {
             EXPECT_TRUE(m.GetLaunchFriendRequestFlowResult()->did_send_request_);
         },
         // A required key holding null is tested like any other value.
         {{R"({"did_cancel":false,"did_send_request":null})", "launchfriendrequestflowresult",
           Wrong("LaunchFriendRequestFlowResult", "did_send_request", "bool", "null")}}},
        {K::LaunchReportFlowResult,
         "LaunchReportFlowResult",
         R"({"did_cancel":false,"user_report_id":"55"})",
         [](const qvnMessage& m) {
             // The fault value "12 " has a trailing space: an ID has to be digits to its very end,
             // and a numeric prefix is not enough.
             EXPECT_EQ(m.GetLaunchReportFlowResult()->user_report_id_, 55u);
         },
         {{R"({"did_cancel":false,"user_report_id":"12 "})", "launchreportflowresult",
           BadId("LaunchReportFlowResult", "user_report_id", "\"12 \"")}}},
        {K::LaunchUnblockFlowResult,
         "LaunchUnblockFlowResult",
         R"({"did_cancel":true,"did_unblock":false})",
         [](const qvnMessage& m) { EXPECT_TRUE(m.GetLaunchUnblockFlowResult()->did_cancel_); },
         {{R"({"did_cancel":true})", "launchunblockflowresult",
           Missing("LaunchUnblockFlowResult", "did_unblock")}}},
        {K::LeaderboardEntryArray,
         "LeaderboardEntryArray",
         S(R"({"data":[{"rank":1,"score":"-20","timestamp":5,"extra_data_base64":"aGk=","user":)",
           kUser, R"(}],"summary":{"total_count":1}})"),
         [](const qvnMessage& m) {
             const auto& p = *m.GetLeaderboardEntryArray();
             // The count comes from the "summary" object beside the list, not from the number of
             // entries.
             EXPECT_EQ(p.total_count_, 1u);
             ASSERT_EQ(p.data_.size(), 1u);
             // The score is sent as text so it can be signed and long; "-20" becomes -20.
             EXPECT_EQ(p.data_[0].score_, -20);
             EXPECT_EQ(p.data_[0].user_.alias_, "ann");
             // The extra data arrives as base64 and is kept as decoded bytes, so the check builds
             // a string from them before comparing.
             EXPECT_EQ(std::string(p.data_[0].extra_data_.begin(), p.data_[0].extra_data_.end()),
                       "hi");
         },
         {{R"({"data":[{"rank":1,"score":"x"}]})", "leaderboardentry",
           "LeaderboardEntry::deserialize: response object field \"score\" could not be "
           "deserialized to long. Value is: \"x\"\n"},
          {R"({"data":[{"rank":1,"score":"1","timestamp":5,"user":{"id":"3"}}]})", "user",
           Missing("User", "alias")}}},
        {K::LeaderboardUpdateStatus,
         "LeaderboardUpdateStatus",
         R"({"did_update":true})",
         [](const qvnMessage& m) { EXPECT_TRUE(m.GetLeaderboardUpdateStatus()->did_update_); },
         {{"{}", "leaderboardupdatestatus", Missing("LeaderboardUpdateStatus", "did_update")}}},
        {K::LinkedAccountArray,
         "LinkedAccountArray",
         R"({"data":[{"access_token":"TOKEN-1","service_provider":"GOOGLE","user_id":"g-1"}]})",
         [](const qvnMessage& m) {
             // The fault for this kind leaves out access_token as well as user_id, yet the line
             // names user_id, so a missing token must not be reported ahead of it.
             const auto& a = m.GetLinkedAccountArray()->data_.at(0);
             EXPECT_EQ(a.access_token_, "TOKEN-1") << "the host asked for the token";
             EXPECT_EQ(a.service_provider_, qvnServiceProvider_Google);
         },
         {{R"({"data":[{"service_provider":"GOOGLE"}]})", "linkedaccount",
           Missing("LinkedAccount", "user_id")}}},
        {K::LivestreamingApplicationStatus,
         "LivestreamingApplicationStatus",
         R"({"streaming_enabled":true})",
         [](const qvnMessage& m) {
             EXPECT_TRUE(m.GetLivestreamingApplicationStatus()->streaming_enabled_);
         },
         {{R"({"streaming_enabled":"no"})", "livestreamingapplicationstatus",
           Wrong("LivestreamingApplicationStatus", "streaming_enabled", "bool", "\"no\"")}}},
        {K::LivestreamingStartResult,
         "LivestreamingStartResult",
         R"({"streaming_result_string":"NO_SESSION_ID"})",
         [](const qvnMessage& m) {
             // The reply's member is called streaming_result_string, and its text is turned into
             // the enum value compared here.
             EXPECT_EQ(m.GetLivestreamingStartResult()->streaming_result_,
                       qvnLivestreamingStartStatus_NoSessionId);
         },
         {{"{}", "livestreamingstartresult",
           Missing("LivestreamingStartResult", "streaming_result_string")}}},
        {K::LivestreamingStatus,
         "LivestreamingStatus",
         R"({"is_paused":false,"livestreaming_enabled":true,"mic_enabled":true,)"
         R"("comments_visible":true})",
         [](const qvnMessage& m) {
             EXPECT_TRUE(m.GetLivestreamingStatus()->comments_visible_);
             EXPECT_TRUE(m.GetLivestreamingStatus()->mic_enabled_);
         },
         {{R"({"is_paused":false,"livestreaming_enabled":true})", "livestreamingstatus",
           Missing("LivestreamingStatus", "mic_enabled")}}},
        {K::LivestreamingVideoStats,
         "LivestreamingVideoStats",
         R"({"comment_count":1,"reaction_count":2,"total_views":"300"})",
         [](const qvnMessage& m) {
             // This total stays text, unlike the two counts next to it in the reply; a JSON number
             // in its place is a fault.
             EXPECT_EQ(m.GetLivestreamingVideoStats()->total_views_, "300");
         },
         {{R"({"comment_count":1,"reaction_count":2,"total_views":300})", "livestreamingvideostats",
           Wrong("LivestreamingVideoStats", "total_views", "string", "300")}}},
        {K::MatchmakingAdminSnapshot,
         "MatchmakingAdminSnapshot",
         R"({"candidates":[{"can_match":true,"my_total_score":1,"their_current_threshold":0.5,)"
         R"("their_total_score":2,"trace_id":"t"}],"my_current_threshold":0.25})",
         [](const qvnMessage& m) {
             const auto& p = *m.GetMatchmakingAdminSnapshot();
             // Exact comparison of doubles works because 0.25 has an exact binary form. Keep to
             // such values when changing the sample.
             EXPECT_EQ(p.my_current_threshold_, 0.25);
             // The candidates come as a bare array in the reply but land in a list payload, hence
             // data_. The score 1 has no decimal point and still has to be accepted as a double.
             EXPECT_EQ(p.candidates_.data_.at(0).my_total_score_, 1.0);
         },
         {{R"({"my_current_threshold":0.25})", "matchmakingadminsnapshot",
           Missing("MatchmakingAdminSnapshot", "candidates")},
          {R"({"candidates":[],"my_current_threshold":"x"})", "matchmakingadminsnapshot",
           Wrong("MatchmakingAdminSnapshot", "my_current_threshold", "double", "\"x\"")}}},
        {K::MatchmakingEnqueueResult,
         "MatchmakingEnqueueResult",
         R"({"pool_key":"pool","trace_id":"t","average_wait_s":30})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetMatchmakingEnqueueResult()->pool_key_, "pool");
             // The fault for this field leaves out pool_key and trace_id too, so average_wait_s
             // has to be read before them for its line to appear.
             EXPECT_EQ(m.GetMatchmakingEnqueueResult()->average_wait_s_, 30u);
         },
         {{R"({"average_wait_s":-1})", "matchmakingenqueueresult",
           Wrong("MatchmakingEnqueueResult", "average_wait_s", "uint", "-1")}}},
        {K::MatchmakingEnqueueResultAndRoom,
         "MatchmakingEnqueueResultAndRoom",
         R"({"pool_key":"pool","viewer_room":{"id":"5"}})",
         [](const qvnMessage& m) {
             const auto& p = *m.GetMatchmakingEnqueueResultAndRoom();
             // In the reply pool_key stands beside viewer_room on one level. The same object is
             // thus read twice: as the enqueue result and as the holder of the room.
             EXPECT_EQ(p.matchmaking_enqueue_result_.pool_key_, "pool");
             EXPECT_EQ(p.viewer_room_.id_, 5u);
         },
         {{R"({"pool_key":"pool"})", "matchmakingenqueueresultandroom",
           Missing("MatchmakingEnqueueResultAndRoom", "viewer_room")}}},
        {K::MatchmakingNotification,
         "MatchmakingNotification",
         R"({"matchmade_room":{"id":"5"},"trace_id":"t","added_by_user_id":"8"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetMatchmakingNotification()->added_by_user_id_, 8u);
             // The notification has a room of its own, and GetRoom has to find it without throwing
             // although the message's payload is not a plain room.
             EXPECT_EQ(m.GetRoom()->id_, 5u) << "the room inside the notification";
         },
         {{R"({"matchmade_room":{"id":"5"}})", "matchmakingnotification",
           Missing("MatchmakingNotification", "trace_id")}}},
        {K::MatchmakingStats,
         "MatchmakingStats",
         R"({"draw_count":1,"loss_count":2,"skill_level":3,"skill_mean":1.5,)"
         R"("skill_standard_deviation":0.5,"win_count":4})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetMatchmakingStats()->win_count_, 4u);
             EXPECT_EQ(m.GetMatchmakingStats()->skill_mean_, 1.5);
         },
         {{R"({"draw_count":1,"loss_count":2,"skill_level":3,"skill_mean":1.5,)"
           R"("skill_standard_deviation":0.5})",
           "matchmakingstats", Missing("MatchmakingStats", "win_count")}}},
        {K::OrgScopedID,
         "OrgScopedID",
         R"({"org_scoped_id":"18446744073709551615"})",
         [](const qvnMessage& m) {
             // This is the largest unsigned 64-bit value. The fault adds one, giving
             // 18446744073709551616, which has to be refused as an invalid ID and not cut or
             // wrapped.
             EXPECT_EQ(m.GetOrgScopedID()->org_scoped_id_, 18446744073709551615ull);
         },
         {{R"({"org_scoped_id":"18446744073709551616"})", "orgscopedid",
           BadId("OrgScopedID", "org_scoped_id", "\"18446744073709551616\"")}}},
        {K::Party,
         "Party",
         S(R"({"id":"11","leader":)", kUser, S(R"(,"users":[)", kUser, "]}").c_str()),
         [](const qvnMessage& m) {
             const auto& p = *m.GetParty();
             EXPECT_EQ(p.id_, 11u);
             // Leader and users both come from nested objects; the flag marks the leader as
             // present, while the users are a list with its own data_.
             EXPECT_TRUE(p.has_leader_);
             EXPECT_EQ(p.users_.data_.size(), 1u);
         },
         {{R"({"id":11})", "party", Wrong("Party", "id", "string", "11")}}},
        {K::PartyID,
         "PartyID",
         R"({"party_id":"12"})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetPartyID()->party_id_, 12u); },
         {{"{}", "partyid", Missing("PartyID", "party_id")}}},
        {K::PartyUpdateNotification,
         "PartyUpdateNotification",
         R"({"action":"Join","party_id":"1","sender_id":"2","update_timestamp":"ts",)"
         R"("user_alias":"ann","user_id":"3"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetPartyUpdateNotification()->action_, qvnPartyUpdateAction_Join);
             EXPECT_EQ(m.GetPartyUpdateNotification()->user_id_, 3u);
         },
         {{R"({"action":"Join","party_id":"1","sender_id":"2","update_timestamp":"ts",)"
           R"("user_alias":"ann"})",
           "partyupdatenotification", Missing("PartyUpdateNotification", "user_id")}}},
        {K::PidArray,
         "PidArray",
         R"({"data":[{"id":"1234"}]})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetPidArray()->data_.at(0).id_, "1234"); },
         {{R"({"data":[{"id":1234}]})", "pid", Wrong("Pid", "id", "string", "1234")}}},
        {K::ProductArray,
         "ProductArray",
         R"({"data":[{"current_offer":{"description":"d","price":{"amount_in_hundredths":199,)"
         R"("currency":"EUR","formatted":"1,99 €"},"name":"Gem"},"sku":"gem"}]})",
         [](const qvnMessage& m) {
             const auto& p = m.GetProductArray()->data_.at(0);
             // The text is taken from current_offer.price.formatted, two levels down, and its
             // non-ASCII sign has to pass through unchanged.
             EXPECT_EQ(p.formatted_price_, "1,99 €");
             EXPECT_EQ(p.sku_, "gem");
         },
         {{R"({"data":[{"current_offer":5}]})", "product",
           "Product::deserialize: object field \"current_offer\" was not an object. Value is: "
           "5\n"}}},
        {K::Purchase,
         "Purchase",
         kPurchase,
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetPurchase()->id_, 5u);
             // The sku is lifted out of "item". An empty item therefore gives a missing "sku"
             // reported under Purchase, while a missing item has a line of its own.
             EXPECT_EQ(m.GetPurchase()->sku_, "gem");
         },
         {{R"({"grant_time":100,"id":"5","item":{}})", "purchase", Missing("Purchase", "sku")},
          {R"({"id":"5"})", "purchase", Missing("Purchase", "grant_time")}}},
        {K::PurchaseArray,
         "PurchaseArray",
         S(R"({"data":[)", kPurchase, "]}"),
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetPurchaseArray()->data_.at(0).grant_time_, 100u);
         },
         {{R"({"data":[{"grant_time":100,"id":"5"}]})", "purchase",
           "Purchase:deserialize: response object had no field named \"item\""}}},
        {K::Room,
         "Room",
         S(R"({"id":"5","name":"lobby","max_users":8,"type":"PRIVATE","users":[)", kUser, "]}"),
         [](const qvnMessage& m) {
             const auto& p = *m.GetRoom();
             EXPECT_EQ(p.id_, 5u);
             EXPECT_EQ(p.type_, qvnRoomType_Private);
             EXPECT_EQ(p.users_.data_.at(0).alias_, "ann");
             // Holds for every type that returns a room, because this check runs for each of them.
             EXPECT_TRUE(m.IsRoomMessage());
         },
         {{R"({"max_users":-1})", "room", Wrong("Room", "max_users", "uint", "-1")}}},
        {K::RoomArray,
         "RoomArray",
         R"({"data":[{"id":"5"},{"id":"6"}]})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetRoomArray()->data_.at(1).id_, 6u); },
         {{R"({"data":[5]})", "room",
           "Room::deserialize: response value was not an object. Value is: 5\n"}}},
        {K::RoomInviteNotification,
         "RoomInviteNotification",
         R"({"id":"1","room_id":"2","sender_id":"3","sent_time":99})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetRoomInviteNotification()->sent_time_, 99u); },
         {{R"({"id":"1","room_id":"2","sender_id":"3","sent_time":"99"})", "roominvitenotification",
           Wrong("RoomInviteNotification", "sent_time", "uint64", "\"99\"")}}},
        {K::RoomInviteNotificationArray,
         "RoomInviteNotificationArray",
         R"({"data":[{"id":"1","room_id":"2","sender_id":"3","sent_time":99}]})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetRoomInviteNotificationArray()->data_.at(0).room_id_, 2u);
         },
         {{R"({"data":[{"id":"1"}]})", "roominvitenotification",
           Missing("RoomInviteNotification", "room_id")}}},
        {K::SdkAccountArray,
         "SdkAccountArray",
         R"({"data":[{"account_type":"QUIVEN","user_id":"4"}]})",
         [](const qvnMessage& m) {
             // The fault has an empty user_id: the key is there and holds a string, so it is
             // reported as an invalid ID and not as a missing field.
             EXPECT_EQ(m.GetSdkAccountArray()->data_.at(0).account_type_, qvnSdkAccountType_Quiven);
         },
         {{R"({"data":[{"account_type":"QUIVEN","user_id":""}]})", "sdkaccount",
           BadId("SdkAccount", "user_id", "\"\"")}}},
        {K::ShareMediaResult,
         "ShareMediaResult",
         R"({"status":"SHARED"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetShareMediaResult()->status_, qvnShareMediaStatus_Shared);
         },
         {{"{}", "sharemediaresult", Missing("ShareMediaResult", "status")}}},
        {K::SystemPermission,
         "SystemPermission",
         R"({"has_permission":true,"permission_grant_status":"GRANTED"})",
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetSystemPermission()->permission_grant_status_,
                       qvnPermissionGrantStatus_Granted);
         },
         {{R"({"has_permission":true})", "systempermission",
           Missing("SystemPermission", "permission_grant_status")}}},
        {K::SystemVoipState,
         "SystemVoipState",
         R"({"microphone_muted":"MUTED","passthrough":false,"status":"ACTIVE"})",
         [](const qvnMessage& m) {
             // Two enums and a bool are read from one object. The fault puts 0 where the bool
             // belongs, and a number is not taken as false.
             EXPECT_EQ(m.GetSystemVoipState()->microphone_muted_, qvnVoipMuteState_Muted);
             EXPECT_EQ(m.GetSystemVoipState()->status_, qvnSystemVoipStatus_Active);
         },
         {{R"({"microphone_muted":"MUTED","passthrough":0})", "systemvoipstate",
           Wrong("SystemVoipState", "passthrough", "bool", "0")}}},
        {K::User,
         "User",
         kUser,
         [](const qvnMessage& m) {
             EXPECT_EQ(m.GetUser()->id_, 3u);
             EXPECT_EQ(m.GetUser()->presence_status_, qvnUserPresenceStatus_Online);
         },
         {{R"({"id":"3"})", "user", Missing("User", "alias")},
          {R"({"id":3,"alias":"a"})", "user", Wrong("User", "id", "string", "3")}}},
        {K::UserAndRoomArray,
         "UserAndRoomArray",
         R"({"data":[{"id":"3","alias":"ann","current_room":{"id":"5"}}]})",
         [](const qvnMessage& m) {
             // User and room come from one element: the user's fields lie directly in it and the
             // room under current_room. A fault in the user's part is logged by the User parser.
             const auto& p = m.GetUserAndRoomArray()->data_.at(0);
             EXPECT_EQ(p.user_.alias_, "ann");
             EXPECT_TRUE(p.has_room_);
             EXPECT_EQ(p.room_.id_, 5u);
         },
         {{R"({"data":[{"id":"3"}]})", "user", Missing("User", "alias")}}},
        {K::UserArray,
         "UserArray",
         S(R"({"data":[)", kUser, R"(],"paging":{"next":"n","previous":"p"}})"),
         [](const qvnMessage& m) {
             const auto& p = *m.GetUserArray();
             EXPECT_EQ(p.data_.at(0).alias_, "ann");
             // Both links are taken from "paging", and they differ so that a swap would show.
             EXPECT_EQ(p.next_, "n");
             EXPECT_EQ(p.previous_, "p");
         },
         {{R"({"data":[{"alias":"a"}]})", "user", Missing("User", "id")}}},
        {K::UserProof,
         "UserProof",
         R"({"nonce":"NONCE-VALUE"})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetUserProof()->nonce_, "NONCE-VALUE"); },
         // A secret-bearing key: its value never reaches the line.
         {{R"({"nonce":["NONCE-VALUE"]})", "userproof",
           Wrong("UserProof", "nonce", "string", "\"***\"")}}},
        {K::UserReportID,
         "UserReportID",
         R"({"did_cancel":false,"user_report_id":"7"})",
         [](const qvnMessage& m) { EXPECT_EQ(m.GetUserReportID()->user_report_id_, 7u); },
         {{R"({"user_report_id":"7"})", "userreportid", Missing("UserReportID", "did_cancel")}}},
    };
}

// The member of the reply's root object that holds the record, by type.
const std::map<qvnMessageType, std::string>& RootFields() {
    // A type that is absent here is expected to read the whole document as its record. When a new
    // type wraps its record, it needs an entry, or its valid sample is sent without the wrapper.
    static const std::map<qvnMessageType, std::string> fields = {
        {qvnMessage_Matchmaking_CreateRoom, "viewer_room"},
        {qvnMessage_Matchmaking_CreateRoom2, "viewer_room"},
        {qvnMessage_Matchmaking_JoinRoom, "viewer_room"},
        {qvnMessage_Notification_Room_RoomUpdate, "viewer_room"},
        {qvnMessage_Room_CreateAndJoinPrivate, "viewer_room"},
        {qvnMessage_Room_CreateAndJoinPrivate2, "viewer_room"},
        {qvnMessage_Room_CreateOrUpdateAndJoinNamed, "viewer_room"},
        {qvnMessage_Room_InviteUser, "viewer_room"},
        {qvnMessage_Room_Join, "viewer_room"},
        {qvnMessage_Room_Join2, "viewer_room"},
        {qvnMessage_Room_KickUser, "viewer_room"},
        {qvnMessage_Room_Leave, "viewer_room"},
        {qvnMessage_Room_SetDescription, "viewer_room"},
        {qvnMessage_Room_UpdateDataStore, "viewer_room"},
        {qvnMessage_Room_UpdateMembershipLockStatus, "viewer_room"},
        {qvnMessage_Room_UpdatePrivateRoomJoinPolicy, "viewer_room"},
        {qvnMessage_Room_GetCurrent, "current_room"},
        {qvnMessage_Room_GetCurrentForUser, "current_room"},
        {qvnMessage_Party_GetCurrent, "current_party"},
        {qvnMessage_Party_GetCurrentForUser, "current_party"},
        {qvnMessage_Matchmaking_GetStats, "matchmaking_stats"},
        {qvnMessage_CloudStorage_LoadMetadata, "local"},
    };
    return fields;
}

// Types whose messages the library builds itself.
const std::set<qvnMessageType>& RefusedTypes() {
    static const std::set<qvnMessageType> types = {
        qvnMessage_CloudStorage_Load,
        qvnMessage_CloudStorage_LoadHandle,
        qvnMessage_Matchmaking_Browse,
        qvnMessage_Matchmaking_Browse2,
        qvnMessage_Notification_HTTP_Transfer,
        qvnMessage_Notification_Networking_ConnectionStateChange,
        qvnMessage_Notification_Networking_PeerConnectRequest,
        qvnMessage_Notification_Networking_PingResult,
        qvnMessage_Notification_Voip_ConnectRequest,
        qvnMessage_Notification_Voip_StateChange,
        qvnMessage_Notification_Voip_SystemVoipState,
    };
    return types;
}

// These types have rows in the table but get the same answer as a number outside it: an invalid
// JSON error, an "Unknown message type" line and no event.
const std::set<qvnMessageType>& InitializationTypes() {
    static const std::set<qvnMessageType> types = {
        qvnMessage_Platform_InitializeStandaloneQuiven,
        qvnMessage_PlatformInitializeWindowsAsynchronous,
        qvnMessage_PlatformInitializeWithAccessToken,
    };
    return types;
}

// Wrap("{}", "viewer_room") gives {"viewer_room":{}}; an empty field name leaves the text as it
// is. The text is inserted unescaped, so it has to be a JSON value already.
std::string Wrap(const std::string& text, const std::string& rootField) {
    return rootField.empty() ? text : "{\"" + rootField + "\":" + text + "}";
}

// Lower-case digits without a prefix or padding, as the refused-type line prints them: 26 becomes
// "1a". The cast makes the argument match %x, and eight digits with the end mark fit easily in the
// buffer.
std::string Hex(qvnMessageType type) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%x", static_cast<unsigned>(type));
    return buffer;
}

// The one error shape shared by bad JSON, field faults, refused and unknown types, and a null
// string reply.
void ExpectInvalidJsonError(const qvnMessage& message, qvnMessageType type) {
    // Asserted first because GetError throws on a message that is not an error.
    ASSERT_TRUE(message.IsError());
    EXPECT_EQ(message.GetType(), type);
    // The ID has all of its upper 32 bits set, so a path that narrows it to 32 bits would return 7
    // and fail here.
    EXPECT_EQ(message.GetRequestID(), kRequestId);
    const Error* error = message.GetError();
    EXPECT_EQ(error->code, 10);
    // The text is the same when the type and not the JSON was the reason, so the cases can be told
    // apart only by log line and event.
    EXPECT_EQ(error->message, "Server response is not valid JSON.");
    EXPECT_EQ(error->displayableMessage, "");
    EXPECT_EQ(error->httpCode, -1);
}

// An initialized Context whose back end records the platform events.
class FactoryTable : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakePlatform>();
        // The raw pointer is taken before the unique_ptr is moved into the back-end components.
        // From then on the fixture only looks at the fake and must not delete it.
        fake_ = fake.get();
        Context* context =
            Context::CreateAndInitialize(std::make_unique<ThreadPoolRequestProcessors>(1, 1),
                                         BackendComponents(7, std::move(fake)));
        // Without an initialized context the event checks would have nothing to observe, so the
        // test stops here.
        ASSERT_TRUE(context->IsInitialized());
    }

    // The platform events sent since the last call.
    std::vector<FakePlatform::Event> NewEvents() {
        // Works on a snapshot of the full list. With five events in it and three already seen, the
        // last two are returned and the mark moves to five. This needs a back end that only
        // appends; a shrinking list would put the start past the end.
        std::vector<FakePlatform::Event> all = fake_->PlatformEvents();
        std::vector<FakePlatform::Event> fresh(all.begin() + static_cast<long>(eventsSeen_),
                                               all.end());
        eventsSeen_ = all.size();
        return fresh;
    }

    // Runs one reply that must fail: an error message, exactly the expected line (none when
    // `line` is empty) and one event naming the record, root field and type.
    void ExpectFailure(const MessageTypeInfo& row, const std::string& text,
                       const std::string& record, const std::string& rootField,
                       const std::string& tag, const std::string& line) {
        SCOPED_TRACE(std::string(row.name) + " <- " + text);
        // Drops what earlier steps sent, so that the count of one below belongs to this reply
        // alone.
        NewEvents();
        // Made right before the call and kept to the end of the function, while the lines are
        // copied out once the message has been checked.
        LogCapture log;
        auto message = DeserializeToMessage(row.value, text.c_str(), kRequestId, false);
        // A null result would be dereferenced on the next line, so this one is fatal.
        ASSERT_NE(message, nullptr);
        ExpectInvalidJsonError(*message, row.value);
        const auto lines = log.Lines();
        if (line.empty()) {
            // The streamed part is evaluated only when the expectation fails, and then there is at
            // least one line, so at(0) does not throw on the good path.
            EXPECT_TRUE(lines.empty()) << lines.at(0).text;
        } else {
            // Fatal, because the next lines index the first element.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].tag, tag);
            EXPECT_EQ(lines[0].text, line);
        }
        const auto events = NewEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, "deserialize_object_failure");
        // Names, values and their order are all compared. The json item is the reply after
        // masking, with its root wrapper still on. A type without a root field sends the word
        // "null" as node, and a row without a public name sends "UNKNOWN" as tag.
        const std::vector<std::pair<std::string, std::string>> items = {
            {"json", MaskSecretsInJson(text)},
            {"node", rootField.empty() ? "null" : rootField},
            {"type", record},
            {"tag", row.publicName != nullptr ? row.publicName : "UNKNOWN"},
        };
        EXPECT_EQ(events[0].items, items);
    }

    GlobalContextScope scope_;
    // Not owned; points into the back end handed over in SetUp.
    FakePlatform* fake_ = nullptr;
    // Starts at 0, so the first NewEvents call also returns anything sent during setup.
    size_t eventsSeen_ = 0;
};

// Walks the table row by row. Each row takes one of four ways: refused or initialization type,
// empty payload, string payload, or a parsed record with its sample. The first three end in
// continue, so the code after them can count on a parsed kind.
TEST_F(FactoryTable, EveryMessageTypeFollowsItsPayload) {
    const std::vector<Sample> samples = Samples();
    // Points into `samples`, which is const and outlives the map, so the addresses stay valid.
    std::map<PayloadKind, const Sample*> byKind;
    for (const Sample& s : samples) byKind[s.kind] = &s;

    std::set<PayloadKind> kindsSeen;
    for (const MessageTypeInfo& row : AllMessageTypes()) {
        SCOPED_TRACE(row.name);
        const qvnMessageType type = row.value;

        // Has to come before the payload tests: these types fail whatever payload their row names,
        // even for the well-formed reply "{}".
        if (RefusedTypes().count(type) || InitializationTypes().count(type)) {
            // A refused type is printed in hexadecimal without a newline, an initialization type
            // in decimal with one. For the number 26 the endings would be "1a" and "26" plus
            // newline.
            const std::string line =
                RefusedTypes().count(type)
                    ? "DeserializeToMessage: Attempting to deserialize a message type that we "
                      "should never have received: " +
                          Hex(type)
                    : "Unknown message type: " + std::to_string(type) + "\n";
            // Clears events of the previous row, so the emptiness check below speaks for this call
            // only.
            NewEvents();
            LogCapture log;
            auto message = DeserializeToMessage(type, "{}", kRequestId, false);
            ExpectInvalidJsonError(*message, type);
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].tag, "deserialize");
            EXPECT_EQ(log.Lines()[0].text, line);
            EXPECT_TRUE(NewEvents().empty()) << "no event for a refused type";
            continue;
        }

        if (row.payload == PayloadKind::Empty) {
            // The reply is not looked at: an empty text, broken JSON and a full object all give
            // the same successful message without a log line.
            for (const char* text : {"", "{broken", "null", R"({"id":"5"})"}) {
                LogCapture log;
                auto message = DeserializeToMessage(type, text, kRequestId, false);
                EXPECT_FALSE(message->IsError());
                EXPECT_FALSE(message->IsStringMessage());
                EXPECT_EQ(message->GetType(), type);
                EXPECT_EQ(message->GetRequestID(), kRequestId);
                // An empty message is neither a string nor an error, so both accessors have to
                // throw instead of returning an empty value.
                EXPECT_THROW(message->GetString(), QVNPlatformException);
                EXPECT_THROW(message->GetError(), QVNPlatformException);
                EXPECT_TRUE(log.Lines().empty());
            }
            continue;
        }

        if (row.payload == PayloadKind::String) {
            // The reply is handed on as raw text. Broken JSON is fine here, and so are bytes that
            // are not UTF-8, which have to come back unchanged.
            for (const char* text : {"", "{broken", "/home/user/saves", "\xff\xfe not UTF-8"}) {
                LogCapture log;
                auto message = DeserializeToMessage(type, text, kRequestId, false);
                ASSERT_FALSE(message->IsError());
                EXPECT_EQ(message->GetType(), type);
                EXPECT_EQ(message->GetRequestID(), kRequestId);
                EXPECT_STREQ(message->GetString(), text);
                EXPECT_TRUE(log.Lines().empty());
            }
            LogCapture log;
            // Null is the failing case for a string payload, in contrast to an empty text, which
            // succeeds. It fails without a log line.
            auto message = DeserializeToMessage(type, nullptr, kRequestId, false);
            ExpectInvalidJsonError(*message, type);
            EXPECT_TRUE(log.Lines().empty());
            continue;
        }

        auto found = byKind.find(row.payload);
        // Fatal, since the iterator is dereferenced next. A new parsed payload kind therefore
        // needs a sample before this test can get past its first type.
        ASSERT_NE(found, byKind.end())
            << "no sample reply for payload " << PayloadKindName(row.payload);
        const Sample& sample = *found->second;
        kindsSeen.insert(row.payload);
        auto root = RootFields().find(type);
        // RootFields() returns the same static map on each call, so comparing an iterator from one
        // call with end() from another is valid. An empty name stands for a record that is the
        // whole document.
        const std::string rootField = root == RootFields().end() ? "" : root->second;

        {
            SCOPED_TRACE("valid reply");
            LogCapture log;
            // The temporary string from Wrap lives until the call returns, so its c_str() may be
            // passed directly.
            auto message = DeserializeToMessage(type, Wrap(sample.valid, rootField).c_str(),
                                                kRequestId, false);
            // GetError in the message runs only if the assertion fails, which is exactly when the
            // message has an error to give.
            ASSERT_FALSE(message->IsError()) << message->GetError()->message;
            EXPECT_EQ(message->GetType(), type);
            EXPECT_EQ(message->GetRequestID(), kRequestId);
            EXPECT_FALSE(message->IsStringMessage());
            EXPECT_THROW(message->GetString(), QVNPlatformException);
            // The general properties are settled by now; this looks at the fields themselves.
            sample.check(*message);
            EXPECT_TRUE(log.Lines().empty());
        }

        // Common start of lines logged before the record parser is reached. For a user it reads
        // "DeserializeObjectInner User failure: ", followed by the reason and the reply.
        const std::string parse = "DeserializeObjectInner " + sample.record + " failure: ";
        // Texts that are not JSON at all, including an empty reply and a trailing comma, which the
        // parser does not tolerate. They are sent without a wrapper, and the log repeats them in
        // full after the reason.
        for (const char* text : {"", "{", R"({"data":})", "not json", "{\"a\":1,}"}) {
            ExpectFailure(row, text, sample.record, rootField, "deserialize",
                          parse + "JSON parse: " + text);
        }
        // These are valid JSON, so they get past the parse step and fail on the root. A list is
        // refused even when its element would be a usable record, and this comes before any root
        // field is looked for.
        for (const char* text : {"[]", R"([{"id":"5"}])", "5", "\"text\"", "null", "true"}) {
            ExpectFailure(row, text, sample.record, rootField, "deserialize",
                          parse + "Root not object: " + text);
        }
        if (!rootField.empty()) {
            // Four ways to lack the root object: no such member, a valid record without its
            // wrapper, a string in its place, and null. An array is left out because it passes
            // this test and has a test of its own below.
            for (const std::string& text : {std::string("{}"), sample.valid,
                                            Wrap("\"x\"", rootField), Wrap("null", rootField)}) {
                ExpectFailure(row, text, sample.record, rootField, "deserialize",
                              parse + "Root field " + rootField + " not object: " + text);
            }
        }
        for (const FieldFault& fault : sample.faults) {
            // With the wrapper on, the fault gets past the root checks and reaches the record
            // parser, so the line and tag are the parser's own and carry no
            // "DeserializeObjectInner" prefix.
            ExpectFailure(row, Wrap(fault.text, rootField), sample.record, rootField, fault.tag,
                          fault.line);
        }
    }
    EXPECT_EQ(kindsSeen.size(), samples.size()) << "a sample for a kind no type parses";
}

// A root field holding an array passes the root test; the record's parser decides.
TEST_F(FactoryTable, RootFieldHoldingAnArrayGoesToTheRecord) {
    // The table row is needed because ExpectFailure takes the type, its name and its public name
    // from it.
    const MessageTypeInfo* row = FindMessageType(qvnMessage_Party_GetCurrent);
    ASSERT_NE(row, nullptr);
    // The expected tag is "party" and the line quotes just the array [], not the whole reply; a
    // failure at the root test would have the tag "deserialize" and repeat the full text.
    ExpectFailure(*row, R"({"current_party":[]})", "Party", "current_party", "party",
                  "Party::deserialize: response value was not an object. Value is: []\n");
}

// Without a root field the whole document is the record, whatever else it holds.
TEST_F(FactoryTable, TypesWithoutRootFieldReadTheWholeDocument) {
    // Covers both calls below, so one check at the end shows that neither logged anything.
    LogCapture log;
    // One reply gives two answers: a type with the viewer_room root reads ID 5, and a type without
    // a root field reads the outer ID 9. The member it does not know is ignored, not reported.
    const char* reply = R"({"viewer_room":{"id":"5"},"id":"9"})";
    auto join = DeserializeToMessage(qvnMessage_Room_Join, reply, 7, false);
    ASSERT_FALSE(join->IsError());
    EXPECT_EQ(join->GetRoom()->id_, 5u);
    auto get = DeserializeToMessage(qvnMessage_Room_Get, reply, 7, false);
    ASSERT_FALSE(get->IsError());
    EXPECT_EQ(get->GetRoom()->id_, 9u);
    EXPECT_TRUE(log.Lines().empty());
}

// Uses numbers without a table row, so ExpectFailure cannot serve and the checks are made by hand.
// The line shows the type in signed decimal: -1 stays "-1" and 0x12345678 appears as 305419896.
TEST_F(FactoryTable, TypesOutsideTheTableAreUnknown) {
    for (qvnMessageType type : {0, -1, 0x12345678, 0x7fffffff}) {
        SCOPED_TRACE(type);
        LogCapture log;
        auto message = DeserializeToMessage(type, "{}", kRequestId, false);
        ExpectInvalidJsonError(*message, type);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, "Unknown message type: " + std::to_string(type) + "\n");
    }
    // Nothing was read from the event list before, so this covers all four calls and the setup as
    // well.
    EXPECT_TRUE(NewEvents().empty());
}

}  // namespace
