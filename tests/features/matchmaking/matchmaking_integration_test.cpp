// The matchmaking exports against the web-API stand-in over HTTPS: the exact parameters each
// request puts on the wire, the errors of cancel and snapshot without an enqueue, how the current
// matchmaking context is kept, replaced and cancelled, match-found notifications, and the link
// with the room manager (room enqueues refuse a membership lock, leaving the room stops them).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/matchmaking/standinhost.h"
#include "messages/deserialize.h"
#include "models/room.h"
#include "support/logcapture.h"
#include "webapi/requests/fieldlists.h"

using namespace QVN::Platform;
using MatchmakingTest::Fixture;
using MatchmakingTest::Params;

namespace {

// Compared whole in ExpectError, so the two spaces after the full stop belong to the expected
// text. The cancel test also looks for it in the log behind "failure: ".
constexpr const char* kCancel2Text =
    "Attempted to call qvn_Matchmaking_Cancel2 when the user isn't in a matchmaking queue.  You "
    "should only call this after receiving a successful enqueue response message.";
// Differs from the cancel text in the name of the export alone; it is the answer to a snapshot
// request made while nothing is enqueued.
constexpr const char* kSnapshotText =
    "Attempted to call qvn_Matchmaking_GetAdminSnapshot when the user isn't in a matchmaking "
    "queue.  You should only call this after receiving a successful enqueue response message.";
// A lobby of the stand-in that anyone may join.
constexpr qvnID kLobby = 1005;

// Builds the whole `fields` value of a statistics request. ("standard", 5, "SWINGY") gives
// "matchmaking_stats.pool(standard){...skill_level.num_levels(5).approach(SWINGY),...}". The
// approach is pasted in unchecked, so an empty one leaves "approach()", which the bad-argument
// test relies on.
std::string StatsFields(const std::string& pool, int levels, const std::string& approach) {
    return "matchmaking_stats.pool(" + pool +
           "){win_count,loss_count,draw_count,skill_level.num_levels(" + std::to_string(levels) +
           ").approach(" + approach + "),skill_mean,skill_standard_deviation}";
}

// The enqueue result of an enqueue answer, after checking that it is one.
qvnMatchmakingEnqueueResultHandle EnqueueResultOf(const std::unique_ptr<qvnMessage>& message) {
    // gtest's ASSERT macros need a function returning void, so this helper uses EXPECT and leaves
    // by hand on null. Callers get nullptr then and have to test for it before reading the result.
    EXPECT_NE(message, nullptr);
    if (message == nullptr) return nullptr;
    EXPECT_FALSE(qvn_Message_IsError(message.get()))
        << qvn_Error_GetMessage(qvn_Message_GetError(message.get()));
    const qvnMessageType type = qvn_Message_GetType(message.get());
    // These two answers carry the enqueue result together with the new room, so it is fetched one
    // level deeper. The other enqueue answers, EnqueueRoom included, hold the result directly.
    if (type == qvnMessage_Matchmaking_CreateAndEnqueueRoom ||
        type == qvnMessage_Matchmaking_CreateAndEnqueueRoom2) {
        return qvn_MatchmakingEnqueueResultAndRoom_GetMatchmakingEnqueueResult(
            qvn_Message_GetMatchmakingEnqueueResultAndRoom(message.get()));
    }
    return qvn_Message_GetMatchmakingEnqueueResult(message.get());
}

// Checks an error completely: type, code 8, HTTP code -1 and the exact text. The ASSERTs return
// from this helper alone, so the calling test goes on after a failure here.
void ExpectError(const std::unique_ptr<qvnMessage>& message, qvnMessageType type,
                 const std::string& text) {
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(qvn_Message_GetType(message.get()), type);
    // Has to stop the helper when the message is no error, since the lines below read the error
    // out of it.
    ASSERT_TRUE(qvn_Message_IsError(message.get()));
    const qvnErrorHandle error = qvn_Message_GetError(message.get());
    EXPECT_EQ(qvn_Error_GetCode(error), 8);
    EXPECT_EQ(qvn_Error_GetHttpCode(error), -1);
    EXPECT_STREQ(qvn_Error_GetMessage(error), text.c_str());
}

// A match-found notification as the push handler hands it over.
std::unique_ptr<qvnMessage> MatchFound(Fixture& f, const std::string& json) {
    // A fresh request id gives each notification an identity of its own. Host keeps messages by
    // request id, so the tests can later ask whether this very notification was posted.
    return DeserializeToMessage(qvnMessage_Notification_Matchmaking_MatchFound, json.c_str(),
                                f.context.context->NextRequestId(), false);
}

}  // namespace

// Runs a table of calls and compares the complete parameter map of each, so an extra parameter
// fails the test just as a missing one does. Browse is handled after the table because its success
// posts no message to wait for.
TEST(MatchmakingAgainstStandin, EachRequestSendsItsExactParameters) {
    Fixture f;
    const std::string roomFields = FieldLists::MatchmakingRoomFields();
    // Stays 0 until the "enqueue a pooled room" case assigns it. The later cases capture it by
    // reference and use that id, so they have to stay below that case in the table.
    qvnID room = 0;  // the pooled room made by the first case

    // One value of each type. As custom data they are expected in array order (n, d, s) and with
    // their JSON types kept: 5 and 2.5 as numbers, "x" as a string.
    qvnKeyValuePair data[] = {qvnKeyValuePair_makeInt("n", 5), qvnKeyValuePair_makeDouble("d", 2.5),
                              qvnKeyValuePair_makeString("s", "x")};
    // The same two values as criterion parameters take another form on the wire: an object in key
    // order with the numbers as strings, {"d":"2.5","n":"5"}.
    qvnKeyValuePair criterionParams[] = {qvnKeyValuePair_makeInt("n", 5),
                                         qvnKeyValuePair_makeDouble("d", 2.5)};
    qvnMatchmakingCriterion criterion{"skill", qvnMatchmakingCriterionImportance_High,
                                      criterionParams, 2};
    // Holds pointers to the arrays above with their lengths, 3 pairs and 1 criterion, so the
    // lengths must follow any change to the arrays. The browse call after the table uses it again.
    qvnMatchmakingCustomQueryData query{data, 3, &criterion, 1};
    const std::string customData = R"([{"key":"n","value":5},{"key":"d","value":2.5},)"
                                   R"({"key":"s","value":"x"}])";
    const std::string criteria =
        R"([{"importance":"HIGH","key":"skill","parameters":{"d":"2.5","n":"5"}}])";

    struct Case {
        const char* what;
        // A function rather than a ready request id, so that nothing is sent before the loop
        // reaches the case and each call is answered before the next one starts.
        std::function<qvnRequest()> call;
        std::string path;
        qvnMessageType answer;
        std::function<Params()> expected;  // read when the case runs (it may name `room`)
    };
    // The lambdas that capture by reference point at locals of this test, which is fine as long as
    // the table is used inside the test alone.
    const std::vector<Case> cases = {
        {"create room", [] { return qvn_Matchmaking_CreateRoom("standard", 3, true); },
         "matchmaking_create_and_join_room", qvnMessage_Matchmaking_CreateRoom,
         [] {
             // Numbers and flags travel as text: 3 becomes "3" and true becomes "1".
             return Params{{"max_users", "3"}, {"pool", "standard"}, {"send_updates", "1"}};
         }},
        {"create room 2, fresh options",
         [] {
             // The options are destroyed as soon as the call returns, before the loop waits for
             // the answer. The expected parameters must hold all the same, so the request may not
             // depend on the options object afterwards.
             qvnMatchmakingOptionsHandle options = qvn_MatchmakingOptions_Create();
             qvnRequest id = qvn_Matchmaking_CreateRoom2("standard", options);
             qvn_MatchmakingOptions_Destroy(options);
             return id;
         },
         "matchmaking_create_and_join_room", qvnMessage_Matchmaking_CreateRoom2,
         [] {
             // No maximum was set, so max_users is left out altogether, while the untouched data
             // store is sent as the text "null".
             return Params{{"pool", "standard"}, {"send_updates", "1"}, {"data_store", "null"}};
         }},
        {"create and enqueue a room of 0 users",
         [] { return qvn_Matchmaking_CreateAndEnqueueRoom("standard", 0, false, nullptr); },
         "matchmaking_create_join_and_enqueue_room", qvnMessage_Matchmaking_CreateAndEnqueueRoom,
         [] {
             // Zero users is sent as "0" and not left out. A null query adds neither custom_data
             // nor custom_data_criteria.
             return Params{{"max_users", "0"}, {"pool", "standard"}, {"send_updates", "0"}};
         }},
        {"create and enqueue with custom query data",
         [&] { return qvn_Matchmaking_CreateAndEnqueueRoom("ranked", 6, true, &query); },
         "matchmaking_create_join_and_enqueue_room", qvnMessage_Matchmaking_CreateAndEnqueueRoom,
         [&] {
             return Params{{"max_users", "6"},
                           {"pool", "ranked"},
                           {"send_updates", "1"},
                           {"custom_data", customData},
                           {"custom_data_criteria", criteria}};
         }},
        {"create and enqueue 2 without options",
         [] { return qvn_Matchmaking_CreateAndEnqueueRoom2("standard", nullptr); },
         "matchmaking_create_join_and_enqueue_room", qvnMessage_Matchmaking_CreateAndEnqueueRoom2,
         [] {
             // Null options differ from fresh ones: there is no data_store here, whereas the next
             // case, with fresh options, sends "null". Updates are on although the call has no
             // argument for them.
             return Params{{"pool", "standard"}, {"send_updates", "1"}};
         }},
        {"create and enqueue 2 with fresh options",
         [] {
             qvnMatchmakingOptionsHandle options = qvn_MatchmakingOptions_Create();
             qvnRequest id = qvn_Matchmaking_CreateAndEnqueueRoom2("standard", options);
             qvn_MatchmakingOptions_Destroy(options);
             return id;
         },
         "matchmaking_create_join_and_enqueue_room", qvnMessage_Matchmaking_CreateAndEnqueueRoom2,
         [] {
             return Params{{"pool", "standard"}, {"send_updates", "1"}, {"data_store", "null"}};
         }},
        {"create and enqueue 2 with room settings",
         [&] {
             // Each of the three setters adds one parameter: join_policy by its name, the data
             // store as a list of key and value pairs in place of "null", and is_debug as "1".
             qvnMatchmakingOptionsHandle options = qvn_MatchmakingOptions_Create();
             qvn_MatchmakingOptions_SetCreateRoomJoinPolicy(options, qvnRoomJoinPolicy_Everyone);
             qvn_MatchmakingOptions_SetCreateRoomDataStoreString(options, "map", "dust");
             qvn_MatchmakingOptions_SetEnqueueIsDebug(options, true);
             qvnRequest id = qvn_Matchmaking_CreateAndEnqueueRoom2("standard", options);
             qvn_MatchmakingOptions_Destroy(options);
             return id;
         },
         "matchmaking_create_join_and_enqueue_room", qvnMessage_Matchmaking_CreateAndEnqueueRoom2,
         [] {
             return Params{{"pool", "standard"},
                           {"send_updates", "1"},
                           {"is_debug", "1"},
                           {"join_policy", "EVERYONE"},
                           {"data_store", R"([{"key":"map","value":"dust"}])"}};
         }},
        {"enqueue", [] { return qvn_Matchmaking_Enqueue("standard", nullptr); },
         "matchmaking_enqueue_party", qvnMessage_Matchmaking_Enqueue,
         [] {
             return Params{{"pool", "standard"}};
         }},
        {"enqueue 2 with enqueue settings",
         [] {
             qvnMatchmakingOptionsHandle options = qvn_MatchmakingOptions_Create();
             // User ids go out as JSON strings in the order they were added, so 5 and 7 become
             // ["5","7"].
             qvn_MatchmakingOptions_AddEnqueueAdditionalUser(options, 5);
             qvn_MatchmakingOptions_AddEnqueueAdditionalUser(options, 7);
             qvn_MatchmakingOptions_SetEnqueueQueryKey(options, "near");
             qvn_MatchmakingOptions_SetEnqueueDataSettingsInt(options, "level", 3);
             qvn_MatchmakingOptions_SetCreateRoomMaxUsers(options, 9);  // not an enqueue setting
             qvnRequest id = qvn_Matchmaking_Enqueue2("standard", options);
             qvn_MatchmakingOptions_Destroy(options);
             return id;
         },
         "matchmaking_enqueue_party", qvnMessage_Matchmaking_Enqueue2,
         [] {
             // The map is compared whole, so the absence of max_users proves that the room setting
             // of 9 was not sent. The query key travels as custom_data_criteria2, apart from the
             // custom_data_criteria of a query struct.
             return Params{{"pool", "standard"},
                           {"additional_users", R"(["5","7"])"},
                           {"custom_data_criteria2", "near"},
                           {"custom_data", R"([{"key":"level","value":3}])"}};
         }},
        {"enqueue a pooled room",
         [&] {
             // Makes its own room first and waits for it, because the enqueue needs a real id. The
             // extra create call does not disturb the check, which looks at the last call to the
             // enqueue path only.
             auto made = f.host.Wait(qvn_Matchmaking_CreateRoom("standard", 4, true));
             room = qvn_Room_GetID(qvn_Message_GetRoom(made.get()));
             return qvn_Matchmaking_EnqueueRoom(room, nullptr);
         },
         "matchmaking_enqueue_room", qvnMessage_Matchmaking_EnqueueRoom,
         // The room kinds have no pool of their own: an empty one travels.
         [&] {
             return Params{{"room_id", std::to_string(room)}, {"pool", ""}};
         }},
        {"enqueue a pooled room 2", [&] { return qvn_Matchmaking_EnqueueRoom2(room, nullptr); },
         "matchmaking_enqueue_room", qvnMessage_Matchmaking_EnqueueRoom2,
         [&] {
             return Params{{"room_id", std::to_string(room)}, {"pool", ""}};
         }},
        {"start match", [&] { return qvn_Matchmaking_StartMatch(room); },
         "matchmaking_match_start_insecure", qvnMessage_Matchmaking_StartMatch,
         [&] {
             return Params{{"room_id", std::to_string(room)}};
         }},
        {"report result: members in key order, the later of two equal keys",
         [&] {
             // The pairs b=2, a=1, a=3 become {"a":3,"b":2}: sorted by key, with the later "a"
             // replacing the earlier. The array is local to the lambda and is gone by the time the
             // answer is awaited.
             qvnKeyValuePair pairs[] = {qvnKeyValuePair_makeInt("b", 2),
                                        qvnKeyValuePair_makeInt("a", 1),
                                        qvnKeyValuePair_makeInt("a", 3)};
             return qvn_Matchmaking_ReportResultInsecure(room, pairs, 3);
         },
         "matchmaking_report_result_insecure", qvnMessage_Matchmaking_ReportResultInsecure,
         [&] {
             return Params{{"room_id", std::to_string(room)}, {"result", R"({"a":3,"b":2})"}};
         }},
        {"report no result", [&] { return qvn_Matchmaking_ReportResultInsecure(room, nullptr, 0); },
         "matchmaking_report_result_insecure", qvnMessage_Matchmaking_ReportResultInsecure,
         [&] {
             // Null data with a count of 0 is accepted and sent as the text "null". Null with a
             // count of 2 is refused, as the bad-argument test shows.
             return Params{{"room_id", std::to_string(room)}, {"result", "null"}};
         }},
        {"statistics",
         [] { return qvn_Matchmaking_GetStats("standard", 5, qvnMatchmakingStatApproach_Swingy); },
         "me", qvnMessage_Matchmaking_GetStats,
         [] {
             return Params{{"fields", StatsFields("standard", 5, "SWINGY")}};
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvnRequest id = c.call();
        // An export that refuses its arguments returns 0, so a zero id here means that nothing was
        // queued and there is no answer to wait for.
        ASSERT_NE(id, 0u);
        // The answer has to arrive before the server's record is read; without the wait, the call
        // might not have been recorded yet.
        auto answer = f.host.Wait(id);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(qvn_Message_GetType(answer.get()), c.answer);
        EXPECT_FALSE(qvn_Message_IsError(answer.get()))
            << qvn_Error_GetMessage(qvn_Message_GetError(answer.get()));
        // `expected` is evaluated only now, after the call, so it sees the room id which that call
        // may have set. Several cases share a path, and LastCall picks the newest call to it.
        EXPECT_EQ(f.LastCall("/v1.20/" + c.path), c.expected());
        EXPECT_EQ(f.server.CallsTo("/v1.20/" + c.path).back().method,
                  c.path == "me" ? "GET" : "POST");
    }

    // The statistics reply is read as the viewer's member.
    auto stats =
        f.host.Wait(qvn_Matchmaking_GetStats("standard", 1, qvnMatchmakingStatApproach_Trailing));
    ASSERT_NE(stats, nullptr);
    // An exact comparison works because 8.25 has an exact binary representation.
    EXPECT_EQ(qvn_MatchmakingStats_GetSkillStandardDeviation(
                  qvn_Message_GetMatchmakingStats(stats.get())),
              8.25);

    // Browse posts to the enqueue endpoint; only its fields, its flag and its answer differ.
    const qvnRequest browse = qvn_Matchmaking_Browse("crowded", &query);
    const qvnRequest after = qvn_Matchmaking_Cancel2();
    ASSERT_NE(f.host.Wait(after), nullptr);
    EXPECT_EQ(f.LastCall("/v1.20/matchmaking_enqueue_party"),
              (Params{{"fields", roomFields},
                      {"pool", "crowded"},
                      {"is_browse", "1"},
                      {"custom_data", customData},
                      {"custom_data_criteria", criteria}}));
    qvnMatchmakingOptionsHandle options = qvn_MatchmakingOptions_Create();
    qvn_MatchmakingOptions_SetEnqueueIsDebug(options, true);
    const qvnRequest browse2 = qvn_Matchmaking_Browse2("crowded", options);
    qvn_MatchmakingOptions_Destroy(options);
    ASSERT_NE(f.host.Wait(qvn_Matchmaking_Cancel2()), nullptr);
    // Although the options were freshly created, no data_store appears: a browse leaves out the
    // room settings, just as the enqueue case above does.
    EXPECT_EQ(
        f.LastCall("/v1.20/matchmaking_enqueue_party"),
        (Params{
            {"fields", roomFields}, {"pool", "crowded"}, {"is_browse", "1"}, {"is_debug", "1"}}));
    // A successful browse enqueue answers nothing by itself.
    EXPECT_FALSE(f.host.Has(browse));
    // Both cancels have been answered by now and Has drains the queue first, so a message posted
    // by either browse before its cancel's answer would be found here.
    EXPECT_FALSE(f.host.Has(browse2));
}

// A refused call must return 0, log its reason and leave the server untouched. The last part shows
// a value that gets past the check.
TEST(MatchmakingAgainstStandin, ExportsRefuseBadArgumentsBeforeQueueing) {
    Fixture f;
    LogCapture log;
    qvnKeyValuePair pair = qvnKeyValuePair_makeInt("a", 1);
    (void)pair;
    struct Case {
        std::function<qvnRequest()> call;
        // The line begins with the export's name and a colon, so the text for EnqueueRoom cannot
        // be matched by the one that EnqueueRoom2 logs.
        const char* line;
    };
    const Case cases[] = {
        {[] { return qvn_Matchmaking_EnqueueRoom(0, nullptr); },
         "qvn_Matchmaking_EnqueueRoom: roomID was zero, which is not a valid ID, ignoring request"},
        {[] { return qvn_Matchmaking_EnqueueRoom2(0, nullptr); },
         "qvn_Matchmaking_EnqueueRoom2: roomID was zero, which is not a valid ID, ignoring "
         "request"},
        {[] { return qvn_Matchmaking_StartMatch(0); },
         "qvn_Matchmaking_StartMatch: roomID was zero, which is not a valid ID, ignoring request"},
        {[] { return qvn_Matchmaking_GetStats("standard", 3, qvnMatchmakingStatApproach_Unknown); },
         "qvn_Matchmaking_GetStats: got an invalid enum value for approach, ignoring request"},
        {[] { return qvn_Matchmaking_Enqueue(nullptr, nullptr); },
         "qvn_Matchmaking_Enqueue: pool was null, ignoring request"},
        {[] { return qvn_Matchmaking_Browse2(nullptr, nullptr); },
         "qvn_Matchmaking_Browse2: pool was null, ignoring request"},
        {[] { return qvn_Matchmaking_Cancel("standard", nullptr); },
         "qvn_Matchmaking_Cancel: requestHash was null, ignoring request"},
        {[] { return qvn_Matchmaking_ReportResultInsecure(kLobby, nullptr, 2); },
         "qvn_Matchmaking_ReportResultInsecure: data was null, ignoring request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.call(), 0u);
        EXPECT_TRUE(log.Contains(c.line));
    }
    // Has to come before the statistics call below, which does reach the server.
    EXPECT_TRUE(f.server.Calls().empty());

    // An approach outside the enumeration passes the check and is sent empty.
    auto stats = f.host.Wait(
        qvn_Matchmaking_GetStats("standard", 3, static_cast<qvnMatchmakingStatApproach>(7)));
    ASSERT_NE(stats, nullptr);
    // Only the Unknown approach is refused up front. The value 7 is noticed later and logged, and
    // the request still goes out with "approach()" in its fields.
    EXPECT_TRUE(log.Contains("GetStats: bad approach value"));
    EXPECT_EQ(f.LastCall("/v1.20/me"), (Params{{"fields", StatsFields("standard", 3, "")}}));
}

// The steps build on each other: errors with nothing enqueued, then one enqueue, a snapshot of it,
// a cancel with a wrong hash, the real cancel, and one more that finds nothing left.
TEST(MatchmakingAgainstStandin, CancelAndSnapshotFollowTheCurrentEnqueue) {
    Fixture f;
    LogCapture log;
    // Nothing enqueued yet.
    ExpectError(f.host.Wait(qvn_Matchmaking_Cancel2()), qvnMessage_Matchmaking_Cancel2,
                kCancel2Text);
    // The same error goes to the log as well as to the host, there with "failure: " in front.
    EXPECT_TRUE(log.Contains(std::string("failure: ") + kCancel2Text));
    ExpectError(f.host.Wait(qvn_Matchmaking_GetAdminSnapshot()),
                qvnMessage_Matchmaking_GetAdminSnapshot, kSnapshotText);
    // An empty hash (or pool) cancels like qvn_Matchmaking_Cancel2, failure included.
    ExpectError(f.host.Wait(qvn_Matchmaking_Cancel("crowded", "")), qvnMessage_Matchmaking_Cancel2,
                kCancel2Text);

    auto enqueued = f.host.Wait(qvn_Matchmaking_Enqueue("crowded", nullptr));
    qvnMatchmakingEnqueueResultHandle result = EnqueueResultOf(enqueued);
    ASSERT_NE(result, nullptr);
    // The request hash the host sees is the value the service sends as trace_id, so the checks
    // below compare server calls against this copy.
    const std::string trace = qvn_MatchmakingEnqueueResult_GetRequestHash(result);
    EXPECT_STREQ(qvn_MatchmakingEnqueueResult_GetPool(result), "crowded");
    EXPECT_FALSE(trace.empty());

    auto snapshot = f.host.Wait(qvn_Matchmaking_GetAdminSnapshot());
    ASSERT_NE(snapshot, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(snapshot.get()));
    EXPECT_EQ(f.server.CallsTo("/v1.20/matchmaking_pool_for_admin").back().method, "GET");
    // The host passes no arguments to the snapshot call; pool and trace_id both come from the
    // current enqueue.
    EXPECT_EQ(f.LastCall("/v1.20/matchmaking_pool_for_admin"),
              (Params{{"fields", "candidates,my_current_threshold"},
                      {"pool", "crowded"},
                      {"trace_id", trace}}));
    qvnMatchmakingAdminSnapshotHandle view =
        qvn_Message_GetMatchmakingAdminSnapshot(snapshot.get());
    EXPECT_EQ(qvn_MatchmakingAdminSnapshotCandidateArray_GetSize(
                  qvn_MatchmakingAdminSnapshot_GetCandidates(view)),
              2u);

    // A hash that is not the current one is refused without a call.
    ExpectError(f.host.Wait(qvn_Matchmaking_Cancel("crowded", "trace-elsewhere")),
                qvnMessage_Matchmaking_Cancel,
                "Called qvn_Matchmaking_Cancel for an invalid or inactive matchmaking request");
    // Shows that neither the wrong hash nor the earlier cancels without an enqueue caused a
    // request to the server.
    EXPECT_TRUE(f.server.CallsTo("/v1.20/matchmaking_cancel").empty());

    auto cancelled = f.host.Wait(qvn_Matchmaking_Cancel("crowded", trace.c_str()));
    ASSERT_NE(cancelled, nullptr);
    // With both pool and hash given, the answer has the type Cancel. When the hash was empty, the
    // same export answered with type Cancel2.
    EXPECT_EQ(qvn_Message_GetType(cancelled.get()), qvnMessage_Matchmaking_Cancel);
    EXPECT_FALSE(qvn_Message_IsError(cancelled.get()));
    EXPECT_EQ(f.LastCall("/v1.20/matchmaking_cancel"),
              (Params{{"pool", "crowded"}, {"trace_id", trace}}));
    // Cancelled means stopped: a second cancel has nothing to cancel.
    ExpectError(f.host.Wait(qvn_Matchmaking_Cancel2()), qvnMessage_Matchmaking_Cancel2,
                kCancel2Text);
    // Still the one call from the successful cancel; the second attempt failed locally.
    EXPECT_EQ(f.server.CallsTo("/v1.20/matchmaking_cancel").size(), 1u);
}

// Follows the identity of the current context through three enqueues: the same pool keeps it,
// another pool replaces and cancels it, and after a cancel the next enqueue replaces it without
// cancelling again.
TEST(MatchmakingAgainstStandin, ContextIsKeptForItsPoolAndReplacedForAnother) {
    Fixture f;
    auto first = f.host.Wait(qvn_Matchmaking_Enqueue("standard", nullptr));
    const std::string trace = qvn_MatchmakingEnqueueResult_GetRequestHash(EnqueueResultOf(first));
    auto context = f.Service().GetCurrentContext();
    ASSERT_NE(context, nullptr);

    // The same pool again: the running context is stopped for the call, the server keeps the
    // request, so the same context stays current and runs again.
    auto again = f.host.Wait(qvn_Matchmaking_Enqueue("standard", nullptr));
    EXPECT_EQ(qvn_MatchmakingEnqueueResult_GetRequestHash(EnqueueResultOf(again)), trace);
    EXPECT_EQ(f.Service().GetCurrentContext(), context);
    EXPECT_TRUE(context->IsRunning());
    // The context stays the same object but takes over the request id of the newest enqueue.
    EXPECT_EQ(context->GetRequestId(), qvn_Message_GetRequestID(again.get()));

    // Another pool: a new context, and the old one is cancelled on the server without a
    // message for the host.
    auto other = f.host.Wait(qvn_Matchmaking_Enqueue("ranked", nullptr));
    // The server gives the new pool a trace of its own, and the checks below use the two traces to
    // tell which enqueue each cancel was meant for.
    const std::string otherTrace =
        qvn_MatchmakingEnqueueResult_GetRequestHash(EnqueueResultOf(other));
    EXPECT_NE(otherTrace, trace);
    auto replacement = f.Service().GetCurrentContext();
    EXPECT_NE(replacement, context);
    EXPECT_EQ(replacement->GetPool(), "ranked");
    EXPECT_FALSE(context->IsRunning());
    auto cancels = f.server.CallsTo("/v1.20/matchmaking_cancel");
    // Must stop the test if there is no cancel, because the next check reads the first element.
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(MatchmakingTest::Without(cancels[0]),
              (Params{{"pool", "standard"}, {"trace_id", trace}}));
    // Requests made by the host have non-zero ids, so a message for the service's own cancel is
    // looked for under id 0.
    EXPECT_FALSE(f.host.Has(0));

    // A stopped context for the same pool is replaced, not cancelled again.
    ASSERT_FALSE(qvn_Message_IsError(f.host.Wait(qvn_Matchmaking_Cancel2()).get()));
    EXPECT_EQ(f.LastCall("/v1.20/matchmaking_cancel"),
              (Params{{"pool", "ranked"}, {"trace_id", otherTrace}}));
    auto fresh = f.host.Wait(qvn_Matchmaking_Enqueue("standard", nullptr));
    EXPECT_NE(f.Service().GetCurrentContext(), replacement);
    // The two calls are the cancel of "standard" when "ranked" replaced it and the host's Cancel2
    // for "ranked". The last enqueue adds none, because the context it replaces was already
    // stopped.
    EXPECT_EQ(f.server.CallsTo("/v1.20/matchmaking_cancel").size(), 2u);
}

// An empty pool, unlike a null one, passes the export's argument check and fails later. The
// failure is posted as a message of the browse's own type, so here, unlike after a successful
// browse, Wait does get an answer.
TEST(MatchmakingAgainstStandin, FailedBrowseIsABrowseErrorWithCodeEight) {
    Fixture f;
    struct Case {
        std::function<qvnRequest()> call;
        qvnMessageType type;
    };
    const Case cases[] = {
        {[] { return qvn_Matchmaking_Browse("", nullptr); }, qvnMessage_Matchmaking_Browse},
        {[] { return qvn_Matchmaking_Browse2("", nullptr); }, qvnMessage_Matchmaking_Browse2},
    };
    for (const Case& c : cases) {
        auto answer = f.host.Wait(c.call());
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(qvn_Message_GetType(answer.get()), c.type);
        ASSERT_TRUE(qvn_Message_IsError(answer.get()));
        EXPECT_EQ(qvn_Error_GetCode(qvn_Message_GetError(answer.get())), 8);
        EXPECT_NE(std::string(qvn_Error_GetMessage(qvn_Message_GetError(answer.get())))
                      .find("Invalid parameter: pool"),
                  std::string::npos);
    }
    // Neither failed browse may leave a context behind; otherwise a later cancel would believe
    // something is enqueued.
    EXPECT_EQ(f.Service().GetCurrentContext(), nullptr);
    // A failed enqueue is the enqueue's own error and changes no context.
    auto failed = f.host.Wait(qvn_Matchmaking_Enqueue("", nullptr));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(qvn_Message_GetType(failed.get()), qvnMessage_Matchmaking_Enqueue);
    EXPECT_TRUE(qvn_Message_IsError(failed.get()));
    EXPECT_EQ(f.Service().GetCurrentContext(), nullptr);
}

// Feeds notifications straight into the service and checks which ones get through, in three
// states: nothing enqueued, an enqueue running, and an enqueue ended by its match.
TEST(MatchmakingAgainstStandin, MatchFoundReachesTheHostOnlyForTheCurrentEnqueue) {
    Fixture f;
    LogCapture log;
    auto notify = [&](const std::string& json) {
        auto message = MatchFound(f, json);
        // The id has to be read before the message is moved into the service, since the pointer is
        // empty afterwards. It is returned so that the test can look for the message at the host.
        const qvnRequest id = message->GetRequestID();
        f.Service().HandleMatchFoundMessage(std::move(message));
        return id;
    };

    // No context exists yet, so the trace id has nothing to match and the notification is dropped
    // with a log line.
    qvnRequest dropped = notify(R"({"trace_id":"trace-x","matchmade_room":{"id":"1005"}})");
    EXPECT_FALSE(f.host.Has(dropped));
    EXPECT_TRUE(log.Contains(
        "Received a matchmaking notification, but there are no outstanding matchmaking "
        "requests."));

    auto enqueued = f.host.Wait(qvn_Matchmaking_Enqueue("standard", nullptr));
    const std::string trace =
        qvn_MatchmakingEnqueueResult_GetRequestHash(EnqueueResultOf(enqueued));

    // A notification of an earlier enqueue is dropped and leaves the enqueue running.
    dropped = notify(R"({"trace_id":"trace-old","matchmade_room":{"id":"1005"}})");
    EXPECT_FALSE(f.host.Has(dropped));
    EXPECT_TRUE(log.Contains(
        "Received a matchmaking notification for an old matchmaking request. Ignoring."));
    // A notification for another trace must not end the search the user is still waiting on.
    EXPECT_TRUE(f.Service().GetCurrentContext()->IsRunning());
    // So is one for a user brought along while the user enqueues.
    dropped = notify(R"({"trace_id":"trace-b","added_by_user_id":"77",)"
                     R"("matchmade_room":{"id":"1005"}})");
    EXPECT_FALSE(f.host.Has(dropped));
    EXPECT_TRUE(log.Contains(
        "Received a matchmaking notification for a bringalong, but user is actively enqueuing "
        "right now."));

    // The current one stops the enqueue, records the room's trace id and reaches the host.
    const qvnRequest found = notify(R"({"trace_id":")" + trace +
                                    R"(","matchmade_room":{"id":"1005","trace_id":"room-t9"}})");
    // Stops early if the notification was dropped, since Wait would otherwise spend its full
    // timeout and return null, which the next lines would read.
    ASSERT_TRUE(f.host.Has(found));
    auto message = f.host.Wait(found);
    EXPECT_EQ(qvn_Message_GetType(message.get()), qvnMessage_Notification_Matchmaking_MatchFound);
    EXPECT_EQ(qvn_Room_GetID(qvn_Message_GetRoom(message.get())), kLobby);
    // The context is stopped but stays current. The join below depends on that, because it takes
    // its trace ids from there.
    EXPECT_FALSE(f.Service().GetCurrentContext()->IsRunning());

    // Joining the matched room carries both trace ids.
    auto joined = f.host.Wait(qvn_Matchmaking_JoinRoom(kLobby, true));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(qvn_Message_GetType(joined.get()), qvnMessage_Matchmaking_JoinRoom);
    // The host passes only the room and the update flag. trace_id comes from the enqueue, and
    // room_trace_id is the "room-t9" that the notification recorded for this room.
    EXPECT_EQ(f.LastCall("/v1.20/room_join"), (Params{{"room_id", std::to_string(kLobby)},
                                                      {"send_updates", "1"},
                                                      {"trace_id", trace},
                                                      {"room_trace_id", "room-t9"}}));

    // With no enqueue running, a user brought along gets a context of that match.
    const qvnRequest brought = notify(R"({"trace_id":"trace-b","added_by_user_id":"77",)"
                                      R"("matchmade_room":{"id":"1006"}})");
    EXPECT_TRUE(f.host.Has(brought));
    // The earlier context is replaced by one with the trace of the other user's match. It is not
    // running, as the match has already been found and there is nothing to repeat.
    EXPECT_EQ(f.Service().GetCurrentContext()->GetTraceId(), "trace-b");
    EXPECT_FALSE(f.Service().GetCurrentContext()->IsRunning());

    // Messages that are no match notification are dropped.
    f.Service().HandleMatchFoundMessage(nullptr);
    EXPECT_TRUE(log.Contains("Received an invalid message, ignoring."));
    auto wrong = DeserializeToMessage(qvnMessage_Matchmaking_Cancel, "{}", 4242, false);
    f.Service().HandleMatchFoundMessage(std::move(wrong));
    EXPECT_TRUE(log.Contains("Deserialized object is not a MatchmakingNotification"));
    // The message was built with request id 4242 so that its absence at the host can be checked
    // directly.
    EXPECT_FALSE(f.host.Has(4242));
}

// Takes one room through creation with enqueue, a refused lock, a cancel, two room updates and a
// new enqueue ended by leaving. Each stage starts from the state the previous one left.
TEST(MatchmakingAgainstStandin, EnqueuedRoomRefusesLockAndStopsWhenLeft) {
    Fixture f;
    auto created = f.host.Wait(qvn_Matchmaking_CreateAndEnqueueRoom("standard", 4, true, nullptr));
    ASSERT_NE(EnqueueResultOf(created), nullptr);
    const std::string trace = qvn_MatchmakingEnqueueResult_GetRequestHash(EnqueueResultOf(created));
    const qvnID room = qvn_Room_GetID(qvn_MatchmakingEnqueueResultAndRoom_GetRoom(
        qvn_Message_GetMatchmakingEnqueueResultAndRoom(created.get())));
    ASSERT_NE(room, 0u);
    // Creating the room also joined it: the room manager already has it as the current room when
    // the answer arrives.
    EXPECT_EQ(f.context.context->GetRoomManager()->GetCurrentRoomState()->GetRoomID(), room);
    auto context = f.Service().GetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetKind(), 3);
    // The create request had no room id to send. The context has it because it was taken from the
    // answer, and the cancel below names the room with it.
    EXPECT_EQ(context->GetParameters().at("room_id"), std::to_string(room));

    ExpectError(
        f.host.Wait(qvn_Room_UpdateMembershipLockStatus(room, qvnRoomMembershipLockStatus_Lock)),
        qvnMessage_Room_UpdateMembershipLockStatus,
        "Cannot lock a room enqueued in a matchmaking pool.  Cancel the room out of the "
        "pool before locking.");
    // The refusal comes from the client itself while the room is enqueued, so the server sees no
    // lock request.
    EXPECT_TRUE(f.server.CallsTo("/v1.20/room_update_membership_lockdown").empty());

    // Cancelling a room enqueue names the room; the lock then goes through.
    auto cancelled = f.host.Wait(qvn_Matchmaking_Cancel2());
    ASSERT_FALSE(qvn_Message_IsError(cancelled.get()));
    // Compared with the cancel of a plain enqueue, which sends pool and trace_id only, a room
    // enqueue adds room_id.
    EXPECT_EQ(
        f.LastCall("/v1.20/matchmaking_cancel"),
        (Params{{"pool", "standard"}, {"trace_id", trace}, {"room_id", std::to_string(room)}}));
    auto locked =
        f.host.Wait(qvn_Room_UpdateMembershipLockStatus(room, qvnRoomMembershipLockStatus_Unlock));
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(locked.get()));

    // A newer copy of the room the user owns, pooled under a trace of its own, makes a room
    // context that enqueues it; once another member owns the room, that context stops.
    Room pooled;
    pooled.id_ = room;
    pooled.trace_id_ = "trace-room";
    pooled.pool_key_ = "standard";
    // The flag marks the owner as present in this hand-built room; has_users_ does the same for
    // the member list.
    pooled.has_owner_ = true;
    pooled.owner_.id_ = RoomsTest::kSelf;
    pooled.has_users_ = true;
    // The list has to be sized before its elements are filled in. User 99 is the second member and
    // becomes the owner later.
    pooled.users_.data_.resize(2);
    pooled.users_.data_[0].id_ = RoomsTest::kSelf;
    pooled.users_.data_[1].id_ = 99;
    pooled.version_ = 100;
    RoomManager& rooms = *f.context.context->GetRoomManager();
    // Hands the room in as if it were the answer to a room fetch. No matchmaking export is called,
    // so the context checked below can only come from the room update.
    rooms.UpdateRoom(pooled, f.context.context->NextRequestId(), qvnMessage_Room_Get);
    auto forRoom = f.Service().GetCurrentContext();
    ASSERT_NE(forRoom, context);
    EXPECT_TRUE(forRoom->IsRunning());
    EXPECT_EQ(forRoom->GetKind(), 3);
    EXPECT_EQ(forRoom->GetTraceId(), "trace-room");
    EXPECT_EQ(forRoom->GetPool(), "standard");
    // No enqueue request of the host started this context, so its request id is 0.
    EXPECT_EQ(forRoom->GetRequestId(), 0u);
    EXPECT_EQ(forRoom->GetRoomTraceId(room), "trace-room");
    // The whole map is compared: a context made from a room carries the room's id and the room's
    // trace id and nothing else.
    EXPECT_EQ(forRoom->GetParameters(),
              (HttpParams{{"room_id", std::to_string(room)}, {"room_trace_id", "trace-room"}}));
    pooled.owner_.id_ = 99;
    // Raised from 100 so that this copy again counts as newer than the one before it.
    pooled.version_ = 101;
    rooms.UpdateRoom(pooled, f.context.context->NextRequestId(), qvnMessage_Room_Get);
    // Losing ownership stops the context without replacing or removing it.
    EXPECT_EQ(f.Service().GetCurrentContext(), forRoom);
    EXPECT_FALSE(forRoom->IsRunning());

    // Enqueued again, then left: the room enqueue stops.
    auto again = f.host.Wait(qvn_Matchmaking_EnqueueRoom(room, nullptr));
    ASSERT_NE(EnqueueResultOf(again), nullptr);
    // Makes sure the room is enqueued before it is left; without this, the check after leaving
    // could pass although leaving had stopped nothing.
    ASSERT_TRUE(f.Service().IsRoomEnqueued());
    ASSERT_FALSE(qvn_Message_IsError(f.host.Wait(qvn_Room_Leave(room)).get()));
    EXPECT_FALSE(f.Service().IsRoomEnqueued());
    // Leaving ended the enqueue for the host as well: a cancel now gets the same error as if
    // nothing had ever been enqueued.
    ExpectError(f.host.Wait(qvn_Matchmaking_Cancel2()), qvnMessage_Matchmaking_Cancel2,
                kCancel2Text);
}
