#pragma once

#include <json/json.h>

#include <string>

#include "models/room.h"
#include "models/user.h"
#include "qvn_Enums.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// A group of users with a leader, members, invited users and possibly a room. Every key is
// optional; a nested value is present only when its flag is set.
struct Party {
    qvnID id_ = 0;
    bool has_invited_users_ = false;
    UserArray invited_users_;
    bool has_leader_ = false;
    User leader_;
    bool has_room_ = false;
    Room room_;
    bool has_users_ = false;
    UserArray users_;

    static const char* TypeName() { return "Party"; }
    bool deserialize(const Json::Value& value);
};

// The ID of a party: the answer to creating, joining, inviting to and gathering a party.
struct PartyID {
    qvnID party_id_ = 0;

    static const char* TypeName() { return "PartyID"; }
    bool deserialize(const Json::Value& value);
};

// One update of a party. The timestamp is kept as the text the server sent.
struct PartyUpdateNotification {
    qvnPartyUpdateAction action_ = qvnPartyUpdateAction_Unknown;
    qvnID party_id_ = 0;
    qvnID sender_id_ = 0;
    std::string update_timestamp_;
    std::string user_alias_;
    qvnID user_id_ = 0;
    std::string user_name_;

    static const char* TypeName() { return "PartyUpdateNotification"; }
    bool deserialize(const Json::Value& value);
};

}  // namespace Platform
}  // namespace QVN
