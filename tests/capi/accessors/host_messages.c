/* A C host reading messages through the public interface: every message accessor on real
 * messages (built by the message factory from reply texts, or as the library builds them
 * itself), on error, text and empty messages, on null handles, and the typed twin of a text
 * message in Unity mode. Checks the values and the exact log lines. */
#include <stdio.h>
#include <string.h>

#include "capi/accessors/host_support.h"
#include "qvn_Platform.h"

// Runs the public message accessors from C and counts every deviation in `failures` instead of
// stopping at the first. The log sink counts lines and keeps the latest one, so a check notes the
// count, makes one call and then compares. Two tables drive the bulk of the work: one of getters
// behind a common signature, one of messages, and each message is tried with each getter. The
// entry point installs the sink before any group runs, and the Unity group comes last because it
// switches a process-wide mode that the earlier groups need off.
static int failures = 0;
// Only ever grows; checks look at the difference from an earlier value, so no group has to reset
// it.
static int lines = 0;
static char lastTag[256];
static char lastText[1024];

// Copies both strings, so the checks do not depend on how long the logger keeps its buffers.
// Longer texts are cut to the buffer size and would then fail an exact comparison.
static void Sink(const char* tag, const char* text) {
    snprintf(lastTag, sizeof(lastTag), "%s", tag);
    snprintf(lastText, sizeof(lastText), "%s", text);
    ++lines;
}

// The do/while wrapper makes the macro a single statement, usable in an unbraced if. `cond` is
// evaluated once, `what` only on failure, and execution goes on afterwards, so code that needs the
// condition must test it again itself.
#define CHECK(cond, what)                                                                       \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, what); \
            ++failures;                                                                         \
        }                                                                                       \
    } while (0)

/* One logged line since `before`, in the message accessors' tag, with exactly `text`. */
static void ExpectOneLine(int before, const char* text) {
    // Has to be checked along with the text: when nothing was logged, the buffers still hold the
    // previous line, which might happen to match.
    CHECK(lines == before + 1, text);
    CHECK(strcmp(lastTag, "qvn_message") == 0, lastTag);
    // Passes the line actually logged as the label, so a mismatch prints what the accessor wrote.
    CHECK(strcmp(lastText, text) == 0, lastText);
}

/* Every payload getter, in the interface's order. */
// clang-format off
#define QVN_TEST_PAYLOADS(X) \
    X(AbuseReportRecording) \
    X(AchievementDefinitionArray) \
    X(AchievementProgressArray) \
    X(AchievementUpdate) \
    X(ApplicationVersion) \
    X(AssetDetails) \
    X(AssetDetailsArray) \
    X(AssetFileDeleteResult) \
    X(AssetFileDownloadCancelResult) \
    X(AssetFileDownloadResult) \
    X(AssetFileDownloadUpdate) \
    X(CalApplicationFinalized) \
    X(CalApplicationProposed) \
    X(CalApplicationSuggestionArray) \
    X(CloudStorageConflictMetadata) \
    X(CloudStorageData) \
    X(CloudStorageMetadata) \
    X(CloudStorageMetadataArray) \
    X(CloudStorageUpdateResponse) \
    X(DestinationArray) \
    X(Error) \
    X(InstalledApplicationArray) \
    X(LaunchBlockFlowResult) \
    X(LaunchFriendRequestFlowResult) \
    X(LaunchReportFlowResult) \
    X(LaunchUnblockFlowResult) \
    X(LeaderboardEntryArray) \
    X(LeaderboardUpdateStatus) \
    X(LinkedAccountArray) \
    X(LivestreamingApplicationStatus) \
    X(LivestreamingStartResult) \
    X(LivestreamingStatus) \
    X(LivestreamingVideoStats) \
    X(MatchmakingAdminSnapshot) \
    X(MatchmakingBrowseResult) \
    X(MatchmakingEnqueueResult) \
    X(MatchmakingEnqueueResultAndRoom) \
    X(MatchmakingStats) \
    X(OrgScopedID) \
    X(Party) \
    X(PartyID) \
    X(PartyUpdateNotification) \
    X(PidArray) \
    X(ProductArray) \
    X(Purchase) \
    X(PurchaseArray) \
    X(Room) \
    X(RoomArray) \
    X(RoomInviteNotification) \
    X(RoomInviteNotificationArray) \
    X(SdkAccountArray) \
    X(ShareMediaResult) \
    X(SystemPermission) \
    X(SystemVoipState) \
    X(User) \
    X(UserAndRoomArray) \
    X(UserArray) \
    X(UserProof) \
    X(UserReportID) \
    X(HttpTransferUpdate) \
    X(MatchmakingRoomArray) \
    X(NetworkingPeer) \
    X(PingResult) \
    X(PlatformInitialize)
// clang-format on

typedef const void* (*Getter)(const qvnMessageHandle message);

// Written by hand because String is not in the payload list; it returns a text rather than a
// payload handle.
static const void* Get_String(const qvnMessageHandle message) {
    return qvn_Message_GetString(message);
}
// Pastes the payload name into both function names: Room gives Get_Room, which calls
// qvn_Message_GetRoom. Each real getter returns its own handle type, and calling one through a
// pointer of another function type is undefined in C, so the wrapper does the cast instead.
#define QVN_TEST_WRAP(Name)                                         \
    static const void* Get_##Name(const qvnMessageHandle message) { \
        return (const void*)qvn_Message_Get##Name(message);         \
    }
QVN_TEST_PAYLOADS(QVN_TEST_WRAP)

static const struct {
    // Completes "qvn_Message_Get" in the expected log lines and is compared with payload names in
    // Answers, so it must match the getter's suffix exactly.
    const char* name;
    Getter get;
} getters[] = {{"String", Get_String},
#define QVN_TEST_ROW(Name) {#Name, Get_##Name},
               QVN_TEST_PAYLOADS(QVN_TEST_ROW)};
// Taken from the array, so a payload added to the list above gets its wrapper, its row and its
// checks without further edits.
static const size_t getterCount = sizeof(getters) / sizeof(getters[0]);

// Fields only, with no braces and no trailing comma, so the text fits inside a nested object as
// well as at the top level. The CloudStorageMetadata row uses it in both places, so one reply
// serves either shape.
#define METADATA                                                                           \
    "\"bucket\":\"saves\",\"checksum\":\"c\",\"counter\":3,\"data_size\":12,"              \
    "\"extra_data\":\"\",\"file_path\":\"/f\",\"key\":\"slot1\",\"save_time\":1700000000," \
    "\"status\":\"IN_SYNC\",\"version_handle\":\"v1\""
// Placed both under "matchmaking_stats" and at the top level in its row, for the same reason as
// METADATA.
#define STATS                                                                 \
    "\"draw_count\":1,\"loss_count\":2,\"skill_level\":3,\"skill_mean\":1.5," \
    "\"skill_standard_deviation\":0.5,\"win_count\":4"

/* The messages: the payload each holds, the payload name its wrong-getter texts give, its type
 * (0: the first of that payload) and its reply text (null: built as the library builds it). */
static const struct {
    // Selects the message type or the local maker, decides which getters should answer, and labels
    // failures.
    const char* payload;
    // Equal to `payload` except for PlatformInitialize, whose wrong-getter lines end in "use
    // qvn_Message_GetUNKNOWN_PAYLOAD instead".
    const char* named;
    // Zero can stand for "look it up" because the lookup itself returns zero only when it finds
    // nothing. SystemVoipState names its type, so that its reply text goes with one particular
    // request.
    qvnMessageType type;
    const char* json;
} messages[] = {
    {"Empty", "Empty", 0, "{}"},
    {"String", "String", 0, "the text"},
    {"AbuseReportRecording", "AbuseReportRecording", 0, "{\"recording_uuid\":\"u-1\"}"},
    {"AchievementDefinitionArray", "AchievementDefinitionArray", 0,
     "{\"data\":[{\"achievement_type\":\"SIMPLE\",\"api_name\":\"a\",\"bitfield_length\":0,"
     "\"target\":\"1\"}]}"},
    {"AchievementProgressArray", "AchievementProgressArray", 0, "{\"data\":[]}"},
    {"AchievementUpdate", "AchievementUpdate", 0, "{\"just_unlocked\":true,\"api_name\":\"a\"}"},
    {"ApplicationVersion", "ApplicationVersion", 0,
     "{\"currentVersionCode\":1,\"currentVersion\":\"1.0\",\"latestVersionCode\":2,"
     "\"latestVersion\":\"2.0\"}"},
    {"AssetDetails", "AssetDetails", 0,
     "{\"asset_id\":\"5\",\"asset_type\":\"default\",\"download_status\":\"installed\","
     "\"filepath\":\"/a\",\"iap_status\":\"free\"}"},
    {"AssetDetailsArray", "AssetDetailsArray", 0, "{\"data\":[]}"},
    {"AssetFileDeleteResult", "AssetFileDeleteResult", 0,
     "{\"asset_file_id\":\"1\",\"asset_id\":\"2\",\"filepath\":\"/a\",\"success\":true}"},
    {"AssetFileDownloadCancelResult", "AssetFileDownloadCancelResult", 0,
     "{\"asset_file_id\":\"1\",\"asset_id\":\"2\",\"filepath\":\"/a\",\"success\":true}"},
    {"AssetFileDownloadResult", "AssetFileDownloadResult", 0,
     "{\"asset_id\":\"2\",\"filepath\":\"/a\"}"},
    {"AssetFileDownloadUpdate", "AssetFileDownloadUpdate", 0,
     "{\"asset_file_id\":\"1\",\"asset_id\":\"2\",\"bytes_total\":10,\"bytes_transferred\":5,"
     "\"completed\":false}"},
    {"CalApplicationFinalized", "CalApplicationFinalized", 0,
     "{\"countdown_ms\":5,\"id\":\"3\",\"launch_details\":\"x\"}"},
    {"CalApplicationProposed", "CalApplicationProposed", 0, "{\"id\":\"3\"}"},
    {"CalApplicationSuggestionArray", "CalApplicationSuggestionArray", 0, "{\"data\":[]}"},
    {"CloudStorageConflictMetadata", "CloudStorageConflictMetadata", 0,
     "{\"local\":{" METADATA "},\"remote\":{" METADATA "}}"},
    {"CloudStorageData", "CloudStorageData", 0, NULL},
    {"CloudStorageMetadata", "CloudStorageMetadata", 0, "{\"local\":{" METADATA "}," METADATA "}"},
    {"CloudStorageMetadataArray", "CloudStorageMetadataArray", 0, "{\"data\":[]}"},
    {"CloudStorageUpdateResponse", "CloudStorageUpdateResponse", 0,
     "{\"bucket\":\"b\",\"key\":\"k\",\"status\":\"OK\",\"version_handle\":\"v\"}"},
    {"DestinationArray", "DestinationArray", 0,
     "{\"data\":[{\"api_name\":\"d\",\"display_name\":\"D\"}]}"},
    {"InstalledApplicationArray", "InstalledApplicationArray", 0, "{\"data\":[]}"},
    {"LaunchBlockFlowResult", "LaunchBlockFlowResult", 0,
     "{\"did_block\":true,\"did_cancel\":false}"},
    {"LaunchFriendRequestFlowResult", "LaunchFriendRequestFlowResult", 0,
     "{\"did_cancel\":false,\"did_send_request\":true}"},
    {"LaunchReportFlowResult", "LaunchReportFlowResult", 0, "{\"did_cancel\":false}"},
    {"LaunchUnblockFlowResult", "LaunchUnblockFlowResult", 0,
     "{\"did_cancel\":false,\"did_unblock\":true}"},
    {"LeaderboardEntryArray", "LeaderboardEntryArray", 0, "{\"data\":[]}"},
    {"LeaderboardUpdateStatus", "LeaderboardUpdateStatus", 0, "{\"did_update\":true}"},
    {"LinkedAccountArray", "LinkedAccountArray", 0, "{\"data\":[]}"},
    {"LivestreamingApplicationStatus", "LivestreamingApplicationStatus", 0,
     "{\"streaming_enabled\":true}"},
    {"LivestreamingStartResult", "LivestreamingStartResult", 0,
     "{\"streaming_result_string\":\"SUCCESS\"}"},
    {"LivestreamingStatus", "LivestreamingStatus", 0,
     "{\"is_paused\":false,\"livestreaming_enabled\":true,\"mic_enabled\":true}"},
    {"LivestreamingVideoStats", "LivestreamingVideoStats", 0,
     "{\"comment_count\":1,\"reaction_count\":2,\"total_views\":\"3\"}"},
    {"MatchmakingAdminSnapshot", "MatchmakingAdminSnapshot", 0,
     "{\"candidates\":[],\"my_current_threshold\":0.5}"},
    {"MatchmakingBrowseResult", "MatchmakingBrowseResult", 0, NULL},
    {"MatchmakingEnqueueResult", "MatchmakingEnqueueResult", 0, "{\"pool_key\":\"p\"}"},
    {"MatchmakingEnqueueResultAndRoom", "MatchmakingEnqueueResultAndRoom", 0,
     "{\"viewer_room\":{\"id\":\"5\"}}"},
    {"MatchmakingNotification", "MatchmakingNotification", 0,
     "{\"matchmade_room\":{\"id\":\"5\"},\"trace_id\":\"t\"}"},
    {"MatchmakingStats", "MatchmakingStats", 0, "{\"matchmaking_stats\":{" STATS "}," STATS "}"},
    {"OrgScopedID", "OrgScopedID", 0, "{\"org_scoped_id\":\"77\"}"},
    {"Party", "Party", 0, "{\"id\":\"8\",\"current_party\":{\"id\":\"8\"}}"},
    {"PartyID", "PartyID", 0, "{\"party_id\":\"8\"}"},
    {"PartyUpdateNotification", "PartyUpdateNotification", 0,
     "{\"action\":\"Join\",\"party_id\":\"8\",\"sender_id\":\"9\",\"update_timestamp\":\"t\","
     "\"user_alias\":\"a\",\"user_id\":\"10\"}"},
    {"PidArray", "PidArray", 0, "{\"data\":[]}"},
    {"ProductArray", "ProductArray", 0, "{\"data\":[]}"},
    {"Purchase", "Purchase", 0, "{\"grant_time\":1,\"id\":\"12\",\"item\":{\"sku\":\"s\"}}"},
    {"PurchaseArray", "PurchaseArray", 0, "{\"data\":[]}"},
    {"Room", "Room", 0,
     "{\"id\":\"5\",\"viewer_room\":{\"id\":\"5\"},\"current_room\":{\"id\":\"5\"}}"},
    {"RoomArray", "RoomArray", 0, "{\"data\":[{\"id\":\"5\"}]}"},
    {"RoomInviteNotification", "RoomInviteNotification", 0,
     "{\"id\":\"1\",\"room_id\":\"2\",\"sender_id\":\"3\",\"sent_time\":4}"},
    {"RoomInviteNotificationArray", "RoomInviteNotificationArray", 0, "{\"data\":[]}"},
    {"SdkAccountArray", "SdkAccountArray", 0, "{\"data\":[]}"},
    {"ShareMediaResult", "ShareMediaResult", 0, "{\"status\":\"SHARED\"}"},
    {"SystemPermission", "SystemPermission", 0,
     "{\"has_permission\":true,\"permission_grant_status\":\"GRANTED\"}"},
    {"SystemVoipState", "SystemVoipState", qvnMessage_Voip_SetSystemVoipSuppressed,
     "{\"microphone_muted\":\"ON\",\"passthrough\":false,\"status\":\"UNAVAILABLE\"}"},
    {"User", "User", 0, "{\"id\":\"5\",\"alias\":\"a\"}"},
    {"UserAndRoomArray", "UserAndRoomArray", 0, "{\"data\":[]}"},
    {"UserArray", "UserArray", 0, "{\"data\":[]}"},
    {"UserProof", "UserProof", 0, "{\"nonce\":\"n\"}"},
    {"UserReportID", "UserReportID", 0, "{\"did_cancel\":false}"},
    {"HttpTransferUpdate", "HttpTransferUpdate", 0, NULL},
    {"PlatformInitialize", "UNKNOWN_PAYLOAD", 0, NULL},
};
static const size_t messageCount = sizeof(messages) / sizeof(messages[0]);

/* Whether the getter `getter` hands out something on a message holding `payload`. */
static int Answers(const char* payload, const char* getter) {
    // Covers the ordinary case. "Empty" has no getter of that name, so every getter is expected to
    // refuse an empty message.
    if (strcmp(payload, getter) == 0) return 1;
    // There is no getter named after this payload in the table; its room is reached through the
    // Room getter alone.
    if (strcmp(payload, "MatchmakingNotification") == 0) return strcmp(getter, "Room") == 0;
    // The browse result's own getter has already matched above, so these two bring the number of
    // getters that answer to three.
    if (strcmp(payload, "MatchmakingBrowseResult") == 0) {
        return strcmp(getter, "RoomArray") == 0 || strcmp(getter, "MatchmakingRoomArray") == 0;
    }
    return 0;
}

// The four accessors that are not payload getters are written out, since their return types
// differ; the payload getters then go through the table. Each must return zero or null and log
// exactly one line.
static void NullHandles(void) {
    char expected[256];
    size_t i;
    // Taken again before each call, because the previous call has already raised the count by one.
    int before = lines;
    CHECK(qvn_Message_GetType(NULL) == 0, "type");
    ExpectOneLine(before, "qvn_Message_GetType: got a null handle, returning a zero value");
    before = lines;
    CHECK(qvn_Message_GetRequestID(NULL) == 0, "request id");
    ExpectOneLine(before, "qvn_Message_GetRequestID: got a null handle, returning a zero value");
    before = lines;
    CHECK(!qvn_Message_IsError(NULL), "error flag");
    ExpectOneLine(before, "qvn_Message_IsError: got a null handle, returning a zero value");
    before = lines;
    CHECK(qvn_Message_GetNativeMessage(NULL) == NULL, "native");
    ExpectOneLine(before,
                  "qvn_Message_GetNativeMessage: got a null handle, returning a zero value");
    for (i = 0; i < getterCount; ++i) {
        // For the Room row this gives "qvn_Message_GetRoom: got a null handle, returning a zero
        // value".
        snprintf(expected, sizeof(expected),
                 "qvn_Message_Get%s: got a null handle, returning a zero value", getters[i].name);
        before = lines;
        CHECK(getters[i].get(NULL) == NULL, getters[i].name);
        ExpectOneLine(before, expected);
    }
}

/* Every getter on one message: the ones that answer give non-null without a line, all others
 * null with the line naming the getter to use. */
static void AllGettersOn(qvnMessageHandle message, const char* payload, const char* named) {
    char expected[512];
    size_t i;
    for (i = 0; i < getterCount; ++i) {
        // Noted before the getter runs; everything up to the comparison counts towards this
        // getter.
        int before = lines;
        const void* got = getters[i].get(message);
        if (Answers(payload, getters[i].name)) {
            CHECK(got != NULL, getters[i].name);
            // A getter that answers must be silent; if it is not, the label shows the unwanted
            // line.
            CHECK(lines == before, lastText);
            continue;
        }
        CHECK(got == NULL, getters[i].name);
        // An error message gets a fixed text that names neither its message type nor `named`, so
        // it needs its own format.
        if (qvn_Message_IsError(message)) {
            snprintf(expected, sizeof(expected),
                     "qvn_Message_Get%s: caught an QVNPlatformException: message is of type "
                     "Error, use qvn_Message_GetError() instead",
                     getters[i].name);
        } else {
            // On a Room message, the User getter must log that the message is of its type's name
            // and end in "use qvn_Message_GetRoom instead". The type lookups here run after
            // `before` was taken, so they must not log, or the single-line check fails.
            snprintf(expected, sizeof(expected),
                     "qvn_Message_Get%s: caught an QVNPlatformException: message is of type %s, "
                     "use qvn_Message_Get%s instead",
                     getters[i].name, qvnMessageType_ToString(qvn_Message_GetType(message)), named);
        }
        ExpectOneLine(before, expected);
    }
}

// Takes each row from creation to release: build the message, check its header, try all getters,
// free it.
static void EveryPayload(void) {
    size_t i;
    for (i = 0; i < messageCount; ++i) {
        // Differs for each row (1000, 1001, and so on), so an id left over from another message or
        // a constant would be noticed.
        const qvnRequest id = 1000 + (qvnRequest)i;
        qvnMessageType type = messages[i].type;
        qvnMessageHandle message;
        if (messages[i].json != NULL) {
            // Rows without a type use the first one carrying the payload, public types preferred.
            if (type == 0) type = qvn_test_TypeOfPayload(messages[i].payload);
            CHECK(type != 0, messages[i].payload);
            message = qvn_test_FromReply(type, messages[i].json, id);
        } else {
            message = qvn_test_LocalMessage(messages[i].payload, id);
            // The maker chooses the type for these payloads, so it is read back here. If no
            // message was made, the accessor returns zero and the null check below reports the
            // row.
            type = qvn_Message_GetType(message);
        }
        CHECK(message != NULL, messages[i].payload);
        // CHECK does not leave the loop, so this skips a row that has nothing to inspect or free.
        if (message == NULL) continue;
        CHECK(!qvn_Message_IsError(message), messages[i].payload);
        CHECK(qvn_Message_GetType(message) == type, messages[i].payload);
        CHECK(qvn_Message_GetRequestID(message) == id, messages[i].payload);
        // When a reply was unexpectedly rejected, prints the parser's reason once rather than
        // letting every getter check fail on the error message.
        if (qvn_Message_IsError(message)) {
            fprintf(stderr, "  %s: %s\n", messages[i].payload,
                    qvn_Error_GetMessage(qvn_Message_GetError(message)));
        } else {
            AllGettersOn(message, messages[i].payload, messages[i].named);
        }
        // Holds only while Unity mode is off, so this function must run before the mode is
        // switched or after it is restored.
        CHECK(qvn_Message_GetNativeMessage(message) == message, "outside Unity mode: itself");
        qvn_FreeMessage(message);
    }
}

// Checks contents and identities that the table-driven pass cannot see, since that one only tests
// for null and for log lines. Each block owns its message and frees it before building the next.
static void SpecialMessages(void) {
    qvnMessageHandle message;
    qvnErrorHandle error;
    int before;

    /* An error message answers only qvn_Message_GetError. */
    message = qvn_test_ErrorMessage(qvnMessage_Room_Join, 42, "room is full", 77);
    CHECK(qvn_Message_IsError(message), "error flag");
    CHECK(qvn_Message_GetType(message) == qvnMessage_Room_Join, "error type");
    CHECK(qvn_Message_GetRequestID(message) == 77, "error id");
    // "Error" matches the name of one getter only, so all the others, String included, must
    // refuse.
    AllGettersOn(message, "Error", "Error");
    error = qvn_Message_GetError(message);
    CHECK(qvn_Error_GetCode(error) == 42, "code");
    CHECK(strcmp(qvn_Error_GetMessage(error), "room is full") == 0, "message");
    // Status 500 and the text "shown" are constants in qvn_test_ErrorMessage; code, text and id
    // come from the call above.
    CHECK(qvn_Error_GetHttpCode(error) == 500, "http code");
    CHECK(strcmp(qvn_Error_GetDisplayableMessage(error), "shown") == 0, "displayable");
    qvn_FreeMessage(message);

    /* A text message holds its text. */
    message = qvn_test_FromReply(qvn_test_TypeOfPayload("String"), "a text", 5);
    CHECK(strcmp(qvn_Message_GetString(message), "a text") == 0, "text");
    qvn_FreeMessage(message);

    /* The room list of a browse result is one object behind both getters. */
    message = qvn_test_LocalMessage("MatchmakingBrowseResult", 6);
    CHECK(qvn_Message_GetMatchmakingBrowseResult(message) != NULL, "browse");
    // The two handles have different types, so both are cast before their addresses are compared.
    CHECK((const void*)qvn_Message_GetRoomArray(message) ==
              (const void*)qvn_Message_GetMatchmakingRoomArray(message),
          "one room list");
    qvn_FreeMessage(message);

    /* A match-found notification answers qvn_Message_GetRoom with its room. */
    message = qvn_test_FromReply(qvnMessage_Notification_Matchmaking_MatchFound,
                                 "{\"matchmade_room\":{\"id\":\"5\"},\"trace_id\":\"t\"}", 7);
    CHECK(qvn_Message_GetRoom(message) != NULL, "room of the notification");
    before = lines;
    CHECK(qvn_Message_GetMatchmakingBrowseResult(message) == NULL, "not a browse result");
    // Counts the line only; its exact wording is checked for this payload in EveryPayload.
    CHECK(lines == before + 1, "logged");
    qvn_FreeMessage(message);

    /* A reply that does not parse becomes an error message of its type and id. */
    message = qvn_test_FromReply(qvnMessage_User_Get, "{not json", 8);
    // The factory still returns a message for a malformed reply, so callers have to test the error
    // flag rather than look for null.
    CHECK(qvn_Message_IsError(message), "unparsable reply");
    CHECK(qvn_Message_GetRequestID(message) == 8, "id kept");
    CHECK(qvn_Error_GetCode(qvn_Message_GetError(message)) == 10, "code 10");
    qvn_FreeMessage(message);
}

// A raw reply in Unity mode is a text message, and its native message is a second, typed message
// parsed from that text. The text message owns this twin.
static void UnityTwins(void) {
    qvnMessageHandle text;
    qvnMessageHandle twin;
    qvnMessageHandle error;

    // Must come before the messages are made: the raw flag produces a text message only while the
    // mode is on.
    qvn_test_SetUnityMode(true);
    text = qvn_test_FromRawReply(qvnMessage_User_Get, "{\"id\":\"5\",\"alias\":\"a\"}", 21);
    // The text must come back character for character, not parsed and written out again.
    CHECK(strcmp(qvn_Message_GetString(text), "{\"id\":\"5\",\"alias\":\"a\"}") == 0, "raw text");
    twin = qvn_Message_GetNativeMessage(text);
    CHECK(twin != NULL && twin != text, "a twin");
    CHECK(qvn_Message_GetType(twin) == qvnMessage_User_Get, "twin type");
    CHECK(qvn_Message_GetRequestID(twin) == 21, "twin id");
    CHECK(qvn_Message_GetUser(twin) != NULL, "twin payload");
    // A second request must return the same pointer, so the twin is made once and kept.
    CHECK(qvn_Message_GetNativeMessage(text) == twin, "the same twin");
    // `twin` must not be freed separately, which would release it twice, nor used after this line.
    qvn_FreeMessage(text); /* frees the twin too */

    text = qvn_test_FromRawReply(qvnMessage_User_Get, "{broken", 22);
    twin = qvn_Message_GetNativeMessage(text);
    // Parsing fails only in the twin, which turns into an error message with the same code as an
    // unparsable ordinary reply.
    CHECK(qvn_Message_IsError(twin), "twin of a broken text");
    CHECK(qvn_Error_GetCode(qvn_Message_GetError(twin)) == 10, "code 10");
    CHECK(strcmp(qvn_Message_GetString(text), "{broken") == 0, "text still readable");
    qvn_FreeMessage(text);

    error = qvn_test_ErrorMessage(qvnMessage_User_Get, 3, "x", 23);
    // An error message has no text to parse, so even in Unity mode no twin is made.
    CHECK(qvn_Message_GetNativeMessage(error) == error, "an error message is itself");
    qvn_FreeMessage(error);
    // The mode belongs to the whole process and would otherwise change how later tests build
    // messages.
    qvn_test_SetUnityMode(false);
}

int qvn_test_host_messages(void) {
    // Needed before the first group, because every line check relies on Sink to raise the count.
    qvn_SetPlatformLogFunc(Sink);
    NullHandles();
    EveryPayload();
    SpecialMessages();
    UnityTwins();
    // Takes Sink out but does not bring back an earlier log function; the caller has to save and
    // restore that.
    qvn_SetPlatformLogFunc(NULL);
    // The counter is never set back to zero, so a second run in the same process would include the
    // failures of the first.
    return failures;
}
