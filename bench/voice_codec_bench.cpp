// The voice codec beside bare libopus at the same settings (48000 Hz mono, VoIP application,
// in-band FEC, 20 % expected loss, 32000 bit/s, 480-sample frames), one second of speech-like
// audio (100 frames) per iteration:
//   BM_VoiceCodec/0   encode: VoipEncoder::AddPCM + GetCompressedData per frame, vs
//                     opus_encode_float per frame
//   BM_VoiceCodec/1   decode: VoipDecoder::Decode of one record + GetDecodedPCM of the frame due
//                     per frame (the playout clock moved 10 ms per frame), vs opus_decode_float
//                     per frame
// Each iteration times both sides in turn on the same input, in CPU time of the thread; the
// counters give the mean time of each side per second of audio in microseconds and their ratio
// (ours / bare).

#include <benchmark/benchmark.h>
#include <opus.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/log.h"
#include "voice/voicestream.h"
#include "voice/voipdecoder.h"
#include "voice/voipencoder.h"

using namespace QVN::Platform;

namespace {

constexpr int kFrame = 480;
constexpr int kFrames = 100;

double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// A second of a voice-like signal: a gliding tone with a few harmonics and a syllable envelope.
const std::vector<float>& Audio() {
    static const std::vector<float> audio = [] {
        std::vector<float> a(kFrame * kFrames);
        double phase = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const double t = i / 48000.0;
            phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 3 * t)) / 48000.0;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
            a[i] = static_cast<float>(
                0.3 * envelope *
                (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
        }
        return a;
    }();
    return audio;
}

OpusEncoder* BareEncoder() {
    int error = 0;
    OpusEncoder* e = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) throw std::runtime_error("opus_encoder_create");
    opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(20));
    opus_encoder_ctl(e, OPUS_SET_BITRATE(32000));
    return e;
}

class SteppedClock : public VoipClock {
public:
    int64_t NowNs() override { return now; }
    int64_t now = 1000000000;
};

void DropLine(const char*, const char*) {}

void Report(benchmark::State& state, double oursNs, double bareNs, const char* label) {
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_us"] = bareNs / n / 1000.0;
    state.counters["ours_us"] = oursNs / n / 1000.0;
    state.counters["ratio"] = oursNs / bareNs;
    state.SetLabel(label);
}

void Encode(benchmark::State& state) {
    const std::vector<float>& audio = Audio();
    VoipEncoder ours;
    OpusEncoder* bare = BareEncoder();
    std::vector<uint8_t> out(4096);
    uint8_t packet[kVoiceMaxEncodedPacket];
    double oursNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuNs();
        for (int f = 0; f < kFrames; ++f) {
            const int size =
                opus_encode_float(bare, audio.data() + f * kFrame, kFrame, packet, sizeof(packet));
            benchmark::DoNotOptimize(size);
            benchmark::DoNotOptimize(packet);
        }
        const double t1 = ThreadCpuNs();
        for (int f = 0; f < kFrames; ++f) {
            ours.AddPCM(audio.data() + f * kFrame, kFrame);
            const size_t taken = ours.GetCompressedData(out.data(), out.size());
            benchmark::DoNotOptimize(taken);
        }
        const double t2 = ThreadCpuNs();
        bareNs += t1 - t0;
        oursNs += t2 - t1;
    }
    opus_encoder_destroy(bare);
    Report(state, oursNs, bareNs, "encode 1 s");
}

void Decode(benchmark::State& state) {
    // The records and the bare packets of one second, made once.
    VoipEncoder encoder;
    const std::vector<float>& audio = Audio();
    std::vector<std::vector<uint8_t>> records;
    for (int f = 0; f < kFrames; ++f) {
        encoder.AddPCM(audio.data() + f * kFrame, kFrame);
        std::vector<uint8_t> r(encoder.GetCompressedDataSize());
        encoder.GetCompressedData(r.data(), r.size());
        records.push_back(std::move(r));
    }
    std::vector<float> pcm(kFrame);
    double oursNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        // Fresh decoders on both sides, made outside the timed parts.
        SteppedClock clock;
        auto ours = std::make_unique<VoipDecoder>(&clock);
        int error = 0;
        OpusDecoder* bare = opus_decoder_create(48000, 1, &error);

        const double t0 = ThreadCpuNs();
        for (const auto& r : records) {
            const int n =
                opus_decode_float(bare, r.data() + kVoiceRecordHeaderSize,
                                  static_cast<opus_int32>(r.size() - 8), pcm.data(), kFrame, 0);
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(pcm.data());
        }
        const double t1 = ThreadCpuNs();
        size_t played = 0;
        for (const auto& r : records) {
            ours->Decode(r.data(), r.size());
            clock.now += 10000000;
            played += ours->GetDecodedPCM(pcm.data(), pcm.size());
            benchmark::DoNotOptimize(pcm.data());
        }
        const double t2 = ThreadCpuNs();
        if (played < static_cast<size_t>(kFrame * (kFrames - 3))) {
            state.SkipWithError("the decoder played too little");
        }
        bareNs += t1 - t0;
        oursNs += t2 - t1;
        opus_decoder_destroy(bare);
    }
    Report(state, oursNs, bareNs, "decode 1 s");
}

void BM_VoiceCodec(benchmark::State& state) {
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&DropLine);
    if (state.range(0) == 0) {
        Encode(state);
    } else {
        Decode(state);
    }
    SetLogFunction(previous);
}

}  // namespace

BENCHMARK(BM_VoiceCodec)->DenseRange(0, 1);

BENCHMARK_MAIN();
