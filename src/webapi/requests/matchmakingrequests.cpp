/*
 * Translates matchmaking arguments into the text parameters that the web API takes; structured
 * values are assembled as JSON trees and written compactly into one map entry. Custom query
 * records go through the AddCustomQueryData overloads and options records through
 * AddEnqueueOptionsParams, which hands its data settings to the same pair overload, so
 * "custom_data" has one format for both. The map builders first set the entries their kind fixes
 * and then let these helpers add the optional ones. A null record therefore leaves just the fixed
 * entries.
 */
#include "webapi/requests/matchmakingrequests.h"

#include <json/json.h>

#include <cstdio>
#include <locale>
#include <sstream>
#include <utility>
#include <vector>

#include "base/helpers.h"
#include "base/json.h"
#include "base/log.h"
#include "enums/enums.h"
#include "webapi/requests/fieldlists.h"
#include "webapi/requests/requests.h"

namespace QVN {
namespace Platform {

namespace {

// The builders' lines carry the catalogue's tag, "requests".
constexpr const char* kRequestsLogSource = "src/core/requests";

std::string Id(qvnID id) {
    return ToString(static_cast<uint64_t>(id));
}

// Stands in for null texts, because building a std::string from a null pointer is undefined. The
// result still points at the caller's text, so it has to be copied before that memory goes.
const char* Text(const char* text) {
    return text != nullptr ? text : "";
}

// A parameter value of a criterion: always text; a double in the stream's default notation
// with six significant digits (1.5, 0.1, 1.23457e+06).
std::string DoubleText(double value) {
    std::ostringstream out;
    // Without the classic locale, a global locale set by the host could bring in a decimal comma
    // or digit grouping, and 1234.5 might come out as "1.234,5".
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// The statistics field list, formatted without a size limit.
std::string StatsFields(const std::string& pool, int32_t levels, const char* approach) {
    const char* format = FieldLists::kMatchmakingStatsFieldsFormat;
    // The first pass writes nothing and returns the length; the second must get the same arguments
    // to fit the buffer. A length of 200 needs 201 bytes for the terminator, which the returned
    // string leaves out. A formatting error gives a negative length and so an empty list.
    const int length = std::snprintf(nullptr, 0, format, pool.c_str(), levels, approach);
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, pool.c_str(), levels, approach);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::unique_ptr<HttpRequest> Post(std::string path, qvnMessageType type) {
    return std::make_unique<HttpRequest>(kHttpPost, std::move(path), type);
}

}  // namespace

// ---- Value forms -------------------------------------------------------------------------

void AddCustomQueryData(HttpParams& params, const qvnKeyValuePair* pairs, uint32_t count) {
    // Returning here leaves the entry absent, which differs from sending an empty array.
    if (count == 0 || pairs == nullptr) return;
    Json::Value data(Json::arrayValue);
    for (uint32_t i = 0; i < count; ++i) {
        const qvnKeyValuePair& pair = pairs[i];
        Json::Value entry(Json::objectValue);
        entry["key"] = Text(pair.key);
        switch (pair.valueType) {
            case qvnKeyValuePairType_String:
                entry["value"] = Text(pair.stringValue);
                break;
            case qvnKeyValuePairType_Integer:
                entry["value"] = pair.intValue;
                break;
            case qvnKeyValuePairType_Double:
                entry["value"] = pair.doubleValue;
                break;
            default:
                Log(kRequestsLogSource, "AddCustomQueryData: bad qvnKeyValuePairType value");
                // Goes on with the next pair of the loop, not just past the switch, so the
                // half-filled entry is not appended.
                continue;
        }
        data.append(entry);
    }
    // The pairs ("map", "a") and ("level", 3) give
    // [{"key":"map","value":"a"},{"key":"level","value":3}]. If each pair had a bad type, the
    // array is empty but "[]" is still sent.
    std::string text = WriteJsonCompact(data);
    Log(kRequestsLogSource, "custom_data: %s", text.c_str());
    params["custom_data"] = std::move(text);
}

void AddCustomQueryData(HttpParams& params, const qvnMatchmakingCustomQueryData* data) {
    if (data == nullptr) return;
    // Data pairs and criteria are independent: a record without pairs can still set criteria, and
    // one without criteria returns below with "custom_data" already in place.
    AddCustomQueryData(params, data->dataPairs, data->dataPairCount);
    if (data->criterionCount == 0 || data->criteria == nullptr) return;
    Json::Value criteria(Json::arrayValue);
    for (uint32_t i = 0; i < data->criterionCount; ++i) {
        const qvnMatchmakingCriterion& criterion = data->criteria[i];
        Json::Value entry(Json::objectValue);
        entry["key"] = Text(criterion.key);
        entry["importance"] = EnumToString(criterion.importance);
        // A criterion without parameter pairs has no "parameters" member; one whose pairs are all
        // of the Unknown type gets an empty object.
        if (criterion.parameterPairCount != 0 && criterion.parameterPairs != nullptr) {
            Json::Value parameters(Json::objectValue);
            for (uint32_t j = 0; j < criterion.parameterPairCount; ++j) {
                const qvnKeyValuePair& pair = criterion.parameterPairs[j];
                std::string value;
                switch (static_cast<int32_t>(pair.valueType)) {
                    case qvnKeyValuePairType_String:
                        value = Text(pair.stringValue);
                        break;
                    case qvnKeyValuePairType_Integer:
                        // Integers become text here, so 3 is sent as "3", whereas the same pair in
                        // "custom_data" stays the JSON number 3.
                        value = ToString(static_cast<int32_t>(pair.intValue));
                        break;
                    case qvnKeyValuePairType_Double:
                        value = DoubleText(pair.doubleValue);
                        break;
                    case qvnKeyValuePairType_Unknown:
                        Log(kRequestsLogSource,
                            "AddCustomQueryData: bad qvnKeyValuePairType value");
                        // Drops this parameter alone; the criterion and its other parameters are
                        // still sent.
                        continue;
                    default:
                        break;  // an undefined type: the member is the empty text
                }
                // Parameters are members of one object, so a repeated key keeps its last value,
                // while "custom_data" is an array and keeps both pairs.
                parameters[Text(pair.key)] = value;
            }
            entry["parameters"] = parameters;
        }
        criteria.append(entry);
    }
    std::string text = WriteJsonCompact(criteria);
    Log(kRequestsLogSource, "custom_data_criteria: %s", text.c_str());
    params["custom_data_criteria"] = std::move(text);
}

void AddEnqueueOptionsParams(HttpParams& params, const qvnMatchmakingOptions& options) {
    if (options.enqueueIsDebug) params["is_debug"] = "1";
    if (!options.enqueueAdditionalUsers.empty()) {
        Json::Value users(Json::arrayValue);
        // The ids are appended as JSON strings, which keeps all 64 bits exact even for a reader
        // that parses numbers as doubles.
        for (qvnID id : options.enqueueAdditionalUsers) users.append(Id(id));
        params["additional_users"] = WriteJsonCompact(users);
    }
    if (!options.enqueueQueryKey.empty()) {
        // The query key is sent as it stands, with no JSON quoting around it.
        params["custom_data_criteria2"] = options.enqueueQueryKey;
    }
    if (!options.enqueueDataSettings.empty()) {
        // The views need to live until the call below returns; after that the map holds its own
        // JSON text.
        std::vector<qvnKeyValuePair> views = PairViews(options.enqueueDataSettings);
        AddCustomQueryData(params, views.data(), static_cast<uint32_t>(views.size()));
    }
}

void AddCreateRoomParams(HttpParams& params, const qvnMatchmakingOptions& options) {
    // Zero and the Unknown policy count as "not set", so those entries are left out and not sent
    // as values.
    if (options.createRoomMaxUsers != 0) params["max_users"] = ToString(options.createRoomMaxUsers);
    if (options.createRoomJoinPolicy != qvnRoomJoinPolicy_Unknown) {
        params["join_policy"] = EnumToString(options.createRoomJoinPolicy);
    }
}

// ---- Plain requests ----------------------------------------------------------------------

std::unique_ptr<HttpRequest> MakeMatchmakingStartMatchRequest(qvnID roomID) {
    auto request = Post("matchmaking_match_start_insecure", qvnMessage_Matchmaking_StartMatch);
    request->params_["room_id"] = Id(roomID);
    return request;
}

std::unique_ptr<HttpRequest> MakeMatchmakingReportResultInsecureRequest(
    qvnID roomID, const qvnKeyValuePair* pairs, uint32_t count) {
    Json::Value result;  // stays null without pairs
    // The first assignment turns the null value into an object. Pairs ("77", 1) and ("78", 0) give
    // {"77":1,"78":0}; a repeated key keeps the last value, and a null array counts as empty
    // whatever the count.
    for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
        result[Text(pairs[i].key)] = pairs[i].intValue;
    }
    auto request =
        Post("matchmaking_report_result_insecure", qvnMessage_Matchmaking_ReportResultInsecure);
    request->params_["room_id"] = Id(roomID);
    request->params_["result"] = WriteJsonCompact(result);
    return request;
}

std::unique_ptr<HttpRequest> MakeMatchmakingGetStatsRequest(const std::string& pool,
                                                            uint32_t maxLevel,
                                                            qvnMatchmakingStatApproach approach) {
    // This text stays in place when neither branch below matches; the request is still built, so a
    // new approach value needs its own branch to reach the server.
    const char* approachText = "";
    if (approach == qvnMatchmakingStatApproach_Trailing) {
        approachText = "TRAILING";
    } else if (approach == qvnMatchmakingStatApproach_Swingy) {
        approachText = "SWINGY";
    } else {
        Log(kRequestsLogSource, "GetStats: bad approach value");
    }
    auto request = std::make_unique<HttpRequest>(kHttpGet, "me", qvnMessage_Matchmaking_GetStats);
    request->params_["fields"] = StatsFields(pool, static_cast<int32_t>(maxLevel), approachText);
    return request;
}

// ---- Parameter maps of the enqueue and browse kinds ---------------------------------------

HttpParams MakeMatchmakingCreateAndEnqueueRoomParams(const std::string& pool, uint32_t maxUsers,
                                                     bool subscribeToUpdates,
                                                     const qvnMatchmakingCustomQueryData* data) {
    // The maximum is sent even when it is 0, as "0", unlike in AddCreateRoomParams, and the update
    // flag is explicit in both states.
    HttpParams params{{"max_users", ToString(maxUsers)},
                      {"pool", pool},
                      {"send_updates", subscribeToUpdates ? "1" : "0"}};
    AddCustomQueryData(params, data);
    return params;
}

HttpParams MakeMatchmakingEnqueueParams(const std::string& pool,
                                        const qvnMatchmakingCustomQueryData* data) {
    HttpParams params{{"pool", pool}};
    AddCustomQueryData(params, data);
    return params;
}

HttpParams MakeMatchmakingEnqueueRoomParams(qvnID roomID,
                                            const qvnMatchmakingCustomQueryData* data) {
    HttpParams params{{"room_id", Id(roomID)}};
    AddCustomQueryData(params, data);
    return params;
}

HttpParams MakeMatchmakingBrowseParams(const std::string& pool,
                                       const qvnMatchmakingCustomQueryData* data) {
    // Of the parameter maps, just the two browse kinds carry "fields" and "is_browse"; the list
    // asks for the matchmaking extras on top of the room's own fields.
    HttpParams params{
        {"fields", FieldLists::MatchmakingRoomFields()}, {"pool", pool}, {"is_browse", "1"}};
    AddCustomQueryData(params, data);
    return params;
}

HttpParams MakeMatchmakingCreateAndEnqueueRoom2Params(const std::string& pool,
                                                      const qvnMatchmakingOptions* options) {
    HttpParams params{{"pool", pool}, {"send_updates", "1"}};
    if (options != nullptr) {
        // The two helpers and the store below write different keys, so none of them overwrites
        // another's entry or the fixed ones.
        AddEnqueueOptionsParams(params, *options);
        AddCreateRoomParams(params, *options);
        // Set whenever options are given, even for an empty store; with null options the entry is
        // absent altogether.
        params["data_store"] = MakeDataStoreJson(options->createRoomDataStore);
    }
    return params;
}

HttpParams MakeMatchmakingEnqueue2Params(const std::string& pool,
                                         const qvnMatchmakingOptions* options) {
    HttpParams params{{"pool", pool}};
    // Reads the enqueue settings alone: room size, join policy and data store in the same options
    // record have no effect on this kind.
    if (options != nullptr) AddEnqueueOptionsParams(params, *options);
    return params;
}

HttpParams MakeMatchmakingEnqueueRoom2Params(qvnID roomID, const qvnMatchmakingOptions* options) {
    HttpParams params{{"room_id", Id(roomID)}};
    // The room is named by its id, so the options' room-creation settings are not read here
    // either.
    if (options != nullptr) AddEnqueueOptionsParams(params, *options);
    return params;
}

HttpParams MakeMatchmakingBrowse2Params(const std::string& pool,
                                        const qvnMatchmakingOptions* options) {
    HttpParams params{
        {"fields", FieldLists::MatchmakingRoomFields()}, {"pool", pool}, {"is_browse", "1"}};
    // With null options the map equals that of MakeMatchmakingBrowseParams with null data.
    if (options != nullptr) AddEnqueueOptionsParams(params, *options);
    return params;
}

}  // namespace Platform
}  // namespace QVN
