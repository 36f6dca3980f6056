// Every model accessor given a null handle: one log line under the tag of the accessor's own
// source file, and the zero value of its result (0, false, 0.0, null, or the unknown value 0 of
// an enumeration). Index and key arguments are not looked at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessorlines.h"
#include "qvn_Platform.h"
#include "support/logcapture.h"

namespace {

// Decides whether a result counts as "nothing" without naming its type, which lets one check serve
// integers, booleans, floating point values, pointers and enumerations. R needs only to be
// value-initialisable and comparable with ==.
template <class R>
bool IsZero(R value) {
    // R{} is 0, false, 0.0, a null pointer or the enumeration value 0, depending on R. For a const
    // char* this compares addresses, not characters: an accessor returning "" for a null handle
    // gives false here, so null and empty text stay distinct results.
    return value == R{};
}

// Takes accessors with the handle as their single parameter. R and H are deduced from the function
// pointer, so a table row does not have to state them, and the number of parameters picks between
// this overload and the next.
template <class R, class H>
bool CallWithNull(R (*accessor)(H)) {
    // nullptr converts to whatever handle type H is, which requires H to be a pointer type. The
    // result goes straight to IsZero, so a text or record pointer is compared but not
    // dereferenced.
    return IsZero(accessor(nullptr));
}

// Takes accessors that have a second parameter, such as the index of the GetElement functions. An
// accessor with three parameters matches neither overload, and its table row would fail to
// compile.
template <class R, class H, class I>
bool CallWithNull(R (*accessor)(H, I)) {
    // I{} supplies a harmless second argument: 0 for an index, null for a pointer key. Index 0 is
    // also what a list with elements would accept, so the expected complaint has to come from the
    // null handle; the log check in the test confirms that by comparing the text.
    return IsZero(accessor(nullptr, I{}));
}

// One table entry. It pairs an accessor's name with a check of that accessor, and by hiding the
// result and handle types behind a plain bool function it lets accessors with unrelated signatures
// share one array.
struct NullRow {
    // Points to a string literal, so it stays valid for the whole program and needs no owner. The
    // test uses it both as the trace text and to build the expected log line.
    const char* name;
    // A plain function pointer, filled from a lambda without captures; a lambda that captured
    // something would not convert to it. Calling it invokes the accessor once, and that single
    // call is what the one expected log line counts on.
    bool (*callReturnsZero)();
};

// Produces the name and the call from the same token, so the two cannot drift apart.
// NULL_ROW(qvn_Error_GetCode) gives the text "qvn_Error_GetCode" and a lambda calling
// CallWithNull(&qvn_Error_GetCode). A misspelled accessor fails to compile, because its address is
// taken. The lambda names the accessor directly and so captures nothing, which the conversion to
// the function pointer in NullRow requires.
#define NULL_ROW(accessor)                                \
    NullRow {                                             \
#accessor, [] { return CallWithNull(&accessor); } \
    }

// clang-format off
const NullRow kRows[] = {
    NULL_ROW(qvn_AbuseReportRecording_GetRecordingUuid),
    NULL_ROW(qvn_AchievementDefinition_GetName),
    NULL_ROW(qvn_AchievementDefinition_GetBitfieldLength),
    NULL_ROW(qvn_AchievementDefinition_GetTarget),
    NULL_ROW(qvn_AchievementDefinition_GetType),
    NULL_ROW(qvn_AchievementDefinitionArray_GetElement),
    NULL_ROW(qvn_AchievementDefinitionArray_GetNextUrl),
    NULL_ROW(qvn_AchievementDefinitionArray_GetSize),
    NULL_ROW(qvn_AchievementDefinitionArray_HasNextPage),
    NULL_ROW(qvn_AchievementProgress_GetBitfield),
    NULL_ROW(qvn_AchievementProgress_GetCount),
    NULL_ROW(qvn_AchievementProgress_GetIsUnlocked),
    NULL_ROW(qvn_AchievementProgress_GetName),
    NULL_ROW(qvn_AchievementProgress_GetUnlockTime),
    NULL_ROW(qvn_AchievementProgressArray_GetElement),
    NULL_ROW(qvn_AchievementProgressArray_GetNextUrl),
    NULL_ROW(qvn_AchievementProgressArray_GetSize),
    NULL_ROW(qvn_AchievementProgressArray_HasNextPage),
    NULL_ROW(qvn_AchievementUpdate_GetJustUnlocked),
    NULL_ROW(qvn_AchievementUpdate_GetName),
    NULL_ROW(qvn_LeaderboardEntry_GetExtraData),
    NULL_ROW(qvn_LeaderboardEntry_GetExtraDataLength),
    NULL_ROW(qvn_LeaderboardEntry_GetRank),
    NULL_ROW(qvn_LeaderboardEntry_GetScore),
    NULL_ROW(qvn_LeaderboardEntry_GetTimestamp),
    NULL_ROW(qvn_LeaderboardEntry_GetUser),
    NULL_ROW(qvn_LeaderboardEntryArray_GetElement),
    NULL_ROW(qvn_LeaderboardEntryArray_GetNextUrl),
    NULL_ROW(qvn_LeaderboardEntryArray_GetPreviousUrl),
    NULL_ROW(qvn_LeaderboardEntryArray_GetSize),
    NULL_ROW(qvn_LeaderboardEntryArray_GetTotalCount),
    NULL_ROW(qvn_LeaderboardEntryArray_HasNextPage),
    NULL_ROW(qvn_LeaderboardEntryArray_HasPreviousPage),
    NULL_ROW(qvn_LeaderboardUpdateStatus_GetDidUpdate),
    NULL_ROW(qvn_Application_GetID),
    NULL_ROW(qvn_ApplicationVersion_GetCurrentCode),
    NULL_ROW(qvn_ApplicationVersion_GetCurrentName),
    NULL_ROW(qvn_ApplicationVersion_GetLatestCode),
    NULL_ROW(qvn_ApplicationVersion_GetLatestName),
    NULL_ROW(qvn_CalApplicationFinalized_GetCountdownMS),
    NULL_ROW(qvn_CalApplicationFinalized_GetID),
    NULL_ROW(qvn_CalApplicationFinalized_GetLaunchDetails),
    NULL_ROW(qvn_CalApplicationProposed_GetID),
    NULL_ROW(qvn_CalApplicationSuggestion_GetID),
    NULL_ROW(qvn_CalApplicationSuggestion_GetSocialContext),
    NULL_ROW(qvn_CalApplicationSuggestionArray_GetElement),
    NULL_ROW(qvn_CalApplicationSuggestionArray_GetSize),
    NULL_ROW(qvn_InstalledApplication_GetApplicationId),
    NULL_ROW(qvn_InstalledApplication_GetPackageName),
    NULL_ROW(qvn_InstalledApplication_GetStatus),
    NULL_ROW(qvn_InstalledApplication_GetVersionCode),
    NULL_ROW(qvn_InstalledApplication_GetVersionName),
    NULL_ROW(qvn_InstalledApplicationArray_GetElement),
    NULL_ROW(qvn_InstalledApplicationArray_GetSize),
    NULL_ROW(qvn_LaunchBlockFlowResult_GetDidBlock),
    NULL_ROW(qvn_LaunchBlockFlowResult_GetDidCancel),
    NULL_ROW(qvn_LaunchDetails_GetDeeplinkMessage),
    NULL_ROW(qvn_LaunchDetails_GetDestinationApiName),
    NULL_ROW(qvn_LaunchDetails_GetLaunchSource),
    NULL_ROW(qvn_LaunchDetails_GetRoomID),
    NULL_ROW(qvn_LaunchDetails_GetUsers),
    NULL_ROW(qvn_LaunchDetails_GetLaunchType),
    NULL_ROW(qvn_LaunchFriendRequestFlowResult_GetDidCancel),
    NULL_ROW(qvn_LaunchFriendRequestFlowResult_GetDidSendRequest),
    NULL_ROW(qvn_LaunchReportFlowResult_GetDidCancel),
    NULL_ROW(qvn_LaunchReportFlowResult_GetUserReportId),
    NULL_ROW(qvn_LaunchUnblockFlowResult_GetDidCancel),
    NULL_ROW(qvn_LaunchUnblockFlowResult_GetDidUnblock),
    NULL_ROW(qvn_Destination_GetApiName),
    NULL_ROW(qvn_Destination_GetDeeplinkMessage),
    NULL_ROW(qvn_Destination_GetDisplayName),
    NULL_ROW(qvn_DestinationArray_GetElement),
    NULL_ROW(qvn_DestinationArray_GetNextUrl),
    NULL_ROW(qvn_DestinationArray_GetSize),
    NULL_ROW(qvn_DestinationArray_HasNextPage),
    NULL_ROW(qvn_LinkedAccount_GetAccessToken),
    NULL_ROW(qvn_LinkedAccount_GetServiceProvider),
    NULL_ROW(qvn_LinkedAccount_GetUserId),
    NULL_ROW(qvn_LinkedAccountArray_GetElement),
    NULL_ROW(qvn_LinkedAccountArray_GetSize),
    NULL_ROW(qvn_LivestreamingApplicationStatus_GetStreamingEnabled),
    NULL_ROW(qvn_LivestreamingStartResult_GetStreamingResult),
    NULL_ROW(qvn_LivestreamingStatus_GetCommentsVisible),
    NULL_ROW(qvn_LivestreamingStatus_GetIsPaused),
    NULL_ROW(qvn_LivestreamingStatus_GetLivestreamingEnabled),
    NULL_ROW(qvn_LivestreamingStatus_GetLivestreamingType),
    NULL_ROW(qvn_LivestreamingStatus_GetMicEnabled),
    NULL_ROW(qvn_LivestreamingVideoStats_GetCommentCount),
    NULL_ROW(qvn_LivestreamingVideoStats_GetReactionCount),
    NULL_ROW(qvn_LivestreamingVideoStats_GetTotalViews),
    NULL_ROW(qvn_AssetDetails_GetAssetId),
    NULL_ROW(qvn_AssetDetails_GetAssetType),
    NULL_ROW(qvn_AssetDetails_GetDownloadStatus),
    NULL_ROW(qvn_AssetDetails_GetFilepath),
    NULL_ROW(qvn_AssetDetails_GetIapStatus),
    NULL_ROW(qvn_AssetDetails_GetLanguage),
    NULL_ROW(qvn_AssetDetails_GetMetadata),
    NULL_ROW(qvn_AssetDetailsArray_GetElement),
    NULL_ROW(qvn_AssetDetailsArray_GetSize),
    NULL_ROW(qvn_AssetFileDeleteResult_GetAssetFileId),
    NULL_ROW(qvn_AssetFileDeleteResult_GetAssetId),
    NULL_ROW(qvn_AssetFileDeleteResult_GetFilepath),
    NULL_ROW(qvn_AssetFileDeleteResult_GetSuccess),
    NULL_ROW(qvn_AssetFileDownloadCancelResult_GetAssetFileId),
    NULL_ROW(qvn_AssetFileDownloadCancelResult_GetAssetId),
    NULL_ROW(qvn_AssetFileDownloadCancelResult_GetFilepath),
    NULL_ROW(qvn_AssetFileDownloadCancelResult_GetSuccess),
    NULL_ROW(qvn_AssetFileDownloadResult_GetAssetId),
    NULL_ROW(qvn_AssetFileDownloadResult_GetFilepath),
    NULL_ROW(qvn_AssetFileDownloadUpdate_GetAssetFileId),
    NULL_ROW(qvn_AssetFileDownloadUpdate_GetAssetId),
    NULL_ROW(qvn_AssetFileDownloadUpdate_GetBytesTotal),
    NULL_ROW(qvn_AssetFileDownloadUpdate_GetBytesTransferred),
    NULL_ROW(qvn_AssetFileDownloadUpdate_GetCompleted),
    NULL_ROW(qvn_LanguagePackInfo_GetEnglishName),
    NULL_ROW(qvn_LanguagePackInfo_GetNativeName),
    NULL_ROW(qvn_LanguagePackInfo_GetTag),
    NULL_ROW(qvn_CloudStorage2UserDirectoryPathResponse_GetPath),
    NULL_ROW(qvn_CloudStorageConflictMetadata_GetLocal),
    NULL_ROW(qvn_CloudStorageConflictMetadata_GetRemote),
    NULL_ROW(qvn_CloudStorageData_GetBucket),
    NULL_ROW(qvn_CloudStorageData_GetData),
    NULL_ROW(qvn_CloudStorageData_GetDataSize),
    NULL_ROW(qvn_CloudStorageData_GetKey),
    NULL_ROW(qvn_CloudStorageMetadata_GetBucket),
    NULL_ROW(qvn_CloudStorageMetadata_GetCounter),
    NULL_ROW(qvn_CloudStorageMetadata_GetDataSize),
    NULL_ROW(qvn_CloudStorageMetadata_GetExtraData),
    NULL_ROW(qvn_CloudStorageMetadata_GetKey),
    NULL_ROW(qvn_CloudStorageMetadata_GetSaveTime),
    NULL_ROW(qvn_CloudStorageMetadata_GetStatus),
    NULL_ROW(qvn_CloudStorageMetadata_GetVersionHandle),
    NULL_ROW(qvn_CloudStorageMetadataArray_GetElement),
    NULL_ROW(qvn_CloudStorageMetadataArray_GetNextUrl),
    NULL_ROW(qvn_CloudStorageMetadataArray_GetSize),
    NULL_ROW(qvn_CloudStorageMetadataArray_HasNextPage),
    NULL_ROW(qvn_CloudStorageUpdateResponse_GetBucket),
    NULL_ROW(qvn_CloudStorageUpdateResponse_GetKey),
    NULL_ROW(qvn_CloudStorageUpdateResponse_GetStatus),
    NULL_ROW(qvn_CloudStorageUpdateResponse_GetVersionHandle),
    NULL_ROW(qvn_Error_GetDisplayableMessage),
    NULL_ROW(qvn_Error_GetMessage),
    NULL_ROW(qvn_Error_GetCode),
    NULL_ROW(qvn_Error_GetHttpCode),
    NULL_ROW(qvn_HttpTransferUpdate_GetBytes),
    NULL_ROW(qvn_HttpTransferUpdate_GetID),
    NULL_ROW(qvn_HttpTransferUpdate_GetSize),
    NULL_ROW(qvn_HttpTransferUpdate_IsCompleted),
    NULL_ROW(qvn_MatchmakingAdminSnapshot_GetCandidates),
    NULL_ROW(qvn_MatchmakingAdminSnapshot_GetMyCurrentThreshold),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidate_GetCanMatch),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidate_GetMyTotalScore),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidate_GetTheirCurrentThreshold),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidate_GetTheirTotalScore),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidate_GetTraceId),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidateArray_GetElement),
    NULL_ROW(qvn_MatchmakingAdminSnapshotCandidateArray_GetSize),
    NULL_ROW(qvn_MatchmakingBrowseResult_GetEnqueueResult),
    NULL_ROW(qvn_MatchmakingBrowseResult_GetRooms),
    NULL_ROW(qvn_MatchmakingCandidate_GetEntryHash),
    NULL_ROW(qvn_MatchmakingCandidate_GetUserId),
    NULL_ROW(qvn_MatchmakingCandidateArray_GetElement),
    NULL_ROW(qvn_MatchmakingCandidateArray_GetNextUrl),
    NULL_ROW(qvn_MatchmakingCandidateArray_GetSize),
    NULL_ROW(qvn_MatchmakingCandidateArray_HasNextPage),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetAdminSnapshot),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetAverageWait),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetMatchesInLastHourCount),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetMaxExpectedWait),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetRecentMatchPercentage),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetPool),
    NULL_ROW(qvn_MatchmakingEnqueueResult_GetRequestHash),
    NULL_ROW(qvn_MatchmakingEnqueueResultAndRoom_GetMatchmakingEnqueueResult),
    NULL_ROW(qvn_MatchmakingEnqueueResultAndRoom_GetRoom),
    NULL_ROW(qvn_MatchmakingEnqueuedUser_GetCustomData),
    NULL_ROW(qvn_MatchmakingEnqueuedUser_GetUser),
    NULL_ROW(qvn_MatchmakingEnqueuedUser_GetAdditionalUserID),
    NULL_ROW(qvn_MatchmakingEnqueuedUser_GetAdditionalUserIDsSize),
    NULL_ROW(qvn_MatchmakingEnqueuedUserArray_GetElement),
    NULL_ROW(qvn_MatchmakingEnqueuedUserArray_GetSize),
    NULL_ROW(qvn_MatchmakingNotification_GetAddedByUserId),
    NULL_ROW(qvn_MatchmakingNotification_GetRoom),
    NULL_ROW(qvn_MatchmakingNotification_GetTraceId),
    NULL_ROW(qvn_MatchmakingRoom_GetPingTime),
    NULL_ROW(qvn_MatchmakingRoom_GetRoom),
    NULL_ROW(qvn_MatchmakingRoom_HasPingTime),
    NULL_ROW(qvn_MatchmakingRoomArray_GetElement),
    NULL_ROW(qvn_MatchmakingRoomArray_GetSize),
    NULL_ROW(qvn_MatchmakingStats_GetDrawCount),
    NULL_ROW(qvn_MatchmakingStats_GetLossCount),
    NULL_ROW(qvn_MatchmakingStats_GetSkillLevel),
    NULL_ROW(qvn_MatchmakingStats_GetSkillMean),
    NULL_ROW(qvn_MatchmakingStats_GetSkillStandardDeviation),
    NULL_ROW(qvn_MatchmakingStats_GetWinCount),};
// clang-format on

}  // namespace

// Confirms at compile time that the listed enumerations have 0 as their unknown value, then runs
// the table. The assertion matters because IsZero compares an enumeration with 0: if an unknown
// value were renumbered, a row could still pass while returning something other than "unknown".
TEST(ModelAccessors, NullHandleLogsOneLineUnderItsFileAndGivesTheZeroValue) {
    // Enumeration results: the zero value is the unknown value, 0 for these enumerations.
    static_assert(qvnAchievementType_Unknown == 0 && qvnLaunchType_Unknown == 0 &&
                      qvnServiceProvider_Unknown == 0 && qvnLivestreamingStartStatus_Unknown == 0 &&
                      qvnCloudStorageDataStatus_Unknown == 0 &&
                      qvnCloudStorageUpdateStatus_Unknown == 0,
                  "unknown values");
    // Rows do not depend on each other, so their order in the table has no effect on the outcome,
    // and new ones can be added anywhere in it.
    for (const NullRow& row : kRows) {
        // Attaches the accessor's name to failures raised in this pass; the trace ends with the
        // loop body, so it does not leak into the next row.
        SCOPED_TRACE(row.name);
        // Has to exist before the accessor is called, or the line would be written with nobody
        // recording it. Its scope is one pass, so the count of lines below starts from zero for
        // each row.
        LogCapture log;
        // Reports only true or false, so a failure here does not show the value that came back.
        // The trace above is what leads to the accessor to look at.
        EXPECT_TRUE(row.callReturnsZero());
        // A vector with one element is expected, so both silence and double logging fail. An
        // accessor that called another accessor with the same null handle, and so logged twice,
        // would be caught here even with a correct zero result.
        EXPECT_EQ(log.Texts(), std::vector<std::string>{NullHandleLine(row.name)});
    }
}
