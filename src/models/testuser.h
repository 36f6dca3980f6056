#pragma once

#include <json/json.h>

#include <string>

#include "models/pagedarray.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// A test user's access to one application.
struct TestUserAppAccess {
    std::string access_token_;
    qvnID app_id_ = 0;
    qvnID user_id_ = 0;

    static const char* TypeName() { return "TestUserAppAccess"; }
    bool deserialize(const Json::Value& value);
};

using TestUserAppAccessArray = PagedArray<TestUserAppAccess>;

// A throw-away user created for integration tests, with the friend created beside it. Each
// access list has a flag saying whether the reply carried it.
struct TestUser {
    std::string access_token_;
    bool has_app_access_array_ = false;
    TestUserAppAccessArray app_access_array_;
    bool has_zv_app_access_array_ = false;
    TestUserAppAccessArray zv_app_access_array_;
    std::string friend_access_token_;
    bool has_friend_app_access_array_ = false;
    TestUserAppAccessArray friend_app_access_array_;
    std::string user_alias_;
    qvnID user_zvid_ = 0;
    qvnID user_id_ = 0;

    static const char* TypeName() { return "TestUser"; }
    bool deserialize(const Json::Value& value);
};

}  // namespace Platform
}  // namespace QVN
