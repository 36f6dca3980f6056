// The request exports of matchmaking.

#include <memory>
#include <string>

#include "capi/capi_support.h"
#include "features/matchmaking/matchmakingqueue.h"
#include "features/rooms/roomrequests.h"
#include "qvn_Matchmaking.h"
#include "webapi/requests/matchmakingrequests.h"

using namespace QVN::Platform;

namespace {

// The `kind` tells the enqueue variants apart: the exports below pass 1, 2 and 3 with custom query
// data, and 5, 6 and 7 with an options handle. Each options variant is its counterpart plus 4, for
// example 2 for Enqueue and 6 for Enqueue2.
std::unique_ptr<Request> Enqueue(uint8_t kind, HttpParams params) {
    // `params` was taken by value, so it can be moved into the request without touching anything
    // the caller still holds.
    return std::make_unique<MatchmakingEnqueueRequest>(kind, std::move(params));
}

// Follows the same numbering as Enqueue, with 4 for custom query data and 8 for options, but
// builds a different request class. Passing a browse kind to Enqueue would compile, so the pairing
// of helper and number has to be kept by hand.
std::unique_ptr<Request> Browse(uint8_t kind, HttpParams params) {
    return std::make_unique<MatchmakingBrowseRequest>(kind, std::move(params));
}

}  // namespace

// A null pair array with pairs to read is refused like a null text.
#define QVN_CHECK_PAIRS(pairs, count)                                 \
    do {                                                              \
        if ((pairs) == nullptr && (count) != 0 &&                     \
            !::QVN::Platform::CheckText(__func__, #pairs, nullptr)) { \
            return 0;                                                 \
        }                                                             \
    } while (0)

QVN_EXPORT qvnRequest qvn_Matchmaking_Browse(const char* pool,
                                             qvnMatchmakingCustomQueryData* customQueryData) {
    // Runs before anything is built, so a null `pool` ends the call with no request submitted.
    // `customQueryData` has no such check and reaches the parameter maker as the host gave it.
    QVN_CHECK_TEXT(pool);
    // The lambda captures the arguments by reference, so it is valid just until this export
    // returns. A version that stored the lambda for later would have to capture by value.
    return QVN_SUBMIT(
        [&] { return Browse(4, MakeMatchmakingBrowseParams(pool, customQueryData)); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_Browse2(const char* pool,
                                              qvnMatchmakingOptionsHandle matchmakingOptions) {
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT(
        [&] { return Browse(8, MakeMatchmakingBrowse2Params(pool, matchmakingOptions)); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_Cancel(const char* pool, const char* requestHash) {
    // The checks run in order, so when both texts are null the call is already refused for `pool`.
    QVN_CHECK_TEXT(pool);
    QVN_CHECK_TEXT(requestHash);
    return QVN_SUBMIT(
        [&] { return std::make_unique<MatchmakingCancelRequest>(pool, requestHash); });
}

// Sends the same request class as Cancel, with default-constructed strings in place of the pool
// and the hash. With no arguments to check, nothing is refused before the submit.
QVN_EXPORT qvnRequest qvn_Matchmaking_Cancel2(void) {
    return QVN_SUBMIT(
        [] { return std::make_unique<MatchmakingCancelRequest>(std::string(), std::string()); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_CreateAndEnqueueRoom(
    const char* pool, unsigned int maxUsers, bool subscribeToUpdates,
    qvnMatchmakingCustomQueryData* customQueryData) {
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT([&] {
        // The parameter list is completed first, as an argument, and then wrapped by Enqueue under
        // kind 1.
        return Enqueue(1, MakeMatchmakingCreateAndEnqueueRoomParams(
                              pool, maxUsers, subscribeToUpdates, customQueryData));
    });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_CreateAndEnqueueRoom2(
    const char* pool, qvnMatchmakingOptionsHandle matchmakingOptions) {
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT([&] {
        // Kind 5 is kind 1 with an options handle; `maxUsers`, `subscribeToUpdates` and the query
        // data are no longer separate arguments.
        return Enqueue(5, MakeMatchmakingCreateAndEnqueueRoom2Params(pool, matchmakingOptions));
    });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_CreateRoom(const char* pool, unsigned int maxUsers,
                                                 bool subscribeToUpdates) {
    QVN_CHECK_TEXT(pool);
    // Creating a room without enqueuing it goes around Enqueue and its kinds: the maker returns
    // the finished request itself.
    return QVN_SUBMIT(
        [&] { return MakeMatchmakingCreateRoomRequest(pool, maxUsers, subscribeToUpdates); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_CreateRoom2(const char* pool,
                                                  qvnMatchmakingOptionsHandle matchmakingOptions) {
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT([&] { return MakeMatchmakingCreateRoom2Request(pool, matchmakingOptions); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_Enqueue(const char* pool,
                                              qvnMatchmakingCustomQueryData* customQueryData) {
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT(
        [&] { return Enqueue(2, MakeMatchmakingEnqueueParams(pool, customQueryData)); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_Enqueue2(const char* pool,
                                               qvnMatchmakingOptionsHandle matchmakingOptions) {
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT(
        [&] { return Enqueue(6, MakeMatchmakingEnqueue2Params(pool, matchmakingOptions)); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_EnqueueRoom(qvnID roomID,
                                                  qvnMatchmakingCustomQueryData* customQueryData) {
    // The room variants identify their target by id, so the id check stands where the pool exports
    // check a text.
    QVN_CHECK_ID(roomID);
    return QVN_SUBMIT(
        [&] { return Enqueue(3, MakeMatchmakingEnqueueRoomParams(roomID, customQueryData)); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_EnqueueRoom2(qvnID roomID,
                                                   qvnMatchmakingOptionsHandle matchmakingOptions) {
    QVN_CHECK_ID(roomID);
    // Kind 7 pairs with the 3 used by EnqueueRoom.
    return QVN_SUBMIT(
        [&] { return Enqueue(7, MakeMatchmakingEnqueueRoom2Params(roomID, matchmakingOptions)); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_GetAdminSnapshot(void) {
    return QVN_SUBMIT([] { return std::make_unique<MatchmakingGetAdminSnapshotRequest>(); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_GetStats(const char* pool, unsigned int maxLevel,
                                               qvnMatchmakingStatApproach approach) {
    // The enum is tested ahead of the text, so a call with both a bad `approach` and a null `pool`
    // is refused for `approach`.
    QVN_CHECK_ENUM(approach);
    QVN_CHECK_TEXT(pool);
    return QVN_SUBMIT([&] { return MakeMatchmakingGetStatsRequest(pool, maxLevel, approach); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_JoinRoom(qvnID roomID, bool subscribeToUpdates) {
    QVN_CHECK_ID(roomID);
    return QVN_SUBMIT([&] {
        // The maker comes from the rooms feature. The message type passed along marks this as the
        // matchmaking export's join.
        return MakeRoomJoinRequest(roomID, subscribeToUpdates, qvnMessage_Matchmaking_JoinRoom);
    });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_ReportResultInsecure(qvnID roomID, qvnKeyValuePair* data,
                                                           unsigned int numItems) {
    QVN_CHECK_ID(roomID);
    // With `data` null, a `numItems` of 3 is refused and gives 0, while a `numItems` of 0 passes
    // as an empty list. A non-null `data` passes whatever the count, so the host must make sure
    // that many pairs can be read.
    QVN_CHECK_PAIRS(data, numItems);
    return QVN_SUBMIT(
        [&] { return MakeMatchmakingReportResultInsecureRequest(roomID, data, numItems); });
}

QVN_EXPORT qvnRequest qvn_Matchmaking_StartMatch(qvnID roomID) {
    QVN_CHECK_ID(roomID);
    return QVN_SUBMIT([&] { return MakeMatchmakingStartMatchRequest(roomID); });
}
