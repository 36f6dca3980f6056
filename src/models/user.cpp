/*
 * Fills the user-related records from JSON. Each deserialize gives a RecordParser the record's
 * name, then each key with its target field and whether it is required, and returns the parser's
 * ok() as one verdict for the whole record.
 */
#include "models/user.h"

#include "models/fields.h"

namespace QVN {
namespace Platform {

bool User::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("id", id_, kRequired);
    // Of the keys below only alias is required, besides id above; an unread optional field has no
    // check of its own here.
    p.String("profile_url", profile_url_, kOptional);
    p.String("token", token_, kOptional);
    p.String("alias", alias_, kRequired);
    p.String("presence", presence_, kOptional);
    p.String("presence_deeplink_message", presence_deeplink_message_, kOptional);
    p.String("presence_destination_api_name", presence_destination_api_name_, kOptional);
    p.Enum("presence_status", presence_status_, kOptional);
    p.String("profile_url_small", profile_url_small_, kOptional);
    return p.ok();
}

bool UserProof::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("nonce", nonce_, kRequired);
    return p.ok();
}

bool OrgScopedID::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Id("org_scoped_id", org_scoped_id_, kRequired);
    return p.ok();
}

bool LinkedAccount::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.String("access_token", access_token_, kOptional);
    p.Enum("service_provider", service_provider_, kRequired);
    p.String("user_id", user_id_, kRequired);
    return p.ok();
}

bool SdkAccount::deserialize(const Json::Value& value) {
    RecordParser p(TypeName(), value);
    p.Enum("account_type", account_type_, kRequired);
    // Goes through Id into a qvnID, whereas LinkedAccount reads the same key as a string.
    p.Id("user_id", user_id_, kRequired);
    return p.ok();
}

}  // namespace Platform
}  // namespace QVN
