#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ipc/ipcpipe.h"
#include "ipc/ipcstream.h"
#include "ipc/ipctransport.h"

namespace IPC {

// Decodes the arguments of one registered method and runs it.
class BaseCallDeserializer {
public:
    explicit BaseCallDeserializer(std::string methodName) : methodName_(std::move(methodName)) {}
    virtual ~BaseCallDeserializer() = default;
    // Reads the arguments from `input`, runs the method, writes its results to `output`.
    virtual uint8_t call(Stream& input, Stream& output) = 0;
    const std::string& methodName() const { return methodName_; }

private:
    std::string methodName_;
};

// A member function of `Receiver` taking one text argument. The call fails with 2 when the
// text cannot be read or bytes follow it (the member does not run then); the results are two
// 8-byte zeros, written whenever the output has a buffer.
template <typename Receiver>
class CallDeserializer : public BaseCallDeserializer {
public:
    using Member = void (Receiver::*)(std::string&);
    CallDeserializer(std::string methodName, Receiver* receiver, Member member)
        : BaseCallDeserializer(std::move(methodName)), receiver_(receiver), member_(member) {}

    uint8_t call(Stream& input, Stream& output) override {
        std::string text;
        uint8_t status = kCallOk;
        if (!input.readText(text) || !input.atEnd()) {
            status = kCallSerialization;
        } else {
            (receiver_->*member_)(text);
        }
        if (output.hasBuffer()) {
            if (!output.isWriter()) return kCallSerialization;
            output.writeU64(0);
            output.writeU64(0);
        }
        return status;
    }

private:
    Receiver* receiver_;
    Member member_;
};

// The method registry of one side and its dispatch of incoming calls, with the transport its
// outgoing calls go through.
class Protocol {
public:
    Protocol();
    virtual ~Protocol() = default;
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // Inserts or replaces the method (name cut to 63 characters); null is ignored.
    void registerMethod(const std::shared_ptr<BaseCallDeserializer>& deserializer);
    // Reads the method name and runs its deserializer (outside the registry's lock).
    uint8_t dispatch(Stream& input, Stream& output);

    std::shared_ptr<Transport> transport() const { return std::atomic_load(&transport_); }

protected:
    void setTransport(std::shared_ptr<Transport> transport) {
        std::atomic_store(&transport_, std::move(transport));
    }

private:
    std::shared_ptr<Transport> transport_;
    std::mutex lock_;
    std::unordered_map<Name, std::shared_ptr<BaseCallDeserializer>, NameHash> methods_;
};

// One outgoing method. Calls of type 0 wait for their reply; the client side calls on channel
// 1, the server side on channel 0; type 1 uses channel 2.
class CallStub {
public:
    CallStub() = default;
    void bind(Protocol* protocol, const std::string& methodName, int callType,
              bool serverSide = false);
    // Calls the method with one text argument; the reply's two results are read and ignored.
    // `cancelEvent` (or -1) bounds the wait for the reply as Transport::finishCall says.
    uint8_t call(const std::string& text, int cancelEvent = -1) const;

    int channel() const { return channel_; }
    const Name& name() const { return name_; }

private:
    Protocol* protocol_ = nullptr;
    int channel_ = -1;
    bool serverSide_ = false;
    int callType_ = 0;
    Name name_;
};

class Client;

class ClientListener {
public:
    virtual ~ClientListener() = default;
    virtual void onDisconnected(Client& client) = 0;
};

// Owns the connection to one service: each connect makes a new transport.
class Client : public TransportListener, public Protocol {
public:
    explicit Client(ClientListener* listener);
    // Shuts the transport down; the listener hears of the disconnection before this returns.
    ~Client() override;

    ConnectResult connect(const PipeConnectOptions& options);
    bool isConnected() const { return connected_.load() != 0; }
    pid_t peerProcessId() const { return peerProcessId_; }
    bool createdSharedMemory() const { return createdHere_; }

    uint8_t onMessage(int channel, Stream& input, Stream& output) override;
    void onDisconnected() override;

private:
    ClientListener* listener_;
    std::mutex transportLock_;
    std::mutex connectLock_;
    pid_t peerProcessId_ = 0;
    bool createdHere_ = false;
    std::atomic<uint8_t> connected_{0};
    // The transport whose disconnection counts; older ones' reports are ignored.
    std::atomic<Transport*> current_{nullptr};
    // Replaced transports whose disconnect work was still running.
    std::vector<std::shared_ptr<Transport>> retired_;
};

}  // namespace IPC
