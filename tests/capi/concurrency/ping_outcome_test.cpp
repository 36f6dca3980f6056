// A ping's answer, a repeated answer and its time-out racing on several threads: each ping
// request posts exactly one result.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "capi/pingrequest.h"
#include "qvn_Message.h"
#include "qvn_Networking.h"
#include "runtime/context.h"
#include "support/fakeplatform.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

// Four threads compete for each of 200 outcomes: one fires the time-outs and three deliver
// answers. Whichever comes first posts the result, and the other three attempts must post nothing.
TEST(PingOutcome, AnswersAndTimeOutRacingPostOneResultPerRequest) {
    GlobalContextScope scope;
    Context* context =
        Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(),
                                     BackendComponents(7, std::make_unique<FakePlatform>()));
    constexpr int kRequests = 200;
    std::vector<std::shared_ptr<PingOutcome>> outcomes;
    std::vector<std::shared_ptr<PushPingMessageTimer>> timers;
    for (int i = 0; i < kRequests; ++i) {
        // Ping ids start at 100 and request ids at 1000, so the two always differ by 900. That
        // lets a result be matched to its request below.
        outcomes.push_back(std::make_shared<PingOutcome>(context, 100 + i, 1000 + i));
        // The timer shares the outcome with the answering threads, which is what makes them
        // compete.
        timers.push_back(std::make_shared<PushPingMessageTimer>(outcomes.back()));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                if (t == 0) {
                    // The timer asks to be stopped whether or not an answer came first.
                    EXPECT_EQ(timers[i]->OnFire(), TimerAction::Stop);
                } else {
                    outcomes[i]->TryPost(t * 10);
                }
            }
        });
    }
    // All posting has ended after the joins, so an empty queue below really means that no more
    // results will come.
    for (std::thread& thread : threads) thread.join();

    std::map<qvnRequest, int> posted;
    while (qvnMessageHandle message = qvn_PopMessage()) {
        const qvnPingResultHandle result = qvn_Message_GetPingResult(message);
        EXPECT_EQ(qvn_PingResult_GetID(result) + 900, qvn_Message_GetRequestID(message));
        ++posted[qvn_Message_GetRequestID(message)];
        qvn_FreeMessage(message);
    }
    // The number of entries shows that no request went without a result, and the loop after it
    // shows that none got two.
    ASSERT_EQ(posted.size(), static_cast<size_t>(kRequests));
    for (const auto& entry : posted) EXPECT_EQ(entry.second, 1) << entry.first;
}
