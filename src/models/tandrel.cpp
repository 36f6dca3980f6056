/*
 * Parses the three replies of the real-time connection service, all flat records whose keys are
 * all required, so a caller that gets true need not check for absent members.
 */
#include "models/tandrel.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool TandrelJoinResponse::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("answer_sdp", answer_sdp_, kRequired);
    p.String("rtc_connection_id", rtc_connection_id_, kRequired);
    p.String("rtc_session_id", rtc_session_id_, kRequired);
    return p.ok();
}

bool TandrelSession::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("client_sdp", client_sdp_, kRequired);
    // This reply carries both descriptions and the session ID but no connection ID; that one comes
    // only with the join response.
    p.String("server_sdp", server_sdp_, kRequired);
    p.String("rtc_session_id", rtc_session_id_, kRequired);
    return p.ok();
}

bool TandrelHangupResponse::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    // The return value tells whether the reply was well formed, not whether the hangup worked:
    // {"success": false} parses and returns true with success_ false.
    p.Bool("success", success_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
