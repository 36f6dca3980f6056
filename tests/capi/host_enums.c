/* A C host linking the shared object: enum, message-type and ID helpers seen from C. */
#include <stdio.h>
#include <string.h>

#include "qvn_Platform.h"

static int failures = 0;
static char lastTag[256];
static char lastText[1024];
static int lines = 0;

/* Copies both strings so that main can compare them after the logging call has returned. snprintf
   cuts long text and always terminates it. */
static void Sink(const char* tag, const char* text) {
    snprintf(lastTag, sizeof(lastTag), "%s", tag);
    snprintf(lastText, sizeof(lastText), "%s", text);
    ++lines;
}

/* A failed check is counted and the run goes on, so one run reports all failures and main turns
   the count into the exit code. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

int main(void) {
    char buffer[32];
    /* Starts at a value no check expects, so the later 42 must have been written by the parser. */
    qvnID id = 7;

    qvn_SetPlatformLogFunc(Sink);

    /* Enumerations: exact wire names, case-sensitive, unknown values. */
    CHECK(strcmp(qvnRoomJoinPolicy_ToString(qvnRoomJoinPolicy_Everyone), "EVERYONE") == 0);
    CHECK(strcmp(qvnRoomJoinPolicy_ToString((qvnRoomJoinPolicy)42), "UNKNOWN") == 0);
    CHECK(qvnRoomJoinPolicy_FromString("EVERYONE") == qvnRoomJoinPolicy_Everyone);
    CHECK(qvnRoomJoinPolicy_FromString("everyone") == qvnRoomJoinPolicy_Unknown);
    CHECK(qvnRoomJoinPolicy_FromString("") == qvnRoomJoinPolicy_Unknown);
    /* Unknown text and unknown values are ordinary answers and log nothing. */
    CHECK(lines == 0);

    /* A null text logs one line through the host's sink. */
    CHECK(qvnRoomJoinPolicy_FromString(NULL) == qvnRoomJoinPolicy_Unknown);
    CHECK(lines == 1);
    CHECK(strcmp(lastText, "qvnRoomJoinPolicy_FromString: string was null") == 0);
    CHECK(strcmp(lastTag, "roomjoinpolicy") == 0);

    /* Message types. */
    CHECK(strcmp(qvnMessageType_ToString(qvnMessage_Room_Join), "qvnMessage_Room_Join") == 0);
    CHECK(strcmp(qvnMessageType_ToString((qvnMessageType)0), "UNKNOWN") == 0);
    CHECK(qvnMessageType_IsNotification(qvnMessage_Notification_Room_RoomUpdate));
    CHECK(!qvnMessageType_IsNotification(qvnMessage_Room_Join));

    /* IDs. */
    CHECK(qvnID_ToString(buffer, sizeof(buffer), 18446744073709551615ULL));
    CHECK(strcmp(buffer, "18446744073709551615") == 0);
    /* Four digits need five bytes, so a size of 4 is refused. */
    CHECK(!qvnID_ToString(buffer, 4, 1234));
    /* Leading zeros do not switch to octal, which would give 34. */
    CHECK(qvnID_FromString(&id, "00042") && id == 42);
    /* A failed parse leaves the output as it was, so id is still 42. */
    CHECK(!qvnID_FromString(&id, "abc") && id == 42);
    CHECK(!qvnID_FromString(NULL, "1"));

    /* A null sink silences logging. */
    qvn_SetPlatformLogFunc(NULL);
    qvnRoomJoinPolicy_FromString(NULL);
    CHECK(lines == 1);

    if (failures == 0) printf("C host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
