#include "p2p/rtcbase.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>

#include "base/log.h"
#include "runtime/threadpoolfunctioncallprocessor.h"

namespace QVN {
namespace Platform {

namespace {

std::atomic<RtcBase::Factory> g_factory{nullptr};
thread_local FunctionCallProcessor* t_currentProcessor = nullptr;

}  // namespace

FunctionCallProcessor* CurrentProcessor() {
    return t_currentProcessor;
}

void MarkWorkerThread(FunctionCallProcessor* processor) {
    RunOnAndWait(processor, [processor] { t_currentProcessor = processor; });
}

void RunOnAndWait(FunctionCallProcessor* processor, const std::function<void()>& task) {
    if (CurrentProcessor() == processor) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    processor->Post(
        [&] {
            task();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            cv.notify_all();
        },
        0);
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
}

struct RtcBase::Library {
    quiven::p2p::CreateConnectionFactoryFn createFactory;
    quiven::p2p::FreeConnectionFactoryFn freeFactory;
    quiven::p2p::FreeConnectionFn freeConnection;
};

// Loaded once per process and never unloaded: the library's threads may still be winding down
// when a factory has been freed.
const RtcBase::Library* RtcBase::LoadLibrary() {
    static const Library* library = []() -> const Library* {
        // First beside the object this code is part of (as the library ships), then by name.
        void* handle = nullptr;
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&RtcBase::LoadLibrary), &self) && self.dli_fname) {
            std::string path = self.dli_fname;
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                   quiven::p2p::kLibraryName;
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            // The loader keeps a failure's record on this thread until it is read twice (or the
            // thread ends): read it away, so nothing of it outlives the load.
            if (!handle) {
                dlerror();
                dlerror();
            }
        }
        if (!handle) handle = dlopen(quiven::p2p::kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            Log(__FILE__, "The peer-to-peer library could not be loaded: %s",
                error ? error : "unknown error");
            dlerror();
            return nullptr;
        }
        auto* lib = new Library{reinterpret_cast<quiven::p2p::CreateConnectionFactoryFn>(
                                    dlsym(handle, quiven::p2p::kCreateConnectionFactoryName)),
                                reinterpret_cast<quiven::p2p::FreeConnectionFactoryFn>(
                                    dlsym(handle, quiven::p2p::kFreeConnectionFactoryName)),
                                reinterpret_cast<quiven::p2p::FreeConnectionFn>(
                                    dlsym(handle, quiven::p2p::kFreeConnectionName))};
        if (!lib->createFactory || !lib->freeFactory || !lib->freeConnection) {
            Log(__FILE__, "The peer-to-peer library lacks its entry points");
            delete lib;
            return nullptr;
        }
        return lib;
    }();
    return library;
}

void RtcBase::SetFactory(Factory factory) {
    g_factory.store(factory);
}

std::shared_ptr<RtcBase> RtcBase::Create(quiven::p2p::AudioRecord* audioRecord, bool dtx,
                                         const std::string& logOptions) {
    if (Factory factory = g_factory.load()) return factory(audioRecord, dtx, logOptions);

    std::shared_ptr<RtcBase> base(new RtcBase());
    // Held until the factory is made, so that an object the library does not keep is freed then.
    auto* adapter = new MicrophoneProcessor(base);
    adapter->AddRef();
    if (audioRecord) audioRecord->AddRef();
    // Loading the library and making its factory take tens of milliseconds: they run as the
    // network thread's first task, so the Context's start-up does not wait for them, and
    // everything later on that thread finds the factory made. Other threads wait in
    // GetFactory. The destructor waits for this task too, so the raw pointer stays valid.
    base->loaded_.store(false);
    RtcBase* raw = base.get();
    base->networkThread_->Post(
        [raw, adapter, audioRecord, dtx, logOptions] {
            raw->Load(adapter, audioRecord, dtx, logOptions);
            if (audioRecord) audioRecord->Release();
            adapter->Release();
        },
        0);
    return base;
}

void RtcBase::Load(MicrophoneProcessor* adapter, quiven::p2p::AudioRecord* audioRecord, bool dtx,
                   const std::string& logOptions) {
    const Library* library = LoadLibrary();
    quiven::p2p::PeerConnectionFactory* factory = nullptr;
    if (library) {
        quiven::p2p::ConnectionFactoryOptions options;
        options.microphoneProcessor = adapter;
        options.audioRecord = audioRecord;
        options.dtx = dtx;
        options.logOptions = logOptions.c_str();
        factory = library->createFactory(&options);
        if (!factory) Log(__FILE__, "The peer-to-peer library made no connection factory");
    }
    std::lock_guard<std::mutex> lock(loadMutex_);
    library_ = library;
    factory_ = factory;
    loaded_.store(true, std::memory_order_release);
    loadedCondition_.notify_all();
}

void RtcBase::WaitLoaded() const {
    if (loaded_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(loadMutex_);
    loadedCondition_.wait(lock, [this] { return loaded_.load(std::memory_order_acquire); });
}

quiven::p2p::PeerConnectionFactory* RtcBase::GetFactory() const {
    WaitLoaded();
    return factory_;
}

RtcBase::RtcBase() : networkThread_(new ThreadPoolFunctionCallProcessor(1)) {
    MarkWorkerThread(networkThread_.get());
}

RtcBase::~RtcBase() {
    // The factory is freed on the network thread, after everything posted before (the load
    // included).
    RunOnAndWait(networkThread_.get(), [this] {
        if (factory_) library_->freeFactory(factory_);
        factory_ = nullptr;
    });
    networkThread_->Stop();
}

FunctionCallProcessor* RtcBase::GetNetworkThread() const {
    return networkThread_.get();
}

void RtcBase::FreeConnection(quiven::p2p::PeerConnection* connection) const {
    if (connection == nullptr) return;
    WaitLoaded();
    if (library_) library_->freeConnection(connection);
}

void RtcBase::SetMicrophoneProcessor(quiven::p2p::MicrophoneProcessor* processor) {
    std::lock_guard<std::mutex> lock(microphoneMutex_);
    microphoneProcessor_ = processor;
}

void RtcBase::ProcessMicrophoneData(int16_t* samples, uint64_t count, uint32_t sampleRate,
                                    int32_t channels) {
    std::lock_guard<std::mutex> lock(microphoneMutex_);
    if (microphoneProcessor_)
        microphoneProcessor_->ProcessMicrophoneData(samples, count, sampleRate, channels);
}

void RtcBase::MicrophoneProcessor::ProcessMicrophoneData(int16_t* samples, uint64_t count,
                                                         uint32_t sampleRate, int32_t channels) {
    if (auto owner = owner_.lock())
        owner->ProcessMicrophoneData(samples, count, sampleRate, channels);
}

void RtcBase::MicrophoneProcessor::AddRef() {
    references_.fetch_add(1);
}

void RtcBase::MicrophoneProcessor::Release() {
    if (references_.fetch_sub(1) == 1) delete this;
}

}  // namespace Platform
}  // namespace QVN
