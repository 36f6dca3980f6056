/*
 * Checks the library's enumeration conversions against a handwritten table of numbers and wire
 * names, both through the exported C functions and through the internal templates. AllEnums builds
 * the table once, and MakeCase hides each enum type behind int32_t callables so that one loop can
 * run over enumerations of different types. The tests walk the table with named values, unlisted
 * numbers, near-miss texts and null text, and add some direct checks that bypass it. LogCapture
 * objects show that ordinary lookups log nothing, while a null text logs one line.
 */
#include "enums/enums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qvn_Platform.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

// One enumeration as the public interface must show it, with its exports and the internal
// conversions reached through the enum type.
struct EnumCase {
    // Name without the "qvn" prefix. The null-text test derives the log tag from it by lowercasing
    // and the logged function name by adding "qvn" and "_FromString".
    std::string name;
    // Expected unknown value, written by hand so that the header's constant and the internal one
    // are both checked against an independent number. It is not always 0: KeyValuePairType uses 3
    // and PlatformInitializeResult uses -7.
    int32_t unknown;
    // Number and wire name of each named value. The unknown value is left out, because the tests
    // treat whatever is missing here as unknown.
    std::vector<std::pair<int32_t, std::string>> values;
    int32_t declaredUnknown;  // the header's qvn<Name>_Unknown
    int32_t internalUnknown;  // UnknownEnumValue<qvn<Name>>()
    // The callables take and return int32_t instead of the enum type, which is what lets cases of
    // different enumerations share one vector.
    std::function<const char*(int32_t)> toString;
    std::function<int32_t(const char*)> fromString;
    std::function<const char*(int32_t)> internalToString;
    std::function<int32_t(const std::string&)> internalFromString;
};

// Builds a case for enum E. The exported functions arrive as typed pointers, so an export declared
// with another enum's type does not compile here. The lambdas copy those pointers and may
// therefore outlive this call; the internal conversions need no capture because E selects them.
template <typename E>
EnumCase MakeCase(const char* name, int32_t unknown,
                  std::vector<std::pair<int32_t, std::string>> values, E declaredUnknown,
                  const char* (*toString)(E), E (*fromString)(const char*)) {
    return EnumCase{
        name,
        unknown,
        std::move(values),
        declaredUnknown,
        UnknownEnumValue<E>(),
        [toString](int32_t v) { return toString(static_cast<E>(v)); },
        [fromString](const char* t) { return static_cast<int32_t>(fromString(t)); },
        [](int32_t v) { return EnumToString(static_cast<E>(v)); },
        [](const std::string& t) { return static_cast<int32_t>(EnumFromString<E>(t)); }};
}

// The value list has to be variadic: braces do not protect commas from the preprocessor, so {{1,
// "PHOTO"}} arrives as two arguments and __VA_ARGS__ joins them again. Token pasting derives the
// type, the unknown constant and both export names from Name, so RoomType gives qvnRoomType,
// qvnRoomType_Unknown and qvnRoomType_ToString.
#define ENUM_CASE(Name, unknown, ...)                                                           \
    MakeCase<qvn##Name>(#Name, unknown, __VA_ARGS__, qvn##Name##_Unknown, qvn##Name##_ToString, \
                        qvn##Name##_FromString)

// Every enumeration of the public interface: numbers, wire names and unknown value.
const std::vector<EnumCase>& AllEnums() {
    // Built on the first call and then shared by reference. The entries must stay in the order of
    // QVN_FOR_EACH_ENUM, because the first test compares the two name lists element by element.
    static const std::vector<EnumCase> cases = {
        ENUM_CASE(AbuseReportType, 0, {{1, "OBJECT"}, {2, "USER"}}),
        ENUM_CASE(AchievementType, 0, {{1, "SIMPLE"}, {2, "BITFIELD"}, {3, "COUNT"}}),
        ENUM_CASE(CloudStorageDataStatus, 0,
                  {{1, "IN_SYNC"},
                   {2, "NEEDS_DOWNLOAD"},
                   {3, "REMOTE_DOWNLOADING"},
                   {4, "NEEDS_UPLOAD"},
                   {5, "LOCAL_UPLOADING"},
                   {6, "IN_CONFLICT"}}),
        ENUM_CASE(CloudStorageUpdateStatus, 0,
                  {{1, "OK"}, {2, "BETTER_VERSION_STORED"}, {3, "MANUAL_MERGE_REQUIRED"}}),
        ENUM_CASE(KeyValuePairType, 3, {{0, "STRING"}, {1, "INTEGER"}, {2, "DOUBLE"}}),
        ENUM_CASE(LaunchType, 0,
                  {{1, "NORMAL"}, {2, "INVITE"}, {3, "COORDINATED"}, {4, "DEEPLINK"}}),
        ENUM_CASE(LeaderboardFilterType, 2, {{0, "NONE"}, {1, "FRIENDS"}}),
        ENUM_CASE(LeaderboardStartAt, 3,
                  {{0, "TOP"}, {1, "CENTERED_ON_VIEWER"}, {2, "CENTERED_ON_VIEWER_OR_TOP"}}),
        ENUM_CASE(LivestreamingAudience, 0, {{1, "PUBLIC"}, {2, "FRIENDS"}, {3, "ONLY_ME"}}),
        ENUM_CASE(LivestreamingMicrophoneStatus, 0, {{1, "MICROPHONE_ON"}, {2, "MICROPHONE_OFF"}}),
        ENUM_CASE(LivestreamingStartStatus, 0,
                  {{1, "SUCCESS"},
                   {-1, "NO_PACKAGE_SET"},
                   {-2, "NO_ZV_CONNECT"},
                   {-3, "NO_SESSION_ID"},
                   {-4, "MISSING_PARAMETERS"}}),
        ENUM_CASE(MatchmakingCriterionImportance, 4,
                  {{0, "REQUIRED"}, {1, "HIGH"}, {2, "MEDIUM"}, {3, "LOW"}}),
        ENUM_CASE(MatchmakingStatApproach, 0, {{1, "TRAILING"}, {2, "SWINGY"}}),
        ENUM_CASE(MediaContentType, 0, {{1, "PHOTO"}}),
        ENUM_CASE(PartyUpdateAction, 0,
                  {{1, "Join"}, {2, "Leave"}, {3, "Invite"}, {4, "Uninvite"}}),
        ENUM_CASE(PeerConnectionState, 0, {{1, "CONNECTED"}, {2, "TIMEOUT"}, {3, "CLOSED"}}),
        ENUM_CASE(PermissionGrantStatus, 0, {{1, "GRANTED"}, {2, "DENIED"}, {3, "BLOCKED"}}),
        ENUM_CASE(PermissionType, 0, {{1, "MICROPHONE"}, {2, "WRITE_EXTERNAL_STORAGE"}}),
        ENUM_CASE(PlatformInitializeResult, -7,
                  {{0, "SUCCESS"},
                   {-1, "UNINITIALIZED"},
                   {-6, "VERSION_MISMATCH"},
                   {-8, "INVALID_CREDENTIALS"}}),
        ENUM_CASE(RichPresenceExtraContext, 0,
                  {{1, "NONE"},
                   {2, "CURRENT_CAPACITY"},
                   {3, "STARTED_AGO"},
                   {4, "ENDING_IN"},
                   {5, "LOOKING_FOR_A_MATCH"}}),
        ENUM_CASE(RoomJoinPolicy, 5,
                  {{0, "NONE"},
                   {1, "EVERYONE"},
                   {2, "FRIENDS_OF_MEMBERS"},
                   {3, "FRIENDS_OF_OWNER"},
                   {4, "INVITED_USERS"}}),
        ENUM_CASE(RoomJoinability, 0,
                  {{1, "ARE_IN"},
                   {2, "ARE_KICKED"},
                   {3, "CAN_JOIN"},
                   {4, "IS_FULL"},
                   {5, "NO_VIEWER"},
                   {6, "POLICY_PREVENTS"}}),
        ENUM_CASE(RoomMembershipLockStatus, 0, {{1, "LOCK"}, {2, "UNLOCK"}}),
        ENUM_CASE(RoomType, 0, {{1, "MATCHMAKING"}, {2, "MODERATED"}, {3, "PRIVATE"}, {4, "SOLO"}}),
        ENUM_CASE(SdkAccountType, 0, {{1, "QUIVEN"}, {2, "ZENTROVA_VANTROSE"}}),
        ENUM_CASE(SendPolicy, 2, {{0, "UNRELIABLE"}, {1, "RELIABLE"}}),
        ENUM_CASE(ServiceProvider, 0,
                  {{1, "DROPBOX"},
                   {2, "ZENTROVA"},
                   {3, "GOOGLE"},
                   {4, "VOSTRAMEL"},
                   {5, "REMOTE_MEDIA"}}),
        ENUM_CASE(ShareMediaStatus, 0, {{1, "SHARED"}, {2, "CANCELED"}}),
        ENUM_CASE(SystemVoipStatus, 0, {{1, "UNAVAILABLE"}, {2, "SUPPRESSED"}, {3, "ACTIVE"}}),
        ENUM_CASE(TimeWindow, 0,
                  {{1, "ONE_HOUR"},
                   {2, "ONE_DAY"},
                   {3, "ONE_WEEK"},
                   {4, "THIRTY_DAYS"},
                   {5, "NINETY_DAYS"}}),
        ENUM_CASE(UserOrdering, 0, {{1, "NONE"}, {2, "PRESENCE_ALPHABETICAL"}}),
        ENUM_CASE(UserPresenceStatus, 0, {{1, "ONLINE"}, {2, "OFFLINE"}}),
        ENUM_CASE(VoipBitrate, 0,
                  {{1, "B16000"},
                   {2, "B24000"},
                   {3, "B32000"},
                   {4, "B64000"},
                   {5, "B96000"},
                   {6, "B128000"}}),
        ENUM_CASE(VoipDtxState, 0, {{1, "ENABLED"}, {2, "DISABLED"}}),
        ENUM_CASE(VoipMuteState, 0, {{1, "MUTED"}, {2, "UNMUTED"}}),
        ENUM_CASE(VoipSampleRate, 0, {{1, "HZ24000"}, {2, "HZ44100"}, {3, "HZ48000"}}),
    };
    return cases;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps the table complete: an enumeration added to the internal list but not to AllEnums, or
// placed elsewhere, fails here. Without this check the loops below would silently skip it.
TEST(Enums, InternalListMatchesThePublicOnes) {
    std::vector<std::string> listed;
// The semicolon is part of the macro body, so expanding the list gives one complete statement for
// each enumeration.
#define LIST_ENUM(Name) listed.push_back(#Name);
    QVN_FOR_EACH_ENUM(LIST_ENUM)
#undef LIST_ENUM
    std::vector<std::string> expected;
    for (const auto& e : AllEnums()) expected.push_back(e.name);
    EXPECT_EQ(listed, expected);
}

TEST(Enums, EveryNamedValueRoundTrips) {
    LogCapture capture;
    for (const auto& e : AllEnums()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.declaredUnknown, e.unknown);
        EXPECT_EQ(e.internalUnknown, e.unknown);
        for (const auto& [value, wire] : e.values) {
            // Wrapping the result in std::string compares the characters; comparing two char
            // pointers would compare addresses.
            EXPECT_EQ(std::string(e.toString(value)), wire);
            EXPECT_EQ(std::string(e.internalToString(value)), wire);
            EXPECT_EQ(e.fromString(e.toString(value)), value) << wire;
            EXPECT_EQ(e.internalFromString(wire), value) << wire;
        }
    }
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Enums, UnlistedNumbersAreUnknown) {
    for (const auto& e : AllEnums()) {
        SCOPED_TRACE(e.name);
        // Some of these numbers are named in some enumerations: -1 is NO_PACKAGE_SET for
        // LivestreamingStartStatus and UNINITIALIZED for PlatformInitializeResult. The scan below
        // skips such a number for that enumeration only.
        std::vector<int32_t> unlisted = {e.unknown, -1, -7, 7, 100, INT32_MIN, INT32_MAX};
        for (int32_t n : unlisted) {
            bool named = false;
            for (const auto& v : e.values) named = named || v.first == n;
            if (named) continue;
            EXPECT_STREQ(e.toString(n), "UNKNOWN") << n;
            EXPECT_STREQ(e.internalToString(n), "UNKNOWN") << n;
        }
    }
}

TEST(Enums, OnlyExactWireNamesMatch) {
    LogCapture capture;
    for (const auto& e : AllEnums()) {
        SCOPED_TRACE(e.name);
        std::vector<std::string> texts = {"", "UNKNOWN", "unknown"};
        // For "SOLO" with number 4 this adds "solo", "SOLO ", " SOLO", "SOL", "SOLOX" and "4".
        // None may match, so case folding, trimming, prefix matching and parsing of numbers are
        // all ruled out.
        for (const auto& v : e.values) {
            texts.push_back(Lower(v.second));
            texts.push_back(v.second + " ");
            texts.push_back(" " + v.second);
            texts.push_back(v.second.substr(0, v.second.size() - 1));
            texts.push_back(v.second + "X");
            texts.push_back(std::to_string(v.first));
        }
        for (const auto& t : texts) {
            bool named = false;
            for (const auto& v : e.values) named = named || v.second == t;
            if (named) continue;  // e.g. a one-letter prefix of no other name
            EXPECT_EQ(e.fromString(t.c_str()), e.unknown) << '"' << t << '"';
            EXPECT_EQ(e.internalFromString(t), e.unknown) << '"' << t << '"';
        }
    }
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Enums, SpotChecks) {
    EXPECT_EQ(qvnRoomType_FromString("matchmaking"), qvnRoomType_Unknown);
    EXPECT_EQ(qvnRoomType_FromString("MATCHMAKING"), qvnRoomType_Matchmaking);
    // The wire names of this enumeration are in mixed case, so the upper-case spelling that fits
    // the others must be unknown here.
    EXPECT_EQ(qvnPartyUpdateAction_FromString("JOIN"), qvnPartyUpdateAction_Unknown);
    EXPECT_EQ(qvnPartyUpdateAction_FromString("Join"), qvnPartyUpdateAction_Join);
    EXPECT_EQ(qvnRoomJoinPolicy_FromString("UNKNOWN"), 5);
    EXPECT_STREQ(qvnRoomJoinPolicy_ToString(qvnRoomJoinPolicy_None), "NONE");
    // A text that is no wire name gives this enumeration's own unknown value, -7, and not 0.
    EXPECT_EQ(qvnPlatformInitializeResult_FromString("FAILED"), -7);
    EXPECT_STREQ(qvnLivestreamingStartStatus_ToString(qvnLivestreamingStartStatus_NoZvConnect),
                 "NO_ZV_CONNECT");
    // The wire name is "B16000"; the bare number does not match.
    EXPECT_EQ(qvnVoipBitrate_FromString("16000"), qvnVoipBitrate_Unknown);
}

TEST(Enums, EmbeddedZeroNeverMatchesInternally) {
    // The explicit length keeps the zero inside the string: six bytes here and five on the next
    // line. A comparison that stopped at the first zero would see "SOLO" and match wrongly. Only
    // the internal conversion can meet this, since the export takes a C string without a length.
    EXPECT_EQ(EnumFromString<qvnRoomType>(std::string("SOLO\0X", 6)), qvnRoomType_Unknown);
    EXPECT_EQ(EnumFromString<qvnRoomType>(std::string("SOLO\0", 5)), qvnRoomType_Unknown);
    EXPECT_EQ(EnumFromString<qvnRoomType>(std::string("SOLO")), qvnRoomType_Solo);
}

TEST(Enums, NullTextLogsOnceUnderTheEnumerationsNameAndGivesUnknown) {
    LogCapture capture;
    for (const auto& e : AllEnums()) {
        SCOPED_TRACE(e.name);
        // Cleared for each enumeration, so that the count of one below belongs to this call alone.
        capture.Clear();
        EXPECT_EQ(e.fromString(nullptr), e.unknown);
        auto lines = capture.Lines();
        // Must be an ASSERT, because the next lines index the first element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tag, Lower(e.name));
        EXPECT_EQ(lines[0].text, "qvn" + e.name + "_FromString: string was null");
    }
    capture.Clear();
    EXPECT_EQ(qvnKeyValuePairType_FromString(nullptr), 3);
    EXPECT_EQ(capture.Texts(),
              std::vector<std::string>{
                  "keyvaluepairtype: qvnKeyValuePairType_FromString: string was null"});
}

}  // namespace
