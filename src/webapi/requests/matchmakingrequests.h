#pragma once

// The builders behind the matchmaking exports. Start match, report result and statistics are
// plain web-API requests. The enqueue and browse exports do not make an HttpRequest: their
// builders fill the parameter map that the matchmaking service posts for them (to the endpoint
// of their kind) and keeps for re-enqueueing. Every builder copies what it reads from its
// arguments, custom query data and options records, so the caller may free them once it
// returns; none of them throws.

#include <cstdint>
#include <memory>
#include <string>

#include "qvn_Enums.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Matchmaking.h"
#include "qvn_Types.h"
#include "runtime/optionsrecords.h"
#include "webapi/httprequest.h"

namespace QVN {
namespace Platform {

// ---- Value forms -------------------------------------------------------------------------

// "custom_data": a compact JSON array of {"key", "value"} objects, one per pair in order (a
// JSON string, integer or number by the pair's type); a pair of another type is left out after
// "AddCustomQueryData: bad qvnKeyValuePairType value". Nothing is set for no pairs.
void AddCustomQueryData(HttpParams& params, const qvnKeyValuePair* pairs, uint32_t count);
// "custom_data" from the data pairs and "custom_data_criteria" from the criteria: a compact
// JSON array of {"key", "importance", "parameters"} objects whose parameter values are texts.
// A null record sets nothing.
void AddCustomQueryData(HttpParams& params, const qvnMatchmakingCustomQueryData* data);
// The enqueue settings of matchmaking options: "is_debug", "additional_users" (a JSON array of
// decimal id texts), "custom_data_criteria2" (the query key) and "custom_data".
void AddEnqueueOptionsParams(HttpParams& params, const qvnMatchmakingOptions& options);
// The room settings of matchmaking options: "max_users" when not 0, "join_policy" when set.
void AddCreateRoomParams(HttpParams& params, const qvnMatchmakingOptions& options);

// ---- Plain requests ----------------------------------------------------------------------

std::unique_ptr<HttpRequest> MakeMatchmakingStartMatchRequest(qvnID roomID);
// "result": the pairs as one JSON object of integers, members in key order ("null" for none).
std::unique_ptr<HttpRequest> MakeMatchmakingReportResultInsecureRequest(
    qvnID roomID, const qvnKeyValuePair* pairs, uint32_t count);
// GET "me" with the statistics field list of the pool, level count and approach; an approach
// other than TRAILING or SWINGY logs "GetStats: bad approach value" and is sent empty.
std::unique_ptr<HttpRequest> MakeMatchmakingGetStatsRequest(const std::string& pool,
                                                            uint32_t maxLevel,
                                                            qvnMatchmakingStatApproach approach);

// ---- Parameter maps of the enqueue and browse kinds ---------------------------------------

HttpParams MakeMatchmakingCreateAndEnqueueRoomParams(const std::string& pool, uint32_t maxUsers,
                                                     bool subscribeToUpdates,
                                                     const qvnMatchmakingCustomQueryData* data);
HttpParams MakeMatchmakingEnqueueParams(const std::string& pool,
                                        const qvnMatchmakingCustomQueryData* data);
HttpParams MakeMatchmakingEnqueueRoomParams(qvnID roomID,
                                            const qvnMatchmakingCustomQueryData* data);
HttpParams MakeMatchmakingBrowseParams(const std::string& pool,
                                       const qvnMatchmakingCustomQueryData* data);
// The "data_store" of the options' room data store is "null" when the store is empty; raises
// as MakeDataStoreJson does for a value that is not a string.
HttpParams MakeMatchmakingCreateAndEnqueueRoom2Params(const std::string& pool,
                                                      const qvnMatchmakingOptions* options);
HttpParams MakeMatchmakingEnqueue2Params(const std::string& pool,
                                         const qvnMatchmakingOptions* options);
HttpParams MakeMatchmakingEnqueueRoom2Params(qvnID roomID, const qvnMatchmakingOptions* options);
HttpParams MakeMatchmakingBrowse2Params(const std::string& pool,
                                        const qvnMatchmakingOptions* options);

}  // namespace Platform
}  // namespace QVN
