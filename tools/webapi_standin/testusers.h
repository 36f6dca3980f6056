#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "social.h"
#include "webapi.h"

namespace WebApiStandin {

// Throw-away test users, as the web API makes them for integration tests:
//   POST client_sdk_test_user                  body "password"        -> the test user
//   POST client_sdk_test_user_make_friends     body "password", "count" -> the test user and
//                                                                        its friend's token
//   POST client_sdk_test_user_create_device_manifest  "device_id", "app_ids" -> {"success"}
// The two creations need one of the test applications' tokens (Settings::testAppTokens) and a
// password of ten lower-case letters in the body; one in the query string is refused. A test
// user is {"access_token", "user_alias", "user_id", "user_zvid"} plus "friend_access_token"
// for the friend made with it.
//
// Each test user signs in with its own token and lives in a world of its own (a Social, with
// the friend made with it among its friends), so that several test users in one process each
// see themselves in "me" and their own rooms. A room invitation one test user sends to another
// is delivered to the invited user (Invitations).
//
// Not thread-safe: WebApi serializes the calls.
class TestUsers {
public:
    TestUsers(std::set<std::string> appTokens, uint64_t applicationId, size_t pageSize);
    ~TestUsers();

    bool IsAppToken(const std::string& token) const { return appTokens_.count(token) != 0; }
    bool Knows(uint64_t userId) const { return users_.count(userId) != 0; }
    // The id of the test user holding `token`; 0 for none.
    uint64_t UserOf(const std::string& token) const;

    // The creation calls (`path` after the versioned root); false for any other path.
    bool HandleAdmin(const Call& call, const std::string& path, Reply* reply);

    // A call of the test user `userId` below the versioned root, answered in its world; false
    // when the path is none of its world's. A room invitation to another test user is appended
    // to `invitations` as (invited user id, notification extra data).
    bool HandleUser(uint64_t userId, const Call& call, const std::string& version,
                    const std::string& path, Reply* reply,
                    std::vector<std::pair<uint64_t, std::string>>* invitations);

    // "me" of the test user (any field list).
    Reply Me(uint64_t userId, const Call& call);

    size_t Count() const { return users_.size(); }

private:
    struct User {
        uint64_t id = 0;
        std::string alias;
        std::string token;
        std::unique_ptr<Social> world;
    };

    User& Create();
    Reply Creation(const Call& call, bool withFriend);

    std::set<std::string> appTokens_;
    uint64_t applicationId_;
    size_t pageSize_;
    uint64_t nextId_;
    uint64_t nextNotificationId_ = 1;
    std::map<uint64_t, User> users_;
    std::map<std::string, uint64_t> byToken_;
};

}  // namespace WebApiStandin
