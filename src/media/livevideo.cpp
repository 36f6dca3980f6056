#include "media/livevideo.h"

#include <utility>

#include "audio/audiomanager.h"
#include "base/helpers.h"
#include "base/hostcall.h"
#include "base/log.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/functioncallprocessor.h"
#include "runtime/platformintegration.h"

namespace QVN {
namespace Platform {

void LiveVideoTandrelConnection::Close() {
    closeRequested_.store(true);
    TandrelConnection::Close();
    // Close ran on the network thread; a started hangup ends in state 4.
    auto keep = [this] {
        if (HasConnectionId() && CurrentState() != kEnded) keepAlive_ = shared_from_this();
    };
    // Callers off the network thread keep the connection alive while they wait.
    RunOnAndWait(NetworkThread(), keep);
}

int64_t LiveVideoTandrelConnection::VideoStreamHandle() {
    quiven::p2p::PeerConnection* peerConnection = GetPeerConnection();
    return peerConnection ? peerConnection->GetVideoStreamHandle() : 0;
}

void LiveVideoTandrelConnection::OnPeerConnectionCreated(
    quiven::p2p::PeerConnection* peerConnection) {
    peerConnection->StartLiveVideo();
}

void LiveVideoTandrelConnection::OnStateChanged(int32_t state) {
    if (liveVideo_) liveVideo_->ReportStatus();
    if (state == kEnded && keepAlive_) {
        // The hangup is done: the last reference goes after this call has returned.
        NetworkThread()->Post([keep = std::move(keepAlive_)] {}, 0);
    }
}

LiveVideo::LiveVideo(AudioManager* audioManager, std::shared_ptr<RtcBase> rtcBase,
                     FunctionCallProcessor* requestProcessor, PlatformIntegration* platform)
    : GameAudioCapturer(audioManager),
      rtcBase_(std::move(rtcBase)),
      requestProcessor_(requestProcessor),
      platform_(platform) {}

LiveVideo::~LiveVideo() {
    // Tasks posted earlier refer to this object: they run first, but a set-up still queued is
    // dropped rather than built. The connection goes without a hangup.
    requests_.fetch_add(1);
    if (rtcBase_) RunOnAndWait(rtcBase_->GetNetworkThread(), [this] { ReleaseConnection(); });
}

void LiveVideo::ReleaseConnection() {
    if (!connection_) return;
    connection_->SetMicrophoneProcessor(nullptr);
    connection_->Detach();
    connection_.reset();
}

void LiveVideo::OnNetworkThread(std::function<void()> work) {
    // Inside the host's log function the network thread may be in the middle of a session's
    // own work (a state change being logged): what the host asks for from there runs after
    // that work, never inside it, where it could free the session under its own feet.
    if (!rtcBase_ || (CurrentProcessor() == rtcBase_->GetNetworkThread() && !HostCall::Active())) {
        work();
        return;
    }
    rtcBase_->GetNetworkThread()->Post(std::move(work), 0);
}

void LiveVideo::Notify(uint64_t handle, bool error) {
    if (platform_) platform_->NotifyLiveVideoStream(streamName_.c_str(), handle, error);
}

void LiveVideo::InitializeTRSConnection(const std::string& accessToken, uint64_t targetId) {
    ZvLiveSenderFactory factory(accessToken);
    CreateConnection(factory, ToString(targetId), VideoSpec());
}

namespace {

// What every casting set-up asks for: game audio on, the microphone off; the default picture
// unless a size, frame rate and bitrate are given.
VideoSpec CastingSpec() {
    VideoSpec spec;
    spec.gameAudioMode = LiveVideo::kModeOn;
    spec.microphoneMode = LiveVideo::kModeOff;
    spec.casting = true;
    return spec;
}

VideoSpec CastingSpec(int32_t width, int32_t height, int32_t frameRate, int32_t bitrate) {
    VideoSpec spec = CastingSpec();
    spec.width = width;
    spec.height = height;
    spec.frameRate = frameRate;
    spec.bitrate = bitrate;
    return spec;
}

}  // namespace

void LiveVideo::InitializeForCasting(const std::string& baseUrl, const std::string& accessToken,
                                     const std::string& targetId) {
    CastingSenderFactory factory(baseUrl, accessToken);
    CreateConnection(factory, targetId, CastingSpec());
}

void LiveVideo::InitializeForCastingWithVideoSpec(const std::string& baseUrl,
                                                  const std::string& accessToken,
                                                  const std::string& targetId, int32_t first,
                                                  int32_t second, int32_t frameRate,
                                                  int32_t bitrate) {
    CastingSenderFactory factory(baseUrl, accessToken);
    CreateConnection(factory, targetId, CastingSpec(second, first, frameRate, bitrate));
}

void LiveVideo::InitializeForCastingNativeReceiver(const std::string& baseUrl,
                                                   const std::string& accessToken,
                                                   const std::string& targetId, int32_t first,
                                                   int32_t second, int32_t frameRate,
                                                   int32_t bitrate) {
    CastingSenderFactory factory(baseUrl, accessToken);
    VideoSpec spec = CastingSpec(first, second, frameRate, bitrate);
    spec.nativeReceiver = true;
    CreateConnection(factory, targetId, spec);
}

void LiveVideo::CreateConnection(TandrelSenderFactory& factory, const std::string& targetId,
                                 const VideoSpec& spec) {
    std::shared_ptr<TandrelSender> sender = factory.CreateSender(requestProcessor_);
    const uint64_t request = requests_.fetch_add(1) + 1;
    OnNetworkThread([this, sender, targetId, spec, request] {
        videoSpec_ = spec;
        gameAudioMode_.store(spec.gameAudioMode);
        microphoneMode_.store(spec.microphoneMode);
        // A set-up that a later one, a stop or the teardown has overtaken while it waited is
        // not built: its session would only be released again.
        if (request != requests_.load()) return;
        // A previous session goes without a hangup and reports nothing more.
        ReleaseConnection();
        if (!rtcBase_) return;
        connection_ =
            std::make_shared<LiveVideoTandrelConnection>(this, rtcBase_, sender, targetId);
        connection_->SetCasting(spec.casting);
        connection_->SetVideoSize(spec.width, spec.height);
        connection_->SetVideoFrameRate(spec.frameRate);
        connection_->SetVideoBitrate(spec.bitrate);
        connection_->SetNativeReceiver(spec.nativeReceiver);
        connection_->Connect();
        connection_->SetMicrophoneProcessor(this);
    });
}

void LiveVideo::ReportStatus() {
    if (!connection_) return;
    switch (connection_->GetState()) {
        case TandrelConnection::kEnded:
            Notify(0, !connection_->CloseRequested());
            break;
        case TandrelConnection::kFailed:
            Notify(0, true);
            break;
        default: {
            const int64_t handle = connection_->VideoStreamHandle();
            if (handle != 0) Notify(static_cast<uint64_t>(handle), false);
            break;
        }
    }
}

void LiveVideo::Start(const std::string& streamName) {
    OnNetworkThread([this, streamName] {
        streamName_ = streamName;
        if (connection_)
            ReportStatus();
        else
            Notify(0, false);
    });
}

void LiveVideo::Stop() {
    requests_.fetch_add(1);
    OnNetworkThread([this] {
        Notify(0, false);
        if (!connection_) return;
        connection_->SetMicrophoneProcessor(nullptr);
        connection_->Close();
        ReleaseConnection();
    });
}

bool LiveVideo::ShouldMixGameAudio() {
    const int32_t mode = gameAudioMode_.load();
    if (mode != kModeAutomatic) return mode == kModeOn;
    if (micStatus_.load() != 0) return true;
    // Without an audio manager the headphones count as disconnected.
    return audioManager() != nullptr &&
           audioManager()->GetHeadphoneStatus() != AudioManager::kHeadphonesDisconnected;
}

bool LiveVideo::ShouldKeepMicrophone() {
    const int32_t mode = microphoneMode_.load();
    if (mode != kModeAutomatic) return mode == kModeOn;
    if (micStatus_.load() == 1) return false;
    // Without an audio manager the headset counts as mounted.
    return audioManager() == nullptr || audioManager()->IsHeadsetMounted();
}

}  // namespace Platform
}  // namespace QVN
