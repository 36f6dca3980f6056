/*
 * Obtains TURN servers for a connection: Execute posts the web API request, waits for the reply,
 * and passes on either the parsed servers or an error. ParseTurnReply extracts the tagged values
 * by plain text search and pairs each address with each port found.
 */
#include "networking/turnallocationrequest.h"

#include "qvn_MessageType.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

std::string ReadTurnReplyValue(const std::string& reply, const std::string& key) {
    // The closing bracket is part of the search, so "ip" does not match "<ip_6>". For
    // "<tcp_port>80</tcp_port>" begin is 10 and end is 12, which gives "80".
    const std::string open = "<" + key + ">";
    const size_t start = reply.find(open);
    if (start == std::string::npos) return std::string();
    const size_t begin = start + open.size();
    const size_t end = reply.find("</" + key, begin);
    if (end == std::string::npos || end == begin) return std::string();
    return reply.substr(begin, end - begin);
}

std::vector<IceServer> ParseTurnReply(const std::string& reply) {
    const std::string udpPort = ReadTurnReplyValue(reply, "udp_port");
    const std::string tcpPort = ReadTurnReplyValue(reply, "tcp_port");
    const std::string tlsPort = ReadTurnReplyValue(reply, "ssl_tcp_port");
    const std::string username = ReadTurnReplyValue(reply, "username");
    const std::string password = ReadTurnReplyValue(reply, "password");
    const std::string ip4 = ReadTurnReplyValue(reply, "ip");
    const std::string ip6 = ReadTurnReplyValue(reply, "ip_6");

    std::vector<std::string> hosts;
    if (!ip4.empty()) hosts.push_back(ip4);
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (!ip6.empty()) hosts.push_back("[" + ip6 + "]");

    struct Entry {
        const char* scheme;
        const std::string& port;
        const char* transport;
    };
    // The TLS port speaks TURN over TLS: offered as such, never as plain TCP.
    const Entry entries[] = {
        {"turn", udpPort, "udp"}, {"turn", tcpPort, "tcp"}, {"turns", tlsPort, "tcp"}};
    std::vector<IceServer> servers;
    for (const std::string& host : hosts) {
        for (const Entry& entry : entries) {
            // A port missing from the reply drops its entry for every host: two addresses with UDP
            // and TLS ports give four servers. Without an address the list is empty, and Execute
            // passes that on without an error.
            if (entry.port.empty()) continue;
            servers.push_back({std::string(entry.scheme) + ":" + host + ":" + entry.port +
                                   "?transport=" + entry.transport,
                               username, password});
        }
    }
    return servers;
}

void TurnAllocationRequest::Execute(Context* context, qvnRequest /*requestId*/) {
    HttpRequest request(kHttpPost, "networking_discover_turn", qvnMessage_SkeinAPI_Post);
    Result<std::string> reply = request.ExecuteNoHandler(context);
    // Locked after the blocking call, so that waiting for the reply does not keep a dropped
    // connection alive.
    std::shared_ptr<BaseConnection> connection = connection_.lock();
    if (!connection) return;
    if (reply.error) {
        connection->OnTurnAllocated(
            {}, Error(reply.error->code, "TURN allocation failed", reply.error->httpCode, ""));
        return;
    }
    connection->OnTurnAllocated(ParseTurnReply(*reply.value), std::nullopt);
}

}  // namespace Platform
}  // namespace QVN
