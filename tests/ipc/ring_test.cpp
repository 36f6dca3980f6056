// The shared-memory ring in one thread over a plain buffer: slot arithmetic, chunked messages
// around the end of the ring, and slots that do not match (written the way a broken or hostile
// peer could write them).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/ipcring.h"

using namespace IPC;

namespace {

struct RingPair {
    explicit RingPair(uint32_t size) : memory(size, 0) {
        // No events: a writer without space fails instead of waiting.
        writer.setup(memory.data(), size, -1, -1);
        reader.setup(memory.data(), size, -1, -1);
    }
    uint32_t writeIndex() const { return Field(0); }
    uint32_t readIndex() const { return Field(128); }
    uint32_t Field(size_t offset) const {
        uint32_t v;
        std::memcpy(&v, memory.data() + offset, 4);
        return v;
    }
    uint8_t* Slot(uint32_t index) { return memory.data() + 256 + index * 128; }
    void SetSlot(uint32_t index, uint32_t count, uint32_t number, uint32_t offset, uint32_t total) {
        const uint32_t fields[4] = {count, number, offset, total};
        std::memcpy(Slot(index), fields, sizeof(fields));
    }
    void SetIndex(size_t offset, uint32_t value) { std::memcpy(memory.data() + offset, &value, 4); }

    bool Write(const std::string& text) {
        Stream s;
        if (!writer.beginWrite(s, nullptr)) return false;
        s.writeText(text);
        return writer.commit(s, nullptr);
    }
    bool Read(std::string& text) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!reader.read(data, length)) return false;
        Stream r;
        r.initReader(data, static_cast<int32_t>(length));
        return r.readText(text) && r.atEnd();
    }

    std::vector<uint8_t> memory;
    RingWriter writer;
    RingReader reader;
};

// A message of `length` bytes in all (flags byte, 8-byte length, text).
std::string TextForLength(uint32_t length) {
    return std::string(length - 9, 'q');
}

}  // namespace

TEST(IpcRing, SlotCountsAndChunkSizes) {
    RingPair ring(262144);
    EXPECT_EQ(ring.writer.slotCount(), 2046u);
    struct Case {
        uint32_t length;
        uint32_t slots;
    };
    uint32_t expectedIndex = 0;
    for (const Case& c : {Case{112, 1}, Case{113, 2}, Case{240, 2}, Case{241, 3}}) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(ring.Write(TextForLength(c.length)));
        expectedIndex += c.slots;
        EXPECT_EQ(ring.writeIndex(), expectedIndex);
        EXPECT_EQ(ring.Field(256 + (expectedIndex - c.slots) * 128 + 12), c.length);
        std::string text;
        ASSERT_TRUE(ring.Read(text));
        EXPECT_EQ(text.size() + 9, c.length);
    }
    ring.reader.release();
    EXPECT_EQ(ring.readIndex(), expectedIndex);
}

TEST(IpcRing, RingBelow512BytesIsRefused) {
    std::vector<uint8_t> memory(511);
    RingWriter w;
    EXPECT_FALSE(w.setup(memory.data(), 511, -1, -1));
}

TEST(IpcRing, MessageLargerThanTheContiguousSpaceTravelsInChunksAcrossTheEnd) {
    RingPair ring(4096);  // 30 slots
    std::string text;
    // Move both sides to slot 28.
    for (int i = 0; i < 28; ++i) {
        ASSERT_TRUE(ring.Write("x"));
        ASSERT_TRUE(ring.Read(text));
    }
    ring.reader.release();
    ASSERT_EQ(ring.writeIndex(), 28u);
    const std::string big(500, 'b');
    ASSERT_TRUE(ring.Write(big));
    // First chunk: slots 28 and 29 (240 bytes); the rest from slot 0.
    EXPECT_EQ(ring.Field(256 + 28 * 128), 2u);
    EXPECT_EQ(ring.Field(256 + 28 * 128 + 8), 0u);
    EXPECT_EQ(ring.Field(256 + 0 * 128 + 8), 240u);
    EXPECT_EQ(ring.writeIndex(), 3u);  // 269 bytes left: 3 slots
    ASSERT_TRUE(ring.Read(text));
    EXPECT_EQ(text, big);
    EXPECT_FALSE(ring.Read(text));
}

TEST(IpcRing, ReaderHandsOutAChunkedMessageOnlyWhenComplete) {
    RingPair ring(4096);
    // Message 0 of 300 bytes: a first chunk of 2 slots (240 bytes) published alone.
    ring.SetSlot(0, 2, 0, 0, 300);
    ring.SetIndex(0, 2);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(ring.reader.read(data, length));
    // The second chunk arrives.
    ring.SetSlot(2, 1, 0, 240, 300);
    ring.SetIndex(0, 3);
    ASSERT_TRUE(ring.reader.read(data, length));
    EXPECT_EQ(length, 300u);
}

TEST(IpcRing, MismatchingSlotsYieldNothingAndAreNotConsumed) {
    struct Case {
        const char* name;
        uint32_t count, number, offset, total, published;
    };
    const Case cases[] = {
        {"wrong message number", 1, 5, 0, 10, 1},
        {"count 0", 0, 0, 0, 10, 1},
        {"count beyond the published slots", 3, 0, 0, 10, 2},
        {"count beyond the ring", 0x40000000, 0, 0, 10, 1},
        {"offset not below the total", 1, 0, 10, 10, 1},
        {"total 0", 1, 0, 0, 0, 1},
        {"total above 2^30", 1, 0, 0, (1u << 30) + 1, 1},
        {"first chunk not at offset 0", 1, 0, 4, 10, 1},
        {"write index outside the ring", 1, 0, 0, 10, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingPair ring(4096);
        ring.SetSlot(0, c.count, c.number, c.offset, c.total);
        ring.SetIndex(0, c.published);
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        EXPECT_FALSE(ring.reader.read(data, length));
        ring.reader.release();
        EXPECT_EQ(ring.readIndex(), 0u);
        // Repaired, the same slot reads.
        ring.SetSlot(0, 1, 0, 0, 10);
        ring.SetIndex(0, 1);
        EXPECT_TRUE(ring.reader.read(data, length));
        EXPECT_EQ(length, 10u);
    }
}

TEST(IpcRing, ReassemblyRefusesAChunkThatDoesNotContinueTheMessage) {
    RingPair ring(4096);
    ring.SetSlot(0, 2, 0, 0, 300);
    ring.SetSlot(2, 1, 0, 200, 300);  // should continue at 240
    ring.SetIndex(0, 3);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(ring.reader.read(data, length));
    ring.reader.release();
    EXPECT_EQ(ring.readIndex(), 2u);  // the first chunk was taken, the bad one was not
}

TEST(IpcRing, WriterRefusesAReadIndexOutsideTheRing) {
    RingPair ring(4096);
    ring.SetIndex(128, 30);
    Stream s;
    EXPECT_FALSE(ring.writer.beginWrite(s, nullptr));
}

TEST(IpcRing, FullRingKeepsOneSlotFree) {
    RingPair ring(1024);  // 6 slots
    int written = 0;
    while (ring.Write("m")) ++written;
    EXPECT_EQ(written, 5);
    std::string text;
    ASSERT_TRUE(ring.Read(text));
    ring.reader.release();
    EXPECT_TRUE(ring.Write("n"));
}

TEST(IpcRing, ReassemblyBufferGrowsWithTheChunksNotWithTheClaimedLength) {
    // A first chunk of 10 slots claiming a message of 2^30 bytes: the reader keeps what came,
    // not a buffer for the whole claim (which it allocated at once before).
    RingPair ring(4096);
    constexpr uint32_t kClaimed = 1u << 30;
    constexpr uint32_t kSlots = 10;
    ring.SetSlot(0, kSlots, 0, 0, kClaimed);
    ring.SetIndex(0, kSlots);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(ring.reader.read(data, length));
    EXPECT_LE(ring.reader.reassemblyCapacity(), 2 * kSlots * 128u);

    // A real chunked message still comes out whole, and the buffer stays near its size.
    RingPair chunked(4096);  // 30 slots; chunks of 10 slots carry 1264 bytes
    constexpr uint32_t kTotal = 20000;
    const uint32_t capacity = kSlots * 128 - 16;
    uint32_t slot = 0;
    bool complete = false;
    for (uint32_t offset = 0; offset < kTotal; offset += capacity) {
        ASSERT_FALSE(complete);
        chunked.SetSlot(slot, kSlots, 0, offset, kTotal);
        for (uint32_t i = 0; i < capacity; ++i) chunked.Slot(slot)[16 + i] = (offset + i) % 251;
        slot = (slot + kSlots) % 30;
        chunked.SetIndex(0, slot);
        complete = chunked.reader.read(data, length);
        chunked.reader.release();
    }
    ASSERT_TRUE(complete);
    ASSERT_EQ(length, kTotal);
    for (uint32_t i = 0; i < kTotal; ++i) ASSERT_EQ(data[i], i % 251) << i;
    EXPECT_GE(chunked.reader.reassemblyCapacity(), kTotal);
    EXPECT_LE(chunked.reader.reassemblyCapacity(), 2 * kTotal);
}
