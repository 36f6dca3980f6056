#pragma once

// A WexClient against the stand-in service, with bounded waits for its answers.

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "ipc/standin.h"
#include "ipc/wexclient.h"

namespace QVNTest {

// Collects the results given to one completion.
class Answers {
public:
    QVN::Platform::WexClient::Completion Completion() {
        return [this](QVN::Platform::Result<Json::Value> result) {
            std::lock_guard<std::mutex> lock(lock_);
            results_.push_back(std::move(result));
            changed_.notify_all();
        };
    }
    // Waits (at most 10 s) until `count` results came.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return results_.size() >= count; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(lock_);
        return results_.size();
    }
    QVN::Platform::Result<Json::Value> At(size_t i) {
        std::lock_guard<std::mutex> lock(lock_);
        return results_.at(i);
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<QVN::Platform::Result<Json::Value>> results_;
};

inline Json::Value ParsedJson(const std::string& text) {
    Json::Value value;
    QVN::Platform::ParseJson(text, value);
    return value;
}

// Sends one request and waits for its one answer (at most 10 s; an error "test timed out"
// otherwise).
inline QVN::Platform::Result<Json::Value> Ask(QVN::Platform::WexClient& client,
                                              const std::string& name,
                                              const Json::Value& data = Json::Value()) {
    auto answers = std::make_shared<Answers>();
    client.SendRequest(name, data, answers->Completion());
    if (!answers->WaitFor(1)) {
        return QVN::Platform::Result<Json::Value>(
            QVN::Platform::Error(-99, "test timed out", -1, ""));
    }
    return answers->At(0);
}

}  // namespace QVNTest
