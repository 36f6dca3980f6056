/*
 * Serves as the Context's back end: host calls become named JSON requests to the local service,
 * and the service's pushes become messages and audio changes for the Context. Calls with a
 * response handler mostly go through one routine that waits for the reply on the calling thread
 * and shapes it; calls that return a Result unwrap the reply themselves. Pushes and reply
 * callbacks run on the client's IPC threads, so the push handlers reach the Context only through a
 * hold that is empty until it is initialized. Teardown depends on order: the watch, the console
 * queue and the client go before the members those callbacks use.
 */
#include "localservice/windowsplatform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "audio/preferredmicrophone.h"
#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "features/cloudstorage/cloudstorageplatformwindows.h"
#include "features/cloudstorage/localservicerequester.h"
#include "http/useragentbuilder.h"
#include "ipc/wexclient.h"
#include "localservice/consolelinequeue.h"
#include "localservice/localservicesettings.h"
#include "messages/deserialize.h"
#include "models/achievement.h"
#include "models/launch.h"
#include "models/systemstate.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/optionsrecords.h"
#include "standalonesettings_values.h"

namespace QVN {
namespace Platform {

// The cloud storage's view of the service client.
class WexServiceRequester : public LocalServiceRequester {
public:
    explicit WexServiceRequester(WexClient& client) : client_(client) {}
    Result<Json::Value> SendRequestSync(const std::string& requestName,
                                        const Json::Value& requestData) override {
        return client_.SendRequestSync(requestName, requestData);
    }
    Result<std::string> SendRequestSyncString(const std::string& requestName,
                                              const Json::Value& requestData) override {
        return client_.SendRequestSyncString(requestName, requestData);
    }

private:
    // Borrowed from the back end, which drops the client before it drops this object; no request
    // may go through here after that.
    WexClient& client_;
};

namespace {

constexpr size_t kDiagnosticBufferSize = 2048;
constexpr const char kSdkDeeplink[] = "sdk_deeplink";
constexpr const char kTargetVell[] = "quiven-vell";
constexpr const char kTargetRuntime[] = "quiven-platform-runtime";
constexpr const char kWexLoggingValue[] = "PlatformWEXLoggingEnabled";
constexpr const char kWebrtcLoggingValue[] = "PlatformWebrtcLoggingEnabled";
constexpr const char kVgValueError[] = "WEX response error [WindowsPlatform::GetVGValue]";
// How long a teardown lets the console lines logged before it go out to a service that takes
// them.
constexpr int kConsoleDrainMs = 500;

void DefaultDiagnosticSink(const char* line) {
    std::fprintf(stderr, "%s\n", line);
}

// Atomic because lines are printed from the host's threads, the queue's thread and the IPC threads
// while the sink may be exchanged. It holds a function from the start, so it can be called without
// a null check.
std::atomic<LocalServiceDiagnosticSink> g_diagnosticSink{&DefaultDiagnosticSink};

// Formats into 2048 bytes (cutting what does not fit) and hands the line to the sink.
void PrintToStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintToStderr(const char* format, ...) {
    char buffer[kDiagnosticBufferSize];
    va_list args;
    va_start(args, format);
    // vsnprintf writes the closing zero within the size given, so at most 2047 characters of a
    // line are kept.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The sink gets a pointer into this stack buffer, so it must copy the text if it needs it
    // after returning.
    g_diagnosticSink.load()(buffer);
}

// Has the plain function type that ReadSettingDword takes for its error output. The text goes in
// as an argument and not as the format, so a percent sign in it is printed as it is.
void PrintLine(const char* text) {
    PrintToStderr("%s", text);
}

Error WexError(const char* message) {
    return Error(ErrorCode::LocalFailure, message, -1, std::string());
}

// A member read as text: strings as they are, numbers and booleans in their text form; absent,
// null, arrays and objects as the empty text.
std::string TextOf(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue:
            // A boolean gives "true" or "false", the form GetVGValue compares with. asString
            // throws on arrays and objects, which is why they take the default branch.
            return value.asString();
        default:
            return std::string();
    }
}

std::string MemberText(const Json::Value& object, const char* key) {
    // The library's member access is meant for objects only, so the type is checked first. With
    // that, a reply of any shape can be asked for a member, and a missing one reads as the empty
    // text.
    return object.isObject() ? TextOf(object[key]) : std::string();
}

const Json::Value& Member(const Json::Value& object, const char* key) {
    // The reference points into the given object, or to the library's shared null value when there
    // is no such member. The object must therefore outlive the reference.
    return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

// The JSON library's fast-writer form: compact, then a line feed.
std::string FastText(const Json::Value& value) {
    return WriteJsonCompact(value) + "\n";
}

std::string IdText(qvnID id) {
    // Some requests carry ids as decimal text through this function, others (room_id, party_id,
    // application_id) as JSON numbers. The form belongs to the request, so keep it when changing
    // one.
    return ToString(static_cast<uint64_t>(id));
}

std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

Json::Value FlowData(Json::Value inner) {
    // Puts the inner object one level down: {"sku":"a"} becomes {"data":{"sku":"a"}}. The start
    // requests of the flows take their arguments in this form.
    Json::Value data(Json::objectValue);
    data["data"] = std::move(inner);
    return data;
}

Json::Value MakeGenericRequestBody(const char* type, const Json::Value& data, const char* target) {
    // All generic requests go to one request name; the action and the application that is to carry
    // it out are told apart by these members alone.
    Json::Value body(Json::objectValue);
    body["generic_request_type"] = type;
    body["data"] = data;
    body["target_app"] = target;
    return body;
}

// The level of console lines (0 to 3); 1 when the setting is not there.
int32_t ReadWexLogLevel() {
    uint32_t value = 0;
    // A setting that is there but is no readable number also gives 1.
    if (!ReadSettingDword(kWexLoggingValue, value, &PrintLine)) return 1;
    // Only the low two bits count: 3 stays 3, 5 becomes 1 and 4 becomes 0, which switches the
    // console queue off.
    return static_cast<int32_t>(value & 3u);
}

std::string BuildUserAgent(const std::string& appId, const std::string& engine) {
    UserAgentBuilder builder;
    builder.SetBase(kUserAgentBase);
    builder.SetPlatform("WINDOWS");
    builder.SetAppId(appId);
    builder.SetEngine(engine);
    return builder.Build();
}

// The default web-API base URL split after the first label of its host: the prefix up to and
// including that label's dot, and the domain after it.
void SplitDefaultApiBaseUrl(std::string& prefix, std::string& domain) {
    const std::string url = QVN_SETTING_DEFAULT_API_BASE_URL;
    const size_t hostStart = url.find("://");
    const size_t dot = url.find('.', hostStart == std::string::npos ? 0 : hostStart + 3);
    // Without a dot there is nothing to split: the whole URL is the prefix, and a sandbox name
    // would be appended at its end.
    if (dot == std::string::npos) {
        prefix = url;
        domain.clear();
        return;
    }
    prefix = url.substr(0, dot + 1);
    domain = url.substr(dot + 1);
}

// A sandbox name may only add labels to the API host: letters, digits, "-" and ".".
bool IsHostLabelText(const std::string& text) {
    // The name is pasted into the middle of a URL, where a "/", ":" or "@" would change which host
    // is meant. An empty name passes and leaves the URL at its default.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// The standard signed 64-bit conversion: leading blanks and a sign accepted, the digits up to
// the first other character used. False when there is no number or it is out of range.
bool ParseConnectionKey(const std::string& text, int64_t& key) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared first, because strtoll sets errno on overflow but does not reset it on success.
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    // "12ab" gives 12; "ab" leaves end at begin and is refused. A number beyond 64 bits is told by
    // ERANGE, since the value returned is then only the nearest limit.
    if (end == begin || errno == ERANGE) return false;
    key = static_cast<int64_t>(parsed);
    return true;
}

// The Context when it is published and initialized, held for the caller's scope; empty
// otherwise.
ContextHold ReadyContext() {
    // Held first and tested afterwards: the hold keeps the Context in place between the test and
    // its use by the caller.
    ContextHold context = Context::Hold();
    if (context && !context->IsInitialized()) return ContextHold();
    return context;
}

}  // namespace

void SetLocalServiceDiagnosticSink(LocalServiceDiagnosticSink sink) {
    // Null brings the default sink back instead of being stored, which keeps the unchecked call in
    // PrintToStderr valid.
    g_diagnosticSink.store(sink != nullptr ? sink : &DefaultDiagnosticSink);
}

// ---- Construction --------------------------------------------------------------------------

WindowsPlatform::WindowsPlatform(std::string appId, std::string engine)
    : WindowsPlatform(std::move(appId), std::move(engine), TeardownsBegun()) {}

// The user agent is built from the member appId_, as the parameter has been moved from by then;
// appId_ must therefore stay declared before userAgent_. The body makes the client, then the
// watch, then the console queue, and connects only when those are in place.
WindowsPlatform::WindowsPlatform(std::string appId, std::string engine, uint64_t teardownsBefore)
    : appId_(std::move(appId)),
      wexLogLevel_(ReadWexLogLevel()),
      userAgent_(BuildUserAgent(appId_, engine)) {
    WexClient::PushHandlers handlers;
    // Room for the five handlers below: at a load factor of 1.0, eight buckets take eight entries
    // without growing.
    handlers.rehash(8);
    handlers.max_load_factor(1.0f);
    // The request sent after a delivered invitation ignores its reply (false), so the same
    // invitation is not posted twice. Like the other handlers this one captures the back end
    // itself, so the client that calls it has to be gone before the members it uses.
    handlers["ROOM_UPDATE"] = [this](const Json::Value& payload) {
        // The service forgets the invitation once it has been delivered.
        if (HandleRoomUpdate(payload)) requestWexRoomUpdate(false);
    };
    handlers["LAUNCH_DETAILS_UPDATE"] = [this](const Json::Value& payload) {
        HandleLaunchDetailsUpdate(payload);
    };
    handlers["AUDIO_SETTINGS"] = [this](const Json::Value& payload) {
        HandleAudioSettingsUpdate(payload);
    };
    handlers["SYSTEM_VOIP_STATE"] = [this](const Json::Value& payload) {
        handleWexSystemVoipStateUpdate(payload);
    };
    handlers["ASSET_FILE_DOWNLOAD_UPDATE"] = [this](const Json::Value& payload) {
        HandleAssetFileDownloadUpdate(payload);
    };
    wexClient_ = std::make_unique<WexClient>([] {}, std::move(handlers));
    // Before the first connect: a teardown from now on ends it.
    WexClient* client = wexClient_.get();
    // The callback holds a plain pointer to the client, so the watch must not outlive it; the
    // destructor drops the watch first.
    teardownWatch_ =
        std::make_unique<TeardownWatch>(teardownsBefore, [client] { client->EndWaits(); });
    // With level 0 there is no queue and consoleLines_ stays null; LogToConsole and the destructor
    // both rely on that.
    if (wexLogLevel_ != 0) {
        // Both callbacks run on the queue's own thread and send through the client, which
        // therefore has to exist before the queue and outlast its thread.
        consoleLines_ = std::make_unique<ConsoleLineQueue>(
            [this](const std::string& line) { SendConsoleLine(line.c_str()); },
            [this](uint64_t dropped) {
                char text[128];
                std::snprintf(text, sizeof(text),
                              "Dropped %llu console lines: the local service did not take them",
                              static_cast<unsigned long long>(dropped));
                PrintToStderr("%s", text);
                // Sent directly and not pushed: this already runs on the queue's thread, and a
                // pushed notice would land behind the waiting lines or be dropped itself when the
                // queue is full.
                SendConsoleLine(text);
            });
    }
    // Not examined: when the service is not there yet, the first request connects.
    wexClient_->Connect();
    requester_ = std::make_unique<WexServiceRequester>(*wexClient_);
    // Keeps a plain pointer to the requester, so it is made after it and reset before it.
    cloudStorage_ = std::make_unique<CloudStoragePlatformWindows>(requester_.get());
}

WindowsPlatform::~WindowsPlatform() {
    // The watch's callback uses the client through a plain pointer, so the watch goes before the
    // client is closed or destroyed.
    teardownWatch_.reset();
    if (consoleLines_ != nullptr) {
        // The lines logged so far get a moment to go out; a service that does not take them
        // does not hold the teardown: closing the client ends the send that waits for it.
        consoleLines_->Stop();
        if (!consoleLines_->WaitUntilSent(kConsoleDrainMs)) wexClient_->Close();
        // The queue's thread sends through the client, so it must have ended before the client is
        // reset below.
        consoleLines_->Join();
    }
    // The client goes first: its IPC threads run the push handlers and reply callbacks, which
    // use the members below.
    wexClient_.reset();
    cloudStorage_.reset();
    requester_.reset();
    std::lock_guard<std::mutex> lock(launchDetailsLock_);
    // Ends the life of all launch details handed out by GetLaunchDetails, both the current ones
    // and the replaced ones.
    launchDetails_.reset();
    supersededLaunchDetails_.clear();
}

Json::Value WindowsPlatform::AppIdData() const {
    // A new object for each call, so callers can add their own members to it.
    Json::Value data(Json::objectValue);
    data["app_id"] = appId_;
    return data;
}

// ---- Start-up facts ------------------------------------------------------------------------

Result<std::string> WindowsPlatform::GetAccessToken() {
    return wexClient_->SendRequestSyncString("/library/auth/get_scoped_token", AppIdData());
}

const char* WindowsPlatform::GetApiBaseUrl() {
    // The sandbox name is asked for once; callers that come meanwhile wait for that answer. A
    // failed request settles the matter too: the URL then stays at the default for the life of
    // this back end. As the text is not written again, the pointer returned stays valid that long.
    std::call_once(apiBaseUrlOnce_, [this] {
        std::string prefix;
        std::string domain;
        SplitDefaultApiBaseUrl(prefix, domain);
        Result<std::string> sandbox =
            wexClient_->SendRequestSyncString("/sandbox/get", Json::Value(Json::objectValue));
        std::string name;
        if (sandbox.ok()) {
            name = *sandbox.value;
            if (!IsHostLabelText(name)) {
                PrintToStderr("Ignoring a sandbox name that is not a host label");
                name.clear();
            }
        }
        apiBaseUrl_ = prefix + name + domain;
    });
    return apiBaseUrl_.c_str();
}

QVN::ZVNS::Credentials WindowsPlatform::GetZvnsCredentials() {
    // Each failure below ends in Credentials::None() after a printed line, so the caller sees no
    // difference between a service that did not answer and a reply that does not read.
    Result<Json::Value> reply =
        wexClient_->SendRequestSync("/library/get_zvns_credentials", AppIdData());
    if (!reply.ok()) {
        PrintToStderr("Failed to fetch ZVNS credentials from WEX: %s",
                      reply.error->message.c_str());
        return QVN::ZVNS::Credentials::None();
    }
    const Json::Value& key = Member(*reply.value, "connection_key");
    const Json::Value& secret = Member(*reply.value, "connection_secret");
    const Json::Value& device = Member(*reply.value, "device_id");
    int64_t connectionKey = 0;
    // All three members must be JSON strings. The key is decimal text, so "42" gives 42, while the
    // JSON number 42 is refused.
    if (!key.isString() || !secret.isString() || !device.isString() ||
        !ParseConnectionKey(key.asString(), connectionKey)) {
        // Says only that the shape is wrong and leaves out what was received, since the reply may
        // hold the secret.
        PrintToStderr("ZVNS credentials not set or invalid format");
        return QVN::ZVNS::Credentials::None();
    }
    return QVN::ZVNS::Credentials(connectionKey, secret.asString(), device.asString());
}

Result<std::string> WindowsPlatform::GetLanguageTag() {
    Result<Json::Value> reply = wexClient_->SendRequestSync("/localization/get_language_tag",
                                                            Json::Value(Json::objectValue));
    // Keeps the service's own error and only changes the type of the Result around it; the local
    // error below is for a reply that came but has no usable tag.
    if (!reply.ok()) return Result<std::string>::FromError(std::move(reply));
    const Json::Value& tag = Member(*reply.value, "languageTag");
    if (!tag.isString()) {
        return Result<std::string>(WexError("Invalid return value for get_language_tag"));
    }
    return Result<std::string>(tag.asString());
}

void WindowsPlatform::SetZvnsCredentials(QVN::ZVNS::Credentials credentials) {
    Json::Value data = AppIdData();
    // Sent as decimal text, the form GetZvnsCredentials requires when it reads the key back.
    data["connection_key"] = ToString(static_cast<int64_t>(credentials.connectionKey));
    data["connection_secret"] = credentials.connectionSecret;
    data["device_id"] = credentials.deviceId;
    // The outcome does not reach the caller; a failure is only printed. The callback captures
    // nothing, so it does not matter what has happened to the caller by then.
    wexClient_->SendRequest("/library/set_zvns_credentials", data, [](Result<Json::Value> reply) {
        if (!reply.ok()) {
            PrintToStderr("Failed to set ZVNS credentials: %s", reply.error->message.c_str());
        }
    });
}

const char* WindowsPlatform::GetPackageName() {
    return QVN_SETTING_PACKAGE_NAME;
}

std::string WindowsPlatform::GetUserAgent() {
    return userAgent_;
}

const char* WindowsPlatform::GetUserID() {
    // Asked before the lock is taken, so a slow service does not keep the lock busy.
    Result<std::string> reply =
        wexClient_->SendRequestSyncString("/library/auth/get_app_viewer_id", AppIdData());
    if (!reply.ok()) {
        PrintToStderr("GetUserID failed: %s", reply.error->message.c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(userIdLock_);
    userId_ = *reply.value;
    // Points into the member, which the next successful call overwrites. Callers should parse or
    // copy the text at once, as the start-up does.
    return userId_.c_str();
}

// Null until a launch details push for this application has been read. The object stays owned
// here, and a later push sets it aside without freeing it, so the pointer lasts as long as the
// back end.
LaunchDetails* WindowsPlatform::GetLaunchDetails() {
    std::lock_guard<std::mutex> lock(launchDetailsLock_);
    return launchDetails_.get();
}

// Waits for the service's answer although it is thrown away, so the calling thread can be held up
// here.
void WindowsPlatform::RequestAudioSettings() {
    // The settings arrive as the push AUDIO_SETTINGS; the answer itself says nothing.
    (void)wexClient_->SendRequestSyncString("/hardware/request_audio_settings", AppIdData());
}

bool WindowsPlatform::GetVGValue(const std::string& featureName) {
    Json::Value data(Json::objectValue);
    data["projects"] = Json::Value(Json::arrayValue);
    // The service takes a list of names; this asks for one, as in {"projects":["x"]}.
    data["projects"].append(featureName);
    Result<Json::Value> reply = wexClient_->SendRequestSync("/features/check", data);
    if (!reply.ok()) {
        // Every failure reads as "feature off", so a caller cannot tell an unreachable service
        // from a feature that does not pass.
        PrintToStderr("%s: %s", kVgValueError, reply.error->message.c_str());
        return false;
    }
    const Json::Value& projects = Member(*reply.value, "projects");
    if (!projects.isArray()) {
        PrintToStderr("%s: incorrect payload type", kVgValueError);
        return false;
    }
    // One name was asked for, so only the first entry matters. An empty list gives the null value,
    // which has no members and ends as false.
    const Json::Value& first = projects.empty() ? Json::Value::nullSingleton() : projects[0u];
    // The comparison is on text, so the boolean true and the string "true" both pass, while the
    // number 1 reads as "1" and does not.
    return MemberText(first, "isPassing") == "true";
}

bool WindowsPlatform::IsPartyChatSupported() {
    return false;
}

bool WindowsPlatform::GetInitialAudioFlag() {
    return false;
}

// Must run after the Context is initialized: the handlers drop room updates and audio settings
// that come earlier. The first two requests take their replies in callbacks, while the last one
// waits for its answer.
void WindowsPlatform::OnContextInitialized(Context* /*context*/) {
    // An invitation accepted before the application started, then the launch details (they
    // arrive as a push), then the audio settings (also a push).
    requestWexRoomUpdate(true);
    requestWexLaunchDetailsUpdate();
    RequestAudioSettings();
}

void WindowsPlatform::requestWexLaunchDetailsUpdate() {
    wexClient_->SendRequest(
        "/life_cycle/request_launch_details_update", AppIdData(), [](Result<Json::Value> reply) {
            if (!reply.ok()) {
                PrintToStderr("requestWexLaunchDetailsUpdate response error: %s",
                              reply.error->message.c_str());
            }
        });
}

// ---- Reply routines ------------------------------------------------------------------------

void WindowsPlatform::SendWexRequestToHandler(const std::string& requestName,
                                              const Json::Value& requestData, Reply reply,
                                              QueueAsyncResponseHandlerPtr handler) {
    // Waits for the service on the calling thread, so the handler has been called by the time this
    // returns. Without a handler the request is still sent and only its answer is dropped.
    Result<Json::Value> answer = wexClient_->SendRequestSync(requestName, requestData);
    if (handler == nullptr) return;
    if (!answer.ok()) {
        handler->OnError(*answer.error);
        return;
    }
    const Json::Value& payload = *answer.value;
    // The cases differ in what the handler is given. For {"value":"a"}, ValueText hands over a
    // bare a, while ValueJson hands over the quoted "a" and a line feed. A missing member is not
    // an error: Data and ValueJson then give JSON null and ValueText the empty text.
    switch (reply) {
        case Reply::Data:
            handler->OnSuccess(FastText(Member(payload, "data")));
            break;
        case Reply::Payload:
            handler->OnSuccess(FastText(payload));
            break;
        case Reply::ValueText:
            handler->OnSuccess(MemberText(payload, "value"));
            break;
        case Reply::ValueJson:
            handler->OnSuccess(FastText(Member(payload, "value")));
            break;
        case Reply::Empty:
            handler->OnSuccess(std::string());
            break;
    }
}

void WindowsPlatform::SendGenericRequestToHandler(const char* type, const Json::Value& data,
                                                  const char* target,
                                                  QueueAsyncResponseHandlerPtr handler) {
    // Replies to generic requests are read from their "data" member, whatever the action was.
    SendWexRequestToHandler("/platform_plugin/generic_request",
                            MakeGenericRequestBody(type, data, target), Reply::Data,
                            std::move(handler));
}

// ---- System flows --------------------------------------------------------------------------

void WindowsPlatform::LaunchCheckoutFlow(const char* sku, QueueAsyncResponseHandlerPtr handler) {
    Json::Value inner = AppIdData();
    // A null sku is sent as the empty text; no check is made on this side.
    inner["sku"] = TextOrEmpty(sku);
    SendWexRequestToHandler("/life_cycle/iap/start", FlowData(std::move(inner)), Reply::Data,
                            std::move(handler));
}

void WindowsPlatform::LaunchInvitableUserFlow(qvnID roomID, QueueAsyncResponseHandlerPtr handler) {
    Json::Value inner = AppIdData();
    // A JSON number here, whereas the user ids of the block, unblock and report flows go out as
    // text.
    inner["room_id"] = Json::Value(static_cast<Json::UInt64>(roomID));
    SendWexRequestToHandler("/life_cycle/invitable_users/start", FlowData(std::move(inner)),
                            Reply::Empty, std::move(handler));
}

void WindowsPlatform::LaunchProfile(qvnID /*userID*/, QueueAsyncResponseHandlerPtr handler) {
    // Nothing is sent, and the handler is released with neither OnSuccess nor OnError called. The
    // other methods that consist of this one line behave the same way.
    handler.reset();
}

void WindowsPlatform::LaunchBlockFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) {
    // This request and its unblock counterpart carry no app_id; the other flows started through
    // FlowData do.
    Json::Value inner(Json::objectValue);
    inner["blockee_id"] = IdText(userID);
    inner["source"] = kSdkDeeplink;
    SendWexRequestToHandler("/life_cycle/block/start", FlowData(std::move(inner)), Reply::Data,
                            std::move(handler));
}

void WindowsPlatform::LaunchUnblockFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) {
    Json::Value inner(Json::objectValue);
    inner["unblockee_id"] = IdText(userID);
    inner["source"] = kSdkDeeplink;
    SendWexRequestToHandler("/life_cycle/unblock/start", FlowData(std::move(inner)), Reply::Data,
                            std::move(handler));
}

void WindowsPlatform::LaunchReportFlow(qvnID userID, const qvnAbuseReportOptions* options,
                                       QueueAsyncResponseHandlerPtr handler) {
    // Stands in for a null options pointer, so the defaults come from the options type itself and
    // are not repeated here.
    const qvnAbuseReportOptions defaults;
    const qvnAbuseReportOptions& chosen = options != nullptr ? *options : defaults;
    Json::Value data = AppIdData();
    data["source"] = kSdkDeeplink;
    data["user_id"] = IdText(userID);
    data["abuse_report_type"] = qvnAbuseReportType_ToString(chosen.reportType);
    data["prevent_people_chooser"] = chosen.preventPeopleChooser;
    SendGenericRequestToHandler("launch_developer_report_flow", data, kTargetVell,
                                std::move(handler));
}

void WindowsPlatform::StartRecordingForReportFlow(QueueAsyncResponseHandlerPtr handler) {
    Json::Value data(Json::objectValue);
    data["video_type"] = "abuse_report_video";
    // Recording requests name kTargetRuntime as their target, while the report and friend request
    // flows name kTargetVell. A new generic request has to pick the one that carries out its
    // action.
    SendGenericRequestToHandler("start_recording", data, kTargetRuntime, std::move(handler));
}

void WindowsPlatform::CancelRecordingForReportFlow(const char* recordingUUID,
                                                   QueueAsyncResponseHandlerPtr handler) {
    Json::Value data(Json::objectValue);
    data["recording_uuid"] = TextOrEmpty(recordingUUID);
    SendGenericRequestToHandler("cancel_recording", data, kTargetRuntime, std::move(handler));
}

void WindowsPlatform::StopRecordingAndLaunchReportFlow(qvnID userID, const char* recordingUUID,
                                                       bool preventPeopleChooser,
                                                       QueueAsyncResponseHandlerPtr handler) {
    const std::string uuid = TextOrEmpty(recordingUUID);
    // Without a recording id there is nothing to stop. The report flow still starts, with an empty
    // recording_uuid.
    if (!uuid.empty()) {
        Json::Value stop(Json::objectValue);
        stop["recording_uuid"] = uuid;
        // Waits for the answer, so the recording has been dealt with before the report flow is
        // asked for. A failure is printed and goes no further: the handler only hears how the
        // report flow went.
        Result<Json::Value> stopped = wexClient_->SendRequestSync(
            "/platform_plugin/generic_request",
            MakeGenericRequestBody("stop_recording", stop, kTargetRuntime));
        if (!stopped.ok()) {
            PrintToStderr("stop_recording failed for uuid=%s, continuing with report flow: %s",
                          uuid.c_str(), stopped.error->message.c_str());
        }
    }
    Json::Value data = AppIdData();
    data["recording_uuid"] = uuid;
    data["source"] = kSdkDeeplink;
    data["user_id"] = IdText(userID);
    data["prevent_people_chooser"] = preventPeopleChooser;
    // Fixed here and not sent by LaunchReportFlow, which in turn sends an abuse_report_type that
    // this request leaves out.
    data["prevent_recording"] = true;
    SendGenericRequestToHandler("launch_developer_report_flow", data, kTargetVell,
                                std::move(handler));
}

void WindowsPlatform::LaunchFriendRequestFlow(qvnID userID, QueueAsyncResponseHandlerPtr handler) {
    Json::Value data(Json::objectValue);
    data["source"] = kSdkDeeplink;
    data["user_id"] = IdText(userID);
    SendGenericRequestToHandler("launch_developer_friend_request_flow", data, kTargetVell,
                                std::move(handler));
}

// ---- Livestreaming and media sharing: dropped ----------------------------------------------

void WindowsPlatform::GetLivestreamingStatus(QueueAsyncResponseHandlerPtr handler) {
    // From here to the end of this section nothing reaches the service: a call only lets go of its
    // handler.
    handler.reset();
}
void WindowsPlatform::IsLivestreamingAllowedForApplication(const char*,
                                                           QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::StartLivestreaming(qvnLivestreamingAudience, qvnLivestreamingMicrophoneStatus,
                                         QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::StopLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::StartPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::StopPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus,
                                                   QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::UpdateLivestreamingCommentsVisibility(bool,
                                                            QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::ResumeLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::PauseLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::ShareMediaToZentrova(const char*, const char*, qvnMediaContentType,
                                           qvnRequest, QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}
void WindowsPlatform::NotifyLiveVideoStream(const char*, uint64_t, bool) {}

// ---- Users, applications and sessions ------------------------------------------------------

Result<std::string> WindowsPlatform::GetLoggedInUser() {
    // Two requests make up the answer: this one for the alias and the picture, a second one for
    // the id. When either fails the whole call fails, and no partial user is returned.
    Result<Json::Value> profile =
        wexClient_->SendRequestSync("/profile/fetch_profile", Json::Value(Json::objectValue));
    if (!profile.ok()) return Result<std::string>::FromError(std::move(profile));
    const Json::Value& record = Member(*profile.value, "profile");
    if (!record.isObject()) return Result<std::string>(WexError("Malformed Wex Response"));
    Result<std::string> viewer =
        wexClient_->SendRequestSyncString("/library/auth/get_app_viewer_id", AppIdData());
    if (!viewer.ok()) return viewer;
    Json::Value user(Json::objectValue);
    // The id comes from the viewer request, the same one GetUserID makes, and not from the profile
    // record.
    user["id"] = *viewer.value;
    // Members that are not strings are left out and not sent as null. With an alias "a", no
    // picture and the id "5" the text is {"alias":"a","id":"5"} and a line feed.
    if (record["alias"].isString()) user["alias"] = record["alias"];
    if (record["profileUrl"].isString()) user["profile_url"] = record["profileUrl"];
    return Result<std::string>(FastText(user));
}

Result<std::string> WindowsPlatform::GetLinkedAccounts(const qvnUserOptions* options) {
    // True only when the caller names this provider in the options. Null options, or a list
    // without it, are answered below without asking the service.
    const bool wantsZentrova =
        options != nullptr &&
        std::find(options->serviceProviders.begin(), options->serviceProviders.end(),
                  qvnServiceProvider_Zentrova) != options->serviceProviders.end();
    if (!wantsZentrova) return Result<std::string>(std::string("[]\n"));
    Result<Json::Value> reply =
        wexClient_->SendRequestSync("/accounts/linked_accounts", Json::Value(Json::objectValue));
    // Only the message of the service's error is kept; the code becomes that of a local failure.
    if (!reply.ok()) return Result<std::string>(WexError(reply.error->message.c_str()));
    // One account: the user's own on the platform, with the token the service gave for it.
    Json::Value account(Json::objectValue);
    account["service_provider"] = qvnServiceProvider_ToString(qvnServiceProvider_Zentrova);
    // Missing members become empty text and do not fail the call, so an account entry is returned
    // for every successful reply.
    account["user_id"] = MemberText(*reply.value, "zentrova_id");
    account["access_token"] = MemberText(*reply.value, "access_token");
    Json::Value out(Json::objectValue);
    out["data"] = Json::Value(Json::arrayValue);
    out["data"].append(account);
    return Result<std::string>(FastText(out));
}

Result<std::string> WindowsPlatform::GetApplicationVersion() {
    Result<Json::Value> reply =
        wexClient_->SendRequestSync("/library/get_app_versions", Json::Value(Json::objectValue));
    if (!reply.ok()) return Result<std::string>::FromError(std::move(reply));
    return Result<std::string>(FastText(*reply.value));
}

int32_t WindowsPlatform::GetApplicationVersionCode() {
    Result<Json::Value> reply =
        wexClient_->SendRequestSync("/library/get_app_versions", Json::Value(Json::objectValue));
    // 0 stands for a failed request as well as for a reply that does not read; the reason is not
    // passed on.
    if (!reply.ok()) return 0;
    ApplicationVersion version;
    if (!version.deserialize(*reply.value)) return 0;
    return version.current_version_code_;
}

Result<std::string> WindowsPlatform::GetInstalledApplications() {
    return Result<std::string>(NotSupportedError());
}

Result<std::string> WindowsPlatform::GetViewerPurchasesDurableCache() {
    return Result<std::string>(NotSupportedError());
}

Result<std::string> WindowsPlatform::GetSessionKey() {
    return wexClient_->SendRequestSyncString("/life_cycle/get_session_key", AppIdData());
}

Result<std::string> WindowsPlatform::RegisterSessionKey(const char* key) {
    Json::Value data = AppIdData();
    data["key"] = TextOrEmpty(key);
    return wexClient_->SendRequestSyncString("/life_cycle/register_by_session_key", data);
}

Result<Json::Value> WindowsPlatform::GetRegisteredPids() {
    return wexClient_->SendRequestSync("/life_cycle/get_session_pids", AppIdData());
}

CloudStoragePlatformIntegration* WindowsPlatform::GetCloudStoragePlatform() {
    // Remains owned by the back end and ends with it, so the pointer must not be kept longer or
    // deleted.
    return cloudStorage_.get();
}

void WindowsPlatform::GetCloudStorage2UserDirectoryPath(QueueAsyncResponseHandlerPtr handler) {
    // ValueText hands the path over as it is, without JSON quotes and without a line feed.
    SendWexRequestToHandler("/platform_plugin/cloud_storage2/get_user_path",
                            Json::Value(Json::objectValue), Reply::ValueText, std::move(handler));
}

// ---- System VoIP and party voice -----------------------------------------------------------

Result<bool> WindowsPlatform::SetSystemVoip(const char* requestName, const Json::Value& requestData,
                                            const char* tag) {
    // Common body of the three setters below, which differ in the request name and in the one
    // member they send. It waits for the service, and the setter succeeds only when the reply
    // carries a state that reads.
    Result<Json::Value> reply = wexClient_->SendRequestSync(requestName, requestData);
    if (!reply.ok()) return Result<bool>::FromError(std::move(reply));
    // The state travels as JSON text inside a string; anything else is a reply of the wrong
    // shape and answers like a state that does not read.
    const Json::Value& text = Member(*reply.value, "system_voip_state");
    // The string test comes first because asCString is only allowed on strings; other types take
    // the same path as text that does not parse.
    std::unique_ptr<SystemVoipState> state =
        text.isString() ? DeserializeObject<SystemVoipState>(tag, text.asCString(), nullptr)
                        : nullptr;
    if (state == nullptr) {
        return Result<bool>(WexError("Result SystemVoipState failed to deserialize"));
    }
    // Applies the state from the reply at once, without waiting for the SYSTEM_VOIP_STATE push.
    // Context::Get throws when the Context is not initialized, so the setters are for calls made
    // after start-up; the push handler, which can run earlier, uses ReadyContext instead.
    Context::Get()->GetNetworkingVoip()->OnSystemVoipStateChanged(*state);
    return Result<bool>(true);
}

Result<bool> WindowsPlatform::SetSystemVoipPassthrough(bool passthrough) {
    Json::Value data(Json::objectValue);
    data["passthrough"] = passthrough;
    return SetSystemVoip("/platform_plugin/system_voip/set_passthrough", data,
                         "QVN::Platform::WindowsPlatform::SetSystemVoipPassthrough");
}

Result<bool> WindowsPlatform::SetSystemVoipMicrophoneMuted(qvnVoipMuteState state) {
    Json::Value data(Json::objectValue);
    // The enum travels by its name and not by its number, so the sender and the service need not
    // agree on numeric values.
    data["microphone_muted"] = qvnVoipMuteState_ToString(state);
    return SetSystemVoip("/platform_plugin/system_voip/set_microphone_muted", data,
                         "QVN::Platform::WindowsPlatform::SetSystemVoipMicrophoneMuted");
}

Result<bool> WindowsPlatform::SetSystemVoipSuppressed(bool suppressed) {
    Json::Value data(Json::objectValue);
    data["suppressed"] = suppressed;
    return SetSystemVoip("/platform_plugin/system_voip/set_suppressed", data,
                         "QVN::Platform::WindowsPlatform::SetSystemVoipSuppressed");
}

Result<bool> WindowsPlatform::GetSystemVoipData(bool /*includePcm*/) {
    return Result<bool>(NotSupportedError());
}

Result<qvnSystemVoipStatus> WindowsPlatform::GetSystemVoipStatus() {
    Result<Json::Value> reply = wexClient_->SendRequestSync(
        "/platform_plugin/system_voip/get_status", Json::Value(Json::objectValue));
    if (!reply.ok()) return Result<qvnSystemVoipStatus>::FromError(std::move(reply));
    // A reply without a status is not treated as an error; the empty text goes to the conversion,
    // which picks the value.
    const std::string status = MemberText(*reply.value, "status");
    return Result<qvnSystemVoipStatus>(qvnSystemVoipStatus_FromString(status.c_str()));
}

Result<bool> WindowsPlatform::StartPartyVoip(qvnID partyID) {
    Json::Value data(Json::objectValue);
    data["party_id"] = Json::Value(static_cast<Json::UInt64>(partyID));
    Result<Json::Value> reply =
        wexClient_->SendRequestSync("/platform_plugin/party/start_chat", data);
    // The contents of the reply are not looked at: any answer that is not an error counts as
    // started. StopPartyVoip works the same way.
    if (!reply.ok()) return Result<bool>::FromError(std::move(reply));
    return Result<bool>(true);
}

Result<bool> WindowsPlatform::StopPartyVoip() {
    Result<Json::Value> reply = wexClient_->SendRequestSync("/platform_plugin/party/stop_chat",
                                                            Json::Value(Json::objectValue));
    if (!reply.ok()) return Result<bool>::FromError(std::move(reply));
    return Result<bool>(true);
}

uint64_t WindowsPlatform::GetMicrophonePCMShared(void*, size_t, size_t) {
    return 0;
}

void WindowsPlatform::StopMicrophoneShared(int32_t) {}

// ---- Logging -------------------------------------------------------------------------------

void WindowsPlatform::SendLogEvent(const char* eventName, const char* eventType,
                                   const qvnLogItem* items, uint64_t count, int32_t flags) {
    // A null array is refused even when the count is 0, so a caller without items still has to
    // pass a valid pointer.
    if (items == nullptr) {
        PrintToStderr("Trying to log an event with a null value array");
        return;
    }
    Json::Value event(Json::objectValue);
    for (uint64_t i = 0; i < count; ++i) {
        // Items without a name are passed over and do not stop the rest. A null value becomes the
        // empty text, and when a key comes twice the later item wins.
        if (items[i].key == nullptr || items[i].key[0] == '\0') continue;
        const std::string key = items[i].key;
        const std::string value = TextOrEmpty(items[i].value);
        // Events leave the process: no secret goes in the clear.
        event[key] = IsSecretName(key) ? std::string(kMaskedSecret) : MaskSecretsInJson(value);
    }
    // An item named event_type takes precedence over the parameter. The members set after this are
    // the other way round: they overwrite items of the same name, so an item cannot change the
    // application id, the event's name or its level.
    if (!event.isMember("event_type")) event["event_type"] = TextOrEmpty(eventType);
    event["source_app_id"] = appId_;
    event["name"] = TextOrEmpty(eventName);
    event["log_channel"] = "QuivenApps";
    // Bit 0 turns the console on, and a clear bit 1 keeps the event to the console. So 1 gives
    // true and true, 2 gives false and false, and 3 gives true for log_to_console and false for
    // console_only.
    event["log_to_console"] = (flags & 1) != 0;
    event["console_only"] = (flags & 2) == 0;
    event["log_level"] = "Info";
    // A failure is printed and not logged as another event, so a service that refuses events does
    // not cause more of them.
    wexClient_->SendRequest("/logging/logevent", event, [](Result<Json::Value> reply) {
        if (!reply.ok()) {
            PrintToStderr("Failed to send log event: %s", reply.error->message.c_str());
        }
    });
}

void WindowsPlatform::LogToConsole(const char* line) {
    // No queue exists at level 0, so the line goes to the diagnostic sink instead. Only past this
    // return may consoleLines_ be used.
    if (wexLogLevel_ == 0) {
        PrintToStderr("%s", line != nullptr ? line : "");
        return;
    }
    // Never waits for the service: the line is queued (or dropped and counted when the queue is
    // full).
    consoleLines_->Push(line != nullptr ? std::string(line) : std::string());
}

void WindowsPlatform::SendConsoleLine(const char* line) {
    // Holds plain pointers to the text, which is enough because SendLogEvent copies key and value
    // into its own JSON before it sends.
    const qvnLogItem message{"message", line};
    // The console level serves directly as the flags. It is 1 to 3 here, since level 0 makes no
    // queue and so does not come this way.
    SendLogEvent("quiven_platform_event", "wex_console", &message, 1, wexLogLevel_);
}

void WindowsPlatform::LogPlatformEvent(const char* eventType, const qvnLogItem* items,
                                       uint64_t count) {
    // Flags 2: the event is not shown on the console and is not limited to it.
    SendLogEvent("quiven_platform_event", eventType, items, count, 2);
}

void WindowsPlatform::LogAppEvent(const char* eventName, const qvnLogItem* items, uint64_t count) {
    // The caller's event name goes out as the event type, while the event's own name is fixed, so
    // application events are told apart by event_type.
    SendLogEvent("quiven_app_event", eventName, items, count, 2);
}

// ---- Language packs, asset files, colocation, other applications ---------------------------

namespace {

// Shared by the requests that name an asset file by its id; the id goes in as text.
Json::Value AssetIdData(qvnID assetID) {
    Json::Value data(Json::objectValue);
    data["asset_id"] = IdText(assetID);
    return data;
}

Json::Value AssetNameData(const char* name) {
    Json::Value data(Json::objectValue);
    data["asset_filename"] = TextOrEmpty(name);
    return data;
}

}  // namespace

void WindowsPlatform::GetCurrentLanguagePack(QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/language_packs/get_current", Json::Value(Json::objectValue),
                            Reply::Data, std::move(handler));
}

void WindowsPlatform::SetCurrentLanguagePack(const char* tag,
                                             QueueAsyncResponseHandlerPtr handler) {
    Json::Value data(Json::objectValue);
    data["tag"] = TextOrEmpty(tag);
    SendWexRequestToHandler("/language_packs/set_current", data, Reply::Data, std::move(handler));
}

void WindowsPlatform::DownloadAssetFile(qvnID, QueueAsyncResponseHandlerPtr handler) {
    // The four forms that take an id without ById in their name do nothing but release the
    // handler. The ById and ByName forms are the ones that reach the service.
    handler.reset();
}

void WindowsPlatform::DownloadAssetFileById(qvnID assetFileID,
                                            QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/download_by_id", AssetIdData(assetFileID), Reply::Data,
                            std::move(handler));
}

void WindowsPlatform::CancelAssetFileDownload(qvnID, QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

void WindowsPlatform::CancelAssetFileDownloadById(qvnID assetFileID,
                                                  QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/download_cancel_by_id", AssetIdData(assetFileID),
                            Reply::Data, std::move(handler));
}

void WindowsPlatform::DeleteAssetFile(qvnID, QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

void WindowsPlatform::DeleteAssetFileById(qvnID assetFileID, QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/delete_by_id", AssetIdData(assetFileID), Reply::Data,
                            std::move(handler));
}

void WindowsPlatform::GetAssetFileStatus(qvnID, QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

void WindowsPlatform::GetAssetFileStatusById(qvnID assetFileID,
                                             QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/status_by_id", AssetIdData(assetFileID), Reply::Data,
                            std::move(handler));
}

void WindowsPlatform::DownloadAssetFileByName(const char* assetFileName,
                                              QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/download_by_name", AssetNameData(assetFileName),
                            Reply::Data, std::move(handler));
}

void WindowsPlatform::CancelAssetFileDownloadByName(const char* assetFileName,
                                                    QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/download_cancel_by_name", AssetNameData(assetFileName),
                            Reply::Data, std::move(handler));
}

void WindowsPlatform::DeleteAssetFileByName(const char* assetFileName,
                                            QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/delete_by_name", AssetNameData(assetFileName),
                            Reply::Data, std::move(handler));
}

void WindowsPlatform::GetCurrentMapUuid(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

void WindowsPlatform::ShareMap(const char*, QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

void WindowsPlatform::RequestMap(const char*, QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

void WindowsPlatform::GetAssetFileStatusByName(const char* assetFileName,
                                               QueueAsyncResponseHandlerPtr handler) {
    SendWexRequestToHandler("/asset_files/status_by_name", AssetNameData(assetFileName),
                            Reply::Data, std::move(handler));
}

void WindowsPlatform::ListAssetFiles(QueueAsyncResponseHandlerPtr handler) {
    // Hands over the entire reply, unlike the other asset file requests, which hand over only its
    // "data" member.
    SendWexRequestToHandler("/asset_files/list", Json::Value(Json::objectValue), Reply::Payload,
                            std::move(handler));
}

void WindowsPlatform::LaunchOtherApp(qvnID appID, const qvnApplicationOptions* options,
                                     QueueAsyncResponseHandlerPtr handler) {
    Json::Value data(Json::objectValue);
    data["application_id"] = Json::Value(static_cast<Json::UInt64>(appID));
    // The member is sent even without options, then as the empty text, so the request has the same
    // shape in both cases.
    data["deeplink_message"] = options != nullptr ? options->deeplinkMessage : std::string();
    // ValueJson keeps the value in its JSON form, so a text result arrives in quotes and with a
    // line feed.
    SendWexRequestToHandler("/rooms/deeplink_into_other_app", data, Reply::ValueJson,
                            std::move(handler));
}

bool WindowsPlatform::IsWebRtcLoggingEnabled() {
    uint32_t value = 0;
    // Off unless the setting is there, reads as a number and is not 0. The console level differs:
    // a missing setting switches that one on, at level 1.
    return ReadSettingDword(kWebrtcLoggingValue, value, &PrintLine) && value != 0;
}

void WindowsPlatform::SetRichPresence(std::string richPresenceJson,
                                      QueueAsyncResponseHandlerPtr handler) {
    Json::Value data = AppIdData();
    // The presence JSON is sent as a string inside the request and is not parsed here, so
    // malformed text is passed on unchanged.
    data["rich_presence_json"] = richPresenceJson;
    SendWexRequestToHandler("/heartbeat/set_rich_presence", data, Reply::ValueText,
                            std::move(handler));
}

// ---- Pushes --------------------------------------------------------------------------------

bool WindowsPlatform::HandleRoomUpdate(const Json::Value& payload) {
    // The push names the application it is meant for, and those for others are ignored. False also
    // has an effect in the push handler: the service is then not asked to clear the invitation.
    if (MemberText(payload, "appId") != appId_) return false;
    ContextHold context = ReadyContext();
    // An invitation that arrives before the Context is ready is thus left with the service, where
    // the request made by OnContextInitialized can still pick it up.
    if (!context) return false;
    context->PostMessageFromJson(qvnMessage_Notification_Room_InviteAccepted,
                                 MemberText(payload, "roomId"));
    return true;
}

void WindowsPlatform::requestWexRoomUpdate(bool handleReply) {
    // Asking also clears the room id on the service's side. With handleReply false the request is
    // made for that effect alone and the id in the reply is ignored. The callback uses this
    // object, which holds because the destructor drops the client before the other members.
    wexClient_->SendRequest("/rooms/get_and_clear_room_id", Json::Value(Json::objectValue),
                            [this, handleReply](Result<Json::Value> reply) {
                                if (!reply.ok()) {
                                    PrintToStderr("requestWexRoomUpdate response error: %s",
                                                  reply.error->message.c_str());
                                    return;
                                }
                                if (handleReply) HandleRoomUpdate(*reply.value);
                            });
}

void WindowsPlatform::HandleLaunchDetailsUpdate(const Json::Value& payload) {
    if (MemberText(payload, "appId") != appId_) return;
    auto details = std::make_unique<LaunchDetails>();
    // Read into a new object before the lock is taken, so details that do not read leave the
    // current ones untouched.
    if (!details->deserialize(Member(payload, "launch_details"))) {
        Log(__FILE__, "Result LaunchDetails failed to deserialize");
        return;
    }
    // Read out now because details is moved into the member below and is null afterwards.
    const qvnLaunchType type = details->launch_type_;
    {
        // Covers the exchange only. It is released before the message is posted, so whoever
        // receives that message can call GetLaunchDetails, which takes the same lock.
        std::lock_guard<std::mutex> lock(launchDetailsLock_);
        // Handles the host read earlier stay valid until the back end goes.
        if (launchDetails_ != nullptr)
            supersededLaunchDetails_.push_back(std::move(launchDetails_));
        launchDetails_ = std::move(details);
    }
    // Posted after the exchange, so a host that reacts to the message finds the new details.
    // Without a ready Context the message is left out, but the details stay available.
    if (ContextHold context = ReadyContext()) {
        context->PostMessageFromJson(
            qvnMessage_Notification_ApplicationLifecycle_LaunchIntentChanged,
            qvnLaunchType_ToString(type));
    }
}

void WindowsPlatform::HandleAudioSettingsUpdate(const Json::Value& payload) {
    // This runs on a thread of the client, so an exception from reading the payload or from the
    // audio calls is caught here and only logged.
    try {
        const Json::Value& value = Member(payload, "value");
        auto deviceOf = [&value](const char* which) {
            const Json::Value& device = Member(value, which);
            const Json::Value& useDefault = Member(device, "useDefaultDevice");
            // The convertibility test comes first because asBool throws on text and objects. A
            // missing useDefaultDevice is null, which converts to false, so the deviceId is used.
            // When the flag is true the device is the empty text:
            // {"useDefaultDevice":true,"deviceId":"x"} gives no id.
            return useDefault.isConvertibleTo(Json::booleanValue) && useDefault.asBool()
                       ? std::string()
                       : MemberText(device, "deviceId");
        };
        const std::string input = deviceOf("input");
        const std::string output = deviceOf("output");
        // Must stay in scope to the end of the block: the networking and voice pointers below
        // belong to the Context it holds.
        ContextHold context = ReadyContext();
        NetworkTransport* networking = context ? context->GetNetworking() : nullptr;
        VoipInterface* voip = networking != nullptr ? networking->GetVoip() : nullptr;
        // Tested before either setting is made, so the preferred microphone is not changed when
        // there is no voice object to be given the same devices.
        if (voip == nullptr) return;
        SetPreferredMicrophoneDeviceId(input);
        voip->SetAudioDevices(input, output);
    } catch (const std::exception&) {
        Log(__FILE__, "Wex audio settings update happened before context initialized");
    }
}

void WindowsPlatform::handleWexSystemVoipStateUpdate(const Json::Value& payload) {
    const Json::Value& text = Member(payload, "system_voip_state");
    // As in SetSystemVoip, the state is JSON text inside a string, so the type is tested before
    // the text is parsed.
    std::unique_ptr<SystemVoipState> state =
        text.isString() ? DeserializeObject<SystemVoipState>(
                              "QVN::Platform::WindowsPlatform::handleWexSystemVoipStateUpdate",
                              text.asCString(), nullptr)
                        : nullptr;
    if (state == nullptr) {
        Log(__FILE__, "Broadcast SystemVoipState failed to deserialize");
        return;
    }
    // A state that comes too early is dropped and not kept for later; the next push or setter
    // reply brings the voice object up to date.
    ContextHold context = ReadyContext();
    if (!context) {
        Log(__FILE__,
            "handleWexSystemVoipStateUpdate called before context initialized. Voip state may be "
            "out-of-date.");
        return;
    }
    NetworkTransport* networking = context->GetNetworking();
    VoipInterface* voip = networking != nullptr ? networking->GetVoip() : nullptr;
    if (voip == nullptr) return;
    voip->OnSystemVoipStateChanged(*state);
}

void WindowsPlatform::HandleAssetFileDownloadUpdate(const Json::Value& payload) {
    ContextHold context = ReadyContext();
    // Progress that arrives before the Context is ready is dropped, as there is nobody to post it
    // to yet.
    if (!context) return;
    // The message is made from JSON text, so the "data" member is written out again. A push
    // without it still posts a message, holding JSON null.
    context->PostMessageFromJson(qvnMessage_Notification_AssetFile_DownloadUpdate,
                                 StyledJson(Member(payload, "data")));
}

}  // namespace Platform
}  // namespace QVN
