/*
 * Plays a capture device from a ScriptedMicrophone and records in that same object what was asked
 * of it. The installed factory makes an enumerator, which leads to devices, audio clients and
 * capture clients in turn. They all share the one script, so a test can queue packets or change
 * answers while a stream is in use. Nothing here locks, so the test and the code it drives must
 * not touch the script at the same time.
 */
#include "scriptedendpoint.h"

#include <cstring>
#include <utility>

namespace QVN {
namespace Standin {
namespace {

using namespace AudioEndpoint;

// Counts itself in the script's live objects while it exists.
class Counted {
public:
    explicit Counted(std::shared_ptr<ScriptedMicrophone> script) : script_(std::move(script)) {
        ++script_->liveObjects;
    }
    // The body runs before script_ is destroyed, so the script is still there to count down even
    // when this object holds its last reference.
    virtual ~Counted() { --script_->liveObjects; }
    // A copy would be counted down on destruction without having been counted up, so copying is
    // ruled out.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

protected:
    // Logs the call first, so a call set to fail still shows in the record. With failures holding
    // "Start" as kDeviceInUse, each Start returns that code until the entry is removed; a call
    // without an entry gets kOk.
    Status Scripted(const std::string& call) {
        script_->calls.push_back(call);
        auto failure = script_->failures.find(call);
        return failure == script_->failures.end() ? kOk : failure->second;
    }
    std::shared_ptr<ScriptedMicrophone> script_;
};

class ScriptedCaptureClient : public CaptureClient, Counted {
public:
    using Counted::Counted;

    Status GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) override {
        script_->calls.push_back("GetBuffer");
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        // An empty queue is success with no frames, the same answer as a device with nothing
        // waiting.
        if (script_->packets.empty()) return kOk;
        ScriptedPacket packet = std::move(script_->packets.front());
        script_->packets.pop_front();
        // A failing packet has already left the queue, so the next GetBuffer goes on to the one
        // after it.
        if (Failed(packet.getStatus)) return packet.getStatus;
        // Kept in the member because `data` points into its bytes, which must last until
        // ReleaseBuffer.
        current_ = std::move(packet);
        *data = current_.bytes.empty() ? nullptr : current_.bytes.data();
        *frames = current_.frames;
        *flags = current_.flags;
        return kOk;
    }

    Status ReleaseBuffer(uint32_t frames) override {
        script_->calls.push_back("ReleaseBuffer:" + std::to_string(frames));
        // Read before the reset below, which puts the status back to kOk and frees the packet's
        // bytes.
        const Status status = current_.releaseStatus;
        current_ = ScriptedPacket{};
        return status;
    }

private:
    ScriptedPacket current_;
};

class ScriptedAudioClient : public AudioClient, Counted {
public:
    using Counted::Counted;

    Status IsFormatSupported(const WaveFormat& wanted, WaveFormat* closest) override {
        script_->calls.push_back("IsFormatSupported");
        script_->wanted = wanted;
        if (script_->formatStatus == kFalse) *closest = script_->closest;
        return script_->formatStatus;
    }
    Status Initialize(uint32_t streamFlags, int64_t bufferDuration, int64_t /*periodicity*/,
                      const WaveFormat& format) override {
        const Status status = Scripted("Initialize");
        // The arguments are recorded even when the call is set to fail, so a test can check what a
        // refused Initialize was given.
        script_->initializedFlags = streamFlags;
        script_->initializedDuration = bufferDuration;
        script_->initializedFormat = format;
        return status;
    }
    Status GetBufferSize(uint32_t* frames) override {
        *frames = script_->bufferFrames;
        return Scripted("GetBufferSize");
    }
    Status GetCaptureClient(std::shared_ptr<CaptureClient>* client) override {
        const Status status = Scripted("GetCaptureClient");
        if (!Failed(status)) *client = std::make_shared<ScriptedCaptureClient>(script_);
        return status;
    }
    Status Start() override { return Scripted("Start"); }
    Status Stop() override { return Scripted("Stop"); }
    Status GetCurrentPadding(uint32_t* frames) override {
        *frames = script_->padding;
        return Scripted("GetCurrentPadding");
    }
};

class ScriptedDevice : public Device, Counted {
public:
    ScriptedDevice(std::shared_ptr<ScriptedMicrophone> script, std::string id)
        : Counted(std::move(script)), id_(std::move(id)) {}
    std::string GetId() const override { return id_; }
    Status Activate(std::shared_ptr<AudioClient>* client) override {
        // Logged with the device id but looked up as plain "Activate", so one entry fails
        // activation for whichever device is chosen.
        script_->calls.push_back("Activate:" + id_);
        auto failure = script_->failures.find("Activate");
        if (failure != script_->failures.end()) return failure->second;
        *client = std::make_shared<ScriptedAudioClient>(script_);
        return kOk;
    }

private:
    std::string id_;
};

class ScriptedEnumerator : public DeviceEnumerator, Counted {
public:
    using Counted::Counted;
    Status GetDevice(const std::string& id, std::shared_ptr<Device>* device) override {
        script_->calls.push_back("GetDevice:" + id);
        for (const std::string& known : script_->deviceIds) {
            if (known == id) {
                *device = std::make_shared<ScriptedDevice>(script_, id);
                return kOk;
            }
        }
        return kNotFound;
    }
    Status GetDefaultCaptureEndpoint(std::shared_ptr<Device>* device) override {
        script_->calls.push_back("GetDefaultCaptureEndpoint");
        if (script_->defaultId.empty()) return kNotFound;
        *device = std::make_shared<ScriptedDevice>(script_, script_->defaultId);
        return kOk;
    }
};

}  // namespace

void InstallScriptedMicrophone(std::shared_ptr<ScriptedMicrophone> script) {
    // The factory holds its own reference to the script, which therefore lives at least until
    // another factory replaces this one.
    SetDeviceEnumeratorFactory([script](std::shared_ptr<DeviceEnumerator>* enumerator) {
        if (Failed(script->enumeratorStatus)) return script->enumeratorStatus;
        *enumerator = std::make_shared<ScriptedEnumerator>(script);
        return kOk;
    });
}

void UninstallScriptedMicrophone() {
    SetDeviceEnumeratorFactory(nullptr);
}

std::vector<uint8_t> Int16Frames(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * sizeof(int16_t));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

}  // namespace Standin
}  // namespace QVN
