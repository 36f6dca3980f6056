#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webapi.h"

namespace WebApiStandin {

// The real-time connection service that live video and party chat negotiate with: a small
// conference over GStreamer's WebRTC engine.
//   POST <any prefix>/rtc/connections  query "target_id", "offer_sdp"
//        -> {"answer_sdp", "rtc_connection_id", "rtc_session_id"}
//   GET    <any prefix>/<connection id> -> {"client_sdp", "server_sdp", "rtc_session_id"}
//   POST   <any prefix>/<connection id>  query "offer_sdp" -> as the join, same ids
//   DELETE <any prefix>/<connection id> -> {"success": true}; the session ends
// The answer waits until the service has gathered its candidates (a few seconds at most) and
// carries them, since the client sends no candidates of its own. The caller checks the token.
//
// The sessions of one target id are one party: the audio each participant sends is decoded and
// sent on to every other participant of the party as a stream of its own, named
// "<user id>:party-audio" in the description's "a=msid" lines. A join or a leave renegotiates
// the other participants' sessions from the service's side: their "server_sdp" becomes the
// service's new offer, which the client applies with its next session fetch. Video a client
// sends is decoded and counted, and sent on to the other participants as a track of its stream
// (each gets it with its next session fetch).
//
// Thread-safe.
class Tandrel {
public:
    Tandrel();
    ~Tandrel();

    // Whether `path` is one of the service's (the resource, or a known connection id).
    bool Owns(const std::string& path) const;
    // `userId`: the caller's user, whose stream id the other participants receive.
    Reply Handle(const Call& call, uint64_t userId = 0);

    // What the service side of one connection saw.
    struct SessionInfo {
        std::string targetId;
        uint64_t userId = 0;
        int32_t iceState = -1;     // the latest ICE state (0 new .. 6 closed), -1 before the first
        uint64_t audioFrames = 0;  // decoded audio frames received from the client
        uint64_t videoFrames = 0;  // decoded video frames received from the client
        int32_t videoWidth = 0, videoHeight = 0;  // their size, 0 before the first
        size_t forwardedStreams = 0;  // other participants' streams sent to the client now
        bool hungUp = false;
    };
    std::vector<std::string> ConnectionIds() const;
    SessionInfo Info(const std::string& connectionId) const;

    // Sessions joined from now on also send a synthetic tone as the remote stream `streamId`,
    // named in the answer's "a=msid" line, as a party participant would; empty: none (the
    // default).
    void SetRemoteStream(const std::string& streamId);

    // Called (on the hanging-up thread) with what a session saw once it has been hung up.
    void SetSessionEndedHandler(std::function<void(const SessionInfo&)> handler);

private:
    struct Session;

    Reply Join(const Call& call, uint64_t userId);
    Reply Update(const Call& call, const std::string& id);
    Reply Get(const std::string& id);
    Reply Hangup(const std::string& id);
    // The other live sessions of `session`'s party.
    std::vector<std::shared_ptr<Session>> PartyOf(const std::shared_ptr<Session>& session) const;
    // Sends each of `others` to `session` and `session` to each of them, then renegotiates.
    void Connect(const std::shared_ptr<Session>& session,
                 const std::vector<std::shared_ptr<Session>>& others);
    // Makes the service's new offer for `session`, applies it and publishes it as its
    // "server_sdp".
    void Renegotiate(const std::shared_ptr<Session>& session);
    Reply Answered(const std::shared_ptr<Session>& session, const std::string& answer);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    uint64_t nextSession_ = 1;
    std::string remoteStream_;
    std::function<void(const SessionInfo&)> ended_;
};

}  // namespace WebApiStandin
