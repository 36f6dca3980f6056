// The message stream: the bytes a writer produces, tagged and untagged reading, growth into
// the heap, and the limits of method names.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/ipcstream.h"

using namespace IPC;

namespace {

// Copies up to the write position, not the capacity, so unused buffer space never enters a
// comparison. The leading flags byte is included.
std::vector<uint8_t> Bytes(const Stream& stream) {
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.position());
}

}  // namespace

TEST(IpcStream, WriterBytesAreUntaggedLittleEndian) {
    uint8_t buffer[64];
    Stream s;
    s.initWriter(buffer, sizeof(buffer));
    ASSERT_TRUE(s.writeByte(0xAB));
    ASSERT_TRUE(s.writeU64(0x0102030405060708ull));
    ASSERT_TRUE(s.writeText("hi"));
    // The leading 0 is the flags byte put there by initWriter. Then come the byte, the eight bytes
    // of the number with the lowest first, the text length 2 as eight bytes, and the characters: 1
    // + 1 + 8 + 8 + 2 = 20, which fits in 64 and stays off the heap.
    const std::vector<uint8_t> expected = {0, 0xAB, 8, 7, 6, 5, 4, 3, 2,   1,
                                           2, 0,    0, 0, 0, 0, 0, 0, 'h', 'i'};
    EXPECT_EQ(Bytes(s), expected);
    EXPECT_FALSE(s.onHeap());
}

TEST(IpcStream, TaggedReaderExpectsTheSizeBeforeEachValue) {
    // flags 1: a byte tagged 1, an 8-byte value tagged 8, a text whose length is tagged.
    const std::vector<uint8_t> tagged = {1, 1, 0x7F, 8, 9, 0, 0, 0, 0, 0,   0,   0,
                                         8, 3, 0,    0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    Stream r;
    r.initReader(tagged.data(), static_cast<int32_t>(tagged.size()));
    uint8_t b = 0;
    uint64_t v = 0;
    std::string text;
    EXPECT_TRUE(r.tags());
    EXPECT_TRUE(r.readByte(b));
    EXPECT_TRUE(r.readU64(v));
    EXPECT_TRUE(r.readText(text));
    EXPECT_EQ(b, 0x7F);
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(text, "abc");
    // Holds only if the tags were consumed as well: 1 flags byte, 2 for the byte, 9 for the
    // number, 9 for the length and 3 characters make 24. The characters themselves have no tag.
    EXPECT_TRUE(r.atEnd());
}

TEST(IpcStream, ReaderFailuresStick) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"wrong tag", {1, 8, 0x7F}},
        {"value beyond the end", {0, 1, 2, 3}},
        {"negative text length", {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"text beyond the end", {0, 9, 0, 0, 0, 0, 0, 0, 0, 'x'}},
        {"no flags byte", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream r;
        r.initReader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        uint64_t v = 0;
        std::string text;
        uint8_t b = 0;
        // Only the "wrong tag" case has 8 as its second byte and is read as a byte; the others are
        // read as text. The size test comes first because the last case has no bytes to index.
        const bool ok = c.bytes.size() > 1 && c.bytes[1] == 8 ? r.readByte(b) : r.readText(text);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(r.failed());
        EXPECT_FALSE(r.readU64(v));
    }
}

TEST(IpcStream, WriterMovesToAHeapBufferOfThePowerOfTwoAbove) {
    uint8_t buffer[8];
    Stream s;
    s.initWriter(buffer, sizeof(buffer));
    ASSERT_TRUE(s.writeByte(5));
    // Flags byte, byte and number need 1 + 1 + 8 = 10, more than the 8 of the caller's buffer, so
    // the capacity becomes 16. The two bytes already written must be carried over, which the
    // comparison below checks.
    ASSERT_TRUE(s.writeU64(0x1122334455667788ull));  // needs 10 bytes
    EXPECT_TRUE(s.onHeap());
    EXPECT_EQ(s.capacity(), 16);
    const std::vector<uint8_t> expected = {0, 5, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(Bytes(s), expected);
    ASSERT_TRUE(s.writeText(std::string(100, 'z')));
    // The text adds 8 length bytes and 100 characters to the 10 already there: 118, so the
    // capacity goes from 16 straight to 128.
    EXPECT_EQ(s.capacity(), 128);
    EXPECT_EQ(s.position(), 118);
}

TEST(IpcStream, AnEmptyWriterDropsWhatItIsGiven) {
    Stream s;
    s.initWriter(nullptr, 0);
    // The write reports success although nothing is stored. Not even the flags byte is counted, so
    // the position stays 0.
    EXPECT_TRUE(s.writeU64(1));
    EXPECT_FALSE(s.hasBuffer());
    EXPECT_EQ(s.position(), 0);
}

TEST(IpcStream, NamesAreWrittenUpTo63AndReadUpTo62Characters) {
    for (size_t length : {size_t{62}, size_t{63}, size_t{80}}) {
        SCOPED_TRACE(length);
        const Name name(std::string(length, 'm'));
        // A longer name is cut rather than refused: 80 characters become 63, so the last two
        // lengths write the same bytes.
        EXPECT_EQ(name.length, static_cast<int32_t>(length < 63 ? length : 63));
        uint8_t buffer[128];
        Stream w;
        w.initWriter(buffer, sizeof(buffer));
        ASSERT_TRUE(w.writeName(name));
        // Flags byte, eight length bytes and the characters: 71 for a name of 62 and 72 for the
        // other two.
        EXPECT_EQ(w.position(), 1 + 8 + name.length);
        Stream r;
        r.initReader(buffer, w.position());
        Name back;
        EXPECT_EQ(r.readName(back), length == 62);
        if (length == 62) {
            EXPECT_EQ(back, name);
        }
    }
}

TEST(IpcStream, RewindDropsTheTailOfAReply) {
    uint8_t buffer[64];
    Stream s;
    s.initWriter(buffer, sizeof(buffer));
    s.writeByte(kKindReply);
    s.writeU64(0);
    // Goes back to just behind the flags byte, from position 10 to 1. The reply kind and the
    // number are dropped and the error reply is written over them, leaving three bytes in all.
    s.rewind(1);
    s.writeByte(kKindErrorReply);
    s.writeByte(kCallNoMethod);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0, 3, 3}));
}
