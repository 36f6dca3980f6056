// The request exports of users, social flows, report flows and avatars.

#include <memory>
#include <string>
#include <utility>

#include "base/requeststopwatch.h"
#include "capi/capi_paging.h"
#include "capi/capi_support.h"
#include "messages/message.h"
#include "qvn_Users.h"
#include "runtime/context.h"
#include "runtime/optionsrecords.h"
#include "runtime/platformintegration.h"
#include "runtime/queueasyncresponsehandler.h"
#include "webapi/httprequest.h"
#include "webapi/requests/requests.h"
#include "webapi/requests/testusers.h"

namespace QVN {
namespace Platform {
namespace {

// The event the timing of the requests the back end answers is reported under.
const char kStopwatchEvent[] = "request_stopwatch";

// Gives the request classes below one place to reach the back end. A null Context and a Context
// without a platform raise the same exception, so callers can use the returned reference without a
// test.
PlatformIntegration& BackEnd(Context* context) {
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform == nullptr) throw QVNPlatformException("Context has no platform back end");
    return *platform;
}

// Makes a heap-allocated handler for back-end calls that take ownership of it. The request's ID
// travels inside it, so the later answer carries the ID the export returned.
QueueAsyncResponseHandlerPtr Handler(Context* context, qvnMessageType type, qvnRequest id) {
    return std::make_unique<QueueAsyncResponseHandler>(context, type, id);
}

// The signed-in user's access token (cached by the Context), as a text message.
class AccessTokenRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override {
        // The stopwatch is a local of Execute, so its lifetime covers fetching the token and
        // posting the answer, on success and on failure alike.
        RequestStopwatch stopwatch("AccessTokenRequest", -1, kStopwatchEvent, {});
        AccessTokenCache::TokenResult token = context->GetAccessToken();
        // Exactly one branch runs, so the host gets one message of the same type either way: the
        // token text or the error. Reading value without this test would be wrong for a failed
        // result.
        if (token->ok()) {
            context->PostMessage(MessageWithString::Create(qvnMessage_User_GetAccessToken,
                                                           *token->value, requestId));
        } else {
            QueueAsyncResponseHandler(context, qvnMessage_User_GetAccessToken, requestId)
                .OnError(*token->error);
        }
    }
};

// The back end's signed-in user, read as a User.
class GetLoggedInUserRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override {
        RequestStopwatch stopwatch("GetLoggedInUserRequest", -1, kStopwatchEvent, {});
        // The back end returns its result directly, and MessageFromHttpResult turns it into the
        // message to post. If there is no back end, BackEnd throws and this line posts nothing.
        context->PostMessage(MessageFromHttpResult(
            BackEnd(context).GetLoggedInUser(), qvnMessage_User_GetLoggedInUser, "me", requestId));
    }
};

// Linked accounts of the services a copy of the host's user options names.
class GetLinkedAccountsRequest : public Request {
public:
    // A null handle is legal and is remembered in hasOptions_. Otherwise the record is copied,
    // because Execute may run after the host has released its own.
    explicit GetLinkedAccountsRequest(const qvnUserOptions* options)
        : hasOptions_(options != nullptr),
          options_(options != nullptr ? *options : qvnUserOptions()) {}
    void Execute(Context* context, qvnRequest requestId) override {
        RequestStopwatch stopwatch("GetLinkedAccountsRequest", -1, kStopwatchEvent, {});
        // The handler can live on the stack because GetLinkedAccounts returns its reply before
        // Execute ends; the flows further down pass a heap handler instead.
        QueueAsyncResponseHandler handler(context, qvnMessage_User_GetLinkedAccounts, requestId);
        // The back end sees null exactly when the host passed null, not a default record, so it
        // can tell the two cases apart.
        Result<std::string> reply =
            BackEnd(context).GetLinkedAccounts(hasOptions_ ? &options_ : nullptr);
        // Each outcome reports once through the same handler, so the request ends in either a
        // success or an error.
        if (reply.ok()) {
            handler.OnSuccess(*reply.value);
        } else {
            handler.OnError(*reply.error);
        }
    }

private:
    // Needed beside options_, since a default-built record alone would not show whether the host
    // had given one.
    bool hasOptions_;
    qvnUserOptions options_;
};

// One flow of the back end about one user.
class UserFlowRequest : public Request {
public:
    using Operation = void (PlatformIntegration::*)(qvnID, QueueAsyncResponseHandlerPtr);
    // The operation is a pointer to a PlatformIntegration member function. One class thus serves
    // the profile, friend request, block and unblock flows, which share a signature and differ in
    // the function and message type.
    UserFlowRequest(Operation operation, qvnMessageType type, qvnID userID)
        : operation_(operation), type_(type), userID_(userID) {}
    // Calls the chosen member function on the back end and gives it ownership of the handler.
    // Execute itself posts nothing; the answer comes through that handler.
    void Execute(Context* context, qvnRequest requestId) override {
        (BackEnd(context).*operation_)(userID_, Handler(context, type_, requestId));
    }

private:
    // Must be non-null when Execute runs; the exports below pass the address of a named member
    // function.
    Operation operation_;
    qvnMessageType type_;
    qvnID userID_;
};

// Opens the report flow with options already settled by the export, so defaults are applied there
// and not here.
class UserReportFlowLaunchRequest : public Request {
public:
    // Takes the options by value, so the request owns its record and does not keep the host's
    // handle.
    UserReportFlowLaunchRequest(qvnID userID, qvnAbuseReportOptions options)
        : userID_(userID), options_(options) {}
    void Execute(Context* context, qvnRequest requestId) override {
        // The address given is that of the request's own member, so it is valid only as long as
        // this request exists.
        BackEnd(context).LaunchReportFlow(
            userID_, &options_, Handler(context, qvnMessage_User_LaunchReportFlow2, requestId));
    }

private:
    qvnID userID_;
    qvnAbuseReportOptions options_;
};

// Needs no stored state: the request ID and Context given to Execute are all that the handler
// requires.
class UserReportFlowStartRecordingRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override {
        BackEnd(context).StartRecordingForReportFlow(
            Handler(context, qvnMessage_User_StartRecordingForReportFlow, requestId));
    }
};

// Keeps the recording's ID as an owned string, since the host's buffer may be gone when Execute
// runs.
class UserReportFlowCancelRecordingRequest : public Request {
public:
    explicit UserReportFlowCancelRecordingRequest(std::string uuid) : uuid_(std::move(uuid)) {}
    void Execute(Context* context, qvnRequest requestId) override {
        // c_str() points into uuid_, so the pointer holds only while the request lives.
        BackEnd(context).CancelRecordingForReportFlow(
            uuid_.c_str(),
            Handler(context, qvnMessage_User_CancelRecordingForReportFlow, requestId));
    }

private:
    std::string uuid_;
};

// Serves both stop-and-launch exports. They differ in the message type and in how the people
// chooser flag is chosen, and both values are therefore constructor arguments.
class UserReportFlowStopRecordingAndLaunchFlow : public Request {
public:
    UserReportFlowStopRecordingAndLaunchFlow(qvnMessageType type, qvnID userID, std::string uuid,
                                             bool preventPeopleChooser)
        : type_(type), userID_(userID), uuid_(std::move(uuid)), prevent_(preventPeopleChooser) {}
    void Execute(Context* context, qvnRequest requestId) override {
        // The user ID may be 0 and the recording ID may be empty here, because the exports treat
        // both as optional. An absent recording therefore reaches the back end as an empty C
        // string, not as null.
        BackEnd(context).StopRecordingAndLaunchReportFlow(userID_, uuid_.c_str(), prevent_,
                                                          Handler(context, type_, requestId));
    }

private:
    // Stored because the two exports expect answers under different types, though they run the
    // same back-end operation.
    qvnMessageType type_;
    qvnID userID_;
    std::string uuid_;
    bool prevent_;
};

// Makes optional text fit for a std::string member: null becomes an empty string, as building a
// std::string from null is undefined. Afterwards null and empty can no longer be told apart.
std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace
}  // namespace Platform
}  // namespace QVN

using namespace QVN::Platform;

QVN_EXPORT qvnRequest qvn_User_Get(qvnID userID) {
    // Zero is refused and does not mean the signed-in user, who has an export of his or her own.
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakeUserGetRequest(userID); });
}

QVN_EXPORT qvnRequest qvn_User_GetAccessToken(void) {
    // The token is fetched in Execute, not here, so a failure to get it arrives as an error
    // message and not as a return of 0.
    return QVN_SUBMIT([] { return std::make_unique<AccessTokenRequest>(); });
}

QVN_EXPORT qvnRequest qvn_User_GetLoggedInUser(void) {
    return QVN_SUBMIT([] { return std::make_unique<GetLoggedInUserRequest>(); });
}

QVN_EXPORT qvnRequest qvn_User_GetLoggedInUserFriends(void) {
    return QVN_SUBMIT([] { return MakeUserGetLoggedInUserFriendsRequest(); });
}

QVN_EXPORT qvnRequest qvn_User_GetLoggedInUserFriendsAndRooms(void) {
    return QVN_SUBMIT([] { return MakeUserGetLoggedInUserFriendsAndRoomsRequest(); });
}

QVN_EXPORT qvnRequest
qvn_User_GetLoggedInUserRecentlyMetUsersAndRooms(qvnUserOptionsHandle userOptions) {
    // The options handle is forwarded without a null test; the lambda uses it before the export
    // returns.
    return QVN_SUBMIT(
        [&] { return MakeUserGetLoggedInUserRecentlyMetUsersAndRoomsRequest(userOptions); });
}

QVN_EXPORT qvnRequest qvn_User_GetNextUserArrayPage(qvnUserArrayHandle handle) {
    // The URL is taken from the user array, and the answer comes under the paging type whichever
    // query filled that array.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_User_GetNextUserArrayPage);
    });
}

QVN_EXPORT qvnRequest qvn_User_GetNextUserAndRoomArrayPage(qvnUserAndRoomArrayHandle handle) {
    // Arrays of users with rooms have a separate handle type and message type, so this paging
    // export cannot be swapped with the one for plain users.
    return QVN_SUBMIT_NEXT_PAGE(handle, [](const std::string& url) {
        return MakePageRequest(url, qvnMessage_User_GetNextUserAndRoomArrayPage);
    });
}

QVN_EXPORT qvnRequest qvn_User_GetOrgScopedID(qvnID userID) {
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] { return MakeUserGetOrgScopedIDRequest(userID); });
}

QVN_EXPORT qvnRequest qvn_User_GetSdkAccounts(void) {
    return QVN_SUBMIT([] { return MakeUserGetSdkAccountsRequest(); });
}

QVN_EXPORT qvnRequest qvn_User_GetUserProof(void) {
    return QVN_SUBMIT([] { return MakeUserGetUserProofRequest(); });
}

QVN_EXPORT qvnRequest qvn_User_NewTestUser(void) {
    return QVN_SUBMIT([] { return MakeCreateTestUserRequest(); });
}

QVN_EXPORT qvnRequest qvn_User_NewTestUserFriends(void) {
    return QVN_SUBMIT([] { return MakeCreateTestUserFriendsRequest(); });
}

QVN_EXPORT qvnRequest qvn_User_TestUserCreateDeviceManifest(const char* deviceID,
                                                            const qvnID* appIDs, int count) {
    // The device ID, the list and its count all go to the builder unchecked, so there is no
    // argument log line from this export.
    return QVN_SUBMIT(
        [&] { return MakeTestUserCreateDeviceManifestRequest(deviceID, appIDs, count); });
}

QVN_EXPORT qvnRequest qvn_User_GetLinkedAccounts(qvnUserOptionsHandle userOptions) {
    // The handle may be null. The constructor copies the record during this call, so the host's
    // options are not read afterwards.
    return QVN_SUBMIT([&] { return std::make_unique<GetLinkedAccountsRequest>(userOptions); });
}

QVN_EXPORT qvnRequest qvn_User_LaunchProfile(qvnID userID) {
    QVN_CHECK_ID(userID);
    // Only the member function and message type set this flow apart from the friend request, block
    // and unblock flows. The two must be changed together, or the answer would arrive under
    // another flow's type.
    return QVN_SUBMIT([&] {
        return std::make_unique<UserFlowRequest>(&PlatformIntegration::LaunchProfile,
                                                 qvnMessage_User_LaunchProfile, userID);
    });
}

QVN_EXPORT qvnRequest qvn_User_LaunchFriendRequestFlow(qvnID userID) {
    // The flow needs a definite user, so 0 stops the call before any request is made.
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] {
        return std::make_unique<UserFlowRequest>(&PlatformIntegration::LaunchFriendRequestFlow,
                                                 qvnMessage_User_LaunchFriendRequestFlow, userID);
    });
}

QVN_EXPORT qvnRequest qvn_User_LaunchBlockFlow(qvnID userID) {
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] {
        return std::make_unique<UserFlowRequest>(&PlatformIntegration::LaunchBlockFlow,
                                                 qvnMessage_User_LaunchBlockFlow, userID);
    });
}

QVN_EXPORT qvnRequest qvn_User_LaunchUnblockFlow(qvnID userID) {
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([&] {
        // Pairs the unblock operation with its own message type, so the host can tell its answer
        // from that of the block flow.
        return std::make_unique<UserFlowRequest>(&PlatformIntegration::LaunchUnblockFlow,
                                                 qvnMessage_User_LaunchUnblockFlow, userID);
    });
}

QVN_EXPORT qvnRequest qvn_User_LaunchReportFlow(qvnID userID) {
    // The ID is still checked although it is not used afterwards. With 0 the host gets a return of
    // 0 and no message; with any other ID it gets a request whose answer is an error.
    QVN_CHECK_ID(userID);
    return QVN_SUBMIT([] {
        // The failure is delivered through the message queue like the answer to a real request, so
        // a host that waits for this type gets a reply. Building it needs no back end.
        return std::make_unique<AlwaysFailWithErrorRequest>(
            qvnMessage_User_LaunchReportFlow,
            Error(8, "Deprecated. Use qvn_User_LaunchReportFlow2 instead.", -1, ""));
    });
}

QVN_EXPORT qvnRequest qvn_User_LaunchReportFlow2(qvnID optionalUserID,
                                                 qvnAbuseReportOptionsHandle abuseReportOptions) {
    // The user is optional, so there is no ID check and 0 goes on to the back end.
    return QVN_SUBMIT([&] {
        qvnAbuseReportOptions options;
        // The defaults are set first, so a null handle gives a user report with the people chooser
        // allowed.
        options.reportType = qvnAbuseReportType_User;
        options.preventPeopleChooser = false;
        if (abuseReportOptions != nullptr) {
            // A report type of 0 counts as unset and keeps the default. A record with type 0 and
            // the flag true thus gives qvnAbuseReportType_User with the flag true.
            if (abuseReportOptions->reportType != 0) {
                options.reportType = abuseReportOptions->reportType;
            }
            // The flag has no unset value, so the record's value replaces the default even when it
            // is false.
            options.preventPeopleChooser = abuseReportOptions->preventPeopleChooser;
        }
        // The local record is copied into the request, which is why it may go out of scope at the
        // end of the lambda.
        return std::make_unique<UserReportFlowLaunchRequest>(optionalUserID, options);
    });
}

QVN_EXPORT qvnRequest qvn_User_StartRecordingForReportFlow(void) {
    return QVN_SUBMIT([] { return std::make_unique<UserReportFlowStartRecordingRequest>(); });
}

QVN_EXPORT qvnRequest qvn_User_CancelRecordingForReportFlow(const char* recordingUUID) {
    // The recording ID is required here, unlike in the stop exports, and the constructor's
    // std::string could not be built from null.
    QVN_CHECK_TEXT(recordingUUID);
    return QVN_SUBMIT(
        [&] { return std::make_unique<UserReportFlowCancelRecordingRequest>(recordingUUID); });
}

QVN_EXPORT qvnRequest qvn_User_StopRecordingAndLaunchReportFlow(qvnID optionalUserID,
                                                                const char* optionalRecordingUUID) {
    return QVN_SUBMIT([&] {
        // This variant takes no options and passes true for the people chooser flag. Both optional
        // arguments may be absent: a null recording ID becomes an empty string.
        return std::make_unique<UserReportFlowStopRecordingAndLaunchFlow>(
            qvnMessage_User_StopRecordingAndLaunchReportFlow, optionalUserID,
            TextOrEmpty(optionalRecordingUUID), true);
    });
}

QVN_EXPORT qvnRequest
qvn_User_StopRecordingAndLaunchReportFlow2(qvnID optionalUserID, const char* optionalRecordingUUID,
                                           qvnAbuseReportOptionsHandle abuseReportOptions) {
    return QVN_SUBMIT([&] {
        // The null test comes first, so the handle is read only when it exists. Without options
        // the flag is false, whereas qvn_User_StopRecordingAndLaunchReportFlow always passes true,
        // so the two exports differ for a host that gives no options.
        bool prevent = abuseReportOptions != nullptr && abuseReportOptions->preventPeopleChooser;
        return std::make_unique<UserReportFlowStopRecordingAndLaunchFlow>(
            qvnMessage_User_StopRecordingAndLaunchReportFlow2, optionalUserID,
            TextOrEmpty(optionalRecordingUUID), prevent);
    });
}

QVN_EXPORT qvnRequest qvn_Avatar_UpdateMetaData(const char* avatarMetaData,
                                                const char* avatarImageFilePath) {
    // Both texts are required. If both are null, only avatarMetaData is logged; whether the path
    // names a readable file is not tested here.
    QVN_CHECK_TEXT(avatarMetaData);
    QVN_CHECK_TEXT(avatarImageFilePath);
    return QVN_SUBMIT(
        [&] { return MakeAvatarUpdateMetaDataRequest(avatarMetaData, avatarImageFilePath); });
}
