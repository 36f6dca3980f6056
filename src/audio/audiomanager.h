#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace QVN {
namespace Platform {

// What the library knows of the user's audio situation: whether the headset is on the head,
// whether headphones are connected and whether party chat is in tune-in mode. Built by the
// start-up and handed to the Context, which owns it; live video and party chat read it for
// their microphone and game-audio decisions, and party chat registers listeners.
//
// The three values are atomic: the setters run on host threads while the decisions read them
// on the peer-to-peer library's audio thread. Listeners are only added while the Context is
// being initialized, before any export can reach the manager, and only read afterwards; they
// run on the thread of the setter, so two setters called at once run them concurrently.
class AudioManager {
public:
    // Headphone states; any other value is UNKNOWN and is stored as it is.
    static constexpr int32_t kHeadphonesDisconnected = 0;
    static constexpr int32_t kHeadphonesConnected = 1;

    using Listener = std::function<void()>;

    // `firstFlag` comes from PlatformIntegration::GetInitialAudioFlag.
    explicit AudioManager(bool firstFlag, bool headsetMounted = true)
        : initialAudioFlag_(firstFlag), headsetMounted_(headsetMounted) {}
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // Appends a listener, run after every change in the order of registration. Not locked:
    // call it only before the manager is shared.
    void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

    // Logs "Current headsetMounted_ <true|false>" and "Current headphoneStatus_: <state>".
    void LogState() const;

    // Log the change, store it, log the state (not for tune-in) and run every listener. A
    // listener's exception goes to the caller; the listeners after it do not run.
    void SetHeadphoneStatus(int32_t status);
    void SetHeadsetMounted(bool mounted);
    void SetTuneInMode(bool tuneIn);

    bool GetFirstFlag() const { return initialAudioFlag_; }
    bool IsHeadsetMounted() const { return headsetMounted_.load(); }
    int32_t GetHeadphoneStatus() const { return headphoneStatus_.load(); }
    bool IsTuneInMode() const { return tuneInMode_.load(); }

private:
    void RunListeners() const;

    const bool initialAudioFlag_;
    std::atomic<bool> headsetMounted_;
    std::atomic<int32_t> headphoneStatus_{kHeadphonesDisconnected};
    std::vector<Listener> listeners_;
    std::atomic<bool> tuneInMode_{false};
};

}  // namespace Platform
}  // namespace QVN
