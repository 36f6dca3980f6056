#pragma once

// Two transports over one shared mapping inside the test process: one creates the memory, the
// other attaches to its description, as the two processes of a connection would.

#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/ipcprotocol.h"
#include "ipc/ipctransport.h"

namespace QVNTest {

// One side: the method "toClient" records its texts.
class IpcPeer : public IPC::TransportListener, public IPC::Protocol {
public:
    IpcPeer() {
        registerMethod(
            std::make_shared<IPC::CallDeserializer<IpcPeer>>("toClient", this, &IpcPeer::OnText));
    }
    uint8_t onMessage(int, IPC::Stream& input, IPC::Stream& output) override {
        return dispatch(input, output);
    }
    void onDisconnected() override { disconnects.fetch_add(1); }
    void Use(std::shared_ptr<IPC::Transport> transport) { setTransport(std::move(transport)); }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(lock_);
        return texts_;
    }

    // Runs inside the method, before the text is recorded.
    void SetOnText(std::function<void(const std::string&)> handler) {
        std::lock_guard<std::mutex> lock(lock_);
        onText_ = std::move(handler);
    }

    std::atomic<int> disconnects{0};

private:
    void OnText(std::string& text) {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard<std::mutex> lock(lock_);
            handler = onText_;
        }
        if (handler) handler(text);
        std::lock_guard<std::mutex> lock(lock_);
        texts_.push_back(text);
    }
    std::mutex lock_;
    std::function<void(const std::string&)> onText_;
    std::vector<std::string> texts_;
};

struct TransportPair {
    explicit TransportPair(int ringSize = 262144) {
        creator = std::make_shared<IPC::Transport>(&a);
        attacher = std::make_shared<IPC::Transport>(&b);
        IPC::SharedMemoryDescription description;
        ok = creator->createSharedMemory(3, ringSize, getpid(), description) &&
             attacher->attachSharedMemory(description) && creator->start(-1) && attacher->start(-1);
        a.Use(creator);
        b.Use(attacher);
    }
    ~TransportPair() {
        creator->close();
        attacher->close();
        a.Use(nullptr);
        b.Use(nullptr);
    }

    IpcPeer a;
    IpcPeer b;
    std::shared_ptr<IPC::Transport> creator;
    std::shared_ptr<IPC::Transport> attacher;
    bool ok = false;
};

}  // namespace QVNTest
