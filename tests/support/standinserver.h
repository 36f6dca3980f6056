#pragma once

// The web-API stand-in (tools/webapi_standin) behind a local HTTPS server with the test CA, for
// tests that drive the exports against it: every call it answered can be read back, and the
// reply to a chosen path can be held back until the test releases it (replies out of order).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/httpsserver.h"
#include "support/querytext.h"
#include "support/testca.h"
#include "webapi.h"

namespace RoomsTest {

using QVNTest::PercentDecoded;
using QVNTest::QueryOf;

// A call's query parameters without the "app_version" every web-API call carries.
inline std::map<std::string, std::string> QueryWithoutAppVersion(const WebApiStandin::Call& call) {
    std::map<std::string, std::string> params = call.query;
    params.erase("app_version");
    return params;
}

// The signed-in user of the Context that support/webapicontext.h builds, and its token.
constexpr uint64_t kSelf = 5;
constexpr const char* kToken = "fake-access-token";

class StandinServer {
public:
    // `configure` changes the stand-in's settings before it starts.
    explicit StandinServer(const std::function<void(WebApiStandin::Settings&)>& configure = {})
        : api_(MakeSettings(configure)), server_(QVNTest::TestCa::Get().server) {
        server_.SetHandler([this](const QVNTest::RecordedRequest& request) {
            WebApiStandin::Call call;
            call.method = request.method;
            call.path = request.path;
            call.query = QueryOf(request.query);
            for (const auto& part : request.parts) call.form[part.name] = part.content;
            const std::string authorization = request.Header("Authorization");
            if (authorization.rfind("Bearer ", 0) == 0) call.bearer = authorization.substr(7);
            call.baseUrl = server_.Url("");
            WebApiStandin::Reply answer = api_.Handle(call);
            std::unique_lock<std::mutex> lock(mutex_);
            if (!holdPath_.empty() && call.path == holdPath_) {
                holdPath_.clear();
                ++held_;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            }
            QVNTest::HttpReply reply;
            reply.status = answer.status;
            reply.body = answer.body;
            return reply;
        });
    }
    ~StandinServer() { Release(); }

    std::string BaseUrl() const { return server_.Url(""); }

    // The next call to `path` ("/v1.20/room_join") is answered, but its reply waits for
    // Release().
    void HoldNextReplyTo(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdPath_ = path;
        held_ = 0;
        released_ = false;
    }
    bool WaitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return held_ > 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // The calls to `path` so far (the versioned root included: "/v1.20/room_join").
    std::vector<WebApiStandin::Call> CallsTo(const std::string& path) const {
        std::vector<WebApiStandin::Call> out;
        for (const auto& call : api_.Calls()) {
            if (call.path == path) out.push_back(call);
        }
        return out;
    }
    std::vector<WebApiStandin::Call> Calls() const { return api_.Calls(); }
    // Where the stand-in's notifications go (set before the first call).
    void SetPushSender(WebApiStandin::WebApi::PushSender sender) {
        api_.SetPushSender(std::move(sender));
    }
    // The answering logic itself (its real-time connection service, ...).
    WebApiStandin::WebApi& Api() { return api_; }
    // The user's rich presence as the latest heartbeat left it.
    std::string RichPresence() const { return api_.RichPresence(); }

private:
    static WebApiStandin::Settings MakeSettings(
        const std::function<void(WebApiStandin::Settings&)>& configure) {
        WebApiStandin::Settings settings;
        settings.user.id = kSelf;
        settings.user.alias = "tester";
        settings.userToken = kToken;
        if (configure) configure(settings);
        return settings;
    }

    WebApiStandin::WebApi api_;
    QVNTest::HttpsServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string holdPath_;
    int held_ = 0;
    bool released_ = true;
};

}  // namespace RoomsTest
