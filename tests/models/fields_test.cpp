/*
 * Tests RecordParser, which reads typed fields out of a JSON object and logs why a field is
 * refused. ReadKind maps a name to one reader, so the table kKindCases can run many values through
 * the readers in a single loop. The tests after it cover what a table of single values cannot
 * show: optional and required keys, the stop at the first failure, flags for nested values, inner
 * objects and masked secrets. In each of them a LogCapture is created before the parser, so that
 * lines are caught from the start.
 */
#include "models/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/datastore.h"
#include "models/user.h"
#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// Reads the required key "v" with the reader named `kind` and gives the stored value as text.
std::string ReadKind(const std::string& kind, RecordParser& p) {
    // The branches ignore what the reader returns; the caller asks p.ok() instead. After a failure
    // the returned text is not compared with anything.
    if (kind == "string") {
        std::string v;
        p.String("v", v, kRequired);
        return v;
    }
    if (kind == "int") {
        int32_t v = 0;
        p.Int("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "uint") {
        uint32_t v = 0;
        p.UInt("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "int64") {
        int64_t v = 0;
        p.Int64("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "uint64") {
        uint64_t v = 0;
        p.UInt64("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "double") {
        double v = 0;
        p.Double("v", v, kRequired);
        // std::to_string prints six decimals, which is why the table expects 3.000000 for 3.
        return std::to_string(v);
    }
    if (kind == "bool") {
        bool v = false;
        p.Bool("v", v, kRequired);
        return v ? "true" : "false";
    }
    if (kind == "id") {
        qvnID v = 0;
        p.Id("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "enum") {
        // Starts at Offline, not at the unknown value, so an unlisted name must overwrite it to
        // give the expected 0.
        qvnUserPresenceStatus v = qvnUserPresenceStatus_Offline;
        p.Enum("v", v, kRequired);
        return std::to_string(static_cast<int>(v));
    }
    if (kind == "ulong") {
        uint64_t v = 0;
        p.UInt64Text("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "long") {
        int64_t v = 0;
        p.Int64Text("v", v, kRequired);
        return std::to_string(v);
    }
    if (kind == "idlist") {
        // The 99 must be gone afterwards: the row for an empty array expects an empty text, which
        // shows that the reader clears the list first.
        std::vector<qvnID> v{99};
        p.IdList("v", v, kRequired);
        std::string out;
        for (qvnID id : v) out += std::to_string(id) + ",";
        return out;
    }
    if (kind == "base64") {
        std::string v;
        p.Base64("v", v, kRequired);
        return v;
    }
    if (kind == "store") {
        DataStore v;
        p.Store("v", v, kRequired);
        return std::to_string(v.GetNumKeys());
    }
    if (kind == "record") {
        User v;
        p.Record("v", v, kRequired);
        return std::to_string(v.id_);
    }
    if (kind == "paged") {
        UserArray v;
        p.Paged("v", v, kRequired);
        return std::to_string(v.data_.size());
    }
    // Reports a kind without a branch as a test failure; the empty text alone could pass for a
    // real result.
    ADD_FAILURE() << "no reader " << kind;
    return "";
}

// The kind has to be one of the names ReadKind knows, and value is inserted into the JSON
// unchanged, so a string value carries its own escaped quotation marks.
struct KindCase {
    const char* kind;
    const char* value;  // JSON text of key "v"
    bool ok;
    const char* result;  // stored value (as ReadKind renders it) on success, or the part of the
                         // log line after the key on failure; "" for a failure without a line
};

// Common start of the lines about key v. The secrets test cuts off the last four characters, which
// are two quotation marks, the v and the blank, to put another key in their place.
const std::string kPrefix = "probe: Probe::deserialize: response object field \"v\" ";

// Rows sit on both sides of a limit: 2147483647 passes as int and 2147483648 fails. A whole number
// may be written as a double, so 7e0 is 7 and -0.0 is 0. An integer beyond 64 bits is held as a
// double, so 18446744073709551616 is logged as 1.8446744073709552e+19. Read as a double,
// 18446744073709551615 rounds up to 18446744073709551616. Text with an embedded zero character is
// not cut there, so 12 followed by one is no ID.
const KindCase kKindCases[] = {
    // int: an integral number in the signed 32-bit range.
    {"int", "7", true, "7"},
    {"int", "7.0", true, "7"},
    {"int", "7e0", true, "7"},
    {"int", "-2147483648", true, "-2147483648"},
    {"int", "2147483647", true, "2147483647"},
    {"int", "2147483647.0", true, "2147483647"},
    {"int", "2147483648", false, "was not a int. Value is: 2147483648\n"},
    {"int", "-2147483649", false, "was not a int. Value is: -2147483649\n"},
    {"int", "7.5", false, "was not a int. Value is: 7.5\n"},
    {"int", "true", false, "was not a int. Value is: true\n"},
    {"int", "\"7\"", false, "was not a int. Value is: \"7\"\n"},
    {"int", "null", false, "was not a int. Value is: null\n"},
    // uint: an integral number in 0 .. 2^32-1.
    {"uint", "8.0", true, "8"},
    {"uint", "0", true, "0"},
    {"uint", "-0.0", true, "0"},
    {"uint", "4294967295", true, "4294967295"},
    {"uint", "4294967295.0", true, "4294967295"},
    {"uint", "-1", false, "was not a uint. Value is: -1\n"},
    {"uint", "4294967296", false, "was not a uint. Value is: 4294967296\n"},
    {"uint", "4294967296.0", false, "was not a uint. Value is: 4294967296.0\n"},
    {"uint", "1.5", false, "was not a uint. Value is: 1.5\n"},
    {"uint", "18446744073709551615", false, "was not a uint. Value is: 18446744073709551615\n"},
    {"uint", "\"8\"", false, "was not a uint. Value is: \"8\"\n"},
    {"uint", "false", false, "was not a uint. Value is: false\n"},
    // int64: an integral number in the signed 64-bit range.
    {"int64", "-9223372036854775808", true, "-9223372036854775808"},
    {"int64", "9223372036854775807", true, "9223372036854775807"},
    {"int64", "-9.223372036854775808e18", true, "-9223372036854775808"},
    {"int64", "4294967296", true, "4294967296"},
    {"int64", "9223372036854775808", false, "was not a int64. Value is: 9223372036854775808\n"},
    {"int64", "9.223372036854775808e18", false,
     "was not a int64. Value is: 9.2233720368547758e+18\n"},
    {"int64", "0.5", false, "was not a int64. Value is: 0.5\n"},
    // uint64: an integral number in 0 .. 2^64-1.
    {"uint64", "18446744073709551615", true, "18446744073709551615"},
    {"uint64", "4294967296", true, "4294967296"},
    {"uint64", "1e19", true, "10000000000000000000"},
    {"uint64", "0", true, "0"},
    {"uint64", "18446744073709551616", false,
     "was not a uint64. Value is: 1.8446744073709552e+19\n"},
    {"uint64", "-1", false, "was not a uint64. Value is: -1\n"},
    {"uint64", "1.5", false, "was not a uint64. Value is: 1.5\n"},
    {"uint64", "\"5\"", false, "was not a uint64. Value is: \"5\"\n"},
    // double: any number, nothing else.
    {"double", "3", true, "3.000000"},
    {"double", "-2.5", true, "-2.500000"},
    {"double", "18446744073709551615", true, "18446744073709551616.000000"},
    {"double", "\"3\"", false, "was not a double. Value is: \"3\"\n"},
    {"double", "true", false, "was not a double. Value is: true\n"},
    // bool: true or false only.
    {"bool", "true", true, "true"},
    {"bool", "false", true, "false"},
    {"bool", "0", false, "was not a bool. Value is: 0\n"},
    {"bool", "1", false, "was not a bool. Value is: 1\n"},
    {"bool", "\"true\"", false, "was not a bool. Value is: \"true\"\n"},
    // string
    {"string", "\"\"", true, ""},
    {"string", "\"x\\u00e9\"", true, "x\xc3\xa9"},
    {"string", "null", false, "was not a string. Value is: null\n"},
    {"string", "5", false, "was not a string. Value is: 5\n"},
    {"string", "{}", false, "was not a string. Value is: {}\n"},
    // ID: a string holding a decimal unsigned 64-bit number.
    {"id", "\"123\"", true, "123"},
    {"id", "\"18446744073709551615\"", true, "18446744073709551615"},
    {"id", "\"0x10\"", false, "is not a valid ID. Value is: \"0x10\"\n"},
    {"id", "\"-5\"", false, "is not a valid ID. Value is: \"-5\"\n"},
    {"id", "\"12 \"", false, "is not a valid ID. Value is: \"12 \"\n"},
    {"id", "\"\"", false, "is not a valid ID. Value is: \"\"\n"},
    {"id", "\"18446744073709551616\"", false,
     "is not a valid ID. Value is: \"18446744073709551616\"\n"},
    {"id", "\"12\\u0000\"", false, "is not a valid ID. Value is: \"12\\u0000\"\n"},
    {"id", "123", false, "was not a string. Value is: 123\n"},
    // enum: unknown names give the unknown value without a line.
    {"enum", "\"ONLINE\"", true, "1"},
    {"enum", "\"online\"", true, "0"},
    {"enum", "\"ONLINE\\u0000x\"", true, "0"},
    {"enum", "1", false, "was not a string. Value is: 1\n"},
    // unsigned and signed 64-bit texts.
    {"ulong", "\"5\"", true, "5"},
    {"ulong", "\"18446744073709551615\"", true, "18446744073709551615"},
    {"ulong", "\"\"", false, "could not be deserialized to ulong. Value is: \"\"\n"},
    {"ulong", "\"5x\"", false, "could not be deserialized to ulong. Value is: \"5x\"\n"},
    {"ulong", "\"-1\"", false, "could not be deserialized to ulong. Value is: \"-1\"\n"},
    {"ulong", "5", false, "was not a string. Value is: 5\n"},
    {"long", "\"-5\"", true, "-5"},
    {"long", "\"9223372036854775808\"", false,
     "could not be deserialized to long. Value is: \"9223372036854775808\"\n"},
    {"long", "\"x\"", false, "could not be deserialized to long. Value is: \"x\"\n"},
    // ID list: emptied, then filled until the first bad element.
    {"idlist", "[]", true, ""},
    {"idlist", "[\"1\", \"2\"]", true, "1,2,"},
    {"idlist", "[\"1\", \"x\", \"3\"]", false, "contains an invalid ID: \"x\"\n"},
    {"idlist", "[\"1\", 3]", false, "contains an invalid ID: 3\n"},
    {"idlist", "\"1\"", false, "was not a array. Value is: \"1\"\n"},
    // Base64 bytes: a decoding error fails without a line.
    {"base64", "\"aGk=\"", true, "hi"},
    {"base64", "\"aGk\"", false, ""},
    {"base64", "5", false, "was not a string. Value is: 5\n"},
    // data store, record and paged array
    {"store", "[{\"key\": \"a\", \"value\": \"1\"}]", true, "1"},
    {"store", "{}", false, "was not a array. Value is: {}\n"},
    {"record", "{\"id\": \"4\", \"alias\": \"a\"}", true, "4"},
    {"record", "[]", false, "was not a object. Value is: []\n"},
    {"paged", "[]", true, "0"},
    {"paged", "{\"data\": [{\"id\": \"4\", \"alias\": \"a\"}]}", true, "1"},
    {"paged", "{\"paging\": {}}", false, ""},
    {"paged", "\"x\"", false, "was not a object. Value is: \"x\"\n"},
};

TEST(FieldKinds, AcceptAndRejectByKind) {
    for (const KindCase& c : kKindCases) {
        std::string json = std::string("{\"v\": ") + c.value + "}";
        // Puts the kind and the value into a failure message; the line number alone would not tell
        // which row failed.
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        Json::Value value;
        ASSERT_TRUE(ParseJson(json, value));
        // Created before the parser and anew in each round, so it holds the lines of this row
        // alone.
        LogCapture capture;
        RecordParser p("Probe", value);
        std::string stored = ReadKind(c.kind, p);
        EXPECT_EQ(p.ok(), c.ok);
        // The outcome is tested first because an empty result has two meanings: the string row
        // with an empty text expects that text, while the unpadded aGk expects a failure without a
        // line.
        if (c.ok) {
            EXPECT_EQ(stored, c.result);
            EXPECT_TRUE(capture.Texts().empty());
        } else if (*c.result == '\0') {
            EXPECT_TRUE(capture.Texts().empty());
        } else {
            EXPECT_EQ(capture.Texts(), std::vector<std::string>{kPrefix + c.result});
        }
    }
}

// An ID list keeps the IDs read before the bad element.
TEST(FieldKinds, IdListKeepsIdsBeforeTheBadElement) {
    Json::Value value;
    ASSERT_TRUE(ParseJson(R"({"v": ["1", "x", "3"]})", value));
    LogCapture capture;
    RecordParser p("Probe", value);
    // The old 7 and 8 must vanish, the 1 stays, and the 3 after the bad element is not stored.
    std::vector<qvnID> ids{7, 8};
    EXPECT_FALSE(p.IdList("v", ids, kRequired));
    EXPECT_EQ(ids, std::vector<qvnID>{1});
}

TEST(FieldPresence, RequiredOptionalAndFirstFailure) {
    Json::Value value;
    // Has a null, a number, a string and a key that no reader asks for. The blocks below share
    // this value, each with a parser and a capture of its own, because a failed parser stays
    // failed.
    ASSERT_TRUE(ParseJson(R"({"a": null, "b": 5, "c": "x", "extra": [1]})", value));
    {
        // Optional absent or null keeps the default; unknown keys are ignored.
        LogCapture capture;
        RecordParser p("Probe", value);
        std::string a = "keep", missing = "keep";
        int32_t b = 0;
        p.String("a", a, kOptional);
        p.String("missing", missing, kOptional);
        p.Int("b", b, kOptional);
        EXPECT_TRUE(p.ok());
        EXPECT_EQ(a, "keep");
        EXPECT_EQ(missing, "keep");
        EXPECT_EQ(b, 5);
        EXPECT_TRUE(capture.Texts().empty());
    }
    {
        // Required null is type-tested; the first failure stops every later reader.
        LogCapture capture;
        RecordParser p("Probe", value);
        std::string a, c;
        int32_t b = 0;
        // This failure is the only one logged. The three calls after it return false as well, even
        // for b and c, whose values are good, and the missing nope gets no line. Both b and c keep
        // their start values.
        EXPECT_FALSE(p.String("a", a, kRequired));
        EXPECT_FALSE(p.Int("b", b, kRequired));
        EXPECT_FALSE(p.String("c", c, kRequired));
        EXPECT_FALSE(p.String("nope", c, kRequired));
        EXPECT_EQ(b, 0);
        EXPECT_EQ(c, "");
        EXPECT_EQ(capture.Texts(),
                  std::vector<std::string>{
                      "probe: Probe::deserialize: response object field \"a\" was not a string. "
                      "Value is: null\n"});
    }
    {
        LogCapture capture;
        RecordParser p("Probe", value);
        std::string s;
        EXPECT_FALSE(p.String("nope", s, kRequired));
        EXPECT_EQ(capture.Texts(), std::vector<std::string>{"probe: Probe::deserialize: response "
                                                            "object had no field named \"nope\""});
    }
}

// The class name is put in lower case for the first word of the line and kept as given after it,
// so MultiWordName appears as multiwordname and then as MultiWordName. The refused root follows as
// styled text, which also supplies the closing line break. The read of x fails too but adds no
// second line.
TEST(FieldPresence, NotAnObjectLogsOnceAndStopsTheReaders) {
    for (const char* text : {"[1, 2]", "\"s\"", "3", "null", "true"}) {
        Json::Value value;
        ASSERT_TRUE(ParseJson(text, value));
        LogCapture capture;
        RecordParser p("MultiWordName", value);
        std::string s;
        EXPECT_FALSE(p.String("x", s, kRequired));
        EXPECT_EQ(capture.Texts(),
                  std::vector<std::string>{"multiwordname: MultiWordName::deserialize: response "
                                           "value was not an object. Value is: " +
                                           StyledJson(value)});
    }
}

// The overload with a flag lets a caller tell an absent nested record from a default one. The flag
// follows success, not presence: n is null and ok is complete, so only hasOk is set, and bad lacks
// alias, so hasBad stays false although its id was stored.
TEST(FieldPresence, FlaggedNestedValuesSetTheFlagOnlyAfterSuccess) {
    Json::Value value;
    ASSERT_TRUE(
        ParseJson(R"({"ok": {"id": "1", "alias": "a"}, "bad": {"id": "1"}, "n": null})", value));
    LogCapture capture;
    RecordParser p("Probe", value);
    bool hasNull = false, hasOk = false, hasBad = false;
    User n, ok, bad;
    p.Record("n", hasNull, n, kOptional);
    p.Record("ok", hasOk, ok, kOptional);
    EXPECT_TRUE(p.ok());
    EXPECT_FALSE(hasNull);
    EXPECT_TRUE(hasOk);
    // Has to come after the other two reads, because its failure would stop them.
    EXPECT_FALSE(p.Record("bad", hasBad, bad, kOptional));
    EXPECT_FALSE(hasBad);
    EXPECT_EQ(bad.id_, 1u);  // stored before the failure
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"user: User::deserialize: response object "
                                                        "had no field named \"alias\""});
}

// Inner hands the callback a parser for the nested object that reports under the outer class name,
// so a bad sku is logged as a field of Purchaseish. A failure inside also fails the outer parser.
TEST(FieldPresence, InnerObjectUsesTheShortLineAndTheRecordsOwnTexts) {
    Json::Value value;
    ASSERT_TRUE(ParseJson(R"({"item": {"sku": 5}, "str": "x"})", value));
    {
        LogCapture capture;
        RecordParser p("Purchaseish", value);
        std::string sku;
        p.Inner("item", kRequired,
                [&](RecordParser& inner) { inner.String("sku", sku, kRequired); });
        EXPECT_FALSE(p.ok());
        EXPECT_EQ(capture.Texts(),
                  std::vector<std::string>{"purchaseish: Purchaseish::deserialize: response object "
                                           "field \"sku\" was not a string. Value is: 5\n"});
    }
    {
        LogCapture capture;
        RecordParser p("Purchaseish", value);
        // A string is no object, so the callback must not run, and its ADD_FAILURE fires if it
        // does. The line has its own wording: it says object field, where a refused Record says
        // response object field.
        p.Inner("str", kRequired, [](RecordParser&) { ADD_FAILURE(); });
        EXPECT_FALSE(p.ok());
        EXPECT_EQ(capture.Texts(),
                  std::vector<std::string>{"purchaseish: Purchaseish::deserialize: object field "
                                           "\"str\" was not an object. Value is: \"x\"\n"});
    }
}

// Secret-bearing values never reach a log line in the clear.
TEST(FieldSecrets, SecretValuesAreMaskedInLogLines) {
    // The case of a name does not matter, as Token shows, and key by itself is not taken for a
    // secret.
    EXPECT_TRUE(IsSecretKey("access_token"));
    EXPECT_TRUE(IsSecretKey("Token"));
    EXPECT_TRUE(IsSecretKey("client_secret"));
    EXPECT_TRUE(IsSecretKey("password"));
    EXPECT_TRUE(IsSecretKey("nonce"));
    EXPECT_FALSE(IsSecretKey("alias"));
    EXPECT_FALSE(IsSecretKey("key"));

    Json::Value value;
    ASSERT_TRUE(ParseJson(R"({"token": {"t": "hunter2"}, "list": [{"access_token": "abc",
        "n": 1}], "password": null})",
                          value));
    {
        LogCapture capture;
        RecordParser p("Probe", value);
        std::string s;
        p.String("token", s, kOptional);
        ASSERT_EQ(capture.Texts().size(), 1u);
        // The prefix is cut before its quoted v and goes on with the key token. The whole object
        // is replaced by one masked string, so its inner key t does not show up either.
        EXPECT_EQ(capture.Texts()[0], kPrefix.substr(0, kPrefix.size() - 4) +
                                          "\"token\" was not a string. Value is: \"***\"\n");
    }
    {
        LogCapture capture;
        RecordParser p("Probe", value);
        std::string s;
        p.String("list", s, kRequired);
        ASSERT_EQ(capture.Texts().size(), 1u);
        // The key list is an ordinary one, so masking has to go down into the value: the
        // access_token in the element is hidden while its neighbour n stays readable. The styled
        // output puts blanks around the colon.
        EXPECT_EQ(capture.Texts()[0].find("abc"), std::string::npos);
        EXPECT_NE(capture.Texts()[0].find("\"access_token\" : \"***\""), std::string::npos);
        EXPECT_NE(capture.Texts()[0].find("\"n\" : 1"), std::string::npos);
    }
    // A null secret stays visible as null; so do values of ordinary keys.
    EXPECT_EQ(StyledForLog(value["password"], "password"), "null\n");
    EXPECT_EQ(StyledForLog(Json::Value("abc"), "alias"), "\"abc\"\n");
}

}  // namespace
