#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "features/cloudstorage/cloudstorageplatformstandalone.h"
#include "runtime/platformintegration.h"
#include "standalone/heartbeatservicestandalone.h"

namespace QVN {
namespace Platform {

// The user fields the standalone paths ask "me" for: the user field list and the current room.
extern const char kStandaloneMeFields[];

// The access token of test runs that stands for no real user: a platform holding it never
// learns its user id.
extern const char kMockBearerToken[];

// The user agent of the standalone back end: "QVNPlatform/1.42.0.0" with the application id,
// PLATFORM "STANDALONE" and the engine name ("Unknown" on the start-up paths, "Test" for the
// test platform).
std::string MakeStandaloneUserAgent(uint64_t applicationId, const std::string& engine);

// Writes one event locally: the pairs (later keys overwrite earlier ones) and, unless a pair
// named "event_type" is among them, "event_type" = `eventType`, as one compact JSON object in
// the line "LogToTallyrig(): <object>". Values of secret-bearing keys are masked, as are secret
// members of values that hold JSON. Nothing leaves the process.
void LogStandaloneEvent(const char* eventType, const qvnLogItem* items, uint64_t count);

// The back end of standalone mode: it talks to the web API directly, keeps the identity it was
// built with, runs the presence heartbeat on a thread of its own from construction on, remembers
// push credentials per access token, and answers every operation that only the platform's local
// runtime service could serve with the not-supported error or by dropping the handler (then no
// message ever reaches the host for that request).
//
// Push credentials live in one process-wide table keyed by access token, shared by every
// StandalonePlatform of the process and never destroyed, so a platform built later with the
// same token sees what an earlier one stored.
class StandalonePlatform : public PlatformIntegration {
public:
    // From one token (the synchronous start-up): application id 0, so the heartbeat never
    // sends; no service access token.
    StandalonePlatform(std::string apiBaseUrl, std::string accessToken);
    // The asynchronous start-ups: web-API calls use `accessToken`, the heartbeat
    // `serviceAccessToken`.
    StandalonePlatform(std::string apiBaseUrl, uint64_t applicationId, std::string accessToken,
                       std::string serviceAccessToken);
    // The full form. `apiBaseUrl`: scheme and host, without a trailing slash. Starts the
    // heartbeat thread before it returns. `heartbeatClock` null: the system clock.
    StandalonePlatform(std::string apiBaseUrl, uint64_t applicationId, std::string accessToken,
                       std::string serviceAccessToken, std::string userAgent,
                       std::shared_ptr<HeartbeatClock> heartbeatClock = nullptr);
    // Stops and joins the heartbeat thread first.
    ~StandalonePlatform() override;

    // Whether the Context builds party chat; the integration-test utilities set it, before the
    // platform is handed over. Otherwise it is off, unless QVN_PARTY_CHAT=1 is in the
    // environment (development and the demo: the web-API stand-in serves party sessions).
    void SetPartyChatSupported(bool supported) { partyChatSupported_ = supported; }

    // The linked accounts of the given providers (the work behind GetLinkedAccounts).
    Result<std::string> GetLinkedAccountsFor(const std::vector<qvnServiceProvider>& providers);

    // ---- PlatformIntegration ------------------------------------------------------------

    Result<std::string> GetAccessToken() override;
    const char* GetApiBaseUrl() override;
    QVN::ZVNS::Credentials GetZvnsCredentials() override;
    Result<std::string> GetLanguageTag() override;
    void SetZvnsCredentials(QVN::ZVNS::Credentials credentials) override;
    void SetPushToken(const std::string& pushToken) override;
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

    // Runs "me" on the calling thread; needs an initialized Context.
    Result<std::string> GetLoggedInUser() override;
    // Needs an initialized Context when the providers include ZENTROVA.
    Result<std::string> GetLinkedAccounts(const qvnUserOptions* options) override;
    Result<std::string> GetApplicationVersion() override;
    int32_t GetApplicationVersionCode() override;
    Result<std::string> GetInstalledApplications() override;
    Result<std::string> GetViewerPurchasesDurableCache() override;
    Result<std::string> GetSessionKey() override;
    Result<std::string> RegisterSessionKey(const char* key) override;
    Result<Json::Value> GetRegisteredPids() override;
    // The embedded file-based cloud storage (a private folder under $TMPDIR, removed with the
    // platform).
    CloudStoragePlatformIntegration* GetCloudStoragePlatform() override;
    void GetCloudStorage2UserDirectoryPath(QueueAsyncResponseHandlerPtr handler) override;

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

    // Hands the text to the heartbeat (which sends at once when it changed), then reports
    // success with an empty text, whatever the heartbeat's send did.
    void SetRichPresence(std::string richPresenceJson,
                         QueueAsyncResponseHandlerPtr handler) override;

private:
    const Result<std::string> accessToken_;
    const Result<std::string> serviceAccessToken_;
    const std::string apiBaseUrl_;
    // Written once by OnContextInitialized.
    std::string userIdText_;
    std::mutex userIdMutex_;
    const std::string userAgent_;
    std::unique_ptr<PlatformServiceStandalone> heartbeat_;
    bool partyChatSupported_;
    const bool initialAudioFlag_ = false;
    CloudStoragePlatformStandalone cloudStorage_;
};

}  // namespace Platform
}  // namespace QVN
