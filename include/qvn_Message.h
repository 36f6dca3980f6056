/* Messages: every result and notification reaches the host as a message that it pops from the
 * queue, reads and frees. */
#ifndef QVN_MESSAGE_H
#define QVN_MESSAGE_H

#include "qvn_MessageType.h"
#include "qvn_Types.h"

/* A message owned by the host from qvn_PopMessage until qvn_FreeMessage. Every handle and text
 * read from it stays valid until then. */
typedef struct qvnMessage* qvnMessageHandle;

/* Takes the oldest message from the queue; null when the queue is empty, and null after a log
 * line when the platform has not been initialized. The caller owns the message. */
QVN_EXPORT qvnMessageHandle qvn_PopMessage(void);

/* Destroys a popped message with everything read from it. Null is ignored. */
QVN_EXPORT void qvn_FreeMessage(qvnMessageHandle message);

/* The message's type (an error message carries the type of the request that failed); 0 after
 * a log line for a null handle. */
QVN_EXPORT qvnMessageType qvn_Message_GetType(const qvnMessageHandle message);

/* True when the message carries an Error instead of its payload; false after a log line for a
 * null handle. */
QVN_EXPORT bool qvn_Message_IsError(const qvnMessageHandle message);

/* The id the request export returned for the request this message answers (a fresh id for a
 * notification); 0 after a log line for a null handle. */
QVN_EXPORT qvnRequest qvn_Message_GetRequestID(const qvnMessageHandle message);

#endif /* QVN_MESSAGE_H */
