#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ipc/ipcstream.h"

namespace IPC {

constexpr uint32_t kSlotSize = 128;
constexpr uint32_t kSlotHeaderSize = 16;
constexpr uint32_t kRingHeaderSize = 256;
constexpr uint32_t kReadIndexOffset = 128;
constexpr uint32_t kMinRingSize = 512;
constexpr uint32_t kMaxMessageLength = 1u << 30;

// Auto-reset events are eventfds: signalling adds to the counter, a wait that sees it readable
// takes the whole count (so one wait consumes any number of signals, and only one waiter gets
// it). -1 on failure.
int makeEvent();
void signalEvent(int event);
// Takes the event's count without blocking; true when it was signalled.
bool consumeEvent(int event);

// The flag every blocking wait of a transport also watches: once set (with its manual-reset
// event), every wait ends with failure.
struct ShutdownSignal {
    std::atomic<uint8_t> flag{0};
    int event = -1;
    int defaultTimeoutMs = -1;  // infinite

    ShutdownSignal() = default;
    ~ShutdownSignal();
    ShutdownSignal(const ShutdownSignal&) = delete;
    ShutdownSignal& operator=(const ShutdownSignal&) = delete;

    // Clears the flag, making the event the first time; false when the event cannot be made.
    bool reset();
    void set();
    bool isSet() const { return flag.load() != 0; }
};

// Waits for `event` or the shutdown signal. A time-out of 0 means the signal's default; a
// negative one waits without limit. True only when `event` ended the wait (its signal is
// consumed) and the shutdown signal is still clear.
bool waitEvent(ShutdownSignal* signal, int event, int timeoutMs);
// As waitEvent without a time-out, but also ending when `other` is readable (it is not
// consumed): 1 when `event` ended the wait, 2 when `other` did, 0 on the shutdown signal or a
// failure.
int waitEventOr(ShutdownSignal* signal, int event, int other);
// True when `event` (a descriptor, or -1 for none) is readable now; nothing is consumed.
bool eventFired(int event);
// The monotonic clock in milliseconds.
int64_t monotonicMs();

// One single-producer single-consumer ring in shared memory: a 256-byte header (write index at
// 0, read index at 128) and N slots of 128 bytes. A slot starts a chunk of one or more
// consecutive slots: {slot count, message number, offset in the message, message length},
// then the bytes. The ring owns its two events.
class RingCommon {
public:
    RingCommon() = default;
    virtual ~RingCommon();
    RingCommon(const RingCommon&) = delete;
    RingCommon& operator=(const RingCommon&) = delete;

    // Sets the ring up over `ringSize` bytes at `base`, taking ownership of the events. False
    // when the ring is smaller than 512 bytes.
    bool setup(uint8_t* base, uint32_t ringSize, int dataEvent, int spaceEvent);
    uint32_t slotCount() const { return slotCount_; }
    int dataEvent() const { return dataEvent_; }
    int spaceEvent() const { return spaceEvent_; }

protected:
    uint32_t loadIndex(uint32_t offset) const;
    void publishIndex(uint32_t offset, uint32_t value);
    uint8_t* slot(uint32_t index) const { return slots_ + static_cast<size_t>(index) * kSlotSize; }

    int spaceEvent_ = -1;
    int dataEvent_ = -1;
    uint8_t* header_ = nullptr;
    uint8_t* slots_ = nullptr;
    uint32_t slotCount_ = 0;
};

class RingWriter : public RingCommon {
public:
    // Starts a message in the free contiguous slots (waiting for space while there is none);
    // the stream writes straight into shared memory until it outgrows them. False when the
    // wait was ended by shutdown or the reader's index is out of range.
    bool beginWrite(Stream& stream, ShutdownSignal* signal);
    // Publishes the message begun by beginWrite: in place when it still fits, otherwise in
    // chunks from the stream's heap copy. False when shutdown ended a wait for space.
    bool commit(Stream& stream, ShutdownSignal* signal);

private:
    bool findSpace(ShutdownSignal* signal);
    void publish(uint32_t count);

    int32_t counter_ = 0;
    uint32_t readSeen_ = 0;
    uint32_t writeIndex_ = 0;
    uint32_t writePublished_ = 0;
    uint32_t free_ = 0;
};

class RingReader : public RingCommon {
public:
    // The next complete message, or false when the ring is empty or its next slot does not
    // match (slot count, message number, offset, length); a mismatching slot is not consumed.
    // A message that fitted one chunk points into shared memory and stays valid until the next
    // release; a reassembled one points into the reader's buffer until the next read.
    bool read(const uint8_t*& data, uint32_t& length);
    // Publishes the slots read so far and signals the writer.
    void release();
    // The size of the reassembly buffer: it grows with the chunks received, never ahead of them
    // to the length a message claims.
    uint32_t reassemblyCapacity() const { return bufferCapacity_; }

private:
    // Makes the reassembly buffer hold at least `size` bytes (at most `limit`), keeping the
    // first `keep` bytes.
    void reserve(uint32_t size, uint32_t limit, uint32_t keep);

    int32_t expected_ = 0;
    uint32_t readIndex_ = 0;
    uint32_t writeSeen_ = 0;
    uint32_t readPublished_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bufferCapacity_ = 0;
    bool reassembling_ = false;
    uint32_t total_ = 0;
    uint32_t received_ = 0;
};

}  // namespace IPC
