/*
 * Carries messages between two processes through rings of 128-byte slots, with eventfds to wake
 * the side that waits. A writer finds a free run of slots, lets a stream fill it in place, then
 * writes the chunk header, moves the write index and signals the data event. The reader checks
 * each chunk, joins the chunks of a long message in its own buffer, and later hands the slots back
 * by moving the read index and signalling the space event. The ring needs a successful setup
 * first, and its blocking waits also watch the shutdown signal.
 */
#include "ipc/ipcring.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace IPC {

namespace {

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Relaxed order is enough because the acquire load of the write index comes first. The atomic
// access makes it a single read of memory the peer can change.
uint32_t LoadField(const uint8_t* at) {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(at), __ATOMIC_RELAXED);
}

void StoreField(uint8_t* at, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(at), value, __ATOMIC_RELAXED);
}

}  // namespace

int makeEvent() {
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// A full counter refuses the write, but the event is readable by then, so the waiter still wakes.
void signalEvent(int event) {
    if (event < 0) return;
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(event, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
}

bool consumeEvent(int event) {
    if (event < 0) return false;
    uint64_t count = 0;
    ssize_t n;
    do {
        n = read(event, &count, sizeof(count));
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof(count));
}

ShutdownSignal::~ShutdownSignal() {
    if (event >= 0) close(event);
}

bool ShutdownSignal::reset() {
    if (event < 0) event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event < 0) return false;
    flag.store(0);
    consumeEvent(event);
    return true;
}

// The flag goes first so that a waiter woken by the event finds it set. The waits do not consume
// this event, so it stays readable for all of them.
void ShutdownSignal::set() {
    flag.store(1);
    signalEvent(event);
}

bool eventFired(int event) {
    if (event < 0) return false;
    pollfd p{event, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & POLLIN) != 0;
}

int64_t monotonicMs() {
    return NowMs();
}

int waitEventOr(ShutdownSignal* signal, int event, int other) {
    if (signal == nullptr || signal->isSet() || signal->event < 0 || event < 0) return 0;
    for (;;) {
        pollfd fds[3] = {{event, POLLIN, 0}, {signal->event, POLLIN, 0}, {other, POLLIN, 0}};
        const int n = poll(fds, other >= 0 ? 3 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (signal->isSet() || (fds[1].revents & POLLIN) != 0) return 0;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return 0;
        // The consume fails when another waiter took the count first, and the loop then polls
        // again. A shutdown that lands after the consume still turns the result into 0.
        if ((fds[0].revents & POLLIN) != 0 && consumeEvent(event)) return signal->isSet() ? 0 : 1;
        if (other >= 0 && (fds[2].revents & POLLIN) != 0) return 2;
    }
}

bool waitEvent(ShutdownSignal* signal, int event, int timeoutMs) {
    if (signal == nullptr || signal->isSet() || signal->event < 0 || event < 0) return false;
    if (timeoutMs == 0) timeoutMs = signal->defaultTimeoutMs;
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        pollfd fds[2] = {{event, POLLIN, 0}, {signal->event, POLLIN, 0}};
        int wait = -1;
        if (deadline >= 0) {
            // The time left is worked out anew each round, so interruptions and signals lost to
            // another waiter do not lengthen the wait.
            const int64_t left = deadline - NowMs();
            if (left <= 0) return false;
            wait = static_cast<int>(left);
        }
        const int n = poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        if (signal->isSet() || (fds[1].revents & POLLIN) != 0) return false;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return false;
        // Another waiter may have taken the signal first: then wait again.
        if ((fds[0].revents & POLLIN) != 0 && consumeEvent(event)) return !signal->isSet();
    }
}

RingCommon::~RingCommon() {
    if (spaceEvent_ >= 0) close(spaceEvent_);
    if (dataEvent_ >= 0) close(dataEvent_);
}

bool RingCommon::setup(uint8_t* base, uint32_t ringSize, int dataEvent, int spaceEvent) {
    if (spaceEvent_ >= 0) close(spaceEvent_);
    if (dataEvent_ >= 0) close(dataEvent_);
    // Ownership passes before the checks, so the destructor closes the events even when setup
    // fails.
    dataEvent_ = dataEvent;
    spaceEvent_ = spaceEvent;
    if (base == nullptr || ringSize < kMinRingSize) return false;
    header_ = base;
    slots_ = base + kRingHeaderSize;
    // A ring of 4096 bytes has (4096 - 256) / 128 = 30 slots; the smallest, 512 bytes, has 2.
    slotCount_ = (ringSize - kRingHeaderSize) / kSlotSize;
    return true;
}

// The acquire load pairs with the exchange in publishIndex: whoever sees the new index also sees
// the slot contents stored before it.
uint32_t RingCommon::loadIndex(uint32_t offset) const {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(header_ + offset), __ATOMIC_ACQUIRE);
}

void RingCommon::publishIndex(uint32_t offset, uint32_t value) {
    __atomic_exchange_n(reinterpret_cast<uint32_t*>(header_ + offset), value, __ATOMIC_SEQ_CST);
}

bool RingWriter::findSpace(ShutdownSignal* signal) {
    if (header_ == nullptr) return false;
    for (;;) {
        const uint32_t r = loadIndex(kReadIndexOffset);
        // A read index outside the ring would make the free space run past it.
        if (r >= slotCount_) return false;
        readSeen_ = r;
        const uint32_t w = writeIndex_;
        // Counts the contiguous free slots and keeps one slot empty, because equal indices mean an
        // empty ring. With 30 slots, w=5 and r=10 give 4, w=25 and r=10 give 5, and w=25 and r=0
        // give 4, since filling the last slot would wrap w onto r.
        free_ = w < r ? r - w - 1 : slotCount_ - w - (r == 0 ? 1 : 0);
        if (free_ > 0) return true;
        if (!waitEvent(signal, spaceEvent_, 0)) return false;
    }
}

void RingWriter::publish(uint32_t count) {
    writeIndex_ += count;
    if (writeIndex_ >= slotCount_) writeIndex_ = 0;
    publishIndex(0, writeIndex_);
    writePublished_ = writeIndex_;
    signalEvent(dataEvent_);
}

bool RingWriter::beginWrite(Stream& stream, ShutdownSignal* signal) {
    if (!findSpace(signal)) return false;
    // The first 16 bytes are left for the chunk header, which commit fills in. Three free slots
    // give the stream 3 * 128 - 16 = 368 bytes. The reader sees nothing until the index moves.
    stream.initWriter(slot(writeIndex_) + kSlotHeaderSize,
                      static_cast<int32_t>(free_ * kSlotSize - kSlotHeaderSize));
    return true;
}

bool RingWriter::commit(Stream& stream, ShutdownSignal* signal) {
    if (stream.failed() || !stream.hasBuffer() || header_ == nullptr) return false;
    const uint32_t length = static_cast<uint32_t>(stream.position());
    if (length < 1 || length > kMaxMessageLength) return false;
    if (!stream.onHeap()) {
        // Rounds up to whole slots, header included: 112 bytes take one slot, 113 take two.
        const uint32_t count = (length + kSlotHeaderSize + kSlotSize - 1) / kSlotSize;
        uint8_t* s = slot(writeIndex_);
        StoreField(s, count);
        StoreField(s + 4, static_cast<uint32_t>(counter_));
        StoreField(s + 8, 0);
        StoreField(s + 12, length);
        counter_ = static_cast<int32_t>(static_cast<uint32_t>(counter_) + 1);
        publish(count);
        return true;
    }
    // Every chunk of the message carries this one number, as the reader advances its expected
    // number per message and not per chunk.
    const uint32_t number = static_cast<uint32_t>(counter_);
    counter_ = static_cast<int32_t>(static_cast<uint32_t>(counter_) + 1);
    const uint8_t* data = stream.data();
    uint32_t sent = 0;
    for (;;) {
        // With 30 slots and both indices at 0, a 5000-byte message starts with 29 slots carrying
        // 3696 bytes. The rest waits until the reader frees slots, so a message may be larger than
        // the ring.
        const uint32_t room = free_ * kSlotSize - kSlotHeaderSize;
        const uint32_t size = length - sent < room ? length - sent : room;
        const uint32_t count = (size + kSlotHeaderSize + kSlotSize - 1) / kSlotSize;
        uint8_t* s = slot(writeIndex_);
        StoreField(s, count);
        StoreField(s + 4, number);
        StoreField(s + 8, sent);
        StoreField(s + 12, length);
        std::memcpy(s + kSlotHeaderSize, data + sent, size);
        sent += size;
        publish(count);
        if (sent == length) return true;
        if (!findSpace(signal)) return false;
    }
}

bool RingReader::read(const uint8_t*& data, uint32_t& length) {
    if (header_ == nullptr) return false;
    for (;;) {
        const uint32_t w = loadIndex(0);
        writeSeen_ = w;
        if (w == readIndex_ || w >= slotCount_) return false;
        // Every field is read once: the writer's side may change the slot meanwhile.
        const uint8_t* s = slot(readIndex_);
        const uint32_t count = LoadField(s);
        const uint32_t number = LoadField(s + 4);
        const uint32_t offset = LoadField(s + 8);
        const uint32_t total = LoadField(s + 12);
        // The chunk must lie within the published slots, which never wrap inside a chunk.
        const uint32_t published = w > readIndex_ ? w - readIndex_ : slotCount_ - readIndex_;
        // The bound on count keeps the payload and the next read index inside the ring. On a
        // mismatch the read index stays put, so later reads stop at the same slot.
        if (count < 1 || count > published || static_cast<int32_t>(number) != expected_ ||
            offset >= total || total < 1 || total > kMaxMessageLength) {
            return false;
        }
        const uint32_t capacity = count * kSlotSize - kSlotHeaderSize;
        const uint8_t* bytes = s + kSlotHeaderSize;
        bool complete = false;
        if (!reassembling_) {
            if (offset != 0) return false;
            // A message in one chunk is handed out without a copy. Its slots cannot be reused
            // before release publishes the read index.
            if (total <= capacity) {
                data = bytes;
                length = total;
                complete = true;
            } else {
                // The length is the peer's claim: memory follows the bytes that arrive.
                reserve(capacity, total, 0);
                std::memcpy(buffer_.get(), bytes, capacity);
                reassembling_ = true;
                total_ = total;
                received_ = capacity;
            }
        } else {
            if (total != total_ || offset != received_ || buffer_ == nullptr) return false;
            const uint32_t left = total_ - received_;
            const uint32_t size = left < capacity ? left : capacity;
            reserve(received_ + size, total_, received_);
            std::memcpy(buffer_.get() + received_, bytes, size);
            received_ += size;
            if (received_ == total_) {
                data = buffer_.get();
                length = total_;
                reassembling_ = false;
                complete = true;
            }
        }
        // Only the local index moves here. If the ring runs empty in mid-message, the reassembly
        // state stays and a later read goes on from it, provided release has given the writer
        // room.
        readIndex_ += count;
        if (readIndex_ == slotCount_) readIndex_ = 0;
        if (complete) {
            expected_ = static_cast<int32_t>(static_cast<uint32_t>(expected_) + 1);
            return true;
        }
    }
}

void RingReader::reserve(uint32_t size, uint32_t limit, uint32_t keep) {
    if (bufferCapacity_ >= size) return;
    // Doubling keeps the copies few; the claimed length caps it.
    uint64_t grown = static_cast<uint64_t>(bufferCapacity_) * 2;
    // With 3696 bytes held, 3808 needed and a limit of 5000, doubling gives 7392 and the cap
    // brings it down to 5000. Callers keep size within limit, so the cap cannot cut below the
    // need.
    if (grown < size) grown = size;
    if (grown > limit) grown = limit;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[grown]);
    if (keep > 0) std::memcpy(buffer.get(), buffer_.get(), keep);
    buffer_ = std::move(buffer);
    bufferCapacity_ = static_cast<uint32_t>(grown);
}

void RingReader::release() {
    if (header_ == nullptr || readIndex_ == readPublished_) return;
    // The index must be out before the signal, or the woken writer could still see the ring full.
    // From here on, pointers into the released slots are invalid.
    publishIndex(kReadIndexOffset, readIndex_);
    readPublished_ = readIndex_;
    signalEvent(spaceEvent_);
}

}  // namespace IPC
