/*
 * Runs the voice chat of one party: it connects to the party's session, reconnects after losses,
 * pauses and resumes, tracks who is present and passes their audio on. Session events enter
 * through PartyChatTandrelConnection, which forwards them to the Handle methods only while its
 * generation number is the current one. The connection, the participants and the retry state
 * belong to the network thread, which host calls reach through OnThread or, when they need an
 * answer, OnThreadAndWait. Mute, volume, passthrough and suppression flags are atomics, stored on
 * the caller's thread and then applied to the connection there. Connect, Pause and DoStopVoip each
 * raise the generation, which cuts off events and refresh ticks of the connection before.
 */
#include "media/partychat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "audio/audiomanager.h"
#include "base/hostcall.h"
#include "base/log.h"
#include "media/tandrelsender.h"
#include "p2p/rtcbase.h"
#include "runtime/functioncallprocessor.h"
#include "runtime/platformintegration.h"
#include "voice/pcmtransfer.h"

namespace QVN {
namespace Platform {

namespace {

const char* MutedText(bool muted) {
    return muted ? "MUTED" : "UNMUTED";
}

// What the audio manager says, with a missing manager read as a mounted headset, disconnected
// headphones, no initial audio flag and no tune-in mode.
struct AudioState {
    bool headsetMounted = true;
    bool headphonesConnected = false;
    bool initialAudioFlag = false;
    bool tuneInMode = false;
};

AudioState ReadAudioState(const AudioManager* audioManager) {
    AudioState state;
    if (audioManager == nullptr) return state;
    state.headsetMounted = audioManager->IsHeadsetMounted();
    // Any status other than connected counts as not connected here, so an undecided status does
    // not open the microphone.
    state.headphonesConnected =
        audioManager->GetHeadphoneStatus() == AudioManager::kHeadphonesConnected;
    state.initialAudioFlag = audioManager->GetFirstFlag();
    state.tuneInMode = audioManager->IsTuneInMode();
    return state;
}

}  // namespace

// ---- The connection ---------------------------------------------------------------------

PartyChat* PartyChatTandrelConnection::Current() const {
    // Two tests guard each event: the weak pointer fails once the party chat is being destroyed,
    // and the generation differs once a newer connection, a pause or a stop has replaced this one.
    // The reference is dropped on return; the destructor resets alive_ on the party-chat thread,
    // so a caller on that thread can go on using the pointer.
    std::shared_ptr<PartyChatAlive> alive = partyChat_.lock();
    if (!alive) return nullptr;
    PartyChat* partyChat = alive->partyChat;
    return partyChat->generation_.load() == generation_ ? partyChat : nullptr;
}

void PartyChatTandrelConnection::Close() {
    TandrelConnection::Close();
    // Close ran on the network thread; a started hangup ends in state 4.
    RunOnAndWait(NetworkThread(), [this] {
        // The owner lets go of its reference right after Close, so a hangup under way has to hold
        // its own session. OnStateChanged gives this self-reference up at kEnded; without that the
        // session would keep itself alive for good.
        if (HasConnectionId() && CurrentState() != kEnded) keepAlive_ = shared_from_this();
    });
}

void PartyChatTandrelConnection::OnPeerConnectionCreated(
    quiven::p2p::PeerConnection* peerConnection) {
    if (PartyChat* partyChat = Current()) partyChat->HandlePeerConnectionCreated(peerConnection);
}

void PartyChatTandrelConnection::OnStateChanged(int32_t state) {
    // Comes before the generation check on purpose: a hangup usually ends after Pause or
    // DoStopVoip has raised the generation, when Current() returns null, and the session must
    // still be released.
    if (state == kEnded && keepAlive_) {
        // The hangup is done: the last reference goes after this call has returned.
        NetworkThread()->Post([keep = std::move(keepAlive_)] {}, 0);
    }
    if (PartyChat* partyChat = Current()) partyChat->HandleStateChanged(state);
}

void PartyChatTandrelConnection::OnRemoteStreamAdded(const std::string& streamId) {
    if (PartyChat* partyChat = Current()) partyChat->HandleStreamAdded(streamId);
}

void PartyChatTandrelConnection::OnRemoteStreamRemoved(const std::string& streamId) {
    if (PartyChat* partyChat = Current()) partyChat->HandleStreamRemoved(streamId);
}

void PartyChatTandrelConnection::OnRemoteStreamValue(const std::string& streamId, int64_t value) {
    if (PartyChat* partyChat = Current()) partyChat->HandleStreamValue(streamId, value);
}

void PartyChatTandrelConnection::OnRemoteAudio(const std::string& streamId,
                                               const std::vector<uint8_t>& pcm, int32_t sampleRate,
                                               int32_t channels, int32_t frames,
                                               uint32_t rtpTimestamp) {
    if (PartyChat* partyChat = Current())
        partyChat->HandleRemoteAudio(streamId, pcm, sampleRate, channels, frames, rtpTimestamp);
}

// ---- Party chat ------------------------------------------------------------------------

PartyChat::PartyChat(HttpClient* httpClient, FunctionCallProcessor* requestProcessor,
                     SkeinApiAccessInterface* skeinApiAccess, std::shared_ptr<RtcBase> rtcBase,
                     AudioManager* audioManager, PlatformIntegration* platform)
    : GameAudioCapturer(audioManager),
      httpClient_(httpClient),
      requestProcessor_(requestProcessor),
      skeinApiAccess_(skeinApiAccess),
      rtcBase_(std::move(rtcBase)),
      thread_(rtcBase_ ? rtcBase_->GetNetworkThread() : nullptr),
      platform_(platform),
      alive_(std::make_shared<PartyChatAlive>(PartyChatAlive{this})) {
    if (audioManager != nullptr) {
        // The audio manager may still hold these listeners when the party chat is gone, so they
        // carry a weak reference instead of `this`.
        std::weak_ptr<PartyChatAlive> weak = alive_;
        audioManager->AddListener([weak] {
            if (std::shared_ptr<PartyChatAlive> alive = weak.lock())
                alive->partyChat->ApplyMicrophoneMuted();
        });
        audioManager->AddListener([weak] {
            // ApplyPlaybackMode touches connection_ directly and so has to be moved to the
            // party-chat thread, while ApplyMicrophoneMuted in the listener above does that step
            // itself.
            if (std::shared_ptr<PartyChatAlive> alive = weak.lock())
                alive->partyChat->OnThread(
                    [partyChat = alive->partyChat] { partyChat->ApplyPlaybackMode(); });
        });
    }
}

PartyChat::~PartyChat() {
    OnThreadAndWait([this] {
        // Goes first: from here on queued and delayed tasks find their weak reference expired and
        // do nothing, and events of the connection find no party chat. The connection is then
        // released without a hangup.
        alive_.reset();
        if (connection_) {
            connection_->SetMicrophoneProcessor(nullptr);
            connection_.reset();
        }
        participants_.clear();
        pcmSender_.reset();
    });
    ClearGameAudio();
}

void PartyChat::SetTimingForTesting(Timing timing) {
    OnThreadAndWait([this, &timing] { timing_ = std::move(timing); });
}

// Runs work on the party-chat thread: inline when already there, otherwise posted. Delayed work is
// posted even from that thread. Without a thread, immediate work runs on the caller and delayed
// work is dropped, so there are no refresh ticks and no timed reconnects.
void PartyChat::OnThread(std::function<void()> work, std::chrono::milliseconds delay) {
    if (thread_ == nullptr) {
        if (delay.count() == 0) work();
        return;
    }
    // Inside the host's log function the party-chat thread may be in the middle of the
    // connection's own work: what the host asks for from there runs after it.
    if (delay.count() == 0 && CurrentProcessor() == thread_ && !HostCall::Active()) {
        work();
        return;
    }
    std::weak_ptr<PartyChatAlive> weak = alive_;
    thread_->Post(
        [weak, work = std::move(work)] {
            // Testing without keeping the reference is enough, because alive_ is reset on this
            // same thread and so cannot go between the test and the work.
            if (weak.lock()) work();
        },
        static_cast<uint32_t>(delay.count()));
}

// Waits until the work has run, so the work may capture the caller's locals by reference, as the
// getters below do.
void PartyChat::OnThreadAndWait(const std::function<void()>& work) {
    if (thread_ == nullptr) {
        work();
        return;
    }
    RunOnAndWait(thread_, work);
}

int64_t PartyChat::NowNs() const {
    // A clock set through SetTimingForTesting replaces the steady clock, which does not jump when
    // the system time is changed.
    if (timing_.now) return timing_.now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the user id in front of the first colon: "123:audio" gives 123, and "123" without a colon
// is read whole. Text that is empty, holds a non-digit or overflows gives the largest uint64_t, so
// such ids share one value.
uint64_t PartyChat::ParticipantId(const std::string& streamId) {
    const std::string digits = streamId.substr(0, streamId.find(':'));
    constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
    if (digits.empty()) return kNone;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kNone;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a further digit 5 just fits, while for digit 6 the limit is
        // 1844674407370955160 and the id is refused.
        if (value > (kNone - digit) / 10) return kNone;
        value = value * 10 + digit;
    }
    return value;
}

// ---- Connecting -------------------------------------------------------------------------

void PartyChat::StartVoip(uint64_t partyId) {
    OnThread([this, partyId] {
        // Starting the party that is already active is a no-op, so a repeated call does not
        // interrupt the session. A different party, or the same one with a dead session, starts
        // afresh.
        if (connection_ && partyId_ && *partyId_ == partyId && connection_->IsActive()) {
            Log(__FILE__, "Party chat %llu already in progress",
                static_cast<unsigned long long>(partyId));
            return;
        }
        partyId_ = partyId;
        retries_ = 0;
        // Clears the mark of an earlier attempt, which would make Connect return at once. While
        // paused, Connect still returns, but the party id is kept and Resume connects to it.
        connecting_ = false;
        Connect(kStatusStarted, true);
    });
}

// Replaces the current connection with a new one to partyId_ and reports `code`. With
// `retryLimited` it gives up once kMaxRetries attempts have been made without a connected state in
// between.
void PartyChat::Connect(int32_t code, bool retryLimited) {
    // connecting_ stays true from here until the session ends or fails, or until a new start or
    // resume clears it. A delayed reconnect that arrives while another connection is in place
    // therefore does nothing.
    if (connecting_ || paused_) return;
    // A reconnect still waiting when the party chat was stopped ends here, because DoStopVoip has
    // cleared the party id.
    if (!partyId_ || (retryLimited && retries_ >= kMaxRetries)) {
        Log(__FILE__,
            "Not connecting because party id is not set or the retry limit has been exceeded");
        return;
    }
    participants_.clear();
    sessionRefreshRunning_ = false;
    connecting_ = true;
    // Raised before the new connection is built, so that late events of the old one no longer
    // match and cannot change the cleared participant list.
    const int32_t generation = generation_.fetch_add(1) + 1;

    auto sender = std::make_shared<QuivenSkeinApiTandrelSender>(httpClient_, requestProcessor_,
                                                                skeinApiAccess_);
    // The previous connection goes without a hangup.
    auto connection = std::make_shared<PartyChatTandrelConnection>(
        alive_, rtcBase_, std::move(sender), std::to_string(*partyId_), generation);
    // Stored before Connect, because events raised during that call lead to handlers that read
    // connection_. The local reference keeps the session alive should one of them drop it.
    connection_ = connection;
    connection->Connect();
    // The session may have ended already (an unrecoverable answer stops the party chat).
    if (connection_ == connection) {
        connection->SetMicrophoneProcessor(this);
        connection->SetVolume(volume_.load() * kVolumeScale);
    }
    ReportStatus(code);
    // Counted after the report, so the first attempt reports 0 retries. The cap also bounds the
    // shift that HandleStateChanged uses for its delay.
    retries_ = std::min(retries_ + 1, kMaxRetries);
}

void PartyChat::DropConnection() {
    if (!connection_) return;
    // Moved out before closing, so that code called back during Close already sees no connection,
    // and ReportStatus gives state 0.
    std::shared_ptr<PartyChatTandrelConnection> connection = std::move(connection_);
    connection->SetMicrophoneProcessor(nullptr);
    connection->Close();
}

void PartyChat::StopVoip() {
    OnThread([this] { DoStopVoip(); });
}

void PartyChat::DoStopVoip() {
    DropConnection();
    participants_.clear();
    sessionRefreshRunning_ = false;
    // Without a party id neither a waiting reconnect nor Resume can connect again. paused_ is left
    // as it is, so a party started during a pause still waits for Resume.
    partyId_.reset();
    retries_ = 0;
    generation_.fetch_add(1);
    ClearGameAudio();
    // The end of the video stream, reported as handle 0, goes out only if streaming was on.
    if (videoStreaming_.load()) {
        videoStreaming_.store(false);
        if (platform_) platform_->NotifyLiveVideoStream(streamName_.c_str(), 0, false);
    }
    ReportStatus(kStatusStopped);
}

void PartyChat::TogglePartyChatState(bool disabled) {
    OnThread([this, disabled] {
        Log(__FILE__, "PartyChatTogglePartyChatState %d", disabled ? 1 : 0);
        if (disabled)
            Pause();
        else
            Resume();
    });
}

void PartyChat::Pause() {
    if (paused_) return;
    // Set before the connection is dropped, so that a reconnect scheduled while it closes is
    // refused by Connect. Unlike a stop, a pause keeps partyId_, which Resume needs to rejoin the
    // party.
    paused_ = true;
    if (connection_) {
        Log(__FILE__, "Pause requested, closing connection");
        DropConnection();
    }
    ClearGameAudio();
    participants_.clear();
    sessionRefreshRunning_ = false;
    retries_ = 0;
    generation_.fetch_add(1);
    ReportStatus(kStatusPaused);
}

void PartyChat::Resume() {
    if (!paused_) return;
    paused_ = false;
    if (!partyId_) return;
    if (!connection_ || !connection_->IsActive()) {
        Log(__FILE__, "Resume requested, connecting");
        // Resuming counts as a fresh start: it gets the full number of retries and is not held
        // back by the attempt that the pause cut off.
        retries_ = 0;
        connecting_ = false;
        Connect(kStatusResumed, true);
    }
}

void PartyChat::ReportStatus(int32_t code) {
    if (platform_ == nullptr) return;
    const int32_t state = connection_ ? connection_->GetState() : 0;
    platform_->NotifyPartyChatState(static_cast<uint32_t>(state), code, retries_);
}

void PartyChat::HandleStateChanged(int32_t state) {
    ReportStatus(kStatusStateChanged);
    switch (state) {
        case TandrelConnection::kConnected:
            // Only a connected session clears the count. An answered one can still fail, and
            // clearing there would let such failures repeat without reaching the limit.
            retries_ = 0;
            [[fallthrough]];
        case TandrelConnection::kAnswered:
            // Both the answered and the connected state lead here; the flag lets only the first of
            // them start the chain of refresh ticks.
            if (!sessionRefreshRunning_) {
                sessionRefreshRunning_ = true;
                const int32_t generation = generation_.load();
                OnThread([this, generation] { RefreshSessionTick(generation); },
                         timing_.refreshInterval);
            }
            break;
        case TandrelConnection::kEnded:
        case TandrelConnection::kFailed: {
            sessionRefreshRunning_ = false;
            connecting_ = false;
            // The delay doubles with each attempt up to the cap. A connection that was up has
            // retries_ 0 and waits 1 s; a first attempt that fails has 1 and waits 2 s, the next 4
            // s, unless the cap is lower.
            const int32_t seconds = std::min(1 << retries_, kMaxBackoffSeconds);
            // Only failures use up the retry limit; a session that ended is reconnected however
            // many attempts came before.
            const bool retryLimited = state == TandrelConnection::kFailed;
            Log(__FILE__, "Reconnecting party chat in %d s", seconds);
            OnThread([this, retryLimited] { Connect(kStatusReconnect, retryLimited); },
                     timing_.backoffSecond * seconds);
            break;
        }
        case TandrelConnection::kUnrecoverable:
            Log(__FILE__, "Unrecoverable connect error, stopping party chat");
            DoStopVoip();
            break;
        default:
            break;
    }
}

void PartyChat::RefreshSessionTick(int32_t generation) {
    // A tick of an earlier connection ends here, so that one chain of ticks runs at a time.
    if (!sessionRefreshRunning_ || generation != generation_.load() || !connection_) return;
    connection_->RefreshSession();
    OnThread([this, generation] { RefreshSessionTick(generation); }, timing_.refreshInterval);
}

void PartyChat::HandlePeerConnectionCreated(quiven::p2p::PeerConnection* peerConnection) {
    peerConnection->StartAudio();
    // Streaming may have been asked for before there was a connection, or may be carried over a
    // reconnect. Either way the video starts here, and the platform learns the handle of the new
    // stream.
    if (videoStreaming_.load()) {
        peerConnection->StartVideo();
        const int64_t handle = peerConnection->GetVideoStreamHandle();
        if (platform_)
            platform_->NotifyLiveVideoStream(streamName_.c_str(), static_cast<uint64_t>(handle),
                                             false);
    }
    const AudioState audio = ReadAudioState(audioManager());
    // With the headset off and no tune-in mode the playback mode is 0, whatever playbackEnabled_
    // says; the same rule as in ApplyPlaybackMode.
    const int32_t mode = audio.headsetMounted || audio.tuneInMode ? playbackEnabled_.load() : 0;
    peerConnection->SetPlaybackMode(mode);
    // As ApplyMicrophoneMuted decides: a new connection (a reconnect too) sends what the one
    // before it sent. The microphone processor silences a microphone that is not kept.
    peerConnection->SetMuted(!(ShouldMixGameAudio() || ShouldKeepMicrophone()));
}

// ---- Video streaming ----------------------------------------------------------------------

void PartyChat::StartVideoStreaming(const std::string& streamName) {
    OnThread([this, streamName] {
        streamName_ = streamName;
        // Without a connection only the wish is recorded; HandlePeerConnectionCreated acts on it
        // and reports the handle later.
        if (!connection_) {
            videoStreaming_.store(true);
            return;
        }
        quiven::p2p::PeerConnection* peerConnection = connection_->LibraryConnection();
        // A second call while streaming does not renegotiate; it just reports the current handle
        // under the new name.
        if (!videoStreaming_.load()) {
            videoStreaming_.store(true);
            // Must follow the store above, which ShouldMixGameAudio reads: a connection muted for
            // the microphone's sake has to be opened to carry game audio.
            ApplyMicrophoneMuted();
            if (peerConnection) peerConnection->StartVideo();
            connection_->Renegotiate();
        }
        const int64_t handle = peerConnection ? peerConnection->GetVideoStreamHandle() : 0;
        if (platform_)
            platform_->NotifyLiveVideoStream(streamName_.c_str(), static_cast<uint64_t>(handle),
                                             false);
    });
}

void PartyChat::StopVideoStreaming() {
    auto stop = [this] {
        // Cleared before the mute state is worked out again, so that game audio no longer keeps
        // the connection open and a muted microphone mutes it once more.
        videoStreaming_.store(false);
        if (platform_) platform_->NotifyLiveVideoStream(streamName_.c_str(), 0, false);
        if (!connection_) return;
        ApplyMicrophoneMuted();
        ClearGameAudio();
        if (quiven::p2p::PeerConnection* peerConnection = connection_->LibraryConnection())
            peerConnection->StopVideo();
        connection_->Renegotiate();
    };
    // Called from the host's log function on the party-chat thread, it cannot wait for that
    // thread, which is in the middle of other work: it runs right after that work.
    if (CurrentProcessor() == thread_ && HostCall::Active())
        OnThread(stop);
    else
        OnThreadAndWait(stop);
}

// ---- Volume, mute and playback ------------------------------------------------------------

void PartyChat::SetVoipVolume(double volume) {
    // Stored at once, so that a read right after the call sees it.
    volume_.store(volume);
    // Without a connection the stored value is enough, as Connect applies it to the next one.
    OnThread([this, volume] {
        if (connection_) connection_->SetVolume(volume * kVolumeScale);
    });
}

void PartyChat::SetGameAudioMuted(bool muted) {
    Log(__FILE__, "SetGameAudioMuted %s", MutedText(muted));
    gameAudioMuted_.store(muted);
}

void PartyChat::SetMicrophoneUserMuteState(qvnVoipMuteState state) {
    Log(__FILE__, "PartyChatSetMicrophoneUserMuteState %s", qvnVoipMuteState_ToString(state));
    userMuteState_.store(state);
    SetMicrophoneMutedState();
}

void PartyChat::SetSuppressed(bool suppressed) {
    Log(__FILE__, "PartyChatSetSuppressed %d", suppressed ? 1 : 0);
    // Stored before the two calls below because both read it: suppression silences the microphone
    // and the playback alike.
    suppressed_.store(suppressed);
    SetMicrophoneMutedState();
    UpdatePlaybackEnabled();
}

// Switches the hand-over of the participants' audio to the host. Turning it on creates a pair of
// shared-memory handles: one goes to the PCMSender on the party-chat thread, the other is returned
// for the host. Turning it off returns kNoSharedMemoryHandle.
int32_t PartyChat::SetPassthrough(bool on) {
    Log(__FILE__, "PartyChatSetPassthrough %d", on ? 1 : 0);
    passthrough_.store(on);
    int32_t senderHandle = kNoSharedMemoryHandle;
    int32_t hostHandle = kNoSharedMemoryHandle;
    if (on) CreateSharedMemoryIPCHandles(&senderHandle, &hostHandle);
    OnThread([this, on, senderHandle] {
        if (on)
            pcmSender_ = std::make_unique<PCMSender>(senderHandle);
        else
            pcmSender_.reset();
    });
    UpdatePlaybackEnabled();
    return hostHandle;
}

void PartyChat::SetMicrophoneMutedState() {
    const bool muted = userMuteState_.load() == qvnVoipMuteState_Muted || suppressed_.load();
    Log(__FILE__, "SetMicrophoneMutedState %s", MutedText(muted));
    const AudioState audio = ReadAudioState(audioManager());
    // Muting is taken over in every case, unmuting only with connected headphones, the initial
    // audio flag or tune-in mode. An unmute with none of these leaves microphoneMuted_ as it was.
    if (audio.headphonesConnected || muted || audio.initialAudioFlag || audio.tuneInMode) {
        microphoneMuted_.store(muted);
        ApplyMicrophoneMuted();
    }
}

void PartyChat::ApplyMicrophoneMuted() {
    // The connection carries microphone and game audio together, so it is muted only when neither
    // is wanted. With streaming on and the microphone muted this gives false: game audio flows,
    // and the microphone processor silences the voice.
    const bool muted = !(ShouldMixGameAudio() || ShouldKeepMicrophone());
    Log(__FILE__, "Setting connection MicrophoneMutedState %s", MutedText(muted));
    OnThread([this, muted] {
        if (connection_) connection_->SetMicrophoneMuted(muted);
    });
}

void PartyChat::UpdatePlaybackEnabled() {
    OnThread([this] {
        // Reads both flags when the work runs, so each call settles on the latest settings:
        // passthrough on and suppression off give 0, both off give 1.
        playbackEnabled_.store(passthrough_.load() || suppressed_.load() ? 0 : 1);
        ApplyPlaybackMode();
    });
}

void PartyChat::ApplyPlaybackMode() {
    const AudioState audio = ReadAudioState(audioManager());
    const int32_t mode = audio.headsetMounted || audio.tuneInMode ? playbackEnabled_.load() : 0;
    Log(__FILE__, "Updating playback mode to %d", mode);
    if (connection_) connection_->SetPlaybackMode(mode);
}

bool PartyChat::ShouldMixGameAudio() {
    return videoStreaming_.load() && !gameAudioMuted_.load();
}

// A muted microphone wins over everything. Otherwise tune-in mode is enough by itself, even with
// the headset off, while a mounted headset also needs the initial audio flag or connected
// headphones.
bool PartyChat::ShouldKeepMicrophone() {
    if (microphoneMuted_.load()) return false;
    const AudioState audio = ReadAudioState(audioManager());
    return audio.tuneInMode ||
           (audio.headsetMounted && (audio.initialAudioFlag || audio.headphonesConnected));
}

qvnSystemVoipStatus PartyChat::GetVoipStatus() {
    // Suppression is reported whether or not there is a connection, and without waiting for the
    // party-chat thread.
    if (suppressed_.load()) return qvnSystemVoipStatus_Suppressed;
    int32_t state = 0;
    OnThreadAndWait([this, &state] { state = connection_ ? connection_->GetState() : 0; });
    return state == TandrelConnection::kConnected ? qvnSystemVoipStatus_Active
                                                  : qvnSystemVoipStatus_Unavailable;
}

// ---- Participants ---------------------------------------------------------------------------

void PartyChat::HandleStreamAdded(const std::string& streamId) {
    const uint64_t userId = ParticipantId(streamId);
    auto it = participants_.find(userId);
    if (it != participants_.end()) {
        // A user can have several streams. A further one only raises the count, which
        // HandleStreamRemoved lowers again, erasing the entry once it is no longer above zero.
        ++it->second.joinCount;
        return;
    }
    Log(__FILE__, "User %llu joined the session", static_cast<unsigned long long>(userId));
    // Builds the participant in place from no arguments, so it need not be copied or moved into
    // the map.
    participants_.emplace(std::piecewise_construct, std::forward_as_tuple(userId),
                          std::forward_as_tuple());
}

void PartyChat::HandleStreamRemoved(const std::string& streamId) {
    const uint64_t userId = ParticipantId(streamId);
    auto it = participants_.find(userId);
    if (it == participants_.end()) return;
    if (--it->second.joinCount > 0) return;
    Log(__FILE__, "User %llu left the session", static_cast<unsigned long long>(userId));
    participants_.erase(it);
}

void PartyChat::HandleStreamValue(const std::string& streamId, int64_t value) {
    auto it = participants_.find(ParticipantId(streamId));
    if (it != participants_.end()) it->second.videoTrack = value;
}

void PartyChat::HandleRemoteAudio(const std::string& streamId, const std::vector<uint8_t>& pcm,
                                  int32_t sampleRate, int32_t channels, int32_t frames,
                                  uint32_t rtpTimestamp) {
    const uint64_t userId = ParticipantId(streamId);
    auto it = participants_.find(userId);
    // Audio of a user whose stream was not announced is dropped. The channel check also keeps the
    // division below from dividing by zero.
    if (it == participants_.end() || channels <= 0 || frames < 0) return;
    Participant& participant = it->second;

    // Only the samples the block really holds are read.
    const size_t channelCount = static_cast<size_t>(channels);
    const size_t available = pcm.size() / sizeof(int16_t);
    // For a stereo block announced as 480 frames but holding 1600 bytes, 800 samples are
    // available, which makes 400 frames and a total of 800.
    const size_t frameCount = std::min(static_cast<size_t>(frames), available / channelCount);
    const size_t total = frameCount * channelCount;
    std::vector<int16_t> samples(total);
    if (total > 0) std::memcpy(samples.data(), pcm.data(), total * sizeof(int16_t));

    const int64_t now = NowNs();
    if (total > 0) {
        uint64_t level = 0;
        for (int16_t s : samples) level += static_cast<uint64_t>(std::abs(static_cast<int32_t>(s)));
        // Speech is judged by the mean absolute sample value in whole numbers: 960 samples summing
        // to 240000 give 250 and count, while a sum of 192000 gives 200 and does not.
        if (level / total > 200) participant.lastSpokeTime = now;
    }
    // A block that repeats the last timestamp is no new packet, so repeats do not keep a
    // participant looking connected.
    if (rtpTimestamp != participant.lastRtpTimestamp) {
        participant.lastPacketTime = now;
        participant.lastRtpTimestamp = rtpTimestamp;
    }
    // The speaking and packet times above are kept in any case; the samples go further only in
    // passthrough with the headset mounted.
    if (!passthrough_.load() || !ReadAudioState(audioManager()).headsetMounted) return;

    participant.ring.InsertVoiceData(samples.data(), sampleRate, channelCount, frameCount,
                                     rtpTimestamp, HasVoiceDataConstants::kInputSampleRate);
    if (pcmSender_) {
        const double gain = volume_.load() * kVolumeScale;
        // A gain within 0.01 of 1 is treated as 1, so the samples pass unchanged.
        const bool applyGain = std::abs(gain - 1.0) > 0.01;
        PCMBlock block;
        block.userId = userId;
        block.rtpTimestamp = rtpTimestamp;
        block.frameCount = static_cast<uint32_t>(frameCount);
        const size_t values = std::min<size_t>(total, kMaxPCMBlockSamples);
        size_t out = 0;
        // Steps by whole frames and so keeps the first channel only: stereo values 0 to 5 yield
        // values 0, 2 and 4.
        for (size_t i = 0; i < values; i += channelCount) {
            int32_t value = samples[i];
            if (applyGain) {
                const double scaled = value * gain;
                // Clamped before the narrowing, so that 30000 at gain 2 becomes 32767 instead of
                // wrapping to a negative value.
                value = static_cast<int32_t>(std::max(-32768.0, std::min(32767.0, scaled)));
            }
            block.samples[out++] = static_cast<int16_t>(value);
        }
        pcmSender_->Send(block, static_cast<float>(gain), applyGain);
    }
}

size_t PartyChat::GetSystemVoipPeers(uint64_t* peers, size_t max) {
    if (peers == nullptr || max == 0) return 0;
    size_t count = 0;
    OnThreadAndWait([&] {
        for (const auto& entry : participants_) {
            // A list longer than `max` is cut off silently; a result equal to `max` may mean that
            // there are more.
            if (count == max) break;
            peers[count++] = entry.first;
        }
    });
    return count;
}

size_t PartyChat::GetVideoStreamingParticipants(uint64_t* participants, size_t max) {
    if (participants == nullptr || max == 0) return 0;
    size_t count = 0;
    OnThreadAndWait([&] {
        if (!connection_) return;
        connection_->RefreshSession();
        for (const auto& entry : participants_) {
            if (count == max) break;
            // A track value of 0 means no video; HandleStreamValue stores the others.
            if (entry.second.videoTrack != 0) participants[count++] = entry.first;
        }
    });
    return count;
}

int64_t PartyChat::GetVideoStreamingTrackForParticipant(uint64_t userId) {
    // The answer stays 0 for an unknown user as well as for one without video.
    int64_t track = 0;
    OnThreadAndWait([&] {
        auto it = participants_.find(userId);
        if (it != participants_.end()) track = it->second.videoTrack;
    });
    return track;
}

bool PartyChat::IsParticipantConnectedToTRS(uint64_t userId) {
    bool connected = false;
    OnThreadAndWait([&] {
        auto it = participants_.find(userId);
        if (it == participants_.end()) return;
        // The division drops fractions of a millisecond: 999999999 ns give 999 and still count as
        // connected, a full second gives 1000 and does not. The speaking test below draws the same
        // line.
        connected = (NowNs() - it->second.lastPacketTime) / 1000000 <= 999;
    });
    return connected;
}

bool PartyChat::HasParticipantRecentlySpoken(uint64_t userId) {
    bool spoken = false;
    OnThreadAndWait([&] {
        auto it = participants_.find(userId);
        if (it == participants_.end()) return;
        spoken = (NowNs() - it->second.lastSpokeTime) / 1000000 < 1000;
    });
    return spoken;
}

size_t PartyChat::GetPCMWithTimestamp(uint64_t userId, int16_t* buffer, size_t max,
                                      uint32_t* rtpTimestamp) {
    size_t count = 0;
    OnThreadAndWait([&] {
        // The ring is filled only during passthrough, so outside it nothing is read and 0 is
        // returned, even if older samples remain.
        if (!passthrough_.load()) return;
        auto it = participants_.find(userId);
        if (it == participants_.end()) return;
        count = it->second.ring.ReadVoiceDataWithTimestamp(buffer, max, rtpTimestamp);
    });
    return count;
}

}  // namespace Platform
}  // namespace QVN
