#pragma once

// The local-service back end against the stand-in service (a second process, scripted per
// request name), inside a published Context.

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "ipc/standin.h"
#include "ipc/wexclient.h"
#include "localservice/windowsplatform.h"
#include "models/systemstate.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/networktransport.h"
#include "runtime/queueasyncresponsehandler.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

namespace QVNTest {

// ---- Script of the stand-in ---------------------------------------------------------------

// A RESPONSE to the request being answered, carrying `payload`.
inline Json::Value Response(const Json::Value& payload) {
    Json::Value message(Json::objectValue);
    message["messageType"] = "RESPONSE";
    message["sequenceId"] = "$sequenceId";
    message["payloadType"] = "GENERIC_MESSAGE";
    message["payload"] = payload;
    return message;
}

// A RESPONSE that fails the request with the service's error `code` and `text`.
inline Json::Value ErrorResponse(int code, const std::string& text) {
    Json::Value payload(Json::objectValue);
    payload["error"]["api_error_code"] = code;
    payload["error"]["message"] = text;
    return Response(payload);
}

// A PUSH of `type` carrying `payload`.
inline Json::Value Push(const std::string& type, const Json::Value& payload) {
    Json::Value message(Json::objectValue);
    message["messageType"] = "PUSH";
    message["payloadType"] = type;
    message["payload"] = payload;
    return message;
}

inline Json::Value Parsed(const std::string& text) {
    Json::Value value;
    QVN::Platform::ParseJson(text, value);
    return value;
}

class Script {
public:
    Script() : root_(Json::objectValue) {}
    // What the service sends back for `requestName`, in order.
    Script& On(const std::string& requestName, std::vector<Json::Value> messages) {
        Json::Value& entry = root_["requests"][requestName];
        entry["messages"] = Json::Value(Json::arrayValue);
        for (auto& message : messages) entry["messages"].append(message);
        return *this;
    }
    // Answers `requestName` with one response carrying `payload`.
    Script& Answer(const std::string& requestName, const Json::Value& payload) {
        return On(requestName, {Response(payload)});
    }
    // Answers `requestName` only `delayMs` after it came (after On or Answer).
    Script& Delayed(const std::string& requestName, int delayMs) {
        root_["requests"][requestName]["delayMs"] = delayMs;
        return *this;
    }
    // Sent to every client after its handshake.
    Script& OnConnect(const Json::Value& message) {
        root_["onConnect"].append(message);
        return *this;
    }
    std::string Text() const { return QVN::Platform::WriteJsonCompact(root_); }

private:
    Json::Value root_;
};

// ---- Networking object that records what reaches its VoIP face ----------------------------

// The shared fake records what reaches the VoIP face (States, Devices).
using RecordingVoip = FakeVoip;

class RecordingTransport : public FakeNetworkTransport {
public:
    explicit RecordingTransport(RecordingVoip* voip) : voip_(voip) {}
    void Start(QVN::Platform::Context*) override {}
    void SetRtcBase(std::shared_ptr<QVN::Platform::RtcBase>) override {}
    QVN::Platform::VoipInterface* GetVoip() override { return voip_; }

private:
    RecordingVoip* voip_;
};

// ---- Diagnostics of the back end ----------------------------------------------------------

// Records the back end's diagnostic lines while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture() {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
        QVN::Platform::SetLocalServiceDiagnosticSink(&Sink);
    }
    ~DiagnosticCapture() { QVN::Platform::SetLocalServiceDiagnosticSink(nullptr); }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    bool Contains(const std::string& text) const {
        for (const auto& line : Texts()) {
            if (line == text) return true;
        }
        return false;
    }

private:
    static void Sink(const char* line) {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(line);
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

// ---- Fixture ------------------------------------------------------------------------------

constexpr const char kAppId[] = "1234";

// A service whose signed-in user is `userId`, with its scoped token and language.
inline Script ServiceOfUser(const char* userId) {
    Json::Value viewer(Json::objectValue);
    viewer["value"] = userId;
    return Script()
        .Answer("/library/auth/get_app_viewer_id", viewer)
        .Answer("/library/auth/get_scoped_token", Parsed(R"({"value": "tok"})"))
        .Answer("/localization/get_language_tag", Parsed(R"({"languageTag": "fr_FR"})"));
}

// A private socket directory, a settings file of this test (both logging switches as given),
// the stand-in started with a script, and helpers that build the back end, alone or inside a
// published Context.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        settingsPath_ = dir_.path() + "/platform.conf";
        WriteSettings("PlatformWEXLoggingEnabled=0\n");
        setenv("QVN_LOCALSERVICE_SETTINGS_FILE", settingsPath_.c_str(), 1);
    }
    void TearDown() override {
        // The Context (and the back end inside) goes before the service.
        QVN::Platform::Context::TeardownGlobal(std::chrono::milliseconds(0));
        unsetenv("QVN_LOCALSERVICE_SETTINGS_FILE");
    }

    void WriteSettings(const std::string& text) { std::ofstream(settingsPath_) << text; }

    // Starts the stand-in with `script`.
    void StartService(const Script& script) {
        service_.reset();
        service_ = std::make_unique<StandinService>(dir_, script.Text());
        ASSERT_TRUE(service_->Start());
    }

    // Every request the service received with this name, as parsed JSON, in order.
    std::vector<Json::Value> Received(const std::string& requestName) const {
        std::vector<Json::Value> out;
        if (service_ == nullptr) return out;
        for (const auto& line : service_->Requests()) {
            Json::Value request = Parsed(line);
            if (request["requestName"].asString() == requestName) out.push_back(request);
        }
        return out;
    }
    // The request data of the only request of this name.
    Json::Value OnlyData(const std::string& requestName) const {
        std::vector<Json::Value> all = Received(requestName);
        EXPECT_EQ(all.size(), 1u) << requestName;
        return all.empty() ? Json::Value() : all[0]["requestData"];
    }

    // A published, initialized Context around a new back end (user 42); `platform_` points at
    // the back end. With `voip` the Context gets a networking object whose VoIP face it is.
    QVN::Platform::Context* StartContext(RecordingVoip* voip = nullptr) {
        auto platform = std::make_unique<QVN::Platform::WindowsPlatform>(kAppId, "Native");
        platform_ = platform.get();
        // What the service sent on connecting has been handled before the Context exists.
        if (service_ != nullptr) Settle();
        QVN::Platform::ContextComponents components = BackendComponents(42, std::move(platform));
        if (voip != nullptr) components.networking = std::make_unique<RecordingTransport>(voip);
        QVN::Platform::Context* context = QVN::Platform::Context::CreateAndInitialize(
            std::make_unique<QVN::Platform::ThreadPoolRequestProcessors>(2, 1),
            std::move(components));
        EXPECT_TRUE(context->IsInitialized());
        return context;
    }

    // A request whose answer comes after everything the service sent before it: once this
    // returns, every earlier push and answer has been handled.
    void Settle() {
        (void)platform_->GetWexClient().SendRequestSync("/test/settle", Json::Value());
    }

    IpcDirectory dir_;
    std::string settingsPath_;
    std::unique_ptr<StandinService> service_;
    QVN::Platform::WindowsPlatform* platform_ = nullptr;
};

// Frees the message it holds when it goes.
struct PoppedMessage {
    qvnMessageHandle handle = nullptr;
    ~PoppedMessage() {
        if (handle != nullptr) qvn_FreeMessage(handle);
    }
};

}  // namespace QVNTest
