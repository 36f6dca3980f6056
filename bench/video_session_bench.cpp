// CPU of a video session at 512 x 512, 30 frames per second: two connections of the
// peer-to-peer library in this process (one sends the video, the other receives and decodes
// it) beside a bare GStreamer pipeline with the same encoder settings that encodes and
// packetizes the same pattern, sends the packets over a loopback UDP socket as the library's
// connections do, and depacketizes and decodes them. What the bare side leaves out is what the
// library's transport adds: ICE, DTLS-SRTP, RTCP and the jitter buffer. Each measures the
// process's CPU time over a few seconds of video and reports it per second of video.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quiven/p2p.h"
#include "support/quietcallbacks.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kMeasured = 4s;
constexpr auto kWarmUp = 1s;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class Peer : public QVNTest::QuietCallbacks {
public:
    void OnRemoteStreamValue(const char*, int64_t value) override {
        std::lock_guard<std::mutex> lock(mutex);
        videoHandle = value;
    }
    void OnLocalSignal(int32_t type, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        signals.emplace_back(type, text);
    }

    std::vector<std::pair<int32_t, std::string>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(signals);
    }
    int64_t VideoHandle() {
        std::lock_guard<std::mutex> lock(mutex);
        return videoHandle;
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> signals;
    int64_t videoHandle = 0;
};

uint64_t Frames(int64_t handle) {
    uint64_t frames = 0;
    quiven::p2p::GetVideoStreamInfo(handle, &frames, nullptr, nullptr);
    return frames;
}

void BM_OursVideoSession(benchmark::State& state) {
    setenv("QVNP2P_LOCAL_ADDRESSES", "127.0.0.1", 1);
    quiven::p2p::ConnectionFactoryOptions options;
    auto* sendFactory = quiven::p2p::CreateConnectionFactory(&options);
    auto* receiveFactory = quiven::p2p::CreateConnectionFactory(&options);
    Peer sendPeer, receivePeer;
    auto* sender = sendFactory->CreateConnection(quiven::p2p::PeerConnectionOptions(), &sendPeer);
    auto* receiver =
        receiveFactory->CreateConnection(quiven::p2p::PeerConnectionOptions(), &receivePeer);
    sender->StartVideo();
    sender->CreateOffer();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Frames(receivePeer.VideoHandle()) < 30 && std::chrono::steady_clock::now() < deadline) {
        for (auto& s : sendPeer.Take()) receiver->ApplyRemoteSignal(s.first, s.second.c_str());
        for (auto& s : receivePeer.Take()) sender->ApplyRemoteSignal(s.first, s.second.c_str());
        std::this_thread::sleep_for(20ms);
    }
    if (Frames(receivePeer.VideoHandle()) < 30) state.SkipWithError("no video arrived");
    for (auto _ : state) {
        std::this_thread::sleep_for(kWarmUp);
        const uint64_t frames = Frames(receivePeer.VideoHandle());
        const double cpu = CpuSeconds();
        std::this_thread::sleep_for(kMeasured);
        const double used = CpuSeconds() - cpu;
        const double videoSeconds = (Frames(receivePeer.VideoHandle()) - frames) / 30.0;
        state.counters["cpu_per_video_s"] = videoSeconds > 0 ? used / videoSeconds : 0;
        state.counters["frames_per_s"] = (Frames(receivePeer.VideoHandle()) - frames) /
                                         std::chrono::duration<double>(kMeasured).count();
    }
    quiven::p2p::FreeConnection(sender);
    quiven::p2p::FreeConnection(receiver);
    quiven::p2p::FreeConnectionFactory(sendFactory);
    quiven::p2p::FreeConnectionFactory(receiveFactory);
}

GstPadProbeReturn CountFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++*static_cast<std::atomic<uint64_t>*>(data);
    return GST_PAD_PROBE_OK;
}

void BM_BareVideoSession(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    // The encoder settings of the library's video track; the packets go out unsynchronised,
    // as the library's transport sends them, to a socket on a port of the system's choosing.
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc is-live=true pattern=ball ! "
        "video/x-raw,format=I420,width=512,height=512,framerate=30/1 ! "
        "queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 ! "
        "vp8enc deadline=1 cpu-used=8 threads=1 keyframe-max-dist=60 error-resilient=default ! "
        "rtpvp8pay pt=96 ! udpsink name=net host=127.0.0.1 sync=false async=false "
        "udpsrc name=in address=127.0.0.1 port=0 "
        "caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000\" ! "
        "rtpvp8depay ! vp8dec ! fakesink name=out sync=false",
        &error);
    if (!pipeline) {
        state.SkipWithError(error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return;
    }
    gst_element_set_state(pipeline, GST_STATE_READY);  // the receiving socket is bound
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* net = gst_bin_get_by_name(GST_BIN(pipeline), "net");
    gint port = 0;
    g_object_get(in, "port", &port, nullptr);
    g_object_set(net, "port", port, nullptr);
    gst_object_unref(net);
    gst_object_unref(in);
    std::atomic<uint64_t> frames{0};
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountFrame, &frames, nullptr);
    gst_object_unref(pad);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (auto _ : state) {
        std::this_thread::sleep_for(kWarmUp);
        const uint64_t before = frames.load();
        const double cpu = CpuSeconds();
        std::this_thread::sleep_for(kMeasured);
        const double used = CpuSeconds() - cpu;
        const double videoSeconds = (frames.load() - before) / 30.0;
        state.counters["cpu_per_video_s"] = videoSeconds > 0 ? used / videoSeconds : 0;
        state.counters["frames_per_s"] =
            (frames.load() - before) / std::chrono::duration<double>(kMeasured).count();
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

BENCHMARK(BM_OursVideoSession)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareVideoSession)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
