// Capture endpoints over ALSA: every capture device of every sound card is an endpoint
// ("hw:<card>,<device>"), the first one found is the default, and a stream is an ALSA capture
// PCM opened without blocking, read in packets of at most one period.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "audioendpoint/audioendpoint.h"

namespace QVN {
namespace AudioEndpoint {
namespace {

// ALSA returns errno values negated, so the sign is turned first: -EBUSY becomes EBUSY and gives
// kDeviceInUse. Codes not listed, such as -ENODEV, count as a lost device.
Status StatusFromAlsa(int error) {
    switch (-error) {
        case EBUSY:
            return kDeviceInUse;
        case ENOMEM:
            return kOutOfMemory;
        case EINVAL:
            return kUnsupportedFormat;
        default:
            return kDeviceInvalidated;
    }
}

// The ALSA sample format of a wave format, or SND_PCM_FORMAT_UNKNOWN.
snd_pcm_format_t AlsaFormat(const WaveFormat& format) {
    // A format can name its encoding directly in the tag, or use the extensible tag and name it in
    // the sub-format; both spellings are accepted.
    const bool isFloat =
        format.formatTag == kFormatIeeeFloat ||
        (format.formatTag == kFormatExtensible && format.subFormat == kSubFormatIeeeFloat);
    const bool isPcm = format.formatTag == kFormatPcm ||
                       (format.formatTag == kFormatExtensible && format.subFormat == kSubFormatPcm);
    // Just these three pairs of encoding and width are mapped. 24-bit PCM, for example, falls
    // through to SND_PCM_FORMAT_UNKNOWN.
    if (isFloat && format.bitsPerSample == 32) return SND_PCM_FORMAT_FLOAT_LE;
    if (isPcm && format.bitsPerSample == 16) return SND_PCM_FORMAT_S16_LE;
    if (isPcm && format.bitsPerSample == 32) return SND_PCM_FORMAT_S32_LE;
    return SND_PCM_FORMAT_UNKNOWN;
}

WaveFormat MakeFormat(snd_pcm_format_t alsaFormat, uint16_t channels, uint32_t rate) {
    WaveFormat format;
    format.channels = channels;
    format.samplesPerSec = rate;
    if (alsaFormat == SND_PCM_FORMAT_FLOAT_LE) {
        // Float is described in the extensible form. The 22 extra bytes are that form's added
        // fields: 2 for the valid bits, 4 for the channel mask and 16 for the sub-format.
        format.formatTag = kFormatExtensible;
        format.bitsPerSample = 32;
        format.extraSize = 22;
        format.validBitsPerSample = 32;
        format.subFormat = kSubFormatIeeeFloat;
    } else {
        format.formatTag = kFormatPcm;
        format.bitsPerSample = alsaFormat == SND_PCM_FORMAT_S32_LE ? 32 : 16;
    }
    // Needs bitsPerSample, set above, and feeds the byte rate below. Two channels of 16 bits give
    // 4 bytes a frame, and at 48000 frames a second 192000 bytes.
    format.blockAlign = static_cast<uint16_t>(channels * format.bitsPerSample / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Returns 0 or the negative ALSA code, and leaves *pcm as it was on failure. Without blocking, a
// device in use is reported at once instead of being waited for, and later reads return -EAGAIN
// when no data is there.
int OpenCapture(const std::string& name, PcmPtr* pcm) {
    snd_pcm_t* raw = nullptr;
    const int result = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (result < 0) return result;
    pcm->reset(raw);
    return 0;
}

// Owns one ALSA parameter block for a scope, so the early returns below release it. Copying is
// barred because two owners would free the same block.
struct HwParams {
    HwParams() { snd_pcm_hw_params_malloc(&params); }
    ~HwParams() { snd_pcm_hw_params_free(params); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
    snd_pcm_hw_params_t* params = nullptr;
};

// The state of one stream, shared by its audio client and capture client.
struct Stream {
    std::string name;
    // Null until Initialize has fully succeeded; the other methods use this as their test for an
    // initialized stream.
    PcmPtr pcm;
    uint32_t frameBytes = 0;
    uint32_t bufferFrames = 0;
    uint32_t periodFrames = 0;
    bool started = false;
    // Holds the samples handed out by GetBuffer. The caller's pointer leads into this vector, so
    // it must not be resized while packetOut is true.
    std::vector<uint8_t> packet;
    uint32_t packetFrames = 0;
    bool packetOut = false;

    // After an overrun or a suspend: the stream is made ready again (and running, when it
    // was). False when the device is gone.
    bool Recover(int error) {
        if (snd_pcm_recover(pcm.get(), error, 1) < 0) return false;
        // Recovery from an overrun leaves the PCM prepared but not running, so a stream that was
        // capturing has to be started again.
        if (started && snd_pcm_start(pcm.get()) < 0) return false;
        return true;
    }
};

// Hands out captured data one packet at a time: GetBuffer, then ReleaseBuffer, then the next
// GetBuffer. It shares ownership of the stream, which therefore stays open even if the audio
// client is destroyed first.
class AlsaCaptureClient : public CaptureClient {
public:
    explicit AlsaCaptureClient(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

    // kOk with zero frames means there is nothing to read now. That covers a stopped stream, an
    // empty device buffer and an overrun just recovered from, so callers must look at *frames as
    // well as the status.
    Status GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) override {
        if (data == nullptr || frames == nullptr || flags == nullptr) return kPointer;
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        Stream& s = *stream_;
        if (!s.pcm) return kNotInitialized;
        // A second packet before the release would overwrite, and perhaps move, the memory the
        // caller is still reading.
        if (s.packetOut) return kOutOfOrder;
        if (!s.started) return kOk;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(s.pcm.get());
        if (avail < 0) return s.Recover(static_cast<int>(avail)) ? kOk : kDeviceInvalidated;
        if (avail == 0) return kOk;
        // With 1000 frames waiting and a period of 480, this asks for 480, or 1920 bytes at 4
        // bytes a frame. The other 520 stay in the device buffer for later calls.
        const snd_pcm_uframes_t want =
            std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), s.periodFrames);
        s.packet.resize(want * s.frameBytes);
        const snd_pcm_sframes_t got = snd_pcm_readi(s.pcm.get(), s.packet.data(), want);
        if (got == -EAGAIN || got == 0) return kOk;
        if (got < 0) return s.Recover(static_cast<int>(got)) ? kOk : kDeviceInvalidated;
        // The count really read, which may be less than was asked for; ReleaseBuffer compares
        // against this one.
        s.packetFrames = static_cast<uint32_t>(got);
        s.packetOut = true;
        *data = s.packet.data();
        *frames = s.packetFrames;
        return kOk;
    }

    Status ReleaseBuffer(uint32_t frames) override {
        Stream& s = *stream_;
        // Releasing zero frames with no packet out is accepted, so a caller may pair each
        // successful GetBuffer with a release, even an empty one.
        if (!s.packetOut) return frames == 0 ? kOk : kOutOfOrder;
        // A packet is released whole. Zero or its exact size ends it; another count is refused and
        // the packet stays out.
        if (frames != 0 && frames != s.packetFrames) return kInvalidSize;
        s.packetOut = false;
        s.packetFrames = 0;
        return kOk;
    }

private:
    std::shared_ptr<Stream> stream_;
};

// Controls one stream. Initialize must succeed before Start, Stop, GetBufferSize,
// GetCurrentPadding or GetCaptureClient; IsFormatSupported works before it too.
class AlsaAudioClient : public AudioClient {
public:
    explicit AlsaAudioClient(std::string name) : stream_(std::make_shared<Stream>()) {
        stream_->name = std::move(name);
    }

    // Gives kOk when the device takes the wanted format exactly, and kFalse when *closest holds an
    // alternative. In the other cases *closest is not written.
    Status IsFormatSupported(const WaveFormat& wanted, WaveFormat* closest) override {
        if (closest == nullptr) return kPointer;
        PcmPtr pcm;
        // Before Initialize the device is opened just for this question, and the local pointer
        // closes it on return. Afterwards the stream's own handle is used, as a second open could
        // find the device busy.
        if (stream_->pcm == nullptr) {
            const int opened = OpenCapture(stream_->name, &pcm);
            if (opened < 0) return StatusFromAlsa(opened);
        }
        snd_pcm_t* handle = stream_->pcm ? stream_->pcm.get() : pcm.get();
        HwParams hw;
        if (snd_pcm_hw_params_any(handle, hw.params) < 0) return kDeviceInvalidated;
        // Interleaved access is required because GetBuffer reads with snd_pcm_readi.
        if (snd_pcm_hw_params_set_access(handle, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) {
            return kUnsupportedFormat;
        }
        const snd_pcm_format_t format = AlsaFormat(wanted);
        // The test calls do not narrow the parameter space, so if one fails the search below still
        // starts from all the device offers. The 0 asks for exactly this rate.
        if (format != SND_PCM_FORMAT_UNKNOWN &&
            snd_pcm_hw_params_test_format(handle, hw.params, format) == 0 &&
            snd_pcm_hw_params_test_channels(handle, hw.params, wanted.channels) == 0 &&
            snd_pcm_hw_params_test_rate(handle, hw.params, wanted.samplesPerSec, 0) == 0) {
            return kOk;
        }
        // The closest: the first sample format the device takes, then the channel count and
        // rate nearest to the wanted ones.
        snd_pcm_format_t chosen = SND_PCM_FORMAT_UNKNOWN;
        for (snd_pcm_format_t candidate :
             {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE}) {
            // Setting a format does narrow the space, so the channel count and rate found next are
            // ones that go with the chosen format.
            if (snd_pcm_hw_params_set_format(handle, hw.params, candidate) == 0) {
                chosen = candidate;
                break;
            }
        }
        if (chosen == SND_PCM_FORMAT_UNKNOWN) return kUnsupportedFormat;
        unsigned int channels = wanted.channels;
        unsigned int rate = wanted.samplesPerSec;
        if (snd_pcm_hw_params_set_channels_near(handle, hw.params, &channels) < 0 ||
            snd_pcm_hw_params_set_rate_near(handle, hw.params, &rate, nullptr) < 0) {
            return kUnsupportedFormat;
        }
        *closest = MakeFormat(chosen, static_cast<uint16_t>(channels), rate);
        return kFalse;
    }

    // Opens and configures the device but does not start it. The flags and the periodicity are
    // ignored; the period comes from the buffer duration.
    Status Initialize(uint32_t /*streamFlags*/, int64_t bufferDuration, int64_t /*periodicity*/,
                      const WaveFormat& format) override {
        Stream& s = *stream_;
        if (s.pcm) return kAlreadyInitialized;
        const snd_pcm_format_t alsaFormat = AlsaFormat(format);
        if (alsaFormat == SND_PCM_FORMAT_UNKNOWN || format.channels == 0) {
            return kUnsupportedFormat;
        }
        // Kept local until all steps have succeeded. An early return closes the device and leaves
        // the stream uninitialized, so the caller can try again with another format.
        PcmPtr pcm;
        const int opened = OpenCapture(s.name, &pcm);
        if (opened < 0) return StatusFromAlsa(opened);
        HwParams hw;
        snd_pcm_t* handle = pcm.get();
        // The format, channel count and rate must be met exactly; a near match is refused here,
        // since the caller will read the data by the format it passed in.
        if (snd_pcm_hw_params_any(handle, hw.params) < 0 ||
            snd_pcm_hw_params_set_access(handle, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            snd_pcm_hw_params_set_format(handle, hw.params, alsaFormat) < 0 ||
            snd_pcm_hw_params_set_channels(handle, hw.params, format.channels) < 0 ||
            snd_pcm_hw_params_set_rate(handle, hw.params, format.samplesPerSec, 0) < 0) {
            return kUnsupportedFormat;
        }
        // 100-ns units to microseconds; a period of a quarter of the buffer.
        unsigned int bufferTime =
            static_cast<unsigned int>(std::max<int64_t>(bufferDuration, 0) / 10);
        // A duration of 1000000 units is 100000 microseconds, with a period of 25000. A negative
        // duration, or one below 10 units, comes out as zero and gets 50000 microseconds and a
        // period of 12500.
        if (bufferTime == 0) bufferTime = 50000;
        unsigned int periodTime = bufferTime / 4;
        // These are wishes: the device may settle on other times, so the real sizes are read back
        // after the parameters are applied.
        snd_pcm_hw_params_set_buffer_time_near(handle, hw.params, &bufferTime, nullptr);
        snd_pcm_hw_params_set_period_time_near(handle, hw.params, &periodTime, nullptr);
        const int applied = snd_pcm_hw_params(handle, hw.params);
        if (applied < 0) return StatusFromAlsa(applied);
        snd_pcm_uframes_t bufferFrames = 0;
        snd_pcm_uframes_t periodFrames = 0;
        snd_pcm_hw_params_get_buffer_size(hw.params, &bufferFrames);
        snd_pcm_hw_params_get_period_size(hw.params, &periodFrames, nullptr);
        s.frameBytes = static_cast<uint32_t>(format.channels * format.bitsPerSample / 8);
        s.bufferFrames = static_cast<uint32_t>(bufferFrames);
        // At least one frame, so that GetBuffer does not ask for an empty read while data is
        // waiting.
        s.periodFrames = static_cast<uint32_t>(std::max<snd_pcm_uframes_t>(periodFrames, 1));
        // The last step, after the sizes are stored, since a non-null pcm marks the stream as
        // ready.
        s.pcm = std::move(pcm);
        return kOk;
    }

    Status GetBufferSize(uint32_t* frames) override {
        if (frames == nullptr) return kPointer;
        if (!stream_->pcm) return kNotInitialized;
        *frames = stream_->bufferFrames;
        return kOk;
    }

    // Each client made here works on the same stream, so they also share its single outstanding
    // packet.
    Status GetCaptureClient(std::shared_ptr<CaptureClient>* client) override {
        if (client == nullptr) return kPointer;
        if (!stream_->pcm) return kNotInitialized;
        *client = std::make_shared<AlsaCaptureClient>(stream_);
        return kOk;
    }

    Status Start() override {
        Stream& s = *stream_;
        if (!s.pcm) return kNotInitialized;
        if (s.started) return kNotStopped;
        // Applying the parameters in Initialize leaves the PCM prepared, but Stop takes it out of
        // that state, so a restart must prepare it first.
        if (snd_pcm_state(s.pcm.get()) != SND_PCM_STATE_PREPARED) {
            const int prepared = snd_pcm_prepare(s.pcm.get());
            if (prepared < 0) return StatusFromAlsa(prepared);
        }
        const int started = snd_pcm_start(s.pcm.get());
        if (started < 0) return StatusFromAlsa(started);
        s.started = true;
        return kOk;
    }

    Status Stop() override {
        Stream& s = *stream_;
        if (!s.pcm) return kNotInitialized;
        if (!s.started) return kFalse;
        // Drops the frames still waiting in the device. A packet already handed out lives in the
        // stream's own vector and is not touched.
        snd_pcm_drop(s.pcm.get());
        s.started = false;
        return kOk;
    }

    Status GetCurrentPadding(uint32_t* frames) override {
        if (frames == nullptr) return kPointer;
        *frames = 0;
        Stream& s = *stream_;
        if (!s.pcm) return kNotInitialized;
        if (!s.started) return kOk;
        // For capture this is the number of frames ready to be read. Those already taken by
        // GetBuffer no longer count.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(s.pcm.get());
        if (avail < 0) return kDeviceInvalidated;
        *frames = static_cast<uint32_t>(avail);
        return kOk;
    }

private:
    std::shared_ptr<Stream> stream_;
};

class AlsaDevice : public Device {
public:
    explicit AlsaDevice(std::string name) : name_(std::move(name)) {}
    std::string GetId() const override { return name_; }
    // Each call makes a client with its own stream, and does not open the device yet.
    Status Activate(std::shared_ptr<AudioClient>* client) override {
        if (client == nullptr) return kPointer;
        *client = std::make_shared<AlsaAudioClient>(name_);
        return kOk;
    }

private:
    std::string name_;
};

// The name of the first capture device of the machine's sound cards; empty when there is none.
std::string FirstCaptureDevice() {
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return {};
    std::string found;
    int card = -1;
    // snd_card_next moves on from the given card, starting at -1, and sets -1 again after the last
    // one, which ends the loop.
    while (found.empty() && snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const std::string ctlName = "hw:" + std::to_string(card);
        // A card that cannot be opened is passed over, and the search goes on with the next.
        if (snd_ctl_open(&ctl, ctlName.c_str(), SND_CTL_NONBLOCK) < 0) continue;
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            // The query reads device, subdevice and direction from the block, so they are set
            // before each call. It fails for a device without capture, which is how playback-only
            // devices are skipped.
            snd_pcm_info_set_device(info, static_cast<unsigned int>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, info) == 0) {
                // Card 1 with device 0 gives "hw:1,0", a name that OpenCapture can use.
                found = ctlName + "," + std::to_string(device);
                break;
            }
        }
        // Reached after a find as well, because the break leaves only the inner loop.
        snd_ctl_close(ctl);
    }
    snd_pcm_info_free(info);
    return found;
}

class AlsaDeviceEnumerator : public DeviceEnumerator {
public:
    // Checks the id by opening it for capture; the handle closes on return, so the device is free
    // for the client. A failed open of whatever cause gives kNotFound.
    Status GetDevice(const std::string& id, std::shared_ptr<Device>* device) override {
        if (device == nullptr) return kPointer;
        if (id.empty()) return kNotFound;
        PcmPtr pcm;
        if (OpenCapture(id, &pcm) < 0) return kNotFound;
        *device = std::make_shared<AlsaDevice>(id);
        return kOk;
    }

    // Searches the cards anew on each call, so the answer can change as devices come and go. The
    // device is queried but its PCM is not opened here.
    Status GetDefaultCaptureEndpoint(std::shared_ptr<Device>* device) override {
        if (device == nullptr) return kPointer;
        const std::string name = FirstCaptureDevice();
        if (name.empty()) return kNotFound;
        *device = std::make_shared<AlsaDevice>(name);
        return kOk;
    }
};

}  // namespace

// The entry point to the classes above: enumerator to device, device to audio client, audio client
// to capture client.
Status CreateAlsaDeviceEnumerator(std::shared_ptr<DeviceEnumerator>* enumerator) {
    if (enumerator == nullptr) return kPointer;
    *enumerator = std::make_shared<AlsaDeviceEnumerator>();
    return kOk;
}

}  // namespace AudioEndpoint
}  // namespace QVN
