#pragma once

// A Context against the web-API stand-in over HTTPS, and a host that pops messages the way a
// game does, for the matchmaking tests.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "features/matchmaking/matchmaking.h"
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

}  // namespace MatchmakingTest
