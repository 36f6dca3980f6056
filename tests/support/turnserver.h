#pragma once

#include <sys/types.h>

#include <string>

namespace QVNTest {

// A real coturn TURN server (turnserver) on 127.0.0.1, started by the constructor on a free
// port, UDP and TCP, without TLS, with the long-term credential mechanism and one user of a
// random password made for this run. It relays between loopback peers (the tests' peers all
// live on 127.0.0.1). Its log and state live in a temporary directory removed by the destructor,
// which stops the server. Waits are bounded; a server that does not come up fails the
// constructor (std::runtime_error).
class TurnServer {
public:
    TurnServer();
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The server's log so far.
    std::string Log() const;

private:
    // Starts the server on port_; false when it did not come to listen there in time.
    bool TryStart();

    std::string dir_;
    std::string user_ = "qvn-test";
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace QVNTest
