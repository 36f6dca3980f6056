#pragma once

#include <memory>
#include <string>
#include <vector>

#include "networking/baseconnection.h"
#include "runtime/request.h"

namespace QVN {
namespace Platform {

// Asks the web API for TURN relay credentials ("/networking_discover_turn") and hands the
// servers (or the error) to its connection, if that still lives.
class TurnAllocationRequest : public Request {
public:
    explicit TurnAllocationRequest(std::weak_ptr<BaseConnection> connection)
        : connection_(std::move(connection)) {}
    void Execute(Context* context, qvnRequest requestId) override;

private:
    std::weak_ptr<BaseConnection> connection_;
};

// The text between "<key>" and the next "</key>" after it; empty when either is missing.
std::string ReadTurnReplyValue(const std::string& reply, const std::string& key);

// The TURN servers of a reply: for each address (IPv4, then IPv6 in brackets) one server per
// port that the reply names: UDP, TCP, and TLS (as "turns:").
std::vector<IceServer> ParseTurnReply(const std::string& reply);

}  // namespace Platform
}  // namespace QVN
