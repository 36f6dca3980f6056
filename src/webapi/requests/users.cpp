// Builders of the user, notification and avatar reads and writes.

#include "base/helpers.h"
#include "enums/enums.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

// Null becomes an empty string, since std::string cannot be built from a null pointer. The
// builders below thus send an empty value for a missing text.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// For reads only: it sets the "fields" parameter. The POST builders below make their request
// directly and so carry no field list.
std::unique_ptr<HttpRequest> Get(std::string path, qvnMessageType type, const std::string& fields) {
    auto request = std::make_unique<HttpRequest>(kHttpGet, std::move(path), type);
    request->params_["fields"] = fields;
    return request;
}

}  // namespace

std::unique_ptr<HttpRequest> MakeUserGetRequest(qvnID userID) {
    return Get(ToString(static_cast<uint64_t>(userID)), qvnMessage_User_Get,
               FieldLists::UserFields());
}

// Reads the same path as MakeUserGetRequest but asks for a single field instead of the full user
// set.
std::unique_ptr<HttpRequest> MakeUserGetOrgScopedIDRequest(qvnID userID) {
    return Get(ToString(static_cast<uint64_t>(userID)), qvnMessage_User_GetOrgScopedID,
               "org_scoped_id");
}

std::unique_ptr<HttpRequest> MakeUserGetLoggedInUserFriendsRequest() {
    return Get("me/friends", qvnMessage_User_GetLoggedInUserFriends, FieldLists::UserFields());
}

// Shares its path with MakeUserGetLoggedInUserFriendsRequest; the wider field list and the message
// type make the difference.
std::unique_ptr<HttpRequest> MakeUserGetLoggedInUserFriendsAndRoomsRequest() {
    return Get("me/friends", qvnMessage_User_GetLoggedInUserFriendsAndRooms,
               FieldLists::UserAndRoomFields());
}

std::unique_ptr<HttpRequest> MakeUserGetLoggedInUserRecentlyMetUsersAndRoomsRequest(
    const qvnUserOptions* options) {
    auto request =
        Get("me/recently_met_users", qvnMessage_User_GetLoggedInUserRecentlyMetUsersAndRooms,
            FieldLists::UserAndRoomFields());
    // Null options leave the request with its fields alone. A zero time window or user count
    // counts as unset and is left out, so maxUsers 10 with no window adds only max_users=10.
    if (options != nullptr) {
        if (options->timeWindow != 0) {
            request->params_["time_window"] = EnumToString(options->timeWindow);
        }
        if (options->maxUsers != 0) request->params_["max_users"] = ToString(options->maxUsers);
    }
    return request;
}

std::unique_ptr<HttpRequest> MakeUserGetSdkAccountsRequest() {
    return Get("me/sdk_accounts", qvnMessage_User_GetSdkAccounts, "account_type, user_id");
}

// A POST although it is named as a get. It has no parameters, not even a field list.
std::unique_ptr<HttpRequest> MakeUserGetUserProofRequest() {
    return std::make_unique<HttpRequest>(kHttpPost, "user_nonce_generate",
                                         qvnMessage_User_GetUserProof);
}

std::unique_ptr<HttpRequest> MakeAvatarUpdateMetaDataRequest(const char* avatarMetaData,
                                                             const char* avatarImageFilePath) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, "user_update_avatar_metadata",
                                                 qvnMessage_Avatar_UpdateMetaData);
    // The image is given by its path and the metadata as text, both as parts of the request and
    // not as entries of params_. A null argument still adds its part, with an empty path or text.
    request->AddFilePathPart("avatar_image", Text(avatarImageFilePath));
    request->AddTextPart("avatar_metadata", Text(avatarMetaData));
    return request;
}

std::unique_ptr<HttpRequest> MakeTestUserCreateDeviceManifestRequest(const char* deviceID,
                                                                     const qvnID* appIDs,
                                                                     int count) {
    auto request =
        std::make_unique<HttpRequest>(kHttpPost, "client_sdk_test_user_create_device_manifest",
                                      qvnMessage_User_TestUserCreateDeviceManifest);
    request->params_["device_id"] = Text(deviceID);
    // A negative count is taken as zero before the cast; cast directly, -1 would become 4294967295
    // and the list would be read far past its end. The ids are joined by commas, and app_ids is
    // set even when the count is zero.
    request->params_["app_ids"] =
        FormatIdList(appIDs, count > 0 ? static_cast<uint32_t>(count) : 0u, ",");
    return request;
}

std::unique_ptr<HttpRequest> MakeNotificationMarkAsReadRequest(qvnID notificationID) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, "notification_mark_as_read",
                                                 qvnMessage_Notification_MarkAsRead);
    // The id is sent as a parameter in unsigned decimal, not as the path, which names the action.
    request->params_["notification_id"] = ToString(static_cast<uint64_t>(notificationID));
    return request;
}

std::unique_ptr<HttpRequest> MakeNotificationGetRoomInvitesRequest() {
    auto request = Get("me/room_invite_notifications", qvnMessage_Notification_GetRoomInvites,
                       FieldLists::RoomInviteNotificationFields());
    // A fixed value: the builder has no argument for it, so each of these requests carries the
    // same one.
    request->params_["sent_seconds_ago"] = "600";
    return request;
}

}  // namespace Platform
}  // namespace QVN
