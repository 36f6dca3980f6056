/*
 * Connects clients to named local services over Unix packet sockets and agrees with each peer on
 * one block of shared memory. A client goes from connectPipe through the busy wait and a check of
 * the peer's user to pipeHandshake. A service goes from PipeListener's accept to
 * servePipeHandshake. Each side sends one Hello, and exactly one of the two must carry a shared
 * memory description. The transport is started on the socket only after that exchange has
 * succeeded.
 */
#include "ipc/ipcpipe.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace IPC {

const char kHandshakeMagic[] = "QuivenIPC002\r\n";
const char kHandshakeGreeting[] = "Hello";
const char kIpcDirectoryVariable[] = "QVN_IPC_DIR";

namespace {

// Counts the 12 characters of "QuivenIPC002" plus "\r\n", without the terminating zero, so it must
// change together with the magic text.
constexpr size_t kMagicLength = 14;
constexpr size_t kGreetingLength = 5;
constexpr size_t kMaxPacketFds = 64;
// Kept apart from -1 so that pipeHandshake can report a cut packet as a bad reply instead of a
// timeout.
constexpr ssize_t kPacketCut = -2;

// A directory of this user that nobody else may enter (not a symbolic link).
bool PrivateDirectory(const std::string& dir) {
    // lstat looks at the link itself, so a symbolic link fails S_ISDIR even when its target would
    // pass. Mode 0700 gives 0 under the mask 077 and is accepted, while 0750 leaves 050 and is
    // refused.
    struct stat st {};
    return !dir.empty() && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The name becomes part of a file name. Without '/' in the allowed set it cannot lead out of the
// runtime directory, and the ban on a leading '.' rules out "." and "..".
bool PlainName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, so at least one byte of the zeroed array stays
    // behind the text as its terminator. With Linux's 108 bytes the longest path is 107.
    // makePipeName also uses this as its length test.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Waits for the socket to become readable: 1 readable, 0 timed out, -1 failed, -2 when
// `cancelEvent` (unless -1) became readable first.
constexpr int kWaitCancelled = -2;
int WaitReadable(int socket, int timeoutMs, int cancelEvent = -1) {
    for (;;) {
        pollfd p[2] = {{socket, POLLIN, 0}, {cancelEvent, POLLIN, 0}};
        const int n = poll(p, cancelEvent >= 0 ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        // Checked before the socket, so a cancel wins when both are ready. A hang-up on the socket
        // ends in the 1 below, and the receive that follows then finds out what happened.
        if (cancelEvent >= 0 && (p[1].revents & POLLIN) != 0) return kWaitCancelled;
        return 1;
    }
}

// Whether this side may watch the server process, which decides who provides the shared
// memory: when it may not, for whatever reason, the server provides it.
bool CanWatchProcess(pid_t pid) {
    // Opened only as a test and closed again at once; the answer is all that pipeHandshake needs
    // here.
    const int fd = openProcessWatch(pid);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The longest single wait inside a connect to a busy service: short, so that the service's
// progress is looked at between waits.
constexpr int kBusySliceMs = 200;
constexpr unsigned kListenState = 10;  // the kernel's listening state in socket diagnostics

// Uses the monotonic clock, so setting the system time neither shortens nor stretches the waits
// measured with it.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The connections waiting in the queue of the socket listening at `path` (their inode numbers),
// from the kernel's socket diagnostics. False when they cannot be read (no diagnostics in this
// kernel, no such listener).
bool PendingConnections(const std::string& path, std::vector<uint32_t>& pending) {
    struct stat st {};
    // The inode and device of the socket file identify the listener in the kernel's answer, where
    // every listening Unix socket of the dump appears.
    if (stat(path.c_str(), &st) != 0) return false;
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return false;
    struct {
        nlmsghdr header;
        unix_diag_req body;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = AF_UNIX;
    // The field is a bit mask of states: 1 shifted by 10 gives 0x400, which selects listening
    // sockets alone.
    request.body.udiag_states = 1u << kListenState;
    request.body.udiag_show = UDIAG_SHOW_VFS | UDIAG_SHOW_ICONS;
    bool found = false;
    // A failed or short send sets `done` at once, which skips the receive loop but still reaches
    // the close below.
    bool done = send(nl, &request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request));
    alignas(nlmsghdr) char buffer[32768];
    while (!done) {
        ssize_t n = recv(nl, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        int left = static_cast<int>(n);
        for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            // The dump spans several messages and perhaps several receives, and it ends with one
            // of these two types. An error leaves `found` as it was, so an unsupported query
            // returns false.
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
            const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
            int attributesLength = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(*message)));
            bool ours = false;
            std::vector<uint32_t> inodes;
            for (const rtattr* a = reinterpret_cast<const rtattr*>(message + 1);
                 RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
                const size_t size = RTA_PAYLOAD(a);
                if (a->rta_type == UNIX_DIAG_VFS && size >= sizeof(unix_diag_vfs)) {
                    // Example for the comparison below: major 8 and minor 1 arrive as 0x800001,
                    // where the shift by 20 gives 8 and the mask gives 1.
                    unix_diag_vfs vfs{};
                    std::memcpy(&vfs, RTA_DATA(a), sizeof(vfs));
                    // The kernel's device number: major in the high 12 bits, minor in the low 20.
                    ours = vfs.udiag_vfs_ino == st.st_ino &&
                           (vfs.udiag_vfs_dev >> 20) == major(st.st_dev) &&
                           (vfs.udiag_vfs_dev & 0xfffff) == minor(st.st_dev);
                } else if (a->rta_type == UNIX_DIAG_ICONS) {
                    // The attribute is a bare array of 32-bit inode numbers, so a payload of 12
                    // bytes makes three entries.
                    inodes.resize(size / sizeof(uint32_t));
                    if (!inodes.empty()) std::memcpy(inodes.data(), RTA_DATA(a), inodes.size() * 4);
                }
            }
            // Decided only after all attributes are read, because the file identity and the queue
            // are separate attributes of one message. A matching listener with an empty queue
            // still counts as found.
            if (ours) {
                pending = std::move(inodes);
                found = true;
            }
        }
    }
    ::close(nl);
    return found;
}

// One attempt to connect, waiting at most `waitMs` while the service's queue is full.
int TryConnect(const sockaddr_un& address, int waitMs, int& error) {
    const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = errno;
        return -1;
    }
    // The send timeout also limits a blocking connect on a Unix socket: with a full queue it fails
    // with EAGAIN once the time is over. A wait of 200 ms becomes 0 s and 200000 us.
    timeval wait{waitMs / 1000, static_cast<suseconds_t>((waitMs % 1000) * 1000)};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return socket;
    }
    error = errno;
    ::close(socket);
    return -1;
}

// Connects to the service. While its queue of connections is full (busy), it is waited for up
// to 10000 ms, and waited for anew each time it takes a connection from its queue, however many
// times; -1 with `error` when it failed or a wait ran out, or with `cancelled` set when
// `cancelEvent` fired.
int OpenService(const sockaddr_un& address, const std::string& path, int cancelEvent, int& error,
                bool& cancelled) {
    int64_t waitEnd = NowMs() + kHandshakeTimeoutMs;
    std::vector<uint32_t> pending;
    bool seen = false;
    for (;;) {
        // Looked at before each attempt, so a cancel is noticed after at most one slice of
        // waiting.
        if (eventFired(cancelEvent)) {
            cancelled = true;
            return -1;
        }
        // The lower limit of 1 matters because a send timeout of zero means no limit at all. With
        // 9000 ms left the slice is 200, with 50 left it is 50, and past the end it is 1.
        const int64_t left =
            std::max<int64_t>(1, std::min<int64_t>(kBusySliceMs, waitEnd - NowMs()));
        const int socket = TryConnect(address, static_cast<int>(left), error);
        if (socket >= 0) return socket;
        if (error == EINTR) continue;
        // Only a full queue is worth waiting for. Other errors, such as a missing socket file or a
        // denied access, go straight back to connectPipe, which turns them into its result.
        if (error != EAGAIN && error != EWOULDBLOCK) return -1;
        // Busy: has the service taken one of the connections it had queued? (The queue lists
        // the connecting sockets; one whose owner has closed it reads as 0, so the lists are
        // compared as multisets.)
        std::vector<uint32_t> now;
        if (PendingConnections(path, now)) {
            std::sort(now.begin(), now.end());
            // Both lists are sorted, as std::includes requires. If {7, 9} was queued and {9, 12}
            // is now, 7 has left and a new 10000 ms begin; {7, 9, 12} only shows a newcomer and
            // leaves the end where it was.
            if (seen && !std::includes(now.begin(), now.end(), pending.begin(), pending.end())) {
                waitEnd = NowMs() + kHandshakeTimeoutMs;
            }
            pending = std::move(now);
            seen = true;
        }
        if (NowMs() >= waitEnd) return -1;
    }
}

bool WriteHello(const Hello& hello, bool withStatus, uint8_t (&buffer)[kHandshakeBufferSize],
                size_t& length, std::vector<int>& fds) {
    Stream stream;
    stream.initWriter(buffer, static_cast<int32_t>(sizeof(buffer)));
    // Callers send straight from `buffer`, so a record that the stream has moved to the heap is
    // refused instead of sending bytes that are not there.
    if (!hello.write(stream, fds, withStatus) || stream.onHeap()) return false;
    length = static_cast<size_t>(stream.position());
    return true;
}

// The descriptors gathered for the packet are only lent to it; nothing here closes them.
bool SendHello(int socket, const Hello& hello, bool withStatus) {
    uint8_t buffer[kHandshakeBufferSize];
    size_t length = 0;
    std::vector<int> fds;
    return WriteHello(hello, withStatus, buffer, length, fds) &&
           sendPacket(socket, buffer, length, fds);
}

}  // namespace

Hello Hello::make(uint32_t sender, uint32_t receiver) {
    Hello hello;
    hello.magic.assign(kHandshakeMagic, kMagicLength);
    hello.greeting = kHandshakeGreeting;
    hello.senderProcessId = sender;
    hello.receiverProcessId = receiver;
    hello.channelCount = kHandshakeChannels;
    hello.ringSize = kHandshakeRingSize;
    return hello;
}

// The order of the fields is the wire format and must stay the same as in read. The description is
// present only when sharedMemory is not 0, and the status only in replies, so both sides must
// agree on `withStatus`.
bool Hello::write(Stream& stream, std::vector<int>& fds, bool withStatus) const {
    bool ok = stream.writeText(magic) && stream.writeText(greeting) &&
              stream.writeU64(senderProcessId) && stream.writeU64(receiverProcessId) &&
              stream.writeU64(static_cast<uint64_t>(static_cast<int64_t>(channelCount))) &&
              stream.writeU64(static_cast<uint64_t>(static_cast<int64_t>(ringSize))) &&
              stream.writeByte(sharedMemory);
    if (ok && sharedMemory != 0) ok = description.write(stream, fds);
    if (ok && withStatus) ok = stream.writeU64(status);
    return ok && !stream.failed();
}

// The record may be partly filled when this returns false, so its fields count only after a true
// result. `fds` stays with the caller, who closes the descriptors after attaching.
bool Hello::read(Stream& stream, const std::vector<int>& fds, bool withStatus) {
    uint64_t sender = 0;
    uint64_t receiver = 0;
    uint64_t channels = 0;
    uint64_t size = 0;
    if (!stream.readText(magic) || !stream.readText(greeting) || !stream.readU64(sender) ||
        !stream.readU64(receiver) || !stream.readU64(channels) || !stream.readU64(size) ||
        !stream.readByte(sharedMemory)) {
        return false;
    }
    senderProcessId = static_cast<uint32_t>(sender);
    receiverProcessId = static_cast<uint32_t>(receiver);
    channelCount = static_cast<int32_t>(channels);
    ringSize = static_cast<int32_t>(size);
    if (sharedMemory != 0 && !description.read(stream, fds)) return false;
    if (withStatus && !stream.readU64(status)) return false;
    return true;
}

// `sender` is the other side as seen by the reader: the client passes (server, client) for a
// reply, the service (client, server) for a request.
bool Hello::matches(uint32_t sender, uint32_t receiver) const {
    if (magic.size() != kMagicLength || magic != std::string(kHandshakeMagic, kMagicLength) ||
        greeting.size() != kGreetingLength || greeting != kHandshakeGreeting ||
        senderProcessId != sender || receiverProcessId != receiver ||
        channelCount != kHandshakeChannels || ringSize != kHandshakeRingSize) {
        return false;
    }
    // Without shared memory, read has not filled the description, so there is nothing in it to
    // compare.
    if (sharedMemory == 0) return true;
    return description.channelCount == kHandshakeChannels &&
           description.ringSize == kHandshakeRingSize && description.creatorProcessId == sender;
}

std::string runtimeDirectory() {
    const char* setting = getenv(kIpcDirectoryVariable);
    if (setting != nullptr && setting[0] != '\0') {
        // A setting that is present but unusable gives an empty result instead of falling through
        // to the other directories. An unusable XDG_RUNTIME_DIR, in contrast, moves on to the one
        // under /tmp.
        return PrivateDirectory(setting) ? std::string(setting) : std::string();
    }
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && PrivateDirectory(xdg)) return xdg;
    const std::string dir = "/tmp/qvn-ipc-" + std::to_string(geteuid());
    // An existing directory is fine at this point, since it may come from an earlier run. Its
    // type, owner and mode are checked next, because anyone can create a name in /tmp.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return PrivateDirectory(dir) ? dir : std::string();
}

std::string makePipeName(const std::string& serviceName) {
    if (!PlainName(serviceName)) return std::string();
    const std::string dir = runtimeDirectory();
    if (dir.empty()) return std::string();
    // With the directory /run/user/1000 and the service "sync" the path is
    // /run/user/1000/QuivenIPCsync.
    const std::string path = dir + "/QuivenIPC" + serviceName;
    sockaddr_un address;
    return FillAddress(path, address) ? path : std::string();
}

bool sendPacket(int socket, const void* data, size_t length, const std::vector<int>& fds) {
    // The control buffer below has room for 64 descriptors. errno is set because pipeHandshake
    // chooses its result from it.
    if (fds.size() > kMaxPacketFds) {
        errno = EINVAL;
        return false;
    }
    iovec iov{const_cast<void*>(data), length};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPacketFds)];
    if (!fds.empty()) {
        std::memset(control, 0, sizeof(control));
        msg.msg_control = control;
        // The space includes trailing padding and the length further down does not. On a 64-bit
        // system three descriptors give 32 and 28 bytes.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE, which callers can handle, instead of a
        // SIGPIPE that would by default end the process.
        const ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(length);
    }
}

ssize_t receivePacket(int socket, void* data, size_t capacity, std::vector<int>& fds) {
    iovec iov{data, capacity};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPacketFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        // Descriptors arrive with close-on-exec already set, leaving no moment in which a child
        // started by another thread could inherit them.
        n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) continue;
        // Reverses the sender's length: 28 bytes less the 16-byte header on a 64-bit system,
        // divided by 4, gives three descriptors.
        const size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
            fds.push_back(fd);
        }
    }
    // Tested after the descriptors are collected, since those that did arrive with a cut packet
    // are open in this process and would leak. `fds` is emptied as a whole, including entries it
    // held before the call.
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        closeAll(fds);
        return kPacketCut;
    }
    return n;
}

void closeAll(std::vector<int>& fds) {
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    // Clearing the list makes a second call harmless; otherwise it could close numbers that have
    // since been reused.
    fds.clear();
}

ConnectResult pipeHandshake(int socket, pid_t serverProcessId, Transport& transport,
                            int cancelEvent) {
    const uint32_t client = static_cast<uint32_t>(getpid());
    const uint32_t server = static_cast<uint32_t>(serverProcessId);
    const bool canProvide = CanWatchProcess(serverProcessId);

    Hello request = Hello::make(client, server);
    // A client that can watch the server offers the memory itself. If it cannot, sharedMemory
    // stays 0, which asks the server to provide it. Failures return without touching the
    // transport's state further, and connectPipe then shuts it down.
    if (canProvide) {
        if (!transport.createSharedMemory(kHandshakeChannels, kHandshakeRingSize, serverProcessId,
                                          request.description)) {
            return kConnectLocalFailure;
        }
        request.sharedMemory = 1;
    }
    uint8_t buffer[kHandshakeBufferSize];
    size_t length = 0;
    std::vector<int> sendFds;
    if (!WriteHello(request, false, buffer, length, sendFds)) return kConnectLocalFailure;
    if (!sendPacket(socket, buffer, length, sendFds)) {
        // These three errors mean that the connection is gone. Others, such as EAGAIN when the
        // send timeout runs out, count as a timeout.
        return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? kConnectOpenFailed
                                                                          : kConnectTimedOut;
    }
    const int ready = WaitReadable(socket, kHandshakeTimeoutMs, cancelEvent);
    if (ready == kWaitCancelled) return kConnectCancelled;
    if (ready <= 0) return kConnectTimedOut;
    uint8_t reply[kHandshakeBufferSize];
    std::vector<int> fds;
    const ssize_t n = receivePacket(socket, reply, sizeof(reply), fds);
    if (n == kPacketCut) return kConnectBadReply;
    if (n < 0) return kConnectTimedOut;
    ConnectResult result = kConnectOk;
    Hello answer;
    Stream stream;
    stream.initReader(reply, static_cast<int32_t>(n));
    // A length of 0 means the service closed the connection without answering.
    if (n == 0 || !answer.read(stream, fds, true) || !answer.matches(server, client)) {
        result = kConnectBadReply;
    } else if (answer.status == kHelloRefused) {
        // The status is judged before the memory rule below. A refusal carries no memory, so after
        // a request without memory that rule would report a bad reply instead of the refusal.
        result = kConnectRefused;
    } else if (answer.status == kHelloLocalFailure) {
        result = kConnectLocalFailure;
    } else if (answer.status != kHelloAccepted) {
        result = kConnectBadReply;
    } else if ((answer.sharedMemory != 0) == (request.sharedMemory != 0)) {
        // Exactly one side provides the shared memory.
        result = kConnectBadReply;
    } else if (answer.sharedMemory != 0 && !transport.attachSharedMemory(answer.description)) {
        result = kConnectLocalFailure;
    }
    // Runs after attachSharedMemory and on every outcome of a read reply, so whatever the
    // transport needs from these descriptors must have been taken by now.
    closeAll(fds);
    return result;
}

ConnectResult connectPipe(const PipeConnectOptions& options, Transport& transport) {
    const std::string path = makePipeName(options.serviceName);
    sockaddr_un address;
    // An empty path from makePipeName fails here as well, so a bad service name or an unusable
    // directory ends as kConnectOpenFailed.
    if (!FillAddress(path, address)) {
        transport.shutdown();
        return kConnectOpenFailed;
    }
    int error = 0;
    bool cancelled = false;
    const int socket = OpenService(address, path, options.cancelEvent, error, cancelled);
    if (socket < 0) {
        transport.shutdown();
        if (cancelled) return kConnectCancelled;
        return error == EACCES || error == EPERM ? kConnectAccessDenied : kConnectOpenFailed;
    }
    // Sends (the handshake) do not wait longer than an exchange may take.
    timeval wait{kHandshakeTimeoutMs / 1000, 0};
    // Replaces the slice of at most 200 ms that TryConnect left on this socket.
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    // The service must run as this user (the check a per-session service stands for).
    const pid_t server = peerProcessOfSameUser(socket);
    ConnectResult result = server > 0
                               ? pipeHandshake(socket, server, transport, options.cancelEvent)
                               : kConnectRefused;
    if (result == kConnectOk) {
        // The local descriptor is closed below whether or not the start succeeds, so the transport
        // must not count on this number afterwards.
        if (!transport.start(socket)) result = kConnectLocalFailure;
    } else {
        transport.shutdown();
    }
    ::close(socket);
    return result;
}

pid_t peerProcessOfSameUser(int socket) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred)) {
        return 0;
    }
    // The kernel supplies these credentials, not the peer's messages. The pid is also what the
    // process ids in the Hello are compared with. It reads as 0 for a process outside this pid
    // namespace.
    if (cred.uid != geteuid() || cred.pid <= 0) return 0;
    return cred.pid;
}

PipeListener::~PipeListener() {
    close();
}

bool PipeListener::listen(const std::string& serviceName) {
    // Lets the same object listen again: the former socket and its file go first.
    close();
    const std::string path = makePipeName(serviceName);
    sockaddr_un address;
    if (!FillAddress(path, address)) return false;
    // A socket left behind by an earlier run is replaced; anything else at the path is not.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return false;
        unlink(path.c_str());
    }
    socket_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return false;
    // Up to the backlog, connections queue until accept takes them. Beyond it, connecting clients
    // block and enter the busy wait of OpenService.
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(socket_, 16) != 0) {
        close();
        return false;
    }
    // Set only on success, so that close never removes a path at which this object failed to bind.
    path_ = path;
    return true;
}

// The caller owns the returned descriptor, and servePipeHandshake does not close it either. -1
// also covers a listener that is not open and a failed accept.
int PipeListener::accept(int timeoutMs) {
    if (socket_ < 0 || WaitReadable(socket_, timeoutMs) <= 0) return -1;
    return accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
}

void PipeListener::close() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
}

ConnectResult servePipeHandshake(int socket, Transport& transport) {
    const pid_t client = peerProcessOfSameUser(socket);
    // A peer of another user gets no reply at all, only the result for this side.
    if (client <= 0) {
        transport.shutdown();
        return kConnectRefused;
    }
    const uint32_t server = static_cast<uint32_t>(getpid());
    ConnectResult result = kConnectOk;
    std::vector<int> fds;
    uint8_t buffer[kHandshakeBufferSize];
    // Stays negative when nothing arrives, so a timeout and a failed receive share one path, on
    // which no reply is sent.
    ssize_t n = -1;
    if (WaitReadable(socket, kHandshakeTimeoutMs) > 0) {
        n = receivePacket(socket, buffer, sizeof(buffer), fds);
    }
    Hello request;
    Stream stream;
    stream.initReader(buffer, static_cast<int32_t>(n > 0 ? n : 0));
    Hello reply = Hello::make(server, static_cast<uint32_t>(client));
    if (n <= 0) {
        result = n == 0 ? kConnectBadReply : kConnectTimedOut;
    } else if (!request.read(stream, fds, false) ||
               !request.matches(static_cast<uint32_t>(client), server)) {
        result = kConnectBadReply;
        // The refusal is still sent below, so the client gets a reason instead of waiting out its
        // timeout.
        reply.status = kHelloRefused;
    } else if (request.sharedMemory != 0) {
        if (!transport.attachSharedMemory(request.description)) {
            result = kConnectLocalFailure;
            reply.status = kHelloLocalFailure;
        }
    } else if (transport.createSharedMemory(kHandshakeChannels, kHandshakeRingSize, client,
                                            reply.description)) {
        reply.sharedMemory = 1;
    } else {
        result = kConnectLocalFailure;
        reply.status = kHelloLocalFailure;
    }
    closeAll(fds);
    // Every request that arrived is answered, including refused ones. A failed send changes the
    // result only if it was still good, which keeps the first cause.
    if (n > 0 && !SendHello(socket, reply, true) && result == kConnectOk) {
        result = kConnectOpenFailed;
    }
    if (result == kConnectOk) {
        // Starting comes after the reply because the client takes the next packet on this socket
        // as the handshake answer.
        if (!transport.start(socket)) result = kConnectLocalFailure;
    } else {
        transport.shutdown();
    }
    return result;
}

}  // namespace IPC
