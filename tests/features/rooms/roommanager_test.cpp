// The room manager's ordering rules, applied directly: request results by request id,
// notifications by version, the pending room of a notification that came first.

#include "features/rooms/roommanager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "models/room.h"
#include "qvn_MessageType.h"
#include "support/logcapture.h"
#include "support/webapicontext.h"

using namespace QVN::Platform;

namespace {

constexpr uint64_t kSelf = 5;  // the user of WebApiContext
constexpr qvnMessageType kNotification = qvnMessage_Notification_Room_RoomUpdate;

Room MakeRoom(qvnID id, uint32_t version, std::initializer_list<qvnID> users, qvnID owner = kSelf) {
    Room room;
    room.id_ = id;
    room.version_ = version;
    room.has_users_ = true;
    for (qvnID user : users) {
        User u;
        u.id_ = user;
        room.users_.data_.push_back(u);
    }
    room.has_owner_ = true;
    room.owner_.id_ = owner;
    return room;
}

class Recorder : public RoomMatchmakingLink {
public:
    void OnRoomLeft(qvnID roomId) override { events.push_back("left " + std::to_string(roomId)); }
    void OnRoomUpdated(qvnID roomId, const std::string& trace, const std::string& pool,
                       bool owner) override {
        events.push_back("updated " + std::to_string(roomId) + " " + trace + " " + pool + " " +
                         (owner ? "owner" : "member"));
    }
    bool GetJoinTrace(qvnID, std::string*, std::string*) override { return false; }
    bool IsRoomEnqueued() override { return false; }
    std::vector<std::string> events;
};

struct ManagerFixture {
    QVNHttpTest::WebApiContext context{"https://127.0.0.1:1"};
    RoomManager manager{context.context};
    Recorder matchmaking;
    ManagerFixture() { manager.SetMatchmakingLink(&matchmaking); }
    uint64_t Current() {
        auto state = manager.GetCurrentRoomState();
        return state ? state->GetRoomID() : 0;
    }
};

}  // namespace

TEST(RoomManager, ResultsApplyInRequestOrder) {
    ManagerFixture f;
    f.manager.UpdateRoom(MakeRoom(1, 1, {kSelf}), 7, qvnMessage_Room_KickUser);
    EXPECT_EQ(f.Current(), 1u);
    // An older result (id 5) after a newer one (id 7) is ignored entirely.
    f.manager.UpdateRoom(MakeRoom(2, 1, {kSelf}), 5, qvnMessage_Room_Join);
    EXPECT_EQ(f.Current(), 1u);
    // An older version of the current room is ignored, a newer one applied.
    f.manager.UpdateRoom(MakeRoom(1, 4, {kSelf, 9}), 8, qvnMessage_Room_Get);
    f.manager.UpdateRoom(MakeRoom(1, 3, {kSelf}), 9, qvnMessage_Room_Get);
    EXPECT_EQ(f.manager.GetCurrentRoomState()->GetUserIDs(), (std::set<uint64_t>{kSelf, 9}));
    EXPECT_EQ(f.manager.GetCurrentRoomState()->GetVersion(), 4u);
    // Switching rooms tells matchmaking the old one was left.
    f.manager.UpdateRoom(MakeRoom(2, 1, {kSelf}), 10, qvnMessage_Room_Join);
    EXPECT_EQ(f.Current(), 2u);
    EXPECT_EQ(f.matchmaking.events, std::vector<std::string>{"left 1"});
    // An update that no longer lists the user clears the room, without telling matchmaking.
    LogCapture log;
    f.manager.UpdateRoom(MakeRoom(2, 2, {9}), 11, qvnMessage_Room_Get);
    EXPECT_EQ(f.Current(), 0u);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"roommanager: User not in room 2"});
    EXPECT_EQ(f.matchmaking.events.size(), 1u);
}

TEST(RoomManager, NotificationsBeforeAnyResultMakeAPendingRoom) {
    {
        ManagerFixture f;
        f.manager.UpdateRoom(MakeRoom(3, 5, {kSelf}), 20, kNotification);
        EXPECT_EQ(f.Current(), 0u);
        ASSERT_NE(f.manager.GetPendingRoomState(), nullptr);
        EXPECT_EQ(f.manager.GetPendingRoomState()->GetVersion(), 5u);
        // A join result with a lower version promotes the pending room unchanged.
        f.manager.UpdateRoom(MakeRoom(3, 2, {kSelf, 8}), 4, qvnMessage_Room_Join);
        EXPECT_EQ(f.Current(), 3u);
        EXPECT_EQ(f.manager.GetPendingRoomState(), nullptr);
        EXPECT_EQ(f.manager.GetCurrentRoomState()->GetVersion(), 5u);
        EXPECT_EQ(f.manager.GetCurrentRoomState()->GetUserIDs(), std::set<uint64_t>{kSelf});
    }
    {
        ManagerFixture f;
        f.manager.UpdateRoom(MakeRoom(3, 5, {kSelf}), 20, kNotification);
        // Equal or higher version: a fresh current room from the result.
        f.manager.UpdateRoom(MakeRoom(3, 5, {kSelf, 8}), 4, qvnMessage_Room_Join);
        EXPECT_EQ(f.manager.GetCurrentRoomState()->GetUserIDs(), (std::set<uint64_t>{kSelf, 8}));
        // Notifications never raise the last applied id: a result with id 5 still applies.
        f.manager.UpdateRoom(MakeRoom(3, 6, {kSelf, 8, 9}), 30, kNotification);
        f.manager.UpdateRoom(MakeRoom(3, 7, {kSelf}), 5, qvnMessage_Room_Get);
        EXPECT_EQ(f.manager.GetCurrentRoomState()->GetVersion(), 7u);
    }
}

TEST(RoomManager, MatchmakingHearsOfPooledRoomsOnly) {
    ManagerFixture f;
    Room plain = MakeRoom(4, 1, {kSelf});
    f.manager.UpdateRoom(plain, 1, qvnMessage_Room_Join);
    EXPECT_TRUE(f.matchmaking.events.empty());
    Room pooled = MakeRoom(4, 2, {kSelf, 9}, 9);
    pooled.trace_id_ = "t1";
    pooled.pool_key_ = "pool";
    f.manager.UpdateRoom(pooled, 2, qvnMessage_Room_Get);
    EXPECT_EQ(f.matchmaking.events, std::vector<std::string>{"updated 4 t1 pool member"});
}
