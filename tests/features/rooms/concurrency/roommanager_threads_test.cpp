// The room manager used from several workers at once, as request results, notifications and
// the transport's reads meet it: the last applied request wins, whatever the interleaving.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "features/rooms/roommanager.h"
#include "models/room.h"
#include "qvn_MessageType.h"
#include "support/webapicontext.h"

using namespace QVN::Platform;

TEST(RoomManagerThreads, ResultsNotificationsAndReadersTogether) {
    QVNHttpTest::WebApiContext context("https://127.0.0.1:1");
    RoomManager manager(context.context);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            auto state = manager.GetCurrentRoomState();
            if (state) {
                (void)state->GetUserIDs();
                (void)state->ContainsUser(5);
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&manager, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const uint64_t requestId = static_cast<uint64_t>(i * kThreads + t + 1);
                Room room;
                room.id_ = 100 + static_cast<qvnID>(requestId % 3);
                room.version_ = static_cast<uint32_t>(requestId);
                room.has_users_ = true;
                User self;
                self.id_ = 5;
                room.users_.data_.push_back(self);
                manager.UpdateRoom(
                    room, requestId,
                    i % 5 == 0 ? qvnMessage_Notification_Room_RoomUpdate : qvnMessage_Room_Join);
            }
        });
    }
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    ASSERT_NE(manager.GetCurrentRoomState(), nullptr);
    // The highest request id is a result (not a multiple of 5 in its thread's sequence).
    const uint64_t last = kPerThread * kThreads;
    EXPECT_EQ(manager.GetCurrentRoomState()->GetRoomID(), 100 + last % 3);
}
