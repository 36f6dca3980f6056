#pragma once

#include <json/json.h>

#include <string>

#include "models/pagedarray.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// A platform user with presence.
struct User {
    qvnID id_ = 0;
    std::string profile_url_;
    std::string token_;  // invite token
    std::string alias_;
    std::string presence_;
    std::string presence_deeplink_message_;
    std::string presence_destination_api_name_;
    qvnUserPresenceStatus presence_status_ = qvnUserPresenceStatus_Unknown;
    std::string profile_url_small_;

    static const char* TypeName() { return "User"; }
    bool deserialize(const Json::Value& value);
};

// A nonce that proves the user's identity to a third party.
struct UserProof {
    std::string nonce_;

    static const char* TypeName() { return "UserProof"; }
    bool deserialize(const Json::Value& value);
};

// The user's ID within the developer's organisation.
struct OrgScopedID {
    qvnID org_scoped_id_ = 0;

    static const char* TypeName() { return "OrgScopedID"; }
    bool deserialize(const Json::Value& value);
};

// An account of an outside service linked to the user. `user_id_` is that service's own
// identifier, kept as text.
struct LinkedAccount {
    std::string access_token_;
    qvnServiceProvider service_provider_ = qvnServiceProvider_Unknown;
    std::string user_id_;

    static const char* TypeName() { return "LinkedAccount"; }
    bool deserialize(const Json::Value& value);
};

// An account of the user on one of the platform's account systems.
struct SdkAccount {
    qvnSdkAccountType account_type_ = qvnSdkAccountType_Unknown;
    qvnID user_id_ = 0;

    static const char* TypeName() { return "SdkAccount"; }
    bool deserialize(const Json::Value& value);
};

using UserArray = PagedArray<User>;
using LinkedAccountArray = PagedArray<LinkedAccount>;
using SdkAccountArray = PagedArray<SdkAccount>;

// Messages carrying these records have a text rendering for script hosts.

}  // namespace Platform
}  // namespace QVN
