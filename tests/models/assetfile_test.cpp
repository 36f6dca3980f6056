/*
 * Checks how asset file records are filled from JSON and which single log line a rejected text
 * gives. RunModelCases takes the tables, and Asset builds the longer texts from a shared set of
 * keys. Several failing rows leave out or spoil later keys as well, yet expect one line, which
 * pins down the reading order and the stop at the first failure. Arrays are parsed directly, with
 * the lines of the failing one collected in a vector.
 */
#include "models/assetfile.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// Keys shared by many AssetDetails rows, left without braces so that more keys can follow.
const char kAssetHead[] = R"("asset_id": "10", "asset_type": "default",
    "download_status": "installed", "filepath": "/a/b.dat", "iap_status": "free")";

// Closes the object after rest, which is either empty or starts with a comma because it follows
// the last shared value directly. An empty rest thus gives a complete object without language and
// metadata.
std::string Asset(const std::string& rest) {
    return std::string("{") + kAssetHead + rest + "}";
}

// The row with no tag also has a numeric metadata, but only the tag is reported: language is read
// first and its failure ends the parse. That line comes from LanguagePackInfo, the nested record,
// and AssetDetails adds none of its own. When language has the wrong type, the line is from
// AssetDetails instead.
TEST(AssetFileRecords, AssetDetails) {
    RunModelCases<AssetDetails>({
        {"no language, no metadata",
         Asset(""),
         true,
         {},
         [](const AssetDetails& a) {
             // The ID is text in the JSON and a number in the record; a JSON number 10 is
             // rejected.
             EXPECT_EQ(a.asset_id_, 10u);
             EXPECT_EQ(a.asset_type_, "default");
             EXPECT_EQ(a.download_status_, "installed");
             EXPECT_EQ(a.filepath_, "/a/b.dat");
             EXPECT_EQ(a.iap_status_, "free");
             // An absent language shows in the flag, while an absent metadata simply leaves an
             // empty string.
             EXPECT_FALSE(a.has_language_);
             EXPECT_EQ(a.metadata_, "");
         }},
        {"language null",
         Asset(R"(, "language": null, "metadata": "m")"),
         true,
         {},
         [](const AssetDetails& a) {
             // For an optional key null counts as absent, so it gives neither a flag nor a log
             // line.
             EXPECT_FALSE(a.has_language_);
             EXPECT_EQ(a.metadata_, "m");
         }},
        {"language pack",
         Asset(R"(, "language": {"english_name": "German", "native_name": "Deutsch",
                                  "tag": "de"})"),
         true,
         {},
         [](const AssetDetails& a) {
             // Fatal because the comparisons below need a filled language_; it returns from this
             // lambda only.
             ASSERT_TRUE(a.has_language_);
             EXPECT_EQ(a.language_.english_name_, "German");
             EXPECT_EQ(a.language_.native_name_, "Deutsch");
             EXPECT_EQ(a.language_.tag_, "de");
         }},
        {"empty status texts are kept",
         R"({"asset_id": "1", "asset_type": "", "download_status": "", "filepath": "",
             "iap_status": ""})",
         true,
         {}},
        {"language without tag",
         Asset(R"(, "language": {"english_name": "German", "native_name": "Deutsch"},
                    "metadata": 5)"),
         false,
         {"languagepackinfo: LanguagePackInfo::deserialize: response object had no field named "
          "\"tag\""},
         [](const AssetDetails& a) { EXPECT_FALSE(a.has_language_); }},
        {"language a tag",
         Asset(R"(, "language": "de")"),
         false,
         {"assetdetails: AssetDetails::deserialize: response object field \"language\" was not a "
          "object. Value is: \"de\"\n"}},
        {"metadata a number",
         Asset(R"(, "metadata": 5)"),
         false,
         {"assetdetails: AssetDetails::deserialize: response object field \"metadata\" was not a "
          "string. Value is: 5\n"}},
        {"numeric asset id",
         R"({"asset_id": 10})",
         false,
         {"assetdetails: AssetDetails::deserialize: response object field \"asset_id\" was not a "
          "string. Value is: 10\n"}},
        {"missing iap status",
         R"({"asset_id": "1", "asset_type": "", "download_status": "", "filepath": ""})",
         false,
         {"assetdetails: AssetDetails::deserialize: response object had no field named "
          "\"iap_status\""}},
        {"root a string",
         R"("asset")",
         false,
         {"assetdetails: AssetDetails::deserialize: response value was not an object. Value is: "
          "\"asset\"\n"}},
    });

    AssetDetailsArray list;
    EXPECT_TRUE(ParseRecord("{\"data\": [" + Asset("") + ", " + Asset("") + "]}", list));
    EXPECT_EQ(list.data_.size(), 2u);
    std::vector<std::string> lines;
    // The list still holds two elements from the parse above. The second element, 3, is not an
    // object, and the failure leaves the list empty: neither the old pair nor the good first
    // element survives.
    EXPECT_FALSE(ParseRecord("{\"data\": [" + Asset("") + ", 3]}", list, &lines));
    EXPECT_TRUE(list.data_.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"assetdetails: AssetDetails::deserialize: response "
                                              "value was not an object. Value is: 3\n"});
}

// An ID has to be numeric to its last character: 8abc is refused as a whole and asset_id_ stays 0
// rather than becoming 8. That row has no filepath or success, which goes unreported because
// reading has already stopped.
TEST(AssetFileRecords, DeleteAndCancelResults) {
    RunModelCases<AssetFileDeleteResult>({
        {"ok",
         R"({"asset_file_id": "7", "asset_id": "8", "filepath": "/f", "success": true})",
         true,
         {},
         [](const AssetFileDeleteResult& r) {
             EXPECT_EQ(r.asset_file_id_, 7u);
             EXPECT_EQ(r.asset_id_, 8u);
             EXPECT_EQ(r.filepath_, "/f");
             EXPECT_TRUE(r.success_);
         }},
        {"success a string",
         R"({"asset_file_id": "7", "asset_id": "8", "filepath": "/f", "success": "true"})",
         false,
         {"assetfiledeleteresult: AssetFileDeleteResult::deserialize: response object field "
          "\"success\" was not a bool. Value is: \"true\"\n"}},
        {"asset id with letters",
         R"({"asset_file_id": "7", "asset_id": "8abc"})",
         false,
         {"assetfiledeleteresult: AssetFileDeleteResult::deserialize: response object field "
          "\"asset_id\" is not a valid ID. Value is: \"8abc\"\n"},
         [](const AssetFileDeleteResult& r) { EXPECT_EQ(r.asset_id_, 0u); }},
    });
    // A success of false is an ordinary value and the record still parses, while a missing
    // asset_file_id makes it fail.
    RunModelCases<AssetFileDownloadCancelResult>({
        {"ok",
         R"({"asset_file_id": "1", "asset_id": "2", "filepath": "", "success": false})",
         true,
         {},
         [](const AssetFileDownloadCancelResult& r) { EXPECT_EQ(r.asset_id_, 2u); }},
        {"file id missing",
         R"({"asset_id": "2", "filepath": "", "success": false})",
         false,
         {"assetfiledownloadcancelresult: AssetFileDownloadCancelResult::deserialize: response "
          "object had no field named \"asset_file_id\""}},
    });
    // 18446744073709551615 is the largest unsigned 64-bit number, so one more is reported as an
    // invalid ID instead of wrapping to 0. The null filepath is a type error because the key is
    // required.
    RunModelCases<AssetFileDownloadResult>({
        {"ok",
         R"({"asset_id": "18446744073709551615", "filepath": "/x"})",
         true,
         {},
         [](const AssetFileDownloadResult& r) { EXPECT_EQ(r.asset_id_, UINT64_MAX); }},
        {"id past 64 bits",
         R"({"asset_id": "18446744073709551616", "filepath": "/x"})",
         false,
         {"assetfiledownloadresult: AssetFileDownloadResult::deserialize: response object field "
          "\"asset_id\" is not a valid ID. Value is: \"18446744073709551616\"\n"}},
        {"filepath null",
         R"({"asset_id": "1", "filepath": null})",
         false,
         {"assetfiledownloadresult: AssetFileDownloadResult::deserialize: response object field "
          "\"filepath\" was not a string. Value is: null\n"}},
    });
}

TEST(AssetFileRecords, DownloadUpdateByteCounts) {
    // Ends in a comma, so a count has to follow it in each row.
    const std::string ids = R"("asset_file_id": "1", "asset_id": "2", )";
    RunModelCases<AssetFileDownloadUpdate>({
        {"ok",
         "{" + ids + R"("bytes_total": 4294967295, "bytes_transferred": -1, "completed": false})",
         true,
         {},
         [](const AssetFileDownloadUpdate& u) {
             EXPECT_EQ(u.asset_file_id_, 1u);
             EXPECT_EQ(u.asset_id_, 2u);
             // The two counts have different ranges. bytes_total is unsigned 32-bit, up to
             // 4294967295; bytes_transferred is signed, so -1 is accepted and 2147483648 is
             // already too large.
             EXPECT_EQ(u.bytes_total_, 4294967295u);
             EXPECT_EQ(u.bytes_transferred_, -1);
             EXPECT_FALSE(u.completed_);
         }},
        {"total negative",
         "{" + ids + R"("bytes_total": -1})",
         false,
         {"assetfiledownloadupdate: AssetFileDownloadUpdate::deserialize: response object field "
          "\"bytes_total\" was not a uint. Value is: -1\n"}},
        {"total past 32 bits",
         "{" + ids + R"("bytes_total": 4294967296})",
         false,
         {"assetfiledownloadupdate: AssetFileDownloadUpdate::deserialize: response object field "
          "\"bytes_total\" was not a uint. Value is: 4294967296\n"}},
        {"transferred past 31 bits",
         "{" + ids + R"("bytes_total": 1, "bytes_transferred": 2147483648})",
         false,
         {"assetfiledownloadupdate: AssetFileDownloadUpdate::deserialize: response object field "
          "\"bytes_transferred\" was not a int. Value is: 2147483648\n"}},
        {"completed missing",
         "{" + ids + R"("bytes_total": 1, "bytes_transferred": 1})",
         false,
         {"assetfiledownloadupdate: AssetFileDownloadUpdate::deserialize: response object had no "
          "field named \"completed\""}},
    });
}

}  // namespace
