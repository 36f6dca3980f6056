/*
 * Encodes and decodes one message in a byte buffer, and provides the fixed-size method names used
 * as registry keys. A writer starts on memory the caller lends it and moves to a heap copy when
 * that runs out. Writes pass through put, and reads through take after an optional tag check. They
 * share the position and a failure flag that stays set, so a caller may chain several operations
 * and test the outcome once.
 */
#include "ipc/ipcstream.h"

#include <climits>
#include <cstring>

namespace IPC {

Name::Name(const std::string& name) {
    length = static_cast<int32_t>(name.size() < static_cast<size_t>(kMaxLength) ? name.size()
                                                                                : kMaxLength);
    std::memcpy(text, name.data(), static_cast<size_t>(length));
    text[length] = '\0';
}

bool Name::operator==(const Name& other) const {
    return length == other.length &&
           std::memcmp(text, other.text, static_cast<size_t>(length)) == 0;
}

// Mixes four bytes at a time, put together by shifts so that the result does not depend on the
// machine's byte order, then the remaining bytes singly. For "abcde" the hash is the word for
// "abcd" times 37 plus the byte for "e".
size_t NameHash::operator()(const Name& name) const {
    uint64_t hash = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.text);
    int32_t i = 0;
    for (; i + 4 <= name.length; i += 4) {
        const uint32_t word = static_cast<uint32_t>(bytes[i]) |
                              (static_cast<uint32_t>(bytes[i + 1]) << 8) |
                              (static_cast<uint32_t>(bytes[i + 2]) << 16) |
                              (static_cast<uint32_t>(bytes[i + 3]) << 24);
        hash = hash * 37 + word;
    }
    for (; i < name.length; ++i) hash = hash * 37 + bytes[i];
    return static_cast<size_t>(hash);
}

void Stream::initWriter(uint8_t* buffer, int32_t capacity) {
    heap_.reset();
    writer_ = true;
    failed_ = false;
    tags_ = false;
    buffer_ = buffer;
    capacity_ = buffer != nullptr && capacity > 0 ? capacity : 0;
    position_ = 0;
    if (buffer_ == nullptr) return;
    if (capacity_ < 1) {
        // Not even room for the flags byte: the first write moves to the heap.
        if (!ensureRoom(1)) return;
    }
    buffer_[0] = 0;
    position_ = 1;
}

void Stream::initReader(const uint8_t* data, int32_t length) {
    heap_.reset();
    writer_ = false;
    // The cast is for the shared member only: put refuses to write while writer_ is false. The
    // bytes are borrowed and must outlive the reading.
    buffer_ = const_cast<uint8_t*>(data);
    capacity_ = data != nullptr && length > 0 ? length : 0;
    failed_ = capacity_ < 1;
    tags_ = !failed_ && data[0] != 0;
    position_ = failed_ ? 0 : 1;
}

void Stream::clear() {
    heap_.reset();
    buffer_ = nullptr;
    capacity_ = 0;
    position_ = 0;
    writer_ = true;
    failed_ = false;
    tags_ = false;
}

void Stream::rewind(int32_t position) {
    // A position below 1 would drop the flags byte, so it is ignored. A writer that has moved to
    // the heap stays there.
    if (!writer_ || buffer_ == nullptr || position < 1 || position > capacity_) return;
    // What followed is dropped, a failed write among it included.
    position_ = position;
    failed_ = false;
}

// At position 112 of 112, eight more bytes need 120 and get a 128-byte buffer; a need of exactly
// 128 gets 256. A need of 2^30 or more fails, because the next power of two does not fit in 32
// bits.
bool Stream::ensureRoom(int32_t count) {
    const int64_t needed = static_cast<int64_t>(position_) + count;
    if (needed <= capacity_) return true;
    // The smallest power of two greater than the size needed.
    int64_t size = 1;
    while (size <= needed) size <<= 1;
    if (size > INT32_MAX) {
        failed_ = true;
        return false;
    }
    std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(size)]);
    if (position_ > 0) std::memcpy(grown.get(), buffer_, static_cast<size_t>(position_));
    // The old heap block is freed here, so the copy above has to come first.
    heap_ = std::move(grown);
    buffer_ = heap_.get();
    capacity_ = static_cast<int32_t>(size);
    return true;
}

bool Stream::put(const void* bytes, int32_t count) {
    if (failed_ || !writer_) {
        failed_ = true;
        return false;
    }
    if (buffer_ == nullptr) return true;  // an empty writer drops what it is given
    if (!ensureRoom(count)) return false;
    if (count > 0) std::memcpy(buffer_ + position_, bytes, static_cast<size_t>(count));
    position_ += count;
    return true;
}

bool Stream::take(void* bytes, int32_t count) {
    // Comparing with the bytes left, instead of adding count to the position, cannot overflow.
    if (failed_ || writer_ || count < 0 || count > capacity_ - position_) {
        failed_ = true;
        return false;
    }
    if (count > 0) std::memcpy(bytes, buffer_ + position_, static_cast<size_t>(count));
    position_ += count;
    return true;
}

// A tag is the byte width of the value that follows, 1 or 8. Without tags nothing is consumed.
bool Stream::checkTag(uint8_t expected) {
    if (!tags_) return !failed_;
    uint8_t tag = 0;
    if (!take(&tag, 1)) return false;
    if (tag != expected) failed_ = true;
    return !failed_;
}

bool Stream::writeByte(uint8_t value) {
    return put(&value, 1);
}

bool Stream::writeU64(uint64_t value) {
    uint8_t bytes[8];
    // Lowest byte first: 258 is stored as 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return put(bytes, 8);
}

bool Stream::writeText(const char* data, size_t length) {
    if (length > static_cast<size_t>(INT32_MAX)) {
        failed_ = true;
        return false;
    }
    // The length takes 8 bytes and no terminator follows, so a text of 5 characters takes 13
    // bytes.
    return writeU64(static_cast<uint64_t>(length)) && put(data, static_cast<int32_t>(length));
}

bool Stream::writeName(const Name& name) {
    const int32_t length = name.length < Name::kMaxLength ? name.length : Name::kMaxLength;
    return writeText(name.text, static_cast<size_t>(length < 0 ? 0 : length));
}

bool Stream::readByte(uint8_t& value) {
    return checkTag(1) && take(&value, 1);
}

bool Stream::readU64(uint64_t& value) {
    uint8_t bytes[8];
    if (!checkTag(8) || !take(bytes, 8)) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return true;
}

bool Stream::readText(std::string& text) {
    uint64_t raw = 0;
    if (!readU64(raw)) return false;
    const int64_t length = static_cast<int64_t>(raw);
    // The claimed length is held against the bytes present before the string is allocated. A value
    // with the top bit set turns negative and is refused as well.
    if (length < 0 || length > capacity_ - position_) {
        failed_ = true;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(buffer_ + position_), static_cast<size_t>(length));
    position_ += static_cast<int32_t>(length);
    return true;
}

bool Stream::readName(Name& name) {
    uint64_t raw = 0;
    if (!readU64(raw)) return false;
    const int64_t length = static_cast<int64_t>(raw);
    if (length < 0 || length > Name::kMaxReadLength) {
        failed_ = true;
        return false;
    }
    // The zeroed array supplies the terminator and clears the tail. The caller's name changes only
    // after the bytes have been read.
    char text[Name::kMaxLength + 1] = {};
    if (!take(text, static_cast<int32_t>(length))) return false;
    name.length = static_cast<int32_t>(length);
    std::memcpy(name.text, text, sizeof(text));
    return true;
}

}  // namespace IPC
