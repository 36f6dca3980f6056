/*
 * Platform integration for a host without the system services: it keeps the tokens, base URL and
 * user agent it is built with and answers the Context from them, from fixed values or from the web
 * API. Construction also creates the heartbeat service, which later receives the push token and
 * the rich presence text. OnContextInitialized has to run before GetUserID has an id to give, and
 * the two share that text under a mutex. Push credentials live outside the object in a
 * process-wide table keyed by access token. Unsupported calls end in one of two ways: those taking
 * a handler drop it unanswered, those returning a Result give NotSupportedError.
 */
#include "standalone/standaloneplatform.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "http/useragentbuilder.h"
#include "qvn_Enums.h"
#include "qvn_MessageType.h"
#include "runtime/context.h"
#include "runtime/useroptions.h"
#include "standalone/standalonesettings.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

// The adjacent literals join into one comma-separated list, so the comma ending each inner line
// has to stay; without the one after presence_status the request would ask for
// "presence_statusprofile_url".
const char kStandaloneMeFields[] =
    "id,alias,presence,presence_deeplink_message,presence_destination_api_name,presence_status,"
    "profile_url,profile_url_small,current_room";

// OnContextInitialized compares the access token with this value and stores no user id on a match.
const char kMockBearerToken[] = "mock_bearer_value";

namespace {

// Reported whatever the locale of the machine is: US English, with the region override subtag also
// set to the US.
const char kLanguageTag[] = "en-US-u-rg-uszzzz";
// A complete JSON object in escaped form. Its version codes of 0 agree with
// GetApplicationVersionCode, so change both together.
const char kApplicationVersion[] =
    "{\"currentVersion\":\"\",\"currentVersionCode\":0,\"latestVersion\":\"\","
    "\"latestVersionCode\":0}";
// The answer for providers without ZENTROVA, as the web API writes an empty list.
const char kNoLinkedAccounts[] = "\n      {\"data\":[]}\n    ";
// The nesting here is the path GetLinkedAccountsFor walks through the reply, and the two leaf
// names are the members it reads. A renamed field has to change in both places, or the account
// comes out with empty texts.
const char kLinkedAccountsQuery[] =
    "query { viewer { linked_accounts_info { zentrova_account { zentrova_id, access_token } } } "
    "}";

// Push credentials by access token, for every StandalonePlatform of the process.
struct CredentialTable {
    // Held for every access to byToken, reads included, because a lookup can insert an entry.
    std::mutex mutex;
    // Platforms built with the same token share one entry, and the entry outlives them, so a later
    // platform with that token finds the credentials again.
    std::unordered_map<std::string, QVN::ZVNS::Credentials> byToken;
};

// Created on first use and never destroyed: push threads may still ask while the process ends.
CredentialTable& Credentials() {
    // The language makes the first initialization of a local static thread-safe, so two threads
    // arriving together still get one table. Holding a pointer rather than an object means no
    // destructor is registered for process exit.
    static CredentialTable* table = new CredentialTable();
    return *table;
}

// A member read as text: strings as they are, numbers and booleans in their text form, anything
// else (null, objects, arrays) as the empty text.
std::string MemberText(const Json::Value& node, const char* key) {
    // Indexing a JSON value that is neither an object nor null by name is an error in JsonCpp, so
    // other kinds are turned away first. A missing key is no problem: the const lookup yields a
    // null value, which ends as the empty text.
    if (!node.isObject()) return std::string();
    const Json::Value& member = node[key];
    if (member.isString()) return member.asString();
    // JsonCpp converts here: the number 42 becomes "42" and true becomes "true". An id therefore
    // reads the same whether the server sends it quoted or bare.
    if (member.isNumeric() || member.isBool()) return member.asString();
    return std::string();
}

// Drops a handler without answering it: no message reaches the host for that request.
void Drop(QueueAsyncResponseHandlerPtr handler) {
    handler.reset();
}

}  // namespace

// The engine name is the caller's; the constructors that take no user agent pass "Unknown". An
// application id of 0 is written like any other id.
std::string MakeStandaloneUserAgent(uint64_t applicationId, const std::string& engine) {
    UserAgentBuilder builder;
    builder.SetBase(kUserAgentBase);
    builder.SetAppId(ToString(applicationId));
    builder.SetPlatform("STANDALONE");
    builder.SetEngine(engine);
    return builder.Build();
}

// Collects the items into one JSON object and logs it as a single line. Null items are allowed
// whatever count says, and when a key occurs twice the later value replaces the earlier one.
void LogStandaloneEvent(const char* eventType, const qvnLogItem* items, uint64_t count) {
    Json::Value event(Json::objectValue);
    if (items != nullptr) {
        for (uint64_t i = 0; i < count; ++i) {
            // Building a std::string from a null pointer is undefined, so an item without a key is
            // skipped, while one without a value is kept with an empty text.
            if (items[i].key == nullptr) continue;
            const std::string key = items[i].key;
            const std::string value = items[i].value != nullptr ? items[i].value : "";
            // Events carry tokens now and then (a reply that failed to parse, for one): their
            // values stay out of the log.
            event[key] = IsSecretName(key) ? std::string(kMaskedSecret) : MaskSecretsInJson(value);
        }
    }
    // An item named event_type takes precedence over the argument. With eventType "start" and an
    // item event_type="resume", the line says "resume"; without such an item it says "start".
    if (!event.isMember("event_type")) {
        event["event_type"] = eventType != nullptr ? eventType : "";
    }
    // FastWriter puts the whole object on one line but ends it with a line feed unless told
    // otherwise, which would break the log line.
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    // The event goes in as an argument of "%s", not as the format, so percent signs in keys or
    // values are printed as they are.
    Log(__FILE__, "LogToTallyrig(): %s", writer.write(event).c_str());
}

// ---- Construction ------------------------------------------------------------------------

namespace {

// Exactly "1" turns the feature on; unset, empty, "true" or "01" all leave it off. The constructor
// stores the answer, so changing the variable later does not affect an existing platform.
bool PartyChatFromEnvironment() {
    const char* value = std::getenv("QVN_PARTY_CHAT");
    return value != nullptr && std::string(value) == "1";
}

}  // namespace

// For a start-up that knows just a user token: application id 0, an empty service token and a user
// agent built from the same 0.
StandalonePlatform::StandalonePlatform(std::string apiBaseUrl, std::string accessToken)
    : StandalonePlatform(std::move(apiBaseUrl), 0, std::move(accessToken), std::string(),
                         MakeStandaloneUserAgent(0, "Unknown")) {}

// Adds the application id and the service token; the id also goes into the user agent, so requests
// name the application.
StandalonePlatform::StandalonePlatform(std::string apiBaseUrl, uint64_t applicationId,
                                       std::string accessToken, std::string serviceAccessToken)
    : StandalonePlatform(std::move(apiBaseUrl), applicationId, std::move(accessToken),
                         std::move(serviceAccessToken),
                         MakeStandaloneUserAgent(applicationId, "Unknown")) {}

// The other constructors end here. Members are initialized in the order the header declares them,
// not the order written here, so apiBaseUrl_ and userAgent_ must be declared before heartbeat_,
// which is built from them. It takes the members because the parameters of those names have been
// moved from by then. serviceAccessToken is copied instead of moved since the heartbeat service
// needs it a second time.
StandalonePlatform::StandalonePlatform(std::string apiBaseUrl, uint64_t applicationId,
                                       std::string accessToken, std::string serviceAccessToken,
                                       std::string userAgent,
                                       std::shared_ptr<HeartbeatClock> heartbeatClock)
    : accessToken_(std::move(accessToken)),
      serviceAccessToken_(serviceAccessToken),
      apiBaseUrl_(std::move(apiBaseUrl)),
      userAgent_(std::move(userAgent)),
      heartbeat_(std::make_unique<PlatformServiceStandalone>(
          applicationId, apiBaseUrl_, userAgent_, serviceAccessToken, std::move(heartbeatClock))),
      partyChatSupported_(PartyChatFromEnvironment()) {}

// Ends the heartbeat service first, while the tokens, texts and mutex of this object still exist;
// they are destroyed after this body.
StandalonePlatform::~StandalonePlatform() {
    heartbeat_.reset();
}

// ---- Lifetime, identity and start-up ---------------------------------------------------

Result<std::string> StandalonePlatform::GetAccessToken() {
    // Hands out the stored Result as it is, so a failed one reaches the caller as a failure and
    // not as an empty token.
    return accessToken_;
}

const char* StandalonePlatform::GetApiBaseUrl() {
    // Points into the member: the caller must not free it or use it after the platform is gone.
    return apiBaseUrl_.c_str();
}

// Uses the stored token directly, not the virtual GetAccessToken, so a subclass's token does not
// choose the entry. Without a usable token the answer is None().
QVN::ZVNS::Credentials StandalonePlatform::GetZvnsCredentials() {
    if (!accessToken_.ok()) return QVN::ZVNS::Credentials::None();
    CredentialTable& table = Credentials();
    std::lock_guard<std::mutex> lock(table.mutex);
    // For a token not seen before, operator[] inserts a default-constructed entry and returns a
    // copy of that. This makes the call a write to the table, so a shared or missing lock would
    // not do.
    return table.byToken[*accessToken_.value];
}

Result<std::string> StandalonePlatform::GetLanguageTag() {
    return Result<std::string>(std::string(kLanguageTag));
}

// Replaces whatever the table holds for this token, which every platform with the same token then
// sees. With a failed access token there is no key, and the credentials are discarded.
void StandalonePlatform::SetZvnsCredentials(QVN::ZVNS::Credentials credentials) {
    if (!accessToken_.ok()) return;
    CredentialTable& table = Credentials();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.byToken[*accessToken_.value] = std::move(credentials);
}

// The token is not kept in this class; the settings of the heartbeat service take it.
void StandalonePlatform::SetPushToken(const std::string& pushToken) {
    heartbeat_->Settings().SetPushToken(pushToken);
}

const char* StandalonePlatform::GetPackageName() {
    return StandaloneSettings::kPackageName;
}

std::string StandalonePlatform::GetUserAgent() {
    return userAgent_;
}

// Null, not an empty text, means that no user id is known: before OnContextInitialized has run, or
// after it declined to store one.
const char* StandalonePlatform::GetUserID() {
    std::lock_guard<std::mutex> lock(userIdMutex_);
    return userIdText_.empty() ? nullptr : userIdText_.c_str();
}

LaunchDetails* StandalonePlatform::GetLaunchDetails() {
    return nullptr;
}

void StandalonePlatform::RequestAudioSettings() {}

bool StandalonePlatform::GetVGValue(const std::string& /*featureName*/) {
    return false;
}

bool StandalonePlatform::IsPartyChatSupported() {
    return partyChatSupported_;
}

bool StandalonePlatform::GetInitialAudioFlag() {
    return initialAudioFlag_;
}

// Takes the user id from the Context, so the Context must already have its id when this is called.
void StandalonePlatform::OnContextInitialized(Context* context) {
    // Virtual on purpose: a subclass's token counts.
    Result<std::string> token = GetAccessToken();
    // Each of these cases leaves userIdText_ untouched, so GetUserID keeps returning null on a
    // fresh platform. The value is tested before it is dereferenced for the comparison, so the
    // order of the conditions matters.
    if (!token.ok() || !token.value || *token.value == kMockBearerToken || context == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(userIdMutex_);
    // An id of 0 is stored as the text "0", which is not empty, so GetUserID then returns a text
    // and not null.
    userIdText_ = ToString(static_cast<uint64_t>(context->GetUserId()));
}

// ---- System UI flows: none in standalone mode ------------------------------------------

void StandalonePlatform::LaunchCheckoutFlow(const char*, QueueAsyncResponseHandlerPtr handler) {
    // As in the other handler-taking flows below, the handler is moved away and released at once,
    // so a caller waiting for success or error gets neither. The remaining parameters are unnamed
    // because nothing reads them.
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchInvitableUserFlow(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchProfile(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchBlockFlow(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchUnblockFlow(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchReportFlow(qvnID, const qvnAbuseReportOptions*,
                                          QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::StartRecordingForReportFlow(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::CancelRecordingForReportFlow(const char*,
                                                      QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::StopRecordingAndLaunchReportFlow(qvnID, const char*, bool,
                                                          QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchFriendRequestFlow(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}

// ---- Livestreaming and media sharing: none in standalone mode --------------------------

void StandalonePlatform::GetLivestreamingStatus(QueueAsyncResponseHandlerPtr handler) {
    // Livestreaming status is not reported as "off" either: the request simply gets no reply.
    Drop(std::move(handler));
}
void StandalonePlatform::IsLivestreamingAllowedForApplication(
    const char*, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::StartLivestreaming(qvnLivestreamingAudience,
                                            qvnLivestreamingMicrophoneStatus,
                                            QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::StopLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::StartPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::StopPartyLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::UpdateLivestreamingMicStatus(qvnLivestreamingMicrophoneStatus,
                                                      QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::UpdateLivestreamingCommentsVisibility(
    bool, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::ResumeLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::PauseLivestreaming(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::ShareMediaToZentrova(const char*, const char*, qvnMediaContentType,
                                              qvnRequest, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}

// Takes no handler, so there is nothing to release and the notice is ignored.
void StandalonePlatform::NotifyLiveVideoStream(const char*, uint64_t, bool) {}

// ---- Account, application, session and cloud data --------------------------------------

Result<std::string> StandalonePlatform::GetLoggedInUser() {
    // Context::Get throws when no initialized Context exists, so this must not be called during
    // start-up. The reply, or the error, goes back to the caller unparsed.
    Context* context = Context::Get();
    HttpRequest request(kHttpGet, "me", qvnMessage_User_GetLoggedInUser);
    request.params_["fields"] = kStandaloneMeFields;
    return request.ExecuteNoHandler(context);
}

Result<std::string> StandalonePlatform::GetLinkedAccounts(const qvnUserOptions* options) {
    // Gives null options a list to refer to, so they behave like options naming no provider: the
    // empty answer, with no request sent. Being static, it outlives the reference.
    static const std::vector<qvnServiceProvider> kNone;
    return GetLinkedAccountsFor(options != nullptr ? options->serviceProviders : kNone);
}

Result<std::string> StandalonePlatform::GetLinkedAccountsFor(
    const std::vector<qvnServiceProvider>& providers) {
    // The provider list is only searched for Zentrova; others in it add nothing to the answer.
    // Without Zentrova the method returns before it needs a Context or the network.
    if (std::find(providers.begin(), providers.end(), qvnServiceProvider_Zentrova) ==
        providers.end()) {
        return Result<std::string>(std::string(kNoLinkedAccounts));
    }
    Context* context = Context::Get();
    HttpRequest request(kHttpPost, "graphql", qvnMessage_SkeinAPI_Post);
    request.params_["doc"] = kLinkedAccountsQuery;
    Result<std::string> reply = request.ExecuteNoHandler(context);
    // A failed request is passed on with its own error, and only a successful one has a text to
    // parse below.
    if (!reply.ok()) return reply;

    Json::Value root;
    if (!ParseJson(*reply.value, root)) {
        return Result<std::string>(
            Error(ErrorCode::LocalFailure, "Failed to parse json response", -1, ""));
    }
    const Json::Value* node = &root;
    // Steps down by pointer, without copying subtrees, and falls back to the null value as soon as
    // a level is not an object. For {"data":{"viewer":null}} the walk reaches viewer, finds null
    // and stays null for the last two keys. The pointer is const, so looking up a missing key does
    // not insert it.
    for (const char* key : {"data", "viewer", "linked_accounts_info", "zentrova_account"}) {
        node = node->isObject() ? &(*node)[key] : &Json::Value::nullSingleton();
    }
    Json::Value account(Json::objectValue);
    account["service_provider"] = qvnServiceProvider_ToString(qvnServiceProvider_Zentrova);
    // Missing members become empty texts, so a user without a linked account still yields one
    // entry, with user_id and access_token both "". Callers have to look at the texts, not at the
    // length of the list.
    account["user_id"] = MemberText(*node, "zentrova_id");
    account["access_token"] = MemberText(*node, "access_token");
    Json::Value out(Json::objectValue);
    out["data"] = Json::Value(Json::arrayValue);
    out["data"].append(account);
    // Unlike the writer in LogStandaloneEvent, this one keeps its final line feed, so the returned
    // text ends in a newline.
    Json::FastWriter writer;
    return Result<std::string>(writer.write(out));
}

Result<std::string> StandalonePlatform::GetApplicationVersion() {
    return Result<std::string>(std::string(kApplicationVersion));
}

int32_t StandalonePlatform::GetApplicationVersionCode() {
    return 0;
}

Result<std::string> StandalonePlatform::GetInstalledApplications() {
    // Returned at once, without touching the Context or the network, as in the other methods here
    // that answer with this error.
    return Result<std::string>(NotSupportedError());
}

Result<std::string> StandalonePlatform::GetViewerPurchasesDurableCache() {
    return Result<std::string>(NotSupportedError());
}

Result<std::string> StandalonePlatform::GetSessionKey() {
    return Result<std::string>(NotSupportedError());
}

Result<std::string> StandalonePlatform::RegisterSessionKey(const char*) {
    return Result<std::string>(NotSupportedError());
}

Result<Json::Value> StandalonePlatform::GetRegisteredPids() {
    return Result<Json::Value>(NotSupportedError());
}

CloudStoragePlatformIntegration* StandalonePlatform::GetCloudStoragePlatform() {
    // The storage object is a member: it stays owned by the platform and is gone when the platform
    // is destroyed.
    return &cloudStorage_;
}

void StandalonePlatform::GetCloudStorage2UserDirectoryPath(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}

// ---- System VoIP, party VoIP and shared microphone: none in standalone mode -------------

Result<bool> StandalonePlatform::SetSystemVoipPassthrough(bool) {
    return Result<bool>(NotSupportedError());
}

Result<bool> StandalonePlatform::SetSystemVoipMicrophoneMuted(qvnVoipMuteState) {
    return Result<bool>(NotSupportedError());
}

Result<bool> StandalonePlatform::SetSystemVoipSuppressed(bool) {
    return Result<bool>(NotSupportedError());
}

Result<bool> StandalonePlatform::GetSystemVoipData(bool) {
    return Result<bool>(NotSupportedError());
}

Result<qvnSystemVoipStatus> StandalonePlatform::GetSystemVoipStatus() {
    return Result<qvnSystemVoipStatus>(NotSupportedError());
}

Result<bool> StandalonePlatform::StartPartyVoip(qvnID) {
    return Result<bool>(NotSupportedError());
}

Result<bool> StandalonePlatform::StopPartyVoip() {
    return Result<bool>(NotSupportedError());
}

uint64_t StandalonePlatform::GetMicrophonePCMShared(void*, size_t, size_t) {
    // A count of 0 tells the caller that no samples were written; the buffer is left as it was.
    return 0;
}

void StandalonePlatform::StopMicrophoneShared(int32_t) {}

// ---- Logging -----------------------------------------------------------------------------

void StandalonePlatform::LogToConsole(const char* line) {
    // Writes to standard error and adds the line feed itself. A null line prints as an empty one,
    // since passing null to "%s" is undefined.
    std::fprintf(stderr, "%s\n", line != nullptr ? line : "");
}

void StandalonePlatform::LogPlatformEvent(const char* eventType, const qvnLogItem* items,
                                          uint64_t count) {
    // Platform and application events end in the same log line format; nothing but their
    // event_type tells them apart.
    LogStandaloneEvent(eventType, items, count);
}

void StandalonePlatform::LogAppEvent(const char* eventName, const qvnLogItem* items,
                                     uint64_t count) {
    LogStandaloneEvent(eventName, items, count);
}

// ---- Language packs, asset files, colocation and other applications: none ----------------

void StandalonePlatform::GetCurrentLanguagePack(QueueAsyncResponseHandlerPtr handler) {
    // The language pack and asset file calls below start no transfer and touch no file; whether
    // the file is named by id or by name, the handler is released unanswered.
    Drop(std::move(handler));
}
void StandalonePlatform::SetCurrentLanguagePack(const char*, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::DownloadAssetFile(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::DownloadAssetFileById(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::CancelAssetFileDownload(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::CancelAssetFileDownloadById(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::DeleteAssetFile(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::DeleteAssetFileById(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::GetAssetFileStatus(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::GetAssetFileStatusById(qvnID, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::DownloadAssetFileByName(const char*,
                                                 QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::CancelAssetFileDownloadByName(const char*,
                                                       QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::DeleteAssetFileByName(const char*, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::GetCurrentMapUuid(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::ShareMap(const char*, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::RequestMap(const char*, QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::GetAssetFileStatusByName(const char*,
                                                  QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::ListAssetFiles(QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}
void StandalonePlatform::LaunchOtherApp(qvnID, const qvnApplicationOptions*,
                                        QueueAsyncResponseHandlerPtr handler) {
    Drop(std::move(handler));
}

// ---- Settings and presence ---------------------------------------------------------------

void StandalonePlatform::SetRichPresence(std::string richPresenceJson,
                                         QueueAsyncResponseHandlerPtr handler) {
    // The text is passed on without being parsed or checked here, so malformed JSON is not
    // reported to the caller.
    heartbeat_->Heartbeat().SetRichPresence(richPresenceJson);
    // Unlike the other handler-taking methods here, this one answers, with success and an empty
    // body. It means that the text was handed to the heartbeat, not that a server accepted it. A
    // null handler is allowed and just skips the answer.
    if (handler) handler->OnSuccess(std::string());
}

}  // namespace Platform
}  // namespace QVN
