#include "tandrel.h"

#include <dlfcn.h>
#include <json/json.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <sstream>
#include <utility>

#include "quiven/p2p.h"
#include "replies.h"

namespace WebApiStandin {

namespace p2p = quiven::p2p;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kGatherWait = std::chrono::seconds(3);
constexpr auto kGatherQuiet = std::chrono::milliseconds(300);
constexpr const char* kResource = "/rtc/connections";

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return "0";
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buffer) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string LastSegment(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `sdp` with one "a=" line per candidate at the end of the media section it belongs to.
std::string WithCandidates(const std::string& sdp,
                           const std::vector<std::pair<int, std::string>>& candidates) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(sdp);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    std::string out;
    int section = -1;
    auto flush = [&](int index) {
        for (const auto& candidate : candidates)
            if (candidate.first == index) out += "a=" + candidate.second + "\r\n";
    };
    for (const auto& l : lines) {
        if (l.rfind("m=", 0) == 0) {
            if (section >= 0) flush(section);
            ++section;
        }
        out += l + "\r\n";
    }
    if (section >= 0) flush(section);
    return out;
}

// `sdp` with its "a=msid" lines replaced by one naming `streamId`, at the end of the first audio
// section.
std::string WithStreamId(const std::string& sdp, const std::string& streamId) {
    std::string out;
    std::string line;
    std::istringstream in(sdp);
    bool inAudio = false;
    bool added = false;
    auto add = [&] {
        if (inAudio && !added) {
            out += "a=msid:" + streamId + " audio\r\n";
            added = true;
        }
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("a=msid:", 0) == 0) continue;
        if (line.rfind("m=", 0) == 0) {
            add();
            inAudio = line.rfind("m=audio", 0) == 0;
        }
        out += line + "\r\n";
    }
    add();
    return out;
}

}  // namespace

struct Tandrel::Library {
    p2p::CreateConnectionFactoryFn createFactory;
    p2p::FreeConnectionFactoryFn freeFactory;
    p2p::FreeConnectionFn freeConnection;
    p2p::GetVideoStreamInfoFn videoInfo;  // may be missing
};

struct Tandrel::Session {
    std::string id;
    std::string sessionId;
    std::string remoteStream;                   // sent audio under this stream id; empty: none
    p2p::PeerConnection* connection = nullptr;  // guarded by the service's mutex
    std::string clientSdp;
    std::string serverSdp;

    // Written by the library's callbacks.
    std::mutex mutex;
    std::condition_variable changed;
    std::string answerSdp;  // the latest local answer, "" while one is awaited
    std::vector<std::pair<int, std::string>> candidates;
    Clock::time_point lastCandidate;
    SessionInfo info;
    int64_t videoHandle = 0;  // the library's handle of the client's video track, 0: none
};

class Tandrel::Callbacks : public p2p::PeerConnectionCallbacks {
public:
    explicit Callbacks(std::weak_ptr<Session> session) : session_(std::move(session)) {}

    void OnChannelStateChange(int32_t, int32_t) override {}
    void OnChannelData(int32_t, const uint8_t*, size_t) override {}
    void OnAudioData(const char*, const void*, int32_t, int32_t, size_t, size_t frames,
                     uint32_t) override {
        Update([frames](Session& s) { s.info.audioFrames += frames; });
    }
    void OnIceConnectionStateChange(int32_t state) override {
        Update([state](Session& s) { s.info.iceState = state; });
    }
    void OnRemoteStreamAdded(const char*) override {}
    void OnRemoteStreamRemoved(const char*) override {}
    void OnRemoteStreamValue(const char*, int64_t value) override {
        Update([value](Session& s) { s.videoHandle = value; });
    }
    void OnLocalSignal(int32_t type, const char* text) override {
        Json::Value json;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(text ? text : "");
        if (!Json::parseFromStream(builder, in, &json, &errors) || !json.isObject()) return;
        if (type == p2p::kAnswer && json["sdp"].isString()) {
            const std::string sdp = json["sdp"].asString();
            Update([&sdp](Session& s) { s.answerSdp = sdp; });
        } else if (type == p2p::kIceCandidate && json["candidate"].isString() &&
                   json["sdpMLineIndex"].isIntegral()) {
            const std::string candidate = json["candidate"].asString();
            const int mline = json["sdpMLineIndex"].asInt();
            if (candidate.empty()) return;
            Update([&](Session& s) {
                s.candidates.emplace_back(mline, candidate);
                s.lastCandidate = Clock::now();
            });
        }
    }
    void AddRef() override { references_.fetch_add(1); }
    void Release() override {
        if (references_.fetch_sub(1) == 1) delete this;
    }

private:
    template <class F>
    void Update(F f) {
        std::shared_ptr<Session> session = session_.lock();
        if (!session) return;
        std::lock_guard<std::mutex> lock(session->mutex);
        f(*session);
        session->changed.notify_all();
    }

    std::weak_ptr<Session> session_;
    std::atomic<int32_t> references_{0};
};

Tandrel::Tandrel() = default;

Tandrel::~Tandrel() {
    std::map<std::string, std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions.swap(sessions_);
    }
    for (auto& entry : sessions)
        if (entry.second->connection) library_->freeConnection(entry.second->connection);
    if (factory_) library_->freeFactory(static_cast<p2p::PeerConnectionFactory*>(factory_));
}

bool Tandrel::EnsureFactory() {
    if (factory_) return true;
    static const Library* library = []() -> const Library* {
        // Beside this program (as the build places it), two folders up (the build's root, for
        // the stand-in program), then by name.
        std::vector<std::string> candidates;
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n > 0) {
            std::string dir(self, static_cast<size_t>(n));
            dir = dir.substr(0, dir.rfind('/') + 1);
            candidates.push_back(dir + p2p::kLibraryName);
            candidates.push_back(dir + "../../" + p2p::kLibraryName);
        }
        candidates.push_back(p2p::kLibraryName);
        for (const auto& path : candidates) {
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) continue;
            auto* lib = new Library{
                reinterpret_cast<p2p::CreateConnectionFactoryFn>(
                    dlsym(handle, p2p::kCreateConnectionFactoryName)),
                reinterpret_cast<p2p::FreeConnectionFactoryFn>(
                    dlsym(handle, p2p::kFreeConnectionFactoryName)),
                reinterpret_cast<p2p::FreeConnectionFn>(dlsym(handle, p2p::kFreeConnectionName)),
                reinterpret_cast<p2p::GetVideoStreamInfoFn>(
                    dlsym(handle, p2p::kGetVideoStreamInfoName))};
            if (lib->createFactory && lib->freeFactory && lib->freeConnection) return lib;
            delete lib;
        }
        return nullptr;
    }();
    if (!library) return false;
    library_ = library;
    p2p::ConnectionFactoryOptions options;
    factory_ = library_->createFactory(&options);
    return factory_ != nullptr;
}

bool Tandrel::Owns(const std::string& path) const {
    if (EndsWith(path, kResource)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.count(LastSegment(path)) != 0;
}

Reply Tandrel::Handle(const Call& call) {
    if (EndsWith(call.path, kResource))
        return call.method == "POST" ? Join(call) : Fail(404, 803, "Unknown method");
    const std::string id = LastSegment(call.path);
    if (call.method == "GET") return Get(id);
    if (call.method == "POST") return Update(call, id);
    if (call.method == "DELETE") return Hangup(id);
    return Fail(404, 803, "Unknown method");
}

Reply Tandrel::Join(const Call& call) {
    const std::string target = Param(call, "target_id");
    const std::string offer = Param(call, "offer_sdp");
    if (target.empty()) return Fail(400, 100, "Invalid parameter: target_id");
    if (offer.empty()) return Fail(400, 100, "Invalid parameter: offer_sdp");
    auto session = std::make_shared<Session>();
    session->info.targetId = target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!EnsureFactory()) return Fail(500, 2, "The media engine is not available");
        session->id = "rtc-" + std::to_string(nextSession_++) + "-" + RandomHex(8);
        session->sessionId = "session-" + RandomHex(8);
        auto* callbacks = new Callbacks(session);
        callbacks->AddRef();
        p2p::PeerConnectionOptions options;
        session->connection = static_cast<p2p::PeerConnectionFactory*>(factory_)->CreateConnection(
            options, callbacks);
        callbacks->Release();
        if (!session->connection) return Fail(500, 2, "The media engine made no connection");
        session->remoteStream = remoteStream_;
        if (!session->remoteStream.empty()) session->connection->StartAudio();
        sessions_[session->id] = session;
    }
    const std::string answer = Answer(session, offer);
    if (answer.empty()) return Fail(500, 2, "No answer to the offer");
    Json::Value body(Json::objectValue);
    body["answer_sdp"] = answer;
    body["rtc_connection_id"] = session->id;
    body["rtc_session_id"] = session->sessionId;
    return Ok(body);
}

Reply Tandrel::Update(const Call& call, const std::string& id) {
    const std::string offer = Param(call, "offer_sdp");
    if (offer.empty()) return Fail(400, 100, "Invalid parameter: offer_sdp");
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end() || !it->second->connection)
            return Fail(404, 100, "Unknown connection");
        session = it->second;
    }
    const std::string answer = Answer(session, offer);
    if (answer.empty()) return Fail(500, 2, "No answer to the offer");
    Json::Value body(Json::objectValue);
    body["answer_sdp"] = answer;
    body["rtc_connection_id"] = session->id;
    body["rtc_session_id"] = session->sessionId;
    return Ok(body);
}

Reply Tandrel::Get(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return Fail(404, 100, "Unknown connection");
    Json::Value body(Json::objectValue);
    body["client_sdp"] = it->second->clientSdp;
    body["server_sdp"] = it->second->serverSdp;
    body["rtc_session_id"] = it->second->sessionId;
    return Ok(body);
}

Reply Tandrel::Hangup(const std::string& id) {
    p2p::PeerConnection* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return Fail(404, 100, "Unknown connection");
        connection = it->second->connection;
        it->second->connection = nullptr;
        std::lock_guard<std::mutex> sessionLock(it->second->mutex);
        it->second->info.hungUp = true;
    }
    if (connection) library_->freeConnection(connection);
    return Success();
}

std::string Tandrel::Answer(const std::shared_ptr<Session>& session, const std::string& offer) {
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->answerSdp.clear();
    }
    Json::Value signal(Json::objectValue);
    signal["type"] = "offer";
    signal["sdp"] = offer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!session->connection) return std::string();
        session->connection->ApplyRemoteSignal(p2p::kOffer, Write(signal).c_str());
    }
    std::unique_lock<std::mutex> lock(session->mutex);
    const auto start = Clock::now();
    if (!session->changed.wait_until(lock, start + kAnswerWait,
                                     [&] { return !session->answerSdp.empty(); }))
        return std::string();
    // The candidates: until none has come for a while, within a bound.
    const auto gatherEnd = Clock::now() + kGatherWait;
    while (Clock::now() < gatherEnd) {
        if (!session->candidates.empty() && Clock::now() - session->lastCandidate >= kGatherQuiet)
            break;
        session->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    std::string answer = WithCandidates(session->answerSdp, session->candidates);
    if (!session->remoteStream.empty()) answer = WithStreamId(answer, session->remoteStream);
    lock.unlock();
    std::lock_guard<std::mutex> serviceLock(mutex_);
    session->clientSdp = offer;
    session->serverSdp = answer;
    return answer;
}

void Tandrel::SetRemoteStream(const std::string& streamId) {
    std::lock_guard<std::mutex> lock(mutex_);
    remoteStream_ = streamId;
}

std::vector<std::string> Tandrel::ConnectionIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& entry : sessions_) ids.push_back(entry.first);
    return ids;
}

Tandrel::SessionInfo Tandrel::Info(const std::string& connectionId) const {
    std::shared_ptr<Session> session;
    const Library* library = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(connectionId);
        if (it == sessions_.end()) return SessionInfo();
        session = it->second;
        library = library_;
    }
    std::lock_guard<std::mutex> lock(session->mutex);
    SessionInfo info = session->info;
    if (session->videoHandle != 0 && library && library->videoInfo)
        library->videoInfo(session->videoHandle, &info.videoFrames, &info.videoWidth,
                           &info.videoHeight);
    return info;
}

}  // namespace WebApiStandin
