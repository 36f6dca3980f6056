#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webapi.h"

namespace WebApiStandin {

// The real-time connection service that live video and party chat negotiate with, answering
// with the peer-to-peer library (libqvnp2p.so, loaded at run time) as the remote side:
//   POST <any prefix>/rtc/connections  query "target_id", "offer_sdp"
//        -> {"answer_sdp", "rtc_connection_id", "rtc_session_id"}
//   GET    <any prefix>/<connection id> -> {"client_sdp", "server_sdp", "rtc_session_id"}
//   POST   <any prefix>/<connection id>  query "offer_sdp" -> as the join, same ids
//   DELETE <any prefix>/<connection id> -> {"success": true}; the peer connection ends
// The answer waits until the library has gathered its candidates (a few seconds at most) and
// carries them, since the client sends no candidates of its own. The caller checks the token.
//
// Thread-safe.
class Tandrel {
public:
    Tandrel();
    ~Tandrel();

    // Whether `path` is one of the service's (the resource, or a known connection id).
    bool Owns(const std::string& path) const;
    Reply Handle(const Call& call);

    // What the remote side of one connection saw.
    struct SessionInfo {
        std::string targetId;
        int32_t iceState = -1;     // the library's latest ICE state, -1 before the first
        uint64_t audioFrames = 0;  // decoded audio frames received from the client
        uint64_t videoFrames = 0;  // decoded video frames received from the client
        int32_t videoWidth = 0, videoHeight = 0;  // their size, 0 before the first
        bool hungUp = false;
    };
    std::vector<std::string> ConnectionIds() const;
    SessionInfo Info(const std::string& connectionId) const;

    // Sessions joined from now on also send audio (the library's microphone or its synthetic
    // tone) as the remote stream `streamId`, named in the answer's "a=msid" line, as a party
    // participant would; empty: receive only (the default).
    void SetRemoteStream(const std::string& streamId);

private:
    struct Session;
    struct Library;
    class Callbacks;

    Reply Join(const Call& call);
    Reply Update(const Call& call, const std::string& id);
    Reply Get(const std::string& id);
    Reply Hangup(const std::string& id);
    // Applies `offer` on the session's connection and waits for the answer with candidates;
    // "" when none came.
    std::string Answer(const std::shared_ptr<Session>& session, const std::string& offer);
    bool EnsureFactory();

    mutable std::mutex mutex_;
    const Library* library_ = nullptr;
    void* factory_ = nullptr;  // quiven::p2p::PeerConnectionFactory
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    uint64_t nextSession_ = 1;
    std::string remoteStream_;
};

}  // namespace WebApiStandin
