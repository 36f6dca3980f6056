#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "models/systemstate.h"

namespace QVN {
namespace Platform {

class Context;
class RtcBase;
struct SystemVoipState;

// The VoIP face of the networking object.
class VoipInterface {
public:
    // A copy of the system-voice state last handed to the transport. Default: the empty state.
    virtual SystemVoipState GetSystemVoipState() { return SystemVoipState(); }
    virtual ~VoipInterface() = default;
    // The platform's system VoIP changed to `state`. Default: nothing.
    virtual void SystemVoipStateChanged(const SystemVoipState& /*state*/) {}
    // The capture and playback devices the platform chose (empty: the system's default).
    // Default: nothing.
    virtual void SelectAudioDevices(const std::string& /*inputDeviceId*/,
                                    const std::string& /*outputDeviceId*/) {}
};

// Peer-to-peer networking: handed to the Context at initialization, which owns it from then on.
class NetworkTransport {
public:
    virtual ~NetworkTransport() = default;
    // Keeps the Context and starts the transport's timers (their first firings are held until
    // the Context is initialized).
    virtual void Start(Context* context) = 0;
    // Keeps a share of the connection factory's owner.
    virtual void SetRtcBase(std::shared_ptr<RtcBase> rtcBase) = 0;
    // The VoIP face, or null where the transport has none.
    virtual VoipInterface* GetVoip() = 0;
    // A peer's signalling message that arrived as a push notification: the sender's user id
    // and the message text. Runs on a request worker. Default: ignored.
    virtual void OnSignalMessage(uint64_t senderId, const std::string& blob) {
        (void)senderId;
        (void)blob;
    }
};

}  // namespace Platform
}  // namespace QVN
