/* A host written in C reading messages through the model accessors: one function per kind of
 * message, returning 0 when every check holds, else the line of the first failing check. The
 * messages are built by the test program; only the public headers are used here. */
#include "host_accessors.h"

#include <string.h>

#include "qvn_Platform.h"

#define CHECK(condition)     \
    do {                     \
        if (!(condition)) {  \
            return __LINE__; \
        }                    \
    } while (0)

int host_read_leaderboard(qvnMessageHandle message) {
    static const unsigned char extra[] = {0x00, 0x41, 0x00, 0xff};
    qvnLeaderboardEntryArrayHandle list = qvn_Message_GetLeaderboardEntryArray(message);
    qvnLeaderboardEntryHandle first;
    size_t size;
    CHECK(list != NULL);
    size = qvn_LeaderboardEntryArray_GetSize(list);
    CHECK(size == 2);
    CHECK(qvn_LeaderboardEntryArray_GetTotalCount(list) == 1000);
    CHECK(strcmp(qvn_LeaderboardEntryArray_GetNextUrl(list), "https://example.test/next") == 0);
    CHECK(qvn_LeaderboardEntryArray_HasNextPage(list));
    CHECK(strcmp(qvn_LeaderboardEntryArray_GetPreviousUrl(list), "") == 0);
    CHECK(!qvn_LeaderboardEntryArray_HasPreviousPage(list));
    first = qvn_LeaderboardEntryArray_GetElement(list, 0);
    CHECK(qvn_LeaderboardEntry_GetRank(first) == 1);
    CHECK(qvn_LeaderboardEntry_GetScore(first) == INT64_MIN);
    CHECK(qvn_LeaderboardEntry_GetTimestamp(first) == UINT64_C(1600000000));
    CHECK(qvn_LeaderboardEntry_GetExtraDataLength(first) == sizeof extra);
    CHECK(memcmp(qvn_LeaderboardEntry_GetExtraData(first), extra, sizeof extra) == 0);
    CHECK(qvn_LeaderboardEntry_GetUser(first) != NULL);
    CHECK(qvn_LeaderboardEntry_GetRank(qvn_LeaderboardEntryArray_GetElement(list, size - 1)) == 2);
    /* Past the end: null, with the out-of-range line. */
    CHECK(qvn_LeaderboardEntryArray_GetElement(list, size) == NULL);
    return 0;
}

int host_read_enqueue_result(qvnMessageHandle message) {
    qvnMatchmakingEnqueueResultHandle result = qvn_Message_GetMatchmakingEnqueueResult(message);
    qvnMatchmakingAdminSnapshotHandle snapshot;
    qvnMatchmakingAdminSnapshotCandidateArrayHandle candidates;
    qvnMatchmakingAdminSnapshotCandidateHandle candidate;
    CHECK(result != NULL);
    CHECK(qvn_MatchmakingEnqueueResult_GetAverageWait(result) == 30u);
    CHECK(strcmp(qvn_MatchmakingEnqueueResult_GetPool(result), "duel") == 0);
    CHECK(strcmp(qvn_MatchmakingEnqueueResult_GetRequestHash(result), "req-1") == 0);
    snapshot = qvn_MatchmakingEnqueueResult_GetAdminSnapshot(result);
    CHECK(snapshot != NULL);
    CHECK(qvn_MatchmakingAdminSnapshot_GetMyCurrentThreshold(snapshot) == 0.125);
    candidates = qvn_MatchmakingAdminSnapshot_GetCandidates(snapshot);
    CHECK((const void*)candidates == (const void*)snapshot);
    CHECK(qvn_MatchmakingAdminSnapshotCandidateArray_GetSize(candidates) == 1);
    candidate = qvn_MatchmakingAdminSnapshotCandidateArray_GetElement(candidates, 0);
    CHECK(qvn_MatchmakingAdminSnapshotCandidate_GetCanMatch(candidate));
    CHECK(qvn_MatchmakingAdminSnapshotCandidate_GetTheirTotalScore(candidate) == 0.25);
    return 0;
}

int host_read_conflict(qvnMessageHandle message) {
    qvnCloudStorageConflictMetadataHandle conflict =
        qvn_Message_GetCloudStorageConflictMetadata(message);
    qvnCloudStorageMetadataHandle local = qvn_CloudStorageConflictMetadata_GetLocal(conflict);
    qvnCloudStorageMetadataHandle remote = qvn_CloudStorageConflictMetadata_GetRemote(conflict);
    CHECK((const void*)local == (const void*)conflict);
    CHECK(qvn_CloudStorageMetadata_GetStatus(local) == qvnCloudStorageDataStatus_InConflict);
    CHECK(qvn_CloudStorageMetadata_GetCounter(local) == -5);
    CHECK(qvn_CloudStorageMetadata_GetSaveTime(remote) == UINT64_C(1700000000));
    CHECK(strcmp(qvn_CloudStorageMetadata_GetKey(remote), "there") == 0);
    return 0;
}

int host_read_enqueued_users(qvnMatchmakingEnqueuedUserArrayHandle users) {
    qvnMatchmakingEnqueuedUserHandle user = qvn_MatchmakingEnqueuedUserArray_GetElement(users, 0);
    uint32_t count = qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize(user);
    CHECK(count == 2);
    CHECK(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(user, 1) == 12);
    CHECK(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(user, count) == 0);
    CHECK(strcmp(qvn_DataStore_GetValue(qvn_MatchmakingEnqueuedUser_GetCustomData(user), "role"),
                 "tank") == 0);
    CHECK(qvn_MatchmakingEnqueuedUser_GetUser(user) == NULL);
    return 0;
}

int host_read_error(qvnMessageHandle message) {
    qvnErrorHandle error = qvn_Message_GetError(message);
    CHECK(qvn_Message_IsError(message));
    CHECK(qvn_Error_GetCode(error) == 10);
    CHECK(qvn_Error_GetHttpCode(error) == -1);
    CHECK(strcmp(qvn_Error_GetMessage(error), "Server response is not valid JSON.") == 0);
    CHECK(strcmp(qvn_Error_GetDisplayableMessage(error), "") == 0);
    return 0;
}

int host_read_null_handles(void) {
    CHECK(qvn_LeaderboardEntry_GetRank(NULL) == 0);
    CHECK(qvn_LeaderboardEntry_GetScore(NULL) == 0);
    CHECK(qvn_LeaderboardEntry_GetExtraData(NULL) == NULL);
    CHECK(qvn_LeaderboardEntryArray_GetElement(NULL, 0) == NULL);
    CHECK(qvn_LeaderboardEntryArray_GetSize(NULL) == 0);
    CHECK(!qvn_LeaderboardEntryArray_HasNextPage(NULL));
    CHECK(qvn_Destination_GetApiName(NULL) == NULL);
    CHECK(qvn_AssetDetails_GetLanguage(NULL) == NULL);
    CHECK(qvn_MatchmakingStats_GetSkillMean(NULL) == 0.0);
    CHECK(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID(NULL, 0) == 0);
    CHECK(qvn_CloudStorageMetadata_GetStatus(NULL) == qvnCloudStorageDataStatus_Unknown);
    CHECK(qvn_LinkedAccount_GetServiceProvider(NULL) == qvnServiceProvider_Unknown);
    return 0;
}
