#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/gameaudiocapturer.h"
#include "media/tandrelconnection.h"

namespace QVN {
namespace Platform {

class AudioManager;
class FunctionCallProcessor;
class LiveVideo;
class PlatformIntegration;
class RtcBase;
class TandrelSenderFactory;

// The set-up of one live-video session.
struct VideoSpec {
    int32_t gameAudioMode = 0;   // 0 automatic, 1 on, 2 off
    int32_t microphoneMode = 0;  // same values
    bool casting = false;
    int64_t width = 512;
    int64_t height = 512;
    int64_t frameRate = 30;
    int64_t bitrate = 0;  // 0: none
    bool nativeReceiver = false;
};

// The session of live video: starts the library's live video on its peer connection and has
// every state change reported.
class LiveVideoTandrelConnection : public TandrelConnection {
public:
    LiveVideoTandrelConnection(LiveVideo* liveVideo, std::shared_ptr<RtcBase> owner,
                               std::shared_ptr<TandrelSender> sender, std::string targetId)
        : TandrelConnection(std::move(owner), std::move(sender), std::move(targetId)),
          liveVideo_(liveVideo) {}

    // Marks the close as asked for, then starts the hangup. A started hangup keeps the
    // session alive until its reply, so that it reaches the service after the owner let go.
    void Close() override;
    bool CloseRequested() const { return closeRequested_.load(); }

    // Network thread only: the library's handle of the video stream, 0 without one.
    int64_t VideoStreamHandle();
    // Network thread only: no more reports go to the live-video object.
    void Detach() { liveVideo_ = nullptr; }

protected:
    void OnPeerConnectionCreated(quiven::p2p::PeerConnection* peerConnection) override;
    void OnStateChanged(int32_t state) override;

private:
    LiveVideo* liveVideo_;
    std::atomic<bool> closeRequested_{false};
    std::shared_ptr<TandrelConnection> keepAlive_;
};

// Live-video sessions of one Context; built by Context::Initialize. As the microphone
// processor of its connection it keeps or silences the microphone and mixes the game audio
// the host stores through qvn_Livestream_AddGameAudioToInput. Stream reports go to the
// platform back end's NotifyLiveVideoStream.
//
// Initializations, Start and Stop return at once; their work runs on the real-time base's
// network thread in the order they were called. A set-up still queued when a later set-up, a
// Stop or the teardown is asked for is dropped, not built.
class LiveVideo : public GameAudioCapturer {
public:
    // Game-audio and microphone modes of a video spec.
    static constexpr int32_t kModeAutomatic = 0;
    static constexpr int32_t kModeOn = 1;
    static constexpr int32_t kModeOff = 2;

    // `platform` receives the stream reports (may be null: none).
    LiveVideo(AudioManager* audioManager, std::shared_ptr<RtcBase> rtcBase,
              FunctionCallProcessor* requestProcessor, PlatformIntegration* platform = nullptr);
    // Waits for the work already posted, then releases the connection without a hangup.
    ~LiveVideo() override;

    // A live stream on the social network to `targetId`.
    void InitializeTRSConnection(const std::string& accessToken, uint64_t targetId);
    // Casting to a receiver: game audio on, microphone off.
    void InitializeForCasting(const std::string& baseUrl, const std::string& accessToken,
                              const std::string& targetId);
    // As InitializeForCasting; `first` is the height and `second` the width.
    void InitializeForCastingWithVideoSpec(const std::string& baseUrl,
                                           const std::string& accessToken,
                                           const std::string& targetId, int32_t first,
                                           int32_t second, int32_t frameRate, int32_t bitrate);
    // As InitializeForCasting for a native receiver; `first` is the width and `second` the
    // height.
    void InitializeForCastingNativeReceiver(const std::string& baseUrl,
                                            const std::string& accessToken,
                                            const std::string& targetId, int32_t first,
                                            int32_t second, int32_t frameRate, int32_t bitrate);
    // Names the stream and reports the current status.
    void Start(const std::string& streamName);
    // Reports the end, then closes and releases the connection.
    void Stop();

    // A mode other than automatic decides alone. Automatic: game audio is mixed while the
    // host's microphone status is set or headphones are not reported disconnected; the
    // microphone is kept unless the status is 1, while the headset is mounted.
    bool ShouldMixGameAudio() override;
    bool ShouldKeepMicrophone() override;

    // Stores the host's microphone status; returns the previous one.
    int32_t ExchangeMicStatus(int32_t status) { return micStatus_.exchange(status); }
    int32_t GetMicStatus() const { return micStatus_.load(); }

    // Network thread only: reports the connection's status to the platform back end.
    void ReportStatus();

private:
    void CreateConnection(TandrelSenderFactory& factory, const std::string& targetId,
                          const VideoSpec& spec);
    // Runs `work` on the network thread: inline there (unless inside a call into the host),
    // otherwise posted.
    void OnNetworkThread(std::function<void()> work);
    void Notify(uint64_t handle, bool error);
    void ReleaseConnection();

    std::shared_ptr<RtcBase> rtcBase_;
    FunctionCallProcessor* requestProcessor_;
    PlatformIntegration* platform_;
    std::atomic<int32_t> micStatus_{0};
    // Counts the set-ups, stops and the teardown asked for, on the callers' threads; a queued
    // set-up runs only while it is the latest of them.
    std::atomic<uint64_t> requests_{0};
    // Network thread only.
    std::shared_ptr<LiveVideoTandrelConnection> connection_;
    VideoSpec videoSpec_;
    std::string streamName_;
    // The modes of the latest video spec, read by the decisions on the audio thread.
    std::atomic<int32_t> gameAudioMode_{kModeAutomatic};
    std::atomic<int32_t> microphoneMode_{kModeAutomatic};
};

}  // namespace Platform
}  // namespace QVN
