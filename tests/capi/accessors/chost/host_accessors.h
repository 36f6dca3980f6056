/* The C host's readers (host_accessors.c); each returns 0 or the line of its first failing
 * check. */
#ifndef QVN_TEST_HOST_ACCESSORS_H
#define QVN_TEST_HOST_ACCESSORS_H

#include "qvn_Platform.h"

#ifdef __cplusplus
extern "C" {
#endif

int host_read_leaderboard(qvnMessageHandle message);
int host_read_enqueue_result(qvnMessageHandle message);
int host_read_conflict(qvnMessageHandle message);
int host_read_enqueued_users(qvnMatchmakingEnqueuedUserArrayHandle users);
int host_read_error(qvnMessageHandle message);
int host_read_null_handles(void);

#ifdef __cplusplus
}
#endif

#endif /* QVN_TEST_HOST_ACCESSORS_H */
