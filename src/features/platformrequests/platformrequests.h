#pragma once

// The requests that the active back end (PlatformIntegration) answers rather than the web API.
// Each calls exactly one back-end operation when it runs and turns the outcome into at most one
// message of a fixed type with the request's id:
//
//  - handler requests hand the operation a QueueAsyncResponseHandler of their type and return;
//    the back end answers it once (success or error message) or drops it, and then no message
//    ever arrives for the request;
//  - result requests post the operation's Result: an error message carrying the Error
//    unchanged, or the message the factory makes from the text (raw, as replies are);
//  - the permission deeplink only notifies the back end and never answers.
//
// Requests that the table of their family names time themselves with a RequestStopwatch of that
// name (event "request_stopwatch"). Every request owns copies of its arguments; none uses the
// serial queue.

#include <memory>
#include <string>

#include "qvn_Enums.h"
#include "qvn_MessageType.h"
#include "qvn_Types.h"
#include "runtime/optionsrecords.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// ---- Purchases and applications ----------------------------------------------------------

std::unique_ptr<Request> MakeIAPCheckoutFlowRequest(std::string sku);
std::unique_ptr<Request> MakeIAPGetViewerPurchasesDurableCacheRequest();
std::unique_ptr<Request> MakeApplicationVersionRequest();
// The back end gets application options carrying `deeplinkMessage` (empty: none given).
std::unique_ptr<Request> MakeLaunchOtherAppRequest(qvnID appID, std::string deeplinkMessage);
std::unique_ptr<Request> MakeInstalledApplicationsRequest();
std::unique_ptr<Request> MakeSessionKeyRequest();
std::unique_ptr<Request> MakeRegisterSessionKeyRequest(std::string key);
// Reshapes the back end's {"pids": [...]} into a PidArray: each element's text form (strings as
// they are, numbers in decimal, booleans "true"/"false", null "") becomes one {"id": text}. A
// missing "pids" gives an empty list; an array or object element ends the request without a
// message.
std::unique_ptr<Request> MakeRegisteredPidsRequest();

// ---- Language packs and asset files ------------------------------------------------------

std::unique_ptr<Request> MakeLanguagePackGetCurrentRequest();
std::unique_ptr<Request> MakeLanguagePackSetCurrentRequest(std::string tag);
// The older id-only set, the ...ById set and the ...ByName set.
std::unique_ptr<Request> MakeAssetFileDownloadRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileDownloadCancelRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileDeleteRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileStatusRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileDownloadByIdRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileDownloadCancelByIdRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileDeleteByIdRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileStatusByIdRequest(qvnID assetFileID);
std::unique_ptr<Request> MakeAssetFileDownloadByNameRequest(std::string fileName);
std::unique_ptr<Request> MakeAssetFileDownloadCancelByNameRequest(std::string fileName);
std::unique_ptr<Request> MakeAssetFileDeleteByNameRequest(std::string fileName);
std::unique_ptr<Request> MakeAssetFileStatusByNameRequest(std::string fileName);
std::unique_ptr<Request> MakeAssetFileListRequest();

// ---- Livestreaming and media -------------------------------------------------------------

std::unique_ptr<Request> MakeLivestreamingStatusRequest();
// `resume` false pauses; the answer carries `messageType`.
std::unique_ptr<Request> MakeLivestreamingUpdateStatusRequest(bool resume,
                                                              qvnMessageType messageType);
std::unique_ptr<Request> MakeLivestreamingIsApplicationAllowedRequest(std::string text);
std::unique_ptr<Request> MakeLivestreamingStartRequest(qvnLivestreamingAudience audience,
                                                       qvnLivestreamingMicrophoneStatus micStatus);
std::unique_ptr<Request> MakeLivestreamingStopRequest();
std::unique_ptr<Request> MakeLivestreamingStartPartyRequest();
std::unique_ptr<Request> MakeLivestreamingStopPartyRequest();
std::unique_ptr<Request> MakeLivestreamingUpdateMicStatusRequest(
    qvnLivestreamingMicrophoneStatus micStatus);
std::unique_ptr<Request> MakeLivestreamingCommentsUpdateVisibilityRequest(bool visible);
std::unique_ptr<Request> MakeShareMediaToZentrovaRequest(std::string first, std::string second,
                                                         qvnMediaContentType contentType);

// ---- Rich presence, permissions, colocation, system voice --------------------------------

// The rich-presence document of `options`: one compact JSON object (members in ascending key
// order) followed by a line feed. "api_name", "args" (an object of the string pairs, a later
// key replacing an earlier one; null without pairs), "current_capacity" and "max_capacity"
// (the 32 bits as unsigned), "deeplink_message_override", "is_idle", "is_joinable" and
// "joinable_id" always; "extra_context" (its wire name) only when not 0; "start_time" and
// "end_time" only when not 0.
std::string MakeRichPresenceDocument(const qvnRichPresenceOptions& options);
// Sets the presence to `document`; the clear request sets the empty text.
std::unique_ptr<Request> MakeRichPresenceSetRequest(std::string document);
std::unique_ptr<Request> MakeRichPresenceClearRequest();
std::unique_ptr<Request> MakeSystemPermissionRequest(qvnPermissionType permission);
std::unique_ptr<Request> MakeSystemPermissionDeeplinkRequest(qvnPermissionType permission);
std::unique_ptr<Request> MakeGetCurrentMapUuidRequest();
std::unique_ptr<Request> MakeShareMapRequest(std::string mapUuid);
std::unique_ptr<Request> MakeRequestMapRequest(std::string mapUuid);
// On success posts the system-voice state of the Context's voice interface; on failure the
// back end's Error. A Context without a voice interface answers a success with the error code 1
// "Context::networking_ not set up" (or "Context::networking_->voip_ not set up").
std::unique_ptr<Request> MakeSystemVoipSuppressRequest(bool suppressed);

}  // namespace Platform
}  // namespace QVN
