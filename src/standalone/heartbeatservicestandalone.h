#pragma once

// The presence heartbeat of the standalone back end. In standalone mode nothing else tells the
// web API that the user is online, so a thread of its own posts "/user_heartbeat" with the
// user's presence, the current push token and the current rich-presence options; the reply says
// when the next call is due, and failures back off.
//
// Three parts: StandaloneHeartbeatSettings (what to send with), HeartbeatServiceStandalone (one
// tick and one send) and PlatformServiceStandalone (the thread that ticks). The heartbeat owns
// its HTTP client and its copy of the settings, so it runs from the moment the platform is built,
// independent of the Context.
//
// Time is read and slept on through a HeartbeatClock, the system clock unless another is given;
// tests give a clock of their own to walk the schedule without waiting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "http/httpclient.h"

namespace QVN {
namespace Platform {

// Where the heartbeat reads the time and how its thread sleeps. Time points are points of the
// system clock; the heartbeat counts in whole seconds.
class HeartbeatClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~HeartbeatClock() = default;

    virtual TimePoint Now() = 0;

    // Sleeps until `deadline` has come on this clock or `wake` is notified. `lock` holds the
    // mutex `wake` is used with. May return earlier; the caller looks at its state again.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           TimePoint deadline) = 0;
};

// The system clock; sleeps on the condition until the deadline.
class SystemHeartbeatClock : public HeartbeatClock {
public:
    TimePoint Now() override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline) override;
};

// What the heartbeat sends with. Everything but the push token is fixed at construction.
class StandaloneHeartbeatSettings {
public:
    // `accessToken`: the platform's service access token; empty when the platform was built
    // from one token only (then every send fails with code 2).
    StandaloneHeartbeatSettings(uint64_t applicationId, std::string apiBaseUrl,
                                std::string userAgent, std::string accessToken);

    StandaloneHeartbeatSettings(const StandaloneHeartbeatSettings&) = delete;
    StandaloneHeartbeatSettings& operator=(const StandaloneHeartbeatSettings&) = delete;

    uint64_t GetApplicationId() const { return applicationId_; }
    const std::string& GetApiBaseUrl() const { return apiBaseUrl_; }
    const std::string& GetUserAgent() const { return userAgent_; }
    const std::string& GetAccessToken() const { return accessToken_; }

    // Copy of the push token (empty until one is set). Any thread.
    std::string GetPushToken() const;
    // Stores the push token the next heartbeat sends. Any thread.
    void SetPushToken(const std::string& pushToken);

private:
    const uint64_t applicationId_;
    const std::string apiBaseUrl_;
    const std::string userAgent_;
    const std::string accessToken_;
    std::string pushToken_;
    mutable std::mutex pushTokenMutex_;
};

// One tick and one send of the heartbeat.
//
// Schedule: the first tick sends. A success with s seconds schedules the next send
// max(s, 5) seconds later and resets the back-off; a failure schedules it (multiplier + 5)
// seconds later and doubles the multiplier up to 512, so consecutive failures wait 6, 7, 9, 13,
// 21, 37, 69, 133, 261 seconds and then 517 seconds each. An application id of 0 never sends.
class HeartbeatServiceStandalone {
public:
    using TimePoint = HeartbeatClock::TimePoint;

    // Seconds between two ticks of an application that never sends.
    static constexpr int kIdleWakeSeconds = 300;
    // Least number of seconds between two regular sends after a success.
    static constexpr int kMinimumSpacingSeconds = 5;
    // The back-off multiplier never grows beyond this.
    static constexpr int32_t kMaxBackoffMultiplier = 512;

    // Both pointers are borrowed and must outlive the service. Builds the service's own HTTP
    // client with the settings' user agent. The first send is due at construction.
    HeartbeatServiceStandalone(const StandaloneHeartbeatSettings* settings, HeartbeatClock* clock);
    ~HeartbeatServiceStandalone();

    HeartbeatServiceStandalone(const HeartbeatServiceStandalone&) = delete;
    HeartbeatServiceStandalone& operator=(const HeartbeatServiceStandalone&) = delete;

    // Sends when the heartbeat is due and returns the time the thread should wake next. Runs on
    // the heartbeat thread only.
    TimePoint Tick();

    // One POST of "/user_heartbeat": the seconds until the next call is due, or the Error.
    // Never throws. Any thread (the heartbeat thread and a request worker may send at once).
    Result<int32_t> SendHeartbeat();

    // Stores the rich-presence options and sends at once on the calling thread when they
    // changed; the outcome only shows in the log. The schedule of regular sends is unchanged.
    void SetRichPresence(const std::string& richPresenceJson);

    // Ends a send in progress and every later one with an Error (teardown). Any thread.
    void AbortSends();

private:
    const StandaloneHeartbeatSettings* settings_;
    std::unique_ptr<HttpClient> httpClient_;
    HeartbeatClock* clock_;
    TimePoint nextDue_;
    // Guards the rich-presence options.
    std::mutex mutex_;
    int32_t backoffMultiplier_ = 1;
    std::string richPresenceOptions_;
};

// The heartbeat thread: ticks, then sleeps until the time the tick returned (or until woken).
// The thread starts in the constructor and is stopped and joined by the destructor, which also
// wakes it from its sleep and aborts a send in progress, so destruction neither waits for the
// next due time nor for the server.
class PlatformServiceStandalone {
public:
    // `clock` null: the system clock.
    PlatformServiceStandalone(uint64_t applicationId, std::string apiBaseUrl, std::string userAgent,
                              std::string accessToken,
                              std::shared_ptr<HeartbeatClock> clock = nullptr);
    virtual ~PlatformServiceStandalone();

    PlatformServiceStandalone(const PlatformServiceStandalone&) = delete;
    PlatformServiceStandalone& operator=(const PlatformServiceStandalone&) = delete;

    StandaloneHeartbeatSettings& Settings() { return settings_; }
    HeartbeatServiceStandalone& Heartbeat() { return *heartbeat_; }

private:
    void Run();

    std::shared_ptr<HeartbeatClock> clock_;
    StandaloneHeartbeatSettings settings_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<HeartbeatServiceStandalone> heartbeat_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace Platform
}  // namespace QVN
