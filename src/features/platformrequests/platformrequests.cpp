/*
 * Builds the request objects for platform operations and runs them against the Context's
 * PlatformIntegration. A factory only stores its arguments; the back end is looked up when Execute
 * runs, and a Context without one ends the run with an exception. Handler operations are given a
 * QueueAsyncResponseHandler and answer through it, while result operations return text that is
 * turned into a message and posted before Execute returns. Requests that need the request id, an
 * options struct or a reshaped reply have classes of their own. The small helpers before the
 * factories adapt member functions of the back end to these two forms.
 */
#include "features/platformrequests/platformrequests.h"

#include <json/json.h>

#include <functional>
#include <utility>

#include "base/json.h"
#include "base/requeststopwatch.h"
#include "enums/enums.h"
#include "messages/deserialize.h"
#include "messages/message.h"
#include "models/systemstate.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/platformintegration.h"
#include "runtime/queueasyncresponsehandler.h"

namespace QVN {
namespace Platform {

namespace {

// Passed to each stopwatch made here, so the timed runs share one event and differ by request
// name.
const char kStopwatchEvent[] = "request_stopwatch";

// Throws instead of returning null, so callers use the reference unchecked. A null Context throws
// too, which lets code that runs after this call dereference context without testing it again.
PlatformIntegration& BackEnd(Context* context) {
    PlatformIntegration* platform = context != nullptr ? context->GetPlatform() : nullptr;
    if (platform == nullptr) throw QVNPlatformException("Context has no platform back end");
    return *platform;
}

// A stopwatch for the run when the request has a name to report under.
std::unique_ptr<RequestStopwatch> Stopwatch(const char* name) {
    // A null result is enough to switch timing off, because the callers keep the pointer in a
    // local and never dereference it.
    if (name == nullptr) return nullptr;
    return std::make_unique<RequestStopwatch>(name, -1, kStopwatchEvent,
                                              std::map<std::string, std::string>{});
}

// Hands a handler of its type to one handler operation.
class HandlerRequest : public Request {
public:
    using Call = std::function<void(PlatformIntegration&, QueueAsyncResponseHandlerPtr)>;
    // The stopwatch name is kept as a bare pointer and not copied, so it must outlive the request.
    // The factories pass string literals or null.
    HandlerRequest(const char* stopwatch, qvnMessageType type, Call call)
        : stopwatch_(stopwatch), type_(type), call_(std::move(call)) {}
    // The handler is moved into the operation and nothing is posted here, so whether and when an
    // answer arrives depends on what the operation does with it.
    void Execute(Context* context, qvnRequest requestId) override {
        // This local lives until Execute returns or throws. Its lifetime therefore spans the call
        // into the back end, not an answer that the handler gives afterwards.
        auto stopwatch = Stopwatch(stopwatch_);
        call_(BackEnd(context),
              std::make_unique<QueueAsyncResponseHandler>(context, type_, requestId));
    }

private:
    const char* stopwatch_;
    qvnMessageType type_;
    // std::function needs a copyable target, so a factory lambda may capture strings, ids and
    // enums by value but nothing that can only be moved.
    Call call_;
};

// Posts the Result of one result operation.
class ResultRequest : public Request {
public:
    using Call = std::function<Result<std::string>(PlatformIntegration&)>;
    ResultRequest(const char* stopwatch, qvnMessageType type, Call call)
        : stopwatch_(stopwatch), type_(type), call_(std::move(call)) {}
    // Unlike HandlerRequest, the outcome is in hand when call_ returns, so turning it into a
    // message and posting it also fall within the stopwatch's lifetime.
    void Execute(Context* context, qvnRequest requestId) override {
        auto stopwatch = Stopwatch(stopwatch_);
        Post(context, type_, requestId, call_(BackEnd(context)));
    }

    // Static, so that RegisteredPidsRequest can post its rebuilt text in the same way. A result
    // takes one of two paths: the error branch returns early, and the value is read only after
    // ok() has held.
    static void Post(Context* context, qvnMessageType type, qvnRequest requestId,
                     Result<std::string> result) {
        if (!result.ok()) {
            // A short-lived handler reports the error, so a failed result operation goes through
            // the same class that handler operations report through.
            QueueAsyncResponseHandler(context, type, requestId).OnError(*result.error);
            return;
        }
        // The text is passed as a C string, so it ends at the first zero character.
        context->PostMessage(DeserializeToMessage(type, result.value->c_str(), requestId, true));
    }

private:
    const char* stopwatch_;
    qvnMessageType type_;
    Call call_;
};

// Reshapes the reply before posting, which ResultRequest cannot do. A reply of
// {"pids":[12,"ab",null]} becomes {"data":[{"id":"12"},{"id":"ab"},{"id":""}]}, and that text then
// takes the usual path through ResultRequest::Post.
class RegisteredPidsRequest : public Request {
public:
    void Execute(Context* context, qvnRequest requestId) override {
        RequestStopwatch stopwatch("RegisteredPidsRequest", -1, kStopwatchEvent, {});
        const qvnMessageType type = qvnMessage_ApplicationLifecycle_GetRegisteredPIDs;
        Result<Json::Value> reply = BackEnd(context).GetRegisteredPids();
        if (!reply.ok()) {
            QueueAsyncResponseHandler(context, type, requestId).OnError(*reply.error);
            return;
        }
        // Created as an array, not as a default null, so that a reply without pids still writes
        // "data":[] and not "data":null.
        Json::Value data(Json::arrayValue);
        // The reference points into reply or at the library's shared null value, without a copy,
        // so reply has to stay alive through the loop. A reply that is not an object, or has no
        // "pids" member, gives a null here, and iterating a null runs zero times.
        const Json::Value& pids =
            reply.value->isObject() ? (*reply.value)["pids"] : Json::Value::nullSingleton();
        for (const Json::Value& pid : pids) {
            // An array or object has no text form: the JSON library refuses it and the request
            // ends without a message.
            Json::Value entry(Json::objectValue);
            // Numbers become text, so 12 is stored as "12", and a null entry keeps its place in
            // the list with an empty id.
            entry["id"] = pid.isNull() ? std::string() : pid.asString();
            data.append(entry);
        }
        Json::Value out(Json::objectValue);
        out["data"] = data;
        ResultRequest::Post(context, type, requestId,
                            Result<std::string>(WriteJsonCompact(out) + "\n"));
    }
};

// Has its own class because the operation takes a pointer to options, which are assembled at run
// time from the stored message. It creates no stopwatch.
class LaunchOtherAppRequest : public Request {
public:
    LaunchOtherAppRequest(qvnID appID, std::string deeplinkMessage)
        : appID_(appID), deeplinkMessage_(std::move(deeplinkMessage)) {}
    void Execute(Context* context, qvnRequest requestId) override {
        // The options live on the stack of this call, so the pointer given to the back end is
        // valid only until Execute returns.
        qvnApplicationOptions options;
        options.deeplinkMessage = deeplinkMessage_;
        BackEnd(context).LaunchOtherApp(
            appID_, &options,
            std::make_unique<QueueAsyncResponseHandler>(
                context, qvnMessage_Application_LaunchOtherApp, requestId));
    }

private:
    qvnID appID_;
    std::string deeplinkMessage_;
};

// Passes the bare request id and no handler. This class posts no message and names no message
// type, so any answer to the request has to come from the back end.
class SystemPermissionDeeplinkRequest : public Request {
public:
    explicit SystemPermissionDeeplinkRequest(qvnPermissionType permission)
        : permission_(permission) {}
    void Execute(Context* context, qvnRequest requestId) override {
        RequestStopwatch stopwatch("SystemPermissionDeeplinkRequest", -1, kStopwatchEvent, {});
        BackEnd(context).LaunchSystemPermissionDeeplink(requestId, permission_);
    }

private:
    qvnPermissionType permission_;
};

// Sets the flag in the back end, then answers with the state read from the voice interface rather
// than with the flag that was asked for. The order matters: reading first would report the state
// from before the change. Once the back end has returned, each of the three exits posts one answer
// under the same message type.
class SystemVoipSuppressRequest : public Request {
public:
    explicit SystemVoipSuppressRequest(bool suppressed) : suppressed_(suppressed) {}
    void Execute(Context* context, qvnRequest requestId) override {
        const qvnMessageType type = qvnMessage_Voip_SetSystemVoipSuppressed;
        // BackEnd has already thrown for a null Context, which is why context is used unchecked
        // further down. On success the bool inside the result is not read.
        Result<bool> result = BackEnd(context).SetSystemVoipSuppressed(suppressed_);
        if (!result.ok()) {
            QueueAsyncResponseHandler(context, type, requestId).OnError(*result.error);
            return;
        }
        // A Context without a voice face still answers: with the error saying so.
        NetworkTransport* networking = context->GetNetworking();
        VoipInterface* voip = networking != nullptr ? networking->GetVoip() : nullptr;
        // The back end has already accepted the setting at this point, so the error here means
        // that the state could not be read, not that the change was refused. The text tells which
        // of the two links was null.
        if (voip == nullptr) {
            QueueAsyncResponseHandler(context, type, requestId)
                .OnError(Error(CodeOf(ErrorCode::LocalFailure),
                               networking == nullptr ? "Context::networking_ not set up"
                                                     : "Context::networking_->voip_ not set up",
                               -1, ""));
            return;
        }
        context->PostMessage(
            MessageWithSystemVoipState::Create(type, voip->GetSystemVoipState(), requestId));
    }

private:
    bool suppressed_;
};

using Handler = QueueAsyncResponseHandlerPtr;

// The three helpers below are built on this one. Factories whose operation takes other arguments,
// such as an enum or a bool, call it directly with their own lambda.
std::unique_ptr<Request> Handled(const char* stopwatch, qvnMessageType type,
                                 HandlerRequest::Call call) {
    return std::make_unique<HandlerRequest>(stopwatch, type, std::move(call));
}

// For operations that return their answer. The text a call yields must be what
// DeserializeToMessage reads for the given type, since the two are paired only here.
std::unique_ptr<Request> Resulted(const char* stopwatch, qvnMessageType type,
                                  ResultRequest::Call call) {
    return std::make_unique<ResultRequest>(stopwatch, type, std::move(call));
}

// A handler operation taking one asset-file id.
using IdOperation = void (PlatformIntegration::*)(qvnID, Handler);
// Operation and id are copied into the lambda, so the request does not depend on the factory's
// arguments. With DownloadAssetFile and id 7, running it amounts to p.DownloadAssetFile(7, h).
std::unique_ptr<Request> ById(const char* stopwatch, qvnMessageType type, IdOperation operation,
                              qvnID id) {
    return Handled(stopwatch, type, [operation, id](PlatformIntegration& p, Handler h) {
        (p.*operation)(id, std::move(h));
    });
}

// A handler operation taking one text.
using TextOperation = void (PlatformIntegration::*)(const char*, Handler);
// The lambda owns the text, so the pointer handed to the operation stays valid as long as the
// request's stored call exists. An empty text arrives as an empty C string, never as null.
std::unique_ptr<Request> ByText(const char* stopwatch, qvnMessageType type, TextOperation operation,
                                std::string text) {
    return Handled(stopwatch, type,
                   [operation, text = std::move(text)](PlatformIntegration& p, Handler h) {
                       (p.*operation)(text.c_str(), std::move(h));
                   });
}

// A handler operation taking only the handler.
using PlainOperation = void (PlatformIntegration::*)(Handler);
// The member pointer alone decides what runs, so type must be the message type that belongs to
// that operation; the compiler cannot check the pairing.
std::unique_ptr<Request> Plain(const char* stopwatch, qvnMessageType type,
                               PlainOperation operation) {
    return Handled(stopwatch, type, [operation](PlatformIntegration& p, Handler h) {
        (p.*operation)(std::move(h));
    });
}

}  // namespace

// ---- Purchases and applications ----------------------------------------------------------

std::unique_ptr<Request> MakeIAPCheckoutFlowRequest(std::string sku) {
    // A null name turns the stopwatch off for this request, unlike the durable cache request that
    // follows.
    return ByText(nullptr, qvnMessage_IAP_LaunchCheckoutFlow,
                  &PlatformIntegration::LaunchCheckoutFlow, std::move(sku));
}

std::unique_ptr<Request> MakeIAPGetViewerPurchasesDurableCacheRequest() {
    return Resulted("IAPGetViewerPurchasesDurableCacheRequest",
                    qvnMessage_IAP_GetViewerPurchasesDurableCache,
                    [](PlatformIntegration& p) { return p.GetViewerPurchasesDurableCache(); });
}

std::unique_ptr<Request> MakeApplicationVersionRequest() {
    return Resulted("ApplicationVersionRequest", qvnMessage_Application_GetVersion,
                    [](PlatformIntegration& p) { return p.GetApplicationVersion(); });
}

// The message is moved twice, into the constructor and then into the member, so the string is not
// copied on the way.
std::unique_ptr<Request> MakeLaunchOtherAppRequest(qvnID appID, std::string deeplinkMessage) {
    return std::make_unique<LaunchOtherAppRequest>(appID, std::move(deeplinkMessage));
}

std::unique_ptr<Request> MakeInstalledApplicationsRequest() {
    return Resulted("InstalledApplicationsRequest", qvnMessage_Application_GetInstalledApplications,
                    [](PlatformIntegration& p) { return p.GetInstalledApplications(); });
}

std::unique_ptr<Request> MakeSessionKeyRequest() {
    return Resulted("SessionKeyRequest", qvnMessage_ApplicationLifecycle_GetSessionKey,
                    [](PlatformIntegration& p) { return p.GetSessionKey(); });
}

std::unique_ptr<Request> MakeRegisterSessionKeyRequest(std::string key) {
    return Resulted("RegisterSessionKeyRequest", qvnMessage_ApplicationLifecycle_RegisterSessionKey,
                    [key = std::move(key)](PlatformIntegration& p) {
                        // The key belongs to the lambda, so the pointer is valid for the whole
                        // call.
                        return p.RegisterSessionKey(key.c_str());
                    });
}

// Takes no name or type because RegisteredPidsRequest fixes both inside its Execute.
std::unique_ptr<Request> MakeRegisteredPidsRequest() {
    return std::make_unique<RegisteredPidsRequest>();
}

// ---- Language packs and asset files ------------------------------------------------------

std::unique_ptr<Request> MakeLanguagePackGetCurrentRequest() {
    return Plain("LanguagePackGetCurrentRequest", qvnMessage_LanguagePack_GetCurrent,
                 &PlatformIntegration::GetCurrentLanguagePack);
}

std::unique_ptr<Request> MakeLanguagePackSetCurrentRequest(std::string tag) {
    return ByText("LanguagePackSetCurrentRequest", qvnMessage_LanguagePack_SetCurrent,
                  &PlatformIntegration::SetCurrentLanguagePack, std::move(tag));
}

// This request and the cancel, delete and status ones after it share ById and differ in three
// things that must change together: the stopwatch name, the message type and the operation.
std::unique_ptr<Request> MakeAssetFileDownloadRequest(qvnID assetFileID) {
    return ById("AssetFileDownloadRequest", qvnMessage_AssetFile_Download,
                &PlatformIntegration::DownloadAssetFile, assetFileID);
}

std::unique_ptr<Request> MakeAssetFileDownloadCancelRequest(qvnID assetFileID) {
    return ById("AssetFileDownloadCancelRequest", qvnMessage_AssetFile_DownloadCancel,
                &PlatformIntegration::CancelAssetFileDownload, assetFileID);
}

std::unique_ptr<Request> MakeAssetFileDeleteRequest(qvnID assetFileID) {
    return ById("AssetFileDeleteRequest", qvnMessage_AssetFile_Delete,
                &PlatformIntegration::DeleteAssetFile, assetFileID);
}

std::unique_ptr<Request> MakeAssetFileStatusRequest(qvnID assetFileID) {
    return ById("AssetFileStatusRequest", qvnMessage_AssetFile_Status,
                &PlatformIntegration::GetAssetFileStatus, assetFileID);
}

// Takes the same kind of id as MakeAssetFileDownloadRequest but has its own message type and
// back-end operation. Swapping one for the other would change the type of message the caller
// receives.
std::unique_ptr<Request> MakeAssetFileDownloadByIdRequest(qvnID assetFileID) {
    return ById("AssetFileDownloadByIdRequest", qvnMessage_AssetFile_DownloadById,
                &PlatformIntegration::DownloadAssetFileById, assetFileID);
}

std::unique_ptr<Request> MakeAssetFileDownloadCancelByIdRequest(qvnID assetFileID) {
    return ById("AssetFileDownloadCancelByIdRequest", qvnMessage_AssetFile_DownloadCancelById,
                &PlatformIntegration::CancelAssetFileDownloadById, assetFileID);
}

std::unique_ptr<Request> MakeAssetFileDeleteByIdRequest(qvnID assetFileID) {
    // The reported name ends in "ById", unlike the download and cancel names above. Anything that
    // matches on stopwatch names needs this exact spelling, and the status request below follows
    // the same pattern.
    return ById("AssetFileDeleteRequestById", qvnMessage_AssetFile_DeleteById,
                &PlatformIntegration::DeleteAssetFileById, assetFileID);
}

std::unique_ptr<Request> MakeAssetFileStatusByIdRequest(qvnID assetFileID) {
    return ById("AssetFileStatusRequestById", qvnMessage_AssetFile_StatusById,
                &PlatformIntegration::GetAssetFileStatusById, assetFileID);
}

// The name is matched to a file by the back end, not here, so an unknown or empty name is passed
// on as it stands.
std::unique_ptr<Request> MakeAssetFileDownloadByNameRequest(std::string fileName) {
    return ByText("AssetFileDownloadByNameRequest", qvnMessage_AssetFile_DownloadByName,
                  &PlatformIntegration::DownloadAssetFileByName, std::move(fileName));
}

std::unique_ptr<Request> MakeAssetFileDownloadCancelByNameRequest(std::string fileName) {
    return ByText("AssetFileDownloadCancelByNameRequest", qvnMessage_AssetFile_DownloadCancelByName,
                  &PlatformIntegration::CancelAssetFileDownloadByName, std::move(fileName));
}

std::unique_ptr<Request> MakeAssetFileDeleteByNameRequest(std::string fileName) {
    return ByText("AssetFileDeleteByNameRequest", qvnMessage_AssetFile_DeleteByName,
                  &PlatformIntegration::DeleteAssetFileByName, std::move(fileName));
}

std::unique_ptr<Request> MakeAssetFileStatusByNameRequest(std::string fileName) {
    return ByText("AssetFileStatusByNameRequest", qvnMessage_AssetFile_StatusByName,
                  &PlatformIntegration::GetAssetFileStatusByName, std::move(fileName));
}

std::unique_ptr<Request> MakeAssetFileListRequest() {
    // The reported name has no "Request" at its end, unlike the other timed requests in this
    // group.
    return Plain("AssetFileList", qvnMessage_AssetFile_GetList,
                 &PlatformIntegration::ListAssetFiles);
}

// ---- Livestreaming and media: no stopwatch -------------------------------------------------

std::unique_ptr<Request> MakeLivestreamingStatusRequest() {
    return Plain(nullptr, qvnMessage_Livestreaming_GetStatus,
                 &PlatformIntegration::GetLivestreamingStatus);
}

// Pausing and resuming share this factory, so the caller supplies the message type and must choose
// one that fits the flag. With resume false, PauseLivestreaming runs and its handler carries
// whatever type was given.
std::unique_ptr<Request> MakeLivestreamingUpdateStatusRequest(bool resume,
                                                              qvnMessageType messageType) {
    return Plain(nullptr, messageType,
                 resume ? &PlatformIntegration::ResumeLivestreaming
                        : &PlatformIntegration::PauseLivestreaming);
}

std::unique_ptr<Request> MakeLivestreamingIsApplicationAllowedRequest(std::string text) {
    return ByText(nullptr, qvnMessage_Livestreaming_IsAllowedForApplication,
                  &PlatformIntegration::IsLivestreamingAllowedForApplication, std::move(text));
}

std::unique_ptr<Request> MakeLivestreamingStartRequest(qvnLivestreamingAudience audience,
                                                       qvnLivestreamingMicrophoneStatus micStatus) {
    // Two enum arguments fit none of the helpers, so the lambda captures both by value and
    // forwards them together with the handler.
    return Handled(nullptr, qvnMessage_Livestreaming_StartStream,
                   [audience, micStatus](PlatformIntegration& p, Handler h) {
                       p.StartLivestreaming(audience, micStatus, std::move(h));
                   });
}

std::unique_ptr<Request> MakeLivestreamingStopRequest() {
    return Plain(nullptr, qvnMessage_Livestreaming_StopStream,
                 &PlatformIntegration::StopLivestreaming);
}

std::unique_ptr<Request> MakeLivestreamingStartPartyRequest() {
    return Plain(nullptr, qvnMessage_Livestreaming_StartPartyStream,
                 &PlatformIntegration::StartPartyLivestreaming);
}

std::unique_ptr<Request> MakeLivestreamingStopPartyRequest() {
    return Plain(nullptr, qvnMessage_Livestreaming_StopPartyStream,
                 &PlatformIntegration::StopPartyLivestreaming);
}

std::unique_ptr<Request> MakeLivestreamingUpdateMicStatusRequest(
    qvnLivestreamingMicrophoneStatus micStatus) {
    return Handled(nullptr, qvnMessage_Livestreaming_UpdateMicStatus,
                   [micStatus](PlatformIntegration& p, Handler h) {
                       p.UpdateLivestreamingMicStatus(micStatus, std::move(h));
                   });
}

std::unique_ptr<Request> MakeLivestreamingCommentsUpdateVisibilityRequest(bool visible) {
    // The bool is captured when the request is built, so a later change in the caller does not
    // affect a request that is still waiting.
    return Handled(nullptr, qvnMessage_Livestreaming_UpdateCommentsOverlayVisibility,
                   [visible](PlatformIntegration& p, Handler h) {
                       p.UpdateLivestreamingCommentsVisibility(visible, std::move(h));
                   });
}

// HandlerRequest passes its call just the back end and a handler, which leaves no way to hand over
// the id. That is why this operation has a class, kept local since no other function uses it.
std::unique_ptr<Request> MakeShareMediaToZentrovaRequest(std::string first, std::string second,
                                                         qvnMediaContentType contentType) {
    // The operation also gets the request id; it is not known before the request runs.
    class ShareMediaToZentrovaRequest : public Request {
    public:
        ShareMediaToZentrovaRequest(std::string first, std::string second,
                                    qvnMediaContentType contentType)
            : first_(std::move(first)), second_(std::move(second)), contentType_(contentType) {}
        void Execute(Context* context, qvnRequest requestId) override {
            // The two pointers refer to the members, so they are valid while the request exists.
            // The request id goes in twice, once directly and once inside the handler.
            BackEnd(context).ShareMediaToZentrova(
                first_.c_str(), second_.c_str(), contentType_, requestId,
                std::make_unique<QueueAsyncResponseHandler>(
                    context, qvnMessage_Media_ShareToZentrova, requestId));
        }

    private:
        std::string first_;
        std::string second_;
        qvnMediaContentType contentType_;
    };
    return std::make_unique<ShareMediaToZentrovaRequest>(std::move(first), std::move(second),
                                                         contentType);
}

// ---- Rich presence, permissions, colocation, system voice --------------------------------

std::string MakeRichPresenceDocument(const qvnRichPresenceOptions& options) {
    // Builds the text without touching a Context or a request. Most members are written even when
    // they are zero, false or empty; the two times and the extra context are left out at zero.
    Json::Value document(Json::objectValue);
    document["api_name"] = options.apiName;
    Json::Value args;  // null without pairs
    // The first assignment turns the null into an object. A repeated key overwrites the earlier
    // one, so the pairs map=a and map=b give {"map":"b"}.
    for (const OwnedKeyValuePair& pair : options.args) args[pair.key] = pair.stringValue;
    document["args"] = args;
    // The casts here and below name the JSON library's own integer types, which settles the choice
    // among its numeric constructors.
    document["current_capacity"] = Json::UInt(options.currentCapacity);
    document["deeplink_message_override"] = options.deeplinkMessageOverride;
    // Zero means that no time was given, so the member is absent instead of 0. An end time of 500
    // is written as "end_time":500. The start time below is treated the same way.
    if (options.endTime != 0) document["end_time"] = Json::UInt64(options.endTime);
    // The value is written as its text from EnumToString, not as a number; zero leaves the member
    // out.
    if (options.extraContext != 0) {
        document["extra_context"] = EnumToString(options.extraContext);
    }
    document["is_idle"] = options.isIdle;
    document["is_joinable"] = options.isJoinable;
    document["joinable_id"] = options.joinableId;
    document["max_capacity"] = Json::UInt(options.maxCapacity);
    if (options.startTime != 0) document["start_time"] = Json::UInt64(options.startTime);
    return WriteJsonCompact(document) + "\n";
}

// Takes finished text and does not check it. An empty document would make the same back-end call
// as MakeRichPresenceClearRequest, though under another message type and stopwatch name.
std::unique_ptr<Request> MakeRichPresenceSetRequest(std::string document) {
    return Handled("RichPresenceSetRequest", qvnMessage_RichPresence_Set,
                   [document = std::move(document)](PlatformIntegration& p, Handler h) {
                       p.SetRichPresence(document, std::move(h));
                   });
}

std::unique_ptr<Request> MakeRichPresenceClearRequest() {
    // Clearing uses the set operation with an empty document. The separate message type is what
    // lets the receiver tell a clear from a set.
    return Handled(
        "RichPresenceClearRequest", qvnMessage_RichPresence_Clear,
        [](PlatformIntegration& p, Handler h) { p.SetRichPresence(std::string(), std::move(h)); });
}

std::unique_ptr<Request> MakeSystemPermissionRequest(qvnPermissionType permission) {
    // The status comes back as a returned text, so this goes through Resulted, while the deeplink
    // request for the same permission needs a class to pass its request id.
    return Resulted(
        "SystemPermissionRequest", qvnMessage_SystemPermissions_GetStatus,
        [permission](PlatformIntegration& p) { return p.GetSystemPermissionStatus(permission); });
}

std::unique_ptr<Request> MakeSystemPermissionDeeplinkRequest(qvnPermissionType permission) {
    return std::make_unique<SystemPermissionDeeplinkRequest>(permission);
}

// The three colocation requests have no stopwatch name, so they run untimed.
std::unique_ptr<Request> MakeGetCurrentMapUuidRequest() {
    return Plain(nullptr, qvnMessage_Colocation_GetCurrentMapUuid,
                 &PlatformIntegration::GetCurrentMapUuid);
}

// Shares its argument form with MakeRequestMapRequest, so only the operation and the message type
// tell the two apart.
std::unique_ptr<Request> MakeShareMapRequest(std::string mapUuid) {
    return ByText(nullptr, qvnMessage_Colocation_ShareMap, &PlatformIntegration::ShareMap,
                  std::move(mapUuid));
}

std::unique_ptr<Request> MakeRequestMapRequest(std::string mapUuid) {
    return ByText(nullptr, qvnMessage_Colocation_RequestMap, &PlatformIntegration::RequestMap,
                  std::move(mapUuid));
}

// One factory covers both directions: true asks for suppression and false for lifting it, and both
// are answered under the same message type.
std::unique_ptr<Request> MakeSystemVoipSuppressRequest(bool suppressed) {
    return std::make_unique<SystemVoipSuppressRequest>(suppressed);
}

}  // namespace Platform
}  // namespace QVN
