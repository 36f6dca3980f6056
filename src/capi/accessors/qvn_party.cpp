// Accessors of the Party record.

#include "capi/accessor.h"
#include "models/party.h"
#include "qvn_Parties.h"

// clang-format off
QVN_ACCESSOR(qvn_Party_GetID, qvnID, Party, id_)
QVN_ACCESSOR_OPTIONAL(qvn_Party_GetInvitedUsers, qvnUserArrayHandle, Party, has_invited_users_, invited_users_)
QVN_ACCESSOR_OPTIONAL(qvn_Party_GetLeader, qvnUserHandle, Party, has_leader_, leader_)
QVN_ACCESSOR_OPTIONAL(qvn_Party_GetRoom, qvnRoomHandle, Party, has_room_, room_)
QVN_ACCESSOR_OPTIONAL(qvn_Party_GetUsers, qvnUserArrayHandle, Party, has_users_, users_)
// clang-format on
