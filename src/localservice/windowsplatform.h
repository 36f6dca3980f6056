#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

class CloudStoragePlatformWindows;
class ConsoleLineQueue;
class TeardownWatch;
class WexClient;
class WexServiceRequester;

// Receives each diagnostic line of the local-service back end (without its line feed). The
// default writes "<line>\n" to standard error. Null puts the default back.
using LocalServiceDiagnosticSink = void (*)(const char* line);
void SetLocalServiceDiagnosticSink(LocalServiceDiagnosticSink sink);

// The back end of local-service mode: almost every operation is a request to the platform's
// local runtime service through one WexClient, and the service's pushes become messages (an
// accepted room invitation, a changed launch intent, asset-file download progress), launch
// details kept here, and audio-device and system-VoIP settings of the voice stack.
//
// Requests of the operations are synchronous: the calling thread waits for the service's answer
// without a time-out, until the teardown begins (then every wait ends, see WexClient::EndWaits).
// Only event logging, the push-credential update and the follow-ups of the start-up and of
// pushes are sent without waiting. Console lines are not even sent by the thread that logs:
// they are queued (bounded; lines that do not fit are dropped, counted and reported) and sent
// in order by a thread of their own, so a service that stops answering holds no thread that
// logs.
//
// This back end writes its own diagnostics through the diagnostic sink above, never through
// Log: the default log sink forwards every log line to LogToConsole, which sends it to the
// service. Only the push handlers use Log.
class WindowsPlatform : public PlatformIntegration {
public:
    // `appId`: the application id as decimal text; `engine`: "Native", "Unity" or "Unreal".
    // Reads the logging switch, builds the user agent, creates the service client and tries
    // to connect once (a service that is not there yet is connected to by the first request).
    // The first teardown begun after `teardownsBefore` teardowns ends every wait for the
    // service (WexClient::EndWaits): the start-up that builds this back end, and the Context
    // it goes into, pass the count from before they began. Without it: the count now.
    WindowsPlatform(std::string appId, std::string engine, uint64_t teardownsBefore);
    WindowsPlatform(std::string appId, std::string engine);
    // Closes the service client first (outstanding requests fail with "Wex not connected" and
    // no push arrives any more), then releases the rest.
    ~WindowsPlatform() override;

    // The service client (shared with the cloud storage).
    WexClient& GetWexClient() { return *wexClient_; }
    // The level read at construction (0 to 3).
    int32_t GetWexLogLevel() const { return wexLogLevel_; }

    // ---- Pushes of the service ----------------------------------------------------------

    // True when it posted an invitation (the payload names this application and the Context
    // is ready).
    bool HandleRoomUpdate(const Json::Value& payload);
    void HandleLaunchDetailsUpdate(const Json::Value& payload);
    void HandleAudioSettingsUpdate(const Json::Value& payload);
    void handleWexSystemVoipStateUpdate(const Json::Value& payload);
    void HandleAssetFileDownloadUpdate(const Json::Value& payload);
    // Asks the service for (and makes it forget) an accepted room invitation; returns at once.
    // With `handleReply` the reply is handled as a room-update push.
    void requestWexRoomUpdate(bool handleReply);
    void requestWexLaunchDetailsUpdate();

    // ---- PlatformIntegration ------------------------------------------------------------

    Result<std::string> GetAccessToken() override;
    const char* GetApiBaseUrl() override;
    QVN::ZVNS::Credentials GetZvnsCredentials() override;
    Result<std::string> GetLanguageTag() override;
    void SetZvnsCredentials(QVN::ZVNS::Credentials credentials) override;
    const char* GetPackageName() override;
    std::string GetUserAgent() override;
    const char* GetUserID() override;
    LaunchDetails* GetLaunchDetails() override;
    void RequestAudioSettings() override;
    bool GetVGValue(const std::string& featureName) override;
    bool IsPartyChatSupported() override;
    bool GetInitialAudioFlag() override;
    void OnContextInitialized(Context* context) override;

    void LaunchCheckoutFlow(const char* sku, QueueAsyncResponseHandlerPtr handler) override;
    void LaunchInvitableUserFlow(qvnID roomID, QueueAsyncResponseHandlerPtr handler) override;
    void LaunchProfile(qvnID userID, QueueAsyncResponseHandlerPtr handler) override;
    void LaunchBlockFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) override;
    void LaunchUnblockFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) override;
    void LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                          QueueAsyncResponseHandlerPtr handler) override;
    void StartRecordingForReportFlow(QueueAsyncResponseHandlerPtr handler) override;
    void CancelRecordingForReportFlow(const char* recordingUUID,
                                      QueueAsyncResponseHandlerPtr handler) override;
    void StopRecordingAndLaunchReportFlow(qvnID userID, const char* recordingUUID,
                                          bool preventPeopleChooser,
                                          QueueAsyncResponseHandlerPtr handler) override;
    void LaunchFriendRequestFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) override;

    void GetLivestreamingStatus(QueueAsyncResponseHandlerPtr handler) override;
    void IsLivestreamingAllowedForApplication(const char* packageName,
                                              QueueAsyncResponseHandlerPtr handler) override;
    void StartLivestreaming(qvnLivestreamingAudience audience,
                            qvnLivestreamingMicrophoneStatus micStatus,
                            QueueAsyncResponseHandlerPtr handler) override;
    void StopLivestreaming(QueueAsyncResponseHandlerPtr handler) override;
    void StartPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) override;
    void StopPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) override;
    void UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus micStatus,
                                      QueueAsyncResponseHandlerPtr handler) override;
    void UpdateLivestreamingCommentsVisibility(bool visible,
                                               QueueAsyncResponseHandlerPtr handler) override;
    void ResumeLivestreaming(QueueAsyncResponseHandlerPtr handler) override;
    void PauseLivestreaming(QueueAsyncResponseHandlerPtr handler) override;
    void ShareMediaToZentrova(const char* first, const char* second,
                              qvnMediaContentType contentType, qvnRequest requestId,
                              QueueAsyncResponseHandlerPtr handler) override;
    void NotifyLiveVideoStream(const char* streamName, uint64_t streamValue, bool ended) override;

    Result<std::string> GetLoggedInUser() override;
    Result<std::string> GetLinkedAccounts(const qvnUserOptions* options) override;
    Result<std::string> GetApplicationVersion() override;
    int32_t GetApplicationVersionCode() override;
    Result<std::string> GetInstalledApplications() override;
    Result<std::string> GetViewerPurchasesDurableCache() override;
    Result<std::string> GetSessionKey() override;
    Result<std::string> RegisterSessionKey(const char* key) override;
    Result<Json::Value> GetRegisteredPids() override;
    CloudStoragePlatformIntegration* GetCloudStoragePlatform() override;
    void GetCloudStorage2UserDirectoryPath(QueueAsyncResponseHandlerPtr handler) override;

    // The three setters hand the state the service answers with to the VoIP face of the
    // Context's networking object before they answer true.
    Result<bool> SetSystemVoipPassthrough(bool passthrough) override;
    Result<bool> SetSystemVoipMicrophoneMuted(qvnVoipMuteState state) override;
    Result<bool> SetSystemVoipSuppressed(bool suppressed) override;
    Result<bool> GetSystemVoipData(bool includePcm) override;
    Result<qvnSystemVoipStatus> GetSystemVoipStatus() override;
    Result<bool> StartPartyVoip(qvnID partyID) override;
    Result<bool> StopPartyVoip() override;
    uint64_t GetMicrophonePCMShared(void* buffer, size_t bufferSize, size_t count) override;
    void StopMicrophoneShared(int32_t argument) override;

    void LogToConsole(const char* line) override;
    void LogPlatformEvent(const char* eventType, const qvnLogItem* items, uint64_t count) override;
    void LogAppEvent(const char* eventName, const qvnLogItem* items, uint64_t count) override;

    void GetCurrentLanguagePack(QueueAsyncResponseHandlerPtr handler) override;
    void SetCurrentLanguagePack(const char* tag, QueueAsyncResponseHandlerPtr handler) override;
    void DownloadAssetFile(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void DownloadAssetFileById(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void CancelAssetFileDownload(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void CancelAssetFileDownloadById(qvnID assetFileID,
                                     QueueAsyncResponseHandlerPtr handler) override;
    void DeleteAssetFile(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void DeleteAssetFileById(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void GetAssetFileStatus(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void GetAssetFileStatusById(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) override;
    void DownloadAssetFileByName(const char* assetFileName,
                                 QueueAsyncResponseHandlerPtr handler) override;
    void CancelAssetFileDownloadByName(const char* assetFileName,
                                       QueueAsyncResponseHandlerPtr handler) override;
    void DeleteAssetFileByName(const char* assetFileName,
                               QueueAsyncResponseHandlerPtr handler) override;
    void GetCurrentMapUuid(QueueAsyncResponseHandlerPtr handler) override;
    void ShareMap(const char* mapUuid, QueueAsyncResponseHandlerPtr handler) override;
    void RequestMap(const char* mapUuid, QueueAsyncResponseHandlerPtr handler) override;
    void GetAssetFileStatusByName(const char* assetFileName,
                                  QueueAsyncResponseHandlerPtr handler) override;
    void ListAssetFiles(QueueAsyncResponseHandlerPtr handler) override;
    void LaunchOtherApp(qvnID appID, const qvnApplicationOptions* options,
                        QueueAsyncResponseHandlerPtr handler) override;

    // Reads the WebRTC logging switch now.
    bool IsWebRtcLoggingEnabled() override;
    void SetRichPresence(std::string richPresenceJson,
                         QueueAsyncResponseHandlerPtr handler) override;

private:
    // How a handler operation answers a success.
    enum class Reply {
        Data,       // the payload's "data" as compact JSON and a line feed
        Payload,    // the whole payload as compact JSON and a line feed
        ValueText,  // the payload's "value" read as text
        ValueJson,  // the payload's "value" as compact JSON and a line feed
        Empty,      // an empty text
    };

    void SendWexRequestToHandler(const std::string& requestName, const Json::Value& requestData,
                                 Reply reply, QueueAsyncResponseHandlerPtr handler);
    // A generic request to a platform application.
    void SendGenericRequestToHandler(const char* type, const Json::Value& data, const char* target,
                                     QueueAsyncResponseHandlerPtr handler);
    Result<bool> SetSystemVoip(const char* requestName, const Json::Value& requestData,
                               const char* tag);
    void SendLogEvent(const char* eventName, const char* eventType, const qvnLogItem* items,
                      uint64_t count, int32_t flags);
    // One console line to the service (on the console-line queue's thread).
    void SendConsoleLine(const char* line);
    Json::Value AppIdData() const;

    const std::string appId_;
    const int32_t wexLogLevel_;
    const std::string userAgent_;
    std::once_flag apiBaseUrlOnce_;
    std::string apiBaseUrl_;
    std::mutex userIdLock_;
    std::string userId_;
    std::mutex launchDetailsLock_;
    std::unique_ptr<LaunchDetails> launchDetails_;
    std::vector<std::unique_ptr<LaunchDetails>> supersededLaunchDetails_;
    std::unique_ptr<WexClient> wexClient_;
    // Only when console lines go to the service (level other than 0).
    std::unique_ptr<ConsoleLineQueue> consoleLines_;
    std::unique_ptr<WexServiceRequester> requester_;
    std::unique_ptr<CloudStoragePlatformWindows> cloudStorage_;
    // Ends the client's waits when the teardown begins; goes first.
    std::unique_ptr<TeardownWatch> teardownWatch_;
};

}  // namespace Platform
}  // namespace QVN
