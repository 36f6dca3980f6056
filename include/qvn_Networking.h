/* Peer-to-peer networking: the exports that connect to other users, send and receive packets
 * and ping peers; the received packet; and the records of a peer's connection state and a ping's
 * outcome.
 *
 * The qvn_Net_ exports other than qvn_Net_Ping act at once on the caller's thread. Before the
 * platform is initialized, or when it runs without peer-to-peer networking, they do nothing,
 * log nothing and return false, null or nothing. qvn_Net_Ping queues a request and returns its
 * id; its answer is one qvnMessage_Notification_Networking_PingResult message with that id.
 *
 * Every accessor takes the handle of its record first and reads it without changing it; texts
 * and handles it returns belong to the message and stay valid until qvn_FreeMessage. A null
 * handle logs "<export>: got a null handle, returning a zero value" and returns the zero value
 * given in the accessor's comment. */
#ifndef QVN_NETWORKING_H
#define QVN_NETWORKING_H

#include <stddef.h>

#include "qvn_Enums.h"
#include "qvn_Handles.h"
#include "qvn_Types.h"

/* A received packet: returned by qvn_Net_ReadPacket, owned by the host until qvn_Packet_Free. */
typedef struct qvnPacket* qvnPacketHandle;

/* Networking exports */

/* The oldest received packet, removed from the incoming queue; null when none is waiting. */
QVN_EXPORT qvnPacketHandle qvn_Net_ReadPacket(void);

/* Sends `size` bytes to the peer `peerID`; false when they could not be sent or queued. */
QVN_EXPORT bool qvn_Net_SendPacket(qvnID peerID, size_t size, const void* bytes,
                                   qvnSendPolicy policy);

/* Opens a connection to the peer. */
QVN_EXPORT void qvn_Net_Connect(qvnID peerID);

/* Accepts the peer's connection request. */
QVN_EXPORT void qvn_Net_Accept(qvnID peerID);

/* Closes the connection to the peer. */
QVN_EXPORT void qvn_Net_Close(qvnID peerID);

/* Whether the connection to the peer is open. */
QVN_EXPORT bool qvn_Net_IsConnected(qvnID peerID);

/* Accepts the connections of the other members of the current room; false outside a room. */
QVN_EXPORT bool qvn_Net_AcceptForCurrentRoom(void);

/* Sends `size` bytes to every other member of the current room; false outside a room. */
QVN_EXPORT bool qvn_Net_SendPacketToCurrentRoom(size_t size, const void* bytes,
                                                qvnSendPolicy policy);

/* Closes the connections to the members of the current room. */
QVN_EXPORT void qvn_Net_CloseForCurrentRoom(void);

/* Measures the round trip to the peer. The answer is one
 * qvnMessage_Notification_Networking_PingResult message with the returned id: the time in
 * microseconds, or 0 when the peer did not answer within 5 seconds. */
QVN_EXPORT qvnRequest qvn_Net_Ping(qvnID peerID);

/* Packet: a null handle logs "<export>: got a null handle, returning a zero value". */

/* The sender's user id. Null handle: 0. */
QVN_EXPORT qvnID qvn_Packet_GetSenderID(const qvnPacketHandle obj);

/* The packet's data, valid until qvn_Packet_Free; a zero byte follows the last data byte.
 * Null handle: null. */
QVN_EXPORT const void* qvn_Packet_GetBytes(const qvnPacketHandle obj);

/* The number of data bytes. Null handle: 0. */
QVN_EXPORT size_t qvn_Packet_GetSize(const qvnPacketHandle obj);

/* The policy the packet was sent with. Null handle: qvnSendPolicy_Unknown. */
QVN_EXPORT qvnSendPolicy qvn_Packet_GetSendPolicy(const qvnPacketHandle obj);

/* Destroys the packet and its data (a null handle only logs). */
QVN_EXPORT void qvn_Packet_Free(const qvnPacketHandle obj);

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
