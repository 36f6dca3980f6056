/*
 * Builds the POST requests that create test users, and writes id lists as parameters. Both
 * creation builders go through one helper, which draws a new password for each request and adds it
 * as a text part, apart from the parameters. A failure of the random generator leaves them as an
 * exception, so no request is returned without a password.
 */
#include "webapi/requests/testusers.h"

#include <openssl/rand.h>

#include "base/error.h"
#include "base/helpers.h"
#include "qvn_MessageType.h"

namespace QVN {
namespace Platform {

namespace {

constexpr size_t kPasswordLength = 10;
// The largest multiple of 26 a byte holds: bytes at or above it are drawn again, so that every
// letter is equally likely.
constexpr unsigned kUnbiasedLimit = 26 * (256 / 26);

std::unique_ptr<HttpRequest> MakeTestUserPost(const char* path, qvnMessageType type) {
    auto request = std::make_unique<HttpRequest>(kHttpPost, path, type);
    request->AddTextPart("password", MakeTestUserPassword());
    return request;
}

}  // namespace

std::string MakeTestUserPassword() {
    std::string password;
    unsigned char bytes[32];
    while (password.size() < kPasswordLength) {
        if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
            throw QVNPlatformException("No random bytes for a test-user password");
        }
        for (unsigned char byte : bytes) {
            // Byte 233 gives 233 % 26 = 25, so "z", while 234 is skipped. The size test stops a
            // block of 32 bytes from adding more than ten letters; the outer loop draws another
            // block if too many were skipped.
            if (byte >= kUnbiasedLimit || password.size() == kPasswordLength) continue;
            password.push_back(static_cast<char>('a' + byte % 26));
        }
    }
    return password;
}

std::unique_ptr<HttpRequest> MakeCreateTestUserRequest() {
    return MakeTestUserPost("client_sdk_test_user", qvnMessage_User_NewTestUser);
}

std::unique_ptr<HttpRequest> MakeCreateTestUserFriendsRequest() {
    auto request =
        MakeTestUserPost("client_sdk_test_user_make_friends", qvnMessage_User_NewTestUserFriends);
    request->params_["count"] = "1";
    return request;
}

void AddIdListParam(const char* name, HttpRequest& request, const std::vector<qvnID>& ids) {
    if (ids.empty()) return;
    std::string text;
    for (qvnID id : ids) {
        // The comma goes before each id but the first, so 3 and 8 give "3,8".
        if (!text.empty()) text += ",";
        text += ToString(static_cast<uint64_t>(id));
    }
    request.params_[name] = text;
}

}  // namespace Platform
}  // namespace QVN
