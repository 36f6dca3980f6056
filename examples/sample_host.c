/* sample_host: a small C host that uses the library the way a game does.
 *
 * It starts the library in standalone mode with e-mail and password against a web API (the
 * local stand-in of scripts/demo, or any other), waits for the start-up's PlatformInitialize
 * message, reads the signed-in user and prints every message it pops in a readable form. Then
 * it tours the room calls: creates a private room, reads it back (owner, members, data store),
 * updates its data store, lists the application's rooms page by page and leaves the room,
 * printing each answer through the accessors. Then it saves, lists and loads a cloud save,
 * unlocks an achievement, writes a score, reads the leaderboard page by page and sets a rich
 * presence. Last, when the push service is reachable, it invites a friend to a new room and waits
 * for the room invitation that arrives as a push notification (the demo's stand-in sends one
 * back). With --match-pool POOL it then enqueues in matchmaking pool POOL and waits for the
 * match-found notification that arrives by push once a second host waits in the same pool (the
 * demo runs two hosts as two users); with --match-only it does only that after the start-up.
 *
 *   sample_host [--base-url URL] [--email E] [--password-env NAME] [--app-id N] [--quiet]
 *               [--match-pool POOL [--match-only]]
 *
 * Each setting may also come from the environment: QVN_SAMPLE_BASE_URL, QVN_SAMPLE_EMAIL,
 * QVN_SAMPLE_PASSWORD (the password is read from the environment only, by default from
 * QVN_SAMPLE_PASSWORD, so that it never shows in a process list), QVN_SAMPLE_APP_ID and
 * QVN_SAMPLE_MATCH_POOL.
 * The library's own log lines go to standard error unless --quiet is given.
 *
 * With --local-service it starts through the platform's local runtime service instead (the
 * stand-in of `scripts/demo localservice`), asynchronously, for application --app-id only; then
 * it reads the access token (printing its length, never the token), the signed-in user and the
 * answer to a system flow, and prints every message the service's pushes become (an accepted
 * room invitation, a changed launch intent, download progress).
 *
 * The push server is named by the library's own settings (QVN_PUSH_HOST and QVN_PUSH_PORT in the
 * environment override the built-in one); the invitation step runs only when QVN_PUSH_HOST is set.
 *
 * With --peer ID it runs as one of two host processes instead of the tours: after the start-up it
 * connects to the other user (the process given --connect opens the connection, the other
 * accepts the peer's connection request), sends PEER_PACKETS reliable packets through the
 * qvn_Net_ exports, reads the peer's packets, pings the peer and closes the connection. Start
 * the two processes as two different users of the same web API, each with the other's id.
 * With --voice [--voice-rate HZ] both processes then start voice with the peer (qvn_Voip_Start)
 * and read the peer's voice (qvn_Voip_GetPCM) at HZ (48000, 44100 or 24000; 48000 unless
 * given), printing how many samples arrived; the voice step succeeds once VOICE_SAMPLES_MS of
 * the peer's voice arrived. Without a microphone the peer-to-peer library sends a test tone.
 *
 * With --party ID it joins party chat ID instead (a test user's access token from
 * QVN_SAMPLE_ACCESS_TOKEN, the web API at --base-url; the library's party chat is turned on by
 * QVN_PARTY_CHAT=1 and the peer-to-peer library's tone pitch chosen by QVNP2P_TONE_HZ in the
 * environment). It prints "party: hears <id> at <Hz> Hz" for each of the other --party-size - 1
 * participants (3 unless given), the pitch measured from their voice as it arrived, and marks
 * itself done in the folder --party-sync. With --party-leave it then leaves once every
 * participant has marked itself done; otherwise it waits for a participant to leave and prints
 * "party: <id> left". With --party-cast TARGET it then casts video to TARGET through the same
 * service for a few seconds.
 *
 * Exit status: 0 when the start-up, the room tour (or the local-service tour) and (when they ran)
 * the invitation and match steps succeeded, 1 when one failed, 2 for bad arguments. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qvn_Platform.h"

#define POLL_INTERVAL_MS 16
#define START_UP_TIMEOUT_MS 30000
/* After the start-up, how long the host keeps popping messages before it shuts down. */
#define RUN_AFTER_START_UP_MS 1000
/* How long the host waits for the answer to one request of the room tour. */
#define ANSWER_TIMEOUT_MS 15000
/* How long the host waits for a room invitation to arrive as a push notification. */
#define INVITATION_TIMEOUT_MS 15000
/* How long the host waits for a match: the other host may still be on its tour. */
#define MATCH_TIMEOUT_MS 90000
/* At most this many pages of rooms are listed. */
#define MAX_ROOM_PAGES 20
/* Peer mode: packets each side sends, pings, and how long the exchange may take. */
#define PEER_PACKETS 10
#define PEER_PINGS 3
#define PEER_TIMEOUT_MS 60000
/* Voice mode: how much of the peer's voice counts as arrived, how long the host keeps reading
 * after that (so that the peer gets its share before the connection goes), and the limit. */
#define VOICE_SAMPLES_MS 500
#define VOICE_LINGER_MS 3000
#define VOICE_TIMEOUT_MS 60000
/* Party mode: at most this many participants; how much of each one is listened to (the first
 * part skipped); the dead band of the pitch measure; the time limit of each step; how long the
 * casting host casts and then waits for its hang-up. */
#define PARTY_MAX 8
#define PARTY_LISTEN_SAMPLES 19200
#define PARTY_SETTLE_SAMPLES 4800
#define PARTY_DEAD_BAND 300
#define PARTY_TIMEOUT_MS 90000
#define PARTY_CAST_MS 4000
#define PARTY_HANGUP_MS 2000

static int g_quiet = 0;

static void LogSink(const char* tag, const char* text) {
    if (!g_quiet) fprintf(stderr, "  [library] %s: %s\n", tag, text);
}

static void SleepMs(long ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static long NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* The name of a message type, also of the start-up types that have no public name. */
static const char* TypeName(qvnMessageType type) {
    if (type == qvnMessage_Platform_InitializeStandaloneQuiven) {
        return "qvnMessage_Platform_InitializeStandaloneQuiven";
    }
    if (type == qvnMessage_PlatformInitializeWithAccessToken) {
        return "qvnMessage_PlatformInitializeWithAccessToken";
    }
    if (type == qvnMessage_PlatformInitializeWindowsAsynchronous) {
        return "qvnMessage_PlatformInitializeWindowsAsynchronous";
    }
    return qvnMessageType_ToString(type);
}

static int IsStartUpType(qvnMessageType type) {
    return type == qvnMessage_Platform_InitializeStandaloneQuiven ||
           type == qvnMessage_PlatformInitializeWithAccessToken ||
           type == qvnMessage_PlatformInitializeWindowsAsynchronous;
}

/* Prints one message; for a start-up message also returns its outcome in `result`. */
static void PrintMessage(qvnMessageHandle message, qvnPlatformInitializeResult* result) {
    const qvnMessageType type = qvn_Message_GetType(message);
    printf("message: %s (0x%08" PRIx32 "), request %" PRIu64 "\n", TypeName(type), (uint32_t)type,
           (uint64_t)qvn_Message_GetRequestID(message));
    if (qvn_Message_IsError(message)) {
        const qvnErrorHandle error = qvn_Message_GetError(message);
        printf("  error %" PRId32 " (HTTP %" PRId32 "): %s\n", qvn_Error_GetCode(error),
               qvn_Error_GetHttpCode(error), qvn_Error_GetMessage(error));
        if (result != NULL) *result = qvnPlatformInitializeResult_Unknown;
        return;
    }
    if (IsStartUpType(type)) {
        /* The start-up succeeded exactly when the library is initialized once its message is
         * there (the outcome's name is in the library's log otherwise). */
        const qvnPlatformInitializeResult outcome = qvn_IsPlatformInitialized()
                                                        ? qvnPlatformInitializeResult_Success
                                                        : qvnPlatformInitializeResult_Unknown;
        printf("  result: %s\n", outcome == qvnPlatformInitializeResult_Success
                                     ? "SUCCESS"
                                     : "failed (the library's log lines tell why)");
        if (result != NULL) *result = outcome;
        return;
    }
    {
        const char* text = qvn_Message_GetStringForJavascript(message);
        printf("  %s\n", text != NULL ? text : "(no text)");
    }
}

/* Pops messages until the answer to `request` comes; prints the others and frees them. Returns
 * the answer (the caller frees it), or null after ANSWER_TIMEOUT_MS. */
static qvnMessageHandle WaitForAnswer(qvnRequest request) {
    const long deadline = NowMs() + ANSWER_TIMEOUT_MS;
    if (request == 0) return NULL;
    while (NowMs() < deadline) {
        qvnMessageHandle message;
        while ((message = qvn_PopMessage()) != NULL) {
            if (qvn_Message_GetRequestID(message) == request) return message;
            PrintMessage(message, NULL);
            qvn_FreeMessage(message);
        }
        SleepMs(POLL_INTERVAL_MS);
    }
    printf("  no answer to request %" PRIu64 "\n", (uint64_t)request);
    return NULL;
}

/* Prints the header of an answer; true when it is not an error. */
static int AnswerOk(const char* what, qvnMessageHandle message) {
    if (message == NULL) {
        printf("%s: no answer\n", what);
        return 0;
    }
    printf("%s: %s, request %" PRIu64 "\n", what, TypeName(qvn_Message_GetType(message)),
           (uint64_t)qvn_Message_GetRequestID(message));
    if (qvn_Message_IsError(message)) {
        const qvnErrorHandle error = qvn_Message_GetError(message);
        printf("  error %" PRId32 ": %s\n", qvn_Error_GetCode(error), qvn_Error_GetMessage(error));
        return 0;
    }
    return 1;
}

static void PrintUser(const char* label, qvnUserHandle user) {
    if (user == NULL) {
        printf("  %s: (none)\n", label);
        return;
    }
    printf("  %s: %s (id %" PRIu64 ", %s)\n", label, qvn_User_GetQuivenID(user),
           (uint64_t)qvn_User_GetID(user),
           qvnUserPresenceStatus_ToString(qvn_User_GetPresenceStatus(user)));
}

static void PrintRoom(qvnRoomHandle room) {
    const qvnUserArrayHandle users = qvn_Room_GetUsers(room);
    const qvnDataStoreHandle store = qvn_Room_GetDataStore(room);
    size_t i;
    printf("  room %" PRIu64 " \"%s\": %s, %s, join policy %s, %" PRIu32
           " users at most, "
           "version %" PRIu32 "%s\n",
           (uint64_t)qvn_Room_GetID(room), qvn_Room_GetName(room),
           qvnRoomType_ToString(qvn_Room_GetType(room)),
           qvnRoomJoinability_ToString(qvn_Room_GetJoinability(room)),
           qvnRoomJoinPolicy_ToString(qvn_Room_GetJoinPolicy(room)), qvn_Room_GetMaxUsers(room),
           qvn_Room_GetVersion(room), qvn_Room_GetIsMembershipLocked(room) ? ", locked" : "");
    PrintUser("owner", qvn_Room_GetOwner(room));
    printf("  members: %zu\n", users != NULL ? qvn_UserArray_GetSize(users) : (size_t)0);
    for (i = 0; users != NULL && i < qvn_UserArray_GetSize(users); ++i) {
        PrintUser("member", qvn_UserArray_GetElement(users, i));
    }
    printf("  data store: %zu keys\n", store != NULL ? qvn_DataStore_GetNumKeys(store) : (size_t)0);
    for (i = 0; store != NULL && i < qvn_DataStore_GetNumKeys(store); ++i) {
        const char* key = qvn_DataStore_GetKey(store, (int)i);
        printf("    %s = %s\n", key, qvn_DataStore_GetValue(store, key));
    }
}

/* Creates a private room, reads it back, updates its data store, lists the rooms page by page
 * and leaves. Returns whether every step was answered without an error. */
static int RoomTour(void) {
    qvnRoomOptionsHandle options = qvn_RoomOptions_Create();
    qvnMessageHandle message;
    qvnKeyValuePair pairs[2];
    qvnRequest request;
    qvnID roomId = 0;
    int ok = 1;
    int pages = 0;
    size_t rooms = 0;

    printf("== room tour\n");
    qvn_RoomOptions_SetDataStoreString(options, "map", "harbour");
    request = qvn_Room_CreateAndJoinPrivate2(qvnRoomJoinPolicy_InvitedUsers, 4, options);
    qvn_RoomOptions_Destroy(options); /* the library copied what it needs */
    message = WaitForAnswer(request);
    if (!AnswerOk("create a private room", message)) {
        if (message != NULL) qvn_FreeMessage(message);
        return 0;
    }
    roomId = qvn_Room_GetID(qvn_Message_GetRoom(message));
    PrintRoom(qvn_Message_GetRoom(message));
    qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Room_Get(roomId));
    if (AnswerOk("read it back", message)) {
        PrintRoom(qvn_Message_GetRoom(message));
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);

    pairs[0] = qvnKeyValuePair_makeString("map", "lighthouse");
    pairs[1] = qvnKeyValuePair_makeString("mode", "capture the flag");
    message = WaitForAnswer(qvn_Room_UpdateDataStore(roomId, pairs, 2));
    if (AnswerOk("update its data store", message)) {
        PrintRoom(qvn_Message_GetRoom(message));
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Room_GetModeratedRooms());
    while (message != NULL && pages < MAX_ROOM_PAGES) {
        qvnRoomArrayHandle list;
        qvnMessageHandle next = NULL;
        size_t i;
        if (!AnswerOk("rooms, page", message)) {
            ok = 0;
            break;
        }
        list = qvn_Message_GetRoomArray(message);
        ++pages;
        printf("  page %d: %zu rooms%s\n", pages, qvn_RoomArray_GetSize(list),
               qvn_RoomArray_HasNextPage(list) ? ", more to come" : ", the last page");
        for (i = 0; i < qvn_RoomArray_GetSize(list); ++i) {
            const qvnRoomHandle room = qvn_RoomArray_GetElement(list, i);
            printf("    room %" PRIu64 " \"%s\" (%s), %zu members\n",
                   (uint64_t)qvn_Room_GetID(room), qvn_Room_GetName(room),
                   qvnRoomType_ToString(qvn_Room_GetType(room)),
                   qvn_Room_GetUsers(room) != NULL ? qvn_UserArray_GetSize(qvn_Room_GetUsers(room))
                                                   : (size_t)0);
            ++rooms;
        }
        if (qvn_RoomArray_HasNextPage(list)) {
            next = WaitForAnswer(qvn_Room_GetNextRoomArrayPage(list));
            if (next == NULL) ok = 0;
        }
        qvn_FreeMessage(message);
        message = next;
    }
    if (message != NULL) qvn_FreeMessage(message);
    printf("  %zu rooms on %d pages\n", rooms, pages);

    message = WaitForAnswer(qvn_Room_Leave(roomId));
    if (AnswerOk("leave the room", message)) {
        PrintRoom(qvn_Message_GetRoom(message));
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);
    return ok && pages > 0;
}

/* Pops and prints messages for `ms` milliseconds. */
static void PrintMessagesFor(long ms) {
    const long deadline = NowMs() + ms;
    while (NowMs() < deadline) {
        qvnMessageHandle message;
        while ((message = qvn_PopMessage()) != NULL) {
            PrintMessage(message, NULL);
            qvn_FreeMessage(message);
        }
        SleepMs(POLL_INTERVAL_MS);
    }
}

/* Local-service mode after the start-up: the access token (its length only), the signed-in user
 * as the service describes it, and one system flow. Returns whether each was answered without
 * an error. */
static int LocalServiceTour(void) {
    qvnMessageHandle message;
    int ok = 1;
    printf("== local-service tour\n");
    message = WaitForAnswer(qvn_User_GetAccessToken());
    if (AnswerOk("access token", message)) {
        const char* token = qvn_Message_GetString(message);
        printf("  a token of %zu characters (not shown)\n", token != NULL ? strlen(token) : 0);
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);
    message = WaitForAnswer(qvn_User_GetLoggedInUser());
    if (AnswerOk("signed-in user", message)) {
        PrintUser("user", qvn_Message_GetUser(message));
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);
    message = WaitForAnswer(qvn_User_LaunchBlockFlow(1000000000000002ULL));
    if (AnswerOk("block flow", message)) {
        const char* text = qvn_Message_GetStringForJavascript(message);
        printf("  %s\n", text != NULL ? text : "(no text)");
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);
    /* The service's pushes that came meanwhile or come now. */
    PrintMessagesFor(RUN_AFTER_START_UP_MS);
    return ok;
}

/* Starts through the local runtime service and runs the local-service tour. */
static int RunLocalService(const char* appIdText) {
    qvnPlatformInitializeResult result = qvnPlatformInitializeResult_Unknown;
    qvnRequest startUp;
    int answered = 0;
    int toured = 0;
    long deadline;
    printf("starting the library through the local runtime service, application %s\n", appIdText);
    startUp = qvn_PlatformInitializeWindowsAsynchronous(appIdText);
    if (startUp == 0) {
        printf("the start-up was refused\n");
        return 1;
    }
    printf("start-up request %" PRIu64 " queued; waiting for its message\n", (uint64_t)startUp);
    deadline = NowMs() + START_UP_TIMEOUT_MS;
    while (!answered && NowMs() < deadline) {
        qvnMessageHandle message;
        while ((message = qvn_PopMessage()) != NULL) {
            const int isStartUp = qvn_Message_GetRequestID(message) == startUp &&
                                  IsStartUpType(qvn_Message_GetType(message));
            PrintMessage(message, isStartUp ? &result : NULL);
            if (isStartUp) answered = 1;
            qvn_FreeMessage(message);
        }
        if (!answered) SleepMs(POLL_INTERVAL_MS);
    }
    if (answered && result == qvnPlatformInitializeResult_Success) {
        const char* locale = qvn_GetLoggedInUserLocale();
        printf("local-service initialization succeeded\n");
        printf("signed-in user: id %" PRIu64 ", locale %s\n", (uint64_t)qvn_GetLoggedInUserID(),
               locale != NULL ? locale : "(none)");
        toured = LocalServiceTour();
        printf("local-service tour %s\n", toured ? "done" : "failed");
    } else {
        printf("local-service initialization failed\n");
    }
    printf("shutting down\n");
    fflush(stdout);
    qvn_PlatformTeardownPlugin();
    return answered && result == qvnPlatformInitializeResult_Success && toured ? 0 : 1;
}

/* Push notifications: creates a private room, invites the first invitable friend to it and
 * waits for a room invitation to arrive as a notification message, which it prints through the
 * accessors. Returns whether one arrived. (Match-found notifications, which need a second host,
 * come after it: AwaitMatch.) */
static int AwaitRoomInvitation(void) {
    qvnMessageHandle message;
    qvnRequest invite;
    qvnID roomId;
    int answered = 0;
    int received = 0;
    long deadline;

    printf("== room invitation by push\n");
    message =
        WaitForAnswer(qvn_Room_CreateAndJoinPrivate2(qvnRoomJoinPolicy_InvitedUsers, 4, NULL));
    if (!AnswerOk("create a private room", message)) {
        if (message != NULL) qvn_FreeMessage(message);
        return 0;
    }
    roomId = qvn_Room_GetID(qvn_Message_GetRoom(message));
    qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Room_GetInvitableUsers());
    if (!AnswerOk("invitable friends", message) ||
        qvn_UserArray_GetSize(qvn_Message_GetUserArray(message)) == 0) {
        if (message != NULL) qvn_FreeMessage(message);
        return 0;
    }
    {
        const qvnUserHandle friendUser =
            qvn_UserArray_GetElement(qvn_Message_GetUserArray(message), 0);
        PrintUser("inviting", friendUser);
        invite = qvn_Room_InviteUser(roomId, qvn_User_GetInviteToken(friendUser));
    }
    qvn_FreeMessage(message);

    /* The invite's answer and the invitation may come in either order. */
    deadline = NowMs() + INVITATION_TIMEOUT_MS;
    while ((!answered || !received) && NowMs() < deadline) {
        while ((message = qvn_PopMessage()) != NULL) {
            const qvnMessageType type = qvn_Message_GetType(message);
            if (qvn_Message_GetRequestID(message) == invite) {
                answered = 1;
                AnswerOk("invite the friend", message);
            } else if (type == qvnMessage_Notification_Room_InviteReceived &&
                       !qvn_Message_IsError(message)) {
                const qvnRoomInviteNotificationHandle invitation =
                    qvn_Message_GetRoomInviteNotification(message);
                received = 1;
                printf("room invitation received: id %" PRIu64 ", room %" PRIu64
                       ", from user %" PRIu64 ", sent at %" PRIu64 "\n",
                       (uint64_t)qvn_RoomInviteNotification_GetID(invitation),
                       (uint64_t)qvn_RoomInviteNotification_GetRoomID(invitation),
                       (uint64_t)qvn_RoomInviteNotification_GetSenderID(invitation),
                       (uint64_t)qvn_RoomInviteNotification_GetSentTime(invitation));
            } else {
                PrintMessage(message, NULL);
            }
            qvn_FreeMessage(message);
        }
        SleepMs(POLL_INTERVAL_MS);
    }
    if (!received) printf("no room invitation arrived\n");

    message = WaitForAnswer(qvn_Room_Leave(roomId));
    AnswerOk("leave the room", message);
    if (message != NULL) qvn_FreeMessage(message);
    return received;
}

/* Push notifications with a second host: enqueues the user in `pool` and waits for the
 * match-found notification (the demo's stand-in matches two signed-in users waiting in one pool),
 * printing the room it names. Returns whether one arrived. */
static int AwaitMatch(const char* pool) {
    qvnMessageHandle message;
    qvnMatchmakingEnqueueResultHandle result;
    int found = 0;
    long deadline;

    printf("== match found by push, pool %s\n", pool);
    message = WaitForAnswer(qvn_Matchmaking_Enqueue(pool, NULL));
    if (!AnswerOk("enqueue for a match", message)) {
        if (message != NULL) qvn_FreeMessage(message);
        return 0;
    }
    result = qvn_Message_GetMatchmakingEnqueueResult(message);
    printf("  enqueued in %s, request hash %s; waiting for another player\n",
           qvn_MatchmakingEnqueueResult_GetPool(result),
           qvn_MatchmakingEnqueueResult_GetRequestHash(result));
    qvn_FreeMessage(message);

    deadline = NowMs() + MATCH_TIMEOUT_MS;
    while (!found && NowMs() < deadline) {
        while (!found && (message = qvn_PopMessage()) != NULL) {
            if (qvn_Message_GetType(message) == qvnMessage_Notification_Matchmaking_MatchFound &&
                !qvn_Message_IsError(message)) {
                const qvnRoomHandle room = qvn_Message_GetRoom(message);
                const qvnUserArrayHandle users = qvn_Room_GetUsers(room);
                found = 1;
                printf("match found: room %" PRIu64 " with %zu players\n",
                       (uint64_t)qvn_Room_GetID(room),
                       users != NULL ? qvn_UserArray_GetSize(users) : (size_t)0);
                PrintRoom(room);
            } else {
                PrintMessage(message, NULL);
            }
            qvn_FreeMessage(message);
        }
        if (!found) SleepMs(POLL_INTERVAL_MS);
    }
    if (!found) printf("no match was found\n");
    return found;
}

/* Enqueues the user in the pool "crowded" (where the local stand-in has two players waiting),
 * prints the enqueue result and cancels the enqueue again. Returns whether both were answered
 * without an error. */
static int MatchmakingDemo(void) {
    qvnMessageHandle message;
    qvnMatchmakingEnqueueResultHandle result;
    char pool[128];
    char hash[128];
    int ok;

    printf("== matchmaking\n");
    message = WaitForAnswer(qvn_Matchmaking_Enqueue("crowded", NULL));
    if (!AnswerOk("enqueue in pool crowded", message)) {
        if (message != NULL) qvn_FreeMessage(message);
        return 0;
    }
    result = qvn_Message_GetMatchmakingEnqueueResult(message);
    printf("  pool %s, request hash %s\n", qvn_MatchmakingEnqueueResult_GetPool(result),
           qvn_MatchmakingEnqueueResult_GetRequestHash(result));
    printf("  waits about %" PRIu32 " s (at most %" PRIu32 " s), %" PRIu32
           " matches in the last hour, %" PRIu32 "%% matched recently\n",
           qvn_MatchmakingEnqueueResult_GetAverageWait(result),
           qvn_MatchmakingEnqueueResult_GetMaxExpectedWait(result),
           qvn_MatchmakingEnqueueResult_GetMatchesInLastHourCount(result),
           qvn_MatchmakingEnqueueResult_GetRecentMatchPercentage(result));
    snprintf(pool, sizeof(pool), "%s", qvn_MatchmakingEnqueueResult_GetPool(result));
    snprintf(hash, sizeof(hash), "%s", qvn_MatchmakingEnqueueResult_GetRequestHash(result));
    qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Matchmaking_Cancel(pool, hash));
    ok = AnswerOk("cancel the enqueue", message);
    if (message != NULL) qvn_FreeMessage(message);
    return ok;
}

/* Peer mode: one connection to `peer`, packets both ways, pings. True when every packet of the
 * peer arrived in order and every ping was answered. */
static int PeerDemo(qvnID peer, int connect) {
    const long deadline = NowMs() + PEER_TIMEOUT_MS;
    int connected = 0;
    int sent = 0;
    int received = 0;
    int inOrder = 1;
    int pingsAnswered = 0;
    int pingsSent = 0;
    qvnRequest ping = 0;

    printf("== peer-to-peer with user %" PRIu64 " (%s)\n", (uint64_t)peer,
           connect ? "connecting" : "waiting for the peer's connection request");
    if (connect) qvn_Net_Connect(peer);
    while (NowMs() < deadline && (received < PEER_PACKETS || pingsAnswered < PEER_PINGS)) {
        qvnMessageHandle message;
        qvnPacketHandle packet;
        while ((message = qvn_PopMessage()) != NULL) {
            const qvnMessageType type = qvn_Message_GetType(message);
            if (type == qvnMessage_Notification_Networking_PeerConnectRequest) {
                const qvnID from = qvn_NetworkingPeer_GetID(qvn_Message_GetNetworkingPeer(message));
                printf("connection request from %" PRIu64 "\n", (uint64_t)from);
                if (from == peer) qvn_Net_Accept(peer);
            } else if (type == qvnMessage_Notification_Networking_ConnectionStateChange) {
                const qvnNetworkingPeerHandle state = qvn_Message_GetNetworkingPeer(message);
                printf("connection to %" PRIu64 ": %s\n", (uint64_t)qvn_NetworkingPeer_GetID(state),
                       qvnPeerConnectionState_ToString(qvn_NetworkingPeer_GetState(state)));
            } else if (type == qvnMessage_Notification_Networking_PingResult &&
                       qvn_Message_GetRequestID(message) == ping) {
                const qvnPingResultHandle result = qvn_Message_GetPingResult(message);
                if (qvn_PingResult_IsTimeout(result)) {
                    printf("ping %d: no answer\n", pingsSent);
                } else {
                    printf("ping %d: %" PRId64 " us\n", pingsSent,
                           qvn_PingResult_GetPingTimeUsec(result));
                    ++pingsAnswered;
                }
                ping = 0;
            } else {
                PrintMessage(message, NULL);
            }
            qvn_FreeMessage(message);
        }
        if (!connected && qvn_Net_IsConnected(peer)) {
            connected = 1;
            printf("connected to %" PRIu64 "\n", (uint64_t)peer);
        }
        while (connected && sent < PEER_PACKETS) {
            char text[64];
            const int length = snprintf(text, sizeof(text), "packet %d from %" PRIu64, sent,
                                        (uint64_t)qvn_GetLoggedInUserID());
            if (!qvn_Net_SendPacket(peer, (size_t)length, text, qvnSendPolicy_Reliable)) break;
            ++sent;
        }
        while ((packet = qvn_Net_ReadPacket()) != NULL) {
            char expected[64];
            const size_t size = qvn_Packet_GetSize(packet);
            const int length = snprintf(expected, sizeof(expected), "packet %d from %" PRIu64,
                                        received, (uint64_t)peer);
            if (qvn_Packet_GetSenderID(packet) == peer) {
                if ((size_t)length != size ||
                    memcmp(expected, qvn_Packet_GetBytes(packet), size) != 0) {
                    inOrder = 0;
                }
                ++received;
            }
            printf("packet from %" PRIu64 " (%s, %zu bytes): %s\n",
                   (uint64_t)qvn_Packet_GetSenderID(packet),
                   qvnSendPolicy_ToString(qvn_Packet_GetSendPolicy(packet)), size,
                   (const char*)qvn_Packet_GetBytes(packet));
            qvn_Packet_Free(packet);
        }
        if (connected && ping == 0 && pingsSent < PEER_PINGS + 2 && pingsAnswered < PEER_PINGS) {
            ping = qvn_Net_Ping(peer);
            ++pingsSent;
        }
        SleepMs(POLL_INTERVAL_MS);
    }
    /* Give the peer a moment to read the last packets before the connection goes. */
    SleepMs(500);
    qvn_Net_Close(peer);
    printf("peer exchange: sent %d, received %d%s, %d of %d pings answered\n", sent, received,
           inOrder ? " in order" : " OUT OF ORDER", pingsAnswered, PEER_PINGS);
    return sent == PEER_PACKETS && received == PEER_PACKETS && inOrder &&
           pingsAnswered == PEER_PINGS;
}

/* Voice mode: voice with `peer`, read at `rate` Hz. True when VOICE_SAMPLES_MS of the peer's
 * voice arrived. */
static int VoiceDemo(qvnID peer, int rate) {
    const long deadline = NowMs() + VOICE_TIMEOUT_MS;
    const size_t wanted = (size_t)rate * VOICE_SAMPLES_MS / 1000;
    long lingerUntil = 0;
    size_t arrived = 0;
    size_t peak = 0;
    int connected = 0;
    int closed = 0;
    int16_t pcm[960];

    printf("== voice with user %" PRIu64 " at %d Hz\n", (uint64_t)peer, rate);
    qvn_Voip_SetOutputSampleRate(rate == 24000   ? qvnVoipSampleRate_Hz24000
                                 : rate == 44100 ? qvnVoipSampleRate_Hz44100
                                                 : qvnVoipSampleRate_Hz48000);
    qvn_Voip_Start(peer);
    while (NowMs() < deadline && !closed && (lingerUntil == 0 || NowMs() < lingerUntil)) {
        qvnMessageHandle message;
        size_t n;
        while ((message = qvn_PopMessage()) != NULL) {
            const qvnMessageType type = qvn_Message_GetType(message);
            if (type == qvnMessage_Notification_Voip_ConnectRequest) {
                const qvnID from = qvn_NetworkingPeer_GetID(qvn_Message_GetNetworkingPeer(message));
                printf("voice request from %" PRIu64 "\n", (uint64_t)from);
                if (from == peer) qvn_Voip_Accept(peer);
            } else if (type == qvnMessage_Notification_Voip_StateChange) {
                const qvnNetworkingPeerHandle state = qvn_Message_GetNetworkingPeer(message);
                const qvnPeerConnectionState value = qvn_NetworkingPeer_GetState(state);
                printf("voice with %" PRIu64 ": %s\n", (uint64_t)qvn_NetworkingPeer_GetID(state),
                       qvnPeerConnectionState_ToString(value));
                if (value == qvnPeerConnectionState_Connected) connected = 1;
                if (connected && value != qvnPeerConnectionState_Connected) closed = 1;
            } else if (type == qvnMessage_Notification_Networking_ConnectionStateChange) {
                /* The packet exchange's connection going away. */
                const qvnNetworkingPeerHandle state = qvn_Message_GetNetworkingPeer(message);
                printf("connection to %" PRIu64 ": %s\n", (uint64_t)qvn_NetworkingPeer_GetID(state),
                       qvnPeerConnectionState_ToString(qvn_NetworkingPeer_GetState(state)));
            } else {
                PrintMessage(message, NULL);
            }
            qvn_FreeMessage(message);
        }
        while ((n = qvn_Voip_GetPCM(peer, pcm, sizeof(pcm) / sizeof(pcm[0]))) > 0) {
            size_t i;
            for (i = 0; i < n; ++i) {
                const size_t level = (size_t)(pcm[i] < 0 ? -(int)pcm[i] : pcm[i]);
                if (level > peak) peak = level;
            }
            if (arrived < wanted && arrived + n >= wanted) {
                printf("voice: %zu samples at %d Hz arrived\n", arrived + n, rate);
                lingerUntil = NowMs() + VOICE_LINGER_MS;
            }
            arrived += n;
        }
        SleepMs(POLL_INTERVAL_MS);
    }
    qvn_Voip_Stop(peer);
    printf("voice exchange: %zu samples of user %" PRIu64 " at %d Hz (peak level %zu)\n", arrived,
           (uint64_t)peer, rate, peak);
    return arrived >= wanted;
}

/* The pitch of a tone in `pcm` (48000 Hz) from its zero crossings, with a dead band against
 * noise; 0 when it does not cross. */
static double EstimatePitch(const int16_t* pcm, size_t count) {
    int side = 0;
    size_t crossings = 0, first = 0, last = 0, i;
    for (i = 0; i < count; ++i) {
        const int now = pcm[i] > PARTY_DEAD_BAND ? 1 : pcm[i] < -PARTY_DEAD_BAND ? -1 : 0;
        if (now == 0 || now == side) continue;
        if (side != 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
        side = now;
    }
    if (crossings < 2 || last == first) return 0.0;
    return (double)(crossings - 1) / 2.0 * 48000.0 / (double)(last - first);
}

static void TouchFile(const char* dir, const char* name, qvnID id) {
    char path[4096];
    FILE* file;
    snprintf(path, sizeof(path), "%s/%s-%" PRIu64, dir, name, (uint64_t)id);
    file = fopen(path, "w");
    if (file != NULL) fclose(file);
}

static size_t CountFiles(const char* dir, const char* name, const qvnID* ids, size_t count) {
    size_t found = 0, i;
    for (i = 0; i < count; ++i) {
        char path[4096];
        FILE* file;
        snprintf(path, sizeof(path), "%s/%s-%" PRIu64, dir, name, (uint64_t)ids[i]);
        file = fopen(path, "r");
        if (file != NULL) {
            ++found;
            fclose(file);
        }
    }
    return found;
}

static void DropMessages(void) {
    qvnMessageHandle message;
    while ((message = qvn_PopMessage()) != NULL) qvn_FreeMessage(message);
}

/* Party mode: joins party chat `party` and listens to each other participant until it has heard
 * PARTY_LISTEN_MS of them, printing the pitch it measured ("party: hears <id> at <Hz> Hz"), until
 * `size` - 1 were heard. It then marks itself done in `syncDir` ("heard-<own id>"). The host
 * given `leave` then waits until every participant has heard the others and leaves; the others
 * wait for a participant they heard to leave ("party: <id> left"). Then the host given
 * `castTarget` casts to that target through the service at `baseUrl` for PARTY_CAST_MS. Returns
 * 1 when all of that happened. */
static int PartyDemo(const char* baseUrl, const char* token, qvnID party, size_t size,
                     const char* syncDir, int leave, const char* castTarget) {
    qvnID heard[PARTY_MAX];
    size_t heardCount = 0;
    static int16_t pcm[PARTY_MAX][PARTY_LISTEN_SAMPLES];
    size_t filled[PARTY_MAX] = {0};
    qvnID slots[PARTY_MAX] = {0};
    const qvnID self = qvn_GetLoggedInUserID();
    long deadline = NowMs() + PARTY_TIMEOUT_MS;
    int ok = 1;

    printf("== party %" PRIu64 " as user %" PRIu64 "\n", (uint64_t)party, (uint64_t)self);
    /* Headphones on: party chat sends the microphone. Passthrough: the host reads each
     * participant's voice itself (and party chat plays nothing). */
    qvn_AudioManager_SetCurrentHeadphoneStatus(1);
    qvn_Voip_PluginSetSystemVoipPassthrough2(true);
    qvn_Party_PluginStartVoip(party);
    while (heardCount + 1 < size && NowMs() < deadline) {
        qvnID peers[PARTY_MAX];
        const size_t n = qvn_Voip_PluginGetSystemVoipPeers(peers, PARTY_MAX);
        size_t i, j;
        DropMessages();
        for (i = 0; i < n; ++i) {
            size_t slot = PARTY_MAX;
            int16_t block[1920];
            uint32_t timestamp = 0;
            size_t got;
            for (j = 0; j < PARTY_MAX && slot == PARTY_MAX; ++j)
                if (slots[j] == peers[i] || slots[j] == 0) slot = j;
            if (slot == PARTY_MAX || filled[slot] == PARTY_LISTEN_SAMPLES) continue;
            slots[slot] = peers[i];
            while ((got = qvn_Party_PluginGetPCMWithTimestamp(peers[i], block, 1920, &timestamp)) >
                   0) {
                const size_t room = PARTY_LISTEN_SAMPLES - filled[slot];
                memcpy(pcm[slot] + filled[slot], block,
                       (got < room ? got : room) * sizeof(int16_t));
                filled[slot] += got < room ? got : room;
            }
            if (filled[slot] == PARTY_LISTEN_SAMPLES) {
                /* The first blocks are the decoder's start. */
                const double pitch = EstimatePitch(pcm[slot] + PARTY_SETTLE_SAMPLES,
                                                   PARTY_LISTEN_SAMPLES - PARTY_SETTLE_SAMPLES);
                printf("party: hears %" PRIu64 " at %.0f Hz\n", (uint64_t)peers[i], pitch);
                heard[heardCount++] = peers[i];
            }
        }
        SleepMs(POLL_INTERVAL_MS);
    }
    if (heardCount + 1 < size) {
        printf("party: heard %zu of %zu participants\n", heardCount, size - 1);
        qvn_Party_PluginStopVoip();
        return 0;
    }
    if (syncDir != NULL) TouchFile(syncDir, "heard", self);

    if (leave) {
        qvnID everyone[PARTY_MAX];
        memcpy(everyone, heard, heardCount * sizeof(qvnID));
        everyone[heardCount] = self;
        while (syncDir != NULL && CountFiles(syncDir, "heard", everyone, size) < size &&
               NowMs() < deadline) {
            DropMessages();
            SleepMs(POLL_INTERVAL_MS);
        }
        qvn_Party_PluginStopVoip();
        printf("party: left the party\n");
        return 1;
    }

    /* A participant heard before and no longer in the party has left. Those who stay then
     * wait for each other, so that nobody else leaves before all of them saw that. */
    {
        qvnID staying[PARTY_MAX];
        size_t stayingCount = 0;
        int left = 0;
        while (!left && NowMs() < deadline) {
            qvnID peers[PARTY_MAX];
            const size_t n = qvn_Voip_PluginGetSystemVoipPeers(peers, PARTY_MAX);
            size_t i, j;
            DropMessages();
            stayingCount = 0;
            for (i = 0; i < heardCount; ++i) {
                int present = 0;
                for (j = 0; j < n; ++j) present |= peers[j] == heard[i];
                if (present) {
                    staying[stayingCount++] = heard[i];
                } else {
                    printf("party: %" PRIu64 " left\n", (uint64_t)heard[i]);
                    left = 1;
                }
            }
            SleepMs(POLL_INTERVAL_MS);
        }
        if (!left) printf("party: nobody left\n");
        ok = left;
        staying[stayingCount++] = self;
        if (ok && syncDir != NULL) {
            TouchFile(syncDir, "saw", self);
            while (CountFiles(syncDir, "saw", staying, stayingCount) < stayingCount &&
                   NowMs() < deadline) {
                DropMessages();
                SleepMs(POLL_INTERVAL_MS);
            }
        }
    }

    if (ok && castTarget != NULL) {
        /* The casting service's calls are made below the base URL, which ends in '/'. */
        char castUrl[2048];
        const size_t length = strlen(baseUrl);
        snprintf(castUrl, sizeof(castUrl), "%s%s", baseUrl,
                 length > 0 && baseUrl[length - 1] == '/' ? "" : "/");
        printf("== casting to %s\n", castTarget);
        qvn_Livestream_InitializeForCasting(castUrl, token, castTarget);
        qvn_Livestream_Start("party-demo");
        deadline = NowMs() + PARTY_CAST_MS;
        while (NowMs() < deadline) {
            DropMessages();
            SleepMs(POLL_INTERVAL_MS);
        }
        qvn_Livestream_Stop();
        /* The hang-up goes out on the library's own thread. */
        SleepMs(PARTY_HANGUP_MS);
        printf("casting stopped\n");
    }
    qvn_Party_PluginStopVoip();
    return ok;
}

static const char* Setting(int argc, char** argv, const char* option, const char* envName) {
    int i;
    for (i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], option) == 0) return argv[i + 1];
    }
    return envName != NULL ? getenv(envName) : NULL;
}

static int ParseAppId(const char* text, qvnID* out) {
    return text != NULL && qvnID_FromString(out, text) && *out != 0;
}

static void Usage(const char* program) {
    fprintf(stderr,
            "usage: %s [--base-url URL] [--email E] [--password-env NAME] [--app-id N] "
            "[--quiet]\n"
            "       [--match-pool POOL [--match-only]]\n"
            "       %s --local-service --app-id N [--quiet]\n"
            "       %s --peer ID [--connect] [--voice [--voice-rate HZ]] [standalone options]\n"
            "       %s --party ID --base-url URL [--party-size N] [--party-sync DIR] "
            "[--party-leave]\n"
            "          [--party-cast TARGET] [--quiet]  (token: QVN_SAMPLE_ACCESS_TOKEN)\n"
            "  (or QVN_SAMPLE_BASE_URL, QVN_SAMPLE_EMAIL, QVN_SAMPLE_PASSWORD, "
            "QVN_SAMPLE_APP_ID, QVN_SAMPLE_MATCH_POOL)\n",
            program, program, program, program);
}

/* Cloud saves: waits for the message of request `id`, printing any other message popped
 * meanwhile; null when none came within the start-up time-out. The caller frees it. */
static qvnMessageHandle WaitForCloudAnswer(qvnRequest id) {
    const long deadline = NowMs() + START_UP_TIMEOUT_MS;
    if (id == 0) return NULL;
    while (NowMs() < deadline) {
        qvnMessageHandle message;
        while ((message = qvn_PopMessage()) != NULL) {
            if (qvn_Message_GetRequestID(message) == id) return message;
            PrintMessage(message, NULL);
            qvn_FreeMessage(message);
        }
        SleepMs(POLL_INTERVAL_MS);
    }
    return NULL;
}

/* Saves a blob to cloud storage, lists its bucket and loads it back (in standalone mode the
 * saves live in a private folder under $TMPDIR for the life of the library). Returns 0 when
 * all three worked. */
static int RunCloudSaveDemo(void) {
    static const char kSave[] = "level=3;score=1200";
    const uint32_t saveSize = (uint32_t)(sizeof(kSave) - 1);
    qvnMessageHandle message;
    int ok = 1;
    size_t i;

    printf("cloud save: saving %u bytes to bucket \"sample\", key \"slot1\"\n", (unsigned)saveSize);
    message = WaitForCloudAnswer(
        qvn_CloudStorage_Save("sample", "slot1", kSave, saveSize, 1, "saved by sample_host"));
    if (message == NULL || qvn_Message_IsError(message)) {
        printf("  the save failed: %s\n",
               message != NULL ? qvn_Error_GetMessage(qvn_Message_GetError(message)) : "no answer");
        if (message != NULL) qvn_FreeMessage(message);
        return 1;
    }
    printf("  saved, status %s\n",
           qvnCloudStorageUpdateStatus_ToString(qvn_CloudStorageUpdateResponse_GetStatus(
               qvn_Message_GetCloudStorageUpdateResponse(message))));
    qvn_FreeMessage(message);

    message = WaitForCloudAnswer(qvn_CloudStorage_LoadBucketMetadata("sample"));
    if (message == NULL || qvn_Message_IsError(message)) {
        printf("  listing the bucket failed\n");
        ok = 0;
    } else {
        const qvnCloudStorageMetadataArrayHandle list =
            qvn_Message_GetCloudStorageMetadataArray(message);
        printf("cloud save: bucket \"sample\" holds %u save(s)\n",
               (unsigned)qvn_CloudStorageMetadataArray_GetSize(list));
        for (i = 0; i < qvn_CloudStorageMetadataArray_GetSize(list); ++i) {
            const qvnCloudStorageMetadataHandle entry =
                qvn_CloudStorageMetadataArray_GetElement(list, i);
            printf("  key %s: %u bytes, counter %" PRId64 ", extra \"%s\", %s\n",
                   qvn_CloudStorageMetadata_GetKey(entry),
                   (unsigned)qvn_CloudStorageMetadata_GetDataSize(entry),
                   qvn_CloudStorageMetadata_GetCounter(entry),
                   qvn_CloudStorageMetadata_GetExtraData(entry),
                   qvnCloudStorageDataStatus_ToString(qvn_CloudStorageMetadata_GetStatus(entry)));
        }
    }
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForCloudAnswer(qvn_CloudStorage_Load("sample", "slot1"));
    if (message == NULL || qvn_Message_IsError(message)) {
        printf("  loading the save failed\n");
        ok = 0;
    } else {
        const qvnCloudStorageDataHandle data = qvn_Message_GetCloudStorageData(message);
        const uint32_t size = qvn_CloudStorageData_GetDataSize(data);
        const int same =
            size == saveSize && memcmp(qvn_CloudStorageData_GetData(data), kSave, saveSize) == 0;
        printf("cloud save: loaded %u bytes back: \"%.*s\" (%s)\n", (unsigned)size, (int)size,
               (const char*)qvn_CloudStorageData_GetData(data),
               same ? "same as saved" : "DIFFERENT from what was saved");
        if (!same) ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);
    return ok ? 0 : 1;
}

/* Achievements and leaderboards: lists the achievement definitions, unlocks one, writes the
 * user's score with a few bytes of extra data and reads the leaderboard a page at a time (two
 * pages at most). The names are those the local stand-in of the web API defines. Returns 0 when
 * every step was answered without an error. */
#define SAMPLE_ACHIEVEMENT "first_steps"
#define SAMPLE_LEADERBOARD "weekly_high_scores"
#define LEADERBOARD_PAGE 3

static void PrintEntries(qvnLeaderboardEntryArrayHandle page) {
    size_t i;
    printf("  %zu entries of %" PRIu64 "%s\n", qvn_LeaderboardEntryArray_GetSize(page),
           qvn_LeaderboardEntryArray_GetTotalCount(page),
           qvn_LeaderboardEntryArray_HasNextPage(page) ? ", more to come" : "");
    for (i = 0; i < qvn_LeaderboardEntryArray_GetSize(page); ++i) {
        const qvnLeaderboardEntryHandle entry = qvn_LeaderboardEntryArray_GetElement(page, i);
        const uint32_t extra = qvn_LeaderboardEntry_GetExtraDataLength(entry);
        printf("    #%" PRId32 " %s: %" PRId64 "%s%.*s%s\n", qvn_LeaderboardEntry_GetRank(entry),
               qvn_User_GetQuivenID(qvn_LeaderboardEntry_GetUser(entry)),
               qvn_LeaderboardEntry_GetScore(entry), extra > 0 ? " (extra data \"" : "", (int)extra,
               (const char*)qvn_LeaderboardEntry_GetExtraData(entry), extra > 0 ? "\")" : "");
    }
}

static int RunScoresDemo(void) {
    static const char kExtra[] = "sample_host";
    qvnMessageHandle message;
    int ok = 1;
    size_t i;

    printf("== achievements and leaderboards\n");
    message = WaitForAnswer(qvn_Achievements_GetAllDefinitions());
    if (AnswerOk("achievement definitions", message)) {
        const qvnAchievementDefinitionArrayHandle list =
            qvn_Message_GetAchievementDefinitionArray(message);
        for (i = 0; i < qvn_AchievementDefinitionArray_GetSize(list); ++i) {
            const qvnAchievementDefinitionHandle definition =
                qvn_AchievementDefinitionArray_GetElement(list, i);
            printf("  %s: %s, target %" PRIu64 "\n", qvn_AchievementDefinition_GetName(definition),
                   qvnAchievementType_ToString(qvn_AchievementDefinition_GetType(definition)),
                   qvn_AchievementDefinition_GetTarget(definition));
        }
        if (qvn_AchievementDefinitionArray_HasNextPage(list)) printf("  (more on the next page)\n");
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Achievements_Unlock(SAMPLE_ACHIEVEMENT));
    if (AnswerOk("unlock " SAMPLE_ACHIEVEMENT, message)) {
        const qvnAchievementUpdateHandle update = qvn_Message_GetAchievementUpdate(message);
        printf("  %s: %s\n", qvn_AchievementUpdate_GetName(update),
               qvn_AchievementUpdate_GetJustUnlocked(update) ? "just unlocked"
                                                             : "was unlocked already");
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Leaderboard_WriteEntry(SAMPLE_LEADERBOARD, 8000, kExtra,
                                                       (unsigned int)(sizeof(kExtra) - 1), false));
    if (AnswerOk("write a score of 8000", message)) {
        printf("  %s\n", qvn_LeaderboardUpdateStatus_GetDidUpdate(
                             qvn_Message_GetLeaderboardUpdateStatus(message))
                             ? "the leaderboard changed"
                             : "a better score was there already");
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_Leaderboard_GetEntries(SAMPLE_LEADERBOARD, LEADERBOARD_PAGE,
                                                       qvnLeaderboardFilterType_None,
                                                       qvnLeaderboardStartAt_Top));
    if (AnswerOk("leaderboard, first page", message)) {
        const qvnLeaderboardEntryArrayHandle page = qvn_Message_GetLeaderboardEntryArray(message);
        PrintEntries(page);
        if (qvn_LeaderboardEntryArray_HasNextPage(page)) {
            qvnMessageHandle next = WaitForAnswer(qvn_Leaderboard_GetNextEntries(page));
            if (AnswerOk("leaderboard, next page", next)) {
                PrintEntries(qvn_Message_GetLeaderboardEntryArray(next));
            } else {
                ok = 0;
            }
            if (next != NULL) qvn_FreeMessage(next);
        }
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);
    return ok ? 0 : 1;
}

/* Shows a rich-presence update: the presence goes to the web API with the next presence
 * heartbeat (at once, since it changed), and reading the user back shows it. Then clears it.
 * Returns 0 when every step worked. */
static int RunRichPresenceDemo(void) {
    const qvnRichPresenceOptionsHandle options = qvn_RichPresenceOptions_Create();
    qvnMessageHandle message;
    int ok = 1;

    qvn_RichPresenceOptions_SetApiName(options, "arena");
    qvn_RichPresenceOptions_SetDeeplinkMessageOverride(options, "join:arena");
    qvn_RichPresenceOptions_SetIsJoinable(options, true);
    qvn_RichPresenceOptions_SetArgsString(options, "mode", "duel");
    printf("rich presence: in \"arena\", joinable with \"join:arena\"\n");
    message = WaitForAnswer(qvn_RichPresence_Set(options));
    qvn_RichPresenceOptions_Destroy(options); /* the export copied what it needs */
    if (!AnswerOk("rich presence set", message)) ok = 0;
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_User_Get(qvn_GetLoggedInUserID()));
    if (AnswerOk("the signed-in user, read back", message)) {
        const qvnUserHandle user = qvn_Message_GetUser(message);
        printf("  presence destination \"%s\", deeplink \"%s\"\n",
               qvn_User_GetPresenceDestinationApiName(user),
               qvn_User_GetPresenceDeeplinkMessage(user));
        if (strcmp(qvn_User_GetPresenceDestinationApiName(user), "arena") != 0) ok = 0;
    } else {
        ok = 0;
    }
    if (message != NULL) qvn_FreeMessage(message);

    message = WaitForAnswer(qvn_RichPresence_Clear());
    if (!AnswerOk("rich presence cleared", message)) ok = 0;
    if (message != NULL) qvn_FreeMessage(message);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    const char* baseUrl = Setting(argc, argv, "--base-url", "QVN_SAMPLE_BASE_URL");
    const char* email = Setting(argc, argv, "--email", "QVN_SAMPLE_EMAIL");
    const char* passwordEnv = Setting(argc, argv, "--password-env", NULL);
    const char* password = getenv(passwordEnv != NULL ? passwordEnv : "QVN_SAMPLE_PASSWORD");
    const char* appIdText = Setting(argc, argv, "--app-id", "QVN_SAMPLE_APP_ID");
    const char* peerText = Setting(argc, argv, "--peer", NULL);
    const char* matchPool = Setting(argc, argv, "--match-pool", "QVN_SAMPLE_MATCH_POOL");
    const char* voiceRateText = Setting(argc, argv, "--voice-rate", NULL);
    const char* partyText = Setting(argc, argv, "--party", NULL);
    const char* partySizeText = Setting(argc, argv, "--party-size", NULL);
    const char* partySync = Setting(argc, argv, "--party-sync", NULL);
    const char* partyCast = Setting(argc, argv, "--party-cast", NULL);
    int partyLeave = 0;
    int voiceRate = 48000;
    int voice = 0;
    qvnID peer = 0;
    int connect = 0;
    int peered;
    qvnStandaloneInitParams params;
    qvnRequest startUp;
    qvnPlatformInitializeResult result = qvnPlatformInitializeResult_Unknown;
    int answered = 0;
    int toured = 0;
    int invited = -1; /* -1: no push service was named */
    int matched = -1; /* -1: no match was asked for */
    int matchOnly = 0;
    int localService = 0;
    long deadline;
    int i;

    /* One line at a time, so that the library's lines (standard error) and these interleave in
     * the order they happen. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--quiet") == 0) g_quiet = 1;
        if (strcmp(argv[i], "--local-service") == 0) localService = 1;
        if (strcmp(argv[i], "--connect") == 0) connect = 1;
        if (strcmp(argv[i], "--match-only") == 0) matchOnly = 1;
        if (strcmp(argv[i], "--voice") == 0) voice = 1;
        if (strcmp(argv[i], "--party-leave") == 0) partyLeave = 1;
    }
    if (voiceRateText != NULL) {
        voiceRate = atoi(voiceRateText);
        if (voiceRate != 48000 && voiceRate != 44100 && voiceRate != 24000) {
            Usage(argv[0]);
            return 2;
        }
    }
    if (peerText != NULL && !ParseAppId(peerText, &peer)) {
        Usage(argv[0]);
        return 2;
    }
    if (matchPool != NULL && matchPool[0] == '\0') matchPool = NULL;
    if (partyText != NULL) {
        qvnID party = 0;
        const char* token = getenv("QVN_SAMPLE_ACCESS_TOKEN");
        const long size = partySizeText != NULL ? atol(partySizeText) : 3;
        int partied;
        if (!ParseAppId(partyText, &party) || token == NULL || token[0] == '\0' ||
            baseUrl == NULL || size < 2 || size > PARTY_MAX) {
            Usage(argv[0]);
            return 2;
        }
        qvn_SetPlatformLogFunc(LogSink);
        if (qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(baseUrl, token) !=
            qvnPlatformInitializeResult_Success) {
            printf("the start-up with the access token failed\n");
            return 1;
        }
        partied = PartyDemo(baseUrl, token, party, (size_t)size, partySync, partyLeave, partyCast);
        printf("shutting down\n");
        fflush(stdout);
        qvn_PlatformTeardownPlugin();
        return partied ? 0 : 1;
    }
    if (localService) {
        qvnID appId = 0;
        if (!ParseAppId(appIdText, &appId)) {
            Usage(argv[0]);
            return 2;
        }
        qvn_SetPlatformLogFunc(LogSink);
        return RunLocalService(appIdText);
    }
    memset(&params, 0, sizeof(params));
    params.version = QVN_STANDALONE_INIT_PARAMS_VERSION;
    if (email == NULL || password == NULL || !ParseAppId(appIdText, &params.appId) ||
        (matchOnly && matchPool == NULL)) {
        Usage(argv[0]);
        return 2;
    }
    params.email = email;
    params.password = password;
    params.apiBaseUrlOverride = baseUrl; /* null: the library's built-in web API */

    qvn_SetPlatformLogFunc(LogSink);
    printf("starting the library (standalone) against %s as %s, application %s\n",
           baseUrl != NULL && baseUrl[0] != '\0' ? baseUrl : "the built-in web API", email,
           appIdText);
    startUp = qvn_Platform_InitializeStandaloneQuiven(&params);
    if (startUp == 0) {
        printf("the start-up was refused\n");
        return 1;
    }
    printf("start-up request %" PRIu64 " queued; waiting for its message\n", (uint64_t)startUp);

    /* The game loop: pop and print every message; the start-up's message ends the wait. */
    deadline = NowMs() + START_UP_TIMEOUT_MS;
    while (!answered && NowMs() < deadline) {
        qvnMessageHandle message;
        while ((message = qvn_PopMessage()) != NULL) {
            const int isStartUp = qvn_Message_GetRequestID(message) == startUp &&
                                  IsStartUpType(qvn_Message_GetType(message));
            PrintMessage(message, isStartUp ? &result : NULL);
            if (isStartUp) answered = 1;
            qvn_FreeMessage(message);
        }
        if (!answered) SleepMs(POLL_INTERVAL_MS);
    }

    if (!answered) {
        printf("no answer to the start-up within %d seconds\n", START_UP_TIMEOUT_MS / 1000);
    } else if (result == qvnPlatformInitializeResult_Success && qvn_IsPlatformInitialized()) {
        const char* locale = qvn_GetLoggedInUserLocale();
        printf("standalone initialization succeeded\n");
        printf("signed-in user: id %" PRIu64 ", locale %s\n", (uint64_t)qvn_GetLoggedInUserID(),
               locale != NULL ? locale : "(none)");

        deadline = NowMs() + RUN_AFTER_START_UP_MS;
        while (NowMs() < deadline) {
            qvnMessageHandle message;
            while ((message = qvn_PopMessage()) != NULL) {
                PrintMessage(message, NULL);
                qvn_FreeMessage(message);
            }
            SleepMs(POLL_INTERVAL_MS);
        }
        if (peer != 0) {
            peered = PeerDemo(peer, connect);
            printf("peer-to-peer exchange %s\n", peered ? "done" : "failed");
            if (peered && voice) {
                peered = VoiceDemo(peer, voiceRate);
                printf("voice %s\n", peered ? "arrived" : "missing");
            }
            printf("shutting down\n");
            fflush(stdout);
            qvn_PlatformTeardownPlugin();
            return peered ? 0 : 1;
        }
        if (matchOnly) {
            toured = 1;
        } else {
            toured = RoomTour();
            if (RunCloudSaveDemo() != 0) printf("the cloud-save demo failed\n");
            if (RunScoresDemo() != 0) printf("the achievement and leaderboard demo failed\n");
            if (RunRichPresenceDemo() != 0) printf("the rich-presence demo failed\n");
            if (!MatchmakingDemo()) printf("the matchmaking demo failed\n");
            printf("room tour %s\n", toured ? "done" : "failed");
            if (getenv("QVN_PUSH_HOST") != NULL) {
                invited = AwaitRoomInvitation();
                printf("room invitation by push %s\n", invited ? "received" : "missing");
            }
        }
        if (matchPool != NULL) {
            matched = AwaitMatch(matchPool);
            printf("match found by push %s\n", matched ? "received" : "missing");
        }
    } else {
        printf("standalone initialization failed\n");
    }

    printf("shutting down\n");
    fflush(stdout);
    qvn_PlatformTeardownPlugin();
    return answered && result == qvnPlatformInitializeResult_Success && toured && invited != 0 &&
                   matched != 0
               ? 0
               : 1;
}
