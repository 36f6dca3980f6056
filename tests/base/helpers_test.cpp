/*
 * Tests the small conversion helpers on tables of good and bad input: decimal ids, Base64, SHA-1,
 * UTF-8 to UTF-16 and files opened by UTF-8 path. The helpers report failure in different ways,
 * and the tests pin each one: the integer parsers return a Result, ParseIdOrThrow and Base64Decode
 * throw, and the C exports return false and leave the output alone. Invalid UTF-8 is not an error
 * but becomes replacement characters.
 */
#include "base/helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvn_Core.h"

using namespace QVN::Platform;

namespace {

const char* kNotConsumedU = "strtoull did not consume entire string";
const char* kNotConsumedS = "strtoll did not consume entire string";

}  // namespace

// The largest values of both widths would show a conversion that went through a signed or narrower
// type.
TEST(Helpers, ToStringIsPlainDecimal) {
    EXPECT_EQ(ToString(uint64_t{0}), "0");
    EXPECT_EQ(ToString(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(ToString(uint32_t{0}), "0");
    EXPECT_EQ(ToString(UINT32_MAX), "4294967295");
    EXPECT_EQ(ToString(uint64_t{1000}), "1000");
}

TEST(Helpers, ParseUInt64AcceptsAndRefuses) {
    // Leading blanks and a plus sign are accepted as strtoull does, but anything left after the
    // digits is refused. The text with a zero byte inside has length 4 while the conversion stops
    // after 2, so it counts as not consumed. Its literal is written in two pieces because \"\\03\"
    // would be read as one octal escape.
    struct Case {
        std::string text;
        const char* error;  // null: succeeds with `value`
        uint64_t value;
    } cases[] = {
        {"18446744073709551615", nullptr, UINT64_MAX},
        {"00042", nullptr, 42},
        {"0", nullptr, 0},
        {" 17", nullptr, 17},
        {"+17", nullptr, 17},
        {" -1", nullptr, UINT64_MAX},  // only the first character is tested for '-'
        {"", "zero-length string", 0},
        {"-5", "leading \"-\" in string", 0},
        {"-0", "leading \"-\" in string", 0},
        {"12a", kNotConsumedU, 0},
        {"17 ", kNotConsumedU, 0},
        {"0x11", kNotConsumedU, 0},
        {"abc", kNotConsumedU, 0},
        {"+", kNotConsumedU, 0},
        {std::string("12\0"
                     "3",
                     4),
         kNotConsumedU, 0},
        {"18446744073709551616", "strtoull failed", 0},
        {"99999999999999999999999", "strtoull failed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        // Both the string form and the pointer-and-length form, the latter without a terminator
        // directly after the text.
        std::string padded = c.text + "9";
        // The 9 behind the text exposes reading past the given length: \"0\" would then parse as
        // 9.
        Result<uint64_t> results[] = {ParseUInt64(c.text),
                                      ParseUInt64(padded.data(), c.text.size())};
        for (auto& r : results) {
            if (c.error == nullptr) {
                // The streamed message is evaluated only when the assertion fails, which is when
                // an error exists to be read.
                ASSERT_FALSE(r.error) << r.error->message;
                EXPECT_EQ(*r.value, c.value);
            } else {
                ASSERT_TRUE(r.error);
                EXPECT_FALSE(r.value);
                // Local parse failures carry code 1 and no HTTP status, shown as -1.
                EXPECT_EQ(r.error->code, 1);
                EXPECT_EQ(r.error->httpCode, -1);
                EXPECT_EQ(r.error->message, c.error);
                EXPECT_EQ(r.error->displayableMessage, "");
            }
        }
    }
}

// Here a minus sign is valid. Both ends of the range parse, and one step beyond either end is
// reported as a failed conversion instead of being clamped.
TEST(Helpers, ParseInt64AcceptsAndRefuses) {
    struct Case {
        std::string text;
        const char* error;
        int64_t value;
    } cases[] = {
        {"-9223372036854775808", nullptr, INT64_MIN},
        {"9223372036854775807", nullptr, INT64_MAX},
        {"-5", nullptr, -5},
        {" +17", nullptr, 17},
        {"9223372036854775808", "strtoll failed", 0},
        {"-9223372036854775809", "strtoll failed", 0},
        {"", "zero-length string", 0},
        {"-", kNotConsumedS, 0},
        {"5 ", kNotConsumedS, 0},
        {std::string("5\0", 2), kNotConsumedS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        std::string padded = c.text + "9";
        Result<int64_t> results[] = {ParseInt64(c.text), ParseInt64(padded.data(), c.text.size())};
        // Both forms must agree, including the text of the error.
        for (auto& r : results) {
            if (c.error == nullptr) {
                ASSERT_FALSE(r.error) << r.error->message;
                EXPECT_EQ(*r.value, c.value);
            } else {
                ASSERT_TRUE(r.error);
                EXPECT_EQ(r.error->code, 1);
                EXPECT_EQ(r.error->httpCode, -1);
                EXPECT_EQ(r.error->message, c.error);
            }
        }
    }
}

// A null pointer is treated like an empty string, and the exception carries the same text that the
// parser puts in its error.
TEST(Helpers, ParseIdOrThrowThrowsTheErrorText) {
    EXPECT_EQ(ParseIdOrThrow("123"), 123u);
    EXPECT_EQ(ParseIdOrThrow(std::string("456")), 456u);
    struct Case {
        const char* text;
        const char* what;
    } cases[] = {
        {"", "zero-length string"},
        {nullptr, "zero-length string"},
        {"-1", "leading \"-\" in string"},
        {"1x", kNotConsumedU},
    };
    for (const auto& c : cases) {
        try {
            ParseIdOrThrow(c.text);
            // Reached only when nothing was thrown, so a missing exception is reported and the
            // other rows still run.
            ADD_FAILURE() << "no throw for " << (c.text ? c.text : "(null)");
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}

// The size has to include the terminator: 1234 needs 5 bytes, and the 20 digits of UINT64_MAX need
// 21. When it does not fit, nothing is written, not even a shortened number.
TEST(Helpers, IdToStringNeverWritesIntoShortBuffer) {
    struct Case {
        qvnID id;
        size_t size;
        bool ok;
        const char* written;  // expected buffer content
    } cases[] = {
        {1234, 5, true, "1234"},
        {1234, 4, false, "########"},
        {1234, 0, false, "########"},
        {0, 2, true, "0"},
        {0, 1, false, "########"},
        {UINT64_MAX, 21, true, "18446744073709551615"},
        {UINT64_MAX, 20, false, "########"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof(buffer));
        // Ends the filler after eight characters, so an untouched buffer reads as \"########\" and
        // a partial write would change that.
        buffer[8] = '\0';
        EXPECT_EQ(qvnID_ToString(buffer, c.size, c.id), c.ok) << c.id << " size " << c.size;
        EXPECT_STREQ(buffer, c.written) << c.id << " size " << c.size;
    }
    EXPECT_FALSE(qvnID_ToString(nullptr, 32, 1));
}

TEST(Helpers, IdFromStringLeavesOutputOnFailure) {
    struct Case {
        const char* text;
        bool ok;
        qvnID value;
    } cases[] = {
        {"1234", true, 1234}, {"18446744073709551615", true, UINT64_MAX},
        {" 7", true, 7},      {nullptr, false, 99},
        {"abc", false, 99},   {"", false, 99},
        {"-1", false, 99},    {"18446744073709551616", false, 99},
        {"12 ", false, 99},
    };
    for (const auto& c : cases) {
        // 99 is the value that must still be there after a refused text.
        qvnID out = 99;
        EXPECT_EQ(qvnID_FromString(&out, c.text), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(out, c.value) << (c.text ? c.text : "(null)");
    }
    // A null output pointer is refused instead of written through.
    EXPECT_FALSE(qvnID_FromString(nullptr, "12"));
}

// Three bytes make four characters. One byte left over ends in two padding signs, and two bytes
// end in one. The 0xFF and 0xFB rows produce '/' and '+', the characters in which the standard
// alphabet differs from the URL one. Each row is also decoded back.
TEST(Helpers, Base64EncodeStandardAlphabetWithPadding) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0xFF}, "/w=="},
        {{0x41, 0x42}, "QUI="},
        {{0x41, 0x42, 0x43}, "QUJD"},
        {{0xFB, 0xEF, 0xFE, 0x00}, "++/+AA=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    }
}

// The length must be a multiple of 4, so \"QQ=\" and \"QUJDQ\" fail on that. Padding may stand
// only at the end of the last group, which refuses \"Q=QQ\" and \"QQ==QUJD\". Blanks, zero bytes,
// bytes above 127 and the URL alphabet's '_' are refused instead of skipped.
TEST(Helpers, Base64DecodeRules) {
    struct Case {
        std::string text;
        const char* error;  // null: decodes to `bytes`
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", nullptr, {}},
        {"QQ==", nullptr, {0x41}},
        {"QUI=", nullptr, {0x41, 0x42}},
        {"QUJD", nullptr, {0x41, 0x42, 0x43}},
        {"QQ=A", nullptr, {0x41, 0x00}},  // the last character after '=' is not examined
        {"QUJDQQ==", nullptr, {0x41, 0x42, 0x43, 0x41}},
        {"QQ=", "Non-Valid base64!", {}},
        {"QUJDQ", "Non-Valid base64!", {}},
        {"Q=QQ", "Invalid Padding in Base 64!", {}},
        {"QQ==QUJD", "Invalid Padding in Base 64!", {}},
        {"QQ_Q", "Non-Valid Character in Base 64!", {}},
        {"QQ{Q", "Non-Valid Character in Base 64!", {}},
        {"QQ Q", "Non-Valid Character in Base 64!", {}},
        {std::string("QQ\0Q", 4), "Non-Valid Character in Base 64!", {}},
        {"QQ\xC3\xA9", "Non-Valid Character in Base 64!", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        if (c.error == nullptr) {
            EXPECT_EQ(Base64Decode(c.text), c.bytes);
            // Successful rows are done here; the rest must throw.
            continue;
        }
        try {
            Base64Decode(c.text);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Published digests of the empty string and \"abc\", expected as lowercase hex. A null pointer
// with length 0 counts as empty input.
TEST(Helpers, Sha1HexKnownVectors) {
    EXPECT_EQ(Sha1Hex("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Each malformed part gives one U+FFFD, and decoding goes on behind it. A sequence cut short
// counts as one part, so E2 82 gives a single replacement. In C0 AF, ED A0 80 and F4 90 80 80 the
// first byte cannot be followed by the second, so every byte is replaced separately. Some literals
// are split because a hex escape would swallow a following letter such as b.
TEST(Helpers, Utf8ToWide) {
    struct Case {
        const char* text;
        std::u16string wide;
    } cases[] = {
        {nullptr, u""},
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair D83D DE00
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a\xFF"
         "b",
         u"a\uFFFD"
         "b"},                          // invalid byte
        {"\x80\x80", u"\uFFFD\uFFFD"},  // lone continuation bytes
        {"\xE2\x82"
         "x",
         u"\uFFFD"
         "x"},                                              // truncated sequence: one replacement
        {"\xE2\x82", u"\uFFFD"},                            // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        const std::u16string got = Utf8ToWide(c.text);
        EXPECT_EQ(got, c.wide) << (c.text ? c.text : "(null)");
        EXPECT_EQ(got.c_str()[got.size()], u'\0');
    }
    // Spells out the two units: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give D83D
    // and whose lower ten bits 0x200 give DE00.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
}

TEST(Helpers, OpenAndRemoveFileByUtf8Path) {
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qvn_helpers_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Accented letters and a blank in the name show that the UTF-8 bytes reach the file system
    // unchanged.
    const std::string path = std::string(dir) + "/d\xC3\xA9j\xC3\xA0 vu.txt";

    FILE* f = OpenFileUtf8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("hello", 1, 5, f), 5u);
    std::fclose(f);

    f = OpenFileUtf8(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 5u);
    EXPECT_STREQ(buf, "hello");
    std::fclose(f);

    EXPECT_EQ(RemoveFileUtf8(path.c_str()), 0);
    // The file is already gone, so the second removal reports -1 and opening it for reading gives
    // null.
    EXPECT_EQ(RemoveFileUtf8(path.c_str()), -1);
    EXPECT_EQ(OpenFileUtf8(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(OpenFileUtf8(nullptr, "rb"), nullptr);
    EXPECT_EQ(RemoveFileUtf8(nullptr), -1);
    // rmdir removes only an empty directory, so it relies on the file having been removed above.
    rmdir(dir);
}

TEST(HelpersDeathTest, ScopeGuardWarningTerminates) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call ends the process, so it runs in the child, whose error output must contain this
    // text.
    EXPECT_DEATH(ScopeGuardWarnAboutToCrash(), "scope guard's callback threw an exception");
}
