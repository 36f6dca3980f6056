#pragma once

// The two ends of a transfer of 16-bit PCM blocks between processes through shared memory:
// party chat's passthrough hands every participant's audio to a sender, and the transport's
// system-voice receiver feeds what it receives into the voice path. The transfer is not offered
// by this build: a sender refuses every block, a receiver never receives and the shared-memory
// handles cannot be made (-1, "no handle").

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace QVN {
namespace Platform {

constexpr int32_t kNoSharedMemoryHandle = -1;
constexpr uint32_t kMaxPCMBlockSamples = 1920;

// One block of mono audio of one participant or peer.
struct PCMBlock {
    uint64_t userId = 0;
    uint32_t rtpTimestamp = 0;
    // Frames of the source block.
    uint32_t frameCount = 0;
    int16_t samples[kMaxPCMBlockSamples] = {};
};

class PCMSender {
public:
    explicit PCMSender(int32_t sharedMemoryHandle);
    virtual ~PCMSender() = default;
    // Hands `block` over with `gain` (and whether it was already applied); false: not sent.
    // Always false here.
    virtual bool Send(const PCMBlock& block, float gain, bool gainApplied);
};

class PCMReceiver : public std::enable_shared_from_this<PCMReceiver> {
public:
    explicit PCMReceiver(int32_t sharedMemoryHandle);
    virtual ~PCMReceiver();
    // Would start the thread that delivers blocks to OnPCM; does nothing here.
    void Start();
    // One received block (never called here).
    virtual void OnPCM(const PCMBlock& block) = 0;

protected:
    std::mutex mutex_;

private:
    std::thread thread_;  // never started here
};

// Makes the pair of shared-memory handles (the sender's and the host's). Not offered here:
// logs "createSharedMemoryIPCHandles not supported on windows" and sets both to -1.
void CreateSharedMemoryIPCHandles(int32_t* senderHandle, int32_t* hostHandle);

}  // namespace Platform
}  // namespace QVN
