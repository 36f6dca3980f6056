/*
 * Maps method names to handlers and carries calls between the two ends of a transport. A CallStub
 * writes the method name and a text, and on the receiving side Client's onMessage passes the
 * stream to dispatch, which reads the name and runs the handler found. Client also replaces its
 * transport on each connect, keeping an old one whose disconnect work is unfinished. connectLock_
 * is taken before transportLock_.
 */
#include "ipc/ipcprotocol.h"

#include <algorithm>

namespace IPC {

Protocol::Protocol() {
    methods_.rehash(8);
    methods_.max_load_factor(1.0f);
}

// A second handler with the same name replaces the first, and null is ignored. Calls already
// running keep the old handler alive through their own pointer.
void Protocol::registerMethod(const std::shared_ptr<BaseCallDeserializer>& deserializer) {
    if (deserializer == nullptr) return;
    const Name name(deserializer->methodName());
    std::lock_guard<std::mutex> lock(lock_);
    methods_[name] = deserializer;
}

uint8_t Protocol::dispatch(Stream& input, Stream& output) {
    Name name;
    if (!input.readName(name)) return kCallSerialization;
    std::shared_ptr<BaseCallDeserializer> deserializer;
    {
        // The lock covers only the lookup, so a slow handler does not hold up other calls and a
        // handler may itself register methods.
        std::lock_guard<std::mutex> lock(lock_);
        auto it = methods_.find(name);
        if (it != methods_.end()) deserializer = it->second;
    }
    if (deserializer == nullptr) return kCallNoMethod;
    return deserializer->call(input, output);
}

void CallStub::bind(Protocol* protocol, const std::string& methodName, int callType,
                    bool serverSide) {
    protocol_ = protocol;
    name_ = Name(methodName);
    callType_ = callType;
    serverSide_ = serverSide;
    // Type 1 uses channel 2 on either side. Other types use 0 on the server and 1 on the client,
    // so all values fit the three channels of the handshake.
    channel_ = callType == 1 ? 2 : (serverSide ? 0 : 1);
}

uint8_t CallStub::call(const std::string& text, int cancelEvent) const {
    CallStream stream(kKindCall);
    // The local pointer keeps the transport alive until the call returns, even if a connect
    // replaces it meanwhile.
    std::shared_ptr<Transport> transport = protocol_ ? protocol_->transport() : nullptr;
    if (transport == nullptr) return kCallNoTransport;
    uint8_t status = transport->beginCall(channel_, stream);
    if (status != kCallOk) return status;
    if (!stream.writeName(name_) || !stream.writeText(text)) return kCallSerialization;
    status = transport->finishCall(stream, cancelEvent);
    if (status != kCallOk) return status;
    uint8_t kind = 0;
    if (!stream.readByte(kind)) return kCallBadReply;
    if (kind == kKindErrorReply) {
        uint8_t code = 0;
        return stream.readByte(code) ? code : static_cast<uint8_t>(kCallBadReply);
    }
    if (kind != kKindReply) return kCallBadReply;
    uint64_t first = 0;
    uint64_t second = 0;
    // The two numbers are read only to check the reply's form. A reply with fewer or with bytes
    // left over is rejected.
    if (!stream.readU64(first) || !stream.readU64(second) || !stream.atEnd()) {
        return kCallSerialization;
    }
    return kCallOk;
}

Client::Client(ClientListener* listener) : listener_(listener) {}

Client::~Client() {
    std::vector<std::shared_ptr<Transport>> all;
    {
        std::lock_guard<std::mutex> connect(connectLock_);
        std::lock_guard<std::mutex> lock(transportLock_);
        all.swap(retired_);
        if (std::shared_ptr<Transport> t = transport()) all.push_back(std::move(t));
        setTransport(nullptr);
    }
    // The listener hears of the current transport's end before the client goes; older ones
    // are waited for so that none reaches a client that no longer exists.
    for (auto& t : all) t->close();
}

ConnectResult Client::connect(const PipeConnectOptions& options) {
    std::lock_guard<std::mutex> connect(connectLock_);
    std::shared_ptr<Transport> old;
    {
        std::lock_guard<std::mutex> lock(transportLock_);
        old = transport();
        setTransport(nullptr);
    }
    if (old != nullptr) {
        if (!old->isShuttingDown()) {
            // A transport still up goes as if destroyed: its disconnection is reported first.
            old->close();
        } else if (!old->disconnectDone() && Transport::current() != old.get()) {
            // Its disconnect work is still running (perhaps waiting for a lock this caller
            // holds): keep it until the client goes instead of waiting here.
            retired_.push_back(old);
        }
        old.reset();
    }
    retired_.erase(
        std::remove_if(retired_.begin(), retired_.end(),
                       [](const std::shared_ptr<Transport>& t) { return t->disconnectDone(); }),
        retired_.end());

    std::shared_ptr<Transport> fresh = std::make_shared<Transport>(this);
    std::lock_guard<std::mutex> lock(transportLock_);
    // Set before connecting, because the transport may start and report its end while connectPipe
    // is still running, and onDisconnected compares against this pointer.
    current_.store(fresh.get());
    setTransport(fresh);
    const ConnectResult result = connectPipe(options, *fresh);
    peerProcessId_ = fresh->peerProcessId();
    createdHere_ = fresh->createdHere();
    // A transport that already went down again is not marked connected, even though connectPipe
    // succeeded.
    connected_.store(fresh->isReady() && !fresh->isShuttingDown() && result == kConnectOk ? 1 : 0);
    return result;
}

uint8_t Client::onMessage(int /*channel*/, Stream& input, Stream& output) {
    return dispatch(input, output);
}

void Client::onDisconnected() {
    // A replaced transport's late report must not mark the newer connection down.
    if (Transport::current() != nullptr && Transport::current() != current_.load()) return;
    // Cleared first, so the listener already finds the client disconnected.
    connected_.store(0);
    if (listener_ != nullptr) listener_->onDisconnected(*this);
}

}  // namespace IPC
