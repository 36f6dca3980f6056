/*
 * Lets a test play the platform side of the SDK and look at what was asked of it. A test fills
 * `settings`, sets answers by operation name and passes the object on as a PlatformIntegration;
 * the code under test then calls the overrides. Those that take a handler deliver their outcome
 * through it, while those that return a Result must have their answer ready when the call comes
 * in. Both kinds leave records that the test reads back through the query methods, after
 * WaitForCalls when the work runs on another thread. Call records and configured answers share one
 * lock, and log lines and events share another.
 */
#pragma once

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platformintegration.h"

// A configurable back end for tests. It records every call (operation name and arguments as
// text), answers handler operations as configured (drop, success, failure, Error, or hold the
// handler for the test to answer later), answers Result operations as configured, and records
// log lines and events.
//
// Unconfigured operations: handler operations drop their handler (configurable with
// SetDefaultHandlerAnswer); Result operations that every back end must provide answer the
// not-supported error; operations that have a default in the interface keep that default.
//
// Thread-safe: operations may be called from any thread while the test configures answers,
// except `settings`, which the test fills before handing the back end over.
class FakePlatform : public QVN::Platform::PlatformIntegration {
public:
    using Error = QVN::Platform::Error;
    using HandlerPtr = QVN::Platform::QueueAsyncResponseHandlerPtr;

    // The kind decides which of the other fields count: text for Success, code and text for
    // Failure, error for WithError, and none of them for Drop or Hold.
    struct HandlerAnswer {
        // The enum is scoped so that Kind::Drop and the static function Drop() can share a name.
        // Unscoped enumerators would land in the struct's own scope and clash with the functions.
        enum class Kind { Drop, Success, Failure, WithError, Hold };
        Kind kind = Kind::Drop;
        std::string text;  // success text, or failure message
        int32_t code = 0;  // failure code
        // Optional, so the other kinds need not build an Error at all.
        std::optional<Error> error;

        // Relies on the member initialisers above: a default-constructed answer already has
        // Kind::Drop. Changing that initialiser would change this function too.
        static HandlerAnswer Drop() { return HandlerAnswer(); }
        static HandlerAnswer Success(std::string text);
        static HandlerAnswer Failure(int32_t code, std::string message);
        static HandlerAnswer WithErrorValue(Error error);
        static HandlerAnswer Hold();
    };

    // Answer of a Result operation: an Error, or the field that fits the operation's type.
    struct ResultAnswer {
        // Empty means success, so a default-constructed ResultAnswer stands for a successful empty
        // string, false, zero or null JSON, depending on the operation's type.
        std::optional<Error> error;
        std::string text;
        bool flag = false;
        float number = 0;
        // One integer serves both qvnSystemVoipStatus and qvnVoipMuteState, so the value has to be
        // converted back to the enum type of the operation that returns it.
        int32_t enumValue = 0;
        Json::Value json;

        static ResultAnswer Text(std::string text);
        static ResultAnswer Flag(bool flag);
        static ResultAnswer Number(float number);
        static ResultAnswer Enum(int32_t value);
        static ResultAnswer JsonValue(Json::Value value);
        static ResultAnswer Fail(Error error);
    };

    // Holds plain values, not the handler itself, so a record stays readable after the handler has
    // been answered or dropped. The type and request id mean something only when hasHandler is
    // true; otherwise both stay 0.
    struct Call {
        std::string operation;
        // Tests compare text: user id 42 is matched as "42" and a null recordingUUID as "(null)",
        // which cannot be told apart from a string with those same characters.
        std::vector<std::string> args;  // ids in decimal, flags "true"/"false", null "(null)"
        bool hasHandler = false;
        qvnMessageType handlerType = 0;
        qvnRequest handlerRequestId = 0;
    };

    // Owns copies of its strings, so it does not depend on the caller's qvnLogItem array after the
    // logging call returns. The vector of pairs keeps item order and repeated keys, which a map
    // would lose.
    struct Event {
        std::string type;
        std::vector<std::pair<std::string, std::string>> items;
    };

    // Plain answers; fill before the back end is in use.
    struct Settings {
        // A loopback address, so a request that does go out stays on this machine.
        std::string apiBaseUrl = "https://127.0.0.1:1";
        std::string packageName = "com.example.fakeplatform";
        std::string userAgent = "QVNPlatform/1.42.0.0 [ZVAN/;PLATFORM/FAKE;ENGINE/;]";
        // Unset and empty are different states: no user at all, or a user whose id is "".
        std::optional<std::string> userId;
        // A raw pointer that Settings does not free, as it has no destructor. The object must
        // outlive its use through the back end; the same goes for cloudStorage.
        QVN::Platform::LaunchDetails* launchDetails = nullptr;
        bool partyChatSupported = false;
        bool initialAudioFlag = false;
        // Test has_value() before the value: an optional holding false still converts to true in a
        // condition.
        std::optional<bool> webRtcLoggingEnabled;  // unset: the interface's default
        std::map<std::string, bool> vgValues;      // absent flags answer false
        int32_t applicationVersionCode = 0;
        QVN::Platform::CloudStoragePlatformIntegration* cloudStorage = nullptr;
        // Calling an empty std::function throws, so the unset case must be checked before the
        // call.
        std::function<quiven::p2p::AudioRecord*()> audioRecordFactory;  // unset: default
        uint64_t microphonePcmCount = 0;
    };

    FakePlatform();
    ~FakePlatform() override;

    // Public and not covered by mutex_, so writing a field while another thread is inside a getter
    // would be a data race.
    Settings settings;

    // The name is a plain string, so the compiler cannot catch a misspelling; the intended
    // operation would just go on using the default answer.
    void SetHandlerAnswer(const std::string& operation, HandlerAnswer answer);
    void SetDefaultHandlerAnswer(HandlerAnswer answer);
    // Nothing ties an operation to the right field. Setting only text for an operation that
    // returns Result<bool> leaves flag at its initial false.
    void SetResultAnswer(const std::string& operation, ResultAnswer answer);

    // Returns a copy, so the list can be walked without a lock, but calls made afterwards do not
    // show up in it.
    std::vector<Call> Calls() const;
    std::vector<Call> CallsOf(const std::string& operation) const;
    // Counts calls, not finished answers. With one call still being answered this can be 1 while
    // WaitForCalls for 1 is still waiting, so use the latter before looking for a posted message.
    size_t CallCount(const std::string& operation) const;
    // Waits until `count` calls of `operation` have finished answering (message posted or
    // handler dropped). False on time-out.
    bool WaitForCalls(const std::string& operation, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The second half of a Hold answer: set Hold, let the operation run, then take the handler
    // here and answer it at the moment the test needs.
    std::vector<HandlerPtr> TakeHeldHandlers();
    size_t HeldHandlerCount() const;

    std::vector<std::string> ConsoleLines() const;
    std::vector<Event> PlatformEvents() const;
    std::vector<Event> AppEvents() const;
    std::optional<std::string> LastPushToken() const;
    QVN::Platform::Context* InitializedContext() const;

    // ---- PlatformIntegration ------------------------------------------------------------
    QVN::Platform::Result<std::string> GetAccessToken() override;
    // Returns a bare pointer, so the text behind it must live longer than the call. A local string
    // would leave the caller with a dangling pointer.
    const char* GetApiBaseUrl() override;
    QVN::ZVNS::Credentials GetZvnsCredentials() override;
    QVN::Platform::Result<std::string> GetLanguageTag() override;
    void SetZvnsCredentials(QVN::ZVNS::Credentials credentials) override;
    void SetPushToken(const std::string& pushToken) override;
    const char* GetPackageName() override;
    std::string GetUserAgent() override;
    const char* GetUserID() override;
    QVN::Platform::LaunchDetails* GetLaunchDetails() override;
    void RequestAudioSettings() override;
    bool GetVGValue(const std::string& featureName) override;
    bool IsPartyChatSupported() override;
    bool GetInitialAudioFlag() override;
    void OnContextInitialized(QVN::Platform::Context* context) override;

    // The operations with a handler return void, so the handler is the caller's only way to learn
    // the outcome. With a Drop answer the caller gets no reply from here.
    void LaunchCheckoutFlow(const char* sku, HandlerPtr handler) override;
    void LaunchInvitableUserFlow(qvnID roomID, HandlerPtr handler) override;
    void LaunchProfile(qvnID userID, HandlerPtr handler) override;
    void LaunchBlockFlow(qvnID userID, HandlerPtr handler) override;
    void LaunchUnblockFlow(qvnID userID, HandlerPtr handler) override;
    void LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                          HandlerPtr handler) override;
    void StartRecordingForReportFlow(HandlerPtr handler) override;
    void CancelRecordingForReportFlow(const char* recordingUUID, HandlerPtr handler) override;
    void StopRecordingAndLaunchReportFlow(qvnID userID, const char* recordingUUID,
                                          bool preventPeopleChooser, HandlerPtr handler) override;
    void LaunchFriendRequestFlow(qvnID userID, HandlerPtr handler) override;

    void GetLivestreamingStatus(HandlerPtr handler) override;
    void IsLivestreamingAllowedForApplication(const char* packageName, HandlerPtr handler) override;
    void StartLivestreaming(qvnLivestreamingAudience audience,
                            qvnLivestreamingMicrophoneStatus micStatus,
                            HandlerPtr handler) override;
    void StopLivestreaming(HandlerPtr handler) override;
    void StartPartyLivestreaming(HandlerPtr handler) override;
    void StopPartyLivestreaming(HandlerPtr handler) override;
    void UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus micStatus,
                                      HandlerPtr handler) override;
    void UpdateLivestreamingCommentsVisibility(bool visible, HandlerPtr handler) override;
    void ResumeLivestreaming(HandlerPtr handler) override;
    void PauseLivestreaming(HandlerPtr handler) override;
    // Takes a request id besides the handler, which has one of its own; Call::handlerRequestId
    // holds the handler's.
    void ShareMediaToZentrova(const char* first, const char* second,
                              qvnMediaContentType contentType, qvnRequest requestId,
                              HandlerPtr handler) override;
    // Has neither a handler nor a return value, so there is no answer to configure, only a call to
    // check.
    void NotifyLiveVideoStream(const char* streamName, uint64_t streamValue, bool ended) override;
    void NotifyPartyChatState(uint32_t connectionState, int32_t reasonCode,
                              int32_t retryCount) override;

    // Result operations answer in the return value and have no counterpart to Hold, so their
    // answer must be set before the code under test makes the call.
    QVN::Platform::Result<std::string> GetLoggedInUser() override;
    QVN::Platform::Result<std::string> GetLinkedAccounts(const qvnUserOptions* options) override;
    QVN::Platform::Result<std::string> GetApplicationVersion() override;
    int32_t GetApplicationVersionCode() override;
    QVN::Platform::Result<std::string> GetInstalledApplications() override;
    QVN::Platform::Result<std::string> GetViewerPurchasesDurableCache() override;
    QVN::Platform::Result<std::string> GetSystemPermissionStatus(
        qvnPermissionType permission) override;
    void LaunchSystemPermissionDeeplink(qvnRequest requestId,
                                        qvnPermissionType permission) override;
    QVN::Platform::Result<std::string> GetSessionKey() override;
    QVN::Platform::Result<std::string> RegisterSessionKey(const char* key) override;
    // The one operation that returns JSON, and so the one that ResultAnswer::JsonValue fits.
    QVN::Platform::Result<Json::Value> GetRegisteredPids() override;
    QVN::Platform::CloudStoragePlatformIntegration* GetCloudStoragePlatform() override;
    void GetCloudStorage2UserDirectoryPath(HandlerPtr handler) override;

    QVN::Platform::Result<bool> SetSystemVoipPassthrough(bool passthrough) override;
    QVN::Platform::Result<bool> SetSystemVoipMicrophoneMuted(qvnVoipMuteState state) override;
    QVN::Platform::Result<bool> SetSystemVoipSuppressed(bool suppressed) override;
    QVN::Platform::Result<bool> GetSystemVoipData(bool includePcm) override;
    QVN::Platform::Result<bool> GetSystemVoipPassthrough() override;
    QVN::Platform::Result<qvnSystemVoipStatus> GetSystemVoipStatus() override;
    QVN::Platform::Result<qvnVoipMuteState> GetSystemVoipMicrophoneMuted() override;
    QVN::Platform::Result<bool> StartPartyVoip(qvnID partyID) override;
    QVN::Platform::Result<bool> StopPartyVoip() override;
    QVN::Platform::Result<bool> SetPartyVoipVolume(float volume) override;
    QVN::Platform::Result<float> GetPartyVoipVolume() override;
    uint64_t GetMicrophonePCMShared(void* buffer, size_t bufferSize, size_t count) override;
    int32_t GetMicrophoneSocketFDShared(int32_t argument) override;
    void StopMicrophoneShared(int32_t argument) override;
    quiven::p2p::AudioRecord* CreateAudioRecord() override;

    void LogToConsole(const char* line) override;
    // The items arrive as a pointer and a length, so exactly `count` entries may be read.
    void LogPlatformEvent(const char* eventType, const qvnLogItem* items, uint64_t count) override;
    void LogAppEvent(const char* eventName, const qvnLogItem* items, uint64_t count) override;

    void GetCurrentLanguagePack(HandlerPtr handler) override;
    void SetCurrentLanguagePack(const char* tag, HandlerPtr handler) override;
    void DownloadAssetFile(qvnID assetFileID, HandlerPtr handler) override;
    void DownloadAssetFileById(qvnID assetFileID, HandlerPtr handler) override;
    void CancelAssetFileDownload(qvnID assetFileID, HandlerPtr handler) override;
    void CancelAssetFileDownloadById(qvnID assetFileID, HandlerPtr handler) override;
    void DeleteAssetFile(qvnID assetFileID, HandlerPtr handler) override;
    void DeleteAssetFileById(qvnID assetFileID, HandlerPtr handler) override;
    void GetAssetFileStatus(qvnID assetFileID, HandlerPtr handler) override;
    void GetAssetFileStatusById(qvnID assetFileID, HandlerPtr handler) override;
    void DownloadAssetFileByName(const char* assetFileName, HandlerPtr handler) override;
    void CancelAssetFileDownloadByName(const char* assetFileName, HandlerPtr handler) override;
    void DeleteAssetFileByName(const char* assetFileName, HandlerPtr handler) override;
    void GetCurrentMapUuid(HandlerPtr handler) override;
    void ShareMap(const char* mapUuid, HandlerPtr handler) override;
    void RequestMap(const char* mapUuid, HandlerPtr handler) override;
    void GetAssetFileStatusByName(const char* assetFileName, HandlerPtr handler) override;
    void ListAssetFiles(HandlerPtr handler) override;
    void LaunchOtherApp(qvnID appID, const qvnApplicationOptions* options,
                        HandlerPtr handler) override;

    bool IsWebRtcLoggingEnabled() override;
    void SetRichPresence(std::string richPresenceJson, HandlerPtr handler) override;

private:
    // Recording and finishing are separate steps: the call is noted first, and Finish follows once
    // the answer is out. Counting a call as finished at this point would let WaitForCalls return
    // before the message was posted.
    void Record(Call call);
    void Finish(const std::string& operation);
    void AnswerHandler(const char* operation, std::vector<std::string> args, HandlerPtr handler);
    // Returns the configured answer by value, so it can be used after the lock is released, or
    // nullopt when none is set. It does not depend on the result type, which keeps the shared part
    // out of the template.
    std::optional<ResultAnswer> RecordResultCall(const char* operation,
                                                 std::vector<std::string> args);
    // T comes first because callers must name it: it cannot be deduced from a lambda passed as
    // `fallback`, whereas Pick can. `pick` selects the field, so Number(0.5f) for
    // GetPartyVoipVolume yields 0.5 through `number`; `fallback` supplies the result when nothing
    // is configured. The body must be visible wherever this is instantiated.
    template <typename T, typename Pick>
    QVN::Platform::Result<T> ResultCall(const char* operation, std::vector<std::string> args,
                                        Pick pick,
                                        std::function<QVN::Platform::Result<T>()> fallback);

    // Mutable so that the const query methods can lock it. It is not recursive: a method that
    // holds it must not call another that locks it.
    mutable std::mutex mutex_;
    // Waited on with mutex_. Wake-ups can be spurious, so the count has to be checked again after
    // each one.
    std::condition_variable finished_;
    std::vector<Call> calls_;
    // An operation without an entry has finished zero times.
    std::map<std::string, size_t> finishedCounts_;
    std::map<std::string, HandlerAnswer> handlerAnswers_;
    // Starts as Drop through HandlerAnswer's own initialiser, and applies to operations with no
    // entry in handlerAnswers_.
    HandlerAnswer defaultHandlerAnswer_;
    std::map<std::string, ResultAnswer> resultAnswers_;
    std::vector<HandlerPtr> heldHandlers_;
    QVN::ZVNS::Credentials zvnsCredentials_;
    std::optional<std::string> pushToken_;
    // Null until a context has been handed over; a raw pointer, so it does not keep the context
    // alive.
    QVN::Platform::Context* context_ = nullptr;

    // Log lines and events have a lock of their own: they may arrive while a handler answers.
    mutable std::mutex logMutex_;
    std::vector<std::string> consoleLines_;
    // Platform and app events sit in separate lists, so order is kept within each list but not
    // between them.
    std::vector<Event> platformEvents_;
    std::vector<Event> appEvents_;
};
