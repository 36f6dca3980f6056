// Accessors of the PartyUpdateNotification record.

#include "capi/accessor.h"
#include "models/party.h"
#include "qvn_Parties.h"

// clang-format off
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetAction, qvnPartyUpdateAction, PartyUpdateNotification, action_)
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetPartyId, qvnID, PartyUpdateNotification, party_id_)
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetSenderId, qvnID, PartyUpdateNotification, sender_id_)
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetUpdateTimestamp, const char*, PartyUpdateNotification, update_timestamp_)
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetUserAlias, const char*, PartyUpdateNotification, user_alias_)
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetUserId, qvnID, PartyUpdateNotification, user_id_)
QVN_ACCESSOR(qvn_PartyUpdateNotification_GetUserName, const char*, PartyUpdateNotification, user_name_)
// clang-format on
