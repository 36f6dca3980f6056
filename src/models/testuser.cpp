/*
 * Parses a created test user and its per-application access entries. TestUser holds up to three
 * lists of the same entry type, each read through Paged with its own flag, beside the required
 * token, alias and IDs.
 */
#include "models/testuser.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool TestUserAppAccess::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("access_token", access_token_, kRequired);
    p.Id("app_id", app_id_, kRequired);
    p.Id("user_id", user_id_, kRequired);
    return p.ok();
}

bool TestUser::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("access_token", access_token_, kRequired);
    // Check the flag before relying on a list: an absent list and an empty one both leave data_
    // empty.
    p.Paged("app_access_array", has_app_access_array_, app_access_array_, kOptional);
    p.Paged("zv_app_access_array", has_zv_app_access_array_, zv_app_access_array_, kOptional);
    // Has no flag, so an empty string is the only hint that no friend token was sent.
    p.String("friend_access_token", friend_access_token_, kOptional);
    p.Paged("friend_app_access_array", has_friend_app_access_array_, friend_app_access_array_,
            kOptional);
    p.String("user_alias", user_alias_, kRequired);
    p.Id("user_zvid", user_zvid_, kRequired);
    p.Id("user_id", user_id_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
