#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "quiven/p2p.h"

namespace QVN {
namespace Platform {

class FunctionCallProcessor;
class ThreadPoolFunctionCallProcessor;

// The processor whose one worker runs the calling thread (the network thread of an RtcBase,
// a sequenced runner's worker), or null on every other thread.
FunctionCallProcessor* CurrentProcessor();

// Starts `processor` (one worker) and marks its worker: CurrentProcessor() answers `processor`
// there. Returns once the mark is set.
void MarkWorkerThread(FunctionCallProcessor* processor);

// Runs `task` on `processor`'s worker and returns once it has run: at once when the caller is
// that worker, else posted and waited for.
void RunOnAndWait(FunctionCallProcessor* processor, const std::function<void()>& task);

// Owner of the peer-to-peer connection factory and of the network thread that peer, party-chat
// and live-video work runs on. Shared by the Context, the networking object, live video and
// party chat. It also receives the library's captured microphone audio and forwards it to the
// one registered processor.
class RtcBase : public std::enable_shared_from_this<RtcBase>,
                public quiven::p2p::MicrophoneProcessor {
public:
    // `audioRecord`: the audio source that replaces the microphone, or null for the real
    // microphone. `dtx`: discontinuous transmission on. `logOptions`: the peer-to-peer
    // library's log options, empty for none.
    static std::shared_ptr<RtcBase> Create(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                           const std::string& logOptions);
    ~RtcBase() override;

    // Where the peer-to-peer library is not to be loaded (tests), a function that makes the
    // real-time base instead; null puts the library back.
    using Factory = std::shared_ptr<RtcBase> (*)(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                                 const std::string& logOptions);
    static void SetFactory(Factory factory);

    // The library's connection factory, null when the library could not be loaded. Waits while
    // the library is still being loaded (at once on the network thread).
    quiven::p2p::PeerConnectionFactory* GetFactory() const;
    FunctionCallProcessor* GetNetworkThread() const;

    // Frees a connection made by the factory (nothing when null).
    void FreeConnection(quiven::p2p::PeerConnection* connection) const;

    // The processor that captured microphone blocks go to; null for none.
    void SetMicrophoneProcessor(quiven::p2p::MicrophoneProcessor* processor);

    // The library's microphone hook, reached through the adapter below.
    void ProcessMicrophoneData(int16_t* samples, uint64_t count, uint32_t sampleRate,
                               int32_t channels) override;
    void AddRef() override {}
    void Release() override {}

    // The object handed to the library: it carries the library's reference count and a weak
    // reference to its RtcBase.
    class MicrophoneProcessor : public quiven::p2p::MicrophoneProcessor {
    public:
        explicit MicrophoneProcessor(std::weak_ptr<RtcBase> owner) : owner_(std::move(owner)) {}
        void ProcessMicrophoneData(int16_t* samples, uint64_t count, uint32_t sampleRate,
                                   int32_t channels) override;
        void AddRef() override;
        void Release() override;

    private:
        std::weak_ptr<RtcBase> owner_;
        std::atomic<int32_t> references_{0};
    };

protected:
    // Starts the network thread; no factory yet.
    RtcBase();

private:
    struct Library;
    static const Library* LoadLibrary();
    // Loads the library and makes the factory (on the network thread); then wakes the waiters.
    void Load(MicrophoneProcessor* adapter, quiven::p2p::AudioRecord* audioRecord, bool dtx,
              const std::string& logOptions);
    void WaitLoaded() const;

    quiven::p2p::PeerConnectionFactory* factory_ = nullptr;
    const Library* library_ = nullptr;
    std::unique_ptr<ThreadPoolFunctionCallProcessor> networkThread_;
    quiven::p2p::MicrophoneProcessor* microphoneProcessor_ = nullptr;
    std::mutex microphoneMutex_;
    // False from Create until Load has run; a base made by a test factory has nothing to load.
    std::atomic<bool> loaded_{true};
    mutable std::mutex loadMutex_;
    mutable std::condition_variable loadedCondition_;
};

}  // namespace Platform
}  // namespace QVN
