#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace IPC {

// Outcome of a call, one byte on the wire.
enum CallStatus : uint8_t {
    kCallOk = 0,
    kCallShutdown = 1,       // the transport is shutting down or not ready, or a write or a
                             // wait was cut short by shutdown
    kCallSerialization = 2,  // a value failed to be written or read, or bytes were left unread
    kCallNoMethod = 3,       // no method of that name is registered
    kCallBadChannel = 4,     // the channel index is outside the transport's channels
    kCallNoTransport = 5,    // never connected, or the stub is not bound
    kCallBadReply = 6,       // the reply was unreadable or of an unexpected kind
};

// Message kinds (the byte after the flags byte).
enum MessageKind : uint8_t {
    kKindCall = 0,
    kKindReply = 1,
    kKindCallNoReply = 2,
    kKindErrorReply = 3,
};

// A method name of at most 63 characters.
struct Name {
    static constexpr int32_t kMaxLength = 63;
    // The longest name a reader accepts.
    static constexpr int32_t kMaxReadLength = 62;

    int32_t length = 0;
    char text[kMaxLength + 1] = {};

    Name() = default;
    // Cut to 63 characters.
    explicit Name(const std::string& name);
    std::string str() const { return std::string(text, static_cast<size_t>(length)); }
    bool operator==(const Name& other) const;
};

struct NameHash {
    size_t operator()(const Name& name) const;
};

// Reads or writes one message in a byte buffer. Byte 0 of every message is its flags byte: a
// writer writes 0 there and never tags its values; a reader tags-reads when it is not 0. Values
// are little-endian; 32-bit integers travel as 8-byte values. Once a read or write fails, every
// later one fails too.
class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // A writer over `buffer` of `capacity` bytes (position 1 after the flags byte). A null
    // buffer makes an empty writer: what is written to it is dropped.
    void initWriter(uint8_t* buffer, int32_t capacity);
    // A reader over `length` bytes; fails from the start when there is no flags byte.
    void initReader(const uint8_t* data, int32_t length);

    bool writeByte(uint8_t value);
    bool writeU64(uint64_t value);
    bool writeText(const char* data, size_t length);
    bool writeText(const std::string& text) { return writeText(text.data(), text.size()); }
    // Cut to 63 characters.
    bool writeName(const Name& name);

    bool readByte(uint8_t& value);
    bool readU64(uint64_t& value);
    bool readText(std::string& text);
    // Refuses names longer than 62 characters.
    bool readName(Name& name);

    bool isWriter() const { return writer_; }
    bool hasBuffer() const { return buffer_ != nullptr; }
    bool failed() const { return failed_; }
    bool tags() const { return tags_; }
    bool onHeap() const { return heap_ != nullptr && buffer_ == heap_.get(); }
    // Reader: every byte was read.
    bool atEnd() const { return position_ == capacity_; }
    int32_t position() const { return position_; }
    int32_t capacity() const { return capacity_; }
    // Moves a writer's position back to `position` (at least 1), dropping what followed and
    // clearing a failure.
    void rewind(int32_t position);
    const uint8_t* data() const { return buffer_; }
    // Forgets the buffer and the heap copy; the stream becomes an empty writer.
    void clear();

private:
    bool ensureRoom(int32_t count);
    bool put(const void* bytes, int32_t count);
    bool take(void* bytes, int32_t count);
    bool checkTag(uint8_t expected);

    bool writer_ = true;
    uint8_t* buffer_ = nullptr;
    int32_t capacity_ = 0;
    int32_t position_ = 0;
    bool failed_ = false;
    bool tags_ = false;
    std::unique_ptr<uint8_t[]> heap_;
};

}  // namespace IPC
