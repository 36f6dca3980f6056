// Builders of the achievement and leaderboard reads and writes. Achievements and leaderboards
// are addressed by their API name, always in "api_name".

#include <cstdint>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "enums/enums.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

// The builders' lines carry the catalogue's tag, "requests".
constexpr const char* kRequestsLogSource = "src/core/requests";

// Shared by both definition reads, so a definition carries the same fields whether it was listed
// or asked for by name.
constexpr const char* kDefinitionFields = "api_name,achievement_type,target,bitfield_length";
// The largest value of a signed 64-bit integer (2^63 - 1), although the count itself arrives
// unsigned.
constexpr uint64_t kMaxCount = 9223372036854775807ULL;

// Building a std::string from a null pointer is undefined behaviour, so null from the host becomes
// an empty string here. The parameter is then still sent, with an empty value.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

std::unique_ptr<HttpRequest> Get(std::string path, qvnMessageType type, const std::string& fields) {
    auto request = std::make_unique<HttpRequest>(kHttpGet, std::move(path), type);
    request->params_["fields"] = fields;
    return request;
}

// Common start of the three achievement writes. They share path and method, so the back end can
// tell them apart only by the parameter the caller adds: "force_unlock", "add_count" or
// "add_bits". No parts are added, so all of it travels in the query string.
std::unique_ptr<HttpRequest> PostAchievement(qvnMessageType type, const char* name) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, "me/achievements", type);
    request->params_["api_name"] = Text(name);
    return request;
}

// Both leaderboard reads start here and differ only in how they choose the first entry. The limit
// is widened as a signed value, so a negative one keeps its sign and is passed on unchecked.
std::unique_ptr<HttpRequest> GetEntries(qvnMessageType type, const char* name, int32_t limit) {
    auto request = Get("leaderboard_entries", type, FieldLists::LeaderboardEntryFields());
    request->params_["api_name"] = Text(name);
    request->params_["limit"] = ToString(static_cast<int64_t>(limit));
    request->params_["summary"] = "true";
    return request;
}

}  // namespace

// Gives a JSON array in one string, in the order of the names. A null entry becomes an empty
// string and keeps its place: {"a", null} yields an array of "a" and "". A null array, or a count
// of zero or less, yields an empty array, so the parameter is still present.
std::string FormatApiNames(const char* const* names, int32_t count) {
    Json::Value list(Json::arrayValue);
    for (int32_t i = 0; names != nullptr && i < count; ++i) list.append(Text(names[i]));
    // The one JSON parameter that keeps the writer's closing line feed.
    return WriteJsonCompact(list) + "\n";
}

std::unique_ptr<HttpRequest> MakeAchievementsGetAllDefinitionsRequest() {
    return Get("application/achievement_definitions", qvnMessage_Achievements_GetAllDefinitions,
               kDefinitionFields);
}

std::unique_ptr<HttpRequest> MakeAchievementsGetDefinitionsByNameRequest(const char* const* names,
                                                                         int32_t count) {
    auto request = Get("application/achievement_definitions",
                       qvnMessage_Achievements_GetDefinitionsByName, kDefinitionFields);
    request->params_["api_names"] = FormatApiNames(names, count);
    return request;
}

std::unique_ptr<HttpRequest> MakeAchievementsGetAllProgressRequest() {
    return Get("me/achievements", qvnMessage_Achievements_GetAllProgress,
               FieldLists::AchievementProgressFields());
}

// Uses the path and fields of the read of all progress; "api_names" is what narrows it, and the
// separate message type lets the host tell the two replies apart.
std::unique_ptr<HttpRequest> MakeAchievementsGetProgressByNameRequest(const char* const* names,
                                                                      int32_t count) {
    auto request = Get("me/achievements", qvnMessage_Achievements_GetProgressByName,
                       FieldLists::AchievementProgressFields());
    request->params_["api_names"] = FormatApiNames(names, count);
    return request;
}

std::unique_ptr<HttpRequest> MakeAchievementsUnlockRequest(const char* name) {
    auto request = PostAchievement(qvnMessage_Achievements_Unlock, name);
    request->params_["force_unlock"] = "true";
    return request;
}

std::unique_ptr<HttpRequest> MakeAchievementsAddCountRequest(const char* name, uint64_t count) {
    // Clamps instead of failing: 9223372036854775808 is sent as 9223372036854775807, while
    // 9223372036854775807 itself passes unchanged. The log line has to come before the assignment,
    // since it prints the original count too.
    if (count > kMaxCount) {
        Log(kRequestsLogSource, "Count value too big. Clamping count from %llu to %llu",
            static_cast<unsigned long long>(count), static_cast<unsigned long long>(kMaxCount));
        count = kMaxCount;
    }
    auto request = PostAchievement(qvnMessage_Achievements_AddCount, name);
    request->params_["add_count"] = ToString(count);
    return request;
}

std::unique_ptr<HttpRequest> MakeAchievementsAddFieldsRequest(const char* name,
                                                              const char* fields) {
    auto request = PostAchievement(qvnMessage_Achievements_AddFields, name);
    // The text is passed on as given, without a check of its length or characters; null is sent as
    // an empty value.
    request->params_["add_bits"] = Text(fields);
    return request;
}

std::unique_ptr<HttpRequest> MakeLeaderboardWriteEntryRequest(const char* name, int64_t score,
                                                              const void* extraData,
                                                              uint32_t extraDataSize,
                                                              bool forceUpdate) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, "leaderboard_submit_entry",
                                                 qvnMessage_Leaderboard_WriteEntry);
    request->params_["api_name"] = Text(name);
    request->params_["score"] = ToString(score);
    // Sent only when set; false leaves the parameter out rather than sending "false".
    if (forceUpdate) request->params_["force_update"] = "true";
    // Encoded now: the host's bytes are not kept.
    if (extraData != nullptr) {
        // The one value here that goes into the POST body; name, score and the force flag stay in
        // the query string. The pointer decides, not the size: a non-null pointer with size 0
        // still adds the part, while null adds none whatever the size.
        request->AddTextPart("extra_data_base64", Base64Encode(extraData, extraDataSize));
    }
    return request;
}

std::unique_ptr<HttpRequest> MakeLeaderboardGetEntriesRequest(const char* name, int32_t limit,
                                                              qvnLeaderboardFilterType filter,
                                                              qvnLeaderboardStartAt startAt) {
    auto request = GetEntries(qvnMessage_Leaderboard_GetEntries, name, limit);
    // Only the friends filter is sent. Any other value leaves "filter" out, so the back end's
    // default applies and an unexpected value from the host is never turned into text.
    if (filter == qvnLeaderboardFilterType_Friends) {
        request->params_["filter"] = EnumToString(filter);
    }
    // The same scheme as for the filter: the two centred starts are named in the request, and
    // every other value leaves "start_at" out.
    if (startAt == qvnLeaderboardStartAt_CenteredOnViewer ||
        startAt == qvnLeaderboardStartAt_CenteredOnViewerOrTop) {
        request->params_["start_at"] = EnumToString(startAt);
    }
    return request;
}

std::unique_ptr<HttpRequest> MakeLeaderboardGetEntriesAfterRankRequest(const char* name,
                                                                       int32_t limit,
                                                                       uint64_t afterRank) {
    auto request = GetEntries(qvnMessage_Leaderboard_GetEntriesAfterRank, name, limit);
    // "offset" and "start_at" belong together: afterRank 10 is sent as offset=10 with
    // start_at=OFFSET. The rank is passed on as it is, with nothing added or subtracted.
    request->params_["offset"] = ToString(afterRank);
    request->params_["start_at"] = "OFFSET";
    return request;
}

}  // namespace Platform
}  // namespace QVN
