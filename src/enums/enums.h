#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

// Every public enumeration, by its name without the "qvn" prefix.
#define QVN_FOR_EACH_ENUM(X)          \
    X(AbuseReportType)                \
    X(AchievementType)                \
    X(CloudStorageDataStatus)         \
    X(CloudStorageUpdateStatus)       \
    X(KeyValuePairType)               \
    X(LaunchType)                     \
    X(LeaderboardFilterType)          \
    X(LeaderboardStartAt)             \
    X(LivestreamingAudience)          \
    X(LivestreamingMicrophoneStatus)  \
    X(LivestreamingStartStatus)       \
    X(MatchmakingCriterionImportance) \
    X(MatchmakingStatApproach)        \
    X(MediaContentType)               \
    X(PartyUpdateAction)              \
    X(PeerConnectionState)            \
    X(PermissionGrantStatus)          \
    X(PermissionType)                 \
    X(PlatformInitializeResult)       \
    X(RichPresenceExtraContext)       \
    X(RoomJoinPolicy)                 \
    X(RoomJoinability)                \
    X(RoomMembershipLockStatus)       \
    X(RoomType)                       \
    X(SdkAccountType)                 \
    X(SendPolicy)                     \
    X(ServiceProvider)                \
    X(ShareMediaStatus)               \
    X(SystemVoipStatus)               \
    X(TimeWindow)                     \
    X(UserOrdering)                   \
    X(UserPresenceStatus)             \
    X(VoipBitrate)                    \
    X(VoipDtxState)                   \
    X(VoipMuteState)                  \
    X(VoipSampleRate)

// One named value of an enumeration and its wire name.
struct EnumEntry {
    int32_t value;
    const char* name;
};

// An enumeration: its name without the "qvn" prefix, its unknown value and its named values.
struct EnumTable {
    const char* name;
    int32_t unknown;
    const EnumEntry* entries;
    size_t count;
};

// The wire name of `value`, or "UNKNOWN" when the table does not list it. Never null.
const char* EnumTableToString(const EnumTable& table, int32_t value);

// The value whose wire name equals `text` exactly, else the table's unknown value. A null
// `text` logs "qvn<Name>_FromString: string was null" under the tag "<name in lower case>".
int32_t EnumTableFromString(const EnumTable& table, const char* text);

// As above for a text of `size` bytes; every byte counts, so an embedded zero never matches.
int32_t EnumTableFromString(const EnumTable& table, const char* text, size_t size);

// Maps each public enum type to its table. Only the specialisations below exist.
template <typename E>
struct EnumTraits;

#define QVN_DECLARE_ENUM_TRAITS(Name)                              \
    template <>                                                    \
    struct EnumTraits<qvn##Name> {                                 \
        static const EnumTable& Table();                           \
        static constexpr qvn##Name kUnknown = qvn##Name##_Unknown; \
    };
QVN_FOR_EACH_ENUM(QVN_DECLARE_ENUM_TRAITS)
#undef QVN_DECLARE_ENUM_TRAITS

// The value that stands for "unknown": what an unknown wire name parses to and what accessors
// return when they have nothing to read.
template <typename E>
constexpr E UnknownEnumValue() {
    return EnumTraits<E>::kUnknown;
}

// The wire name of `value` ("UNKNOWN" if unlisted), e.g. for request parameters.
template <typename E>
const char* EnumToString(E value) {
    return EnumTableToString(EnumTraits<E>::Table(), static_cast<int32_t>(value));
}

// The value named by `text`, or UnknownEnumValue<E>(); a null text is logged.
template <typename E>
E EnumFromString(const char* text) {
    return static_cast<E>(EnumTableFromString(EnumTraits<E>::Table(), text));
}

// The value named by `text` (all of its bytes), or UnknownEnumValue<E>(). For JSON fields.
template <typename E>
E EnumFromString(const std::string& text) {
    return static_cast<E>(EnumTableFromString(EnumTraits<E>::Table(), text.data(), text.size()));
}

}  // namespace Platform
}  // namespace QVN
