#pragma once

#include <sys/types.h>

#include <string>

namespace QVNTest {

// A real mosquitto broker on 127.0.0.1, started by the constructor with three listeners on
// free ports: plain TCP, TLS with a certificate of the test CA for 127.0.0.1 and localhost,
// and TLS with a certificate of the test CA for another host name only. Certificates, keys,
// configuration and password file live in a temporary directory removed by the destructor.
// Waits are bounded; a broker that does not come up fails the constructor (std::runtime_error).
class MosquittoBroker {
public:
    struct Options {
        // When set, anonymous clients are refused and this user is the only one known.
        std::string user;
        std::string password;
    };

    // `plugin`, when not empty: a shared object of the broker's plugin interface it loads.
    explicit MosquittoBroker(Options options = Options(), const std::string& plugin = "");
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Stops the broker process (the ports stay reserved for Start) and starts it again.
    void Stop();
    void Start();
    bool Running() const { return pid_ > 0; }

    int plainPort() const { return plainPort_; }
    int tlsPort() const { return tlsPort_; }
    int wrongHostTlsPort() const { return wrongHostTlsPort_; }
    // PEM of the CA that issued the broker's certificates.
    const std::string& caPem() const { return caPem_; }
    const std::string& dir() const { return dir_; }

    // A free TCP port on 127.0.0.1 (nothing listens on it when this returns).
    static int FreePort();
    // Whether a TCP connection to `port` on 127.0.0.1 is accepted.
    static bool PortAccepts(int port);
    // Whether process `pid` itself holds a TCP socket listening on `port` of 127.0.0.1.
    static bool ListensOn(pid_t pid, int port);

private:
    std::string dir_;
    std::string caPem_;
    int plainPort_ = 0;
    int tlsPort_ = 0;
    int wrongHostTlsPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace QVNTest
