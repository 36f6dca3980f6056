/*
 * Checks two list-like records: the paged array, tried through UserArray, and the key/value
 * DataStore. Both go through ParseRecord, which calls deserialize and gathers the log lines; the
 * array results are then compared with a table, while the store is queried by index and by key. An
 * array that meets a bad element fails as a whole, whereas the store skips bad entries and still
 * succeeds.
 */
#include "models/pagedarray.h"

#include <gtest/gtest.h>

#include "models/datastore.h"
#include "models/user.h"
#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// The size and both links are compared on failing rows too, so such a row also states what a
// failed parse leaves behind.
struct ArrayCase {
    const char* name;
    const char* json;
    bool ok;
    size_t size;
    const char* next;
    const char* previous;
    std::vector<std::string> lines;
};

TEST(PagedArray, BothShapesLinksAndFailures) {
    const ArrayCase cases[] = {
        {"object with next",
         R"({"data": [{"id": "1", "alias": "a"}, {"id": "2", "alias": "b"},
            {"id": "3", "alias": "c"}], "paging": {"next": "https://n"}})",
         true,
         3,
         "https://n",
         "",
         {}},
        {"both links",
         R"({"data": [], "paging": {"next": "n", "previous": "p"}})",
         true,
         0,
         "n",
         "p",
         {}},
        {"bare array",
         R"([{"id": "1", "alias": "a"}, {"id": "2", "alias": "b"}])",
         true,
         2,
         "",
         "",
         {}},
        {"empty data", R"({"data": []})", true, 0, "", "", {}},
        {"paging a string", R"({"data": [], "paging": "x"})", true, 0, "", "", {}},
        {"paging null", R"({"data": [], "paging": null})", true, 0, "", "", {}},
        {"numeric links",
         R"({"data": [], "paging": {"next": 5, "previous": null}})",
         true,
         0,
         "",
         "",
         {}},
        {"no data", R"({"paging": {"next": "n"}})", false, 0, "", "", {}},
        {"data an object", R"({"data": {}})", false, 0, "", "", {}},
        {"scalar", "7", false, 0, "", "", {}},
        {"second element lacks alias",
         R"({"data": [{"id": "1", "alias": "a"}, {"id": "2"}], "paging": {"next": "n"}})",
         false,
         0,
         "",
         "",
         {"user: User::deserialize: response object had no field named \"alias\""}},
        {"element a string",
         R"(["u"])",
         false,
         0,
         "",
         "",
         {"user: User::deserialize: response value was not an object. Value is: \"u\"\n"}},
        {"element a number",
         R"({"data": [4]})",
         false,
         0,
         "",
         "",
         {"user: User::deserialize: response value was not an object. Value is: 4\n"}},
        {"element an array",
         R"([[]])",
         false,
         0,
         "",
         "",
         {"user: User::deserialize: response value was not an object. Value is: []\n"}},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        UserArray array;
        std::vector<std::string> lines;
        EXPECT_EQ(ParseRecord(c.json, array, &lines), c.ok);
        // Elements read before a bad one are dropped. In "second element lacks alias" the first
        // user is good and paging has a next, yet the size is 0 and both links are empty.
        EXPECT_EQ(array.data_.size(), c.size);
        EXPECT_EQ(array.next_, c.next);
        EXPECT_EQ(array.previous_, c.previous);
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_STREQ(UserArray::TypeName(), "UserArray");
}

TEST(DataStore, ParseOrderAndLookups) {
    DataStore store;
    EXPECT_TRUE(ParseRecord(R"([{"key": "b", "value": "2"}, {"key": "a", "value": "1"},
        {"key": "a", "value": "dup"}, {"key": "c", "value": 5}, {"value": "x"}, "s",
        {"key": "B", "value": "up"}, {"key": "ab", "value": "3"}, {"key": "d", "value": null}])",
                            store));
    // Nine entries go in and four keys remain: b, a, B and ab. The second a is a duplicate, c and
    // d have values that are not strings, one entry has no key and "s" is not an object.
    EXPECT_EQ(store.GetNumKeys(), 4u);
    // Keys come back in byte order, not reply order: B (0x42) precedes a (0x61), and a precedes
    // the longer ab.
    EXPECT_STREQ(store.GetKey(0), "B");
    EXPECT_STREQ(store.GetKey(1), "a");
    EXPECT_STREQ(store.GetKey(2), "ab");
    EXPECT_STREQ(store.GetKey(3), "b");
    // Valid indexes run from 0 to 3; one past the end and a negative one both give null.
    EXPECT_EQ(store.GetKey(4), nullptr);
    EXPECT_EQ(store.GetKey(-1), nullptr);
    EXPECT_STREQ(store.GetValue("a"), "1");  // the first occurrence wins
    EXPECT_STREQ(store.GetValue("b"), "2");
    // c was skipped for its numeric value, and A misses because lookups are case-sensitive.
    EXPECT_EQ(store.GetValue("c"), nullptr);
    EXPECT_EQ(store.GetValue("A"), nullptr);
    EXPECT_TRUE(store.Contains("ab"));
    EXPECT_FALSE(store.Contains("d"));
    EXPECT_FALSE(store.Contains(nullptr));
    EXPECT_EQ(store.GetValue(nullptr), nullptr);

    DataStore empty;
    EXPECT_TRUE(ParseRecord("[]", empty));
    EXPECT_EQ(empty.GetNumKeys(), 0u);
    EXPECT_EQ(empty.GetKey(0), nullptr);
    EXPECT_FALSE(empty.Contains("a"));

    DataStore notArray;
    std::vector<std::string> lines;
    // The root must be an array. A lone key/value object fails without a line, so the caller
    // learns of it only from the result.
    EXPECT_FALSE(ParseRecord(R"({"key": "a", "value": "1"})", notArray, &lines));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
