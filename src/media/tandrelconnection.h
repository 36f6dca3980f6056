#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "models/tandrel.h"
#include "quiven/p2p.h"

namespace QVN {
namespace Platform {

class FunctionCallProcessor;
class RtcBase;
class TandrelSender;

// One media session with the real-time connection service: one peer connection of the
// peer-to-peer library, negotiated through the four signalling calls of a TandrelSender, with
// the negotiation and the library's ICE reports condensed into the states below. Subclasses
// supply the reactions through the hooks.
//
// All work runs on the network thread of the RtcBase: inline when the caller runs there,
// otherwise posted. A connection must be owned by a shared pointer before its first operation.
class TandrelConnection : public std::enable_shared_from_this<TandrelConnection> {
public:
    enum State : int32_t {
        kNew = 0,
        kNegotiating = 1,
        kAnswered = 2,
        kConnected = 3,
        kEnded = 4,
        kFailed = 5,
        kUnrecoverable = 6,
    };
    // The web API's error code 10 as it arrives: the service will not take the session.
    static constexpr int32_t kUnrecoverableErrorCode = 20010;

    TandrelConnection(std::shared_ptr<RtcBase> owner, std::shared_ptr<TandrelSender> sender,
                      std::string targetId);
    // Frees the peer connection (on the network thread, waiting); sends no hangup.
    virtual ~TandrelConnection();
    TandrelConnection(const TandrelConnection&) = delete;
    TandrelConnection& operator=(const TandrelConnection&) = delete;

    // Video options, read by the next Connect.
    void SetCasting(bool casting) { casting_.store(casting); }
    void SetVideoSize(int64_t width, int64_t height) {
        videoWidth_.store(width);
        videoHeight_.store(height);
    }
    void SetVideoFrameRate(int64_t frameRate) { videoFrameRate_.store(frameRate); }
    void SetVideoBitrate(int64_t bitrate) { videoBitrate_.store(bitrate); }
    void SetNativeReceiver(bool nativeReceiver) { nativeReceiver_.store(nativeReceiver); }

    // Not waiting: a new peer connection and offer (nothing in states 1 and 3).
    void Connect();
    // Not waiting: a new offer on the current peer connection (states 2 and 3 only).
    void Renegotiate();
    // Not waiting: fetches the session and applies a changed server description (states 2, 3).
    void RefreshSession();
    void SetPlaybackMode(int32_t mode);
    void SetMicrophoneMuted(bool muted);
    void SetVolume(double volume);
    // Null detaches.
    void SetMicrophoneProcessor(quiven::p2p::MicrophoneProcessor* processor);

    // Waiting: the state after everything posted before has run.
    int32_t GetState();
    // Waiting: true in states 1, 2 and 3.
    bool IsActive();
    // Waiting: starts the hangup when the service gave a connection id; otherwise nothing.
    virtual void Close();

protected:
    // Hooks, on the network thread only.
    virtual void OnPeerConnectionCreated(quiven::p2p::PeerConnection* peerConnection) = 0;
    virtual void OnStateChanged(int32_t /*state*/) {}
    virtual void OnSessionRefreshed(bool /*updated*/) {}
    virtual void OnRemoteStreamAdded(const std::string& /*streamId*/) {}
    virtual void OnRemoteStreamRemoved(const std::string& /*streamId*/) {}
    virtual void OnRemoteStreamValue(const std::string& /*streamId*/, int64_t /*value*/) {}
    virtual void OnRemoteAudio(const std::string& /*streamId*/, const std::vector<uint8_t>& /*pcm*/,
                               int32_t /*sampleRate*/, int32_t /*channels*/, int32_t /*frames*/,
                               uint32_t /*rtpTimestamp*/) {}

    // The current peer connection (network thread only); null before Connect and after a
    // finished hangup.
    quiven::p2p::PeerConnection* GetPeerConnection() const { return peerConnection_; }
    // The state as the network thread sees it (network thread only).
    int32_t CurrentState() const { return state_; }
    // Whether the service gave a connection id, so that Close starts a hangup (network thread
    // only).
    bool HasConnectionId() const { return hasConnectionId_; }
    FunctionCallProcessor* NetworkThread() const { return networkThread_; }

    // The library's report of its ICE connection state (network thread only): new, checking and
    // disconnected make the session answered, connected and completed make it connected, and
    // failed and closed end it, so that its owner can connect again.
    void OnIceState(int32_t iceState);

private:
    class PeerConnectionCallbacks;

    bool OnNetworkThread() const;
    // Runs `work` on the network thread, inline (holding a reference) or posted (weak
    // reference; always inside a call into the host), not waiting.
    void Dispatch(std::function<void(TandrelConnection&)> work);
    // For the library's and the sender's threads: runs `work` on the network thread with the
    // reference the caller holds, so that the connection's last reference is never dropped on
    // those threads (its destructor frees the library connection and the sender's client).
    static void Forward(std::shared_ptr<TandrelConnection> connection,
                        std::function<void(TandrelConnection&)> work);
    // Runs `work` on the network thread and waits for it.
    void RunAndWait(const std::function<void()>& work);

    void DoConnect();
    void ChangeState(int32_t state);
    void OnLocalOffer(const std::string& text);
    void OnJoinResult(Result<TandrelJoinResponse> result);
    void OnSessionFetched(Result<TandrelSession> result);
    void DoHangup();
    void OnHangupDone(Result<TandrelHangupResponse> result);
    void FreePeerConnection();

    std::shared_ptr<RtcBase> owner_;
    std::shared_ptr<TandrelSender> sender_;
    std::string targetId_;
    quiven::p2p::PeerConnection* peerConnection_ = nullptr;
    int32_t state_ = kNew;
    bool hasConnectionId_ = false;
    std::string connectionId_;
    bool hasRemoteSdp_ = false;
    std::string remoteSdp_;
    std::atomic<bool> casting_{false};
    std::atomic<int64_t> videoWidth_{0};
    std::atomic<int64_t> videoHeight_{0};
    std::atomic<int64_t> videoFrameRate_{0};
    std::atomic<int64_t> videoBitrate_{0};
    std::atomic<bool> nativeReceiver_{false};
    FunctionCallProcessor* networkThread_;
};

}  // namespace Platform
}  // namespace QVN
