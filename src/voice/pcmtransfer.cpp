/*
 * Refuses every send and starts no thread, while handle creation logs and yields only the
 * no-handle value.
 */
#include "voice/pcmtransfer.h"

#include "base/log.h"

namespace QVN {
namespace Platform {

PCMSender::PCMSender(int32_t /*sharedMemoryHandle*/) {}

bool PCMSender::Send(const PCMBlock& /*block*/, float /*gain*/, bool /*gainApplied*/) {
    return false;
}

PCMReceiver::PCMReceiver(int32_t /*sharedMemoryHandle*/) {}

PCMReceiver::~PCMReceiver() {
    // Destroying a std::thread that is still joinable terminates the program; a thread never
    // started is not joinable and skips the join.
    if (thread_.joinable()) thread_.join();
}

void PCMReceiver::Start() {}

void CreateSharedMemoryIPCHandles(int32_t* senderHandle, int32_t* hostHandle) {
    Log(__FILE__, "createSharedMemoryIPCHandles not supported on windows");
    if (senderHandle != nullptr) *senderHandle = kNoSharedMemoryHandle;
    if (hostHandle != nullptr) *hostHandle = kNoSharedMemoryHandle;
}

}  // namespace Platform
}  // namespace QVN
