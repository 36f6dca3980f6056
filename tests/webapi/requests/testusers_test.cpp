// The test-user creation requests: a fresh ten-letter password from the cryptographic
// generator in the body (never the query string), and the id-list parameters.

#include "webapi/requests/testusers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qvn_MessageType.h"

using namespace QVN::Platform;

namespace {

// A missing part gives an empty string, which then fails the ten-letter check. A part of another
// type is recorded as a failure, but its value is still returned.
std::string PasswordOf(const HttpRequest& request) {
    auto part = request.parts_.find("password");
    if (part == request.parts_.end()) return std::string();
    EXPECT_EQ(part->second.type, PostParamType::Text);
    return part->second.value;
}

bool IsTenLowerCaseLetters(const std::string& text) {
    if (text.size() != 10) return false;
    for (char c : text) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

TEST(TestUserRequests, PasswordTravelsInTheBodyAndIsFreshEachTime) {
    auto single = MakeCreateTestUserRequest();
    auto withFriend = MakeCreateTestUserFriendsRequest();
    EXPECT_EQ(single->method_, kHttpPost);
    EXPECT_EQ(single->path_, "client_sdk_test_user");
    EXPECT_EQ(single->messageType_, qvnMessage_User_NewTestUser);
    EXPECT_TRUE(single->params_.empty()) << "nothing in the URL";
    EXPECT_EQ(withFriend->path_, "client_sdk_test_user_make_friends");
    EXPECT_EQ(withFriend->messageType_, qvnMessage_User_NewTestUserFriends);
    EXPECT_EQ(withFriend->params_, (HttpParams{{"count", "1"}}));
    // Both kinds of request must keep the same rules: the password is the only body part, and no
    // access token is set on the request itself.
    for (const HttpRequest* request : {single.get(), withFriend.get()}) {
        EXPECT_EQ(request->parts_.size(), 1u);
        EXPECT_TRUE(IsTenLowerCaseLetters(PasswordOf(*request))) << PasswordOf(*request);
        EXPECT_TRUE(request->accessToken_.empty()) << "the Context's token";
    }
    // Two requests made within the same second still get different passwords (a time-seeded
    // generator would repeat itself), and every letter turns up.
    std::set<std::string> passwords;
    // 200 passwords of ten letters make 2000 draws. With even odds, a given letter stays out with
    // probability (25/26)^2000, about 1e-34, and two equal passwords among 26^10 are about as
    // unlikely as 1 in 7 billion, so chance won't fail this test.
    std::set<char> letters;
    for (int i = 0; i < 200; ++i) {
        const std::string password = PasswordOf(*MakeCreateTestUserRequest());
        ASSERT_TRUE(IsTenLowerCaseLetters(password)) << password;
        passwords.insert(password);
        letters.insert(password.begin(), password.end());
    }
    EXPECT_EQ(passwords.size(), 200u);
    EXPECT_EQ(letters.size(), 26u);
}

TEST(TestUserRequests, IdListParameter) {
    struct Case {
        std::vector<qvnID> ids;
        const char* expected;  // null: the parameter is absent
    };
    // The last id is 2^64 - 1, so a conversion through a signed or narrower type would show up in
    // the text.
    const Case cases[] = {
        {{}, nullptr},
        {{7}, "7"},
        {{1, 22, 18446744073709551615ULL}, "1,22,18446744073709551615"},
    };
    for (const Case& c : cases) {
        auto request = MakeCreateTestUserRequest();
        AddIdListParam("access_app_ids", *request, c.ids);
        auto it = request->params_.find("access_app_ids");
        // An empty list must leave the parameter out altogether, not send it with an empty value.
        if (c.expected == nullptr) {
            EXPECT_EQ(it, request->params_.end());
        } else {
            // Ends the test here on a missing parameter, since the next line dereferences the
            // iterator.
            ASSERT_NE(it, request->params_.end());
            EXPECT_EQ(it->second, c.expected);
        }
    }
}

}  // namespace
