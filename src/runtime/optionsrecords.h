#pragma once

// The options records a host fills before it calls a request export (include/qvn_Options.h).
// A record is a plain heap object that the host owns from Create to Destroy; the exports that
// read one copy what they need before they return.

#include <cstdint>
#include <string>
#include <vector>

#include "qvn_Enums.h"
#include "qvn_KeyValuePair.h"
#include "qvn_Types.h"

namespace QVN {
namespace Platform {

// One key/value pair of a record, with its texts owned by the record.
struct OwnedKeyValuePair {
    std::string key;
    qvnKeyValuePairType valueType = qvnKeyValuePairType_String;
    std::string stringValue;
    int32_t intValue = 0;
    double doubleValue = 0.0;

    // A pair whose texts point into this one; valid while it is unchanged.
    qvnKeyValuePair View() const {
        return qvnKeyValuePair{key.c_str(), valueType, stringValue.c_str(), intValue, doubleValue};
    }
};

using OwnedKeyValuePairs = std::vector<OwnedKeyValuePair>;

// Views of `pairs`, in order; valid while `pairs` is unchanged.
inline std::vector<qvnKeyValuePair> PairViews(const OwnedKeyValuePairs& pairs) {
    std::vector<qvnKeyValuePair> views;
    views.reserve(pairs.size());
    for (const auto& pair : pairs) views.push_back(pair.View());
    return views;
}

}  // namespace Platform
}  // namespace QVN

struct qvnAbuseReportOptions {
    bool preventPeopleChooser = false;
    qvnAbuseReportType reportType = qvnAbuseReportType_Unknown;
};

struct qvnApplicationOptions {
    std::string deeplinkMessage;
};

struct qvnMatchmakingOptions {
    QVN::Platform::OwnedKeyValuePairs createRoomDataStore;
    qvnRoomJoinPolicy createRoomJoinPolicy = qvnRoomJoinPolicy_Unknown;  // 5: not set
    uint32_t createRoomMaxUsers = 0;
    std::vector<qvnID> enqueueAdditionalUsers;
    QVN::Platform::OwnedKeyValuePairs enqueueDataSettings;
    bool enqueueIsDebug = false;
    std::string enqueueQueryKey;
};

struct qvnRichPresenceOptions {
    std::string apiName;
    QVN::Platform::OwnedKeyValuePairs args;
    uint32_t currentCapacity = 0;
    std::string deeplinkMessageOverride;
    uint64_t endTime = 0;
    qvnRichPresenceExtraContext extraContext = qvnRichPresenceExtraContext_Unknown;
    bool isIdle = false;
    bool isJoinable = false;
    std::string joinableId;
    uint32_t maxCapacity = 0;
    uint64_t startTime = 0;
};

struct qvnRoomOptions {
    QVN::Platform::OwnedKeyValuePairs dataStore;
    bool excludeRecentlyMet = false;
    uint32_t maxUserResults = 0;
    qvnUserOrdering ordering = qvnUserOrdering_Unknown;
    qvnTimeWindow recentlyMetTimeWindow = qvnTimeWindow_Unknown;
    qvnID roomId = 0;
    bool turnOffUpdates = false;
};

struct qvnUserOptions {
    uint32_t maxUsers = 0;
    std::vector<qvnServiceProvider> serviceProviders;
    qvnTimeWindow timeWindow = qvnTimeWindow_Unknown;
};

struct qvnVoipOptions {
    qvnVoipBitrate bitrateForNewConnections = qvnVoipBitrate_B32000;
    qvnVoipDtxState createNewConnectionUseDtx = qvnVoipDtxState_Enabled;
};
