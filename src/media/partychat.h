#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/gameaudiocapturer.h"
#include "media/tandrelconnection.h"
#include "qvn_Enums.h"
#include "voice/hasvoicedata.h"

namespace QVN {
namespace Platform {

class AudioManager;
class FunctionCallProcessor;
class HttpClient;
class PartyChat;
class PCMSender;
class PlatformIntegration;
class RtcBase;
class SkeinApiAccessInterface;

// Who may still reach a party chat: callbacks and delayed work hold a weak reference to it and
// do nothing once the party chat is gone.
struct PartyChatAlive {
    PartyChat* partyChat;
};

// The session of one party-chat connection. Every hook first checks that the party chat still
// exists and that this connection is its current one (same generation); a replaced, paused or
// stopped connection reaches nothing.
class PartyChatTandrelConnection : public TandrelConnection {
public:
    PartyChatTandrelConnection(std::weak_ptr<PartyChatAlive> partyChat,
                               std::shared_ptr<RtcBase> owner,
                               std::shared_ptr<TandrelSender> sender, std::string targetId,
                               int32_t generation)
        : TandrelConnection(std::move(owner), std::move(sender), std::move(targetId)),
          partyChat_(std::move(partyChat)),
          generation_(generation) {}

    int32_t Generation() const { return generation_; }

    // Starts the hangup; a started hangup keeps the session alive until its reply, so that it
    // reaches the service after the party chat let go of the connection.
    void Close() override;

    // Network thread only: the library connection, null before Connect and after a hangup.
    quiven::p2p::PeerConnection* LibraryConnection() const { return GetPeerConnection(); }

protected:
    void OnPeerConnectionCreated(quiven::p2p::PeerConnection* peerConnection) override;
    void OnStateChanged(int32_t state) override;
    void OnRemoteStreamAdded(const std::string& streamId) override;
    void OnRemoteStreamRemoved(const std::string& streamId) override;
    void OnRemoteStreamValue(const std::string& streamId, int64_t value) override;
    void OnRemoteAudio(const std::string& streamId, const std::vector<uint8_t>& pcm,
                       int32_t sampleRate, int32_t channels, int32_t frames,
                       uint32_t rtpTimestamp) override;

private:
    // The party chat when this connection is still its current one, else null.
    PartyChat* Current() const;

    std::weak_ptr<PartyChatAlive> partyChat_;
    const int32_t generation_;
    // Network thread only.
    std::shared_ptr<TandrelConnection> keepAlive_;
};

// The voice chat of the user's current party: one media session with the real-time connection
// service for the party id, reconnected with back-off when it fails and refreshed every 10 s
// while it stands; the remote participants it announces, each with its decoded voice; and the
// microphone and playback decisions made from the host's mute settings and the audio manager.
// As the microphone processor of its connection it silences the microphone or mixes game audio.
//
// All connection and participant work runs on the real-time base's network thread (the
// party-chat thread): inline when the caller runs there, otherwise posted; the operations that
// answer wait for it. Flags that other threads read are atomic.
class PartyChat : public GameAudioCapturer {
public:
    // How long one second of the reconnect back-off lasts and how often a standing session is
    // refreshed; tests shorten them.
    struct Timing {
        std::chrono::milliseconds backoffSecond{1000};
        std::chrono::milliseconds refreshInterval{10000};
        // The steady clock in ns for the participants' audio times; null: the real one.
        std::function<int64_t()> now;
    };

    // Codes of the status reports (PlatformIntegration::NotifyPartyChatState).
    enum StatusCode : int32_t {
        kStatusStateChanged = 0,
        kStatusStarted = 1,
        kStatusResumed = 2,
        kStatusPaused = 3,
        kStatusStopped = 4,
        kStatusReconnect = 5,
    };
    static constexpr int32_t kMaxRetries = 10;
    static constexpr int32_t kMaxBackoffSeconds = 30;
    static constexpr double kVolumeScale = 0.4;

    // Every pointer is owned by the Context and outlives the party chat; `audioManager` and
    // `platform` may be null.
    PartyChat(HttpClient* httpClient, FunctionCallProcessor* requestProcessor,
              SkeinApiAccessInterface* skeinApiAccess, std::shared_ptr<RtcBase> rtcBase,
              AudioManager* audioManager, PlatformIntegration* platform);
    // Waits for the work already on the party-chat thread, then drops the connection (no
    // hangup), the participants, the PCM sender and the game audio.
    ~PartyChat() override;

    void SetTimingForTesting(Timing timing);
    // Tests stand in for the library's session callbacks with a connection made from these.
    std::weak_ptr<PartyChatAlive> AliveTokenForTesting() const { return alive_; }
    int32_t GenerationForTesting() const { return generation_.load(); }

    void StartVoip(uint64_t partyId);
    void StopVoip();
    // True pauses, false resumes.
    void TogglePartyChatState(bool disabled);
    void StartVideoStreaming(const std::string& streamName);
    // Returns after it ran (from the host's log function on the party-chat thread: runs right
    // after the work that logged).
    void StopVideoStreaming();

    void SetVoipVolume(double volume);
    double GetVoipVolume() const { return volume_.load(); }
    void SetGameAudioMuted(bool muted);
    void SetMicrophoneUserMuteState(qvnVoipMuteState state);
    // Returns the host's shared-memory handle: -1, since the transfer is not offered here.
    int32_t SetPassthrough(bool on);
    void SetSuppressed(bool suppressed);
    qvnVoipMuteState GetVoipMicrophoneMuted() const { return userMuteState_.load(); }
    bool GetVoipPassthrough() const { return passthrough_.load(); }
    qvnSystemVoipStatus GetVoipStatus();

    // The waiting reads of the participants.
    size_t GetSystemVoipPeers(uint64_t* peers, size_t max);
    size_t GetVideoStreamingParticipants(uint64_t* participants, size_t max);
    int64_t GetVideoStreamingTrackForParticipant(uint64_t userId);
    bool IsParticipantConnectedToTRS(uint64_t userId);
    bool HasParticipantRecentlySpoken(uint64_t userId);
    size_t GetPCMWithTimestamp(uint64_t userId, int16_t* buffer, size_t max,
                               uint32_t* rtpTimestamp);

    // Whether the microphone is muted on the connection as the mute settings last decided.
    bool IsMicrophoneMuted() const { return microphoneMuted_.load(); }
    int32_t GetPlaybackEnabled() const { return playbackEnabled_.load(); }

    bool ShouldMixGameAudio() override;
    bool ShouldKeepMicrophone() override;

    // The participant a session's stream id names: the decimal digits before the first ':'
    // (the whole text without one); anything else names the largest id.
    static uint64_t ParticipantId(const std::string& streamId);

private:
    friend class PartyChatTandrelConnection;

    struct Participant {
        HasVoiceData ring;
        int64_t joinCount = 1;
        int64_t videoTrack = 0;
        int64_t lastPacketTime = 0;  // steady clock, ns
        uint32_t lastRtpTimestamp = 0;
        int64_t lastSpokeTime = 0;  // steady clock, ns
    };

    // Runs `work` on the party-chat thread: inline there (unless inside a call into the host),
    // otherwise posted after `delay` (only while the party chat exists).
    void OnThread(std::function<void()> work, std::chrono::milliseconds delay = {});
    void OnThreadAndWait(const std::function<void()>& work);

    // Party-chat thread only.
    void Connect(int32_t code, bool retryLimited);
    void DoStopVoip();
    void Pause();
    void Resume();
    void DropConnection();
    void ReportStatus(int32_t code);
    void RefreshSessionTick(int32_t generation);
    int64_t NowNs() const;
    void ApplyPlaybackMode();
    void DoApplyMicrophoneMuted(bool muted);

    void SetMicrophoneMutedState();
    void ApplyMicrophoneMuted();
    void UpdatePlaybackEnabled();

    // The connection's hooks, party-chat thread only.
    void HandlePeerConnectionCreated(quiven::p2p::PeerConnection* peerConnection);
    void HandleStateChanged(int32_t state);
    void HandleStreamAdded(const std::string& streamId);
    void HandleStreamRemoved(const std::string& streamId);
    void HandleStreamValue(const std::string& streamId, int64_t value);
    void HandleRemoteAudio(const std::string& streamId, const std::vector<uint8_t>& pcm,
                           int32_t sampleRate, int32_t channels, int32_t frames,
                           uint32_t rtpTimestamp);

    HttpClient* httpClient_;
    FunctionCallProcessor* requestProcessor_;
    SkeinApiAccessInterface* skeinApiAccess_;
    std::shared_ptr<RtcBase> rtcBase_;
    FunctionCallProcessor* thread_;
    PlatformIntegration* platform_;
    // Reset on the party-chat thread when the party chat goes.
    std::shared_ptr<PartyChatAlive> alive_;
    // Party-chat thread only.
    Timing timing_;

    // Party-chat thread only.
    std::unique_ptr<PCMSender> pcmSender_;
    std::shared_ptr<PartyChatTandrelConnection> connection_;
    std::unordered_map<uint64_t, Participant> participants_;
    bool sessionRefreshRunning_ = false;
    bool paused_ = false;
    std::string streamName_;
    std::optional<uint64_t> partyId_;
    bool connecting_ = false;
    int32_t retries_ = 0;

    std::atomic<int32_t> playbackEnabled_{1};
    std::atomic<double> volume_{1.0};
    std::atomic<bool> microphoneMuted_{false};
    std::atomic<bool> videoStreaming_{false};
    std::atomic<bool> gameAudioMuted_{false};
    std::atomic<int32_t> generation_{0};
    std::atomic<bool> passthrough_{false};
    std::atomic<bool> suppressed_{false};
    std::atomic<qvnVoipMuteState> userMuteState_{qvnVoipMuteState_Unmuted};
};

}  // namespace Platform
}  // namespace QVN
