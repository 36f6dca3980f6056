#pragma once

// A Context against the web-API stand-in over HTTPS, and a host that pops messages the way a
// game does, for the matchmaking tests.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "features/matchmaking/matchmaking.h"
#include "features/matchmaking/matchmakingcontext.h"
#include "qvn_Platform.h"
#include "support/standinserver.h"
#include "support/webapicontext.h"

namespace MatchmakingTest {

using Params = std::map<std::string, std::string>;

// Pops messages until the one answering `id`; others are kept for later.
class Host {
public:
    std::unique_ptr<qvnMessage> Wait(qvnRequest id,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Drain();
            auto kept = stash_.find(id);
            if (kept != stash_.end()) {
                std::unique_ptr<qvnMessage> message = std::move(kept->second);
                stash_.erase(kept);
                return message;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }
    // Whether a message with `id` has been posted so far (it stays kept).
    bool Has(qvnRequest id) {
        Drain();
        return stash_.count(id) != 0;
    }
    void Drain() {
        while (qvnMessageHandle message = qvn_PopMessage()) {
            stash_[qvn_Message_GetRequestID(message)].reset(message);
        }
    }

private:
    std::map<qvnRequest, std::unique_ptr<qvnMessage>> stash_;
};

// The query of a call without "app_version", which every call carries.
inline Params Without(const WebApiStandin::Call& call) {
    Params params = call.query;
    params.erase("app_version");
    return params;
}

struct Fixture {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context{server.BaseUrl()};
    Host host;

    QVN::Platform::Matchmaking& Service() { return *context.context->GetMatchmaking(); }
    // The parameters of the last call to `path` ("/v1.20/matchmaking_cancel"); empty with a
    // failure when there was none.
    Params LastCall(const std::string& path) {
        auto calls = server.CallsTo(path);
        if (calls.empty()) {
            ADD_FAILURE() << "no call to " << path;
            return Params{};
        }
        return Without(calls.back());
    }
};

// The re-enqueue timers of the contexts a HandFiredFactory made: the test fires them by hand
// instead of every 30 s (or at once for a room).
class HandFiredTimers {
public:
    void Add(const std::shared_ptr<QVN::Platform::TimerWithMatchmakingContext>& timer) {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.push_back(timer);
    }
    // The timer posted last, while its context still holds it.
    std::shared_ptr<QVN::Platform::TimerWithMatchmakingContext> Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return timers_.empty() ? nullptr : timers_.back().lock();
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<QVN::Platform::TimerWithMatchmakingContext>> timers_;
};

class HandFiredContext : public QVN::Platform::MatchmakingContext {
public:
    HandFiredContext(std::shared_ptr<HandFiredTimers> timers, QVN::Platform::Context* context,
                     std::string pool, std::string traceId, uint64_t requestId)
        : MatchmakingContext(context, std::move(pool), std::move(traceId), requestId),
          timers_(std::move(timers)) {}
    void PostTimer(
        const std::shared_ptr<QVN::Platform::TimerWithMatchmakingContext>& timer) override {
        timers_->Add(timer);
    }

private:
    std::shared_ptr<HandFiredTimers> timers_;
};

class HandFiredFactory : public QVN::Platform::MatchmakingContextFactory {
public:
    explicit HandFiredFactory(std::shared_ptr<HandFiredTimers> timers)
        : timers_(std::move(timers)) {}
    std::shared_ptr<QVN::Platform::MatchmakingContext> Create(
        QVN::Platform::Context* context, uint8_t kind, QVN::Platform::HttpParams parameters,
        const QVN::Platform::MatchmakingEnqueueResult& result, uint64_t requestId) override {
        auto made = std::make_shared<HandFiredContext>(timers_, context, result.pool_key_,
                                                       result.trace_id_, requestId);
        made->Start(kind, std::move(parameters));
        return made;
    }

private:
    std::shared_ptr<HandFiredTimers> timers_;
};

}  // namespace MatchmakingTest
