#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QVN {
namespace Platform {

class Context;
class RtcBase;

// The VoIP face of the networking object.
class VoipInterface {
public:
    virtual ~VoipInterface() = default;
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
