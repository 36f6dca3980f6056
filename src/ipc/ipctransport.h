#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ipc/ipcring.h"
#include "ipc/ipcstream.h"

namespace IPC {

class Transport;

// What a transport reports to its owner. Both run on the transport's dispatcher thread.
class TransportListener {
public:
    virtual ~TransportListener() = default;
    // One incoming call read from the call-in ring of `channel`; the status is written back as
    // an error reply when it is not 0.
    virtual uint8_t onMessage(int channel, Stream& input, Stream& output) = 0;
    virtual void onDisconnected() = 0;
};

// The shared memory as one side hands it to the other. Every descriptor here is borrowed: on
// the sending side they are the creator's own, on the receiving side the ones that arrived with
// the record. On the wire a descriptor is its index among the descriptors sent with the record.
struct SharedMemoryDescription {
    static constexpr int kMaxChannels = 3;
    static constexpr int kRingsPerChannel = 4;
    // Row order as the receiver sees its rings.
    enum Row { kCallOut = 0, kReplyOut = 1, kCallIn = 2, kReplyIn = 3 };
    struct EventPair {
        int data = -1;
        int space = -1;
    };

    uint32_t creatorProcessId = 0;
    int32_t channelCount = 0;
    int32_t ringSize = 0;
    EventPair events[kMaxChannels][kRingsPerChannel];
    int mapping = -1;
    int disconnectEvent = -1;

    // Appends the descriptors to `fds`. Fails on values out of range.
    bool write(Stream& stream, std::vector<int>& fds) const;
    // Maps the indices read to `fds`. Fails on values out of range and unknown indices.
    bool read(Stream& stream, const std::vector<int>& fds);
};

// A descriptor that becomes readable when process `pid` ends (a pidfd); -1 with errno set when
// the system refuses it (a kernel without pidfd, or a sandbox that forbids it). A refusal is
// never an error of its own: the handshake connection's hang-up then stands for the peer's end.
int openProcessWatch(pid_t pid);
// Replaces how process watches are opened (null puts the system's back). For tests.
using ProcessWatchOpener = int (*)(pid_t pid);
void setProcessWatchOpenerForTesting(ProcessWatchOpener opener);

// Range checks every transport and description applies.
bool validChannelCount(int64_t count);
bool validRingSize(int64_t size);

// An outgoing call or a reply: holds the channel's call lock from beginCall until it goes.
class CallStream : public Stream {
public:
    explicit CallStream(uint8_t kind) : kind_(kind) {}
    // Releases the reply slot, drops a write that was never committed, releases the lock.
    ~CallStream() override;

    uint8_t kind() const { return kind_; }
    int channel() const { return channel_; }

private:
    friend class Transport;
    uint8_t kind_;
    int channel_ = -1;
    std::unique_lock<std::mutex> lock_;
    std::shared_ptr<Transport> transport_;
    RingWriter* writer_ = nullptr;
    RingReader* reader_ = nullptr;
};

// Two processes' messages through one shared mapping: per channel a call-out, a reply-out, a
// call-in and a reply-in ring. One dispatcher thread per transport serves the call-in rings and
// watches the peer process, the peer's disconnect event and the shutdown signal; when any of
// the last three fires it signals the peer and tells the listener, once.
//
// Always made with std::make_shared: while its dispatcher runs, the transport keeps itself
// alive. Owners call close() before they drop their reference.
class Transport : public std::enable_shared_from_this<Transport> {
public:
    static constexpr int kMaxChannels = SharedMemoryDescription::kMaxChannels;
    static constexpr int kCancelledReplyWaitMs = 500;

    explicit Transport(TransportListener* listener);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Creates the shared memory, its events and the disconnect event for `peerProcessId`, and
    // describes them for the peer. False on any failure (what was made goes with the transport).
    bool createSharedMemory(int channelCount, int ringSize, pid_t peerProcessId,
                            SharedMemoryDescription& description);
    // Maps the peer's shared memory (taking copies of the descriptors it names).
    bool attachSharedMemory(const SharedMemoryDescription& description);
    // Arms the incoming-call, peer-process and disconnect watches, once. `peerSocket` is the
    // handshake connection: a copy of it stays open while the transport lives, because a peer
    // that cannot watch this process watches its hang-up instead; when this side cannot watch
    // the peer process, the copy's hang-up stands for the peer's end.
    bool start(int peerSocket);
    // Sets the shutdown signal and has the dispatcher run the disconnect work; only the first
    // call does anything.
    void shutdown();
    // Shuts down and waits for the disconnect work (unless called on the dispatcher itself).
    void close();
    // True once the listener has been told of the disconnection.
    bool disconnectDone();

    uint8_t beginCall(int channel, CallStream& stream);
    // Sends the call and waits for its reply. Once `cancelEvent` (a descriptor, or -1) is
    // readable, the reply gets at most kCancelledReplyWaitMs more; then the transport is shut
    // down (a peer that does not answer a call is taken as gone) and the call fails.
    uint8_t finishCall(CallStream& stream, int cancelEvent = -1);

    bool isReady() const { return ready_.load(); }
    bool isShuttingDown() const { return shuttingDown_.load() != 0; }
    bool createdHere() const { return createdHere_; }
    pid_t peerProcessId() const { return peerProcessId_; }
    int channelCount() const { return channelCount_; }

    // The transport whose dispatcher runs the calling thread's code, or null.
    static Transport* current();

private:
    struct WriterElement {
        RingWriter ring;
        std::mutex lock;
    };
    struct ReaderElement {
        RingReader ring;
    };

    bool prepare(int channelCount, int ringSize, pid_t peerProcessId);
    bool mapMemory(int fd, size_t size);
    bool watch(int fd, uint64_t key);
    void dispatch();
    void serveCalls(int channel);
    void handleCall(int channel, const uint8_t* data, uint32_t length);
    void disconnectWork();

    std::atomic<bool> ready_{false};
    bool createdHere_ = false;
    pid_t peerProcessId_ = 0;
    std::atomic<bool> started_{false};
    ShutdownSignal signal_;
    int channelCount_ = 0;
    int ringSize_ = 0;
    pid_t requestedPeer_ = 0;
    TransportListener* listener_;
    std::atomic<uint8_t> shuttingDown_{0};
    std::thread::id disconnectThread_;
    int disconnectEvent_ = -1;
    int peerProcess_ = -1;  // pidfd
    int peerSocket_ = -1;   // the handshake connection, watched only when there is no pidfd
    int mapping_ = -1;
    uint8_t* view_ = nullptr;
    size_t viewSize_ = 0;
    WriterElement callOut_[kMaxChannels];
    WriterElement replyOut_[kMaxChannels];
    ReaderElement callIn_[kMaxChannels];
    ReaderElement replyIn_[kMaxChannels];
    int epoll_ = -1;
    std::thread dispatcher_;
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::atomic<uint8_t> destroyed_{0};
};

}  // namespace IPC
