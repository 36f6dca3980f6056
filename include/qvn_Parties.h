/* Parties: the requests that create, join, leave, read and gather parties, and the
 * accessors of party records.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_PARTIES_H
#define QVN_PARTIES_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Options.h"
#include "qvn_Types.h"

/* Requests. Each returns at once with the id of its request (0 when nothing was queued) and
 * posts one message of the type named in its comment later, with that id; a failure arrives as
 * an error message of the same type. An ID argument of 0 logs "<export>: <argument> was zero,
 * which is not a valid ID, ignoring request" and returns 0 (only the first bad one is logged). */

/* Creates a party. Answer: qvnMessage_Party_Create (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_Create(void);

/* Gathers a party's members in an application. Answer: qvnMessage_Party_GatherInApplication
 * (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_GatherInApplication(qvnID partyID, qvnID appID);

/* Reads a party. Answer: qvnMessage_Party_Get (Party). */
QVN_EXPORT qvnRequest qvn_Party_Get(qvnID partyID);

/* The user's current party. Answer: qvnMessage_Party_GetCurrent (Party). */
QVN_EXPORT qvnRequest qvn_Party_GetCurrent(void);

/* A user's current party. Answer: qvnMessage_Party_GetCurrentForUser (Party). */
QVN_EXPORT qvnRequest qvn_Party_GetCurrentForUser(qvnID userID);

/* Invites a user to a party. Answer: qvnMessage_Party_Invite (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_Invite(qvnID partyID, qvnID userID);

/* Joins a party. Answer: qvnMessage_Party_Join (PartyID). */
QVN_EXPORT qvnRequest qvn_Party_Join(qvnID partyID);

/* Leaves a party. Answer: qvnMessage_Party_Leave (no payload). */
QVN_EXPORT qvnRequest qvn_Party_Leave(qvnID partyID);

/* Party */

/* The party's id ("id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_Party_GetID(const qvnPartyHandle obj);

/* The invited users ("invited_users"), null when absent. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Party_GetInvitedUsers(const qvnPartyHandle obj);

/* The leader ("leader"), null when absent. Null handle: null. */
QVN_EXPORT qvnUserHandle qvn_Party_GetLeader(const qvnPartyHandle obj);

/* The party's room ("room"), null when absent. Null handle: null. */
QVN_EXPORT qvnRoomHandle qvn_Party_GetRoom(const qvnPartyHandle obj);

/* The members ("users"), null when absent. Null handle: null. */
QVN_EXPORT qvnUserArrayHandle qvn_Party_GetUsers(const qvnPartyHandle obj);

/* PartyID */

/* The party's id ("party_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_PartyID_GetID(const qvnPartyIDHandle obj);

/* PartyUpdateNotification */

/* What happened ("action"). Null handle: qvnPartyUpdateAction_Unknown. */
QVN_EXPORT qvnPartyUpdateAction
qvn_PartyUpdateNotification_GetAction(const qvnPartyUpdateNotificationHandle obj);

/* The party ("party_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_PartyUpdateNotification_GetPartyId(const qvnPartyUpdateNotificationHandle obj);

/* Who caused the update ("sender_id"). Null handle: 0. */
QVN_EXPORT qvnID
qvn_PartyUpdateNotification_GetSenderId(const qvnPartyUpdateNotificationHandle obj);

/* When, as the server sent it ("update_timestamp"). Null handle: null. */
QVN_EXPORT const char* qvn_PartyUpdateNotification_GetUpdateTimestamp(
    const qvnPartyUpdateNotificationHandle obj);

/* The user's alias ("user_alias"). Null handle: null. */
QVN_EXPORT const char* qvn_PartyUpdateNotification_GetUserAlias(
    const qvnPartyUpdateNotificationHandle obj);

/* The user concerned ("user_id"). Null handle: 0. */
QVN_EXPORT qvnID qvn_PartyUpdateNotification_GetUserId(const qvnPartyUpdateNotificationHandle obj);

/* The user's name ("user_name"), empty when absent. Null handle: null. */
QVN_EXPORT const char* qvn_PartyUpdateNotification_GetUserName(
    const qvnPartyUpdateNotificationHandle obj);

#endif /* QVN_PARTIES_H */
