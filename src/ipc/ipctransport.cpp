/*
 * Connects two processes by calls and replies over shared memory, with four rings for each
 * channel: calls and replies, outgoing and incoming. One side creates the memory and describes it,
 * the other attaches with the rings crossed, and start then makes the dispatcher thread watch for
 * calls and for the peer's end. The dispatcher runs incoming calls and writes their replies, while
 * callers send and wait on their own threads through beginCall and finishCall. A shared shutdown
 * signal ends the waits on both paths, after which the dispatcher does the disconnect work and
 * reports to the listener.
 */
#include "ipc/ipctransport.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace IPC {

namespace {

// Set while a thread runs dispatch, so that close can tell when it is called from the dispatcher
// itself.
thread_local Transport* tlCurrent = nullptr;

// Dispatcher keys besides the channel indices 0 to 2.
constexpr uint64_t kKeyShutdown = 100;
// The disconnect event is shared by both processes; each side signals it in disconnectWork.
constexpr uint64_t kKeyDisconnect = 101;
// A process descriptor turns readable when its process ends.
constexpr uint64_t kKeyPeerProcess = 102;
// Used when no process descriptor could be opened: the hang-up of the handshake socket then stands
// for the peer's end.
constexpr uint64_t kKeyPeerSocket = 103;

int SystemProcessWatch(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

std::atomic<ProcessWatchOpener> g_processWatchOpener{&SystemProcessWatch};

// The copy has its own lifetime, so the caller may close the original. For an eventfd both
// descriptors still share one counter.
int Duplicate(int fd) {
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool WriteValue(Stream& stream, int64_t value) {
    return stream.writeU64(static_cast<uint64_t>(value));
}

// The stream carries the position in the list, since a descriptor number means nothing in another
// process. The third descriptor added is written as 2. The list borrows the descriptors and does
// not own them.
bool WriteFd(Stream& stream, int fd, std::vector<int>& fds) {
    if (fd < 0) return false;
    fds.push_back(fd);
    return WriteValue(stream, static_cast<int64_t>(fds.size() - 1));
}

bool ReadFd(Stream& stream, const std::vector<int>& fds, int& fd) {
    uint64_t index = 0;
    if (!stream.readU64(index)) return false;
    if (index >= fds.size() || fds[index] < 0) return false;
    fd = fds[index];
    return true;
}

}  // namespace

int openProcessWatch(pid_t pid) {
    return g_processWatchOpener.load()(pid);
}

void setProcessWatchOpenerForTesting(ProcessWatchOpener opener) {
    g_processWatchOpener.store(opener != nullptr ? opener : &SystemProcessWatch);
}

bool validChannelCount(int64_t count) {
    return count >= 1 && count <= SharedMemoryDescription::kMaxChannels;
}

bool validRingSize(int64_t size) {
    return size >= 256 && size <= 1048576;
}

bool SharedMemoryDescription::write(Stream& stream, std::vector<int>& fds) const {
    if (creatorProcessId == 0 || !validChannelCount(channelCount) || !validRingSize(ringSize)) {
        return false;
    }
    bool ok = WriteValue(stream, creatorProcessId) && WriteValue(stream, channelCount) &&
              WriteValue(stream, ringSize);
    // The order is a contract with read: data then space for each row of each channel, then the
    // mapping and the disconnect event. A failure can leave the stream and the list partly filled.
    for (int c = 0; ok && c < channelCount; ++c) {
        for (int row = 0; ok && row < kRingsPerChannel; ++row) {
            ok = WriteFd(stream, events[c][row].data, fds) &&
                 WriteFd(stream, events[c][row].space, fds);
        }
    }
    return ok && WriteFd(stream, mapping, fds) && WriteFd(stream, disconnectEvent, fds);
}

// The descriptors stored here are still those of the list; attachSharedMemory makes its own
// copies. After false the description may be partly filled and must not be used.
bool SharedMemoryDescription::read(Stream& stream, const std::vector<int>& fds) {
    uint64_t pid = 0;
    uint64_t channels = 0;
    uint64_t size = 0;
    if (!stream.readU64(pid) || !stream.readU64(channels) || !stream.readU64(size)) return false;
    creatorProcessId = static_cast<uint32_t>(pid);
    channelCount = static_cast<int32_t>(channels);
    ringSize = static_cast<int32_t>(size);
    if (creatorProcessId == 0 || !validChannelCount(channelCount) || !validRingSize(ringSize)) {
        return false;
    }
    for (int c = 0; c < channelCount; ++c) {
        for (int row = 0; row < kRingsPerChannel; ++row) {
            if (!ReadFd(stream, fds, events[c][row].data) ||
                !ReadFd(stream, fds, events[c][row].space)) {
                return false;
            }
        }
    }
    return ReadFd(stream, fds, mapping) && ReadFd(stream, fds, disconnectEvent);
}

// The reply slots go back while the channel lock is still held, because the ring allows one
// consumer at a time. The lock is released before the transport reference, which may be the last
// one and would destroy the mutex with it.
CallStream::~CallStream() {
    if (reader_ != nullptr) reader_->release();
    if (lock_.owns_lock()) lock_.unlock();
    transport_.reset();
}

Transport::Transport(TransportListener* listener) : listener_(listener) {}

Transport::~Transport() {
    if (destroyed_.exchange(1) != 0) return;
    if (dispatcher_.joinable()) {
        shutdown();
        // The dispatcher's own reference can be the last, and then this destructor runs on that
        // thread. A thread cannot join itself, so it is detached; its loop has already returned.
        if (dispatcher_.get_id() == std::this_thread::get_id()) {
            dispatcher_.detach();
        } else {
            dispatcher_.join();
        }
    }
    if (view_ != nullptr) munmap(view_, viewSize_);
    for (int fd : {mapping_, peerProcess_, peerSocket_, disconnectEvent_, epoll_}) {
        if (fd >= 0) ::close(fd);
    }
}

Transport* Transport::current() {
    return tlCurrent;
}

bool Transport::watch(int fd, uint64_t key) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Only the hang-up matters on the socket; data arriving there must not wake the dispatcher.
    if (key == kKeyPeerSocket) ev.events = EPOLLRDHUP;
    ev.data.u64 = key;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool Transport::prepare(int channelCount, int ringSize, pid_t peerProcessId) {
    // A transport is prepared once: a second attempt finds the dispatcher present and fails.
    if (ready_.load() || dispatcher_.joinable() || !validChannelCount(channelCount) ||
        !validRingSize(ringSize) || peerProcessId <= 0) {
        return false;
    }
    channelCount_ = channelCount;
    ringSize_ = ringSize;
    requestedPeer_ = peerProcessId;
    if (!signal_.reset()) return false;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // The shutdown event is watched before the thread exists, so a shutdown that comes before
    // start still ends the dispatcher.
    if (epoll_ < 0 || !watch(signal_.event, kKeyShutdown)) return false;
    // The dispatcher keeps the transport alive until it has told the listener.
    std::shared_ptr<Transport> self = shared_from_this();
    dispatcher_ = std::thread([self]() mutable {
        self->dispatch();
        self.reset();
    });
    return true;
}

bool Transport::mapMemory(int fd, size_t size) {
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return false;
    view_ = static_cast<uint8_t*>(view);
    viewSize_ = size;
    return true;
}

// A failure after prepare leaves the dispatcher running and holding a reference to the transport;
// shutdown is what ends it. The description borrows this transport's descriptors, so the transport
// has to outlive its sending.
bool Transport::createSharedMemory(int channelCount, int ringSize, pid_t peerProcessId,
                                   SharedMemoryDescription& description) {
    if (!prepare(channelCount, ringSize, peerProcessId)) return false;
    peerProcessId_ = peerProcessId;
    // Refused or not: without it the handshake connection's hang-up is watched (start).
    peerProcess_ = openProcessWatch(peerProcessId);
    disconnectEvent_ = makeEvent();
    if (disconnectEvent_ < 0) return false;
    // Three channels with rings of 4096 bytes take 3 * 4 * 4096 = 49152 bytes.
    const size_t size = static_cast<size_t>(channelCount) * 4 * static_cast<size_t>(ringSize);
    // The file reads as zeros once it is sized, so both indices of every ring start at 0, as do
    // the counters on each side.
    mapping_ = memfd_create("qvn-ipc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (mapping_ < 0 || ftruncate(mapping_, static_cast<off_t>(size)) != 0) return false;
    // The peer checks that the memory cannot shrink under it.
    if (fcntl(mapping_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return false;
    if (!mapMemory(mapping_, size)) return false;

    using D = SharedMemoryDescription;
    for (int c = 0; c < channelCount; ++c) {
        // Memory order of a channel's rings, each with the row the attaching side sees it in.
        RingCommon* rings[4] = {&callOut_[c].ring, &replyOut_[c].ring, &callIn_[c].ring,
                                &replyIn_[c].ring};
        const D::Row rows[4] = {D::kCallIn, D::kReplyIn, D::kCallOut, D::kReplyOut};
        for (int k = 0; k < 4; ++k) {
            const int data = makeEvent();
            const int space = makeEvent();
            // Ring 2 of channel 1 starts at (1 * 4 + 2) * 4096 = 24576 for rings of 4096 bytes.
            // The attaching side computes the same offsets.
            uint8_t* base = view_ + static_cast<size_t>(c * 4 + k) * static_cast<size_t>(ringSize);
            // setup comes first in the condition because it takes over both events, so they are
            // closed later even if one of them could not be made.
            if (!rings[k]->setup(base, static_cast<uint32_t>(ringSize), data, space) || data < 0 ||
                space < 0) {
                return false;
            }
            description.events[c][rows[k]].data = data;
            description.events[c][rows[k]].space = space;
        }
    }
    description.creatorProcessId = static_cast<uint32_t>(getpid());
    description.channelCount = channelCount;
    description.ringSize = ringSize;
    description.mapping = mapping_;
    description.disconnectEvent = disconnectEvent_;
    createdHere_ = true;
    // Set last, since beginCall and start take it to mean that the rings are complete.
    ready_.store(true);
    return true;
}

bool Transport::attachSharedMemory(const SharedMemoryDescription& description) {
    const pid_t creator = static_cast<pid_t>(description.creatorProcessId);
    if (!prepare(description.channelCount, description.ringSize, creator)) return false;
    createdHere_ = false;
    peerProcessId_ = creator;
    disconnectEvent_ = Duplicate(description.disconnectEvent);
    if (disconnectEvent_ < 0) return false;
    peerProcess_ = openProcessWatch(creator);
    const size_t size =
        static_cast<size_t>(channelCount_) * 4 * static_cast<size_t>(description.ringSize);
    mapping_ = Duplicate(description.mapping);
    if (mapping_ < 0) return false;
    // Touching memory past the end of the file would end the process: the file must be large
    // enough and sealed against shrinking.
    struct stat st {};
    if (fstat(mapping_, &st) != 0 || st.st_size < static_cast<off_t>(size)) return false;
    const int seals = fcntl(mapping_, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return false;
    if (!mapMemory(mapping_, size)) return false;

    using D = SharedMemoryDescription;
    for (int c = 0; c < channelCount_; ++c) {
        // The creator's rings crosswise: its call-out ring is this side's call-in ring, and so on.
        RingCommon* rings[4] = {&callIn_[c].ring, &replyIn_[c].ring, &callOut_[c].ring,
                                &replyOut_[c].ring};
        // The rows are in the same order as on the creating side, so position k names the same
        // memory and the same pair of events there and here. Only the role of the ring differs.
        const D::Row rows[4] = {D::kCallIn, D::kReplyIn, D::kCallOut, D::kReplyOut};
        for (int k = 0; k < 4; ++k) {
            const int data = Duplicate(description.events[c][rows[k]].data);
            const int space = Duplicate(description.events[c][rows[k]].space);
            uint8_t* base =
                view_ + static_cast<size_t>(c * 4 + k) * static_cast<size_t>(description.ringSize);
            if (!rings[k]->setup(base, static_cast<uint32_t>(description.ringSize), data, space) ||
                data < 0 || space < 0) {
                return false;
            }
        }
    }
    ready_.store(true);
    return true;
}

// Works once, after the memory has been created or attached. Calls that arrived earlier are not
// lost: their data event is still readable when it is added, and epoll reports it at once.
bool Transport::start(int peerSocket) {
    if (!ready_.load() || started_.exchange(true)) return false;
    bool ok = true;
    for (int c = 0; c < channelCount_; ++c) {
        // The watch stands before "&& ok" so that each channel is tried even after a failure.
        ok = watch(callIn_[c].ring.dataEvent(), static_cast<uint64_t>(c)) && ok;
    }
    // Kept either way: the peer may be watching its hang-up.
    peerSocket_ = Duplicate(peerSocket);
    if (peerProcess_ >= 0) {
        ok = watch(peerProcess_, kKeyPeerProcess) && ok;
    } else {
        ok = peerSocket_ >= 0 && watch(peerSocket_, kKeyPeerSocket) && ok;
    }
    ok = watch(disconnectEvent_, kKeyDisconnect) && ok;
    if (!ok) shutdown();
    return ok;
}

// The first caller does the work and later ones return at once. It does not wait: the signal wakes
// blocked callers and the dispatcher, which then runs the disconnect work.
void Transport::shutdown() {
    uint8_t expected = 0;
    if (!shuttingDown_.compare_exchange_strong(expected, 1)) return;
    signal_.set();
    if (!dispatcher_.joinable()) {
        // Never prepared: there is no disconnect work to run.
        std::lock_guard<std::mutex> lock(doneLock_);
        done_ = true;
    }
}

void Transport::close() {
    shutdown();
    // The dispatcher is the thread that sets done_, so waiting for it there would never end.
    if (tlCurrent == this) return;
    std::unique_lock<std::mutex> lock(doneLock_);
    doneChanged_.wait(lock, [this] { return done_; });
}

bool Transport::disconnectDone() {
    std::lock_guard<std::mutex> lock(doneLock_);
    return done_;
}

void Transport::dispatch() {
    tlCurrent = this;
    bool stop = false;
    while (!stop) {
        epoll_event events[8];
        const int n = epoll_wait(epoll_, events, 8, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            shutdown();
            break;
        }
        for (int i = 0; i < n && !stop; ++i) {
            const uint64_t key = events[i].data.u64;
            if (key < static_cast<uint64_t>(kMaxChannels)) {
                const int channel = static_cast<int>(key);
                // The event is consumed before the ring is read. A message published during the
                // reading then signals again, whereas consuming afterwards could swallow that
                // signal and leave the message lying.
                consumeEvent(callIn_[channel].ring.dataEvent());
                serveCalls(channel);
            } else {
                // The peer ended, the peer disconnected, or this side shut down.
                if (key == kKeyDisconnect) consumeEvent(disconnectEvent_);
                shutdown();
                stop = true;
            }
        }
        // A shutdown may have come from another thread or from a handler while calls were being
        // served.
        if (signal_.isSet()) stop = true;
    }
    disconnectWork();
    tlCurrent = nullptr;
}

// Runs calls until the ring has no complete message, then frees their slots together. For a long
// message still in parts, the release gives the writer room, and its next signal brings the
// dispatcher back here.
void Transport::serveCalls(int channel) {
    RingReader& ring = callIn_[channel].ring;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    while (!signal_.isSet() && ring.read(data, length)) handleCall(channel, data, length);
    ring.release();
}

void Transport::handleCall(int channel, const uint8_t* data, uint32_t length) {
    Stream input;
    input.initReader(data, static_cast<int32_t>(length));
    uint8_t kind = 0xff;
    const bool haveKind = input.readByte(kind);
    if (haveKind && kind == kKindCallNoReply) {
        // The stream has no buffer, so whatever the handler writes as a result is dropped.
        Stream empty;
        listener_->onMessage(channel, input, empty);
        return;
    }
    WriterElement& out = replyOut_[channel];
    std::lock_guard<std::mutex> lock(out.lock);
    Stream reply;
    // The reply is begun before the method runs, so the handler writes its results straight into
    // the ring while they fit.
    if (!out.ring.beginWrite(reply, &signal_)) return;
    reply.writeByte(kKindReply);
    // A message of another or unreadable kind still gets a reply, without results, so the caller
    // is not left waiting.
    if (haveKind && kind == kKindCall) {
        const uint8_t status = listener_->onMessage(channel, input, reply);
        if (status != kCallOk) {
            // Going back to 1 keeps the flags byte and drops partial results, along with a failure
            // they caused. A status of 3 is sent as the bytes 0, 3, 3.
            reply.rewind(1);
            reply.writeByte(kKindErrorReply);
            reply.writeByte(status);
        }
    }
    out.ring.commit(reply, &signal_);
}

void Transport::disconnectWork() {
    ::close(epoll_);
    epoll_ = -1;
    // Wakes the peer's dispatcher, which then shuts down its own side.
    signalEvent(disconnectEvent_);
    disconnectThread_ = std::this_thread::get_id();
    // The listener is told before done_ is set, so once close has waited, the listener has already
    // heard. The exception is a close on the dispatcher thread, which returns without waiting.
    if (listener_ != nullptr) listener_->onDisconnected();
    {
        std::lock_guard<std::mutex> lock(doneLock_);
        done_ = true;
    }
    doneChanged_.notify_all();
}

uint8_t Transport::beginCall(int channel, CallStream& stream) {
    if (isShuttingDown() || !ready_.load()) return kCallShutdown;
    if (channel < 0 || channel >= channelCount_) return kCallBadChannel;
    WriterElement& out = callOut_[channel];
    // The lock stays with the stream until the stream is destroyed, even if the next step fails.
    // One call at a time thus uses the channel, and the next reply in the ring belongs to it.
    stream.lock_ = std::unique_lock<std::mutex>(out.lock);
    stream.transport_ = shared_from_this();
    if (!out.ring.beginWrite(stream, &signal_)) return kCallShutdown;
    stream.channel_ = channel;
    stream.writer_ = &out.ring;
    stream.writeByte(stream.kind_);
    return kCallOk;
}

uint8_t Transport::finishCall(CallStream& stream, int cancelEvent) {
    if (stream.writer_ == nullptr || stream.channel_ < 0) return kCallShutdown;
    RingWriter* writer = stream.writer_;
    // Cleared so that a second finishCall on the same stream fails instead of committing again.
    stream.writer_ = nullptr;
    if (!writer->commit(stream, &signal_)) return kCallShutdown;
    if (stream.kind_ == kKindCallNoReply) return kCallOk;
    RingReader& ring = replyIn_[stream.channel_].ring;
    int64_t giveUpAt = -1;  // set once the cancel event fired
    for (;;) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (ring.read(data, length)) {
            stream.initReader(data, static_cast<int32_t>(length));
            // Tells the stream's destructor to release the reply's slots, which the caller may
            // read until then.
            stream.reader_ = &ring;
            return kCallOk;
        }
        // Chunks already taken are handed back before the wait. Otherwise a reply larger than the
        // ring would stall, with the peer waiting for space and this side for data.
        ring.release();
        if (cancelEvent < 0) {
            if (!waitEvent(&signal_, ring.dataEvent(), 0)) return kCallShutdown;
            // A signal may announce just part of a reply, so the ring is read again.
            continue;
        }
        if (giveUpAt < 0 && eventFired(cancelEvent)) {
            // Set once, so a cancel event that stays readable cannot push the deadline back.
            giveUpAt = monotonicMs() + kCancelledReplyWaitMs;
        }
        if (giveUpAt < 0) {
            // Until the cancel event fires, wait for it too.
            const int n = waitEventOr(&signal_, ring.dataEvent(), cancelEvent);
            if (n == 0) return kCallShutdown;
            // Both other results go round again: 1 finds new data to read, and 2 makes the check
            // above set the deadline.
            continue;
        }
        const int64_t left = giveUpAt - monotonicMs();
        // The test for time left has to come first, because a time-out of 0 would make waitEvent
        // use the signal's default, which is unlimited unless changed.
        if (left <= 0 || !waitEvent(&signal_, ring.dataEvent(), static_cast<int>(left))) {
            if (signal_.isSet()) return kCallShutdown;
            if (monotonicMs() < giveUpAt) continue;  // a spurious wake-up
            // No reply within the time left: the reply slot of this channel would be out of
            // step with its calls from now on, so the connection goes.
            shutdown();
            return kCallShutdown;
        }
    }
}

}  // namespace IPC
