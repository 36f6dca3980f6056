/*
 * Answers the library's platform calls with what a test chose beforehand and keeps a list of them
 * for the test to read. Operations with a handler go through AnswerHandler and those that return a
 * Result through ResultCall; both find the answer by the operation's name, while plain getters
 * read `settings`. A call is recorded before it is answered and counted as finished afterwards,
 * and WaitForCalls waits for that second step. Calls, answers and held handlers share one mutex;
 * log lines and events have another, because logging can come back here while a call is being
 * answered.
 */
#include "support/fakeplatform.h"

#include <utility>

#include "runtime/optionsrecords.h"

using QVN::Platform::Error;
using QVN::Platform::NotSupportedError;
using QVN::Platform::Result;

namespace {

// Building a std::string from a null pointer is undefined, so null is recorded as "(null)". That
// also keeps it apart from an empty text in the recorded arguments.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string("(null)");
}
std::string Flag(bool flag) {
    return flag ? "true" : "false";
}
// Uses std::to_string, so a float is recorded with six decimals: 0.5 becomes "0.500000", and a
// test has to compare with that text.
template <typename T>
std::string Number(T value) {
    return std::to_string(value);
}

}  // namespace

// ---- Answers ------------------------------------------------------------------------------

FakePlatform::HandlerAnswer FakePlatform::HandlerAnswer::Success(std::string text) {
    HandlerAnswer a;
    a.kind = Kind::Success;
    a.text = std::move(text);
    return a;
}

// The message goes into the same `text` field that a success uses; `kind` decides which of the two
// it is when AnswerHandler reads it.
FakePlatform::HandlerAnswer FakePlatform::HandlerAnswer::Failure(int32_t code,
                                                                 std::string message) {
    HandlerAnswer a;
    a.kind = Kind::Failure;
    a.code = code;
    a.text = std::move(message);
    return a;
}

// AnswerHandler dereferences `error` for this kind without a check, so an answer of this kind
// needs the value set, as is done here.
FakePlatform::HandlerAnswer FakePlatform::HandlerAnswer::WithErrorValue(Error error) {
    HandlerAnswer a;
    a.kind = Kind::WithError;
    a.error = std::move(error);
    return a;
}

// The handler is kept instead of answered. The test fetches it with TakeHeldHandlers and reports
// on it when it likes, which lets it look at the library while a request is still open.
FakePlatform::HandlerAnswer FakePlatform::HandlerAnswer::Hold() {
    HandlerAnswer a;
    a.kind = Kind::Hold;
    return a;
}

// Each of these factories fills one field, and the operation's pick function reads one field. The
// two must agree: GetPartyVoipVolume reads `number`, so an answer made with Text would leave it
// with the default of that field.
FakePlatform::ResultAnswer FakePlatform::ResultAnswer::Text(std::string text) {
    ResultAnswer a;
    a.text = std::move(text);
    return a;
}

FakePlatform::ResultAnswer FakePlatform::ResultAnswer::Flag(bool flag) {
    ResultAnswer a;
    a.flag = flag;
    return a;
}

FakePlatform::ResultAnswer FakePlatform::ResultAnswer::Number(float number) {
    ResultAnswer a;
    a.number = number;
    return a;
}

// Kept as a plain integer so that one field serves the different enum types; the operation casts
// it back to its own type without a range check.
FakePlatform::ResultAnswer FakePlatform::ResultAnswer::Enum(int32_t value) {
    ResultAnswer a;
    a.enumValue = value;
    return a;
}

FakePlatform::ResultAnswer FakePlatform::ResultAnswer::JsonValue(Json::Value value) {
    ResultAnswer a;
    a.json = std::move(value);
    return a;
}

// An error takes precedence over the value fields: ResultCall looks at it first and then does not
// call the pick function.
FakePlatform::ResultAnswer FakePlatform::ResultAnswer::Fail(Error error) {
    ResultAnswer a;
    a.error = std::move(error);
    return a;
}

// ---- Configuration and records ------------------------------------------------------------

FakePlatform::FakePlatform() {
    // These two operations succeed without any set-up. A Result operation with no entry in this
    // map takes its fallback, and a test replaces an entry through SetResultAnswer.
    resultAnswers_["GetAccessToken"] = ResultAnswer::Text("fake-access-token");
    resultAnswers_["GetLanguageTag"] = ResultAnswer::Text("en-US");
}

FakePlatform::~FakePlatform() {
    // Held handlers the test never answered go without a report.
    std::vector<HandlerPtr> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held.swap(heldHandlers_);
    }
}

// Applies to all later calls of the operation until it is replaced, not just to the next one. The
// name must match the text the operation passes to AnswerHandler; a misspelled one is stored but
// has no effect.
void FakePlatform::SetHandlerAnswer(const std::string& operation, HandlerAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlerAnswers_[operation] = std::move(answer);
}

// Used for handler operations that have no answer of their own. Operations that return a Result do
// not look here.
void FakePlatform::SetDefaultHandlerAnswer(HandlerAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultHandlerAnswer_ = std::move(answer);
}

void FakePlatform::SetResultAnswer(const std::string& operation, ResultAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    resultAnswers_[operation] = std::move(answer);
}

// Copies the list under the lock, so the result is a snapshot that later calls do not change.
std::vector<FakePlatform::Call> FakePlatform::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<FakePlatform::Call> FakePlatform::CallsOf(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.operation == operation) out.push_back(c);
    return out;
}

// Counts recorded calls, including one whose handler is still being answered. A test that needs
// the answer delivered should use WaitForCalls instead.
size_t FakePlatform::CallCount(const std::string& operation) const {
    return CallsOf(operation).size();
}

// The count runs from the construction of the object: after two finished calls, waiting for the
// next one means asking for 3. Operations that only use Record, such as GetUserID, are never
// counted as finished, so waiting for one of them ends in the time-out and false.
bool FakePlatform::WaitForCalls(const std::string& operation, size_t count,
                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked again on every wake-up, because Finish notifies for all operations
    // and wake-ups can be spurious.
    return finished_.wait_for(lock, timeout, [&] {
        auto it = finishedCounts_.find(operation);
        return it != finishedCounts_.end() && it->second >= count;
    });
}

// Hands ownership to the caller and leaves the list empty, so a handler is given out once. The
// caller then answers it without this object's lock held.
std::vector<FakePlatform::HandlerPtr> FakePlatform::TakeHeldHandlers() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HandlerPtr> out;
    out.swap(heldHandlers_);
    return out;
}

size_t FakePlatform::HeldHandlerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldHandlers_.size();
}

std::vector<std::string> FakePlatform::ConsoleLines() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return consoleLines_;
}

std::vector<FakePlatform::Event> FakePlatform::PlatformEvents() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return platformEvents_;
}

std::vector<FakePlatform::Event> FakePlatform::AppEvents() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return appEvents_;
}

// Empty until SetPushToken has been called; a token that is an empty text still gives a value.
std::optional<std::string> FakePlatform::LastPushToken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pushToken_;
}

// The pointer given to OnContextInitialized, neither owned nor cleared here. It can be used only
// while that Context is alive.
QVN::Platform::Context* FakePlatform::InitializedContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

// Does not wake WaitForCalls; operations a test may wait for call Finish as well.
void FakePlatform::Record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

// The count changes under the lock, so a waiter cannot check it and then miss the notification.
// Notifying after the unlock spares the woken thread from running straight into the mutex.
void FakePlatform::Finish(const std::string& operation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finishedCounts_[operation];
    }
    finished_.notify_all();
}

// Records the call, then answers outside the lock: the handler posts on the Context, which
// may log, and logging comes back here.
void FakePlatform::AnswerHandler(const char* operation, std::vector<std::string> args,
                                 HandlerPtr handler) {
    // A copy, so that a test can set another answer from its own thread while this one is in use
    // outside the lock.
    HandlerAnswer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Call call;
        call.operation = operation;
        call.args = std::move(args);
        call.hasHandler = handler != nullptr;
        // The type and request id are read now because the handler may be moved away or destroyed
        // below.
        if (handler) {
            call.handlerType = handler->GetMessageType();
            call.handlerRequestId = handler->GetRequestId();
        }
        calls_.push_back(std::move(call));
        auto it = handlerAnswers_.find(operation);
        answer = it != handlerAnswers_.end() ? it->second : defaultHandlerAnswer_;
        // Moving the handler away leaves `handler` null, so the switch below is skipped for a held
        // call. It happens in the same locked section as the recording: a test that sees the call
        // also finds its handler.
        if (answer.kind == HandlerAnswer::Kind::Hold && handler) {
            heldHandlers_.push_back(std::move(handler));
        }
    }
    if (handler) {
        switch (answer.kind) {
            // Drop reports nothing; the handler is simply destroyed after the switch.
            case HandlerAnswer::Kind::Drop:
            case HandlerAnswer::Kind::Hold:
                break;
            case HandlerAnswer::Kind::Success:
                handler->OnSuccess(answer.text);
                break;
            case HandlerAnswer::Kind::Failure:
                handler->OnFailure(answer.code, answer.text.c_str());
                break;
            case HandlerAnswer::Kind::WithError:
                handler->OnError(*answer.error);
                break;
        }
        // Destroyed before the call counts as finished, so when WaitForCalls returns, the
        // handler's destructor has run too and not just its answer.
        handler.reset();
    }
    // A held call also counts as finished. A test can wait for it and then take the handler.
    Finish(operation);
}

// Records and looks up in one locked section and returns a copy of the answer. No value means that
// the test set none and the fallback decides; it is not a failure.
std::optional<FakePlatform::ResultAnswer> FakePlatform::RecordResultCall(
    const char* operation, std::vector<std::string> args) {
    std::lock_guard<std::mutex> lock(mutex_);
    Call call;
    call.operation = operation;
    call.args = std::move(args);
    calls_.push_back(std::move(call));
    auto it = resultAnswers_.find(operation);
    if (it == resultAnswers_.end()) return std::nullopt;
    return it->second;
}

// Turns a stored answer into the operation's own result type. The fallback and `pick` run after
// RecordResultCall has released the lock, so a fallback into the base class may log or call other
// methods of this object.
template <typename T, typename Pick>
Result<T> FakePlatform::ResultCall(const char* operation, std::vector<std::string> args, Pick pick,
                                   std::function<Result<T>()> fallback) {
    std::optional<ResultAnswer> answer = RecordResultCall(operation, std::move(args));
    // For example, with nothing set, GetLoggedInUser gives the not-supported error; with Fail(e)
    // it gives e; with Text("x") it gives "x".
    Result<T> result = !answer         ? fallback()
                       : answer->error ? Result<T>(*answer->error)
                                       : Result<T>(pick(*answer));
    // Signals before the result reaches the caller. A test woken by it knows that the result
    // exists, not that the library has acted on it.
    Finish(operation);
    return result;
}

namespace {
auto NotSupported = [] { return NotSupportedError(); };
// The fallback for operations that report not-supported themselves; others fall back to the base
// class to keep its own default behaviour in play.
template <typename T>
std::function<Result<T>()> NotSupportedFallback() {
    return [] { return Result<T>(NotSupported()); };
}
const auto PickText = [](const FakePlatform::ResultAnswer& a) { return a.text; };
const auto PickFlag = [](const FakePlatform::ResultAnswer& a) { return a.flag; };
}  // namespace

// ---- Lifetime, identity and start-up -------------------------------------------------------

Result<std::string> FakePlatform::GetAccessToken() {
    return ResultCall<std::string>("GetAccessToken", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

// The returned pointer belongs to the string in `settings`, so it stays valid only until a test
// changes that string. `settings` is read without a lock and should be filled in before other
// threads call.
const char* FakePlatform::GetApiBaseUrl() {
    Record({"GetApiBaseUrl", {}});
    return settings.apiBaseUrl.c_str();
}

QVN::ZVNS::Credentials FakePlatform::GetZvnsCredentials() {
    // Record takes the mutex itself and std::mutex cannot be locked twice by one thread, so it has
    // to come before the lock on the next line.
    Record({"GetZvnsCredentials", {}});
    std::lock_guard<std::mutex> lock(mutex_);
    return zvnsCredentials_;
}

Result<std::string> FakePlatform::GetLanguageTag() {
    return ResultCall<std::string>("GetLanguageTag", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

void FakePlatform::SetZvnsCredentials(QVN::ZVNS::Credentials credentials) {
    // The key and device id are turned into text before the credentials are moved from below; the
    // other order would record emptied values. Only these two parts appear in the call list.
    Record({"SetZvnsCredentials", {Number(credentials.connectionKey), credentials.deviceId}});
    std::lock_guard<std::mutex> lock(mutex_);
    zvnsCredentials_ = std::move(credentials);
}

void FakePlatform::SetPushToken(const std::string& pushToken) {
    Record({"SetPushToken", {pushToken}});
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept apart from the call list so that LastPushToken can give the latest token without
    // searching the calls.
    pushToken_ = pushToken;
}

const char* FakePlatform::GetPackageName() {
    Record({"GetPackageName", {}});
    return settings.packageName.c_str();
}

std::string FakePlatform::GetUserAgent() {
    Record({"GetUserAgent", {}});
    return settings.userAgent;
}

const char* FakePlatform::GetUserID() {
    Record({"GetUserID", {}});
    // Null when no user id is set, which is different from an empty id.
    return settings.userId ? settings.userId->c_str() : nullptr;
}

QVN::Platform::LaunchDetails* FakePlatform::GetLaunchDetails() {
    Record({"GetLaunchDetails", {}});
    return settings.launchDetails;
}

void FakePlatform::RequestAudioSettings() {
    Record({"RequestAudioSettings", {}});
}

bool FakePlatform::GetVGValue(const std::string& featureName) {
    Record({"GetVGValue", {featureName}});
    // A name that is not in the map gives false, just as an entry set to false does; the call list
    // shows which names were asked for.
    auto it = settings.vgValues.find(featureName);
    return it != settings.vgValues.end() && it->second;
}

bool FakePlatform::IsPartyChatSupported() {
    Record({"IsPartyChatSupported", {}});
    return settings.partyChatSupported;
}

bool FakePlatform::GetInitialAudioFlag() {
    Record({"GetInitialAudioFlag", {}});
    return settings.initialAudioFlag;
}

void FakePlatform::OnContextInitialized(QVN::Platform::Context* context) {
    // The pointer is stored before Finish, so a test that waits for this operation can then read
    // it from InitializedContext.
    Record({"OnContextInitialized", {}});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = context;
    }
    Finish("OnContextInitialized");
}

// ---- System UI flows ------------------------------------------------------------------------

void FakePlatform::LaunchCheckoutFlow(const char* sku, HandlerPtr handler) {
    AnswerHandler("LaunchCheckoutFlow", {Text(sku)}, std::move(handler));
}

void FakePlatform::LaunchInvitableUserFlow(qvnID roomID, HandlerPtr handler) {
    AnswerHandler("LaunchInvitableUserFlow", {Number(roomID)}, std::move(handler));
}

void FakePlatform::LaunchProfile(qvnID userID, HandlerPtr handler) {
    AnswerHandler("LaunchProfile", {Number(userID)}, std::move(handler));
}

void FakePlatform::LaunchBlockFlow(qvnID userID, HandlerPtr handler) {
    AnswerHandler("LaunchBlockFlow", {Number(userID)}, std::move(handler));
}

void FakePlatform::LaunchUnblockFlow(qvnID userID, HandlerPtr handler) {
    AnswerHandler("LaunchUnblockFlow", {Number(userID)}, std::move(handler));
}

void FakePlatform::LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                                    HandlerPtr handler) {
    // Only the presence of options is recorded, not their content.
    AnswerHandler("LaunchReportFlow", {Number(userID), options ? "options" : "(null)"},
                  std::move(handler));
}

void FakePlatform::StartRecordingForReportFlow(HandlerPtr handler) {
    AnswerHandler("StartRecordingForReportFlow", {}, std::move(handler));
}

void FakePlatform::CancelRecordingForReportFlow(const char* recordingUUID, HandlerPtr handler) {
    AnswerHandler("CancelRecordingForReportFlow", {Text(recordingUUID)}, std::move(handler));
}

void FakePlatform::StopRecordingAndLaunchReportFlow(qvnID userID, const char* recordingUUID,
                                                    bool preventPeopleChooser, HandlerPtr handler) {
    // Arguments are recorded in parameter order as text: user 5, "uuid" and true give {"5",
    // "uuid", "true"}.
    AnswerHandler("StopRecordingAndLaunchReportFlow",
                  {Number(userID), Text(recordingUUID), Flag(preventPeopleChooser)},
                  std::move(handler));
}

void FakePlatform::LaunchFriendRequestFlow(qvnID userID, HandlerPtr handler) {
    AnswerHandler("LaunchFriendRequestFlow", {Number(userID)}, std::move(handler));
}

// ---- Livestreaming, media sharing and video-stream reports -------------------------------

void FakePlatform::GetLivestreamingStatus(HandlerPtr handler) {
    AnswerHandler("GetLivestreamingStatus", {}, std::move(handler));
}

void FakePlatform::IsLivestreamingAllowedForApplication(const char* packageName,
                                                        HandlerPtr handler) {
    AnswerHandler("IsLivestreamingAllowedForApplication", {Text(packageName)}, std::move(handler));
}

void FakePlatform::StartLivestreaming(qvnLivestreamingAudience audience,
                                      qvnLivestreamingMicrophoneStatus micStatus,
                                      HandlerPtr handler) {
    // Both enums are recorded by their integer value, so a test compares with the number and not
    // with a name.
    AnswerHandler("StartLivestreaming",
                  {Number(static_cast<int32_t>(audience)), Number(static_cast<int32_t>(micStatus))},
                  std::move(handler));
}

void FakePlatform::StopLivestreaming(HandlerPtr handler) {
    AnswerHandler("StopLivestreaming", {}, std::move(handler));
}

void FakePlatform::StartPartyLivestreaming(HandlerPtr handler) {
    AnswerHandler("StartPartyLivestreaming", {}, std::move(handler));
}

void FakePlatform::StopPartyLivestreaming(HandlerPtr handler) {
    AnswerHandler("StopPartyLivestreaming", {}, std::move(handler));
}

void FakePlatform::UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus micStatus,
                                                HandlerPtr handler) {
    AnswerHandler("UpdateLivestreamingMicStatus", {Number(static_cast<int32_t>(micStatus))},
                  std::move(handler));
}

void FakePlatform::UpdateLivestreamingCommentsVisibility(bool visible, HandlerPtr handler) {
    AnswerHandler("UpdateLivestreamingCommentsVisibility", {Flag(visible)}, std::move(handler));
}

void FakePlatform::ResumeLivestreaming(HandlerPtr handler) {
    AnswerHandler("ResumeLivestreaming", {}, std::move(handler));
}

void FakePlatform::PauseLivestreaming(HandlerPtr handler) {
    AnswerHandler("PauseLivestreaming", {}, std::move(handler));
}

void FakePlatform::ShareMediaToZentrova(const char* first, const char* second,
                                        qvnMediaContentType contentType, qvnRequest requestId,
                                        HandlerPtr handler) {
    // The request id is recorded as an argument as well as through the handler, so a test can
    // check that the two agree.
    AnswerHandler(
        "ShareMediaToZentrova",
        {Text(first), Text(second), Number(static_cast<int32_t>(contentType)), Number(requestId)},
        std::move(handler));
}

void FakePlatform::NotifyLiveVideoStream(const char* streamName, uint64_t streamValue, bool ended) {
    // There is no handler to answer, so the call is finished as soon as it is recorded; it can
    // still be waited for.
    Record({"NotifyLiveVideoStream", {Text(streamName), Number(streamValue), Flag(ended)}});
    Finish("NotifyLiveVideoStream");
}

void FakePlatform::NotifyPartyChatState(uint32_t connectionState, int32_t reasonCode,
                                        int32_t retryCount) {
    Record({"NotifyPartyChatState",
            {Number(connectionState), Number(reasonCode), Number(retryCount)}});
    Finish("NotifyPartyChatState");
}

// ---- Account, application, session and cloud data ----------------------------------------

Result<std::string> FakePlatform::GetLoggedInUser() {
    return ResultCall<std::string>("GetLoggedInUser", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

Result<std::string> FakePlatform::GetLinkedAccounts(const qvnUserOptions* options) {
    return ResultCall<std::string>("GetLinkedAccounts", {options ? "options" : "(null)"}, PickText,
                                   NotSupportedFallback<std::string>());
}

Result<std::string> FakePlatform::GetApplicationVersion() {
    return ResultCall<std::string>("GetApplicationVersion", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

int32_t FakePlatform::GetApplicationVersionCode() {
    // Returns a plain number rather than a Result, so an answer set with SetResultAnswer has no
    // effect here; the value comes from `settings`.
    Record({"GetApplicationVersionCode", {}});
    return settings.applicationVersionCode;
}

Result<std::string> FakePlatform::GetInstalledApplications() {
    return ResultCall<std::string>("GetInstalledApplications", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

Result<std::string> FakePlatform::GetViewerPurchasesDurableCache() {
    return ResultCall<std::string>("GetViewerPurchasesDurableCache", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

Result<std::string> FakePlatform::GetSystemPermissionStatus(qvnPermissionType permission) {
    // Without an answer the base class decides. The qualified call bypasses virtual dispatch; an
    // unqualified one would come back to this override and never end. Capturing `this` is fine
    // because the fallback runs before ResultCall returns.
    return ResultCall<std::string>(
        "GetSystemPermissionStatus", {Number(static_cast<int32_t>(permission))}, PickText,
        [this, permission] { return PlatformIntegration::GetSystemPermissionStatus(permission); });
}

void FakePlatform::LaunchSystemPermissionDeeplink(qvnRequest requestId,
                                                  qvnPermissionType permission) {
    // The base class does its own work after the recording, and Finish comes last, so a test that
    // waits for this call also sees whatever the base class did.
    Record({"LaunchSystemPermissionDeeplink",
            {Number(requestId), Number(static_cast<int32_t>(permission))}});
    PlatformIntegration::LaunchSystemPermissionDeeplink(requestId, permission);
    Finish("LaunchSystemPermissionDeeplink");
}

Result<std::string> FakePlatform::GetSessionKey() {
    return ResultCall<std::string>("GetSessionKey", {}, PickText,
                                   NotSupportedFallback<std::string>());
}

Result<std::string> FakePlatform::RegisterSessionKey(const char* key) {
    return ResultCall<std::string>("RegisterSessionKey", {Text(key)}, PickText,
                                   NotSupportedFallback<std::string>());
}

Result<Json::Value> FakePlatform::GetRegisteredPids() {
    // JSON has a field of its own in the answer, so a test sets it with JsonValue; one made with
    // Text would not be parsed.
    return ResultCall<Json::Value>(
        "GetRegisteredPids", {}, [](const ResultAnswer& a) { return a.json; },
        NotSupportedFallback<Json::Value>());
}

// Gives the test's own object without passing on ownership; the test must keep it alive while the
// library uses it.
QVN::Platform::CloudStoragePlatformIntegration* FakePlatform::GetCloudStoragePlatform() {
    Record({"GetCloudStoragePlatform", {}});
    return settings.cloudStorage;
}

void FakePlatform::GetCloudStorage2UserDirectoryPath(HandlerPtr handler) {
    AnswerHandler("GetCloudStorage2UserDirectoryPath", {}, std::move(handler));
}

// ---- System VoIP, party VoIP, shared microphone and audio record --------------------------

Result<bool> FakePlatform::SetSystemVoipPassthrough(bool passthrough) {
    // The value is the answer's own flag and not an echo of the argument: a test that sets
    // Flag(true) gets true for either setting.
    return ResultCall<bool>("SetSystemVoipPassthrough", {Flag(passthrough)}, PickFlag,
                            NotSupportedFallback<bool>());
}

Result<bool> FakePlatform::SetSystemVoipMicrophoneMuted(qvnVoipMuteState state) {
    return ResultCall<bool>("SetSystemVoipMicrophoneMuted", {Number(static_cast<int32_t>(state))},
                            PickFlag, NotSupportedFallback<bool>());
}

Result<bool> FakePlatform::SetSystemVoipSuppressed(bool suppressed) {
    return ResultCall<bool>("SetSystemVoipSuppressed", {Flag(suppressed)}, PickFlag,
                            NotSupportedFallback<bool>());
}

Result<bool> FakePlatform::GetSystemVoipData(bool includePcm) {
    return ResultCall<bool>("GetSystemVoipData", {Flag(includePcm)}, PickFlag,
                            NotSupportedFallback<bool>());
}

Result<bool> FakePlatform::GetSystemVoipPassthrough() {
    return ResultCall<bool>("GetSystemVoipPassthrough", {}, PickFlag,
                            [this] { return PlatformIntegration::GetSystemVoipPassthrough(); });
}

Result<qvnSystemVoipStatus> FakePlatform::GetSystemVoipStatus() {
    // An answer is set with Enum and the number is cast as it is, so a test can also return a
    // value outside the enum's names.
    return ResultCall<qvnSystemVoipStatus>(
        "GetSystemVoipStatus", {},
        [](const ResultAnswer& a) { return static_cast<qvnSystemVoipStatus>(a.enumValue); },
        NotSupportedFallback<qvnSystemVoipStatus>());
}

Result<qvnVoipMuteState> FakePlatform::GetSystemVoipMicrophoneMuted() {
    return ResultCall<qvnVoipMuteState>(
        "GetSystemVoipMicrophoneMuted", {},
        [](const ResultAnswer& a) { return static_cast<qvnVoipMuteState>(a.enumValue); },
        [this] { return PlatformIntegration::GetSystemVoipMicrophoneMuted(); });
}

Result<bool> FakePlatform::StartPartyVoip(qvnID partyID) {
    return ResultCall<bool>("StartPartyVoip", {Number(partyID)}, PickFlag,
                            NotSupportedFallback<bool>());
}

Result<bool> FakePlatform::StopPartyVoip() {
    return ResultCall<bool>("StopPartyVoip", {}, PickFlag, NotSupportedFallback<bool>());
}

Result<bool> FakePlatform::SetPartyVoipVolume(float volume) {
    // The volume is recorded as text with six decimals, and the result is a flag. Setting it does
    // not change what GetPartyVoipVolume answers.
    return ResultCall<bool>("SetPartyVoipVolume", {Number(volume)}, PickFlag, [this, volume] {
        return PlatformIntegration::SetPartyVoipVolume(volume);
    });
}

Result<float> FakePlatform::GetPartyVoipVolume() {
    return ResultCall<float>(
        "GetPartyVoipVolume", {}, [](const ResultAnswer& a) { return a.number; },
        [this] { return PlatformIntegration::GetPartyVoipVolume(); });
}

uint64_t FakePlatform::GetMicrophonePCMShared(void* buffer, size_t bufferSize, size_t count) {
    // The buffer is not written to, and the count returned is the configured one whatever sizes
    // were passed in. A test that looks at the samples finds what was there before the call.
    Record({"GetMicrophonePCMShared",
            {buffer ? "buffer" : "(null)", Number(bufferSize), Number(count)}});
    return settings.microphonePcmCount;
}

int32_t FakePlatform::GetMicrophoneSocketFDShared(int32_t argument) {
    // Only recorded here; the result is the one of the base class, and no answer can be set for
    // it.
    Record({"GetMicrophoneSocketFDShared", {Number(argument)}});
    return PlatformIntegration::GetMicrophoneSocketFDShared(argument);
}

void FakePlatform::StopMicrophoneShared(int32_t argument) {
    Record({"StopMicrophoneShared", {Number(argument)}});
}

quiven::p2p::AudioRecord* FakePlatform::CreateAudioRecord() {
    Record({"CreateAudioRecord", {}});
    // A factory set by the test wins. Without one the base class decides, so its default stays
    // testable through this object.
    if (settings.audioRecordFactory) return settings.audioRecordFactory();
    return PlatformIntegration::CreateAudioRecord();
}

// ---- Logging -------------------------------------------------------------------------------

// Never logs: every log line of the library may arrive here.
void FakePlatform::LogToConsole(const char* line) {
    // Uses the log mutex because a line may arrive from a thread that is inside another operation;
    // sharing `mutex_` would tie logging to the call list and could lock a thread against itself.
    std::lock_guard<std::mutex> lock(logMutex_);
    consoleLines_.push_back(Text(line));
}

namespace {
// Copies the texts, so an event stays readable after the caller's array is gone. A null array
// gives no items even with a count above 0, and a null key or value becomes "(null)".
FakePlatform::Event MakeEvent(const char* type, const qvnLogItem* items, uint64_t count) {
    FakePlatform::Event event;
    event.type = Text(type);
    for (uint64_t i = 0; items != nullptr && i < count; ++i) {
        event.items.emplace_back(Text(items[i].key), Text(items[i].value));
    }
    return event;
}
}  // namespace

void FakePlatform::LogPlatformEvent(const char* eventType, const qvnLogItem* items,
                                    uint64_t count) {
    // Built before the lock is taken, so other threads that log do not wait while the texts are
    // copied.
    Event event = MakeEvent(eventType, items, count);
    std::lock_guard<std::mutex> lock(logMutex_);
    platformEvents_.push_back(std::move(event));
}

void FakePlatform::LogAppEvent(const char* eventName, const qvnLogItem* items, uint64_t count) {
    Event event = MakeEvent(eventName, items, count);
    std::lock_guard<std::mutex> lock(logMutex_);
    appEvents_.push_back(std::move(event));
}

// ---- Language packs, asset files, colocation and other applications -----------------------

void FakePlatform::GetCurrentLanguagePack(HandlerPtr handler) {
    AnswerHandler("GetCurrentLanguagePack", {}, std::move(handler));
}

void FakePlatform::SetCurrentLanguagePack(const char* tag, HandlerPtr handler) {
    AnswerHandler("SetCurrentLanguagePack", {Text(tag)}, std::move(handler));
}

void FakePlatform::DownloadAssetFile(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("DownloadAssetFile", {Number(assetFileID)}, std::move(handler));
}

// Recorded and answered under its own name, separate from DownloadAssetFile, although the
// arguments are the same. An answer set for one does not apply to the other, and the same goes for
// the other ById pairs below.
void FakePlatform::DownloadAssetFileById(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("DownloadAssetFileById", {Number(assetFileID)}, std::move(handler));
}

void FakePlatform::CancelAssetFileDownload(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("CancelAssetFileDownload", {Number(assetFileID)}, std::move(handler));
}

void FakePlatform::CancelAssetFileDownloadById(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("CancelAssetFileDownloadById", {Number(assetFileID)}, std::move(handler));
}

void FakePlatform::DeleteAssetFile(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("DeleteAssetFile", {Number(assetFileID)}, std::move(handler));
}

void FakePlatform::DeleteAssetFileById(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("DeleteAssetFileById", {Number(assetFileID)}, std::move(handler));
}

void FakePlatform::GetAssetFileStatus(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("GetAssetFileStatus", {Number(assetFileID)}, std::move(handler));
}

void FakePlatform::GetAssetFileStatusById(qvnID assetFileID, HandlerPtr handler) {
    AnswerHandler("GetAssetFileStatusById", {Number(assetFileID)}, std::move(handler));
}

// The name is recorded as text where the variants above record a number; a null name shows up as
// "(null)" and the handler is answered all the same.
void FakePlatform::DownloadAssetFileByName(const char* assetFileName, HandlerPtr handler) {
    AnswerHandler("DownloadAssetFileByName", {Text(assetFileName)}, std::move(handler));
}

void FakePlatform::CancelAssetFileDownloadByName(const char* assetFileName, HandlerPtr handler) {
    AnswerHandler("CancelAssetFileDownloadByName", {Text(assetFileName)}, std::move(handler));
}

void FakePlatform::DeleteAssetFileByName(const char* assetFileName, HandlerPtr handler) {
    AnswerHandler("DeleteAssetFileByName", {Text(assetFileName)}, std::move(handler));
}

void FakePlatform::GetCurrentMapUuid(HandlerPtr handler) {
    AnswerHandler("GetCurrentMapUuid", {}, std::move(handler));
}

void FakePlatform::ShareMap(const char* mapUuid, HandlerPtr handler) {
    AnswerHandler("ShareMap", {Text(mapUuid)}, std::move(handler));
}

void FakePlatform::RequestMap(const char* mapUuid, HandlerPtr handler) {
    AnswerHandler("RequestMap", {Text(mapUuid)}, std::move(handler));
}

void FakePlatform::GetAssetFileStatusByName(const char* assetFileName, HandlerPtr handler) {
    AnswerHandler("GetAssetFileStatusByName", {Text(assetFileName)}, std::move(handler));
}

void FakePlatform::ListAssetFiles(HandlerPtr handler) {
    AnswerHandler("ListAssetFiles", {}, std::move(handler));
}

void FakePlatform::LaunchOtherApp(qvnID appID, const qvnApplicationOptions* options,
                                  HandlerPtr handler) {
    // The deeplink message the options carry, "(null)" without options.
    AnswerHandler("LaunchOtherApp",
                  {Number(appID), options ? options->deeplinkMessage : std::string("(null)")},
                  std::move(handler));
}

// ---- Settings and presence ----------------------------------------------------------------

bool FakePlatform::IsWebRtcLoggingEnabled() {
    Record({"IsWebRtcLoggingEnabled", {}});
    // The setting is optional: one set to false is returned as false, and only an unset one lets
    // the base class answer.
    if (settings.webRtcLoggingEnabled) return *settings.webRtcLoggingEnabled;
    return PlatformIntegration::IsWebRtcLoggingEnabled();
}

// The JSON is recorded exactly as it was passed, neither parsed nor checked, so a test compares
// the literal text.
void FakePlatform::SetRichPresence(std::string richPresenceJson, HandlerPtr handler) {
    AnswerHandler("SetRichPresence", {std::move(richPresenceJson)}, std::move(handler));
}
