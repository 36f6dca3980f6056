// Concurrent first calls of the JSON rendering build the text once and hand out one pointer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "messages/message.h"
#include "models/user.h"

using namespace QVN::Platform;

// Eight threads wait until all have started, then make the first rendering call on one fresh
// message. Comparing pointers and not just text shows that a second build did not hand out its own
// copy. Twenty rounds, each with a new message, give the race more chances to show.
TEST(RenderingConcurrency, ConcurrentFirstCallsShareOneText) {
    for (int round = 0; round < 20; ++round) {
        User user;
        user.id_ = 42;
        user.alias_ = "someone";
        auto message = MessageWithUser::Create(qvnMessage_User_Get, user, 1);
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        // Each thread writes its own slot and join comes before the reads, so the vector needs no
        // lock.
        std::vector<const char*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                seen[i] = message->GetStringForJavascript();
            });
        }
        for (auto& t : threads) t.join();
        for (const char* text : seen) {
            ASSERT_EQ(text, seen[0]);
        }
        EXPECT_STREQ(seen[0],
                     "[{\"data\":{\"id\":\"42\",\"image_url\":\"\",\"quiven_id\":\"someone\","
                     "\"small_image_url\":\"\"}}]\n");
    }
}
