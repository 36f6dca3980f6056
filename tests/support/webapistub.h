#pragma once

// A scripted web API for the standalone start-up tests: an HTTPS server on 127.0.0.1 (verified
// TLS with the test CA) answering the sign-in calls and the heartbeat, each with a reply the test
// may replace, plus helpers to wait for the start-up's message.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messages/message.h"
#include "qvn_Message.h"
#include "support/hostmessages.h"
#include "support/httpsserver.h"
#include "support/testca.h"

namespace StandaloneTest {

using QVNTest::HttpReply;
using QVNTest::RecordedRequest;

inline HttpReply JsonReply(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

class WebApiStub {
public:
    WebApiStub() : server_(QVNTest::TestCa::Get().server) {
        replies_["/login"] = JsonReply(200, R"({"access_token":"user-token-1"})");
        replies_["/authenticate_application"] = JsonReply(200, R"({"access_token":"app-token-1"})");
        replies_["/me"] = JsonReply(200, R"({"id":"4242","alias":"stub_user"})");
        replies_["/user_heartbeat"] = JsonReply(200, R"({"seconds_until_next_call_due":60})");
        server_.SetHandler([this](const RecordedRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = replies_.find(request.path);
            return it != replies_.end() ? it->second : JsonReply(404, R"({"error":{"code":803}})");
        });
    }

    // "https://127.0.0.1:<port>", the base URL to start against.
    std::string BaseUrl() const { return server_.Url(""); }

    void Reply(const std::string& path, HttpReply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[path] = std::move(reply);
    }

    // The requests to `path` so far, in order.
    std::vector<RecordedRequest> To(const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (const auto& r : server_.Requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }

    // Waits until a request to `path` has arrived.
    bool WaitFor(const std::string& path,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (To(path).empty()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The sign-in calls in the order they came (the heartbeat left out).
    std::vector<std::string> SignInPaths() const {
        std::vector<std::string> out;
        for (const auto& r : server_.Requests()) {
            if (r.path != "/user_heartbeat") out.push_back(r.method + " " + r.path);
        }
        return out;
    }

private:
    // The replies outlive the server: it is stopped (its handlers joined) before they go.
    std::mutex mutex_;
    std::map<std::string, HttpReply> replies_;
    QVNTest::HttpsServer server_;
};

// The text of the part `name`, "<absent>" when the request has none.
inline std::string Part(const RecordedRequest& request, const std::string& name) {
    for (const auto& p : request.parts) {
        if (p.name == name) return p.content;
    }
    return "<absent>";
}

// Query text with %XX sequences decoded.
inline std::string Decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "https://127.0.0.1:<port>" of a port nothing listens on.
inline std::string UnreachableBaseUrl() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

using QVNTest::WaitForMessage;

}  // namespace StandaloneTest
