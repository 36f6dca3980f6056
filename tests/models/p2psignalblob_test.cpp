/*
 * Pins how a signalling record is read from JSON: the sender as a decimal string that fits 64
 * bits, the blob as a string. One table goes through RunModelCases, which checks the result, the
 * log lines and, through a callback, the record. The failing rows share one callback, because a
 * failed parse must leave the record in its default state.
 */
#include "models/p2psignalblob.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// RunModelCases hands each row a fresh record, so 0 and "" mean nothing was assigned, even when
// one of the two fields was good, as in the row whose blob is missing.
void Untouched(const P2PSignalBlob& b) {
    EXPECT_EQ(b.sender_id_, 0u);
    EXPECT_EQ(b.blob_, "");
}

// The signalling parse logs nothing of its own; every bad field, a sender that is not an ID
// included, is a plain false with the record left as it was.
TEST(P2PSignalBlobRecord, ParsesOrFailsWithoutLinesOrExceptions) {
    RunModelCases<P2PSignalBlob>({
        {"ok",
         R"({"sender_id": "123", "blob": "{}"})",
         true,
         {},
         [](const P2PSignalBlob& b) {
             EXPECT_EQ(b.sender_id_, 123u);
             // The blob stays text: the characters {} are not parsed further, and a real object in
             // this place fails.
             EXPECT_EQ(b.blob_, "{}");
         }},
        {"largest sender",
         R"({"sender_id": "18446744073709551615", "blob": ""})",
         true,
         {},
         [](const P2PSignalBlob& b) { EXPECT_EQ(b.sender_id_, UINT64_MAX); }},
        {"sender a number", R"({"sender_id": 123, "blob": "{}"})", false, {}, Untouched},
        {"sender not numeric", R"({"sender_id": "abc", "blob": "{}"})", false, {}, Untouched},
        {"sender negative", R"({"sender_id": "-5", "blob": "{}"})", false, {}, Untouched},
        {"sender empty", R"({"sender_id": "", "blob": "{}"})", false, {}, Untouched},
        {"sender with a blank", R"({"sender_id": "12 ", "blob": "{}"})", false, {}, Untouched},
        {"sender past 64 bits",
         R"({"sender_id": "18446744073709551616", "blob": "{}"})",
         false,
         {},
         Untouched},
        {"sender missing", R"({"blob": "{}"})", false, {}, Untouched},
        {"sender null", R"({"sender_id": null, "blob": "{}"})", false, {}, Untouched},
        {"blob an object", R"({"sender_id": "1", "blob": {}})", false, {}, Untouched},
        {"blob missing", R"({"sender_id": "1"})", false, {}, Untouched},
        {"root an array", R"([{"sender_id": "1", "blob": "{}"}])", false, {}, Untouched},
        {"root a string", R"("x")", false, {}, Untouched},
    });
}

}  // namespace
