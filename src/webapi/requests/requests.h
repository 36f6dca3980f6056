#pragma once

// The web-API request builders: one function per endpoint, turning an export's arguments into a
// ready request that the export submits. A builder does no input or output, does not touch the
// Context and never blocks; it copies every text it keeps, so the caller's memory is free once
// it returns.
//
// Parameters travel in the query string for every method, in these forms: ids and 64-bit
// positions as unsigned decimal text; counts as decimal text; flags as "true" (absent when
// false) or "1"/"0" as each request fixes; enum values as their wire names; id lists as
// "[1,22]" (FormatIdList); data stores and other structured values as compact JSON text. No
// text has a size limit. `HttpRequest` adds "app_version", the base URL and the token when the
// request runs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qvn_Enums.h"
#include "qvn_KeyValuePair.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"
#include "runtime/optionsrecords.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

// ---- Value forms -------------------------------------------------------------------------

// "[" + the decimal ids joined with `separator` + "]"; "" when `ids` or `separator` is null or
// `count` is 0.
std::string FormatIdList(const qvnID* ids, uint32_t count, const char* separator);

// The "data_store" text: a compact JSON array of {"key":...,"value":...}, one per pair in
// order; "null" for no pairs. A pair whose value is not a string raises QVNPlatformException
// "Room_UpdateDataStore only allows string values. Invalid key: '<key>'" (logged under the tag
// "requests" first).
std::string MakeDataStoreJson(const qvnKeyValuePair* pairs, size_t count);
std::string MakeDataStoreJson(const OwnedKeyValuePairs& pairs);

// The next (or previous) page of a list: GET of the stored URL as a whole, of `messageType`,
// with no parameters of its own.
std::unique_ptr<HttpRequest> MakePageRequest(const std::string& pageUrl,
                                             qvnMessageType messageType);

// ---- Achievements and leaderboards -------------------------------------------------------

// The "api_names" text: a compact JSON array of the `count` names in order, followed by a line
// feed ("[\"a\",\"b\"]\n"); "[]\n" for no names. A null name is sent as "".
std::string FormatApiNames(const char* const* names, int32_t count);

std::unique_ptr<HttpRequest> MakeAchievementsGetAllDefinitionsRequest();
std::unique_ptr<HttpRequest> MakeAchievementsGetDefinitionsByNameRequest(const char* const* names,
                                                                         int32_t count);
std::unique_ptr<HttpRequest> MakeAchievementsGetAllProgressRequest();
std::unique_ptr<HttpRequest> MakeAchievementsGetProgressByNameRequest(const char* const* names,
                                                                      int32_t count);
std::unique_ptr<HttpRequest> MakeAchievementsUnlockRequest(const char* name);
// A count above 9223372036854775807 is sent as that value, after the line "Count value too big.
// Clamping count from <count> to 9223372036854775807" (tag "requests").
std::unique_ptr<HttpRequest> MakeAchievementsAddCountRequest(const char* name, uint64_t count);
std::unique_ptr<HttpRequest> MakeAchievementsAddFieldsRequest(const char* name, const char* fields);
// The extra data go Base64-encoded in the text part "extra_data_base64" (encoded here, so the
// bytes are not kept); a null pointer sends no part, a size of 0 an empty one.
std::unique_ptr<HttpRequest> MakeLeaderboardWriteEntryRequest(const char* name, int64_t score,
                                                              const void* extraData,
                                                              uint32_t extraDataSize,
                                                              bool forceUpdate);
// Sends "filter" only for FRIENDS and "start_at" only for the two viewer-centred starts.
std::unique_ptr<HttpRequest> MakeLeaderboardGetEntriesRequest(const char* name, int32_t limit,
                                                              qvnLeaderboardFilterType filter,
                                                              qvnLeaderboardStartAt startAt);
std::unique_ptr<HttpRequest> MakeLeaderboardGetEntriesAfterRankRequest(const char* name,
                                                                       int32_t limit,
                                                                       uint64_t afterRank);

// ---- The host's own URLs and web-API paths -------------------------------------------------

// A whole URL, answered with the reply text; GetToFile writes the reply to `filePath` instead.
std::unique_ptr<HttpRequest> MakeHttpGetRequest(const char* url);
std::unique_ptr<HttpRequest> MakeHttpGetToFileRequest(const char* url, const char* filePath);
std::unique_ptr<HttpRequest> MakeHttpPostRequest(const char* url);
// The file part first, then one text part per string pair in order (a later key replaces an
// earlier part); a pair of another type is left out after the line "Found non-string value for
// key: <key>" (tag "requests"). A null `accessToken` means the Context's token.
std::unique_ptr<HttpRequest> MakeHttpMultiPartPostRequest(const char* url, const char* filePartName,
                                                          const char* filePath,
                                                          const char* accessToken,
                                                          const qvnKeyValuePair* pairs,
                                                          uint32_t count);
// A path below the versioned web-API root, answered with the reply text.
std::unique_ptr<HttpRequest> MakeSkeinApiGetRequest(const char* path);
std::unique_ptr<HttpRequest> MakeSkeinApiPostRequest(const char* path);

// ---- Users, notifications and avatars ----------------------------------------------------

std::unique_ptr<HttpRequest> MakeUserGetRequest(qvnID userID);
std::unique_ptr<HttpRequest> MakeUserGetOrgScopedIDRequest(qvnID userID);
std::unique_ptr<HttpRequest> MakeUserGetLoggedInUserFriendsRequest();
std::unique_ptr<HttpRequest> MakeUserGetLoggedInUserFriendsAndRoomsRequest();
// Reads the options' time window and maximum user count now; null sends only "fields".
std::unique_ptr<HttpRequest> MakeUserGetLoggedInUserRecentlyMetUsersAndRoomsRequest(
    const qvnUserOptions* options);
std::unique_ptr<HttpRequest> MakeUserGetSdkAccountsRequest();
std::unique_ptr<HttpRequest> MakeUserGetUserProofRequest();
// Multipart POST: the image file (read when the request is sent) and the metadata text.
std::unique_ptr<HttpRequest> MakeAvatarUpdateMetaDataRequest(const char* avatarMetaData,
                                                             const char* avatarImageFilePath);
// "device_id" (a null text is sent empty) and "app_ids" as an id list ("" for no ids or a
// count of 0 or less).
std::unique_ptr<HttpRequest> MakeTestUserCreateDeviceManifestRequest(const char* deviceID,
                                                                     const qvnID* appIDs,
                                                                     int count);
std::unique_ptr<HttpRequest> MakeNotificationMarkAsReadRequest(qvnID notificationID);
std::unique_ptr<HttpRequest> MakeNotificationGetRoomInvitesRequest();

// ---- Rooms ---------------------------------------------------------------------------------

std::unique_ptr<HttpRequest> MakeRoomGetRequest(qvnID roomID);
std::unique_ptr<HttpRequest> MakeRoomGetCurrentForUserRequest(qvnID userID);
std::unique_ptr<HttpRequest> MakeRoomGetModeratedRoomsRequest();
std::unique_ptr<HttpRequest> MakeRoomGetNamedRoomsRequest(qvnID userID);
std::unique_ptr<HttpRequest> MakeRoomGetSocialRoomsRequest(qvnID appID);
std::unique_ptr<HttpRequest> MakeRoomGetInvitableUsersRequest();
// Reads the options' room id, ordering, exclude flag, maximum and time window now.
std::unique_ptr<HttpRequest> MakeRoomGetInvitableUsers2Request(const qvnRoomOptions* options);
std::unique_ptr<HttpRequest> MakeRoomInviteUserRequest(qvnID roomID, const char* inviteToken);
std::unique_ptr<HttpRequest> MakeRoomUpdatePrivateRoomJoinPolicyRequest(
    qvnID roomID, qvnRoomJoinPolicy newJoinPolicy);
std::unique_ptr<HttpRequest> MakeRoomSetDescriptionRequest(qvnID roomID, const char* description);
std::unique_ptr<HttpRequest> MakeRoomUpdateOwnerRequest(qvnID roomID, qvnID userID);
// Raises as MakeDataStoreJson does.
std::unique_ptr<HttpRequest> MakeRoomUpdateDataStoreRequest(qvnID roomID,
                                                            const qvnKeyValuePair* pairs,
                                                            uint32_t count);

// ---- Parties -------------------------------------------------------------------------------

std::unique_ptr<HttpRequest> MakePartyGetRequest(qvnID partyID);
std::unique_ptr<HttpRequest> MakePartyGetCurrentRequest();
std::unique_ptr<HttpRequest> MakePartyGetCurrentForUserRequest(qvnID userID);
std::unique_ptr<HttpRequest> MakePartyCreateRequest();
std::unique_ptr<HttpRequest> MakePartyJoinRequest(qvnID partyID);
std::unique_ptr<HttpRequest> MakePartyLeaveRequest(qvnID partyID);
std::unique_ptr<HttpRequest> MakePartyInviteRequest(qvnID partyID, qvnID userID);
std::unique_ptr<HttpRequest> MakePartyGatherInApplicationRequest(qvnID partyID, qvnID appID);

// ---- Purchases, destinations and coordinated launches --------------------------------------

// "skus": the SKUs joined with "," in the caller's order (a null SKU adds nothing between its
// commas); the empty text for a count of 0 or less.
std::unique_ptr<HttpRequest> MakeIAPGetProductsBySKURequest(const char* const* skus, int count);
std::unique_ptr<HttpRequest> MakeIAPGetViewerPurchasesRequest();
std::unique_ptr<HttpRequest> MakeIAPConsumePurchaseRequest(const char* sku);
std::unique_ptr<HttpRequest> MakeRichPresenceGetDestinationsRequest();
// The user ids go as FormatIdList(..., ","): the empty text for a null list or a count of 0 or
// less.
std::unique_ptr<HttpRequest> MakeCalProposeApplicationRequest(qvnID groupingObject,
                                                              const qvnID* userIDs, int count,
                                                              qvnID proposedApplicationID);
std::unique_ptr<HttpRequest> MakeCalGetSuggestedApplicationsRequest(qvnID groupingObject,
                                                                    const qvnID* userIDs,
                                                                    int count);
std::unique_ptr<HttpRequest> MakeCalFinalizeApplicationRequest(qvnID groupingObject,
                                                               const qvnID* userIDs, int count,
                                                               qvnID finalizedApplicationID);

}  // namespace Platform
}  // namespace QVN
