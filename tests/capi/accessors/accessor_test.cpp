// The accessor mechanism itself, over accessors made here with its macros: null handles and
// zero values, element ranges, page links, optional and first members, byte buffers, and the
// data-store exports.

#include "capi/accessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvn_DataStore.h"
#include "support/logcapture.h"

using namespace QVN::Platform;

// clang-format off
QVN_ACCESSOR_ELEMENT(t_EntryArray_GetElement, qvnLeaderboardEntryHandle, LeaderboardEntryArray, data_, size_t)
QVN_ACCESSOR_SIZE(t_EntryArray_GetSize, size_t, LeaderboardEntryArray, data_)
QVN_ACCESSOR(t_EntryArray_GetNextUrl, const char*, LeaderboardEntryArray, next_)
QVN_ACCESSOR_NOT_EMPTY(t_EntryArray_HasNextPage, LeaderboardEntryArray, next_)
QVN_ACCESSOR(t_EntryArray_GetTotalCount, uint64_t, LeaderboardEntryArray, total_count_)
QVN_ACCESSOR(t_Entry_GetRank, int32_t, LeaderboardEntry, rank_)
QVN_ACCESSOR(t_Entry_GetExtraData, const void*, LeaderboardEntry, extra_data_)
QVN_ACCESSOR_SIZE(t_Entry_GetExtraDataLength, uint32_t, LeaderboardEntry, extra_data_)
QVN_ACCESSOR(t_Entry_GetUser, qvnUserHandle, LeaderboardEntry, user_)
QVN_ACCESSOR(t_Room_GetName, const char*, Room, name_)
QVN_ACCESSOR(t_Room_GetJoinPolicy, qvnRoomJoinPolicy, Room, join_policy_)
QVN_ACCESSOR(t_Room_GetID, qvnID, Room, id_)
QVN_ACCESSOR_OPTIONAL(t_Room_GetOwner, qvnUserHandle, Room, has_owner_, owner_)
QVN_ACCESSOR_OPTIONAL(t_Room_GetDataStore, qvnDataStoreHandle, Room, has_data_store_, data_store_)
QVN_ACCESSOR_EXPR(t_MatchmakingRoom_GetRoom, qvnRoomHandle, MatchmakingRoom, m)
QVN_ACCESSOR_EXPR(t_MatchmakingRoom_HasPingTime, bool, MatchmakingRoom, m.ping_ms_ > 0)
QVN_ACCESSOR(t_Snapshot_GetCandidates, qvnMatchmakingAdminSnapshotCandidateArrayHandle, MatchmakingAdminSnapshot, candidates_)
QVN_ACCESSOR(t_Snapshot_GetMyCurrentThreshold, double, MatchmakingAdminSnapshot, my_current_threshold_)
QVN_ACCESSOR_ELEMENT(t_EnqueuedUser_GetAdditionalUserID, qvnID, MatchmakingEnqueuedUser, additional_user_ids_, unsigned int)
QVN_ACCESSOR(t_PlatformInitialize_GetResult, qvnPlatformInitializeResult, PlatformInitialize, result_)
QVN_ACCESSOR(t_Update_GetJustUnlocked, bool, AchievementUpdate, just_unlocked_)
QVN_ACCESSOR_EXPR(t_Room_Throws, uint32_t, Room, m.version_ == 0 ? throw QVNPlatformException("bad room") : m.version_)
// clang-format on

namespace {

LeaderboardEntryArray Entries(size_t count, std::string next = "") {
    LeaderboardEntryArray list;
    for (size_t i = 0; i < count; ++i) {
        list.data_.emplace_back();
        list.data_.back().rank_ = static_cast<int32_t>(i + 1);
    }
    list.next_ = std::move(next);
    list.total_count_ = 77;
    return list;
}

template <class H, class R>
H Handle(const R& record) {
    return ToHandle<H>(&record);
}

std::string Null(const char* name) {
    return std::string("accessor_test: ") + name + ": got a null handle, returning a zero value";
}

}  // namespace

TEST(Accessors, NullHandlesLogOnceAndGiveTheZeroValueOfTheResult) {
    LogCapture log;
    EXPECT_EQ(t_EntryArray_GetElement(nullptr, 0), nullptr);
    EXPECT_EQ(t_EntryArray_GetSize(nullptr), 0u);
    EXPECT_EQ(t_EntryArray_GetNextUrl(nullptr), nullptr);
    EXPECT_FALSE(t_EntryArray_HasNextPage(nullptr));
    EXPECT_EQ(t_Entry_GetRank(nullptr), 0);
    EXPECT_EQ(t_Snapshot_GetMyCurrentThreshold(nullptr), 0.0);
    EXPECT_EQ(static_cast<int>(t_Room_GetJoinPolicy(nullptr)), 5) << "the unset join policy";
    EXPECT_EQ(static_cast<int>(t_PlatformInitialize_GetResult(nullptr)), -7);
    EXPECT_EQ(t_Room_GetID(nullptr), 0u);
    EXPECT_EQ(t_EnqueuedUser_GetAdditionalUserID(nullptr, 0), 0u);
    EXPECT_EQ(qvn_DataStore_GetValue(nullptr, nullptr), nullptr) << "the key is not looked at";
    EXPECT_EQ(qvn_DataStore_Contains(nullptr, "k"), 0);
    EXPECT_EQ(qvn_DataStore_GetNumKeys(nullptr), 0u);
    EXPECT_EQ(qvn_DataStore_GetKey(nullptr, 0), nullptr);
    std::vector<std::string> expected = {
        Null("t_EntryArray_GetElement"),
        Null("t_EntryArray_GetSize"),
        Null("t_EntryArray_GetNextUrl"),
        Null("t_EntryArray_HasNextPage"),
        Null("t_Entry_GetRank"),
        Null("t_Snapshot_GetMyCurrentThreshold"),
        Null("t_Room_GetJoinPolicy"),
        Null("t_PlatformInitialize_GetResult"),
        Null("t_Room_GetID"),
        Null("t_EnqueuedUser_GetAdditionalUserID"),
        "qvn_datastore: qvn_DataStore_GetValue: got a null handle, returning a zero value",
        "qvn_datastore: qvn_DataStore_Contains: got a null handle, returning a zero value",
        "qvn_datastore: qvn_DataStore_GetNumKeys: got a null handle, returning a zero value",
        "qvn_datastore: qvn_DataStore_GetKey: got a null handle, returning a zero value",
    };
    EXPECT_EQ(log.Texts(), expected);
}

TEST(Accessors, ElementsAreAddressesAndOutOfRangeIndexesAreCaught) {
    LeaderboardEntryArray list = Entries(3, "https://example.test/next");
    auto array = Handle<qvnLeaderboardEntryArrayHandle>(list);
    LogCapture log;
    EXPECT_EQ(t_EntryArray_GetSize(array), 3u);
    EXPECT_EQ(t_EntryArray_GetElement(array, 2), Handle<qvnLeaderboardEntryHandle>(list.data_[2]));
    EXPECT_EQ(t_Entry_GetRank(t_EntryArray_GetElement(array, 0)), 1);
    EXPECT_STREQ(t_EntryArray_GetNextUrl(array), "https://example.test/next");
    EXPECT_TRUE(t_EntryArray_HasNextPage(array));
    EXPECT_EQ(t_EntryArray_GetTotalCount(array), 77u);
    EXPECT_TRUE(log.Lines().empty());

    const std::string outOfRange =
        "accessor_test: t_EntryArray_GetElement: caught an std::exception: invalid vector<T> "
        "subscript";
    for (size_t index : {size_t{3}, size_t{1} << 63, SIZE_MAX}) {
        log.Clear();
        EXPECT_EQ(t_EntryArray_GetElement(array, index), nullptr) << index;
        EXPECT_EQ(log.Texts(), std::vector<std::string>{outOfRange}) << index;
    }

    LeaderboardEntryArray empty;
    auto none = Handle<qvnLeaderboardEntryArrayHandle>(empty);
    log.Clear();
    EXPECT_EQ(t_EntryArray_GetSize(none), 0u);
    ASSERT_NE(t_EntryArray_GetNextUrl(none), nullptr);
    EXPECT_STREQ(t_EntryArray_GetNextUrl(none), "");
    EXPECT_FALSE(t_EntryArray_HasNextPage(none));
    EXPECT_EQ(t_EntryArray_GetElement(none, 0), nullptr);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{outOfRange});

    MatchmakingEnqueuedUser user;
    user.additional_user_ids_ = {11, 12};
    auto userHandle = Handle<qvnMatchmakingEnqueuedUserHandle>(user);
    log.Clear();
    EXPECT_EQ(t_EnqueuedUser_GetAdditionalUserID(userHandle, 1), 12u);
    EXPECT_EQ(t_EnqueuedUser_GetAdditionalUserID(userHandle, 2), 0u);
    EXPECT_EQ(t_EnqueuedUser_GetAdditionalUserID(userHandle, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(log.Texts().size(), 2u);
}

TEST(Accessors, MembersOptionalMembersAndFirstMembers) {
    Room room;
    room.id_ = 9;
    room.join_policy_ = qvnRoomJoinPolicy_Everyone;
    auto roomHandle = Handle<qvnRoomHandle>(room);
    LogCapture log;
    // Absent optional members: null and no line; absent strings: "" and never null.
    EXPECT_EQ(t_Room_GetOwner(roomHandle), nullptr);
    EXPECT_EQ(t_Room_GetDataStore(roomHandle), nullptr);
    ASSERT_NE(t_Room_GetName(roomHandle), nullptr);
    EXPECT_STREQ(t_Room_GetName(roomHandle), "");
    EXPECT_EQ(t_Room_GetID(roomHandle), 9u);
    EXPECT_EQ(t_Room_GetJoinPolicy(roomHandle), qvnRoomJoinPolicy_Everyone);
    room.has_owner_ = true;
    EXPECT_EQ(t_Room_GetOwner(roomHandle), Handle<qvnUserHandle>(room.owner_));

    // A record and its first member share one address.
    auto matchmakingRoom = reinterpret_cast<qvnMatchmakingRoomHandle>(roomHandle);
    EXPECT_EQ(t_MatchmakingRoom_GetRoom(matchmakingRoom), roomHandle);
    EXPECT_FALSE(t_MatchmakingRoom_HasPingTime(matchmakingRoom));
    room.ping_ms_ = 30;
    EXPECT_TRUE(t_MatchmakingRoom_HasPingTime(matchmakingRoom));
    MatchmakingAdminSnapshot snapshot;
    snapshot.my_current_threshold_ = 0.25;
    auto snapshotHandle = Handle<qvnMatchmakingAdminSnapshotHandle>(snapshot);
    EXPECT_EQ(static_cast<const void*>(t_Snapshot_GetCandidates(snapshotHandle)),
              static_cast<const void*>(snapshotHandle));
    EXPECT_EQ(t_Snapshot_GetMyCurrentThreshold(snapshotHandle), 0.25);
    AchievementUpdate update;
    update.just_unlocked_ = true;
    EXPECT_TRUE(t_Update_GetJustUnlocked(Handle<qvnAchievementUpdateHandle>(update)));
    EXPECT_TRUE(log.Lines().empty());

    // An exception inside the body: the barrier's line and the zero value.
    room.version_ = 0;
    EXPECT_EQ(t_Room_Throws(roomHandle), 0u);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{
                               "accessor_test: t_Room_Throws: caught an QVNPlatformException: "
                               "bad room"});
    room.version_ = 4;
    EXPECT_EQ(t_Room_Throws(roomHandle), 4u);
}

TEST(Accessors, ByteBuffersKeepEmbeddedZeroBytes) {
    LeaderboardEntry entry;
    auto handle = Handle<qvnLeaderboardEntryHandle>(entry);
    ASSERT_NE(t_Entry_GetExtraData(handle), nullptr) << "an empty buffer still has a first byte";
    EXPECT_EQ(t_Entry_GetExtraDataLength(handle), 0u);
    entry.extra_data_ = {'a', 0, 'b', 0};
    EXPECT_EQ(t_Entry_GetExtraDataLength(handle), 4u);
    const auto* bytes = static_cast<const uint8_t*>(t_Entry_GetExtraData(handle));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), entry.extra_data_);
    EXPECT_EQ(bytes[4], 0);
}

TEST(Accessors, DataStoreLookupsAndKeyOrder) {
    DataStore store;
    Json::Value pairs(Json::arrayValue);
    for (const char* key : {"key", "Key", "ke", "z"}) {
        Json::Value pair;
        pair["key"] = key;
        pair["value"] = std::string("value of ") + key;
        pairs.append(pair);
    }
    ASSERT_TRUE(store.deserialize(pairs));
    auto handle = Handle<qvnDataStoreHandle>(store);
    LogCapture log;
    EXPECT_EQ(qvn_DataStore_GetNumKeys(handle), 4u);
    EXPECT_EQ(qvn_DataStore_Contains(handle, "Key"), 1);
    EXPECT_EQ(qvn_DataStore_Contains(handle, "KEY"), 0) << "case-sensitive";
    EXPECT_EQ(qvn_DataStore_Contains(handle, nullptr), 0);
    EXPECT_STREQ(qvn_DataStore_GetValue(handle, "key"), "value of key");
    EXPECT_EQ(qvn_DataStore_GetValue(handle, "absent"), nullptr);
    EXPECT_EQ(qvn_DataStore_GetValue(handle, nullptr), nullptr);
    // Byte order: "Key" < "ke" < "key" < "z"; an index of 0 or below is the smallest key.
    std::vector<std::string> keys;
    for (int index : {-1, 0, 1, 2, 3}) keys.push_back(qvn_DataStore_GetKey(handle, index));
    EXPECT_EQ(keys, (std::vector<std::string>{"Key", "Key", "ke", "key", "z"}));
    EXPECT_EQ(qvn_DataStore_GetKey(handle, 4), nullptr);
    EXPECT_EQ(qvn_DataStore_GetKey(handle, INT32_MAX), nullptr);
    EXPECT_TRUE(log.Lines().empty()) << "misses are not errors";

    DataStore empty;
    for (int index : {-5, 0, 1}) {
        EXPECT_EQ(qvn_DataStore_GetKey(Handle<qvnDataStoreHandle>(empty), index), nullptr);
    }
}
