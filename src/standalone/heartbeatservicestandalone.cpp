/*
 * Posts the user's presence to the web API and turns each reply into the time of the next post.
 * Run loops on its own thread: Tick decides whether a send is due, SendHeartbeat makes the call,
 * SecondsOf reads the delay from the reply, and Tick folds that delay or the failure into
 * nextDue_, which Run then sleeps on. SetRichPresence enters SendHeartbeat from the side, on its
 * caller's thread, and leaves nextDue_ alone. The push token and the rich-presence text are shared
 * between threads, each under its own mutex, and a third mutex pairs the stop flag with the sleep.
 */
#include "standalone/heartbeatservicestandalone.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "base/secretmask.h"
#include "http/curlhttpclient.h"
#include "http/httprequestcommon.h"

namespace QVN {
namespace Platform {

namespace {

const char kHeartbeatPath[] = "/user_heartbeat";
const char kSecondsUntilNextCallDue[] = "seconds_until_next_call_due";

// The seconds member of a reply. Missing or null counts as 0; so does a value that is not a
// number. Numbers outside the 32-bit range are clamped, fractions cut off.
int32_t SecondsOf(const Json::Value& reply) {
    if (!reply.isObject()) return 0;
    // On a const Json::Value a missing key yields a null value and inserts nothing, so absent and
    // null take the same path to 0.
    const Json::Value& seconds = reply[kSecondsUntilNextCallDue];
    if (seconds.isInt()) return seconds.asInt();
    if (!seconds.isNumeric()) return 0;
    const double value = seconds.asDouble();
    // NaN is false in both comparisons below and would reach the cast, which is undefined for it.
    if (!(value == value)) return 0;  // NaN
    // The clamp comes before the cast because converting an out-of-range double to an integer is
    // undefined. A reply of 3000000000 becomes 2147483647, and 7.9 passes both tests and is cut to
    // 7.
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- SystemHeartbeatClock ----------------------------------------------------------------

HeartbeatClock::TimePoint SystemHeartbeatClock::Now() {
    return std::chrono::system_clock::now();
}

void SystemHeartbeatClock::WaitUntil(std::unique_lock<std::mutex>& lock,
                                     std::condition_variable& wake, TimePoint deadline) {
    // The wait releases the lock while asleep, which lets the destructor take the mutex to set the
    // stop flag, and holds it again on return.
    wake.wait_until(lock, deadline);
}

// ---- StandaloneHeartbeatSettings ---------------------------------------------------------

StandaloneHeartbeatSettings::StandaloneHeartbeatSettings(uint64_t applicationId,
                                                         std::string apiBaseUrl,
                                                         std::string userAgent,
                                                         std::string accessToken)
    : applicationId_(applicationId),
      apiBaseUrl_(std::move(apiBaseUrl)),
      userAgent_(std::move(userAgent)),
      accessToken_(std::move(accessToken)) {}

std::string StandaloneHeartbeatSettings::GetPushToken() const {
    std::lock_guard<std::mutex> lock(pushTokenMutex_);
    return pushToken_;
}

void StandaloneHeartbeatSettings::SetPushToken(const std::string& pushToken) {
    std::lock_guard<std::mutex> lock(pushTokenMutex_);
    pushToken_ = pushToken;
}

// ---- HeartbeatServiceStandalone ----------------------------------------------------------

HeartbeatServiceStandalone::HeartbeatServiceStandalone(const StandaloneHeartbeatSettings* settings,
                                                       HeartbeatClock* clock)
    : settings_(settings),
      httpClient_(std::make_unique<CurlHttpClient>(settings->GetUserAgent())),
      clock_(clock),
      nextDue_(clock->Now()) {}

HeartbeatServiceStandalone::~HeartbeatServiceStandalone() = default;

HeartbeatServiceStandalone::TimePoint HeartbeatServiceStandalone::Tick() {
    if (settings_->GetApplicationId() == 0) {
        return clock_->Now() + std::chrono::seconds(kIdleWakeSeconds);
    }
    // Read once, before the send, so delays count from the start of the tick. If a call takes 8
    // seconds and then fails with a 6 second delay, the returned time has already passed and the
    // next tick sends at once.
    const TimePoint now = clock_->Now();
    // Due at the due time itself: the first tick, and a wake-up at exactly the due time, send.
    if (now < nextDue_) return nextDue_;

    Result<int32_t> sent = SendHeartbeat();
    if (!sent.ok()) {
        nextDue_ = now + std::chrono::seconds(static_cast<int64_t>(backoffMultiplier_) + 5);
        // The wait above uses the multiplier before it doubles: at 8 the delay is 13 seconds and
        // the next failure starts from 16. At 512 the product 1024 is cut back to 512, so the
        // value cannot overflow.
        backoffMultiplier_ = std::min(backoffMultiplier_ * 2, kMaxBackoffMultiplier);
    } else {
        // A reply of 0, a negative number or a missing member gives 5 seconds; 60 stays 60.
        nextDue_ =
            now + std::chrono::seconds(std::max<int64_t>(*sent.value, kMinimumSpacingSeconds));
        backoffMultiplier_ = 1;
    }
    return nextDue_;
}

Result<int32_t> HeartbeatServiceStandalone::SendHeartbeat() {
    // Checked before any request is built. Tick treats this error like a failed call, so it backs
    // off too.
    if (settings_->GetAccessToken().empty()) {
        return Result<int32_t>(
            Error(ErrorCode::NoAccessToken, "There is no access token to heartbeat with", -1, ""));
    }
    const std::string url = settings_->GetApiBaseUrl() + kHeartbeatPath;

    std::string richPresence;
    {
        // Copied out so that the mutex is not held during the HTTP call; SetRichPresence can store
        // a new value meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        richPresence = richPresenceOptions_;
    }
    Result<std::string> reply;
    try {
        HttpParts parts;
        parts.emplace("app_id_override",
                      PostParam(PostParamType::Text, ToString(settings_->GetApplicationId())));
        parts.emplace("current_status", PostParam(PostParamType::Text, "ONLINE"));
        parts.emplace("in_vr", PostParam(PostParamType::Text, "true"));
        parts.emplace("push_token", PostParam(PostParamType::Text, settings_->GetPushToken()));
        parts.emplace("rich_presence_options",
                      PostParam(PostParamType::Text, std::move(richPresence)));
        HttpCall call;
        call.method = kHttpPost;
        call.url = url;
        call.token = settings_->GetAccessToken();
        call.parts = std::move(parts);
        call.verbose = false;
        reply = httpClient_->Execute(call);
    } catch (const std::exception& e) {
        // The heartbeat must outlive anything one call does; this counts as a failed call.
        reply = Result<std::string>(Error(ErrorCode::LocalFailure, e.what(), -1, ""));
    }

    if (!reply.ok()) {
        Error error = *reply.error;
        Log(__FILE__, "`%s' failed: %s", url.c_str(), MaskSecretsInJson(error.message).c_str());
        // The error code and message stay as they came; the HTTP status and the displayable text
        // are dropped.
        error.httpCode = -1;
        error.displayableMessage.clear();
        return Result<int32_t>(std::move(error));
    }

    Json::Value root;
    if (!ParseJson(*reply.value, root)) {
        Log(__FILE__, "json failed to parse: %s", MaskSecretsInJson(*reply.value).c_str());
        return Result<int32_t>(
            Error(ErrorCode::LocalFailure, "Failed to parse /user_heartbeat response", -1, ""));
    }
    return Result<int32_t>(SecondsOf(root));
}

void HeartbeatServiceStandalone::AbortSends() {
    httpClient_->AbortTransfers();
}

void HeartbeatServiceStandalone::SetRichPresence(const std::string& richPresenceJson) {
    {
        // The block ends before the send because SendHeartbeat locks the same non-recursive mutex.
        // The text is stored first, so if this send fails, the next regular one still carries it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (richPresenceJson == richPresenceOptions_) return;
        richPresenceOptions_ = richPresenceJson;
    }
    // The outcome is only logged; the regular schedule is not touched.
    SendHeartbeat();
}

// ---- PlatformServiceStandalone -----------------------------------------------------------

PlatformServiceStandalone::PlatformServiceStandalone(uint64_t applicationId, std::string apiBaseUrl,
                                                     std::string userAgent, std::string accessToken,
                                                     std::shared_ptr<HeartbeatClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemHeartbeatClock>()),
      settings_(applicationId, std::move(apiBaseUrl), std::move(userAgent), std::move(accessToken)),
      heartbeat_(std::make_unique<HeartbeatServiceStandalone>(&settings_, clock_.get())) {
    // Started in the body, once every member exists, because Run uses the clock, the heartbeat,
    // the mutex and the condition right away.
    thread_ = std::thread([this] { Run(); });
}

PlatformServiceStandalone::~PlatformServiceStandalone() {
    {
        // Under the mutex, so that a thread about to sleep sees the flag before it waits.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        wake_.notify_all();
    }
    // A send in progress ends now (within about a second), whatever the server does.
    heartbeat_->AbortSends();
    // The join must finish before the members are destroyed, since Run still uses them until it
    // returns.
    if (thread_.joinable()) thread_.join();
}

void PlatformServiceStandalone::Run() {
    while (!stop_.load()) {
        const HeartbeatClock::TimePoint next = heartbeat_->Tick();
        std::unique_lock<std::mutex> lock(mutex_);
        // Tick runs without the mutex, so a stop during a send notifies nobody. Without this
        // second look the thread would sleep until the next due time and hold up the join.
        if (stop_.load()) break;
        // An early wake-up does no harm: Tick finds the send not yet due and returns the same time
        // again.
        clock_->WaitUntil(lock, wake_, next);
    }
}

}  // namespace Platform
}  // namespace QVN
