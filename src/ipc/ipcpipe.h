#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/ipcstream.h"
#include "ipc/ipctransport.h"

namespace IPC {

// How a connect ended.
enum ConnectResult : int {
    kConnectOk = 0,            // connected; the transport has been started
    kConnectOpenFailed = 1,    // no such service, still busy after waiting, or the connection
                               // broke
    kConnectBadReply = 2,      // the reply is missing, unreadable, does not match the request,
                               // or leaves the shared memory to both sides or to neither
    kConnectTimedOut = 3,      // the exchange failed or took longer than 10000 ms
    kConnectRefused = 4,       // the service runs as another user, its process cannot be
                               // identified, the connection was dropped, or it answered 1
    kConnectLocalFailure = 5,  // a local resource failed, or the service answered 3
    kConnectAccessDenied = 6,  // access to the service's socket was denied
    kConnectCancelled = 7,     // the caller's cancel event fired while the connect waited
};

constexpr int kHandshakeChannels = 3;
constexpr int kHandshakeRingSize = 262144;
constexpr int kHandshakeTimeoutMs = 10000;
constexpr size_t kHandshakeBufferSize = 512;
extern const char kHandshakeMagic[];  // "QuivenIPC002\r\n", 14 bytes
extern const char kHandshakeGreeting[];
// The setting that replaces the per-user directory of the services' sockets.
extern const char kIpcDirectoryVariable[];

struct PipeConnectOptions {
    std::string serviceName;
    // Kept for callers written against the access-list variant of this interface; Unix
    // sockets in a per-user directory need no such grant, and the peer's user is always checked.
    uint8_t grantSynchronize = 0;
    std::vector<std::string> sessions;
    // A descriptor that becomes readable when the connect is to end (an event the caller
    // signals; it is polled, never read), or -1. A connect waiting for a busy service ends
    // within 200 ms of it, one waiting for the handshake's reply at once.
    int cancelEvent = -1;
};

// Status of a handshake reply.
enum HelloStatus : uint64_t {
    kHelloAccepted = 0,
    kHelloRefused = 1,
    kHelloLocalFailure = 3,
};

// The handshake record, one message each way.
struct Hello {
    std::string magic;
    std::string greeting;
    uint32_t senderProcessId = 0;
    uint32_t receiverProcessId = 0;
    int32_t channelCount = 0;
    int32_t ringSize = 0;
    uint8_t sharedMemory = 0;
    SharedMemoryDescription description;
    uint64_t status = 0;

    // A request or reply with the fixed magic, greeting, channels and ring size.
    static Hello make(uint32_t sender, uint32_t receiver);
    // Appends the descriptors of the description (when present) to `fds`.
    bool write(Stream& stream, std::vector<int>& fds, bool withStatus) const;
    bool read(Stream& stream, const std::vector<int>& fds, bool withStatus);
    // Magic, greeting, both process ids, channels and ring size, and a description (when
    // present) made by the sender for those channels and ring size.
    bool matches(uint32_t sender, uint32_t receiver) const;
};

// The directory of the services' sockets: the setting's directory when set, else
// $XDG_RUNTIME_DIR, else /tmp/qvn-ipc-<uid> (made when missing). It must be a directory of
// this user that nobody else may enter; empty otherwise.
std::string runtimeDirectory();
// The socket path of a service ("QuivenIPC" and the name, in the runtime directory); empty
// when the name is not a plain name (letters, digits, '_', '-', '.', not starting with '.') or
// the directory is unusable.
std::string makePipeName(const std::string& serviceName);

// One packet with descriptors attached. Send: false on failure (errno set).
bool sendPacket(int socket, const void* data, size_t length, const std::vector<int>& fds);
// Receives one packet of at most `capacity` bytes with its descriptors (owned by the caller).
// -1 on failure, otherwise the packet's length; a cut packet or cut descriptor list fails.
ssize_t receivePacket(int socket, void* data, size_t capacity, std::vector<int>& fds);
void closeAll(std::vector<int>& fds);

// Client side: connects to the service, checks that it runs as this user, runs the handshake,
// and starts or shuts down the transport.
ConnectResult connectPipe(const PipeConnectOptions& options, Transport& transport);
ConnectResult pipeHandshake(int socket, pid_t serverProcessId, Transport& transport,
                            int cancelEvent = -1);

// Server side: a listening socket for a service.
class PipeListener {
public:
    PipeListener() = default;
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    bool listen(const std::string& serviceName);
    // The next connection, or -1 when none came within `timeoutMs` (negative: no limit).
    int accept(int timeoutMs);
    void close();
    const std::string& path() const { return path_; }

private:
    int socket_ = -1;
    std::string path_;
};

// The peer of an accepted connection when it runs as this user; 0 otherwise.
pid_t peerProcessOfSameUser(int socket);

// Server side of the handshake on an accepted connection: reads the request, checks the
// client, attaches to its shared memory or provides its own, answers, and starts the transport
// (or shuts it down on failure).
ConnectResult servePipeHandshake(int socket, Transport& transport);

}  // namespace IPC
