#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"
#include "runtime/queueasyncresponsehandler.h"
#include "runtime/zvnscredentials.h"

// Options records of the C interface, read by the flow operations.
struct qvnAbuseReportOptions;
struct qvnApplicationOptions;
struct qvnUserOptions;

namespace quiven {
namespace p2p {
class AudioRecord;
}  // namespace p2p
}  // namespace quiven

namespace QVN {
namespace Platform {

class CloudStoragePlatformIntegration;
class Context;
struct LaunchDetails;

// The host-platform back end: everything the library needs from the platform it runs on goes
// through here. One back end exists per Context, which owns it.
//
// Three reply conventions:
//  - Handler operations take a QueueAsyncResponseHandler last, in sole ownership, and return
//    nothing. They report success once, report failure once, or drop the handler (destroy it
//    unanswered), in which case no message ever arrives for the request.
//  - Result operations answer synchronously with a value or an Error.
//  - Plain operations return a value (or nothing) and never report errors.
//
// Operations left at their default answer the not-implemented error (code -1, "Not implemented
// on this platform yet."), a fixed value, or do nothing. A back end that cannot do a Result
// operation answers the not-supported error (code -1, "Not supported on this Platform.").
//
// Operations are called from many threads at once (request workers, host threads, the push
// client's and the peer-to-peer network threads, any thread that logs); every back end guards
// its own state. LogToConsole receives every log line of the library, so a back end must never
// log through Log from inside it.
//
// The order of the operations below is fixed.
class PlatformIntegration {
public:
    // ---- Lifetime, identity and start-up ------------------------------------------------

    virtual ~PlatformIntegration();

    // The user's access token, or an Error. The Context caches successes only.
    virtual Result<std::string> GetAccessToken() = 0;
    // Prefix of every web-API URL; stays valid and unchanged while the back end lives.
    virtual const char* GetApiBaseUrl() = 0;
    // The stored push-service credentials; Credentials::None() when none are known.
    virtual QVN::ZVNS::Credentials GetZvnsCredentials() = 0;
    // The user's language tag; on error the Context keeps its previous tag.
    virtual Result<std::string> GetLanguageTag() = 0;
    // Stores credentials the push service handed out.
    virtual void SetZvnsCredentials(QVN::ZVNS::Credentials credentials) = 0;
    // Receives every new push token. Default: does nothing.
    virtual void SetPushToken(const std::string& pushToken);
    // The library's fixed reverse-domain package identifier.
    virtual const char* GetPackageName() = 0;
    // The user-agent text, built once at construction.
    virtual std::string GetUserAgent() = 0;
    // Decimal text of the signed-in user's id, or null when not known.
    virtual const char* GetUserID() = 0;
    // Launch details of this application, owned by the back end; null when none.
    virtual LaunchDetails* GetLaunchDetails() = 0;
    // Asks the platform to report its current audio-device choice.
    virtual void RequestAudioSettings() = 0;
    // A feature flag; false when off or unreadable.
    virtual bool GetVGValue(const std::string& featureName) = 0;
    // Whether the Context builds party chat.
    virtual bool IsPartyChatSupported() = 0;
    // First flag of the audio-manager record built at start-up.
    virtual bool GetInitialAudioFlag() = 0;
    // Called once by the start-up entry after the Context is created and initialized.
    virtual void OnContextInitialized(Context* context) = 0;

    // ---- System UI flows (handler operations) -------------------------------------------

    virtual void LaunchCheckoutFlow(const char* sku, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchInvitableUserFlow(qvnID roomID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchProfile(qvnID userID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchBlockFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchUnblockFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                                  QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void StartRecordingForReportFlow(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void CancelRecordingForReportFlow(const char* recordingUUID,
                                              QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void StopRecordingAndLaunchReportFlow(qvnID userID, const char* recordingUUID,
                                                  bool preventPeopleChooser,
                                                  QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchFriendRequestFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) = 0;

    // ---- Livestreaming, media sharing and video-stream reports --------------------------

    virtual void GetLivestreamingStatus(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void IsLivestreamingAllowedForApplication(const char* packageName,
                                                      QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void StartLivestreaming(qvnLivestreamingAudience audience,
                                    qvnLivestreamingMicrophoneStatus micStatus,
                                    QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void StopLivestreaming(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void StartPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void StopPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus micStatus,
                                              QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void UpdateLivestreamingCommentsVisibility(bool visible,
                                                       QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void ResumeLivestreaming(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void PauseLivestreaming(QueueAsyncResponseHandlerPtr handler) = 0;
    // The two texts given to the media-share export, in order.
    virtual void ShareMediaToZentrova(const char* first, const char* second,
                                      qvnMediaContentType contentType, qvnRequest requestId,
                                      QueueAsyncResponseHandlerPtr handler) = 0;
    // Live-video stream report. `ended` is true when the stream failed or ended without the
    // application closing it.
    virtual void NotifyLiveVideoStream(const char* streamName, uint64_t streamValue,
                                       bool ended) = 0;
    // Party-chat connection report: state 0 when there is no connection. Default: nothing.
    virtual void NotifyPartyChatState(uint32_t connectionState, int32_t reasonCode,
                                      int32_t retryCount);

    // ---- Account, application, session and cloud data -----------------------------------

    virtual Result<std::string> GetLoggedInUser() = 0;
    virtual Result<std::string> GetLinkedAccounts(const qvnUserOptions* options) = 0;
    virtual Result<std::string> GetApplicationVersion() = 0;
    // The current version code; 0 when the platform gives none.
    virtual int32_t GetApplicationVersionCode() = 0;
    virtual Result<std::string> GetInstalledApplications() = 0;
    virtual Result<std::string> GetViewerPurchasesDurableCache() = 0;
    // Default: the not-implemented error.
    virtual Result<std::string> GetSystemPermissionStatus(qvnPermissionType permission);
    // Default: does nothing (the request posts no message).
    virtual void LaunchSystemPermissionDeeplink(qvnRequest requestId, qvnPermissionType permission);
    virtual Result<std::string> GetSessionKey() = 0;
    virtual Result<std::string> RegisterSessionKey(const char* key) = 0;
    // A JSON object whose "pids" member the caller reads.
    virtual Result<Json::Value> GetRegisteredPids() = 0;
    // The cloud-storage back end, owned by the platform back end for its whole life.
    virtual CloudStoragePlatformIntegration* GetCloudStoragePlatform() = 0;
    virtual void GetCloudStorage2UserDirectoryPath(QueueAsyncResponseHandlerPtr handler) = 0;

    // ---- System VoIP, party VoIP, shared microphone and audio record --------------------

    virtual Result<bool> SetSystemVoipPassthrough(bool passthrough) = 0;
    virtual Result<bool> SetSystemVoipMicrophoneMuted(qvnVoipMuteState state) = 0;
    // A back end that succeeds has handed the new state to the networking object first.
    virtual Result<bool> SetSystemVoipSuppressed(bool suppressed) = 0;
    virtual Result<bool> GetSystemVoipData(bool includePcm) = 0;
    // Default: the not-implemented error.
    virtual Result<bool> GetSystemVoipPassthrough();
    virtual Result<qvnSystemVoipStatus> GetSystemVoipStatus() = 0;
    // Default: the not-implemented error.
    virtual Result<qvnVoipMuteState> GetSystemVoipMicrophoneMuted();
    virtual Result<bool> StartPartyVoip(qvnID partyID) = 0;
    virtual Result<bool> StopPartyVoip() = 0;
    // Default: the not-implemented error.
    virtual Result<bool> SetPartyVoipVolume(float volume);
    // Default: the not-implemented error.
    virtual Result<float> GetPartyVoipVolume();
    // Default: true.
    virtual bool Reserved64();
    // Default: 0.
    virtual uint64_t Reserved65();
    // The shared-microphone export's buffer and two sizes, passed through; returns a count.
    virtual uint64_t GetMicrophonePCMShared(void* buffer, size_t bufferSize, size_t count) = 0;
    // Default: -1.
    virtual int32_t GetMicrophoneSocketFDShared(int32_t argument);
    virtual void StopMicrophoneShared(int32_t argument) = 0;
    // Default: does nothing.
    virtual void Reserved69();
    // A new audio source for the peer-to-peer factory, owned by the caller; null means the
    // real microphone. Default: null.
    virtual quiven::p2p::AudioRecord* CreateAudioRecord();

    // ---- Logging ------------------------------------------------------------------------

    // One finished log line ("[tag] text"). Must not log through Log.
    virtual void LogToConsole(const char* line) = 0;
    // One telemetry event with `count` key/value pairs. Default: does nothing.
    virtual void LogPlatformEvent(const char* eventType, const qvnLogItem* items, uint64_t count);
    // One application event, the host's pairs passed through. Default: does nothing.
    virtual void LogAppEvent(const char* eventName, const qvnLogItem* items, uint64_t count);

    // ---- Language packs, asset files, colocation and other applications -----------------

    virtual void GetCurrentLanguagePack(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void SetCurrentLanguagePack(const char* tag, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void DownloadAssetFile(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void DownloadAssetFileById(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void CancelAssetFileDownload(qvnID assetFileID,
                                         QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void CancelAssetFileDownloadById(qvnID assetFileID,
                                             QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void DeleteAssetFile(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void DeleteAssetFileById(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void GetAssetFileStatus(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void GetAssetFileStatusById(qvnID assetFileID,
                                        QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void DownloadAssetFileByName(const char* assetFileName,
                                         QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void CancelAssetFileDownloadByName(const char* assetFileName,
                                               QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void DeleteAssetFileByName(const char* assetFileName,
                                       QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void GetCurrentMapUuid(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void ShareMap(const char* mapUuid, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void RequestMap(const char* mapUuid, QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void GetAssetFileStatusByName(const char* assetFileName,
                                          QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void ListAssetFiles(QueueAsyncResponseHandlerPtr handler) = 0;
    virtual void LaunchOtherApp(qvnID appID, const qvnApplicationOptions* options,
                                QueueAsyncResponseHandlerPtr handler) = 0;

    // ---- Settings and presence ----------------------------------------------------------

    // Default: false.
    virtual bool IsWebRtcLoggingEnabled();
    // An empty text clears the rich presence.
    virtual void SetRichPresence(std::string richPresenceJson,
                                 QueueAsyncResponseHandlerPtr handler) = 0;
    // Default: 0.
    virtual uint64_t Reserved96();

protected:
    PlatformIntegration() = default;
    PlatformIntegration(const PlatformIntegration&) = delete;
    PlatformIntegration& operator=(const PlatformIntegration&) = delete;
};

}  // namespace Platform
}  // namespace QVN
