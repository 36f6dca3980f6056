// Accessors of the Room record.

#include "capi/accessor.h"
#include "models/room.h"
#include "qvn_Rooms.h"

// clang-format off
QVN_ACCESSOR_EXPR(qvn_Room_GetApplicationID, qvnID, Room, m.application_.id_)
QVN_ACCESSOR_OPTIONAL(qvn_Room_GetDataStore, qvnDataStoreHandle, Room, has_data_store_, data_store_)
QVN_ACCESSOR(qvn_Room_GetDescription, const char*, Room, description_)
QVN_ACCESSOR(qvn_Room_GetID, qvnID, Room, id_)
QVN_ACCESSOR_OPTIONAL(qvn_Room_GetInvitedUsers, qvnUserArrayHandle, Room, has_invited_users_, invited_users_)
QVN_ACCESSOR(qvn_Room_GetIsMembershipLocked, bool, Room, is_membership_locked_)
QVN_ACCESSOR(qvn_Room_GetJoinPolicy, qvnRoomJoinPolicy, Room, join_policy_)
QVN_ACCESSOR(qvn_Room_GetJoinability, qvnRoomJoinability, Room, joinability_)
QVN_ACCESSOR_OPTIONAL(qvn_Room_GetMatchedUsers, qvnMatchmakingEnqueuedUserArrayHandle, Room, has_matched_users_, matched_users_)
QVN_ACCESSOR(qvn_Room_GetMaxUsers, uint32_t, Room, max_users_)
QVN_ACCESSOR(qvn_Room_GetName, const char*, Room, name_)
QVN_ACCESSOR_OPTIONAL(qvn_Room_GetOwner, qvnUserHandle, Room, has_owner_, owner_)
QVN_ACCESSOR_OPTIONAL(qvn_Room_GetTeams, qvnTeamArrayHandle, Room, has_teams_, teams_)
QVN_ACCESSOR(qvn_Room_GetType, qvnRoomType, Room, type_)
QVN_ACCESSOR_OPTIONAL(qvn_Room_GetUsers, qvnUserArrayHandle, Room, has_users_, users_)
QVN_ACCESSOR(qvn_Room_GetVersion, uint32_t, Room, version_)
// clang-format on
