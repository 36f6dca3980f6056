// A stand-in for the local runtime service: serves the IPC handshake and the JSON request
// protocol (method "toWex" in, method "toClient" out) on this user's socket, scripted per
// request name. Used by the tests, which start it as a second process.
//
//   localservice_standin --script FILE [--dir DIR] [--service NAME] [--ready-file FILE]
//                        [--record FILE] [--no-process-watch 1]
//
// --dir sets the socket directory (as the library's QVN_IPC_DIR setting does); --ready-file is
// written once the socket listens; --record appends every request received to FILE, one
// compact JSON text a line, before it is answered; --no-process-watch 1 runs as under a sandbox
// that refuses to watch other processes (pidfd). The script is a JSON object:
//
//   "handshakes": ["refuse", "ok", ...]   one mode per accepted connection, in order; "ok"
//       after the list ends. Modes: "ok", "refuse" (status 1), "status3", "status7",
//       "bad-magic", "bad-ring-size", "bad-sender", "bad-receiver", "both-memory" (provides
//       shared memory although the client did), "bad-creator" (provides shared memory that it
//       says another process made), "silence" (never answers), "close" (closes without
//       answering).
//   "onConnect": [message, ...]           sent to every client after its handshake.
//   "requests": { "<requestName>": {
//       "delayMs": n,                      wait before answering
//       "messages": [message, ...],        what is sent back, in order ([] for silence)
//       "exit": true } }                   end the process on receipt, before acknowledging
//
// A message is a JSON object sent as text, with every string "$sequenceId" replaced by the
// request's sequence id, or {"raw": "text"} sent as it is. A request without an entry is
// answered by one RESPONSE of payload type "GENERIC_MESSAGE" whose payload echoes it:
// {"requestName", "sequenceId", "requestData", "requestText"}.
//
// A request of the wrong shape (a "requestName" that is not a string, a "sequenceId" that is
// not text), or one whose script entry has values of the wrong type, is answered by a RESPONSE
// of payload type "GENERIC_MESSAGE" whose payload is {"error": {"message": why}}; the service
// goes on. A handshake mode that is not a string refuses that handshake.

#include <errno.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcpipe.h"
#include "ipc/ipcprotocol.h"
#include "ipc/ipctransport.h"

namespace {

volatile sig_atomic_t g_stop = 0;
std::string g_recordPath;
std::mutex g_recordLock;

void OnSignal(int) {
    g_stop = 1;
}

int RefuseWatch(pid_t) {
    errno = EPERM;
    return -1;
}

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

Json::Value Substitute(const Json::Value& value, const std::string& sequenceId) {
    if (value.isString() && value.asString() == "$sequenceId") return Json::Value(sequenceId);
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        for (const auto& key : value.getMemberNames())
            out[key] = Substitute(value[key], sequenceId);
        return out;
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& item : value) out.append(Substitute(item, sequenceId));
        return out;
    }
    return value;
}

// Strings, numbers and booleans as text (absent or null: empty); false for arrays and objects.
bool TextOf(const Json::Value& value, std::string& text) {
    if (value.isNull()) {
        text.clear();
        return true;
    }
    if (!value.isString() && !value.isNumeric() && !value.isBool()) return false;
    text = value.asString();
    return true;
}

std::string MessageText(const Json::Value& message, const std::string& sequenceId) {
    if (message.isObject() && message.isMember("raw") && message["raw"].isString()) {
        return message["raw"].asString();
    }
    return Compact(Substitute(message, sequenceId));
}

// Texts to send to one client, each when due, from one worker thread.
class Outbox {
public:
    using Clock = std::chrono::steady_clock;
    struct Item {
        Clock::time_point due;
        std::string text;
    };

    void Add(Clock::time_point due, std::string text) {
        std::lock_guard<std::mutex> lock(lock_);
        items_.push_back({due, std::move(text)});
        changed_.notify_all();
    }
    // False when stopped.
    bool Next(std::string& text) {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            if (stopped_) return false;
            if (!items_.empty()) {
                auto first = items_.begin();
                for (auto it = items_.begin(); it != items_.end(); ++it) {
                    if (it->due < first->due) first = it;
                }
                if (first->due <= Clock::now()) {
                    text = std::move(first->text);
                    items_.erase(first);
                    return true;
                }
                changed_.wait_until(lock, first->due);
            } else {
                changed_.wait(lock);
            }
        }
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    bool stopped_ = false;
};

// One connected client: the server side of the protocol.
class Connection : public IPC::TransportListener, public IPC::Protocol {
public:
    explicit Connection(const Json::Value& script) : script_(script) {
        toClient_.bind(this, "toClient", 0, true);
        registerMethod(
            std::make_shared<IPC::CallDeserializer<Connection>>("toWex", this, &Connection::OnWex));
    }
    ~Connection() override { Stop(); }

    IPC::ConnectResult Serve(int socket) {
        // Queued first, so that they go out before the answer to any request.
        const Json::Value& onConnect = script_["onConnect"];
        if (onConnect.isArray()) {
            for (const auto& message : onConnect) {
                outbox_.Add(Outbox::Clock::now(), MessageText(message, ""));
            }
        } else if (!onConnect.isNull()) {
            std::fprintf(stderr, "standin: the script's \"onConnect\" is not an array\n");
        }
        auto transport = std::make_shared<IPC::Transport>(this);
        setTransport(transport);
        const IPC::ConnectResult result = IPC::servePipeHandshake(socket, *transport);
        if (result == IPC::kConnectOk) worker_ = std::thread([this] { Run(); });
        return result;
    }

    void Stop() {
        outbox_.Stop();
        if (worker_.joinable()) worker_.join();
        if (auto t = transport()) t->close();
        setTransport(nullptr);
    }

    uint8_t onMessage(int, IPC::Stream& input, IPC::Stream& output) override {
        return dispatch(input, output);
    }
    void onDisconnected() override { outbox_.Stop(); }

private:
    void OnWex(std::string& text) {
        Json::Value request;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(text);
        if (!Json::parseFromStream(builder, in, &request, &errors) || !request.isObject()) {
            std::fprintf(stderr, "standin: unreadable request\n");
            return;
        }
        if (!g_recordPath.empty()) {
            std::lock_guard<std::mutex> lock(g_recordLock);
            std::ofstream(g_recordPath, std::ios::app) << Compact(request) << "\n" << std::flush;
        }
        // A request or a script entry of the wrong shape is answered with an error; the service
        // goes on.
        std::string sequenceId;
        if (!TextOf(request["sequenceId"], sequenceId)) {
            return Refuse("", "sequenceId is not a string or a number");
        }
        const Json::Value& nameValue = request["requestName"];
        if (!nameValue.isString()) return Refuse(sequenceId, "requestName is not a string");
        const std::string name = nameValue.asString();
        const Json::Value& requests = script_["requests"];
        if (!requests.isNull() && !requests.isObject()) {
            return Refuse(sequenceId, "the script's \"requests\" is not an object");
        }
        const Json::Value& entry =
            requests.isObject() ? requests[name] : Json::Value::nullSingleton();
        const std::string problem = EntryProblem(entry);
        if (!problem.empty()) {
            return Refuse(sequenceId, "the script's entry for " + name + ": " + problem);
        }
        if (entry.isObject() && entry["exit"].asBool()) {
            std::fflush(stdout);
            _exit(0);
        }
        const auto due = Outbox::Clock::now() +
                         std::chrono::milliseconds(entry.isObject() ? entry["delayMs"].asInt() : 0);
        if (entry.isObject() && entry.isMember("messages")) {
            for (const auto& message : entry["messages"]) {
                outbox_.Add(due, MessageText(message, sequenceId));
            }
            return;
        }
        Json::Value response(Json::objectValue);
        response["messageType"] = "RESPONSE";
        response["sequenceId"] = sequenceId;
        response["payloadType"] = "GENERIC_MESSAGE";
        Json::Value& payload = response["payload"];
        payload["requestName"] = name;
        payload["sequenceId"] = sequenceId;
        payload["requestData"] = request["requestData"];
        payload["requestText"] = text;
        outbox_.Add(due, Compact(response));
    }

    // What is wrong with a script entry of "requests"; empty when nothing is.
    static std::string EntryProblem(const Json::Value& entry) {
        if (entry.isNull()) return std::string();
        if (!entry.isObject()) return "not an object";
        const Json::Value& delay = entry["delayMs"];
        if (!delay.isNull() && !(delay.isInt() && delay.asInt() >= 0)) {
            return "\"delayMs\" is not a count of milliseconds";
        }
        if (!entry["exit"].isNull() && !entry["exit"].isBool()) return "\"exit\" is not a boolean";
        if (!entry["messages"].isNull() && !entry["messages"].isArray()) {
            return "\"messages\" is not an array";
        }
        return std::string();
    }

    // An error answer the client reads as Error 1 with `why`.
    void Refuse(const std::string& sequenceId, const std::string& why) {
        std::fprintf(stderr, "standin: refused a request: %s\n", why.c_str());
        Json::Value response(Json::objectValue);
        response["messageType"] = "RESPONSE";
        response["sequenceId"] = sequenceId;
        response["payloadType"] = "GENERIC_MESSAGE";
        response["payload"]["error"]["message"] = why;
        outbox_.Add(Outbox::Clock::now(), Compact(response));
    }

    void Run() {
        std::string text;
        while (outbox_.Next(text)) toClient_.call(text);
    }

    const Json::Value& script_;
    IPC::CallStub toClient_;
    Outbox outbox_;
    std::thread worker_;
};

// The handshakes that go wrong on purpose.
void ServeBadHandshake(int socket, const std::string& mode) {
    const pid_t client = IPC::peerProcessOfSameUser(socket);
    uint8_t buffer[IPC::kHandshakeBufferSize];
    std::vector<int> fds;
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, IPC::kHandshakeTimeoutMs) <= 0) return;
    const ssize_t n = IPC::receivePacket(socket, buffer, sizeof(buffer), fds);
    IPC::closeAll(fds);
    if (n <= 0 || mode == "close") return;
    if (mode == "silence") {
        // Holds the connection open until the client gives up.
        char byte;
        p.revents = 0;
        poll(&p, 1, 2 * IPC::kHandshakeTimeoutMs);
        (void)read(socket, &byte, 1);
        return;
    }
    IPC::Hello reply =
        IPC::Hello::make(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(client));
    std::shared_ptr<IPC::Transport> memory;
    if (mode == "refuse") reply.status = IPC::kHelloRefused;
    if (mode == "status3") reply.status = IPC::kHelloLocalFailure;
    if (mode == "status7") reply.status = 7;
    if (mode == "bad-magic") reply.magic = "QuivenIPC001\r\n";
    if (mode == "bad-ring-size") reply.ringSize = 131072;
    if (mode == "bad-sender") reply.senderProcessId += 1;
    if (mode == "bad-receiver") reply.receiverProcessId += 1;
    if (mode == "both-memory" || mode == "bad-creator") {
        memory = std::make_shared<IPC::Transport>(nullptr);
        if (!memory->createSharedMemory(IPC::kHandshakeChannels, IPC::kHandshakeRingSize, client,
                                        reply.description)) {
            std::fprintf(stderr, "standin: cannot make shared memory\n");
        }
        reply.sharedMemory = 1;
        if (mode == "bad-creator") reply.description.creatorProcessId += 1;
    }
    uint8_t out[IPC::kHandshakeBufferSize];
    IPC::Stream stream;
    stream.initWriter(out, sizeof(out));
    std::vector<int> sendFds;
    if (reply.write(stream, sendFds, true)) {
        IPC::sendPacket(socket, out, static_cast<size_t>(stream.position()), sendFds);
    }
    if (memory) memory->close();
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath;
    std::string service = "WEX_IPC";
    std::string readyFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--script") {
            scriptPath = argv[i + 1];
        } else if (option == "--dir") {
            setenv(IPC::kIpcDirectoryVariable, argv[i + 1], 1);
        } else if (option == "--service") {
            service = argv[i + 1];
        } else if (option == "--ready-file") {
            readyFile = argv[i + 1];
        } else if (option == "--record") {
            g_recordPath = argv[i + 1];
        } else if (option == "--no-process-watch") {
            if (std::string(argv[i + 1]) == "1") IPC::setProcessWatchOpenerForTesting(&RefuseWatch);
        } else {
            std::fprintf(stderr, "standin: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    Json::Value script(Json::objectValue);
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath);
        Json::CharReaderBuilder builder;
        std::string errors;
        if (!in || !Json::parseFromStream(builder, in, &script, &errors) || !script.isObject()) {
            std::fprintf(stderr, "standin: cannot read the script %s\n", scriptPath.c_str());
            return 2;
        }
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    signal(SIGPIPE, SIG_IGN);

    IPC::PipeListener listener;
    if (!listener.listen(service)) {
        std::fprintf(stderr, "standin: cannot listen for %s\n", service.c_str());
        return 1;
    }
    if (!readyFile.empty()) std::ofstream(readyFile) << getpid() << "\n";

    std::vector<std::unique_ptr<Connection>> connections;
    const Json::Value& handshakes = script["handshakes"];
    Json::ArrayIndex accepted = 0;
    while (g_stop == 0) {
        const int socket = listener.accept(100);
        if (socket < 0) continue;
        std::string mode = "ok";
        if (handshakes.isArray() && accepted < handshakes.size()) {
            // A mode that is not a string refuses the handshake.
            const Json::Value& given = handshakes[accepted];
            mode = given.isString() ? given.asString() : std::string("refuse");
            if (!given.isString()) {
                std::fprintf(stderr, "standin: a handshake mode is not a string\n");
            }
        } else if (!handshakes.isArray() && !handshakes.isNull()) {
            mode = "refuse";
            std::fprintf(stderr, "standin: the script's \"handshakes\" is not an array\n");
        }
        ++accepted;
        if (mode == "ok") {
            auto connection = std::make_unique<Connection>(script);
            const IPC::ConnectResult result = connection->Serve(socket);
            if (result != IPC::kConnectOk) {
                std::fprintf(stderr, "standin: handshake failed (%d)\n", static_cast<int>(result));
            }
            connections.push_back(std::move(connection));
        } else {
            ServeBadHandshake(socket, mode);
        }
        close(socket);
    }
    listener.close();
    for (auto& connection : connections) connection->Stop();
    return 0;
}
