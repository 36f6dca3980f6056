// The request exports of achievements and leaderboards.

#include <string>

#include "base/log.h"
#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "capi/handles.h"
#include "qvn_Achievements.h"
#include "qvn_Leaderboards.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {
namespace {

// A list of `count` names: none when the count is 0 or less; otherwise neither the array nor a
// name in it may be null ("<export>: names was null, ignoring request").
bool CheckNames(const char* exportName, const char** names, int count) noexcept {
    // A count of 0 or less passes even with a null array, which is then not read. The count itself
    // is not corrected here, so the request builder receives the same 0 or negative number.
    if (count <= 0) return true;
    // A literal null text goes to CheckText so that a missing array is reported in the same words
    // as a missing name.
    if (names == nullptr) return CheckText(exportName, "names", nullptr);
    // The walk stops at the first null name, so one call reports at most one. With a count of 3
    // and a null names[1], names[0] passes, names[1] ends the check and names[2] is not looked at.
    for (int i = 0; i < count; ++i) {
        if (!CheckText(exportName, "names", names[i])) return false;
    }
    return true;
}

// The page before or after a page of entries. Unlike the other page exports, a page that is not
// there is raised, so the barrier logs it.
qvnRequest SubmitEntriesPage(const char* exportName, const qvnLeaderboardEntryArrayHandle page,
                             bool next) noexcept {
    // The page goes to the guard as its handle because the lambda dereferences the entries without
    // a null test of its own. The qvnRequest{0} is the result the host gets when no request was
    // made.
    return CallGuardedWithHandle(kCapiLogSource, exportName, page, qvnRequest{0}, [&] {
        const LeaderboardEntryArray* entries = FromHandle(page);
        // This is a reference into the page's own record, not a copy, so the record has to stay
        // alive until the request has been built.
        const std::string& url = next ? entries->next_ : entries->previous_;
        // An empty link marks the end of the list in that direction. Raising leaves the lambda
        // here, so no request is built for an empty URL.
        if (url.empty()) {
            RaiseError(kCapiLogSource, next ? "This array has no more pages."
                                            : "This array has no previous pages.");
        }
        // Both directions build the same kind of request from a stored URL. Only the message type
        // tells the host which way it paged.
        return SubmitRequest(MakePageRequest(url, next
                                                      ? qvnMessage_Leaderboard_GetNextEntries
                                                      : qvnMessage_Leaderboard_GetPreviousEntries));
    });
}

}  // namespace
}  // namespace Platform
}  // namespace QVN

using namespace QVN::Platform;

// This has to be a macro: __func__ must name the export that uses it, and the return must leave
// that export. It therefore fits only functions that can return 0. The do-while makes it a single
// statement that takes a semicolon.
#define QVN_CHECK_NAMES(names, count)                                           \
    do {                                                                        \
        if (!::QVN::Platform::CheckNames(__func__, (names), (count))) return 0; \
    } while (0)

QVN_EXPORT qvnRequest qvn_Achievements_AddCount(const char* name, uint64_t count) {
    QVN_CHECK_TEXT(name);
    return QVN_SUBMIT([&] { return MakeAchievementsAddCountRequest(name, count); });
}

// The texts are checked one after the other, name before fields, and both before the lambda hands
// them to the builder.
QVN_EXPORT qvnRequest qvn_Achievements_AddFields(const char* name, const char* fields) {
    QVN_CHECK_TEXT(name);
    QVN_CHECK_TEXT(fields);
    return QVN_SUBMIT([&] { return MakeAchievementsAddFieldsRequest(name, fields); });
}

QVN_EXPORT qvnRequest qvn_Achievements_GetAllDefinitions(void) {
    return QVN_SUBMIT([] { return MakeAchievementsGetAllDefinitionsRequest(); });
}

QVN_EXPORT qvnRequest qvn_Achievements_GetAllProgress(void) {
    return QVN_SUBMIT([] { return MakeAchievementsGetAllProgressRequest(); });
}

// The lambda captures the array and the count by reference, so the builder has to run before this
// export returns.
QVN_EXPORT qvnRequest qvn_Achievements_GetDefinitionsByName(const char** names, int count) {
    QVN_CHECK_NAMES(names, count);
    return QVN_SUBMIT([&] { return MakeAchievementsGetDefinitionsByNameRequest(names, count); });
}

// A null array with a count of 0 passes the check and still submits a request; a null array with a
// count of 2 returns 0 without one.
QVN_EXPORT qvnRequest qvn_Achievements_GetProgressByName(const char** names, int count) {
    QVN_CHECK_NAMES(names, count);
    return QVN_SUBMIT([&] { return MakeAchievementsGetProgressByNameRequest(names, count); });
}

QVN_EXPORT qvnRequest qvn_Achievements_Unlock(const char* name) {
    QVN_CHECK_TEXT(name);
    return QVN_SUBMIT([&] { return MakeAchievementsUnlockRequest(name); });
}

// The macro takes the link out of the array behind the handle and passes it to the lambda, which
// only adds the message type for the answer.
QVN_EXPORT qvnRequest
qvn_Achievements_GetNextAchievementDefinitionArrayPage(qvnAchievementDefinitionArrayHandle handle) {
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_Achievements_GetNextAchievementDefinitionArrayPage);
    });
}

QVN_EXPORT qvnRequest
qvn_Achievements_GetNextAchievementProgressArrayPage(qvnAchievementProgressArrayHandle handle) {
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_Achievements_GetNextAchievementProgressArrayPage);
    });
}

// The name and both enum values are checked here, but the limit reaches the builder as the host
// gave it.
QVN_EXPORT qvnRequest qvn_Leaderboard_GetEntries(const char* leaderboardName, int limit,
                                                 qvnLeaderboardFilterType filter,
                                                 qvnLeaderboardStartAt startAt) {
    QVN_CHECK_TEXT(leaderboardName);
    QVN_CHECK_ENUM(filter);
    QVN_CHECK_ENUM(startAt);
    return QVN_SUBMIT(
        [&] { return MakeLeaderboardGetEntriesRequest(leaderboardName, limit, filter, startAt); });
}

// The rank takes the place of the filter and start position of qvn_Leaderboard_GetEntries. Neither
// it nor the limit is range-checked here.
QVN_EXPORT qvnRequest qvn_Leaderboard_GetEntriesAfterRank(const char* leaderboardName, int limit,
                                                          uint64_t afterRank) {
    QVN_CHECK_TEXT(leaderboardName);
    return QVN_SUBMIT([&] {
        return MakeLeaderboardGetEntriesAfterRankRequest(leaderboardName, limit, afterRank);
    });
}

// __func__ is passed in because inside the shared helper it would name the helper, not the export
// the host called.
QVN_EXPORT qvnRequest qvn_Leaderboard_GetNextEntries(const qvnLeaderboardEntryArrayHandle handle) {
    return SubmitEntriesPage(__func__, handle, true);
}

QVN_EXPORT qvnRequest
qvn_Leaderboard_GetPreviousEntries(const qvnLeaderboardEntryArrayHandle handle) {
    return SubmitEntriesPage(__func__, handle, false);
}

// Only the leaderboard name is checked here. The score, the extra bytes with their length, and the
// force flag reach the builder as given.
QVN_EXPORT qvnRequest qvn_Leaderboard_WriteEntry(const char* leaderboardName, int64_t score,
                                                 const void* extraData,
                                                 unsigned int extraDataLength, bool forceUpdate) {
    QVN_CHECK_TEXT(leaderboardName);
    // The builder encodes the bytes before this returns: the host's buffer is not kept.
    return QVN_SUBMIT([&] {
        return MakeLeaderboardWriteEntryRequest(leaderboardName, score, extraData, extraDataLength,
                                                forceUpdate);
    });
}
