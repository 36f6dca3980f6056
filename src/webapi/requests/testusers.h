#pragma once

// The requests that create throw-away test users on the web API. Each carries a fresh random
// password of ten lower-case letters, drawn from the cryptographic generator, in the POST body
// (never in the URL); the reply text is the message's string payload.

#include <memory>
#include <string>
#include <vector>

#include "qvn_Types.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

// Ten letters "a" to "z", each drawn uniformly from the cryptographic generator. Throws
// QVNPlatformException when the generator cannot give bytes.
std::string MakeTestUserPassword();

// POST "client_sdk_test_user", answered by qvnMessage_User_NewTestUser (String).
std::unique_ptr<HttpRequest> MakeCreateTestUserRequest();
// POST "client_sdk_test_user_make_friends" with "count" = "1", answered by
// qvnMessage_User_NewTestUserFriends (String).
std::unique_ptr<HttpRequest> MakeCreateTestUserFriendsRequest();

// Sets the query parameter `name` to the ids in decimal joined by "," (no brackets), in list
// order; an empty list sets nothing.
void AddIdListParam(const char* name, HttpRequest& request, const std::vector<qvnID>& ids);

}  // namespace Platform
}  // namespace QVN
