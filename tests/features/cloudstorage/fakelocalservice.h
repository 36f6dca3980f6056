/*
 * Lets a test script the service side of a conversation and afterwards inspect what was sent.
 * SetReply and SetFailure both reduce to SetAnswer, and a later call for the same name replaces
 * the earlier handler. A send is logged before its handler is looked up, so failed and unanswered
 * requests count too. The string variant goes through the JSON one and therefore shares its log
 * and handlers. One mutex guards both the table and the log.
 */
#pragma once

// A local service in a box: records every request and answers from a table by request name
// (unset names answer Error 1 "Wex not connected").

#include <json/json.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/cloudstorage/localservicerequester.h"

class FakeLocalService : public QVN::Platform::LocalServiceRequester {
public:
    using Answer = std::function<QVN::Platform::Result<Json::Value>(const Json::Value& data)>;

    struct Sent {
        std::string name;
        Json::Value data;
    };

    void SetAnswer(const std::string& name, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[name] = std::move(answer);
    }
    void SetReply(const std::string& name, const Json::Value& payload) {
        SetAnswer(name, [payload](const Json::Value&) {
            return QVN::Platform::Result<Json::Value>(payload);
        });
    }
    // The HTTP status 500 and the displayable text differ from the -1 and "" that ExpectError
    // demands, so a back end that passed the error through unchanged would fail the check.
    void SetFailure(const std::string& name, int32_t code, const std::string& message) {
        SetAnswer(name, [code, message](const Json::Value&) {
            return QVN::Platform::Result<Json::Value>(
                QVN::Platform::Error(code, message, 500, "shown to users"));
        });
    }

    std::vector<Sent> SentRequests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // Works on the copy from SentRequests and takes no lock itself; holding the non-recursive
    // mutex_ across that call would deadlock.
    std::vector<Sent> SentNamed(const std::string& name) const {
        std::vector<Sent> out;
        for (const Sent& s : SentRequests()) {
            if (s.name == name) out.push_back(s);
        }
        return out;
    }

    QVN::Platform::Result<Json::Value> SendRequestSync(const std::string& requestName,
                                                       const Json::Value& requestData) override {
        // The handler is copied out under the lock and called after its release, so a handler may
        // itself send requests or change answers without deadlocking.
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back({requestName, requestData});
            auto it = answers_.find(requestName);
            if (it != answers_.end()) answer = it->second;
        }
        if (!answer) {
            return QVN::Platform::Result<Json::Value>(
                QVN::Platform::Error(1, "Wex not connected", -1, ""));
        }
        return answer(requestData);
    }

    QVN::Platform::Result<std::string> SendRequestSyncString(
        const std::string& requestName, const Json::Value& requestData) override {
        QVN::Platform::Result<Json::Value> reply = SendRequestSync(requestName, requestData);
        if (!reply.ok()) return QVN::Platform::Result<std::string>(std::move(reply.error));
        // The object check comes first because indexing an array or a number by name is an error
        // in JsonCpp. A missing "value" reads as null and ends in the same malformed-response
        // error.
        if (!reply.value->isObject() || !(*reply.value)["value"].isString()) {
            return QVN::Platform::Result<std::string>(
                QVN::Platform::Error(1, "Malformed Wex Response", -1, ""));
        }
        return QVN::Platform::Result<std::string>((*reply.value)["value"].asString());
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Sent> sent_;
};
