// Playback: the mix of a connection's remote streams, played on the output device.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connectioncore.h"

namespace quiven {
namespace p2p {
namespace detail {

// Remote audio passes through here in two halves: Play pushes decoded blocks into a queue per
// stream, and a buffer probe in a pipeline of its own pulls the sum of those queues out again. The
// pipeline's silent live source is only the pacemaker, since OnOutputBlock has Mix write over each
// block it makes. playbackMutex_ guards the pipeline and the mixer pointer, while the mixer's own
// lock guards its queues. Play drops its block unless BuildPlayback has published a mixer.
void PlaybackMixer::Push(uintptr_t stream, const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    Queue& queue = queues_[stream];
    queue.samples.insert(queue.samples.end(), samples, samples + count);
    // At 48000 Hz the limit is 9600 samples and the lead 1920: a queue of 9500 that gets 480 more
    // holds 9980 and is cut to its newest 1920.
    if (queue.samples.size() > kMixMaxQueued)
        queue.samples.erase(queue.samples.begin(),
                            queue.samples.end() - static_cast<std::ptrdiff_t>(kMixLead));
    queue.lastPush = g_get_monotonic_time();
}

void PlaybackMixer::Mix(int16_t* out, size_t count) {
    sum_.assign(count, 0);
    const gint64 now = g_get_monotonic_time();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = queues_.begin(); it != queues_.end();) {
            Queue& queue = it->second;
            // Tested before the samples are taken, so the block that finds the lead complete
            // already plays from it.
            if (!queue.playing && queue.samples.size() >= kMixLead) queue.playing = true;
            if (queue.playing) {
                // A short queue gives what it has: with 300 samples waiting for a block of 480,
                // the last 180 places get nothing from this stream, and it then has to gather the
                // lead again.
                const size_t taken = std::min(count, queue.samples.size());
                for (size_t i = 0; i < taken; ++i) sum_[i] += queue.samples[i];
                queue.samples.erase(queue.samples.begin(),
                                    queue.samples.begin() + static_cast<std::ptrdiff_t>(taken));
                if (taken < count) queue.playing = false;
            }
            // erase hands back the next entry, which is why the loop header does not advance the
            // iterator itself.
            if (queue.samples.empty() && now - queue.lastPush > kMixIdle)
                it = queues_.erase(it);
            else
                ++it;
        }
    }
    const double volume = std::min(std::max(volume_.load(), 0.0), kMaxVolume);
    for (size_t i = 0; i < count; ++i) {
        // Clipping comes after the scaling, on a 32-bit sum: two streams at 30000 add up to 60000,
        // which volume 0.5 brings to an undistorted 30000, while volume 1 clips it to 32767.
        const double value = sum_[i] * volume;
        out[i] = static_cast<int16_t>(value > 32767.0    ? 32767
                                      : value < -32768.0 ? -32768
                                                         : static_cast<int32_t>(value));
    }
}

void ConnectionCore::SetVolume(double volume) {
    // Kept even when there is no mixer, because BuildPlayback gives this value to the one it
    // makes.
    volume_ = volume >= 0 ? volume : 0.0;  // NaN too
    std::lock_guard<std::mutex> lock(playbackMutex_);
    if (mixer_) mixer_->SetVolume(volume_);
}

// Mode 0 also clears the mark of a failed start, so switching to 0 and back makes a new attempt at
// the output device.
void ConnectionCore::SetPlaybackMode(int32_t mode) {
    playbackMode_ = mode;
    if (mode == 0)
        StopPlayback();
    else
        StartPlayback();
}

void ConnectionCore::Play(GstAppSink* chain, const std::vector<int16_t>& samples) {
    std::lock_guard<std::mutex> lock(playbackMutex_);
    // The chain's address serves only as the key of its queue and is not dereferenced by the
    // mixer.
    if (mixer_) mixer_->Push(reinterpret_cast<uintptr_t>(chain), samples.data(), samples.size());
}

void ConnectionCore::StartPlayback() {
    std::lock_guard<std::mutex> lock(playbackMutex_);
    // A repeated start is harmless: a running pipeline is kept. The lock stays held through
    // BuildPlayback, so two callers cannot both build one.
    if (closed_ || playbackPipeline_ || playbackFailed_) return;
    BuildPlayback();
}

GstPadProbeReturn ConnectionCore::OnOutputBlock(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    // This may return a copy and give up the old reference, so the result has to go back into the
    // probe info; otherwise the pipeline would pass on a buffer it no longer owns.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    static_cast<std::shared_ptr<PlaybackMixer>*>(data)->get()->Mix(
        reinterpret_cast<int16_t*>(map.data), map.size / sizeof(int16_t));
    gst_buffer_unmap(buffer, &map);
    // The source marks its silence as a gap, which an audio device would skip.
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
    return GST_PAD_PROBE_OK;
}

void ConnectionCore::BuildPlayback() {
    std::string device;
    {
        std::lock_guard<std::mutex> lock(factory_->devicesMutex);
        device = factory_->outputDevice;
    }
    const char* fileVariable = getenv("QVNP2P_PLAYBACK_FILE");
    const std::string file = fileVariable ? fileVariable : "";
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make(file.empty() ? "alsasink" : "filesink", nullptr);
    if (!pipeline || !source || !format || !convert || !resample || !sink) {
        factory_->log("playback elements are missing; nothing is played");
        // Nothing has been added to the pipeline yet, so each element that was made has to be
        // released by itself.
        for (GstElement* e : {pipeline, source, format, convert, resample, sink})
            if (e) gst_object_unref(e);
        playbackFailed_ = true;
        return;
    }
    // One block is a hundredth of a second, 480 samples at 48000 Hz, and this sets how much each
    // Mix call is asked for.
    g_object_set(source, "is-live", TRUE, "samplesperbuffer", kSampleRate / 100, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "wave", "silence");
    GstCaps* caps =
        gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Neither sink waits on the clock, as the live source already sets the pace, and with async
    // off the change to PLAYING does not wait for a first buffer.
    if (!file.empty())
        g_object_set(sink, "location", file.c_str(), "sync", FALSE, "async", FALSE, "buffer-mode",
                     2 /* unbuffered */, nullptr);
    else
        g_object_set(sink, "device", device.empty() ? "default" : device.c_str(), "sync", FALSE,
                     "async", FALSE, nullptr);
    // The source's pace is real time, whatever clock the device would offer.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    auto mixer = std::make_shared<PlaybackMixer>();
    mixer->SetVolume(volume_);
    // The probe sits behind the caps filter, where blocks are known to be the mono S16 samples
    // that Mix writes, and ahead of the conversion to what the device takes. It owns a shared
    // pointer of its own, so the mixer outlives a reset of mixer_ for as long as the probe exists.
    GstPad* mixed = gst_element_get_static_pad(format, "src");
    gst_pad_add_probe(mixed, GST_PAD_PROBE_TYPE_BUFFER, &ConnectionCore::OnOutputBlock,
                      new std::shared_ptr<PlaybackMixer>(mixer),
                      [](gpointer d) { delete static_cast<std::shared_ptr<PlaybackMixer>*>(d); });
    gst_object_unref(mixed);
    gst_bin_add_many(GST_BIN(pipeline), source, format, convert, resample, sink, nullptr);
    if (!gst_element_link_many(source, format, convert, resample, sink, nullptr) ||
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        factory_->log("the playback device cannot be opened; nothing is played");
        // The elements belong to the pipeline by now, so they go with it. The mark set next keeps
        // StartPlayback from trying again until StopPlayback clears it.
        DestroyPipeline(pipeline);
        playbackFailed_ = true;
        return;
    }
    factory_->log("playing the remote audio on the %s", !file.empty()    ? "test file"
                                                        : device.empty() ? "default device"
                                                                         : "chosen device");
    playbackPipeline_ = pipeline;
    mixer_ = std::move(mixer);
}

void ConnectionCore::StopPlayback() {
    GstElement* pipeline = nullptr;
    {
        // The members are cleared under the lock but the pipeline is destroyed after it is
        // released, so a Play arriving meanwhile finds no mixer and returns instead of waiting for
        // the teardown.
        std::lock_guard<std::mutex> lock(playbackMutex_);
        pipeline = playbackPipeline_;
        playbackPipeline_ = nullptr;
        mixer_.reset();
        playbackFailed_ = false;
    }
    if (!pipeline) return;
    DestroyPipeline(pipeline);
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
