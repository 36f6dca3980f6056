#pragma once

#include <memory>
#include <string>

namespace quiven {
namespace p2p {
class AudioRecord;
}  // namespace p2p
}  // namespace quiven

namespace QVN {
namespace Platform {

// Owner of the peer-to-peer connection factory and of the network thread that peer, party-chat
// and live-video work runs on. Shared by the Context, the networking object, live video and
// party chat.
class RtcBase {
public:
    // `audioRecord`: the audio source that replaces the microphone, or null for the real
    // microphone. `dtx`: discontinuous transmission on. `logOptions`: the peer-to-peer
    // library's log options, empty for none.
    static std::shared_ptr<RtcBase> Create(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                           const std::string& logOptions);
    virtual ~RtcBase();

    // Where the peer-to-peer library is loaded, its loader installs the function that makes
    // the real-time base over it; until then Create makes a base without a library.
    using Factory = std::shared_ptr<RtcBase> (*)(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                                 const std::string& logOptions);
    static void SetFactory(Factory factory);

protected:
    RtcBase() = default;
};

}  // namespace Platform
}  // namespace QVN
