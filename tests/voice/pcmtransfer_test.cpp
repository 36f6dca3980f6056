// The PCM transfer is not offered by this build: no handles, nothing sent, nothing received.

#include "voice/pcmtransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "support/logcapture.h"

using namespace QVN::Platform;

namespace {

// Counts delivered blocks, so the test can tell that none arrived; the atomic lets OnPCM run on
// another thread than the check.
class CountingReceiver : public PCMReceiver {
public:
    using PCMReceiver::PCMReceiver;
    void OnPCM(const PCMBlock&) override { ++blocks; }
    std::atomic<int> blocks{0};
};

}  // namespace

TEST(PCMTransfer, NoHandlesNoSendingNoReceiving) {
    LogCapture capture;
    // Both start at values other than -1, so the checks below show that the call wrote each of
    // them.
    int32_t sender = 5;
    int32_t host = 6;
    CreateSharedMemoryIPCHandles(&sender, &host);
    EXPECT_EQ(sender, -1);
    EXPECT_EQ(host, -1);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{
                                   "pcmtransfer: createSharedMemoryIPCHandles not supported on "
                                   "windows"}));

    PCMBlock block;
    block.userId = 42;
    block.frameCount = 480;
    PCMSender pcmSender(sender);
    EXPECT_FALSE(pcmSender.Send(block, 1.0f, false));
    EXPECT_FALSE(pcmSender.Send(block, 0.5f, true));

    // shared_from_this below needs an object already owned by a shared_ptr, so the receiver cannot
    // live on the stack.
    auto receiver = std::make_shared<CountingReceiver>(host);
    receiver->Start();
    EXPECT_EQ(receiver->blocks.load(), 0);
    EXPECT_EQ(receiver->shared_from_this(), receiver);
}
