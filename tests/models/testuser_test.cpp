/*
 * Checks how a test user and its per-app access entries are read from JSON, including three
 * optional arrays that come either as a bare list or as an object with data and paging. Rows state
 * the JSON, the expected result and log lines, and sometimes a check that also runs on rejected
 * input to show what the record then holds. Rows with a token of the wrong type expect its value
 * to be printed as "***", so the token text must not show up in the expected line.
 */
#include "models/testuser.h"

#include <gtest/gtest.h>

#include "tests/models/modelcases.h"

using namespace QVN::Platform;

namespace {

// The closing keys shared by many rows, with neither a leading comma nor braces; TestUserJson
// supplies the rest.
const char kTail[] = R"("user_alias": "tester", "user_zvid": "77", "user_id": "78")";

// Puts `arrays` between the access token and kTail. A non-empty argument must end with a comma, or
// the joined text is not valid JSON; an empty one works because the comma after "tok" already
// leads into kTail.
std::string TestUserJson(const std::string& arrays) {
    return R"({"access_token": "tok", )" + arrays + kTail + "}";
}

TEST(TestUserRecords, TestUserAppAccess) {
    // Parsing stops at the first fault: the masked row also lacks app_id and user_id, and the bad
    // app id row lacks user_id, yet each expects one line.
    RunModelCases<TestUserAppAccess>({
        {"ok",
         R"({"access_token": "a", "app_id": "1", "user_id": "2"})",
         true,
         {},
         [](const TestUserAppAccess& a) {
             EXPECT_EQ(a.access_token_, "a");
             // IDs travel as JSON strings and are stored as numbers: "1" becomes 1.
             EXPECT_EQ(a.app_id_, 1u);
             EXPECT_EQ(a.user_id_, 2u);
         }},
        {"token of the wrong type is masked",
         R"({"access_token": 12345})",
         false,
         {"testuserappaccess: TestUserAppAccess::deserialize: response object field "
          "\"access_token\" was not a string. Value is: \"***\"\n"}},
        {"bad app id",
         R"({"access_token": "a", "app_id": "x"})",
         false,
         {"testuserappaccess: TestUserAppAccess::deserialize: response object field \"app_id\" is "
          "not a valid ID. Value is: \"x\"\n"}},
    });
}

TEST(TestUserRecords, TestUser) {
    const std::string two = R"([{"access_token": "a1", "app_id": "1", "user_id": "2"},
                                {"access_token": "a2", "app_id": "3", "user_id": "4"}])";
    // The row with a wrong friend_access_token also lacks user_alias, user_zvid and user_id, but
    // only the token is reported, so that optional key is checked before them. Masking also
    // reaches a token nested in a root array.
    RunModelCases<TestUser>({
        {"required keys only",
         TestUserJson(""),
         true,
         {},
         [](const TestUser& u) {
             EXPECT_EQ(u.access_token_, "tok");
             // An absent array is no error; its flag stays false.
             EXPECT_FALSE(u.has_app_access_array_);
             EXPECT_FALSE(u.has_zv_app_access_array_);
             EXPECT_FALSE(u.has_friend_app_access_array_);
             EXPECT_EQ(u.friend_access_token_, "");
             EXPECT_EQ(u.user_alias_, "tester");
             EXPECT_EQ(u.user_zvid_, 77u);
             EXPECT_EQ(u.user_id_, 78u);
         }},
        {"every array, both shapes",
         TestUserJson(R"("app_access_array": )" + two + R"(,
                         "zv_app_access_array": {"data": [], "paging": {"next": "n"}},
                         "friend_access_token": "ft",
                         "friend_app_access_array": null, )"),
         true,
         {},
         [](const TestUser& u) {
             ASSERT_TRUE(u.has_app_access_array_);
             // Stops this check before element 1 is indexed if the size is wrong.
             ASSERT_EQ(u.app_access_array_.data_.size(), 2u);
             EXPECT_EQ(u.app_access_array_.data_[1].app_id_, 3u);
             // A bare list carries no paging, so next_ stays empty.
             EXPECT_EQ(u.app_access_array_.next_, "");
             // The flag records that the array was given, not that it has elements: "data": []
             // still sets it.
             ASSERT_TRUE(u.has_zv_app_access_array_);
             EXPECT_TRUE(u.zv_app_access_array_.data_.empty());
             EXPECT_EQ(u.zv_app_access_array_.next_, "n");
             EXPECT_EQ(u.friend_access_token_, "ft");
             // A null array counts as absent.
             EXPECT_FALSE(u.has_friend_app_access_array_);
         }},
        {"friend array a string",
         TestUserJson(R"("friend_app_access_array": "x", )"),
         false,
         {"testuser: TestUser::deserialize: response object field \"friend_app_access_array\" was "
          "not a object. Value is: \"x\"\n"},
         [](const TestUser& u) { EXPECT_FALSE(u.has_friend_app_access_array_); }},
        {"element lacks user id",
         TestUserJson(R"("app_access_array": [{"access_token": "a", "app_id": "1"}], )"),
         false,
         {"testuserappaccess: TestUserAppAccess::deserialize: response object had no field named "
          "\"user_id\""},
         [](const TestUser& u) {
             // One bad element rejects the whole array, leaving flag and data as if it had not
             // been sent. The log line comes from the element's own type.
             EXPECT_FALSE(u.has_app_access_array_);
             EXPECT_TRUE(u.app_access_array_.data_.empty());
         }},
        {"array object without data", TestUserJson(R"("zv_app_access_array": {}, )"), false, {}},
        {"numeric zvid",
         R"({"access_token": "t", "user_alias": "a", "user_zvid": 77, "user_id": "78"})",
         false,
         {"testuser: TestUser::deserialize: response object field \"user_zvid\" was not a string. "
          "Value is: 77\n"}},
        {"bad user id",
         R"({"access_token": "t", "user_alias": "a", "user_zvid": "77", "user_id": ""})",
         false,
         {"testuser: TestUser::deserialize: response object field \"user_id\" is not a valid ID. "
          "Value is: \"\"\n"}},
        {"friend token of the wrong type is masked",
         R"({"access_token": "t", "friend_access_token": ["secret-value"]})",
         false,
         {"testuser: TestUser::deserialize: response object field \"friend_access_token\" was not "
          "a string. Value is: \"***\"\n"}},
        {"tokens inside a wrong root are masked",
         R"([{"access_token": "secret-value"}])",
         false,
         {"testuser: TestUser::deserialize: response value was not an object. Value is: [\n"
          "\t{\n"
          "\t\t\"access_token\" : \"***\"\n"
          "\t}\n"
          "]\n"}},
        {"access token missing",
         R"({"user_alias": "a"})",
         false,
         {"testuser: TestUser::deserialize: response object had no field named \"access_token\""}},
    });
}

}  // namespace
