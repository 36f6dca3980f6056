/* Peer-to-peer networking records: a peer's connection state and a ping's outcome.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_NETWORKING_H
#define QVN_NETWORKING_H

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* NetworkingPeer */

/* The peer's user id. Null handle: 0. */
QVN_EXPORT qvnID qvn_NetworkingPeer_GetID(const qvnNetworkingPeerHandle obj);

/* The state of the connection to the peer. Null handle: qvnPeerConnectionState_Unknown. */
QVN_EXPORT qvnPeerConnectionState qvn_NetworkingPeer_GetState(const qvnNetworkingPeerHandle obj);

/* PingResult */

/* The pinged peer's user id. Null handle: 0. */
QVN_EXPORT uint64_t qvn_PingResult_GetID(const qvnPingResultHandle obj);

/* The round-trip time in microseconds; 0 when the ping timed out. Null handle: 0. */
QVN_EXPORT int64_t qvn_PingResult_GetPingTimeUsec(const qvnPingResultHandle obj);

/* Whether the ping timed out (its time is 0 or less). Null handle: false. */
QVN_EXPORT bool qvn_PingResult_IsTimeout(const qvnPingResultHandle obj);

#endif /* QVN_NETWORKING_H */
